// Restraints from template densities: template weights and deviations,
// density rows from an MDT, the appended dihedral, binormal and distance
// restraints, and the reduction of their basis functions.
#include "restraints/restraint_densities.hpp"

#include "features/mdt_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "support/mdt_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "runtime/sigma_common.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace rr = trv::restraint_routines;
using trv::test::LogCapture;

// Each test gets a fresh model, a log capture, and flat template and density tables for up to 4
// templates and 10 bins. The tables are viewed through `rows`, whose template count starts at 0.
class Densities : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Message texts are loaded and any pending error is cleared first, so message counts and error
    // flags in each test start from nothing.
    trv::test::load_messages();
    trv_error_clear();
  }
  trv::restraints& rsr() { return mdl->rsr; }
  // Snapshot of the four fill counters ncsr, nitcsr, nindatm and npcsr. Comparing two snapshots
  // shows whether a call appended to the restraint set or left it exactly as it was.
  std::array<int, 4> counts() { return {rsr().ncsr, rsr().nitcsr, rsr().nindatm, rsr().npcsr}; }
  std::vector<int> block(int i, int words)
  {
    std::vector<int> out;
    // Reads `words` consecutive integer words of restraint i, starting at its ispec offset into
    // itcsr. The layout checks below compare whole headers this way.
    for (int w = 0; w < words; ++w) out.push_back(rsr().itcsr(rsr().ispec(i) + w));
    return out;
  }
  std::vector<float> params(int i, int n)
  {
    std::vector<float> out;
    // Reads n parameters of restraint i, starting at its ipcsr offset into pcsr.
    for (int k = 0; k < n; ++k) out.push_back(rsr().pcsr(rsr().ipcsr(i) + k));
    return out;
  }
  // Dihedral atoms of residue 1: type d has atoms 10 d + 1 .. 10 d + 4.
  void dihedral_atoms()
  {
    // idihres is shaped as 4 atoms by 9 dihedral types by 1 residue. With the fill below, type 5
    // gets atoms 51-54, and types 2 and 3 get 21-24 and 31-34, which the dihedral and binormal
    // checks expect.
    mdl->idihres.resize({{{1, 4}, {1, 9}, {1, 1}}}, false, "test", "idihres");
    for (int d = 1; d <= 9; ++d)
      for (int k = 1; k <= 4; ++k) mdl->idihres(k, d, 1) = 10 * d + k;
  }

  // Model whose restraint set `rsr()` exposes; each routine under test appends to it.
  trv::test::Model mdl;
  LogCapture log;
  // Template table and density table of up to 4 templates and 10 bins.
  std::vector<float> table = std::vector<float>(4 * 10, 0.0f);
  // Column j of a template's row holds its density in bin j; rows 1-4 are templates.
  std::vector<float> density = std::vector<float>(4 * 10, 0.0f);
  // Both tables have leading dimension 4. Tests set rows.t to choose how many template rows the
  // routines read.
  rr::template_rows rows{{table.data(), 4}, {density.data(), 4}, 0};
};

// ---- Weights, deviations, acceptance -------------------------------------------

TEST_F(Densities, TemplateWeights)
{
  struct Case {
    std::vector<float> x;
    bool local;
    std::vector<float> w;
  };
  // Each case gives similarities, chooses wghts1l (local) or wghts1 (global), and gives the
  // expected weights. Equal inputs share the weight equally. 1 against 0 puts all weight on the
  // first. The local routine turns an all-zero input into equal weights, and one template always
  // gets 1.
  const Case cases[] = {
      {{0.3f, 0.3f}, false, {0.5f, 0.5f}},
      {{1.0f, 0.0f}, false, {1.0f, 0.0f}},
      {{0.0f, 0.0f}, true, {0.5f, 0.5f}},
      {{0.7f}, true, {1.0f}},
      {{-0.5f, 0.0f}, true, {0.5f, 0.5f}},  // a negative similarity counts as 0
  };
  for (const auto& c : cases) {
    // Weights are prefilled with -1, so any element a routine leaves unwritten fails the
    // comparison.
    std::vector<float> w(c.x.size(), -1.0f);
    // Only wghts1 returns a status; wghts1l is called for its output alone.
    if (c.local) rr::wghts1l(c.x, w);
    else EXPECT_EQ(rr::wghts1(c.x, w), 0);
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.w[i], 1e-6f) << i;
  }
  // None of these inputs may log message 395 or 396.
  EXPECT_EQ(log.count_message(395) + log.count_message(396), 0);
}

TEST_F(Densities, NegativeGlobalWeightIsZeroAndAZeroSumFailsWithOutputUntouched)
{
  std::vector<float> w{7.0f};
  // A single similarity of -0.1 makes the weight sum zero, so wghts1 returns 1. It logs 395 and
  // 396 once each, and its log text includes -0.067.
  EXPECT_EQ(rr::wghts1(std::vector<float>{-0.1f}, w), 1);
  EXPECT_EQ(log.count_message(395), 1);
  EXPECT_TRUE(log.contains("-0.067"));
  EXPECT_EQ(log.count_message(396), 1);
  // On failure the output keeps its earlier value of 7.
  EXPECT_EQ(w[0], 7.0f);
  // An empty similarity list is not an error: wghts1 returns 0 and has nothing to write.
  EXPECT_EQ(rr::wghts1({}, w), 0);
}

