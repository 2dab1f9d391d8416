// Numbered messages: composition from the message library and writing at
// the message's level; error-class messages also replace the global error
// record. Also the numeric layer's small file utilities: data lines that
// skip "#" comment lines, line and value writers, and file names built from
// a directory, a root and numbers.
//
// A caller names the message by number, gives its own routine name and the
// values for the placeholders:
//
//   io_routines::wrtmsg(261, "readdatalinef", {.S = {file}});
//   io_routines::wrtmsg(376, "dstr_readintsline", {.I = {2, line, 4}, .S = {file}});
//
// and, where the procedure must fail, io_routines::wrtmsg_fail(...) writes
// the message and then throws trv::Failure (see runtime/failure.hpp).
#pragma once

#include "runtime/fixed_text.hpp"

#include <tarvesse/file.h>

#include <glib.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trv::io_routines {

// Values for the placeholders @I1..@I5, @R1..@R4, @S1..@S4, @L1..@L4 and the
// arrays @i1..@i3, @r1..@r3, @s1..@s3, @l1..@l3. Absent values leave blank
// columns (I, R, L) or nothing (S and the arrays).
struct msg_values {
  std::array<std::optional<int>, 5> I{};
  std::array<std::optional<float>, 4> R{};
  std::array<std::optional<std::string_view>, 4> S{};
  std::array<std::optional<bool>, 4> L{};
  std::array<std::optional<std::span<const int>>, 3> i{};
  std::array<std::optional<std::span<const float>>, 3> r{};
  std::array<std::optional<std::span<const std::string_view>>, 3> s{};
  std::array<std::optional<std::span<const bool>>, 3> l{};
};

// Composes and writes message `number` (1..1000). An undefined number or a
// number out of range is a programming error and ends the process.
void wrtmsg(int number, std::string_view routine, const msg_values& values = {});

// wrtmsg, then trv::fail().
[[noreturn, gnu::cold]] void wrtmsg_fail(int number, std::string_view routine, const msg_values& values = {});

// True when wrtmsg would write the message (its level's switch is on).
bool wrt_msg(int number);

// 0 for a level outside 1..5, else that level's switch.
int wrt_level(int level);

// ---- Data lines ---------------------------------------------------------
// A data line is any line that does not begin with "#" (blank and empty
// lines are data). With `end` given, it receives the end-of-file state and
// the caller handles the end; without it, the end of the file is message
// 261 and a failure. Read errors of the line reader fail unchanged.

// The next data line, whole, blank-padded into `line`.
void readdatalinef(trv_file* fh, std::span<char> line, bool* end = nullptr);
// The same into a growable string (no length limit).
void dstr_readdataline(trv_file* fh, GString* line, bool* end = nullptr);

// ---- Writing ------------------------------------------------------------
// Failures of writes are stored in the handle (see runtime/file_lines.hpp).

// Exactly `text`, then a line end.
void writelinef(trv_file* fh, std::string_view text);
// To the log at output level (trailing blanks dropped) when `to_log`,
// otherwise as writelinef.
void wrtln(trv_file* fh, bool to_log, std::string_view text);
// printf-style formats with one conversion.
void writestringf(trv_file* fh, std::string_view format, std::string_view text);
void writefloat_arrayf(trv_file* fh, std::string_view format, std::span<const float> values);
void writeint_arrayf(trv_file* fh, std::string_view format, std::span<const int> values);

// ---- Handles and names --------------------------------------------------

// The path the handle was opened with, at most 600 characters ("" for a
// stream handle).
std::string get_filename(const trv_file* fh);
// True when the handle is open (not null).
bool isopenf(const trv_file* fh);
// A carriage return or line feed as the last non-blank character becomes
// a blank (that one character only).
void chomp(std::span<char> text);
// Puts a "/" after a directory that is not blank and does not end in one
// (nothing when the text is full).
void adddir(std::span<char> dir);
// name := directory + "/" + name (one "/" between them; leading blanks of
// both dropped), cut to the name's length. A blank directory changes
// nothing.
void prefix(std::string_view dir, std::span<char> name);
// When `name` holds the word DEFAULT (any case), replaces it by the root,
// the extension (or `default_ext` when the extension holds the word
// DEFAULT), the two numbers written with at least four digits (leading
// zeros; larger numbers in full) and the suffix. A name too short for the
// result is an internal error: message 223 and abnormal termination.
void gennam2(std::string_view root, std::string_view ext, std::string_view default_ext, int n1, int n2,
             std::span<char> name, std::string_view suffix);

// The same on record members of type FixedText<N>.
template <std::size_t N>
void readdatalinef(trv_file* fh, FixedText<N>& line, bool* end = nullptr)
{
  readdatalinef(fh, std::span<char>(line.data(), N), end);
}
template <std::size_t N>
void chomp(FixedText<N>& text) { chomp(std::span<char>(text.data(), N)); }
template <std::size_t N>
void adddir(FixedText<N>& dir) { adddir(std::span<char>(dir.data(), N)); }
template <std::size_t N>
void prefix(std::string_view dir, FixedText<N>& name) { prefix(dir, std::span<char>(name.data(), N)); }
template <std::size_t N>
void gennam2(std::string_view root, std::string_view ext, std::string_view default_ext, int n1, int n2,
             FixedText<N>& name, std::string_view suffix)
{
  gennam2(root, ext, default_ext, n1, n2, std::span<char>(name.data(), N), suffix);
}

}  // namespace trv::io_routines
