// Model profiles: the band, the Debye sum, the binned P(r) and its
// transform, on point atoms with form factors filled by hand.
#include "numerics/algebra_routines.hpp"
#include "saxs/saxs_routines.hpp"
#include "support/saxs_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trv {
namespace {

namespace sr = saxs_routines;

// Fixture: 30 s points from 0 in steps of 0.02 and three form-factor types, two Gaussian in s and
// one constant 1.
class SaxsProfiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
    test::shape_saxs(*sx, 30, 0.0, 0.02, 3);
    for (int i = 1; i <= 30; ++i) {
      const double s = sx->s(i);
      sx->formfactor(1, i) = 6.0 * std::exp(-2.0 * s * s);
      sx->formfactor(2, i) = 8.0 * std::exp(-1.0 * s * s);
      sx->formfactor(3, i) = 1.0;
    }
    memory_array::alloc1int(sx->atmindx, 1, 4, false, "test", "atmindx");
    // Profiles are computed directly until make_tables switches the lookup on.
    sx->use_lookup = false;
  }
  void place(std::vector<double> xs, std::vector<int> types)
  {
    // All atoms share y = 0.5 and z = -1, so distances are differences in x; types[k] goes to
    // atmindx(k + 1), and every atom is listed as a scatterer.
    x = xs;
    y.assign(xs.size(), 0.5);
    z.assign(xs.size(), -1.0);
    for (std::size_t k = 0; k < types.size(); ++k) sx->atmindx(static_cast<int>(k + 1)) = types[k];
    atoms.clear();
    for (std::size_t k = 0; k < xs.size(); ++k) atoms.push_back(static_cast<int>(k + 1));
  }
  int intensity()
  {
    int ierr = -1;
    sr::saxs_computeis(*sx, x.data(), y.data(), z.data(), static_cast<int>(x.size()), static_cast<int>(atoms.size()),
                       atoms.data(), ierr);
    return ierr;
  }
  int distribution()
  {
    int ierr = -1;
    sr::saxs_computepr(*sx, x.data(), y.data(), z.data(), static_cast<int>(x.size()), static_cast<int>(atoms.size()),
                       atoms.data(), ierr);
    return ierr;
  }
  // Tables of the set-up for pairs up to `reach` in s r.
  void make_tables(double reach)
  {
    // Entry i holds the value at (i - 1) × 0.002, which is 500 entries per unit of s r.
    const int n = static_cast<int>(reach * 500.0) + 1;
    sx->use_lookup = true;
    sx->nlookup = 500;
    sx->lookup_step = 0.002;
    memory_array::alloc1real8(sx->sinc_lookup, 1, n, false, "test", "sinc_lookup");
    memory_array::alloc1real8(sx->cos_lookup, 1, n, false, "test", "cos_lookup");
    for (int i = 1; i <= n; ++i) {
      // Entry 1 is set to 1, the limit of sinc at 0.
      sx->sinc_lookup(i) = i == 1 ? 1.0 : algebra_routines::sinc((i - 1) * 0.002);
      sx->cos_lookup(i) = std::cos((i - 1) * 0.002);
    }
  }

  test::SaxsData sx;
  std::vector<double> x, y, z;
  std::vector<int> atoms;
};

TEST_F(SaxsProfiles, Band)
{
  struct Case {
    double s_low, s_hi;
    int i_low, i_hi;
  };
  // s = 0, 0.02, ..., 0.58.
  for (const Case& c : {Case{0.0, 0.58, 1, 30}, Case{0.05, 0.25, 4, 14}, Case{0.04, 0.245, 3, 14},
                        Case{0.9, 0.31, 1, 17}, Case{0.0, 0.01, 1, 2}}) {
    // Traced from the cases: s_low 0.05 and s_hi 0.25 give 4 and 14 (s = 0.06 and 0.26), s_low 0.9
    // gives 1, and s_hi 0.31 gives 17 (s = 0.32).
    sx->s_low = c.s_low;
    sx->s_hi = c.s_hi;
    int lo = 0, hi = 0;
    sr::saxs_bandpass2i(*sx, lo, hi);
    EXPECT_EQ(lo, c.i_low) << c.s_low;
    EXPECT_EQ(hi, c.i_hi) << c.s_hi;
  }
  // The search runs over all maxs entries: a point beyond ns above s_hi
  // gives ns.
  sx->ns = 10;
  // s = 0.3 lies at index 16, past ns = 10.
  sx->s_hi = 0.3;
  int lo = 0, hi = 0;
  sr::saxs_bandpass2i(*sx, lo, hi);
  EXPECT_EQ(hi, 10);
}

