// Widths, cells, the element table and the five kernels that turn atoms
// into a model density.
#include "em/em_support_routines.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_density.hpp"
#include "support/em_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace trv {
namespace {

namespace esr = em_support_routines;

// Each test starts and ends with em_common::reset(), so a grid or component left by one test
// cannot reach the next through the shared EM state.
class DensityKernels : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
    em_common::reset();
  }
  void TearDown() override { em_common::reset(); }

  // Adds up every cell of gridprot, the model density; multiplied by the voxel volume, this gives
  // the total mass placed by the kernels.
  double grid_sum() const
  {
    const auto e = em_common::gridprot.elements();
    return std::accumulate(e.begin(), e.end(), 0.0);
  }

  density map;
};

TEST_F(DensityKernels, WidthsAndCells)
{
  struct Case {
    float resolution, voxel;
    int w, ws;
  };
  // Each case gives resolution, voxel, the expected kernel half-width w and the expected sphere
  // half-width ws. For example, resolution 3 with voxel 1 expects w = 6 and ws = 2, and resolution
  // 2 with voxel 0.8 expects w = 5 and ws = 3.
  for (const Case c : {Case{3.0f, 1.0f, 6, 2}, Case{1.25f, 1.0f, 3, 2}, Case{2.0f, 0.8f, 5, 3}}) {
    map.resolution = c.resolution;
    map.voxel_size = c.voxel;
    double sigma2 = 0, norm = 0;
    std::int32_t w = 0;
    esr::get_sigma_from_resolution(map, sigma2, norm, w);
    EXPECT_EQ(w, c.w) << c.resolution;
    EXPECT_EQ(esr::sphere_half_width(map), c.ws) << c.voxel;
    const double sigma = map.sigma_factor * c.resolution;
    EXPECT_DOUBLE_EQ(sigma2, sigma * sigma);
    // 2.5066282749176025 is sqrt(2π) rounded to float, so norm must be 1 / (sigma·sqrt(2π))³ built
    // from that rounded constant.
    EXPECT_DOUBLE_EQ(norm, 1.0 / std::pow(sigma * 2.5066282749176025, 3));
  }
  // Halves round upward: 2.5 gives 3, 2.49 gives 2 and -0.5 gives -1. A NaN coordinate gives a
  // hugely negative cell, which lies outside every grid.
  EXPECT_EQ(esr::nearest_cell(2.5, 1.0f), 3);
  EXPECT_EQ(esr::nearest_cell(-0.5, 1.0f), -1);
  EXPECT_EQ(esr::nearest_cell(2.49, 1.0f), 2);
  EXPECT_LT(esr::nearest_cell(std::nan(""), 1.0f), -1000000000);

  // One map-frame coordinate in its single-precision groupings.
  test::shape_density(map, 4, 4, 4, 0.7f, 3.0f, 2);
  map.origin_x = 0.3f;
  map.origin_y = 0.3f;
  test::make_components(map, 1, 1);
  const float x = 0.1f, y = 0.1f, z = 0.1f;
  // The volatile floats below force each sum into single precision in the grouping the routine is
  // expected to use. x is (x − origin) + voxel, while y is y + (voxel − origin). With origin 0.3
  // and voxel 0.7 the two groupings can round differently, so the exact compare tells them apart.
  esr::assign_coordinates(&x, &y, &z, 1, map, 1);
  const volatile float dx = x - map.origin_x;
  const volatile float shift = map.voxel_size - map.origin_y;
  EXPECT_EQ(em_common::prot(1, 1).work[0], static_cast<double>(dx + map.voxel_size));
  EXPECT_EQ(em_common::prot(1, 1).work[1], static_cast<double>(y + shift));
}

