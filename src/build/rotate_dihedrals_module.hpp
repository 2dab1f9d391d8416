// Rotation of chosen dihedral angles of a model about their central bonds:
// by random angles, or onto the most probable value of the restraint that
// acts on each of them.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_restraints.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trv::rotate_dihedrals_module {

// For each dihedral type of the library, in library order, whose name is
// a whole word (any case) of one of `names`: with the word RANDOMIZE in
// `change` (518) every such dihedral of the picked residues (picked[r - 1])
// is turned by a uniform random angle within +-|deviation| degrees, one
// draw of the random state of `libs` per dihedral (519 and nothing drawn
// for a zero deviation; 512 for a collinear dihedral; 516 with the
// counts); otherwise (517) it is set to the most probable value of the
// picked restraint on it (513 without restraints, 514 for a restraint
// without a finite target, 515 with the counts). PRO residues change only
// omega and CYS residues never chi2 and beyond. The moving atoms are those
// bonded to the third atom without passing through the second, walking
// only between neighbouring residues. Nothing fails: each problem is a
// message and the command goes on.
void rotate_dihedrals(model &mdl, std::span<const std::string_view> names,
                      float deviation, std::string_view change,
                      std::span<const logical> picked, libraries &libs);

// The moving atoms of the dihedral a1-a2-a3-a4, in increasing order.
std::vector<int> movind(const model &mdl, std::span<const int, 4> atoms);

// The first picked restraint on the dihedral: +r for a dihedral restraint
// (feature type 3) or the first dihedral of a dihedral pair (type 4) with
// the four atoms forwards or backwards, -r for the second dihedral of a
// pair; 0 when none.
int ifndcsr(const restraints &rsr, std::span<const int, 4> atoms);

// The most probable value (radians) of restraint `signed_index` (as
// ifndcsr gives it); none, after message 202 or 235, for a form without a
// target.
std::optional<float> bigmean(const restraints &rsr, int signed_index);

} // namespace trv::rotate_dihedrals_module
