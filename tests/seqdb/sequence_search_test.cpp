// Searching a sequence database with one target: the checks, the scores
// against the kernel's, the shuffles and significance values, the ranking,
// the report and "seqsearch.dat", and the related groups read back into the
// alignment.
#include "seqdb/sequence_search_module.hpp"

#include "alignment/sequence/compare_routines.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "numerics/ranlib_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/trv_file.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/seqfilter_module.hpp"
#include "seqdb/sequence_db_routines.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/seqdb_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace trv;
namespace ssm = trv::sequence_search_module;
namespace sdr = trv::sequence_db_routines;

namespace {

// Full path of the similarity matrix in the library directory. The fixture stores it as the
// default rr_file, and several tests read it again through rdrrwght so they can recompute scores
// themselves.
std::string blosum62_matrix() { return (test::trvlib_dir() / "blosum62.sim.mat").string(); }

// Splits text at newlines with getline. A final newline adds no empty last line, and empty text
// gives no lines at all. Empty lines inside the text are kept, and table_rows relies on them to
// find where the log table ends.
std::vector<std::string> report_lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// PIR text of chains named c1, c2, ... with the given residues.
std::string pir_of(const std::vector<std::string>& chains, const std::string& prefix = "c")
{
  // Each entry is built as ">P1;code", a description line with the code in its second field, the
  // residues ended by '*', and a blank line. Codes count from 1, so vector index k becomes chain
  // c(k+1); later tests rely on this when they expect "c3" or "c5" at the top.
  std::string text;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const std::string code = prefix + std::to_string(i + 1);
    text += ">P1;" + code + "\nsequence:" + code + ":::::::-1.00:-1.00\n" + chains[i] + "*\n\n";
  }
  return text;
}

// Random chains of standard residues, seeded.
std::vector<std::string> random_chains(int count, int shortest, int longest, unsigned seed)
{
  // Fixed by the seed: the same arguments always give the same chains. For each chain the length
  // is drawn first and then its residues, so changing `shortest` or `longest` also changes every
  // residue that follows. Both length bounds are inclusive.
  static const std::string codes = "ACDEFGHIKLMNPQRSTVWY";
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> length(shortest, longest), residue(0, 19);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string s;
    for (int k = length(rng); k > 0; --k) s += codes[static_cast<std::size_t>(residue(rng))];
    out.push_back(s);
  }
  return out;
}

// The matrix of blosum62.sim.mat turned into a distance: 11 - entry.
std::string blosum62_distance(const libraries& libs)
{
  // Fills a 21 x 21 array, indexed by residue type, from the similarity file; rdrrwght also sets
  // `sign`, which is not used here.
  Array<float, 2> m;
  m.resize({Bounds{1, 21}, Bounds{1, 21}}, false, "test", "m");
  float sign = 0.0f;
  rdlib_routines::rdrrwght(blosum62_matrix(), m, 21, sign, libs);
  // Rows and columns follow this letter order, not type numbers. Each letter is mapped to its type
  // through ichrtab, so the distance file matches the header line the reader sees.
  const std::string codes = "ACDEFGHIKLMNPQRSTVWY";
  std::string text = "#DISTANCE\n" + codes + "\n";
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      const int a = libs.ichrtab[static_cast<unsigned char>(codes[static_cast<std::size_t>(i)]) - 1];
      const int b = libs.ichrtab[static_cast<unsigned char>(codes[static_cast<std::size_t>(j)]) - 1];
      // Truncated to an int after subtracting, so a similarity of 4 becomes 7 and one of -4
      // becomes 15. Larger similarities become smaller distances, which keeps the order of pairs
      // reversed.
      text += std::to_string(static_cast<int>(11.0f - m(a, b))) + " ";
    }
    text += "\n";
  }
  return text;
}

// Shared setup for the search tests. It sets a default target-free search with no group step, runs
// inside the temporary directory, and provides helpers that read back the log table.
class SearchFixture : public test::SeqdbFixture {
protected:
  void SetUp() override
  {
    test::SeqdbFixture::SetUp();
    // While `here` holds a value, relative names such as seqsearch.dat, families.grp or
    // distance.mat refer to files in the fixture's directory. The tests read those same files back
    // through dir.path().
    here.emplace(dir.path());
    settings.rr_file = matrix_name;
    settings.gap_open = -11.0f;
    settings.gap_extend = -1.0f;
    settings.n_top_chains = 5;
    // Seven chains per window. The binary-database tests depend on this so that chains are fetched
    // in several batches.
    settings.window_size = 7;
    settings.groups_file = "absent.grp";
    settings.group_sequences_file = "absent.pir";
    settings.signif_cutoff = {1e30f, 1e30f};  // no chain qualifies for the group step
    // A fixed seed, so that the randomization draws repeat from run to run.
    libs->ranstate.ranseed = -4711;
  }
  void TearDown() override
  {
    // `here` is reset before the base fixture's TearDown, so its scope ends before the fixture's
    // own cleanup runs.
    here.reset();
    test::SeqdbFixture::TearDown();
  }

  // Entry `code` of PIR text as the alignment's only entry (more with `extra`).
  void set_target(const std::string& residues, const std::string& code = "target", const std::string& extra = "")
  {
    // Clears the alignment first, so each call leaves exactly the entries read here. The search
    // changes the alignment (it ungaps the target and may add group members), so tests call this
    // again before every search.
    memory_alignment::init_alignment(*aln);
    const std::string text =
        ">P1;" + code + "\nsequence:" + code + ":::::::-1.00:-1.00\n" + residues + "*\n\n" + extra;
    // target.pir is rewritten on every call, in the fixture's directory.
    OpenFile fh(dir.write("target.pir", text).string(), "r");
    std::vector<std::string_view> codes{code};
    // The extra text must name its entry "second". Only the codes listed here are read from the
    // file.
    if (!extra.empty()) codes.push_back("second");
    read_alignment_module::read_alignment(fh, codes, {}, *aln, io, false, "PIR", *libs);
    fh.close();
  }
  // Replaces the database with chains c1, c2, ... built by pir_of.
  bool read_chains(const std::vector<std::string>& chains) { return read_text(pir_of(chains), "PIR"); }

  // The search through a window of the database; false when it failed.
  bool search()
  {
    // A new window for each search. It is freed after both a success and a caught Failure, so each
    // search starts with no window left over from the one before.
    sequence_db_window* window = sdr::new_sequence_db_window(*db);
    bool ok = true;
    try {
      ssm::sequence_search(*aln, io, settings, *db, *window, *libs);
    } catch (const Failure&) {
      ok = false;
      // The pending error record is taken and freed. Only its message is kept in `failure`, for
      // the assertion output.
      if (GError* err = trv_error_get()) {
        failure = err->message;
        g_error_free(err);
      }
    }
    sdr::free_sequence_db_window(window, *db);
    return ok;
  }

  // The rows of the log table (between the dashes and the empty lines).
  std::vector<std::string> table_rows() const
  {
    // Scans every log record, each split into lines. An 80-dash line starts a table and clears the
    // rows gathered so far, so only the last table in the log is returned. An empty line ends the
    // table; a table with no empty line after it runs to the end of the log.
    std::vector<std::string> rows;
    bool in_table = false;
    for (const std::string& record : log.records())
      for (const std::string& line : report_lines(record)) {
        if (line == std::string(80, '-')) {
          in_table = true;
          rows.clear();
        } else if (in_table && line.empty()) {
          in_table = false;
        } else if (in_table) {
          rows.push_back(line);
        }
      }
    return rows;
  }
  // Column `k` (0-based, blank-separated) of every table row.
  std::vector<std::string> table_column(std::size_t k) const
  {
    // Splits each row at blanks. Rows with too few words give "", so the result always has one
    // entry per row. With the header "# CODE_1 CODE_2 ...", column 2 holds the chain code, 9
    // SIGNI, 10 SIGNI2 and 11 SIGNI3.
    std::vector<std::string> out;
    for (const std::string& row : table_rows()) {
      std::istringstream words(row);
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      out.push_back(k < w.size() ? w[k] : "");
    }
    return out;
  }
  std::string entry_text(int e) { return test::entry_row(*aln, e); }

