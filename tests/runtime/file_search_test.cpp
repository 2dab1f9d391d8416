/*
 * Tests the structure-file search. trv_pdb_filename_get tries a code in each listed directory with
 * a fixed series of extensions, an optional "pdb" prefix, compressed variants and a subdirectory
 * such as ab for 1abc. It returns the first hit as an allocated name with ierr 0, or null with
 * ierr 1 and a TRV_IO_ERROR that lists the search. A compressed hit is reported without its
 * compression suffix. trv_fullfn searches extensions given by the caller, and pdbnam_ throws
 * trv::Failure on a miss.
 */
#include "runtime/file_search.hpp"

#include "runtime/failure.hpp"
#include "support/file_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using trv::test::current_error;
using trv::test::FileTest;
using trv::test::TempDir;

namespace {

// Turns a null result into empty text and frees the returned name.
std::string found_or_empty(char* found)
{
  std::string result = found ? found : "";
  g_free(found);
  return result;
}

}  // namespace

// Each case creates the files listed (relative to the search directory)
// and expects the candidate that the search order reaches first.
TEST_F(FileTest, StructureFileSearchOrder)
{
  struct Case {
    std::vector<std::string> present;
    std::string expected;  // relative to the directory; "" for no hit
  };
  // Read in turn, the rows give the order inside one directory. The bare code comes first, then
  // each extension, then the subdirectory, and only after those the "pdb"-prefixed names in the
  // same two places. The last row shows that wrong extensions and longer codes never match.
  const std::vector<Case> cases = {
      {{"1abc", "1abc.atm"}, "1abc"},
      {{"1abc.atm.gz", "1abc.pdb"}, "1abc.atm"},
      {{"1abc.crd", "ab/1abc"}, "1abc.crd"},
      {{"1abc.crd.xz", "ab/1abc"}, "1abc.crd"},
      {{"ab/1abc.ent.bz2", "pdb1abc"}, "ab/1abc.ent"},
      {{"pdb1abc.ent", "ab/pdb1abc"}, "pdb1abc.ent"},
      {{"ab/pdb1abc.ent.Z"}, "ab/pdb1abc.ent"},
      {{"1abc.txt", "1abcd", "ab/1abc.txt", "ab/pdb1abc.gz.txt"}, ""},
  };
  for (const Case& c : cases) {
    TempDir d;
    fs::create_directory(d / "ab");
    for (const auto& name : c.present) d.write(name, "x");
    const std::string base = d.path().string();
    // The unreachable first directory is passed over without an error; the list ends at nullptr.
    char* dirs[] = {const_cast<char*>("/nonexistent"), const_cast<char*>(base.c_str()), nullptr};
    int ierr = 0;
    const std::string found = found_or_empty(trv_pdb_filename_get("1abc", dirs, &ierr));
    EXPECT_EQ(found, c.expected.empty() ? "" : base + "/" + c.expected) << c.present[0];
    EXPECT_EQ(ierr, c.expected.empty() ? 1 : 0);
  }
}

TEST_F(FileTest, PdbSubdirectoryComesFromTheNameBeforeItsExtension)
{
  fs::create_directory(dir / "ab");
  dir.write("ab/1abc.pdb", "x");
  dir.write("ab/pdb1abc.ent", "x");
  const std::string base = dir.path().string();
  char* dirs[] = {const_cast<char*>(base.c_str()), nullptr};
  int ierr = 0;
  // Both names find their file under ab, so neither the extension nor the prefix shifts the
  // subdirectory.
  EXPECT_EQ(found_or_empty(trv_pdb_filename_get("1abc.pdb", dirs, &ierr)), base + "/ab/1abc.pdb");
  EXPECT_EQ(found_or_empty(trv_pdb_filename_get("pdb1abc.ent", dirs, &ierr)), base + "/ab/pdb1abc.ent");
}

TEST_F(FileTest, NameThatExistsAsGivenIsReturnedUnchanged)
{
  dir.write("model.pdb.gz", "x");
  const std::string name = path("model.pdb");
  // ierr starts at 1 to show that a hit resets it. model.pdb.gz makes model.pdb count as existing,
  // and with no directory list that name is returned unchanged; pdbnam_ stores the same name in
  // found.
  int ierr = 1;
  EXPECT_EQ(found_or_empty(trv_pdb_filename_get(name.c_str(), nullptr, &ierr)), name);
  EXPECT_EQ(ierr, 0);
  char* found = nullptr;
  trv::pdbnam_(nullptr, name.c_str(), found);
  EXPECT_STREQ(found, name.c_str());
  g_free(found);
}

TEST_F(FileTest, MissesAreReportedWithTheSearchLists)
{
  const std::string base = dir.path().string();
  char* dirs[] = {const_cast<char*>(base.c_str()), const_cast<char*>("/x"), nullptr};
  int ierr = 0;
  EXPECT_EQ(trv_pdb_filename_get("1abc", dirs, &ierr), nullptr);
  EXPECT_EQ(ierr, 1);
  auto err = current_error();
  EXPECT_EQ(err.code, TRV_IO_ERROR);
  // Directories are joined by colons, and the leading empty entry among the extensions stands for
  // the bare name; trv_fullfn with null lists prints both lists empty.
  EXPECT_EQ(err.message, "pdbnam_____E> Filename for PDB code not found: 1abc\n"
                         "              Directories: " + base + ":/x\n"
                         "              Extensions : :.atm:.pdb:.ent:.cif:.crd\n"
                         "              (Also tried prepending 'pdb', looking for .Z, .gz, .bz2, .7z, .xz,\n"
                         "              and trying PDB-style subdirectories - e.g. ab for pdb1abc.ent)\n");

  char* exts[] = {const_cast<char*>(".ali"), nullptr};
  EXPECT_EQ(trv_fullfn("seq", dirs, exts, &ierr), nullptr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(current_error().message, "trv_fullfn_E> File not found: seq\n"
                                     "              Directories: " + base + ":/x\n"
                                     "              Extensions : .ali\n"
                                     "              Prefixes   : nothing, pdb\n");
  EXPECT_EQ(trv_fullfn("seq", nullptr, nullptr, &ierr), nullptr);
  EXPECT_NE(current_error().message.find("Directories: \n              Extensions : \n"), std::string::npos);

  dir.write("pdbseq.ali", "x");
  // This hit comes from the "pdb" prefix, which trv_fullfn also tries.
  EXPECT_EQ(found_or_empty(trv_fullfn("seq", dirs, exts, &ierr)), base + "/pdbseq.ali");
  EXPECT_EQ(ierr, 0);

  char* found = g_strdup("stale");
  // On a miss pdbnam_ leaves found null before throwing.
  EXPECT_THROW(trv::pdbnam_(dirs, "9zzz", found), trv::Failure);
  EXPECT_EQ(found, nullptr);
}
