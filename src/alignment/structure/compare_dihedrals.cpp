// The dihedral share of the structure comparison command.
#include "alignment/structure/compare_dihedrals.hpp"

#include "alignment/structure/compare_module.hpp"
#include "alignment/sequence/matrix_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "residues/residues_common.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace trv::compare_module {
namespace {

namespace ar = algebra_routines;

// Size of the mainchain letter table and of the square mainchain substitution table.
constexpr int mainchain_capacity = 6;
constexpr int listed_types = 9;  // columns ALP .. CH5 of the listing and of "dihs.kplt"

std::string dihedral_printf(const char* fmt, double value)
{
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, fmt, value);
  // snprintf returns the length it would have written, so the count is clamped to what the buffer
  // holds; a negative return gives an empty string.
  return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

std::span<const int> column_of(const alignment& aln, std::int32_t e)
{
  return {&aln.ialn(1, e), static_cast<std::size_t>(aln.naln)};
}

// Classes outside 1..mainchain_capacity are shown as '?'.
char mainchain_letter(int c) { return c >= 1 && c <= mainchain_capacity ? mainchain_letters[static_cast<std::size_t>(c - 1)] : '?'; }

// One cell of the listing: entry e at position p.
struct listing_cell {
  std::string residue;  // residue number and insertion code, 5 characters
  // '-' stays for a gap position, since cmpass sets this field only for a residue.
  char mainchain = '-';
  char code = ' ';
  std::string classes;  // one label per listed dihedral type
};

listing_cell cmpass(const alignment& aln, std::int32_t e, std::int32_t p, const class_labels& labels,
                    const libraries& libs)
{
  listing_cell cell;
  const std::int32_t r = aln.ialn(p, e);
  // At a gap the cell shows " ----", the gap code, and a '-' for each listed dihedral type.
  if (r < 1) {
    cell.residue = " ----";
    cell.code = residues_common::gap1;
    cell.classes.assign(listed_types, '-');
    return cell;
  }
  const structure& st = aln.struc(e);
  FixedText<14> text;
  const FixedText<1>& ins = st.cd.inscode(r);
  num_inscode_to_resid_(st.cd.resnum(r), ins[0], text);
  // The listing keeps only the first 5 characters of the padded identifier.
  cell.residue = std::string(text.padded().substr(0, 5));
  cell.mainchain = mainchain_letter(st.imnchw(r));
  cell.code = atom_residue_routines::int2chr(aln.seq(e).irestyp(r), libs);
  for (int k = 1; k <= listed_types; ++k) cell.classes += labels(st.idihc(r, k));
  return cell;
}

}  // namespace

class_labels::class_labels(int capacity)
{
  // Classes 1..9 are labelled by their digit and higher classes by '*'; with a capacity of 12,
  // classes 10 to 12 all show '*'.
  for (int c = 1; c <= capacity; ++c) texts_.emplace_back(1, c <= 9 ? static_cast<char>('0' + c) : '*');
}

char class_labels::operator()(int c) const
{
  // Unclassified (0) or out-of-range classes print as '?'.
  return c >= 1 && c <= static_cast<int>(texts_.size()) ? texts_[static_cast<std::size_t>(c - 1)][0] : '?';
}

void prepare_dihedrals(alignment& aln, std::int32_t e, int ntypes, int nclasses, const libraries& libs)
{
  structure& st = aln.struc(e);
  const std::int32_t nres = aln.seq(e).nres;
  const std::span<const int> types = aln.seq(e).irestyp.elements().first(static_cast<std::size_t>(nres));
  // For dihedral types 6 and 7 (when present), a defined negative angle of a residue type that is
  // symmetric in that dihedral gets 180 added, so -150 becomes 30. This runs before dihclsn, so
  // the classes see the folded angles.
  for (std::int32_t r = 1; r <= nres; ++r)
    for (int d : {6, 7}) {
      if (d > ntypes) continue;
      float& angle = st.dih(r, d);
      if (ar::defined_r(angle) && angle < 0.0f && dihedral_routines::symmetric_side_chain(types[static_cast<std::size_t>(r - 1)], d, libs))
        angle += 180.0f;
    }
  // A column of a residue-by-type table, taken as nres contiguous values starting at row 1.
  const auto column = [&](auto& table, int k) { return std::span(&table(1, k), static_cast<std::size_t>(nres)); };
  for (int k = 1; k <= ntypes; ++k)
    dihedral_routines::dihclsn(column(st.dih, k), types, k, libs, nclasses, column(st.idihc, k));
  // Mainchain classes come from dihedrals 2 and 3, so they need at least three types.
  if (ntypes >= 3)
    dihedral_routines::mccnfwbin(column(st.dih, 2), column(st.dih, 3), types, libs, libs.nmnch,
                                 st.imnchw.elements().first(static_cast<std::size_t>(nres)));
}