  std::string failure;  // the error record's text after a failed search
  std::optional<test::InDirectory> here;
  test::Alignment aln;
  io_data io{};
  ssm::search_settings settings;
  const std::string matrix_name = blosum62_matrix();
};

// ---- checks and scores ---------------------------------------------------------

// The fast pass (SIMD scores, alignments only where an output uses them)
// against the reference pass (the kernel's alignment of every chain): the
// same results bit for bit, the same log and the same alignment after.
class SequenceSearchPasses : public SearchFixture {
protected:
  // One pass's result: whether it succeeded, the results structure it filled, its log alone, and
  // the target entry's text after it.
  struct Outcome {
    bool ok = false;
    ssm::search_results r;
    std::string log_text, entry;
  };
  Outcome run(ssm::score_pass pass, const std::string& target)
  {
    // The random state is reset to the same seed before each pass. Both passes therefore draw the
    // same shuffles, which bit-for-bit equal SIGNI values require.
    libs->ranstate = {};
    libs->ranstate.ranseed = -4711;
    set_target(target);
    // The log is cleared so log_text holds only this pass. A test that counts messages afterwards
    // therefore sees the reference pass's log, since that pass runs last.
    log.clear();
    Outcome out;
    sequence_db_window* window = sdr::new_sequence_db_window(*db);
    try {
      ssm::sequence_search(*aln, io, settings, *db, *window, *libs, pass, &out.r);
      out.ok = true;
    } catch (const Failure&) {
      if (GError* err = trv_error_get()) g_error_free(err);
    }
    sdr::free_sequence_db_window(window, *db);
    out.log_text = log.text();
    // The entry is read only after a success; on failure it stays empty, and expect_same stops
    // before comparing it.
    if (out.ok) out.entry = entry_text(1);
    return out;
  }
  void expect_same(const std::string& target)
  {
    // The fast pass runs first, then the reference pass. Each reseeds and resets the target, so
    // the order does not affect either result.
    const Outcome fast = run(ssm::score_pass::fast, target);
    const Outcome reference = run(ssm::score_pass::reference, target);
    ASSERT_EQ(fast.ok, reference.ok) << fast.log_text << reference.log_text;
    EXPECT_EQ(fast.log_text, reference.log_text);
    if (!fast.ok) return;
    // Compares floats by their bit pattern. Equal NaNs then count as equal, and 0.0 and -0.0 count
    // as different. The guard skips memcpy for an empty vector, whose data() may be null.
    const auto bits = [](const std::vector<float>& v) {
      std::vector<std::uint32_t> b(v.size());
      if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
      return b;
    };
    EXPECT_EQ(bits(fast.r.score), bits(reference.r.score));
    EXPECT_EQ(bits(fast.r.signi), bits(reference.r.signi));
    EXPECT_EQ(bits(fast.r.signi2), bits(reference.r.signi2));
    EXPECT_EQ(bits(fast.r.signi3), bits(reference.r.signi3));
    EXPECT_EQ(fast.r.rank_order, reference.r.rank_order);
    EXPECT_EQ(fast.r.n_sorted, reference.r.n_sorted);
    // Identities: those of every chain when the outputs use them all, else
    // those of the listed chains.
    const bool all = settings.window_significance || settings.output_options == "LONG";
    // nid and pid are indexed by chain number minus 1. When the outputs need only the listed
    // chains, a chain outside the first n_sorted places of rank_order is skipped, since the fast
    // pass may not have aligned it.
    for (std::size_t k = 0; k < fast.r.nid.size(); ++k) {
      const auto c = static_cast<std::int32_t>(k + 1);
      const auto listed = std::find(fast.r.rank_order.begin(), fast.r.rank_order.begin() + fast.r.n_sorted, c);
      if (!all && listed == fast.r.rank_order.begin() + fast.r.n_sorted) continue;
      EXPECT_EQ(fast.r.nid[k], reference.r.nid[k]) << "chain " << c;
      EXPECT_EQ(bits({fast.r.pid[k]}), bits({reference.r.pid[k]})) << "chain " << c;
    }
    EXPECT_EQ(fast.entry, reference.entry);
  }
};

