// talign feature 1: position-based weights, group profiles and the
// residue-type comparisons of two groups (BLOCK, ALIGNMENT, LAST, PSSM,
// MAT), with the matrix files and offsets.
#include "alignment/talign/talign_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "numerics/compare_measures.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace ta = talign_module;

class TalignFeature1 : public testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    rr.resize({Bounds{1, 21}, Bounds{1, 21}}, false, "test", "rr");
    for (int a = 1; a <= 21; ++a)
      for (int b = 1; b <= 21; ++b) rr(a, b) = static_cast<float>(a + 100 * b);
  }
  // Entries from one-letter rows ("-" a gap), characters included.
  void rows(const std::vector<std::string>& r)
  {
    test::build_alignment(*aln, r);
    compare_routines::rstaln(*aln, *libs);
  }
  int type(char c) const { return test::standard_type(c); }
  std::vector<float> feature(std::vector<int> g1, std::vector<int> g2, const char* what, int len1, int len2,
                             const ta::feature1_settings& s = {}, const Array<float, 2>* offsets = nullptr)
  {
    optvar align_what;
    optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", what, align_what, "ALIGN_WHAT", false, false);
    std::vector<float> m(static_cast<std::size_t>(len1 * len2), -7.0f);
    ta::rr_distance_matrix1_sa(g1, g2, align_what, len1, len2, *aln, s, offsets, rr, m, *libs);
    return m;
  }

  test::Libraries libs;
  test::Alignment aln;
  test::TempDir dir;
  Array<float, 2> rr;
  const std::string blosum = (test::trvlib_dir() / "blosum62.sim.mat").string();
  const std::string background = (test::trvlib_dir() / "blosum62.bkg").string();
};

TEST_F(TalignFeature1, PositionBasedWeights)
{
  // One entry: weight 1 everywhere; two identical: 0.5 each; a gap: 0.
  rows({"ACD"});
  ta::group_weights g = ta::get_seq_wght2(*aln, 1, 1, 3, *libs);
  EXPECT_EQ(g.poswght, (std::vector<float>{1, 1, 1}));
  rows({"ACD", "ACD", "A-D"});
  g = ta::get_seq_wght2(*aln, 1, 2, 3, *libs);
  EXPECT_EQ(g.poswght, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
  g = ta::get_seq_wght2(*aln, 2, 2, 3, *libs);
  EXPECT_EQ(g.poswght[4], 0.0f);                          // entry 3 at position 2
  EXPECT_FLOAT_EQ(g.f[1 + (type('C') - 1) * 3], 1.0f);   // only entry 2 at position 2

  // Staggered ends: ACDE- / -CDEF / -CEEF. At positions 2-4 the core is
  // 2..4 and the weights are (1/3 + 1/4 + 1/3) / 3 twice and
  // (1/3 + 1/2 + 1/3) / 3; at position 1 entry 1 alone weighs 1; at
  // position 5 the core of entries 2 and 3 is 2..5, 0.5 each.
  rows({"ACDE-", "-CDEF", "-CEEF"});
  g = ta::get_seq_wght2(*aln, 1, 3, 5, *libs);
  const float w12 = (1.0f / 3 + 0.25f + 1.0f / 3) / 3, w3 = (1.0f / 3 + 0.5f + 1.0f / 3) / 3;
  const float expected[5][3] = {{1, 0, 0}, {w12, w12, w3}, {w12, w12, w3}, {w12, w12, w3}, {0, 0.5f, 0.5f}};
  for (int q = 1; q <= 5; ++q)
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(g.poswght[(q - 1) + (k - 1) * 5], expected[q - 1][k - 1], 1e-6) << q << k;
  EXPECT_EQ(g.ntypes, (std::vector<float>{1, 1, 2, 1, 1}));
  EXPECT_NEAR(g.f[2 + (type('D') - 1) * 5], 2 * w12, 1e-6);
  EXPECT_NEAR(g.f[2 + (type('E') - 1) * 5], w3, 1e-6);

  std::vector<int> table;
  for (const char* r : {"ACDE-", "-CDEF", "-CEEF"})
    for (const char* c = r; *c; ++c) table.push_back(*c == '-' ? 21 : type(*c));
  int first = -1, last = -1;
  ta::fetch_bounds(table, 5, 3, 21, last, first);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 4);

  // Whole-group weights: 1 + 1/3 + 1/4 + 1/3, 1/3 + 1/4 + 1/3 + 1/2 and
  // 1/3 + 1/2 + 1/3 + 1/2 over their total 5.
  std::vector<float> w(3), sums(5), ntypes(5), f(5 * 20);
  ta::get_seq_wght(table, 3, 5, w, sums, ntypes, f);
  EXPECT_NEAR(w[0], (1 + 1.0f / 3 + 0.25f + 1.0f / 3) / 5, 1e-6);
  EXPECT_NEAR(w[1], (1.0f / 3 + 0.25f + 1.0f / 3 + 0.5f) / 5, 1e-6);
  EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-6);
  EXPECT_NEAR(f[2 + (type('D') - 1) * 5], w[0] + w[1], 1e-6);
  EXPECT_EQ(ntypes, (std::vector<float>{1, 1, 2, 1, 1}));
}

