// Lifecycle of the template structures of alignment entries.
#include "objects/memory_structure.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_structure {

namespace {

// Calls f on each of the ten per-residue arrays in table order.
template <class S, class F>
void for_each_array(S& s, F&& f)
{
  // Every per-residue array must be named here, because dealloc_structure releases and
  // structure_bytes counts only what this list reaches.
  f(s.idihc), f(s.imnchw), f(s.idsta1), f(s.idsta2), f(s.neigh), f(s.ineigh), f(s.isstruc), f(s.dih), f(s.acc),
      f(s.curvn);
}

std::int64_t structure_bytes(const structure& s)
{
  // acc stands in for all the per-residue arrays, which alloc_structure sizes together; without it
  // only the fixed 4 bytes count, not even those of cd.
  if (!s.acc.allocated()) return 4;
  // The sub-measurements get level 0 and an empty row, so they return bytes without writing report
  // rows of their own.
  std::int64_t bytes = 4 + memory_coordinates::mem1coordinates(s.cd, "", 0);
  for_each_array(s, [&](const auto& a) { bytes += memory_array::mem(a, "", 0); });
  return bytes;
}

}  // namespace

void alloc_structure(structure& s, std::int32_t n)
{
  using namespace memory_array;
  constexpr std::string_view routine = "alloc_structure";
  memory_coordinates::alloc_coordinates(s.cd, n);
  alloc2int(s.idihc, 1, n, 1, 9, true, routine, "idihc");
  s.imnchw.resize(1, n, true, routine, "imnchw");
  s.idsta1.resize(1, n, true, routine, "idsta1");
  s.idsta2.resize(1, n, true, routine, "idsta2");
  s.neigh.resize(1, n, true, routine, "neigh");
  // Unlike idihc and dih, ineigh has the residue as its second index, with up to 50 neighbours per
  // residue.
  alloc2int(s.ineigh, 1, 50, 1, n, true, routine, "ineigh");
  s.isstruc.resize(1, n, true, routine, "isstruc");
  alloc2real(s.dih, 1, n, 1, 9, true, routine, "dih");
  s.acc.resize(1, n, true, routine, "acc");
  s.curvn.resize(1, n, true, routine, "curvn");
}

void dealloc_structure(structure& s)
{
  memory_coordinates::dealloc_coordinates(s.cd);
  for_each_array(s, [](auto& a) { a.release(); });
  // struc_read goes false together with the arrays, so the structure counts as unread, while
  // lookup_flag is left as it is.
  s.struc_read = false;
}

void alloc1struc(Array<structure, 1>& strucs, std::int32_t lo, std::int32_t hi, bool keep, std::string_view routine,
                 std::string_view name, alloc_failure on_failure)
{
  strucs.resize(lo, hi, keep, routine, name, on_failure);
}

std::int64_t mem1struc(const Array<structure, 1>& strucs, std::string_view row, int level)
{
  return mem1entries(strucs, row, level, structure_bytes);
}

}  // namespace trv::memory_structure

namespace trv::alloc_routines {

void amaxstructure(structure& struc, sequence& seq)
{
  raise_capacity(struc.cd.maxatm, struc.cd.natm);
  raise_capacity(seq.maxres, seq.nres);
  raise_capacity(seq.maxseg, seq.nseg);
  memory_sequence::alloc_sequence(seq);
  // The structure is sized with seq.maxres only after the sequence, so its per-residue arrays
  // match the residue capacity just raised.
  memory_structure::alloc_structure(struc, seq.maxres);
  report_growth("amaxstructure");
}

}  // namespace trv::alloc_routines
