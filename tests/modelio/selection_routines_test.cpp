// Atom selections: index checks, per-atom and per-residue arrays, the
// energy selection with pseudo atoms, the optimize selection with rigid
// bodies.
#include "modelio/selection_routines.hpp"

#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace sr = trv::selection_routines;

// Copies entries 1..n of a 1-based index array; n is the selection's count, which may be less than
// the array's length.
std::vector<int> inds_of(const trv::Array<std::int32_t, 1>& inds, int n)
{
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(inds(i));
  return v;
}

class Selections : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    // Chain A: five residues of two atoms each, atom a at x = a.
    trv::test::build_model(*mdl, {{"A", 1, 5, 1, 2}});
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      // Setting x equal to the atom index gives the rigid-body test exact centres and offsets.
      mdl->cd.x(a) = static_cast<float>(a);
      mdl->cd.y(a) = mdl->cd.z(a) = 0.0f;
    }
  }
  void TearDown() override
  {
    // Runs even after a constructor threw; EmptyModel shows that freeing the same selection twice
    // is accepted.
    sr::free_energy_selection(esel);
    sr::free_optimize_selection(osel);
  }

  trv::test::Model mdl;
  trv::energy_selection esel;
  trv::optimize_selection osel;
  trv::test::LogCapture log;
};

TEST_F(Selections, EmptyListsWorkEverywhere)
{
  const std::vector<int> none;
  EXPECT_NO_THROW(sr::selection_check(*mdl, none));
  // Both arrays start all true, so the checks below show that the setters clear every entry, not
  // only the listed ones.
  std::vector<trv::logical> picres(5, true), picatm(10, true);
  sr::selection_set_picres(*mdl, none, picres);
  sr::selection_set_picatm(*mdl, none, picatm);
  for (auto l : picres) EXPECT_FALSE(l);
  for (auto l : picatm) EXPECT_FALSE(l);
  sr::new_energy_selection(*mdl, none, esel);
  EXPECT_EQ(esel.natm_sel, 0);
  EXPECT_EQ(esel.npsd_sel, 0);
  sr::new_optimize_selection(*mdl, none, osel);
  EXPECT_EQ(osel.natm_free, 0);
  EXPECT_EQ(osel.nrigid_sel, 0);
  EXPECT_EQ(osel.nstate, 0);
}

