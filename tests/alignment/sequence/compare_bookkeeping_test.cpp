// Bookkeeping of alignment records: guards, headers, chains from break
// characters, empty positions, gap insertion, rebuilding indices and
// characters, code lookup, the description and residue:chain texts.
#include "alignment/sequence/compare_bookkeeping.hpp"

#include "objects/memory_array.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cr = trv::compare_routines;

class Bookkeeping : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    // A fatal failure in SetUp skips the test body, so no case runs without the residue types that
    // give "-" and "/" their meaning below.
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);  // gap "-", break "/"
    // Loading may leave an error behind; clearing it lets later error and flag checks see only
    // what the routine under test raised.
    trv_error_clear();
  }

  // Entries from rows of characters: "-" and "/" are no residues, a blank
  // is none either; every other character is the next residue.
  void set_rows(const std::vector<std::string>& rows)
  {
    // The position count comes from the first row alone, and every row is read up to that length;
    // no rows give nseq 0 and naln 0, while {"", ""} gives two entries with no positions.
    aln->nseq = static_cast<int>(rows.size());
    aln->naln = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    trv::alloc_routines::amaxalignment(*aln);
    for (int e = 1; e <= aln->nseq; ++e) {
      int r = 0;
      for (int p = 1; p <= aln->naln; ++p) {
        const char c = rows[e - 1][p - 1];
        aln->caln(p, e)[0] = c;
        // Residue numbers count only the other characters: "AC/-D" gives indices 1, 2, 0, 0, 3.
        aln->ialn(p, e) = (c == '-' || c == '/' || c == ' ') ? 0 : ++r;
      }
      // Entries are coded e1, e2 and so on; the header and code lookup cases below rely on these
      // codes.
      trv::cstring_assign_from_fixed_(aln->alnseq(e).code, "e" + std::to_string(e));
    }
  }
  // Reads positions 1 to last, or to naln when last is 0; a last past naln reads the vacated tail,
  // as the removal cases do with 4.
  std::string row(int e, int last = 0)
  {
    std::string s;
    for (int p = 1; p <= (last ? last : aln->naln); ++p) s += aln->caln(p, e)[0];
    return s;
  }
  std::vector<int> column(int e, int last = 0)
  {
    std::vector<int> v;
    for (int p = 1; p <= (last ? last : aln->naln); ++p) v.push_back(aln->ialn(p, e));
    return v;
  }
  // Pairs each chain's first and last residue number, k = 1 to nseg, so a whole chain table
  // compares in one expectation.
  std::vector<std::pair<int, int>> chains(int e)
  {
    std::vector<std::pair<int, int>> v;
    for (int k = 1; k <= aln->seq(e).nseg; ++k) v.emplace_back(aln->seq(e).iress1(k), aln->seq(e).iress2(k));
    return v;
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::LogCapture log;
};

// Without set_rows the fixture's alignment has no entries, so the first call is refused and logs
// message 587 with the routine name padded by underscores.
TEST_F(Bookkeeping, GuardsRefuseEmptyAlignmentsAndZeroSuboptimalOffsets)
{
  EXPECT_THROW(cr::require_alignment(*aln, "align"), trv::Failure);
  EXPECT_EQ(log.count_message(587), 1);
  EXPECT_TRUE(log.contains("align___")) << log.text();
  set_rows({"", ""});  // entries, no positions
  // Entries without positions are refused too; the count of 2 at the end shows the accepted
  // one-residue alignment logged nothing.
  EXPECT_THROW(cr::require_alignment(*aln, "malign"), trv::Failure);
  set_rows({"A"});
  EXPECT_NO_THROW(cr::require_alignment(*aln, "align"));
  EXPECT_EQ(log.count_message(587), 2);

  struct Case {
    int n;
    float offset;
    bool fails;
  };
  // Only a positive count with a zero offset fails here; a zero or negative count, or a nonzero
  // offset, passes.
  for (const Case c : {Case{0, 0.0f, false}, Case{2, -1.0f, false}, Case{2, 0.0f, true}, Case{-1, 0.0f, false}}) {
    SCOPED_TRACE(c.n);
    log.clear();
    if (c.fails) EXPECT_THROW(cr::check_subopt(c.n, c.offset, "align2d"), trv::Failure);
    else EXPECT_NO_THROW(cr::check_subopt(c.n, c.offset, "align2d"));
    EXPECT_EQ(log.count_message(308), c.fails ? 1 : 0);
  }
}

