// Motion of the selected rigid bodies: state packing and dynamics.
#include "optimize/rigid_body_motion.hpp"

#include "numerics/algebra_routines.hpp"
#include "numerics/quaternion_routines.hpp"
#include "numerics/ranlib_routines.hpp"

#include <algorithm>
#include <cmath>

namespace trv::rigid_body_routines {

namespace {

constexpr float accel_factor = 4.1868e-7f;  // kcal/mol per (kg/mol) -> A/fs^2
constexpr float gas_constant = 8.31441e-10f;  // R in the dynamics units
// An axis whose moment is below this (euler_alpha) or not above it (rigid_bodies_speeda) counts as
// having no inertia, so nothing is divided by a vanishing moment.
constexpr float tiny_inertia = 1e-10f;

// Atom indices from indatm are 1-based; this maps atom 1 to element 0 of the coordinate spans.
std::size_t at(int a) { return static_cast<std::size_t>(a - 1); }

template <class Body, class F>
void for_selected(Body* list, F&& f)
{
  // Bodies are visited in list order, skipping unselected ones; the packing, unpacking, gradient
  // and shift routines all take six state entries per selected body in this order, so their
  // offsets agree only while the list and its selection stay the same.
  for (Body* body = list; body; body = body->next)
    if (body->selected) f(*body);
}

// The atoms of a body at R b + c: f(k, atom index, position).
template <class F>
void for_placed(const rigid_body& body, const rotation& r, const float (&c)[3], F&& f)
{
  // Column k of bodypos holds atom k in the body frame (1-based), and indatm(k) is that atom's
  // index in the model.
  for (int k = 1; k <= body.natm; ++k) {
    const float b[3] = {body.bodypos(1, k), body.bodypos(2, k), body.bodypos(3, k)};
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = r[i][0] * b[0] + r[i][1] * b[1] + r[i][2] * b[2] + c[i];
    f(body.indatm(k), p);
  }
}

// The state block of a body: centre and R of its angles.
void block_frame(const rigid_body& body, std::span<const float> block, float (&c)[3], rotation& r)
{
  for (int i = 0; i < 3; ++i) c[i] = block[static_cast<std::size_t>(i)];
  // The state holds the angles divided by the body's scale, so they are multiplied back before R
  // is built.
  rigid_body_rotmat(block[3] * body.scale, block[4] * body.scale, block[5] * body.scale, r);
}

// A^T of the body's quaternion, by rows.
void placement_matrix(const rigid_body& body, rotation& r)
{
  float m[9];
  // The 3 x 3 result is read by columns: element (i, j) at m[i + 3 j].
  quaternion_routines::quat_to_invrotmatrix(std::span<const float, 4>(body.quat), m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m[i + 3 * j];
}

// y = M v for a column-major 4 x 4 matrix.
void times4(const float (&m)[16], const float (&v)[4], float (&y)[4])
{
  for (int i = 0; i < 4; ++i) y[i] = m[i] * v[0] + m[i + 4] * v[1] + m[i + 8] * v[2] + m[i + 12] * v[3];
}

// alpha from Euler's equations (0 about an axis of no inertia), the torque
// multiplied by `torque_factor`.
void euler_alpha(const rigid_body& body, const float (&w)[3], float torque_factor, float (&alpha)[3])
{
  const float* in = body.inertia;
  const float* t = body.torque_body;
  const float num[3] = {w[1] * w[2] * (in[1] - in[2]) + torque_factor * t[0],
                        w[2] * w[0] * (in[2] - in[0]) + torque_factor * t[1],
                        w[0] * w[1] * (in[0] - in[1]) + torque_factor * t[2]};
  for (int k = 0; k < 3; ++k) alpha[k] = in[k] < tiny_inertia ? 0.0f : num[k] / in[k];
}

float qvel_sq(const rigid_body& body)
{
  const float* v = body.quat_vel;
  return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
}

// 1/2 W^T (alpha, -2 |quat_vel|^2).
void quat_accel(const rigid_body& body, const float (&omega)[3], float torque_factor, float (&accel)[4])
{
  float alpha[3], wt[16];
  euler_alpha(body, omega, torque_factor, alpha);
  quaternion_routines::quat_to_trans_w_matrix(std::span<const float, 4>(body.quat), wt);
  times4(wt, {alpha[0], alpha[1], alpha[2], -2.0f * qvel_sq(body)}, accel);
  for (float& c : accel) c *= 0.5f;
}

}  // namespace

void rigid_body_rotmat(float a1, float a2, float a3, rotation& r)
{
  const float c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2);
  const float c3 = std::cos(a3), s3 = std::sin(a3);
  // Row i of R from the three angles; at a1 = a2 = a3 = 0 every cosine is 1 and every sine 0,
  // which gives the identity.
  const float rows[3][3] = {{c1 * c2, s1 * c3 - c1 * s2 * s3, s1 * s3 + c1 * s2 * c3},
                            {-s1 * c2, c1 * c3 + s1 * s2 * s3, c1 * s3 - s1 * s2 * c3},
                            {-s2, -c2 * s3, c2 * c3}};
  // rows is contiguous, so its nine values copy into r row by row.
  std::copy(&rows[0][0], &rows[0][0] + 9, &r[0][0]);
}

void rigid_bodies_pos_to_state(const rigid_body* list, std::span<float> state, int offset)
{
  auto k = static_cast<std::size_t>(offset);
  for_selected(list, [&](const rigid_body& body) {
    for (int i = 0; i < 3; ++i) state[k++] = body.pos[i];
    // Only quat[0..2] enter the state, as the three angles that rigid_bodies_state_to_pos writes
    // back, multiplied by inv_scale; quat[3] is left out.
    for (int i = 0; i < 3; ++i) state[k++] = body.quat[i] * body.inv_scale;
  });
}

void rigid_bodies_state_to_pos(rigid_body* list, std::span<const float> state, int offset, std::span<float> x,
                               std::span<float> y, std::span<float> z)
{
  auto k = static_cast<std::size_t>(offset);
  for_selected(list, [&](rigid_body& body) {
    // subspan needs offset plus six entries per selected body inside the state span; the block is
    // the centre followed by the three scaled angles.
    const auto block = state.subspan(k, 6);
    k += 6;
    rotation r;
    // The centre goes straight into body.pos and the unscaled angles into quat[0..2], so the body
    // holds the state's frame before its atoms are placed.
    block_frame(body, block, body.pos, r);
    for (int i = 0; i < 3; ++i) body.quat[i] = block[static_cast<std::size_t>(3 + i)] * body.scale;
    for_placed(body, r, body.pos, [&](int a, const float (&p)[3]) {
      x[at(a)] = p[0];
      y[at(a)] = p[1];
      z[at(a)] = p[2];
    });
  });
}

void rigid_bodies_grad_to_state(const rigid_body* list, std::span<float> grad, int offset, std::span<const float> dvx,
                                std::span<const float> dvy, std::span<const float> dvz)
{
  auto k = static_cast<std::size_t>(offset);
  for_selected(list, [&](const rigid_body& body) {
    // The angles come from quat[0..2] as rigid_bodies_state_to_pos left them, so the gradient is
    // the one at the state last unpacked.
    const float c1 = std::cos(body.quat[0]), s1 = std::sin(body.quat[0]);
    const float c2 = std::cos(body.quat[1]), s2 = std::sin(body.quat[1]);
    const float c3 = std::cos(body.quat[2]), s3 = std::sin(body.quat[2]);
    // dR/da_k, by rows.
    const float d[3][3][3] = {
        {{-s1 * c2, c1 * c3 + s1 * s2 * s3, c1 * s3 - s1 * s2 * c3},
         {-c1 * c2, -s1 * c3 + c1 * s2 * s3, -s1 * s3 - c1 * s2 * c3},
         {0.0f, 0.0f, 0.0f}},
        {{-c1 * s2, -c1 * c2 * s3, c1 * c2 * c3}, {s1 * s2, s1 * c2 * s3, -s1 * c2 * c3}, {-c2, s2 * s3, -s2 * c3}},
        {{0.0f, -s1 * s3 - c1 * s2 * c3, s1 * c3 - c1 * s2 * s3},
         {0.0f, -c1 * s3 + s1 * s2 * c3, c1 * c3 + s1 * s2 * s3},
         {0.0f, -c2 * c3, -c2 * s3}}};
    float sums[6] = {};
    for (int j = 1; j <= body.natm; ++j) {
      const int a = body.indatm(j);
      const float g[3] = {dvx[at(a)], dvy[at(a)], dvz[at(a)]};
      const float b[3] = {body.bodypos(1, j), body.bodypos(2, j), body.bodypos(3, j)};
      // By the chain rule the centre gradient is the sum of the atomic gradients, and that of
      // angle n sums (dR/da_n b) . g over the atoms.
      for (int i = 0; i < 3; ++i) sums[i] += g[i];
      for (int n = 0; n < 3; ++n)
        for (int i = 0; i < 3; ++i) sums[3 + n] += (d[n][i][0] * b[0] + d[n][i][1] * b[1] + d[n][i][2] * b[2]) * g[i];
    }
    for (int i = 0; i < 3; ++i) grad[k++] = sums[i];
    // State angles are the angles divided by scale, so their derivative is scale times the angle
    // derivative; a scale of 2 doubles it.
    for (int i = 3; i < 6; ++i) grad[k++] = sums[i] * body.scale;
  });
}

void rigid_bodies_movsiz(const rigid_body* list, std::span<const float> state1, std::span<const float> state2,
                         int offset, float& sum, float& largest, int& count)
{
  auto k = static_cast<std::size_t>(offset);
  for_selected(list, [&](const rigid_body& body) {
    float c1[3], c2[3];
    rotation r1, r2;
    block_frame(body, state1.subspan(k, 6), c1, r1);
    block_frame(body, state2.subspan(k, 6), c2, r2);
    k += 6;
    // Both placements are rebuilt from the body frame in each state, not taken from the current
    // coordinates.
    for (int j = 1; j <= body.natm; ++j) {
      const float b[3] = {body.bodypos(1, j), body.bodypos(2, j), body.bodypos(3, j)};
      float p[2][3];
      for (int i = 0; i < 3; ++i) {
        p[0][i] = r1[i][0] * b[0] + r1[i][1] * b[1] + r1[i][2] * b[2] + c1[i];
        p[1][i] = r2[i][0] * b[0] + r2[i][1] * b[1] + r2[i][2] * b[2] + c2[i];
      }
      const float shift = algebra_routines::dist1(p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2]);
      // sum, largest and count are added to, never reset, so the caller sets them first and can
      // fold other atoms into the same totals.
      sum += shift;
      largest = std::max(largest, shift);
    }
    count += body.natm;
  });
}

