// The dynamic non-bonded pair list: the acceptance tests of a candidate
// pair under every routine, cell sorting against the double loop on random
// clouds, the grid fallback and its warning count, the growth of the list,
// the rebuild gate and its counters, the per-atom pair counts, the routine
// chooser and the refused inputs.
#include "energy/nonb_pairs_routines.hpp"

#include "modelio/rigid_body_routines.hpp"
#include "objects/special_common.hpp"
#include "restraints/exclusion_hash.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "support/point_sets.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/model_commands.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace {

namespace np = trv::nonb_pairs_routines;
using PairSet = std::set<std::pair<int, int>>;

// Checks every pair-list routine against an independent double loop over a small model built by
// Scene. Scene fixes atom types, coordinates, the residue span window and a generous grid limit,
// then builds the exclusion hash from the explicit pairs and the current atom types. A test runs
// one routine at a time and reads the result back as an ordered set. found() also flags any pair
// the routine emitted twice. The grid fallback counter, the message log and the block type in
// special_common are shared process state. Some tests read them alongside the pair list.
constexpr int undefined_type = 9;

// A model of residues with `per_residue` atoms each at given positions,
// atom type 1 (undefined_type is the block type), an exclusion hash of the
// explicit pairs only, and settings for a list of the whole model.
class Scene {
public:
  // xyz must hold at least nres * per_residue points, taken in atom order from atom 1. The span
  // window of 0 to 1000000 admits every residue pair unless a test narrows it. The huge grid limit
  // keeps cell sorting off the double-loop fallback.
  Scene(int nres, int per_residue, const std::vector<trv::test::Point>& xyz, float shell)
  {
    trv::test::load_messages();
    trv::special_common::iatund = undefined_type;
    trv::test::build_model(*mdl, {{"A", 1, nres, 1, per_residue}});
    natm = mdl->cd.natm;
    for (int a = 1; a <= natm; ++a) {
      mdl->cd.x(a) = xyz[static_cast<std::size_t>(a - 1)][0];
      mdl->cd.y(a) = xyz[static_cast<std::size_t>(a - 1)][1];
      mdl->cd.z(a) = xyz[static_cast<std::size_t>(a - 1)][2];
      mdl->iatttyp(a) = 1;
      mdl->natngh(a) = 0;
    }
    mdl->rsr.span_range[0] = 0;
    mdl->rsr.span_range[1] = 1000000;
    ed.contact_shell = shell;
    ed.max_grid_cells = 100000000;
    select_all();
    hash();
  }

  // Rebuilds the exclusion hash with `excluded` as the explicit pairs.
  void hash(const std::vector<int>& excluded = {})
  {
    // mkexcl reads atom types and residues as they are at this call. A test that changes iatttyp
    // must call hash() again afterwards, as the block-type test does.
    trv::restraint_routines::exclusion_sources src;
    src.explicit_pairs = excluded;
    src.atom_type = {mdl->iatttyp.data(), static_cast<std::size_t>(natm)};
    src.residue = {mdl->cd.iresatm.data(), static_cast<std::size_t>(natm)};
    trv::restraint_routines::mkexcl(src, {}, mdl->hashc, natm);
  }

  // flags is indexed from 0 by atom number minus one, while list keeps the 1-based atom numbers in
  // the order given. model_inputs receives both.
  void select(const std::vector<int>& atoms)
  {
    flags.assign(static_cast<std::size_t>(natm), false);
    for (int a : atoms) flags[static_cast<std::size_t>(a - 1)] = true;
    list = atoms;
  }
  void select_all()
  {
    std::vector<int> all;
    for (int a = 1; a <= natm; ++a) all.push_back(a);
    select(all);
  }

  np::pair_inputs inputs() const { return np::model_inputs(*mdl, ed, flags, list); }

  // natngh() hands the routine a view of the model's per-atom pair counts, so running a routine
  // also rewrites those counts.
  void run(int routine) { np::pairs(routine, inputs(), mdl->rsr, natngh()); }

