// The SAXS restraint: chi gradients of single atoms against finite
// differences, the steps of the restraint, and its energy and gradient on
// a 20-atom point model.
#include "modelio/selection_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_rigid_body.hpp"
#include "objects/selections.hpp"
#include "saxs/saxs_fit.hpp"
#include "saxs/saxs_routines.hpp"
#include "support/residue_fixtures.hpp"
#include "support/saxs_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace trv {
namespace {

namespace sr = saxs_routines;

// Atom count of the restraint model, which is also the length of x, y and z.
constexpr int natoms = 20;

class SaxsRestraint : public ::testing::Test {
public:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
    test::build_model(*mdl, {{"A", 1, natoms, 1, 1}});
    // A curled chain of point atoms, two form-factor types.
    for (int a = 1; a <= natoms; ++a) {
      // The chain winds at radius 4 around an axis drifting in x, while z rises as 1.5 a - 0.05
      // a².
      const double t = 0.7 * a;
      x.push_back(4.0 * std::cos(t) + 0.3 * a);
      y.push_back(4.0 * std::sin(t));
      z.push_back(1.5 * a - 0.05 * a * a);
    }
    copy_to_model();
    test::shape_saxs(*sx, 40, 0.01, 0.012, 2);
    for (int i = 1; i <= 40; ++i) {
      const double s = sx->s(i);
      sx->formfactor(1, i) = 6.0 * std::exp(-2.0 * s * s) - 0.5;
      sx->formfactor(2, i) = 8.0 * std::exp(-1.0 * s * s);
      // w_s weights each residual and sigma_exp sets the normaliser; both grow with s.
      sx->w_s(i) = 1.0 + 0.5 * s;
      sx->sigma_exp(i) = 0.1 + s;
    }
    memory_array::alloc1int(sx->atmindx, 1, natoms, false, "test", "atmindx");
    memory_array::alloc1int(sx->isaxsatm, 1, natoms, false, "test", "isaxsatm");
    for (int a = 1; a <= natoms; ++a) {
      sx->atmindx(a) = 1 + a % 2;
      sx->isaxsatm(a) = a;
    }
    sx->nsaxsatm = natoms;
    sx->use_lookup = false;
    sx->dr = 0.5;
    sx->nr = 200;
    memory_array::alloc1real8(sx->p_r, 1, 200, false, "test", "p_r");
    // Measured profile: the model of a perturbed copy, 1.7 times.
    std::vector<double> px = x, py = y, pz = z;
    // Only x is perturbed, by 0.3 sin(3a), so the measured profile differs from the model's and
    // chi is not zero.
    for (int a = 0; a < natoms; ++a) px[static_cast<std::size_t>(a)] += 0.3 * std::sin(3.0 * a);
    int ierr = 0;
    sr::saxs_computeis(*sx, px.data(), py.data(), pz.data(), natoms, natoms, sx->isaxsatm.data(), ierr);
    // The measured profile is the perturbed model scaled by 1.7, plus a ramp of 0.01 per point.
    for (int i = 1; i <= 40; ++i) sx->int_exp(i) = 1.7 * sx->intensity(i) + 0.01 * i;
    sx->scale = 1.3;
    sx->offset = 0.4;
  }
  void copy_to_model()
  {
    for (int a = 1; a <= natoms; ++a) {
      // The model stores single precision, while x, y and z stay double for the derivative checks.
      mdl->cd.x(a) = static_cast<float>(x[static_cast<std::size_t>(a - 1)]);
      mdl->cd.y(a) = static_cast<float>(y[static_cast<std::size_t>(a - 1)]);
      mdl->cd.z(a) = static_cast<float>(z[static_cast<std::size_t>(a - 1)]);
    }
  }
  // chi at fixed scale and offset over the band, with `profile` giving
  // the model profile from coordinates.
  double chi_of(const std::vector<double>& cx, const std::vector<double>& cy, const std::vector<double>& cz,
                const std::function<std::vector<double>(const std::vector<double>&, const std::vector<double>&,
                                                        const std::vector<double>&)>& profile)
  {
    // chi = Σ w²(I_exp + o - c I)² / Σ (w σ)² over all ns points, with c = scale; o counts only
    // when use_offset is set.
    const std::vector<double> inten = profile(cx, cy, cz);
    const double o = sx->use_offset ? sx->offset : 0.0;
    double sum = 0.0, norm = 0.0;
    for (int i = 1; i <= sx->ns; ++i) {
      const double w = sx->w_s(i);
      sum += w * w * std::pow(sx->int_exp(i) + o - sx->scale * inten[static_cast<std::size_t>(i - 1)], 2);
      norm += std::pow(w * sx->sigma_exp(i), 2);
    }
    return sum / norm;
  }
  std::vector<double> debye(const std::vector<double>& cx, const std::vector<double>& cy,
                            const std::vector<double>& cz)
  {
    int ierr = 0;
    sr::saxs_computeis(*sx, cx.data(), cy.data(), cz.data(), natoms, sx->nsaxsatm, sx->isaxsatm.data(), ierr);
    return std::vector<double>(sx->intensity.data(), sx->intensity.data() + sx->ns);
  }
  // deltai of the current coordinates.
  std::vector<double> residual(const std::vector<double>& inten)
  {
    // deltai_i = w_i²(I_exp + o - c I_i), the unsquared residual of chi's numerator, which the
    // gradient routines take as input.
    std::vector<double> d(40);
    const double o = sx->use_offset ? sx->offset : 0.0;
    for (int i = 1; i <= 40; ++i)
      d[static_cast<std::size_t>(i - 1)] =
          sx->w_s(i) * sx->w_s(i) * (sx->int_exp(i) + o - sx->scale * inten[static_cast<std::size_t>(i - 1)]);
    return d;
  }
  // Central differences of chi for atom a.
  std::array<double, 3> numeric(int a, const std::function<std::vector<double>(const std::vector<double>&,
                                                                               const std::vector<double>&,
                                                                               const std::vector<double>&)>& profile)
  {
    std::array<double, 3> g{};
    // A step of 1e-5 Angstrom each way on one coordinate of atom a, with every other coordinate
    // fixed.
    const double h = 1e-5;
    for (int c = 0; c < 3; ++c) {
      std::vector<double> p[3] = {x, y, z}, m[3] = {x, y, z};
      p[c][static_cast<std::size_t>(a - 1)] += h;
      m[c][static_cast<std::size_t>(a - 1)] -= h;
      g[static_cast<std::size_t>(c)] = (chi_of(p[0], p[1], p[2], profile) - chi_of(m[0], m[1], m[2], profile)) / (2 * h);
    }
    return g;
  }
  std::array<double, 3> analytic(int a, bool real = false, const std::vector<int>* body = nullptr)
  {
    // Profile and residual come from the current x, y and z: real_profile in real space, the Debye
    // sum otherwise. When body is given, it lists the atoms whose pairs with a are left out.
    const std::vector<double> d = residual(real ? real_profile(x, y, z) : debye(x, y, z));
    std::array<double, 3> g{};
    int status = -1;
    const int* members = body ? body->data() : nullptr;
    const int nbody = body ? static_cast<int>(body->size()) : 0;
    // Picks one of four routines by real and body; all of them get the band 1..40 and the same
    // residual.
    if (real && body)
      sr::saxs_chi_real_deriv_rig(*sx, a, g[0], g[1], g[2], x.data(), y.data(), z.data(), natoms, members, nbody,
                                  sx->nsaxsatm, sx->isaxsatm.data(), 1, 40, d.data(), status);
    else if (real)
      sr::saxs_chi_real_deriv(*sx, a, g[0], g[1], g[2], x.data(), y.data(), z.data(), natoms, sx->nsaxsatm,
                              sx->isaxsatm.data(), 1, 40, d.data(), status);
    else if (body)
      sr::saxs_chi_deriv_rig(*sx, a, g[0], g[1], g[2], x.data(), y.data(), z.data(), natoms, members, nbody, sx->nsaxsatm,
                             sx->isaxsatm.data(), 1, 40, d.data(), status);
    else
      sr::saxs_chi_deriv(*sx, a, g[0], g[1], g[2], x.data(), y.data(), z.data(), natoms, sx->nsaxsatm, sx->isaxsatm.data(),
                         1, 40, d.data(), status);
    // status starts at -1, so a routine that never sets it fails here.
    EXPECT_EQ(status, 0);
    return g;
  }
  // The unbinned real-space profile with form factors at the first point.
  std::vector<double> real_profile(const std::vector<double>& cx, const std::vector<double>& cy,
                                   const std::vector<double>& cz)
  {
    std::vector<double> out(40, 0.0);
    for (int i = 1; i <= 40; ++i) {
      const double s = sx->s(i);
      double sum = 0.0;
      for (int a = 1; a <= natoms; ++a) {
        // Every s uses the form factors at s(1), and d must not be zero, so the atoms need
        // distinct positions.
        const double fa = sx->formfactor(sx->atmindx(a), 1);
        sum += fa * fa;
        for (int b = a + 1; b <= natoms; ++b) {
          const double fb = sx->formfactor(sx->atmindx(b), 1);
          const auto ka = static_cast<std::size_t>(a - 1), kb = static_cast<std::size_t>(b - 1);
          const double d = std::sqrt(std::pow(cx[ka] - cx[kb], 2) + std::pow(cy[ka] - cy[kb], 2) +
                                     std::pow(cz[ka] - cz[kb], 2));
          sum += 2 * fa * fb * std::sin(s * d) / (s * d);
        }
      }
      // The Gaussian factor matches the one saxs_pr2is is checked against in the profiles test.
      out[static_cast<std::size_t>(i - 1)] = std::exp(-0.23000000417232513 * s * s) * sum;
    }
    return out;
  }

