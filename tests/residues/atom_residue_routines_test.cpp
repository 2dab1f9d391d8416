/*
 * Checks the residue-name and identifier routines of atom_residue_routines against the shipped
 * residue-type table and small models. ResidueNames reads that table. ResidueAtomTypes adds seven
 * atom types and a topology entry for ALA, to test how an atom type comes from a topology entry or
 * from a default. ResidueIdentifiers builds two chains and renumbers one residue to 27A of chain
 * B, then checks texts of the forms "residue$offset:chain" and "!index" in both directions. The
 * free tests cover name predicates, the four-column residue number field and chain identifier
 * assignment.
 */
#include "residues/atom_residue_routines.hpp"

#include "objects/memory_residue_type.hpp"
#include "residues/residue_type_routines.hpp"
#include "residues/residues_common.hpp"
#include "residues/resnum_text.hpp"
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

// Counts records that contain fragment anywhere, so a message number is found whatever text
// surrounds it.
int count_of(const LogCapture& log, const std::string& fragment)
{
  int n = 0;
  for (const auto& r : log.records())
    if (r.find(fragment) != std::string::npos) ++n;
  return n;
}

class ResidueNames : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  }
  trv::test::Libraries libs;
};

TEST_F(ResidueNames, TypesOutsideTheTableGivePlaceholders)
{
  // Type 0, negative types and one past nrestyp all take the BLK placeholder. Each form keeps its
  // own width of 3, 4 or 25 characters, and the one-letter form gives '.'.
  for (const int t : {0, -1, libs->nrestyp + 1}) {
    EXPECT_EQ(std::string(ar::int2str(t, *libs).padded()), "BLK") << t;
    EXPECT_EQ(std::string(ar::int2crm(t, *libs).padded()), "BLK ") << t;
    EXPECT_EQ(ar::int2chr(t, *libs), '.') << t;
    EXPECT_EQ(std::string(ar::int2str_long(t, *libs).padded()), "BLK" + std::string(22, ' ')) << t;
  }
}

TEST_F(ResidueNames, PdbNamesFirstWordIsWrittenEveryWordIsRead)
{
  // Worked: with the PDB names "ABCD EF", int2str writes the first word cut to "ABC". "ABC" then
  // reads back as nothing, while both "ABCD" and "EF" read back as t.
  const int t = trv::residue_type_routines::add_residue_type(*libs, ".", "ABCD EF", "ABCD", true);
  EXPECT_EQ(std::string(ar::int2str(t, *libs).padded()), "ABC");
  EXPECT_EQ(ar::int2str_long(t, *libs).view(), "ABCD");
  EXPECT_EQ(ar::istr2int("EF", *libs), t);
  EXPECT_EQ(ar::istr2int("ABCD", *libs), t);
  EXPECT_EQ(ar::istr2int("ABC", *libs), 0);
  EXPECT_EQ(std::string(ar::int2str(7, *libs).padded()), "HIS");
  // HID reads as type 7, which is written HIS.
  EXPECT_EQ(ar::istr2int("HID", *libs), 7);
  EXPECT_EQ(std::string(ar::int2str(libs->ihohtyp, *libs).padded()), "HOH");
  EXPECT_EQ(std::string(ar::chr2str('G', *libs).padded()), "GLY");
  EXPECT_EQ(std::string(ar::chr2str('!', *libs).padded()), "BLK");
  EXPECT_EQ(ar::str2chr("TRP", *libs), 'W');
  EXPECT_EQ(ar::str2chr("QQQ", *libs), '.');
}

TEST_F(ResidueNames, CharmmNamesKeepLeadingBlanksAndIgnoreTrailingOnes)
{
  // CHARMM names match with trailing blanks ignored, but a leading blank or an extra letter gives
  // 0.
  EXPECT_EQ(ar::icrm2int("CYS", *libs), 2);
  EXPECT_EQ(ar::icrm2int("CYS  ", *libs), 2);
  EXPECT_EQ(ar::icrm2int(" CYS", *libs), 0);
  EXPECT_EQ(ar::icrm2int("CYSX", *libs), 0);
  EXPECT_EQ(ar::icrm2int("TIP3", *libs), libs->ihohtyp);
  EXPECT_EQ(ar::ichr2int('!', *libs), 0);
  EXPECT_EQ(ar::iedsm2int("ALA  "), 0);
  EXPECT_EQ(ar::iedsm2int("     "), 0);
}

