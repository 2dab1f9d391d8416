// Rigid fitting: rotation search, kept solutions, Monte Carlo, translation
// steps, fitting runs, the grid search command and its exported function.
#include "em/em_grid_search_module.hpp"
#include "em/em_random.hpp"
#include "em/em_routines.hpp"
#include "em/em_support_routines.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_density.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/em_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/density.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace trv {
namespace {

namespace esr = em_support_routines;
namespace er = em_routines;

// Holds every orientation that pdb2map passes to the probe installed with set_orientation_probe;
// SetUp empties it.
std::vector<std::array<double, 3>> tried;
void record_orientation(double phi, double theta, double psi) { tried.push_back({phi, theta, psi}); }

// A PDB ATOM line in the columns the reader uses.
std::string atom_line(const char* record, int serial, const char* name, const char* res, int resnum, double x,
                      double y, double z, const char* seg = "A")
{
  char buffer[100];
  // Names shorter than four characters get a leading space, so "CA" fills columns 13-16 as " CA ".
  // x, y and z land as three 8-wide fields from column 31, which the tests read back with
  // substr(30, 8).
  const std::string atom = std::strlen(name) < 4 ? " " + std::string(name) : std::string(name);
  std::snprintf(buffer, sizeof buffer, "%-6s%5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00 20.00      %-4s", record,
                serial, atom.c_str(), res, resnum, x, y, z, seg);
  return buffer;
}

// The bundle of the restraint tests as PDB text, moved by `shift` and
// turned by the z-x-z angles (radians) about its centre first.
std::string bundle_pdb(double phi, double theta, double psi, const double (&shift)[3])
{
  const auto residues = test::em_bundle(11, 20);
  // The centre is the plain average of all atoms, without mass weights, and the rotation turns the
  // bundle about it.
  double centre[3] = {0, 0, 0};
  int n = 0;
  for (const auto& r : residues)
    for (const auto& a : r.atoms) {
      for (int d = 0; d < 3; ++d) centre[d] += a.xyz[static_cast<std::size_t>(d)];
      ++n;
    }
  for (double& c : centre) c /= n;
  const esr::rotation rot = esr::euler_rotation(phi, theta, psi);
  std::string text;
  int serial = 100, resnum = 0;
  for (const auto& r : residues) {
    ++resnum;
    for (const auto& a : r.atoms) {
      double p[3], q[3];
      for (int d = 0; d < 3; ++d) p[d] = a.xyz[static_cast<std::size_t>(d)] - centre[d];
      // q = R·p, using the rows of the rotation matrix.
      for (int i = 0; i < 3; ++i) q[i] = rot.a[i][0] * p[0] + rot.a[i][1] * p[1] + rot.a[i][2] * p[2];
      // Serials start at 103 and rise by 3, so renumbering by the reader shows up in the files it
      // writes.
      text += atom_line("ATOM", serial += 3, a.name.c_str(), "ALA", resnum, q[0] + shift[0], q[1] + shift[1],
                        q[2] + shift[2]) +
              "\n";
    }
  }
  return text + "END\n";
}

class GridSearch : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
    em_common::reset();
    // A fixed seed makes Monte Carlo acceptances and ran_vec draws repeat from run to run.
    em_random::seed(12345);
    tried.clear();
    er::set_orientation_probe(nullptr);
  }
  void TearDown() override
  {
    er::set_orientation_probe(nullptr);
    em_common::reset();
  }

  // A map of edge n with a Gaussian blob around its centre.
  void blob_map(int n, float voxel, float resolution)
  {
    test::shape_density(map, n, n, n, voxel, resolution, 2);
    map.ccf_type = 1;
    // The centre (n+1)/2 is the middle cell in 1-based indices. The 0.01 floor keeps every cell
    // positive, and map_sumsq is summed in float like the map.
    const double c = (n + 1) * 0.5;
    float sum = 0;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        for (int k = 1; k <= n; ++k) {
          const double d2 = (i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c);
          map.grid(k, j, i) = static_cast<float>(std::exp(-d2 / 20.0)) + 0.01f;
          sum += map.grid(k, j, i) * map.grid(k, j, i);
        }
    map.map_sumsq = sum;
  }

  // One component of `natoms` carbon atoms near the map centre, ready for
  // the search (tables sized for `models` solutions).
  void one_component(int natoms, int models)
  {
    test::make_components(map, 1, natoms);
    em_common::models_num = models;
    em_common::best_ccf.resize({{{1, 1}, {1, models}}}, false, "test", "best_ccf");
    em_common::rank.resize({{{1, 1}, {1, models}}}, false, "test", "rank");
    for (auto* m : {&em_common::best_model_x, &em_common::best_model_y, &em_common::best_model_z})
      m->resize({{{1, 1}, {1, models}, {1, natoms}}}, false, "test", "best_model");
    em_component& c = em_common::pdb(1);
    // mid is the map centre in coordinate units; for n = 20 and voxel 1 it is 10.5. The z term
    // 0.4a − 0.2·natoms spreads the atoms evenly around it.
    const double mid = (map.nx + 1) * 0.5 * map.voxel_size;
    for (int a = 1; a <= natoms; ++a) {
      em_atom& at = em_common::prot(1, a);
      at.current[0] = mid + 2.0 * std::cos(a * 1.3);
      at.current[1] = mid + 1.5 * std::sin(a * 0.7);
      at.current[2] = mid + 0.4 * a - 0.2 * natoms;
      c.total_mass += at.mass;
    }
    // com and minmax must run after the positions and total_mass are set, because they read them.
    esr::com(1);
    esr::minmax(1);
  }

  density map;
};

