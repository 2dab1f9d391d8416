/*
 * Tests how a model's topology is built and edited from topology entries: appending a residue's
 * atoms (addatms), explicit bond lists (getf), angles and dihedrals derived from bonds (autgen),
 * IC acceptance and entries, index renumbering (newind), whole-chain generation (genseg) with
 * terminal patches and template atoms for residues without topology, and patching (patch) that
 * deletes, appends or re-types atoms. The TopologyGeneration fixture reads the mini topology and
 * sets the undefined atom type before each test; BondedLists and AutomaticLists build models by
 * hand, and Patching adds test patches and a SER-CYS-ALA peptide with marked coordinate arrays.
 * Each operation runs inside flag_of, and results are checked through counts, atom names, logged
 * message numbers and the error flag. The last test compares a patched 12-residue peptide with
 * fixed counts and per-residue charges.
 */
#include "topology/patch_module.hpp"

#include "objects/special_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"
#include "topology/topology_routines.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace pm = trv::patch_module;
namespace ar = trv::atom_residue_routines;
using trv::test::AtomSpec;
using trv::test::LogCapture;
using trv::test::ResidueSpec;

// Residue types of the shipped residue-type library.
constexpr int ala_res = 1, cys_res = 2, asp = 3, gly = 6, lys = 9, pro = 13, ser = 16, thr = 17, trp = 19;

// Patches added to the mini topology for the patching cases.
const std::string extra_patches = R"(
PRES DHG1 0.0
DELE ATOM HG1
PRES ADD2 0.0
ATOM HX1 H 0.1
ATOM HX2 H 0.2
PRES SWAP 0.0
ATOM HX H 0.3
DELE ATOM HN
PRES RETY 0.0
ATOM CB CT3 0.55
PRES DBND 0.0
DELE BOND C O
DELE BOND CA XX
PRES POS3 0.0
ATOM 3:CB CT2 0.0
)";

// A residue without peptide bond and without terminal patches, with
// explicit angles and a dihedral (stored against the automatic order).
const std::string extra_asp = R"(
RESI ASP 0.0
ATOM N NH1 -0.3
ATOM CA CT1 0.1
ATOM C C 0.5
ATOM O O -0.3
BOND N CA CA C C O
ANGL C CA N CA C O
DIHE O C CA N
)";

class TopologyGeneration : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
    // iatund is the atom type that template atoms without topology receive; a later test compares
    // against it.
    trv::special_common::iatund = ar::iacrmtyp("UNDF", *libs);
  }
  // Switches note output off after tests that turned it on, so later tests log no notes.
  void TearDown() override { trv_log_set(1, 0); }

  // Appends one chain of the given types; the error flag.
  int generate(const std::vector<int>& types, bool patches = false)
  {
    // genseg appends to mdl, so repeated calls in one test add chains after those already there;
    // the template list is empty, and patches selects terminal patching.
    return trv::flag_of([&] { pm::genseg(patches, {}, 0, *mdl, libs.top(), types, *aln, *libs); });
  }
  int apply(const std::vector<int>& residues, const std::string& name)
  {
    // Applies the named patch to the listed residues and returns the error flag.
    return trv::flag_of([&] { pm::patch(residues, name, *mdl, libs.top(), *libs); });
  }
  const trv::patch_type& patch_entry(const std::string& name)
  {
    // Looks the patch name up in the topology's patch name pool to get its 1-based entry.
    return libs.top().patchtyp(trv::strpool_get_idn_(libs.top().patchnames, name));
  }
  // Returns 0 when residue r has no atom with that name.
  int atom(int r, const std::string& name) { return ar::find_atom_name(mdl->cd, mdl->seq.nres, r, name); }
  std::vector<std::string> names(int r)
  {
    std::vector<std::string> out;
    const auto iatmr1 = mdl->cd.iatmr1.elements();
    // The range runs from residue r's first atom to the last one iatmr2 derives from the
    // first-atom table and the atom count.
    for (int a = mdl->cd.iatmr1(r); a <= ar::iatmr2(iatmr1, mdl->seq.nres, mdl->cd.natm, r); ++a)
      out.push_back(mdl->cd.atmnam(a).str());
    return out;
  }
  // Features of a list (n atoms each) holding atom a.
  static int holding(const trv::Array<std::int32_t, 2>& list, int count, int n, int a)
  {
    // Counts each feature holding atom a once, even when a fills several of its n slots.
    int found = 0;
    for (int k = 1; k <= count; ++k)
      for (int i = 1; i <= n; ++i)
        if (list(i, k) == a) {
          ++found;
          break;
        }
    return found;
  }

  trv::test::TopologyLibraries libs;
  trv::test::Model mdl;
  trv::test::Alignment aln;
};

// ---- Atoms of a topology entry ----------------------------------------------------------------

TEST_F(TopologyGeneration, PlainModeAppendsTheEntryAtomsInOrder)
{
  trv::model& m = *mdl;
  // Sets up a one-residue, one-segment model by hand with atoms starting at 1, so addatms runs
  // alone.
  m.seq.nres = m.seq.nseg = 1;
  trv::alloc_routines::amaxmodel(m);
  m.seq.irestyp(1) = ala_res;
  m.cd.iatmr1(1) = 1;
  trv::residue_type& entry = libs.top().restyp(ala_res);
  // A six-character name in the entry checks that the model's atom names keep only the first four
  // characters.
  entry.atiuprt(1) = "NLONGX";
  const int one[1] = {1};
  ASSERT_EQ(trv::flag_of([&] { pm::addatms(one, false, entry, m, *libs, libs.top()); }), 0);
  EXPECT_EQ(names(1), (std::vector<std::string>{"NLON", "HN", "CA", "HA", "CB", "HB1", "HB2", "HB3", "C", "O"}));
  EXPECT_EQ(m.cd.maxatm, 22);  // full at the second atom: new count 2 + 20
  const std::vector<float> charges = {-0.47f, 0.31f, 0.07f, 0.09f, -0.27f, 0.09f, 0.09f, 0.09f, 0.51f, -0.51f};
  for (int a = 1; a <= 10; ++a) {
    EXPECT_FLOAT_EQ(m.charge(a), charges[static_cast<std::size_t>(a - 1)]) << a;
    EXPECT_EQ(m.cd.iresatm(a), 1);
    EXPECT_EQ(m.iatta(a), 0);
  }
  EXPECT_EQ(m.iatttyp(1), ar::iacrmtyp("NH1", *libs));
  EXPECT_EQ(m.cd.element(1).view(), "N");
  EXPECT_EQ(m.cd.element(2).view(), "H");
  EXPECT_EQ(m.cd.element(5).view(), "C");

  const int two[2] = {1, 1};
  LogCapture log;
  // A two-element residue list {1, 1} is refused with 247, and the 10 atoms already there stay.
  EXPECT_EQ(trv::flag_of([&] { pm::addatms(two, false, entry, m, *libs, libs.top()); }), 1);
  EXPECT_EQ(log.count_message(247), 1);
  EXPECT_EQ(m.cd.natm, 10);
}

