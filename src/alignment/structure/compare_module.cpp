// The structure comparison command: frame, superposition, position and
// distance comparisons, variability and the matrix and plot files. The
// dihedral share is in compare_dihedrals.cpp.
#include "alignment/structure/compare_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/matrix_routines.hpp"
#include "alignment/structure/compare_dihedrals.hpp"
#include "features/getdata_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/compare_measures.hpp"
#include "numerics/fit_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace trv::compare_module {

// A function of 1 selects the first value (V1 in the plot file), and any other value selects the
// second (PD).
float varfun(float first, float second, int function) { return function == 1 ? first : second; }

// Undefined values are written as 0.0 so that the poscmp.kplt columns stay numeric.
float chk999(float value) { return algebra_routines::undefined_r(value) ? 0.0f : value; }

namespace {

namespace ar = algebra_routines;
namespace fr = fit_routines;
namespace ff = format_fields;

constexpr std::string_view compare_routine = "compare";
constexpr int max_mainchain_classes = 5;  // the main-chain table holds M + 1 <= 6 classes

// printf into a std::string.
template <class... Args>
std::string compare_printf(const char* fmt, Args... args)
{
  // The first call only measures the output. The second writes into the sized string, and its
  // extra byte is the string's own terminator, overwritten with the same null. A negative measured
  // length leaves an empty string.
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

// Leading blanks are cut here and trailing ones by rtrim_blanks. A text of only blanks becomes an
// empty view.
std::string_view trimmed(std::string_view t)
{
  const std::size_t first = t.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : rtrim_blanks(t.substr(first));
}

// A null code becomes an empty view, which is what compare tests before filling in a default code.
std::string_view code_of(const alignment& aln, std::int32_t e)
{
  const char* code = aln.alnseq(e).code;
  return code != nullptr ? std::string_view(code) : std::string_view();
}

std::string_view atom_file_of(const alignment& aln, std::int32_t e)
{
  const char* name = aln.alnseq(e).atom_file;
  return name != nullptr ? rtrim_blanks(std::string_view(name)) : std::string_view();
}

// The per-position and per-pair tables of one call.
struct comparison {
  // The pair matrices are n x n. Every per-position table gets at least one slot, so zero
  // positions still allocate, and E uses max(n, 1) rows per position. Vectors start zeroed, which
  // the sums below rely on.
  comparison(std::int32_t entries, std::int32_t positions)
      : n(entries), npos(positions), r(square(entries)), d(square(entries)), count(slots(positions)),
        average(slots(positions)), spread(slots(positions)), v1(slots(positions)), pd(slots(positions)),
        pr(slots(positions)), e(static_cast<std::size_t>(std::max(entries, 1)) * slots(positions))
  {
  }
  static std::size_t square(std::int32_t n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }
  static std::size_t slots(std::int32_t n) { return static_cast<std::size_t>(std::max(n, 1)); }
  // The layout is column-major with 1-based indices. For example, with n = 3, (2, 3) maps to 1 + 2
  // * 3 = 7.
  float& at(std::vector<float>& m, std::int32_t i, std::int32_t j) const
  {
    return m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n)];
  }
  // E(i, p): displacement of entry i from entry 1 at position p.
  float& displacement(std::int32_t i, std::int32_t p)
  {
    return e[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(p - 1) * static_cast<std::size_t>(n)];
  }

  std::int32_t n, npos;
  std::vector<float> r, d;                       // position and distance RMS matrices
  std::vector<int> count;                        // N(p)
  std::vector<std::array<float, 3>> average;     // A(p)
  std::vector<float> spread, v1, pd, pr;         // S(p), V1(p), PD(p), PR(p)
  std::vector<float> e;                          // E(i, p)
};

fr::moving_structure structure_view(alignment& aln, std::int32_t e)
{
  coordinates& cd = aln.struc(e).cd;
  // Atom names are limited to natm atoms and residue-start indices to nres residues of the entry.
  return {cd.x.data(), cd.y.data(), cd.z.data(), cd.atmnam.elements().first(static_cast<std::size_t>(cd.natm)),
          cd.iatmr1.elements().first(static_cast<std::size_t>(aln.seq(e).nres))};
}

