/*
 * Exercises the routines that turn alignment entries into template data: reading the structures
 * that PIR headers name, and deriving residue neighbours, accessibility, dihedrals, secondary
 * structure codes and main-chain bend from coordinates, along with the reports and per-atom biso
 * values written for a model. Each kind of derived data on an entry is guarded by a record. setmem
 * stores it from the entry's residue range, chains and found file, and notmem compares it against
 * the current header, so a computation runs again only when the record is stale or was cleared by
 * a failure. Most tests compare a high-level result with a direct call of the routine beneath it
 * on the same coordinates, or compare a report with its exact text.
 */
#include "features/getdata_routines.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "features/psa_routines.hpp"
#include "modelio/read_model_module.hpp"
#include "objects/alloc_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/file_fixture.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace gd = trv::getdata_routines;

TEST(SequenceHasStructure, LooksForStructureInTheFirst80CharactersInAnyCase)
{
  struct Case {
    const char* prottyp;
    bool expected;
  };
  const std::string late = std::string(72, 'x') + "structure";  // starts at column 73, ends beyond 80
  // With 71 x's, "structure" occupies columns 72 to 80, the last position that still counts.
  const std::string in_time = std::string(71, 'x') + "structure";
  // Matching ignores case and where the word stands within the limit. A bare "struct", or an empty
  // text, does not match.
  const Case cases[] = {{"structureX", true}, {"STRUCTUREN", true}, {"xray-Structure", true},
                        {"sequence", false},  {"struct", false},    {"", false},
                        {late.c_str(), false}, {in_time.c_str(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prottyp);
    trv::sequence seq;
    trv::cstring_assign_from_fixed_(seq.prottyp, c.prottyp);
    EXPECT_EQ(trv::getdata_routines::sequence_has_structure(seq), c.expected);
    trv::cstring_free_(seq.prottyp);
  }
  // A sequence whose prottyp was never set also counts as having no structure.
  trv::sequence unset;
  EXPECT_FALSE(trv::getdata_routines::sequence_has_structure(unset));
}

TEST(CacheRecords, RecordCopiesTheHeaderAndClearingMatchesNoHeader)
{
  trv::test::Libraries started;  // records can be made
  trv::test::Alignment aln;
  aln->nseq = 2;
  trv::alloc_routines::amaxalignment(*aln);
  trv::sequence& seq = aln->seq(2);
  seq.rng_res[0] = "11";
  seq.rng_res[1] = "+5";
  seq.rng_chain[0] = "AB";
  seq.rng_chain[1] = "C";
  trv::alnsequence& entry = aln->alnseq(2);
  trv::cstring_assign_(entry.found_file, "/data/1abc.pdb");

  // Kind 3 is stored at index 2 of the entry's cache arrays, one less than the kind. Both range
  // residues, both chains and the found file are copied, while the slots of other kinds keep their
  // creation texts.
  trv::getdata_routines::setmem(3, 2, true, *aln);
  EXPECT_EQ(entry.cache_res[2][0].view(), "11");
  EXPECT_EQ(entry.cache_res[2][1].view(), "+5");
  EXPECT_EQ(entry.cache_chain[2][0].view(), "AB");
  EXPECT_EQ(entry.cache_chain[2][1].view(), "C");
  EXPECT_STREQ(entry.cache_file[2], "/data/1abc.pdb");
  EXPECT_EQ(entry.cache_res[1][0].view(), "12@");  // other kinds untouched

  // Clearing writes fixed placeholder texts and drops the file name. The later cache test shows
  // that notmem never reports such a record current.
  trv::getdata_routines::setmem(3, 2, false, *aln);
  EXPECT_EQ(entry.cache_res[2][0].view(), "12@");
  EXPECT_EQ(entry.cache_res[2][1].view(), "23@");
  EXPECT_EQ(entry.cache_chain[2][0].view(), "#");
  EXPECT_EQ(entry.cache_chain[2][1].view(), "=");
  EXPECT_EQ(entry.cache_file[2], nullptr);
}

// Residues 1..8: helix, kink, terminus after a helix, none, kink before a
// strand, strand, terminus after a strand, helix.
TEST(Sstyp, KinksAndTerminiJoinTheSegmentBesideThem)
{
  // The codes follow the report legend: 2 helix, 1 strand, -1 terminus, -2 kink, 0 unknown.
  const std::vector<std::int32_t> codes = {2, -2, -1, 0, -2, 1, -1, 2};
  const int n = static_cast<int>(codes.size());
  struct Case {
    int residue;
    bool helix, strand;
  };
  // A kink joins a segment on either side, as residues 2 and 5 show. A terminus joins only the
  // segment on its left: residue 7 does, but residue 3 does not, because a kink is on its left.
  // Residues 0 and 9 lie outside 1..n and are never of either type.
  const Case cases[] = {
      {1, true, false},  {2, true, false},   // a kink after a helix residue
      {3, false, false},                     // a terminus after a kink, not after a helix residue
      {4, false, false}, {5, false, true},   // a kink before a strand residue
      {6, false, true},  {7, false, true},   // a terminus after a strand residue
      {8, true, false},  {0, false, false}, {9, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.residue);
    EXPECT_EQ(trv::getdata_routines::sstyp(codes, c.residue, n, 2), c.helix);
    EXPECT_EQ(trv::getdata_routines::sstyp(codes, c.residue, n, 1), c.strand);
  }
  // Residue 1 has no left neighbour; the last residue has no right one.
  const std::vector<std::int32_t> ends = {-1, 2, -2};
  // Residue 1, a terminus, is false even though helix follows it. Residue 3, a kink after helix,
  // is true for n = 3 and false for n = 2, which places it past the end.
  EXPECT_FALSE(trv::getdata_routines::sstyp(ends, 1, 3, 2));
  EXPECT_TRUE(trv::getdata_routines::sstyp(ends, 3, 3, 2));
  EXPECT_FALSE(trv::getdata_routines::sstyp(ends, 3, 2, 2));
}


// ---- Neighbours and their report ----------------------------------------------

// The atoms of a structure held by the test: one list of points per
// residue, every atom named "CA".
struct Points {
  // Parallel per-atom arrays (coordinates, names, and the residue of each atom) plus each
  // residue's 1-based first-atom index, in the layout ca_atoms takes.
  std::vector<float> x, y, z;
  std::vector<trv::FixedText<4>> names;
  std::vector<std::int32_t> iresatm, iatmr1;
  std::int32_t nres = 0;

  explicit Points(const std::vector<std::vector<std::array<float, 3>>>& residues)
  {
    for (const auto& r : residues) {
      ++nres;
      // A residue's first atom is one past the atoms already stored, so an empty residue gets the
      // same start as the residue after it.
      iatmr1.push_back(static_cast<std::int32_t>(x.size()) + 1);
      for (const auto& p : r) {
        x.push_back(p[0]);
        y.push_back(p[1]);
        z.push_back(p[2]);
        names.emplace_back("CA");
        iresatm.push_back(nres);
      }
    }
  }
  // Packs the arrays, with the atom and residue counts, for the routines under test.
  gd::ca_atoms view() const
  {
    return {x, y, z, names, iresatm, iatmr1, static_cast<std::int32_t>(x.size()), nres};
  }
};

// Outputs of neighs. counts is prefilled with 7 so that entries left untouched show, and lists has
// a row of max_neighbours slots per residue.
struct NeighbourLists {
  std::vector<std::int32_t> counts, lists;
  explicit NeighbourLists(std::int32_t n)
      : counts(static_cast<std::size_t>(n), 7), lists(static_cast<std::size_t>(n) * gd::max_neighbours, 0)
  {
  }
  // Returns the first counts[r - 1] slots of residue r's row; r is 1-based.
  std::vector<std::int32_t> of(std::int32_t r) const
  {
    const auto k = static_cast<std::size_t>(r - 1);
    return {lists.begin() + static_cast<std::ptrdiff_t>(k * gd::max_neighbours),
            lists.begin() + static_cast<std::ptrdiff_t>(k * gd::max_neighbours + counts[k])};
  }
};

TEST(Neighbours, ContactIsInclusiveAndAResidueWithoutAtomsHasNone)
{
  trv::test::load_messages();
  // Residue 3 has no atoms; residue 4 coincides with residue 1.
  const Points atoms({{{0, 0, 0}}, {{4, 0, 0}, {4, 1, 0}}, {}, {{0, 0, 0}}, {{20, 0, 0}}});
  using List = std::vector<std::int32_t>;
  struct Case {
    float contact;
    std::vector<List> expected;
  };
  // At contact 4.0, the exact distance of 4 between residues 1 and 2 counts, and residue 2's
  // second atom, at sqrt(17), adds nothing. At 3.99, only residues 1 and 4 remain, at distance 0,
  // and contact 0 still pairs them, so the comparison is inclusive. Residue 3, with no atoms, and
  // residue 5, at 20, get none, and no residue lists itself.
  const Case cases[] = {{4.0f, {{2, 4}, {1, 4}, {}, {1, 2}, {}}},
                        {3.99f, {{4}, {}, {}, {1}, {}}},
                        {0.0f, {{4}, {}, {}, {1}, {}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contact);
    NeighbourLists out(atoms.nres);
    gd::neighs(atoms.view(), c.contact, gd::max_neighbours, false, out.counts, out.lists);
    for (std::int32_t r = 1; r <= atoms.nres; ++r) EXPECT_EQ(out.of(r), c.expected[static_cast<std::size_t>(r - 1)]) << r;
  }
}

TEST(Neighbours, BeyondFiftyTheLastSlotTakesTheLatest)
{
  trv::test::load_messages();
  trv::test::LogCapture log;
  // Residue 1 has 51 atoms along x, 10 apart; residues 2..52 one atom each
  // beside one of them, so only residue 1 has more than 50 neighbours.
  std::vector<std::vector<std::array<float, 3>>> residues(52);
  // Atom k of residue 1 sits at x = 10k, and residue k + 2 sits one unit above it, inside the
  // contact of 1.5. The spacing of 10 keeps residues 2..52 out of each other's contact.
  for (int k = 0; k < 51; ++k) {
    residues[0].push_back({10.0f * static_cast<float>(k), 0, 0});
    residues[static_cast<std::size_t>(k) + 1].push_back({10.0f * static_cast<float>(k), 1, 0});
  }
  const Points atoms(residues);
  NeighbourLists out(atoms.nres);
  gd::neighs(atoms.view(), 1.5f, gd::max_neighbours, false, out.counts, out.lists);
  // Going over the limit logs message 292 once, with the full count of 51.
  EXPECT_EQ(log.count_message(292), 1);
  EXPECT_TRUE(log.contains("51")) << log.text();
  // Residues 2..50 fill the first 49 slots. Neighbours 51 and 52 both land in the 50th slot, and
  // the later one, 52, stays.
  std::vector<std::int32_t> expected;
  for (int f = 2; f <= 50; ++f) expected.push_back(f);
  expected.push_back(52);
  EXPECT_EQ(out.of(1), expected);
  EXPECT_EQ(out.of(52), std::vector<std::int32_t>{1});
}

TEST(Neighbours, SideChainSwitchIsRefusedWithNothingTouched)
{
  trv::test::load_messages();
  trv::test::LogCapture log;
  const Points atoms({{{0, 0, 0}}, {{1, 0, 0}}});
  NeighbourLists out(atoms.nres);
  // Asking for side chains throws Failure after message 294, before any count is written, so the
  // 7s remain.
  EXPECT_THROW(gd::neighs(atoms.view(), 4.0f, gd::max_neighbours, true, out.counts, out.lists), trv::Failure);
  EXPECT_EQ(log.count_message(294), 1);
  EXPECT_EQ(out.counts, (std::vector<std::int32_t>{7, 7}));
}

// Labels of three residues: 1 ALA A, 2A GLY A, 10000 HIS B.
struct Labels {
  // The third number, 10000, is wider than the reports' residue-number field; the expected texts
  // below show how it prints.
  std::vector<std::int32_t> resnum = {1, 2, 10000};
  std::vector<trv::FixedText<1>> inscode = {trv::FixedText<1>(""), trv::FixedText<1>("A"), trv::FixedText<1>("")};
  std::vector<trv::FixedText<4>> resnam = {trv::FixedText<4>("ALA"), trv::FixedText<4>("GLY"),
                                           trv::FixedText<4>("HIS")};
  std::vector<char> chain = {'A', 'A', 'B'};
  gd::residue_labels view() const { return {resnum, inscode, resnam, chain}; }
};

TEST(Neighbours, ReportMatchesByteForByte)
{
  trv::test::load_messages();
  trv::test::TempDir dir;
  NeighbourLists out(3);
  // Residue 1 lists residue 2, residue 2 lists residue 1, and residue 3 lists nothing. Each row
  // starts max_neighbours slots after the previous one.
  out.counts = {1, 1, 0};
  out.lists[0] = 2;
  out.lists[gd::max_neighbours] = 1;
  const std::string file = (dir / "root.ngh").string();
  // The false switch and the contact of 4.5 appear in the header as NO and 4.50. Each residue gets
  // a label line with its count, followed by a line of indices; residue 3, with a count of 0, has
  // no such line.
  gd::wrngh(file, out.counts, out.lists, Labels().view(), 3, false, 4.5f);
  EXPECT_EQ(trv::test::read_file(file),
            "NEAREST NEIGHBOURS\n"
            "FORMAT   : RES INDEX (I4,1X), RES NUMBER (A5,1X), \n"
            "           RES TYPE (A3,1X), CHAIN ID (A1,1X),\n"
            "           NUMBER OF NEIGHBOURS (I3)\n"
            "           (FOLLOWED BY THAT MANY NEIGHBOURS INDICES)\n"
            "ONLY SDCH: NO\n"
            "CONT DIST:   4.50\n"
            "TOTAL RES:      3\n"
            "START --------------------------------------------\n"
            "   1    1  ALA A   1\n"
            "    2\n"
            "   2    2A GLY A   1\n"
            "    1\n"
            "   3 A000  HIS B   0\n");
}


// ---- Reading template structures -----------------------------------------------

std::string psa_fixture(const char* name)
{
  // Fixture files come from the test data directory: psa for the helix and hairpin structures,
  // templates for the rest.
  return trv::test::read_file(std::filesystem::path(TRV_TEST_DATA_DIR) / "psa" / name);
}
std::filesystem::path template_fixture(const char* name)
{
  return std::filesystem::path(TRV_TEST_DATA_DIR) / "templates" / name;
}

// Template files in a directory that the atom-file search looks in.
class TemplateReading : public ::testing::Test {
protected:
  // Each test gets loaded residue types and a temporary directory holding the helix and hairpin
  // structures plus every file of the templates data directory. io.atom_dirs starts with that
  // directory, so file lookups by code search there.
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
    dir.write("helix.pdb", psa_fixture("helix.pdb"));
    dir.write("hairpin.pdb", psa_fixture("hairpin.pdb"));
    for (const auto& f : std::filesystem::directory_iterator(template_fixture("")))
      std::filesystem::copy_file(f.path(), dir / f.path().filename().string());
    // The first entry points at the temporary directory's path; the second stays null.
    dirs[0] = const_cast<char*>(dir.path().c_str());
    io.atom_dirs = dirs;
  }

  // Writes the text to aln.pir and reads all of its entries into aln in PIR format.
  void read_pir(const std::string& text)
  {
    trv::OpenFile fh(dir.write("aln.pir", text).string(), "r");
    const std::vector<std::string_view> codes = {"all"};
    trv::read_alignment_module::read_alignment(fh, codes, {}, *aln, io, false, "PIR", *libs);
    fh.close();
  }
  // Reads the structures of entries 1..n; false when the pass failed.
  bool read_all(std::int32_t n)
  {
    try {
      gd::read_template_structures(*aln, n, io, *libs);
    } catch (const trv::Failure&) {
      return false;
    }
    return true;
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::TempDir dir;
  trv::test::LogCapture log;
  char* dirs[2] = {nullptr, nullptr};
  trv::io_data io{};
};

const std::string helix20 = "AAAAAAAAAAAAAAAAAAAA";
const std::string hairpin20 = "EKTVTVKVSNGKTVEVTVKS";

TEST_F(TemplateReading, SequenceEntriesAreSkippedAndUnchangedEntriesAreNotReadAgain)
{
  // Two structure entries whose headers give residues 1 to 20 of chain A, followed by a sequence
  // entry.
  read_pir(">P1;helix\nstructureX:helix:1:A:20:A::::\n" + helix20 + "*\n" +
           ">P1;hairpin\nstructureX:hairpin:1:A:20:A::::\n" + hairpin20 + "*\n" +
           ">P1;target\nsequence:target::::::::\n" + helix20 + "*\n");
  ASSERT_TRUE(read_all(3)) << log.text();
  EXPECT_TRUE(aln->struc(1).struc_read);
  EXPECT_TRUE(aln->struc(2).struc_read);
  EXPECT_FALSE(aln->struc(3).struc_read);
  EXPECT_EQ(aln->alnseq(3).found_file, nullptr);  // no search for a sequence entry
  const std::int32_t helix_atoms = aln->struc(1).cd.natm;
  EXPECT_EQ(helix_atoms, 20 * 5 + 1);
  // Reading stored entry 1's coordinates record, so notmem reports it current.
  EXPECT_FALSE(gd::notmem(gd::kind_coordinates, 1, *aln));

  // Unreadable files now: an unchanged alignment does not open them.
  dir.write("helix.pdb", "not a structure\n");
  dir.write("hairpin.pdb", "not a structure\n");
  // The second pass succeeds and keeps the old atom count, so neither file was opened again.
  ASSERT_TRUE(read_all(3)) << log.text();
  EXPECT_EQ(aln->struc(1).cd.natm, helix_atoms);

  // A changed end residue text rereads that entry alone.
  dir.write("hairpin.pdb", psa_fixture("hairpin.pdb"));
  // Blanks around the end residue are ignored when records are compared, so "  20" keeps the
  // record current.
  aln->seq(2).rng_res[1] = "  20";  // the same key
  ASSERT_TRUE(read_all(3));
  aln->seq(2).rng_res[1] = "19";
  EXPECT_FALSE(read_all(3));  // hairpin reread: 19 residues for a 20-residue entry
  // The failure affects entry 2 alone. Entry 1's structure stays read, entry 2's coordinates
  // record becomes stale, and message 288 names the hairpin entry.
  EXPECT_TRUE(aln->struc(1).struc_read);
  EXPECT_FALSE(aln->struc(2).struc_read);
  EXPECT_TRUE(gd::notmem(gd::kind_coordinates, 2, *aln));
  EXPECT_EQ(log.count_message(288), 1);
  EXPECT_TRUE(log.contains("hairpin")) << log.text();
}

TEST_F(TemplateReading, AtomFileNamesAreTakenLiterallyAndNothingIsRun)
{
  // The code holds quotes, backticks, a semicolon and a reference to a variable that is not set.
  // The copied file's name is the code without that trailing reference.
  const std::string odd = "t;`touch PWNED` 'q\"$(TRV_NO_SUCH_VARIABLE)";
  std::filesystem::copy_file(dir / "helix12.pdb", dir / "t;`touch PWNED` 'q\".pdb");
  read_pir(">P1;odd\nstructureX:" + odd + ":1:A:12:A::::\n" + std::string(12, 'A') + "*\n");
  ASSERT_TRUE(read_all(1)) << log.text();
  // 61 atoms is the atom count of the copied helix12 fixture.
  EXPECT_EQ(aln->struc(1).cd.natm, 61);
  // No PWNED file appears, in the temporary directory or in the working directory, so the
  // backticked text was never run as a command.
  EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
  EXPECT_FALSE(std::filesystem::exists("PWNED"));
}

TEST_F(TemplateReading, AMissingAtomFileFailsThePassAtThatEntry)
{
  read_pir(">P1;helix\nstructureX:helix:1:A:20:A::::\n" + helix20 + "*\n" +
           ">P1;ghost\nstructureX:nosuchfile:1:A:20:A::::\n" + helix20 + "*\n");
  // Entry 1 is read before entry 2 fails to find its file, and the failure does not undo entry 1.
  EXPECT_FALSE(read_all(2));
  EXPECT_TRUE(log.contains("Filename for PDB code not found")) << log.text();
  EXPECT_TRUE(aln->struc(1).struc_read);
  EXPECT_FALSE(aln->struc(2).struc_read);
}

TEST_F(TemplateReading, ResiduesThatDoNotMatchLeaveTheEntryUnread)
{
  // Residue 5 is G where the helix file, read elsewhere as twenty A residues, has A.
  read_pir(">P1;helix\nstructureX:helix:1:A:20:A::::\nAAAAGAAAAAAAAAAAAAAA*\n");
  EXPECT_FALSE(read_all(1));
  EXPECT_EQ(log.count_message(288), 1);
  EXPECT_TRUE(log.contains("read_te_288")) << log.text();
  EXPECT_FALSE(aln->struc(1).struc_read);
  EXPECT_TRUE(gd::notmem(gd::kind_coordinates, 1, *aln));
  EXPECT_EQ(trv::test::current_error().code, 11);  // SequenceMismatchError
}

TEST_F(TemplateReading, ARangeBeyondTheFileFailsWithoutCrashing)
{
  // The header asks for residues 30 to 40 of a 20-residue file. The pass fails with message 288,
  // and the entry stays unread.
  read_pir(">P1;helix\nstructureX:helix:30:A:40:A::::\n" + helix20 + "*\n");
  EXPECT_FALSE(read_all(1));
  EXPECT_EQ(log.count_message(288), 1);
  EXPECT_FALSE(aln->struc(1).struc_read);
}

// Chain A: ALA ALA GLY; chain B: GLY GLY (CA atoms only).
std::string two_chain_pdb()
{
  std::string text;
  const char* names[] = {"ALA", "ALA", "GLY", "GLY", "GLY"};
  for (int r = 1; r <= 5; ++r)
    text += trv::test::pdb_atom_line({.resname = names[r - 1], .chain = r <= 3 ? " A" : " B",
                                      .resnum = std::to_string(r), .x = 3.8f * static_cast<float>(r)}) +
            "\n";
  return text + "END\n";
}

TEST_F(TemplateReading, BlankChainsTakeTheFileIdentifiersWhenTheCountsAgree)
{
  // Both entries name the twochain file from residue 1 of chain A to residue 6, with a blank end
  // chain. The slash splits entry 1 into two segments, while entry 2 is a single segment. The test
  // expects entry 1's first identifier to become A and its second to end up empty, and it accepts
  // either empty or @ for entry 2.
  read_pir(">P1;two\nstructureX:twochain:1:A:6: ::::\nAAAAAA/AAAAAA*\n>P1;one\nstructureX:twochain:1:A:6: ::::\n" +
           std::string(12, 'A') + "*\n");
  aln->seq(1).segid(1) = "";
  aln->seq(1).segid(2) = "@";
  aln->seq(2).segid(1) = "";
  ASSERT_TRUE(read_all(2)) << log.text();
  ASSERT_EQ(aln->seq(1).nseg, 2);
  EXPECT_EQ(aln->seq(1).segid(1).view(), "A");
  EXPECT_EQ(aln->seq(1).segid(2).view(), "");
  ASSERT_EQ(aln->seq(2).nseg, 1);
  const std::string_view kept = aln->seq(2).segid(1).view();
  EXPECT_TRUE(kept.empty() || kept == "@") << kept;
}

TEST_F(TemplateReading, BlockResiduesTakeOneNewTypePerName)
{
  dir.write("two.pdb", two_chain_pdb());
  // The header runs from residue 1 of A to residue 5 of B: one ALA and four block positions,
  // across the chain break.
  read_pir(">P1;two\nstructureX:two:1:A:5:B::::\nA../..*\n");
  // One new residue type is added per residue name read at a block position, ALA and GLY, not one
  // per position.
  const std::int32_t types = libs->nrestyp;
  ASSERT_TRUE(read_all(1)) << log.text();
  EXPECT_EQ(log.count_message(706), 4);  // ALA once, GLY three times
  EXPECT_EQ(libs->nrestyp, types + 2);
  // Positions 3 and 4 are both GLY in the file and share a single new type, whose trvres text is
  // "." and whose chmres name is GLY.
  const std::int32_t t = aln->seq(1).irestyp(3);
  EXPECT_EQ(libs->trvres(t).view(), ".");
  EXPECT_EQ(libs->chmres(t).view(), "GLY");
  EXPECT_EQ(aln->seq(1).irestyp(4), t);

  // After the coordinates record is cleared, the entry is read again. The existing types are
  // reused, so the count stays two above its starting value.
  gd::setmem(gd::kind_coordinates, 1, false, *aln);
  log.clear();
  ASSERT_TRUE(read_all(1));
  EXPECT_EQ(libs->nrestyp, types + 2);
}

TEST_F(TemplateReading, ABlockPositionTakesTheLigandReadThere)
{
  // With HETATM records read, position 13 takes the ligand's own residue type, whose brkres starts
  // with LIG, rather than the generic block type, and no message 706 is logged.
  io.read_hetatm = true;
  read_pir(">P1;ligand\nstructureX:ligand:1:A:13:A::::\n" + std::string(12, 'A') + ".*\n");
  ASSERT_TRUE(read_all(1)) << log.text();
  EXPECT_EQ(log.count_message(706), 0);
  const std::int32_t t = aln->seq(1).irestyp(13);
  EXPECT_NE(t, libs->iblktyp);
  EXPECT_EQ(libs->trvres(t).view(), ".");
  EXPECT_EQ(libs->brkres(t).view().substr(0, 3), "LIG");
}

TEST_F(TemplateReading, CompressedAndMmcifTemplatesReadLikeThePdbOne)
{
  // Reading the compressed file needs gzip, so the test is skipped without it.
  if (!trv::test::have_program("gzip")) GTEST_SKIP() << "gzip not found";
  // The renames give each fixture its own code, so the three entries read three different files.
  std::filesystem::rename(dir / "helix12.pdb.gz", dir / "helixgz.pdb.gz");
  std::filesystem::rename(dir / "helix12.cif", dir / "helixcif.cif");
  const std::string a12(12, 'A');
  read_pir(">P1;pdb\nstructureX:helix12:1:A:12:A::::\n" + a12 + "*\n" +
           ">P1;gz\nstructureX:helixgz:1:A:12:A::::\n" + a12 + "*\n" +
           ">P1;cif\nstructureX:helixcif:1:A:12:A::::\n" + a12 + "*\n");
  ASSERT_TRUE(read_all(3)) << log.text();
  // Both other entries must match the plain PDB entry atom for atom, in x and in atom name.
  const trv::coordinates& pdb = aln->struc(1).cd;
  for (int e : {2, 3}) {
    SCOPED_TRACE(e);
    const trv::coordinates& cd = aln->struc(e).cd;
    ASSERT_EQ(cd.natm, pdb.natm);
    for (std::int32_t j = 1; j <= cd.natm; ++j) {
      EXPECT_EQ(cd.x(j), pdb.x(j));
      EXPECT_EQ(cd.atmnam(j), pdb.atmnam(j));
    }
  }
}

TEST_F(TemplateReading, AStructureFromACallersFileIsKeptWhileNothingChanges)
{
  read_pir(">P1;helix\nstructureX:helix:1:A:20:A::::\n" + helix20 + "*\n");
  {
    // read_template_pdb reads entry 1 straight from a caller's open file, with lookup_flag false.
    trv::OpenFile fh((dir / "helix.pdb").string(), "r");
    aln->struc(1).lookup_flag = false;
    gd::read_template_pdb(fh, *aln, 1, io, *libs);
    fh.close();
  }
  ASSERT_TRUE(aln->struc(1).struc_read);
  // Overwriting the file afterwards has no effect. read_all keeps the structure and leaves
  // lookup_flag false, so the file is not looked up again.
  dir.write("helix.pdb", "not a structure\n");
  ASSERT_TRUE(read_all(1)) << log.text();
  EXPECT_TRUE(aln->struc(1).struc_read);
  EXPECT_FALSE(aln->struc(1).lookup_flag);
}

// ---- Cache records -------------------------------------------------------------------

TEST(CacheRecords, MatchIgnoresLeadingAndTrailingBlanksAndCreationTextsMatchNothing)
{
  trv::test::Libraries started;
  trv::test::Alignment aln;
  aln->nseq = 1;
  trv::alloc_routines::amaxalignment(*aln);
  trv::sequence& seq = aln->seq(1);
  trv::alnsequence& entry = aln->alnseq(1);
  struct Case {
    const char *res0, *res1, *chain0, *chain1, *file;
    bool matches;
  };
  // Leading and trailing blanks are ignored, and an empty file name counts the same as none. A
  // changed end residue, end chain or file name makes the record stale.
  const Case cases[] = {
      {"1", "20", "A", "A", nullptr, true},      {"  1", "20  ", " A", "A", nullptr, true},
      {"1", "20", "A", "A", "", true},           {"1", "21", "A", "A", nullptr, false},
      {"1", "20", "A", "B", nullptr, false},     {"1", "20", "A", "A", "/x/helix.pdb", false},
  };
  // Each case first stores a kind 2 record from the header 1, 20, A, A with no file, then changes
  // the header and file before notmem compares.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.res0) + "|" + c.res1 + "|" + c.chain0 + "|" + c.chain1);
    seq.rng_res[0] = "1";
    seq.rng_res[1] = "20";
    seq.rng_chain[0] = "A";
    seq.rng_chain[1] = "A";
    trv::cstring_free_(entry.found_file);
    gd::setmem(2, 1, true, *aln);
    seq.rng_res[0] = c.res0;
    seq.rng_res[1] = c.res1;
    seq.rng_chain[0] = c.chain0;
    seq.rng_chain[1] = c.chain1;
    if (c.file) trv::cstring_assign_(entry.found_file, c.file);
    EXPECT_EQ(!gd::notmem(2, 1, *aln), c.matches);
  }
  // Creation and cleared texts match even a header written like them.
  seq.rng_res[0] = "12@";
  seq.rng_res[1] = "12@";
  seq.rng_chain[0] = "#";
  seq.rng_chain[1] = "#";
  trv::cstring_free_(entry.found_file);
  // Kind 5 was never stored, so its record does not match a header written in the same placeholder
  // texts.
  EXPECT_TRUE(gd::notmem(5, 1, *aln));
  gd::setmem(5, 1, false, *aln);
  seq.rng_res[1] = "23@";
  seq.rng_chain[1] = "=";
  // Likewise, a cleared record stays stale against a header equal to its cleared texts.
  EXPECT_TRUE(gd::notmem(5, 1, *aln));
}


// ---- The MDT loader and the derived data of templates ----------------------------

std::array<trv::logical, 14> items(std::initializer_list<int> on)
{
  // Flags for the 14 items getdata takes; item k is switched on at index k - 1.
  std::array<trv::logical, 14> flags{};
  for (const int k : on) flags[static_cast<std::size_t>(k - 1)] = true;
  return flags;
}

TEST_F(TemplateReading, LoaderCountsEntriesAndReportsMissingStructures)
{
  read_pir(">P1;helix\nstructureX:helix:1:A:20:A::::\n" + helix20 + "*\n" +
           ">P1;target\nsequence:target::::::::\n" + helix20 + "*\n");
  // The value trv_log_get(1) returns is saved, set to 1 for these calls, and restored at the end.
  const int notes = trv_log_get(1);
  trv_log_set(1, 1);
  // Dihedral angles only, nothing read: nothing computed, every entry counted.
  EXPECT_EQ(gd::getdata(items({13}), 2, *aln, 4.0f, false, 1, 1, io, *libs), 2);
  // With no structure read, entry 1's dihedral record stays stale. Message 643 is logged twice and
  // message 289 once.
  EXPECT_TRUE(gd::notmem(gd::kind_dihedrals, 1, *aln));
  EXPECT_EQ(log.count_message(643), 2);
  EXPECT_EQ(log.count_message(289), 1);
  log.clear();
  // Structures: the sequence entry is reported missing.
  EXPECT_EQ(gd::getdata(items({1}), 2, *aln, 4.0f, false, 1, 1, io, *libs), 1);
  EXPECT_EQ(log.count_message(288), 1);
  EXPECT_TRUE(log.contains("getdata_288")) << log.text();
  trv_log_set(1, notes);
}

// A template entry built in memory: an ideal poly-alanine helix, chain A.
class TemplateData : public ::testing::Test {
protected:
  // A one-entry alignment whose template is built in memory, with the radii, residue-dihedral and
  // secondary-structure libraries loaded. set_template can split the template into two chain
  // segments at chain_break.
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    const std::filesystem::path lib = trv::test::trvlib_dir();
    trv::rdlib_routines::rdvdw((lib / "radii.lib").string(), *libs);
    trv::rdlib_routines::rdrdih((lib / "resdih.lib").string(), *libs);
    trv::rdlib_routines::rdsslib((lib / "sstruc.lib").string(), *libs);
    aln->nseq = 1;
    trv::alloc_routines::amaxalignment(*aln);
    set_template(trv::test::build_backbone(std::vector<int>(20, 1), -57.0f, -47.0f, 180.0f));
    log.clear();
  }
  void set_template(const std::vector<trv::test::ResidueSpec>& residues, std::int32_t chain_break = 0)
  {
    trv::test::set_template_structure(*aln, 1, residues);
    trv::sequence& seq = aln->seq(1);
    // nseg is set before amaxsequence, so the segment arrays it sizes hold both segments. Without
    // a break, one segment covers residues 1 to nres.
    seq.nseg = chain_break > 0 ? 2 : 1;
    trv::alloc_routines::amaxsequence(seq);
    seq.iress1(1) = 1;
    seq.iress2(1) = chain_break > 0 ? chain_break : seq.nres;
    if (chain_break > 0) {
      seq.iress1(2) = chain_break + 1;
      seq.iress2(2) = seq.nres;
    }
    // The header range, 1 to LAST, is part of the key of the records the routines store.
    // TemplateCodesAreRecomputedOnlyForAStaleRecord changes the range to force a recomputation.
    seq.rng_res[0] = "1";
    seq.rng_res[1] = "LAST";
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::LogCapture log;
};

TEST_F(TemplateData, AccessibilityIsWhatTheSlicesGiveAndIsComputedOnce)
{
  aln->seq(1).irestyp(7) = 22;  // not one of the twenty standard types
  // Column 2 with surface type 1. Residue 7's nonstandard type gets accessibility 0 and message
  // 637.
  gd::mkapsa(1, *aln, 2, 1, *libs);
  EXPECT_EQ(aln->struc(1).acc(7), 0.0f);
  EXPECT_EQ(log.count_message(637), 1);
  const trv::structure& s = aln->struc(1);
  const trv::coordinates& cd = s.cd;
  const std::int32_t nres = aln->seq(1).nres;
  // Residue-specific atom types, as psa needs them, derived from each atom's name and its
  // residue's type.
  std::vector<std::int32_t> types(static_cast<std::size_t>(cd.natm));
  bool warned = true;
  for (std::int32_t j = 1; j <= cd.natm; ++j)
    types[static_cast<std::size_t>(j - 1)] =
        trv::atom_residue_routines::iup2crm(cd.atmnam(j).view(), aln->seq(1).irestyp(cd.iresatm(j)), warned, *libs);
  const gd::ca_atoms a = gd::atoms_of(cd, nres);
  trv::psa_routines::atom_set atoms{a.x, a.y, a.z, cd.natm, nres, a.iatmr1, types,
                                     aln->seq(1).irestyp.elements().first(static_cast<std::size_t>(nres)), a.atmnam};
  // resacc holds 10 values per residue. Column c of residue r sits at index 10 (r - 1) + c - 1, so
  // column 2 of residue 5 is resacc[41].
  std::vector<float> radius(types.size()), area(types.size()), resacc(static_cast<std::size_t>(10 * nres));
  float probe = 1.4f, step = 0.1f;
  // A direct psa call with probe 1.4 and step 0.1, using the current submodel's radii. mkapsa must
  // give the same atom areas and the same residue values.
  trv::psa_routines::psa(1, probe, step, atoms,
                         std::span<const float>(&libs->vdwcnt(1, libs->topology.submodel),
                                                static_cast<std::size_t>(libs->natmtyp)),
                         radius, area, resacc);
  for (std::int32_t j = 1; j <= cd.natm; ++j) EXPECT_EQ(cd.atmacc(j), area[static_cast<std::size_t>(j - 1)]) << j;
  for (std::int32_t r = 1; r <= nres; ++r) EXPECT_EQ(s.acc(r), resacc[static_cast<std::size_t>(10 * (r - 1) + 1)]) << r;

  // Another column on an unchanged entry computes nothing; after clearing
  // the record it does.
  gd::mkapsa(1, *aln, 1, 1, *libs);
  // Still column 2's value, resacc[41], because the record was current.
  EXPECT_EQ(s.acc(5), resacc[41]);
  gd::setmem(gd::kind_accessibility, 1, false, *aln);
  gd::mkapsa(1, *aln, 1, 1, *libs);
  // After clearing, column 1's value, resacc[40], is stored.
  EXPECT_EQ(s.acc(5), resacc[40]);
}

TEST_F(TemplateData, AFailedComputationLeavesItsRecordCleared)
{
  EXPECT_THROW(gd::mkapsa(1, *aln, 1, 3, *libs), trv::Failure);  // no surface type 3
  EXPECT_TRUE(gd::notmem(gd::kind_accessibility, 1, *aln));
  // Side chains are refused, so the neighbour record is left stale as well.
  EXPECT_THROW(gd::mkangh(1, *aln, 4.0f, true), trv::Failure);
  EXPECT_EQ(log.count_message(294), 1);
  EXPECT_TRUE(gd::notmem(gd::kind_neighbours, 1, *aln));
  // A column of 11 fails too. A valid call afterwards stores a current record.
  EXPECT_THROW(gd::mkapsa(1, *aln, 11, 1, *libs), trv::Failure);  // column outside 1..10
  gd::mkapsa(1, *aln, 1, 1, *libs);
  EXPECT_FALSE(gd::notmem(gd::kind_accessibility, 1, *aln));
}

TEST_F(TemplateData, NeighboursAndDihedralsOfTemplates)
{
  gd::mkangh(1, *aln, 4.0f, false);
  const trv::structure& s = aln->struc(1);
  std::vector<std::int32_t> list;
  // Residue 10 of the helix lists its neighbours in ascending order, includes 9 and 11, and never
  // lists itself.
  for (std::int32_t j = 1; j <= s.neigh(10); ++j) list.push_back(s.ineigh(j, 10));
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_NE(std::find(list.begin(), list.end(), 9), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), 11), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), 10), list.end());
  // A second call with another contact distance computes nothing.
  gd::mkangh(1, *aln, 0.0f, false);
  EXPECT_GE(s.neigh(10), 2);

  // mkadih must match diheds on the same atoms. For residue 10, columns 2 and 3 read the helix's
  // -57 and -47, and -999 marks an angle that cannot be measured.
  gd::mkadih(1, *aln, libs->mxdihlib, *libs);
  trv::Array<float, 2> expected;
  expected.resize({{{1, aln->seq(1).maxres}, {1, 9}}}, false, "test", "expected");
  const std::int32_t nres = aln->seq(1).nres;
  trv::dihedral_routines::diheds(trv::dihedral_routines::atoms_of(s.cd, nres),
                                 aln->seq(1).irestyp.elements().first(static_cast<std::size_t>(nres)),
                                 libs->mxdihlib, {}, *libs, expected);
  EXPECT_EQ(s.dih(1, 2), -999.0f);  // no phi at the N terminus
  EXPECT_NEAR(s.dih(10, 2), -57.0f, 0.05f);
  EXPECT_NEAR(s.dih(10, 3), -47.0f, 0.05f);
  for (std::int32_t r = 1; r <= nres; ++r)
    for (int d = 1; d <= libs->mxdihlib; ++d) EXPECT_EQ(s.dih(r, d), expected(r, d));
}


