// The exported evaluation family (<tarvesse/evaluation.h>): the energy
// command, the restraint RMS profile, the derivative check and hot-atom
// picking over a selection.
//
// Each wrapper stores the residue-span range, checks the lengths of its
// per-group vectors against the number of physical restraint groups
// (message 683 under the wrapper's name) and calls one command. The energy
// command, the profile and hot-atom picking hand their arrays back even
// when the command failed.
#include <tarvesse/evaluation.h>

#include "energy/debug_function_module.hpp"
#include "energy/energy_module.hpp"
#include "energy/nonb_pairs_routines.hpp"
#include "energy/objective_function_routines.hpp"
#include "energy/objfunc_module.hpp"
#include "energy/pick_hot_atoms_module.hpp"
#include "energy/pseudo_atoms_routines.hpp"
#include "interface/c_arguments.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "objects/selections.hpp"
#include "residues/top_trv_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/failure.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace trv {
namespace {

using c_arguments::list_of;
using c_arguments::text_of;

// These casts are not checked; each handle must really point to the type named.
model& model_of(void* handle) { return *static_cast<model*>(handle); }
energy_data& edat_of(void* handle) { return *static_cast<energy_data*>(handle); }
libraries& libs_of(void* handle) { return *static_cast<libraries*>(handle); }

// A per-group vector of the caller with its length.
struct group_vector {
  // May be null. span() then gives an empty vector.
  const float* values;
  // The caller's element count, which is checked against the number of physical restraint groups.
  int length;
  // The name used in message 683 when this vector's length is refused.
  std::string_view name;

  // Returns an empty span for a null pointer or a length of zero or less, so a negative length
  // never becomes a huge size_t.
  std::span<const float> span() const
  {
    if (!values || length <= 0) return {};
    return {values, static_cast<std::size_t>(length)};
  }
};

// Message 683 under `routine` and failure for the first vector whose
// length is not the number of physical restraint groups.
void check_lengths(std::string_view routine, std::initializer_list<group_vector> vectors)
{
  // Vectors are checked in the order given. The first mismatch fails, and the vectors after it are
  // not checked.
  for (const group_vector& v : vectors)
    if (restraint_routines::check_nphycns(routine, v.name, v.length) != 0) fail();
}

// range must point to at least two ints, the first and the last of the span.
void store_range(model& mdl, const int* range) { top_trv_routines::set_rsr_range(mdl.rsr, range[0], range[1]); }

// Runs the command, then hands the results back whether or not it
// failed; a failure is passed on after that.
template <class Command, class Results>
void run_then_return(Command&& command, Results&& results)
{
  // results runs on both paths, so the output arrays are handed back whether the command failed or
  // not.
  try {
    command();
  } catch (const Failure&) {
    results();
    // The original exception is rethrown after results has run, so the failure still reaches
    // c_boundary.
    throw;
  }
  results();
}

// One real per physical restraint group.
std::vector<float> group_scratch() { return std::vector<float>(static_cast<std::size_t>(restr_common::nphycns)); }

// The energy command's report settings as the caller gives them.
struct energy_options {
  int plot, normalise;
  std::string_view output, profile_file;
  int smoothing_window;
};

// Runs the energy command and hands back one energy per group, even when the command fails.
void trv_energy_f(model& mdl, energy_data& edat, libraries& libs, const int* atoms, const int& n,
                  const energy_options& options, const int* range, float* objective, const group_vector& cut,
                  const group_vector& cut2, const group_vector& scale, float** energies, int* nenergies)
{
  // The range is stored before the lengths are checked, so a call refused with message 683 still
  // leaves the new range in mdl.rsr.
  store_range(mdl, range);
  check_lengths("trv_energy_f", {cut, cut2, scale});
  // The energy command fills this vector, one entry per physical restraint group.
  std::vector<float> group_energies = group_scratch();
  // The group names are the first nphycns entries of csrnam, which keeps them the same length as
  // group_energies.
  const energy_module::energy_report report{
      .group_names = restr_common::csrnam.elements().first(group_energies.size()),
      .viol_report_cut = cut.span(),
      .viol_report_cut2 = cut2.span(),
      .schedule_scale = scale.span(),
      .output = options.output,
      .profile_file = options.profile_file,
      .smoothing_window = options.smoothing_window,
      .plot = options.plot != 0,
      .normalise = options.normalise != 0};
  // The objective is written through the caller's pointer. The group energies are copied out with
  // crealarrdup_ whether or not the command failed.
  run_then_return(
      [&] { energy_module::energy(mdl, list_of(atoms, n), edat, report, group_energies, *objective, libs); },
      [&] {
        *nenergies = static_cast<int>(group_energies.size());
        *energies = crealarrdup_(group_energies.data(), *nenergies);
      });
}

// The profile's switches and group as the caller gives them.
struct profile_options {
  // Nonzero energy_profile and violation_profile values turn those profiles on. group is passed
  // straight to rms_profile.
  int energy_profile, violation_profile, group;
};

// The profile's results in their C order.
struct profile_results {
  // Receives a crealarrdup_ copy of the per-residue sums.
  float** profile;
  int* nprofile;
  // Receives a cintarrdup_ copy of the per-residue contribution counts.
  int** contributions;
  int* ncontributions;
  // Written only when the profile succeeds; otherwise they keep the zeros the C wrapper set.
  float *rms1, *rms2;
};

// Builds an energy selection from the atoms, prepares pairs and pseudo-atoms, then computes
// per-residue sums and contributions.
void trv_rms_profile_f(model& mdl, energy_data& edat, libraries& libs, const int* atoms, const int& n,
                       const int* range, const profile_options& options, const group_vector& scale,
                       const profile_results& out)
{
  // Here the length is checked before the range is stored, so a refused call leaves mdl.rsr
  // unchanged.
  check_lengths("rms_profile_f", {scale});
  store_range(mdl, range);
  energy_selection sel;
  // The guard frees the energy selection on every exit, including a throw from
  // new_energy_selection or the profile.
  struct release {
    energy_selection& sel;
    ~release() { selection_routines::free_energy_selection(sel); }
  } on_return{sel};
  selection_routines::new_energy_selection(mdl, list_of(atoms, n), sel);
  // A negative residue count is clamped to 0. The profile arrays have one slot per residue.
  const auto nres = static_cast<std::size_t>(std::max(mdl.seq.nres, 0));
  std::vector<float> sums(nres);
  std::vector<int> contributions(nres);
  run_then_return(
      [&] {
        namespace ofr = objective_function_routines;
        // The order matters. preppdf yields the pair routine that getpairs uses, and the
        // pseudo-atoms are rebuilt before rms_profile reads the model.
        const int pair_routine = ofr::preppdf(mdl, sel, edat, libs, scale.span());
        nonb_pairs_routines::getpairs(edat, pair_routine, mdl, sel);
        // Only the first natm_sel indices of sel.inds count as selected. A negative natm_sel gives
        // an empty span.
        const std::span<const int> selected(sel.inds.data(), static_cast<std::size_t>(std::max(sel.natm_sel, 0)));
        // Pseudo-atom positions come from the current coordinates of all natmtot atoms and are
        // stored in mdl.psd.
        pseudo_atoms_routines::pseudo(mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), mdl.cd.natm,
                                      mdl.cd.natmtot, selected, sel.npsd_sel, mdl.psd);
        // The two 0.0f arguments are passed as given.
        const energy_module::group_statistics stats = energy_module::rms_profile(
            scale.span(), options.group, 0.0f, 0.0f, mdl, edat, selected, sums, contributions,
            {.energy = options.energy_profile != 0, .violation = options.violation_profile != 0}, libs);
        *out.rms1 = stats.rms1;
        *out.rms2 = stats.rms2;
      },
      [&] {
        *out.nprofile = *out.ncontributions = static_cast<int>(nres);
        *out.profile = crealarrdup_(sums.data(), *out.nprofile);
        *out.contributions = cintarrdup_(contributions.data(), *out.ncontributions);
      });
}

