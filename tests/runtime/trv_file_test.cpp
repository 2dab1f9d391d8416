/*
 * Exercises the handle layer over files and caller streams: which modes open, the format warning
 * given only for mode "r", how errors are stored and later reported, the exact-size buffer read,
 * whole-contents and line reads, and the refusal of a null handle. It also covers the numeric
 * layer's openf_/closef_ and the OpenFile guard. StreamDouble backs a handle with callbacks over
 * an in-memory string, so read and write failures can be injected. The FileTest fixture provides
 * dir, path, log and temp_files. Each test closes every handle it opens, since closing is what
 * reports stored errors, cached lines and stream closes.
 */
#include "runtime/trv_file.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "support/file_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using trv::test::contents_of;
using trv::test::current_error;
using trv::test::FileTest;

namespace {

// A caller's file-like object over a text, with injected failures.
struct StreamDouble {
  // input is served to both read and readline, and at is the one cursor they share, so mixing the
  // two calls continues from the same byte.
  std::string input;
  std::size_t at = 0;
  // Successful writes append here in call order; a failing write appends nothing.
  std::string written;
  bool fail_reads = false;
  bool fail_writes = false;
  // Counts close callbacks, so a test can check that closing the handle reaches the stream exactly
  // once.
  int closed = 0;

  // Passes this as the user data of all four callbacks, so the double must outlive the handle it
  // returns.
  trv_file* open()
  {
    return trv_file_open_stream(&StreamDouble::read, &StreamDouble::readline, &StreamDouble::write,
                                &StreamDouble::close, this);
  }
  // Returns the bytes copied and 0 at end of input without touching ierr, so end of data and
  // failure differ only in ierr. Example: input "0123456789", at 0, length 4 gives "0123" and
  // leaves at at 4.
  static gsize read(gpointer data, char* buffer, gsize length, int* ierr)
  {
    auto* self = static_cast<StreamDouble*>(data);
    // Logs its own IO error before setting ierr; StreamHandleBuffersGoThroughTheCallbacks expects
    // this record to remain the current error.
    if (self->fail_reads) {
      trv_logerror("stream_double", TRV_IO_ERROR, "read failed");
      *ierr = 1;
      return 0;
    }
    // at only grows by n, which is at most the bytes remaining, so input.size() - at cannot wrap
    // below zero.
    const gsize n = std::min(length, self->input.size() - self->at);
    self->input.copy(buffer, n, self->at);
    self->at += n;
    return n;
  }
  // Appends from the cursor through the next newline inclusive, or the rest of the input if there
  // is none; at end of input it appends nothing.
  static void readline(gpointer data, GString* line, int* ierr)
  {
    auto* self = static_cast<StreamDouble*>(data);
    const std::size_t end = self->input.find('\n', self->at);
    // Example: input "ab\ncd" with at 0 gives end 2 and stop 3, appending "ab\n"; a second call
    // finds no newline and appends "cd".
    const std::size_t stop = end == std::string::npos ? self->input.size() : end + 1;
    g_string_append_len(line, self->input.data() + self->at, static_cast<gssize>(stop - self->at));
    self->at = stop;
  }
  static void write(gpointer data, const char* buffer, gsize length, int* ierr)
  {
    auto* self = static_cast<StreamDouble*>(data);
    if (self->fail_writes) {
      *ierr = 1;
      return;
    }
    self->written.append(buffer, length);
  }
  static void close(gpointer data) { ++static_cast<StreamDouble*>(data)->closed; }
};

}  // namespace

