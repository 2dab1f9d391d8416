// Description of the entries of an alignment (see describe_module.hpp).
#include "build/describe_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "features/getdata_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "topology/disulfide_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

namespace trv::describe_module {

namespace {

// Routine name handed to the alignment check at the start of describe.
constexpr std::string_view routine = "describe";
// A residue is reported when |180 - |omega|| is strictly above this value. For example, omega -150
// gives 30 and is not reported, while omega 145 gives 35 and is.
constexpr float omega_cutoff = 30.0f;   // degrees from 180, strictly above
// Two consecutive CA atoms further apart than this count as a break; exactly 5.0 does not.
constexpr float break_cutoff = 5.0f;    // CA-CA, Angstrom, strictly above
// For a break starting at residue r, rows r-3 through r+3 are printed, clipped to 1..nres.
constexpr int break_window = 3;         // residues shown on each side of a break
// Column of the per-residue dihedral table that holds omega, counting from 1 in the order alpha,
// phi, psi, omega.
constexpr int omega_column = 4;         // alpha, phi, psi, omega, chi1..chi5

using string_routines::i_str;
using string_routines::r_str;

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// `text` right-aligned in `width` columns, or its first `width` characters.
std::string field(std::string_view text, std::size_t width)
{
  // Longer text is cut rather than widened, so columns stay fixed. For example, field("#", 5)
  // gives four blanks and "#", and field("RESPDB", 4) gives "RESP".
  return text.size() >= width ? std::string(text.substr(0, width)) : blanks(width - text.size()) + std::string(text);
}

// Trims leading and trailing blanks of a C string; a null pointer or an all-blank string gives an
// empty string.
std::string c_text(const char* s)
{
  std::string_view v = s ? std::string_view(s) : std::string_view();
  const std::size_t first = v.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Since a non-blank character exists, find_last_not_of finds one at or after `first`, so the
  // length last - first + 1 is at least 1.
  return std::string(v.substr(first, v.find_last_not_of(' ') - first + 1));
}

// One entry's residues, with its structure when it has a read one.
struct entry_view {
  // Entry number in the alignment, 1-based; it selects the column of ialn and is printed in the
  // header.
  int index;
  const sequence& seq;
  const alnsequence& header;
  // pdb_field and atom_name dereference this, so they may only be called when the entry has a read
  // structure.
  const structure* struc;  // nullptr for a sequence
  const libraries& libs;

