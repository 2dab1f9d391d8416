// Residue numbers in text: decimal and hybrid-36 reading, decimal writing.
#include "residues/resnum_text.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/fixed_text.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>

namespace trv {

namespace {

// The text up to its first NUL, as a C caller would pass it.
std::string_view up_to_nul(std::string_view text) noexcept
{
  return text.substr(0, std::min(text.find('\0'), text.size()));
}

bool is_space(char c) noexcept
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A signed decimal integer at the start of `text` after white space,
// saturated to the int range. `consumed` is the number of characters read,
// 0 when there are no digits.
int leading_integer(std::string_view text, std::size_t& consumed) noexcept
{
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t first_digit = i;
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{INT_MAX} + 1);
    ++i;
  }
  if (i == first_digit) {
    consumed = 0;
    return 0;
  }
  consumed = i;
  if (negative) value = -value;
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Digit value of c in base 36 with letters of the case starting at
// `first_letter`; -1 when c is no such digit.
int b36_digit(char c, char first_letter) noexcept
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= first_letter && c <= first_letter + 25) return c - first_letter + 10;
  return -1;
}

}  // namespace

int extract_pdb_resnum_(std::string_view text, bool allow_hybrid36, int& ierr)
{
  text = up_to_nul(text);
  std::size_t consumed = 0;
  const int decimal = leading_integer(text, consumed);
  if (consumed == text.size()) {  // the whole text (an empty one included)
    ierr = 0;
    return decimal;
  }
  if (allow_hybrid36) {
    int value = 0;
    if (b36_resnum_decode(text, 'A', 10000, value) || b36_resnum_decode(text, 'a', 1223056, value)) {
      ierr = 0;
      return value;
    }
  }
  ierr = 1;
  return decimal;
}

int b36_resnum_decode(std::string_view text, char first_letter, int offset, int& value)
{
  text = up_to_nul(text);
  if (text.size() < 4) return 0;
  const char lead = text[0];
  if (lead < first_letter || lead > first_letter + 25) return 0;
  int decoded = lead - first_letter;
  for (std::size_t i = 1; i < 4; ++i) {
    const int digit = b36_digit(text[i], first_letter);
    if (digit < 0) return 0;
    decoded = decoded * 36 + digit;
  }
  value = offset + decoded;
  return 1;
}

void base36_digits(int value, std::string_view alphabet, std::span<char> digits)
{
  TRV_ASSERT(alphabet.size() == 36 && value >= 0, "resnum_text");
  for (auto d = digits.rbegin(); d != digits.rend(); ++d) {
    *d = alphabet[static_cast<std::size_t>(value % 36)];
    value /= 36;
  }
}

void num_inscode_to_resid_(int number, char inscode, std::span<char> text) noexcept
{
  char buffer[16];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer - 1, number);
  (void)ec;  // 12 characters always suffice for an int
  *end++ = inscode == '\0' ? ' ' : inscode;
  store_padded(text, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

}  // namespace trv
