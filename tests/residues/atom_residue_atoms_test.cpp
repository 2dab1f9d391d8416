/*
 * Checks the atom lookups of atom_residue_routines against small hand-built atom lists, models and
 * class tables. A specification names an atom, with an optional "n:" residue prefix and an offset
 * sign: "-" steps back one, "+" on one, "#" on two. It is resolved against residue ranges that
 * iatmr1 gives as the first atom of each residue. AtomLookup loads the messages and clears the
 * error record before each test; failure_of runs a call that must fail and returns the message,
 * which is compared with a tag built from the routine name. AtomLookupInModels adds a
 * three-residue model, and AtomClasses reads the residue types and grows an atom-class table entry
 * by entry.
 */
#include "residues/atom_residue_atoms.hpp"

#include "objects/memory_atom_classes.hpp"
#include "objects/special_common.hpp"
#include "runtime/failure.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace ar = trv::atom_residue_routines;
using trv::FixedText;
using trv::test::LogCapture;

// Atom names and first atoms of a small chain grouped by residue:
//   residue 1: N CA C O CB        (atoms 1-5)
//   residue 2: N CA C O           (atoms 6-9, a glycine)
//   residue 3: N CA C O CB OG     (atoms 10-15)
struct AtomList {
  // One 4-character name per atom.
  std::vector<FixedText<4>> names;
  // The 1-based index of each residue's first atom.
  std::vector<int> iatmr1;
  // The 1-based residue of each atom.
  std::vector<int> iresatm;
  int natm() const { return static_cast<int>(names.size()); }
  int nres() const { return static_cast<int>(iatmr1.size()); }
};

AtomList small_chain()
{
  AtomList l;
  const std::vector<std::vector<std::string>> residues = {
      {"N", "CA", "C", "O", "CB"}, {"N", "CA", "C", "O"}, {"N", "CA", "C", "O", "CB", "OG"}};
  for (std::size_t r = 0; r < residues.size(); ++r) {
    // Taken before the residue's names are added, so the size plus 1 is the 1-based first atom: 1,
    // 6 and 10.
    l.iatmr1.push_back(static_cast<int>(l.names.size()) + 1);
    for (const auto& n : residues[r]) {
      l.names.emplace_back(n);
      l.iresatm.push_back(static_cast<int>(r) + 1);
    }
  }
  return l;
}

// The tag that starts a numbered message of an error class.
std::string tag(const std::string& routine, int number)
{
  // Worked: "atmparse" is cut to "atmpars", giving "atmpars_283E>"; "my_command" gives
  // "my_comm_582E>". A name under seven characters is padded with '_'.
  std::string t = routine.substr(0, 7);
  t.resize(7, '_');
  return t + "_" + std::to_string(number) + "E>";
}

class AtomLookup : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }
  // Runs a lookup expected to fail and returns the error record's message.
  template <class Body>
  std::string failure_of(Body body)
  {
    // flag_of must report 1, so the body raised an error; the message is read from the record it
    // left.
    EXPECT_EQ(trv::flag_of(body), 1);
    return trv::test::current_error().message;
  }
};

