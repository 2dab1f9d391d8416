// Values and derivatives of the built-in restraint features, checked on
// hand-built coordinates and against central finite differences, and the
// deviations of feature values from means.
#include "features/features_routines.hpp"

#include "features/feature_support_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

namespace fr = trv::features_routines;
namespace alg = trv::algebra_routines;
using Point = std::array<float, 3>;

// The integer block of a one-feature restraint of type `type` on n atoms.
std::vector<int> block1(int type, int natm) { return {3, 1, type, 1, natm, 0, 1}; }

// Fixture holding a fresh model and a log capture for each test. set_atoms replaces the model's
// atoms, and values and derivatives call fr::feature and fr::featder on the model's coordinate
// arrays through the raw pointers that x, y and z return.
class Features : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    // Clears any error left by an earlier test, so that current_error checks in this test see only
    // this test's errors.
    trv_error_clear();
  }

  // Replaces the model's atoms by `points`.
  void set_atoms(const std::vector<Point>& points)
  {
    trv::model& m = *mdl;
    // Both atom counts are set before amaxmodel, so the arrays it sizes hold every point. The fill
    // below is 1-based, so point k of the list becomes atom k + 1.
    m.cd.natm = m.cd.natmtot = static_cast<int>(points.size());
    trv::alloc_routines::amaxmodel(m);
    for (int i = 1; i <= m.cd.natm; ++i) {
      const Point& p = points[static_cast<std::size_t>(i - 1)];
      m.cd.x(i) = p[0];
      m.cd.y(i) = p[1];
      m.cd.z(i) = p[2];
    }
  }
  float* x() { return mdl->cd.x.data(); }
  float* y() { return mdl->cd.y.data(); }
  float* z() { return mdl->cd.z.data(); }

  // Values of the restraint; the error flag in `ierr`.
  std::vector<float> values(const std::vector<int>& atoms, const std::vector<int>& block, int& ierr)
  {
    // block[6] is the number of values the block yields: 1 from block1, and 2 for the two-feature
    // block used later. The -1 fill marks any entry that feature leaves unwritten.
    std::vector<float> v(static_cast<std::size_t>(block[6]), -1.0f);
    // feature returns its error flag, which goes back through ierr while the values are the
    // result.
    ierr = fr::feature(x(), y(), z(), mdl.get(), atoms, block, v);
    return v;
  }
  // Derivatives of the restraint as (dx, dy, dz) per atom of the list.
  std::vector<Point> derivatives(const std::vector<int>& atoms, const std::vector<int>& block, int& ierr)
  {
    // featder needs the feature values, so they are computed first. When that fails, featder is
    // never called, and the -1 fills come back unchanged along with the flag.
    const std::vector<float> v = values(atoms, block, ierr);
    std::vector<float> dx(atoms.size(), -1.0f), dy(atoms.size(), -1.0f), dz(atoms.size(), -1.0f);
    if (ierr == 0) ierr = fr::featder(x(), y(), z(), mdl.get(), atoms, block, v, dx.data(), dy.data(), dz.data());
    std::vector<Point> d;
    for (std::size_t i = 0; i < atoms.size(); ++i) d.push_back({dx[i], dy[i], dz[i]});
    return d;
  }

  trv::test::Model mdl;
  trv::test::LogCapture log;
};

// With atoms (1, 0, 0), (0, 0, 0), (0, 0, 1), the fourth atom of the
// dihedral of magnitude |phi| (its sign is the convention's).
Point torsion_point(float phi) { return {std::cos(phi), std::sin(phi), 1.0f}; }

