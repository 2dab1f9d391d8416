// Sequences and residue ranges of alignment entries from their atom files:
// ranges over a PDB file, sequences of "*" entries, the location of "."
// ranges (two-character chains and the alternate-residue switch
// included), and the failures of unreadable files and names.
#include "alignment/sequence/read_alignment_atoms.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace ram = trv::read_alignment_module;
using trv::test::pdb_atom_line;
using trv::test::PdbAtom;

// Chain A: ALA CYS ASP GLU PHE (1-5; residue 3 with two alternate
// locations), chain B: GLY HIS ILE (1-3); a second model holds LYS.
std::string two_chain_model()
{
  // Model 1 gives chain A residues 1-5 and chain B residues 1-3. Model 2 adds one LYS in chain C,
  // which the range reads are expected to leave out.
  std::string text = "MODEL        1\n";
  const char* a[] = {"ALA", "CYS", "ASP", "GLU", "PHE"};
  for (int r = 1; r <= 5; ++r) {
    const std::string num = std::to_string(r);
    // Every residue first gets an N atom line, then a second atom line that takes the helper's
    // defaults.
    text += pdb_atom_line({.name = " N  ", .resname = a[r - 1], .resnum = num}) + "\n";
    // Residue 3 has two alternate locations, ASP at A and ASN at B. The tests expect the first, D,
    // with the residue counted once.
    if (r == 3) {
      text += pdb_atom_line({.resname = "ASP", .resnum = num, .altloc = 'A'}) + "\n";
      text += pdb_atom_line({.resname = "ASN", .resnum = num, .altloc = 'B'}) + "\n";
    } else {
      text += pdb_atom_line({.resname = a[r - 1], .resnum = num}) + "\n";
    }
  }
  const char* b[] = {"GLY", "HIS", "ILE"};
  // The chain is given as a two-character field with a leading blank, and the range reads find it
  // as chain B.
  for (int r = 1; r <= 3; ++r) text += pdb_atom_line({.resname = b[r - 1], .chain = " B", .resnum = std::to_string(r)}) + "\n";
  text += "ENDMDL\nMODEL        2\n" + pdb_atom_line({.resname = "LYS", .chain = " C"}) + "\nENDMDL\nEND\n";
  return text;
}

// The same as mmCIF: label chains A and B, auth chains X and Y.
std::string two_chain_cif()
{
  // The loop header lists twelve _atom_site columns, and each row written below gives twelve
  // values in the same order.
  std::string text = "data_m\nloop_\n";
  for (const char* k : {"group_PDB", "label_atom_id", "label_alt_id", "label_comp_id", "label_asym_id", "auth_asym_id",
                        "label_seq_id", "auth_seq_id", "Cartn_x", "Cartn_y", "Cartn_z", "pdbx_PDB_model_num"})
    text += std::string("_atom_site.") + k + "\n";
  // Both seq ids get the same number and every atom sits at 1 2 3. Only the atom name, alternate
  // id, residue, chains and model number vary.
  auto row = [&](const char* name, const char* alt, const char* res, const char* chain, const char* auth, int num,
                 int model) {
    text += std::string("ATOM ") + name + " " + alt + " " + res + " " + chain + " " + auth + " " +
            std::to_string(num) + " " + std::to_string(num) + " 1 2 3 " + std::to_string(model) + "\n";
  };
  const char* a[] = {"ALA", "CYS", "ASP", "GLU", "PHE"};
  for (int r = 1; r <= 5; ++r) {
    // An alternate id of "." marks an atom with no alternate location.
    row("N", ".", a[r - 1], "A", "X", r, 1);
    if (r == 3) {
      row("CA", "A", "ASP", "A", "X", r, 1);
      row("CA", "B", "ASN", "A", "X", r, 1);
    } else {
      row("CA", ".", a[r - 1], "A", "X", r, 1);
    }
  }
  const char* b[] = {"GLY", "HIS", "ILE"};
  for (int r = 1; r <= 3; ++r) row("CA", ".", b[r - 1], "B", "Y", r, 1);
  row("CA", ".", "LYS", "C", "Z", 1, 2);
  return text;
}