TEST_F(TopologyGeneration, LookupModeChangesExistingAtomsAndAppendsMissingOnes)
{
  ASSERT_EQ(generate({ala_res, ala_res}), 0);
  const int natm = mdl->cd.natm, n1 = atom(1, "N");
  const int one[1] = {1};
  // In lookup mode NTER's atom that residue 1 already has, N, takes the patch's type and charge,
  // while the three new HT atoms go after the last atom and belong to residue 1.
  ASSERT_EQ(trv::flag_of([&] { pm::addatms(one, true, patch_entry("NTER"), *mdl, *libs, libs.top()); }), 0);
  EXPECT_EQ(mdl->cd.natm, natm + 3);
  EXPECT_EQ(mdl->iatttyp(n1), ar::iacrmtyp("NH3", *libs));
  EXPECT_FLOAT_EQ(mdl->charge(n1), -0.30f);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(mdl->cd.atmnam(natm + k).str(), "HT" + std::to_string(k));
    EXPECT_EQ(mdl->cd.iresatm(natm + k), 1);
    EXPECT_EQ(mdl->cd.element(natm + k).view(), "H");
    EXPECT_FLOAT_EQ(mdl->charge(natm + k), 0.33f);
  }
}

// ---- Explicit bonded lists ------------------------------------------------------------------------

class BondedLists : public TopologyGeneration {
protected:
  // Residues of the given atoms (all at the origin), room for 10 bonds.
  void build(const std::vector<ResidueSpec>& residues)
  {
    // build_model places the residues' atoms; maxbond is set to 10 before amaxmodel sizes the
    // model arrays.
    trv::test::build_model(*mdl, residues);
    mdl->topo.maxbond = 10;
    trv::alloc_routines::amaxmodel(*mdl);
  }
  int bond(int r, std::vector<std::string_view> names)
  {
    std::vector<std::string> padded;
    // Names are padded to 7 characters, the width of topology atom specs.
    for (auto n : names) padded.push_back((std::string(n) + "       ").substr(0, 7));
    std::vector<std::string_view> views(padded.begin(), padded.end());
    const int list[1] = {r};
    trv::model_topology& t = mdl->topo;
    // getf turns residue r's name list into atom indices and appends them through the bond list's
    // array, count and capacity.
    return trv::flag_of([&] { pm::getf(list, ala_res, views, {t.iatb, t.nbond, t.maxbond}, *mdl, *libs); });
  }
  static ResidueSpec residue(int type, std::vector<std::string> atoms, const std::string& ca_element = "C")
  {
    ResidueSpec r{type, {}};
    // Each atom's element is its name's first letter, except CA, which takes ca_element so the
    // HETATM checks can be steered.
    for (const auto& a : atoms) r.atoms.push_back({a, {0.0f, 0.0f, 0.0f}, a == "CA" ? ca_element : a.substr(0, 1)});
    return r;
  }
};

TEST_F(BondedLists, UndefinedNamesLastPeptideBondAndMissingAtoms)
{
  // Residue 2 lacks N; residue 3 is the model's last residue.
  build({residue(ala_res, {"N", "CA", "C", "O"}), residue(ala_res, {"CA", "C", "O"}), residue(ala_res, {"N", "CA", "C", "O"})});
  LogCapture log;
  // Both records are skipped without a message: one names UNDF, and in the other +N lies past the
  // model's last residue.
  EXPECT_EQ(bond(1, {"CA", "UNDF"}), 0);
  EXPECT_EQ(bond(3, {"C", "+N"}), 0);
  EXPECT_EQ(mdl->topo.nbond, 0);
  EXPECT_TRUE(log.records().empty());

  // Residue 2 has no N, so +N resolves to 0; getf warns with the residue type, the names and the
  // indices 3 and 0, and adds nothing.
  EXPECT_EQ(bond(1, {"C", "+N"}), 0);
  EXPECT_EQ(mdl->topo.nbond, 0);
  EXPECT_EQ(log.records(), (std::vector<std::string>{
                               "\ngetf_______W> RTF restraint not found in the atoms list:\n"
                               "              residue type, indices:     1     1",
                               "              atom names           : C     +N",
                               "              atom indices         :     3     0"}));

  // Residue 2's C (atom 6) bonds to residue 3's N (atom 8).
  EXPECT_EQ(bond(2, {"C", "+N"}), 0);
  ASSERT_EQ(mdl->topo.nbond, 1);
  EXPECT_EQ(mdl->topo.iatb(1, 1), 6);
  EXPECT_EQ(mdl->topo.iatb(2, 1), 8);
}

TEST_F(BondedLists, PeptideBondToAHetatmResidue)
{
  const int sec = ar::icrm2int("SEC", *libs);
  ASSERT_TRUE(sec > 0 && libs->hetatm(sec));
  struct Case {
    std::vector<std::string> atoms;
    std::string ca_element;
    bool made;
  };
  // The peptide bond is made only when the HETATM residue has N, CA and C and its CA's element is
  // C or empty; an element "CA" or a residue without CA skips it with a three-record warning.
  for (const Case& c : {Case{{"N", "CA", "C"}, "CA", false}, Case{{"N", "CB", "C"}, "C", false},
                        Case{{"N", "CA", "C"}, "C", true}, Case{{"N", "CA", "C"}, "", true}}) {
    build({residue(ala_res, {"N", "CA", "C", "O"}), residue(sec, c.atoms, c.ca_element), residue(ala_res, {"N"})});
    // Each case starts with an empty bond list.
    mdl->topo.nbond = 0;
    LogCapture log;
    EXPECT_EQ(bond(1, {"C", "+N"}), 0);
    EXPECT_EQ(mdl->topo.nbond, c.made ? 1 : 0) << c.ca_element;
    if (c.made) {
      EXPECT_TRUE(log.records().empty());
    } else {
      ASSERT_EQ(log.records().size(), 3u);
      EXPECT_EQ(log.records()[0], "\ngetf_______W> Skipping RTF peptide bond restraint to a HETATM (SEC)\n"
                                  "              that does not appear to be a modified amino acid\n"
                                  "              residue type, indices:     1     1");
    }
  }
}

