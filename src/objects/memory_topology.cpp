// Lifecycle of the topology part of a libraries record.
#include "objects/memory_topology.hpp"

#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_libraries.hpp"

namespace trv::memory_topology {

namespace {
constexpr std::string_view routine = "alloc_topology";
}

void init_topology(topology& top, const libraries& libs)
{
  top.submodel = 3;
  top.maxrestop = 0;
  top.nfilesread = 0;
  top.nsubmodels = 0;
  top.npatchtyp = 0;
  top.maxpatchtyp = 1;
  top.restyp.release();
  top.patchtyp.release();
  top.amrt.release();
  top.element.release();
  // Any existing pool is freed and replaced by an empty one, so patch-name ids restart along with
  // the emptied patchtyp.
  strpool_free_(top.patchnames);
  top.patchnames = nullptr;
  strpool_new_(top.patchnames);
  // With restyp and patchtyp released just above, alloc_topology builds them afresh: restyp as
  // 1..maxrestyp of libs and patchtyp as 1..1.
  alloc_topology(top, libs);
}

void alloc_topology(topology& top, const libraries& libs)
{
  top.amrt.resize(1, libs.maxatmtyp, true, routine, "amrt");
  top.element.resize(1, libs.maxatmtyp, true, routine, "element");

  // Entries above the new capacity release their own arrays before alloc1restyp shrinks the entry
  // array, since the caller must release dropped elements; e.g. ubound 40 and maxrestyp 30 release
  // entries 31 to 40.
  if (top.restyp.allocated())
    for (std::int32_t i = libs.maxrestyp + 1; i <= top.restyp.ubound(); ++i)
      memory_residue_type::dealloc_residue_typ(top.restyp(i));
  memory_residue_type::alloc1restyp(top.restyp, 1, libs.maxrestyp, true, routine, "restyp");

  if (top.patchtyp.allocated())
    for (std::int32_t i = top.maxpatchtyp + 1; i <= top.patchtyp.ubound(); ++i)
      memory_patch_type::dealloc_patch_type(top.patchtyp(i));
  memory_patch_type::alloc1patchtyp(top.patchtyp, 1, top.maxpatchtyp, true, routine, "patchtyp");
}

void dealloc_topology(topology& top)
{
  for (residue_type& e : top.restyp.elements()) memory_residue_type::dealloc_residue_typ(e);
  top.restyp.release();
  for (patch_type& e : top.patchtyp.elements()) memory_patch_type::dealloc_patch_type(e);
  // Nothing is re-created here; init_topology rebuilds the part before any reuse.
  top.patchtyp.release();
  top.amrt.release();
  top.element.release();
  strpool_free_(top.patchnames);
  top.patchnames = nullptr;
}

std::int64_t mem1topology(const topology& top, std::string_view row, int level)
{
  // The 32 added bytes cover the fields ahead of restyp, which starts at offset 32.
  const std::int64_t bytes = memory_residue_type::mem1restyp(top.restyp, "", 0) +
                             memory_array::mem(top.amrt, "", 0) +
                             memory_patch_type::mem1patchtyp(top.patchtyp, "", 0) +
                             memory_array::mem(top.element, "", 0) + 32;
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_topology
