// Appending restraints and excluded pairs, the growth of the pools, and the
// small shared routines of a restraint set.
#include "restraints/restraint_routines.hpp"

#include "modelio/check_routines.hpp"
#include "objects/restr_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

namespace {

namespace rr = trv::restraint_routines;

class RestraintSet : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }

  // The integer block of restraint i.
  std::vector<int> block(int i)
  {
    const int s = rsr().ispec(i);
    const int nfeat = rsr().itcsr(s + 6);
    std::vector<int> words;
    for (int w = 0; w < 4 + 3 * nfeat; ++w) words.push_back(rsr().itcsr(s + w));
    return words;
  }
  // Appends n restraints of `natm` atoms and `npar` parameters.
  void append(int n, int natm = 1, int npar = 1)
  {
    const std::vector<int> atoms(static_cast<std::size_t>(natm), 1);
    const std::vector<float> params(static_cast<std::size_t>(npar), 0.5f);
    for (int k = 0; k < n; ++k) rr::addone(rsr(), atoms, params, 3, 1, 1, 1);
  }
  trv::restraints& rsr() { return mdl->rsr; }

  trv::test::Model mdl;
  trv::test::LogCapture log;
};

TEST_F(RestraintSet, AppendingFillsBlocksPoolsAndThePickedList)
{
  // The block holds the four given integers (form 3, modality 1, type 1, group 2), then the atom
  // count 2, the parameter count 2 and the feature count 1. The restraint also gets its start in
  // the atom, parameter and integer pools and goes on the picked list.
  rr::addone(rsr(), std::vector<int>{4, 9}, std::vector<float>{3.8f, 0.1f}, 3, 1, 1, 2);
  EXPECT_EQ(rsr().ispec(1), 1);
  EXPECT_EQ(rsr().iatm(1), 1);
  EXPECT_EQ(rsr().ipcsr(1), 1);
  EXPECT_EQ(rsr().indcsr(1), 1);
  EXPECT_EQ(rsr().nitcsr, 7);
  EXPECT_EQ(block(1), (std::vector<int>{3, 1, 1, 2, 2, 2, 1}));

  const std::vector<int> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<float> params(9, 1.0f);
  rr::addone(rsr(), eight, params, 9, 2, 3, 5);
  // The offsets follow from the first restraint, which used 7 integer words, 2 atoms and 2
  // parameters. So the second starts at word 8, atom 3 and parameter 3, and the totals become 17,
  // 10 and 11.
  EXPECT_EQ(rsr().nitcsr, 17);
  EXPECT_EQ(rsr().ispec(2), 8);
  EXPECT_EQ(rsr().iatm(2), 3);
  EXPECT_EQ(rsr().ipcsr(2), 3);
  // Form 9 with these arguments stores a feature count of 2, which makes its block 4 + 3 * 2 = 10
  // words.
  EXPECT_EQ(block(2), (std::vector<int>{9, 2, 3, 5, 8, 9, 2, 2, 3, 4}));
  EXPECT_EQ(rsr().indatm(10), 8);
  // The second append leaves the first restraint's parameters where they were.
  EXPECT_FLOAT_EQ(rsr().pcsr(2), 0.1f);
  EXPECT_EQ(rsr().ncsr, 2);
  EXPECT_EQ(rsr().npick, 2);
  EXPECT_EQ(rsr().indcsr(2), 2);
  EXPECT_EQ(rsr().nindatm, 10);
  EXPECT_EQ(rsr().npcsr, 11);
}

