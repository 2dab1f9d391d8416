/*
 * Exercises the name layer: trv_file_expand rewrites ${NAME} and $(NAME) references from the
 * library directory, the job name or the environment, the GString helpers substitute text and join
 * paths, and edit_file_extension_ swaps extensions. The existence, deletion and open calls report
 * failures through the error state that current_error reads back. The expansion table pins one
 * left-to-right pass in which inserted values are never scanned again and unset names become empty
 * text.
 */
#include "runtime/file_names.hpp"

#include "runtime/libs_c.hpp"
#include "support/file_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using trv::test::current_error;
using trv::test::FileTest;

namespace {

// The expanded name comes back as an allocated buffer, which is copied here and released with
// g_free.
std::string expanded(const char* name)
{
  char* text = trv_file_expand(name);
  std::string result = text;
  g_free(text);
  return result;
}

}  // namespace

TEST(FileExpansion, ReferencesAreReplacedOnce)
{
  // LIB is inserted as stored, so its trailing slash plus the slash in the pattern gives
  // "/opt/lib//x".
  trv::libs.libdir = g_strdup("/opt/lib/");
  g_setenv("TRV_X", "xval", TRUE);
  g_setenv("TRV_SELF", "${TRV_X}", TRUE);
  // Removed so the TRV_UNSET cases expand to empty text whatever the surrounding environment
  // holds.
  g_unsetenv("TRV_UNSET");
  struct Case {
    const char* name;
    const char* expected;
  };
  // The pass stops and leaves the rest verbatim when a closing "}" or ")" comes before the next
  // reference opens, or when a reference is never closed, as in "${TRV_X".
  const Case cases[] = {
      {"${LIB}/x", "/opt/lib//x"},
      {"$(LIB)/x", "/opt/lib//x"},
      {"${TRV_UNSET}/x", "/x"},
      {"$(TRV_UNSET)/x", "/x"},
      {"${TRV_X}${TRV_X}", "xvalxval"},
      {"a${TRV_X}b$(TRV_X)c", "axvalbxvalc"},
      {"a$(TRV_X)b${TRV_X}c", "a$(TRV_X)bxvalc"},  // "${...}" goes first; the scan then starts after it
      {"${TRV_SELF}/y", "${TRV_X}/y"},  // an inserted value is not expanded again
      {"a}b${TRV_X}", "a}b${TRV_X}"},   // "}" before the first "${" and no "$(" reference
      {"a)b}${TRV_X}$(TRV_X)", "a)b}${TRV_X}$(TRV_X)"},
      {"${TRV_X", "${TRV_X"},
      {"plain/name.pdb", "plain/name.pdb"},
      {"$(touch pwned)", ""},  // an environment reference, never a command
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expanded(c.name), c.expected) << c.name;
  // Reset to null through std::exchange so LIB again has no library directory, which
  // LibraryReferenceBeforeStartUpIsEmpty expects.
  g_free(std::exchange(trv::libs.libdir, nullptr));
}

TEST(FileExpansion, JobNameIsStdinUntilSet)
{
  EXPECT_STREQ(trv_jobname_get(), "(stdin)");
  EXPECT_EQ(expanded("${JOB}.log"), "(stdin).log");
  trv_jobname_set("run1");
  EXPECT_EQ(expanded("${JOB}.log"), "run1.log");
  EXPECT_EQ(expanded("$(JOB).B9999"), "run1.B9999");
  trv_jobname_set("run2");
  EXPECT_STREQ(trv_jobname_get(), "run2");
}

TEST(FileExpansion, LibraryReferenceBeforeStartUpIsEmpty)
{
  EXPECT_EQ(trv_libdir_get(), nullptr);
  // With libdir null, LIB expands to empty text exactly as an unset environment name does.
  EXPECT_EQ(expanded("${LIB}/x"), "/x");
}

TEST(FilePaths, GlobalSubstitutionAndPathJoining)
{
  GString* s = g_string_new("aXbXX");
  // Each X becomes XX and the search resumes after the inserted text, so "aXbXX" gives "aXXbXXXX"
  // instead of looping on the new X.
  trv::dstr_strsubg(s, "X", "XX");
  EXPECT_STREQ(s->str, "aXXbXXXX") << "the scan goes on after each inserted text";
  // A null replacement deletes every match, so removing each XX from "aXXbXXXX" leaves "ab".
  trv::dstr_strsubg(s, "XX", nullptr);
  EXPECT_STREQ(s->str, "ab");
  g_string_assign(s, "");
  // A slash is added only between non-empty text and the next part, and never after a slash that
  // is already there.
  trv::dstr_append_path(s, "a");
  trv::dstr_append_path(s, "b");
  EXPECT_STREQ(s->str, "a/b");
  g_string_assign(s, "d/");
  trv::dstr_append_path(s, "x.pdb");
  EXPECT_STREQ(s->str, "d/x.pdb");
  g_string_free(s, TRUE);

  // rootfn_ returns the text after the last slash, the whole name when there is none, and empty
  // text for null.
  EXPECT_EQ(trv::rootfn_("/a/b/c.pdb"), "c.pdb");
  EXPECT_EQ(trv::rootfn_("c.pdb"), "c.pdb");
  EXPECT_EQ(trv::rootfn_(nullptr), "");
}

