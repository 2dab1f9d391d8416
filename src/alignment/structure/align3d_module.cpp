// The align3d command and its refinement run.
#include "alignment/structure/align3d_module.hpp"

#include "alignment/structure/align3d_routines.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/structure/compare_framework.hpp"
#include "alignment/sequence/compare_routines.hpp"
#include "features/getdata_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "objects/memory_array.hpp"
#include "runtime/format_fields.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/fixed_text.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

namespace trv::align3d_module {
namespace {

namespace ar = algebra_routines;
namespace fr = fit_routines;
namespace ff = format_fields;

constexpr std::string_view routine = "align3d";
// Refinement runs at least 3 cycles and at most 30.
constexpr int min_cycles = 3, max_cycles = 30;
// Bound on the rotation change between two cycles (as measured by rmsq1) that counts as converged.
constexpr float rotation_tolerance = 0.0001f;

std::span<const int> pair_column(const alignment& aln, std::int32_t e)
{
  // Column e of ialn is naln consecutive ints, because positions run fastest in the array.
  return {&aln.ialn(1, e), static_cast<std::size_t>(aln.naln)};
}

std::span<const int> representatives(const alignment& aln, std::int32_t e)
{
  // The representative atom index of each residue, as filled by fndatmi.
  return aln.struc(e).idsta1.elements().first(static_cast<std::size_t>(aln.seq(e).nres));
}

// Superposes entry 2 onto entry 1 along the current alignment; every atom
// of entry 2 with defined coordinates moves.
fr::fit_statistics fit_second_entry(alignment& aln, float cutoff)
{
  const coordinates& c1 = aln.struc(1).cd;
  coordinates& c2 = aln.struc(2).cd;
  // The leading true lets the fit move entry 2's coordinates. The statistics are split by
  // `cutoff`, giving counts and RMS within it alongside the overall values.
  return fr::fit2xyz(true, c1.x.data(), c1.y.data(), c1.z.data(), c2.x.data(), c2.y.data(), c2.z.data(),
                     representatives(aln, 1), representatives(aln, 2), c1.natm, c2.natm, pair_column(aln, 1),
                     pair_column(aln, 2), cutoff);
}

// The cost matrix N1 x N2: the distance of the two representative atoms
// (transformed with `trf`), 0 where either residue has none.
void fill_costs(const alignment& aln, bool trf, Array<float, 2>& rrdst)
{
  const std::int32_t n1 = aln.seq(1).nres, n2 = aln.seq(2).nres;
  const structure& s1 = aln.struc(1);
  const structure& s2 = aln.struc(2);
  for (std::int32_t j = 1; j <= n2; ++j) {
    const std::int32_t b = s2.idsta1(j);
    for (std::int32_t i = 1; i <= n1; ++i) {
      const std::int32_t a = s1.idsta1(i);
      float cost = 0.0f;
      if (ar::select(a, b)) {
        const float d = ar::dist1(s1.cd.x(a), s1.cd.y(a), s1.cd.z(a), s2.cd.x(b), s2.cd.y(b), s2.cd.z(b));
        // The transformed cost 20 - 20 / (1 + 5 d²) is 0 at d 0, about 16.67 at d 1, and tends to
        // 20. Without the transform the raw distance is the cost.
        cost = trf ? 20.0f - 20.0f / (1.0f + 5.0f * d * d) : d;
      }
      rrdst(i, j) = cost;
    }
  }
}

// Aligns entries 1 and 2 on the cost matrix and writes columns 1 and 2.
float realign_pair(alignment& aln, const settings& s, const Array<float, 2>& rrdst)
{
  const std::int32_t n1 = aln.seq(1).nres, n2 = aln.seq(2).nres;
  Array<std::int32_t, 2> pairwise;
  // n1 + n2 positions bound any pairwise alignment of the two entries; the table is at least 1
  // long so that it exists for empty entries.
  memory_array::alloc2int(pairwise, 1, std::max(n1 + n2, 1), 1, 2, false, "inialign3d", "pairwise");
  float score = 0.0f;
  std::int32_t length = 0;
  const compare_routines::lingp_settings kernel{.band_width = s.off_diagonal,
                                                .sign = 1.0f,
                                                .overhang = s.overhang,
                                                .local = s.local_alignment,
                                                .matrix_offset = s.matrix_offset};
  // The cost matrix is viewed with leading dimension max(n1, 1), which matches rrdst's first
  // extent.
  const std::span<const float> costs(rrdst.data(), static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2));
  compare_routines::align_lingp(costs, std::max(n1, 1), n1, n2, s.gap_open, s.gap_extend, score, pairwise, 1, 2,
                                length, kernel);
  // The alignment grows only when the new length exceeds capacity. Positions past the length are
  // zeroed, so no stale pairs survive.
  if (length > aln.maxaln) {
    aln.maxaln = length;
    alloc_routines::amaxalignment(aln);
  }
  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    aln.ialn(p, 1) = p <= length ? pairwise(p, 1) : 0;
    aln.ialn(p, 2) = p <= length ? pairwise(p, 2) : 0;
  }
  aln.naln = length;
  return score;
}

