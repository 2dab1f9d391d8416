// Orientation on the axes of inertia: the frame (order, handedness,
// planar sets), new = R (old + t), the orthonormalisation and its report,
// the G12.4 fields of the note blocks, non-finite input, and the exported
// function.
#include "build/orient_model_module.hpp"

#include "numerics/fit_routines.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>
#include <tarvesse/model_commands.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace om = trv::orient_model_module;
using trv::test::LogCapture;

struct Points {
  std::vector<float> x, y, z;
  int n() const { return static_cast<int>(x.size()); }
};

// Expands along the first row with element (i, j) at m[i + 3 j]; the determinant of a matrix
// equals that of its transpose, so the same value comes out for row-major storage.
float det(const std::array<float, 9> &m) // column by column
{
  return m[0] * (m[4] * m[8] - m[7] * m[5]) -
         m[3] * (m[1] * m[8] - m[7] * m[2]) +
         m[6] * (m[1] * m[5] - m[4] * m[2]);
}

// Each test reads the rotation and translation of its last orient() call from r and t, so the
// checks that follow an orient() refer to that call only.
class OrientModel : public ::testing::Test {
protected:
  void SetUp() override {
    trv::test::load_messages();
    trv_error_clear();
    // The LogCapture checks count note messages, so notes must be switched on before each test.
    trv_log_set(1, 1); // notes
  }
  // Orients a copy of p; checks new = R (old + t), det R = 1 and R R^T = I.
  Points orient(const Points &p) {
    // Works on a copy so that p still holds the old coordinates the expected values are computed
    // from.
    Points out = p;
    // flag_of gives 1 when the call fails and 0 otherwise, so a successful orientation must leave
    // it at 0.
    EXPECT_EQ(trv::flag_of([&] {
                om::orient_model(out.x, out.y, out.z, out.n(), r, t);
              }),
              0);
    // A determinant of +1 rather than -1 rules out a reflection, so the new frame is right-handed.
    EXPECT_NEAR(det(r), 1.0f, 1e-5f);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        float dot = 0.0f;
        for (int k = 0; k < 3; ++k)
          dot += r[i + 3 * k] * r[j + 3 * k];
        EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5f);
      }
    for (int a = 0; a < p.n(); ++a) {
      // The translation is added before the rotation: new_i = sum over k of R(i, k) (old_k + t_k),
      // again with R(i, k) at r[i + 3 k].
      const float old[3] = {p.x[a] + t[0], p.y[a] + t[1], p.z[a] + t[2]};
      const float now[3] = {out.x[a], out.y[a], out.z[a]};
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r[i] * old[0] + r[i + 3] * old[1] + r[i + 6] * old[2],
                    now[i], 1e-4f)
            << a << " " << i;
    }
    return out;
  }

  std::array<float, 9> r{};
  std::array<float, 3> t{};
};

