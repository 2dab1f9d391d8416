// The exported restraints family (<tarvesse/restraints.h>): clearing a
// model's restraint set, adding restraints field by field or by atom ids,
// reading and writing restraints files, picking, unpicking, condensing,
// renumbering, the restraint-making commands and conversion to splines.
//
// Every command that can add or drop pseudo atoms (clearing, reading a
// file, adding by atom ids) re-attaches them after the real atoms when it
// ends, whether it succeeded or not: a failing file keeps the records read
// before the failing line, and the energy selection of the next command
// relies on natmtot counting every pseudo atom.
#include <tarvesse/restraints.h>

#include "energy/objective_terms.hpp"
#include "energy/pseudo_atoms_routines.hpp"
#include "features/features_routines.hpp"
#include "features/mdt_c.hpp"
#include "interface/c_arguments.hpp"
#include "modelio/check_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_vector.hpp"
#include "objects/restr_common.hpp"
#include "objects/selections.hpp"
#include "objects/user_features.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/top_trv_routines.hpp"
#include "restraints/add_restraint_module.hpp"
#include "restraints/condense_restraints_module.hpp"
#include "restraints/make_restraints_module.hpp"
#include "restraints/pick_restraints_module.hpp"
#include "restraints/r_alpha_module.hpp"
#include "restraints/r_sheet_module.hpp"
#include "restraints/r_strand_module.hpp"
#include "restraints/read_restraints_module.hpp"
#include "restraints/reindex_restraints_module.hpp"
#include "restraints/restraint_routines.hpp"
#include "restraints/spline_restraints_module.hpp"
#include "restraints/unpick_restraints_module.hpp"
#include "restraints/write_restraints_module.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trv {
namespace {

using c_arguments::block_text;
using c_arguments::list_of;

namespace rr = restraint_routines;

// The form number trv_restraints_add treats as a spline: only this form may be added by reference
// to an existing parameter array, or moved to a separate array.
constexpr int form_spline = 10;

// Both casts trust the handle; a restraints handle is expected to be the rsr member of a live
// model when atom bounds are to apply.
model& model_of(void* handle) { return *static_cast<model*>(handle); }
restraints& restraints_of(void* handle) { return *static_cast<restraints*>(handle); }

// Runs body(), then re-attaches the model's pseudo atoms, also when body
// fails.
template <class Body>
void then_reattach_pseudo_atoms(model& mdl, Body&& body)
{
  // Only Failure is caught. The re-attach runs before the rethrow, so the pseudo atoms are in
  // place whether the body succeeds or fails, and the rethrow keeps the original failure for the
  // boundary to report.
  try {
    body();
  } catch (const Failure&) {
    pseudo_atoms_routines::psdjob(mdl);
    throw;
  }
  pseudo_atoms_routines::psdjob(mdl);
}

// The atoms including pseudo atoms of the live model whose restraint set
// is `rsr`; 0 (no upper bound) when no live model holds it.
int atoms_of_owner(const restraints& rsr)
{
  // The match compares addresses, so only a restraint set embedded in a model on the live chain
  // counts. The first model holding it supplies natmtot.
  for (const model* m = dynmem_common::first_model; m != nullptr; m = m->next) {
    if (&m->rsr == &rsr) return m->cd.natmtot;
  }
  return 0;
}

// ---- Clearing and adding ---------------------------------------------------------

void trv_restraints_clear_f(model& mdl)
{
  restraints& rsr = mdl.rsr;
  // Only the counts are reset; capacities and allocated storage stay, so the next additions reuse
  // the pools. npick is cleared with them because it indexes into the cleared restraints.
  rsr.ncsr = rsr.npick = rsr.nexcl = rsr.narrays = rsr.nindatm = rsr.npcsr = 0;
  mdl.psd.npsd = mdl.psd.nindpsd = 0;
  // A leftover segment count would make the writer emit stale records.
  mdl.sym.natmsym = mdl.sym.nsegsym = 0;
  // Rigid bodies are released here rather than just counted down, unlike the pools above.
  memory_rigid_body::dealloc_rigid_body(mdl.rigid_bodies);
  // This runs after npsd and nindpsd are zeroed, so the re-attach works from an empty pseudo-atom
  // set.
  pseudo_atoms_routines::psdjob(mdl);
}

// The restraint as the caller gives it to trv_restraints_add.
struct new_restraint {
  // The counts are kept beside the spans because a negative count or a null pointer yields an
  // empty span. counts_agree still needs the caller's own numbers to reject such input.
  int form = 0, group = 0;
  std::span<const int> types, modalities, atoms_per_feature, atoms;
  std::span<const float> params;
  int ntypes = 0, nmodalities = 0, nfeat = 0, natoms = 0, nparams = 0;
};

// The counts agree with each other, the form and the feature types; the
// arrays are read only once their counts are known to be sound.
bool counts_agree(const new_restraint& r)
{
  const int nfeat = r.nfeat;
  if (nfeat < 1 || r.ntypes != nfeat || r.nmodalities != nfeat || r.natoms < 0 || r.nparams < 0) return false;
  // Forms numbered from 1 up to just below the binormal form take exactly one feature, and the
  // binormal form takes exactly two. Other forms are limited here only by the general count rules.
  if (r.form >= 1 && r.form < rr::form_binormal && nfeat != 1) return false;
  if (r.form == rr::form_binormal && nfeat != 2) return false;
  // The sum is 64-bit, so many large per-feature counts cannot wrap. For example,
  // atoms_per_feature {2, 3} requires natoms to be 5.
  std::int64_t sum = 0;
  for (int k = 0; k < nfeat; ++k) {
    const int n = r.atoms_per_feature[static_cast<std::size_t>(k)];
    if (n < 0 || n < check_routines::feature_atoms_needed(r.types[static_cast<std::size_t>(k)])) return false;
    sum += n;
  }
  return sum == r.natoms;
}

// The integer block: form, modality 1, feature type 1, group, atoms,
// parameters, features, then (modality, type, atoms) of each further
// feature.
std::vector<int> block_of(const new_restraint& r)
{
  // With nfeat = 2 the block holds 7 + 3 = 10 words. trv_restraints_get reads the same layout
  // back: modality and type at words 1 and 2, group at 3 and nfeat at 6, counting from 0.
  std::vector<int> block = {r.form, r.modalities[0], r.types[0], r.group, r.natoms, r.nparams, r.nfeat};
  for (std::size_t k = 1; k < static_cast<std::size_t>(r.nfeat); ++k) {
    block.insert(block.end(), {r.modalities[k], r.types[k], r.atoms_per_feature[k]});
  }
  return block;
}

// Moves the parameters of restraint i into a new parameter array; the
// restraint keeps the array's number as its single parameter and the pool
// gives back the rest. Returns the array's number.
int move_to_new_array(restraints& rsr, int i, std::string_view tag)
{
  // Growth takes the largest of double the capacity, 10 and the needed count, so the first array
  // grows the capacity from 0 to 10.
  const int k = rsr.narrays + 1;
  if (k > rsr.maxarrays) {
    rsr.maxarrays = std::max({2 * rsr.maxarrays, 10, k});
    alloc_routines::amaxrestraints(rsr);
  }
  rsr.narrays = k;
  // The references into itcsr and arrays are taken only after amaxrestraints, because that call
  // may reallocate the storage they point into.
  int& npar = rsr.itcsr(rsr.ispec(i) + rr::word_npar - 1);
  realvec& array = rsr.arrays(k);
  memory_vector::setdim1realvec(array, npar, tag);
  const float* first = &rsr.pcsr(rsr.ipcsr(i));
  std::copy(first, first + npar, &array.array(1));
  rsr.pcsr(rsr.ipcsr(i)) = static_cast<float>(k);
  npar = 1;
  // Setting npcsr to the restraint's first parameter slot keeps only that slot, which now holds
  // the array number. This is valid only for the restraint just appended, whose parameters end the
  // pool.
  rsr.npcsr = rsr.ipcsr(i);
  return k;
}

// A periodic (closed) spline wraps its argument by its period: it cannot
// serve a built-in feature whose values are unbounded and have no period
// (distances, accessibility, neighbour counts, coordinates).
void check_periodic_features(const new_restraint& r, std::span<const float> params, int number,
                             std::string_view tag)
{
  namespace fr = features_routines;
  // Parameters come in groups of six per feature, and a group's first value below zero marks the
  // feature as periodic. The loop stops when the parameters run out: with nfeat = 2 and 8
  // parameters, only feature 1 is checked.
  for (int k = 1; k <= r.nfeat && params.size() >= 6 * static_cast<std::size_t>(k); ++k) {
    const int type = r.types[static_cast<std::size_t>(k - 1)];
    const bool unbounded =
        type == fr::feature_distance || (type >= fr::feature_minimal_distance && type <= fr::feature_z);
    if (params[6 * static_cast<std::size_t>(k - 1)] < 0.0f && unbounded) {
      io_routines::wrtmsg_fail(940, tag, {.I = {number, k, type}});
    }
  }
}

int trv_restraints_add_f(restraints& rsr, const new_restraint& r, bool separate_array)
{
  constexpr std::string_view tag = "trv_restraints_add_f";
  // The counts are checked before the separate-array rule, so a request with bad counts reports
  // 691 whatever its form.
  if (!counts_agree(r)) io_routines::wrtmsg_fail(691, tag);
  if (separate_array && r.form != form_spline) io_routines::wrtmsg_fail(692, tag, {.I = {r.form}});

  const std::vector<int> block = block_of(r);
  check_routines::rsr_limits limits{restr_common::nmthcns, restr_common::nfeats, restr_common::nphycns};
  user_feature_get_index_range_(limits.user_feature[0], limits.user_feature[1]);
  user_form_get_index_range_(limits.user_form[0], limits.user_form[1]);
  const int number = rsr.ncsr + 1;
  // A spline given exactly one parameter names an existing array instead of carrying its own
  // values.
  const bool by_reference = r.form == form_spline && r.nparams == 1;
  int array_number = 0;
  if (by_reference) {
    // The value is clamped before truncation so the conversion to int cannot overflow. For
    // example, 2.9 becomes array 2, and 3e10 becomes 1e9, which fails the range check with 673.
    const double v = std::trunc(std::clamp(static_cast<double>(r.params[0]), -1e9, 1e9));
    array_number = static_cast<int>(v);
    if (array_number < 1 || array_number > rsr.narrays) {
      io_routines::wrtmsg_fail(673, tag, {.I = {array_number, rsr.narrays}});
    }
    const realvec& array = rsr.arrays(array_number);
    // An empty array yields an empty span rather than indexing element 1 of nothing.
    const std::span<const float> values(array.size > 0 ? &array.array(1) : nullptr,
                                        static_cast<std::size_t>(std::max(array.size, 0)));
    if (check_routines::chk_rsr_type(block, values, limits, number, tag, true) != 0) fail();
    check_periodic_features(r, values, number, tag);
  } else if (check_routines::chk_rsr_type(block, r.params, limits, number, tag, false) != 0 ||
             (r.form == form_spline &&
              check_routines::chk_rsr_spline_grid(block, r.nfeat, r.params, number, tag) != 0)) {
    fail();
  } else if (r.form == form_spline) {
    check_periodic_features(r, r.params, number, tag);
  }
  // The atom indices are bounded by the owning model's natmtot, pseudo atoms included; a set with
  // no live owner gets 0.
  if (check_routines::chk_rsr_indatm(r.atoms, 1, r.natoms, number, tag, atoms_of_owner(rsr)) != 0) fail();

  // A restraint added by reference carries no spline derivative space of its own.
  const int nderiv = by_reference ? 0 : check_routines::get_spline_space_deriv(block);
  const int i = rr::append_restraint(rsr, block, r.atoms, r.params, nderiv);
  // The new restraint is appended to the pick list, so it is picked as soon as it is added.
  rsr.indcsr(++rsr.npick) = i;
  restr_common::maxresf = std::max(restr_common::maxresf, r.nfeat);
  // The result is the array's number when the restraint was added by reference or moved to a
  // separate array, and 0 for an inline restraint.
  if (separate_array && !by_reference) array_number = move_to_new_array(rsr, i, tag);
  return array_number;
}

// One restraint as trv_restraints_get hands it back.
struct restraint_out {
  int* group;
  int** modalities;
  int* nmodalities;
  int** atoms;
  int* natoms;
  int** types;
  int* ntypes;
  float** params;
  int* nparams;
};

void trv_restraints_get_f(const restraints& rsr, const int& index, const restraint_out& out)
{
  // The index counts from 0, so an empty set (ncsr 0) rejects every index and reports the range 0
  // to -1.
  if (index < 0 || index >= rsr.ncsr) {
    io_routines::wrtmsg_fail(214, "trv_restraints_get_f", {.I = {index, 0, rsr.ncsr - 1}});
  }
  namespace ofr = objective_function_routines;
  const int i = index + 1;
  const int s = rsr.ispec(i);
  const std::span<const int> block = ofr::get_restraint_block(rsr, i, s);
  const std::span<const float> params = ofr::get_restraint_param(rsr, i, s);
  const std::span<const int> atoms = ofr::get_restraint_atoms(rsr, i, s);
  // Modality and type of each feature: words 2 and 3, then (modality, type,
  // atoms) of each further feature, as far as the block holds them.
  std::vector<int> modalities, types;
  const int nfeat = block[6];
  for (int k = 1; k <= nfeat; ++k) {
    // Feature 1 starts at word 1 and feature k ≥ 2 at word 7 + 3(k-2): for example, 7 for feature
    // 2 and 10 for feature 3.
    const std::size_t w = k == 1 ? 1 : 7 + 3 * static_cast<std::size_t>(k - 2);
    // A block shorter than its feature count ends the loop early, so the returned counts can be
    // smaller than nfeat.
    if (w + 1 >= block.size()) break;
    modalities.push_back(block[w]);
    types.push_back(block[w + 1]);
  }
  *out.group = block[3];
  *out.nmodalities = *out.ntypes = static_cast<int>(modalities.size());
  *out.modalities = cintarrdup_(modalities.data(), *out.nmodalities);
  *out.types = cintarrdup_(types.data(), *out.ntypes);
  *out.natoms = static_cast<int>(atoms.size());
  *out.atoms = cintarrdup_(atoms.data(), *out.natoms);
  *out.nparams = static_cast<int>(params.size());
  *out.params = crealarrdup_(params.data(), *out.nparams);
}

// Only the pick count drops; the restraints themselves stay in the set.
void trv_restraints_unpick_all_f(restraints& rsr) { rsr.npick = 0; }

// ---- Files ------------------------------------------------------------------------

void trv_restraints_read_f(model& mdl, trv_file* fh)
{
  atom_residue_routines::require_model(mdl, "trv_restraints_read_f");
  then_reattach_pseudo_atoms(mdl, [&] {
    int ierr = 0;
    read_restraints_module::read_restraints(fh, mdl, ierr);
    // A non-zero status becomes a thrown failure, which then_reattach_pseudo_atoms catches to
    // re-attach before rethrowing.
    if (ierr != 0) fail();
  });
}

void trv_restraints_write_f(const model& mdl, trv_file* fh)
{
  atom_residue_routines::require_model(mdl, "trv_restraints_write_f");
  int ierr = 0;
  write_restraints_module::write_restraints(fh, mdl, ierr);
  if (ierr != 0) fail();
}

// ---- Picking and editing ----------------------------------------------------------

void trv_restraints_pick_f(model& mdl, std::span<const int> atoms, const int* span_range, int min_selected,
                           std::span<const float> filter, int nfilter)
{
  // The filter count is checked before the model, so a bad count fails even when no model is
  // loaded.
  if (rr::check_nphycns("trv_restraints_pick_f", "restraints_filter", nfilter) != 0) fail();
  atom_residue_routines::require_model(mdl, "trv_restraints_pick_f");
  // Unlike the make command, span_range must not be null here. The range is stored in the model's
  // restraint set and stays set after the call.
  top_trv_routines::set_rsr_range(mdl.rsr, span_range[0], span_range[1]);
  energy_selection sel;
  selection_routines::new_energy_selection(mdl, atoms, sel);
  const int natm = mdl.cd.natmtot;
  // The residue map covers natmtot entries, so it includes pseudo atoms as well as real ones.
  const pick_restraints_module::pick_criteria criteria{
      .filter = filter,
      .residue_of_atom = mdl.cd.iresatm.elements().first(static_cast<std::size_t>(natm)),
      .natm_model = natm,
      .min_selected = min_selected};
  pick_restraints_module::pick_restraints(sel.natm_sel, sel.picatm.elements(), mdl.rsr, criteria);
}

void trv_restraints_unpick_f(model& mdl, std::span<const int> atoms)
{
  atom_residue_routines::require_model(mdl, "trv_restraints_unpick_f");
  unpick_restraints_module::unpick_restraints(mdl.rsr, atoms, true);
}

void trv_restraints_top_add_f(model& mdl, std::span<const float> values, const char* ids, int width, int nids)
{
  atom_residue_routines::require_model(mdl, "trv_restraints_top_add_f");
  std::vector<std::string_view> texts;
  // The ids form one block of fixed-width texts, and a negative width is treated as 0.
  for (int k = 0; k < nids; ++k) texts.push_back(block_text(ids, std::max(width, 0), k));
  then_reattach_pseudo_atoms(mdl, [&] {
    int ierr = 0;
    add_restraint_module::add_restraint(mdl.rsr, texts, values, mdl.psd, mdl.cd, mdl.seq, ierr);
    if (ierr != 0) fail();
  });
}

void trv_rsr_remove_unpicked_f(restraints& rsr) { condense_restraints_module::condense_restraints(rsr); }

void trv_rsr_unpick_redundant_f(restraints& rsr, int& n_unpicked)
{
  n_unpicked = condense_restraints_module::rmdupl(rsr);
}

reindex_restraints_module::model_atoms atoms_by_residue(const model& mdl)
{
  // Only the real atoms are viewed: the names stop at natm, not natmtot, and iatmr1 stops at nres.
  return {.nres = mdl.seq.nres,
          .natm = mdl.cd.natm,
          .iatmr1 = mdl.cd.iatmr1.elements().first(static_cast<std::size_t>(mdl.seq.nres)),
          .names = mdl.cd.atmnam.elements().first(static_cast<std::size_t>(mdl.cd.natm))};
}

void trv_restraints_reindex_f(model& mdl, const model& other)
{
  atom_residue_routines::require_model(mdl, "trv_restraints_reindex_f");
  atom_residue_routines::require_model(other, "trv_restraints_reindex_f");
  reindex_restraints_module::reindex_restraints(atoms_by_residue(mdl), atoms_by_residue(other), mdl.rsr);
}

// ---- Making restraints ------------------------------------------------------------

// An energy selection freed when it goes out of scope.
struct owned_selection {
  energy_selection sel;
  owned_selection() = default;
  // Copying is deleted so that two owners can never free the same selection.
  owned_selection(const owned_selection&) = delete;
  owned_selection& operator=(const owned_selection&) = delete;
  ~owned_selection() { selection_routines::free_energy_selection(sel); }
};

// An empty MDT table and a feature library holding the built-in features,
// both released when they go out of scope.
struct transient_mdt {
  trv_mdt mdt{};
  mdt_library lib{};
  transient_mdt()
  {
    memory_trv_mdt::init_trv_mdt(mdt);
    memory_mdt_library::init_mdt_library(lib);
    register_mdt_features_(lib);
  }
  transient_mdt(const transient_mdt&) = delete;
  transient_mdt& operator=(const transient_mdt&) = delete;
  // The library and the table are released in the reverse order of their set-up.
  ~transient_mdt()
  {
    memory_mdt_library::dealloc_mdt_library(lib);
    memory_trv_mdt::dealloc_trv_mdt(mdt);
  }
};

// The three atom lists of trv_restraints_make.
struct atom_lists {
  std::span<const int> atoms, set1, set2;
};

void trv_restraints_make_f(model& mdl, energy_data& ed, alignment& aln, io_data& io, libraries& libs,
                           const atom_lists& lists, const int* span_range,
                           const make_restraints_module::settings& set)
{
  constexpr std::string_view tag = "trv_restraints_make_f";
  atom_residue_routines::require_model(mdl, tag);
  // Without model topology the command stops with 421 before any selection is built.
  if (!atom_residue_routines::model_has_topology(mdl)) io_routines::wrtmsg_fail(421, tag);
  // Here a null span_range leaves the stored range unchanged.
  if (span_range != nullptr) top_trv_routines::set_rsr_range(mdl.rsr, span_range[0], span_range[1]);
  const make_restraints_module::presence have{.model_topology = true,
                                              .topology_read = atom_residue_routines::topology_read(libs),
                                              .parameters_read = atom_residue_routines::parameters_read(libs.parameters)};
  // If a later selection fails, the selections already built are still freed by their destructors
  // during unwinding.
  owned_selection sel, set1, set2;
  selection_routines::new_energy_selection(mdl, lists.atoms, sel.sel);
  selection_routines::new_energy_selection(mdl, lists.set1, set1.sel);
  selection_routines::new_energy_selection(mdl, lists.set2, set2.sel);
  transient_mdt tables;
  make_restraints_module::make_restraints(have, aln, ed, {sel.sel, set1.sel, set2.sel}, mdl, io, set, libs,
                                          tables.mdt, tables.lib);
}

void trv_restraints_make_alpha_f(model& mdl, const int* residues, const libraries& libs)
{
  // residues must point to at least two values: the first and last residue passed to r_alpha.
  r_alpha_module::r_alpha(residues[0], residues[1], mdl, libs);
}

void trv_restraints_make_strand_f(model& mdl, const int* residues, const libraries& libs)
{
  r_strand_module::r_strand(residues[0], residues[1], mdl, libs);
}

void trv_restraints_make_sheet_f(model& mdl, const int* atoms, int n_bonds)
{
  // atoms must point to at least two values, which are passed to r_sheet together with the bond
  // count.
  r_sheet_module::r_sheet(atoms[0], atoms[1], n_bonds, mdl);
}

// ---- Conversion to splines --------------------------------------------------------

void trv_restraints_spline_f(model& mdl, energy_data& ed, const libraries& libs, float dx, float s,
                             std::span<const int, 3> triple, int min_grid, std::string_view output)
{
  // The restraint range is widened to 0 to 99999 before splining and stays that way in the
  // restraint set after the call.
  top_trv_routines::set_rsr_range(mdl.rsr, 0, 99999);
  spline_restraints_module::spline_restraints(mdl, ed, libs, output, {.dx = dx, .s = s, .m = min_grid}, triple);
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_restraints_clear(void* model)
{
  c_boundary("trv_restraints_clear", nullptr, [&] { trv_restraints_clear_f(model_of(model)); });
}

void trv_restraints_unpick_all(void* restraints)
{
  c_boundary("trv_restraints_unpick_all", nullptr, [&] { trv_restraints_unpick_all_f(restraints_of(restraints)); });
}

void trv_restraints_add(void* restraints, int form, int group, const int* feature_types, int ntypes,
                        const int* modalities, int nmodalities, const int* atoms_per_feature, int nfeat,
                        const int* atoms, int natoms, const float* params, int nparams, int separate_array,
                        int* array_number, int* ierr)
{
  // The output is zeroed before the boundary, so a failed add leaves array_number at 0.
  if (array_number) *array_number = 0;
  c_boundary("trv_restraints_add", ierr, [&] {
    const new_restraint r{.form = form,
                          .group = group,
                          .types = list_of(feature_types, ntypes),
                          .modalities = list_of(modalities, nmodalities),
                          .atoms_per_feature = list_of(atoms_per_feature, nfeat),
                          .atoms = list_of(atoms, natoms),
                          .params = list_of(params, nparams),
                          .ntypes = ntypes,
                          .nmodalities = nmodalities,
                          .nfeat = nfeat,
                          .natoms = natoms,
                          .nparams = nparams};
    const int number = trv_restraints_add_f(restraints_of(restraints), r, separate_array != 0);
    if (array_number) *array_number = number;
  });
}

void trv_restraints_get(void* restraints, int index, int* group, int** modalities, int* nmodalities, int** atoms,
                        int* natoms, int** feature_types, int* ntypes, float** params, int* nparams, int* ierr)
{
  *group = *nmodalities = *natoms = *ntypes = *nparams = 0;
  *modalities = *atoms = *feature_types = nullptr;
  *params = nullptr;
  // Every output was zeroed just above, so on failure the caller sees zero counts and null arrays.
  // All the pointer arguments must be non-null.
  c_boundary("trv_restraints_get", ierr, [&] {
    trv_restraints_get_f(restraints_of(restraints), index,
                         {group, modalities, nmodalities, atoms, natoms, feature_types, ntypes, params, nparams});
  });
}

void trv_restraints_read(void* model, trv_file* fh, int* ierr)
{
  c_boundary("trv_restraints_read", ierr, [&] {
    // The file handle is checked before the model, so a closed file fails without touching the
    // restraints or the pseudo atoms.
    require_open_file(fh, "trv_restraints_read");
    trv_restraints_read_f(model_of(model), fh);
  });
}

void trv_restraints_write(void* model, trv_file* fh, int* ierr)
{
  c_boundary("trv_restraints_write", ierr, [&] {
    require_open_file(fh, "trv_restraints_write");
    trv_restraints_write_f(model_of(model), fh);
  });
}

void trv_restraints_pick(void* model, const int* atoms, int natoms, const int* span_range, int min_selected,
                         const float* filter, int nfilter, int* ierr)
{
  c_boundary("trv_restraints_pick", ierr, [&] {
    trv_restraints_pick_f(model_of(model), list_of(atoms, natoms), span_range, min_selected, list_of(filter, nfilter),
                          nfilter);
  });
}

void trv_restraints_remove_unpicked(void* restraints)
{
  c_boundary("trv_restraints_remove_unpicked", nullptr,
             [&] { trv_rsr_remove_unpicked_f(restraints_of(restraints)); });
}

void trv_restraints_unpick_redundant(void* restraints, int* n_unpicked)
{
  // n_unpicked is written through without a null test, so the caller must supply it.
  c_boundary("trv_restraints_unpick_redundant", nullptr,
             [&] { trv_rsr_unpick_redundant_f(restraints_of(restraints), *n_unpicked); });
}

void trv_restraints_unpick(void* model, const int* atoms, int natoms, int* ierr)
{
  c_boundary("trv_restraints_unpick", ierr, [&] { trv_restraints_unpick_f(model_of(model), list_of(atoms, natoms)); });
}

void trv_restraints_top_add(void* model, const float* values, int n_values, const char* atom_ids, int id_width,
                            int natom_ids, int* ierr)
{
  c_boundary("trv_restraints_top_add", ierr, [&] {
    trv_restraints_top_add_f(model_of(model), list_of(values, n_values), atom_ids, id_width, natom_ids);
  });
}

void trv_restraints_spline(void* model, void* energy_data, void* libraries, float dx, float s, const int* triple,
                           int min_grid, const char* output, int* ierr)
{
  c_boundary("trv_restraints_spline", ierr, [&] {
    trv_restraints_spline_f(model_of(model), *static_cast<trv::energy_data*>(energy_data),
                            *static_cast<const trv::libraries*>(libraries), dx, s, std::span<const int, 3>(triple, 3),
                            min_grid, c_arguments::text_of(output));
  });
}

void trv_restraints_reindex(void* model, void* other, int* ierr)
{
  c_boundary("trv_restraints_reindex", ierr, [&] { trv_restraints_reindex_f(model_of(model), model_of(other)); });
}

void trv_restraints_make(void* model, void* energy_data, void* alignment, void* io_data, void* libraries,
                         const int* atoms, int natoms, const int* set1, int nset1, const int* set2, int nset2,
                         const int* span_range, const char* restraint_type, int min_selected_atoms,
                         int distance_group, const char* basis_pdf_weight, int distance_sd_mode,
                         float distance_cutoff, float component_weight_ratio, int make_splines, int signed_span,
                         int inter_chain, int skip_templates, float spline_step, int spline_min_grid,
                         float spline_spread, int binormal_weights, int accessibility_option,
                         const float* distance_sd_table_1, const float* distance_sd_table_2, int accessibility_type,
                         float neighbour_cutoff, float exclusion_cutoff, int* ierr)
{
  c_boundary("trv_restraints_make", ierr, [&] {
    // The two texts are copied into strings, so the settings own them independently of the
    // caller's buffers.
    make_restraints_module::settings set{.restraint_type = std::string(c_arguments::text_of(restraint_type)),
                                         .min_selected_atoms = min_selected_atoms,
                                         .distance_group = distance_group,
                                         .basis_pdf_weight = std::string(c_arguments::text_of(basis_pdf_weight)),
                                         .distance_sd_mode = distance_sd_mode,
                                         .distance_cutoff = distance_cutoff,
                                         .component_weight_ratio = component_weight_ratio,
                                         .make_splines = make_splines != 0,
                                         .signed_span = signed_span != 0,
                                         .inter_chain = inter_chain != 0,
                                         .skip_templates = skip_templates != 0,
                                         .spline_step = spline_step,
                                         .spline_min_grid = spline_min_grid,
                                         .spline_spread = spline_spread,
                                         .binormal_weights = binormal_weights,
                                         .accessibility_option = accessibility_option,
                                         .accessibility_type = accessibility_type,
                                         .neighbour_cutoff = neighbour_cutoff,
                                         .exclusion_cutoff = exclusion_cutoff};
    // Either table may be null, which keeps that table's default values. Otherwise 2 and 3 values
    // are copied, respectively.
    if (distance_sd_table_1) std::copy_n(distance_sd_table_1, 2, set.distance_sd_table_1.begin());
    if (distance_sd_table_2) std::copy_n(distance_sd_table_2, 3, set.distance_sd_table_2.begin());
    trv_restraints_make_f(model_of(model), *static_cast<trv::energy_data*>(energy_data),
                          *static_cast<trv::alignment*>(alignment), *static_cast<trv::io_data*>(io_data),
                          *static_cast<trv::libraries*>(libraries),
                          {list_of(atoms, natoms), list_of(set1, nset1), list_of(set2, nset2)}, span_range, set);
  });
}

void trv_restraints_make_alpha(void* model, const int* residues, void* libraries, int* ierr)
{
  c_boundary("trv_restraints_make_alpha", ierr, [&] {
    trv_restraints_make_alpha_f(model_of(model), residues, *static_cast<const trv::libraries*>(libraries));
  });
}

void trv_restraints_make_strand(void* model, const int* residues, void* libraries, int* ierr)
{
  c_boundary("trv_restraints_make_strand", ierr, [&] {
    trv_restraints_make_strand_f(model_of(model), residues, *static_cast<const trv::libraries*>(libraries));
  });
}

void trv_restraints_make_sheet(void* model, const int* atoms, int n_bonds, int* ierr)
{
  // atoms must point to at least two values; n_bonds is passed through unchecked.
  c_boundary("trv_restraints_make_sheet", ierr, [&] { trv_restraints_make_sheet_f(model_of(model), atoms, n_bonds); });
}

}  // extern "C"
