// Per-group violation statistics and the violation summary (see
// energy_module.hpp).
#include "energy/energy_module.hpp"

#include "energy/objective_function_routines.hpp"
#include "energy/objective_terms.hpp"
#include "energy/user_terms.hpp"
#include "energy/violations_routines.hpp"
#include "features/features_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/restr_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace trv::energy_module {
namespace {

namespace ofr = objective_function_routines;
namespace vr = violations_routines;

constexpr int group_sphere = 5, group_lennard = 6, group_coulomb = 7, group_pair = 31, group_atom = 32;
// Synthetic blocks of the dynamic pair terms: form, modality, distance,
// group 0, no atom or parameter counts, one feature.
constexpr int stat_sphere_block[] = {1, 1, 1, 0, 0, 0, 1};
// Same seven-word layout as stat_sphere_block; only the first word, the form, differs between the
// three synthetic blocks.
constexpr int stat_coulomb_block[] = {6, 1, 1, 0, 0, 0, 1};
constexpr int stat_lennard_block[] = {5, 1, 1, 0, 0, 0, 1};
// Sphere pairs where either atom's radius is below this are skipped, so an atom whose type has no
// svdwcnt entry (per_type_entry gives 0) adds nothing to the sphere group.
constexpr float stat_least_radius = 0.0001f;

// Running sums of one group.
struct group_sums {
  // num counts contributions; numvi and numvp count those over the violation and energy cuts.
  group_statistics stats;
  // Sums of squared dmin and dheavy; group_profile turns them into RMS_1 and RMS_2 as sqrt(sum /
  // num).
  float sum1 = 0.0f, sum2 = 0.0f;
  // Each branch overwrites this, so whether the RMS values are converted to degrees follows the
  // type of the last restraint or branch visited.
  int feature_type = 0;  // the last feature type seen
};

// Everything one group's walk reads.
struct group_walk {
  // Per-group scale factors, group g at index g - 1; group_profile returns before the walk when
  // the group has no entry, so indexing with group - 1 stays in range.
  std::span<const float> scale;
  int group;
  // cut is compared with |relative violation| for numvi, cut2 with the energy for numvp; both
  // tests are strict.
  float cut, cut2;
  model& mdl;
  energy_data& ed;
  // One profile column, residue r at index r - 1; group_profile zeroes it before the walk.
  std::span<float> sums;
  std::span<int> counts;
  profile_switches sw;
  form_support::coordinates xyz;
  form_support::gradient grad;
  // Starts at maxresf entries (at least 1) and only grows; feature_values hands out views into it.
  std::vector<float> values;  // feature values of one contribution
};

// Any nonzero status ends the whole report through fail() instead of skipping the offending
// restraint.
void stop_on(int ierr)
{
  if (ierr != 0) fail();
}

// The window of `count` entries of a 1-based pool from `first` on.
template <class T>
std::span<const T> pool_window(const Array<T, 1>& pool, int first, int count)
{
  // Empty on a bad window. With 10 entries, first 9 and count 2 end at entry 10 and pass; count 3
  // would end at 11 and is refused. The sum is taken in 64 bits so a large count cannot overflow
  // it.
  if (count <= 0 || first < 1 || first - 1 + static_cast<std::int64_t>(count) > pool.count()) return {};
  return {pool.data() + (first - 1), static_cast<std::size_t>(count)};
}

// The feature values of `block` on `atoms` at the model's coordinates.
std::span<const float> feature_values(group_walk& w, std::span<const int> block, std::span<const int> atoms)
{
  // block[6] is the feature count, raised to at least 1; callers pass only blocks of 7 or more
  // words.
  const auto nfeat = static_cast<std::size_t>(std::max(block[6], 1));
  // The returned span points into w.values and is valid only until the next call, which may resize
  // the vector.
  if (w.values.size() < nfeat) w.values.resize(nfeat);
  const std::span<float> values(w.values.data(), nfeat);
  stop_on(features_routines::feature(w.xyz.x, w.xyz.y, w.xyz.z, &w.mdl, atoms, block, values));
  return values;
}

// Counts one contribution and shares it out over its residues.
void count_contribution(group_walk& w, group_sums& s, std::span<const int> block, std::span<const float> values,
                        std::span<const float> params, std::span<const int> atoms, float energy)
{
  int ierr = 0;
  // dmin feeds RMS_1 and dheavy feeds RMS_2; r is the relative violation used for numvi and the
  // violation profile.
  const float dmin = vr::vmin(block, values, params, w.ed, ierr);
  stop_on(ierr);
  const float dheavy = vr::vheavy(block, values, params, w.ed, ierr);
  stop_on(ierr);
  const float r = vr::rvheavy(block, values, params, w.ed, ierr);
  stop_on(ierr);
  // The profile is updated only when one switch is on; the energy switch shares the energy,
  // otherwise |r| is added.
  if (w.sw.energy || w.sw.violation) update_profile(w.sw.energy, r, energy, w.sums, w.counts, w.mdl, atoms);
  s.stats.num += 1;
  s.sum1 += dmin * dmin;
  s.sum2 += dheavy * dheavy;
  // Example: with cut 0.5, r = -0.6 counts as a violation, r = 0.5 does not.
  if (std::fabs(r) > w.cut) s.stats.numvi += 1;
  if (energy > w.cut2) s.stats.numvp += 1;
}

// Restraints of other groups and blocks shorter than 7 words are skipped, so the caller may pass
// either the whole picked list or one group's share of it.
void static_restraints(group_walk& w, group_sums& s, std::span<const int> picked)
{
  const restraints& rsr = w.mdl.rsr;
  for (const int i : picked) {
    const int start = rsr.ispec(i);
    const std::span<const int> block = ofr::get_restraint_block(rsr, i, start);
    if (block.size() < 7 || block[3] != w.group) continue;
    s.feature_type = block[2];
    const std::span<const float> params = ofr::get_restraint_param(rsr, i, start);
    const std::span<const int> atoms = ofr::get_restraint_atoms(rsr, i, start);
    const std::span<const float> values = feature_values(w, block, atoms);
    int ierr = 0;
    // Energy of the restraint at its current feature values, scaled by this group's factor.
    const float e = ofr::featpdf(w.scale[static_cast<std::size_t>(w.group - 1)], values, block, params, w.ed, ierr);
    stop_on(ierr);
    count_contribution(w, s, block, values, params, atoms, e);
  }
}

// The user terms add to the residue columns and the running sums through the pointers in `out`, so
// their contributions are counted in the same statistics as the static restraints.
void plugin_terms(group_walk& w, group_sums& s, std::span<const int> selected, libraries& libs)
{
  s.feature_type = features_routines::feature_distance;
  const profile_targets out{.energy_profile = w.sw.energy,
                            .violation_profile = w.sw.violation,
                            .residue_sums = w.sums.data(),
                            .residue_counts = w.counts.data(),
                            .rms1_sum = &s.sum1,
                            .rms2_sum = &s.sum2,
                            .num = &s.stats.num,
                            .numvi = &s.stats.numvi,
                            .numvp = &s.stats.numvp,
                            .violation_cut = w.cut,
                            .energy_cut = w.cut2};
  // User terms are given the selected atoms, not the picked restraints.
  stop_on(user_terms_profile_(w.ed.user_terms, w.mdl, selected, w.scale, w.group, out, w.ed, libs));
}

// Block and parameters of class restraint r of the group restraints.
struct class_restraint_data {
  std::span<const int> block;
  std::span<const float> params;
};

// A class restraint's block runs up to one word before the next one's start, and the last one ends
// at nitacsr. Example: ispec(3) = 15, ispec(4) = 22 gives words 15..21, seven words. The parameter
// count is block[5], read from ipacsr(r). An empty result (fewer than 7 words) makes callers skip
// the restraint.
class_restraint_data class_restraint_of(const group_restraints& gr, int r)
{
  const int s = gr.ispec(r);
  const int end = r < gr.ngrsr ? gr.ispec(r + 1) - 1 : gr.nitacsr;
  const std::span<const int> block = pool_window(gr.itacsr, s, end - s + 1);
  if (block.size() < 7) return {};
  return {block, pool_window(gr.pacsr, gr.ipacsr(r), block[5])};
}

// One contribution per selected atom whose class has a restraint; an atom with no class is
// reported with message 570 and skipped.
void class_atoms(group_walk& w, group_sums& s, std::span<const int> selected, const group_restraints& gr)
{
  s.feature_type = features_routines::feature_accessibility;
  for (const int a : selected) {
    const int c = w.mdl.iatta(a);
    if (c < 1) {
      io_routines::wrtmsg(570, "rms_profile", {.I = {a}});
      continue;
    }
    // Classes above ncls give r = 0, which the range test below skips.
    const int r = c <= gr.classes.ncls ? gr.iarsr(c) : 0;
    if (r < 1 || r > gr.ngrsr) continue;
    const class_restraint_data rd = class_restraint_of(gr, r);
    if (rd.block.empty()) continue;
    const int atoms[] = {a};
    const std::span<const float> values = feature_values(w, rd.block, atoms);
    int ierr = 0;
    // Called with deriv false, so only the energy is wanted here.
    const float e = ofr::soldyn(false, a, gr, w.scale, w.ed, w.xyz, w.grad, ierr);
    stop_on(ierr);
    count_contribution(w, s, rd.block, values, rd.params, atoms, e);
  }
}

// 1-based lookup of a per-type value; types outside the table give 0.
float per_type_entry(std::span<const float> table, int t)
{
  return t >= 1 && t <= static_cast<int>(table.size()) ? table[static_cast<std::size_t>(t - 1)] : 0.0f;
}

// Walks every stored pair once; the group picks the branch, and any group other than the four
// handled here counts nothing.
void pair_terms(group_walk& w, group_sums& s)
{
  const restraints& rsr = w.mdl.rsr;
  const ofr::pair_tables tables = ofr::tables_of(w.ed);
  const model& mdl = w.mdl;
  const group_restraints* gr = mdl.gprsr;
  s.feature_type = features_routines::feature_distance;
  for (int k = 1; k <= rsr.npairs; ++k) {
    const int i = rsr.iapairs(1, k), j = rsr.iapairs(2, k);
    const int atoms[] = {i, j};
    const float d = features_routines::distance(w.xyz.x, w.xyz.y, w.xyz.z, atoms);
    const float values[] = {d};
    int ierr = 0;
    if (w.group == group_sphere) {
      // The pair's parameters are the sum of the two radii and the sphere standard deviation.
      const float ri = per_type_entry(tables.svdwcnt, mdl.iatttyp(i)), rj = per_type_entry(tables.svdwcnt, mdl.iatttyp(j));
      if (ri < stat_least_radius || rj < stat_least_radius) continue;
      const float params[] = {ri + rj, w.ed.sphere_stdv};
      const float e = ofr::vdwdyn(false, i, j, tables.svdwcnt, w.scale, w.ed, w.xyz, w.grad, ierr);
      stop_on(ierr);
      count_contribution(w, s, stat_sphere_block, values, params, atoms, e);
    } else if (w.group == group_coulomb) {
      const float params[] = {mdl.charge(i), mdl.charge(j)};
      const float e = ofr::couldyn(false, i, j, w.scale, w.ed, w.xyz, w.grad, ierr);
      stop_on(ierr);
      count_contribution(w, s, stat_coulomb_block, values, params, atoms, e);
    } else if (w.group == group_lennard) {
      const int ti = mdl.iatttyp(i), tj = mdl.iatttyp(j), n = tables.ntypes;
      const bool typed = ti >= 1 && tj >= 1 && ti <= n && tj <= n;
      // A pair with a type outside 1..ntypes gets zero parameters but is still counted.
      const float params[] = {typed ? w.ed.aij(ti, tj) : 0.0f, typed ? w.ed.bij(ti, tj) : 0.0f};
      const float e = ofr::lnrddyn(false, i, j, tables.aij, tables.bij, w.scale, w.ed, w.xyz, w.grad, n, ierr);
      stop_on(ierr);
      count_contribution(w, s, stat_lennard_block, values, params, atoms, e);
    } else if (w.group == group_pair && gr != nullptr) {
      const int ci = mdl.iatta(i), cj = mdl.iatta(j), ncls = gr->classes.ncls;
      // Pairs with an atom outside the class range, or with no class restraint for the class pair,
      // are left out.
      if (ci < 1 || cj < 1 || ci > ncls || cj > ncls) continue;
      const int r = gr->iarsr2(ci, cj);
      if (r < 1 || r > gr->ngrsr) continue;
      const class_restraint_data rd = class_restraint_of(*gr, r);
      if (rd.block.empty()) continue;
      const std::span<const float> pair_values = feature_values(w, rd.block, atoms);
      const float e = ofr::anydyn(false, i, j, *gr, w.scale, w.ed, w.xyz, w.grad, ierr);
      stop_on(ierr);
      count_contribution(w, s, rd.block, pair_values, rd.params, atoms, e);
    }
  }
}

// The group's statistics over the picked restraints `picked` (those of
// the group, or more: others are skipped).
group_statistics group_profile(std::span<const float> scale, int group, float cut, float cut2, model& mdl,
                               energy_data& ed, std::span<const int> selected, std::span<const int> picked,
                               std::span<float> sums, std::span<int> counts, profile_switches sw, libraries& libs)
{
  // The first nres entries of both columns are cleared before the scale check, so a group with no
  // scale factor still reports an all-zero column.
  const auto nres = static_cast<std::size_t>(std::max(mdl.seq.nres, 0));
  std::fill_n(sums.begin(), std::min(nres, sums.size()), 0.0f);
  std::fill_n(counts.begin(), std::min(nres, counts.size()), 0);
  // A group without a scale factor has no contributions.
  if (group < 1 || static_cast<std::size_t>(group) > scale.size()) return {};
  group_walk w{scale,
               group,
               cut,
               cut2,
               mdl,
               ed,
               sums,
               counts,
               sw,
               {mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), &mdl},
               {mdl.dvx.data(), mdl.dvy.data(), mdl.dvz.data()},
               std::vector<float>(static_cast<std::size_t>(std::max(restr_common::maxresf, 1)))};
  group_sums s;
  // Static restraints, then user terms, then at most one of the class-atom or dynamic pair walks;
  // all add to the same sums.
  static_restraints(w, s, picked);
  if (ed.user_terms != nullptr) plugin_terms(w, s, selected, libs);
  if (logical::from_bits(ed.reserved_switch) && group == group_atom && mdl.gprsr != nullptr) {
    class_atoms(w, s, selected, *mdl.gprsr);
  } else if ((ed.dynamic_sphere && group == group_sphere) || (ed.dynamic_coulomb && group == group_coulomb) ||
             (ed.dynamic_lennard && group == group_lennard) ||
             (ed.dynamic_tarvesse && group == group_pair && mdl.gprsr != nullptr)) {
    pair_terms(w, s);
  }
  // With no contributions, the statistics are returned with rms1 and rms2 as they were
  // default-constructed.
  if (s.stats.num > 0) {
    const auto n = static_cast<float>(s.stats.num);
    s.stats.rms1 = std::sqrt(s.sum1 / n);
    s.stats.rms2 = std::sqrt(s.sum2 / n);
    int ierr = 0;
    // Angular feature types have their RMS values converted with degrees2.
    const bool angular = check_routines::isangle(s.feature_type, ierr);
    stop_on(ierr);
    if (angular) {
      s.stats.rms1 = algebra_routines::degrees2(s.stats.rms1);
      s.stats.rms2 = algebra_routines::degrees2(s.stats.rms2);
    }
  }
  return s.stats;
}

