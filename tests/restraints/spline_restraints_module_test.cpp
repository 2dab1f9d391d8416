// Spline precomputation of spline restraints: one dimension (open, closed,
// two points, the feature-count switch) and grids of two and three
// dimensions (against an independent solver). Conversion of restraints to
// splines: the grid, the range rule and its refusals, the picked list, the
// plot files, the in-place conversion of the last restraint and the C
// function.
#include "restraints/spline_restraints_module.hpp"

#include "energy/e_spline_module.hpp"
#include "energy/objective_function_routines.hpp"
#include "energy/objective_terms.hpp"
#include "objects/restr_common.hpp"
#include "objects/user_features.hpp"
#include "residues/atom_residue_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"
#include "support/user_callbacks.hpp"

#include <tarvesse/restraints.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace sr = trv::spline_restraints_module;

// A one-dimensional restraint: header (kind, lower end, upper end, spacing,
// slopes 0), the values, room for the second derivatives.
std::vector<float> one_dimension(float kind, float lower, float h, const std::vector<float>& y, bool closed_range = false)
{
  // An open table of n points spans n - 1 spacings. A closed one spans n, because its last
  // interval returns to the first point: 5 closed points of spacing 0.4 from 0 end at 2.0.
  const auto n = static_cast<float>(y.size());
  std::vector<float> p = {kind, lower, lower + (closed_range ? n : n - 1) * h, h, 0.0f, 0.0f};
  p.insert(p.end(), y.begin(), y.end());
  // The second-derivative slots start at -7, so each test can see that tospl wrote every one of
  // them.
  p.resize(p.size() + y.size(), -7.0f);
  return p;
}

// Word 1 is the point count and word 6 the feature count. Word 5 starts at 0, and tospl sets it to
// the parameter count, 6 + 2n for one dimension (16 for 5 points).
std::vector<int> block_1d(int n, int features) { return {10, n, 1, 1, 2, 0, features}; }

TEST(SplinePrecomputation, LineGetsNoCurvatureAndItsSlopeAtBothEnds)
{
  for (const int features : {0, 1}) {
    std::vector<float> y;
    // The values fall by 0.8 * 0.25 per point, a line of slope -0.8 over spacing 0.25. So for
    // either feature count, tospl must give zero second derivatives at p[11..15] and write -0.8
    // into both end slopes.
    for (int i = 0; i < 5; ++i) y.push_back(1.5f - 0.8f * static_cast<float>(i) * 0.25f);
    std::vector<float> p = one_dimension(1.0f, 2.0f, 0.25f, y);
    std::vector<int> block = block_1d(5, features);
    sr::tospl(p, block);
    for (int i = 11; i < 16; ++i) EXPECT_NEAR(p[static_cast<std::size_t>(i)], 0.0f, 1e-4f);
    EXPECT_NEAR(p[4], -0.8f, 1e-5f);
    EXPECT_NEAR(p[5], -0.8f, 1e-5f);
    EXPECT_EQ(block[5], 16) << "features " << features;
  }
}

TEST(SplinePrecomputation, TwoPointsGiveTheirSecant)
{
  // With two points, the slope is the secant (3.5 - 2) / 0.5 = 3 at both ends, and both second
  // derivatives are 0.
  std::vector<float> p = one_dimension(1.0f, 0.0f, 0.5f, {2.0f, 3.5f});
  std::vector<int> block = block_1d(2, 1);
  sr::tospl(p, block);
  EXPECT_EQ(p[8], 0.0f);
  EXPECT_EQ(p[9], 0.0f);
  EXPECT_FLOAT_EQ(p[4], 3.0f);
  EXPECT_FLOAT_EQ(p[5], 3.0f);
  EXPECT_EQ(block[5], 10);
}

