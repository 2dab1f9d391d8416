// The exclusion hash of a model (see exclusion_hash.hpp).
#include "restraints/exclusion_hash.hpp"

#include "objects/special_common.hpp"
#include "runtime/assert_routines.hpp"

#include <algorithm>
#include <cstddef>

namespace trv::restraint_routines {

namespace {

template <typename T, int Rank>
std::span<const int> flat(const Array<T, Rank>& a, int tuples, int width)
{
  // An empty span is returned for a nonpositive count or unallocated array, so the passes in
  // mkexcl add nothing from it.
  if (tuples <= 0 || !a.allocated()) return {};
  return {a.data(), static_cast<std::size_t>(tuples) * static_cast<std::size_t>(width)};
}

int at(std::span<const int> v, int i) { return v[static_cast<std::size_t>(i - 1)]; }

// True when i and j are block-residue atoms of one residue (atoms outside
// the per-atom arrays are not).
bool block_pair(int i, int j, std::span<const int> atom_type, std::span<const int> residue)
{
  // An atom counts as inside only within both spans. Empty spans, for example natm 0, make no pair
  // a block pair.
  const auto inside = [&](int a) {
    return a >= 1 && static_cast<std::size_t>(a) <= std::min(atom_type.size(), residue.size());
  };
  // A block pair has both atoms of the UNDF type and the same residue; such pairs are never stored
  // or reported as excluded.
  return inside(i) && inside(j) && at(atom_type, i) == special_common::iatund && at(atom_type, j) == special_common::iatund &&
         at(residue, i) == at(residue, j);
}

// True when (i, j) is stored in bucket b. The entries of a bucket are
// contiguous (the first dimension of ientry and jentry).
bool stored(int i, int j, int b, const hash_contacts& hashc)
{
  // Only the first nentries(b) slots are read; older values beyond them are ignored.
  const int count = hashc.nentries(b);
  if (count == 0) return false;
  const int* ie = &hashc.ientry(1, b);
  const int* je = &hashc.jentry(1, b);
  for (int k = 0; k < count; ++k) {
    if (je[k] == j && ie[k] == i) return true;
  }
  return false;
}

}  // namespace

exclusion_sources model_exclusion_sources(const model& mdl)
{
  // A negative atom count is treated as 0, which leaves atom_type and residue empty.
  const auto natm = static_cast<std::size_t>(std::max(mdl.cd.natm, 0));
  exclusion_sources src;
  src.bonds = flat(mdl.topo.iatb, mdl.topo.nbond, 2);
  src.angles = flat(mdl.topo.iata, mdl.topo.nangle, 3);
  src.dihedrals = flat(mdl.topo.iatd, mdl.topo.ndihe, 4);
  src.explicit_pairs = flat(mdl.rsr.iexcl, mdl.rsr.nexcl, 2);
  if (natm > 0) {
    src.atom_type = {mdl.iatttyp.data(), natm};
    src.residue = {mdl.cd.iresatm.data(), natm};
  }
  return src;
}

void mkexcl(const exclusion_sources& src, exclusion_switches use, hash_contacts& hashc, int n)
{
  // There are eight buckets per atom; for example, n 1000 gives 8000.
  hashc.nbuckets = 8 * n;
  if (hashc.maxbuckets < hashc.nbuckets || !hashc.nentries.allocated()) alloc_routines::amaxhash_contacts(hashc);
  // Only the counts are zeroed. The old entries stay in memory but are not read.
  if (hashc.nbuckets > 0) std::fill_n(&hashc.nentries(1), hashc.nbuckets, 0);

  const auto add = [&](int a, int b) {
    int i = 0, j = 0;
    // The pair is put through intsrt before both the lookup and the store, so both use the same
    // form.
    intsrt(a, b, i, j);
    if (block_pair(i, j, src.atom_type, src.residue)) return;
    // A pair already in its bucket is not stored again, so one pair from a bond and from an angle
    // is kept once.
    if (!stored(i, j, indhash(i, j, n, hashc.nbuckets), hashc)) puthash(i, j, n, hashc);
  };
  // Each tuple of `width` atoms gives its atoms 1 and `width`.
  const auto pass = [&](std::span<const int> tuples, std::size_t width) {
    // An angle contributes atoms 1 and 3, a dihedral atoms 1 and 4. A trailing partial tuple is
    // ignored.
    for (std::size_t t = 0; t + width <= tuples.size(); t += width) add(tuples[t], tuples[t + width - 1]);
  };
  if (use.bonds) pass(src.bonds, 2);
  if (use.angles) pass(src.angles, 3);
  if (use.dihedrals) pass(src.dihedrals, 4);
  if (use.explicit_pairs) pass(src.explicit_pairs, 2);
}

void puthash(int i, int j, int n, hash_contacts& hashc)
{
  // The range is checked right after the index is computed, before any count is touched.
  const int ihash = indhash(i, j, n, std::max(hashc.nbuckets, 1));
  TRV_ASSERT(ihash <= hashc.nbuckets && ihash >= 1, "restraint_routines");
  const int count = hashc.nentries(ihash) + 1;
  hashc.nentries(ihash) = count;
  // The entry capacity grows to exactly the new count, and amaxhash_contacts is called only when
  // it grows.
  if (count > hashc.maxentries) {
    hashc.maxentries = count;
    alloc_routines::amaxhash_contacts(hashc);
  }
  hashc.ientry(count, ihash) = i;
  hashc.jentry(count, ihash) = j;
}

bool gethash_blk(int i, int j, std::span<const int> atom_type, std::span<const int> residue, int n,
                 const hash_contacts& hashc)
{
  if (block_pair(i, j, atom_type, residue)) return false;
  return gethash_noblk(i, j, hashc, n);
}

bool gethash_noblk(int i, int j, const hash_contacts& hashc, int n)
{
  // With no buckets, every pair is reported as not stored (true). Elsewhere, true means the pair
  // was not found in its bucket.
  if (hashc.nbuckets < 1) return true;
  return !stored(i, j, indhash(i, j, n, hashc.nbuckets), hashc);
}

}  // namespace trv::restraint_routines