class AtomSequences : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Messages and the shipped residue type library are loaded before any read. The error record
    // is then cleared so each test sees only its own errors.
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
    dir.write("model.pdb", two_chain_model());
    dir.write("model.cif", two_chain_cif());
    // Atom files are looked up in the temporary directory first and then in the shipped pdb
    // directory. The third slot stays null.
    dirs[0] = const_cast<char*>(dir.path().c_str());
    dirs[1] = pdb_dir.data();
    io.atom_dirs = dirs;
  }

  // The codes read over a range "first|chain1|last|chain2".
  std::string range_codes(const std::string& file, const std::string& first, const std::string& chain1,
                          const std::string& last, const std::string& chain2)
  {
    // out keeps the whole result of the read, so tests can check out.resnum and out.chain after
    // the returned codes.
    const trv::FixedText<14> res[2] = {trv::FixedText<14>(first), trv::FixedText<14>(last)};
    const trv::FixedText<20> chain[2] = {trv::FixedText<20>(chain1), trv::FixedText<20>(chain2)};
    ram::rdseqpdb_or_mmcif(file, out, res, chain, io, *libs);
    return std::string(out.code.begin(), out.code.end());
  }

  // Reads a PIR alignment; false when it failed.
  bool read(const std::string& text, const std::vector<std::string_view>& codes, bool alternate = false)
  {
    // A Failure makes this return false and leaves its messages in log for the test to check.
    trv::OpenFile fh(dir.write("aln.pir", text).string(), "r");
    try {
      ram::read_alignment(fh, codes, {}, *aln, io, false, "PIR", *libs, alternate);
    } catch (const trv::Failure&) {
      return false;
    }
    fh.close();
    return true;
  }
  std::string row(int e)
  {
    std::string s;
    // This collects the first character of caln at each position, gaps included, with positions
    // counted from 1.
    for (int p = 1; p <= aln->naln; ++p) s += aln->caln(p, e)[0];
    return s;
  }
  std::string range(int e)
  {
    const trv::sequence& s = aln->seq(e);
    // The four range fields are joined with "|" in the order start residue, start chain, end
    // residue, end chain.
    return std::string(s.rng_res[0].view()) + "|" + std::string(s.rng_chain[0].view()) + "|" +
           std::string(s.rng_res[1].view()) + "|" + std::string(s.rng_chain[1].view());
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::TempDir dir;
  trv::test::LogCapture log;
  std::string pdb_dir = std::string(TRV_TEST_DATA_DIR) + "/pdb";
  char* dirs[3] = {nullptr, nullptr, nullptr};
  trv::io_data io{};
  ram::atom_residues out;
};

