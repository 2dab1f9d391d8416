// Numerical check of the objective function's derivatives (see
// debug_function_module.hpp).
#include "energy/debug_function_module.hpp"

#include "energy/nonb_pairs_routines.hpp"
#include "energy/objective_terms.hpp"
#include "modelio/rigid_body_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "optimize/objective_binding.hpp"
#include "optimize/state_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace trv::debug_function_module {
namespace {

// Checks the objective's derivatives numerically. debug_function sets up the energy and optimizer
// selections and a prepared objective, fixes the pair list, and turns the coordinates into a state
// vector. It then compares ndobjfunc's Ridders derivatives with the analytic gradient, entry by
// entry. Each variable that differs is reported, and with the detailed flag detder repeats both
// gradients with one picked restraint at a time, once per call, mapping each restraint's atoms to
// state indices through the body numbering. Guard structs put back the selections, the pair
// switch, the picked list and the perturbed state entry on every exit, including a thrown failure.
constexpr int tableau_size = 50;
constexpr float step_divisor = 1.4f;
// Each column divides the step by 1.4, so the error of a central difference, of order h squared,
// shrinks by this factor; it is the Richardson weight of the first extrapolation.
constexpr float step_divisor2 = 1.96f;  // 1.4 squared in single precision
// Starting error estimate, larger than any finite one, so the first finite extrapolation is always
// accepted.
constexpr float no_error = 1.0e30f;
// A column whose diagonal moved by at least twice the best error so far ends the extrapolation.
constexpr float stop_factor = 2.0f;
// Initial step in state units for every variable; after 49 divisions by 1.4 the smallest step is
// 0.01 / 1.4^49, about 7e-10.
constexpr float first_step = 0.01f;

// Objective value without derivatives at the given state; a nonzero error code becomes a failure,
// so dfridr never uses a value from a failed evaluation.
float evaluate_state(evaluation_context& ctx, std::span<const float> state)
{
  int ierr = 0;
  const float f = state_routines::state_objfunc(ctx.objective, false, ctx.mdl, ctx.sel, state, {}, ierr);
  if (ierr != 0) fail();
  return f;
}

// Analytic gradient at the state, written into grad, which needs one entry per state variable; the
// returned value is not needed.
void gradient_at(evaluation_context& ctx, std::span<const float> state, std::span<float> grad)
{
  int ierr = 0;
  state_routines::state_objfunc(ctx.objective, true, ctx.mdl, ctx.sel, state, grad, ierr);
  if (ierr != 0) fail();
}

// One allocated work vector of n (at least one) reals; the first n are used.
struct work_vector {
  Array<float, 1> storage;
  std::span<float> used;
  // Allocates at least one element even for n = 0, and a negative n gives an empty used span; with
  // n = 3, storage and used both cover 3 entries.
  work_vector(int n, std::string_view name)
  {
    memory_array::alloc1real(storage, 1, std::max(n, 1), false, "debug_function", name);
    used = storage.elements().first(static_cast<std::size_t>(std::max(n, 0)));
  }
};

// Owns both selections for one check; the destructor frees the optimizer selection before the
// energy selection, on normal return and on failure.
struct check_selections {
  energy_selection esel;
  optimize_selection osel;
  ~check_selections()
  {
    selection_routines::free_optimize_selection(osel);
    selection_routines::free_energy_selection(esel);
  }
};

// Puts a switch back to the value it had when the guard was made.
struct dynamic_pairs_guard {
  energy_data& ed;
  logical saved;
  ~dynamic_pairs_guard() { ed.dynamic_pairs = saved; }
};

// Remembers the picked count and first picked index; detder overwrites both to pick one restraint
// at a time, and the destructor restores them even when an evaluation throws.
struct picked_guard {
  restraints& rsr;
  int npick, first;
  ~picked_guard()
  {
    rsr.npick = npick;
    rsr.indcsr(1) = first;
  }
};

// One reported variable of the per-restraint analysis.
struct restraint_deviation {
  int icsr;
  float analytic, numerical, absolute, relative;
  std::string description;
};

// For each atom, the 1-based number of its body among the selected bodies
// (0 for none): the numbering of the state vector's body blocks.
std::vector<int> selected_body_of_atoms(const model& mdl)
{
  // A negative atom count is treated as zero.
  const int natm = std::max(mdl.cd.natm, 0);
  std::vector<int> body_of(static_cast<std::size_t>(natm));
  rigid_body_routines::rigid_body_classify_atoms(mdl.rigid_bodies, body_of, natm);
  std::vector<int> selected_number;
  int count = 0;
  // Selected bodies are numbered 1, 2, ... in list order and unselected ones 0: bodies A
  // (selected), B (not), C (selected) give 1, 0, 2.
  for (const rigid_body* b = mdl.rigid_bodies; b != nullptr; b = b->next)
    selected_number.push_back(b->selected ? ++count : 0);
  // Classifications outside the body list, including 0, map to 0; an atom of body C above maps to
  // 2.
  for (int& b : body_of)
    b = b >= 1 && b <= static_cast<int>(selected_number.size()) ? selected_number[static_cast<std::size_t>(b - 1)]
                                                                 : 0;
  return body_of;
}

// The per-restraint analysis: each picked restraint alone picked, the
// variables of its atoms whose two derivatives differ.
std::vector<restraint_deviation> detder(std::span<const float, 3> cutoffs, evaluation_context& ctx,
                                        const energy_selection& esel, std::span<float> state)
{
  std::vector<restraint_deviation> found;
  model& mdl = ctx.mdl;
  restraints& rsr = mdl.rsr;
  if (rsr.npick <= 0) return found;
  const std::vector<int> body_of = selected_body_of_atoms(mdl);
  const int nstate = static_cast<int>(state.size());
  work_vector numerical(nstate, "numgrad1"), analytic(nstate, "anagrad1");
  const picked_guard restore{rsr, rsr.npick, rsr.indcsr(1)};
  // The per-restraint absolute cut-off is the global one scaled by cutoffs[2]; 0.01 with a factor
  // of 10 gives 0.1.
  const float absolute_cut = cutoffs[0] * cutoffs[2];
  const std::span<const logical> picked(esel.picatm.data(), static_cast<std::size_t>(esel.picatm.count()));
  // From here only indcsr(1) is picked; u walks the saved list, taking the first entry from the
  // guard because indcsr(1) is overwritten on each pass.
  rsr.npick = 1;
  for (int u = 1; u <= restore.npick; ++u) {
    const int t = u == 1 ? restore.first : rsr.indcsr(u);
    rsr.indcsr(1) = t;
    // Both gradients cover the whole state with only restraint t picked.
    ndobjfunc(ctx, state, numerical.used);
    gradient_at(ctx, state, analytic.used);
    // An index outside 1..ncsr reports nothing.
    if (t < 1 || t > rsr.ncsr) continue;
    for (const int atom : objective_function_routines::get_restraint_atoms(rsr, t, rsr.ispec(t))) {
      std::array<int, 6> indices{};
      // Fills up to six state indices for the atom; entries left at 0 or outside 1..nstate are
      // skipped below.
      state_routines::atom_index_to_state_indices(atom, indices, picked, body_of, ctx.sel);
      for (const int k : indices) {
        if (k < 1 || k > nstate) continue;
        const float a = analytic.used[static_cast<std::size_t>(k - 1)];
        const float n = numerical.used[static_cast<std::size_t>(k - 1)];
        if (!derivatives_differ(a, n, absolute_cut, cutoffs[1])) continue;
        found.push_back({t, a, n, std::fabs(a - n), frcerr(a, n), state_routines::describe_state_index(k, ctx.sel)});
      }
    }
  }
  return found;
}

void write_deviation(int number, std::string_view routine, std::optional<int> icsr, float a, float n, float d, float r,
                     const std::string& description)
{
  io_routines::msg_values v;
  v.I[0] = icsr;
  v.R = {a, n, d, r};
  v.S[0] = description;
  io_routines::wrtmsg(number, routine, v);
}

}  // namespace

