// Evaluating and profiling plug-in energy terms: scaling by group, the
// switched-off groups, the group report, the gradient on the listed atoms
// (against finite differences for a harmonic term), the stop at a failing
// term, the cutoff, and the profile contributions.
#include "energy/user_terms.hpp"

#include "objects/memory_energy_data.hpp"
#include "support/residue_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// What the spy term saw.
struct Spy {
  // Incremented on every call, so skipped terms show 0.
  int calls = 0;
  // deriv, n and accumulator keep what the most recent call passed.
  int deriv = -1;
  int n = -1;
  void* accumulator = nullptr;
  // Returned unscaled; the scaling by group is done by the caller.
  float energy = 0.0f;
  // Returned as the term's status; a nonzero value stops the walk.
  int status = 0;
  float gradient = 0.0f;  // written to every entry when derivatives are wanted
};

// With derivatives it writes gradient, -gradient and 2 × gradient into slots 0 to n-1, so a test
// can tell the three axes apart and check each sign.
int spy_term(void* data, void*, int deriv, const int*, int n, float* energy, float* dx, float* dy, float* dz,
             void* accumulator, void*, void*)
{
  auto& spy = *static_cast<Spy*>(data);
  ++spy.calls;
  spy.deriv = deriv;
  spy.n = n;
  spy.accumulator = accumulator;
  *energy = spy.energy;
  if (deriv != 0) {
    for (int i = 0; i < n; ++i) dx[i] = spy.gradient, dy[i] = -spy.gradient, dz[i] = 2.0f * spy.gradient;
  }
  return spy.status;
}

// E = k sum |r_a|^2 over the listed atoms of the model.
int harmonic_to_origin(void* data, void* model, int deriv, const int* atoms, int n, float* energy, float* dx,
                       float* dy, float* dz, void*, void*, void*)
{
  // data points at the spring constant k.
  const float k = *static_cast<float*>(data);
  const auto& cd = static_cast<trv::model*>(model)->cd;
  *energy = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float x = cd.x(atoms[i]), y = cd.y(atoms[i]), z = cd.z(atoms[i]);
    *energy += k * (x * x + y * y + z * z);
    // dE/dx = 2 k x for each listed atom, written into that atom's slot of the list.
    if (deriv != 0) dx[i] = 2.0f * k * x, dy[i] = 2.0f * k * y, dz[i] = 2.0f * k * z;
  }
  return 0;
}

// Reports `energy` on the atom pair (2, 5) (1-based) when profiled.
int profile_term(void* data, void*, int, const int*, int, float* energy, float*, float*, float*, void* accumulator,
                 void*, void*)
{
  *energy = 99.0f;  // not used by the profile
  // Atoms 2 and 5 (1-based) lie in residues 1 and 3 of the fixture model; data carries the
  // reported value.
  const int pair[2] = {2, 5};
  trv::user_terms_add_profile_(*static_cast<trv::energy_profile_accumulator*>(accumulator), pair,
                               *static_cast<float*>(data), 0.0f, 0.0f, 0.0f);
  return 0;
}

class UserTerms : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The fixture model has eight atoms in four residues; the coordinates are distinct per atom
    // and z is quadratic, so the harmonic gradients differ from atom to atom.
    trv::test::build_model(*mdl, {{"A", 1, 4, 1, 2}});
    for (int a = 1; a <= 8; ++a) {
      mdl->cd.x(a) = 0.5f * a;
      mdl->cd.y(a) = 1.0f - 0.25f * a;
      mdl->cd.z(a) = 0.1f * a * a;
    }
  }
  void TearDown() override { trv::user_terms_free_(ed.user_terms); }

  // A term in group g uses scales[g - 1] and adds its scaled energy to groups[g - 1].
  void add(trv::energy_term_eval_func eval, void* data, int group, float cutoff = 0.0f)
  {
    trv::energy_term_new(ed.user_terms, 1000, eval, nullptr, data, group, cutoff);
  }

  int evaluate(bool deriv, const std::vector<int>& atoms, float& total)
  {
    return trv::user_terms_eval_(ed.user_terms, *mdl, deriv, atoms, total, {dx.data(), dy.data(), dz.data()}, true,
                                 groups, scales, ed, *libs);
  }

  trv::test::Model mdl;
  trv::test::Libraries libs;
  trv::energy_data ed;
  // Ten scale entries cover groups 1 to 10; a term whose group has no entry is skipped.
  std::vector<float> scales = std::vector<float>(10, 1.0f);
  std::vector<float> groups = std::vector<float>(10, 0.0f);
  // The buffers span all eight atoms and start at 0.5, so the tests can see that gradients are
  // added to what is there, not written over it.
  std::vector<float> dx = std::vector<float>(8, 0.5f), dy = dx, dz = dx;
};

