#include "analysis/volume_cavity_module.hpp"

#include "objects/array.hpp"
#include "runtime/failure.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace vm = trv::volume_module;
namespace vc = trv::volume_cavity_module;
using ijk = std::array<int, 3>;

class Cavity : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }
};

// Point atoms built in the test; atom type k has radius radius_of_type[k - 1].
struct CavityAtoms {
  std::vector<float> x, y, z, radius_of_type;
  std::vector<std::int32_t> types;
  std::vector<vc::atom_label> labels;

  void add(float ax, float ay, float az, float r)
  {
    x.push_back(ax);
    y.push_back(ay);
    z.push_back(az);
    radius_of_type.push_back(r);
    types.push_back(static_cast<std::int32_t>(radius_of_type.size()));
    vc::atom_label l;
    l.name = " CA ";
    l.residue = "ALA";
    l.resid = "   1 ";
    labels.push_back(l);
  }
  vm::atom_spheres spheres() const { return {x, y, z, static_cast<int>(x.size()), types}; }
  // The spheres as they stand, for the grid procedures.
  vm::spheres raw() const
  {
    vm::spheres s{x, y, z, radius_of_type, 0.0f};
    for (float r : radius_of_type) s.rmax = std::max(s.rmax, r);
    return s;
  }
};

// Atoms of radius r on the faces of a cube of half-edge h around the
// origin, spaced by `step`: a closed hollow box.
CavityAtoms hollow_box(float h, float step, float r)
{
  CavityAtoms a;
  const int n = static_cast<int>(std::lround(2 * h / step));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      for (int k = 0; k <= n; ++k) {
        if (i != 0 && i != n && j != 0 && j != n && k != 0 && k != n) continue;
        a.add(-h + static_cast<float>(i) * step, -h + static_cast<float>(j) * step, -h + static_cast<float>(k) * step, r);
      }
  return a;
}

vc::settings cavity_settings(float g, int n, float probe, std::string_view output = "", std::string_view file = "")
{
  return {.file = file,
          .output = output,
          .grid_unit = g,
          .steps = n,
          .probe_radius = probe,
          .radii_factor = 1.0f,
          .short_cutoff = 4.0f,
          .long_cutoff = 8.0f,
          .min_cluster_volume = 0.0f,
          .cluster_distance = 1.0f};
}

// A grid of nx x ny x nz fresh bricks with the given bricks set to values.
vm::brick_grid grid_with(int nx, int ny, int nz, const std::vector<std::pair<ijk, int>>& set = {})
{
  vm::brick_grid g;
  g.reset(nx, ny, nz);
  for (const auto& [b, v] : set) g.at(b[0], b[1], b[2]) = static_cast<std::int8_t>(v);
  return g;
}

// ---- Grid procedures --------------------------------------------------------------