std::span<const int> entry_positions(const alignment& aln, std::int32_t e)
{
  // The span runs over naln consecutive values from ialn(1, e). This relies on positions of one
  // entry being adjacent in ialn.
  return {&aln.ialn(1, e), static_cast<std::size_t>(aln.naln)};
}

// Atoms of entry e picked by name: a name that is a word of FIT_ATOMS, or
// every atom when `every` is true.
void select_atoms(const alignment& aln, std::int32_t e, std::string_view fit_atoms, bool every,
                  std::vector<logical>& picked)
{
  // picked is sized for the largest entry, so it is fully reset before the first natm slots are
  // set.
  std::fill(picked.begin(), picked.end(), logical(false));
  const coordinates& cd = aln.struc(e).cd;
  for (std::int32_t a = 1; a <= cd.natm; ++a)
    picked[static_cast<std::size_t>(a - 1)] = every || string_routines::indexw(fit_atoms, cd.atmnam(a).padded()) > 0;
}

void list_structures(const alignment& aln)
{
  log_routines::logout("\n\n\n\nCOMPARISON OF SEVERAL 3D STRUCTURES:\n\n\n" + ff::text("#", 3) +
                       "  ALGNMT CODE      ATOM FILE                          \n");
  for (std::int32_t e = 1; e <= aln.nseq; ++e) {
    // Codes are cut at 40 characters and padded to at least 15, so longer codes widen their line.
    std::string code(code_of(aln, e).substr(0, 40));
    code.resize(15, ' ');
    log_routines::logout(ff::integer(e, 3) + "  " + code + "  " + std::string(atom_file_of(aln, e)));
  }
}

void variability_legend(int function)
{
  std::string text = "\n\n\nVariability at a given position is calculated as: ";
  if (function == 1)
    text += "\nRMS = sqrt( sum_i (feat_i - aver) )\nsum runs over all proteins with a residue present."
            "\n\nWarning: this measure does not make sense for angles!";
  else if (function == 2)
    text += "\nVAR = 1/Nij * sum_ij |feat_i - feat_j|\nsum runs over all pairs of proteins with residues present.";
  else
    text += "\nVAR = 1/Nij * sum_ij (feat_i - feat_j)\nsum runs over all pairs of proteins with residues present.";
  log_routines::logout(text);
}

fr::fitxyz_settings fit_settings(const settings& s, bool fit, bool refine)
{
  // rms_cutoffs[0] and [1] serve as the position and distance cutoffs. The entries after them are
  // the per-type dihedral cutoffs passed to compare_pair.
  return {.fit = fit,
          .pair_cutoff = s.rms_cutoffs[0],
          .difference_cutoff = s.rms_cutoffs[1],
          .neighbour_cutoff = s.contact_shell,
          .pair_distance = false,
          .reference_atom = {},
          .reference_cutoff = 0.0f,
          .refine = refine};
}

