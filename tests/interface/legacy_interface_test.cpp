// The legacy commands: the model read (residue range texts, the atom-file
// search in the io_data directories, its error flags), writing a whole
// model and the residue-number cross-reference report, the parameter read,
// the numbered units, the trace file, and the stop and error commands that
// end the process.
#include <tarvesse/legacy.h>

#include "objects/memory_io_data.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/legacy_units.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

class LegacyRead : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    // Residue types for the model read.
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    std::string text;
    for (const char* chain : {" A", " B"})
      for (const char* r : {"1", "2", "3"}) text += trv::test::pdb_atom_line({.chain = chain, .resnum = r}) + "\n";
    dir.write("1abc.pdb", text);
    // The same atoms under a name full of shell characters.
    dir.write("a;b|c&d.pdb", text);
    // The atom directories point at the temporary directory. The path lives in the fixture's dir
    // member, and the cast only fits the io_data field.
    dirs[0] = const_cast<char*>(dir.path().c_str());
    io.atom_dirs = dirs;
  }
  // The two range texts as one block of two 10-character texts.
  int read(const char* code, const std::string& first, const std::string& last)
  {
    // Each text is padded to 10 characters, so "2:B" becomes "2:B" plus 7 blanks, and the block of
    // 20 goes in with width 10.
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
  // FIRST:@ to LAST: covers all six residues; 2:B to 3:B gives two, and their range texts are
  // stored in the model.
  EXPECT_EQ(read("1abc", "FIRST:@", "LAST:"), 0);
  EXPECT_EQ(mdl->seq.nres, 6);
  EXPECT_EQ(read("1abc", "2:B", "3:B"), 0);
  EXPECT_EQ(mdl->seq.nres, 2);
  EXPECT_EQ(mdl->seq.rng_res[0].view(), "2");
  EXPECT_EQ(mdl->seq.rng_chain[1].view(), "B");
  // FIRST:@ to LAST:@ gives three residues.
  EXPECT_EQ(read("1abc", "FIRST:@", "LAST:@"), 0);
  EXPECT_EQ(mdl->seq.nres, 3);
  EXPECT_EQ(read("1abc", "7:A", "9:A"), 4);  // nothing in the range
}

TEST_F(LegacyRead, NamesReachOnlyTheFileLayer)
{
  // The name with shell characters is found as it stands.
  EXPECT_EQ(read("a;b|c&d", "FIRST:@", "LAST:"), 0);
  EXPECT_EQ(mdl->cd.natm, 6);
  trv_error_clear();
  // A code with shell syntax is only a file name. No such file gives an I/O error, and no file
  // named hacked appears in the working directory.
  EXPECT_EQ(read("x; touch hacked", "FIRST:@", "LAST:"), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);
  EXPECT_FALSE(std::filesystem::exists("hacked"));
}