TEST(SplinePrecomputation, ClosedTableGetsPeriodicSecondDerivatives)
{
  const std::vector<float> y = {1.0f, 3.0f, 2.0f, -1.0f, 0.5f};
  std::vector<float> p = one_dimension(-1.0f, 0.0f, 0.4f, y, true);
  std::vector<int> block = block_1d(5, 1);
  sr::tospl(p, block);
  // tools/spline_reference.py (SciPy, periodic ends).
  const float want[] = {28.9772727f, -28.9772727f, -25.5681818f, 56.25f, -30.6818182f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(p[static_cast<std::size_t>(11 + i)], want[i], 1e-3f);
  std::vector<float> y2(p.begin() + 11, p.end());
  // p[4] must equal the slope that dsplint reads at 0 from the computed table, using the closed
  // upper end 2.0.
  EXPECT_FLOAT_EQ(p[4], trv::e_spline_module::dsplint(-1.0f, y, y2, 0.0f, 0.0f, 2.0f, 0.4f, 0.0f, 0.0f));
  EXPECT_EQ(block[5], 16);
}

TEST(SplinePrecomputation, OpenGridOfThreeByFourFillsBothTables)
{
  // Headers: dimension 1 three points (h 0.5), dimension 2 four points (h 1);
  // slopes set by the caller.
  std::vector<float> p = {1.0f, 0.0f, 1.0f, 0.5f, 11.0f, 12.0f, 1.0f, -1.0f, 2.0f, 1.0f, 13.0f, 14.0f};
  // The values are stored with dimension 1 varying fastest, 3 per row for 4 rows, at p[12..23].
  // The tables of dimension 1 and dimension 2 follow at p[24..35] and p[36..47], giving 48
  // parameters.
  std::vector<float> values;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) values.push_back(static_cast<float>((i * i * (j + 1)) % 5) - 0.5f * static_cast<float>(j * j));
  p.insert(p.end(), values.begin(), values.end());
  p.resize(48, -7.0f);
  // Words 1 and 7 hold the point counts 3 and 4 of the two dimensions, and word 6 holds the
  // feature count 2.
  std::vector<int> block = {10, 3, 1, 1, 2, 0, 2, 4, 1, 0};
  sr::tospl(p, block);

  for (int k = 0; k < 12; ++k) EXPECT_EQ(p[static_cast<std::size_t>(12 + k)], values[static_cast<std::size_t>(k)]);
  // Each row of 3 must match, exactly, a one-dimensional open spline of spacing 0.5, and each
  // column of 4 one of spacing 1.
  for (int j = 0; j < 4; ++j) {
    std::vector<float> row(values.begin() + 3 * j, values.begin() + 3 * j + 3), want(3);
    trv::e_spline_module::mkspline_open(0.5f, row, want);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[static_cast<std::size_t>(24 + 3 * j + i)], want[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < 3; ++i) {
    std::vector<float> column, want(4);
    for (int j = 0; j < 4; ++j) column.push_back(values[static_cast<std::size_t>(i + 3 * j)]);
    trv::e_spline_module::mkspline_open(1.0f, column, want);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(p[static_cast<std::size_t>(36 + i + 3 * j)], want[static_cast<std::size_t>(j)]);
  }
  // The nonzero slopes given in the headers come back unchanged.
  EXPECT_EQ(p[4], 11.0f);
  EXPECT_EQ(p[5], 12.0f);
  EXPECT_EQ(p[10], 13.0f);
  EXPECT_EQ(p[11], 14.0f);
  EXPECT_EQ(block[5], 48);
}

// The grid of tools/spline_reference.py: 2 x 3 x 4 points, dimension 1 open
// (h 1), dimension 2 closed (h 0.5), dimension 3 open (h 2); each table
// compared with SciPy's CubicSpline along every grid line.
TEST(SplinePrecomputation, ThreeDimensionalGridAgreesWithAnIndependentSolver)
{
  // Three headers of 6, then 24 values and three tables of 24, give 18 + 4 * 24 = 114 parameters.
  std::vector<float> p = {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f,  -1.0f, 0.0f, 1.5f, 0.5f, 0.0f, 0.0f,
                          1.0f, 0.0f, 6.0f, 2.0f, 0.0f, 0.0f};
  const std::vector<float> values = {1, 2, 0, 0, 1, 2, 1.125f, 1.875f, 0.25f, 0, 1.375f, 2.125f,
                                     2, 4, 2, 3, 4, 6, 4.375f, 10.625f, 6.75f, 12, 11.125f, 17.375f};
  // Dimension 1 has two points per grid line, so its table is all zero, as in the two-point case.
  const std::vector<std::vector<float>> tables = {
      std::vector<float>(24, 0.0f),
      {-8, -16, 16, 32, -8, -16, -5, -13, 16, 32, -11, -19, 16, 8, 16, 32, -32, -40, 73, 65, 16, 32, -89, -97},
      {0, 0, 0, 0, 0, 0, 0.15f, 0.45f, 0.3f, 0.6f, 0.45f, 0.75f, 0.525f, 1.575f, 1.05f, 2.1f, 1.575f, 2.625f,
       0, 0, 0, 0, 0, 0}};
  p.insert(p.end(), values.begin(), values.end());
  p.resize(18 + 4 * 24, -7.0f);
  // Words 1, 7 and 10 hold the point counts 2, 3 and 4.
  std::vector<int> block = {10, 2, 1, 1, 2, 0, 3, 3, 1, 0, 4, 1, 0};
  sr::tospl(p, block);
  // The tolerance becomes relative above magnitude 1, since table entries reach 97.
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t g = 0; g < 24; ++g)
      EXPECT_NEAR(p[18 + (k + 1) * 24 + g], tables[k][g], 1e-4f * std::max(1.0f, std::fabs(tables[k][g])))
          << "table " << k + 1 << ", point " << g + 1;
  EXPECT_EQ(block[5], 114);
}

