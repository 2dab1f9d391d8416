/*
 * Checks the topology reader against the shipped protein topology, inline record text and submodel
 * definition files, looking at the entries, patches and numbered messages it leaves behind. Before
 * each test the ReadTopology fixture loads the message catalogue and clears the error state. It
 * owns a library record and a log capture, and it offers lookup of a residue entry by name plus a
 * check for whether a numbered message was logged. The record-rule table gives the fixture's
 * topology a fresh start for each case, then reads one or more texts into it in order, so later
 * texts see what earlier ones defined. The submodel tests first read a small fixture topology,
 * then read model text from a temporary file.
 */
#include "topology/read_topology_module.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace rt = trv::read_topology_module;
using trv::test::LogCapture;
using trv::test::pool_name;
using trv::test::TopologyLibraries;

// Entries hold a pool index rather than text, so the name is resolved through the process-wide
// residue string pool.
std::string entry_name(const trv::residue_type& e) { return pool_name(trv::residues_common::strpool, e.iname); }

// The residue type number comes from the libraries' name lookup; resi() and the queries below
// index entries by it.
int type_of(trv::libraries& libs, const std::string& name) { return trv::atom_residue_routines::icrm2int(name, libs); }

class ReadTopology : public ::testing::Test {
public:
  void SetUp() override
  {
    // Every test starts with the catalogue loaded and no pending error flag left over from an
    // earlier test.
    trv::test::load_messages();
    trv_error_clear();
  }
  // The reference points into the topology, so callers fetch it afresh after the table test has
  // deallocated and reinitialised that topology.
  trv::residue_type& resi(const std::string& name) { return libs.top().restyp(type_of(*libs, name)); }
  // "Message nnn" of the log: the number in columns 8-11 of a message line.
  bool wrote(int number) const
  {
    char tag[8];
    // Right-aligns the number in four columns, then turns blanks into underscores; for example,
    // wrote(41) looks for "__41_> ", "__41W> " or "__41E> ".
    std::snprintf(tag, sizeof tag, "%4d", number);
    std::string text(tag);
    for (char& c : text)
      if (c == ' ') c = '_';
    return log.contains(text + "_> ") || log.contains(text + "W> ") || log.contains(text + "E> ");
  }
  TopologyLibraries libs;
  LogCapture log;
};

// ---- The authored topology --------------------------------------------------------