TEST_F(LegacyRead, ReadsAnAlignmentFile)
{
  const auto file = dir.write("aln.pir", ">P1;tmpl\nstructureX:1abc:FIRST:A:LAST:A::::\nAAA*\n"
                                         ">P1;target\nsequence:target::::::::\nA-A*\n");
  trv::test::Alignment aln;
  // Two codes of 10 characters in one block, target first.
  const char codes[] = "target    tmpl      ";  // two texts of 10 characters
  int end_of_file = -1, ierr = -1;
  // target comes back as entry 1, and the alignment is 3 columns long, from A-A.
  trv_top_read_alignment2(aln.get(), &io, libs.get(), file.c_str(), codes, 10, 2, nullptr, 0, 0, 1, "PIR",
                          &end_of_file, &ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_EQ(end_of_file, 0);  // done at the last requested entry, before the end
  ASSERT_EQ(aln->nseq, 2);
  EXPECT_STREQ(aln->alnseq(1).code, "target");
  EXPECT_EQ(aln->naln, 3);

  // A missing file gives ierr 1, end_of_file 0 and an I/O error code.
  trv_top_read_alignment2(aln.get(), &io, libs.get(), (dir / "missing.pir").c_str(), codes, 10, 2, nullptr, 0, 0,
                          0, "PIR", &end_of_file, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(end_of_file, 0);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);
}

class LegacyUnits : public ::testing::Test {
protected:
  void SetUp() override { trv::test::load_messages(); }
  void TearDown() override
  {
    // Every legacy unit is closed after each test, so the next test starts with none connected.
    for (int unit = trv::legacy_units::first_unit; unit <= trv::legacy_units::last_unit; ++unit) trv_top_close(unit);
  }
  // Opens `file` in the test directory; the error flag (the line count in
  // `lines`).
  int open(int unit, const std::string& file, const char* status, int* lines = nullptr)
  {
    int count = -1, ierr = -1;
    // Arguments: unit, file name, directory, status and access, then the line count and error flag
    // as outputs.
    trv_top_open(unit, file.c_str(), dir.path().c_str(), status, "SEQUENTIAL", &count, &ierr);
    if (lines) *lines = count;
    return ierr;
  }
  // The next line, or "<null>" after a failure (the flag in `ierr`).
  std::string read(int unit, int* ierr = nullptr)
  {
    char* line = nullptr;
    int flag = -1;
    trv_top_read(unit, &line, &flag);
    if (ierr) *ierr = flag;
    return trv::test::take(line);
  }
  // Writes the texts as one block of 8-character texts.
  int write(int unit, const std::vector<std::string>& texts)
  {
    std::string block;
    // Each text must have at most 8 characters, since 8 - t.size() is unsigned.
    for (const std::string& t : texts) block += t + std::string(8 - t.size(), ' ');
    int ierr = -1;
    trv_top_write(unit, block.c_str(), 8, static_cast<int>(texts.size()), &ierr);
    return ierr;
  }
  std::string contents(const std::string& file) { return trv::test::read_file(dir / file); }

  trv::test::TempDir dir;
  trv::test::LogCapture log;
};

TEST_F(LegacyUnits, OnlyUnitsThirtyToEightyNine)
{
  dir.write("f.txt", "x\n");
  // Units below 30, above 89 or negative are refused: open fails with message 554, read logs it
  // again and gives nothing, and write fails too.
  for (const int unit : {29, 90, -1}) {
    trv_error_clear();
    EXPECT_EQ(open(unit, "f.txt", "OLD"), 1);
    EXPECT_THAT(trv::test::current_error().message, testing::StartsWith("trv_top_554E>"));
    EXPECT_EQ(read(unit), "<null>");
    EXPECT_EQ(log.count_message(554), 2);
    EXPECT_EQ(write(unit, {"a"}), 1);
    trv_top_close(unit);
    log.clear();
  }
  trv_error_clear();
  for (const int unit : {30, 89}) {
    EXPECT_EQ(open(unit, "f.txt", "OLD"), 0) << unit;
    EXPECT_EQ(read(unit), "x");
  }
  // The successful opens leave the cleared error alone, seen as code -1.
  EXPECT_EQ(trv::test::current_error().code, -1);
  // The C++ open throws Failure for unit 29 and leaves a value error.
  EXPECT_THROW(trv::openf5_(29, (dir / "f.txt").string(), "OLD", "SEQUENTIAL", "READ"), trv::Failure);
  EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
}

TEST_F(LegacyUnits, OpenCountsLinesAndReadsReturnThemInOrder)
{
  const std::string long_line(200, 'x');
  // Three lines: one with trailing blanks and a carriage return, one of 200 characters, and bytes
  // with a NUL and no newline at the end.
  dir.write("three.txt", "  first line   \r\n" + long_line + "\n" + std::string("bin\x01\xff\0ary", 8));
  trv_log_set(1, 1);  // notes on
  int lines = -1;
  ASSERT_EQ(open(31, "three.txt", "OLD"), 0);
  ASSERT_EQ(open(31, "three.txt", "old", &lines), 0);  // reconnected: the old connection is closed
  // The line count is 3, though the last line has no newline.
  EXPECT_EQ(lines, 3);
  EXPECT_THAT(log.text(), testing::HasSubstr("openf5__224_> Open           " + (dir / "three.txt").string() +
                                             " (unit      31, status old, access SEQUENTIAL)"));
  // Trailing blanks and the carriage return are dropped; leading blanks are kept.
  EXPECT_EQ(read(31), "  first line");
  // Lines are cut to 150 characters.
  EXPECT_EQ(read(31), long_line.substr(0, 150));
  EXPECT_EQ(read(31), "bin\x01\xff");  // a C string ends at the NUL
  int ierr = -1;
  trv_error_clear();
  EXPECT_EQ(read(31, &ierr), "<null>");  // past the end
  EXPECT_EQ(ierr, 1);
  // Reading past the end gives the end-of-file error code.
  EXPECT_EQ(trv::test::current_error().code, TRV_EOF_ERROR);

  dir.write("empty.txt", "");
  // An empty file opens with UNKNOWN and counts 0 lines.
  ASSERT_EQ(open(32, "empty.txt", "UNKNOWN", &lines), 0);
  EXPECT_EQ(lines, 0);
}

TEST_F(LegacyUnits, StatusWordsAndMissingConnections)
{
  dir.write("old.txt", "kept\n");
  const struct {
    const char* file;
    const char* status;
    int message;
  } rows[] = {
      {"old.txt", "new", 226}, {"old.txt", "REPLACE NEW", 226}, {"missing.txt", "OLD", 225},
      {"missing.txt", "old", 225},
  };
  for (const auto& row : rows) {
    trv_error_clear();
    EXPECT_EQ(open(40, row.file, row.status), 1) << row.status;
    EXPECT_THAT(trv::test::current_error().message,
                testing::StartsWith("openf5__" + std::to_string(row.message) + "E>"));
    // The message names the full path in the directory.
    EXPECT_THAT(trv::test::current_error().message, testing::HasSubstr((dir / row.file).string()));
  }
  // The failed opens create nothing and truncate nothing.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
  EXPECT_EQ(contents("old.txt"), "kept\n");
  // Nothing connected: 553 for read and write; closing is harmless.
  int ierr = -1;
  EXPECT_EQ(read(40, &ierr), "<null>");
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(write(40, {"a"}), 1);
  EXPECT_EQ(log.count_message(553), 2);
  trv_top_close(40);
  // A NEW file is created; its directory must exist (228 otherwise).
  EXPECT_EQ(open(41, "made.txt", "NEW"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "made.txt"));
  EXPECT_EQ(open(42, "no/such/dir.txt", "UNKNOWN"), 1);
  EXPECT_THAT(trv::test::current_error().message, testing::StartsWith("openf5__228E>"));
}

TEST_F(LegacyUnits, RecordsOfTrimmedTextsGoToTheEnd)
{
  dir.write("out.txt", "one\ntwo\n");
  ASSERT_EQ(open(50, "out.txt", "OLD"), 0);
  EXPECT_EQ(read(50), "one");
  // The three texts are trimmed and joined by single blanks into one record. It is written after
  // line two, although reading stopped after line one.
  EXPECT_EQ(write(50, {"  A", "B  ", "C"}), 0);
  // An empty list writes an empty record.
  EXPECT_EQ(write(50, {}), 0);
  EXPECT_EQ(read(50), "two");  // reads go on where they stopped
  EXPECT_EQ(read(50), "A B C");
  // 1000 one-letter texts. The expected file shows them in two records: the first 999, ending with
  // z, then the last w.
  std::vector<std::string> many(1000, "w");
  many[998] = "z";
  EXPECT_EQ(write(50, many), 0);
  trv_top_close(50);
  // A second close of the same unit is harmless.
  trv_top_close(50);
  std::string expected = "one\ntwo\nA B C\n\n";
  for (int i = 0; i < 998; ++i) expected += "w ";
  expected += "z\nw\n";
  EXPECT_EQ(contents("out.txt"), expected);

  // Names are the file layer's: no shell, environment references expanded.
  g_setenv("TRV_UNIT_DIR", dir.path().c_str(), TRUE);
  g_setenv("TRV_UNIT_TAG", "tag", TRUE);
  int lines = -1, ierr = -1;
  // $(TRV_UNIT_TAG) in the name and ${TRV_UNIT_DIR} in the directory are expanded. The quote,
  // semicolon and backticks stay in the name as they are.
  trv_top_open(51, "it's a;`x` $(TRV_UNIT_TAG).txt", "${TRV_UNIT_DIR}", "NEW", "SEQUENTIAL", &lines, &ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_EQ(write(51, {"ok"}), 0);
  trv_top_close(51);
  EXPECT_EQ(contents("it's a;`x` tag.txt"), "ok\n");

  // A unit opened for reading only refuses writes.
  trv::openf5_(52, (dir / "out.txt").string(), "OLD", "SEQUENTIAL", "READ");
  EXPECT_EQ(read(52), "one");
  EXPECT_EQ(write(52, {"no"}), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);
}

class LegacyTrace : public ::testing::Test {
protected:
  void SetUp() override { trv::test::load_messages(); }
  trv::test::Model mdl;
  trv::test::TempDir dir;
  trv::test::LogCapture log;
};

TEST_F(LegacyTrace, SwitchClosesTheOldFileAndOpensTheNewOne)
{
  int ierr = -1;
  trv_top_switch_trace(mdl.get(), "first.trc", dir.path().c_str(), &ierr);
  ASSERT_EQ(ierr, 0);
  ASSERT_NE(mdl->trace_file, nullptr);
  // Written to the first trace file, whose text the switch below must flush and close.
  trv::writetextf_(mdl->trace_file, "step 1\n");
  trv_top_switch_trace(mdl.get(), "second.trc", dir.path().c_str(), &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(trv::test::read_file(dir / "first.trc"), "step 1\n");
  // given_path holds the directory joined with the name.
  EXPECT_EQ(mdl->trace_file->given_path, (dir / "second.trc").string());

  trv::store_error(*mdl->trace_file, EIO);  // the old file fails to close
  trv_top_switch_trace(mdl.get(), "third.trc", dir.path().c_str(), &ierr);
  EXPECT_EQ(ierr, 1);
  // When the old file fails to close, the switch reports ierr 1, drops the trace file and does not
  // create the new one.
  EXPECT_EQ(mdl->trace_file, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "third.trc"));
}

TEST(LegacyRunControl, ErrorBelowItsLevelReturns)
{
  trv::test::LogCapture log;
  // Status 1 against a stop level of 2 returns and logs nothing.
  trv_top_error(1, 2);
  EXPECT_TRUE(log.records().empty());
}

TEST(LegacyRunControlDeathTest, ErrorAndStopEndTheProcess)
{
  // Status 2 at stop level 2 ends the process with code 1 and logs both numbers.
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        trv_top_error(2, 2);
      },
      testing::ExitedWithCode(1), "top_error__E> ERROR_STATUS >= STOP_ON_ERROR:        2       2");
  // Stop ends the process with code 0 after message 529.
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        trv::test::load_messages();
        trv_top_stop();
      },
      testing::ExitedWithCode(0), "trv_top_529_> Stop requested: the run ends");
}

}  // namespace

