// Lifecycle of density maps.
#include "objects/memory_density.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_density {

namespace {

std::int64_t density_bytes(const density& map)
{
  return 48 + memory_array::mem(map.filter_values, "", 0) + memory_array::mem(map.grid, "", 0);
}

}  // namespace

void new_density(density*& out) { out = alloc_routines::new_record(dynmem_common::first_density, init_density); }

void free_density(density* map)
{
  alloc_routines::free_record(dynmem_common::first_density, map, dealloc_density);
}

void init_density(density& map)
{
  // Everything but the owner and the live-list links takes its creation
  // value; arrays the record held are released.
  void* const owner = map.owner;
  density* const prev = map.prev;
  density* const next = map.next;
  map = density{};
  map.owner = owner;
  map.prev = prev;
  map.next = next;
}

void dealloc_density(density& map)
{
  map.filter_values.release();
  map.grid.release();
}

std::int64_t mem1density(const density* head, std::string_view row, int level)
{
  return alloc_routines::mem1list(head, row, level, density_bytes);
}

}  // namespace trv::memory_density
