// Tests of the quaternion rotation and W matrices.
#include "numerics/quaternion_routines.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace trv::quaternion_routines {
namespace {

using mat3 = std::array<float, 9>;
using mat4 = std::array<float, 16>;

// Reads entry (i, j) of a 3x3 matrix stored column by column, so entry (0, 1) sits at index 0 + 3
// * 1 = 3.
float at3(const mat3& r, int i, int j) { return r[i + 3 * j]; }
// The same column-by-column reading for the 4x4 W matrix, so entry (1, 2) sits at index 1 + 4 * 2
// = 9.
float at4(const mat4& w, int i, int j) { return w[i + 4 * j]; }

TEST(QuaternionMatrices, UnitQuaternionGivesIdentities)
{
  // The fourth component is the scalar part: (0, 0, 0, 1) must give identity matrices for both R
  // and W.
  const std::array<float, 4> q = {0.0f, 0.0f, 0.0f, 1.0f};
  mat3 r;
  quat_to_rotmatrix(q, r);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(at3(r, i, j), i == j ? 1.0f : 0.0f) << i << "," << j;
  mat4 w;
  quat_to_w_matrix(q, w);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(at4(w, i, j), i == j ? 1.0f : 0.0f) << i << "," << j;
}

TEST(QuaternionMatrices, RotationAboutZ)
{
  const float t = 0.7f;
  // A turn by t about z puts sin(t/2) in the z component and cos(t/2) in the scalar part.
  const std::array<float, 4> q = {0.0f, 0.0f, std::sin(t / 2), std::cos(t / 2)};
  mat3 r;
  quat_to_rotmatrix(q, r);
  EXPECT_NEAR(at3(r, 0, 0), std::cos(t), 1e-6f);
  // With this indexing, entry (0, 1) holds +sin(t) and entry (1, 0) holds -sin(t), which fixes the
  // sign layout the routine has to produce.
  EXPECT_NEAR(at3(r, 0, 1), std::sin(t), 1e-6f);
  EXPECT_NEAR(at3(r, 0, 2), 0.0f, 1e-7f);
  EXPECT_NEAR(at3(r, 1, 0), -std::sin(t), 1e-6f);
  EXPECT_NEAR(at3(r, 2, 2), 1.0f, 1e-6f);
}

TEST(QuaternionMatrices, InverseAndTransposedWAreTransposes)
{
  std::array<float, 4> q = {0.3f, -0.5f, 0.2f, 0.7f};
  // The quaternion is normalized first, because R times its inverse gives the identity only for
  // unit length.
  quat_normalize(q);
  mat3 r, inv;
  quat_to_rotmatrix(q, r);
  quat_to_invrotmatrix(q, inv);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(at3(inv, i, j), at3(r, j, i));
  mat4 w, wt;
  quat_to_w_matrix(q, w);
  quat_to_trans_w_matrix(q, wt);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(at4(wt, i, j), at4(w, j, i));
  // R of a unit quaternion is orthonormal: R R^T = I.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float dot = 0.0f;
      // Multiplies R by the inverse matrix, which must be R transposed, and sums over k.
      for (int k = 0; k < 3; ++k) dot += at3(r, i, k) * at3(inv, k, j);
      EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-6f);
    }
}

TEST(QuaternionMatrices, WRowsFollowTheQuaternion)
{
  const std::array<float, 4> q = {1.0f, 2.0f, 3.0f, 4.0f};
  mat4 w;
  quat_to_w_matrix(q, w);
  // For q = (1, 2, 3, 4) the diagonal is the scalar part 4, the last row is q itself, and the
  // other entries are signed permutations of q.
  const float rows[4][4] = {{4, 3, -2, -1}, {-3, 4, 1, -2}, {2, -1, 4, -3}, {1, 2, 3, 4}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(at4(w, i, j), rows[i][j]) << i << "," << j;
}

TEST(QuaternionNormalize, GivesUnitLength)
{
  // The length is sqrt(1 + 4 + 4 + 16) = 5, so each component is divided by 5 to give 0.2, 0.4,
  // 0.4 and 0.8.
  std::array<float, 4> q = {1.0f, 2.0f, 2.0f, 4.0f};
  quat_normalize(q);
  EXPECT_FLOAT_EQ(q[0], 0.2f);
  EXPECT_FLOAT_EQ(q[1], 0.4f);
  EXPECT_FLOAT_EQ(q[2], 0.4f);
  EXPECT_FLOAT_EQ(q[3], 0.8f);
}

}  // namespace
}  // namespace trv::quaternion_routines
