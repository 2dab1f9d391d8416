// The position-dependent gap kernel: its jump cost, hand-made cases for
// each rule, a brute-force oracle of the jump recurrence on random cases,
// the suboptimal report and disperse2.
#include "alignment/sequence/compare_vargp.hpp"

#include "objects/memory_array.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace cr = trv::compare_routines;
using trv::test::Matrix;
using trv::test::Pairs;
using Settings = cr::lingp_settings;

// M(p, q) = f(p, q) over 0..l1 + 1 in both indices.
trv::Array<float, 2> gap_matrix(int l1, const std::function<float(int, int)>& f)
{
  trv::Array<float, 2> m;
  m.resize({trv::Bounds{0, l1 + 1}, trv::Bounds{0, l1 + 1}}, false, "test", "M");
  for (int q = 0; q <= l1 + 1; ++q)
    for (int p = 0; p <= l1 + 1; ++p) m(p, q) = f(p, q);
  return m;
}
// With M equal to 1 everywhere, an opening charges g_o unscaled, so the expected costs reduce to
// plain affine sums.
trv::Array<float, 2> ones(int l1) { return gap_matrix(l1, [](int, int) { return 1.0f; }); }

// flag is 0 when align_vargp returns normally and 1 when flag_of caught a failure; pairs stay
// empty on failure or when the settings ask for no alignment.
struct VargpResult {
  int flag = 0;
  float score = 0.0f;
  Pairs pairs;
};

struct Gaps {
  float g_o = -3.0f, g_e = -1.0f, g_d = 0.0f;
  int max_gap = 100;
};

// Passes the score matrix with its leading dimension and the numbers 1 and 2, which the loop then
// reads back as the two columns of ialn for rows 1..npos; a 0 on either side of a pair marks a
// position set against a gap, as the expected lists below show.
VargpResult run_vargp(const Matrix& s, const trv::Array<float, 2>& m, const Gaps& g, const Settings& settings = {},
                      cr::lingp_fill fill = cr::lingp_fill::fast)
{
  trv::Array<std::int32_t, 2> ialn;
  VargpResult r;
  std::int32_t npos = 0;
  r.flag = trv::flag_of([&] {
    cr::align_vargp(s.s, s.ld, s.l1, s.l2, g.g_o, g.g_e, g.g_d, r.score, ialn, 1, 2, npos, m, g.max_gap, settings,
                    fill);
  });
  if (r.flag == 0 && settings.want_alignment)
    for (std::int32_t p = 1; p <= npos; ++p) r.pairs.emplace_back(ialn(p, 1), ialn(p, 2));
  return r;
}

class AlignVargp : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Loading the messages lets the log captures count message numbers, and clearing the error
    // state starts each test with no pending error.
    trv::test::load_messages();
    trv_error_clear();
  }
};

