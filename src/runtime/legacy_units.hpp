// The numbered text units of the legacy command language.
//
// A unit is a number from 30 to 89 that names a text file connected to it.
// The process-wide table holds, for each unit, the file-layer handle and
// the position of its next read. A unit is opened for reading and
// appending ("a+" of the file layer: a missing file is created, an
// existing one is never truncated), or for reading only when the caller's
// action is READ. Reads go on from the position of the last read; every
// record written goes to the end of the file, whatever was read before, so
// writing never overwrites lines not read yet. Units stay connected until
// they are closed or the process ends.
//
//   int lines = legacy_units::connect_unit(31, "/data/in.txt", "OLD", "SEQUENTIAL", "READWRITE");
//   std::string first = legacy_units::read_unit(31, "trv_top_read_f");   // cut to 150 characters
//   const std::string_view words[] = {"  A", "B  "};
//   legacy_units::write_unit(31, words, "trv_top_write_f");              // record "A B"
//   legacy_units::close_unit(31);
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace trv::legacy_units {

inline constexpr int first_unit = 30;
inline constexpr int last_unit = 89;
// Characters of a record that a read returns.
inline constexpr std::size_t max_read_length = 150;
// Strings of one record; further strings continue on new records.
inline constexpr std::size_t max_record_strings = 999;

// Message 554 under `routine` and a failure when the unit is outside
// 30..89.
void check_unit_range(int unit, std::string_view routine);

// Connects the unit to the file `name` after message 224 (the unit,
// status, access and name): a missing file with the word OLD in the
// status is 225, an existing one with the word NEW is 226 (whole words, any
// case), a file that cannot be opened 228. A unit already connected keeps
// its file until the new one is open, then that file is closed. Returns
// the number of lines of the file; the next read returns its first line.
// An action holding the word READ opens for reading only.
int connect_unit(int unit, std::string_view name, std::string_view status, std::string_view access,
                 std::string_view action);

// The next line of the unit without trailing blanks, cut to 150
// characters. 554 outside 30..89, 553 for a unit not connected, 261 at
// the end of the file.
std::string read_unit(int unit, std::string_view routine);

// One record at the end of the file: each string without leading and
// trailing blanks and followed by one blank (none after the last), at
// most 999 strings a record; no strings write an empty record. 554 and 553
// as read_unit; a failed write is the file layer's IOError.
void write_unit(int unit, std::span<const std::string_view> strings, std::string_view routine);

// Closes the unit; nothing for a unit outside the range or not connected.
void close_unit(int unit);

}  // namespace trv::legacy_units

namespace trv {

// The open of a unit with the caller's action and no line count:
// connect_unit (which also checks the range, 554).
void openf5_(int unit, std::string_view name, std::string_view status, std::string_view access,
             std::string_view action);

}  // namespace trv
