// Reading models from PDB files: atoms, residues and chains, the io_data
// filters, alternate locations, models, residue ranges, residue typing,
// header records, messages and bad input.
#include "modelio/read_model_module.hpp"

#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace rm = trv::read_model_module;
using trv::test::pdb_atom_line;
using trv::test::PdbAtom;

// Builds the path of a PDB fixture under the test data directory; cif_fixture below does the same
// for the mmCIF directory, and the twin files sit in its "twins" subdirectory.
std::string pdb_fixture(const std::string& name) { return std::string(TRV_TEST_DATA_DIR) + "/pdb/" + name; }
std::string cif_fixture(const std::string& name) { return std::string(TRV_TEST_DATA_DIR) + "/cif/" + name; }

// Each test gets its own residue library, model, io_data switches at their value-initialised
// defaults, temporary directory and log capture, so a test sees only the state and messages of its
// own reads.
class ReadModel : public ::testing::Test {
protected:
  // The order matters: messages are loaded before anything can log, the shipped residue types must
  // read with status 0 or the test stops, and the error state is cleared so that current_error()
  // later reports only this test's reads.
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
    notes_.on();
    // "FIRST" to "LAST" with chain "@" and an empty second chain is the range that reads the whole
    // first model; ResidueRanges shows it giving all 10 residues of two chains.
    set_range("FIRST", "LAST", "@", "");
  }

  // Writes the two residue and two chain bounds that read_model reads from mdl->seq; a test must
  // call it before read() for the range to apply.
  void set_range(const char* first, const char* last, const char* chain1, const char* chain2)
  {
    mdl->seq.rng_res[0] = first;
    mdl->seq.rng_res[1] = last;
    mdl->seq.rng_chain[0] = chain1;
    mdl->seq.rng_chain[1] = chain2;
  }

  // Reads a file; -1 when the read failed (trv::Failure).
  int read(const std::string& path, const char* format = "PDB")
  {
    // The file is opened for reading before the try, so close() runs after a normal return and
    // after a caught failure alike.
    trv::OpenFile fh(path, "r");
    int ierr = -1;
    // A thrown trv::Failure is folded into -1, so tests compare against -1 whether the reader
    // returned an error or threw.
    try {
      ierr = rm::read_model(fh, *mdl, format, io, *libs);
    } catch (const trv::Failure&) {
      ierr = -1;
    }
    fh.close();
    return ierr;
  }
  // Each call overwrites the same file name in the temporary directory; the name matters because
  // the PDB_OR_MMCIF format chooses the reader by the file's extension.
  int read_text(const std::string& text, const char* format = "PDB", const std::string& name = "model.pdb")
  {
    return read(dir.write(name, text).string(), format);
  }
  // Turns fixture atoms into PDB text, one fixed-column line each, ending every line with a
  // newline.
  static std::string lines(const std::vector<PdbAtom>& atoms)
  {
    std::string text;
    for (const auto& a : atoms) text += pdb_atom_line(a) + "\n";
    return text;
  }

  // Atom, residue and segment indices are 1-based and their counts inclusive, so each loop runs
  // from 1 to the count.
  std::vector<std::string> atom_names()
  {
    std::vector<std::string> v;
    for (int a = 1; a <= mdl->cd.natm; ++a) v.push_back(mdl->cd.atmnam(a).str());
    return v;
  }
  std::vector<int> resnums()
  {
    std::vector<int> v;
    for (int r = 1; r <= mdl->seq.nres; ++r) v.push_back(mdl->cd.resnum(r));
    return v;
  }
  std::vector<std::string> segids()
  {
    std::vector<std::string> v;
    for (int s = 1; s <= mdl->seq.nseg; ++s) v.push_back(mdl->seq.segid(s).str());
    return v;
  }
  // The first character of the residue type's one-letter code; tests expect "." for types such as
  // BLK or an ALA read from HETATM records alone.
  std::string residue_code(int r) { return std::string(1, libs->trvres(mdl->seq.irestyp(r))[0]); }

  trv::test::Libraries libs;
  trv::test::Model mdl;
  trv::io_data io{};
  trv::test::TempDir dir;
  trv::test::LogCapture log;

private:
  // Switched on in SetUp and kept private, since no test changes it.
  trv::test::NotesSwitch notes_;  // the notes switch
};

// Four atoms in three residues and two chains; atoms without a resname or chain take the fixture
// defaults, which here type as A in chain A.
TEST_F(ReadModel, FillsAtomsResiduesChainsAndTheirCrossIndices)
{
  const std::string text = lines({{.name = " N  ", .resnum = "1", .x = 1.5f},
                                  {.name = " CA ", .resnum = "1"},
                                  {.name = " CA ", .resname = "GLY", .resnum = "2"},
                                  {.name = " CA ", .resname = "SER", .chain = " B", .resnum = "7"}});
  ASSERT_EQ(read_text(text), rm::read_ok);
  const auto& cd = mdl->cd;
  const auto& seq = mdl->seq;
  EXPECT_EQ(cd.natm, 4);
  EXPECT_EQ(seq.nres, 3);
  EXPECT_EQ(seq.nseg, 2);
  EXPECT_EQ(atom_names(), (std::vector<std::string>{"N", "CA", "CA", "CA"}));
  EXPECT_EQ(resnums(), (std::vector<int>{1, 2, 7}));
  EXPECT_EQ(segids(), (std::vector<std::string>{"A", "B"}));
  // iatmr1 gives each residue's first atom (1, 3, 4), iresatm each atom's residue, and
  // iress1/iress2 the first and last residue of a chain: chain 1 ends at residue 2, chain 2 starts
  // at 3.
  EXPECT_EQ(cd.iatmr1(1), 1);
  EXPECT_EQ(cd.iatmr1(2), 3);
  EXPECT_EQ(cd.iatmr1(3), 4);
  EXPECT_EQ(cd.iresatm(2), 1);
  EXPECT_EQ(cd.iresatm(4), 3);
  EXPECT_EQ(seq.iress1(2), 3);
  EXPECT_EQ(seq.iress2(1), 2);
  EXPECT_EQ(residue_code(1) + residue_code(2) + residue_code(3), "AGS");
  EXPECT_FLOAT_EQ(cd.x(1), 1.5f);
  EXPECT_EQ(cd.natmtot, 4);
  // The model's per-atom arrays such as charge must be at least as large as the atom count the
  // read produced.
  EXPECT_GE(mdl->charge.ubound(), cd.natm);  // the model's own arrays follow
  // The summary and per-chain messages print counts right-aligned in fields of eight characters,
  // so these checks depend on that spacing.
  EXPECT_TRUE(log.contains("read_mo_297_> Model read; chains, residues, atoms:       2       3       4")) << log.text();
  EXPECT_TRUE(log.contains("read_mo_298_> Chain       1:       3 atoms, residues 1:A to 2:A"));
  EXPECT_TRUE(log.contains("read_mo_298_> Chain       2:       1 atoms, residues 7:B to 7:B"));
}

