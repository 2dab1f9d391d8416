// The force-field parameters of a `libraries` record: bond, angle,
// dihedral and improper rows keyed by tuples of CHARMM atom-type names,
// and the non-bonded parameters of each atom type.
//
// Each bonded table has its own count and capacity; the non-bonded arrays
// are indexed by the atom-type index of the enclosing libraries record and
// follow its atom-type capacity (maxatmtyp). The parameter reader raises a
// capacity to the largest of the count, 200 and 3/2 of the old value, then
// calls alloc_routines::amaxparameters.
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

struct libraries;

struct parameters {
  std::int32_t nbndprm = 0;
  std::int32_t maxbndprm = 1;
  std::int32_t nangprm = 0;
  std::int32_t maxangprm = 1;
  std::int32_t ndihprm = 0;
  std::int32_t maxdihprm = 1;
  std::int32_t nimpprm = 0;
  std::int32_t maximpprm = 1;
  Array<FixedText<4>, 2> bnd;  // (1:2, 1:maxbndprm) atom types of each bond row
  Array<FixedText<4>, 2> ang;  // (1:3, 1:maxangprm)
  Array<FixedText<4>, 2> dih;  // (1:4, 1:maxdihprm)
  Array<FixedText<4>, 2> imp;  // (1:4, 1:maximpprm)
  Array<float, 1> fbnd;        // force constants
  Array<float, 1> fang;
  Array<float, 1> fdih;
  Array<float, 1> fimp;
  Array<float, 1> abnd;        // equilibrium values (dihedral phase)
  Array<float, 1> aang;
  Array<float, 1> adih;
  Array<float, 1> aimp;
  Array<std::int32_t, 1> idih; // multiplicities
  Array<std::int32_t, 1> iimp;
  Array<float, 1> eminat;      // (1:maxatmtyp) well depth
  Array<float, 1> eminat2;     // well depth for 1-4 pairs
  Array<float, 1> rminat;      // radius term
  Array<float, 1> rminat2;     // radius term for 1-4 pairs
};
static_assert(std::is_standard_layout_v<parameters>);
static_assert(offsetof(parameters, bnd) == 32 && offsetof(parameters, eminat) == 1136);

namespace memory_parameters {

// Counts 0, capacities 1, no arrays, then alloc_parameters.
void init_parameters(parameters& par, const libraries& libs);
// Sizes the 18 arrays to the capacities (the non-bonded ones to maxatmtyp
// of `libs`), keeping contents.
void alloc_parameters(parameters& par, const libraries& libs);
// Releases the 18 arrays; counts and capacities stay.
void dealloc_parameters(parameters& par);
// Bytes of the 18 arrays plus 32; row at level 2 or more.
std::int64_t mem1parameters(const parameters& par, std::string_view row, int level);

}  // namespace memory_parameters

namespace alloc_routines {
// Raises each bonded capacity to its count, re-sizes the part (keeping
// contents) and writes the memory report when memory logging is on.
void amaxparameters(parameters& par, const libraries& libs);
}  // namespace alloc_routines

}  // namespace trv
