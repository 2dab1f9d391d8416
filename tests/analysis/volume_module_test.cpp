#include "analysis/volume_module.hpp"

#include "runtime/failure.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace vm = trv::volume_module;

// Point atoms built in the test; atom type k has radius radius_of_type[k - 1].
struct Atoms {
  std::vector<float> x, y, z, radius_of_type;
  std::vector<std::int32_t> types;

  void add(float ax, float ay, float az, float r)
  {
    x.push_back(ax);
    y.push_back(ay);
    z.push_back(az);
    radius_of_type.push_back(r);
    types.push_back(static_cast<std::int32_t>(radius_of_type.size()));
  }
  vm::atom_spheres spheres() const { return {x, y, z, static_cast<int>(x.size()), types}; }
};

// Atoms of radius r on a sphere of radius R (a Fibonacci lattice), leaving
// out those above z = cut.
Atoms shell(float big_r, float r, int n, float cut = 1e9f)
{
  Atoms a;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < n; ++i) {
    const double zz = 1.0 - 2.0 * (i + 0.5) / n;
    const double rho = std::sqrt(1.0 - zz * zz);
    const auto px = static_cast<float>(big_r * rho * std::cos(golden * i));
    const auto py = static_cast<float>(big_r * rho * std::sin(golden * i));
    const auto pz = static_cast<float>(big_r * zz);
    if (pz <= cut) a.add(px, py, pz, r);
  }
  return a;
}

vm::settings settings(float g, int n, std::string_view output = "", std::string_view file = "")
{
  return {.cross_section_file = file, .output = output, .grid_unit = g, .steps = n, .radii_factor = 1.0f};
}

class Volume : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }
};

// The bricks whose centres lie strictly inside one atom of radius r placed
// as the command places it for the offset s (the same float arithmetic).
long long bricks_inside(float r, float s, float g)
{
  const float c = s + r;  // the centre after the placement, on every axis
  const int n = static_cast<int>((c + r + s) / g + 1.0f);
  long long inside = 0;
  for (int k = 1; k <= n; ++k)
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        const float dx = (static_cast<float>(i) - 0.5f) * g - c, dy = (static_cast<float>(j) - 0.5f) * g - c,
                    dz = (static_cast<float>(k) - 0.5f) * g - c;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < r) ++inside;
      }
  return inside;
}

TEST_F(Volume, OneAtomOccupiesTheBricksWhoseCentresLieInside)
{
  trv::test::LogCapture log;
  Atoms a;
  a.add(3.25f, -7.0f, 11.5f, 1.7f);
  // One trial: every offset is 1.05 G, the standard errors are 0.
  vm::result r = vm::volume(settings(0.5f, 1), a.spheres(), a.radius_of_type);
  EXPECT_EQ(r.trials, 1);
  EXPECT_EQ(r.occupied_bricks, static_cast<double>(bricks_inside(1.7f, 1.05f * 0.5f, 0.5f)));
  EXPECT_EQ(r.protein_error, 0.0);
  EXPECT_EQ(r.cavity_bricks, 0.0);

  // Two steps: eight trials, each at its own offset along every axis.
  r = vm::volume(settings(0.5f, 2), a.spheres(), a.radius_of_type);
  double expected = 0;
  const float g = 0.5f;
  const auto offset = [&](int step) { return (static_cast<float>(step - 1) / 2.0f + 1.05f) * g; };
  // With one atom the centre sits at s + r on each axis; the count depends
  // on the three offsets, so enumerate the trials in full.
  for (int ta = 1; ta <= 2; ++ta)
    for (int tb = 1; tb <= 2; ++tb)
      for (int tc = 1; tc <= 2; ++tc) {
        const float cx = offset(ta) + 1.7f, cy = offset(tb) + 1.7f, cz = offset(tc) + 1.7f;
        for (int k = 1; k <= 20; ++k)
          for (int j = 1; j <= 20; ++j)
            for (int i = 1; i <= 20; ++i) {
              const float dx = (static_cast<float>(i) - 0.5f) * g - cx, dy = (static_cast<float>(j) - 0.5f) * g - cy,
                          dz = (static_cast<float>(k) - 0.5f) * g - cz;
              if (std::sqrt(dx * dx + dy * dy + dz * dz) < 1.7f) expected += 1;
            }
      }
  EXPECT_EQ(r.trials, 8);
  EXPECT_DOUBLE_EQ(r.occupied_bricks, expected / 8);
  // The grid reported is that of the last trial (offsets a = b = c = n).
  const int last = static_cast<int>((offset(2) + 1.7f + 1.7f + offset(2)) / g + 1.0f);
  EXPECT_EQ(r.nx, last);
  EXPECT_EQ(r.ny, last);
  EXPECT_EQ(r.nz, last);
}

