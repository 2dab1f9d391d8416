// Quaternion to rotation matrix, inverse rotation and the 4 x 4 W matrix.
#include "numerics/quaternion_routines.hpp"

#include "numerics/algebra_routines.hpp"

#include <array>
#include <cmath>

namespace trv::quaternion_routines {

// Entries are products 2 qi qj with q[3] the scalar part; the diagonal uses 2 qi² + 2 q4² - 1,
// which equals the textbook 1 - 2(qj² + qk²) only for a unit quaternion.
void quat_to_rotmatrix(quaternion q, std::span<float, 9> r)
{
  // p(i, j) = 2 qi qj, 0-based here.
  const auto p = [&](int i, int j) { return 2.0f * q[i] * q[j]; };
  // set(i, j) writes row i, column j (0-based) at r[i + 3 j], the column-by-column layout.
  const auto set = [&](int i, int j, float value) { r[i + 3 * j] = value; };
  set(0, 0, p(0, 0) - 1.0f + p(3, 3));
  set(1, 1, p(1, 1) - 1.0f + p(3, 3));
  set(2, 2, p(2, 2) - 1.0f + p(3, 3));
  set(0, 1, p(0, 1) + p(2, 3));
  set(1, 0, p(0, 1) - p(2, 3));
  set(0, 2, p(0, 2) - p(1, 3));
  set(2, 0, p(0, 2) + p(1, 3));
  set(1, 2, p(1, 2) + p(0, 3));
  set(2, 1, p(1, 2) - p(0, 3));
}

void quat_to_invrotmatrix(quaternion q, std::span<float, 9> r)
{
  std::array<float, 9> forward;
  // A rotation matrix is orthogonal, so its transpose is its inverse; the forward matrix is built
  // and then transposed into r.
  quat_to_rotmatrix(q, forward);
  algebra_routines::mtrans(forward.data(), r.data(), 3, 3, 3, 3);
}

void quat_normalize(std::span<float, 4> q)
{
  const float scale = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& c : q) c *= scale;
}

void quat_to_w_matrix(quaternion q, std::span<float, 16> w)
{
  // Written by rows for readability; the loop below copies them into w column by column.
  const float rows[4][4] = {{q[3], q[2], -q[1], -q[0]},
                            {-q[2], q[3], q[0], -q[1]},
                            {q[1], -q[0], q[3], -q[2]},
                            {q[0], q[1], q[2], q[3]}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) w[i + 4 * j] = rows[i][j];
}

void quat_to_trans_w_matrix(quaternion q, std::span<float, 16> w)
{
  // W is built first and then transposed into w.
  std::array<float, 16> forward;
  quat_to_w_matrix(q, forward);
  algebra_routines::mtrans(forward.data(), w.data(), 4, 4, 4, 4);
}

}  // namespace trv::quaternion_routines