TEST_F(UserTerms, EmptyListGivesNothing)
{
  float total = 7.0f;
  // With no terms the total is still reset from 7.0 to 0, the cutoff is 0 and the gradient buffers
  // stay at 0.5.
  EXPECT_EQ(evaluate(true, {1, 2}, total), 0);
  EXPECT_EQ(total, 0.0f);
  EXPECT_EQ(trv::user_terms_get_cutoff_(ed.user_terms, scales), 0.0f);
  for (float g : dx) EXPECT_EQ(g, 0.5f);
}

TEST_F(UserTerms, ScaledEnergiesAndGradientsGoToTheTotalTheGroupsAndTheListedAtoms)
{
  Spy a{.energy = 2.0f, .gradient = 1.0f}, off{.energy = 100.0f}, b{.energy = 3.0f, .gradient = 0.5f};
  add(spy_term, &a, 2, 4.0f);
  add(spy_term, &off, 3, 30.0f);
  add(spy_term, &b, 4, 6.0f);
  scales[1] = 1.5f;
  scales[2] = 0.0f;
  scales[3] = std::numeric_limits<float>::quiet_NaN();
  // The largest cutoff among terms not switched off: 4.0 (scale 1.5) and 6.0 (scale NaN) count,
  // while 30.0 (scale 0.0) does not.
  EXPECT_EQ(trv::user_terms_get_cutoff_(ed.user_terms, scales), 6.0f);  // NaN counts, 0.0 does not
  scales[3] = 2.0f;
  float total = 0.0f;
  EXPECT_EQ(evaluate(true, {3, 6}, total), 0);
  EXPECT_EQ(off.calls, 0);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.n, 2);
  EXPECT_EQ(a.accumulator, nullptr);
  EXPECT_FLOAT_EQ(total, 2.0f * 1.5f + 3.0f * 2.0f);
  EXPECT_FLOAT_EQ(groups[1], 3.0f);
  EXPECT_FLOAT_EQ(groups[3], 6.0f);
  EXPECT_EQ(groups[2], 0.0f);
  for (int atom = 1; atom <= 8; ++atom) {
    // Listed atoms 3 and 6 each get 1.0 × 1.5 + 0.5 × 2.0 = 2.5 on top of 0.5; dy gets -2.5 and dz
    // 5.0. Unlisted atoms keep 0.5.
    const float g = atom == 3 || atom == 6 ? 1.0f * 1.5f + 0.5f * 2.0f : 0.0f;
    EXPECT_FLOAT_EQ(dx[atom - 1], 0.5f + g) << atom;
    EXPECT_FLOAT_EQ(dy[atom - 1], 0.5f - g) << atom;
    EXPECT_FLOAT_EQ(dz[atom - 1], 0.5f + 2.0f * g) << atom;
  }

  // Without derivatives the terms get no buffers.
  EXPECT_EQ(evaluate(false, {3, 6}, total), 0);
  EXPECT_EQ(b.deriv, 0);

  // A group outside the scale vector switches its term off.
  Spy stray{.energy = 5.0f};
  // Group 11 needs scales[10], past the ten entries, so the term is neither evaluated nor counted
  // in the cutoff.
  add(spy_term, &stray, 11, 50.0f);
  EXPECT_EQ(evaluate(false, {1}, total), 0);
  EXPECT_EQ(stray.calls, 0);
  EXPECT_EQ(trv::user_terms_get_cutoff_(ed.user_terms, scales), 6.0f);

  // A NaN scale evaluates the term.
  scales[1] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(evaluate(false, {1}, total), 0);
  // The fourth call: one each from the derivative pass, the pass without derivatives, the
  // stray-group pass and this one.
  EXPECT_EQ(a.calls, 4);
  // A NaN scale is not treated as switched off; the product propagates into the total.
  EXPECT_TRUE(std::isnan(total));
}

TEST_F(UserTerms, FailingTermStopsTheWalkKeepingEarlierContributions)
{
  Spy first{.energy = 2.0f}, failing{.energy = 50.0f, .status = 2}, third{.energy = 1.0f};
  add(spy_term, &first, 1);
  add(spy_term, &failing, 1);
  add(spy_term, &third, 1);
  scales[0] = 3.0f;
  float total = 0.0f;
  // The failing term's status 2 is returned unchanged; the first term's 2.0 × 3.0 = 6.0 stays in
  // the total and in group 1, and the third term is never called.
  EXPECT_EQ(evaluate(true, {1}, total), 2);
  EXPECT_FLOAT_EQ(total, 6.0f);
  EXPECT_FLOAT_EQ(groups[0], 6.0f);
  EXPECT_EQ(third.calls, 0);
}