// g_ holds one n by n matrix per dihedral type, classes_ one capacity by capacity count table per
// type, and mainchain_ a single 6 by 6 count table.
dihedral_tables::dihedral_tables(std::int32_t n, int ntypes, int capacity)
    : n_(n), ntypes_(ntypes), capacity_(capacity),
      g_(static_cast<std::size_t>(std::max(ntypes, 0)), std::vector<float>(static_cast<std::size_t>(n) * static_cast<std::size_t>(n))),
      classes_(static_cast<std::size_t>(std::max(ntypes, 0)),
               std::vector<int>(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(capacity))),
      mainchain_(mainchain_capacity * mainchain_capacity)
{
}

float& dihedral_tables::g(int k, std::int32_t i, std::int32_t j)
{
  // Column-major with i varying fastest: for n = 3, g(k, 2, 3) is element 1 + 2 * 3 = 7.
  return g_[static_cast<std::size_t>(k - 1)]
           [static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n_)];
}

void dihedral_tables::clear_diagonal(std::int32_t i)
{
  for (int k = 1; k <= ntypes_; ++k) g(k, i, i) = 0.0f;
}

void dihedral_tables::compare_pair(const alignment& aln, std::int32_t i, std::int32_t j, std::span<const float> cutoffs)
{
  const structure& a = aln.struc(i);
  const structure& b = aln.struc(j);
  // Counts a substitution of class x in entry i into class y in entry j; classes outside 1..ld are
  // not counted.
  const auto count = [](std::vector<int>& table, int ld, int x, int y) {
    if (x >= 1 && x <= ld && y >= 1 && y <= ld)
      ++table[static_cast<std::size_t>(x - 1) + static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(ld)];
  };
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    const std::int32_t r = aln.ialn(p, i), s = aln.ialn(p, j);
    // Only positions that ar::select accepts for the residue pair take part in the counts.
    if (!ar::select(r, s)) continue;
    for (int k = 1; k <= ntypes_; ++k)
      count(classes_[static_cast<std::size_t>(k - 1)], capacity_, a.idihc(r, k), b.idihc(s, k));
    count(mainchain_, mainchain_capacity, a.imnchw(r), b.imnchw(s));
  }
  for (int k = 1; k <= ntypes_; ++k) {
    int pairs = 0;
    // Dihedral type k takes its cut-off from cutoffs[k + 1], so cutoffs needs at least ntypes + 2
    // elements. g(k, i, j) receives the RMS of the angle differences and g(k, j, i) the number of
    // angle pairs used.
    g(k, i, j) = ar::rms2vec(&a.dih(1, k), &b.dih(1, k), column_of(aln, i), column_of(aln, j), pairs, ar::diffdeg,
                             cutoffs[static_cast<std::size_t>(k + 1)]);
    g(k, j, i) = static_cast<float>(pairs);
  }
}

void dihedral_tables::report(const alignment& aln, std::span<const float> cutoffs, std::span<const FixedText<4>> names,
                             int nclasses, int nmainchain, const class_labels& labels) const
{
  namespace ff = format_fields;
  for (int k = 1; k <= ntypes_; ++k) {
    const std::string name(names[static_cast<std::size_t>(k - 1)].padded());
    log_routines::logout("\n\n>> Dihedral angle comparison: " + name + "\n\n\n       Cutoff for rms comparison: " +
                         ff::fixed(cutoffs[static_cast<std::size_t>(k + 1)], 10, 4) + "\n\n       Upper = RMS " + name +
                         ", Lower = numb of equiv angles\n");
    matrix_routines::writ4mat(aln, g_[static_cast<std::size_t>(k - 1)]);
  }

  log_routines::logout("\n\n\n>> Ramachandran mainchain class substitution\n"
                       "   prot 1 --> prot 2; class on vert --> class on horiz\n");
  std::vector<std::string> letters;
  // Letters for mainchain classes 1..nmainchain + 1; a class beyond 6 shows '?'.
  for (int c = 1; c <= nmainchain + 1; ++c) letters.emplace_back(1, mainchain_letter(c));
  const std::vector<std::string_view> mainchain_codes(letters.begin(), letters.end());
  matrix_routines::writimat(mainchain_codes, mainchain_capacity, mainchain_, 1);

  const std::span<const std::string> all = labels.texts();
  // The first nclasses + 1 labels, cut to the number of labels available.
  const std::vector<std::string_view> class_codes(all.begin(), all.begin() + std::min<std::ptrdiff_t>(nclasses + 1, std::ssize(all)));
  for (int k = 1; k <= ntypes_; ++k) {
    log_routines::logout("\n\n\n>> Dihedral class substitution: " +
                         std::string(names[static_cast<std::size_t>(k - 1)].padded()) +
                         "\n   prot 1 --> prot 2; class on vert --> class on horiz\n");
    matrix_routines::writimat(class_codes, capacity_, classes_[static_cast<std::size_t>(k - 1)], 1);
  }
}