TEST_F(Densities, ClassWeightsAreTheWeightedDensitiesOrTheDefaults)
{
  // Column i holds class i and row k holds template k, with leading dimension 2. Class 1 is (0.2,
  // 0.6) and class 2 is (0.8, 0.4).
  const float d[] = {0.2f, 0.6f, 0.8f, 0.4f};  // 2 x 2, column-major
  std::vector<float> out(2);
  // Each class weight is the template-weighted sum down its column: 0.25*0.2 + 0.75*0.6 = 0.5, and
  // 0.25*0.8 + 0.75*0.4 = 0.5. The defaults of 9 are ignored while weights are given.
  rr::weights2(out, std::vector<float>{0.25f, 0.75f}, d, 2, std::vector<float>{9.0f, 9.0f});
  EXPECT_FLOAT_EQ(out[0], 0.25f * 0.2f + 0.75f * 0.6f);
  EXPECT_FLOAT_EQ(out[1], 0.25f * 0.8f + 0.75f * 0.4f);
  // With no template weights, the defaults are copied through unchanged.
  rr::weights2(out, {}, d, 2, std::vector<float>{0.3f, 0.7f});
  EXPECT_EQ(out, (std::vector<float>{0.3f, 0.7f}));
}

// The polynomial in the documented monomial order, summed independently.
float reference_polynomial(const std::vector<float>& x, const std::vector<float>& c)
{
  // The monomial list runs 1, then each x_i, then products with non-decreasing indices for degrees
  // 2, 3 and 4. For three variables that is 1 + 3 + 6 + 10 + 15 = 35 terms.
  std::vector<float> monomials{1.0f};
  const int n = static_cast<int>(x.size());
  for (int i = 0; i < n; ++i) monomials.push_back(x[i]);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) monomials.push_back(x[i] * x[j]);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      for (int k = j; k < n; ++k) monomials.push_back(x[i] * x[j] * x[k]);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      for (int k = j; k < n; ++k)
        for (int l = k; l < n; ++l) monomials.push_back(x[i] * x[j] * x[k] * x[l]);
  float sum = 0.0f;
  // Only the first c.size() monomials enter, so the coefficient count fixes the degree. For
  // example, 10 coefficients stop after the quadratic terms.
  for (std::size_t k = 0; k < c.size(); ++k) sum += c[k] * monomials[k];
  return sum;
}

TEST_F(Densities, PolynomialDegreeFollowsTheCoefficientCount)
{
  const std::vector<float> x{0.5f, 2.0f, -1.5f};
  // For three variables, 4, 10, 20 and 35 are the cumulative term counts through degrees 1 to 4.
  // Coefficient k is 0.1 k.
  for (const int ncoef : {4, 10, 20, 35}) {
    std::vector<float> c;
    for (int k = 1; k <= ncoef; ++k) c.push_back(0.1f * static_cast<float>(k));
    EXPECT_NEAR(rr::stdev(x, c), reference_polynomial(x, c), 1e-4f) << ncoef;
  }
  // 10 coefficients: the quadratic terms x1^2, x1 x2, x1 x3, x2^2, x2 x3, x3^2.
  std::vector<float> c(10, 0.0f);
  // The order is 1, x1, x2, x3, x1^2, x1 x2, so index 5 is the x1 x2 term.
  c[5] = 1.0f;  // x1 x2
  // x1 x2 = 0.5 * 2.0 = 1.
  EXPECT_FLOAT_EQ(rr::stdev(x, c), 1.0f);
  // 9 coefficients for 3 variables match none of the counts 4, 10, 20 or 35, so no degree is
  // found.
  EXPECT_EQ(rr::polynomial_degree(3, 9), 0);
  // stdev rejects that count by throwing and logs message 399 once.
  EXPECT_THROW(rr::stdev(x, std::vector<float>(9, 1.0f)), trv::Failure);
  EXPECT_EQ(log.count_message(399), 1);
}

// Two model rows: 1 (3 variables, constant 0.5) and 3 (4 variables, linear).
struct Models {
  // Row m describes model m. nx is its variable count and na its coefficient count: model 1 is
  // linear in 3 variables (1 + 3 = 4) and model 3 is linear in 4 (1 + 4 = 5). Models 2 and 5-8
  // have no coefficients.
  int nx[8] = {3, 3, 4, 4, 0, 0, 0, 0};
  int na[8] = {4, 0, 5, 5, 0, 0, 0, 0};
  // Coefficients are 8 rows of 50, all zero apart from the values set below.
  float a[8][50] = {};
  Models()
  {
    // Model 1 is the constant 0.5 with no variable terms.
    a[0][0] = 0.5f;
    a[2][1] = 1.0f;  // 0.1 min(c4, 20)
    // Model 4's constant is 1.
    a[3][0] = 1.0f;
  }
  // Rows are 50 floats apart; `count` limits how many models the checker and routines may use.
  rr::sd_models view(int count = 4) const { return {count, nx, na, &a[0][0], 50}; }
};

