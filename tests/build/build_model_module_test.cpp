// Building undefined atoms: the internal-coordinate build (placement,
// seeding, sweeps, the missing-value rules), invention next to neighbours,
// N and C from a CA trace, interpolation along sticks, and the exported
// build commands. Models are built in memory.
#include "build/build_model_module.hpp"

#include "build/generate_topology_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "numerics/ranlib_routines.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_vector.hpp"
#include "objects/special_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/failure.hpp"
#include "support/point_sets.hpp"
#include "support/residue_fixtures.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>
#include <tarvesse/model.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace bm = trv::build_model_module;
using trv::test::AtomSpec;
using trv::test::LogCapture;
using trv::test::Point;
using trv::test::ResidueSpec;

constexpr float undef = -999.0f;

class BuildModel : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv_log_set(1, 1);
  }
  void TearDown() override { trv_log_set(1, 0); }

  // One chain of residues with the given atom names, atom k at (k, 0, 0).
  void chain_of(const std::vector<std::vector<std::string>>& residues)
  {
    std::vector<ResidueSpec> specs;
    float k = 0.0f;
    for (const auto& names : residues) {
      ResidueSpec r{1, {}};
      for (const auto& n : names) r.atoms.push_back({n, {k++, 0.0f, 0.0f}, "C"});
      specs.push_back(r);
    }
    trv::test::build_model(*mdl, specs);
  }
  void set_entries(const std::vector<trv::intcoor_entry>& entries)
  {
    trv::memory_vector::alloc1intcoor(mdl->intcoor.array, 1, static_cast<int>(std::max<std::size_t>(entries.size(), 1)),
                                      false, "test", "intcoor");
    for (std::size_t k = 0; k < entries.size(); ++k) mdl->intcoor.array(static_cast<int>(k) + 1) = entries[k];
    mdl->intcoor.size = static_cast<int>(entries.size());
  }
  Point at(int i) { return {mdl->cd.x(i), mdl->cd.y(i), mdl->cd.z(i)}; }
  void set(int i, Point p)
  {
    mdl->cd.x(i) = p[0];
    mdl->cd.y(i) = p[1];
    mdl->cd.z(i) = p[2];
  }
  void undefine(int i) { set(i, {undef, undef, undef}); }

  trv::test::Libraries libs;
  trv::test::Model mdl;
};