TEST_F(SequenceSearchPasses, FastPassGivesTheReferenceResults)
{
  // Random chains with a few of the target's relatives (real-like hits with
  // substitutions and indels), non-standard residues, and chains that score
  // nothing against it.
  std::vector<std::string> chains = random_chains(40, 5, 100, 11);
  const std::string target = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVKALPDAQFEVVHSLAKWKRQTLGQHDFSAGEGLYTHMKALRPDEDRLSPLHSVYVDQWDWERVMGDGERQFSTLKSTVEAIWAGIKATEAAVSEEFGLAPFLPDQIHFVHSQELLSRYPDLDAKGRERAIAKDLGAVFLVGIGGKLSDGHRHDVRAPDYDDWSTPSELGHAGLNGDILVWNPVLEDAFELSSMGIRVDADTLKHQLALTGDEDRLELEWHQALLRGEMPQTIGGGIGQSRLTMLLLQLPHIGQVQAGVWPAACRESVKKLV";
  // The identity value serves as both the seed and the percentage kept. Each relative is 200
  // residues of the target starting at that offset; each residue is replaced when a draw in 1..100
  // exceeds the identity. A four-residue insertion and a three-residue deletion then shift the
  // alignment.
  for (const int identity : {95, 70, 45, 30}) {
    std::mt19937 rng(static_cast<unsigned>(identity));
    std::string relative = target.substr(static_cast<std::size_t>(identity), 200);
    for (char& c : relative)
      if (std::uniform_int_distribution<int>(1, 100)(rng) > identity) c = "ACDEFGHIKLMNPQRSTVWY"[rng() % 20];
    relative.insert(60, "GGSG");
    relative.erase(120, 3);
    // The relatives go to chains 31, 23, 15 and 10 (95/3, 70/3, 45/3 and 30/3 with integer
    // division). This avoids the chains 3 and 7 that are set below.
    chains[static_cast<std::size_t>(identity / 3)] = relative;
  }
  // Letters that are not among the twenty standard codes.
  chains[3] = "BZXUOJACDBZX";
  chains[7] = "PPPPPPPPPPPPPPPP";  // scores below 0 everywhere against most residues
  ASSERT_TRUE(read_chains(chains));

  struct Case {
    const char* name;
    std::function<void()> settings_of;
  };
  // Each lambda changes only what its case needs. It runs after the common reset, so it may also
  // override n_top_chains or the gap costs.
  const std::vector<Case> cases = {
      {"local, whole numbers (striped pass)", [&] { settings.local_alignment = true; }},
      {"local with an offset", [&] {
         settings.local_alignment = true;
         settings.matrix_offset = -1.0f;
       }},
      {"local with a fractional offset (kernel's score pass)", [&] {
         settings.local_alignment = true;
         settings.matrix_offset = -0.5f;
       }},
      {"local with an overhang (every chain aligned)", [&] {
         settings.local_alignment = true;
         settings.overhang = 3;
       }},
      {"global", [&] { settings.local_alignment = false; }},
      {"global with an overhang and SHORTER", [&] {
         settings.overhang = 10;
         settings.identity_options = "SHORTER";
       }},
      {"local, randomizations ranked by SIGNI", [&] {
         settings.local_alignment = true;
         settings.n_randomizations = 6;
       }},
      {"global, randomizations", [&] { settings.n_randomizations = 3; }},
      {"window significance and randomizations above SIGNI3", [&] {
         settings.local_alignment = true;
         settings.window_significance = true;
         settings.n_randomizations = 3;
       }},
      {"LONG printout", [&] {
         settings.local_alignment = true;
         settings.output_options = "LONG";
       }},
      {"distance matrix, local", [&] {
         // A relative file name, so the distance matrix is written into the current directory
         // before the search reads it.
         settings.rr_file = "distance.mat";
         dir.write("distance.mat", blosum62_distance(*libs));
         settings.local_alignment = true;
         settings.matrix_offset = -9.0f;
       }},
  };
  // Every case starts from the same settings, so no case sees changes made by an earlier one.
  const ssm::search_settings start = settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings = start;
    settings.n_top_chains = 12;
    settings.gap_open = -11.0f;
    settings.gap_extend = -1.0f;
    c.settings_of();
    expect_same(target);
  }

  // The same chains from a binary file read 7 at a time: the listed chains
  // are fetched again after the ranking.
  sequence_db_window* window = sdr::new_sequence_db_window(*db);
  const std::string binary = (dir.path() / "db.h5").string();
  // The current database, written through a window into a binary file. It is then read back so the
  // same chains come from disk, seven per window as set in SetUp.
  write_sequence_db_c_(binary, *db, *window);
  sdr::free_sequence_db_window(window, *db);
  ASSERT_TRUE(read(binary, "BINARY"));
  settings = start;
  settings.local_alignment = true;
  settings.n_randomizations = 6;
  settings.n_top_chains = 12;
  expect_same(target);

  // Beyond the 16-bit lanes: W against W scores 31 with the offset, and
  // 1,100 of them 34,100 (redone on 32 bits).
  ASSERT_TRUE(read_chains({std::string(1100, 'W'), "ACDEFGHIKLMNPQRSTVWY", std::string(1090, 'W') + "AAAA"}));
  // An offset of 20 makes every pair score above 0. The second chain gives a low score, and the
  // third scores just below the first.
  settings = start;
  settings.local_alignment = true;
  settings.matrix_offset = 20.0f;
  settings.n_top_chains = 2;
  expect_same(std::string(1100, 'W'));
  // With no chains listed, no output needs the alignments; the fast pass must still give the same
  // scores and the same ranking.
  settings.n_top_chains = 0;
  expect_same(std::string(1100, 'W'));
}

// A local search without a favourable cell in a chain fails at that chain
// on both passes, with the kernel's message.
TEST_F(SequenceSearchPasses, NoFavourableCellFailsAlike)
{
  // An offset of -20 is meant to leave no cell above 0 for some chain, so a local alignment has
  // nowhere to start.
  ASSERT_TRUE(read_chains({"ACDEFGHIKL", "PPPPP", "MKTAYIAKQR"}));
  settings.local_alignment = true;
  settings.matrix_offset = -20.0f;
  expect_same("WWWWW");
  // Counted in the reference pass's log only, since run clears the log before each pass: one
  // failure message, at the first such chain.
  EXPECT_EQ(log.count_message(251), 1);
}

class SequenceSearchChecks : public SearchFixture {};

TEST_F(SequenceSearchChecks, RefusedInputs)
{
  ASSERT_TRUE(read_chains({"ACDEFGHIKL", "MNPQRS"}));
  struct Case {
    const char* name;
    int message;
    std::function<void()> prepare;
  };
  // Each case expects one log message by number and a failed search. The prepare step may also
  // replace the database.
  const std::vector<Case> cases = {
      // Checked before the matrix file is read (it does not exist here).
      {"two entries", 677, [&] {
         set_target("ACDE", "target", ">P1;second\nsequence:second:::::::-1.00:-1.00\nACDE*\n");
         // The matrix file does not exist. Expecting 677 rather than a read error shows the entry
         // count is checked first.
         settings.rr_file = "absent.mat";
       }},
      {"no positions", 587, [&] {
         set_target("ACDE");
         aln->naln = 0;
       }},
      {"gaps only", 366, [&] {
         set_target("ACDE");
         // Every position of the only entry becomes a gap, leaving no residue to search with.
         for (int p = 1; p <= 4; ++p) aln->caln(p, 1)[0] = residues_common::gap1;
       }},
      // 50,000 x 43,000 trace cells are beyond the kernel.
      {"chain too long for the kernel", 223, [&] {
         // 50,000 x 43,000 is 2,150,000,000 trace cells, just above 2,147,483,647, the largest
         // signed 32-bit value.
         set_target(std::string(50000, 'A'));
         ASSERT_TRUE(read_chains({"ACDEF", std::string(43000, 'W')}));
       }},
      {"window size 0 on a binary database", 951, [&] {
         set_target("ACDE");
         test::BinaryDatabase::of_lengths({5, 6}).write(dir.path() / "db.h5");
         ASSERT_TRUE(read((dir.path() / "db.h5").string(), "BINARY"));
         // The same message number that the clustering command gives for a window size of 0.
         settings.window_size = 0;
       }},
  };
  const ssm::search_settings start = settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings are reset and the log cleared, so each case's message count starts at zero.
    settings = start;
    log.clear();
    c.prepare();
    EXPECT_FALSE(search());
    EXPECT_EQ(log.count_message(c.message), 1) << failure << log.text();
  }
}

TEST_F(SequenceSearchChecks, MissingMatrixFileFailsWithTheReader)
{
  ASSERT_TRUE(read_chains({"ACDEFGHIKL"}));
  set_target("ACDE");
  settings.rr_file = "absent.mat";
  EXPECT_FALSE(search());
  GError* err = trv_error_get();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, TRV_IO_ERROR);
  g_error_free(err);
}

