// Queries on the residue topology of a `libraries` object.
#include "topology/topology_routines.hpp"

namespace trv::topology_routines {

bool topology_available(int t, const libraries& libs)
{
  const auto& restyp = libs.topology.restyp;
  return t >= 1 && restyp.allocated() && t <= restyp.ubound() && restyp(t).natm >= 1;
}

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
