// The legacy model-read command (residue range texts, the atom-file search
// in the io_data directories, its error flags) and the legacy parameter
// read.
#include <tarvesse/legacy.h>

#include "objects/memory_io_data.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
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

}  // namespace

namespace {

// Open file descriptors of the process.
std::size_t open_descriptors()
{
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST(LegacyParameters, ReadsParametersAndClassRowsAndClosesTheFile)
{
  trv::test::load_messages();
  trv::test::TopologyLibraries libs;
  trv::test::GroupRestraints gr({"C_BB", "O_BB"});
  trv::test::TempDir dir;
  const auto path = dir.write("both.prm", "BOND\nC C 600.0 1.335\nMODE\n"
                                          "ROW 10 2 1 31 2 8 1 C_BB O_BB 1.0 0.0 1.0 1.0 0.0 0.0 0.5 0.25\n");
  const std::size_t before = open_descriptors();
  int ierr = -1;
  trv_top_read_parameters(&libs->parameters, gr.get(), libs.get(), path.c_str(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(libs->parameters.nbndprm, 1);
  EXPECT_FLOAT_EQ(libs->parameters.abnd(1), 1.335f);
  EXPECT_EQ(gr->ngrsr, 1);
  EXPECT_EQ(gr->iarsr2(2, 1), 1);

  trv_top_read_parameters(&libs->parameters, gr.get(), libs.get(), (dir / "missing.prm").c_str(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);
  EXPECT_NE(trv::test::current_error().message.find("Cannot open file"), std::string::npos);
  EXPECT_EQ(libs->parameters.nbndprm, 1);
}

}  // namespace
