/*
 * Tests the reduction of a read topology to one column (the topology's submodel) of a models
 * library: atoms absent in that column leave residues and patches, their charges move onto bonded
 * atoms that stay, and bonds, angles, dihedrals, impropers and IC records naming them are dropped.
 * The fixture reads topology text, writes the models text to a temporary file and points
 * lib_common::modlib at it; make() then runs the command and returns its error flag. The tests
 * cover refusals that change nothing, a table of reductions of a small topology, and the shipped
 * topology reduced to heavy atoms.
 */
#include "topology/make_topology_model_module.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/lib_common.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace mk = trv::make_topology_model_module;
using trv::test::LogCapture;
using trv::test::TopologyLibraries;

// A small topology: ALA (type 1, the reference of patches), GLY whose
// charges do not add up to its total, SER whose side chain is a chain of
// two atoms, and two patches.
const std::string small_topology = R"(* small topology
AUTO ANGLES DIHE
RESI ALA 0.0
ATOM N NH1 -0.47
ATOM HN H 0.31
ATOM CA CT1 0.07
ATOM HA HB 0.09
ATOM CB CT3 -0.27
ATOM HB1 HA 0.09
ATOM HB2 HA 0.09
ATOM HB3 HA 0.09
ATOM C C 0.51
ATOM O O -0.51
BOND -C N N HN N CA CA HA CA CB CB HB1
BOND CB HB2 CB HB3 CA C C O C +N
ANGL HN N CA
DIHE HN N CA C
IMPR N -C CA HN
IC -C CA *N HN 1.3450 120.0000 180.0000 117.0000 0.9970
IC -C N CA C 1.3450 120.0000 180.0000 107.0000 1.4900
RESI GLY 1.0
ATOM N NH1 -0.5
ATOM CA CT2 0.5
ATOM C C 0.5
BOND N CA CA C
RESI SER 0.0
ATOM CA CT1 0.1
ATOM CB CT2 0.2
ATOM OG OH1 -0.6
ATOM HG1 H 0.3
BOND CA CB CB OG OG HG1
PRES XPAT 0.0
ATOM CB CT2 0.1
ATOM HX H -0.1
DELE BOND N CA HN N
BOND CB HX CA CB HN CB
IC CA CB HX N 1.0 2.0 3.0 4.0 5.0
PRES ZERO 1.0
ATOM CB CT2 0.0
)";

// Column 1 all atoms, column 2 without HN (and SER's CB and OG), column 3
// heavy atoms only.
const std::string small_models = R"(RESI ALA
ATOM NH1 NH1 NH1
ATOM H   #### ####
ATOM CT1 CT1 CT1
ATOM HB  HB  ####
ATOM CT3 CT3 CT3
ATOM HA  HA  ####
ATOM HA  HA  ####
ATOM HA  HA  ####
ATOM C   C   C
ATOM O   O   O
RESI GLY
ATOM NH1 NH1 NH1
ATOM CT2 CT2 CT2
ATOM C   C   C
RESI SER
ATOM CT1 CT1 CT1
ATOM CT2 #### CT2
ATOM OH1 #### OH1
ATOM H   H   ####
PRES XPAT
ATOM CT2 CT2 CT2
ATOM H   H   ####
PRES ZERO
ATOM CT2 CT2 CT2
)";

class MakeTopology : public ::testing::Test {
public:
  void SetUp() override
  {
    trv::test::load_messages();
    // Clears any error record left by an earlier test so it cannot affect this test's checks.
    trv_error_clear();
  }
  trv::residue_type& resi(const std::string& name)
  {
    // Looks the residue name up through the library's name-to-type table and returns that topology
    // entry.
    return libs.top().restyp(trv::atom_residue_routines::icrm2int(name, *libs));
  }
  // Reads the topology text and points the library key at the models text.
  void read(const std::string& topology, const std::string& models)
  {
    ASSERT_EQ(trv::test::read_topology_text(*libs, topology), 0) << log.text();
    // modlib is one process-wide path, so each read rewrites models.lib in this test's temporary
    // directory and points modlib at it again.
    trv::lib_common::modlib = dir.write("models.lib", models).string();
  }
  // Returns 0 when the reduction succeeds and 1 when the command refuses.
  int make() { return trv::flag_of([&] { mk::make_topology_model_command(libs.top(), *libs); }); }
  std::vector<std::string> bonds(const trv::residue_type& e) const
  {
    std::vector<std::string> out;
    // Joins the two atom specs of each bond with '-', so a bond from the previous residue shows as
    // "-C-N".
    for (int k = 1; k <= e.nbnd; ++k) out.push_back(e.bndrt(1, k).str() + "-" + e.bndrt(2, k).str());
    return out;
  }
  TopologyLibraries libs;
  LogCapture log;
  trv::test::TempDir dir;
};

