// talign set-up: work arrays, the checks and normalisation of the weights,
// the residue matrix and its scale, column compaction, and the
// accessibility, secondary-structure and local-distance features.
#include "alignment/talign/talign_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace ta = talign_module;

TEST(TalignWorkArrays, SizedFromThePositionCapacityAndKeptWhenGrown)
{
  test::Alignment aln;
  test::build_alignment(*aln, std::vector<std::string>{"ACD", "AC-"});
  Array<float, 2> fix, rrdist, gapdst, distpp;
  Array<std::int32_t, 2> idisp, ialn_ini, iseqgrp, neqpos;
  ta::talign_alloc(*aln, fix, rrdist, gapdst, idisp);
  const int l = aln->maxaln;
  EXPECT_EQ(rrdist.ubound(1), l);
  EXPECT_EQ(fix.ubound(2), l);
  EXPECT_EQ(gapdst.lbound(1), 0);
  EXPECT_EQ(gapdst.ubound(2), l + 1);
  EXPECT_EQ(idisp.ubound(2), 2);
  EXPECT_EQ(rrdist(l, l), 0.0f);
  rrdist(2, 3) = 7.0f;
  gapdst(0, l + 1) = 3.0f;
  idisp(1, 2) = 5;

  aln->naln = l + 10;
  alloc_routines::amaxalignment(*aln);
  ta::talign_alloc(*aln, fix, rrdist, gapdst, idisp);
  EXPECT_EQ(rrdist.ubound(1), l + 10);
  EXPECT_EQ(rrdist(2, 3), 7.0f);
  EXPECT_EQ(gapdst(0, l + 1), 3.0f);
  EXPECT_EQ(idisp(1, 2), 5);
  EXPECT_EQ(rrdist(l + 10, l + 10), 0.0f);

  for (int pass = 0; pass < 2; ++pass) {
    ta::talign_main_dealloc(ialn_ini, iseqgrp, neqpos, idisp, distpp, fix, rrdist, gapdst);
    EXPECT_FALSE(rrdist.allocated());
    EXPECT_FALSE(gapdst.allocated());
    EXPECT_FALSE(idisp.allocated());
  }
}

TEST(TalignWeights, ChecksAndNormalisation)
{
  test::load_messages();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::array<float, 6> w;
    bool similarity_mode;
    const char* align_what;
    int message;  // 0: accepted
  } checks[] = {
      {"similarity mode, accessibility", {1, 0, 0.1f, 0, 0, 0}, true, "BLOCK", 391},
      {"similarity mode, external matrix", {1, 0, 0, 0, 0, 1}, true, "BLOCK", 0},
      {"profiles, external matrix", {1, 0, 0, 0, 0, 0.5f}, false, "PROFILE", 400},
      {"both: only the first message", {1, 0.2f, 0, 0, 0, 0}, true, "PROFILE", 391},
      {"a weight that is no number", {1, 0, 0, nan, 0, 0}, true, "BLOCK", 391},
      {"profiles, feature 1 only", {1, 0, 0, 0, 0, 0}, false, "PROFILE", 0},
  };
  for (const auto& c : checks) {
    optvar what;
    optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", c.align_what, what, "ALIGN_WHAT", false, false);
    test::LogCapture log;
    const int flag = flag_of([&] { ta::check_parameters(c.w, 0, c.similarity_mode, what); });
    EXPECT_EQ(flag, c.message != 0) << c.what;
    if (c.message != 0) {
      EXPECT_EQ(log.count_message(c.message), 1) << c.what;
      EXPECT_EQ(log.records().size(), 1u) << c.what;
      EXPECT_TRUE(log.contains("check_p")) << c.what;
    }
    trv_error_clear();
  }

  const struct {
    std::array<float, 6> in, out;
    float bbb_in, bbb_out;
  } norms[] = {
      {{1, 1, 0, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0, 0}, 2, 2},
      {{0.2f, 0.3f, 0, 0, 0, 0}, {0.2f, 0.3f, 0, 0, 0, 0}, 2, 2},
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 2, 0},
      {{0, 3, 1, 0, 0, 0}, {0, 0.75f, 0.25f, 0, 0, 0}, 2, 0},
  };
  for (const auto& c : norms) {
    std::array<float, 6> w = c.in;
    float bbb = c.bbb_in;
    ta::normalize_weights(w, bbb);
    EXPECT_EQ(w, c.out);
    EXPECT_EQ(bbb, c.bbb_out);
  }
}

