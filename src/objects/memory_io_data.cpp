// Lifecycle and measurement of `io_data` records.
#include "objects/memory_io_data.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"

namespace trv::memory_io_data {

void new_io_data(io_data*& out)
{
  // The list head and init_io_data go to the shared record routine, which gives the new record its
  // switch defaults and links it.
  out = alloc_routines::new_record(dynmem_common::first_io_data, init_io_data);
}

void init_io_data(io_data& io)
{
  io.read_hetatm = false;
  io.read_hydrogen = false;
  io.read_water = false;
  io.convert_mse = true;
  io.hybrid36 = true;
  io.two_char_chain = true;
  cstring_routines::cstrvec_init(io.atom_dirs);
  io.prev = nullptr;
  io.next = nullptr;
}

void dealloc_io_data(io_data& io) { cstrvec_free_(io.atom_dirs); }

void free_io_data(io_data* io)
{
  alloc_routines::free_record(dynmem_common::first_io_data, io, dealloc_io_data);
}

std::int64_t mem1io_data(const io_data* first, std::string_view row, int level)
{
  // Each record counts a flat 32 bytes and the directory strings are not measured, so a list of
  // three records gives 96.
  return alloc_routines::mem1list(first, row, level, [](const io_data&) -> std::int64_t { return 32; });
}

}  // namespace trv::memory_io_data
