// Writing sequence databases as text and binary files, and the streaming
// conversion of text databases to the binary form.
#include "seqdb/convert_sequence_db_module.hpp"
#include "seqdb/write_sequence_db_module.hpp"

#include "objects/dynmem_common.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/sequence_db_routines.hpp"
#include "support/seqdb_fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace trv;
namespace sdr = trv::sequence_db_routines;

namespace {

const std::string entries_pir =
    ">P1;alpha\nstructureX:1abc:1:A:4:A:::2.50:0.20\nACDE*\n"
    ">P1;beta\nsequence:beta::::::::\nFGHmKL*\n"
    ">P1;gamma\nstructure:2xyz:1:B:2:B:::-1.00:-1.00\nMN*\n";

// Splits on newlines with getline, so a trailing newline adds no empty last element but a leading
// newline gives an empty first one, as the PIR check at 92 relies on.
std::vector<std::string> output_lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class SeqdbWrite : public test::SeqdbFixture {
protected:
  // Turns a thrown Failure into false so tests can assert on failures; any other exception still
  // propagates. The window size defaults to 10.
  bool write(const std::string& list, const std::string& file, const std::string& format, int window_size = 10)
  {
    try {
      write_sequence_db_module::write_sequence_db(list, file, format, *db, window_size, *libs);
    } catch (const Failure&) {
      return false;
    }
    return true;
  }
};

TEST_F(SeqdbWrite, TextDatabaseRoundTripsThroughEveryForm)
{
  ASSERT_TRUE(read_text(entries_pir, "PIR"));
  // Keeps the fixture's own window so the check at 75 can show that writing replaced neither the
  // window nor the chain count.
  const sequence_db_window& own = *db->window;
  for (const std::string format : {"BINARY", "PIR", "FASTA"}) {
    SCOPED_TRACE(format);
    const std::string file = path("out." + format);
    ASSERT_TRUE(write("all", file, format));
    sequence_db* back = nullptr;
    memory_sequence_db::new_sequence_db(back);
    read_sequence_db_module::read_sequence_db("all", file, format, *back, false, 0, 1000, *libs);
    ASSERT_EQ(back->nchains, 3);
    sequence_db_window* w = sdr::new_sequence_db_window(*back);
    for (int chain = 1; chain <= 3; ++chain) {
      // The returned index j addresses the chain inside w, which is why the copy is read at j
      // while the original is read at chain.
      const int j = sdr::get_sequence_db_chain(chain, *back, *w, 2);
      EXPECT_EQ(w->codep(j).padded(), own.codep(chain).padded());
      // FASTA output carries no protein type or resolution, so only codes and residues are
      // compared for it.
      if (format != "FASTA") {
        EXPECT_EQ(w->prottyp(j).padded(), own.prottyp(chain).padded());
        EXPECT_FLOAT_EQ(w->resol(j), own.resol(chain));
      }
      EXPECT_EQ(residues_of(*back, *w, chain, j), residues_of(*db, own, chain, chain));
    }
    sdr::free_sequence_db_window(w, *back);
    memory_sequence_db::free_sequence_db(back);
  }
  EXPECT_EQ(db->window, &own);
  EXPECT_EQ(db->nchains, 3);
}

TEST_F(SeqdbWrite, EntriesAndListFiles)
{
  // Chains of 150, 2 and 0 residues. Changing the second residue of chain 1 to 200 gives it no
  // residue type, and the check at 96 expects that residue to be written as '.'.
  auto binary = test::BinaryDatabase::of_lengths({150, 2, 0});
  binary.resoldb = {-1.0f, 2.5f, 3.0f};
  binary.seqdb[1] = 200;  // no residue type
  binary.write(path("db.h5"));
  ASSERT_TRUE(read(path("db.h5"), "BINARY"));
  // The same PIR text is expected for window sizes 1, 2 and 100, so chains must be written
  // correctly whether a window holds one chain or all of them.
  for (const int window_size : {1, 2, 100}) {
    log.clear();
    ASSERT_TRUE(write(path("codes.list"), path("out.pir"), "PIR", window_size));
    // When the list is a file name, the file is expected to end up holding every chain code, one
    // per line.
    EXPECT_EQ(test::read_file(path("codes.list")), "c1\nc2\nc3\n");
    const std::vector<std::string> lines = output_lines(test::read_file(path("out.pir")));
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], ">P1;c1");
    EXPECT_EQ(lines[2], "sequence:c1:FIRST: :LAST: :::-1.00:-1.00");
    EXPECT_EQ(lines[3].size(), 75u);
    EXPECT_EQ(lines[3][1], '.');
    EXPECT_EQ(lines[4].size(), 76u);
    EXPECT_EQ(lines[4].back(), '*');
    // A resolution of 2.5 is written as " 2.50" and -1 as "-1.00", padded to the same width.
    EXPECT_EQ(lines[7], "structure:c2:FIRST: :LAST: ::: 2.50:-1.00");
    EXPECT_EQ(dynmem_common::first_sequence_db_window, nullptr);  // the windows were freed
  }
  // "All" and "fasta" are expected to work like "all" and "FASTA". In FASTA the empty chain c3
  // gets a header line and no residue line, so there are six lines in all.
  ASSERT_TRUE(write("All", path("out.fasta"), "fasta", 7));
  const std::vector<std::string> fasta = output_lines(test::read_file(path("out.fasta")));
  ASSERT_EQ(fasta.size(), 6u);
  EXPECT_EQ(fasta[0], ">c1");
  EXPECT_EQ(fasta[3], ">c2");
  EXPECT_EQ(fasta[4].size(), 2u);
  EXPECT_EQ(fasta[5], ">c3");
}