// Superposition onto entry 1, the average positions of the VARATOM atoms
// and their spread V1.
void superpose_all(alignment& aln, const settings& s, comparison& w, std::vector<logical>& picked)
{
  const std::int32_t n = aln.nseq, npos = aln.naln;
  // The fit atoms are picked from entry 1 only and are then used for every fit onto it.
  select_atoms(aln, 1, s.fit_atoms, string_routines::strgin(s.fit_atoms, "ALL"), picked);
  std::vector<float> posdif(comparison::slots(npos)), dpsdif(comparison::slots(npos));
  for (std::int32_t i = 1; i <= n; ++i) {
    if (i >= 2) {
      // Entry 1 is the reference and is never fitted, so its E row stays 0. Each later entry's
      // per-position differences become its E row.
      fr::fitxyz(fit_settings(s, s.fit, s.refine_fit), structure_view(aln, 1), structure_view(aln, i),
                 entry_positions(aln, 1), entry_positions(aln, i), picked, posdif, dpsdif);
      for (std::int32_t p = 1; p <= npos; ++p) w.displacement(i, p) = posdif[static_cast<std::size_t>(p - 1)];
    }
    const structure& st = aln.struc(i);
    // Only positions whose residue has a representative atom add to N(p) and to the coordinate
    // sums. These atoms come from VARATOM through idsta1.
    for (std::int32_t p = 1; p <= npos; ++p) {
      const std::int32_t r = aln.ialn(p, i);
      const std::int32_t a = r > 0 ? st.idsta1(r) : 0;
      if (a <= 0) continue;
      auto& sum = w.average[static_cast<std::size_t>(p - 1)];
      ++w.count[static_cast<std::size_t>(p - 1)];
      sum[0] += st.cd.x(a);
      sum[1] += st.cd.y(a);
      sum[2] += st.cd.z(a);
    }
  }
  for (std::int32_t p = 1; p <= npos; ++p) {
    const int c = w.count[static_cast<std::size_t>(p - 1)];
    if (c > 0)
      for (float& v : w.average[static_cast<std::size_t>(p - 1)]) v /= static_cast<float>(c);
    else
      io_routines::wrtmsg(349, compare_routine, {.I = {npos, p}});
  }
  // This pass needs the finished averages, so it cannot be merged into the first loop.
  for (std::int32_t i = 1; i <= n; ++i) {
    const structure& st = aln.struc(i);
    for (std::int32_t p = 1; p <= npos; ++p) {
      const std::int32_t r = aln.ialn(p, i);
      const std::int32_t a = r > 0 ? st.idsta1(r) : 0;
      if (a <= 0) continue;
      const auto& c = w.average[static_cast<std::size_t>(p - 1)];
      w.spread[static_cast<std::size_t>(p - 1)] += ar::dist1sq(st.cd.x(a), st.cd.y(a), st.cd.z(a), c[0], c[1], c[2]);
    }
  }
  for (std::int32_t p = 1; p <= npos; ++p) {
    const auto k = static_cast<std::size_t>(p - 1);
    // This is the sample deviation over count - 1. For example, count 3 and a squared sum of 8
    // give sqrt(4) = 2; a count of 0 or 1 gives 0.
    w.v1[k] = w.count[k] > 1 ? std::sqrt(w.spread[k] / static_cast<float>(w.count[k] - 1)) : 0.0f;
  }
}

// Every pair i < j where the superposition left them: R, D, the dihedral
// tables and the per-position sums PD and PR.
void compare_pairs(alignment& aln, const settings& s, comparison& w, dihedral_tables& dt, std::vector<logical>& picked)
{
  const std::int32_t n = aln.nseq, npos = aln.naln;
  // Here "ALL" is matched as a word of FIT_ATOMS in either case, while superpose_all uses strgin
  // on the whole text.
  const bool every = string_routines::indexw(s.fit_atoms, "ALL") > 0 || string_routines::indexw(s.fit_atoms, "all") > 0;
  std::vector<float> posdif(comparison::slots(npos)), dpsdif(comparison::slots(npos));
  for (std::int32_t i = 1; i <= n - 1; ++i) {
    // The loop stops at n - 1, so the diagonal of entry n is cleared after it.
    w.at(w.r, i, i) = w.at(w.d, i, i) = 0.0f;
    dt.clear_diagonal(i);
    select_atoms(aln, i, s.fit_atoms, every, picked);
    for (std::int32_t j = i + 1; j <= n; ++j) {
      // With fit and refine off, the pair is compared as superpose_all left it, without a new
      // superposition.
      const fr::fit_statistics st =
          fr::fitxyz(fit_settings(s, false, false), structure_view(aln, i), structure_view(aln, j),
                     entry_positions(aln, i), entry_positions(aln, j), picked, posdif, dpsdif);
      // The upper triangle holds the RMS and the lower triangle holds the counts, which is the
      // layout report_matrices announces.
      w.at(w.r, i, j) = st.rms_cutoff;
      w.at(w.r, j, i) = static_cast<float>(st.n_cutoff);
      w.at(w.d, i, j) = st.drms_cutoff;
      w.at(w.d, j, i) = static_cast<float>(st.n_dist_cutoff);
      dt.compare_pair(aln, i, j, s.rms_cutoffs);
      for (std::int32_t p = 1; p <= npos; ++p) {
        const auto k = static_cast<std::size_t>(p - 1);
        // Only defined differences enter the sums, so undefined pairs add nothing.
        if (ar::defined_r(posdif[k])) w.pd[k] += posdif[k];
        if (ar::defined_r(dpsdif[k])) w.pr[k] += dpsdif[k];
      }
    }
  }
  w.at(w.r, n, n) = w.at(w.d, n, n) = 0.0f;
  dt.clear_diagonal(n);
  for (std::int32_t p = 1; p <= npos; ++p) {
    const auto k = static_cast<std::size_t>(p - 1);
    const int c = w.count[k];
    if (c > 1) {
      // The divisor is the number of pairs among the c entries with an atom at p. For example, c =
      // 4 gives 6. This needs N(p) from superpose_all.
      const auto pairs = static_cast<float>(c * (c - 1) / 2);
      w.pd[k] /= pairs;
      w.pr[k] /= pairs;
    } else {
      w.pd[k] = w.pr[k] = 0.0f;
    }
  }
}