// ---- Conversion to splines ----------------------------------------------------------

namespace ofr = trv::objective_function_routines;
namespace rr = trv::restraint_routines;

// Restraint i of the set: block, atoms and parameter view.
struct stored {
  std::vector<int> block, atoms;
  std::vector<float> params;
};

// A model of 10 residues of 4 atoms with every dynamic term off, 39
// physical groups and the shipped residue types.
class Conversion : public ::testing::Test {
protected:
  // The restraint module's globals are set before the model is built. Atom a sits at x = 1.2a, so
  // every pair of atoms is a nonzero distance apart. The residue types must load before any
  // conversion runs.
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::restr_common::nphycns = 39;
    trv::restr_common::nmthcns = 10;
    trv::restr_common::nfeats = 12;
    trv::restr_common::maxresf = 2;
    notes.on();
    trv::test::build_model(*mdl, {{"A", 1, 10, 1, 4}});
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.x(a) = 1.2f * static_cast<float>(a);
      mdl->cd.y(a) = 0.3f * static_cast<float>(a % 3);
      mdl->cd.z(a) = 0.0f;
    }
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  }

  void add(int form, int modality, int type, int group, std::vector<int> atoms, std::vector<float> params)
  {
    rr::addone(rsr(), atoms, params, form, modality, type, group);
  }
  trv::restraints& rsr() { return mdl->rsr; }
  // Copies the picked list indcsr(1..npick).
  std::vector<int> picked() { return {&rsr().indcsr(1), &rsr().indcsr(1) + rsr().npick}; }

  // Copies the block, atoms and parameters, so the stored values stay valid after later appends.
  stored restraint(int i)
  {
    const int s = rsr().ispec(i);
    const auto b = ofr::get_restraint_block(rsr(), i, s);
    const auto a = ofr::get_restraint_atoms(rsr(), i, s);
    const auto p = ofr::get_restraint_param(rsr(), i, s);
    return {{b.begin(), b.end()}, {a.begin(), a.end()}, {p.begin(), p.end()}};
  }
  float energy(const stored& r, float x)
  {
    // featpdf evaluates a restraint at one feature value. ierr starts at -1, so the check proves
    // that the call wrote it.
    int ierr = -1;
    const float e = ofr::featpdf(1.0f, std::vector<float>{x}, r.block, r.params, ed, ierr);
    EXPECT_EQ(ierr, 0);
    return e;
  }

  // Runs the command; false when it failed.
  bool convert(std::vector<int> triple, float dx, float s, int m, const char* output = "")
  {
    // The triple selects restraints by form, type and group, in the order that add takes them. Any
    // Failure from the command becomes false.
    try {
      sr::spline_restraints(*mdl, ed, *libs, output, {.dx = dx, .s = s, .m = m},
                            std::span<const int, 3>(triple.data(), 3));
      return true;
    } catch (const trv::Failure&) {
      return false;
    }
  }

  trv::test::Model mdl;
  trv::test::Libraries libs;
  trv::energy_data ed;
  trv::test::NotesSwitch notes;
  trv::test::LogCapture log;
};

