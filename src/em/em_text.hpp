// Fixed-width numeric fields of the EM log lines and map files: integers
// (Iw), fixed-point reals (Fw.d) and the exponent form Ew.d
// ("0.12345E+01"). A value that does not fit fills its field with
// asterisks. Reals are formatted from 64-bit values, so a double keeps all
// its digits.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace trv::em_text {

// `s` right-aligned in `width`, or `width` asterisks when it is longer.
inline std::string right(std::string s, int width)
{
  const auto w = static_cast<std::size_t>(width);
  if (s.size() > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}

inline std::string int_field(long long value, int width) { return right(std::to_string(value), width); }

inline std::string fixed_field(double value, int width, int decimals)
{
  if (std::isnan(value)) return right("NaN", width);
  if (std::isinf(value)) return right(value < 0 ? "-Inf" : "Inf", width);
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return right(buffer, width);
}

// Ew.d: an optional sign, "0.", d digits, then "E" and a signed two-digit
// exponent (a three-digit exponent drops the "E").
inline std::string exp_field(double value, int width, int decimals)
{
  if (std::isnan(value)) return right("NaN", width);
  if (std::isinf(value)) return right(value < 0 ? "-Inf" : "Inf", width);
  std::string digits;
  int exponent = 0;
  if (value == 0) {
    digits.assign(static_cast<std::size_t>(decimals), '0');
  } else {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*e", decimals - 1, std::fabs(value));
    const std::string s = buffer;  // d.ddddde+XX
    const std::size_t e = s.find('e');
    digits = s.substr(0, 1) + (e > 2 ? s.substr(2, e - 2) : std::string());
    exponent = std::atoi(s.c_str() + e + 1) + 1;
  }
  std::string out = (value < 0 ? "-0." : "0.") + digits;
  char tail[16];
  if (std::abs(exponent) <= 99)
    std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  else if (std::abs(exponent) <= 999)
    std::snprintf(tail, sizeof tail, "%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  else
    return std::string(static_cast<std::size_t>(width), '*');
  return right(out + tail, width);
}

}  // namespace trv::em_text
