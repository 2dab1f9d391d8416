// DCD trajectory files: a header that already holds the first frame, one
// frame per later call, and the close. Open trajectories are named by unit
// numbers 15 to 29, a process-wide table of at most 15 open files.
//
// The file is written directly with the C library, not through the file
// layer: the name is used as given (no "${LIB}" expansion, no compression
// for a ".gz" name), converted only to the file-system encoding. Every
// record is an int32 byte count, the payload and the count again; integers
// are int32 and reals IEEE real32, little-endian whatever the host.
//
// Record 1 is "CORD" and 20 control words (3 the interval, 8 three times
// the free atoms, 9 the fixed atoms, 11 always 2, the others 0), record 2
// one 80-character title line, record 3 the atom count, then, only when
// fewer atoms are free than the model has, the free-atom list, and x, y, z
// of every atom. A later frame holds x, y and z of the free atoms in list
// order, or of every atom when all are free.
//
// Every write is flushed and checked at once, so a full disk is reported
// by the call whose data did not reach the file.
#pragma once

#include "objects/memory_model.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::trajectory_routines {

inline constexpr int first_unit = 15;
inline constexpr int last_unit = 29;

// Opens `file` on the lowest free unit and writes the header records and
// the first frame; `unit` gets the unit (0 when all 15 are taken: message
// 678, nothing opened, result 0). A file that cannot be opened gives
// message 228 and the result is the open's non-zero status (`unit` keeps
// the number tried, nothing is open on it). Result 0 otherwise.
// Fails (exception) with 596 for a free atom outside 1..natm when the list
// is read (fewer free atoms than atoms), before any file is opened, and
// with 914 when a record cannot be written; the unit is then closed again.
int write_header(const model& mdl, std::string_view file, int interval, std::span<const int> free_atoms,
                 std::int32_t& unit);

// Appends a frame: x, y, z of the free atoms in list order when there are
// fewer of them than the model's atoms, else of every atom. Fails with 553
// for a unit that names no open trajectory, 596 for a free atom outside
// 1..natm and 914 when the frame cannot be written; nothing is written
// after the first two.
void write_set(const model& mdl, std::span<const int> free_atoms, int unit);

// Closes the trajectory of `unit`, which is free again afterwards. Fails
// with 553 for a unit that names no open trajectory and with 914 when the
// last data cannot be written.
void close(int unit);

// True when `unit` names an open trajectory.
bool is_open(int unit);

}  // namespace trv::trajectory_routines