TEST_F(BondedLists, FullListFailsKeepingItsCount)
{
  build({residue(ala_res, {"N", "CA", "C", "O"})});
  // With room for one bond, the second one fails with 223 and nbond stays at 1.
  mdl->topo.maxbond = 1;
  EXPECT_EQ(bond(1, {"N", "CA"}), 0);
  LogCapture log;
  EXPECT_EQ(bond(1, {"CA", "C"}), 1);
  EXPECT_EQ(log.count_message(223), 1);
  EXPECT_EQ(mdl->topo.nbond, 1);
}

// ---- Partner table and automatic lists ----------------------------------------------------------------

class AutomaticLists : public TopologyGeneration {
protected:
  int run(int natm, const std::vector<std::array<int, 2>>& bonds, bool angles = true, bool dihedrals = true)
  {
    // Builds one chain of natm atoms, then fills the bond list from the given pairs before autgen
    // derives angles and dihedrals.
    trv::test::build_model(*mdl, {trv::test::ChainSpec{"A", 1, 1, 1, natm}});
    mdl->topo.nbond = static_cast<int>(bonds.size());
    trv::alloc_routines::amaxmodel(*mdl);
    for (int k = 1; k <= mdl->topo.nbond; ++k)
      for (int i = 1; i <= 2; ++i) mdl->topo.iatb(i, k) = bonds[static_cast<std::size_t>(k - 1)][i == 1 ? 0 : 1];
    return trv::flag_of([&] { pm::autgen(*mdl, angles, dihedrals); });
  }
  template <std::size_t N>
  static std::vector<std::array<int, N>> rows(const trv::Array<std::int32_t, 2>& list, int count)
  {
    std::vector<std::array<int, N>> out(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k)
      for (std::size_t i = 0; i < N; ++i) out[static_cast<std::size_t>(k - 1)][i] = list(static_cast<int>(i) + 1, k);
    return out;
  }
};

TEST_F(AutomaticLists, AnglesAndDihedralsFromTheBonds)
{
  using A3 = std::array<int, 3>;
  using A4 = std::array<int, 4>;
  // A triangle gives three angles and no dihedral.
  ASSERT_EQ(run(3, {{1, 2}, {2, 3}, {3, 1}}), 0);
  EXPECT_EQ(mdl->topo.nangle, 3);
  EXPECT_EQ(mdl->topo.ndihe, 0);

  ASSERT_EQ(run(4, {{1, 2}, {2, 3}, {3, 4}}), 0);
  // The path 1-2-3-4 gives angles 1-2-3 and 2-3-4 and the one dihedral 1-2-3-4.
  EXPECT_EQ(rows<3>(mdl->topo.iata, mdl->topo.nangle), (std::vector<A3>{{1, 2, 3}, {2, 3, 4}}));
  EXPECT_EQ(rows<4>(mdl->topo.iatd, mdl->topo.ndihe), (std::vector<A4>{{1, 2, 3, 4}}));
  EXPECT_GE(mdl->topo.maxangle, 2);

  // Orientation: 1-2-3, 2-1-3 and 1-3-2.
  struct Case {
    std::vector<std::array<int, 2>> bonds;
    A3 angle;
  };
  for (const Case& c : {Case{{{1, 2}, {2, 3}}, {1, 2, 3}}, Case{{{2, 1}, {1, 3}}, {3, 1, 2}},
                        Case{{{1, 3}, {3, 2}}, {2, 3, 1}}}) {
    ASSERT_EQ(run(3, c.bonds), 0);
    EXPECT_EQ(rows<3>(mdl->topo.iata, mdl->topo.nangle), (std::vector<A3>{c.angle}));
  }
}

TEST_F(AutomaticLists, SixPartnersAndSelfBondsFail)
{
  LogCapture log;
  // Atom 1 with six partners fails with 471, and the partner count recorded for atom 1 stops at 5.
  EXPECT_EQ(run(7, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}}), 1);
  EXPECT_EQ(log.count_message(471), 1);
  EXPECT_EQ(mdl->topo.natc(1), 5);
  // A bond from an atom to itself is refused with 247; the angle count still stays within its
  // capacity.
  EXPECT_EQ(run(2, {{1, 1}}), 1);
  EXPECT_EQ(log.count_message(247), 1);
  EXPECT_LE(mdl->topo.nangle, mdl->topo.maxangle);
  // Atom 3 lies outside a two-atom model: 299.
  EXPECT_EQ(run(2, {{1, 3}}), 1);
  EXPECT_EQ(log.count_message(299), 1);
}

TEST_F(TopologyGeneration, WithoutAutoFlagsOnlyTheExplicitAnglesAndDihedralsStay)
{
  ASSERT_EQ(trv::test::read_topology_text(*libs, extra_asp), 0);
  // With both automatic flags off, only ASP's explicit records are stored, atoms in the order
  // written: ANGL C CA N gives 3-2-1, CA C O gives 2-3-4, and the dihedral starts with O, atom 4.
  libs.top().autoang = false;
  libs.top().autodih = false;
  ASSERT_EQ(generate({asp}), 0);
  const auto& t = mdl->topo;
  ASSERT_EQ(t.nangle, 2);
  EXPECT_EQ((std::array<int, 3>{t.iata(1, 1), t.iata(2, 1), t.iata(3, 1)}), (std::array<int, 3>{3, 2, 1}));
  EXPECT_EQ((std::array<int, 3>{t.iata(1, 2), t.iata(2, 2), t.iata(3, 2)}), (std::array<int, 3>{2, 3, 4}));
  ASSERT_EQ(t.ndihe, 1);
  EXPECT_EQ(t.iatd(1, 1), 4);
  EXPECT_EQ(t.natc(2), 2);  // the partner table is built whatever the flags

  libs.top().autoang = true;
  libs.top().autodih = true;
  // With the flags on, the count covers the first chain's angles too, so the automatic pass
  // rebuilds the whole model's list, starting at atom 1.
  ASSERT_EQ(generate({asp}), 0);
  EXPECT_EQ(t.nangle, 4);  // every angle of both chains, in the automatic order
  EXPECT_EQ(t.iata(1, 1), 1);
}

// ---- Internal coordinates ------------------------------------------------------------------------------

