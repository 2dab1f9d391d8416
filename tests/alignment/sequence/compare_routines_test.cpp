#include "alignment/sequence/compare_routines.hpp"

#include "alignment/sequence/compare_kernel_detail.hpp"

#include "objects/memory_array.hpp"
#include "objects/memory_libraries.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/file_fixture.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace cr = trv::compare_routines;
using trv::test::Matrix;
using trv::test::Pairs;
using Settings = cr::lingp_settings;

// One call of the kernel on a fresh two-column alignment array.
struct Result {
  int flag = 0;
  float score = 0.0f;
  std::int32_t npos = 0;
  Pairs pairs;
};

Result run(const Matrix& m, float g_o, float g_e, const Settings& settings = {},
           cr::lingp_fill fill = cr::lingp_fill::fast)
{
  trv::Array<std::int32_t, 2> ialn;
  trv::memory_array::alloc2int(ialn, 1, 1, 1, 2, false, "test", "ialn");
  Result r;
  r.flag = trv::flag_of(
      [&] { cr::align_lingp(m.s, m.ld, m.l1, m.l2, g_o, g_e, r.score, ialn, 1, 2, r.npos, settings, fill); });
  if (r.flag == 0 && settings.want_alignment)
    for (std::int32_t p = 1; p <= r.npos; ++p) r.pairs.emplace_back(ialn(p, 1), ialn(p, 2));
  return r;
}

class AlignLingp : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }
};

TEST_F(AlignLingp, OneCellAlignsThePair)
{
  for (const auto fill : {cr::lingp_fill::fast, cr::lingp_fill::plain}) {
    const Result r = run(Matrix(1, 1, {5.0f}), -10.0f, -1.0f, {}, fill);
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(r.score, 5.0f);
    EXPECT_EQ(r.npos, 1);
    EXPECT_EQ(r.pairs, (Pairs{{1, 1}}));
  }
}

// Small cases made so that one rule decides the result: ties, the ban on
// opening a gap right after a gap of the same direction, overhangs, breaks.
TEST_F(AlignLingp, HandMadeCasesFollowTheTieAndGapRules)
{
  struct Case {
    const char* what;
    Matrix m;
    float g_o, g_e;
    Settings settings;
    float score;
    Pairs pairs;
  };
  const std::vector<std::int32_t> row2{2}, col1{1}, col2{2};
  const std::vector<Case> cases = {
      // (2, 1): the vertical gap (-1) ties with the diagonal (-1): the gap wins.
      {"gap over diagonal", Matrix(2, 1, {0, 0}), 0, -1, {}, -1, {{1, 1}, {2, 0}}},
      // (2, 2): vertical and horizontal gaps tie at 8: the vertical one wins.
      {"vertical over horizontal", Matrix(2, 2, {0, 10, 10, -100}), 0, -1, {}, 8, {{0, 1}, {1, 2}, {2, 0}}},
      // (3, 1): extending the gap from row 1 ties with opening below (2, 1),
      // whose score the break bonus lowered: the extension wins.
      {"extension over opening", Matrix(3, 1, {5, 8, 0}), 0, -1,
       Settings{.breaks1 = row2, .breaks2 = col1, .break_bonus = -3}, 3, {{1, 1}, {2, 0}, {3, 0}}},
      // An opening gain (g_o > 0) would reward splitting a gap; a gap that
      // continues is one gap: 6 and 11, not 16.
      {"no vertical opening after a vertical gap", Matrix(3, 1, {-100, -100, -100}), 5, -1, {}, 6,
       {{0, 1}, {1, 0}, {2, 0}, {3, 0}}},
      {"no horizontal opening after a horizontal gap", Matrix(1, 3, {-100, -100, -100}), 5, -1, {}, 11,
       {{0, 1}, {1, 0}, {0, 2}, {0, 3}}},
  };
  for (const auto& c : cases)
    for (const auto fill : {cr::lingp_fill::fast, cr::lingp_fill::plain}) {
      SCOPED_TRACE(c.what);
      const Result r = run(c.m, c.g_o, c.g_e, c.settings, fill);
      ASSERT_EQ(r.flag, 0);
      EXPECT_EQ(r.score, c.score);
      EXPECT_EQ(r.pairs, c.pairs);
    }
}

TEST_F(AlignLingp, OverhangFreesUpToThatManyEndPositions)
{
  // Sequence 2 matches positions 3-5 of sequence 1 (leading overhang) or
  // positions 1-3 (trailing overhang); other pairs score -10.
  const auto shifted = [](int shift) {
    return Matrix::from(5, 3, [=](int i, int j) { return i == j + shift ? 10.0f : -10.0f; });
  };
  const Pairs leading = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 3}};
  const Pairs trailing = {{1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 0}};
  const Pairs trailing2 = {{1, 1}, {2, 2}, {3, 3}, {0, 4}, {0, 5}};
  struct Case {
    Matrix m;
    int overhang;
    float score;
    const Pairs& pairs;
  };
  const std::vector<Case> cases = {
      {shifted(2), 0, 18, leading},  {shifted(2), 1, 19, leading},  {shifted(2), 2, 30, leading},
      {shifted(2), 9, 30, leading},  {shifted(0), 0, 18, trailing}, {shifted(0), 1, 19, trailing},
      {shifted(0), 2, 30, trailing}, {shifted(0), -4, 18, trailing},
      {Matrix::from(3, 5, [](int i, int j) { return i == j ? 10.0f : -10.0f; }), 2, 30, trailing2},
  };
  for (const auto& c : cases)
    for (const auto fill : {cr::lingp_fill::fast, cr::lingp_fill::plain}) {
      SCOPED_TRACE(testing::Message() << "overhang " << c.overhang << " size " << c.m.l1 << "x" << c.m.l2);
      const Result r = run(c.m, -10, -1, Settings{.overhang = c.overhang}, fill);
      ASSERT_EQ(r.flag, 0);
      EXPECT_EQ(r.score, c.score);
      EXPECT_EQ(r.pairs, c.pairs);
    }
}

