// The disulfide search and, built on it, the disulfide patching of a model
// (patch_ss_model_module).
#include "topology/disulfide_routines.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "runtime/failure.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"
#include "topology/patch_module.hpp"
#include "topology/patch_ss_model_module.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace {

namespace ds = trv::disulfide_routines;
using trv::test::LogCapture;

// Residue type numbers passed to genseg; place_sg looks for SG in the cys residues, and the CB
// lookup uses the ala residue.
constexpr int ala = 1, cys = 2;
// The coordinate value the search treats as undefined; two undefined positions count as 0 apart.
constexpr float undefined = -999.0f;

// Copies the 1-based columns iss(1, k) and iss(2, k) for k up to count into plain pairs, so a
// whole result compares in one EXPECT_EQ.
std::vector<std::pair<int, int>> pairs_of(const ds::pair_list& pairs)
{
  std::vector<std::pair<int, int>> out;
  for (int k = 1; k <= pairs.count; ++k) out.emplace_back(pairs.iss(1, k), pairs.iss(2, k));
  return out;
}

TEST(DisulfideSearch, StrictCutoffUndefinedCoordinatesAndMissingAtoms)
{
  trv::test::load_messages();
  struct Case {
    float x2;
    bool paired;
  };
  // Distances 2.03 and 2.4 pair and 2.5 does not, so a distance of 2.5 is not within
  // disulfide_cutoff.
  for (const Case& c : {Case{2.03f, true}, Case{2.4f, true}, Case{2.5f, false}}) {
    const std::vector<float> x = {0.0f, c.x2}, y = {0.0f, 0.0f}, z = {0.0f, 0.0f};
    ds::pair_list pairs;
    ds::fndss(pairs, 2, std::vector<int>{1, 2}, x, y, z, ds::disulfide_cutoff);
    EXPECT_EQ(pairs.count, c.paired ? 1 : 0) << c.x2;
  }
  // Undefined coordinates are 0 apart; position 2 has no atom.
  const std::vector<float> u = {undefined, 50.0f, undefined};
  ds::pair_list pairs;
  // An atom index of 0 marks a position without an SG atom and is skipped; positions 1 and 3 both
  // hold undefined coordinates and pair, whatever lies at position 2.
  ds::fndss(pairs, 3, std::vector<int>{1, 0, 3}, u, u, u, ds::disulfide_cutoff);
  EXPECT_EQ(pairs_of(pairs), (std::vector<std::pair<int, int>>{{1, 3}}));
  // The list's capacity after this search is 64.
  EXPECT_EQ(pairs.capacity, 64);
}

TEST(DisulfideSearch, AtomBeyondTheModelStopsTheSearchKeepingEarlierPairs)
{
  trv::test::load_messages();
  const std::vector<float> zero(3, 0.0f);
  ds::pair_list pairs;
  LogCapture log;
  // Atom 9 lies beyond the 3-atom model, so the search raises message 299 and the error flag when
  // it reaches it; the pair (1, 2) found before that stays in the list.
  EXPECT_EQ(trv::flag_of([&] { ds::fndss(pairs, 3, std::vector<int>{1, 2, 9, 3}, zero, zero, zero, 2.5f); }), 1);
  EXPECT_EQ(log.count_message(299), 1);
  EXPECT_TRUE(log.contains("Atom index       9 ")) << log.text();
  EXPECT_EQ(pairs_of(pairs), (std::vector<std::pair<int, int>>{{1, 2}}));
}

// A chain of the given types from the mini topology; every atom placed
// apart (10 Angstrom per residue) except the SG atoms the test places.
class DisulfidePatching : public ::testing::Test {
protected:
  // Every test starts from a freshly read mini topology; TearDown switches the notes off again.
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
    trv_log_set(1, 1);  // notes (522) on
  }
  void TearDown() override { trv_log_set(1, 0); }
  void generate(const std::vector<int>& types)
  {
    // After generation, x follows the residue number and y grows by 0.1 per atom index, so only SG
    // atoms that place_sg moves can come within the cutoff of another residue.
    ASSERT_EQ(trv::flag_of([&] { trv::patch_module::genseg(true, {}, 0, *mdl, libs.top(), types, *aln, *libs); }), 0);
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      mdl->cd.x(a) = 10.0f * static_cast<float>(mdl->cd.iresatm(a));
      mdl->cd.y(a) = 0.1f * static_cast<float>(a);
      mdl->cd.z(a) = 0.0f;
    }
  }
  // Places the SG atom of residue r.
  void place_sg(int r, std::array<float, 3> xyz)
  {
    // find_atom_name gives 0 when residue r has no SG, and the assertion turns that into a test
    // failure.
    const int sg = trv::atom_residue_routines::find_atom_name(mdl->cd, mdl->seq.nres, r, "SG");
    ASSERT_GT(sg, 0);
    mdl->cd.x(sg) = xyz[0];
    mdl->cd.y(sg) = xyz[1];
    mdl->cd.z(sg) = xyz[2];
  }
  // Returns the error flag the patching leaves: 0 on success, 1 when it raised an error.
  int run() { return trv::flag_of([&] { trv::patch_ss_model_module::patch_ss_model(*mdl, libs.top(), *libs); }); }
  std::vector<std::pair<int, int>> recorded()
  {
    std::vector<std::pair<int, int>> out;
    for (int k = 1; k <= mdl->nss; ++k) out.emplace_back(mdl->iss(1, k), mdl->iss(2, k));
    return out;
  }

  trv::test::TopologyLibraries libs;
  trv::test::Model mdl;
  trv::test::Alignment aln;
};

