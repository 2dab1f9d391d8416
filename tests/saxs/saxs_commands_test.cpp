// The intensity command, the readers of measured profiles and the chi
// command, on a nine-atom model set up with the shipped all-atom factors.
#include "objects/memory_energy_data.hpp"
#include "runtime/trv_file.hpp"
#include "saxs/ini_saxs_module.hpp"
#include "saxs/saxs_intens_module.hpp"
#include "saxs/saxs_read_module.hpp"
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

// getline drops each newline, and a final newline adds no empty element, so a 51-point output with
// one header line gives 52 entries.
std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// SetUp loads messages and the log handler, reads the shipped residue types, and builds nine
// atoms: five for residue type 1 and four for residue type 6. The settings put s on 0..0.5 with 51
// points, so the mesh step is 0.01. maxs 60 is the limit that the 61-line file exceeds.
class SaxsCommands : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    test::build_model(*mdl, std::vector<test::ResidueSpec>{
                                {1, {{"N", {0, 0, 0}}, {"CA", {1.5f, 0, 0}}, {"C", {2, 1.4f, 0}}, {"O", {1.5f, 2.5f, 0}},
                                     {"CB", {2, -1, 1}}}},
                                {6, {{"N", {3.3f, 1.4f, 0}}, {"CA", {4, 2.6f, 0}}, {"C", {5.5f, 2.5f, 0}},
                                     {"O", {6, 1.4f, 0}}}}});
    in.s_min = 0.0;
    in.s_max = 0.5;
    in.maxs = 60;
    in.ns = 51;
    in.natomtyp = 15;
    in.represtyp = "allh";
    file = (test::trvlib_dir() / "saxs_atoms.lib").string();
    in.formfactor_file = file;
    in.wswitch = "unity";
    in.s_low = 0.0;
    in.s_hi = 0.5;
    in.spaceflag = "reciprocal";
    in.rho_solv = 0.334;
    in.nr = 40;
    in.dr = 0.5;
    in.nr_exp = 50;
    in.dr_exp = 1.0;
  }
  void setup(saxsdata& sx, const ini_saxs_module::saxs_settings& s,
             const std::vector<int>& atoms = {1, 2, 3, 4, 5, 6, 7, 8, 9})
  {
    int ierr = -1;
    ini_saxs_module::ini_saxs(sx, *mdl, atoms.data(), static_cast<int>(atoms.size()), s, ierr);
    ASSERT_EQ(ierr, 0);
  }
  int intens(saxsdata& sx, const std::string& name, bool fit)
  {
    int ierr = -1;
    // Output names are resolved inside dir, so an output that was refused can be checked for
    // absence there.
    saxs_intens_module::saxs_intens(*mdl, sx, (dir / name).string(), fit, ierr);
    return ierr;
  }
  int read(saxsdata& sx, const std::string& text, const std::string& name = "measured.dat")
  {
    int ierr = -1;
    trv_saxs_read(&sx, dir.write(name, text).c_str(), &ierr);
    return ierr;
  }
  // A measured file from the model's own profile times 2, with errors.
  std::string measured_text(saxsdata& sx, bool errors)
  {
    saxsdata& probe = *scratch;
    setup(probe, in);
    EXPECT_EQ(intens(probe, "probe.dat", false), 0);
    std::string text = "# s I sigma\n";
    for (int i = 1; i <= probe.ns; ++i) {
      text += std::to_string(probe.s(i)) + " " + std::to_string(2.0 * probe.intensity(i));
      if (errors) text += " " + std::to_string(0.05 * probe.intensity(i) + 0.1);
      text += "\n";
    }
    (void)sx;
    return text;
  }

  test::Libraries libs;
  test::Model mdl;
  test::SaxsData sx, other, scratch;
  test::TempDir dir;
  ini_saxs_module::saxs_settings in;
  std::string file;
};

