// Scale factors, chi, mixtures and the roll-off fitting layer, on profiles
// filled by hand.
#include "saxs/saxs_fit.hpp"
#include "saxs/saxs_routines.hpp"
#include "objects/memory_array.hpp"
#include "runtime/failure.hpp"
#include "support/saxs_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace sr = saxs_routines;

double model_profile(double s) { return std::exp(-30.0 * s * s) + 0.05; }

// Fixture with a 20-point profile whose intensity is model_profile on the grid. The offset,
// roll-off and convolution switches are turned off, so saxs_chi takes the plain scale path unless
// a test turns one back on. Tests call SetUp() again to restore this state between parts.
class SaxsScaling : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
    test::shape_saxs(*sx, 20, 0.01, 0.025);
    sx->use_offset = false;
    sx->use_rolloff = false;
    sx->use_conv = false;
    // Profile arrays are indexed from 1, so the loop runs 1..20 to cover every grid point.
    for (int i = 1; i <= 20; ++i) sx->intensity(i) = model_profile(sx->s(i));
  }
  // Weight vectors are 0-based while the profile is 1-based, so point i uses w[i - 1].
  std::vector<double> unit_weights() const { return std::vector<double>(20, 1.0); }
  test::SaxsData sx;
};

TEST_F(SaxsScaling, ScaleFactorWithAndWithoutOffset)
{
  // E = 2 I - 3 over the band 5..15 only: the least-squares c is 2 and the
  // offset 3, and all twenty points are scaled.
  for (int i = 5; i <= 15; ++i) sx->int_exp(i) = 2.0 * sx->intensity(i) - 3.0;
  sx->use_offset = true;
  const std::vector<double> v = unit_weights();
  // The third argument is 11.0, the number of unit weights in the band 5..15. The no-offset call
  // below passes 0.0.
  double c = sr::saxs_scale(*sx, v, 11.0, 5, 15);
  EXPECT_NEAR(c, 2.0, 1e-12);
  EXPECT_NEAR(sx->offset, 3.0, 1e-12);
  // Points 1 and 20 lie outside the fitted band. The test expects them to be multiplied by c
  // alone, so the offset is kept in sx->offset rather than subtracted from the intensity.
  EXPECT_NEAR(sx->intensity(1), 2.0 * model_profile(sx->s(1)), 1e-12);
  EXPECT_NEAR(sx->intensity(20), 2.0 * model_profile(sx->s(20)), 1e-12);

  // Without the offset: c = S_IE / S_II, offset left alone.
  SetUp();
  // The 0.01 i term keeps E from being exactly proportional to I, so c is not 1.5 and depends on
  // the weights.
  for (int i = 1; i <= 20; ++i) sx->int_exp(i) = 1.5 * sx->intensity(i) + 0.01 * i;
  sx->offset = 42.0;
  std::vector<double> w(20);
  double s_ie = 0.0, s_ii = 0.0;
  // Only points 3..12 get weights, from 0.8 at i = 3 up to 1.7 at i = 12. The rest stay 0 from the
  // vector constructor.
  for (int i = 3; i <= 12; ++i) {
    w[i - 1] = 0.5 + 0.1 * i;
    s_ie += w[i - 1] * sx->intensity(i) * sx->int_exp(i);
    s_ii += w[i - 1] * sx->intensity(i) * sx->intensity(i);
  }
  c = sr::saxs_scale(*sx, w, 0.0, 3, 12);
  // Exact equality holds only if saxs_scale forms the same two sums in the same order over 3..12.
  EXPECT_EQ(c, s_ie / s_ii);
  EXPECT_EQ(sx->offset, 42.0);
  EXPECT_EQ(sx->intensity(20), model_profile(sx->s(20)) * c);
}

