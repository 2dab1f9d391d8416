// The restraints of a model in pooled form: the `restraints` part (member
// `rsr` of a `model`) and its lifecycle.
//
// Restraint k has an integer block starting at itcsr(ispec(k)) (form,
// modality, feature type, physical group, number of atoms, number of
// parameters, number of features, then three integers per further
// feature), its atoms from indatm(iatm(k)) on and its parameters from
// pcsr(ipcsr(k)) on. New restraints are appended at the ends of the pools
// and to the picked list indcsr(1..npick). Callers choose the slack of the
// capacities before calling alloc_routines::amaxrestraints. Members are
// read in place; their order and widths are fixed.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_vector.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

struct restraints {
  std::int32_t nindatm = 0;            // entries used in the atom pool indatm
  std::int32_t maxindatm = 1;          // capacity of indatm
  std::int32_t ncsr = 0;               // number of restraints
  std::int32_t maxcsr = 1;             // restraint capacity (iatm, indcsr, ipcsr, ispec)
  std::int32_t nitcsr = 0;             // entries used in the integer pool itcsr
  std::int32_t maxitcsr = 1;           // capacity of itcsr
  std::int32_t nexcl = 0;              // number of excluded atom pairs
  std::int32_t maxexcl = 1;            // excluded-pair capacity
  std::int32_t npick = 0;              // number of picked restraints
  std::int32_t npairs = 0;             // pairs in the non-bonded pair list
  std::int32_t maxpairs = 1;           // pair capacity of iapairs
  std::int32_t npcsr = 0;              // entries used in the parameter pool pcsr
  std::int32_t maxpcsr = 1;            // capacity of pcsr
  std::int32_t pairs_update = 1;       // raised by one per rebuild of the pair list
  std::int32_t span_range[2] = {};     // residue-span range (low, high) of the last pair list;
                                       // written by the objective-function set-up before use
  std::int32_t narrays = 0;            // real arrays in use in `arrays`
  std::int32_t maxarrays = 1;          // capacity of `arrays`
  Array<realvec, 1> arrays;            // (1:maxarrays) real arrays that restraints refer to
  Array<float, 1> pcsr;                // (1:maxpcsr) parameter pool
  Array<std::int32_t, 2> iapairs;      // (1:2, 1:maxpairs) non-bonded atom pairs
  Array<std::int32_t, 1> iatm;         // (1:maxcsr) start of each restraint's atoms in indatm
  Array<std::int32_t, 1> indatm;       // (1:maxindatm) atom pool
  Array<std::int32_t, 1> indcsr;       // (1:maxcsr) picked restraints, 1..npick
  Array<std::int32_t, 1> ipcsr;        // (1:maxcsr) start of each restraint's parameters in pcsr
  Array<std::int32_t, 1> itcsr;        // (1:maxitcsr) integer pool
  Array<std::int32_t, 1> ispec;        // (1:maxcsr) start of each restraint's block in itcsr
  Array<std::int32_t, 2> iexcl;        // (1:2, 1:maxexcl) excluded pairs, smaller index first
};

static_assert(std::is_standard_layout_v<restraints>);
static_assert(offsetof(restraints, pairs_update) == 52 && offsetof(restraints, span_range) == 56);
static_assert(offsetof(restraints, maxarrays) == 68 && offsetof(restraints, arrays) == 72);
static_assert(offsetof(restraints, pcsr) == 144 && offsetof(restraints, iapairs) == 216);
static_assert(offsetof(restraints, ispec) == 672 && offsetof(restraints, iexcl) == 744);
static_assert(sizeof(restraints) == 840 && sizeof(realvec) == 80);

namespace memory_restraints {

// Creation values: counts 0, capacities 1, pairs_update 1, every array and
// `arrays` unallocated; span_range is left as it is.
void init_restraints(restraints& rsr);
// Sizes every array to its capacity, keeping contents, and `arrays` to
// maxarrays (new elements are empty vectors).
void alloc_restraints(restraints& rsr);
// Releases the arrays, then the data of every vector arrays(1..maxarrays)
// and `arrays` itself; counts and capacities stay.
void dealloc_restraints(restraints& rsr);
// Bytes of the nine arrays, 60, and every vector arrays(1..maxarrays); at
// level 2 or more one report row.
std::int64_t mem1restraints(const restraints& rsr, std::string_view row, int level);

}  // namespace memory_restraints

namespace alloc_routines {
// Raises each of the seven capacities to its count and sizes the part; then
// the memory report when memory logging is on.
void amaxrestraints(restraints& rsr);
}  // namespace alloc_routines

}  // namespace trv