TEST_F(AlignLingp, LocalAlignmentListsEveryPositionAroundItsPath)
{
  const Matrix m = Matrix::from(4, 4, [](int i, int j) { return i == 2 && j == 3 ? 5.0f : -5.0f; });
  for (const auto fill : {cr::lingp_fill::fast, cr::lingp_fill::plain}) {
    trv::test::LogCapture log;
    const Result r = run(m, -10, -1, Settings{.overhang = 3, .local = true}, fill);
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(r.score, 5.0f);
    EXPECT_EQ(r.pairs, (Pairs{{0, 1}, {0, 2}, {1, 0}, {2, 3}, {0, 4}, {3, 0}, {4, 0}}));
    EXPECT_TRUE(log.contains("align_l_250W>")) << log.text();
  }
  // The offset lifts every score: the whole diagonal becomes favourable.
  const Result lifted = run(m, -10, -1, Settings{.local = true, .matrix_offset = 6});
  EXPECT_EQ(lifted.score, 13.0f);  // (1, 2), (2, 3), (3, 4): 1 + 11 + 1
}

TEST_F(AlignLingp, LocalAlignmentWithoutAFavourableCellFails)
{
  const std::vector<Matrix> cases = {Matrix(2, 2, {-1, -1, -1, -1}), Matrix(2, 2, {0, 0, 0, 0}), Matrix(0, 3, {}),
                                     Matrix(3, 0, {})};
  for (const auto& m : cases)
    for (const auto fill : {cr::lingp_fill::fast, cr::lingp_fill::plain}) {
      trv_error_clear();
      trv::test::LogCapture log;
      const Result r = run(m, -10, -1, Settings{.local = true}, fill);
      EXPECT_EQ(r.flag, 1);
      EXPECT_TRUE(log.contains("align_l_251E>")) << log.text();
      EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
    }
}

TEST_F(AlignLingp, BreakBonusNeedsABreakInBothSequences)
{
  const Matrix m(2, 2, {1, 0, 0, 1});
  const std::vector<std::int32_t> none, one{1}, two{2};
  struct Case {
    std::span<const std::int32_t> b1, b2;
    float score;
  };
  // The bonus at (2, 2) lies on the diagonal path. At (2, 1) it is added to
  // whatever reaches that cell, here the vertical gap after (1, 1), and
  // pulls the path through it: 1 - 11 + 100, then a gap of one (-11).
  const std::vector<Case> cases = {{none, none, 2}, {two, none, 2}, {none, two, 2}, {two, two, 102}, {two, one, 79}};
  for (const auto& c : cases)
    for (const auto fill : {cr::lingp_fill::fast, cr::lingp_fill::plain}) {
      const Result r = run(m, -10, -1, Settings{.breaks1 = c.b1, .breaks2 = c.b2, .break_bonus = 100}, fill);
      EXPECT_EQ(r.score, c.score) << c.b1.size() << " " << c.b2.size();
    }
}

TEST_F(AlignLingp, EmptySequenceStandsAgainstGaps)
{
  for (const auto fill : {cr::lingp_fill::fast, cr::lingp_fill::plain}) {
    const Result r = run(Matrix(0, 3, {}), -10, -1, {}, fill);
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(r.score, -13.0f);
    EXPECT_EQ(r.pairs, (Pairs{{0, 1}, {0, 2}, {0, 3}}));
    const Result t = run(Matrix(2, 0, {}), -10, -1, {}, fill);
    EXPECT_EQ(t.score, -12.0f);
    EXPECT_EQ(t.pairs, (Pairs{{1, 0}, {2, 0}}));
  }
}

TEST_F(AlignLingp, ScoreOnlyLeavesTheAlignmentAlone)
{
  const Matrix m(2, 2, {3, 0, 0, 3});
  trv::Array<std::int32_t, 2> ialn;
  trv::memory_array::alloc2int(ialn, 1, 4, 1, 2, false, "test", "ialn");
  for (auto& x : ialn.elements()) x = 77;
  std::int32_t npos = -7;
  float score = 0;
  cr::align_lingp(m.s, m.ld, 2, 2, -10, -1, score, ialn, 1, 2, npos, Settings{.want_alignment = false});
  EXPECT_EQ(score, 6.0f);
  EXPECT_EQ(npos, -7);
  EXPECT_EQ(ialn.ubound(1), 4);
  for (const auto x : ialn.elements()) EXPECT_EQ(x, 77);
}

TEST_F(AlignLingp, NegativeSuboptimalCountIsRefusedBeforeAnyWork)
{
  const Matrix m(1, 1, {5});
  trv::Array<std::int32_t, 2> ialn;
  trv::test::LogCapture log;
  trv::test::TempDir dir;
  trv::test::InDirectory here(dir.path());
  float score = 1.5f;
  std::int32_t npos = 9;
  EXPECT_EQ(trv::flag_of([&] {
              cr::align_lingp(m.s, 1, 1, 1, -10, -1, score, ialn, 1, 2, npos, Settings{.n_subopt = -1});
            }),
            1);
  EXPECT_TRUE(log.contains("align_l_218E>")) << log.text();
  EXPECT_FALSE(ialn.allocated());
  EXPECT_EQ(score, 1.5f);
  EXPECT_EQ(npos, 9);
  EXPECT_FALSE(std::filesystem::exists(dir / "suboptimal_alignments.out"));
}

