// Consistency checks of models, templates, alignment entries and
// restraint sets.
#include "modelio/check_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/user_features.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "topology/topology_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace trv::check_routines {

namespace ar = atom_residue_routines;

namespace {

// The width of the window report's lines.
constexpr int window_columns = 60;

// A null pointer becomes an empty string, so a missing code or file name prints as nothing.
std::string cstr(const char* s) { return s ? std::string(s) : std::string(); }

// One of the two sequences of the window report and the chain it is in.
struct window_sequence {
  const sequence& seq;
  int chain = 0;  // current chain; 0 before the first position inside the sequence

  bool inside(int p) const { return p >= 1 && p <= seq.nres; }
  // True when p is at or past the last residue of the current chain and a
  // later chain follows; the sequence then moves on to that chain.
  bool chain_ends_at(int p)
  {
    if (!inside(p)) return false;
    // The chain is looked up only on the first call inside the sequence, and a result below 1 is
    // treated as chain 1. Later calls step the chain forward one at a time.
    if (chain == 0) chain = std::max(ar::chain_for_residue(seq, p), 1);
    // For example, with two chains and iress2(1)=50: p=50 moves the sequence to chain 2 and
    // returns true. p=51 then returns false because 51 is below iress2(2), and the last chain
    // never reports an end.
    if (chain >= seq.nseg || p < seq.iress2(chain)) return false;
    ++chain;
    return true;
  }
};

// Integer block word k (1-based); 0 beyond the block.
int word(std::span<const int> block, std::size_t k) { return k >= 1 && k <= block.size() ? block[k - 1] : 0; }

// Number of features of a block: its seventh word (at least 1) when the
// block has one and the form is 10 or above, else 1.
int feature_count(std::span<const int> block)
{
  // Example: a form-10 block of at least seven words whose seventh word is 3 has 3 features. A
  // form-4 block has 1, and so does a form-10 block whose seventh word is 0.
  return block.size() >= 7 && word(block, 1) >= 10 ? std::max(word(block, 7), 1) : 1;
}

// Modality (grid-point count of a spline) of feature k: word 2 for the
// first, the first word of the (k-1)-th further triple otherwise.
int feature_modality(std::span<const int> block, int k)
{
  // Feature 1 uses words 2 and 3. Feature k≥2 uses the triple starting at word 8+3(k-2), so
  // feature 2 uses words 8, 9 and 10, and feature 3 uses words 11, 12 and 13.
  return k == 1 ? word(block, 2) : word(block, 8 + 3 * static_cast<std::size_t>(k - 2));
}

// Feature type of feature k: word 3, or the second word of its triple.
int feature_type(std::span<const int> block, int k)
{
  return k == 1 ? word(block, 3) : word(block, 9 + 3 * static_cast<std::size_t>(k - 2));
}

// Product of the grid-point counts of the first nfeat features.
std::int64_t grid_points(std::span<const int> block, int nfeat)
{
  std::int64_t product = 1;
  for (int k = 1; k <= nfeat; ++k) {
    product *= feature_modality(block, k);
    // The product is clamped after each multiply, so it never leaves the int32 range and the next
    // multiply cannot overflow int64. For example, modalities 36, 36 and 36 give 46656.
    product = std::clamp<std::int64_t>(product, -INT32_MAX, INT32_MAX);
  }
  return product;
}

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// max(2 x capacity, max(need, floor)), within the int range.
std::int32_t grown(std::int32_t capacity, std::int64_t need, std::int64_t floor)
{
  // Example: capacity 1000, need 2100 and floor 2048 give max(2000, 2100) = 2100. Capacity 5000
  // with the same need gives 10000. Results are capped at INT32_MAX.
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(2 * std::int64_t{capacity}, std::max(need, floor)), INT32_MAX));
}

}  // namespace

// ---- Models, templates and sequences ----------------------------------------

void chk_structure(std::string_view file_name, const coordinates& cd, const sequence& seq)
{
  int previous = 0;  // residue of the previous alpha carbon
  // Atoms that are not alpha carbons are skipped without touching previous. A report therefore
  // means two alpha carbons in a row, in atom order, with the same residue.
  for (int a = 1; a <= cd.natm; ++a) {
    if (!ar::is_alphacarbon(cd.atmnam(a).padded())) continue;
    const int r = cd.iresatm(a);
    // The residue range check keeps rnumchn from being handed an index outside the sequence.
    if (r == previous && r >= 1 && r <= seq.nres) {
      const FixedText<12> id = ar::rnumchn(cd.resnum(r), cd.inscode(r)[0], r, seq);
      io_routines::wrtmsg(686, "chk_structure", {.S = {id.view(), file_name}});
    }
    previous = r;
  }
}

