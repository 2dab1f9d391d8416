// Rigid bodies: the "B" line mends, selection, set-up, the six state values
// and their gradient, and dynamics and random translation.
#include "modelio/rigid_body_routines.hpp"
#include "optimize/rigid_body_motion.hpp"

#include "modelio/selection_routines.hpp"
#include "numerics/ranlib_routines.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

namespace rb = trv::rigid_body_routines;
namespace sr = trv::selection_routines;

// Fixture for the rigid-body tests. SetUp loads messages, clears any pending error, then builds
// and allocates the model before placing its atoms, because the coordinate arrays must exist
// first. TearDown frees the optimize selection, so each test may build one or more with
// new_optimize_selection.
class RigidBodyMotion : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::test::build_model(*mdl, {{"A", 1, 10, 1, 1}});
    trv::memory_model::alloc_model(*mdl);
    // An irregular cloud so that every body has three distinct moments.
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      // Atom 1 lands at (1.3, 1, 1.5) and atom 2 at (2.6, 3, 1.0). The modulo terms keep the cloud
      // from being collinear or planar.
      mdl->cd.x(a) = static_cast<float>(a) + 0.3f * static_cast<float>(a % 3);
      mdl->cd.y(a) = static_cast<float>((a * 7) % 5) - 1.0f;
      mdl->cd.z(a) = 0.5f * static_cast<float>((a * 3) % 4);
    }
  }
  void TearDown() override { sr::free_optimize_selection(osel); }

  // The spans cover exactly natm entries and point into the model's own arrays. Routines that
  // write positions through them therefore move the model's atoms directly.
  std::span<float> xs() { return {mdl->cd.x.data(), static_cast<std::size_t>(mdl->cd.natm)}; }
  std::span<float> ys() { return {mdl->cd.y.data(), static_cast<std::size_t>(mdl->cd.natm)}; }
  std::span<float> zs() { return {mdl->cd.z.data(), static_cast<std::size_t>(mdl->cd.natm)}; }

  // Parses one "B" line into mdl->rigid_bodies and returns the parser's ierr (0 on success, 1 on
  // the rejected lines below). The GString is freed after the call either way.
  int read(const std::string& text)
  {
    GString* line = g_string_new(text.c_str());
    int ierr = 0;
    rb::read_rigid_body(line, 1, mdl->rigid_bodies, ierr);
    g_string_free(line, TRUE);
    return ierr;
  }

  trv::test::Model mdl;
  trv::optimize_selection osel;
  trv::test::LogCapture log;
};

TEST_F(RigidBodyMotion, BadScalesAndTokensLeaveAUsableBody)
{
  // A negative scale comes back as its magnitude (-2.0 gives 2.0), and zero is raised to 1e-10.
  EXPECT_EQ(read("B -2.0 5 6"), 0);
  EXPECT_FLOAT_EQ(mdl->rigid_bodies->scale, 2.0f);
  EXPECT_EQ(read("B 0 5 6"), 0);
  EXPECT_FLOAT_EQ(mdl->rigid_bodies->scale, 1e-10f);
  // NaN, either infinity, and 1e40 (beyond float range) must each fail with ierr 1 and a type
  // error. They must still leave a finite scale on the body.
  for (const char* bad : {"B nan 5 6", "B inf 5 6", "B -inf 5", "B 1e40 5"}) {
    log.clear();
    EXPECT_EQ(read(bad), 1) << bad;
    EXPECT_TRUE(std::isfinite(mdl->rigid_bodies->scale)) << bad;
    EXPECT_EQ(trv::test::current_error().code, TRV_TYPE_ERROR) << bad;
  }
  // Emptying the list makes mdl->rigid_bodies the body read next, so the checks that follow see
  // only that body.
  trv::memory_rigid_body::dealloc_rigid_body(mdl->rigid_bodies);

  // A bad token after two atoms: the body keeps them, with a frame for each,
  // and an optimize selection over them sets it up inside its arrays.
  EXPECT_EQ(read("B 1.0 2 3 x 4"), 1);
  EXPECT_TRUE(log.contains("an integer"));
  trv::rigid_body& body = *mdl->rigid_bodies;
  EXPECT_EQ(body.natm, 2);
  ASSERT_TRUE(body.bodypos.allocated());
  EXPECT_GE(body.bodypos.ubound(2), 2);
  sr::new_optimize_selection(*mdl, std::vector<int>{2, 3}, osel);
  EXPECT_EQ(osel.nrigid_sel, 1);
  // Right after set-up the body frame is unrotated. So the difference of the two body-frame x
  // positions equals the difference of the atoms' x coordinates.
  EXPECT_FLOAT_EQ(body.bodypos(1, 2) - body.bodypos(1, 1), mdl->cd.x(3) - mdl->cd.x(2));

  // Binary bytes, an empty line, a huge atom list and huge atom numbers.
  EXPECT_EQ(read(std::string("B 1.0 5\x01\x02 6")), 1);
  EXPECT_EQ(read("B "), 1);
  std::string many = "B 1.0";
  // One million copies of atom 7: duplicates are not merged, so natm counts every entry.
  for (int k = 0; k < 1000000; ++k) many += " 7";
  EXPECT_EQ(read(many), 0);
  EXPECT_EQ(mdl->rigid_bodies->natm, 1000000);
  trv::memory_rigid_body::dealloc_rigid_body(mdl->rigid_bodies);
  // Atom numbers out of the model's range still parse. The failure only comes when a selection
  // sets the body up, with message 693. The log is cleared first so the 693 found can come only
  // from that call.
  EXPECT_EQ(read("B 1.0 -5 2147483647"), 0);
  log.clear();
  EXPECT_THROW(sr::new_optimize_selection(*mdl, std::vector<int>{1}, osel), trv::Failure);
  EXPECT_TRUE(log.contains("693"));
}

