// Profiles and PSSM databases.
//
// A `profile` is a target sequence (row 1) with the database sequences
// found for it aligned onto it: one row per sequence, one column per
// position, each row's search statistics, and the search settings of the
// profile file. A `pssmdbobj` is a database of position-specific scoring
// matrices, one `pssmobj` entry (objects/memory_vector.hpp) per matrix; it
// releases its entries' matrices itself.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_vector.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

struct profile {
  std::int32_t nseq = 0;             // rows in use
  std::int32_t npos = 0;             // positions in use
  std::int32_t maxseq = 1;           // row capacity
  std::int32_t maxpos = 1;           // position capacity
  Array<std::int32_t, 1> iprofile;   // (maxseq) index of the row's sequence in the searched database
  Array<std::int32_t, 2> sprofile;   // (maxpos, maxseq) residue type of each row at each position
  Array<FixedText<40>, 1> code;      // (maxseq)
  Array<FixedText<1>, 1> prottyp;    // (maxseq)
  Array<std::int32_t, 1> iter;       // (maxseq) iteration that added the row
  Array<std::int32_t, 1> i1res;      // first and last aligned residue in the target
  Array<std::int32_t, 1> i2res;
  Array<std::int32_t, 1> j1res;      // first and last aligned residue in the row's sequence
  Array<std::int32_t, 1> j2res;
  Array<std::int32_t, 1> neqv;       // aligned residues
  Array<std::int32_t, 1> nres;       // length of the row's sequence
  Array<float, 1> fid;               // fractional identity with the target
  Array<double, 1> evalue;           // e-value of the row's hit
  float matrix_offset = 0.0f;        // added to the substitution matrix in the search
  std::int32_t n_prof_iterations = 0;
  float gap_penalties_1d[2] = {900.0f, 50.0f};  // opening, extension
  cstring rr_file = nullptr;         // substitution-matrix file of the profile file
  cstring filename = nullptr;        // file read from or written to
  void* owner = nullptr;
  profile* prev = nullptr;
  profile* next = nullptr;
};
static_assert(std::is_standard_layout_v<profile>);
static_assert(offsetof(profile, iprofile) == 16 && offsetof(profile, matrix_offset) == 976);
static_assert(offsetof(profile, gap_penalties_1d) == 984 && offsetof(profile, owner) == 1008);

struct pssmdbobj {
  std::int32_t npssm = 0;            // entries in use
  Array<pssmobj, 1> ipssm;           // the entries, from 1; unallocated at creation
  void* owner = nullptr;
  pssmdbobj* prev = nullptr;
  pssmdbobj* next = nullptr;
};
static_assert(std::is_standard_layout_v<pssmdbobj> && offsetof(pssmdbobj, owner) == 80);

namespace memory_profile {

// A new profile with one row and one position, on the live list; refuses
// to run before start-up.
void new_profile(profile*& out);
// Unlinks, releases what dealloc_profile releases and the record.
void free_profile(profile* prof);
// Creation values, then alloc_profile.
void init_profile(profile& prof);
// Sizes the thirteen arrays to the capacities, keeping contents. With
// alloc_failure::report a request that cannot be met writes 215 and fails;
// the arrays sized before it then hold the new capacities.
void alloc_profile(profile& prof, alloc_failure on_failure = alloc_failure::stop);
// Releases the thirteen arrays and frees rr_file and filename; counts,
// capacities and settings stay.
void dealloc_profile(profile& prof);
// Bytes of all live profiles from `head` on (48 + the arrays + 8 each);
// row at level 2 or more.
std::int64_t mem1profile(const profile* head, std::string_view row, int level);

}  // namespace memory_profile

namespace memory_pssmdbobj {

// A new empty database (nothing sized) on the live list; refuses to run
// before start-up.
void new_pssmdbobj(pssmdbobj*& out);
// Unlinks, releases what dealloc_pssmdbobj releases and the record.
void free_pssmdbobj(pssmdbobj* db);
// npssm 0, no entries.
void init_pssmdbobj(pssmdbobj& db);
// Sizes ipssm to max(1, npssm) entries, keeping the existing ones.
void alloc_pssmdbobj(pssmdbobj& db);
// Releases the matrices of entries 1..npssm, sets npssm to 0 and releases ipssm.
void dealloc_pssmdbobj(pssmdbobj& db);

}  // namespace memory_pssmdbobj

namespace alloc_routines {
// Raises maxseq and maxpos to nseq and npos and re-sizes the profile
// (contents kept; a failed request as alloc_profile); memory report when
// logging is on.
void amaxprofile(profile& prof, alloc_failure on_failure = alloc_failure::stop);
}  // namespace alloc_routines

}  // namespace trv
