// Alignment editing: the covered stretch against the base entries (minimum
// count, overhang), the entry lists, chain-by-chain editing, the chain
// tables after trimming, and the header ranges of structure entries taken
// from their atom files (two-character chains included); failures leave
// the alignment as it was.
#include "alignment/sequence/edit_alignment_module.hpp"

#include "alignment/sequence/append_sequence_module.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trv::test::current_error;

// A run of n copies of c.
std::string run(int n, char c = 'A') { return std::string(static_cast<std::size_t>(n), c); }

class EditAlignment : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
    dirs[0] = const_cast<char*>(dir.path().c_str());
    dirs[1] = pdb_dir.data();
    io.atom_dirs = dirs;
  }

  // An empty alignment again (the entry slots are reused).
  void restart()
  {
    aln->nseq = 0;
    aln->naln = 0;
  }
  // Appends the texts as entries with codes "e1", "e2", ...
  void entries(const std::vector<std::string>& texts)
  {
    for (const std::string& t : texts) {
      trv::append_sequence_module::append_sequence(*aln, t, false, false, *libs);
      trv::cstring_assign_(aln->alnseq(aln->nseq).code, ("e" + std::to_string(aln->nseq)).c_str());
    }
  }
  // Makes entry e a structure entry of atom file `file` over the range.
  void make_structure(int e, const std::string& file, const std::string& first, const std::string& chain1,
                      const std::string& last, const std::string& chain2)
  {
    trv::sequence& seq = aln->seq(e);
    trv::cstring_assign_(seq.prottyp, "structureX");
    trv::cstring_assign_(aln->alnseq(e).atom_file, file.c_str());
    seq.rng_res[0] = first;
    seq.rng_chain[0] = chain1;
    seq.rng_res[1] = last;
    seq.rng_chain[1] = chain2;
  }
  // The result integers of an edit.
  std::vector<int> edit(const std::vector<std::string_view>& edited, const std::vector<std::string_view>& base,
                        int min_base, int overhang = 0, bool by_chain = false, std::size_t capacity = 8)
  {
    std::vector<int> result(capacity, -1);
    const int n = trv::edit_alignment_module::edit_alignment(*aln, overhang, io, edited, base, min_base, by_chain,
                                                             result, *libs);
    result.resize(static_cast<std::size_t>(n));
    return result;
  }
  std::string row(int e) { return trv::test::entry_row(*aln, e); }
  std::string chains(int e) { return trv::test::entry_chains(*aln, e); }
  std::string range(int e) { return trv::test::entry_range(*aln, e); }
  // Every residue index of the entry against its reverse index and count.
  void expect_consistent(int e)
  {
    int count = 0;
    for (int p = 1; p <= aln->naln; ++p) {
      if (aln->ialn(p, e) <= 0) continue;
      EXPECT_EQ(aln->ialn(p, e), ++count);
      EXPECT_EQ(aln->invaln(count, e), p);
    }
    EXPECT_EQ(aln->seq(e).nres, count);
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::TempDir dir;
  trv::test::LogCapture log;
  std::string pdb_dir = std::string(TRV_TEST_DATA_DIR) + "/pdb";
  char* dirs[3] = {nullptr, nullptr, nullptr};
  trv::io_data io{};
};

TEST_F(EditAlignment, EditedEntryKeepsTheStretchTheBaseCoversWithTheOverhang)
{
  struct Case {
    int overhang;
    std::vector<int> pair;
    int length;
  };
  for (const Case& c : std::vector<Case>{{0, {10, 10}, 80}, {3, {7, 7}, 86}, {20, {0, 0}, 100}}) {
    SCOPED_TRACE(c.overhang);
    restart();
    entries({run(100), run(10, '-') + run(80) + run(10, '-')});
    EXPECT_EQ(edit({"e1"}, {"e2"}, 1, c.overhang), c.pair);
    EXPECT_EQ(aln->naln, c.length);
    EXPECT_EQ(row(1), run(c.length));
    EXPECT_EQ(chains(1), "A:1-" + std::to_string(c.length));
    expect_consistent(1);
    expect_consistent(2);
  }
}

