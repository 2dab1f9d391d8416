// Tests of the least-squares superposition, the alignment-driven fits and
// the local-segment refinement.
#include "numerics/fit_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "runtime/failure.hpp"
#include "support/point_sets.hpp"
#include "support/trv_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace trv::fit_routines {
namespace {

using test::LogCapture;
using test::PointSets;

// Determinant by cofactor expansion along the first row of the column-major matrix, where r[i +
// 3j] is row i and column j, so r[4]*r[8] - r[7]*r[5] is the minor of r[0]. A proper rotation
// gives +1 and a reflection gives -1.
float det3(const rotation& r)
{
  // column by column: r[i + 3j]
  return r[0] * (r[4] * r[8] - r[7] * r[5]) - r[3] * (r[1] * r[8] - r[7] * r[2]) + r[6] * (r[1] * r[5] - r[4] * r[2]);
}

// With the default tolerance of 0, each of the nine entries must equal identity_rotation exactly.
// The streamed k names the entry that fails.
void expect_identity(const rotation& r, float tol = 0.0f)
{
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], identity_rotation[k], tol) << k;
}

// A generic proper rotation (column by column) from a unit quaternion.
rotation some_rotation()
{
  // The norm is taken from the same four squares as a, b, c and d, so after division a² + b² + c²
  // + d² = 1. The matrix below is then orthogonal with determinant +1.
  const float n = std::sqrt(0.3f * 0.3f + 0.5f * 0.5f + 0.1f * 0.1f + 0.8f * 0.8f);
  const float a = 0.8f / n, b = 0.3f / n, c = -0.5f / n, d = 0.1f / n;
  // Standard quaternion-to-matrix formula, written so that each group of three values is one
  // column.
  return {a * a + b * b - c * c - d * d, 2 * (b * c + a * d),         2 * (b * d - a * c),
          2 * (b * c - a * d),         a * a - b * b + c * c - d * d, 2 * (c * d + a * b),
          2 * (b * d + a * c),         2 * (c * d - a * b),         a * a - b * b - c * c + d * d};
}

// Eight points of a small molecule-like set.
PointSets cluster()
{
  // Only set 1 is filled here; move_copy derives set 2 from it.
  PointSets p;
  p.x1 = {0.0f, 1.5f, 2.1f, 3.6f, 4.0f, 1.0f, -1.2f, 2.5f};
  p.y1 = {0.0f, 0.2f, 1.4f, 1.5f, 2.9f, -1.3f, 0.7f, 3.3f};
  p.z1 = {0.0f, -0.3f, 0.5f, 0.1f, 0.8f, 1.9f, -1.1f, -2.0f};
  return p;
}

// Set 2 = R (set 1) + t.
void move_copy(PointSets& p, const rotation& r, std::array<float, 3> t)
{
  // trnsf3 writes through raw pointers for x1.size() points, so set 2 must already have that
  // length.
  p.x2.resize(p.x1.size());
  p.y2.resize(p.x1.size());
  p.z2.resize(p.x1.size());
  algebra_routines::trnsf3(p.x1.data(), p.y1.data(), p.z1.data(), p.x2.data(), p.y2.data(), p.z2.data(),
                           static_cast<int>(p.x1.size()), r, t);
}

// Output buffers for the fitted copy of set 2. They are sized in advance because the fits write
// through their data pointers.
struct Moved {
  std::vector<float> x, y, z;
  explicit Moved(std::size_t n) : x(n), y(n), z(n) {}
};

// n = -1 means every point of set 1, and the empty-set case passes 0 explicitly. The fitted set 2
// is written into m, which must hold at least n points.
fit_result run_fitr(bool fit, const PointSets& p, Moved& m, int n = -1)
{
  if (n < 0) n = static_cast<int>(p.x1.size());
  return fitr(fit, p.x1.data(), p.y1.data(), p.z1.data(), p.x2.data(), p.y2.data(), p.z2.data(), m.x.data(),
              m.y.data(), m.z.data(), n);
}

// ---- getrot, fitr, lsqfit --------------------------------------------------------------

TEST(Fitr, RotatedTranslatedCopyIsMappedBack)
{
  PointSets p = cluster();
  const rotation r0 = some_rotation();
  move_copy(p, r0, {5.0f, -2.0f, 11.0f});
  Moved m(p.x1.size());
  const fit_result f = run_fitr(true, p, m);
  // Set 2 is set 1 rotated and shifted, so the pairs start far apart; after the fit they coincide
  // up to float rounding.
  EXPECT_GT(f.rms_before, 1.0f);
  EXPECT_LT(f.rms_after, 2e-5f);
  EXPECT_NEAR(det3(f.r), 1.0f, 1e-5f);
  // The fit maps set 2 back onto set 1, so its rotation is the inverse of r0. For an orthogonal
  // matrix that is the transpose: entry (i, j) of f.r equals entry (j, i) of r0.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.r[i + 3 * j], r0[j + 3 * i], 2e-6f) << i << j;  // R = R0^T
  for (std::size_t k = 0; k < p.x1.size(); ++k) {
    EXPECT_NEAR(m.x[k], p.x1[k], 2e-5f);
    EXPECT_NEAR(m.y[k], p.y1[k], 2e-5f);
    EXPECT_NEAR(m.z[k], p.z1[k], 2e-5f);
  }
}

TEST(Fitr, NoFitGivesIdentityAndAPlainCopy)
{
  PointSets p = cluster();
  move_copy(p, some_rotation(), {1.0f, 2.0f, 3.0f});
  Moved m(p.x1.size());
  // With fit false, fitr returns the identity and a zero shift and copies set 2 unchanged.
  // rms_after therefore equals rms_before, which is nonzero because set 2 was moved.
  const fit_result f = run_fitr(false, p, m);
  expect_identity(f.r);
  EXPECT_EQ(f.t, (std::array<float, 3>{}));
  EXPECT_EQ(m.x, p.x2);
  EXPECT_EQ(m.y, p.y2);
  EXPECT_EQ(m.z, p.z2);
  EXPECT_EQ(f.rms_after, f.rms_before);
  EXPECT_GT(f.rms_before, 0.0f);
}

