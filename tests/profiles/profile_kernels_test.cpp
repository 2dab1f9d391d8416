// Sequence weights, position-specific score matrices, the local alignment
// kernels against a PSSM and the trace-back decoder.
#include "profiles/build_profile_module.hpp"
#include "profiles/profile_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/profile_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace pr = profile_routines;
using build_profile_module::align_lingp_prof5;
using build_profile_module::gotoh_scoreonly;

// Class indices run 1..nc throughout. The tests treat 1..20 as amino acids and 21 as the gap
// class: cls maps '-' to 21, and the PSSM checks read class 21 as the gap column.
constexpr int nc = pr::n_classes;

// Fixture for the three weighting schemes. SetUp loads messages and the shipped residue types,
// then table() and run() fill the shared prof from one-letter rows and call one scheme on it.
class ProfileWeightsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    // ASSERT in SetUp stops the test before its body if the residue types cannot be read. Every
    // later lookup of a letter depends on them.
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    // Clears any error state left by message loading, so a test sees only the errors it causes
    // itself.
    trv_error_clear();
  }

  // Fills the profile from one-letter rows.
  pr::residue_table table(const std::vector<std::string>& rows)
  {
    test::fill_profile_rows(*prof, rows, *libs);
    return pr::residue_table{prof->sprofile, prof->nseq, prof->npos};
  }

  // Holds a scheme's outputs. aafreq is class-major with 1-based position and class: entry (p, c)
  // sits at (c - 1) * npos + p - 1. With npos 4, class 2 at position 3 is index 1 * 4 + 2 = 6.
  struct weights {
    std::vector<float> aafreq;
    std::vector<std::int32_t> ndistinct;
    std::vector<float> seqwght, poswght;
    std::int32_t npos = 0;
    float f(int p, char aa) const { return aafreq[static_cast<std::size_t>((cls(aa) - 1) * npos + p - 1)]; }
    float f(int p, int c) const { return aafreq[static_cast<std::size_t>((c - 1) * npos + p - 1)]; }
    // Sums over all nc classes, the gap class included. A column holding only gaps gives 0 unless
    // countgap puts weight on class 21.
    float column_sum(int p) const
    {
      float s = 0.0f;
      for (int c = 1; c <= nc; ++c) s += f(p, c);
      return s;
    }
  };

  // '-' goes to the gap class 21. Every other letter goes through test::standard_type, and a
  // lowercase modified residue lands on its parent's class.
  static int cls(char aa) { return aa == '-' ? 21 : test::standard_type(aa); }

  // Prefills the outputs with -1 so an entry a routine never writes shows up in the checks. "HH0"
  // also returns row and position weights and is the only scheme given countgap. Any word other
  // than "HH0" or "HH1" runs PSIC.
  weights run(const std::string& scheme, const std::vector<std::string>& rows, bool countgap = false)
  {
    const pr::residue_table t = table(rows);
    weights w;
    w.npos = t.npos;
    w.aafreq.assign(static_cast<std::size_t>(t.npos) * nc, -1.0f);
    w.ndistinct.assign(static_cast<std::size_t>(t.npos), -1);
    if (scheme == "HH0") {
      w.seqwght.assign(static_cast<std::size_t>(t.nrows), -1.0f);
      w.poswght.assign(static_cast<std::size_t>(t.npos), -1.0f);
      pr::get_seq_wght(t, w.seqwght, w.poswght, w.ndistinct, *libs, w.aafreq, countgap);
    } else if (scheme == "HH1") {
      pr::get_seq_wght2(t, *libs, w.aafreq, w.ndistinct);
    } else {
      pr::get_seq_wght_psic(t, *libs, w.aafreq, w.ndistinct);
    }
    return w;
  }

  test::Libraries libs;
  test::Profile prof;
  test::LogCapture log;
};

