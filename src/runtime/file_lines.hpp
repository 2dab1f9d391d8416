// Line reading, pushing back, positions and text writing on file handles.
//
// Lines end at LF, at CR, or at CR LF (one line end). Two readers exist:
// one into a growable string (no length limit) and one into a fixed-length,
// blank-padded buffer that keeps what fits and warns about the rest. On a
// stream handle both go through the line cache, which holds the last line
// from the caller's readline callback. Writes store their failure in the
// handle instead of reporting it (see trv_file.hpp).
#pragma once

#include "runtime/fixed_text.hpp"
#include "runtime/trv_file.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

namespace trv {

// Adds 1 to the line number, then reads the next line into `line`
// (trv_file_read_line). Returns false at the end of the input; throws on a
// read error, reported under `routine` (readers that take the place of
// readlinef_ pass "readlinef").
bool dstr_readline_(trv_file* fh, GString* line, const char* routine = "dstr_readline");

// Reads the next line, or the next piece of it, into the blank-padded
// buffer. With `whole_line` the rest of a longer line is dropped and
// reported as truncated; without it the next call continues the same line.
// Returns false at the end of the input (buffer all blanks); throws on a
// read error.
bool readlinef_(trv_file* fh, std::span<char> buffer, bool whole_line);
// The same, also giving how many characters of the line the buffer holds
// (the rest is padding), so that a caller need not search the padding.
bool readlinef_(trv_file* fh, std::span<char> buffer, bool whole_line, std::size_t& filled);
template <std::size_t N>
bool readlinef_(trv_file* fh, FixedText<N>& line, bool whole_line = true)
{
  return readlinef_(fh, std::span<char>(line.data(), N), whole_line);
}

// Reads the lines of a real file as readlinef_ with `whole_line` does (same
// lines, line numbers, truncation warnings and flags), through a window of
// the file in memory instead of one positioned, locked read per line; for
// a reader that takes many lines in a row. When done (destroyed), it
// leaves the handle as readlinef_ would have: the stream just after the
// lines delivered, the saved position at the start of the last one (for
// unreadlinef_). On a stream handle, a partly read line or a stream without
// positions it passes every read to readlinef_. The handle must see no
// other reads while the reader lives. The window holds `window` bytes (at
// most 64 KiB, in the reader itself, so repeated reads touch no new
// memory) and grows only for a longer line.
class block_lines {
public:
  explicit block_lines(trv_file* fh, std::size_t window = std::size_t{1} << 16);
  ~block_lines();
  block_lines(const block_lines&) = delete;
  block_lines& operator=(const block_lines&) = delete;

  bool readline(std::span<char> buffer);
  template <std::size_t N>
  bool readline(FixedText<N>& line)
  {
    return readline(std::span<char>(line.data(), N));
  }

  // Hands the text of each following line (without its end) to `take`,
  // until `take` returns false or the input ends, without delivering any
  // (the lines are read again when delivered). False, having called
  // nothing, when the reader passes reads on. A read error ends the
  // look-ahead; the line read that meets it reports it.
  template <class Take>
  bool look_ahead(Take&& take)
  {
    if (!active_) return false;
    std::int64_t at = next_;
    std::string_view text;
    bool ended = false;
    while (find_line(at, text, ended, false) && take(text)) {}
    return true;
  }

private:
  // The line that starts at file offset `at` (false at the end of the
  // input), whether a line end closed it, and `at` moved past its end.
  // A read error throws when `report`, else reads as the end.
  bool find_line(std::int64_t& at, std::string_view& text, bool& ended, bool report);
  // Moves the window to start at file offset `at`.
  void move_to(std::int64_t at);
  // Reads more of the file after the window's text, first dropping the
  // text before file offset `keep` (growing the window when nothing can
  // be dropped); false when nothing more can be read.
  bool fill(std::int64_t keep);

  trv_file* fh_;
  bool active_ = false;
  bool at_end_ = false;        // the window's text reaches the end of the file
  int read_errno_ = 0;         // the failed read's error, when one failed
  bool delivered_ = false;     // a line read was made
  char* data_ = nullptr;       // the window: inline_, or long_ once grown
  std::size_t size_ = 0, capacity_ = 0;
  std::int64_t base_ = 0;        // file offset of data_[0]; the stream is at base_ + size_
  std::int64_t next_ = 0;        // file offset of the next line
  std::int64_t last_start_ = 0;  // file offset of the last line read
  std::unique_ptr<char[]> long_;
  char inline_[std::size_t{1} << 16];
};

// The next fixed-buffer read returns the last one's text again; throws when
// the position cannot be restored.
void unreadlinef_(trv_file* fh);

// A new position handle holding the current position (real files only;
// throws on a stream handle).
std::fpos_t* getposf_(trv_file* fh);
// Moves to the position and releases the position handle (sets it null).
void setposf_(trv_file* fh, std::fpos_t*& pos);
// Back to the start; line number 0 (real files only).
void rewindf_(trv_file* fh);

// The given path (empty for a stream handle) and the line number.
std::string_view trv_file_name_get_(const trv_file* fh);
int trv_file_linenum_get_(const trv_file* fh);

// Writers: failures are stored in the handle.
void writetextf_(trv_file* fh, std::string_view text);
void writetextf_c_(trv_file* fh, const char* text);
void dstr_writetext_(trv_file* fh, const GString* text);
void endlinef_(trv_file* fh);
// printf-style formats with one conversion.
void cwritestring_(trv_file* fh, const char* format, const char* text);
void cwritefloat_array_(trv_file* fh, const char* format, std::span<const float> values);
void cwriteint_array_(trv_file* fh, const char* format, std::span<const int> values);

}  // namespace trv
