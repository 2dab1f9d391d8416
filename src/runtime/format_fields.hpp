// Fixed-width fields of report and trace lines: integers (Iw), fixed-point
// reals (Fw.d), the general form (Gw.d), logicals (Lw), texts (Aw) and
// blanks (nX). A number that does not fit fills its field with asterisks.
#pragma once

#include <string>
#include <string_view>

namespace trv::format_fields {

// Iw: right-aligned in `width`.
std::string integer(long long value, int width);
// Fw.d: right-aligned in `width` with `decimals` decimals; the zero before
// the point of a value below 1 is left out when only then the value fits.
// Not-a-number prints "NaN", infinities "Inf" or "-Inf".
std::string fixed(float value, int width, int decimals);
// Lw: `width` - 1 blanks and T or F.
std::string logical(bool value, int width);
// Gw.d: a value whose magnitude, rounded to `digits` significant digits,
// lies in [0.1, 10^digits) is written in fixed notation with that many
// significant digits, right-aligned in the first `width` - 4 columns and
// followed by 4 blanks (zero as "0." and `digits` - 1 zeros); any other
// value as 0.ddd...E+xx with `digits` digits, right-aligned in `width`.
// G12.2: 0.5 "0.50", 1.5 "1.5", 15 "15.", 150 "0.15E+03".
std::string general(double value, int width, int digits);
// G16.5, the optimizer's form: 1234.5 "      1234.5    ",
// 123456 "     0.12346E+06".
std::string general(float value);
// Aw: a shorter text right-aligned in `width`, a longer one cut to its
// first `width` characters.
std::string text(std::string_view value, int width);
// nX: `count` blanks (none for a count below 1).
std::string blanks(int count);

}  // namespace trv::format_fields
