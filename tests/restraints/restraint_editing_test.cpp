// The exclusion hash and the editing of a restraint set: picking,
// unpicking, condensing, redundant dihedrals and reindexing.
#include "restraints/condense_restraints_module.hpp"
#include "restraints/exclusion_hash.hpp"
#include "restraints/pick_restraints_module.hpp"
#include "restraints/reindex_restraints_module.hpp"
#include "restraints/restraint_routines.hpp"
#include "restraints/unpick_restraints_module.hpp"

#include "objects/special_common.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <numeric>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace rr = trv::restraint_routines;
namespace pick = trv::pick_restraints_module;
namespace cond = trv::condense_restraints_module;
using trv::logical;

class RestraintEditing : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    // Each test runs with the notes switch on.
    notes_.on();
  }

  trv::restraints& rsr() { return mdl->rsr; }
  // Appends a restraint of `form` on `atoms` with `params`.
  void add(std::vector<int> atoms, std::vector<float> params = {1.0f, 0.1f}, int form = 3, int feature = 1,
           int group = 1, int modality = 1)
  {
    // addone takes form, modality, feature and group in a different order from add's defaults. The
    // defaults are form 3 with parameters (1, 0.1), feature 1, group 1 and modality 1.
    rr::addone(rsr(), atoms, params, form, modality, feature, group);
  }
  std::vector<int> picked()
  {
    std::vector<int> out;
    // The pick list is indcsr(1..npick).
    for (int k = 1; k <= rsr().npick; ++k) out.push_back(rsr().indcsr(k));
    return out;
  }
  void set_picked(std::vector<int> list)
  {
    // Order and repeats are stored exactly as given; the routines under test must sort or
    // deduplicate them.
    rsr().npick = static_cast<int>(list.size());
    for (int k = 1; k <= rsr().npick; ++k) rsr().indcsr(k) = list[static_cast<std::size_t>(k - 1)];
  }
  std::vector<int> atoms_of(int r)
  {
    // Word 4 of a restraint's integer block holds its atom count.
    const int natm = rsr().itcsr(rsr().ispec(r) + 4);
    std::vector<int> out;
    for (int k = 0; k < natm; ++k) out.push_back(rsr().indatm(rsr().iatm(r) + k));
    return out;
  }
  // The integer values of the first record of message `number` (columns
  // 8-11 hold the number, the text starts in column 15).
  std::vector<int> values_of(int number)
  {
    std::string mark = std::to_string(number);
    // Pads the number on the left with underscores to four characters, so 612 becomes "_612".
    mark.insert(0, 4 - mark.size(), '_');
    for (const auto& rec : log.records()) {
      // Only the first matching record is read; shorter records are skipped.
      if (rec.size() < 14 || rec.compare(7, 4, mark) != 0) continue;
      std::vector<int> out;
      const std::string rest = rec.substr(14);
      // A leading minus is kept, so negative values parse too.
      const std::regex number_re("-?[0-9]+");
      for (auto it = std::sregex_iterator(rest.begin(), rest.end(), number_re); it != std::sregex_iterator(); ++it) {
        out.push_back(std::stoi(it->str()));
      }
      return out;
    }
    // If the message was never logged, the result is empty.
    return {};
  }

  trv::test::Model mdl;
  trv::test::LogCapture log;
  trv::test::NotesSwitch notes_;  // the notes switch
};

// ---- Exclusion hash ------------------------------------------------------------

TEST_F(RestraintEditing, HashBucketsOfTheFormula)
{
  EXPECT_EQ(rr::indhash(3, 5, 100, 800), 206);
  EXPECT_EQ(rr::indhash(5, 13, 100, 800), 14);
  int lo = 0, hi = 0;
  // intsrt returns the two values in ascending order.
  rr::intsrt(9, 4, lo, hi);
  EXPECT_EQ(lo, 4);
  EXPECT_EQ(hi, 9);
}