TEST_F(GridSearch, RotationSearchRounds)
{
  blob_map(20, 1.0f, 4.0f);
  one_component(6, 3);
  er::set_orientation_probe(record_orientation);
  int first = 1;
  double score = 0;
  test::NotesSwitch notes;
  notes.on();
  {
    test::LogCapture log;
    // A 30° step in radians. Round 1 must probe 605 orientations, and refinement rounds add 125,
    // 27 and 1.
    er::pdb2map(map, 30.0f * 3.1415927f / 180.0f, 1, score, first);
    ASSERT_EQ(tried.size(), 605u + 125u + 27u + 1u);
    std::set<long> phis, thetas;
    // Only the first-round calls are checked: 11 phi values from 0 to 300 and 5 theta values from
    // 0 to 120.
    for (std::size_t t = 0; t < 605; ++t) {
      phis.insert(std::lround(tried[t][0] * 57.29578));
      thetas.insert(std::lround(tried[t][1] * 57.29578));
    }
    EXPECT_EQ(phis, (std::set<long>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300}));
    EXPECT_EQ(thetas, (std::set<long>{0, 30, 60, 90, 120}));
    EXPECT_TRUE(log.contains("rotate > Summary of search round 1 - increase in the score"));
    EXPECT_TRUE(log.contains("rotate > Orientation range:\nrotate > phi=  0.0->360.0  theta=  0.0->180.0  psi=  0.0->360.0"));
    EXPECT_GT(score, 0.0);
  }
  tried.clear();
  {
    test::LogCapture log;
    // A 90° step needs only 9 + 1 probe calls, and rounds 3 and 4 report no gain.
    er::pdb2map(map, 90.0f * 3.1415927f / 180.0f, 1, score, first);
    EXPECT_EQ(tried.size(), 9u + 1u);
    EXPECT_TRUE(log.contains("rotate > Search round 3 - no increase in the score"));
    EXPECT_TRUE(log.contains("rotate > Search round 4 - no increase in the score"));
    EXPECT_TRUE(log.contains("rotate > " + std::string(62, '-')));
  }
  tried.clear();
  // A step of 0.2° probes nothing and leaves the best temporary angle and shift at 0.
  er::pdb2map(map, 0.2f * 3.1415927f / 180.0f, 1, score, first);
  EXPECT_TRUE(tried.empty());
  EXPECT_EQ(em_common::best_tmp_phi, 0.0);
  EXPECT_EQ(em_common::best_tmp_dz, 0.0);
}

TEST_F(GridSearch, RotationsAndCentres)
{
  std::mt19937 gen(3);
  // The angles lie in [-4, 4] rad, beyond ±π, so wrapped angles are covered too. Orthonormal rows
  // with determinant 1 mean a proper rotation.
  std::uniform_real_distribution<double> angle(-4.0, 4.0);
  for (int t = 0; t < 20; ++t) {
    const esr::rotation r = esr::euler_rotation(angle(gen), angle(gen), angle(gen));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += r.a[i][k] * r.a[j][k];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6);
      }
    const double det = r.a[0][0] * (r.a[1][1] * r.a[2][2] - r.a[1][2] * r.a[2][1]) -
                       r.a[0][1] * (r.a[1][0] * r.a[2][2] - r.a[1][2] * r.a[2][0]) +
                       r.a[0][2] * (r.a[1][0] * r.a[2][1] - r.a[1][1] * r.a[2][0]);
    EXPECT_NEAR(det, 1.0, 1e-6);
  }
  // phi alone turns x towards -y (rows of the matrix); theta alone turns y towards z.
  const double h = 3.14159265358979 / 2;
  esr::rotation r = esr::euler_rotation(h, 0, 0);
  EXPECT_NEAR(r.a[0][1], 1.0, 1e-12);
  EXPECT_NEAR(r.a[1][0], -1.0, 1e-12);
  r = esr::euler_rotation(0, h, 0);
  EXPECT_NEAR(r.a[1][2], 1.0, 1e-12);
  EXPECT_NEAR(r.a[2][1], -1.0, 1e-12);

  blob_map(12, 1.0f, 3.0f);
  one_component(5, 1);
  const double com[3] = {em_common::pdb(1).com[0], em_common::pdb(1).com[1], em_common::pdb(1).com[2]};
  double t[3];
  // Turning about the centre of mass must leave that centre fixed to within 1e-9.
  er::rotateandtranslatepdb(1, 0.4, 1.1, -0.3, t[0], t[1], t[2]);
  esr::comnew(1);
  for (int d = 0; d < 3; ++d) EXPECT_NEAR(em_common::pdb(1).com[d], com[d], 1e-9);
  esr::minmaxnew(1);
  EXPECT_GE(em_common::pdb(1).upper[0], em_common::pdb(1).lower[0]);

  // backtogrid keeps the moved component inside the map.
  esr::com(1);
  esr::minmax(1);
  double dx = 100, dy = -100, dz = 0;
  // Requested shifts of 100 and -100 are replaced by values that keep the component in a 12-cell
  // map: dx = lower[0] − 1 and dy = upper[1] − 12. A dz of 0 is kept.
  esr::backtogrid(map, 1, dx, dy, dz);
  EXPECT_DOUBLE_EQ(dx, em_common::pdb(1).lower[0] - 1.0);
  EXPECT_DOUBLE_EQ(dy, em_common::pdb(1).upper[1] - 12.0);
  EXPECT_EQ(dz, 0.0);

  // ran_vec reseeds only the EM generator.
  float v1[3], v2[3];
  // ran_vec reseeds the EM generator, so the draw between the two calls does not change the
  // vector. Its first two parts form a unit vector.
  esr::ran_vec(v1);
  em_random::uniform_double();
  esr::ran_vec(v2);
  EXPECT_EQ(v1[0], v2[0]);
  EXPECT_EQ(v1[2], v2[2]);
  EXPECT_NEAR(v1[0] * v1[0] + v1[1] * v1[1], 1.0f, 1e-6f);

  // The model map turned by nothing and shifted by one voxel along x.
  esr::convert2map(map, 1, 0);
  // A shift of one voxel along x with no rotation. The value at last index 6 must appear at 5 in
  // newgridprot, and last index 12 is left empty.
  esr::rotateandtranslatemap(map, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(em_common::newgridprot(6, 6, 5), static_cast<float>(em_common::gridprot(6, 6, 6)));
  EXPECT_EQ(em_common::newgridprot(6, 6, 12), 0.0f);
}

