// Static non-bonded restraints (see r_nonb_pair_module.hpp).
#include "restraints/r_nonb_pair_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "restraints/exclusion_hash.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace trv::r_nonb_pair_module {
namespace {

namespace rr = restraint_routines;

constexpr std::string_view routine = "r_nonb_pair";
// Functional form and feature codes passed to addone for each new restraint.
constexpr int form_lower_bound = 1, form_lennard = 5, form_coulomb = 6, feature_distance = 1;
constexpr int group_sphere = 5, group_lennard = 6, group_coulomb = 7;

// Restraints made per term.
struct counts {
  int sphere = 0, lennard = 0, coulomb = 0;
};

// Builds one report line: a fixed prefix, the label, " : ", then the values in the printf format;
// snprintf cuts values past 95 characters.
std::string line(const char* label, const char* format, auto... values)
{
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return std::string("r_nonb_pair____> ") + label + " : " + buffer + "\n";
}
// A flag right-aligned in ten columns so it lines up with the %10d counts.
const char* tf(bool v) { return v ? "         T" : "         F"; }

void report(const switches& which, const energy_data& ed, int natm, int nsel, const counts& made)
{
  std::string text;
  text += line("All atoms, selected atoms   ", "%10d%10d", natm, nsel);
  text += line("1--4 pairs only             ", "%s", tf(which.only14));
  text += line("Intersegment restraints     ", "%s", tf(which.inter_chain));
  text += line("NONBONDED_SEL_ATOMS         ", "%10d", ed.nonbonded_sel_atoms);
  text += line("CONTACT_SHELL               ", "%10.2f", static_cast<double>(ed.contact_shell));
  text += line("RADII_FACTOR                ", "%15.5f", static_cast<double>(ed.radii_factor));
  text += line("New soft sphere   restraints", "%10d", made.sphere);
  text += line("New Lennard-Jones restraints", "%10d", made.lennard);
  text += line("New Coulomb       restraints", "%10d", made.coulomb);
  log_routines::logout(text);
}

}  // namespace

bool atdstf(int i, int j, const float* x, const float* y, const float* z, float cutoff)
{
  const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
  return algebra_routines::dist1(x[a], y[a], z[a], x[b], y[b], z[b]) < cutoff;
}

