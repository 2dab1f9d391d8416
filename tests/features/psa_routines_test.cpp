/*
 * Tests the accessibility routines: psa turns atoms and a radius table into per-atom radii,
 * contact or surface areas and per-residue accessibility records; cnctarea does the slice
 * integration over a cube grid; and wrpsa and wrsol write the fixed-column residue and atom files.
 * PointModel builds atoms, run_psa fills every output with a marker value and then calls psa, and
 * reference_contact_areas recomputes contact areas by a plain all-pairs slice method to check the
 * cube search. Smaller helpers are tested alone: slice counts, atom classes, percentages, tagged
 * sorting and growth of the neighbour work arrays. Each test starts from loaded messages and a
 * cleared error, so expect_refusal sees only the failure of its own body.
 */
#include "features/psa_routines.hpp"

#include "runtime/failure.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace pr = trv::psa_routines;
using trv::FixedText;

// Single-precision pi, used by sphere, the cap formula and the reference slice integration.
constexpr float pi = 3.1415927f;
// A negative fill that no computed area or radius equals, so any write to an output shows when
// compared against it.
constexpr float untouched = -123.0f;  // fills outputs that must not change

// Point atoms built in the test: one residue per atom unless `residues`
// says otherwise; atom type k has radius radius_table[k - 1].
struct PointModel {
  // Per-atom coordinates, 0-based and of equal length; natm() is their size.
  std::vector<float> x, y, z;
  // Atom k (1-based) gets type k, so every atom has its own radius entry, radius_table[k - 1].
  std::vector<std::int32_t> iattyp;
  std::vector<FixedText<4>> atmnam;
  // A single residue starting at atom 1; the residue count handed to psa is the size of this
  // array, and ThreeResidues replaces it.
  std::vector<std::int32_t> iatmr1{1};
  std::vector<std::int32_t> irestyp{1};
  std::vector<float> radius_table;

  // Pushing the radius before taking the table size makes the new type point at that radius: the
  // third add gets type 3 and radius_table[2].
  void add(float ax, float ay, float az, float r, const std::string& name = "CA")
  {
    x.push_back(ax);
    y.push_back(ay);
    z.push_back(az);
    radius_table.push_back(r);
    iattyp.push_back(static_cast<std::int32_t>(radius_table.size()));
    atmnam.emplace_back(name);
  }
  int natm() const { return static_cast<int>(x.size()); }
  // Views into the arrays, so the model must outlive the returned atom_set; irestyp is kept as
  // long as iatmr1 throughout this file.
  pr::atom_set atoms() const
  {
    return {x, y, z, natm(), static_cast<int>(iatmr1.size()), iatmr1, iattyp, irestyp, atmnam};
  }
};

// Output of one psa call.
struct Result {
  std::vector<float> radius, area, resacc;
  // Copied in and passed to psa by reference, so after the call they hold what psa wrote back,
  // such as defaults in place of zero.
  float probe = 0, step = 0;
};

// Every output starts at untouched, so a test can tell which entries psa wrote.
Result run_psa(const PointModel& m, int type, float probe, float step)
{
  Result r;
  r.radius.assign(static_cast<std::size_t>(m.natm()), untouched);
  r.area.assign(static_cast<std::size_t>(m.natm()), untouched);
  r.resacc.assign(pr::record_length * m.iatmr1.size(), untouched);
  r.probe = probe;
  r.step = step;
  pr::psa(type, r.probe, r.step, m.atoms(), m.radius_table, r.radius, r.area, r.resacc);
  return r;
}

// Converts each word to FixedText<N> through the range constructor of the vector.
template <std::size_t N>
std::vector<FixedText<N>> texts(std::initializer_list<std::string_view> words)
{
  return {words.begin(), words.end()};
}

// Area of a sphere of radius r; for the surface type r is the atom radius plus the probe.
float sphere(float r) { return 4.0f * pi * r * r; }

class Psa : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Loads the message texts that the refusal checks read prefixes from, then clears any earlier
    // error.
    trv::test::load_messages();
    trv_error_clear();
  }
  // Runs body, which must fail with the message (record text prefix) and
  // the error class given.
  template <class Body>
  void expect_refusal(Body body, const std::string& tag, int error_class)
  {
    EXPECT_THROW(body(), trv::Failure);
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, error_class);
    // rfind at position 0 checks that the message starts with the tag; an empty tag accepts any
    // message.
    EXPECT_EQ(err.message.rfind(tag, 0), 0u) << err.message;
  }
};

// ---- Defaults ---------------------------------------------------------------------