// Every accepted mode opens an existing file and closes with ierr 0. Every other mode returns null
// and records a ValueError that quotes the mode.
TEST_F(FileTest, OnlyTheFourModesOpen)
{
  const std::string name = dir.write("a.txt", "x\n").string();
  for (const char* mode : {"r", "rb", "w", "wb"}) {
    trv_file* fh = trv_file_open(name.c_str(), mode);
    ASSERT_NE(fh, nullptr) << mode;
    int ierr = 0;
    trv_file_close(fh, &ierr);
    EXPECT_EQ(ierr, 0) << mode;
  }
  for (const char* mode : {"a", "r+", "", "rw", "wbx"}) {
    trv_error_clear();
    EXPECT_EQ(trv_file_open(name.c_str(), mode), nullptr) << mode;
    const auto err = current_error();
    EXPECT_EQ(err.code, TRV_VALUE_ERROR) << mode;
    // The record begins with the reporting routine's name cut to ten characters, then "_E> ", and
    // ends with a newline.
    EXPECT_EQ(err.message, "check_mode_E> Invalid file mode '" + std::string(mode) +
                               "': must be 'r' or 'w' (optionally with a 'b' suffix)\n");
  }
}

TEST_F(FileTest, AppendModeReadsFromTheStartAndWritesAtTheEnd)
{
  // Only the numeric layer opens "a+": the C interface keeps its four modes.
  EXPECT_EQ(trv_file_open(path("x.txt").c_str(), "a+"), nullptr);
  EXPECT_EQ(current_error().code, TRV_VALUE_ERROR);

  trv::FixedText<8> line;
  {
    // Leaving the scope is not what closes it here: close() runs first, so the read below sees the
    // flushed text.
    trv::OpenFile created(path("new.txt"), "a+");  // created when missing
    trv::writetextf_(created, "one\n");
    created.close();
  }
  EXPECT_EQ(trv::test::read_file(path("new.txt")), "one\n");

  // The final comparison reads raw bytes, so "a+" neither decompresses nor compresses because of a
  // ".gz" suffix.
  const std::string name = dir.write("old.txt.gz", "first\nsecond\n").string();  // a plain file despite its name
  trv::OpenFile fh(name, "a+");
  ASSERT_TRUE(trv::readlinef_(fh, line));
  EXPECT_EQ(line.view(), "first");  // never truncated; reading starts at the top
  // C requires a positioning call between input and output on an update stream; in append mode the
  // write still goes to the end whatever the position.
  std::fseek(fh.get()->stream, 0, SEEK_CUR);
  trv::writetextf_(fh, "third\n");
  fh.close();
  EXPECT_EQ(trv::test::read_file(name), "first\nsecond\nthird\n");
  // Opening and closing in "a+" must leave no temporary file behind.
  EXPECT_TRUE(temp_files().empty());
}

// Each sample is opened in both "r" and "rb". Only "r" with an expected fragment logs exactly one
// record, and the full contents still come back, so the check does not consume input.
TEST_F(FileTest, TextFormatCheckWarnsOnlyForModeR)
{
  struct Case {
    std::string bytes;
    const char* warning;  // expected fragment, or null for no warning
  };
  // The length-6 constructor keeps the embedded zero bytes. The two cases one byte shorter than a
  // warned prefix expect no warning, so a match needs the whole prefix.
  const std::vector<Case> cases = {
      {std::string("\xFF\xFEh\0i\0", 6), "appears to be in Unicode format"},
      {"\xFEhello", "appears to be in Unicode format"},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", "appears to be in Microsoft Office format"},
      {"{\\rtf1 text", "appears to be in Rich Text Format"},
      {"{\\rtf", "appears to be in Rich Text Format"},
      {"{\\rt", nullptr},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A", nullptr},
      {"", nullptr},
      {"plain text\n", nullptr},
  };
  for (const Case& c : cases) {
    const std::string name = dir.write("f.txt", c.bytes).string();
    for (const std::string mode : {"r", "rb"}) {
      log.clear();
      trv_file* fh = trv_file_open(name.c_str(), mode.c_str());
      ASSERT_NE(fh, nullptr);
      EXPECT_EQ(contents_of(fh), c.bytes) << "reading starts at the first byte";
      trv_file_close(fh, nullptr);
      if (c.warning && mode == "r") {
        ASSERT_EQ(log.records().size(), 1u) << c.bytes;
        // rfind with position 0 is a starts-with test: it matches the prefix, the file name and
        // the fragment, and ignores the rest of the message.
        EXPECT_EQ(log.records()[0].rfind("check_for__W> This file (" + name + ") " + c.warning, 0), 0u);
      } else {
        EXPECT_TRUE(log.records().empty()) << c.bytes << " " << mode;
      }
    }
  }
}