  test::Libraries libs;
  test::Model mdl;
  test::SaxsData sx;
  std::vector<double> x, y, z;
};

void expect_close(const std::array<double, 3>& a, const std::array<double, 3>& b, double relative)
{
  // The tolerance is relative to b's largest component, with a floor of 1e-12 so that a zero
  // gradient still gets a finite bound.
  const double scale = std::max({std::fabs(b[0]), std::fabs(b[1]), std::fabs(b[2]), 1e-12});
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[static_cast<std::size_t>(c)], b[static_cast<std::size_t>(c)], relative * scale) << c;
}

TEST_F(SaxsRestraint, ReciprocalGradientMatchesFiniteDifferences)
{
  auto profile = [this](const auto& a, const auto& b, const auto& c) { return debye(a, b, c); };
  for (const bool offset : {false, true}) {
    SCOPED_TRACE(offset ? "offset" : "no offset");
    sx->use_offset = offset;
    // Atoms 1 and 20 are the chain ends, and atom 7 lies inside.
    for (int a : {1, 7, 20}) expect_close(analytic(a), numeric(a, profile), 1e-6);
  }
  // Tables: close to the untabulated gradient.
  sx->use_offset = false;
  std::vector<std::array<double, 3>> plain;
  // plain keeps the exact gradients computed before the tables are switched on.
  for (int a = 1; a <= natoms; ++a) plain.push_back(analytic(a));
  sx->use_lookup = true;
  sx->nlookup = 500;
  // 15001 entries at 0.002 cover s d up to 30.
  const int n = static_cast<int>(0.5 * 500 * 60) + 1;
  memory_array::alloc1real8(sx->sinc_lookup, 1, n, false, "test", "sinc");
  memory_array::alloc1real8(sx->cos_lookup, 1, n, false, "test", "cos");
  for (int i = 1; i <= n; ++i) {
    sx->sinc_lookup(i) = i == 1 ? 1.0 : std::sin((i - 1) * 0.002) / ((i - 1) * 0.002);
    sx->cos_lookup(i) = std::cos((i - 1) * 0.002);
  }
  double worst = 0.0;
  for (int a = 1; a <= natoms; ++a) {
    const std::array<double, 3> t = analytic(a);
    const auto& p = plain[static_cast<std::size_t>(a - 1)];
    const double size = std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(t[static_cast<std::size_t>(c)] - p[static_cast<std::size_t>(c)]) / size);
  }
  // Printed for inspection; the bound is 2 % of each atom's largest component.
  std::printf("largest relative difference of the tabulated gradient: %.3g\n", worst);
  EXPECT_LT(worst, 2e-2);
}