TEST_F(AlignVargp, JumpCostFollowsTheEndAllowancesAndTheBoundary)
{
  // l1 = 5, l2 = 6, overhang 2, M(p, q) = 10 p + q.
  const auto m = gap_matrix(5, [](int p, int q) { return 10.0f * p + q; });
  struct Case {
    const char* what;
    int ip, jp, i, j;
    float cost;
  };
  // Worked case: "one-sided gap of 2" skips t = 4 - 1 - 1 = 2 positions of sequence 1 and none of
  // sequence 2, costing M(1, 4) g_o + 2 g_e = 14 * 2 + 1 = 29. "leading gap beyond the overhang"
  // skips 4, of which the overhang frees 2, costing M(0, 5) g_o + 2 g_e = 11.
  const Case cases[] = {
      {"consecutive pairs", 2, 3, 3, 4, 0.0f},
      {"one-sided gap of 2", 1, 1, 4, 2, 14 * 2.0f + 2 * 0.5f},
      {"double jump of 2", 1, 1, 4, 4, 14 * 2.0f + 4 * 0.5f - 2 * 0.25f},
      {"leading overhang, free", 0, 0, 3, 1, 0.0f},
      {"leading gap beyond the overhang", 0, 0, 5, 1, 5 * 2.0f + 2 * 0.5f},
      {"out of the boundary row: no M", 0, 2, 3, 4, 2 * 0.5f},
      {"out of the boundary column: no M", 2, 0, 3, 5, 4 * 0.5f},
      {"into the terminal pair, within the overhang", 4, 5, 6, 7, 0.0f},
      {"into the terminal pair, beyond the overhang", 2, 3, 6, 7, 26 * 2.0f + 2 * 0.5f - 1 * 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The argument order is (i, j, ip, jp, l1, l2, overhang, g_o, g_e, g_d, M), and the jump goes
    // from (ip, jp) to (i, j).
    EXPECT_EQ(cr::gappen(c.i, c.j, c.ip, c.jp, 5, 6, 2, 2.0f, 0.5f, 0.25f, m), c.cost);
  }
  // With M = 1: a gap of k positions of one sequence costs g_o + k g_e, a
  // jump over k positions of each g_o + 2k g_e - k g_d.
  const auto unit = ones(10);
  for (int k = 1; k <= 4; ++k) {
    // From (1, 1) to (2 + k, 2) skips k positions of sequence 1 and none of sequence 2, so only
    // g_o and k extensions are charged.
    EXPECT_EQ(cr::gappen(2 + k, 2, 1, 1, 10, 10, 0, -3.0f, -1.0f, -0.5f, unit), -3.0f - k);
    EXPECT_EQ(cr::gappen(2, 2 + k, 1, 1, 10, 10, 0, -3.0f, -1.0f, -0.5f, unit), -3.0f - k);
    EXPECT_EQ(cr::gappen(2 + k, 2 + k, 1, 1, 10, 10, 0, -3.0f, -1.0f, -0.5f, unit), -3.0f - 2.0f * k + 0.5f * k);
  }
}

TEST_F(AlignVargp, GapsCostWhatTheJumpCostSays)
{
  const Gaps g{.g_o = -3.0f, .g_e = -1.0f, .g_d = -0.5f};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    // Only the two end pairs score: a one-sided gap of k in sequence 1.
    const int l = 2 + k;
    // Every other cell scores -100, worse than any gap here, so the best path keeps only the two
    // end pairs and scores 20 + g_o + k g_e, e.g. 16 for k = 1.
    const Matrix one_sided =
        Matrix::from(l, 2, [&](int i, int j) { return (i == 1 && j == 1) || (i == l && j == 2) ? 10.0f : -100.0f; });
    const VargpResult r = run_vargp(one_sided, ones(l), g);
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(r.score, 20.0f - 3.0f - k);
    Pairs expected{{1, 1}};
    for (int x = 2; x <= k + 1; ++x) expected.emplace_back(x, 0);
    expected.emplace_back(l, 2);
    EXPECT_EQ(r.pairs, expected);

    // A jump over k positions of each: those of sequence 2 come first.
    const Matrix both =
        Matrix::from(l, l, [&](int i, int j) { return (i == 1 && j == 1) || (i == l && j == l) ? 10.0f : -100.0f; });
    const VargpResult d = run_vargp(both, ones(l), g);
    // For k = 2: 20 - 3 - 4 + 1 = 14, the g_d credit applying once per position skipped in both
    // sequences.
    EXPECT_EQ(d.score, 20.0f - 3.0f - 2.0f * k + 0.5f * k);
    expected = {{1, 1}};
    for (int y = 2; y <= k + 1; ++y) expected.emplace_back(0, y);
    for (int x = 2; x <= k + 1; ++x) expected.emplace_back(x, 0);
    expected.emplace_back(l, l);
    EXPECT_EQ(d.pairs, expected);
  }
}

