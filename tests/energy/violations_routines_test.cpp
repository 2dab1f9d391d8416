// Violation measures: one table of restraints and their six measures and
// cutoff test, the component choices, the spline search, the cosine rule
// and the user forms.
#include "energy/violations_routines.hpp"

#include "energy/e_cosine_module.hpp"
#include "energy/e_spline_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/user_features.hpp"
#include "support/trv_test.hpp"
#include "support/user_callbacks.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace vr = trv::violations_routines;

constexpr float pi_f = std::numbers::pi_v<float>;
// Multiplies the sampled spline values in SplinesFindTheirBestValueAndSpread.
constexpr float rt_kcal = 0.5900991f;

// One restraint as its integer block and its parameter list, the two arrays the violation routines
// read.
struct violation_restraint {
  std::vector<int> block;
  std::vector<float> params;
};

violation_restraint one_feature(int form, int modality, int type, std::vector<float> params)
{
  // Block layout as used here: form code, modality, feature type, then fixed values, with the
  // parameter count in the sixth slot.
  return {{form, modality, type, 1, 2, static_cast<int>(params.size()), 1}, std::move(params)};
}

// The six measures and violrsr at one point.
struct measures {
  float restr, viol, rviol, restr_heavy, viol_heavy, rviol_heavy;
};

class Violations : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }

  // ref is prefilled with -5.0 so a routine that skips writing would show; only ref[0] is kept for
  // the two reference measures, and each of the six calls must leave ierr at 0.
  measures at(const violation_restraint& r, std::vector<float> x)
  {
    int ierr = -1;
    measures m{};
    std::vector<float> ref(4, -5.0f);
    vr::rsrmin(r.block, x, r.params, ed, ref, ierr);
    EXPECT_EQ(ierr, 0);
    m.restr = ref[0];
    vr::rsrheavy(r.block, x, r.params, ed, ref, ierr);
    EXPECT_EQ(ierr, 0);
    m.restr_heavy = ref[0];
    m.viol = vr::vmin(r.block, x, r.params, ed, ierr);
    EXPECT_EQ(ierr, 0);
    m.rviol = vr::rvmin(r.block, x, r.params, ed, ierr);
    EXPECT_EQ(ierr, 0);
    m.viol_heavy = vr::vheavy(r.block, x, r.params, ed, ierr);
    EXPECT_EQ(ierr, 0);
    m.rviol_heavy = vr::rvheavy(r.block, x, r.params, ed, ierr);
    EXPECT_EQ(ierr, 0);
    return m;
  }

  // violrsr is expected to succeed here as well; only its yes or no answer is returned.
  bool violated(float cutoff, const violation_restraint& r, std::vector<float> x)
  {
    int ierr = -1;
    const bool v = vr::violrsr(cutoff, r.block, x, r.params, ed, ierr);
    EXPECT_EQ(ierr, 0);
    return v;
  }

  trv::energy_data ed;
  // Captures log records, so OtherCodesGoToTheUserForms can check the out-of-range message.
  trv::test::LogCapture log;
};

