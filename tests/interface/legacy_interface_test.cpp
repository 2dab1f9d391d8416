// The legacy model commands: reading (residue range texts, the atom-file
// search in the io_data directories, error flags), writing a whole model
// and the residue-number cross-reference report.
#include <tarvesse/legacy.h>

#include "objects/memory_io_data.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// ---- Writing ---------------------------------------------------------------------

class LegacyWrite : public LegacyRead {
protected:
  void SetUp() override
  {
    LegacyRead::SetUp();
    ASSERT_EQ(read("1abc", "FIRST:@", "LAST:"), 0);
  }
  std::vector<std::string> file_lines(const std::string& name)
  {
    std::vector<std::string> lines;
    std::ifstream in(dir / name);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static int count(const std::vector<std::string>& lines, const std::string& record)
  {
    int n = 0;
    for (const auto& l : lines) n += l.compare(0, record.size(), record) == 0;
    return n;
  }
  int xref(const std::string& name, const std::string& first, const std::string& last)
  {
    std::string block = first;
    block.resize(10, ' ');
    block += last;
    block.resize(20, ' ');
    int ierr = -1;
    trv_top_write_pdb_xref(mdl.get(), libs.get(), (dir / name).c_str(), block.c_str(), 10, &ierr);
    return ierr;
  }
};

TEST_F(LegacyWrite, WholeModelWithOrWithoutTer)
{
  const std::string path = (dir / "out.pdb").string();
  int ierr = -1;
  trv_top_write_model2(mdl.get(), libs.get(), path.c_str(), "PDB", 0, &ierr);
  ASSERT_EQ(ierr, 0);
  auto lines = file_lines("out.pdb");
  EXPECT_EQ(count(lines, "ATOM"), 6);
  EXPECT_EQ(count(lines, "TER"), 2);
  trv_top_write_model2(mdl.get(), libs.get(), path.c_str(), "pdb", 1, &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(count(file_lines("out.pdb"), "TER"), 0);

  // A model without atoms is refused before the file is opened.
  const std::string before = trv::test::read_file(path);
  trv::test::Model empty;
  trv_top_write_model2(empty.get(), libs.get(), path.c_str(), "PDB", 0, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(582), 1);
  EXPECT_EQ(trv::test::read_file(path), before);
}

TEST_F(LegacyWrite, CrossReferenceReport)
{
  // Identifiers that name no residue: the whole model.
  ASSERT_EQ(xref("all.xref", "99:Z", "98:Z"), 0);
  auto lines = file_lines("all.xref");
  ASSERT_EQ(lines.size(), 4u + 6u);
  EXPECT_EQ(lines[0], "Cross-referencing residue numbers in MODEL     : " + (dir / "all.xref").string());
  EXPECT_EQ(lines[1], "Beginning residue index (int), PDB number (str):      1 1:A");
  EXPECT_EQ(lines[2], "Ending    residue index (int), PDB number (str):      6 3:B");
  EXPECT_EQ(lines[3], "Length [residues]                              :      6");
  EXPECT_EQ(lines[4], "INT_RESNUM PDB_RESNUM RESNAM:      1 1:A          ALA");
  EXPECT_EQ(lines[9], "INT_RESNUM PDB_RESNUM RESNAM:      6 3:B          ALA");
  EXPECT_EQ(mdl->seq.rng_res[0].view(), "99");  // the range is the model's too

  // Long identifiers: 7 characters on the range lines, 12 on residue lines.
  mdl->cd.resnum(4) = 1234;
  mdl->cd.inscode(4) = "A";
  mdl->seq.segid(2) = "XY";
  ASSERT_EQ(xref("long.xref", "1234A:XY", "3:XY"), 0);
  lines = file_lines("long.xref");
  ASSERT_EQ(lines.size(), 4u + 3u);
  EXPECT_EQ(lines[1], "Beginning residue index (int), PDB number (str):      4 1234A:X");
  EXPECT_EQ(lines[4], "INT_RESNUM PDB_RESNUM RESNAM:      4 1234A:XY     ALA");

  // A first residue after the last: negative length, no residue lines.
  ASSERT_EQ(xref("back.xref", "3:XY", "1:A"), 0);
  lines = file_lines("back.xref");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Length [residues]                              :     -4");

  trv::test::Model empty;
  int ierr = -1;
  trv_top_write_pdb_xref(empty.get(), libs.get(), (dir / "none.xref").c_str(), "", 0, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.xref"));
}

}  // namespace