TEST_F(RestraintEditing, HashStoresEachPairOfEachSwitchedPassOnce)
{
  constexpr int n = 12;
  const std::vector<int> types(n, 1), residues(n, 1);
  const std::vector<int> bonds = {1, 2, 2, 1, 3, 4};   // (1, 2) twice
  const std::vector<int> angles = {5, 6, 7};           // pair (5, 7)
  const std::vector<int> dihedrals = {8, 9, 10, 11};   // pair (8, 11)
  const std::vector<int> explicit_pairs = {2, 1, 6, 12};  // (1, 2) again and (6, 12)
  const rr::exclusion_sources src{bonds, angles, dihedrals, explicit_pairs, types, residues};
  auto& h = mdl->hashc;

  struct Case {
    rr::exclusion_switches use;
    int stored;
    std::vector<std::pair<int, int>> excluded;
  };
  // With every switch on, the duplicate (1, 2) is stored once, giving 5 pairs. Angles store only
  // end atoms 5 and 7, and dihedrals only 8 and 11. Explicit pairs add (1, 2) and (6, 12). With no
  // switch on, nothing is stored.
  const std::vector<Case> cases = {
      {{true, true, true, true}, 5, {{1, 2}, {3, 4}, {5, 7}, {8, 11}, {6, 12}}},
      {{true, false, false, false}, 2, {{1, 2}, {3, 4}}},
      {{false, true, false, false}, 1, {{5, 7}}},
      {{false, false, true, false}, 1, {{8, 11}}},
      {{false, false, false, true}, 2, {{1, 2}, {6, 12}}},
      {{false, false, false, false}, 0, {}},
  };
  for (const auto& c : cases) {
    // Each case rebuilds the hash from scratch.
    rr::mkexcl(src, c.use, h, n);
    // There are always 8 buckets per atom: 96 for 12 atoms.
    EXPECT_EQ(h.nbuckets, 8 * n);
    int stored = 0;
    for (int b = 1; b <= h.nbuckets; ++b) stored += h.nentries(b);
    EXPECT_EQ(stored, c.stored);
    int excluded = 0;
    for (int i = 1; i <= n; ++i) {
      for (int j = i; j <= n; ++j) {
        // Both lookups return true for a free pair. With every atom typed, the block rule never
        // applies, so they must agree.
        const bool free_pair = rr::gethash_noblk(i, j, h, n);
        EXPECT_EQ(free_pair, rr::gethash_blk(i, j, types, residues, n, h));
        if (!free_pair) ++excluded;
      }
    }
    // Exactly the stored pairs are reported as excluded among all i <= j; no other pair may be.
    EXPECT_EQ(excluded, c.stored);
    for (const auto& [i, j] : c.excluded) EXPECT_FALSE(rr::gethash_noblk(i, j, h, n)) << i << " " << j;
  }
}

TEST_F(RestraintEditing, BlockResidueAtomsOfOneResidueAreExcludedByRule)
{
  constexpr int n = 4;
  const int und = trv::special_common::iatund;
  // Atoms 1-3 have the undefined type. Atoms 1 and 2 share residue 1; atoms 3 and 4 share residue
  // 2.
  const std::vector<int> types = {und, und, und, 1}, residues = {1, 1, 2, 2};
  const std::vector<int> bonds = {1, 2};  // a block pair: never stored
  rr::mkexcl({bonds, {}, {}, {}, types, residues}, {false, false, false, false}, mdl->hashc, n);
  // Two undefined-type atoms in one residue are excluded by the rule, even though nothing was
  // stored.
  EXPECT_FALSE(rr::gethash_blk(1, 2, types, residues, n, mdl->hashc));  // same residue
  EXPECT_TRUE(rr::gethash_blk(2, 3, types, residues, n, mdl->hashc));   // two residues
  EXPECT_TRUE(rr::gethash_blk(3, 4, types, residues, n, mdl->hashc));   // one typed atom
  // The plain lookup does not apply the residue rule.
  EXPECT_TRUE(rr::gethash_noblk(1, 2, mdl->hashc, n));
  rr::mkexcl({bonds, {}, {}, {}, types, residues}, {}, mdl->hashc, n);
  EXPECT_TRUE(rr::gethash_noblk(1, 2, mdl->hashc, n));  // skipped, not stored
}