TEST_F(RigidBodyMotion, WriterLine)
{
  // The process id in the name keeps parallel test runs from writing the same file.
  const auto path = std::filesystem::path("trv_rb_" + std::to_string(::getpid()) + ".rsr");
  trv::rigid_body& body = trv::test::add_rigid_body(*mdl, {5, 6, 7});
  trv_file* fh = trv_file_open(path.c_str(), "w");
  ASSERT_NE(fh, nullptr);
  rb::write_rigid_body(fh, body);
  int ierr = 0;
  trv_file_close(fh, &ierr);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The expected layout is "B", then the scale with five decimals in a 13-wide field, then each
  // atom number right-aligned in a 7-wide field, then a trailing space and a newline.
  EXPECT_EQ(text, "B      1.00000      5      6      7 \n");
  std::filesystem::remove(path);
}

TEST_F(RigidBodyMotion, SelectionSharingAndFreeAtoms)
{
  trv::test::add_rigid_body(*mdl, {2, 3});
  // Atom 3 is in both bodies, so selecting it must fail with message 690. Atoms 1, 8 and 9 belong
  // to no body.
  trv::test::add_rigid_body(*mdl, {5, 3});  // shares 3; 5 is unlisted
  EXPECT_THROW(sr::new_optimize_selection(*mdl, std::vector<int>{3}, osel), trv::Failure);
  EXPECT_TRUE(log.contains("690"));
  // Sharing only unlisted atoms is accepted; free atoms come ascending.
  sr::new_optimize_selection(*mdl, std::vector<int>{9, 1, 8}, osel);
  EXPECT_EQ(osel.nrigid_sel, 0);
  ASSERT_EQ(osel.natm_free, 3);
  EXPECT_EQ(osel.inds(1), 1);
  EXPECT_EQ(osel.inds(2), 8);
  EXPECT_EQ(osel.inds(3), 9);
}