TEST_F(Violations, MeasuresOfEachForm)
{
  // Weights 0.2 and 0.8, means 1.0 and 3.0, sds 0.5 and 1.0. At x = 1.2 the nearest mean gives 0.2
  // and 0.2 / 0.5 = 0.4, while the heavier component gives 1.2 - 3.0 = -1.8 and -1.8 / 1.0.
  const std::vector<float> gauss = {0.2f, 0.8f, 1.0f, 3.0f, 0.5f, 1.0f};
  struct row {
    const char* name;
    violation_restraint r;
    float x;
    measures want;
    float cutoff;
    bool violated;
  };
  const float lj_r0 = std::pow(2.0f, 1.0f / 6.0f) * 3.0f * 3.0f / 2.5f;
  // Worked rows: lower bound 2.0 with sd 0.25 at 1.5 gives -0.5 and -0.5 / 0.25 = -2.0. The
  // dihedral at -3.1 about 3.1 wraps -6.2 by a turn to about 0.083, or 0.166 relative, under the
  // cutoff 1.0. The Gaussian row is violated at 1.5 although rviol is 0.4; only rviol_heavy, -1.8,
  // exceeds it in magnitude.
  const std::vector<row> rows = {
      {"lower bound satisfied", one_feature(1, 0, 1, {2.0f, 0.25f}), 2.5f, {2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f}, 1.5f,
       false},
      {"lower bound violated", one_feature(1, 0, 1, {2.0f, 0.25f}), 1.5f, {2.0f, -0.5f, -2.0f, 2.0f, -0.5f, -2.0f},
       1.5f, true},
      {"upper bound violated", one_feature(2, 0, 1, {2.0f, 0.25f}), 2.25f, {2.0f, 0.25f, 1.0f, 2.0f, 0.25f, 1.0f}, 0.5f,
       true},
      {"harmonic dihedral across the half turn", one_feature(3, 0, 3, {3.1f, 0.5f}), -3.1f,
       {3.1f, 2.0f * pi_f - 6.2f, (2.0f * pi_f - 6.2f) / 0.5f, 3.1f, 2.0f * pi_f - 6.2f, (2.0f * pi_f - 6.2f) / 0.5f}, 1.0f,
       false},
      {"two Gaussians", one_feature(4, 2, 1, gauss), 1.2f, {1.0f, 0.2f, 0.4f, 3.0f, -1.8f, -1.8f}, 1.5f, true},
      {"Lennard-Jones", one_feature(5, 0, 1, {3.0f, 2.5f}), 4.0f, {lj_r0, 4.0f - lj_r0, 0.0f, lj_r0, 4.0f - lj_r0, 0.0f},
       0.0f, false},
      {"Coulomb", one_feature(6, 0, 1, {0.5f, -0.5f}), 3.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, false},
      {"factor", one_feature(8, 0, 1, {2.0f}), 3.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, false},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    const measures m = at(c.r, {c.x, 0.0f});
    EXPECT_NEAR(m.restr, c.want.restr, 1e-5f);
    EXPECT_NEAR(m.viol, c.want.viol, 1e-5f);
    EXPECT_NEAR(m.rviol, c.want.rviol, 1e-5f);
    EXPECT_NEAR(m.restr_heavy, c.want.restr_heavy, 1e-5f);
    EXPECT_NEAR(m.viol_heavy, c.want.viol_heavy, 1e-5f);
    EXPECT_NEAR(m.rviol_heavy, c.want.rviol_heavy, 1e-5f);
    EXPECT_EQ(violated(c.cutoff, c.r, {c.x, 0.0f}), c.violated);
  }
  // A one-value x vector at -3.1 gives the same wrapped deviation of about 0.083 (2 pi - 6.2).
  EXPECT_NEAR(at(rows[3].r, {-3.1f}).viol, 0.083f, 1e-3f);

  // Coulomb clears the whole reference array at the local minimum, only
  // its first entry at the best value; a factor restraint both.
  int ierr = -1;
  std::vector<float> ref(4, 7.0f);
  vr::rsrheavy(rows[6].r.block, std::vector<float>{3.0f}, rows[6].r.params, ed, ref, ierr);
  EXPECT_EQ(ref, (std::vector<float>{0.0f, 7.0f, 7.0f, 7.0f}));
  vr::rsrmin(rows[6].r.block, std::vector<float>{3.0f}, rows[6].r.params, ed, ref, ierr);
  EXPECT_EQ(ref, std::vector<float>(4, 0.0f));
  ref.assign(4, 7.0f);
  vr::rsrheavy(rows[7].r.block, std::vector<float>{3.0f}, rows[7].r.params, ed, ref, ierr);
  EXPECT_EQ(ref, std::vector<float>(4, 0.0f));
}

