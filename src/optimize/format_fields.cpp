// Fixed-width fields of the optimizer's log and trace lines.
#include "optimize/format_fields.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace trv::format_fields {

namespace {

// Right-aligns s in `width` columns; a string longer than the field becomes `width` asterisks,
// e.g. "12345" in width 4 gives "****".
std::string fit(std::string s, int width)
{
  const auto w = static_cast<std::size_t>(width);
  if (s.size() > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}

// Reached only for values that are not finite, so anything that is not NaN is an infinity and its
// sign picks the text.
std::string not_finite(float value, int width)
{
  if (std::isnan(value)) return fit("NaN", width);
  return fit(value < 0 ? "-Inf" : "Inf", width);
}

}  // namespace

std::string integer(long long value, int width) { return fit(std::to_string(value), width); }

std::string fixed(float value, int width, int decimals)
{
  if (!std::isfinite(value)) return not_finite(value, width);
  char buffer[64];
  // snprintf returns the length it needed; a failure or a result too long for the buffer becomes
  // width + 1 asterisks, which fit then turns into a full asterisk field.
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(value));
  std::string s = n > 0 && n < static_cast<int>(sizeof buffer) ? std::string(buffer, static_cast<std::size_t>(n))
                                                                 : std::string(static_cast<std::size_t>(width) + 1, '*');
  const auto w = static_cast<std::size_t>(width);
  // When the text is exactly one column too wide, the zero before the point is dropped: 0.5 with 3
  // decimals in width 4 gives ".500", and -0.5 with 2 decimals in width 4 gives "-.50".
  if (s.size() == w + 1 && s.starts_with("0.")) s.erase(0, 1);
  if (s.size() == w + 1 && s.starts_with("-0.")) s.erase(1, 1);
  return fit(std::move(s), width);
}

std::string logical(bool value, int width) { return fit(value ? "T" : "F", width); }

std::string general(float value)
{
  constexpr int width = 16;
  if (!std::isfinite(value)) return not_finite(value, width);
  // Negative zero compares equal here too, so it prints "0.0000" without a sign.
  if (value == 0.0f) return fit("0.0000", 12) + "    ";
  // The value rounded to five significant digits, d.dddde+X.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4e", static_cast<double>(value));
  const std::string rounded = buffer;
  const std::size_t e = rounded.find('e');
  // The layout follows the exponent of the rounded text, so rounding decides it: 99999.5 becomes
  // 1.0000e+05 and takes the exponent form.
  const int exponent = std::atoi(rounded.c_str() + e + 1);
  if (exponent >= -1 && exponent <= 4) {
    // 4 - exponent decimals keep five significant digits, e.g. 123.456 (exponent 2) prints as
    // "123.46", and 0.123456 (exponent -1) as "0.12346"; '#' keeps the point.
    std::snprintf(buffer, sizeof buffer, "%#.*f", 4 - exponent, static_cast<double>(value));
    return fit(buffer, 12) + "    ";
  }
  const bool negative = rounded[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  // Five digits without the point; the exponent goes up by one because 0.ddddd is a tenth of
  // d.dddd: 123456 rounds to 1.2346e+05 and prints "0.12346E+06".
  const std::string digits = rounded.substr(first, 1) + rounded.substr(first + 2, 4);
  std::snprintf(buffer, sizeof buffer, "%s0.%sE%+03d", negative ? "-" : "", digits.c_str(), exponent + 1);
  return fit(buffer, width);
}

}  // namespace trv::format_fields
