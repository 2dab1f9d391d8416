// The malign3d command.
#include "alignment/structure/malign3d_module.hpp"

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
#include "runtime/fixed_text.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace trv::malign3d_module {
namespace {

namespace ar = algebra_routines;
namespace ff = format_fields;

// Every message and allocation of this file names itself by this routine name.
constexpr std::string_view routine = "malign3d";
// The fit loop in malign3d stops after max_fit_passes passes. With REALIGN the outer loop runs at
// least min_outer_cycles cycles and at most max_outer_cycles.
constexpr int max_fit_passes = 20, max_outer_cycles = 20, min_outer_cycles = 3;
// A fit cycle goes on while the framework moved by at least this RMS in its last pass.
constexpr float framework_tolerance = 0.00001f;

// Views entry e's column of ialn from position 1 over naln positions, which assumes one entry's
// positions are contiguous in ialn.
std::span<const int> entry_column(const alignment& aln, std::int32_t e)
{
  return {&aln.ialn(1, e), static_cast<std::size_t>(aln.naln)};
}

std::string_view without_blanks(std::string_view t)
{
  // An empty or all-blank text gives an empty view; otherwise leading blanks are cut here and
  // trailing ones by rtrim_blanks.
  const std::size_t first = t.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : rtrim_blanks(t.substr(first));
}

// One pass of the fit cycle: every entry onto framework f, then the
// framework rebuilt over all entries; returns the framework's change.
float fit_pass(alignment& aln, std::int32_t f, float cutoff)
{
  // The framework's first n0 coordinates are copied before any entry moves, so that after the
  // rebuild rmsq3 can measure how far the framework shifted.
  const coordinates& frw = aln.struc(f).cd;
  const std::int32_t n0 = aln.seq(f).nres;
  const std::vector<float> cx(frw.x.data(), frw.x.data() + n0), cy(frw.y.data(), frw.y.data() + n0),
      cz(frw.z.data(), frw.z.data() + n0);
  const std::span<const int> frep = aln.struc(f).idsta1.elements().first(static_cast<std::size_t>(n0));
  // Entry 1 is fitted too, so every entry ends up superposed onto the framework.
  for (std::int32_t k = 1; k <= aln.nseq; ++k) {
    coordinates& cd = aln.struc(k).cd;
    const std::span<const int> rep = aln.struc(k).idsta1.elements().first(static_cast<std::size_t>(aln.seq(k).nres));
    fit_routines::fit2xyz(true, frw.x.data(), frw.y.data(), frw.z.data(), cd.x.data(), cd.y.data(), cd.z.data(), frep,
                          rep, n0, cd.natm, entry_column(aln, f), entry_column(aln, k), cutoff);
  }
  // The framework is rebuilt with allhere over all nseq entries.
  align3d_routines::mkfrw(f, aln, aln.nseq, compare_routines::allhere);
  // A rebuild can change the residue count, so only the first min(new, old) points are compared,
  // paired by order and not by position.
  const std::int32_t n = std::min(aln.seq(f).nres, n0);
  return ar::rmsq3(frw.x.data(), frw.y.data(), frw.z.data(), cx.data(), cy.data(), cz.data(), n);
}

// Aligns entry k against the framework of entries 1..k-1 and merges it.
void align_entry(alignment& aln, std::int32_t k, std::int32_t f, const settings& s)
{
  // Positions empty in all of entries 1..k-1 are removed first, because the framework built next
  // must have one residue per alignment position.
  std::int32_t length = aln.naln;
  compare_routines::rm3empty(aln.ialn, aln.maxaln, k - 1, length);
  aln.naln = length;
  align3d_routines::mkfrw(f, aln, k - 1, compare_routines::onehere);
  const std::int32_t nf = aln.seq(f).nres, nk = aln.seq(k).nres;
  // The check below needs naln == nf, because the dynamic programming treats framework residue i
  // as alignment position i.
  if (aln.naln != nf) io_routines::wrtmsg_fail(316, routine, {.I = {aln.naln, nf}});

  const structure& frw = aln.struc(f);
  const structure& entry = aln.struc(k);
  Array<float, 2> rrdst;
  // Each dimension is at least 1, so an empty framework or entry still gets an allocation;
  // rrdst(i, j) is framework residue i against entry residue j.
  memory_array::alloc2real(rrdst, 1, std::max(nf, 1), 1, std::max(nk, 1), false, routine, "rrdst");
  for (std::int32_t j = 1; j <= nk; ++j) {
    const std::int32_t b = entry.idsta1(j);
    for (std::int32_t i = 1; i <= nf; ++i) {
      const std::int32_t a = frw.idsta1(i);
      // Representative-atom pairs that ar::select rejects get distance 0.
      rrdst(i, j) = ar::select(a, b) ? ar::dist1(frw.cd.x(a), frw.cd.y(a), frw.cd.z(a), entry.cd.x(b), entry.cd.y(b),
                                                 entry.cd.z(b))
                                     : 0.0f;
    }
  }
  Array<std::int32_t, 2> pairwise;
  // A pair alignment of nf and nk residues has at most nf + nk positions; column 1 holds framework
  // residues, column 2 entry residues.
  memory_array::alloc2int(pairwise, 1, std::max(nf + nk, 1), 1, 2, false, routine, "pairwise");
  float score = 0.0f;
  std::int32_t l = 0;
  const compare_routines::lingp_settings kernel{.band_width = s.off_diagonal,
                                                .sign = 1.0f,
                                                .overhang = s.overhang,
                                                .local = s.local_alignment,
                                                .matrix_offset = s.matrix_offset};
  // The cost span has leading dimension max(nf, 1) and nk columns, matching rrdst's allocation.
  compare_routines::align_lingp(
      std::span<const float>(rrdst.data(), static_cast<std::size_t>(std::max(nf, 1)) * static_cast<std::size_t>(nk)),
      std::max(nf, 1), nf, nk, s.gap_open, s.gap_extend, score, pairwise, 1, 2, l, kernel);
  rrdst.release();
  // A pair alignment longer than the alignment capacity grows ialn first, so the writes below stay
  // in range.
  if (l > aln.maxaln) {
    aln.maxaln = l;
    alloc_routines::amaxalignment(aln);
  }
  // Positions past l are zeroed, so gaps left by a previous, longer alignment do not survive.
  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    aln.ialn(p, k) = p <= l ? pairwise(p, 2) : 0;
    aln.ialn(p, f) = p <= l ? pairwise(p, 1) : 0;
  }
  // disperse spreads the framework column back over entries 1..k-1, which gives them the new gaps,
  // and returns the merged length.
  compare_routines::disperse(std::span<const std::int32_t>(&pairwise(1, 1), static_cast<std::size_t>(l)), aln.ialn,
                             aln.maxaln, k - 1, length);
  aln.naln = length;
  // Each merged position must hold a residue in at least one of entries 1..k, otherwise the
  // command fails with 247.
  for (std::int32_t p = 1; p <= aln.naln; ++p)
    if (!compare_routines::onehere(p, aln.ialn, aln.maxaln, k)) io_routines::wrtmsg_fail(247, routine);
}

