// Correlation scores, the density restraint's set-up and evaluation, and
// the exported density forces.
#include "em/em_routines.hpp"
#include "em/em_support_routines.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_density.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "support/em_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/density.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <tuple>

namespace trv {
namespace {

namespace esr = em_support_routines;

class DensityScores : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
    em_common::reset();
  }
  void TearDown() override { em_common::reset(); }

  // Map values: a smooth positive function of the cell.
  void fill_map()
  {
    for (int i = 1; i <= map.nx; ++i)
      for (int j = 1; j <= map.ny; ++j)
        for (int k = 1; k <= map.nz; ++k)
          map.grid(k, j, i) = 1.0f + 0.1f * static_cast<float>(i) + 0.05f * static_cast<float>(j * k % 7);
  }
  double score(int mode)
  {
    double s = -1;
    esr::ccf_pdb2map(map, 1, s, mode);
    return s;
  }

  density map;
};

TEST_F(DensityScores, SimpleScore)
{
  test::shape_density(map, 10, 10, 10, 1.0f, 3.0f, 2);
  fill_map();
  test::make_components(map, 1, 3, 12.011);
  test::place_atom(1, 1, 2.4, 3.6, 5.0);
  test::place_atom(1, 2, 7.0, 7.0, 7.0);
  test::place_atom(1, 3, -3.0, 5.0, 5.0);  // outside
  const float m = static_cast<float>(12.011);
  const double want = static_cast<double>(m * map.grid(5, 4, 2)) + static_cast<double>(m * map.grid(7, 7, 7));
  test::NotesSwitch notes;
  notes.on();
  test::LogCapture log;
  EXPECT_EQ(score(1), want);
  map.density_type = 1;
  EXPECT_EQ(score(1), want);  // the kernel plays no part
  EXPECT_EQ(score(3), 0.0);
  EXPECT_TRUE(log.records().empty());
  for (int a = 1; a <= 3; ++a) test::place_atom(1, a, 30.0, 5.0, 5.0);
  EXPECT_EQ(score(1), 0.0);
}

TEST_F(DensityScores, KernelScoreTable)
{
  test::NotesSwitch notes;
  notes.on();
  // TRACE: the terms of the simple score with 64-bit products, logged.
  test::shape_density(map, 10, 10, 10, 1.0f, 3.0f, 5);
  fill_map();
  test::make_components(map, 1, 2, 12.011);
  test::place_atom(1, 1, 2.4, 3.6, 5.0);
  test::place_atom(1, 2, 7.0, 7.0, 7.0);
  {
    test::LogCapture log;
    const double m = static_cast<double>(static_cast<float>(12.011));
    EXPECT_EQ(score(2), m * static_cast<double>(map.grid(5, 4, 2)) + m * static_cast<double>(map.grid(7, 7, 7)));
    EXPECT_TRUE(log.contains("CCF    > improved score="));
  }
  // SPHERE at resolution 3 and voxel 1: cubes of half-width 2, not 6 (a
  // radius of 5 would reach further).
  map.density_type = 1;
  std::ranges::fill(map.grid.elements(), 1.0f);
  test::make_components(map, 1, 1, 12.011, 5.0);
  test::place_atom(1, 1, 5.0, 5.0, 5.0);
  EXPECT_EQ(score(2), 125.0 * static_cast<double>(static_cast<float>(12.011)));

  // GAUSS: the sum of map times the model density of the selected atoms.
  test::shape_density(map, 24, 24, 24, 1.0f, 4.0f, 2);
  fill_map();
  test::make_components(map, 1, 3, 14.007, 1.85);
  test::place_atom(1, 1, 10.3, 11.2, 9.7);
  test::place_atom(1, 2, 12.1, 11.9, 10.4);
  test::place_atom(1, 3, 3.0, 12.0, 12.0);  // its cube crosses the edge
  esr::atom2dens(map, 1);
  double want = 0;
  for (int i = 1; i <= 24; ++i)
    for (int j = 1; j <= 24; ++j)
      for (int k = 1; k <= 24; ++k) want += static_cast<double>(map.grid(k, j, i)) * em_common::gridprot(k, j, i);
  EXPECT_NEAR(score(2), want, 1e-6 * want);

  // LAPLACIAN: an edge atom scores the same whichever atom came before it.
  map.filter_type = 4;
  em_common::nsatom(1) = 1;
  em_common::insatom(1, 1) = 3;
  const double alone = score(2);
  em_common::insatom(1, 1) = 1;
  const double first = score(2);
  em_common::nsatom(1) = 2;
  em_common::insatom(2, 1) = 3;
  EXPECT_NEAR(score(2) - first, alone, 1e-9 * std::fabs(alone) + 1e-12);
  EXPECT_NE(alone, 0.0);

  // Kernel storage that cannot be had is reported (215), not the end of
  // the run: first the kernel cube, then the filter's box.
  for (const int skip : {0, 1}) {
    test::LogCapture log;
    memory_array::fail_next_allocation(skip);
    EXPECT_NE(flag_of([&] { score(2); }), 0) << skip;
    EXPECT_TRUE(log.contains("215E>")) << log.text();
  }
  EXPECT_NEAR(score(2), first + alone, 1e-9 * std::fabs(alone) + 1e-12);
}