// The picked list of the restraint set (entries outside 1..ncsr refused).
std::span<const int> picked_restraints(const restraints& rsr)
{
  // A negative npick gives an empty list; any entry outside 1..ncsr stops through wrtmsg_fail,
  // which reports its 1-based position k + 1.
  const std::span<const int> picked(rsr.indcsr.data(), static_cast<std::size_t>(std::max(rsr.npick, 0)));
  for (std::size_t k = 0; k < picked.size(); ++k) {
    if (picked[k] < 1 || picked[k] > rsr.ncsr)
      io_routines::wrtmsg_fail(565, "rms_profile",
                               {.I = {rsr.ncsr, rsr.npick, static_cast<int>(k) + 1, picked[k]}});
  }
  return picked;
}

std::string summary_header()
{
  namespace ff = format_fields;
  // Column titles padded to widths that line up with the fields of summary_row.
  return ff::text("#", 2) + ff::text("RESTRAINT_GROUP", 36) + ff::text("NUM", 9) + ff::text("NUMVI", 8) +
         ff::text("NUMVP", 7) + ff::text("RMS_1", 8) + ff::text("RMS_2", 8) + ff::text("MOL.PDF", 16) +
         ff::text("S_i", 8);
}

std::string summary_row(int g, std::string_view name, const group_statistics& st, float energy, float scale)
{
  namespace ff = format_fields;
  // Names longer than 35 characters are cut, shorter ones padded with spaces, so the colon always
  // falls in the same column.
  std::string cut(name.substr(0, std::min<std::size_t>(name.size(), 35)));
  cut.resize(35, ' ');
  return ff::integer(g, 2) + " " + cut + ": " + ff::integer(st.num, 7) + " " + ff::integer(st.numvi, 7) +
         ff::integer(st.numvp, 7) + " " + ff::fixed(st.rms1, 7, 3) + " " + ff::fixed(st.rms2, 7, 3) + " " +
         ff::general(static_cast<double>(energy), 15, 5) + " " + ff::fixed(scale, 7, 3);
}

}  // namespace

