// The exported coordinates, residues and atoms family
// (<tarvesse/coordinates.h>): atom and residue accessors, dihedrals, atom
// types, lookups from text, atom equivalence and side-chain B values.
#include <tarvesse/coordinates.h>

#include "interface/c_arguments.hpp"
#include "modelio/coordinates_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_coordinates.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "restraints/r_distance_module.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/equiv_common.hpp"
#include "runtime/failure.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <string_view>

namespace trv {
namespace {

using c_arguments::text_of;

// The handles are cast without any check: each must point at an object of the named type, and a
// null handle is dereferenced as a reference.
coordinates& coordinates_of(void* handle) { return *static_cast<coordinates*>(handle); }
sequence& sequence_of(void* handle) { return *static_cast<sequence*>(handle); }
const libraries& libs_of(void* handle) { return *static_cast<const libraries*>(handle); }

// The residue types of the sequence's residues.
std::span<const int> residue_types(const sequence& seq) { return seq.irestyp.elements().first(seq.nres); }

// ---- Accessors -------------------------------------------------------------------

char* trv_coordinates_atmnam_get_f(const coordinates& cd, const int& atom)
{
  // The index is checked against the array's allocated storage, not against natm, so a 0-based
  // atom past the count but inside the capacity is accepted; atom 0 reads atmnam(1).
  c_arguments::require_element(cd.atmnam, atom, "trv_coordinates_atmnam_get_f");
  return cstring_from_fixed_(cd.atmnam(atom + 1).view());
}

char* trv_coordinates_element_get_f(const coordinates& cd, const int& atom)
{
  c_arguments::require_element(cd.element, atom, "trv_coordinates_element_get_f");
  return cstring_from_fixed_(cd.element(atom + 1).view());
}

void trv_coordinates_element_set_f(coordinates& cd, const int& atom, std::string_view element)
{
  c_arguments::require_element(cd.element, atom, "trv_coordinates_element_set_f");
  // Marking comes after the index check, so a rejected index leaves the coordinates unmarked.
  coordinates_routines::coordinates_mark_dirty(cd);
  cd.element(atom + 1) = element;
}

int trv_coordinates_resnum_get_f(const coordinates& cd, const int& residue)
{
  c_arguments::require_element(cd.resnum, residue, "trv_coordinates_resnum_get_f");
  return cd.resnum(residue + 1);
}

void trv_coordinates_resnum_set_f(coordinates& cd, const int& residue, const int& number)
{
  c_arguments::require_element(cd.resnum, residue, "trv_coordinates_resnum_set_f");
  coordinates_routines::coordinates_mark_dirty(cd);
  cd.resnum(residue + 1) = number;
}

char* trv_coordinates_inscode_get_f(const coordinates& cd, const int& residue)
{
  c_arguments::require_element(cd.inscode, residue, "trv_coordinates_inscode_get_f");
  return cstring_from_fixed_(cd.inscode(residue + 1).view());
}

void trv_coordinates_inscode_set_f(coordinates& cd, const int& residue, std::string_view code)
{
  c_arguments::require_element(cd.inscode, residue, "trv_coordinates_inscode_set_f");
  coordinates_routines::coordinates_mark_dirty(cd);
  // Only the first character of the code is stored; an empty code stores an empty text.
  cd.inscode(residue + 1) = code.substr(0, 1);
}

char* trv_coordinates_resid_get_f(const coordinates& cd, const int& residue)
{
  c_arguments::require_element(cd.resnum, residue, "trv_coordinates_resid_get_f");
  // "%d%c" of an int and one character fits 14 characters.
  char text[16];
  // The number and the first character of the padded insertion code are joined, so residue number
  // 42 with code A gives "42A".
  std::snprintf(text, sizeof text, "%d%c", cd.resnum(residue + 1), cd.inscode(residue + 1).padded()[0]);
  return cstring_from_fixed_(text);
}

void trv_coordinates_resid_set_f(coordinates& cd, const int& residue, std::string_view resid)
{
  c_arguments::require_element(cd.resnum, residue, "trv_coordinates_resid_set_f");
  coordinates_routines::coordinates_mark_dirty(cd);
  // These defaults are what is stored for any output that resid_to_num_inscode does not set.
  int number = 0;
  char inscode = ' ';
  atom_residue_routines::resid_to_num_inscode(resid, number, inscode);
  cd.resnum(residue + 1) = number;
  cd.inscode(residue + 1) = std::string_view(&inscode, 1);
}

// ---- Dihedrals -------------------------------------------------------------------

// A type of the dihedral library; no residue type has any other.
bool is_dihedral_type(int type) { return type >= 1 && type <= dihedral_routines::max_dihedral_types; }

float trv_coordinates_dihedral_get_f(const coordinates& cd, const sequence& seq, const libraries& libs,
                                     const int& type, const int& residue)
{
  // An unknown type gives undefined_real before the residue is checked, so a bad type with an
  // out-of-range residue returns that value instead of failing.
  if (!is_dihedral_type(type)) return algebra_routines::undefined_real;
  c_arguments::require_index(residue, seq.nres, "trv_coordinates_dihedral_get_f");
  const dihedral_routines::dihedral_options options{.degrees = true, .check = true};
  // dihedral3 gets the atoms of all nres residues and their types, with the residue converted to
  // 1-based.
  return dihedral_routines::dihedral3(dihedral_routines::atoms_of(cd, seq.nres), residue_types(seq), type,
                                      residue + 1, options, libs);
}

int trv_sequence_dihclass_get_f(const sequence& seq, const libraries& libs, const int& type, const float& angle,
                                const int& residue)
{
  // Only the residue is checked here; type and angle go to idihcls as given, with libs.mxdihopt as
  // its last argument.
  c_arguments::require_index(residue, seq.nres, "trv_sequence_dihclass_get_f");
  return dihedral_routines::idihcls(angle, seq.irestyp(residue + 1), type, libs, libs.mxdihopt);
}

// The four atoms of dihedral `type` of residue `residue` (1-based); false
// when the residue's type has no such dihedral or an atom is missing.
bool dihedral_atoms(const coordinates& cd, const sequence& seq, const libraries& libs, int type, int residue,
                    std::array<int, 4>& atoms)
{
  // The residue's type is read first. The dihedral is then rejected unless type lies in the
  // library's range, the residue type lies in 1..libs.nrestyp, and type does not exceed the count
  // that ndihlib gives for that residue type.
  const int t = seq.irestyp(residue);
  if (!is_dihedral_type(type) || t < 1 || t > libs.nrestyp || type > libs.ndihlib(t)) return false;
  // The four atom specifications of this dihedral for this residue type, taken from dihlib
  // positions 1 to 4 in their padded form.
  const std::string_view specs[4] = {libs.dihlib(1, type, t).padded(), libs.dihlib(2, type, t).padded(),
                                      libs.dihlib(3, type, t).padded(), libs.dihlib(4, type, t).padded()};
  // fndatms is asked to search this one residue only.
  const int residues[1] = {residue};
  return atom_residue_routines::fndatms(cd.atmnam.elements(), cd.iresatm.elements(), cd.iatmr1.elements(), cd.natm,
                                        seq.nres, specs, atoms, residues, true);
}

int trv_coordinates_has_dihedral_f(const coordinates& cd, const sequence& seq, const libraries& libs,
                                   const int& type, const int& residue)
{
  c_arguments::require_index(residue, seq.nres, "trv_coordinates_has_dihedral_f");
  std::array<int, 4> atoms{};
  // -1 stands for true and 0 for false; the atoms found are discarded.
  return dihedral_atoms(cd, seq, libs, type, residue + 1, atoms) ? -1 : 0;
}

void trv_coordinates_dihatoms_get_f(const coordinates& cd, const sequence& seq, const libraries& libs,
                                    const int& type, const int& residue, int** out, int* count)
{
  c_arguments::require_index(residue, seq.nres, "trv_coordinates_dihatoms_get_f");
  std::array<int, 4> atoms{};
  // When no dihedral is found, out and count are left as they were; the C wrapper clears them
  // beforehand, so the caller then sees null and 0.
  if (!dihedral_atoms(cd, seq, libs, type, residue + 1, atoms)) return;
  *out = cintarrdup_(atoms.data(), 4);
  *count = 4;
}

// ---- Lookups and per-residue values ----------------------------------------------------

int trv_coordinates_atom_type_get_f(const coordinates& cd, const sequence& seq, const int& atom,
                                    const libraries& libs)
{
  // Checked against natm, the atom count, unlike the accessors above, which check against storage.
  c_arguments::require_index(atom, cd.natm, "trv_coordinates_atom_type_get_f");
  // A per-atom query: the warnings of a missing topology entry stay silent.
  bool warned = true;
  // The atom's residue comes from iresatm and that residue's type from irestyp, each read at a
  // 1-based index.
  return atom_residue_routines::iup2crm(cd.atmnam(atom + 1).view(), seq.irestyp(cd.iresatm(atom + 1)), warned,
                                        libs);
}

int trv_coordinates_find_atom_f(const coordinates& cd, const sequence& seq, std::string_view text)
{
  // indxatm2 also reports a residue, which this routine discards.
  int residue = 0;
  return atom_residue_routines::indxatm2(text, cd, seq, residue);
}

int trv_cd_find_atom_from_offset_f(const coordinates& cd, const sequence& seq, std::string_view text,
                                   const int& offset)
{
  // The residue at which the search starts. An offset of 0 or below gives 0, and an offset at or
  // past natm gives seq.nres. Otherwise it is the residue of 1-based atom offset, which is the
  // atom just before 0-based index offset. With natm 100, offset 100 gives nres and offset 5 gives
  // iresatm(5).
  const int start = offset <= 0 ? 0 : offset >= cd.natm ? seq.nres : cd.iresatm(offset);
  int residue = 0;
  return atom_residue_routines::indxatm2(text, cd, seq, residue, start);
}

int trv_coordinates_find_residue_f(const coordinates& cd, const sequence& seq, std::string_view text)
{
  return atom_residue_routines::iresind(text, cd, seq, seq.nres);
}

int trv_residue_find_atom_f(const coordinates& cd, const sequence& seq, const int& residue,
                            std::string_view atom_name)
{
  // The residue is not checked here; it is made 1-based and passed with seq.nres to
  // find_atom_relative.
  return atom_residue_routines::find_atom_relative(cd, seq.nres, residue + 1, atom_name);
}

int trv_atom_find_equiv_f(const int& atom, const coordinates& cd_a, const sequence& seq_a, const int& residue,
                          const coordinates& cd_r, const sequence& seq_r, const libraries& libs)
{
  // Both indices are checked before anything is read: atom against the first set's atom count,
  // residue against the second set's residue count.
  c_arguments::require_index(atom, cd_a.natm, "trv_atom_find_equiv_f");
  c_arguments::require_index(residue, seq_r.nres, "trv_atom_find_equiv_f");
  const int r = residue + 1;
  // The names of residue r's atoms in the second set. iatmr1 gives its first atom, 1-based, and
  // natmres gives the count. first - 1 turns that start into an offset into the 0-based span, so
  // with first 11 and count 8 the names are elements 10 to 17.
  const int first = cd_r.iatmr1(r);
  const int count = atom_residue_routines::natmres(cd_r.iatmr1.elements(), r, seq_r.nres, cd_r.natm);
  const auto names = cd_r.atmnam.elements().subspan(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(count));
  // ieqvatm compares the first set's atom name and residue type with the names of residue r, using
  // the equivalence tables of equiv_common. The result is lowered by one, so a result of 0 becomes
  // -1, the same value the C wrapper returns on failure.
  return r_distance_module::ieqvatm(cd_a.atmnam(atom + 1).view(), seq_a.irestyp(cd_a.iresatm(atom + 1)),
                                    seq_r.irestyp(r), names, equiv_common::natmeqv, equiv_common::atmeqv,
                                    equiv_common::nstdres, libs) -
         1;
}

void trv_residue_sidechain_biso_f(const coordinates& cd, const sequence& seq, const int& residue, float* mean,
                                  int* count)
{
  c_arguments::require_index(residue, seq.nres, "trv_residue_sidechain_biso_f");
  // sidechain_biso gets the 1-based residue with the B values, first-atom table and names of all
  // atoms; its mean and count are copied to the caller.
  const atom_residue_routines::biso_mean b = atom_residue_routines::sidechain_biso(
      residue + 1, cd.biso.elements(), cd.iatmr1.elements(), cd.atmnam.elements(), cd.natm, seq.nres);
  *mean = b.mean;
  *count = b.count;
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// On failure the null default given to c_boundary_value is returned.
char* trv_coordinates_atmnam_get(void* cd, int atom)
{
  return c_boundary_value("trv_coordinates_atmnam_get", static_cast<char*>(nullptr),
                          [&] { return trv_coordinates_atmnam_get_f(coordinates_of(cd), atom); });
}

char* trv_coordinates_element_get(void* cd, int atom)
{
  return c_boundary_value("trv_coordinates_element_get", static_cast<char*>(nullptr),
                          [&] { return trv_coordinates_element_get_f(coordinates_of(cd), atom); });
}

void trv_coordinates_element_set(void* cd, int atom, const char* element)
{
  c_boundary("trv_coordinates_element_set", nullptr,
             [&] { trv_coordinates_element_set_f(coordinates_of(cd), atom, text_of(element)); });
}

// A failure returns 0, the same value a stored residue number 0 gives.
int trv_coordinates_resnum_get(void* cd, int residue)
{
  return c_boundary_value("trv_coordinates_resnum_get", 0,
                          [&] { return trv_coordinates_resnum_get_f(coordinates_of(cd), residue); });
}

// Setters pass no ierr, so their failures are not reported to the caller by a code.
void trv_coordinates_resnum_set(void* cd, int residue, int number)
{
  c_boundary("trv_coordinates_resnum_set", nullptr,
             [&] { trv_coordinates_resnum_set_f(coordinates_of(cd), residue, number); });
}

char* trv_coordinates_inscode_get(void* cd, int residue)
{
  return c_boundary_value("trv_coordinates_inscode_get", static_cast<char*>(nullptr),
                          [&] { return trv_coordinates_inscode_get_f(coordinates_of(cd), residue); });
}

void trv_coordinates_inscode_set(void* cd, int residue, const char* code)
{
  c_boundary("trv_coordinates_inscode_set", nullptr,
             [&] { trv_coordinates_inscode_set_f(coordinates_of(cd), residue, text_of(code)); });
}

char* trv_coordinates_resid_get(void* cd, int residue)
{
  return c_boundary_value("trv_coordinates_resid_get", static_cast<char*>(nullptr),
                          [&] { return trv_coordinates_resid_get_f(coordinates_of(cd), residue); });
}

void trv_coordinates_resid_set(void* cd, int residue, const char* resid)
{
  c_boundary("trv_coordinates_resid_set", nullptr,
             [&] { trv_coordinates_resid_set_f(coordinates_of(cd), residue, text_of(resid)); });
}

// Lets a caller mark the coordinates itself, outside the setters, which mark them before writing.
void trv_coordinates_mark_dirty(void* cd)
{
  c_boundary("trv_coordinates_mark_dirty", nullptr,
             [&] { coordinates_routines::coordinates_mark_dirty(coordinates_of(cd)); });
}

float trv_coordinates_dihedral_get(void* cd, void* seq, void* libs, int type, int residue, int* ierr)
{
  // Preset so that this value is what the caller gets when the lambda fails; a bad dihedral type
  // instead returns undefined_real through the lambda.
  float angle = -999.0f;
  c_boundary("trv_coordinates_dihedral_get", ierr, [&] {
    angle = trv_coordinates_dihedral_get_f(coordinates_of(cd), sequence_of(seq), libs_of(libs), type, residue);
  });
  return angle;
}

int trv_sequence_dihclass_get(void* seq, void* libs, int type, float angle, int residue)
{
  return c_boundary_value("trv_sequence_dihclass_get", 0, [&] {
    return trv_sequence_dihclass_get_f(sequence_of(seq), libs_of(libs), type, angle, residue);
  });
}

int trv_coordinates_has_dihedral(void* cd, void* seq, void* libs, int type, int residue, int* ierr)
{
  // Stays 0 on failure; on success it is -1 or 0 from the inner routine.
  int has = 0;
  c_boundary("trv_coordinates_has_dihedral", ierr, [&] {
    has = trv_coordinates_has_dihedral_f(coordinates_of(cd), sequence_of(seq), libs_of(libs), type, residue);
  });
  return has;
}

// atoms and count are written before the boundary, so both must be valid pointers, and a failure
// or a missing dihedral leaves null and 0.
void trv_coordinates_dihatoms_get(void* cd, void* seq, void* libs, int type, int residue, int** atoms, int* count,
                                  int* ierr)
{
  *atoms = nullptr;
  *count = 0;
  c_boundary("trv_coordinates_dihatoms_get", ierr, [&] {
    trv_coordinates_dihatoms_get_f(coordinates_of(cd), sequence_of(seq), libs_of(libs), type, residue, atoms, count);
  });
}

int trv_coordinates_atom_type_get(void* cd, void* seq, int atom, void* libs, int* ierr)
{
  // 0 is returned when the lambda fails, with the failure reported through ierr.
  int type = 0;
  c_boundary("trv_coordinates_atom_type_get", ierr, [&] {
    type = trv_coordinates_atom_type_get_f(coordinates_of(cd), sequence_of(seq), atom, libs_of(libs));
  });
  return type;
}

int trv_coordinates_find_atom(void* cd, void* seq, const char* text, int* ierr)
{
  int atom = 0;
  c_boundary("trv_coordinates_find_atom", ierr,
             [&] { atom = trv_coordinates_find_atom_f(coordinates_of(cd), sequence_of(seq), text_of(text)); });
  return atom;
}

int trv_coordinates_find_atom_from_offset(void* cd, void* seq, const char* text, int offset, int* ierr)
{
  int atom = 0;
  c_boundary("trv_coordinates_find_atom_from_offset", ierr, [&] {
    atom = trv_cd_find_atom_from_offset_f(coordinates_of(cd), sequence_of(seq), text_of(text), offset);
  });
  return atom;
}

int trv_coordinates_find_residue(void* cd, void* seq, const char* text)
{
  return c_boundary_value("trv_coordinates_find_residue", 0, [&] {
    return trv_coordinates_find_residue_f(coordinates_of(cd), sequence_of(seq), text_of(text));
  });
}

int trv_residue_find_atom(void* cd, void* seq, int residue, const char* atom_name)
{
  return c_boundary_value("trv_residue_find_atom", 0, [&] {
    return trv_residue_find_atom_f(coordinates_of(cd), sequence_of(seq), residue, text_of(atom_name));
  });
}

int trv_atom_find_equiv(int atom, void* cd_a, void* seq_a, int residue, void* cd_r, void* seq_r, void* libs)
{
  return c_boundary_value("trv_atom_find_equiv", -1, [&] {
    return trv_atom_find_equiv_f(atom, coordinates_of(cd_a), sequence_of(seq_a), residue, coordinates_of(cd_r),
                                 sequence_of(seq_r), libs_of(libs));
  });
}

// The outputs are zeroed before the boundary, so a failed index check leaves mean 0 and count 0,
// and neither pointer may be null.
void trv_residue_sidechain_biso(void* cd, void* seq, int residue, float* mean_biso, int* count)
{
  *mean_biso = 0.0f;
  *count = 0;
  c_boundary("trv_residue_sidechain_biso", nullptr, [&] {
    trv_residue_sidechain_biso_f(coordinates_of(cd), sequence_of(seq), residue, mean_biso, count);
  });
}

}  // extern "C"