TEST_F(AlignVargp, GapOfMaxGapPositionsNeedsTwoJumps)
{
  // Sequence 1 has mg positions between the pairs (1, 1) and (mg + 2, 3);
  // pairing any of them with position 2 of sequence 2 costs 3.
  const int mg = 4, l1 = mg + 2;
  const Matrix s = Matrix::from(l1, 3, [&](int i, int j) {
    if ((i == 1 && j == 1) || (i == l1 && j == 3)) return 10.0f;
    return j == 2 ? -3.0f : -50.0f;
  });
  const Gaps g{.g_o = -1.0f, .g_e = -1.0f};
  Gaps wide = g;
  // With max_gap = mg + 1 the kernel may jump straight from (1, 1) to (6, 3), skipping 5 positions
  // in all for g_o + 5 g_e = -6 and a score of 14.
  wide.max_gap = mg + 1;
  const VargpResult one_jump = run_vargp(s, ones(l1), wide);
  ASSERT_EQ(one_jump.flag, 0);
  EXPECT_EQ(one_jump.score, 20.0f - 1.0f - (mg + 1));
  EXPECT_EQ(one_jump.pairs, (Pairs{{1, 1}, {0, 2}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 3}}));

  Gaps narrow = g;
  // With max_gap = mg a predecessor of (6, 3) must lie in row 2 or later, so the path needs an
  // intermediate pair: (2, 2) costs -3 and the remaining gap of 3 costs -4, giving 13.
  narrow.max_gap = mg;
  const VargpResult two_jumps = run_vargp(s, ones(l1), narrow);
  ASSERT_EQ(two_jumps.flag, 0);
  EXPECT_EQ(two_jumps.score, 20.0f - 3.0f - 1.0f - (mg - 1));
  EXPECT_EQ(two_jumps.pairs, (Pairs{{1, 1}, {2, 2}, {3, 0}, {4, 0}, {5, 0}, {6, 3}}));
}

TEST_F(AlignVargp, GlobalPathEndsThroughTheTerminalPair)
{
  // Only (1, 1) scores; positions 2 and 3 of sequence 1 trail. The jump
  // into the terminal pair is charged M(1, 4) g_o and the extension,
  // unless the overhang frees them.
  const Matrix s = Matrix::from(3, 1, [](int i, int) { return i == 1 ? 10.0f : -50.0f; });
  const auto m = gap_matrix(3, [](int p, int q) { return p == 1 && q == 4 ? 7.0f : 1.0f; });
  const Gaps g{.g_o = -1.0f, .g_e = -1.0f};
  // With default settings the jump from (1, 1) into the terminal pair (4, 2) skips two positions
  // and costs M(1, 4) g_o + 2 g_e = -9, leaving 1.
  const VargpResult charged = run_vargp(s, m, g);
  ASSERT_EQ(charged.flag, 0);
  EXPECT_EQ(charged.score, 10.0f - 7.0f - 2.0f);
  EXPECT_EQ(charged.pairs, (Pairs{{1, 1}, {2, 0}, {3, 0}}));
  const VargpResult free = run_vargp(s, m, g, Settings{.overhang = 2});
  EXPECT_EQ(free.score, 10.0f);
  EXPECT_EQ(free.pairs, charged.pairs);
}

TEST_F(AlignVargp, LocalAlignmentNeedsACellBetterThanTheOffset)
{
  // One cell: W = S + offset = 3 is kept (favourable) but is not better
  // than the offset 5; with S = 2, W = 7 is.
  struct Case {
    float s;
    int flag;
  };
  // S = -6 gives W = -1, which is not even kept, so it fails like S = -2; each failure logs
  // message 251 exactly once.
  for (const Case c : {Case{-2.0f, 1}, Case{2.0f, 0}, Case{-6.0f, 1}}) {
    SCOPED_TRACE(c.s);
    trv_error_clear();
    trv::test::LogCapture log;
    const VargpResult r = run_vargp(Matrix(1, 1, {c.s}), ones(1), {}, Settings{.local = true, .matrix_offset = 5.0f});
    EXPECT_EQ(r.flag, c.flag);
    EXPECT_EQ(log.count_message(251), c.flag) << log.text();
    if (c.flag == 0) EXPECT_EQ(r.score, c.s + 5.0f);
  }
  trv::test::LogCapture log;
  // Local mode combined with a nonzero overhang still succeeds; the check only looks for warning
  // 250 in the log.
  EXPECT_EQ(run_vargp(Matrix(2, 2, {9, 0, 0, 9}), ones(2), {}, Settings{.overhang = 1, .local = true}).flag, 0);
  EXPECT_TRUE(log.contains("align_v_250W>")) << log.text();
}

// ---- the oracle -------------------------------------------------------------

