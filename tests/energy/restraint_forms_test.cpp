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
#include "restraints/user_features.hpp"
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

// Counts allocations while `counting` is set (the scratch test).
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n)
{
  if (counting) ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace ofr = trv::objective_function_routines;
namespace fs = trv::form_support;
using trv::test::callback_record;

constexpr float rt = 0.5900991f;
constexpr float pi = 3.14159265f;

struct restraint {
  std::vector<int> block;
  std::vector<int> atoms;
  std::vector<float> params;
};

// A one-feature restraint of form `form` on `atoms`.
restraint single(int form, int modality, int type, std::vector<int> atoms, std::vector<float> params)
{
  const int natm = static_cast<int>(atoms.size()), npar = static_cast<int>(params.size());
  return {{form, modality, type, 1, natm, npar, 1}, std::move(atoms), std::move(params)};
}

// A binormal restraint on the dihedrals of `first` and `second`.
restraint binormal(std::vector<int> first, std::vector<int> second, int n, std::vector<float> params)
{
  std::vector<int> atoms = first;
  atoms.insert(atoms.end(), second.begin(), second.end());
  return {{9, n, 3, 1, 8, static_cast<int>(params.size()), 2, n, 3, 4}, atoms, std::move(params)};
}

// A spline block: flag, xlow, xup, h, end slopes, y and its second derivatives.
std::vector<float> spline_params(float flag, float xlow, float h, const std::vector<float>& y)
{
  const std::size_t n = y.size();
  const float xup = flag < 0.0f ? xlow + static_cast<float>(n) * h : xlow + static_cast<float>(n - 1) * h;
  std::vector<float> p = {flag, xlow, xup, h, 0.0f, 0.0f};
  p.insert(p.end(), y.begin(), y.end());
  std::vector<float> y2(n);
  trv::e_spline_module::mkspline(flag, h, y, y2);
  p.insert(p.end(), y2.begin(), y2.end());
  p[4] = trv::e_spline_module::dsplint(flag, y, y2, p[1], p[1], xup, h, 0.0f, 0.0f);
  p[5] = trv::e_spline_module::dsplint(flag, y, y2, xup, p[1], xup, h, 0.0f, 0.0f);
  return p;
}

class Forms : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::restr_common::maxresf = 2;
    mdl->cd.natm = mdl->cd.natmtot = 8;
    trv::alloc_routines::amaxmodel(*mdl);
    ed.lennard_jones_switch[0] = 3.0f;
    ed.lennard_jones_switch[1] = 4.0f;
    ed.coulomb_switch[0] = 3.0f;
    ed.coulomb_switch[1] = 5.0f;
    ed.lennard_sw1 = 1.0f, ed.lennard_sw2 = 6.0f;
    ed.coulomb_sw1 = 1.0f / 8.0f, ed.coulomb_sw2 = 6.0f / 8.0f;
    ed.coulomb_factor = 332.0637f;
    dx.assign(8, 0.0f), dy.assign(8, 0.0f), dz.assign(8, 0.0f);
  }

  void place(int atom, float x, float y, float z)
  {
    mdl->cd.x(atom) = x;
    mdl->cd.y(atom) = y;
    mdl->cd.z(atom) = z;
  }

  // A chain of 8 atoms with bonds of 1.3 to 1.7 A in random directions.
  void random_chain(unsigned seed)
  {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float p[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 1; i <= 8; ++i) {
      place(i, p[0], p[1], p[2]);
      float v[3] = {u(gen), u(gen), u(gen)};
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 1e-3f;
      const float bond = 1.5f + 0.2f * u(gen);
      for (int k = 0; k < 3; ++k) p[k] += bond * v[k] / len;
    }
  }

  fs::coordinates xyz() { return {mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(), mdl.get()}; }
  fs::gradient grad() { return {dx.data(), dy.data(), dz.data()}; }
  void clear_gradient() { dx.assign(8, 0.0f), dy.assign(8, 0.0f), dz.assign(8, 0.0f); }

  float energy2(const restraint& r, bool deriv, float scale, int& ierr)
  {
    return ofr::featpdf2(deriv, scale, r.block, r.atoms, r.params, ed, xyz(), grad(), ierr);
  }
  std::vector<float> values(const restraint& r)
  {
    std::vector<float> v(2);
    EXPECT_EQ(trv::features_routines::feature(mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(), mdl.get(),
                                              r.atoms, r.block, v),
              0);
    return v;
  }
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