TEST_F(ReadTopology, AuthoredTopologyFillsEveryEntry)
{
  // Reads the shipped topology from the library directory; if the flag is not zero, the whole log
  // is printed.
  ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::trvlib_dir() / "charmm22_protein.rtf"), 0)
      << log.text();
  trv::topology& top = libs.top();
  EXPECT_EQ(top.nsubmodels, 1);
  // Submodel 3 is what remains when no title sets it, as the table's rejected-title case also
  // expects.
  EXPECT_EQ(top.submodel, 3);
  EXPECT_TRUE(top.autoang);
  EXPECT_TRUE(top.autodih);

  // Each listed entry must be defined, give its own name back and have charges that sum to its
  // total within 1e-4; each has one IC line per atom, except TIP3, which has none.
  for (const char* name : {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "HSE", "HSP", "ILE",
                           "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL", "TIP3"}) {
    const trv::residue_type& e = resi(name);
    ASSERT_TRUE(e.defined) << name;
    EXPECT_EQ(entry_name(e), name);
    float sum = 0.0f;
    // Atom indices are 1-based, so the sum runs from 1 to natm inclusive.
    for (int a = 1; a <= e.natm; ++a) sum += e.charge(a);
    EXPECT_NEAR(sum, e.totchg, 1e-4) << name;
    EXPECT_EQ(e.nic, std::string(name) == "TIP3" ? 0 : e.natm) << name;
  }
  // maxrestop must reach at least the highest type read here, TIP3's.
  EXPECT_GE(top.maxrestop, type_of(*libs, "TIP3"));

  const trv::residue_type& ala = resi("ALA");
  ASSERT_EQ(ala.natm, 10);
  // atiuprt holds the atom name and atresrt its type; in ALA, atom 3 is CA of type CT1.
  EXPECT_EQ(ala.atiuprt(3).view(), "CA");
  EXPECT_EQ(ala.atresrt(3).view(), "CT1");
  EXPECT_FLOAT_EQ(ala.charge(5), -0.27f);
  EXPECT_EQ(ala.nbnd, 10);
  EXPECT_EQ(ala.nimp, 2);
  EXPECT_EQ(ala.imprt(1, 2).view(), "C");
  // Neighbour references keep their sign prefix as written: "+N" in the third improper name and
  // "-C" in the first IC name.
  EXPECT_EQ(ala.imprt(3, 2).view(), "+N");
  EXPECT_EQ(ala.icart(1, 1).view(), "-C");
  EXPECT_FLOAT_EQ(ala.ricrt(3, 1), 180.0f);
  // Slot 0 holds the first patch and slot 1 the last, as the DEFA FIRS/LAST cases in the table
  // also show.
  EXPECT_EQ(ala.patchrt[0].view(), "NTER");
  EXPECT_EQ(ala.patchrt[1].view(), "CTER");
  EXPECT_EQ(resi("GLY").patchrt[0].view(), "GLYP");
  EXPECT_EQ(resi("PRO").patchrt[0].view(), "PROP");
  EXPECT_EQ(resi("TIP3").patchrt[1].view(), "NONE");
  const trv::residue_type& ile = resi("ILE");
  // CD1 is found by scanning the names, so the test only requires that ILE has such an atom
  // somewhere.
  int cd1 = 0;
  for (int a = 1; a <= ile.natm; ++a)
    if (ile.atiuprt(a).view() == "CD1") cd1 = a;
  EXPECT_GT(cd1, 0);

  // Patches are numbered from 1 in file order, and their names are kept in the topology's own
  // patchnames pool.
  ASSERT_EQ(top.npatchtyp, 5);
  const std::vector<std::string> patches = {"NTER", "GLYP", "PROP", "CTER", "DISU"};
  for (int p = 1; p <= 5; ++p) {
    EXPECT_EQ(pool_name(top.patchnames, p), patches[p - 1]);
    EXPECT_TRUE(top.patchtyp(p).defined);
  }
  const trv::patch_type& disu = top.patchtyp(5);
  ASSERT_EQ(disu.ndelart, 2);
  // Deleted atom names are stored as pool indices and keep their "2:" residue prefix; bond names
  // keep "1:" the same way.
  EXPECT_EQ(pool_name(trv::residues_common::strpool, disu.delart(2)), "2:HG1");
  EXPECT_EQ(disu.bndrt(1, 1).view(), "1:SG");
  EXPECT_FLOAT_EQ(disu.totchg, -0.36f);
  EXPECT_EQ(top.patchtyp(1).atiuprt(2).view(), "HT1");

  // The atom type number indexes the mass and element arrays filled from the MASS records.
  const int ct1 = trv::atom_residue_routines::iacrmtyp("CT1", *libs);
  EXPECT_FLOAT_EQ(top.amrt(ct1), 12.011f);
  EXPECT_EQ(top.element(ct1).view(), "C");
}

// Two records reading different topologies keep their entry and patch
// names: the name pool is process-wide.
TEST_F(ReadTopology, TwoLibrariesKeepTheirNames)
{
  // A second library record, read separately, so that the two topologies share only the
  // process-wide name pool.
  TopologyLibraries other;
  ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
  // Defines SER and a single patch XTRA, which becomes patch 1 of the second topology.
  ASSERT_EQ(trv::test::read_topology_text(*other, "RESI SER 0.0\nATOM CA CT1 0.0\nPRES XTRA 0.0\n"), 0);
  EXPECT_EQ(entry_name(resi("SER")), "SER");
  EXPECT_EQ(entry_name(other->topology.restyp(type_of(*other, "SER"))), "SER");
  // Patch 5 of the first topology stays DISU after the second read.
  EXPECT_EQ(entry_name(libs.top().patchtyp(5)), "DISU");
  EXPECT_EQ(pool_name(other->topology.patchnames, 1), "XTRA");
  EXPECT_EQ(entry_name(other->topology.patchtyp(1)), "XTRA");
  // Patch 1 of the first topology stays NTER, even though XTRA also took number 1 in the other
  // record.
  EXPECT_EQ(pool_name(libs.top().patchnames, 1), "NTER");
}

