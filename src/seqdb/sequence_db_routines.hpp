// Windows over a sequence database, and the one way to reach a chain.
//
// A database read from a text file holds all its chains in a window of its
// own; a binary database holds none and is read through windows that its
// callers create. Callers always pair new_sequence_db_window with
// free_sequence_db_window, and free the window before they close, re-read
// or free the database, since the free decides from the database's state
// whether the window is the database's own.
//
// For database chain i held as window entry j (j from
// get_sequence_db_chain): code codep(j), protein type prottyp(j),
// resolution resol(j), length nseqdb(i) of the database, and residue k at
// seq(iseq(j) - iseq(1) + k).
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence_db.hpp"

#include <cstdint>

namespace trv::sequence_db_routines {

// The database's own window when it has one; otherwise a new, empty window
// owned by the caller (refused before start-up).
sequence_db_window* new_sequence_db_window(sequence_db& db);
// Frees `window` unless the database has a window of its own.
void free_sequence_db_window(sequence_db_window* window, const sequence_db& db);

// The window entry that holds database chain `ichain` (1-based). A
// database in memory answers `ichain` itself and reads nothing; a chain in
// the window's block answers its entry and reads nothing. Otherwise the
// window is refilled from the binary file with up to `window_size` chains
// starting at `ichain` (fewer at the end of the database), grown without
// keeping its contents when too small, and the answer is 1. Before it
// reads, a chain outside 1..nchains is refused (214) and so is a
// `window_size` below 1 (951); a failed read leaves the window empty
// (nchains 0), so the next fetch reads again. Otherwise the chain index is
// the caller's contract, as for the array accessors.
std::int32_t get_sequence_db_chain(std::int32_t ichain, const sequence_db& db, sequence_db_window& window,
                                   std::int32_t window_size);

// The type a chain residue of type t scores as in the 21 x 21
// residue-residue matrices of the clustering and search commands: t itself
// within 1..21, else its standard parent when that is one of the twenty,
// else the gap type 21.
std::int32_t scored_type(int t, const libraries& libs);

}  // namespace trv::sequence_db_routines