  // Each pair is stored as (smaller, larger), so the order of the two atoms in iapairs does not
  // matter. A duplicate fails the test without stopping it.
  PairSet found() const
  {
    PairSet s;
    for (int k = 1; k <= mdl->rsr.npairs; ++k) {
      const int i = mdl->rsr.iapairs(1, k), j = mdl->rsr.iapairs(2, k);
      EXPECT_TRUE(s.insert({std::min(i, j), std::max(i, j)}).second) << "pair taken twice: " << i << " " << j;
    }
    return s;
  }

  PairSet run_set(int routine)
  {
    run(routine);
    return found();
  }

  // Every pair of the double loop, tested independently of the routines.
  PairSet reference() const
  {
    const np::pair_inputs in = inputs();
    const float shell = ed.contact_shell;
    PairSet s;
    for (int i = 1; i <= natm; ++i) {
      for (int j = i + 1; j <= natm; ++j) {
        const int ri = mdl->cd.iresatm(i), rj = mdl->cd.iresatm(j);
        // A residue pair outside the span window is skipped first. So is a pair the hash marks,
        // when gethash_blk returns false.
        if (!trv::restraint_routines::covalent_dist_pept(ri, rj, in.span_min, in.span_max)) continue;
        if (!trv::restraint_routines::gethash_blk(i, j, in.atom_type, in.residue, natm, mdl->hashc)) continue;
        const float dx = mdl->cd.x(i) - mdl->cd.x(j), dy = mdl->cd.y(i) - mdl->cd.y(j),
                    dz = mdl->cd.z(i) - mdl->cd.z(j);
        // The per-axis box test runs before the squared distance. Both comparisons are strict, so
        // atoms exactly one shell apart are no pair.
        if (std::fabs(dx) < shell && std::fabs(dy) < shell && std::fabs(dz) < shell &&
            dx * dx + dy * dy + dz * dz < shell * shell)
          s.insert({i, j});
      }
    }
    return s;
  }

  std::span<int> natngh() { return {mdl->natngh.data(), static_cast<std::size_t>(natm)}; }

  mutable trv::test::Model mdl;  // its accessors are not const
  trv::energy_data ed;
  int natm = 0;
  std::vector<trv::logical> flags;
  std::vector<int> list;
};

// Routines 0, 3, 7 and -1 are refused with a failure, as a later test shows.
const std::vector<int> all_routines = {1, 2, 4, 5};

// A seeded cloud at protein density (0.05 atoms per cubic Angstrom).
std::vector<trv::test::Point> cloud(int n, std::uint64_t seed)
{
  trv::test::Lcg g(seed);
  // The cube edge gives 0.05 atoms per cubic Angstrom. For example, n = 200 gives cbrt(4000),
  // about 15.9 Angstrom.
  const double edge = std::cbrt(n / 0.05);
  std::vector<trv::test::Point> xyz;
  for (int i = 0; i < n; ++i) {
    xyz.push_back({static_cast<float>(edge * g.uniform()), static_cast<float>(edge * g.uniform()),
                   static_cast<float>(edge * g.uniform())});
  }
  return xyz;
}

// Atoms on the x axis at the given positions, one residue each.
std::vector<trv::test::Point> on_axis(const std::vector<float>& xs)
{
  std::vector<trv::test::Point> xyz;
  for (float x : xs) xyz.push_back({x, 0.0f, 0.0f});
  return xyz;
}

TEST(PairList, TwoAtomsExactlyAShellApartAreNoPairAndAHairCloserAreOne)
{
  const float shell = 6.0f;
  for (int routine : all_routines) {
    // The atoms at x = 1 and x = 7 are exactly 6.0 apart, equal to the shell, so the strict test
    // rejects them.
    Scene exact(2, 1, on_axis({1.0f, 7.0f}), shell);
    EXPECT_TRUE(exact.run_set(routine).empty()) << "routine " << routine;
    // nextafter gives the largest float below 7, which puts the pair a hair inside the shell.
    Scene closer(2, 1, on_axis({1.0f, std::nextafter(7.0f, 0.0f)}), shell);
    EXPECT_EQ(closer.run_set(routine), (PairSet{{1, 2}})) << "routine " << routine;
  }
}

