// The distance-distribution command, P(r) rebinning and smoothing.
#include "saxs/saxs_pr_module.hpp"
#include "saxs/saxs_routines.hpp"
#include "support/residue_fixtures.hpp"
#include "support/saxs_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/saxs.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace sr = saxs_routines;

// Fixture: four point atoms on the x axis, 12 P(r) bins of 0.5 Angstrom, and a measured grid of
// six points 1 Angstrom apart, so r_exp runs 0, 1, ..., 5.
class SaxsPr : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
    // Four point atoms on a line at 0, 1, 2.5 and 4 Angstrom.
    test::build_model(*mdl, {{"A", 1, 4, 1, 1}});
    // These positions give pair distances 1.0, 2.5, 4.0, 1.5, 3.0 and 1.5 Angstrom; the largest,
    // 4.0, falls in bin 9 of the 12.
    const float xs[4] = {0.0f, 1.0f, 2.5f, 4.0f};
    for (int a = 1; a <= 4; ++a) {
      mdl->cd.x(a) = xs[a - 1];
      mdl->cd.y(a) = 0.0f;
      mdl->cd.z(a) = 0.0f;
    }
    test::shape_saxs(*sx, 10, 0.0, 0.05, 1);
    // One form-factor type worth 2.0 at every s, so each pair adds 2 × 2 × 2 = 8 to its bin.
    for (int i = 1; i <= 10; ++i) sx->formfactor(1, i) = 2.0;
    memory_array::alloc1int(sx->atmindx, 1, 4, false, "test", "atmindx");
    memory_array::alloc1int(sx->isaxsatm, 1, 4, false, "test", "isaxsatm");
    for (int a = 1; a <= 4; ++a) sx->atmindx(a) = sx->isaxsatm(a) = a > 0 ? 1 : 0;
    // The scatterer list holds atoms 1 to 4 in order; the line above has already given every atom
    // type 1.
    for (int a = 1; a <= 4; ++a) sx->isaxsatm(a) = a;
    sx->nsaxsatm = 4;
    sx->spaceflag = std::string_view("real");
    sx->dr = 0.5;
    sx->nr = 12;
    memory_array::alloc1real8(sx->p_r, 1, 12, false, "test", "p_r");
    sx->nr_exp = 6;
    sx->dr_exp = 1.0;
    memory_array::alloc1real8(sx->r_exp, 1, 6, false, "test", "r_exp");
    // p_r_resamp starts with a single element; the command resizes it to nr_exp.
    memory_array::alloc1real8(sx->p_r_resamp, 1, 1, false, "test", "p_r_resamp");
    for (int i = 1; i <= 6; ++i) sx->r_exp(i) = i - 1.0;
  }
  int pr(const std::string& name)
  {
    // ierr starts at -1, so a call that never sets it is visible in the result.
    int ierr = -1;
    trv_saxs_pr(mdl.get(), sx.get(), name.c_str(), &ierr);
    return ierr;
  }

  test::Libraries libs;
  test::Model mdl;
  test::SaxsData sx;
  test::TempDir dir;
};