TEST_F(SequenceSearchChecks, ScoresAndIdentitiesAreTheKernelsOnTheUngappedTarget)
{
  const std::vector<std::string> chains = random_chains(6, 20, 60, 7);
  ASSERT_TRUE(read_chains(chains));
  // Three gap characters; the search uses the 33 residues that remain.
  const std::string target = "MKT-AYIAKQRQIS--FVKSHFSRQLEERLGLIEVQ";
  std::string ungapped;
  for (char c : target)
    if (c != '-') ungapped += c;
  const auto types = [&](const std::string& s) {
    std::vector<int> t;
    for (char c : s) t.push_back(libs->ichrtab[static_cast<unsigned char>(c) - 1]);
    return t;
  };
  Array<float, 2> m;
  m.resize({Bounds{1, 21}, Bounds{1, 21}}, false, "test", "m");
  float sign = 0.0f;
  rdlib_routines::rdrrwght(blosum62_matrix(), m, 21, sign, *libs);

  for (const bool local : {false, true}) {
    for (const bool shorter : {false, true}) {
      SCOPED_TRACE(std::string(local ? "local" : "global") + (shorter ? " SHORTER" : ""));
      set_target(target);
      // Settings carry over between iterations. Each one sets every field it depends on, so the
      // order of the loops does not matter.
      settings.local_alignment = local;
      settings.matrix_offset = local ? -1.0f : 0.0f;
      // Lowercase here, uppercase in other tests; both must select the same option.
      settings.identity_options = shorter ? "shorter" : "";
      settings.n_top_chains = 6;
      settings.write_table_file = true;
      log.clear();
      ASSERT_TRUE(search()) << failure;
      EXPECT_EQ(entry_text(1), ungapped);
      EXPECT_EQ(aln->nseq, 1);
      // The table lists the chains in database order (SIGNI2 all -999.0).
      const auto rows = report_lines(test::read_file(dir.path() / "seqsearch.dat"));
      ASSERT_EQ(rows.size(), 6u);
      const std::vector<int> a = types(ungapped);
      for (int c = 1; c <= 6; ++c) {
        const std::vector<int> b = types(chains[static_cast<std::size_t>(c - 1)]);
        const int n = static_cast<int>(a.size()), l = static_cast<int>(b.size());
        // Column-major with leading dimension n: entry (i, j) holds the matrix value for target
        // residue i and chain residue j, as align_lingp expects.
        std::vector<float> s(static_cast<std::size_t>(n * l));
        for (int j = 0; j < l; ++j)
          for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i + j * n)] = m(a[i], b[j]);
        Array<std::int32_t, 2> ialn;
        float score = 0.0f;
        std::int32_t npos = 0;
        compare_routines::lingp_settings k;
        k.sign = sign;
        k.local = local;
        k.matrix_offset = settings.matrix_offset;
        compare_routines::align_lingp(s, n, n, l, -11.0f, -1.0f, score, ialn, 1, 2, npos, k);
        int nid = 0;
        // Counts aligned pairs whose positions are both above 0 (that is, not a gap) and whose
        // residue types are equal.
        for (int p = 1; p <= npos; ++p)
          if (ialn(p, 1) > 0 && ialn(p, 2) > 0 && a[ialn(p, 1) - 1] == b[ialn(p, 2) - 1]) ++nid;
        // SHORTER swaps the denominators. Without it, the first %ID divides by the longer length
        // and the second by the shorter. For example, 33 target residues against 20 chain residues
        // with 10 identical give 30.3 and 50.0; with SHORTER they give 50.0 and 30.3.
        const int d_stored = shorter ? std::max(n, l) : std::min(n, l);
        const int d_first = shorter ? std::min(n, l) : std::max(n, l);
        char expected[128];
        // %8.0f followed by a literal '.' prints the score as a whole number with a point. SIGNI
        // is 0.0 with no randomizations, and SIGNI2 and SIGNI3 are -999.0 without window
        // significance.
        std::snprintf(expected, sizeof expected, "%4d target     c%-6d%5d%5d%4d%6.1f%6.1f%8.0f.    0.0 -999.0 -999.0", c,
                      c, n, l, nid, 100.0 * nid / d_first, 100.0 * nid / d_stored, score);
        EXPECT_EQ(rows[static_cast<std::size_t>(c - 1)], expected);
      }
    }
  }
}

TEST_F(SequenceSearchChecks, LongAndVeryLongOutput)
{
  // c2 shares ACDEFGH with the target: 7 identical out of 14, hence 50.00 in both identity
  // columns.
  ASSERT_TRUE(read_chains({"ACDEFGHIKLMNPQ", "WWWWACDEFGHWWW"}));
  set_target("ACDEFGHIKLMNPQ", "targetcode1");
  settings.output_options = "LONG";
  settings.n_randomizations = 2;
  ASSERT_TRUE(search()) << failure;
  const std::string text = log.text();
  EXPECT_NE(text.find("seqsearc_>    1  target c1       14   14   14  100.00  100.00"), std::string::npos) << text;
  EXPECT_NE(text.find("seqsearc_>    2  target c2       14   14    7   50.00   50.00"), std::string::npos);
  // LONG prints the per-chain lines but no randomization scores, even though two randomizations
  // were run.
  EXPECT_EQ(text.find("randomization score"), std::string::npos);
  // The PAP block of the two entries follows each line.
  EXPECT_NE(text.find("targetcode1  ----ACDEFGHIKLMNPQ\nc2           WWWWACDEFGHWWW----"), std::string::npos)
      << text;

  set_target("ACDEFGHIKLMNPQ", "targetcode1");
  // The same search with VERY_LONG. The numbered per-chain lines give way to randomization lines,
  // numbered 1 and 2.
  settings.output_options = "VERY_LONG";
  log.clear();
  ASSERT_TRUE(search()) << failure;
  const std::string very = log.text();
  EXPECT_EQ(very.find("seqsearc_>    1"), std::string::npos);
  const std::string start = "seqsearc_> randomization score: targetcode1" + std::string(29, ' ') + " c1" +
                            std::string(38, ' ') + "     1 ";
  EXPECT_NE(very.find(start), std::string::npos) << very;
  EXPECT_NE(very.find("     2 "), std::string::npos);
}

TEST_F(SequenceSearchChecks, ResidueTypesOutsideTheMatrixScoreAsTheirParentOrAsGaps)
{
  // Chain bytes 0, -5 and a modified type beyond 21 in a binary database.
  test::BinaryDatabase b = test::BinaryDatabase::of_lengths({6});
  // The first type above 21 whose standard parent is one of the 20 standard types. The test needs
  // such a type to exist.
  int modified = 0;
  for (int t = 22; t <= libs->nrestyp; ++t)
    if (libs->stdres(t) >= 1 && libs->stdres(t) <= 20) {
      modified = t;
      break;
    }
  ASSERT_GT(modified, 0);
  // Byte 0 and byte -5 (stored as 251) have no type; the modified type has a standard parent. The
  // search only has to succeed.
  b.seqdb = {0, static_cast<unsigned char>(-5), static_cast<unsigned char>(modified), 1, 2, 3};
  b.write(dir.path() / "odd.h5");
  ASSERT_TRUE(read((dir.path() / "odd.h5").string(), "BINARY"));
  set_target("ACDEFG");
  settings.local_alignment = true;
  EXPECT_TRUE(search());
}

// ---- shuffles, window significance and ranking -----------------------------------

class SequenceSearchSignificance : public SearchFixture {};

TEST_F(SequenceSearchSignificance, ShuffleSwapCountsAndDraws)
{
  // Pairs of chain length and the swap count that seqshuffl makes for it.
  for (const auto& [n, swaps] : std::vector<std::pair<int, int>>{{1, 1}, {3, 4}, {42, 62}}) {
    SCOPED_TRACE(n);
    std::vector<std::int32_t> x(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) x[static_cast<std::size_t>(k)] = k + 1;
    // Two copies of the same state. One goes to seqshuffl; the other replays the expected draws by
    // hand.
    random_state state = libs->ranstate, replay = libs->ranstate;
    ssm::seqshuffl(x, state);
    std::vector<std::int32_t> expected(x.size());
    for (int k = 0; k < n; ++k) expected[static_cast<std::size_t>(k)] = k + 1;
    // Each swap takes two draws in 1..n and exchanges those positions; when both draws are equal,
    // the swap changes nothing.
    for (int k = 0; k < swaps; ++k) {
      const int p = ranlib_routines::random_integer(replay, 1, n);
      const int q = ranlib_routines::random_integer(replay, 1, n);
      std::swap(expected[static_cast<std::size_t>(p - 1)], expected[static_cast<std::size_t>(q - 1)]);
    }
    EXPECT_EQ(x, expected);
    // Exactly 2 x swaps draws were made.
    EXPECT_EQ(ranlib_routines::random_integer(state, 1, 1000000), ranlib_routines::random_integer(replay, 1, 1000000));
  }
}