// ---- Record rules -------------------------------------------------------------

struct RecordCase {
  const char* name;
  // Each text goes into the same topology, so later texts can meet duplicates from earlier ones.
  std::vector<std::string> files;  // read one after the other into one topology
  int flag;                        // of the last file
  int message;                     // written (0: none checked)
  // Optional extra checks, run after the read; nullptr means only the flag and the message are
  // checked.
  std::function<void(ReadTopology&, trv::topology&)> check;
};

// A separate fixture name, so the table test gets its own suite while sharing ReadTopology's
// setup.
class ReadTopologyRecords : public ReadTopology {};

TEST_F(ReadTopologyRecords, Table)
{
  // A two-atom ALA entry that several cases use as a prefix for further records.
  const std::string ala = "RESI ALA 0.0\nATOM N NH1 -0.47\nATOM CA CT1 0.07\n";
  const std::vector<RecordCase> cases = {
      {"titles, comments and END only", {"* title\n! comment\n\n   ! more\nEND\nRESI ALA 0.0\n"}, 0, 0,
       [](ReadTopology& t, trv::topology& top) {
         // END stops the read, so the RESI after it is never seen.
         EXPECT_FALSE(t.resi("ALA").defined);
         EXPECT_EQ(top.maxrestop, 1);
         EXPECT_EQ(top.npatchtyp, 0);
       }},
      {"no END: read to the end", {ala}, 0, 0,
       [](ReadTopology& t, trv::topology&) { EXPECT_EQ(t.resi("ALA").natm, 2); }},
      {"submodel title 2", {"* TARVESSE topology.submodel =   2\n"}, 0, 681,
       [](ReadTopology&, trv::topology& top) { EXPECT_EQ(top.submodel, 2); }},
      {"submodel title 12 is stored", {"* TARVESSE topology.submodel =  12\n"}, 0, 681,
       [](ReadTopology&, trv::topology& top) { EXPECT_EQ(top.submodel, 12); }},
      {"submodel title word", {"* TARVESSE topology.submodel = two\n"}, 1, 680,
       [](ReadTopology&, trv::topology& top) { EXPECT_EQ(top.submodel, 3); }},
      {"long keywords", {"RESIDUE ALA 0.0\nATOM N NH1 0.0\nATOM CA CT1 0.0\nATOM C C 0.0\nATOM O O 0.0\n"
                         "THETA N CA C\nBUILD N CA C O 1 2 3 4 5\nBILD O C CA N 5 4 3 2 1\n"}, 0, 0,
       [](ReadTopology& t, trv::topology&) {
         const trv::residue_type& e = t.resi("ALA");
         EXPECT_EQ(e.nang, 1);
         ASSERT_EQ(e.nic, 2);
         EXPECT_EQ(e.icart(1, 2).view(), "O");
         EXPECT_FLOAT_EQ(e.ricrt(5, 1), 5.0f);
       }},
      {"lower-case resi: unknown keyword, then ATOM has no entry", {"resi ALA 0.0\nATOM N NH1 0.0\n"}, 1, 249,
       [](ReadTopology& t, trv::topology&) {
         // The unknown keyword logs message 238 first, and the orphan ATOM then logs 249.
         EXPECT_TRUE(t.wrote(238));
         EXPECT_FALSE(t.resi("ALA").defined);
       }},
      {"BOND with three names", {ala + "BOND N CA C ! a comment\n"}, 0, 244,
       [](ReadTopology& t, trv::topology&) {
         const trv::residue_type& e = t.resi("ALA");
         ASSERT_EQ(e.nbnd, 1);
         EXPECT_EQ(e.bndrt(2, 1).view(), "CA");
         // The surplus name is counted, and the log reports four words on the line.
         EXPECT_TRUE(t.log.contains("words:       4;")) << t.log.text();
       }},
      {"comment after ATOM", {"RESI ALA 0.0\nATOM N NH1 -0.47 ! nitrogen\n"}, 0, 0,
       [](ReadTopology& t, trv::topology&) { EXPECT_EQ(t.resi("ALA").natm, 1); }},
      {"RESI twice in one file", {ala + "RESI ALA 0.0\n"}, 1, 241, nullptr},
      {"RESI again in a later file", {ala, "RESI ALA 0.0\n"}, 1, 241, nullptr},
      {"PRES again in a later file", {"PRES NTER 1.0\n", "PRES NTER 1.0\n"}, 1, 241, nullptr},
      {"new PRES in a later file gets the next number", {"PRES NTER 1.0\n", "PRES CTER -1.0\n"}, 0, 0,
       [](ReadTopology&, trv::topology& top) {
         ASSERT_EQ(top.npatchtyp, 2);
         EXPECT_TRUE(top.patchtyp(2).defined);
         EXPECT_FLOAT_EQ(top.patchtyp(2).totchg, -1.0f);
       }},
      {"defaults, PATC, and the next file",
       {"DEFA FIRS AAAA LAST BBBB\nRESI ALA 0.0\nRESI GLY 0.0\nPATC FIRS NONE\n", "RESI SER 0.0\n"}, 0, 0,
       [](ReadTopology& t, trv::topology&) {
         EXPECT_EQ(t.resi("ALA").patchrt[0].view(), "AAAA");
         EXPECT_EQ(t.resi("ALA").patchrt[1].view(), "BBBB");
         EXPECT_EQ(t.resi("GLY").patchrt[0].view(), "NONE");
         EXPECT_EQ(t.resi("GLY").patchrt[1].view(), "BBBB");
         EXPECT_EQ(t.resi("SER").patchrt[0].view(), "NONE");
         EXPECT_EQ(t.resi("SER").patchrt[1].view(), "NONE");
       }},
      {"FIRS or LAST as the last word changes nothing", {"DEFA LAST XXXX FIRS\nRESI ALA 0.0\nPATC LAST\n"}, 0,
       0,
       [](ReadTopology& t, trv::topology&) {
         EXPECT_EQ(t.resi("ALA").patchrt[0].view(), "NONE");
         EXPECT_EQ(t.resi("ALA").patchrt[1].view(), "XXXX");
       }},
      {"DELE ATOM in a patch", {"PRES NTER 1.0\nDELE ATOM HN\nDELE BOND N HN\nDELE DONO HN\n"}, 0, 0,
       [](ReadTopology&, trv::topology& top) {
         const trv::patch_type& p = top.patchtyp(1);
         ASSERT_EQ(p.ndelart, 1);
         // delart stores the pool id of the name, while delbnd keeps the name text.
         EXPECT_EQ(p.delart(1), trv::strpool_get_idn_(trv::residues_common::strpool, "HN"));
         ASSERT_EQ(p.ndelbnd, 1);
         EXPECT_EQ(p.delbnd(2, 1).view(), "HN");
       }},
      {"DELE with an unknown sub-keyword", {"PRES NTER 1.0\nDELE XXXX HN\n"}, 0, 243, nullptr},
      {"DELE under a RESI", {ala + "DELE ATOM HN\n"}, 1, 249, nullptr},
      {"AUTO ANGLES DIHE", {"AUTO ANGLES DIHE\n"}, 0, 0,
       [](ReadTopology&, trv::topology& top) {
         EXPECT_TRUE(top.autoang);
         EXPECT_TRUE(top.autodih);
       }},
      {"AUTO DIHE ANGL", {"AUTO DIHE ANGL\n"}, 0, 0,
       [](ReadTopology&, trv::topology& top) {
         EXPECT_TRUE(top.autoang);
         EXPECT_TRUE(top.autodih);
       }},
      {"AUTO ANGLES NONE", {"AUTO ANGLES NONE\n"}, 0, 0,
       [](ReadTopology&, trv::topology& top) {
         EXPECT_TRUE(top.autoang);
         EXPECT_FALSE(top.autodih);
       }},
      {"AUTO with one word: the missing word is no blank", {"AUTO ANGLES DIHE\nAUTO ANGL\n"}, 0, 0,
       [](ReadTopology&, trv::topology& top) {
         // The second AUTO line overrides the first, and its missing second word clears autodih
         // instead of keeping it.
         EXPECT_TRUE(top.autoang);
         EXPECT_FALSE(top.autodih);
       }},
      {"MASS with a 5-character type", {"MASS 1 CT1XX 12.0 C\n"}, 1, 231, nullptr},
      {"MASS with four words", {"MASS 1 CT1 12.0\n"}, 1, 377, nullptr},
      {"ATOM of an unknown type", {"RESI ALA 0.0\nATOM N XX -0.47\n"}, 1, 231,
       [](ReadTopology& t, trv::topology&) { EXPECT_EQ(t.resi("ALA").natm, 1); }},
      {"ATOM with three words", {"RESI ALA 0.0\nATOM N NH1\n"}, 0, 244,
       [](ReadTopology& t, trv::topology&) { EXPECT_EQ(t.resi("ALA").natm, 0); }},
      {"RESI of an unknown residue", {"RESI XYZ 0.0\n"}, 1, 240, nullptr},
      {"RESI with two words", {"RESI ALA\n"}, 1, 252, nullptr},
      {"IC with nine words", {ala + "IC N CA C O 1 2 3 4\n"}, 1, 259, nullptr},
      {"names cut", {"RESI ALA 0.0\nATOM ABCDEFGH NH1 0.0\nBOND ABCDEFGHIJ CA\n"}, 0, 0,
       [](ReadTopology& t, trv::topology&) {
         // Atom names are cut to six characters and bond names to seven.
         EXPECT_EQ(t.resi("ALA").atiuprt(1).view(), "ABCDEF");
         EXPECT_EQ(t.resi("ALA").bndrt(1, 1).view(), "ABCDEFG");
       }},
      {"numbers that are no numbers keep their value",
       {"MASS 1 CT1 abc C\nRESI ALA e5\nATOM N NH1 -0.47\nATOM CA CT1 x\nIC N CA C O 1.5 , 180 n 2\n"}, 0, 0,
       [](ReadTopology& t, trv::topology& top) {
         const trv::residue_type& e = t.resi("ALA");
         // An unreadable number leaves the field at its prior value: "e5" keeps the total charge
         // at 0, "x" keeps the charge at 0, and "," and "n" in value slots 2 and 4 keep those IC
         // values at 0.
         EXPECT_FLOAT_EQ(e.totchg, 0.0f);
         EXPECT_FLOAT_EQ(e.charge(1), -0.47f);
         EXPECT_FLOAT_EQ(e.charge(2), 0.0f);
         EXPECT_FLOAT_EQ(e.ricrt(1, 1), 1.5f);
         EXPECT_FLOAT_EQ(e.ricrt(2, 1), 0.0f);
         EXPECT_FLOAT_EQ(e.ricrt(4, 1), 0.0f);
         // The unreadable mass "abc" leaves CT1's mass at 0.
         EXPECT_FLOAT_EQ(top.amrt(trv::atom_residue_routines::iacrmtyp("CT1", *t.libs)), 0.0f);
       }},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so wrote() sees only this case's messages.
    log.clear();
    trv_error_clear();
    // Each case reads into a fresh topology of the fixture's record.
    trv::memory_topology::dealloc_topology(libs.top());
    trv::memory_topology::init_topology(libs.top(), *libs);
    int flag = 0;
    // Only the flag of the last text is compared; earlier flags are overwritten.
    for (const std::string& text : c.files) flag = trv::test::read_topology_text(*libs, text);
    EXPECT_EQ(flag, c.flag) << log.text();
    if (c.message != 0) EXPECT_TRUE(wrote(c.message)) << log.text();
    if (c.check) c.check(*this, libs.top());
  }
}

