// Restraint forms 1 to 10 and the form dispatch: the contract every form
// meets (checked on one table of forms and feature types), the values each
// form gives at its special points, the gradient-only entries and the
// choices made where a form has no finite value.
#include "energy/e_binormal_module.hpp"
#include "energy/e_cosine_module.hpp"
#include "energy/e_coulomb_module.hpp"
#include "energy/e_factor_module.hpp"
#include "energy/e_gauss_module.hpp"
#include "energy/e_harmonic_module.hpp"
#include "energy/e_lennard_module.hpp"
#include "energy/e_spline_module.hpp"
#include "energy/objective_function_routines.hpp"
#include "energy/switch_routines.hpp"
#include "features/features_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/restr_common.hpp"
#include "objects/user_features.hpp"
#include "restraints/spline_restraints_module.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"
#include "support/user_callbacks.hpp"

#include <tarvesse/features.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

// Counts allocations while `counting` is set (the scratch test). The
// sanitizer's allocator is left alone: there the test checks the stack only.
#if defined(__SANITIZE_ADDRESS__)
#define TRV_COUNT_ALLOCATIONS 0
#else
// Outside the address sanitizer, the replacement operator new below counts allocations, so the
// allocation checks in LargeRestraintsStayOffTheStackAndAllocateOnce apply only in such builds.
#define TRV_COUNT_ALLOCATIONS 1
#endif
namespace {
// The replacement new reads this on every allocation in the process, gtest's own included, so only
// allocations made between setting and clearing it are counted.
std::atomic<bool> counting{false};
// Reset to 0 just before each measured window and read just after it.
std::atomic<long> allocations{0};
}  // namespace

#if TRV_COUNT_ALLOCATIONS
// Only the plain single-object form is replaced. A zero-byte request becomes one byte so malloc
// still returns a usable pointer, and failure throws bad_alloc as operator new must.
void* operator new(std::size_t n)
{
  if (counting) ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Both delete forms forward to free, pairing with the malloc above; the sized form ignores its
// size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

namespace ofr = trv::objective_function_routines;
namespace fs = trv::form_support;
using trv::test::callback_record;

// Factor in front of every logarithm in the expected energies below. Half of it, 0.29504955, is
// the prefactor of the squared deviation over standard deviation in the harmonic and bound
// expectations.
constexpr float rt = 0.5900991f;
constexpr float pi = 3.14159265f;

// One restraint as the entries take it: an integer header, the 1-based atom indices and the float
// parameters. With two features, the header gains a modality, a feature type and an atom count for
// the second feature, and entry 6 is 2 instead of 1.
struct form_restraint {
  std::vector<int> block;
  std::vector<int> atoms;
  std::vector<float> params;
};

// A one-feature restraint of form `form` on `atoms`.
form_restraint single(int form, int modality, int type, std::vector<int> atoms, std::vector<float> params)
{
  // The counts come from the lists themselves, so the header always agrees with them.
  const int natm = static_cast<int>(atoms.size()), npar = static_cast<int>(params.size());
  return {{form, modality, type, 1, natm, npar, 1}, std::move(atoms), std::move(params)};
}

// A binormal restraint on the dihedrals of `first` and `second`.
form_restraint binormal(std::vector<int> first, std::vector<int> second, int n, std::vector<float> params)
{
  // The first dihedral's atoms come first, then the second's, matching the 8-atom count in the
  // header.
  std::vector<int> atoms = first;
  atoms.insert(atoms.end(), second.begin(), second.end());
  // Form 9 with n components on two dihedrals (type 3), each of 4 atoms. Parameters hold the n
  // weights, then a pair of means per component, then a pair of standard deviations per component,
  // then one correlation per component.
  return {{9, n, 3, 1, 8, static_cast<int>(params.size()), 2, n, 3, 4}, atoms, std::move(params)};
}

// A spline block: flag, xlow, xup, h, end slopes, y and its second derivatives.
std::vector<float> spline_params(float flag, float xlow, float h, const std::vector<float>& y)
{
  const std::size_t n = y.size();
  // A closed table (negative flag) spans n steps, because its last point wraps onto the first. For
  // example, 24 points at pi/12 from -pi end at pi. An open one spans n-1 steps: 21 points at 0.5
  // from 0 end at 10.
  const float xup = flag < 0.0f ? xlow + static_cast<float>(n) * h : xlow + static_cast<float>(n - 1) * h;
  // Entries 4 and 5 are placeholders for the two end slopes, filled once the second derivatives
  // exist.
  std::vector<float> p = {flag, xlow, xup, h, 0.0f, 0.0f};
  p.insert(p.end(), y.begin(), y.end());
  std::vector<float> y2(n);
  // mkspline fills y2 from the values, and y2 goes after y, so the layout is 6 header floats, n
  // values, n second derivatives.
  trv::e_spline_module::mkspline(flag, h, y, y2);
  p.insert(p.end(), y2.begin(), y2.end());
  // p[4] and p[5] take dsplint at xlow and at xup. SplineThroughALineIsTheLine shows p[5] is the
  // slope used past the upper end of an open spline.
  p[4] = trv::e_spline_module::dsplint(flag, y, y2, p[1], p[1], xup, h, 0.0f, 0.0f);
  p[5] = trv::e_spline_module::dsplint(flag, y, y2, xup, p[1], xup, h, 0.0f, 0.0f);
  return p;
}

// A two-dimensional spline: an open distance dimension over [0, 10] (h 0.5)
// and a closed dihedral dimension over [-pi, pi] (h pi/6), values f(r, phi)
// on the grid (by default a smooth table), its second-derivative tables
// precomputed.
form_restraint distance_dihedral_spline(std::vector<int> distance, std::vector<int> dihedral,
                                   float (*f)(float, float) = [](float r, float phi) {
                                     return std::sin(0.35f * r) * std::cos(phi) + 0.2f * r;
                                   })
{
  // 21 points at 0.5 cover [0, 10] with the open flag 1. 12 points at pi/6 cover one full turn
  // with the closed flag -1.
  const int n1 = 21, n2 = 12;
  // Two 6-float dimension headers, each a flag, low end, high end, step and two zero end slopes,
  // in that order: distance, then dihedral.
  std::vector<float> p = {1.0f, 0.0f, 10.0f, 0.5f, 0.0f, 0.0f, -1.0f, -pi, pi, pi / 6.0f, 0.0f, 0.0f};
  // Values are stored with the distance index fastest: all 21 distances for the first dihedral
  // grid point, then the next.
  for (int j = 0; j < n2; ++j)
    for (int i = 0; i < n1; ++i) p.push_back(f(0.5f * static_cast<float>(i), -pi + pi / 6.0f * static_cast<float>(j)));
  // Zero space for the two second-derivative tables, which precalc_ndspline fills in place. The
  // parameter count in the header is taken after this resize.
  p.resize(p.size() + 2 * n1 * n2);
  // Form 10 over a distance (type 1) and a dihedral (type 3), with 2 + 4 = 6 atoms and two
  // features.
  const std::vector<int> block = {10, n1, 1, 1, 6, static_cast<int>(p.size()), 2, n2, 3, 4};
  trv::spline_restraints_module::precalc_ndspline(2, p, block);
  std::vector<int> atoms = std::move(distance);
  atoms.insert(atoms.end(), dihedral.begin(), dihedral.end());
  return {block, atoms, p};
}

// Every test gets a fresh 8-atom model, default switching windows and zeroed gradient arrays.
class Forms : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    // Clears any error left by an earlier test, so the error snapshots below reflect only this
    // test's calls.
    trv_error_clear();
    trv::restr_common::maxresf = 2;
    // The atom counts are set before amaxmodel so the coordinate arrays it sizes hold all 8 atoms
    // the binormal and two-dimensional spline cases use.
    mdl->cd.natm = mdl->cd.natmtot = 8;
    trv::alloc_routines::amaxmodel(*mdl);
    // Lennard-Jones switches over [3, 4] and Coulomb over [3, 5].
    ed.lennard_jones_switch[0] = 3.0f;
    ed.lennard_jones_switch[1] = 4.0f;
    ed.coulomb_switch[0] = 3.0f;
    ed.coulomb_switch[1] = 5.0f;
    // The pairs follow 1/w^3 and 6/w^3 for a window of width w. Lennard-Jones has w = 1, giving 1
    // and 6. Coulomb has w = 2, giving 1/8 and 6/8. The switch checks later in this file use the
    // same rule.
    ed.lennard_sw1 = 1.0f, ed.lennard_sw2 = 6.0f;
    ed.coulomb_sw1 = 1.0f / 8.0f, ed.coulomb_sw2 = 6.0f / 8.0f;
    ed.coulomb_factor = 332.0637f;
    // Gradient arrays are 0-based, so atom i's component sits at index i-1.
    dx.assign(8, 0.0f), dy.assign(8, 0.0f), dz.assign(8, 0.0f);
  }

  // Atoms are 1-based here, as in the restraint atom lists.
  void place(int atom, float x, float y, float z)
  {
    mdl->cd.x(atom) = x;
    mdl->cd.y(atom) = y;
    mdl->cd.z(atom) = z;
  }

  // A chain of 8 atoms with bonds of 1.3 to 1.7 A in random directions.
  void random_chain(unsigned seed)
  {
    // A fixed seed gives the same chain on every run, so a failure can be reproduced.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float p[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 1; i <= 8; ++i) {
      // Each atom is placed before the step, so atom 1 sits at the origin.
      place(i, p[0], p[1], p[2]);
      float v[3] = {u(gen), u(gen), u(gen)};
      // The 1e-3 keeps the division finite if all three draws are near zero. It shortens each bond
      // very slightly below 1.5 + 0.2u.
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 1e-3f;
      const float bond = 1.5f + 0.2f * u(gen);
      for (int k = 0; k < 3; ++k) p[k] += bond * v[k] / len;
    }
  }

  // Views point straight into the model's arrays, so moving a coordinate in place changes what the
  // next energy call sees.
  fs::coordinates xyz() { return {mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(), mdl.get()}; }
  fs::gradient grad() { return {dx.data(), dy.data(), dz.data()}; }
  void clear_gradient() { dx.assign(8, 0.0f), dy.assign(8, 0.0f), dz.assign(8, 0.0f); }

  // The full entry computes features from the coordinates. With deriv set, it adds the scaled
  // gradient into dx, dy and dz rather than overwriting them, which is why tests clear the arrays
  // first.
  float energy2(const form_restraint& r, bool deriv, float scale, int& ierr)
  {
    return ofr::featpdf2(deriv, scale, r.block, r.atoms, r.params, ed, xyz(), grad(), ierr);
  }
  std::vector<float> values(const form_restraint& r)
  {
    // Room for two values, the most any restraint here has (binormal and the two-dimensional
    // spline).
    std::vector<float> v(2);
    EXPECT_EQ(trv::features_routines::feature(mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(), mdl.get(),
                                              r.atoms, r.block, v),
              0);
    return v;
  }
  // The harmonic form and its parameters only supply a header for one feature of the given type;
  // just the feature value is used.
  float value(int type, std::vector<int> atoms) { return values(single(3, 0, type, std::move(atoms), {0, 1}))[0]; }

  trv::test::Model mdl;
  trv::energy_data ed;
  std::vector<float> dx, dy, dz;
  trv::test::LogCapture log;
};