TEST_F(SequenceSearchSignificance, AvgsdAndSortlist)
{
  const std::vector<float> x = {1, 2, 3, 4, 100};
  float mean = 0, sd = 0;
  // The expected values come from the first four entries only. The mean is (1+2+3+4)/4 = 2.5; the
  // squared deviations 2.25+0.25+0.25+2.25 sum to 5, and 5 divided by 4-1 = 3 gives the variance.
  // The 100 plays no part.
  ssm::avgsd(x, 5, 4, 1, 5, mean, sd);
  EXPECT_FLOAT_EQ(mean, 2.5f);
  EXPECT_FLOAT_EQ(sd, std::sqrt(5.0f / 3.0f));

  const std::vector<float> equal(5, 1.0f), values = {3, 9, 9, 1, 7};
  const std::vector<std::int32_t> lengths = {5, 1, 5, 9, 2};
  struct Case {
    int n_sorted, key;
    std::vector<std::int32_t> order;
  };
  // Equal values keep database order; only the first n_sorted places are
  // ordered, the rest is what the exchanges left.
  const std::vector<Case> cases = {{5, 1, {1, 2, 3, 4, 5}}, {5, 2, {2, 3, 5, 1, 4}}, {1, 2, {2, 1, 3, 4, 5}},
                                   {2, 5, {4, 3, 2, 1, 5}}, {0, 2, {1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    std::vector<std::int32_t> order;
    ssm::sortlist(c.n_sorted, 5, c.key, equal, values, equal, equal, lengths, order);
    EXPECT_EQ(order, c.order) << c.n_sorted << " " << c.key;
  }
  // Many places and many ties: the selection step by step.
  std::mt19937 rng(5);
  std::vector<std::int32_t> many(700);
  for (std::int32_t& l : many) l = std::uniform_int_distribution<int>(1, 40)(rng);
  const std::vector<float> zeros(many.size(), 0.0f);
  for (const int n_sorted : {700, 65, 200}) {
    std::vector<std::int32_t> expected(many.size());
    std::iota(expected.begin(), expected.end(), 1);
    // Selection sort with a strict comparison, so the first of equal maxima wins. Places after
    // n_sorted are left as the exchanges made them.
    for (int i = 0; i < n_sorted; ++i) {
      int best = i;
      for (int j = i + 1; j < 700; ++j)
        if (many[static_cast<std::size_t>(expected[static_cast<std::size_t>(j)] - 1)] >
            many[static_cast<std::size_t>(expected[static_cast<std::size_t>(best)] - 1)])
          best = j;
      std::swap(expected[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(best)]);
    }
    std::vector<std::int32_t> order;
    // Key 5 sorts by `many`. The zeros fill the other four arrays, which only need the right
    // length.
    ssm::sortlist(n_sorted, 700, 5, zeros, zeros, zeros, zeros, many, order);
    EXPECT_EQ(order, expected) << n_sorted;
  }
  std::vector<std::int32_t> order;
  // Key 6, one beyond the five arrays, throws and logs message 235 once.
  EXPECT_THROW(ssm::sortlist(5, 5, 6, equal, values, equal, equal, lengths, order), Failure);
  EXPECT_EQ(log.count_message(235), 1);
}

TEST_F(SequenceSearchSignificance, RandomizationsAndRankingKey)
{
  const std::vector<std::string> chains = random_chains(8, 30, 60, 12);
  ASSERT_TRUE(read_chains(chains));
  const std::string target = "MKTAYIAKQRQISFVKSHFSRQ";
  struct Case {
    int randomizations;
    bool window;
    bool signi_zero;   // every SIGNI 0.0
    bool by_signi;     // ranked by SIGNI
  };
  // Fewer than two randomizations leave SIGNI at 0.0 and make no draws. Six randomizations switch
  // the ranking key to SIGNI.
  const std::vector<Case> cases = {{0, false, true, false}, {1, false, true, false}, {2, false, false, false},
                                   {5, false, false, false}, {6, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.randomizations);
    set_target(target);
    settings.n_randomizations = c.randomizations;
    settings.n_top_chains = 8;
    log.clear();
    // A copy of the random state. It shows whether the search drew numbers at all, since the state
    // carries over from case to case.
    const random_state before = libs->ranstate;
    ASSERT_TRUE(search()) << failure;
    const std::vector<std::string> signi = table_column(9);
    ASSERT_EQ(signi.size(), 8u);
    std::vector<double> values;
    for (const auto& v : signi) values.push_back(std::stod(v));
    if (c.signi_zero) {
      for (const double v : values) EXPECT_EQ(v, 0.0);
      EXPECT_EQ(std::memcmp(&before, &libs->ranstate, sizeof before), 0);
    } else {
      EXPECT_NE(std::memcmp(&before, &libs->ranstate, sizeof before), 0);
    }
    const std::vector<std::string> codes = table_column(2);
    if (c.by_signi) {
      // Reverse iterators turn "sorted ascending" into "non-increasing down the table".
      EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend()));
    } else {
      // SIGNI2 is -999.0 everywhere: database order.
      for (int k = 0; k < 8; ++k) EXPECT_EQ(codes[static_cast<std::size_t>(k)], "c" + std::to_string(k + 1));
    }
  }
}

TEST_F(SequenceSearchSignificance, AFixedRandomStateReproducesEverySigni)
{
  ASSERT_TRUE(read_chains(random_chains(6, 15, 40, 5)));
  settings.n_randomizations = 7;
  settings.n_top_chains = 6;
  std::vector<std::vector<std::string>> runs;
  for (int run = 0; run < 2; ++run) {
    // The state is reset completely, not only its seed, so both runs start from exactly the same
    // state and their tables must match row for row.
    libs->ranstate = {};
    libs->ranstate.ranseed = -99;
    set_target("MKTAYIAKQRQISFVKSHFSRQ");
    log.clear();
    ASSERT_TRUE(search()) << failure;
    runs.push_back(table_rows());
  }
  EXPECT_EQ(runs[0], runs[1]);
  ASSERT_EQ(runs[0].size(), 6u);
}