// The scan of the rotation search's keeping step.
void offer(double score, int& first)
{
  // Slots are scanned from the best. An equal score is a duplicate and is dropped; the first lower
  // slot takes the new score; scores ≤ 0 are never kept. work[0] is set to the score so that
  // best_model_x records which score each slot holds.
  for (int p = 1; p <= em_common::models_num && score > 0; ++p) {
    if (score == em_common::best_ccf(1, p)) return;
    if (score > em_common::best_ccf(1, p)) {
      for (int a = 1; a <= em_common::pdb(1).natoms; ++a) em_common::prot(1, a).work[0] = score;
      esr::keep_bestccf(1, score, p, first);
      return;
    }
  }
}

TEST_F(GridSearch, KeptSolutions)
{
  blob_map(8, 1.0f, 3.0f);
  one_component(2, 1);
  int first = 1;
  em_common::best_ccf(1, 1) = 1.0;
  em_common::rank(1, 1) = 1;
  // With one slot, each higher score replaces the kept model while its rank stays 1.
  for (double s : {2.0, 3.0, 5.0}) {
    offer(s, first);
    EXPECT_EQ(em_common::rank(1, 1), 1);
    EXPECT_EQ(em_common::best_model_x(1, 1, 1), static_cast<float>(s));
  }

  std::mt19937 gen(99);
  for (int models : {2, 3, 5}) {
    for (int trial = 0; trial < 40; ++trial) {
      one_component(2, models);
      std::ranges::fill(em_common::best_ccf.elements(), 0.0);
      std::ranges::fill(em_common::rank.elements(), 0);
      em_common::best_ccf(1, 1) = 0.5;
      em_common::rank(1, 1) = 1;
      em_common::best_model_x(1, 1, 1) = 0.5f;
      int first_call = 1;
      std::uniform_int_distribution<int> pick(-2, 12);
      // Multiples of 0.25 from -0.5 to 3.0, drawn 15 times, include duplicates and non-positive
      // scores.
      for (int k = 0; k < 15; ++k) offer(pick(gen) * 0.25, first_call);
      int filled = 0;
      std::set<int> ranks;
      for (int s = 1; s <= models; ++s) {
        const int r = em_common::rank(1, s);
        if (r == 0) continue;
        ++filled;
        ranks.insert(r);
        // A slot's stored model must carry the score of its rank, and the filled ranks must be
        // exactly 1 to filled with none repeated.
        EXPECT_EQ(static_cast<float>(em_common::best_ccf(1, r)), em_common::best_model_x(1, s, 1));
      }
      EXPECT_EQ(static_cast<int>(ranks.size()), filled);
      if (filled > 0) {
        EXPECT_EQ(*ranks.begin(), 1);
        EXPECT_EQ(*ranks.rbegin(), filled);
      }
      for (int p = 2; p <= models; ++p) EXPECT_GE(em_common::best_ccf(1, p - 1), em_common::best_ccf(1, p));
    }
  }
}