TEST_F(ResidueNames, WholeSequencesConvert)
{
  const std::string codes = "GAW-";
  std::vector<int> types(codes.size());
  ar::chr2intn(codes, types, *libs);
  // G, A, W and '-' map to 6, 1, 19 and 21, and back again.
  EXPECT_EQ(types, (std::vector<int>{6, 1, 19, 21}));
  std::string back(types.size(), ' ');
  ar::int2chrn(types, back, *libs);
  EXPECT_EQ(back, codes);
}

TEST_F(ResidueNames, PredicatesClassifyTypes)
{
  const int brk = trv::residues_common::ibrktyp;
  // Among the types 0 to nrestyp, notiaa holds only for type 21 and the chain-break type.
  for (int t = 0; t <= libs->nrestyp; ++t) EXPECT_EQ(ar::notiaa(t, *libs), t == 21 || t == brk) << t;
  EXPECT_TRUE(ar::notaa1('-', *libs));
  EXPECT_TRUE(ar::notaa1('/', *libs));
  EXPECT_FALSE(ar::notaa1('A', *libs));
  // An unknown code such as '!' does not count as a non-residue.
  EXPECT_FALSE(ar::notaa1('!', *libs));
  EXPECT_TRUE(ar::notaa3("BRK", *libs));
  EXPECT_TRUE(ar::notaa4("GAP", *libs));
  EXPECT_FALSE(ar::notaa4("ALA", *libs));

  // A type added with the code "." counts as unknown and as HETATM; type 0 and BLK also count as
  // unknown.
  const int dotted = trv::residue_type_routines::add_residue_type(*libs, ".", "LIG", "LIG", true);
  EXPECT_TRUE(ar::is_unknown_res(0, *libs));
  EXPECT_TRUE(ar::is_unknown_res(libs->iblktyp, *libs));
  EXPECT_TRUE(ar::is_unknown_res(dotted, *libs));
  EXPECT_FALSE(ar::is_unknown_res(1, *libs));
  EXPECT_TRUE(ar::is_hetatm(dotted, *libs));
  EXPECT_FALSE(ar::is_hetatm(1, *libs));
  EXPECT_TRUE(ar::is_water(libs->ihohtyp, *libs));
  EXPECT_FALSE(ar::is_water(1, *libs));
}