TEST(FilePaths, ExtensionEdits)
{
  struct Case {
    const char* atom_file;
    const char* found_file;
    bool keep_here;
    const char* expected;
  };
  const Case cases[] = {
      {"1abc.pdb", nullptr, false, "1abc.ini"},
      {"1abc.ini", nullptr, false, "1abc.ini"},
      {"1abc", nullptr, false, "1abc.ini"},
      {"1abc.pdb", "/data/ab/1abc.pdb.gz", false, "/data/ab/1abc.ini"},
      {"1abc.pdb", "/data/ab/1abc.pdb.gz", true, "1abc.ini"},
      {"1abc.pdb", "", false, "1abc.ini"},
  };
  for (const Case& c : cases) {
    // Trailing blanks in both extensions are ignored. With a found file and keep_here false, the
    // result follows the found path and drops both ".gz" and ".pdb" to give "/data/ab/1abc.ini";
    // keep_here true or an empty found name falls back to the atom file name.
    char* result = trv::edit_file_extension_(c.atom_file, c.found_file, ".pdb  ", ".ini ", c.keep_here);
    EXPECT_STREQ(result, c.expected) << c.atom_file;
    g_free(result);
  }
}

TEST_F(FileTest, ExistenceAndRemoval)
{
  // The existence and deletion calls then receive unexpanded ${TRV_TEST_DIR} names, while
  // trv_inquire gets the plain path and sets its flag to 1 for an existing file.
  g_setenv("TRV_TEST_DIR", dir.path().c_str(), TRUE);
  dir.write("here.txt", "x");
  EXPECT_TRUE(trv_file_exists("${TRV_TEST_DIR}/here.txt"));
  EXPECT_TRUE(trv_file_exists(dir.path().c_str())) << "any kind of file";
  EXPECT_FALSE(trv_file_exists("${TRV_TEST_DIR}/absent.txt"));
  int flag = 0;
  trv_inquire(path("here.txt").c_str(), &flag);
  EXPECT_EQ(flag, 1);

  int status = 1;
  trv_file_delete("${TRV_TEST_DIR}/here.txt", &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(trv_file_exists(path("here.txt").c_str()));

  // The second delete fails, and its message quotes the name as given, before expansion, followed
  // by the system's reason.
  trv_file_delete("${TRV_TEST_DIR}/here.txt", &status);
  EXPECT_NE(status, 0);
  const auto err = current_error();
  EXPECT_EQ(err.code, TRV_TARVESSE_ERROR);
  EXPECT_EQ(err.message, "trv_file_d_E> Cannot delete file ${TRV_TEST_DIR}/here.txt: No such file or directory\n");
  EXPECT_NE(trv::delete_file_(path("here.txt")), 0);
}

TEST_F(FileTest, InvalidUtf8NameIsAUnicodeError)
{
  const std::string name = path("bad\xff.txt");
  EXPECT_EQ(trv_file_open(name.c_str(), "w"), nullptr);
  const auto err = current_error();
  EXPECT_EQ(err.code, TRV_UNICODE_ERROR);
  EXPECT_EQ(err.message, "check_path_E> Path is not a valid UTF8 string: " + name + "\n");
  EXPECT_FALSE(trv_file_exists(name.c_str()));
  EXPECT_EQ(current_error().code, -1) << "a failed existence test leaves no error";
}

TEST_F(FileTest, FailedFileSystemConversionIsAUnicodeError)
{
  // An ASCII file-name encoding makes GLib's conversion of the non-ASCII name fail, so nothing
  // opens and no temporary file is left, also for a ".gz" name.
  g_setenv("G_FILENAME_ENCODING", "ASCII", TRUE);
  const std::string name = path("caf\xc3\xa9.txt");
  EXPECT_EQ(trv_file_open(name.c_str(), "w"), nullptr);
  const auto err = current_error();
  EXPECT_EQ(err.code, TRV_UNICODE_ERROR);
  EXPECT_EQ(err.message.rfind("convert_ut_E> Could not convert path " + name + ": ", 0), 0u) << err.message;
  EXPECT_TRUE(temp_files().empty());

  EXPECT_EQ(trv_file_open((name + ".gz").c_str(), "w"), nullptr) << "compressed output";
  EXPECT_EQ(current_error().code, TRV_UNICODE_ERROR);
  EXPECT_TRUE(temp_files().empty()) << "no temporary file under any name";

  trv_file* fh = trv_file_open(path("plain.txt").c_str(), "w");
  EXPECT_NE(fh, nullptr) << "names the encoding can hold still open";
  trv_file_close(fh, nullptr);
}