TEST_F(ProfileWeightsTest, HandComputedWeights)
{
  // All three schemes must agree on the two trivial tables: a single row, and two identical rows.
  for (const char* scheme : {"HH0", "HH1", "PSIC"}) {
    SCOPED_TRACE(scheme);
    // One row: frequency 1 where it has an amino acid, 0 at its gap.
    const weights one = run(scheme, {"AC-m"});
    EXPECT_NEAR(one.f(1, 'A'), 1.0f, 1e-6);
    EXPECT_NEAR(one.f(2, 'C'), 1.0f, 1e-6);
    // Position 3 is a gap in the only row, so its column carries no weight and counts zero
    // distinct classes. ndistinct is indexed from 0, so ndistinct[2] is position 3.
    EXPECT_EQ(one.column_sum(3), 0.0f);
    EXPECT_EQ(one.ndistinct[2], 0);
    EXPECT_EQ(one.ndistinct[0], 1);
    EXPECT_NEAR(one.f(4, 'M'), 1.0f, 1e-6);  // a modified residue counts as its parent
    // Two identical rows: each weighs 1/2 (PSIC: effective count 1).
    const weights two = run(scheme, {"KLMN", "KLMN"});
    // Two identical rows split the weight evenly, and each column still sums to 1.
    for (int p = 1; p <= 4; ++p) EXPECT_NEAR(two.column_sum(p), 1.0f, 1e-6);
    EXPECT_NEAR(two.f(2, 'L'), 1.0f, 1e-6);
  }
  // HH0 row and position weights.
  const weights hh0 = run("HH0", {"AA", "AC", "-C"});
  // Position 1: two A -> 1/(1*2) each; position 2: A once, C twice, 2 classes.
  // Row terms: row1 1/2 + 1/2, row2 1/2 + 1/4, row3 1/4; total 2.
  EXPECT_NEAR(hh0.seqwght[0], 0.5f, 1e-6);
  // Row weights are the row terms divided by their total of 2: row 1 gives 1/2, row 2 gives 0.75 /
  // 2 = 0.375, and row 3 gives 0.25 / 2 = 0.125.
  EXPECT_NEAR(hh0.seqwght[1], 0.375f, 1e-6);
  EXPECT_NEAR(hh0.seqwght[2], 0.125f, 1e-6);
  EXPECT_NEAR(hh0.poswght[0], 1.0f, 1e-6);
  EXPECT_NEAR(hh0.poswght[1], 1.0f, 1e-6);
  // A class's frequency at a position is the sum of the weights of the rows holding it. For A at
  // position 1 that is rows 1 and 2: 0.5 + 0.375 = 0.875. For C at position 2 it is rows 2 and 3:
  // 0.375 + 0.125 = 0.5.
  EXPECT_NEAR(hh0.f(1, 'A'), 0.875f, 1e-6);
  EXPECT_NEAR(hh0.f(2, 'C'), 0.5f, 1e-6);
  // Without countgap, row 3's gap at position 1 adds nothing to the gap class.
  EXPECT_EQ(hh0.f(1, 21), 0.0f);
  // With countgap the gap is a class: position 1 has 2 classes.
  const weights gap = run("HH0", {"AA", "AC", "-C"}, true);
  // Position 1 now holds two A and one gap, so it has 2 distinct classes.
  EXPECT_EQ(gap.ndistinct[0], 2);
  EXPECT_GT(gap.f(1, 21), 0.0f);
  // Row terms: row1 1/4 + 1/2, row2 1/4 + 1/4, row3 1/2 + 1/4; total 2.
  EXPECT_NEAR(gap.seqwght[2], 0.375f, 1e-6);
  // The gap class at position 1 holds only row 3, whose term is 1/2 + 1/4 = 0.75. Over the total
  // of 2 that is 0.375.
  EXPECT_NEAR(gap.f(1, 21), 0.375f, 1e-6);

  // HH1 with one short row: the block at position 2 is cut to 2..3, at
  // position 5 it reaches 1..6 (row 3 is absent there).
  const weights hh1 = run("HH1", {"ACDEFG", "ACDEFG", "-CW---"});
  // Position 2, block 2..3: rows 1, 2 agree with row 3 at 2 (C, 1 class, 3 rows);
  // at 3 D twice and W once (2 classes): row 3 gets (1/3 + 1/2) / 2.
  EXPECT_NEAR(hh1.f(2, 'C'), 1.0f, 1e-6);
  EXPECT_NEAR(hh1.f(3, 'W'), (1.0 / 3 + 1.0 / 2) / 2, 1e-6);
  // At position 5 only rows 1 and 2 have residues, and both are F, so F takes the whole column.
  EXPECT_NEAR(hh1.f(5, 'F'), 1.0f, 1e-6);

  // PSIC: rows of a type that agree over their block give 1; disagreeing
  // ones more.
  const weights agree = run("PSIC", {"ACD", "ACD"});
  // Identical rows give one distinct class per column, so the mean mu is 1. Then log(1 - 1/20) /
  // log(0.95) is exactly 1.
  EXPECT_NEAR(agree.f(1, 'A'), 1.0f, 1e-6);
  const weights differ = run("PSIC", {"ACD", "AWY"});
  // mu = (1 + 2 + 2) / 3.
  EXPECT_NEAR(differ.f(1, 'A'), std::log(1.0 - 5.0 / 60.0) / std::log(0.95), 1e-4);
  EXPECT_GT(differ.f(1, 'A'), 1.0f);
}

