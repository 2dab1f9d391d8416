// HDF5 helpers: extents and checked reads, hyperslabs, appends, compressed
// files through the file layer, and the error-stack message.
#include "runtime/hdf5_files.hpp"

#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each test gets a data directory, a scratch directory exported as TARVESSE_TMPDIR, and one
// trv_file record. That record is shared by every create, open and close, since it carries the
// names a close needs for a compressed file.
class Hdf5 : public testing::Test {
protected:
  void SetUp() override
  {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are expected; keep stderr quiet
    g_setenv("TARVESSE_TMPDIR", scratch.path().c_str(), TRUE);
    // Clears the recorded error so current_error sees only this test's failures.
    trv_error_clear();
  }
  // Unset so later code does not write into this fixture's scratch directory.
  void TearDown() override { g_unsetenv("TARVESSE_TMPDIR"); }

  // A new file with /x of the given extents, filled 0, 1, 2, ...
  hid_t create_with(const std::vector<hsize_t>& extents)
  {
    const std::string name = (dir / "data.h5").string();
    const hid_t fid = trv_hdf_create(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT, &record);
    EXPECT_GE(fid, 0);
    // n is the product of the extents, so {2, 3} gives six ints 0..5 stored row by row.
    hsize_t n = 1;
    for (hsize_t e : extents) n *= e;
    std::vector<int> values(n);
    for (hsize_t i = 0; i < n; ++i) values[i] = static_cast<int>(i);
    EXPECT_GE(H5LTmake_dataset_int(fid, "/x", static_cast<int>(extents.size()), extents.data(), values.data()), 0);
    return fid;
  }

  trv::test::TempDir dir;
  trv::test::TempDir scratch;  // temporary copies of compressed files
  trv_file record;
};