TEST_F(TalignFeature1, ModifiedResiduesCountAsTheirParent)
{
  rows({"ACD", "ACD"});
  aln->caln(2, 2) = "m";  // selenomethionine
  aln->caln(3, 2) = "m";
  test::NotesSwitch notes;
  notes.on();
  test::LogCapture log;
  const ta::group_weights g = ta::get_seq_wght2(*aln, 1, 2, 3, *libs);
  EXPECT_EQ(log.count_message(704), 1);
  EXPECT_NEAR(g.f[1 + (type('M') - 1) * 3], 0.5f, 1e-6);
}

TEST_F(TalignFeature1, ProfilesOfGroups)
{
  // One entry: pure pseudo-counts, P(q, a) = S(a, b).
  rows({"ACW"});
  Array<float, 2> profile;
  profile.resize({Bounds{1, aln->maxaln}, Bounds{1, 21}}, false, "test", "profile");
  for (float& v : profile.elements()) v = 99.0f;
  ta::seq_profile_sa(*aln, 1, 1, 3, 1.0f, 0.3f, background, blosum, *libs, profile);
  EXPECT_EQ(profile(1, type('A')), 4.0f);
  EXPECT_EQ(profile(1, type('W')), -3.0f);
  EXPECT_EQ(profile(3, type('W')), 11.0f);
  EXPECT_EQ(profile(2, 21), 99.0f);

  // beta 0: 700 at the first position of one type, earlier rows complete.
  rows({"ACD", "GCD"});
  for (float& v : profile.elements()) v = 99.0f;
  test::LogCapture log;
  EXPECT_NE(flag_of([&] { ta::seq_profile_sa(*aln, 1, 2, 3, 0.0f, 0.3f, background, blosum, *libs, profile); }), 0);
  EXPECT_EQ(log.count_message(700), 1);
  EXPECT_NE(profile(1, 1), 99.0f);
  EXPECT_EQ(profile(2, 1), 99.0f);
  // Types absent from row 1 get a frequency of 0: floored, so finite.
  EXPECT_TRUE(std::isfinite(profile(1, type('W'))));
  EXPECT_LT(profile(1, type('W')), -100.0f);
  trv_error_clear();
  for (float& v : profile.elements()) v = 99.0f;

  // A background file that lacks W, and a missing one.
  const std::string no_w = dir.write("no_w.bkg", "ARNDCQEGHILKMFPSTYV\n"
                                                 "0.08 0.05 0.05 0.05 0.03 0.03 0.05 0.07 0.03 0.07 0.1 0.06 0.03 0.05 0.04 0.06 0.05 0.03 0.07\n")
                                 .string();
  EXPECT_NE(flag_of([&] { ta::seq_profile_sa(*aln, 1, 1, 3, 1.0f, 0.3f, no_w, blosum, *libs, profile); }), 0);
  EXPECT_EQ(log.count_message(815), 1);
  EXPECT_TRUE(log.contains("W"));
  trv_error_clear();
  EXPECT_NE(flag_of([&] {
              ta::seq_profile_sa(*aln, 1, 1, 3, 1.0f, 0.3f, (dir / "missing.bkg").string(), blosum, *libs, profile);
            }),
            0);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  trv_error_clear();
  EXPECT_NE(flag_of([&] {
              ta::seq_profile_sa(*aln, 1, 1, 3, 1.0f, 0.3f, background, (dir / "missing.mat").string(), *libs, profile);
            }),
            0);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  trv_error_clear();
  EXPECT_EQ(profile(1, 1), 99.0f);  // no profile from any failed call
}

