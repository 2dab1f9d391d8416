// Clustering a sequence database by identity: the local alignment kernel
// and its identity, the bounds that screen pairs, the groups over planted
// families, the representatives, the files, the same files from a database
// in memory and in a binary file, and the same files from the screened and
// the plain path.
#include "seqdb/seqfilter_module.hpp"

#include "objects/dynmem_common.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/sequence_db_routines.hpp"
#include "support/seqdb_fixtures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

using namespace trv;
namespace sfm = trv::seqfilter_module;
namespace sdr = trv::sequence_db_routines;

namespace {

// A similarity matrix over the twenty standard types: `same` on the
// diagonal, `other` elsewhere.
std::string flat_matrix(int same, int other)
{
  const std::string codes = "ACDEFGHIKLMNPQRSTVWY";
  std::string text = "#SIMILARITY\n" + codes + "\n";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    for (std::size_t j = 0; j < codes.size(); ++j) text += std::to_string(i == j ? same : other) + " ";
    text += "\n";
  }
  return text;
}

std::string blosum62() { return (test::trvlib_dir() / "blosum62.sim.mat").string(); }

std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class SeqfilterKernel : public test::SeqdbFixture {
protected:
  std::vector<std::int32_t> types(const std::string& letters)
  {
    std::vector<std::int32_t> out;
    for (char c : letters) out.push_back(libs->ichrtab[static_cast<unsigned char>(c) - 1]);
    return out;
  }
  // The flat 21 x 21 matrix: `same` on the diagonal of 1..20, `other` else.
  static std::vector<std::int32_t> flat(int same, int other)
  {
    std::vector<std::int32_t> w(21 * 21, other);
    for (int x = 0; x < 20; ++x) w[static_cast<std::size_t>(x * 22)] = same;
    return w;
  }
  std::vector<std::pair<int, int>> pairs_of(int npairs)
  {
    std::vector<std::pair<int, int>> out;
    for (int k = 1; k <= npairs; ++k) out.emplace_back(ialn(k, 1), ialn(k, 2));
    return out;
  }
  Array<std::int32_t, 2> ialn;
  Array<std::int32_t, 1> trace;
};

TEST_F(SeqfilterKernel, HandComputedPairs)
{
  using P = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    std::string a, b;
    int o, go, ge;
    int score;
    P pairs;
    float identity;
  };
  const std::vector<Case> cases = {
      {"identical", "ACDE", "ACDE", 0, -3, -1, 40, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 100.0f},
      // One residue of b without partner: a gap of length 1 costs go + ge.
      {"insertion in b", "ACDEFGHIKL", "ACDEFPGHIKL", 0, -3, -1, 96,
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {0, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}}, 100.0f},
      {"insertion in a", "ACDEFPGHIKL", "ACDEFGHIKL", 0, -3, -1, 96,
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 0}, {7, 6}, {8, 7}, {9, 8}, {10, 9}, {11, 10}}, 100.0f},
      // A gap of length 3 scores go + 3 ge.
      {"longer gap", "ACDEFGHIKL", "ACDEFPPPGHIKL", 0, -3, -1, 94,
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {0, 6}, {0, 7}, {0, 8}, {6, 9}, {7, 10}, {8, 11}, {9, 12}, {10, 13}},
       100.0f},
      // A gap too dear: the first best cell reached ends the alignment.
      {"gap too dear", "ACDEFGHIKL", "ACDEFPGHIKL", 0, -45, -6, 50, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, 50.0f},
      {"first best cell", "AC", "ACAC", 0, -3, -1, 20, {{1, 1}, {2, 2}}, 100.0f},
      {"no positive cell", "AAA", "CCC", 0, -3, -1, 0, {}, 0.0f},
      {"offset lowers every cell", "ACDE", "ACDE", -10, -3, -1, 0, {}, 0.0f},
      // Identity over the shorter chain's full length.
      {"short local match", "WWWWWACDEF", "GGGGGGGGGGACDEFGGGGGGGGGGGGGGG", 0, -30, -10, 50,
       {{6, 11}, {7, 12}, {8, 13}, {9, 14}, {10, 15}}, 50.0f},
  };
  const std::vector<std::int32_t> w = flat(10, -10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int32_t> a = types(c.a), b = types(c.b);
    std::int32_t npairs = -1;
    const std::int32_t score = sfm::align_lingp_sw(a, b, w, c.o, c.go, c.ge, true, ialn, npairs, trace);
    EXPECT_EQ(score, c.score);
    EXPECT_EQ(pairs_of(npairs), c.pairs);
    std::int32_t identical = -1, aligned = -1;
    float identity = -1.0f;
    sfm::get_id_eqv(ialn, npairs, a, b, identical, aligned, identity);
    EXPECT_FLOAT_EQ(identity, c.identity);
  }
}