// ---- The contract, over forms and feature types -----------------------------------------

struct feature_case {
  const char* name;
  int type;
  std::vector<int> atoms;
};

// Atoms are chosen so each feature spans the chain: the 1–4 distance, the 2-3-4 angle and the
// 1-2-3-4 dihedral.
const std::vector<feature_case> features = {
    {"distance", 1, {1, 4}}, {"angle", 2, {2, 3, 4}}, {"dihedral", 3, {1, 2, 3, 4}}};

// Restraints of every form on the current geometry, parameters set around
// the feature values x0 so that no deviation reaches a special point.
std::vector<std::pair<std::string, form_restraint>> contract_cases(const std::function<float(int, std::vector<int>)>& value)
{
  std::vector<std::pair<std::string, form_restraint>> cases;
  for (const feature_case& f : features) {
    // Each case is built from the geometry current at the call, so contract_cases must be rebuilt
    // after every random_chain.
    const float x0 = value(f.type, f.atoms);
    const std::string n = f.name;
    // Lower bound above the value and upper bound below it, both by 0.3, so both bounds are active
    // and away from their switch-on point.
    cases.push_back({"lower bound " + n, single(1, 0, f.type, f.atoms, {x0 + 0.3f, 0.5f})});
    cases.push_back({"upper bound " + n, single(2, 0, f.type, f.atoms, {x0 - 0.3f, 0.5f})});
    cases.push_back({"harmonic " + n, single(3, 0, f.type, f.atoms, {x0 + 0.3f, 0.5f})});
    // Three Gaussians with weights 0.2, 0.5 and 0.3, means x0+0.2, x0-0.5 and x0+1.0, and sds 0.3,
    // 0.4 and 0.5. Their deviations are about 0.67, 1.25 and 2 sds, all inside the |d| = 4
    // boundary tested in MultiGaussian.
    cases.push_back({"gauss " + n, single(4, 3, f.type, f.atoms,
                                          {0.2f, 0.5f, 0.3f, x0 + 0.2f, x0 - 0.5f, x0 + 1.0f, 0.3f, 0.4f, 0.5f})});
    cases.push_back({"cosine " + n, single(7, 3, f.type, f.atoms, {0.4f, 2.0f})});
    cases.push_back({"factor " + n, single(8, 0, f.type, f.atoms, {1.7f})});
  }
  // Lennard-Jones and Coulomb are distance-only, so they are built once, on the 1–4 distance.
  const float r = value(1, {1, 4});
  cases.push_back({"lennard-jones", single(5, 0, 1, {1, 4}, {0.8f * r, 0.9f * r})});
  cases.push_back({"coulomb", single(6, 0, 1, {1, 4}, {0.4f, 0.35f})});
  const float p1 = value(3, {1, 2, 3, 4}), p2 = value(3, {5, 6, 7, 8}), p3 = value(3, {2, 3, 4, 5});
  // Two components. Means are placed around the current dihedrals p1 (atoms 1-4) and p2 (atoms
  // 5-8), then come four sds and correlations 0.3 and -0.4.
  const std::vector<float> bn = {0.6f, 0.4f, p1 + 0.3f, p2 - 0.2f, p1 - 0.5f, p2 + 0.4f,
                                 0.4f, 0.5f, 0.6f, 0.3f, 0.3f, -0.4f};
  cases.push_back({"binormal", binormal({1, 2, 3, 4}, {5, 6, 7, 8}, 2, bn)});
  std::vector<float> shared = bn;
  // Here the second dihedral is 2-3-4-5, which shares three atoms with the first, so both
  // features' gradients add onto atoms 2 to 4. Entries 3 and 5, the second-feature means, move
  // around its value p3.
  shared[3] = p3 - 0.2f, shared[5] = p3 + 0.4f;
  cases.push_back({"binormal sharing atoms", binormal({1, 2, 3, 4}, {2, 3, 4, 5}, 2, shared)});
  std::vector<float> y, c;
  // Values of a smooth function at 21 distances 0, 0.5, ..., 10 for the open spline.
  for (int i = 0; i < 21; ++i) y.push_back(std::sin(0.7f * static_cast<float>(i) * 0.5f));
  // Both terms repeat every 24 points (cos(i pi/12) and sin(i pi/6)), so the closed table is
  // smooth across its wrap point.
  for (int i = 0; i < 24; ++i) c.push_back(std::cos(static_cast<float>(i) * pi / 12.0f) + 0.3f * std::sin(static_cast<float>(i) * pi / 6.0f));
  cases.push_back({"open spline distance", single(10, 21, 1, {1, 4}, spline_params(1.0f, 0.0f, 0.5f, y))});
  cases.push_back({"closed spline dihedral", single(10, 24, 3, {1, 2, 3, 4}, spline_params(-1.0f, -pi, pi / 12.0f, c))});
  cases.push_back({"spline of a distance and a dihedral", distance_dihedral_spline({1, 4}, {5, 6, 7, 8})});
  return cases;
}