class TalignResidueMatrix : public testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
  }
  ta::residue_scoring prepare(std::array<float, 6> w, bool similarity_mode, const std::string& file,
                              const std::string& weights_type = "SIMILAR", float gp1 = -1, float gp2 = -1,
                              float bbb = 2)
  {
    return ta::prepare_residue_matrix(w, similarity_mode, file, 21, weights_type == "DISTANCE", gp1, gp2, bbb, *libs);
  }
  static std::pair<float, float> range(const ta::residue_scoring& s)
  {
    const auto r = s.matrix.elements();
    return {*std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end())};
  }

  test::Libraries libs;
  test::TempDir dir;
  const std::string blosum = (test::trvlib_dir() / "blosum62.sim.mat").string();
};

TEST_F(TalignResidueMatrix, SimilaritiesBecomeDistancesScaledToOne)
{
  // BLOSUM62 runs from -4 to 11: M - e gives 0..15, then 0..1; a gap
  // penalty of -1 becomes (15 - (-1)) / 15, the bonus 2 becomes -2 / 15.
  ta::residue_scoring s = prepare({1, 0, 0, 0, 0, 0}, false, blosum);
  EXPECT_EQ(s.sign, 1.0f);
  EXPECT_EQ(range(s), (std::pair<float, float>{0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(s.gp1, 16.0f / 15.0f);
  EXPECT_FLOAT_EQ(s.gp2, 16.0f / 15.0f);
  EXPECT_FLOAT_EQ(s.bbb, -2.0f / 15.0f);
  // A (type 1) against itself, similarity 4: distance 7 of 15.
  EXPECT_FLOAT_EQ(s.matrix(1, 1), 7.0f / 15.0f);

  // In similarity mode only the scale: -1 becomes 3 / 15, the sign stays -1.
  s = prepare({1, 0, 0, 0, 0, 0}, true, blosum);
  EXPECT_EQ(s.sign, -1.0f);
  EXPECT_FLOAT_EQ(s.gp1, 3.0f / 15.0f);
  EXPECT_FLOAT_EQ(s.bbb, 6.0f / 15.0f);
  EXPECT_FLOAT_EQ(s.matrix(1, 1), 8.0f / 15.0f);

  // A distance file: only the scale, sign +1.
  const std::string distance = dir.write("small.dist", "#DISTANCE\nACD\n0 2 4\n2 0 3\n4 3 0\n").string();
  s = prepare({1, 0, 0, 0, 0, 0}, false, distance, "SIMILAR", 1, 1, 0);
  EXPECT_EQ(s.sign, 1.0f);
  EXPECT_EQ(range(s), (std::pair<float, float>{0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(s.gp1, 0.25f);
  EXPECT_EQ(s.bbb, 0.0f);
}

TEST_F(TalignResidueMatrix, SignWithoutTheResidueFeatureAndWithAnExternalMatrix)
{
  const std::string missing = (dir / "no_such.mat").string();
  ta::residue_scoring s = prepare({0, 1, 0, 0, 0, 0}, false, missing);
  EXPECT_EQ(s.sign, 1.0f);
  EXPECT_FALSE(s.matrix.allocated());
  EXPECT_EQ(s.gp1, -1.0f);
  EXPECT_EQ(prepare({0, 0, 0, 0, 0, 0}, true, missing).sign, -1.0f);
  EXPECT_EQ(prepare({0, 0, 0, 0, 0, 1}, false, missing, "SIMILAR").sign, -1.0f);
  EXPECT_EQ(prepare({0, 0, 0, 0, 0, 1}, true, missing, "DISTANCE").sign, 1.0f);
  EXPECT_EQ(prepare({1, 0, 0, 0, 0, 1}, false, blosum, "SIMILAR").sign, -1.0f);
}

TEST_F(TalignResidueMatrix, UnreadableAndFlatMatricesFail)
{
  // Every element equal (codes not listed read as 0): refused before scaling.
  const std::string flat = dir.write("flat.mat", "#DISTANCE\nAC\n0 0\n0 0\n").string();
  test::LogCapture log;
  EXPECT_NE(flag_of([&] { prepare({1, 0, 0, 0, 0, 0}, false, flat); }), 0);
  EXPECT_EQ(log.count_message(814), 1);
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
  trv_error_clear();
  EXPECT_NE(flag_of([&] { prepare({1, 0, 0, 0, 0, 0}, false, (dir / "missing.mat").string()); }), 0);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  trv_error_clear();
  const std::string bad = dir.write("bad.mat", "#SIMILARITY\nAC\n1 2 3\n4 5\n").string();
  EXPECT_NE(flag_of([&] { prepare({1, 0, 0, 0, 0, 0}, false, bad); }), 0);
  EXPECT_EQ(log.count_message(376), 1);
}

// ---- Column compaction ------------------------------------------------------------

TEST(TalignCompaction, ResidueIndexTables)
{
  test::Alignment aln;
  // Entries 1-3 over 6 positions (ldim 8); entry 3 is not listed.
  Array<std::int32_t, 2> t;
  t.resize({Bounds{1, 8}, Bounds{1, 3}}, false, "test", "t");
  const int e1[] = {1, 0, 0, 2, 0, 3}, e2[] = {0, 0, 1, 2, 0, 0}, e3[] = {1, 2, 3, 4, 5, 6};
  for (int i = 1; i <= 6; ++i) {
    t(i, 1) = e1[i - 1];
    t(i, 2) = e2[i - 1];
    t(i, 3) = e3[i - 1];
  }
  t(7, 1) = 9;
  int n = 6;
  std::vector<int> map(6, -1);
  const std::vector<int> list = {1, 2};
  ta::rm3empty_as(t, 8, *aln, n, list, map);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(map, (std::vector<int>{1, 0, 2, 3, 0, 4}));
  const int want1[] = {1, 0, 2, 3, 0, 0, 0, 0}, want2[] = {0, 1, 2, 0, 0, 0, 0, 0};
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(t(i, 1), want1[i - 1]) << i;
    EXPECT_EQ(t(i, 2), want2[i - 1]) << i;
  }
  EXPECT_EQ(t(2, 3), 2);  // unlisted entries are untouched

  // Listed entries without residues: n = 0, all zero, an all-0 map; the
  // map may be absent.
  n = 6;
  ta::rm3empty_as(t, 8, *aln, n, std::vector<int>{}, map);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(map, std::vector<int>(6, 0));
  n = 4;
  ta::rm3empty_as(t, 8, *aln, n, list);
  EXPECT_EQ(n, 4);
}

TEST(TalignCompaction, CharacterTablesOfARangeOfEntries)
{
  test::load_messages();
  test::Libraries libs;
  ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
  test::Alignment aln;
  test::build_alignment(*aln, std::vector<std::string>{"A-C-D", "--E-F", "GHIKL"});
  compare_routines::rstaln(*aln, *libs);  // characters from the indices
  aln->caln(1, 1) = " ";                  // a blank counts as empty

  for (const auto& [first, last] : std::vector<std::pair<int, int>>{{0, 2}, {1, 4}, {2, 1}}) {
    test::Alignment copy;
    test::build_alignment(*copy, std::vector<std::string>{"A-C-D", "--E-F", "GHIKL"});
    ta::rmempty_sa(*copy, first, last);
    EXPECT_EQ(test::entry_column(*copy, 1), (std::vector<int>{1, 0, 2, 0, 3})) << first << " " << last;
  }

  ta::rmempty_sa(*aln, 1, 2);
  EXPECT_EQ(aln->naln, 5);
  // Position 1 (a blank and a gap) goes with 2 and 4 (gaps only).
  EXPECT_EQ(test::entry_column(*aln, 1), (std::vector<int>{2, 3, 0, 0, 0}));
  EXPECT_EQ(test::entry_column(*aln, 2), (std::vector<int>{1, 2, 0, 0, 0}));
  EXPECT_EQ(test::entry_row(*aln, 1), "CD" + std::string(3, residues_common::gap1));
  EXPECT_EQ(test::entry_column(*aln, 3), (std::vector<int>{1, 2, 3, 4, 5}));

  // Two blocks of profiles: each closed, then counts and types recomputed.
  test::build_alignment(*aln, std::vector<std::string>{"A--C", "-G-H", "K-L-"});
  compare_routines::rstaln(*aln, *libs);
  ta::clean_profile_blocks(*aln, 2, *libs);
  EXPECT_EQ(test::entry_column(*aln, 1), (std::vector<int>{1, 0, 2, 0}));
  EXPECT_EQ(test::entry_column(*aln, 3), (std::vector<int>{1, 2, 0, 0}));
  EXPECT_EQ(aln->seq(3).nres, 2);
  EXPECT_EQ(aln->invaln(2, 3), 2);
}

// ---- Features 3 to 5 ---------------------------------------------------------------

TEST(TalignFeatures, AccessibilityAndSecondaryStructurePairs)
{
  EXPECT_EQ(ta::access_class(14.99f), 1);
  EXPECT_EQ(ta::access_class(15.0f), 2);
  EXPECT_EQ(ta::access_class(30.0f), 3);

  // Two single entries of one residue each: the cell is the pair value.
  const auto pair_value = [](int feature, float a1, float a2) {
    test::Alignment aln;
    test::build_alignment(*aln, std::vector<std::string>{"A", "A"});
    for (int e = 1; e <= 2; ++e) {
      test::set_template_structure(*aln, e, {{1, {{"CA", {0, 0, 0}}}}});
      aln->struc(e).acc(1) = e == 1 ? a1 : a2;
      aln->struc(e).isstruc(1) = static_cast<int>(e == 1 ? a1 : a2);
    }
    float out = -1.0f;
    const std::vector<int> g1 = {1}, g2 = {2};
    if (feature == 3) ta::rr_distance_matrix3(std::span<float>(&out, 1), g1, g2, 1, 1, *aln);
    else ta::rr_distance_matrix4(std::span<float>(&out, 1), g1, g2, 1, 1, *aln);
    return out;
  };
  const float access[][3] = {{14, 16, 0}, {10, 20, 1}, {10, 40, 2}, {28, 31, 0}, {12, 45, 2}, {13, 16, 0}, {10, 25, 1}};
  for (const auto& c : access) EXPECT_EQ(pair_value(3, c[0], c[1]), c[2]) << c[0] << " " << c[1];
  const float codes[][3] = {{-1, 0, 0}, {-2, 2, 1}, {1, 2, 1}, {1, 0, 2}, {2, 2, 0}};
  for (const auto& c : codes) EXPECT_EQ(pair_value(4, c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(TalignFeatures, CellsAverageThePresentPairs)
{
  // Group 1: entries 1 and 2; group 2: entries 3, 4 and 5; one position
  // each. Accessibilities 10, 40 against 10, 20, 25: pair values
  // 0, 1, 1 (from 10) and 2, 1, 1 (from 40): mean 6 / 6 = 1.
  test::Alignment aln;
  test::build_alignment(*aln, std::vector<std::string>{"AA", "AA", "AA", "AA", "A-"});
  const float acc[] = {10, 40, 10, 20, 25};
  for (int e = 1; e <= 5; ++e) {
    test::set_template_structure(*aln, e, {{1, {{"CA", {0, 0, 0}}}}, {1, {{"CA", {1, 0, 0}}}}});
    aln->struc(e).acc(1) = acc[e - 1];
    aln->struc(e).acc(2) = acc[e - 1];
  }
  std::vector<float> out(4, -1.0f);
  ta::rr_distance_matrix3(out, std::vector<int>{1, 2}, std::vector<int>{3, 4, 5}, 2, 2, *aln);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  // Position 2 of entry 5 is a gap: four pairs, 0 + 1 + 2 + 1.
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
}

// CA atoms of an ideal alpha helix (rise 1.5 A, 100 degrees per residue,
// radius 2.3 A), one residue type.
std::vector<test::ResidueSpec> ideal_helix(int n, float shift = 0.0f)
{
  std::vector<test::ResidueSpec> residues;
  for (int r = 0; r < n; ++r) {
    const float a = static_cast<float>(r) * 100.0f * 3.14159265f / 180.0f;
    residues.push_back({1, {{"CA", {2.3f * std::cos(a) + shift, 2.3f * std::sin(a), 1.5f * static_cast<float>(r)}}}});
  }
  return residues;
}

// Entries 1 and 2 of n residues aligned position by position, with CA
// fit atoms.
void two_helices(alignment& aln, int n, float shift_second)
{
  test::build_alignment(aln, std::vector<std::string>{std::string(static_cast<std::size_t>(n), 'A'),
                                                      std::string(static_cast<std::size_t>(n), 'A')});
  test::set_template_structure(aln, 1, ideal_helix(n));
  test::set_template_structure(aln, 2, ideal_helix(n, shift_second));
  for (int e = 1; e <= 2; ++e)
    for (int r = 1; r <= n; ++r) aln.struc(e).idsta1(r) = r;
}

TEST(TalignFeatures, LocalDistances)
{
  test::Alignment aln;
  two_helices(*aln, 8, 5.0f);
  const std::vector<int> g1 = {1}, g2 = {2};
  std::vector<float> out(64, -1.0f);
  // Identical frames (a rigid shift) with w = 2: 0 everywhere.
  ta::rr_distance_matrix5(out, g1, g2, 8, 8, *aln, 2);
  for (const float v : out) EXPECT_NEAR(v, 0.0f, 1e-5f);

  const auto ca = [&](int r, int s) {
    const coordinates& cd = aln->struc(1).cd;
    return std::hypot(cd.x(r) - cd.x(s), cd.y(r) - cd.y(s), cd.z(r) - cd.z(s));
  };
  // w = 2, b = 1: only the step of residues 1 and 3 is left; against y = 4
  // it compares d(1, 3) with d(4, 6), equal on a helix; against y = 7 the
  // residue y + 2 = 9 does not exist: no step, value 0.
  ta::rr_distance_matrix5(out, g1, g2, 8, 8, *aln, 2);
  EXPECT_NEAR(out[0 + 3 * 8], 0.0f, 1e-5f);
  // w = 0 compares the distance of b to itself with that from y to y + 2.
  ta::rr_distance_matrix5(out, g1, g2, 8, 8, *aln, 0);
  EXPECT_NEAR(out[2 + 4 * 8], ca(5, 7), 1e-4f);
  EXPECT_EQ(out[2 + 7 * 8], 0.0f);  // y = 8: no y + 2
  // w < 0: 0.
  ta::rr_distance_matrix5(out, g1, g2, 8, 8, *aln, -1);
  for (const float v : out) EXPECT_EQ(v, 0.0f);

  // Fit atoms without coordinates give no step: C = 0 and the pair value 0
  // still counts in a cell's mean.
  for (int r = 1; r <= 8; ++r) aln->struc(2).cd.x(r) = -999.0f;
  ta::rr_distance_matrix5(out, g1, g2, 8, 8, *aln, 0);
  for (const float v : out) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace trv