// A missing file's error shows the path with ${TRV_TEST_DIR} expanded, while the open note for an
// existing file keeps the text as given.
TEST_F(FileTest, MissingFileNamesThePreparedPathAndTheNoteTheGivenPath)
{
  g_setenv("TRV_TEST_DIR", dir.path().c_str(), TRUE);
  trv_log_set(1, 1);
  const std::string missing = dir.path().string() + "/none.pdb";
  EXPECT_EQ(trv_file_open("${TRV_TEST_DIR}/none.pdb", "r"), nullptr);
  const auto err = current_error();
  EXPECT_EQ(err.code, TRV_IO_ERROR);
  EXPECT_EQ(err.message, "openf______E> Cannot open file " + missing + ": No such file or directory\n");

  dir.write("there.pdb", "x\n");
  log.clear();
  trv_file* fh = trv_file_open("${TRV_TEST_DIR}/there.pdb", "r");
  ASSERT_NE(fh, nullptr);
  // Exact spacing of the note; it must be the first record after the log was cleared.
  EXPECT_EQ(log.records().at(0), "openf___224_> Open           ${TRV_TEST_DIR}/there.pdb");
  trv_file_close(fh, nullptr);
}

// /dev/full opens for writing, but its writes fail with no space left, so the failure is stored
// rather than reported at once.
TEST_F(FileTest, StoredWriteErrorIsReportedOnceByTheFirstCheck)
{
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  trv_file* fh = trv_file_open("/dev/full", "w");
  ASSERT_NE(fh, nullptr);
  const std::string block(1 << 16, 'x');
  trv::writetextf_(fh, block);
  trv::writetextf_(fh, block);
  EXPECT_EQ(log.records().size(), 0u) << "writes report nothing at once: " << log.text();
  int ierr = 0;
  trv_file_check_errors(fh, &ierr);
  // The first check reports the stored error with its system text and then forgets it, so the
  // second check gives ierr 0 and logs nothing.
  EXPECT_EQ(ierr, 1);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0], "trv_file_c_E> File /dev/full encountered an error: No space left on device\n");
  trv_file_check_errors(fh, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(log.records().size(), 1u);
  ierr = 1;  // the caller has failed already: the close adds nothing
  // With ierr already 1, closing leaves it 1 and logs nothing more.
  trv_file_close(fh, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.records().size(), 1u);
}

// store_error keeps the first nonzero error, later ones are dropped until trv_file_clear_errors,
// and closing a handle with a stored error sets ierr and logs its system text.
TEST_F(FileTest, FirstStoredErrorWins)
{
  trv_file* fh = trv_file_open(dir.write("a", "").c_str(), "rb");
  ASSERT_NE(fh, nullptr);
  trv::store_error(*fh, ENOSPC);
  trv::store_error(*fh, EIO);
  EXPECT_EQ(fh->error_code, ENOSPC);
  trv_file_clear_errors(fh);
  trv::store_error(*fh, 0);
  EXPECT_EQ(fh->error_code, EBADF) << "a failure without a number is stored as 9";
  int ierr = 0;
  trv_file_close(fh, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(log.contains("Bad file descriptor"));
}

// A callback write failure carries no error number and is stored as -1. Checking still sets ierr,
// but there is no text to log, and close still calls the stream's close once.
TEST_F(FileTest, FailedCallbackWriteSetsTheFlagWithoutAMessage)
{
  StreamDouble stream;
  stream.fail_writes = true;
  trv_file* fh = stream.open();
  trv::writetextf_(fh, "abc");
  EXPECT_EQ(fh->error_code, -1);
  int ierr = 0;
  trv_file_check_errors(fh, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(log.records().empty());
  trv_file_close(fh, &ierr);
  EXPECT_EQ(stream.closed, 1);
}

// A ten-character FixedText takes only part of the thirty-character line, so the rest stays
// cached. Close reports this as a warning: ierr stays 0 and the close callback still runs once.
TEST_F(FileTest, ClosingWithAPartlyUsedCachedLineWarns)
{
  StreamDouble stream;
  stream.input = std::string(30, 'a') + "\nnext\n";
  trv_file* fh = stream.open();
  trv::FixedText<10> piece;
  ASSERT_TRUE(trv::readlinef_(fh, piece, false));
  int ierr = 0;
  trv_file_close(fh, &ierr);
  EXPECT_EQ(ierr, 0);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0],
            "trv_file_c_W> File: (filehandle), Tarvesse read one additional line from this file into its cache.\n");
  EXPECT_EQ(stream.closed, 1);
}