TEST_F(SaxsPr, SpacesAndFailures)
{
  struct Case {
    const char* name;
    const char* spaceflag;
    int nr;
    double dr_exp;
    int ierr;
    const char* line;
    bool filled;
  };
  // Each case must fail or refuse with the given log line and write no file; the filled field is
  // not read.
  const Case cases[] = {
      {"reciprocal", "reciprocal", 12, 1.0, 0, "change spaceflag to <real> in ini_saxs!", false},
      {"unknown space", "fourier", 12, 1.0, 1, " \nsaxs_intens: unrecognized spaceflag: fourier", false},
      {"pair beyond the bins", "real", 8, 1.0, 1, "saxs_co_705E>", false},
      {"coarser model", "real", 12, 0.25, 1, " sample_dr is smaller than dr in ini_saxs!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sx->spaceflag = std::string_view(c.spaceflag);
    sx->nr = c.nr;
    sx->dr_exp = c.dr_exp;
    // Shrinking p_r_resamp back to one zero element on each pass shows whether that case resized
    // it.
    memory_array::alloc1real8(sx->p_r_resamp, 1, 1, false, "test", "p_r_resamp");
    sx->p_r_resamp(1) = 0.0;
    test::LogCapture log;
    const auto file = dir / (std::string(c.name) + ".pr");
    EXPECT_EQ(pr(file.string()), c.ierr);
    EXPECT_TRUE(log.contains(c.line)) << log.text();
    EXPECT_FALSE(std::filesystem::exists(file));
    // The reciprocal refusal's last record is the bare 39-character message with nothing appended.
    if (std::string(c.name) == "reciprocal") EXPECT_EQ(log.records().back().size(), 39u);
    // dr_exp 0.25 is finer than dr 0.5; the command refuses, but only after sizing p_r_resamp to
    // nr_exp = 6.
    if (std::string(c.name) == "coarser model") EXPECT_EQ(sx->p_r_resamp.extent(), 6);  // sized, not filled
  }
  // A file that cannot be opened: p_r_resamp filled all the same.
  sx->spaceflag = std::string_view("real");
  sx->dr_exp = 1.0;
  // The parent directory does not exist, so opening fails with ierr 1, yet p_r_resamp(2) was
  // already filled.
  EXPECT_EQ(pr((dir / "missing" / "x.pr").string()), 1);
  EXPECT_NE(sx->p_r_resamp(2), 0.0);
  // Refusals before p_r is computed.
  sx->p_r(3) = -9.0;
  // p_r(3) = -9 marks the histogram. It must survive both refusals: nr_exp = 0, reported as a
  // value error, and smoothing asked for with s_max = 0.
  sx->nr_exp = 0;
  EXPECT_EQ(pr("None"), 1);
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
  sx->nr_exp = 6;
  sx->pr_smooth = true;
  sx->s_max = 0.0;
  EXPECT_EQ(pr("None"), 1);
  EXPECT_EQ(sx->p_r(3), -9.0);
}

TEST_F(SaxsPr, EqualSamplingsAndTheFile)
{
  // 0.5005 counts as the same sampling as dr = 0.5, so bins are copied one to one rather than
  // rebinned.
  sx->dr_exp = 0.5005;
  sx->nr_exp = 14;  // more points than p_r holds: the rest is 0
  const auto file = dir / "equal.pr";
  ASSERT_EQ(pr(file.string()), 0);
  ASSERT_EQ(sx->p_r_resamp.extent(), 14);
  // Bin 1 of p_r holds the self terms, but the first resampled point is 0.
  EXPECT_EQ(sx->p_r_resamp(1), 0.0);
  for (int k = 2; k <= 12; ++k) EXPECT_EQ(sx->p_r_resamp(k), sx->p_r(k)) << k;
  EXPECT_EQ(sx->p_r_resamp(13), 0.0);
  // Pairs 1.0, 2.5, 4.0, 1.5, 3.0, 1.5 Angstrom: bins 3, 6, 9, 4, 7, 4, 8 each.
  EXPECT_EQ(sx->p_r(4), 16.0);
  // p_r(4) = 16 because two pairs, 1-2 and 3-4, lie 1.5 Angstrom apart, and each adds 8.
  const std::string text = test::read_file(file);
  std::istringstream in(text);
  std::string header, first, third;
  std::getline(in, header);
  std::getline(in, first);
  std::getline(in, third);
  std::getline(in, third);
  // r_max matches 13 × 0.5005, the last of the 14 grid points.
  EXPECT_EQ(header, "# r_max=         6.506 sample_dr= 0.50050");
  EXPECT_EQ(first, "               0.00000                 0.00000");
  // The third data row is r = 2 × 0.5005, carrying the 8 of the 1.0 Angstrom pair in bin 3.
  EXPECT_EQ(third, "               1.00100                 8.00000");
  // "None" writes nothing; "none" is a name.
  std::filesystem::current_path(dir.path());
  // Working inside dir lets the bare names be looked for there; the directory is moved back to the
  // system temporary directory afterwards.
  ASSERT_EQ(pr("None"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "None"));
  ASSERT_EQ(pr("none"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "none"));
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

TEST_F(SaxsPr, Rebinning)
{
  struct Case {
    const char* name;
    std::vector<double> p_r;       // bins 1..nr at (k - 1) dr
    double dr, h;
    std::vector<double> r_out;     // output grid
    std::vector<double> expected;  // output after rebinning (started at -1)
    bool logged;
  };
  // Model bin k sits at (k - 1) dr. In the first case, output r = 1 gathers the bins at 0.5, 1.0
  // and 1.5 (1 + 2 + 3) and r = 2 those at 2.0 and 2.5; bin 1 (value 100) is never added, and
  // outputs 1 and 4 are never written.
  const Case cases[] = {
      {"bins up to the upper edge", {100, 1, 2, 3, 4, 5}, 0.5, 1.0, {0, 1, 2, 3}, {-1, 1 + 2 + 3, 4 + 5, -1}, true},
      {"one step per model bin", {100, 1, 2, 3}, 1.0, 1.0, {0, 0.2, 0.4, 0.6, 5}, {-1, 1, 2, 3, -1}, true},
      {"beyond the last output bin", {100, 1, 2, 3, 4, 5, 6}, 1.0, 1.0, {0, 1, 2}, {-1, 1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sx->nr = static_cast<int>(c.p_r.size());
    sx->dr = c.dr;
    sx->pr_smooth = true;
    sx->s_max = 0.5;
    memory_array::alloc1real8(sx->p_r, 1, sx->nr, false, "test", "p_r");
    for (int k = 1; k <= sx->nr; ++k) sx->p_r(k) = c.p_r[static_cast<std::size_t>(k - 1)];
    // out starts at -1, so entries the routine leaves alone keep that value.
    std::vector<double> out(c.r_out.size(), -1.0);
    test::LogCapture log;
    int ierr = -1;
    sx->pr_smooth = false;
    // Smoothing is off for this call, so out holds plain sums of model bins.
    sr::saxs_resample_pr(*sx, c.h, static_cast<int>(out.size()), out.data(), c.r_out.data(), ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(out, c.expected);
    // The "no smoothing" line is logged in the first two cases only.
    EXPECT_EQ(log.contains("no smoothing"), c.logged);
  }
}

TEST_F(SaxsPr, Smoothing)
{
  // 4 sigma / dx = 2.5: a kernel of seven points.
  const double dx = 0.5;
  // sigma = 0.3125, and w is the matching full width, sigma × 2.35482; s is recovered below the
  // same way.
  const double sigma = 2.5 * dx / 4.0;
  const double w = sigma * static_cast<double>(2.35482f);
  std::vector<double> a(12, 0.0);
  a[5] = 3.0;  // element 6
  test::LogCapture log;
  sr::saxs_1dconvolve(a.data(), 12, dx, w);
  EXPECT_TRUE(log.contains("saxs_1dconcolve"));
  const double s = w / static_cast<double>(2.35482f);
  double sum = 0.0;
  for (int m = 1; m <= 12; ++m) {
    const int offset = m - 6;
    // Expected value at element m: the centre's 3 times a normalised Gaussian,
    // exp(-x²/2s²)/(s√(2π)), at x = (m - 6) dx, and 0 beyond three steps.
    const double k = std::abs(offset) <= 3 ? std::exp(-(offset * dx) * (offset * dx) / (2 * s * s)) / (s * 2.5066283095076436) : 0.0;
    EXPECT_NEAR(a[static_cast<std::size_t>(m - 1)], 3.0 * k, 1e-14) << m;
    sum += a[static_cast<std::size_t>(m - 1)];
  }
  // The kernel is not multiplied by dx, so a unit spike spreads to a sum near 1/dx = 2, here
  // within 5 %.
  EXPECT_NEAR(sum / 3.0, 1.0 / dx, 0.05 / dx);
  // Cut at the ends; element 1 is never a centre; tiny values are not spread.
  std::vector<double> b = {5.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1e-7};
  // Only element 3 spreads. b[2] gets just the centre weight, b[0] loses its 5 and keeps only the
  // tail from two steps away, and the 1e-7 at the end is dropped.
  sr::saxs_1dconvolve(b.data(), 8, dx, w);
  const double centre = 1.0 / (s * 2.5066283095076436);
  EXPECT_NEAR(b[2], centre, 1e-14);
  EXPECT_NEAR(b[0], std::exp(-(2 * dx) * (2 * dx) / (2 * s * s)) * centre, 1e-14);
  EXPECT_EQ(b[7], 0.0);
  // A tiny s_max cannot ask for a huge kernel.
  std::vector<double> c(5, 0.0);
  // Even with a width of 1e12, the last of five elements still comes out positive.
  c[2] = 1.0;
  sr::saxs_1dconvolve(c.data(), 5, dx, 1e12);
  EXPECT_GT(c[4], 0.0);
}

TEST_F(SaxsPr, GridWithoutMeasuredDistribution)
{
  memory_array::alloc1real8(sx->r_exp, 1, 3, false, "test", "r_exp");  // shorter than nr_exp
  sx->pr_smooth = true;
  sx->s_max = 0.5;
  test::LogCapture log;
  ASSERT_EQ(pr("None"), 0);
  EXPECT_TRUE(log.contains("saxs_pr: no experimental p_r read -"));
  EXPECT_TRUE(log.contains(" allocating p_r_exp and r_exp"));
  EXPECT_TRUE(log.contains("smoothing"));
  // The r_exp that was too short is rebuilt with six points, and r_exp(6) = 5 × dr_exp = 5.
  ASSERT_EQ(sx->r_exp.extent(), 6);
  EXPECT_EQ(sx->r_exp(6), 5.0);
}

}  // namespace
}  // namespace trv