TEST_F(Psa, ZeroProbeAndStepBecomeDefaultsAndAreWrittenBack)
{
  PointModel m;
  m.add(0, 0, 0, 1.8f);
  // A probe and step of zero ask for defaults, 1.4 and 0.05, which are written back into the
  // Result fields.
  const Result r = run_psa(m, pr::surface, 0.0f, 0.0f);
  EXPECT_EQ(r.probe, 1.4f);
  EXPECT_EQ(r.step, 0.05f);
  // One isolated atom exposes its whole enlarged sphere, radius 1.8 + 1.4 = 3.2.
  EXPECT_NEAR(r.area[0], sphere(1.8f + 1.4f), 1e-6f * sphere(3.2f));
  // The radius output is the table radius, not the probe-enlarged one, even for the surface type.
  EXPECT_EQ(r.radius[0], 1.8f);

  float step = 0.0f, probe = 0.0f;
  std::vector<float> area(1, untouched);
  // cnctarea takes the step before the probe, also by reference, and writes the same defaults
  // back.
  pr::cnctarea(step, probe, m.x, m.y, m.z, m.radius_table, 1, area);
  EXPECT_EQ(probe, 1.4f);
  EXPECT_EQ(step, 0.05f);
}

TEST_F(Psa, SliceCountIsNearestIntegerOfInverseStepPlusHalf)
{
  struct Case {
    float step;
    int slices;
  };
  // Slices are lround(1/step + 0.5): 0.05 gives 20.5, rounded to 21; 0.3 gives 3.83, so 4; 4.0
  // gives 0.75, so 1; step 0 takes the default 0.05.
  for (const Case c : {Case{0.05f, 21}, Case{0.1f, 11}, Case{0.0f, 21}, Case{0.005f, 201}, Case{0.3f, 4},
                       Case{1.0f, 2}, Case{4.0f, 1}}) {
    EXPECT_EQ(pr::slice_count(c.step), c.slices) << c.step;
  }
}

// ---- Analytic cases ------------------------------------------------------------------

TEST_F(Psa, PointAtomsGiveTheirAnalyticAreas)
{
  struct Case {
    std::string name;
    PointModel model;
    int type;
    std::vector<float> expected;
    float relative;  // tolerance relative to each expected value (absolute for 0)
  };
  // Builds a model from {x, y, z, radius} rows, one type per atom.
  const auto model = [](std::initializer_list<std::array<float, 4>> atoms) {
    PointModel m;
    for (const auto& a : atoms) m.add(a[0], a[1], a[2], a[3]);
    return m;
  };
  // Relative tolerance for a single isolated sphere.
  const float single = 2e-6f;
  // Coincident equal atoms bury each other; a small atom inside a large one is buried; an atom at
  // x -999 is treated as undefined, gets 0 and leaves its neighbour a full sphere; atoms 1e5 apart
  // stay isolated on a large grid.
  const std::vector<Case> cases = {
      {"isolated atom, contact", model({{1, 2, 3, 1.8f}}), pr::contact, {sphere(1.8f)}, single},
      {"isolated atom, surface", model({{1, 2, 3, 1.8f}}), pr::surface, {sphere(3.2f)}, single},
      {"equal atoms at distance 0", model({{0, 0, 0, 1.7f}, {0, 0, 0, 1.7f}}), pr::surface, {0.0f, 0.0f}, 0},
      {"small atom inside a large one", model({{0, 0, 0, 3.0f}, {0.3f, 0, 0, 0.5f}}), pr::surface,
       {std::nanf(""), 0.0f}, 0},
      {"undefined atom casts no shadow", model({{-999.0f, 0, 0, 1.8f}, {-998.0f, 0, 0, 1.8f}}), pr::surface,
       {0.0f, sphere(3.2f)}, single},
      {"far atoms under a grid of many cubes", model({{0, 0, 0, 1.8f}, {1e5f, 1e5f, 0, 1.8f}}), pr::contact,
       {sphere(1.8f), sphere(1.8f)}, single},
      {"radius 0", model({{0, 0, 0, 0.0f}, {1, 0, 0, 1.5f}}), pr::surface, {0.0f, std::nanf("")}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run_psa(c.model, c.type, 1.4f, 0.05f);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // NaN marks a value the case does not check.
      if (std::isnan(c.expected[i])) continue;  // not asserted
      // The tolerance scales with the expected value, so an expected 0 must come out exactly 0.
      EXPECT_NEAR(r.area[i], c.expected[i], c.relative * c.expected[i]) << "atom " << i + 1;
    }
  }
}

// Two atoms of radius 1.7 overlap; each loses the cap 2 pi R (R - d/2) of
// its enlarged sphere, R = 1.7 + 1.4. The slices are exact only in the
// limit: the error bound depends on the step and on how the neighbour
// lies to the slices.
TEST_F(Psa, OverlappingPairFollowsTheCapFormula)
{
  struct Case {
    bool along_z;
    float step;
    float relative;
  };
  // The enlarged radius, 1.7 + 1.4.
  const float big_r = 3.1f;
  // The coarse step is held to 1.5% and the fine step to 0.1%; along z the neighbour lies on the
  // slicing axis, so the cap edge runs parallel to the slice planes, and it gets 0.5%.
  for (const Case c : {Case{false, 0.05f, 0.015f}, Case{false, 0.005f, 0.001f}, Case{true, 0.005f, 0.005f}}) {
    // Every distance is below 2 × 3.1 = 6.2, so the enlarged spheres overlap; at d 6 the cap is
    // only 0.1 high.
    for (const float d : {2.0f, 3.0f, 3.8f, 5.0f, 6.0f}) {
      SCOPED_TRACE(testing::Message() << "d " << d << " step " << c.step << (c.along_z ? " along z" : " in plane"));
      PointModel m;
      // An off-origin, non-round centre keeps the slice planes from lining up with the atom
      // centres.
      m.add(0.5f, -0.25f, 0.125f, 1.7f);
      m.add(0.5f + (c.along_z ? 0.0f : d), -0.25f, 0.125f + (c.along_z ? d : 0.0f), 1.7f);
      const Result r = run_psa(m, pr::surface, 1.4f, c.step);
      // Each atom loses a cap of height R - d/2; for d 3 that is 4π·3.1² - 2π·3.1·1.6.
      const float expected = sphere(big_r) - 2.0f * pi * big_r * (big_r - d / 2.0f);
      for (int i = 0; i < 2; ++i) EXPECT_NEAR(r.area[static_cast<std::size_t>(i)], expected, c.relative * expected);
    }
  }
}