TEST_F(SeqfilterKernel, TiesPreferTheDiagonalThenTheGapAlongB)
{
  // a = "AC", b = "AAC": the path may align a's A with either A of b; the
  // first best cell (b positions outer) is (2, 3) and from there the
  // diagonal is taken before any gap.
  const std::vector<std::int32_t> w = flat(10, -10);
  std::int32_t npairs = 0;
  EXPECT_EQ(sfm::align_lingp_sw(types("AC"), types("AAC"), w, 0, -3, -1, true, ialn, npairs, trace), 20);
  EXPECT_EQ(pairs_of(npairs), (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}}));
  // Equal gap scores both ways: a residue of each without partner between
  // the matches; the gap along b (vertical) is chosen before the one along a.
  const std::vector<std::int32_t> w2 = flat(10, -20);
  EXPECT_EQ(sfm::align_lingp_sw(types("ACWDE"), types("ACYDE"), w2, 0, -2, -1, true, ialn, npairs, trace), 34);
  EXPECT_EQ(pairs_of(npairs), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 0}, {0, 3}, {4, 4}, {5, 5}}));
}

TEST_F(SeqfilterKernel, BranchFreeLoopMatchesThePlainLoop)
{
  // Random matrices and chains under ordinary and odd gap settings (a free
  // or rewarding gap opening, no extension cost, an offset): the same
  // score, end and aligned pairs as the plain loop.
  std::mt19937 rng(1114);
  std::uniform_int_distribution<int> value(-4, 6), type(1, 21), length(0, 90);
  struct Setting {
    int o, go, ge;
  };
  Array<std::int32_t, 2> plain_ialn;
  Array<std::int32_t, 1> plain_trace;
  for (const Setting c : {Setting{0, -3, -1}, Setting{0, -11, -1}, Setting{-2, 0, -1}, Setting{1, 2, -1},
                          Setting{0, -1, 0}, Setting{-1, -4, -2}})
    for (int round = 0; round < 25; ++round) {
      std::vector<std::int32_t> w(21 * 21);
      for (auto& x : w) x = value(rng);
      std::vector<std::int32_t> a(static_cast<std::size_t>(length(rng))), b(static_cast<std::size_t>(length(rng)));
      for (auto& t : a) t = type(rng);
      for (auto& t : b) t = round % 2 == 0 || a.empty() ? type(rng) : a[static_cast<std::size_t>(type(rng)) % a.size()];
      SCOPED_TRACE(std::to_string(c.o) + " " + std::to_string(c.go) + " " + std::to_string(c.ge) + " round " +
                   std::to_string(round));
      std::int32_t n1 = -1, n2 = -2;
      EXPECT_EQ(sfm::align_lingp_sw(a, b, w, c.o, c.go, c.ge, true, ialn, n1, trace),
                sfm::align_lingp_sw_plain(a, b, w, c.o, c.go, c.ge, true, plain_ialn, n2, plain_trace));
      ASSERT_EQ(n1, n2);
      for (int k = 1; k <= n1; ++k) {
        EXPECT_EQ(ialn(k, 1), plain_ialn(k, 1));
        EXPECT_EQ(ialn(k, 2), plain_ialn(k, 2));
      }
    }
}

