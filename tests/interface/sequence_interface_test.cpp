// The sequence and chain functions through their exported entries, on
// sequences built in memory: joining chains, and the filter's arguments
// reaching the filter in their places; the disulfide search on a template
// structure.
#include <tarvesse/sequence.h>

#include "objects/memory_sequence.hpp"
#include "objects/memory_structure.hpp"
#include "runtime/cstring_routines.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using trv::test::take;

// A sequence of chains with the given lengths, named A, B, ...; residue
// types from `types` (all 1 when empty).
struct SequenceFixture {
  explicit SequenceFixture(const std::vector<int>& lengths, const std::vector<int>& types = {})
  {
    int nres = 0;
    for (const int n : lengths) nres += n;
    seq.nres = nres;
    seq.nseg = static_cast<int>(lengths.size());
    trv::alloc_routines::amaxsequence(seq);
    int first = 1;
    for (int c = 1; c <= seq.nseg; ++c) {
      seq.iress1(c) = first;
      seq.iress2(c) = first + lengths[static_cast<std::size_t>(c - 1)] - 1;
      seq.segid(c) = std::string(1, static_cast<char>('A' + c - 1));
      first = seq.iress2(c) + 1;
    }
    for (int i = 1; i <= nres; ++i) seq.irestyp(i) = types.empty() ? 1 : types[static_cast<std::size_t>(i - 1)];
  }
  ~SequenceFixture() { trv::memory_sequence::dealloc_sequence(seq); }
  trv::sequence seq;
};

// Joining from chain 0 up to chain 2 (counting from zero) folds A, B and C of lengths 2, 3 and 4
// into one chain spanning residues 1 to 9, while D keeps 10 to 14; nseg goes from 4 to 2 and
// nchange rises by exactly one.
TEST(SequenceInterface, JoinRemovesTheChainsUpToTheSecond)
{
  SequenceFixture f({2, 3, 4, 5});
  const int before = f.seq.nchange;
  trv_chain_join(&f.seq, 0, 2);
  EXPECT_EQ(f.seq.nchange, before + 1);
  ASSERT_EQ(f.seq.nseg, 2);
  EXPECT_EQ(f.seq.iress1(1), 1);
  EXPECT_EQ(f.seq.iress2(1), 9);
  EXPECT_EQ(f.seq.iress1(2), 10);
  EXPECT_EQ(f.seq.iress2(2), 14);
  // Segid index 1 counts from zero, so it names the second chain left, which must be the old D and
  // not B.
  EXPECT_EQ(take(trv_sequence_segid_get(&f.seq, 1)), "D");
}

TEST(SequenceInterface, JoinRefusesBadIndicesChangingNothing)
{
  trv::test::load_messages();
  SequenceFixture f({2, 3});
  const int before = f.seq.nchange;
  // The pairs cover equal indices, a second before the first, a negative first and a second past
  // the last of two chains; clearing the error before each call ties the checked code to that call
  // alone.
  for (const auto& [first, second] : {std::pair{1, 1}, std::pair{1, 0}, std::pair{-1, 1}, std::pair{0, 2}}) {
    trv_error_clear();
    trv_chain_join(&f.seq, first, second);
    EXPECT_EQ(trv::test::current_error().code, TRV_INDEX_ERROR) << first << " " << second;
    EXPECT_EQ(f.seq.nseg, 2);
    EXPECT_EQ(f.seq.nchange, before);
  }
  trv_error_clear();
}

// One chain of six with type 30 at both ends gives two non-standard and four standard residues;
// the prottyp and zero resolution set below are what each row is judged against.
TEST(SequenceInterface, FilterArguments)
{
  // Chain A: a non-standard residue (type 30) at both ends of six.
  SequenceFixture f({6}, {30, 1, 2, 3, 4, 30});
  trv::cstring_assign_(f.seq.prottyp, "structureX");
  f.seq.resolution = 0.0f;
  struct row {
    const char* types;
    float resolution;
    int shortest, most_nonstandard, trim, fewest_standard, passes;
  };
  // The first row sits exactly on every limit (length 6, two non-standard, four standard) and
  // passes; each later row moves one limit past the chain to show which argument reaches which
  // test.
  const std::vector<row> rows = {
      {"structure", 9.0f, 6, 2, 0, 4, 1},
      {"structure", 8.9f, 0, 100, 0, 0, 0},   // resolution unknown: only a limit of 9 passes
      {"structureN", 9.0f, 0, 100, 0, 0, 0},  // protein type not a word
      {"structureX", 9.0f, 0, 100, 0, 0, 1},
      {"structure", 9.0f, 7, 100, 0, 0, 0},   // one too short
      {"structure", 9.0f, 5, 100, 1, 0, 0},   // trimmed by 2 to 4
      {"structure", 9.0f, 4, 0, 1, 4, 1},     // trimmed: no non-standard left
      {"structure", 9.0f, 0, 1, 0, 0, 0},     // one non-standard too many
      {"structure", 9.0f, 0, 100, 0, 5, 0},   // one standard too few
  };
  // Only whether the result is non-zero is compared, not its exact value.
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.types) + " " + std::to_string(r.shortest));
    EXPECT_EQ(trv_chain_filter(&f.seq, 0, r.types, r.resolution, r.shortest, r.most_nonstandard, r.trim,
                               r.fewest_standard) != 0,
              r.passes != 0);
  }
}

