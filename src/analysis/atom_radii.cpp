// Atom types and radius tables of the analysis commands (see atom_radii.hpp).
#include "analysis/atom_radii.hpp"

#include "residues/atom_residue_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>

namespace trv::atom_radii {

void type_atoms(const atom_names& atoms, const libraries& libs, std::string_view routine,
                Array<std::int32_t, 1>& types)
{
  if (libs.topology.maxrestop < 1) io_routines::wrtmsg(637, routine);
  types.resize(1, std::max(atoms.natm, 1), false, routine, "iattyp");
  bool warned = false;
  for (int i = 1; i <= atoms.natm; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    const int t = atoms.irestyp[static_cast<std::size_t>(atoms.iresatm[k] - 1)];
    types(i) = atom_residue_routines::iup2crm(atoms.atmnam[k].view(), t, warned, libs);
    // A topology type that the atom-type list lacks (a radii library read
    // after the topology) has no radius.
    if (types(i) < 1 || types(i) > libs.natmtyp)
      io_routines::wrtmsg_fail(247, routine, {.I = {types(i), libs.natmtyp}});
  }
}

void radius_table(const libraries& libs, float radii_factor, std::string_view routine, Array<float, 1>& table)
{
  const int column = libs.topology.submodel;
  if (column < 1 || column > libs.nvdwset) io_routines::wrtmsg_fail(873, routine, {.I = {column, libs.nvdwset}});
  table.resize(1, std::max(libs.natmtyp, 1), false, routine, "radius_table");
  for (int t = 1; t <= libs.natmtyp; ++t) table(t) = libs.vdwcnt(t, column) * radii_factor;
}

}  // namespace trv::atom_radii