TEST(AtomNamePredicates, HydrogenByElementElseByName)
{
  struct Case {
    const char* name;
    const char* element;
    bool hydrogen;
  };
  // A non-blank element alone decides, so " H" counts and "HG" does not. With a blank element the
  // name must start with H, or have H second after a digit or a blank; "OH" and " 1HB" fail.
  const Case cases[] = {
      {"HA", "", true},   {"HA", "  ", true},  {"1HB", "", true}, {" 1HB", "", false}, {"2HG2", "", true},
      {" HG", "", true},  {"CA", "H", true},   {"CA", " H", true}, {"HG", "HG", false}, {"HA", "C", false},
      {"OH", "", false},  {"1CB", "", false},  {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ar::is_hydrogen(c.name, c.element), c.hydrogen) << '"' << c.name << "\" \"" << c.element << '"';
  // Surrounding blanks are ignored, but the letters must be C then A with nothing between.
  EXPECT_TRUE(ar::is_alphacarbon(" CA "));
  EXPECT_TRUE(ar::is_alphacarbon("CA"));
  EXPECT_FALSE(ar::is_alphacarbon("CB"));
  EXPECT_FALSE(ar::is_alphacarbon("C A"));
}

TEST(AtomNamePredicates, DefaultCharmmTypeByFirstLetter)
{
  // The first non-blank letter picks the default: C gives CT2, and N, O, H and S give themselves.
  // Any other letter, a leading digit or an empty name gives "C".
  const std::pair<const char*, const char*> cases[] = {
      {"CB", "CT2"}, {" NZ", "N"}, {"OXT", "O"}, {"HA", "H"}, {"SG", "S"}, {"ZN", "C"}, {"1HB", "C"}, {"", "C"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(ar::diup2crm(name).view(), type) << name;
}

// Atom types: ALA has a topology entry with N, CA and C; CYS has none.
class ResidueAtomTypes : public ResidueNames {
protected:
  void SetUp() override
  {
    ResidueNames::SetUp();
    // Indices 1 to 7 in this order: NH1, CT1, C, O, CT2, N, H. Only ALA, type 1, gets an entry,
    // and it maps N, CA and C.
    const char* types[] = {"NH1", "CT1", "C", "O", "CT2", "N", "H"};
    libs->natmtyp = 7;
    trv::alloc_routines::amaxlibraries(*libs);
    for (int i = 0; i < 7; ++i) libs->chmatm(i + 1) = types[i];
    libs->topology.nsubmodels = 1;
    auto& ala = libs->topology.restyp(1);
    ala.natm = 3;
    trv::memory_residue_type::alloc_natm_restyp(ala);
    const char* names[][2] = {{"N", "NH1"}, {"CA", "CT1"}, {"C", "C"}};
    for (int a = 0; a < 3; ++a) {
      ala.atiuprt(a + 1) = names[a][0];
      ala.atresrt(a + 1) = names[a][1];
    }
  }
  // Returns the index of the chosen atom type; warned is read and may be set by the call.
  int type_of(const char* atom, int t, bool& warned) { return ar::iup2crm(atom, t, warned, *libs); }
};

TEST_F(ResidueAtomTypes, TopologyEntryGivesTheType)
{
  LogCapture log;
  bool warned = false;
  // Leading blanks in the name are ignored. OXT and OT1 map to O (4) with no warning, though the
  // entry lacks them.
  EXPECT_EQ(type_of("CA", 1, warned), 2);
  EXPECT_EQ(type_of(" N", 1, warned), 1);
  EXPECT_EQ(type_of("OXT", 1, warned), 4);  // terminal oxygen: silently "O"
  EXPECT_EQ(type_of("OT1", 1, warned), 4);
  EXPECT_TRUE(log.records().empty()) << log.text();
  EXPECT_FALSE(warned);
}

TEST_F(ResidueAtomTypes, AtomMissingFromTheEntryWarnsUnlessWarned)
{
  LogCapture log;
  bool warned = false;
  // CB and HB1 take their defaults CT2 (5) and H (7), and each writes warning 279 while warned is
  // false.
  EXPECT_EQ(type_of("CB", 1, warned), 5);
  EXPECT_EQ(type_of("HB1", 1, warned), 7);
  EXPECT_FALSE(warned);  // 279 leaves the flag alone
  EXPECT_EQ(count_of(log, "iup2crm_279W>"), 2);
  warned = true;
  EXPECT_EQ(type_of("CB", 1, warned), 5);
  EXPECT_EQ(count_of(log, "iup2crm_279W>"), 2);
  // The default type of SG is not an atom type of the library.
  EXPECT_EQ(trv::flag_of([&] { type_of("SG", 1, warned); }), 1);
  EXPECT_EQ(trv::test::current_error().message.rfind("iup2crm_247E>", 0), 0u);
}

TEST_F(ResidueAtomTypes, WithoutAnEntryTheDefaultTypeWarnsOnce)
{
  LogCapture log;
  bool warned = false;
  // CYS has no entry, so its default CT2 comes with warning 280, which sets warned; N's default N
  // (6) then adds no second warning.
  EXPECT_EQ(type_of("CB", 2, warned), 5);
  EXPECT_TRUE(warned);
  EXPECT_EQ(type_of("N", 2, warned), 6);
  EXPECT_EQ(type_of("CA", libs->iblktyp, warned), 5);  // BLK never consults a topology
  EXPECT_EQ(count_of(log, "iup2crm_280W>"), 1);
  EXPECT_EQ(trv::flag_of([&] { type_of("SG", 2, warned); }), 1);
  EXPECT_EQ(trv::test::current_error().message.rfind("iup2crm_281E>", 0), 0u);
  // Residue type 0 is error 237; a default type missing from the library is error 281 when the
  // residue has no entry.
  EXPECT_EQ(trv::flag_of([&] { type_of("CA", 0, warned); }), 1);
  EXPECT_EQ(trv::test::current_error().message.rfind("iup2crm_237E>", 0), 0u);
}

TEST_F(ResidueNames, FixseqMapsAmbiguousAndNonStandardTypes)
{
  const int asx = ar::ichr2int('B', *libs), glx = ar::ichr2int('Z', *libs);
  std::vector<int> types = {asx, glx, 21, 1, libs->ihohtyp};
  const std::vector<int> position = {1, 2, 3, 4, 6};
  std::string text = "BZ-A/wX";
  std::vector<int> flags(text.size(), 1);
  // Worked: B and Z become 12 and 14, written N and Q, and the gap 21 and water become 6, written
  // G. Position 5's '/' becomes '-' with its flag set to 0, and 'X' at 7 is left alone.
  ar::fixseq(types, flags, text, position, *libs);
  EXPECT_EQ(types, (std::vector<int>{12, 14, 6, 1, 6}));
  EXPECT_EQ(text, "NQGA-GX");
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 1, 1, 0, 1, 1}));
}