TEST_F(RestraintEditing, AFullBucketGrowsEveryBucketAndKeepsItsPairs)
{
  // With n = 100 the pairs (j - 8k, j) share bucket j + 1 for k = 0.. .
  constexpr int n = 100;
  const std::vector<int> types(n, 1), residues(n, 1);
  // Five pairs all ending at 90, with first atoms 8 apart, so they fall into one bucket.
  const std::vector<int> five = {82, 90, 74, 90, 66, 90, 58, 90, 50, 90};
  auto& h = mdl->hashc;
  rr::mkexcl({five, {}, {}, {}, types, residues}, {}, h, n);
  EXPECT_EQ(h.nentries(91), 5);
  // The per-bucket capacity has grown to hold all five.
  EXPECT_EQ(h.maxentries, 5);
  for (std::size_t k = 0; k < five.size(); k += 2) EXPECT_FALSE(rr::gethash_noblk(five[k], five[k + 1], h, n));
  // (42, 90) is never stored; the full bucket still reports it free.
  EXPECT_TRUE(rr::gethash_noblk(42, 90, h, n));
  rr::mkexcl({std::vector<int>{1, 2}, {}, {}, {}, types, residues}, {}, h, n);
  EXPECT_EQ(h.maxentries, 5);  // never shrinks
  // A rebuild drops the earlier pairs even though the capacity stays.
  EXPECT_TRUE(rr::gethash_noblk(50, 90, h, n));
  EXPECT_FALSE(rr::gethash_noblk(1, 2, h, n));
}

// ---- Picking ------------------------------------------------------------------

TEST_F(RestraintEditing, StrengthByFormAndCutoff)
{
  struct Case {
    int form, modality;
    std::vector<float> params;
    float cutoff;
    bool strong;
  };
  // For forms 3 and 1, a restraint is strong when its sd (0.5 or 0.7) is below the cut-off. Form 4
  // is strong when one component's sd (0.1) is below it. Form 7 runs the other way: 3 is strong
  // against 2 but not against 3. Forms 5, 6, 8, 9, 10 and 50 pass at 0.1, as do cut-offs -999,
  // 9999 and 9999.9.
  const std::vector<Case> cases = {
      {3, 1, {1.0f, 0.5f}, 0.5f, false},
      {3, 1, {1.0f, 0.5f}, 0.6f, true},
      {1, 1, {1.0f, 0.7f}, 0.6f, false},
      {4, 2, {0.5f, 0.5f, 1.0f, 2.0f, 2.0f, 0.1f}, 0.5f, true},
      {4, 2, {0.5f, 0.5f, 1.0f, 2.0f, 2.0f, 0.6f}, 0.5f, false},
      {7, 1, {1.0f, 3.0f}, 2.0f, true},
      {7, 1, {1.0f, 3.0f}, 3.0f, false},
      {5, 1, {1.0f, 9.0f}, 0.1f, true},
      {6, 1, {1.0f, 9.0f}, 0.1f, true},
      {8, 1, {1.0f, 9.0f}, 0.1f, true},
      {9, 1, {1.0f, 9.0f}, 0.1f, true},
      {10, 1, {1.0f, 9.0f}, 0.1f, true},
      {50, 1, {1.0f, 9.0f}, 0.1f, true},
      {3, 1, {1.0f, 0.5f}, -999.0f, true},
      {3, 1, {1.0f, 0.5f}, 9999.0f, true},
      {7, 1, {1.0f, 3.0f}, 9999.9f, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick::is_restraint_strong_enough(c.form, c.modality, c.params, c.cutoff), c.strong)
        << "form " << c.form << " cutoff " << c.cutoff;
  }
}

// A model of 20 atoms, atom a in residue a.
struct PickSetup {
  // Atom a lies in residue a, for atoms 1-20.
  std::vector<int> residues = [] {
    std::vector<int> r(20);
    std::iota(r.begin(), r.end(), 1);
    return r;
  }();
  std::vector<logical> selected = std::vector<logical>(20, logical{true});
  // Per-group cut-offs: group 1 has 0.3, and group 2 has -999, which passes every restraint.
  std::vector<float> filter = {0.3f, -999.0f};
  // The criteria cover 20 model atoms and need at least 1 selected atom.
  pick::pick_criteria crit() const { return {filter, residues, 20, 1}; }
};