TEST(PairList, ExcludedRigidAndBlockPairsNeverPair)
{
  // Six atoms within 1 Angstrom: (1, 2) listed as excluded, 3 and 4 in one
  // rigid body, 5 and 6 of the block type in one residue.
  std::vector<trv::test::Point> xyz;
  for (int a = 0; a < 6; ++a) xyz.push_back({0.1f * a, 0.0f, 0.0f});
  for (int routine : all_routines) {
    // Three residues of two atoms give 6 * 5 / 2 = 15 pairs. All atoms lie within 0.5 Angstrom,
    // well inside the shell of 4.
    Scene s(3, 2, xyz, 4.0f);
    // The types are set before hash() is rebuilt, so the hash sees 5 and 6 as block-type atoms.
    s.mdl->iatttyp(5) = s.mdl->iatttyp(6) = undefined_type;
    s.hash({1, 2});
    trv::test::add_rigid_body(*s.mdl, {3, 4});
    const PairSet got = s.run_set(routine);
    EXPECT_EQ(got.size(), 15u - 3u) << "routine " << routine;
    for (auto p : {std::pair{1, 2}, std::pair{3, 4}, std::pair{5, 6}}) EXPECT_EQ(got.count(p), 0u) << routine;
  }
}

TEST(PairList, ResidueSpanRangeSelectsIntraOrInterResiduePairs)
{
  std::vector<trv::test::Point> xyz;
  for (int a = 0; a < 8; ++a) xyz.push_back({0.3f * a, 0.2f * (a % 3), 0.0f});
  for (int routine : all_routines) {
    // All eight atoms lie within about 2.1 Angstrom, so the shell of 5 admits all 28 pairs. A span
    // minimum of 1 then drops exactly the four pairs inside one residue.
    Scene s(4, 2, xyz, 5.0f);
    s.mdl->rsr.span_range[0] = 1;
    s.mdl->rsr.span_range[1] = 1000000000;
    PairSet got = s.run_set(routine);
    EXPECT_EQ(got.size(), 28u - 4u) << routine;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(got.count({2 * r + 1, 2 * r + 2}), 0u);
    // With a window of 0 to 0 only the four intra-residue pairs remain.
    s.mdl->rsr.span_range[0] = s.mdl->rsr.span_range[1] = 0;
    got = s.run_set(routine);
    EXPECT_EQ(got, (PairSet{{1, 2}, {3, 4}, {5, 6}, {7, 8}})) << routine;
  }
}

TEST(PairList, DisulfideShortensTheSpanUnderCovalentCys)
{
  // 60 residues on a line 10 Angstrom apart; residues 6 and 49 side by side.
  std::vector<trv::test::Point> xyz;
  for (int r = 1; r <= 60; ++r) xyz.push_back({10.0f * r, 0.0f, 0.0f});
  // Atom 49 is moved to 1 Angstrom from atom 6 at x = 60. Every other atom is at least 10 Angstrom
  // from its neighbours.
  xyz[48] = {60.0f, 1.0f, 0.0f};
  for (int routine : all_routines) {
    Scene s(60, 1, xyz, 4.0f);
    s.mdl->nss = 1;
    s.mdl->maxss = 1;
    // The arrays are allocated after maxss is set and before iss is written.
    trv::alloc_routines::amaxmodel(*s.mdl);
    s.mdl->iss(1, 1) = 5;
    s.mdl->iss(2, 1) = 50;
    // Residues 6 and 49 are 43 apart, above the minimum of 4, so without covalent_cys they pair.
    // With it, the bond between residues 5 and 50 brings their separation below 4, as the empty
    // result expects.
    s.mdl->rsr.span_range[0] = 4;
    EXPECT_EQ(s.run_set(routine), (PairSet{{6, 49}})) << "off, routine " << routine;
    s.ed.covalent_cys = true;
    EXPECT_TRUE(s.run_set(routine).empty()) << "on, routine " << routine;
  }
}