// ---- Residue identifiers ---------------------------------------------------

class ResidueIdentifiers : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    // Chain A holds residues 1–100 at indices 1–100 and chain B residues 1–50 at indices 101–150.
    trv::test::build_two_chain_model(*mdl);
    // Residue 128 is 27A of chain B, after 27 (127).
    mdl->cd.resnum(128) = 27;
    mdl->cd.inscode(128) = "A";
  }
  int find(const std::string& text, int start = 0) { return ar::iresind(text, mdl->cd, mdl->seq, 150, start); }
  int find2(const std::string& text) { return ar::iresind2(text, mdl->cd, mdl->seq, 150); }
  trv::test::Model mdl;
};

TEST_F(ResidueIdentifiers, TextsNameResiduesOfChains)
{
  // Worked: "10$5:B" adds the offset to the index, 110 + 5 = 115; "48$5:B" and "1$-5:A" are
  // clamped to 150 and 1. "100$1:A" crosses into chain B as 101, and "1$x:A" reads the bad offset
  // as 0. A missing or unknown chain, a blank number or a blank before the chain gives 0.
  const std::pair<const char*, int> cases[] = {
      {"10:B", 110},  {"10", 0},      {"10$5:B", 115}, {"48$5:B", 150}, {"1$-5:A", 1}, {"27A:B", 128},
      {"27:B", 127},  {"27B:B", 0},   {"100:A", 100},  {"1:C", 0},      {":B", 0},     {"0:A", 0},
      {"$3:A", 0},    {"1$x:A", 1},   {"100$1:A", 101}, {"1:B ", 101},  {"1: B", 0},
  };
  for (const auto& [text, index] : cases) {
    EXPECT_EQ(find(text), index) << text;
    EXPECT_EQ(find2(text), index) << text;
  }
}

TEST_F(ResidueIdentifiers, SearchStartsAfterTheStartIndex)
{
  // The start index itself is skipped: from 110, "10:B" is not found but "11:B" is.
  EXPECT_EQ(find("11:B", 110), 111);
  EXPECT_EQ(find("10:B", 110), 0);
  EXPECT_EQ(find("10:B", 109), 110);
  EXPECT_EQ(find("5:A", 150), 0);
}

TEST_F(ResidueIdentifiers, BangGivesAnExistingResidueIndex)
{
  const std::pair<const char*, int> cases[] = {
      {"!15", 15}, {"!150", 150}, {"!x", 0}, {"!999", 0}, {"!0", 0}, {"!-3", 0}, {"!99999999999", 0}, {"!", 0},
  };
  for (const auto& [text, index] : cases) EXPECT_EQ(find2(text), index) << text;
  EXPECT_EQ(find("!15"), 0);  // iresind has no "!" form
}

