// The superpose command and its side-chain swap stage.
#include "alignment/structure/superpose_module.hpp"

#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace trv::superpose_module {
namespace {

namespace ar = algebra_routines;
namespace fr = fit_routines;

// Caps how many refitting passes the equivalence refinement makes.
constexpr int max_refinement_passes = 20;

// Symmetric side-chain atom pairs by residue type; the table relies on the
// order A C D E F G H I K L M N P Q R S T V W Y of the standard types 1-20.
struct swap_pair {
  int type;
  std::string_view first;
  std::string_view second;
};
// Each row gives a residue type and two atoms whose coordinates match swaps; types 5, 7 and 20
// have two rows each.
constexpr swap_pair swap_table[] = {
    {3, "OD1", "OD2"},  {4, "OE1", "OE2"},  {5, "CD1", "CD2"},  {5, "CE1", "CE2"},  {7, "ND1", "CD2"},
    {7, "NE2", "CE1"},  {10, "CD1", "CD2"}, {12, "OD1", "ND2"}, {14, "OE1", "NE2"}, {15, "NH1", "NH2"},
    {18, "CG1", "CG2"}, {20, "CD1", "CD2"}, {20, "CE1", "CE2"},
};

// A null code becomes an empty view, so the log line still gets written.
std::string_view text_of(const char* c) { return c != nullptr ? std::string_view(c) : std::string_view(); }

// Both views cover natm atom names and nres first-atom indices; the coordinates are shared with
// the model, not copied.
fr::fixed_structure structure_of(const model& m)
{
  const coordinates& cd = m.cd;
  return {cd.x.data(), cd.y.data(), cd.z.data(), cd.atmnam.elements().first(static_cast<std::size_t>(cd.natm)),
          cd.iatmr1.elements().first(static_cast<std::size_t>(m.seq.nres))};
}

fr::moving_structure structure_of(model& m)
{
  coordinates& cd = m.cd;
  return {cd.x.data(), cd.y.data(), cd.z.data(), cd.atmnam.elements().first(static_cast<std::size_t>(cd.natm)),
          cd.iatmr1.elements().first(static_cast<std::size_t>(m.seq.nres))};
}

// Checks every atom from 1 to natm, and stops at the first NaN or infinity found.
bool finite_coordinates(const coordinates& cd)
{
  for (int i = 1; i <= cd.natm; ++i)
    if (!std::isfinite(cd.x(i)) || !std::isfinite(cd.y(i)) || !std::isfinite(cd.z(i))) return false;
  return true;
}

// The residue columns of the fit: the alignment's entries 1 and 2, or
// residue i paired with residue i.
struct equivalences {
  std::vector<int> col1, col2;
};

equivalences equivalent_residues(const alignment& aln, const model& mdl, const model& mdl2, const libraries& libs)
{
  equivalences eq;
  // The alignment gives the equivalences only when it has positions; entry 1 must match MODEL and
  // entry 2 must match MODEL2.
  if (aln.naln > 0) {
    if (aln.nseq < 2) io_routines::wrtmsg_fail(336, "superpose");
    log_routines::logout("  #  ALGNMT CODE\n");
    log_routines::logout(std::string("  1  ").append(text_of(aln.alnseq(1).code)));
    log_routines::logout(std::string("  2  ").append(text_of(aln.alnseq(2).code)));
    check_routines::chk_aln_model(mdl.seq, aln.seq(1), libs);
    check_routines::chk_aln_model(mdl2.seq, aln.seq(2), libs);
    const auto n = static_cast<std::size_t>(aln.naln);
    // The pairs are copied as they stand, zeros for gaps included, naln per column.
    eq.col1.assign(&aln.ialn(1, 1), &aln.ialn(1, 1) + n);
    eq.col2.assign(&aln.ialn(1, 2), &aln.ialn(1, 2) + n);
  } else {
    // Without an alignment, residue i pairs with residue i up to the shorter model. For example,
    // 150 and 148 residues give pairs 1..148.
    atom_residue_routines::compatm(mdl.cd.atmnam.elements(), mdl2.cd.atmnam.elements(), mdl.cd.natm, mdl2.cd.natm);
    eq.col1.resize(static_cast<std::size_t>(std::min(mdl.seq.nres, mdl2.seq.nres)));
    std::iota(eq.col1.begin(), eq.col1.end(), 1);
    eq.col2 = eq.col1;
  }
  return eq;
}

// Each helper right-aligns its value in nine columns, so the report columns line up.
std::string logical9(bool value) { return std::string(8, ' ') + (value ? 'T' : 'F'); }
std::string int9(int value) { return string_routines::i_str(value, 9); }
std::string real9(float value) { return string_routines::r_str(value, 9, 4); }

void report(const superpose_result& out, const model& mdl, const model& mdl2, int nselected,
            const superpose_settings& settings)
{
  std::string text;
  text.reserve(1200);
  text += "\n\nLeast-squares superposition: \n\n";
  text += "     PICKed MODEL atoms are used for superposition if\n";
  text += "     they have equivalent atoms in MODEL2\n\n";
  text += "     Superposition done               : " + logical9(settings.do_superposition);
  text += "\n     Refine using local substructures : " + logical9(settings.refine_local_substructures);
  text += "\n     Numb of residues in MODEL        : " + int9(mdl.seq.nres);
  text += "\n     Numb of atoms/sel atoms in MODEL : " + int9(mdl.cd.natm) + int9(nselected);
  text += "\n     Numb of residues in MODEL2       : " + int9(mdl2.seq.nres);
  text += "\n     Numb of atoms in MODEL2          : " + int9(mdl2.cd.natm);
  text += "\n     Equivalences refinement          : " + logical9(settings.refine_equivalences);
  text += "\n     Numb of aligned equiv positions  : " + int9(out.npairs);
  text += "\n     Numb of aligned equiv distances  : " + int9(out.ndistances);
  text += "\n     RMS before superposition         : " + real9(out.rms_before);
  text += "\n     RMS after superposition          : " + real9(out.rms_after);
  text += "\n     DRMS                             : " + real9(out.drms);
  text += "\n\n     Distance cutoff                  : " + real9(settings.distance_cutoff);
  text += "\n     Numb of equiv cutoff positions   : " + int9(out.n_cutoff);
  text += "\n     Numb of equiv cutoff distances   : " + int9(out.n_dist_cutoff);
  text += "\n     Cutoff RMS after superposition   : " + real9(out.rms_cutoff);
  text += "\n     Cutoff DRMS                      : " + real9(out.drms_cutoff);
  text += "\n";
  log_routines::logout(text);
}

void report_transformation(const superpose_result& out)
{
  // Each row prints three values, ten columns wide with four decimals.
  const auto row = [](std::string_view label, float a, float b, float c) {
    return std::string(label) + string_routines::r_str(a, 10, 4) + string_routines::r_str(b, 10, 4) +
           string_routines::r_str(c, 10, 4);
  };
  const auto& r = out.rotation;
  log_routines::logout("\nX_new = Rotation * X  +  Translation\n");
  log_routines::logout(row("Rotation matrix   : ", r[0], r[1], r[2]));
  log_routines::logout(row(std::string(20, ' '), r[3], r[4], r[5]));
  log_routines::logout(row(std::string(20, ' '), r[6], r[7], r[8]));
  log_routines::logout(row("Translation vector: ", out.translation[0], out.translation[1], out.translation[2]));
}

}  // namespace