// Two entries of the table are overwritten with codes outside the residue types: zero, and five
// past the last type. Each scheme, HH0 with countgap included, must still see one class at
// position 1 with positive weight there.
TEST_F(ProfileWeightsTest, CodesWithoutAClassAreCountedNowhere)
{
  const pr::residue_table t = table({"ACD", "ACD"});
  prof->sprofile(1, 2) = 0;
  prof->sprofile(2, 2) = libs->nrestyp + 5;
  std::vector<float> aafreq(3 * nc);
  std::vector<std::int32_t> nd(3);
  for (int scheme = 0; scheme < 3; ++scheme) {
    if (scheme == 0) {
      std::vector<float> sw(2), pw(3);
      pr::get_seq_wght(t, sw, pw, nd, *libs, aafreq, true);
    } else if (scheme == 1) {
      pr::get_seq_wght2(t, *libs, aafreq, nd);
    } else {
      pr::get_seq_wght_psic(t, *libs, aafreq, nd);
    }
    EXPECT_EQ(nd[0], 1) << scheme;
    float sum = 0.0f;
    // Position 1 of class c is at index (c - 1) * 3 in a table of 3 positions.
    for (int c = 1; c <= nc; ++c) sum += aafreq[static_cast<std::size_t>((c - 1) * 3)];
    EXPECT_GT(sum, 0.0f) << scheme;
  }
}

// Random tables of 20..200 rows and 5..60 positions, with about a quarter of the cells gaps. The
// fixed seed makes a failure reproducible from the printed trial and position.
TEST_F(ProfileWeightsTest, Hh1WeightsOfEachPositionSumToOne)
{
  std::mt19937 rng(20261213);
  const std::string letters = "ACDEFGHIKLMNPQRSTVWY";
  for (int trial = 0; trial < 12; ++trial) {
    const int rows = std::uniform_int_distribution<int>(20, 200)(rng);
    const int npos = std::uniform_int_distribution<int>(5, 60)(rng);
    std::vector<std::string> table_rows;
    for (int k = 0; k < rows; ++k) {
      std::string r;
      for (int p = 0; p < npos; ++p)
        r += std::uniform_real_distribution<double>(0, 1)(rng) < 0.25
                 ? '-'
                 : letters[std::uniform_int_distribution<std::size_t>(0, 19)(rng)];
      table_rows.push_back(r);
    }
    const weights w = run("HH1", table_rows);
    for (int p = 1; p <= npos; ++p) {
      bool any = false;
      for (const auto& r : table_rows) any = any || r[static_cast<std::size_t>(p - 1)] != '-';
      // A column with at least one residue must sum to 1 under HH1, and an all-gap column must sum
      // to 0. HH1 never puts weight on the gap class.
      EXPECT_NEAR(w.column_sum(p), any ? 1.0f : 0.0f, 1e-4) << trial << " " << p;
      EXPECT_EQ(w.f(p, 21), 0.0f);
    }
  }
}

// ---- PSSMs ----------------------------------------------------------------------

class ProfilePssmTest : public ProfileWeightsTest {
protected:
  // Reads the similarity matrix file into an nc by nc array. It is then flattened into rr so that
  // rr[(b - 1) * nc + a - 1] holds m(a, b), the layout rrv reads back.
  void SetUp() override
  {
    ProfileWeightsTest::SetUp();
    Array<float, 2> m;
    m.resize({Bounds{1, nc}, Bounds{1, nc}}, false, "test", "rr");
    float sign = 0.0f;
    rdlib_routines::rdrrwght((test::trvlib_dir() / "blosum62.sim.mat").string(), m, nc, sign, *libs);
    rr.resize(nc * nc);
    for (int b = 1; b <= nc; ++b)
      for (int a = 1; a <= nc; ++a) rr[static_cast<std::size_t>((b - 1) * nc + a - 1)] = static_cast<int>(m(a, b));
  }
  int rrv(int a, int b) const { return rr[static_cast<std::size_t>((b - 1) * nc + a - 1)]; }
  // Prefills the output with 99 so unwritten cells stand out. The output uses the same class-major
  // layout that at() reads: entry (i, c) at (c - 1) * npos + i - 1.
  std::vector<std::int16_t> pssm(const std::vector<std::string>& rows, const char* weights_word, int offset = 0,
                                 float scale = 0.3f)
  {
    const pr::residue_table t = table(rows);
    std::vector<std::int16_t> out(static_cast<std::size_t>(t.npos) * nc, 99);
    pr::get_pssm_pc1(out, t, rr, offset, scale, weights_word, *libs);
    return out;
  }
  static std::int16_t at(const std::vector<std::int16_t>& m, int npos, int i, int c)
  {
    return m[static_cast<std::size_t>((c - 1) * npos + i - 1)];
  }

  std::vector<std::int32_t> rr;
};

