// Schedule files, the schedule library, the exported schedule functions and
// the legacy schedule commands.
#include "optimize/schedule_module.hpp"

#include <tarvesse/legacy.h>
#include <tarvesse/optimizer.h>

#include "runtime/failure.hpp"
#include "runtime/sched_common.hpp"
#include "support/optimization_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace rs = trv::read_schedule_module;
namespace ws = trv::write_schedule_module;
namespace ms = trv::make_schedule_module;

// Number of restraint groups, used for every model and scale vector in these tests.
constexpr int groups = 3;

// The temporary stream is flushed and closed at the end of this statement, so the file is complete
// before any read.
void write_text(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// The failure flag of a numeric-layer call.
template <class Body>
int ierr_of(Body&& body)
{
  // ierr starts at 0, so a call that sets nothing reads as success.
  int ierr = 0;
  trv::c_boundary("test", &ierr, body);
  return ierr;
}

class Schedules : public ::testing::Test {
protected:
  // The group count is set before the model is made, so the model is built with three groups.
  void SetUp() override
  {
    trv::test::load_messages();
    trv::test::set_restraint_groups(groups);
    mdl = std::make_unique<trv::test::Model>();
  }
  trv::model& m() { return **mdl; }
  // The group number comes first, then the step, both counted from 1.
  float factor(int group, int step) { return m().scaln(group, step); }

  std::unique_ptr<trv::test::Model> mdl;
  trv::test::TempDir dir;
  std::vector<float> ones = std::vector<float>(groups, 1.0f);
};

TEST_F(Schedules, ReaderTable)
{
  // Each case gives the expected ierr and step count, each step's method and high bound, step 1's
  // factors, and how often messages 222, 221, 223 and 964 are logged.
  struct Case {
    std::string text;
    int ierr, nstep;
    std::vector<int> methods, highs;
    std::vector<float> first_factors;  // of step 1
    int n222, n221, n223, n964;
  };
  // Reader input starts with a title line and a dash line; the dash line is required.
  const std::string head = "# MTH NRNG     1     2     3\n-----------------------------\n";
  const std::vector<Case> cases = {
      // Junk after the end line is ignored; the header is skipped.
      {head + " 1  1    2  0.100 0.200 0.300\n 2  3   20  1.0 1.0 1.0\n#\njunk 1 2\n", 0, 2, {1, 3}, {2, 20},
       {0.1f, 0.2f, 0.3f}, 0, 0, 0, 0},
      {head + "#  \n 1 1 2 1 1 1\n", 0, 0, {}, {}, {}, 0, 0, 0, 0},
      {head, 0, 0, {}, {}, {}, 0, 0, 0, 0},
      {head + "3 1 12\n", 0, 1, {1}, {12}, {1.0f, 1.0f, 1.0f}, 1, 0, 0, 0},
      {head + "3 1.6 11.5 0.5\n", 0, 1, {2}, {12}, {0.5f, 1.0f, 1.0f}, 1, 0, 0, 0},
      // Numbers beyond the 32-bit range are clamped; extra numbers ignored.
      {head + "1 1e12 -1e12 2 3 4 5 6\n", 0, 1, {2147483647}, {-2147483647 - 1}, {2.0f, 3.0f, 4.0f}, 0, 0, 0, 0},
      {"# MTH NRNG\n 1 1 2 1 1 1\n", 1, 1, {}, {}, {}, 0, 1, 0, 0},
      // A short step line ends the read; earlier steps stay.
      {head + " 1 1 4 1 1 1\n 2 *****\n 3 1 5 1 1 1\n", 1, 1, {1}, {4}, {1.0f, 1.0f, 1.0f}, 0, 0, 0, 1},
      {std::string("\x01\x02\xff\n", 4) + head + std::string("\x7f\x80 1 2\n", 7), 1, 0, {}, {}, {}, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    trv::test::Model fresh;
    write_text(dir / "s.sch", c.text);
    trv::test::LogCapture log;
    EXPECT_EQ(ierr_of([&] { rs::read_schedule((dir / "s.sch").string(), *fresh, groups, ones); }), c.ierr);
    EXPECT_EQ(fresh->nstep, c.nstep);
    // The fresh model's current step is 1, and the reader does not change it.
    EXPECT_EQ(fresh->istep, 1);
    for (std::size_t s = 0; s < c.methods.size(); ++s) {
      EXPECT_EQ(fresh->method[s], c.methods[s]);
      // The low bound of every step read is 0, whatever the file says.
      EXPECT_EQ(fresh->rsrrng[s][0], 0);
      EXPECT_EQ(fresh->rsrrng[s][1], c.highs[s]);
    }
    for (std::size_t t = 0; t < c.first_factors.size(); ++t)
      EXPECT_FLOAT_EQ(fresh->scaln(static_cast<int>(t) + 1, 1), c.first_factors[t]);
    EXPECT_EQ(log.count_message(222), c.n222);
    EXPECT_EQ(log.count_message(221), c.n221);
    EXPECT_EQ(log.count_message(223), c.n223);
    EXPECT_EQ(log.count_message(964), c.n964);
  }
}

TEST_F(Schedules, ScaleVectorAndStepLimit)
{
  // A single "-" line is enough to satisfy the dash-line check.
  const std::string head = "-\n";
  std::string steps;
  for (int s = 1; s <= 60; ++s) steps += std::to_string(s) + " 1 " + std::to_string(s) + " 1 2 3\n";
  const std::vector<float> scale = {2.0f, 0.5f, 0.0f};
  // Within the limit the scale vector multiplies every step; a line over
  // 512 characters is cut, its tail not read.
  write_text(dir / "ok.sch", head + "1 1 1 1 2 3\n2 1 2 1 2 3" + std::string(600, ' ') + "junk\n");
  trv::test::LogCapture log;
  m().istep = 7;
  EXPECT_EQ(ierr_of([&] { rs::read_schedule((dir / "ok.sch").string(), m(), groups, scale); }), 0);
  EXPECT_EQ(m().nstep, 2);
  EXPECT_EQ(m().istep, 7);
  for (int s = 1; s <= 2; ++s) {
    // File factors 1, 2, 3 times scale 2, 0.5, 0 give 2, 1 and 0.
    EXPECT_FLOAT_EQ(factor(1, s), 2.0f);
    EXPECT_FLOAT_EQ(factor(2, s), 1.0f);
    EXPECT_FLOAT_EQ(factor(3, s), 0.0f);
  }
  EXPECT_FLOAT_EQ(factor(1, 2), 2.0f);
  // A 51st step: 50 steps kept, unscaled.
  write_text(dir / "long.sch", head + steps);
  log.clear();
  // The 51st step fails with message 223 and names the limit MAXSCH. The 50 kept steps are not
  // scaled: group 1 stays at its file value 1, not 2.
  EXPECT_EQ(ierr_of([&] { rs::read_schedule((dir / "long.sch").string(), m(), groups, scale); }), 1);
  EXPECT_EQ(m().nstep, 50);
  EXPECT_EQ(log.count_message(223), 1);
  EXPECT_TRUE(log.contains("MAXSCH"));
  EXPECT_FLOAT_EQ(factor(1, 50), 1.0f);
  EXPECT_EQ(m().rsrrng[49][1], 50);
}

TEST_F(Schedules, WriterColumnsAndRoundTrip)
{
  m().nstep = 3;
  // 1000000 does not fit the five-wide range column, so it is written as "*****". Method 123
  // widens its column, and the low bound 7 is not written.
  m().method[0] = 1, m().rsrrng[0][1] = 1000000;
  m().method[1] = 123, m().rsrrng[1][1] = 12345, m().rsrrng[1][0] = 7;
  m().method[2] = 2, m().rsrrng[2][1] = 8;
  const float wide[] = {0.5f, 10.0f, 123.456f, -0.5f};
  for (int t = 1; t <= groups; ++t) m().scaln(t, 1) = 1.0f;
  m().scaln(1, 2) = wide[0], m().scaln(2, 2) = wide[1], m().scaln(3, 2) = wide[2];
  m().scaln(1, 3) = wide[3], m().scaln(2, 3) = 0.25f, m().scaln(3, 3) = 0.0f;
  // ierr starts at 1, so the assert shows the writer cleared it.
  int ierr = 1;
  trv_top_write_schedule(mdl->get(), "w.sch", dir.path().c_str(), &ierr);
  ASSERT_EQ(ierr, 0);
  const std::string text = trv::test::read_file(dir / "w.sch");
  EXPECT_EQ(text, "# MTH NRNG     1     2     3\n"
                  "-----------------------------\n"
                  " 1  1 *****  1.000 1.000 1.000\n"
                  " 2 123 12345  0.500 10.000 123.456\n"
                  " 3  2    8 -0.500 0.250 0.000\n");
  // Step 1's "*****" does not read back: only what precedes it stays.
  trv::test::Model back;
  trv::test::LogCapture log;
  EXPECT_EQ(ierr_of([&] { rs::read_schedule((dir / "w.sch").string(), *back, groups, ones); }), 1);
  EXPECT_EQ(back->nstep, 0);
  // Without it the round trip keeps methods, high bounds and factors.
  m().rsrrng[0][1] = 99999;
  trv_top_write_schedule(mdl->get(), (dir / "w2.sch").c_str(), "", &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(ierr_of([&] { rs::read_schedule((dir / "w2.sch").string(), *back, groups, ones); }), 0);
  ASSERT_EQ(back->nstep, 3);
  EXPECT_EQ(log.count_message(222), 0);
  for (int s = 1; s <= 3; ++s) {
    EXPECT_EQ(back->method[s - 1], m().method[s - 1]);
    EXPECT_EQ(back->rsrrng[s - 1][0], 0);
    EXPECT_EQ(back->rsrrng[s - 1][1], m().rsrrng[s - 1][1]);
    // Factors are written with three decimals, so the values read back are compared to within
    // 5e-4.
    for (int t = 1; t <= groups; ++t) EXPECT_NEAR(back->scaln(t, s), m().scaln(t, s), 5e-4f);
  }
}

// A four-section library: high bounds 2, 4, 8, 9999 with K = 2 in the
// first; 2, 4, 6, 9999, 9999 with a K of two blanks in the second; a K that
// is not a number in the third; no dash line in the fourth.
const char* const library_text =
    "# schedule library fixture\n"
    "#SCHEDULE  2 first\n"
    "# MTH NRNG\n---\n"
    " 1  1    2  0.1 0.1 0.1\n 2  1    4  0.2 0.2 0.2\n 3  1    8  0.3 0.3 0.3\n 4  1 9999  0.4 0.4 0.4\n#\n"
    "#SCHEDULE    second\n---\n 1  3    2  0.5 0.5 0.5\n 2  3    4  0.6 0.6 0.6\n 3  3    6  0.7 0.7 0.7\n"
    " 4  3 9999  0.8 0.8 0.8\n 5  3 9999  0.9 0.9 0.9\n#\n"
    "#SCHEDULE ab third\n---\n 1  1    2  1 1 1\n#\n"
    "#SCHEDULE  1 fourth\nno dashes\n";

TEST_F(Schedules, LibrarySections)
{
  const std::string lib = (dir / "sched.lib").string();
  write_text(lib, library_text);
  struct Case {
    int section, nres, ierr, nstep;
    std::vector<float> factors;  // group 1 of steps 1..nstep
    int message;
  };
  const std::vector<Case> cases = {
      {1, 5, 0, 3, {0.1f, 0.2f, 0.4f}, 0},       // 8 > 5 ends at step 3, which takes step 4's factors
      {1, 50, 0, 4, {0.1f, 0.2f, 0.3f, 0.4f}, 0},  // 9999 never cuts
      {1, 1, 0, 1, {0.1f}, 0},
      {2, 5, 0, 3, {0.5f, 0.6f, 0.7f}, 0},  // K of two blanks: 0, nothing copied
      {3, 5, 1, 1, {1.0f}, 965},  // the schedule unchanged
      {4, 5, 1, 1, {1.0f}, 221},
      {5, 5, 1, 1, {1.0f}, 965},
  };
  const std::vector<float> scale = {2.0f, 1.0f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section * 1000 + c.nres);
    trv::test::Model fresh;
    trv::test::LogCapture log;
    EXPECT_EQ(ierr_of([&] { ms::make_schedule(lib, c.section, *fresh, groups, c.nres, scale); }), c.ierr);
    EXPECT_EQ(fresh->nstep, c.nstep);
    // Scale 2 applies to group 1 only, and only when the build succeeds. A failed build leaves the
    // fresh factors at 1.0.
    const float applied = c.ierr ? 1.0f : 2.0f;
    for (std::size_t s = 0; s < c.factors.size(); ++s) {
      EXPECT_FLOAT_EQ(fresh->scaln(1, static_cast<int>(s) + 1), c.factors[s] * applied);
      EXPECT_FLOAT_EQ(fresh->scaln(2, static_cast<int>(s) + 1), c.factors[s]);
    }
    if (c.message) EXPECT_EQ(log.count_message(c.message), 1);
  }
}

TEST_F(Schedules, ExportedUpdateCheckAndMethod)
{
  // The address of scaln serves as the opaque schedule handle for the exported functions.
  void* sched = &m().scaln;
  m().nstep = 2;
  m().method[0] = 1, m().method[1] = 3;
  m().rsrrng[1][0] = 4, m().rsrrng[1][1] = 9;
  struct Case {
    int istep, req_low, req_high, ierr, low, high, istep_after, n451, n452;
  };
  const std::vector<Case> cases = {
      {2, -999, -999, 0, 4, 9, 2, 0, 0},
      {2, 1, 30, 0, 1, 30, 2, 0, 0},
      {7, -999, 30, 0, 4, 30, 2, 1, 0},
      {0, 5, -999, 0, 5, 9, 2, 1, 0},
      {7, 5, 6, 0, 5, 6, 7, 0, 0},  // nothing requested from the step: no check
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.istep * 100 + c.req_low);
    m().istep = c.istep;
    trv::test::LogCapture log;
    const int req[2] = {c.req_low, c.req_high};
    int low = -1, high = -1, ierr = -1;
    trv_schedule_update(sched, req, &low, &high, &ierr);
    EXPECT_EQ(ierr, c.ierr);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(m().istep, c.istep_after);
    EXPECT_EQ(log.count_message(451), c.n451);
  }
  // Checking clamps step 9 to nstep 2, and the optimizer reported is step 2's method, 3.
  m().istep = 9;
  int ierr = -1;
  trv_schedule_check(sched, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(m().istep, 2);
  EXPECT_EQ(trv_schedule_optimizer_get(sched), 3);
  // No steps: 451 then 452, and failure.
  m().nstep = 0;
  trv::test::LogCapture log;
  trv_schedule_check(sched, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(451), 1);
  EXPECT_EQ(log.count_message(452), 1);
  const int req[2] = {-999, 3};
  int low = 0, high = 0;
  // With no steps, the low bound cannot be taken from a step, so the update fails.
  trv_schedule_update(sched, req, &low, &high, &ierr);
  EXPECT_EQ(ierr, 1);
}

TEST_F(Schedules, LegacyCommands)
{
  const std::string lib = (dir / "sched.lib").string();
  write_text(lib, library_text);
  // The legacy commands find the library through this shared path.
  trv::sched_common::schlib = lib;
  const int range[2] = {1, 30};
  int ierr = -1;
  // A scale vector of the wrong length, then a model without atoms.
  trv::test::LogCapture log;
  // A scale vector of groups − 1 entries is rejected with message 683. The call that follows fails
  // with 582 because the model has no atoms yet.
  trv_top_make_schedule(mdl->get(), 1, range, ones.data(), groups - 1, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(683), 1);
  trv_top_make_schedule(mdl->get(), 1, range, ones.data(), groups, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(582), 1);
  trv_top_read_schedule(mdl->get(), lib.c_str(), ones.data(), groups + 1, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(683), 2);
  EXPECT_EQ(m().nstep, 1);
  // On a model of 5 residues the current step is clamped into 1..nstep.
  trv::test::build_restrained_chain(m(), 5);
  for (const auto& [before, after] : std::vector<std::pair<int, int>>{{7, 3}, {0, 1}, {2, 2}}) {
    m().istep = before;
    trv_top_make_schedule(mdl->get(), 1, range, ones.data(), groups, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(m().nstep, 3);
    EXPECT_EQ(m().istep, after);
  }
  EXPECT_EQ(m().rsr.span_range[0], 1);
  EXPECT_EQ(m().rsr.span_range[1], 30);
  // A failed build leaves the current step alone.
  m().istep = 9;
  // Section 3's non-numeric K fails the build, and the current step keeps its 9.
  trv_top_make_schedule(mdl->get(), 3, range, ones.data(), groups, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(m().istep, 9);
}

// Every section of the library this project ships.
TEST_F(Schedules, ShippedLibraryReadsCleanly)
{
  const std::string lib = (trv::test::trvlib_dir() / "sched.lib").string();
  const std::string text = trv::test::read_file(lib);
  int sections = 0;
  // Counts the sections by each "#SCHEDULE" that starts a line after the first.
  for (std::size_t at = text.find("\n#SCHEDULE"); at != std::string::npos; at = text.find("\n#SCHEDULE", at + 1))
    ++sections;
  ASSERT_GE(sections, 3);
  trv::test::set_restraint_groups(39);
  const std::vector<float> unit(39, 1.0f);
  std::vector<int> lengths;
  for (int section = 1; section <= sections; ++section) {
    SCOPED_TRACE(section);
    trv::test::Model fresh;
    trv::test::LogCapture log;
    // nres 100000 is above every high bound except 9999, so no section is cut early.
    ASSERT_EQ(ierr_of([&] { ms::make_schedule(lib, section, *fresh, 39, 100000, unit); }), 0);
    EXPECT_EQ(log.count_message(222), 0);
    EXPECT_EQ(log.text().find("truncat"), std::string::npos);
    const int n = fresh->nstep;
    ASSERT_GE(n, 3);
    for (int s = 2; s <= n; ++s)
      if (fresh->rsrrng[s - 2][1] != 9999) EXPECT_LT(fresh->rsrrng[s - 2][1], fresh->rsrrng[s - 1][1]);
    EXPECT_EQ(fresh->rsrrng[n - 1][1], 9999);
    for (int s = 1; s <= n; ++s) EXPECT_EQ(fresh->method[s - 1], 1);
    lengths.push_back(n);
  }
  // The sections differ in length.
  std::sort(lengths.begin(), lengths.end());
  // After sorting, std::unique returns end only when no two lengths are equal.
  EXPECT_EQ(std::unique(lengths.begin(), lengths.end()), lengths.end());
}

}  // namespace