TEST_F(Selections, DuplicatesCountOnceInAscendingOrder)
{
  const std::vector<int> list = {3, 1, 2, 3};
  sr::new_energy_selection(*mdl, list, esel);
  EXPECT_EQ(inds_of(esel.inds, esel.natm_sel), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(esel.picatm(3));
  EXPECT_FALSE(esel.picatm(4));
  sr::new_optimize_selection(*mdl, list, osel);
  EXPECT_EQ(inds_of(osel.inds, osel.natm_free), (std::vector<int>{1, 2, 3}));
  // Nine state values: three coordinates for each of the three free atoms.
  EXPECT_EQ(osel.nstate, 9);

  std::vector<trv::logical> picres(5);
  // Atoms 3 and 4 lie in residue 2 and atom 10 in residue 5, so entries 1 and 4 are set.
  sr::selection_set_picres(*mdl, std::vector<int>{3, 4, 10}, picres);
  EXPECT_EQ((std::vector<bool>{picres[0], picres[1], picres[2], picres[3], picres[4]}),
            (std::vector<bool>{false, true, false, false, true}));
}

TEST_F(Selections, PseudoAtomsFollowTheirDefiningAtoms)
{
  // Pseudo atoms are numbered after the ten real atoms, so this one is atom 10 + k. Listing atom
  // 5, one of its defining atoms, brings it in; the second pseudo atom's atoms 7 and 8 are not
  // listed.
  const int k = trv::test::add_pseudo_atom(*mdl, {4, 5});
  trv::test::add_pseudo_atom(*mdl, {7, 8});
  sr::new_energy_selection(*mdl, std::vector<int>{5}, esel);
  EXPECT_EQ(esel.natm_sel, 2);
  EXPECT_EQ(esel.npsd_sel, 1);
  EXPECT_EQ(inds_of(esel.inds, esel.natm_sel), (std::vector<int>{5, 10 + k}));
  // A listed pseudo atom without a selected defining atom stays, uncounted.
  sr::new_energy_selection(*mdl, std::vector<int>{12}, esel);
  // Atom 12 is the second pseudo atom, and neither 7 nor 8 is listed, so it is kept but not
  // counted in npsd_sel.
  EXPECT_EQ(inds_of(esel.inds, esel.natm_sel), (std::vector<int>{12}));
  EXPECT_EQ(esel.npsd_sel, 0);
  // Listed pseudo atoms never become free atoms.
  sr::new_optimize_selection(*mdl, std::vector<int>{2, 11}, osel);
  EXPECT_EQ(inds_of(osel.inds, osel.natm_free), (std::vector<int>{2}));
}

TEST_F(Selections, RigidBodies)
{
  trv::rigid_body& body = trv::test::add_rigid_body(*mdl, {3, 4});
  sr::new_optimize_selection(*mdl, std::vector<int>{4, 3}, osel);
  EXPECT_EQ(osel.natm_free, 0);
  EXPECT_EQ(osel.nrigid_sel, 1);
  // Six state values for the one body, against three for each free atom above.
  EXPECT_EQ(osel.nstate, 6);
  EXPECT_TRUE(body.selected);
  // Atoms 3 and 4 sit at x = 3 and 4, so the centre is at 3.5 and each atom lies 0.5 from it.
  EXPECT_FLOAT_EQ(body.pos[0], 3.5f);
  EXPECT_FLOAT_EQ(body.bodypos(1, 1), -0.5f);
  EXPECT_FLOAT_EQ(body.bodypos(1, 2), 0.5f);
  EXPECT_FLOAT_EQ(body.quat[3], 1.0f);
  // Two atoms of mass 0.012011 each. About an axis across x, each atom contributes m·0.25, giving
  // 2·0.012011·0.25 = 0.012011·0.5. About x itself, along which both atoms lie, the moment is
  // zero.
  EXPECT_FLOAT_EQ(body.mass, 2 * 0.012011f);
  EXPECT_FLOAT_EQ(body.inertia[1], 0.012011f * 0.5f);
  EXPECT_FLOAT_EQ(body.inertia[0], 0.0f);

  // A body with an unlisted atom moves whole (698); an unlisted body stays.
  trv::rigid_body& other = trv::test::add_rigid_body(*mdl, {7, 8});
  log.clear();
  // Atom 3 brings in the whole body {3,4}, with warning 698 for atom 4, so only atom 5 stays free;
  // body {7,8} is not listed and stays unselected.
  sr::new_optimize_selection(*mdl, std::vector<int>{3, 5}, osel);
  EXPECT_TRUE(log.contains("check_s_698W> Rigid body only partly selected (atom       4 is not)")) << log.text();
  EXPECT_EQ(osel.nrigid_sel, 1);
  EXPECT_EQ(inds_of(osel.inds, osel.natm_free), (std::vector<int>{5}));
  EXPECT_FALSE(other.selected);

  // Two bodies sharing a listed atom (690); a body atom outside the atoms (693).
  trv::test::add_rigid_body(*mdl, {8, 9});
  // Atom 8 now lies in both {7,8} and {8,9}, so listing it selects two bodies at once.
  EXPECT_THROW(sr::new_optimize_selection(*mdl, std::vector<int>{8}, osel), trv::Failure);
  EXPECT_TRUE(log.contains("select__690E> Atom       8 belongs to two selected rigid bodies"));
  EXPECT_FALSE(osel.inds.allocated());
  trv::test::add_rigid_body(*mdl, {11});
  // Body {11} fails although it is not listed, because the model has only ten atoms.
  EXPECT_THROW(sr::new_optimize_selection(*mdl, std::vector<int>{1}, osel), trv::Failure);
  EXPECT_TRUE(log.contains("select__693E> Rigid-body atom      11 is outside 1 to      10"));
}

TEST_F(Selections, IndexBoundsInEveryOperation)
{
  trv::test::add_pseudo_atom(*mdl, {1});  // natm_all = 11
  trv::rigid_body& body = trv::test::add_rigid_body(*mdl, {3, 4});
  body.selected = true;
  std::vector<trv::logical> picres(5), picatm(11);
  EXPECT_NO_THROW(sr::selection_check(*mdl, std::vector<int>{11}));
  for (const int bad : {12, 0}) {
    const std::vector<int> list = {1, 3, bad, 5};
    log.clear();
    EXPECT_THROW(sr::selection_check(*mdl, list), trv::Failure);
    EXPECT_THROW(sr::selection_set_picres(*mdl, list, picres), trv::Failure);
    EXPECT_THROW(sr::selection_set_picatm(*mdl, list, picatm), trv::Failure);
    EXPECT_THROW(sr::new_energy_selection(*mdl, list, esel), trv::Failure);
    EXPECT_THROW(sr::new_optimize_selection(*mdl, list, osel), trv::Failure);
    // One message from each of the five calls.
    EXPECT_EQ(log.records().size(), 5u);
    EXPECT_TRUE(log.contains("Atom index" + std::string(bad == 0 ? "       0" : "      12") + " is outside 1 to      11"));
    EXPECT_EQ(trv::test::current_error().code, TRV_INDEX_ERROR);
    // Entries before the bad index stay set; nothing after it.
    EXPECT_TRUE(picres[0] && picres[1] && !picres[2]);
    EXPECT_TRUE(picatm[0] && picatm[2] && !picatm[4]);
    // Failed constructors hold no index list, and freeing is safe.
    EXPECT_FALSE(esel.inds.allocated() || esel.picatm.allocated());
    EXPECT_FALSE(osel.inds.allocated());
    sr::free_energy_selection(esel);
    sr::free_optimize_selection(osel);
    // The list is checked before any rigid body is marked.
    EXPECT_TRUE(body.selected);
  }
}

TEST(EmptyModel, GetsAnEmptyOptimizeSelection)
{
  trv::test::Model mdl;
  trv::optimize_selection sel;
  // A model with no atoms still yields a zero-state selection, and freeing that selection twice is
  // accepted.
  sr::new_optimize_selection(*mdl, std::vector<int>{}, sel);
  EXPECT_EQ(sel.nstate, 0);
  sr::free_optimize_selection(sel);
  sr::free_optimize_selection(sel);
}

}  // namespace