TEST_F(Forms, EveryFormMeetsTheContract)
{
  // Three geometries, so a form that agrees only at one configuration still fails.
  for (const unsigned seed : {1u, 2u, 3u}) {
    random_chain(seed);
    for (const auto& [name, r] : contract_cases([&](int t, std::vector<int> a) { return value(t, std::move(a)); })) {
      SCOPED_TRACE(name + " seed " + std::to_string(seed));
      // Starts at -1 so that ASSERT_EQ(ierr, 0) proves the call set it.
      int ierr = -1;
      clear_gradient();
      const float e = energy2(r, true, 1.5f, ierr);
      ASSERT_EQ(ierr, 0);
      // Copied now, because the checks below refill dx, dy and dz.
      const std::vector<float> gx = dx, gy = dy, gz = dz;

      // The energy entry gives the same energy from the feature values.
      EXPECT_NEAR(ofr::featpdf(1.5f, values(r), r.block, r.params, ed, ierr), e, 1e-5f * (1.0f + std::fabs(e)));
      EXPECT_EQ(ierr, 0);

      // Without derivatives: the same energy and the arrays untouched.
      dx.assign(8, 0.5f), dy.assign(8, 0.5f), dz.assign(8, 0.5f);
      EXPECT_EQ(energy2(r, false, 1.5f, ierr), e);
      EXPECT_EQ(dx, std::vector<float>(8, 0.5f));
      EXPECT_EQ(dz, std::vector<float>(8, 0.5f));

      // Scale 0: energy 0 and a zero gradient added.
      EXPECT_EQ(energy2(r, true, 0.0f, ierr), 0.0f);
      EXPECT_EQ(dx, std::vector<float>(8, 0.5f));
      EXPECT_EQ(dy, std::vector<float>(8, 0.5f));

      // The gradient is the derivative of the energy (central differences).
      const float h = 1e-3f;
      for (int atom = 1; atom <= 8; ++atom) {
        for (int axis = 0; axis < 3; ++axis) {
          // A reference into the model, so changing c moves the atom the views see.
          float& c = axis == 0 ? mdl->cd.x(atom) : axis == 1 ? mdl->cd.y(atom) : mdl->cd.z(atom);
          const float c0 = c;
          c = c0 + h;
          const double up = energy2(r, false, 1.5f, ierr);
          c = c0 - h;
          const double down = energy2(r, false, 1.5f, ierr);
          // Restored before the next coordinate, so each difference is taken around the same
          // geometry.
          c = c0;
          const double fd = (up - down) / (2.0 * h);
          const float an = (axis == 0 ? gx : axis == 1 ? gy : gz)[static_cast<std::size_t>(atom - 1)];
          // The 1e-4·|e| term allows for float rounding in up - down, which grows with the
          // energy's size. For an energy of 50, it adds 5e-3.
          EXPECT_NEAR(an, fd, 5e-3 * (1.0 + std::fabs(fd)) + 1e-4 * std::fabs(e)) << "atom " << atom << " axis " << axis;
        }
      }
    }
  }
}

// ---- Dispatch and failures ----------------------------------------------------------

TEST_F(Forms, UnregisteredCodesAreRefusedAndUserFormsFromCode50AreCalled)
{
  random_chain(4);
  // 0 and -3 are below the built-in forms, 11 is just past form 10, and 49 is just below the first
  // user code.
  for (const int code : {0, -3, 11, 49}) {
    SCOPED_TRACE(code);
    form_restraint r = single(code, 0, 1, {1, 4}, {1.0f});
    for (const bool full : {false, true}) {
      // Cleared per call, so the snapshot below belongs to that entry alone.
      trv_error_clear();
      int ierr = 0;
      // Both entries are checked: the energy entry with one made-up feature value, and the full
      // entry with derivatives.
      const float e = full ? energy2(r, true, 1.0f, ierr) : ofr::featpdf(1.0f, std::vector<float>{2.0f}, r.block,
                                                                           r.params, ed, ierr);
      EXPECT_NE(ierr, 0);
      EXPECT_TRUE(std::isfinite(e));
      const trv::test::ErrorSnapshot err = trv::test::current_error();
      EXPECT_EQ(err.code, TRV_INDEX_ERROR);
      EXPECT_NE(err.message.find("Functional form " + std::to_string(code) + " out of range"), std::string::npos);
    }
  }
  // The refused full-entry calls wrote no gradient.
  EXPECT_EQ(dx, std::vector<float>(8, 0.0f));

  callback_record eval, violation;
  // The same fixed-violation callback fills all six remaining slots; only eval's calls are
  // counted.
  const auto v = trv::test::user_fixed_violation;
  const int form = trv_user_form_new(trv::test::user_harmonic_eval, &eval, v, &violation, v, &violation, v,
                                     &violation, v, &violation, v, &violation, v, &violation);
  // 50 in a fresh process (Registry checks the numbering); later ones when
  // other cases of the program registered forms first.
  ASSERT_GE(form, 50);
  const float d = value(1, {1, 4});
  // Target 0.5 below the distance, so the deviation is 0.5. The expected 3 × 0.25 is consistent
  // with the callback giving scale times the squared deviation.
  const form_restraint r = single(form, 0, 1, {1, 4}, {d - 0.5f});
  int ierr = -1;
  EXPECT_FLOAT_EQ(energy2(r, true, 3.0f, ierr), 3.0f * 0.25f);
  EXPECT_EQ(ierr, 0);
  EXPECT_FLOAT_EQ(ofr::featpdf(3.0f, std::vector<float>{d}, r.block, r.params, ed, ierr), 3.0f * 0.25f);
  // One call from the full entry and one from the energy entry.
  EXPECT_EQ(eval.calls, 2);
  // The full entry passed the callback's gradient through for atom 1.
  EXPECT_NE(dx[0], 0.0f);
}

