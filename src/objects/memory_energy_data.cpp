// Lifecycle and measurement of `energy_data` records.
#include "objects/memory_energy_data.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_energy_data {
namespace {

std::int64_t record_bytes(const energy_data& ed)
{
  using memory_array::mem;
  // These are inline member arrays, so sizeof gives their full fixed size. counters alone is 10 ×
  // 4 = 40 bytes.
  constexpr std::int64_t fixed_arrays =
      sizeof(ed.lennard_jones_switch) + sizeof(ed.coulomb_switch) + sizeof(ed.excl_pairs) + sizeof(ed.counters);
  // Only the record's own storage is counted; attached density maps, SAXS data, plug-in terms and
  // callbacks add nothing here.
  return mem(ed.aij, "", 0) + mem(ed.bij, "", 0) + mem(ed.svdwcnt, "", 0) + fixed_arrays + 88;
}

}  // namespace

void new_energy_data(energy_data*& out)
{
  out = alloc_routines::new_record(dynmem_common::first_energy_data, init_energy_data);
}

void init_energy_data(energy_data& ed)
{
  // Init only nulls these pointers and frees nothing they point to; releasing them is the work of
  // dealloc_energy_data.
  ed.user_terms = nullptr;
  ed.simloc_cb = nullptr;
  ed.distsimloc_cb = nullptr;
  ed.density = nullptr;
  ed.saxs_list = nullptr;
  ed.aij.release();
  ed.bij.release();
  ed.svdwcnt.release();
  // Of the settings, only group_cutoff is reset. The switch windows, flags and counters keep
  // whatever the record held.
  ed.group_cutoff = 25.0f;
  ed.prev = nullptr;
  ed.next = nullptr;
}

void dealloc_energy_data(energy_data& ed)
{
  ed.aij.release();
  ed.bij.release();
  ed.svdwcnt.release();
  for (saxsdata_pt* node = ed.saxs_list; node != nullptr;) {
    // The successor is read before the delete, since the node cannot be touched once freed.
    saxsdata_pt* const following = node->next;
    delete node;
    node = following;
  }
  // Nulling the head leaves an empty list, so a second dealloc deletes no node twice.
  ed.saxs_list = nullptr;
  user_terms_free_(ed.user_terms);
  user_simloc_free_(ed.simloc_cb);
  user_distsimloc_free_(ed.distsimloc_cb);
}

void free_energy_data(energy_data* ed)
{
  alloc_routines::free_record(dynmem_common::first_energy_data, ed, dealloc_energy_data);
}

std::int64_t mem1energy_data(const energy_data* first, std::string_view row, int level)
{
  return alloc_routines::mem1list(first, row, level, record_bytes);
}

}  // namespace trv::memory_energy_data