TEST_F(AtomLookup, SpecificationsParseAndResolveAgainstTheResidueList)
{
  struct Case {
    std::string spec;
    std::vector<int> residues;
    std::string name;
    // The residue number the specification resolves to.
    int residue;  // resolved residue
  };
  std::vector<int> twelve;
  for (int r = 101; r <= 112; ++r) twelve.push_back(r);
  // Worked: "2:-CA" takes the second listed residue, 20, and steps back to 19; "#N" moves from 7
  // two on to 9; "*" is stripped with no offset. With "0:CA" and "12  " the whole text is the
  // name, since a 0 prefix or a bare number does not count. "3:  " gives a blank name in residue
  // 6.
  const Case cases[] = {
      {"2:-CA", {10, 20}, "CA", 19},  {"CA  ", {7}, "CA", 7},       {"-C  ", {7}, "C", 6},
      {"2:+N", {10, 20}, "N", 21},    {"#N  ", {7}, "N", 9},        {"*HB1", {7}, "HB1", 7},
      {"1HB ", {7}, "1HB", 7},        {"12:CA", twelve, "CA", 112}, {"0:CA", {7}, "0:CA", 7},
      {"12  ", {7}, "12", 7},         {"3:  ", {4, 5, 6}, "", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    const ar::atom_spec s = ar::atmparse(c.spec, c.residues);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.residue, c.residue);
  }
  // atmparse2 keeps the number before ':' as the residue itself, not as a position in a list, and
  // reports '#' as offset 2.
  const ar::atom_spec parts = ar::atmparse2("3:#OG1");
  EXPECT_EQ(parts.residue, 3);
  EXPECT_EQ(parts.offset, 2);
  EXPECT_EQ(parts.name, "OG1");
}

TEST_F(AtomLookup, BadSpecificationsAreRefused)
{
  const std::vector<int> two = {10, 20};
  // A prefix beyond the two listed residues and an empty residue list both give message 283.
  EXPECT_EQ(failure_of([&] { ar::atmparse("3:CA", two); }).rfind(tag("atmparse", 283), 0), 0u);
  EXPECT_EQ(failure_of([&] { ar::atmparse("CA  ", std::vector<int>{}); }).rfind(tag("atmparse", 283), 0), 0u);
  // Any specification held in a text of 3 characters, whatever it says.
  for (const std::string spec : {"CA ", "N  ", "2:C", "   "})
    EXPECT_EQ(failure_of([&] { ar::atmparse2(spec); }).rfind(tag("atmparse2", 247), 0), 0u) << spec;
}

TEST_F(AtomLookup, LookupsFindAtomsInTheResolvedResidue)
{
  const AtomList l = small_chain();
  const auto find = [&](std::string_view spec, int residue) {
    // Only the atom index is compared; residue is the residue the specification starts from,
    // before its offset applies.
    return ar::iatint(spec, l.names, l.natm(), l.iatmr1, std::vector<int>{residue}, l.nres()).atom;
  };
  EXPECT_EQ(find("CB  ", 1), 5);
  EXPECT_EQ(find("*CB ", 1), 5);
  // "#N" from residue 1 lands in residue 3, whose N is atom 10; "+CA" finds atom 7 in residue 2,
  // and "-C" from residue 2 finds atom 3.
  EXPECT_EQ(find("#N  ", 1), 10);
  EXPECT_EQ(find("+CA ", 1), 7);
  EXPECT_EQ(find("-C  ", 2), 3);
  EXPECT_EQ(find("CB  ", 2), 0);  // the glycine has none, and the next residue's CB is not taken
  LogCapture log;
  EXPECT_EQ(find("-C  ", 1), 0);  // before the first residue: absent, not an error
  EXPECT_EQ(find("+N  ", 3), 0);
  // Offsets past either end of the chain give 0 with no record written, and the error code stays
  // −1, as after trv_error_clear.
  EXPECT_TRUE(log.records().empty()) << log.text();
  EXPECT_EQ(trv::test::current_error().code, -1);
}