TEST_F(DensityScores, LocalScore)
{
  test::shape_density(map, 16, 16, 16, 1.0f, 3.0f, 2);
  test::make_components(map, 1, 3);
  test::place_atom(1, 1, 7.0, 8.0, 8.0);
  test::place_atom(1, 2, 9.2, 8.1, 7.5);
  test::place_atom(1, 3, 8.0, 6.5, 9.0);
  esr::atom2dens(map, 1);
  // The map equals the model density times 2 where it is positive.
  std::int64_t n = 0;
  for (int i = 1; i <= 16; ++i)
    for (int j = 1; j <= 16; ++j)
      for (int k = 1; k <= 16; ++k) {
        map.grid(k, j, i) = static_cast<float>(2.0 * em_common::gridprot(k, j, i));
        n += em_common::gridprot(k, j, i) > 0;
      }
  test::NotesSwitch notes;
  notes.on();
  test::LogCapture log;
  testing::internal::CaptureStdout();
  double s1 = 0, s2 = 0;
  esr::lccf_pdb2map(map, 1, s1);
  esr::lccf_pdb2map(map, 1, s2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NEAR(s1, static_cast<double>(n - 1) / static_cast<double>(n), 1e-6);
  EXPECT_EQ(s1, s2);
  EXPECT_NE(out.find("LCCF    > grid_sqr_avg="), std::string::npos);
  EXPECT_NE(out.find("  grid_sd="), std::string::npos);
  EXPECT_NE(out.find("LCCF    > probe_sqr_avg="), std::string::npos);
  EXPECT_TRUE(log.contains("LCCF    > improved score="));
  // gridprot is standardised on the counted cells.
  double sum = 0;
  for (int i = 1; i <= 16; ++i)
    for (int j = 1; j <= 16; ++j)
      for (int k = 1; k <= 16; ++k)
        if (map.grid(k, j, i) > 0) sum += em_common::gridprot(k, j, i);
  EXPECT_NEAR(sum / static_cast<double>(n), 0.0, 1e-9);
  EXPECT_GT(em_common::gridprot_avg, 0.0);
  // Fewer than two counted cells: 0 with a warning.
  test::make_components(map, 1, 0);
  esr::lccf_pdb2map(map, 1, s1);
  EXPECT_EQ(s1, 0.0);
  EXPECT_TRUE(log.contains("Local correlation undefined"));
}

TEST_F(DensityScores, MapToMapSums)
{
  test::shape_density(map, 4, 4, 4, 1.0f, 3.0f, 2);
  fill_map();
  test::make_components(map, 1, 1);
  test::NotesSwitch notes;
  notes.on();
  test::LogCapture log;
  double s = -1;
  esr::ccf_map2map(map, 1, 2, 2, 2, s);  // newgriddock never allocated
  EXPECT_EQ(s, 0.0);
  EXPECT_TRUE(log.contains("CCF    > score=    0.0000"));
  em_common::newgriddock.resize({{{1, 1}, {1, 4}, {1, 4}, {1, 4}}}, false, "test", "newgriddock");
  std::ranges::fill(em_common::newgriddock.elements(), 0.5);
  esr::ccf_map2map(map, 1, 2, 1, 1, s);
  EXPECT_EQ(s, static_cast<double>(0.5f * map.grid(1, 1, 1)) + static_cast<double>(0.5f * map.grid(1, 1, 2)));

  std::ranges::fill(em_common::newgridprot.elements(), 2.0f);
  em_common::pdb(1).box_offset[0] = 1.7;  // truncated to 1
  log.clear();
  esr::ccf_map2mapnew(map, 1, 1, 1, 4, 1, 1, s, 1);  // x = 1 reads newgridprot x = 0: skipped
  EXPECT_EQ(s, static_cast<double>(map.grid(1, 1, 2) * 2.0f) + static_cast<double>(map.grid(1, 1, 3) * 2.0f) +
                   static_cast<double>(map.grid(1, 1, 4) * 2.0f));
  esr::ccf_map2mapnew(map, 3, 1, 1, 2, 1, 1, s, 1);
  EXPECT_EQ(s, 0.0);
  EXPECT_TRUE(log.contains("CCF    > score=      0.00"));
}

// ---- The restraint on a model -------------------------------------------------------

class DensityRestraint : public DensityScores {
protected:
  void SetUp() override
  {
    DensityScores::SetUp();
    test::build_atom_model(*mdl, {{"CHAINAB", test::em_bundle(7, 20)}});
    test::shape_density(map, 40, 40, 40, 1.5f, 5.0f, 2);
    map.origin_x = map.origin_y = map.origin_z = -29.0f;
    map.ccf_type = 1;
  }

  // A map simulated from the model with the GAUSS kernel, then the set-up.
  void simulate_and_set_up()
  {
    std::vector<int> all(static_cast<std::size_t>(mdl->cd.natm));
    std::iota(all.begin(), all.end(), 1);
    std::ranges::fill(map.grid.elements(), 1.0f);
    map.map_sumsq = 1.0f;
    esr::allocate_em(map, *mdl, all, *libs);
    float sum = 0;
    for (int i = 1; i <= map.nx; ++i)
      for (int j = 1; j <= map.ny; ++j)
        for (int k = 1; k <= map.nz; ++k) {
          map.grid(k, j, i) = static_cast<float>(em_common::gridprot(k, j, i));
          sum += map.grid(k, j, i) * map.grid(k, j, i);
        }
    map.map_sumsq = sum;
    esr::allocate_em(map, *mdl, all, *libs);
  }

  void shift_model(float dx, float dy, float dz)
  {
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.x(a) += dx;
      mdl->cd.y(a) += dy;
      mdl->cd.z(a) += dz;
    }
  }

  float energy(bool deriv, float weight)
  {
    std::ranges::fill(mdl->dvx.elements(), 0.0f);
    std::ranges::fill(mdl->dvy.elements(), 0.0f);
    std::ranges::fill(mdl->dvz.elements(), 0.0f);
    em_routines::density_forces(map, deriv, mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(),
                                {mdl->dvx.data(), mdl->dvy.data(), mdl->dvz.data()}, weight, mdl->cd.natm);
    return map.em_energy;
  }

  test::Model mdl;
  test::Libraries libs;
};

