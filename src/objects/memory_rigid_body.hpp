// The rigid bodies of a model: groups of atoms that the optimisers move as
// rigid units, kept as a list of nodes linked in both directions from the
// model's member `rigid_bodies`.
//
// The rigid-body routines of the optimizers create the nodes (with `new`;
// a value-initialised node is an empty body with scale 1.0) and fill them;
// this module releases and measures them. The nodes belong to the model.
// Members are read in place; their order and widths are fixed.
#pragma once

#include "objects/array.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trv {

struct rigid_body {
  std::int32_t natm = 0;               // number of atoms of the body
  std::int32_t maxatm = 0;             // capacity of indatm and bodypos
  Array<std::int32_t, 1> indatm;       // (1:maxatm) the body's atoms
  float pos[3] = {};                   // position of the reference point
  float quat[4] = {};                  // orientation quaternion
  float scale = 1.0f;                  // rotation scale, never below 1e-10
  float inv_scale = 1.0f;              // 1 / scale
  float mass = 0.0f;                   // mass of the body
  float inertia[3] = {};               // principal moments of inertia
  float vel[3] = {};                   // translational velocity
  float quat_vel[4] = {};              // time derivative of the quaternion
  float force[3] = {};                 // total force
  float torque[3] = {};                // total torque, space frame
  float torque_body[3] = {};           // torque in the body frame
  Array<float, 2> bodypos;             // (1:3, 1:maxatm) body-frame position of each atom
  logical selected;                    // the body moves in the current optimisation
  rigid_body* prev = nullptr;          // preceding node, null for the first
  rigid_body* next = nullptr;          // following node, null for the last
};

static_assert(std::is_standard_layout_v<rigid_body>);
static_assert(offsetof(rigid_body, pos) == 80 && offsetof(rigid_body, torque_body) == 184);
static_assert(offsetof(rigid_body, bodypos) == 200 && offsetof(rigid_body, selected) == 296);
static_assert(offsetof(rigid_body, next) == 312 && sizeof(rigid_body) == 320);

namespace memory_rigid_body {

// Releases every node from `list` onwards with its arrays and sets `list`
// to null. Given the `next` member of a node, it releases the tail behind
// that node. Nothing happens when `list` is null.
void dealloc_rigid_body(rigid_body*& list);
// Bytes of every node from `first` on: indatm, the eight small real
// vectors, bodypos and 20 each; at level 2 or more one report row.
std::int64_t mem1rigid_body(const rigid_body* first, std::string_view row, int level);

}  // namespace memory_rigid_body
}  // namespace trv