namespace {

// Open file descriptors of the process.
std::size_t open_descriptors()
{
  // The iterator's own descriptor is open during both counts, so the before and after counts stay
  // comparable.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST(LegacyParameters, ReadsParametersAndClassRowsAndClosesTheFile)
{
  trv::test::load_messages();
  trv::test::TopologyLibraries libs;
  trv::test::GroupRestraints gr({"C_BB", "O_BB"});
  trv::test::TempDir dir;
  // One bond parameter line and one class row. The read should leave nbndprm 1, abnd(1) = 1.335
  // and ngrsr 1.
  const auto path = dir.write("both.prm", "BOND\nC C 600.0 1.335\nMODE\n"
                                          "ROW 10 2 1 31 2 8 1 C_BB O_BB 1.0 0.0 1.0 1.0 0.0 0.0 0.5 0.25\n");
  const std::size_t before = open_descriptors();
  int ierr = -1;
  trv_top_read_parameters(&libs->parameters, gr.get(), libs.get(), path.c_str(), &ierr);
  EXPECT_EQ(ierr, 0);
  // The read closes its file, so the count of open descriptors is back where it was.
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(libs->parameters.nbndprm, 1);
  EXPECT_FLOAT_EQ(libs->parameters.abnd(1), 1.335f);
  EXPECT_EQ(gr->ngrsr, 1);
  EXPECT_EQ(gr->iarsr2(2, 1), 1);

  // A missing file gives an I/O error with "Cannot open file", and the parameters already read
  // stay.
  trv_top_read_parameters(&libs->parameters, gr.get(), libs.get(), (dir / "missing.prm").c_str(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_IO_ERROR);
  EXPECT_NE(trv::test::current_error().message.find("Cannot open file"), std::string::npos);
  EXPECT_EQ(libs->parameters.nbndprm, 1);
}

// ---- Writing ---------------------------------------------------------------------

class LegacyWrite : public LegacyRead {
protected:
  void SetUp() override
  {
    LegacyRead::SetUp();
    // Every write test starts from the whole six-residue model.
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
    // A prefix test on the first record.size() characters, which also works on lines shorter than
    // the record name.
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
  // With the last argument 0 each chain ends with a TER record, two in all; with 1 there are none,
  // and the lowercase format word is accepted.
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
  // The range texts given to the report are stored in the model.
  EXPECT_EQ(mdl->seq.rng_res[0].view(), "99");  // the range is the model's too

  // Long identifiers: 7 characters on the range lines, 12 on residue lines.
  mdl->cd.resnum(4) = 1234;
  mdl->cd.inscode(4) = "A";
  mdl->seq.segid(2) = "XY";
  ASSERT_EQ(xref("long.xref", "1234A:XY", "3:XY"), 0);
  lines = file_lines("long.xref");
  ASSERT_EQ(lines.size(), 4u + 3u);
  // The range line keeps 7 characters of 1234A:XY and shows 1234A:X; the residue line keeps all of
  // it.
  EXPECT_EQ(lines[1], "Beginning residue index (int), PDB number (str):      4 1234A:X");
  EXPECT_EQ(lines[4], "INT_RESNUM PDB_RESNUM RESNAM:      4 1234A:XY     ALA");

  // A first residue after the last: negative length, no residue lines.
  ASSERT_EQ(xref("back.xref", "3:XY", "1:A"), 0);
  lines = file_lines("back.xref");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Length [residues]                              :     -4");

  trv::test::Model empty;
  int ierr = -1;
  // An empty model is refused before the file is created.
  trv_top_write_pdb_xref(empty.get(), libs.get(), (dir / "none.xref").c_str(), "", 0, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.xref"));
}

TEST(LegacyExpand, AppendsModelEntriesOrFailsWithTheAlignmentUnchanged)
{
  trv::test::load_messages();
  trv::test::Libraries libs;
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  trv::test::Alignment aln;
  trv::test::set_alignment_entry(*aln, 1, "target", "ACD", *libs);
  const int bad[5] = {2, 1, 1, 1, -1};
  int ierr = -1;
  // This list is refused with a value error, and a null list is refused too; the alignment keeps
  // its one entry.
  trv_top_expand_alignment(aln.get(), bad, "target", "DEFAULT", ".pdb", &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
  trv_top_expand_alignment(aln.get(), nullptr, "target", "DEFAULT", ".pdb", &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(aln->nseq, 1);

  const int range[5] = {1, 1, 1, 2, -1};
  // The accepted list adds two entries, for nseq 3, and null texts are accepted for the last two
  // arguments. Entry 3's code and atom file are built as shown, with and without the underscore.
  trv_top_expand_alignment(aln.get(), range, "target", nullptr, nullptr, &ierr);
  ASSERT_EQ(ierr, 0);
  ASSERT_EQ(aln->nseq, 3);
  EXPECT_STREQ(aln->alnseq(3).code, "target_00010002");
  EXPECT_STREQ(aln->alnseq(3).atom_file, "target00010002");
}

}  // namespace