TEST_F(Densities, StandardDeviationModels)
{
  const Models models;
  // rows: c1 distance, c2, c3 identity, c4, c5, c6, c7
  struct Case {
    int model;
    float c4, c6, c7;
    float b0, b1;
    float sd;
  };
  // e0, e1 and e2 are the side-chain base terms passed to stdevs.
  const float e0 = 0.2f, e1 = 0.5f, e2 = 3.0f;
  // The sd is b0 + b1 times the model value. Case two gives 0.1 + 2 * 0.5 = 1.1. Case three gives
  // 0.1 * 20 = 2 for the clamped c4 of 30, plus the side-chain terms. Model 7 returns b0 alone.
  // The last case would be -3 + 1 * 0.5 = -2.5, which is floored to 0.001.
  const Case cases[] = {
      {1, 0.0f, 0.0f, 0.0f, 0.1f, 1.0f, 0.1f + (0.5f + 2.4f)},         // c4 = 0 adds 2.4 b1
      {1, 4.0f, 0.0f, 0.0f, 0.1f, 2.0f, 0.1f + 2.0f * 0.5f},           // c4 >= 4 adds nothing
      {3, 30.0f, 1.0f, 5.0f, 0.0f, 1.0f, 2.0f + 2 * e0 + e1 * 2.0f},   // min(c4, 20), 2 e0, side chains
      {7, 0.0f, 0.0f, 0.0f, 0.8f, 5.0f, 0.8f},                         // b0 alone
      {1, 4.0f, 0.0f, 0.0f, -3.0f, 1.0f, 0.001f},                      // floored
  };
  const float base_side[] = {e0, e1, e2};
  for (const auto& c : cases) {
    // The table is cleared every case, so columns not set below read 0.
    table.assign(table.size(), 0.0f);
    rows.table(1, rr::tcol_distance) = 5.0f;
    rows.table(1, rr::tcol_identity) = 0.4f;
    rows.table(1, rr::tcol_pair4) = c.c4;
    rows.table(1, rr::tcol_side1) = c.c6;
    rows.table(1, rr::tcol_side2) = c.c7;
    const float base[] = {c.b0, c.b1};
    float sd = 0.0f;
    // stdevs is only called with models that check_sd_model accepts.
    ASSERT_EQ(rr::check_sd_model(c.model, models.view()), 0);
    // The deviation of template row 1 is written into a one-element span.
    rr::stdevs(rows.table, 1, c.model, models.view(), base, base_side, {&sd, 1});
    EXPECT_NEAR(sd, c.sd, 1e-5f) << c.model << " " << c.c4;
  }
}

TEST_F(Densities, UnusableDeviationModelsAreRefused)
{
  Models models;
  // Model 4 now has 5 coefficients, which fit neither 3 variables linear (4) nor quadratic (10).
  models.nx[3] = 3;   // model 4: 3 variables where 4 are read
  models.na[0] = 9;   // model 1 below: no degree
  const struct {
    int model, count, message;
  } cases[] = {{0, 4, 235}, {8, 4, 235}, {2, 4, 399}, {5, 4, 399}, {3, 2, 399}, {4, 4, 399}, {1, 4, 399}};
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(rr::check_sd_model(c.model, models.view(c.count)), 1) << c.model;
    EXPECT_EQ(log.count_message(c.message), 1) << c.model;
  }
  // Model 7 needs no coefficient row, so it is accepted even when no models are passed.
  EXPECT_EQ(rr::check_sd_model(7, models.view(0)), 0);
}

TEST_F(Densities, AcceptanceNeedsOneTemplateWithinTheCutoff)
{
  // With no templates there is nothing within the cut-off, so the pair is refused.
  EXPECT_FALSE(rr::accept2({}, 10.0f));
  // One value equal to the cut-off is enough, but 10.001 is not.
  EXPECT_TRUE(rr::accept2(std::vector<float>{12.0f, 10.0f}, 10.0f));
  EXPECT_FALSE(rr::accept2(std::vector<float>{12.0f, 10.001f}, 10.0f));
}

// ---- Density rows ------------------------------------------------------------------