TEST_F(Violations, TiesGoToTheFirstComponent)
{
  int ierr = -1;
  // Equal distances from x = 2 (means 1 and 3), equal weights.
  const violation_restraint r = one_feature(4, 2, 1, {0.5f, 0.5f, 1.0f, 3.0f, 0.5f, 0.25f});
  // Both components are 1.0 from x = 2 with equal weights, so both the nearest-component and the
  // heaviest-component searches return the first component, 1.
  EXPECT_EQ(vr::ivmin_multigauss(r.block, std::vector<float>{2.0f}, r.params, ierr), 1);
  EXPECT_EQ(vr::ivheavy_multigauss(2, r.params), 1);
  const measures m = at(r, {2.0f});
  EXPECT_FLOAT_EQ(m.restr, 1.0f);
  EXPECT_FLOAT_EQ(m.restr_heavy, 1.0f);
  // Gaussian i's own normalised deviations.
  EXPECT_FLOAT_EQ(vr::rvmin_multigauss_i(1, r.block, std::vector<float>{2.0f}, r.params, ierr), 2.0f);
  EXPECT_FLOAT_EQ(vr::rvmin_multigauss_i(2, r.block, std::vector<float>{2.0f}, r.params, ierr), -4.0f);
  EXPECT_EQ(ierr, 0);
  // Binormal: equal weights, both means equally far.
  const std::vector<float> bn = {0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.3f, 0.3f, 0.3f, 0.3f, 0.0f, 0.0f};
  EXPECT_EQ(vr::ivmin_binormal(2, std::vector<float>{0.0f, 0.0f}, bn), 1);
  EXPECT_EQ(vr::ivheavy_binormal(2, bn), 1);
}

TEST_F(Violations, BinormalDistancesAreNeverNegative)
{
  // Two components on two dihedrals: weights 0.3, 0.7; means (1, -1) and
  // (-2, 2.5); sds (0.5, 0.4) and (0.6, 0.6); correlations 0.2 and -0.3.
  const violation_restraint r = {{9, 2, 3, 25, 8, 12, 2, 2, 3, 4},
                       {0.3f, 0.7f, 1.0f, -1.0f, -2.0f, 2.5f, 0.5f, 0.4f, 0.6f, 0.6f, 0.2f, -0.3f}};
  const measures at_means = at(r, {1.0f, -1.0f});
  EXPECT_EQ(at_means.viol, 0.0f);
  EXPECT_EQ(at_means.rviol, 0.0f);
  // restr is ref[0], the first coordinate of the nearest component's mean.
  EXPECT_FLOAT_EQ(at_means.restr, 1.0f);
  int ierr = -1;
  std::vector<float> ref(4, 9.0f);
  vr::rsrheavy(r.block, std::vector<float>{1.0f, -1.0f}, r.params, ed, ref, ierr);
  // The heavier component (weight 0.7) writes both of its means, -2.0 and 2.5, and leaves the
  // other two entries at 9.0.
  EXPECT_EQ(ref, (std::vector<float>{-2.0f, 2.5f, 9.0f, 9.0f}));
  for (const std::vector<float>& x : {std::vector<float>{3.0f, -3.0f}, {-2.5f, 2.9f}, {0.2f, 0.3f}}) {
    const measures m = at(r, x);
    EXPECT_GE(m.viol, 0.0f);
    EXPECT_GE(m.viol_heavy, 0.0f);
    EXPECT_GE(m.rviol, 0.0f);
  }
  // Across the half turn: (3, -3) is 2 pi - 4 from (-2, 2.5) in the first
  // dihedral and 2 pi - 5.5 in the second.
  const measures far = at(r, {3.0f, -3.0f});
  // Each difference is brought into one turn: e1 = 5 - 2 pi, about -1.28, and e2 = 2 pi - 5.5,
  // about 0.78.
  const float e1 = 3.0f - (-2.0f) - 2.0f * pi_f, e2 = -3.0f - 2.5f + 2.0f * pi_f;
  EXPECT_NEAR(far.viol_heavy, std::sqrt(e1 * e1 + e2 * e2), 1e-5f);
  const float z1 = e1 / 0.6f, z2 = e2 / 0.6f;
  // Both sds of the heavier component are 0.6; the cross term 0.6 z1 z2 is -2 × (-0.3) z1 z2,
  // using its correlation of -0.3.
  EXPECT_NEAR(far.rviol_heavy, std::sqrt(z1 * z1 + 0.6f * z1 * z2 + z2 * z2), 1e-4f);
}