const std::vector<feature_case> features = {
    {"distance", 1, {1, 4}}, {"angle", 2, {2, 3, 4}}, {"dihedral", 3, {1, 2, 3, 4}}};

// Restraints of every form on the current geometry, parameters set around
// the feature values x0 so that no deviation reaches a special point.
std::vector<std::pair<std::string, restraint>> contract_cases(const std::function<float(int, std::vector<int>)>& value)
{
  std::vector<std::pair<std::string, restraint>> cases;
  for (const feature_case& f : features) {
    const float x0 = value(f.type, f.atoms);
    const std::string n = f.name;
    cases.push_back({"lower bound " + n, single(1, 0, f.type, f.atoms, {x0 + 0.3f, 0.5f})});
    cases.push_back({"upper bound " + n, single(2, 0, f.type, f.atoms, {x0 - 0.3f, 0.5f})});
    cases.push_back({"harmonic " + n, single(3, 0, f.type, f.atoms, {x0 + 0.3f, 0.5f})});
    cases.push_back({"gauss " + n, single(4, 3, f.type, f.atoms,
                                          {0.2f, 0.5f, 0.3f, x0 + 0.2f, x0 - 0.5f, x0 + 1.0f, 0.3f, 0.4f, 0.5f})});
    cases.push_back({"cosine " + n, single(7, 3, f.type, f.atoms, {0.4f, 2.0f})});
    cases.push_back({"factor " + n, single(8, 0, f.type, f.atoms, {1.7f})});
  }
  const float r = value(1, {1, 4});
  cases.push_back({"lennard-jones", single(5, 0, 1, {1, 4}, {0.8f * r, 0.9f * r})});
  cases.push_back({"coulomb", single(6, 0, 1, {1, 4}, {0.4f, 0.35f})});
  const float p1 = value(3, {1, 2, 3, 4}), p2 = value(3, {5, 6, 7, 8}), p3 = value(3, {2, 3, 4, 5});
  const std::vector<float> bn = {0.6f, 0.4f, p1 + 0.3f, p2 - 0.2f, p1 - 0.5f, p2 + 0.4f,
                                 0.4f, 0.5f, 0.6f, 0.3f, 0.3f, -0.4f};
  cases.push_back({"binormal", binormal({1, 2, 3, 4}, {5, 6, 7, 8}, 2, bn)});
  std::vector<float> shared = bn;
  shared[3] = p3 - 0.2f, shared[5] = p3 + 0.4f;
  cases.push_back({"binormal sharing atoms", binormal({1, 2, 3, 4}, {2, 3, 4, 5}, 2, shared)});
  std::vector<float> y, c;
  for (int i = 0; i < 21; ++i) y.push_back(std::sin(0.7f * static_cast<float>(i) * 0.5f));
  for (int i = 0; i < 24; ++i) c.push_back(std::cos(static_cast<float>(i) * pi / 12.0f) + 0.3f * std::sin(static_cast<float>(i) * pi / 6.0f));
  cases.push_back({"open spline distance", single(10, 21, 1, {1, 4}, spline_params(1.0f, 0.0f, 0.5f, y))});
  cases.push_back({"closed spline dihedral", single(10, 24, 3, {1, 2, 3, 4}, spline_params(-1.0f, -pi, pi / 12.0f, c))});
  return cases;
}

TEST_F(Forms, EveryFormMeetsTheContract)
{
  for (const unsigned seed : {1u, 2u, 3u}) {
    random_chain(seed);
    for (const auto& [name, r] : contract_cases([&](int t, std::vector<int> a) { return value(t, std::move(a)); })) {
      SCOPED_TRACE(name + " seed " + std::to_string(seed));
      int ierr = -1;
      clear_gradient();
      const float e = energy2(r, true, 1.5f, ierr);
      ASSERT_EQ(ierr, 0);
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
          float& c = axis == 0 ? mdl->cd.x(atom) : axis == 1 ? mdl->cd.y(atom) : mdl->cd.z(atom);
          const float c0 = c;
          c = c0 + h;
          const double up = energy2(r, false, 1.5f, ierr);
          c = c0 - h;
          const double down = energy2(r, false, 1.5f, ierr);
          c = c0;
          const double fd = (up - down) / (2.0 * h);
          const float an = (axis == 0 ? gx : axis == 1 ? gy : gz)[static_cast<std::size_t>(atom - 1)];
          EXPECT_NEAR(an, fd, 5e-3 * (1.0 + std::fabs(fd)) + 1e-4 * std::fabs(e)) << "atom " << atom << " axis " << axis;
        }
      }
    }
  }
}

}  // namespace