TEST_F(RestraintEditing, PickBySpanSelectionAndEarlierPicks)
{
  PickSetup s;
  rsr().span_range[0] = 2;
  rsr().span_range[1] = 5;
  add({10, 11});                       // 1: span 1, out
  add({10, 13});                       // 2: span 3, in
  add({10});                           // 3: one atom, in
  add({});                             // 4: no atoms, out
  add({10, 10});                       // 5: intra-residue, out
  add({1, 2, 5, 6});                   // 6: two selected atoms of four
  add({10, 13}, {1.0f, 0.5f});         // 7: too weak for group 1
  add({10, 13}, {1.0f, 0.5f}, 3, 1, 2);  // 8: group 2 has no cut-off
  add({10, 13}, {1.0f, 0.5f}, 3, 1, 0);  // 9: group 0 lies outside the vector
  add({10, 11});                       // 10: out, but picked before
  for (const int a : {2, 5}) s.selected[static_cast<std::size_t>(a - 1)] = logical{false};

  // Restraint 10 is listed twice beforehand. It fails every test, yet stays picked, and appears
  // once in the result.
  set_picked({10, 10});
  auto crit = s.crit();
  crit.min_selected = 2;
  pick::pick_restraints(18, s.selected, rsr(), crit);
  // Restraint 6 is kept because atoms 1 and 6 are selected, meeting the minimum of 2. Restraint 7
  // fails because its sd of 0.5 exceeds 0.3. Restraints 8 and 9 pass despite the same sd.
  EXPECT_EQ(picked(), (std::vector<int>{2, 3, 6, 8, 9, 10}));
  // Message 612 reports the first argument, 18, and the 6 picks.
  EXPECT_EQ(values_of(612), (std::vector<int>{18, 6}));
  EXPECT_EQ(log.count_message(613), 0);

  crit.min_selected = 3;
  set_picked({});
  pick::pick_restraints(18, s.selected, rsr(), crit);
  // Raising the minimum to 3 drops restraint 6. Restraint 10 drops too, since no earlier pick
  // remains.
  EXPECT_EQ(picked(), (std::vector<int>{2, 3, 8, 9}));

  // An intra-residue restraint is in range when the first value is 0.
  rsr().span_range[0] = 0;
  set_picked({});
  pick::pick_restraints(18, s.selected, rsr(), crit);
  // A lower bound of 0 admits restraint 1 (span 1) and restraint 5 (one residue). Restraint 4,
  // with no atoms, still fails.
  EXPECT_EQ(picked(), (std::vector<int>{1, 2, 3, 5, 8, 9, 10}));
}

TEST_F(RestraintEditing, PickListComesOutSortedWithoutDuplicates)
{
  PickSetup s;
  rsr().span_range[1] = 99;
  // An sd of 1.0 exceeds group 1's 0.3, so only earlier picks can survive.
  for (int k = 0; k < 4; ++k) add({1, 2}, {1.0f, 1.0f});  // all too weak
  set_picked({4, 1, 4, 3});
  pick::pick_restraints(20, s.selected, rsr(), s.crit());
  EXPECT_EQ(picked(), (std::vector<int>{1, 3, 4}));

  set_picked({});
  log.clear();
  pick::pick_restraints(20, s.selected, rsr(), s.crit());
  EXPECT_TRUE(picked().empty());
  // With nothing picked, 612 reports 0 and 613 is logged once.
  EXPECT_EQ(values_of(612), (std::vector<int>{20, 0}));
  EXPECT_EQ(log.count_message(613), 1);
}