TEST_F(OrientModel, FrameOfDecreasingMomentsRightHanded) {
  // Already on its axes with decreasing moments (26, 20, 10): R = I.
  const Points axes{
      {1, -1, 0, 0, 0, 0}, {0, 0, 2, -2, 0, 0}, {0, 0, 0, 0, 3, -3}};
  // Moment about x is 2·2² + 2·3² = 26, about y 2·1² + 2·3² = 20, about z 2·1² + 2·2² = 10.
  orient(axes);
  // k % 4 == 0 selects indices 0, 4 and 8, the diagonal of the identity.
  for (int k = 0; k < 9; ++k)
    EXPECT_NEAR(r[k], k % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << k;

  // A random cloud: the inertia of the result is diagonal and decreasing.
  std::mt19937 gen(7);
  // The fixed seed makes the cloud the same on every run; mixing u, v and w unevenly gives three
  // distinct moments, and the offsets (5, -2, 1) make the centring matter.
  std::normal_distribution<float> g(0.0f, 1.0f);
  Points cloud;
  for (int a = 0; a < 40; ++a) {
    const float u = g(gen), v = g(gen), w = g(gen);
    cloud.x.push_back(5.0f + 3.0f * u + 0.5f * v);
    cloud.y.push_back(-2.0f + u - 2.0f * v + 0.2f * w);
    cloud.z.push_back(1.0f + 0.3f * u + v + 0.7f * w);
  }
  const Points moved = orient(cloud);
  std::array<float, 9> tensor{};
  trv::fit_routines::inertia(moved.x.data(), moved.y.data(), moved.z.data(),
                             moved.n(), tensor);
  // The off-diagonal terms are divided by the largest moment, so the tolerance is relative; the
  // tensor is symmetric, so one element of each off-diagonal pair is checked.
  const float scale = tensor[0];
  EXPECT_NEAR(tensor[3] / scale, 0.0f, 1e-4f);
  EXPECT_NEAR(tensor[6] / scale, 0.0f, 1e-4f);
  EXPECT_NEAR(tensor[7] / scale, 0.0f, 1e-4f);
  // Strict inequalities hold because this cloud's three moments are distinct.
  EXPECT_GT(tensor[0], tensor[4]);
  EXPECT_GT(tensor[4], tensor[8]);

  // A planar set: its normal (1, 1, 1) becomes x.
  Points plane;
  // x + y + z = (s + q) + (-s + q) - 2 q = 0, so every point lies on the plane through the origin
  // with normal (1, 1, 1); q runs -2, -1, 2, 2, -1, -2, so the points are not collinear.
  for (int a = 0; a < 6; ++a) {
    const float s = float(a) - 2.5f, q = float(a * a % 5) - 2.0f;
    plane.x.push_back(s + q);
    plane.y.push_back(-s + q);
    plane.z.push_back(-2.0f * q);
  }
  for (const float x : orient(plane).x)
    EXPECT_NEAR(x, 0.0f, 1e-4f);
  // r[0] is the x component of the normal, which becomes the new x axis; its sign is not fixed,
  // hence fabs.
  EXPECT_NEAR(std::fabs(r[0]), 1.0f / std::sqrt(3.0f), 1e-5f);

  // Atoms at -999.0 count like any other.
  orient({{-999.0f, 1.0f}, {-999.0f, 1.0f}, {-999.0f, 1.0f}});
  // The centroid of (-999, -999, -999) and (1, 1, 1) is -499 on each axis, and t is its negation.
  EXPECT_FLOAT_EQ(t[0], 499.0f);
}

TEST_F(OrientModel, NoPointsGiveTheZeroCentroidAndIdentity) {
  LogCapture log;
  orient({});
  // With no points the centroid is reported as zero, not computed by dividing by a count of zero.
  EXPECT_EQ(t, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(log.count_message(501), 1);
  EXPECT_TRUE(log.contains("0.0000"));
}

TEST_F(OrientModel, NoteBlocksUseGFields) {
  LogCapture log;
  orient({{1, -1, 0, 0, 0, 0}, {0, 0, 2, -2, 0, 0}, {0, 0, 0, 0, 3, -3}});
  const std::string text = log.text();
  // Each block is matched as one string, so the spacing of every line and the order of lines must
  // match exactly.
  EXPECT_NE(text.find("               Inertia matrix for centered system:\n"
                      "                 1   26.00       0.000       0.000\n"
                      "                 2   0.000       20.00       0.000\n"
                      "                 3   0.000       0.000       10.00\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("                 1   1.000       0.000       0.000      "
                      "     26.00\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("               ROTATION_MATRIX (pre-multiply) =\n"
                      "                     1.000       0.000       0.000\n"),
            std::string::npos)
      << text;
  // A proper rotation passes without any orthogonality report.
  EXPECT_FALSE(log.contains("orthogonality"));

  // Values from 0.1 up to just below 10000 print in fixed form with four significant digits and
  // four trailing blanks; others, except zero, print in E form. Rounding decides the form: 9999.6
  // rounds to 10000 and goes to E form, while 0.099996 rounds to 0.1000 and stays fixed.
  struct Case {
    float value;
    const char *text;
  } cases[] = {{0.0f, "   0.000    "},      {26.0f, "   26.00    "},
               {0.12344f, "  0.1234    "},  {-1.0f, "  -1.000    "},
               {1234.0f, "   1234.    "},   {9999.6f, "  0.1000E+05"},
               {0.099996f, "  0.1000    "}, {12346.0f, "  0.1235E+05"},
               {-0.05f, " -0.5000E-01"},    {1e30f, "  0.1000E+31"}};
  for (const Case &c : cases)
    EXPECT_EQ(om::g12_4(c.value), c.text) << c.value;
}

TEST_F(OrientModel, OrthogReportsAndRepairsANonRotation) {
  std::array<float, 9> m{1.001f, 0.0f, 0.0f, 0.0f, 1.001f,
                         0.0f,   0.0f, 0.0f, 1.0f};
  LogCapture log;
  // m is a diagonal matrix with 1.001, 1.001, 1: its determinant is 1.001² = 1.002001, printed as
  // 1.00200, and it is close enough to a rotation to be repaired to the identity.
  ASSERT_EQ(trv::flag_of([&] { om::orthog(m); }), 0);
  for (int k = 0; k < 9; ++k)
    EXPECT_NEAR(m[k], k % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << k;
  const std::string text = log.text();
  EXPECT_NE(text.find("Determinant    1.00200 for rotation matrix :"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    1.0010  0.0000  0.0000"), std::string::npos) << text;
  EXPECT_NE(text.find(" matrix element    sum of squares for row      sum of "
                      "squares for column"),
            std::string::npos)
      << text;
  // Rows and columns 1 and 2 are off: four pair lines.
  EXPECT_NE(text.find("      1, 2" + std::string(18, ' ') + "1.00200" +
                      std::string(21, ' ') + "1.00200"),
            std::string::npos)
      << text;
  // Row and column 3 have a sum of squares of exactly 1, so no pair line names element 3.
  EXPECT_EQ(text.find(" 3, "), std::string::npos) << text;
  EXPECT_NE(text.find("orthog____E> orthogonality error in rotation matrix - "
                      "check if serious"),
            std::string::npos);
  // The report leaves a current error with code -1 even though the flag is 0.
  EXPECT_EQ(trv::test::current_error().code, -1);
}

TEST_F(OrientModel, NonFiniteCoordinatesAreRefusedUnchanged) {
  // 1e30 is finite but is refused like NaN; the error state and log level are reset for each
  // value.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
    trv_error_clear();
    trv_log_set(1, 1); // notes
    Points p{{0.0f, 1.0f, bad}, {0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 3.0f}};
    // r is filled with 7 so that an unchanged r[0] shows the refusal left the outputs alone, as an
    // unchanged p.y[1] shows for the coordinates.
    r.fill(7.0f);
    EXPECT_EQ(
        trv::flag_of([&] { om::orient_model(p.x, p.y, p.z, p.n(), r, t); }), 1);
    EXPECT_NE(trv::test::current_error().message.find("247E>"),
              std::string::npos)
        << trv::test::current_error().message;
    EXPECT_EQ(p.y[1], 2.0f);
    EXPECT_EQ(r[0], 7.0f);
  }
}

TEST_F(OrientModel, ExportedFunctionGivesRowsAndRefusesEmptyModels) {
  trv::test::Model mdl;
  float rotation[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5}, translation[3] = {5, 5, 5};
  int ierr = -1;
  // An empty model is refused with 582E> before any output is written, so both arrays keep their
  // 5s.
  trv_model_orient(mdl.get(), rotation, translation, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(trv::test::current_error().message.find("582E>"), std::string::npos)
      << trv::test::current_error().message;
  EXPECT_EQ(rotation[0], 5.0f);
  EXPECT_EQ(translation[2], 5.0f);

  trv::test::build_model(*mdl, {{1,
                                 {{"N", {1.0f, 0.5f, 0.0f}},
                                  {"CA", {3.0f, 0.0f, 0.2f}},
                                  {"C", {0.0f, 2.0f, 1.0f}},
                                  {"O", {-1.0f, 1.0f, 4.0f}}}}});
  std::vector<std::array<float, 3>> old;
  for (int i = 1; i <= mdl->cd.natm; ++i)
    old.push_back({mdl->cd.x(i), mdl->cd.y(i), mdl->cd.z(i)});
  trv_model_orient(mdl.get(), rotation, translation, &ierr);
  ASSERT_EQ(ierr, 0);
  for (int i = 1; i <= mdl->cd.natm; ++i) {
    const float now[3] = {mdl->cd.x(i), mdl->cd.y(i), mdl->cd.z(i)};
    for (int row = 0; row < 3; ++row) {
      float v = 0.0f;
      for (int k = 0; k < 3; ++k)
        v += rotation[3 * row + k] * (old[i - 1][k] + translation[k]);
      EXPECT_NEAR(v, now[row], 1e-4f);
    }
  }
}

} // namespace