TEST_F(Hdf5, AbsentDatasetMeasuresZeroOnlyByAbsolutePath)
{
  const hid_t fid = create_with({4});
  std::array<unsigned long long, 2> dims{7, 7};
  // Through an absolute path a missing dataset is not an error: the call returns 0 and zeroes
  // every extent, while the relative "absent" fails with a negative result.
  EXPECT_EQ(trv_dataset_get_ndsize(fid, "/absent", 2, dims.data()), 0);
  EXPECT_EQ(dims, (std::array<unsigned long long, 2>{0, 0}));
  EXPECT_LT(trv_dataset_get_ndsize(fid, "absent", 1, dims.data()), 0);
  EXPECT_EQ(trv_dataset_get_ndsize(fid, "/x", 1, dims.data()), 0);
  EXPECT_EQ(dims[0], 4u);

  // Datasets inside groups are found by their full path.
  const hid_t group = H5Gcreate2(fid, "/g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  const hsize_t three = 3;
  const int values[3] = {1, 2, 3};
  ASSERT_GE(H5LTmake_dataset_int(fid, "/g/y", 1, &three, values), 0);
  H5Gclose(group);
  EXPECT_EQ(trv_dataset_get_ndsize(fid, "/g/y", 1, dims.data()), 0);
  EXPECT_EQ(dims[0], 3u);
  EXPECT_EQ(trv_dataset_get_ndsize(fid, "/g/absent", 1, dims.data()), 0);
  EXPECT_EQ(dims[0], 0u);
  EXPECT_EQ(trv_hdf_close(fid, &record), 0);

  // A location that is no longer open cannot tell absence from failure.
  dims = {7, 7};
  // The closed fid gives a negative result, and dims keep their 7s.
  EXPECT_LT(trv_dataset_get_ndsize(fid, "/absent", 1, dims.data()), 0);
  EXPECT_EQ(dims[0], 7u);
}

TEST_F(Hdf5, WrongRankIsAFormatErrorNamingBothRanks)
{
  const hid_t fid = create_with({2, 3});
  std::array<unsigned long long, 1> dims{};
  // A 2x3 dataset read as rank 1 returns -1 and records TRV_IO_ERROR naming both ranks.
  EXPECT_EQ(trv_dataset_get_ndsize(fid, "/x", 1, dims.data()), -1);
  const auto error = trv::test::current_error();
  EXPECT_EQ(error.code, TRV_IO_ERROR);
  EXPECT_NE(error.message.find("Corrupt datafile - dimensions of dataset /x are incorrect (was expecting 1, got 2)"),
            std::string::npos)
      << error.message;
  trv_hdf_close(fid, &record);
}

TEST_F(Hdf5, CheckedReadRefusesOtherExtentsWithoutReading)
{
  const hid_t fid = create_with({2, 3});
  std::vector<int> buffer(6, -1);
  const unsigned long long wrong[2] = {2, 4};
  // Extents {2, 4} do not match {2, 3}, so nothing is read and the buffer keeps its -1s; a rank-1
  // request for all six values is refused the same way.
  EXPECT_EQ(trv_dataset_read_int(fid, "/x", 2, wrong, buffer.data()), -1);
  EXPECT_EQ(buffer, std::vector<int>(6, -1));
  EXPECT_NE(trv::test::current_error().message.find("Corrupt datafile - dimensions of dataset /x are incorrect"),
            std::string::npos);
  const unsigned long long fewer_dims[1] = {6};
  EXPECT_EQ(trv_dataset_read_int(fid, "/x", 1, fewer_dims, buffer.data()), -1);

  const unsigned long long right[2] = {2, 3};
  EXPECT_EQ(trv_dataset_read_int(fid, "/x", 2, right, buffer.data()), 0);
  EXPECT_EQ(buffer, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  std::vector<double> wide(6);
  // The double reader converts the same stored ints, so element 5 reads 5.0.
  EXPECT_EQ(trv_dataset_read_double(fid, "/x", 2, right, wide.data()), 0);
  EXPECT_DOUBLE_EQ(wide[5], 5.0);
  trv_hdf_close(fid, &record);
}

TEST_F(Hdf5, HyperslabReadTakesTheBlockAtTheOffset)
{
  const hid_t fid = create_with({10});
  const unsigned long long offset = 3, count = 4;
  std::array<std::int64_t, 4> block{};
  // Offset 3 and count 4 over 0..9 select 3, 4, 5, 6, converted to the int64 type the caller
  // names; a missing dataset returns -1.
  EXPECT_GE(trv_dataset_read_offset(fid, "/x", 1, &offset, &count, H5T_NATIVE_INT64, block.data()), 0);
  EXPECT_EQ(block, (std::array<std::int64_t, 4>{3, 4, 5, 6}));
  EXPECT_EQ(trv_dataset_read_offset(fid, "/missing", 1, &offset, &count, H5T_NATIVE_INT64, block.data()), -1);
  trv_hdf_close(fid, &record);
}

TEST_F(Hdf5, AppendWritesAfterTheCurrentLength)
{
  const std::string name = (dir / "seq.h5").string();
  const hid_t fid = trv_hdf_create(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT, &record);
  ASSERT_GE(fid, 0);
  // The dataset starts empty with an unlimited maximum and a chunked layout, which HDF5 requires
  // before an extent can grow.
  const hsize_t start = 0, unlimited = H5S_UNLIMITED, chunk = 8;
  const hid_t space = H5Screate_simple(1, &start, &unlimited);
  const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
  H5Pset_chunk(plist, 1, &chunk);
  const hid_t dset = H5Dcreate2(fid, "/seqdb", H5T_NATIVE_UCHAR, space, H5P_DEFAULT, plist, H5P_DEFAULT);
  ASSERT_GE(dset, 0);
  unsigned long long length = 0;
  std::array<unsigned char, 10> first{};
  for (int i = 0; i < 10; ++i) first[i] = static_cast<unsigned char>(i + 1);
  // Each append grows the dataset by n, writes at the old length and then advances length: 0, then
  // 10, then 15.
  ASSERT_GE(trv_dataset_append_uchar(dset, &length, 10, first.data()), 0);
  ASSERT_EQ(length, 10u);
  const std::array<unsigned char, 5> more{200, 201, 202, 203, 255};
  ASSERT_GE(trv_dataset_append_uchar(dset, &length, 5, more.data()), 0);
  EXPECT_EQ(length, 15u);
  H5Dclose(dset);
  H5Pclose(plist);
  H5Sclose(space);

  std::array<unsigned char, 15> all{};
  const unsigned long long extent = 15;
  ASSERT_EQ(trv_dataset_read(fid, "/seqdb", 1, &extent, H5T_NATIVE_UCHAR, all.data()), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(all[i], i + 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(all[10 + i], more[i]);
  EXPECT_EQ(trv_hdf_close(fid, &record), 0);
}

TEST_F(Hdf5, CompressedNameIsWrittenPlainAndGzippedAtClose)
{
  const std::string name = (dir / "db.hdf5.gz").string();
  // A ".gz" name marks the record compressed and makes HDF5 work on a different plain file that
  // already exists. The close gzips that file into the given name, removes it and clears both
  // names; 0x1f 0x8b are the gzip magic bytes.
  hid_t fid = trv_hdf_create(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT, &record);
  ASSERT_GE(fid, 0);
  EXPECT_TRUE(record.compressed);
  EXPECT_EQ(record.given_path, name);
  EXPECT_NE(record.prepared_path, name);
  EXPECT_TRUE(std::filesystem::exists(record.prepared_path));
  const std::string temporary = record.prepared_path;
  const hsize_t n = 3;
  const int values[3] = {7, 8, 9};
  ASSERT_GE(H5LTmake_dataset_int(fid, "/nseqdb", 1, &n, values), 0);
  ASSERT_EQ(trv_hdf_close(fid, &record), 0);
  EXPECT_TRUE(record.given_path.empty());
  EXPECT_TRUE(record.prepared_path.empty());
  EXPECT_FALSE(std::filesystem::exists(temporary));
  const std::string gz = trv::test::read_file(name);
  ASSERT_GE(gz.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);

  // Read back through a temporary plain copy, which the close removes.
  fid = trv_hdf_open(name.c_str(), 0, H5P_DEFAULT, &record);
  ASSERT_GE(fid, 0);
  EXPECT_EQ(record.mode, "r");
  const std::string copy = record.prepared_path;
  int back[3] = {};
  EXPECT_EQ(trv_dataset_read_int(fid, "/nseqdb", 1, &n, back), 0);
  EXPECT_EQ(back[2], 9);
  EXPECT_EQ(trv_hdf_close(fid, &record), 0);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));

  // Opened read-write, the file is uncompressed first and what is added
  // is compressed back into its name at close.
  fid = trv_hdf_open(name.c_str(), 1, H5P_DEFAULT, &record);
  ASSERT_GE(fid, 0);
  EXPECT_EQ(record.mode, "w+");
  ASSERT_GE(H5LTmake_dataset_int(fid, "/more", 1, &n, values), 0);
  ASSERT_EQ(trv_hdf_close(fid, &record), 0);
  // The scratch directory is empty again after the write-back; reopening then shows both the new
  // dataset and the old one.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  fid = trv_hdf_open(name.c_str(), 0, H5P_DEFAULT, &record);
  ASSERT_GE(fid, 0);
  EXPECT_EQ(trv_dataset_read_int(fid, "/more", 1, &n, back), 0);
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(trv_dataset_read_int(fid, "/nseqdb", 1, &n, back), 0);
  EXPECT_EQ(trv_hdf_close(fid, &record), 0);
}

TEST_F(Hdf5, FailedOpenLeavesNoNamesAndNoTemporaryCopy)
{
  const auto not_hdf5 = dir.write("plain.txt", "not an HDF5 file\n");
  const std::string gz = not_hdf5.string() + ".gz";
  ASSERT_EQ(std::system(("gzip -c " + not_hdf5.string() + " > " + gz).c_str()), 0);
  for (const std::string& name : {(dir / "absent.h5").string(), gz}) {
    SCOPED_TRACE(name);
    // A gzipped file that is not HDF5 fails just like an absent one, leaving no names and no copy.
    EXPECT_EQ(trv_hdf_open(name.c_str(), 0, H5P_DEFAULT, &record), -1);
    EXPECT_TRUE(record.given_path.empty());
    EXPECT_TRUE(record.prepared_path.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(Hdf5, ErrorStackBecomesOneTarvesseError)
{
  H5Eclear2(H5E_DEFAULT);
  // With an empty HDF5 error stack the handler still records a TARVESSE error, using a generic
  // HDF5 text.
  trv_hdf_handle_error();
  auto error = trv::test::current_error();
  EXPECT_EQ(error.code, TRV_TARVESSE_ERROR);
  EXPECT_NE(error.message.find("hdf5err"), std::string::npos);
  EXPECT_NE(error.message.find("Generic error in HDF5 library"), std::string::npos);

  const hid_t fid = create_with({1});
  EXPECT_LT(H5Dopen2(fid, "/missing", H5P_DEFAULT), 0);
  // After a real failure an error is pending, and the handler records the stack's entries instead
  // of the generic text and writes one log record.
  EXPECT_TRUE(trv::hdf_error_pending());
  trv::test::LogCapture log;
  trv_hdf_handle_error();
  error = trv::test::current_error();
  EXPECT_EQ(error.code, TRV_TARVESSE_ERROR);
  EXPECT_NE(error.message.find("hdf5err"), std::string::npos);
  EXPECT_EQ(error.message.find("Generic error"), std::string::npos) << error.message;
  EXPECT_EQ(log.records().size(), 1u);
  trv_hdf_close(fid, &record);
}

}  // namespace