// The slice method written out plainly: every other atom is a candidate
// neighbour, arcs are sorted with the standard library.
std::vector<float> reference_contact_areas(const PointModel& m, float probe, float step)
{
  // The same slice count as slice_count: lround(1/step + 0.5).
  const int nzp = static_cast<int>(std::lround(1.0f / step + 0.5f));
  const std::size_t n = m.x.size();
  std::vector<float> area(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const float r = m.radius_table[static_cast<std::size_t>(m.iattyp[i] - 1)];
    const float rr = r + probe;
    // The nzp slabs together span the enlarged sphere's diameter 2·rr.
    const float zres = 2.0f * rr / static_cast<float>(nzp);
    float a = 0.0f;
    for (int k = 1; k <= nzp; ++k) {
      // Slab k is sampled at its midpoint: k 1 sits zres/2 above the bottom of the sphere.
      const float zs = m.z[i] - rr + (static_cast<float>(k) - 0.5f) * zres;
      // Squared radius of atom i's circle in this plane; positive because the midpoints stay
      // inside the sphere.
      const float rsec2r = rr * rr - (zs - m.z[i]) * (zs - m.z[i]);
      const float rsecr = std::sqrt(rsec2r);
      std::vector<std::pair<float, float>> arcs;
      bool buried = false;
      for (std::size_t j = 0; j < n && !buried; ++j) {
        if (j == i) continue;
        const float rrj = m.radius_table[static_cast<std::size_t>(m.iattyp[j] - 1)] + probe;
        // A non-positive value means the plane misses neighbour j.
        const float rsec2n = rrj * rrj - (zs - m.z[j]) * (zs - m.z[j]);
        if (rsec2n <= 0.0f) continue;
        const float rsecn = std::sqrt(rsec2n);
        const float dx = m.x[i] - m.x[j], dy = m.y[i] - m.y[j];
        const float dsq = dx * dx + dy * dy, d = std::sqrt(dsq);
        // The circles are apart, so j hides no arc.
        if (d >= rsecr + rsecn) continue;
        // One circle contains the other: the slice is fully buried when i's circle is the inner
        // one, and otherwise j lies inside and hides no arc of i's rim.
        if (d <= std::fabs(rsecr - rsecn)) {
          buried = rsecr - rsecn <= 0.0f;
          continue;
        }
        // Half-angle of i's arc inside j's circle, by the law of cosines; the clamp keeps rounding
        // inside acos's domain.
        const float alpha = std::acos(std::clamp((dsq + rsec2r - rsec2n) / (2.0f * d * rsecr), -1.0f, 1.0f));
        // dx and dy point from j to i, so adding pi turns the direction toward j and maps atan2's
        // range onto 0 to 2π.
        const float beta = std::atan2(dy, dx) + pi;
        float start = beta - alpha, end = beta + alpha;
        if (start < 0.0f) start += 2.0f * pi;
        if (end > 2.0f * pi) end -= 2.0f * pi;
        // An arc crossing angle 0 is split into [start, 2π] and [0, end].
        if (end < start) {
          arcs.emplace_back(start, 2.0f * pi);
          start = 0.0f;
        }
        arcs.emplace_back(start, end);
      }
      if (buried) continue;
      float free = 2.0f * pi;
      if (!arcs.empty()) {
        // After sorting by start, the sweep adds the gap before the first arc, the gaps between
        // merged arcs and the tail after the last.
        std::sort(arcs.begin(), arcs.end());
        free = arcs[0].first;
        float t = arcs[0].second;
        for (std::size_t q = 1; q < arcs.size(); ++q) {
          if (arcs[q].first > t) free += arcs[q].first - t;
          t = std::max(t, arcs[q].second);
        }
        free += 2.0f * pi - t;
      }
      a += free * zres;
    }
    // Each slab of the enlarged sphere has area rr·free·zres, and the factor (r/rr)² gives the
    // contact area, so a·r²/rr.
    area[i] = a * r * r / rr;
  }
  return area;
}