TEST_F(DensityRestraint, SetUpBuildsOneComponent)
{
  mdl->cd.atmnam(2) = "CAXY";
  std::vector<int> sel = {5, 2, 9, mdl->cd.natm + 1};  // a pseudo atom numbered above natm is left out
  std::ranges::fill(map.grid.elements(), 2.0f);
  map.map_sumsq = 4.0f * 64000.0f;
  esr::allocate_em(map, *mdl, sel, *libs);
  const em_component& c = em_common::pdb(1);
  EXPECT_EQ(c.natoms, mdl->cd.natm);
  EXPECT_EQ(c.file_name, nullptr);
  EXPECT_EQ(em_common::nsatom(1), 3);
  EXPECT_EQ(em_common::insatom(1, 1), 5);
  EXPECT_EQ(em_common::insatom(2, 1), 2);
  EXPECT_EQ(em_common::insatom(3, 1), 9);
  const em_atom& a2 = em_common::prot(1, 2);
  EXPECT_EQ(a2.atom_name.view(), " CAX");
  EXPECT_EQ(a2.atomic_number, 6);
  EXPECT_EQ(a2.res_name.view(), atom_residue_routines::int2crm(mdl->seq.irestyp(1), *libs).view());
  EXPECT_EQ(a2.seg_id.view(), "CHAIN");
  EXPECT_EQ(a2.res_number, 1);
  // gridprot is the density of all atoms; the norm and the mass-weighted centre.
  double sum2 = 0;
  for (double g : em_common::gridprot.elements()) sum2 += g * g;
  EXPECT_DOUBLE_EQ(em_common::gridprot_sqr_sum, sum2);
  EXPECT_DOUBLE_EQ(map.norm, std::sqrt(static_cast<double>(map.map_sumsq) * sum2));
  double mx = 0, m = 0;
  for (int a = 1; a <= c.natoms; ++a) {
    mx += em_common::prot(1, a).mass * em_common::prot(1, a).work[0];
    m += em_common::prot(1, a).mass;
  }
  EXPECT_DOUBLE_EQ(c.com[0], mx / m);
  EXPECT_DOUBLE_EQ(c.total_mass, m);
  EXPECT_EQ(em_common::tag.map, &map);
  // A second set-up replaces the first (no leak under LeakSanitizer).
  esr::allocate_em(map, *mdl, sel, *libs);
  EXPECT_EQ(em_common::nsatom(1), 3);
  // A map without a grid is refused.
  density empty;
  EXPECT_THROW(esr::allocate_em(empty, *mdl, sel, *libs), Failure);
  EXPECT_EQ(test::current_error().code, TRV_TARVESSE_ERROR);
  // Scales the kernels cannot use are refused at set-up and at evaluation,
  // before the EM state or the energy changes.
  const float scales[2] = {map.voxel_size, map.resolution};
  for (const auto& [voxel, resolution, number] : {std::tuple{0.01f, 3.0f, 921}, {1.0f, 0.01f, 922}}) {
    SCOPED_TRACE(number);
    map.voxel_size = voxel;
    map.resolution = resolution;
    map.em_energy = 5.0f;
    test::LogCapture log;
    EXPECT_THROW(esr::allocate_em(map, *mdl, sel, *libs), Failure);
    EXPECT_EQ(em_common::tag.map, &map);
    EXPECT_EQ(em_common::nsatom(1), 3);
    EXPECT_THROW(energy(true, 1.0f), Failure);
    EXPECT_EQ(map.em_energy, 0.0f);
    EXPECT_EQ(log.count_message(number), 2);
  }
  map.voxel_size = scales[0];
  map.resolution = scales[1];
  trv_error_clear();
}