TEST_F(AtomLookup, FindingSeveralAtoms)
{
  const AtomList l = small_chain();
  const std::vector<int> residue = {2};
  std::vector<int> atoms(4, -7);
  const std::vector<std::string_view> phi = {"-C  ", "N   ", "CA  ", "C   "};
  // With false each atom is looked for within its residue's range from iatmr1. For residue 2 these
  // are C of residue 1 and N, CA and C of residue 2.
  EXPECT_TRUE(ar::fndatms(l.names, l.iresatm, l.iatmr1, l.natm(), l.nres(), phi, atoms, residue, false));
  EXPECT_EQ(atoms, (std::vector<int>{3, 6, 7, 8}));

  // An atom list not grouped by residue: only the full scan finds CA of residue 2.
  const std::vector<FixedText<4>> names = {FixedText<4>("CB"), FixedText<4>("CA"), FixedText<4>("CA")};
  const std::vector<int> iresatm = {2, 1, 2}, iatmr1 = {1, 2};
  const std::vector<std::string_view> ca = {"CA  "};
  std::vector<int> one(1);
  // With true every atom is scanned by iresatm. iatmr1 puts residue 2 at atom 2, but that CA
  // belongs to residue 1, and only atom 3 is right.
  EXPECT_TRUE(ar::fndatms(names, iresatm, iatmr1, 3, 2, ca, one, residue, true));
  EXPECT_EQ(one[0], 3);

  // A blank first character: 247, the atoms before it stay written.
  std::vector<int> out(3, -7);
  const std::vector<std::string_view> specs = {"N   ", " CA ", "C   "};
  const std::string error = failure_of(
      [&] { ar::fndatms(l.names, l.iresatm, l.iatmr1, l.natm(), l.nres(), specs, out, residue, false); });
  EXPECT_EQ(error.rfind(tag("fndatms", 247), 0), 0u);
  // Atoms are written as they are found, so the failing entry and every entry after it keep −7.
  EXPECT_EQ(out, (std::vector<int>{6, -7, -7}));
}