// With one row, every residue column reproduces the matrix row of its class for any offset and
// scale. The gap class is 0, and the all-gap position 5 is 0 everywhere. The lowercase word "hh1"
// is accepted as well.
TEST_F(ProfilePssmTest, OneRowGivesTheMatrixRows)
{
  for (const char* word : {"HH0", "hh1"}) {
    const auto m = pssm({"ACWm-"}, word, 2, 0.3f);
    const std::string row = "ACWM";
    for (int i = 1; i <= 4; ++i) {
      const int c = test::standard_type(row[static_cast<std::size_t>(i - 1)]);
      for (int a = 1; a <= 20; ++a) EXPECT_EQ(at(m, 5, i, a), rrv(a, c)) << word << i << " " << a;
      EXPECT_EQ(at(m, 5, i, 21), 0);
    }
    for (int a = 1; a <= nc; ++a) EXPECT_EQ(at(m, 5, 5, a), 0);  // no amino acid at 5
  }
  // Message 849 is the saturation warning, and none of these values saturates.
  EXPECT_EQ(log.count_message(849), 0);
}

// Recomputes the HH1 score for each amino acid a. The pseudo-count is g = sum over the observed
// classes b of exp(scale * (rr(a, b) + offset)) * back_prob(a) * f(b). It is mixed as q = (f + 10
// g) / 11, and the score is log(q / back_prob(a)) / scale, rounded with the offset then taken
// away.
TEST_F(ProfilePssmTest, TwoTypesMixObservedAndPseudoCounts)
{
  const float scale = 0.3f;
  const int offset = -1;
  const auto m = pssm({"AW", "CW"}, "HH1", offset, scale);
  // Position 1: f(A) = f(C) = 1/2, alpha = 1.
  for (int a = 1; a <= 20; ++a) {
    double g = 0.0;
    for (int b : {1, 2})
      g += std::exp(static_cast<double>(scale) * (rrv(a, b) + offset)) * pr::back_prob[static_cast<std::size_t>(a - 1)] *
           0.5;
    const double f = (a == 1 || a == 2) ? 0.5 : 0.0;
    const double q = (f + 10.0 * g) / 11.0;
    const double s = std::log(q / pr::back_prob[static_cast<std::size_t>(a - 1)]) / static_cast<double>(scale);
    // The expected entry is rounded first and the offset removed after. A quotient of 2.4 with
    // offset -1 gives 2 - (-1) = 3.
    EXPECT_EQ(at(m, 2, 1, a), static_cast<int>(std::lround(s)) - offset) << a << " " << s;
  }
}

// pssm_entry rounds halves away from zero, then subtracts the offset: 12.4 rounds to 12, minus 5
// gives 7. Out-of-range values clamp to the int16 limits. A NaN gives 0. Each of these three cases
// adds one to saturated.
TEST_F(ProfilePssmTest, RoundingHalvesAwayFromZeroAndSubtractingTheOffset)
{
  int saturated = 0;
  EXPECT_EQ(pr::pssm_entry(2.5, 0, saturated), 3);
  EXPECT_EQ(pr::pssm_entry(-2.5, 0, saturated), -3);
  EXPECT_EQ(pr::pssm_entry(12.4, 5, saturated), 7);
  EXPECT_EQ(saturated, 0);
  EXPECT_EQ(pr::pssm_entry(40000.0, 0, saturated), 32767);
  EXPECT_EQ(pr::pssm_entry(-HUGE_VAL, 0, saturated), -32768);
  EXPECT_EQ(pr::pssm_entry(std::nan(""), 0, saturated), 0);
  EXPECT_EQ(saturated, 3);
}

// Each refused word throws Failure and leaves the output zeroed; the prefill of 7 makes that
// visible. The log accumulates over the loop. The two bad words log 662 once each, so the count
// reads 1 and then 2. The empty word logs 663 once.
TEST_F(ProfilePssmTest, WeightsWordIsCheckedAndRefusalsLeaveZeros)
{
  struct Case {
    const char* word;
    int message;
  };
  for (const Case c : {Case{"HH0 HH1", 662}, Case{"FOO", 662}, Case{"", 663}}) {
    const pr::residue_table t = table({"ACD"});
    std::vector<std::int16_t> out(3 * nc, 7);
    EXPECT_THROW(pr::get_pssm_pc1(out, t, rr, 0, 0.3f, c.word, *libs), Failure) << c.word;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; })) << c.word;
    EXPECT_EQ(log.count_message(c.message), c.message == 662 ? (c.word[0] == 'H' ? 1 : 2) : 1) << c.word;
  }
  // "ALL" selects HH0, whose one-row result is the matrix row too.
  const auto m = pssm({"W"}, "ALL", 0, 0.3f);
  // With a single W row the result is W's matrix row, so class 1 scores rrv(1, 19). Class 19
  // stands for W here, as in the max-frequency check below.
  EXPECT_EQ(at(m, 1, 1, 1), rrv(1, 19));
}