// The jump recurrence as written down, with whole matrices indexed
// (i, j), every rule spelled out and nothing shared with the kernel.
struct Oracle {
  // ok turns false only when a local run finds no cell good enough to end on, which the kernel
  // must report as flag 1.
  bool ok = true;
  float score = 0.0f;
  Pairs pairs;
};

Oracle oracle(const Matrix& s, const trv::Array<float, 2>& m, const Gaps& g, const Settings& st)
{
  // A negative overhang counts as 0; max_gap limits how many rows and columns back a predecessor
  // may lie.
  const int l1 = s.l1, l2 = s.l2, o = std::max(0, st.overhang), mg = g.max_gap;
  // Lower sg * score is better, so forbidden sits 1e7 in the bad direction and a global cell
  // outside the band never serves as a cheap predecessor; local cells start at 0 instead.
  const float sg = st.sign, forbidden = sg * 1e7f;
  // Index 0 holds the boundary row and column, and index (l1 + 1, l2 + 1) the terminal pair past
  // both ends.
  std::vector<std::vector<float>> d(l1 + 2, std::vector<float>(l2 + 2, st.local ? 0.0f : forbidden));
  // ti and tj hold the step back in i and j; -99999 marks a cell with no trace.
  std::vector<std::vector<int>> ti(l1 + 2, std::vector<int>(l2 + 2, -99999)), tj = ti;
  // The terminal pair scores nothing; other cells read the column-major matrix through its leading
  // dimension and, in local mode, add matrix_offset.
  const auto w = [&](int i, int j) {
    if (i > l1 || j > l2) return 0.0f;
    const float x = s.s[(i - 1) + static_cast<std::size_t>(j - 1) * s.ld];
    return st.local ? x + st.matrix_offset : x;
  };
  // t and u count skipped positions of sequences 1 and 2. A jump leaving column 0 or entering
  // column l2 + 1 frees up to o positions of t, and row 0 or row l1 + 1 does the same for u. The
  // cost is (t + u) g_e - min(t, u) g_d, plus M(ip, i) g_o unless exactly one of ip and jp is 0.
  const auto cost = [&](int ip, int jp, int i, int j) {
    int t = i - ip - 1, u = j - jp - 1;
    if (jp == 0 || j == l2 + 1) t = std::max(0, t - o);
    if (ip == 0 || i == l1 + 1) u = std::max(0, u - o);
    if (t < 1 && u < 1) return 0.0f;
    const float rest = static_cast<float>(t + u) * g.g_e;
    const float both = static_cast<float>(std::min(t, u)) * g.g_d;
    if ((ip == 0) != (jp == 0)) return rest - both;
    return m(ip, i) * g.g_o + rest - both;
  };
  // Global boundary cells carry the cost of a leading gap beyond the overhang, e.g. with o = 0,
  // d[2][0] = 2 g_e + g_o M(0, 3).
  if (!st.local) {
    d[0][0] = 0.0f;
    for (int i = 1; i <= l1; ++i) {
      const int t = std::max(0, i - o);
      d[i][0] = t < 1 ? 0.0f : static_cast<float>(t) * g.g_e + g.g_o * m(0, i + 1);
    }
    for (int j = 1; j <= l2; ++j) {
      const int u = std::max(0, j - o);
      d[0][j] = u < 1 ? 0.0f : static_cast<float>(u) * g.g_e + g.g_o * m(0, 1);
    }
  }
  // y approximates 1 / sqrt(a² + b²) after one Newton step, and half is the band's half-width as a
  // fraction of a row. With l1 = l2 = 3 and band_width 2: a = b = 4, y ≈ 0.177, half = 1.414 * 2 *
  // 0.177 = 0.5, so row 2 spans lo = 0 to hi = 4, clamped to columns 1..3.
  const float a = static_cast<float>(l1 + 1), b = static_cast<float>(l2 + 1);
  const float x2 = a * a + b * b;
  float y = 1.0f / std::sqrt(x2);
  y = y * (1.5f - 0.5f * x2 * y * y);
  const float half = (static_cast<float>(st.band_width) / 1.4142135f) * (a / b + b / a) * y;
  std::size_t cursor = 0;
  for (int i = 1; i <= l1 + 1; ++i) {
    // breaks1 is consumed through a cursor, so it must list rows in increasing order, as the tests
    // build it; breaks2 is searched in full for each column.
    const bool b1 = cursor < st.breaks1.size() && st.breaks1[cursor] == i;
    if (b1) ++cursor;
    const float lo = (static_cast<float>(i) / a - half) * b, hi = (static_cast<float>(i) / a + half) * b;
    // The clamps keep the float-to-int casts in range; the loop runs to jhi + 1 so that row l1 + 1
    // can reach the terminal column, and the check below drops every other cell outside the
    // matrix.
    const int jlo = lo < 1.0f ? 1 : static_cast<int>(std::min(lo, 1e6f));
    const int jhi = hi >= static_cast<float>(l2) ? l2 : static_cast<int>(std::max(hi, -2.0f));
    for (int j = jlo; j <= jhi + 1; ++j) {
      if (!((i <= l1 && j <= l2) || (i == l1 + 1 && j == l2 + 1))) continue;
      const bool b2 = std::find(st.breaks2.begin(), st.breaks2.end(), j) != st.breaks2.end();
      // best starts beyond forbidden, so a cell with no predecessor in range, as with max_gap 0,
      // keeps no trace.
      float best = sg * 8.5e37f;
      // Candidates run ip then jp upward, and only a strictly better one replaces best, so on ties
      // the first (ip, jp) in that order wins; the kernel's pairs match only if it breaks ties the
      // same way.
      for (int ip = std::max(0, i - mg); ip <= i - 1; ++ip)
        for (int jp = std::max(0, j - mg); jp <= j - 1; ++jp) {
          const float c = d[ip][jp] + w(i, j) + cost(ip, jp, i, j);
          if (sg * c < sg * best) {
            best = c;
            ti[i][j] = i - ip;
            tj[i][j] = j - jp;
          }
        }
      d[i][j] = best;
      // The bonus applies only where both the row and the column break, and a positive bonus moves
      // the score in the better direction.
      if (b1 && b2) d[i][j] = d[i][j] - sg * st.break_bonus;
      // Local mode resets any cell that is not strictly favourable to 0 and drops its trace, so a
      // path may start anywhere.
      if (st.local && sg * d[i][j] >= 0.0f) {
        d[i][j] = 0.0f;
        ti[i][j] = -99999;
      }
    }
  }
  Oracle out;
  int ie = l1 + 1, je = l2 + 1;
  // The end is the best traced cell, scanned from the bottom right, so ties go to the largest i
  // and then the largest j. It must reach matrix_offset or better: with sg = -1 and offset 5, a
  // score of 3 is refused and 5 is accepted.
  if (st.local) {
    bool found = false;
    for (int i = l1; i >= 1; --i)
      for (int j = l2; j >= 1; --j)
        if (ti[i][j] != -99999 && (!found || sg * d[i][j] < sg * out.score)) {
          found = true;
          out.score = d[i][j];
          ie = i;
          je = j;
        }
    if (!found || sg * out.score > sg * st.matrix_offset) {
      out.ok = false;
      return out;
    }
  } else {
    // A global run ends at the terminal pair whether or not the fill reached it.
    out.score = d[ie][je];
  }
  // The traceback, appended backwards, then reversed.
  Pairs back;
  int i = ie, j = je;
  // When the terminal pair has no trace, the walk starts from (0, 0) and every position comes out
  // as a gap.
  if (!st.local) {
    const bool reached = ti[ie][je] != -99999;
    i = reached ? ie - ti[ie][je] : 0;
    j = reached ? je - tj[ie][je] : 0;
  }
  // Positions after the end cell become gaps; appended backwards, they come out with sequence 2's
  // positions before sequence 1's.
  for (int x = l1; x > i; --x) back.emplace_back(x, 0);
  for (int yy = l2; yy > j; --yy) back.emplace_back(0, yy);
  // Each step records the pair and then the positions its jump skipped, so after reversal the
  // skipped positions of sequence 2 precede those of sequence 1, and both precede the pair.
  while (i > 0 && j > 0 && ti[i][j] != -99999) {
    back.emplace_back(i, j);
    for (int x = i - 1; x >= i - ti[i][j] + 1; --x) back.emplace_back(x, 0);
    for (int yy = j - 1; yy >= j - tj[i][j] + 1; --yy) back.emplace_back(0, yy);
    const int di = ti[i][j], dj = tj[i][j];
    i -= di;
    j -= dj;
  }
  // Positions before the first pair close the list, in the same order.
  for (; i > 0; --i) back.emplace_back(i, 0);
  for (; j > 0; --j) back.emplace_back(0, j);
  out.pairs.assign(back.rbegin(), back.rend());
  return out;
}