TEST_F(RestraintEditing, PickFailuresAndEmptySelections)
{
  PickSetup s;
  rsr().span_range[1] = 99;
  add({1, 2});
  add({3, 21});  // beyond the model: span test
  add({4, 5});
  set_picked({});
  // Atom 21 exceeds the 20 model atoms, so picking fails with 299 reporting (21, 20). The error
  // text names csrrng.
  EXPECT_EQ(trv::flag_of([&] { pick::pick_restraints(20, s.selected, rsr(), s.crit()); }), 1);
  EXPECT_EQ(values_of(299), (std::vector<int>{21, 20}));
  EXPECT_NE(trv::test::current_error().message.find("csrrng"), std::string::npos);
  // Restraints checked before the bad one are already in the list.
  EXPECT_EQ(picked(), (std::vector<int>{1}));  // partly rebuilt

  // Restraint 2's second atom is set to 6, so the atom-range check passes again.
  rsr().indatm(rsr().iatm(2) + 1) = 6;
  add({0});  // one atom: caught by the selection count
  set_picked({});
  trv_error_clear();
  EXPECT_EQ(trv::flag_of([&] { pick::pick_restraints(20, s.selected, rsr(), s.crit()); }), 1);
  // Atom 0 in restraint 4 is caught by the selection count, with message 596. The first three
  // restraints were picked by then.
  EXPECT_EQ(log.count_message(596), 1);
  EXPECT_EQ(picked(), (std::vector<int>{1, 2, 3}));

  // No atom selected: a warning and on; with no atoms at all a failure.
  rsr().indatm(rsr().iatm(4)) = 7;
  const std::vector<logical> none(20, logical{false});
  // An empty selection only warns, with 449, while the model has atoms.
  EXPECT_EQ(trv::flag_of([&] { pick::pick_restraints(0, none, rsr(), s.crit()); }), 0);
  EXPECT_EQ(log.count_message(449), 1);
  auto empty = s.crit();
  empty.natm_model = 0;
  // With no model atoms as well, 449 is followed by 450 and the call fails.
  EXPECT_EQ(trv::flag_of([&] { pick::pick_restraints(0, none, rsr(), empty); }), 1);
  EXPECT_EQ(log.count_message(449), 2);
  EXPECT_EQ(log.count_message(450), 1);
}

// ---- Unpicking ------------------------------------------------------------------

TEST_F(RestraintEditing, UnpickMatchesAtomSetsOfEqualSize)
{
  add({3, 7});
  add({3, 7, 9});
  add({3, 8});
  add({7, 3});
  // (7, 3) matches restraints 1 and 4 in any order, but neither the three-atom restraint 2 nor (3,
  // 8).
  trv::unpick_restraints_module::unpick_restraints(rsr(), std::vector<int>{7, 3}, false);
  // Each slot of the list keeps its place, and unpicked slots become 0.
  EXPECT_EQ(picked(), (std::vector<int>{0, 2, 3, 0}));  // zeros stay
  trv::unpick_restraints_module::unpick_restraints(rsr(), std::vector<int>{3, 3}, false);
  // (3, 3) matches (3, 8), so a repeated atom matches a differing one.
  EXPECT_EQ(picked(), (std::vector<int>{0, 2, 0, 0}));  // a repeated atom matches (3, 8)
  EXPECT_EQ(log.count_message(441), 0);
  // The final true compacts the list. Here it empties, and 441 reports 4.
  trv::unpick_restraints_module::unpick_restraints(rsr(), std::vector<int>{9, 7, 3}, true);
  EXPECT_TRUE(picked().empty());
  EXPECT_EQ(values_of(441), (std::vector<int>{4}));
}

// ---- Condensing -----------------------------------------------------------------

TEST_F(RestraintEditing, CondenseKeepsThePickedRestraintsInListOrder)
{
  // Restraint r has atoms r and r + 10 and first parameter r.
  for (int r = 1; r <= 5; ++r) add({r, r + 10}, {static_cast<float>(r), 0.1f});
  rr::add_excluded_pair(rsr(), 4, 2);
  set_picked({2, 5});
  const int capacity = rsr().maxcsr;
  // Only restraints 2 and 5 are kept, renumbered 1 and 2.
  cond::condense_restraints(rsr());
  EXPECT_EQ(rsr().ncsr, 2);
  EXPECT_EQ(picked(), (std::vector<int>{1, 2}));
  EXPECT_EQ(rsr().ispec(1), 1);
  // Each block is 7 words, so the second begins at word 8 and the total is 14.
  EXPECT_EQ(rsr().ispec(2), 8);
  EXPECT_EQ(rsr().nitcsr, 14);
  EXPECT_EQ(rsr().nindatm, 4);
  EXPECT_EQ(rsr().npcsr, 4);
  EXPECT_EQ(atoms_of(1), (std::vector<int>{2, 12}));
  EXPECT_EQ(atoms_of(2), (std::vector<int>{5, 15}));
  EXPECT_FLOAT_EQ(rsr().pcsr(rsr().ipcsr(2)), 5.0f);
  EXPECT_EQ(rsr().maxcsr, capacity);
  // The excluded pair (4, 2) is kept as it was.
  EXPECT_EQ(rsr().nexcl, 1);
  EXPECT_EQ(rsr().iexcl(1, 1), 2);
  // 443 reports the counts before and after: 5 and 2.
  EXPECT_EQ(values_of(443), (std::vector<int>{5, 2}));

  set_picked({});
  cond::condense_restraints(rsr());
  EXPECT_EQ(rsr().ncsr, 0);
  EXPECT_EQ(rsr().nitcsr, 0);
  // An empty pick list removes every restraint and logs 443 again.
  EXPECT_EQ(log.count_message(443), 2);
}

