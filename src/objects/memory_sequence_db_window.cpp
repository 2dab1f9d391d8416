// Lifecycle of sequence-database windows.
#include "objects/memory_sequence_db_window.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_sequence_db_window {

namespace {

std::int64_t window_bytes(const sequence_db_window& w)
{
  using memory_array::mem;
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
  alloc_sequence_db_window(w, false);
}

void alloc_sequence_db_window(sequence_db_window& w, bool keep)
{
  constexpr std::string_view routine = "alloc_sequence_db_window";
  memory_array::alloc1int1_8(w.seq, 1, w.maxresidues, keep, routine, "seq");
  w.codep.resize(1, w.maxchains, keep, routine, "codep");
  w.iseq.resize(1, w.maxchains, keep, routine, "iseq");
  w.resol.resize(1, w.maxchains, keep, routine, "resol");
  w.prottyp.resize(1, w.maxchains, keep, routine, "prottyp");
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

void amaxsequence_db_window(sequence_db_window& window, bool keep)
{
  raise_capacity(window.maxresidues, window.nresidues);
  raise_capacity(window.maxchains, window.nchains);
  memory_sequence_db_window::alloc_sequence_db_window(window, keep);
  report_growth("amaxsequence_db_window");
}

}  // namespace trv::alloc_routines