TEST_F(AlignLingp, ExpandIalnGrowsOnlyBelowTheNeed)
{
  trv::Array<std::int32_t, 2> ialn;
  EXPECT_EQ(cr::expand_ialn(ialn, 5), 35);
  EXPECT_EQ(ialn.bounds()[1], (trv::Bounds{1, 2}));
  ialn(35, 2) = 4;
  struct Step {
    std::int32_t need, bound;
  };
  for (const auto& [need, bound] : {Step{35, 35}, Step{1, 35}, Step{36, 66}, Step{66, 66}, Step{100, 130}})
    EXPECT_EQ(cr::expand_ialn(ialn, need), bound) << need;
  EXPECT_EQ(ialn.ubound(1), 130);
  EXPECT_EQ(ialn(35, 2), 4);

  // The traceback grows as appending one position at a time would.
  trv::Array<std::int32_t, 2> small;
  trv::memory_array::alloc2int(small, 1, 3, 1, 4, false, "test", "ialn");
  float score;
  std::int32_t npos;
  const Matrix m = Matrix::from(40, 40, [](int i, int j) { return i == j ? 1.0f : -1.0f; });
  cr::align_lingp(m.s, m.ld, 40, 40, -10, -1, score, small, 3, 4, npos, {});
  EXPECT_EQ(npos, 40);
  EXPECT_EQ(small.ubound(1), 65);  // 4 + 30, then 35 + 30
  EXPECT_EQ(small.ubound(2), 4);
  EXPECT_EQ(small(40, 3), 40);
}

TEST_F(AlignLingp, SuboptimalPassesAreLoggedAndReported)
{
  trv::test::TempDir dir;
  trv::test::InDirectory here(dir.path());
  const Matrix m = Matrix::from(4, 4, [](int i, int j) { return i == j ? 10.0f : (i + j == 5 ? 6.0f : -2.0f); });
  for (const auto fill : {cr::lingp_fill::fast, cr::lingp_fill::plain}) {
    trv::test::LogCapture log;
    const Result r = run(m, -4, -1, Settings{.n_subopt = 2, .subopt_offset = -20}, fill);
    ASSERT_EQ(r.flag, 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("   i   i1   i2 naln neqv      oscore      score       sneqvN sneqv1\n" +
                        std::string(67, '-') + "\n"),
              std::string::npos)
        << text;

    std::istringstream file(trv::test::read_file(dir / "suboptimal_alignments.out"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 9u);
    for (int pass = 0; pass < 3; ++pass) {
      const std::string& row = lines[3 * pass];
      ASSERT_EQ(row.rfind("ALIGNMENT: ", 0), 0u) << row;
      EXPECT_EQ(lines[3 * pass + 1].rfind("SEQ1: ", 0), 0u);
      EXPECT_EQ(lines[3 * pass + 2].rfind("SEQ2: ", 0), 0u);
      // The same row is in the log, followed by an empty line.
      EXPECT_NE(text.find(row.substr(11) + "\n\n"), std::string::npos) << row;
      int r_, first, last, naln, neqv, reused;
      float oscore, score, sneqvn;
      ASSERT_EQ(std::sscanf(row.c_str() + 11, "%d %d %d %d %d %f %f %f %d", &r_, &first, &last, &naln, &neqv,
                            &oscore, &score, &sneqvn, &reused),
                9);
      EXPECT_EQ(r_, pass);
      EXPECT_EQ(naln, last - first + 1);
      EXPECT_EQ(lines[3 * pass + 1].size(), 6u + 5u * naln);
      EXPECT_FLOAT_EQ(oscore, score - sneqvn * -20.0f);
      if (pass == 0) {
        EXPECT_EQ(row, "ALIGNMENT:    0    1    4    4    4        40.0        40.0        -0.0      0");
        EXPECT_EQ(lines[1], "SEQ1:     1    2    3    4");
        EXPECT_EQ(lines[2], "SEQ2:     1    2    3    4");
      }
      if (pass == 2) EXPECT_EQ(score, r.score);  // the values returned are those of the last pass
    }
  }
}

TEST_F(AlignLingp, SuboptimalReportThatCannotBeOpenedFails)
{
  trv::test::TempDir dir;
  trv::test::InDirectory here(dir.path());
  std::filesystem::create_directory(dir / "suboptimal_alignments.out");
  trv::test::LogCapture log;
  const Result r = run(Matrix(2, 2, {1, 0, 0, 1}), -10, -1, Settings{.n_subopt = 1, .subopt_offset = -5});
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);
}