TEST_F(Conversion, HarmonicDistanceGetsItsGrid)
{
  for (const int m : {10, 20}) {
    SCOPED_TRACE(m);
    // Zeroing the counts empties the set but keeps the pools, so each m starts again from
    // restraint 1.
    rsr().ncsr = rsr().npick = rsr().nitcsr = rsr().npcsr = rsr().nindatm = 0;
    add(3, 0, 1, 1, {1, 5}, {2.0f, 1.0f});
    // Mean 2 and deviation 1 with spread 3 give the range [0, 5], clipped at 0. Step 0.5 needs
    // int(5 / 0.5 + 2) = 12 points, so m = 10 leaves 12 and m = 20 raises it to 20. The upper end
    // then moves to 0.5 * (n - 1).
    ASSERT_TRUE(convert({3, 1, 1}, 0.5f, 3.0f, m));
    const int n = m == 10 ? 12 : 20;
    ASSERT_EQ(rsr().ncsr, 2);
    const stored spline = restraint(2);
    // The spline keeps the type and group and has 2n + 6 parameters (header, values, second
    // derivatives) and one feature. It becomes restraint 2 and replaces its source on the picked
    // list.
    EXPECT_EQ(spline.block, (std::vector<int>{10, n, 1, 1, 2, 2 * n + 6, 1}));
    EXPECT_EQ(spline.atoms, (std::vector<int>{1, 5}));
    EXPECT_EQ(spline.params[0], 1.0f);
    EXPECT_EQ(spline.params[1], 0.0f);
    EXPECT_FLOAT_EQ(spline.params[2], 0.5f * static_cast<float>(n - 1));
    EXPECT_EQ(spline.params[3], 0.5f);
    EXPECT_EQ(picked(), std::vector<int>{2});
    EXPECT_EQ(log.count_message(463), 1);
    log.clear();
  }
}

TEST_F(Conversion, SplineEnergyFollowsItsSource)
{
  add(3, 0, 1, 1, {1, 5}, {2.0f, 1.0f});
  add(4, 2, 1, 1, {2, 6}, {0.3f, 0.7f, 4.0f, 2.5f, 0.4f, 0.6f});
  // m = 2 leaves the grid to the range and the step 0.1. Restraint 3 is the spline of restraint 1,
  // and restraint 4 the spline of restraint 2.
  ASSERT_TRUE(convert({3, 1, 1}, 0.1f, 3.0f, 2));
  ASSERT_TRUE(convert({4, 1, 1}, 0.1f, 3.0f, 2));
  // The natural ends cost most where the energy curves most: the steep
  // outer flank of the narrower Gaussian.
  for (const auto& [source, spline, tolerance] : {std::tuple{1, 3, 1e-3f}, std::tuple{2, 4, 2e-3f}}) {
    const stored a = restraint(source), b = restraint(spline);
    // x walks the spline's own range, params[1] to params[2], in steps of 0.037, so most points
    // fall between grid nodes.
    for (float x = b.params[1]; x <= b.params[2]; x += 0.037f) EXPECT_NEAR(energy(b, x), energy(a, x), tolerance) << x;
  }
}