TEST_F(Forms, FailingFeaturesAndDerivativesSetTheFlag)
{
  random_chain(5);
  // A feature that cannot be evaluated: energy 0.
  int ierr = 0;
  // Per the comment above it, feature type 5 here cannot be evaluated: the energy is 0 and ierr is
  // nonzero.
  EXPECT_EQ(energy2(single(3, 0, 5, {1, 4}, {1.0f, 1.0f}), true, 1.0f, ierr), 0.0f);
  EXPECT_NE(ierr, 0);

  // A feature whose derivative fails: the energy, the flag, the gradient untouched.
  callback_record x, bad;
  // The derivative callback reports 7, so each restraint below must hand back exactly that status.
  bad.status = 7;
  const int type = trv::user_feature_new(trv::test::user_x_eval, &x, trv::test::user_status_deriv, &bad,
                                         trv::test::user_not_angle, &x);
  place(1, 0.7f, 0.0f, 0.0f);
  const float x1 = mdl->cd.x(1);
  for (const int form : {1, 3, 4, 7, 8, 10}) {
    SCOPED_TRACE(form);
    // Every case is active with a nonzero energy at x1 = 0.7. The Gaussian has its mean 0.5 away.
    // The spline's three points 0, 1, 4 sit at x1-1, x1 and x1+1, so it gives 1 at x1. The others
    // use target x1+0.5 and 1.0.
    form_restraint r = form == 4    ? single(4, 1, type, {1}, {1.0f, x1 + 0.5f, 1.0f})
                  : form == 10 ? single(10, 3, type, {1}, spline_params(1.0f, x1 - 1.0f, 1.0f, {0.0f, 1.0f, 4.0f}))
                               : single(form, 1, type, {1}, {x1 + 0.5f, 1.0f});
    const float e = energy2(r, true, 1.0f, ierr);
    // The derivative's status passes through as ierr, yet the energy is still returned.
    EXPECT_EQ(ierr, 7);
    EXPECT_NE(e, 0.0f);
    EXPECT_EQ(energy2(r, false, 1.0f, ierr), e);
    // A failed derivative adds nothing: the arrays still hold their SetUp zeros.
    EXPECT_EQ(dx, std::vector<float>(8, 0.0f));
  }
}

// ---- Harmonic and bounds ----------------------------------------------------------

TEST_F(Forms, HarmonicAndBoundsOnAngles)
{
  int ierr = -1;
  const std::vector<float> at_minus = {-3.1f};
  // The value -3.1 and the mean 3.1 differ by 6.2 on the line but by 2pi - 6.2 ≈ 0.0832 around the
  // circle. The energy entry uses the latter: (0.0832/0.5)^2 ≈ 0.0277, times 0.295 ≈ 0.0082.
  const float wrap = 2.0f * pi - 6.2f;
  EXPECT_NEAR(ofr::featpdf(1.0f, at_minus, single(3, 0, 3, {1, 2, 3, 4}, {}).block, std::vector<float>{3.1f, 0.5f},
                           ed, ierr),
              0.29504955f * (wrap / 0.5f) * (wrap / 0.5f), 1e-6f);

  // Inactive bounds: 0, whatever the feature derivatives would do.
  const std::vector<int> lower = single(1, 0, 1, {1, 4}, {}).block, upper = single(2, 0, 1, {1, 4}, {}).block;
  // A value on the bound (2.0) or past it on the allowed side (2.5, and 1.5 for the upper bound)
  // gives 0, so the bound is inactive at the bound itself.
  for (const float x : {2.0f, 2.5f}) {
    EXPECT_EQ(ofr::featpdf(1.0f, std::vector<float>{x}, lower, std::vector<float>{2.0f, 1.0f}, ed, ierr), 0.0f);
    EXPECT_EQ(ofr::featpdf(1.0f, std::vector<float>{4.0f - x}, upper, std::vector<float>{2.0f, 1.0f}, ed, ierr),
              0.0f);
  }
  callback_record xr, bad;
  bad.status = 7;
  const int type = trv::user_feature_new(trv::test::user_x_eval, &xr, trv::test::user_status_deriv, &bad,
                                         trv::test::user_not_angle, &xr);
  place(1, 2.0f, 0.0f, 0.0f);
  // The feature value 2.0 sits on the lower bound and below the upper bound 2.5, so both are
  // inactive. ierr stays 0, which shows the failing derivative was not requested.
  EXPECT_EQ(energy2(single(1, 0, type, {1}, {2.0f, 1.0f}), true, 1.0f, ierr), 0.0f);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(energy2(single(2, 0, type, {1}, {2.5f, 1.0f}), true, 1.0f, ierr), 0.0f);
  EXPECT_EQ(ierr, 0);

  // An upper-bound dihedral at -3.0 with the value 3.0: active; periodic
  // deviation in the full entry, plain 6.0 in the energy entry.
  place(1, 1.0f, 0.0f, 0.0f), place(2, 0.0f, 0.0f, 0.0f), place(3, 0.0f, 0.0f, 1.5f);
  place(4, std::cos(3.0f), std::sin(3.0f), 1.5f);
  float phi = value(3, {1, 2, 3, 4});
  if (std::fabs(phi + 3.0f) < 1e-3f) place(4, std::cos(3.0f), -std::sin(3.0f), 1.5f), phi = value(3, {1, 2, 3, 4});
  ASSERT_NEAR(phi, 3.0f, 1e-5f);
  const form_restraint r = single(2, 0, 3, {1, 2, 3, 4}, {-3.0f, 0.5f});
  // The full entry takes the periodic deviation 6 - 2pi ≈ -0.283: (-0.566)^2 ≈ 0.321, times 0.295
  // ≈ 0.0946. The energy entry takes the plain 6: (6/0.5)^2 = 144, giving ≈ 42.5.
  const float periodic = (6.0f - 2.0f * pi) / 0.5f;
  EXPECT_NEAR(energy2(r, true, 1.0f, ierr), 0.29504955f * periodic * periodic, 1e-5f);
  EXPECT_NEAR(ofr::featpdf(1.0f, std::vector<float>{3.0f}, r.block, r.params, ed, ierr), 0.29504955f * 144.0f, 1e-3f);
}