void r_nonb_pair(switches which, bool signed_span, const energy_data& ed, const libraries& libs, model& mdl,
                 const energy_selection& sel)
{
  const int natm = mdl.cd.natm;
  // With only14 only the third exclusion source is used, so the hash holds just those pairs;
  // otherwise all four sources are used.
  const rr::exclusion_switches use = which.only14 ? rr::exclusion_switches{false, false, true, false}
                                                  : rr::exclusion_switches{true, true, true, true};
  const rr::exclusion_sources sources = rr::model_exclusion_sources(mdl);
  // The hash is rebuilt before the loop, because gethash_blk below reads it.
  rr::mkexcl(sources, use, mdl.hashc, natm);

  const int ntypes = std::max(libs.natmtyp, 0);
  const auto square = static_cast<std::size_t>(ntypes) * static_cast<std::size_t>(ntypes);
  // ntypes by ntypes tables, sized only when Lennard-Jones terms are asked for; b_table copies
  // a_table's size.
  std::vector<float> a_table(which.lennard ? square : 0), b_table(a_table.size());
  if (which.lennard) {
    const parameters& prm = libs.parameters;
    const bool have_depths = ntypes > 0 && prm.eminat.allocated() && prm.eminat.count() >= ntypes &&
                             prm.rminat.allocated() && prm.rminat.count() >= ntypes;
    // Without depths and radii for every type the tables stay zero and no Lennard-Jones restraint
    // is made. A nonzero status from lnrdcrm fails before any pair.
    if (have_depths && rr::lnrdcrm(1.0f, {prm.eminat.data(), static_cast<std::size_t>(ntypes)},
                                   {prm.rminat.data(), static_cast<std::size_t>(ntypes)}, a_table, b_table,
                                   ntypes) != 0)
      fail();
  }
  // Without the radius table both radii are 0, so every soft-sphere bound is 0.
  const bool have_radii = ntypes > 0 && libs.vdwcnt.allocated();

  // The chain of each residue, looked up once.
  std::vector<int> chain(static_cast<std::size_t>(std::max(mdl.seq.nres, 0)) + 1, 0);
  // Slot 0 stays 0, and chain_of also gives 0 for residues outside 1..nres.
  for (int r = 1; r <= mdl.seq.nres; ++r) chain[static_cast<std::size_t>(r)] = atom_residue_routines::chain_for_residue(mdl.seq, r);

  const float* x = mdl.cd.x.data();
  const float* y = mdl.cd.y.data();
  const float* z = mdl.cd.z.data();
  // A shell of 0 or below makes coarse -1; no squared distance is below that, so no pair passes.
  const float shell = ed.contact_shell;
  // Every pair closer than the shell passes this test on its squared
  // distance; the exact test follows.
  const float coarse = shell > 0.0f ? shell * shell * 1.001f : -1.0f;
  const int span_min = mdl.rsr.span_range[0], span_max = mdl.rsr.span_range[1];
  const auto type_of = [&](int a, int other) {
    const int t = mdl.iatttyp(a), u = mdl.iatttyp(other);
    // Both types are checked before either can index a table. Only i's type is returned; callers
    // read j's again after this check.
    if (t < 1 || t > ntypes || u < 1 || u > ntypes) io_routines::wrtmsg_fail(597, routine, {.I = {t, u}});
    return t;
  };

  const auto chain_of = [&](int r) { return r >= 1 && r <= mdl.seq.nres ? chain[static_cast<std::size_t>(r)] : 0; };

  counts made;
  for (int k = 1; k <= sel.natm_sel; ++k) {
    const int i = sel.inds(k);
    // Selected indexes outside 1..natm are skipped.
    if (i < 1 || i > natm) continue;
    const int ri = mdl.cd.iresatm(i);
    // Pairs use only j > i, so each unordered pair is tried once, from its lower atom.
    for (int j = i + 1; j <= natm; ++j) {
      // With NONBONDED_SEL_ATOMS at 0 or below, j must be selected too.
      if (ed.nonbonded_sel_atoms <= 0 && !sel.picatm(j)) continue;
      const int rj = mdl.cd.iresatm(j);
      if (!which.inter_chain && chain_of(ri) != chain_of(rj)) continue;
      const std::size_t a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
      // Cheap squared test first; the negated form also drops NaN distances.
      if (!(algebra_routines::dist1sq(x[a], y[a], z[a], x[b], y[b], z[b]) < coarse)) continue;
      // Exact test, strictly below the shell.
      if (!atdstf(i, j, x, y, z, shell)) continue;
      const bool free = rr::gethash_blk(i, j, sources.atom_type, sources.residue, natm, mdl.hashc);
      // free is true for a pair not in the hash. only14 keeps the excluded pairs, and otherwise
      // only free pairs are kept.
      if (free == which.only14) continue;
      // The order rj, ri makes D = res(j) - res(i).
      if (!rr::covalent_dist_pept_sign(rj, ri, signed_span, span_min, span_max)) continue;

      const int pair[] = {i, j};
      if (which.sphere) {
        const int ti = type_of(i, j), tj = mdl.iatttyp(j);
        const float ri_radius = have_radii ? libs.vdwcnt(ti, 1) : 0.0f;
        const float rj_radius = have_radii ? libs.vdwcnt(tj, 1) : 0.0f;
        // Radii 1.6 and 1.8 with factor 0.82 give a bound of 2.788, with sd 1.0.
        const float params[] = {(ri_radius + rj_radius) * ed.radii_factor, 1.0f};
        rr::addone(mdl.rsr, pair, params, form_lower_bound, 1, feature_distance, group_sphere);
        ++made.sphere;
      }
      if (which.lennard) {
        const int ti = type_of(i, j), tj = mdl.iatttyp(j);
        // Column-major index ti - 1 + (tj - 1) ntypes; with 3 types, (2, 3) is index 7.
        const std::size_t at = static_cast<std::size_t>(ti - 1) + static_cast<std::size_t>(tj - 1) * static_cast<std::size_t>(ntypes);
        const float aij = a_table.empty() ? 0.0f : a_table[at], bij = b_table.empty() ? 0.0f : b_table[at];
        // A zero A or B, including the empty-table case, makes no restraint.
        if (std::fabs(aij) > 0.0f && std::fabs(bij) > 0.0f) {
          const float params[] = {aij, bij};
          rr::addone(mdl.rsr, pair, params, form_lennard, 1, feature_distance, group_lennard);
          ++made.lennard;
        }
      }
      if (which.coulomb) {
        const float qi = mdl.charge(i), qj = mdl.charge(j);
        // An uncharged atom on either side makes no Coulomb restraint.
        if (std::fabs(qi) > 0.0f && std::fabs(qj) > 0.0f) {
          const float params[] = {qi, qj};
          rr::addone(mdl.rsr, pair, params, form_coulomb, 1, feature_distance, group_coulomb);
          ++made.coulomb;
        }
      }
    }
  }
  // nsel is the selection count, including entries skipped above as out of range.
  report(which, ed, natm, sel.natm_sel, made);
}

}  // namespace trv::r_nonb_pair_module
