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

constexpr float min_distance = 2.5f;
constexpr float max_distance = 3.5f;
constexpr float min_angle = 120.0f;

constexpr std::array<std::string_view, 2> header = {
    "#   DONOR                ACCEPTOR",
    "#   RES    ATOM          RES    ATOM    HBOND_TYPE  DISTANCE ANGLE(D-A-AA)",
};

// What the table prints of each residue.
struct residue_labels {
  std::vector<FixedText<5>> resid;   // number and insertion code
  std::vector<char> chain;           // first character of the chain identifier
  std::vector<FixedText<4>> charmm;  // CHARMM residue name
};

residue_labels labels_of(const model& mdl, const libraries& libs)
{
  const int nres = mdl.seq.nres;
  residue_labels out;
  for (int r = 1; r <= nres; ++r) {
    out.resid.push_back(atom_residue_routines::num_inscode_to_resid5(mdl.cd.resnum(r), mdl.cd.inscode(r)[0]));
    const int c = atom_residue_routines::chain_for_residue(mdl.seq, r);
    out.chain.push_back(c > 0 ? mdl.seq.segid(c)[0] : ' ');
    out.charmm.push_back(atom_residue_routines::int2crm(mdl.seq.irestyp(r), libs));
  }
  return out;
}

// Fw.d at the end of `line`, locale-free; w asterisks when it does not fit.
void put_f(std::string& line, float value, int width, int decimals)
{
  char digits[64];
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
void put_atom(std::string& line, int first, int atom, const model& mdl, const residue_labels& labels)
{
  const auto r = static_cast<std::size_t>(mdl.cd.iresatm(atom) - 1);
  to_column(line, first);
  line += labels.resid[r].padded();
  line += ' ';
  line += labels.chain[r];
  line += ' ';
  line += labels.charmm[r].padded();
  line += ' ';
  line += mdl.cd.atmnam(atom).padded();
}

}  // namespace

void detect_h_bonds(const model& mdl, std::string_view library, std::string_view output, const libraries& libs)
{
  const coordinates& cd = mdl.cd;
  const int natm = cd.natm, nres = mdl.seq.nres;
  const auto capacity = static_cast<std::size_t>(natm);
  std::vector<FixedText<2>> donor_types(capacity), acceptor_types(capacity);
  std::vector<int> donors(capacity), acceptors(capacity), antecedents(capacity);
  std::vector<FixedText<3>> residue_names;
  for (int r = 1; r <= nres; ++r) residue_names.push_back(atom_residue_routines::int2str(mdl.seq.irestyp(r), libs));
  std::int32_t ndonor = 0, nacceptor = 0;
  rdlib_routines::rd_dnr_accpt(library, {donor_types, acceptor_types, donors, acceptors, antecedents}, natm, nres,
                               cd.iatmr1.elements(), cd.iresatm.elements(), cd.atmnam.elements(), residue_names,
                               ndonor, nacceptor);

  const residue_labels labels = labels_of(mdl, libs);
  const float* x = cd.x.data();
  const float* y = cd.y.data();
  const float* z = cd.z.data();
  std::vector<std::string> lines;
  std::string line;
  for (int d = 0; d < ndonor; ++d) {
    const int donor = donors[static_cast<std::size_t>(d)];
    for (int a = 0; a < nacceptor; ++a) {
      const auto k = static_cast<std::size_t>(a);
      const int acceptor = acceptors[k], antecedent = antecedents[k];
      if (donor < 1 || acceptor < 1 || antecedent < 1) continue;
      if (std::abs(cd.iresatm(donor) - cd.iresatm(acceptor)) < 2) continue;
      const float distance =
          algebra_routines::dist1(cd.x(donor), cd.y(donor), cd.z(donor), cd.x(acceptor), cd.y(acceptor), cd.z(acceptor));
      if (distance < min_distance || distance > max_distance) continue;
      const float angle = algebra_routines::angle_3pts(x, y, z, std::array<int, 3>{antecedent, acceptor, donor});
      if (angle < min_angle) continue;

      line.clear();
      put_atom(line, 1, donor, mdl, labels);
      put_atom(line, 22, acceptor, mdl, labels);
      to_column(line, 43);
      line += donor_types[static_cast<std::size_t>(d)].padded();
      line += '-';
      line += acceptor_types[k].padded();
      to_column(line, 53);
      put_f(line, distance, 6, 2);
      to_column(line, 63);
      put_f(line, angle, 6, 2);
      lines.emplace_back(rtrim_blanks(line));
    }
  }

  OpenFile fh(output, "w");
  for (const std::string_view h : header) io_routines::writelinef(fh, h);
  for (const std::string& l : lines) io_routines::writelinef(fh, l);
  fh.close();
}

}  // namespace trv::detect_h_bonds_routines