void rigid_bodies_copyxyz(const rigid_body* list, std::span<const float> x, std::span<const float> y,
                          std::span<const float> z, std::span<float> tx, std::span<float> ty, std::span<float> tz)
{
  for_selected(list, [&](const rigid_body& body) {
    for (int j = 1; j <= body.natm; ++j) {
      // Only atoms of selected bodies are copied; all other elements of tx, ty and tz keep their
      // values.
      const std::size_t i = at(body.indatm(j));
      tx[i] = x[i];
      ty[i] = y[i];
      tz[i] = z[i];
    }
  });
}

void rigid_body_force(rigid_body& body, std::span<const float> x, std::span<const float> y, std::span<const float> z,
                      std::span<const float> dvx, std::span<const float> dvy, std::span<const float> dvz)
{
  float f[3] = {}, t[3] = {};
  for (int j = 1; j <= body.natm; ++j) {
    const std::size_t i = at(body.indatm(j));
    // The force is minus the gradient; r is the atom's offset from the centre pos, so t is the
    // torque about that centre.
    const float g[3] = {-dvx[i], -dvy[i], -dvz[i]};
    const float r[3] = {x[i] - body.pos[0], y[i] - body.pos[1], z[i] - body.pos[2]};
    for (int d = 0; d < 3; ++d) f[d] += g[d];
    t[0] += r[1] * g[2] - r[2] * g[1];
    t[1] += r[2] * g[0] - r[0] * g[2];
    t[2] += r[0] * g[1] - r[1] * g[0];
  }
  float a[9];
  quaternion_routines::quat_to_rotmatrix(std::span<const float, 4>(body.quat), a);
  for (int d = 0; d < 3; ++d) {
    body.force[d] = f[d];
    body.torque[d] = t[d];
  }
  // The lab-frame torque is turned into the body frame with the quaternion's matrix read by
  // columns; euler_alpha works from this body-frame torque.
  for (int i = 0; i < 3; ++i) body.torque_body[i] = a[i] * t[0] + a[i + 3] * t[1] + a[i + 6] * t[2];
}