TEST(InternalCoordinates, AcceptanceRule)
{
  struct Case {
    bool improper;
    std::array<int, 4> atoms;
    bool accepted;
  };
  // The six cases fit one rule: an entry is accepted when one of its bond pairs has both atoms,
  // 1-2 or 3-4 for an ordinary entry and 1-3 or 3-4 for an improper one.
  for (const Case& c : {Case{false, {0, 0, 3, 4}, true}, Case{false, {1, 0, 0, 4}, false},
                        Case{false, {1, 2, 0, 0}, true}, Case{true, {1, 0, 3, 0}, true},
                        Case{true, {1, 2, 0, 4}, false}, Case{true, {0, 2, 3, 4}, true}}) {
    const auto& a = c.atoms;
    EXPECT_EQ(pm::accic(c.improper, a[0], a[1], a[2], a[3]), c.accepted) << c.improper << a[0] << a[1] << a[2] << a[3];
  }
}

TEST_F(TopologyGeneration, IcEntriesHoldTheRecordNumbersAndZerosForMissingAtoms)
{
  ASSERT_EQ(generate({ala_res}), 0);
  const trv::intcoor& ic = mdl->intcoor;
  ASSERT_EQ(ic.size, 10);
  // "-C N CA C 1.345 120.0 180.0 107.0 1.49": the first two atoms missing.
  const trv::intcoor_entry& first = ic.array(1);
  // N, CA and C of the lone residue are atoms 1, 3 and 9.
  EXPECT_EQ((std::array<int, 4>{first.atoms[0], first.atoms[1], first.atoms[2], first.atoms[3]}),
            (std::array<int, 4>{0, 1, 3, 9}));
  // "N CA CB HB1 1.43 113.5 180.0 110.1 1.111": stored as bond1, bond2,
  // dihed, angle1, angle2.
  const trv::intcoor_entry& hb1 = ic.array(8);
  EXPECT_EQ(hb1.atoms[3], atom(1, "HB1"));
  EXPECT_FALSE(hb1.improper);
  EXPECT_EQ((std::array<float, 5>{hb1.values[0], hb1.values[1], hb1.values[2], hb1.values[3], hb1.values[4]}),
            (std::array<float, 5>{1.43f, 1.111f, 180.0f, 113.5f, 110.1f}));
  EXPECT_TRUE(ic.array(4).improper);  // "+N CA *C O"
}

TEST(Renumbering, NewIndexOfZeroAndOutOfRange)
{
  trv::test::load_messages();
  // Entry k-1 of the table is the new index of old atom k, so newind(1) is 2; old index 0 stays 0,
  // and 4 and -1 fall outside the 3-entry table, each raising 247.
  const std::int32_t table[3] = {2, 0, 1};
  LogCapture log;
  EXPECT_EQ(pm::newind(0, table), 0);
  EXPECT_EQ(pm::newind(1, table), 2);
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(trv::flag_of([&] { pm::newind(4, table); }), 1);
  EXPECT_EQ(trv::flag_of([&] { pm::newind(-1, table); }), 1);
  EXPECT_EQ(log.count_message(247), 2);
}

TEST_F(TopologyGeneration, MkilstNoteLayout)
{
  // Note output on so the mkilst summary is logged with its fixed-width columns.
  trv_log_set(1, 1);
  LogCapture log;
  ASSERT_EQ(generate({ala_res, ala_res}), 0);
  EXPECT_TRUE(log.contains("\nmkilst______> segment topology constructed from sequence and RTF:\n"
                           "              segments residues  atoms  bonds angles dihedrals impropers:\n"
                           "                     1        2     20     19      0         0         2"))
      << log.text();
}

// ---- Patching -------------------------------------------------------------------------------------------

class Patching : public TopologyGeneration {
protected:
  void SetUp() override
  {
    TopologyGeneration::SetUp();
    // The test patches are read after the mini topology, so both sets are available.
    ASSERT_EQ(trv::test::read_topology_text(*libs, extra_patches), 0);
  }
  // SER CYS ALA with distinct values in every coordinate and velocity array.
  void peptide()
  {
    ASSERT_EQ(generate({ser, cys_res, ala_res}), 0);
    // Array k at atom a gets a + 0.01 k, filled up to maxatm, so a value that moved to another
    // index shows up in expect_positions_kept.
    for (int a = 1; a <= mdl->cd.maxatm; ++a)
      for (std::size_t k = 0; k < position_arrays().size(); ++k)
        (*position_arrays()[k])(a) = static_cast<float>(a) + 0.01f * static_cast<float>(k);
    saved = snapshot();
  }
  std::vector<trv::Array<float, 1>*> position_arrays()
  {
    trv::coordinates& cd = mdl->cd;
    return {&cd.x, &cd.y, &cd.z, &cd.occ, &cd.biso, &cd.atmacc, &mdl->vx, &mdl->vy, &mdl->vz,
            &mdl->dvx, &mdl->dvy, &mdl->dvz};
  }
  std::vector<std::vector<float>> snapshot()
  {
    std::vector<std::vector<float>> out;
    // Copies each array's whole storage, the part beyond natm included.
    for (auto* a : position_arrays()) out.emplace_back(a->data(), a->data() + a->count());
    return out;
  }
  // The coordinate and velocity arrays stayed at their positions.
  void expect_positions_kept()
  {
    const auto now = snapshot();
    for (std::size_t k = 0; k < now.size(); ++k)
      for (std::size_t i = 0; i < saved[k].size(); ++i) ASSERT_EQ(now[k][i], saved[k][i]) << k << " " << i;
  }
  struct Counts {
    int natm, nbond, nangle, ndihe, nimpr, nic, nss;
    // Counts compare member by member through the defaulted operator==.
    bool operator==(const Counts&) const = default;
  };
  Counts counts()
  {
    const auto& t = mdl->topo;
    return {mdl->cd.natm, t.nbond, t.nangle, t.ndihe, t.nimpr, mdl->intcoor.size, mdl->nss};
  }
  std::vector<std::vector<float>> saved;
};