TEST_F(SaxsCommands, IntensityFiles)
{
  // Header plus 51 lines of 44 characters: s in the first 22 columns and the intensity after it.
  // plain[i] is point i because plain[0] is the header.
  setup(*sx, in);
  ASSERT_EQ(intens(*sx, "plain.dat", false), 0);
  const std::vector<std::string> plain = lines_of(test::read_file(dir / "plain.dat"));
  ASSERT_EQ(plain.size(), 52u);
  EXPECT_EQ(plain[0], "#  nmesh=     51 meshdens=     0.0100000");
  EXPECT_EQ(plain[1].size(), 44u);
  EXPECT_EQ(plain[1].substr(0, 22), "               0.00000");
  EXPECT_NEAR(std::stod(plain[11].substr(22)), sx->intensity(11), 5e-6);

  ASSERT_EQ(read(*sx, measured_text(*sx, true)), 0);
  sx->use_offset = true;
  ASSERT_EQ(intens(*sx, "fit.dat", true), 0);
  EXPECT_NEAR(sx->scale, 2.0, 1e-4);
  const std::vector<std::string> fit = lines_of(test::read_file(dir / "fit.dat"));
  ASSERT_EQ(fit.size(), 52u);
  // Fit lines hold s in 7 columns, two blanks, the model intensity in 22 columns, two blanks, then
  // the measured value plus offset. fit[2] is point 2, s = 0.01.
  EXPECT_EQ(fit[2].size(), 7u + 2 + 22 + 2 + 22);
  EXPECT_EQ(fit[2].substr(0, 9), " 0.0100  ");
  EXPECT_NEAR(std::stod(fit[2].substr(31)), sx->int_exp(2) + sx->offset, 5e-6);
  EXPECT_NEAR(std::stod(fit[2].substr(9, 22)), sx->intensity(2), 5e-6);

  struct Failure {
    const char* name;
    const char* spaceflag;
    int nr;
    std::string target;
  };
  // Each case returns 1 and writes no file. intensity(3) = -7 is a sentinel: an unknown space
  // leaves it alone, while an unopenable output is only found after the profile was recomputed.
  for (const Failure& c : {Failure{"unknown space", "fourier", 40, "a.dat"}, Failure{"P(r) overflow", "real", 3, "b.dat"},
                           Failure{"unopenable file", "reciprocal", 40, "missing/c.dat"}}) {
    SCOPED_TRACE(c.name);
    sx->spaceflag = std::string_view(c.spaceflag);
    sx->nr = c.nr;
    sx->intensity(3) = -7.0;
    test::LogCapture log;
    EXPECT_EQ(intens(*sx, c.target, false), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / c.target));
    if (std::string(c.spaceflag) == "fourier") {
      EXPECT_TRUE(log.contains(" \nsaxs_intens: unrecognized spaceflag: fourier"));
      EXPECT_EQ(sx->intensity(3), -7.0);
    }
    // nr 3 is too few bins for the model's P(r), which gives one record of message 705.
    if (c.nr == 3) EXPECT_EQ(log.count_message(705), 1);
    if (c.target == "missing/c.dat") EXPECT_NE(sx->intensity(3), -7.0);  // the profile was computed
  }
}