TEST_F(GridSearch, MonteCarlo)
{
  blob_map(8, 1.0f, 3.0f);
  one_component(2, 1);
  em_common::maxt = 0;
  double ref = 2.0;
  // With maxt 0 the temperature is 0: an equal score is still accepted, but a lower one is
  // rejected and accepted[] keeps its -7.
  er::montecarlomin(map, 2.0, 1, 1, ref, 0, 0, 0);  // equal: P = 1, also at T = 0
  EXPECT_EQ(ref, 2.0);
  ref = 2.0;
  em_common::prot(1, 1).accepted[0] = -7;
  er::montecarlomin(map, 1.0, 1, 2, ref, 0, 0, 0);  // lower at T = 0: rejected
  EXPECT_EQ(ref, 2.0);
  EXPECT_EQ(em_common::prot(1, 1).accepted[0], -7.0);

  auto sequence = [&] {
    // Reseeding inside the lambda makes both calls draw the same numbers. Scores just below the
    // reference can then pass at T = 0.05.
    em_random::seed(77);
    em_common::maxt = 0.05;
    std::vector<int> accepted;
    for (int step = 1; step <= 30; ++step) {
      double r = 1.0;
      er::montecarlomin(map, 1.0 - 0.01 * (step % 5), 1, step, r, 0, 0, 0);
      accepted.push_back(r < 1.0);
    }
    return accepted;
  };
  const auto a = sequence();
  EXPECT_EQ(a, sequence());
  EXPECT_NE(std::count(a.begin(), a.end(), 1), 0);
  // T comes from maxt at step 1 only.
  em_common::maxt = 1000;
  double r = 1.0;
  test::NotesSwitch notes;
  notes.on();
  test::LogCapture log;
  er::montecarlomin(map, 0.5, 1, 2, r, 0, 0, 0);
  EXPECT_TRUE(log.contains("MC_min > T =     0.1")) << log.text();
  er::montecarlomin(map, 3.0, 1, 1, r, 1, -1, 1);
  EXPECT_TRUE(log.contains("MC_min > T =  1000.0"));
  EXPECT_TRUE(log.contains("MC_min > Summary of minimization step number   1 "));
}

class GridSearchFiles : public GridSearch {
protected:
  std::string out_text()
  {
    int ierr = 0;
    // Closing flushes the file before it is read back; out is nulled so TearDown does not close it
    // again.
    trv_file_close(out, &ierr);
    out = nullptr;
    return test::read_file(dir / "out.log");
  }
  void TearDown() override
  {
    if (out) {
      int ierr = 1;
      trv_file_close(out, &ierr);
    }
    GridSearch::TearDown();
  }
  test::TempDir dir;
  test::InDirectory here{dir.path()};
  // Members are built in declaration order. The temporary directory comes first, then the change
  // into it, and only then is out.log opened, so it lands inside that directory.
  trv_file* out = trv_file_open("out.log", "w");
};

TEST_F(GridSearchFiles, TranslationSteps)
{
  blob_map(16, 1.0f, 3.0f);
  one_component(6, 2);
  int first = 1;
  double score = 0, ref = 0;
  em_common::best_ccf(1, 1) = 0;
  em_common::rank(1, 1) = 1;
  // With both mode arguments 0, only the rotation step is logged, and the best translation stays
  // at zero.
  er::translate(map, 60.0f * 3.1415927f / 180.0f, out, score, 1, 0, 0, ref, first);
  std::string text = out_text();
  EXPECT_NE(text.find("TranRot> Minimization step no. 1 (only rotation)\nTranRot> " + std::string(38, '=')),
            std::string::npos);
  EXPECT_NE(text.find("TranRot> The best translation vector in voxel units (x, y, z):    0.0     0.0     0.0"),
            std::string::npos);

  // Random mode: a rejected trial changes nothing and writes nothing.
  out = trv_file_open("out.log", "w");
  // No trial can beat 1e30, and maxt 0 rejects every lower score, so nothing may move.
  em_common::best_ccf(1, 1) = 1e30;  // nothing beats it
  em_common::maxt = 0;
  double before[3];
  for (int d = 0; d < 3; ++d) before[d] = em_common::prot(1, 3).current[d];
  const double com0 = em_common::pdb(1).com[1];
  test::NotesSwitch notes;
  notes.on();
  {
    test::LogCapture log;
    er::translate(map, 60.0f * 3.1415927f / 180.0f, out, score, 1, 1, 1, ref, first);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(em_common::prot(1, 3).current[d], before[d]) << d << log.text();
    EXPECT_EQ(em_common::pdb(1).com[1], com0);
    const std::size_t at = log.text().find("TranRot> The translation vector in voxel units (x, y, z):");
    ASSERT_NE(at, std::string::npos);
    // The label is 57 characters long; the next 24 hold three 8-wide numbers. Each one is ±1, a
    // unit voxel step on every axis.
    std::istringstream dir_text(log.text().substr(at + 57, 24));
    for (int d = 0; d < 3; ++d) {
      double v = 0;
      dir_text >> v;
      EXPECT_EQ(std::fabs(v), 1.0);
    }
  }
  EXPECT_EQ(out_text(), "");

  // Exhaustive with no accepted trial ends where it began.
  out = trv_file_open("out.log", "w");
  // Mode 2 is the exhaustive local search. With every trial rejected, atom 3 ends where it began.
  er::translate(map, 60.0f * 3.1415927f / 180.0f, out, score, 1, 1, 2, ref, first);
  for (int d = 0; d < 3; ++d) EXPECT_EQ(em_common::prot(1, 3).current[d], before[d]);
  text = out_text();
  EXPECT_NE(text.find("TranRot> Local exhaustive optimization for minimization step no.   1"), std::string::npos);
  EXPECT_NE(text.find("TranRot>   0.0   0.0   0.0"), std::string::npos);
}