// ---- Multi-Gaussian ----------------------------------------------------------------

TEST_F(Forms, MultiGaussian)
{
  int ierr = -1;
  // One Gaussian, and a harmonic header on the same distance for comparison.
  const std::vector<int> block = single(4, 1, 1, {1, 4}, {}).block, harmonic = single(3, 0, 1, {1, 4}, {}).block;
  const float w = 0.7f, m = 2.0f, sd = 0.3f;
  // Deviations are 0, 1.67, and ±3.97 sds. The last two sit just inside the |d| = 4 boundary
  // checked below.
  for (const float x : {2.0f, 2.5f, 0.81f, 3.19f}) {
    const std::vector<float> v = {x};
    // With one Gaussian, the energy is the harmonic energy plus scale·rt·log(sd·sqrt(2 pi)/w).
    // 2.5066283 is sqrt(2 pi).
    EXPECT_NEAR(ofr::featpdf(2.0f, v, block, std::vector<float>{w, m, sd}, ed, ierr),
                ofr::featpdf(2.0f, v, harmonic, std::vector<float>{m, sd}, ed, ierr) +
                    2.0f * rt * std::log(sd * 2.5066283f / w),
                1e-4f);
  }
  // The floor energy, about 50.27 at scale 1. Scale 2 doubles it in the checks below.
  const float floor_energy = -rt * std::log(1e-37f);
  EXPECT_NEAR(floor_energy, 50.27f, 0.01f);
  // No Gaussian, all weights 0, a first Gaussian 200 sd away: the floor.
  std::vector<int> none = block;
  // Modality 0 means no Gaussians and no parameters.
  none[1] = 0;
  EXPECT_NEAR(ofr::featpdf(2.0f, std::vector<float>{1.0f}, none, std::vector<float>{}, ed, ierr), 2 * floor_energy,
              1e-3f);
  std::vector<int> two = block;
  two[1] = 2;
  // Weights 1 and 1, means 1 + 200 × 0.1 = 21 and 1.0, sds 0.1 and 0.1. The first mean is 200 sds
  // from the value 1.0.
  const std::vector<float> far = {1.0f, 1.0f, 1.0f + 200.0f * 0.1f, 1.0f, 0.1f, 0.1f};
  EXPECT_NEAR(ofr::featpdf(2.0f, std::vector<float>{1.0f}, two, far, ed, ierr), 2 * floor_energy, 1e-3f);
  // Also through the full entry, with no gradient.
  place(1, 0, 0, 0), place(4, 1.0f, 0, 0);
  // The second parameter set has both weights 0.
  for (const std::vector<float>& p : {far, std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.1f}}) {
    EXPECT_NEAR(energy2({two, {1, 4}, p}, true, 2.0f, ierr), 2 * floor_energy, 1e-3f);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(dx, std::vector<float>(8, 0.0f));
  }
  // A zero standard deviation leaves that Gaussian out.
  EXPECT_NEAR(ofr::featpdf(1.0f, std::vector<float>{1.0f}, two, std::vector<float>{1.0f, w, 1.0f, m, 0.0f, sd}, ed, ierr),
              ofr::featpdf(1.0f, std::vector<float>{1.0f}, block, std::vector<float>{w, m, sd}, ed, ierr), 1e-5f);

  // Continuous energy at |d| = 4, exact one-sided slopes there.
  const float x4 = m + 4.0f * sd, eps = 1e-3f;
  const auto e = [&](float x) { return ofr::featpdf(1.0f, std::vector<float>{x}, block, std::vector<float>{w, m, sd}, ed, ierr); };
  // The slope there is about rt × 4/0.3 ≈ 7.9, so over the 2e-5 gap a continuous energy changes by
  // about 1.6e-4, within 3e-4.
  EXPECT_NEAR(e(x4 - 1e-5f), e(x4 + 1e-5f), 3e-4f);  // slope about 8 over 2e-5
  // Builds an analytic slope from the three work entries gauss fills for one Gaussian, then
  // compares it with central differences of e on each side of x4.
  const auto slope = [&](float x) {
    float work[3];
    const std::vector<float> p = {w, m, sd};
    trv::e_gauss_module::gauss(1.0f, std::vector<float>{x}, 1, 1, p, work, ierr);
    return rt * work[2] * work[1] / (sd * work[0]);
  };
  EXPECT_NEAR(slope(x4 - eps), (e(x4 - eps + 1e-3f) - e(x4 - eps - 1e-3f)) / 2e-3f, 2e-2f);
  EXPECT_NEAR(slope(x4 + eps), (e(x4 + eps + 1e-3f) - e(x4 + eps - 1e-3f)) / 2e-3f, 2e-2f);
  // Past the boundary, the slope is about 0.694 of the slope just inside, so the energy is
  // continuous but its slope is not.
  EXPECT_NEAR(slope(x4 + eps) / slope(x4 - eps), 0.6944444f, 1e-2f);
}

TEST_F(Forms, LargeRestraintsStayOffTheStackAndAllocateOnce)
{
  // A million Gaussians: 3 million floats of parameters, far more than per-component scratch on
  // the stack could hold.
  constexpr int n = 1000000;
  std::vector<float> p(3 * static_cast<std::size_t>(n));
  // Weights 1/n, means spread from 1 in steps of 1e-6, and all sds 0.5.
  for (int j = 0; j < n; ++j) {
    p[static_cast<std::size_t>(j)] = 1.0f / n;
    p[static_cast<std::size_t>(n + j)] = 1.0f + 1e-6f * static_cast<float>(j);
    p[static_cast<std::size_t>(2 * n + j)] = 0.5f;
  }
  place(1, 0, 0, 0), place(4, 1.2f, 0, 0);
  const form_restraint r = {{4, n, 1, 1, 2, 3 * n, 1}, {1, 4}, p};
  int ierr = -1;
  // The first call, outside the counting window, may set up whatever scratch the form keeps.
  const float first = energy2(r, true, 1.0f, ierr);
  ASSERT_EQ(ierr, 0);
  allocations = 0;
  counting = true;
  const float second = energy2(r, true, 1.0f, ierr);
  const float third = ofr::featpdf(1.0f, std::vector<float>{1.2f}, r.block, r.params, ed, ierr);
  counting = false;
  // Only one allocation is expected across both counted calls, the temporary vector built for
  // featpdf's argument, so neither entry allocates per call once set up.
  if (TRV_COUNT_ALLOCATIONS) EXPECT_EQ(allocations, 1);  // the value vector of featpdf's call above
  EXPECT_EQ(first, second);
  // The distance of atoms 1 and 4 is 1.2, the same value passed to the energy entry, so the
  // energies agree up to rounding.
  EXPECT_NEAR(third, first, 1e-4f);

  // A restraint of 1000 atoms (the smallest distance of 500 pairs).
  mdl->cd.natm = mdl->cd.natmtot = 1000;
  trv::alloc_routines::amaxmodel(*mdl);
  dx.assign(1000, 0.0f), dy.assign(1000, 0.0f), dz.assign(1000, 0.0f);
  std::vector<int> atoms;
  for (int i = 1; i <= 1000; ++i) {
    // Atoms step 0.1 along x. Odd atoms sit at y = 1 + 0.001i and even atoms at y = 0, so pair
    // (2k-1, 2k) has length sqrt(0.01 + (1 + 0.001(2k-1))^2), smallest at k = 1.
    place(i, 0.1f * static_cast<float>(i), static_cast<float>(i % 2) * (1.0f + 0.001f * static_cast<float>(i)), 0.0f);
    atoms.push_back(i);
  }
  // Form 8 with factor 2 on feature type 6 over all 1000 atoms.
  const form_restraint wide = {{8, 0, 6, 1, 1000, 1, 1}, atoms, {2.0f}};
  const float e = energy2(wide, true, 1.0f, ierr);
  ASSERT_EQ(ierr, 0);
  // The smallest pair length is sqrt(0.01 + 1.001^2) ≈ 1.0060, so the energy is ≈ 2.0120.
  EXPECT_NEAR(e, 2.0f * std::sqrt(0.01f + 1.001f * 1.001f), 1e-4f);  // atoms 1 and 2
  allocations = 0;
  counting = true;
  // The repeat call must give the same energy without a single allocation, even with 1000 atoms.
  EXPECT_EQ(energy2(wide, true, 1.0f, ierr), e);
  counting = false;
  if (TRV_COUNT_ALLOCATIONS) EXPECT_EQ(allocations, 0);
}