TEST_F(ProfilePssmTest, SaturatedScoresWarnOncePerCall)
{
  // A scale of 1e-6 divides the log-odds into values far beyond int16. Many cells clamp, but the
  // warning is logged only once for the call, and every value stays within range.
  const auto m = pssm({"AC", "WY"}, "HH1", 0, 1.0e-6f);  // tiny scale: huge quotients
  EXPECT_EQ(log.count_message(849), 1);
  EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](std::int16_t v) { return v >= -32768 && v <= 32767; }));
}

TEST_F(ProfilePssmTest, ConsensusVariants)
{
  // rr scores: row 1's gap gives the gap row of the matrix.
  {
    // get_pssm_with_rr_scores scores each position by the matrix row of row 1's residue. Position
    // 1 takes A's row. Position 2, where row 1 has a gap, takes class 21's row. The gap column at
    // position 1 stays 0.
    const pr::residue_table t = table({"A-", "CC"});
    std::vector<std::int16_t> out(2 * nc, 9);
    pr::get_pssm_with_rr_scores(out, t, rr, *libs);
    for (int a = 1; a <= 20; ++a) {
      EXPECT_EQ(at(out, 2, 1, a), rrv(1, a));
      EXPECT_EQ(at(out, 2, 2, a), rrv(21, a));
    }
    EXPECT_EQ(at(out, 2, 1, 21), 0);
  }
  // Max frequency: a tie goes to the lower class.
  {
    // The output is a one-hot marker of the most frequent class. A and W tie at position 1 and the
    // lower class 1 wins. The all-gap position 2 gets no marker.
    const pr::residue_table t = table({"W-", "A-"});
    std::vector<std::int16_t> out(2 * nc, 9);
    pr::get_weighted_aafreq_from_prf(out, t, *libs);
    EXPECT_EQ(at(out, 2, 1, 1), 1);
    EXPECT_EQ(at(out, 2, 1, 19), 0);
    for (int c = 1; c <= nc; ++c) EXPECT_EQ(at(out, 2, 2, c), 0);
  }
  // Max substitution: the best positive candidate; none positive gives zeros.
  {
    // Position 1 marks W, the class 19 held by two of the three rows. Position 2 holds I, V and L
    // and must mark exactly one class. With a matrix whose every score is -1, no candidate is
    // positive and every cell is 0.
    const pr::residue_table t = table({"WI", "WV", "AL"});
    std::vector<std::int16_t> out(2 * nc, 9);
    pr::get_pssm_with_consensus_pos(out, t, rr, *libs);
    EXPECT_EQ(at(out, 2, 1, 19), 1);
    int ones = 0;
    for (int c = 1; c <= nc; ++c) ones += at(out, 2, 2, c);
    EXPECT_EQ(ones, 1);
    std::vector<std::int32_t> negative(nc * nc, -1);
    pr::get_pssm_with_consensus_pos(out, t, negative, *libs);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
  }
}

// ---- Kernels and decoder ----------------------------------------------------------

// A PSSM of npos positions over 21 classes from a function of (i, c).
template <class Fn>
std::vector<std::int16_t> make_pssm(int npos, Fn fn)
{
  // Uses the class-major layout that the kernels and at() use: (i, c) sits at (c - 1) * npos + i -
  // 1. With npos 7, entry (3, 3) is index 16.
  std::vector<std::int16_t> m(static_cast<std::size_t>(npos) * nc);
  for (int c = 1; c <= nc; ++c)
    for (int i = 1; i <= npos; ++i) m[static_cast<std::size_t>((c - 1) * npos + i - 1)] = static_cast<std::int16_t>(fn(i, c));
  return m;
}

// Column 1 of ialn is the profile position and column 2 the sequence position. In the decoded
// examples, a 0 in either column marks the gap side.
std::vector<std::pair<int, int>> pairs_of(const Array<std::int32_t, 2>& ialn, int n)
{
  std::vector<std::pair<int, int>> out;
  for (int k = 1; k <= n; ++k) out.emplace_back(ialn(k, 1), ialn(k, 2));
  return out;
}

// The score of decoded pairs under the kernels' model.
int rescore(const std::vector<std::int16_t>& m, int npos, const std::vector<std::int32_t>& seq,
            const std::vector<std::pair<int, int>>& pairs, int g1, int g2, int t)
{
  // A pair with both sides set adds its PSSM entry plus t. A maximal run of profile-only pairs or
  // of residue-only pairs costs g1 + length * g2. A run of three skipped profile positions with g1
  // -2 and g2 -1 costs -5.
  int score = 0;
  for (std::size_t k = 0; k < pairs.size();) {
    const auto [i, j] = pairs[k];
    if (i > 0 && j > 0) {
      score += m[static_cast<std::size_t>((seq[static_cast<std::size_t>(j - 1)] - 1) * npos + i - 1)] + t;
      ++k;
      continue;
    }
    const bool profile_run = j == 0;
    std::size_t e = k;
    while (e < pairs.size() && (profile_run ? pairs[e].second == 0 : pairs[e].first == 0)) ++e;
    score += g1 + static_cast<int>(e - k) * g2;
    k = e;
  }
  return score;
}

