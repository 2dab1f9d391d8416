// The symmetry report (head, rows, segments, the cut-off, entries outside
// the model, agreement with the symmetry term) and the random compact
// region (seed draws, growth by the centroid, ties, refusals).
#include "energy/make_region_module.hpp"
#include "energy/report_symmetry_module.hpp"

#include "energy/e_symmetry_module.hpp"
#include "numerics/ranlib_routines.hpp"
#include "objects/memory_symmetry.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/clustering.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace trv {
namespace {

// Copy A: atoms 1-3 at (0,0,0), (3,0,0), (0,4,0); copy B: atoms 4-6 at
// (10,0,0), (14,0,0), (10,4,0), so d(1,2) = 3 but d(4,5) = 4 and
// d(2,3) = 5 but d(5,6) = sqrt(32).
void six_atoms(model& mdl)
{
  std::vector<test::ResidueSpec> residues;
  const test::Point at[] = {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}, {10, 0, 0}, {14, 0, 0}, {10, 4, 0}};
  for (const auto& p : at) residues.push_back({1, {{"CA", p}}});
  test::build_model(mdl, residues);
}

// Entries (atom A, atom B, weight) and the first entry of each segment.
void define(symmetry& sym, const std::vector<std::array<float, 3>>& entries, const std::vector<int>& starts)
{
  sym.natmsym = static_cast<int>(entries.size());
  sym.nsegsym = static_cast<int>(starts.size());
  alloc_routines::amaxsymmetry(sym);
  for (int k = 1; k <= sym.natmsym; ++k) {
    sym.iatsym1(k) = static_cast<int>(entries[k - 1][0]);
    sym.iatsym2(k) = static_cast<int>(entries[k - 1][1]);
    sym.wghsym(k) = entries[k - 1][2];
  }
  for (int s = 1; s <= sym.nsegsym; ++s) sym.isegsym(s) = starts[s - 1];
}

class SymmetryReport : public testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    six_atoms(*mdl);
    // Segment 1: entries 1-3; segment 2: entries 4-5.
    define(mdl->sym, {{1, 4, 1}, {2, 5, 2}, {3, 6, 0.5f}, {2, 5, 1}, {3, 6, 1}}, {1, 4});
  }
  std::string report(float cutoff)
  {
    test::LogCapture log;
    report_symmetry_module::report_symmetry(*mdl, mdl->sym, cutoff);
    return log.text();
  }

  test::Model mdl;
};

std::string head(const char* cutoff)
{
  return std::string("\nreport__> Symmetry breaking contribution to -Ln[Molec.pdf]:\n"
                     "          All Diff larger than cutoff are reported: ") +
         cutoff +
         "\n\n"
         " Atm1A Atm2A Atm1B Atm2B    WghA    WghB   DistA   DistB    Diff    Term\n" +
         std::string(72, '-') + "\n";
}

TEST_F(SymmetryReport, RowsAboveTheCutoffBySegment)
{
  EXPECT_EQ(report(0.5f), head("   0.50000") +
                              "     1     2     4     5   1.000   2.000   3.000   4.000  -1.000   2.000\n"
                              "     2     3     5     6   2.000   0.500   5.000   5.657  -0.657   0.431\n"
                              "     2     3     5     6   1.000   1.000   5.000   5.657  -0.657   0.431\n");
  // A difference equal to the cut-off is not reported.
  EXPECT_EQ(report(1.0f), head("   1.00000"));
  EXPECT_EQ(report(0.7f), head("   0.70000") +
                              "     1     2     4     5   1.000   2.000   3.000   4.000  -1.000   2.000\n");
}

TEST_F(SymmetryReport, NoSegmentsOrSingleEntrySegmentsWriteTheHeadOnly)
{
  mdl->sym.nsegsym = 0;
  EXPECT_EQ(report(0.0f), head("   0.00000"));
  define(mdl->sym, {{1, 4, 1}, {2, 5, 1}}, {1, 2});
  EXPECT_EQ(report(0.0f), head("   0.00000"));
}

TEST_F(SymmetryReport, TermsSumToTheSymmetryTerm)
{
  const std::string text = report(-1.0f);
  std::istringstream lines(text.substr(head("  -1.00000").size()));
  double sum = 0.0;
  int rows = 0;
  for (std::string line; std::getline(lines, line);) {
    sum += std::atof(line.substr(64).c_str());
    ++rows;
  }
  EXPECT_EQ(rows, 4);  // three pairs of segment 1, one of segment 2
  const coordinates& cd = mdl->cd;
  const form_support::gradient none{nullptr, nullptr, nullptr};
  const float energy =
      e_symmetry_module::e_symmetry(false, mdl->sym, cd.x.data(), cd.y.data(), cd.z.data(), none, cd.natmtot, 1.0f);
  EXPECT_NEAR(sum, energy, 0.0005 * rows);
}