// The text without leading and trailing blanks.
std::string_view trimmed_text(std::string_view t)
{
  const std::size_t first = t.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : rtrim_blanks(t.substr(first));
}

std::string int9(long long v) { return ff::integer(v, 9); }
std::string real9(float v) { return ff::fixed(v, 9, 4); }

void write_report(const alignment& aln, const settings& s, float cutoff, float score, std::int32_t naligned,
                  std::int32_t natom_pairs, const fr::fit_statistics& fit)
{
  // The number of distinct atom pairs, n(n - 1)/2, computed in 64 bits. Example: 100 atom pairs
  // give 4950 distances.
  const long long distances = static_cast<long long>(natom_pairs) * (natom_pairs - 1) / 2;
  std::string text;
  text.reserve(1200);
  text += "\n\nLeast-squares dynamic programming alignment: \n\n";
  text += "     FIT_ATOMS atoms for alignment    : " + std::string(trimmed_text(s.fit_atoms));
  text += "\n     Numb of residues/atoms in STR1   : " + int9(aln.seq(1).nres) + int9(aln.struc(1).cd.natm);
  text += "\n     Numb of residues/atoms in STR2   : " + int9(aln.seq(2).nres) + int9(aln.struc(2).cd.natm);
  text += "\n     Maximal distance for equivalence : " + real9(cutoff);
  text += "\n     Gap introduction penalty         : " + real9(s.gap_open);
  text += "\n     Gap extension penalty            : " + real9(s.gap_extend);
  text += "\n     Alignment score                  : " + ff::fixed(score, 12, 4);
  text += "\n     Numb of aligned residues         : " + int9(naligned);
  text += "\n     Numb of aligned atoms            : " + int9(fit.n_cutoff) + int9(natom_pairs);
  text += "\n     Numb of aligned atom-atom distanc: " + int9(fit.n_dist_cutoff) + int9(distances);
  text += "\n     RMS after superposition          : " + real9(fit.rms_cutoff) + real9(fit.rms_after);
  text += "\n     DRMS                             : " + real9(fit.drms_cutoff) + real9(fit.drms);
  text += "\n\n";
  log_routines::logout(text);
}

}  // namespace

void align3d_alloc(const alignment& aln, Array<std::int32_t, 2>& ialnb)
{
  // Two columns (entries 1 and 2) at the alignment's capacity, at least 1. The true flag is the
  // same one alloc_aln2 passes when keeping contents.
  memory_array::alloc2int(ialnb, 1, std::max(aln.maxaln, 1), 1, 2, true, "align3d_alloc", "ialnb");
}

void bstaln(const alignment& aln, std::int32_t count, best_alignment& best)
{
  // The store grows only when the current alignment is longer than it. `count` is the
  // aligned-residue count that align3d compares starts by.
  if (!best.ialnb.allocated() || best.ialnb.ubound(1) < aln.naln) align3d_alloc(aln, best.ialnb);
  best.naln = aln.naln;
  best.count = count;
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    best.ialnb(p, 1) = aln.ialn(p, 1);
    best.ialnb(p, 2) = aln.ialn(p, 2);
  }
}