float frcerr(float a, float b)
{
  const float m = std::max(std::fabs(a), std::fabs(b));
  // Both magnitudes below 1e-15 make the relative difference undefined; otherwise a = 2, b = 1.5
  // gives m = 2 and 0.25.
  if (m < 1.0e-15f) return algebra_routines::undefined_real;
  return std::fabs(a - b) / m;
}

bool derivatives_differ(float a, float n, float absolute_cut, float relative_cut)
{
  const float r = frcerr(a, n);
  // All three conditions must hold, so an undefined relative difference never counts as a
  // deviation.
  return r > relative_cut && algebra_routines::defined_r(r) && std::fabs(a - n) > absolute_cut;
}

float dfridr(int k, float h, float& err, evaluation_context& ctx, std::span<float> state)
{
  // Reference to the perturbed entry; the guard writes the original value back on return and when
  // an evaluation throws.
  float& entry = state[static_cast<std::size_t>(k - 1)];
  struct entry_guard {
    float& entry;
    float x0;
    ~entry_guard() { entry = x0; }
  } restore{entry, entry};
  const float x0 = restore.x0;
  const auto central = [&](float hh) {
    entry = x0 + hh;
    const float up = evaluate_state(ctx, state);
    entry = x0 - hh;
    const float down = evaluate_state(ctx, state);
    return (up - down) / (2.0f * hh);
  };
  // t[j][i]: extrapolation j of column i (0-based).
  std::array<std::array<float, tableau_size>, tableau_size> t;
  float hh = h;
  t[0][0] = central(hh);
  err = no_error;
  float result = 0.0f;
  // Column i uses step h / 1.4^i; row j removes the next even power of the step with weight
  // 1.96^j.
  for (int i = 1; i < tableau_size; ++i) {
    hh /= step_divisor;
    t[0][i] = central(hh);
    float fac = step_divisor2;
    for (int j = 1; j <= i; ++j) {
      // Richardson step: with fac = 1.96, new estimate 1.10 and previous 1.20, (1.10 * 1.96 -
      // 1.20) / 0.96 = 0.9958.
      t[j][i] = (t[j - 1][i] * fac - t[j - 1][i - 1]) / (fac - 1.0f);
      fac *= step_divisor2;
      // An entry's error is its larger distance from the two entries it came from; the entry with
      // the smallest error so far becomes the result, ties going to the later one.
      const float e = std::max(std::fabs(t[j][i] - t[j - 1][i]), std::fabs(t[j][i] - t[j - 1][i - 1]));
      if (e <= err) {
        err = e;
        result = t[j][i];
      }
    }
    // Stops as soon as the newest diagonal entry is at least twice the best error away from the
    // previous diagonal.
    if (std::fabs(t[i][i] - t[i - 1][i - 1]) >= stop_factor * err) break;
  }
  // 0 when no entry's error estimate was at most the starting value.
  return result;
}