// Every optional setting, random sizes including 0 and 1, integer-valued
// scores so that ties are frequent: both fills give the same result.
TEST_F(AlignLingp, FastFillMatchesThePlainOne)
{
  std::mt19937 gen(20240623);
  std::uniform_int_distribution<int> len(0, 24), val(-6, 6), coin(0, 3);
  trv::test::TempDir dir;
  trv::test::InDirectory here(dir.path());
  for (int trial = 0; trial < 2000; ++trial) {
    const int l1 = len(gen), l2 = len(gen);
    const bool local = coin(gen) == 0;
    Matrix m = Matrix::from(l1, l2, [&](int, int) { return static_cast<float>(val(gen)); }, l1 + coin(gen));
    std::vector<std::int32_t> b1, b2;
    for (int i = 1; i <= l1; ++i)
      if (coin(gen) == 0) b1.push_back(i);
    for (int j = 1; j <= l2; ++j)
      if (coin(gen) == 0) b2.push_back(j);
    const float sign = coin(gen) == 0 ? 1.0f : -1.0f;
    if (sign > 0)
      for (auto& x : m.s) x = -x;
    const Settings s{.sign = sign,
                     .overhang = coin(gen) * 2 - 1,
                     .local = local,
                     .matrix_offset = static_cast<float>(coin(gen)),
                     .n_subopt = coin(gen) == 0 ? 2 : 0,
                     .subopt_offset = -3.0f * sign,
                     .breaks1 = b1,
                     .breaks2 = b2,
                     .break_bonus = static_cast<float>(val(gen)),
                     .want_alignment = coin(gen) != 0 || l1 == 0};
    const float g_o = static_cast<float>(val(gen)) * -sign, g_e = static_cast<float>(coin(gen)) * -sign;
    trv::test::LogCapture quiet;
    const Result fast = run(m, g_o, g_e, s, cr::lingp_fill::fast);
    const Result plain = run(m, g_o, g_e, s, cr::lingp_fill::plain);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " " << l1 << "x" << l2 << " local " << local);
    ASSERT_EQ(fast.flag, plain.flag);
    if (fast.flag) continue;
    ASSERT_EQ(fast.score, plain.score);
    ASSERT_EQ(fast.pairs, plain.pairs);
  }
}

// The score-only passes on SIMD lanes (each width this CPU has) against the
// column fill without them, on seeded random pairs of residue-type
// sequences scored through a type table: lengths 0 to 2,000, a gap type
// and an unknown type with scores of their own (-inf among them), integer
// tables (frequent ties), fractional ones, values near the 16-bit limit and
// far beyond it, gap costs from 0 to beyond the forbidden value (bonuses
// included), both signs, global and local, overhangs, offsets and breaks.
// Score bits and end cells are identical; reads stay inside the matrix
// (its leading dimension is often the length itself). Up to 300 x 300,
// passes with a traceback give the same score and path on the lanes (their
// step codes) as the column fill (its trace matrix).
TEST_F(AlignLingp, SimdLanesMatchTheColumnFill)
{
  namespace detail = cr::detail;
  std::mt19937 gen(103);
  std::uniform_int_distribution<int> percent(0, 99), type(0, 22);
  const auto pick = [&](std::initializer_list<float> values) {
    return *(values.begin() + std::uniform_int_distribution<int>(0, static_cast<int>(values.size()) - 1)(gen));
  };
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  for (int trial = 0; trial < 3000; ++trial) {
    const int size_roll = percent(gen);
    const int max_len = size_roll < 1 ? 2000 : size_roll < 15 ? 300 : 40;
    std::uniform_int_distribution<int> len(0, max_len);
    const int l1 = len(gen), l2 = len(gen);
    // The type table: 20 residue types, a gap (20) and an unknown type (21, 22).
    const int kind = percent(gen) % 4;
    std::array<std::array<float, 23>, 23> table{};
    std::uniform_int_distribution<int> small(-6, 6), near16(32000, 32767);
    std::uniform_real_distribution<float> fraction(-4.0f, 6.0f), huge(-3.0e6f, 3.0e6f);
    for (auto& row : table)
      for (auto& x : row)
        x = kind == 0   ? static_cast<float>(small(gen))
            : kind == 1 ? fraction(gen)
            : kind == 2 ? static_cast<float>(near16(gen) * (percent(gen) < 50 ? -1 : 1))
                        : huge(gen);
    const float gap_score = pick({0.0f, -4.0f, -1.0e5f}), unknown = pick({0.0f, -1.0f, -INFINITY});
    for (int k = 0; k < 23; ++k) {
      table[20][k] = table[k][20] = gap_score;
      table[21][k] = table[k][21] = table[22][k] = table[k][22] = unknown;
    }
    std::vector<int> a(static_cast<std::size_t>(l1)), b(static_cast<std::size_t>(l2));
    for (auto& t : a) t = type(gen);
    for (auto& t : b) t = type(gen);
    const float sign = percent(gen) < 25 ? 1.0f : -1.0f;
    const int ld_extra = percent(gen) < 70 ? 0 : 3;
    const Matrix m = Matrix::from(
        l1, l2, [&](int i, int j) { return -sign * table[a[i - 1]][b[j - 1]]; }, l1 + ld_extra);
    std::vector<std::int32_t> b1, b2;
    const bool breaks = percent(gen) < 20;
    for (int i = 1; breaks && i <= l1; ++i)
      if (percent(gen) < 10) b1.push_back(i);
    for (int j = 1; breaks && j <= l2; ++j)
      if (percent(gen) < 10) b2.push_back(j);
    const Settings s{.sign = sign,
                     .overhang = percent(gen) < 50 ? 0 : static_cast<int>(pick({-1, 1, 3, 50, 5000})),
                     .local = percent(gen) < 35,
                     .matrix_offset = -sign * pick({0.0f, 0.5f, -2.0f, 3.0f}),
                     .breaks1 = b1,
                     .breaks2 = b2,
                     .break_bonus = -sign * pick({0.0f, 2.0f, -7.5f, 40000.0f}),
                     .want_alignment = false};
    const float g_o = -sign * pick({0.0f, -1.0f, -10.0f, -0.5f, -1.0e6f, -4.0e7f, 3.0f});
    const float g_e = -sign * pick({0.0f, -1.0f, -0.3f, -1.0e5f, 0.25f});
    SCOPED_TRACE(testing::Message() << "trial " << trial << " " << l1 << "x" << l2 << " kind " << kind << " sign "
                                    << sign << " local " << s.local << " g " << g_o << " " << g_e);
    const detail::wave_end ref = detail::lingp_score_only(m.s, m.ld, l1, l2, g_o, g_e, s, cr::lingp_fill::scalar);
    for (const auto fill : {cr::lingp_fill::sse41, cr::lingp_fill::avx2, cr::lingp_fill::fast}) {
      const detail::wave_end got = detail::lingp_score_only(m.s, m.ld, l1, l2, g_o, g_e, s, fill);
      ASSERT_EQ(got.found, ref.found);
      ASSERT_EQ(bits(got.best), bits(ref.best)) << got.best << " " << ref.best;
      ASSERT_EQ(got.ie, ref.ie);
      ASSERT_EQ(got.je, ref.je);
    }
    if (l1 > 300 || l2 > 300) continue;
    Settings traced = s;
    traced.want_alignment = true;
    trv::test::LogCapture quiet;
    const Result want = run(m, g_o, g_e, traced, cr::lingp_fill::scalar);
    for (const auto fill : {cr::lingp_fill::sse41, cr::lingp_fill::avx2}) {
      const Result got = run(m, g_o, g_e, traced, fill);
      ASSERT_EQ(got.flag, want.flag);
      ASSERT_EQ(bits(got.score), bits(want.score));
      ASSERT_EQ(got.pairs, want.pairs);
    }
  }
}