void report_matrices(alignment& aln, const settings& s, const optvar& output, comparison& w)
{
  log_routines::logout("\n\n\n>> Least-squares superposition (FIT)           : " + ff::logical(s.fit, 7) +
                       "\n\n   Atom types for superposition/RMS (FIT_ATOMS): " + std::string(trimmed(s.fit_atoms)) +
                       "\n   Atom type for position average/variability (VARATOM): " +
                       std::string(trimmed(s.varatom)) + "\n\n\n   Position comparison (FIT_ATOMS): " +
                       "\n\n       Cutoff for RMS calculation: " + ff::fixed(s.rms_cutoffs[0], 10, 4) +
                       "\n\n       Upper = RMS, Lower = numb equiv positions\n");
  matrix_routines::writ4mat(aln, w.r);
  // The RMS output option also writes R to MATRIX_FILE; the log copy is always written.
  if (optvar_routines::have_opt(output, "RMS")) matrix_routines::writ5mat(s.matrix_file, aln, w.r);

  log_routines::logout("\n\n\n   Distance comparison (FIT_ATOMS): \n\n       Cutoff for rms calculation: " +
                       ff::fixed(s.rms_cutoffs[1], 10, 4) +
                       "\n\n       Upper = Distance RMS, Lower = numb equiv distances\n");
  matrix_routines::writ4mat(aln, w.d);

  log_routines::logout("\n>> Sequence comparison: \n\n       Diag=numb res, Upper=numb equiv res, Lower = % seq ID\n\n");
  std::vector<std::int32_t> identities(comparison::square(aln.nseq));
  // Identities are counted per pair into an n x n table for writi2mat.
  compare_routines::getidtable(aln, aln.nseq, identities);
  matrix_routines::writi2mat(aln, identities);
  if (optvar_routines::have_opt(output, "DRMS")) matrix_routines::writ5mat(s.matrix_file, aln, w.d);
}

void write_plot_files(const alignment& aln, const settings& s, comparison& w)
{
  const std::int32_t n = aln.nseq, npos = aln.naln;
  {
    // Each file lives in its own block and is closed before the next one opens. All three files
    // skip positions with N(p) <= 1.
    OpenFile fh("posdif.kplt", "w");
    for (std::int32_t p = 1; p <= npos; ++p) {
      const auto k = static_cast<std::size_t>(p - 1);
      if (w.count[k] <= 1) continue;
      // The variability column is V1 or PD depending on VARIABILITY_FUNCTION, and the line is
      // right-trimmed.
      io_routines::writelinef(fh, rtrim_blanks(compare_printf("%4d ", p) +
                                               ff::fixed(varfun(w.v1[k], w.pd[k], s.variability_function), 7, 3)));
    }
    fh.close();
  }
  {
    OpenFile fh("dpsdif.kplt", "w");
    for (std::int32_t p = 1; p <= npos; ++p) {
      const auto k = static_cast<std::size_t>(p - 1);
      if (w.count[k] > 1) io_routines::writelinef(fh, compare_printf("%4d ", p) + ff::fixed(w.pr[k], 7, 3));
    }
    fh.close();
  }
  {
    OpenFile fh("poscmp.kplt", "w");
    for (std::int32_t p = 1; p <= npos; ++p) {
      if (w.count[static_cast<std::size_t>(p - 1)] <= 1) continue;
      std::string line = compare_printf("%4d ", p);
      // There is one column per entry; entry 1's column is always 0.
      for (std::int32_t i = 1; i <= n; ++i) line += compare_printf("%7.3f", static_cast<double>(chk999(w.displacement(i, p))));
      io_routines::writelinef(fh, line);
    }
    fh.close();
  }
  write_dihedral_plot(aln);
}

}  // namespace

