// Making a PSSM database (read_pssmdb_module describes the file) from the
// profiles named in a profile list.
#pragma once

#include "objects/memory_libraries.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::make_pssmdb_module {

// Reads the residue-residue matrix (a "#DISTANCE" matrix becomes max - d)
// and rounds it and the offset to integers; reads the list and writes one
// entry per listed profile: its PSSM from profile_routines::get_pssm_pc1
// with `score_scale` and the weights word. The name of each profile goes
// to the log. A failure ends the command; entries written before it stay
// and the output file is closed.
void make_pssmdb(std::string_view list_file, std::string_view profile_format, std::string_view rr_file,
                 float matrix_offset, float score_scale, std::string_view output_file, std::string_view weights,
                 const libraries& libs);

// The 21 x 21 integer residue-residue matrix of a matrix file ((a, b) at
// (b - 1) * 21 + (a - 1)): a distance matrix turned into max - d, every
// entry rounded half away from zero.
void read_integer_rr(std::string_view rr_file, std::span<std::int32_t> rr, const libraries& libs);

}  // namespace trv::make_pssmdb_module
