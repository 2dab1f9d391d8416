// Writing models: the hybrid-36 atom serial field of PDB files.
//
// Serials up to 99999 are written in decimal by the writer itself; larger
// ones take the 5-character hybrid-36 form: "A0000".."ZZZZZ" for
// 100000..43770015, "a0000".."zzzzz" for 43770016..87440031, and five
// asterisks beyond.
#pragma once

#include <string>
#include <string_view>

namespace trv::write_model_module {

// The 5-character serial field for a serial of 100000 or more (five
// asterisks for a smaller one, which the writer puts in decimal itself).
std::string hybrid36_encode(int serial);

// Five base-36 digits of `value` (most significant first) taken from the
// 36-character `alphabet`; `value` must not be negative.
std::string base36_encode(int value, std::string_view alphabet);

}  // namespace trv::write_model_module