// ---- Secondary structure ------------------------------------------------------------

// CA atoms along a line, 3.8 A apart; from residue `bend_at` on the line
// turns by `angle` degrees in the xy plane (0: no turn).
std::vector<std::vector<std::array<float, 3>>> ca_line(int n, int bend_at = 0, float angle = 0.0f)
{
  // Each CA is placed before the 3.8 step is rotated, so the first turned step runs from bend_at
  // to bend_at + 1. With bend_at 6, residues 1 to 6 lie on the x axis and residue 7 onward follows
  // the turned direction.
  std::vector<std::vector<std::array<float, 3>>> residues;
  float x = 0.0f, y = 0.0f, dx = 3.8f, dy = 0.0f;
  for (int r = 1; r <= n; ++r) {
    residues.push_back({{x, y, 0.0f}});
    if (r == bend_at) {
      const float a = angle * 3.14159265f / 180.0f;
      const float nx = dx * std::cos(a) - dy * std::sin(a), ny = dx * std::sin(a) + dy * std::cos(a);
      dx = nx;
      dy = ny;
    }
    x += dx;
    y += dy;
  }
  return residues;
}

// A library of straight three-residue windows: one entry per code, with
// the same limits (assignment 0.5, kinks 0.5, strand partner `partner`,
// shortest segment `shortest`).
void straight_library(trv::libraries& libs, const std::vector<int>& codes, float partner = 99.0f,
                      float shortest = 3.0f, int length = 3)
{
  // The counts are set before alloc_libraries, so the arrays it sizes fit nsslib entries of length
  // residues each.
  libs.nsslib = static_cast<std::int32_t>(codes.size());
  libs.maxsslib = libs.nsslib;
  libs.maxresss = length;
  trv::memory_libraries::alloc_libraries(libs);
  for (std::int32_t e = 1; e <= libs.nsslib; ++e) {
    libs.itypss(e) = codes[static_cast<std::size_t>(e - 1)];
    libs.nresss(e) = length;
    const float cuts[6] = {0.5f, 0.5f, 0.5f, 0.5f, partner, shortest};
    for (int k = 1; k <= 6; ++k) libs.sscut(k, e) = cuts[k - 1];
    // The reference distances are those of a straight chain, 3.8 per residue of separation, so
    // windows on a straight ca_line deviate by zero.
    for (int a = 1; a <= length; ++a)
      for (int b = 1; b <= length; ++b) libs.dstss(a, b, e) = 3.8f * static_cast<float>(std::abs(a - b));
  }
}

