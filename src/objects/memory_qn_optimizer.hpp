// The quasi-Newton optimizer record and its lifecycle.
#pragma once

#include "objects/memory_optimizer.hpp"

#include <cstddef>
#include <type_traits>

namespace trv {

struct qn_optimizer {
  optimizer opt;                       // common part
  qn_optimizer* prev = nullptr;        // live list: next newer record
  qn_optimizer* next = nullptr;        // live list: next older record
};

static_assert(std::is_standard_layout_v<qn_optimizer> && offsetof(qn_optimizer, prev) == 40);
static_assert(sizeof(qn_optimizer) == 56);

namespace memory_qn_optimizer {

// A new idle optimizer without actions, linked at the head of its list.
// Refuses to run before start-up.
void new_qn_optimizer(qn_optimizer*& out);
// The creation values without storage and list.
void init_qn_optimizer(qn_optimizer& qn);
// Frees the action list.
void dealloc_qn_optimizer(qn_optimizer& qn);
// Unlinks the record, frees its action list and releases it.
void free_qn_optimizer(qn_optimizer* qn);

}  // namespace memory_qn_optimizer
}  // namespace trv
