// The write_data command (see write_data_module.hpp).
#include "analysis/write_data_module.hpp"

#include "analysis/atom_radii.hpp"

#include "build/detect_h_bonds_routines.hpp"
#include "features/getdata_routines.hpp"
#include "objects/array.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace trv::write_data_module {
namespace {

// Routine name under which this command allocates its arrays, builds its tables and fails with
// 405.
constexpr std::string_view routine = "write_data";

// What every step shares: the model, the settings and the residue labels
// of the files.
struct command {
  const model_data& m;
  const settings& s;
  const libraries& libs;
  std::string root;                      // without trailing blanks
  std::vector<FixedText<4>> resnam;      // 4-character residue names
  std::vector<char> chain_first;         // first character of each chain identifier

  // An empty root, trimmed at construction, turns off every report file; HBONDS fails without one.
  bool writes_files() const { return !root.empty(); }
  std::string file(std::string_view extension) const { return root + std::string(extension); }

  // The labels refer to the model's residue arrays and to this command's own name and chain
  // vectors, so they must not outlive the command.
  psa_routines::residue_labels labels() const { return {m.resnum, m.inscode, resnam, chain_first}; }

  // biso of every atom := value(residue of the atom).
  template <class Value>
  void set_biso(Value&& value) const
  {
    // value is called once per atom with the 1-based residue number from iresatm, so every atom of
    // a residue ends with the same B value.
    for (int i = 0; i < m.natm; ++i) {
      const auto k = static_cast<std::size_t>(i);
      m.biso[k] = value(m.iresatm[k]);
    }
  }
};

// A 1-based work array of n elements (at least one) under the command's
// name; n comes from 32-bit counts of the model.
template <class T>
void allocate(Array<T, 1>& a, std::int64_t n, std::string_view name)
{
  // The upper bound is max(n, 1), so an empty model still gets a one-element array; the assertion
  // keeps products of counts within the 32-bit bound.
  TRV_ASSERT(n <= std::numeric_limits<std::int32_t>::max(), "write_data");
  a.resize(1, static_cast<std::int32_t>(std::max<std::int64_t>(n, 1)), false, routine, name);
}

// ---- PSA -------------------------------------------------------------------------

void psa_step(const command& c, bool atomic_sol)
{
  const model_data& m = c.m;
  Array<std::int32_t, 1> iattyp;
  atom_radii::type_atoms({m.natm, m.atmnam, m.iresatm, m.irestyp}, c.libs, routine, iattyp);

  Array<float, 1> table, radius, resacc;
  atom_radii::radius_table(c.libs, c.s.radii_factor, routine, table);
  allocate(radius, m.natm, "radius");
  // Accessibility is stored in records of record_length floats per residue; residue r's record
  // starts at element record_length * (r - 1) + 1.
  allocate(resacc, static_cast<std::int64_t>(psa_routines::record_length) * m.nres, "resacc");

  // Local copies of probe and step are passed to psa and afterwards to both report writers.
  float probe = c.s.probe, step = c.s.step;
  const psa_routines::atom_set atoms = {m.x, m.y, m.z, m.natm, m.nres, m.iatmr1, iattyp.elements(), m.irestyp,
                                        m.atmnam};
  psa_routines::psa(c.s.access_type, probe, step, atoms, table.elements(), radius.elements(), m.atmacc,
                    resacc.elements());

  if (c.writes_files()) {
    const psa_routines::atom_labels atom_labels = {m.atmnam, m.iresatm, m.x, m.y, m.z, radius.elements(),
                                                   m.atmacc, m.natm};
    psa_routines::wrsol(c.file(".sol"), c.labels(), m.nres, atom_labels, probe, step, c.s.access_type,
                        c.s.radii_factor);
    psa_routines::wrpsa(c.file(".psa"), resacc.elements(), m.nres, c.labels(), probe, step, c.s.access_type);
  }

  // With ATOMIC_SOL each atom's own area goes to B; otherwise every atom gets one column of its
  // residue's record.
  if (atomic_sol) {
    std::copy_n(m.atmacc.begin(), m.natm, m.biso.begin());
  } else {
    // An out-of-range column is pulled to the nearest valid one: data_column 0 reads column 1, and
    // anything above record_length reads the last column.
    const int column = std::clamp(c.s.data_column, 1, psa_routines::record_length);
    c.set_biso([&](int r) { return resacc(psa_routines::record_length * (r - 1) + column); });
  }
}

// ---- DIH -------------------------------------------------------------------------

void dih_step(const command& c)
{
  const model_data& m = c.m;
  // The library's type count is limited to the array width; the array always has
  // max_dihedral_types columns and at least one row.
  const int ntypes = std::clamp(c.libs.mxdihlib, 0, dihedral_routines::max_dihedral_types);
  Array<float, 2> angles;
  angles.resize({Bounds{1, std::max(m.nres, 1)}, Bounds{1, dihedral_routines::max_dihedral_types}}, false, routine,
                "dihedrals");
  const dihedral_routines::atom_data atoms = {m.x, m.y, m.z, m.atmnam, m.iresatm, m.iatmr1, m.natm, m.nres};
  dihedral_routines::diheds(atoms, m.irestyp, ntypes, {}, c.libs, angles);

  if (c.writes_files()) {
    std::vector<dihedral_routines::residue_label> residues;
    residues.reserve(static_cast<std::size_t>(m.nres));
    for (std::size_t r = 0; r < static_cast<std::size_t>(m.nres); ++r)
      residues.push_back({m.resnum[r], m.inscode[r].padded(), c.resnam[r].padded(), m.chain[r].padded()});
    dihedral_routines::wrdih(c.file(".dih"), angles, residues, ntypes);
  }

  // The column is clamped to the computed types; with none it reads column 1, which the array
  // still has.
  const int column = std::clamp(c.s.data_column, 1, std::max(ntypes, 1));
  c.set_biso([&](int r) { return angles(r, column); });
}

// ---- NGH, SSM, CRV (per-residue data of the template machinery) -----------------------

getdata_routines::ca_atoms atoms_of(const model_data& m)
{
  return {m.x, m.y, m.z, m.atmnam, m.iresatm, m.iatmr1, m.natm, m.nres};
}

void ngh_step(const command& c)
{
  getdata_routines::ngh_data(atoms_of(c.m), c.labels(), c.root, c.s.neighbour_distance, c.s.sidechain_neighbours,
                             c.m.biso);
}

void ssm_step(const command& c) { getdata_routines::ssm_data(atoms_of(c.m), c.labels(), c.libs, c.root, c.m.biso); }

void crv_step(const command& c)
{
  TRV_ASSERT(c.m.seq != nullptr, "write_data");
  getdata_routines::crv_data(*c.m.seq, atoms_of(c.m), c.m.biso);
}

// ---- HBONDS ------------------------------------------------------------------------

// The table of hydrogen bonds, root + ".hbnds"; biso is left as it is.
void hbonds_step(const command& c)
{
  // Without a root there is nowhere to write the table, so the step fails with 405 before any
  // detection runs.
  if (!c.writes_files()) io_routines::wrtmsg_fail(405, routine);
  const model_data& m = c.m;
  detect_h_bonds_routines::detect_h_bonds(
      c.s.donor_acceptor_lib,
      {m.natm, m.nres, m.x, m.y, m.z, m.atmnam, m.iresatm, m.iatmr1, m.irestyp, m.resnum, m.inscode, m.chain},
      c.file(".hbnds"), c.libs);
}

}  // namespace