TEST_F(EditAlignment, StartNeedsTheMinimumNumberOfBaseEntries)
{
  struct Case {
    std::vector<std::string_view> base;
    int min_base;
    int removed_at_start;
  };
  const std::vector<Case> cases = {
      {{"e1", "e2"}, 2, 19},
      {{"e1", "e2"}, 1, 4},
      {{"e1", "e2"}, 3, 0},         // more than there are: nothing trimmed
      {{"e1", "e2"}, -1, 19},       // the number of base entries
      {{"e1", "e1", "zz"}, -1, 4},  // a code given twice counts once; unknown codes are skipped
      {{"all"}, 2, 4},              // the edited entry is a base entry too: it has begun at 1
      {{"rest"}, 2, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_base);
    SCOPED_TRACE(c.base.front());
    restart();
    entries({run(4, '-') + run(26), run(19, '-') + run(11), run(30)});
    EXPECT_EQ(edit({"e3"}, c.base, c.min_base), (std::vector<int>{c.removed_at_start, 0}));
    EXPECT_EQ(aln->seq(3).nres, 30 - c.removed_at_start);
  }
}

TEST_F(EditAlignment, EntryListsAllLastAndRest)
{
  entries({run(4, '-') + run(26), run(19, '-') + run(11), run(30)});
  EXPECT_EQ(edit({"LAST"}, {"rest"}, 1), (std::vector<int>{4, 0}));
  EXPECT_EQ(row(3), run(26));

  restart();
  entries({run(4, '-') + run(26), run(19, '-') + run(11), run(30)});
  EXPECT_EQ(edit({"all"}, {"All"}, 3), (std::vector<int>{15, 0}));  // counts of the first edited entry
  EXPECT_EQ(aln->naln, 11);
  for (int e = 1; e <= 3; ++e) EXPECT_EQ(row(e), run(11));

  // Edited codes beyond the number of entries are not looked at; an empty
  // edited list changes nothing.
  restart();
  entries({"--AA--", "A-AA-A", "-AAAA-"});
  EXPECT_EQ(edit({"zz", "zz", "zz", "e1"}, {"e3"}, 1), (std::vector<int>{0, 0}));
  EXPECT_EQ(aln->naln, 6);
  EXPECT_EQ(row(1), "--AA--");
}

