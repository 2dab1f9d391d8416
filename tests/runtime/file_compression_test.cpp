/*
 * Exercises how trv_file handles compressed files. Opening a plain name for reading finds a
 * compressed file with a known suffix, uncompresses it into a temporary copy (by a program or a
 * built-in decoder) and deletes that copy at close. Opening a compressed name for writing collects
 * the text in a temporary file that is compressed into place at close. Local helpers read or write
 * whole files through open and close, change the working directory for a scope, and put a scripted
 * program first in PATH. Each test works in the FileTest fixture directory and checks the log,
 * current_error() and that temp_files() ends empty.
 */
#include "runtime/file_compression.hpp"

#include "runtime/file_lines.hpp"
#include "runtime/trv_file.hpp"
#include "support/file_fixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using trv::test::contents_of;
using trv::test::current_error;
using trv::test::FileTest;
using trv::test::filter_file;
using trv::test::have_program;
using trv::test::read_file;

namespace {

// Mixes a CRLF line end with an LF one, and the round trips below expect both back unchanged.
const std::string content = "ATOM      1  N   MET A   1      27.340  24.430   2.614\r\nEND\n";

// Reads a whole file by name through the library.
std::string read_through_library(const std::string& name)
{
  trv_file* fh = trv_file_open(name.c_str(), "r");
  // Returns marker texts instead of content, so an EXPECT_EQ against content fails and shows which
  // step went wrong.
  if (!fh) return "<open failed>";
  std::string text = trv::test::contents_of(fh);
  int ierr = 0;
  // Close is where the temporary uncompressed copy goes away and where late errors surface, so its
  // ierr decides the result even after a good read.
  trv_file_close(fh, &ierr);
  return ierr ? "<close failed>" : text;
}

// Writes `text` to `name` through the library.
int write_through_library(const std::string& name, const std::string& text)
{
  // Returns 1 when open fails, otherwise close's ierr, because compression of output only runs at
  // close.
  trv_file* fh = trv_file_open(name.c_str(), "w");
  if (!fh) return 1;
  trv::writetextf_(fh, text);
  int ierr = 0;
  trv_file_close(fh, &ierr);
  return ierr;
}

// Makes the current directory `d` for the lifetime of the object.
struct InDirectory {
  // A default member initializer runs before the constructor body, so the previous directory is
  // saved before the change.
  fs::path old = fs::current_path();
  explicit InDirectory(const fs::path& d) { fs::current_path(d); }
  // Restores the saved directory even when the test has deleted the one it entered.
  ~InDirectory() { fs::current_path(old); }
};

// Puts a directory with stand-ins of the compression programs first in PATH.
void install_fake_program(const fs::path& bin, const std::string& name, const std::string& script)
{
  fs::create_directories(bin);
  // The shebang line makes the script runnable as a program.
  std::ofstream(bin / name) << "#!/bin/sh\n" << script << "\n";
  // owner_all gives the owner execute permission, which PATH lookup needs.
  fs::permissions(bin / name, fs::perms::owner_all);
  // Prepending bin makes the script win over an installed program of the same name; PATH is not
  // restored here.
  const std::string path = bin.string() + ":" + g_getenv("PATH");
  g_setenv("PATH", path.c_str(), TRUE);
}

}  // namespace

TEST_F(FileTest, CompressedInputIsFoundAndItsTemporaryCopyRemoved)
{
  // Logging is turned on before the open so the note with the uncompress command is recorded for
  // log.contains.
  trv_log_set(1, 1);
  const std::string plain = dir.write("m.plain", content).string();
  ASSERT_TRUE(filter_file("gzip -c", plain, path("m.pdb.gz")));
  // Only m.pdb.gz exists, so the plain name must be resolved to the compressed file.
  EXPECT_EQ(read_through_library(path("m.pdb")), content);
  // The expected text stops at "m.pdb." because the rest of the temporary name is not fixed;
  // contains matches it as part of the record.
  EXPECT_TRUE(log.contains("Uncompressing compressed file with system command:\ngzip -d -c " + path("m.pdb.gz") +
                           " > " + tmp().string() + "/m.pdb."));
  EXPECT_TRUE(temp_files().empty());
  // Naming the compressed file directly must give the same bytes and also leave no copy.
  EXPECT_EQ(read_through_library(path("m.pdb.gz")), content) << "the compressed name itself";
  EXPECT_TRUE(temp_files().empty());
  // Shows that the uncompressed copy went to tmp() and not next to the compressed file.
  EXPECT_FALSE(fs::exists(path("m.pdb"))) << "nothing is made next to the compressed file";
}