TEST_F(DensityRestraint, EvaluationTable)
{
  simulate_and_set_up();
  test::NotesSwitch notes;
  notes.on();
  {
    // Weight 0: energy 0, nothing logged, derivatives unchanged.
    test::LogCapture log;
    mdl->dvx(1) = 3.0f;
    em_routines::density_forces(map, true, mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(),
                                {mdl->dvx.data(), mdl->dvy.data(), mdl->dvz.data()}, 0.0f, mdl->cd.natm);
    EXPECT_EQ(map.em_energy, 0.0f);
    EXPECT_EQ(mdl->dvx(1), 3.0f);
    EXPECT_TRUE(log.records().empty());
  }
  {
    // Derivatives off: the energy is score x weight; the note in E14.3.
    test::LogCapture log;
    const float e = energy(false, 2.0f);
    EXPECT_NEAR(e, 2.0f, 2e-3f);  // the map is the model's own density: score 1
    EXPECT_TRUE(log.contains("CCF    > Trv-EM normalized score is:     0.100E+01"));
    for (float d : mdl->dvx.elements()) EXPECT_EQ(d, 0.0f);
  }
  // An unknown correlation type scores 0.
  map.ccf_type = 7;
  EXPECT_EQ(energy(true, 1.0f), 0.0f);
  map.ccf_type = 1;
  // An empty selection: CCF 0 and no derivatives, while the norm covers all atoms.
  std::vector<int> none;
  esr::allocate_em(map, *mdl, none, *libs);
  EXPECT_GT(map.norm, 0.0);
  EXPECT_EQ(energy(true, 1.0f), 0.0f);
  for (float d : mdl->dvx.elements()) EXPECT_EQ(d, 0.0f);
  map.ccf_type = 2;
  testing::internal::CaptureStdout();
  EXPECT_GT(energy(false, 1.0f), 0.5f);  // the LCCF scores all atoms
  testing::internal::GetCapturedStdout();
  map.ccf_type = 1;
  // The whole model outside the map: 0, no derivatives.
  simulate_and_set_up();
  shift_model(500.0f, 0.0f, 0.0f);
  EXPECT_EQ(energy(true, 1.0f), 0.0f);
  for (float d : mdl->dvx.elements()) EXPECT_EQ(d, 0.0f);
  // Without a matching set-up the evaluation is refused.
  em_common::tag = {};
  EXPECT_THROW(energy(false, 1.0f), Failure);
  EXPECT_EQ(test::current_error().code, TRV_TARVESSE_ERROR);
  trv_error_clear();
}

