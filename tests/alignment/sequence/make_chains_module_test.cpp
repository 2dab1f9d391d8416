// Chain sequence files: names, filters, the files and log lines of the
// command, the one-chain steps, hostile chain identifiers and the legacy
// entry point.
#include "alignment/sequence/make_chains_module.hpp"

#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/legacy.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace mcm = trv::make_chains_module;

// Tests set residues to this type to make them non-standard; in written chain sequences such a
// residue shows as 'w'.
constexpr int water = 24;  // a residue type beyond the 23 standard ones

// Each test gets fresh libraries, a model, a temporary directory and a log capture. SetUp must
// load the messages and the shipped residue types before anything runs, then clear the error so
// later error checks see only the test's own failure.
class MakeChains : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
  }

  // Chains of alanines (type 1), with the model's header data.
  void build(const std::vector<trv::test::ChainSpec>& chains, const char* prottyp = "structureX",
             float resolution = 2.0f)
  {
    // The header line of each chain file takes its type, name and resolution from these fields,
    // e.g. "a name" and " 2.00" in the expected texts.
    trv::test::build_model(*mdl, chains);
    trv::cstring_assign_from_fixed_(mdl->seq.prottyp, prottyp);
    trv::cstring_assign_from_fixed_(mdl->seq.name, "a name");
    mdl->seq.resolution = resolution;
  }
  // Runs the command in the temporary directory; false after a failure.
  bool make(const mcm::chain_filter& filter = {}, const char* format = "PIR",
            const char* atom_file = "/data/pdb1abc.ent")
  {
    // Chain files are written relative to the current directory, so the command runs inside the
    // temporary directory where files() looks for them.
    trv::test::InDirectory here(dir.path());
    // A Failure becomes false so table-driven cases can still inspect the files left behind and
    // the recorded error.
    try {
      mcm::make_chains(resnum(), inscode(), mdl->seq, atom_file, filter, format, *libs);
    } catch (const trv::Failure&) {
      return false;
    }
    return true;
  }
  std::span<const std::int32_t> resnum()
  {
    // Both spans are sized by the arrays' counts, so make_chains sees exactly the model's
    // residues.
    return {mdl->cd.resnum.data(), static_cast<std::size_t>(mdl->cd.resnum.count())};
  }
  std::span<const trv::FixedText<1>> inscode()
  {
    return {mdl->cd.inscode.data(), static_cast<std::size_t>(mdl->cd.inscode.count())};
  }
  std::set<std::string> files() const
  {
    std::set<std::string> names;
    // Only file names are kept, so the expected sets need no directory part.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    return names;
  }
  std::vector<std::string> log_lines() const
  {
    std::vector<std::string> lines;
    // Only the command's own "make_c " records are kept, with one trailing newline stripped, so
    // expectations compare bare lines.
    for (const std::string& r : log.records())
      if (r.starts_with("make_c ")) lines.push_back(r.ends_with("\n") ? r.substr(0, r.size() - 1) : r);
    return lines;
  }

  trv::test::Libraries libs;
  trv::test::Model mdl;
  trv::test::TempDir dir;
  trv::test::LogCapture log;
};

TEST_F(MakeChains, FilesCodesAndEntries)
{
  // Chain B starts at residue number 10 with two residues, giving the header range 10:B:11:B. In
  // the log, the columns after the type read total, standard and non-standard residues, then
  // resolution and the chain's first model residue (4 for B, after A's three).
  build({{"A", 1, 3}, {"B", 10, 2}});
  ASSERT_TRUE(make());
  // The code drops the "pdb" prefix and the extension of "/data/pdb1abc.ent", then appends the
  // chain identifier.
  EXPECT_EQ(files(), (std::set<std::string>{"1abcA.chn", "1abcB.chn"}));
  EXPECT_EQ(trv::test::read_file(dir / "1abcA.chn"),
            "C; Produced by TARVESSE\n\n>P1;1abcA\nstructureX:1abc:1:A:3:A:a name:: 2.00:-1.00\nAAA*\n");
  EXPECT_EQ(trv::test::read_file(dir / "1abcB.chn"),
            "C; Produced by TARVESSE\n\n>P1;1abcB\nstructureX:1abc:10:B:11:B:a name:: 2.00:-1.00\nAA*\n");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"make_c 1abcA    structureX       3     3     0   2.00     1",
                                                   "make_c 1abcB    structureX       2     2     0   2.00     4"}));
  std::filesystem::remove(dir / "1abcA.chn");
  std::filesystem::remove(dir / "1abcB.chn");
  // "1abc.pdb.gz" gives the root "1abc.pdb". FASTA output has no comment line, no header line and
  // no '*' terminator.
  ASSERT_TRUE(make({}, "FASTA", "1abc.pdb.gz"));
  EXPECT_EQ(trv::test::read_file(dir / "1abc.pdbA.chn"), ">1abc.pdbA\nAAA\n");
}

