// Test fixtures for sequence databases: a database with the residue-type
// library, text databases written to a temporary directory, and binary
// database files written here with the HDF5 API from plain arrays (so that
// tests can make them malformed on purpose).
#pragma once

#include "objects/memory_sequence_db.hpp"
#include "runtime/failure.hpp"
#include "runtime/hdf5_files.hpp"
#include "seqdb/read_sequence_db_module.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>
#include <glib.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trv::test {

// The datasets of a binary database as plain arrays; each is written only
// when it is not empty, so an empty file has no datasets.
struct BinaryDatabase {
  std::vector<std::int64_t> iseqdb;
  std::vector<std::int32_t> nseqdb;
  std::vector<float> resoldb;
  std::string prottypdb;                 // one character per chain
  std::vector<std::string> codep;        // padded to 40 when written
  std::vector<unsigned char> seqdb;

  // A consistent database of chains with the given lengths: codes "c1",
  // "c2", ..., types "S" and "X" in turn, resolutions 1.5 + chain, and
  // residue k (from 0) of chain i (from 0) the byte (i * 7 + k) % 20 + 1.
  static BinaryDatabase of_lengths(const std::vector<std::int32_t>& lengths)
  {
    BinaryDatabase b;
    std::int64_t start = 1;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      b.iseqdb.push_back(start);
      b.nseqdb.push_back(lengths[i]);
      b.resoldb.push_back(1.5f + static_cast<float>(i));
      b.prottypdb += i % 2 == 0 ? 'S' : 'X';
      b.codep.push_back("c" + std::to_string(i + 1));
      for (std::int32_t k = 0; k < lengths[i]; ++k)
        b.seqdb.push_back(static_cast<unsigned char>((i * 7 + static_cast<std::size_t>(k)) % 20 + 1));
      start += lengths[i];
    }
    return b;
  }
  // The byte of residue k (from 0) of chain i (from 0) as of_lengths makes it.
  static std::int8_t residue(std::size_t i, std::size_t k) { return static_cast<std::int8_t>((i * 7 + k) % 20 + 1); }

  void write(const std::filesystem::path& path) const
  {
    const hid_t fid = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(fid, 0);
    auto extent = [](std::size_t n) { return static_cast<hsize_t>(n); };
    if (!iseqdb.empty()) {
      const hsize_t n = extent(iseqdb.size());
      ASSERT_GE(H5LTmake_dataset(fid, "/iseqdb", 1, &n, H5T_NATIVE_INT64, iseqdb.data()), 0);
    }
    if (!nseqdb.empty()) {
      const hsize_t n = extent(nseqdb.size());
      ASSERT_GE(H5LTmake_dataset_int(fid, "/nseqdb", 1, &n, nseqdb.data()), 0);
    }
    if (!resoldb.empty()) {
      const hsize_t n = extent(resoldb.size());
      ASSERT_GE(H5LTmake_dataset_float(fid, "/resoldb", 1, &n, resoldb.data()), 0);
    }
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_strpad(type, H5T_STR_SPACEPAD);
    if (!prottypdb.empty()) {
      const hsize_t n = extent(prottypdb.size());
      H5Tset_size(type, 1);
      ASSERT_GE(H5LTmake_dataset(fid, "/prottypdb", 1, &n, type, prottypdb.data()), 0);
    }
    if (!codep.empty()) {
      std::string block;
      for (const auto& c : codep) block += c + std::string(40 - c.size(), ' ');
      const hsize_t n = extent(codep.size());
      H5Tset_size(type, 40);
      ASSERT_GE(H5LTmake_dataset(fid, "/codep", 1, &n, type, block.data()), 0);
    }
    H5Tclose(type);
    if (!seqdb.empty()) {
      const hsize_t n = extent(seqdb.size());
      ASSERT_GE(H5LTmake_dataset(fid, "/seqdb", 1, &n, H5T_NATIVE_UCHAR, seqdb.data()), 0);
    }
    ASSERT_GE(H5Fclose(fid), 0);
  }
};

// Number of HDF5 objects of any kind open in the process.
inline ssize_t open_hdf5_objects() { return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL); }

class SeqdbFixture : public ::testing::Test {
protected:
  void SetUp() override
  {
    load_messages();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are expected; keep stderr quiet
    ASSERT_EQ(read_shipped_restyp(*libs), 0);
    std::filesystem::create_directory(tmp());
    g_setenv("TARVESSE_TMPDIR", tmp().c_str(), TRUE);
    memory_sequence_db::new_sequence_db(db);
    trv_error_clear();
  }
  void TearDown() override
  {
    if (db) memory_sequence_db::free_sequence_db(db);
    g_unsetenv("TARVESSE_TMPDIR");
  }

  std::filesystem::path tmp() const { return dir / "tmp"; }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Runs the read command; false when it failed.
  bool read(const std::string& file, const std::string& format, const std::string& chains_list = "all",
            bool clean = false, std::int32_t shortest = 0, std::int32_t longest = INT_MAX)
  {
    try {
      read_sequence_db_module::read_sequence_db(chains_list, file, format, *db, clean, shortest, longest, *libs);
    } catch (const Failure&) {
      return false;
    }
    return true;
  }
  // Writes `text` as a file of the directory and reads it.
  bool read_text(const std::string& text, const std::string& format, const std::string& chains_list = "all",
                 bool clean = false, std::int32_t shortest = 0, std::int32_t longest = INT_MAX)
  {
    return read(dir.write("db.txt", text).string(), format, chains_list, clean, shortest, longest);
  }

  // The residues of database chain i (1-based) as window entry j holds them.
  static std::vector<int> residues_of(const sequence_db& d, const sequence_db_window& w, int i, int j)
  {
    std::vector<int> out;
    for (int k = 1; k <= d.nseqdb(i); ++k) out.push_back(w.seq(static_cast<int>(w.iseq(j) - w.iseq(1) + k)));
    return out;
  }

  Libraries libs;
  sequence_db* db = nullptr;
  TempDir dir;
  LogCapture log;
};

}  // namespace trv::test