TEST_F(UserTerms, HarmonicGradientMatchesFiniteDifferences)
{
  float k = 0.75f;
  add(harmonic_to_origin, &k, 5);
  scales[4] = 1.25f;
  const std::vector<int> atoms = {2, 4, 7};
  // The buffers are zeroed so that after evaluation they hold the scaled analytic gradient alone.
  std::fill(dx.begin(), dx.end(), 0.0f);
  dy = dz = dx;
  float total = 0.0f;
  ASSERT_EQ(evaluate(true, atoms, total), 0);
  // The gradient is copied before the coordinates are perturbed, because the evaluations that
  // follow share the same buffers.
  const std::vector<float> gx = dx, gy = dy, gz = dz;
  // Central differences with h = 0.01; a tolerance of 2e-3 covers float rounding for energies
  // built from 0.75 × 1.25 × |r|^2.
  const float h = 1.0e-2f;
  for (int atom : atoms) {
    trv::Array<float, 1>* axes[3] = {&mdl->cd.x, &mdl->cd.y, &mdl->cd.z};
    const std::vector<float>* grads[3] = {&gx, &gy, &gz};
    for (int c = 0; c < 3; ++c) {
      // A reference into the coordinate array; it is restored after each pair so the next axis and
      // atom are perturbed from the original point.
      float& coordinate = (*axes[c])(atom);
      const float saved = coordinate;
      float plus = 0.0f, minus = 0.0f;
      coordinate = saved + h;
      evaluate(false, atoms, plus);
      coordinate = saved - h;
      evaluate(false, atoms, minus);
      coordinate = saved;
      // Gradient buffers are indexed by atom - 1 over all model atoms, not by position in the
      // list.
      EXPECT_NEAR((*grads[c])[static_cast<std::size_t>(atom - 1)], (plus - minus) / (2.0f * h), 2.0e-3f)
          << atom << " " << c;
    }
  }
}

TEST_F(UserTerms, ProfileContributionsGoToTheResiduesOfTheirAtoms)
{
  float contribution = 3.0f;
  Spy other_group{.energy = 1.0f}, off{.energy = 1.0f};
  add(profile_term, &contribution, 6);
  add(spy_term, &other_group, 7);
  scales[5] = 2.0f;
  std::vector<float> sums(4, 0.0f);
  std::vector<int> counts(4, 0);
  float rms1 = 0.0f, rms2 = 0.0f;
  int num = 0, numvi = 0, numvp = 0;
  trv::profile_targets out{true, false, sums.data(), counts.data(), &rms1, &rms2, &num, &numvi, &numvp,
                           0.1f, 5.9f};
  // The group passed (6) selects which terms are profiled, so the group 7 spy is never called.
  EXPECT_EQ(trv::user_terms_profile_(ed.user_terms, *mdl, std::vector<int>{1, 2}, scales, 6, out, ed, *libs), 0);
  EXPECT_EQ(other_group.calls, 0);
  // Atoms 2 and 5 are in residues 1 and 3: each gets 3.0 x 2.0 / 2.
  EXPECT_EQ(sums, (std::vector<float>{3.0f, 0.0f, 3.0f, 0.0f}));
  EXPECT_EQ(counts, (std::vector<int>{1, 0, 1, 0}));
  // num counts profiled contributions; numvp counts those above the energy cutoff (0.1 here), and
  // numvi stays 0 because no violation profile has run yet.
  EXPECT_EQ(num, 1);
  EXPECT_EQ(numvp, 1);
  EXPECT_EQ(numvi, 0);

  // An energy cutoff of 6.0 does not count it; a switched-off group is not
  // profiled.
  out.energy_cut = 6.0f;
  // With energy_cut at 6.0, the scaled contribution 3.0 × 2.0 = 6.0 is counted in num but not in
  // numvp, so a value equal to the cutoff does not pass it.
  trv::user_terms_profile_(ed.user_terms, *mdl, std::vector<int>{1}, scales, 6, out, ed, *libs);
  EXPECT_EQ(numvp, 1);
  EXPECT_EQ(num, 2);
  scales[5] = 0.0f;
  // Scale 0.0 switches group 6 off, so nothing is profiled and num stays at 2.
  trv::user_terms_profile_(ed.user_terms, *mdl, std::vector<int>{1}, scales, 6, out, ed, *libs);
  EXPECT_EQ(num, 2);

  // Violation profile: the absolute scaled relative violation; RMS squares.
  trv::energy_profile_accumulator acc{0.5f, mdl.get(), 0, 1, sums.data(), counts.data(), &rms1, &rms2,
                                      &num, &numvi, &numvp, 0.1f, 100.0f};
  const int atoms[2] = {6, 7};  // 0-based: residue 4 twice
  // 0-based atoms 6 and 7 both fall in residue 4, so counts[3] gains 2 and sums[3] goes from 0.0
  // to 1.0; the earlier profiles only reached residues 1 and 3.
  trv::add_profile(acc, atoms, 1.0f, 2.0f, 4.0f, -1.0f);
  EXPECT_FLOAT_EQ(sums[3], 1.0f);
  EXPECT_EQ(counts[3], 2);
  EXPECT_FLOAT_EQ(rms1, 1.0f);
  EXPECT_FLOAT_EQ(rms2, 4.0f);
  EXPECT_EQ(numvi, 1);
}

}  // namespace