// Heavy atoms of a test structure (tests/data/psa), shifted by (dx, dy,
// dz), with radii by element.
void add_structure(PointModel& m, const std::string& name, float dx, float dy, float dz)
{
  std::istringstream in(trv::test::read_file(std::filesystem::path(TRV_TEST_DATA_DIR) / "psa" / name));
  for (std::string line; std::getline(in, line);) {
    // Only ATOM records are read.
    if (line.rfind("ATOM  ", 0) != 0) continue;
    // The element symbol in column 78 picks the radius: carbon 1.7, nitrogen 1.55, everything else
    // 1.52.
    const char element = line[77];
    // Coordinates come from the fixed PDB columns 31-38, 39-46 and 47-54, and the atom name from
    // columns 13-16.
    m.add(std::stof(line.substr(30, 8)) + dx, std::stof(line.substr(38, 8)) + dy, std::stof(line.substr(46, 8)) + dz,
          element == 'C' ? 1.7f : element == 'N' ? 1.55f : 1.52f, line.substr(12, 4));
  }
}

TEST_F(Psa, CubeSearchGivesTheAreasOfThePlainMethod)
{
  PointModel m;
  add_structure(m, "hairpin.pdb", 0.0f, 0.0f, 0.0f);
  add_structure(m, "helix.pdb", 25.0f, -3.0f, 7.0f);  // touching the hairpin in places, across many cubes
  // An undefined atom at x -999, expected to get area 0.
  m.add(-999.0f, 0.0f, 0.0f, 1.7f);
  for (const float step : {0.05f, 0.1f}) {
    SCOPED_TRACE(step);
    float probe = 1.4f, used_step = step;
    std::vector<float> area(m.x.size(), untouched);
    std::vector<float> radius(m.x.size());
    // Atom i has type i + 1, so the per-atom radius is simply radius_table[i].
    for (std::size_t i = 0; i < radius.size(); ++i) radius[i] = m.radius_table[i];
    pr::cnctarea(used_step, probe, m.x, m.y, m.z, radius, m.natm(), area);
    // The reference method has no rule for undefined atoms, so it gets a copy without the last
    // one.
    PointModel defined = m;
    for (auto* v : {&defined.x, &defined.y, &defined.z}) v->pop_back();
    defined.iattyp.pop_back();
    const std::vector<float> expected = reference_contact_areas(defined, 1.4f, step);
    float total = 0.0f;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // An absolute tolerance of 1e-5 · sphere(2.0), about 5e-4, for every atom.
      EXPECT_NEAR(area[i], expected[i], 1e-5f * sphere(2.0f)) << "atom " << i + 1;
      total += area[i];
    }
    EXPECT_EQ(area.back(), 0.0f);
    EXPECT_GT(total, 1000.0f);  // a plain exposure check: most atoms are not buried
  }
}

// ---- Residue records -----------------------------------------------------------------

// An ALA (N CA C O CB), a water and an ARG fragment, every atom 20 A from
// the others, so that each area is that of the isolated atom.
struct ThreeResidues : PointModel {
  ThreeResidues()
  {
    const std::vector<std::pair<std::string, float>> atoms = {
        {"N", 1.65f},  {"CA", 1.87f}, {"C", 1.76f}, {"O", 1.4f},  {"CB", 1.87f},  // ALA
        {"OH2", 1.4f},                                                          // water
        {"CD", 1.87f}, {"NE", 1.65f}, {"NH1", 1.65f}, {"OXT", 1.4f}};          // ARG
    // At 20 Å spacing even the largest enlarged spheres, 2 × (1.87 + 1.4) = 6.54 across, cannot
    // touch.
    float pos = 0.0f;
    for (const auto& [name, r] : atoms) {
      add(pos, 0.0f, 0.0f, r, name);
      pos += 20.0f;
    }
    // The residues start at atoms 1, 6 and 7: ALA 1-5, the water at 6 and the ARG fragment at
    // 7-10.
    iatmr1 = {1, 6, 7};
    irestyp = {1, 22, 15};
  }
};