TEST_F(MakeChains, NamesOfChains)
{
  // Three chains share identifier A; the fourth has none and the fifth is padded with spaces.
  build({{"A", 1, 1}, {"A", 1, 1}, {"A", 1, 1}, {"", 1, 1}, {" B ", 1, 1}});
  struct Case {
    const char* file;
    int chain;
    const char* root;
    const char* code;
  };
  // Repeated identifiers get a suffix (1abcA2, 1abcA33). An empty identifier leaves the code equal
  // to the root, " B " is trimmed to B, and the "pdb" prefix goes only when something follows it
  // ("pdb.ent" keeps "pdb").
  const std::vector<Case> cases = {
      {"/data/pdb1abc.ent", 1, "1abc", "1abcA"}, {"/data/pdb1abc.ent", 2, "1abc", "1abcA2"},
      {"/data/pdb1abc.ent", 3, "1abc", "1abcA33"}, {"pdb.ent", 1, "pdb", "pdbA"},
      {"dir/1abc.pdb.gz", 4, "1abc.pdb", "1abc.pdb"}, {"pdbx.ent", 5, "x", "xB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    log.clear();
    const mcm::chain_names names = mcm::get_chain_names_from_file(mdl->seq, c.chain, c.file);
    EXPECT_EQ(names.atom_file_root, c.root);
    EXPECT_EQ(names.code, c.code);
    // Message 649 is logged once for each earlier chain with the same identifier: 0, 1 and 2 times
    // for chains 1 to 3.
    EXPECT_EQ(log.count_message(649), c.chain <= 3 ? c.chain - 1 : 0);
  }
}

TEST_F(MakeChains, FilterTests)
{
  struct Resolution {
    const char* prottyp;
    float resolution, limit;
    bool pass;
  };
  // A resolution equal to the limit passes (2.5 against 2.5), while lowercase "structurex" is
  // still held to the limit (2.6 fails). structureN and sequence entries pass whatever their
  // value.
  for (const Resolution& c : std::vector<Resolution>{{"structureX", -1.0f, 9.0f, true},
                                                     {"structureX", -1.0f, 2.5f, false},
                                                     {"structureX", 2.5f, 2.5f, true},
                                                     {"structurex", 2.6f, 2.5f, false},
                                                     {"structureN", 30.0f, 2.5f, true},
                                                     {"sequence", -1.0f, 2.5f, true}}) {
    SCOPED_TRACE(std::string(c.prottyp) + " " + std::to_string(c.resolution) + " " + std::to_string(c.limit));
    EXPECT_EQ(mcm::pass_resolution(c.prottyp, c.resolution, c.limit), c.pass);
  }
  struct Type {
    const char* words;
    const char* prottyp;
    bool pass;
  };
  // Type words match case-insensitively, one at a time ("STRUCTUREX" admits "structurex"). The
  // word "structure" admits every type, even "sequence", and an empty type never passes.
  for (const Type& c : std::vector<Type>{{"structureN", "structureX", false},
                                         {"structureN STRUCTUREX", "structurex", true},
                                         {"structure", "structureX", true},
                                         {"structure", "sequence", true},
                                         {"structureN", "", false}}) {
    SCOPED_TRACE(std::string(c.words) + " / " + c.prottyp);
    EXPECT_EQ(mcm::pass_prottype(c.words, c.prottyp), c.pass);
  }
  // A length equal to the minimum passes.
  EXPECT_TRUE(mcm::pass_length(3, 3));
  EXPECT_FALSE(mcm::pass_length(2, 3));

  // filter_chain: counts and the chop flag, one chain at a time.
  build({{"A", 1, 5}, {"B", 1, 1}});
  // Residues 1 and 5 are the two ends of chain A and residue 6 is chain B's only residue, so chain
  // A has 3 standard and 2 non-standard residues.
  mdl->seq.irestyp(1) = water;
  mdl->seq.irestyp(5) = water;
  mdl->seq.irestyp(6) = water;
  mcm::chain_extent extent;
  int standard = 0;
  EXPECT_TRUE(mcm::filter_chain(mdl->seq, 1, {.max_nonstandard = 2}, extent, standard));
  EXPECT_EQ(extent.first, 1);
  EXPECT_EQ(extent.last, 5);
  EXPECT_EQ(standard, 3);
  EXPECT_FALSE(mcm::filter_chain(mdl->seq, 1, {.max_nonstandard = 1}, extent, standard));
  EXPECT_FALSE(mcm::filter_chain(mdl->seq, 1, {.min_standard = 4}, extent, standard));
  // With chop, the non-standard ends are cut to the extent 2..4 and no longer count, so even a
  // limit of 0 non-standard residues passes.
  EXPECT_TRUE(mcm::filter_chain(mdl->seq, 1, {.max_nonstandard = 0, .chop = true}, extent, standard));
  EXPECT_EQ(extent.first, 2);
  EXPECT_EQ(extent.last, 4);
  // A one-residue chain chopped at both ends has an extent of length -1,
  // which no length limit admits.
  EXPECT_FALSE(mcm::filter_chain(mdl->seq, 2, {.min_length = -5, .chop = true}, extent, standard));
  EXPECT_EQ(extent.length(), -1);
  // The model has only two chains, so asking for chain 3 throws.
  EXPECT_THROW(mcm::filter_chain(mdl->seq, 3, {}, extent, standard), trv::Failure);
}

TEST_F(MakeChains, ChopFiltersAndTheLogLine)
{
  // Chain A is numbered 7 to 10 with water at both ends; chopping leaves 8..9, which the header
  // shows as 8:A:9:A. The log prints 20.00 in the resolution column while the header keeps 35.00.
  build({{"A", 7, 4}, {"B", 1, 2}, {"C", 1, 1}}, "structureX", 35.0f);
  mdl->seq.irestyp(1) = water;
  mdl->seq.irestyp(4) = water;
  ASSERT_TRUE(make({.min_length = 2, .chop = true}));
  // Chain C is too short: no file, no log line.
  EXPECT_EQ(files(), (std::set<std::string>{"1abcA.chn", "1abcB.chn"}));
  EXPECT_EQ(trv::test::read_file(dir / "1abcA.chn"),
            "C; Produced by TARVESSE\n\n>P1;1abcA\nstructureX:1abc:8:A:9:A:a name::35.00:-1.00\nAA*\n");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"make_c 1abcA    structureX       2     2     0  20.00     2",
                                                   "make_c 1abcB    structureX       2     2     0  20.00     5"}));
  log.clear();
  std::filesystem::remove(dir / "1abcA.chn");
  std::filesystem::remove(dir / "1abcB.chn");
  mdl->seq.resolution = -12.0f;
  // Without chop, min_length 4 drops B (2 residues) and C (1). Chain A logs 4 residues, 2 standard
  // and 2 non-standard, starting at model residue 1; the resolution column shows -9.00 for -12.
  ASSERT_TRUE(make({.structure_types = "structureX", .min_length = 4}));
  EXPECT_EQ(files(), (std::set<std::string>{"1abcA.chn"}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"make_c 1abcA    structureX       4     2     2  -9.00     1"}));
  // Other structure types and the resolution limit admit nothing here.
  std::filesystem::remove(dir / "1abcA.chn");
  // Both runs still return true with no file written: filtering out every chain is not a failure.
  ASSERT_TRUE(make({.structure_types = "structureN"}));
  ASSERT_TRUE(make({.max_resolution = 2.5f}));
  EXPECT_TRUE(files().empty());
}