// Cosine: the reference is the minimum of |k| - k cos(n x + p) nearest x
// (not the candidate -p + 2 pi j / n), the relative measures the energy.
TEST_F(Violations, CosineMeasuresUseTheNearestEnergyMinimum)
{
  struct cosine_case {
    int n;
    float p, k, x, restr, viol;
  };
  const std::vector<cosine_case> cases = {
      // 2x + 1 = 2 pi j: minima at -0.5 + pi j.
      {2, 1.0f, 2.0f, -0.4f, -0.5f, 0.1f},
      {2, 1.0f, 2.0f, 2.5f, pi_f - 0.5f, 2.5f - (pi_f - 0.5f)},
      // k < 0: 3x + 0.3 = pi (2j + 1), minima at (pi - 0.3) / 3 + 2 pi j / 3.
      {3, 0.3f, -1.5f, 1.0f, (pi_f - 0.3f) / 3.0f, 1.0f - (pi_f - 0.3f) / 3.0f},
      // The nearest minimum lies beyond pi: brought back by a turn.
      {1, 0.1f, 1.0f, 3.0f, -0.1f, 3.1f},
      {1, -3.1f, 1.0f, -3.0f, 3.1f - 2.0f * pi_f, -3.0f - (3.1f - 2.0f * pi_f)},
      // Periodicity 0: every value is a minimum.
      {0, 0.5f, 1.0f, 1.3f, 1.3f, 0.0f},
  };
  for (const cosine_case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " x " + std::to_string(c.x));
    // The modality slot carries the periodicity n, and the parameters are the phase p and the
    // constant k.
    const violation_restraint r = one_feature(7, c.n, 3, {c.p, c.k});
    const measures m = at(r, {c.x});
    EXPECT_NEAR(m.viol, c.viol, 1e-5f);
    EXPECT_NEAR(m.viol_heavy, c.viol, 1e-5f);
    // The expected reference is passed through angrad, since the routine returns it inside one
    // turn.
    EXPECT_NEAR(m.restr, trv::algebra_routines::angrad(c.restr), 1e-5f);
    EXPECT_NEAR(m.restr_heavy, m.restr, 1e-6f);
    // The relative measures equal the cosine energy at x itself, not a deviation divided by a
    // spread.
    const float energy = std::fabs(c.k) - c.k * std::cos(static_cast<float>(c.n) * c.x + c.p);
    EXPECT_NEAR(m.rviol, energy, 1e-5f);
    EXPECT_NEAR(m.rviol_heavy, energy, 1e-5f);
    // The reference is a minimum: energy 0 there.
    if (c.n != 0)
      EXPECT_NEAR(trv::e_cosine_module::cosine(1.0f, std::vector<float>{m.restr}, c.n, r.params), 0.0f, 1e-5f);
  }
}

