// Hydrogen-bond table: donor and acceptor lists from the library, the
// geometric test of every donor-acceptor pair, and the fixed-column lines.
// The table is composed in memory and written only once it is complete.
#include "build/detect_h_bonds_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

namespace trv::detect_h_bonds_routines {
namespace {

// Pairs are kept when 2.5 <= distance <= 3.5 A and angle >= 120 degrees; the limits themselves
// pass.
constexpr float min_distance = 2.5f;
constexpr float max_distance = 3.5f;
constexpr float min_angle = 120.0f;

// Both lines are written even when no bond is found.
constexpr std::array<std::string_view, 2> header = {
    "#   DONOR                ACCEPTOR",
    "#   RES    ATOM          RES    ATOM    HBOND_TYPE  DISTANCE ANGLE(D-A-AA)",
};

// What the table prints of each residue, from 0.
struct residue_labels {
  // Indexed from 0 by residue number - 1, as put_atom does.
  std::vector<FixedText<5>> resid;   // number and insertion code
  std::vector<FixedText<4>> charmm;  // CHARMM residue name
};

// Built once per call so that each bond line only looks labels up.
residue_labels labels_of(const atoms_view& m, const libraries& libs)
{
  residue_labels out;
  for (std::size_t r = 0; r < static_cast<std::size_t>(m.nres); ++r) {
    out.resid.push_back(atom_residue_routines::num_inscode_to_resid5(m.resnum[r], m.inscode[r][0]));
    out.charmm.push_back(atom_residue_routines::int2crm(m.irestyp[r], libs));
  }
  return out;
}

// Fw.d at the end of `line`, locale-free; w asterisks when it does not fit.
void put_f(std::string& line, float value, int width, int decimals)
{
  char digits[64];
  // Example: 3.14159 with width 6 and 2 decimals gives "3.14" padded to "  3.14"; 12345.678 gives
  // "12345.68", eight characters, so six asterisks are written.
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, static_cast<double>(value), std::chars_format::fixed, decimals);
  const auto n = static_cast<int>(end - digits);
  if (error != std::errc() || n > width) {
    line.append(static_cast<std::size_t>(width), '*');
    return;
  }
  line.append(static_cast<std::size_t>(width - n), ' ');
  line.append(digits, static_cast<std::size_t>(n));
}

// Blanks up to column `column` - 1, so the next text starts there.
void to_column(std::string& line, int column) { line.resize(static_cast<std::size_t>(column - 1), ' '); }

// One side of a bond: residue field, chain, residue name and atom name
// from column `first`.
void put_atom(std::string& line, int first, int atom, const atoms_view& m, const residue_labels& labels)
{
  // iresatm gives the atom's 1-based residue; subtracting 1 indexes the labels.
  const auto r = static_cast<std::size_t>(m.iresatm[static_cast<std::size_t>(atom - 1)] - 1);
  to_column(line, first);
  line += labels.resid[r].padded();
  line += ' ';
  // Only the first character of the chain field is printed.
  line += m.chain[r][0];
  line += ' ';
  line += labels.charmm[r].padded();
  line += ' ';
  line += m.atmnam[static_cast<std::size_t>(atom - 1)].padded();
}

}  // namespace