// Random small cases over every setting, integer-valued scores and costs
// so that ties are frequent, and some with fractional values: the kernel
// gives the oracle's score and alignment exactly.
TEST_F(AlignVargp, ResultsEqualTheBruteForceOracle)
{
  // With a fixed seed, every round can be replayed from the round number in the trace.
  std::mt19937 gen(2024);
  std::uniform_int_distribution<int> size(0, 7), small(-3, 3), pick(0, 9), gap(1, 5);
  std::uniform_real_distribution<float> frac(-2.0f, 2.0f);
  int compared = 0, failures = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool fractional = round % 5 == 4;
    const auto value = [&] { return fractional ? frac(gen) : static_cast<float>(small(gen)); };
    const int l1 = size(gen), l2 = size(gen);
    // The leading dimension exceeds l1 by 0 to 2, so the padding between columns must be skipped.
    const Matrix s = Matrix::from(l1, l2, [&](int, int) { return value(); }, l1 + pick(gen) % 3);
    // Gap weights are nonnegative: |value| plus 0 or 0.5.
    const auto m = gap_matrix(l1, [&](int, int) { return std::fabs(value()) + 0.5f * static_cast<float>(pick(gen) % 2); });
    const Gaps g{.g_o = value(), .g_e = value(), .g_d = value(), .max_gap = gap(gen)};
    std::vector<std::int32_t> b1, b2;
    for (int k = 1; k <= l1 + 1; ++k)
      if (pick(gen) < 2) b1.push_back(k);
    for (int k = 1; k <= l2 + 1; ++k)
      if (pick(gen) < 2) b2.push_back(k);
    // band_width is -2..7 in about three rounds of ten and 99999 otherwise; overhang ranges over
    // -1..2.
    Settings st{.band_width = pick(gen) < 3 ? pick(gen) - 2 : 99999,
                .sign = pick(gen) < 5 ? -1.0f : 1.0f,
                .overhang = pick(gen) % 4 - 1,
                .local = pick(gen) < 3,
                .matrix_offset = value(),
                .breaks1 = b1,
                .breaks2 = b2,
                .break_bonus = pick(gen) < 5 ? 0.0f : value()};
    // Local rounds use overhang 0, so the oracle's free-end rules never meet local mode.
    if (st.local) st.overhang = 0;
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << l1 << " x " << l2 << " max_gap " << g.max_gap
                                    << " band " << st.band_width << " sign " << st.sign << " local " << st.local);
    const Oracle want = oracle(s, m, g, st);
    const VargpResult got = run_vargp(s, m, g, st);
    // Failing rounds must fail in both; the assertion ends the test at the first disagreement.
    ASSERT_EQ(got.flag, want.ok ? 0 : 1);
    if (!want.ok) {
      ++failures;
      continue;
    }
    ++compared;
    EXPECT_EQ(got.score, want.score);
    ASSERT_EQ(got.pairs, want.pairs);
  }
  // These counts confirm that over 2000 rounds were compared and that the local failure path ran
  // too.
  EXPECT_GT(compared, 2000);
  EXPECT_GT(failures, 10);  // local cases without a qualifying cell are among them
}

