// Shared parts of the helix, strand and sheet makers (see mnch_restraints.hpp).
#include "restraints/mnch_restraints.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/io_routines.hpp"

namespace trv::mnch_restraints {
namespace {

constexpr int form_gaussian = 3, form_binormal = 9;
constexpr int feature_distance = 1, feature_dihedral = 4;
constexpr int phi = 2, psi = 3;
constexpr int undefined_atom = -999;

}  // namespace

int mnch_class(const libraries& libs, char symbol)
{
  // The class is the 1-based position of the symbol, so a symbol at index 2 is class 3.
  const std::string_view classes = libs.mnchsym.view();
  const std::size_t at = classes.find(symbol);
  if (at == std::string_view::npos) return 0;
  const int c = static_cast<int>(at) + 1;
  // The class must also fit the first extent of the allocated amnch table, otherwise 0.
  return libs.amnch.allocated() && c <= libs.amnch.extent(1) ? c : 0;
}

bool add_binormal(model& mdl, int r, int c, const libraries& libs)
{
  // Only the first atom of each dihedral is tested against the undefined marker.
  if (mdl.idihres(1, phi, r) == undefined_atom || mdl.idihres(1, psi, r) == undefined_atom) return false;
  const int t = mdl.seq.irestyp(r);
  // The residue type indexes amnch's third extent; other types make no restraint.
  if (t < 1 || t > libs.amnch.extent(3)) return false;
  // Eight atoms: the phi quadruple, then the psi quadruple.
  const int atoms[] = {mdl.idihres(1, phi, r), mdl.idihres(2, phi, r), mdl.idihres(3, phi, r), mdl.idihres(4, phi, r),
                       mdl.idihres(1, psi, r), mdl.idihres(2, psi, r), mdl.idihres(3, psi, r), mdl.idihres(4, psi, r)};
  // A leading 1.0, then the class-c, type-t entries of amnch, smnch and rmnch.
  const float params[] = {1.0f,           libs.amnch(c, 1, t), libs.amnch(c, 2, t),
                          libs.smnch(c, 1, t), libs.smnch(c, 2, t), libs.rmnch(c, t)};
  restraint_routines::addone(mdl.rsr, atoms, params, form_binormal, 1, feature_dihedral, group_mnch_binormal);
  return true;
}

bool add_distance(model& mdl, int r1, std::string_view name1, int r2, std::string_view name2, float mean, float sd,
                  int group)
{
  const int a = atom_residue_routines::find_atom_name(mdl.cd, mdl.seq.nres, r1, name1);
  const int b = atom_residue_routines::find_atom_name(mdl.cd, mdl.seq.nres, r2, name2);
  // find_atom_name gives 0 for a missing atom; then nothing is added.
  if (a == 0 || b == 0) return false;
  const int atoms[] = {a, b};
  const float params[] = {mean, sd};
  restraint_routines::addone(mdl.rsr, atoms, params, form_gaussian, 1, feature_distance, group);
  return true;
}

void require_in_range(std::string_view routine, std::string_view argument, int value, int limit)
{
  // Fails for 0 or negative values as well as values above limit.
  if (value < 1 || value > limit) io_routines::wrtmsg_fail(757, routine, {.I = {value, limit}, .S = {argument}});
}

}  // namespace trv::mnch_restraints