void detect_h_bonds(std::string_view library, const atoms_view& m, std::string_view output, const libraries& libs)
{
  // The library reader gets arrays of natm slots to fill; ndonor and nacceptor say how many it
  // used.
  const auto capacity = static_cast<std::size_t>(m.natm);
  std::vector<FixedText<2>> donor_types(capacity), acceptor_types(capacity);
  std::vector<int> donors(capacity), acceptors(capacity), antecedents(capacity);
  std::vector<FixedText<3>> residue_names;
  for (std::size_t r = 0; r < static_cast<std::size_t>(m.nres); ++r)
    residue_names.push_back(atom_residue_routines::int2str(m.irestyp[r], libs));
  std::int32_t ndonor = 0, nacceptor = 0;
  rdlib_routines::rd_dnr_accpt(library, {donor_types, acceptor_types, donors, acceptors, antecedents}, m.natm,
                               m.nres, m.iatmr1, m.iresatm, m.atmnam, residue_names, ndonor, nacceptor);

  const residue_labels labels = labels_of(m, libs);
  const auto residue = [&](int atom) { return m.iresatm[static_cast<std::size_t>(atom - 1)]; };
  const auto at = [](std::span<const float> c, int atom) { return c[static_cast<std::size_t>(atom - 1)]; };
  std::vector<std::string> lines;
  std::string line;
  for (int d = 0; d < ndonor; ++d) {
    const int donor = donors[static_cast<std::size_t>(d)];
    for (int a = 0; a < nacceptor; ++a) {
      const auto k = static_cast<std::size_t>(a);
      const int acceptor = acceptors[k], antecedent = antecedents[k];
      // A donor, acceptor or antecedent below 1 is skipped.
      if (donor < 1 || acceptor < 1 || antecedent < 1) continue;
      // Same or adjacent residues are not tested. For example, residues 5 and 6 are skipped, while
      // 5 and 7 are tested.
      if (std::abs(residue(donor) - residue(acceptor)) < 2) continue;
      const float distance = algebra_routines::dist1(at(m.x, donor), at(m.y, donor), at(m.z, donor),
                                                     at(m.x, acceptor), at(m.y, acceptor), at(m.z, acceptor));
      if (distance < min_distance || distance > max_distance) continue;
      // The angle is taken at the acceptor, between its antecedent and the donor.
      const float angle = algebra_routines::angle_3pts(m.x.data(), m.y.data(), m.z.data(),
                                                       std::array<int, 3>{antecedent, acceptor, donor});
      if (angle < min_angle) continue;

      // Fixed columns: donor from 1, acceptor from 22, the donor-acceptor type pair at 43,
      // distance at 53, angle at 63.
      line.clear();
      put_atom(line, 1, donor, m, labels);
      put_atom(line, 22, acceptor, m, labels);
      to_column(line, 43);
      line += donor_types[static_cast<std::size_t>(d)].padded();
      line += '-';
      line += acceptor_types[k].padded();
      to_column(line, 53);
      put_f(line, distance, 6, 2);
      to_column(line, 63);
      put_f(line, angle, 6, 2);
      // Trailing blanks are trimmed before the line is stored.
      lines.emplace_back(rtrim_blanks(line));
    }
  }

  // The file is opened with "w" only after every pair is tested, so it is replaced in one pass
  // with the header and all lines.
  OpenFile fh(output, "w");
  for (const std::string_view h : header) io_routines::writelinef(fh, h);
  for (const std::string& l : lines) io_routines::writelinef(fh, l);
  fh.close();
}

void detect_h_bonds(const model& mdl, std::string_view library, std::string_view output, const libraries& libs)
{
  const coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  std::vector<FixedText<20>> chain;
  // Each residue's chain label is the segid of its chain. A residue for which chain_for_residue
  // gives 0 or less gets a default FixedText.
  for (int r = 1; r <= seq.nres; ++r) {
    const int c = atom_residue_routines::chain_for_residue(seq, r);
    chain.push_back(c > 0 ? seq.segid(c) : FixedText<20>());
  }
  const auto natm = static_cast<std::size_t>(cd.natm), nres = static_cast<std::size_t>(seq.nres);
  // The spans cover exactly natm atoms and nres residues of the model's arrays.
  const atoms_view atoms{.natm = cd.natm,
                         .nres = seq.nres,
                         .x = cd.x.elements().first(natm),
                         .y = cd.y.elements().first(natm),
                         .z = cd.z.elements().first(natm),
                         .atmnam = cd.atmnam.elements().first(natm),
                         .iresatm = cd.iresatm.elements().first(natm),
                         .iatmr1 = cd.iatmr1.elements().first(nres),
                         .irestyp = seq.irestyp.elements().first(nres),
                         .resnum = cd.resnum.elements().first(nres),
                         .inscode = cd.inscode.elements().first(nres),
                         .chain = chain};
  detect_h_bonds(library, atoms, output, libs);
}

}  // namespace trv::detect_h_bonds_routines