TEST_F(RestraintSet, PoolsGrowByTheirRules)
{
  // Each case names one capacity field through a pointer to member, so a single loop can check
  // every pool of the restraint set.
  struct Case {
    const char* name;
    std::function<void()> before, step;
    std::int32_t trv::restraints::*capacity;
    int expected;
  };
  // raise sets a count directly, then asks chk_rsr_space for no extra room, so the growth rule
  // sees only the raised count.
  const auto raise = [this](std::int32_t trv::restraints::*count, int n) {
    return [this, count, n] {
      rsr().*count = n;
      trv::check_routines::chk_rsr_space(rsr(), 0, 0, 0);
    };
  };
  // Worked numbers: 2046 restraints still fit 2048 rows, but 2047 double them. A one-atom,
  // one-parameter filler takes 7 integer words, so 293 of them need 2051 words and the pool
  // doubles to 4096. A need of 5000 beats doubling and gives 5000 + 80. 8192 + 20000 parameters or
  // atoms beat 16384 and are taken as they are. 11 arrays double 10 to 20, while 25 are taken as
  // they are. Excluded pairs start at 1, go to 20, then grow by half to 30.
  const std::vector<Case> cases = {
      {"first restraint", [] {}, [this] { append(1); }, &trv::restraints::maxcsr, 2048},
      {"2046th keeps a spare row", [this] { append(2045); }, [this] { append(1); }, &trv::restraints::maxcsr, 2048},
      {"2047th doubles", [this] { append(2046); }, [this] { append(1); }, &trv::restraints::maxcsr, 4096},
      {"integer pool doubles", [this] { append(292); }, [this] { append(1); }, &trv::restraints::maxitcsr, 4096},
      {"integer pool to need + 80", [this] { append(1); }, raise(&trv::restraints::nitcsr, 5000),
       &trv::restraints::maxitcsr, 5080},
      {"parameters at least 8192", [] {}, [this] { append(1, 1, 3); }, &trv::restraints::maxpcsr, 8192},
      {"parameters double", [this] { append(1, 1, 8192); }, [this] { append(1, 1, 1); }, &trv::restraints::maxpcsr,
       16384},
      {"parameters to the need", [this] { append(1, 1, 8192); }, [this] { append(1, 1, 20000); },
       &trv::restraints::maxpcsr, 28192},
      {"atoms double", [this] { append(1, 8192, 1); }, [this] { append(1, 1, 1); }, &trv::restraints::maxindatm,
       16384},
      {"atoms to the need", [this] { append(1, 8192, 1); }, [this] { append(1, 20000, 1); },
       &trv::restraints::maxindatm, 28192},
      {"arrays at least 10", [] {}, raise(&trv::restraints::narrays, 2), &trv::restraints::maxarrays, 10},
      {"arrays double", raise(&trv::restraints::narrays, 10), raise(&trv::restraints::narrays, 11),
       &trv::restraints::maxarrays, 20},
      {"arrays to the count", raise(&trv::restraints::narrays, 10), raise(&trv::restraints::narrays, 25),
       &trv::restraints::maxarrays, 25},
      {"one excluded pair fits", [] {}, [this] { rr::add_excluded_pair(rsr(), 1, 2); }, &trv::restraints::maxexcl, 1},
      {"excluded pairs at least 20", [this] { rr::add_excluded_pair(rsr(), 1, 2); },
       [this] { rr::add_excluded_pair(rsr(), 1, 2); }, &trv::restraints::maxexcl, 20},
      {"excluded pairs by half", [this] { for (int k = 0; k < 20; ++k) rr::add_excluded_pair(rsr(), 1, 2); },
       [this] { rr::add_excluded_pair(rsr(), 1, 2); }, &trv::restraints::maxexcl, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Releasing, resetting and reallocating puts every case back on the initial capacities, so
    // each expected value depends only on that case's before and step.
    trv::memory_restraints::dealloc_restraints(rsr());
    trv::memory_restraints::init_restraints(rsr());
    trv::memory_restraints::alloc_restraints(rsr());
    c.before();
    c.step();
    EXPECT_EQ(rsr().*c.capacity, c.expected);
  }
  // Contents survive growth.
  EXPECT_EQ(rsr().nexcl, 21);
  // The loop ended on the last excluded-pair case, whose 21 pairs are all (1, 2). So the 21st
  // still has 2 in its second row after the pool grew from 20 to 30.
  EXPECT_EQ(rsr().iexcl(2, 21), 2);
}

TEST_F(RestraintSet, SmallRoutines)
{
  // Pairs are stored with the smaller index in row 1, in whatever order they are passed.
  rr::add_excluded_pair(rsr(), 9, 4);
  EXPECT_EQ(rsr().iexcl(1, 1), 4);
  EXPECT_EQ(rsr().iexcl(2, 1), 9);

  std::vector<int> picked = {3, 0, 7, -1, 2};
  int n = 5;
  // rmrsrs drops the entries that are not positive, keeps the rest in order and lowers n to the
  // new count. Entries past n are not checked.
  rr::rmrsrs(picked, n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::vector<int>(picked.begin(), picked.begin() + 3), (std::vector<int>{3, 7, 2}));

  const std::vector<int> two = {9, 1, 3, 1, 8, 0, 2, 1, 3, 4};
  // For this ten-word block with 8 atoms, both index 1 and index 2 give 4. The seven-word
  // one-feature block with 2 atoms gives 2.
  EXPECT_EQ(rr::get_multi_restraint_natm(two, 1, 2, 8), 4);
  EXPECT_EQ(rr::get_multi_restraint_natm(two, 2, 2, 8), 4);
  EXPECT_EQ(rr::get_multi_restraint_natm(std::vector<int>{3, 1, 1, 1, 2, 2, 1}, 1, 1, 2), 2);

  // With modality 3, the nine parameters fall into three runs of three. rmean1 reads the second
  // run and rstdv1 the third, so rmean1(1) reads highs[3] = 2.0 and rstdv1(3) reads highs[8] =
  // 0.3. iming1 over 3, 1, 1 and imaxg1 over 2, 5, 5 both return the first of the tied components,
  // 2. With modality 1 there is one component, so the answer is 1.
  const std::vector<int> gauss = {4, 3, 1, 1, 2, 9, 1};
  const std::vector<float> lows = {0.2f, 0.3f, 0.5f, 3.0f, 1.0f, 1.0f, 0.1f, 0.2f, 0.3f};
  const std::vector<float> highs = {0.2f, 0.3f, 0.5f, 2.0f, 5.0f, 5.0f, 0.1f, 0.2f, 0.3f};
  EXPECT_EQ(rr::iming1(gauss, lows), 2);
  EXPECT_EQ(rr::imaxg1(gauss, highs), 2);
  EXPECT_FLOAT_EQ(rr::rmean1(1, gauss, highs), 2.0f);
  EXPECT_FLOAT_EQ(rr::rstdv1(3, gauss, highs), 0.3f);
  EXPECT_EQ(rr::iming1(std::vector<int>{4, 1, 1, 1, 2, 3, 1}, lows), 1);

  const std::vector<int> bridge = {12, 49};
  // Only the first call, with residues 2 and 5 and the list {12, 49}, is true. Changing the pair
  // to 5 and 40, or emptying the list, makes it false.
  EXPECT_TRUE(rr::covalent_dist_ss(10, 50, 2, 5, bridge));
  EXPECT_FALSE(rr::covalent_dist_ss(10, 50, 5, 40, bridge));
  EXPECT_FALSE(rr::covalent_dist_ss(10, 50, 2, 5, {}));
  EXPECT_TRUE(rr::covalent_dist_pept(7, 3, 4, 4));
  // The flag decides which offset range passes: (-4, -1) is accepted with true and refused with
  // false, while (1, 4) is accepted with false.
  EXPECT_TRUE(rr::covalent_dist_pept_sign(3, 7, true, -4, -1));
  EXPECT_FALSE(rr::covalent_dist_pept_sign(3, 7, false, -4, -1));
  EXPECT_TRUE(rr::covalent_dist_pept_sign(3, 7, false, 1, 4));
}

TEST_F(RestraintSet, ForceConstantsAndDeviations)
{
  // for2st and st2for invert each other within float precision and log nothing for these inputs.
  // An input of 9e-7 makes for2st return 1e10 with message 438 and st2for return 1e-10 with
  // message 437.
  EXPECT_FLOAT_EQ(rr::for2st(1.0f), 0.54318464f);
  EXPECT_FLOAT_EQ(rr::st2for(0.54318464f), 1.0f);
  EXPECT_FLOAT_EQ(rr::st2for(rr::for2st(4.0f)), 4.0f);
  EXPECT_TRUE(log.records().empty());
  EXPECT_FLOAT_EQ(rr::for2st(9e-7f), 1e10f);
  EXPECT_EQ(log.count_message(438), 1);
  EXPECT_FLOAT_EQ(rr::st2for(9e-7f), 1e-10f);
  EXPECT_EQ(log.count_message(437), 1);
}

TEST_F(RestraintSet, LennardJonesTables)
{
  std::vector<float> a(4, -1.0f), b(4, -1.0f);
  // Two types with parameters -1 and 1 fill all four entries of the 2 x 2 tables a and b and
  // return 0.
  EXPECT_EQ(rr::lnrdcrm(1.0f, std::vector<float>{-1.0f, -1.0f}, std::vector<float>{1.0f, 1.0f}, a, b, 2), 0);
  for (const float v : a) EXPECT_FLOAT_EQ(v, 2.0f);
  for (const float v : b) EXPECT_FLOAT_EQ(v, 2.2449241f);  // 2 x 2^(1/6)

  std::fill(a.begin(), a.end(), -1.0f);
  // A second type with 0.25 makes the call return 1, log message 275 with the value and set a
  // value error. Entries built before the failure keep their values, and later ones keep -1.
  EXPECT_EQ(rr::lnrdcrm(1.0f, std::vector<float>{-1.0f, 0.25f}, std::vector<float>{1.0f, 1.0f}, a, b, 2), 1);
  EXPECT_EQ(log.count_message(275), 1);
  EXPECT_TRUE(log.contains("0.25"));
  EXPECT_FLOAT_EQ(a[0], 2.0f);  // the pair (1, 1) was made before type 2 was seen
  EXPECT_FLOAT_EQ(a[2], -1.0f);
  EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);

  log.clear();
  // With no types the call returns 0 and logs nothing.
  EXPECT_EQ(rr::lnrdcrm(1.0f, {}, {}, {}, {}, 0), 0);
  EXPECT_TRUE(log.records().empty());
}

