// Chain windows over databases in memory and in binary files, the binary
// file's writer and reader, and the malformed files the reader refuses.
#include "seqdb/seqdb_binary.hpp"

#include "objects/memory_array.hpp"
#include "seqdb/sequence_db_routines.hpp"
#include "support/seqdb_fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace trv;
namespace sdr = trv::sequence_db_routines;

namespace {

// Checks how chains are fetched from a sequence database into windows. A database held in memory
// hands out its own window, which already holds every chain, while a binary HDF5 database fills a
// separate window with a run of consecutive chains read from the file on demand. Each test loads a
// database through the fixture's read or read_text, takes a window through the Window guard,
// fetches chains with get_sequence_db_chain and compares residues with residues_of. The binary
// tests write files with write_sequence_db_c_ or test::BinaryDatabase and read them back. They
// also check that malformed or unreadable files are refused with the database left closed and no
// HDF5 objects left open.
const std::string small_pir = ">P1;alpha\nstructureX:1abc:1:A:4:A:::2.00:0.20\nACDE*\n"
                              ">P1;beta\nsequence:beta::::::::\nFGHIKL*\n>P1;gamma\nsequence:gamma::::::::\nM*\n";

// A window taken from the database and freed when the test ends.
class Window {
public:
  // The window is taken when the guard is built, and the database is kept because
  // free_sequence_db_window must be given the same database. Copying is deleted so that one window
  // cannot be freed twice.
  explicit Window(sequence_db& db) : db_(db), window_(sdr::new_sequence_db_window(db)) {}
  ~Window() { sdr::free_sequence_db_window(window_, db_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  sequence_db_window& operator*() { return *window_; }
  sequence_db_window* operator->() { return window_; }
  sequence_db_window* get() { return window_; }

private:
  sequence_db& db_;
  sequence_db_window* window_;
};

// A fixture that can make the open binary file unreachable, so a test can tell a fetch served from
// the window from one that had to read.
class SeqdbWindow : public test::SeqdbFixture {
protected:
  // Fetches with the file made unreachable, so that any read fails.
  std::int32_t fetch_without_file(std::int32_t chain, sequence_db_window& w, std::int32_t size)
  {
    // The real handle is saved and replaced with H5I_INVALID_HID so that any HDF5 read fails. A
    // fetch the window can serve still returns its entry index, while one that needs the file
    // throws Failure, which is reported as -1. The handle is put back in both cases so later
    // fetches read normally.
    const hid_t file = db->hdf->file_id;
    db->hdf->file_id = H5I_INVALID_HID;
    std::int32_t j = -1;
    try {
      j = sdr::get_sequence_db_chain(chain, *db, w, size);
    } catch (const Failure&) {
      j = -1;
    }
    db->hdf->file_id = file;
    return j;
  }
};

// A database in memory returns its own window, and each chain's entry index equals its chain
// number. A window size of 0 is accepted because nothing is read.
TEST_F(SeqdbWindow, DatabaseInMemoryHandsOutItsOwnWindow)
{
  ASSERT_TRUE(read_text(small_pir, "PIR"));
  sequence_db_window* own = db->window;
  {
    Window w(*db);
    EXPECT_EQ(w.get(), own);
    for (int chain = 1; chain <= 3; ++chain) EXPECT_EQ(sdr::get_sequence_db_chain(chain, *db, *w, 0), chain);
    EXPECT_EQ(sdr::new_sequence_db_window(*db), own);
  }
  EXPECT_EQ(db->window, own);  // the free left it
  // Chain 2 of small_pir (FGHIKL) yields six residue type numbers taken from the window the
  // database still owns.
  EXPECT_EQ(residues_of(*db, *own, 2, 2), (std::vector<int>{5, 6, 7, 8, 9, 10}));
}

TEST_F(SeqdbWindow, BinaryChainsAreReadWindowByWindow)
{
  // The first ten chains have 500 residues each and chain i+1 has 3+i residues for i from 10, so
  // chain 11 has 13 residues and chain 25 has 27.
  std::vector<std::int32_t> lengths(25, 0);
  for (int i = 0; i < 25; ++i) lengths[static_cast<std::size_t>(i)] = i < 10 ? 500 : 3 + i;
  test::BinaryDatabase::of_lengths(lengths).write(path("db.h5"));
  ASSERT_TRUE(read(path("db.h5"), "BINARY"));
  Window w(*db);
  // A binary database owns no window, so the new window is separate and starts with no chains.
  EXPECT_NE(w.get(), db->window);
  EXPECT_EQ(w->nchains, 0);

  struct Step {
    int first, count;
  };
  std::vector<Step> windows;
  std::vector<int> entries;
  // Fetching chains 1 to 25 in order with a window size of 10 reads a new window only when a chain
  // falls outside the current one. That gives windows starting at chains 1, 11 and 21, holding 10,
  // 10 and 5 chains, with the entry index restarting at 1 in each.
  for (int chain = 1; chain <= 25; ++chain) {
    const int before = w->first_chain;
    const int j = sdr::get_sequence_db_chain(chain, *db, *w, 10);
    entries.push_back(j);
    if (w->first_chain != before) windows.push_back({w->first_chain, w->nchains});
    // The codes, types and resolutions checked here are the ones test::BinaryDatabase writes: code
    // "c" plus the chain number, type S for odd chains and X for even ones, and a resolution of
    // the chain number plus 0.5.
    EXPECT_EQ(w->codep(j).view(), "c" + std::to_string(chain));
    EXPECT_EQ(w->prottyp(j).padded(), chain % 2 == 1 ? "S" : "X");
    EXPECT_FLOAT_EQ(w->resol(j), 0.5f + static_cast<float>(chain));
    std::vector<int> expected;
    for (int k = 0; k < db->nseqdb(chain); ++k)
      expected.push_back(test::BinaryDatabase::residue(static_cast<std::size_t>(chain - 1), static_cast<std::size_t>(k)));
    EXPECT_EQ(residues_of(*db, *w, chain, j), expected) << "chain " << chain;
    if (chain == 11) {
      // Chains 1 to 10 take 10 × 500 = 5000 residues, so chain 11 starts at file residue 5001. Its
      // window holds chains 11 to 20, which have 13 to 22 residues.
      EXPECT_EQ(w->iseq(1), 5001);  // seq(1) is residue 5001 of the file
      EXPECT_EQ(w->nresidues, 13 + 14 + 15 + 16 + 17 + 18 + 19 + 20 + 21 + 22);
    }
  }
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].first, 1);
  EXPECT_EQ(windows[0].count, 10);
  EXPECT_EQ(windows[1].first, 11);
  EXPECT_EQ(windows[1].count, 10);
  EXPECT_EQ(windows[2].first, 21);
  EXPECT_EQ(windows[2].count, 5);
  std::vector<int> expected_entries;
  for (int j = 1; j <= 10; ++j) expected_entries.push_back(j);
  for (int j = 1; j <= 10; ++j) expected_entries.push_back(j);
  for (int j = 1; j <= 5; ++j) expected_entries.push_back(j);
  EXPECT_EQ(entries, expected_entries);

