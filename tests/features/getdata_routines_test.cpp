#include "features/getdata_routines.hpp"

#include "alignment/read_alignment_module.hpp"
#include "analysis/psa_routines.hpp"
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
  const std::string in_time = std::string(71, 'x') + "structure";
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

  trv::getdata_routines::setmem(3, 2, true, *aln);
  EXPECT_EQ(entry.cache_res[2][0].view(), "11");
  EXPECT_EQ(entry.cache_res[2][1].view(), "+5");
  EXPECT_EQ(entry.cache_chain[2][0].view(), "AB");
  EXPECT_EQ(entry.cache_chain[2][1].view(), "C");
  EXPECT_STREQ(entry.cache_file[2], "/data/1abc.pdb");
  EXPECT_EQ(entry.cache_res[1][0].view(), "12@");  // other kinds untouched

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
  const std::vector<std::int32_t> codes = {2, -2, -1, 0, -2, 1, -1, 2};
  const int n = static_cast<int>(codes.size());
  struct Case {
    int residue;
    bool helix, strand;
  };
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
  EXPECT_FALSE(trv::getdata_routines::sstyp(ends, 1, 3, 2));
  EXPECT_TRUE(trv::getdata_routines::sstyp(ends, 3, 3, 2));
  EXPECT_FALSE(trv::getdata_routines::sstyp(ends, 3, 2, 2));
}


// ---- Neighbours and their report ----------------------------------------------

// The atoms of a structure held by the test: one list of points per
// residue, every atom named "CA".
struct Points {
  std::vector<float> x, y, z;
  std::vector<trv::FixedText<4>> names;
  std::vector<std::int32_t> iresatm, iatmr1;
  std::int32_t nres = 0;

  explicit Points(const std::vector<std::vector<std::array<float, 3>>>& residues)
  {
    for (const auto& r : residues) {
      ++nres;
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
  gd::ca_atoms view() const
  {
    return {x, y, z, names, iresatm, iatmr1, static_cast<std::int32_t>(x.size()), nres};
  }
};

struct NeighbourLists {
  std::vector<std::int32_t> counts, lists;
  explicit NeighbourLists(std::int32_t n)
      : counts(static_cast<std::size_t>(n), 7), lists(static_cast<std::size_t>(n) * gd::max_neighbours, 0)
  {
  }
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
  for (int k = 0; k < 51; ++k) {
    residues[0].push_back({10.0f * static_cast<float>(k), 0, 0});
    residues[static_cast<std::size_t>(k) + 1].push_back({10.0f * static_cast<float>(k), 1, 0});
  }
  const Points atoms(residues);
  NeighbourLists out(atoms.nres);
  gd::neighs(atoms.view(), 1.5f, gd::max_neighbours, false, out.counts, out.lists);
  EXPECT_EQ(log.count_message(292), 1);
  EXPECT_TRUE(log.contains("51")) << log.text();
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
  EXPECT_THROW(gd::neighs(atoms.view(), 4.0f, gd::max_neighbours, true, out.counts, out.lists), trv::Failure);
  EXPECT_EQ(log.count_message(294), 1);
  EXPECT_EQ(out.counts, (std::vector<std::int32_t>{7, 7}));
}

// Labels of three residues: 1 ALA A, 2A GLY A, 10000 HIS B.
struct Labels {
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
  out.counts = {1, 1, 0};
  out.lists[0] = 2;
  out.lists[gd::max_neighbours] = 1;
  const std::string file = (dir / "root.ngh").string();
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
  return trv::test::read_file(std::filesystem::path(TRV_TEST_DATA_DIR) / "psa" / name);
}

// Template files in a directory that the atom-file search looks in.
class TemplateReading : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
    dir.write("helix.pdb", psa_fixture("helix.pdb"));
    dir.write("hairpin.pdb", psa_fixture("hairpin.pdb"));
    dirs[0] = const_cast<char*>(dir.path().c_str());
    io.atom_dirs = dirs;
  }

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
  EXPECT_FALSE(gd::notmem(gd::kind_coordinates, 1, *aln));