TEST_F(AtomSequences, RangesSelectTheResiduesOfTheFirstModel)
{
  struct Case {
    const char *first, *chain1, *last, *chain2, *codes;
  };
  // Lower-case "first" is accepted like "FIRST". A start residue that no chain holds (99) gives no
  // codes rather than a failure.
  const std::vector<Case> cases = {
      {"FIRST", "@", "END", "", "ACDEFGHI"},  // all chains; nothing after ENDMDL
      {"FIRST", "A", "LAST", "@", "ACDEF"},
      {"FIRST", "A", "LAST", "A", "ACDEF"},
      {"FIRST", "B", "LAST", "", "GHI"},      // an end chain naming another chain reads on
      {"first", "@", "2", "B", "ACDEFGH"},
      {"2", "A", "4", "A", "CDE"},            // residue 3 once, its first alternate location
      {"2", "A", "+4", "A", "CDE"},           // "+4" is residue 4 here
      {"1", "B", "2", "@", "GH"},
      {"99", "A", "END", "", ""},
  };
  const std::string file = (dir / "model.pdb").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + ":" + c.chain1 + " " + c.last + ":" + c.chain2);
    EXPECT_EQ(range_codes(file, c.first, c.chain1, c.last, c.chain2), c.codes);
  }
  // A range from 2:A to 1:B crosses the chain boundary. It reads residues 2 to 5 of A and then
  // residue 1 of B, and the last chain recorded is B.
  range_codes(file, "2", "A", "1", "B");
  EXPECT_EQ(out.resnum, (std::vector<int>{2, 3, 4, 5, 1}));
  EXPECT_EQ(out.chain.back().view(), "B");
  // Two-character chains are whole chains.
  const std::string chains2 = pdb_dir + "/pdb.chains2";
  // In the shipped file, chain AB holds S and C and chain A holds A and G. Asking for "AB" returns
  // only AB's residues.
  EXPECT_EQ(range_codes(chains2, "FIRST", "AB", "END", ""), "SC");
  EXPECT_EQ(range_codes(chains2, "FIRST", "A", "LAST", "A"), "AG");
  EXPECT_EQ(range_codes(chains2, "1", "AB", "1", "AB"), "S");
}

