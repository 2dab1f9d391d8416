// Template data of alignment entries: accessibility, residue neighbours
// with their report, and dihedral angles.
#include "features/getdata_routines.hpp"

#include "modelio/record_line.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/special_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace trv::getdata_routines {

namespace {

// Probe radius and surface step for psa. They are copied into non-const locals before the call.
constexpr float acc_probe = 1.4f;
constexpr float acc_step = 0.1f;

// Atoms first..last (1-based, inclusive; empty when last < first) of residue r.
struct atom_range {
  // The defaults give an empty range, since last < first.
  std::int32_t first = 1, last = 0;
};
atom_range atoms_of_residue(const ca_atoms& a, std::int32_t r)
{
  const auto at = [&](std::int32_t k) { return a.iatmr1[static_cast<std::size_t>(k - 1)]; };
  // A residue ends just before the next residue's first atom, and the last residue ends at natm.
  // With iatmr1 = 1, 5 and natm = 9, residue 1 holds atoms 1 to 4 and residue 2 holds atoms 5 to
  // 9.
  const std::int32_t next = r < a.nres ? at(r + 1) : a.natm + 1;
  return {std::max(at(r), 1), std::min(next - 1, a.natm)};
}

}  // namespace

// The spans view cd's arrays and are cut to natm atoms and nres residues; a count of zero or less
// leaves its spans empty. The result must not outlive cd.
ca_atoms atoms_of(const coordinates& cd, std::int32_t nres)
{
  const auto natm = static_cast<std::size_t>(std::max(cd.natm, 0));
  const auto n = static_cast<std::size_t>(std::max(nres, 0));
  ca_atoms a;
  a.natm = cd.natm;
  a.nres = nres;
  if (natm > 0) {
    a.x = cd.x.elements().first(natm);
    a.y = cd.y.elements().first(natm);
    a.z = cd.z.elements().first(natm);
    a.atmnam = cd.atmnam.elements().first(natm);
    a.iresatm = cd.iresatm.elements().first(natm);
  }
  if (n > 0) a.iatmr1 = cd.iatmr1.elements().first(n);
  return a;
}

// idsta1 receives each residue's CA atom number and idsta2 its SG atom number.
void index_ca_and_sg(structure& struc, std::int32_t nres)
{
  const coordinates& cd = struc.cd;
  const auto n = static_cast<std::size_t>(std::max(nres, 0));
  atom_residue_routines::fndatmi(nres, cd.natm, cd.atmnam.elements(), cd.iatmr1.elements(), "CA",
                                 struc.idsta1.elements().first(n));
  atom_residue_routines::fndatmi(nres, cd.natm, cd.atmnam.elements(), cd.iatmr1.elements(), "SG",
                                 struc.idsta2.elements().first(n));
}

// ---- Accessibility ------------------------------------------------------------------

