// Windows over a sequence database.
#include "seqdb/sequence_db_routines.hpp"

namespace trv::sequence_db_routines {

sequence_db_window* new_sequence_db_window(sequence_db& db)
{
  if (db.window != nullptr) return db.window;
  sequence_db_window* window = nullptr;
  memory_sequence_db_window::int_new_sequence_db_window(window);
  return window;
}

void free_sequence_db_window(sequence_db_window* window, const sequence_db& db)
{
  if (db.window == nullptr) memory_sequence_db_window::int_free_sequence_db_window(window);
}

}  // namespace trv::sequence_db_routines