TEST_F(Patching, DeletingAnAtomRenumbersAndRemovesItsFeatures)
{
  peptide();
  const Counts before = counts();
  const auto& t = mdl->topo;
  const int hg1 = atom(1, "HG1");
  // Counts the bonds, angles, dihedrals and impropers that hold HG1 before the patch; exactly
  // these must disappear.
  const int with[4] = {holding(t.iatb, t.nbond, 2, hg1), holding(t.iata, t.nangle, 3, hg1),
                       holding(t.iatd, t.ndihe, 4, hg1), holding(t.iati, t.nimpr, 4, hg1)};
  const int cys_n = atom(2, "N"), last = mdl->cd.natm;
  ASSERT_EQ(apply({1}, "DHG1"), 0);
  EXPECT_EQ(mdl->cd.natm, before.natm - 1);
  EXPECT_EQ(names(1), (std::vector<std::string>{"N", "HN", "CA", "HA", "CB", "HB1", "HB2", "OG", "C", "O"}));
  // Removing HG1 shifts every later atom down by one, so CYS's N, residue 2's first atom and the
  // former last atom all drop by one.
  EXPECT_EQ(atom(2, "N"), cys_n - 1);
  EXPECT_EQ(mdl->cd.atmnam(last - 1).str(), "O");
  EXPECT_EQ(mdl->cd.iatmr1(2), cys_n - 1);
  EXPECT_EQ(t.nbond, before.nbond - with[0]);
  EXPECT_EQ(t.nangle, before.nangle - with[1]);
  EXPECT_EQ(t.ndihe, before.ndihe - with[2]);
  EXPECT_EQ(t.nimpr, before.nimpr - with[3]);
  // HG1 must be in at least one bond, angle and dihedral, or the count checks above would prove
  // nothing.
  EXPECT_GT(with[0] * with[1] * with[2], 0);
  // "CA CB OG HG1": the IC entry stays with 0 for HG1.
  EXPECT_EQ(mdl->intcoor.size, before.nic);
  const trv::intcoor_entry& e = mdl->intcoor.array(11);
  EXPECT_EQ((std::array<int, 4>{e.atoms[0], e.atoms[1], e.atoms[2], e.atoms[3]}),
            (std::array<int, 4>{atom(1, "CA"), atom(1, "CB"), atom(1, "OG"), 0}));
  // The coordinate and velocity arrays stay as they were, element by element, despite the
  // renumbering.
  expect_positions_kept();
}

TEST_F(Patching, AppendedAtomsFollowTheResidueOrTakeTheFirstDeletedPlace)
{
  peptide();
  const int cys_n = atom(2, "N");
  // ADD2 puts HX1 and HX2 at the end of residue 1, pushing CYS's atoms up by two.
  ASSERT_EQ(apply({1}, "ADD2"), 0);
  EXPECT_EQ(names(1), (std::vector<std::string>{"N", "HN", "CA", "HA", "CB", "HB1", "HB2", "OG", "HG1", "C", "O",
                                                "HX1", "HX2"}));
  EXPECT_EQ(atom(2, "N"), cys_n + 2);
  EXPECT_FLOAT_EQ(mdl->charge(atom(1, "HX2")), 0.2f);
  expect_positions_kept();

  // SWAP deletes HN and adds HX, which takes HN's place right after N instead of going to the end.
  ASSERT_EQ(apply({2}, "SWAP"), 0);
  const std::vector<std::string> cys_names = names(2);
  EXPECT_EQ(std::vector<std::string>(cys_names.begin(), cys_names.begin() + 3),
            (std::vector<std::string>{"N", "HX", "CA"}));
  EXPECT_EQ(atom(2, "HN"), 0);
  expect_positions_kept();

  const Counts before = counts();
  const int cb = atom(3, "CB");
  // RETY names an existing atom, so CB stays in place with type CT3 and charge 0.55 and no count
  // changes.
  ASSERT_EQ(apply({3}, "RETY"), 0);
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(atom(3, "CB"), cb);
  EXPECT_EQ(mdl->iatttyp(cb), ar::iacrmtyp("CT3", *libs));
  EXPECT_FLOAT_EQ(mdl->charge(cb), 0.55f);
  expect_positions_kept();
}

TEST_F(Patching, BondDeletionRecordsMatchEitherOrder)
{
  peptide();
  const int c = atom(1, "C"), o = atom(1, "O");
  const auto& t = mdl->topo;
  const auto has_bond = [&](int a, int b) {
    for (int k = 1; k <= t.nbond; ++k)
      if ((t.iatb(1, k) == a && t.iatb(2, k) == b) || (t.iatb(1, k) == b && t.iatb(2, k) == a)) return true;
    return false;
  };
  // The bond is searched in both orders, since the list may store either.
  ASSERT_TRUE(has_bond(o, c));
  const int nbond = t.nbond;
  ASSERT_EQ(apply({1}, "DBND"), 0);  // stored as (O, C); CA-XX matches nothing
  EXPECT_EQ(t.nbond, nbond - 1);
  EXPECT_FALSE(has_bond(o, c));
  expect_positions_kept();
}

TEST_F(Patching, DisulfideIsRecordedOnceWithTheLowerResidueFirst)
{
  std::vector<int> types(40, ala_res);
  // CYS at residues 3 and 40 of a 40-residue chain; the patch names them in reverse.
  types[2] = types[39] = cys_res;
  ASSERT_EQ(generate(types), 0);
  trv_log_set(1, 1);
  LogCapture log;
  ASSERT_EQ(apply({40, 3}, "DISU"), 0);
  ASSERT_EQ(mdl->nss, 1);
  // Stored with residue 3 first although 40 was named first; CYS 3 has lost HG1.
  EXPECT_EQ(mdl->iss(1, 1), 3);
  EXPECT_EQ(mdl->iss(2, 1), 40);
  EXPECT_EQ(atom(3, "HG1"), 0);
  // The note lists the residues in the order given, then their types and the patch name.
  EXPECT_TRUE(log.contains("patch_______> segment topology patched using RTF:  40 3 ;  CYS  CYS  ;  DISU"));
  EXPECT_TRUE(log.contains("              segments residues  atoms  bonds angles dihedrals impropers:\n"
                           "                     1       40    400 "))
      << log.text();

  const Counts before = counts();
  // Repeating the patch in either order changes nothing and logs 481 each time, while the
  // non-cysteine warning 408 is never raised.
  for (const std::vector<int>& pair : {std::vector<int>{40, 3}, std::vector<int>{3, 40}}) {
    EXPECT_EQ(apply(pair, "DISU"), 0);
    EXPECT_EQ(counts(), before);
  }
  EXPECT_EQ(log.count_message(481), 2);
  EXPECT_EQ(log.count_message(408), 0);
}