float distance(Point a, Point b)
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The dihedral angle a-b-c-d in degrees.
float dihedral(Point a, Point b, Point c, Point d)
{
  const auto sub = [](Point p, Point q) { return Point{p[0] - q[0], p[1] - q[1], p[2] - q[2]}; };
  const auto cross = [](Point p, Point q) {
    return Point{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
  };
  const auto dot = [](Point p, Point q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  const Point b1 = sub(b, a), b2 = sub(c, b), b3 = sub(d, c);
  const Point n1 = cross(b1, b2), n2 = cross(b2, b3);
  const float len = std::sqrt(dot(b2, b2));
  return std::atan2(len * dot(b1, n2), dot(n1, n2)) * 57.29578f;
}

trv::intcoor_entry entry(int a1, int a2, int a3, int a4, float d1, float d2, float dihedral, float t1, float t2,
                         bool improper = false)
{
  trv::intcoor_entry e;
  e.values[0] = d1, e.values[1] = d2, e.values[2] = dihedral, e.values[3] = t1, e.values[4] = t2;
  e.atoms[0] = a1, e.atoms[1] = a2, e.atoms[2] = a3, e.atoms[3] = a4;
  e.improper = improper;
  return e;
}

// cartcv agrees with the reference construction for a spread of
// geometries, both dihedral signs included.
TEST_F(BuildModel, CartcvPlacesTheAtomByBondAngleAndDihedral)
{
  chain_of({{"A", "B", "C", "D"}});
  set(1, {0.3f, 1.2f, -0.4f});
  set(2, {1.1f, 0.2f, 0.1f});
  set(3, {2.4f, 0.5f, 0.3f});
  for (const float dihedral : {-170.0f, -60.0f, 0.0f, 60.0f, 120.0f, 180.0f})
    for (const float angle : {95.0f, 109.5f, 121.0f}) {
      ASSERT_TRUE(bm::cartcv(mdl->cd, 1, 2, 3, 4, 1.53f, angle, dihedral));
      const Point want = trv::test::place_atom(at(1), at(2), at(3), 1.53f, angle, dihedral);
      EXPECT_LT(distance(at(4), want), 1e-4f) << angle << " " << dihedral;
    }
}

TEST_F(BuildModel, CartcvRefusesCollinearAndCoincidingReferences)
{
  chain_of({{"A", "B", "C", "D"}});
  LogCapture log;
  set(1, {0.0f, 0.0f, 0.0f});
  set(2, {1.0f, 0.0f, 0.0f});
  set(3, {2.0f, 0.0f, 0.0f});
  undefine(4);
  EXPECT_FALSE(bm::cartcv(mdl->cd, 1, 2, 3, 4, 1.5f, 110.0f, 60.0f));
  set(3, {1.0f, 0.0f, 0.0f});
  EXPECT_FALSE(bm::cartcv(mdl->cd, 1, 2, 3, 4, 1.5f, 110.0f, 60.0f));
  EXPECT_EQ(log.count_message(470), 2);
  EXPECT_EQ(mdl->cd.x(4), undef);
  EXPECT_THROW(bm::cartcv(mdl->cd, 1, 2, 3, 5, 1.5f, 110.0f, 60.0f), trv::Failure);
}

// The seeds take their bond lengths and angle from the entries (a later
// match wins), and atom 1 is built backwards with occupancy 1.0.
TEST_F(BuildModel, SeedsAndBuildsAChainFromItsEntries)
{
  chain_of({{"N", "CA", "C", "O"}});
  set_entries({entry(1, 2, 3, 4, 1.46f, 1.23f, -60.0f, 111.0f, 120.5f), entry(3, 2, 1, 0, 1.52f, 0.0f, 0, 0, 0)});
  for (int a = 1; a <= 4; ++a) mdl->cd.occ(a) = 0.25f;
  EXPECT_TRUE(bm::build_model(true, *mdl, libs->parameters, *libs));
  EXPECT_LT(distance(at(2), {0.0f, 0.0f, 0.0f}), 1e-6f);
  EXPECT_NEAR(distance(at(2), at(3)), 1.52f, 1e-5f);
  EXPECT_NEAR(distance(at(3), at(4)), 1.23f, 1e-5f);
  EXPECT_NEAR(at(4)[2], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(mdl->cd.occ(1), 1.0f);
  EXPECT_FLOAT_EQ(mdl->cd.occ(2), 0.25f);
  const Point want = trv::test::place_atom(at(4), at(3), at(2), 1.46f, 111.0f, -60.0f);
  EXPECT_LT(distance(at(1), want), 1e-4f);
}

// Without entries every chain falls back to the diagonal in every pass.
TEST_F(BuildModel, ChainsWithoutEntriesGoOnTheDiagonal)
{
  trv::test::build_model(*mdl, {{"A", 1, 2, 1, 3}, {"B", 1, 2, 1, 3}, {"C", 1, 1, 1, 2}});
  set_entries({});
  LogCapture log;
  EXPECT_FALSE(bm::build_model(true, *mdl, libs->parameters, *libs));
  EXPECT_EQ(log.count_message(465), 12);
  EXPECT_EQ(log.count_message(467), 1);
  EXPECT_EQ(log.count_message(468), 1);
  for (int n = 0; n < 4; ++n) {
    EXPECT_FLOAT_EQ(mdl->cd.x(1 + n), static_cast<float>(n));
    EXPECT_FLOAT_EQ(mdl->cd.z(7 + n), 2.0f + static_cast<float>(n));
  }
  EXPECT_FLOAT_EQ(mdl->cd.y(13), 4.0f);
  EXPECT_FLOAT_EQ(mdl->cd.y(14), 5.0f);
  EXPECT_EQ(mdl->cd.x(5), undef);
}

TEST_F(BuildModel, DefinedModelIsLeftAlone)
{
  chain_of({{"N", "CA", "C", "O"}});
  set_entries({entry(1, 2, 3, 4, 1.46f, 1.23f, -60.0f, 111.0f, 120.5f)});
  LogCapture log;
  EXPECT_TRUE(bm::build_model(false, *mdl, libs->parameters, *libs));
  EXPECT_TRUE(log.records().empty());
  EXPECT_FLOAT_EQ(mdl->cd.x(4), 3.0f);
}

// The missing-value rules of the sweeps.
TEST_F(BuildModel, SweepsUseOnlyCompleteDirections)
{
  chain_of({{"A", "B", "C", "D", "E"}});
  set(1, {0.0f, 1.0f, 0.0f});
  set(2, {0.0f, 0.0f, 0.0f});
  set(3, {1.5f, 0.0f, 0.0f});
  undefine(4);
  // dist2 below 0.001: atom 4 is never built forwards.
  std::vector<trv::intcoor_entry> e = {entry(1, 2, 3, 4, 1.5f, 0.0005f, 180.0f, 109.5f, 109.5f)};
  EXPECT_FALSE(bm::buildc(e, mdl->cd, false));
  EXPECT_EQ(mdl->cd.x(4), undef);
  // The same entry builds atom1 backwards (a second entry keeps the sweeps
  // going); an improper one negates the dihedral.
  set(4, {2.0f, 1.0f, 0.5f});
  for (const bool improper : {false, true}) {
    undefine(1);
    undefine(5);
    e = {entry(1, 2, 3, 4, 1.5f, 0.0005f, 50.0f, 109.5f, 109.5f, improper),
         entry(1, 2, 3, 5, 0.0f, 1.5f, 70.0f, 0.0f, 109.5f)};
    EXPECT_TRUE(bm::buildc(e, mdl->cd, false));
    const Point want = improper ? trv::test::place_atom(at(4), at(2), at(3), 1.5f, 109.5f, -50.0f)
                                : trv::test::place_atom(at(4), at(3), at(2), 1.5f, 109.5f, 50.0f);
    EXPECT_LT(distance(at(1), want), 1e-4f) << improper;
  }
  // Atom1 0: never used; an atom built early serves later in the same sweep.
  undefine(4);
  undefine(5);
  e = {entry(0, 2, 3, 5, 1.5f, 1.5f, 60.0f, 109.5f, 109.5f), entry(1, 2, 3, 4, 1.5f, 1.5f, 60.0f, 109.5f, 109.5f),
       entry(2, 3, 4, 5, 1.5f, 1.5f, 60.0f, 109.5f, 109.5f)};
  EXPECT_TRUE(bm::buildc(e, mdl->cd, false));
  EXPECT_NEAR(distance(at(4), at(5)), 1.5f, 1e-4f);
}

// Entries naming atoms outside the model are passed over by the filling
// and the sweeps; a model without atoms or chains is left as it is.
TEST_F(BuildModel, OutsideEntriesAndEmptyModelsBuildNothing)
{
  chain_of({{"A", "B", "C", "D"}});
  set(1, {0.0f, 1.0f, 0.0f});
  undefine(4);
  set_entries({entry(1, 2, 3, 5, 1.5f, 1.5f, 60.0f, 109.5f, 109.5f),
               entry(-1, 2, 3, 4, 1.5f, 1.5f, 60.0f, 109.5f, 0.0f), entry(4, 3, 2, 7, 0, 0, 60.0f, 0, 0)});
  EXPECT_FALSE(bm::build_model(false, *mdl, libs->parameters, *libs));
  EXPECT_EQ(mdl->cd.x(4), undef);
  for (int a = 1; a <= 3; ++a) EXPECT_TRUE(std::isfinite(mdl->cd.y(a)));

  trv::test::build_atom_model(*mdl, {});
  set_entries({});
  LogCapture log;
  EXPECT_TRUE(bm::build_model(true, *mdl, libs->parameters, *libs));
  bm::mainchain_from_ca(*mdl, libs->ranstate);
  EXPECT_FALSE(bm::invent_mainchain(mdl->cd, libs->ranstate));
  bm::invent_coordinates(mdl->cd, libs->ranstate);
  for (const int method : {1, 2, 3}) bm::build_interpolation(true, libs->ranstate, mdl->cd, mdl->seq, method);
  EXPECT_TRUE(log.records().empty()) << log.text();
}

TEST_F(BuildModel, SeedcChecksItsAtoms)
{
  chain_of({{"A", "B", "C"}});
  LogCapture log;
  EXPECT_THROW(bm::seedc(0, 0, 0, 0, 2, 3, mdl->cd, {}), trv::Failure);
  EXPECT_THROW(bm::seedc(0, 0, 0, 1, 2, 4, mdl->cd, {}), trv::Failure);
  EXPECT_EQ(log.count_message(299), 2);
  bm::seedc(1, 1, 1, 1, 1, 3, mdl->cd, {});
  EXPECT_EQ(log.count_message(472), 1);
  EXPECT_EQ(log.count_message(474), 1);
  EXPECT_FLOAT_EQ(mdl->cd.x(3), 1.0f);
}

TEST_F(BuildModel, InventionPlacesNextToTheNearestDefinedAtom)
{
  chain_of({{"N", "CA", "C", "O", "CB", "OXT"}});
  for (int a : {2, 3, 4, 5, 6}) undefine(a);
  set(6, {20.0f, 0.0f, 0.0f});
  LogCapture log;
  // Main chain only: CA, C, O invented, CB left.
  EXPECT_TRUE(bm::invent_mainchain(mdl->cd, libs->ranstate));
  EXPECT_EQ(mdl->cd.x(5), undef);
  EXPECT_NEAR(mdl->cd.x(2), 0.0f, 0.5f);   // near atom 1
  EXPECT_NEAR(mdl->cd.x(3), mdl->cd.x(2), 0.5f);
  EXPECT_NEAR(mdl->cd.x(4), mdl->cd.x(3), 0.5f);
  EXPECT_FLOAT_EQ(mdl->cd.occ(2), 1.0f);
  EXPECT_EQ(log.count_message(526), 1);
  bm::invent_coordinates(mdl->cd, libs->ranstate);
  EXPECT_NEAR(mdl->cd.x(5), 20.0f, 0.5f);  // the higher index wins a tie
  EXPECT_EQ(log.count_message(464), 1);
  log.clear();
  EXPECT_FALSE(bm::invent_mainchain(mdl->cd, libs->ranstate));
  bm::invent_coordinates(mdl->cd, libs->ranstate);
  EXPECT_TRUE(log.records().empty());
}

TEST_F(BuildModel, MainChainFromCaTrace)
{
  chain_of({{"N", "CA", "C"}, {"N", "CA", "C"}, {"N", "CA", "C"}});
  for (int a = 1; a <= 9; ++a) undefine(a);
  set(2, {0.0f, 0.0f, 0.0f});
  set(5, {3.0f, 0.0f, 0.0f});
  set(8, {6.0f, 3.0f, 0.0f});
  LogCapture log;
  bm::mainchain_from_ca(*mdl, libs->ranstate);
  EXPECT_EQ(log.count_message(525), 1);
  const auto near = [&](int a, Point p) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(a)[k], p[k], 0.5f) << a;
  };
  near(1, {-1.0f, 0.0f, 0.0f});  // mirrored from the next CA
  near(3, {1.0f, 0.0f, 0.0f});
  near(4, {2.0f, 0.0f, 0.0f});
  near(6, {4.0f, 1.0f, 0.0f});
  near(7, {5.0f, 2.0f, 0.0f});
  near(9, {7.0f, 4.0f, 0.0f});
  EXPECT_FLOAT_EQ(mdl->cd.occ(1), 1.0f);
}

// Positions of one chain: a point, or nullopt for an undefined atom.
using ChainPoints = std::vector<std::optional<Point>>;

// Chains of one-atom residues named "CA" at the given points.
void points_model(trv::model& mdl, const std::vector<ChainPoints>& chains)
{
  std::vector<trv::test::ChainAtoms> specs;
  for (std::size_t c = 0; c < chains.size(); ++c) {
    trv::test::ChainAtoms chain{std::string(1, static_cast<char>('A' + c)), {}};
    for (const auto& p : chains[c])
      chain.residues.push_back({1, {{"CA", p.value_or(Point{undef, undef, undef}), "C"}}});
    specs.push_back(chain);
  }
  trv::test::build_atom_model(mdl, specs);
}

// The N and C atoms of a CA trace. Each case lists the atoms it expects
// placed, in the order of the draws (residue after residue, N before C),
// with the CA they start from, the CA they are drawn towards or away from
// and the factor; every other atom keeps its coordinates.
TEST_F(BuildModel, MainChainFromCaTraceEdgeCases)
{
  struct placement {
    int atom, ca, other;
    float factor;
  };
  constexpr float third = 0.33333334f;
  const auto residue = [](std::vector<std::string> names, Point ca) {
    ResidueSpec r{1, {}};
    for (const auto& n : names) r.atoms.push_back({n, n == "CA" ? ca : Point{undef, undef, undef}, "C"});
    return r;
  };
  const std::vector<std::string> ncac = {"N", "CA", "C"};
  struct trace_case {
    const char* what;
    std::vector<trv::test::ChainAtoms> chains;
    std::vector<std::pair<int, Point>> preset;  // atoms given coordinates first
    std::vector<placement> want;
  };
  const std::vector<trace_case> cases = {
      {"a one-residue chain keeps N and C; no neighbour across chains",
       {{"A", {residue(ncac, {0, 0, 0})}}, {"B", {residue(ncac, {3, 0, 0}), residue(ncac, {6, 3, 0})}}},
       {},
       {{4, 5, 8, -third}, {6, 5, 8, third}, {7, 8, 5, third}, {9, 8, 5, -third}}},
      {"an undefined CA keeps its N and C; the next N goes away from the following CA",
       {{"A", {residue(ncac, {undef, undef, undef}), residue(ncac, {3, 0, 0}), residue(ncac, {6, 3, 0})}}},
       {},
       {{4, 5, 8, -third}, {6, 5, 8, third}, {7, 8, 5, third}, {9, 8, 5, -third}}},
      {"an existing N or C is kept and draws nothing; a residue without N is passed over",
       {{"A", {residue(ncac, {0, 0, 0}), residue(ncac, {3, 0, 0}), residue({"CA", "C"}, {6, 3, 0})}}},
       {{1, {9, 9, 9}}, {6, {4, 4, 4}}},
       {{3, 2, 5, third}, {4, 5, 2, third}, {8, 7, 5, -third}}},
  };
  for (const trace_case& c : cases) {
    SCOPED_TRACE(c.what);
    trv::test::build_atom_model(*mdl, c.chains);
    for (const auto& [a, p] : c.preset) set(a, p);
    for (int a = 1; a <= mdl->cd.natm; ++a) mdl->cd.occ(a) = 0.5f;
    std::vector<Point> before;
    for (int a = 1; a <= mdl->cd.natm; ++a) before.push_back(at(a));
    std::vector<Point> want = before;
    trv::random_state replay = libs->ranstate;
    for (const placement& p : c.want) {
      const Point ca = before[static_cast<std::size_t>(p.ca - 1)];
      const Point other = before[static_cast<std::size_t>(p.other - 1)];
      Point& w = want[static_cast<std::size_t>(p.atom - 1)];
      for (int k = 0; k < 3; ++k)
        w[k] = ca[k] + (trv::ranlib_routines::ran3(replay) - 0.5f) + p.factor * (other[k] - ca[k]);
    }
    LogCapture log;
    bm::mainchain_from_ca(*mdl, libs->ranstate);
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      const bool placed = std::ranges::any_of(c.want, [&](const placement& p) { return p.atom == a; });
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(a)[k], want[static_cast<std::size_t>(a - 1)][k], 1e-5f) << a;
      EXPECT_FLOAT_EQ(mdl->cd.occ(a), placed ? 1.0f : 0.5f) << a;
    }
    EXPECT_EQ(trv::ranlib_routines::ran3(libs->ranstate), trv::ranlib_routines::ran3(replay));
    ASSERT_EQ(log.count_message(525), 1);
    const std::string& note = log.records().back();
    const std::string count = note.substr(note.rfind(':') + 1);
    EXPECT_EQ(std::stoul(count), c.want.size()) << note;
  }
}