void ndobjfunc(evaluation_context& ctx, std::span<float> state, std::span<float> numgrad)
{
  // err only receives each variable's estimate in turn; none is used.
  float err = 0.0f;
  for (std::size_t k = 0; k < numgrad.size(); ++k)
    numgrad[k] = dfridr(static_cast<int>(k) + 1, first_step, err, ctx, state);
}

void debug_function(model& mdl, std::span<const int> atoms, energy_data& ed, std::span<const float, 3> cutoffs,
                    bool detailed, std::span<const float> schedule_scale, std::span<float> group_energies,
                    int& n_deviations, libraries& libs)
{
  // Reset first, so the count covers only this call, also when it fails later.
  n_deviations = 0;
  atom_residue_routines::require_model(mdl, "debug_function");
  check_selections sels;
  selection_routines::new_energy_selection(mdl, atoms, sels.esel);
  selection_routines::new_optimize_selection(mdl, atoms, sels.osel);
  objective_binding::production objective(mdl, sels.esel, ed, libs, schedule_scale, group_energies);
  int ierr = 0;
  objective.prepare(ierr);
  if (ierr != 0) fail();
  const restraints& rsr = mdl.rsr;
  // Every restraint atom is checked against the model before anything is evaluated.
  for (int i = 1; i <= rsr.nindatm; ++i)
    if (rsr.indatm(i) < 1 || rsr.indatm(i) > mdl.cd.natmtot)
      io_routines::wrtmsg_fail(596, "debug_function", {.I = {rsr.indatm(i), mdl.cd.natmtot}});
  io_routines::wrtmsg(621, "debug_function",
                      {.R = {cutoffs[0], cutoffs[1], cutoffs[0] * cutoffs[2], cutoffs[1]}, .L = {detailed}});
  // Pairs are built once at the entry coordinates; with dynamic pairs off, every displaced
  // evaluation uses this same list.
  nonb_pairs_routines::getpairs(ed, objective.pair_routine(), mdl, sels.esel);
  const dynamic_pairs_guard keep_pairs{ed, ed.dynamic_pairs};
  ed.dynamic_pairs = false;

  const int nstate = sels.osel.nstate;
  work_vector state(nstate, "state"), analytic(nstate, "anagrad"), numerical(nstate, "numgrad");
  // Every evaluation below works on this vector, built from the current coordinates.
  state_routines::xyz_to_state(state_routines::coordinates_of(mdl), state.used, sels.osel, mdl);
  evaluation_context ctx{objective, mdl, sels.osel};
  try {
    // The numerical gradient comes first; dfridr restores each entry, so the analytic one is taken
    // at the same state.
    ndobjfunc(ctx, state.used, numerical.used);
    gradient_at(ctx, state.used, analytic.used);
    std::vector<restraint_deviation> per_restraint;
    bool analysed = false;
    for (int i = 1; i <= nstate; ++i) {
      const float a = analytic.used[static_cast<std::size_t>(i - 1)];
      const float n = numerical.used[static_cast<std::size_t>(i - 1)];
      if (!derivatives_differ(a, n, cutoffs[0], cutoffs[1])) continue;
      n_deviations += 1;
      write_deviation(618, "debug_function", std::nullopt, a, n, std::fabs(a - n), frcerr(a, n),
                      state_routines::describe_state_index(i, sels.osel));
      if (!detailed) continue;
      // The analysis does not depend on the variable: made once, written after each report.
      if (!analysed) {
        per_restraint = detder(cutoffs, ctx, sels.esel, state.used);
        analysed = true;
      }
      for (const restraint_deviation& d : per_restraint)
        write_deviation(624, "detder", d.icsr, d.analytic, d.numerical, d.absolute, d.relative, d.description);
    }
  } catch (...) {
    // The moving atoms back at the reference state.
    state_routines::state_to_xyz(state.used, state_routines::coordinates_of(mdl), sels.osel, mdl);
    // The original failure continues once the coordinates are put back; n_deviations keeps the
    // count reached so far.
    throw;
  }
  // Only when no variable passed both cut-offs.
  if (n_deviations == 0) io_routines::wrtmsg(617, "debug_function");
}

}  // namespace trv::debug_function_module
