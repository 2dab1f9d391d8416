// The alignment record: entries (sequences, optionally with template
// structures) aligned position by position, with the per-position and
// per-entry data the alignment commands compute.
//
// A position is a column, an entry a row; the first dimension of every
// two-dimensional per-entry array is the position. `struc`, `seq` and
// `alnseq` always run from 1 to maxseq. Whenever a capacity grows, the new
// positions of every entry and every position of new entries hold "-" in
// `caln`. The optional arrays (`fix_position`, `iconf` with `pred_ss`,
// `fractglsim`) are allocated by the commands that fill them and from then
// on follow the capacities, except `fractglsim`, which keeps the size its
// command gave it. Entries dropped by a lower capacity are released before
// the entry arrays shrink.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alnsequence.hpp"
#include "objects/memory_sequence.hpp"
#include "objects/memory_structure.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

struct alignment {
  std::int32_t nseq = 0;              // entries in use
  std::int32_t maxseq = 1;            // entry capacity
  std::int32_t naln = 0;              // positions in use
  std::int32_t maxaln = 1;            // position capacity
  std::int32_t ncomment = 0;          // comment lines in use
  std::int32_t maxcomment = 1;        // comment-line capacity
  Array<std::int32_t, 2> ialn;        // (maxaln, maxseq) residue of each entry at each position; 0 gap
  Array<std::int8_t, 1> fix_position; // (maxaln) level chosen by a "_fix_pos" entry; optional
  Array<std::int32_t, 2> iconf;       // (maxaln, maxseq) secondary-structure confidence; optional
  Array<FixedText<1>, 2> pred_ss;     // (maxaln, maxseq) predicted secondary structure; with iconf
  Array<std::int32_t, 2> invaln;      // (maxaln, maxseq) position of each residue of each entry
  Array<FixedText<1>, 2> caln;        // (maxaln, maxseq) one-letter character of each entry
  Array<FixedText<80>, 1> comment;    // (maxcomment) comment lines
  Array<float, 1> alnacc;             // (maxaln) one value per position
  Array<float, 2> prof;               // (maxaln, 4) structural profile
  Array<structure, 1> struc;          // (maxseq) template structure of each entry
  Array<sequence, 1> seq;             // (maxseq) residues and header of each entry
  Array<alnsequence, 1> alnseq;       // (maxseq) header and cache data of each entry
  Array<float, 2> fractglsim;         // (n, n) identity of every pair of entries; optional
  void* owner = nullptr;
  alignment* prev = nullptr;
  alignment* next = nullptr;
};
static_assert(std::is_standard_layout_v<alignment>);
static_assert(offsetof(alignment, ialn) == 24 && offsetof(alignment, fix_position) == 120);
static_assert(offsetof(alignment, struc) == 816 && offsetof(alignment, fractglsim) == 1032);
static_assert(offsetof(alignment, owner) == 1128 && sizeof(alignment) == 1152);

namespace memory_alignment {

// A new alignment with one empty entry slot and one position, on the live
// list; refuses to run before start-up.
void new_alignment(alignment*& out);
// Unlinks, releases what dealloc_alignment releases and the record.
void free_alignment(alignment* aln);
// Releases what the record holds, sets the creation values (the owner and
// the live-list links stay) and sizes every array: capacities 1, `caln`
// "-", one blank comment line.
void init_alignment(alignment& aln);
// Resizes everything to the current capacities, keeping contents; dropped
// entries are released first, new entries are fresh, loaded templates
// follow their sequence's residue capacity.
void alloc_alignment(alignment& aln);
// Releases every array and entry and sets nseq to 0; the other counts and
// the capacities stay, so alloc_alignment restores arrays of the old size.
void dealloc_alignment(alignment& aln);
// Bytes of all live alignments from `head` on; row at level 2 or more.
std::int64_t mem1alignment(const alignment* head, std::string_view row, int level);

}  // namespace memory_alignment

namespace alloc_routines {
// Raises maxseq, maxaln and maxcomment to nseq, naln and ncomment and
// re-sizes the alignment; memory report when logging is on.
void amaxalignment(alignment& aln);
}  // namespace alloc_routines

}  // namespace trv