void write_dihedral_plot(const alignment& aln)
{
  // The file is always created, and it stays empty when the alignment has fewer than two entries.
  OpenFile fh("dihs.kplt", "w");
  const std::int32_t n = aln.nseq;
  if (n >= 2) {
    // Only the last two entries are written.
    const structure& a = aln.struc(n - 1);
    const structure& b = aln.struc(n);
    const auto angles = [&](const structure& st, std::int32_t r) {
      std::string text;
      for (int k = 1; k <= listed_types; ++k)
        text += dihedral_printf("%7.1f", r > 0 ? static_cast<double>(chk999(st.dih(r, k))) : 0.0);
      return text;
    };
    for (std::int32_t p = 1; p <= aln.naln; ++p) {
      const std::int32_t r = aln.ialn(p, n - 1), s = aln.ialn(p, n);
      // A position where both entries have gaps gives no line.
      if (r < 1 && s < 1) continue;
      char head[16];
      std::snprintf(head, sizeof head, "%4d", p);
      // Each line holds the position in 4 columns, then nine 7.1f angles for each of the two
      // entries.
      io_routines::writelinef(fh, head + angles(a, r) + angles(b, s));
    }
  }
  fh.close();
}

void detailed_listing(const alignment& aln, const class_labels& labels, const libraries& libs)
{
  namespace ff = format_fields;
  const std::int32_t n = aln.nseq;
  // The listing covers at most the last three entries; m is how many there are.
  const std::int32_t first = std::max(1, n - 2);
  const std::int32_t m = n - first + 1;
  log_routines::logout("\n\n\n>> Detailed comparison:\n\n");
  for (std::int32_t e = first; e <= n; ++e) {
    const char* name = aln.alnseq(e).atom_file;
    log_routines::logout("       Structure :" + ff::integer(e, 3) + " " +
                         std::string(rtrim_blanks(name != nullptr ? std::string_view(name) : std::string_view())));
  }
  log_routines::logout("       ALN      ... alignment position\n"
                       "       RESID... ... residue numbers 1/2/3\n"
                       "       AAA      ... amino acid types 1/2/3\n"
                       "       MNC      ... mainchain classes 1/2/3\n"
                       "       ALP...   ... dihedral angle classes (alpha,phi,psi,...)\n");
  log_routines::logout("ALN RESIDUE_NUMBERS AAA MNC ALP PHI PSI OMG CH1 CH2 CH3 CH4 CH5 \n" + std::string(63, '-'));
  // With a single entry only the head and legend are written.
  if (m < 2) return;
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    std::vector<listing_cell> cells;
    for (std::int32_t e = first; e <= n; ++e) cells.push_back(cmpass(aln, e, p, labels, libs));
    // The spacing differs between three entries (single spaces) and two entries (wider gaps).
    std::string line = ff::integer(p, 3) + (m == 3 ? " " : "      ");
    for (const listing_cell& c : cells) line += c.residue;
    const std::string gap = m == 3 ? " " : "  ";
    line += gap;
    for (const listing_cell& c : cells) line += c.code;
    line += gap;
    for (const listing_cell& c : cells) line += c.mainchain;
    for (int k = 0; k < listed_types; ++k) {
      line += gap;
      for (const listing_cell& c : cells) line += c.classes[static_cast<std::size_t>(k)];
    }
    log_routines::logout(line);
  }
}

}  // namespace trv::compare_module