// A brick centre exactly at the radius (binary-exact numbers) stays empty.
TEST_F(Volume, BrickCentreAtTheRadiusStaysEmpty)
{
  vm::spheres s;
  s.x = {2.5f};
  s.y = {2.5f};
  s.z = {2.5f};
  s.r = {1.0f};
  s.rmax = 1.0f;
  vm::brick_grid grid;
  grid.reset(5, 5, 5);
  vm::mark_spheres(grid, s, 1.0f);
  int occupied = 0;
  for (int k = 1; k <= 5; ++k)
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 5; ++i) occupied += grid.at(i, j, k) == vm::occupied_brick;
  EXPECT_EQ(occupied, 1);  // the centre brick; its six neighbours lie at exactly 1.0
  EXPECT_EQ(grid.at(3, 3, 3), vm::occupied_brick);
}

TEST_F(Volume, MeanVolumeOfOneAtomApproachesTheSphere)
{
  trv::test::LogCapture log;
  Atoms a;
  a.add(0, 0, 0, 2.0f);
  const vm::result r = vm::volume(settings(0.2f, 4), a.spheres(), a.radius_of_type);
  const double sphere = 4.0 / 3.0 * M_PI * 8.0;
  EXPECT_NEAR(r.protein_volume, sphere, 0.02 * sphere);
  EXPECT_GT(r.protein_error, 0.0);
}

// A closed shell encloses cavity bricks; cut open, its inside is outside.
TEST_F(Volume, ClosedShellHoldsACavityAndAnOpenOneDoesNot)
{
  trv::test::LogCapture log;
  const Atoms closed = shell(6.0f, 1.6f, 500);
  const vm::result c = vm::volume(settings(1.0f, 1), closed.spheres(), closed.radius_of_type);
  EXPECT_GT(c.cavity_bricks, 50.0);
  EXPECT_DOUBLE_EQ(c.relative_cavity, c.cavity_bricks / c.occupied_bricks);

  const Atoms open = shell(6.0f, 1.6f, 500, 4.0f);
  const vm::result o = vm::volume(settings(1.0f, 1), open.spheres(), open.radius_of_type);
  EXPECT_EQ(o.cavity_bricks, 0.0);
  EXPECT_GT(o.occupied_bricks, 0.0);
}

// An atom too small to hold any brick centre: the relative cavity volume
// divides by 1, not by the mean occupied count.
TEST_F(Volume, RelativeCavityDividesByAtLeastOne)
{
  trv::test::LogCapture log;
  Atoms a;
  a.add(0, 0, 0, 0.05f);
  const vm::result r = vm::volume(settings(1.0f, 2), a.spheres(), a.radius_of_type);
  EXPECT_EQ(r.occupied_bricks, 0.0);
  EXPECT_EQ(r.relative_cavity, 0.0);
}

// ---- The fill ----------------------------------------------------------------------

// Every fresh brick reachable from (1, 1, 1) through face neighbours ends at
// 0, every other fresh brick stays 6, compared with a breadth-first fill.
TEST_F(Volume, FillReachesWhatABreadthFirstFillReaches)
{
  std::mt19937 rng(20261213);
  vm::fill_stack stack;
  for (const auto& dims : {std::array{12, 9, 7}, std::array{1, 1, 1}, std::array{30, 1, 4}, std::array{25, 25, 25}}) {
    for (const double density : {0.2, 0.35, 0.5}) {
      SCOPED_TRACE(std::to_string(dims[0]) + "x" + std::to_string(dims[1]) + "x" + std::to_string(dims[2]) + " " +
                   std::to_string(density));
      vm::brick_grid grid;
      grid.reset(dims[0], dims[1], dims[2]);
      std::bernoulli_distribution occupied(density);
      for (std::int64_t i = 0; i < grid.size(); ++i)
        if (occupied(rng) && i > 0) vm::occupy(grid.brick.data()[i]);

      std::vector<char> reached(static_cast<std::size_t>(grid.size()), 0);
      std::deque<std::array<int, 3>> queue{{1, 1, 1}};
      reached[0] = 1;
      while (!queue.empty()) {
        const auto [i, j, k] = queue.front();
        queue.pop_front();
        for (int d = 0; d < 6; ++d) {
          const int ni = i + vm::dirx[d], nj = j + vm::diry[d], nk = k + vm::dirz[d];
          if (!vm::within_boundaries(ni, nj, nk, grid.nx, grid.ny, grid.nz)) continue;
          const auto at = static_cast<std::size_t>(grid.index(ni, nj, nk) - 1);
          if (reached[at] || grid.at(ni, nj, nk) == vm::occupied_brick) continue;
          reached[at] = 1;
          queue.push_back({ni, nj, nk});
        }
      }

      vm::fill_from_corner(grid, stack);
      EXPECT_EQ(stack.count(), 0u);
      for (std::int64_t i = 0; i < grid.size(); ++i) {
        const std::int8_t v = grid.brick.data()[i];
        if (v == vm::occupied_brick) continue;
        ASSERT_EQ(v, reached[static_cast<std::size_t>(i)] ? 0 : 6) << "brick " << i;
      }
    }
  }
}

