// The residues and chains of a molecule, with the header fields of an
// alignment entry: the `sequence` part and its lifecycle.
//
// A `model` embeds one (member `seq`) and every alignment entry has one; the
// containing record sizes and releases it. Arrays of sequences (the entries
// of an alignment) are resized by alloc1sequence. Members are read in place
// by the embedding program, so their order, widths and bounds are fixed.
#pragma once

#include "objects/array.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

// Chain j covers residues iress1(j) .. iress2(j). The C strings belong to
// the sequence; nothing else frees them. Default member values are the
// creation values, so a value-initialised sequence is a fresh one.
struct sequence {
  std::int32_t nres = 0;               // number of residues
  std::int32_t maxres = 1;             // residue capacity
  std::int32_t nseg = 0;               // number of chains
  std::int32_t maxseg = 1;             // chain capacity
  std::int32_t nchange = 1;            // raised by one per sequence_mark_dirty
  Array<FixedText<20>, 1> segid;       // (1:maxseg) chain identifier
  Array<std::int32_t, 1> irestyp;      // (1:maxres) residue type
  Array<std::int32_t, 1> iress1;       // (1:maxseg) first residue of each chain
  Array<std::int32_t, 1> iress2;       // (1:maxseg) last residue of each chain
  float resolution = -1.0f;            // resolution of the structure
  float rfactor = -1.0f;               // R factor
  cstring name = nullptr;              // name of the entry
  cstring source = nullptr;            // source of the entry
  cstring prottyp = nullptr;           // protein type, e.g. "structureX"
  FixedText<14> rng_res[2];            // residue numbers of the first and last residue of the range
  FixedText<20> rng_chain[2];          // their chain identifiers
};

static_assert(std::is_standard_layout_v<sequence>);
static_assert(offsetof(sequence, nchange) == 16 && offsetof(sequence, segid) == 24);
static_assert(offsetof(sequence, resolution) == 312 && offsetof(sequence, name) == 320);
static_assert(offsetof(sequence, rng_res) == 344 && offsetof(sequence, rng_chain) == 372);
static_assert(sizeof(sequence) == 416);

namespace memory_sequence {

// Creation values: counts 0, capacities 1, nchange 1, arrays unallocated,
// resolution and rfactor -1.0, the C strings null, the range texts blank.
void init_sequence(sequence& seq);
// Sizes segid, iress1, iress2 to maxseg and irestyp to maxres, keeping
// contents.
void alloc_sequence(sequence& seq);
// Releases the arrays and the C strings and sets maxres and maxseg to 0;
// nres, nseg, the texts and the reals keep their values.
void dealloc_sequence(sequence& seq);
// 120 bytes of fixed fields, plus segid, iress1, irestyp and iress2 while
// segid is allocated; at level 2 or more one report row.
std::int64_t mem1sequence(const sequence& seq, std::string_view row, int level);

// Resizes an array of sequences to lo..hi as a one-dimensional array
// request (message 215 on failure): new elements hold the creation values,
// kept elements move whole with their arrays and C strings. The C strings
// of elements that the new bounds drop are not freed: the containing
// record releases those elements first.
void alloc1sequence(Array<sequence, 1>& seqs, std::int32_t lo, std::int32_t hi, bool keep, std::string_view routine,
                    std::string_view name, alloc_failure on_failure = alloc_failure::stop);

}  // namespace memory_sequence

namespace alloc_routines {
// Raises maxres to nres and maxseg to nseg and sizes the part; then the
// memory report when memory logging is on.
void amaxsequence(sequence& seq);
}  // namespace alloc_routines

}  // namespace trv
