// Pseudo atoms: points computed from other atoms (gravity centres and
// geometric constructions) that follow the real atoms of a model. The
// `pseudo_atoms` part (member `psd` of a `model`) and its lifecycle.
//
// Pseudo atom i is atom iatpsd(i) of the model; its defining atoms are
// indpsd(ipsd(i)) .. indpsd(ipsd(i) + npsdef(i) - 1). Unlike the other
// parts, a pseudo-atom part is never without arrays: init sizes them.
// Members are read in place; their order and widths are fixed.
#pragma once

#include "objects/array.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

struct pseudo_atoms {
  std::int32_t nindpsd = 0;            // entries used in indpsd
  std::int32_t maxindpsd = 1;          // capacity of indpsd
  std::int32_t npsdsv = 0;             // entries used in psdsv
  std::int32_t maxpsdsv = 1;           // capacity of psdsv
  std::int32_t npsd = 0;               // number of pseudo atoms
  std::int32_t maxpsd = 1;             // pseudo-atom capacity
  Array<float, 1> psdsv;               // (1:maxpsdsv) values saved for the derivatives
  Array<std::int32_t, 1> iatpsd;       // (1:maxpsd) atom index of each pseudo atom
  Array<std::int32_t, 1> indpsd;       // (1:maxindpsd) pool of defining atoms
  Array<std::int32_t, 1> ipsd;         // (1:maxpsd) start of the defining atoms in indpsd
  Array<std::int32_t, 1> ipsdsv;       // (1:maxpsd) start of the saved values in psdsv
  Array<std::int32_t, 1> ipstyp;       // (1:maxpsd) construction kind (1 to 7)
  Array<std::int32_t, 1> npsdef;       // (1:maxpsd) number of defining atoms
};

static_assert(std::is_standard_layout_v<pseudo_atoms>);
static_assert(offsetof(pseudo_atoms, maxpsd) == 20 && offsetof(pseudo_atoms, psdsv) == 24);
static_assert(offsetof(pseudo_atoms, npsdef) == 456 && sizeof(pseudo_atoms) == 528);

namespace memory_pseudo_atoms {

// Creation values (counts 0, capacities 1), then the arrays sized at once.
void init_pseudo_atoms(pseudo_atoms& psd);
// Sizes every array to its capacity, keeping contents.
void alloc_pseudo_atoms(pseudo_atoms& psd);
// Releases the arrays; counts and capacities stay.
void dealloc_pseudo_atoms(pseudo_atoms& psd);
// Bytes of the seven arrays plus 24; at level 2 or more one report row.
std::int64_t mem1pseudo_atoms(const pseudo_atoms& psd, std::string_view row, int level);

}  // namespace memory_pseudo_atoms

namespace alloc_routines {
// Raises maxindpsd, maxpsdsv and maxpsd to their counts and sizes the part;
// then the memory report when memory logging is on.
void amaxpseudo_atoms(pseudo_atoms& psd);
}  // namespace alloc_routines

}  // namespace trv