TEST(PairList, CellSortingFindsExactlyThePairsOfTheDoubleLoop)
{
  struct Case {
    int natm, per_residue;
    float shell;
    int span_min, span_max;
    std::uint64_t seed;
    bool excluded;  // near pairs (a, a + 1..3) and far pairs (a, a + 997) in the exclusion hash
  };
  // The cases vary residue size, shell, span window and seed. Only the last adds exclusions.
  for (const Case& c : {Case{200, 1, 6.0f, 0, 1000000, 1, false}, Case{999, 9, 4.0f, 1, 1000000, 2, false},
                        Case{1500, 5, 7.9f, 0, 3, 3, false}, Case{2000, 10, 5.5f, 2, 40, 4, false},
                        Case{2000, 4, 7.9f, 0, 1000000, 5, true}}) {
    Scene s(c.natm / c.per_residue, c.per_residue, cloud(c.natm, c.seed), c.shell);
    s.mdl->rsr.span_range[0] = c.span_min;
    s.mdl->rsr.span_range[1] = c.span_max;
    if (c.excluded) {
      std::vector<int> pairs;
      for (int a = 1; a <= c.natm; ++a) {
        for (int d : {1, 2, 3, 997}) {
          // pairs is a flat list taken two at a time, (a + d, a). Far pairs are added only for
          // every third atom.
          if (a + d <= c.natm && (d < 997 || a % 3 == 0)) pairs.insert(pairs.end(), {a + d, a});
        }
      }
      const std::size_t unexcluded = s.reference().size();
      s.hash(pairs);
      // The margin of 100 shows the exclusions remove many pairs from the reference.
      EXPECT_LT(s.reference().size() + 100, unexcluded);  // near and far exclusions both bite
    }
    const PairSet expected = s.reference();
    EXPECT_GT(expected.size(), static_cast<std::size_t>(c.natm / 2)) << c.seed;  // not a vacuous case
    EXPECT_EQ(s.run_set(2), expected) << c.seed;
    // A zero fallback count shows routine 2 sorted into cells rather than falling back to the
    // double loop.
    EXPECT_EQ(np::fallback_count(), 0);
    EXPECT_EQ(s.run_set(1), expected) << c.seed;
  }
}

TEST(PairList, PairCountsOfEveryAtomFollowTheList)
{
  // Routines 1 and 2 reset every atom's count, so each count must equal the atom's appearances in
  // the list.
  Scene s(100, 5, cloud(500, 7), 5.0f);
  for (int routine : {1, 2}) {
    s.run(routine);
    std::vector<int> count(static_cast<std::size_t>(s.natm) + 1, 0);
    for (auto [i, j] : s.found()) ++count[static_cast<std::size_t>(i)], ++count[static_cast<std::size_t>(j)];
    for (int a = 1; a <= s.natm; ++a) ASSERT_EQ(s.mdl->natngh(a), count[static_cast<std::size_t>(a)]) << a;
  }
  // Routines 4 and 5 reset only the selected atoms' counts.
  std::vector<int> selected;
  for (int a = 1; a <= s.natm; a += 10) selected.push_back(a);
  s.select(selected);
  for (int routine : {4, 5}) {
    // Unselected atoms keep their old counts and add the new pairs, so the old counts are copied
    // before the run. The selected atoms are 1, 11, 21 and so on, where (a - 1) % 10 == 0.
    const std::vector<int> before(s.mdl->natngh.data(), s.mdl->natngh.data() + s.natm);
    s.run(routine);
    std::vector<int> count(static_cast<std::size_t>(s.natm) + 1, 0);
    for (auto [i, j] : s.found()) ++count[static_cast<std::size_t>(i)], ++count[static_cast<std::size_t>(j)];
    for (int a = 1; a <= s.natm; ++a) {
      const bool sel = (a - 1) % 10 == 0;
      const int expected = sel ? count[static_cast<std::size_t>(a)]
                               : before[static_cast<std::size_t>(a - 1)] + count[static_cast<std::size_t>(a)];
      ASSERT_EQ(s.mdl->natngh(a), expected) << "routine " << routine << " atom " << a;
    }
  }
}