TEST_F(SaxsRestraint, RollOffAndNitrogenFactors)
{
  auto profile = [this](const auto& a, const auto& b, const auto& c) { return debye(a, b, c); };
  const std::array<double, 3> plain = analytic(5);
  sx->use_rolloff = true;
  sx->fit_par1 = 9.0;
  sx->fit_par2 = 0.0;
  // With fit_par2 = 0, the roll-off factor 1 - fit_par2 exp(-fit_par1 s²) is 1, so the gradient
  // must match to 1e-15.
  expect_close(analytic(5), plain, 1e-15);
  // With roll-off and the nitrogen factor: chi over c R C I.
  sx->fit_par2 = 0.3;
  // fitted multiplies the Debye profile at each point by (1 - 0.3 exp(-9 s²)) and by
  // saxs_fit::nitrogen_factor(s, 0.334).
  sx->use_conv = true;
  sx->rho_solv = 0.334;
  auto fitted = [&](const auto& a, const auto& b, const auto& c) {
    std::vector<double> inten = debye(a, b, c);
    for (int i = 1; i <= 40; ++i) {
      const double s = sx->s(i);
      inten[static_cast<std::size_t>(i - 1)] *=
          (1.0 - 0.3 * std::exp(-9.0 * s * s)) * saxs_fit::nitrogen_factor(s, 0.334);
    }
    return inten;
  };
  // deltai must hold the residual of the fitted profile.
  const std::vector<double> d = residual(fitted(x, y, z));
  // saxs_chi_deriv gets the fitted residual, so its result is compared with finite differences of
  // chi over the fitted profile.
  std::array<double, 3> g{};
  int status = 0;
  sr::saxs_chi_deriv(*sx, 5, g[0], g[1], g[2], x.data(), y.data(), z.data(), natoms, natoms, sx->isaxsatm.data(), 1,
                     40, d.data(), status);
  expect_close(g, numeric(5, fitted), 1e-6);
  // With use_conv but no roll-off the factor is 1.
  sx->use_rolloff = false;
  // With use_conv still on but roll-off off, neither factor applies.
  expect_close(analytic(5), plain, 1e-15);
  (void)profile;
}

