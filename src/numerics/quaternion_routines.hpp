// Rotation and coupling matrices of an orientation quaternion, for the
// rigid-body code of the optimisers.
//
// A quaternion is (q1, q2, q3, q4) with q4 the scalar part; the matrix
// formulas assume a unit quaternion. Matrices are stored column by column.
#pragma once

#include <span>

namespace trv::quaternion_routines {

using quaternion = std::span<const float, 4>;

// The 3 x 3 rotation matrix of q.
void quat_to_rotmatrix(quaternion q, std::span<float, 9> r);
// Its transpose, the inverse rotation.
void quat_to_invrotmatrix(quaternion q, std::span<float, 9> r);
// Divides q by its length in place (a zero quaternion is not guarded).
void quat_normalize(std::span<float, 4> q);
// The 4 x 4 matrix W of q, by rows: (q4, q3, -q2, -q1), (-q3, q4, q1, -q2),
// (q2, -q1, q4, -q3), (q1, q2, q3, q4).
void quat_to_w_matrix(quaternion q, std::span<float, 16> w);
// Its transpose.
void quat_to_trans_w_matrix(quaternion q, std::span<float, 16> w);

}  // namespace trv::quaternion_routines