TEST_F(RigidBodyMotion, SetupAndRotation)
{
  // The centre is checked against the plain mean of the four atoms' coordinates. The quaternion
  // starts as the identity (scalar part at index 3) and the velocity starts at zero.
  trv::rigid_body& body = trv::test::add_rigid_body(*mdl, {2, 4, 7, 9});
  sr::new_optimize_selection(*mdl, std::vector<int>{2, 4, 7, 9}, osel);
  float c[3] = {};
  for (int a : {2, 4, 7, 9}) {
    c[0] += mdl->cd.x(a) / 4;
    c[1] += mdl->cd.y(a) / 4;
    c[2] += mdl->cd.z(a) / 4;
  }
  for (int d = 0; d < 3; ++d) EXPECT_NEAR(body.pos[d], c[d], 1e-5f);
  EXPECT_EQ(body.quat[3], 1.0f);
  EXPECT_EQ(body.vel[0], 0.0f);

  // R is orthonormal with det +1; each angle alone turns about z, y, x.
  rb::rotation r;
  rb::rigid_body_rotmat(0.3f, -1.1f, 2.0f, r);
  // Each row dotted with each row must give the identity matrix, i.e. R times R-transpose equals
  // I.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2], i == j ? 1.0f : 0.0f, 1e-6f);
  // The determinant by cofactor expansion along the first row. +1 rules out a reflection.
  const float det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                    r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                    r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  EXPECT_NEAR(det, 1.0f, 1e-6f);
  for (int axis = 0; axis < 3; ++axis) {
    float a[3] = {};
    a[axis] = 0.7f;
    rb::rigid_body_rotmat(a[0], a[1], a[2], r);
    // With only the first angle set, the turn is about z, so element [2][2] stays 1. The third
    // angle leaves [0][0] at 1.
    const int fixed = 2 - axis;  // a1 about z, a2 about y, a3 about x
    EXPECT_FLOAT_EQ(r[fixed][fixed], 1.0f) << axis;
  }

  // Zero angles give the set-up positions; state -> positions -> state.
  std::vector<float> state(6), back(6);
  // The state holds six values from offset 0: the three centre coordinates, then the three angles.
  rb::rigid_bodies_pos_to_state(mdl->rigid_bodies, state, 0);
  const float x4 = mdl->cd.x(4);
  rb::rigid_bodies_state_to_pos(mdl->rigid_bodies, state, 0, xs(), ys(), zs());
  EXPECT_NEAR(mdl->cd.x(4), x4, 1e-5f);
  state = {1.0f, 2.0f, 3.0f, 0.2f, -0.4f, 0.9f};
  rb::rigid_bodies_state_to_pos(mdl->rigid_bodies, state, 0, xs(), ys(), zs());
  // Writing positions from a state and reading the state back must return the same six values to
  // 1e-6.
  rb::rigid_bodies_pos_to_state(mdl->rigid_bodies, back, 0);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(back[k], state[k], 1e-6f);

  // Shifts: every body atom's displacement and the atom count.
  std::vector<float> moved = state;
  moved[0] += 0.5f;
  float sum = 0.0f, largest = 0.0f;
  int count = 3;
  // Moving the centre 0.5 in x shifts each of the four atoms by 0.5, giving sum 2.0 and largest
  // 0.5. count starts at 3 and ends at 7, so the routine adds its atoms to count rather than
  // resetting it.
  rb::rigid_bodies_movsiz(mdl->rigid_bodies, state, moved, 0, sum, largest, count);
  EXPECT_NEAR(sum, 2.0f, 1e-5f);
  EXPECT_NEAR(largest, 0.5f, 1e-6f);
  EXPECT_EQ(count, 7);
}

// A test objective of the atoms: sum of w_a (x_a^2 + 2 y_a z_a + x_a y_a).
double objective(const trv::model& m, int a)
{
  // The weight is the atom number a. The test below sets dvx = a(2x + y), dvy = a(2z + x) and dvz
  // = 2ay, which are exactly the partial derivatives of this expression.
  return a * (m.cd.x(a) * m.cd.x(a) + 2.0 * m.cd.y(a) * m.cd.z(a) + m.cd.x(a) * m.cd.y(a));
}

TEST_F(RigidBodyMotion, GradientMatchesFiniteDifferences)
{
  const std::vector<int> atoms = {1, 3, 6, 8};
  // At scale 10 the angle values and their finite-difference steps are divided by 10. This keeps
  // the actual rotation the same as at scale 1.
  for (const float scale : {1.0f, 10.0f}) {
    trv::memory_rigid_body::dealloc_rigid_body(mdl->rigid_bodies);
    trv::rigid_body& body = trv::test::add_rigid_body(*mdl, atoms);
    rb::rigid_body_set_scale(body, scale);
    sr::new_optimize_selection(*mdl, atoms, osel);
    const std::vector<float> state = {4.0f, 0.5f, 1.0f, 0.3f / scale, -0.2f / scale, 0.5f / scale};
    const auto value = [&](const std::vector<float>& s) {
      rb::rigid_bodies_state_to_pos(mdl->rigid_bodies, s, 0, xs(), ys(), zs());
      double f = 0.0;
      for (int a : atoms) f += objective(*mdl, a);
      return f;
    };
    // Places the atoms at the state first, so the atom gradients below are taken at that point.
    value(state);
    for (int a : atoms) {
      mdl->dvx(a) = static_cast<float>(a * (2.0 * mdl->cd.x(a) + mdl->cd.y(a)));
      mdl->dvy(a) = static_cast<float>(a * (2.0 * mdl->cd.z(a) + mdl->cd.x(a)));
      mdl->dvz(a) = static_cast<float>(a * 2.0 * mdl->cd.y(a));
    }
    std::vector<float> grad(6);
    const auto n = static_cast<std::size_t>(mdl->cd.natm);
    rb::rigid_bodies_grad_to_state(mdl->rigid_bodies, grad, 0, {mdl->dvx.data(), n}, {mdl->dvy.data(), n},
                                   {mdl->dvz.data(), n});
    for (std::size_t k = 0; k < 6; ++k) {
      const float h = k < 3 ? 1e-2f : 1e-3f / scale;
      std::vector<float> up = state, down = state;
      up[k] += h;
      down[k] -= h;
      // Dividing by the float difference actually stored, rather than 2h, removes the rounding
      // error of state ± h from the quotient.
      const double fd = (value(up) - value(down)) / (static_cast<double>(up[k]) - down[k]);
      EXPECT_NEAR(grad[k], fd, 1e-3 * std::max(1.0, std::fabs(fd))) << "scale " << scale << " value " << k;
    }
  }
}

