// The exclusion hash of a model: the atom pairs that the non-bonded terms
// skip (bonded, 1-3 and 1-4 pairs and the restraint set's explicit excluded
// pairs), stored in the model's `hash_contacts` record.
//
// A pair (i, j), i <= j, lives in bucket rem(j + rem(j - i, 8) * n,
// nbuckets) + 1 of a table of 8 n buckets (n atoms); each bucket holds up to
// `maxentries` pairs, and a fuller bucket raises `maxentries` for all
// buckets (it never shrinks). Pairs of two atoms of one block residue
// (atom type special_common::iatund, same residue) count as excluded by a
// rule and are never stored.
#pragma once

#include "objects/memory_hash_contacts.hpp"
#include "objects/memory_model.hpp"

#include <span>

namespace trv::restraint_routines {

// Which pairs mkexcl hashes: those of bonds, of angles (atoms 1 and 3), of
// dihedrals (atoms 1 and 4) and the explicit excluded pairs.
struct exclusion_switches {
  bool bonds = true, angles = true, dihedrals = true, explicit_pairs = true;
};

// The topology lists and per-atom data that mkexcl reads. `bonds`,
// `angles`, `dihedrals` and `explicit_pairs` are flattened tuples of 2, 3,
// 4 and 2 atom indices (1..n each); atom_type and residue have one entry
// per atom (atom i at index i - 1).
struct exclusion_sources {
  std::span<const int> bonds, angles, dihedrals, explicit_pairs;
  std::span<const int> atom_type, residue;
};
// The sources of a model: its bonds, angles and dihedrals, the excluded
// pairs of its restraint set, and the types and residues of its real atoms.
exclusion_sources model_exclusion_sources(const model& mdl);

// The bucket of (i, j), i <= j, for n atoms and nb buckets.
constexpr int indhash(int i, int j, int n, int nb)
{
  const long long key = j + static_cast<long long>((j - i) % 8) * n;
  // With nb = 8 n and i <= j the key is almost always below nb already.
  return static_cast<int>(key >= 0 && key < nb ? key : key % nb) + 1;
}

// low = min(a, b), high = max(a, b).
constexpr void intsrt(int a, int b, int& low, int& high)
{
  low = a < b ? a : b;
  high = a < b ? b : a;
}

// Rebuilds the hash of a model of n atoms: 8 n buckets, emptied, then the
// pairs of every source whose switch is on, each pair once.
void mkexcl(const exclusion_sources& src, exclusion_switches use, hash_contacts& hashc, int n);

// Stores (i, j), i <= j, at the end of its bucket, growing maxentries when
// the bucket is full. A bucket outside 1..nbuckets is an assertion failure.
void puthash(int i, int j, int n, hash_contacts& hashc);

// True when (i, j), i <= j, may interact: false when it is stored or when
// both atoms are block-residue atoms of one residue.
bool gethash_blk(int i, int j, std::span<const int> atom_type, std::span<const int> residue, int n,
                 const hash_contacts& hashc);

// As gethash_blk without the block rule.
bool gethash_noblk(int i, int j, const hash_contacts& hashc, int n);

}  // namespace trv::restraint_routines