TEST_F(SaxsRestraint, RealSpaceGradientOnBinCentres)
{
  // Atoms on a line at multiples of dr: every pair distance is a bin centre.
  for (int a = 1; a <= natoms; ++a) {
    // 3a mod 41 for a = 1..20 gives distinct values from 1 to 39 (a = 14 gives 42 mod 41 = 1, so x
    // = 0.5), so every pair distance is a whole multiple of dr = 0.5.
    x[static_cast<std::size_t>(a - 1)] = 0.5 * (3 * a % 41);
    y[static_cast<std::size_t>(a - 1)] = 0.0;
    z[static_cast<std::size_t>(a - 1)] = 0.0;
  }
  for (double v : x) ASSERT_EQ(std::count(x.begin(), x.end(), v), 1) << v;  // distinct positions
  auto profile = [this](const auto& a, const auto& b, const auto& c) { return real_profile(a, b, c); };
  // The check covers atoms 2, 11 and 19.
  for (int a : {2, 11, 19}) expect_close(analytic(a, true), numeric(a, profile), 1e-6);
}

TEST_F(SaxsRestraint, AtomsWithoutGradient)
{
  struct Case {
    const char* name;
    std::function<void(SaxsRestraint&)> prepare;
    int atom;
    bool real;
    bool in_body;
  };
  const Case cases[] = {
      {"no form factor", [](SaxsRestraint& t) { t.sx->atmindx(4) = 0; }, 4, false, false},
      {"only scatterer", [](SaxsRestraint& t) { t.sx->nsaxsatm = 1; t.sx->isaxsatm(1) = 3; }, 3, false, false},
      {"body of every scatterer", [](SaxsRestraint&) {}, 6, false, true},
      {"perfect fit",
       [](SaxsRestraint& t) {
         const std::vector<double> i = t.debye(t.x, t.y, t.z);
         t.sx->use_offset = false;
         // int_exp becomes scale times the model, with the offset off, so every residual is 0.
         for (int k = 1; k <= 40; ++k) t.sx->int_exp(k) = t.sx->scale * i[static_cast<std::size_t>(k - 1)];
       },
       8, false, false},
      {"partners in bin 1",
       [](SaxsRestraint& t) {
         // Atoms 0.01 Angstrom apart on x; the largest distance, 0.19, rounds to bin 1.
         for (int a = 1; a <= natoms; ++a) {
           t.x[static_cast<std::size_t>(a - 1)] = 0.01 * a;
           t.y[static_cast<std::size_t>(a - 1)] = 0.0;
           t.z[static_cast<std::size_t>(a - 1)] = 0.0;
         }
       },
       9, true, false},
  };
  // Each case must give an exact zero: atom 4 without a form factor, atom 3 as the only scatterer,
  // a body that holds all 20 atoms, a zero residual, or real-space partners that all lie in bin 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.prepare(*this);
    std::vector<int> everyone;
    // everyone also serves as the body in the in_body case.
    for (int a = 1; a <= natoms; ++a) everyone.push_back(a);
    const std::array<double, 3> g = analytic(c.atom, c.real, c.in_body ? &everyone : nullptr);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_EQ(g[1], 0.0);
    EXPECT_EQ(g[2], 0.0);
  }
}

TEST_F(SaxsRestraint, RigidBodyLeavesOutItsOwnPairs)
{
  const std::vector<int> body = {2, 3, 4, 5, 6};
  const std::array<double, 3> plain = analytic(3);
  // plain keeps every pair, while rigid drops the pairs of atom 3 with atoms 2, 4, 5 and 6.
  const std::array<double, 3> rigid = analytic(3, false, &body);
  // The pair terms of atom 3 with its body partners, each computed alone.
  std::array<double, 3> own{};
  // The residual is fixed before the scatterer list is cut, so each single-pair gradient uses the
  // full model's deltai.
  const std::vector<double> d = residual(debye(x, y, z));
  for (int j : {2, 4, 5, 6}) {
    // A two-entry scatterer list {3, j} yields the gradient of the 3-j pair term alone.
    sx->nsaxsatm = 2;
    sx->isaxsatm(1) = 3;
    sx->isaxsatm(2) = j;
    std::array<double, 3> g{};
    int status = 0;
    sr::saxs_chi_deriv(*sx, 3, g[0], g[1], g[2], x.data(), y.data(), z.data(), natoms, 2, sx->isaxsatm.data(), 1, 40,
                       d.data(), status);
    for (int c = 0; c < 3; ++c) own[static_cast<std::size_t>(c)] += g[static_cast<std::size_t>(c)];
  }
  // The tolerance is 1e-12 of each component, plus 1e-15 for components near zero.
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(rigid[static_cast<std::size_t>(c)], plain[static_cast<std::size_t>(c)] - own[static_cast<std::size_t>(c)],
                1e-12 * std::fabs(plain[static_cast<std::size_t>(c)]) + 1e-15);
}