TEST_F(Bookkeeping, ChainsFollowBreakCharacters)
{
  struct Case {
    std::string row;
    std::vector<std::pair<int, int>> chains;
  };
  // "AC/-D/E" traced: A and C are residues 1 and 2 (chain 1, 2), the break closes it, D is 3
  // (chain 3, 3), then E is 4 (chain 4, 4).
  const std::vector<Case> cases = {
      {"A//A", {{1, 1}, {2, 2}}},         // a second break starts no chain
      {"/AC/", {{1, 2}}},                 // nor do leading and trailing ones
      {"AC/-D/E", {{1, 2}, {3, 3}, {4, 4}}},
      {"--/-", {}},                       // no residue: no chain
      {"ACDE", {{1, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    set_rows({c.row, "A"});
    // The chain label put in the first range is the one expected as segid(1) after defseg.
    aln->seq(1).rng_chain[0] = "@";
    cr::defseg(*aln, 1, 1);
    EXPECT_EQ(chains(1), c.chains);
    EXPECT_EQ(aln->seq(1).segid(1).view(), "@");
    // After the chains are taken from it, the break characters are removed from the row.
    cr::clean_breaks(*aln, 1);
    EXPECT_EQ(row(1).find('/'), std::string::npos);
  }
  // Many chains grow the chain table.
  std::string many;
  // Each "A/" is one residue and one break, so 200 one-residue chains result; the trailing break
  // adds none, and the last chain ends at residue 200.
  for (int k = 0; k < 200; ++k) many += "A/";
  set_rows({many});
  cr::defseg(*aln, 1, 1);
  EXPECT_EQ(aln->seq(1).nseg, 200);
  EXPECT_EQ(aln->seq(1).iress2(200), 200);
}

TEST_F(Bookkeeping, EmptyPositionsAreRemovedByCharacterOrByIndex)
{
  // Positions 2 and 3 hold only gaps and blanks; position 3 keeps a
  // residue index that does not count.
  set_rows({"A- C", "-  D"});
  // The stray index shows that rmempty judges a position by its characters alone.
  aln->ialn(3, 1) = 7;
  // Positions 2 and 3 go, naln drops from 4 to 2, and the freed tail is refilled with "-" and
  // index 0.
  cr::rmempty(*aln, aln->maxaln, 2);
  EXPECT_EQ(aln->naln, 2);
  EXPECT_EQ(row(1, 4), "AC--");
  EXPECT_EQ(row(2, 4), "-D--");
  EXPECT_EQ(column(1, 4), (std::vector<int>{1, 2, 0, 0}));

  set_rows({"A-C", "-DE"});
  // Here each entry's residues move to the front ("A-C" to "AC-", "-DE" to "DE-") while naln stays
  // 3.
  cr::rm2empty(*aln, aln->maxaln, 2);
  EXPECT_EQ(aln->naln, 3);
  EXPECT_EQ(row(1), "AC-");
  EXPECT_EQ(row(2), "DE-");
  EXPECT_EQ(column(1), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(column(2), (std::vector<int>{1, 2, 0}));

  trv::Array<std::int32_t, 2> a;
  trv::memory_array::alloc2int(a, 1, 4, 1, 2, false, "test", "a");
  const int values[4][2] = {{1, 0}, {0, 0}, {2, 1}, {9, 9}};  // position 4 lies behind the length
  for (int p = 1; p <= 4; ++p)
    for (int e = 1; e <= 2; ++e) a(p, e) = values[p - 1][e - 1];
  // Only positions 1 to 3 are examined; position 4 lies behind the length and ends up as 0 in the
  // map and as zeros in the array.
  int length = 3;
  std::vector<std::int32_t> map(4, -1);
  // Position 2 is zero in both entries and goes; the map gives each old position its new one, 0
  // for the removed position: 1 to 1, 3 to 2.
  cr::rm3empty(a, 4, 2, length, map);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(map, (std::vector<std::int32_t>{1, 0, 2, 0}));
  EXPECT_EQ((std::vector<int>{a(1, 1), a(2, 1), a(3, 1), a(4, 1)}), (std::vector<int>{1, 2, 0, 0}));
  EXPECT_EQ((std::vector<int>{a(1, 2), a(2, 2), a(3, 2), a(4, 2)}), (std::vector<int>{0, 1, 0, 0}));
}

TEST_F(Bookkeeping, DisperseInsertsGapPositionsOrReportsTheMismatch)
{
  struct Case {
    std::vector<std::int32_t> gaps;
    std::vector<int> block;  // positions 1..4 after the call
    int length;
    bool fails;
  };
  const std::vector<Case> cases = {
      {{3, 0, 1}, {1, 0, 2, 0}, 3, false},
      {{0, 0, 1}, {0, 0, 1, 2}, 4, true},
      {{5, 6}, {1, 2, 0, 0}, 2, false},
  };
  for (const Case& c : cases) {
    // The expected lengths 3, 4 and 2 differ, so the trace tells the cases apart.
    SCOPED_TRACE(c.length);
    log.clear();
    trv::Array<std::int32_t, 2> a;
    trv::memory_array::alloc2int(a, 1, 4, 1, 1, false, "test", "a");
    a(1, 1) = 1;
    a(2, 1) = 2;
    // Each case starts from a fresh block holding residues 1 and 2 of length 2, with room up to 4
    // positions.
    int length = 2;
    // The failing case logs message 247 once, yet still leaves length 4 and the block shifted to
    // {0, 0, 1, 2}.
    if (c.fails) EXPECT_THROW(cr::disperse(c.gaps, a, 4, 1, length), trv::Failure);
    else EXPECT_NO_THROW(cr::disperse(c.gaps, a, 4, 1, length));
    EXPECT_EQ(length, c.length);
    EXPECT_EQ((std::vector<int>{a(1, 1), a(2, 1), a(3, 1), a(4, 1)}), c.block);
    EXPECT_EQ(log.count_message(247), c.fails ? 1 : 0);
  }
}

TEST_F(Bookkeeping, IndicesCharactersAndTypesStayConsistent)
{
  set_rows({"AC/D-E", "-W-YY-"});
  // Only entry 1 holds a break, which becomes "-"; its residue numbering 1, 2, 0, 3, 0, 4 is kept.
  cr::clean_breaks(*aln, 2);
  EXPECT_EQ(row(1), "AC-D-E");
  // invaln maps residue number to position, so D (residue 3) sits at position 4 and E at position
  // 6.
  cr::ninvtyp(*aln, 2, *libs);
  const trv::sequence& s1 = aln->seq(1);
  ASSERT_EQ(s1.nres, 4);
  EXPECT_EQ((std::vector<int>{s1.irestyp(1), s1.irestyp(2), s1.irestyp(3), s1.irestyp(4)}),
            (std::vector<int>{1, 2, 3, 4}));  // A C D E
  EXPECT_EQ((std::vector<int>{aln->invaln(1, 1), aln->invaln(2, 1), aln->invaln(3, 1), aln->invaln(4, 1)}),
            (std::vector<int>{1, 2, 4, 6}));
  EXPECT_EQ(aln->seq(2).nres, 3);

  // The characters rebuilt from the indices and types are the same.
  for (int p = 1; p <= aln->naln; ++p) aln->caln(p, 1)[0] = '?';
  // Every character of entry 1 was overwritten, so matching rows show they are rebuilt from ialn
  // and the residue types, with index 0 giving "-".
  cr::rstaln(*aln, *libs);
  EXPECT_EQ(row(1), "AC-D-E");
  EXPECT_EQ(row(2), "-W-YY-");

  trv::Array<std::int32_t, 2> reverse;
  trv::memory_array::alloc2int(reverse, 1, aln->maxaln, 1, 2, false, "test", "reverse");
  // Entry 1 has only 4 residues, so only the clearing of the whole leading dimension can make
  // residue 5 zero.
  reverse(5, 1) = 99;  // cleared over the whole leading dimension
  cr::ninvtyp2(aln->ialn, aln->maxaln, reverse, aln->naln, 2);
  for (int e = 1; e <= 2; ++e)
    for (int r = 1; r <= aln->seq(e).nres; ++r) EXPECT_EQ(reverse(r, e), aln->invaln(r, e));
  EXPECT_EQ(reverse(5, 1), 0);

  trv::Array<trv::FixedText<2>, 2> text, out;
  trv::memory_array::alloc2chr<2>(text, 1, 4, 1, 1, false, "test", "text");
  trv::memory_array::alloc2chr<2>(out, 1, 6, 1, 1, false, "test", "out");
  for (int r = 1; r <= 4; ++r) text(r, 1) = "r" + std::to_string(r);
  // Positions with indices 1, 2, 0, 3, 0, 4 take the texts of residues 1, 2 and so on; a gap takes
  // "-" padded to two characters.
  cr::rstaln2(aln->ialn, 1, 6, text, reverse, out, *libs);
  std::string joined;
  for (int p = 1; p <= 6; ++p) joined += out(p, 1).padded();
  EXPECT_EQ(joined, "r1r2- r3- r4");

  // invaln is sized by positions: a residue number past the position
  // capacity raises it instead of writing past the array.
  for (const bool characters_from_indices : {false, true}) {
    SCOPED_TRACE(characters_from_indices ? "rstaln" : "ninvtyp");
    set_rows({"AC", "W-"});
    const int beyond = aln->maxaln + 7;
    // Both routines must grow invaln to reach this residue number; with ninvtyp it also becomes
    // nres.
    aln->ialn(2, 1) = beyond;
    if (characters_from_indices) cr::rstaln(*aln, *libs);
    else cr::ninvtyp(*aln, 2, *libs);
    ASSERT_GE(aln->invaln.extent(1), beyond);
    EXPECT_EQ(aln->invaln(beyond, 1), 2);
    EXPECT_EQ(aln->invaln(1, 1), 1);
    EXPECT_EQ(row(1).substr(0, 1), "A");
    EXPECT_EQ(row(2), "W-");
    if (!characters_from_indices) EXPECT_EQ(aln->seq(1).nres, beyond);
  }
}

TEST_F(Bookkeeping, HeadersCodesAndRangeTexts)
{
  set_rows({"A", "C", "D"});
  const std::vector<std::string_view> files = {"one.pdb", "", "three.pdb"};
  aln->seq(2).rng_res[0] = "5";
  // New entries start at 2: entry 1 keeps a null file, entry 2's blank file name is replaced by
  // its code, and entry 2's preset residue range survives.
  cr::defaln(false, "structureX", *aln, 2, files);
  EXPECT_EQ(aln->alnseq(1).atom_file, nullptr);  // before the first new entry
  EXPECT_STREQ(aln->alnseq(2).atom_file, "e2");  // blank element: the code
  EXPECT_STREQ(aln->alnseq(3).atom_file, "three.pdb");
  EXPECT_STREQ(aln->seq(3).prottyp, "structureX");
  EXPECT_STREQ(aln->seq(3).name, "undefined");
  EXPECT_EQ(aln->seq(3).resolution, -1.0f);
  EXPECT_EQ(aln->seq(2).rng_res[0].view(), "5");
  // With true and no files, entry 3's range becomes FIRST:@ to LAST with a blank chain, and its
  // file is its code.
  cr::defaln(true, "sequence", *aln, 3, {});
  EXPECT_EQ(aln->seq(3).rng_res[0].view(), "FIRST");
  EXPECT_EQ(aln->seq(3).rng_chain[0].view(), "@");
  EXPECT_EQ(aln->seq(3).rng_res[1].view(), "LAST");
  EXPECT_EQ(aln->seq(3).rng_chain[1].view(), "");
  EXPECT_STREQ(aln->alnseq(3).atom_file, "e3");

  // With e1 now both first and third, lookup returns the first match; trailing blanks are ignored,
  // case is not, and 0 means not found.
  trv::cstring_assign_from_fixed_(aln->alnseq(3).code, "e1");
  EXPECT_EQ(cr::find_aln_code("e1  ", *aln), 1);
  EXPECT_EQ(cr::find_aln_code("E1", *aln), 0);
  EXPECT_EQ(cr::find_aln_code("e2", *aln), 2);

  struct Case {
    const char* text;
    const char* residue;
    const char* chain;
    bool fails;
  };
  for (const Case& c : {Case{"25:A", "25", "A", false}, Case{"10A:AB", "10A", "AB", false},
                        Case{":A", "old", "old", true}, Case{"25", "old", "old", true}}) {
    SCOPED_TRACE(c.text);
    log.clear();
    trv::FixedText<14> residue("old");
    trv::FixedText<20> chain("old");
    if (c.fails) {
      EXPECT_THROW(cr::rngchn(std::span<char>(chain.data(), 20), std::span<char>(residue.data(), 14), c.text),
                   trv::Failure);
      EXPECT_EQ(log.count_message(287), 1);
    } else {
      cr::rngchn(std::span<char>(chain.data(), 20), std::span<char>(residue.data(), 14), c.text);
    }
    EXPECT_EQ(residue.view(), c.residue);
    EXPECT_EQ(chain.view(), c.chain);
  }
}

TEST_F(Bookkeeping, DescriptionListsEntriesInFixedColumns)
{
  // The note level is saved and set to 1 so descaln's listing reaches the log, then restored right
  // after the call.
  const int notes = trv_log_get(1);
  trv_log_set(1, 1);
  set_rows({"AC/D", "A---"});
  aln->seq(1).rng_chain[0] = "A";
  cr::defseg(*aln, 2, 1);
  cr::clean_breaks(*aln, 2);
  cr::ninvtyp(*aln, 2, *libs);
  trv::cstring_assign_from_fixed_(aln->alnseq(1).code, "1abc");
  trv::cstring_assign_from_fixed_(aln->alnseq(1).atom_file, "123456789012");
  trv::cstring_assign_from_fixed_(aln->seq(1).name, "  lysozyme  ");
  trv::cstring_assign_from_fixed_(aln->alnseq(2).code, "a_very_long_code");
  cr::descaln("  aln.pir ", *aln);
  trv_log_set(1, notes);
  EXPECT_TRUE(log.contains("Read the alignment from file       : aln.pir")) << log.text();
  EXPECT_TRUE(log.contains("Total number of alignment positions:     4")) << log.text();
  // Entry 1 has 3 residues in 2 chains; its file name is cut to 11 characters and its name is
  // trimmed; entry 2's code is cut to 9 characters.
  EXPECT_TRUE(log.contains("  1       1abc       3      2 12345678901 lysozyme")) << log.text();
  EXPECT_TRUE(log.contains("  2  a_very_lo       1      1")) << log.text();
}

}  // namespace
