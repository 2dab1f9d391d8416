// Values and derivatives of the features of a restraint, and deviations of
// feature values from means.
//
// Feature types (word 3 of a restraint's integer block and of each further
// feature's triple): 1 distance, 2 bond angle, 3 and 4 dihedral angle, 5
// not evaluable, 6 smallest distance of the atom pairs (1,2), (3,4), ...,
// 7 accessibility of the atom (the coordinates' atmacc), 8 its neighbour
// count (the model's natngh), 9, 10, 11 its x, y, z coordinate, 12
// difference of two dihedral angles (atoms 1-4 minus atoms 5-8, not
// wrapped). Every other type goes to the registry of user features, which
// serves 50 and up and refuses the rest as out of range. Angles are in
// radians; types 2, 3, 4 and angular user features are periodic
// (check_routines::isangle).
//
// A restraint's atom list holds the atoms of feature 1, then those of
// feature 2, and so on; values are written per feature, derivatives per
// atom of the list. Coordinates are the model's x, y, z arrays, atom i at
// index i - 1. `feature` and `featder` run for every restraint at every
// evaluation: they allocate nothing and dispatch once per feature. They
// return an error flag (0 ok) and stop at the first error: message 202 for
// type 5, 262 for a dihedral whose middle bond has no length, and the
// status of a user feature (1 for a number out of range).
#pragma once

#include "objects/memory_model.hpp"

#include <span>

namespace trv::features_routines {

inline constexpr int feature_distance = 1, feature_angle = 2, feature_dihedral = 3, feature_dihedral2 = 4,
                     feature_none = 5, feature_minimal_distance = 6, feature_accessibility = 7,
                     feature_neighbours = 8, feature_x = 9, feature_y = 10, feature_z = 11,
                     feature_dihedral_difference = 12;

// ---- Whole restraints ---------------------------------------------------------------

// values(1..nfeat) of the restraint with integer block `block` on `atoms`.
// `mdl` is read by types 7 and 8 and handed to user features.
int feature(const float* x, const float* y, const float* z, model* mdl, std::span<const int> atoms,
            std::span<const int> block, std::span<float> values);

// Derivatives of every feature value by the x, y, z of each atom of the
// list (dx, dy, dz as long as `atoms`), given the values from `feature`
// (read by distances and user features).
int featder(const float* x, const float* y, const float* z, model* mdl, std::span<const int> atoms,
            std::span<const int> block, std::span<const float> values, float* dx, float* dy, float* dz);

// ---- Deviations ------------------------------------------------------------------------

// delta = value - mean, the periodic difference for an angular type. An
// error of the angle test is returned and delta is left alone.
int deltaf(float value, float mean, int type, float& delta);
// As deltaf, divided by sd.
int deltafn(float value, float mean, float sd, int type, float& delta);
// Periodic differences of the two values of a two-feature (angular)
// restraint.
void deltaf2(std::span<const float, 2> values, std::span<const float, 2> means, std::span<float, 2> delta);
// Periodic differences divided by the deviations; -999.0 for a value or
// mean that is an undefined marker.
void deltafn2(std::span<const float, 2> values, std::span<const float, 2> means, std::span<const float, 2> sds,
              std::span<float, 2> delta);

// ---- Single features --------------------------------------------------------------------

float distance(const float* x, const float* y, const float* z, std::span<const int> atoms);
// The x (axis 0), y (1) or z (2) coordinate of the atom.
float coordinate(const float* x, const float* y, const float* z, std::span<const int> atoms, int axis);
// The smallest distance of the pairs (1, 2), (3, 4), ... (atoms / 2 pairs).
float distpair(const float* x, const float* y, const float* z, std::span<const int> atoms);
// dihedral(1-2-3-4) - dihedral(5-6-7-8).
float diffdih(const float* x, const float* y, const float* z, std::span<const int> atoms);
// Accessibility of `atom`.
inline float kestoacc(int atom, std::span<const float> accessibility)
{
  return accessibility[static_cast<std::size_t>(atom - 1)];
}

// Derivatives of a distance d of two atoms; zero when |d| < 1e-15.
void ddistance(const float* x, const float* y, const float* z, std::span<const int> atoms, float d, float* dx,
               float* dy, float* dz);
// (1, 0, 0), (0, 1, 0) or (0, 0, 1) for axis 0, 1, 2.
void dcoordinate(int axis, float* dx, float* dy, float* dz);
// Derivatives of the bond angle theta of three atoms; cos theta and
// sin theta come from the bond vectors, |sin theta| taken as at least 1e-5,
// so straight and folded angles give finite values.
void dangle(const float* x, const float* y, const float* z, std::span<const int> atoms, float* dx, float* dy,
            float* dz);
// Derivatives of the dihedral of four atoms; message 262 and 1 when the
// middle bond has (almost) no length.
int ddihedral(const float* x, const float* y, const float* z, std::span<const int> atoms, float* dx, float* dy,
              float* dz);
// Derivatives of the smallest pair distance d: those of the first shortest
// pair, zero for every other atom.
void ddistpair(const float* x, const float* y, const float* z, std::span<const int> atoms, float d, float* dx,
               float* dy, float* dz);
// Derivatives of a dihedral difference (those of the second dihedral
// negated).
int ddiffdih(const float* x, const float* y, const float* z, std::span<const int> atoms, float* dx, float* dy,
             float* dz);
// Dihedral derivatives through the derivative of cos phi divided by
// -sin phi; undefined near 0 and pi, where ddihedral is not.
void dihana(const float* x, const float* y, const float* z, std::span<const int> atoms, float phi, float* dx,
            float* dy, float* dz);

// ---- Numerical derivatives ------------------------------------------------------------

// Central differences of the feature f(x, y, z, atoms) by the coordinates of
// each atom of the list: each coordinate is moved by -h and +h and then set
// back to its exact value, and the derivative is diff(f+, f-) over the step
// actually taken (about 2h; diff is a periodic difference for angles).
template <class Feature, class Difference>
void numder(Feature&& f, float* x, float* y, float* z, std::span<const int> atoms, float* dx, float* dy, float* dz,
            float h, Difference&& diff)
{
  float* const coords[3] = {x, y, z};
  float* const derivs[3] = {dx, dy, dz};
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    const auto i = static_cast<std::size_t>(atoms[a] - 1);
    for (int c = 0; c < 3; ++c) {
      float& v = coords[c][i];
      const float saved = v, low = saved - h, high = saved + h;
      v = low;
      const float minus = f(x, y, z, atoms);
      v = high;
      const float plus = f(x, y, z, atoms);
      v = saved;
      derivs[c][a] = diff(plus, minus) / (high - low);
    }
  }
}

}  // namespace trv::features_routines