class DensityRows : public Densities {
protected:
  void SetUp() override
  {
    Densities::SetUp();
    // Template 1 and the target are set up; idihc class 5 is then set for residues 1-3 of template
    // 1.
    trv::test::template_and_target(*aln, 3);
    aln->struc(1).idihc(1, 5) = 1;
    aln->struc(1).idihc(2, 5) = 2;
    aln->struc(1).idihc(3, 5) = 5;  // outside axis 1 (bins 1-4)
    table_.bins(18, 5);
    table_.bins(19, 5);
    // Axis 1 uses feature 18, whose classes occupy bins 1-4; axis 2 is feature 19.
    table_.axes({{18, 1, 4}, {19, 0, 0}});
    // Row 1's first four bins sum to 1.0. Row 2's nonzero values sum to only 5e-5, which the
    // tiny-sum check relies on.
    const float row1[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.0f};
    const float row2[] = {0.00002f, 0.00003f, 0.0f, 0.0f, 0.5f};
    for (int j = 1; j <= 5; ++j) {
      table_.set({1, j}, row1[j - 1]);
      table_.set({2, j}, row2[j - 1]);
    }
  }
  int getpdf(int residue, const std::vector<float>& admissible, int row = 1)
  {
    const trv::mdt_support_routines::index_context ctx{*aln, table_.lib, trv::score_matrix::of(*libs), *libs,
                                                       nullptr};
    // The density for `residue` is written into row `row` of rows.density. getpdf returns its
    // error flag.
    return rr::getpdf({1, residue, 2, residue, residue}, admissible, rows.density, row, table_.mdt, ctx);
  }
  std::vector<float> density_row(int row)
  {
    std::vector<float> out;
    for (int j = 1; j <= 5; ++j) out.push_back(rows.density(row, j));
    return out;
  }

  trv::test::Alignment aln;
  trv::test::Libraries libs;
  trv::test::MdtTable table_;
};

TEST_F(DensityRows, AdmissibleBinsAreNormalised)
{
  // Bin 3's 9e-7 counts as inadmissible and bin 4's 1e-6 as admissible. Bin 5 is admissible but
  // its density is 0.
  ASSERT_EQ(getpdf(1, {1.0f, 1.0f, 0.0000009f, 0.000001f, 1.0f}, 2), 0);
  // The kept densities sum to 0.7, giving about 0.143, 0.286 and 0.571.
  const float sum = 0.1f + 0.2f + 0.4f;
  const std::vector<float> want{0.1f / sum, 0.2f / sum, 0.0f, 0.4f / sum, 0.0f};
  const auto got = density_row(2);
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(got[j], want[j], 1e-6f) << j;
  EXPECT_EQ(log.count_message(393), 0);
}

TEST_F(DensityRows, ATinySumBecomesUniformOverTheAdmissibleBins)
{
  // Residue 2 is class 2, so densities come from row 2. Over bins 1-3 they sum to 5e-5.
  ASSERT_EQ(getpdf(2, {1.0f, 1.0f, 1.0f, 0.0f, 0.0f}), 0);
  const float third = 1.0f / 3.0f;
  // That sum is too small to normalise, so each admissible bin gets 1/3 and message 393 is logged
  // once.
  EXPECT_EQ(density_row(1), (std::vector<float>{third, third, third, 0.0f, 0.0f}));
  EXPECT_EQ(log.count_message(393), 1);
}

TEST_F(DensityRows, FailuresOfTheRow)
{
  // With every bin weighted 0 nothing is admissible, so getpdf fails with message 392.
  EXPECT_EQ(getpdf(1, std::vector<float>(5, 0.0f)), 1);  // nothing admissible
  EXPECT_EQ(log.count_message(392), 1);
  EXPECT_TRUE(log.contains(" 5"));
  // Residue 3's class 5 lies outside axis 1's bins 1-4, so the row fails with message 389.
  EXPECT_EQ(getpdf(3, std::vector<float>(5, 1.0f)), 1);  // class 5 outside bins 1-4
  EXPECT_EQ(log.count_message(389), 1);
  // An axis whose feature has no bin rule: the indexing flag comes back.
  table_.bins(30, 4);
  table_.axes({{30, 0, 0}, {19, 0, 0}});
  // Feature 30 has no bin rule, so indexing raises message 716 and getpdf returns 1.
  EXPECT_EQ(getpdf(1, std::vector<float>(5, 1.0f)), 1);
  EXPECT_EQ(log.count_message(716), 1);
}

// ---- Appending -------------------------------------------------------------------