void write_data(const optvar& output, const model_data& m, const settings& s, const libraries& libs)
{
  const auto natm = static_cast<std::size_t>(std::max(m.natm, 0));
  const auto nres = static_cast<std::size_t>(std::max(m.nres, 0));
  // Every span must cover the counts before any step runs, so a short array fails here rather than
  // partway through the steps.
  TRV_ASSERT(m.biso.size() >= natm && m.atmacc.size() >= natm && m.x.size() >= natm && m.y.size() >= natm &&
                 m.z.size() >= natm && m.atmnam.size() >= natm && m.iresatm.size() >= natm &&
                 m.iatmr1.size() >= nres && m.irestyp.size() >= nres && m.resnum.size() >= nres &&
                 m.inscode.size() >= nres && m.chain.size() >= nres,
             "write_data");
  const auto have = [&](std::string_view word) { return optvar_routines::have_opt(output, word); };

  // Residue labels are built once: the name comes from the residue type through the libraries, the
  // chain from the first character of the padded identifier.
  command c{m, s, libs, std::string(rtrim_blanks(s.root)), {}, {}};
  c.resnam.reserve(nres);
  c.chain_first.reserve(nres);
  for (std::size_t r = 0; r < nres; ++r) {
    c.resnam.push_back(atom_residue_routines::int2crm(m.irestyp[r], libs));
    c.chain_first.push_back(m.chain[r].padded()[0]);
  }

  // Steps run in this fixed order whatever the order of words in OUTPUT. The last of PSA to CRV
  // that runs decides biso, and HBONDS never touches it.
  if (have("PSA")) psa_step(c, have("ATOMIC_SOL"));
  if (have("NGH")) ngh_step(c);
  if (have("DIH")) dih_step(c);
  if (have("SSM")) ssm_step(c);
  if (have("CRV")) crv_step(c);
  if (have("HBONDS")) hbonds_step(c);
}

}  // namespace trv::write_data_module