// Pockets that touch each other or the outside only along an edge are not
// joined: face neighbours only.
TEST_F(Volume, EdgesDoNotJoinPockets)
{
  // A solid 6 x 6 x 3 block with a path from the corner (1,1,1) to
  // (1,1,2); pocket A at (2,2,2) shares only an edge with that path, pocket
  // B at (3,3,2) only an edge with A.
  vm::brick_grid grid;
  grid.reset(6, 6, 3);
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 6; ++j)
      for (int i = 1; i <= 6; ++i) vm::occupy(grid.at(i, j, k));
  for (const auto& [i, j, k] : {std::array{1, 1, 1}, std::array{1, 1, 2}, std::array{2, 2, 2}, std::array{3, 3, 2}})
    grid.at(i, j, k) = vm::fresh_brick;
  vm::fill_stack stack;
  vm::fill_from_corner(grid, stack);
  EXPECT_EQ(grid.at(1, 1, 1), 0);
  EXPECT_EQ(grid.at(1, 1, 2), 0);
  EXPECT_EQ(grid.at(2, 2, 2), vm::fresh_brick);
  EXPECT_EQ(grid.at(3, 3, 2), vm::fresh_brick);
}

// ---- Output ------------------------------------------------------------------------

TEST_F(Volume, SummaryLinesAndCrossSectionMaps)
{
  const std::filesystem::path data = std::filesystem::path(TRV_TEST_DATA_DIR) / "volume";
  trv::test::TempDir dir;
  const std::string file = (dir / "shell.cav").string();
  const Atoms closed = shell(4.0f, 1.6f, 150);

  trv::test::LogCapture log;
  const vm::result r = vm::volume(settings(1.0f, 1, "psa cross-sections", file), closed.spheres(),
                                  closed.radius_of_type);
  EXPECT_GT(r.cavity_bricks, 0.0);
  EXPECT_EQ(log.text(), trv::test::read_file(data / "shell.log"));
  EXPECT_EQ(trv::test::read_file(file), trv::test::read_file(data / "shell.cav"));

  // Only the whole word asks for the maps.
  for (const std::string_view output : {"", "CROSS-SECTIONSX", "PRE-CROSS-SECTIONS"}) {
    const std::string other = (dir / "none.cav").string();
    vm::volume(settings(1.0f, 1, output, other), closed.spheres(), closed.radius_of_type);
    EXPECT_FALSE(std::filesystem::exists(other)) << output;
  }
}

// ---- Refusals ---------------------------------------------------------------------

TEST_F(Volume, RefusesSettingsAndGridsThatCannotBeUsed)
{
  Atoms one;
  one.add(0, 0, 0, 1.5f);
  Atoms far = one;
  far.add(1.0e7f, 0, 0, 1.5f);  // 1e7 A at 0.001 A: more than 2^31 bricks along x
  Atoms not_finite = one;
  not_finite.add(std::nanf(""), 0, 0, 1.5f);
  const struct {
    const char* name;
    const Atoms& atoms;
    float g, factor;
    int n, number;
  } cases[] = {
      {"no steps", one, 1.0f, 1.0f, 0, 874},
      {"zero grid unit", one, 0.0f, 1.0f, 1, 874},
      {"NaN grid unit", one, std::nanf(""), 1.0f, 1, 874},
      {"too many bricks", far, 0.001f, 1.0f, 1, 875},
      {"product too large", one, 0.001f, 1000.0f, 1, 875},
      {"coordinate not finite", not_finite, 1.0f, 1.0f, 1, 875},
      {"negative radii", one, 1.0f, -3.0f, 1, 875},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trv_error_clear();
    vm::settings s = settings(c.g, c.n);
    s.radii_factor = c.factor;
    EXPECT_THROW(vm::volume(s, c.atoms.spheres(), c.atoms.radius_of_type), trv::Failure);
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, TRV_VALUE_ERROR);
    EXPECT_NE(err.message.find(std::to_string(c.number) + "E>"), std::string::npos) << err.message;
  }
}

}  // namespace