void initaln(alignment& aln, std::int32_t s1, std::int32_t s2)
{
  const std::int32_t n1 = aln.seq(1).nres, n2 = aln.seq(2).nres;
  // An ungapped placement: entry 1 starts at position s1 and entry 2 at s2. Example: n1 100, n2
  // 80, s1 1, s2 21 give 100 positions, and position 21 pairs residue 21 with residue 1.
  const std::int32_t npos = std::max(s1 + n1 - 1, s2 + n2 - 1);
  if (npos > aln.maxaln) {
    aln.maxaln = npos;
    alloc_routines::amaxalignment(aln);
  }
  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    aln.ialn(p, 1) = p >= s1 && p < s1 + n1 ? p - s1 + 1 : 0;
    aln.ialn(p, 2) = p >= s2 && p < s2 + n2 ? p - s2 + 1 : 0;
  }
  aln.naln = std::max(npos, 0);
}

void inialign3d(bool report, bool vertical, std::int32_t& naligned, alignment& aln, const settings& s, float& drms,
                const libraries& libs)
{
  // With the transformed costs, a cutoff of 999 lets nearly every pair count as close. Otherwise
  // the cutoff is twice the gap extension. Example: gap_extend 1.75 gives 3.5.
  const float cutoff = s.align3d_trf ? 999.0f : 2.0f * s.gap_extend;
  // The fit before the loop supplies the first cycle's previous rotation and close count.
  fr::fit_statistics fit = fit_second_entry(aln, cutoff);
  float score = 0.0f;
  std::int32_t natom_pairs = 0;
  naligned = 0;
  // One cost matrix for all cycles: every cycle writes each of its cells,
  // and a fresh large block per cycle costs more in page faults than the
  // dynamic programming itself.
  Array<float, 2> rrdst;
  // Without realignment the cost matrix is never used and is not allocated.
  if (s.realign)
    memory_array::alloc2real(rrdst, 1, std::max(aln.seq(1).nres, 1), 1, std::max(aln.seq(2).nres, 1), false,
                             "inialign3d", "rrdst");
  // Each cycle realigns (when enabled), counts residue pairs and pairs with both representative
  // atoms, refits, and compares the rotation with the one before. It stops after cycle 3 once the
  // change is within tolerance and the close-pair count is unchanged, or at cycle 30.
  for (int k = 1;; ++k) {
    const fr::rotation previous = fit.r;
    const int previous_close = fit.n_cutoff;
    if (s.realign) {
      fill_costs(aln, s.align3d_trf, rrdst);
      score = realign_pair(aln, s, rrdst);
    }
    naligned = 0;
    natom_pairs = 0;
    for (std::int32_t p = 1; p <= aln.naln; ++p) {
      const std::int32_t i = aln.ialn(p, 1), j = aln.ialn(p, 2);
      if (i < 1 || j < 1) continue;
      ++naligned;
      if (ar::select(aln.struc(1).idsta1(i), aln.struc(2).idsta1(j))) ++natom_pairs;
    }
    fit = fit_second_entry(aln, cutoff);
    const float change = ar::rmsq1(fit.r.data(), previous.data(), 3);
    io_routines::wrtmsg(318, "inialign3d",
                        {.I = {k, fit.n_cutoff, natom_pairs}, .R = {fit.rms_cutoff, fit.rms_after, change}});
    if (k >= min_cycles && ((change <= rotation_tolerance && fit.n_cutoff == previous_close) || k >= max_cycles))
      break;
  }
  drms = fit.drms;
  if (!report) return;

  write_report(aln, s, cutoff, score, naligned, natom_pairs, fit);
  compare_routines::rstaln(aln, libs);
  // mkfrw is called with 3, so at least three sequence slots are made available first.
  if (aln.maxseq < 3) {
    aln.maxseq = 3;
    alloc_routines::amaxalignment(aln);
  }
  align3d_routines::mkfrw(3, aln, 2, compare_routines::allhere);
  if (vertical) compare_routines::wrvertaln(aln.nseq, aln, 3, aln.struc);
}