  // A chain inside the window reads nothing; one outside reads a window
  // that starts at it, grown when too small; a failed read empties the
  // window, and the next fetch reads again.
  EXPECT_EQ(sdr::get_sequence_db_chain(11, *db, *w, 10), 1);
  // Chain 15 lies inside the window of chains 11 to 20, so it needs no read and returns entry 5
  // even though the file is unreachable.
  EXPECT_EQ(fetch_without_file(15, *w, 10), 5);
  // Chain 5 is outside the window, so a window of chains 5 to 14 is read. It needs 6 × 500
  // residues for chains 5 to 10 plus 13 to 16 for chains 11 to 14, so the residue storage must
  // have grown.
  EXPECT_EQ(sdr::get_sequence_db_chain(5, *db, *w, 10), 1);
  EXPECT_EQ(w->first_chain, 5);
  EXPECT_EQ(w->nchains, 10);
  EXPECT_GE(w->maxresidues, 6 * 500 + 13 + 14 + 15 + 16);
  EXPECT_EQ(fetch_without_file(14, *w, 10), 10);
  // Chain 23 needs a read, which fails and empties the window. Because the window is now empty,
  // the second attempt also reads and fails again.
  EXPECT_EQ(fetch_without_file(23, *w, 10), -1);
  EXPECT_EQ(w->nchains, 0);
  EXPECT_EQ(fetch_without_file(23, *w, 10), -1);
  EXPECT_EQ(sdr::get_sequence_db_chain(23, *db, *w, 10), 1);
  EXPECT_EQ(w->nchains, 3);
}

// A size of 0 or below gives message 951, and a chain outside 1 to 3 gives message 214, but only
// when a read is needed. After each failed fetch the window stays empty with no first chain.
TEST_F(SeqdbWindow, FetchesThatMustReadCheckChainAndWindowSize)
{
  test::BinaryDatabase::of_lengths({3, 4, 5}).write(path("db.h5"));
  ASSERT_TRUE(read(path("db.h5"), "BINARY"));
  Window w(*db);
  struct Case {
    int chain, size, number, error_class;
  };
  for (const Case& c : {Case{1, 0, 951, TRV_VALUE_ERROR}, Case{2, -3, 951, TRV_VALUE_ERROR},
                        Case{0, 5, 214, TRV_INDEX_ERROR}, Case{4, 5, 214, TRV_INDEX_ERROR}}) {
    log.clear();
    EXPECT_THROW(sdr::get_sequence_db_chain(c.chain, *db, *w, c.size), Failure);
    EXPECT_EQ(log.count_message(c.number), 1);
    EXPECT_EQ(test::current_error().code, c.error_class);
    EXPECT_EQ(w->first_chain, 0);
    EXPECT_EQ(w->nchains, 0);
  }
  EXPECT_TRUE(log.contains("Index       4 is outside the range       1 to       3"));
  EXPECT_EQ(sdr::get_sequence_db_chain(2, *db, *w, 1), 1);
  // Chain 2 is already in the window from the size-1 fetch, so a size of 0 is not checked.
  EXPECT_EQ(sdr::get_sequence_db_chain(2, *db, *w, 0), 1);  // nothing to read, nothing checked
}

TEST_F(SeqdbWindow, StorageThatCannotBeHadIsAnErrorNotTheEnd)
{
  test::BinaryDatabase::of_lengths({3, 400, 5}).write(path("db.h5"));
  ASSERT_TRUE(read(path("db.h5"), "BINARY"));
  Window w(*db);
  EXPECT_EQ(sdr::get_sequence_db_chain(1, *db, *w, 1), 1);
  // The window was sized for chain 1 with 3 residues, so fetching chain 2 with 400 residues must
  // grow it. The forced allocation failure gives message 215 and an empty window whose recorded
  // capacities still match the arrays it holds.
  memory_array::fail_next_allocation();
  EXPECT_THROW(sdr::get_sequence_db_chain(2, *db, *w, 1), Failure);
  EXPECT_EQ(log.count_message(215), 1);
  EXPECT_EQ(test::current_error().code, TRV_MEMORY_ERROR);
  EXPECT_EQ(w->nchains, 0);
  EXPECT_EQ(w->maxresidues, w->seq.count());
  EXPECT_EQ(w->maxchains, w->codep.count());
  // A retry with size 2 succeeds and reads chains 2 and 3, and chain 3 is entry 2 with its 5
  // residues.
  EXPECT_EQ(sdr::get_sequence_db_chain(2, *db, *w, 2), 1);
  EXPECT_EQ(residues_of(*db, *w, 3, 2).size(), 5u);
}

TEST_F(SeqdbWindow, FailedWindowReadsLeaveTheWindowEmpty)
{
  // Starts that do not follow the lengths, or that run past /seqdb.
  struct Case {
    const char* name;
    std::vector<std::int64_t> starts;
    int bad_chain;
  };
  // With lengths 3, 4, 5 and 2, the only consistent starts are 1, 4, 8 and 13 (14 residues in
  // all). Each case breaks this either for chain 1 or for chain 4.
  const std::vector<Case> cases = {
      {"past the end", {1, 4, 8, 14}, 4},
      {"not consecutive", {1, 5, 8, 14}, 1},
      {"before the start", {0, 3, 7, 12}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto binary = test::BinaryDatabase::of_lengths({3, 4, 5, 2});
    binary.iseqdb = c.starts;
    const std::string file = path(std::string(c.name) + ".h5");
    binary.write(file);
    ASSERT_TRUE(read(file, "BINARY"));
    Window w(*db);
    // When the bad chain is 4, a window of chains 1 to 3 is read first, showing that a failed read
    // empties a window that was filled.
    if (c.bad_chain > 1) EXPECT_EQ(sdr::get_sequence_db_chain(1, *db, *w, 3), 1);
    // The failure is checked twice to show that the emptied window does not hide the bad starts on
    // the next fetch.
    for (int attempt = 0; attempt < 2; ++attempt) {
      log.clear();
      trv_error_clear();
      EXPECT_THROW(sdr::get_sequence_db_chain(c.bad_chain, *db, *w, 4), Failure);
      EXPECT_EQ(w->nchains, 0);
      EXPECT_EQ(test::current_error().code, TRV_FILE_FORMAT_ERROR);
      EXPECT_TRUE(log.contains("read_seque_E> File corrupt; iseqdb and nresdb point to invalid residues"));
    }
  }
}

class SeqdbBinary : public test::SeqdbFixture {};

TEST_F(SeqdbBinary, WrittenDatabasesReadBackWhole)
{
  ASSERT_TRUE(read_text(small_pir, "PIR"));
  const sequence_db_window& own = *db->window;
  // small_pir has 4 + 6 + 1 = 11 residues in 3 chains, which sets the extents expected below.
  write_sequence_db_c_(path("db.h5"), *db, own);
  EXPECT_EQ(test::open_hdf5_objects(), 0);

  // The file holds the six datasets in their types and nothing else.
  {
    const hid_t fid = H5Fopen(path("db.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(fid, 0);
    H5G_info_t info;
    ASSERT_GE(H5Gget_info(fid, &info), 0);
    EXPECT_EQ(info.nlinks, 6u);
    H5O_info_t object;
    ASSERT_GE(H5Oget_info2(fid, &object, H5O_INFO_NUM_ATTRS), 0);
    EXPECT_EQ(object.num_attrs, 0u);
    struct Expected {
      const char* name;
      H5T_class_t type_class;
      std::size_t size;
      hsize_t extent;
    };
    for (const Expected& e : {Expected{"/seqdb", H5T_INTEGER, 1, 11}, Expected{"/iseqdb", H5T_INTEGER, 8, 3},
                              Expected{"/nseqdb", H5T_INTEGER, 4, 3}, Expected{"/resoldb", H5T_FLOAT, 4, 3},
                              Expected{"/prottypdb", H5T_STRING, 1, 3}, Expected{"/codep", H5T_STRING, 40, 3}}) {
      SCOPED_TRACE(e.name);
      const hid_t set = H5Dopen2(fid, e.name, H5P_DEFAULT);
      const hid_t type = H5Dget_type(set);
      const hid_t space = H5Dget_space(set);
      EXPECT_EQ(H5Tget_class(type), e.type_class);
      EXPECT_EQ(H5Tget_size(type), e.size);
      // The residue bytes are stored unsigned, and the wider integer datasets are stored signed.
      if (e.type_class == H5T_INTEGER) EXPECT_EQ(H5Tget_sign(type), e.size == 1 ? H5T_SGN_NONE : H5T_SGN_2);
      if (e.type_class == H5T_STRING) EXPECT_EQ(H5Tget_strpad(type), H5T_STR_SPACEPAD);
      hsize_t extent = 0;
      EXPECT_EQ(H5Sget_simple_extent_ndims(space), 1);
      H5Sget_simple_extent_dims(space, &extent, nullptr);
      EXPECT_EQ(extent, e.extent);
      H5Sclose(space);
      H5Tclose(type);
      H5Dclose(set);
    }
    H5Fclose(fid);
  }

  sequence_db* back = nullptr;
  memory_sequence_db::new_sequence_db(back);
  // The file is read into a second database. A window size of 2 makes chain 3 come from a second
  // window read.
  read_sequence_db_module::read_sequence_db("all", path("db.h5"), "BINARY", *back, false, 0, 0, *libs);
  ASSERT_EQ(back->nchains, 3);
  EXPECT_EQ(back->nresidues, 11);
  sequence_db_window* w = sdr::new_sequence_db_window(*back);
  for (int chain = 1; chain <= 3; ++chain) {
    const int j = sdr::get_sequence_db_chain(chain, *back, *w, 2);
    EXPECT_EQ(w->codep(j).padded(), own.codep(chain).padded());
    EXPECT_EQ(w->prottyp(j).padded(), own.prottyp(chain).padded());
    EXPECT_FLOAT_EQ(w->resol(j), own.resol(chain));
    EXPECT_EQ(back->nseqdb(chain), db->nseqdb(chain));
    EXPECT_EQ(residues_of(*back, *w, chain, j), residues_of(*db, own, chain, chain));
  }
  sdr::free_sequence_db_window(w, *back);
  memory_sequence_db::free_sequence_db(back);
  EXPECT_EQ(test::open_hdf5_objects(), 0);
}

TEST_F(SeqdbBinary, EmptyDatabaseIsAFileWithoutDatasets)
{
  // Empty FASTA text gives a database with no chains. Its file holds no datasets, and reading it
  // back prints no longest-length line.
  ASSERT_TRUE(read_text("", "FASTA"));
  ASSERT_EQ(db->nchains, 0);
  write_sequence_db_c_(path("empty.h5"), *db, *db->window);
  const hid_t fid = H5Fopen(path("empty.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  H5G_info_t info;
  ASSERT_GE(H5Gget_info(fid, &info), 0);
  EXPECT_EQ(info.nlinks, 0u);
  H5Fclose(fid);
  log.clear();
  ASSERT_TRUE(read(path("empty.h5"), "BINARY"));
  EXPECT_EQ(db->nchains, 0);
  EXPECT_EQ(db->nresidues, 0);
  EXPECT_FALSE(log.contains("Length of longest"));
}

TEST_F(SeqdbBinary, ChunkedResiduesReadLikeContiguousOnes)
{
  const auto binary = test::BinaryDatabase::of_lengths({6, 2, 9});
  test::BinaryDatabase indexes = binary;
  // The file is written without /seqdb, which is then created chunked, empty, with no upper size
  // limit, and filled by two appends of 6 and 11 residues.
  indexes.seqdb.clear();
  indexes.write(path("chunked.h5"));
  const hid_t fid = H5Fopen(path("chunked.h5").c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  const hid_t set = create_chunked_dataset(fid, "/seqdb", 1048576);
  ASSERT_GE(set, 0);
  const hid_t plist = H5Dget_create_plist(set);
  hsize_t chunk = 0;
  EXPECT_EQ(H5Pget_chunk(plist, 1, &chunk), 1);
  EXPECT_EQ(chunk, 1048576u);
  H5Pclose(plist);
  const hid_t space = H5Dget_space(set);
  hsize_t extent = 9, maximum = 0;
  H5Sget_simple_extent_dims(space, &extent, &maximum);
  EXPECT_EQ(extent, 0u);
  EXPECT_EQ(maximum, H5S_UNLIMITED);
  H5Sclose(space);
  unsigned long long length = 0;
  // trv_dataset_append_uchar extends the dataset and advances length, so the second append starts
  // after the first 6 residues.
  ASSERT_EQ(trv_dataset_append_uchar(set, &length, 6, binary.seqdb.data()), 0);
  ASSERT_EQ(trv_dataset_append_uchar(set, &length, 11, binary.seqdb.data() + 6), 0);
  H5Dclose(set);
  H5Fclose(fid);

  ASSERT_TRUE(read(path("chunked.h5"), "BINARY"));
  Window w(*db);
  // Chain 3 starts at residue 9, inside the second append, and is read through the chunked layout.
  EXPECT_EQ(sdr::get_sequence_db_chain(2, *db, *w, 2), 1);
  EXPECT_EQ(residues_of(*db, *w, 3, 2), (std::vector<int>{15, 16, 17, 18, 19, 20, 1, 2, 3}));
}

TEST_F(SeqdbBinary, MalformedFilesAreRefusedWhenOpened)
{
  const auto good = test::BinaryDatabase::of_lengths({3, 4});
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    int error_class;
    std::string text;
    int message = 0;  // a numbered refusal
  };
  // Every dataset chunked, declaring `chains` elements, none written (a
  // file of a few kilobytes).
  const auto hollow = [](const std::string& p, hsize_t chains, bool residues_written) {
    const hid_t fid = H5Fcreate(p.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunk = 1048576, maximum = H5S_UNLIMITED;
    H5Pset_chunk(plist, 1, &chunk);
    for (const char* name : {"/iseqdb", "/nseqdb", "/resoldb", "/prottypdb", "/codep", "/seqdb"}) {
      const hid_t space = H5Screate_simple(1, &chains, &maximum);
      const hid_t set = H5Dcreate2(fid, name, H5T_NATIVE_INT, space, H5P_DEFAULT, plist, H5P_DEFAULT);
      if (residues_written && std::string(name) != "/seqdb") {
        const std::vector<int> values(chains, 0);
        H5Dwrite(set, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
      }
      H5Dclose(set);
      H5Sclose(space);
    }
    H5Pclose(plist);
    H5Fclose(fid);
  };
  const std::vector<Case> cases = {
      {"hollow chains", [&](const std::string& p) { hollow(p, 2000000000, false); }, TRV_FILE_FORMAT_ERROR,
       "dataset /nseqdb declares 2000000000 elements but stores at most 0", 919},
      {"hollow residues", [&](const std::string& p) { hollow(p, 3, true); }, TRV_FILE_FORMAT_ERROR,
       "dataset /seqdb declares 3 elements but stores at most 0", 919},
      {"codep short",
       [&](const std::string& p) {
         auto b = good;
         b.codep.pop_back();
         b.write(p);
       },
       TRV_FILE_FORMAT_ERROR, "is an invalid binary sequence database; datasets iseqdb, nseqdb, resoldb, prottypdb and codep must be of the same dimension"},
      {"negative length",
       [&](const std::string& p) {
         auto b = good;
         b.nseqdb = {8, -1};
         b.write(p);
       },
       TRV_FILE_FORMAT_ERROR, "dataset nseqdb holds a negative length"},
      {"rank 2",
       [&](const std::string& p) {
         auto b = good;
         b.resoldb.clear();
         b.write(p);
         const hid_t fid = H5Fopen(p.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
         const hsize_t dims[2] = {2, 1};
         const float values[2] = {1.0f, 2.0f};
         H5LTmake_dataset_float(fid, "/resoldb", 2, dims, values);
         H5Fclose(fid);
       },
       TRV_TARVESSE_ERROR, ""},
      {"text file", [&](const std::string& p) { dir.write(std::filesystem::path(p).filename(), ">P1;x\n"); },
       TRV_TARVESSE_ERROR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(std::string(c.name) + ".h5");
    c.make(file);
    log.clear();
    trv_error_clear();
    // The residue count is set to 77 so a refused open can be shown to leave it unchanged.
    db->nresidues = 77;
    EXPECT_FALSE(read(file, "BINARY"));
    const test::ErrorSnapshot error = test::current_error();
    EXPECT_EQ(error.code, c.error_class) << error.message;
    if (c.message != 0) {
      EXPECT_EQ(log.count_message(c.message), 1);
      EXPECT_NE(error.message.find(file), std::string::npos) << error.message;
      EXPECT_NE(error.message.find(c.text), std::string::npos) << error.message;
    } else if (c.error_class == TRV_FILE_FORMAT_ERROR) {
      EXPECT_NE(error.message.find("File " + file + " "), std::string::npos) << error.message;
      EXPECT_NE(error.message.find(c.text), std::string::npos) << error.message;
      EXPECT_TRUE(log.contains("read_seque_E> File " + file));
    } else {
      EXPECT_TRUE(log.contains("hdf5err____E> ")) << log.text();
    }
    if (std::string(c.name) == "rank 2")
      EXPECT_TRUE(log.contains("dimensions of dataset /resoldb are incorrect (was expecting 1, got 2)"));
    // The case with a negative length is left out of the checks on the untouched database state.
    if (std::string(c.name) != "negative length") {
      EXPECT_EQ(db->nchains, 0);
      EXPECT_EQ(db->nresidues, 77);
      EXPECT_EQ(db->hdf, nullptr);
    }
    EXPECT_FALSE(log.contains("Number of sequences"));
    std::int32_t status = 0;
    // The database is closed after every case so that each starts from a closed database and no
    // HDF5 object stays open.
    memory_sequence_db::close_sequence_db(*db, status);
    EXPECT_EQ(test::open_hdf5_objects(), 0);
  }
}

TEST_F(SeqdbBinary, CompressedFilesAreReadThroughATemporaryCopy)
{
  if (!test::run_program({"gzip", "--version"})) GTEST_SKIP() << "gzip is not installed";
  test::BinaryDatabase::of_lengths({5, 6}).write(path("db.h5"));
  ASSERT_TRUE(test::run_program({"gzip", path("db.h5")}));
  // Reading the .gz file decompresses it into tmp(), which then holds exactly one file.
  ASSERT_TRUE(read(path("db.h5.gz"), "BINARY"));
  EXPECT_EQ(db->nchains, 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp()), {}), 1);
  {
    Window w(*db);
    EXPECT_EQ(sdr::get_sequence_db_chain(2, *db, *w, 5), 1);
    EXPECT_EQ(residues_of(*db, *w, 2, 1).size(), 6u);
  }
  std::int32_t status = 0;
  // Closing the database removes the temporary copy, leaving tmp() empty.
  memory_sequence_db::close_sequence_db(*db, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(db->nchains, 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp()), {}), 0);
  EXPECT_EQ(test::open_hdf5_objects(), 0);
}

}  // namespace