int chk_sequence(std::string_view format, int entry, const coordinates& cd, const sequence& seq,
                 const alignment& aln, std::string_view routine, const libraries& libs)
{
  const sequence& aseq = aln.seq(entry);
  const std::string code = cstr(aln.alnseq(entry).code);
  // Only the first min(na, np) positions are compared residue by residue. A length difference is
  // reported separately after that comparison.
  const int na = aseq.nres, np = seq.nres, m = std::min(na, np);
  // The per-residue comparison runs only when wrt_level(4) is positive. Otherwise only the length
  // check below applies.
  if (io_routines::wrt_level(4) > 0) {
    for (int i = 1; i <= m; ++i) {
      const int ta = aseq.irestyp(i), tp = seq.irestyp(i);
      const char ca = ar::int2chr(ta, libs), cp = ar::int2chr(tp, libs);
      // Residues are compared by one-letter code, not by type number, so two types that share a
      // letter agree. An unknown residue type in the alignment agrees with anything.
      if (ca == cp || ar::is_unknown_res(ta, libs)) continue;
      io_routines::wrtmsg(291, routine, {.S = {format}});
      show_mismatch(i, entry, aln, seq, 5, 55, libs);
      log_routines::logerror("  Alignment residue type " + string_routines::i_str(ta, 4) + " (" + ca + ", " +
                             std::string(ar::int2crm(ta, libs).padded()) + ") does not match " +
                             std::string(format) + "\n  residue type " + string_routines::i_str(tp, 4) + " (" +
                             cp + ", " + std::string(ar::int2crm(tp, libs).padded()) + "),");
      const int chain = ar::chain_for_residue(seq, i);
      const std::string chain_id = chain >= 1 ? std::string(seq.segid(chain).view()) : std::string();
      log_routines::logerror("  for align code " + code + " (atom file " + cstr(aln.alnseq(entry).atom_file) +
                             "), " + std::string(format) + " residue number \"" +
                             string_routines::i_str(cd.resnum(i), 12) + cd.inscode(i)[0] + "\", chain \"" +
                             chain_id + "\"");
      mismatch_explain();
      // Only the first mismatching position is reported before returning.
      return 1;
    }
  }
  if (na != np) {
    io_routines::wrtmsg(290, routine, {.I = {na, np, entry}, .S = {format, code}});
    // The window centres on the first position past the shorter sequence, running from 20 before
    // to 40 after it.
    show_mismatch(m + 1, entry, aln, seq, 20, 40, libs);
    mismatch_explain();
    return 1;
  }
  return 0;
}

void show_mismatch(int p0, int entry, const alignment& aln, const sequence& seq, int before, int after,
                   const libraries& libs)
{
  window_sequence al{aln.seq(entry)}, pdb{seq};
  std::string marker, aline, pline, match;
  auto column = [&](char m, char a, char p, char s) {
    marker += m;
    aline += a;
    pline += p;
    match += s;
  };
  // The window runs from p0-before to p0+after, but stops at 60 columns. Extra chain-break columns
  // also count toward the 60.
  for (int p = p0 - before; p <= p0 + after && static_cast<int>(aline.size()) < window_columns; ++p) {
    const bool in_a = al.inside(p), in_p = pdb.inside(p);
    const int ta = in_a ? al.seq.irestyp(p) : 0;
    const char ca = in_a ? ar::int2chr(ta, libs) : ' ';
    const char cp = in_p ? ar::int2chr(seq.irestyp(p), libs) : ' ';
    // A '*' goes in the Match line only where both sequences have a residue and the residues agree
    // under the same rule as chk_sequence.
    const bool agree = in_a && in_p && (ca == cp || ar::is_unknown_res(ta, libs));
    column(p == p0 ? 'x' : ' ', ca, cp, agree ? '*' : ' ');
    const bool end_a = al.chain_ends_at(p), end_p = pdb.chain_ends_at(p);
    if ((end_a || end_p) && static_cast<int>(aline.size()) < window_columns) {
      // A chain end adds an extra column. The sequence whose chain ends shows '/', the other shows
      // '-', and the column is marked '*' only when both chains end at the same position.
      column(' ', end_a ? '/' : '-', end_p ? '/' : '-', end_a && end_p ? '*' : ' ');
    }
  }
  const std::size_t x = marker.find('x');
  // The 13 leading spaces equal the 10-column label plus its 3 spaces, so the 'x' lines up over
  // the column of p0.
  std::string text(13, ' ');
  // The marker is cut just after the 'x', which drops its trailing spaces. It is empty if the
  // window stopped before reaching p0.
  text += marker.substr(0, x == std::string::npos ? 0 : x + 1);
  text += "  (mismatch at alignment position " + string_routines::i_str(p0, 6) + ")";
  auto labelled = [&](std::string_view label, std::string line) {
    // Each line is padded to 61 columns under a label right-aligned in 10 columns.
    line.resize(window_columns + 1, ' ');
    text += '\n';
    text += std::string(10 - label.size(), ' ');
    text += label;
    text += "   ";
    text += line;
  };
  labelled("Alignment", aline);
  labelled("PDB", pline);
  labelled("Match", match);
  log_routines::logerror(text);
}

