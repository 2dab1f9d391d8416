// Windows over a sequence database.
#include "seqdb/sequence_db_routines.hpp"

#include "objects/alloc_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "seqdb/seqdb_binary.hpp"

namespace trv::sequence_db_routines {

sequence_db_window* new_sequence_db_window(sequence_db& db)
{
  // When the database holds its chains in a window of its own, that window is handed out, so
  // free_sequence_db_window must see the same database state to leave it alone.
  if (db.window != nullptr) return db.window;
  sequence_db_window* window = nullptr;
  memory_sequence_db_window::int_new_sequence_db_window(window);
  return window;
}

void free_sequence_db_window(sequence_db_window* window, const sequence_db& db)
{
  if (db.window == nullptr) memory_sequence_db_window::int_free_sequence_db_window(window);
}

std::int32_t get_sequence_db_chain(std::int32_t ichain, const sequence_db& db, sequence_db_window& window,
                                   std::int32_t window_size)
{
  if (db.window != nullptr) return ichain;
  const std::int64_t first = window.first_chain;
  // A chain inside the current block maps to its 1-based entry: first_chain 10, nchains 5, ichain
  // 12 gives 12 - 10 + 1 = 3.
  if (first <= ichain && ichain < first + window.nchains) return ichain - window.first_chain + 1;

  constexpr std::string_view routine = "get_sequence_db_chain";
  if (window_size < 1)
    io_routines::wrtmsg_fail(951, routine, {.R = {static_cast<float>(window_size)}, .S = {"window_size", "at least 1"}});
  if (ichain < 1 || ichain > db.nchains) io_routines::wrtmsg_fail(214, routine, {.I = {ichain, 1, db.nchains}});

  // The block is clipped at the database's end: 100 chains, ichain 98, window_size 10 gives
  // min(10, 3) = 3 chains.
  const std::int32_t n = static_cast<std::int32_t>(
      std::min<std::int64_t>(window_size, static_cast<std::int64_t>(db.nchains) - ichain + 1));
  std::int64_t residues = 0;
  for (std::int32_t i = ichain; i < ichain + n; ++i) residues += db.nseqdb(i);

  // The new block's bounds are set before the read, so a miss on any chain in it rereads nothing.
  window.first_chain = ichain;
  window.nchains = n;
  window.nresidues = residues;
  try {
    if (n > window.maxchains || residues > window.maxresidues)
      alloc_routines::amaxsequence_db_window(window, false, alloc_failure::report);
    read_sequence_db_window_c_(db, window);
  } catch (const Failure&) {
    // An emptied window matches no chain, so the next request rereads instead of using a partial
    // block.
    window.nchains = 0;
    throw;
  }
  return 1;
}

std::int32_t scored_type(int t, const libraries& libs)
{
  constexpr int gap_type = 21;
  // Types above 21 up to nrestyp fall back to their standard parent; any other type scores as the
  // gap.
  if (t >= 1 && t <= gap_type) return t;
  if (t >= 1 && t <= libs.nrestyp) {
    const int parent = libs.stdres(t);
    if (parent >= 1 && parent <= 20) return parent;
  }
  return gap_type;
}

}  // namespace trv::sequence_db_routines