// Longer random cases, where rows span several SIMD blocks and their
// bounds skip rows: the fast fill on lanes and on scalars gives the plain
// fill's score bits and alignment.
TEST_F(AlignVargp, FastFillsGiveThePlainFillsResults)
{
  std::mt19937 gen(77);
  std::uniform_int_distribution<int> size(0, 44), small(-3, 3), pick(0, 9), gap(1, 12);
  std::uniform_real_distribution<float> frac(-2.0f, 2.0f);
  for (int round = 0; round < 120; ++round) {
    const bool fractional = round % 3 == 2;
    const auto value = [&] { return fractional ? frac(gen) : static_cast<float>(small(gen)); };
    // The first four rounds are sized from 60 by 64 to 63 by 61, so long rows are always present.
    const int l1 = round < 4 ? 60 + round : size(gen), l2 = round < 4 ? 64 - round : size(gen);
    const Matrix s = Matrix::from(l1, l2, [&](int, int) { return value(); }, l1 + pick(gen) % 3);
    const auto m = gap_matrix(l1, [&](int, int) { return std::fabs(value()) + 0.5f * static_cast<float>(pick(gen) % 2); });
    // max_gap is 1..12 in about four rounds of ten and otherwise 999999, more than any length
    // here.
    const Gaps g{.g_o = value(), .g_e = value(), .g_d = value(), .max_gap = pick(gen) < 4 ? gap(gen) : 999999};
    std::vector<std::int32_t> b1, b2;
    for (int k = 1; k <= l1 + 1; ++k)
      if (pick(gen) < 1) b1.push_back(k);
    for (int k = 1; k <= l2 + 1; ++k)
      if (pick(gen) < 1) b2.push_back(k);
    Settings st{.band_width = pick(gen) < 2 ? 3 + pick(gen) : 99999,
                .sign = pick(gen) < 5 ? -1.0f : 1.0f,
                .overhang = pick(gen) % 4 - 1,
                .local = pick(gen) < 3,
                .matrix_offset = value(),
                .breaks1 = b1,
                .breaks2 = b2,
                .break_bonus = pick(gen) < 5 ? 0.0f : value()};
    if (st.local) st.overhang = 0;
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << l1 << " x " << l2 << " max_gap " << g.max_gap
                                    << " band " << st.band_width << " sign " << st.sign << " local " << st.local);
    // The plain fill is the reference. The bit comparison of scores is stricter than float
    // equality: even 0.0 against -0.0 counts as a difference.
    const VargpResult want = run_vargp(s, m, g, st, cr::lingp_fill::plain);
    for (const cr::lingp_fill fill : {cr::lingp_fill::fast, cr::lingp_fill::scalar}) {
      const VargpResult got = run_vargp(s, m, g, st, fill);
      ASSERT_EQ(got.flag, want.flag);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.score), std::bit_cast<std::uint32_t>(want.score));
      ASSERT_EQ(got.pairs, want.pairs);
    }
  }
}