// Runs the derivative check over the selected atoms and reports the failure count through nfailed.
void trv_debug_function_f(model& mdl, energy_data& edat, libraries& libs, const int* atoms, const int& n,
                          const int* range, const float* cutoffs, const int& detailed, const group_vector& scale,
                          int* nfailed)
{
  *nfailed = 0;
  // The range is stored before the length check, just as in the energy command.
  store_range(mdl, range);
  check_lengths("trv_debug_function_f", {scale});
  std::vector<float> group_energies = group_scratch();
  // cutoffs must point to at least three floats. No arrays are handed back if debug_function
  // fails.
  debug_function_module::debug_function(mdl, list_of(atoms, n), edat, std::span<const float, 3>(cutoffs, 3),
                                        detailed != 0, scale.span(), group_energies, *nfailed, libs);
}

// Sets the hot atoms for the selection and hands back the picked list, even after a failure.
void trv_selection_hot_atoms_f(model& mdl, energy_data& edat, libraries& libs, const int* atoms, const int& n,
                               int** hot, int* nhot, const int* range, const float& radius, const group_vector& cut,
                               const group_vector& scale)
{
  // The lengths are checked before the range is stored, so a refused call leaves mdl.rsr as it
  // was.
  check_lengths("trv_selection_hot_atoms_f", {cut, scale});
  store_range(mdl, range);
  const std::span<const int> list = list_of(atoms, n);
  // Room for every atom; also for a list longer than that.
  std::vector<int> picked(std::max(list.size(), static_cast<std::size_t>(std::max(mdl.cd.natmtot, 0))));
  // The caller's atoms fill the front of picked, and count starts at their number. For example,
  // with natmtot 100 and 5 atoms, picked has 100 slots, the first 5 are the list and count is 5.
  std::copy(list.begin(), list.end(), picked.begin());
  int count = static_cast<int>(list.size());
  std::vector<float> group_energies = group_scratch();
  run_then_return(
      [&] {
        // pick_hot_atoms may rewrite picked and count. Whatever count holds afterwards is the
        // number of entries copied back.
        pick_hot_atoms_module::pick_hot_atoms(mdl, picked, count, edat, cut.span(), radius, scale.span(),
                                              group_energies, libs);
      },
      [&] {
        *nhot = count;
        *hot = cintarrdup_(picked.data(), count);
      });
}