TEST_F(GridSearchFiles, RunFilesAndNames)
{
  // The stem drops the directory and keeps four characters, padding shorter names with blanks:
  // "ab.pdb" gives "ab.p" and "abc" gives "abc ".
  EXPECT_EQ(esr::get_target_filename("/data/1abc.pdb"), "1abc");
  EXPECT_EQ(esr::get_target_filename("ab.pdb"), "ab.p");
  EXPECT_EQ(esr::get_target_filename("abc"), "abc ");

  blob_map(16, 1.0f, 3.0f);
  map.origin_x = -3.0f;
  one_component(4, 3);
  cstring_assign_(em_common::pdb(1).file_name, "/x/1abc.pdb");
  for (int a = 1; a <= 4; ++a) em_common::prot(1, a).res_number = a;
  em_common::steps_num = 5;
  em_common::gridprot_sqr_sum = 1.0;  // as a model map of an earlier start left it
  const double start_x = em_common::prot(1, 1).current[0];
  double score = 0;
  em_routines::runsearch(map, 0, 0, 0, score, 60.0f * 3.1415927f / 180.0f, out, 0, 1, 2, out, "MRC");
  // Start file numbered 1, 2, ... and moved back to the file frame.
  const std::string start = test::read_file(dir / "1abc_init_2.pdb");
  EXPECT_EQ(start.substr(0, 11), "ATOM      1");
  char want[16];
  // With origin_x -3 and voxel 1, the start file's x is the map-frame x minus 4.
  std::snprintf(want, sizeof want, "%8.3f", start_x - 4.0);
  EXPECT_EQ(start.substr(30, 8), want);
  // Only start unit 1 writes an initial map, so start 2 leaves none while the best map is still
  // written.
  EXPECT_FALSE(std::filesystem::exists(dir / "1abc_init.MRC"));  // the start map for start 1 only
  EXPECT_TRUE(std::filesystem::exists(dir / "1abc_best.MRC"));
  EXPECT_TRUE(std::filesystem::exists(dir / "1abc_2_1.pdb"));
  const std::string text = out_text();
  EXPECT_NE(text.find("Grid unit  2\nThe best score(s):\ncenter of mass of the best position X="), std::string::npos);
  // Only two of the three kept slots are filled in this run, so solution 3 reports 0.
  EXPECT_NE(text.find("Solution  3         0.0000"), std::string::npos);
}

// ---- The command -------------------------------------------------------------