TEST_F(RigidBodyMotion, DynamicsOfOneAtomAndOfAFreeRotor)
{
  // One atom: translates like a free atom of carbon mass and the same cap.
  trv::rigid_body& one = trv::test::add_rigid_body(*mdl, {5});
  sr::new_optimize_selection(*mdl, std::vector<int>{5}, osel);
  mdl->dvx(5) = -100.0f;
  mdl->dvy(5) = 30.0f;
  mdl->dvz(5) = 0.0f;
  float v[3] = {}, p[3] = {mdl->cd.x(5), mdl->cd.y(5), mdl->cd.z(5)};
  const float cap = 2e-4f, dt = 1.0f;
  for (int step = 0; step < 20; ++step) {
    // The atoms' gradients become the body's force and torque. The md step then turns these into
    // motion, and count comes back as 1, the body's single atom.
    rb::rigid_bodies_force(mdl->rigid_bodies, xs(), ys(), zs(), {mdl->dvx.data(), 10}, {mdl->dvy.data(), 10},
                           {mdl->dvz.data(), 10});
    int count = 0;
    rb::rigid_bodies_md_step(mdl->rigid_bodies, xs(), ys(), zs(), cap, dt, count);
    EXPECT_EQ(count, 1);
    const float g[3] = {-100.0f, 30.0f, 0.0f};
    for (int d = 0; d < 3; ++d) {
      // Reference update with the carbon mass 0.012011. For x: 100 × 4.1868e-7 / 0.012011 ≈
      // 3.49e-3 per step, which is over the 2e-4 cap. So x rises by exactly 2e-4 each step and y
      // falls by 2e-4.
      v[d] += -g[d] * 4.1868e-7f * dt / 0.012011f;
      v[d] = std::copysign(std::min(std::fabs(v[d]), cap), v[d]);
      p[d] += v[d] * dt;
    }
    EXPECT_FLOAT_EQ(mdl->cd.x(5), p[0]);
    EXPECT_FLOAT_EQ(mdl->cd.y(5), p[1]);
    // A one-atom body has nothing to turn, so its quaternion stays the identity.
    EXPECT_EQ(one.quat[3], 1.0f);
  }

  // A torque-free asymmetric rotor at 300 K keeps its kinetic energy.
  trv::memory_rigid_body::dealloc_rigid_body(mdl->rigid_bodies);
  trv::rigid_body& rotor = trv::test::add_rigid_body(*mdl, {1, 4, 6, 9, 10});
  // Selecting atom 1 alone still sets up the whole five-atom rotor it belongs to.
  sr::new_optimize_selection(*mdl, std::vector<int>{1}, osel);
  trv::random_state seed{.ranseed = -7};
  rb::rigid_bodies_speeda(mdl->rigid_bodies, seed, 300.0f);
  const float e0 = rb::rigid_bodies_ekinetic(mdl->rigid_bodies);
  EXPECT_GT(e0, 0.0f);
  for (int step = 0; step < 1000; ++step) {
    int count = 0;
    rb::rigid_bodies_md_step(mdl->rigid_bodies, xs(), ys(), zs(), 1.0f, 1.0f, count);
  }
  // After 1000 torque-free steps the kinetic energy must stay within 1% of its start, and the
  // quaternion must stay of unit length.
  EXPECT_NEAR(rb::rigid_bodies_ekinetic(mdl->rigid_bodies), e0, 0.01f * e0);
  const float* q = rotor.quat;
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);

  // A torque about one body axis from rest: alpha = 4.1868e-7 tau / I.
  sr::new_optimize_selection(*mdl, std::vector<int>{1}, osel);
  rotor.torque_body[1] = 2.0f;
  {
    int count = 0;
    rb::rigid_bodies_md_step(mdl->rigid_bodies, xs(), ys(), zs(), 1.0f, 1.0f, count);
    float omega[3];
    rb::rigid_body_get_ang_vel(rotor, omega);
    EXPECT_NEAR(omega[1], 4.1868e-7f * 2.0f / rotor.inertia[1], 1e-3f * std::fabs(omega[1]));
    EXPECT_NEAR(omega[0], 0.0f, 1e-6f * std::fabs(omega[1]));
  }
  rotor.torque_body[1] = 0.0f;

  // Without torque and angular velocity the orientation stays the identity;
  // temperature 0 gives zero velocities.
  sr::new_optimize_selection(*mdl, std::vector<int>{1}, osel);
  // A draw at temperature 0 gives zero velocities. The following 100 steps must leave the
  // orientation exactly the identity.
  rb::rigid_bodies_speeda(mdl->rigid_bodies, seed, 0.0f);
  EXPECT_EQ(rb::rigid_bodies_ekinetic(mdl->rigid_bodies), 0.0f);
  for (int step = 0; step < 100; ++step) {
    int count = 0;
    rb::rigid_bodies_md_step(mdl->rigid_bodies, xs(), ys(), zs(), 1.0f, 1.0f, count);
  }
  EXPECT_EQ(rotor.quat[0], 0.0f);
  EXPECT_EQ(rotor.quat[3], 1.0f);
}