TEST_F(SeqfilterKernel, BoundsHoldAndMatchPlainCounts)
{
  // Random types 1..21 over lengths across the 64-bit words, against the
  // plain LCS table and plain type counts; the identical pairs of the local
  // alignment never exceed either bound.
  std::mt19937 rng(111);
  std::uniform_int_distribution<int> any_type(1, 21), few_types(19, 21);
  const auto chain = [&](int length, bool few) {
    std::vector<std::int32_t> out(static_cast<std::size_t>(length));
    for (auto& t : out) t = few ? few_types(rng) : any_type(rng);
    return out;
  };
  const auto plain_lcs = [](const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
    std::vector<std::vector<int>> l(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t p = 1; p <= a.size(); ++p)
      for (std::size_t q = 1; q <= b.size(); ++q)
        l[p][q] = a[p - 1] == b[q - 1] ? l[p - 1][q - 1] + 1 : std::max(l[p - 1][q], l[p][q - 1]);
    return l[a.size()][b.size()];
  };
  const std::vector<std::int32_t> w = flat(5, -4);
  sfm::identity_bound bound;
  sfm::identity_bound::type_counts counts{};
  for (const int m : {0, 1, 2, 63, 64, 65, 128, 130, 200})
    for (const int n : {0, 1, 64, 97, 260})
      for (const bool few : {false, true}) {
        SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n) + (few ? " of 3 types" : ""));
        const std::vector<std::int32_t> a = chain(m, few), b = chain(n, few);
        bound.set_first(a, w, 0);
        sfm::identity_bound::count_types(b, counts);
        long shared = 0;
        bool positive = false;  // only the diagonal of types 1..20 scores above 0
        for (int t = 1; t <= 21; ++t) {
          const long common = std::min(std::count(a.begin(), a.end(), t), std::count(b.begin(), b.end(), t));
          shared += common;
          positive = positive || (t <= 20 && common > 0);
        }
        const std::int32_t lcs = bound.common_subsequence(b);
        EXPECT_EQ(lcs, plain_lcs(a, b));
        EXPECT_EQ(bound.shared_types(counts), shared);
        EXPECT_EQ(bound.surely_positive(counts), positive);
        std::int32_t npairs = 0, identical = 0, aligned = 0;
        float identity = 0.0f;
        if (sfm::align_lingp_sw(a, b, w, 0, -3, -1, true, ialn, npairs, trace) > 0) {
          sfm::get_id_eqv(ialn, npairs, a, b, identical, aligned, identity);
          EXPECT_LE(identical, lcs);
        }
      }
}

class Seqfilter : public test::SeqdbFixture {
protected:
  void SetUp() override
  {
    test::SeqdbFixture::SetUp();
    planted = (std::filesystem::path(TRV_TEST_DATA_DIR) / "seqdb" / "planted_families.pir").string();
  }
  // Runs the command through two windows of the database; false when it failed.
  bool filter(float go, float ge, float offset, const std::string& matrix, int identity, int length_difference,
              int window_size = 10, const std::string& groups = "groups", const std::string& reps = "reps",
              bool screen_pairs = true)
  {
    sequence_db_window* w1 = sdr::new_sequence_db_window(*db);
    sequence_db_window* w2 = sdr::new_sequence_db_window(*db);
    bool ok = true;
    try {
      sfm::seqfilter(go, ge, offset, matrix, identity, length_difference, *db, path(groups), path(reps), *w1, *w2,
                     window_size, *libs, screen_pairs);
    } catch (const Failure&) {
      ok = false;
    }
    sdr::free_sequence_db_window(w2, *db);
    sdr::free_sequence_db_window(w1, *db);
    return ok;
  }
  // Group lines as member lists (the representative first).
  std::vector<std::vector<std::string>> groups_read(const std::string& name = "groups")
  {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : lines_of(test::read_file(path(name)))) {
      std::istringstream words(line);
      std::vector<std::string> group;
      for (std::string w; words >> w;) group.push_back(w);
      out.push_back(group);
    }
    return out;
  }
  std::string planted;
};