// Interpolation along sticks whose ends are fixed by the flanks and the
// centroid: every filled atom lies at its point on the stick displaced by
// [-0.4, 0) A per axis.
TEST_F(BuildModel, InterpolationSticks)
{
  const float s2 = 1.5f * std::sqrt(2.0f), s3 = 1.5f * std::sqrt(3.0f);
  const std::nullopt_t u = std::nullopt;
  struct stick_case {
    const char* what;
    std::vector<int> methods;
    ChainPoints chain, want;  // want: the undisplaced point of each filled atom
  };
  const std::vector<stick_case> cases = {
      {"ONE_STICK ignores the atom after an inner gap",
       {2},
       {Point{0, 0, 0}, u, u, u, Point{10, 0, 0}},
       {u, Point{-s3 / 4, 0, 0}, Point{-s3 / 2, 0, 0}, Point{-3 * s3 / 4, 0, 0}, u}},
      {"TWO_STICKS splits a gap of 5 into 2 + 3",
       {3},
       {Point{0, 0, 0}, u, u, u, u, u, Point{10, 0, 0}},
       {u, Point{-s2 / 3, 0, 0}, Point{-2 * s2 / 3, 0, 0}, Point{10 + 3 * s3 / 4, 0, 0}, Point{10 + s3 / 2, 0, 0},
        Point{10 + s3 / 4, 0, 0}, u}},
      {"gaps at the chain's start and end go outwards from the nearest defined atom",
       {1, 2, 3},
       {u, u, Point{0, 0, 0}, Point{0, 3, 0}, u, u},
       {Point{0, -2 * s2 / 3, 0}, Point{0, -s2 / 3, 0}, u, u, Point{0, 3 + s2 / 3, 0}, Point{0, 3 + 2 * s2 / 3, 0}}},
  };
  for (const stick_case& c : cases)
    for (const int method : c.methods) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method));
      points_model(*mdl, {c.chain});
      bm::build_interpolation(false, libs->ranstate, mdl->cd, mdl->seq, method);
      for (int a = 1; a <= mdl->cd.natm; ++a) {
        const auto& w = c.want[static_cast<std::size_t>(a - 1)];
        const Point want = w.value_or(c.chain[static_cast<std::size_t>(a - 1)].value_or(Point{}));
        for (int k = 0; k < 3; ++k) {
          const float shift = at(a)[k] - want[k];
          if (w) {
            EXPECT_GE(shift, -0.4f - 1e-4f) << a << " axis " << k;
            EXPECT_LT(shift, 1e-4f) << a << " axis " << k;
          } else {
            EXPECT_EQ(shift, 0.0f) << a << " axis " << k;
          }
        }
      }
    }
}

