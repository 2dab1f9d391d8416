// Adding excluded pairs, pseudo atoms and restraints one at a time, and
// defining symmetry segments.
#include "restraints/add_restraint_module.hpp"

#include "objects/restr_common.hpp"
#include "restraints/define_symmetry_module.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

namespace sym = trv::define_symmetry_module;

// The fixture fixes the form, feature and physical-group counts that later cases rely on; for
// example group 6 exceeds nphycns 5 and is refused with message 311. It also builds a one-chain
// model with residues 1 to 20.
class AddRestraint : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::restr_common::nmthcns = 10;
    trv::restr_common::nfeats = 12;
    trv::restr_common::nphycns = 5;
    trv::test::build_model(*mdl, {{"A", 1, 20}});
    notes_.on();
  }
  int add(const std::vector<std::string_view>& atoms, const std::vector<float>& values)
  {
    // Starting at -1 shows whether add_restraint set the flag at all.
    int ierr = -1;
    trv::add_restraint_module::add_restraint(mdl->rsr, atoms, values, mdl->psd, mdl->cd, mdl->seq, ierr);
    return ierr;
  }
  // The counts that a failed call must leave as they were.
  std::vector<int> counts()
  {
    const trv::restraints& r = mdl->rsr;
    // Both the restraint arrays and the pseudo-atom arrays are listed, so a failure that leaves
    // either one half-updated shows up.
    return {r.ncsr, r.nitcsr, r.nindatm, r.npcsr, r.npick, r.nexcl, mdl->psd.npsd, mdl->psd.nindpsd};
  }

  trv::test::LogCapture log;
  trv::test::Model mdl;
  trv::test::NotesSwitch notes_;  // the notes switch
};

TEST_F(AddRestraint, AddsPairsPseudoAtomsAndRestraints)
{
  // Two atoms with a single value add an excluded pair, and the pair is stored in ascending order:
  // 9 and 4 become (4, 9).
  EXPECT_EQ(add({"CA:9:A", "CA:4:A"}, {0.4f}), 0);
  EXPECT_EQ(mdl->rsr.nexcl, 1);
  EXPECT_EQ(mdl->rsr.iexcl(1, 1), 4);
  EXPECT_EQ(mdl->rsr.iexcl(2, 1), 9);

  // With the values {3, 2, 4}, the second value gives the pseudo-atom kind and the third the
  // number of defining atoms, which must equal the four atoms given.
  EXPECT_EQ(add({"CA:1:A", "CA:2:A", "CA:3:A", "CA:4:A"}, {3.0f, 2.0f, 4.0f}), 0);
  EXPECT_EQ(mdl->psd.npsd, 1);
  EXPECT_EQ(mdl->psd.ipstyp(1), 2);
  EXPECT_EQ(mdl->psd.npsdef(1), 4);
  EXPECT_EQ(mdl->psd.indpsd(mdl->psd.ipsd(1) + 3), 4);

  // These are the seven integers of the restraint (form 3, modality 0, feature 1, group 1, natm 2,
  // npar 2, nfeat 1), followed by its two parameters.
  EXPECT_EQ(add({"CA:5:A", "CA:9:A"}, {3, 0, 1, 1, 2, 2, 1, 3.8f, 0.1f}), 0);
  const trv::restraints& r = mdl->rsr;
  ASSERT_EQ(r.ncsr, 1);
  EXPECT_EQ(r.npick, 1);
  EXPECT_EQ(std::vector<int>(&r.itcsr(1), &r.itcsr(1) + 7), (std::vector<int>{3, 0, 1, 1, 2, 2, 1}));
  // iatm(1) points at the first atom, so +1 gives the second atom, which is residue 9.
  EXPECT_EQ(r.indatm(r.iatm(1) + 1), 9);
  EXPECT_FLOAT_EQ(r.pcsr(r.ipcsr(1)), 3.8f);

  // -0.5 rounds to -1: a restraint, whose form -1 is unknown.
  EXPECT_EQ(add({"CA:5:A", "CA:9:A"}, {-0.5f, 0, 1, 1, 2, 0, 1}), 1);
  // Message 309 reports the unknown form.
  EXPECT_EQ(log.count_message(309), 1);
}

TEST_F(AddRestraint, BinormalGetsItsSecondFeature)
{
  std::vector<std::string_view> eight = {"CA:1:A", "CA:2:A", "CA:3:A", "CA:4:A",
                                         "CA:5:A", "CA:6:A", "CA:7:A", "CA:8:A"};
  // Form 9 is given with nfeat 2, and the expected block grows from 7 to 10 integers with 1, 3 and
  // 4 after the given words.
  EXPECT_EQ(add(eight, {9, 1, 3, 1, 8, 0, 2}), 0);
  EXPECT_EQ(std::vector<int>(&mdl->rsr.itcsr(1), &mdl->rsr.itcsr(1) + 10),
            (std::vector<int>{9, 1, 3, 1, 8, 0, 2, 1, 3, 4}));
}