// Score-only passes over integer values against the column fill: lengths
// 0 to 2,000, both signs, global and local, overhangs, offsets, gap costs
// from 0 to near the 16-bit limit, and scores small enough for 16-bit lanes
// or large enough to leave 16 bits on long sequences (those passes are run
// again on the float lanes). Score bits and end cells are identical; with
// AVX2, small values take the 16-bit lanes.
TEST_F(AlignLingp, SixteenBitLanesMatchTheColumnFill)
{
  namespace detail = cr::detail;
  std::mt19937 gen(1603);
  std::uniform_int_distribution<int> percent(0, 99), small(-6, 11), large(-300, 900);
  const auto pick = [&](std::initializer_list<int> values) {
    return *(values.begin() + std::uniform_int_distribution<int>(0, static_cast<int>(values.size()) - 1)(gen));
  };
  const bool avx2 = detail::best_simd_width() == detail::simd_width::avx2;
  for (int trial = 0; trial < 600; ++trial) {
    const int size_roll = percent(gen);
    std::uniform_int_distribution<int> len(0, size_roll < 2 ? 2000 : size_roll < 20 ? 300 : 70);
    const int l1 = len(gen), l2 = len(gen);
    const bool narrow_values = percent(gen) < 70;
    const float sign = percent(gen) < 30 ? 1.0f : -1.0f;
    // -sign * x + 0 keeps zeros positive.
    const Matrix m = Matrix::from(
        l1, l2, [&](int, int) { return -sign * static_cast<float>(narrow_values ? small(gen) : large(gen)) + 0.0f; },
        l1 + (percent(gen) < 70 ? 0 : 5));
    const int g_o = narrow_values ? pick({0, -1, -10, -11}) : pick({0, -10, -3000, -16000});
    const int g_e = narrow_values ? pick({0, -1, -2}) : pick({0, -1, -40, -16000});
    const Settings s{.sign = sign,
                     .overhang = pick({0, 0, 3, 50}),
                     .local = percent(gen) < 35,
                     .matrix_offset = -sign * static_cast<float>(pick({0, 0, -2, 3})) + 0.0f,
                     .want_alignment = false};
    SCOPED_TRACE(testing::Message() << "trial " << trial << " " << l1 << "x" << l2 << " sign " << sign << " local "
                                    << s.local << " g " << g_o << " " << g_e);
    const float go = -sign * static_cast<float>(g_o) + 0.0f, ge = -sign * static_cast<float>(g_e) + 0.0f;
    const detail::wave_end ref = detail::lingp_score_only(m.s, m.ld, l1, l2, go, ge, s, cr::lingp_fill::scalar);
    for (const auto fill : {cr::lingp_fill::avx2, cr::lingp_fill::fast}) {
      const detail::wave_end got = detail::lingp_score_only(m.s, m.ld, l1, l2, go, ge, s, fill);
      ASSERT_EQ(got.found, ref.found);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got.best), std::bit_cast<std::uint32_t>(ref.best))
          << got.best << " " << ref.best;
      ASSERT_EQ(got.ie, ref.ie);
      ASSERT_EQ(got.je, ref.je);
      if (avx2 && narrow_values && l1 > 0 && l2 > 0) EXPECT_TRUE(got.narrow);
    }
  }
}

