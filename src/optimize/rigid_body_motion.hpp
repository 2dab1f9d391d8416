// The motion of the selected rigid bodies of a model: their six state
// values for the minimisers (centre, then three rotation angles divided by
// the body's scale), the placement of their atoms from those values, the
// transfer of atomic gradients onto them and the atomic shifts between two
// states; and, for dynamics, forces and torques, one integration step of
// translation and quaternion rotation, kinetic energy, Maxwell-Boltzmann
// velocities and their rescaling, and the random translation of the bodies.
//
// Only bodies with `selected` set take part, in list order. Coordinate and
// gradient spans hold atoms 1..n at 0..n-1; the bodies' atom indices were
// checked when they were selected. A state offset is the number of state
// values before the first body's block. The angles a1, a2, a3 turn a body
// about z, y and x: R = Rz(-a1) Ry(a2) Rx(-a3), an atom at R b + centre.
// Dynamics keeps a unit quaternion in `quat` and places an atom at
// A^T b + centre, A the quaternion's rotation matrix.
#pragma once

#include "objects/memory_rigid_body.hpp"
#include "objects/random_state.hpp"

#include <span>

namespace trv::rigid_body_routines {

// R of the three angles, by rows.
using rotation = float[3][3];
void rigid_body_rotmat(float a1, float a2, float a3, rotation& r);

// Writes each selected body's six values from state[offset] on.
void rigid_bodies_pos_to_state(const rigid_body* list, std::span<float> state, int offset);
// Takes each selected body's six values from the state (centre, angles
// times scale; quat[3] unchanged) and places its atoms.
void rigid_bodies_state_to_pos(rigid_body* list, std::span<const float> state, int offset, std::span<float> x,
                               std::span<float> y, std::span<float> z);
// The derivatives by the six values of each body, from the atom gradients
// and the angles now held in `quat` (unpack the same state first).
void rigid_bodies_grad_to_state(const rigid_body* list, std::span<float> grad, int offset, std::span<const float> dvx,
                                std::span<const float> dvy, std::span<const float> dvz);
// Adds the shift of every body atom between the two states to `sum`, keeps
// the largest in `largest` and adds each body's atom count to `count`.
void rigid_bodies_movsiz(const rigid_body* list, std::span<const float> state1, std::span<const float> state2,
                         int offset, float& sum, float& largest, int& count);
// Copies the coordinates of the selected bodies' atoms into the targets.
void rigid_bodies_copyxyz(const rigid_body* list, std::span<const float> x, std::span<const float> y,
                          std::span<const float> z, std::span<float> tx, std::span<float> ty, std::span<float> tz);

// Force (-sum g), torque about the centre and the torque in body axes.
void rigid_body_force(rigid_body& body, std::span<const float> x, std::span<const float> y, std::span<const float> z,
                      std::span<const float> dvx, std::span<const float> dvy, std::span<const float> dvz);
void rigid_bodies_force(rigid_body* list, std::span<const float> x, std::span<const float> y, std::span<const float> z,
                        std::span<const float> dvx, std::span<const float> dvy, std::span<const float> dvz);

// The shift accumulators of a dynamics step or placement: null when not
// wanted.
struct shift_sums {
  float* sum = nullptr;
  float* largest = nullptr;
};

// Places the body's atoms from centre and quat, accumulating their shifts.
void rigid_body_set_pos(const rigid_body& body, std::span<float> x, std::span<float> y, std::span<float> z,
                        shift_sums shifts = {});
// One dynamics step (velocity cap vmax, time step dt in fs): the centre
// moves with the capped velocity, the quaternion velocity gains
// dt 1/2 W^T (alpha, -2 |quat_vel|^2), alpha from Euler's equations with
// the torque in acceleration units, the quaternion is advanced and
// normalised and the atoms are placed. `count` grows by the atoms of each
// body moved.
void rigid_body_md_step(rigid_body& body, std::span<float> x, std::span<float> y, std::span<float> z, float vmax,
                        float dt, int& count, shift_sums shifts = {});
void rigid_bodies_md_step(rigid_body* list, std::span<float> x, std::span<float> y, std::span<float> z, float vmax,
                          float dt, int& count, shift_sums shifts = {});
// Kinetic energy in mass (A/fs)^2 units.
float rigid_bodies_ekinetic(const rigid_body* list);
// Maxwell-Boltzmann velocities at `temperature` (K); draws vx, vy, vz, then
// one angular velocity per axis whose moment is above 1e-10.
void rigid_bodies_speeda(rigid_body* list, random_state& state, float temperature);
// Multiplies vel and quat_vel by `factor`.
void rigid_bodies_equil(rigid_body* list, float factor);
// omega = 2 W quat_vel (three components) and its inverse.
void rigid_body_get_ang_vel(const rigid_body& body, float (&omega)[3]);
void rigid_body_set_ang_vel(rigid_body& body, const float (&omega)[3]);
// 1/2 W^T (alpha, -2 |quat_vel|^2), alpha from Euler's equations with the
// torque as it stands (no unit factor).
void rigid_body_get_quat_accel(const rigid_body& body, const float (&omega)[3], float (&accel)[4]);
// Random translation by up to `deviation` per axis (three uniform draws per
// body); a negative deviation places the centre in the cube of half-width
// |deviation| about the origin. Atoms are placed, orientation unchanged.
void rigid_body_randomize(rigid_body& body, std::span<float> x, std::span<float> y, std::span<float> z,
                          float deviation, random_state& state);
void rigid_bodies_randomize(rigid_body* list, std::span<float> x, std::span<float> y, std::span<float> z,
                            float deviation, random_state& state);

}  // namespace trv::rigid_body_routines