// SIGNI recomputed from the same shuffles, for a similarity and a distance
// matrix: (score - mean) / sd and (mean - score) / sd with the N / (N - 1)
// deviation.
TEST_F(SequenceSearchSignificance, SigniFollowsTheShuffledScores)
{
  const std::vector<std::string> chains = {"MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ"};
  ASSERT_TRUE(read_chains(chains));
  const std::string target = "MKTAYIAKQRQLSFVKSHFSRQ";
  const std::string distance = dir.write("dist.mat", blosum62_distance(*libs)).string();
  for (const std::string& matrix : {matrix_name, distance}) {
    SCOPED_TRACE(matrix);
    Array<float, 2> m;
    m.resize({Bounds{1, 21}, Bounds{1, 21}}, false, "test", "m");
    float sign = 0.0f;
    rdlib_routines::rdrrwght(matrix, m, 21, sign, *libs);
    const auto types = [&](const std::string& s) {
      std::vector<std::int32_t> t;
      for (char c : s) t.push_back(libs->ichrtab[static_cast<unsigned char>(c) - 1]);
      return t;
    };
    // Recomputes one alignment score with align_lingp, using a column-major table of matrix
    // values, as the search is expected to do.
    const auto score_of = [&](const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
      const int n = static_cast<int>(a.size()), l = static_cast<int>(b.size());
      std::vector<float> s(static_cast<std::size_t>(n * l));
      for (int j = 0; j < l; ++j)
        for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i + j * n)] = m(a[i], b[j]);
      Array<std::int32_t, 2> ialn;
      float score = 0.0f;
      std::int32_t npos = 0;
      compare_routines::lingp_settings k;
      k.sign = sign;
      // Gaps cost what the matrix's sense says.
      compare_routines::align_lingp(s, n, n, l, sign < 0 ? -11.0f : 40.0f, sign < 0 ? -1.0f : 10.0f, score, ialn, 1, 2,
                                    npos, k);
      return score;
    };
    // Replays the search's shuffles from a copy of the start state. Both chains are shuffled again
    // in each round, starting from the previous round's order rather than from the original.
    random_state replay = libs->ranstate;
    std::vector<std::int32_t> a = types(target), b = types(chains[0]);
    const double score = score_of(a, b);
    double sum = 0, squares = 0;
    const int rounds = 9;
    for (int k = 0; k < rounds; ++k) {
      ssm::seqshuffl(a, replay);
      ssm::seqshuffl(b, replay);
      const double r = score_of(a, b);
      sum += r;
      squares += r * r;
    }
    const double mean = sum / rounds;
    // The population variance times 9/8 (N / (N - 1) with N = 9), which is the sample variance.
    const double sd = std::sqrt((squares / rounds - mean * mean) * rounds / (rounds - 1));
    const double expected = sign < 0 ? (score - mean) / sd : (mean - score) / sd;

    set_target(target);
    settings.rr_file = matrix;
    settings.gap_open = sign < 0 ? -11.0f : 40.0f;
    settings.gap_extend = sign < 0 ? -1.0f : 10.0f;
    settings.n_randomizations = rounds;
    log.clear();
    ASSERT_TRUE(search()) << failure;
    const std::vector<std::string> signi = table_column(9);
    ASSERT_EQ(signi.size(), 1u);
    // The tolerance covers the one decimal printed in the table.
    EXPECT_NEAR(std::stod(signi[0]), expected, 0.051);
    // Equal states afterwards show that the search drew exactly as many numbers as this replay:
    // two shuffles per round.
    EXPECT_EQ(std::memcmp(&replay, &libs->ranstate, sizeof replay), 0);
  }
}

TEST_F(SequenceSearchSignificance, ShuffledScoresThatDoNotVaryEndTheSearch)
{
  // A 1-residue chain in local mode: every shuffle gives the same score.
  ASSERT_TRUE(read_chains({"W"}));
  set_target("ACDWEF");
  settings.local_alignment = true;
  settings.n_randomizations = 3;
  // Fails with message 213, a statistics error code and a message naming chain c1.
  EXPECT_FALSE(search());
  EXPECT_EQ(log.count_message(213), 1);
  GError* err = trv_error_get();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, TRV_STATISTICS_ERROR);
  EXPECT_NE(std::string(err->message).find("c1"), std::string::npos);
  g_error_free(err);
}

TEST_F(SequenceSearchSignificance, WindowSignificance)
{
  // 20 chains: the first chain visited (the longest, chain 10 or 15) fails
  // with its shifted window.
  for (const auto& [longest, lo, hi] : std::vector<std::tuple<int, int, int>>{{10, 1, 21}, {15, 0, 20}}) {
    SCOPED_TRACE(longest);
    std::vector<std::string> chains = random_chains(20, 20, 30, 3);
    // The target appended to one chain makes that chain the longest of the 20, since the others
    // have 20 to 30 residues.
    chains[static_cast<std::size_t>(longest - 1)] += "MKTAYIAKQRQISFVKSHFSRQ";
    ASSERT_TRUE(read_chains(chains));
    set_target("MKTAYIAKQRQISFVKSHFSRQ");
    settings.window_significance = true;
    log.clear();
    EXPECT_FALSE(search());
    ASSERT_EQ(log.count_message(369), 1);
    char window[64];
    // Matches the window as printed in the message, two fields eight characters wide.
    std::snprintf(window, sizeof window, "chains%8d to%8d", lo, hi);
    EXPECT_TRUE(log.contains(window)) << log.text();
  }

  // 21 chains: every window is the whole database; SIGNI3 recomputed for
  // chain 3 over chains 1..21 without itself.
  std::vector<std::string> chains = random_chains(21, 20, 30, 4);
  chains[2] = "MKTAYIAKQRQISFVKSHFSRQ";
  ASSERT_TRUE(read_chains(chains));
  set_target("MKTAYIAKQRQISFVKSHFSRQ");
  settings.window_significance = true;
  settings.local_alignment = true;
  settings.matrix_offset = -1.0f;
  settings.n_top_chains = 21;
  settings.write_table_file = true;
  log.clear();
  ASSERT_TRUE(search()) << failure;
  std::vector<double> score(22), signi3(22);
  std::vector<std::string> signi;
  for (const std::string& row : report_lines(test::read_file(dir.path() / "seqsearch.dat"))) {
    // Fixed columns of a seqsearch.dat row: the chain number after 'c' starts at 17, the score
    // with its point at 49, SIGNI at 58 and SIGNI3 at 72. stoi and stod ignore the padding.
    const int c = std::stoi(row.substr(17, 6));
    score[static_cast<std::size_t>(c)] = std::stod(row.substr(49, 9));
    signi3[static_cast<std::size_t>(c)] = std::stod(row.substr(72, 7));
    signi.push_back(row.substr(58, 7));
  }
  double sum = 0, squares = 0;
  for (int k = 1; k <= 21; ++k)
    if (k != 3) sum += score[static_cast<std::size_t>(k)];
  const double mean = sum / 20;
  for (int k = 1; k <= 21; ++k)
    if (k != 3) squares += (score[static_cast<std::size_t>(k)] - mean) * (score[static_cast<std::size_t>(k)] - mean);
  // SIGNI3 for chain 3: its score minus the mean of the other 20 scores, divided by their sample
  // deviation (squares over 19). The tolerance covers the printed decimal.
  EXPECT_NEAR(signi3[3], (score[3] - mean) / std::sqrt(squares / 19), 0.051);
  // Chain 3 ranks first by SIGNI2; no randomizations: SIGNI 0.
  EXPECT_EQ(table_column(2).front(), "c3");
  for (const auto& s : signi) EXPECT_EQ(s, "    0.0");
}

TEST_F(SequenceSearchSignificance, EqualNeighboursGiveFiniteValues)
{
  // 21 equal chains around one better one: its neighbours do not vary.
  std::vector<std::string> chains(22, "MKTAYIAKQRQISFVKSHFSRQ");
  // Every chain begins with eight G, so all copies are identical. Chain 11 is then restored to the
  // target, making it the only better one.
  for (auto& c : chains) c.replace(0, 8, "GGGGGGGG");
  chains[10] = "MKTAYIAKQRQISFVKSHFSRQ";
  ASSERT_TRUE(read_chains(chains));
  set_target("MKTAYIAKQRQISFVKSHFSRQ");
  settings.window_significance = true;
  // A cut-off no SIGNI3 can pass, so no chain is randomized. The test is about SIGNI2 and SIGNI3
  // staying finite.
  settings.signi3_cutoff = 1e30f;
  settings.n_top_chains = 22;
  ASSERT_TRUE(search()) << failure;
  // Message 213 appears for the neighbours that do not vary, yet the search still succeeds and
  // lists all 22 chains.
  EXPECT_GE(log.count_message(213), 1);
  const auto rows = table_rows();
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(table_column(2).front(), "c11");
  for (const std::string& row : rows) {
    EXPECT_EQ(row.find("NaN"), std::string::npos) << row;
    EXPECT_EQ(row.find("Inf"), std::string::npos) << row;
  }
}

