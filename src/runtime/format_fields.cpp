// Fixed-width fields of report and trace lines.
#include "runtime/format_fields.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace trv::format_fields {

namespace {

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

}  // namespace

std::string integer(long long value, int width) { return fit(std::to_string(value), width); }

std::string fixed(float value, int width, int decimals)
{
  if (!std::isfinite(value)) return not_finite(value, width);
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(value));
  std::string s = n > 0 && n < static_cast<int>(sizeof buffer) ? std::string(buffer, static_cast<std::size_t>(n))
                                                                 : std::string(static_cast<std::size_t>(width) + 1, '*');
  const auto w = static_cast<std::size_t>(width);
  if (s.size() == w + 1 && s.starts_with("0.")) s.erase(0, 1);
  if (s.size() == w + 1 && s.starts_with("-0.")) s.erase(1, 1);
  return fit(std::move(s), width);
}

std::string logical(bool value, int width) { return fit(value ? "T" : "F", width); }

std::string general(double value, int width, int digits)
{
  if (!std::isfinite(value)) return not_finite(value, width);
  if (digits < 1) digits = 1;
  if (digits > 30) digits = 30;
  const int fixed_width = width - 4;
  if (value == 0.0) {
    std::string zero = "0." + std::string(static_cast<std::size_t>(digits - 1), '0');
    if (digits == 1) zero = "0.";
    return fixed_width < 0 ? fit(zero, width) : fit(zero, fixed_width) + "    ";
  }
  // The value rounded to `digits` significant digits, d.ddde+X: the exponent
  // of the rounded value decides between the two notations.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
  const std::string rounded = buffer;
  const std::size_t e = rounded.find('e');
  const int exponent = std::atoi(rounded.c_str() + e + 1);
  if (exponent >= -1 && exponent <= digits - 1 && fixed_width > 0) {
    std::snprintf(buffer, sizeof buffer, "%#.*f", digits - 1 - exponent, value);
    return fit(buffer, fixed_width) + "    ";
  }
  const bool negative = rounded[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  std::string mantissa = rounded.substr(first, 1);
  if (digits > 1) mantissa += rounded.substr(first + 2, static_cast<std::size_t>(digits - 1));
  std::snprintf(buffer, sizeof buffer, "%s0.%sE%+03d", negative ? "-" : "", mantissa.c_str(), exponent + 1);
  return fit(buffer, width);
}

std::string general(float value) { return general(static_cast<double>(value), 16, 5); }

std::string text(std::string_view value, int width)
{
  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  if (value.size() >= w) return std::string(value.substr(0, w));
  return std::string(w - value.size(), ' ') + std::string(value);
}

std::string blanks(int count) { return std::string(static_cast<std::size_t>(count < 0 ? 0 : count), ' '); }

}  // namespace trv::format_fields