TEST_F(MakeChains, WriteChainUsesTheCallersFileAndTexts)
{
  build({{"A", 1, 3}, {"B", 5, 3}});
  // Residue 6 is the last of chain B (residues 4 to 6). Its water type prints as 'w' and its
  // insertion code gives the header end "7X"; the chopped FASTA copy drops it, leaving "AA".
  mdl->seq.irestyp(6) = water;
  mdl->cd.inscode(6) = "X";
  const auto path = dir / "one.ali";
  {
    trv::OpenFile fh(path.string(), "w");
    mcm::write_chain(mdl->seq, 2, false, "my.pdb", "mine", fh, resnum(), inscode(), "C; mine", "PIR", *libs);
    mcm::write_chain(mdl->seq, 2, true, "my.pdb", "chopped", fh, resnum(), inscode(), "", "FASTA", *libs);
    EXPECT_THROW(mcm::write_chain(mdl->seq, 1, false, "", "x", fh, resnum(), inscode(), "", "PAP", *libs),
                 trv::Failure);
    fh.close();
  }
  EXPECT_EQ(trv::test::read_file(path),
            "C; mine\n\n>P1;mine\nstructureX:my.pdb:5:B:7X:B:a name:: 2.00:-1.00\nAAw*\n>chopped\nAA\n");
  // The PAP format is refused with message 662 logged once. write_chain itself writes no make_c
  // log line.
  EXPECT_EQ(log.count_message(662), 1);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MakeChains, BadInputWritesNoFileItShouldNot)
{
  struct Case {
    const char* what;
    std::vector<trv::test::ChainSpec> chains;
    const char* format;
    std::set<std::string> files;  // left after the failure
  };
  const std::vector<Case> cases = {
      {"a bad format touches no file", {{"A", 1, 2}}, "PAP", {}},
      {"a chain identifier with a slash", {{"A", 1, 2}, {"/../x", 1, 2}}, "PIR", {"1abcA.chn"}},
      {"a chain identifier with a backslash", {{"A", 1, 2}, {"x\\y", 1, 2}}, "PIR", {"1abcA.chn"}},
      {"a chain identifier with a path variable", {{"${HOME}", 1, 2}}, "PIR", {}},
      {"a chain identifier with a control character", {{"A\nB", 1, 2}}, "PIR", {}},
      {"a name starting with a dot", {{"A", 1, 2}}, "PIR", {}},
      {"a code made twice", {{"A", 1, 2}, {"A", 1, 2}, {"A2", 1, 2}}, "PIR", {"1abcA.chn", "1abcA2.chn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty directory, so the expected set holds only what chains before
    // the refused one wrote.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    build(c.chains);
    trv_error_clear();
    // Only the "dot" case uses the atom file "/x/.ent", whose root would start with a dot.
    const bool dot = std::string_view(c.what).find("dot") != std::string_view::npos;
    EXPECT_FALSE(make({}, c.format, dot ? "/x/.ent" : "/data/pdb1abc.ent"));
    EXPECT_EQ(files(), c.files);
    // Every refusal must leave a recorded error code other than -1.
    EXPECT_NE(trv::test::current_error().code, -1);
  }
  // The loop's last case, where chain 3 ("A2") would make the code 1abcA2 a second time, leaves
  // its error as the current one.
  const std::string error = trv::test::current_error().message;
  EXPECT_NE(error.find("Chain 3 (identifier 'A2')"), std::string::npos) << error;
}

TEST_F(MakeChains, LegacyEntryPoint)
{
  int ierr = 0;
  // The model is still empty here. The legacy entry reports failure through ierr = 1 and message
  // 582, and the test expects no exception.
  trv_make_chains(mdl.get(), libs.get(), "pdb1abc.ent", "structure", 9.0f, 0, 100, 0, 0, "PIR", &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(582), 1);

  build({{"A", 1, 3}});
  trv::test::InDirectory here(dir.path());
  // After building a chain, run inside the temporary directory, the same call succeeds with ierr 0
  // and writes the FASTA file.
  trv_make_chains(mdl.get(), libs.get(), "pdb1abc.ent", "structure", 9.0f, 0, 100, 0, 0, "FASTA", &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(trv::test::read_file(dir / "1abcA.chn"), ">1abcA\nAAA\n");
}

}  // namespace