TEST_F(Conversion, RangeRule)
{
  // The ranged callback records the feature type it is asked about and answers with record.result.
  // The plain form uses the default range, which the command refuses.
  trv::test::callback_record record;
  record.result = 4.0f;
  trv::user_form_callbacks with_range;
  with_range.eval = trv::test::user_harmonic_eval;
  with_range.range = trv::test::user_fixed_range;
  with_range.range_data = &record;
  const int user = trv::user_form_new(with_range);
  trv::user_form_callbacks without_range;
  without_range.eval = trv::test::user_harmonic_eval;
  without_range.range = trv::user_form_default_range;
  const int plain_user = trv::user_form_new(without_range);
  struct range_case {
    const char* name;
    std::vector<int> block;
    std::vector<float> params;
    float low, high;
    int message;  // 0: accepted
    const char* text;
  };
  const float pi = 3.1415927f;
  // Worked cases: a harmonic range is the mean plus or minus 3 deviations, clipped at 0 for
  // distances, so 2 gives [0, 5] and 8 gives [5, 11]. Angles and cosine dihedrals take the whole
  // circle. Two Gaussians take the lowest low and the highest high end: 2 - 3 * 0.25 = 1.25 and 5
  // + 3 * 0.5 = 6.5. A spline keeps its own ends. Unranged forms give 202, and two-feature ones
  // give 407.
  const std::vector<range_case> cases = {
      {"harmonic distance", {3, 0, 1, 1, 2, 2, 1}, {2.0f, 1.0f}, 0.0f, 5.0f, 0, ""},
      {"harmonic distance far out", {3, 0, 1, 1, 2, 2, 1}, {8.0f, 1.0f}, 5.0f, 11.0f, 0, ""},
      {"harmonic angle", {3, 0, 2, 1, 3, 2, 1}, {2.0f, 0.1f}, -pi, pi, 0, ""},
      {"cosine dihedral", {7, 3, 3, 1, 4, 2, 1}, {0.4f, 2.0f}, -pi, pi, 0, ""},
      {"decreasing Gaussians", {4, 2, 1, 1, 2, 6, 1}, {0.5f, 0.5f, 5.0f, 2.0f, 0.5f, 0.25f}, 1.25f, 6.5f, 0, ""},
      {"spline", {10, 3, 1, 1, 2, 12, 1}, {1.0f, 0.5f, 1.5f, 0.5f, 0, 0, 1, 2, 3, 0, 0, 0}, 0.5f, 1.5f, 0, ""},
      {"user form", {user, 0, 1, 1, 2, 1, 1}, {1.0f}, 1.0f, 7.0f, 0, ""},
      {"cosine distance", {7, 3, 1, 1, 2, 2, 1}, {0.4f, 2.0f}, 0, 0, 202, "cannot be evaluated here"},
      {"lower bound", {1, 0, 1, 1, 2, 2, 1}, {2.0f, 1.0f}, 0, 0, 202, "cannot be evaluated here"},
      {"binormal", {9, 1, 3, 1, 8, 6, 2, 1, 3, 4}, {1, 0, 0, 1, 1, 0}, 0, 0, 407, "of       2 features"},
      {"user form of two features", {user, 0, 1, 1, 4, 1, 2, 0, 1, 2}, {1.0f}, 0, 0, 407, "of       2 features"},
      {"user form without a range", {plain_user, 0, 1, 1, 2, 1, 1}, {1.0f}, 0, 0, -1,
       "Range not implemented for this user-defined form"},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    if (c.message == 0) {
      const auto [low, high] = sr::rsrrng(c.block, c.params, 3.0f);
      EXPECT_FLOAT_EQ(low, c.low);
      EXPECT_FLOAT_EQ(high, c.high);
    } else {
      // A refused case throws. A message of -1 marks a refusal that has text but no numbered
      // message.
      EXPECT_THROW(sr::rsrrng(c.block, c.params, 3.0f), trv::Failure);
      if (c.message > 0) EXPECT_EQ(log.count_message(c.message), 1);
      EXPECT_TRUE(log.contains(c.text)) << log.text();
    }
  }
  // Only the ranged user form reached its callback, once, for feature type 1.
  EXPECT_EQ(record.types, std::vector<int>{1});
}