// ---- Cosine, factor, Lennard-Jones, Coulomb ----------------------------------------------

TEST_F(Forms, CosineAndFactor)
{
  int ierr = -1;
  const std::vector<int> cosine = single(7, 3, 3, {1, 2, 3, 4}, {}).block;
  // Chosen so that 3x + 0.4 = pi.
  const float p = 0.4f, x = (pi - p) / 3.0f;
  // At that point, amplitude -1.5 gives 0, while +1.5 gives 6 at scale 2.
  EXPECT_NEAR(ofr::featpdf(2.0f, std::vector<float>{x}, cosine, std::vector<float>{p, -1.5f}, ed, ierr), 0.0f, 1e-5f);
  EXPECT_NEAR(ofr::featpdf(2.0f, std::vector<float>{x}, cosine, std::vector<float>{p, 1.5f}, ed, ierr), 6.0f, 1e-5f);
  const std::vector<int> factor = single(8, 0, 1, {1, 4}, {}).block;
  // Scale 2 × factor -0.5 × value 3 = -3.
  EXPECT_FLOAT_EQ(ofr::featpdf(2.0f, std::vector<float>{3.0f}, factor, std::vector<float>{-0.5f}, ed, ierr), -3.0f);
}

TEST_F(Forms, LennardJonesAndCoulomb)
{
  using trv::switch_routines::dswitch;
  using trv::switch_routines::switch_;
  // A window [3, 3.5] of width 0.5. Its constants 8 = 1/0.5^3 and 48 = 6/0.5^3 follow the
  // fixture's rule.
  const float on = 3.0f, off = 3.5f, c1 = 8.0f, c2 = 48.0f;
  // switch_ is exactly 1 at or below the start, exactly 0 past the end, and near 0 at the end.
  // dswitch is 0 at both ends.
  EXPECT_EQ(switch_(on, on, off, c1), 1.0f);
  EXPECT_EQ(switch_(2.0f, on, off, c1), 1.0f);
  EXPECT_EQ(switch_(3.6f, on, off, c1), 0.0f);
  EXPECT_NEAR(switch_(off, on, off, c1), 0.0f, 1e-6f);
  EXPECT_NEAR(switch_(on + 1e-4f, on, off, c1), 1.0f, 1e-4f);
  EXPECT_EQ(dswitch(on, on, off, c2), 0.0f);
  EXPECT_EQ(dswitch(off, on, off, c2), 0.0f);

  int ierr = -1;
  // A = 3 and B = 2.4 on the distance of atoms 1 and 2, in the fixture's window [3, 4].
  const form_restraint lj = single(5, 0, 1, {1, 2}, {3.0f, 2.4f});
  // Energy and gradient continuous at both ends of the window [3, 4].
  for (const float r0 : {3.0f, 4.0f}) {
    float e[2], g[2];
    for (int k = 0; k < 2; ++k) {
      clear_gradient();
      // Atom 2 is placed 1e-4 below and then above each end of the window.
      place(1, 0, 0, 0), place(2, r0 + (k == 0 ? -1e-4f : 1e-4f), 0, 0);
      e[k] = energy2(lj, true, 1.0f, ierr);
      g[k] = dx[1];
    }
    EXPECT_NEAR(e[0], e[1], 1e-3f * (1.0f + std::fabs(e[0])));
    EXPECT_NEAR(g[0], g[1], 2e-3f * (1.0f + std::fabs(g[0])));
  }
  // At 4.5, beyond the window, the energy is exactly 0 and no gradient is added.
  place(1, 0, 0, 0), place(2, 4.5f, 0, 0);
  clear_gradient();
  EXPECT_EQ(energy2(lj, true, 1.0f, ierr), 0.0f);
  EXPECT_EQ(dx, std::vector<float>(8, 0.0f));

  // Inside the cap A/6 = 0.5: the capped energy; the gradient shrinks linearly.
  ed.lennard_jones_switch[0] = 0.2f;
  ed.lennard_jones_switch[1] = 0.8f;
  ed.lennard_sw1 = 1.0f / 0.216f, ed.lennard_sw2 = 6.0f / 0.216f;
  const float a = 3.0f, b = 2.4f, cap = a / 6.0f;
  // The expected value is the unswitched energy (a/r)^12 - (b/r)^6 at r = a/6 = 0.5, which is 6^12
  // - (6b/a)^6, times switch_ at 0.5.
  const float capped = switch_(cap, 0.2f, 0.8f, 1.0f / 0.216f) * (std::pow(6.0f, 12.0f) - std::pow(6.0f * b / a, 6.0f));
  float gradient_at[2];
  int k = 0;
  // Both distances lie inside the cap 0.5, so both give the capped energy.
  for (const float r0 : {0.2f, 0.1f}) {
    clear_gradient();
    place(2, r0, 0, 0);
    EXPECT_NEAR(energy2(lj, true, 2.0f, ierr), 2.0f * capped, 1e-5f * capped);
    gradient_at[k++] = dx[1];
  }
  // Halving the distance halves the gradient, so inside the cap the gradient is linear in the
  // distance.
  EXPECT_NEAR(gradient_at[1], 0.5f * gradient_at[0], 1e-3f * std::fabs(gradient_at[0]));
  // At distance 0 the energy is still capped, but there is no direction, so the gradient stays
  // zero.
  place(2, 0, 0, 0);
  clear_gradient();
  EXPECT_NEAR(energy2(lj, true, 2.0f, ierr), 2.0f * capped, 1e-5f * capped);
  EXPECT_EQ(dx, std::vector<float>(8, 0.0f));
  const std::vector<float> close = {0.1f};
  // The energy entry caps too, and the feature value passed in still reads 0.1 afterwards.
  EXPECT_NEAR(ofr::featpdf(2.0f, close, lj.block, lj.params, ed, ierr), 2.0f * capped, 1e-5f * capped);
  EXPECT_EQ(close[0], 0.1f);

  // A = 0 at distance 0, a Coulomb pair at distance 0: energy 0, no gradient.
  EXPECT_EQ(energy2(single(5, 0, 1, {1, 2}, {0.0f, 2.4f}), true, 1.0f, ierr), 0.0f);
  EXPECT_EQ(energy2(single(6, 0, 1, {1, 2}, {0.5f, 0.5f}), true, 1.0f, ierr), 0.0f);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(dx, std::vector<float>(8, 0.0f));

  // Like charges repel.
  place(2, 2.0f, 0, 0);
  // Distance 2 is below the Coulomb window's start 3, so the energy is plain: 332.0637 × 0.5 × 0.5
  // / 2 ≈ 41.51.
  const float e = energy2(single(6, 0, 1, {1, 2}, {0.5f, 0.5f}), true, 1.0f, ierr);
  EXPECT_NEAR(e, 332.0637f * 0.25f / 2.0f, 1e-3f);
  // Atom 1 at the origin and atom 2 at +x: the energy falls as they part, so the gradient is
  // positive on atom 1 and negative on atom 2.
  EXPECT_GT(dx[0], 0.0f);
  EXPECT_LT(dx[1], 0.0f);
}