TEST_F(RestraintSet, GroupVectorLengths)
{
  // check_nphycns compares a vector's length with the global nphycns. Equal lengths give 0. A
  // shorter vector gives 1 and message 683, whose text names the vector and prints both counts in
  // fields of width 8.
  trv::restr_common::nphycns = 4;
  EXPECT_EQ(rr::check_nphycns("trv_energy_f", "schedule_scale", 4), 0);
  EXPECT_EQ(rr::check_nphycns("trv_energy_f", "schedule_scale", 3), 1);
  EXPECT_EQ(log.count_message(683), 1);
  const std::string text = trv::test::current_error().message;
  EXPECT_NE(text.find("trv_ene_683E> Vector schedule_scale has       3 entries, but there are       4 physical"),
            std::string::npos)
      << text;
}

TEST_F(RestraintSet, ParameterRowsForwardAndReversed)
{
  // Each row of the table is one triple of atom type names, stored column by column as table(k,
  // r).
  const std::vector<std::array<const char*, 3>> rows = {{"CT", "CT", "HA"}, {"X", "CT", "OH"}, {"HA", "CT", "N"}};
  trv::Array<trv::FixedText<4>, 2> table;
  table.resize({{{1, 3}, {1, 3}}}, false, "test", "table");
  for (int r = 1; r <= 3; ++r) {
    for (int k = 1; k <= 3; ++k) table(k, r) = rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(k - 1)];
  }
  // find turns the query into fixed texts and searches rows first to 3 with the given name test.
  // It returns the matching row, or 0.
  const auto find = [&](std::array<const char*, 3> query, rr::name_match match, int first = 1) {
    const std::vector<trv::FixedText<4>> names(query.begin(), query.end());
    return rr::ifndprms(names, table, first, 3, match);
  };
  // With atmxeqv, the X of row 2 matches CA, so CA, CT, OH finds row 2 only with it. A triple also
  // matches when read backwards, as row 3 shows for N, CT, HA.
  const rr::name_match exact = trv::atom_residue_routines::atmeqvf, wild = trv::atom_residue_routines::atmxeqv;
  EXPECT_EQ(find({"CT", "CT", "HA"}, exact), 1);
  EXPECT_EQ(find({"N", "CT", "HA"}, exact), 3);  // reversed
  EXPECT_EQ(find({"CA", "CT", "OH"}, exact), 0);
  EXPECT_EQ(find({"CA", "CT", "OH"}, wild), 2);
  EXPECT_EQ(find({"OH", "CT", "CA"}, wild), 2);  // reversed, wild card last
  // Starting at row 2 skips the exact match in row 1, and neither later row matches exactly.
  EXPECT_EQ(find({"CT", "CT", "HA"}, exact, 2), 0);
}

