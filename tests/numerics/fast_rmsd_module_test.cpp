// Tests of the fast RMSD command.
#include "numerics/fast_rmsd_module.hpp"

#include "runtime/failure.hpp"
#include "runtime/string_routines.hpp"
#include "support/point_sets.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace trv::fast_rmsd_module {
namespace {

using test::AtomSpec;
using test::LogCapture;
using test::ResidueSpec;

// Atoms are listed in this order within each residue made by residues().
constexpr const char* main_chain[] = {"N", "CA", "C", "O"};

// Residues of N, CA, C, O at consecutive points.
std::vector<ResidueSpec> residues(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& z)
{
  std::vector<ResidueSpec> out;
  // Each four consecutive points make one residue; leftover points short of four are dropped.
  for (std::size_t k = 0; k + 3 < x.size(); k += 4) {
    ResidueSpec r{6, {}};
    for (std::size_t a = 0; a < 4; ++a) r.atoms.push_back({main_chain[a], x[k + a], y[k + a], z[k + a]});
    out.push_back(r);
  }
  return out;
}

class FastRmsd : public testing::Test {
protected:
  // Loads the message texts that the error-code and message checks below rely on.
  void SetUp() override { test::load_messages(); }

  // Model 1 from set 1 of the seeded point sets, model 2 from set 2.
  void build_pair(int nres, std::uint64_t seed)
  {
    // Four points per residue give one N, CA, C, O set for each.
    const test::PointSets p = test::make_point_sets(4 * nres, seed);
    test::build_model(*m1, residues(p.x1, p.y1, p.z1));
    test::build_model(*m2, residues(p.x2, p.y2, p.z2));
  }
  // The start value of -7 shows whether fast_rmsd wrote a result.
  float run(std::vector<const model*> models, float start = -7.0f)
  {
    float result = start;
    fast_rmsd(models, result);
    return result;
  }
  float run() { return run({m1.get(), m2.get()}); }