TEST_F(MakeTopology, RefusesBeforeRemovingAnything)
{
  // With no topology read, the command fails with 589.
  EXPECT_EQ(make(), 1);  // no topology read
  EXPECT_TRUE(log.contains("589E>")) << log.text();

  struct Case {
    const char* name;
    std::string models;
    int submodel, message;
  };
  // The first case gives a two-column models text while submodel 3 is set (585); the others ask
  // for column 4 or column 0 of the three-column text (247).
  const std::vector<Case> cases = {
      {"two columns, three radius sets", "RESI ALA\nATOM NH1 ####\n", 3, 585},
      {"submodel beyond the columns", small_models, 4, 247},
      {"submodel 0", small_models, 0, 247},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Deallocating and re-initialising gives each case an empty topology before reading.
    trv::memory_topology::dealloc_topology(libs.top());
    trv::memory_topology::init_topology(libs.top(), *libs);
    read(small_topology, c.models);
    libs.top().submodel = c.submodel;
    log.clear();
    EXPECT_EQ(make(), 1);
    EXPECT_TRUE(log.contains(std::to_string(c.message) + "E>")) << log.text();
    // 521 is the note of a completed reduction; its absence and ALA's unchanged 10 atoms and 11
    // bonds show that nothing was removed before the refusal.
    EXPECT_FALSE(log.contains("521_>"));
    EXPECT_EQ(resi("ALA").natm, 10);
    EXPECT_EQ(resi("ALA").nbnd, 11);
  }
}