// Plain O(N L) local alignment with affine gaps g1 + k g2 (three states).
int smith_waterman(const std::vector<std::int16_t>& m, int npos, const std::vector<std::int32_t>& seq, int g1, int g2,
                   int t)
{
  // Reference for the kernels. e holds gaps along the sequence and f gaps along the profile.
  // Opening a gap costs g1 + g2 and each further step g2. h is floored at 0, which makes the
  // alignment local, and the best cell is returned, 0 when none is positive.
  const int len = static_cast<int>(seq.size());
  const int neg = -1000000000;
  // Row 0 and column 0 of h stay 0 so an alignment can start anywhere. e and f start at a large
  // negative value, so a gap cannot begin outside the table.
  std::vector<std::vector<int>> h(npos + 1, std::vector<int>(len + 1, 0)), e = h, f = h;
  for (auto* mat : {&e, &f})
    for (auto& r : *mat) std::fill(r.begin(), r.end(), neg);
  int best = 0;
  for (int i = 1; i <= npos; ++i) {
    for (int j = 1; j <= len; ++j) {
      e[i][j] = std::max(e[i][j - 1] + g2, h[i][j - 1] + g1 + g2);
      f[i][j] = std::max(f[i - 1][j] + g2, h[i - 1][j] + g1 + g2);
      const int d = h[i - 1][j - 1] + m[static_cast<std::size_t>((seq[static_cast<std::size_t>(j - 1)] - 1) * npos + i - 1)] + t;
      h[i][j] = std::max({0, d, e[i][j], f[i][j]});
      best = std::max(best, h[i][j]);
    }
  }
  return best;
}

class ProfileKernelsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    trv_error_clear();
  }
  test::LogCapture log;
};

// A score of -2 with t up to 1 leaves no positive cell, and neither does -2 with t = 2. The
// score-only kernel returns 0 for that case and for an empty sequence or profile. The full kernel
// throws, logging message 251, whose text includes the offset t.
TEST_F(ProfileKernelsTest, EmptyInputsAndNoPositiveCell)
{
  Array<std::int32_t, 2> ialn;
  // n starts at -1 to show that the failing calls still set it to 0.
  std::int32_t n = -1;
  const auto m = make_pssm(3, [](int, int) { return -2; });
  const std::vector<std::int32_t> seq = {1, 2, 3};
  EXPECT_EQ(gotoh_scoreonly(m, {}, 3, nc, -3, -1, 0), 0);
  EXPECT_EQ(gotoh_scoreonly(m, seq, 0, nc, -3, -1, 0), 0);
  EXPECT_EQ(gotoh_scoreonly(m, seq, 3, nc, -3, -1, 1), 0);
  EXPECT_THROW(align_lingp_prof5(m, {}, 3, -3, -1, 0, true, ialn, n), Failure);
  EXPECT_THROW(align_lingp_prof5(m, seq, 3, -3, -1, 2, true, ialn, n), Failure);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(log.count_message(251), 2);
  EXPECT_TRUE(log.contains("offset       2"));
}

TEST_F(ProfileKernelsTest, SinglePairAndTies)
{
  Array<std::int32_t, 2> ialn;
  std::int32_t n = 0;
  // One positive pair: profile 2 against class 5.
  const auto one = make_pssm(4, [](int i, int c) { return i == 2 && c == 5 ? 7 : -5; });
  const std::vector<std::int32_t> seq = {1, 5, 1, 1};
  // Gap costs of -50 rule out any gap, so the single cell scoring 7 is the whole alignment.
  EXPECT_EQ(gotoh_scoreonly(one, seq, 4, nc, -50, -50, 0), 7);
  EXPECT_EQ(align_lingp_prof5(one, seq, 4, -50, -50, 0, true, ialn, n), 7);
  EXPECT_EQ(pairs_of(ialn, n), (std::vector<std::pair<int, int>>{{2, 2}}));
  // Equal maxima at residues 2 and 4: the smaller sequence position wins;
  // at one residue the smaller profile position.
  const auto tie = make_pssm(4, [](int i, int c) { return (i == 3 || i == 1) && c == 5 ? 7 : -20; });
  const std::vector<std::int32_t> s2 = {1, 5, 1, 5};
  align_lingp_prof5(tie, s2, 4, -50, -50, 0, true, ialn, n);
  EXPECT_EQ(pairs_of(ialn, n), (std::vector<std::pair<int, int>>{{1, 2}}));
}