TEST_F(Densities, DistanceRestraintsFromOneAndTwoTemplates)
{
  const Models models;
  // With b0 = 0.5, model 7 returns b0 alone, so every deviation below is 0.5.
  const float base[] = {0.5f, 0.0f}, side[] = {0.0f, 0.0f, 0.0f};
  rows.table(1, rr::tcol_distance) = 6.0f;
  rows.table(2, rr::tcol_distance) = 7.0f;
  rows.table(1, rr::tcol_identity) = 1.0f;
  rows.table(2, rr::tcol_identity) = 0.0f;  // a global weight of 0 would fail alone
  rows.t = 1;
  // With one template the restraint is a single Gaussian: form 3, modality 1, 2 atoms and 2
  // parameters (mean 6 and sd 0.5).
  ASSERT_EQ(rr::addrsr_distance(5, false, 7, 3, 9, rows, rsr(), models.view(), base, side), 0);
  EXPECT_EQ(block(1, 7), (std::vector<int>{3, 1, 1, 5, 2, 2, 1}));
  EXPECT_EQ(params(1, 2), (std::vector<float>{6.0f, 0.5f}));
  rows.t = 2;
  // With two templates, identities 1 and 0 give weights 1 and 0. The result is form 4, modality 2,
  // and 6 parameters: weights, means 6 and 7, then the two sds.
  ASSERT_EQ(rr::addrsr_distance(5, false, 7, 3, 9, rows, rsr(), models.view(), base, side), 0);
  EXPECT_EQ(block(2, 7), (std::vector<int>{4, 2, 1, 5, 2, 6, 1}));
  EXPECT_EQ(params(2, 6), (std::vector<float>{1.0f, 0.0f, 6.0f, 7.0f, 0.5f, 0.5f}));
  // Atoms 3 and 9 are stored in argument order.
  EXPECT_EQ(rsr().indatm(rsr().iatm(2)), 3);
  EXPECT_EQ(rsr().indatm(rsr().iatm(2) + 1), 9);
  // Appending restraints never adds them to the pick list.
  EXPECT_EQ(rsr().npick, 0);
}

TEST_F(Densities, DihedralAndBinormalRestraints)
{
  dihedral_atoms();
  // Three templates, eight bins: only columns 1-3 enter the class weights.
  rows.t = 3;
  for (int k = 1; k <= 3; ++k) {
    // Equal identities of 0.5 give each template weight 1/3.
    rows.table(k, rr::tcol_identity) = 0.5f;
    // Bin j of template k holds 0.1 k j, so class j averages 0.1 j (1 + 2 + 3) / 3 = 0.2 j.
    for (int j = 1; j <= 7; ++j) rows.density(k, j) = j <= 3 ? 0.1f * static_cast<float>(k * j) : 100.0f;
  }
  const std::vector<float> defaults{0.2f, 0.3f, 0.5f}, means{60.0f, 180.0f, -60.0f}, sds{10.0f, 11.0f, 12.0f};
  // Dihedral type 5 on residue 1 with 7 bins. The block reads form 4 with 3 classes, 4 atoms and 9
  // parameters: weights, means, then sds.
  ASSERT_EQ(rr::addrsr_dihedral(5, 8, false, defaults, means, sds, rows, rsr(), 7, mdl->idihres, 1), 0);
  EXPECT_EQ(block(1, 7), (std::vector<int>{4, 3, 3, 8, 4, 9, 1}));
  const auto p = params(1, 9);
  for (int j = 1; j <= 3; ++j) EXPECT_NEAR(p[j - 1], 0.1f * 2.0f * static_cast<float>(j), 1e-6f);  // mean of k
  EXPECT_EQ(std::vector<float>(p.begin() + 3, p.end()), (std::vector<float>{60, 180, -60, 10, 11, 12}));
  // The first atom is 51, from type 5 in dihedral_atoms.
  EXPECT_EQ(rsr().indatm(rsr().iatm(1)), 51);

  // No templates: the default class weights, nothing reported.
  rows.t = 0;
  // With no templates, the default class weights are used as they are.
  ASSERT_EQ(rr::addrsr_dihedral(5, 8, true, defaults, means, sds, rows, rsr(), 7, mdl->idihres, 1), 0);
  EXPECT_EQ(std::vector<float>(params(2, 3)), defaults);

  // Binormal: 2 classes, means and deviations 2 x 2 column-major.
  const float bmeans[] = {-60.0f, -120.0f, -45.0f, 130.0f}, bsds[] = {5.0f, 6.0f, 7.0f, 8.0f};
  // The binormal uses dihedral types 2 and 3, so its 8 atoms are 21-24 then 31-34. rows.t is still
  // 0, so its weights come from the defaults.
  ASSERT_EQ(rr::addrsr_binormal(2, 3, 6, true, defaults, bmeans, bsds, std::vector<float>{0.1f, 0.2f}, 2, rows,
                                rsr(), 7, mdl->idihres, 1),
            0);
  // Form 9 with 2 classes, 8 atoms and 12 parameters. Word 6 holds 2.
  EXPECT_EQ(block(3, 10), (std::vector<int>{9, 2, 4, 6, 8, 12, 2, 0, 4, 4}));
  // The 2 x 2 inputs come out class by class. Class 1 has means (-60, -45) and sds (5, 7), class 2
  // has (-120, 130) and (6, 8), and the correlations follow. The weights are the first two
  // defaults.
  EXPECT_EQ(params(3, 12), (std::vector<float>{0.2f, 0.3f, -60, -45, -120, 130, 5, 7, 6, 8, 0.1f, 0.2f}));
  std::vector<int> atoms;
  for (int k = 0; k < 8; ++k) atoms.push_back(rsr().indatm(rsr().iatm(3) + k));
  EXPECT_EQ(atoms, (std::vector<int>{21, 22, 23, 24, 31, 32, 33, 34}));
  EXPECT_EQ(rsr().npick, 0);
  EXPECT_EQ(log.count_message(395) + log.count_message(396), 0);
}