// Every failure leaves the set and the pseudo atoms as they were.
TEST_F(AddRestraint, FailuresChangeNothing)
{
  // message must appear exactly once in the log; text, when not empty, must appear somewhere in
  // it.
  struct Case {
    std::vector<std::string_view> atoms;
    std::vector<float> values;
    int message;
    std::string text;
  };
  // CA:99:A names a residue the 20-residue model lacks; 445 and 442 report such atoms for a pair
  // and for a pseudo atom or restraint, and the text shows which atom is named.
  const std::vector<Case> cases = {
      {{"CA:1:A", "CA:99:A"}, {0}, 445, "Atom 2 of"},
      {{"CA:99:A", "CA:1:A"}, {0}, 445, "Atom 1 of"},
      {{"CA:1:A"}, {0}, 399, ""},                    // a pair needs two atoms, no more, no less
      {{"CA:1:A", "CA:2:A", "CA:3:A"}, {0}, 399, ""},
      {{"CA:1:A", "CA:99:A"}, {3, 2, 2}, 442, "CA:99:A"},
      {{"CA:1:A", "CA:2:A"}, {3, 2, 4}, 399, ""},    // npsdef differs from the atoms given
      {{}, {3, 2, 0}, 399, ""},                      // no defining atoms
      {{"CA:1:A", "CA:2:A"}, {3, 8, 2}, 235, ""},    // no such kind
      {{"CA:1:A", "CA:2:A"}, {3, 3, 2}, 843, ""},    // kind 3 takes three atoms
      {{"CA:1:A", "CA:2:A"}, {3, 0, 1, 1, 2, 2, 1, 3.8f}, 399, ""},
      {{"CA:1:A", "CA:2:A"}, {3, 0, 1, 1, 2}, 399, ""},
      {{"CA:1:A"}, {3, 0, 1, 1, 2, 0, 1}, 399, ""},  // natm differs from the atoms given
      {{"CA:1:A", "CA:2:A"}, {3, 0, 1, 1, 2, 0, 3}, 399, ""},
      {{"CA:1:A"}, {3, 0, 1, 1, 1, 0, 1}, 398, ""},  // a distance on one atom
      {{"CA:1:A", "CA:2:A"}, {3, 0, 1, 6, 2, 0, 1}, 311, ""},
      {{"CA:1:A", "CA:99:A"}, {3, 0, 1, 1, 2, 0, 1}, 442, "CA:1:A"},
      {{"CA:1:A", "CA:2:A"}, {10, 2, 1, 1, 2, 8, 1, 1, 0, 1, 1, 0, 0, 0, 0}, 312, ""},  // no derivatives
  };
  for (const Case& c : cases) {
    log.clear();
    const std::vector<int> before = counts();
    EXPECT_EQ(add(c.atoms, c.values), 1) << c.message;
    EXPECT_EQ(log.count_message(c.message), 1) << c.message << log.text();
    if (!c.text.empty()) EXPECT_TRUE(log.contains(c.text)) << log.text();
    // Comparing counts from before and after each call shows that no partial entry is left behind.
    EXPECT_EQ(counts(), before) << c.message;
  }
}

TEST_F(AddRestraint, SymmetrySegments)
{
  trv::symmetry& s = mdl->sym;
  int ierr = -1;
  const std::vector<int> a = {1, 2}, b = {11, 12};
  // The lists have 2 and 1 atoms, so the call fails with message 595 and nothing is stored.
  sym::define_symmetry(s, a, std::vector<int>{11}, true, true, 1.0f, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(595), 1);
  EXPECT_EQ(s.natmsym, 0);
  EXPECT_EQ(s.nsegsym, 0);

  sym::define_symmetry(s, a, b, true, true, 1.0f, ierr);  // continuing on nothing opens segment 1
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(s.nsegsym, 1);
  EXPECT_EQ(s.isegsym(1), 1);
  // A second continuing call stays in segment 1 and appends two more pairs, so natmsym becomes 4,
  // and the new pairs carry the weight 0.5.
  sym::define_symmetry(s, a, b, true, true, 0.5f, ierr);
  EXPECT_EQ(s.nsegsym, 1);
  EXPECT_EQ(s.natmsym, 4);
  EXPECT_FLOAT_EQ(s.wghsym(4), 0.5f);
  // The summary appears only because SetUp turned notes on.
  EXPECT_TRUE(log.contains("Symmetry segments:       1, atom pairs:       4")) << log.text();

  // With both flags false, the earlier pairs are dropped and only this call's two pairs remain, in
  // a single segment.
  sym::define_symmetry(s, a, b, false, false, 1.0f, ierr);
  EXPECT_EQ(s.nsegsym, 1);
  EXPECT_EQ(s.natmsym, 2);
  // The new segment begins at atom pair 3, that is natmsym + 1, and it raises nsegsym to 2.
  EXPECT_EQ(sym::new_symmetry_seg(s), 3);
  EXPECT_EQ(s.nsegsym, 2);
}

}  // namespace
