/*
 * Checks the alignment comparison routines on small alignments that build_alignment makes from
 * strings, one string per entry, all indexed from 1. Identity counts, percentages and fractions
 * are checked against hand counts. Per-position scores are looked up in a matrix whose values name
 * their own pair of types, so an expected score shows which residues were compared. The
 * whole-matrix scorer is checked bit for bit against the cell scorer. Vector cosines and
 * correlations are checked on simple vectors. The insertion and deletion iterators are run to
 * exhaustion over the target, which is the last entry.
 */
#include "numerics/compare_measures.hpp"

#include "objects/memory_array.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace cr = trv::compare_routines;
using trv::test::build_alignment;

// Builds the long runs of one letter, or of gaps, used for the 100-residue case.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// The identity table and fractions of two-entry alignments, and the
// identical pairs of nidc2 over the same columns.
TEST(IdentityMeasures, TableAndFractionsUseTheShorterSequence)
{
  // percent is the identity over the shorter sequence, rounded: 25 of 50 gives 50, 2 of 3 gives
  // 67, and 1 of 8 gives 12.5, which rounds to 13.
  struct Case {
    const char* what;
    std::string row1, row2;
    int same, percent;
    float fraction;
  };
  const std::vector<Case> cases = {
      {"100 and 50 residues, 25 identical", repeat('A', 100), repeat('A', 25) + repeat('C', 25) + repeat('-', 50), 25,
       50, 0.5f},
      {"2 of 3", "ACDAAA", "ACE---", 2, 67, 2.0f / 3.0f},
      {"1 of 8", "ACDEFGHIKL", "AAAAAAAA--", 1, 13, 0.125f},
      {"identical", "ACDEF", "ACDEF", 5, 100, 1.0f},
      {"no residues in one entry", "ACD", "---", 0, 0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    trv::test::Alignment aln;
    build_alignment(*aln, {c.row1, c.row2});
    // Filled with -1, so any cell that getidtable leaves unwritten fails the comparison.
    std::vector<std::int32_t> table(4, -1);
    cr::getidtable(*aln, 2, table);
    // In order, the four cells hold entry 1's residue count, the percentage, the identical count
    // and entry 2's residue count.
    EXPECT_EQ(table, (std::vector<std::int32_t>{aln->seq(1).nres, c.percent, c.same, aln->seq(2).nres}));
    cr::fidbin(*aln, 2);
    // When one entry has no residues, the fraction is 0 rather than a division by zero.
    EXPECT_FLOAT_EQ(aln->fractglsim(1, 2), c.fraction);
    // The fraction matrix is symmetric, and its diagonal is 1 whatever the residue counts.
    EXPECT_EQ(aln->fractglsim(2, 1), aln->fractglsim(1, 2));
    EXPECT_EQ(aln->fractglsim(1, 1), 1.0f);
    EXPECT_EQ(aln->fractglsim(2, 2), 1.0f);

    // Each span views one entry's column across all naln positions, starting at position 1, so
    // that entry's positions must lie next to each other in ialn.
    const std::span<const std::int32_t> col1(&aln->ialn(1, 1), aln->naln), col2(&aln->ialn(1, 2), aln->naln);
    const std::span<const std::int32_t> types1(&aln->seq(1).irestyp(1), aln->seq(1).nres);
    const std::span<const std::int32_t> types2(&aln->seq(2).irestyp(1), aln->seq(2).nres);
    // nidc2 works on raw columns and type lists, yet must count the same identical pairs as the
    // table.
    EXPECT_EQ(cr::nidc2(col1, col2, types1, types2, aln->naln), c.same);
  }

  // With a single entry, the table has one cell holding its residue count, and the fraction matrix
  // is 1 by 1.
  trv::test::Alignment one;
  build_alignment(*one, {"ACDE"});
  std::vector<std::int32_t> table(1, -1);
  cr::getidtable(*one, 1, table);
  EXPECT_EQ(table[0], 4);
  cr::fidbin(*one, 1);
  EXPECT_EQ(one->fractglsim.bounds()[1], (trv::Bounds{1, 1}));
  EXPECT_EQ(one->fractglsim(1, 1), 1.0f);
}

// The fixture uses four entries, a gap type of 21 and a score matrix built so that each score
// encodes the pair it came from.
class PositionScores : public ::testing::Test {
protected:
  void SetUp() override
  {
    libs->igaptyp = 21;
    // rr(a, b) = 100 a + b tells every lookup apart.
    trv::memory_array::alloc2real(rr, 1, 25, 1, 25, false, "test", "rr");
    // For example, rr(1, 3) is 103 and rr(21, 1) is 2101, so each expected value names its pair of
    // types.
    for (int a = 1; a <= 25; ++a)
      for (int b = 1; b <= 25; ++b) rr(a, b) = static_cast<float>(100 * a + b);
    // Entry 3 holds a residue of type 24, beyond the gap type.
    build_alignment(*aln, {"AC", "D-", "EF", "GH"});
    // Position 2 of entry 3 (F) gets type 24, above the gap type of 21.
    aln->seq(3).irestyp(2) = 24;
  }
  // Argument order is entry a, entry b, position i of a, position j of b.
  float score4(int a, int b, int i, int j) { return cr::distseq4(aln->ialn, a, b, i, j, aln->seq, rr, 21, *libs); }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::Array<float, 2> rr;
};

TEST_F(PositionScores, BlockScoresAverageTheLookups)
{
  // These are the type numbers the fixture gives these letters, as the expected values require;
  // gap is the gap type.
  const float a = 1, c = 2, d = 3, e = 4, g = 6, gap = 21;
  EXPECT_EQ(score4(1, 2, 1, 1), 100 * a + d);
  // Entry 2 has a gap at position 2, which is looked up as type 21, giving 121.
  EXPECT_EQ(score4(1, 2, 1, 2), 100 * a + gap);
  // Type 24 at entry 3, position 2 scores exactly like the gap of entry 2.
  EXPECT_EQ(score4(1, 3, 2, 2), score4(1, 2, 2, 2));
  // Swapping the entries swaps the matrix indices, so the first entry gives the row.
  EXPECT_EQ(score4(3, 1, 2, 1), 100 * gap + a);

  // These are per-entry weights; each pair is weighted by the product of its two entries' weights.
  const std::vector<float> w = {1.0f, 0.5f, 2.0f, 1.0f};
  // Block {1, 2} against block {3, 4} at positions (1, 1): four pairs.
  const float sum = 1 * 2 * (100 * a + e) + 1 * 1 * (100 * a + g) + 0.5f * 2 * (100 * d + e) + 0.5f * 1 * (100 * d + g);
  EXPECT_FLOAT_EQ(cr::distseq2(aln->ialn, 1, 2, 3, 4, 1, 1, aln->seq, rr, 21, w, *libs), sum / 4);
  // Paired: entry 1 with entry 3, entry 2 with entry 4, at positions (2, 2).
  EXPECT_FLOAT_EQ(cr::distseq3(aln->ialn, 1, 2, 3, 2, 2, aln->seq, rr, 21, *libs),
                  ((100 * c + gap) + (100 * gap + 7)) / 2);  // H is type 7
  // When the first range runs backwards (2 to 1) there are no pairs, and the result is 0 rather
  // than NaN.
  EXPECT_EQ(cr::distseq3(aln->ialn, 2, 1, 3, 1, 1, aln->seq, rr, 21, *libs), 0.0f);  // no pairs
}

// The whole matrix at once equals distseq2 cell by cell, bit for bit: one
// entry against one, blocks against blocks, an empty block, uneven weights,
// gaps and a type beyond the gap type; the rows beyond l1 are not written.
TEST_F(PositionScores, WholeMatrixEqualsTheCellByCellScores)
{
  struct Case {
    int a1, a2, b1, b2;
  };
  const std::vector<float> w = {1.0f, 0.3f, 2.5f, 0.7f};
  // The cases are one entry against one, two blocks, a block against a pair, and an empty first
  // block (2 to 1).
  for (const Case c : {Case{1, 1, 2, 2}, Case{1, 2, 3, 4}, Case{3, 3, 1, 2}, Case{2, 1, 3, 4}}) {
    SCOPED_TRACE(testing::Message() << c.a1 << ".." << c.a2 << " x " << c.b1 << ".." << c.b2);
    // The leading dimension ld is 3, larger than l1, so each column of out has one row of padding.
    const int l1 = 2, l2 = 2, ld = 3;
    // The -7 sentinel shows which cells the routine never writes.
    std::vector<float> out(static_cast<std::size_t>(ld * l2), -7.0f);
    cr::distseq2_matrix(aln->ialn, c.a1, c.a2, c.b1, c.b2, l1, l2, aln->seq, rr, 21, w, *libs, out, ld);
    for (int j = 1; j <= l2; ++j) {
      for (int i = 1; i <= l1; ++i) {
        const float one = cr::distseq2(aln->ialn, c.a1, c.a2, c.b1, c.b2, i, j, aln->seq, rr, 21, w, *libs);
        // Cell (i, j) is stored column by column at i-1+(j-1)*ld; for example (2, 2) is at 1+3 =
        // 4. Comparing bit patterns means any difference in rounding or summation order fails.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[static_cast<std::size_t>(i - 1 + (j - 1) * ld)]),
                  std::bit_cast<std::uint32_t>(one));
      }
      // The padding row l1+1 of each column must keep the sentinel.
      EXPECT_EQ(out[static_cast<std::size_t>(l1 + (j - 1) * ld)], -7.0f);
    }
  }
}