// Columns 31 to 54 hold x, y and z in eight characters each; the replacement gives x as "
// 12345", y blank and z as "    -1.5".
TEST_F(ReadModel, FixedColumnRealsAndElements)
{
  // x without a point (implied 3 decimals), y blank, z with exponent-free
  // point; elements "1H" (blanked), " C" (left-adjusted), "FE".
  std::string a = pdb_atom_line({.name = " CB ", .element = "1H"});
  a.replace(30, 24, "   12345            -1.5");
  std::string b = pdb_atom_line({.name = " CG ", .resnum = "2", .element = " C"});
  // Occupancy (columns 55 to 60) and B (61 to 66) take two implied decimals, so "50" is 0.50 and
  // "1234" is 12.34.
  b.replace(54, 12, "   50  1234 ");  // occupancy 0.50, B 12.34
  const std::string c = pdb_atom_line({.name = "FE  ", .resname = "ALA", .resnum = "3",
                                       .element = "FE"});
  ASSERT_EQ(read_text(a + "\n" + b + "\n" + c + "\n"), rm::read_ok);
  const auto& cd = mdl->cd;
  EXPECT_FLOAT_EQ(cd.x(1), 12.345f);
  EXPECT_FLOAT_EQ(cd.y(1), 0.0f);
  EXPECT_FLOAT_EQ(cd.z(1), -1.5f);
  EXPECT_FLOAT_EQ(cd.occ(2), 0.5f);
  EXPECT_FLOAT_EQ(cd.biso(2), 12.34f);
  // An element field starting with a digit reads as blank, and " C" is moved left to "C ".
  EXPECT_EQ(cd.element(1).padded(), "  ");
  EXPECT_EQ(cd.element(2).padded(), "C ");
  EXPECT_EQ(cd.element(3).padded(), "FE");
}

// Each field is read with its count of implied decimals; the value is checked only for fields
// expected to be accepted.
TEST(FixedColumnReal, FieldRules)
{
  struct Case {
    const char* field;
    int decimals;
    bool ok;
    float value;
  };
  // A point, when present, overrides the implied decimals, and "   -1500" with three decimals
  // reads as -1.500. Blanks inside the digits are skipped, so "  1 2.5 " is 12.5. Letters, a
  // second point, a lone sign, an exponent without digits, a tab and "1e99" are refused.
  const Case cases[] = {
      {"   12345", 3, true, 12.345f}, {"        ", 3, true, 0.0f},   {"  -1.500", 3, true, -1.5f},
      {"   -1500", 3, true, -1.5f},   {"  1.5E+2", 3, true, 150.0f}, {"  1 2.5 ", 3, true, 12.5f},
      {"    50  ", 2, true, 0.5f},    {"  +7.000", 3, true, 7.0f},   {"     abc", 3, false, 0.0f},
      {"    1.2.", 3, false, 0.0f},   {"     -  ", 3, false, 0.0f},  {"  1.0E  ", 3, false, 0.0f},
      {"\t 1.0", 3, false, 0.0f},     {"1e99", 3, false, 0.0f},
  };
  for (const auto& c : cases) {
    float v = 0.0f;
    EXPECT_EQ(rm::read_fixed_real(c.field, c.decimals, v), c.ok) << c.field;
    if (c.ok) EXPECT_FLOAT_EQ(v, c.value) << c.field;
  }
}

// Every field of the usual forms reads as the correctly rounded value of
// its text (from_chars on the same digits): signs, points anywhere, up to
// ten decimals, integers up to and past 2^24, leading zeros.
TEST(FixedColumnReal, ValuesAreCorrectlyRounded)
{
  // A fixed seed keeps the run repeatable; mantissas reach 2^25 + 1000, past 2^24, where
  // consecutive integers stop being exact in a float.
  std::mt19937 gen(2024);
  std::uniform_int_distribution<std::uint32_t> mantissa(0, (1u << 25) + 1000);
  std::uniform_int_distribution<int> places(0, 10);
  for (int k = 0; k < 200000; ++k) {
    // The first thousand passes walk every integer from 2^24 - 500 to 2^24 + 499, so the rounding
    // boundary is covered whatever the random draws give.
    const std::uint32_t m = k < 1000 ? (1u << 24) - 500 + static_cast<std::uint32_t>(k) : mantissa(gen);
    const int decimals = places(gen);
    std::string digits = std::to_string(m);
    // Zeros are padded in front so at least one digit stays before the point: m = 7 with three
    // decimals becomes "0007" and then "0.007".
    if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    std::string text = (k % 2 ? "-" : "") + digits;
    if (decimals > 0) text.insert(text.size() - static_cast<std::size_t>(decimals), ".");
    float expected = 0.0f;
    // from_chars on the same text gives the correctly rounded float used as the reference.
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc()) << text;
    // The field written with its point, or without it (the decimals implied).
    const std::string field = k % 3 ? text : (k % 2 ? "-" : "") + digits;
    float got = 1.0f;
    ASSERT_TRUE(rm::read_fixed_real(field, decimals, got)) << field;
    // Bits are compared rather than values, so a one-ulp difference fails, and "-0" must give
    // negative zero just as from_chars does.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected)) << text;
  }
}

// One table over the io_data switches and the MSE/GLU fixture.
TEST_F(ReadModel, IoDataFilters)
{
  // Each row gives the four switches and the atom names expected from the same fixture; the last
  // two rows show that without MSE conversion the selenomethionine atoms are HETATM records and
  // appear only when HETATM reading is on.
  struct Case {
    const char* what;
    bool hetatm, hydrogen, water, mse;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"defaults", false, false, false, true, {"N", "CA", "SD", "N", "OE1", "CB"}},
      {"hydrogens", false, true, false, true, {"N", "CA", "SD", "N", "OE1", "H", "1HB", "HA", "CB"}},
      {"water", false, false, true, true, {"N", "CA", "SD", "N", "OE1", "CB", "O"}},
      {"hetatm", true, false, false, true, {"N", "CA", "SD", "N", "OE1", "CB", "S"}},
      {"no MSE conversion", false, false, false, false, {"N", "OE1", "CB"}},
      {"MSE kept as HETATM", true, false, false, false, {"N", "CA", "SE", "N", "OE1", "CB", "S"}},
  };
  for (const auto& c : cases) {
    io.read_hetatm = c.hetatm;
    io.read_hydrogen = c.hydrogen;
    io.read_water = c.water;
    io.convert_mse = c.mse;
    ASSERT_EQ(read(pdb_fixture("pdb.mse_glu")), rm::read_ok) << c.what;
    EXPECT_EQ(atom_names(), c.names) << c.what;
  }
  // With the conversion, selenomethionine is methionine with a sulfur.
  io = trv::io_data{};
  ASSERT_EQ(read(pdb_fixture("pdb.mse_glu")), rm::read_ok);
  EXPECT_EQ(residue_code(1), "M");
  // Converted, the selenium atom (the third atom, named SD) carries the element S.
  EXPECT_EQ(mdl->cd.element(3).padded(), "S ");
  EXPECT_EQ(log.count_message(478), 0);  // the MSE HETATM records became ATOM records
}

TEST_F(ReadModel, OnlyTheFirstModel)
{
  ASSERT_EQ(read(pdb_fixture("pdb.models")), rm::read_ok);
  EXPECT_EQ(mdl->cd.natm, 2);
  EXPECT_FLOAT_EQ(mdl->cd.x(1), 1.0f);
}

// One alternate location is kept per residue: residue 10 keeps location A, with occupancy 0.6 on
// its CA, while residue 11 keeps B because B appears first there.
TEST_F(ReadModel, OneAlternateLocationPerResidue)
{
  ASSERT_EQ(read(pdb_fixture("pdb.altloc")), rm::read_ok);
  EXPECT_EQ(atom_names(), (std::vector<std::string>{"N", "CA", "N", "C"}));
  EXPECT_FLOAT_EQ(mdl->cd.occ(2), 0.6f);  // CA of location A
  EXPECT_FLOAT_EQ(mdl->cd.occ(3), 0.4f);  // residue 11 chose B first
}