// Evaluates the objective function for the selection and writes it through the caller's pointer.
void trv_selection_objfunc_f(model& mdl, energy_data& edat, libraries& libs, const int* atoms, const int& n,
                             const int* range, float* objective, const group_vector& scale)
{
  store_range(mdl, range);
  check_lengths("trv_selection_objfunc_f", {scale});
  // There is no results callback, so a failure hands back nothing beyond whatever the objective
  // pointer already holds.
  objfunc_module::get_objfunc(mdl, list_of(atoms, n), edat, *objective, scale.span(), libs);
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// Builds the schedule_scale group vector from the caller's pointer and count.
void trv_selection_objfunc(void* model, void* energy_data, void* libraries, const int* atoms, int n,
                           const int* range, float* objective, const float* schedule_scale, int n_schedule_scale,
                           int* ierr)
{
  c_boundary("trv_selection_objfunc", ierr, [&] {
    trv_selection_objfunc_f(model_of(model), edat_of(energy_data), libs_of(libraries), atoms, n, range, objective,
                            {schedule_scale, n_schedule_scale, "schedule_scale"});
  });
}

// group_vector entries are aggregates of {pointer, length, name}. Each name appears in message 683
// if its length is refused.
void trv_energy(void* model, void* energy_data, void* libraries, const int* atoms, int n, int plot, int normalise,
                const int* range, const char* output, const char* profile_file, int smoothing_window,
                float* objective, const float* viol_report_cut, int n_viol_report_cut, const float* viol_report_cut2,
                int n_viol_report_cut2, const float* schedule_scale, int n_schedule_scale, float** energies,
                int* nenergies, int* ierr)
{
  c_boundary("trv_energy", ierr, [&] {
    trv_energy_f(model_of(model), edat_of(energy_data), libs_of(libraries), atoms, n,
                 {plot, normalise, text_of(output), text_of(profile_file), smoothing_window}, range, objective,
                 {viol_report_cut, n_viol_report_cut, "viol_report_cut"},
                 {viol_report_cut2, n_viol_report_cut2, "viol_report_cut2"},
                 {schedule_scale, n_schedule_scale, "schedule_scale"}, energies, nenergies);
  });
}

// All outputs are dereferenced unconditionally, so none of them may be null.
void trv_rms_profile(void* model, void* energy_data, void* libraries, const int* atoms, int n, const int* range,
                     int energy_profile, int violation_profile, int group, const float* schedule_scale,
                     int n_schedule_scale, float** profile, int* nprofile, int** contributions, int* ncontributions,
                     float* rms1, float* rms2, int* ierr)
{
  *profile = nullptr;
  *contributions = nullptr;
  *nprofile = *ncontributions = 0;
  *rms1 = *rms2 = 0.0f;
  // Outputs are pre-cleared above. A failure before the profile runs, such as a refused length,
  // therefore hands back null arrays and zero RMS values.
  c_boundary("trv_rms_profile", ierr, [&] {
    trv_rms_profile_f(model_of(model), edat_of(energy_data), libs_of(libraries), atoms, n, range,
                      {energy_profile, violation_profile, group}, {schedule_scale, n_schedule_scale, "schedule_scale"},
                      {profile, nprofile, contributions, ncontributions, rms1, rms2});
  });
}

// nfailed is set to 0 before anything else, so a call refused by the length check reports no
// failures.
void trv_debug_function(void* model, void* energy_data, void* libraries, const int* atoms, int n, const int* range,
                        const float* cutoffs, int detailed, const float* schedule_scale, int n_schedule_scale,
                        int* nfailed, int* ierr)
{
  c_boundary("trv_debug_function", ierr, [&] {
    trv_debug_function_f(model_of(model), edat_of(energy_data), libs_of(libraries), atoms, n, range, cutoffs,
                         detailed, {schedule_scale, n_schedule_scale, "schedule_scale"}, nfailed);
  });
}

// hot and nhot are written only by the results step. A failure before it leaves them as the caller
// passed them.
void trv_selection_hot_atoms(void* model, void* energy_data, void* libraries, const int* atoms, int n, int** hot,
                             int* nhot, const int* range, float radius, const float* viol_report_cut,
                             int n_viol_report_cut, const float* schedule_scale, int n_schedule_scale, int* ierr)
{
  c_boundary("trv_selection_hot_atoms", ierr, [&] {
    trv_selection_hot_atoms_f(model_of(model), edat_of(energy_data), libs_of(libraries), atoms, n, hot, nhot, range,
                              radius, {viol_report_cut, n_viol_report_cut, "viol_report_cut"},
                              {schedule_scale, n_schedule_scale, "schedule_scale"});
  });
}

}  // extern "C"