TEST_F(ResidueIdentifiers, ResidueNumbersParse)
{
  struct Case {
    const char* text;
    int number;
    char code;
  };
  const Case cases[] = {
      {"A000", 10000, ' '}, {"a000", 1223056, ' '}, {"A000B", 10000, 'B'}, {"abc", 0, 'c'}, {"", 0, ' '},
      {"   ", 0, ' '},      {"27A", 27, 'A'},       {"-5", -5, ' '},       {"12.6", 13, ' '}, {" 42 ", 42, ' '},
      {"12AB", 12, 'B'},
  };
  for (const auto& c : cases) {
    int number = -1;
    char code = '?';
    ar::resid_to_num_inscode(c.text, number, code);
    EXPECT_EQ(number, c.number) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
}

TEST_F(ResidueIdentifiers, SplittingCutsPartsAt20Characters)
{
  FixedText<20> residue, chain;
  int offset = -1;
  ar::resparse("27A$-3:B", residue, chain, offset);
  EXPECT_EQ(residue.view(), "27A");
  EXPECT_EQ(chain.view(), "B");
  EXPECT_EQ(offset, -3);
  // Each part is cut to 20 characters; without '$' the offset is 0.
  ar::resparse(std::string(25, '7') + ":" + std::string(30, 'C'), residue, chain, offset);
  EXPECT_EQ(residue.view(), std::string(20, '7'));
  EXPECT_EQ(chain.view(), std::string(20, 'C'));
  EXPECT_EQ(offset, 0);
  ar::resparse("", residue, chain, offset);
  EXPECT_TRUE(residue.blank() && chain.blank());
}

TEST_F(ResidueIdentifiers, NormalisedTexts)
{
  // resind resolves the text to an index and writes it back as number, code and chain: "10$1:B" is
  // index 111, written "11:B". An unknown residue gives blank text.
  EXPECT_EQ(ar::resind("10$1:B", mdl->cd, mdl->seq, 150).view(), "11:B");
  EXPECT_EQ(ar::resind("!128", mdl->cd, mdl->seq, 150).view(), "27A:B");
  EXPECT_TRUE(ar::resind("99:B", mdl->cd, mdl->seq, 150).blank());
  EXPECT_EQ(ar::rnumchn(27, 'A', 128, mdl->seq).view(), "27A:B");
  EXPECT_EQ(ar::atmreschn(" CA ", 27, 'A', 128, mdl->seq).view(), "CA:27A:B");
  // The smallest int is written in full.
  EXPECT_EQ(ar::rnumchn(-2147483647 - 1, 'A', 1, mdl->seq).view(), "-2147483648A");

  struct Case {
    const char* text;
    const char* residue;
    const char* chain;
  };
  const Case cases[] = {
      {"10$1:B", "11", "B"}, {"100$1:A", "1", "B"}, {"0:A", "0", "A"}, {"999$2:A", "999", "A"}, {"27A:B", "27A", "B"},
  };
  for (const auto& c : cases) {
    FixedText<20> residue, chain;
    ar::resparse2(c.text, residue, chain, mdl->cd, mdl->seq);
    EXPECT_EQ(residue.view(), c.residue) << c.text;
    EXPECT_EQ(chain.view(), c.chain) << c.text;
  }
}

TEST_F(ResidueIdentifiers, ListLookupStopsAtTheFirstUnknownText)
{
  const std::vector<std::string_view> texts = {"1:A", "5:B", "999:A", "2:A"};
  std::vector<int> indices(texts.size(), -7);
  LogCapture log;
  EXPECT_EQ(trv::flag_of([&] { ar::iresinda(texts, indices, mdl->cd, mdl->seq, 150); }), 1);
  // The failing text gets 0 and those after it keep −7; message 277 names the text.
  EXPECT_EQ(indices, (std::vector<int>{1, 105, 0, -7}));
  const auto err = trv::test::current_error();
  EXPECT_EQ(err.message.rfind("iresind_277E>", 0), 0u) << err.message;
  EXPECT_NE(err.message.find("999:A"), std::string::npos);
}

TEST_F(ResidueIdentifiers, ChainsOfResiduesAndAtoms)
{
  // Index 0 is in no chain, 100 ends chain 1 and 101 starts chain 2.
  EXPECT_EQ(ar::chain_for_residue(mdl->seq, 0), 0);
  EXPECT_EQ(ar::chain_for_residue(mdl->seq, 100), 1);
  EXPECT_EQ(ar::chain_for_residue(mdl->seq, 101), 2);
  EXPECT_EQ(ar::chain_for_residue(mdl->seq, 150), 2);
  // An empty atom list counts as lying in one chain.
  EXPECT_TRUE(ar::atoms_in_same_chain(std::vector<int>{}, mdl->cd, mdl->seq));
  EXPECT_TRUE(ar::atoms_in_same_chain(std::vector<int>{1, 100, 50}, mdl->cd, mdl->seq));
  EXPECT_FALSE(ar::atoms_in_same_chain(std::vector<int>{100, 101}, mdl->cd, mdl->seq));
}

TEST_F(ResidueIdentifiers, FindResidueByCharmmName)
{
  trv::test::Libraries libs;
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  for (int i = 101; i <= 150; ++i) mdl->seq.irestyp(i) = 2;  // chain B is all CYS
  // Unlike iresind, find_residue_name checks the start residue itself, so from 120 it finds 120.
  // "*" matches any name, and a start at 0 or past 150 finds nothing.
  EXPECT_EQ(ar::find_residue_name(*mdl, 1, "CYS", *libs), 101);
  EXPECT_EQ(ar::find_residue_name(*mdl, 120, "CYS ", *libs), 120);
  EXPECT_EQ(ar::find_residue_name(*mdl, 102, "ALA", *libs), 0);
  EXPECT_EQ(ar::find_residue_name(*mdl, 150, "*", *libs), 150);
  EXPECT_EQ(ar::find_residue_name(*mdl, 151, "*", *libs), 0);
  EXPECT_EQ(ar::find_residue_name(*mdl, 0, "ALA", *libs), 0);
}

TEST(ResidueNumberField, FourColumnsDecimalOrHybrid36)
{
  const std::pair<int, const char*> cases[] = {
      {9999, "9999A"},    {10000, "A000A"},   {1223055, "ZZZZA"}, {1223056, "a000A"}, {2436111, "zzzzA"},
      {2436112, "****A"}, {-1000, "****A"},   {-999, "-999A"},    {5, "   5A"},
  };
  for (const auto& [number, field] : cases)
    EXPECT_EQ(std::string(ar::num_inscode_to_resid5(number, 'A').padded()), field) << number;
  // 36·36 + 1 = 1297 has the base-36 digits 0, 1, 0, 1, written with the given alphabet and padded
  // with zeros.
  EXPECT_EQ(std::string(ar::b36_resnum_encode(36 * 36 + 1, ' ', "0123456789abcdefghijklmnopqrstuvwxyz").padded()),
            "0101 ");
}

TEST(ResidueNumberField, EncodedNumbersDecodeToThemselves)
{
  // Steps of 997, each with the number after it, cover the hybrid-36 range; every field must read
  // back with ierr 0.
  for (int v = 10000; v <= 2436111; v += 997) {
    for (const int number : {v, std::min(v + 1, 2436111)}) {
      const auto field = ar::num_inscode_to_resid5(number, ' ');
      int ierr = -1;
      EXPECT_EQ(trv::extract_pdb_resnum_(field.padded().substr(0, 4), true, ierr), number);
      EXPECT_EQ(ierr, 0) << field.padded();
    }
  }
}

TEST(ChainIdentifiers, AssignedInOrderThenBlank)
{
  std::vector<FixedText<20>> ids(1);
  // One chain is left blank with true and named A with false.
  ar::assign_segids(ids, true);
  EXPECT_TRUE(ids[0].blank());
  ar::assign_segids(ids, false);
  EXPECT_EQ(ids[0].view(), "A");

  ids.assign(63, FixedText<20>("x"));
  ar::assign_segids(ids, true);
  std::string letters;
  for (std::size_t i = 0; i < 40; ++i) letters += ids[i][0];
  // Ids run A–Z, 0–9, a–z, 62 in all, so the 63rd chain stays blank.
  EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
  EXPECT_EQ(ids[61].view(), "z");
  EXPECT_TRUE(ids[62].blank());
}

TEST_F(ResidueIdentifiers, DuplicateChainIdsAndResiduesAreReportedOnce)
{
  LogCapture log;
  ar::relabel_duplicate_chain_ids(mdl->seq);
  ar::relabel_duplicate_resnums(*mdl);
  EXPECT_TRUE(log.records().empty()) << log.text();

  // Three chains are all named A, and residues 3 to 5 of the first are all numbered 5.
  trv::test::build_model(*mdl, {{"A", 1, 10}, {"A", 1, 5}, {"A", 20, 5}});
  mdl->cd.resnum(3) = 5;
  mdl->cd.resnum(4) = 5;
  ar::relabel_duplicate_chain_ids(mdl->seq);
  ar::relabel_duplicate_resnums(*mdl);
  // Each routine writes a single warning for these duplicates; chain 2's id and residue 4's number
  // stay as they were.
  EXPECT_EQ(count_of(log, "_387W>"), 1) << log.text();
  EXPECT_EQ(count_of(log, "_469W>"), 1) << log.text();
  EXPECT_TRUE(log.contains("Residue number       5")) << log.text();
  EXPECT_EQ(mdl->seq.segid(2).view(), "A");
  EXPECT_EQ(mdl->cd.resnum(4), 5);
}

}  // namespace