superpose_result superpose(const alignment& aln, const model& mdl, model& mdl2, std::span<const logical> picatm,
                           int nselected, const superpose_settings& settings, const libraries& libs)
{
  // Order matters here: equivalences, the finiteness check and the swap stage all come before any
  // fit. So the 336 and 247 failures leave MODEL2 unchanged.
  log_routines::logout("\n\nSUPERPOSITION OF TWO 3D STRUCTURES (MODEL2 onto MODEL):\n");
  const equivalences eq = equivalent_residues(aln, mdl, mdl2, libs);
  if (!finite_coordinates(mdl.cd) || !finite_coordinates(mdl2.cd)) io_routines::wrtmsg_fail(247, "superpose");

  // Swaps are tried before fitting, and their RMS is measured against MODEL where MODEL2 stands at
  // that moment.
  match(mdl, mdl2, settings.swap_residue_codes, libs);

  fr::fitxyz_settings fit{.fit = settings.do_superposition,
                          .pair_cutoff = settings.distance_cutoff,
                          .difference_cutoff = settings.distance_cutoff,
                          .neighbour_cutoff = settings.distance_cutoff,
                          .pair_distance = false,
                          .reference_atom = settings.anchor_atom_name,
                          .reference_cutoff = settings.anchor_distance,
                          .refine = settings.refine_local_substructures};
  const fr::fixed_structure s1 = structure_of(mdl);
  const fr::moving_structure s2 = structure_of(mdl2);
  // The command reports no per-position profiles: fitxyz skips them.
  fr::fit_statistics stats = fr::fitxyz(fit, s1, s2, eq.col1, eq.col2, picatm, {}, {});

  // The first fit's count within the cutoff is the reference. Refitting goes on with pair
  // distances on and local refinement off, until a pass returns that same count again or 20 passes
  // are done.
  if (settings.refine_equivalences && settings.do_superposition) {
    const int reference = stats.n_cutoff;
    fit.pair_distance = true;
    fit.refine = false;
    for (int pass = 0; pass < max_refinement_passes; ++pass) {
      stats = fr::fitxyz(fit, s1, s2, eq.col1, eq.col2, picatm, {}, {});
      if (stats.n_cutoff == reference) break;
    }
  }

  superpose_result out;
  out.rms_before = stats.rms_before;
  out.rms_after = stats.rms_after;
  out.drms = stats.drms;
  // stats.r is read column by column and out.rotation is written row by row. For example,
  // out.rotation[1] = stats.r[3], which is R(1, 2).
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.rotation[static_cast<std::size_t>(3 * i + j)] = stats.r[static_cast<std::size_t>(i + 3 * j)];
  out.translation = stats.t;
  out.npairs = stats.npairs;
  // The count uses 64 bits so npairs (npairs - 1) / 2 cannot overflow; 5 pairs give 10, and the
  // result is then clamped to the largest 32-bit integer.
  const std::int64_t distances = std::int64_t{stats.npairs} * (stats.npairs - 1) / 2;
  out.ndistances = static_cast<int>(std::min<std::int64_t>(distances, std::numeric_limits<std::int32_t>::max()));
  out.n_cutoff = stats.n_cutoff;
  out.n_dist_cutoff = stats.n_dist_cutoff;
  out.rms_cutoff = stats.rms_cutoff;
  out.drms_cutoff = stats.drms_cutoff;

  report(out, mdl, mdl2, nselected, settings);
  // The transformation is printed only for a single fit without equivalence refinement.
  if (settings.do_superposition && !settings.refine_equivalences) report_transformation(out);
  return out;
}