// Scores given through residue types (a table and an offset per
// position) give what the matrix they stand for gives, on the lanes and
// through the matrix written from them (plain fill, suboptimal passes,
// empty sequences): flag, score bits and path.
TEST_F(AlignLingp, TypedScoresGiveTheResultsOfTheirMatrix)
{
  std::mt19937 gen(1031);
  std::uniform_int_distribution<int> percent(0, 99), len(0, 70), type(0, 22), small(-6, 6);
  trv::test::TempDir dir;
  trv::test::InDirectory here(dir.path());
  constexpr std::ptrdiff_t table_ld = 24;  // a table with a row more than its types
  for (int trial = 0; trial < 400; ++trial) {
    const int l1 = len(gen), l2 = len(gen);
    const float sign = percent(gen) < 25 ? 1.0f : -1.0f;
    std::vector<float> table(static_cast<std::size_t>(table_ld) * 23, 1.0e30f);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 23; ++x) table[x + y * table_ld] = -sign * static_cast<float>(small(gen));
    std::vector<std::ptrdiff_t> rows(static_cast<std::size_t>(l1)), columns(static_cast<std::size_t>(l2));
    for (auto& r : rows) r = type(gen);
    for (auto& c : columns) c = type(gen) * table_ld;
    const Matrix m = Matrix::from(l1, l2, [&](int i, int j) { return table[rows[i - 1] + columns[j - 1]]; });
    std::vector<std::int32_t> b1, b2;
    for (int i = 1; i <= l1; ++i)
      if (percent(gen) < 10) b1.push_back(i);
    for (int j = 1; j <= l2; ++j)
      if (percent(gen) < 10) b2.push_back(j);
    const Settings s{.sign = sign,
                     .overhang = percent(gen) < 50 ? 0 : 3,
                     .local = percent(gen) < 35,
                     .matrix_offset = -sign * static_cast<float>(percent(gen) % 3),
                     .n_subopt = percent(gen) < 15 ? 1 : 0,
                     .subopt_offset = 3.0f * sign,
                     .breaks1 = b1,
                     .breaks2 = b2,
                     .break_bonus = -sign * 2.0f,
                     .want_alignment = percent(gen) < 80};
    const float g_o = sign * static_cast<float>(percent(gen) % 12), g_e = sign * static_cast<float>(percent(gen) % 3);
    const cr::lingp_fill fill = std::array{cr::lingp_fill::fast, cr::lingp_fill::plain, cr::lingp_fill::scalar,
                                           cr::lingp_fill::sse41}[static_cast<std::size_t>(percent(gen) % 4)];
    SCOPED_TRACE(testing::Message() << "trial " << trial << " " << l1 << "x" << l2);
    trv::test::LogCapture quiet;
    const Result want = run(m, g_o, g_e, s, fill);
    trv::Array<std::int32_t, 2> ialn;
    trv::memory_array::alloc2int(ialn, 1, 1, 1, 2, false, "test", "ialn");
    Result got;
    got.flag = trv::flag_of([&] {
      cr::align_lingp(cr::typed_scores{table, rows, columns}, l1, l2, g_o, g_e, got.score, ialn, 1, 2, got.npos, s,
                      fill);
    });
    if (got.flag == 0 && s.want_alignment)
      for (std::int32_t p = 1; p <= got.npos; ++p) got.pairs.emplace_back(ialn(p, 1), ialn(p, 2));
    ASSERT_EQ(got.flag, want.flag);
    if (got.flag) continue;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got.score), std::bit_cast<std::uint32_t>(want.score));
    ASSERT_EQ(got.pairs, want.pairs);
  }
}

TEST_F(AlignLingp, DistanceModeMirrorsSimilarityMode)
{
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> val(-4.0f, 6.0f);
  std::uniform_int_distribution<int> len(1, 60);
  for (int trial = 0; trial < 200; ++trial) {
    const int l1 = len(gen), l2 = len(gen);
    const Matrix sim = Matrix::from(l1, l2, [&](int, int) { return val(gen); });
    Matrix dist = sim;
    for (auto& x : dist.s) x = -x;
    for (const bool local : {false, true}) {
      const Result a = run(sim, -8.5f, -0.5f, Settings{.sign = -1, .overhang = trial % 3, .local = local});
      const Result b = run(dist, 8.5f, 0.5f, Settings{.sign = 1, .overhang = trial % 3, .local = local});
      ASSERT_EQ(a.flag, b.flag);
      EXPECT_EQ(a.score, -b.score);
      EXPECT_EQ(a.pairs, b.pairs);
    }
  }
}

// ---- peer check ----------------------------------------------------------
// The kernel against needle and water (EMBOSS) on 1,000 random and mutated
// protein pairs with BLOSUM62. Gap mapping: the peers charge open + (k - 1)
// extend for a gap of k, the kernel g_o + k g_e, so g_o = -(10 - 0.5) and
// g_e = -0.5. OVERHANG 0 is needle with end gaps charged like inner ones,
// OVERHANG >= max(L1, L2) is needle's free end gaps, local mode is water.
// Scores agree to the peers' one decimal, and the kernel's alignment has
// the kernel's score. The peer's alignment is scored by the kernel's rules
// too, and never beats the kernel's; where it reaches the peer's score and
// differs from the kernel's, it is an equally good alternative (a tie).
// The peers have rare faults (a shown alignment that misses the printed
// score, a missed optimum); such pairs are listed, and must stay rare.

const char* const amino = "ACDEFGHIKLMNPQRSTVWY";

// Runs a program with an argument vector; its standard output.
std::string run_program(const std::vector<std::string>& args)
{
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gboolean ok = g_spawn_sync(nullptr, argv.data(), nullptr,
                                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                   nullptr, &out, nullptr, &status, &error);
  if (error) g_error_free(error);
  std::string text = (ok && out) ? out : "";
  g_free(out);
  return text;
}

