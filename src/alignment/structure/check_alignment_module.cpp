// Alignment checks against the template structures.
#include "alignment/structure/check_alignment_module.hpp"

#include "features/getdata_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace trv::check_alignment_module {
namespace {

namespace ff = format_fields;
namespace fr = fit_routines;

// Every cut-off of the fit below gets this value, large enough that no atom pair is excluded by
// distance.
constexpr float no_cutoff = 9.2195446e18f;

std::string residue_field(const structure& st, std::int32_t r)
{
  // A 5-character residue identifier built from the residue number and the first insertion-code
  // character.
  return std::string(atom_residue_routines::num_inscode_to_resid5(st.cd.resnum(r), st.cd.inscode(r)[0]).padded());
}

std::string code_field(std::int32_t type, const libraries& libs)
{
  // The residue's one-letter code in a 5-character field.
  return ff::text(std::string(1, atom_residue_routines::int2chr(type, libs)), 5);
}

std::span<const int> positions_of(const alignment& aln, std::int32_t e)
{
  return {&aln.ialn(1, e), static_cast<std::size_t>(aln.naln)};
}

// The view points into entry e's own coordinate arrays, with atom names over natm atoms and iatmr1
// over nres residues, so whatever fitxyz changes there changes the entry.
fr::moving_structure view_of(alignment& aln, std::int32_t e)
{
  coordinates& cd = aln.struc(e).cd;
  return {cd.x.data(), cd.y.data(), cd.z.data(), cd.atmnam.elements().first(static_cast<std::size_t>(cd.natm)),
          cd.iatmr1.elements().first(static_cast<std::size_t>(aln.seq(e).nres))};
}

}  // namespace

std::int32_t get_alignment_ca_indices(alignment& aln, const io_data& io, libraries& libs, std::string_view routine)
{
  // Both checks run before any atom file is read.
  if (aln.naln < 1) io_routines::wrtmsg_fail(335, routine);
  if (aln.nseq < 2) io_routines::wrtmsg_fail(336, routine);
  // The last entry is the target, and only entries 1..nseq - 1 are read as templates.
  const std::int32_t n = aln.nseq - 1;
  getdata_routines::read_template_structures(aln, n, io, libs);
  // Any nonzero result from the template check stops with trv::Failure.
  if (check_routines::chk_template_struc(aln, n, routine) != 0) fail();
  for (std::int32_t t = 1; t <= n; ++t) {
    structure& st = aln.struc(t);
    const std::int32_t nres = aln.seq(t).nres;
    // idsta1 of each template residue receives its CA atom; the checks later skip residues whose
    // idsta1 is below 1.
    atom_residue_routines::fndatmi(nres, st.cd.natm, st.cd.atmnam.elements(), st.cd.iatmr1.elements(), "CA",
                                   st.idsta1.elements().first(static_cast<std::size_t>(nres)));
  }
  return n;
}

std::int32_t check_alignment_structures(alignment& aln, const io_data& io, libraries& libs, float cutoff)
{
  constexpr std::string_view routine = "check_alignment_structures";
  io_routines::wrtmsg(343, routine);
  const std::int32_t n = get_alignment_ca_indices(aln, io, libs, routine);
  // With fewer than two templates there is no pair to superpose, so no table is written, not even
  // its head.
  if (n < 2) return 0;

  log_routines::logout("\ncheck_ali___> Checking pairwise structural superpositions. "
                       "\n\nEquivalent CA pairs with distance difference larger than " +
                       ff::fixed(cutoff, 4, 1) + " angstroms:\n\n" + ff::text("ALN_POS", 7) + " " +
                       ff::text("TMPL1", 5) + " " + ff::text("TMPL2", 5) + " " + ff::text("RID1", 5) + " " +
                       ff::text("RID2", 5) + " " + ff::text("NAM1", 5) + " " + ff::text("NAM2", 5) + " " +
                       ff::text("DIST", 8) + "\n" + std::string(52, '-'));

  const std::int32_t npos = aln.naln;
  std::vector<float> posdst(static_cast<std::size_t>(npos)), dpsdst(static_cast<std::size_t>(npos));
  // Fit and refinement are on, and no cut-off limits the pairs, so every aligned CA pair enters
  // the superposition.
  const fr::fitxyz_settings fit{.fit = true,
                                .pair_cutoff = no_cutoff,
                                .difference_cutoff = no_cutoff,
                                .neighbour_cutoff = no_cutoff,
                                .pair_distance = false,
                                .reference_atom = " ",
                                .reference_cutoff = no_cutoff,
                                .refine = true};
  std::int32_t rows = 0;
  for (std::int32_t t1 = 1; t1 <= n; ++t1) {
    const structure& s1 = aln.struc(t1);
    // The mask marks t1's representative atoms (atom a at index a - 1); it has at least one
    // element even for an empty structure.
    std::vector<logical> mask(static_cast<std::size_t>(std::max(s1.cd.natm, 1)));
    for (std::int32_t r = 1; r <= aln.seq(t1).nres; ++r)
      if (s1.idsta1(r) > 0) mask[static_cast<std::size_t>(s1.idsta1(r) - 1)] = true;
    for (std::int32_t t2 = t1 + 1; t2 <= n; ++t2) {
      // After the pair is fitted, posdst holds one distance per alignment position, which the loop
      // below reads at index p - 1.
      fr::fitxyz(fit, view_of(aln, t1), view_of(aln, t2), positions_of(aln, t1), positions_of(aln, t2), mask, posdst,
                 dpsdst);
      const structure& s2 = aln.struc(t2);
      for (std::int32_t p = 1; p <= npos; ++p) {
        const std::int32_t r1 = aln.ialn(p, t1), r2 = aln.ialn(p, t2);
        // Only positions where both templates have a residue with a CA atom are listed.
        if (r1 < 1 || r2 < 1 || s1.idsta1(r1) < 1 || s2.idsta1(r2) < 1) continue;
        const float d = posdst[static_cast<std::size_t>(p - 1)];
        // Written as a negated comparison so that a NaN distance is skipped as well.
        if (!(d > cutoff)) continue;
        ++rows;
        log_routines::logout(ff::integer(p, 7) + " " + ff::integer(t1, 5) + " " + ff::integer(t2, 5) + " " +
                             residue_field(s1, r1) + " " + residue_field(s2, r2) + " " +
                             code_field(aln.seq(t1).irestyp(r1), libs) + " " +
                             code_field(aln.seq(t2).irestyp(r2), libs) + " " + ff::fixed(d, 8, 3));
      }
    }
  }
  log_routines::logout("END OF TABLE");
  return rows;
}