TEST_F(Densities, FailuresLeaveTheSetAsItWas)
{
  dihedral_atoms();
  Models models;
  const float base[] = {0.5f, 1.0f}, side[] = {0.0f, 0.0f, 0.0f};
  const std::vector<float> three{0.2f, 0.3f, 0.5f};
  rows.t = 0;
  // One restraint is added first, so the snapshot compared below is not empty.
  ASSERT_EQ(rr::addrsr_dihedral(5, 8, true, three, three, three, rows, rsr(), 5, mdl->idihres, 1), 0);
  const auto before = counts();
  rows.t = 1;
  rows.table(1, rr::tcol_identity) = -0.1f;  // weights sum to 0
  // A zero weight sum makes the call fail with 396, and nothing is appended.
  EXPECT_EQ(rr::addrsr_dihedral(5, 8, false, three, three, three, rows, rsr(), 5, mdl->idihres, 1), 1);
  EXPECT_EQ(log.count_message(396), 1);
  EXPECT_EQ(counts(), before);
  rows.t = 0;
  const struct {
    int nbinx, n;
    bool binormal;
  } bins[] = {{2, 3, false}, {1, 1, false}, {2, 3, true}};
  for (const auto& c : bins) {
    log.clear();
    const std::vector<float> v(static_cast<std::size_t>(c.n), 0.5f);
    const int ierr = c.binormal ? rr::addrsr_binormal(2, 3, 6, true, v, v.data(), v.data(), v, c.n, rows, rsr(),
                                                      c.nbinx, mdl->idihres, 1)
                                : rr::addrsr_dihedral(5, 8, true, v, v, v, rows, rsr(), c.nbinx, mdl->idihres, 1);
    EXPECT_EQ(ierr, 1) << c.nbinx;
    EXPECT_EQ(log.count_message(744), 1) << c.nbinx;
    EXPECT_EQ(counts(), before);
  }
  // These refusals leave a value error as the current error.
  EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
  rows.t = 2;
  for (const int model : {0, 9, 2}) {  // outside 1-7, and a model without a row
    // Each model fails the check, so no distance restraint is appended.
    EXPECT_EQ(rr::addrsr_distance(1, true, model, 1, 2, rows, rsr(), models.view(), base, side), 1);
    EXPECT_EQ(counts(), before);
  }
}

// ---- Reduction -------------------------------------------------------------------

TEST_F(Densities, MultiGaussianReduction)
{
  struct Case {
    std::vector<float> p;  // w, means, sds
    float cutoff;
    std::vector<int> words;  // form, modality, npar after
    std::vector<float> after;
  };
  const Case cases[] = {
      {{0.6f, 0.3f, 0.1f, 1, 2, 3, 4, 5, 6}, 0.2f, {4, 2, 6}, {0.6f / 0.9f, 0.3f / 0.9f, 1, 2, 4, 5}},
      {{0.5f, 0.5f, 2, 2, 1, 1}, 0.0f, {3, 1, 2}, {2, 1}},                       // identical: merged
      {{0.5f, 0.5f, -999, 2, 1, 1}, 0.0f, {3, 1, 2}, {2, 1}},                    // undefined mean dropped
      {{0.5f, 0.3f, 1, 2, 3, 4}, 0.0f, {4, 2, 6}, {0.5f, 0.3f, 1, 2, 3, 4}},     // unchanged, not renormalised
      {{0.4f, 0.2f, 1, 2, 3, 4}, 0.6f, {3, 1, 2}, {1, 3}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.p.size()) / 3;
    // The header mirrors an appended multi-Gaussian: form 4, modality n, 2 atoms, and 3n
    // parameters in word 5.
    std::vector<int> b{4, n, 1, 1, 2, 3 * n, 1};
    std::vector<float> p = c.p;
    rr::cmpr_multigauss(b, p, c.cutoff);
    EXPECT_EQ((std::vector<int>{b[0], b[1], b[5]}), c.words) << c.p[0];
    for (std::size_t k = 0; k < c.after.size(); ++k) EXPECT_NEAR(p[k], c.after[k], 1e-6f) << k;
  }
}

TEST_F(Densities, BinormalReductionKeepsTheBinormalForm)
{
  std::vector<int> b{9, 2, 4, 1, 8, 12, 2, 0, 4, 4};
  // Even at cut-off 0, the 5e-5 weight is dropped.
  std::vector<float> p{0.9f, 0.00005f, -60, -45, -120, 130, 5, 7, 6, 8, 0.1f, 0.2f};
  rr::cmpr_binormal(b, p, 0.0f);
  // The form stays 9 while modality falls to 1 and the parameter count to 6.
  EXPECT_EQ(b, (std::vector<int>{9, 1, 4, 1, 8, 6, 2, 0, 4, 4}));
  // The remaining weight is renormalised to 1. Class 1's means, sds and correlation follow it.
  EXPECT_EQ(std::vector<float>(p.begin(), p.begin() + 6), (std::vector<float>{1.0f, -60, -45, 5, 7, 0.1f}));
}

