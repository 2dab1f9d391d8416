/*
 * Exercises the trv_file line readers and writers over disk files and over callback streams from
 * trv_file_open_stream. Lines are read either by dstr_readline_ into a GString of any length or by
 * readlinef_ into a FixedText<N>, which truncates a long line with a warning or, with whole_line
 * false, hands it out in pieces; LF, CR and CRLF all end a line. The handle's line_number,
 * partly_read, truncated and truncation_warnings are shared, so readers can be mixed, a line
 * pushed back with unreadlinef_, the position saved and restored, and block_lines compared with
 * readlinef_. Warnings and errors are checked through the fixture log and current_error().
 */
#include "runtime/file_lines.hpp"

#include "runtime/failure.hpp"
#include "support/file_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

using trv::test::current_error;
using trv::test::FileTest;
using trv::test::read_file;

namespace {

// A caller's line source: each readline delivers the next text of the list
// as it is (line ends included); an empty list means the end.
struct LineSource {
  // The texts handed out one per read callback, with their own line ends.
  std::vector<std::string> lines;
  // Index of the next text to hand out.
  std::size_t next = 0;
  // When set, every read reports failure through ierr.
  bool fail = false;

  // Only a read callback is given, with this object as user data, so the source must outlive the
  // handle.
  trv_file* open() { return trv_file_open_stream(nullptr, &LineSource::readline, nullptr, nullptr, this); }
  static void readline(gpointer data, GString* line, int* ierr)
  {
    auto* self = static_cast<LineSource*>(data);
    if (self->fail) {
      *ierr = 1;
      return;
    }
    // Nothing is appended once the list is used up.
    if (self->next < self->lines.size()) g_string_append(line, self->lines[self->next++].c_str());
  }
};

// Every line through the growable-string reader.
std::vector<std::string> dstr_lines(trv_file* fh)
{
  std::vector<std::string> lines;
  GString* line = g_string_new(nullptr);
  while (trv::dstr_readline_(fh, line)) lines.emplace_back(line->str, line->len);
  g_string_free(line, TRUE);
  return lines;
}

// Every line through the fixed-buffer reader, trailing blanks removed.
template <std::size_t N>
std::vector<std::string> fixed_lines(trv_file* fh, bool whole_line = true)
{
  std::vector<std::string> lines;
  trv::FixedText<N> line;
  while (trv::readlinef_(fh, line, whole_line)) lines.emplace_back(line.view());
  return lines;
}

}  // namespace

