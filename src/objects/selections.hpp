// The two selection records that every energy evaluation and optimisation
// works on: the energy selection (atoms whose restraints and terms are
// evaluated) and the optimize selection (atoms that an optimiser moves one
// by one; the selected rigid bodies carry their own flag).
//
// Both own their arrays. The selection routines of the model-file layer
// build them for one evaluation or run and free them before they return; a
// state optimizer holds one of each between its steps.
#pragma once

#include "objects/array.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace trv {

struct energy_selection {
  std::int32_t natm_sel = 0;           // number of selected atoms; length of inds
  std::int32_t npsd_sel = 0;           // pseudo atoms selected through a defining atom
  Array<std::int32_t, 1> inds;         // the selected atoms, ascending, each once
  Array<logical, 1> picatm;            // true for each selected atom, real or pseudo
};

struct optimize_selection {
  std::int32_t natm_free = 0;          // number of free atoms; length of inds
  std::int32_t nrigid_sel = 0;         // number of selected rigid bodies
  std::int32_t nstate = 0;             // state-vector length: 3 natm_free + 6 nrigid_sel
  Array<std::int32_t, 1> inds;         // the free atoms, ascending
};

static_assert(std::is_standard_layout_v<energy_selection> && std::is_standard_layout_v<optimize_selection>);
static_assert(offsetof(energy_selection, inds) == 8 && offsetof(energy_selection, picatm) == 80);
static_assert(sizeof(energy_selection) == 152);
static_assert(offsetof(optimize_selection, inds) == 16 && sizeof(optimize_selection) == 88);

}  // namespace trv