TEST_F(ProfileKernelsTest, TracedExamplesDecode)
{
  Array<std::int32_t, 2> ialn;
  std::int32_t n = 0;
  // Match (3, 3), profile positions 4..6 without residue, match (7, 4).
  {
    const int npos = 7;
    const auto m = make_pssm(npos, [](int i, int c) { return (i == 3 && c == 3) || (i == 7 && c == 4) ? 20 : -20; });
    const std::vector<std::int32_t> seq = {1, 2, 3, 4};
    // Skipping profile positions 4..6 is one run of 3: -2 + 3 * (-1) = -5. The two matches give
    // 40, so the best score is 35.
    EXPECT_EQ(align_lingp_prof5(m, seq, npos, -2, -1, 0, true, ialn, n), 20 + 20 - 2 - 3);
    EXPECT_EQ(pairs_of(ialn, n), (std::vector<std::pair<int, int>>{{3, 3}, {4, 0}, {5, 0}, {6, 0}, {7, 4}}));
  }
  // Match (2, 4), residues 5..6 inserted, match (3, 7).
  {
    const int npos = 3;
    const auto m = make_pssm(npos, [](int i, int c) { return (i == 2 && c == 4) || (i == 3 && c == 7) ? 20 : -20; });
    const std::vector<std::int32_t> seq = {1, 2, 3, 4, 5, 6, 7};
    // Residues 5 and 6 form one inserted run: -2 + 2 * (-1) = -4. The best score is 36.
    EXPECT_EQ(align_lingp_prof5(m, seq, npos, -2, -1, 0, true, ialn, n), 20 + 20 - 2 - 2);
    EXPECT_EQ(pairs_of(ialn, n), (std::vector<std::pair<int, int>>{{2, 4}, {0, 5}, {0, 6}, {3, 7}}));
  }
}

TEST_F(ProfileKernelsTest, DecoderEdgesAndGrowth)
{
  // A hand-made trace over (0..3) x (0..4).
  const int np = 3, len = 4;
  // In the trace, cell (i, j) sits at j * (np + 1) + i. A 0 steps diagonally. A value of -k
  // inserts k residues before continuing at (i, j - k). trace_stop ends decoding.
  std::vector<std::int32_t> t(static_cast<std::size_t>((np + 1) * (len + 1)), pr::trace_stop);
  auto cell = [&](int i, int j) -> std::int32_t& { return t[static_cast<std::size_t>(j * (np + 1) + i)]; };
  cell(1, 1) = 0;
  cell(2, 2) = 0;
  cell(2, 4) = -2;
  cell(3, 4) = 0;  // unused
  Array<std::int32_t, 2> ialn;
  std::int32_t n = -1;
  pr::pntdp_i_en(np, len, ialn, n, t, 0, 3);
  // Decoding from profile position 0 gives no pairs.
  EXPECT_EQ(n, 0);
  pr::pntdp_i_en(np, len, ialn, n, t, 3, 3);  // a stop cell
  EXPECT_EQ(n, 0);
  // (2,4) -> run of 2 residues -> (2,2) -> (1,1): 4 pairs; odd count check below.
  pr::pntdp_i_en(np, len, ialn, n, t, 2, 4);
  // From (2, 4) the -2 inserts residues 3 and 4, then the diagonals lead through (2, 2) and (1, 1)
  // to the stop at (0, 0). The pairs come back in ascending order.
  EXPECT_EQ(pairs_of(ialn, n), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {0, 3}, {0, 4}}));
  cell(3, 3) = 0;
  cell(2, 2) = 0;
  pr::pntdp_i_en(np, len, ialn, n, t, 3, 3);
  EXPECT_EQ(pairs_of(ialn, n), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}}));

  // Growth: a table of 2 rows with a marker grows to count + 30 rows.
  Array<std::int32_t, 2> small;
  small.resize({Bounds{1, 2}, Bounds{1, 2}}, false, "test", "ialn");
  const int big = 100;
  std::vector<std::int32_t> diag(static_cast<std::size_t>((big + 1) * (big + 1)), pr::trace_stop);
  for (int k = 1; k <= big; ++k) diag[static_cast<std::size_t>(k * (big + 1) + k)] = 0;
  // The diagonal of 100 match cells cannot fit in a table of 2 rows, so the decoder must grow
  // small. The first and last pairs are then checked in place.
  pr::pntdp_i_en(big, big, small, n, diag, big, big);
  EXPECT_EQ(n, big);
  EXPECT_GE(small.ubound(1), big);
  EXPECT_EQ(small(1, 1), 1);
  EXPECT_EQ(small(big, 2), big);
}

