// Random displacements: rigid bodies through their own routine, free atoms
// here, three uniform draws per atom.
#include "build/randomize_xyz_module.hpp"

#include "modelio/selection_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/ranlib_routines.hpp"
#include "optimize/rigid_body_motion.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace trv::randomize_xyz_module {
namespace {

constexpr std::string_view routine = "randomize_xyz";
// Ring residues, whose atoms move by at most half an angstrom per axis.
constexpr std::array<std::string_view, 7> ring_residues{
    "TYR", "PHE", "TRP", "HIS", "HSD", "HSE", "HSP"};

// Frees the selection however the command ends.
struct selection_guard {
  optimize_selection &sel;
  ~selection_guard() { selection_routines::free_optimize_selection(sel); }
};

// A uniform value in [-half, half]; 2 (r - 0.5) first, so that no
// intermediate overflows for any finite half-width.
float uniform(random_state &state, float half) {
  return (ranlib_routines::ran3(state) - 0.5f) * 2.0f * half;
}

} // namespace

void randomize_xyz(model &mdl, std::span<const int> atoms, float deviation,
                   libraries &libs) {
  if (algebra_routines::zero_r(deviation)) {
    io_routines::wrtmsg(499, routine);
    return;
  }
  selection_routines::selection_check(mdl, atoms);
  coordinates &cd = mdl.cd;
  random_state &state = libs.ranstate;
  io_routines::wrtmsg(
      498, routine,
      {.I = {cd.natm, static_cast<int>(atoms.size()), state.ranseed},
       .R = {deviation}});

  optimize_selection sel;
  selection_guard guard{sel};
  selection_routines::new_optimize_selection(mdl, atoms, sel);
  const auto x = cd.x.elements(), y = cd.y.elements(), z = cd.z.elements();
  rigid_body_routines::rigid_bodies_randomize(mdl.rigid_bodies, x, y, z,
                                              deviation, state);

  io_routines::wrtmsg(deviation < 0.0f ? 497 : 496, routine);
  for (int k = 1; k <= sel.natm_free; ++k) {
    const int i = sel.inds(k);
    if (deviation < 0.0f) {
      cd.x(i) = uniform(state, deviation);
      cd.y(i) = uniform(state, deviation);
      cd.z(i) = uniform(state, deviation);
      continue;
    }
    const auto name =
        atom_residue_routines::int2crm(mdl.seq.irestyp(cd.iresatm(i)), libs);
    const bool ring = std::find(ring_residues.begin(), ring_residues.end(),
                                name.view()) != ring_residues.end();
    const float half = ring ? std::min(0.5f, deviation) : deviation;
    cd.x(i) += uniform(state, half);
    cd.y(i) += uniform(state, half);
    cd.z(i) += uniform(state, half);
  }
}

} // namespace trv::randomize_xyz_module