// With waters read, both chains are A, and the first ends at residue 4 after ALA, GLY and the two
// waters; message 387 is logged once.
TEST_F(ReadModel, ChainBreaksAtTerAndWaters)
{
  io.read_water = true;
  ASSERT_EQ(read(pdb_fixture("pdb.ter_water")), rm::read_ok);
  EXPECT_EQ(segids(), (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(mdl->seq.iress2(1), 4);  // ALA, GLY and the two waters
  EXPECT_EQ(mdl->seq.iress1(2), 5);
  EXPECT_EQ(log.count_message(387), 1);

  io.read_water = false;
  // Without waters, the four remaining residues still form two chains, and the second starts at
  // residue 3.
  ASSERT_EQ(read(pdb_fixture("pdb.ter_water")), rm::read_ok);
  EXPECT_EQ(mdl->seq.nres, 4);
  EXPECT_EQ(mdl->seq.nseg, 2);
  EXPECT_EQ(mdl->seq.iress1(2), 3);
}

TEST_F(ReadModel, TwoCharacterChains)
{
  // With the default switches both chain columns are kept, giving "AB"; with two_char_chain off
  // only the last column is read, giving "B".
  ASSERT_EQ(read(pdb_fixture("pdb.chains2")), rm::read_ok);
  EXPECT_EQ(segids(), (std::vector<std::string>{"A", "AB"}));
  io.two_char_chain = false;
  ASSERT_EQ(read(pdb_fixture("pdb.chains2")), rm::read_ok);
  EXPECT_EQ(segids(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ReadModel, Hybrid36ResidueNumbers)
{
  // Hybrid-36 gives "A000" the value 10000 and the lower-case "a000" the value 1223056.
  ASSERT_EQ(read(pdb_fixture("pdb.hy36")), rm::read_ok);
  EXPECT_EQ(resnums(), (std::vector<int>{9999, 10000, 1223056}));
  EXPECT_EQ(log.count_message(532), 0);
  // With hybrid36 off, the two numbers that are not decimal read as 0, and each draws message 532.
  io.hybrid36 = false;
  ASSERT_EQ(read(pdb_fixture("pdb.hy36")), rm::read_ok);
  EXPECT_EQ(resnums(), (std::vector<int>{9999, 0, 0}));
  EXPECT_EQ(log.count_message(532), 2);
}

// The residue identifier is written as its first character only, and the "A" of "3A" becomes the
// insertion code.
TEST_F(ReadModel, ResidueRanges)
{
  // Chain A: 1 2 3 3A 4 5 6; chain B: 1 2 3.
  std::vector<PdbAtom> atoms;
  for (const char* r : {"1", "2", "3", "3A", "4", "5", "6"}) {
    PdbAtom a{.resnum = std::string(r).substr(0, 1)};
    if (r[1] == 'A') a.inscode = 'A';
    atoms.push_back(a);
  }
  for (const char* r : {"1", "2", "3"}) atoms.push_back({.chain = " B", .resnum = r});
  const std::string path = dir.write("ranges.pdb", lines(atoms)).string();
  struct Case {
    const char *first, *last, *chain1, *chain2;
    int nres;
    int first_resnum;
  };
  // chain1 "@" with an empty chain2 reads the whole model; "@" for both stops at the end of the
  // first chain; "+5" counts five residues from the first. "3A" to "2" with "@" gives 3A, 4, 5, 6,
  // B:1 and B:2, six residues starting at number 3.
  const Case cases[] = {
      {"FIRST", "LAST", "@", "", 10, 1},  // the whole first model
      {"FIRST", "LAST", "@", "@", 7, 1},  // the first chain
      {"FIRST", "+5", "@", "", 5, 1},     // five residues
      {"2", "3A", "A", "A", 3, 2},        // 2, 3, 3A
      {"3A", "2", "@", "@", 6, 3},        // 3A .. B:2
      {"2", "LAST", "B", "B", 2, 2},      // B:2, B:3
  };
  for (const auto& c : cases) {
    set_range(c.first, c.last, c.chain1, c.chain2);
    ASSERT_EQ(read(path), rm::read_ok) << c.first << " " << c.last;
    EXPECT_EQ(mdl->seq.nres, c.nres) << c.first << " " << c.last;
    EXPECT_EQ(mdl->cd.resnum(1), c.first_resnum) << c.first << " " << c.last;
  }
  // Chain A has no residue 7, so the read finds nothing. It logs 303 and not the 297 summary, sets
  // a file-format error, and the log repeats the range as " 7 9 A A".
  set_range("7", "9", "A", "A");
  log.clear();
  EXPECT_EQ(read(path), rm::read_nothing);
  EXPECT_EQ(log.count_message(303), 1);
  EXPECT_EQ(log.count_message(297), 0);
  EXPECT_EQ(trv::test::current_error().code, TRV_FILE_FORMAT_ERROR);
  EXPECT_TRUE(log.contains(" 7 9 A A")) << log.text();
}

TEST_F(ReadModel, ResidueTypingMessagesAndNewTypes)
{
  // New residue types stay in the library after the read, so the count taken here shows how many
  // the reads add.
  const int types_before = libs->nrestyp;
  // The row comments name the message each residue is expected to draw; the two XYZ residues draw
  // 459 only once between them.
  const std::string text = lines({
      {.name = " N  ", .resname = "ALA", .resnum = "1"},
      {.record = "HETATM", .name = " CA ", .resname = "ALA", .resnum = "1"},  // mixed: 476
      {.record = "HETATM", .name = " CA ", .resname = "ALA", .resnum = "2"},  // HETATM-only ALA: 478
      {.record = "HETATM", .name = " C1 ", .resname = "XYZ", .resnum = "3"},  // unknown: 459 once
      {.record = "HETATM", .name = " C1 ", .resname = "XYZ", .resnum = "4"},
  });
  io.read_hetatm = true;
  ASSERT_EQ(read_text(text), rm::read_ok);
  EXPECT_EQ(log.count_message(476), 1);
  EXPECT_EQ(log.count_message(478), 1);
  EXPECT_EQ(log.count_message(459), 1);
  EXPECT_EQ(residue_code(1), "A");
  EXPECT_EQ(residue_code(2), ".");
  // Both XYZ residues share the type that the first one added, and the HETATM-only ALA gets a type
  // of its own with code ".".
  EXPECT_EQ(mdl->seq.irestyp(3), mdl->seq.irestyp(4));
  EXPECT_EQ(libs->nrestyp, types_before + 2);  // the HETATM ALA and XYZ
  const int xyz = mdl->seq.irestyp(3);

  log.clear();
  // A second read of the same text finds both added types before logging, so neither 459 nor 478
  // repeats and XYZ keeps the same type index.
  ASSERT_EQ(read_text(text), rm::read_ok);
  EXPECT_EQ(log.count_message(459), 0);
  EXPECT_EQ(log.count_message(478), 0);  // the HETATM ALA type added before is found first
  EXPECT_EQ(mdl->seq.irestyp(3), xyz);
  EXPECT_EQ(libs->nrestyp, types_before + 2);
}

TEST_F(ReadModel, BlkResidues)
{
  io.read_hetatm = true;
  // The residue listed as BLK logs 403 and types as "."; the listed XYZ 3B is not reported as
  // unknown.
  ASSERT_EQ(read(pdb_fixture("pdb.blk")), rm::read_ok);
  EXPECT_EQ(log.count_message(403), 1);  // ALA 2 listed as BLK
  EXPECT_EQ(log.count_message(459), 0);  // XYZ 3B is listed too
  EXPECT_EQ(residue_code(1) + residue_code(2) + residue_code(3), "A..");
}

TEST_F(ReadModel, HeaderRecords)
{
  // The old remark is cleared by the read, leaving a length of 0.
  trv::dstr_assign_(mdl->remark, "old remark");
  ASSERT_EQ(read(pdb_fixture("pdb.header")), rm::read_ok);
  const auto& seq = mdl->seq;
  EXPECT_EQ(std::string(mdl->header->str), "HEADER    HYDROLASE                               01-JAN-00   1ABC");
  EXPECT_STREQ(seq.name, "MOL_ID  1;  MOLECULE  LYSOZYME;");
  EXPECT_STREQ(seq.source, "ORGANISM_SCIENTIFIC  GALLUS GALLUS;");
  EXPECT_STREQ(seq.prottyp, "structureX");
  EXPECT_FLOAT_EQ(seq.resolution, 1.8f);
  EXPECT_FLOAT_EQ(seq.rfactor, 0.19f);  // the first readable R value
  EXPECT_FLOAT_EQ(mdl->last_energy, 123.456f);
  EXPECT_FLOAT_EQ(mdl->seqid, 45.5f);
  EXPECT_EQ(mdl->remark->len, 0u);

  // A file without HEADER keeps the old one; the other values are reset.
  const std::string atom = pdb_atom_line({}) + "\n";
  struct Case {
    std::string head;
    const char* prottyp;
    float resolution, rfactor;
  };
  // "NOT APPLICABLE" leaves resolution at -1. An NMR or theoretical-model EXPDTA drops a
  // resolution and R value given before or after it, while electron microscopy keeps its
  // resolution.
  const Case cases[] = {
      {"", "structureX", -1.0f, -1.0f},
      {"REMARK   2 RESOLUTION. 2.00 ANGSTROMS.\n", "structureX", 2.0f, -1.0f},
      {"REMARK   2 RESOLUTION. NOT APPLICABLE.\n", "structureX", -1.0f, -1.0f},
      {"REMARK   2 RESOLUTION.    2.50 ANGSTROMS.\nREMARK   3   R VALUE   (WORKING + TEST SET, NO CUTOFF) : 0.210\n"
       "EXPDTA    SOLUTION NMR\n",
       "structureN", -1.0f, -1.0f},
      {"EXPDTA    ELECTRON MICROSCOPY\nREMARK   2 RESOLUTION.    3.10 ANGSTROMS.\n", "structureE", 3.1f, -1.0f},
      {"REMARK   2 RESOLUTION.    3.10 ANGSTROMS.\nEXPDTA    THEORETICAL MODEL\n", "structureM", -1.0f, -1.0f},
      {"REMARK   3   R VALUE          (WORKING SET, F>4SIG(F)) : 0.175\n", "structureX", -1.0f, 0.175f},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(read_text(c.head + atom), rm::read_ok) << c.head;
    EXPECT_STREQ(seq.prottyp, c.prottyp) << c.head;
    EXPECT_FLOAT_EQ(seq.resolution, c.resolution) << c.head;
    EXPECT_FLOAT_EQ(seq.rfactor, c.rfactor) << c.head;
    EXPECT_FLOAT_EQ(mdl->seqid, -999.0f);
    EXPECT_STREQ(seq.name, "");
  }
  EXPECT_EQ(std::string(mdl->header->str), "HEADER    HYDROLASE                               01-JAN-00   1ABC");
}

TEST_F(ReadModel, TabsBadNumbersAndAtomWarnings)
{
  // Two lines with tabs draw message 390 and both atoms are still read.
  ASSERT_EQ(read(pdb_fixture("pdb.tabs")), rm::read_ok);
  EXPECT_EQ(log.count_message(390), 2);
  EXPECT_EQ(mdl->cd.natm, 2);

  log.clear();
  // Each unreadable number logs 532 (twenty times in all) along with one 293, yet all 22 atoms are
  // kept.
  ASSERT_EQ(read(pdb_fixture("pdb.badnum")), rm::read_ok);
  EXPECT_EQ(log.count_message(532), 20);
  EXPECT_EQ(log.count_message(293), 1);
  EXPECT_EQ(mdl->cd.natm, 22);

  log.clear();
  // Residue 1 has x = -999, residue 2 has two atoms with the default name and residue 3 has three.
  // Message 686 comes once per extra repeat: once in residue 2 and twice in residue 3.
  const std::string text = lines({{.resnum = "1", .x = -999.0f},
                                  {.resnum = "2"},
                                  {.resnum = "2"},
                                  {.resnum = "3"},
                                  {.resnum = "3"},
                                  {.resnum = "3"}});
  ASSERT_EQ(read_text(text), rm::read_ok);
  EXPECT_EQ(log.count_message(301), 1);
  EXPECT_EQ(log.count_message(302), 1);
  EXPECT_EQ(log.count_message(686), 3);  // once in residue 2, twice in residue 3
  EXPECT_TRUE(log.contains("Residue 3:A has two alpha-carbon atoms"));
}

TEST_F(ReadModel, LayoutErrorStopsTheRead)
{
  // Columns 31 to 38, the x field of the third atom, become "   1.x.0", which no number rule
  // accepts.
  std::string bad = pdb_atom_line({.resnum = "3"});
  bad.replace(30, 8, "   1.x.0");
  const std::string text = lines({{.resnum = "1"}, {.resname = "GLY", .resnum = "2"}}) + bad + "\n" +
                           pdb_atom_line({.resnum = "4"}) + "\n";
  EXPECT_EQ(read_text(text), -1);
  EXPECT_EQ(log.count_message(702), 1);
  const auto err = trv::test::current_error();
  EXPECT_EQ(err.code, TRV_FILE_FORMAT_ERROR);
  EXPECT_NE(err.message.find("Line       3"), std::string::npos) << err.message;
  EXPECT_EQ(mdl->cd.natm, 2);
  EXPECT_EQ(mdl->seq.nres, 2);
  EXPECT_EQ(residue_code(1), "A");
  // The first residue was typed, but the residue being read when the read stopped was not, so its
  // type stays 0.
  EXPECT_EQ(mdl->seq.irestyp(2), 0);  // the last residue is not typed
  // Even after a failed read the per-atom arrays cover maxatm.
  EXPECT_GE(mdl->charge.ubound(), mdl->cd.maxatm);
}

TEST_F(ReadModel, ChangeCountersAndFormats)
{
  const std::string path = dir.write("m.pdb", pdb_atom_line({}) + "\n").string();
  // Every read that reaches the file bumps both change counters once, whether it reads atoms or
  // nothing, so two reads add 2.
  const int cd0 = mdl->cd.nchange, seq0 = mdl->seq.nchange;
  ASSERT_EQ(read(path), rm::read_ok);
  EXPECT_EQ(read(dir.write("bad.pdb", "REMARK junk\n").string()), rm::read_nothing);
  EXPECT_EQ(mdl->cd.nchange, cd0 + 2);
  EXPECT_EQ(mdl->seq.nchange, seq0 + 2);

  // A refused option leaves the model alone.
  ASSERT_EQ(read(path), rm::read_ok);
  const int cd1 = mdl->cd.nchange;
  // An unknown format and an empty one are refused before the model is touched: the counter and
  // the one atom from the last read stay, and each refusal logs one of 662 and 663.
  EXPECT_EQ(read(path, "XYZ"), -1);
  EXPECT_EQ(read(path, ""), -1);
  EXPECT_EQ(mdl->cd.nchange, cd1);
  EXPECT_EQ(mdl->cd.natm, 1);
  EXPECT_EQ(log.count_message(662), 1);
  EXPECT_EQ(log.count_message(663), 1);

  // Lower case is accepted; PDB_OR_MMCIF reads a .pdb name as PDB.
  EXPECT_EQ(read(path, "pdb"), rm::read_ok);
  EXPECT_EQ(read(path, "PDB_OR_MMCIF"), rm::read_ok);

  // PDB_OR_MMCIF chooses by name only and never tries the other reader:
  // PDB lines are no mmCIF atoms, and an mmCIF file named .pdb is no PDB.
  const std::string cif = dir.write("m.cif", pdb_atom_line({}) + "\n").string();
  EXPECT_EQ(read(cif, "PDB_OR_MMCIF"), rm::read_nothing);
  EXPECT_EQ(read(path, "MMCIF"), rm::read_nothing);
  const std::string twin = cif_fixture("twins/pdb.altloc.cif");
  EXPECT_EQ(read(twin, "pdb_or_mmcif"), rm::read_ok);
  EXPECT_EQ(mdl->cd.natm, 4);
  const std::string renamed = dir.write("twin.pdb", trv::test::read_file(twin)).string();
  EXPECT_EQ(read(renamed, "PDB_OR_MMCIF"), rm::read_nothing);
}

// ---- mmCIF ----------------------------------------------------------------------------

// An `_atom_site` loop over `keys` (blank-separated) with one row a line.
std::string cif_atoms(const std::vector<std::string>& rows,
                      const std::string& keys = "group_PDB id type_symbol label_atom_id label_alt_id label_comp_id "
                                                "label_asym_id label_seq_id pdbx_PDB_ins_code Cartn_x Cartn_y "
                                                "Cartn_z occupancy B_iso_or_equiv auth_seq_id auth_asym_id "
                                                "pdbx_PDB_model_num")
{
  // Keys are split on single blanks; the last key has no blank after it, so find returns npos and
  // min clips the end to the string's size.
  std::string text = "loop_\n";
  std::size_t start = 0;
  while (start < keys.size()) {
    const std::size_t end = std::min(keys.find(' ', start), keys.size());
    // Each key becomes one "_atom_site." line before the rows, which are copied verbatim with no
    // closing line.
    text += "_atom_site." + keys.substr(start, end - start) + "\n";
    start = end + 1;
  }
  for (const auto& r : rows) text += r + "\n";
  return text;
}

TEST_F(ReadModel, MmcifFirstModelChainsAndNumbers)
{
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::string keys;
    std::vector<int> resnums;
    std::vector<std::string> segids;
  };
  const std::string no_model = "group_PDB id label_atom_id label_comp_id label_asym_id label_seq_id Cartn_x Cartn_y "
                               "Cartn_z";
  // The model read is the one of the first row, with rows of other models skipped. The auth number
  // and chain win over the label ones. Without a model number column, every row is read.
  const Case cases[] = {
      {"models 1 and 2 give model 1",
       {"ATOM 1 C CA . ALA A 1 ? 1 2 3 1 20 5 A 1", "ATOM 2 C CA . GLY A 2 ? 1 2 3 1 20 6 A 1",
        "ATOM 3 C CA . ALA A 1 ? 1 2 3 1 20 5 A 2"},
       "",
       {5, 6},
       {"A"}},
      {"a first row of model 3 gives model 3",
       {"ATOM 1 C CA . ALA A 1 ? 1 2 3 1 20 5 A 3", "ATOM 2 C CA . GLY A 2 ? 1 2 3 1 20 6 A 1",
        "ATOM 3 C CA . SER A 3 ? 1 2 3 1 20 7 A 3"},
       "",
       {5, 7},
       {"A"}},
      {"without a model number every row", {"ATOM 1 CA ALA A 1 1 2 3", "ATOM 2 CA GLY B 2 1 2 3"}, no_model,
       {1, 2}, {"A", "B"}},
      {"a ? auth chain and a . auth number fall back to the label ones",
       {"ATOM 1 C CA . ALA A 8 ? 1 2 3 1 20 . ? 1", "ATOM 2 C CA . GLY A 9 ? 1 2 3 1 20 12 X 1"},
       "",
       {8, 12},
       {"A", "X"}},
  };
  for (const Case& c : cases) {
    const std::string text = "data_x\n" + (c.keys.empty() ? cif_atoms(c.rows) : cif_atoms(c.rows, c.keys));
    ASSERT_EQ(read_text(text, "MMCIF", "m.cif"), rm::read_ok) << c.what;
    EXPECT_EQ(resnums(), c.resnums) << c.what;
    EXPECT_EQ(segids(), c.segids) << c.what;
  }
  // The log gathers all cases, so this only needs some read to have logged two chains, two
  // residues and two atoms.
  EXPECT_TRUE(log.contains("read_mo_297_> Model read; chains, residues, atoms:       2       2       2"));
  // Texts longer than their fields are cut, never overrun.
  const std::string long_name(200, 'N');
  ASSERT_EQ(read_text("data_x\n" + cif_atoms({"ATOM 1 C " + long_name + " . ALA " + std::string(100, 'C') +
                                               " 1 ? 1 2 3 1 20 . ? 1"}),
                      "MMCIF", "m.cif"),
            rm::read_ok);
  EXPECT_EQ(mdl->cd.atmnam(1).view(), "NNNN");
  EXPECT_EQ(mdl->seq.segid(1).view(), std::string(20, 'C'));
}

TEST_F(ReadModel, MmcifHeaderCategories)
{
  ASSERT_EQ(read(cif_fixture("model.header.cif"), "MMCIF"), rm::read_ok) << log.text();
  const auto& seq = mdl->seq;
  EXPECT_STREQ(seq.prottyp, "structureN");
  EXPECT_FLOAT_EQ(seq.resolution, 2.5f);
  // The _refine R factor is taken over the _pdbx_refine one. The header text is the keyword alone,
  // and the entity and source details are joined with "; ".
  EXPECT_FLOAT_EQ(seq.rfactor, 0.21f);  // _refine wins over _pdbx_refine
  EXPECT_FLOAT_EQ(mdl->last_energy, 321.5f);
  EXPECT_FLOAT_EQ(mdl->seqid, 38.25f);
  EXPECT_EQ(std::string(mdl->header->str), "HYDROLASE");
  EXPECT_STREQ(seq.name, "MOLECULE LYSOZYME C; FRAGMENT RESIDUES 1-10; ENGINEERED NO; MOLECULE INHIBITOR; "
                         "ENGINEERED YES; MUTATION YES");
  EXPECT_STREQ(seq.source, "ORGANISM_SCIENTIFIC GALLUS GALLUS; ORGANISM_TAXID 9031; GENE LYZ; "
                           "EXPRESSION_SYSTEM ESCHERICHIA COLI; OTHER_DETAILS SYNTHETIC  MADE");

  struct Case {
    std::string head;
    const char* prottyp;
    float rfactor;
  };
  // The method is matched by case: "solution nmr" gives structureM and not structureN. From a loop
  // of X-ray and electron microscopy the result is structureE. Of the _pdbx_refine values the
  // no-cutoff one, 0.25, is taken over the 4-sigma one.
  const Case cases[] = {
      {"_exptl.method 'SOLUTION NMR'\n", "structureN", -1.0f},
      {"_exptl.method 'solution nmr'\n", "structureM", -1.0f},
      {"loop_\n_exptl.method\n'X-RAY DIFFRACTION'\n'ELECTRON MICROSCOPY'\n", "structureE", -1.0f},
      {"_pdbx_refine.R_factor_obs_4sig_cutoff 0.3\n_pdbx_refine.R_factor_obs_no_cutoff 0.25\n", "structureX", 0.25f},
      {"_refine.ls_R_factor_R_work 0.2\n_pdbx_refine.R_factor_obs_no_cutoff 0.25\n", "structureX", 0.2f},
  };
  const std::string atoms = cif_atoms({"ATOM 1 C CA . ALA A 1 ? 1 2 3 1 20 1 A 1"});
  for (const Case& c : cases) {
    ASSERT_EQ(read_text("data_x\n" + c.head + atoms, "MMCIF", "m.cif"), rm::read_ok) << c.head;
    EXPECT_STREQ(seq.prottyp, c.prottyp) << c.head;
    EXPECT_FLOAT_EQ(seq.rfactor, c.rfactor) << c.head;
    EXPECT_STREQ(seq.name, "");
    EXPECT_FLOAT_EQ(mdl->seqid, -999.0f);
  }
}

TEST_F(ReadModel, MmcifBlkResiduesInModelReadsOnly)
{
  // The _tarvesse_blk loop lists 12:A, which makes the second residue BLK (code ".") and logs 403
  // once when read through read_model.
  const std::string text = "data_x\nloop_\n_tarvesse_blk.resid\n12:A\n#\n" +
                           cif_atoms({"ATOM 1 C CA . ALA A 11 ? 1 2 3 1 20 11 A 1",
                                      "ATOM 2 C CA . ALA A 12 ? 1 2 3 1 20 12 A 1"});
  ASSERT_EQ(read_text(text, "MMCIF", "m.cif"), rm::read_ok);
  EXPECT_EQ(residue_code(1) + residue_code(2), "A.");
  EXPECT_EQ(log.count_message(403), 1);

  // Without a model the category is not read.
  trv::OpenFile fh(dir.write("m.cif", text).string(), "r");
  trv::coordinates& cd = mdl->cd;
  trv::sequence& seq = mdl->seq;
  // The lower-level reader is called directly on the model's coordinates and sequence with the
  // model's own range; it does not apply the BLK category, so both residues stay ALA.
  ASSERT_EQ(rm::rdpdb_or_mmcif(fh, io, cd, seq, true, seq.rng_res, seq.rng_chain, *libs), rm::read_ok);
  fh.close();
  EXPECT_EQ(residue_code(1) + residue_code(2), "AA");
}

// A BLK remark without a residue identifier (the PDB reader once passed
// its blank identifier on as a null text) is skipped with warning 973; so
// is a blank `_tarvesse_blk` identifier. The read goes on, and the listed
// residue is still BLK.
TEST_F(ReadModel, BlankBlkIdentifiersAreSkipped)
{
  io.read_hetatm = true;
  ASSERT_EQ(read(pdb_fixture("pdb.blk_blank")), rm::read_ok) << log.text();
  EXPECT_EQ(log.count_message(973), 2);
  EXPECT_TRUE(log.contains("line       1 of file")) << log.text();
  ASSERT_EQ(mdl->cd.natm, 3);
  EXPECT_EQ(residue_code(1) + residue_code(2) + residue_code(3), "AA.");

  log.clear();
  // In mmCIF, an empty and a blank identifier each draw 973, and 12:A still becomes BLK.
  const std::string text = "data_x\nloop_\n_tarvesse_blk.resid\n''\n' '\n12:A\n#\n" +
                           cif_atoms({"ATOM 1 C CA . ALA A 11 ? 1 2 3 1 20 11 A 1",
                                      "ATOM 2 C CA . ALA A 12 ? 1 2 3 1 20 12 A 1"});
  ASSERT_EQ(read_text(text, "MMCIF", "m.cif"), rm::read_ok) << log.text();
  EXPECT_EQ(log.count_message(973), 2);
  EXPECT_EQ(residue_code(1) + residue_code(2), "A.");
}

TEST_F(ReadModel, MmcifNothingReadAndRefusedLoops)
{
  log.clear();
  // A data block with no atom loop gives read_nothing and the mmCIF form of message 303.
  EXPECT_EQ(read_text("data_x\n_entry.id x\n", "MMCIF", "m.cif"), rm::read_nothing);
  EXPECT_EQ(log.count_message(303), 1);
  EXPECT_TRUE(log.contains("rdmmcif_303E> No atoms were read from the MMCIF file")) << log.text();

  // A loop without Cartn_y is refused before its first row.
  trv_error_clear();
  const std::string no_y = "group_PDB id label_atom_id label_comp_id label_asym_id label_seq_id Cartn_x Cartn_z";
  // Without Cartn_y the loop is refused before its first row: the read fails with a file-format
  // error, no atom is read, and the arrays still cover maxatm.
  EXPECT_EQ(read_text("data_x\n" + cif_atoms({"ATOM 1 CA ALA A 1 1 3"}, no_y), "MMCIF", "m.cif"), -1);
  EXPECT_EQ(trv::test::current_error().code, TRV_FILE_FORMAT_ERROR);
  EXPECT_EQ(mdl->cd.natm, 0);
  EXPECT_GE(mdl->charge.ubound(), mdl->cd.maxatm);
}

// Our PDB read of each PDB fixture equals our mmCIF read of its twin
// (converted once by gemmi), but for what a PDB file alone carries.
TEST_F(ReadModel, MmcifTwinsReadLikeTheirPdbFiles)
{
  struct Read {
    std::vector<std::string> atoms;
    std::vector<int> resnums;
    std::vector<std::string> segids;
    std::string codes;
  };
  // Coordinates print with three decimals and occupancy and B with two, so both readers only need
  // to agree to the precision the PDB columns hold.
  auto snapshot = [&] {
    Read r;
    for (int a = 1; a <= mdl->cd.natm; ++a) {
      char xyz[96];
      std::snprintf(xyz, sizeof xyz, " %.3f %.3f %.3f %.2f %.2f %s", mdl->cd.x(a), mdl->cd.y(a), mdl->cd.z(a),
                    mdl->cd.occ(a), mdl->cd.biso(a), mdl->cd.element(a).str().c_str());
      r.atoms.push_back(mdl->cd.atmnam(a).str() + xyz);
    }
    r.resnums = resnums();
    r.segids = segids();
    for (int i = 1; i <= mdl->seq.nres; ++i) r.codes += residue_code(i);
    return r;
  };
  io.read_hetatm = true;
  // pdb.blk: the BLK records are PDB remarks; pdb.ter_water: TER breaks
  // chains in PDB files only; pdb.badnum: unreadable numbers.
  for (const char* name : {"pdb.altloc", "pdb.chains2", "pdb.header", "pdb.hy36", "pdb.models", "pdb.mse_glu",
                           "pdb.tabs"}) {
    ASSERT_EQ(read(pdb_fixture(name)), rm::read_ok) << name;
    const Read pdb = snapshot();
    ASSERT_EQ(read(cif_fixture(std::string("twins/") + name + ".cif"), "PDB_OR_MMCIF"), rm::read_ok) << name;
    Read cif = snapshot();
    // Known differences of the converter: an element it cannot tell is
    // "X" (blank in the PDB file), and it reads the lower-case hybrid-36
    // residue number "a000" as 10000 (it is 1223056).
    for (auto& a : cif.atoms)
      if (a.ends_with(" X")) a.pop_back();
    // The last residue of pdb.hy36 is the "a000" that the converter read as 10000, so its expected
    // value is written back.
    if (std::string(name) == "pdb.hy36") cif.resnums.back() = 1223056;
    EXPECT_EQ(cif.atoms, pdb.atoms) << name;
    EXPECT_EQ(cif.resnums, pdb.resnums) << name;
    EXPECT_EQ(cif.segids, pdb.segids) << name;
    EXPECT_EQ(cif.codes, pdb.codes) << name;
  }
}

// ---- CHARMM and UHBD ---------------------------------------------------------------

std::string charmm_line(int residue, const char* resname, const char* name, float x, const char* segment,
                        const char* resid, float weight)
{
  // Each line is 71 characters with its newline: serial (always 1), residue index, residue name
  // and atom name, x to z in ten columns each, then segment, residue identifier in columns 57 to
  // 60, and the weight in 61 to 70.
  char line[96];
  std::snprintf(line, sizeof line, "%5d%5d %-4.4s %-4.4s%10.5f%10.5f%10.5f %-4.4s %-4.4s%10.5f\n", 1, residue, resname,
                name, static_cast<double>(x), 2.0, 3.0, segment, resid, static_cast<double>(weight));
  return line;
}

std::string uhbd_line(int residue, const char* resname, const char* name, float x, const char* record = "ATOM  ")
{
  // Record name in columns 1 to 6 and residue number in 7 to 10, then residue name, atom name, x,
  // y, z and a fourth value of 0.5 in eight columns each.
  char line[96];
  std::snprintf(line, sizeof line, "%-6.6s%4d %-3.3s %-4.4s  %8.3f%8.3f%8.3f%8.3f\n", record, residue, resname, name,
                static_cast<double>(x), 2.0, 3.0, 0.5);
  return line;
}

TEST_F(ReadModel, CharmmCoordinateFiles)
{
  // Title lines start with "*"; the count line follows them.
  const std::string title = "* a CHARMM file\n* second title line\n*\n";
  const std::string atoms = charmm_line(1, "ALA", "N", 1.5f, "PROA", "10", -0.3f) +
                            charmm_line(1, "ALA", "CA", 2.5f, "PROA", "10", 0.1f) +
                            charmm_line(2, "GLY", "N", 3.5f, "PROA", "11A", -0.2f);
  // The weight column becomes the charge, and "11A" gives residue 11 with insertion code A.
  // Occupancy reads as 1.0 and B as 0.
  ASSERT_EQ(read_text(title + "    3\n" + atoms, "CHARMM"), rm::read_ok) << log.text();
  EXPECT_EQ(mdl->cd.natm, 3);
  EXPECT_EQ(mdl->seq.nres, 2);
  EXPECT_EQ(segids(), std::vector<std::string>{"PROA"});
  EXPECT_EQ(atom_names(), (std::vector<std::string>{"N", "CA", "N"}));
  EXPECT_EQ(resnums(), (std::vector<int>{10, 11}));
  EXPECT_EQ(mdl->cd.inscode(2)[0], 'A');
  EXPECT_EQ(residue_code(1) + residue_code(2), "AG");
  EXPECT_FLOAT_EQ(mdl->charge(1), -0.3f);
  EXPECT_FLOAT_EQ(mdl->charge(3), -0.2f);
  EXPECT_FLOAT_EQ(mdl->cd.x(3), 3.5f);
  EXPECT_FLOAT_EQ(mdl->cd.occ(2), 1.0f);
  EXPECT_FLOAT_EQ(mdl->cd.biso(2), 0.0f);
  EXPECT_EQ(log.count_message(297), 1);

  // A new segment starts a chain; a count beyond the lines stops at the end
  // of the file; hydrogens are left out unless asked for.
  const std::string two = charmm_line(1, "ALA", "N", 1, "A", "1", 0) + charmm_line(1, "ALA", "HA", 1, "A", "1", 0) +
                          charmm_line(2, "GLY", "N", 1, "B", "1", 0);
  // A count of 9 over three lines stops at the end of the file. The hydrogen HA is left out by
  // default, so two atoms in two segments remain.
  ASSERT_EQ(read_text("    9\n" + two, "CHARMM"), rm::read_ok);
  EXPECT_EQ(segids(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(mdl->cd.natm, 2);
  io.read_hydrogen = true;
  // With hydrogens read, a count of 2 stops after N and HA of segment A, giving one chain.
  ASSERT_EQ(read_text("    2\n" + two, "CHARMM"), rm::read_ok);
  EXPECT_EQ(atom_names(), (std::vector<std::string>{"N", "HA"}));
  EXPECT_EQ(mdl->seq.nseg, 1);
}

TEST_F(ReadModel, CharmmUnknownResidueAndBadFields)
{
  const std::string good = charmm_line(1, "ALA", "N", 1, "A", "1", 0) + charmm_line(2, "GLY", "N", 1, "B", "2", 0);
  log.clear();
  // An unknown residue name fails the read with a value error naming the residue and the atom
  // count; the atoms before it stay, and no 297 summary is logged.
  EXPECT_EQ(read_text("    3\n" + good + charmm_line(3, "XXX", "C1", 1, "B", "3", 0), "CHARMM"), -1);
  EXPECT_TRUE(log.contains("rdchrm__260E>")) << log.text();
  EXPECT_TRUE(log.contains("XXX; atom count:       3")) << log.text();
  EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
  EXPECT_EQ(mdl->cd.natm, 2);  // the atoms before the unknown residue stay
  EXPECT_EQ(mdl->seq.nres, 2);
  EXPECT_EQ(mdl->seq.nseg, 2);
  EXPECT_EQ(mdl->seq.iress2(2), 2);
  EXPECT_EQ(log.count_message(297), 0);

  std::string bad_x = charmm_line(1, "ALA", "N", 1, "A", "1", 0);
  bad_x.replace(25, 3, "1x2");
  const std::pair<std::string, int> cases[] = {{"three\n" + good, 1},
                                               {"* title\n    2\n" + good.substr(0, 71) + bad_x, 4}};
  for (const auto& [text, line] : cases) {
    trv_error_clear();
    log.clear();
    EXPECT_EQ(read_text(text, "CHARMM"), -1);
    EXPECT_EQ(trv::test::current_error().code, TRV_FILE_FORMAT_ERROR);
    // The line number is right-aligned in eight characters after "Line", so the padding is 8 minus
    // its digit count.
    EXPECT_TRUE(log.contains("rdchrm__702E> Line" + std::string(8 - std::to_string(line).size(), ' ') +
                             std::to_string(line)))
        << log.text();
  }

  // Fields a writer filled with stars: a count (taken for a title line, so
  // the first atom line stands as the count line) and a residue number of
  // 10000 and more. Each names its field, columns, line and file.
  const std::string star_resid = charmm_line(1, "ALA", "N", 1, "A", "****", 0);
  const std::pair<std::string, std::string> starred[] = {
      {"* title\n*****\n" + good, "Line       3 of file"},
      {"    2\n" + star_resid + good.substr(71), "Line       2 of file"},
  };
  for (const auto& [text, where] : starred) {
    trv_error_clear();
    log.clear();
    EXPECT_EQ(read_text(text, "CHARMM"), -1);
    EXPECT_EQ(log.count_message(933), 1) << log.text();
    EXPECT_TRUE(log.contains(where)) << log.text();
    EXPECT_EQ(trv::test::current_error().code, TRV_FILE_FORMAT_ERROR);
  }
  EXPECT_TRUE(log.contains("residue identifier in columns      57 to      60 cannot be read: ****")) << log.text();
}

TEST_F(ReadModel, UhbdFiles)
{
  // A previous read leaves a chain identifier that the UHBD read clears.
  ASSERT_EQ(read_text(lines({{.chain = " Q"}})), rm::read_ok);
  const std::string text = "REMARK a UHBD file\n" + uhbd_line(101, "ALA", "N", 1.5f) + uhbd_line(101, "ALA", "CA", 2) +
                           uhbd_line(5, "HOH", "O", 9, "HETATM") + uhbd_line(102, "XYZ", "C1", 3);
  log.clear();
  ASSERT_EQ(read_text(text, "UHBD"), rm::read_ok) << log.text();
  EXPECT_EQ(mdl->cd.natm, 3);
  // The water is skipped under the default switches. Residues are numbered 1 and 2 in file order
  // rather than 101 and 102, and XYZ becomes the BLK type with warning 459.
  EXPECT_EQ(resnums(), (std::vector<int>{1, 2}));
  EXPECT_EQ(mdl->seq.nseg, 1);
  EXPECT_EQ(mdl->seq.iress2(1), 2);
  EXPECT_EQ(segids(), std::vector<std::string>{""});
  EXPECT_EQ(atom_names(), (std::vector<std::string>{"N", "CA", "C1"}));
  EXPECT_EQ(mdl->seq.irestyp(2), libs->iblktyp);
  EXPECT_TRUE(log.contains("rduhbd__459W>")) << log.text();
  EXPECT_FLOAT_EQ(mdl->cd.x(1), 1.5f);
  // Occupancy reads as 1.0 although each line's fourth value is 0.5.
  EXPECT_FLOAT_EQ(mdl->cd.occ(3), 1.0f);

  std::string bad = uhbd_line(1, "ALA", "N", 1);
  bad.replace(7, 3, "1?1");
  EXPECT_EQ(read_text(uhbd_line(1, "ALA", "N", 1) + bad, "UHBD"), -1);
  EXPECT_TRUE(log.contains("rduhbd__702E> Line       2")) << log.text();
}

TEST(FileIsMmcif, ByLastOrSecondToLastExtension)
{
  // "cif" must be the last or second-to-last extension, in any case. A bare "cif" or ".cif" name,
  // "mmcif", "ciff" and a "cif" only in a directory part all give false.
  const std::pair<const char*, bool> cases[] = {
      {"name.cif", true},    {"name.CIF", true},     {"name.cif.gz", true},       {"name.cif.bak", true},
      {"dir/x.CiF.Z", true}, {"name.mmcif", false},  {"name.ciff.gz", false},     {"name.pdb", false},
      {"cif", false},        {".cif", false},        {"a.cif.dir/name.pdb", false}, {"name.gz.cif.x", true},
  };
  for (const auto& [name, expected] : cases) {
    trv_file* fh = trv::trv_file_new();
    fh->given_path = name;
    EXPECT_EQ(trv::file_is_mmcif_(fh), expected) << name;
    delete fh;
  }
  // A file object without a given path, like a stream, is not mmCIF, and neither is a null handle.
  trv_file* stream = trv::trv_file_new();
  EXPECT_FALSE(trv::file_is_mmcif_(stream));
  delete stream;
  EXPECT_FALSE(trv::file_is_mmcif_(nullptr));
}

TEST_F(ReadModel, BadInput)
{
  const std::string atoms = lines({{.resnum = "1"}, {.resname = "GLY", .resnum = "2"}});
  // Binary junk before the atoms, CR and CR LF line ends, no final line end.
  std::string junk("\x01\x7f\xff\0\0garbage\x80\x81", 14);
  std::string crlf = atoms;
  // A CR is inserted before each LF; the next search starts at p + 2 to step over the CR and LF
  // just placed.
  for (std::size_t p = crlf.find('\n'); p != std::string::npos; p = crlf.find('\n', p + 2)) crlf.insert(p, "\r");
  std::string cr = atoms;
  std::replace(cr.begin(), cr.end(), '\n', '\r');
  const std::string no_end = atoms.substr(0, atoms.size() - 1);
  for (const std::string& text : {junk + "\n" + atoms, crlf, cr, no_end}) {
    ASSERT_EQ(read_text(text), rm::read_ok);
    EXPECT_EQ(mdl->cd.natm, 2);
    EXPECT_EQ(mdl->seq.nres, 2);
  }

  // A line over 80 characters is cut with the file layer's warning.
  log.clear();
  // Forty characters past column 80 are cut with the file layer's warning, and the element in
  // columns 77 to 78 is still read as "C ".
  ASSERT_EQ(read_text(pdb_atom_line({}) + std::string(40, 'x') + "\n"), rm::read_ok);
  EXPECT_TRUE(log.contains("will only read the first 80 characters")) << log.text();
  EXPECT_EQ(mdl->cd.element(1).padded(), "C ");

  // Only REMARK lines: nothing read.
  EXPECT_EQ(read_text("REMARK   1 NOTHING\nREMARK   2 RESOLUTION. NOT APPLICABLE.\n"), rm::read_nothing);

  // Residue numbers outside hybrid-36 read as 0 with 532.
  log.clear();
  // "!!!!" is not hybrid-36, so the residue number reads as 0 with one 532.
  ASSERT_EQ(read_text(pdb_atom_line({.resnum = "!!!!"}) + "\n"), rm::read_ok);
  EXPECT_EQ(mdl->cd.resnum(1), 0);
  EXPECT_EQ(log.count_message(532), 1);
}

TEST_F(ReadModel, ArraysGrowGeometrically)
{
  std::string text;
  for (int i = 1; i <= 1000; ++i) {
    // Every atom is its own residue: i % 9000 + 1 gives numbers 2 to 1001, and x equals i, so the
    // last atom's x shows that nothing was lost.
    text += pdb_atom_line({.resnum = std::to_string(i % 9000 + 1), .x = static_cast<float>(i)}) + "\n";
  }
  // A read of the whole file sizes the arrays once, from a first pass over
  // the file; a read of a residue range grows them as it goes.
  // The pass stops where the read stops, at the first ENDMDL.
  struct Case {
    std::string text;
    const char* last;
    int maxatm;
  };
  // A range read grows the arrays by half each time from 50 (50, 75, 112, ... 850, 1275), while a
  // whole read sizes them exactly from the first pass, which stops at ENDMDL so the second copy
  // does not count.
  const Case cases[] = {{text, "LAST", 1000},
                        {text, "+1000", 1275},  // 50, 75, 112, ... 850, 1275
                        {text + "ENDMDL\n" + text, "LAST", 1000}};
  for (const Case& c : cases) {
    // Freeing and re-initialising the model before each case makes maxatm start from scratch.
    trv::memory_model::dealloc_model(*mdl);
    trv::memory_model::init_model(*mdl);
    set_range("FIRST", c.last, "@", "");
    ASSERT_EQ(read_text(c.text), rm::read_ok);
    EXPECT_EQ(mdl->cd.natm, 1000);
    EXPECT_EQ(mdl->cd.maxatm, c.maxatm) << c.last;
    EXPECT_EQ(mdl->seq.nres, 1000);
    EXPECT_FLOAT_EQ(mdl->cd.x(1000), 1000.0f);
  }
}

// Peer check against gemmi (tools/peer_check_gemmi.py) on the PDB entries
// that Debian's pymol-data and r-cran-bio3d ship; skipped without them.
TEST_F(ReadModel, PeerCheck)
{
  const char* python = "/usr/bin/python3";
  gint status = 1;
  const char* probe[] = {python, "-c", "import gemmi", nullptr};
  // The probe runs python3 with "import gemmi" and skips the test when the spawn fails or the
  // import exits nonzero.
  if (!g_spawn_sync(nullptr, const_cast<char**>(probe), nullptr, static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
      status != 0) {
    GTEST_SKIP() << "python3-gemmi is not installed";
  }
  std::vector<std::filesystem::path> inputs;
  // A directory that cannot be opened sets ec and gives no entries instead of throwing, so either
  // directory may be absent.
  for (const char* d : {"/usr/share/pymol/data/demo", "/usr/lib/R/site-library/bio3d/examples"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(d, ec))
      if (e.path().extension() == ".pdb") inputs.push_back(e.path());
  }
  if (inputs.empty()) GTEST_SKIP() << "no PDB entries of pymol-data or r-cran-bio3d";
  const std::string script = std::string(TRV_SOURCE_DIR) + "/tools/peer_check_gemmi.py";
  for (const auto& pdb : inputs) {
    ASSERT_EQ(read(pdb.string()), rm::read_ok) << pdb;
    const auto& cd = mdl->cd;
    const auto& seq = mdl->seq;
    const auto tsv = dir / (pdb.stem().string() + ".tsv");
    std::ofstream out(tsv);
    // The TSV starts with a "#" line of resolution, R factor and structure type, then one row per
    // atom: chain, residue number, insertion code, three-character residue name, atom name, x, y,
    // z and B.
    out << "#\t" << seq.resolution << "\t" << seq.rfactor << "\t" << seq.prottyp << "\n";
    for (int a = 1; a <= cd.natm; ++a) {
      const int r = cd.iresatm(a);
      const int c = trv::atom_residue_routines::chain_for_residue(seq, r);
      out << seq.segid(c).view() << "\t" << cd.resnum(r) << "\t" << cd.inscode(r).view() << "\t"
          << libs->brkres(seq.irestyp(r)).padded().substr(0, 3) << "\t" << cd.atmnam(a).view() << "\t" << cd.x(a)
          << "\t" << cd.y(a) << "\t" << cd.z(a) << "\t" << cd.biso(a) << "\n";
    }
    out.close();
    gchar* output = nullptr;
    const std::string pdb_path = pdb.string(), tsv_path = tsv.string();
    const char* argv[] = {python, script.c_str(), pdb_path.c_str(), tsv_path.c_str(), nullptr};
    // The script's stdout is captured so that a nonzero exit status, which fails the check, shows
    // its output.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                             &output, nullptr, &status, nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    g_free(output);
  }
}

}  // namespace

