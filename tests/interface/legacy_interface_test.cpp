// The legacy model-read command: residue range texts, the atom-file search
// in the io_data directories, and its error flags.
#include <tarvesse/legacy.h>

#include "objects/memory_io_data.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class LegacyRead : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    std::string text;
    for (const char* chain : {" A", " B"})
      for (const char* r : {"1", "2", "3"}) text += trv::test::pdb_atom_line({.chain = chain, .resnum = r}) + "\n";
    dir.write("1abc.pdb", text);
    dir.write("a;b|c&d.pdb", text);
    dirs[0] = const_cast<char*>(dir.path().c_str());
    io.atom_dirs = dirs;
  }
  // The two range texts as one block of two 10-character texts.
  int read(const char* code, const std::string& first, const std::string& last)
  {
    std::string block = first;
    block.resize(10, ' ');
    block += last;
    block.resize(20, ' ');
    int ierr = -1;
    trv_top_read_model2(mdl.get(), &io, libs.get(), code, "PDB", block.c_str(), 10, &ierr);
    return ierr;
  }

  trv::test::Libraries libs;
  trv::test::Model mdl;
  trv::test::TempDir dir;
  char* dirs[2] = {nullptr, nullptr};
  trv::io_data io{};
  trv::test::LogCapture log;
};

TEST_F(LegacyRead, FindsTheFileAndHonoursTheRange)
{
  EXPECT_EQ(read("1abc", "FIRST:@", "LAST:"), 0);
  EXPECT_EQ(mdl->seq.nres, 6);
  EXPECT_EQ(read("1abc", "2:B", "3:B"), 0);
  EXPECT_EQ(mdl->seq.nres, 2);
  EXPECT_EQ(mdl->seq.rng_res[0].view(), "2");
  EXPECT_EQ(mdl->seq.rng_chain[1].view(), "B");
  EXPECT_EQ(read("1abc", "FIRST:@", "LAST:@"), 0);
  EXPECT_EQ(mdl->seq.nres, 3);
  EXPECT_EQ(read("1abc", "7:A", "9:A"), 4);  // nothing in the range
}

TEST_F(LegacyRead, NamesReachOnlyTheFileLayer)
{
  EXPECT_EQ(read("a;b|c&d", "FIRST:@", "LAST:"), 0);
  EXPECT_EQ(mdl->cd.natm, 6);
  trv_error_clear();
  EXPECT_EQ(read("x; touch hacked", "FIRST:@", "LAST:"), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);
  EXPECT_FALSE(std::filesystem::exists("hacked"));
}

TEST_F(LegacyRead, ReadsAnAlignmentFile)
{
  const auto file = dir.write("aln.pir", ">P1;tmpl\nstructureX:1abc:FIRST:A:LAST:A::::\nAAA*\n"
                                         ">P1;target\nsequence:target::::::::\nA-A*\n");
  trv::test::Alignment aln;
  const char codes[] = "target    tmpl      ";  // two texts of 10 characters
  int end_of_file = -1, ierr = -1;
  trv_top_read_alignment2(aln.get(), &io, libs.get(), file.c_str(), codes, 10, 2, nullptr, 0, 0, 1, "PIR",
                          &end_of_file, &ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_EQ(end_of_file, 0);  // done at the last requested entry, before the end
  ASSERT_EQ(aln->nseq, 2);
  EXPECT_STREQ(aln->alnseq(1).code, "target");
  EXPECT_EQ(aln->naln, 3);

  trv_top_read_alignment2(aln.get(), &io, libs.get(), (dir / "missing.pir").c_str(), codes, 10, 2, nullptr, 0, 0,
                          0, "PIR", &end_of_file, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(end_of_file, 0);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);
}

}  // namespace