// A structure of atoms on the x axis at `xs`, whose candidate list
// (idsta1) is `candidates`.
struct StructureFixture {
  // Only x coordinates are set, so distances are differences along x; natm and maxatm both equal
  // the number of positions given.
  StructureFixture(const std::vector<float>& xs, const std::vector<int>& candidates)
  {
    struc.cd.natm = static_cast<int>(xs.size());
    struc.cd.maxatm = struc.cd.natm;
    trv::memory_structure::alloc_structure(struc, static_cast<int>(candidates.size()));
    for (int i = 1; i <= struc.cd.natm; ++i) struc.cd.x(i) = xs[static_cast<std::size_t>(i - 1)];
    for (std::size_t k = 0; k < candidates.size(); ++k) struc.idsta1(static_cast<int>(k) + 1) = candidates[k];
    // The count is kept in a member because trv_find_ss takes it by pointer.
    count = static_cast<int>(candidates.size());
  }
  ~StructureFixture() { trv::memory_structure::dealloc_structure(struc); }
  trv::structure struc;
  int count = 0;
};

// Pairs are positions in the candidate list, not atom numbers: in the first row positions 1 and 2
// hold atoms 1 and 3, which are 2.03 apart; in the third, position 2 holds 0, and positions 1 and
// 3 (atoms 1 and 3, 1.0 apart) pair while atom 2 at 9.0 pairs with nothing.
TEST(SequenceInterface, FindSsPairsCandidatesCloserThanTheCutoff)
{
  trv::test::load_messages();
  struct row {
    const char* what;
    std::vector<float> xs;
    std::vector<int> candidates;
    std::vector<int> pairs;
  };
  const std::vector<row> rows = {
      {"2.03 apart", {0.0f, 5.0f, 2.03f}, {1, 3}, {1, 2}},
      {"3.0 apart", {0.0f, 3.0f}, {1, 2}, {}},
      {"a position without atom", {0.0f, 9.0f, 1.0f}, {1, 0, 3, 2}, {1, 3}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    StructureFixture f(r.xs, r.candidates);
    // The pointer starts non-null so the empty case proves the call overwrites it with nullptr.
    int* pairs = reinterpret_cast<int*>(&f);
    int npairs = -1, ierr = -1;
    trv_find_ss(&pairs, &npairs, &f.struc, &f.count, &ierr);
    EXPECT_EQ(ierr, 0);
    // Each pair takes two ints in the returned array.
    ASSERT_EQ(npairs * 2, static_cast<int>(r.pairs.size()));
    if (r.pairs.empty()) EXPECT_EQ(pairs, nullptr);
    else EXPECT_EQ(std::vector<int>(pairs, pairs + 2 * npairs), r.pairs);
    g_free(pairs);
  }
}

// A count of 1000 against a two-entry list still yields the single pair {1, 2}.
TEST(SequenceInterface, FindSsReadsNoFurtherThanTheCandidateList)
{
  StructureFixture f({0.0f, 2.0f}, {1, 2});
  const int count = 1000;
  int* pairs = nullptr;
  int npairs = -1, ierr = -1;
  trv_find_ss(&pairs, &npairs, &f.struc, &count, &ierr);
  EXPECT_EQ(ierr, 0);
  ASSERT_EQ(npairs, 1);
  EXPECT_EQ(std::vector<int>(pairs, pairs + 2), std::vector<int>({1, 2}));
  g_free(pairs);
}

// Candidate 3 names an atom past the two present: the call fails with no array, zero pairs and a
// message carrying "299" and "fndss".
TEST(SequenceInterface, FindSsRefusesACandidateBeyondTheAtoms)
{
  trv::test::load_messages();
  StructureFixture f({0.0f, 2.0f}, {1, 3});
  int* pairs = nullptr;
  int npairs = -1, ierr = -1;
  trv_find_ss(&pairs, &npairs, &f.struc, &f.count, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(pairs, nullptr);
  EXPECT_EQ(npairs, 0);
  const trv::test::ErrorSnapshot error = trv::test::current_error();
  EXPECT_NE(error.message.find("299"), std::string::npos) << error.message;
  EXPECT_NE(error.message.find("fndss"), std::string::npos) << error.message;
}

}  // namespace
