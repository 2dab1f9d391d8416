/*
 * Checks trv_selection_mutate on a three-residue chain. A list of atoms changes each residue it
 * touches to one named type, and the sequence change counter rises by one when two atoms of one
 * residue are listed. A bad name or atom index leaves every residue as it was and sets error code
 * 13. The fixture's mutate helper passes a vector's data and length through the C interface and
 * returns the error flag. types reads back the residue-type index of each of the three residues.
 */
#include "modelio/selection_mutate.hpp"

#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/selection.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using trv::test::LogCapture;

// Chain A: residues 1-3 numbered 10-12, two atoms each, all ALA.
class ResidueMutation : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv::test::build_model(*mdl, {{.segid = "A", .first_number = 10, .count = 3, .type = 1, .atoms_per_residue = 2}});
    trv_error_clear();
    notes_.on();
  }

  // ierr starts at -1, so a call that never writes it cannot pass for success (0) or failure (1).
  int mutate(std::vector<int> atoms, const char* name)
  {
    int ierr = -1;
    trv_selection_mutate(mdl.get(), libs.get(), atoms.data(), static_cast<int>(atoms.size()), name, &ierr);
    return ierr;
  }
  std::vector<int> types() { return {mdl->seq.irestyp(1), mdl->seq.irestyp(2), mdl->seq.irestyp(3)}; }

  trv::test::Libraries libs;
  trv::test::Model mdl;
  trv::test::NotesSwitch notes_;  // the notes switch
};

TEST_F(ResidueMutation, TwoAtomsOfOneResidueChangeItOnce)
{
  const int before = mdl->seq.nchange;
  // Residue 2 is numbered 11 because numbers start at 10, so with insertion code B the log names
  // it 11B.
  mdl->cd.inscode(2) = "B";
  LogCapture log;
  EXPECT_EQ(mutate({3, 4}, "CYS"), 0);
  EXPECT_EQ(types(), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(mdl->seq.nchange, before + 1);
  ASSERT_EQ(log.records().size(), 1u) << log.text();
  EXPECT_EQ(log.records()[0], "mutate_mode_> Model residue 11B changed from ALA to CYS");
}

TEST_F(ResidueMutation, UnknownNameChangesNothing)
{
  const int before = mdl->seq.nchange;
  LogCapture log;
  EXPECT_EQ(mutate({1}, "XXX"), 1);
  EXPECT_EQ(types(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(mdl->seq.nchange, before);
  const auto err = trv::test::current_error();
  EXPECT_EQ(err.code, 13);
  EXPECT_NE(err.message.find("CHARMM residue type 'XXX' unrecognized"), std::string::npos) << err.message;
  EXPECT_EQ(mutate({1}, nullptr), 1);
}

TEST_F(ResidueMutation, AtomOutOfRangeChangesNoResidue)
{
  const int before = mdl->seq.nchange;
  // Atoms run 1-6, three residues of two atoms. Atom 1 is valid, yet no residue changes, so the
  // whole list is checked before anything is mutated.
  for (const int bad : {0, 7, -1}) {
    trv_error_clear();
    EXPECT_EQ(mutate({1, bad}, "GLY"), 1) << bad;
    EXPECT_EQ(types(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(mdl->seq.nchange, before);
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, 13);
    EXPECT_NE(err.message.find("Atom index " + std::to_string(bad) + " is out of range 1-6"), std::string::npos)
        << err.message;
  }
}

TEST_F(ResidueMutation, PickedResiduesFollowTheAtoms)
{
  EXPECT_EQ(trv::selection_get_picres(*mdl, std::vector<int>{6, 1, 2}), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(trv::selection_get_picres(*mdl, std::vector<int>{}), (std::vector<int>{0, 0, 0}));
}

}  // namespace
