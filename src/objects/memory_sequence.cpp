// Creation, sizing, release and measurement of a `sequence` part, and the
// resize of arrays of sequences.
#include "objects/memory_sequence.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_sequence {

void init_sequence(sequence& seq)
{
  seq.nres = 0;
  seq.maxres = 1;
  seq.nseg = 0;
  seq.maxseg = 1;
  seq.nchange = 1;
  seq.segid.release();
  seq.irestyp.release();
  seq.iress1.release();
  seq.iress2.release();
  seq.resolution = -1.0f;
  seq.rfactor = -1.0f;
  cstring_routines::cstring_init(seq.name);
  cstring_routines::cstring_init(seq.source);
  cstring_routines::cstring_init(seq.prottyp);
  for (auto& text : seq.rng_res) text.clear();
  for (auto& text : seq.rng_chain) text.clear();
}

void alloc_sequence(sequence& seq)
{
  constexpr std::string_view routine = "alloc_sequence";
  seq.segid.resize(1, seq.maxseg, true, routine, "segid");
  seq.irestyp.resize(1, seq.maxres, true, routine, "irestyp");
  seq.iress1.resize(1, seq.maxseg, true, routine, "iress1");
  seq.iress2.resize(1, seq.maxseg, true, routine, "iress2");
}

void dealloc_sequence(sequence& seq)
{
  seq.segid.release();
  seq.irestyp.release();
  seq.iress1.release();
  seq.iress2.release();
  cstring_free_(seq.name);
  cstring_free_(seq.source);
  cstring_free_(seq.prottyp);
  seq.maxres = 0;
  seq.maxseg = 0;
}

std::int64_t mem1sequence(const sequence& seq, std::string_view row, int level)
{
  using memory_array::mem;
  // Scalars, the two range text pairs and the handles, as always counted.
  std::int64_t bytes = 28 + 40 + 52;
  if (seq.segid.allocated())
    bytes += mem(seq.segid, "", 0) + mem(seq.iress1, "", 0) + mem(seq.irestyp, "", 0) + mem(seq.iress2, "", 0);
  return part_row(row, level, bytes);
}

void alloc1sequence(Array<sequence, 1>& seqs, std::int32_t lo, std::int32_t hi, bool keep, std::string_view routine,
                    std::string_view name, alloc_failure on_failure)
{
  // A value-initialised sequence holds the creation values, and moving one
  // hands over its arrays and C string handles unchanged.
  seqs.resize(lo, hi, keep, routine, name, on_failure);
}

}  // namespace trv::memory_sequence

namespace trv::alloc_routines {

void amaxsequence(sequence& seq)
{
  raise_capacity(seq.maxres, seq.nres);
  raise_capacity(seq.maxseg, seq.nseg);
  memory_sequence::alloc_sequence(seq);
  report_growth("amaxsequence");
}

}  // namespace trv::alloc_routines