void mkapsa(std::int32_t n, alignment& aln, int column, int surface_type, const libraries& libs)
{
  // The column must lie within one psa record; otherwise message 872 goes through wrtmsg_fail.
  if (column < 1 || column > psa_routines::record_length)
    io_routines::wrtmsg_fail(872, "mkapsa", {.R = {static_cast<float>(column)}, .S = {" column", "1 to 10"}});
  // A missing topology only produces message 637; the work goes on.
  if (!atom_residue_routines::topology_read(libs)) io_routines::wrtmsg(637, "mkapsa");

  for_each_stale_template(kind_accessibility, n, aln, [&](std::int32_t i) {
    structure& struc = aln.struc(i);
    const sequence& seq = aln.seq(i);
    coordinates& cd = struc.cd;
    const auto natm = static_cast<std::size_t>(std::max(cd.natm, 0));
    const std::int32_t nres = seq.nres;

    std::vector<std::int32_t> types(natm);
    bool warned = false;
    for (std::size_t j = 0; j < natm; ++j) {
      const std::int32_t r = cd.iresatm.elements()[j];
      // An atom whose residue number is outside 1..nres gets residue type 0.
      const int t = r >= 1 && r <= nres ? seq.irestyp(r) : 0;
      types[j] = atom_residue_routines::iup2crm(cd.atmnam.elements()[j].view(), t, warned, libs);
      // An atom type that cannot be resolved becomes the undefined type; anything still outside
      // 1..natmtyp produces message 281.
      if (types[j] == 0) types[j] = special_common::iatund;
      if (types[j] < 1 || types[j] > libs.natmtyp)
        io_routines::wrtmsg_fail(281, "mkapsa", {.I = {t}, .S = {cd.atmnam.elements()[j].view(), "UNDF"}});
    }
    // The radius set follows the topology submodel, clamped to 1..11. The table reads natmtyp
    // consecutive values starting at vdwcnt(1, set).
    const int set = std::clamp(libs.topology.submodel, 1, 11);
    const std::span<const float> radius_table(&libs.vdwcnt(1, set), static_cast<std::size_t>(libs.natmtyp));

    psa_routines::atom_set atoms;
    const ca_atoms a = atoms_of(cd, nres);
    atoms.x = a.x;
    atoms.y = a.y;
    atoms.z = a.z;
    atoms.natm = cd.natm;
    atoms.nres = nres;
    atoms.iatmr1 = a.iatmr1;
    atoms.iattyp = types;
    atoms.irestyp = seq.irestyp.elements().first(static_cast<std::size_t>(std::max(nres, 0)));
    atoms.atmnam = a.atmnam;

    std::vector<float> radius(natm), area(natm);
    std::vector<float> resacc(static_cast<std::size_t>(psa_routines::record_length) *
                              static_cast<std::size_t>(std::max(nres, 0)));
    float probe = acc_probe, step = acc_step;
    psa_routines::psa(surface_type, probe, step, atoms, radius_table, radius, area, resacc);
    // Per-atom areas go into atmacc. The residue value is word `column` of that residue's record
    // of record_length values: with record_length 10 and column 3, residue 2 reads resacc[12].
    std::copy(area.begin(), area.end(), cd.atmacc.elements().begin());
    for (std::int32_t r = 1; r <= nres; ++r)
      struc.acc(r) = resacc[static_cast<std::size_t>(psa_routines::record_length * (r - 1) + column - 1)];
  });
}

// ---- Neighbours ----------------------------------------------------------------------