TEST_F(Patching, BadRequestsFailBeforeAnythingChanges)
{
  peptide();
  struct Case {
    std::vector<int> residues;
    std::string name;
    int message;
  };
  const Counts before = counts();
  // Each request is refused with its message and changes nothing: an unknown patch (482), the
  // wrong number of residues for the patch (283), and residue 9 beyond the three-residue model or
  // residue 0 (247).
  for (const Case& c : {Case{{1, 2}, "NOPE", 482}, Case{{1, 2}, "POS3", 283}, Case{{2}, "DISU", 283},
                        Case{{}, "NTER", 283}, Case{{2, 9}, "DISU", 247}, Case{{0}, "NTER", 247}}) {
    LogCapture log;
    EXPECT_EQ(apply(c.residues, c.name), 1) << c.name;
    EXPECT_EQ(log.count_message(c.message), 1) << c.name;
    EXPECT_EQ(counts(), before) << c.name;
  }
  expect_positions_kept();

  LogCapture log;
  ASSERT_EQ(apply({1, 2}, "DISU"), 0);  // SER and CYS: warned, applied
  EXPECT_EQ(log.count_message(408), 1);
  EXPECT_TRUE(log.contains("cysteines: SER and CYS;")) << log.text();
  EXPECT_EQ(mdl->nss, 1);

  trv::test::Model empty;
  // A model without residues is refused with 582.
  EXPECT_EQ(trv::flag_of([&] { pm::patch(std::vector<int>{1}, "NTER", *empty, libs.top(), *libs); }), 1);
  EXPECT_EQ(log.count_message(582), 1);
}

// ---- Terminal patches of the shipped topology ----------------------------------------------------------------

TEST(ShippedTopology, TerminalPatchesAndIntegralChainCharges)
{
  trv::test::load_messages();
  trv::test::TopologyLibraries libs;
  // Reads the shipped topology and generates three chains with terminal patches.
  ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::trvlib_dir() / "charmm22_protein.rtf"), 0);
  trv::test::Model mdl;
  trv::test::Alignment aln;
  for (const std::vector<int>& chain : {std::vector<int>{ala_res, ser, cys_res, lys}, std::vector<int>{gly, ala_res},
                                        std::vector<int>{pro, asp}})
    ASSERT_EQ(trv::flag_of([&] { pm::genseg(true, {}, 0, *mdl, libs.top(), chain, *aln, *libs); }), 0);
  const trv::coordinates& cd = mdl->cd;
  const auto find = [&](int r, const char* name) { return ar::find_atom_name(cd, mdl->seq.nres, r, name); };
  // Residues 1 and 5 start chains, so NTER replaces HN with HT1 to HT3 there.
  for (int r : {1, 5}) {
    for (const char* h : {"HT1", "HT2", "HT3"}) EXPECT_GT(find(r, h), 0) << r << h;
    EXPECT_EQ(find(r, "HN"), 0);
  }
  EXPECT_FLOAT_EQ(mdl->charge(find(5, "CA")), 0.13f);  // GLYP
  EXPECT_GT(find(7, "HN1"), 0);                         // PROP
  EXPECT_GT(find(7, "HN2"), 0);
  for (int r : {4, 6, 8}) {  // CTER: the carboxylate oxygens O and OXT, both re-typed
    ASSERT_GT(find(r, "O"), 0) << r;
    ASSERT_GT(find(r, "OXT"), 0) << r;
    EXPECT_EQ(find(r, "OT1"), 0) << r;
    EXPECT_EQ(mdl->iatttyp(find(r, "O")), mdl->iatttyp(find(r, "OXT"))) << r;
    EXPECT_FLOAT_EQ(mdl->charge(find(r, "O")), -0.67f) << r;
    EXPECT_FLOAT_EQ(mdl->charge(find(r, "OXT")), -0.67f) << r;
  }
  for (int s = 1; s <= mdl->seq.nseg; ++s) {
    double charge = 0.0;
    // Sums each segment from its first residue's first atom until an atom of a later residue; each
    // chain's total must be a whole number within 1e-4.
    for (int a = cd.iatmr1(mdl->seq.iress1(s)); a <= cd.natm && cd.iresatm(a) <= mdl->seq.iress2(s); ++a)
      charge += mdl->charge(a);
    EXPECT_NEAR(charge, std::round(charge), 1e-4) << s;
  }
}

// ---- Segment generation --------------------------------------------------------------------------------------

TEST_F(TopologyGeneration, TwoChainsAreNumberedAcrossTheModel)
{
  const std::string resdih = (trv::test::trvlib_dir() / "resdih.lib").string();
  ASSERT_EQ(trv::flag_of([&] { trv::rdlib_routines::rdrdih(resdih, *libs); }), 0);
  ASSERT_EQ(generate({ala_res, ser, cys_res}, true), 0);
  ASSERT_EQ(generate({gly, ala_res}, true), 0);
  const trv::model& m = *mdl;
  ASSERT_EQ(m.seq.nseg, 2);
  ASSERT_EQ(m.seq.nres, 5);
  EXPECT_EQ((std::array<int, 4>{m.seq.iress1(1), m.seq.iress2(1), m.seq.iress1(2), m.seq.iress2(2)}),
            (std::array<int, 4>{1, 3, 4, 5}));
  // Segments get blank ids, residues are numbered 1 to 5 across both chains, and insertion codes
  // are blank.
  for (int s = 1; s <= 2; ++s) EXPECT_EQ(m.seq.segid(s).view(), "");
  for (int r = 1; r <= 5; ++r) {
    EXPECT_EQ(m.cd.resnum(r), r);
    EXPECT_EQ(m.cd.inscode(r).padded(), " ");
    const int last = ar::iatmr2(m.cd.iatmr1.elements(), 5, m.cd.natm, r);
    EXPECT_LT(m.cd.iatmr1(r), last);
    for (int a = m.cd.iatmr1(r); a <= last; ++a) EXPECT_EQ(m.cd.iresatm(a), r);
  }
  // phi of residue 2: C of 1, N, CA, C of 2.
  EXPECT_EQ((std::array<int, 4>{m.idihres(1, 2, 2), m.idihres(2, 2, 2), m.idihres(3, 2, 2), m.idihres(4, 2, 2)}),
            (std::array<int, 4>{atom(1, "C"), atom(2, "N"), atom(2, "CA"), atom(2, "C")}));
  // -999 marks a dihedral that would need an atom from the previous chain.
  EXPECT_EQ(m.idihres(1, 2, 4), -999);  // first residue of the second chain
}