void rigid_bodies_force(rigid_body* list, std::span<const float> x, std::span<const float> y, std::span<const float> z,
                        std::span<const float> dvx, std::span<const float> dvy, std::span<const float> dvz)
{
  for_selected(list, [&](rigid_body& body) { rigid_body_force(body, x, y, z, dvx, dvy, dvz); });
}

void rigid_body_set_pos(const rigid_body& body, std::span<float> x, std::span<float> y, std::span<float> z,
                        shift_sums shifts)
{
  rotation r;
  placement_matrix(body, r);
  for_placed(body, r, body.pos, [&](int a, const float (&p)[3]) {
    const std::size_t i = at(a);
    // The shift is measured against the old coordinates before they are overwritten; either
    // pointer may be absent, and with both absent no distance is computed.
    if (shifts.sum || shifts.largest) {
      const float shift = algebra_routines::dist1(x[i], y[i], z[i], p[0], p[1], p[2]);
      if (shifts.sum) *shifts.sum += shift;
      if (shifts.largest) *shifts.largest = std::max(*shifts.largest, shift);
    }
    x[i] = p[0];
    y[i] = p[1];
    z[i] = p[2];
  });
}

void rigid_body_get_ang_vel(const rigid_body& body, float (&omega)[3])
{
  float w[16], v[4], y[4];
  quaternion_routines::quat_to_w_matrix(std::span<const float, 4>(body.quat), w);
  std::copy(std::begin(body.quat_vel), std::end(body.quat_vel), v);
  times4(w, v, y);
  // omega is twice the first three components of W quat_vel; rigid_body_set_ang_vel goes the other
  // way with W^T and a factor of 1/2.
  for (int k = 0; k < 3; ++k) omega[k] = 2.0f * y[k];
}