// The aligned pairs (i, j), both > 0, of an alignment.
Pairs aligned_pairs(const Pairs& aln)
{
  Pairs out;
  for (const auto& [i, j] : aln)
    if (i > 0 && j > 0) out.emplace_back(i, j);
  return out;
}

// Aligned pairs of two gapped rows; first residue numbers are given.
Pairs pairs_of_rows(const std::string& a, const std::string& b, int first_a = 1, int first_b = 1)
{
  Pairs out;
  int i = first_a - 1, j = first_b - 1;
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
    if (a[k] != '-') ++i;
    if (b[k] != '-') ++j;
    if (a[k] != '-' && b[k] != '-') out.emplace_back(i, j);
  }
  return out;
}

enum class PeerMode { global_charged, global_free, local };

// The score of an alignment given by its aligned pairs under the kernel's
// rules for the mode.
double score_of(const Pairs& pairs, const Matrix& m, PeerMode mode, double g_o, double g_e)
{
  const auto gap = [&](int k) { return k > 0 ? g_o + k * g_e : 0.0; };
  if (pairs.empty()) return mode == PeerMode::global_charged ? gap(m.l1) + gap(m.l2) : 0.0;
  double score = 0.0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [i, j] = pairs[k];
    score += m.s[(i - 1) + static_cast<std::size_t>(j - 1) * m.ld];
    if (k > 0) score += gap(i - pairs[k - 1].first - 1) + gap(j - pairs[k - 1].second - 1);
  }
  const int lead1 = pairs.front().first - 1, lead2 = pairs.front().second - 1;
  const int trail1 = m.l1 - pairs.back().first, trail2 = m.l2 - pairs.back().second;
  if (mode == PeerMode::global_charged) score += gap(lead1) + gap(lead2) + gap(trail1) + gap(trail2);
  // Free ends: one end overhang is free; a second one at the same end is
  // an ordinary gap.
  if (mode == PeerMode::global_free)
    score += std::max(gap(lead1), gap(lead2)) * (lead1 > 0 && lead2 > 0) +
             std::max(gap(trail1), gap(trail2)) * (trail1 > 0 && trail2 > 0);
  return score;
}

// One peer output: per sequence b, the score and the gapped rows.
struct PeerAlignment {
  double score = 0.0;
  std::string row_a, row_b;
};

std::vector<PeerAlignment> run_peer(const std::string& program, const std::vector<std::string>& extra,
                                    const std::filesystem::path& a, const std::filesystem::path& b)
{
  std::vector<std::string> common = {program, "-asequence", a.string(), "-bsequence", b.string(),
                                     "-gapopen", "10", "-gapextend", "0.5", "-outfile", "stdout", "-auto",
                                     "-sformat1", "fasta", "-sprotein1", "-sformat2", "fasta", "-sprotein2"};
  common.insert(common.end(), extra.begin(), extra.end());
  std::vector<PeerAlignment> out;
  std::vector<std::string> args = common;
  args.insert(args.end(), {"-aformat3", "score"});
  std::istringstream scores(run_program(args));
  for (std::string line; std::getline(scores, line);) {
    const auto open = line.rfind('('), close = line.rfind(')');
    if (line.empty() || open == std::string::npos || close == std::string::npos) continue;
    out.push_back({std::stod(line.substr(open + 1, close - open - 1)), "", ""});
  }
  args = common;
  args.insert(args.end(), {"-aformat3", "fasta"});
  std::istringstream rows(run_program(args));
  std::vector<std::string> records;
  for (std::string line; std::getline(rows, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '>')
      records.emplace_back();
    else if (!records.empty())
      records.back() += line;
  }
  for (std::size_t k = 0; k + 1 < records.size() && k / 2 < out.size(); k += 2) {
    out[k / 2].row_a = records[k];
    out[k / 2].row_b = records[k + 1];
  }
  return out;
}