TEST(PairList, SelectionRoutinesTakeTheirPairsOnce)
{
  Scene s(60, 5, cloud(300, 11), 6.0f);
  const PairSet all = s.reference();
  std::vector<int> selected;
  for (int a = 3; a <= s.natm; a += 7) selected.push_back(a);
  s.select(selected);
  PairSet both, one;
  for (auto p : all) {
    const bool si = s.flags[static_cast<std::size_t>(p.first - 1)], sj = s.flags[static_cast<std::size_t>(p.second - 1)];
    if (si && sj) both.insert(p);
    if (si || sj) one.insert(p);
  }
  // Routine 4 keeps only pairs with both atoms selected. Routine 5 keeps pairs with at least one
  // selected atom.
  EXPECT_EQ(s.run_set(4), both);
  EXPECT_EQ(s.run_set(5), one);
  // flags are 0-based, so the third entry is atom 3. selpair returns true only when atom 3 is
  // unselected, the case routine 4 must drop.
  EXPECT_FALSE(np::selpair(4, 3, std::vector<trv::logical>{true, true, true, true}));
  EXPECT_TRUE(np::selpair(4, 3, std::vector<trv::logical>{true, true, false, true}));
}

TEST(PairList, TooManyCellsFallBackToTheDoubleLoopWithATenfoldWarning)
{
  trv::test::LogCapture log;
  Scene s(50, 4, cloud(200, 5), 6.0f);
  const PairSet expected = s.reference();
  for (int k = 1; k <= 11; ++k) {
    // Both 3 and 0 cells are too few for the grid. Each run must therefore fall back, yet still
    // match the reference.
    s.ed.max_grid_cells = k % 2 == 0 ? 3 : 0;
    EXPECT_EQ(s.run_set(2), expected) << k;
    EXPECT_EQ(np::fallback_count(), k);
    // Message 701 stops after the tenth fallback while the count keeps rising, and the last
    // warning reads "10 of at most 10".
    EXPECT_EQ(log.count_message(701), std::min(k, 10)) << log.text();
  }
  EXPECT_TRUE(log.contains("warning      10 of at most      10")) << log.text();
}

TEST(PairList, ShellThatIsNotPositiveGivesAnEmptyListWithoutAGrid)
{
  // The 20000-atom cloud, about 73.7 Angstrom on a side, first builds a non-empty list. This
  // proves the later empty lists come from the shell alone.
  Scene s(4000, 5, cloud(20000, 9), 4.0f);
  s.run(2);
  ASSERT_GT(s.mdl->rsr.npairs, 0);
  // Zero, negative and NaN shells each give an empty list, zero counts everywhere, and no grid
  // fallback.
  for (float shell : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    s.ed.contact_shell = shell;
    s.run(2);
    EXPECT_EQ(s.mdl->rsr.npairs, 0) << shell;
    for (int a = 1; a <= s.natm; ++a) ASSERT_EQ(s.mdl->natngh(a), 0);
  }
  EXPECT_EQ(np::fallback_count(), 0);
}

TEST(PairList, FirstGrowthGivesThreeColumnsPerAtomAndTheCountIsExported)
{
  // Within 2.5 Angstrom only the first four atoms pair. Their pairs are 0-1, 1-2, 2-3, 0-2 and
  // 1-3, while 0-3 at 3 Angstrom is out, giving 5 pairs.
  Scene s(20, 1, on_axis({0, 1, 2, 3, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}),
          2.5f);
  s.run(1);
  EXPECT_EQ(s.mdl->rsr.npairs, 5);
  // The first growth gives 3 * 20 = 60 columns, three per atom.
  EXPECT_EQ(s.mdl->rsr.maxpairs, 60);
  s.ed.contact_shell = 1000.0f;
  s.run(1);
  // A shell of 1000 takes all 20 * 19 / 2 = 190 pairs. The exported count read through the C
  // interface must agree.
  EXPECT_EQ(s.mdl->rsr.npairs, 190);
  EXPECT_EQ(s.mdl->rsr.maxpairs, 240);
  EXPECT_EQ(trv_model_npairs_get(s.mdl.get()), 190);
}