TEST_F(Psa, ResidueRecordsSumAtomClassesAgainstTheReferenceRow)
{
  struct Case {
    int type;
    std::array<float, 5> ala_reference;  // all, non-polar side, polar side, side, main
    float arg_all, arg_polar;
  };
  const ThreeResidues m;
  // Each case gives the ALA reference row and the ARG all-atom and polar-side references; every
  // percentage is checked as 100 · sum / reference.
  for (const Case c : {Case{pr::contact, {33.27f, 23.16f, 0.0f, 23.16f, 10.11f}, 72.58f, 36.74f},
                       Case{pr::surface, {109.19f, 70.81f, 0.0f, 70.81f, 38.38f}, 243.03f, 125.54f}}) {
    SCOPED_TRACE(c.type);
    const Result r = run_psa(m, c.type, 1.4f, 0.05f);
    const auto a = [&](int atom) { return r.area[static_cast<std::size_t>(atom - 1)]; };
    // The isolated-atom check adds the probe only for the surface type.
    const float grow = c.type == pr::surface ? 1.4f : 0.0f;
    for (int i = 1; i <= m.natm(); ++i)
      EXPECT_NEAR(a(i), sphere(m.radius_table[static_cast<std::size_t>(i - 1)] + grow), 1e-4f) << i;

    // In ALA, N, C and O (atoms 1, 3 and 4) are main chain, while CA and CB form a non-polar side
    // with no polar side atoms.
    const std::array<float, 5> ala_sums = {a(1) + a(2) + a(3) + a(4) + a(5), a(2) + a(5), 0.0f, a(2) + a(5),
                                           a(1) + a(3) + a(4)};
    for (std::size_t k = 0; k < 5; ++k) {
      // Each record alternates sum and percentage: column 2k + 1 holds the sum of class k and
      // column 2k + 2 its percentage.
      EXPECT_FLOAT_EQ(r.resacc[2 * k], ala_sums[k]) << "column " << 2 * k + 1;
      // A zero reference gives a percentage of 0, as percentage() does.
      const float percent = c.ala_reference[k] > 0 ? 100.0f * ala_sums[k] / c.ala_reference[k] : 0.0f;
      EXPECT_FLOAT_EQ(r.resacc[2 * k + 1], percent) << "column " << 2 * k + 2;
    }
    // The water record, entries 10-19, stays all zero.
    for (std::size_t k = 10; k < 20; ++k) EXPECT_EQ(r.resacc[k], 0.0f) << "hetero group, column " << k - 9;
    const float arg_all = a(7) + a(8) + a(9) + a(10);
    // The ARG record starts at entry 20, so entry 21 is its all-atom percentage.
    EXPECT_FLOAT_EQ(r.resacc[21], 100.0f * arg_all / c.arg_all);
    EXPECT_FLOAT_EQ(r.resacc[24], a(8) + a(9));  // NE and NH1 are polar
    EXPECT_FLOAT_EQ(r.resacc[25], 100.0f * (a(8) + a(9)) / c.arg_polar);
    // Entry 22 is the ARG non-polar side sum, CD plus OXT, with no main chain atoms in the
    // fragment.
    EXPECT_FLOAT_EQ(r.resacc[22], a(7) + a(10));  // the terminal oxygen counts as side chain
  }
}

TEST_F(Psa, AtomClassesAndPercentages)
{
  // imnchf gives 1, 2 or 3 for the main chain N, C and O, even when the name is not blank-padded,
  // and 0 for CA, the terminal oxygens and others; ipolsdch is nonzero only for names it counts as
  // polar side chain.
  for (const auto& [name, main, polar] : std::vector<std::tuple<std::string, int, int>>{
           {"N   ", 1, 0}, {"C", 2, 0}, {"O   ", 3, 0}, {"CA  ", 0, 0}, {"OXT ", 0, 0}, {"OT1 ", 0, 0},
           {"AD1 ", 0, 1}, {"NE  ", 0, 7}, {"NE1 ", 0, 8}, {"NZ  ", 0, 12}, {"OH  ", 0, 19}, {"SG  ", 0, 0},
           {"    ", 0, 0}}) {
    EXPECT_EQ(pr::imnchf(name), main) << name;
    EXPECT_EQ(pr::ipolsdch(name), polar) << name;
  }
  EXPECT_FLOAT_EQ(pr::percentage(50.0f, 200.0f), 25.0f);
  // A zero or tiny reference gives 0 instead of a huge percentage.
  EXPECT_EQ(pr::percentage(5.0f, 0.0f), 0.0f);
  EXPECT_EQ(pr::percentage(5.0f, 1e-6f), 0.0f);
}

TEST_F(Psa, ContactToSurfaceScalesBySquaredRadiusRatio)
{
  std::vector<float> area = {sphere(1.0f), 7.0f, sphere(2.0f)};
  const std::vector<float> radius = {1.0f, 0.0f, 2.0f};
  // Each area is scaled by ((r + probe) / r)²: sphere(1) becomes sphere(2), and radius 0 gives 0
  // without dividing by zero.
  pr::cntacc(area, 3, radius, 1.0f);
  EXPECT_FLOAT_EQ(area[0], sphere(2.0f));
  EXPECT_EQ(area[1], 0.0f);
  EXPECT_FLOAT_EQ(area[2], sphere(3.0f));
}

// ---- Sorting and work arrays -----------------------------------------------------------

TEST_F(Psa, SortagSortsAndCarriesTheTags)
{
  // A fixed seed keeps the random input the same on every run.
  std::mt19937 gen(31);  // fixed seed
  std::uniform_real_distribution<float> uniform(0.0f, 6.3f);
  // Empty, single, reversed-pair and tied inputs; slots 4-6 are filled below.
  std::vector<std::vector<float>> inputs = {{}, {1.0f}, {2.0f, 1.0f}, {3, 3, 1, 3, 2, 2, 1}, {}, {}, {}};
  for (int i = 0; i < 50; ++i) inputs[4].push_back(static_cast<float>(50 - i));       // descending
  for (int i = 0; i < 50; ++i) inputs[5].push_back(static_cast<float>(i % 4));        // many ties
  for (int i = 0; i < 2000; ++i) inputs[6].push_back(uniform(gen));
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.size());
    std::vector<float> a = input;
    std::vector<std::int32_t> tag(a.size());
    // Each tag starts as the original index of its value.
    std::iota(tag.begin(), tag.end(), 0);
    pr::sortag(a, tag);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    // Each tag still points at the value that now sits beside it.
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k], input[static_cast<std::size_t>(tag[k])]);
    std::vector<std::int32_t> seen = tag;
    std::sort(seen.begin(), seen.end());
    // The tags stay a permutation, with none lost or duplicated.
    for (std::size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k], static_cast<std::int32_t>(k));
  }
  // Values that do not compare still leave a permutation behind.
  std::vector<float> odd(100, std::nanf(""));
  // NaN everywhere except at multiples of 3; since NaN compares false, only the permutation is
  // checked.
  for (std::size_t k = 0; k < odd.size(); k += 3) odd[k] = static_cast<float>(k);
  std::vector<std::int32_t> tag(odd.size());
  std::iota(tag.begin(), tag.end(), 0);
  pr::sortag(odd, tag);
  std::sort(tag.begin(), tag.end());
  for (std::size_t k = 0; k < tag.size(); ++k) EXPECT_EQ(tag[k], static_cast<std::int32_t>(k));
}