TEST_F(FileTest, LineEndsOfEveryKindGiveTheSameLines)
{
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // "a\n\rb\n" gives three lines: a CR after an LF is a line end of its own, and only CR followed
  // by LF is one end.
  const std::vector<Case> cases = {
      {"a\nb\nc\n", {"a", "b", "c"}},
      {"a\rb\rc\r", {"a", "b", "c"}},
      {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
      {"a\nb\r\nc", {"a", "b", "c"}},
      {"a\n\rb\n", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {std::string("a\0b\tc\n", 6), {std::string("a\0b\tc", 5)}},
      {"", {}},
      {"\n", {""}},
  };
  // Each case is opened twice so both readers start from the beginning; 20 characters are enough
  // that nothing is truncated.
  for (const Case& c : cases) {
    const std::string name = dir.write("lines.txt", c.text).string();
    trv_file* fh = trv_file_open(name.c_str(), "r");
    EXPECT_EQ(dstr_lines(fh), c.lines) << c.text;
    trv_file_close(fh, nullptr);
    fh = trv_file_open(name.c_str(), "r");
    EXPECT_EQ(fixed_lines<20>(fh), c.lines) << c.text;
    trv_file_close(fh, nullptr);
  }
  // A stream's texts lose their ends as a file's lines do, and a last text without an end is still
  // a line.
  LineSource source{{"a\n", "b\r\n", "\r\n", "c"}};
  trv_file* fh = source.open();
  EXPECT_EQ(dstr_lines(fh), (std::vector<std::string>{"a", "b", "", "c"}));
  trv_file_close(fh, nullptr);
}

TEST_F(FileTest, LineEndSplitAcrossReadBuffersCountsOnce)
{
  std::string text;
  // Each CRLF starts at offset 4095, 8191 or 65535, the last byte of a block of 4096, 8192 or
  // 65536 bytes, so the CR and LF fall on either side of a boundary.
  for (std::size_t size : {4095, 8191, 65535}) text += std::string(size - text.size() % size, 'x') + "\r\n";
  // The text ends with a lone CR, giving line "y".
  text += "y\r";
  const std::string name = dir.write("split.txt", text).string();
  trv_file* fh = trv_file_open(name.c_str(), "r");
  const auto lines = dstr_lines(fh);
  trv_file_close(fh, nullptr);
  fh = trv_file_open(name.c_str(), "r");
  // 70000 characters hold the longest line, 57342 x's, so both readers must give the same lines.
  EXPECT_EQ(fixed_lines<70000>(fh), lines);
  trv_file_close(fh, nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "y");
  std::size_t total = 0;
  // Counting 2 per line end is exact for the three CRLFs but one too many for the final lone CR,
  // hence text.size() + 1.
  for (const auto& line : lines) total += line.size() + 2;
  EXPECT_EQ(total, text.size() + 1) << "no character lost or doubled";
}

TEST_F(FileTest, EmptyInputEndsAtOnce)
{
  trv_file* fh = trv_file_open(dir.write("empty", "").c_str(), "r");
  // The line starts non-blank to show the failed read blanks it.
  trv::FixedText<8> line("xxxxxxxx");
  EXPECT_FALSE(trv::readlinef_(fh, line));
  EXPECT_TRUE(line.blank());
  GString* s = g_string_new("old");
  int end = 0;
  // Returns 1 with end set to 1, and the old text "old" is emptied.
  EXPECT_EQ(trv_file_read_line(fh, s, &end), 1);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(s->len, 0u);
  g_string_free(s, TRUE);
  trv_file_close(fh, nullptr);

  // An empty source ends at once as well.
  LineSource source;
  fh = source.open();
  line = "xxxxxxxx";
  EXPECT_FALSE(trv::readlinef_(fh, line));
  EXPECT_TRUE(line.blank());
  trv_file_close(fh, nullptr);
}

TEST_F(FileTest, LongLineIsTruncatedWithOneWarning)
{
  const std::string long_line(100, 'x');
  const std::string name = dir.write("long.txt", "short\n" + long_line + "\nafter\n").string();
  LineSource source{{"short\n", long_line + "\n", "after\n"}};
  // The same checks run on a disk file and a stream; each handle is closed inside the loop.
  for (trv_file* fh : {trv_file_open(name.c_str(), "r"), source.open()}) {
    log.clear();
    trv::FixedText<80> line;
    ASSERT_TRUE(trv::readlinef_(fh, line));
    ASSERT_TRUE(trv::readlinef_(fh, line));
    EXPECT_EQ(line.view(), long_line.substr(0, 80));
    EXPECT_TRUE(fh->truncated);
    // The line number counts whole lines, 2 here, not the 80-character pieces.
    EXPECT_EQ(trv::trv_file_linenum_get_(fh), 2);
    ASSERT_EQ(log.records().size(), 1u);
    // A stream handle has no name, so the warning shows "(filehandle)".
    const std::string shown = fh->is_stream_handle() ? "(filehandle)" : name;
    EXPECT_EQ(log.records()[0], "readlinef__W> File: " + shown +
                                    ", Line: 2\n              Tarvesse will only read the first 80 characters of this "
                                    "line.\n");
    ASSERT_TRUE(trv::readlinef_(fh, line));
    EXPECT_EQ(line.view(), "after");
    // Reading a line that fits clears the truncated flag.
    EXPECT_FALSE(fh->truncated);
    int ierr = 0;
    trv_file_close(fh, &ierr);
    EXPECT_EQ(ierr, 0);
    // Close writes no further warning.
    EXPECT_EQ(log.records().size(), 1u) << "no pending cached line";
  }
}

TEST_F(FileTest, SevenTruncatedLinesGiveFiveWarningsAndTheLastWord)
{
  std::string text;
  for (int i = 0; i < 7; ++i) text += std::string(12, 'a') + "\n";
  trv_file* fh = trv_file_open(dir.write("seven.txt", text).c_str(), "r");
  // FixedText<10> truncates every 12-character line.
  EXPECT_EQ(fixed_lines<10>(fh).size(), 7u);
  trv_file_close(fh, nullptr);
  ASSERT_EQ(log.records().size(), 6u);
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(log.records()[static_cast<std::size_t>(i)].find("will only read the first 10 characters"),
              std::string::npos);
  EXPECT_NE(log.records()[5].find("Line: 6\n              No more warnings will be printed for truncated lines in "
                                  "this file."),
            std::string::npos);
}

TEST_F(FileTest, PiecewiseReadingKeepsTheLineNumber)
{
  const std::string hundred = std::string(80, 'a') + std::string(20, 'b');
  const std::string exact(80, 'c');
  const std::string name = dir.write("pieces.txt", hundred + "\n" + exact + "\nlast\n").string();
  trv_file* fh = trv_file_open(name.c_str(), "r");
  trv::FixedText<80> line;
  struct Step {
    std::string text;
    int line_number;
  };
  const std::vector<Step> steps = {
      {std::string(80, 'a'), 1}, {std::string(20, 'b'), 1}, {exact, 2}, {"", 2}, {"last", 3}};
  for (const Step& step : steps) {
    ASSERT_TRUE(trv::readlinef_(fh, line, false));
    EXPECT_EQ(line.view(), step.text);
    EXPECT_EQ(trv::trv_file_linenum_get_(fh), step.line_number) << step.text;
  }
  // No warnings, because reading in pieces loses nothing.
  EXPECT_FALSE(trv::readlinef_(fh, line, false));
  trv_file_close(fh, nullptr);
  EXPECT_TRUE(log.records().empty()) << "pieces are not truncations";

  LineSource source{{hundred + "\n", "last\n"}};
  fh = source.open();
  // The stream gives no empty piece, having no line of exactly 80 characters.
  EXPECT_EQ(fixed_lines<80>(fh, false), (std::vector<std::string>{std::string(80, 'a'), std::string(20, 'b'), "last"}));
  trv_file_close(fh, nullptr);
}

TEST_F(FileTest, PushedBackLineComesBackAgain)
{
  const std::string name = dir.write("push.txt", "first\nsecond\n").string();
  trv_file* fh = trv_file_open(name.c_str(), "r");
  trv::FixedText<20> line;
  ASSERT_TRUE(trv::readlinef_(fh, line));
  // Pushes back the line just read, so the next read gives it again.
  trv::unreadlinef_(fh);
  ASSERT_TRUE(trv::readlinef_(fh, line));
  EXPECT_EQ(line.view(), "first");
  // On a disk file the pushed-back line is counted again, giving 2.
  EXPECT_EQ(trv::trv_file_linenum_get_(fh), 2) << "a real file counts the pushed-back line again";
  ASSERT_TRUE(trv::readlinef_(fh, line));
  EXPECT_EQ(line.view(), "second");
  trv_file_close(fh, nullptr);

  LineSource source{{"first\n", "\n", "third\n"}};
  fh = source.open();
  ASSERT_TRUE(trv::readlinef_(fh, line));
  trv::unreadlinef_(fh);
  ASSERT_TRUE(trv::readlinef_(fh, line));
  EXPECT_EQ(line.view(), "first");
  // On a stream the line number stays at 1.
  EXPECT_EQ(trv::trv_file_linenum_get_(fh), 1);
  ASSERT_TRUE(trv::readlinef_(fh, line));
  EXPECT_TRUE(line.blank());
  trv::unreadlinef_(fh);  // after an empty line: no effect
  ASSERT_TRUE(trv::readlinef_(fh, line));
  EXPECT_EQ(line.view(), "third");
  trv_file_close(fh, nullptr);
}

TEST_F(FileTest, MixedReadersOnAStreamDeliverEachCharacterOnce)
{
  LineSource source{{std::string(30, 'a') + std::string(5, 'b') + "\n", "whole\n", "next\n"}};
  trv_file* fh = source.open();
  trv::FixedText<30> piece;
  // Reads 30 of the 35 characters, leaving the handle partly through the line.
  ASSERT_TRUE(trv::readlinef_(fh, piece, false));
  GString* rest = g_string_new(nullptr);
  // The GString reader continues where the fixed reader stopped.
  ASSERT_TRUE(trv::dstr_readline_(fh, rest));
  EXPECT_STREQ(rest->str, "bbbbb") << "the rest of a partly read line";
  ASSERT_TRUE(trv::readlinef_(fh, piece));
  EXPECT_EQ(piece.view(), "whole");
  ASSERT_TRUE(trv::dstr_readline_(fh, rest));
  // The cached line taken by readlinef_ is not given again, so dstr_readline_ moves on.
  EXPECT_STREQ(rest->str, "next") << "a fully used cached line counts as read";
  EXPECT_FALSE(trv::dstr_readline_(fh, rest));
  g_string_free(rest, TRUE);
  trv_file_close(fh, nullptr);
  // Reading a line in pieces writes no truncation warning.
  EXPECT_TRUE(log.records().empty());
}

TEST_F(FileTest, ReadErrorsSetTheFlag)
{
  trv_file* fh = trv_file_open(dir.path().c_str(), "rb");  // a directory opens but cannot be read
  ASSERT_NE(fh, nullptr);
  trv::FixedText<10> line;
  // A read error throws trv::Failure from readlinef_, with the system's error text in the message.
  EXPECT_THROW(trv::readlinef_(fh, line), trv::Failure);
  EXPECT_EQ(current_error().message, "readlinef__E> Error encountered on file read: Is a directory\n");
  GString* s = g_string_new(nullptr);
  int end = 0;
  // trv_file_read_line returns 0 instead of throwing, with its own message prefix.
  EXPECT_EQ(trv_file_read_line(fh, s, &end), 0);
  EXPECT_EQ(current_error().message, "dstr_readl_E> Error encountered on file read: Is a directory\n");
  trv_file_close(fh, nullptr);

  LineSource source{{"a\n"}};
  source.fail = true;
  fh = source.open();
  // Cleared so the code checked below comes from this stream's failure.
  trv_error_clear();
  EXPECT_THROW(trv::readlinef_(fh, line), trv::Failure);
  EXPECT_EQ(trv_file_read_line(fh, s, &end), 0);
  // After the callback sets ierr, the error code left is -1.
  EXPECT_EQ(current_error().code, -1) << "the callback reports its own failure";
  g_string_free(s, TRUE);
  trv_file_close(fh, nullptr);
}

TEST_F(FileTest, PositionsAndRewind)
{
  trv_file* fh = trv_file_open(dir.write("pos.txt", "one\ntwo\nthree\n").c_str(), "r");
  trv::FixedText<10> line;
  trv::readlinef_(fh, line);
  // Saves the position after line one.
  std::fpos_t* pos = trv::getposf_(fh);
  trv::readlinef_(fh, line);
  trv::readlinef_(fh, line);
  // setposf_ takes the saved position and sets the caller's pointer to nullptr.
  trv::setposf_(fh, pos);
  EXPECT_EQ(pos, nullptr);
  trv::readlinef_(fh, line);
  EXPECT_EQ(line.view(), "two");
  trv::rewindf_(fh);
  // Rewinding resets the line number to 0.
  EXPECT_EQ(trv::trv_file_linenum_get_(fh), 0);
  trv::readlinef_(fh, line);
  EXPECT_EQ(line.view(), "one");
  // The name reported is the path given at open.
  EXPECT_EQ(trv::trv_file_name_get_(fh), fh->given_path);
  trv_file_close(fh, nullptr);

  LineSource source;
  fh = source.open();
  // A stream handle has no position to save, so getposf_ throws.
  EXPECT_THROW(trv::getposf_(fh), trv::Failure);
  EXPECT_EQ(current_error().message, "getposf____E> Only supported for filenames or trvfile.File objects\n");
  EXPECT_EQ(trv::trv_file_name_get_(fh), "");
  trv_file_close(fh, nullptr);
}

TEST_F(FileTest, FormattedWriters)
{
  const std::string name = path("out.txt");
  trv_file* fh = trv_file_open(name.c_str(), "w");
  trv::writetextf_(fh, "ab");
  trv::writetextf_c_(fh, "cd");
  trv::endlinef_(fh);
  trv::cwritestring_(fh, "[%s]", "text");
  trv::cwritestring_(fh, "%s", "");  // nothing to write is no failure
  trv::writetextf_(fh, std::string_view());  // nor is an empty text without storage
  // The test expects 1 for a null buffer of length 0.
  EXPECT_EQ(trv_file_write_buffer(fh, nullptr, 0, nullptr), 1);
  const float reals[] = {1.5f, -0.25f};
  const int ints[] = {7, 42};
  // Each element is formatted on its own and written with no separator: 1.5 as "   1.500" and
  // -0.25 as "  -0.250".
  trv::cwritefloat_array_(fh, "%8.3f", reals);
  // 7 and 42 as "   7" and "  42".
  trv::cwriteint_array_(fh, "%4d", ints);
  GString* s = g_string_new("\n");
  trv::dstr_writetext_(fh, s);
  g_string_free(s, TRUE);
  int ierr = 0;
  trv_file_close(fh, &ierr);
  EXPECT_EQ(ierr, 0);
  // The sum of every write above, in order.
  const std::string expected = "abcd\n[text]   1.500  -0.250   7  42\n";
  EXPECT_EQ(read_file(name), expected);

  std::string written;
  // Only a write callback is given; it appends each buffer to the string.
  fh = trv_file_open_stream(
      nullptr, nullptr,
      [](gpointer data, const char* buffer, gsize length, int*) { static_cast<std::string*>(data)->append(buffer, length); },
      nullptr, &written);
  trv::writetextf_(fh, "ab");
  trv::writetextf_(fh, std::string_view());
  trv::writetextf_c_(fh, "cd");
  trv::endlinef_(fh);
  trv::cwritestring_(fh, "[%s]", "text");
  trv::cwritefloat_array_(fh, "%8.3f", reals);
  trv::cwriteint_array_(fh, "%4d", ints);
  trv::writetextf_(fh, "\n");
  trv_file_close(fh, &ierr);
  // The stream gets the same bytes the file got.
  EXPECT_EQ(written, expected);
}

// The block reader gives what the line reader gives (lines, line numbers,
// flags, warnings, look-ahead lines) and leaves the handle as it leaves it
// (the next lines and a push-back read the same), over random texts read
// through windows of random sizes and stopped at random lines.
TEST_F(FileTest, BlockReaderMatchesTheLineReader)
{
  // A fixed seed makes every round repeatable.
  std::mt19937 rng(20261213);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Records what readline returned, the padded() text, the line number and the three flags, so two
  // traces differ if any of them differ.
  const auto state = [](bool got, const trv::FixedText<10>& line, const trv_file* fh) {
    return std::to_string(got) + "|" + std::string(line.padded()) + "|" + std::to_string(fh->line_number) +
           std::to_string(fh->partly_read) + std::to_string(fh->truncated) + std::to_string(fh->truncation_warnings);
  };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int lines = pick(10);
    for (int i = 0; i < lines; ++i) {
      // One line in four is 10 to 15 characters and so truncated by FixedText<10>; the rest are 0
      // to 9.
      const int length = pick(4) == 0 ? 10 + pick(6) : pick(10);  // beyond 10 characters: truncated
      for (int c = 0; c < length; ++c) text += " ax\t"[pick(4)];
      // Every line but the last gets an end; the last gets one with chance 2 in 3.
      if (i + 1 < lines || pick(3) > 0) text += std::array<const char*, 3>{"\n", "\r", "\r\n"}[pick(3)];
    }
    const std::string name = dir.write("block.txt", text).string();
    // Between 0 and lines + 2 reads, so some rounds read past the end.
    const int reads = pick(lines + 3);
    // Windows of 1 to 12 bytes, so lines and line ends cross window edges.
    const std::size_t window = 1 + static_cast<std::size_t>(pick(12));
    std::vector<std::string> trace[2], logs[2];
    // Round 0 reads with readlinef_, round 1 with block_lines; both then finish with readlinef_.
    for (int blocks = 0; blocks < 2; ++blocks) {
      log.clear();
      trv_file* fh = trv_file_open(name.c_str(), "r");
      trv::FixedText<10> line;
      if (blocks) {
        trv::block_lines reader(fh, window);
        std::vector<std::string> ahead;
        // Looking ahead must give every line without using any up, as the reads that follow check.
        EXPECT_TRUE(reader.look_ahead([&](std::string_view l) {
          ahead.emplace_back(l);
          return true;
        }));
        // A fresh handle gives the lines the look-ahead should match.
        trv_file* whole = trv_file_open(name.c_str(), "r");
        EXPECT_EQ(ahead, dstr_lines(whole)) << text;
        trv_file_close(whole, nullptr);
        for (int r = 0; r < reads; ++r) trace[1].push_back(state(reader.readline(line), line, fh));
      } else {
        for (int r = 0; r < reads; ++r) trace[0].push_back(state(trv::readlinef_(fh, line), line, fh));
      }
      // A push-back after the first reads must act the same whichever reader did them.
      trv::unreadlinef_(fh);
      // Reads to the end, recording the final failed read too.
      for (bool got = true; got;) {
        got = trv::readlinef_(fh, line);
        trace[blocks].push_back(state(got, line, fh));
      }
      logs[blocks] = log.records();
      trv_file_close(fh, nullptr);
    }
    EXPECT_EQ(trace[1], trace[0]) << text << " window " << window << " reads " << reads;
    // The same warnings must be logged, in the same order.
    EXPECT_EQ(logs[1], logs[0]);
  }
}