  // Unreadable files now: an unchanged alignment does not open them.
  dir.write("helix.pdb", "not a structure\n");
  dir.write("hairpin.pdb", "not a structure\n");
  ASSERT_TRUE(read_all(3)) << log.text();
  EXPECT_EQ(aln->struc(1).cd.natm, helix_atoms);

  // A changed end residue text rereads that entry alone.
  dir.write("hairpin.pdb", psa_fixture("hairpin.pdb"));
  aln->seq(2).rng_res[1] = "  20";  // the same key
  ASSERT_TRUE(read_all(3));
  aln->seq(2).rng_res[1] = "19";
  EXPECT_FALSE(read_all(3));  // hairpin reread: 19 residues for a 20-residue entry
  EXPECT_TRUE(aln->struc(1).struc_read);
  EXPECT_FALSE(aln->struc(2).struc_read);
  EXPECT_TRUE(gd::notmem(gd::kind_coordinates, 2, *aln));
  EXPECT_EQ(log.count_message(288), 1);
  EXPECT_TRUE(log.contains("hairpin")) << log.text();
}

TEST_F(TemplateReading, AMissingAtomFileFailsThePassAtThatEntry)
{
  read_pir(">P1;helix\nstructureX:helix:1:A:20:A::::\n" + helix20 + "*\n" +
           ">P1;ghost\nstructureX:nosuchfile:1:A:20:A::::\n" + helix20 + "*\n");
  EXPECT_FALSE(read_all(2));
  EXPECT_TRUE(log.contains("Filename for PDB code not found")) << log.text();
  EXPECT_TRUE(aln->struc(1).struc_read);
  EXPECT_FALSE(aln->struc(2).struc_read);
}

TEST_F(TemplateReading, ResiduesThatDoNotMatchLeaveTheEntryUnread)
{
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
  dir.write("two.pdb", two_chain_pdb());
  read_pir(">P1;two\nstructureX:two:1:A:5:B::::\nAAG/GG*\n>P1;one\nstructureX:two:1:A:5:B::::\nAAGGG*\n");
  aln->seq(1).segid(1) = "";
  aln->seq(1).segid(2) = "@";
  aln->seq(2).segid(1) = "";
  ASSERT_TRUE(read_all(2)) << log.text();
  ASSERT_EQ(aln->seq(1).nseg, 2);
  EXPECT_EQ(aln->seq(1).segid(1).view(), "A");
  EXPECT_EQ(aln->seq(1).segid(2).view(), "B");
  ASSERT_EQ(aln->seq(2).nseg, 1);
  const std::string_view kept = aln->seq(2).segid(1).view();
  EXPECT_TRUE(kept.empty() || kept == "@") << kept;
}

TEST_F(TemplateReading, BlockResiduesTakeOneNewTypePerName)
{
  dir.write("two.pdb", two_chain_pdb());
  read_pir(">P1;two\nstructureX:two:1:A:5:B::::\nA../..*\n");
  const std::int32_t types = libs->nrestyp;
  ASSERT_TRUE(read_all(1)) << log.text();
  EXPECT_EQ(log.count_message(706), 4);  // ALA once, GLY three times
  EXPECT_EQ(libs->nrestyp, types + 2);
  const std::int32_t t = aln->seq(1).irestyp(3);
  EXPECT_EQ(libs->trvres(t).view(), ".");
  EXPECT_EQ(libs->chmres(t).view(), "GLY");
  EXPECT_EQ(aln->seq(1).irestyp(4), t);

  gd::setmem(gd::kind_coordinates, 1, false, *aln);
  log.clear();
  ASSERT_TRUE(read_all(1));
  EXPECT_EQ(libs->nrestyp, types + 2);
}

