// Fixed-width fields of the optimizer's log and trace lines: integers
// (Iw), fixed-point reals (Fw.d), logicals (Lw) and the general form of
// five significant digits in 16 columns. A value that does not fit fills
// its field with asterisks.
#pragma once

#include <string>

namespace trv::format_fields {

// Right-aligned in `width`.
std::string integer(long long value, int width);
// Right-aligned in `width` with `decimals` decimals; the zero before the
// point of a value below 1 is left out when only then the value fits.
// Not-a-number prints "NaN", infinities "Inf" or "-Inf".
std::string fixed(float value, int width, int decimals);
// `width` - 1 blanks and T or F.
std::string logical(bool value, int width);
// Five significant digits: for a magnitude (after rounding) in [0.1,
// 100000) fixed notation right-aligned in 12 columns and 4 blanks (zero as
// "0.0000"), otherwise 0.ddddd with a signed two-digit exponent
// ("0.12346E+06"), right-aligned in 16 columns.
std::string general(float value);

}  // namespace trv::format_fields
