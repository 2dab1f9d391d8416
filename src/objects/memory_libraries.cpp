// Lifecycle of the libraries record.
#include "objects/memory_libraries.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/residue_lookup.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

namespace trv::memory_libraries {

namespace {

// Routine name passed, with each array's own name, to every sizing call in alloc_libraries.
constexpr std::string_view routine = "alloc_libraries";

// Calls f on each of the 24 sized arrays in release order.
template <class L, class F>
void for_each_array(L& l, F&& f)
{
  // The single list of the 24 arrays that init and dealloc release and that libraries_bytes
  // measures; an array left out of it would be neither released nor counted.
  f(l.brkres), f(l.chmres), f(l.trvres), f(l.hetatm), f(l.stdres), f(l.stdres_nodef);
  f(l.nresss), f(l.itypss), f(l.dstss), f(l.sscut);
  f(l.amnch), f(l.smnch), f(l.rmnch), f(l.wmnch), f(l.rrwght);
  f(l.adihlib), f(l.dihcls), f(l.sdihlib), f(l.wdihlib), f(l.ndihlib), f(l.ndihopt), f(l.dihlib);
  f(l.vdwcnt), f(l.chmatm);
}

std::int64_t libraries_bytes(const libraries& l)
{
  std::int64_t bytes = 156;
  for_each_array(l, [&](const auto& a) { bytes += memory_array::mem(a, "", 0); });
  // The fixed tables count by their full declared size whatever they hold; for example, ichrtab
  // adds 256 x 4 = 1024 bytes and mnchmap adds 21 x 36 x 36 x 4 = 108864.
  bytes += sizeof l.ichrtab + sizeof l.ranstate.ranma + sizeof l.ranstate.ranauxtab + sizeof l.mnchmap +
           sizeof l.dihnam + sizeof l.nrescls + sizeof l.resgrp;
  bytes += memory_topology::mem1topology(l.topology, "", 0);
  bytes += memory_parameters::mem1parameters(l.parameters, "", 0);
  return bytes;
}

}  // namespace

void new_libraries(libraries*& out)
{
  out = alloc_routines::new_record(dynmem_common::first_libraries, init_libraries);
}

void free_libraries(libraries* libs)
{
  alloc_routines::free_record(dynmem_common::first_libraries, libs, dealloc_libraries);
}

void init_libraries(libraries& l)
{
  // Releasing first means the closing alloc_libraries builds every array afresh at capacity 1
  // instead of keeping old contents; deleting a null lookup does nothing.
  for_each_array(l, [](auto& a) { a.release(); });
  delete l.lookup;
  l.lookup = nullptr;
  l.nrestyp = 0;
  l.maxrestyp = 1;
  l.natmtyp = 0;
  l.maxatmtyp = 1;
  l.maxdihcls = 1;
  l.nsslib = 0;
  l.maxsslib = 1;
  l.maxresss = 1;
  l.idefres = 0;
  l.ranstate.raniff = 0;
  l.ranstate.ranauxflag = 0;
  l.mnchsym.clear();
  // All zeros means no (phi, psi) bin of any residue type has a main-chain class.
  std::memset(l.mnchmap, 0, sizeof l.mnchmap);
  l.mxdihopt = 0;
  l.mxdihlib = 0;
  for (auto& name : l.dihnam) name.clear();
  // The topology and parameters parts receive the record only after its counts and capacities are
  // back at their creation values.
  memory_topology::init_topology(l.topology, l);
  memory_parameters::init_parameters(l.parameters, l);
  alloc_libraries(l);
}

void alloc_libraries(libraries& l)
{
  using namespace memory_array;
  const std::int32_t nt = l.maxrestyp;
  l.brkres.resize(1, nt, true, routine, "brkres");
  l.chmres.resize(1, nt, true, routine, "chmres");
  l.trvres.resize(1, nt, true, routine, "trvres");
  l.hetatm.resize(1, nt, true, routine, "hetatm");
  l.stdres.resize(1, nt, true, routine, "stdres");
  l.stdres_nodef.resize(1, nt, true, routine, "stdres_nodef");
  // The main-chain tables have fixed leading extents and the residue type last; for example, with
  // nt 20, amnch holds 6 x 2 x 20 = 240 values.
  alloc3real(l.amnch, 1, 6, 1, 2, 1, nt, true, routine, "amnch");
  alloc3real(l.smnch, 1, 6, 1, 2, 1, nt, true, routine, "smnch");
  alloc2real(l.rmnch, 1, 6, 1, nt, true, routine, "rmnch");
  alloc2real(l.wmnch, 1, 6, 1, nt, true, routine, "wmnch");
  alloc2real(l.rrwght, 1, nt, 1, nt, true, routine, "rrwght");
  // The dihedral tables put the class first, then the 9 dihedral slots, then the residue type.
  alloc3real(l.adihlib, 1, l.maxdihcls, 1, 9, 1, nt, true, routine, "adihlib");
  alloc4real(l.dihcls, 1, 2, 1, l.maxdihcls, 1, 9, 1, nt, true, routine, "dihcls");
  alloc3real(l.sdihlib, 1, l.maxdihcls, 1, 9, 1, nt, true, routine, "sdihlib");
  alloc3real(l.wdihlib, 1, l.maxdihcls, 1, 9, 1, nt, true, routine, "wdihlib");
  l.ndihlib.resize(1, nt, true, routine, "ndihlib");
  alloc2int(l.ndihopt, 1, 9, 1, nt, true, routine, "ndihopt");
  alloc3chr<4>(l.dihlib, 1, 4, 1, 9, 1, nt, true, routine, "dihlib");
  alloc2real(l.vdwcnt, 1, l.maxatmtyp, 1, 11, true, routine, "vdwcnt");
  l.chmatm.resize(1, l.maxatmtyp, true, routine, "chmatm");
  l.nresss.resize(1, l.maxsslib, true, routine, "nresss");
  l.itypss.resize(1, l.maxsslib, true, routine, "itypss");
  // Each entry gets a square distance matrix; for example, maxresss 5 and maxsslib 3 give 75
  // values.
  alloc3real(l.dstss, 1, l.maxresss, 1, l.maxresss, 1, l.maxsslib, true, routine, "dstss");
  alloc2real(l.sscut, 1, 6, 1, l.maxsslib, true, routine, "sscut");
  memory_topology::alloc_topology(l.topology, l);
  memory_parameters::alloc_parameters(l.parameters, l);
}

void dealloc_libraries(libraries& l)
{
  // Counts and capacities are left as they are, so a later alloc_libraries sizes the arrays to the
  // same capacities.
  for_each_array(l, [](auto& a) { a.release(); });
  delete l.lookup;
  l.lookup = nullptr;
  memory_topology::dealloc_topology(l.topology);
  memory_parameters::dealloc_parameters(l.parameters);
}

std::int64_t mem1libraries(const libraries* head, std::string_view row, int level)
{
  return alloc_routines::mem1list(head, row, level, libraries_bytes);
}

}  // namespace trv::memory_libraries