TEST_F(DisulfidePatching, PairsCloserThanTheCutoffArePatched)
{
  generate({cys, ala, cys, cys});
  place_sg(1, {0.0f, 50.0f, 0.0f});
  place_sg(3, {2.4f, 50.0f, 0.0f});
  // Residue 3's SG is 2.4 from residue 1's and 2.5 from residue 4's, so only 1-3 is close enough.
  place_sg(4, {2.4f, 52.5f, 0.0f});  // 2.5 from residue 3: no pair
  // ALA's CB right at residue 1's SG: only SG atoms take part.
  const int cb = trv::atom_residue_routines::find_atom_name(mdl->cd, mdl->seq.nres, 2, "CB");
  mdl->cd.x(cb) = 0.0f;
  mdl->cd.y(cb) = 50.0f;
  LogCapture log;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(recorded(), (std::vector<std::pair<int, int>>{{1, 3}}));
  // One 522 note reports the model's disulfides; after patching, the first atom of residue 1's
  // seventh dihedral entry is residue 1's CB.
  EXPECT_EQ(log.count_message(522), 1);
  EXPECT_TRUE(log.contains("model:       1")) << log.text();
  EXPECT_EQ(mdl->idihres(1, 7, 1), trv::atom_residue_routines::find_atom_name(mdl->cd, mdl->seq.nres, 1, "CB"));
}

TEST_F(DisulfidePatching, ResidueInTwoPairsPatchesNothing)
{
  generate({cys, cys, ala, cys});
  place_sg(1, {0.0f, 50.0f, 0.0f});
  place_sg(2, {2.0f, 50.0f, 0.0f});
  place_sg(4, {1.0f, 51.0f, 0.0f});
  const int natm = mdl->cd.natm;
  LogCapture log;
  // All three SG atoms are within reach of each other (2.0, 1.41 and 1.41 apart), so a residue
  // falls in two pairs: 523 is raised and neither the pair list nor the atom count changes.
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(log.count_message(523), 1);
  EXPECT_EQ(mdl->nss, 0);
  EXPECT_EQ(mdl->cd.natm, natm);
}

TEST_F(DisulfidePatching, UndefinedSgCoordinatesPair)
{
  generate({cys, ala, cys});
  place_sg(1, {undefined, undefined, undefined});
  place_sg(3, {undefined, undefined, undefined});
  ASSERT_EQ(run(), 0);
  // Two undefined SG positions count as 0 apart and are patched like any close pair.
  EXPECT_EQ(recorded(), (std::vector<std::pair<int, int>>{{1, 3}}));
}

TEST_F(DisulfidePatching, ThreeUndefinedSgAtomsPatchNothing)
{
  generate({cys, cys, cys});
  for (int r = 1; r <= 3; ++r) place_sg(r, {undefined, undefined, undefined});
  LogCapture log;
  // Three undefined SG atoms are all 0 apart, so each one pairs twice and 523 follows.
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(log.count_message(523), 1);
  EXPECT_EQ(mdl->nss, 0);
}

TEST_F(DisulfidePatching, RecordedPairsAreLeftAloneAndStillCounted)
{
  generate({cys, ala, cys, ala});
  place_sg(1, {0.0f, 50.0f, 0.0f});
  place_sg(3, {2.0f, 50.0f, 0.0f});
  ASSERT_EQ(run(), 0);
  const int natm = mdl->cd.natm, nbond = mdl->topo.nbond;
  // Patching renumbers the atoms, so the SG atoms are placed again under their new indices before
  // the second run.
  place_sg(1, {0.0f, 50.0f, 0.0f});  // the patch renumbered the atoms
  place_sg(3, {2.0f, 50.0f, 0.0f});
  LogCapture log;
  ASSERT_EQ(run(), 0);
  // The second run finds 1-3 again, reports it as already recorded with 481 and adds neither atoms
  // nor bonds, while 522 still counts it.
  EXPECT_EQ(log.count_message(481), 1);
  EXPECT_EQ(log.count_message(522), 1);
  EXPECT_EQ(recorded(), (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_EQ(mdl->cd.natm, natm);
  EXPECT_EQ(mdl->topo.nbond, nbond);

  // Far apart now: nothing found, the earlier disulfide still reported.
  place_sg(3, {20.0f, 50.0f, 0.0f});
  log.clear();
  ASSERT_EQ(run(), 0);
  // With no close pair found, 522 still reports the disulfide recorded before, and 481 is not
  // raised.
  EXPECT_EQ(log.count_message(522), 1);
  EXPECT_EQ(log.count_message(481), 0);

  trv::test::Model empty;
  // A model without residues is refused with 582.
  EXPECT_EQ(trv::flag_of([&] { trv::patch_ss_model_module::patch_ss_model(*empty, libs.top(), *libs); }), 1);
  EXPECT_EQ(log.count_message(582), 1);
}

}  // namespace
