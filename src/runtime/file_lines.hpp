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

#include <cstdio>
#include <span>
#include <string_view>

namespace trv {

// Adds 1 to the line number, then reads the next line into `line`
// (trv_file_read_line). Returns false at the end of the input; throws on a
// read error.
bool dstr_readline_(trv_file* fh, GString* line);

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