TEST_F(TemplateReading, CompressedAndMmcifTemplatesReadLikeThePdbOne)
{
  if (!trv::test::have_program("gzip")) GTEST_SKIP() << "gzip not found";
  ASSERT_TRUE(trv::test::filter_file("gzip -c", (dir / "helix.pdb").string(), (dir / "helixgz.pdb.gz").string()));
  std::string cif = "data_helix\nloop_\n";
  for (const char* k : {"group_PDB", "label_atom_id", "label_comp_id", "label_asym_id", "auth_asym_id", "label_seq_id",
                        "auth_seq_id", "Cartn_x", "Cartn_y", "Cartn_z", "pdbx_PDB_model_num"})
    cif += std::string("_atom_site.") + k + "\n";
  for (int r = 1; r <= 20; ++r)
    cif += "ATOM CA ALA A A " + std::to_string(r) + " " + std::to_string(r) + " " + std::to_string(3.8 * r) +
           " 0 0 1\n";
  dir.write("helixcif.cif", cif);
  read_pir(">P1;gz\nstructureX:helixgz:1:A:20:A::::\n" + helix20 + "*\n" +
           ">P1;cif\nstructureX:helixcif:1:A:20:A::::\n" + helix20 + "*\n");
  ASSERT_TRUE(read_all(2)) << log.text();
  EXPECT_EQ(aln->struc(1).cd.natm, 101);
  EXPECT_EQ(aln->struc(2).cd.natm, 20);
  EXPECT_FLOAT_EQ(aln->struc(2).cd.x(20), 76.0f);
}

TEST_F(TemplateReading, AStructureFromACallersFileIsKeptWhileNothingChanges)
{
  read_pir(">P1;helix\nstructureX:helix:1:A:20:A::::\n" + helix20 + "*\n");
  {
    trv::OpenFile fh((dir / "helix.pdb").string(), "r");
    aln->struc(1).lookup_flag = false;
    gd::read_template_pdb(fh, *aln, 1, io, *libs);
    fh.close();
  }
  ASSERT_TRUE(aln->struc(1).struc_read);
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
  const Case cases[] = {
      {"1", "20", "A", "A", nullptr, true},      {"  1", "20  ", " A", "A", nullptr, true},
      {"1", "20", "A", "A", "", true},           {"1", "21", "A", "A", nullptr, false},
      {"1", "20", "A", "B", nullptr, false},     {"1", "20", "A", "A", "/x/helix.pdb", false},
  };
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
  EXPECT_TRUE(gd::notmem(5, 1, *aln));
  gd::setmem(5, 1, false, *aln);
  seq.rng_res[1] = "23@";
  seq.rng_chain[1] = "=";
  EXPECT_TRUE(gd::notmem(5, 1, *aln));
}


// ---- The MDT loader and the derived data of templates ----------------------------

std::array<trv::logical, 14> items(std::initializer_list<int> on)
{
  std::array<trv::logical, 14> flags{};
  for (const int k : on) flags[static_cast<std::size_t>(k - 1)] = true;
  return flags;
}

TEST_F(TemplateReading, LoaderCountsEntriesAndReportsMissingStructures)
{
  read_pir(">P1;helix\nstructureX:helix:1:A:20:A::::\n" + helix20 + "*\n" +
           ">P1;target\nsequence:target::::::::\n" + helix20 + "*\n");
  const int notes = trv_log_get(1);
  trv_log_set(1, 1);
  // Dihedral angles only, nothing read: nothing computed, every entry counted.
  EXPECT_EQ(gd::getdata(items({13}), 2, *aln, 4.0f, false, 1, 1, io, *libs), 2);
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
    seq.nseg = chain_break > 0 ? 2 : 1;
    trv::alloc_routines::amaxsequence(seq);
    seq.iress1(1) = 1;
    seq.iress2(1) = chain_break > 0 ? chain_break : seq.nres;
    if (chain_break > 0) {
      seq.iress1(2) = chain_break + 1;
      seq.iress2(2) = seq.nres;
    }
    seq.rng_res[0] = "1";
    seq.rng_res[1] = "LAST";
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::LogCapture log;
};