TEST_F(FileTest, EveryCompressedFormReadsTheSameBytes)
{
  const std::string plain = dir.write("m.plain", content).string();
  struct Form {
    const char* suffix;
    const char* program;
    const char* tool;
  };
  const Form forms[] = {
      {".gz", "gzip", "gzip -c"},
      {".bz2", "bzip2", "bzip2 -c"},
      {".xz", "xz", "xz -c"},
      {".Z", "compress", "compress -c"},
  };
  for (const Form& f : forms) {
    // Forms whose program is not installed are skipped, so on a bare system this test checks
    // little.
    if (!have_program(f.program)) continue;
    const std::string compressed = path(std::string("m") + f.suffix);
    ASSERT_TRUE(filter_file(f.tool, plain, compressed)) << f.tool;
    EXPECT_EQ(read_through_library(compressed), content) << f.suffix;
    // The plain name "m" must also find m.gz, m.bz2 and so on.
    EXPECT_EQ(read_through_library(path("m")), content) << f.suffix << " found from the plain name";
    // Removed so that the plain name in the next round can only find the next form's file.
    fs::remove(compressed);
  }
  if (have_program("7za")) {
    // Run from inside dir so the archive holds m.plain with no directory part.
    ASSERT_EQ(std::system(("cd " + dir.path().string() + " && 7za a -bd m.7z m.plain >/dev/null").c_str()), 0);
    EXPECT_EQ(read_through_library(path("m.7z")), content);
  }
  // Checked once after all forms, since every read closes its handle.
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(FileTest, CompressedOutputReplacesAnOlderFile)
{
  trv_log_set(1, 1);
  // These bytes are not gzip data, so zcat succeeding below proves the file was replaced, not
  // appended to.
  dir.write("out.pdb.gz", "older contents");
  ASSERT_EQ(write_through_library(path("out.pdb.gz"), content), 0);
  // The note shows the temporary file being compressed into the target at close.
  EXPECT_TRUE(log.contains("Compressing file with system command:\ngzip -c " + tmp().string() + "/out.pdb."));
  ASSERT_TRUE(filter_file("zcat", path("out.pdb.gz"), path("restored")));
  EXPECT_EQ(read_file(dir / "restored"), content);
  EXPECT_TRUE(temp_files().empty());

  for (const char* suffix : {".bz2", ".xz"}) {
    const std::string name = path(std::string("out") + suffix);
    // bz2 and xz output are round-tripped through the library's own reader, without an outside
    // program.
    ASSERT_EQ(write_through_library(name, content), 0) << suffix;
    EXPECT_EQ(read_through_library(name), content) << suffix;
  }
  ASSERT_EQ(write_through_library(path("out.Z"), content), 0);
  // The first two bytes are compared with gzip's header bytes.
  EXPECT_EQ(read_file(dir / "out.Z").substr(0, 2), "\x1f\x8b") << ".Z output is written in gzip form";
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(FileTest, SevenZipOutputFailsAtClose)
{
  dir.write("out.7z", "older archive");
  // Open and write succeed; the format is only rejected when close tries to compress.
  trv_file* fh = trv_file_open(path("out.7z").c_str(), "w");
  ASSERT_NE(fh, nullptr);
  trv::writetextf_(fh, content);
  int ierr = 0;
  trv_file_close(fh, &ierr);
  // Close reports the failure through ierr as 1.
  EXPECT_EQ(ierr, 1);
  const auto err = current_error();
  EXPECT_EQ(err.code, TRV_NOT_IMPLEMENTED_ERROR);
  EXPECT_EQ(err.message, "trv_file_u_E> Cannot currently compress " + path("out.7z") + ": format not supported\n");
  EXPECT_EQ(read_file(dir / "out.7z"), "older archive") << "the older file is not removed for nothing";
  // Unlike every other test, one temporary file is expected to remain here.
  ASSERT_EQ(temp_files().size(), 1u) << "the written data stay in the temporary file";
  // That leftover file holds exactly what was written, so no data is lost.
  EXPECT_EQ(read_file(tmp() / temp_files()[0]), content);
}

TEST_F(FileTest, FlaggedCloseSkipsCompressionAndRemovesTheInputCopy)
{
  const std::string plain = dir.write("m.plain", content).string();
  ASSERT_TRUE(filter_file("gzip -c", plain, path("m.pdb.gz")));
  // Opening the plain name uncompresses m.pdb.gz into a temporary copy before the flag is set.
  trv_file* in = trv_file_open(path("m.pdb").c_str(), "r");
  ASSERT_NE(in, nullptr);
  // store_error marks the handle as failed with EIO, which is what makes the close below a flagged
  // one.
  trv::store_error(*in, EIO);
  // ierr is passed in as 1; close leaves it at 1 and, as checked below, writes no log records.
  int ierr = 1;
  trv_file_close(in, &ierr);
  EXPECT_EQ(ierr, 1);
  // Even a flagged close deletes the temporary input copy.
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(log.records().empty()) << "no error check at a flagged close";

  trv_file* out = trv_file_open(path("new.pdb.gz").c_str(), "w");
  ASSERT_NE(out, nullptr);
  trv::writetextf_(out, content);
  ierr = 1;
  // With ierr 1 the written temporary data are not compressed into place, so the target never
  // appears.
  trv_file_close(out, &ierr);
  EXPECT_FALSE(fs::exists(path("new.pdb.gz")));
}

// .Z input is still uncompressed by a program (gzip).
TEST_F(FileTest, FailedDecompressorFailsTheOpen)
{
  // The script prints its third argument, the file named after gzip -d -c, and exits 2, so output
  // looks complete but the exit code fails the open.
  install_fake_program(dir / "bin", "gzip", "cat \"$3\"; exit 2");
  dir.write("m.pdb.Z", "not really compressed");
  // The .Z file is found from the plain name and handed to the scripted gzip, whose exit code
  // makes the open return null.
  EXPECT_EQ(trv_file_open(path("m.pdb").c_str(), "r"), nullptr);
  const auto err = current_error();
  EXPECT_EQ(err.code, TRV_TARVESSE_ERROR);
  // The message quotes the program's exit code and the command without the output redirection.
  EXPECT_EQ(err.message, "trv_system_E> System command failed with code 2: gzip -d -c " + path("m.pdb.Z") + "\n");
  // The partly filled temporary copy is deleted when the command fails.
  EXPECT_TRUE(temp_files().empty());
}

namespace {

// The CRC-32 of .xz headers (reflected, polynomial 0xEDB88320).
std::uint32_t xz_crc32(const unsigned char* p, std::size_t n)
{
  // Starts from all ones and inverts at the end, as CRC-32 requires.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only on a set bit without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Sets the dictionary of the LZMA2 filter in the first block header of the
// .xz stream `bytes` to 4 GiB - 1 (property byte 40) and writes the header's
// CRC again; false when the header is not the expected one.
bool ask_for_huge_dictionary(std::string& bytes)
{
  auto* b = reinterpret_cast<unsigned char*>(bytes.data());
  // The stream header takes 12 bytes, so the first block header starts at 12.
  constexpr std::size_t start = 12;  // after the stream header
  if (bytes.size() < start + 12) return false;
  // The first header byte counts 4-byte units minus one: a byte of 2 gives (2 + 1) * 4 = 12 header
  // bytes, the last 4 being its CRC.
  const std::size_t size = (b[start] + 1u) * 4u;
  if (bytes.size() < start + size) return false;
  // Skips the size byte and the flags byte to reach the optional size fields.
  std::size_t at = start + 2;
  const auto skip_number = [&] {
    while (at < start + size && (b[at] & 0x80) != 0) ++at;
    ++at;
  };
  // Flag bit 0x40 says a compressed size is present, bit 0x80 an uncompressed size; they are
  // skipped in that order.
  if ((b[start + 1] & 0x40) != 0) skip_number();  // compressed size
  if ((b[start + 1] & 0x80) != 0) skip_number();  // uncompressed size
  // Accepts only a filter with ID 0x21 and a one-byte property field lying wholly before the CRC.
  if (at + 3 > start + size - 4 || b[at] != 0x21 || b[at + 1] != 0x01) return false;
  b[at + 2] = 40;
  // The CRC covers the header up to, but not including, its own 4 bytes.
  const std::uint32_t crc = xz_crc32(b + start, size - 4);
  // Stored little-endian: byte k takes bits 8k to 8k+7.
  for (int k = 0; k < 4; ++k) b[start + size - 4 + static_cast<std::size_t>(k)] = static_cast<unsigned char>(crc >> (8 * k));
  return true;
}

}  // namespace

// gzip, bzip2 and xz input is uncompressed in the library, with the
// programs' verdicts: damaged input fails as their exit codes would, and
// what they accept after the data is accepted.
TEST_F(FileTest, BuiltInDecodersAnswerAsThePrograms)
{
  // Logging is on because successful cases check the uncompress note.
  trv_log_set(1, 1);
  std::string big;
  // 3000 lines make the compressed data long enough that cutting or damaging the middle hits
  // compressed content.
  for (int i = 0; i < 3000; ++i) big += "ATOM " + std::to_string(i * 7919 % 100003) + "\n";
  const std::string plain = dir.write("big.plain", big).string();
  struct Form {
    const char* suffix;
    const char* tool;
    const char* program;  // the program named in the note and the message
  };
  const Form forms[] = {
      {".gz", "gzip -c", "gzip -d -c"},
      {".bz2", "bzip2 -c", "bzip2 -d -c"},
      {".xz", "xz -c", "xz -d -c"},
  };
  // huge_dictionary: the LZMA2 filter of the first block header asks for a
  // dictionary of 4 GiB (its header CRC made good again).
  enum Change { cut, damage, garbage, zeros, twice, empty, huge_dictionary };
  struct Case {
    const char* suffix;
    Change change;
    // Codes other than 0 are the exit codes the programs give for that input, and the expected
    // message quotes them.
    int code;  // 0: reads the plain text (twice for `twice`)
  };
  // The same change can get different answers per form: trailing garbage fails .gz with 2 and .xz
  // with 1, but .bz2 accepts it.
  const Case cases[] = {
      {".gz", cut, 1},     {".gz", damage, 1},   {".gz", garbage, 2}, {".gz", zeros, 0},
      {".gz", twice, 0},   {".bz2", cut, 2},     {".bz2", damage, 2}, {".bz2", garbage, 0},
      {".bz2", twice, 0},  {".bz2", empty, 2},   {".xz", cut, 1},     {".xz", damage, 1},
      {".xz", garbage, 1}, {".xz", zeros, 0},    {".xz", twice, 0},   {".xz", empty, 1},
      {".xz", huge_dictionary, 1},
  };
  for (const Case& c : cases) {
    // Dereferenced without a check, so every case suffix must appear in forms.
    const Form& form = *std::find_if(std::begin(forms), std::end(forms),
                                     [&](const Form& f) { return std::string(f.suffix) == c.suffix; });
    // Each case compresses afresh, because the change below edits the bytes in place.
    ASSERT_TRUE(filter_file(form.tool, plain, path("whole"))) << form.tool;
    std::string bytes = read_file(dir / "whole");
    switch (c.change) {
      case cut: bytes.resize(bytes.size() / 2); break;
      // Overwrites bytes in the middle of the compressed data so a decoder meets damage inside the
      // stream.
      case damage: bytes.replace(bytes.size() / 2, 8, "\xff\x00\xff\x00\xff\x00\xff\x00"); break;
      case garbage: bytes += "garbage\n"; break;
      case zeros: bytes += std::string(8, '\0'); break;
      // Two whole streams back to back, which a successful read must give as the text twice.
      case twice: bytes += bytes; break;
      case empty: bytes.clear(); break;
      case huge_dictionary: ASSERT_TRUE(ask_for_huge_dictionary(bytes)); break;
    }
    const std::string name = path(std::string("m.pdb") + c.suffix);
    // Written under the compressed name but opened below through the plain name m.pdb.
    dir.write(std::string("m.pdb") + c.suffix, bytes);
    // Cleared so log.contains sees only this case's note.
    log.clear();
    // The label carries the enum's number, for example ".xz case 6" for huge_dictionary.
    const std::string what = std::string(c.suffix) + " case " + std::to_string(c.change);
    if (c.code == 0) {
      EXPECT_EQ(read_through_library(path("m.pdb")), c.change == twice ? big + big : big) << what;
      // Even when the library decodes itself, the note names the program command it answers for.
      EXPECT_TRUE(log.contains(std::string("Uncompressing compressed file with system command:\n") + form.program +
                               " " + name + " > " + tmp().string() + "/m.pdb."))
          << what;
    } else {
      EXPECT_EQ(trv_file_open(path("m.pdb").c_str(), "r"), nullptr) << what;
      const auto err = current_error();
      EXPECT_EQ(err.code, TRV_TARVESSE_ERROR) << what;
      EXPECT_EQ(err.message, "trv_system_E> System command failed with code " + std::to_string(c.code) + ": " +
                                 form.program + " " + name + "\n")
          << what;
    }
    // No temporary copy may remain, whether the read worked or failed.
    EXPECT_TRUE(temp_files().empty()) << what;
    // Removed so the next case's plain name does not find this suffix's file.
    fs::remove(name);
  }
}

// Data in a .gz file that is not gzip data (compress output) is left to the
// program, which reads that form too.
TEST_F(FileTest, GzipNamedCompressDataIsReadByTheProgram)
{
  // Skipped when compress is missing.
  if (!have_program("compress")) GTEST_SKIP() << "compress not found";
  const std::string plain = dir.write("m.plain", content).string();
  // The data are in compress form despite the .gz suffix.
  ASSERT_TRUE(filter_file("compress -c", plain, path("m.pdb.gz")));
  EXPECT_EQ(read_through_library(path("m.pdb.gz")), content);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(FileTest, TruncatedGzipFailsTheOpenAndLeavesNoCopy)
{
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i * 7919) + "\n";
  const std::string plain = dir.write("big.plain", big).string();
  ASSERT_TRUE(filter_file("gzip -c", plain, path("full.gz")));
  const std::string whole = read_file(dir / "full.gz");
  // Keeps the first half of the gzip data under a name the plain name cut.pdb will find.
  dir.write("cut.pdb.gz", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(trv_file_open(path("cut.pdb").c_str(), "r"), nullptr);
  // A truncated stream fails the open as a failed system command would.
  EXPECT_EQ(current_error().code, TRV_TARVESSE_ERROR);
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(FileTest, NoTemporaryFileMeansIOErrorAndUntouchedFiles)
{
  // The plain names m.pdb and out.pdb hold user files that a failed open must not touch.
  const std::string plain = dir.write("m.pdb", "the user's own file\n").string();
  ASSERT_TRUE(filter_file("gzip -c", dir.write("x", content).string(), path("m.pdb.gz")));
  dir.write("out.pdb", "another file of the user\n");
  // The system temporary directory is read once per process: this case
  // holds only when it runs in a process of its own, as CTest runs it.
  g_setenv("TARVESSE_TMPDIR", "/nonexistent/a", TRUE);
  // An unset TMPDIR is saved as empty, and restore_tmpdir then unsets it again.
  const std::string old_tmpdir = g_getenv("TMPDIR") ? g_getenv("TMPDIR") : "";
  g_setenv("TMPDIR", "/nonexistent/b", TRUE);
  const auto restore_tmpdir = [&] {
    if (old_tmpdir.empty()) {
      g_unsetenv("TMPDIR");
    } else {
      g_setenv("TMPDIR", old_tmpdir.c_str(), TRUE);
    }
  };
  // GLib caches the temporary directory on first use; if it is not the value just set, the case
  // cannot be tested here.
  if (std::string_view(g_get_tmp_dir()) != "/nonexistent/b") {
    restore_tmpdir();
    GTEST_SKIP() << "the system temporary directory was read before: run this case in a process of its own";
  }
  fs::create_directory(dir / "gone");
  InDirectory in(dir / "gone");
  // With the working directory deleted, it cannot serve as a fallback place for a temporary file
  // either.
  fs::remove(dir / "gone");  // the current directory no longer exists

  // Reading m.pdb.gz needs a temporary copy, which cannot be made, so the open fails.
  EXPECT_EQ(trv_file_open(path("m.pdb.gz").c_str(), "r"), nullptr);
  auto err = current_error();
  EXPECT_EQ(err.code, TRV_IO_ERROR);
  // rfind with position 0 is a prefix check; the system error text after the colon is not fixed.
  EXPECT_EQ(err.message.rfind("trv_file_p_E> Cannot create a temporary file for " + path("m.pdb") + ": ", 0), 0u)
      << err.message;
  // Writing a compressed name fails at open as well, before any data are taken.
  EXPECT_EQ(trv_file_open(path("out.pdb.gz").c_str(), "w"), nullptr);
  EXPECT_EQ(current_error().code, TRV_IO_ERROR);
  EXPECT_EQ(read_file(plain), "the user's own file\n");
  EXPECT_EQ(read_file(dir / "out.pdb"), "another file of the user\n");
  // TARVESSE_TMPDIR is left as set.
  restore_tmpdir();
}

TEST_F(FileTest, CompressedFilesFollowTheFileNameEncoding)
{
  // GLib converts file names from UTF-8 to this encoding on disk.
  g_setenv("G_FILENAME_ENCODING", "ISO-8859-1", TRUE);
  const std::string name = path("caf\xc3\xa9.pdb");  // UTF-8, as callers pass it
  const std::string on_disk = path("caf\xe9.pdb");     // the same name in ISO-8859-1
  // Callers pass UTF-8; the file must land under the converted name checked next.
  ASSERT_EQ(write_through_library(name + ".gz", content), 0) << log.text();
  ASSERT_TRUE(fs::exists(on_disk + ".gz"));
  // An outside gzip decompresses the file under its on-disk name, so the check does not rely on
  // the library.
  ASSERT_TRUE(filter_file("gzip -d -c", on_disk + ".gz", path("restored")));
  EXPECT_EQ(read_file(dir / "restored"), content);
  // The plain UTF-8 name must still find the compressed file on disk.
  EXPECT_EQ(read_through_library(name), content);
  EXPECT_EQ(read_through_library(name + ".gz"), content);
  EXPECT_TRUE(temp_files().empty());
  // Unset at the end so later tests see names stored as given.
  g_unsetenv("G_FILENAME_ENCODING");
}

TEST_F(FileTest, NamesWithShellCharactersAreNeverRun)
{
  // Names holding quotes, blanks, separators, command substitutions, a newline, a leading dash, a
  // pipe and redirections.
  const std::string names[] = {
      "a b 'c' \"d\".pdb",
      "x;touch pwned1;y.pdb",
      "`touch pwned2`.pdb",
      "$(touch pwned3)z.pdb",
      "line\ntouch pwned4\n.pdb",
      "-d.pdb",
      "| touch pwned5 & > pwned6 <.pdb",
  };
  // Relative names resolve in dir, and any file a command created would appear there for the check
  // below.
  InDirectory in(dir.path());
  for (const std::string& name : names) {
    // Written through the library, read back from both forms, and checked
    // with an independent decompressor.
    ASSERT_EQ(write_through_library(name + ".gz", content), 0) << name;
    const std::string expanded_name = name == "$(touch pwned3)z.pdb" ? "z.pdb" : name;
    ASSERT_TRUE(fs::exists(expanded_name + ".gz")) << name;
    // An outside gzip reads the file by its on-disk name.
    ASSERT_TRUE(filter_file("gzip -d -c", expanded_name + ".gz", "restored"));
    EXPECT_EQ(read_file("restored"), content) << name;
    EXPECT_EQ(read_through_library(name + ".gz"), content) << name;
    // The plain name must also find the compressed file.
    EXPECT_EQ(read_through_library(name), content) << name;
  }
  // None of the files the names' embedded commands would create may exist.
  for (const char* effect : {"pwned1", "pwned2", "pwned3", "pwned4", "pwned5", "pwned6"})
    EXPECT_FALSE(fs::exists(dir / effect)) << effect;
  EXPECT_TRUE(temp_files().empty());
}