// Negative sizes become 0; both arrays hold rows * columns entries.
residue_profile::residue_profile(int nrows, int ncolumns)
    : rows(std::max(nrows, 0)), columns(std::max(ncolumns, 0)),
      sums(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)),
      counts(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns))
{
}

void update_profile(bool energy_profile, float relative_violation, float energy, std::span<float> sums,
                    std::span<int> counts, const model& mdl, std::span<const int> atoms)
{
  if (atoms.empty()) return;
  // With the energy profile, a 3-atom contribution of energy 1.5 gives each atom's residue 0.5;
  // with the violation profile, each residue gets the full |relative_violation|. Two atoms in one
  // residue add twice to it.
  const float share = energy_profile ? energy / static_cast<float>(atoms.size()) : std::fabs(relative_violation);
  // Residues beyond either column's length are ignored, so short spans are never overrun.
  const int nres = std::min({mdl.seq.nres, static_cast<int>(sums.size()), static_cast<int>(counts.size())});
  for (const int a : atoms) {
    // Atoms outside the model's atom range are skipped.
    if (a < 1 || a > mdl.cd.natmtot || a > mdl.cd.iresatm.count()) continue;
    const int r = mdl.cd.iresatm(a);
    if (r < 1 || r > nres) continue;
    sums[static_cast<std::size_t>(r - 1)] += share;
    counts[static_cast<std::size_t>(r - 1)] += 1;
  }
}