TEST_F(AlignLingp, ScoresEqualThoseOfNeedleAndWater)
{
  if (!trv::test::have_program("needle") || !trv::test::have_program("water"))
    GTEST_SKIP() << "needle and water (EMBOSS) are not on the PATH";
  trv::test::Libraries libs;
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  float sign = 0.0f;
  ASSERT_EQ(trv::flag_of([&] {
              trv::rdlib_routines::rdrrwght((trv::test::trvlib_dir() / "blosum62.sim.mat").string(), libs->rrwght,
                                            libs->maxrestyp, sign, *libs);
            }),
            0);
  ASSERT_EQ(sign, -1.0f);
  std::array<int, 256> type_table{};
  for (int k = 0; amino[k] != '\0'; ++k) type_table[static_cast<unsigned char>(amino[k])] = k + 1;
  const auto type_of = [&](char c) { return type_table[static_cast<unsigned char>(c)]; };

  std::mt19937 gen(1992);
  std::uniform_int_distribution<int> residue(0, 19), percent(0, 99), length(20, 140);
  const auto random_sequence = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += amino[residue(gen)];
    return s;
  };
  const auto mutate = [&](const std::string& a) {
    std::string b;
    for (const char c : a) {
      const int roll = percent(gen);
      if (roll < 5) continue;                                          // deletion
      if (roll < 10) b += random_sequence(1 + percent(gen) % 4);       // insertion
      b += roll < 40 ? amino[residue(gen)] : c;                        // substitution or the same
    }
    return b.empty() ? random_sequence(1) : b;
  };

  const float g_o = -9.5f, g_e = -0.5f;
  struct Mode {
    PeerMode mode;
    const char* program;
    std::vector<std::string> extra;
  };
  const std::vector<Mode> modes = {
      {PeerMode::global_charged, "needle", {"-endweight", "-endopen", "10", "-endextend", "0.5"}},
      {PeerMode::global_free, "needle", {}},
      {PeerMode::local, "water", {}},
  };
  trv::test::TempDir dir;
  std::map<PeerMode, int> compared, ties, unaligned, peer_faults;
  for (int group = 0; group < 10; ++group) {
    const std::string a = random_sequence(length(gen));
    std::vector<std::string> partners;
    for (int k = 0; k < 100; ++k) partners.push_back(k % 2 == 0 ? mutate(a) : random_sequence(length(gen)));
    std::ofstream(dir / "a.fa") << ">a\n" << a << "\n";
    {
      std::ofstream fb(dir / "b.fa");
      for (std::size_t k = 0; k < partners.size(); ++k) fb << ">b" << k << "\n" << partners[k] << "\n";
    }
    for (const auto& mode : modes) {
      const auto peer = run_peer(mode.program, mode.extra, dir / "a.fa", dir / "b.fa");
      ASSERT_EQ(peer.size(), partners.size()) << mode.program;
      for (std::size_t k = 0; k < partners.size(); ++k) {
        const std::string& b = partners[k];
        const int l1 = static_cast<int>(a.size()), l2 = static_cast<int>(b.size());
        const Matrix m = Matrix::from(
            l1, l2, [&](int i, int j) { return libs->rrwght(type_of(a[i - 1]), type_of(b[j - 1])); });
        const Settings settings{.overhang = mode.mode == PeerMode::global_free ? std::max(l1, l2) : 0,
                                .local = mode.mode == PeerMode::local};
        const Result ours = run(m, g_o, g_e, settings);
        SCOPED_TRACE(testing::Message() << mode.program << " group " << group << " pair " << k << "\n"
                                        << a << "\n" << b);
        if (mode.mode == PeerMode::global_free && peer[k].score == 0.0 && ours.score < 0.0f) {
          ++unaligned[mode.mode];  // the peer aligns no pair at all
          continue;
        }
        ASSERT_EQ(ours.flag, 0);
        ++compared[mode.mode];
        const Pairs mine = aligned_pairs(ours.pairs);
        EXPECT_DOUBLE_EQ(score_of(mine, m, mode.mode, g_o, g_e), ours.score);
        // water shows only the local region: place it by its residues.
        Pairs theirs = pairs_of_rows(peer[k].row_a, peer[k].row_b);
        if (mode.mode == PeerMode::local) {
          const auto ungapped = [](std::string s) { return std::erase(s, '-'), s; };
          const auto pa = a.find(ungapped(peer[k].row_a)), pb = b.find(ungapped(peer[k].row_b));
          ASSERT_NE(pa, std::string::npos);
          ASSERT_NE(pb, std::string::npos);
          theirs = pairs_of_rows(peer[k].row_a, peer[k].row_b, static_cast<int>(pa) + 1, static_cast<int>(pb) + 1);
        }
        const double theirs_scored = score_of(theirs, m, mode.mode, g_o, g_e);
        // No alignment the peer shows beats the kernel's.
        EXPECT_GE(ours.score, theirs_scored - 0.05);
        if (std::fabs(theirs_scored - peer[k].score) > 0.05 || ours.score > peer[k].score + 0.05) {
          // The peer's alignment misses the peer's own score, or the peer
          // missed the better alignment the kernel found (and scored by
          // these rules above): a fault of the peer, listed.
          ++peer_faults[mode.mode];
          std::printf("%s: peer score %.1f, its alignment %.1f, kernel %.1f\n%s\n%s\n", mode.program, peer[k].score,
                      theirs_scored, static_cast<double>(ours.score), a.c_str(), b.c_str());
          continue;
        }
        EXPECT_NEAR(ours.score, peer[k].score, 0.05);
        if (theirs != mine) ++ties[mode.mode];
      }
    }
  }
  for (const auto& mode : modes) {
    EXPECT_GE(compared[mode.mode] + unaligned[mode.mode], 1000);
    EXPECT_LE(peer_faults[mode.mode], 10);
    std::printf("%s%s: %d pairs compared, %d equally good alternatives, %d without aligned pairs in the peer, "
                "%d faults of the peer\n",
                mode.program, mode.extra.empty() ? "" : " (end gaps charged)", compared[mode.mode], ties[mode.mode],
                unaligned[mode.mode], peer_faults[mode.mode]);
  }
}

// Work matrices beyond what an array may hold end the run with 215; the
// score matrix is a reserved, never-touched mapping of 10^10 bytes.
TEST(AlignLingpDeathTest, HugeMatricesEndTheRunWithoutWrapping)
{
  constexpr std::int32_t n = 50000;
  const std::size_t count = static_cast<std::size_t>(n) * n;
  void* map = mmap(nullptr, count * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const std::span<const float> s(static_cast<const float*>(map), count);
  const auto align = [&] {
    trv::test::log_to_stderr();
    trv::test::load_messages();
    trv::Array<std::int32_t, 2> ialn;
    float score;
    std::int32_t npos;
    cr::align_lingp(s, n, n, n, -10, -1, score, ialn, 1, 2, npos, {});
  };
  EXPECT_EXIT(align(), testing::ExitedWithCode(1), "align_l_215E> Cannot allocate array T; code +2 ");
  munmap(map, count * sizeof(float));
}

}  // namespace