TEST_F(TopologyGeneration, ResidueWithoutTopologyTakesTemplateAtoms)
{
  // Two templates aligned to one residue without topology: the last read
  // one with a residue there gives the type, and the atoms come only from
  // template residues of that type, template by template, each name once.
  const int blk = ar::icrm2int("BLK", *libs);
  ASSERT_GT(blk, 0);
  const std::vector<AtomSpec> backbone{{"N", {}, "N"}, {"CA", {}, "C"}, {"C", {}, "C"}};
  const std::vector<AtomSpec> side{{"CA", {}, "C"}, {"CB", {}, "C"}};
  struct Case {
    const char* what;
    int type1, type2;
    std::vector<int> column2;  // template 2's residue at the position (0: a gap)
    bool read2;
    std::vector<std::string> atoms;
    int type;
    std::string warning;  // the text of 927, empty when none is written
  };
  for (const Case& c : {
           Case{"same type: the atoms of both", ser, ser, {1}, true, {"N", "CA", "C", "CB"}, ser, ""},
           Case{"another type before the last: left out", ala_res, ser, {1}, true, {"CA", "CB"}, ser,
                "Residue       1 without topology takes type SER from template t2; the templates whose residue "
                "there has another type give it no atoms: t1"},
           Case{"the last one has a gap", ala_res, ser, {0}, true, {"N", "CA", "C"}, ala_res, ""},
           Case{"the last one is not read", ala_res, ser, {1}, false, {"N", "CA", "C"}, ala_res, ""},
       }) {
    SCOPED_TRACE(c.what);
    trv::test::Model fresh;
    // Templates t1 and t2 and the target share one alignment position; a 0 in template 2's column
    // is a gap.
    trv::test::build_alignment(*aln, {{"t1", {c.type1}, {1}}, {"t2", {c.type2}, c.column2}, {"target", {blk}, {1}}});
    trv::test::set_template_structure(*aln, 1, {{c.type1, backbone}});
    if (!c.column2.empty() && c.column2[0] > 0) trv::test::set_template_structure(*aln, 2, {{c.type2, side}});
    // Template 2 counts as read only when the case asks for it and its position is not a gap.
    aln->struc(2).struc_read = c.read2 && c.column2[0] > 0;
    const std::vector<int> templates = {1, 2};
    const std::vector<int> types = {blk};
    LogCapture log;
    // Templates 1 and 2 are used, and sequence 3 of the alignment is the target.
    ASSERT_EQ(trv::flag_of([&] { pm::genseg(false, templates, 3, *fresh, libs.top(), types, *aln, *libs); }), 0);
    std::vector<std::string> atoms;
    for (int a = 1; a <= fresh->cd.natm; ++a) atoms.push_back(fresh->cd.atmnam(a).str());
    ASSERT_EQ(atoms, c.atoms);
    for (int a = 1; a <= fresh->cd.natm; ++a) {
      EXPECT_EQ(fresh->cd.iresatm(a), 1);
      // Template atoms get charge 0, the undefined atom type and an element of N or C, by the
      // expected names.
      EXPECT_EQ(fresh->charge(a), 0.0f);
      EXPECT_EQ(fresh->iatttyp(a), trv::special_common::iatund);
      EXPECT_EQ(fresh->cd.element(a).view(), c.atoms[static_cast<std::size_t>(a - 1)] == "N" ? "N" : "C");
    }
    EXPECT_EQ(fresh->seq.irestyp(1), c.type);
    // The chosen type is also written back to the target sequence in the alignment.
    EXPECT_EQ(aln->seq(3).irestyp(1), c.type);
    EXPECT_EQ(log.count_message(927), c.warning.empty() ? 0 : 1);
    if (!c.warning.empty()) EXPECT_TRUE(log.contains(c.warning)) << log.text();
  }
}

TEST_F(TopologyGeneration, TemplateAtomFailures)
{
  const int blk = ar::icrm2int("BLK", *libs);
  struct Case {
    std::vector<int> template_column, types;
    bool read;
    std::vector<int> templates;
    int message;
  };
  // 631 for a template not read, a gap or no template; 717 with a second residue without topology;
  // 260 when a type is 0, which leaves the model without residues.
  for (const Case& c : {Case{{1}, {blk}, false, {1}, 631}, Case{{0}, {blk}, true, {1}, 631},
                        Case{{1}, {blk}, true, {}, 631}, Case{{1}, {blk, blk}, true, {1}, 717},
                        Case{{1}, {ala_res, 0}, true, {1}, 260}}) {
    trv::test::Model fresh;
    trv::test::build_alignment(*aln, {{"t1", {ala_res}, c.template_column}, {"target", {blk, blk}, {1}}});
    trv::test::set_template_structure(*aln, 1, {{ala_res, {{"CA", {}, "C"}}}});
    aln->struc(1).struc_read = c.read;
    LogCapture log;
    EXPECT_EQ(trv::flag_of([&] { pm::genseg(false, c.templates, 2, *fresh, libs.top(), c.types, *aln, *libs); }), 1)
        << c.message;
    EXPECT_EQ(log.count_message(c.message), 1) << c.message;
    if (c.message == 260) EXPECT_EQ(fresh->seq.nres, 0);
  }
}

TEST_F(TopologyGeneration, TerminalPatchesFollowTheBondedPartOfTheChain)
{
  ASSERT_EQ(trv::test::read_topology_text(*libs, extra_asp), 0);
  trv_log_set(1, 1);
  {
    LogCapture log;
    ASSERT_EQ(generate({ala_res, ala_res}, false), 0);
    // Each applied terminal patch logs one empty record, so their count tells how many were
    // applied: none here, two in the next block.
    EXPECT_EQ(std::count(log.records().begin(), log.records().end(), ""), 0);
    EXPECT_FALSE(log.contains("patch_______>"));
    EXPECT_GT(atom(1, "HN"), 0);
  }
  {
    LogCapture log;  // ASP is not bonded to the next residue: NTER goes to residue 4
    ASSERT_EQ(generate({asp, ala_res, ala_res}, true), 0);
    EXPECT_EQ(std::count(log.records().begin(), log.records().end(), ""), 2);
    EXPECT_GT(atom(4, "HT1"), 0);
    EXPECT_GT(atom(5, "OXT"), 0);
    // Residue 3, the ASP, keeps its N.
    EXPECT_GT(atom(3, "N"), 0);
  }
  {
    LogCapture log;  // one residue: both patches
    ASSERT_EQ(generate({ala_res}, true), 0);
    EXPECT_GT(atom(6, "HT1"), 0);
    EXPECT_GT(atom(6, "OXT"), 0);
  }
  {
    LogCapture log;  // ASP's patches are NONE
    ASSERT_EQ(generate({asp}, true), 0);
    EXPECT_FALSE(log.contains("patch_______>"));
  }
  const int natm = mdl->cd.natm, nres = mdl->seq.nres, nseg = mdl->seq.nseg;
  ASSERT_EQ(generate({}, true), 0);  // an empty chain is discarded
  EXPECT_EQ((std::array<int, 3>{mdl->cd.natm, mdl->seq.nres, mdl->seq.nseg}), (std::array<int, 3>{natm, nres, nseg}));
}

