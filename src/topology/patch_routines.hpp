// The renumbering steps of a patch (patch_module::patch): deleting the atoms
// a patch names, numbering the atoms so that every residue's atoms are
// contiguous again, moving the per-atom arrays into that numbering, and
// bringing one bonded list into it while removing the features that lost
// an atom or that a deletion record names.
//
// The new numbering is a table `inewat`: for every atom j of the model
// before renumbering (those it had before the patch and those the patch
// appended), its new index, 0 for a deleted atom. Only the per-atom arrays
// named by patmdel move; coordinates, velocities and everything else stay
// at their array positions.
#pragma once

#include "objects/memory_model.hpp"
#include "objects/memory_patch_type.hpp"
#include "runtime/fixed_text.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace trv::patch_routines {

// Marks the atoms of the entry's DELE ATOM names, found relative to
// `residues` among atoms 1..old_natm, as deleted (name "####"; a name not
// found is passed over), numbers the atoms into `inewat` (1..mdl.cd.natm):
// per residue its kept atoms in order, with the atoms appended to it
// (old_natm + 1 .. natm, by iresatm) at the place of its first deleted atom
// or after its last atom; moves iresatm, iatttyp, iatta, charge, atmnam and
// element into the new numbering and sets iatmr1 of every residue whose
// first atom changed. Returns the new atom count; natm is not changed.
// Fails as atom_residue_routines::atmparse does.
int patmdel(std::span<const int> residues, const patch_type& entry, int old_natm, std::span<std::int32_t> inewat,
            model& mdl);

// Brings `count` features of n atoms each (list(1..n, k)) into the
// numbering `inewat`, removes the first feature equal to the atoms of each
// deletion record (resolved relative to `residues` among the new_natm atoms
// in the new numbering; same or reverse order, see ifndint) and every
// feature holding a deleted atom; the kept features move up in order and
// `count` becomes their number. An atom index outside inewat fails with
// 247 ("newind"); a failing lookup leaves `count` unchanged.
void pfeatdel(std::span<const int> residues, std::span<const std::int32_t> inewat, int new_natm, model& mdl, int n,
              Array<std::int32_t, 2>& list, std::int32_t& count, const Array<FixedText<7>, 2>& deletions,
              int ndeletions);

// Moves element j of a (0-based a[j - 1]) to position inewat[j - 1] for
// j = 1..n where that is not 0, through a temporary of m elements, then
// writes positions 1..m; positions above m keep their contents.
template <class T>
void permute(std::span<T> a, std::span<const std::int32_t> inewat, int n, int m)
{
  std::vector<T> moved(static_cast<std::size_t>(m));
  for (int j = 1; j <= n; ++j) {
    const int to = inewat[static_cast<std::size_t>(j - 1)];
    if (to != 0) moved[static_cast<std::size_t>(to - 1)] = a[static_cast<std::size_t>(j - 1)];
  }
  std::copy(moved.begin(), moved.end(), a.begin());
}

void isort(std::span<std::int32_t> a, std::span<const std::int32_t> inewat, int n, int m);
void rsort(std::span<float> a, std::span<const std::int32_t> inewat, int n, int m);
template <std::size_t N>
void csort(std::span<FixedText<N>> a, std::span<const std::int32_t> inewat, int n, int m)
{
  permute(a, inewat, n, m);
}

// The first feature i (1..m) of the n x m list whose atoms equal `atoms`
// in the same or in reverse order; 0 when none.
int ifndint(std::span<const int> atoms, const Array<std::int32_t, 2>& list, int m);

}  // namespace trv::patch_routines
