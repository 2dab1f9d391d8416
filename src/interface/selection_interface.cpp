// The exported selection family (<tarvesse/selection.h>): the nine
// filters that build an atom list from another or from the whole model,
// the four rigid moves of the listed atoms, superposition over a
// selection, and mutation (modelio/selection_mutate).
//
// Atom lists pass unchanged (1-based) and are not range-checked by the
// filters and moves: that is the caller's part, as the header says. The
// moves change only x, y and z; the coordinates' change counter stays.
#include <tarvesse/selection.h>

#include "alignment/structure/superpose_module.hpp"
#include "build/randomize_xyz_module.hpp"
#include "build/rotate_dihedrals_module.hpp"
#include "build/unbuild_model_module.hpp"
#include "interface/c_arguments.hpp"
#include "modelio/check_routines.hpp"
#include "modelio/selection_mutate.hpp"
#include "modelio/selection_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "topology/topology_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace trv {
namespace {

using c_arguments::block_text;
using c_arguments::list_of;
using c_arguments::text_of;

// Each handle is simply reinterpreted as the object it points to; nothing checks its type.
model& model_of(void* handle) { return *static_cast<model*>(handle); }
const libraries& libs_of(void* handle) { return *static_cast<const libraries*>(handle); }

// Hands the kept atoms to the caller as a new array (null when none).
void return_list(const std::vector<int>& kept, int** out, int* nout)
{
  *nout = static_cast<int>(kept.size());
  *out = cintarrdup_(kept.data(), *nout);
}

// The atoms of the list for which keep(atom) holds, in list order.
template <class Keep>
void filter_list(const int* atoms, const int& n, int** out, int* nout, Keep&& keep)
{
  // kept is reserved to the list's size, which is an upper bound, so the push_backs never
  // reallocate.
  const std::span<const int> list = list_of(atoms, n);
  std::vector<int> kept;
  kept.reserve(list.size());
  for (const int a : list)
    if (keep(a)) kept.push_back(a);
  return_list(kept, out, nout);
}

// The residue type of atom a.
int residue_type_of(const model& mdl, int a) { return mdl.seq.irestyp(mdl.cd.iresatm(a)); }

// True for a type of the residue-type table; the HETATM and topology
// tests of a type outside it are false.
bool in_table(int t, const libraries& libs) { return t >= 1 && t <= libs.nrestyp; }

// One whole word of the blank-separated `words` equals the text without
// its blanks on either side; a blank text matches nothing.
bool is_listed(std::string_view words, std::string_view text)
{
  // indexw gives a position greater than 0 when the word is found, and 0 when it is absent.
  return string_routines::indexw(words, text) > 0;
}

void trv_selection_atom_types_f(const model& mdl, const int* atoms, const int& n, std::string_view names, int** out,
                                int* nout)
{
  // Atom names are matched as whole words. For names "CA CB", an atom named CA is kept and one
  // named C is not.
  filter_list(atoms, n, out, nout, [&](int a) { return is_listed(names, mdl.cd.atmnam(a).view()); });
}

void trv_selection_residue_types_f(const model& mdl, const int* atoms, const int& n, std::string_view names,
                                   int** out, int* nout, const libraries& libs)
{
  filter_list(atoms, n, out, nout, [&](int a) {
    // The residue type number is turned into its name by int2crm, and that name is matched against
    // the word list.
    return is_listed(names, atom_residue_routines::int2crm(residue_type_of(mdl, a), libs).view());
  });
}

// in_table is tested first, so is_hetatm is only asked about types inside the residue-type table.
bool is_het_type(int t, const libraries& libs) { return in_table(t, libs) && atom_residue_routines::is_hetatm(t, libs); }

void trv_selection_het_residues_f(const model& mdl, const int* atoms, const int& n, int** out, int* nout,
                                  const libraries& libs)
{
  // Keeps atoms whose residue type is in the table and is a HETATM type.
  filter_list(atoms, n, out, nout, [&](int a) { return is_het_type(residue_type_of(mdl, a), libs); });
}

void trv_selection_water_residues_f(const model& mdl, const int* atoms, const int& n, int** out, int* nout,
                                    const libraries& libs)
{
  filter_list(atoms, n, out, nout,
              [&](int a) { return atom_residue_routines::is_water(residue_type_of(mdl, a), libs); });
}

void trv_selection_no_topology_f(const model& mdl, const int* atoms, const int& n, int** out, int* nout,
                                 const libraries& libs)
{
  filter_list(atoms, n, out, nout,
              [&](int a) { return !topology_routines::topology_available(residue_type_of(mdl, a), libs); });
}

void trv_selection_std_residues_f(const model& mdl, const int* atoms, const int& n, int** out, int* nout,
                                  const libraries& libs)
{
  filter_list(atoms, n, out, nout, [&](int a) {
    const int t = residue_type_of(mdl, a);
    // A standard residue must pass three tests: it is in the table, it is not the unknown type,
    // and it is not a HETATM type.
    return in_table(t, libs) && !atom_residue_routines::is_unknown_res(t, libs) && !is_het_type(t, libs);
  });
}

void trv_selection_defined_f(const model& mdl, const int* atoms, const int& n, int** out, int* nout)
{
  // Only the x coordinate of each atom is given to defined_r.
  filter_list(atoms, n, out, nout, [&](int a) { return algebra_routines::defined_r(mdl.cd.x(a)); });
}

// The real atoms of the model for which keep(atom) holds, in order.
template <class Keep>
void filter_model(const model& mdl, int** out, int* nout, Keep&& keep)
{
  std::vector<int> kept;
  // max with 0 keeps a negative natm from becoming a huge size_t; the loop then runs zero times.
  kept.reserve(static_cast<std::size_t>(std::max(mdl.cd.natm, 0)));
  for (int a = 1; a <= mdl.cd.natm; ++a)
    if (keep(a)) kept.push_back(a);
  return_list(kept, out, nout);
}

void trv_selection_sphere_f(const model& mdl, const float& x, const float& y, const float& z, const float& radius,
                            int** out, int* nout)
{
  // Squared distances are compared, so no square root is taken. A negative radius acts like its
  // absolute value.
  const float r2 = radius * radius;
  filter_model(mdl, out, nout, [&](int a) {
    const float dx = mdl.cd.x(a) - x, dy = mdl.cd.y(a) - y, dz = mdl.cd.z(a) - z;
    // The sphere's surface is included. With radius 2, r2 is 4, and an atom at offset (2,0,0)
    // gives 4 <= 4 and is kept.
    return dx * dx + dy * dy + dz * dz <= r2;
  });
}

void trv_selection_all_f(const model& mdl, int** out, int* nout)
{
  // Every atom from 1 to natm is kept.
  filter_model(mdl, out, nout, [](int) { return true; });
}

// ---- Rigid moves ----------------------------------------------------------------------------

// The model's coordinate arrays, for the kernels of algebra_routines that
// take 1-based atom lists.
struct xyz {
  float *x, *y, *z;
};
// The pointers come from the model's own arrays, so the kernels below write the coordinates in
// place.
xyz coordinates_of(model& mdl) { return {mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data()}; }

void trv_selection_com_get_f(model& mdl, const int* atoms, const int& n, float* x, float* y, float* z)
{
  const std::span<const int> list = list_of(atoms, n);
  if (list.empty()) {
    // The mean of nothing: 0 / 0.
    *x = *y = *z = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  const xyz c = coordinates_of(mdl);
  // aver4 averages the coordinates of the listed atoms into x, y and z.
  algebra_routines::aver4(c.x, c.y, c.z, list, *x, *y, *z);
}

void trv_selection_translate_f(model& mdl, const int* atoms, const int& n, const float& dx, const float& dy,
                               const float& dz)
{
  const std::span<const int> list = list_of(atoms, n);
  // An empty list returns at once, before the kernel is called.
  if (list.empty()) return;
  const xyz c = coordinates_of(mdl);
  algebra_routines::trans3(c.x, c.y, c.z, dx, dy, dz, list);
}

// Shortest axis that can be normalised.
constexpr float shortest_axis = 1e-8f;

void trv_selection_rotate_axis_f(model& mdl, const int* atoms, const int& n, const float& axis_x,
                                 const float& axis_y, const float& axis_z, const float& angle)
{
  float ax = axis_x, ay = axis_y, az = axis_z;
  // Writing the test as a negated >= also rejects a NaN length, because any comparison with NaN is
  // false. An axis of (0,0,0) gives length 0 and only logs the warning.
  if (!(std::sqrt(ax * ax + ay * ay + az * az) >= shortest_axis)) {
    trv_logwarning("trv_selection_rotate_axis_f", "Rotation axis (%g, %g, %g) too short to normalise; nothing moved",
                   static_cast<double>(ax), static_cast<double>(ay), static_cast<double>(az));
    return;
  }
  const std::span<const int> list = list_of(atoms, n);
  if (list.empty()) return;
  const xyz c = coordinates_of(mdl);
  // The angle passes through radians() before the kernel gets it. The axis is handed over as the
  // caller gave it.
  algebra_routines::scrot3(c.x, c.y, c.z, ax, ay, az, algebra_routines::radians(angle), list);
}

void trv_selection_transform_f(model& mdl, const int* atoms, const int& n, const float* matrix)
{
  const std::span<const int> list = list_of(atoms, n);
  if (list.empty()) return;
  // The caller's matrix is row by row; the kernel takes it column by column.
  float columns[9];
  // Entry (i,j) at matrix[3*i+j] moves to columns[i+3*j]. For example, row 0, column 1 (matrix[1])
  // goes to columns[3].
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) columns[i + 3 * j] = matrix[3 * i + j];
  const xyz c = coordinates_of(mdl);
  algebra_routines::rotate_selection(c.x, c.y, c.z, list, columns);
}

// ---- Coordinate changes --------------------------------------------------------------------

void trv_randomize_xyz_f(model& mdl, libraries& libs, const int* atoms, const int& n, const float& deviation)
{
  // A model must be present before any atom is moved.
  atom_residue_routines::require_model(mdl, "trv_randomize_xyz_f");
  randomize_xyz_module::randomize_xyz(mdl, list_of(atoms, n), deviation, libs);
}

void trv_rotate_dihedrals_f(model& mdl, libraries& libs, const int* atoms, const int& n, const float& deviation,
                            std::string_view change, const char* names, const int& width, const int& count)
{
  constexpr std::string_view routine = "rotate_dihedrals_f";
  atom_residue_routines::require_model(mdl, routine);
  // Message 583 is raised when the model has no topology, before any list work is done.
  if (!atom_residue_routines::model_has_topology(mdl)) io_routines::wrtmsg_fail(583, routine);
  const std::span<const int> list = list_of(atoms, n);
  // chk_model is checked against the list size and natm; a nonzero result makes the call fail.
  if (check_routines::chk_model(static_cast<int>(list.size()), mdl.cd.natm, routine) != 0) fail();
  // One flag per residue, sized by nres and clamped at 0. selection_set_picres marks the residues
  // that the listed atoms belong to.
  std::vector<logical> picked(static_cast<std::size_t>(std::max(mdl.seq.nres, 0)));
  selection_routines::selection_set_picres(mdl, list, picked);
  std::vector<std::string_view> name_list;
  // names holds count fixed-width fields of width characters each. block_text cuts out field k,
  // giving one dihedral name.
  for (int k = 0; k < count; ++k) name_list.push_back(block_text(names, width, k));
  rotate_dihedrals_module::rotate_dihedrals(mdl, name_list, deviation, change, picked, libs);
}

void trv_selection_unbuild_f(model& mdl, const int* atoms, const int& n)
{
  // The atom list is passed to unbuild_model as a span, with no checks here.
  unbuild_model_module::unbuild_model(mdl, list_of(atoms, n));
}

// ---- Superposition ----------------------------------------------------------------------------

// The out-parameters of trv_superpose in their order.
struct superpose_outputs {
  // Pointers the caller supplies. rotation and translation must each hold as many floats as the
  // result arrays do.
  float *rms_before, *rms_after, *drms, *rotation, *translation;
  int *aligned_positions, *aligned_distances, *cutoff_positions, *cutoff_distances;
  float *cutoff_rms, *cutoff_drms;
};

void trv_superpose_f(const model& mdl, model& mdl2, const alignment& aln, const libraries& libs, const int* atoms,
                     const int& n, const superpose_module::superpose_settings& settings, const superpose_outputs& out)
{
  atom_residue_routines::require_model(mdl, "trv_superpose_f");
  atom_residue_routines::require_model(mdl2, "trv_superpose_f");
  const std::span<const int> list = list_of(atoms, n);
  // The per-atom flags are sized by natmtot, not natm, and selection_set_picatm sets them from the
  // list.
  std::vector<logical> picatm(static_cast<std::size_t>(std::max(mdl.cd.natmtot, 0)));
  selection_routines::selection_set_picatm(mdl, list, picatm);
  // superpose also gets the number of listed atoms along with their flags.
  const superpose_module::superpose_result r =
      superpose_module::superpose(aln, mdl, mdl2, picatm, static_cast<int>(list.size()), settings, libs);
  *out.rms_before = r.rms_before;
  *out.rms_after = r.rms_after;
  *out.drms = r.drms;
  // The whole rotation and translation arrays of the result are copied into the caller's buffers.
  std::copy(r.rotation.begin(), r.rotation.end(), out.rotation);
  std::copy(r.translation.begin(), r.translation.end(), out.translation);
  *out.aligned_positions = r.npairs;
  *out.aligned_distances = r.ndistances;
  *out.cutoff_positions = r.n_cutoff;
  *out.cutoff_distances = r.n_dist_cutoff;
  *out.cutoff_rms = r.rms_cutoff;
  *out.cutoff_drms = r.drms_cutoff;
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_selection_atom_types(void* model, const int* atoms, int n, const char* names, int** out, int* nout)
{
  // Like the other filters, this call passes nullptr for ierr. The result reaches the caller only
  // through out and nout.
  c_boundary("trv_selection_atom_types", nullptr,
             [&] { trv_selection_atom_types_f(model_of(model), atoms, n, text_of(names), out, nout); });
}

void trv_selection_residue_types(void* model, const int* atoms, int n, const char* names, int** out, int* nout,
                                 void* libraries)
{
  c_boundary("trv_selection_residue_types", nullptr, [&] {
    // libraries is needed here to turn residue type numbers into names.
    trv_selection_residue_types_f(model_of(model), atoms, n, text_of(names), out, nout, libs_of(libraries));
  });
}

void trv_selection_het_residues(void* model, const int* atoms, int n, int** out, int* nout, void* libraries)
{
  c_boundary("trv_selection_het_residues", nullptr,
             [&] { trv_selection_het_residues_f(model_of(model), atoms, n, out, nout, libs_of(libraries)); });
}

void trv_selection_water_residues(void* model, const int* atoms, int n, int** out, int* nout, void* libraries)
{
  c_boundary("trv_selection_water_residues", nullptr,
             [&] { trv_selection_water_residues_f(model_of(model), atoms, n, out, nout, libs_of(libraries)); });
}

void trv_selection_no_topology(void* model, const int* atoms, int n, int** out, int* nout, void* libraries)
{
  c_boundary("trv_selection_no_topology", nullptr,
             [&] { trv_selection_no_topology_f(model_of(model), atoms, n, out, nout, libs_of(libraries)); });
}

void trv_selection_std_residues(void* model, const int* atoms, int n, int** out, int* nout, void* libraries)
{
  c_boundary("trv_selection_std_residues", nullptr,
             [&] { trv_selection_std_residues_f(model_of(model), atoms, n, out, nout, libs_of(libraries)); });
}

void trv_selection_defined(void* model, const int* atoms, int n, int** out, int* nout)
{
  c_boundary("trv_selection_defined", nullptr,
             [&] { trv_selection_defined_f(model_of(model), atoms, n, out, nout); });
}

void trv_selection_sphere(void* model, float x, float y, float z, float radius, int** out, int* nout)
{
  // The centre and radius are passed through as floats.
  c_boundary("trv_selection_sphere", nullptr,
             [&] { trv_selection_sphere_f(model_of(model), x, y, z, radius, out, nout); });
}

void trv_selection_all(void* model, int** out, int* nout)
{
  c_boundary("trv_selection_all", nullptr, [&] { trv_selection_all_f(model_of(model), out, nout); });
}

void trv_selection_com_get(void* model, const int* atoms, int n, float* x, float* y, float* z)
{
  // An empty list gives NaN in x, y and z, not an error.
  c_boundary("trv_selection_com_get", nullptr, [&] { trv_selection_com_get_f(model_of(model), atoms, n, x, y, z); });
}

void trv_selection_translate(void* model, const int* atoms, int n, float dx, float dy, float dz)
{
  c_boundary("trv_selection_translate", nullptr,
             [&] { trv_selection_translate_f(model_of(model), atoms, n, dx, dy, dz); });
}

void trv_selection_rotate_axis(void* model, const int* atoms, int n, float ax, float ay, float az, float angle)
{
  // An axis too short to normalise only logs a warning; it does not fail.
  c_boundary("trv_selection_rotate_axis", nullptr,
             [&] { trv_selection_rotate_axis_f(model_of(model), atoms, n, ax, ay, az, angle); });
}

void trv_selection_transform(void* model, const int* atoms, int n, const float* matrix)
{
  // matrix must hold 9 floats, row by row.
  c_boundary("trv_selection_transform", nullptr,
             [&] { trv_selection_transform_f(model_of(model), atoms, n, matrix); });
}

void trv_superpose(void* model, void* model2, void* alignment, void* libraries, const int* atoms, int n,
                   const char* swap_residues, const char* reference_atom, float reference_cutoff,
                   int refine_equivalences, int fit, int refine_locally, float cutoff, float* rms_before,
                   float* rms_after, float* drms, float* rotation, float* translation, int* aligned_positions,
                   int* aligned_distances, int* cutoff_positions, int* cutoff_distances, float* cutoff_rms,
                   float* cutoff_drms, int* ierr)
{
  c_boundary("trv_superpose", ierr, [&] {
    // These flags count as true for any nonzero value, unlike the low-bit test of the SAXS
    // functions: 2 gives true here.
    const superpose_module::superpose_settings settings{.do_superposition = fit != 0,
                                                        .refine_local_substructures = refine_locally != 0,
                                                        .refine_equivalences = refine_equivalences != 0,
                                                        .distance_cutoff = cutoff,
                                                        .swap_residue_codes = text_of(swap_residues),
                                                        .anchor_atom_name = text_of(reference_atom),
                                                        .anchor_distance = reference_cutoff};
    // The pointers are listed in the field order of superpose_outputs.
    const superpose_outputs out{rms_before,        rms_after,        drms,       rotation,   translation,
                                aligned_positions, aligned_distances, cutoff_positions, cutoff_distances,
                                cutoff_rms,        cutoff_drms};
    trv_superpose_f(model_of(model), model_of(model2), *static_cast<const trv::alignment*>(alignment),
                    libs_of(libraries), atoms, n, settings, out);
  });
}

void trv_randomize_xyz(void* model, void* libraries, const int* atoms, int n, float deviation, int* ierr)
{
  // Here ierr is passed, so a failure in require_model or in the randomizer reaches the caller.
  c_boundary("trv_randomize_xyz", ierr, [&] {
    trv_randomize_xyz_f(model_of(model), *static_cast<trv::libraries*>(libraries), atoms, n, deviation);
  });
}

void trv_selection_unbuild(void* model, const int* atoms, int n)
{
  // Unbuilding reports no status, since no ierr is given.
  c_boundary("trv_selection_unbuild", nullptr, [&] { trv_selection_unbuild_f(model_of(model), atoms, n); });
}

void trv_rotate_dihedrals(void* model, void* libraries, const int* atoms, int n, float deviation, const char* change,
                          const char* names, int width, int count, int* ierr)
{
  c_boundary("trv_rotate_dihedrals", ierr, [&] {
    // width and count describe the names block, which is split in trv_rotate_dihedrals_f.
    trv_rotate_dihedrals_f(model_of(model), *static_cast<trv::libraries*>(libraries), atoms, n, deviation,
                           text_of(change), names, width, count);
  });
}

}  // extern "C"

extern "C" void trv_selection_mutate(void* mdl, void* libs, const int* atoms, int count, const char* name, int* ierr)
{
  trv::c_boundary("trv_selection_mutate", ierr, [&] {
    // The span is built directly here rather than through list_of. A null atoms pointer or a count
    // <= 0 gives an empty span: count -3 gives 0.
    const std::span<const int> selected(atoms, atoms == nullptr ? 0 : static_cast<std::size_t>(std::max(count, 0)));
    // name is passed on as a raw C string, not through text_of.
    trv::mutate_model(*static_cast<trv::model*>(mdl), *static_cast<trv::libraries*>(libs), selected, name);
  });
}