TEST_F(Violations, SplinesFindTheirBestValueAndSpread)
{
  // An open spline sampling RT (x - m)^2 / (2 sd^2) on [0, 6] with step h.
  const float mean = 2.37f, sd = 0.6f, h = 0.25f;
  const int n = 25;
  // Six header values come first; the 25 samples at spacing 0.25 then cover 0 to 6.
  std::vector<float> p = {1.0f, 0.0f, 6.0f, h, 0.0f, 0.0f};
  for (int i = 0; i < n; ++i) {
    const float x = h * static_cast<float>(i);
    p.push_back(rt_kcal * (x - mean) * (x - mean) / (2.0f * sd * sd));
  }
  // Adds a second block of n entries, which mkspline fills from the samples.
  p.resize(6 + 2 * n);
  trv::e_spline_module::mkspline(1.0f, h, std::span<const float>(p).subspan(6, n), std::span<float>(p).subspan(6 + n, n));
  const violation_restraint r = one_feature(10, n, 1, p);
  int ierr = -1;
  // rsr_spline searches the spline for its lowest point; the result must lie within h / 21 of the
  // sampled mean, and its spread within 0.01 of sd.
  const vr::spline_best best = vr::rsr_spline(r.block, r.params, ed, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_LE(std::fabs(best.x - mean), h / 21.0f);
  EXPECT_NEAR(best.spread, sd, 0.01f);
  // At x = 3.5 both references are the spline's best value, and rviol_heavy divides the deviation
  // by the spread that rsr_spline returned.
  const measures m = at(r, {3.5f});
  EXPECT_EQ(m.restr, best.x);
  EXPECT_EQ(m.restr_heavy, best.x);
  EXPECT_FLOAT_EQ(m.viol, 3.5f - best.x);
  EXPECT_FLOAT_EQ(m.rviol_heavy, (3.5f - best.x) / best.spread);

  // A spline of several features has no measures.
  const violation_restraint two = {{10, 2, 1, 1, 4, 30, 2, 2, 1, 2}, std::vector<float>(30, 1.0f)};
  const measures none = at(two, {1.0f, 1.0f});
  EXPECT_EQ(none.viol, 0.0f);
  EXPECT_EQ(none.rviol_heavy, 0.0f);
  std::vector<float> ref(4, 3.0f);
  vr::rsrmin(two.block, std::vector<float>{1.0f, 1.0f}, two.params, ed, ref, ierr);
  EXPECT_EQ(ref, std::vector<float>(4, 0.0f));
  EXPECT_FALSE(violated(0.0f, two, {1.0f, 1.0f}));
}

TEST_F(Violations, OtherCodesGoToTheUserForms)
{
  // Code 11 names no registered form.
  const violation_restraint unknown = one_feature(11, 0, 1, {1.0f, 1.0f});
  int ierr = 0;
  // Form 11 is past the registered forms: ierr becomes 1 and the message is logged instead of a
  // value being returned.
  vr::vmin(unknown.block, std::vector<float>{1.0f}, unknown.params, ed, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(log.contains("Functional form 11 out of range"));
  ierr = 0;
  EXPECT_FALSE(vr::violrsr(0.0f, unknown.block, std::vector<float>{1.0f}, unknown.params, ed, ierr));
  EXPECT_EQ(ierr, 1);

  // The callback record collects the feature types and modalities the user form was given; every
  // violation callback returns record.result.
  trv::test::callback_record record;
  record.result = -2.5f;
  trv::user_form_callbacks callbacks;
  callbacks.eval = trv::test::user_harmonic_eval;
  callbacks.vmin = callbacks.vheavy = callbacks.rvmin = callbacks.rvheavy = trv::test::user_fixed_violation;
  callbacks.rsrmin = callbacks.rsrheavy = trv::test::user_fixed_violation;
  callbacks.vmin_data = callbacks.vheavy_data = callbacks.rvmin_data = callbacks.rvheavy_data = &record;
  callbacks.rsrmin_data = callbacks.rsrheavy_data = &record;
  // user_form_new returns the form code; that code goes in the first slot of the block.
  const int form = trv::user_form_new(callbacks);
  const violation_restraint user = {{form, 4, 1, 1, 4, 1, 2, 6, 3, 2}, {0.5f}};
  EXPECT_EQ(at(user, {1.0f, 2.0f}).rviol_heavy, -2.5f);
  // The types 1 and 3 and the modalities 4 and 6 reach the callbacks from the block.
  EXPECT_EQ(record.types, (std::vector<int>{1, 3}));
  EXPECT_EQ(record.modalities, (std::vector<int>{4, 6}));
  // A fixed violation of -2.5 is a violation at cutoff 2.0 but not at 2.5, so a magnitude equal to
  // the cutoff does not count.
  EXPECT_TRUE(violated(2.0f, user, {1.0f, 2.0f}));
  EXPECT_FALSE(violated(2.5f, user, {1.0f, 2.0f}));
}

}  // namespace