TEST_F(SaxsScaling, Chi)
{
  for (int i = 1; i <= 20; ++i) sx->int_exp(i) = 3.0 * sx->intensity(i);
  EXPECT_NEAR(sr::saxs_chi(*sx, 1, 20), 0.0, 1e-28);
  // saxs_chi stores the fitted scale in sx->scale as a side effect.
  EXPECT_NEAR(sx->scale, 3.0, 1e-14);
  // With unit weights chi is sum (E - cI)^2 / sum sigma^2 over the band.
  SetUp();
  double expect_num = 0.0, expect_den = 0.0;
  for (int i = 1; i <= 20; ++i) {
    // The sin(i) factor perturbs each point differently, so no single c fits and chi is strictly
    // positive.
    sx->int_exp(i) = sx->intensity(i) * (1.0 + 0.1 * std::sin(i));
    sx->sigma_exp(i) = 0.2 + 0.01 * i;
  }
  std::vector<double> ones(20, 1.0);
  double s_ie = 0.0, s_ii = 0.0;
  for (int i = 4; i <= 17; ++i) {
    s_ie += sx->intensity(i) * sx->int_exp(i);
    s_ii += sx->intensity(i) * sx->intensity(i);
  }
  // The expected c is the unweighted ratio over the band 4..17, matching the unit-weight form in
  // the comment above.
  const double c = s_ie / s_ii;
  for (int i = 4; i <= 17; ++i) {
    expect_num += std::pow(sx->int_exp(i) - c * sx->intensity(i), 2);
    expect_den += sx->sigma_exp(i) * sx->sigma_exp(i);
  }
  // Both the residual sum and the sigma sum run over the same 14 points, 4..17. Points outside the
  // band do not enter either sum.
  EXPECT_NEAR(sr::saxs_chi(*sx, 4, 17), expect_num / expect_den, 1e-15);
  EXPECT_EQ(sx->scale, c);
}

// Each case builds n reference rows from the shapes below and a measured profile equal to sum
// truth_k * row_k, then checks the factors saxs_chi_mix fits. In the two-row cases, a component
// with a negative true factor is expected to come out as 0. The other component then gets its
// one-profile fit b/A. The expected " scalefacs(k)= " log lines appear only in the two-row cases.
TEST_F(SaxsScaling, Mixtures)
{
  struct Case {
    const char* name;
    std::vector<double> truth;   // factors that make the measured profile
    std::vector<double> expect;  // fitted factors (nan: the one-profile fit b/A)
    bool lines;
  };
  const Case cases[] = {
      {"two positive", {1.5, 0.5}, {1.5, 0.5}, true},
      {"first negative", {-0.5, 2.0}, {0.0, NAN}, true},
      {"second negative", {2.0, -0.4}, {NAN, 0.0}, true},
      {"both negative", {-1.0, -1.0}, {0.0, NAN}, true},
      {"one conformation", {1.7}, {1.7}, false},
      {"three", {0.3, 1.1, 0.6}, {0.3, 1.1, 0.6}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.truth.size());
    // rows is n by 20 and facs has n entries, both indexed from 1.
    Array<double, 2> rows;
    Array<double, 1> facs;
    memory_array::alloc2real8(rows, 1, n, 1, 20, false, "test", "saxsintens");
    memory_array::alloc1real8(facs, 1, n, false, "test", "scalefacs");
    for (int i = 1; i <= 20; ++i) {
      const double s = sx->s(i);
      // Three fixed shapes; a case with n rows uses only the first n.
      const double profiles[3] = {std::exp(-30 * s * s), std::exp(-10 * s * s) * (1 + s), 1.0 / (1.0 + 40 * s * s)};
      sx->int_exp(i) = 0.0;
      for (int k = 1; k <= n; ++k) {
        rows(k, i) = profiles[k - 1];
        sx->int_exp(i) += c.truth[k - 1] * profiles[k - 1];
      }
    }
    // The one-profile factor of each row: b(k) / A(k, k).
    std::vector<double> single(n);
    for (int k = 1; k <= n; ++k) {
      double b = 0.0, a = 0.0;
      for (int i = 1; i <= 20; ++i) {
        b += sx->int_exp(i) * rows(k, i);
        a += rows(k, i) * rows(k, i);
      }
      // single[k - 1] is the factor row k would get if it alone were fitted to E: sum(E r) / sum(r
      // r).
      single[k - 1] = b / a;
    }
    test::LogCapture log;
    // chi and ierr are seeded with -1 so the checks below prove that saxs_chi_mix wrote them.
    double chi = -1.0;
    int ierr = -1;
    sr::saxs_chi_mix(chi, *sx, 1, 20, n, rows, facs, ierr);
    EXPECT_EQ(ierr, 0);
    // The three-row fit is checked more loosely, to 1e-5, than the one- and two-row fits at 1e-12.
    const double tolerance = n == 3 ? 1e-5 : 1e-12;
    for (int k = 1; k <= n; ++k) {
      const double want = std::isnan(c.expect[k - 1]) ? single[k - 1] : c.expect[k - 1];
      // The tolerance is relative for factors above one in size and absolute below.
      EXPECT_NEAR(facs(k), want, tolerance * std::max(1.0, std::fabs(want))) << k;
    }
    EXPECT_EQ(log.contains(" scalefacs(1)= "), c.lines);
    EXPECT_EQ(log.contains(" scalefacs(2)= "), c.lines);
    // Chi is expected to be zero only when the fitted factors equal the true ones. In the clamped
    // cases a residual remains, so chi is not checked there.
    if (c.expect == c.truth) EXPECT_NEAR(chi, 0.0, n == 3 ? 1e-9 : 1e-20);
  }
}