void neighs(const ca_atoms& atoms, float contact_distance, int slots, bool side_chains_only,
            std::span<std::int32_t> counts, std::span<std::int32_t> lists)
{
  const std::int32_t n = std::max(atoms.nres, 0);
  TRV_ASSERT(slots >= 1 && counts.size() >= static_cast<std::size_t>(n) &&
                 lists.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(slots) &&
                 atoms.iatmr1.size() >= static_cast<std::size_t>(n),
             "getdata_routines");
  // Side-chain-only contacts are not served: message 294 goes through wrtmsg_fail.
  if (side_chains_only) io_routines::wrtmsg_fail(294, "neighs");

  // Each residue's atoms lie within `reach` of their first atom: a residue
  // pair whose first atoms are farther apart than both reaches and the
  // contact distance cannot touch, so most pairs cost one distance.
  const auto px = [&](std::int32_t k) { return atoms.x[static_cast<std::size_t>(k - 1)]; };
  const auto py = [&](std::int32_t k) { return atoms.y[static_cast<std::size_t>(k - 1)]; };
  const auto pz = [&](std::int32_t k) { return atoms.z[static_cast<std::size_t>(k - 1)]; };
  std::vector<atom_range> range(static_cast<std::size_t>(n));
  std::vector<float> reach(static_cast<std::size_t>(n), 0.0f);
  for (std::int32_t r = 1; r <= n; ++r) {
    // A residue with one atom has reach 0.
    const atom_range g = atoms_of_residue(atoms, r);
    range[static_cast<std::size_t>(r - 1)] = g;
    float far = 0.0f;
    for (std::int32_t k = g.first + 1; k <= g.last; ++k)
      far = std::max(far, algebra_routines::dist1(px(g.first), py(g.first), pz(g.first), px(k), py(k), pz(k)));
    reach[static_cast<std::size_t>(r - 1)] = far;
  }
  const auto touch = [&](std::int32_t e, std::int32_t f) {
    const atom_range ge = range[static_cast<std::size_t>(e - 1)], gf = range[static_cast<std::size_t>(f - 1)];
    // A residue with no atoms touches nothing.
    if (ge.last < ge.first || gf.last < gf.first) return false;
    const float d0 = algebra_routines::dist1(px(ge.first), py(ge.first), pz(ge.first), px(gf.first), py(gf.first),
                                             pz(gf.first));
    // Generous bound: rounding of the reaches never hides a contact.
    const float bound = reach[static_cast<std::size_t>(e - 1)] + reach[static_cast<std::size_t>(f - 1)] +
                        contact_distance;
    // By the triangle inequality, any atom pair is at least d0 minus both reaches apart. Beyond
    // the bound, no pair can come within contact_distance.
    if (d0 > bound * 1.0001f + 1e-3f) return false;
    // Otherwise every atom pair is compared; the first pair within contact_distance, boundary
    // included, ends the search.
    for (std::int32_t a = ge.first; a <= ge.last; ++a)
      for (std::int32_t b = gf.first; b <= gf.last; ++b)
        if (algebra_routines::dist1(px(a), py(a), pz(a), px(b), py(b), pz(b)) <= contact_distance) return true;
    return false;
  };

  // The relation is symmetric: each pair is tested once, and pushing in
  // the order of the outer residue keeps every list increasing.
  std::vector<std::vector<std::int32_t>> found(static_cast<std::size_t>(n));
  // f starts at e + 1, so a residue is never its own neighbour.
  for (std::int32_t e = 1; e <= n; ++e)
    for (std::int32_t f = e + 1; f <= n; ++f)
      if (touch(e, f)) {
        found[static_cast<std::size_t>(e - 1)].push_back(f);
        found[static_cast<std::size_t>(f - 1)].push_back(e);
      }

  for (std::int32_t e = 1; e <= n; ++e) {
    std::int32_t& count = counts[static_cast<std::size_t>(e - 1)];
    const auto slot = [&](std::int32_t j) -> std::int32_t& {
      return lists[static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(slots) + static_cast<std::size_t>(j - 1)];
    };
    // Neighbours are stored as 1-based residue numbers in slots 1..count of row e.
    count = 0;
    for (const std::int32_t f : found[static_cast<std::size_t>(e - 1)]) {
      ++count;
      // Each neighbour beyond `slots` writes message 292, and the count is held at slots. The last
      // slot is overwritten each time, so it ends with the highest-numbered neighbour.
      if (count > slots) {
        io_routines::wrtmsg(292, "neighs", {.I = {count, slots}});
        --count;
      }
      slot(count) = f;
    }
  }
}

void mkangh(std::int32_t n, alignment& aln, float contact_distance, bool side_chains_only)
{
  for_each_stale_template(kind_neighbours, n, aln, [&](std::int32_t i) {
    structure& struc = aln.struc(i);
    const std::int32_t nres = aln.seq(i).nres;
    // Each residue has max_neighbours slots: counts go to neigh and lists to ineigh, and only
    // stale templates are redone.
    neighs(atoms_of(struc.cd, nres), contact_distance, max_neighbours, side_chains_only, struc.neigh.elements(),
           struc.ineigh.elements());
  });
}