namespace trv::alloc_routines {

namespace {

// The largest element of an integer array as allocated; the most negative
// integer for an array without elements.
template <int Rank>
std::int64_t largest_element(const Array<std::int32_t, Rank>& a)
{
  // For example, stored values {2, 3, 1} give 3.
  const auto values = a.elements();
  return values.empty() ? INT32_MIN : *std::ranges::max_element(values);
}

}  // namespace

void amaxlibraries(libraries& l)
{
  raise_capacity(l.maxrestyp, l.nrestyp);
  raise_capacity(l.maxatmtyp, l.natmtyp);
  raise_capacity(l.maxsslib, l.nsslib);
  // Computed in 64 bits: a class count of the largest integer cannot wrap;
  // the resize then refuses the size.
  const std::int64_t classes = std::min<std::int64_t>(largest_element(l.ndihopt) + 1, INT32_MAX);
  raise_capacity(l.maxdihcls, static_cast<std::int32_t>(classes));
  // ndihopt and nresss are read as currently allocated, before alloc_libraries resizes them;
  // entries of 4 and 7 residues make maxresss at least 7.
  raise_capacity(l.maxresss, static_cast<std::int32_t>(largest_element(l.nresss)));
  // All capacities are raised before this single sizing pass, which keeps existing contents.
  memory_libraries::alloc_libraries(l);
  report_growth("amaxlibraries");
}

}  // namespace trv::alloc_routines