class GridSearchCommand : public GridSearchFiles {
protected:
  // Runs the command on the named components, writing to `out` once it asks
  // for its output (output_opened); true on success.
  bool search(const std::vector<std::string>& files, const std::vector<int>& segments, const char* start,
              const char* translate, float step = 60.0f, const char* order = "INPUT", int steps = 1,
              int solutions = 2)
  {
    output_opened = false;
    try {
      // Failure is caught and reported as false; the error code stays available through
      // current_error. The output lambda only flags that output was requested.
      em_grid_search_module::em_grid_search(
          map, "MRC", static_cast<int>(files.size()), order, start, translate, steps, step, 0.0f, solutions,
          [this] {
            output_opened = true;
            return out;
          },
          files, segments);
    } catch (const Failure&) {
      return false;
    }
    return true;
  }
  bool output_opened = false;
  // A small component file of `n` carbon atoms near (x, y, z).
  std::string small_component(const std::string& name, int n, double x, double y, double z, double spread = 1.5)
  {
    std::string text;
    for (int a = 1; a <= n; ++a)
      text += atom_line("ATOM", a, "CA", "ALA", a, x + spread * std::cos(a), y + spread * std::sin(a * 1.7),
                        z + 0.3 * a) +
              "\n";
    dir.write(name, text + "END\n");
    return name;
  }
  int count(const std::string& text, const std::string& what)
  {
    int n = 0;
    // The search restarts one past each match, so overlapping matches are counted too.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(GridSearchCommand, RefusalsBeforeAnythingIsRead)
{
  test::shape_density(map, 64, 64, 48, 1.0f, 3.0f, 2);
  em_common::val1 = 3.0;
  // This call is refused with a value error, not an I/O error, and leaves val1 and the output
  // untouched.
  EXPECT_FALSE(search({"missing.pdb"}, {1}, "CENTER", "NONE"));
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
  EXPECT_EQ(em_common::val1, 3.0);  // nothing changed
  EXPECT_FALSE(output_opened);

  blob_map(16, 1.0f, 3.0f);
  struct Case {
    std::vector<std::string> files;
    std::vector<int> segments;
    const char* start;
    float step;
    int solutions;
    int error;
  };
  small_component("protA.pdb", 4, 8, 8, 8);
  small_component("protB.pdb", 4, 8, 8, 8);
  const Case cases[] = {
      {{"protA.pdb", "protB.pdb"}, {1, 1}, "CENTER", 30.0f, 2, TRV_VALUE_ERROR},  // shared stem
      {{"protA.pdb"}, {1}, "CENTER", std::nanf(""), 2, TRV_VALUE_ERROR},          // NaN step
      {{"protA.pdb"}, {1}, "CENTER", 30.0f, 0, TRV_VALUE_ERROR},                  // no kept solution
      {{"protA.pdb"}, {1}, "MIDDLE", 30.0f, 2, TRV_VALUE_ERROR},                  // 662
      {{"none.pdb"}, {1}, "CENTER", 30.0f, 2, TRV_IO_ERROR},                      // cannot open
  };
  for (const Case& c : cases) {
    trv_error_clear();
    EXPECT_FALSE(search(c.files, c.segments, c.start, "NONE", c.step, "INPUT", 1, c.solutions));
    EXPECT_EQ(test::current_error().code, c.error) << test::current_error().message;
    EXPECT_FALSE(std::filesystem::exists(dir / "bestCC_prot"));
    EXPECT_FALSE(em_common::pdb.allocated());
    EXPECT_FALSE(output_opened);
  }
  // A voxel size or resolution that no kernel width can be taken from, or
  // whose kernels would outgrow any map (921) or miss the grid points (922).
  struct ScaleCase {
    float voxel, resolution;
    int message;
  };
  // Zero, negative and NaN scales give no width (924). Voxels far smaller than the resolution give
  // kernels too large (921). Resolutions far below the voxel give kernels that miss the grid
  // points (922).
  for (const ScaleCase& c : {ScaleCase{0.0f, 3.0f, 924}, {1.0f, 0.0f, 924}, {1.0f, -3.0f, 924},
                             {std::nanf(""), 3.0f, 924}, {0.01f, 3.0f, 921}, {1e-30f, 3.0f, 921},
                             {0.0039f, 0.001f, 921}, {1.0f, 0.01f, 922}, {1.0f, 0.154f, 922}}) {
    SCOPED_TRACE(c.message);
    map.voxel_size = c.voxel;
    map.resolution = c.resolution;
    test::LogCapture log;
    EXPECT_FALSE(search({"protA.pdb"}, {1}, "CENTER", "NONE"));
    EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_FALSE(em_common::pdb.allocated());
    EXPECT_FALSE(output_opened);
  }
  map.voxel_size = 1.0f;
  // A resolution above the point count with a step to replace.
  map.resolution = 20.0f;
  // A resolution of 20 above the map's 16 points leaves no usable replacement for a step of 0.
  EXPECT_FALSE(search({"protA.pdb"}, {1}, "CENTER", "NONE", 0.0f));
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
  // A one-atom component has size 0: ENTIRE cannot place it.
  map.resolution = 3.0f;
  small_component("one.pdb", 1, 8, 8, 8);
  EXPECT_FALSE(search({"one.pdb"}, {1}, "ENTIRE", "NONE"));
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
  EXPECT_FALSE(output_opened);
  // One smaller than a voxel would need more start units than the map has points.
  small_component("tiny.pdb", 2, 8, 8, 8, 0.1);
  {
    test::LogCapture log;
    EXPECT_FALSE(search({"tiny.pdb"}, {1}, "ENTIRE", "NONE"));
    EXPECT_EQ(log.count_message(864), 1);
    EXPECT_TRUE(log.contains("smaller than a voxel")) << log.text();
    EXPECT_FALSE(em_common::pdb.allocated());
    EXPECT_FALSE(output_opened);
  }
  trv_error_clear();
}

TEST_F(GridSearchCommand, StepWarningOrderAndStartPlacements)
{
  blob_map(64, 2.0f, 10.0f);
  small_component("big.pdb", 6, 60, 60, 60);
  small_component("small.pdb", 3, 60, 60, 60);
  // The tag is preset so the test can check that the command clears it on exit.
  em_common::tag = {&map, nullptr, 3};
  test::LogCapture log;
  // A step of 0 is replaced by 18.0. SIZE order docks the 6-atom big.pdb first, although it is
  // listed second.
  ASSERT_TRUE(search({"small.pdb", "big.pdb"}, {1, 1}, "CENTER", "NONE", 0.0f, "SIZE"));
  EXPECT_TRUE(log.contains("It will be set to    18.0")) << log.text();
  const std::string text = out_text();
  EXPECT_NE(text.find("dock   > Docking protein no. 1: big.pdb"), std::string::npos);
  EXPECT_NE(text.find("dock   > Docking protein no. 2: small.pdb"), std::string::npos);
  EXPECT_EQ(test::read_file(dir / "bestCC_smal"), "");
  EXPECT_NE(test::read_file(dir / "bestCC_big."), "");
  // CENTER: the start file's centre of mass is the map centre (65 x 0.5 x 2 = 65 in the map frame).
  const std::string start = test::read_file(dir / "big._init_1.pdb");
  double sum[3] = {0, 0, 0};
  int n = 0;
  for (std::size_t p = 0; p < start.size(); p = start.find('\n', p) + 1, ++n)
    for (int d = 0; d < 3; ++d) sum[d] += std::stod(start.substr(p + 30 + 8 * static_cast<std::size_t>(d), 8));
  EXPECT_EQ(n, 6);
  // The expected 63 is the map-frame 65 less one 2 Å voxel.
  for (double v : sum) EXPECT_NEAR(v / n, 65.0 - 2.0, 1e-3);
  // The state is freed and the restraint's tag cleared.
  EXPECT_FALSE(em_common::pdb.allocated());
  EXPECT_FALSE(em_common::gridprot.allocated());
  EXPECT_EQ(em_common::tag.map, nullptr);
}

TEST_F(GridSearchCommand, SpecificRepeatsTheInputAndSegmentsCount)
{
  blob_map(16, 1.0f, 3.0f);
  std::string text = atom_line("HETATM", 9, "ZN", "ZN", 1, 1, 1, 1) + "\n" +
                     atom_line("ATOM", 21, "N", "GLY", 5, 7.25, 8.5, 9.125) + "\n" +
                     atom_line("ATOM", 22, "CA", "GLY", 5, 8.0, 8.0, 8.0) + "\nTER\n" +
                     atom_line("HETATM", 23, "O", "HOH", 6, 9.0, 7.0, 8.5) + "\nEND\n";
  dir.write("seg2.pdb", text);
  ASSERT_TRUE(search({"seg2.pdb"}, {2}, "SPECIFIC", "NONE"));
  std::string start = test::read_file(dir / "seg2_init_1.pdb");
  EXPECT_EQ(count(start, "ATOM"), 3);
  EXPECT_EQ(start.substr(0, 54), "ATOM      1  N   GLY     5       7.250   8.500   9.125");
  EXPECT_EQ(start.find(" ZN "), std::string::npos);  // HETATM before the first ATOM is not read
  ASSERT_TRUE(search({"seg2.pdb"}, {1}, "SPECIFIC", "NONE"));
  start = test::read_file(dir / "seg2_init_1.pdb");
  EXPECT_EQ(count(start, "ATOM"), 2);

  dir.write("noatom.pdb", atom_line("HETATM", 1, "C", "LIG", 1, 1, 1, 1) + "\n");
  EXPECT_FALSE(search({"noatom.pdb"}, {1}, "SPECIFIC", "NONE"));
  EXPECT_EQ(test::current_error().code, TRV_FILE_FORMAT_ERROR);
  // The characters "x.yz" overwrite part of the x field (columns 33-36), so the number cannot be
  // read.
  dir.write("badnum.pdb", atom_line("ATOM", 1, "C", "LIG", 1, 1, 1, 1).replace(32, 4, "x.yz") + "\n");
  EXPECT_FALSE(search({"badnum.pdb"}, {1}, "SPECIFIC", "NONE"));
  EXPECT_EQ(test::current_error().code, TRV_FILE_FORMAT_ERROR);
  EXPECT_FALSE(em_common::pdb.allocated());
  trv_error_clear();
}

TEST_F(GridSearchCommand, EntireGridOfStartUnits)
{
  blob_map(64, 2.0f, 8.0f);
  // A component of size 20 (from x 50 to 70).
  std::string text;
  // Five atoms, 5 Å apart, span x from 50 to 70.
  for (int a = 0; a <= 4; ++a) text += atom_line("ATOM", a + 1, "CA", "ALA", a + 1, 50.0 + 5 * a, 60, 60) + "\n";
  dir.write("rod.pdb", text);
  test::LogCapture log;
  ASSERT_TRUE(search({"rod.pdb"}, {1}, "ENTIRE", "NONE", 90.0f, "INPUT", 1, 1));
  const std::string out_log = out_text();
  // 216 = 6³ start units, whose section centres run from 5 to 55 in steps of 10 on an axis.
  EXPECT_EQ(count(out_log, "dock   > Start docking in grid unit no."), 216);
  std::set<std::string> centres;
  for (std::size_t p = out_log.find("The center of the section is:"); p != std::string::npos;
       p = out_log.find("The center of the section is:", p + 1))
    centres.insert(out_log.substr(p + 29, 3));
  EXPECT_EQ(centres, (std::set<std::string>{"  5", " 15", " 25", " 35", " 45", " 55"}));
  EXPECT_TRUE(log.contains("INIT   > Initial scores in the entire grid"));

  // Larger than twice the map's edge: no unit, no run.
  text.clear();
  // 300 Å exceeds twice the 128 Å map edge (64 × 2 Å), so no start unit fits and bestCC_long stays
  // empty.
  for (int a = 0; a <= 1; ++a) text += atom_line("ATOM", a + 1, "CA", "ALA", a + 1, 300.0 * a, 60, 60) + "\n";
  dir.write("long.pdb", text);
  out = trv_file_open("out.log", "w");
  ASSERT_TRUE(search({"long.pdb"}, {1}, "ENTIRE", "NONE", 90.0f));
  EXPECT_EQ(count(out_text(), "Start docking"), 0);
  EXPECT_EQ(test::read_file(dir / "bestCC_long"), "");
}

// Three atoms far apart, for a frame of a pose.
std::array<std::array<double, 3>, 3> frame_of(const std::vector<std::array<double, 3>>& xyz)
{
  // The first, middle and last atoms give two Gram-Schmidt axes and their cross product, an
  // orthonormal frame. The trace of f1·f2ᵀ then gives the angle between two poses as acos((trace −
  // 1)/2).
  const auto& a = xyz[0];
  const auto& b = xyz[xyz.size() / 2];
  const auto& c = xyz[xyz.size() - 1];
  std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  auto norm = [](std::array<double, 3>& v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& e : v) e /= l;
  };
  norm(u);
  const double d = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
  for (int k = 0; k < 3; ++k) w[static_cast<std::size_t>(k)] -= d * u[static_cast<std::size_t>(k)];
  norm(w);
  const std::array<double, 3> x{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  return {u, w, x};
}

std::vector<std::array<double, 3>> coordinates_of(const std::string& pdb)
{
  std::vector<std::array<double, 3>> xyz;
  // Reading stops at the first line that is not ATOM, such as END.
  for (std::size_t p = 0; p < pdb.size() && pdb.compare(p, 4, "ATOM") == 0; p = pdb.find('\n', p) + 1)
    xyz.push_back({std::stod(pdb.substr(p + 30, 8)), std::stod(pdb.substr(p + 38, 8)), std::stod(pdb.substr(p + 46, 8))});
  return xyz;
}

TEST_F(GridSearchCommand, RecoversAKnownPose)
{
  for (const char* score_type : {"CCF", "LCCF"}) {
    SCOPED_TRACE(score_type);
    em_common::reset();
    // The map: the true pose at 8 Angstrom on a 2 Angstrom grid.
    test::shape_density(map, 32, 32, 32, 2.0f, 8.0f, 2);
    map.origin_x = map.origin_y = map.origin_z = -31.0f;
    map.ccf_type = std::string(score_type) == "CCF" ? 1 : 2;
    const double none[3] = {0, 0, 0};
    dir.write("true.pdb", bundle_pdb(0, 0, 0, none));
    int largest = 0;
    em_grid_search_module::read_pdb(map, largest, 1, std::vector<std::string>{"true.pdb"}, std::vector<int>{1});
    memory_array::alloc3real8(em_common::gridprot, 1, 32, 1, 32, 1, 32, false, "test", "gridprot");
    // work is set to the read positions, so the simulated map is built from the true pose.
    for (int a = 1; a <= em_common::pdb(1).natoms; ++a)
      for (int d = 0; d < 3; ++d) em_common::prot(1, a).work[d] = em_common::prot(1, a).current[d];
    esr::convert2map(map, 1, 0);
    float sum = 0;
    for (int i = 1; i <= 32; ++i)
      for (int j = 1; j <= 32; ++j)
        for (int k = 1; k <= 32; ++k) {
          map.grid(k, j, i) = static_cast<float>(em_common::gridprot(k, j, i));
          sum += map.grid(k, j, i) * map.grid(k, j, i);
        }
    map.map_sumsq = sum;
    // Arrays are freed so that the command sets up its own state from scratch.
    em_common::release_arrays();

    // 2.31 Å on each axis is about 4.0 Å in all (2.31·sqrt(3)). Together with a 40° theta turn,
    // this is the pose the search must undo.
    const double shift[3] = {2.31, 2.31, 2.31};
    dir.write("moved.pdb", bundle_pdb(0, 40.0 * 3.14159265358979 / 180.0, 0, shift));
    if (out) out_text();
    out = trv_file_open("out.log", "w");
    ASSERT_TRUE(search({"moved.pdb"}, {1}, "SPECIFIC", "EXHAUSTIVE", 30.0f, "INPUT", 5, 2));
    const auto truth = coordinates_of(test::read_file(dir / "true.pdb"));
    const auto found = coordinates_of(test::read_file(dir / "move_1_1.pdb"));
    ASSERT_EQ(truth.size(), found.size());
    double c1[3] = {0, 0, 0}, c2[3] = {0, 0, 0};
    for (std::size_t a = 0; a < truth.size(); ++a)
      for (int d = 0; d < 3; ++d) {
        c1[d] += truth[a][static_cast<std::size_t>(d)] / truth.size();
        c2[d] += found[a][static_cast<std::size_t>(d)] / truth.size();
      }
    // The found pose must lie within 2 Å of the true centre and within 10° of its orientation.
    EXPECT_LT(std::hypot(c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]), 2.0);
    const auto f1 = frame_of(truth), f2 = frame_of(found);
    double trace = 0;
    for (int k = 0; k < 3; ++k)
      for (int d = 0; d < 3; ++d) trace += f1[static_cast<std::size_t>(k)][static_cast<std::size_t>(d)] *
                                           f2[static_cast<std::size_t>(k)][static_cast<std::size_t>(d)];
    const double angle = std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 57.29578;
    EXPECT_LT(angle, 10.0);
    int ierr = 0;
    trv_file_close(out, &ierr);
    out = nullptr;
  }
}

TEST(GridSearchDeathTest, CopyArrayNeedsEqualExtents)
{
  Array<float, 3> dst;
  Array<double, 3> src;
  dst.resize({{{1, 2}, {1, 3}, {1, 4}}}, false, "test", "dst");
  src.resize({{{1, 2}, {1, 5}, {1, 4}}}, false, "test", "src");
  // The second extents differ (3 against 5), so copy_array must abort with its extent assertion.
  EXPECT_DEATH(
      {
        test::log_to_stderr();
        esr::copy_array(dst, src);
      },
      "jdst == jsrc");
}

}  // namespace
}  // namespace trv