TEST(Fitr, TwoPairsGiveTheCentroidShift)
{
  PointSets p;
  p.x1 = {0.0f, 2.0f};
  p.y1 = {0.0f, 0.0f};
  p.z1 = {0.0f, 0.0f};
  p.x2 = {5.0f, 5.0f};
  p.y2 = {1.0f, 3.0f};
  p.z2 = {-1.0f, -1.0f};
  Moved m(2);
  const fit_result f = run_fitr(true, p, m);
  // Set 1 lies along x and set 2 along y, both segments of length 2, yet the rotation stays the
  // identity. With two pairs only the centroid shift t = c1 - c2 = (1,0,0) - (5,2,-1) = (-4,-2,1)
  // is applied, taking (5,1,-1) and (5,3,-1) to (1,-1,0) and (1,1,0).
  expect_identity(f.r);
  EXPECT_EQ(f.t, (std::array<float, 3>{1.0f - 5.0f, 0.0f - 2.0f, 0.0f + 1.0f}));
  EXPECT_EQ(m.x, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(m.y, (std::vector<float>{-1.0f, 1.0f}));
}

TEST(Fitr, NoPairsGiveZerosAndTheIdentity)
{
  // With no pairs, every statistic, both centroids and the shift are zero and the rotation is the
  // identity, so nothing divides by the zero count.
  const PointSets p;
  Moved m(0);
  const fit_result f = run_fitr(true, p, m, 0);
  EXPECT_EQ(f.rms_before, 0.0f);
  EXPECT_EQ(f.rms_after, 0.0f);
  EXPECT_EQ(f.centroid1, (std::array<float, 3>{}));
  EXPECT_EQ(f.centroid2, (std::array<float, 3>{}));
  EXPECT_EQ(f.t, (std::array<float, 3>{}));
  expect_identity(f.r);
}

TEST(Fitr, ShiftingBothSetsLeavesTheRotation)
{
  // 50 random pairs from seed 99. m is reused by both fits, and only the two rotations are
  // compared.
  PointSets p = test::make_point_sets(50, 99);
  Moved m(50);
  const fit_result f = run_fitr(true, p, m);
  // Adding the same vector to both sets moves both centroids by it. The rotation comes from the
  // centred sets, so it may change only by rounding, hence the 2e-6 tolerance.
  for (auto* v : {&p.x1, &p.x2}) for (float& c : *v) c += 37.25f;
  for (auto* v : {&p.y1, &p.y2}) for (float& c : *v) c -= 12.5f;
  for (auto* v : {&p.z1, &p.z2}) for (float& c : *v) c += 4.0f;
  const fit_result g = run_fitr(true, p, m);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(g.r[k], f.r[k], 2e-6f) << k;
}

// Reference superpositions by the singular value decomposition with the
// determinant correction, in double precision (tools/superpose_reference.py kabsch).
struct KabschCase {
  // Number of pairs passed to make_point_sets.
  int n;
  // Seed for make_point_sets, so the same points are rebuilt for each run.
  std::uint64_t seed;
  // Expected rotation, stored column by column like every rotation here.
  rotation r;
  std::array<float, 3> t;
  // Expected rms_after of the fit.
  float rms;
};
// Sizes grow from the minimum of three pairs to 20000. Each case is compared within tolerances,
// not bit for bit.
const KabschCase kabsch_cases[] = {
    {3, 11, {0.011126301f, -0.000631192f, 0.999937902f, 0.999915667f, 0.006705518f, -0.011121821f, -0.006698082f, 0.999977319f, 0.000705747f}, {4.9906305f, -6.9469792f, -3.0366415f}, 0.01475064f},
    {10, 12, {0.002419836f, -0.002492337f, 0.999993966f, 0.999987093f, 0.004473420f, -0.002408670f, -0.004467390f, 0.999986888f, 0.002503129f}, {5.0605675f, -6.9899339f, -3.0579674f}, 0.12130685f},
    {100, 13, {0.000233562f, 0.001197264f, 0.999999256f, 0.999999809f, -0.000572241f, -0.000232877f, 0.000571962f, 0.999999120f, -0.001197397f}, {5.0021511f, -7.0122161f, -3.0025576f}, 0.12193328f},
    {1000, 14, {0.000585162f, -0.000056750f, 0.999999827f, 0.999999694f, -0.000518270f, -0.000585192f, 0.000518303f, 0.999999864f, 0.000056446f}, {4.9951339f, -7.0040876f, -3.0004190f}, 0.12519220f},
    {20000, 15, {-0.000116741f, -0.000051813f, 0.999999992f, 0.999999993f, -0.000020437f, 0.000116740f, 0.000020431f, 0.999999998f, 0.000051816f}, {5.0005325f, -7.0008655f, -2.9999209f}, 0.12537325f},
};

// Each case checks fitr against the reference values. It then requires lsqfit and getrot to agree
// with fitr exactly.
TEST(Fitr, AgreesWithAnIndependentSvdSolution)
{
  for (const KabschCase& c : kabsch_cases) {
    SCOPED_TRACE(c.n);
    const PointSets p = test::make_point_sets(c.n, c.seed);
    Moved m(static_cast<std::size_t>(c.n));
    const fit_result f = run_fitr(true, p, m);
    // Rotation entries must agree within 2e-5 and the shift within a looser 2e-4. The determinant
    // near +1 means a reflection would fail.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(f.r[k], c.r[k], 2e-5f) << k;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.t[k], c.t[k], 2e-4f) << k;
    EXPECT_NEAR(f.rms_after, c.rms, 2e-5f);
    EXPECT_NEAR(det3(f.r), 1.0f, 1e-5f);

    // lsqfit is the same fit, and getrot the same rotation of the centred sets.
    Moved m2(static_cast<std::size_t>(c.n));
    // lsqfit takes the count first but the same arrays. Its rotation, shift and moved x
    // coordinates must equal fitr's exactly.
    const fit_result g = lsqfit(c.n, p.x1.data(), p.y1.data(), p.z1.data(), p.x2.data(), p.y2.data(), p.z2.data(),
                                m2.x.data(), m2.y.data(), m2.z.data());
    EXPECT_EQ(g.r, f.r);
    EXPECT_EQ(g.t, f.t);
    EXPECT_EQ(m2.x, m.x);
    // centr3 is applied to a copy, so p keeps its raw coordinates. c1 and c2 receive the two
    // centroids.
    PointSets centred = p;
    float c1[3], c2[3];
    algebra_routines::centr3(centred.x1.data(), centred.y1.data(), centred.z1.data(), c.n, c1);
    algebra_routines::centr3(centred.x2.data(), centred.y2.data(), centred.z2.data(), c.n, c2);
    rotation r{};
    // getrot on the centred copies must reproduce fitr's rotation bit for bit.
    getrot(centred.x1.data(), centred.y1.data(), centred.z1.data(), centred.x2.data(), centred.y2.data(),
           centred.z2.data(), c.n, r);
    EXPECT_EQ(r, f.r);
  }
}

// ---- fit2xyz -------------------------------------------------------------------------------

struct TwoStructures {
  // Coordinates of two structures, indexed by atom.
  std::vector<float> x1, y1, z1, x2, y2, z2;
};

TEST(Fit2xyz, SkipsResiduesWithoutUsableAtomsAndRefusesFewerThanThreePairs)
{
  // Loads the message texts so that the logged code and the error text can be checked.
  test::load_messages();
  // Residue 2 of structure 1 has no representative; residue 3's atom of
  // structure 2 is undefined: only residues 1 and 4 pair.
  TwoStructures s{{0, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {5, 6, -999, 8}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  // rep1 and rep2 give each residue's atom as a 1-based index, with 0 for none, as the missing
  // representative of residue 2 shows.
  const std::vector<int> rep1{1, 0, 3, 4}, rep2{1, 2, 3, 4}, column{1, 2, 3, 4};
  // Snapshot used to show that the failure leaves structure 2 untouched.
  const TwoStructures before = s;
  LogCapture log;
  // Two pairs are below the minimum of three, so fit2xyz logs and then throws Failure. The error
  // text carries the count 2.
  EXPECT_THROW(fit2xyz(true, s.x1.data(), s.y1.data(), s.z1.data(), s.x2.data(), s.y2.data(), s.z2.data(), rep1, rep2,
                       4, 4, column, column, 1.0f),
               Failure);
  EXPECT_TRUE(log.contains("fit2xyz_296E>")) << log.text();
  EXPECT_THAT(test::current_error().message, testing::HasSubstr(" 2 (at least 3"));
  EXPECT_EQ(s.x2, before.x2);
  EXPECT_EQ(s.y2, before.y2);
}

TEST(Fit2xyz, NoPositionsFail)
{
  test::load_messages();
  // The atoms are all valid, but the empty position lists give no pairs, so the call throws.
  TwoStructures s{{0, 1, 2}, {0, 0, 1}, {0, 1, 0}, {0, 1, 2}, {0, 0, 1}, {0, 1, 0}};
  const std::vector<int> rep{1, 2, 3}, none;
  EXPECT_THROW(fit2xyz(true, s.x1.data(), s.y1.data(), s.z1.data(), s.x2.data(), s.y2.data(), s.z2.data(), rep, rep, 3,
                       3, none, none, 1.0f),
               Failure);
}

TEST(Fit2xyz, StatisticsOfFourPairsWhereTheyStand)
{
  // Unit vectors and their images with the y atom pushed to 2: pair
  // distances 0, 0, 1, 0; distance changes 0, -1, 0, sqrt2 - sqrt5, 0, sqrt2 - sqrt5.
  TwoStructures s{{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
  const std::vector<int> rep{1, 2, 3, 4}, column{1, 2, 3, 4};
  // Fit off: the pairs are measured where they stand, with a cutoff of 0.9.
  const fit_statistics f = fit2xyz(false, s.x1.data(), s.y1.data(), s.z1.data(), s.x2.data(), s.y2.data(),
                                   s.z2.data(), rep, rep, 4, 4, column, column, 0.9f);
  // e = sqrt5 - sqrt2 ≈ 0.822 is the size of the two nonzero changes between the y atom and the x
  // or z atom.
  const double e = std::sqrt(5.0) - std::sqrt(2.0);
  EXPECT_EQ(f.npairs, 4);
  // Squared pair distances 0, 0, 1, 0 average 0.25, so with no fit both RMS values are 0.5.
  EXPECT_FLOAT_EQ(f.rms_before, 0.5f);
  EXPECT_FLOAT_EQ(f.rms_after, 0.5f);
  // The three pairs at distance 0 lie within 0.9 and the one at 1 does not. That gives n_cutoff 3
  // and an RMS of 0 over them.
  EXPECT_EQ(f.rms_cutoff, 0.0f);
  EXPECT_EQ(f.n_cutoff, 3);
  // Six pairs of pairs give squared changes summing to 1 + 2e², divided by 6. Within 0.9 the
  // change of 1 drops out and the two of about 0.822 stay, leaving 2e² over 5 and n_dist_cutoff 5.
  EXPECT_NEAR(f.drms, std::sqrt((1.0 + 2.0 * e * e) / 6.0), 1e-6);
  EXPECT_NEAR(f.drms_cutoff, std::sqrt(2.0 * e * e / 5.0), 1e-6);
  EXPECT_EQ(f.n_dist_cutoff, 5);
  // Mean of set 2: x is 1/4, y is 2/4 and z is 1/4.
  EXPECT_EQ(f.centroid2, (std::array<float, 3>{0.25f, 0.5f, 0.25f}));
  // Without the fit, set 2 keeps the pushed y atom.
  EXPECT_EQ(s.y2, (std::vector<float>{0, 0, 2, 0}));
  expect_identity(f.r);
}

TEST(Fit2xyz, UndefinedAtomsOfStructureTwoStayWhileTheOthersMove)
{
  PointSets p = cluster();
  move_copy(p, some_rotation(), {3.0f, 4.0f, 5.0f});
  // An extra atom of structure 2, not paired, at an undefined position.
  p.x2.push_back(-999.0f);
  p.y2.push_back(7.0f);
  p.z2.push_back(8.0f);
  const std::vector<int> rep{1, 2, 3, 4, 5, 6, 7, 8}, column{1, 2, 3, 4, 5, 6, 7, 8};
  const fit_statistics f = fit2xyz(true, p.x1.data(), p.y1.data(), p.z1.data(), p.x2.data(), p.y2.data(),
                                   p.z2.data(), rep, rep, 8, 9, column, column, 1.0f);
  EXPECT_LT(f.rms_after, 2e-5f);
  EXPECT_EQ(f.n_cutoff, 8);
  // The first eight atoms land on set 1. The ninth, undefined and unpaired, keeps all three
  // coordinates, unlike in fitxyz, which moves such atoms too.
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(p.x2[k], p.x1[k], 2e-5f) << k;
  EXPECT_EQ(p.x2[8], -999.0f);
  EXPECT_EQ(p.y2[8], 7.0f);
  EXPECT_EQ(p.z2[8], 8.0f);
}

// ---- inertia, lsqlin ---------------------------------------------------------------------

TEST(Inertia, TwoPointsOnTheXAxis)
{
  const float x[] = {1.0f, -1.0f}, y[] = {0.0f, 0.0f}, z[] = {0.0f, 0.0f};
  std::array<float, 9> t{};
  inertia(x, y, z, 2, t);
  // Two points at x = ±1: I_xx = Σ(y² + z²) = 0, I_yy = I_zz = Σ(x² + z²) = 2, and every
  // off-diagonal product is zero.
  EXPECT_EQ(t, (std::array<float, 9>{0, 0, 0, 0, 2, 0, 0, 0, 2}));
  // With zero points the tensor is overwritten with zeros, not left at its earlier values.
  inertia(x, y, z, 0, t);
  EXPECT_EQ(t, (std::array<float, 9>{}));
}

TEST(Lsqlin, LineThroughThreePointsOnTheDiagonal)
{
  float x[] = {0.0f, 1.0f, 2.0f}, y[] = {0.0f, 1.0f, 2.0f}, z[] = {0.0f, 0.0f, 0.0f};
  // The points (0,0,0), (1,1,0) and (2,2,0) lie on the line through their centroid (1,1,0), along
  // (1,1,0)/√2.
  const line_fit l = lsqlin(x, y, z, 3);
  const float h = 1.0f / std::sqrt(2.0f);
  EXPECT_NEAR(l.direction[0], h, 1e-6f);
  EXPECT_NEAR(l.direction[1], h, 1e-6f);
  EXPECT_NEAR(l.direction[2], 0.0f, 1e-6f);
  // The ends are the first and last points projected onto the line, here the points themselves.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(l.first_end[k], (std::array<float, 3>{0, 0, 0})[k], 1e-6f);
    EXPECT_NEAR(l.last_end[k], (std::array<float, 3>{2, 2, 0})[k], 1e-6f);
  }
  EXPECT_EQ(l.centroid, (std::array<float, 3>{1, 1, 0}));
  // lsqlin centres the input arrays in place: 0, 1, 2 minus the centroid 1 gives -1, 0, 1.
  EXPECT_EQ((std::vector<float>(x, x + 3)), (std::vector<float>{-1, 0, 1}));
  EXPECT_EQ((std::vector<float>(y, y + 3)), (std::vector<float>{-1, 0, 1}));
}

// ---- fitxyz ----------------------------------------------------------------------------

// A structure of residues given as lists of (name, x, y, z).
struct Atom {
  const char* name;
  float x, y, z;
};
// Flat per-atom coordinate and name arrays, plus iatmr1, the 1-based index of each residue's first
// atom. For three_residues, iatmr1 is {1, 4, 7}.
struct Structure {
  std::vector<float> x, y, z;
  std::vector<FixedText<4>> names;
  std::vector<int> iatmr1;

  explicit Structure(const std::vector<std::vector<Atom>>& residues)
  {
    for (const auto& r : residues) {
      // The atom count before this residue's atoms are added, plus 1, is the 1-based index of its
      // first atom.
      iatmr1.push_back(static_cast<int>(x.size()) + 1);
      for (const Atom& a : r) add(a);
    }
  }
  void add(const Atom& a)
  {
    x.push_back(a.x);
    y.push_back(a.y);
    z.push_back(a.z);
    names.emplace_back(std::string_view(a.name));
  }
  // fixed() and moving() point into the vectors, so the structure must outlive the call and must
  // not grow while they are in use. moving() gives writable pointers, through which fitxyz moves
  // structure 2.
  fixed_structure fixed() const { return {x.data(), y.data(), z.data(), names, iatmr1}; }
  moving_structure moving() { return {x.data(), y.data(), z.data(), names, iatmr1}; }
  // One true flag per atom, selecting every atom of structure 1.
  std::vector<logical> all() const { return std::vector<logical>(x.size(), logical(true)); }
};

// Residues of one atom "CA" each at the given points.
Structure ca_chain(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& z)
{
  // One atom per residue, so residue k is atom k and iatmr1 runs from 1 to n.
  std::vector<std::vector<Atom>> residues;
  for (std::size_t k = 0; k < x.size(); ++k) residues.push_back({{"CA", x[k], y[k], z[k]}});
  return Structure(residues);
}

// Alignment 1..n, pairing residue k of one structure with residue k of the other.
std::vector<int> iota(int n)
{
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i + 1;
  return v;
}

// posdif and dpsdif hold one value per alignment position.
struct Pass {
  fit_statistics stats;
  std::vector<float> posdif, dpsdif;
};

Pass run_fitxyz(const fitxyz_settings& settings, const Structure& s1, Structure& s2, const std::vector<int>& aln1,
                const std::vector<int>& aln2)
{
  Pass p;
  // Both profiles are sized to the alignment and zeroed before the call.
  p.posdif.assign(aln1.size(), 0.0f);
  p.dpsdif.assign(aln1.size(), 0.0f);
  const std::vector<logical> pick = s1.all();
  p.stats = fitxyz(settings, s1.fixed(), s2.moving(), aln1, aln2, pick, p.posdif, p.dpsdif);
  return p;
}

fitxyz_settings cutoffs(float a)
{
  fitxyz_settings s;
  // Pair, difference and neighbour cutoffs all take the value a; the other settings keep their
  // defaults.
  s.pair_cutoff = s.difference_cutoff = s.neighbour_cutoff = a;
  return s;
}

// Three residues of three atoms each; the second has CB where the others have C.
const std::vector<std::vector<Atom>> three_residues = {
    {{"N", 0.0f, 0.0f, 0.0f}, {"CA", 1.4f, 0.2f, 0.0f}, {"C", 2.1f, 1.5f, 0.3f}},
    {{"N", 3.3f, 1.6f, -0.2f}, {"CA", 4.2f, 2.8f, 0.1f}, {"CB", 5.0f, 2.9f, 1.4f}},
    {{"N", 5.1f, 3.9f, -0.9f}, {"CA", 6.3f, 4.5f, -0.5f}, {"C", 7.2f, 3.6f, 0.6f}},
};

TEST(Fitxyz, IdenticalStructuresFitExactly)
{
  const Structure s1(three_residues);
  Structure s2(three_residues);
  // aln1 is 0 at position 2, so only residues 1-1, 2-2 and 3-3 pair, each by its three names. That
  // gives 9 atom pairs and 9·8/2 = 36 pairs of pairs, all unchanged.
  const std::vector<int> aln1{1, 0, 2, 3}, aln2{1, 2, 2, 3};  // position 2 is a gap
  const Pass p = run_fitxyz(cutoffs(0.5f), s1, s2, aln1, aln2);
  EXPECT_EQ(p.stats.npairs, 9);
  expect_identity(p.stats.r, 1e-6f);
  for (float t : p.stats.t) EXPECT_NEAR(t, 0.0f, 1e-5f);
  EXPECT_EQ(p.stats.rms_before, 0.0f);
  EXPECT_LT(p.stats.rms_after, 1e-5f);
  EXPECT_EQ(p.stats.n_cutoff, 9);
  EXPECT_EQ(p.stats.n_dist_cutoff, 36);
  // The gap position gets -999 in both profiles; the aligned positions are near 0.
  EXPECT_EQ(p.posdif[1], -999.0f);
  EXPECT_EQ(p.dpsdif[1], -999.0f);
  for (int k : {0, 2, 3}) EXPECT_NEAR(p.posdif[k], 0.0f, 1e-5f) << k;
}

TEST(Fitxyz, RepeatedNamesAreReportedAndNotPaired)
{
  test::load_messages();
  std::vector<std::vector<Atom>> residues = three_residues;
  // Residue 2 gets a second CA in both structures.
  residues[1].push_back({"CA", 9.0f, 9.0f, 9.0f});
  const Structure s1(residues);
  Structure s2(residues);
  LogCapture log;
  const Pass p = run_fitxyz(cutoffs(0.5f), s1, s2, iota(3), iota(3));
  // npairs stays at 9, as without the extra atom, and a warning fitxyz__410W> naming CA is logged.
  EXPECT_EQ(p.stats.npairs, 9);
  EXPECT_TRUE(log.contains("fitxyz__410W>")) << log.text();
  EXPECT_TRUE(log.contains("CA")) << log.text();
}

TEST(Fitxyz, PairingCriteria)
{
  std::vector<std::vector<Atom>> moved = three_residues;
  moved[0][0].x += 2.0f;  // N of residue 1 two angstroms away
  moved[1][1].y += 3.0f;  // CA of residue 2 three angstroms away
  const Structure s1(three_residues);
  struct Case {
    const char* what;
    bool pair_distance;
    const char* reference;
    int npairs;
  };
  // By name alone, all 9 atoms pair. With pair distance on and cutoff 1, the two moved atoms drop
  // out, leaving 7. With reference CA within 1, residue 2's CA is 3 off, so all of residue 2
  // drops, leaving 6. Only residue 2 has a CB, so reference CB keeps just its 3 atoms.
  for (const Case c : {Case{"by name only", false, "", 9}, Case{"within A where they stand", true, "", 7},
                       Case{"reference CA within D", false, "CA", 6}, Case{"only residues with the reference atom", false, "CB", 3}}) {
    SCOPED_TRACE(c.what);
    // A fresh structure 2 for each case.
    Structure s2(moved);
    fitxyz_settings settings = cutoffs(1.0f);
    settings.fit = false;
    settings.pair_distance = c.pair_distance;
    settings.reference_atom = c.reference;
    settings.reference_cutoff = 1.0f;
    EXPECT_EQ(run_fitxyz(settings, s1, s2, iota(3), iota(3)).stats.npairs, c.npairs);
  }
}

// Sixty pairs: a rigid core of `core` pairs, then a segment moved by 6 A.
void core_and_segment(int core, Structure& s1, Structure& s2)
{
  // 60 random pairs from seed 5. s2 equals s1 on the first core pairs and is shifted by (+6, 0,
  // -3), about 6.7 Å, from pair core on.
  const PointSets p = test::make_point_sets(60, 5);
  s1 = ca_chain(p.x1, p.y1, p.z1);
  s2 = s1;
  for (std::size_t k = static_cast<std::size_t>(core); k < 60; ++k) {
    s2.x[k] += 6.0f;
    s2.z[k] -= 3.0f;
  }
}

TEST(Fitxyz, RefinementOnARigidCoreBringsMorePairsWithinTheCutoff)
{
  Structure s1({}), s2({}), s2_plain({});
  core_and_segment(45, s1, s2);
  // Both passes start from the same coordinates: a plain fit of all pairs, then a fit with
  // refinement.
  s2_plain = s2;
  fitxyz_settings settings = cutoffs(0.5f);
  const Pass plain = run_fitxyz(settings, s1, s2_plain, iota(60), iota(60));
  settings.refine = true;
  const Pass refined = run_fitxyz(settings, s1, s2, iota(60), iota(60));
  EXPECT_EQ(refined.stats.n_cutoff, 45);
  // The 15 shifted pairs pull the all-pairs fit off the core, so fewer than 45 pairs end within
  // 0.5. Refinement recovers exactly the 45 core pairs with near-zero RMS.
  EXPECT_LT(plain.stats.n_cutoff, 45);
  EXPECT_LT(refined.stats.rms_cutoff, 1e-4f);
  // rms_before and posdif come from the all-pairs fit in both passes, so refinement changes
  // neither.
  EXPECT_EQ(refined.stats.rms_before, plain.stats.rms_before);
  EXPECT_EQ(refined.posdif, plain.posdif);  // the profile of the fit of all pairs
  // Refinement writes its fit into s2, so the core atoms coincide with s1.
  for (int k = 0; k < 45; ++k) EXPECT_NEAR(s2.x[k], s1.x[k], 1e-4f) << k;
}

TEST(Fitxyz, RefinementWithoutALongEnoughSegmentChangesNothing)
{
  struct Case {
    int core;
    int npos;
  };
  // The cases are a core of 35 in 60 pairs and a 10-pair chain lying wholly in the core, which has
  // fewer than 11 pairs. In both, refinement must leave the rotation, the count within the cutoff
  // and the coordinates exactly as in the plain pass.
  for (const Case c : {Case{35, 60}, Case{10, 10}}) {  // 25 windows; fewer than 11 pairs
    SCOPED_TRACE(c.core);
    Structure s1({}), s2({}), s2_plain({});
    core_and_segment(c.core, s1, s2);
    s2_plain = s2;
    fitxyz_settings settings = cutoffs(0.5f);
    const Pass plain = run_fitxyz(settings, s1, s2_plain, iota(c.npos), iota(c.npos));
    settings.refine = true;
    const Pass refined = run_fitxyz(settings, s1, s2, iota(c.npos), iota(c.npos));
    EXPECT_EQ(refined.stats.r, plain.stats.r);
    EXPECT_EQ(refined.stats.n_cutoff, plain.stats.n_cutoff);
    EXPECT_EQ(s2.x, s2_plain.x);
  }
}

TEST(RefineLocalFit, ReplacesAStateThatASegmentFitBeats)
{
  Structure s1({}), s2({});
  core_and_segment(45, s1, s2);
  // Buffers for set 2 as moved by the all-pairs fit.
  std::vector<float> x3(60), y3(60), z3(60);
  fit_statistics state;
  // fitr fills only the fit_result part of state. rmsq4 then adds the RMS and count of moved pairs
  // within 0.5.
  static_cast<fit_result&>(state) = fitr(true, s1.x.data(), s1.y.data(), s1.z.data(), s2.x.data(), s2.y.data(),
                                         s2.z.data(), x3.data(), y3.data(), z3.data(), 60);
  state.rms_cutoff = algebra_routines::rmsq4(s1.x.data(), s1.y.data(), s1.z.data(), x3.data(), y3.data(), z3.data(),
                                             60, 0.5f, state.n_cutoff);
  const fit_statistics all_pairs = state;
  // With the first flag false, the state stays as it is.
  refine_local_fit(false, 60, s1.x.data(), s1.y.data(), s1.z.data(), s2.x.data(), s2.y.data(), s2.z.data(), 0.5f,
                   0.5f, state);
  EXPECT_EQ(state.r, all_pairs.r);
  // With the flag true, the segment fit replaces the state, raising the count within the cutoff to
  // the 45 core pairs. rms_before stays that of the all-pairs fit.
  refine_local_fit(true, 60, s1.x.data(), s1.y.data(), s1.z.data(), s2.x.data(), s2.y.data(), s2.z.data(), 0.5f,
                   0.5f, state);
  EXPECT_EQ(state.n_cutoff, 45);
  EXPECT_GT(state.n_cutoff, all_pairs.n_cutoff);
  EXPECT_EQ(state.rms_before, all_pairs.rms_before);

  // Windows of 11 pairs: 60 pairs give 50, centred on pairs 6 to 55; the
  // core's windows have distance RMS 0.
  const window_profile w =
      get_drms_profile(60, s1.x.data(), s1.y.data(), s1.z.data(), s2.x.data(), s2.y.data(), s2.z.data(), 5);
  // Half-width 5 gives windows of 11, so 60 - 11 + 1 = 50 windows centred on 1-based pairs 6 to
  // 55. Window 34 centres on pair 40 and spans 35 to 45, all in the core. Window 35 spans 36 to 46
  // and takes in the first shifted pair.
  ASSERT_EQ(w.drms.size(), 50u);
  EXPECT_EQ(w.centre.front(), 6);
  EXPECT_EQ(w.centre.back(), 55);
  EXPECT_EQ(w.drms[34], 0.0f);
  EXPECT_GT(w.drms[35], 1.2f);
  // Ten pairs hold no window of 11, so the profile is empty.
  EXPECT_TRUE(get_drms_profile(10, s1.x.data(), s1.y.data(), s1.z.data(), s2.x.data(), s2.y.data(), s2.z.data(), 5)
                  .drms.empty());
}

TEST(MaximizeEqvpos, RefitsOnThePairsWithinTheCutoffUntilTheyStopGrowing)
{
  Structure s1({}), s2({});
  core_and_segment(45, s1, s2);
  const int n = 60;
  // Start from the plain translation that brings the core close but not exact.
  fit_statistics state;
  state.t = {0.1f, 0.0f, 0.0f};
  // With n_cutoff at 0, any count found is growth.
  state.n_cutoff = 0;
  maximize_eqvpos(n, s1.x.data(), s1.y.data(), s1.z.data(), s2.x.data(), s2.y.data(), s2.z.data(), 0.5f, 0.5f, state);
  // The refits settle on the 45 core pairs with near-zero RMS.
  EXPECT_EQ(state.n_cutoff, 45);
  EXPECT_LT(state.rms_cutoff, 1e-4f);
  // From the core's own fit, a refit adds nothing: the state stays as it is.
  const fit_statistics before = state;
  // Starting from that converged state, a second call must leave the rotation, shift and count
  // exactly as they are.
  maximize_eqvpos(n, s1.x.data(), s1.y.data(), s1.z.data(), s2.x.data(), s2.y.data(), s2.z.data(), 0.5f, 0.5f, state);
  EXPECT_EQ(state.r, before.r);
  EXPECT_EQ(state.t, before.t);
  EXPECT_EQ(state.n_cutoff, 45);
}

TEST(Fitxyz, NoFitLeavesStructureTwo)
{
  const Structure s1(three_residues);
  std::vector<std::vector<Atom>> moved = three_residues;
  // Every atom of structure 2 is moved 1 along x.
  for (auto& r : moved) for (Atom& a : r) a.x += 1.0f;
  Structure s2(moved);
  const std::vector<float> before = s2.x;
  fitxyz_settings settings = cutoffs(0.5f);
  settings.fit = false;
  const Pass p = run_fitxyz(settings, s1, s2, iota(3), iota(3));
  // Fit off: structure 2 stays untouched and every pair is 1 apart. So rms_after is 1, the
  // rotation is the identity, and posdif at the first position is 1.
  EXPECT_EQ(s2.x, before);
  EXPECT_FLOAT_EQ(p.stats.rms_after, 1.0f);
  expect_identity(p.stats.r);
  EXPECT_NEAR(p.posdif[0], 1.0f, 1e-6f);
}

TEST(Fitxyz, NoPositionsGiveEmptyStatisticsAndTwoWarnings)
{
  const Structure s1(three_residues);
  Structure s2(three_residues);
  LogCapture log;
  const Pass p = run_fitxyz(cutoffs(0.5f), s1, s2, {}, {});
  EXPECT_EQ(p.stats.npairs, 0);
  EXPECT_EQ(p.stats.rms_before, 0.0f);
  EXPECT_EQ(p.stats.rms_after, 0.0f);
  // With fewer than two pairs, each distance RMS is reported as -1, and drmsq1 and drmsq3 each log
  // an n<2 warning.
  EXPECT_EQ(p.stats.drms, -1.0f);
  EXPECT_EQ(p.stats.drms_cutoff, -1.0f);
  EXPECT_EQ(p.stats.n_cutoff, 0);
  expect_identity(p.stats.r);
  EXPECT_EQ(p.stats.t, (std::array<float, 3>{}));
  EXPECT_TRUE(log.contains("drmsq1__W> n<2")) << log.text();
  EXPECT_TRUE(log.contains("drmsq3__W> n<2")) << log.text();
}

// The distance RMS of a pass (all pairs, and those within B) is that of
// drmsq1 and drmsq3 over the pairs where they stand, bit for bit, for
// counts around the four-wide and block steps of its loop; without profile
// arrays the statistics are the same and nothing else is needed. The
// points on a line at whole coordinates, moved by whole steps, give whole
// squared distance changes: sums that grow through many binades past 2^24,
// where many additions round half-way.
TEST(Fitxyz, DistanceRmsEqualsTheSerialMeasuresAndProfilesAreOptional)
{
  // A fixed seed makes the coordinates, and so the bit comparisons, reproducible.
  std::mt19937 gen(102);
  std::uniform_real_distribution<float> coord(-15.0f, 15.0f), noise(-0.8f, 0.8f);
  std::uniform_int_distribution<int> place(0, 60), step(-6, 6);
  struct Case {
    int n;
    bool line;
    float cutoff;
  };
  for (const Case c : {Case{2, false, 0.6f}, {3, false, 0.6f}, {5, false, 0.6f}, {8, false, 0.6f}, {513, false, 0.6f},
                       {1030, false, 0.6f}, {2600, false, 0.6f}, {3000, true, 3.0f}}) {
    const int n = c.n;
    SCOPED_TRACE(n);
    std::vector<float> x(n), y(n), z(n), x2(n), y2(n), z2(n);
    for (int k = 0; k < n; ++k) {
      if (c.line) {
        // Points on the x axis at whole coordinates 0 to 60. Set 2 is shifted by a whole step from
        // -6 to 6, and y and z are zero in both sets.
        x[k] = static_cast<float>(place(gen)), y[k] = z[k] = y2[k] = z2[k] = 0.0f;
        x2[k] = x[k] + static_cast<float>(step(gen));
        continue;
      }
      x[k] = coord(gen), y[k] = coord(gen), z[k] = coord(gen);
      x2[k] = x[k] + noise(gen), y2[k] = y[k] + noise(gen), z2[k] = z[k] + noise(gen);
    }
    const Structure s1 = ca_chain(x, y, z);
    Structure s2 = ca_chain(x2, y2, z2);
    fitxyz_settings settings = cutoffs(c.cutoff);
    // Without the fit, set 2 stands as built, so the same arrays feed drmsq1 and drmsq3.
    settings.fit = false;
    const Pass p = run_fitxyz(settings, s1, s2, iota(n), iota(n));
    int count = 0;
    const float all = algebra_routines::drmsq1(x.data(), y.data(), z.data(), x2.data(), y2.data(), z2.data(), n);
    const float within = algebra_routines::drmsq3(x.data(), y.data(), z.data(), x2.data(), y2.data(), z2.data(), n, c.cutoff, count);
    // bit_cast compares bit patterns, so values that differ only in the last rounding still fail.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.stats.drms), std::bit_cast<std::uint32_t>(all));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.stats.drms_cutoff), std::bit_cast<std::uint32_t>(within));
    EXPECT_EQ(p.stats.n_dist_cutoff, count);

    const std::vector<logical> pick = s1.all();
    // Empty spans for posdif and dpsdif; the statistics must match those of the pass with
    // profiles.
    const fit_statistics bare = fitxyz(settings, s1.fixed(), s2.moving(), iota(n), iota(n), pick, {}, {});
    EXPECT_EQ(bare.drms, p.stats.drms);
    EXPECT_EQ(bare.drms_cutoff, p.stats.drms_cutoff);
    EXPECT_EQ(bare.rms_after, p.stats.rms_after);
    EXPECT_EQ(bare.n_cutoff, p.stats.n_cutoff);
  }
}

// dpsdif over cell grids of the two sets equals the plain walk over all
// pairs of positions bit for bit: neighbour cut-offs small and large, one
// far outlier (wide cells), cut-offs of 0 and infinity (the plain walk
// itself), a gap position and an undefined coordinate.
TEST(Fitxyz, DistanceDifferenceProfileEqualsTheAllPairsWalk)
{
  std::mt19937 gen(4021);
  std::uniform_real_distribution<float> coord(0.0f, 30.0f), noise(-1.5f, 1.5f);
  struct Case {
    int npos;
    float neighbour, difference;
    bool outlier, undefined;
  };
  // An infinite cutoff makes every comparison against it true, except for NaN.
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case c : {Case{300, 6.0f, 2.0f, false, false}, {300, 10.0f, 0.7f, false, false},
                       {200, 6.0f, 2.0f, true, false}, {120, 1e30f, 3.0f, false, false},
                       {120, 0.0f, 2.0f, false, false}, {120, inf, 2.0f, false, false},
                       {150, 6.0f, inf, false, true}}) {
    SCOPED_TRACE(c.npos);
    SCOPED_TRACE(c.neighbour);
    std::vector<std::vector<Atom>> r1, r2;
    for (int k = 0; k < c.npos; ++k) {
      std::vector<Atom> a, b;
      // Three atoms per residue. Set 2 adds independent noise of up to 1.5 to each coordinate.
      for (const char* name : {"N", "CA", "C"}) {
        const float x = coord(gen), y = coord(gen), z = coord(gen);
        a.push_back({name, x, y, z});
        b.push_back({name, x + noise(gen), y + noise(gen), z + noise(gen)});
      }
      r1.push_back(a);
      r2.push_back(b);
    }
    // The last residue's CA sits at x = 1e6 in both sets, far from every other atom.
    if (c.outlier) r1.back()[1].x = r2.back()[1].x = 1e6f;
    // NaN y for the N of residue 8 in set 2. Every distance from it is NaN, so both comparisons
    // fail and it never counts.
    if (c.undefined) r2[7][0].y = std::numeric_limits<float>::quiet_NaN();
    const Structure s1(r1);
    Structure s2(r2);
    std::vector<int> aln1 = iota(c.npos), aln2 = iota(c.npos);
    // Residue 6 of structure 1 is left unaligned; the walk below skips it and expects -999 there.
    aln2[5] = 0;  // a gap
    fitxyz_settings settings = cutoffs(1.0f);
    settings.fit = false;
    settings.neighbour_cutoff = c.neighbour;
    settings.difference_cutoff = c.difference;
    const Pass p = run_fitxyz(settings, s1, s2, aln1, aln2);

    // The plain walk: atoms of aligned positions in order (fit off: set 2 as it stands).
    // Pairs of positions in order, each pair's atoms in order.
    std::vector<float> sum(static_cast<std::size_t>(c.npos), 0.0f);
    std::vector<int> count(sum.size(), 0);
    const float b2 = c.difference * c.difference;
    // Sums are accumulated in float in this exact order: position pairs k1 < k2 ascending, then
    // atoms i, then j. Float addition is not associative and the comparison is bit for bit.
    for (std::size_t k1 = 0; k1 < sum.size(); ++k1)
      for (std::size_t k2 = k1 + 1; k2 < sum.size(); ++k2) {
        if (aln2[k1] == 0 || aln2[k2] == 0) continue;
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < 3; ++j) {
            const Atom &a1 = r1[k1][i], &b1 = r1[k2][j], &a2 = r2[k1][i], &b2j = r2[k2][j];
            const float d1 = algebra_routines::dist1(a1.x, a1.y, a1.z, b1.x, b1.y, b1.z);
            const float d2 = algebra_routines::dist1(a2.x, a2.y, a2.z, b2j.x, b2j.y, b2j.z);
            const float e = (d1 - d2) * (d1 - d2);
            // A pair counts when the atoms are neighbours in either structure and the squared
            // change is within the difference cutoff. Each counted pair adds to both of its
            // positions.
            if ((d1 <= c.neighbour || d2 <= c.neighbour) && e <= b2) {
              sum[k1] += e, sum[k2] += e;
              ++count[k1], ++count[k2];
            }
          }
      }
    int measured = 0;
    for (std::size_t k = 0; k < sum.size(); ++k) {
      // Positions with no counted pair get -999.
      const float expected = count[k] > 0 ? std::sqrt(sum[k] / static_cast<float>(count[k])) : -999.0f;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(p.dpsdif[k]), std::bit_cast<std::uint32_t>(expected)) << "position " << k;
      measured += count[k] > 0;
    }
    // With neighbour cutoffs above 1, more than half the positions must be measured, so the
    // comparison is not mostly over -999 values.
    if (c.neighbour > 1.0f) EXPECT_GT(measured, c.npos / 2);
  }
}

TEST(Fitxyz, EveryAtomOfStructureTwoMovesUndefinedOnesIncluded)
{
  const Structure s1(three_residues);
  std::vector<std::vector<Atom>> moved = three_residues;
  for (auto& r : moved) for (Atom& a : r) a.z += 2.0f;
  // OXT is added after the shift, so it sits at z 0 with an undefined x of -999.
  moved[2].push_back({"OXT", -999.0f, 0.0f, 0.0f});  // unpaired and undefined
  Structure s2(moved);
  const Pass p = run_fitxyz(cutoffs(0.5f), s1, s2, iota(3), iota(3));
  EXPECT_EQ(p.stats.npairs, 9);
  // The nine named pairs fit with a shift of -2 along z, which undoes the move.
  EXPECT_NEAR(p.stats.t[2], -2.0f, 1e-5f);
  // OXT moves with the fit as well, with a rotation near the identity. Its x becomes -999 + t[0]
  // and its z becomes 0 + t[2], about -2.
  EXPECT_NEAR(s2.x.back(), -999.0f + p.stats.t[0], 1e-3f);
  EXPECT_NEAR(s2.z.back(), -2.0f, 1e-3f);
}

}  // namespace
}  // namespace trv::fit_routines
