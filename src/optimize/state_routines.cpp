// The state vector of an optimisation.
#include "optimize/state_routines.hpp"

#include "modelio/selection_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "optimize/rigid_body_motion.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cstdio>

namespace trv::state_routines {

namespace {

std::span<float> atoms_of(Array<float, 1>& v, int natm_all)
{
  // The span covers the array's own count cut to natmtot, so a longer array exposes only natmtot
  // atoms and a negative natmtot gives an empty span.
  return {v.data(), static_cast<std::size_t>(std::clamp<std::int64_t>(v.count(), 0, std::max(natm_all, 0)))};
}

// at maps 1-based atom numbers to span indices; pos only casts an index that is already 0-based.
std::size_t at(int a) { return static_cast<std::size_t>(a - 1); }
std::size_t pos(int i) { return static_cast<std::size_t>(i); }

// The number right-aligned in `width` columns, asterisks when too wide.
std::string fixed_field(int value, int width)
{
  char buffer[32];
  // snprintf returns the length it needed, so 1234567 in width 6 gives n 7 and six asterisks.
  const int n = std::snprintf(buffer, sizeof buffer, "%*d", width, value);
  const auto w = static_cast<std::size_t>(width);
  return n > width ? std::string(w, '*') : std::string(buffer, static_cast<std::size_t>(n));
}

// The free atoms' values of the three arrays into the first 3n positions.
void gather_free_atoms(const atom_arrays& v, std::span<float> out, const optimize_selection& sel)
{
  // Each axis is a block of n values: with n 3, the second free atom goes to out[1], out[4] and
  // out[7].
  const int n = sel.natm_free;
  for (int i = 1; i <= n; ++i) {
    const std::size_t a = at(sel.inds(i));
    out[pos(i - 1)] = v.x[a];
    out[pos(n + i - 1)] = v.y[a];
    out[pos(2 * n + i - 1)] = v.z[a];
  }
}

}  // namespace

atom_arrays coordinates_of(model& mdl)
{
  const int n = mdl.cd.natmtot;
  return {atoms_of(mdl.cd.x, n), atoms_of(mdl.cd.y, n), atoms_of(mdl.cd.z, n)};
}

atom_arrays gradients_of(model& mdl)
{
  const int n = mdl.cd.natmtot;
  return {atoms_of(mdl.dvx, n), atoms_of(mdl.dvy, n), atoms_of(mdl.dvz, n)};
}

void xyz_to_state(const atom_arrays& xyz, std::span<float> state, const optimize_selection& sel, const model& mdl)
{
  gather_free_atoms(xyz, state, sel);
  // Body blocks start after the 3n atom values.
  if (sel.nrigid_sel > 0)
    rigid_body_routines::rigid_bodies_pos_to_state(mdl.rigid_bodies, state, 3 * sel.natm_free);
}

void state_to_xyz(std::span<const float> state, const atom_arrays& xyz, const optimize_selection& sel, model& mdl)
{
  const int n = sel.natm_free;
  // Only the free atoms are written; every other atom keeps its coordinates until the bodies place
  // theirs.
  for (int i = 1; i <= n; ++i) {
    const std::size_t a = at(sel.inds(i));
    xyz.x[a] = state[pos(i - 1)];
    xyz.y[a] = state[pos(n + i - 1)];
    xyz.z[a] = state[pos(2 * n + i - 1)];
  }
  if (sel.nrigid_sel > 0)
    rigid_body_routines::rigid_bodies_state_to_pos(mdl.rigid_bodies, state, 3 * n, xyz.x, xyz.y, xyz.z);
}

void dxyz_to_state(const atom_arrays& dv, std::span<float> grad, const optimize_selection& sel, const model& mdl)
{
  gather_free_atoms(dv, grad, sel);
  // Uses the angles held in the bodies since the last state_to_xyz, so callers must unpack the
  // same state first.
  if (sel.nrigid_sel > 0)
    rigid_body_routines::rigid_bodies_grad_to_state(mdl.rigid_bodies, grad, 3 * sel.natm_free, dv.x, dv.y, dv.z);
}

float state_objfunc(objective_seam::objective& objective, bool deriv, model& mdl, const optimize_selection& sel,
                    std::span<const float> state, std::span<float> grad, int& ierr,
                    const objective_seam::optimiser_entry* entry)
{
  // Unpacking first makes the objective see this state and leaves the bodies holding the angles
  // that the gradient transfer needs.
  state_to_xyz(state, coordinates_of(mdl), sel, mdl);
  const float value = objective.evaluate(deriv, entry, ierr);
  // On an error grad is not touched.
  if (ierr == 0 && deriv) dxyz_to_state(gradients_of(mdl), grad, sel, mdl);
  return value;
}

void atom_index_to_state_indices(int atom, std::span<int, 6> out, std::span<const logical> picked,
                                 std::span<const int> body_of, const optimize_selection& sel)
{
  // Zeroed first so every early return reports no positions.
  std::fill(out.begin(), out.end(), 0);
  if (atom < 1) return;
  const int n = sel.natm_free;
  // The body test comes first, so an atom of a selected body maps to its body's block even if it
  // is also picked. With n 10, body 1 takes 31..36 and body 2 takes 37..42.
  if (pos(atom) <= body_of.size() && body_of[at(atom)] != 0) {
    const int first = 3 * n + 6 * body_of[at(atom)] - 5;
    for (int k = 0; k < 6; ++k) out[pos(k)] = first + k;
    return;
  }
  if (pos(atom) > picked.size() || !picked[at(atom)]) return;
  // A linear search of inds; the first free atom with this number wins.
  for (int j = 1; j <= n; ++j) {
    if (sel.inds(j) == atom) {
      out[0] = j;
      out[1] = n + j;
      out[2] = 2 * n + j;
      return;
    }
  }
}

std::string describe_state_index(int index, const optimize_selection& sel)
{
  static constexpr const char* body_texts[6] = {"x COM coordinate of body ", "y COM coordinate of body ",
                                                "z COM coordinate of body ", "z rotation of body ",
                                                "y rotation of body ",       "x rotation of body "};
  const int n = sel.natm_free;
  // With n 10, index 40 gives j 9: 9 % 6 is 3, "z rotation of body", and 9 / 6 + 1 gives body 2.
  if (index > 3 * n) {
    const int j = index - 3 * n - 1;
    return body_texts[j % 6] + fixed_field(j / 6 + 1, 3);
  }
  // max(n, 1) avoids dividing by zero when there are no free atoms; with n 10, index 15 gives axis
  // 1 and atom inds(5).
  const int axis = (index - 1) / std::max(n, 1);  // 0 x, 1 y, 2 z
  static constexpr const char* atom_texts[3] = {"x coordinate of atom ", "y coordinate of atom ",
                                                "z coordinate of atom "};
  return atom_texts[axis] + fixed_field(sel.inds(index - axis * n), 6);
}

void movsiz(std::span<const float> old_state, std::span<const float> new_state, const optimize_selection& sel,
            const rigid_body* bodies, float& largest, float& mean, float& accumulated)
{
  const int n = sel.natm_free;
  largest = 0.0f;
  float sum = 0.0f;
  // Each free atom's shift is the distance between its old and new position, e.g. shifts of 1 and
  // 3 give a sum of 4 and a largest of 3.
  for (int i = 0; i < n; ++i) {
    const float d = algebra_routines::dist1(old_state[pos(i)], old_state[pos(n + i)], old_state[pos(2 * n + i)],
                                            new_state[pos(i)], new_state[pos(n + i)], new_state[pos(2 * n + i)]);
    sum += d;
    largest = std::max(largest, d);
  }
  int count = n;
  if (sel.nrigid_sel > 0)
    rigid_body_routines::rigid_bodies_movsiz(bodies, old_state, new_state, 3 * n, sum, largest, count);
  // The bodies have added their atoms to count; max(count, 1) keeps the mean 0 when nothing moves.
  // With the shifts 1 and 3 the mean is 2.
  mean = sum / static_cast<float>(std::max(count, 1));
  accumulated += largest;
}

// ---- The state optimizer ----------------------------------------------------

bool state_optimizer_started(const state_optimizer& so) { return so.mdl != nullptr; }

void check_state_nvar(int n, const state_optimizer& so, const char* routine, int& ierr)
{
  // Started is tested first, so an unstarted record reports 971 and its selection is never read.
  ierr = 0;
  if (!state_optimizer_started(so)) {
    io_routines::wrtmsg(971, routine);
    ierr = 1;
  } else if (n != so.optsel.nstate) {
    io_routines::wrtmsg(699, routine, {.I = {so.optsel.nstate, n}});
    ierr = 1;
  }
}

void state_optimizer_start(state_optimizer& so, model& mdl, std::span<const int> atoms,
                           std::span<const float> scales, objective_seam::objective& objective, int& ierr)
{
  // Until this start succeeds the record is not started: the selections
  // and the state array may no longer agree.
  so.mdl = nullptr;
  ierr = flag_of([&] {
    // An empty scales leaves scaln released and nscal 0.
    so.nscal = static_cast<std::int32_t>(scales.size());
    so.scaln.release();
    if (!scales.empty()) {
      so.scaln.resize(1, so.nscal, false, "state_optimizer_start", "scaln");
      std::copy(scales.begin(), scales.end(), so.scaln.data());
    }
    // Each selection is freed before it is rebuilt, so a restart does not keep the previous atoms.
    selection_routines::free_energy_selection(so.enesel);
    selection_routines::new_energy_selection(mdl, atoms, so.enesel);
    selection_routines::free_optimize_selection(so.optsel);
    selection_routines::new_optimize_selection(mdl, atoms, so.optsel);
    // A selection with no state values is refused before the objective is prepared.
    if (so.optsel.nstate < 1) io_routines::wrtmsg_fail(972, "state_optimizer_start");
    int failed = 0;
    objective.prepare(failed);
    if (failed != 0) fail();
    const int nvar = so.optsel.nstate;
    // A state of unchanged length is kept, so after a restart the first shift is measured against
    // the previous run's last state; a new array starts at zeros.
    if (!so.state.allocated() || so.state.count() != nvar) {
      so.state.release();
      so.state.resize(1, nvar, false, "state_optimizer_start", "state");
      std::fill_n(so.state.data(), nvar, 0.0f);
    }
  });
  if (ierr != 0) return;
  // Set only after every step succeeded; a failure returned above leaves mdl null.
  so.mdl = &mdl;
  so.opt.step = 0;
  so.opt.run_status = {};
  // The change count and residue-span range are copied now and passed to each later evaluation.
  so.pairs_update = mdl.rsr.pairs_update;
  so.span_range[0] = mdl.rsr.span_range[0];
  so.span_range[1] = mdl.rsr.span_range[1];
}

void get_state_optimizer_state(state_optimizer& so, std::span<float> state)
{
  xyz_to_state(coordinates_of(*so.mdl), state, so.optsel, *so.mdl);
}

void set_state_optimizer_state(state_optimizer& so, energy_data& ed, std::span<const float> state)
{
  model& mdl = *so.mdl;
  // Coordinates are written before the shift is measured, and the copy must follow movsiz, since
  // it overwrites the old state that movsiz compares against.
  state_to_xyz(state, coordinates_of(mdl), so.optsel, mdl);
  const std::span<float> last = so.state.elements();
  movsiz(last, state, so.optsel, mdl.rigid_bodies, so.opt.run_status.max_shift, so.opt.run_status.mean_shift,
         ed.shift_since_update);
  std::copy(state.begin(), state.end(), last.begin());
}

float state_optimizer_energy(state_optimizer& so, energy_data& ed, std::span<const float> state,
                             objective_seam::objective& objective, bool deriv, std::span<float> grad, int& ierr)
{
  ierr = 0;
  // The state and its shifts are applied even when the evaluation then fails.
  set_state_optimizer_state(so, ed, state);
  model& mdl = *so.mdl;
  const objective_seam::optimiser_entry entry{so.span_range[0], so.span_range[1], so.pairs_update};
  const float value = objective.evaluate(deriv, &entry, ierr);
  // The change count is taken from the entry before the error test, so it and the evaluation count
  // advance on failure too.
  so.pairs_update = objective.change_count(entry);
  ++so.opt.run_status.n_evaluations;
  if (ierr != 0) return value;
  so.opt.run_status.energy = value;
  // initial_energy follows every successful evaluation while step is 0.
  if (so.opt.step == 0) so.opt.run_status.initial_energy = value;
  // grad is packed only after a successful evaluation with deriv.
  if (deriv) dxyz_to_state(gradients_of(mdl), grad, so.optsel, mdl);
  return value;
}

}  // namespace trv::state_routines