TEST_F(Psa, NeighbourArraysGrowByDoublingFromAThousandAndTwentyFour)
{
  pr::intersect_arrays w;
  struct Step {
    std::int32_t needed, capacity;
  };
  // The first request allocates at least 1024; 1025 doubles that to 2048; 5000 is more than the
  // doubled 4096, so exactly 5000 is taken; 100 never shrinks the arrays.
  for (const Step s : {Step{10, 1024}, Step{1024, 1024}, Step{1025, 2048}, Step{5000, 5000}, Step{100, 5000}}) {
    pr::realloc_intersect(w, s.needed);
    EXPECT_EQ(w.capacity, s.capacity) << s.needed;
    EXPECT_EQ(w.d.count(), s.capacity);
    // The arc and tag arrays hold two entries per neighbour.
    EXPECT_EQ(w.arci.count(), 2 * s.capacity);
    EXPECT_EQ(w.tag.count(), 2 * s.capacity);
  }
}

// ---- Refusals and the grid limit --------------------------------------------------------

TEST_F(Psa, BadSettingsAreRefusedBeforeAnyOutputChanges)
{
  struct Case {
    std::string name;
    int type;
    float probe, step, radius;
    std::string tag;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Negative or non-finite settings give message 872, and a tiny step overflows the slice count;
  // in type 0's case a zero probe and step are valid defaults, so only the type is at fault.
  const std::vector<Case> cases = {
      {"negative probe", pr::surface, -1.4f, 0.05f, 1.7f, "psa_____872E> Invalid probe radius"},
      {"negative step", pr::surface, 1.4f, -0.05f, 1.7f, "psa_____872E> Invalid integration step"},
      {"negative radius", pr::surface, 1.4f, 0.05f, -1.7f, "psa_____872E> Invalid atom radius"},
      {"probe not a number", pr::contact, nan, 0.05f, 1.7f, "psa_____872E> Invalid probe radius"},
      {"infinite radius", pr::contact, 1.4f, 0.05f, inf, "psa_____872E> Invalid atom radius"},
      {"step too small for the slice count", pr::contact, 1.4f, 1e-10f, 1.7f, "psa_____872E> Invalid integration"},
      {"accessibility type 3", 3, 1.4f, 0.05f, 1.7f, "psa_____871E> Accessibility type"},
      {"accessibility type 0", 0, 0.0f, 0.0f, 1.7f, "psa_____871E> Accessibility type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointModel m;
    m.add(0, 0, 0, c.radius);
    m.add(3, 0, 0, 1.7f);
    Result r;
    // r is assigned only if run_psa returns, so an empty area shows that it threw.
    expect_refusal([&] { r = run_psa(m, c.type, c.probe, c.step); }, c.tag, TRV_VALUE_ERROR);
    EXPECT_TRUE(r.area.empty());  // run_psa did not return
    // A direct call checks that the refusal comes before anything is written back, probe and step
    // included.
    std::vector<float> radius(2, untouched), area(2, untouched), resacc(10, untouched);
    float probe = c.probe, step = c.step;
    EXPECT_THROW(pr::psa(c.type, probe, step, m.atoms(), m.radius_table, radius, area, resacc), trv::Failure);
    // NaN never equals itself, so a NaN probe is compared with isnan.
    EXPECT_TRUE(std::isnan(c.probe) ? std::isnan(probe) : probe == c.probe);
    EXPECT_EQ(step, c.step);
    for (const float v : radius) EXPECT_EQ(v, untouched);
    for (const float v : area) EXPECT_EQ(v, untouched);
    for (const float v : resacc) EXPECT_EQ(v, untouched);
  }
  // The area routine refuses a negative radius of its own.
  float probe = 1.4f, step = 0.05f;
  const std::vector<float> xyz = {0.0f}, radius = {-1.0f};
  std::vector<float> area = {untouched};
  // cnctarea checks its own radii, with a message tag of its own.
  expect_refusal([&] { pr::cnctarea(step, probe, xyz, xyz, xyz, radius, 1, area); },
                 "cnctare_872E> Invalid atom radius", TRV_VALUE_ERROR);
  EXPECT_EQ(area[0], untouched);
}

TEST_F(Psa, GridBeyond32BitCubeIndicesIsMessage531)
{
  for (const bool through_psa : {true, false}) {
    SCOPED_TRACE(through_psa);
    PointModel m;
    m.add(0, 0, 0, 1.8f);
    // Atoms this far apart on x and y need more cubes than 32-bit indices can number.
    m.add(1e6f, 1e6f, 0, 1.8f);
    if (through_psa) {
      std::vector<float> radius(2, untouched), area(2, untouched), resacc(10, untouched);
      float probe = 1.4f, step = 0.05f;
      expect_refusal([&] { pr::psa(pr::surface, probe, step, m.atoms(), m.radius_table, radius, area, resacc); },
                     "cnctare_531E> ", TRV_OVERFLOW_ERROR);
      for (const float v : area) EXPECT_EQ(v, untouched);
      for (const float v : resacc) EXPECT_EQ(v, untouched);
    } else {
      // Zero probe and step are still valid defaults here, so only the grid size is refused.
      float probe = 0.0f, step = 0.0f;
      std::vector<float> area(2, untouched);
      // A z span of 1e10 exceeds the limit on that single axis.
      const std::vector<float> coords_z = {0.0f, 1e10f};  // also beyond one axis alone
      expect_refusal([&] { pr::cnctarea(step, probe, m.x, m.y, coords_z, m.radius_table, 2, area); },
                     "cnctare_531E> ", TRV_OVERFLOW_ERROR);
      for (const float v : area) EXPECT_EQ(v, untouched);
    }
  }
}

TEST_F(Psa, NonFiniteCoordinateIsRefusedWhereverItIs)
{
  // Undefined atoms (-999) stay skipped; a NaN or an infinity is named.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    int atom, axis;
    float value;
  } cases[] = {{1, 0, nan}, {3, 1, nan}, {2, 2, inf}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.atom);
    // Atom 4 sits at -999 and is skipped as undefined, so only the injected value is refused.
    std::vector<float> x = {0.0f, 3.0f, 6.0f, -999.0f}, y(4, 0.0f), z(4, 0.0f), radius(4, 1.8f), area(4, untouched);
    std::vector<float>* axes[] = {&x, &y, &z};
    (*axes[c.axis])[static_cast<std::size_t>(c.atom - 1)] = c.value;
    float probe = 1.4f, step = 0.05f;
    expect_refusal([&] { pr::cnctarea(step, probe, x, y, z, radius, 4, area); },
                   "cnctare_936E> Atom       " + std::to_string(c.atom) + " has a coordinate that is not a finite number",
                   TRV_VALUE_ERROR);
    for (const float v : area) EXPECT_EQ(v, untouched);
  }
}