TEST_F(TalignFeature1, ResidueTypeComparisons)
{
  rows({"AC-", "ACD", "GCD"});
  const int g = libs->igaptyp;
  // BLOCK without weights equals ALIGNMENT when the groups cover the
  // alignment: cell (1, 1) of {1} against {2, 3}: (RR(A, A) + RR(A, G)) / 2.
  const std::vector<float> block = feature({1}, {2, 3}, "BLOCK", 3, 3);
  EXPECT_EQ(block, feature({1}, {2, 3}, "ALIGNMENT", 3, 3));
  EXPECT_FLOAT_EQ(block[0], (rr(type('A'), type('A')) + rr(type('A'), type('G'))) / 2);
  // A gap of entry 1 at position 3 scores as the gap type.
  EXPECT_FLOAT_EQ(block[2 + 2 * 3], rr(g, type('D')));
  // Single entries making up the whole alignment: BLOCK, ALIGNMENT, LAST agree.
  rows({"ACD", "GCE"});
  EXPECT_EQ(feature({1}, {2}, "BLOCK", 3, 3), feature({1}, {2}, "ALIGNMENT", 3, 3));
  EXPECT_EQ(feature({1}, {2}, "LAST", 3, 3), feature({1}, {2}, "ALIGNMENT", 3, 3));

  // ALIGNMENT that does not cover the alignment: 235, M untouched.
  rows({"ACD", "GCE", "ACE"});
  test::LogCapture log;
  optvar alignment_mode;
  optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", "ALIGNMENT", alignment_mode, "ALIGN_WHAT", false, false);
  std::vector<float> m(9, -7.0f);
  EXPECT_NE(flag_of([&] {
              ta::rr_distance_matrix1_sa(std::vector<int>{1}, std::vector<int>{2}, alignment_mode, 3, 3, *aln, {},
                                         nullptr, rr, m, *libs);
            }),
            0);
  EXPECT_EQ(log.count_message(235), 1);
  EXPECT_TRUE(log.contains("equal:       1       2")) << log.text();  // |G1| and nseq - |G2|
  EXPECT_EQ(m, std::vector<float>(9, -7.0f));
  trv_error_clear();
  // LAST reads only the last listed entries.
  EXPECT_NE(feature({1, 2}, {3}, "LAST", 3, 3), feature({2, 1}, {3}, "LAST", 3, 3));

  // A gap type beyond the matrix: 932 before any cell.
  libs->igaptyp = 22;
  EXPECT_NE(flag_of([&] { feature({1}, {2}, "BLOCK", 3, 3); }), 0);
  EXPECT_EQ(log.count_message(932), 1);
  libs->igaptyp = g;
  trv_error_clear();
}

TEST_F(TalignFeature1, TypesOutsideTheTableCountAsGaps)
{
  // A residue type above the gap type scores exactly as a gap, in BLOCK
  // and in MAT (whose per-position matrices have 21 types).
  rows({"ACD", "GCE"});
  const int g = libs->igaptyp;
  aln->seq(1).irestyp(2) = g + 3;
  const std::vector<float> block = feature({1}, {2}, "BLOCK", 3, 3);
  const std::string second = "GCE";
  for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(block[1 + j * 3], rr(g, type(second[j]))) << j;
  ta::feature1_settings s;
  s.comparison_type = "MAT";
  s.matrix_comparison = "MAX";
  EXPECT_EQ(feature({1}, {2}, "PROFILE", 3, 3, s), std::vector<float>(9, 0.0f));

  // A character without a residue type counts as a gap in the weights
  // and frequencies: entry 1 alone holds position 2.
  rows({"ACD", "ACD"});
  aln->caln(2, 2) = "#";
  const ta::group_weights w = ta::get_seq_wght2(*aln, 1, 2, 3, *libs);
  EXPECT_EQ(w.poswght[1 + 3], 0.0f);
  EXPECT_FLOAT_EQ(w.poswght[1], 1.0f);
  EXPECT_FLOAT_EQ(w.f[1 + (type('C') - 1) * 3], 1.0f);
}

