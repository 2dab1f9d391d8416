// The conjugate-gradients optimizer record and its lifecycle.
#pragma once

#include "objects/memory_optimizer.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace trv {

struct cg_optimizer {
  optimizer opt;                       // common part
  // A 64-bit word that the record operations neither set nor read; the
  // conjugate-gradients engine keeps the squared length of the state
  // gradient (32-bit) in it.
  union {
    std::int64_t engine_word = 0;
    float gradient_sq;
  };
  cg_optimizer* prev = nullptr;        // live list: next newer record
  cg_optimizer* next = nullptr;        // live list: next older record
};

static_assert(std::is_standard_layout_v<cg_optimizer> && offsetof(cg_optimizer, engine_word) == 40);
static_assert(offsetof(cg_optimizer, next) == 56 && sizeof(cg_optimizer) == 64);

namespace memory_cg_optimizer {

// A new idle optimizer without actions, linked at the head of its list.
// Refuses to run before start-up.
void new_cg_optimizer(cg_optimizer*& out);
// The creation values without storage and list.
void init_cg_optimizer(cg_optimizer& cg);
// Frees the action list.
void dealloc_cg_optimizer(cg_optimizer& cg);
// Unlinks the record, frees its action list and releases it.
void free_cg_optimizer(cg_optimizer* cg);

}  // namespace memory_cg_optimizer
}  // namespace trv