void rigid_body_set_ang_vel(rigid_body& body, const float (&omega)[3])
{
  float wt[16], y[4];
  quaternion_routines::quat_to_trans_w_matrix(std::span<const float, 4>(body.quat), wt);
  times4(wt, {omega[0], omega[1], omega[2], 0.0f}, y);
  for (int k = 0; k < 4; ++k) body.quat_vel[k] = 0.5f * y[k];
}

void rigid_body_get_quat_accel(const rigid_body& body, const float (&omega)[3], float (&accel)[4])
{
  quat_accel(body, omega, 1.0f, accel);
}

void rigid_body_md_step(rigid_body& body, std::span<float> x, std::span<float> y, std::span<float> z, float vmax,
                        float dt, int& count, shift_sums shifts)
{
  for (int d = 0; d < 3; ++d) {
    // The velocity is updated first and the position then moves with the new velocity; the
    // magnitude is capped at vmax with its sign kept, so vmax 0.5 and v = -0.8 give -0.5.
    const float v = body.vel[d] + body.force[d] * accel_factor * dt / body.mass;
    body.vel[d] = std::copysign(std::min(std::fabs(v), vmax), v);
    body.pos[d] += body.vel[d] * dt;
  }
  // count grows by natm, matching the atoms whose shifts rigid_body_set_pos adds to shifts.
  count += body.natm;
  float omega[3], accel[4];
  rigid_body_get_ang_vel(body, omega);
  // Only the torque takes the unit factor: the gyroscopic terms and the
  // term that keeps the quaternion on the unit sphere are already in 1/fs^2.
  quat_accel(body, omega, accel_factor, accel);
  for (int k = 0; k < 4; ++k) body.quat_vel[k] += dt * accel[k];
  for (int k = 0; k < 4; ++k) body.quat[k] += body.quat_vel[k] * dt;
  // The explicit step leaves the quaternion off unit length; normalising it comes before the atoms
  // are placed from it.
  quaternion_routines::quat_normalize(body.quat);
  rigid_body_set_pos(body, x, y, z, shifts);
}

