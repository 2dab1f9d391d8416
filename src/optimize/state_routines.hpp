// The state vector of an optimisation: the coordinates of the free atoms
// and the six values of each selected rigid body, as one array of
// single-precision values that the minimisers work on.
//
// Layout for an optimize selection with n free atoms (inds) and m selected
// bodies: x of the free atoms at 1..n, y at n+1..2n, z at 2n+1..3n, then
// per selected body in list order its centre x, y, z and its three angles
// divided by its scale (optimize/rigid_body_motion). Positions here are
// 1-based like the descriptions; the spans are 0-based. Coordinates and
// gradients are the model's per-atom arrays; atoms outside the selection
// keep their values. The conversions allocate nothing.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_state_optimizer.hpp"
#include "objects/selections.hpp"
#include "optimize/objective_seam.hpp"

#include <span>
#include <string>

namespace trv::state_routines {

// The model's coordinates and gradients as spans over all its atoms.
struct atom_arrays {
  std::span<float> x, y, z;
};
atom_arrays coordinates_of(model& mdl);
atom_arrays gradients_of(model& mdl);

// Positions into the state (bodies from their current centres and angles).
void xyz_to_state(const atom_arrays& xyz, std::span<float> state, const optimize_selection& sel, const model& mdl);
// The state into positions (body atoms placed from their six values).
void state_to_xyz(std::span<const float> state, const atom_arrays& xyz, const optimize_selection& sel, model& mdl);
// Atom gradients into the state gradient (bodies from their atoms; the
// bodies' angles are those of the last unpacked state).
void dxyz_to_state(const atom_arrays& dv, std::span<float> grad, const optimize_selection& sel, const model& mdl);

// The objective function as a function of the state: unpacks the state
// into the model's coordinates, evaluates through the seam (the optimiser
// entry when `entry` is given, the plain one when null) and, with `deriv`
// and no error, packs the model's gradient into `grad`; otherwise `grad`
// is left as it was. Returns the value, also on error.
float state_objfunc(objective_seam::objective& objective, bool deriv, model& mdl, const optimize_selection& sel,
                    std::span<const float> state, std::span<float> grad, int& ierr,
                    const objective_seam::optimiser_entry* entry = nullptr);

// The six state positions (1-based, 0 for none) of atom `atom`: those of its
// selected body when body_of(atom) is not 0 (body_of numbers the selected
// bodies in list order), else for a picked free atom j, n+j, 2n+j, 0, 0, 0,
// else zeros. Atoms beyond either array count as neither.
void atom_index_to_state_indices(int atom, std::span<int, 6> out, std::span<const logical> picked,
                                 std::span<const int> body_of, const optimize_selection& sel);

// The description of state position `index` (1..nstate), e.g.
// "x coordinate of atom     12" or "y rotation of body   2"; atom numbers
// take 6 columns, body numbers 3 (asterisks when they do not fit).
std::string describe_state_index(int index, const optimize_selection& sel);

// The mean and largest atomic shift between two states (free atoms and
// selected bodies' atoms); `accumulated` grows by the largest. With no
// moving atoms both are 0 and `accumulated` is unchanged.
void movsiz(std::span<const float> old_state, std::span<const float> new_state, const optimize_selection& sel,
            const rigid_body* bodies, float& largest, float& mean, float& accumulated);

// ---- The state optimizer ----------------------------------------------------
// The embedding program's own optimiser works on the state vector of a
// state_optimizer record: start fixes the moving atoms and bodies and
// prepares the objective function; set, energy and energy-only calls apply
// a state of the same layout. A record counts as started after a start
// that succeeded (its model is set); a failed start leaves it not started,
// so no later call can use a state array of another length.

bool state_optimizer_started(const state_optimizer& so);

// ierr 0 when the record is started and `n` is its state length. Otherwise
// ierr 1 after message 971 (not started) or 699 with tag `routine`, the
// record's length and `n`.
void check_state_nvar(int n, const state_optimizer& so, const char* routine, int& ierr);

// Starts (or restarts) a run of `mdl` over the 1-based `atoms` with the
// scale factors `scales` (copied into scaln): both selections are rebuilt,
// `objective` (bound to the record's energy selection) is prepared, the
// state array sized (kept when its length is unchanged, else zeroed), the
// counters cleared and the model's residue-span range and change count
// recorded. A selection that moves nothing is refused (972). On failure
// (its message written) ierr is 1, the counters keep their values and the
// record is not started.
void state_optimizer_start(state_optimizer& so, model& mdl, std::span<const int> atoms,
                           std::span<const float> scales, objective_seam::objective& objective, int& ierr);

// The current positions of the moving atoms and bodies, packed into
// `state` (nvar values). The record is not changed.
void get_state_optimizer_state(state_optimizer& so, std::span<float> state);

// Unpacks `state` (nvar values) into the model, measures the shifts against
// the record's last state (mean_shift, max_shift, the energy data's shift
// since the last pair-list rebuild) and keeps it as the last state.
void set_state_optimizer_state(state_optimizer& so, energy_data& ed, std::span<const float> state);

// Applies `state` as above and evaluates the objective function through
// its optimiser entry with the recorded range and change count; the
// evaluation count grows also on failure. Without an error the value
// becomes `energy` (and `initial_energy` while step is 0) and, with
// `deriv`, the state gradient is written into `grad`. Returns the value,
// also on error (ierr 1).
float state_optimizer_energy(state_optimizer& so, energy_data& ed, std::span<const float> state,
                             objective_seam::objective& objective, bool deriv, std::span<float> grad, int& ierr);

}  // namespace trv::state_routines