  int nres() const { return seq.nres; }
  std::string charmm(int r) const { return std::string(atom_residue_routines::int2crm(seq.irestyp(r), libs).padded()); }
  std::string pdb_field(int r) const
  {
    const coordinates& cd = struc->cd;
    // Five-character residue field built from the residue number and the first character of its
    // insertion code.
    return std::string(atom_residue_routines::num_inscode_to_resid5(cd.resnum(r), cd.inscode(r)[0]).padded());
  }
  std::string atom_name(int a) const { return std::string(struc->cd.atmnam(a).padded()); }
};

void write_header(const entry_view& e)
{
  // The entry number takes four columns and a blank and is shared by both header lines.
  const std::string number = i_str(e.index, 4) + " ";
  const std::string name = c_text(e.header.atom_file);
  if (!e.struc) {
    log_routines::logout("\n\n\nCharacterization of sequence : " + number + name + "\n\n");
    return;
  }
  log_routines::logout("\n\n\nCharacterization of structure: " + number + name +
                       "\nAtom file                    : " + number + c_text(e.header.found_file) + "\n\n");
}

// Walks the entry's own residues, not alignment positions. A structure shows the PDB field and
// CHARMM name; a sequence shows only the one-letter code after 11 blanks.
void write_cysteines(const entry_view& e)
{
  log_routines::logout("\n\n>> Positions of CYS residues: \n");
  log_routines::logout(blanks(11) + field("#", 5) + blanks(3) + "RESPDB" + " " + field("RES", 4) + "\n" + blanks(10) +
                       std::string(20, '-'));
  for (int r = 1; r <= e.nres(); ++r) {
    if (e.seq.irestyp(r) != residues_common::icystyp) continue;
    std::string line = blanks(11) + i_str(r, 5);
    if (e.struc)
      line += blanks(5) + e.pdb_field(r) + " " + e.charmm(r);
    else
      line += blanks(4 + 5 + 2) + atom_residue_routines::int2chr(e.seq.irestyp(r), e.libs);
    log_routines::logout(line);
  }
}

// Counts over alignment positions. A position where this entry has no residue in 1..nres is
// skipped. For example, 3 K, 1 R and 2 E aligned residues give positive 4, negative 2 and a total
// charge of 2.
void write_charges(const alignment& aln, const entry_view& e)
{
  int positive = 0, negative = 0;
  for (int p = 1; p <= aln.naln; ++p) {
    const int r = aln.ialn(p, e.index);
    if (r < 1 || r > e.nres()) continue;
    const char code = atom_residue_routines::int2chr(e.seq.irestyp(r), e.libs);
    if (code == 'K' || code == 'R') ++positive;
    if (code == 'D' || code == 'E') ++negative;
  }
  log_routines::logout("\n\n>> Charges: \n");
  log_routines::logout(blanks(10) + "Number of ASP & GLU residues : " + i_str(negative, 5) + blanks(10) +
                       "\nNumber of LYS & ARG residues : " + i_str(positive, 5) + blanks(10) +
                       "\nTotal charge                 : " + i_str(positive - negative, 5) + "\n");
}

void write_disulfides(const entry_view& e)
{
  const structure& struc = *e.struc;
  const coordinates& cd = struc.cd;
  log_routines::logout("\n\n>> CYS--CYS disulfides [defined by SG-SG < " +
                       r_str(disulfide_routines::disulfide_cutoff, 4, 2) + "A]: \n");
  log_routines::logout(blanks(10) + field("#", 3) + field("IR1", 5) + field("NUM1", 5) + " " + field("RES1", 4) +
                       blanks(3) + field("IR2", 5) + field("NUM2", 5) + " " + field("RES2", 4) + blanks(3) +
                       field("IA1", 5) + " " + field("ATM1", 4) + blanks(4) + field("IA2", 5) + " " +
                       field("ATM2", 4) + "\n" + blanks(10) + std::string(63, '-'));
  disulfide_routines::pair_list bridges;
  // Only the first nres entries of idsta2 (the SG atom of each residue) are passed. The search
  // returns residue pairs in iss(1, k) and iss(2, k).
  disulfide_routines::fndss(bridges, cd.natm, struc.idsta2.elements().first(static_cast<std::size_t>(e.nres())),
                            cd.x.elements(), cd.y.elements(), cd.z.elements(), disulfide_routines::disulfide_cutoff);
  for (int k = 1; k <= bridges.count; ++k) {
    const int r1 = bridges.iss(1, k), r2 = bridges.iss(2, k);
    // idsta2 turns each bridged residue into its SG atom for the atom columns.
    const int a1 = struc.idsta2(r1), a2 = struc.idsta2(r2);
    // The second residue's CHARMM name is cut to three characters, unlike the first.
    log_routines::logout(blanks(10) + i_str(k, 3) + i_str(r1, 5) + e.pdb_field(r1) + " " + e.charmm(r1) + " -- " +
                         i_str(r2, 5) + e.pdb_field(r2) + " " + e.charmm(r2).substr(0, 3) + blanks(3) + i_str(a1, 5) +
                         " " + e.atom_name(a1) + " -- " + i_str(a2, 5) + " " + e.atom_name(a2));
  }
}

void write_omega_deviations(const entry_view& e)
{
  const structure& struc = *e.struc;
  log_routines::logout("\n\n\n>> Omega deviations from 180 larger than [degrees]: " + r_str(omega_cutoff, 8, 3) +
                       "\n");
  log_routines::logout(blanks(10) + field("RES-RES", 9) + " " + field("#", 4) + blanks(4) + field("PDBNO-PDBNO", 11) +
                       blanks(2) + field("OMEGA", 8) + "\n" + blanks(10) + std::string(39, '-'));
  const int n = e.nres();
  for (int r = 1; r <= n; ++r) {
    const float omega = struc.dih(r, omega_column);
    // Undefined dihedrals are skipped. Because the test is written as the negation of "> cutoff",
    // a deviation of exactly 30 is not reported.
    if (!algebra_routines::defined_r(omega) || !(std::abs(180.0f - std::abs(omega)) > omega_cutoff)) continue;
    // Omega of residue r is labelled as the bond r-(r+1). The last residue has no successor, so
    // its line carries only its own name and number, without the indent.
    if (r < n)
      log_routines::logout(blanks(10) + e.charmm(r) + "-" + e.charmm(r + 1) + " " + i_str(r, 5) + blanks(4) +
                           e.pdb_field(r) + "-" + e.pdb_field(r + 1) + " " + r_str(omega, 8, 1));
    else
      log_routines::logout(e.charmm(r) + blanks(2) + i_str(r, 4) + " " + r_str(omega, 8, 1));
  }
}

void write_chain_breaks(const entry_view& e)
{
  const structure& struc = *e.struc;
  const coordinates& cd = struc.cd;
  log_routines::logout("\n\n\n>> Chain breaks [A]: " + r_str(break_cutoff, 8, 2) + "\n");
  const int n = e.nres();
  int r = 1;
  while (r <= n && struc.idsta1(r) <= 0) ++r;
  while (r <= n) {
    int j = r + 1;
    while (j <= n && struc.idsta1(j) <= 0) ++j;
    // No later residue has a CA, so the last CA residue has nothing to compare with.
    if (j > n) break;
    const int a = struc.idsta1(r), b = struc.idsta1(j);
    const float d = algebra_routines::dist1(cd.x(a), cd.y(a), cd.z(a), cd.x(b), cd.y(b), cd.z(b));
    if (d > break_cutoff) {
      log_routines::logout("\n" + blanks(10) + "Break [A]: " + r_str(d, 8, 2));
      // For example, r=10 and j=12 (residue 11 has no CA) at 7.2 A print rows 7..13, with "<" on
      // 10 and 12. A j beyond r+3 gets no mark.
      for (int k = std::max(1, r - break_window); k <= std::min(n, r + break_window); ++k)
        log_routines::logout(blanks(10) + i_str(k, 5) + blanks(2) + e.charmm(k) + blanks(2) + e.pdb_field(k) + " " +
                             (k == r || k == j ? "<" : " "));
    }
    // Each CA residue is compared only with the next CA residue, so gaps are bridged by the
    // distance test.
    r = j;
  }
}

bool has_read_structure(const alignment& aln, int i)
{
  return getdata_routines::sequence_has_structure(aln.seq(i)) && aln.struc(i).struc_read;
}

}  // namespace

void describe(alignment& aln, const io_data& io, libraries& libs)
{
  // The order matters: dihedrals (mkadih) feed the omega report, and idsta1/idsta2 from
  // index_ca_and_sg feed the break and bridge reports, so both run before any report is written.
  compare_routines::require_alignment(aln, routine);
  getdata_routines::read_template_structures(aln, aln.nseq, io, libs);
  // A template whose atom file was not found has had its message (288).
  for (int i = 1; i <= aln.nseq; ++i)
    if (getdata_routines::sequence_has_structure(aln.seq(i)) && !aln.struc(i).struc_read) fail();
  getdata_routines::mkadih(aln.nseq, aln, libs.mxdihlib, libs);

  for (int i = 1; i <= aln.nseq; ++i)
    if (has_read_structure(aln, i)) getdata_routines::index_ca_and_sg(aln.struc(i), aln.seq(i).nres);

  for (int i = 1; i <= aln.nseq; ++i) {
    const entry_view e{i, aln.seq(i), aln.alnseq(i), has_read_structure(aln, i) ? &aln.struc(i) : nullptr, libs};
    write_header(e);
    write_cysteines(e);
    write_charges(aln, e);
    // A sequence gets only the header, cysteine and charge sections.
    if (!e.struc) continue;
    write_disulfides(e);
    write_omega_deviations(e);
    write_chain_breaks(e);
  }
  log_routines::logout("");
}

}  // namespace trv::describe_module
