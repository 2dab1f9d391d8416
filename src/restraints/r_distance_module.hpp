// Equivalent atoms between residues of different types, as the
// homology-derived distance restraints and the exported atom-equivalence
// lookup find them.
//
// Two atoms are equivalent when their residues map to the same standard
// type (non-standard types through their parent) and the atoms have the
// same name; or, between different standard types, when the atom
// equivalence library (equiv_common, read at start-up) pairs their names.
#pragma once

#include "objects/memory_libraries.hpp"
#include "runtime/equiv_common.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::r_distance_module {

// The standard parent of residue type t: t itself up to 20, above that the
// library's parent (stdres_nodef) when it has one, else t.
int get_standard_restyp(int t, const libraries& libs);

// The 1-based position in `names` (the atoms of a residue of type
// `other_type`) of the atom equivalent to atom `name` of a residue of type
// `type`; 0 when there is none. Same-named atoms are equivalent when both
// types map to the same parent or either type is unknown (0, BLK or code
// "."). Between parents 1..ntypes that differ, the name is looked up in its
// own type's list of the pair and the partner taken from the other type's
// list at the same place.
int ieqvatm(std::string_view name, int type, int other_type, std::span<const FixedText<4>> names,
            const std::int32_t (&natmeqv)[equiv_common::nstdres][equiv_common::nstdres],
            const FixedText<4> (&atmeqv)[equiv_common::nstdres][equiv_common::nstdres][equiv_common::maxeqv],
            int ntypes, const libraries& libs);

}  // namespace trv::r_distance_module
