// Tests of the commands that read template structures: PIR entries of
// structures and sequences, and a fixture whose atom files are copies of
// one data directory in a scratch directory that its io_data searches.
#pragma once

#include "alignment/sequence/read_alignment_module.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv::test {

// A PIR entry of residues 1..n of chain A of the atom file `file`, n the
// residues of `row` (gaps "-" and chain breaks "/" do not count).
inline std::string pir_structure_entry(const std::string& code, const std::string& file, const std::string& row)
{
  int n = 0;
  for (char c : row) n += c != '-' && c != '/';
  return ">P1;" + code + "\nstructureX:" + file + ":1:A:" + std::to_string(n) + ":A::::\n" + row + "*\n";
}

// A PIR entry of a sequence without structure.
inline std::string pir_sequence_entry(const std::string& code, const std::string& row)
{
  return ">P1;" + code + "\nsequence:" + code + "::::::::\n" + row + "*\n";
}

class TemplateFilesTest : public ::testing::Test {
protected:
  // `subdirectory` of the test data holds the atom files.
  explicit TemplateFilesTest(std::string subdirectory) : subdirectory_(std::move(subdirectory)) {}

  void SetUp() override
  {
    load_messages();
    ASSERT_EQ(read_shipped_restyp(*libs), 0);
    trv_error_clear();
    for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(TRV_TEST_DATA_DIR) / subdirectory_))
      std::filesystem::copy_file(f.path(), dir / f.path().filename().string());
    dirs[0] = const_cast<char*>(dir.path().c_str());
    io.atom_dirs = dirs;
    notes.on();
  }
  // Replaces `into` by the alignment of the PIR text and clears the log.
  void read_pir(alignment& into, const std::string& text)
  {
    memory_alignment::init_alignment(into);
    OpenFile fh(dir.write("aln.pir", text).string(), "r");
    const std::vector<std::string_view> codes = {"all"};
    read_alignment_module::read_alignment(fh, codes, {}, into, io, false, "PIR", *libs);
    fh.close();
    log.clear();
  }
  void read_pir(const std::string& text) { read_pir(*aln, text); }

  Libraries libs;
  Alignment aln;
  TempDir dir;
  LogCapture log;
  NotesSwitch notes;
  char* dirs[2] = {nullptr, nullptr};
  io_data io{};

private:
  std::string subdirectory_;
};

}  // namespace trv::test
