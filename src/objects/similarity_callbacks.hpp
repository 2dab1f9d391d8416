// The similarity callbacks of an `energy_data`: replacements, supplied by
// the embedding program, for the local residue-neighbourhood similarity
// (member `simloc_cb`) and for the similarity that distance restraints use
// (member `distsimloc_cb`). Each slot is null or owns one record.
//
// The records are allocated with the GLib allocator and own the caller's
// data through their free function. This module declares the record and
// drops it from its slot; registering and calling belong to the feature
// code.
#pragma once

#include <cstddef>
#include <type_traits>

namespace trv {

// (data, alignment, three 1-based integers, value out) -> 0 on success,
// else an error code.
using similarity_eval_func = int (*)(void* data, void* alignment, int i, int j, int k, float* value);
// Releases the record's data.
using similarity_free_func = void (*)(void* data);

struct similarity_callback {
  similarity_eval_func eval;
  similarity_free_func free;  // may be null
  void* data;                 // the caller's data for eval and free
};

static_assert(std::is_standard_layout_v<similarity_callback> && sizeof(similarity_callback) == 24);

// When the slot holds a record: calls its free function (if any) with its
// data, releases the record and sets the slot to null.
void user_simloc_free_(similarity_callback*& simloc_cb);
// The same for the distance-similarity slot.
void user_distsimloc_free_(similarity_callback*& distsimloc_cb);

}  // namespace trv