void wrngh(std::string_view file, std::span<const std::int32_t> counts, std::span<const std::int32_t> lists,
           const residue_labels& residues, std::int32_t n, bool side_chains_only, float contact_distance)
{
  n = std::max(n, 0);
  const auto un = static_cast<std::size_t>(n);
  TRV_ASSERT(counts.size() >= un && lists.size() >= un * max_neighbours && residues.resnum.size() >= un &&
                 residues.inscode.size() >= un && residues.resnam.size() >= un && residues.chain.size() >= un,
             "getdata_routines");
  OpenFile fh(file, "w");
  // The header text gives the layout; the fixed columns of each residue line below follow it.
  io_routines::writelinef(fh, "NEAREST NEIGHBOURS");
  io_routines::writelinef(fh, "FORMAT   : RES INDEX (I4,1X), RES NUMBER (A5,1X), ");
  io_routines::writelinef(fh, "           RES TYPE (A3,1X), CHAIN ID (A1,1X),");
  io_routines::writelinef(fh, "           NUMBER OF NEIGHBOURS (I3)");
  io_routines::writelinef(fh, "           (FOLLOWED BY THAT MANY NEIGHBOURS INDICES)");
  io_routines::writelinef(fh, side_chains_only ? "ONLY SDCH: YES" : "ONLY SDCH: NO");
  record_line line;
  line.text(1, 11, "CONT DIST: ");
  line.real(12, 17, contact_distance, 2);
  io_routines::writelinef(fh, line.view());
  line.clear();
  line.text(1, 11, "TOTAL RES: ");
  line.integer(12, 17, n);
  io_routines::writelinef(fh, line.view());
  io_routines::writelinef(fh, "START --------------------------------------------");

  std::string more;
  for (std::size_t k = 0; k < un; ++k) {
    const std::int32_t count = counts[k];
    line.clear();
    line.integer(1, 4, static_cast<long long>(k) + 1);
    // Columns 6 to 10 hold the residue number with its insertion code, 12 to 14 the name cut to
    // three characters, 16 the chain, and 18 to 20 the count.
    line.text(6, 10, atom_residue_routines::num_inscode_to_resid5(residues.resnum[k], residues.inscode[k][0]).padded());
    line.text(12, 14, residues.resnam[k].padded().substr(0, 3));
    line.text(16, 16, std::string_view(&residues.chain[k], 1));
    line.integer(18, 20, count);
    io_routines::writelinef(fh, line.view());
    // A residue without neighbours gets only its own line.
    if (count < 1) continue;
    more.clear();
    // At most max_neighbours indices are written, each right-aligned in five columns, and the
    // trailing blanks are trimmed.
    for (std::int32_t j = 1; j <= std::min(count, max_neighbours); ++j) {
      char digits[16];
      const int w = std::snprintf(digits, sizeof digits, "%5d", lists[k * max_neighbours + static_cast<std::size_t>(j - 1)]);
      more.append(digits, static_cast<std::size_t>(std::max(w, 0)));
    }
    io_routines::writelinef(fh, rtrim_blanks(more));
  }
  fh.close();
}

void residue_values_to_atoms(const ca_atoms& atoms, std::span<const float> values, std::span<float> biso)
{
  const auto natm = static_cast<std::size_t>(std::max(atoms.natm, 0));
  TRV_ASSERT(biso.size() >= natm && atoms.iresatm.size() >= natm, "getdata_routines");
  for (std::size_t j = 0; j < natm; ++j) {
    const std::int32_t r = atoms.iresatm[j];
    // Each atom takes its residue's value; an atom whose residue number has no entry in values
    // gets 0.
    biso[j] = r >= 1 && static_cast<std::size_t>(r) <= values.size() ? values[static_cast<std::size_t>(r - 1)] : 0.0f;
  }
}

void ngh_data(const ca_atoms& atoms, const residue_labels& residues, std::string_view root, float contact_distance,
              bool side_chains_only, std::span<float> biso)
{
  const auto n = static_cast<std::size_t>(std::max(atoms.nres, 0));
  std::vector<std::int32_t> counts(n), lists(n * max_neighbours);
  neighs(atoms, contact_distance, max_neighbours, side_chains_only, counts, lists);
  // A blank root writes no report; otherwise the report goes to root plus ".ngh".
  if (!rtrim_blanks(root).empty())
    wrngh(std::string(rtrim_blanks(root)) + ".ngh", counts, lists, residues, atoms.nres, side_chains_only,
          contact_distance);
  // Counts are converted to floats so they spread to atoms the way bend values do.
  const std::vector<float> values(counts.begin(), counts.end());
  residue_values_to_atoms(atoms, values, biso);
}

// ---- Dihedral angles -----------------------------------------------------------------

void mkadih(std::int32_t n, alignment& aln, int ntypes, const libraries& libs)
{
  // The number of dihedral types is clamped to 0..max_dihedral_types before use.
  ntypes = std::clamp(ntypes, 0, dihedral_routines::max_dihedral_types);
  for_each_stale_template(kind_dihedrals, n, aln, [&](std::int32_t i) {
    structure& struc = aln.struc(i);
    const sequence& seq = aln.seq(i);
    const std::int32_t nres = seq.nres;
    const std::span<const int> types = seq.irestyp.elements().first(static_cast<std::size_t>(std::max(nres, 0)));
    // The dihedrals of each stale template are written into struc.dih, computed from views of its
    // coordinates and the residue types.
    dihedral_routines::diheds(dihedral_routines::atoms_of(struc.cd, nres), types, ntypes, {}, libs, struc.dih);
  });
}

}  // namespace trv::getdata_routines