// The gradients of many atoms at once (each pair visited once in the Debye
// form, the bin columns shared in real space) against the per-atom forms:
// the same sums in the same order, so equal to far below 1e-12 of the
// largest component.
TEST_F(SaxsRestraint, ManyAtomsAtOnceEqualThePerAtomForms)
{
  // Two bodies on the model, atoms 2-6 and 11-13; receivers inside a body must leave out that
  // body's own pairs.
  const rigid_body& left = test::add_rigid_body(*mdl, {2, 3, 4, 5, 6});
  const rigid_body& right = test::add_rigid_body(*mdl, {11, 12, 13});
  std::vector<int> every(natoms);
  for (int a = 1; a <= natoms; ++a) every[static_cast<std::size_t>(a - 1)] = a;
  // Atoms 1, 7-10 and 14-20 free, then the two bodies' atoms.
  std::vector<int> with_bodies;
  std::vector<const rigid_body*> bodies;
  for (int a : every)
    if (!(a >= 2 && a <= 6) && !(a >= 11 && a <= 13)) with_bodies.push_back(a), bodies.push_back(nullptr);
  for (int a : {2, 3, 4, 5, 6}) with_bodies.push_back(a), bodies.push_back(&left);
  for (int a : {11, 12, 13}) with_bodies.push_back(a), bodies.push_back(&right);
  std::vector<int> repeated = every;
  // Atom 5 is inserted again at index 7, giving 21 scatterers with atom 5 listed twice.
  repeated.insert(repeated.begin() + 7, 5);
  // Atoms 1-15 act as scatterers, so receivers 18 and 19 are not in the list.
  const std::vector<int> first_fifteen(every.begin(), every.begin() + 15);
  struct Case {
    const char* name;
    bool real;
    bool tables;
    std::vector<int> receivers;
    std::vector<const rigid_body*> bodies;
    std::vector<int> scatterers;
  };
  const Case cases[] = {
      {"every atom", false, false, every, {}, every},
      {"tables", false, true, every, {}, every},
      {"some atoms", false, false, {15, 3, 8, 7}, {}, every},
      {"rigid bodies", false, false, with_bodies, bodies, every},
      {"rigid bodies, tables", false, true, with_bodies, bodies, every},
      {"a scatterer listed twice", false, false, every, {}, repeated},
      {"a receiver listed twice", false, false, {3, 9, 3}, {}, every},
      {"receivers that do not scatter", false, false, {2, 18, 19}, {}, first_fifteen},
      {"real space", true, false, every, {}, every},
      {"real space, rigid bodies", true, false, with_bodies, bodies, every},
  };
  // Tables of 500 points per unit over s d up to 16.
  memory_array::alloc1real8(sx->sinc_lookup, 1, 8001, false, "test", "sinc");
  // 8001 entries at 0.002 cover s d up to 16.
  memory_array::alloc1real8(sx->cos_lookup, 1, 8001, false, "test", "cos");
  for (int m = 1; m <= 8001; ++m) {
    sx->sinc_lookup(m) = algebra_routines::sinc((m - 1) * 0.002);
    sx->cos_lookup(m) = std::cos((m - 1) * 0.002);
  }
  sx->nlookup = 500;
  // All cases share one residual, taken from the Debye profile of the unchanged coordinates.
  const std::vector<double> d = residual(debye(x, y, z));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sx->use_lookup = c.tables;
    // spaceflag makes saxs_chi_gradients choose between the Debye form and the binned real-space
    // form.
    sx->spaceflag = std::string_view(c.real ? "real" : "reciprocal");
    const int n = static_cast<int>(c.scatterers.size());
    const int* scat = c.scatterers.data();
    // g holds three components per receiver at g[3r + k]; it starts at -1 so that any missed entry
    // shows.
    std::vector<double> g(3 * c.receivers.size(), -1.0);
    sr::saxs_chi_gradients(*sx, c.receivers, c.bodies, x.data(), y.data(), z.data(), natoms, n, scat, 1, 40, d.data(),
                           g);
    double largest = 0.0, worst = 0.0;
    for (std::size_t r = 0; r < c.receivers.size(); ++r) {
      const int a = c.receivers[r];
      const rigid_body* body = r < c.bodies.size() ? c.bodies[r] : nullptr;
      double e[3] = {0.0, 0.0, 0.0};
      int status = -1;
      if (body && c.real)
        sr::saxs_chi_real_deriv_rig(*sx, a, e[0], e[1], e[2], x.data(), y.data(), z.data(), natoms, body->indatm.data(),
                                    body->natm, n, scat, 1, 40, d.data(), status);
      else if (body)
        sr::saxs_chi_deriv_rig(*sx, a, e[0], e[1], e[2], x.data(), y.data(), z.data(), natoms, body->indatm.data(),
                               body->natm, n, scat, 1, 40, d.data(), status);
      else if (c.real)
        sr::saxs_chi_real_deriv(*sx, a, e[0], e[1], e[2], x.data(), y.data(), z.data(), natoms, n, scat, 1, 40,
                                d.data(), status);
      else
        sr::saxs_chi_deriv(*sx, a, e[0], e[1], e[2], x.data(), y.data(), z.data(), natoms, n, scat, 1, 40, d.data(),
                           status);
      for (std::size_t k = 0; k < 3; ++k) {
        largest = std::max(largest, std::fabs(e[k]));
        worst = std::max(worst, std::fabs(g[3 * r + k] - e[k]));
      }
    }
    // Requiring largest > 0 keeps the comparison from passing on all-zero gradients.
    EXPECT_GT(largest, 0.0);
    EXPECT_LE(worst, 1e-12 * largest);
  }
  // Atoms of one body leave each other out; a free atom keeps them all.
  std::vector<double> g(6);
  const std::vector<int> pair = {3, 4};
  const std::vector<const rigid_body*> both = {&left, &left};
  sr::saxs_chi_gradients(*sx, pair, both, x.data(), y.data(), z.data(), natoms, 2, pair.data(), 1, 40, d.data(), g);
  // Atoms 3 and 4 both belong to the left body, so their only pair is dropped and both gradients
  // are 0.
  EXPECT_EQ(g, std::vector<double>(6, 0.0));
  sr::saxs_chi_gradients(*sx, pair, {}, x.data(), y.data(), z.data(), natoms, 2, pair.data(), 1, 40, d.data(), g);
  // Without bodies, the single pair gives equal and opposite x components.
  EXPECT_NE(g[0], 0.0);
  EXPECT_EQ(g[0], -g[3]);
}