TEST_F(Seqfilter, PlantedFamiliesGroupAroundTheirFirstChain)
{
  ASSERT_TRUE(read(planted, "PIR"));
  ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 70, 30));
  const auto groups = groups_read();
  std::map<std::string, std::size_t> group_of;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    ASSERT_GE(groups[g].size(), 3u);
    EXPECT_EQ(groups[g][1], ":");
    for (std::size_t k = 2; k < groups[g].size(); ++k) {
      EXPECT_EQ(group_of.count(groups[g][k]), 0u) << groups[g][k] << " in two groups";
      group_of[groups[g][k]] = g;
    }
  }
  EXPECT_EQ(group_of.size(), 25u);
  // The 90 % family is one group, the twins another; the 30 % copies stay apart.
  EXPECT_EQ(group_of["f90a"], group_of["f90b"]);
  EXPECT_EQ(group_of["f90a"], group_of["f90c"]);
  EXPECT_EQ(group_of["f90a"], group_of["f90d"]);
  EXPECT_EQ(group_of["twin1"], group_of["twin2"]);
  EXPECT_NE(group_of["f30a"], group_of["f30b"]);
  EXPECT_NE(group_of["f30a"], group_of["f30c"]);
  // Representatives: the smallest resolution in (0, 100), the earlier on
  // ties (f90b and f90d have 1.9, f90a 2.8, f90c 0.0).
  const auto& f90 = groups[group_of["f90a"]];
  std::string expected_rep;
  for (std::size_t k = 2; k < f90.size() && expected_rep.empty(); ++k)
    if (f90[k] == "f90b" || f90[k] == "f90d") expected_rep = f90[k];
  EXPECT_EQ(f90[0], expected_rep);
  const auto& twins = groups[group_of["twin1"]];
  EXPECT_EQ(twins[0], twins[2]);  // 150.0 and -1.0: no resolution in (0, 100)
  EXPECT_EQ(lines_of(test::read_file(path("reps"))).size(), groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g)
    EXPECT_EQ(lines_of(test::read_file(path("reps")))[g], groups[g][0]);
}

TEST_F(Seqfilter, GapScoresAndOffsetAreRoundedHalvesAwayFromZero)
{
  const std::string matrix = dir.write("flat.mat", flat_matrix(10, -10)).string();
  ASSERT_TRUE(read_text(">one\nACDEFGHIKL\n>two\nACDEFPGHIKL\n", "FASTA"));
  // One gap costs go + ge: -51 (rounded from -45.5 and -4.5) leaves the best
  // local score at 50 (identity 50 %); -49 (from -45.4 and -4.4) gives 51.
  struct Case {
    float go, ge;
    std::size_t groups;
  };
  for (const Case& c : {Case{-45.5f, -4.5f, 2}, Case{-45.4f, -4.4f, 1}, Case{-2.5f, -0.5f, 1}}) {
    SCOPED_TRACE(c.go);
    ASSERT_TRUE(filter(c.go, c.ge, 0.0f, matrix, 60, 30));
    EXPECT_EQ(groups_read().size(), c.groups);
  }
  // A pair of one residue each scores 1 + o: an offset of -0.5 rounds to
  // -1 (no positive score, identity 0), one of -0.4 to 0.
  const std::string small = dir.write("small.mat", flat_matrix(1, -10)).string();
  ASSERT_TRUE(read_text(">p\nA\n>q\nA\n", "FASTA"));
  for (const auto& [offset, groups, warnings] : {std::tuple{-0.5f, 2u, 1}, std::tuple{-0.4f, 1u, 0}}) {
    log.clear();
    ASSERT_TRUE(filter(-3.0f, -1.0f, offset, small, 100, 30));
    EXPECT_EQ(groups_read().size(), groups);
    EXPECT_EQ(log.count_message(368), warnings);
  }
}

TEST_F(Seqfilter, LengthFilterAndCutOffBounds)
{
  std::string text;
  for (const int n : {100, 140, 300, 340}) text += ">a" + std::to_string(n) + "\n" + std::string(n, 'A') + "\n";
  ASSERT_TRUE(read_text(text, "FASTA"));
  ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 100, 30));
  EXPECT_EQ(test::read_file(path("groups")), "a100 : a100\na140 : a140\na300 : a300 a340\n");
  EXPECT_EQ(test::read_file(path("reps")), "a100\na140\na300\n");
  // Every chain alone: no pair aligned, or no identity reaching the cut-off.
  for (const auto& [identity, length_difference] : {std::pair{101, 30}, std::pair{0, 0}, std::pair{50, -5}}) {
    ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), identity, length_difference));
    EXPECT_EQ(test::read_file(path("groups")), "a100 : a100\na140 : a140\na300 : a300\na340 : a340\n");
  }
}

