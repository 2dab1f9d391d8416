// Values and derivatives of restraint features (see features_routines.hpp).
#include "features/features_routines.hpp"

#include "features/feature_support_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/user_features.hpp"
#include "residues/dihedral_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>

namespace trv::features_routines {

namespace {

namespace alg = algebra_routines;
namespace rr = restraint_routines;

// A point of the model, and the small vector algebra of the derivatives.
struct vec {
  float x, y, z;
};
vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec operator*(float s, vec a) { return {s * a.x, s * a.y, s * a.z}; }
float dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Turns a 1-based atom number into a 0-based index and gathers that atom's point, so atom must lie
// between 1 and the length of x, y and z.
vec point(const float* x, const float* y, const float* z, int atom)
{
  const auto i = static_cast<std::size_t>(atom - 1);
  return {x[i], y[i], z[i]};
}

// Slot i counts positions in the feature's atom list, not atom numbers, so derivatives line up
// with the list.
void store(float* dx, float* dy, float* dz, std::size_t i, vec d)
{
  dx[i] = d.x;
  dy[i] = d.y;
  dz[i] = d.z;
}

// Distance from atoms[first] to atoms[first + 1]; first is a list index, so pair p starts at 2p.
float pair_distance(const float* x, const float* y, const float* z, std::span<const int> atoms, std::size_t first)
{
  const vec d = point(x, y, z, atoms[first]) - point(x, y, z, atoms[first + 1]);
  return std::sqrt(dot(d, d));
}

// The first of the shortest pairs (0-based pair number).
std::size_t shortest_pair(const float* x, const float* y, const float* z, std::span<const int> atoms)
{
  // Pair 0 is the starting best and is replaced only by a strictly smaller distance, so ties keep
  // the earlier pair: distances 3, 2, 2 give pair 1. The loop runs to size / 2, so an odd last
  // atom is ignored, and the list needs at least two atoms.
  std::size_t best = 0;
  float shortest = pair_distance(x, y, z, atoms, 0);
  for (std::size_t p = 1; p < atoms.size() / 2; ++p) {
    const float d = pair_distance(x, y, z, atoms, 2 * p);
    if (d < shortest) {
      shortest = d;
      best = p;
    }
  }
  return best;
}

float dihedral4(const float* x, const float* y, const float* z, std::span<const int> atoms)
{
  // Only the first four atoms are passed, so the longer list of a dihedral difference can be
  // handed in directly.
  return dihedral_routines::dihedral(x, y, z, atoms.first<4>());
}

// Axis (0, 1, 2) of a coordinate feature type.
int axis_of(int type) { return type - feature_x; }

// The atoms of each feature of a restraint in turn: the count of feature k
// is the restraint's when it has one feature.
class feature_walk {
public:
  // The feature count sits at the 1-based word rr::word_nfeat of the block, hence the -1.
  feature_walk(std::span<const int> block, std::span<const int> atoms)
      : block_(block), atoms_(atoms), nfeat_(block[rr::word_nfeat - 1])
  {
  }
  int count() const { return nfeat_; }
  int type(int k) const { return rr::feature_type(block_, k); }
  // Position in the atom list where the next feature's atoms start; featder reads it before next()
  // to find where that feature's derivatives go.
  std::size_t offset() const { return offset_; }
  // The atoms of feature k; then moves on to feature k + 1.
  std::span<const int> next(int k)
  {
    // With several features, the atom count of feature k comes from get_multi_restraint_natm; with
    // one feature, the whole list is its own. Calls must run k = 1, 2, ... in order, because
    // offset_ only moves forward.
    const auto n = nfeat_ > 1 ? static_cast<std::size_t>(rr::get_multi_restraint_natm(
                                    block_, k, nfeat_, static_cast<int>(atoms_.size())))
                              : atoms_.size();
    // Assumes offset_ + n does not pass the end of the list.
    const std::span<const int> these = atoms_.subspan(offset_, n);
    offset_ += n;
    return these;
  }

private:
  std::span<const int> block_;
  std::span<const int> atoms_;
  int nfeat_;
  std::size_t offset_ = 0;
};

}  // namespace

// ---- Whole restraints ---------------------------------------------------------------

int feature(const float* x, const float* y, const float* z, model* mdl, std::span<const int> atoms,
            std::span<const int> block, std::span<float> values)
{
  // Features are visited in order, and value k goes to index k - 1, so values needs nfeat entries.
  feature_walk walk(block, atoms);
  for (int k = 1; k <= walk.count(); ++k) {
    const int type = walk.type(k);
    const std::span<const int> fa = walk.next(k);
    float& value = values[static_cast<std::size_t>(k - 1)];
    switch (type) {
      case feature_distance: value = distance(x, y, z, fa); break;
      case feature_angle: value = feature_support_routines::angle(x, y, z, fa); break;
      case feature_dihedral:
      case feature_dihedral2: value = dihedral4(x, y, z, fa); break;
      // Type 5 has no value: message 202, and 1 returned at once, leaving the later values
      // unwritten.
      case feature_none: io_routines::wrtmsg(202, "feature"); return 1;
      case feature_minimal_distance: value = distpair(x, y, z, fa); break;
      // Accessibility and neighbour count use only the feature's first atom and read stored model
      // data, not x, y, z.
      case feature_accessibility: value = kestoacc(fa[0], mdl->cd.atmacc.elements()); break;
      case feature_neighbours: value = static_cast<float>(mdl->natngh(fa[0])); break;
      case feature_x:
      case feature_y:
      case feature_z: value = coordinate(x, y, z, fa, axis_of(type)); break;
      case feature_dihedral_difference: value = diffdih(x, y, z, fa); break;
      // Any other type goes to the user feature registry; a nonzero status stops the walk and is
      // returned unchanged.
      default:
        if (const int status = user_feature_eval_(type, mdl, fa, value); status != 0) return status;
    }
  }
  return 0;
}

int featder(const float* x, const float* y, const float* z, model* mdl, std::span<const int> atoms,
            std::span<const int> block, std::span<const float> values, float* dx, float* dy, float* dz)
{
  feature_walk walk(block, atoms);
  for (int k = 1; k <= walk.count(); ++k) {
    const int type = walk.type(k);
    // The offset is read before next() moves it on, so feature k's derivatives start at the list
    // position of its first atom.
    const std::size_t o = walk.offset();
    const std::span<const int> fa = walk.next(k);
    // values must come from feature for these same coordinates; the distance derivatives divide by
    // them and do not recompute them.
    const float value = values[static_cast<std::size_t>(k - 1)];
    float *fx = dx + o, *fy = dy + o, *fz = dz + o;
    int status = 0;
    switch (type) {
      case feature_distance: ddistance(x, y, z, fa, value, fx, fy, fz); break;
      case feature_angle: dangle(x, y, z, fa, fx, fy, fz); break;
      case feature_dihedral:
      case feature_dihedral2: status = ddihedral(x, y, z, fa, fx, fy, fz); break;
      case feature_none: io_routines::wrtmsg(202, "featder"); return 1;
      case feature_minimal_distance: ddistpair(x, y, z, fa, value, fx, fy, fz); break;
      // These values are treated as constant in the coordinates, so every atom of the feature gets
      // a zero gradient.
      case feature_accessibility:
      case feature_neighbours:
        std::fill_n(fx, fa.size(), 0.0f);
        std::fill_n(fy, fa.size(), 0.0f);
        std::fill_n(fz, fa.size(), 0.0f);
        break;
      case feature_x:
      case feature_y:
      case feature_z: dcoordinate(axis_of(type), fx, fy, fz); break;
      case feature_dihedral_difference: status = ddiffdih(x, y, z, fa, fx, fy, fz); break;
      default: status = user_feature_deriv_(type, mdl, fa, value, fx, fy, fz);
    }
    // One check covers dihedral and user statuses; the first error ends the walk, and the later
    // features' slots keep their old contents.
    if (status != 0) return status;
  }
  return 0;
}

// ---- Deviations ------------------------------------------------------------------------

int deltaf(float value, float mean, int type, float& delta)
{
  int ierr = 0;
  // isangle reports failure through ierr; on failure, delta is not touched.
  const bool angular = check_routines::isangle(type, ierr);
  if (ierr != 0) return ierr;
  // The periodic difference makes values on either side of ±pi count as close; other types use a
  // plain difference.
  delta = angular ? alg::diffrad2(value, mean) : value - mean;
  return 0;
}

int deltafn(float value, float mean, float sd, int type, float& delta)
{
  float d = 0.0f;
  const int ierr = deltaf(value, mean, type, d);
  // delta is written only when deltaf succeeded.
  if (ierr == 0) delta = d / sd;
  return ierr;
}

void deltaf2(std::span<const float, 2> values, std::span<const float, 2> means, std::span<float, 2> delta)
{
  // Both components are treated as angles whatever the restraint's type.
  for (std::size_t k = 0; k < 2; ++k) delta[k] = alg::diffrad2(values[k], means[k]);
}

void deltafn2(std::span<const float, 2> values, std::span<const float, 2> means, std::span<const float, 2> sds,
              std::span<float, 2> delta)
{
  // Each periodic difference is divided by its own deviation.
  for (std::size_t k = 0; k < 2; ++k) delta[k] = alg::diffrad(values[k], means[k]) / sds[k];
}

// ---- Single features --------------------------------------------------------------------

float distance(const float* x, const float* y, const float* z, std::span<const int> atoms)
{
  return pair_distance(x, y, z, atoms, 0);
}

float coordinate(const float* x, const float* y, const float* z, std::span<const int> atoms, int axis)
{
  // Axis 0 picks x and 1 picks y; any other value picks z.
  const float* c = axis == 0 ? x : axis == 1 ? y : z;
  return c[static_cast<std::size_t>(atoms[0] - 1)];
}

float distpair(const float* x, const float* y, const float* z, std::span<const int> atoms)
{
  // The pair number is doubled to get the list index of the pair's first atom.
  return pair_distance(x, y, z, atoms, 2 * shortest_pair(x, y, z, atoms));
}

float diffdih(const float* x, const float* y, const float* z, std::span<const int> atoms)
{
  // Plain subtraction with no wrap: dihedrals of 3.0 and -3.0 radians give 6.0.
  return dihedral4(x, y, z, atoms) - dihedral4(x, y, z, atoms.subspan(4));
}

void ddistance(const float* x, const float* y, const float* z, std::span<const int> atoms, float d, float* dx,
               float* dy, float* dz)
{
  // A zero distance has no direction, so both atoms get zero and no division is made.
  if (std::fabs(d) < alg::tiny_divisor) {
    store(dx, dy, dz, 0, {0.0f, 0.0f, 0.0f});
    store(dx, dy, dz, 1, {0.0f, 0.0f, 0.0f});
    return;
  }
  // The gradient of |r1 - r2| for atom 1 is (r1 - r2) / d, and atom 2 gets the negative: r1 - r2 =
  // (3, 4, 0) with d = 5 gives (0.6, 0.8, 0) and (-0.6, -0.8, 0).
  const vec g = (1.0f / d) * (point(x, y, z, atoms[0]) - point(x, y, z, atoms[1]));
  store(dx, dy, dz, 0, g);
  store(dx, dy, dz, 1, -1.0f * g);
}

void dcoordinate(int axis, float* dx, float* dy, float* dz)
{
  // Only the single atom's slot is written: a unit vector along the chosen axis.
  dx[0] = axis == 0 ? 1.0f : 0.0f;
  dy[0] = axis == 1 ? 1.0f : 0.0f;
  dz[0] = axis == 2 ? 1.0f : 0.0f;
}

void dangle(const float* x, const float* y, const float* z, std::span<const int> atoms, float* dx, float* dy,
            float* dz)
{
  // atoms[1] is the vertex, as in feature_support_routines::angle, so both functions describe the
  // same angle.
  const vec r2 = point(x, y, z, atoms[1]);
  const vec u = point(x, y, z, atoms[0]) - r2, v = point(x, y, z, atoms[2]) - r2;
  // Lengths and their products with sin theta are not negative: the floor
  // of their magnitude (algebra_routines::divide3) is a plain maximum.
  const float lu = std::max(std::sqrt(dot(u, u)), alg::tiny_divisor);
  const float lv = std::max(std::sqrt(dot(v, v)), alg::tiny_divisor);
  const vec uh = (1.0f / lu) * u, vh = (1.0f / lv) * v;
  // cos theta and |sin theta| of the angle that `feature` gives (the
  // clamped cosine of the unit bond vectors), without trigonometry.
  const float c = std::clamp(dot(uh, vh), -1.0f, 1.0f);
  // Flooring sin at 1e-5 turns straight or folded angles, where c = ±1, into large but finite
  // derivatives.
  const float s = std::max(std::sqrt(1.0f - c * c), 1e-5f);
  // The end-atom gradient (c * uh - vh) / (|u| sin theta) is perpendicular to u, and d3 is the
  // same with u and v swapped.
  const vec d1 = (1.0f / std::max(lu * s, alg::tiny_divisor)) * (c * uh - vh);
  const vec d3 = (1.0f / std::max(lv * s, alg::tiny_divisor)) * (c * vh - uh);
  store(dx, dy, dz, 0, d1);
  // Moving all three atoms together leaves the angle unchanged, so the vertex gets minus the sum
  // of the two end gradients.
  store(dx, dy, dz, 1, -1.0f * (d1 + d3));
  store(dx, dy, dz, 2, d3);
}

int ddihedral(const float* x, const float* y, const float* z, std::span<const int> atoms, float* dx, float* dy,
              float* dz)
{
  const vec r1 = point(x, y, z, atoms[0]), r2 = point(x, y, z, atoms[1]), r3 = point(x, y, z, atoms[2]),
            r4 = point(x, y, z, atoms[3]);
  // g is the middle bond from atom 2 to atom 3; f and h hang off its ends.
  const vec f = r1 - r2, g = r3 - r2, h = r3 - r4;
  const float g2 = dot(g, g);
  // A middle bond with almost no length leaves the dihedral undefined: message 262 with both atoms
  // and the length, status 1, and dx, dy, dz are left unwritten.
  if (g2 < alg::tiny_divisor) {
    io_routines::wrtmsg(262, "ddihedral", {.I = {atoms[1], atoms[2]}, .R = {std::sqrt(g2)}});
    return 1;
  }
  // a and b are the normals of planes (1, 2, 3) and (2, 3, 4).
  const vec a = cross(f, g), b = cross(g, h);
  const float gl = std::sqrt(g2);
  // End atoms get |g| a / |a|^2 and -|g| b / |b|^2; divide2 guards against a plane that has
  // collapsed to a line.
  const vec d1 = alg::divide2(gl, dot(a, a)) * a;
  const vec d4 = -alg::divide2(gl, dot(b, b)) * b;
  // p and q project f and h onto g. Splitting the end terms with them makes the four derivatives
  // sum to zero: d1 + (p - 1)d1 - q d4 + (q - 1)d4 - p d1 + d4 = 0.
  const float p = dot(f, g) / g2, q = dot(g, h) / g2;
  store(dx, dy, dz, 0, d1);
  store(dx, dy, dz, 1, (p - 1.0f) * d1 - q * d4);
  store(dx, dy, dz, 2, (q - 1.0f) * d4 - p * d1);
  store(dx, dy, dz, 3, d4);
  return 0;
}

void ddistpair(const float* x, const float* y, const float* z, std::span<const int> atoms, float d, float* dx,
               float* dy, float* dz)
{
  // Every atom is zeroed first, so only the shortest pair gets nonzero derivatives; the pair is
  // chosen as distpair chooses it, earlier pair on ties.
  std::fill_n(dx, atoms.size(), 0.0f);
  std::fill_n(dy, atoms.size(), 0.0f);
  std::fill_n(dz, atoms.size(), 0.0f);
  const std::size_t first = 2 * shortest_pair(x, y, z, atoms);
  // d must be the smallest distance that distpair gave; the pair's two slots start at index first.
  ddistance(x, y, z, atoms.subspan(first, 2), d, dx + first, dy + first, dz + first);
}

int ddiffdih(const float* x, const float* y, const float* z, std::span<const int> atoms, float* dx, float* dy,
             float* dz)
{
  // The first dihedral fills slots 0 to 3 and the second fills slots 4 to 7; an error in either
  // returns at once.
  if (const int ierr = ddihedral(x, y, z, atoms, dx, dy, dz); ierr != 0) return ierr;
  if (const int ierr = ddihedral(x, y, z, atoms.subspan(4), dx + 4, dy + 4, dz + 4); ierr != 0) return ierr;
  // The feature subtracts the second dihedral, so its derivatives change sign.
  for (std::size_t i = 4; i < 8; ++i) {
    dx[i] = -dx[i];
    dy[i] = -dy[i];
    dz[i] = -dz[i];
  }
  return 0;
}

void dihana(const float* x, const float* y, const float* z, std::span<const int> atoms, float phi, float* dx,
            float* dy, float* dz)
{
  const vec r1 = point(x, y, z, atoms[0]), r2 = point(x, y, z, atoms[1]), r3 = point(x, y, z, atoms[2]),
            r4 = point(x, y, z, atoms[3]);
  const vec f = r1 - r2, g = r3 - r2, h = r3 - r4;
  const vec a = cross(f, g), b = cross(g, h);
  // divide3 keeps the normals' lengths away from zero before they serve as divisors.
  const float la = alg::divide3(std::sqrt(dot(a, a))), lb = alg::divide3(std::sqrt(dot(b, b)));
  const float c = dot(a, b) / (la * lb);
  // Gradients of cos phi by the two plane normals.
  const vec ca = (1.0f / la) * ((1.0f / lb) * b - (c / la) * a);
  const vec cb = (1.0f / lb) * ((1.0f / la) * a - (c / lb) * b);
  // By the chain rule, dphi = -d(cos phi) / sin phi. phi comes from the caller, and divide3 keeps
  // sin phi near 0 or pi from dividing by zero.
  const float scale = -1.0f / alg::divide3(std::sin(phi));
  // The normal gradients reach the atoms through a = f x g and b = g x h. Atom 2 gets minus the
  // sum of the others, because moving all four atoms together leaves phi unchanged.
  const vec d1 = cross(g, ca), d4 = -1.0f * cross(cb, g);
  const vec d3 = cross(ca, f) + cross(h, cb) + cross(cb, g);
  store(dx, dy, dz, 0, scale * d1);
  store(dx, dy, dz, 1, scale * (-1.0f * (d1 + d3 + d4)));
  store(dx, dy, dz, 2, scale * d3);
  store(dx, dy, dz, 3, scale * d4);
}

}  // namespace trv::features_routines