TEST_F(DensityRestraint, DerivativesAreFiniteDifferences)
{
  simulate_and_set_up();
  shift_model(0.7f, -0.4f, 0.3f);
  const float weight = 3.0f;
  energy(true, weight);
  const std::vector<float> dvx(mdl->dvx.elements().begin(), mdl->dvx.elements().end());
  const std::vector<float> dvz(mdl->dvz.elements().begin(), mdl->dvz.elements().end());
  int checked = 0;
  for (int a : {1, 17, 33, 60, 101, 150}) {
    for (int c : {0, 2}) {
      // -weight x score in double precision, over the map-frame positions the scores saw.
      float& v = c == 0 ? mdl->cd.x(a) : mdl->cd.z(a);
      const int axis = c == 0 ? 0 : 2;
      const float keep = v;
      auto minus_energy = [&](float at, double& position) {
        v = at;
        energy(false, weight);
        position = em_common::prot(1, a).work[axis];
        return -static_cast<double>(weight) * score(2) / map.norm;
      };
      double p_up = 0, p_down = 0;
      const double up = minus_energy(keep + 1e-2f, p_up);
      const double down = minus_energy(keep - 1e-2f, p_down);
      v = keep;
      const double fd = (up - down) / (p_up - p_down);
      const double g = c == 0 ? dvx[static_cast<std::size_t>(a - 1)] : dvz[static_cast<std::size_t>(a - 1)];
      EXPECT_NEAR(g, fd, 1e-3 * std::fabs(fd) + 1e-7) << a << " " << c;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 12);
}

TEST_F(DensityRestraint, SteepestDescentOnTheCentreFindsThePose)
{
  simulate_and_set_up();
  const float x1 = mdl->cd.x(1), y1 = mdl->cd.y(1), z1 = mdl->cd.z(1);
  shift_model(1.0f, -1.0f, 0.5f);  // 1.5 Angstrom away
  mdl->scaln.resize({{{1, 40}, {1, 1}}}, false, "test", "scaln");
  mdl->scaln(37, 1) = 1.0f;
  mdl->istep = 1;
  float e0 = 0;
  trv_density_forces(&map, mdl.get(), &e0);
  float e = e0;
  for (int step = 0; step < 200; ++step) {
    double g[3] = {0, 0, 0};
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      g[0] += mdl->dvx(a);
      g[1] += mdl->dvy(a);
      g[2] += mdl->dvz(a);
    }
    const double norm = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (norm < 1e-9) break;
    const double len = std::min(0.05, 0.5 * norm);
    shift_model(static_cast<float>(-len * g[0] / norm), static_cast<float>(-len * g[1] / norm),
                static_cast<float>(-len * g[2] / norm));
    trv_density_forces(&map, mdl.get(), &e);
  }
  EXPECT_GT(e, e0);
  const double off = std::sqrt(std::pow(mdl->cd.x(1) - x1, 2) + std::pow(mdl->cd.y(1) - y1, 2) +
                               std::pow(mdl->cd.z(1) - z1, 2));
  EXPECT_LT(off, 0.5);
}

TEST_F(DensityRestraint, ExportedForcesRepeatAndZeroWeight)
{
  simulate_and_set_up();
  shift_model(0.5f, 0.0f, 0.0f);
  mdl->scaln.resize({{{1, 40}, {1, 1}}}, false, "test", "scaln");
  mdl->scaln(37, 1) = 2.0f;
  mdl->istep = 1;
  float e1 = 0, e2 = 0;
  trv_density_forces(&map, mdl.get(), &e1);
  const std::vector<float> d1(mdl->dvx.elements().begin(), mdl->dvx.elements().end());
  trv_density_forces(&map, mdl.get(), &e2);
  EXPECT_EQ(e1, e2);
  EXPECT_GT(e1, 0.0f);
  EXPECT_TRUE(std::ranges::equal(d1, mdl->dvx.elements()));
  mdl->scaln(37, 1) = 0.0f;
  trv_density_forces(&map, mdl.get(), &e1);
  EXPECT_EQ(e1, 0.0f);
  for (float d : mdl->dvx.elements()) EXPECT_EQ(d, 0.0f);
  // Without its set-up: 0, derivatives zeroed, the reason recorded.
  mdl->scaln(37, 1) = 1.0f;
  em_common::reset();
  mdl->dvy(3) = 5.0f;
  trv_density_forces(&map, mdl.get(), &e1);
  EXPECT_EQ(e1, 0.0f);
  EXPECT_EQ(mdl->dvy(3), 0.0f);
  EXPECT_EQ(test::current_error().code, TRV_TARVESSE_ERROR);
  trv_error_clear();
}

}  // namespace
}  // namespace trv