TEST_F(Densities, ReducingTheLastRestraint)
{
  dihedral_atoms();
  const auto start = counts();
  // Three classes, cut-off 0.2: one goes and three parameter slots come back.
  rows.t = 0;
  const std::vector<float> means{60, 180, -60}, sds{10, 10, 10};
  // Three classes with weights 0.6, 0.3 and 0.1 and no templates give a 9-parameter restraint at
  // the end of the set.
  ASSERT_EQ(rr::addrsr_dihedral(5, 8, true, std::vector<float>{0.6f, 0.3f, 0.1f}, means, sds, rows, rsr(), 5,
                                mdl->idihres, 1),
            0);
  const int npcsr = rsr().npcsr;
  // Against cut-off 0.2 the 0.1 class goes: its weight, mean and sd free 3 slots. The restraint
  // stays, so rmbasis returns true.
  EXPECT_TRUE(rr::rmbasis(0.2f, rsr()));
  EXPECT_EQ(rsr().npcsr, npcsr - 3);
  EXPECT_EQ(block(1, 7), (std::vector<int>{4, 2, 3, 8, 4, 6, 1}));
  // All weights negligible: the restraint goes and the counts come back.
  const auto before = counts();
  ASSERT_EQ(rr::addrsr_dihedral(5, 8, true, std::vector<float>{0.0001f, 0.0f, 0.00005f}, means, sds, rows, rsr(), 5,
                                mdl->idihres, 1),
            0);
  // When no weight survives, rmbasis returns false and the last restraint is removed entirely.
  EXPECT_FALSE(rr::rmbasis(0.0f, rsr()));
  EXPECT_EQ(counts(), before);
  // A plain Gaussian is kept as it is.
  const Models models;
  const float base[] = {0.5f, 0.0f}, side[] = {0.0f, 0.0f, 0.0f};
  rows.t = 1;
  // A single-template distance restraint is a plain Gaussian with nothing to reduce.
  ASSERT_EQ(rr::addrsr_distance(1, true, 7, 1, 2, rows, rsr(), models.view(), base, side), 0);
  const auto distance = counts();
  EXPECT_TRUE(rr::rmbasis(0.5f, rsr()));
  EXPECT_EQ(counts(), distance);
  // The distance restraint did grow the set, so the unchanged counters after rmbasis are not
  // trivial.
  EXPECT_NE(start, distance);
}

// ---- With the authored tables and libraries -----------------------------------------

// Two hairpin templates and a target of the same sequence; the shipped
// residue, dihedral-class, main-chain and coefficient libraries.
class FromTemplates : public Densities {
protected:
  void SetUp() override
  {
    Densities::SetUp();
    // Dihedral libraries are read first; the main-chain class, weight and deviation-model
    // libraries come from the library directory.
    trv::test::read_dihedral_libraries(*libs);
    const std::filesystem::path lib = trv::test::trvlib_dir();
    namespace rl = trv::rdlib_routines;
    // flag_of runs the readers and returns nonzero if any of them fails. On failure the error text
    // is printed.
    ASSERT_EQ(trv::flag_of([&] {
                std::int32_t n = 0;
                // rdclass sets n, which rdrwgh1 then uses to read the matching weights.
                rl::rdclass((lib / "mnch.lib").string(), libs->amnch, libs->smnch, libs->rmnch, n, false, *libs);
                rl::rdrwgh1(libs->wmnch, n, (lib / "mnch1.lib").string(), *libs);
                // rdamod fills the sigma_common model tables used by sd_models::shipped().
                rl::rdamod((lib / "trvprm.lib").string(), trv::sigma_common::nx, trv::sigma_common::na,
                           trv::sigma_common::a, trv::sigma_common::nmod);
              }),
              0)
        << trv::test::current_error().message;
    hairpin.read(*aln, *libs);
    // The model is 20 residues of type 1 with backbone angles -120, 130 and 180.
    trv::test::build_model(*mdl, trv::test::build_backbone(std::vector<int>(20, 1), -120.0f, 130.0f, 180.0f));
    dihedral_atoms();
    // Log output from reading the libraries and building the model is dropped before each test.
    log.clear();
  }
  void setup(int kind, const std::string& name)
  {
    const std::string base = (trv::test::trvlib_dir() / "mdt" / name).string();
    // mdtrsr reads `name`.mdt and `name`.bin into t.mdt and t.lib for the kind given.
    const trv::mdt_routines::template_data_settings settings{6.0f, false, 1, 1, hairpin.io};
    ASSERT_EQ(trv::flag_of([&] {
                trv::mdt_routines::mdtrsr(kind, *aln, *mdl, base + ".mdt", t.mdt, t.lib, base + ".bin", settings,
                                          *libs);
              }),
              0)
        << trv::test::current_error().message;
  }
  // Density rows of templates 1 and 2 at residue r (all bins admissible)
  // and their template-table rows.
  void densities(int r)
  {
    // For each template k, row k of the density table comes from residue r aligned against
    // sequence 3, with every bin admissible.
    const trv::mdt_support_routines::index_context ctx{*aln, t.lib, trv::score_matrix::of(*libs), *libs, nullptr};
    const std::vector<float> admissible(static_cast<std::size_t>(t.mdt.nbinlast), 1.0f);
    for (int k = 1; k <= 2; ++k) {
      ASSERT_EQ(rr::getpdf({k, r, 3, r, r}, admissible, rows.density, k, t.mdt, ctx), 0);
      // Identity comes from the alignment's global similarity of template k to sequence 3; the
      // local column is zeroed.
      rows.table(k, rr::tcol_identity) = aln->fractglsim(k, 3);
      rows.table(k, rr::tcol_local) = 0.0f;
    }
    rows.t = 2;
  }
  // The first n parameters of the last restraint, where class weights sit.
  std::vector<float> weights(int n) { return params(rsr().ncsr, n); }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::MdtTable t;
  trv::test::HairpinAlignment hairpin;
};