void mismatch_explain()
{
  log_routines::logerror("\n  Please check your alignment file header to be sure you correctly specified\n"
                         "  the starting and ending residue numbers and chains. The alignment sequence\n"
                         "  must match that from the atom file exactly.");
  log_routines::logerror("\n  Another possibility is that some residues in the atom file are missing,\n"
                         "  perhaps because they could not be resolved experimentally. (Note that Tarvesse\n"
                         "  reads only the ATOM and HETATM records in PDB, NOT the SEQRES records.)\n"
                         "  In this case, simply replace the section of your alignment corresponding\n"
                         "  to these missing residues with gaps.");
}

void show_seq_not_found(std::string_view aln_text, std::string_view pdb_text)
{
  log_routines::logerror("\nAlignment sequence:");
  log_sequence(aln_text);
  log_routines::logerror("\nPDB sequence matching range provided in alignment:");
  if (pdb_text.empty()) log_routines::logerror("(none - usually because your chain ID did not match)");
  else log_sequence(pdb_text);
}

void log_sequence(std::string_view text)
{
  constexpr std::size_t width = 75;
  // Text is logged in pieces of 75 characters, for example 160 characters as 75, 75 and 10. Empty
  // text logs nothing.
  for (std::size_t start = 0; start < text.size(); start += width) log_routines::logerror(text.substr(start, width));
}

int chk_template_struc(const alignment& aln, int n, std::string_view routine)
{
  // Templates past the end of struc count as not read.
  const int held = aln.struc.allocated() ? aln.struc.ubound() : 0;
  for (int i = 1; i <= n; ++i) {
    // Only the first template among 1..n that has not been read is reported. Its code is empty
    // when it has no alnseq entry.
    if (i <= held && aln.struc(i).struc_read) continue;
    const std::string code = i <= held && aln.alnseq.allocated() && i <= aln.alnseq.ubound()
                                 ? cstr(aln.alnseq(i).code)
                                 : std::string();
    io_routines::wrtmsg(282, routine, {.I = {i}, .S = {code}});
    return 1;
  }
  return 0;
}

int chk_model(int nselected, int natm, std::string_view routine)
{
  // If nothing is selected but atoms exist, the function warns with 449 and still passes. Only a
  // model with no atoms returns 1.
  if (nselected > 0) return 0;
  io_routines::wrtmsg(449, routine);
  if (natm > 0) return 0;
  io_routines::wrtmsg(450, routine);
  return 1;
}

int chk_schedule(int& step, int nstep, std::string_view routine)
{
  // A step outside 1..nstep is replaced by nstep with warning 451. The call fails only when nstep
  // is not positive, and step is overwritten with nstep even then.
  if (step >= 1 && step <= nstep) return 0;
  io_routines::wrtmsg(451, routine, {.I = {step}});
  step = nstep;
  if (nstep > 0) return 0;
  io_routines::wrtmsg(452, routine);
  return 1;
}