// ---- Binormal ----------------------------------------------------------------------

TEST_F(Forms, Binormal)
{
  float work[11];
  const float w = 0.8f;
  // One component: weight 0.8, means (0.5, -1), sds 0.2 and 0.3, correlation 0. At its mean with
  // scale 2, the energy is -2·rt·log(0.8/(2 pi × 0.06)) ≈ -0.888.
  const std::vector<float> one = {w, 0.5f, -1.0f, 0.2f, 0.3f, 0.0f};
  EXPECT_NEAR(trv::e_binormal_module::binormal(2.0f, std::vector<float>{0.5f, -1.0f}, 1, one, work),
              -2.0f * rt * std::log(w / (2.0f * pi * 0.2f * 0.3f)), 1e-5f);
  // A whole turn changes nothing.
  const std::vector<float> mix = {0.6f, 0.4f, 0.5f, -1.0f, 1.0f, 2.0f, 0.4f, 0.5f, 0.6f, 0.3f, 0.3f, -0.4f};
  // Each dihedral is shifted by a full turn in opposite directions; the energy must not change.
  EXPECT_NEAR(trv::e_binormal_module::binormal(1.0f, std::vector<float>{0.9f, -0.7f}, 2, mix, work),
              trv::e_binormal_module::binormal(1.0f, std::vector<float>{0.9f + 2.0f * pi, -0.7f - 2.0f * pi}, 2, mix, work),
              1e-4f);
  // The capped exponent keeps its gradient.
  const std::vector<float> narrow = {w, 0.0f, 0.0f, 0.1f, 0.1f, 0.0f};
  EXPECT_NEAR(trv::e_binormal_module::binormal(1.0f, std::vector<float>{2.0f, 0.0f}, 1, narrow, work),
              rt * (80.0f + std::log(2.0f * pi * 0.01f / w)), 1e-4f);
  // A negative correlation favours opposite signs.
  const std::vector<float> anti = {1.0f, 0.0f, 0.0f, 0.3f, 0.3f, -0.5f};
  EXPECT_LT(trv::e_binormal_module::binormal(1.0f, std::vector<float>{0.2f, -0.2f}, 1, anti, work),
            trv::e_binormal_module::binormal(1.0f, std::vector<float>{0.2f, 0.2f}, 1, anti, work));
  // No component, or all weights 0: the floor energy and no gradient.
  EXPECT_NEAR(trv::e_binormal_module::binormal(1.0f, std::vector<float>{0.2f, 0.2f}, 0, std::vector<float>{}, work),
              -rt * std::log(1e-37f), 1e-4f);

  // Through the coordinates: the capped gradient, and a whole-turn check.
  place(1, 1.0f, 0.0f, 0.0f), place(2, 0.0f, 0.0f, 0.0f), place(3, 0.0f, 0.0f, 1.5f);
  place(4, std::cos(2.0f), std::sin(2.0f), 1.5f);
  place(5, 1.0f, 0.0f, 3.0f), place(6, 0.0f, 0.0f, 3.0f), place(7, 0.0f, 0.0f, 4.5f), place(8, 1.0f, 0.0f, 4.5f);
  const float x1 = value(3, {1, 2, 3, 4}), x2 = value(3, {5, 6, 7, 8});
  // The first mean is 2 rad from its value, 20 sds of 0.1, which puts it on the cap. The second
  // mean equals its value.
  const form_restraint r = binormal({1, 2, 3, 4}, {5, 6, 7, 8}, 1, {w, x1 - 2.0f, x2, 0.1f, 0.1f, 0.0f});
  int ierr = -1;
  EXPECT_NEAR(energy2(r, true, 1.0f, ierr), rt * (80.0f + std::log(2.0f * pi * 0.01f / w)), 1e-4f);
  float fx[8], fy[8], fz[8];
  // ddihedral gives the dihedral's derivative for each of the four atoms in fx, fy and fz, indexed
  // by position in the list.
  ASSERT_EQ(trv::features_routines::ddihedral(mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(),
                                              std::vector<int>{1, 2, 3, 4}, fx, fy, fz),
            0);
  // The expected slope along the first dihedral is rt·sin(2)/0.1^2 ≈ 90.9 rt ≈ 53.6: the 2-rad
  // deviation enters through its sine, not as 2.
  const float g1 = rt * std::sin(2.0f) / 0.01f;
  EXPECT_NEAR(g1, 90.9f * rt, 0.1f);
  // Atom 4 is index 3 in both the gradient arrays and the ddihedral output.
  EXPECT_NEAR(dx[3], g1 * fx[3], 1e-3f * std::fabs(g1 * fx[3]) + 1e-4f);
  EXPECT_NEAR(dy[3], g1 * fy[3], 1e-3f * std::fabs(g1 * fy[3]) + 1e-4f);
  // Atom 7 lies only in the second dihedral, which sits at its mean, so it gets exactly 0.
  EXPECT_EQ(dx[6], 0.0f);  // the second dihedral sits at its mean
}

// ---- Spline ------------------------------------------------------------------------