TEST_F(SaxsProfiles, DebyeSum)
{
  sx->s_low = 0.05;
  sx->s_hi = 0.39;  // band 4..21
  // With one atom, the band 4..21 (s 0.06 to 0.40) holds f² and every other point holds 0.
  place({0.0}, {1});
  ASSERT_EQ(intensity(), 0);
  for (int i = 1; i <= 30; ++i) {
    const double f = sx->formfactor(1, i);
    EXPECT_EQ(sx->intensity(i), i >= 4 && i <= 21 ? f * f : 0.0) << i;
  }
  // Two atoms at distance d, a third that does not scatter.
  place({0.0, 3.7, 1.0}, {1, 2, 0});
  // Atom 3 has type 0 and adds nothing; the pair at d = 3.7 adds 2 f1 f2 sinc(s d).
  const double d = 3.7;
  ASSERT_EQ(intensity(), 0);
  for (int i = 4; i <= 21; ++i) {
    const double s = sx->s(i), f1 = sx->formfactor(1, i), f2 = sx->formfactor(2, i);
    EXPECT_NEAR(sx->intensity(i), f1 * f1 + f2 * f2 + 2 * f1 * f2 * std::sin(s * d) / (s * d), 1e-12) << i;
  }
  // With tables: exactly the entry at int(500 s d + 1.5).
  make_tables(0.6 * 4.0);
  // The tables reach s d = 2.4, past the largest 0.40 × 3.7 = 1.48. int(500 s d + 1.5) picks the
  // nearest entry: at s = 0.18, s d = 0.666 gives int(334.5) = 334, the entry at 0.666.
  ASSERT_EQ(intensity(), 0);
  for (int i = 4; i <= 21; ++i) {
    const double s = sx->s(i), f1 = sx->formfactor(1, i), f2 = sx->formfactor(2, i);
    const double table = sx->sinc_lookup(static_cast<int>(500.0 * (s * d) + 1.5));
    EXPECT_NEAR(sx->intensity(i), 2 * table * f2 * f1 + f1 * f1 + f2 * f2, 1e-12) << i;
  }
  // Beyond the tables: computed directly.
  make_tables(0.6);
  // Tables up to 0.6 stop short of s(10) d = 0.666, so that point falls back to the exact sinc.
  ASSERT_EQ(intensity(), 0);
  const double s = sx->s(10), f1 = sx->formfactor(1, 10), f2 = sx->formfactor(2, 10);
  EXPECT_NEAR(sx->intensity(10), f1 * f1 + f2 * f2 + 2 * f1 * f2 * std::sin(s * d) / (s * d), 1e-12);
  // Two atoms at one place: d = sqrt(1e-7) in single precision.
  sx->use_lookup = false;
  // Coinciding atoms use sinc at sqrt(1e-7) rather than a zero distance, and EXPECT_EQ checks that
  // exact expression.
  place({2.0, 2.0}, {3, 3});
  ASSERT_EQ(intensity(), 0);
  const double d0 = std::sqrt(static_cast<double>(1e-7f));
  EXPECT_EQ(sx->intensity(21), 2.0 * (std::sin(sx->s(21) * d0) / (sx->s(21) * d0)) + 1.0 + 1.0);
}

TEST_F(SaxsProfiles, DistanceDistributionAndTransform)
{
  sx->dr = 0.5;
  sx->nr = 8;
  memory_array::alloc1real8(sx->p_r, 1, 8, false, "test", "p_r");
  // Distances 0.7 (bin 2), 3.2 (bin 7), 2.5 (bin 6); the self terms in bin 1.
  place({0.0, 0.7, 3.2}, {1, 2, 3});
  // Bins sit at (k - 1) × 0.5, and a distance goes to the nearest one: 0.7 to bin 2, 3.2 to bin 7,
  // 2.5 to bin 6. Form factors are taken at s(1) = 0, so f1 = 6 and f2 = 8.
  ASSERT_EQ(distribution(), 0);
  const double f1 = sx->formfactor(1, 1), f2 = sx->formfactor(2, 1), f3 = 1.0;
  const double expected[8] = {f1 * f1 + f2 * f2 + f3 * f3, 2 * f1 * f2, 0, 0, 0, 2 * f2 * f3, 2 * f1 * f3, 0};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(sx->p_r(k), expected[k - 1]) << k;
  // saxs_pr2is fills intensity from p_r: a sinc transform over the bin positions, times a Gaussian
  // factor in s.
  sr::saxs_pr2is(*sx);
  for (int i : {1, 7, 30}) {
    const double s = sx->s(i);
    double sum = 0.0;
    for (int k = 1; k <= 8; ++k) sum += sx->p_r(k) * algebra_routines::sinc(s * (k - 1) * 0.5);
    EXPECT_NEAR(sx->intensity(i), std::exp(-0.23000000417232513 * s * s) * sum, 1e-12) << i;
  }
  // Bin nr is accepted, nr + 1 is 705 with ierr 1.
  place({0.0, 3.74}, {1, 1});
  // 3.74 / 0.5 = 7.48 rounds to bin 8 = nr; 3.76 gives 7.52, which is bin 9, one past the end.
  EXPECT_EQ(distribution(), 0);
  EXPECT_NE(sx->p_r(8), 0.0);
  test::LogCapture log;
  place({0.0, 3.76}, {1, 1});
  EXPECT_EQ(distribution(), 1);
  EXPECT_EQ(log.count_message(705), 1);
  EXPECT_EQ(test::current_error().code, TRV_INDEX_ERROR);
}

TEST_F(SaxsProfiles, AtomsThatDoNotFitTheModel)
{
  place({0.0, 1.0}, {1, 1});
  // 42 marks intensity(5); every refused call must leave it untouched.
  sx->intensity(5) = 42.0;
  struct Case {
    const char* name;
    std::vector<int> atoms;
    int atmindx_size;
  };
  for (const Case& c : {Case{"atom beyond the model", {1, 3}, 4}, Case{"atom zero", {0, 1}, 4},
                        Case{"atom types shorter than the model", {1, 2}, 1}}) {
    SCOPED_TRACE(c.name);
    // atmindx is reallocated for each case; a size of 1 leaves atom 2 without a type.
    memory_array::alloc1int(sx->atmindx, 1, c.atmindx_size, true, "test", "atmindx");
    atoms = c.atoms;
    test::LogCapture log;
    // Only two coordinates are kept, so atom 3 lies past the model.
    x.resize(2);
    EXPECT_EQ(intensity(), 1);
    EXPECT_EQ(distribution(), 1);
    // Each refused call logs one 596 message, and each case makes two calls.
    EXPECT_EQ(log.count_message(596), 2);
    EXPECT_EQ(sx->intensity(5), 42.0);
  }
}

}  // namespace
}  // namespace trv