TEST_F(AtomLookup, AtomOfANameInEveryResidue)
{
  const AtomList l = small_chain();
  std::vector<int> atoms(3);
  {
    LogCapture log;
    ar::fndatmi(l.nres(), l.natm(), l.names, l.iatmr1, "CB", atoms);
    // Glycine gives 0 with no warning, because CB is not a main-chain atom.
    EXPECT_EQ(atoms, (std::vector<int>{5, 0, 14}));
    EXPECT_TRUE(log.records().empty()) << log.text();  // CB is no main-chain atom
  }
  {
    AtomList missing = l;
    missing.names[6] = "XX";  // residue 2 loses its CA
    LogCapture log;
    ar::fndatmi(missing.nres(), missing.natm(), missing.names, missing.iatmr1, "CA", atoms);
    // A missing main-chain atom gives 0 and one 285 warning whose text holds " 2 " and " 3 ".
    EXPECT_EQ(atoms, (std::vector<int>{2, 0, 11}));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_NE(log.text().find("fndatmi_285W>"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(" 2 "), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(" 3 "), std::string::npos) << log.text();
  }
  AtomList broken = l;
  // A first atom past the 15 atoms is refused with error 284.
  broken.iatmr1[1] = 16;  // beyond the 15 atoms
  EXPECT_EQ(failure_of([&] { ar::fndatmi(broken.nres(), broken.natm(), broken.names, broken.iatmr1, "CA", atoms); })
                .rfind(tag("fndatmi", 284), 0),
            0u);
}

TEST_F(AtomLookup, ResidueRangesAndSideChainBFactors)
{
  const AtomList l = small_chain();
  // iatmr2 gives a residue's last atom: one before the next residue's first (5 for residue 1), or
  // natm for the last residue. natmres counts residue 2's atoms 6 to 9.
  EXPECT_EQ(ar::iatmr2(l.iatmr1, 3, 15, 3), 15);
  EXPECT_EQ(ar::iatmr2(l.iatmr1, 3, 15, 1), 5);
  EXPECT_EQ(ar::natmres(l.iatmr1, 2, 3, 15), 4);
  const std::vector<int> single = {1, 2, 3};
  EXPECT_EQ(ar::natmres(single, 2, 3, 3), 1);
  // With one atom per residue, the last residue's count comes from natm: 3 − 3 + 1 = 1.
  EXPECT_EQ(ar::natmres(single, 3, 3, 3), 1);

  std::vector<float> biso(15, 50.0f);
  biso[13] = 10.0f;  // CB of residue 3
  biso[14] = 20.0f;  // OG
  // Glycine has no side-chain atoms and gives mean 0 and count 0. For residue 3 only CB at 10 and
  // OG at 20 count, while the main-chain atoms at 50 are left out: (10 + 20)/2 = 15.
  const ar::biso_mean gly = ar::sidechain_biso(2, biso, l.iatmr1, l.names, 15, 3);
  EXPECT_EQ(gly.mean, 0.0f);
  EXPECT_EQ(gly.count, 0);
  const ar::biso_mean ser = ar::sidechain_biso(3, biso, l.iatmr1, l.names, 15, 3);
  EXPECT_FLOAT_EQ(ser.mean, 15.0f);
  EXPECT_EQ(ser.count, 2);
  // The terminal oxygen names count as main chain; a blank name and "T1" do not.
  for (const char* name : {"O", "OT1", "OT2", "OXT", "C", "CA", "N"}) EXPECT_TRUE(ar::mnch_atom(name)) << name;
  for (const char* name : {"CB", "OG", "T1", ""}) EXPECT_FALSE(ar::mnch_atom(name)) << name;
}

TEST_F(AtomLookup, AtomTypesAndNameComparisons)
{
  trv::test::Libraries libs;
  libs->natmtyp = 3;
  libs->maxatmtyp = 3;
  trv::memory_libraries::alloc_libraries(*libs);
  libs->chmatm(1) = "CT1";
  libs->chmatm(2) = "UNDF";
  libs->chmatm(3) = "NH1";
  // Type 2 is made the undefined type, so its name UNDF is returned for atoms out of range and for
  // types beyond natmtyp.
  trv::special_common::iatund = 2;
  const std::vector<int> types = {3, 2, 9};
  EXPECT_EQ(ar::atmchm(1, 3, types, *libs).view(), "NH1");
  EXPECT_EQ(ar::atmchm(0, 3, types, *libs).view(), "UNDF");
  EXPECT_EQ(ar::atmchm(4, 3, types, *libs).view(), "UNDF");
  EXPECT_EQ(ar::atmchm(3, 3, types, *libs).view(), "UNDF");  // type 9 is beyond the list
  // Only atom 1 is defined. Atom 2 carries type 2, the undefined type, and atom 0 is out of range.
  EXPECT_TRUE(ar::atdefined(1, types, 3));
  EXPECT_FALSE(ar::atdefined(2, types, 3));
  EXPECT_FALSE(ar::atdefined(0, types, 3));
  EXPECT_EQ(ar::iacrmtyp("NH1", *libs), 3);
  // A type name must match whole, so "NH" gives 0.
  EXPECT_EQ(ar::iacrmtyp("NH", *libs), 0);

  // Trailing blanks do not count.
  EXPECT_TRUE(ar::atmeqvf("CA  ", "CA"));
  EXPECT_FALSE(ar::atmeqvf("CA", "CB"));
  // "X" acts as a wildcard only in the first argument.
  EXPECT_TRUE(ar::atmxeqv("X   ", "CB"));
  EXPECT_FALSE(ar::atmxeqv("CB", "X"));
  // "@" as an insertion code matches any code on either side, but the chains must still agree.
  // reseqv2 treats "@" as an ordinary code and ignores trailing blanks.
  EXPECT_TRUE(ar::reseqv3(10, ' ', "@", 10, ' ', "B"));
  EXPECT_TRUE(ar::reseqv3(10, ' ', "B", 10, ' ', "@"));
  EXPECT_FALSE(ar::reseqv3(10, 'A', "@", 10, ' ', "B"));
  EXPECT_FALSE(ar::reseqv2(10, ' ', "@", 10, ' ', "B"));
  EXPECT_TRUE(ar::reseqv2(10, ' ', "B ", 10, ' ', "B"));
}

TEST_F(AtomLookup, ComparingNameListsOnlyReports)
{
  const std::vector<FixedText<4>> first = {FixedText<4>("N"), FixedText<4>("CA"), FixedText<4>("CB")};
  const std::vector<FixedText<4>> second = {FixedText<4>("N"), FixedText<4>("CA"), FixedText<4>("CG")};
  struct Case {
    int n1, n2;
    const std::vector<FixedText<4>>* names2;
    std::string expected;  // "" when nothing is written
  };
  // 245 when the counts differ; 246 when the counts are equal but the names differ. Comparing only
  // the first two names, which agree, writes nothing.
  const Case cases[] = {{3, 2, &second, "compatm_245W>"}, {3, 3, &second, "compatm_246W>"}, {2, 2, &second, ""}};
  for (const auto& c : cases) {
    LogCapture log;
    ar::compatm(first, *c.names2, c.n1, c.n2);
    if (c.expected.empty()) {
      EXPECT_TRUE(log.records().empty()) << log.text();
    } else {
      ASSERT_EQ(log.records().size(), 1u) << log.text();
      EXPECT_NE(log.text().find(c.expected), std::string::npos) << log.text();
    }
  }
  // The warnings leave the error code at −1.
  EXPECT_EQ(trv::test::current_error().code, -1);
}

class AtomLookupInModels : public AtomLookup {
protected:
  void SetUp() override
  {
    AtomLookup::SetUp();
    // Atoms follow residue order, CA before CB: CA of residue 2 is atom 3, its CB atom 4, and CA
    // of residue 3 atom 5.
    trv::test::build_model(*mdl, {{"A", 1, 3, 1, 2}});  // residues 1-3 of chain A, atoms CA CB each
  }
  trv::test::Model mdl;
};

TEST_F(AtomLookupInModels, AtomsNamedWithResidueIdentifiers)
{
  int residue = -1;
  // "name:residue:chain" gives the atom index and writes the residue index to the last argument.
  // An unknown atom or residue gives 0, while a blank name is error 278.
  EXPECT_EQ(ar::indxatm2("CB:2:A", mdl->cd, mdl->seq, residue), 4);
  EXPECT_EQ(residue, 2);
  EXPECT_EQ(ar::indxatm2("OG:2:A", mdl->cd, mdl->seq, residue), 0);
  EXPECT_EQ(ar::indxatm2("CA:9:A", mdl->cd, mdl->seq, residue), 0);
  EXPECT_EQ(ar::find_atom_name(mdl->cd, 3, 3, "CA"), 5);
  EXPECT_EQ(ar::find_atom_name(mdl->cd, 3, 4, "CA"), 0);
  EXPECT_EQ(failure_of([&] { ar::indxatm2(":2:A", mdl->cd, mdl->seq, residue); }).rfind(tag("indxatm2", 278), 0),
            0u);

  std::vector<int> atoms(3, -7);
  const std::vector<std::string_view> found = {"CA:1:A", "CB:3:A"};
  // true only when every text resolves; a missing residue gives false without an error.
  EXPECT_TRUE(ar::indxatm2n(found, mdl->cd, mdl->seq, atoms));
  EXPECT_FALSE(ar::indxatm2n(std::vector<std::string_view>{"CA:1:A", "CA:8:A"}, mdl->cd, mdl->seq, atoms));
  atoms.assign(3, -7);
  const std::vector<std::string_view> malformed = {"CA:1:A", "CB", "CA:2:A"};
  EXPECT_EQ(failure_of([&] { ar::indxatm2n(malformed, mdl->cd, mdl->seq, atoms); }).rfind(tag("indxatm2", 278), 0),
            0u);
  // A malformed text stops the loop with 278: atoms before it are written, and the rest keep −7.
  EXPECT_EQ(atoms, (std::vector<int>{1, -7, -7}));
}

TEST_F(AtomLookupInModels, SwappingAtomsMovesValuesAndOptionallyNames)
{
  trv::model& m = *mdl;
  const auto fill = [&](int i, float v) {
    // Thirteen float arrays and natngh are the values compared after each swap. Name, element,
    // iatttyp and iatta are set per atom so the effect of the flag shows.
    for (trv::Array<float, 1>* a : {&m.charge, &m.cd.occ, &m.cd.biso, &m.cd.atmacc, &m.cd.x, &m.cd.y, &m.cd.z,
                                    &m.vx, &m.vy, &m.vz, &m.dvx, &m.dvy, &m.dvz})
      (*a)(i) = v;
    m.natngh(i) = static_cast<int>(v);
    m.cd.element(i) = i == 1 ? "C" : "N";
    m.iatttyp(i) = i;
    m.iatta(i) = 10 * i;
  };
  fill(1, 1.0f);
  fill(2, 2.0f);
  const auto values_of = [&](int i) {
    std::vector<float> v;
    for (trv::Array<float, 1>* a : {&m.charge, &m.cd.occ, &m.cd.biso, &m.cd.atmacc, &m.cd.x, &m.cd.y, &m.cd.z,
                                    &m.vx, &m.vy, &m.vz, &m.dvx, &m.dvy, &m.dvz})
      v.push_back((*a)(i));
    v.push_back(static_cast<float>(m.natngh(i)));
    return v;
  };

  // With false only the values move; atom 1 keeps name CA, element C, type 1 and iatta 10.
  ar::swap_atoms(1, 2, false, m);
  EXPECT_EQ(values_of(1), std::vector<float>(14, 2.0f));
  EXPECT_EQ(values_of(2), std::vector<float>(14, 1.0f));
  EXPECT_EQ(m.cd.atmnam(1).view(), "CA");
  EXPECT_EQ(m.cd.element(1).view(), "C");
  EXPECT_EQ(m.iatttyp(1), 1);
  EXPECT_EQ(m.iatta(1), 10);

  // Swapping again with true moves the values back and also exchanges name, element, iatttyp and
  // iatta.
  ar::swap_atoms(1, 2, true, m);
  EXPECT_EQ(values_of(1), std::vector<float>(14, 1.0f));
  EXPECT_EQ(m.cd.atmnam(1).view(), "CB");
  EXPECT_EQ(m.cd.element(1).view(), "N");
  EXPECT_EQ(m.iatttyp(1), 2);
  EXPECT_EQ(m.iatta(1), 20);
}

TEST_F(AtomLookupInModels, SwappingAtomsOfTwoResiduesIsAnInternalError)
{
  // Atoms 1 and 3 are CA of residues 1 and 2, so the process ends on an assertion. The log goes to
  // stderr so the death test can match its text.
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        ar::swap_atoms(1, 3, false, *mdl);
      },
      ::testing::ExitedWithCode(1), "FATAL error: assertion");
}