int chk_need_topology(const model& mdl, const libraries& libs, std::string_view routine)
{
  // A model with no residue that has a topology needs none, so it passes at once.
  if (topology_routines::count_residues_with_topology(mdl.seq, libs) < 1) return 0;
  // Both a model topology and read parameters are required. Either one alone still gives message
  // 588.
  if (ar::model_has_topology(mdl) && ar::parameters_read(libs.parameters)) return 0;
  io_routines::wrtmsg(588, routine);
  return 1;
}

// ---- Restraints -----------------------------------------------------------------

bool isangle(int feature_type, int& ierr)
{
  ierr = 0;
  // Types 2 to 4 are angles. Types up to 15, including zero and negatives, are not. Higher types
  // ask the user feature, and its error code is returned through ierr with a false result.
  if (feature_type >= 2 && feature_type <= 4) return true;
  if (feature_type <= 15) return false;
  int angle = 0;
  ierr = user_feature_angle_(feature_type, angle);
  return ierr == 0 && angle != 0;
}

int get_spline_space_deriv(std::span<const int> block)
{
  // Only form 10 has derivative space. Example: modalities 10 and 20 give 200 points, times 2
  // features gives 400. A single 36-point feature gives 36.
  if (word(block, 1) != 10) return 0;
  const int nfeat = feature_count(block);
  const std::int64_t product = grid_points(block, nfeat);
  return static_cast<int>(std::clamp<std::int64_t>(nfeat > 1 ? product * nfeat : product, -INT32_MAX, INT32_MAX));
}

int chk_rsr_type(std::span<const int> block, std::span<const float> params, const rsr_limits& limits,
                 int restraint, std::string_view routine, bool derivatives)
{
  const int form = word(block, 1);
  // A form is accepted if it lies in the built-in range 1..nforms or in the user range.
  if (!in_range(form, 1, limits.nforms) && !in_range(form, limits.user_form[0], limits.user_form[1])) {
    io_routines::wrtmsg(309, routine, {.I = {form, restraint}});
    return 1;
  }
  const int group = word(block, 4);
  // Group 0 is accepted, as well as 1..ngroups.
  if (!in_range(group, 0, limits.ngroups)) {
    io_routines::wrtmsg(311, routine, {.I = {group, restraint}});
    return 1;
  }
  const int nfeat = feature_count(block);
  for (int k = 1; k <= nfeat; ++k) {
    // A block too short for its features reads type 0 for the missing ones.
    const int type = feature_type(block, k);
    if (!in_range(type, 1, limits.nfeatures) &&
        !in_range(type, limits.user_feature[0], limits.user_feature[1])) {
      io_routines::wrtmsg(310, routine, {.I = {type, restraint}});
      return 1;
    }
  }
  // Only form 10 goes on to the spline parameter check.
  if (form != 10) return 0;
  return chk_rsr_spline(block, nfeat, params, restraint, routine, derivatives);
}

int feature_atoms_needed(int feature_type)
{
  switch (feature_type) {
  // These are the minimum atom counts per built-in feature type. Every other type, user types
  // included, returns 0, which sets no minimum.
  case 1: case 6: return 2;
  case 2: return 3;
  case 3: case 4: return 4;
  case 7: case 8: case 9: case 10: case 11: return 1;
  case 12: return 8;
  default: return 0;
  }
}

int chk_rsr_feature_atoms(std::span<const int> block, int restraint, std::string_view routine)
{
  // Word 7 is read here whatever the form, unlike feature_count, which uses it only for forms 10
  // and above.
  const int nfeat = std::max(word(block, 7), 1);
  std::int64_t further = 0;
  for (int k = 2; k <= nfeat; ++k) {
    // For feature k, the type is word 3k+3 and the atom count is word 3k+4. For k=2 those are
    // words 9 and 10, the same triple as feature_modality uses.
    const int count = word(block, static_cast<std::size_t>(3 * k + 4));
    if (count < feature_atoms_needed(word(block, static_cast<std::size_t>(3 * k + 3))) || count < 0) {
      io_routines::wrtmsg(398, routine, {.I = {restraint, k}});
      return 1;
    }
    further += count;
  }
  // Word 5 is the total atom count, and feature 1 gets what is left after the further features.
  // Example: a total of 6 with one further feature of 2 atoms leaves 4, enough for type 3 or 4.
  if (word(block, 5) - further < feature_atoms_needed(word(block, 3))) {
    io_routines::wrtmsg(398, routine, {.I = {restraint, 1}});
    return 1;
  }
  return 0;
}

