// Residue numbers in text: reading a residue-number field (decimal, else
// hybrid-36) and writing the decimal residue text used in residue
// identifiers and messages.
//
// Hybrid-36 extends a 4-character decimal field past 9999: "A000".."ZZZZ"
// are 10000..1223055 and "a000".."zzzz" are 1223056..2436111. The base-36
// digit writer here serves both encoders: the fixed PDB residue column
// (atom_residue_routines::num_inscode_to_resid5) and the 5-character atom
// serial (write_model_module).
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace trv {

// The digit alphabets of hybrid-36: upper-case and lower-case letters.
inline constexpr std::string_view base36_upper = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view base36_lower = "0123456789abcdefghijklmnopqrstuvwxyz";

// Fills `digits` with the last digits.size() base-36 digits of `value`
// (most significant first) taken from the 36-character `alphabet`; `value`
// must not be negative.
void base36_digits(int value, std::string_view alphabet, std::span<char> digits);

// Reads `text` (up to its end or first NUL; leading white space and a sign
// allowed, trailing characters not) as a decimal integer. When that fails
// and `allow_hybrid36` is set, decodes the first four characters as
// hybrid-36. ierr is 0 on success; otherwise 1 and the result is the value
// of the decimal integer at the start of the text (0 when there is none).
// An empty text reads as 0 without error.
int extract_pdb_resnum_(std::string_view text, bool allow_hybrid36, int& ierr);

// Decodes the first four characters of `text` as hybrid-36 of the case that
// starts at `first_letter` ('A' or 'a'): on success stores offset + value in
// `value` and returns 1; otherwise returns 0 and leaves `value` alone.
int b36_resnum_decode(std::string_view text, char first_letter, int offset, int& value);

// Writes the residue number in decimal followed by the insertion code (NUL
// counts as a blank) into `text`, cut to its length and blank-padded:
// 12 and 'A' give "12A", -5 and ' ' give "-5 ".
void num_inscode_to_resid_(int number, char inscode, std::span<char> text) noexcept;
template <std::size_t N>
void num_inscode_to_resid_(int number, char inscode, FixedText<N>& text) noexcept
{
  num_inscode_to_resid_(number, inscode, std::span<char>(text.data(), N));
}

}  // namespace trv
