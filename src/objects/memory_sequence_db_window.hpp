// A window over a sequence database: a consecutive run of its chains held
// in memory (codes, protein types, resolutions, start positions and the
// residue codes of all of them, concatenated).
//
// A chain c of the database lies in the window when first_chain <= c <
// first_chain + nchains; its index in the window is c - first_chain + 1.
// The residue capacity is 64-bit, but `seq` holds fewer than 2^31
// elements: a larger capacity is refused like any storage request that
// cannot be met (message 215).
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

struct sequence_db_window {
  std::int64_t nresidues = 0;      // residues held
  std::int64_t maxresidues = 1;    // upper bound of seq
  std::int32_t nchains = 0;        // chains held
  std::int32_t maxchains = 1;      // upper bound of the per-chain arrays
  std::int32_t first_chain = 0;    // database index of the first chain held
  Array<std::int64_t, 1> iseq;     // (maxchains) start of each chain in the whole database, from 1
  Array<FixedText<40>, 1> codep;   // (maxchains) chain codes
  Array<FixedText<1>, 1> prottyp;  // (maxchains) protein types
  Array<std::int8_t, 1> seq;       // (maxresidues) residue-type codes
  Array<float, 1> resol;           // (maxchains) resolutions
  sequence_db_window* prev = nullptr;
  sequence_db_window* next = nullptr;
};
static_assert(std::is_standard_layout_v<sequence_db_window>);
static_assert(offsetof(sequence_db_window, iseq) == 32 && offsetof(sequence_db_window, seq) == 248);

namespace memory_sequence_db_window {

// A new empty window on the live list; refuses to run before start-up.
void int_new_sequence_db_window(sequence_db_window*& out);
// Unlinks the window, releases its arrays and the record.
void int_free_sequence_db_window(sequence_db_window* window);
// Creation values and arrays of one element, contents not kept.
void init_sequence_db_window(sequence_db_window& window);
// Sizes seq, codep, iseq, resol and prottyp to the capacities, keeping
// contents only when `keep` is true. `on_failure` goes with every request
// (amaxsequence_db_window leaves a consistent window after a failure).
void alloc_sequence_db_window(sequence_db_window& window, bool keep,
                              alloc_failure on_failure = alloc_failure::stop);
// Releases the five arrays; counts and capacities stay.
void dealloc_sequence_db_window(sequence_db_window& window);
// Bytes of all live windows from `head` on (28 each plus the arrays); row
// at level 2 or more.
std::int64_t mem1sequence_db_window(const sequence_db_window* head, std::string_view row, int level);

}  // namespace memory_sequence_db_window

namespace alloc_routines {
// Raises maxresidues and maxchains to their counts and re-sizes the window
// (contents kept only when `keep` is true); memory report when logging is on.
// With alloc_failure::report a request that cannot be met (215) throws and
// leaves a consistent window: capacities and arrays as they were when
// `keep` is true, capacities 1 and arrays of one element otherwise.
void amaxsequence_db_window(sequence_db_window& window, bool keep,
                            alloc_failure on_failure = alloc_failure::stop);
}  // namespace alloc_routines

}  // namespace trv
