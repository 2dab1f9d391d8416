// Windows over a sequence database.
//
// A database read from a text file holds all its chains in a window of its
// own; a binary database holds none and is read through windows that its
// callers create. Callers always pair new_sequence_db_window with
// free_sequence_db_window, and free the window before they close, re-read
// or free the database, since the free decides from the database's state
// whether the window is the database's own.
#pragma once

#include "objects/memory_sequence_db.hpp"

namespace trv::sequence_db_routines {

// The database's own window when it has one; otherwise a new, empty window
// owned by the caller (refused before start-up).
sequence_db_window* new_sequence_db_window(sequence_db& db);
// Frees `window` unless the database has a window of its own.
void free_sequence_db_window(sequence_db_window* window, const sequence_db& db);

}  // namespace trv::sequence_db_routines