// Lines longer than the reader's line are cut with the line reader's
// warning; a line of many words keeps them all.
TEST_F(ReadTopology, LongLinesAndManyWords)
{
  std::string bond = "BOND";
  // Forty pairs A0 B0 to A39 B39, 81 words in all, more than a short word buffer could hold.
  for (int k = 0; k < 40; ++k) bond += " A" + std::to_string(k) + " B" + std::to_string(k);
  // The 20000-character tail is longer than the reader's line, which triggers the warning, yet the
  // ATOM is still read.
  const std::string text = "RESI ALA 0.0\nATOM N NH1 0.0 " + std::string(20000, 'x') + "\n" + bond + "\n";
  ASSERT_EQ(trv::test::read_topology_text(*libs, text), 0) << log.text();
  EXPECT_TRUE(log.contains("W>")) << log.text();
  EXPECT_EQ(resi("ALA").natm, 1);
  ASSERT_EQ(resi("ALA").nbnd, 40);
  // The second name of bond 40 is the last word on the line.
  EXPECT_EQ(resi("ALA").bndrt(2, 40).view(), "B39");
}

// ---- Submodel definition file ---------------------------------------------------

class ReadSubmodels : public ReadTopology {
protected:
  void SetUp() override
  {
    ReadTopology::SetUp();
    // Every submodel test starts from the mini topology, so its entries and patches exist before
    // the models are read.
    ASSERT_EQ(trv::test::read_topology_path(*libs, trv::test::topology_fixture("mini.rtf")), 0);
  }
  int read_models(const std::string& text)
  {
    // rdmodtop reads from a path, so the text is first written into the test's temporary
    // directory.
    const std::string path = dir.write("models.lib", text).string();
    // flag_of runs the read and returns the failure flag it raised, or 0.
    return trv::flag_of([&] { rt::rdmodtop(path, libs.top(), *libs); });
  }
  trv::test::TempDir dir;
};