int chk_rsr_spline(std::span<const int> block, int nfeat, std::span<const float> params, int restraint,
                   std::string_view routine, bool derivatives)
{
  // Expected parameters are the grid-point product plus six values per feature. Example: one
  // 36-point feature expects 42, or 78 when derivatives add 36 more.
  std::int64_t expected = grid_points(block, nfeat) + 6 * std::int64_t{std::max(nfeat, 0)};
  if (derivatives && word(block, 1) == 10) expected += get_spline_space_deriv(block);
  const auto npar = static_cast<std::int64_t>(params.size());
  // A negative grid count can make the totals agree while the list is too
  // short for the six values of every feature.
  bool negative_grid = false;
  for (int k = 1; k <= nfeat; ++k) negative_grid = negative_grid || feature_modality(block, k) < 0;
  if (npar != expected || negative_grid || npar < 6 * std::int64_t{std::max(nfeat, 0)}) {
    io_routines::wrtmsg(312, routine, {.I = {static_cast<int>(npar), nfeat,
                                             static_cast<int>(std::clamp<std::int64_t>(expected, -INT32_MAX, INT32_MAX)),
                                             restraint}});
    return 1;
  }
  for (int k = 1; k <= nfeat; ++k) {
    const auto first = static_cast<std::size_t>(6 * (k - 1));
    // Each feature has six parameters: kind, start, end and step at offsets 0 to 3. A negative
    // kind marks the feature periodic.
    const float kind = params[first], a = params[first + 1], b = params[first + 2], h = params[first + 3];
    const int n = feature_modality(block, k);
    const bool periodic = kind < 0.0f;
    const double span = static_cast<double>(b) - a;
    // A non-periodic grid of n points spans n-1 steps, while a periodic one spans n. Example: a=0,
    // b=10, h=1 fits n=11 non-periodic or n=10 periodic.
    const double covered = (periodic ? n : n - 1) * static_cast<double>(h);
    // The test is written as a negation, so a NaN span or step also fails it.
    if (!(std::fabs(span - covered) <= 0.01)) {
      io_routines::wrtmsg(periodic ? 689 : 688, routine, {.I = {restraint, k, n}, .R = {a, b, h}});
      return 1;
    }
  }
  return 0;
}

int chk_rsr_spline_grid(std::span<const int> block, int nfeat, std::span<const float> params, int restraint,
                        std::string_view routine)
{
  // The loop stops at the first feature whose six values are not all present.
  for (int k = 1; k <= nfeat && params.size() >= 6 * static_cast<std::size_t>(k); ++k) {
    const auto first = static_cast<std::size_t>(6 * (k - 1));
    const float kind = params[first], a = params[first + 1], b = params[first + 2], h = params[first + 3];
    const int n = feature_modality(block, k);
    const bool periodic = kind < 0.0f;
    // A feature passes if it has at least two points and a positive step. A periodic feature also
    // needs end above start.
    if (n >= 2 && h > 0.0f && (!periodic || b > a)) continue;
    io_routines::wrtmsg(periodic ? 689 : 688, routine, {.I = {restraint, k, n}, .R = {a, b, h}});
    return 1;
  }
  return 0;
}

int chk_rsr_indatm(std::span<const int> atoms, int first, int last, int restraint, std::string_view routine,
                   int upper)
{
  // Positions are 1-based over a 0-based list. last is clipped to the list length, first is raised
  // to 1, and upper≤0 drops the upper bound.
  const int stop = std::min<long>(last, static_cast<long>(atoms.size()));
  for (int i = std::max(first, 1); i <= stop; ++i) {
    const int a = atoms[static_cast<std::size_t>(i - 1)];
    if (a >= 1 && (upper <= 0 || a <= upper)) continue;
    io_routines::wrtmsg(333, routine, {.I = {a, restraint}});
    return 1;
  }
  return 0;
}