// The call succeeds only when exactly length bytes arrive. It returns 1 or 0, not a byte count:
// asking 8 of a 3-byte file fails with an IO error naming 8, while asking 3 succeeds.
TEST_F(FileTest, ReadBufferNeedsExactlyTheSize)
{
  trv_file* fh = trv_file_open(dir.write("b.bin", "abc").c_str(), "rb");
  ASSERT_NE(fh, nullptr);
  char buffer[8];
  int ierr = 0;
  EXPECT_EQ(trv_file_read_buffer(fh, buffer, 8, &ierr), 0);
  EXPECT_EQ(ierr, 1);
  const auto err = current_error();
  EXPECT_EQ(err.code, TRV_IO_ERROR);
  EXPECT_EQ(err.message, "trv_file_r_E> Unexpected end of file while trying to read buffer of size 8\n");
  trv_file_close(fh, &ierr);

  // Reopens the same b.bin that dir.write created, because the first handle is closed.
  fh = trv_file_open(path("b.bin").c_str(), "rb");
  EXPECT_EQ(trv_file_read_buffer(fh, buffer, 3, &ierr), 1);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  trv_file_close(fh, &ierr);
}

TEST_F(FileTest, ReadContentsReturnsTheWholeFile)
{
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "line " + std::to_string(i) + "\r\n";  // several 2048-byte chunks
  big += '\0';
  big += "tail";
  trv_file* fh = trv_file_open(dir.write("c.txt", big).c_str(), "r");
  // Even in text mode "r", the "\r\n" pairs and the zero byte come back unchanged.
  EXPECT_EQ(contents_of(fh), big);
  trv_file_close(fh, nullptr);

  StreamDouble stream;
  stream.input = big;
  fh = stream.open();
  EXPECT_EQ(contents_of(fh), big);
  trv_file_close(fh, nullptr);
}

// Buffer reads and writes on a stream handle go through the callbacks, and at is 4 after the first
// read. Once failures are injected, each call returns 0 with ierr 1, and the error record is left
// as the callback wrote it.
TEST_F(FileTest, StreamHandleBuffersGoThroughTheCallbacks)
{
  StreamDouble stream;
  stream.input = "0123456789";
  trv_file* fh = stream.open();
  char buffer[4];
  int ierr = 0;
  EXPECT_EQ(trv_file_read_buffer(fh, buffer, 4, &ierr), 1);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(trv_file_write_buffer(fh, "xyz", 3, &ierr), 1);
  EXPECT_EQ(stream.written, "xyz");

  stream.fail_reads = true;
  char* text = nullptr;
  gsize length = 0;
  EXPECT_EQ(trv_file_read_contents(fh, &text, &length), 0);
  // On failure read_contents leaves text null, so there is nothing for the caller to free.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(trv_file_read_buffer(fh, buffer, 4, &ierr), 0);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(current_error().message, "stream_dou_E> read failed\n") << "the callback's own report stays";
  stream.fail_writes = true;
  EXPECT_EQ(trv_file_write_buffer(fh, "xyz", 3, &ierr), 0);
  EXPECT_EQ(ierr, 1);
  trv_file_close(fh, &ierr);
}