TEST_F(AlignVargp, NoPathToTheTerminalPairAlignsNothing)
{
  // A max_gap of 0 leaves every cell without a predecessor; so does a band
  // that excludes the terminal pair. The traceback must not follow the
  // missing trace.
  const Matrix s(2, 3, {1, 2, 3, 4, 5, 6});
  Gaps none;
  none.max_gap = 0;
  const VargpResult r = run_vargp(s, ones(2), none);
  ASSERT_EQ(r.flag, 0);
  EXPECT_EQ(r.pairs, (Pairs{{0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}}));
  // band_width -5 must give exactly the all-gap list of the max_gap 0 run.
  const VargpResult banded = run_vargp(s, ones(2), {}, Settings{.band_width = -5});
  ASSERT_EQ(banded.flag, 0);
  EXPECT_EQ(banded.pairs, r.pairs);
}

TEST_F(AlignVargp, SuboptimalPassesGoToTheirOwnReport)
{
  trv::test::TempDir dir;
  // Working in a fresh directory lets the test check which report files appear and what they
  // contain.
  trv::test::InDirectory here(dir.path());
  const Matrix s = Matrix::from(4, 4, [](int i, int j) { return i == j ? 10.0f : (i + j == 5 ? 6.0f : -2.0f); });
  trv::test::LogCapture log;
  // Two suboptimal passes after the optimum give three blocks of three lines each: a header, then
  // the positions in each sequence.
  const VargpResult r = run_vargp(s, ones(4), {}, Settings{.n_subopt = 2, .subopt_offset = -20});
  ASSERT_EQ(r.flag, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "suboptimal_alignments.out"));
  std::istringstream file(trv::test::read_file(dir / "suboptimal_alignments2d.out"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 9u);
  // Pass 0 is the optimal diagonal: four pairs at 10 each.
  EXPECT_EQ(lines[0], "ALIGNMENT:    0    1    4    4    4        40.0        40.0        -0.0      0");
  EXPECT_EQ(lines[1], "SEQ1:     1    2    3    4");
  EXPECT_EQ(lines[2], "SEQ2:     1    2    3    4");
  // Pass 1 avoids the penalised diagonal; its pairs were not used before.
  EXPECT_NE(lines[4], lines[1]);
  // substr(11) drops the "ALIGNMENT: " label of the third block's header; the rest of that header
  // must also appear in the log.
  EXPECT_NE(log.text().find(lines[6].substr(11)), std::string::npos);

  // A negative count is refused before anything is written.
  std::filesystem::remove(dir / "suboptimal_alignments2d.out");
  trv::test::LogCapture refused;
  EXPECT_EQ(run_vargp(s, ones(4), {}, Settings{.n_subopt = -1}).flag, 1);
  EXPECT_TRUE(refused.contains("align_v_218E>")) << refused.text();
  EXPECT_FALSE(std::filesystem::exists(dir / "suboptimal_alignments2d.out"));
}