int chk_rsr_consistency(int natm, const restraints& rsr, int i, std::string_view routine)
{
  const int s = rsr.ispec(i), p = rsr.ipcsr(i), first_atom = rsr.iatm(i);
  // For a restraint, itcsr holds the form at s, the mode count at s+1 and the atom count at s+4.
  // Its parameters start at pcsr(p).
  const int form = rsr.itcsr(s), modes = rsr.itcsr(s + 1), natm_rsr = rsr.itcsr(s + 4);
  if (form == 4) {
    for (int k = 1; k <= modes; ++k) {
      // For form 4 with n modes, weights sit at p..p+n-1, means at p+n..p+2n-1 and widths at
      // p+2n..p+3n-1. For example, n=2 puts the widths at p+4 and p+5.
      const float weight = rsr.pcsr(p + k - 1), sd = rsr.pcsr(p + 2 * modes + k - 1);
      if (weight < 0.0f || sd < 0.0f) {
        io_routines::wrtmsg(448, routine, {.I = {i}, .R = {weight < 0.0f ? weight : sd}});
        return 1;
      }
    }
  } else if (form == 3 && rsr.pcsr(p + 1) < 0.0f) {
    // A negative second parameter in form 3 only warns; the check goes on to the atom indices.
    io_routines::wrtmsg(444, routine, {.I = {i}, .R = {rsr.pcsr(p + 1)}});
  }
  for (int j = 0; j < natm_rsr; ++j) {
    const int a = rsr.indatm(first_atom + j);
    // Every atom of the restraint must lie in 1..natm. The first atom outside that range fails the
    // check.
    if (a < 1 || a > natm) {
      io_routines::wrtmsg(299, routine, {.I = {a, i}});
      return 1;
    }
  }
  return 0;
}

int chk_rsr_mean(restraints& rsr, int i, float limit, std::string_view routine)
{
  const int s = rsr.ispec(i), p = rsr.ipcsr(i);
  const int form = rsr.itcsr(s), n = rsr.itcsr(s + 1), type = rsr.itcsr(s + 2);
  // Only form-4 restraints with at least two modes have mode pairs to compare.
  if (form != 4 || n < 2) return 0;
  for (int a = 1; a < n; ++a) {
    for (int b = a + 1; b <= n; ++b) {
      int ierr = 0;
      const bool angular = isangle(type, ierr);
      if (ierr != 0) return ierr;
      const float ma = rsr.pcsr(p + n + a - 1), mb = rsr.pcsr(p + n + b - 1);
      float& sa = rsr.pcsr(p + 2 * n + a - 1);
      float& sb = rsr.pcsr(p + 2 * n + b - 1);
      // Modes without a positive width have no ratio to widen by.
      if (!(sa > 0.0f) || !(sb > 0.0f)) continue;
      // Angular features take the difference through diffrad; others take the plain difference.
      const float d = std::fabs(angular ? algebra_routines::diffrad(ma, mb) : ma - mb);
      const float ra = d / sa, rb = d / sb, r = std::max(ra, rb);
      if (!(r > limit)) continue;
      // Both widths are scaled by r/limit so the larger ratio drops to the limit. Example: means 0
      // and 6, widths 1 and 2, limit 3 give ratios 6 and 3. The new widths are 2 and 4.
      float na = sa * r / limit, nb = sb * r / limit;
      // A mode already within the limit keeps its width when scaling would take that width above
      // 50.
      if (na > 50.0f && ra <= limit) na = sa;
      if (nb > 50.0f && rb <= limit) nb = sb;
      std::string line = string_routines::i_str(i, 5) + " ";
      for (const float v : {ma, mb, sa, sb, ra, rb, na, nb}) line += string_routines::r_str(v, 8, 3);
      io_routines::wrtmsg(644, routine, {.S = {line}});
      // The new widths are written back into pcsr, so later pairs of the same restraint see them.
      sa = na;
      sb = nb;
    }
  }
  return 0;
}