void vertical_report(const alignment& aln, int cycle, std::int32_t f)
{
  io_routines::wrtmsg(332, routine, {.I = {cycle}});
  compare_routines::wrvertaln(aln.nseq, aln, f, aln.struc);
}

void settings_report(const settings& s, float cutoff, std::int32_t nframework)
{
  std::string text = "\nLeast-squares dynamic programming alignment:";
  text += "\n     FIT_ATOMS atoms for alignment     : " + std::string(without_blanks(s.fit_atoms));
  text += "\n     Max dist from frw for equivalence : " + ff::fixed(cutoff, 9, 4);
  text += "\n     Gap introduction penalty          : " + ff::fixed(s.gap_open, 9, 4);
  text += "\n     Gap extension penalty             : " + ff::fixed(s.gap_extend, 9, 4);
  text += "\n     Numb of residues in framework     : " + ff::integer(nframework, 9);
  log_routines::logout(text);
}

}  // namespace

void malign3d(alignment& aln, const io_data& io, const settings& s, libraries& libs)
{
  // Steps run in a fixed order: the OUTPUT and OVERHANG checks, reading the structures, choosing
  // representative atoms, the framework, and only then the cycles.
  compare_routines::require_alignment(aln, routine);
  optvar output;
  optvar_routines::read_optvar("SHORT LONG VERY_LONG", s.output, output, "OUTPUT", false, true);
  if (s.overhang >= s.off_diagonal) io_routines::wrtmsg_fail(316, routine, {.I = {s.off_diagonal, s.overhang}});
  getdata_routines::read_template_structures(aln, aln.nseq, io, libs);
  if (check_routines::chk_template_struc(aln, aln.nseq, routine) != 0) fail();
  if (aln.nseq < 2) {
    io_routines::wrtmsg(327, routine);
    return;
  }
  // idsta1 receives each residue's representative atom, picked by FIT_ATOMS. fit_pass and
  // align_entry read only these atoms.
  for (std::int32_t k = 1; k <= aln.nseq; ++k) {
    structure& struc = aln.struc(k);
    const std::int32_t nres = aln.seq(k).nres;
    atom_residue_routines::fndatmi(nres, struc.cd.natm, struc.cd.atmnam.elements(), struc.cd.iatmr1.elements(),
                                   s.fit_atoms, struc.idsta1.elements().first(static_cast<std::size_t>(nres)));
  }
  // The framework lives in an extra entry slot; maxseq grows so that slot exists, while nseq stays
  // the same.
  const std::int32_t f = aln.nseq + 1;
  if (aln.maxseq < f) {
    aln.maxseq = f;
    alloc_routines::amaxalignment(aln);
  }
  // The equivalence cut-off is twice the gap extension penalty; the default 1.75 gives 3.5.
  const float cutoff = 2.0f * s.gap_extend;
  // The first framework is built from entry 1 alone.
  align3d_routines::mkfrw(f, aln, 1, compare_routines::allhere);
  io_routines::wrtmsg(328, routine, {.I = {aln.seq(f).nres}});
  if (aln.seq(f).nres < 3) {
    io_routines::wrtmsg(329, routine);
    return;
  }

  // The reports are off entirely when the write level is not positive, whatever OUTPUT says.
  const bool output_on = io_routines::wrt_level(1) > 0;
  const bool very_long = output_on && optvar_routines::have_opt(output, "VERY_LONG");
  const bool long_report = output_on && optvar_routines::have_opt(output, "LONG");
  const bool short_report = output_on && optvar_routines::have_opt(output, "SHORT");
  int cycle = 0;
  for (cycle = 1;; ++cycle) {
    const std::int32_t size_at_start = aln.seq(f).nres;
    int pass = 0;
    float change = 0.0f;
    do {
      ++pass;
      change = fit_pass(aln, f, cutoff);
    } while (change >= framework_tolerance && pass < max_fit_passes);
    io_routines::wrtmsg(330, routine, {.I = {cycle, pass}, .R = {change}});
    if (very_long) vertical_report(aln, cycle, f);
    // Without REALIGN only one fit cycle runs, and the alignment is never changed.
    if (!s.realign) break;

    // Entries are aligned in order, so entry k meets a framework built from entries 1..k-1 as
    // already merged.
    for (std::int32_t k = 2; k <= aln.nseq; ++k) align_entry(aln, k, f, s);
    align3d_routines::mkfrw(f, aln, aln.nseq, compare_routines::allhere);
    compare_routines::rstaln(aln, libs);
    if (long_report || very_long) vertical_report(aln, cycle, f);
    // For example, a cycle that starts and ends at 120 framework residues stops the loop on cycle
    // 3 or later; a size that keeps changing stops it at cycle 20.
    if (cycle >= min_outer_cycles && (aln.seq(f).nres == size_at_start || cycle >= max_outer_cycles)) break;
  }

  settings_report(s, cutoff, aln.seq(f).nres);
  // cycle is the number of the last outer cycle run.
  if (short_report) vertical_report(aln, cycle, f);
  if (s.write_fit)
    align3d_routines::write_fitted_structures(aln, s.old_extension, s.new_extension, s.current_directory,
                                              s.gap_extend, s.write_whole_pdb, io, true, libs);
}

}  // namespace trv::malign3d_module
