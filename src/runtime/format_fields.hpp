// Fixed-width fields of report lines and fixed-column files: integers
// (Iw), fixed-point reals (Fw.d), logicals (Lw) and the general form of d
// significant digits in w columns (Gw.d), with readers of such fields. A
// value that does not fit fills its field with asterisks.
#pragma once

#include <string>
#include <string_view>

namespace trv::format_fields {

// Right-aligned in `width`.
std::string integer(long long value, int width);
// Right-aligned in `width` with `decimals` decimals (with 0 decimals the
// point is still written: 42 gives "42."); the zero before the point of a
// value below 1 is left out when only then the value fits. Not-a-number
// prints "NaN", infinities "Inf" or "-Inf".
std::string fixed(double value, int width, int decimals);
// `width` - 1 blanks and T or F.
std::string logical(bool value, int width);
// Gw.d: `digits` significant digits in `width` columns. A magnitude that,
// rounded to the digits, lies in [0.1, 10^digits) is written in fixed
// point right-aligned in width - 4 columns with digits - k decimals (k the
// digits before the point) and 4 blanks; zero as "0." and digits - 1 zeros
// in the same way; any other value as 0.ddd with the exponent's sign and
// two digits after "E" ("0.12E-05"), or its sign and three digits without
// the "E" ("0.12-100"), right-aligned in `width`.
std::string general(double value, int width, int digits);
// The optimizer's G16.5.
std::string general(float value);

// Readers of one fixed-width field. Blanks anywhere in the field are
// ignored and an all-blank field reads as 0. False (value unchanged) when
// the rest is not wholly a number.
// An optionally signed decimal integer that fits 32 bits.
bool read_integer(std::string_view field, int& value);
// A decimal real with an optional exponent: "E" or "D" followed by an
// optionally signed integer, or a sign directly after the mantissa
// ("0.12-100").
bool read_real(std::string_view field, double& value);

}  // namespace trv::format_fields
