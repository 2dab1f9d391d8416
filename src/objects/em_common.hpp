// Arrays of the process-wide EM grid-search state.
//
// The grid search fills them per command and releases them at its end;
// start-up (alloc_routines::nulalloc) marks them unallocated. Indices run
// from 1. The scalar state of the search lives beside them in the EM code.
#pragma once

#include "objects/array.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>

namespace trv {

// One search component (element of em_common::pdb); map-frame coordinates.
struct em_component {
  std::int32_t natoms = 0;
  std::int32_t nsegs = 0;
  double com[3] = {};
  double upper[3] = {};
  double lower[3] = {};
  double total_mass = 0;
  double size = 0;
  cstring file_name = nullptr;  // owned by the EM code, null when unset
  double box_offset[3] = {};
};

// One atom of a component (element of em_common::prot).
struct em_atom {
  FixedText<5> atom_name;
  FixedText<5> res_name;
  FixedText<5> seg_id;
  FixedText<1> ins_code;
  double current[3] = {};
  double work[3] = {};
  double rotation_best[3] = {};
  double accepted[3] = {};
  double saved[3] = {};
  double force[3] = {};
  double initial[3] = {};
  double mass = 0;
  double radius = 0;
  std::int32_t serial = 0;
  std::int32_t atomic_number = 0;
  std::int32_t res_number = 0;
};

namespace em_common {

inline Array<em_component, 1> pdb;     // per component
inline Array<em_atom, 2> prot;         // (component, atom)
inline Array<std::int32_t, 1> nsatom;  // selected atoms per component
inline Array<std::int32_t, 2> insatom; // (position, component)
inline Array<double, 3> gridprot;      // model map (z, y, x)
inline Array<float, 3> newgridprot;    // its single-precision copy (z, y, x)

}  // namespace em_common
}  // namespace trv
