// Queries on the residue topology of a `libraries` object and on the
// chain connectivity of a model.
#include "topology/topology_routines.hpp"

#include "objects/memory_model.hpp"
#include "residues/atom_residue_atoms.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace trv::topology_routines {

// Indexes restyp only after checking that it is allocated and t lies in 1..ubound, so an unknown
// or out-of-range type gives false instead of reading outside the array; natm >= 1 then excludes
// entries that have no atoms.
bool topology_available(int t, const libraries& libs)
{
  const auto& restyp = libs.topology.restyp;
  return t >= 1 && restyp.allocated() && t <= restyp.ubound() && restyp(t).natm >= 1;
}

// Stricter than topology_available alone: a type whose entry has a single atom is not counted, and
// a residue whose type number is out of range counts nothing.
int count_residues_with_topology(const sequence& seq, const libraries& libs)
{
  int count = 0;
  for (int r = 1; r <= seq.nres; ++r) {
    const int t = seq.irestyp(r);
    if (topology_available(t, libs) && libs.topology.restyp(t).natm >= 2) ++count;
  }
  return count;
}

}  // namespace trv::topology_routines

namespace trv::topology_routines {

namespace {

// The atoms of residue r: iatmr1(r) to the last atom of r.
std::pair<int, int> residue_atoms(const model& mdl, int r)
{
  // iatmr2 is given the first-atom table limited to maxres entries, together with nres and natm,
  // and from these it gives the last atom of residue r.
  const auto iatmr1 = std::span<const int>(mdl.cd.iatmr1.data(), static_cast<std::size_t>(mdl.seq.maxres));
  return {mdl.cd.iatmr1(r), atom_residue_routines::iatmr2(iatmr1, mdl.seq.nres, mdl.cd.natm, r)};
}

}  // namespace

bool residues_bonded(const model& mdl, int r1, int r2)
{
  const auto [first1, last1] = residue_atoms(mdl, r1);
  const auto [first2, last2] = residue_atoms(mdl, r2);
  const model_topology& topo = mdl.topo;
  // Atoms past natc's upper bound, or every atom when natc is unallocated, have no partners to
  // look at. For example, first1 = 10, last1 = 14 and ubound 12 scan atoms 10..12 only, and
  // max(first1, 1) skips any first index below 1.
  const int natc_cap = topo.natc.allocated() ? topo.natc.ubound() : 0;
  for (int a = std::max(first1, 1); a <= std::min(last1, natc_cap); ++a) {
    // At most five partners of an atom are read, however large natc(a) is.
    for (int k = 1; k <= std::min(topo.natc(a), 5); ++k) {
      const int b = topo.iatc(k, a);
      if (b >= first2 && b <= last2) return true;
    }
  }
  return false;
}

int get_connected_chain_end(const model& mdl, int first, int last)
{
  // Scans downward, so the highest bonded step wins. For example, with first 1 and last 5, if 5 is
  // not bonded to 4 but 4 is bonded to 3, the result is 4. When first >= last the loop does not
  // run.
  for (int r = last; r > first; --r) {
    if (residues_bonded(mdl, r, r - 1)) return r;
  }
  return first;
}

}  // namespace trv::topology_routines