TEST_F(TopologyGeneration, ChainsMeetOnlyThroughResidueOffsets)
{
  ASSERT_EQ(generate({ala_res, ala_res}), 0);
  LogCapture log;
  ASSERT_EQ(generate({ala_res, ala_res}), 0);
  EXPECT_FALSE(log.contains("RTF restraint not found"));  // -C of residue 3 is residue 2's C
  // residues_bonded finds no bond between the chains, yet residue 3's improper reaches into
  // residue 2, as checked next.
  EXPECT_FALSE(trv::topology_routines::residues_bonded(*mdl, 2, 3));
  const auto& t = mdl->topo;
  bool across = false;
  for (int k = 1; k <= t.nimpr; ++k)
    across = across || (t.iati(1, k) == atom(3, "N") && t.iati(2, k) == atom(2, "C") && t.iati(4, k) == atom(3, "HN"));
  EXPECT_TRUE(across);
}

TEST_F(TopologyGeneration, GensegNoteLayout)
{
  trv_log_set(1, 1);
  LogCapture log;
  ASSERT_EQ(generate({ala_res}), 0);
  // The counts stand right-aligned in fixed-width columns under the header.
  EXPECT_EQ(log.records().back(), "\ngenseg______> segment topology constructed from sequence and RTF:\n"
                                  "              segments residues  atoms  bonds angles dihedrals impropers:\n"
                                  "                     1        1     10      9     14        15         0");
}

// ---- End to end ------------------------------------------------------------------------------------------------

// The peptide ACSGPKDCTAWG with NTER, CTER and the disulfide 2-8, against
// `gmx pdb2gmx -ff charmm27 -water none -ignh` (GROMACS 2022.5, Debian's
// gromacs; NH3+ and COO- termini, its specbond.dat disulfide), numbers as
// tools/peer_pdb2gmx.py prints them.
TEST(PatchEndToEnd, PeptideMatchesPdb2gmx)
{
  trv::test::load_messages();
  trv::test::TopologyLibraries libs;
  ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::trvlib_dir() / "charmm22_protein.rtf"), 0);
  trv::test::Model mdl;
  trv::test::Alignment aln;
  const std::vector<int> types = {ala_res, cys_res, ser, gly, pro, lys, asp, cys_res, thr, ala_res, trp, gly};
  ASSERT_EQ(trv::flag_of([&] { pm::genseg(true, {}, 0, *mdl, libs.top(), types, *aln, *libs); }), 0);
  // The chain gets terminal patches first; then DISU links CYS 2 and CYS 8.
  ASSERT_EQ(trv::flag_of([&] { pm::patch(std::vector<int>{2, 8}, "DISU", *mdl, libs.top(), *libs); }), 0);

  const auto& t = mdl->topo;
  EXPECT_EQ(mdl->cd.natm, 154);
  EXPECT_EQ(t.nbond, 157);
  EXPECT_EQ(t.nangle, 283);
  EXPECT_EQ(t.ndihe, 415);
  EXPECT_EQ(t.nimpr, 24);

  // Charges residue by residue, each sorted (the peer orders the atoms of
  // a few residues differently).
  const std::vector<std::vector<float>> peer = {
      {-0.3f, 0.33f, 0.33f, 0.33f, 0.21f, 0.1f, -0.27f, 0.09f, 0.09f, 0.09f, 0.51f, -0.51f},
      {-0.47f, 0.31f, 0.07f, 0.09f, -0.1f, 0.09f, 0.09f, -0.08f, 0.51f, -0.51f},
      {-0.47f, 0.31f, 0.07f, 0.09f, 0.05f, 0.09f, 0.09f, -0.66f, 0.43f, 0.51f, -0.51f},
      {-0.47f, 0.31f, -0.02f, 0.09f, 0.09f, 0.51f, -0.51f},
      {-0.29f, 0.0f, 0.09f, 0.09f, 0.02f, 0.09f, -0.18f, 0.09f, 0.09f, -0.18f, 0.09f, 0.09f, 0.51f, -0.51f},
      {-0.47f, 0.31f, 0.07f, 0.09f, -0.18f, 0.09f, 0.09f, -0.18f, 0.09f, 0.09f, -0.18f, 0.09f, 0.09f, 0.21f,
       0.05f, 0.05f, -0.3f, 0.33f, 0.33f, 0.33f, 0.51f, -0.51f},
      {-0.47f, 0.31f, 0.07f, 0.09f, -0.28f, 0.09f, 0.09f, 0.62f, -0.76f, -0.76f, 0.51f, -0.51f},
      {-0.47f, 0.31f, 0.07f, 0.09f, -0.1f, 0.09f, 0.09f, -0.08f, 0.51f, -0.51f},
      {-0.47f, 0.31f, 0.07f, 0.09f, 0.14f, 0.09f, -0.66f, 0.43f, -0.27f, 0.09f, 0.09f, 0.09f, 0.51f, -0.51f},
      {-0.47f, 0.31f, 0.07f, 0.09f, -0.27f, 0.09f, 0.09f, 0.09f, 0.51f, -0.51f},
      {-0.47f, 0.31f, 0.07f, 0.09f, -0.18f, 0.09f, 0.09f, -0.03f, 0.035f, 0.115f, -0.61f, 0.38f, 0.13f, -0.02f,
       -0.115f, 0.115f, -0.115f, 0.115f, -0.115f, 0.115f, -0.115f, 0.115f, 0.51f, -0.51f},
      {-0.47f, 0.31f, -0.02f, 0.09f, 0.09f, 0.34f, -0.67f, -0.67f}};
  const trv::coordinates& cd = mdl->cd;
  for (int r = 1; r <= 12; ++r) {
    std::vector<float> ours;
    const int last = ar::iatmr2(cd.iatmr1.elements(), 12, cd.natm, r);
    for (int a = cd.iatmr1(r); a <= last; ++a) ours.push_back(mdl->charge(a));
    std::vector<float> expected = peer[static_cast<std::size_t>(r - 1)];
    std::sort(ours.begin(), ours.end());
    std::sort(expected.begin(), expected.end());
    // The sizes must match first, so the element-wise comparison stays in range.
    ASSERT_EQ(ours.size(), expected.size()) << r;
    for (std::size_t k = 0; k < ours.size(); ++k) EXPECT_NEAR(ours[k], expected[k], 1e-6) << r << " " << k;
  }
}

}  // namespace
