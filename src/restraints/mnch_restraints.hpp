// What the helix, strand and sheet makers share: the main-chain class of a
// symbol, the binormal restraint of a residue's phi/psi pair from the
// main-chain class tables, fixed distance restraints between named atoms,
// and the bounds checks of their arguments.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <string_view>

namespace trv::mnch_restraints {

inline constexpr int group_hbond = 8;        // N-O hydrogen bonds of helices and sheets
inline constexpr int group_helix = 27;       // the other helix distances
inline constexpr int group_mnch_binormal = 25;

// The class index of `symbol` in the library's class string (its position),
// 0 when the string lacks it or the class tables cannot hold it.
int mnch_class(const libraries& libs, char symbol);

// Appends, picked, the binormal restraint (form 9, group 25) of residue r
// with the class-c parameters of its type, when its phi and psi dihedrals
// are both defined; returns whether it did.
bool add_binormal(model& mdl, int r, int c, const libraries& libs);

// Appends, picked, a Gaussian distance restraint (form 3) between atom
// `name1` of residue r1 and atom `name2` of residue r2 when both exist;
// returns whether it did.
bool add_distance(model& mdl, int r1, std::string_view name1, int r2, std::string_view name2, float mean, float sd,
                  int group);

// Message 757 under `routine` naming the argument, its value and the upper
// bound, then a failure, when value lies outside 1..limit.
void require_in_range(std::string_view routine, std::string_view argument, int value, int limit);

}  // namespace trv::mnch_restraints
