// One fixed-column record line of the coordinate and report writers.
//
// Columns are 1-based and inclusive. Numbers are right-justified in their
// field and fill it with "*" when they do not fit; texts give their
// leftmost characters. view() is the line without its trailing blanks.
// The line lives on the stack: writing a record allocates nothing.
#pragma once

#include "runtime/fixed_text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace trv {

class record_line {
public:
  static constexpr int width = 120;

  record_line() { clear(); }
  void clear() { std::memset(chars_, ' ', sizeof chars_); }

  // The leftmost characters of `s` from column `first`, at most up to `last`.
  void text(int first, int last, std::string_view s)
  {
    const std::size_t w = field_width(first, last);
    const std::size_t n = std::min(s.size(), w);
    if (n > 0) std::memcpy(chars_ + first - 1, s.data(), n);
  }
  // The leftmost characters of `s` right-justified in the field.
  void right(int first, int last, std::string_view s)
  {
    const std::size_t w = field_width(first, last);
    const std::size_t n = std::min(s.size(), w);
    if (n > 0) std::memcpy(chars_ + (last - static_cast<int>(n)), s.data(), n);
  }
  void integer(int first, int last, long long value)
  {
    char digits[32];
    const int n = std::snprintf(digits, sizeof digits, "%lld", value);
    number(first, last, digits, n);
  }
  // A real with `decimals` decimals ("%.*f").
  void real(int first, int last, double value, int decimals)
  {
    char digits[400];
    const int n = std::snprintf(digits, sizeof digits, "%.*f", decimals, value);
    number(first, last, digits, n);
  }

  std::string_view view() const { return rtrim_blanks(std::string_view(chars_, width)); }

private:
  static std::size_t field_width(int first, int last)
  {
    return first >= 1 && last >= first && last <= width ? static_cast<std::size_t>(last - first + 1) : 0;
  }
  void number(int first, int last, const char* digits, int n)
  {
    const std::size_t w = field_width(first, last);
    if (n < 0 || static_cast<std::size_t>(n) > w) {
      std::memset(chars_ + first - 1, '*', w);
      return;
    }
    right(first, last, std::string_view(digits, static_cast<std::size_t>(n)));
  }

  char chars_[width];
};

}  // namespace trv