TEST_F(SequenceSearchSignificance, Signi3CutoffChoosesTheChainsToRandomize)
{
  std::vector<std::string> chains = random_chains(21, 20, 30, 8);
  chains[4] = "MKTAYIAKQRQISFVKSHFSRQ";
  ASSERT_TRUE(read_chains(chains));
  set_target("MKTAYIAKQRQISFVKSHFSRQ");
  settings.window_significance = true;
  settings.local_alignment = true;
  settings.matrix_offset = -1.0f;
  settings.n_randomizations = 6;
  settings.n_top_chains = 21;
  settings.signi3_cutoff = 2.0f;
  ASSERT_TRUE(search()) << failure;
  // Column 9 holds SIGNI and column 11 SIGNI3. A chain with SIGNI3 at or below 2.0 must keep SIGNI
  // "0.0"; the others count as randomized.
  const auto signi = table_column(9), signi3 = table_column(11);
  ASSERT_EQ(signi.size(), 21u);
  int randomized = 0;
  for (std::size_t k = 0; k < signi.size(); ++k) {
    if (std::stod(signi3[k]) <= 2.0) {
      EXPECT_EQ(signi[k], "0.0");
    } else {
      ++randomized;
    }
  }
  EXPECT_GE(randomized, 1);
  EXPECT_EQ(table_column(2).front(), "c5");
}

TEST_F(SequenceSearchSignificance, BinaryDatabaseGivesTheSameResults)
{
  const std::vector<std::string> chains = random_chains(23, 15, 40, 9);
  ASSERT_TRUE(read_chains(chains));
  // Each run reseeds and resets the state, so runs on the text and binary databases draw the same
  // shuffles. The very low SIGNI3 cut-off makes every chain be randomized.
  const auto run = [&](int window_size) {
    libs->ranstate = {};
    libs->ranstate.ranseed = -7;
    set_target("MKTAYIAKQRQISFVKSHFSRQ");
    settings.window_significance = true;
    settings.n_randomizations = 6;
    settings.signi3_cutoff = -1e30f;
    settings.n_top_chains = 23;
    settings.window_size = window_size;
    log.clear();
    EXPECT_TRUE(search());
    return table_rows();
  };
  const auto in_memory = run(1);
  sequence_db_window* window = sdr::new_sequence_db_window(*db);
  const std::string binary = (dir.path() / "db.h5").string();
  write_sequence_db_c_(binary, *db, *window);
  sdr::free_sequence_db_window(window, *db);
  ASSERT_TRUE(read(binary, "BINARY"));
  // Window sizes of 1 and 1000 fetch the binary chains one at a time or all at once; both must
  // give the in-memory table.
  EXPECT_EQ(run(1), in_memory);
  EXPECT_EQ(run(1000), in_memory);
  EXPECT_EQ(in_memory.size(), 23u);
}

// ---- report and related groups -----------------------------------------------------

class SequenceSearchReport : public SearchFixture {};

TEST_F(SequenceSearchReport, HeaderTableAndFile)
{
  ASSERT_TRUE(read_chains({"ACDEFGHIKLMNPQRSTVWY", "ACDEFGHIKL"}));
  // A code longer than 10 characters is cut.
  set_target("ACDEFGHIKLMNPQRSTVWY", "averylongtargetcode");
  settings.n_top_chains = 30;
  settings.write_table_file = true;
  // SIGNI2 is -999.0 without window significance, so no chain passes these cut-offs, and
  // absent.grp is never needed.
  settings.signif_cutoff = {4.0f, 5.0f};
  // Old contents that the search must replace: the file is compared with exactly the two rows
  // afterwards.
  dir.write("seqsearch.dat", "old contents\n");
  const std::string rr = matrix_name;
  ASSERT_TRUE(search()) << failure;
  const std::string expected_header =
      "\n\n\nSearching a list of chains for similarity with a given sequence:\n\n"
      "   Target sequence       : averylongtargetcode";
  const auto& records = log.records();
  // The header is one log record; the parameters, the table heading and each row follow as
  // separate records.
  const auto header = std::find(records.begin(), records.end(), expected_header);
  ASSERT_NE(header, records.end()) << log.text();
  ASSERT_LT(header + 3, records.end());
  EXPECT_EQ(*(header + 1), "   Number of test chains :        2\n"
                           "   Residue-residue metric: " +
                               rr +
                               "\n"
                               "   Gap penalties U, V    :   -11.00   -1.00\n"
                               "   Randomizations        :        0\n"
                               "   +/- range for sig2&3  :       10\n"
                               "   SIGNIF_CUTOFF         :     4.00    5.00\n"
                               "   Top chains are listed :       30\n"
                               "   (see the corresponding $ROZOVEDAVO/trvlib/seqfilt_*.grp \n"
                               "    file for more related PDB codes)\n\n");
  EXPECT_EQ(*(header + 2), "RELATED_SEQUENCES\n\n"
                           "   # CODE_1      CODE_2 LEN1 LEN2 NID   %ID   %ID    SCORE  SIGNI SIGNI2 SIGNI3\n" +
                               std::string(80, '-'));
  const std::string row1 = "   1 averylongt c1        20   20  20 100.0 100.0     116.    0.0 -999.0 -999.0";
  // c2 has 10 residues, all identical to the target: 10 of the longer 20 gives 50.0, and 10 of the
  // shorter 10 gives 100.0.
  const std::string row2 = "   2 averylongt c2        20   10  10  50.0 100.0      36.    0.0 -999.0 -999.0";
  EXPECT_EQ(*(header + 3), row1);
  EXPECT_EQ(*(header + 4), row2);
  EXPECT_EQ(test::read_file(dir.path() / "seqsearch.dat"), row1 + "\n" + row2 + "\n");
}