TEST(PairList, RefusedRoutinesBadCoordinatesAndBadBodiesKeepTheList)
{
  trv::test::LogCapture log;
  Scene s(40, 5, cloud(200, 21), 5.0f);
  s.run(1);
  const PairSet before = s.found();
  ASSERT_FALSE(before.empty());
  // Each refused routine throws message 235 and leaves the earlier list in place.
  for (int routine : {0, 3, 7, -1}) {
    EXPECT_THROW(s.run(routine), trv::Failure);
    EXPECT_EQ(s.found(), before);
  }
  EXPECT_EQ(log.count_message(235), 4);

  // An infinite or NaN coordinate throws message 715 before any grid is tried, as the zero
  // fallback count shows.
  s.mdl->cd.y(17) = std::numeric_limits<float>::infinity();
  EXPECT_THROW(s.run(2), trv::Failure);
  s.mdl->cd.y(17) = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(s.run(2), trv::Failure);
  EXPECT_EQ(log.count_message(715), 2) << log.text();
  EXPECT_EQ(s.found(), before);
  EXPECT_EQ(np::fallback_count(), 0);
  s.mdl->cd.y(17) = 1.0f;

  // Atom 201 lies beyond the 200 atoms, so classifying the bodies throws message 693 and the list
  // is kept.
  trv::test::add_rigid_body(*s.mdl, {3, 201});
  EXPECT_THROW(s.run(1), trv::Failure);
  EXPECT_EQ(log.count_message(693), 1);
  EXPECT_EQ(s.found(), before);
}

TEST(PairList, RebuildGateCountsUpdatesAndNonUpdates)
{
  Scene s(40, 5, cloud(200, 31), 5.0f);
  trv::energy_selection sel;
  // The selection covers every atom, in order.
  sel.natm_sel = s.natm;
  sel.inds.resize(1, s.natm, false, "test", "inds");
  sel.picatm.resize(1, s.natm, false, "test", "picatm");
  for (int a = 1; a <= s.natm; ++a) sel.inds(a) = a, sel.picatm(a) = true;
  const int updates0 = s.mdl->rsr.pairs_update;

  // Off: nothing but the non-update counter moves.
  s.ed.shift_since_update = 8.5e37f;
  np::getpairs(s.ed, 1, *s.mdl, sel);
  EXPECT_EQ(s.ed.counters[2], 1);
  EXPECT_EQ(s.mdl->rsr.npairs, 0);

  s.ed.dynamic_pairs = true;
  s.ed.update_dynamic = 0.5f;
  np::getpairs(s.ed, 1, *s.mdl, sel);
  EXPECT_EQ(s.ed.counters[3], 1);
  // A rebuild clears the accumulated shift and raises pairs_update by one.
  EXPECT_EQ(s.ed.shift_since_update, 0.0f);
  EXPECT_EQ(s.mdl->rsr.pairs_update, updates0 + 1);
  const PairSet built = s.found();
  EXPECT_EQ(built, s.reference());

  // Moved atoms below the threshold, and NaN shifts or thresholds: kept.
  s.mdl->cd.x(1) += 100.0f;
  // A shift equal to the threshold does not rebuild, and neither does a NaN shift or a NaN
  // threshold. The three runs take the non-update counter from 1 to 4.
  for (auto [threshold, shift] : {std::pair{0.5f, 0.5f}, std::pair{0.5f, std::nanf("")},
                                  std::pair{std::nanf(""), 9.0f}}) {
    s.ed.update_dynamic = threshold;
    s.ed.shift_since_update = shift;
    EXPECT_FALSE(np::doupddyn(s.ed));
    np::getpairs(s.ed, 1, *s.mdl, sel);
  }
  EXPECT_EQ(s.ed.counters[2], 4);
  EXPECT_EQ(s.ed.counters[3], 1);
  EXPECT_EQ(s.mdl->rsr.pairs_update, updates0 + 1);
  EXPECT_EQ(s.found(), built);

  // A failed rebuild raises the rebuild counter, clears the shift and is
  // no update.
  s.ed.update_dynamic = 0.5f;
  s.ed.shift_since_update = 0.6f;
  EXPECT_TRUE(np::doupddyn(s.ed));
  // The second argument 3 is refused as a routine, so the rebuild throws. Even so, pairs_update
  // rises and the shift is cleared, while counters[3] stays at 1.
  EXPECT_THROW(np::getpairs(s.ed, 3, *s.mdl, sel), trv::Failure);
  EXPECT_EQ(s.mdl->rsr.pairs_update, updates0 + 2);
  EXPECT_EQ(s.ed.shift_since_update, 0.0f);
  EXPECT_EQ(s.ed.counters[3], 1);
}

