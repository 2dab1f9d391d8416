// Random displacement and unbuilding of selected atoms: the zero
// deviation, the caps per residue type, the cube of a negative deviation,
// rigid bodies moved whole, repeated atoms, reproducibility, bad indices,
// absurd deviations, and the exported functions.
#include "build/randomize_xyz_module.hpp"
#include "build/unbuild_model_module.hpp"

#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>
#include <tarvesse/selection.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

namespace rx = trv::randomize_xyz_module;
using trv::test::LogCapture;
using Xyz = std::vector<std::array<float, 3>>;

class RandomizeXyz : public ::testing::Test {
protected:
  // Every test starts from the three-residue model and seed -17, so a later seed(-17) reproduces
  // the first run's draws.
  void SetUp() override {
    trv::test::load_messages();
    trv_error_clear();
    trv_log_set(1, 1); // notes
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    build(mdl);
    seed(-17);
  }
  // ALA, TYR, ALA with ten atoms each, spread along x.
  void build(trv::test::Model &m) {
    std::vector<trv::test::ResidueSpec> residues;
    for (const char *name : {"ALA", "TYR", "ALA"}) {
      trv::test::ResidueSpec res{
          trv::atom_residue_routines::istr2int(name, *libs), {}};
      for (int k = 0; k < 10; ++k) {
        // Atom index i (from 1) sits at p = i - 1, that is at (p, p / 2, -p); for example atom 6
        // has x = 5.
        const float p = float(residues.size() * 10 + k);
        res.atoms.push_back({"A" + std::to_string(k), {p, 0.5f * p, -p}});
      }
      residues.push_back(res);
    }
    trv::test::build_model(*m, residues);
  }
  void seed(int s) {
    // The whole random state is reset before the seed is set, so equal seeds give equal sequences.
    libs->ranstate = {};
    libs->ranstate.ranseed = s;
  }
  Xyz xyz(trv::test::Model &m) {
    Xyz out;
    for (int i = 1; i <= m->cd.natm; ++i)
      out.push_back({m->cd.x(i), m->cd.y(i), m->cd.z(i)});
    return out;
  }
  int run(const std::vector<int> &atoms, float deviation, trv::test::Model &m) {
    return trv::flag_of(
        [&] { rx::randomize_xyz(*m, atoms, deviation, *libs); });
  }
  std::vector<int> all() {
    // Atoms 1 to 30, every atom of the model.
    std::vector<int> v(30);
    std::iota(v.begin(), v.end(), 1);
    return v;
  }

  trv::test::Libraries libs;
  trv::test::Model mdl;
};

TEST_F(RandomizeXyz, ZeroDeviationWritesANoteAndDrawsNothing) {
  const Xyz before = xyz(mdl);
  const trv::random_state state = libs->ranstate;
  LogCapture log;
  EXPECT_EQ(run(all(), 0.0f, mdl), 0);
  // A deviation of 1e-6 is treated as zero, so the invalid index 99 causes no failure.
  EXPECT_EQ(run({99}, 1e-6f, mdl),
            0); // below the zero threshold the list is not even checked
  EXPECT_EQ(log.count_message(499), 2);
  EXPECT_EQ(log.count_message(498), 0);
  EXPECT_EQ(xyz(mdl), before);
  // A bytewise equal random state shows that no number was drawn.
  EXPECT_EQ(std::memcmp(&state, &libs->ranstate, sizeof state), 0);
}

TEST_F(RandomizeXyz, PositiveDeviationCapsRingResidues) {
  struct Case {
    float deviation, ring_cap, other_cap;
  } cases[] = {{2.0f, 0.5f, 2.0f}, {0.3f, 0.3f, 0.3f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.deviation);
    build(mdl);
    const Xyz before = xyz(mdl);
    LogCapture log;
    ASSERT_EQ(run(all(), c.deviation, mdl), 0);
    EXPECT_EQ(log.count_message(498), 1);
    EXPECT_EQ(log.count_message(496), 1);
    const Xyz after = xyz(mdl);
    float largest_other = 0.0f;
    for (int i = 0; i < 30; ++i) {
      // Indices 10 to 19 are the atoms of TYR, the middle residue.
      const float cap = (i >= 10 && i < 20) ? c.ring_cap : c.other_cap;
      for (int a = 0; a < 3; ++a) {
        const float shift = std::fabs(after[i][a] - before[i][a]);
        EXPECT_LE(shift, cap + 1e-5f) << i;
        if (i < 10 || i >= 20)
          largest_other = std::max(largest_other, shift);
      }
    }
    // Over twenty atoms with three axes each, some shift must exceed 0.6 of the cap, which shows
    // the range is not shrunk.
    EXPECT_GT(largest_other,
              0.6f * c.other_cap); // the others use their whole range
  }
}