TEST_F(DensityKernels, ElementTable)
{
  struct Case {
    const char* name;
    int z;
    float mass, radius;
  };
  const Case cases[] = {
      {" CA  ", 6, 12.011f, 2.0f},   {" CAL ", 20, 40.08f, 1.367f},  {" CES ", 55, 132.9f, 2.1f},
      {" CLA ", 17, 35.45f, 2.27f},  {" POT ", 19, 39.102f, 1.76375f}, {" SOD ", 11, 22.98977f, 1.36375f},
      {" FE  ", 26, 55.847f, 0.65f}, {" F   ", 9, 18.9984f, 1.7f},    {" MG  ", 12, 24.305f, 1.185f},
      {" MN  ", 12, 24.305f, 1.185f}, {" NE  ", 10, 20.1797f, 1.53f}, {" N   ", 7, 14.007f, 1.85f},
      {" HE1 ", 2, 4.0026f, 1.48f},  {" H   ", 1, 1.008f, 1.2f},     {" HT  ", 1, 1.008f, 1.2f},
      {" OD1 ", 8, 15.999f, 1.77f},  {" SG  ", 16, 32.06f, 2.0f},    {" P   ", 15, 30.974f, 2.15f},
      {" ZN  ", 30, 65.37f, 1.09f},  {" DUM ", 0, 0.001f, 0.0f},     {" HA  ", 0, 0.0f, 0.0f},
      {" HB1 ", 0, 0.0f, 0.0f},      {" XX  ", 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    em_atom a;
    a.atom_name = c.name;
    // The preset 99 makes any case that leaves the mass untouched fail, including the unknown
    // names expected to give 0.
    a.mass = 99;
    esr::zandmass(a);
    EXPECT_EQ(a.atomic_number, c.z) << c.name;
    EXPECT_EQ(a.mass, static_cast<double>(c.mass)) << c.name;
    EXPECT_EQ(a.radius, static_cast<double>(c.radius)) << c.name;
  }
}

TEST_F(DensityKernels, KernelsOnChosenPositions)
{
  // SPHERE, resolution 3, voxel 1, R = 2: a cell at exactly R gets the mass,
  // one just beyond nothing.
  test::shape_density(map, 12, 12, 12, 1.0f, 3.0f, 1);
  test::make_components(map, 1, 1, 12.011, 2.0);
  test::place_atom(1, 1, 6.0, 6.0, 6.0);
  esr::atom2dens(map, 1);
  // The kernels carry the mass through float, so the expected value is 12.011 rounded to float and
  // widened back.
  const double m = static_cast<double>(static_cast<float>(12.011));
  // The atom sits at (6,6,6) with R = 2. The cell two steps away is exactly at R and gets m; the
  // cell at distance sqrt(5) gets nothing.
  EXPECT_EQ(em_common::gridprot(6, 6, 8), m);
  EXPECT_EQ(em_common::gridprot(6, 7, 8), 0.0);
  EXPECT_EQ(em_common::gridprot(6, 6, 6), m);

  // HYBRID: inside R exactly single(m), whatever sigma.
  for (double factor : {0.1, 2.0}) {
    map.density_type = 3;
    map.sigma_factor = factor;
    test::make_components(map, 1, 1, 12.011, 2.0);
    test::place_atom(1, 1, 6.0, 6.0, 6.0);
    esr::atom2dens(map, 1);
    EXPECT_EQ(em_common::gridprot(7, 6, 6), m);
    // With density_type 3, a cell three steps out lies past R and gets only a tail that is
    // positive and below m, for both sigma factors.
    EXPECT_GT(em_common::gridprot(9, 6, 6), 0.0);
    EXPECT_LT(em_common::gridprot(9, 6, 6), m);
  }
  map.sigma_factor = static_cast<double>(0.4246609f);

  // GAUSS: the grid sum times v^3 is the mass within 1 % (v << sigma, far from the edges).
  test::shape_density(map, 40, 40, 40, 0.5f, 6.0f, 2);
  test::make_components(map, 1, 1, 12.011, 2.0);
  test::place_atom(1, 1, 10.1, 10.2, 9.9);
  esr::atom2dens(map, 1);
  // 0.125 is the voxel volume 0.5³, and the tolerance 0.12 is about 1 % of 12.011.
  EXPECT_NEAR(grid_sum() * 0.125, 12.011, 0.12);

  // An edge atom adds only inside the grid: the same sum as the part of a
  // centred atom's cube that lies inside.
  test::place_atom(1, 1, 0.5, 10.0, 10.0);
  // The grid is cleared so that the sum counts only the edge atom. An atom at x 0.5 loses its
  // cube's part below the grid, leaving under three quarters of the mass.
  std::ranges::fill(em_common::gridprot.elements(), 0.0);
  esr::atom2dens(map, 1);
  EXPECT_GT(grid_sum(), 0.0);
  EXPECT_LT(grid_sum() * 0.125, 12.011 * 0.75);

  // TRACE: only the nearest cell, nothing when that cell is outside.
  test::shape_density(map, 6, 6, 6, 1.0f, 3.0f, 5);
  test::make_components(map, 1, 2, 12.011, 2.0);
  // Atom 1 rounds to x 2, y 4 and z 5, stored as gridprot(5,4,2) with z as the first index. Atom 2
  // rounds to x 0, outside the grid, so the total stays one m.
  test::place_atom(1, 1, 2.4, 3.5, 4.6);
  test::place_atom(1, 2, 0.4, 3.0, 3.0);
  esr::atom2dens(map, 1);
  EXPECT_EQ(em_common::gridprot(5, 4, 2), m);
  EXPECT_EQ(grid_sum(), m);

  // GAUSS_NORM: F * single(m) within R of (X + R, Y + R, Z + R).
  test::shape_density(map, 16, 16, 16, 1.0f, 3.0f, 4);
  test::make_components(map, 1, 1, 12.011, 2.0);
  test::place_atom(1, 1, 6.0, 6.0, 6.0);
  esr::atom2dens(map, 1);
  const double sigma2 = std::pow(map.sigma_factor * 3.0, 2);
  const double F = 3.0 / (static_cast<double>(12.566370964050293f) * 8.0 +
                          static_cast<double>(9.424778f * 3.0f) *
                              (2.0 * 2.0 * 3.0 + static_cast<double>(2.5066282749176025f) * (sigma2 + 4.0)));
  // Shifting by R = 2 puts the centre at (8,8,8); (8,8,10) lies exactly R from it. The atom's own
  // cell is 2·sqrt(3) away, beyond R.
  EXPECT_DOUBLE_EQ(em_common::gridprot(8, 8, 8), F * m);
  EXPECT_DOUBLE_EQ(em_common::gridprot(8, 8, 10), F * m);
  EXPECT_LT(em_common::gridprot(6, 6, 6), F * m);  // the atom's own cell gets only the tail

  // A type outside 1..5 adds nothing.
  map.density_type = 6;
  std::ranges::fill(em_common::gridprot.elements(), 0.0);
  esr::atom2dens(map, 1);
  EXPECT_EQ(grid_sum(), 0.0);
}

TEST_F(DensityKernels, Convert2Map)
{
  test::shape_density(map, 8, 8, 8, 1.0f, 3.0f, 2);
  test::make_components(map, 1, 0);
  test::NotesSwitch notes;
  notes.on();
  // The planted 5.0 must be gone after a convert2map with no atoms, which shows the call clears
  // gridprot first.
  em_common::gridprot(2, 2, 2) = 5.0;
  {
    test::LogCapture log;
    esr::convert2map(map, 1, 0);
    EXPECT_EQ(grid_sum(), 0.0);
    EXPECT_TRUE(log.contains("C2MAP  > probe_grid_sqr_sum=         0.0000"));
  }
  test::make_components(map, 1, 2);
  test::place_atom(1, 1, 3.0, 3.0, 3.0);
  test::place_atom(1, 2, 5.2, 4.0, 6.0);
  // With flag 1 the grid is standardised: the mean over 512 cells is near 0, and the sample
  // standard deviation over n − 1 = 511 is near 1.
  esr::convert2map(map, 1, 1);
  float sum = 0, sq = 0;
  for (double g : em_common::gridprot.elements()) {
    sum += static_cast<float>(g);
    sq += static_cast<float>(g * g);
  }
  EXPECT_NEAR(sum / 512.0f, 0.0f, 1e-5);
  EXPECT_NEAR(std::sqrt(sq / 511.0f), 1.0f, 1e-4);
  EXPECT_GT(em_common::gridprot_sqr_sum, 0.0);
}

}  // namespace
}  // namespace trv
