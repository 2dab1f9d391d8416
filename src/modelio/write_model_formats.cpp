// Writing models: the CHARMM, UHBD and GRASP writers of write_model_module.
// Each writes every atom of a model in index order and ends with a message
// carrying the residue count, the atom count and the total charge.
#include "modelio/record_line.hpp"
#include "modelio/write_model_module.hpp"

#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/info_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace trv::write_model_module {

namespace {

// Only leading blanks go; trailing ones stay. An all-blank string gives an empty view.
std::string_view left_adjusted(std::string_view s)
{
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

int chain_number(const sequence& seq, int r) { return atom_residue_routines::chain_for_residue(seq, r); }

// Columns 13-16 of a GRASP atom line: the name moved to the left, from
// column 13 for a hydrogen named 1H.., 2H.. or 3H.., else its first three
// characters from column 14.
void put_grasp_name(record_line& line, const FixedText<4>& stored, const FixedText<2>& element)
{
  // For example, " 1HB" becomes "1HB". Since it starts with '1' and is a hydrogen, it goes from
  // column 13; " CA " becomes "CA " from column 14.
  const std::string_view name = left_adjusted(stored.view());
  const bool numbered_hydrogen = !name.empty() && (name[0] == '1' || name[0] == '2' || name[0] == '3') &&
                                 atom_residue_routines::is_hydrogen(stored.padded(), element.padded());
  if (numbered_hydrogen) line.text(13, 16, name);
  else line.text(14, 16, name);
}

}  // namespace

float totchrg(std::span<const float> charges, int n)
{
  float sum = 0.0f;
  // Sums the first n charges, clamped to the span's length; n of zero or less gives 0.
  const std::size_t count = std::min(charges.size(), static_cast<std::size_t>(std::max(n, 0)));
  for (std::size_t i = 0; i < count; ++i) sum += charges[i];
  return sum;
}

// ---- CHARMM ----------------------------------------------------------------------

void wrchrm(trv_file* fh, const model& mdl, const libraries& libs)
{
  const coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  FixedText<24> now;
  // The date and time fill the fixed 24-character buffer; the header drops their leading blanks.
  dattim_(std::span<char>(now.data(), now.length()));
  io_routines::writelinef(fh, "* Produced by TARVESSE: " + std::string(left_adjusted(now.view())));
  iserrorf_(fh);
  io_routines::writelinef(fh, "*");
  // "%5d" widens: a field of stars would read back as a title line.
  char count[16];
  // The atom count line is at least five columns wide, right-aligned.
  std::snprintf(count, sizeof count, "%5d", cd.natm);
  io_routines::writelinef(fh, count);
  record_line line;

  // One fixed-column line per real atom. Residue data come from the atom's residue r; coordinates
  // and charge are written with 5 decimals.
  for (int i = 1; i <= cd.natm; ++i) {
    const int r = cd.iresatm(i);
    line.clear();
    line.integer(1, 5, i);
    line.integer(6, 10, r);
    // The residue name is the CHARMM name of the residue's type, padded to the four columns.
    line.text(12, 15, atom_residue_routines::int2crm(seq.irestyp(r), libs).padded());
    line.text(17, 20, left_adjusted(cd.atmnam(i).view()));
    line.real(21, 30, cd.x(i), 5);
    line.real(31, 40, cd.y(i), 5);
    line.real(41, 50, cd.z(i), 5);
    line.integer(52, 53, chain_number(seq, r));
    line.text(54, 55, "SG");
    line.integer(57, 60, cd.resnum(r));
    line.real(61, 70, mdl.charge(i), 5);
    io_routines::writelinef(fh, line.view());
  }
  // The summary message gives nres, natm and the sum of the first natm charges.
  io_routines::wrtmsg(566, "wrchrm", {.I = {seq.nres, cd.natm}, .R = {totchrg(mdl.charge.elements(), cd.natm)}});
}

// ---- UHBD ----------------------------------------------------------------------------

uhbd_atoms uhbd_atoms_of(const model& mdl)
{
  // Gathers the model's arrays and counts so that wruhbd can be called without a model.
  return {.x = mdl.cd.x.elements(),
          .y = mdl.cd.y.elements(),
          .z = mdl.cd.z.elements(),
          .charges = mdl.charge.elements(),
          .names = mdl.cd.atmnam.elements(),
          .iresatm = mdl.cd.iresatm.elements(),
          .restyp = mdl.seq.irestyp.elements(),
          .natm = mdl.cd.natm,
          .nres = mdl.seq.nres};
}

void wruhbd(trv_file* fh, const uhbd_atoms& atoms, const libraries& libs)
{
  record_line line;
  for (int i = 1; i <= atoms.natm; ++i) {
    // Atom i is element k = i-1 of each array, and residue r's type is element r-1 of restyp.
    const auto k = static_cast<std::size_t>(i) - 1;
    const int r = atoms.iresatm[k];
    line.clear();
    line.text(1, 6, "ATOM  ");
    // Columns 7-10 carry the residue index r, not the atom index.
    line.integer(7, 10, r);
    line.text(12, 14, atom_residue_routines::int2str(atoms.restyp[static_cast<std::size_t>(r) - 1], libs).padded());
    line.text(16, 19, atoms.names[k].padded());
    line.real(22, 29, atoms.x[k], 3);
    line.real(30, 37, atoms.y[k], 3);
    line.real(38, 45, atoms.z[k], 3);
    line.real(46, 53, atoms.charges[k], 3);
    io_routines::writelinef(fh, line.view());
    // The stream is checked after every atom line.
    iserrorf_(fh);
  }
  io_routines::wrtmsg(567, "wruhbd", {.I = {atoms.nres, atoms.natm}, .R = {totchrg(atoms.charges, atoms.natm)}});
}

// ---- GRASP ---------------------------------------------------------------------------

void wrgrasp(trv_file* fh, const model& mdl, const libraries& libs)
{
  const coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  // The usable atom types are the smaller of the library's count and vdwcnt's first extent, or 0
  // when vdwcnt is unallocated. This bound lets every type passing the check index vdwcnt.
  const int ntypes = std::min(libs.natmtyp, libs.vdwcnt.allocated() ? libs.vdwcnt.extent(1) : 0);
  for (int i = 1; i <= cd.natm; ++i) {
    const int t = mdl.iatttyp(i);
    // All atoms are checked before the header, so a bad type (message 203 with the atom and its
    // type) fails before any line is written.
    if (t < 1 || t > ntypes) io_routines::wrtmsg_fail(203, "wrgrasp", {.I = {i, t}});
  }
  const int set = libs.topology.submodel;
  // The radius column of vdwcnt is the topology submodel. It must lie in 1..nsets, which is
  // bounded by both nvdwset and vdwcnt's second extent. With no atoms nothing is checked, since no
  // radius is read.
  const int nsets = cd.natm > 0 ? std::min(libs.nvdwset, libs.vdwcnt.extent(2)) : 0;
  if (cd.natm > 0 && (set < 1 || set > nsets)) {
    io_routines::wrtmsg_fail(223, "wrgrasp", {.I = {set, nsets}, .S = {"radius set (topology submodel)"}});
  }

  io_routines::writelinef(fh, "GRASP PDB FILE");
  iserrorf_(fh);
  io_routines::writelinef(fh, "FORMAT NUMBER= 1");
  io_routines::writelinef(fh, pdbhead());

  // A local copy is taken because each chain's entry is set to -1 once its TER is written.
  std::vector<int> chain_ends = get_chain_ends_model(mdl, libs);
  // counter goes up before each ATOM/HETATM and TER record, so the first atom counts 2. For
  // example, a single 3-atom chain raises it to 2, 3 and 4, and its TER carries 5.
  int counter = 1;
  record_line line;
  for (int i = 1; i <= cd.natm; ++i) {
    const int r = cd.iresatm(i);
    const int type = seq.irestyp(r);
    const int c = chain_number(seq, r);
    const FixedText<3> resname = atom_residue_routines::int2str(type, libs);
    const FixedText<5> resid = atom_residue_routines::num_inscode_to_resid5(cd.resnum(r), cd.inscode(r)[0]);
    // The range check comes before is_hetatm, so a type outside 1..nrestyp is written as ATOM.
    const bool hetatm = type >= 1 && type <= libs.nrestyp && atom_residue_routines::is_hetatm(type, libs);

    ++counter;
    line.clear();
    line.text(1, 6, hetatm ? "HETATM" : "ATOM  ");
    line.integer(7, 11, i);
    put_grasp_name(line, cd.atmnam(i), cd.element(i));
    line.text(18, 20, left_adjusted(resname.view()));
    // The chain identifier column stays blank for a residue with no chain.
    if (c >= 1) line.text(22, 22, seq.segid(c).padded());
    line.text(23, 27, resid.padded());
    line.real(31, 38, cd.x(i), 3);
    line.real(39, 46, cd.y(i), 3);
    line.real(47, 54, cd.z(i), 3);
    line.real(55, 60, libs.vdwcnt(mdl.iatttyp(i), set), 2);
    line.real(61, 67, mdl.charge(i), 3);
    io_routines::writelinef(fh, line.view());

    // -1 marks that atom i is the last, so the chain check has no following atom.
    const int next = i < cd.natm ? i + 1 : -1;
    if (!end_of_connected_chain(cd, c, next, chain_ends)) continue;
    chain_ends[static_cast<std::size_t>(c) - 1] = -1;
    ++counter;
    line.clear();
    line.text(1, 6, "TER   ");
    line.integer(7, 11, i);
    line.text(18, 20, left_adjusted(resname.view()));
    line.text(23, 27, resid.padded());
    // A TER line carries the chain number, "SG" and the running record count, which atom lines do
    // not.
    line.integer(73, 74, c);
    line.text(75, 76, "SG");
    line.integer(77, 80, counter);
    io_routines::writelinef(fh, line.view());
  }
  io_routines::writelinef(fh, "END");
  // Same summary message as the CHARMM writer, with nres, natm and the total charge.
  io_routines::wrtmsg(566, "wrgrasp", {.I = {seq.nres, cd.natm}, .R = {totchrg(mdl.charge.elements(), cd.natm)}});
}

}  // namespace trv::write_model_module