// Stick ends drawn at random: around the origin for a chain without a
// defined atom (also after rebuild_all, whatever the atoms held), around
// the only defined atom otherwise; within 0.75 L per axis, plus the
// displacement of [-0.4, 0). Chains are filled separately.
TEST_F(BuildModel, InterpolationRandomEnds)
{
  const auto within = [&](int a, Point centre, int length) {
    const float reach = 0.75f * static_cast<float>(length);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(at(a)[k], centre[k] - reach - 0.4f) << a << " axis " << k;
      EXPECT_LT(at(a)[k], centre[k] + reach) << a << " axis " << k;
    }
  };
  const std::nullopt_t u = std::nullopt;
  for (const int method : {1, 2, 3}) {
    SCOPED_TRACE(method);
    const Point far{100, 100, 100}, one{50, 50, 50};
    points_model(*mdl, {{far, far, far, far}});
    bm::build_interpolation(true, libs->ranstate, mdl->cd, mdl->seq, method);
    for (int a = 1; a <= 4; ++a) within(a, {0, 0, 0}, 4);

    points_model(*mdl, {{far, Point{101, 100, 100}}, {u, u, u}, {u, one, u, u, u}});
    bm::build_interpolation(false, libs->ranstate, mdl->cd, mdl->seq, method);
    EXPECT_EQ(at(1), far);
    for (int a = 3; a <= 5; ++a) within(a, {0, 0, 0}, 3);
    for (int a = 6; a <= 10; ++a) within(a, one, 5);
    EXPECT_EQ(at(7), one);
  }
}