TEST_F(FromTemplates, Chi1WeightsFollowTheTemplatesOrTheLibrary)
{
  setup(4, "chi1_dihedral");
  const int r = 3, type = aln->seq(3).irestyp(r);  // threonine
  // The number of chi1 classes for this residue type.
  const int n = libs->ndihopt(5, type);
  const int klass = aln->struc(1).idihc(r, 5);
  ASSERT_GE(klass, 1);
  ASSERT_LE(klass, n);
  std::vector<float> defaults, means, sds;
  for (int c = 1; c <= n; ++c) {
    defaults.push_back(libs->wdihlib(c, 5, type));
    means.push_back(libs->adihlib(c, 5, type));
    sds.push_back(libs->sdihlib(c, 5, type));
  }
  densities(r);
  // With both templates contributing, the largest class weight should land on template 1's own
  // class.
  ASSERT_EQ(rr::addrsr_dihedral(5, 3, true, defaults, means, sds, rows, rsr(), t.mdt.nbinlast, mdl->idihres, 1), 0);
  const auto w = weights(n);
  EXPECT_EQ(std::max_element(w.begin(), w.end()) - w.begin() + 1, klass);
  rows.t = 0;
  ASSERT_EQ(rr::addrsr_dihedral(5, 3, true, defaults, means, sds, rows, rsr(), t.mdt.nbinlast, mdl->idihres, 1), 0);
  // With no templates, the weights equal the library defaults exactly.
  EXPECT_EQ(weights(n), defaults);
}

TEST_F(FromTemplates, BinormalFromTheMainChainTable)
{
  setup(9, "phi_psi_binormal");
  const int r = 5, type = aln->seq(3).irestyp(r), n = libs->nmnch;
  std::vector<float> defaults, correlations;
  for (int c = 1; c <= n; ++c) {
    defaults.push_back(libs->wmnch(c, type));
    correlations.push_back(libs->rmnch(c, type));
  }
  densities(r);
  // The means and deviations are passed as pointers into the main-chain tables for this residue
  // type.
  ASSERT_EQ(rr::addrsr_binormal(2, 3, 4, false, defaults, &libs->amnch(1, 1, type), &libs->smnch(1, 1, type),
                                correlations, 6, rows, rsr(), t.mdt.nbinlast, mdl->idihres, 1),
            0);
  // Form 9 with n classes and 6n parameters.
  EXPECT_EQ(block(rsr().ncsr, 10), (std::vector<int>{9, n, 4, 4, 8, 6 * n, 2, 0, 4, 4}));
  const auto w = weights(n);
  float sum = 0.0f;
  for (const float x : w) sum += x;
  // The template-derived class weights sum to 1 within 1e-4.
  EXPECT_NEAR(sum, 1.0f, 1e-4f);
  const int klass = aln->struc(1).imnchw(r);
  ASSERT_GE(klass, 1);
  ASSERT_LE(klass, n);
  // The heaviest class must be template 1's main-chain class at residue r.
  EXPECT_EQ(std::max_element(w.begin(), w.end()) - w.begin() + 1, klass);
}

TEST_F(FromTemplates, ShippedDeviationAtHalfIdentity)
{
  rows.t = 1;
  rows.table(1, rr::tcol_distance) = 6.0f;
  rows.table(1, rr::tcol_pair2) = 0.0f;
  rows.table(1, rr::tcol_identity) = 0.5f;
  rows.table(1, rr::tcol_pair4) = 4.0f;
  const float base[] = {0.0f, 1.0f}, side[] = {0.0f, 0.0f, 0.0f};
  // Model 1 of the shipped tables, with b0 = 0 and b1 = 1, scales the model value alone.
  ASSERT_EQ(rr::addrsr_distance(1, false, 1, 1, 2, rows, rsr(), rr::sd_models::shipped(), base, side), 0);
  // The check is loose: within 0.1 of 0.83.
  EXPECT_NEAR(params(1, 2)[1], 0.83f, 0.1f);
}

}  // namespace