TEST_F(SaxsCommands, MeasuredIntensityFiles)
{
  struct Case {
    const char* name;
    std::string text;
    int ierr;
    int ns;
  };
  // Expected ierr and resulting ns per text. Only a "#" in the first column marks a comment: " #x"
  // and a blank line are errors. A failure with no data keeps ns 51.
  const Case cases[] = {
      {"three points with errors", "0.0 10 1\n0.1 8 2\n0.2 4 0.5\n", 0, 3},
      {"last line without error", "0.0 10 1\n# note\n0.1 8\n0.2 4\n", 0, 3},
      {"blank line", "0.0 10 1\n\n0.2 4 1\n", 1, 3},
      {"blank then hash", "0.0 10 1\n #x\n0.2 4 1\n", 1, 3},
      {"no data", "# nothing\n", 1, 51},
      {"bad number", "0.0 10 1\n0.1 x 1\n", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup(*sx, in);
    test::LogCapture log;
    EXPECT_EQ(read(*sx, c.text), c.ierr);
    EXPECT_EQ(sx->ns, c.ns);
    if (c.ierr == 0) {
      EXPECT_TRUE(log.contains("saxs_read: ns other than specified in ini_saxs"));
      EXPECT_TRUE(log.contains("           ns_old =     51 changed to ns_file =      3"));
      // Values are read in single precision, so the expectations widen 0.2f; the three points from
      // 0 give ds = 0.2f / 2.
      EXPECT_EQ(sx->s_max, static_cast<double>(0.2f));
      EXPECT_EQ(sx->ds, static_cast<double>(0.2f) / 2);
    }
  }
  // Without errors: 0.3 I of the last line for every line without one.
  setup(*sx, in);
  ASSERT_EQ(read(*sx, "0.0 10\n0.1 8 2\n0.2 4\n"), 0);
  const double sigma0 = 0.30000001192092896 * 4.0;
  EXPECT_EQ(sx->sigma_exp(1), sigma0);
  EXPECT_EQ(sx->sigma_exp(2), 2.0);
  EXPECT_EQ(sx->w_s(1), 1.0 / sigma0);
  // The norm: single-precision running sum of (I w)^2 over the band.
  float norm = 0.0f;
  for (int i = 1; i <= 3; ++i) {
    const double p = sx->int_exp(i) * sx->w_s(i);
    // Each product is in double, but the running sum is rounded to float at every step, so exact
    // equality needs this same order.
    norm = static_cast<float>(static_cast<double>(norm) + p * p);
  }
  EXPECT_EQ(sx->norm, static_cast<double>(norm));
  // More lines than maxs: the two lines, nothing changed.
  setup(*sx, in);
  std::string many;
  for (int i = 0; i < 61; ++i) many += std::to_string(0.01 * i) + " 1 1\n";
  test::LogCapture log;
  // 61 data lines exceed maxs 60: the read fails and ns stays 51.
  EXPECT_EQ(read(*sx, many), 1);
  EXPECT_TRUE(log.contains("more frequencies than specified in ini_saxs(maxs)"));
  EXPECT_EQ(sx->ns, 51);
  // A compressed copy reads the same.
  const std::string text = "0.0 10 1\n0.1 8 2\n0.2 4 0.5\n";
  const auto plain = dir.write("same.dat", text);
  // -k keeps same.dat, and the reader must return the same values from the gzip copy.
  ASSERT_TRUE(test::run_program({"gzip", "-k", "-f", plain.string()}));
  setup(*sx, in);
  int ierr = -1;
  trv_saxs_read(sx.get(), (plain.string() + ".gz").c_str(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(sx->int_exp(3), 4.0);
  EXPECT_EQ(sx->sigma_exp(3), 0.5);
  // A file that cannot be opened.
  trv_saxs_read(sx.get(), (dir / "none.dat").c_str(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
}

TEST_F(SaxsCommands, MeasuredDistanceDistribution)
{
  setup(*sx, in);
  test::LogCapture log;
  int ierr = -1;
  // Four rows of r and P without sigma give nr_exp 4, dr_exp 2 from the spacing, sigma 1.0 and a
  // notice.
  trv_saxs_pr_read(sx.get(), dir.write("pr.dat", "0 0\n2 5\n4 7\n6 1\n").c_str(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(sx->nr_exp, 4);
  EXPECT_EQ(sx->dr_exp, 2.0);
  EXPECT_EQ(sx->p_r_sig(3), 1.0);
  EXPECT_EQ(sx->p_r_exp(3), 7.0);
  EXPECT_TRUE(log.contains("saxs_p_r_read: No experimental error specified"));
  EXPECT_TRUE(log.contains("saxs_pr_read: nr_exp =      4"));
  EXPECT_TRUE(log.contains("saxs_pr_read: dr_exp =  2.00000"));
  // A file with only a comment is a format error and leaves nr_exp at 4.
  trv_saxs_pr_read(sx.get(), dir.write("pr2.dat", "# only\n").c_str(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(test::current_error().code, TRV_FILE_FORMAT_ERROR);
  EXPECT_EQ(sx->nr_exp, 4);
}

// The committed measured profiles of tests/data/saxs (tools/
// make_saxs_fixtures.py: twice the helix's Debye profile, 41 points of
// s = 0..0.4, sigma 0.05 I + 0.1; its P(r) in 1 A bins).
TEST_F(SaxsCommands, CommittedMeasuredFiles)
{
  const std::filesystem::path data = std::filesystem::path(TRV_TEST_DATA_DIR) / "saxs";
  auto read_fixture = [&](saxsdata& s, const char* name) {
    int ierr = -1;
    trv_saxs_read(&s, (data / name).c_str(), &ierr);
    return ierr;
  };
  // other keeps the reference helix_measured.dat, and the cases compare to it; the expected values
  // are floats widened.
  setup(*other, in);
  ASSERT_EQ(read_fixture(*other, "helix_measured.dat"), 0);
  EXPECT_EQ(other->ns, 41);
  EXPECT_EQ(other->s_max, static_cast<double>(0.4f));
  EXPECT_EQ(other->int_exp(1), static_cast<double>(1.32740566e+05f));
  EXPECT_EQ(other->sigma_exp(41), static_cast<double>(1.35779275e+03f));
  struct Case {
    const char* name;
    int ierr;
    int ns;
    bool same_profile;  // int_exp as helix_measured.dat
  };
  const Case cases[] = {
      {"helix_measured.dat.gz", 0, 41, true},
      {"helix_comments.dat", 0, 41, true},
      {"helix_no_sigma.dat", 0, 41, true},
      {"helix_zero_sigma.dat", 0, 41, true},
      {"helix_one_line.dat", 0, 1, false},
      {"helix_blank_line.dat", 1, 42, false},  // the blank line counts as a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup(*sx, in);
    test::LogCapture log;
    EXPECT_EQ(read_fixture(*sx, c.name), c.ierr);
    EXPECT_EQ(sx->ns, c.ns);
    if (c.same_profile)
      for (int i = 1; i <= 41; ++i) EXPECT_EQ(sx->int_exp(i), other->int_exp(i)) << i;
  }
  // Without sigma: 0.3 I of the last line everywhere; a zero sigma: an
  // infinite weight; one line: s_min = s_max = 0.1.
  setup(*sx, in);
  ASSERT_EQ(read_fixture(*sx, "helix_no_sigma.dat"), 0);
  EXPECT_EQ(sx->sigma_exp(7), 0.30000001192092896 * other->int_exp(41));
  setup(*sx, in);
  ASSERT_EQ(read_fixture(*sx, "helix_zero_sigma.dat"), 0);
  EXPECT_EQ(sx->sigma_exp(6), 0.0);
  // A zero sigma gives an infinite weight, 1 / 0, and leaves its neighbours' sigma as in the
  // reference.
  EXPECT_TRUE(std::isinf(sx->w_s(6)));
  EXPECT_EQ(sx->sigma_exp(7), other->sigma_exp(7));
  setup(*sx, in);
  ASSERT_EQ(read_fixture(*sx, "helix_one_line.dat"), 0);
  EXPECT_EQ(sx->s_min, static_cast<double>(0.1f));
  EXPECT_EQ(sx->s_max, static_cast<double>(0.1f));
  // With 41 points 0.01 apart from s = 0, point 11 is s = 0.1, the single line kept.
  EXPECT_EQ(sx->int_exp(1), other->int_exp(11));
  // P(r) with and without sigma: 34 points 1 A apart.
  for (const char* name : {"helix_pr.dat", "helix_pr_no_sigma.dat"}) {
    SCOPED_TRACE(name);
    setup(*sx, in);
    int ierr = -1;
    trv_saxs_pr_read(sx.get(), (data / name).c_str(), &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(sx->nr_exp, 34);
    EXPECT_EQ(sx->dr_exp, 1.0);
    EXPECT_EQ(sx->p_r_exp(2), static_cast<double>(3.48675822e+02f));
    EXPECT_EQ(sx->p_r_sig(2), std::string(name) == "helix_pr.dat" ? static_cast<double>(1.74437911e+01f) : 1.0);
  }
}

TEST_F(SaxsCommands, ChiCommand)
{
  // Both sets are fitted to the same text, twice the nine-atom profile. sx, with all nine atoms,
  // fits with scale 2 and chi near 0; other, with five atoms, cannot.
  energy_data* ed = nullptr;
  memory_energy_data::new_energy_data(ed);
  const std::string measured = measured_text(*sx, true);
  setup(*sx, in);
  ASSERT_EQ(read(*sx, measured, "m1.dat"), 0);
  setup(*other, in, {1, 2, 3, 4, 5});  // the first residue only
  ASSERT_EQ(read(*other, measured, "m2.dat"), 0);
  trv_saxsdata_pt_new(ed, 0, sx.get());
  trv_saxsdata_pt_new(ed, 1, other.get());
  // Independent sets: each its own scale and chi.
  int ierr = -1;
  trv_saxs_chifun(ed, mdl.get(), 0, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(sx->scale, 2.0, 1e-4);
  EXPECT_GT(other->scale, 2.5);
  EXPECT_LT(sx->chi, 1e-6);
  EXPECT_GT(other->chi, 1.0);
  // transfer_is: the stored (scaled) profiles, one log line.
  {
    test::LogCapture log;
    // With the transfer flag the stored profiles, already scaled by 2, are reused, so the new
    // scale is near 1.
    trv_saxs_chifun(ed, mdl.get(), 1, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_TRUE(log.contains("transfer_is = True - do not calculate I(s) again"));
    EXPECT_NEAR(sx->scale, 1.0, 1e-4);
  }
  // A mixture: chi in the first, a scale in each, unscaled profiles kept.
  sx->mixflag = true;
  other->chi = -2.0;
  {
    test::LogCapture log;
    trv_saxs_chifun(ed, mdl.get(), 0, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_TRUE(log.contains(" scalefacs(1)= "));
  }
  EXPECT_NEAR(sx->scale, 2.0, 1e-3);
  EXPECT_NEAR(other->scale, 0.0, 1e-3);
  EXPECT_LT(sx->chi, 1e-6);
  EXPECT_EQ(other->chi, -2.0);
  EXPECT_NEAR(sx->intensity(5) * 2.0, sx->int_exp(5), 1e-3 * sx->int_exp(5));  // unscaled
  // The same profile twice: no mixture fit, nothing stored.
  trv_saxsdata_pt_del(ed, 1);
  // Listing sx twice is refused with a ValueError before any chi is written.
  trv_saxsdata_pt_new(ed, 1, sx.get());
  sx->chi = -1.0;
  trv_saxs_chifun(ed, mdl.get(), 0, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(sx->chi, -1.0);
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
  trv_saxsdata_pt_del(ed, 1);
  trv_saxsdata_pt_new(ed, 1, other.get());
  // A P(r) overflow in the second set stays an error through the fit.
  other->spaceflag = std::string_view("real");
  other->nr = 2;
  // p_r is sized to the two bins of nr 2, so the overflow comes from the model's distances, not
  // from the array.
  memory_array::alloc1real8(other->p_r, 1, 2, false, "test", "p_r");
  trv_saxs_chifun(ed, mdl.get(), 0, &ierr);
  EXPECT_EQ(ierr, 1);
  // Unknown space: the record and no chi.
  {
    test::LogCapture log;
    // An unknown space in the second set stops the fit before the first set's chi is written.
    other->spaceflag = std::string_view("fourier");
    sx->chi = -1.0;
    trv_saxs_chifun(ed, mdl.get(), 0, &ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_TRUE(log.contains("saxs_intens: unrecognized spaceflag: fourier"));
    EXPECT_EQ(sx->chi, -1.0);
  }
  // Members of a mixture that differ in ns, and an empty list: refused.
  other->spaceflag = std::string_view("reciprocal");
  // 51 against 50 points is refused; after the two deletions at index 0, the test expects the
  // emptied list to be refused too.
  other->ns = 50;
  trv_saxs_chifun(ed, mdl.get(), 0, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
  trv_saxsdata_pt_del(ed, 0);
  trv_saxsdata_pt_del(ed, 0);
  trv_saxs_chifun(ed, mdl.get(), 0, &ierr);
  EXPECT_EQ(ierr, 1);
  memory_energy_data::free_energy_data(ed);
}

}  // namespace
}  // namespace trv