TEST(VectorScores, CosinesAndCorrelations)
{
  std::array<float, 20> a{}, b{}, zero{}, flat{}, neg{};
  for (int k = 0; k < 20; ++k) {
    // The values cycle through -2 to 4, so a is neither constant nor all of one sign.
    a[k] = static_cast<float>(k % 7) - 2.0f;
    neg[k] = -a[k];
    flat[k] = 3.0f;
  }
  b[0] = 1.0f;
  std::array<float, 20> orth{};
  orth[1] = 4.0f;
  // distseq5 behaves as a cosine: 1 against itself, 0 for orthogonal vectors, and 0 instead of NaN
  // when one vector is zero.
  EXPECT_FLOAT_EQ(cr::distseq5(a, a), 1.0f);
  EXPECT_EQ(cr::distseq5(b, orth), 0.0f);
  EXPECT_EQ(cr::distseq5(a, zero), 0.0f);
  // The goose variant behaves as a correlation: a negated copy gives -1, and a constant vector,
  // which has no spread, gives 0.
  EXPECT_FLOAT_EQ(cr::distseq5_goose(a, a), 1.0f);
  EXPECT_FLOAT_EQ(cr::distseq5_goose(a, neg), -1.0f);
  EXPECT_EQ(cr::distseq5_goose(a, flat), 0.0f);
  // distseq6 takes 400 values, and matching itself gives 1.
  std::array<float, 400> big{};
  for (int k = 0; k < 400; ++k) big[k] = static_cast<float>(k % 11);
  EXPECT_FLOAT_EQ(cr::distseq6(big, big), 1.0f);
}

