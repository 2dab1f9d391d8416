// The exported other model commands (<tarvesse/model_commands.h>): the
// attachment of group restraints, the atom and dihedral searches, which carry their own loop here, the fast
// RMSD, the random region and the colouring (both refuse a model without
// atoms before their command), symmetry segments, the rigid bodies and the
// excluded pairs of the model's restraints.
#include <tarvesse/model_commands.h>

#include "interface/c_arguments.hpp"
#include "build/orient_model_module.hpp"
#include "alignment/sequence/color_aln_model_module.hpp"
#include "energy/make_region_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/fast_rmsd_module.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_restraints.hpp"
#include "objects/memory_rigid_body.hpp"
#include "modelio/rigid_body_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "restraints/define_symmetry_module.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {
namespace {

using c_arguments::block_text;
using c_arguments::list_of;
using c_arguments::text_of;

// The handle must point to a `trv::model`; it is cast without any check, and `libs_of` does the
// same for a `libraries` record.
model& model_of(void* handle) { return *static_cast<model*>(handle); }
libraries& libs_of(void* handle) { return *static_cast<libraries*>(handle); }

// ---- Searches ------------------------------------------------------------------------------

bool all_found(std::span<const int> entries)
{
  // True when no entry is zero. An empty span also gives true, but `search_residues` tests
  // emptiness first.
  return std::none_of(entries.begin(), entries.end(), [](int a) { return a == 0; });
}

// The loop of both searches: from `start`, each residue named
// `residue_name` is handed to fill(residue) until every entry is non-zero
// or no such residue is left. Returns the last residue found, 0 when none
// was left; with no entries nothing is searched and the result is 1.
template <class Fill>
int search_residues(const model& mdl, std::string_view residue_name, int start, const libraries& libs,
                    std::span<const int> entries, Fill&& fill)
{
  // Starting at 1 lets the loop run at least once and is also the result when there are no
  // entries.
  int found = 1;
  int next = start;
  // `entries` views the caller's buffer, so what `fill` writes there is what the next test sees.
  while (!entries.empty() && found != 0 && !all_found(entries)) {
    // Each pass searches from just after the previous hit. For example, from start 1 a hit at
    // residue 5 that leaves a zero entry sets next to 6; a hit at 9 that fills every entry ends
    // the loop and returns 9.
    found = atom_residue_routines::find_residue_name(mdl, next, residue_name, libs);
    next = found + 1;
    if (found != 0) fill(found);
  }
  return found;
}

// `names` holds `count` names, each `width` characters wide. Name k is looked up in residue r +
// offsets[k], so `offsets` needs `count` entries.
void trv_model_find_atoms_f(const model& mdl, std::string_view residue_name, const char* names, const int& width,
                            const int& count, const int* offsets, const int& start, int* found, int** atoms,
                            int* natoms, const libraries& libs)
{
  // A negative count gives no entries, so nothing is searched and *found is 1.
  std::vector<int> entries(static_cast<std::size_t>(std::max(count, 0)), 0);
  *found = search_residues(mdl, residue_name, start, libs, entries, [&](int r) {
    // Every entry is rewritten on each pass, so all atoms must be found relative to the same
    // residue; hits from earlier residues are not kept.
    for (std::size_t k = 0; k < entries.size(); ++k)
      entries[k] = atom_residue_routines::find_atom_name(mdl.cd, mdl.seq.nres, r + offsets[k],
                                                         block_text(names, width, static_cast<int>(k)));
  });
  *natoms = static_cast<int>(entries.size());
  *atoms = cintarrdup_(entries.data(), *natoms);
}

void trv_model_find_dihedrals_f(const model& mdl, std::string_view residue_name, const int& type, const int& start,
                                int* found, int** atoms, int* natoms, const libraries& libs)
{
  *found = 0;
  *atoms = nullptr;
  *natoms = 0;
  // The type (from 1) within the dihedral table, in one comparison.
  const int ntypes = mdl.idihres.allocated() ? mdl.idihres.ubound(2) : dihedral_routines::max_dihedral_types;
  // The unsigned subtraction makes type 0 wrap to a huge value. With ntypes 6, types 0 and 7 both
  // fail (0xFFFFFFFF ≥ 6 and 6 ≥ 6), while 1..6 pass.
  if (static_cast<unsigned>(type) - 1u >= static_cast<unsigned>(ntypes)) [[unlikely]]
    io_routines::wrtmsg_fail(214, "trv_model_find_dihedrals_f", {.I = {type, 1, ntypes}});
  // The four entries start at zero so that the search loop begins.
  std::array<int, 4> entries{};
  *found = search_residues(mdl, residue_name, start, libs, entries, [&](int r) {
    // When `defined_i` rejects the first atom of this dihedral in residue r, the entries keep
    // their previous values and the search moves on to the next residue.
    if (!algebra_routines::defined_i(mdl.idihres(1, type, r))) return;
    for (int j = 1; j <= 4; ++j) entries[static_cast<std::size_t>(j - 1)] = mdl.idihres(j, type, r);
  });
  *natoms = static_cast<int>(entries.size());
  *atoms = cintarrdup_(entries.data(), *natoms);
}

// ---- Commands on the whole model -------------------------------------------------------------

// Attaches `gr` (null: detaches) and recomputes every atom's class from it.
void trv_model_gprsr_set_f(model& mdl, const libraries& libs, group_restraints* gr)
{
  // Only the pointer is stored; `gr` is not copied.
  mdl.gprsr = gr;
  // When detaching, `atmcls` is given no classes.
  const atom_classes* classes = gr != nullptr ? &gr->classes : nullptr;
  // Classes are recomputed over every element of `iatta`, not only the first natm.
  atom_residue_routines::atmcls(mdl, mdl.iatta.elements(), classes, libs);
}

void trv_model_fast_rmsd_f(const model& mdl, const model& mdl2, float* rmsd)
{
  // References to the caller's records: copies owning the same arrays
  // would free them twice.
  const std::array<const model*, 2> models{&mdl, &mdl2};
  // The result is written straight into the caller's float.
  fast_rmsd_module::fast_rmsd(models, *rmsd);
}

// Atoms 1..natm of a per-atom array.
std::span<const float> real_atoms(const Array<float, 1>& values, int natm)
{
  // The arrays may be longer than natm; only the leading natm values take part.
  return values.elements().first(static_cast<std::size_t>(natm));
}

void trv_model_make_region_f(model& mdl, libraries& libs, const float& threshold, const int& size)
{
  // A model without atoms is refused before any values are drawn.
  atom_residue_routines::require_model(mdl, "trv_model_make_region_f");
  const int natm = mdl.cd.natm;
  const std::span<const float> biso = real_atoms(mdl.cd.biso, natm);
  // `make_region` writes its result into a mutable vector, while `biso` is a read-only view, so
  // the values are copied first.
  std::vector<float> b(biso.begin(), biso.end());
  make_region_module::make_region(b, real_atoms(mdl.cd.x, natm), real_atoms(mdl.cd.y, natm),
                                  real_atoms(mdl.cd.z, natm), real_atoms(mdl.cd.atmacc, natm), threshold, size,
                                  libs.ranstate);
  // Only the first natm B values are overwritten; any values beyond them are left alone.
  std::copy(b.begin(), b.end(), mdl.cd.biso.data());
}

// The model's coordinates on their principal axes; the rotation goes out
// row by row.
void trv_model_orient_f(model& mdl, float* rotation, float* translation)
{
  atom_residue_routines::require_model(mdl, "trv_model_orient_f");
  coordinates& cd = mdl.cd;
  const std::size_t n = static_cast<std::size_t>(cd.natm);
  std::array<float, 9> r{};
  std::array<float, 3> t{};
  orient_model_module::orient_model(cd.x.elements().first(n), cd.y.elements().first(n), cd.z.elements().first(n),
                                    cd.natm, r, t);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rotation[3 * i + j] = r[static_cast<std::size_t>(i + 3 * j)];
  std::copy(t.begin(), t.end(), translation);
}

void trv_model_color_f(model& mdl, const alignment& aln)
{
  atom_residue_routines::require_model(mdl, "trv_model_color_f");
  const std::span<const float> biso = real_atoms(mdl.cd.biso, mdl.cd.natm);
  std::vector<float> b(biso.begin(), biso.end());
  const int nres = mdl.seq.nres;
  // Both the residue types and the first-atom indices are cut to the model's nres residues.
  color_aln_model_module::color_aln_model(aln, nres, mdl.seq.irestyp.elements().first(static_cast<std::size_t>(nres)),
                                          mdl.cd.iatmr1.elements().first(static_cast<std::size_t>(nres)), mdl.cd.natm,
                                          b);
  std::copy(b.begin(), b.end(), mdl.cd.biso.data());
}

void trv_symmetry_define_f(model& mdl, const int* atoms1, const int& n1, const int* atoms2, const int& n2,
                           const int* flags, const float& weight)
{
  atom_residue_routines::require_model(mdl, "trv_symmetry_define_f");
  int ierr = 0;
  // `flags` must have at least two entries; each is read as a yes/no switch.
  define_symmetry_module::define_symmetry(mdl.sym, list_of(atoms1, n1), list_of(atoms2, n2), flags[0] != 0,
                                          flags[1] != 0, weight, ierr);
  // `ierr` is set by `define_symmetry`, and `fail()` turns it into a failure of this call.
  if (ierr != 0) fail();
}

// ---- Rigid bodies ------------------------------------------------------------------------------

// Body i (from 0) of the model's list; 214 when there is no such body.
rigid_body& body_at(const model& mdl, int i, std::string_view routine)
{
  // A negative index skips the walk and reports as missing.
  rigid_body* body = i < 0 ? nullptr : mdl.rigid_bodies;
  // The walk follows i links from the head; running off the end leaves null.
  for (int k = 0; k < i && body != nullptr; ++k) body = body->next;
  if (body == nullptr) [[unlikely]] {
    int n = 0;
    // The list is counted only for the message, which gives the valid range as 0..n-1, or 0..-1
    // when the model has no bodies.
    for (const rigid_body* b = mdl.rigid_bodies; b != nullptr; b = b->next) ++n;
    io_routines::wrtmsg_fail(214, routine, {.I = {i, 0, n - 1}});
  }
  return *body;
}

void trv_rigid_body_get_f(const model& mdl, const int& i, int** atoms, int* count, float* scale)
{
  *atoms = nullptr;
  *count = 0;
  // The outputs are cleared first, so a failed lookup leaves *atoms null and *count 0.
  const rigid_body& body = body_at(mdl, i, "trv_rigid_body_get_f");
  *count = body.natm;
  *atoms = cintarrdup_(body.natm > 0 ? &body.indatm(1) : nullptr, body.natm);
  *scale = body.scale;
}

// The atoms replace the body's; its frame is rebuilt when an optimisation
// selects it, so larger arrays need not keep their contents.
void trv_rigid_body_set_f(model& mdl, const int& i, const int* atoms, const int& count, const float& scale)
{
  rigid_body& body = body_at(mdl, i, "trv_rigid_body_set_f");
  const std::span<const int> list = list_of(atoms, count);
  const int n = static_cast<int>(list.size());
  // The arrays grow only when the new list exceeds the capacity; a shorter list reuses them, and
  // natm alone records its length.
  if (n > body.maxatm) {
    body.indatm.resize(1, n, false, "rigid_body_set_f", "indatm");
    body.bodypos.resize({{{1, 3}, {1, n}}}, false, "rigid_body_set_f", "bodypos");
    // The capacity follows the new size so that later calls compare against it.
    body.maxatm = n;
  }
  body.natm = n;
  std::copy(list.begin(), list.end(), body.indatm.data());
  // The scale is applied through `rigid_body_set_scale`, not by assigning `body.scale` directly.
  rigid_body_routines::rigid_body_set_scale(body, scale);
}

int trv_model_nrigid_get_f(const model& mdl)
{
  int n = 0;
  // The count is the length of the linked list; no stored total is kept.
  for (const rigid_body* body = mdl.rigid_bodies; body != nullptr; body = body->next) ++n;
  return n;
}

// Keeps the first n bodies and frees the others, or appends empty bodies
// until there are n.
void trv_model_nrigid_set_f(model& mdl, const int& n)
{
  if (n <= 0) {
    // A zero or negative count frees the whole list.
    memory_rigid_body::dealloc_rigid_body(mdl.rigid_bodies);
    return;
  }
  rigid_body*& head = mdl.rigid_bodies;
  // An empty list gets its first body so the walk below has a start.
  if (head == nullptr) rigid_body_routines::append_rigid_body(head);
  rigid_body* body = head;
  // The loop walks n-1 links, appending where the list ends. With 2 bodies and n=4, k=1 reaches
  // body 2, and k=2 and k=3 append bodies 3 and 4. With 5 bodies and n=3 it stops at body 3, and
  // bodies 4 and 5 are freed next.
  for (int k = 1; k < n; ++k) body = body->next ? body->next : &rigid_body_routines::append_rigid_body(head);
  memory_rigid_body::dealloc_rigid_body(body->next);
}

// ---- Excluded pairs ---------------------------------------------------------------------------

void trv_excluded_pair_get_f(const model& mdl, const int& i, int** pair, int* count)
{
  *pair = nullptr;
  *count = 0;
  // The index runs from 0 against nexcl, while `iexcl` columns run from 1.
  c_arguments::require_index(i, mdl.rsr.nexcl, "trv_excluded_pair_get_f");
  const std::array<int, 2> atoms{mdl.rsr.iexcl(1, i + 1), mdl.rsr.iexcl(2, i + 1)};
  *count = static_cast<int>(atoms.size());
  *pair = cintarrdup_(atoms.data(), *count);
}

void trv_excluded_pair_set_f(model& mdl, const int& i, const int* pair)
{
  // Within the capacity: a pair may be stored before the count is raised.
  const Array<std::int32_t, 2>& table = mdl.rsr.iexcl;
  // When the table is not allocated, the bound passed is 0.
  c_arguments::require_index(i, table.allocated() ? table.ubound(2) : 0, "trv_excluded_pair_set_f");
  // Each pair is stored with the lower atom index first; for example, (12, 5) is stored as (5,
  // 12).
  const auto [low, high] = std::minmax(pair[0], pair[1]);
  mdl.rsr.iexcl(1, i + 1) = low;
  mdl.rsr.iexcl(2, i + 1) = high;
}

void trv_model_nexcl_set_f(model& mdl, const int& n)
{
  restraints& rsr = mdl.rsr;
  // The count is set before the capacity check, so `amaxrestraints` runs with nexcl already
  // raised.
  rsr.nexcl = n;
  if (n > rsr.maxexcl) {
    // The capacity grows to at least 20 and at least 1.5 times the old value. For example, 100 →
    // max(101, 20, 150) = 150, and 0 with n=3 → 20.
    rsr.maxexcl = std::max({n, 20, rsr.maxexcl * 3 / 2});
    alloc_routines::amaxrestraints(rsr);
  }
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_model_gprsr_set(void* model, void* libraries, void* gprsr)
{
  c_boundary("trv_model_gprsr_set", nullptr, [&] {
    // The caller's group restraints pointer is passed through as given.
    trv_model_gprsr_set_f(model_of(model), libs_of(libraries), static_cast<trv::group_restraints*>(gprsr));
  });
}

void trv_model_gprsr_unset(void* model, void* libraries)
{
  // Unsetting is a set with no group restraints, which also recomputes the classes.
  c_boundary("trv_model_gprsr_unset", nullptr,
             [&] { trv_model_gprsr_set_f(model_of(model), libs_of(libraries), nullptr); });
}

void trv_model_find_atoms(void* model, const char* residue_name, const char* names, int width, int count,
                          const int* offsets, int /*noffsets*/, int start, int* found, int** atoms, int* natoms,
                          void* libraries)
{
  // With no error slot, a failure here is not reported through `ierr`.
  c_boundary("trv_model_find_atoms", nullptr, [&] {
    trv_model_find_atoms_f(model_of(model), text_of(residue_name), names, width, count, offsets, start, found, atoms,
                           natoms, libs_of(libraries));
  });
}

void trv_model_find_dihedrals(void* model, const char* residue_name, int type, int start, int* found, int** atoms,
                              int* natoms, void* libraries)
{
  c_boundary("trv_model_find_dihedrals", nullptr, [&] {
    trv_model_find_dihedrals_f(model_of(model), text_of(residue_name), type, start, found, atoms, natoms,
                               libs_of(libraries));
  });
}

void trv_model_fast_rmsd(void* model, void* model2, float* rmsd, int* ierr)
{
  c_boundary("trv_model_fast_rmsd", ierr, [&] { trv_model_fast_rmsd_f(model_of(model), model_of(model2), rmsd); });
}

void trv_model_orient(void* model, float* rotation, float* translation, int* ierr)
{
  c_boundary("trv_model_orient", ierr, [&] { trv_model_orient_f(model_of(model), rotation, translation); });
}

void trv_model_make_region(void* model, void* libraries, float threshold, int size, int* ierr)
{
  c_boundary("trv_model_make_region", ierr,
             [&] { trv_model_make_region_f(model_of(model), libs_of(libraries), threshold, size); });
}

void trv_model_color(void* model, void* alignment, int* ierr)
{
  c_boundary("trv_model_color", ierr,
             [&] { trv_model_color_f(model_of(model), *static_cast<const trv::alignment*>(alignment)); });
}

void trv_symmetry_define(void* model, const int* atoms1, int n1, const int* atoms2, int n2, const int* flags,
                         float weight, int* ierr)
{
  c_boundary("trv_symmetry_define", ierr,
             [&] { trv_symmetry_define_f(model_of(model), atoms1, n1, atoms2, n2, flags, weight); });
}

void trv_rigid_body_get(void* model, int i, int** atoms, int* count, float* scale)
{
  c_boundary("trv_rigid_body_get", nullptr,
             [&] { trv_rigid_body_get_f(model_of(model), i, atoms, count, scale); });
}

void trv_rigid_body_set(void* model, int i, const int* atoms, int count, float scale)
{
  c_boundary("trv_rigid_body_set", nullptr,
             [&] { trv_rigid_body_set_f(model_of(model), i, atoms, count, scale); });
}

// The count is read without going through `c_boundary`.
int trv_model_nrigid_get(void* model) { return trv_model_nrigid_get_f(model_of(model)); }

void trv_model_nrigid_set(void* model, int n)
{
  c_boundary("trv_model_nrigid_set", nullptr, [&] { trv_model_nrigid_set_f(model_of(model), n); });
}

void trv_excluded_pair_get(void* model, int i, int** pair, int* count)
{
  c_boundary("trv_excluded_pair_get", nullptr, [&] { trv_excluded_pair_get_f(model_of(model), i, pair, count); });
}

void trv_excluded_pair_set(void* model, int i, const int* pair)
{
  c_boundary("trv_excluded_pair_set", nullptr, [&] { trv_excluded_pair_set_f(model_of(model), i, pair); });
}

// `nexcl` and `npairs` are read directly from the model's restraints.
int trv_model_nexcl_get(void* model) { return model_of(model).rsr.nexcl; }

int trv_model_npairs_get(void* model) { return model_of(model).rsr.npairs; }

void trv_model_nexcl_set(void* model, int n)
{
  // Setting the count may grow the restraint arrays through `trv_model_nexcl_set_f`.
  c_boundary("trv_model_nexcl_set", nullptr, [&] { trv_model_nexcl_set_f(model_of(model), n); });
}

}  // extern "C"