TEST_F(TemplateData, AccessibilityIsWhatTheSlicesGiveAndIsComputedOnce)
{
  gd::mkapsa(1, *aln, 2, 1, *libs);
  EXPECT_EQ(log.count_message(637), 1);
  const trv::structure& s = aln->struc(1);
  const trv::coordinates& cd = s.cd;
  const std::int32_t nres = aln->seq(1).nres;
  std::vector<std::int32_t> types(static_cast<std::size_t>(cd.natm));
  bool warned = true;
  for (std::int32_t j = 1; j <= cd.natm; ++j)
    types[static_cast<std::size_t>(j - 1)] = trv::atom_residue_routines::iup2crm(cd.atmnam(j).view(), 1, warned, *libs);
  const gd::ca_atoms a = gd::atoms_of(cd, nres);
  trv::psa_routines::atom_set atoms{a.x, a.y, a.z, cd.natm, nres, a.iatmr1, types,
                                     aln->seq(1).irestyp.elements().first(static_cast<std::size_t>(nres)), a.atmnam};
  std::vector<float> radius(types.size()), area(types.size()), resacc(static_cast<std::size_t>(10 * nres));
  float probe = 1.4f, step = 0.1f;
  trv::psa_routines::psa(1, probe, step, atoms,
                         std::span<const float>(&libs->vdwcnt(1, libs->topology.submodel),
                                                static_cast<std::size_t>(libs->natmtyp)),
                         radius, area, resacc);
  for (std::int32_t j = 1; j <= cd.natm; ++j) EXPECT_EQ(cd.atmacc(j), area[static_cast<std::size_t>(j - 1)]) << j;
  for (std::int32_t r = 1; r <= nres; ++r) EXPECT_EQ(s.acc(r), resacc[static_cast<std::size_t>(10 * (r - 1) + 1)]) << r;

  // Another column on an unchanged entry computes nothing; after clearing
  // the record it does.
  gd::mkapsa(1, *aln, 1, 1, *libs);
  EXPECT_EQ(s.acc(5), resacc[41]);
  gd::setmem(gd::kind_accessibility, 1, false, *aln);
  gd::mkapsa(1, *aln, 1, 1, *libs);
  EXPECT_EQ(s.acc(5), resacc[40]);
}

TEST_F(TemplateData, AFailedComputationLeavesItsRecordCleared)
{
  EXPECT_THROW(gd::mkapsa(1, *aln, 1, 3, *libs), trv::Failure);  // no surface type 3
  EXPECT_TRUE(gd::notmem(gd::kind_accessibility, 1, *aln));
  EXPECT_THROW(gd::mkangh(1, *aln, 4.0f, true), trv::Failure);
  EXPECT_EQ(log.count_message(294), 1);
  EXPECT_TRUE(gd::notmem(gd::kind_neighbours, 1, *aln));
  EXPECT_THROW(gd::mkapsa(1, *aln, 11, 1, *libs), trv::Failure);  // column outside 1..10
  gd::mkapsa(1, *aln, 1, 1, *libs);
  EXPECT_FALSE(gd::notmem(gd::kind_accessibility, 1, *aln));
}

TEST_F(TemplateData, NeighboursAndDihedralsOfTemplates)
{
  gd::mkangh(1, *aln, 4.0f, false);
  const trv::structure& s = aln->struc(1);
  std::vector<std::int32_t> list;
  for (std::int32_t j = 1; j <= s.neigh(10); ++j) list.push_back(s.ineigh(j, 10));
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_NE(std::find(list.begin(), list.end(), 9), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), 11), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), 10), list.end());
  // A second call with another contact distance computes nothing.
  gd::mkangh(1, *aln, 0.0f, false);
  EXPECT_GE(s.neigh(10), 2);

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

}  // namespace