TEST_F(Features, ValuesOfEveryBuiltInType)
{
  // Dihedrals 3-1-6-7 of 3.0 and 3-1-6-8 of -3.0.
  const std::array<int, 4> first = {3, 1, 6, 7};
  // The dihedral's sign is the routine's own convention. The first pass measures 3-1-6-7 with t =
  // 3 and flips t if the result is negative. The second pass rebuilds with that t, so 3-1-6-7
  // reads +3 and its mirror 3-1-6-8 reads -3 under either convention.
  float t = 3.0f;
  for (int pass = 0; pass < 2; ++pass) {
    set_atoms({{0, 0, 0},           // 1
               {3, 4, 0},           // 2: 5 from atom 1
               {1, 0, 0},           // 3
               {0, 1, 0},           // 4: angle 3-1-4 is pi/2
               {-1, 0, 0},          // 5: angle 3-1-5 is pi
               {0, 0, 1},           // 6
               torsion_point(t),    // 7
               torsion_point(-t)});  // 8
    if (trv::dihedral_routines::dihedral(x(), y(), z(), first) < 0.0f) t = -t;
  }
  ASSERT_NEAR(trv::dihedral_routines::dihedral(x(), y(), z(), first), 3.0f, 2e-6f);
  // Types 7 and 8 read these per-atom values of atom 2 rather than its coordinates.
  mdl->cd.atmacc(2) = 12.5f;
  mdl->natngh(2) = 7;

  struct Case {
    const char* name;
    int type;
    std::vector<int> atoms;
    float expected;
  };
  // Type 6 on the pairs (1, 2), (1, 3) and (3, 5), of lengths 5, 1 and 2, yields the smallest, 1.
  // Type 12 gives 3 - (-3) = 6 even though 6 exceeds pi, so that difference is not brought back to
  // 6 - 2 pi.
  const std::vector<Case> cases = {
      {"distance", 1, {1, 2}, 5.0f},
      {"bond angle", 2, {3, 1, 4}, alg::pi / 2},
      {"straight bond angle", 2, {3, 1, 5}, alg::pi},
      {"dihedral", 3, {3, 1, 6, 7}, 3.0f},
      {"dihedral, second kind", 4, {3, 1, 6, 7}, 3.0f},
      {"smallest pair distance", 6, {1, 2, 1, 3, 3, 5}, 1.0f},
      {"accessibility", 7, {2}, 12.5f},
      {"neighbours", 8, {2}, 7.0f},
      {"x", 9, {2}, 3.0f},
      {"y", 10, {2}, 4.0f},
      {"z", 11, {6}, 1.0f},
      {"dihedral difference, not wrapped", 12, {3, 1, 6, 7, 3, 1, 6, 8}, 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ierr = -1;
    const std::vector<float> v = values(c.atoms, block1(c.type, static_cast<int>(c.atoms.size())), ierr);
    EXPECT_EQ(ierr, 0);
    // The tolerance grows with the expected value: 6.0 allows 1.2e-5, while any value of at most 1
    // keeps 2e-6.
    EXPECT_NEAR(v[0], c.expected, 2e-6f * std::max(1.0f, std::fabs(c.expected)));
  }
  // Every evaluable type succeeds without writing any log record.
  EXPECT_TRUE(log.records().empty()) << log.text();
}

TEST_F(Features, TypesThatCannotBeEvaluated)
{
  set_atoms({{0, 0, 0}, {1, 0, 0}});
  const std::vector<int> atoms = {1, 2};
  int ierr = 0;
  // Type 5 lies in range but cannot be evaluated. feature fails with flag 1 and logs message 202
  // once under its own name.
  values(atoms, block1(5, 2), ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(202), 1);
  EXPECT_TRUE(log.contains("feature")) << log.text();
  // derivatives stops after the failed values call, so this flag again comes from feature.
  derivatives(atoms, block1(5, 2), ierr);
  EXPECT_EQ(ierr, 1);

  // featder alone reports type 5 under its own name.
  std::vector<float> d(2);
  const std::vector<float> v = {1.0f};
  log.clear();
  // One buffer serves as dx, dy and dz, because only the returned flag and the log are checked.
  EXPECT_EQ(fr::featder(x(), y(), z(), mdl.get(), atoms, block1(5, 2), v, d.data(), d.data(), d.data()), 1);
  EXPECT_TRUE(log.contains("featder")) << log.text();

  // Types 0, 13, 20 and 49 lie outside the handled range. feature then sets an index error that
  // names the type.
  for (const int type : {20, 13, 49, 0}) {
    SCOPED_TRACE(type);
    trv_error_clear();
    values(atoms, block1(type, 2), ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(trv::test::current_error().code, TRV_INDEX_ERROR);
    EXPECT_NE(trv::test::current_error().message.find("Feature type " + std::to_string(type) + " out of range"),
              std::string::npos);
  }
}

// Central differences of feature `type` on `atoms`, as (dx, dy, dz) per atom.
std::vector<Point> numerical(trv::model& m, int type, const std::vector<int>& atoms, bool angular)
{
  // Central-difference derivatives. fr::numder gets a closure that evaluates the feature on
  // perturbed coordinates with a step of 2e-3. For angular types, differences go through diffrad2,
  // so values on opposite sides of the plus-or-minus-pi cut do not show a jump of 2 pi.
  const std::vector<int> block = block1(type, static_cast<int>(atoms.size()));
  const auto value = [&](const float* x, const float* y, const float* z, std::span<const int> a) {
    float v = 0.0f;
    // Each evaluation must succeed; a failure is reported at once, and the value then stays 0.
    EXPECT_EQ(fr::feature(x, y, z, &m, a, block, std::span(&v, 1)), 0);
    return v;
  };
  const auto diff = [angular](float a, float b) { return angular ? alg::diffrad2(a, b) : a - b; };
  std::vector<float> dx(atoms.size()), dy(atoms.size()), dz(atoms.size());
  fr::numder(value, m.cd.x.data(), m.cd.y.data(), m.cd.z.data(), atoms, dx.data(), dy.data(), dz.data(), 2e-3f,
             diff);
  std::vector<Point> d;
  for (std::size_t i = 0; i < atoms.size(); ++i) d.push_back({dx[i], dy[i], dz[i]});
  return d;
}

// Largest difference of two derivative lists relative to the largest
// analytic component.
float relative_error(const std::vector<Point>& analytic, const std::vector<Point>& numeric)
{
  // Divides the largest component difference, over every atom and axis, by the largest analytic
  // component. The 1e-6 floor keeps a case with all-zero analytic derivatives from dividing by
  // zero.
  float largest = 0.0f, worst = 0.0f;
  for (std::size_t i = 0; i < analytic.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      largest = std::max(largest, std::fabs(analytic[i][c]));
      worst = std::max(worst, std::fabs(analytic[i][c] - numeric[i][c]));
    }
  }
  return worst / std::max(largest, 1e-6f);
}

TEST_F(Features, DerivativesMatchFiniteDifferences)
{
  // A fixed seed, shown in every failure trace, makes any failing geometry reproducible.
  const unsigned seed = 20240633;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  SCOPED_TRACE("seed " + std::to_string(seed));

  struct Case {
    int type;
    std::vector<int> atoms;
  };
  // Type 4 runs over its atoms in reverse order, and types 9 to 11 each take a single atom.
  const std::vector<Case> cases = {{1, {1, 2}},    {2, {1, 2, 3}}, {3, {1, 2, 3, 4}},       {4, {4, 3, 2, 1}},
                                   {6, {1, 2, 3, 4, 5, 6}},        {9, {3}}, {10, {3}}, {11, {3}},
                                   {12, {1, 2, 3, 4, 5, 6, 7, 8}}};
  // Away from the singular geometries: bond angles and dihedrals near 0 or
  // pi, and two pairs of almost the same length.
  const auto regular = [&] {
    const auto angle = [&](int a, int b, int c) {
      return trv::feature_support_routines::angle(x(), y(), z(), std::vector<int>{a, b, c});
    };
    const auto dihedral = [&](int a, int b, int c, int d) {
      return trv::dihedral_routines::dihedral(x(), y(), z(), std::array<int, 4>{a, b, c, d});
    };
    for (const auto& [a, b, c] : {std::array<int, 3>{1, 2, 3}, {2, 3, 4}, {5, 6, 7}, {6, 7, 8}}) {
      // A bond angle lies in [0, pi], so its sine needs no fabs. A sine below 0.3 means the angle
      // is within about 17 degrees of 0 or pi.
      if (std::sin(angle(a, b, c)) < 0.3f) return false;
    }
    if (std::fabs(std::sin(dihedral(1, 2, 3, 4))) < 0.3f || std::fabs(std::sin(dihedral(5, 6, 7, 8))) < 0.3f) {
      return false;
    }
    std::vector<float> pairs = {fr::distance(x(), y(), z(), std::vector<int>{1, 2}),
                                fr::distance(x(), y(), z(), std::vector<int>{3, 4}),
                                fr::distance(x(), y(), z(), std::vector<int>{5, 6})};
    std::sort(pairs.begin(), pairs.end());
    // The two shortest pairs must differ by more than 0.05, so a step of 2e-3 cannot change which
    // pair type 6 takes. The shortest pair must also exceed 0.5.
    return pairs[0] > 0.5f && pairs[1] - pairs[0] > 0.05f;
  };
  int geometries = 0;
  // Random geometries are drawn, up to 500 of them, until 20 regular ones have been tested. The
  // final check fails if too few were regular.
  for (int trial = 0; trial < 500 && geometries < 20; ++trial) {
    std::vector<Point> points;
    for (int i = 0; i < 8; ++i) points.push_back({u(gen), u(gen), u(gen)});
    set_atoms(points);
    if (!regular()) continue;
    ++geometries;
    for (const Case& c : cases) {
      SCOPED_TRACE("type " + std::to_string(c.type) + ", trial " + std::to_string(trial));
      int ierr = -1;
      const std::vector<Point> analytic = derivatives(c.atoms, block1(c.type, static_cast<int>(c.atoms.size())), ierr);
      ASSERT_EQ(ierr, 0);
      // Bond angles, both dihedral types and the dihedral difference compare wrapped differences.
      const bool periodic = (c.type >= 2 && c.type <= 4) || c.type == 12;
      EXPECT_LT(relative_error(analytic, numerical(*mdl, c.type, c.atoms, periodic)), 1e-3f);
    }
    // The cosine form agrees where it is defined.
    std::vector<float> d(12);
    const std::vector<int> four = {1, 2, 3, 4};
    // d and e hold dx, dy and dz in blocks of four, one entry per dihedral atom. dihana is given
    // the angle phi measured directly.
    ASSERT_EQ(fr::ddihedral(x(), y(), z(), four, d.data(), d.data() + 4, d.data() + 8), 0);
    std::vector<float> e(12);
    const float phi = trv::dihedral_routines::dihedral(x(), y(), z(), std::array<int, 4>{1, 2, 3, 4});
    fr::dihana(x(), y(), z(), four, phi, e.data(), e.data() + 4, e.data() + 8);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(e[i], d[i], 1e-3f * (1.0f + std::fabs(d[i])));
  }
  EXPECT_EQ(geometries, 20);
}

TEST_F(Features, DerivativesAtTheEdges)
{
  set_atoms({{1, 1, 1},    // 1
             {1, 1, 1},    // 2: on atom 1
             {2, 1, 1},    // 3
             {0, 1, 1},    // 4: angle 3-1-4 is pi
             {1, 2, 1},    // 5
             {2, 2, 2},    // 6
             {3, 1, 1},    // 7: pair (3, 7) as long as pair (1, 3)
             {1, 1, 3}});  // 8
  int ierr = -1;
  // A zero distance between the coincident atoms 1 and 2 gives all-zero derivatives and no error
  // flag.
  for (const Point& d : derivatives({1, 2}, block1(1, 2), ierr)) EXPECT_EQ(d, (Point{0, 0, 0}));
  EXPECT_EQ(ierr, 0);

  // The straight angle 3-1-4, of pi, still gives only finite components and no error.
  for (const Point& d : derivatives({3, 1, 4}, block1(2, 3), ierr)) {
    for (const float c : d) EXPECT_TRUE(std::isfinite(c));
  }
  EXPECT_EQ(ierr, 0);

  // A dihedral whose middle atoms coincide.
  derivatives({3, 1, 2, 5}, block1(3, 4), ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(262), 1);
  // The message reports the zero-length middle bond between atoms 1 and 2.
  EXPECT_TRUE(log.contains("from atom       1 to atom       2 has length       0.0000")) << log.text();

  // Two equally short pairs: only the first gets derivatives.
  const std::vector<Point> pairs = derivatives({1, 3, 3, 7, 5, 6}, block1(6, 6), ierr);
  EXPECT_EQ(ierr, 0);
  // Pair (1, 3) lies along +x with length 1. So d|x3 - x1|/dx1 = -1 and the derivative for atom 3
  // is +1. Pair (3, 7) ties at length 1 and gets zeros.
  EXPECT_EQ(pairs[0], (Point{-1, 0, 0}));
  EXPECT_EQ(pairs[1], (Point{1, 0, 0}));
  for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(pairs[i], (Point{0, 0, 0}));

  // Two features of 4 atoms each: derivatives of feature k at entries of
  // its atoms.
  const std::vector<int> two = {9, 1, 3, 1, 8, 0, 2, 1, 4, 4};
  const std::vector<int> atoms = {3, 1, 5, 6, 8, 6, 5, 3};
  // The two-feature block yields two values. They are checked below against the same dihedrals
  // computed one at a time with types 3 and 4.
  const std::vector<float> both = values(atoms, two, ierr);
  EXPECT_EQ(ierr, 0);
  const std::vector<Point> d = derivatives(atoms, two, ierr);
  EXPECT_EQ(ierr, 0);
  const std::vector<Point> first = derivatives({3, 1, 5, 6}, block1(3, 4), ierr);
  const std::vector<Point> second = derivatives({8, 6, 5, 3}, block1(4, 4), ierr);
  EXPECT_FLOAT_EQ(both[0], values({3, 1, 5, 6}, block1(3, 4), ierr)[0]);
  EXPECT_FLOAT_EQ(both[1], values({8, 6, 5, 3}, block1(4, 4), ierr)[0]);
  for (std::size_t i = 0; i < 4; ++i) {
    // Each feature's derivatives go to the entries of its own four atoms in the list, even where
    // atoms 3, 5 and 6 repeat across the two features.
    EXPECT_EQ(d[i], first[i]);
    EXPECT_EQ(d[i + 4], second[i]);
  }
}

TEST_F(Features, DeviationsFromMeans)
{
  float delta = 0.0f;
  // Type 3 wraps the difference: 3.1 - (-3.1) = 6.2, less 2 pi, gives -0.0831853.
  EXPECT_EQ(fr::deltaf(3.1f, -3.1f, 3, delta), 0);
  EXPECT_NEAR(delta, -0.0831853f, 1e-5f);
  // Type 1 is not wrapped and gives 6.2.
  EXPECT_EQ(fr::deltaf(3.1f, -3.1f, 1, delta), 0);
  EXPECT_FLOAT_EQ(delta, 6.2f);
  // deltafn divides by the standard deviation: 6.2 / 2 = 3.1 for type 1, and -0.0831853 / 0.5 =
  // -0.1663706 for the wrapped type 2 below.
  EXPECT_EQ(fr::deltafn(3.1f, -3.1f, 2.0f, 1, delta), 0);
  EXPECT_FLOAT_EQ(delta, 3.1f);
  EXPECT_EQ(fr::deltafn(3.1f, -3.1f, 0.5f, 2, delta), 0);
  EXPECT_NEAR(delta, -0.1663706f, 1e-5f);

  // An angle test that fails: nothing is computed.
  delta = 42.0f;
  // Type 20 is out of range. Both calls return 1 and set an index error, and delta stays 42.
  EXPECT_EQ(fr::deltaf(1.0f, 0.0f, 20, delta), 1);
  EXPECT_EQ(fr::deltafn(1.0f, 0.0f, 1.0f, 20, delta), 1);
  EXPECT_FLOAT_EQ(delta, 42.0f);
  EXPECT_EQ(trv::test::current_error().code, TRV_INDEX_ERROR);

  const std::array<float, 2> values = {-999.0f, 3.1f}, means = {1.0f, -3.1f}, sds = {1.0f, 0.5f};
  std::array<float, 2> d{};
  // deltafn2 copies the -999 value through unchanged, instead of giving (-999 - 1) / 1. The second
  // entry is wrapped and gives -0.1663706, as deltafn did with type 2.
  fr::deltafn2(values, means, sds, d);
  EXPECT_FLOAT_EQ(d[0], -999.0f);
  EXPECT_NEAR(d[1], -0.1663706f, 1e-5f);
  // deltaf2 wraps every entry, -999 included. So the first result is diffrad2's difference from
  // the mean, not -999.
  fr::deltaf2(values, means, d);
  EXPECT_NEAR(d[0], alg::diffrad2(-999.0f, 1.0f), 1e-6f);
  EXPECT_NE(d[0], -999.0f);
  EXPECT_NEAR(d[1], -0.0831853f, 1e-5f);
}

}  // namespace