TEST_F(ReadSubmodels, MiniFileFillsEveryColumn)
{
  ASSERT_EQ(trv::flag_of([&] {
              rt::rdmodtop(trv::test::topology_fixture("mini_models.lib").string(), libs.top(), *libs);
            }),
            0)
      << log.text();
  // The fixture file sets three submodel columns.
  EXPECT_EQ(libs.top().nsubmodels, 3);
  const trv::residue_type& ala = resi("ALA");
  EXPECT_EQ(ala.atmmod(2, 1).view(), "H");     // HN: all atoms
  EXPECT_EQ(ala.atmmod(2, 2).view(), "H");     // polar hydrogens
  EXPECT_EQ(ala.atmmod(2, 3).view(), "####");  // heavy atoms
  EXPECT_EQ(ala.atmmod(4, 2).view(), "####");  // HA
  EXPECT_EQ(ala.atmmod(4, 11).view(), "HB");   // columns not given: own type
  EXPECT_EQ(libs.top().patchtyp(1).atmmod(2, 2).view(), "HC");  // NTER HT1
}

TEST_F(ReadSubmodels, Rules)
{
  struct Case {
    const char* name;
    std::string text;
    int flag, message, nsubmodels;
  };
  const std::string ala_atoms = "ATOM NH1\nATOM H\nATOM CT1\nATOM HB\nATOM CT3\nATOM HA\nATOM HA\nATOM HA\n"
                                "ATOM C\nATOM O\n";
  // Each case gives the text, the expected flag, the message (0 means none is checked) and the
  // submodel count afterwards.
  const std::vector<Case> cases = {
      {"largest column count", "RESI ALA\nATOM NH1 NH1\nATOM H H ####\n", 0, 0, 3},
      {"entry above 1 with too few ATOM lines", "RESI SER\nATOM NH1\nRESI ALA\n", 1, 503, 1},
      {"last entry above 1 with too few ATOM lines", "RESI SER\nATOM NH1\n", 1, 503, 1},
      {"entries numbered 1 are not checked", "RESI ALA\nATOM NH1\nPRES NTER\nATOM NH3\n", 0, 0, 1},
      {"ATOM before any entry", "ATOM NH1\n", 1, 502, 0},
      {"unknown RESI", "RESI XYZ\n", 1, 260, 0},
      {"unknown PRES", "PRES XYZW\n", 1, 260, 0},
      {"more ATOM lines than atoms", "RESI ALA\n" + ala_atoms + "ATOM X X X X X\n", 0, 0, 1},
      {"more than 11 words", "RESI ALA\nATOM A B C D E F G H I J K L\n", 1, 223, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    trv_error_clear();
    // All cases share one topology, and nsubmodels reflects only the latest read.
    EXPECT_EQ(read_models(c.text), c.flag) << log.text();
    if (c.message != 0) EXPECT_TRUE(wrote(c.message)) << log.text();
    EXPECT_EQ(libs.top().nsubmodels, c.nsubmodels);
  }
}

}  // namespace