TEST(PairRoutineChoice, FollowsSelectionSizeAndShell)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int natm, nsel, nres, span_max, nlogn, sel_atoms;
    float shell;
    int expected;
  };
  // With nsel 0 the result is 6, and with one selected it is 6 or 5 by sel_atoms. A full selection
  // gives 2 with shell 4 or -1, but 1 with shell 8, a NaN shell, span_max 10 or nres 10. A partial
  // selection of 40 gives 4 when sel_atoms is 2 and 5 otherwise.
  for (const Case& c : {Case{100, 0, 50, 99, 10, 1, 4.0f, 6}, Case{100, 1, 50, 99, 10, 2, 4.0f, 6},
                        Case{100, 1, 50, 99, 10, 1, 4.0f, 5}, Case{100, 100, 50, 99, 10, 1, 4.0f, 2},
                        Case{100, 100, 50, 99, 10, 1, 8.0f, 1}, Case{100, 100, 50, 99, 10, 1, nan, 1},
                        Case{100, 100, 50, 10, 10, 1, 4.0f, 1}, Case{100, 100, 10, 99, 10, 1, 4.0f, 1},
                        Case{100, 100, 50, 99, 10, 1, -1.0f, 2}, Case{100, 40, 50, 99, 10, 2, 4.0f, 4},
                        Case{100, 40, 50, 99, 10, 1, 4.0f, 5}, Case{100, 40, 50, 99, 10, 3, 4.0f, 5}}) {
    EXPECT_EQ(np::ipairtyp(c.natm, c.nsel, c.nres, c.span_max, c.nlogn, c.sel_atoms, c.shell), c.expected)
        << c.nsel << " " << c.span_max << " " << c.shell;
  }
}

}  // namespace

namespace {

TEST(RigidBodyClasses, BodiesCountAlongTheWholeListAndLaterOnesWin)
{
  trv::test::load_messages();
  trv::test::LogCapture log;
  trv::test::Model mdl;
  trv::test::build_model(*mdl, {{"A", 1, 4, 1, 2}});
  trv::test::add_rigid_body(*mdl, {1, 2, 3});
  trv::test::add_rigid_body(*mdl, {});
  trv::test::add_rigid_body(*mdl, {3, 8}).selected = true;
  std::vector<int> body_of(8, -1);
  // body_of is 0-based by atom, with 0 for no body and otherwise the 1-based body index. Atom 3 is
  // in bodies 1 and 3 and gets 3, while the empty body 2 leaves no trace.
  trv::rigid_body_routines::rigid_body_classify_atoms(mdl->rigid_bodies, body_of, 8);
  EXPECT_EQ(body_of, (std::vector<int>{1, 1, 3, 0, 0, 0, 0, 3}));

  trv::test::add_rigid_body(*mdl, {4, 9});
  // Atom 9 exceeds the atom count of 8, so classification throws and logs the range.
  EXPECT_THROW(trv::rigid_body_routines::rigid_body_classify_atoms(mdl->rigid_bodies, body_of, 8), trv::Failure);
  EXPECT_TRUE(log.contains("Rigid-body atom       9 is outside 1 to       8")) << log.text();
}

}  // namespace