TEST_F(RigidBodyMotion, VelocityDrawsAndRandomTranslation)
{
  // One atom has no inertia about any axis, so no angular velocity is drawn for it.
  trv::rigid_body& line = trv::test::add_rigid_body(*mdl, {5});  // no inertia at all
  trv::rigid_body& other = trv::test::add_rigid_body(*mdl, {1, 2});
  sr::new_optimize_selection(*mdl, std::vector<int>{1, 5}, osel);
  // Draw order: per body vx, vy, vz, then one per axis with inertia.
  trv::random_state a{.ranseed = -3}, b{.ranseed = -3};
  rb::rigid_bodies_speeda(mdl->rigid_bodies, a, 300.0f);
  // The spread of each velocity component is sqrt(8.31441e-10 × T / mass).
  const float sv = std::sqrt(8.31441e-10f * 300.0f / line.mass);
  EXPECT_FLOAT_EQ(line.vel[0], trv::ranlib_routines::ran22(b, 0.0f, sv, -8.5e37f, 8.5e37f));
  // Advances the second stream past the single-atom body's vy and vz draws. No angular draws
  // follow for that body, so the next draw is the two-atom body's vx.
  for (int k = 0; k < 2; ++k) trv::ranlib_routines::ran22(b, 0.0f, 1.0f, -8.5e37f, 8.5e37f);
  const float sv2 = std::sqrt(8.31441e-10f * 300.0f / other.mass);
  EXPECT_FLOAT_EQ(other.vel[0], trv::ranlib_routines::ran22(b, 0.0f, sv2, -8.5e37f, 8.5e37f));
  EXPECT_EQ(line.quat_vel[0], 0.0f);

  // d = 0 keeps the centres; d < 0 puts them within |d| of the origin.
  const float c0 = other.pos[0];
  // d = 0 must leave the centres where they are.
  rb::rigid_bodies_randomize(mdl->rigid_bodies, xs(), ys(), zs(), 0.0f, a);
  EXPECT_FLOAT_EQ(other.pos[0], c0);
  trv::random_state r1{.ranseed = -11}, r2{.ranseed = -11};
  rb::rigid_bodies_randomize(mdl->rigid_bodies, xs(), ys(), zs(), -2.0f, r1);
  for (const trv::rigid_body* body : {&line, &other})
    for (float c : body->pos) EXPECT_LE(std::fabs(c), 2.0f);
  // A one-atom body's centre is its atom, so the atom moves with it.
  EXPECT_FLOAT_EQ(mdl->cd.x(5), line.pos[0]);
  // Rebuilt from the same seed: the first coordinate is (u − 0.5) × 2 × d, with u the first ran3
  // value and d = −2.
  const float expected = (trv::ranlib_routines::ran3(r2) - 0.5f) * 2.0f * -2.0f;
  EXPECT_FLOAT_EQ(line.pos[0], expected);
}

}  // namespace
