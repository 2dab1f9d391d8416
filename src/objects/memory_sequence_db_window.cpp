// Lifecycle of sequence-database windows.
#include "objects/memory_sequence_db_window.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "runtime/failure.hpp"

namespace trv::memory_sequence_db_window {

namespace {

std::int64_t window_bytes(const sequence_db_window& w)
{
  using memory_array::mem;
  // The 28 fixed bytes of each window are counted before the five arrays.
  return 28 + mem(w.iseq, "", 0) + mem(w.codep, "", 0) + mem(w.prottyp, "", 0) + mem(w.seq, "", 0) +
         mem(w.resol, "", 0);
}

}  // namespace

void int_new_sequence_db_window(sequence_db_window*& out)
{
  out = alloc_routines::new_record(dynmem_common::first_sequence_db_window, init_sequence_db_window);
}

void int_free_sequence_db_window(sequence_db_window* window)
{
  alloc_routines::free_record(dynmem_common::first_sequence_db_window, window, dealloc_sequence_db_window);
}

void init_sequence_db_window(sequence_db_window& w)
{
  w.nresidues = 0;
  w.maxresidues = 1;
  w.nchains = 0;
  w.maxchains = 1;
  w.first_chain = 0;
  // keep is false because a fresh window has no contents worth keeping, so each array simply
  // becomes one element.
  alloc_sequence_db_window(w, false);
}

void alloc_sequence_db_window(sequence_db_window& w, bool keep, alloc_failure on_failure)
{
  constexpr std::string_view routine = "alloc_sequence_db_window";
  // seq goes through a 64-bit upper bound, unlike the per-chain arrays, which follow the 32-bit
  // maxchains.
  memory_array::alloc1int1_8(w.seq, 1, w.maxresidues, keep, routine, "seq", on_failure);
  w.codep.resize(1, w.maxchains, keep, routine, "codep", on_failure);
  w.iseq.resize(1, w.maxchains, keep, routine, "iseq", on_failure);
  w.resol.resize(1, w.maxchains, keep, routine, "resol", on_failure);
  w.prottyp.resize(1, w.maxchains, keep, routine, "prottyp", on_failure);
}

void dealloc_sequence_db_window(sequence_db_window& w)
{
  w.iseq.release();
  w.prottyp.release();
  w.seq.release();
  w.resol.release();
  w.codep.release();
}

std::int64_t mem1sequence_db_window(const sequence_db_window* head, std::string_view row, int level)
{
  return alloc_routines::mem1list(head, row, level, window_bytes);
}

}  // namespace trv::memory_sequence_db_window

namespace trv::alloc_routines {

void amaxsequence_db_window(sequence_db_window& window, bool keep, alloc_failure on_failure)
{
  // The old capacities are saved before they are raised, so a failed request can put them back.
  const std::int64_t old_residues = window.maxresidues;
  const std::int32_t old_chains = window.maxchains;
  raise_capacity(window.maxresidues, window.nresidues);
  raise_capacity(window.maxchains, window.nchains);
  try {
    // For example, with nchains 120 and maxchains 100 the per-chain arrays are asked for at least
    // 120 elements, and any one of the five requests can throw.
    memory_sequence_db_window::alloc_sequence_db_window(window, keep, on_failure);
  } catch (const Failure&) {
    // Kept arrays are as they were or already grown, so the old capacities
    // describe them; arrays not kept may be gone, so start again from one
    // element each.
    if (keep) {
      window.maxresidues = old_residues;
      window.maxchains = old_chains;
    } else {
      window.maxresidues = 1;
      window.maxchains = 1;
      // The rebuild to one element each uses the default failure handling, so the arrays match the
      // capacities of 1 again before the rethrow.
      memory_sequence_db_window::alloc_sequence_db_window(window, false);
    }
    // The original failure reaches the caller only after the window is consistent again.
    throw;
  }
  // This is reached only when every request succeeded.
  report_growth("amaxsequence_db_window");
}

}  // namespace trv::alloc_routines