TEST_F(AtomSequences, StarEntriesTakeTheirSequenceFromTheAtomFile)
{
  // A "*" sequence line takes the whole sequence from the atom file, here all eight residues of
  // model 1. The other entry is padded with gaps to the same eight positions.
  ASSERT_TRUE(read(">P1;x\nstructureX:model.pdb:FIRST:@:END:::::\n*\n>P1;y\nsequence:y::::::::\nAC*\n", {"x", "y"}))
      << log.text();
  EXPECT_EQ(row(1), "ACDEFGHI");
  EXPECT_EQ(row(2), "AC------");
  EXPECT_EQ(aln->seq(1).nres, 8);
  // The last position of entry 1 holds residue 8, so its residue numbers run 1 to 8 without a gap.
  EXPECT_EQ(aln->ialn(8, 1), 8);
  EXPECT_EQ(range(1), "FIRST|@|END|");  // no range resolution follows

  struct Case {
    const char* what;
    std::string atom_file, first;
    int message, error_class;
  };
  // The cases use a directory carrying an atom-file name, an mmCIF file with no atom rows, and a
  // real file whose name is full of shell metacharacters.
  std::filesystem::create_directory(dir / "folder.pdb");
  dir.write("x.cif", "data_x\n");
  dir.write("a;b|c&d.pdb", two_chain_model());
  // A message of -1 marks a read expected to succeed with no error class set. A message of 0 marks
  // a failure checked only by its class.
  const std::vector<Case> cases = {
      {"no residue in the range", "model.pdb", "99", 385, TRV_VALUE_ERROR},
      {"an atom file that cannot be read", "folder.pdb", "FIRST", 378, TRV_IO_ERROR},
      {"an atom file not found", "x; touch hacked", "FIRST", 0, TRV_IO_ERROR},
      {"an mmCIF atom file without atoms", "x.cif", "FIRST", 385, TRV_VALUE_ERROR},
      {"metacharacters are only a name", "a;b|c&d.pdb", "FIRST", -1, -1},
      {"so is a parent directory", "../" + dir.path().filename().string() + "/model.pdb", "FIRST", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    trv_error_clear();
    trv::test::Alignment fresh;
    // Each case writes a one-entry PIR file. Its structure header names the case's atom file and
    // reads from the case's residue to END on all chains.
    trv::OpenFile fh(dir.write("star.pir", ">P1;x\nstructureX:" + c.atom_file + ":" + c.first + ":@:END:::::\n*\n")
                         .string(),
                     "r");
    bool ok = true;
    try {
      ram::read_alignment(fh, std::vector<std::string_view>{"x"}, {}, *fresh, io, false, "PIR", *libs);
    } catch (const trv::Failure&) {
      ok = false;
    }
    // Success is expected exactly when the case has no message number.
    EXPECT_EQ(ok, c.message < 0);
    if (c.message > 0) EXPECT_EQ(log.count_message(c.message), 1) << log.text();
    // Message 378 must appear only in the case that expects it.
    EXPECT_EQ(log.count_message(378), c.message == 378 ? 1 : 0);
    EXPECT_EQ(trv::test::current_error().code, c.error_class);
    // A successful read under an unusual name still yields all eight residues of model.pdb.
    if (ok) EXPECT_EQ(fresh->seq(1).nres, 8);
  }
  // The atom file name "x; touch hacked" must not have run as a command, so no file "hacked" may
  // appear in the working directory.
  EXPECT_FALSE(std::filesystem::exists("hacked"));
}

TEST_F(AtomSequences, MmcifFilesGiveAuthorChainsOfTheFirstModel)
{
  // The chains the model reader finds: auth_asym_id, else label_asym_id.
  const std::string file = (dir / "model.cif").string();
  struct Case {
    const char *first, *chain1, *last, *chain2, *codes;
  };
  // Chains here are the auth chains X and Y. Asking for label chain A returns nothing.
  const Case cases[] = {
      {"FIRST", "@", "END", "", "ACDEFGHI"},  // the second model's LYS is never read
      {"FIRST", "X", "LAST", "X", "ACDEF"},
      {"FIRST", "Y", "LAST", "@", "GHI"},
      {"2", "X", "4", "X", "CDE"},
      {"2", "XB", "4", "X", "CDE"},  // range chains count by their first character
      {"FIRST", "A", "END", "", ""},  // the label chain plays no part beside an auth chain
      {"9", "X", "END", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(range_codes(file, c.first, c.chain1, c.last, c.chain2), c.codes) << c.first << c.chain1;
  }

  // A two-character chain of the file is never matched by its first character.
  std::string two = two_chain_cif();
  // Each " A X " becomes " A XB ", which gives chain A's rows the author chain XB. The search
  // resumes at p, and the replaced text does not match again because XB is followed by B, not a
  // blank.
  for (std::size_t p = two.find(" A X "); p != std::string::npos; p = two.find(" A X ", p)) two.replace(p, 5, " A XB ");
  const std::string two_path = dir.write("two.cif", two).string();
  // Range chains count by their first character, so "XB" asks for X, which this file no longer
  // has. Reading all chains shows the file's own chain as XB.
  EXPECT_EQ(range_codes(two_path, "FIRST", "XB", "END", ""), "");
  EXPECT_EQ(range_codes(two_path, "FIRST", "@", "END", ""), "ACDEFGHI");
  EXPECT_EQ(out.chain[0].view(), "XB");

  // Without auth_asym_id the label chains stand in.
  std::string no_auth_chain = two_chain_cif();
  // Renaming the auth_asym_id header keeps every row's value count, but the reader then takes
  // chains from label_asym_id. 23 is the length of the replaced name.
  no_auth_chain.replace(no_auth_chain.find("_atom_site.auth_asym_id"), 23, "_atom_site.type_symbol");
  EXPECT_EQ(range_codes(dir.write("nochain.cif", no_auth_chain).string(), "FIRST", "B", "LAST", "B"), "GHI");

  // Without auth_seq_id every residue is number 0.
  std::string no_auth = two_chain_cif();
  // 22 is the length of "_atom_site.auth_seq_id". Without that column the eight residues are still
  // read apart, each numbered 0.
  no_auth.replace(no_auth.find("_atom_site.auth_seq_id"), 22, "_atom_site.occupancy");
  EXPECT_EQ(range_codes(dir.write("noauth.cif", no_auth).string(), "FIRST", "@", "END", ""), "ACDEFGHI");
  EXPECT_EQ(out.resnum, std::vector<int>(8, 0));

  // Entries of an alignment: "*" takes the sequence, "." ranges are located
  // and name the chain the model reader will find.
  ASSERT_TRUE(read(">P1;x\nstructureX:model.cif:FIRST:@:END:::::\n*\n>P1;y\nstructureX:model.cif:.:X:.:X::::\nDEF*\n",
                   {"x", "y"}))
      << log.text();
  EXPECT_EQ(row(1), "ACDEFGHI");
  // Entry y's dotted range is located as residues 3 to 5 of chain X. A located end is written as
  // "+" and the residue count, so DEF gives +3.
  EXPECT_EQ(range(2), "3|X|+3|X");
  trv::test::Alignment fresh;
  // With every range field set to ".", the chain is found from the sequence too, and GHI lies in
  // chain Y from residue 1.
  trv::OpenFile fh(dir.write("z.pir", ">P1;z\nstructureX:model.cif:.:.:.:.::::\nGHI*\n").string(), "r");
  ram::read_alignment(fh, std::vector<std::string_view>{"z"}, {}, *fresh, io, false, "PIR", *libs);
  fh.close();
  const trv::sequence& z = fresh->seq(1);
  EXPECT_EQ(std::string(z.rng_res[0].view()) + "|" + std::string(z.rng_chain[0].view()) + "|" +
                std::string(z.rng_res[1].view()) + "|" + std::string(z.rng_chain[1].view()),
            "1|Y|+3|Y");
}

TEST_F(AtomSequences, DottedRangesAreLocatedInTheAtomFile)
{
  // The only chain in this file is the two-character chain AB, holding SER 1 and CYS 2.
  dir.write("ab_only.pdb", pdb_atom_line({.resname = "SER", .chain = "AB", .resnum = "1"}) + "\n" +
                               pdb_atom_line({.resname = "CYS", .chain = "AB", .resnum = "2"}) + "\n");
  struct Case {
    const char* what;
    std::string header_range;  // start residue:chain:end residue:chain
    std::string sequence, file;
    const char* range;
    std::string row;
  };
  // Blank residue fields act like ".", and a complete range is kept as written. A "/" break in the
  // sequence becomes a gap in the row. The located end counts residues across chains, so A C D E F
  // G H gives +7.
  const std::vector<Case> cases = {
      {"the first two residues missing", ".:A:.:A", "DEF", "model.pdb", "3|A|+3|A", "DEF"},
      {"blank residues", ":A::A", "DEF", "model.pdb", "3|A|+3|A", "DEF"},
      {"a complete range stands", "3:A:5:A", "DEF", "model.pdb", "3|A|5|A", "DEF"},
      {"a dot matches any residue", ".:A:.:A", "D.F", "model.pdb", "3|A|+3|A", "D.F"},
      {"chains too", ".:.:.:.", "AC-DEF/GH", "model.pdb", "1|A|+7|B", "AC-DEF-GH"},
      {"a two-character chain", ".:AB:LAST:AB", "SC", "pdb.chains2", "1|AB|+2|AB", "SC"},
      {"a two-character chain alone", ".:AB:.:.", "SC", "ab_only.pdb", "1|AB|+2|AB", "SC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trv::test::Alignment fresh;
    // Each case writes a one-entry PIR file with the case's atom file and range fields, followed
    // by four empty fields.
    trv::OpenFile fh(
        dir.write("dot.pir", ">P1;t\nstructureX:" + c.file + ":" + c.header_range + "::::\n" + c.sequence + "*\n")
            .string(),
        "r");
    ram::read_alignment(fh, std::vector<std::string_view>{"t"}, {}, *fresh, io, false, "PIR", *libs);
    fh.close();
    const trv::sequence& s = fresh->seq(1);
    EXPECT_EQ(std::string(s.rng_res[0].view()) + "|" + std::string(s.rng_chain[0].view()) + "|" +
                  std::string(s.rng_res[1].view()) + "|" + std::string(s.rng_chain[1].view()),
              c.range);
    std::string row;
    for (int p = 1; p <= fresh->naln; ++p) row += fresh->caln(p, 1)[0];
    EXPECT_EQ(row, c.row);
  }

  // Not found: 648, the two sequences in the log, the range unchanged.
  EXPECT_FALSE(read(">P1;t\nstructureX:model.pdb:.:A:.:A::::\nDEW*\n", {"t"}));
  // The failed locate logs 648 once and logs the entry's DEW beside the file's ACDEF. It sets the
  // sequence-mismatch class and leaves the range fields as they were read.
  EXPECT_EQ(log.count_message(648), 1);
  EXPECT_TRUE(log.contains(" PDB atom file ")) << log.text();
  EXPECT_TRUE(log.contains("DEW")) << log.text();
  EXPECT_TRUE(log.contains("ACDEF")) << log.text();
  EXPECT_EQ(trv::test::current_error().code, TRV_SEQUENCE_MISMATCH_ERROR);
  EXPECT_EQ(range(1), ".|A|.|A");
}

TEST_F(AtomSequences, ModifiedResiduesMatchTheirParentsWithTheAlternateSwitch)
{
  // The atom file holds ALA, SEP and GLY, so its middle residue is not the plain S of the sequence
  // "ASG".
  dir.write("sep.pdb", pdb_atom_line({.resname = "ALA", .resnum = "1"}) + "\n" +
                           pdb_atom_line({.resname = "SEP", .resnum = "2"}) + "\n" +
                           pdb_atom_line({.resname = "GLY", .resnum = "3"}) + "\n");
  const std::string file = ">P1;t\nstructureX:sep.pdb:.:A:.:A::::\nASG*\n";
  // Without the alternate switch the sequence does not match, and 648 is logged.
  EXPECT_FALSE(read(file, {"t"}));
  EXPECT_EQ(log.count_message(648), 1);
  trv::test::Alignment fresh;
  trv::OpenFile fh(dir.write("sep.pir", file).string(), "r");
  // The last argument turns the alternate switch on, and the same file then reads.
  ram::read_alignment(fh, std::vector<std::string_view>{"t"}, {}, *fresh, io, false, "PIR", *libs, true);
  fh.close();
  std::string row;
  for (int p = 1; p <= fresh->naln; ++p) row += fresh->caln(p, 1)[0];
  EXPECT_EQ(row, "AsG");  // the atom file's own code
  // The located end is +3, for the three residues of sep.pdb.
  EXPECT_EQ(fresh->seq(1).rng_res[1].view(), "+3");

  // Both ways: the parent of a type maps to it, and the type to its parent.
  EXPECT_EQ(ram::get_alternate_sequence("sSmM-", *libs), "SsMm/");
}

TEST_F(AtomSequences, UnreadableResidueNumbersAndNames)
{
  const trv::FixedText<14> res[2] = {trv::FixedText<14>("FIRST"), trv::FixedText<14>("END")};
  const trv::FixedText<20> chain[2] = {trv::FixedText<20>("@"), trv::FixedText<20>("")};
  // The shipped file with unreadable residue numbers is read without throwing. The test counts
  // twenty 532 messages and one 293.
  ram::rdseqpdb_or_mmcif(pdb_dir + "/pdb.badnum", out, res, chain, io, *libs);
  EXPECT_EQ(log.count_message(532), 20);
  EXPECT_EQ(log.count_message(293), 1);

  std::string line = pdb_atom_line({.resname = "ALA"});
  // Offset 18 lies inside the PDB residue-name columns, so the second atom line carries a control
  // byte in its residue name.
  line[18] = '\x01';
  const auto path = dir.write("badname.pdb", pdb_atom_line({.resname = "GLY"}) + "\n" + line + "\n");
  EXPECT_THROW(ram::rdseqpdb_or_mmcif(path.string(), out, res, chain, io, *libs), trv::Failure);
  EXPECT_EQ(log.count_message(702), 1);
  EXPECT_TRUE(log.contains("Line       2 of file")) << log.text();
}

}  // namespace