// ---- disperse2 -----------------------------------------------------------------

trv::Array<float, 2> values(int ld, const std::vector<std::vector<float>>& rows)
{
  trv::Array<float, 2> v;
  // Row r of the list is stored in column r of a 1-based array, positions 1..ld.
  trv::memory_array::alloc2real(v, 1, ld, 1, static_cast<int>(rows.size()), false, "test", "P");
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
    for (int p = 1; p <= ld; ++p) v(p, r) = rows[r - 1][p - 1];
  return v;
}
std::vector<float> row(const trv::Array<float, 2>& v, int r)
{
  std::vector<float> out;
  // Reads column r back over every position up to the upper bound of the first index.
  for (int p = 1; p <= v.ubound(1); ++p) out.push_back(v(p, r));
  return out;
}

TEST_F(AlignVargp, Disperse2MarksTheNewGapPositions)
{
  struct Case {
    const char* what;
    std::vector<std::int32_t> g;
    int ld, len;
    std::vector<std::vector<float>> before, after;
    int final_len, flag;
  };
  // In these cases, zero entries of g become new gap positions marked -1 in every stored row, the
  // old values fill the nonzero entries in order, and len becomes g's size, e.g. {5, 0, 7, 0, 9}
  // turns 1, 2, 3 into 1, -1, 2, -1, 3. Five nonzero entries against len 4 are refused, with
  // values and len unchanged.
  const std::vector<Case> cases = {
      {"two gaps", {5, 0, 7, 0, 9}, 6, 3, {{1, 2, 3, 0, 0, 0}, {4, 5, 6, 0, 0, 0}},
       {{1, -1, 2, -1, 3, 0}, {4, -1, 5, -1, 6, 0}}, 5, 0},
      {"no gap", {1, 2, 3}, 4, 3, {{1, 2, 3, 8}}, {{1, 2, 3, 8}}, 3, 0},
      {"the last element is overwritten at the capacity", {1, 0, 1, 1}, 3, 3, {{1, 2, 3}}, {{1, -1, 2}}, 4, 0},
      {"a block that does not fit", {1, 2, 3, 4, 5}, 6, 4, {{1, 2, 3, 4, 0, 0}}, {{1, 2, 3, 4, 0, 0}}, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trv::test::LogCapture log;
    auto v = values(c.ld, c.before);
    std::int32_t len = c.len;
    // When g is longer than ld, writing stops at the capacity: {1, 0, 1, 1} with ld 3 leaves 1,
    // -1, 2, while len still becomes 4.
    EXPECT_EQ(trv::flag_of([&] { cr::disperse2(c.g, v, len); }), c.flag);
    EXPECT_EQ(len, c.final_len);
    for (int r = 1; r <= static_cast<int>(c.after.size()); ++r) EXPECT_EQ(row(v, r), c.after[r - 1]);
    // Only the refused case logs message 247, and it logs it once.
    EXPECT_EQ(log.count_message(247), c.flag);
  }
}

}  // namespace