TEST_F(AtomLookupInModels, GuardsBeforeACommand)
{
  // The built model passes with flag 0; an empty model fails with 582 under the command name
  // passed in.
  EXPECT_EQ(trv::flag_of([&] { ar::require_model(*mdl, "my_command"); }), 0);
  trv::test::Model empty;
  EXPECT_EQ(failure_of([&] { ar::require_model(*empty, "my_command"); }).rfind(tag("my_command", 582), 0), 0u);

  EXPECT_FALSE(ar::model_has_topology(*mdl));
  // Setting the improper count alone satisfies the topology check, and setting ndihprm alone marks
  // the parameters as read.
  mdl->topo.nimpr = 1;
  EXPECT_TRUE(ar::model_has_topology(*mdl));

  trv::test::Libraries libs;
  EXPECT_FALSE(ar::parameters_read(libs->parameters));
  libs->parameters.ndihprm = 1;
  EXPECT_TRUE(ar::parameters_read(libs->parameters));
}

// ---- Atom classes ---------------------------------------------------------------------

class AtomClasses : public AtomLookup {
protected:
  void SetUp() override
  {
    AtomLookup::SetUp();
    // read_shipped_restyp must return 0, because the tests below name residue types by their index
    // in that table.
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv::memory_atom_classes::init_atom_classes(table);
  }
  void TearDown() override { trv::memory_atom_classes::dealloc_atom_classes(table); }
  void add(int cls, const char* residue, const char* atom)
  {
    // natmcls grows by one and maxatmcls follows it, so each call reallocates before entry e is
    // written. iatmgrp holds the class, attmod(1, e) the residue pattern and attmod(2, e) the atom
    // pattern.
    const int e = ++table.natmcls;
    table.maxatmcls = e;
    trv::memory_atom_classes::alloc_atom_classes(table);
    table.iatmgrp(e) = cls;
    table.attmod(1, e) = residue;
    table.attmod(2, e) = atom;
  }
  // t is the residue type index. element is blank by default; a non-blank one lets a hydrogen be
  // told by element alone.
  int classify(int t, const char* atom, const char* element = "") { return ar::iatmcls(t, atom, element, table, *libs); }
  trv::atom_classes table;
  trv::test::Libraries libs;
};

