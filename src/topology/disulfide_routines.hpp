// The disulfide search: pairs of positions of an atom-index list (one atom
// per residue, normally each residue's SG) whose atoms lie closer than a
// cutoff. Distance is the only criterion: no lower limit, no angle test, and
// coordinates are taken as they are, so two atoms whose coordinates are both
// undefined (-999.0) are 0 apart and pair.
//
// Callers: the disulfide patching of a model (patch_ss_model_module), the
// template-disulfide and description commands and the exported search; all
// pass the cutoff 2.5 Angstrom.
#pragma once

#include "objects/array.hpp"

#include <cstdint>
#include <span>

namespace trv::disulfide_routines {

inline constexpr float disulfide_cutoff = 2.5f;

// The pairs found: columns 1..count of iss (1:2, 1:capacity) hold (i, j),
// i < j, in the order i ascending, then j ascending. The list grows by
// doubling, at least to 64.
struct pair_list {
  Array<std::int32_t, 2> iss;
  std::int32_t capacity = 0;
  std::int32_t count = 0;
};

// Fills `pairs` with the positions i < j of `atoms` whose atoms (both > 0)
// are closer than `cutoff` (strictly). An atom index above natm fails with
// 299 at the first pair, in search order, that holds it; the pairs found
// before stay. x, y, z hold at least natm atoms.
void fndss(pair_list& pairs, int natm, std::span<const int> atoms, std::span<const float> x,
           std::span<const float> y, std::span<const float> z, float cutoff);

}  // namespace trv::disulfide_routines
