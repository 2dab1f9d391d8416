// Fixed-width fields of report and trace lines.
#include "runtime/format_fields.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace trv::format_fields {

namespace {

// Right-aligns `s` in a field of `width` columns, or fills the whole field with asterisks when `s`
// is longer. A negative width counts as 0, so any nonempty text then gives an empty string.
std::string fit(std::string s, int width)
{
  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  if (s.size() > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}

std::string not_finite(double value, int width)
{
  if (std::isnan(value)) return fit("NaN", width);
  return fit(value < 0 ? "-Inf" : "Inf", width);
}

// 0.ddd...E+xx from `rounded`, a value printed as "%.*e" with `digits` - 1
// decimals.
std::string exponent_form(const std::string& rounded, int digits)
{
  const std::size_t e = rounded.find('e');
  // The exponent after the "e" belongs to the d.ddd form. The 0.ddd form needs one more:
  // "1.2345e+00" gives shown = 1, so E12.5 writes " 0.12345E+01".
  const int shown = std::atoi(rounded.c_str() + e + 1) + 1;
  const bool negative = rounded[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  // The digits are the leading digit plus the `digits` - 1 digits after the point, with the sign
  // and the point skipped: "-1.2345e+00" with 5 digits gives "12345".
  std::string mantissa = rounded.substr(first, 1);
  if (digits > 1) mantissa += rounded.substr(first + 2, static_cast<std::size_t>(digits - 1));
  char buffer[96];
  // Exponents from -99 to 99 are written as "E" and a signed two-digit number. Any other exponent
  // gets its sign and three digits and no "E", as in "0.12-100".
  if (std::abs(shown) <= 99)
    std::snprintf(buffer, sizeof buffer, "%s0.%sE%+03d", negative ? "-" : "", mantissa.c_str(), shown);
  else
    std::snprintf(buffer, sizeof buffer, "%s0.%s%+04d", negative ? "-" : "", mantissa.c_str(), shown);
  return buffer;
}

}  // namespace

std::string integer(long long value, int width) { return fit(std::to_string(value), width); }

std::string fixed(double value, int width, int decimals)
{
  if (!std::isfinite(value)) return not_finite(value, width);
  char buffer[400];
  // The "#" flag keeps the point even with 0 decimals. A failed print, or one too long for the
  // buffer, becomes `width` + 1 asterisks, which fit then turns into a field of asterisks.
  const int n = std::snprintf(buffer, sizeof buffer, "%#.*f", decimals, value);
  std::string s = n > 0 && n < static_cast<int>(sizeof buffer) ? std::string(buffer, static_cast<std::size_t>(n))
                                                                 : std::string(static_cast<std::size_t>(width) + 1, '*');
  const auto w = static_cast<std::size_t>(width);
  // The zero is dropped only when the text is exactly one column too wide. F4.2 keeps "0.50", F3.2
  // gives ".50", and F4.2 of -0.5 turns "-0.50" into "-.50".
  if (s.size() == w + 1 && s.starts_with("0.")) s.erase(0, 1);
  if (s.size() == w + 1 && s.starts_with("-0.")) s.erase(1, 1);
  return fit(std::move(s), width);
}

std::string logical(bool value, int width) { return fit(value ? "T" : "F", width); }

std::string general(double value, int width, int digits)
{
  if (!std::isfinite(value)) return not_finite(value, width);
  // The digit count is clamped to 1..30 before it sizes the zero text and the snprintf precision.
  if (digits < 1) digits = 1;
  if (digits > 30) digits = 30;
  const int fixed_width = width - 4;
  if (value == 0.0) {
    std::string zero = "0." + std::string(static_cast<std::size_t>(digits - 1), '0');
    if (digits == 1) zero = "0.";
    // With fewer than 4 columns, zero is right-aligned in the whole width and gets no trailing
    // blanks.
    return fixed_width < 0 ? fit(zero, width) : fit(zero, fixed_width) + "    ";
  }
  // The value rounded to `digits` significant digits, d.ddde+X: the exponent
  // of the rounded value decides between the two notations.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
  const std::string rounded = buffer;
  const std::size_t e = rounded.find('e');
  const int exponent = std::atoi(rounded.c_str() + e + 1);
  // The choice is made on the already rounded exponent. With 3 digits, 99.96 rounds to "1.00e+02";
  // exponent 2 is at most 2, so it prints with 0 decimals as "100.". Fixed notation also needs at
  // least one column before the 4 blanks.
  if (exponent >= -1 && exponent <= digits - 1 && fixed_width > 0) {
    std::snprintf(buffer, sizeof buffer, "%#.*f", digits - 1 - exponent, value);
    return fit(buffer, fixed_width) + "    ";
  }
  return fit(exponent_form(rounded, digits), width);
}

std::string exponent(double value, int width, int decimals)
{
  if (!std::isfinite(value)) return not_finite(value, width);
  if (decimals < 1) decimals = 1;
  if (decimals > 30) decimals = 30;
  if (value == 0.0) return fit("0." + std::string(static_cast<std::size_t>(decimals), '0') + "E+00", width);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.*e", decimals - 1, value);
  return fit(exponent_form(buffer, decimals), width);
}

std::string general(float value) { return general(static_cast<double>(value), 16, 5); }

std::string text(std::string_view value, int width)
{
  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  // A text at least `width` long is cut to its first `width` characters and never turned into
  // asterisks.
  if (value.size() >= w) return std::string(value.substr(0, w));
  return std::string(w - value.size(), ' ') + std::string(value);
}

std::string blanks(int count) { return std::string(static_cast<std::size_t>(count < 0 ? 0 : count), ' '); }

namespace {

// Field text without its blanks.
std::string field_without_blanks(std::string_view field)
{
  std::string s;
  s.reserve(field.size());
  for (const char c : field)
    if (c != ' ') s += c;
  return s;
}

bool field_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool read_integer(std::string_view field, int& value)
{
  // Blanks are removed from the whole field, so " 1 2" reads as 12.
  const std::string s = field_without_blanks(field);
  if (s.empty()) {
    value = 0;
    return true;
  }
  const std::size_t k = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  // A lone sign is not a number and fails.
  if (k == s.size()) return false;
  // Every character after the sign must be a digit before strtoll runs, so "12a" and "1-2" fail. A
  // value outside int, or a range error from strtoll, fails too, and `value` is left unchanged.
  for (std::size_t i = k; i < s.size(); ++i)
    if (!field_digit(s[i])) return false;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno != 0 || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(v);
  return true;
}

bool read_real(std::string_view field, double& value)
{
  const std::string s = field_without_blanks(field);
  if (s.empty()) {
    value = 0.0;
    return true;
  }
  // Mantissa: sign, digits, optional point and digits (at least one digit).
  std::size_t k = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  std::size_t mantissa_digits = 0;
  while (k < s.size() && field_digit(s[k])) ++k, ++mantissa_digits;
  if (k < s.size() && s[k] == '.') {
    ++k;
    while (k < s.size() && field_digit(s[k])) ++k, ++mantissa_digits;
  }
  // At least one digit is needed somewhere in the mantissa, so "." and "+." fail while ".5" and
  // "5." read.
  if (mantissa_digits == 0) return false;
  std::string text = s.substr(0, k);
  // The exponent marker E or D, or a bare sign right after the mantissa, is rewritten as "e" for
  // strtod. "1.5D3" becomes "1.5e3" and "0.12-100" becomes "0.12e-100".
  if (k < s.size()) {
    std::size_t e = k;
    if (s[e] == 'E' || s[e] == 'e' || s[e] == 'D' || s[e] == 'd') ++e;
    else if (s[e] != '+' && s[e] != '-') return false;
    const std::size_t d = e < s.size() && (s[e] == '+' || s[e] == '-') ? e + 1 : e;
    if (d == s.size()) return false;
    for (std::size_t i = d; i < s.size(); ++i)
      if (!field_digit(s[i])) return false;
    text += 'e';
    text += s.substr(e);
  }
  const double v = std::strtod(text.c_str(), nullptr);
  // An exponent that overflows to infinity, such as "1E999", fails instead of storing an infinite
  // value.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace trv::format_fields