group_statistics rms_profile(std::span<const float> scale, int group, float cut, float cut2, model& mdl,
                             energy_data& ed, std::span<const int> selected, std::span<float> sums,
                             std::span<int> counts, profile_switches sw, libraries& libs)
{
  // Passes the whole picked list; static_restraints keeps only this group's restraints.
  return group_profile(scale, group, cut, cut2, mdl, ed, selected, picked_restraints(mdl.rsr), sums, counts, sw,
                       libs);
}

void report_restraint_violations(model& mdl, energy_data& ed, std::span<const int> selected,
                                 const summary_settings& settings, residue_profile& profile, libraries& libs)
{
  log_routines::logout("\n\nSummary of the restraint violations: \n\n"
                       "   NUM     ... number of restraints.\n"
                       "   NUMVI   ... number of restraints with RVIOL > VIOL_REPORT_CUT[i].\n"
                       "   RVIOL   ... relative difference from the best value.\n"
                       "   NUMVP   ... number of restraints with -Ln(pdf) > VIOL_REPORT_CUT2[i].\n"
                       "   RMS_1   ... RMS(feature, minimally_violated_basis_restraint, NUMB).\n"
                       "   RMS_2   ... RMS(feature, best_value, NUMB).\n"
                       "   MOL.PDF ... scaled contribution to -Ln(Molecular pdf).\n");
  log_routines::logout(summary_header());
  // Separator line under the header.
  log_routines::logout(std::string(102, '-'));
  // The picked restraints of each group, in picked order: one pass over
  // the picked list instead of one per group.
  const int ngroups = static_cast<int>(settings.group_energies.size());
  const restraints& rsr = mdl.rsr;
  // Checked once here; an entry outside 1..ncsr stops the report before any group is summarized.
  const std::span<const int> picked = picked_restraints(rsr);
  std::vector<std::vector<int>> by_group(static_cast<std::size_t>(std::max(ngroups, 0)));
  for (const int i : picked) {
    const std::span<const int> block = objective_function_routines::get_restraint_block(rsr, i, rsr.ispec(i));
    // Restraints whose group lies outside 1..ngroups appear in no row.
    if (block.size() >= 7 && block[3] >= 1 && block[3] <= ngroups)
      by_group[static_cast<std::size_t>(block[3] - 1)].push_back(i);
  }
  for (int g = 1; g <= ngroups; ++g) {
    const auto k = static_cast<std::size_t>(g - 1);
    // Each group gets its own cuts and profile column; the whole scale table is passed so
    // group_profile can index it by group.
    const group_statistics st =
        group_profile(settings.schedule_scale, g, settings.viol_report_cut[k], settings.viol_report_cut2[k], mdl, ed,
                      selected, by_group[k], profile.sum_column(g), profile.count_column(g), settings.sw, libs);
    // A group with no name gets an empty name, which summary_row pads to width.
    const std::string_view name = k < settings.group_names.size() ? settings.group_names[k].view() : "";
    log_routines::logout(summary_row(g, name, st, settings.group_energies[k], settings.schedule_scale[k]));
  }
}

}  // namespace trv::energy_module