TEST_F(Seqfilter, PairsWithoutPositiveScoresWarnTwentyTimes)
{
  ASSERT_TRUE(read(planted, "PIR"));
  ASSERT_TRUE(filter(-11.0f, -1.0f, -100.0f, blosum62(), 30, 1000));
  EXPECT_EQ(log.count_message(368), 20);
  EXPECT_TRUE(log.contains("with matrix offset"));
  EXPECT_TRUE(log.contains("-100."));
  EXPECT_EQ(groups_read().size(), 25u);
}

TEST_F(Seqfilter, ProgressLinesAndLargeGroups)
{
  std::string text;
  for (int i = 1; i <= 250; ++i) text += ">s" + std::to_string(i) + "\nACD\n";
  ASSERT_TRUE(read_text(text, "FASTA"));
  ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 101, 30));
  std::vector<std::string> progress;
  for (const std::string& r : log.records())
    if (r.starts_with("PROGRESS:")) progress.push_back(r);
  EXPECT_EQ(progress, (std::vector<std::string>{"PROGRESS: GROUPS = 0 NUM_CLUSTERED_SEQS = 0",
                                                "PROGRESS: GROUPS = 100 NUM_CLUSTERED_SEQS = 100",
                                                "PROGRESS: GROUPS = 200 NUM_CLUSTERED_SEQS = 200"}));

  // 600 identical chains: one group, members in order.
  text.clear();
  for (int i = 1; i <= 600; ++i) text += ">s" + std::to_string(i) + "\nACD\n";
  ASSERT_TRUE(read_text(text, "FASTA"));
  ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 90, 30));
  const auto groups = groups_read();
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].size(), 602u);
  EXPECT_EQ(groups[0][2], "s1");
  EXPECT_EQ(groups[0][501], "s500");
  EXPECT_EQ(groups[0][601], "s600");
}

TEST_F(Seqfilter, BinaryCopiesGiveTheSameFiles)
{
  ASSERT_TRUE(read(planted, "PIR"));
  ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 40, 30, 10, "groups.mem", "reps.mem"));
  write_sequence_db_c_(path("planted.h5"), *db, *db->window);
  ASSERT_TRUE(read(path("planted.h5"), "BINARY"));
  for (const int window_size : {1, 7, 1000}) {
    SCOPED_TRACE(window_size);
    ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 40, 30, window_size));
    EXPECT_EQ(test::read_file(path("groups")), test::read_file(path("groups.mem")));
    EXPECT_EQ(test::read_file(path("reps")), test::read_file(path("reps.mem")));
    EXPECT_EQ(dynmem_common::first_sequence_db_window, nullptr);
  }
  ASSERT_FALSE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 40, 30, 0, "g0", "r0"));
  EXPECT_EQ(log.count_message(951), 1);
  EXPECT_FALSE(std::filesystem::exists(path("g0")));
}