// Each row: the alignment (target last), the call, and the regions it
// yields in turn before the cursor -1.
TEST(InsertionDeletionIterators, WalkTheRegionsOfTheTarget)
{
  struct Region {
    int start, end;
    bool operator==(const Region&) const = default;
  };
  // extension widens each region on both sides, clipped to the alignment; min_length and
  // max_length bound the length of an insertion.
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    bool deletions;
    int extension, min_length = 1, max_length = 10;
    std::vector<Region> regions;
  };
  // As a worked case, the insertion at positions 3-4 of "AB--C" widened by 2 runs from 1 to 6,
  // which is clipped to 5. In "target gaps inside an insertion", the insertion spans positions 2-4
  // but yields 2-3, consistent with numbering by the target's residues, where the gap at position
  // 3 holds none.
  const std::vector<Case> cases = {
      {"insertion", {"AB--C", "ABCDE"}, false, 0, 1, 10, {{3, 4}}},
      {"widened insertion", {"AB--C", "ABCDE"}, false, 2, 1, 10, {{1, 5}}},
      {"short insertion skipped; one at the end", {"A-CDE---", "ACDEFGHI"}, false, 0, 2, 10, {{6, 8}}},
      {"both insertions", {"A-CDE---", "ACDEFGHI"}, false, 0, 1, 10, {{2, 2}, {6, 8}}},
      {"target gaps inside an insertion", {"A---E", "AC-DE"}, false, 0, 1, 10, {{2, 3}}},
      {"target only: one insertion", {"ACDEF"}, false, 0, 1, 10, {{1, 5}}},
      {"deletion", {"ACDEF", "AC-EF"}, true, 1, 1, 10, {{2, 3}}},
      {"widened deletion", {"ACDEF", "AC-EF"}, true, 2, 1, 10, {{1, 4}}},
      {"all-gap column", {"AC-EF", "AC-EF"}, true, 1, 1, 10, {}},
      {"template residues beyond the target's ends", {"ACDEF", "-CD--"}, true, 1, 1, 10, {}},
      {"target only: no deletion", {"ACDEF"}, true, 1, 1, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    trv::test::Alignment aln;
    build_alignment(*aln, c.rows);
    std::vector<Region> found;
    std::int32_t cursor = 0;
    // The guard caps the walk at 20 calls, so an iterator that never sets the cursor to -1 cannot
    // hang the test.
    for (int guard = 0; guard < 20; ++guard) {
      // The -5 sentinels show that the iterator writes start and end on every call.
      std::int32_t start = -5, end = -5;
      if (c.deletions)
        cr::get_next_deletion(*aln, cursor, start, end, c.extension);
      else
        cr::get_next_insertion(*aln, cursor, start, end, c.min_length, c.max_length, c.extension);
      // On exhaustion the iterator sets the cursor to -1 and resets start and end to 0.
      if (cursor == -1) {
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 0);
        break;
      }
      found.push_back({start, end});
    }
    EXPECT_EQ(found, c.regions);

    // Starting at the last position finds nothing.
    std::int32_t at_end = aln->naln, start = -5, end = -5;
    if (c.deletions)
      cr::get_next_deletion(*aln, at_end, start, end, c.extension);
    else
      cr::get_next_insertion(*aln, at_end, start, end, 1, 10, 0);
    EXPECT_EQ(at_end, -1);
  }
}