TEST_F(SequenceSearchReport, NoTopChainsGivesAnEmptyTableAndFile)
{
  ASSERT_TRUE(read_chains({"ACDEFGHIKL", "ACDEFGHIKL"}));
  // The gap is removed from the target: 10 residues, numbered 1 to 10 in the alignment afterwards.
  set_target("AC-DEFGHIKL");
  settings.n_top_chains = 0;
  settings.write_table_file = true;
  // Any SIGNI2 would pass these cut-offs, but no chain is listed, so the group step adds nothing.
  settings.signif_cutoff = {-1e30f, 1e30f};
  ASSERT_TRUE(search()) << failure;
  EXPECT_TRUE(table_rows().empty());
  EXPECT_EQ(test::read_file(dir.path() / "seqsearch.dat"), "");
  EXPECT_EQ(aln->nseq, 1);
  EXPECT_EQ(aln->naln, 10);
  EXPECT_EQ(entry_text(1), "ACDEFGHIKL");
  EXPECT_EQ(aln->seq(1).nres, 10);
  EXPECT_EQ(test::entry_column(*aln, 1), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(SequenceSearchReport, UnwritableTableFileFailsAfterTheLogTable)
{
  ASSERT_TRUE(read_chains({"ACDEFGHIKL"}));
  set_target("ACDEFGHIKL");
  // A directory named seqsearch.dat cannot be opened as the table file; the log table must already
  // be printed when the search fails.
  std::filesystem::create_directory(dir.path() / "seqsearch.dat");
  settings.write_table_file = true;
  EXPECT_FALSE(search());
  EXPECT_EQ(table_rows().size(), 1u);
}

class SequenceSearchGroups : public SearchFixture {
protected:
  void SetUp() override
  {
    // Runs the clustering command at 70 % identity over the planted families. Its groups file is
    // written into the current directory, and this test's group step reads it.
    SearchFixture::SetUp();
    planted = (std::filesystem::path(TRV_TEST_DATA_DIR) / "seqdb" / "planted_families.pir").string();
    ASSERT_TRUE(read(planted, "PIR"));
    // The groups file of the clustering command over the same database.
    sequence_db_window* w1 = sdr::new_sequence_db_window(*db);
    sequence_db_window* w2 = sdr::new_sequence_db_window(*db);
    seqfilter_module::seqfilter(-11.0f, -1.0f, 0.0f, blosum62_matrix(), 70, 30, *db, "families.grp", "families.rep", *w1,
                                *w2, 10, *libs);
    sdr::free_sequence_db_window(w2, *db);
    sdr::free_sequence_db_window(w1, *db);
    settings.groups_file = "families.grp";
    settings.group_sequences_file = planted;
    settings.n_top_chains = 25;
    settings.local_alignment = true;
    settings.matrix_offset = -1.0f;
  }
  // The residues of entry `code` of the planted file.
  std::string planted_sequence(const std::string& code)
  {
    // Skips the entry's header line and its description line, then collects residues up to '*',
    // dropping the newlines.
    const std::string text = test::read_file(planted);
    std::size_t at = text.find(">P1;" + code + "\n");
    at = text.find('\n', text.find('\n', at) + 1) + 1;
    std::string residues;
    for (; text[at] != '*'; ++at)
      if (text[at] != '\n') residues += text[at];
    return residues;
  }
  std::vector<std::string> entry_codes()
  {
    std::vector<std::string> out;
    // Entry codes in alignment order, target included when it is still present.
    for (int e = 1; e <= aln->nseq; ++e) out.push_back(aln->alnseq(e).code);
    return out;
  }
  std::string planted;
};

// Chains qualify by SIGNI2 (above the first cut-off, less than the second
// below the top chain's); a qualifying representative brings its members
// in group order, a qualifying member alone gives 371.
TEST_F(SequenceSearchGroups, QualifyingRepresentativesBringTheirGroups)
{
  std::map<std::string, std::vector<std::string>> group_of;
  // Each line is a representative, " : " and its members. The key is the first word, and the
  // members are the words after the colon, the representative itself among them.
  for (const std::string& line : report_lines(test::read_file(dir.path() / "families.grp"))) {
    std::istringstream words(line.substr(line.find(':') + 1));
    auto& members = group_of[line.substr(0, line.find(' '))];
    for (std::string w; words >> w;) members.push_back(w);
  }
  set_target(planted_sequence("f90a"));
  settings.window_significance = true;
  settings.signif_cutoff = {1.0f, 3.0f};
  ASSERT_TRUE(search()) << failure;
  const auto codes = table_column(2);
  const auto signi2 = table_column(10);
  ASSERT_EQ(codes.size(), 25u);
  const double ref = std::stod(signi2[0]);
  std::vector<std::string> expected;
  int groups = 0, members_only = 0;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const double v = std::stod(signi2[k]);
    // Qualifies when SIGNI2 is above the first cut-off (1.0) and less than the second (3.0) below
    // the top row's SIGNI2.
    if (!(v > 1.0 && ref - v < 3.0)) continue;
    const auto g = group_of.find(codes[k]);
    // A qualifying chain that leads no group only gives message 371 and adds no entries.
    if (g == group_of.end()) {
      ++members_only;
      continue;
    }
    ++groups;
    // Members are expected in the order of the table's representatives, and within each group in
    // the order of its line.
    expected.insert(expected.end(), g->second.begin(), g->second.end());
  }
  ASSERT_GE(groups, 1);
  EXPECT_GE(members_only, 1);
  EXPECT_EQ(log.count_message(370), groups);
  EXPECT_EQ(log.count_message(371), members_only);
  EXPECT_EQ(entry_codes(), expected);
  for (int e = 1; e <= aln->nseq; ++e) {
    const std::string residues = planted_sequence(expected[static_cast<std::size_t>(e - 1)]);
    EXPECT_EQ(aln->seq(e).nres, static_cast<int>(residues.size()));
    EXPECT_EQ(aln->seq(e).nseg, 1);
    // The last residue of each added entry has a positive alignment position, so the whole chain
    // was placed in the alignment.
    EXPECT_EQ(aln->invaln(aln->seq(e).nres, e) > 0, true);
  }
}

TEST_F(SequenceSearchGroups, NoQualifyingChainNeverOpensTheGroupsFile)
{
  set_target(planted_sequence("f90a"));
  settings.groups_file = "absent.grp";
  // No chain can pass these cut-offs, so the missing groups file is never opened and the search
  // succeeds.
  settings.signif_cutoff = {1e30f, 1e30f};
  ASSERT_TRUE(search()) << failure;
  EXPECT_EQ(aln->nseq, 1);
  EXPECT_EQ(entry_text(1), planted_sequence("f90a"));

  // A qualifying chain with a missing groups file fails after the report.
  set_target(planted_sequence("f90a"));
  // Every listed chain now qualifies, so opening the missing file fails, after all 25 rows are
  // printed.
  settings.signif_cutoff = {-1e30f, 1e30f};
  log.clear();
  EXPECT_FALSE(search());
  EXPECT_EQ(table_rows().size(), 25u);
}

TEST_F(SequenceSearchGroups, GroupLinesAreCutAndQuotesAreOrdinary)
{
  // A line beyond the reader's 16384 characters is cut with a warning; the
  // representative's line gives its first 80 members, an unpaired quote
  // being part of a code. Codes the PIR file lacks stay without residues.
  std::string line = "c1 : o'dd";
  // 85 members follow the colon: o'dd and m1 to m84.
  for (int k = 1; k <= 84; ++k) line += " m" + std::to_string(k);
  // The first line, over 17,000 characters, gives the truncation warning. The second line is the
  // group of c1, the only chain, which qualifies under the open cut-offs below.
  dir.write("big.grp", "x :" + std::string(17000, 'y') + "\n" + line + "\n");
  std::string pir;
  // Only m1 to m80 have residues. o'dd has none, and only the first 80 members (o'dd and m1 to
  // m79) are taken.
  for (int k = 1; k <= 80; ++k)
    pir += ">P1;m" + std::to_string(k) + "\nsequence:m" + std::to_string(k) + ":::::::-1.00:-1.00\nACDE*\n\n";
  dir.write("members.pir", pir);
  ASSERT_TRUE(read_text(pir_of({"ACDEFGHIKL"}), "PIR"));
  set_target("ACDEFGHIKL");
  settings.groups_file = "big.grp";
  settings.group_sequences_file = "members.pir";
  settings.signif_cutoff = {-1e30f, 1e30f};
  ASSERT_TRUE(search()) << failure;
  EXPECT_TRUE(log.contains("will only read the first 16384 characters"));
  ASSERT_EQ(aln->nseq, 80);
  const auto codes = entry_codes();
  EXPECT_EQ(codes.front(), "o'dd");
  EXPECT_EQ(codes.back(), "m79");
  EXPECT_GE(aln->maxseq, 90);
  // o'dd is missing from members.pir, so its entry holds no residues. The other 79 have the four
  // residues ACDE.
  EXPECT_EQ(aln->seq(1).nres, 0);
  for (int e = 2; e <= 80; ++e) EXPECT_EQ(aln->seq(e).nres, 4);
}

}  // namespace