// Invention without a defined atom: a lone atom near the origin, a chain
// outwards from it; an undefined OXT is main chain, CB is not.
TEST_F(BuildModel, InventionWithoutDefinedAtoms)
{
  const auto near = [&](int a, Point centre) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(at(a)[k], centre[k] - 0.5f) << a;
      EXPECT_LT(at(a)[k], centre[k] + 0.5f) << a;
    }
  };
  chain_of({{"CB"}});
  undefine(1);
  bm::invent_coordinates(mdl->cd, libs->ranstate);
  near(1, {0, 0, 0});
  chain_of({{"CB", "CG", "CD", "CE"}});
  for (int a = 1; a <= 4; ++a) undefine(a);
  bm::invent_coordinates(mdl->cd, libs->ranstate);
  near(1, {0, 0, 0});
  for (int a = 2; a <= 4; ++a) near(a, at(a - 1));

  chain_of({{"N", "CA", "C", "O", "CB", "OXT"}});
  undefine(5);
  undefine(6);
  LogCapture log;
  EXPECT_TRUE(bm::invent_mainchain(mdl->cd, libs->ranstate));
  near(6, at(4));
  EXPECT_EQ(mdl->cd.x(5), undef);
  EXPECT_EQ(log.count_message(526), 1);
}

TEST_F(BuildModel, InterpolationMethods)
{
  chain_of({{"A", "B", "C", "D", "E"}});
  for (int a = 2; a <= 4; ++a) undefine(a);
  set(5, {8.0f, 4.0f, 0.0f});
  bm::build_interpolation(false, libs->ranstate, mdl->cd, mdl->seq, 1);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_LE(mdl->cd.x(1 + k), 2.0f * static_cast<float>(k));
    EXPECT_GE(mdl->cd.x(1 + k), 2.0f * static_cast<float>(k) - 0.4f);
    EXPECT_GE(mdl->cd.y(1 + k), static_cast<float>(k) - 0.4f);
  }
  // One atom between defined atoms: halfway along a 1.5 A stick away from the centroid.
  for (const int method : {1, 2, 3}) {
    chain_of({{"A", "B", "C"}});
    set(1, {0.0f, 0.0f, 0.0f});
    undefine(2);
    set(3, {0.0f, 4.0f, 0.0f});
    mdl->cd.occ(2) = 0.3f;
    bm::build_interpolation(false, libs->ranstate, mdl->cd, mdl->seq, method);
    EXPECT_NEAR(mdl->cd.y(2), -0.75f, 0.41f) << method;
    EXPECT_FLOAT_EQ(mdl->cd.occ(2), 0.3f);  // occupancies are not touched
  }
  // rebuild_all resets x only, then places every atom within 0.75 L of the origin.
  chain_of({{"A", "B", "C", "D"}});
  bm::build_interpolation(true, libs->ranstate, mdl->cd, mdl->seq, 3);
  for (int a = 1; a <= 4; ++a) EXPECT_LT(std::fabs(mdl->cd.x(a)), 3.5f);
}