// ---- Files ------------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::filesystem::path& file)
{
  std::istringstream in(trv::test::read_file(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each text stands in the line from its 1-based column on.
void expect_fields(const std::string& line, std::initializer_list<std::pair<std::size_t, std::string>> fields)
{
  // Columns are 1-based, as in the file format.
  for (const auto& [column, text] : fields)
    EXPECT_EQ(line.substr(column - 1, text.size()), text) << "columns " << column << "-" << column + text.size() - 1;
}

// Residue 27A of chain B, residue 10000 ("A000") and a water.
struct LabelledResidues {
  // Residue 10000 is too wide for four digits; the expected files show it as "A000".
  std::vector<std::int32_t> resnum = {27, 10000, 501};
  std::vector<FixedText<1>> inscode = texts<1>({"A", " ", " "});
  // "ARGN" appears as "ARG" in the files, which print three letters of the name.
  std::vector<FixedText<4>> resnam = texts<4>({"ALA", "ARGN", "HOH"});
  // The water has a blank chain.
  std::vector<char> chain = {'B', 'B', ' '};
  pr::residue_labels labels() const { return {resnum, inscode, resnam, chain}; }
};

class PsaFiles : public Psa {
protected:
  trv::test::TempDir dir;
  LabelledResidues res;
};

TEST_F(PsaFiles, ResidueFileHasItsHeaderAndFixedColumns)
{
  // Three records of ten floats; only the second gets values.
  std::vector<float> resacc(30, 0.0f);
  // Residue 2 gets sums and percentages of 1.25 · (k + 1): 1.25, 2.5, 3.75 and so on.
  for (int k = 0; k < 10; ++k) resacc[static_cast<std::size_t>(10 + k)] = 1.25f * static_cast<float>(k + 1);
  // 12345.678 does not fit F7.2, so the file shows asterisks.
  resacc[10] = 12345.678f;  // too wide for F7.2
  for (const int type : {pr::contact, pr::surface}) {
    const auto file = dir / ("model" + std::to_string(type) + ".psa");
    pr::wrpsa(file.string(), resacc, 3, res.labels(), 1.4f, 0.05f, type);
    const auto lines = lines_of(file);
    // 13 header lines plus one line per residue.
    ASSERT_EQ(lines.size(), 16u);
    const std::vector<std::string> header = {
        "#COLUMNS S S S N N N N N N N N N N",
        "# produced by TARVESSE",
        "#",
        "# File of summed (Sum) and % (per.) accessibilities",
        "# probe radius       :   1.400",
        "# integration step   :   0.050",
        "# water included     : ?",
        "# hetatom included   : ?",
        type == pr::surface ? "# accessibility type : SURFACE" : "# accessibility type : CONTACT",
        "# number of residues :       3",
        "#",
        "#       Res   Res      All atoms    Non P side    Polar Side    Total Side    Main Chain",
        "#       Num  type      Sum  Per.     Sum  Per.     Sum  Per.     Sum  Per.     Sum  Per."};
    for (std::size_t k = 0; k < header.size(); ++k) EXPECT_EQ(lines[k], header[k]) << "line " << k + 1;

    expect_fields(lines[13], {{1, "ACCESS "}, {8, "  27A"}, {13, "  ALA B"}, {20, "   0.00   0.0"}});
    // Every residue line has the same fixed width of 88 characters.
    EXPECT_EQ(lines[13].size(), 88u);
    expect_fields(lines[14], {{8, "A000   ARG B"}, {20, "*******"}, {27, "   2.5"}, {33, "    3.75   5.0 "},
                              {75, "   11.25  12.5"}});
    expect_fields(lines[15], {{1, "ACCESS  501   HOH  "}});
  }
}

TEST_F(PsaFiles, AtomFileHasItsHeaderAndFixedColumns)
{
  const std::vector<FixedText<4>> atmnam = texts<4>({"N", "CA", "OH2"});
  const std::vector<std::int32_t> iresatm = {1, 2, 3};
  // A z of 99999 is too wide for its field and prints as asterisks.
  const std::vector<float> x = {1.5f, -12.25f, 1000.0f}, y = {2.0f, 0.0f, -3.125f}, z = {-0.5f, 99999.0f, 0.0f};
  const std::vector<float> radius = {1.65f, 1.87f, 1.4f}, area = {10.5f, 0.0f, 77.125f};
  const pr::atom_labels atoms = {atmnam, iresatm, x, y, z, radius, area, 3};
  const auto file = dir / "model.sol";
  pr::wrsol(file.string(), res.labels(), 3, atoms, 1.4f, 0.1f, pr::surface, 1.0f);
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 12u);
  const std::vector<std::string> header = {"# produced by TARVESSE",
                                           "#",
                                           "# File of atomic accessibilities",
                                           "# probe radius       :   1.400",
                                           "# integration step   :   0.100",
                                           "# radii factor       :   1.000",
                                           "# accessibility type : SURFACE",
                                           "# number of residues :       3",
                                           "#" + std::string(55, ' ') + "VDW radii  Accessib."};
  for (std::size_t k = 0; k < header.size(); ++k) EXPECT_EQ(lines[k], header[k]) << "line " << k + 1;
  // A full atom line: record name, atom number, name, residue label, coordinates, radius and area.
  EXPECT_EQ(lines[9], "ATOM      1 N    ALA B  27A      1.500   2.000  -0.500     1.650  10.500");
  expect_fields(lines[10], {{1, "ATOM      2"}, {13, "CA  "}, {18, "ARG BA000 "}, {31, " -12.250   0.000********"},
                            {57, "   1.870   0.000"}});
  expect_fields(lines[11], {{18, "HOH   501    "}});
}

TEST_F(PsaFiles, AtomNumbersBeyondFiveDigitsPrintAsAsterisks)
{
  // One atom more than five digits can number.
  const int natm = 100000;
  const std::vector<FixedText<4>> atmnam(natm, FixedText<4>("CA"));
  const std::vector<std::int32_t> iresatm(natm, 1);
  const std::vector<float> zero(natm, 0.0f);
  const pr::atom_labels atoms = {atmnam, iresatm, zero, zero, zero, zero, zero, natm};
  const auto file = dir / "many.sol";
  pr::wrsol(file.string(), res.labels(), 3, atoms, 1.4f, 0.05f, pr::contact, 1.0f);
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 9u + natm);
  // Atom 99999 is the last one that fits the five-digit field.
  expect_fields(lines[9 + 99998], {{1, "ATOM  99999 "}});
  expect_fields(lines.back(), {{1, "ATOM  ***** "}});
}

TEST_F(PsaFiles, NamesArePlainPathsAndAMissingDirectoryFails)
{
  std::vector<float> resacc(30, 0.0f);
  // A name full of shell metacharacters is used as a literal file name.
  const auto odd = dir / "a b;`touch x`|&*.psa";
  pr::wrpsa(odd.string(), resacc, 3, res.labels(), 1.4f, 0.05f, pr::surface);
  EXPECT_TRUE(std::filesystem::exists(odd));
  // No file x appears, so no command in the name was run.
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));

  const auto missing = dir / "no-such-directory" / "model.psa";
  // A write into a missing directory fails with an I/O error; the empty tag accepts any message.
  expect_refusal([&] { pr::wrpsa(missing.string(), resacc, 3, res.labels(), 1.4f, 0.05f, pr::surface); }, "",
                 TRV_IO_ERROR);
  // A failed open leaves no partial file behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