TEST_F(Cavity, FaceStatusAndSurfaceTest)
{
  // Brick (3, 3, 3) of a 6^3 grid; its neighbours +x atom, -y web, +z
  // reached by the fill (0), -z partly explored (2).
  const vm::brick_grid g = grid_with(6, 6, 6, {{{4, 3, 3}, -1}, {{3, 2, 3}, -2}, {{3, 3, 4}, 0}, {{3, 3, 2}, 2}});
  EXPECT_EQ(vc::brick_env(g, 3, 3, 3), (vc::face_status{-1, 1, -1, 1, -1, 1}));
  // Layer 1 and the last two layers have no status.
  for (const ijk& b : {ijk{1, 3, 3}, ijk{5, 3, 3}, ijk{3, 6, 3}, ijk{3, 3, 5}})
    EXPECT_EQ(vc::brick_env(g, b[0], b[1], b[2]), vc::face_status{}) << b[0] << b[1] << b[2];
  EXPECT_EQ(vc::brick_env(g, 4, 4, 4), (vc::face_status{1, 1, 1, 1, 1, 1}));

  const struct {
    vc::face_status s;
    int value;
    bool surface;
  } cases[] = {
      {{1, -1, -1, -1, -1, -1}, -1, true},  {{-1, -1, -1, -1, 1, -1}, 6, true},
      {{-1, -1, -1, -1, -1, 1}, -1, true},  {{-1, -1, -1, -1, -1, 1}, -2, true},
      {{-1, -1, -1, -1, -1, 1}, 6, false},  {{-1, -1, -1, -1, -1, -1}, -1, false},
      {{0, 0, 0, 0, 0, 0}, -1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vc::brick_border(c.s, static_cast<std::int8_t>(c.value)), c.surface) << c.value;
}

TEST_F(Cavity, FacingTestAlongOneTwoAndThreeAxes)
{
  // Open towards +x and closed at -x, and its mirror image.
  const vc::face_status px{1, -1, -1, -1, -1, -1}, mx{-1, -1, -1, 1, -1, -1};
  const vc::face_status pxy{1, 1, -1, -1, -1, -1}, mxy{-1, -1, -1, 1, 1, -1};
  const vc::face_status all_p{1, 1, 1, -1, -1, -1}, all_m{-1, -1, -1, 1, 1, 1};
  const vc::face_status open{1, 1, 1, 1, 1, 1};
  const struct {
    const char* name;
    ijk b1;
    vc::face_status s1;
    ijk b2;
    vc::face_status s2;
    bool faces;
  } cases[] = {
      {"x, second ahead", {3, 3, 3}, px, {6, 3, 3}, mx, true},
      {"x, second behind", {6, 3, 3}, px, {3, 3, 3}, mx, false},
      {"x, mirrored pair", {6, 3, 3}, mx, {3, 3, 3}, px, true},
      {"x, no gap along x", {3, 3, 3}, px, {3, 5, 3}, mx, false},
      {"x, both open on both sides", {3, 3, 3}, open, {6, 3, 3}, open, false},
      {"x and y", {3, 3, 3}, pxy, {5, 6, 3}, mxy, true},
      {"x and y, same brick rows", {3, 3, 3}, pxy, {3, 3, 5}, mxy, false},
      {"three axes", {3, 3, 3}, all_p, {4, 4, 4}, all_m, true},
      {"three axes, same brick", {3, 3, 3}, all_p, {3, 3, 3}, all_m, false},
      {"y only", {3, 3, 3}, {-1, 1, -1, -1, -1, -1}, {3, 7, 4}, {-1, -1, -1, -1, 1, -1}, true},
      {"z only", {3, 3, 3}, {-1, -1, 1, -1, -1, -1}, {4, 3, 6}, {-1, -1, -1, -1, -1, 1}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(vc::close_up(c.b1, c.s1, c.b2, c.s2), c.faces) << c.name;
}

TEST_F(Cavity, WebLineBetweenTwoBricks)
{
  const float g = 0.5f;
  const vm::brick_grid g10 = grid_with(12, 12, 12, {{{5, 4, 4}, -1}, {{6, 4, 4}, -2}, {{7, 4, 4}, 0}});
  const struct {
    const char* name;
    ijk b, c;
    std::vector<ijk> web;
  } cases[] = {
      {"along x from either end", {8, 4, 4}, {3, 4, 4}, {{4, 4, 4}}},  // 5 atom, 6 web, 7 reached, 8 end
      {"diagonal: tie goes to x", {3, 3, 3}, {6, 6, 3}, {{4, 4, 3}, {5, 5, 3}}},
      {"main axis y", {3, 3, 3}, {4, 7, 3}, {{3, 4, 3}, {4, 5, 3}, {4, 6, 3}}},
      {"main axis z, walking down from c", {3, 3, 9}, {3, 3, 6}, {{3, 3, 7}, {3, 3, 8}}},
      {"end outside the interior", {3, 3, 3}, {11, 3, 3}, {}},
      {"same brick", {3, 3, 3}, {3, 3, 3}, {}},
  };
  for (const auto& c : cases) {
    std::vector<ijk> web;
    vc::spiderweb(g10, c.b, c.c, g, web);
    // The end brick itself is appended when it is empty.
    std::vector<ijk> expected = c.web;
    const ijk& end = c.b[0] + c.b[1] + c.b[2] <= c.c[0] + c.c[1] + c.c[2] ? c.c : c.b;
    if (!expected.empty() && g10.at(end[0], end[1], end[2]) > 0) expected.push_back(end);
    EXPECT_EQ(web, expected) << c.name;
  }
}

// ---- Neighbour lists --------------------------------------------------------------

TEST_F(Cavity, NeighbourListsHoldEveryAtomWithinTheCutOffsInOrder)
{
  CavityAtoms a = hollow_box(4.0f, 1.6f, 1.0f);
  a.add(0.0f, 0.0f, 0.0f, 1.0f);
  a.add(0.0f, 0.0f, 3.0f, 1.0f);  // exactly at the short cut-off of the centre atom
  const vm::spheres s = a.raw();
  const vc::neighbour_lists nb = vc::find_neighbours(s, 3.0f, 5.5f);
  const auto n = static_cast<int>(s.x.size());
  for (int i = 0; i < n; ++i) {
    std::vector<std::int32_t> near, far;
    for (int j = 0; j < n; ++j) {
      const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
      const float dx = s.x[ui] - s.x[uj], dy = s.y[ui] - s.y[uj], dz = s.z[ui] - s.z[uj];
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (d <= 3.0f) near.push_back(j);
      if (d <= 5.5f) far.push_back(j);
    }
    ASSERT_EQ(nb.near[static_cast<std::size_t>(i)], near) << i;
    ASSERT_EQ(nb.far[static_cast<std::size_t>(i)], far) << i;
  }
  EXPECT_EQ(nb.near[static_cast<std::size_t>(n - 2)].back(), n - 1);
}

// ---- Surfaces and closure ---------------------------------------------------------

// Two atoms of radius 2 (cubes of 3^3 bricks) on one x row of a grid of
// edge 1, six bricks apart: their facing surface bricks are 4 A apart
// across three empty bricks. The bricks of an atom are scanned with x
// ascending, so its +x face closes behind the scan and faces the atom
// before it on that side.
struct Facing {
  CavityAtoms atoms;
  vm::brick_grid grid;
  Facing()
  {
    atoms.add(12.5f, 8.5f, 8.5f, 2.0f);  // brick (13, 9, 9)
    atoms.add(6.5f, 8.5f, 8.5f, 2.0f);   // brick (7, 9, 9)
    grid.reset(20, 17, 17);
  }
  int count(int value) const
  {
    int n = 0;
    for (std::int64_t i = 0; i < grid.size(); ++i) n += grid.brick.data()[i] == value;
    return n;
  }
  std::string section(int k) const
  {
    std::string map;
    for (int j = 5; j <= 13; ++j) {
      for (int i = 4; i <= 16; ++i) map += "x*.12345o8"[grid.at(i, j, k) + 2];
      map += '\n';
    }
    return map;
  }
};

TEST_F(Cavity, FacingSurfacesAreJoinedBelowTwoProbeRadii)
{
  const struct {
    float probe;
    bool shell, joined;
  } cases[] = {
      {2.5f, false, true},   // 4 < 5
      {2.0f, false, false},  // exactly 2P: not joined
      {2.0f, true, true},    // 3 < 4 < 5
      {1.4f, true, false},   // 4 > 2P + G = 3.8
      {0.0f, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.probe << (c.shell ? " shell" : ""));
    Facing f;
    const vm::spheres s = f.atoms.raw();
    vc::surfaces surf(f.grid, 2);
    surf.build(f.grid, s, vc::find_neighbours(s, 8.0f, 8.0f), {.grid_unit = 1.0f, .probe_radius = c.probe, .shell = c.shell});
    // The axis line between the facing bricks (x 9 .. 11).
    for (int i = 9; i <= 11; ++i) EXPECT_EQ(f.grid.at(i, 9, 9) != 6, c.joined) << i;
    if (!c.joined) EXPECT_EQ(f.count(-2), 0);
    // Web and atom bricks stay between and inside the atoms.
    for (int k = 1; k <= 17; ++k)
      for (int j = 1; j <= 17; ++j)
        for (int i = 1; i <= 20; ++i) {
          const float dx = (static_cast<float>(i) - 0.5f), dy = static_cast<float>(j) - 0.5f - 8.5f,
                      dz = static_cast<float>(k) - 0.5f - 8.5f;
          const bool inside = std::sqrt((dx - 6.5f) * (dx - 6.5f) + dy * dy + dz * dz) < 2.0f ||
                              std::sqrt((dx - 12.5f) * (dx - 12.5f) + dy * dy + dz * dz) < 2.0f;
          const int v = f.grid.at(i, j, k);
          if (inside) EXPECT_EQ(v, -1);
          if (v == -2) {
            EXPECT_TRUE(i >= 8 && i <= 12) << i << ' ' << j << ' ' << k;
          }
        }
  }
}

TEST_F(Cavity, WebSectionBetweenTwoAtoms)
{
  Facing f;
  const vm::spheres s = f.atoms.raw();
  vc::surfaces surf(f.grid, 2);
  surf.build(f.grid, s, vc::find_neighbours(s, 8.0f, 8.0f), {.grid_unit = 1.0f, .probe_radius = 2.5f});
  // The section through both centres (x 4..16, y 5..13). Lines join the
  // +x face of the second atom to the -x face of the first; (11, 9, 9) is
  // enclosed by web bricks and becomes an atom brick. In the row above,
  // (11, 10, 9), put there by the line from (8, 9, 9), closes the face of
  // (12, 10, 9) before (8, 10, 9) is reached, so that row gets no line.
  // Fresh bricks show 'o' (no fill has run).
  EXPECT_EQ(f.section(9),
            "ooooooooooooo\n"
            "ooooooooooooo\n"
            "ooooooooooooo\n"
            "oo***xxx***oo\n"
            "oo***xx****oo\n"
            "oo***oox***oo\n"
            "ooooooooooooo\n"
            "ooooooooooooo\n"
            "ooooooooooooo\n");
}

TEST_F(Cavity, SharedBrickStaysWithTheResolvingAtomAtEqualDistances)
{
  // Two plus-shaped atoms (radius 1.2 on a grid of edge 1) claim brick
  // (6, 6, 6) at equal distances; they are not in each other's short list.
  CavityAtoms a;
  a.add(4.5f, 5.5f, 5.5f, 1.2f);
  a.add(6.5f, 5.5f, 5.5f, 1.2f);
  vm::brick_grid g = grid_with(12, 12, 12);
  const vm::spheres s = a.raw();
  vc::surfaces surf(g, 2);
  surf.build(g, s, vc::find_neighbours(s, 1.0f, 3.0f), {.grid_unit = 1.0f});
  const std::int64_t shared = g.index(6, 6, 6);
  const auto holds = [&](int atom) {
    const auto l = surf.list(atom);
    return std::find(l.begin(), l.end(), shared) != l.end();
  };
  EXPECT_FALSE(holds(0));
  EXPECT_TRUE(holds(1));
  // Each keeps its six outer bricks (the centre is buried), less the
  // shared one for the first.
  EXPECT_EQ(surf.list(0).size(), 5u);
  EXPECT_EQ(surf.total(), 11);
}

TEST_F(Cavity, OuterLayersAreNeverMarked)
{
  // An atom over the corner of the grid.
  CavityAtoms a;
  a.add(1.0f, 1.0f, 1.0f, 3.0f);
  a.add(7.0f, 7.0f, 7.0f, 3.0f);
  vm::brick_grid g = grid_with(8, 8, 8);
  const vm::spheres s = a.raw();
  vc::surfaces surf(g, 2);
  surf.build(g, s, vc::find_neighbours(s, 4.0f, 8.0f), {.grid_unit = 1.0f, .probe_radius = 3.0f});
  for (int k = 1; k <= 8; ++k)
    for (int j = 1; j <= 8; ++j)
      for (int i = 1; i <= 8; ++i) {
        if (vc::interior(g, i, j, k)) continue;
        EXPECT_EQ(g.at(i, j, k), 6) << i << j << k;
        EXPECT_EQ(surf.status(i, j, k), vc::face_status{});
      }
  EXPECT_EQ(g.at(2, 2, 2), -1);
  EXPECT_EQ(g.at(6, 6, 6), -1);
}

// ---- Clusters and water positions -------------------------------------------------

// The recursive search as written: clusters of bricks linked within d.
std::vector<std::vector<std::int32_t>> recursive_clusters(const std::vector<ijk>& cav, float g, float d, double min)
{
  const auto n = static_cast<std::int32_t>(cav.size());
  const auto linked = [&](std::int32_t p, std::int32_t q) {
    float s = 0;
    for (std::size_t a = 0; a < 3; ++a) {
      const float dd = (static_cast<float>(cav[p][a]) - 0.5f) * g - (static_cast<float>(cav[q][a]) - 0.5f) * g;
      s += dd * dd;
    }
    return std::sqrt(s) <= d;
  };
  std::vector<char> visited(cav.size(), 0);
  std::vector<std::vector<std::int32_t>> out;
  std::function<void(std::int32_t, std::vector<std::int32_t>&)> linker = [&](std::int32_t cur,
                                                                             std::vector<std::int32_t>& ball) {
    for (std::int32_t j = 0; j < n; ++j)
      if (!visited[j] && linked(cur, j)) {
        visited[j] = 1;
        ball.push_back(j);
        linker(j, ball);
      }
  };
  for (std::int32_t r = 0; r < n; ++r) {
    std::vector<std::int32_t> ball;
    for (std::int32_t i = 0; i < n; ++i)
      if (!visited[i] && linked(r, i)) {
        visited[i] = 1;
        ball.push_back(i);
        linker(i, ball);
      }
    if (!ball.empty() && static_cast<double>(ball.size()) >= min) out.push_back(ball);
  }
  return out;
}

TEST_F(Cavity, ClustersFollowTheDepthFirstOrder)
{
  // A branching chain listed x outermost: a stem along x with side
  // branches along y and z, and a separate pair and a single brick.
  std::vector<ijk> cav;
  for (int i = 2; i <= 9; ++i)
    for (int j = 2; j <= 6; ++j)
      for (int k = 2; k <= 6; ++k) {
        const bool stem = j == 3 && k == 3;
        const bool branch_y = i == 5 && k == 3 && j >= 3;
        const bool branch_z = i == 7 && j == 3 && k >= 3;
        const bool diagonal = i == 4 && j == 4 && k == 4;  // linked to the stem only beyond 1.0
        const bool pair = i == 2 && j == 6 && (k == 5 || k == 6);
        const bool single = i == 9 && j == 6 && k == 6;
        if (stem || branch_y || branch_z || diagonal || pair || single) cav.push_back({i, j, k});
      }
  const struct {
    float g, d, min;
  } cases[] = {{1.0f, 1.0f, 0.0f}, {1.0f, 1.5f, 0.0f}, {1.0f, 1.8f, 2.0f}, {0.5f, 0.5f, 3.0f}, {1.0f, -1.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.g << ' ' << c.d << ' ' << c.min);
    EXPECT_EQ(vc::chainlinkage(cav, c.g, c.d, c.min), recursive_clusters(cav, c.g, c.d, c.min));
  }
  // Below one brick volume every non-empty cluster is kept.
  EXPECT_EQ(vc::chainlinkage(cav, 1.0f, 1.0f, std::trunc(0.5 / 1.0)).size(), 4u);
}

TEST_F(Cavity, LongChainIsSearchedWithoutDeepRecursion)
{
  // 200,000 bricks in a serpentine along x, y and z: one cluster.
  std::vector<ijk> cav;
  const int nx = 100, ny = 50, nz = 40;
  for (int i = 1; i <= nx; ++i)
    for (int j = 1; j <= ny; ++j)
      for (int k = 1; k <= nz; ++k) cav.push_back({i, j, k});
  const auto clusters = vc::chainlinkage(cav, 1.0f, 1.0f, 1.0);
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(clusters[0].size(), 200000u);
  // The search walks along z first: the first members are (1, 1, 1..40).
  for (std::int32_t m = 0; m < nz; ++m) EXPECT_EQ(clusters[0][static_cast<std::size_t>(m)], m);
}

TEST_F(Cavity, WaterPositionsCountOnlyTheirOwnCluster)
{
  const vm::brick_grid g = grid_with(12, 12, 12);
  std::vector<std::int32_t> cluster_of(static_cast<std::size_t>(g.size()), 0);
  const auto set = [&](const ijk& b, int c) { cluster_of[static_cast<std::size_t>(g.index(b[0], b[1], b[2]) - 1)] = c; };
  // Brick (6, 6, 6) of cluster 1 with five neighbours at offset 2 in
  // cluster 1; the sixth (+x) in cluster 2.
  for (const ijk& b : {ijk{4, 6, 6}, ijk{6, 8, 6}, ijk{6, 4, 6}, ijk{6, 6, 8}, ijk{6, 6, 4}}) set(b, 1);
  set({8, 6, 6}, 2);
  EXPECT_TRUE(vc::water_space(g, cluster_of, 1, {6, 6, 6}, 2));
  set({6, 6, 4}, 2);  // four of the same cluster are not enough
  EXPECT_FALSE(vc::water_space(g, cluster_of, 1, {6, 6, 6}, 2));
  EXPECT_FALSE(vc::water_space(g, cluster_of, 1, {6, 6, 6}, 1));
  EXPECT_TRUE(vc::water_space(g, cluster_of, 1, {6, 6, 6}, 0));
  // Bricks at the offset outside the grid do not count.
  for (const ijk& b : {ijk{1, 3, 2}, ijk{3, 3, 2}, ijk{2, 1, 2}, ijk{2, 3, 2}, ijk{2, 2, 3}}) set(b, 3);
  EXPECT_FALSE(vc::water_space(g, cluster_of, 3, {2, 2, 2}, 1));
}

// ---- The command ------------------------------------------------------------------

TEST_F(Cavity, NoProbeCountsAsTheVolumeCommandInsideTheInterior)
{
  const CavityAtoms box = hollow_box(4.0f, 1.0f, 0.9f);
  trv::test::LogCapture log;
  const vc::result r = vc::volume_cavity(cavity_settings(0.7f, 2, 0.0f), box.spheres(), box.radius_of_type, box.labels);
  vm::settings vs{.grid_unit = 0.7f, .steps = 2, .radii_factor = 1.0f};
  const vm::result v = vm::volume(vs, box.spheres(), box.radius_of_type);
  EXPECT_EQ(r.excluded_bricks, 0.0);
  EXPECT_EQ(r.nx, v.nx);  // the margin is the largest radius
  // The margin keeps every atom brick inside the interior.
  EXPECT_EQ(r.protein_bricks, v.occupied_bricks);
  EXPECT_EQ(r.cavity_bricks, v.cavity_bricks);
  EXPECT_GT(r.cavity_bricks, 0.0);
}

TEST_F(Cavity, SummaryLinesAndRecords)
{
  const std::filesystem::path data = std::filesystem::path(TRV_TEST_DATA_DIR) / "volume";
  trv::test::TempDir dir;
  const std::string file = (dir / "box.cav").string();
  CavityAtoms box = hollow_box(3.0f, 2.0f, 1.4f);
  box.labels[0].resid = "A000A";  // a number above 9999 with an insertion code
  trv::test::LogCapture log;
  vc::settings s = cavity_settings(1.0f, 1, 1.6f, "surf Inner-Cavity", file);
  const vc::result r = vc::volume_cavity(s, box.spheres(), box.radius_of_type, box.labels);
  EXPECT_GT(r.cavity_bricks, 0.0);
  EXPECT_EQ(r.cavity_error, 0.0);
  EXPECT_EQ(log.text(), trv::test::read_file(data / "box_cavity.log"));
  EXPECT_EQ(trv::test::read_file(file), trv::test::read_file(data / "box_cavity.cav"));
}


std::vector<std::string> file_lines(const std::string& path)
{
  std::istringstream in(trv::test::read_file(path));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST_F(Cavity, OutputWordsTrialsAndThinning)
{
  trv::test::TempDir dir;
  const CavityAtoms box = hollow_box(3.0f, 2.0f, 1.4f);
  trv::test::LogCapture log;
  const auto run = [&](std::string_view output, float g, int n, const std::string& name) {
    const std::string file = (dir / name).string();
    vc::volume_cavity(cavity_settings(g, n, 1.6f, output, file), box.spheres(), box.radius_of_type, box.labels);
    return file;
  };

  // SURF alone: no cluster numbers and no cavity records.
  std::string text = trv::test::read_file(run("SURF", 1.0f, 1, "surf.cav"));
  EXPECT_NE(text.find("(Chain J):          0\n"), std::string::npos);
  EXPECT_NE(text.find("(Chain W):          0\n"), std::string::npos);
  EXPECT_NE(text.find("clusters of cavities        :          0\n"), std::string::npos);
  EXPECT_EQ(text.find(" CAV I "), std::string::npos);
  EXPECT_NE(text.find(" SRF S "), std::string::npos);

  // CROSS-SECTIONS alone: maps only; no word: no file.
  text = trv::test::read_file(run("cross-sections", 1.0f, 1, "maps.cav"));
  EXPECT_EQ(text.rfind("New cross-section:     1    1    1\n", 0), 0u);
  EXPECT_EQ(text.find("MODEL"), std::string::npos);
  EXPECT_NE(text.find('x'), std::string::npos);
  for (const std::string& l : file_lines((dir / "maps.cav").string()))
    if (l.rfind("Cross-section", 0) != 0 && l.rfind("New cross-section", 0) != 0)
      EXPECT_EQ(l.find_first_not_of("x*.12345o8"), std::string::npos) << l;
  EXPECT_FALSE(std::filesystem::exists(run("SURFACE INNER", 1.0f, 1, "none.cav")));

  // Two steps: eight models, each with the atoms where the input has them.
  int models = 0;
  for (const std::string& l : file_lines(run("SURF INNER-CAVITY", 1.0f, 2, "two.cav"))) {
    if (l.rfind("MODEL", 0) == 0) {
      ++models;
      EXPECT_EQ(l, "MODEL             8");
    }
    if (l.rfind("ATOM      1  CA  ALA P   1", 0) == 0) EXPECT_EQ(l.substr(30), "  -3.000  -3.000  -3.000");
  }
  EXPECT_EQ(models, 8);

  // G = 0.25: every second brick per axis inside each block, so within a
  // block the brick indices of the surface records differ by even numbers.
  const float g = 0.25f;
  std::map<std::string, std::vector<double>> by_block;
  int records = 0;
  for (const std::string& l : file_lines(run("SURF", g, 1, "fine.cav"))) {
    if (l.size() < 54 || l.substr(17, 3) != "SRF") continue;
    ++records;
    by_block[l.substr(23, 1)].push_back(std::stod(l.substr(30, 8)));
  }
  EXPECT_GT(records, 0);
  for (const auto& [block, xs] : by_block)
    for (const double x : xs) {
      const double steps = (x - xs.front()) / g;
      EXPECT_NEAR(std::remainder(steps, 2.0), 0.0, 1e-3) << block << ' ' << x;
    }
  EXPECT_FALSE(log.contains("Internal error"));
}

TEST_F(Cavity, RefusesSettingsBeforeAnyWork)
{
  trv::test::TempDir dir;
  const std::string file = (dir / "refused.cav").string();
  CavityAtoms one;
  one.add(0, 0, 0, 1.5f);
  const float nan = std::nanf(""), inf = INFINITY;
  const struct {
    const char* name;
    std::function<void(vc::settings&)> change;
    int number;
  } cases[] = {
      {"no steps", [](vc::settings& s) { s.steps = 0; }, 874},
      {"grid unit 0", [](vc::settings& s) { s.grid_unit = 0.0f; }, 874},
      {"negative probe", [](vc::settings& s) { s.probe_radius = -0.1f; }, 916},
      {"probe not finite", [&](vc::settings& s) { s.probe_radius = inf; }, 916},
      {"short cut-off", [&](vc::settings& s) { s.short_cutoff = nan; }, 916},
      {"long cut-off", [&](vc::settings& s) { s.long_cutoff = -inf; }, 916},
      {"cluster volume", [&](vc::settings& s) { s.min_cluster_volume = inf; }, 916},
      {"cluster distance", [&](vc::settings& s) { s.cluster_distance = nan; }, 916},
      {"grid too large", [](vc::settings& s) { s.grid_unit = 1e-4f; s.probe_radius = 1000.0f; }, 875},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trv_error_clear();
    vc::settings s = cavity_settings(1.0f, 1, 1.0f, "SURF INNER-CAVITY CROSS-SECTIONS", file);
    c.change(s);
    EXPECT_THROW(vc::volume_cavity(s, one.spheres(), one.radius_of_type, one.labels), trv::Failure);
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, TRV_VALUE_ERROR);
    EXPECT_NE(err.message.find(std::to_string(c.number) + "E>"), std::string::npos) << err.message;
    if (c.number != 875) EXPECT_FALSE(std::filesystem::exists(file));
  }

  // A per-trial array that cannot be had: 215 under its name.
  trv_error_clear();
  trv::memory_array::fail_next_allocation(1);  // the grid, then its face statuses
  EXPECT_THROW(vc::volume_cavity(cavity_settings(1.0f, 1, 1.0f), one.spheres(), one.radius_of_type, one.labels),
               trv::Failure);
  const auto err = trv::test::current_error();
  EXPECT_NE(err.message.find("215E>"), std::string::npos) << err.message;
  EXPECT_NE(err.message.find("brick_side"), std::string::npos) << err.message;
}

}  // namespace