// Exported commands: option errors, pseudo atoms removed on success only,
// reproducible with the same seed.
TEST_F(BuildModel, ExportedBuildCommand)
{
  chain_of({{"A", "B", "C", "D"}});
  trv::test::add_pseudo_atom(*mdl, {1, 2});
  int ierr = 0;
  trv_model_build(mdl.get(), libs.get(), "NO_SUCH_METHOD", 0, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(mdl->cd.natmtot, 5);
  trv_error_clear();
  undefine(3);
  trv_model_build(mdl.get(), libs.get(), "", 0, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(mdl->cd.natmtot, 4);
  EXPECT_EQ(mdl->psd.npsd, 0);
  EXPECT_TRUE(trv::algebra_routines::defined_r(mdl->cd.x(3)));
  set_entries({});
  trv_model_build(mdl.get(), libs.get(), "INTERNAL_COORDINATES", 1, &ierr);
  EXPECT_EQ(ierr, 0);
  for (int a = 1; a <= 4; ++a) EXPECT_TRUE(trv::algebra_routines::defined_r(mdl->cd.x(a)));
}

// A side-chain atom that no entry builds: the main chain is complete, so
// the main-chain invention places nothing but reports the atom, and the
// build ends with it invented next to its neighbour.
TEST_F(BuildModel, ExportedBuildInventsAnUnbuildableSideChainAtom)
{
  chain_of({{"N", "CA", "C", "O", "CB"}});
  set_entries({entry(1, 2, 3, 4, 1.46f, 1.23f, -60.0f, 111.0f, 120.5f)});
  set(1, {0.0f, 1.0f, 0.0f});
  undefine(4);
  undefine(5);
  LogCapture log;
  int ierr = -1;
  trv_model_build(mdl.get(), libs.get(), "INTERNAL_COORDINATES", 0, &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_NEAR(distance(at(3), at(4)), 1.23f, 1e-5f);
  for (int k = 0; k < 3; ++k) {
    EXPECT_GE(at(5)[k], at(4)[k] - 0.5f);
    EXPECT_LT(at(5)[k], at(4)[k] + 0.5f);
  }
  EXPECT_EQ(log.count_message(526), 0);
  EXPECT_EQ(log.count_message(464), 1);
}

// The shipped topology and parameters: a peptide holding all twenty
// residue types, every atom undefined, built from its internal coordinates
// alone.
class BuildOnShippedTopology : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::trvlib_dir() / "charmm22_protein.rtf"), 0);
    ASSERT_EQ(trv::test::read_parameters_path(*libs, *gr, trv::test::trvlib_dir() / "charmm22_protein.prm", true,
                                              false),
              0);
    trv::special_common::iatund = trv::atom_residue_routines::iacrmtyp("UNDF", *libs);
    trv::memory_io_data::init_io_data(io);
  }
  void TearDown() override { trv::memory_io_data::dealloc_io_data(io); }

  void generate(const std::string& codes, bool patch_default = false)
  {
    trv::test::set_alignment_entry(*aln, 1, "target", codes, *libs);
    aln->naln = aln->seq(1).nres;
    trv::alloc_routines::amaxalignment(*aln);
    ASSERT_EQ(trv::flag_of([&] {
                trv::generate_topology_module::generate_topology(0, patch_default, false, *aln, *mdl, libs.top(), io,
                                                                 *libs);
              }),
              0);
  }
  Point at(int i) { return {mdl->cd.x(i), mdl->cd.y(i), mdl->cd.z(i)}; }
  std::string atom_name(int i) { return std::string(mdl->cd.atmnam(i).view()); }
  // The equilibrium length of the bond between atoms i and j in the
  // parameter table, or a negative value.
  float parameter_length(int i, int j)
  {
    const trv::parameters& p = libs->parameters;
    const auto type = [&](int a) {
      return std::string(trv::atom_residue_routines::atmchm(a, mdl->cd.natm, mdl->iatttyp.elements(), *libs).view());
    };
    const std::string a = type(i), b = type(j);
    for (int k = 1; k <= p.nbndprm; ++k) {
      const std::string r1(p.bnd(1, k).view()), r2(p.bnd(2, k).view());
      if ((r1 == a && r2 == b) || (r1 == b && r2 == a)) return p.abnd(k);
    }
    return -1.0f;
  }

  trv::test::TopologyLibraries libs;
  trv::test::GroupRestraints gr;
  trv::test::Alignment aln;
  trv::test::Model mdl;
  trv::io_data io;
};