  test::Model m1, m2, m3;
};

TEST_F(FastRmsd, IdenticalModelsGiveZero)
{
  build_pair(30, 1);
  // Model 2 is rebuilt from model 1's first 120 coordinates, which is all 30 residues × 4 atoms.
  test::build_model(*m2, residues({m1->cd.x.data(), m1->cd.x.data() + 120}, {m1->cd.y.data(), m1->cd.y.data() + 120},
                                  {m1->cd.z.data(), m1->cd.z.data() + 120}));
  LogCapture log;
  EXPECT_NEAR(run(), 0.0f, 1e-4f);
  // The record holds two fields, each 10 wide with 4 decimals.
  EXPECT_THAT(log.records(), testing::ElementsAre("    0.0000    0.0000"));
}

TEST_F(FastRmsd, RotatedCopyAndMirrorImageGiveZero)
{
  build_pair(40, 2);
  model& a = *m1;
  model& b = *m2;
  for (int i = 1; i <= a.cd.natm; ++i) {  // quarter turn about z, then a shift
    b.cd.x(i) = -a.cd.y(i) + 20.0f;
    b.cd.y(i) = a.cd.x(i) - 10.0f;
    b.cd.z(i) = a.cd.z(i) + 5.0f;
  }
  LogCapture log;
  EXPECT_NEAR(run(), 0.0f, 2e-3f);
  ASSERT_EQ(log.records().size(), 1u);
  // The second field is the deviation without superposition, which the shift alone makes larger
  // than 10.
  EXPECT_GT(std::stof(log.records()[0].substr(10)), 10.0f);  // the plain RMS deviation
  // A mirror image also gives zero, so this fit is not limited to proper rotations.
  for (int i = 1; i <= a.cd.natm; ++i) {  // mirror through the plane x = 0
    b.cd.x(i) = -a.cd.x(i);
    b.cd.y(i) = a.cd.y(i);
    b.cd.z(i) = a.cd.z(i);
  }
  EXPECT_NEAR(run(), 0.0f, 2e-3f);
}

// RMSD after superposition from MDTraj (tools/superpose_reference.py rmsd).
TEST_F(FastRmsd, AgreesWithAnIndependentQuaternionSolution)
{
  struct Case {
    int nres;
    std::uint64_t seed;
    float rmsd;
  };
  for (const Case c : {Case{5, 21, 0.1058010f}, Case{50, 22, 0.1267841f}, Case{400, 23, 0.1259340f}}) {
    SCOPED_TRACE(c.nres);
    build_pair(c.nres, c.seed);
    EXPECT_NEAR(run(), c.rmsd, 1e-4f);
  }
}

TEST_F(FastRmsd, NamesAreUpperCasedButNotTrimmed)
{
  build_pair(10, 3);
  const float reference = run();
  // Atom 6 is the CA of residue 2 (atoms 5-8).
  m2->cd.atmnam(6) = "ca";  // residue 2
  EXPECT_EQ(run(), reference);
  // A leading space is kept, so " CA" no longer matches and the residue has no CA.
  m2->cd.atmnam(6) = " CA";
  LogCapture log;
  EXPECT_THROW(run(), Failure);
  EXPECT_TRUE(log.contains("fast_rm_696E>")) << log.text();
  // The residue and model numbers are right-aligned in fields 8 wide.
  EXPECT_THAT(test::current_error().message, testing::HasSubstr("Residue       2 of model       2"));
}

TEST_F(FastRmsd, TheLaterOfTwoNamesakesIsUsed)
{
  build_pair(10, 4);
  const float reference = run();
  std::vector<ResidueSpec> r = residues({m2->cd.x.data(), m2->cd.x.data() + 40}, {m2->cd.y.data(), m2->cd.y.data() + 40},
                                        {m2->cd.z.data(), m2->cd.z.data() + 40});
  AtomSpec real_o = r[3].atoms[3];
  // Residue 4 gets a decoy O far away, and the real O is appended after it.
  r[3].atoms[3] = {"O", 50.0f, 50.0f, 50.0f};
  r[3].atoms.push_back(real_o);
  test::build_model(*m2, r);
  EXPECT_EQ(run(), reference);
  // Once the decoy comes last it is the one used, and the RMSD rises by more than 1.
  std::swap(r[3].atoms[3], r[3].atoms[4]);
  test::build_model(*m2, r);
  EXPECT_GT(run(), reference + 1.0f);
}

TEST_F(FastRmsd, InputErrors)
{
  build_pair(10, 5);
  // Model 3 gets 36 points, which makes 9 residues all at (1, 2, 3).
  test::build_model(*m3, residues(std::vector<float>(36, 1.0f), std::vector<float>(36, 2.0f), std::vector<float>(36, 3.0f)));
  LogCapture log;
  float result = -7.0f;
  const std::vector<const model*> unequal{m1.get(), m3.get()};  // 10 residues against 9
  EXPECT_THROW(fast_rmsd(unequal, result), Failure);
  // A failing call leaves the result untouched.
  EXPECT_EQ(result, -7.0f);
  EXPECT_TRUE(log.contains("fast_rm_697E>")) << log.text();

  // A glycine without O, and a main-chain atom at a position that is not a number.
  std::vector<ResidueSpec> r = residues({m2->cd.x.data(), m2->cd.x.data() + 40}, {m2->cd.y.data(), m2->cd.y.data() + 40},
                                        {m2->cd.z.data(), m2->cd.z.data() + 40});
  // Residue 7 loses its last atom, O.
  r[6].atoms.pop_back();
  test::build_model(*m3, r);
  log.clear();
  EXPECT_THROW(run({m1.get(), m2.get(), m3.get()}), Failure);
  EXPECT_THAT(test::current_error().message, testing::HasSubstr("Residue       7 of model       3"));
  EXPECT_TRUE(log.records().size() == 1) << log.text();  // nothing but the message
  // Atom 9 is the N of residue 3.
  m2->cd.y(9) = std::numeric_limits<float>::quiet_NaN();  // residue 3
  EXPECT_THROW(run(), Failure);
  EXPECT_THAT(test::current_error().message, testing::HasSubstr("Residue       3 of model       2"));
  m2->cd.y(9) = std::numeric_limits<float>::infinity();
  EXPECT_THROW(run(), Failure);

  // Two models with no residues fail with their own message code.
  test::build_model(*m1, std::vector<ResidueSpec>{});
  test::build_model(*m2, std::vector<ResidueSpec>{});
  log.clear();
  EXPECT_THROW(run(), Failure);
  EXPECT_TRUE(log.contains("fast_rm_582E>")) << log.text();
}

TEST_F(FastRmsd, OneModelLogsNothingAndThreeGiveTheLastPair)
{
  build_pair(12, 6);
  LogCapture log;
  // With one model, fast_rmsd writes nothing and logs nothing.
  EXPECT_EQ(run({m1.get()}), -7.0f);
  EXPECT_TRUE(log.records().empty());
  const float with_two = run();
  // Model 3 is a copy of model 1's 12 residues.
  test::build_model(*m3, residues({m1->cd.x.data(), m1->cd.x.data() + 48}, {m1->cd.y.data(), m1->cd.y.data() + 48},
                                  {m1->cd.z.data(), m1->cd.z.data() + 48}));
  log.clear();
  // Each later model is compared with model 1, giving one record apiece. The returned value is the
  // last comparison, model 3 against its own copy, while the first record matches the two-model
  // run.
  EXPECT_NEAR(run({m1.get(), m2.get(), m3.get()}), 0.0f, 1e-4f);
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_EQ(std::stof(log.records()[0].substr(0, 10)), std::stof(string_routines::r_str(with_two, 10, 4)));
}

}  // namespace
}  // namespace trv::fast_rmsd_module