void compare(alignment& aln, const io_data& io, const settings& s, libraries& libs)
{
  compare_routines::require_alignment(aln, compare_routine);
  io_routines::wrtmsg(343, compare_routine);
  const class_labels labels(libs.maxdihcls);
  optvar output;
  // Only the words SHORT, LONG, RMS and DRMS are recognised. have_opt later checks RMS, DRMS and
  // LONG.
  optvar_routines::read_optvar("SHORT LONG RMS DRMS", s.output, output, "OUTPUT", true, false);
  const auto ncut = static_cast<int>(s.rms_cutoffs.size());
  // There must be one cutoff for positions, one for distances and one per dihedral type. For
  // example, 3 types need 5 cutoffs.
  if (ncut != s.dihedral_types + 2)
    io_routines::wrtmsg_fail(348, compare_routine, {.I = {ncut, s.dihedral_types + 2}});
  // The main-chain table is 6 x 6, so at most 5 library main-chain classes plus one extra fit.
  if (libs.nmnch > max_mainchain_classes)
    io_routines::wrtmsg_fail(223, compare_routine,
                             {.I = {libs.nmnch + 1, max_mainchain_classes + 1}, .S = {"main-chain classes"}});
  // The C classes plus the unclassified one must fit the label and table capacity maxdihcls.
  if (s.dihedral_classes + 1 > libs.maxdihcls || s.dihedral_classes < 0)
    io_routines::wrtmsg_fail(223, compare_routine,
                             {.I = {s.dihedral_classes + 1, libs.maxdihcls}, .S = {"dihedral classes"}});
  if (s.dihedral_names.size() < static_cast<std::size_t>(s.dihedral_types))
    io_routines::wrtmsg_fail(223, compare_routine,
                             {.I = {s.dihedral_types, static_cast<int>(s.dihedral_names.size())},
                              .S = {"dihedral type names"}});

  const std::int32_t n = aln.nseq;
  getdata_routines::read_template_structures(aln, n, io, libs);
  // A nonzero result from the template check stops the command before any angles or atoms are
  // derived.
  if (check_routines::chk_template_struc(aln, n, compare_routine) != 0) fail();
  getdata_routines::mkadih(n, aln, s.dihedral_types, libs);
  compare_routines::fidbin(aln, n);

  for (std::int32_t i = 1; i <= n; ++i) {
    structure& st = aln.struc(i);
    const std::int32_t nres = aln.seq(i).nres;
    // idsta1 of each residue gets its VARATOM atom. This is the representative atom used by the
    // averages, the distance sums and the vertical report.
    atom_residue_routines::fndatmi(nres, st.cd.natm, st.cd.atmnam.elements(), st.cd.iatmr1.elements(), s.varatom,
                                   st.idsta1.elements().first(static_cast<std::size_t>(nres)));
    prepare_dihedrals(aln, i, s.dihedral_types, s.dihedral_classes, libs);
  }
  for (std::int32_t i = 1; i <= n; ++i)
    if (code_of(aln, i).empty()) cstring_assign_(aln.alnseq(i).code, compare_printf("%7d", i).c_str());

  list_structures(aln);
  variability_legend(s.variability_function);

  comparison w(n, aln.naln);
  dihedral_tables dt(n, s.dihedral_types, libs.maxdihcls);
  // Starting at 1 keeps picked non-empty, and one buffer serves every entry's atom selection.
  std::int32_t most_atoms = 1;
  for (std::int32_t i = 1; i <= n; ++i) most_atoms = std::max(most_atoms, aln.struc(i).cd.natm);
  std::vector<logical> picked(static_cast<std::size_t>(most_atoms));
  // superpose_all must run first: it moves the entries onto entry 1 and fills N(p), which
  // compare_pairs divides by.
  superpose_all(aln, s, w, picked);
  compare_pairs(aln, s, w, dt, picked);
  report_matrices(aln, s, output, w);
  if (s.plot_files) write_plot_files(aln, s, w);

  dt.report(aln, s.rms_cutoffs, s.dihedral_names, s.dihedral_classes, libs.nmnch, labels);
  // The residue-by-residue listing is written only when LONG is among the output words.
  if (optvar_routines::have_opt(output, "LONG")) detailed_listing(aln, labels, libs);
  io_routines::wrtmsg(344, compare_routine);
}

}  // namespace trv::compare_module