// What trv_file_open gives for a file it cannot open, handed to each
// function of the layer: refused with its failure result and a ValueError,
// before the message library is loaded in the layer's own words, afterwards
// as message 920. Closing it does nothing.
TEST_F(FileTest, NullHandleIsRefusedByEveryFunctionThatTakesAnOpenOne)
{
  // buffer and line start with known text, so the lambdas can check that a refused call leaves its
  // outputs untouched.
  char buffer[4] = "abc";
  char* text = nullptr;
  GString* line = g_string_new("kept");
  const std::pair<const char*, std::function<bool()>> calls[] = {
      {"trv_file_check_errors",
       [] {
         int ierr = 0;
         trv_file_check_errors(nullptr, &ierr);
         return ierr == 1;
       }},
      {"trv_file_clear_errors",
       [] {
         trv_file_clear_errors(nullptr);
         return true;
       }},
      {"trv_file_read_buffer",
       [&] {
         int ierr = 0;
         return trv_file_read_buffer(nullptr, buffer, 3, &ierr) == 0 && ierr == 1 && std::string(buffer) == "abc";
       }},
      {"trv_file_write_buffer",
       [&] {
         int ierr = 0;
         return trv_file_write_buffer(nullptr, buffer, 3, &ierr) == 0 && ierr == 1;
       }},
      {"trv_file_read_contents", [&] { return trv_file_read_contents(nullptr, &text, nullptr) == 0 && !text; }},
      {"trv_file_read_line",
       [&] {
         int end = -1;
         return trv_file_read_line(nullptr, line, &end) == 0 && end == 0 && std::string(line->str) == "kept";
       }},
  };
  // Runs the table twice. Before load_messages the prefix is the function name cut to ten
  // characters, for example "trv_file_r_E> " from trv_file_read_buffer, with a trailing newline;
  // afterwards it is message 920, without one.
  for (const bool loaded : {false, true}) {
    if (loaded) trv::test::load_messages();
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(std::string(name) + (loaded ? " (message library loaded)" : ""));
      // Clearing before each call makes current_error reflect only that call.
      trv_error_clear();
      EXPECT_TRUE(call());
      const auto err = current_error();
      EXPECT_EQ(err.code, TRV_VALUE_ERROR);
      EXPECT_EQ(err.message, (loaded ? "trv_fil_920E> " : std::string(name).substr(0, 10) + "_E> ") +
                                 "No file is open: the file handle is null" + (loaded ? "" : "\n"));
    }
  }
  trv_error_clear();
  int ierr = 0;
  trv_file_close(nullptr, &ierr);
  EXPECT_EQ(ierr, 0);
  // A code of -1 means that no record exists.
  EXPECT_EQ(current_error().code, -1) << "no error record";
  g_string_free(line, TRUE);
}

// openf_ drops the trailing blanks of both path and mode and stores the trimmed path, and closef_
// nulls the caller's pointer. A missing file throws trv::Failure after recording an IO error.
TEST_F(FileTest, NumericLayerOpenTrimsAndCloseNullsTheHandle)
{
  dir.write("n.txt", "hello\n");
  trv_file* fh = trv::openf_(path("n.txt") + "    ", "r  ");
  ASSERT_NE(fh, nullptr);
  EXPECT_EQ(fh->given_path, path("n.txt"));
  trv::closef_(fh);
  EXPECT_EQ(fh, nullptr);

  EXPECT_THROW(trv::openf_(path("absent.txt"), "r"), trv::Failure);
  EXPECT_EQ(current_error().code, TRV_IO_ERROR);
}

TEST_F(FileTest, OpenFileClosesAsFailedDuringUnwinding)
{
  const std::string out = path("o.pdb.gz");
  try {
    // trv::fail() throws while fh is alive, so its destructor closes it during unwinding; written
    // data must not survive as a file at out.
    trv::OpenFile fh(out, "w");
    trv::writetextf_(fh, "data\n");
    trv::fail();
  } catch (const trv::Failure&) {
  }
  EXPECT_FALSE(std::filesystem::exists(out)) << "no compressed output after a failure";
}
