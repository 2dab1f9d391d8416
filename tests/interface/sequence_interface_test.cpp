// The sequence and chain functions through their exported entries, on
// sequences built in memory: joining chains, and the filter's arguments
// reaching the filter in their places.
#include <tarvesse/sequence.h>

#include "objects/memory_sequence.hpp"
#include "runtime/cstring_routines.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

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
  EXPECT_EQ(take(trv_sequence_segid_get(&f.seq, 1)), "D");
}

TEST(SequenceInterface, JoinRefusesBadIndicesByEndingTheProcess)
{
  SequenceFixture f({2, 3});
  EXPECT_EXIT(trv_chain_join(&f.seq, 1, 1), ::testing::ExitedWithCode(1), "");
}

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
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.types) + " " + std::to_string(r.shortest));
    EXPECT_EQ(trv_chain_filter(&f.seq, 0, r.types, r.resolution, r.shortest, r.most_nonstandard, r.trim,
                               r.fewest_standard) != 0,
              r.passes != 0);
  }
}

}  // namespace
