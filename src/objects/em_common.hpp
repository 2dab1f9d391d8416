// The process-wide EM working state: the components and their atoms, the
// model density grids and their statistics, and the bookkeeping of the grid
// search.
//
// Two users build it: the grid search fills it per command and releases it
// at its end, and the set-up of the density restraint builds it for one
// model (one component) and leaves it until the next set-up or search. Each
// builder replaces what an earlier one left. Start-up
// (alloc_routines::nulalloc) and tests empty it with em_common::reset().
// Indices run from 1. The library runs on one thread; nothing guards it.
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
  bool rotation_best_set = false;  // a rotation search has set its atoms' rotation_best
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
inline Array<double, 4> newgriddock;   // (component, z, y, x); read by ccf_map2map only, never filled

inline std::int32_t prots_num = 0;     // components of the current grid search
inline std::int32_t models_num = 0;    // solutions kept per component and start position
inline std::int32_t steps_num = 0;     // minimization steps after the rotation-only step
inline double maxt = 0;                // Monte Carlo temperature
inline double val1 = 0;                // map filter threshold
inline double val2 = 0;                // map filter upper clip
inline double gridprot_sqr_sum = 0;    // sum of squares of the model map
inline double gridprot_avg = 0;        // mean of the model map over the counted cells

// Kept solutions of the grid search.
inline Array<double, 2> best_ccf;          // (component, list position), descending
inline Array<std::int32_t, 2> rank;        // (component, slot): list position, 0 empty
inline Array<float, 3> best_model_x;       // (component, slot, atom)
inline Array<float, 3> best_model_y;
inline Array<float, 3> best_model_z;

// Best orientation of the last rotation search (radians) and its recentring.
inline double best_tmp_phi = 0, best_tmp_teta = 0, best_tmp_psi = 0;
inline double best_tmp_dx = 0, best_tmp_dy = 0, best_tmp_dz = 0;

// What the density restraint's set-up built the state for; the restraint
// refuses to evaluate for anything else. Cleared by every other builder.
struct restraint_tag {
  const void* map = nullptr;    // the density record
  const void* model = nullptr;  // the model record
  std::int32_t natm = -1;       // its atom count at set-up
};
inline restraint_tag tag;

// Frees the components' file names and every array and clears the
// restraint's tag; the scalars stay.
inline void release_arrays() noexcept
{
  if (pdb.allocated())
    for (em_component& c : pdb.elements()) cstring_free_(c.file_name);
  pdb.release();
  prot.release();
  nsatom.release();
  insatom.release();
  gridprot.release();
  newgridprot.release();
  newgriddock.release();
  best_ccf.release();
  rank.release();
  best_model_x.release();
  best_model_y.release();
  best_model_z.release();
  tag = restraint_tag{};
}

// release_arrays() and every scalar zeroed.
inline void reset() noexcept
{
  release_arrays();
  prots_num = models_num = steps_num = 0;
  maxt = val1 = val2 = gridprot_sqr_sum = gridprot_avg = 0;
  best_tmp_phi = best_tmp_teta = best_tmp_psi = 0;
  best_tmp_dx = best_tmp_dy = best_tmp_dz = 0;
}

}  // namespace em_common
}  // namespace trv