TEST_F(Conversion, SettingsWithoutAGridAreRefusedBeforeAnythingChanges)
{
  add(3, 0, 1, 1, {1, 5}, {2.0f, 1.0f});
  struct setting_case {
    const char* name;
    std::vector<int> triple;
    float dx, s;
    int m;
    const char* setting;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each bad setting must be caught before the set changes: a zero, tiny or NaN step, a negative
  // spread, or a minimum grid of a billion points.
  const std::vector<setting_case> cases = {
      {"step 0", {3, 1, 1}, 0.0f, 3.0f, 10, "spline_step"},
      {"tiny step", {3, 1, 1}, 1e-30f, 3.0f, 10, "spline grid size"},
      {"step not a number", {3, 1, 1}, nan, 3.0f, 10, "spline_step"},
      {"negative spread", {3, 1, 1}, 0.5f, -1.0f, 10, "spline_spread"},
      {"huge grid", {3, 1, 1}, 0.5f, 3.0f, 1000000000, "spline_min_grid"},
  };
  const std::vector<int> before = picked();
  const int ncsr = rsr().ncsr, npcsr = rsr().npcsr;
  for (const setting_case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    EXPECT_FALSE(convert(c.triple, c.dx, c.s, c.m));
    // Each refusal logs 406 naming the setting and sets a value error, and the picked list and
    // both counts stay as they were.
    EXPECT_EQ(log.count_message(406), 1);
    EXPECT_TRUE(log.contains(c.setting)) << log.text();
    EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
    EXPECT_EQ(picked(), before);
    EXPECT_EQ(rsr().ncsr, ncsr);
    EXPECT_EQ(rsr().npcsr, npcsr);
  }
  // A range callback giving (1, 0): low above high, whatever m.
  log.clear();
  trv::user_form_callbacks backwards;
  backwards.eval = trv::test::user_harmonic_eval;
  backwards.range = [](void*, int, int, const float*, int, float, float* low, float* high) {
    *low = 1.0f;
    *high = 0.0f;
    return 0;
  };
  const int reversed_form = trv::user_form_new(backwards);
  add(reversed_form, 0, 1, 3, {3, 7}, {1.0f});
  const std::vector<int> now = picked();
  // The refusal names the range's high end and leaves the picked list as it was.
  EXPECT_FALSE(convert({reversed_form, 1, 3}, 0.5f, 1.0f, 0));
  EXPECT_TRUE(log.contains("spline range high end")) << log.text();
  EXPECT_EQ(picked(), now);
}

TEST_F(Conversion, PickedListKeepsTheUnconvertedThenTheNewSplines)
{
  add(3, 0, 1, 1, {1, 5}, {2.0f, 1.0f});             // 1: converted
  add(7, 3, 3, 1, {1, 2, 3, 4}, {0.4f, 2.0f});      // 2: another form
  add(3, 0, 1, 1, {2, 9}, {3.0f, 0.5f});             // 3: converted
  add(3, 0, 1, 1, {3, 7}, {3.0f, 0.5f});             // 4: not picked
  // npick = 3 leaves restraint 4 out of the selection, so it is not converted even though it
  // matches.
  rsr().npick = 3;
  ASSERT_TRUE(convert({3, 1, 1}, 0.25f, 2.0f, 5));
  // Unconverted picked restraints come first, then the new splines 5 and 6 in source order. The
  // sources stay in the pool, so ncsr grows to 6.
  EXPECT_EQ(picked(), (std::vector<int>{2, 5, 6}));
  EXPECT_EQ(rsr().ncsr, 6);
  EXPECT_EQ(restraint(5).atoms, (std::vector<int>{1, 5}));
  EXPECT_EQ(restraint(6).atoms, (std::vector<int>{2, 9}));
  EXPECT_EQ(restraint(3).block[0], 3);  // the source stays as it was

  // No match: 463 with 0, nothing changes.
  log.clear();
  ASSERT_TRUE(convert({3, 2, 1}, 0.25f, 2.0f, 5));
  EXPECT_EQ(picked(), (std::vector<int>{2, 5, 6}));
  EXPECT_TRUE(log.contains("Restraints converted to cubic splines:       0")) << log.text();
}

TEST_F(Conversion, SplinesAreRetabulatedAndSeveralFeaturesRefusedMidway)
{
  // A one-dimensional spline kept in a parameter array (its single
  // parameter names the array), then a two-dimensional one.
  const std::vector<float> header = {1.0f, 1.0f, 3.5f, 0.5f, 0.0f, 0.0f, 3.0f, 2.0f, 1.5f, 1.0f, 2.5f, 4.0f};
  const int types[] = {1}, modalities[] = {6}, counts[] = {2}, atoms[] = {1, 5};
  int array = 0, ierr = -1;
  // trv_restraints_add reports the new parameter array through array and any error through ierr.
  // The log text is printed if it fails.
  trv_restraints_add(&rsr(), 10, 1, types, 1, modalities, 1, counts, 1, atoms, 2, header.data(), 12, 1, &array, &ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  ASSERT_EQ(array, 1);
  // A two-dimensional spline of 2 x 2 points: two headers of 6, four values and room for two
  // tables of 4, 24 floats in all. append_restraint stores it, and the next line picks it by hand.
  std::vector<float> grid = {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1, 2, 3, 4};
  grid.resize(16 + 8, 0.0f);
  const std::vector<int> block2 = {10, 2, 1, 1, 4, 24, 2, 2, 1, 2};
  rr::append_restraint(rsr(), block2, std::vector<int>{2, 6, 3, 7}, grid, 0);
  rsr().indcsr(++rsr().npick) = 2;
  log.clear();
  // Restraint 1 is converted first, then restraint 2 is refused for its two features, so the
  // command fails midway.
  EXPECT_FALSE(convert({10, 1, 1}, 0.25f, 2.0f, 2));
  EXPECT_EQ(log.count_message(407), 1);
  EXPECT_TRUE(log.contains("of       2 features"));
  // The first conversion stands; no zero entry is left behind.
  EXPECT_EQ(picked(), (std::vector<int>{2, 3}));
  const stored spline = restraint(3);
  // Its own range [1, 3.5] on a grid of step 0.25: int(2.5 / 0.25 + 2) = 12 points.
  EXPECT_EQ(spline.params[1], 1.0f);
  EXPECT_EQ(spline.params[2], 3.75f);
  EXPECT_EQ(spline.block[1], 12);
  const stored source = restraint(1);
  // At these points inside the range, the retabulated spline reproduces its source closely.
  for (const float x : {1.0f, 1.5f, 2.75f, 3.5f}) EXPECT_NEAR(energy(spline, x), energy(source, x), 1e-5f);
}

TEST_F(Conversion, PlotFilesOfTwoConversions)
{
  trv::test::TempDir dir;
  // Plot files are written to the current directory, so the test runs inside a temporary one.
  trv::test::InDirectory here(dir.path());
  add(3, 0, 1, 1, {1, 5}, {2.0f, 1.0f});
  add(3, 0, 9, 1, {6}, {3.0f, 0.5f});  // one atom: its x coordinate
  ASSERT_TRUE(convert({3, 1, 1}, 0.5f, 3.0f, 10, "SPLINE"));
  ASSERT_TRUE(convert({3, 9, 1}, 0.25f, 2.0f, 2, "spline"));
  EXPECT_EQ(sr::plot_counter(), 2);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"spl.I00010001", "spl.I00020001", "spl.S00010001", "spl.S00020001"}));

  const auto lines = [&](const std::string& name) {
    std::vector<std::string> out;
    std::ifstream in(dir / name);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  const std::string alanine(trv::atom_residue_routines::int2crm(1, *libs).view());
  const std::vector<std::string> first = lines("spl.S00010001");
  // The S file holds a caption line, then one line per grid point: 12 points from 0 to 5.5 at step
  // 0.5.
  ASSERT_EQ(first.size(), 13u);
  EXPECT_EQ(first[0], "#CAPTION_TEXT    1   3   0   1   1     1    5 " + alanine);
  EXPECT_EQ(first[1], "   1   0.00000   1.18020");
  EXPECT_EQ(first[12].substr(0, 14), "  12   5.50000");
  const std::vector<std::string> second = lines("spl.S00020001");
  // For the one-atom restraint, the caption shows atom 6 and a 0 where a second atom would be.
  EXPECT_EQ(second[0], "#CAPTION_TEXT    2   3   0   9   1     6    0 " + alanine);
  for (const std::string& name : {"spl.I00010001", "spl.I00020001"}) {
    const std::vector<std::string> fine = lines(name);
    ASSERT_EQ(fine.size(), 200u);
    for (const std::string& line : fine) {
      EXPECT_NE(line.back(), ' ');
      EXPECT_EQ(line.size(), 34u) << line;
    }
    EXPECT_EQ(fine[0].substr(0, 4), "   1");
  }
  // The last x of the fine file is the grid's high end.
  const std::vector<std::string> fine = lines("spl.I00010001");
  // Characters 4 to 13 of a line hold x.
  EXPECT_NEAR(std::stof(fine[199].substr(4, 10)), 5.5f, 2e-4f);
}