TEST_F(RestraintSet, SelectedAtomsAndAtomsOutsideTheModel)
{
  const std::vector<trv::logical> selected = {true, false, true, true};
  // nselat counts the listed atoms whose selected flag is true: of atoms 1, 2 and 4, only 1 and 4
  // are.
  EXPECT_EQ(rr::nselat(std::vector<int>{1, 2, 4}, selected, 4), 2);
  EXPECT_EQ(rr::nselat(std::vector<int>{2}, selected, 4), 0);

  // A one-atom restraint whose atom lies beyond the model: the command
  // fails with the message and the process goes on.
  rr::addone(rsr(), std::vector<int>{5}, std::vector<float>{1.0f}, 3, 1, 9, 1);
  // A view of restraint 1's stored atom list, read straight from the atom pool.
  const std::span<const int> atoms(&rsr().indatm(rsr().iatm(1)), 1);
  int count = -1;
  // flag_of returns 1 for the failed call, and count keeps -1, showing that nselat never returned.
  EXPECT_EQ(trv::flag_of([&] { count = rr::nselat(atoms, selected, 4); }), 1);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(log.count_message(596), 1);
  EXPECT_EQ(trv::test::current_error().code, TRV_INDEX_ERROR);
  EXPECT_NE(trv::test::current_error().message.find("nselat"), std::string::npos);
  // Index 0 is refused just like an index past the model.
  EXPECT_EQ(trv::flag_of([&] { rr::nselat(std::vector<int>{0}, selected, 4); }), 1);
}

}  // namespace
