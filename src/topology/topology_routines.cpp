// Queries on the residue topology and on a model's covalent connectivity
// (see topology_routines.hpp).
#include "topology/topology_routines.hpp"

#include "residues/atom_residue_atoms.hpp"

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

bool residues_bonded(const model& mdl, int r1, int r2)
{
  const coordinates& cd = mdl.cd;
  const model_topology& topo = mdl.topo;
  const int nres = mdl.seq.nres, natm = cd.natm;
  if (!topo.natc.allocated()) return false;
  const auto iatmr1 = cd.iatmr1.elements();
  const int first1 = cd.iatmr1(r1), last1 = atom_residue_routines::iatmr2(iatmr1, nres, natm, r1);
  const int first2 = cd.iatmr1(r2), last2 = atom_residue_routines::iatmr2(iatmr1, nres, natm, r2);
  for (int a = first1; a <= last1; ++a)
    for (int k = 1; k <= topo.natc(a); ++k) {
      const int b = topo.iatc(k, a);
      if (b >= first2 && b <= last2) return true;
    }
  return false;
}

int get_connected_chain_start(const model& mdl, int first, int last)
{
  for (int r = first; r < last; ++r)
    if (residues_bonded(mdl, r, r + 1)) return r;
  return last;
}

int get_connected_chain_end(const model& mdl, int first, int last)
{
  for (int r = last; r > first; --r)
    if (residues_bonded(mdl, r, r - 1)) return r;
  return first;
}

int get_connected_chain_len(const model& mdl, int start, int last)
{
  int n = 1;
  for (int r = start; r < last && residues_bonded(mdl, r, r + 1); ++r) ++n;
  return n;
}

residue_run find_longest_residue_chain(const model& mdl, int first, int last)
{
  residue_run best{first, 1};
  for (int r = first; r <= last;) {
    const int n = get_connected_chain_len(mdl, r, last);
    if (n > best.length) best = {r, n};
    r += n;
  }
  return best;
}

}  // namespace trv::topology_routines