TEST_F(RandomizeXyz, NegativeDeviationPlacesAtomsInTheCube) {
  LogCapture log;
  // A negative deviation places the listed atoms anywhere in the cube of half-side 1.5 centred on
  // the origin, not near their old positions; unlisted atom 6 keeps x = 5.
  ASSERT_EQ(run({5, 25}, -1.5f, mdl), 0);
  EXPECT_EQ(log.count_message(497), 1);
  for (const int i : {5, 25})
    for (const float v : {mdl->cd.x(i), mdl->cd.y(i), mdl->cd.z(i)})
      EXPECT_LE(std::fabs(v), 1.5f);
  EXPECT_EQ(mdl->cd.x(6), 5.0f);

  // Absurd deviations keep every coordinate finite.
  for (const float d : {1e30f, -1e30f, 3e38f}) {
    ASSERT_EQ(run(all(), d, mdl), 0);
    for (const auto &p : xyz(mdl))
      for (const float v : p)
        EXPECT_TRUE(std::isfinite(v)) << d;
  }
}

TEST_F(RandomizeXyz, SameSeedSameResultAndRepeatedAtomsMoveOnce) {
  trv::test::Model twin;
  build(twin);
  // Atom 3 is listed twice and the twin's list has another order, yet both models end up equal:
  // each atom moves once, and list order does not change the result.
  ASSERT_EQ(run({3, 12, 3, 28}, 1.0f, mdl), 0);
  seed(-17);
  ASSERT_EQ(run({28, 12, 3}, 1.0f, twin), 0);
  EXPECT_EQ(xyz(mdl), xyz(twin));
}

TEST_F(RandomizeXyz, RigidBodiesMoveWholeBeforeTheFreeAtoms) {
  trv::test::add_rigid_body(*mdl, {1, 2, 3});
  const Xyz before = xyz(mdl);
  // Listing atom 2 moves its whole rigid body (atoms 1 to 3) by one shared translation; free atom
  // 4 moves, and unlisted atom 5 does not.
  ASSERT_EQ(run({2, 4}, 1.0f, mdl), 0);
  const Xyz after = xyz(mdl);
  for (int a = 0; a < 3; ++a) {
    const float shift = after[0][a] - before[0][a];
    EXPECT_NEAR(after[1][a] - before[1][a], shift, 1e-4f);
    EXPECT_NEAR(after[2][a] - before[2][a], shift, 1e-4f);
  }
  EXPECT_NE(after[0], before[0]);
  EXPECT_NE(after[3], before[3]);
  EXPECT_EQ(after[4], before[4]);
}

TEST_F(RandomizeXyz, BadIndexMovesNothing) {
  const Xyz before = xyz(mdl);
  // Index 31 is past the 30 atoms; the whole list is rejected before anything moves, so even atom
  // 1 keeps its place.
  EXPECT_EQ(run({1, 31}, 1.0f, mdl), 1);
  EXPECT_NE(trv::test::current_error().message.find("596E>"), std::string::npos)
      << trv::test::current_error().message;
  EXPECT_EQ(xyz(mdl), before);
}

TEST_F(RandomizeXyz, ExportedFunctions) {
  // The same seed twice on identical models.
  trv::test::Model twin;
  build(twin);
  const std::vector<int> list = all();
  int ierr = -1;
  // Arguments are model, libraries, atom list, list length, deviation and error flag.
  trv_randomize_xyz(mdl.get(), libs.get(), list.data(), 30, 0.7f, &ierr);
  EXPECT_EQ(ierr, 0);
  seed(-17);
  trv_randomize_xyz(twin.get(), libs.get(), list.data(), 30, 0.7f, &ierr);
  EXPECT_EQ(xyz(mdl), xyz(twin));

  // Unbuilding: only the listed atoms' coordinates, all of them.
  const float occupancy = mdl->cd.occ(7);
  const Xyz before = xyz(mdl);
  const int some[] = {7, 9};
  trv_selection_unbuild(mdl.get(), some, 2);
  for (const int i : some)
    EXPECT_EQ(xyz(mdl)[i - 1],
              (std::array<float, 3>{-999.0f, -999.0f, -999.0f}));
  EXPECT_EQ(mdl->cd.occ(7), occupancy);
  // Index 7 is atom 8, which lies between the unbuilt atoms 7 and 9 and stays put.
  EXPECT_EQ(xyz(mdl)[7], before[7]);
  const Xyz unbuilt = xyz(mdl);
  // A count of 0 changes nothing; the list {1, 0} contains the invalid index 0, so it is refused
  // and atom 1 is not unbuilt either.
  trv_selection_unbuild(mdl.get(), some, 0);
  const int bad[] = {1, 0};
  trv_selection_unbuild(mdl.get(), bad, 2);
  EXPECT_NE(trv::test::current_error().message.find("596E>"), std::string::npos)
      << trv::test::current_error().message;
  EXPECT_EQ(xyz(mdl), unbuilt);

  trv::test::Model empty;
  // A model without atoms is refused with 582E> and ierr set to 1.
  trv_randomize_xyz(empty.get(), libs.get(), list.data(), 30, 0.7f, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(trv::test::current_error().message.find("582E>"), std::string::npos)
      << trv::test::current_error().message;
}

} // namespace