TEST_F(EditAlignment, ChainTablesFollowTheRemainingResidues)
{
  struct Case {
    const char *edited, *base, *row, *chains;
    std::vector<int> pair;
  };
  const std::vector<Case> cases = {
      // Cleared positions holding gaps: residue 3 stays the first of chain A.
      {"A-AA/AA", "---AAAA", "A-AA", "A:1-1 B:2-3", {2, 0}},
      // A chain left without residues leaves the table.
      {"AA/AAA", "---AAA", "AAA", "B:1-3", {2, 0}},
      {"AAA/AA", "AAA---", "AAA", "A:1-3", {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edited);
    restart();
    entries({c.edited, c.base});
    EXPECT_EQ(edit({"e1"}, {"e2"}, 1), c.pair);
    EXPECT_EQ(row(1), c.row);
    EXPECT_EQ(chains(1), c.chains);
    expect_consistent(1);
  }
}

TEST_F(EditAlignment, ByChainEditsEachChainAgainstTheBaseWithinItsSpan)
{
  entries({run(10) + "/" + run(10), "--" + run(6) + "-----" + run(6) + "--", run(21)});
  EXPECT_EQ(edit({"e1"}, {"e2"}, 1, 0, true), (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(chains(1), "A:1-6 B:7-12");
  EXPECT_EQ(row(1), "--" + run(6) + "--" + "---" + run(6) + "--");
  expect_consistent(1);

  // A chain of one position is skipped; an empty edited list gives no pair.
  restart();
  entries({"A/AAAA", "---AA-"});
  EXPECT_EQ(edit({"e1"}, {"e2"}, 1, 0, true), (std::vector<int>{1, 1}));
  EXPECT_EQ(edit({"zz"}, {"e2"}, 1, 0, true), (std::vector<int>{}));
}

TEST_F(EditAlignment, RefusedRequestsChangeNothing)
{
  entries({run(10) + "/" + run(10), "--" + run(6) + "-----" + run(6) + "--"});
  const std::string before = row(1);
  struct Case {
    std::vector<std::string_view> edited;
    bool by_chain, structure;
    std::size_t capacity;
    int message, error_class;
  };
  const std::vector<Case> cases = {
      {{"e1", "e2"}, true, false, 8, 509, TRV_VALUE_ERROR},
      {{"all"}, true, false, 8, 509, TRV_VALUE_ERROR},
      {{"e1"}, true, true, 8, 510, TRV_VALUE_ERROR},
      {{"e1"}, true, false, 3, 0, TRV_VALUE_ERROR},   // room for one chain of two
      {{"e1"}, false, false, 1, 0, TRV_VALUE_ERROR},  // room for no pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    trv::cstring_assign_(aln->seq(1).prottyp, c.structure ? "structureX" : "sequence");
    log.clear();
    trv_error_clear();
    EXPECT_THROW(edit(c.edited, {"e2"}, 1, 0, c.by_chain, c.capacity), trv::Failure);
    if (c.message) EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_EQ(current_error().code, c.error_class);
    EXPECT_EQ(row(1), before);
    EXPECT_EQ(aln->seq(1).nseg, 2);
  }
}

TEST_F(EditAlignment, StructureHeadersFollowTheTrimmedResidues)
{
  std::string pdb;
  for (int r = 1; r <= 20; ++r) pdb += trv::test::pdb_atom_line({.resnum = std::to_string(r)}) + "\n";
  dir.write("t20.pdb", pdb);
  entries({run(20), run(10, '-') + run(5) + run(5, '-')});
  make_structure(1, "t20", "FIRST", "A", "LAST", "A");
  EXPECT_EQ(edit({"e1"}, {"e2"}, 1), (std::vector<int>{10, 5}));
  EXPECT_EQ(range(1), "11|A|15|A");
  EXPECT_EQ(row(1), run(5));

  // A two-character chain is kept whole (pdb.chains2: ALA GLY in chain A,
  // SER CYS in chain AB).
  restart();
  entries({"AG/SC", "---SC"});
  make_structure(1, "pdb.chains2", "1", "A", "2", "AB");
  EXPECT_EQ(edit({"e1"}, {"e2"}, 1), (std::vector<int>{2, 0}));
  EXPECT_EQ(range(1), "1|AB|2|AB");
  EXPECT_EQ(row(1), "SC");
}

TEST_F(EditAlignment, AtomFileFailuresChangeNothing)
{
  std::string pdb;
  for (int r = 1; r <= 20; ++r) pdb += trv::test::pdb_atom_line({.resnum = std::to_string(r)}) + "\n";
  dir.write("t20.pdb", pdb);
  struct Case {
    const char *file, *last;
    int error_class;
  };
  // The header range holds only 15 residues of the 20 the entry has; a
  // file that is nowhere.
  for (const Case& c : std::vector<Case>{{"t20", "15", TRV_SEQUENCE_MISMATCH_ERROR}, {"absent", "20", TRV_IO_ERROR}}) {
    SCOPED_TRACE(c.file);
    restart();
    entries({run(20), run(10, '-') + run(10), run(20)});
    make_structure(1, c.file, "1", "A", c.last, "A");
    make_structure(3, "t20", "1", "A", "20", "A");
    trv_error_clear();
    EXPECT_THROW(edit({"e3", "e1"}, {"e2"}, 1), trv::Failure);
    EXPECT_EQ(current_error().code, c.error_class);
    EXPECT_EQ(range(1), std::string("1|A|") + c.last + "|A");
    EXPECT_EQ(range(3), "1|A|20|A");
    EXPECT_EQ(row(1), run(20));
    EXPECT_EQ(row(3), run(20));
    EXPECT_EQ(aln->naln, 20);
  }
}

}  // namespace
