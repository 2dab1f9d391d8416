// Checks shared by the profile readers, writers and conversions.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

namespace trv::profile_routines {

// Largest rows x positions a profile file may declare (2^28 cells, 1 GiB
// of residue types): a larger header or HDF5 extent is a corrupt file, not
// a request to allocate.
inline constexpr std::int64_t max_profile_cells = std::int64_t{1} << 28;

// Message 652 under `routine` (a warning; nothing fails) when a residue
// type of rows 1..nseq, positions 1..npos lies outside 1..igaptyp. Returns
// true when all lie inside.
bool check_profile_codes(const profile& prof, const libraries& libs, std::string_view routine);

// Message 847 under `routine` and a failure unless rows and positions lie
// in 0..most_count and rows x positions <= max_profile_cells.
void check_profile_size(std::int64_t rows, std::int64_t positions, std::string_view file, std::string_view routine,
                        std::int64_t most_count = std::numeric_limits<std::int32_t>::max());

// Sets nseq and npos and grows the capacities to them when needed (never
// shrinks them).
void size_profile(profile& prof, std::int32_t rows, std::int32_t positions);

}  // namespace trv::profile_routines
