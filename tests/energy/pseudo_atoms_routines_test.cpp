#include "energy/pseudo_atoms_routines.hpp"

#include "support/residue_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

namespace pa = trv::pseudo_atoms_routines;

TEST(Psdjob, WithoutPseudoAtomsOnlyTheTotalFollowsTheRealAtoms)
{
  trv::test::Model mdl;
  trv::test::build_model(*mdl, {{"A", 1, 3, 1, 2}});
  mdl->cd.natmtot = 99;
  const std::int32_t capacity = mdl->cd.maxatm;
  pa::psdjob(*mdl);
  EXPECT_EQ(mdl->cd.natmtot, 6);
  EXPECT_EQ(mdl->cd.maxatm, capacity);
}

TEST(Psdjob, PseudoAtomsFollowTheRealAtomsInTheResidueOfTheirFirstDefiningAtom)
{
  trv::test::Model mdl;
  trv::test::build_model(*mdl, {{"A", 1, 3, 1, 2}});
  trv::test::add_pseudo_atom(*mdl, {5, 1});
  trv::test::add_pseudo_atom(*mdl, {2});

  // Real atoms up to the whole capacity, so that the pseudo atoms need more.
  const std::int32_t natm = mdl->cd.maxatm;
  mdl->cd.natm = natm;
  for (int a = 7; a <= natm; ++a) mdl->cd.iresatm(a) = 3;
  pa::psdjob(*mdl);
  EXPECT_EQ(mdl->cd.natmtot, natm + 2);
  EXPECT_EQ(mdl->cd.maxatm, natm + 22);
  for (int k : {1, 2}) {
    const int atom = natm + k;
    EXPECT_EQ(mdl->cd.atmnam(atom).padded(), "PSD ");
    EXPECT_EQ(mdl->cd.element(atom).padded(), "X ");
    EXPECT_EQ(mdl->iatttyp(atom), 0);
  }
  EXPECT_EQ(mdl->cd.iresatm(natm + 1), 3);  // atom 5 is in residue 3
  EXPECT_EQ(mdl->cd.iresatm(natm + 2), 1);
  mdl->cd.x(natm + 1) = 7.5f;
  pa::psdjob(*mdl);
  EXPECT_EQ(mdl->cd.x(natm + 1), 7.5f);  // positions are not computed here

  // Atoms that no longer exist give residue 0.
  trv::test::build_model(*mdl, {{"A", 1, 1, 1, 3}});
  pa::psdjob(*mdl);
  EXPECT_EQ(mdl->cd.natmtot, 5);
  EXPECT_EQ(mdl->cd.iresatm(4), 0);
  EXPECT_EQ(mdl->cd.iresatm(5), 1);
}

}  // namespace