struct SsResult {
  std::vector<std::int32_t> codes, window;
  gd::ss_measures measures;
};
SsResult assign(const Points& atoms, const trv::libraries& libs)
{
  SsResult out;
  // Outputs are prefilled with 9, so any entry defss leaves unwritten stands out.
  out.codes.assign(static_cast<std::size_t>(atoms.nres), 9);
  out.window.assign(static_cast<std::size_t>(atoms.nres), 9);
  gd::defss(atoms.view(), libs, 1, out.codes, out.measures, out.window);
  return out;
}

TEST(SecondaryStructure, WindowRulesOnStraightLines)
{
  trv::test::load_messages();
  trv::test::Libraries libs;
  using Codes = std::vector<std::int32_t>;
  struct Case {
    const char* what;
    std::vector<int> library;
    float partner, shortest;
    int n, bend_at;
    Codes expected;
  };
  const Case cases[] = {
      // One bad window (starting at 5, bend at 6): the kink at (2 * 5 + 3) / 2.
      {"kink", {2}, 99.0f, 3.0f, 12, 6, {2, 2, 2, 2, 2, -2, 2, 2, 2, 2, 2, 2}},
      // Overlapping good windows of two entries: the first entry's code stays.
      {"first entry wins", {2, 1}, 99.0f, 3.0f, 6, 0, {2, 2, 2, 2, 2, 2}},
      // Segments shorter than cut 6 are removed.
      {"short", {2}, 99.0f, 7.0f, 6, 0, {0, 0, 0, 0, 0, 0}},
      // Strand members without a partner within cut 5 lose their code.
      {"no partner", {1}, 5.0f, 3.0f, 6, 0, {0, 0, 0, 0, 0, 0}},
      {"partners", {1}, 12.0f, 3.0f, 6, 0, {1, 1, 1, 1, 1, 1}},
      // Shorter than the window: nothing assigned.
      {"too short", {2}, 99.0f, 1.0f, 2, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Residues on the straight line are multiples of 3.8 apart. A partner cut of 5 therefore
    // admits only adjacent residues, while 12 also admits residues two or three away. That is why
    // one strand case loses its codes and the other keeps them. In the kink case, windows from
    // residues 4 and 6 stay straight, because the turn lies between residues 6 and 7.
    straight_library(*libs, c.library, c.partner, c.shortest);
    const Points atoms(ca_line(c.n, c.bend_at, 60.0f));
    const SsResult out = assign(atoms, *libs);
    EXPECT_EQ(out.codes, c.expected);
  }
  // A bad stretch that runs into the end of the segment (residues 11 and
  // 12 have no CA) leaves no kink.
  straight_library(*libs, {2});
  Points open_end(ca_line(12));
  // Renaming the atoms of residues 11 and 12, at indices 10 and 11, removes their CA.
  open_end.names[10] = open_end.names[11] = trv::FixedText<4>("CB");
  EXPECT_EQ(assign(open_end, *libs).codes, (Codes{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0}));

  // The report's strand and helix columns: the last entries of codes 1 and 2.
  straight_library(*libs, {2, 1, 2});
  EXPECT_EQ(gd::last_ss_entry(*libs, 2), 3);
  EXPECT_EQ(gd::last_ss_entry(*libs, 1), 2);
  // A code that no entry carries gives 0.
  EXPECT_EQ(gd::last_ss_entry(*libs, 5), 0);
}

TEST(SecondaryStructure, ShortSegmentsAndLoneKinksAreCleanedUp)
{
  using Codes = std::vector<std::int32_t>;
  struct Case {
    Codes codes;
    float shortest;
    Codes expected;
  };
  // A kink between two segment residues stays. A kink with a segment code only on its left becomes
  // 0. A kink with 0 on its left takes the code on its right, unless that neighbour is itself a
  // kink. A lone kink between zeros becomes 0.
  const Case cases[] = {
      {{0, 2, 2, -2, 2, 2, 2, 2, 0}, 3.0f, {0, 2, 2, -2, 2, 2, 2, 2, 0}},
      // The short first part goes; its kink then takes the helix on its right.
      {{0, 2, 2, -2, 2, 2, 2, 2, 0}, 4.0f, {0, 0, 0, 2, 2, 2, 2, 2, 0}},
      {{0, -2, 0}, 1.0f, {0, 0, 0}},
      {{2, -2, 0}, 1.0f, {2, 0, 0}},
      {{0, -2, 2, 2}, 1.0f, {0, 2, 2, 2}},
      {{0, -2, -2, 2}, 1.0f, {0, -2, -2, 2}},  // the right neighbour is itself a kink
      {{2, -2, 2}, 1.0f, {2, -2, 2}},
  };
  for (const Case& c : cases) {
    Codes codes = c.codes;
    const auto n = static_cast<std::int32_t>(codes.size());
    // Short segments are removed before kinks are resolved, which is how the second case's kink
    // ends up joined to the helix on its right.
    gd::remove_short_segments(codes, n, 2, c.shortest);
    gd::resolve_kinks(codes, n);
    EXPECT_EQ(codes, c.expected);
  }
}

TEST(SecondaryStructure, AWindowOfThreeDividesByOne)
{
  trv::test::load_messages();
  trv::test::Libraries libs;
  straight_library(*libs, {2});
  auto residues = ca_line(4);
  residues[2][0][1] = 1.0f;  // residue 3 one angstrom off the line
  const Points atoms(residues);
  const SsResult out = assign(atoms, *libs);
  // Window 1: residues 1..3; deviations of d(1,2) = 3.8, d(2,3), d(1,3).
  const float d12 = 3.8f, d23 = std::sqrt(3.8f * 3.8f + 1.0f), d13 = std::sqrt(7.6f * 7.6f + 1.0f);
  // d23 = sqrt(15.44), about 3.929, and d13 = sqrt(58.76), about 7.666. The deviations 0, 0.129
  // and 0.066 therefore sum in squares to about 0.0210, whose root is 0.145.
  const float sum = (d12 - 3.8f) * (d12 - 3.8f) + (d23 - 3.8f) * (d23 - 3.8f) + (d13 - 7.6f) * (d13 - 7.6f);
  EXPECT_FLOAT_EQ(out.measures.at(1, 1, 1), std::sqrt(sum));
  // P2 is the largest single deviation, about 0.129, from d(2,3).
  EXPECT_FLOAT_EQ(out.measures.at(2, 1, 1), d23 - 3.8f);
  EXPECT_EQ(out.measures.at(1, 3, 1), 0.0f);  // no full window from residue 3 on
}

TEST(SecondaryStructure, IdealHelixAndHairpinWithTheShippedLibrary)
{
  trv::test::load_messages();
  trv::test::Libraries libs;
  ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
  trv::rdlib_routines::rdsslib((trv::test::trvlib_dir() / "sstruc.lib").string(), *libs);
  trv::test::Model helix;
  // Twelve residues of the same helix geometry the fixtures use, assigned with the shipped
  // library, are all helix.
  trv::test::build_model(*helix, trv::test::build_backbone(std::vector<int>(12, 1), -57.0f, -47.0f, 180.0f));
  gd::ss_measures measures;
  std::vector<std::int32_t> codes(12), window(12);
  gd::defss(gd::atoms_of(helix->cd, 12), *libs, 1, codes, measures, window);
  EXPECT_EQ(codes, std::vector<std::int32_t>(12, 2));

  // Two five-residue strands joined by a two-residue turn.
  trv::test::Model hairpin;
  trv::test::LogCapture log;
  trv::io_data io{};
  trv::OpenFile fh(template_fixture("hairpin12.pdb").string(), "r");
  const trv::FixedText<14> res[2] = {trv::FixedText<14>("FIRST"), trv::FixedText<14>("LAST")};
  const trv::FixedText<20> chains[2] = {trv::FixedText<20>("A"), trv::FixedText<20>("A")};
  ASSERT_EQ(trv::read_model_module::rdpdb(fh, io, hairpin->cd, hairpin->seq, true, res, chains, *libs), 0);
  fh.close();
  const std::int32_t n = hairpin->seq.nres;
  ASSERT_EQ(n, 12);
  // The outputs are reset to 0 before the hairpin is assigned.
  codes.assign(12, 0);
  window.assign(12, 0);
  gd::defss(gd::atoms_of(hairpin->cd, n), *libs, 1, codes, measures, window);
  EXPECT_EQ(codes, (std::vector<std::int32_t>{1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}));

  // Shorter than the longest window: nothing, and zero rows only.
  trv::test::TempDir dir;
  gd::defss(gd::atoms_of(helix->cd, 4), *libs, 1, codes, measures, window);
  EXPECT_EQ(std::vector<std::int32_t>(codes.begin(), codes.begin() + 4), std::vector<std::int32_t>(4, 0));
  const Labels labels;
  // wrss takes the strand and helix library entries as its last two arguments, here 1 and 2.
  gd::wrss((dir / "short.ssm").string(), codes, 3, labels.view(), measures, window, 1, 2);
  const std::string text = trv::test::read_file(dir / "short.ssm");
  EXPECT_NE(text.find("   1    1  ALA     0.00  0.00  0.00    0.00  0.00    0\n"), std::string::npos) << text;
}

TEST(SecondaryStructure, ShortWindowsAndBadResidueRangesAreRefused)
{
  trv::test::load_messages();
  trv::test::Libraries libs;
  trv::test::LogCapture log;
  // Windows of two residues are refused with message 741, and every code is set to 0.
  straight_library(*libs, {2, 1}, 99.0f, 3.0f, 2);
  const Points atoms(ca_line(6));
  SsResult out;
  out.codes.assign(6, 9);
  out.window.assign(6, 9);
  EXPECT_THROW(gd::defss(atoms.view(), *libs, 1, out.codes, out.measures, out.window), trv::Failure);
  EXPECT_EQ(log.count_message(741), 1);
  EXPECT_EQ(out.codes, std::vector<std::int32_t>(6, 0));

  straight_library(*libs, {2});
  Points broken(ca_line(6));
  broken.iatmr1[5] = 40;  // residue 6 starts beyond the atoms
  // A residue that starts beyond the atoms is refused with message 284, and the codes are again
  // zeroed.
  EXPECT_THROW(gd::defss(broken.view(), *libs, 1, out.codes, out.measures, out.window), trv::Failure);
  EXPECT_EQ(log.count_message(284), 1);
  EXPECT_EQ(out.codes, std::vector<std::int32_t>(6, 0));
}

TEST(SecondaryStructure, ReportRowsAndAResidueWithoutCa)
{
  trv::test::load_messages();
  trv::test::Libraries libs;
  trv::test::TempDir dir;
  straight_library(*libs, {1}, 5.0f, 1.0f);
  auto residues = ca_line(3);
  Points atoms(residues);
  atoms.names[1] = trv::FixedText<4>("CB");  // residue 2 has no CA
  const SsResult out = assign(atoms, *libs);
  // window reads 1, 0, 3: the residue without a CA gets 0.
  EXPECT_EQ(out.window, (std::vector<std::int32_t>{1, 0, 3}));
  const std::string file = (dir / "root.ssm").string();
  // The strand and helix columns come from the last entries with codes 1 and 2. With no helix
  // entry, the second argument is 0 and those columns print 0.00.
  gd::wrss(file, out.codes, 3, Labels().view(), out.measures, out.window, gd::last_ss_entry(*libs, 1),
           gd::last_ss_entry(*libs, 2));
  const std::string text = trv::test::read_file(file);
  const std::string legend =
      "#       ... integer index\n"
      "RES#    ... residue number A5\n"
      "RES     ... residue name A4 and chain ID A1\n"
      "P1b     ... beta strand DRMS\n"
      "P2b     ... maximal beta strand distance difference\n"
      "P3b     ... minimal non-neighboring beta residue distance\n"
      "P1a     ... alpha helix DRMS\n"
      "P2a     ... maximal alpha helix distance difference\n"
      "SS      ... secondary structure code:\n"
      "            1 = strand; 2 = helix; -1 = terminus; -2 = kink; 0 = unknown\n"
      "\n"
      "   #  RES#  RES     P1b   P2b   P3b     P1a   P2a   SS\n" +
      std::string(54, '-') + "\n";
  ASSERT_EQ(text.substr(0, legend.size()), legend);
  // Window 1 spans residue 2 without CA, whose distances count as 0:
  // deviations -3.8, -3.8 and 0 give P1 sqrt(28.88) / 1 and P2 3.8.
  EXPECT_EQ(text.substr(legend.size()),
            "   1    1  ALA A   5.37  3.80  0.00    0.00  0.00    0\n"
            "   2    2A GLY     0.00  0.00  0.00    0.00  0.00    0\n"
            "   3 A000  HIS B   0.00  0.00  0.00    0.00  0.00    0\n");
}

TEST(SecondaryStructure, AMemberWithoutPartnerShowsAsterisks)
{
  trv::test::load_messages();
  trv::test::Libraries libs;
  trv::test::TempDir dir;
  straight_library(*libs, {1}, 5.0f, 1.0f);
  // On a three-residue line, residue 2's only other residues, 1 and 3, are both adjacent, so it
  // has no partner. Its P3 is left at 9.9e31, too wide for the field, and the report prints
  // asterisks there.
  const Points atoms(ca_line(3));
  const SsResult out = assign(atoms, *libs);
  EXPECT_EQ(out.codes, (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_EQ(out.measures.at(3, 2, 1), 9.9e31f);
  const std::string file = (dir / "root.ssm").string();
  gd::wrss(file, out.codes, 3, Labels().view(), out.measures, out.window, 1, 0);
  EXPECT_NE(trv::test::read_file(file).find("   2    2A GLY A   0.00  0.00******    0.00  0.00    0\n"),
            std::string::npos);
}

TEST_F(TemplateData, TemplateCodesAreRecomputedOnlyForAStaleRecord)
{
  gd::mkass(1, *aln, *libs, 1);
  const trv::structure& s = aln->struc(1);
  EXPECT_EQ(s.isstruc(10), 2);
  EXPECT_FALSE(gd::notmem(gd::kind_secondary_structure, 1, *aln));
  // The overwritten code survives the next call, because the record is still current.
  aln->struc(1).isstruc(10) = 7;
  gd::mkass(1, *aln, *libs, 1);
  EXPECT_EQ(s.isstruc(10), 7);
  // Changing the end residue from LAST to 20 makes the record stale, so mkass computes again and
  // restores code 2.
  aln->seq(1).rng_res[1] = "20";
  gd::mkass(1, *aln, *libs, 1);
  EXPECT_EQ(s.isstruc(10), 2);
}

TEST_F(TemplateData, AFailedSecondaryStructureOrBendIsComputedAgain)
{
  aln->struc(1).cd.iatmr1(20) = 500;  // residue 20 starts beyond the atoms
  EXPECT_THROW(gd::mkass(1, *aln, *libs, 1), trv::Failure);
  EXPECT_TRUE(gd::notmem(gd::kind_secondary_structure, 1, *aln));
  // The failed mkass also zeroes residue 10's code.
  EXPECT_EQ(aln->struc(1).isstruc(10), 0);
  // mkamcc fails on the same atom layout, leaves its bend record stale, and keeps curvn as it was
  // set.
  aln->struc(1).curvn(10) = -5.0f;
  EXPECT_THROW(gd::mkamcc(1, *aln), trv::Failure);
  EXPECT_TRUE(gd::notmem(gd::kind_bend, 1, *aln));
  EXPECT_EQ(aln->struc(1).curvn(10), -5.0f);
  // Residue 20 again starts four atoms after residue 19, so both calls succeed.
  aln->struc(1).cd.iatmr1(20) = aln->struc(1).cd.iatmr1(19) + 4;
  gd::mkass(1, *aln, *libs, 1);
  gd::mkamcc(1, *aln);
  EXPECT_EQ(aln->struc(1).isstruc(10), 2);
  EXPECT_NEAR(aln->struc(1).curvn(10), aln->struc(1).curvn(11), 0.5f);  // a regular helix
  EXPECT_GT(aln->struc(1).curvn(10), 0.0f);
}

// ---- Main-chain bend ------------------------------------------------------------------

struct BendCase {
  const char* what;
  std::vector<std::vector<std::array<float, 3>>> residues;
  std::int32_t chain_break = 0;
};

std::vector<float> bend(const BendCase& c)
{
  // Builds a sequence of one or two segments, runs defmcc into angles prefilled with -1, and frees
  // the sequence.
  const Points atoms(c.residues);
  trv::sequence seq;
  seq.nres = atoms.nres;
  seq.nseg = c.chain_break > 0 ? 2 : 1;
  trv::alloc_routines::amaxsequence(seq);
  seq.iress1(1) = 1;
  seq.iress2(1) = c.chain_break > 0 ? c.chain_break : seq.nres;
  if (c.chain_break > 0) {
    seq.iress1(2) = c.chain_break + 1;
    seq.iress2(2) = seq.nres;
  }
  std::vector<float> angles(static_cast<std::size_t>(atoms.nres), -1.0f);
  gd::defmcc(seq, atoms.view(), angles);
  trv::memory_sequence::dealloc_sequence(seq);
  return angles;
}

TEST(Bend, AnglesOfLinesHairpinsAndChainEnds)
{
  trv::test::load_messages();
  const auto line7 = ca_line(7);
  auto gap = ca_line(7);
  gap[1].clear();  // residue 2 without CA
  auto three_missing = ca_line(7);
  for (int r = 0; r < 3; ++r) three_missing[static_cast<std::size_t>(r)].clear();
  auto same = ca_line(7);
  for (auto& r : same) r = {{1.0f, 2.0f, 3.0f}};
  // Antiparallel halves: residues 1..4 along +x, 5..7 back along -x.
  const std::vector<std::vector<std::array<float, 3>>> hairpin = {
      {{0, 0, 0}}, {{3.8f, 0, 0}}, {{7.6f, 0, 0}}, {{11.4f, 0, 0}}, {{11.4f, 4.5f, 0}}, {{7.6f, 4.5f, 0}},
      {{3.8f, 4.5f, 0}}};
  // defmcc writes 40 for every residue it gives no angle, as each case below shows.
  const float unset = 40.0f;
  const BendCase lines[] = {{"line", line7}, {"missing CA", gap}};
  // On a straight seven-residue line, only residue 4 gets an angle, 0, even with residue 2's CA
  // missing.
  for (const BendCase& c : lines) {
    SCOPED_TRACE(c.what);
    const std::vector<float> a = bend(c);
    for (std::size_t r = 0; r < 7; ++r)
      if (r == 3) EXPECT_NEAR(a[r], 0.0f, 0.05f);
      else EXPECT_EQ(a[r], unset) << r + 1;
  }
  // Six residues, three missing CAs at the start, or all CAs at one point give no angle at all.
  const BendCase unsets[] = {{"six residues", ca_line(6)}, {"three CAs missing", three_missing},
                             {"coincident CAs", same}};
  for (const BendCase& c : unsets) {
    SCOPED_TRACE(c.what);
    for (const float a : bend(c)) EXPECT_EQ(a, unset);
  }
  // Residue 4, at the hairpin's turn, gets an angle above 135.
  EXPECT_GT(bend({"hairpin", hairpin})[3], 135.0f);

  // Two chains of seven: only the fourth residue of each gets an angle.
  auto two = ca_line(14);
  // A break after residue 7 makes two chains. Residues 4 and 11, the fourth of each chain, get
  // angles, and the residues beside the break do not.
  const std::vector<float> a = bend({"two chains", two, 7});
  for (std::size_t r = 0; r < 14; ++r)
    if (r == 3 || r == 10) EXPECT_NEAR(a[r], 0.0f, 0.05f);
    else EXPECT_EQ(a[r], unset) << r + 1;
}


TEST_F(TemplateReading, BendAndContactsOfTemplatesWithMissingAndCoincidentCaAtoms)
{
  read_pir(">P1;noca\nstructureX:noca:1:A:12:A::::\n" + std::string(12, 'A') + "*\n" +
           ">P1;coincident\nstructureX:coincident:1:A:7:A::::\n" + std::string(7, 'A') + "*\n");
  ASSERT_TRUE(read_all(2)) << log.text();
  gd::mkamcc(2, *aln);
  const trv::structure& noca = aln->struc(1);
  // In the noca fixture, residues 1 to 3 and 10 to 12 keep 40, while residues 4 to 9 get angles of
  // their own.
  for (std::int32_t r : {1, 2, 3, 10, 11, 12}) EXPECT_EQ(noca.curvn(r), 40.0f) << r;
  for (std::int32_t r = 4; r <= 9; ++r) EXPECT_GT(std::fabs(noca.curvn(r) - 40.0f), 0.5f) << r;
  // The coincident entry gets no angle for any residue.
  for (std::int32_t r = 1; r <= 7; ++r) EXPECT_EQ(aln->struc(2).curvn(r), 40.0f) << r;

  // With contact 0, residue 3 has residue 4 as its only neighbour, and residue 5 has none.
  gd::mkangh(2, *aln, 0.0f, false);
  const trv::structure& c = aln->struc(2);
  EXPECT_EQ(c.neigh(3), 1);
  EXPECT_EQ(c.ineigh(1, 3), 4);
  EXPECT_EQ(c.neigh(5), 0);
}


// ---- Steps of the per-model data writer ----------------------------------------------

// A helix model of 12 alanines with its residue labels.
class GetModelData : public ::testing::Test {
protected:
  // A 12-alanine helix model. resnum, inscode, resnam and chain hold its labels, and biso has one
  // entry per atom, prefilled with -1 so that writes show.
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv::rdlib_routines::rdsslib((trv::test::trvlib_dir() / "sstruc.lib").string(), *libs);
    trv::test::build_model(*mdl, trv::test::build_backbone(std::vector<int>(12, 1), -57.0f, -47.0f, 180.0f));
    const std::int32_t n = mdl->seq.nres;
    for (std::int32_t r = 1; r <= n; ++r) {
      resnum.push_back(mdl->cd.resnum(r));
      inscode.push_back(mdl->cd.inscode(r));
      resnam.push_back(trv::atom_residue_routines::int2crm(mdl->seq.irestyp(r), *libs));
      chain.push_back('A');
    }
    biso.assign(static_cast<std::size_t>(mdl->cd.natm), -1.0f);
  }
  gd::ca_atoms atoms() { return gd::atoms_of(mdl->cd, mdl->seq.nres); }
  gd::residue_labels labels() const { return {resnum, inscode, resnam, chain}; }
  // biso of the first atom of residue r.
  float residue_biso(std::int32_t r) { return biso[static_cast<std::size_t>(mdl->cd.iatmr1(r) - 1)]; }

  trv::test::Libraries libs;
  trv::test::Model mdl;
  trv::test::TempDir dir;
  trv::test::LogCapture log;
  std::vector<std::int32_t> resnum;
  std::vector<trv::FixedText<1>> inscode;
  std::vector<trv::FixedText<4>> resnam;
  std::vector<char> chain;
  std::vector<float> biso;
};

TEST_F(GetModelData, NeighbourWordWritesItsReportAndTheCounts)
{
  const std::string root = (dir / "root").string();
  // ngh_data writes root.ngh and sets each atom's biso to its residue's neighbour count, as the
  // direct neighs call below gives it.
  gd::ngh_data(atoms(), labels(), root, 5.0f, false, biso);
  std::vector<std::int32_t> counts(12), lists(12 * gd::max_neighbours);
  gd::neighs(atoms(), 5.0f, gd::max_neighbours, false, counts, lists);
  for (std::int32_t j = 1; j <= mdl->cd.natm; ++j)
    EXPECT_EQ(biso[static_cast<std::size_t>(j - 1)], static_cast<float>(counts[static_cast<std::size_t>(mdl->cd.iresatm(j) - 1)]));
  const std::string text = trv::test::read_file(root + ".ngh");
  EXPECT_EQ(text.substr(0, 19), "NEAREST NEIGHBOURS\n");
  EXPECT_NE(text.find("TOTAL RES:     12\n"), std::string::npos);

  // No root: no file, biso all the same.
  std::filesystem::remove(root + ".ngh");
  std::fill(biso.begin(), biso.end(), -1.0f);
  // A blank root writes no file, yet biso is still set.
  gd::ngh_data(atoms(), labels(), "  ", 5.0f, false, biso);
  EXPECT_FALSE(std::filesystem::exists(root + ".ngh"));
  EXPECT_EQ(residue_biso(6), static_cast<float>(counts[5]));

  // A refused switch changes nothing.
  std::fill(biso.begin(), biso.end(), -1.0f);
  // The refused side-chain switch throws before the file or biso is written.
  EXPECT_THROW(gd::ngh_data(atoms(), labels(), root, 5.0f, true, biso), trv::Failure);
  EXPECT_FALSE(std::filesystem::exists(root + ".ngh"));
  EXPECT_EQ(biso[0], -1.0f);
}

TEST_F(GetModelData, SecondaryStructureWordReportsTheLastStrandAndHelixEntries)
{
  const std::int32_t helix_entry = gd::last_ss_entry(*libs, 2);
  ASSERT_EQ(helix_entry, 2);
  EXPECT_EQ(gd::last_ss_entry(*libs, 1), 1);
  const std::string root = (dir / "root").string();
  // Every helix residue gets code 2 in biso. root.ssm must equal a report that wrss writes from
  // defss with entries 1 and 2.
  gd::ssm_data(atoms(), labels(), *libs, root, biso);
  for (std::int32_t r = 1; r <= 12; ++r) EXPECT_EQ(residue_biso(r), 2.0f) << r;

  gd::ss_measures measures;
  std::vector<std::int32_t> codes(12), window(12);
  gd::defss(atoms(), *libs, 1, codes, measures, window);
  const std::string expected = (dir / "expected.ssm").string();
  gd::wrss(expected, codes, 12, labels(), measures, window, 1, 2);
  EXPECT_EQ(trv::test::read_file(root + ".ssm"), trv::test::read_file(expected));
}

TEST_F(GetModelData, BendWordSetsATenthOfTheAngle)
{
  // crv_data stores a tenth of defmcc's angle. Residue 1 has no angle, so it gets a tenth of 40.
  gd::crv_data(mdl->seq, atoms(), biso);
  std::vector<float> angles(12);
  gd::defmcc(mdl->seq, atoms(), angles);
  for (std::int32_t r = 1; r <= 12; ++r) EXPECT_FLOAT_EQ(residue_biso(r), 0.1f * angles[static_cast<std::size_t>(r - 1)]);
  EXPECT_EQ(residue_biso(1), 4.0f);
}

}  // namespace