TEST_F(RestraintEditing, CondenseTakesBlockLengthsFromTheNextBlockInAnyOrder)
{
  add({1, 2});
  // Form 9 with 2 classes over 8 atoms; its block is 10 words.
  add({1, 2, 3, 4, 5, 6, 7, 8}, std::vector<float>(9, 1.0f), 9, 3, 1, 2);  // binormal: 10 words
  add({4, 5, 6, 7}, std::vector<float>(3, 2.0f), 10, 3);
  // Word 6 of restraint 3 becomes 2. Its three extra words are appended at the end of itcsr with
  // values 1, 2 and 3.
  rsr().itcsr(rsr().ispec(3) + 6) = 2;  // a two-feature spline block of 10 words
  rsr().nitcsr += 3;
  for (int w = 1; w <= 3; ++w) rsr().itcsr(rsr().nitcsr - 3 + w) = w;
  // Restraint 3 comes first in the list, so it is placed first.
  set_picked({3, 2});
  cond::condense_restraints(rsr());
  EXPECT_EQ(rsr().ncsr, 2);
  EXPECT_EQ(rsr().ispec(2), 11);
  EXPECT_EQ(rsr().nitcsr, 20);
  // Word 1 is form 10 and word 10 is restraint 3's last extra word, 3. Restraint 2's form 9 begins
  // at word 11.
  EXPECT_EQ(rsr().itcsr(1), 10);
  EXPECT_EQ(rsr().itcsr(10), 3);
  EXPECT_EQ(rsr().itcsr(11), 9);
  EXPECT_EQ(atoms_of(1), (std::vector<int>{4, 5, 6, 7}));
  EXPECT_EQ(atoms_of(2), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Restraint 3's three parameters come first, so restraint 2's begin at 4.
  EXPECT_EQ(rsr().ipcsr(2), 4);
}

// ---- Redundant dihedrals -----------------------------------------------------------

TEST_F(RestraintEditing, RedundantCosineDihedralsAreUnpicked)
{
  const std::vector<float> cosine = {1.0f, 2.0f, 3.0f};
  struct Entry {
    std::vector<int> atoms;
    int form, feature, group;
  };
  struct Case {
    std::vector<Entry> set;
    int count;
    std::vector<int> left;
  };
  const Entry cos1234{{1, 2, 3, 4}, 7, 3, 1};
  // A form 7 dihedral is unpicked when a later form 4 restraint covers the same atoms with feature
  // 3 and group 1. It is not unpicked when the form 4 comes first or the group differs. A later
  // binormal over atoms 1-8 also unpicks it; a form 4 restraint with feature 2 does not.
  const std::vector<Case> cases = {
      {{cos1234, {{4, 3, 2, 1}, 4, 3, 1}}, 1, {2}},
      {{{{4, 3, 2, 1}, 4, 3, 1}, cos1234}, 0, {1, 2}},
      {{cos1234, {{1, 2, 3, 4}, 7, 3, 4}}, 0, {1, 2}},
      {{{{5, 6, 7, 8}, 7, 3, 1}, {{1, 2, 3, 4, 5, 6, 7, 8}, 9, 4, 1}}, 1, {2}},
      {{cos1234, {{1, 2, 3, 4}, 4, 2, 1}}, 0, {1, 2}},
  };
  for (const auto& c : cases) {
    // The restraint set is reset for each case.
    trv::memory_restraints::init_restraints(rsr());
    log.clear();
    for (const auto& e : c.set) {
      // Form 7 restraints get three parameters; the others get nine.
      add(e.atoms, e.form == 7 ? cosine : std::vector<float>(9, 1.0f), e.form, e.feature, e.group);
    }
    EXPECT_EQ(cond::rmdupl(rsr()), c.count);
    EXPECT_EQ(picked(), c.left);
    EXPECT_EQ(log.count_message(427), c.count);
  }
}

// ---- Reindexing ---------------------------------------------------------------------

// Two residues: ALA-like (N CA C O) and a last residue (N CA C O OXT).
std::vector<trv::FixedText<4>> names(std::vector<std::string_view> list) { return {list.begin(), list.end()}; }

struct TwoModels {
  // Residue 1 is atoms 1-4 and residue 2 is atoms 5-9, ending with OXT.
  std::vector<trv::FixedText<4>> names_a = names({"N", "CA", "C", "O", "N", "CA", "C", "O", "OXT"});
  std::vector<int> first_a = {1, 5};
  // The same residues with another atom order and no OXT.
  std::vector<trv::FixedText<4>> names_b = names({"CA", "N", "O", "C", "C", "O", "CA", "N"});
  std::vector<int> first_b = {1, 5};
  // The number of residues and atoms, each residue's first atom, and the atom names.
  trv::reindex_restraints_module::model_atoms a() const { return {2, 9, first_a, names_a}; }
  trv::reindex_restraints_module::model_atoms b() const { return {2, 8, first_b, names_b}; }
};

TEST_F(RestraintEditing, ReindexToTheSameModelPicksEverything)
{
  TwoModels m;
  add({1, 2});
  add({8, 9});
  set_picked({});
  // When mapping onto the same model, every atom is found, so both restraints are picked with
  // their atoms unchanged.
  trv::reindex_restraints_module::reindex_restraints(m.a(), m.a(), rsr());
  EXPECT_EQ(picked(), (std::vector<int>{1, 2}));
  EXPECT_EQ(atoms_of(2), (std::vector<int>{8, 9}));
}

TEST_F(RestraintEditing, ReindexToAModelWithoutOxt)
{
  TwoModels m;
  add({1, 2});     // N, CA of residue 1 -> 2, 1
  add({9, 8});     // OXT first: nothing renumbered
  add({6, 9});     // CA of residue 2, then OXT: half renumbered
  add({5, 7, 8});  // N, C, O of residue 2 -> 8, 5, 6
  // Atoms of model a are renumbered by name into model b. Restraint 1's N and CA become b's 2 and
  // 1. Restraint 4's N, C and O of residue 2 become 8, 5 and 6.
  trv::reindex_restraints_module::reindex_restraints(m.b(), m.a(), rsr());
  EXPECT_EQ(picked(), (std::vector<int>{1, 4}));
  EXPECT_EQ(atoms_of(1), (std::vector<int>{2, 1}));
  // Renumbering stops at the first atom with no name in b. A leading OXT leaves both atoms as they
  // were, and (6, 9) keeps only CA's new number 7.
  EXPECT_EQ(atoms_of(2), (std::vector<int>{9, 8}));
  EXPECT_EQ(atoms_of(3), (std::vector<int>{7, 9}));
  EXPECT_EQ(atoms_of(4), (std::vector<int>{8, 5, 6}));
  cond::condense_restraints(rsr());
  // Only the two fully renumbered restraints survive condensing.
  EXPECT_EQ(rsr().ncsr, 2);
}

TEST_F(RestraintEditing, ReindexWithOtherResidueCountsAndBadNames)
{
  TwoModels m;
  add({2, 6});
  auto one = m.a();
  one.nres = 1;
  one.natm = 4;
  // The residue counts differ, so 500 reports 2 and 1 and nothing is picked. Atom 2 becomes 1,
  // while atom 6, past the four source atoms, stays.
  trv::reindex_restraints_module::reindex_restraints(m.b(), one, rsr());  // the other has one residue
  EXPECT_EQ(values_of(500), (std::vector<int>{2, 1}));
  EXPECT_TRUE(picked().empty());
  EXPECT_EQ(atoms_of(1), (std::vector<int>{1, 6}));

  // A blank name is given to CA of residue 1 in model a.
  m.names_a[1] = trv::FixedText<4>("");
  set_picked({1});
  // Reindexing fails, leaving the pick list and the atoms as they were.
  EXPECT_EQ(trv::flag_of([&] { trv::reindex_restraints_module::reindex_restraints(m.b(), m.a(), rsr()); }), 1);
  EXPECT_EQ(picked(), (std::vector<int>{1}));
  EXPECT_EQ(atoms_of(1), (std::vector<int>{1, 6}));
}

}  // namespace