// With use_offset on, saxs_chi_mix refuses to fit a mixture: it sets ierr to 1, logs two lines and
// leaves facs and rows as they were. Chi is still written.
TEST_F(SaxsScaling, MixtureWithOffsetIsNotFitted)
{
  Array<double, 2> rows;
  Array<double, 1> facs;
  memory_array::alloc2real8(rows, 1, 2, 1, 20, false, "test", "saxsintens");
  memory_array::alloc1real8(facs, 1, 2, false, "test", "scalefacs");
  double chi_unscaled = 0.0;
  for (int i = 1; i <= 20; ++i) {
    rows(1, i) = sx->intensity(i);
    rows(2, i) = 0.5;
    sx->int_exp(i) = 3.0;
    // Both rows enter with factor one, so chi_unscaled sums (3 - row1 - 0.5)^2. The 7.0 placed in
    // facs(1) below does not enter it.
    chi_unscaled += std::pow(3.0 - rows(1, i) - 0.5, 2);
  }
  facs(1) = 7.0;
  sx->use_offset = true;
  test::LogCapture log;
  double chi = -1.0;
  int ierr = 0;
  sr::saxs_chi_mix(chi, *sx, 1, 20, 2, rows, facs, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(log.contains("saxs_scale_mix: offset not implemented for mixtures"));
  EXPECT_TRUE(log.contains("                choose offset=False in ini_saxs"));
  EXPECT_EQ(facs(1), 7.0);
  EXPECT_EQ(rows(1, 3), sx->intensity(3));
  // Chi is the mean of the squared residual over the 20 points, not a sum scaled by sigma.
  EXPECT_NEAR(chi, chi_unscaled / 20.0, 1e-14);
}

// Each single-profile case makes the scale fit unsolvable. Every one must throw Failure, log
// message 990 once and set TRV_VALUE_ERROR, while scale, offset, intensity and fit_par1 keep their
// prior values.
TEST_F(SaxsScaling, FitsWithoutASolutionAreRefused)
{
  struct Case {
    const char* name;
    // The captureless lambdas in the table convert to this plain function pointer.
    void (*prepare)(saxsdata&);
    int i_low, i_hi;
  };
  // Why each case fails: the empty band has i_hi below i_low; a zero profile makes S_II zero; zero
  // errors make the sigma sum zero; one point cannot fix both scale and offset; a constant profile
  // cannot be told from a constant offset.
  const Case single_cases[] = {
      {"empty band", [](saxsdata&) {}, 8, 7},
      {"zero profile", [](saxsdata& s) { for (int i = 1; i <= 20; ++i) s.intensity(i) = 0.0; }, 1, 20},
      {"zero errors", [](saxsdata& s) { for (int i = 1; i <= 20; ++i) s.sigma_exp(i) = 0.0; }, 1, 20},
      {"offset over one point", [](saxsdata& s) { s.use_offset = true; }, 5, 5},
      {"offset of a constant profile",
       [](saxsdata& s) {
         s.use_offset = true;
         for (int i = 1; i <= 20; ++i) s.intensity(i) = 2.0;
       },
       1, 20},
      // E = s^2 I is reached only as b -> 1, a -> 0, c -> infinity.
      {"roll-off fit without a limit",
       [](saxsdata& s) {
         s.use_rolloff = true;
         s.fit_par1 = 0.0;
         s.fit_par2 = 0.0;
         for (int i = 1; i <= 20; ++i) s.int_exp(i) = s.s(i) * s.s(i) * s.intensity(i);
       },
       1, 20},
  };
  for (const Case& c : single_cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs per case because prepare changes the switches and arrays of the shared profile.
    SetUp();
    // E = 1 + i is nonzero and varied, so only prepare makes the fit degenerate.
    for (int i = 1; i <= 20; ++i) sx->int_exp(i) = 1.0 + i;
    c.prepare(*sx);
    // Sentinel values 5 and 6 expose any write to scale or offset made before the refusal.
    sx->scale = 5.0;
    sx->offset = 6.0;
    const double before = sx->intensity(5);
    test::LogCapture log;
    EXPECT_THROW(sr::saxs_chi(*sx, c.i_low, c.i_hi), Failure);
    EXPECT_EQ(log.count_message(990), 1);
    EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
    EXPECT_EQ(sx->scale, 5.0);
    EXPECT_EQ(sx->offset, 6.0);
    EXPECT_EQ(sx->intensity(5), before);
    EXPECT_EQ(sx->fit_par1, 0.0);
  }

  // Mixture cases that cannot be solved. Each sets ierr to 1, leaves chi at -1 and facs(1) at 9,
  // and logs the given message once.
  struct MixCase {
    const char* name;
    int n;
    int zero_row;  // 0: none
    bool equal_rows;
    int message;
  };
  SetUp();
  const MixCase mix_cases[] = {
      {"first profile zero", 2, 1, false, 990},
      {"the same profile twice", 2, 0, true, 990},
      {"three with a zero row", 3, 3, false, 253},
  };
  for (const MixCase& c : mix_cases) {
    SCOPED_TRACE(c.name);
    Array<double, 2> rows;
    Array<double, 1> facs;
    memory_array::alloc2real8(rows, 1, c.n, 1, 20, false, "test", "saxsintens");
    memory_array::alloc1real8(facs, 1, c.n, false, "test", "scalefacs");
    for (int k = 1; k <= c.n; ++k) {
      facs(k) = 9.0;
      // Row k is k I + 0.1 k i; for example k = 2, i = 4 gives 2 I(4) + 0.8. The zero row is all
      // zeros instead, and with equal_rows every row is I, which makes the two-row system
      // singular.
      for (int i = 1; i <= 20; ++i)
        rows(k, i) = k == c.zero_row ? 0.0 : (c.equal_rows ? 1.0 : k) * sx->intensity(i) + (c.equal_rows ? 0 : k * 0.1 * i);
    }
    test::LogCapture log;
    double chi = -1.0;
    int ierr = 0;
    sr::saxs_chi_mix(chi, *sx, 1, 20, c.n, rows, facs, ierr);
    EXPECT_EQ(ierr, 1);
    // Unlike the offset refusal above, these refusals leave chi unwritten.
    EXPECT_EQ(chi, -1.0);
    EXPECT_EQ(facs(1), 9.0);
    EXPECT_EQ(rows(2, 4), c.zero_row == 2 ? 0.0 : rows(2, 4));
    EXPECT_EQ(log.count_message(c.message), 1);
  }
}

// The seam of the roll-off layer: a recording double.
struct Recorded {
  // Scalars are copied by value. The array arguments are kept as addresses so the test can check
  // that the caller passes its own buffers rather than copies.
  std::vector<double> intensity;
  std::int32_t ns = 0, i_low = 0, i_hi = 0, use_offset = 0, use_conv = 0;
  double scale = 0, a = 0, b = 0, offset = 0;
  const double *int_exp = nullptr, *w_s = nullptr, *sigma = nullptr, *s = nullptr;
};
// The record is global because the fitter is installed as a plain function pointer that cannot
// carry captured state.
Recorded recorded;

// Test double with the fit_function signature. It records its inputs, then writes scale 11, a 12,
// b 0.25 and intensity[0] = -1 so the test can see which outputs the caller takes back.
void recording_fit(double* intensity, double* int_exp, double* w_s, double* sigma_exp, double* s, std::int32_t* ns,
                   std::int32_t* i_low, std::int32_t* i_hi, double* scale, double* rolloff_a, double* rolloff_b,
                   double* offset, std::int32_t* use_offset, std::int32_t* use_conv)
{
  // The intensity is copied before intensity[0] is overwritten, so the record holds what the
  // caller handed in.
  recorded.intensity.assign(intensity, intensity + *ns);
  recorded.ns = *ns;
  recorded.i_low = *i_low;
  recorded.i_hi = *i_hi;
  recorded.scale = *scale;
  recorded.a = *rolloff_a;
  recorded.b = *rolloff_b;
  recorded.offset = *offset;
  recorded.use_offset = *use_offset;
  recorded.use_conv = *use_conv;
  recorded.int_exp = int_exp;
  recorded.w_s = w_s;
  recorded.sigma = sigma_exp;
  recorded.s = s;
  *scale = 11.0;
  *rolloff_a = 12.0;
  *rolloff_b = 0.25;
  intensity[0] = -1.0;
}

// Swaps the global fitter for the lifetime of the object and puts the saved one back in the
// destructor. Copying is deleted so the restore runs exactly once.
class FitterSwap {
public:
  explicit FitterSwap(saxs_fit::fit_function f) : saved_(saxs_fit::fitter()) { saxs_fit::fitter() = f; }
  ~FitterSwap() { saxs_fit::fitter() = saved_; }
  FitterSwap(const FitterSwap&) = delete;
  FitterSwap& operator=(const FitterSwap&) = delete;

private:
  saxs_fit::fit_function saved_;
};

TEST_F(SaxsScaling, RollOffSeam)
{
  // With roll-off on, saxs_chi hands the whole band to the installed fitter instead of fitting the
  // scale itself.
  FitterSwap swap(&recording_fit);
  for (int i = 1; i <= 20; ++i) sx->int_exp(i) = 2.0 * sx->intensity(i);
  sx->use_rolloff = true;
  sx->use_conv = true;
  sx->fit_par1 = 3.0;
  sx->fit_par2 = 0.1;
  sx->offset = 0.5;
  const double chi = sr::saxs_chi(*sx, 2, 19);
  EXPECT_EQ(recorded.ns, 20);
  EXPECT_EQ(recorded.i_low, 2);
  EXPECT_EQ(recorded.i_hi, 19);
  // The scale handed over is already about 2, the plain ratio for E = 2 I.
  EXPECT_NEAR(recorded.scale, 2.0, 1e-14);
  EXPECT_EQ(recorded.a, 3.0);
  EXPECT_EQ(recorded.b, 0.1);
  EXPECT_EQ(recorded.offset, 0.5);
  // The offset value is passed along even though use_offset is off, and the flag arrives as 0.
  EXPECT_EQ(recorded.use_offset, 0);
  // A true switch is passed as -1.
  EXPECT_EQ(recorded.use_conv, -1);
  EXPECT_EQ(recorded.int_exp, sx->int_exp.data());
  EXPECT_EQ(recorded.w_s, sx->w_s.data());
  EXPECT_EQ(recorded.sigma, sx->sigma_exp.data());
  EXPECT_EQ(recorded.s, sx->s.data());
  EXPECT_EQ(recorded.intensity[4], model_profile(sx->s(5)));  // handed over unscaled
  EXPECT_EQ(sx->scale, 11.0);
  EXPECT_EQ(sx->fit_par1, 12.0);
  EXPECT_EQ(sx->fit_par2, 0.25);
  // The fitter's write to intensity[0] shows up in sx, so the fitter works on the profile's own
  // storage.
  EXPECT_EQ(sx->intensity(1), -1.0);
  EXPECT_EQ(sx->intensity(5), model_profile(sx->s(5)));  // not multiplied by the caller
  double sum = 0.0;
  for (int i = 2; i <= 19; ++i) sum += std::pow(sx->int_exp(i) - sx->intensity(i), 2);
  // Chi is the mean of (E - I)^2 over the 18 points 2..19, using the intensity as the fitter left
  // it. The returned scale of 11 is not applied to it.
  EXPECT_NEAR(chi, sum / 18.0, 1e-14);
}

// Eight runs: four offset and convolution combinations, each started from a = 5 and a = 0. Each
// builds E = scale (1 - b exp(-a s^2)) conv I - o exactly and expects the fit to recover scale, a,
// b and the offset with chi near 0.
TEST_F(SaxsScaling, RollOffLayerRecoversTheParameters)
{
  struct Case {
    bool offset, conv;
  };
  // a = 0 is where a new record starts: the roll-off is flat there and b
  // cannot be told from the scale.
  for (const double a_start : {5.0, 0.0})
  for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.offset ? "offset " : "") + (c.conv ? "nitrogen" : "plain") +
                 " from a = " + std::to_string(a_start));
    // The grid is reshaped to 120 points on every pass, and all switches are set explicitly below.
    test::shape_saxs(*sx, 120, 0.005, 0.004);
    const double scale = 2.5, a = 14.0, b = 0.35, o = c.offset ? 0.7 : 0.0, rho = 0.334;
    std::vector<double> bare(120);
    for (int i = 1; i <= 120; ++i) {
      const double s = sx->s(i);
      bare[i - 1] = model_profile(s);
      sx->intensity(i) = bare[i - 1];
      const double conv = c.conv ? saxs_fit::nitrogen_factor(s, rho) : 1.0;
      // Without convolution at s = 0 this gives 2.5 * 0.65 * 1.05 - o = 1.70625 - o.
      sx->int_exp(i) = scale * (1.0 - b * std::exp(-a * s * s)) * conv * bare[i - 1] - o;
      // The weights 1 + s are not unit, so the fit must be exact rather than merely right on
      // average.
      sx->w_s(i) = 1.0 + s;
    }
    sx->rho_solv = rho;
    sx->use_rolloff = true;
    sx->use_conv = c.conv;
    sx->use_offset = c.offset;
    sx->fit_par1 = a_start;
    sx->fit_par2 = 0.0;
    // When use_offset is off, the 99 must survive untouched, as the check below requires.
    sx->offset = 99.0;
    const double chi = sr::saxs_chi(*sx, 1, 120);
    EXPECT_NEAR(sx->scale, scale, 1e-6 * scale);
    EXPECT_NEAR(sx->fit_par1, a, 1e-6 * a);
    EXPECT_NEAR(sx->fit_par2, b, 1e-6 * b);
    EXPECT_NEAR(sx->offset, c.offset ? o : 99.0, 1e-6);
    EXPECT_NEAR(chi, 0.0, 1e-12);
  }
}

}  // namespace
}  // namespace trv
