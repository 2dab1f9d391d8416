// Fixed-width fields of report and trace lines: integers (Iw), fixed-point
// reals (Fw.d), the general form (Gw.d), logicals (Lw), texts (Aw) and
// blanks (nX), and readers of such fields. A number that does not fit fills
// its field with asterisks.
#pragma once

#include <string>
#include <string_view>

namespace trv::format_fields {

// Iw: right-aligned in `width`.
std::string integer(long long value, int width);
// Fw.d (of a float or a double): right-aligned in `width` with `decimals`
// decimals (with 0 decimals the point is still written: 42 gives "42.");
// the zero before the point of a value below 1 is left out when only then
// the value fits. Not-a-number prints "NaN", infinities "Inf" or "-Inf".
std::string fixed(double value, int width, int decimals);
// Lw: `width` - 1 blanks and T or F.
std::string logical(bool value, int width);
// Gw.d: a value whose magnitude, rounded to `digits` significant digits,
// lies in [0.1, 10^digits) is written in fixed notation with that many
// significant digits, right-aligned in the first `width` - 4 columns and
// followed by 4 blanks (zero as "0." and `digits` - 1 zeros); any other
// value as 0.ddd...E+xx with `digits` digits, right-aligned in `width`; a
// three-digit exponent is written with its sign and without the "E"
// ("0.12-100").
// G12.2: 0.5 "0.50", 1.5 "1.5", 15 "15.", 150 "0.15E+03".
std::string general(double value, int width, int digits);
// Ew.d: 0.ddd...E+xx with `decimals` digits after the point, right-aligned
// in `width`; a three-digit exponent is written with its sign and without
// the "E". E12.5: 1.2345 " 0.12345E+01", 0 " 0.00000E+00".
std::string exponent(double value, int width, int decimals);
// G16.5, the optimizer's form: 1234.5 "      1234.5    ",
// 123456 "     0.12346E+06".
std::string general(float value);
// Aw: a shorter text right-aligned in `width`, a longer one cut to its
// first `width` characters.
std::string text(std::string_view value, int width);
// nX: `count` blanks (none for a count below 1).
std::string blanks(int count);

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