TEST(InsertionDeletionIterators, ScansAndGapTests)
{
  trv::test::Alignment aln;
  // The target "ABCDE" is last, and both templates are gapped at position 3.
  build_alignment(*aln, {"AB--C", "-B-D-", "ABCDE"});
  std::int32_t cursor = 0;
  // Position 1 is not a start, because template 1 has A there.
  EXPECT_EQ(cr::get_next_insertion_start(*aln, cursor), 3);
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(cr::get_next_insertion_end(*aln, 99, cursor), 3);  // position 4: template 2 has D
  EXPECT_EQ(cursor, 4);
  cursor = 4;
  // There is no further start after position 4: the call returns 0 and leaves the cursor at naln.
  EXPECT_EQ(cr::get_next_insertion_start(*aln, cursor), 0);
  EXPECT_EQ(cursor, 5);
  EXPECT_EQ(cr::get_next_insertion_end(*aln, 99, cursor), 99);

  // The arguments are a position and then a range of entries; at position 3, entries 1-2 are gaps
  // but entry 3 (the target) has C.
  EXPECT_TRUE(cr::onlygaps(*aln, 3, 1, 2));
  EXPECT_FALSE(cr::onlygaps(*aln, 3, 1, 3));
  // An empty entry range (3 to 1) counts as all gaps.
  EXPECT_TRUE(cr::onlygaps(*aln, 1, 3, 2));  // no entries
  // The arguments are a position range, then an entry range; positions 3-4 include template 2's D.
  EXPECT_TRUE(cr::onlygaps_range(*aln, 3, 3, 1, 2));
  EXPECT_FALSE(cr::onlygaps_range(*aln, 3, 4, 1, 2));
  EXPECT_TRUE(cr::onlygaps_range(*aln, 4, 3, 1, 3));  // no positions
}

}  // namespace