TEST_F(BuildOnShippedTopology, AllTwentyResidueTypesBuildWithTheirParameterGeometry)
{
  generate("ACDEFGHIKLMNPQRSTVWY");
  ASSERT_EQ(mdl->seq.nres, 20);
  int ierr = -1;
  trv_model_build(mdl.get(), libs.get(), "INTERNAL_COORDINATES", 1, &ierr);
  ASSERT_EQ(ierr, 0);
  const int natm = mdl->cd.natm;
  for (int a = 1; a <= natm; ++a) ASSERT_TRUE(trv::algebra_routines::defined_r(mdl->cd.x(a))) << atom_name(a);

  // Every atom placed by a proper entry sits at the entry's k-l length
  // from its third atom; a record that leaves the length 0 takes the
  // parameter bond length, and the shipped records agree with the
  // parameters to within 0.05 A.
  int checked = 0;
  for (int e = 1; e <= mdl->intcoor.size; ++e) {
    const trv::intcoor_entry& ic = mdl->intcoor.array(e);
    const int k = ic.atoms[2], l = ic.atoms[3];
    if (ic.improper || k < 1 || l < 1 || k > natm || l > natm) continue;
    const float length = ic.values[1], want = parameter_length(k, l);
    ASSERT_GT(want, 0.0f) << atom_name(k) << "-" << atom_name(l);
    EXPECT_NEAR(distance(at(k), at(l)), length, 1e-3f) << atom_name(k) << "-" << atom_name(l) << " entry " << e;
    EXPECT_NEAR(length, want, 0.05f) << atom_name(k) << "-" << atom_name(l) << " entry " << e;
    ++checked;
  }
  EXPECT_GT(checked, 100);

  // Chirality: every improper entry between defined atoms (N-C-CA-CB of the
  // L residues, the CB centres of Thr and Ile among them) keeps the sign of
  // its dihedral.
  int centres = 0;
  for (int e = 1; e <= mdl->intcoor.size; ++e) {
    const trv::intcoor_entry& ic = mdl->intcoor.array(e);
    if (!ic.improper || std::fabs(ic.values[2]) < 30.0f || std::fabs(ic.values[2]) > 150.0f) continue;
    if (std::ranges::any_of(ic.atoms, [&](int a) { return a < 1 || a > natm; })) continue;
    const float measured = dihedral(at(ic.atoms[0]), at(ic.atoms[1]), at(ic.atoms[2]), at(ic.atoms[3]));
    EXPECT_GT(measured * ic.values[2], 0.0f) << atom_name(ic.atoms[2]) << "-" << atom_name(ic.atoms[3]) << " entry "
                                             << e;
    ++centres;
  }
  EXPECT_GT(centres, 19);

  // Ring-closing bonds come within 0.1 A of their parameter length.
  // (residue number in the peptide, atoms)
  const std::vector<std::tuple<int, std::string, std::string>> rings = {
      {5, "CD2", "CE2"}, {20, "CD2", "CE2"}, {19, "CD2", "CE2"}, {7, "CD2", "NE2"}, {13, "CD", "N"}};
  for (const auto& [res, a1, a2] : rings) {
    int i = 0, j = 0;
    const int last = res == mdl->seq.nres ? natm : mdl->cd.iatmr1(res + 1) - 1;
    for (int a = mdl->cd.iatmr1(res); a <= last; ++a) {
      if (atom_name(a) == a1) i = a;
      if (atom_name(a) == a2) j = a;
    }
    ASSERT_TRUE(i > 0 && j > 0) << res;
    EXPECT_NEAR(distance(at(i), at(j)), parameter_length(i, j), 0.1f) << res << " " << a1 << "-" << a2;
  }
}

// The C-terminal patch keeps the last residue's O and adds OXT: built from
// internal coordinates alone, both sit at the parameter C-O length, OXT in
// the plane of CA, C and O at the carboxylate's O-C-O angle.
TEST_F(BuildOnShippedTopology, LastResidueCarriesOAndOxtInOnePlane)
{
  generate("AG", true);
  int ierr = -1;
  trv_model_build(mdl.get(), libs.get(), "INTERNAL_COORDINATES", 1, &ierr);
  ASSERT_EQ(ierr, 0);
  const int last = mdl->seq.nres;
  const auto find = [&](const char* name) {
    return trv::atom_residue_routines::find_atom_name(mdl->cd, mdl->seq.nres, last, name);
  };
  const int ca = find("CA"), c = find("C"), o = find("O"), oxt = find("OXT");
  ASSERT_TRUE(ca > 0 && c > 0 && o > 0 && oxt > 0);
  EXPECT_EQ(find("OT1"), 0);
  for (const int a : {ca, c, o, oxt}) ASSERT_TRUE(trv::algebra_routines::defined_r(mdl->cd.x(a))) << atom_name(a);
  EXPECT_NEAR(parameter_length(c, oxt), 1.26f, 1e-4f);
  EXPECT_NEAR(distance(at(c), at(oxt)), parameter_length(c, oxt), 1e-3f);
  EXPECT_NEAR(distance(at(c), at(o)), parameter_length(c, o), 1e-3f);
  EXPECT_NEAR(std::fabs(dihedral(at(o), at(ca), at(c), at(oxt))), 180.0f, 0.01f);
  // O-C-OXT from the two sides of the isosceles triangle.
  const float half = std::asin(0.5f * distance(at(o), at(oxt)) / parameter_length(c, o)) * 57.29578f;
  EXPECT_NEAR(2.0f * half, 124.0f, 0.05f);
}

