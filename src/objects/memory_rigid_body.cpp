// Release and measurement of a model's list of rigid bodies.
#include "objects/memory_rigid_body.hpp"

#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_rigid_body {

void dealloc_rigid_body(rigid_body*& list)
{
  rigid_body* node = list;
  while (node != nullptr) {
    // The successor is read before delete, since the node cannot be touched afterwards.
    rigid_body* const following = node->next;
    node->indatm.release();
    node->bodypos.release();
    delete node;
    node = following;
  }
  // Clearing the reference leaves the caller, or the node whose next was passed, without a pointer
  // to freed nodes.
  list = nullptr;
}

std::int64_t mem1rigid_body(const rigid_body* first, std::string_view row, int level)
{
  using memory_array::mem;
  constexpr std::int64_t small_vectors = sizeof(rigid_body::pos) + sizeof(rigid_body::quat) +
                                         sizeof(rigid_body::inertia) + sizeof(rigid_body::vel) +
                                         sizeof(rigid_body::quat_vel) + sizeof(rigid_body::force) +
                                         sizeof(rigid_body::torque) + sizeof(rigid_body::torque_body);
  // Worked: 3 + 4 + 3 + 3 + 4 + 3 + 3 + 3 = 26 floats of 4 bytes each, which is 104.
  static_assert(small_vectors == 104);
  std::int64_t bytes = 0;
  for (const rigid_body* node = first; node != nullptr; node = node->next)
    bytes += mem(node->indatm, "", 0) + small_vectors + mem(node->bodypos, "", 0) + 20;
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_rigid_body