TEST_F(Forms, SplineThroughALineIsTheLine)
{
  std::vector<float> y;
  // Six points at h = 0.4 cover [0, 2], so the open spline's end slopes both come out 0.5.
  for (int i = 0; i < 6; ++i) y.push_back(1.0f + 0.5f * static_cast<float>(i) * 0.4f);  // 1 + 0.5 x on [0, 2]
  const form_restraint r = single(10, 6, 1, {1, 2}, spline_params(1.0f, 0.0f, 0.4f, y));
  int ierr = -1;
  // 0.3 and 1.0 lie inside the table, 2.0 on its end, and 2.7 and 4.0 past it, where the stored
  // slope 0.5 continues the line.
  for (const float d : {0.3f, 1.0f, 2.0f, 2.7f, 4.0f}) {
    SCOPED_TRACE(d);
    place(1, 0, 0, 0), place(2, 0, d, 0);
    clear_gradient();
    EXPECT_NEAR(energy2(r, true, 3.0f, ierr), 3.0f * (1.0f + 0.5f * d), 1e-5f);
    // Atom 2 moves along +y, so its gradient is scale × slope = 1.5, and atom 1 gets the opposite.
    EXPECT_NEAR(dy[1], 3.0f * 0.5f, 1e-5f);
    EXPECT_NEAR(dy[0], -3.0f * 0.5f, 1e-5f);
  }
  // Beyond an open spline: the stored end slope.
  form_restraint steep = r;
  // Entry 5 is the upper end slope. Setting it to 2 makes the energy at 3 equal y(2) + 2 × (3 - 2)
  // = 4, with gradient 2.
  steep.params[5] = 2.0f;
  clear_gradient();
  place(2, 0, 3.0f, 0);
  EXPECT_NEAR(energy2(steep, true, 1.0f, ierr), 2.0f + 2.0f * 1.0f, 1e-5f);
  EXPECT_NEAR(dy[1], 2.0f, 1e-5f);

}

// A table flat along the dihedral: its atoms get no gradient, the distance's
// atoms the one-dimensional spline's.
TEST_F(Forms, SplineFlatAlongItsSecondFeatureLeavesThoseAtomsAlone)
{
  random_chain(11);
  const form_restraint r =
      distance_dihedral_spline({1, 4}, {5, 6, 7, 8}, [](float d, float) { return 0.3f * (d - 2.5f) * (d - 2.5f); });
  int ierr = -1;
  clear_gradient();
  energy2(r, true, 2.0f, ierr);
  ASSERT_EQ(ierr, 0);
  // Indices 4 to 7 are atoms 5 to 8, the dihedral's atoms.
  for (const std::size_t atom : {4u, 5u, 6u, 7u}) {
    EXPECT_NEAR(dx[atom], 0.0f, 1e-5f) << atom + 1;
    EXPECT_NEAR(dy[atom], 0.0f, 1e-5f);
    EXPECT_NEAR(dz[atom], 0.0f, 1e-5f);
  }
  const float d = value(1, {1, 4});
  EXPECT_NE(dx[0], 0.0f);
  // Atom 1's gradient magnitude should be scale 2 × f' = 2 × 0.6(d - 2.5). The 2e-3 allows for the
  // spline's interpolation error.
  EXPECT_NEAR(std::hypot(dx[0], dy[0], dz[0]), std::fabs(2.0f * 0.6f * (d - 2.5f)), 2e-3f);
}

// ---- Gradient-only entries -----------------------------------------------------------

TEST_F(Forms, GradientOnlyEntriesAddTheFullEntrysGradient)
{
  random_chain(7);
  namespace h = trv::e_harmonic_module;
  for (const auto& [name, r] : contract_cases([&](int t, std::vector<int> a) { return value(t, std::move(a)); })) {
    const int form = r.block[0];
    // Forms 1 and 2 are skipped; every other case's gradient must match the full entry's.
    if (form == 1 || form == 2) continue;  // the bounds have no gradient-only entry
    SCOPED_TRACE(name);
    const float s = 1.3f;
    int ierr = -1;
    clear_gradient();
    energy2(r, true, s, ierr);
    const std::vector<float> fx = dx, fy = dy, fz = dz;
    clear_gradient();
    // 64 floats of work is room enough for any case here. Each energy function below runs before
    // its derivative function so the work array holds what the derivative reads.
    std::vector<float> v = values(r), work(64);
    const int n = r.block[1], type = r.block[2];
    // Lennard-Jones passes ed.lennard_sw1 to its energy function and ed.lennard_sw2 to its
    // derivative function; Coulomb likewise takes its two constants.
    const float on = ed.lennard_jones_switch[0], off = ed.lennard_jones_switch[1];
    switch (form) {
    case 3: h::harmonic(s, v, type, r.params, work, ierr), h::dharmonic(s, v, r.block, r.atoms, r.params, work, xyz(), grad(), ierr); break;
    case 4:
      trv::e_gauss_module::gauss(s, v, type, n, r.params, work, ierr);
      trv::e_gauss_module::dgauss(s, v, r.block, r.atoms, n, r.params, work, xyz(), grad(), ierr);
      break;
    case 5:
      trv::e_lennard_module::lennard(s, v[0], r.params, on, off, ed.lennard_sw1, work);
      trv::e_lennard_module::dlennard(s, v, r.block, r.atoms, work, xyz(), on, off, ed.lennard_sw2, grad(), ierr);
      break;
    case 6:
      trv::e_coulomb_module::coulomb(s, v[0], r.params, ed.coulomb_switch[0], ed.coulomb_switch[1], ed.coulomb_sw1,
                                     ed.coulomb_factor, work);
      trv::e_coulomb_module::dcoulomb(s, v, r.block, r.atoms, work, xyz(), ed.coulomb_switch[0], ed.coulomb_switch[1],
                                      ed.coulomb_sw2, grad(), ierr);
      break;
    // Cosine, factor and spline need no prior energy call; their derivative functions take the
    // values and parameters directly.
    case 7: trv::e_cosine_module::dcosine(s, v, r.block, r.atoms, n, r.params, xyz(), grad(), ierr); break;
    case 8: trv::e_factor_module::dfactor(s, v, r.block, r.atoms, r.params, xyz(), grad(), ierr); break;
    case 9:
      trv::e_binormal_module::binormal(s, v, n, r.params, work);
      trv::e_binormal_module::dbinormal(s, v, r.block, n, r.atoms, r.params, work, xyz(), grad(), ierr);
      break;
    case 10: trv::e_spline_module::dspline(s, v, r.block, r.atoms, r.params, xyz(), grad(), ierr); break;
    // Any form added to contract_cases without a case here fails the test.
    default: FAIL();
    }
    EXPECT_EQ(ierr, 0);
    // All 8 atoms are compared, including those with no part in the restraint, which must stay 0
    // in both runs.
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_NEAR(dx[i], fx[i], 1e-5f * (1.0f + std::fabs(fx[i])));
      EXPECT_NEAR(dy[i], fy[i], 1e-5f * (1.0f + std::fabs(fy[i])));
      EXPECT_NEAR(dz[i], fz[i], 1e-5f * (1.0f + std::fabs(fz[i])));
    }
  }
}

}  // namespace