void rigid_bodies_md_step(rigid_body* list, std::span<float> x, std::span<float> y, std::span<float> z, float vmax,
                          float dt, int& count, shift_sums shifts)
{
  for_selected(list, [&](rigid_body& body) { rigid_body_md_step(body, x, y, z, vmax, dt, count, shifts); });
}

float rigid_bodies_ekinetic(const rigid_body* list)
{
  float energy = 0.0f;
  for_selected(list, [&](const rigid_body& body) {
    float w[3];
    rigid_body_get_ang_vel(body, w);
    const float* v = body.vel;
    const float* in = body.inertia;
    // Translational energy plus rotational energy about the three body axes, with omega derived
    // from quat_vel.
    energy += 0.5f * (body.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + in[0] * w[0] * w[0] +
                      in[1] * w[1] * w[1] + in[2] * w[2] * w[2]);
  });
  return energy;
}

void rigid_bodies_speeda(rigid_body* list, random_state& state, float temperature)
{
  constexpr float bound = 8.5e37f;
  const auto draw = [&](float moment) {
    // The spread given to ran22 is sqrt(gas_constant T / moment): four times the mass halves it,
    // and T = 0 makes it 0.
    return ranlib_routines::ran22(state, 0.0f, std::sqrt(gas_constant * temperature / moment), -bound, bound);
  };
  for_selected(list, [&](rigid_body& body) {
    for (float& v : body.vel) v = draw(body.mass);
    float omega[3];
    // An axis with inertia not above tiny_inertia gets omega 0; the drawn angular velocity is
    // stored as quat_vel.
    for (int k = 0; k < 3; ++k) omega[k] = body.inertia[k] > tiny_inertia ? draw(body.inertia[k]) : 0.0f;
    rigid_body_set_ang_vel(body, omega);
  });
}

void rigid_bodies_equil(rigid_body* list, float factor)
{
  for_selected(list, [&](rigid_body& body) {
    // omega is linear in quat_vel, so scaling both velocities by factor scales the energy of
    // rigid_bodies_ekinetic by factor squared; 0.5 quarters it.
    for (float& v : body.vel) v *= factor;
    for (float& v : body.quat_vel) v *= factor;
  });
}

void rigid_body_randomize(rigid_body& body, std::span<float> x, std::span<float> y, std::span<float> z,
                          float deviation, random_state& state)
{
  float t[3];
  // Each offset is (draw - 0.5) times 2 deviation; a draw of 0.75 with deviation 2 gives 1.
  for (float& tk : t) tk = (ranlib_routines::ran3(state) - 0.5f) * 2.0f * deviation;
  // A negative deviation replaces the centre by the offsets instead of moving it; the quaternion
  // is kept, and rigid_body_set_pos places the atoms again from it.
  for (int d = 0; d < 3; ++d) body.pos[d] = deviation < 0.0f ? t[d] : body.pos[d] + t[d];
  rigid_body_set_pos(body, x, y, z);
}

void rigid_bodies_randomize(rigid_body* list, std::span<float> x, std::span<float> y, std::span<float> z,
                            float deviation, random_state& state)
{
  for_selected(list, [&](rigid_body& body) { rigid_body_randomize(body, x, y, z, deviation, state); });
}

}  // namespace trv::rigid_body_routines