TEST_F(Conversion, UnwritablePlotFileStopsTheCommand)
{
  trv::test::TempDir dir;
  trv::test::InDirectory here(dir.path());
  char next[32];
  // The name of the next S file comes from plot_counter, so a directory of that name blocks the
  // first write whatever earlier tests wrote.
  std::snprintf(next, sizeof next, "spl.S%04d0001", sr::plot_counter() + 1);
  std::filesystem::create_directory(dir / next);  // in the way of the first file
  add(3, 0, 1, 1, {1, 5}, {2.0f, 1.0f});
  EXPECT_FALSE(convert({3, 1, 1}, 0.5f, 3.0f, 10, "SPLINE"));
  // The failure comes after the picked list was already rebuilt.
  EXPECT_EQ(picked(), std::vector<int>{2});  // compacted: the new spline only
}

TEST_F(Conversion, LastRestraintIsRewrittenInPlace)
{
  add(3, 0, 1, 1, {1, 5}, {2.0f, 1.0f});
  add(3, 0, 1, 4, {2, 7}, {3.0f, 0.5f});
  // Restraint 2 is rewritten even though it is not picked.
  rsr().npick = 1;  // the last one is not picked
  const int npcsr = rsr().npcsr, capacity = rsr().maxpcsr;
  const stored before = restraint(2);
  // n = capacity / 2 + 10 gives 2n + 6 = capacity + 26 parameters. The rewrite replaces the 2 old
  // parameters, and the capacity becomes the largest of need + 20, 1000 and double the old one.
  const int n = capacity / 2 + 10, count = 2 * n + 6;  // more than the pool holds
  sr::splinelast(rsr(), ed, {.dx = 0.1f, .s = 3.0f, .m = n});
  const stored after = restraint(2);
  EXPECT_EQ(after.block, (std::vector<int>{10, n, 1, 4, 2, count, 1}));
  EXPECT_EQ(after.atoms, before.atoms);
  EXPECT_EQ(rsr().npcsr, npcsr - 2 + count);
  EXPECT_EQ(rsr().maxpcsr, std::max({npcsr - 2 + count + 20, 1000, 2 * capacity}));
  EXPECT_EQ(picked(), std::vector<int>{1});
  // Restraint 1 keeps its parameters through the pool's growth.
  EXPECT_EQ(restraint(1).params, (std::vector<float>{2.0f, 1.0f}));
  for (const float x : {1.6f, 2.9f, 4.4f}) EXPECT_NEAR(energy(after, x), energy(before, x), 1e-3f);

  // Refused before anything changes: a step of 0, a list too short for its form.
  const std::vector<int> block = after.block;
  EXPECT_THROW(sr::splinelast(rsr(), ed, {.dx = 0.0f, .s = 3.0f, .m = 4}), trv::Failure);
  add(3, 0, 1, 1, {1, 5}, {2.0f});
  const int length = rsr().npcsr;
  log.clear();
  EXPECT_THROW(sr::splinelast(rsr(), ed, {.dx = 0.5f, .s = 3.0f, .m = 4}), trv::Failure);
  // Message 547 comes with the throw. npcsr, restraint 3's form and restraint 2's block are all as
  // before.
  EXPECT_EQ(log.count_message(547), 1);
  EXPECT_EQ(rsr().npcsr, length);
  EXPECT_EQ(restraint(3).block[0], 3);
  EXPECT_EQ(restraint(2).block, block);
}

TEST_F(Conversion, CFunctionConvertsOverEveryResidueSpan)
{
  add(3, 0, 1, 1, {1, 5}, {2.0f, 1.0f});
  // Span limits set before the call are replaced by 0 and 99999.
  rsr().span_range[0] = 3;
  rsr().span_range[1] = 4;
  const int triple[] = {3, 1, 1};
  int ierr = -1;
  // With a null output argument, the call succeeds and ierr is 0.
  trv_restraints_spline(mdl.get(), &ed, libs.get(), 0.5f, 3.0f, triple, 10, nullptr, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(rsr().span_range[0], 0);
  EXPECT_EQ(rsr().span_range[1], 99999);
  EXPECT_EQ(picked(), std::vector<int>{2});
  // The C function reports a negative step through ierr = 1 instead of throwing.
  trv_restraints_spline(mdl.get(), &ed, libs.get(), -0.5f, 3.0f, triple, 10, "", &ierr);
  EXPECT_EQ(ierr, 1);
  trv_restraints_spline(mdl.get(), &ed, libs.get(), 0.5f, 3.0f, triple, 10, "PLOTS", &ierr);
  EXPECT_EQ(ierr, 1);  // not an output word
}

}  // namespace