TEST_F(TalignFeature1, ProfileComparisons)
{
  rows({"ACWK", "ACWK"});
  ta::feature1_settings s;
  s.pseudo_count_weight = 1.0f;
  s.pssm_lambda = 0.3f;
  s.background_file = background;
  s.rr_file = blosum;
  s.comparison_type = "PSSM";
  const std::vector<float> m = feature({1}, {2}, "PROFILE", 4, 4, s);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(m[i + i * 4], 1.0f, 1e-5) << i;
  // The profiles come from entries 1 and 2 whatever the lists hold; the
  // scaling uses RR of the first listed entries (3 and 1).
  rows({"ACWK", "ACWK", "GHYR"});
  EXPECT_EQ(feature({3}, {1}, "PROFILE", 4, 4, s), m);
  s.scale_by_residue_matrix = true;
  const std::vector<float> scaled = feature({3}, {1}, "PROFILE", 4, 4, s);
  const std::string third = "GHYR", first = "ACWK";
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_FLOAT_EQ(scaled[i + j * 4], m[i + j * 4] * rr(type(third[i]), type(first[j]))) << i << j;
  s.scale_by_residue_matrix = false;
  // A row against its negation correlates -1; a constant row 0.
  std::array<float, 20> row{}, negated{}, constant{};
  for (int t = 0; t < 20; ++t) {
    row[t] = static_cast<float>((t * 7) % 11) - 5.0f;
    negated[t] = -row[t];
    constant[t] = 3.0f;
  }
  EXPECT_NEAR(compare_routines::distseq5_goose(row, negated), -1.0f, 1e-6);
  EXPECT_EQ(compare_routines::distseq5_goose(row, constant), 0.0f);

  s.comparison_type = "MAT";
  for (const char* word : {"MAX", "AVE", "CC"}) {
    s.matrix_comparison = word;
    EXPECT_EQ(feature({1}, {2}, "PROFILE", 4, 4, s), std::vector<float>(16, 0.0f)) << word;
  }
  s.matrix_comparison = "MAX AVE";
  EXPECT_NE(flag_of([&] { feature({1}, {2}, "PROFILE", 4, 4, s); }), 0);
  trv_error_clear();
}

TEST_F(TalignFeature1, MatrixFilesAndOffsets)
{
  rows({"ACD", "GC-"});
  Array<float, 2> offsets;
  offsets.resize({Bounds{1, aln->maxaln}, Bounds{1, aln->maxaln}}, false, "test", "fix");
  offsets(2, 1) = 0.5f;
  ta::feature1_settings s;
  s.write_weights = true;
  s.output_weights_file = (dir / "out.mat").string();
  const std::vector<float> plain = feature({1}, {2}, "BLOCK", 3, 2);
  const std::vector<float> shifted = feature({1}, {2}, "BLOCK", 3, 2, s, &offsets);
  EXPECT_FLOAT_EQ(shifted[1], plain[1] + 0.5f);
  const std::string text = test::read_file(dir / "out.mat");
  EXPECT_EQ(text.substr(0, text.find('\n')), "     3     2");
  EXPECT_EQ(text.find('\n', 13) - 13, 16u);  // two "%8.2f" fields

  // Read back with the offsets added once more.
  s.read_weights = true;
  s.input_weights_file = dir.write("in.mat", "     3     2\n    1.00    2.00\n    3.00    4.00\n    5.00    6.00\n").string();
  s.output_weights_file = (dir / "again.mat").string();
  const std::vector<float> read = feature({1}, {2}, "BLOCK", 3, 2, s, &offsets);
  EXPECT_EQ(read, (std::vector<float>{1, 3.5f, 5, 2, 4, 6}));
  EXPECT_EQ(test::read_file(dir / "again.mat"), "     3     2\n    1.00    2.00\n    3.50    4.00\n    5.00    6.00\n");

  // Other counts: 491 before any value.
  s.input_weights_file = dir.write("wrong.mat", "     2     2\n1 2\n3 4\n").string();
  test::LogCapture log;
  EXPECT_NE(flag_of([&] { feature({1}, {2}, "BLOCK", 3, 2, s); }), 0);
  EXPECT_EQ(log.count_message(491), 1);
  trv_error_clear();
}

}  // namespace
}  // namespace trv