// A tripeptide whose entries carry the exact distances, angles and
// dihedrals of a reference structure (the shipped build with every atom
// displaced at random by up to 0.2 A per axis, so that no value is the
// topology's; terminal patches, so that every atom has an entry) is rebuilt
// from its seeds to that structure.
TEST_F(BuildOnShippedTopology, TripeptideRebuiltFromMeasuredInternalCoordinates)
{
  generate("TIW", true);
  int ierr = -1;
  trv_model_build(mdl.get(), libs.get(), "INTERNAL_COORDINATES", 1, &ierr);
  ASSERT_EQ(ierr, 0);
  const int natm = mdl->cd.natm;
  trv::test::Lcg g(53);
  std::vector<std::array<double, 3>> ref;
  for (int a = 1; a <= natm; ++a) {
    std::array<double, 3> p{mdl->cd.x(a), mdl->cd.y(a), mdl->cd.z(a)};
    for (double& c : p) c += 0.4 * g.uniform() - 0.2;
    ref.push_back(p);
  }
  using v3 = std::array<double, 3>;
  const auto sub = [](v3 p, v3 q) { return v3{p[0] - q[0], p[1] - q[1], p[2] - q[2]}; };
  const auto dot = [](v3 p, v3 q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  const auto cross = [](v3 p, v3 q) {
    return v3{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
  };
  const auto pos = [&](int a) { return ref[static_cast<std::size_t>(a - 1)]; };
  const auto length = [&](int a, int b) { return std::sqrt(dot(sub(pos(a), pos(b)), sub(pos(a), pos(b)))); };
  const auto angle = [&](int a, int b, int c) {
    const v3 u = sub(pos(a), pos(b)), w = sub(pos(c), pos(b));
    return std::acos(dot(u, w) / std::sqrt(dot(u, u) * dot(w, w))) * 180.0 / std::numbers::pi;
  };
  const auto torsion = [&](int a, int b, int c, int d) {
    const v3 b1 = sub(pos(b), pos(a)), b2 = sub(pos(c), pos(b)), b3 = sub(pos(d), pos(c));
    const v3 n1 = cross(b1, b2), n2 = cross(b2, b3);
    return std::atan2(std::sqrt(dot(b2, b2)) * dot(b1, n2), dot(n1, n2)) * 180.0 / std::numbers::pi;
  };
  // Every value whose atoms the model has (an entry reaching into a
  // missing neighbour residue still gives the seeds their values).
  const auto in_model = [&](std::initializer_list<int> atoms) {
    return std::ranges::all_of(atoms, [&](int a) { return a >= 1 && a <= natm; });
  };
  int complete = 0;
  for (int e = 1; e <= mdl->intcoor.size; ++e) {
    trv::intcoor_entry& ic = mdl->intcoor.array(e);
    const auto [i, j, k, l] = ic.atoms;
    const int m = ic.improper ? k : j;  // the partner of i in dist1, the vertex of angle1
    const int n = ic.improper ? j : k;
    if (in_model({i, m})) ic.values[0] = static_cast<float>(length(i, m));
    if (in_model({k, l})) ic.values[1] = static_cast<float>(length(k, l));
    if (in_model({i, j, k, l})) ic.values[2] = static_cast<float>(torsion(i, j, k, l));
    if (in_model({i, m, n})) ic.values[3] = static_cast<float>(angle(i, m, n));
    if (in_model({j, k, l})) ic.values[4] = static_cast<float>(angle(j, k, l));
    complete += in_model({i, j, k, l}) ? 1 : 0;
  }
  EXPECT_GE(complete, natm - 3);

  trv_model_build_ic(mdl.get(), libs.get(), 1, &ierr);
  ASSERT_EQ(ierr, 0);
  std::vector<float> x1, y1, z1, x3(static_cast<std::size_t>(natm)), y3(x3), z3(x3);
  for (const auto& p : ref) {
    x1.push_back(static_cast<float>(p[0]));
    y1.push_back(static_cast<float>(p[1]));
    z1.push_back(static_cast<float>(p[2]));
  }
  for (int a = 1; a <= natm; ++a) ASSERT_TRUE(trv::algebra_routines::defined_r(mdl->cd.x(a))) << atom_name(a);
  const auto fit = trv::fit_routines::fitr(true, x1.data(), y1.data(), z1.data(), mdl->cd.x.data(), mdl->cd.y.data(),
                                           mdl->cd.z.data(), x3.data(), y3.data(), z3.data(), natm);
  EXPECT_LT(fit.rms_after, 1e-3f);  // about 1e-6 in single precision
}

// fillic: rows matched by atom types, wildcards, either order, first
// match; dihedrals never filled; a missing row leaves 0 with message 475.
TEST_F(BuildOnShippedTopology, FillicTakesTheFirstMatchingParameterRow)
{
  trv::test::TopologyLibraries plibs;
  trv::test::GroupRestraints none;
  ASSERT_EQ(trv::test::read_parameters_text(*plibs, *none, R"(* fill test
*
BONDS
X     CT1    100.0   1.111
CT2   NH1    200.0   1.222
NH1   CT2    300.0   9.999
ANGLES
CT3   CT1   NH1    50.0   111.0
END
)"),
            0);
  trv::test::Model m;
  ResidueSpec r{1, {}};
  const std::vector<std::string> types = {"CT1", "CT2", "NH1", "CT3", "OH1"};
  float k = 0.0f;
  for (const auto& t : types) r.atoms.push_back({t, {k++, 0.0f, 0.0f}, "C"});
  trv::test::build_model(*m, {r});
  for (int a = 1; a <= 5; ++a)
    m->iatttyp(a) = trv::atom_residue_routines::iacrmtyp(types[static_cast<std::size_t>(a - 1)], *plibs);
  std::vector<trv::intcoor_entry> entries = {
      entry(4, 1, 3, 2, 0, 0, 0, 0, 0),  // CT3-CT1 by the wildcard, NH1-CT2 reversed and first, CT3-CT1-NH1
      entry(1, 2, 3, 5, 0, 0, 0, 0, 0),  // NH1-OH1 has no row
  };
  LogCapture log;
  bm::fillic(entries, plibs->parameters, m->iatttyp.elements(), 5, *plibs);
  EXPECT_FLOAT_EQ(entries[0].values[0], 1.111f);
  EXPECT_FLOAT_EQ(entries[0].values[1], 1.222f);
  EXPECT_FLOAT_EQ(entries[0].values[3], 111.0f);
  EXPECT_FLOAT_EQ(entries[0].values[4], 0.0f);  // CT1-NH1-CT2 has no row
  EXPECT_FLOAT_EQ(entries[0].values[2], 0.0f);  // the dihedral stays
  EXPECT_FLOAT_EQ(entries[1].values[0], 1.111f);
  EXPECT_FLOAT_EQ(entries[1].values[1], 0.0f);
  EXPECT_GE(log.count_message(475), 2);
  // A value already set is kept.
  entries[0].values[0] = 2.5f;
  bm::fillic(entries, plibs->parameters, m->iatttyp.elements(), 5, *plibs);
  EXPECT_FLOAT_EQ(entries[0].values[0], 2.5f);
}

}  // namespace