TEST_F(MakeTopology, ReductionTable)
{
  struct Case {
    const char* name;
    int submodel;
    std::function<void(MakeTopology&)> check;
  };
  const std::vector<Case> cases = {
      {"no absent atom: charges renormalised only", 1,
       [](MakeTopology& t) {
         const trv::residue_type& ala = t.resi("ALA");
         EXPECT_EQ(ala.natm, 10);
         EXPECT_EQ(ala.nbnd, 11);
         EXPECT_EQ(ala.nic, 2);
         EXPECT_FLOAT_EQ(ala.charge(2), 0.31f);
         const trv::residue_type& gly = t.resi("GLY");
         // GLY's charges sum to 0.5 against a total of 1.0; the shortfall of 0.5 is shared in
         // proportion to each charge's size out of the absolute sum 1.5, so N, CA and C each get
         // 0.5 * 0.5 / 1.5 more.
         EXPECT_NEAR(gly.charge(1), -0.5 + 0.5 * 0.5 / 1.5, 1e-6);
         EXPECT_NEAR(gly.charge(2), 0.5 + 0.5 * 0.5 / 1.5, 1e-6);
         EXPECT_EQ(gly.nbnd, 2);
         // A patch whose charges are all zero cannot reach its total.
         EXPECT_TRUE(t.log.contains("520W>")) << t.log.text();
       }},
      {"HN absent, bonded only to N", 2,
       [](MakeTopology& t) {
         const trv::residue_type& ala = t.resi("ALA");
         ASSERT_EQ(ala.natm, 9);
         EXPECT_EQ(ala.atiuprt(2).view(), "CA");
         // HN's 0.31 goes to N, its only bonded atom: -0.47 + 0.31 = -0.16; CA then moves up to
         // position 2.
         EXPECT_NEAR(ala.charge(1), -0.16, 1e-6);
         const std::vector<std::string> b = t.bonds(ala);
         EXPECT_EQ(b.size(), 10u);
         EXPECT_EQ(b.front(), "-C-N");  // the bond from the previous residue stays
         EXPECT_EQ(std::count(b.begin(), b.end(), "N-HN"), 0);
         // The explicit angle, dihedral and improper records each name HN, so all three lists
         // empty.
         EXPECT_EQ(ala.nang, 0);
         EXPECT_EQ(ala.ndih, 0);
         EXPECT_EQ(ala.nimp, 0);
         ASSERT_EQ(ala.nic, 1);  // the IC record naming HN is gone, the other moved up
         EXPECT_EQ(ala.icart(4, 1).view(), "C");
         EXPECT_FLOAT_EQ(ala.ricrt(5, 1), 1.49f);
       }},
      {"a chain of absent atoms splits its charges", 2,
       [](MakeTopology& t) {
         const trv::residue_type& ser = t.resi("SER");
         ASSERT_EQ(ser.natm, 2);
         EXPECT_EQ(ser.atiuprt(2).view(), "HG1");
         EXPECT_NEAR(ser.charge(1), 0.1 - 0.3 + 0.1, 1e-6);  // CA: half of OG's and half of CB's
         // HG1 at the other end of the chain takes the other halves, so the residue still totals
         // 0.0, and no bond survives between the two kept atoms.
         EXPECT_NEAR(ser.charge(2), 0.3 - 0.3 + 0.1, 1e-6);
         EXPECT_EQ(ser.nbnd, 0);
       }},
      {"heavy atoms: methyl carbon and patch records", 3,
       [](MakeTopology& t) {
         const trv::residue_type& ala = t.resi("ALA");
         ASSERT_EQ(ala.natm, 5);
         EXPECT_NEAR(ala.charge(3), 0.0, 1e-6);  // CB: -0.27 + 3 x 0.09
         EXPECT_NEAR(ala.charge(2), 0.16, 1e-6);  // CA gets HA's
         const trv::patch_type& xpat = t.libs.top().patchtyp(1);
         ASSERT_EQ(xpat.natm, 1);
         // HX's -0.1 moves onto CB, bonded to it in the patch: 0.1 - 0.1 = 0.
         EXPECT_NEAR(xpat.charge(1), 0.0, 1e-6);
         ASSERT_EQ(xpat.nbnd, 1);  // CA is kept in ALA; HX and HN are gone
         EXPECT_EQ(xpat.bndrt(1, 1).view(), "CA");
         ASSERT_EQ(xpat.ndelbnd, 1);
         // Of the patch's two deleted bonds only N-CA is kept, as HN is absent in column 3.
         EXPECT_EQ(xpat.delbnd(1, 1).view(), "N");
         EXPECT_EQ(xpat.nic, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trv::memory_topology::dealloc_topology(libs.top());
    trv::memory_topology::init_topology(libs.top(), *libs);
    read(small_topology, small_models);
    libs.top().submodel = c.submodel;
    log.clear();
    ASSERT_EQ(make(), 0) << log.text();
    const std::string text = log.text();
    // Every successful reduction logs 521, and a 520 warning, when there is one, must come after
    // it.
    ASSERT_NE(text.find("521_>"), std::string::npos) << text;
    if (const auto at = text.find("520W>"); at != std::string::npos) EXPECT_LT(text.find("521_>"), at);
    c.check(*this);
  }
}

// The authored topology reduced to heavy atoms: no hydrogen, charges that
// add up, and records that name existing atoms only.
TEST_F(MakeTopology, AuthoredTopologyToHeavyAtoms)
{
  // Reads the shipped topology and models library from the repository's trvlib directory.
  ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::trvlib_dir() / "charmm22_protein.rtf"), 0);
  trv::lib_common::modlib = (trv::test::trvlib_dir() / "models.lib").string();
  ASSERT_EQ(make(), 0) << log.text();
  EXPECT_FALSE(log.contains("520W>")) << log.text();
  trv::topology& top = libs.top();
  ASSERT_EQ(top.submodel, 3);

  auto names_of = [](const trv::residue_type& e) {
    std::vector<std::string> names;
    // Atom specs go through atmparse2, and only its name part is kept, the same form exists()
    // compares.
    for (int a = 1; a <= e.natm; ++a) names.push_back(trv::atom_residue_routines::atmparse2(e.atiuprt(a).padded()).name);
    return names;
  };
  // Patch records are checked against the patch's own atoms plus those of residue type 1.
  const std::vector<std::string> reference = names_of(top.restyp(1));
  auto check = [&](const trv::residue_type& e, bool patch, const std::string& label) {
    const std::vector<std::string> names = names_of(e);
    double sum = 0.0;
    for (int a = 1; a <= e.natm; ++a) {
      // No kept atom may have a type starting with H.
      EXPECT_NE(e.atresrt(a)[0], 'H') << label << " " << e.atiuprt(a).view();
      sum += e.charge(a);
    }
    // Reduction moves charge instead of losing it, so each entry's charges still add up to its
    // total within 1e-4.
    EXPECT_NEAR(sum, e.totchg, 1e-4) << label;
    auto exists = [&](const trv::FixedText<7>& spec) {
      const std::string name = trv::atom_residue_routines::atmparse2(spec.padded()).name;
      return std::find(names.begin(), names.end(), name) != names.end() ||
             (patch && std::find(reference.begin(), reference.end(), name) != reference.end());
    };
    auto all_exist = [&](const trv::Array<trv::FixedText<7>, 2>& list, int per, int count) {
      for (int k = 1; k <= count; ++k)
        for (int i = 1; i <= per; ++i) EXPECT_TRUE(exists(list(i, k))) << label << " " << list(i, k).view();
    };
    // Bonds, impropers and IC records are checked; angles and dihedrals are not.
    all_exist(e.bndrt, 2, e.nbnd);
    all_exist(e.imprt, 4, e.nimp);
    all_exist(e.icart, 4, e.nic);
  };
  // Only defined residue types are checked; every patch is.
  for (int t = 1; t <= top.maxrestop; ++t)
    if (top.restyp(t).defined) check(top.restyp(t), false, trv::atom_residue_routines::int2crm(t, *libs).str());
  for (int p = 1; p <= top.npatchtyp; ++p) check(top.patchtyp(p), true, "patch " + std::to_string(p));
  // ALA keeps 5 atoms.
  EXPECT_EQ(resi("ALA").natm, 5);
  EXPECT_EQ(top.patchtyp(1).natm, 2);  // NTER keeps N and CA
}

}  // namespace