void match(const model& mdl, model& mdl2, std::string_view codes, const libraries& libs)
{
  const coordinates& cd1 = mdl.cd;
  coordinates& cd2 = mdl2.cd;
  const int nres = mdl.seq.nres, natm = cd1.natm;
  const bool listed = string_routines::lenr(codes) > 0;
  // Residue or atom counts that differ skip the stage; message 360 appears only when codes were
  // given.
  if (nres != mdl2.seq.nres || natm != cd2.natm) {
    if (listed) io_routines::wrtmsg(360, "match", {.I = {nres, mdl2.seq.nres, natm, cd2.natm}});
    return;
  }
  if (!listed) return;
  io_routines::wrtmsg(359, "match", {.S = {codes}});
  const auto iatmr1 = cd1.iatmr1.elements().first(static_cast<std::size_t>(nres));
  for (int t = 1; t <= nres; ++t) {
    const int type = mdl.seq.irestyp(t);
    const char code = atom_residue_routines::int2chr(type, libs);
    // A residue is skipped when its type's one-letter code is blank or not among the requested
    // codes.
    if (string_routines::ilndsp(code) || codes.find(code) == std::string_view::npos) continue;
    const int first = cd1.iatmr1(t);
    // The two models must start the residue at the same atom, because the swap addresses both by
    // the same indices.
    if (cd2.iatmr1(t) != first) {
      io_routines::wrtmsg(358, "match", {.I = {first, cd2.iatmr1(t), t}});
      return;
    }
    const int n = atom_residue_routines::natmres(iatmr1, t, nres, natm);
    // Residues without a valid atom range are skipped instead of being read out of bounds.
    if (first < 1 || n < 1 || first + n - 1 > natm) continue;  // a residue without atoms
    // All n atom names must agree pairwise; one mismatch ends the stage, and the swaps already
    // kept stay.
    for (int a = first; a < first + n; ++a) {
      if (cd1.atmnam(a) == cd2.atmnam(a)) continue;
      io_routines::wrtmsg(357, "match", {.I = {a, t}, .S = {cd1.atmnam(a).view(), cd2.atmnam(a).view()}});
      return;
    }
    float* x2 = &cd2.x(first);
    float* y2 = &cd2.y(first);
    float* z2 = &cd2.z(first);
    const auto names2 = cd2.atmnam.elements().subspan(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(n));
    // Both RMS values cover the residue's n atoms only, measured against the fixed MODEL
    // coordinates.
    const float before = ar::rmsq3(&cd1.x(first), &cd1.y(first), &cd1.z(first), x2, y2, z2, n);
    swapats(x2, y2, z2, names2, type);
    const float after = ar::rmsq3(&cd1.x(first), &cd1.y(first), &cd1.z(first), x2, y2, z2, n);
    // An equal RMS keeps the swap, and so does a NaN on either side. Otherwise the second swap
    // below undoes the first, since exchanging the same pairs again restores them.
    if (after <= before || std::isnan(before) || std::isnan(after)) {
      io_routines::wrtmsg(356, "match", {.I = {t}, .R = {before, after}, .S = {std::string_view(&code, 1)}});
    } else {
      swapats(x2, y2, z2, names2, type);
    }
  }
}

// A type without rows in swap_table changes nothing.
void swapats(float* x, float* y, float* z, std::span<const FixedText<4>> names, int type)
{
  for (const swap_pair& p : swap_table)
    if (p.type == type) swapat(x, y, z, names, p.first, p.second);
}

void swapat(float* x, float* y, float* z, std::span<const FixedText<4>> names, std::string_view name1,
            std::string_view name2)
{
  // ifind2word gives a 1-based index, or 0 when the name is missing; a missing name leaves the
  // residue as it is.
  const int i = string_routines::ifind2word(name1, names), j = string_routines::ifind2word(name2, names);
  if (i == 0 || j == 0) return;
  ar::swap_r(x[i - 1], x[j - 1]);
  ar::swap_r(y[i - 1], y[j - 1]);
  ar::swap_r(z[i - 1], z[j - 1]);
}

}  // namespace trv::superpose_module