void chk_rsr_space(restraints& rsr, int add_restraints, int add_params, int add_atoms)
{
  bool changed = false;
  // grow marks a change only when the new size differs. The reallocation then happens once, after
  // every capacity has been set.
  auto grow = [&](std::int32_t& capacity, std::int32_t size) {
    if (size != capacity) changed = true;
    capacity = size;
  };
  // This test uses >=, so the restraint capacity keeps at least one free slot; the other
  // capacities grow only when strictly exceeded. Example: maxcsr 1000, ncsr 990, adding 20 gives a
  // need of 1010, growing to max(2000, 2048) = 2048.
  if (std::int64_t{rsr.ncsr} + add_restraints >= rsr.maxcsr) {
    grow(rsr.maxcsr, grown(rsr.maxcsr, std::int64_t{rsr.ncsr} + add_restraints, 2048));
  }
  // The item capacity is compared with the current count, with no addition. When it grows, it gets
  // room for at least 80 more items.
  if (rsr.nitcsr > rsr.maxitcsr) grow(rsr.maxitcsr, grown(rsr.maxitcsr, std::int64_t{rsr.nitcsr} + 80, 2048));
  if (std::int64_t{rsr.npcsr} + add_params > rsr.maxpcsr) {
    grow(rsr.maxpcsr, grown(rsr.maxpcsr, std::int64_t{rsr.npcsr} + add_params, 8192));
  }
  if (std::int64_t{rsr.nindatm} + add_atoms > rsr.maxindatm) {
    grow(rsr.maxindatm, grown(rsr.maxindatm, std::int64_t{rsr.nindatm} + add_atoms, 8192));
  }
  if (rsr.narrays > rsr.maxarrays) grow(rsr.maxarrays, grown(rsr.maxarrays, rsr.narrays, 10));
  if (changed) alloc_routines::amaxrestraints(rsr);
}

int chk_rsr_mdt(int kind, int nproteins, const alignment& aln, int nbins, int ndihc, int nmnch,
                std::string_view routine, int mnch_limit)
{
  // A protein count that disagrees with the alignment size only warns; it never sets the result.
  if (nproteins <= 1 && aln.nseq > 1) io_routines::wrtmsg(446, routine);
  if (nproteins >= 2 && aln.nseq == 1) io_routines::wrtmsg(386, routine);
  // Kinds 1 to 8 need nbins ≤ ndihc+1. Kind 9 needs nbins equal to nmnch and no more than the
  // limit. Kinds 10 to 24 pass, and any other kind fails with 235.
  if (kind >= 1 && kind <= 8) {
    if (nbins <= ndihc + 1) return 0;
    io_routines::wrtmsg(223, routine, {.I = {nbins, ndihc + 1}, .S = {"NDIHC"}});
    return 1;
  }
  if (kind == 9) {
    if (nbins != nmnch) {
      io_routines::wrtmsg(447, routine, {.I = {nbins, nmnch}});
      return 1;
    }
    if (nbins > mnch_limit) {
      io_routines::wrtmsg(223, routine, {.I = {nbins, mnch_limit}, .S = {"MRNGCORR"}});
      return 1;
    }
    return 0;
  }
  if (kind >= 10 && kind <= 24) return 0;
  io_routines::wrtmsg(235, routine, {.I = {kind}});
  return 1;
}

void chk_rsr(int nrestraints, int npicked, std::string_view routine)
{
  // No result is returned. Picking nothing gives warning 453, and also 454 when there are no
  // restraints at all.
  if (npicked > 0) return;
  io_routines::wrtmsg(453, routine);
  if (nrestraints == 0) io_routines::wrtmsg(454, routine);
}

void chk_rsr_combination(bool soft_sphere, bool lennard_jones, bool class_pairs, std::string_view routine)
{
  // These are warnings only. Message 455 means no term was chosen, and 456 to 458 each name one
  // conflicting pair.
  if (!soft_sphere && !lennard_jones && !class_pairs) io_routines::wrtmsg(455, routine);
  if (soft_sphere && lennard_jones) io_routines::wrtmsg(456, routine);
  if (soft_sphere && class_pairs) io_routines::wrtmsg(457, routine);
  if (lennard_jones && class_pairs) io_routines::wrtmsg(458, routine);
}

void chk_aln_model(const sequence& model_seq, const sequence& entry_seq, const libraries& libs)
{
  // A length difference is raised through wrtmsg_fail before any residues are compared.
  if (model_seq.nres != entry_seq.nres)
    io_routines::wrtmsg_fail(340, "chk_aln_model", {.I = {model_seq.nres, entry_seq.nres}});
  for (int i = 1; i <= model_seq.nres; ++i) {
    const int t1 = model_seq.irestyp(i), t2 = entry_seq.irestyp(i);
    // Each differing position is reported with its type numbers and one-letter codes. Checking
    // does not stop at the first difference.
    if (t1 == t2) continue;
    const char c1 = ar::int2chr(t1, libs), c2 = ar::int2chr(t2, libs);
    io_routines::wrtmsg(339, "chk_aln_model",
                        {.I = {i, t1, t2}, .S = {std::string_view(&c1, 1), std::string_view(&c2, 1)}});
  }
}

}  // namespace trv::check_routines