std::int32_t check_alignment_seqstruc(alignment& aln, const io_data& io, libraries& libs, float cutoff)
{
  constexpr std::string_view routine = "check_alignment_seqstruc";
  // There is no early return here, so with a single template the head and end of the table are
  // still written.
  const std::int32_t n = get_alignment_ca_indices(aln, io, libs, routine);

  log_routines::logout("\ncheck_ali___> Checking the sequence-structure alignment. "
                       "\n\nImplied intrachain target CA(i)-CA(i+1) distances longer than " +
                       ff::fixed(cutoff, 4, 1) + " angstroms:\n\n" + ff::text("ALN_POS", 7) + " " +
                       ff::text("TMPL", 5) + " " + ff::text("RID1", 5) + " " + ff::text("RID2", 5) + " " +
                       ff::text("NAM1", 5) + " " + ff::text("NAM2", 5) + " " + ff::text("DIST", 8) + "\n" +
                       std::string(46, '-'));

  const std::int32_t target = aln.nseq;
  const sequence& tseq = aln.seq(target);
  std::int32_t rows = 0;
  std::int32_t chain = 1;
  // chain_end is the target's last residue of the current chain, or nres when no segments are
  // defined.
  std::int32_t chain_end = tseq.nseg >= 1 ? tseq.iress2(1) : tseq.nres;
  const auto position = [&](std::int32_t r) {
    const std::int32_t p = aln.invaln(r, target);
    // A residue whose position lies outside 1..naln counts as unaligned (0).
    return p >= 1 && p <= aln.naln ? p : 0;
  };
  for (std::int32_t i = 1; i <= tseq.nres - 1; ++i) {
    // The pair (i, i + 1) would cross a chain break, so it is skipped and chain_end moves to the
    // next chain. With chains ending at 100 and 200, i = 100 is skipped and chain_end becomes 200.
    if (i == chain_end) {
      ++chain;
      chain_end = chain <= tseq.nseg ? tseq.iress2(chain) : tseq.nres;
      continue;
    }
    const std::int32_t p1 = position(i), p2 = position(i + 1);
    if (p1 < 1 || p2 < 1) continue;
    for (std::int32_t t = 1; t <= n; ++t) {
      const structure& st = aln.struc(t);
      // The template residues aligned to target residues i and i + 1; both must exist and both
      // must have a CA atom.
      const std::int32_t r1 = aln.ialn(p1, t), r2 = aln.ialn(p2, t);
      if (r1 < 1 || r2 < 1) continue;
      const std::int32_t a1 = st.idsta1(r1), a2 = st.idsta1(r2);
      if (a1 < 1 || a2 < 1) continue;
      // The distance is measured inside one template, between the CA atoms standing in for the
      // target's consecutive residues.
      const float d = algebra_routines::dist1(st.cd.x(a1), st.cd.y(a1), st.cd.z(a1), st.cd.x(a2), st.cd.y(a2),
                                              st.cd.z(a2));
      if (!(d > cutoff)) continue;
      ++rows;
      // Residue numbers come from the template and residue codes from the target.
      log_routines::logout(ff::integer(p1, 7) + " " + ff::integer(t, 5) + " " + residue_field(st, r1) + " " +
                           residue_field(st, r2) + " " + code_field(tseq.irestyp(i), libs) + " " +
                           code_field(tseq.irestyp(i + 1), libs) + " " + ff::fixed(d, 8, 3));
    }
  }
  log_routines::logout("END OF TABLE");
  io_routines::wrtmsg(344, routine);
  return rows;
}

}  // namespace trv::check_alignment_module
