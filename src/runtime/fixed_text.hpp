// Fixed-length, blank-padded text held inside records.
//
// Record members that the layouts give as text(n) are FixedText<n>: exactly
// n bytes, no terminating NUL, blanks after the content. Assignment cuts at
// n and pads; view() drops trailing blanks (code 32 only); comparison with a
// string_view is padded comparison (trailing blanks of either side ignored).
// Procedures that edit such text through a std::span<char> write it with
// store_padded, the same cut-and-pad rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace trv {

// Drops trailing blanks (code 32 only; tabs and leading blanks stay).
constexpr std::string_view rtrim_blanks(std::string_view s) noexcept
{
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Writes `s` into `text`, cut at its length and blank-padded.
inline void store_padded(std::span<char> text, std::string_view s) noexcept
{
  const std::size_t n = std::min(s.size(), text.size());
  std::copy_n(s.data(), n, text.data());
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), ' ');
}

template <std::size_t N>
struct FixedText {
  static_assert(N > 0);
  char chars[N];

  // Blank-filled; value-initialisation and the default constructor agree.
  constexpr FixedText() noexcept { std::fill_n(chars, N, ' '); }
  constexpr FixedText(std::string_view s) noexcept { assign(s); }  // NOLINT: implicit by design

  static constexpr std::size_t length() noexcept { return N; }

  // Copies at most N characters and pads with blanks.
  constexpr void assign(std::string_view s) noexcept
  {
    const std::size_t n = std::min(N, s.size());
    for (std::size_t i = 0; i < n; ++i) chars[i] = s[i];
    for (std::size_t i = n; i < N; ++i) chars[i] = ' ';
  }
  constexpr FixedText& operator=(std::string_view s) noexcept { assign(s); return *this; }

  constexpr void clear() noexcept { std::fill_n(chars, N, ' '); }

  // The full padded text.
  constexpr std::string_view padded() const noexcept { return {chars, N}; }
  // The text without trailing blanks.
  constexpr std::string_view view() const noexcept { return rtrim_blanks(padded()); }
  std::string str() const { return std::string(view()); }
  constexpr bool blank() const noexcept { return view().empty(); }

  char* data() noexcept { return chars; }
  const char* data() const noexcept { return chars; }
  constexpr char& operator[](std::size_t i) noexcept { return chars[i]; }
  constexpr char operator[](std::size_t i) const noexcept { return chars[i]; }

  // The texts without trailing blanks are equal. A text not longer than N
  // is compared where it lies, the rest of `a` must be blank.
  friend constexpr bool operator==(const FixedText& a, std::string_view b) noexcept
  {
    if (b.size() > N) return a.view() == rtrim_blanks(b);
    if (std::string_view(a.chars, b.size()) != b) return false;
    return std::all_of(a.chars + b.size(), a.chars + N, [](char c) { return c == ' '; });
  }
  // Of equal lengths, the padded texts are equal exactly when the texts
  // without trailing blanks are.
  template <std::size_t M>
  friend constexpr bool operator==(const FixedText& a, const FixedText<M>& b) noexcept
  {
    if constexpr (M == N) return std::string_view(a.chars, N) == std::string_view(b.chars, N);
    else return a.view() == b.view();
  }
};

}  // namespace trv