TEST_F(Seqfilter, ScreenedPairsGiveThePlainGroups)
{
  // Families whose members sit within a few percent of 40, 60 and 90 %
  // identity to their seed (substitutions, and a short insertion or
  // deletion in some), unrelated chains, and chains of A, I and V only,
  // which score nothing with an offset of -4 and so warn; shuffled. The
  // screened path must give the plain path's files and log at each cut-off.
  const unsigned seed = 20261214;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::string residues = "ACDEFGHIKLMNPQRSTVWY";
  std::uniform_int_distribution<int> residue(0, 19), seed_length(40, 90), indel(0, 3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto random_chain = [&](int length) {
    std::string out;
    for (int k = 0; k < length; ++k) out += residues[static_cast<std::size_t>(residue(rng))];
    return out;
  };
  std::vector<std::string> chains;
  for (const int edge : {40, 60, 90})
    for (int family = 0; family < 4; ++family) {
      const std::string first = random_chain(seed_length(rng));
      chains.push_back(first);
      for (int member = 0; member < 5; ++member) {
        std::string copy = first;
        const double keep = (edge + 8.0 * unit(rng) - 4.0) / 100.0;
        for (char& c : copy)
          if (unit(rng) > keep) c = residues[static_cast<std::size_t>(residue(rng))];
        const int shift = indel(rng);
        if (shift == 1) copy.insert(copy.size() / 2, random_chain(2));
        if (shift == 2) copy.erase(copy.size() / 3, 2);
        chains.push_back(copy);
      }
    }
  for (int k = 0; k < 10; ++k) chains.push_back(random_chain(seed_length(rng)));
  std::uniform_int_distribution<int> aiv(0, 2);
  for (int k = 0; k < 8; ++k) {
    std::string low;
    for (int r = seed_length(rng); r > 0; --r) low += "AIV"[aiv(rng)];
    chains.push_back(low);
  }
  std::shuffle(chains.begin(), chains.end(), rng);
  std::string text;
  for (std::size_t k = 0; k < chains.size(); ++k) text += ">c" + std::to_string(k + 1) + "\n" + chains[k] + "\n";
  ASSERT_TRUE(read_text(text, "FASTA"));
  struct Case {
    int identity;
    float offset;
  };
  for (const Case c : {Case{40, 0.0f}, Case{60, 0.0f}, Case{90, 0.0f}, Case{40, -4.0f}}) {
    SCOPED_TRACE(std::to_string(c.identity) + " % with offset " + std::to_string(c.offset));
    log.clear();
    ASSERT_TRUE(filter(-11.0f, -1.0f, c.offset, blosum62(), c.identity, 30, 10, "groups.plain", "reps.plain", false));
    const std::vector<std::string> plain_log = log.records();
    log.clear();
    ASSERT_TRUE(filter(-11.0f, -1.0f, c.offset, blosum62(), c.identity, 30, 10, "groups", "reps", true));
    EXPECT_EQ(test::read_file(path("groups")), test::read_file(path("groups.plain")));
    EXPECT_EQ(test::read_file(path("reps")), test::read_file(path("reps.plain")));
    EXPECT_EQ(log.records(), plain_log);
    // The families make groups of several members, and the offset warns.
    EXPECT_LT(groups_read().size(), chains.size());
    if (c.offset < 0.0f) EXPECT_EQ(log.count_message(368), 20);
  }
}

TEST_F(Seqfilter, EmptyDatabasesAndBadInput)
{
  ASSERT_TRUE(read_text("", "FASTA"));
  ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 40, 30));
  EXPECT_EQ(test::read_file(path("groups")), "");
  EXPECT_EQ(test::read_file(path("reps")), "");

  // Types outside the matrix: a character without a type, a modified
  // residue, and a byte of no type in a binary file.
  ASSERT_TRUE(read_text(">x\nAC#mDE\n>y\nACMMDE\n", "FASTA"));
  ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 60, 30));
  EXPECT_EQ(test::read_file(path("groups")), "x : x y\n");
  auto binary = test::BinaryDatabase::of_lengths({6, 6});
  binary.seqdb[2] = 200;
  binary.seqdb[3] = 0;
  binary.write(path("odd.h5"));
  ASSERT_TRUE(read(path("odd.h5"), "BINARY"));
  ASSERT_TRUE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 10, 30));

  // Failures before any file is written.
  trv_error_clear();
  EXPECT_FALSE(filter(-11.0f, -1.0f, 0.0f, path("absent.mat"), 40, 30, 10, "g1", "r1"));
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  EXPECT_FALSE(std::filesystem::exists(path("g1")));
  auto corrupt = test::BinaryDatabase::of_lengths({5, 5, 5});
  corrupt.iseqdb = {1, 7, 11};
  corrupt.write(path("corrupt.h5"));
  ASSERT_TRUE(read(path("corrupt.h5"), "BINARY"));
  EXPECT_FALSE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 40, 30, 10, "g2", "r2"));
  EXPECT_EQ(test::current_error().code, TRV_FILE_FORMAT_ERROR);
  EXPECT_FALSE(std::filesystem::exists(path("g2")));
  ASSERT_TRUE(read_text(">x\nAC\n", "FASTA"));
  EXPECT_FALSE(filter(-11.0f, -1.0f, 0.0f, blosum62(), 40, 30, 10, "no/dir/g3", "r3"));
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
}

}  // namespace