TEST_F(SaxsRestraint, Steps)
{
  // selintersect keeps B's order and clears the output over B's length.
  std::vector<logical> flags(natoms);
  // out has one slot more than B; the trailing 99 shows that the clearing stops at B's length.
  std::vector<int> out(6, 99);
  int nout = -1, ierr = -1;
  const std::vector<int> a = {5, 2, 9}, b = {9, 1, 2, 7, 5};
  // The result is {9, 2, 5}: the members of A in the order they appear in B, then zeros up to B's
  // five entries.
  sr::selintersect(*mdl, a, b, out, nout, flags, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nout, 3);
  EXPECT_EQ(out, (std::vector<int>{9, 2, 5, 0, 0, 99}));
  const std::vector<int> bad = {5, 40};
  // Atom 40 lies past the 20-atom model, giving ierr 1 and an empty result.
  sr::selintersect(*mdl, bad, b, out, nout, flags, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(nout, 0);
  // Distances.
  EXPECT_EQ(sr::saxs_distsq(1, 2, 3, 1, 2, 3), 0.0);
  // saxs_distsq gives 0 for equal points, but saxs_dist returns sqrt(1e-7f) there, the same floor
  // the Debye sum uses for coinciding atoms.
  EXPECT_EQ(sr::saxs_dist(1, 2, 3, 1, 2, 3), std::sqrt(static_cast<double>(1e-7f)));
  EXPECT_EQ(sr::saxs_dist(0, 0, 0, 3, 4, 0), 5.0);
  // diffspec: independent, with offset, a mixture from unscaled rows.
  Array<double, 2> rows;
  // Two component rows with factors 0.5 and 2; intensity is 2i, and the rows hold i and 3.
  Array<double, 1> facs;
  memory_array::alloc2real8(rows, 1, 2, 1, 40, false, "test", "saxsintens");
  memory_array::alloc1real8(facs, 1, 2, false, "test", "scalefacs");
  for (int i = 1; i <= 40; ++i) {
    sx->intensity(i) = 2.0 * i;
    rows(1, i) = i;
    rows(2, i) = 3.0;
  }
  facs(1) = 0.5;
  facs(2) = 2.0;
  std::vector<double> d(40, -1.0);
  sx->use_offset = true;
  // Only the band 3..5 is written, so point 2 keeps its -1. Without mixflag, the residual uses
  // intensity(4) = 8 unscaled and adds the 0.4 offset to I_exp.
  sr::saxs_diffspec(*sx, 2, rows, facs, 3, 5, d, ierr);
  EXPECT_EQ(d[1], -1.0);
  EXPECT_EQ(d[3], sx->w_s(4) * sx->w_s(4) * (sx->int_exp(4) + 0.4 - 8.0));
  sx->mixflag = true;
  sx->use_offset = false;
  // With mixflag, the model is 0.5 × rows(1,4) + 2 × rows(2,4) = 0.5 × 4 + 2 × 3 = 8, with the
  // offset off.
  sr::saxs_diffspec(*sx, 2, rows, facs, 3, 5, d, ierr);
  EXPECT_EQ(d[3], sx->w_s(4) * sx->w_s(4) * (sx->int_exp(4) - (0.5 * 4 + 2.0 * 3.0)));
  sx->use_offset = true;
  test::LogCapture log;
  // With mixflag and offset both on, the routine logs the line below and gives the same residual
  // as with the offset off.
  sr::saxs_diffspec(*sx, 2, rows, facs, 3, 5, d, ierr);
  EXPECT_TRUE(log.contains("saxs_diffspec: offset not implemented for mixflag"));
  EXPECT_EQ(d[3], sx->w_s(4) * sx->w_s(4) * (sx->int_exp(4) - (0.5 * 4 + 2.0 * 3.0)));
}

// Adds an energy-data object, an energy selection of all 20 atoms, and float gradient arrays
// preset to 0.5 in x and 0 elsewhere, so any change saxs_score makes shows against the preset.
class SaxsScore : public SaxsRestraint {
protected:
  void SetUp() override
  {
    SaxsRestraint::SetUp();
    memory_energy_data::new_energy_data(ed);
    std::vector<int> all;
    for (int a = 1; a <= natoms; ++a) all.push_back(a);
    selection_routines::new_energy_selection(*mdl, all, sel);
    dx.assign(natoms, 0.5f);
    dy.assign(natoms, 0.0f);
    dz.assign(natoms, 0.0f);
  }
  void TearDown() override
  {
    selection_routines::free_energy_selection(sel);
    memory_energy_data::free_energy_data(ed);
  }
  float score(bool deriv, double weight, int& ierr)
  {
    // saxs_score returns the energy as a float and, when deriv is set, adds its gradient into dx,
    // dy and dz.
    return sr::saxs_score(*ed, deriv, *mdl, x.data(), y.data(), z.data(), {dx.data(), dy.data(), dz.data()}, weight,
                          natoms, sel, ierr);
  }
  energy_data* ed = nullptr;
  energy_selection sel;
  std::vector<float> dx, dy, dz;
};

TEST_F(SaxsScore, EnergyAndGradient)
{
  // A one-entry list of data sets; node lives in this test's stack frame.
  saxsdata_pt node{sx.get(), nullptr};
  ed->saxs_list = &node;
  int ierr = -1;
  // Weight 0: nothing.
  sx->chi = -3.0;
  // Weight 0 returns 0 and touches neither chi, still at the -3 marker, nor the gradient.
  EXPECT_EQ(score(true, 0.0, ierr), 0.0f);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(sx->chi, -3.0);
  EXPECT_EQ(dx[0], 0.5f);
  // deriv false leaves the gradient; the energy is weight 0.198586 chi nsaxsatm.
  const float e = score(false, 2.0, ierr);
  // This call refits chi, and the energy is checked against it in double, then rounded to float.
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(dx[0], 0.5f);
  EXPECT_EQ(e, static_cast<float>(sx->chi * natoms * 2.0 * static_cast<double>(0.198586f)));
  // deriv true gives the same energy and adds the term.
  EXPECT_EQ(score(true, 2.0, ierr), e);
  EXPECT_EQ(ierr, 0);
  // dx[0] should have gained weight × 0.198586 × natoms times atom 1's chi gradient, which is
  // computed here with the offset off.
  sx->use_offset = false;
  const std::array<double, 3> g = analytic(1);
  EXPECT_NEAR(dx[0], 0.5 + 2.0 * static_cast<double>(0.198586f) * natoms * g[0], 1e-5 * std::fabs(dx[0]) + 1e-6);
  // Cleared so that ed holds no pointer to node once the test body ends.
  ed->saxs_list = nullptr;
}

TEST_F(SaxsScore, TwoSetsAndMixtures)
{
  test::SaxsData second;
  // A copy of the first set with other errors.
  second->ns = 0;
  // The second set shares form factors, profile and weights with the first, but has doubled sigma
  // and only atoms 1-10 as scatterers.
  saxsdata_pt tail{second.get(), nullptr};
  saxsdata_pt head{sx.get(), &tail};
  test::shape_saxs(*second, 40, 0.01, 0.012, 2);
  for (int i = 1; i <= 40; ++i) {
    second->formfactor(1, i) = sx->formfactor(1, i);
    second->formfactor(2, i) = sx->formfactor(2, i);
    second->int_exp(i) = sx->int_exp(i);
    second->sigma_exp(i) = 2.0 * sx->sigma_exp(i);
    second->w_s(i) = sx->w_s(i);
  }
  memory_array::alloc1int(second->atmindx, 1, natoms, false, "test", "atmindx");
  memory_array::alloc1int(second->isaxsatm, 1, 10, false, "test", "isaxsatm");
  for (int a = 1; a <= natoms; ++a) second->atmindx(a) = sx->atmindx(a);
  for (int a = 1; a <= 10; ++a) second->isaxsatm(a) = a;
  second->nsaxsatm = 10;
  second->use_lookup = false;
  ed->saxs_list = &head;
  int ierr = -1;
  // The total energy adds each set's chi × nsaxsatm × 0.198586, with nsaxsatm 20 and 10.
  const float both = score(false, 1.0, ierr);
  EXPECT_EQ(ierr, 0);
  const double k = static_cast<double>(0.198586f);
  EXPECT_EQ(both, static_cast<float>(sx->chi * natoms * k + second->chi * 10 * k));
  // Each set fits its own scale, and the second set's model profile comes from only ten
  // scatterers.
  EXPECT_NE(sx->scale, second->scale);
  // A mixture: chi in the first, a scale in each, the scaled rows kept.
  sx->mixflag = true;
  // In a mixture only the first set's chi is computed (the second keeps its -5), and the energy
  // counts the first set alone. Intensities then hold the scaled rows, so chi is recomputed from
  // their sum over all 40 points.
  second->mixflag = true;
  second->chi = -5.0;
  const float mix = score(false, 1.0, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(second->chi, -5.0);
  EXPECT_EQ(mix, static_cast<float>(sx->chi * natoms * k));
  double chi = 0.0, norm = 0.0;
  for (int i = 1; i <= 40; ++i) {
    const double w = sx->w_s(i);
    chi += w * w * std::pow(sx->int_exp(i) - sx->intensity(i) - second->intensity(i), 2);
    norm += std::pow(w * sx->sigma_exp(i), 2);
  }
  EXPECT_NEAR(sx->chi, chi / norm, 1e-12 * chi / norm);
  // Members of unequal length are refused before any profile.
  second->ns = 39;
  // ns 39 against 40 is refused before any profile is made: energy 0 and ierr 1.
  EXPECT_EQ(score(false, 1.0, ierr), 0.0f);
  EXPECT_EQ(ierr, 1);
  ed->saxs_list = nullptr;
}

TEST_F(SaxsScore, Failures)
{
  saxsdata_pt node{sx.get(), nullptr};
  ed->saxs_list = &node;
  int ierr = 0;
  {
    test::LogCapture log;
    sx->spaceflag = std::string_view("fourier");
    // An unknown spaceflag gives energy 0 and ierr 1, and leaves the gradient untouched.
    EXPECT_EQ(score(true, 1.0, ierr), 0.0f);
    EXPECT_EQ(ierr, 1);
    EXPECT_TRUE(log.contains("saxs_forces: unrecognized spaceflag: fourier"));
    EXPECT_EQ(dx[0], 0.5f);
  }
  {
    // A P(r) overflow: ierr 1 and the energy of the histogram as it stands.
    sx->spaceflag = std::string_view("real");
    // Ten bins of 0.5 reach only 4.5 Angstrom, well short of the chain's largest distances, so
    // message 705 is logged.
    sx->nr = 10;
    test::LogCapture log;
    const float e = score(false, 1.0, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(log.count_message(705), 1);
    EXPECT_GT(e, 0.0f);
    // The same in a mixture: the fit does not clear it.
    sx->mixflag = true;
    // On the mixture path, ierr stays 1 as well.
    score(true, 1.0, ierr);
    EXPECT_EQ(ierr, 1);
    sx->mixflag = false;
  }
  {
    // Atoms that do not fit the model: 596, energy 0.
    sx->spaceflag = std::string_view("reciprocal");
    // Atom 50 lies past the 20-atom model; the entry is put back after the check.
    sx->isaxsatm(3) = 50;
    test::LogCapture log;
    EXPECT_EQ(score(true, 1.0, ierr), 0.0f);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(log.count_message(596), 1);
    sx->isaxsatm(3) = 3;
  }
  {
    // A mixture with offset: the fit's lines, ierr 1, the energy of the
    // unscaled profile and no gradient.
    sx->mixflag = true;
    // chi is recomputed below from the unscaled intensity over the band lo..hi given by
    // saxs_bandpass2i.
    sx->use_offset = true;
    test::LogCapture log;
    const float before = dx[0];
    const float e = score(true, 1.0, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_TRUE(log.contains("saxs_scale_mix: offset not implemented for mixtures"));
    EXPECT_EQ(dx[0], before);
    int lo = 0, hi = 0;
    sr::saxs_bandpass2i(*sx, lo, hi);
    double chi = 0.0, norm = 0.0;
    for (int i = lo; i <= hi; ++i) {
      chi += std::pow(sx->w_s(i) * (sx->int_exp(i) - sx->intensity(i)), 2);
      norm += std::pow(sx->w_s(i) * sx->sigma_exp(i), 2);
    }
    EXPECT_GT(e, 0.0f);
    EXPECT_NEAR(sx->chi, chi / norm, 1e-12 * chi / norm);
    EXPECT_EQ(e, static_cast<float>(sx->chi * natoms * static_cast<double>(0.198586f)));
    sx->mixflag = false;
    sx->use_offset = false;
  }
  {
    // A rigid-body error: ierr 1, the gradient of the lists returned.
    test::add_rigid_body(*mdl, {1, 2, 3});
    // The two bodies overlap at atom 3; atom 1, in the first body, still gets a gradient.
    test::add_rigid_body(*mdl, {3, 4});
    const float before = dx[0];
    score(true, 1.0, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_NE(dx[0], before);  // the body selected before the error moves
  }
  ed->saxs_list = nullptr;
}

}  // namespace
}  // namespace trv