TEST_F(SymmetryReport, EntriesOutsideTheModelAreLeftOut)
{
  // Entry 2 names atom 0, entry 4 atom 7 (beyond the six), segment 3 starts
  // beyond the entries: each is warned about once and pairs with nothing.
  define(mdl->sym, {{1, 4, 1}, {0, 5, 1}, {3, 6, 1}, {2, 7, 1}, {2, 5, 1}}, {1, 4, 9});
  const std::string text = report(-1.0f);
  EXPECT_EQ(text, head("  -1.00000") + text.substr(head("  -1.00000").size()));
  test::LogCapture log;
  report_symmetry_module::report_symmetry(*mdl, mdl->sym, -1.0f);
  EXPECT_EQ(log.count_message(813), 3);
  int rows = 0;
  for (const std::string& record : log.records())
    if (record.size() == 72 && record[0] == ' ') ++rows;
  EXPECT_EQ(rows, 1);  // entries 1 and 3 only
  EXPECT_TRUE(log.contains("     1     3     4     6"));
}

TEST_F(SymmetryReport, ExportedFunctionWritesTheSameLog)
{
  const std::string direct = report(0.5f);
  test::LogCapture log;
  trv_symmetry_report(mdl.get(), 0.5f);
  EXPECT_EQ(log.text(), direct);
}

// ---- The random compact region ------------------------------------------------

bool same_state(const random_state& a, const random_state& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class RandomRegion : public testing::Test {
protected:
  void SetUp() override { test::load_messages(); }

  // Atoms on the x axis at the given positions with the given values.
  void atoms(const std::vector<float>& positions, const std::vector<float>& vals)
  {
    x = positions;
    y.assign(positions.size(), 0.0f);
    z.assign(positions.size(), 0.0f);
    values = vals;
    result.assign(positions.size(), 7.0f);
  }
  void region(float threshold, int size, random_state& state)
  {
    make_region_module::make_region(result, x, y, z, values, threshold, size, state);
  }

  std::vector<float> x, y, z, values, result;
};

TEST_F(RandomRegion, GrowsFromTheSeedByTheCentroid)
{
  // Atoms 1..6 at 0, 1, 2, 10, 11, 3; atom 3's value equals the threshold
  // and never qualifies.
  atoms({0, 1, 2, 10, 11, 3}, {5, 5, 1, 5, 5, 5});
  test::Libraries libs;
  libs->ranstate.ranseed = -4711;  // a state set by hand
  random_state state = libs->ranstate;
  random_state copy = state;
  const int seed = ranlib_routines::random_integer(copy, 1, 5);  // the draw the region makes
  const int qualifying[] = {1, 2, 4, 5, 6};
  const int seed_atom = qualifying[seed - 1];

  test::NotesSwitch notes;
  notes.on();
  test::LogCapture log;
  region(1.0f, 1, state);
  std::vector<float> expected(6, 0.0f);
  expected[static_cast<std::size_t>(seed_atom - 1)] = 1.0f;
  EXPECT_EQ(result, expected);
  EXPECT_EQ(log.count_message(646), 1);
  EXPECT_TRUE(same_state(state, copy)) << "the state advances by the one draw";
  EXPECT_FALSE(same_state(state, libs->ranstate));

  // The same state gives the same region; all qualifying atoms for N = Q.
  random_state again = libs->ranstate;
  region(1.0f, 5, again);
  EXPECT_EQ(result, (std::vector<float>{1, 1, 0, 1, 1, 1}));
}

TEST_F(RandomRegion, NearestToTheCentroidAndTies)
{
  // One qualifying seed candidate (atom 2 at 0), then atoms 1 and 3 at -1
  // and +1: equally near, the smaller index (1) is taken first.
  atoms({-1, 0, 1, 5}, {0, 9, 0, 0});
  test::Libraries libs;
  random_state state = libs->ranstate;
  region(0.5f, 1, state);
  EXPECT_EQ(result, (std::vector<float>{0, 1, 0, 0}));
  values = {9, 9, 9, 9};
  // Seed drawn among four; from atom 2 (0) both neighbours tie at 1.
  for (int tries = 0; tries < 50; ++tries) {
    random_state probe = state;
    if (ranlib_routines::random_integer(probe, 1, 4) == 2) break;
    ranlib_routines::random_integer(state, 1, 4);
  }
  region(0.5f, 2, state);
  EXPECT_EQ(result, (std::vector<float>{1, 1, 0, 0}));
}

TEST_F(RandomRegion, TooFewQualifyingAtomsChangeNothing)
{
  atoms({0, 1, 2}, {5, 5, 0});
  test::Libraries libs;
  for (const int size : {3, 0}) {
    random_state state = libs->ranstate;
    if (size == 0) values = {0, 0, 0};
    test::LogCapture log;
    EXPECT_NE(flag_of([&] { region(1.0f, size, state); }), 0) << size;
    EXPECT_EQ(log.count_message(647), 1);
    EXPECT_EQ(result, (std::vector<float>{7, 7, 7}));
    EXPECT_TRUE(same_state(state, libs->ranstate));
    EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
    trv_error_clear();
  }
}

}  // namespace
}  // namespace trv