TEST_F(ProfileKernelsTest, RunIsNotReopenedFromACellEndingOne)
{
  // Profile positions 2..3 must be skipped between the matches at (1, 1)
  // and (4, 2); reopening at position 3 after a run ending at 2 would
  // count the opening twice: the kernel extends instead.
  const int npos = 4;
  const auto m = make_pssm(npos, [](int i, int c) { return (i == 1 && c == 1) || (i == 4 && c == 2) ? 30 : -40; });
  const std::vector<std::int32_t> seq = {1, 2};
  Array<std::int32_t, 2> ialn;
  std::int32_t n = 0;
  const int best = align_lingp_prof5(m, seq, npos, -5, -1, 0, true, ialn, n);
  // Two skipped profile positions cost -5 + 2 * (-1) = -7 as a single run, so the best score is 60
  // - 7 = 53.
  EXPECT_EQ(best, 30 + 30 - 5 - 2);
  EXPECT_EQ(pairs_of(ialn, n), (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}, {3, 0}, {4, 2}}));
  // Rescoring the decoded path charges each run's opening once. It can only match best if the
  // kernel never reopened the run.
  EXPECT_EQ(rescore(m, npos, seq, pairs_of(ialn, n), -5, -1, 0), best);
}

TEST_F(ProfileKernelsTest, KernelsAgreeWithEachOtherAndAReference)
{
  std::mt19937 rng(4242);
  Array<std::int32_t, 2> ialn;
  // Scores run from -6 to 6 with a zero gap column. Gap costs include 0 and t can be positive,
  // covering free gaps and bonus matches. ASSERT stops at the first disagreement and names its
  // trial.
  for (int trial = 0; trial < 3000; ++trial) {
    const int npos = std::uniform_int_distribution<int>(1, 25)(rng);
    const int len = std::uniform_int_distribution<int>(1, 30)(rng);
    const int g1 = -std::uniform_int_distribution<int>(0, 8)(rng);
    const int g2 = -std::uniform_int_distribution<int>(0, 3)(rng);
    const int t = std::uniform_int_distribution<int>(-3, 1)(rng);
    std::uniform_int_distribution<int> score(-6, 6), code(1, 21);
    const auto m = make_pssm(npos, [&](int, int c) { return c == 21 ? 0 : score(rng); });
    std::vector<std::int32_t> seq(static_cast<std::size_t>(len));
    for (auto& a : seq) a = code(rng);
    const int ref = smith_waterman(m, npos, seq, g1, g2, t);
    const int fast = gotoh_scoreonly(m, seq, npos, nc, g1, g2, t);
    ASSERT_EQ(fast, ref) << trial;
    // The full kernel throws when no cell is positive, so trials scoring 0 skip it.
    if (ref == 0) continue;
    std::int32_t n = 0;
    const int full = align_lingp_prof5(m, seq, npos, g1, g2, t, true, ialn, n);
    ASSERT_EQ(full, ref) << trial;
    // The decoded path must reproduce the optimal score under the same gap model, not just reach
    // it.
    ASSERT_EQ(rescore(m, npos, seq, pairs_of(ialn, n), g1, g2, t), ref) << trial;
  }
}

TEST_F(ProfileKernelsTest, LongInsertionAlignsAndDecodes)
{
  // 31,000 residues: a match at each end of a run of 30,000 inserted ones.
  const int npos = 2;
  const auto m = make_pssm(npos, [](int i, int c) { return (i == 1 && c == 1) || (i == 2 && c == 2) ? 30000 : -30000; });
  // Class 3 scores -30000 against both positions, so only residue 500 (class 1) and residue 30501
  // (class 2) can match. With g1 -1 and g2 0, the 30,000 residues between them cost 1, giving
  // 59999.
  std::vector<std::int32_t> seq(31000, 3);
  seq[499] = 1;
  seq[30500] = 2;
  Array<std::int32_t, 2> ialn;
  std::int32_t n = 0;
  const int best = align_lingp_prof5(m, seq, npos, -1, 0, 0, true, ialn, n);
  EXPECT_EQ(best, 60000 - 1);
  // Two matches plus 30,000 inserted residues make 30002 pairs. The decoder has to grow ialn to
  // hold them and follow a single trace run of that length.
  ASSERT_EQ(n, 30002);
  EXPECT_EQ(ialn(1, 1), 1);
  EXPECT_EQ(ialn(1, 2), 500);
  EXPECT_EQ(ialn(2, 2), 501);
  EXPECT_EQ(ialn(n, 1), 2);
  EXPECT_EQ(ialn(n, 2), 30501);
}

}  // namespace
}  // namespace trv