TEST_F(SeqdbWrite, SummaryComesFirstAndBinaryDatabasesStayBinary)
{
  test::BinaryDatabase::of_lengths({3, 9}).write(path("db.h5"));
  ASSERT_TRUE(read(path("db.h5"), "BINARY"));
  log.clear();
  // Rewriting a binary database as binary gives message 411 and a not-implemented error, and no
  // file is created.
  EXPECT_FALSE(write("all", path("again.h5"), "BINARY"));
  EXPECT_EQ(log.count_message(411), 1);
  EXPECT_EQ(test::current_error().code, TRV_NOT_IMPLEMENTED_ERROR);
  EXPECT_FALSE(std::filesystem::exists(path("again.h5")));
  // These six records are logged before the write fails: 2 chains, 3 + 9 = 12 residues, longest 9.
  const std::vector<std::string> summary = {"\nSEQ_DATABASE_FILE         : " + path("again.h5"),
                                            "SEQ_DATABASE_FORMAT       : BINARY",
                                            "SEARCH_CHAINS_LIST        : all",
                                            "Number of sequences       :            2",
                                            "Number of residues        :           12",
                                            "Length of longest sequence:            9\n"};
  ASSERT_GE(log.records().size(), summary.size());
  EXPECT_EQ(std::vector<std::string>(log.records().begin(), log.records().begin() + 6), summary);

  // A failing write comes after the summary; a window size below 1 is the
  // fetch's error.
  log.clear();
  EXPECT_FALSE(write("all", path("no/such/dir/out.pir"), "PIR"));
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  EXPECT_TRUE(log.contains("Number of sequences"));
  // A window size of 0 fails in the chain fetch with message 951. It does not fail at the summary.
  EXPECT_FALSE(write("all", path("out.pir"), "PIR", 0));
  EXPECT_EQ(log.count_message(951), 1);
  // A format string naming two formats is rejected with message 662.
  EXPECT_FALSE(write("all", path("out.pir"), "BINARY FASTA"));
  EXPECT_EQ(log.count_message(662), 1);
  // Every window is expected to be freed, even after these failed writes.
  EXPECT_EQ(dynmem_common::first_sequence_db_window, nullptr);

  // Databases of no chains of either kind write a file without datasets.
  test::BinaryDatabase{}.write(path("empty.h5"));
  for (const auto& [file, format] : {std::pair{"empty.h5", "BINARY"}, std::pair{"empty.fa", "FASTA"}}) {
    // Written on each pass so the empty FASTA input exists before it is read; the empty binary
    // pass ignores it.
    dir.write("empty.fa", "");
    ASSERT_TRUE(read(path(file), format));
    log.clear();
    ASSERT_TRUE(write("all", path("copy.h5"), "BINARY"));
    // With no chains the summary leaves out the longest-sequence line, and the file's root group
    // has no datasets at all.
    EXPECT_FALSE(log.contains("Length of longest"));
    const hid_t fid = H5Fopen(path("copy.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    H5G_info_t info;
    ASSERT_GE(H5Gget_info(fid, &info), 0);
    EXPECT_EQ(info.nlinks, 0u);
    H5Fclose(fid);
  }
}

class SeqdbConvert : public test::SeqdbFixture {
protected:
  // Same failure handling as SeqdbWrite::write. By default no cleaning is done and lengths run
  // from 0 to 100000.
  bool convert(const std::string& list, const std::string& file, const std::string& format, const std::string& out,
               bool clean = false, int shortest = 0, int longest = 100000)
  {
    try {
      convert_sequence_db_module::convert_sequence_db(list, file, format, out, *db, clean, shortest, longest, *libs);
    } catch (const Failure&) {
      return false;
    }
    return true;
  }
  // Extent of a dataset of the output (-1 when absent).
  long long extent_of(const std::string& file, const char* name)
  {
    const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    long long result = -1;
    // H5LTfind_dataset takes the name without its leading slash, while H5LTget_dataset_info takes
    // the full path. Only the first dimension is read into the single extent, so this suits
    // one-dimensional datasets only.
    if (H5LTfind_dataset(fid, name + 1) > 0) {
      hsize_t extent = 0;
      H5LTget_dataset_info(fid, name, &extent, nullptr, nullptr);
      result = static_cast<long long>(extent);
    }
    H5Fclose(fid);
    return result;
  }
  std::string fasta_of(int chains)
  {
    std::string text;
    // Each chain has 9 residues, so 3 chains make the 27 residues checked at 313.
    for (int i = 1; i <= chains; ++i) text += ">s" + std::to_string(i) + "\nACDEFGHIK\n";
    return text;
  }
};

TEST_F(SeqdbConvert, ConvertedFilesReadBackAsBinary)
{
  const std::string input = dir.write("in.pir", entries_pir).string();
  // The word "all" anywhere in the list, in either case, selects every chain.
  for (const std::string list : {"ALL", "all", "x all y"}) {
    SCOPED_TRACE(list);
    log.clear();
    // Keeping lengths 2 to 5 passes alpha (4) and gamma (2) and drops beta (6). That gives 2
    // chains and 4 + 2 = 6 residues in /seqdb.
    ASSERT_TRUE(convert(list, input, "PIR", path("out.h5"), true, 2, 5));
    // The conversion leaves the in-memory database with no chains but keeps its window.
    EXPECT_EQ(db->nchains, 0);
    ASSERT_NE(db->window, nullptr);
    EXPECT_EQ(db->window->iseq(2), 5);
    EXPECT_TRUE(log.contains("Original number of sequences       :         3"));
    EXPECT_TRUE(log.contains("Filtered number of sequences       :         2"));
    EXPECT_EQ(test::open_hdf5_objects(), 0);
  }
  EXPECT_EQ(extent_of(path("out.h5"), "/seqdb"), 6);
  EXPECT_EQ(extent_of(path("out.h5"), "/codep"), 2);
  const hid_t fid = H5Fopen(path("out.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t set = H5Dopen2(fid, "/seqdb", H5P_DEFAULT);
  const hid_t plist = H5Dget_create_plist(set);
  hsize_t chunk = 0;
  EXPECT_EQ(H5Pget_chunk(plist, 1, &chunk), 1);
  // The residue dataset is expected to be chunked in blocks of 1048576 values.
  EXPECT_EQ(chunk, 1048576u);
  H5Pclose(plist);
  H5Dclose(set);
  H5Fclose(fid);

  ASSERT_TRUE(read(path("out.h5"), "BINARY"));
  sequence_db_window* w = sdr::new_sequence_db_window(*db);
  EXPECT_EQ(sdr::get_sequence_db_chain(1, *db, *w, 5), 1);
  EXPECT_EQ(w->codep(1).view(), "alpha");
  EXPECT_EQ(w->codep(2).view(), "gamma");
  EXPECT_EQ(w->prottyp(1).padded(), "X");
  EXPECT_FLOAT_EQ(w->resol(1), 2.5f);
  // Gamma's residues MN are standard types 11 and 12.
  EXPECT_EQ(residues_of(*db, *w, 2, 2), (std::vector<int>{11, 12}));
  sdr::free_sequence_db_window(w, *db);

  // "all.list" is a file name, and the input is closed after its open failed.
  EXPECT_FALSE(convert("all.list", input, "PIR", path("none.h5")));
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  EXPECT_FALSE(std::filesystem::exists(path("none.h5")));
}

TEST_F(SeqdbConvert, ProgressNotesEveryFiftiethOfTheChains)
{
  test::NotesSwitch notes;
  notes.on();
  // With 49 chains every chain gets a note. With 1000 chains a note comes every 1000 / 50 = 20
  // chains, 50 notes in all, ending at 1000.
  for (const auto& [chains, expected] : {std::pair{49, 49}, std::pair{1000, 50}}) {
    const std::string input = dir.write("in.fa", fasta_of(chains)).string();
    log.clear();
    ASSERT_TRUE(convert("all", input, "FASTA", path("out.h5")));
    int notes_written = 0;
    for (const std::string& r : log.records())
      if (r.find(" chains converted") != std::string::npos) ++notes_written;
    EXPECT_EQ(notes_written, expected);
    if (chains == 1000) {
      EXPECT_TRUE(log.contains("       20 of      1000 chains converted"));
      EXPECT_TRUE(log.contains("     1000 of      1000 chains converted"));
      EXPECT_FALSE(log.contains("       21 of      1000"));
    }
  }
}

TEST_F(SeqdbConvert, ListsLengthsAndFailures)
{
  const std::string input = dir.write("in.pir", entries_pir).string();
  // List order, one rewind per earlier code.
  ASSERT_TRUE(convert(dir.write("list", "gamma\nalpha\n").string(), input, "PIR", path("out.h5")));
  ASSERT_TRUE(read(path("out.h5"), "BINARY"));
  EXPECT_EQ(db->nseqdb(1), 2);
  EXPECT_EQ(db->nseqdb(2), 4);

  // Nothing passes: an empty /seqdb, no index, 0 chains.
  log.clear();
  // No entry is 100 to 200 residues long, so the output has an empty /seqdb and no index dataset.
  ASSERT_TRUE(convert("all", input, "PIR", path("none.h5"), false, 100, 200));
  EXPECT_TRUE(log.contains("Filtered number of sequences       :         0"));
  EXPECT_EQ(extent_of(path("none.h5"), "/seqdb"), 0);
  EXPECT_EQ(extent_of(path("none.h5"), "/iseqdb"), -1);
  ASSERT_TRUE(read(path("none.h5"), "BINARY"));
  EXPECT_EQ(db->nchains, 0);

  // A missing code: 367, no index; the output can be written again.
  log.clear();
  // An unknown code fails with message 367 before the filtered summary is logged, and no index is
  // written.
  EXPECT_FALSE(convert(dir.write("list", "alpha\nomega\n").string(), input, "PIR", path("bad.h5")));
  EXPECT_EQ(log.count_message(367), 1);
  EXPECT_TRUE(log.contains("for code omega"));
  EXPECT_FALSE(log.contains("Filtered number"));
  EXPECT_EQ(test::open_hdf5_objects(), 0);
  EXPECT_EQ(extent_of(path("bad.h5"), "/iseqdb"), -1);

  // A failed index write closes the output all the same.
  seqdb_test_hooks::fail_next_index_write = true;
  trv_error_clear();
  EXPECT_FALSE(convert("all", input, "PIR", path("bad.h5")));
  EXPECT_EQ(test::current_error().code, TRV_TARVESSE_ERROR);
  EXPECT_EQ(test::open_hdf5_objects(), 0);
  ASSERT_TRUE(convert("all", input, "PIR", path("bad.h5")));
  // Without filtering, all three entries get an index entry.
  EXPECT_EQ(extent_of(path("bad.h5"), "/iseqdb"), 3);

  // BINARY is no input format: nothing changes.
  ASSERT_TRUE(read_text(entries_pir, "PIR"));
  EXPECT_FALSE(convert("all", input, "BINARY", path("x.h5")));
  EXPECT_EQ(log.count_message(662), 1);
  EXPECT_EQ(db->nchains, 3);
  EXPECT_FALSE(std::filesystem::exists(path("x.h5")));

  // Missing input; an output directory that does not exist.
  EXPECT_FALSE(convert("all", path("absent.pir"), "PIR", path("y.h5")));
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  EXPECT_FALSE(std::filesystem::exists(path("y.h5")));
  // An output path in a missing directory fails with a different error code than a missing input.
  EXPECT_FALSE(convert("all", input, "PIR", path("no/dir/y.h5")));
  EXPECT_EQ(test::current_error().code, TRV_TARVESSE_ERROR);
  EXPECT_EQ(test::open_hdf5_objects(), 0);
}

TEST_F(SeqdbConvert, CompressedOutputIsCompressedAtTheEnd)
{
  if (!test::run_program({"gzip", "--version"})) GTEST_SKIP() << "gzip is not installed";
  const std::string input = dir.write("in.fa", fasta_of(3)).string();
  // A ".gz" output name leaves only the compressed file, and it still reads back as binary.
  ASSERT_TRUE(convert("all", input, "FASTA", path("out.h5.gz")));
  EXPECT_TRUE(std::filesystem::exists(path("out.h5.gz")));
  EXPECT_FALSE(std::filesystem::exists(path("out.h5")));
  ASSERT_TRUE(read(path("out.h5.gz"), "BINARY"));
  EXPECT_EQ(db->nchains, 3);
  EXPECT_EQ(db->nresidues, 27);
}

}  // namespace