TEST_F(AtomClasses, EntryOrderWildcardsAndSilentAtoms)
{
  constexpr int ala = 1, gly = 6, water = 24;
  ASSERT_EQ(libs->chmres(water).view(), "TIP3");
  add(1, "*", "CA");
  add(2, "ALA", "*");
  add(3, "ALA", "CA");
  LogCapture log;
  EXPECT_EQ(classify(ala, "CA"), 1);   // the first matching entry wins
  EXPECT_EQ(classify(ala, "CB"), 2);
  EXPECT_EQ(classify(gly, "CA"), 1);
  EXPECT_EQ(classify(0, "CB"), 2);     // type 0 matches every residue pattern
  EXPECT_EQ(classify(gly, "*"), 1);    // an atom named "*" matches every atom pattern
  EXPECT_EQ(log.text(), "");
  // An atom that matches no entry gives 0 and warning 286, which names the residue and the atom.
  EXPECT_EQ(classify(gly, "O"), 0);
  EXPECT_TRUE(log.contains("iatmcls_286W> Atom matches no atom class: GLY:O (residue GLY)")) << log.text();
  log.clear();
  EXPECT_EQ(classify(gly, "HA"), 0);        // a hydrogen by name
  EXPECT_EQ(classify(gly, "XX", "H"), 0);   // a hydrogen known only by its element
  EXPECT_EQ(classify(water, "OH2"), 0);     // a HETATM residue
  // Hydrogens and HETATM residues such as water give 0 without warning 286.
  EXPECT_EQ(log.text(), "");
}