void align3d(alignment& aln, const io_data& io, const settings& s, libraries& libs)
{
  compare_routines::require_alignment(aln, routine);
  optvar output;
  optvar_routines::read_optvar("SHORT LONG VERY_LONG", s.output, output, "OUTPUT", true, false);
  // The band must be wider than the overhang, or the command fails with message 316.
  if (s.off_diagonal <= s.overhang) io_routines::wrtmsg_fail(316, routine, {.I = {s.off_diagonal, s.overhang}});
  if (s.align3d_trf && (s.gap_open != 0.0f || s.gap_extend != 10.0f))
    io_routines::wrtmsg(317, routine, {.R = {s.gap_open, s.gap_extend}});
  const bool very_long = optvar_routines::have_opt(output, "VERY_LONG");
  const bool long_report = optvar_routines::have_opt(output, "LONG");

  best_alignment best;
  align3d_alloc(aln, best.ialnb);
  // The command needs exactly two entries; message 319 stops it otherwise.
  if (aln.nseq != 2) io_routines::wrtmsg_fail(319, routine);

  getdata_routines::read_template_structures(aln, aln.nseq, io, libs);
  if (check_routines::chk_template_struc(aln, aln.nseq, routine) != 0) fail();
  for (std::int32_t e = 1; e <= 2; ++e) {
    structure& struc = aln.struc(e);
    const std::int32_t nres = aln.seq(e).nres;
    // Each residue's representative atom is chosen from the FIT_ATOMS names, and the fits and cost
    // matrices use only these atoms.
    atom_residue_routines::fndatmi(nres, struc.cd.natm, struc.cd.atmnam.elements(), struc.cd.iatmr1.elements(),
                                   s.fit_atoms, struc.idsta1.elements().first(static_cast<std::size_t>(nres)));
  }
  if (!s.realign) io_routines::wrtmsg(320, routine);

  std::int32_t count = 0;
  float drms = 0.0f;
  // With a single start this run is the final one, so it always reports. With multiple starts it
  // reports only for LONG or VERY_LONG output.
  inialign3d(long_report || !s.multiple_starts, very_long || !s.multiple_starts, count, aln, s, drms, libs);
  if (!s.multiple_starts || !s.realign) return;

  bstaln(aln, count, best);
  const std::int32_t n1 = aln.seq(1).nres, n2 = aln.seq(2).nres, m = std::max(n1, n2);
  const struct {
    std::int32_t s1, s2;
    int message;
  } starts[] = {{1, 1, 322}, {m - n1 + 1, m - n2 + 1, 323}, {(m - n1) / 2 + 1, (m - n2) / 2 + 1, 324}};
  for (const auto& start : starts) {
    initaln(aln, start.s1, start.s2);
    compare_routines::rstaln(aln, libs);
    inialign3d(long_report, very_long, count, aln, s, drms, libs);
    io_routines::wrtmsg(start.message, routine, {.I = {count}});
    // Only a strictly larger aligned count replaces the best, so ties keep the earlier run, the
    // first run included.
    if (count > best.count) bstaln(aln, count, best);
  }

  // The best alignment is restored into the capacity it needs. The final run refines it once more
  // with the full report and vertical output.
  if (best.naln > aln.maxaln) {
    aln.maxaln = best.naln;
    alloc_routines::amaxalignment(aln);
  }
  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    aln.ialn(p, 1) = p <= best.naln ? best.ialnb(p, 1) : 0;
    aln.ialn(p, 2) = p <= best.naln ? best.ialnb(p, 2) : 0;
  }
  aln.naln = best.naln;
  compare_routines::rstaln(aln, libs);
  inialign3d(true, true, count, aln, s, drms, libs);
}

}  // namespace trv::align3d_module
