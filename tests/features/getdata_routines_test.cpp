#include "features/getdata_routines.hpp"

#include "runtime/cstring_routines.hpp"
#include "support/residue_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SequenceHasStructure, LooksForStructureInTheFirst80CharactersInAnyCase)
{
  struct Case {
    const char* prottyp;
    bool expected;
  };
  const std::string late = std::string(72, 'x') + "structure";  // starts at column 73, ends beyond 80
  const std::string in_time = std::string(71, 'x') + "structure";
  const Case cases[] = {{"structureX", true}, {"STRUCTUREN", true}, {"xray-Structure", true},
                        {"sequence", false},  {"struct", false},    {"", false},
                        {late.c_str(), false}, {in_time.c_str(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prottyp);
    trv::sequence seq;
    trv::cstring_assign_from_fixed_(seq.prottyp, c.prottyp);
    EXPECT_EQ(trv::getdata_routines::sequence_has_structure(seq), c.expected);
    trv::cstring_free_(seq.prottyp);
  }
  trv::sequence unset;
  EXPECT_FALSE(trv::getdata_routines::sequence_has_structure(unset));
}

TEST(CacheRecords, RecordCopiesTheHeaderAndClearingMatchesNoHeader)
{
  trv::test::Libraries started;  // records can be made
  trv::test::Alignment aln;
  aln->nseq = 2;
  trv::alloc_routines::amaxalignment(*aln);
  trv::sequence& seq = aln->seq(2);
  seq.rng_res[0] = "11";
  seq.rng_res[1] = "+5";
  seq.rng_chain[0] = "AB";
  seq.rng_chain[1] = "C";
  trv::alnsequence& entry = aln->alnseq(2);
  trv::cstring_assign_(entry.found_file, "/data/1abc.pdb");

  trv::getdata_routines::setmem(3, 2, true, *aln);
  EXPECT_EQ(entry.cache_res[2][0].view(), "11");
  EXPECT_EQ(entry.cache_res[2][1].view(), "+5");
  EXPECT_EQ(entry.cache_chain[2][0].view(), "AB");
  EXPECT_EQ(entry.cache_chain[2][1].view(), "C");
  EXPECT_STREQ(entry.cache_file[2], "/data/1abc.pdb");
  EXPECT_EQ(entry.cache_res[1][0].view(), "12@");  // other kinds untouched

  trv::getdata_routines::setmem(3, 2, false, *aln);
  EXPECT_EQ(entry.cache_res[2][0].view(), "12@");
  EXPECT_EQ(entry.cache_res[2][1].view(), "23@");
  EXPECT_EQ(entry.cache_chain[2][0].view(), "#");
  EXPECT_EQ(entry.cache_chain[2][1].view(), "=");
  EXPECT_EQ(entry.cache_file[2], nullptr);
}

// Residues 1..8: helix, kink, terminus after a helix, none, kink before a
// strand, strand, terminus after a strand, helix.
TEST(Sstyp, KinksAndTerminiJoinTheSegmentBesideThem)
{
  const std::vector<std::int32_t> codes = {2, -2, -1, 0, -2, 1, -1, 2};
  const int n = static_cast<int>(codes.size());
  struct Case {
    int residue;
    bool helix, strand;
  };
  const Case cases[] = {
      {1, true, false},  {2, true, false},   // a kink after a helix residue
      {3, false, false},                     // a terminus after a kink, not after a helix residue
      {4, false, false}, {5, false, true},   // a kink before a strand residue
      {6, false, true},  {7, false, true},   // a terminus after a strand residue
      {8, true, false},  {0, false, false}, {9, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.residue);
    EXPECT_EQ(trv::getdata_routines::sstyp(codes, c.residue, n, 2), c.helix);
    EXPECT_EQ(trv::getdata_routines::sstyp(codes, c.residue, n, 1), c.strand);
  }
  // Residue 1 has no left neighbour; the last residue has no right one.
  const std::vector<std::int32_t> ends = {-1, 2, -2};
  EXPECT_FALSE(trv::getdata_routines::sstyp(ends, 1, 3, 2));
  EXPECT_TRUE(trv::getdata_routines::sstyp(ends, 3, 3, 2));
  EXPECT_FALSE(trv::getdata_routines::sstyp(ends, 3, 2, 2));
}

}  // namespace