TEST_F(AtomClasses, DisulfideCysteinesTakeTheirOwnEntries)
{
  constexpr int cys = 2;
  const auto residue = [](float x) {
    return trv::test::ResidueSpec{cys, {{"N", {x, 0, 0}}, {"CA", {x, 1, 0}}, {"CB", {x, 1, 1}}, {"SG", {x, 2, 1}}}};
  };
  trv::test::Model mdl;
  // Three cysteines of four atoms each make 12 atoms; the single disulfide links residues 2 and 3.
  trv::test::build_atom_model(*mdl, {{"A", {residue(0), residue(5), residue(10)}}});
  mdl->nss = 1;
  mdl->iss(1, 1) = 2;
  mdl->iss(2, 1) = 3;
  add(1, "CYS", "SG");
  add(2, "CSS", "SG");
  add(3, "*", "*");
  std::vector<int> classes(12, -1);
  LogCapture log;
  ar::atmcls(*mdl, classes, &table, *libs);
  // The SG of each linked cysteine takes the CSS entry, class 2, although the CYS entry comes
  // first. The SG of residue 1 gets class 1, and every other atom the wildcard class 3.
  EXPECT_EQ(classes, (std::vector<int>{3, 3, 3, 1, 3, 3, 3, 2, 3, 3, 3, 2}));
  EXPECT_EQ(log.text(), "");

  // Without a class table every class is 0 and nothing is written.
  ar::atmcls(*mdl, classes, nullptr, *libs);
  EXPECT_EQ(classes, std::vector<int>(12, 0));
  EXPECT_EQ(log.text(), "");
}

}  // namespace
