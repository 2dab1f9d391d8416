// Iterative profile building: the hits added as rows (with and without new
// positions), the integer scale, the command's edge cases, failures that
// leave the profile consistent, the files and log lines, and a build with
// statistics over a seeded database with a planted family.
#include "profiles/build_profile_module.hpp"

#include "objects/memory_profile.hpp"
#include "profiles/profile_routines.hpp"
#include "runtime/format_fields.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/sequence_db_routines.hpp"
#include "support/profile_fixtures.hpp"
#include "support/seqdb_fixtures.hpp"
#include "support/seqdb_generator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace bpm = build_profile_module;

// The BLOSUM62 similarity file in the library directory is the matrix for every build here.
std::string blosum62() { return (test::trvlib_dir() / "blosum62.sim.mat").string(); }

// Splits text at newlines. A final line without a newline is kept, and no empty element follows a
// trailing newline.
std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class BuildFixture : public test::SeqdbFixture {
protected:
  void SetUp() override
  {
    test::SeqdbFixture::SetUp();
    gap = libs->igaptyp;
  }
  // ichrtab is indexed by character code minus one.
  std::int32_t type(char c) { return libs->ichrtab[static_cast<unsigned char>(c) - 1]; }
  std::vector<std::int32_t> types(const std::string& s)
  {
    std::vector<std::int32_t> out;
    for (char c : s) out.push_back(type(c));
    return out;
  }
  // Row k of the profile, '-' for the gap type and '*' for the mark.
  std::string row(int k, int npos)
  {
    std::string s;
    for (int p = 1; p <= npos; ++p) {
      const int t = prof->sprofile(p, k);
      // A cell is shown as '-' for the gap type, as '*' for inserted_mark, and otherwise as its
      // residue letter.
      s += t == gap ? '-' : t == bpm::inserted_mark ? '*' : atom_residue_routines::int2chr(t, *libs);
    }
    return s;
  }
  // Pairs as ialn rows.
  static void set_pairs(Array<std::int32_t, 2>& ialn, const std::vector<std::pair<int, int>>& pairs)
  {
    // The array has five spare rows past the pairs. Column 1 holds the PSSM position (0 for a hit
    // residue with no position), and column 2 holds the hit residue index (0 for a position with
    // no residue).
    ialn.resize({Bounds{1, static_cast<std::int32_t>(pairs.size()) + 5}, Bounds{1, 2}}, false, "test", "ialn");
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      ialn(static_cast<std::int32_t>(k) + 1, 1) = pairs[k].first;
      ialn(static_cast<std::int32_t>(k) + 1, 2) = pairs[k].second;
    }
  }
  // A new row r (its capacity raised) for the next hit.
  int new_row()
  {
    ++prof->nseq;
    // Capacity is raised when the new row reaches maxseq or npos comes within 10 of maxpos.
    // amaxprofile then resizes the arrays to the new limits.
    if (prof->nseq >= prof->maxseq || prof->npos + 10 >= prof->maxpos) {
      prof->maxseq = prof->nseq + 5;
      prof->maxpos = prof->npos + 20;
      alloc_routines::amaxprofile(*prof);
    }
    return prof->nseq;
  }

  // The command through a window of the database; false when it failed.
  bool build(const bpm::build_settings& s)
  {
    // A Failure is turned into false. The pending GError's message is kept in failure and the
    // error is freed.
    try {
      bpm::build_profile(*prof, *db, s, *libs);
    } catch (const Failure&) {
      if (GError* err = trv_error_get()) {
        failure = err->message;
        g_error_free(err);
      }
      return false;
    }
    return true;
  }
  // The search settings the profile holds (BLOSUM62: lo -4, S = 1000 / 15):
  // gaps -11 and -5 and offset -9 lie below lo, so they are penalties.
  void set_query(const std::string& query, int iterations)
  {
    test::fill_profile_rows(*prof, {query}, *libs);
    prof->iprofile(1) = 0;
    prof->code(1) = std::string_view("query");
    prof->gap_penalties_1d[0] = -11.0f;
    prof->gap_penalties_1d[1] = -5.0f;
    prof->matrix_offset = -9.0f;
    prof->n_prof_iterations = iterations;
  }
  bpm::build_settings settings_for(bool statistics)
  {
    bpm::build_settings s;
    s.rr_file = matrix;
    s.evalue_cutoff = 1e-4f;
    // This is lo + 0.005 / S with S = 1000 / 15, i.e. -3.999925, which the BLOSUM62 scale maps to
    // 0.005.
    s.score_scale = -4.0f + 0.005f * 15.0f / 1000.0f;
    s.collect_statistics = statistics;
    // The weighting type and the window of ten chains are shared by every build unless a test
    // overrides them.
    s.weights_type = "HH1";
    s.chains_per_window = 10;
    return s;
  }
  std::vector<std::string> codes()
  {
    std::vector<std::string> out;
    for (int r = 1; r <= prof->nseq; ++r) out.emplace_back(prof->code(r).view());
    return out;
  }

  test::Profile prof;
  std::int32_t gap = 0;
  // File names the settings point to.
  const std::string scores_path = (dir.path() / "scores").string();
  const std::string pssm_path = (dir.path() / "pssm").string();
  const std::string missing_dir_path = (dir.path() / "no" / "such" / "dir").string();
  std::string failure;
  const std::string matrix = blosum62();
};

// ---- adding hits ------------------------------------------------------------------

class ProfileBuildHits : public BuildFixture {};

TEST_F(ProfileBuildHits, RowsWithoutNewPositions)
{
  test::fill_profile_rows(*prof, {std::string(50, 'A')}, *libs);
  const int r = new_row();
  // PSSM positions 5..40; two residues inserted after 20; 30..31 without residue.
  std::vector<std::pair<int, int>> pairs;
  int j = 0;
  for (int p = 5; p <= 40; ++p) {
    if (p == 30 || p == 31) {
      pairs.emplace_back(p, 0);
      continue;
    }
    pairs.emplace_back(p, ++j);
    if (p == 20) {
      pairs.emplace_back(0, ++j);
      pairs.emplace_back(0, ++j);
    }
  }
  std::string hit;
  for (int k = 0; k < j; ++k) hit += "CDEFGHIKLMNPQRSTVWY"[k % 19];
  Array<std::int32_t, 2> ialn;
  set_pairs(ialn, pairs);
  const auto npairs = static_cast<std::int32_t>(pairs.size());
  // For these pairs count_gaps gives 2.
  EXPECT_EQ(bpm::count_gaps(ialn, npairs), 2);
  // disperse6_en keeps the profile at 50 positions. Inserted residues are dropped and each paired
  // residue lands on its PSSM position.
  bpm::disperse6_en(prof->sprofile, r, 50, types(hit), ialn, npairs, *libs);
  std::string expected(50, '-');
  for (const auto& [p, q] : pairs)
    if (p > 0 && q > 0) expected[static_cast<std::size_t>(p - 1)] = hit[static_cast<std::size_t>(q - 1)];
  EXPECT_EQ(row(r, 50), expected);
  EXPECT_EQ(row(r, 50).substr(0, 4), "----");
  EXPECT_EQ(row(r, 50).substr(29, 2), "--");
  EXPECT_EQ(row(r, 50).substr(40), std::string(10, '-'));
}

TEST_F(ProfileBuildHits, InsertedPositionsAreSharedWithinAnIteration)
{
  // A hit of the whole query with `inserted` residues between PSSM
  // positions 10 and 11.
  const auto hit_pairs = [](int inserted) {
    std::vector<std::pair<int, int>> pairs;
    int j = 0;
    for (int p = 1; p <= 20; ++p) {
      pairs.emplace_back(p, ++j);
      if (p == 10)
        for (int k = 0; k < inserted; ++k) pairs.emplace_back(0, ++j);
    }
    return pairs;
  };
  struct Case {
    const char* name;
    std::vector<int> inserts;          // per hit, in order
    std::vector<std::string> rows;     // rows 1.. after the iteration (before conversion)
  };
  const std::string q = "ACDEFGHIKLMNPQRSTVWY";
  const std::string a10 = q.substr(0, 10), b10 = q.substr(10);
  // The column count grows to the largest insert seen. Rows that have fewer residues there get '*'
  // for the inserted mark where the column was added later, and '-' where the column already
  // existed.
  const std::vector<Case> cases = {
      {"one hit of 3", {3}, {a10 + "***" + b10, a10 + "WWW" + b10}},
      {"2 then 3", {2, 3}, {a10 + "***" + b10, a10 + "WW*" + b10, a10 + "WWW" + b10}},
      {"3 then 2", {3, 2}, {a10 + "***" + b10, a10 + "WWW" + b10, a10 + "WW-" + b10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::fill_profile_rows(*prof, {q}, *libs);
    std::int32_t npos_cur = 20;
    for (const int inserted : c.inserts) {
      const int r = new_row();
      std::vector<std::pair<int, int>> pairs = hit_pairs(inserted);
      Array<std::int32_t, 2> ialn;
      set_pairs(ialn, pairs);
      std::int32_t npairs = static_cast<std::int32_t>(pairs.size());
      const std::string hit = a10 + std::string(static_cast<std::size_t>(inserted), 'W') + b10;
      bpm::disperse_profile(prof->sprofile, npos_cur, r, types(hit), ialn, npairs, *libs);
    }
    // The widest hit has three inserted residues, so in every case 20 positions become 23.
    EXPECT_EQ(npos_cur, 23);
    for (std::size_t k = 0; k < c.rows.size(); ++k) EXPECT_EQ(row(static_cast<int>(k) + 1, 23), c.rows[k]) << k + 1;
    // Conversion turns the query row's marks into gaps.
    bpm::profile_convert(prof->sprofile, prof->nseq, 23, *libs);
    EXPECT_EQ(row(1, 23), a10 + "---" + b10);
  }
}

TEST_F(ProfileBuildHits, SmallCasesAndIdentity)
{
  // First pair at PSSM position 1: l = 0, row r starts with the hit.
  test::fill_profile_rows(*prof, {"ACDEF"}, *libs);
  int r = new_row();
  Array<std::int32_t, 2> ialn;
  // One residue is inserted after PSSM position 2, so the profile grows from 5 to 6 positions and
  // the row ends with a gap.
  set_pairs(ialn, {{1, 1}, {2, 2}, {0, 3}, {3, 4}});
  std::int32_t npairs = 4, npos_cur = 5;
  bpm::disperse_profile(prof->sprofile, npos_cur, r, types("ACWD"), ialn, npairs, *libs);
  EXPECT_EQ(row(r, npos_cur), "ACWD--");
  // With no pairs the count is 0.
  EXPECT_EQ(bpm::count_gaps(ialn, 0), 0);

  // The search looks only at the first n rows, so with n = 0 it finds nothing.
  EXPECT_FALSE(bpm::is_seq_in_profile(prof->iprofile, 0, 1));
  prof->iprofile(1) = 0;
  prof->iprofile(2) = 7;
  EXPECT_TRUE(bpm::is_seq_in_profile(prof->iprofile, 2, 7));
  // Id 7 sits in row 2, which a search limited to one row does not reach.
  EXPECT_FALSE(bpm::is_seq_in_profile(prof->iprofile, 1, 7));

  // Identity by standard parent: a modified query residue whose parent is
  // the hit's residue is identical; a gap in either row counts as neither.
  int modified = 0;
  // The loop looks past the first 21 types for a residue type whose standard parent is C.
  for (int t = 22; t <= libs->nrestyp && modified == 0; ++t)
    if (libs->stdres(t) == type('C')) modified = t;
  ASSERT_GT(modified, 0);
  test::fill_profile_rows(*prof, {"ACDEFGHIKLMNPQ"}, *libs);
  prof->sprofile(2, 1) = modified;
  r = new_row();
  const std::string hit = "-CDEFWWWWW-NPQ";
  for (int p = 1; p <= 14; ++p) prof->sprofile(p, r) = hit[p - 1] == '-' ? gap : type(hit[p - 1]);
  std::int32_t nid = 0, neq = 0;
  float fid = 0.0f;
  // Over the 14 positions, the query differs from the hit in G..M (positions 6..10), and both ends
  // have hit gaps. C counts as identical through its parent.
  bpm::get_id_eqv(prof->sprofile, r, 14, 3, 12, *libs, nid, neq, fid);
  EXPECT_EQ(nid, 7);   // C D E F N P Q
  EXPECT_EQ(neq, 12);  // every position but the two gaps
  // 5 identical over residues 3..12.
  for (int p = 6; p <= 14; ++p) prof->sprofile(p, r) = type('W');
  bpm::get_id_eqv(prof->sprofile, r, 14, 3, 12, *libs, nid, neq, fid);
  EXPECT_EQ(nid, 4);
  prof->sprofile(14, r) = type('Q');
  bpm::get_id_eqv(prof->sprofile, r, 14, 3, 12, *libs, nid, neq, fid);
  EXPECT_EQ(nid, 5);
  // 5 identical residues over the 10 residues 3..12 give fid = 100 × 5 / 10 = 50.
  EXPECT_FLOAT_EQ(fid, 50.0f);
}

// ---- the integer scale ------------------------------------------------------------

class ProfileBuildScale : public BuildFixture {};

TEST_F(ProfileBuildScale, MatricesOnTheScaleOfZeroToAThousand)
{
  // BLOSUM62 runs from -4 to 11, so lo is -4 and the scale is 1000 / 15 per unit. The entries fall
  // on the range 0..1000.
  const bpm::integer_scale s = bpm::read_integer_scale(matrix, *libs);
  EXPECT_FLOAT_EQ(s.lo, -4.0f);
  EXPECT_FLOAT_EQ(s.s, 1000.0f / 15.0f);
  EXPECT_EQ(*std::min_element(s.w.begin(), s.w.end()), 0);
  EXPECT_EQ(*std::max_element(s.w.begin(), s.w.end()), 1000);
  const auto w = [&](char a, char b) {
    // The weights form 21 columns, one per residue, and are indexed column by column.
    return s.w[static_cast<std::size_t>((type(b) - 1) * 21 + (type(a) - 1))];
  };
  EXPECT_EQ(w('A', 'A'), 533);   // (4 + 4) 1000 / 15 = 533.3
  EXPECT_EQ(w('W', 'W'), 1000);  // 11
  EXPECT_EQ(w('A', 'R'), 200);   // -1
  // mapped(-11) = (-11 + 4) × 1000 / 15 = -466.7, which rounds to -467. mapped(-5) = -66.7, which
  // rounds to -67.
  EXPECT_EQ(s.mapped(-11.0f), -467);
  EXPECT_EQ(s.mapped(-5.0f), -67);
  // map(-3.5) keeps the fraction: 0.5 × 1000 / 15.
  EXPECT_FLOAT_EQ(s.map(-3.5f), 500.0f / 15.0f);

  // A distance matrix is first turned into max - entry.
  const std::string codes = "ACDEFGHIKLMNPQRSTVWY";
  std::string text = "#DISTANCE\n" + codes + "\n";
  for (std::size_t i = 0; i < 20; ++i) {
    for (std::size_t j = 0; j < 20; ++j) text += i == j ? "0 " : "6 ";
    text += "\n";
  }
  // The diagonal 0 becomes 6 - 0 = 6, the top of the range, and the off-diagonal 6 becomes 0.
  const bpm::integer_scale d = bpm::read_integer_scale(dir.write("dist.mat", text).string(), *libs);
  EXPECT_FLOAT_EQ(d.lo, 0.0f);
  EXPECT_EQ(d.w[0], 1000);           // A-A: 6 - 0 over 0..6
  EXPECT_EQ(d.w[1], 0);              // C-A

  // Equal entries everywhere: refused.
  std::string flat = "#SIMILARITY\n" + codes + "-\n";
  for (std::size_t i = 0; i < 21; ++i) {
    for (std::size_t j = 0; j < 21; ++j) flat += "2 ";
    flat += "\n";
  }
  // All entries of 2 give a zero range. Reading the file throws, and message 992 is logged once.
  EXPECT_THROW(bpm::read_integer_scale(dir.write("flat.mat", flat).string(), *libs), Failure);
  EXPECT_EQ(log.count_message(992), 1);
}

// ---- the command ------------------------------------------------------------------

class ProfileBuildCommand : public BuildFixture {};

TEST_F(ProfileBuildCommand, EdgeCases)
{
  const std::string query = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ";
  ASSERT_TRUE(read_text(test::pir_text({"a", "b", "c"}, {query, query.substr(3), "ACDEFGHIKLMNPQRSTVWY"}), "PIR"));
  struct Case {
    const char* name;
    int iterations;
    bool statistics;
    bool ok;
    int message;  // written once, 0 none
    int rows;
  };
  // Each case refills the profile with the query alone, so the row counts do not carry over
  // between cases.
  const std::vector<Case> cases = {
      {"two iterations without statistics", 2, false, false, 666, 1},
      {"no iteration", 0, false, true, 0, 1},
      {"negative iterations", -3, true, true, 0, 1},
      {"one iteration without statistics appends every chain", 1, false, true, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_query(query, c.iterations);
    log.clear();
    EXPECT_EQ(build(settings_for(c.statistics)), c.ok) << failure;
    if (c.message != 0) EXPECT_EQ(log.count_message(c.message), 1);
    EXPECT_EQ(prof->nseq, c.rows);
  }
  // Without statistics: no histogram, no "HITS FOUND", e-values 0.
  EXPECT_FALSE(log.contains("HITS FOUND"));
  EXPECT_EQ(log.count_message(660), 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"query", "a", "b", "c"}));
  // Without statistics, every added row gets an e-value of 0, and the log shows 0.0 in its column.
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(prof->evalue(r), 0.0);
  EXPECT_TRUE(log.contains("  0.0       ")) << log.text();

  // A chain already a row is appended again without statistics.
  prof->n_prof_iterations = 1;
  ASSERT_TRUE(build(settings_for(false))) << failure;
  EXPECT_EQ(prof->nseq, 7);

  // Row capacity: 10 with 9 rows becomes 210 when a hit is added.
  set_query(query, 1);
  prof->maxseq = 10;
  alloc_routines::amaxprofile(*prof);
  prof->nseq = 9;
  // Rows 2..9 copy the query's row but carry iprofile ids 102..109.
  for (int r = 2; r <= 9; ++r) {
    prof->iprofile(r) = 100 + r;
    for (int p = 1; p <= prof->npos; ++p) prof->sprofile(p, r) = prof->sprofile(p, 1);
  }
  ASSERT_TRUE(build(settings_for(false))) << failure;
  EXPECT_EQ(prof->maxseq, 210);
  // The three chains are appended to nine rows, which gives 12.
  EXPECT_EQ(prof->nseq, 12);
}

TEST_F(ProfileBuildCommand, EmptyDatabaseChangesNothing)
{
  set_query("MKTAYIAKQR", 3);
  log.clear();
  EXPECT_TRUE(build(settings_for(true)));
  EXPECT_EQ(log.count_message(504), 1);
  EXPECT_EQ(prof->nseq, 1);
}

TEST_F(ProfileBuildCommand, RefusedSettings)
{
  const std::string query = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ";
  // Two chains written as a binary database replace the fixture's database.
  test::BinaryDatabase::of_lengths({30, 40}).write(dir.path() / "db.h5");
  ASSERT_TRUE(read((dir.path() / "db.h5").string(), "BINARY"));
  set_query(query, 1);
  bpm::build_settings s = settings_for(true);
  // A window of zero chains is refused before the scores file is created.
  s.chains_per_window = 0;
  s.write_scores = true;
  s.scores_path = scores_path;
  EXPECT_FALSE(build(s));
  EXPECT_EQ(log.count_message(951), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "scores"));

  s = settings_for(true);
  s.weights_type = "NONE";
  EXPECT_FALSE(build(s));
  EXPECT_EQ(log.count_message(662), 1);

  s = settings_for(true);
  s.write_pssm = true;
  // The PSSM path lies in a directory that does not exist, so the build fails with an I/O error.
  s.pssm_path = missing_dir_path;
  EXPECT_FALSE(build(s));
  GError* err = trv_error_get();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, TRV_IO_ERROR);
  g_error_free(err);

  s = settings_for(true);
  // A matrix file that cannot be read fails the build, and the profile keeps only its query row.
  s.rr_file = "absent.mat";
  EXPECT_FALSE(build(s));
  EXPECT_EQ(prof->nseq, 1);
}

// A failure in the middle of an iteration keeps the rows added before it,
// with npos their length and no mark left; the files are closed.
TEST_F(ProfileBuildCommand, FailuresLeaveAConsistentProfile)
{
  const std::string query = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ";
  const std::string with_insert = "MKTAYIAKQRQISFVKWWWSHFSRQLEERLGLIEVQ";
  // A chain of residues without a class scores only the (negative) offset.
  ASSERT_EQ(profile_routines::residue_class(0, *libs), 0);
  // The chains are: the query with WWW inserted after position 16, the query, 12 residues of type
  // 0, and the query again.
  test::BinaryDatabase b = test::BinaryDatabase::of_lengths({36, 33, 12, 33});
  b.seqdb.clear();
  for (const std::string& s : {with_insert, query, std::string(), query})
    for (char ch : s) b.seqdb.push_back(static_cast<unsigned char>(type(ch)));
  // Offset 69 = 36 + 33 places the twelve type-0 residues as the third chain.
  b.seqdb.insert(b.seqdb.begin() + 69, 12, 0);
  b.write(dir.path() / "db.h5");
  ASSERT_TRUE(read((dir.path() / "db.h5").string(), "BINARY"));
  set_query(query, 1);
  bpm::build_settings s = settings_for(false);
  s.insert_positions = true;
  s.write_scores = true;
  s.scores_path = scores_path;
  s.write_pssm = true;
  s.pssm_path = pssm_path;
  EXPECT_FALSE(build(s));
  EXPECT_EQ(log.count_message(251), 1);
  // The first two chains were added before the failure, with npos 33 + 3 = 36 from the insert. The
  // last chain was never reached.
  EXPECT_EQ(prof->nseq, 3);
  EXPECT_EQ(prof->npos, 36);
  for (int r = 1; r <= 3; ++r)
    for (int p = 1; p <= prof->npos; ++p) EXPECT_NE(prof->sprofile(p, r), bpm::inserted_mark);
  EXPECT_EQ(row(1, 36), "MKTAYIAKQRQISFVK---SHFSRQLEERLGLIEVQ");
  EXPECT_EQ(row(2, 36), with_insert);
  // The PSSM file was closed: its text is complete.
  EXPECT_EQ(lines_of(test::read_file(dir.path() / "pssm")).size(), 3u + 33u + 1u);

  // A window that cannot be read in the middle.
  test::BinaryDatabase bad = test::BinaryDatabase::of_lengths({20, 20, 20});
  // The third chain's entry in iseqdb is changed to 500, which makes its window unreadable.
  bad.iseqdb[2] = 500;
  bad.write(dir.path() / "bad.h5");
  ASSERT_TRUE(read((dir.path() / "bad.h5").string(), "BINARY"));
  set_query(std::string("ACDEFGHIKLMNPQRSTVWY"), 1);
  s = settings_for(false);
  // One chain per window means the bad chain is read in a window of its own, after the earlier
  // ones.
  s.chains_per_window = 1;
  EXPECT_FALSE(build(s));
  EXPECT_EQ(prof->nseq, 3);
}

// With gap values above lo the mapped gaps are bonuses and a path may begin
// or end with a gap run: the rows stay in bounds and fid finite.
TEST_F(ProfileBuildCommand, PositiveGapValuesKeepRowsInBounds)
{
  const std::string query = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQ";
  ASSERT_TRUE(read_text(test::pir_text({"a", "b"}, {"WWWW" + query.substr(5, 20) + "WWWWWW", query}), "PIR"));
  for (const bool insert : {false, true}) {
    set_query(query, 1);
    // -3 and 0 both lie above lo = -4, so both map to positive values.
    prof->gap_penalties_1d[0] = -3.0f;
    prof->gap_penalties_1d[1] = 0.0f;
    bpm::build_settings s = settings_for(false);
    s.insert_positions = insert;
    // A build that fails is accepted here only if it logged message 251 once.
    if (!build(s)) {
      EXPECT_EQ(log.count_message(251), 1) << failure;
      continue;
    }
    for (int r = 2; r <= prof->nseq; ++r) {
      EXPECT_TRUE(std::isfinite(prof->fid(r)));
      EXPECT_GE(prof->i1res(r), 1);
      EXPECT_LE(prof->i2res(r), 33);
      EXPECT_GE(prof->j1res(r), 1);
      EXPECT_LE(prof->j2res(r), prof->nres(r));
    }
  }
}

// ---- a build with statistics ---------------------------------------------------------

class ProfileBuildStatistics : public BuildFixture {
protected:
  void SetUp() override
  {
    BuildFixture::SetUp();
    // The generator is seeded, so the query, the 2000 background chains (lengths 20..1000) and the
    // mutants are the same on every run.
    test::SequenceGenerator g(424242);
    query = g.chain(150);
    std::vector<std::string> codes, chains;
    for (int i = 1; i <= 2000; ++i) {
      codes.push_back("bg" + std::to_string(i));
      chains.push_back(g.chain(g.length(20, 1000)));
    }
    // The family, planted among the background at every 100th place.
    const std::vector<int> identities = {95, 90, 85, 80, 75, 70, 65, 60, 55, 50, 47, 44, 41, 38, 35, 33, 31, 29, 27, 25};
    for (std::size_t k = 0; k < identities.size(); ++k) {
      // Each family member is inserted at index k × 100 + 50 of the growing list, which gives 2020
      // chains in all.
      const auto at = static_cast<std::ptrdiff_t>(k * 100 + 50);
      codes.insert(codes.begin() + at, "fam" + std::to_string(identities[k]));
      chains.insert(chains.begin() + at, g.mutant(query, identities[k]));
    }
    pir = dir.write("family.pir", test::pir_text(codes, chains)).string();
  }
  bpm::build_settings statistics_settings()
  {
    bpm::build_settings s = settings_for(true);
    s.evalue_cutoff = 1e-3f;
    s.write_scores = true;
    s.scores_path = scores_path;
    s.write_pssm = true;
    s.pssm_path = pssm_path;
    return s;
  }
  std::string query, pir;
};

TEST_F(ProfileBuildStatistics, FamilyMembersJoinIterationByIteration)
{
  ASSERT_TRUE(read(pir, "PIR"));
  set_query(query, 10);
  ASSERT_TRUE(build(statistics_settings())) << failure;
  std::map<int, std::vector<std::string>> by_iteration;
  // Added rows are grouped by the iteration stored in iter.
  for (int r = 2; r <= prof->nseq; ++r) by_iteration[prof->iter(r)].emplace_back(prof->code(r).view());
  ASSERT_GE(by_iteration.size(), 2u) << log.text();
  const auto& first = by_iteration[1];
  EXPECT_NE(std::find(first.begin(), first.end(), "fam95"), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), "fam70"), first.end());
  for (const auto& [iteration, added] : by_iteration)
    for (const std::string& code : added) EXPECT_EQ(code.substr(0, 3), "fam") << iteration;
  EXPECT_GE(log.count_message(658), 1);
  // Every row's fields.
  for (int r = 2; r <= prof->nseq; ++r) {
    EXPECT_GE(prof->iprofile(r), 1);
    EXPECT_EQ(prof->prottyp(r).view(), "S");
    EXPECT_GE(prof->i1res(r), 1);
    EXPECT_LE(prof->i2res(r), 150);
    EXPECT_LE(prof->j2res(r), prof->nres(r));
    EXPECT_GT(prof->neqv(r), 0);
    EXPECT_GT(prof->fid(r), 0.0f);
    EXPECT_LE(prof->evalue(r), 1e-3);
  }
  // The last iteration added nothing: its report ends with "HITS FOUND".
  const int last = by_iteration.rbegin()->first + 1;
  EXPECT_TRUE(log.contains("HITS FOUND IN ITERATION: " + format_fields::integer(last, 5)));
  EXPECT_FALSE(log.contains("HITS FOUND IN ITERATION: " + format_fields::integer(last + 1, 5)));

  // Files: one score line per chain and iteration; the PSSM of each.
  const auto scores = lines_of(test::read_file(dir.path() / "scores"));
  // Each of the 2020 chains writes one score line in each of the last iterations.
  EXPECT_EQ(scores.size(), static_cast<std::size_t>(2020 * last));
  EXPECT_EQ(scores[0].substr(0, 28), ">SCORE:        1  bg1       ");
  const auto pssm = lines_of(test::read_file(dir.path() / "pssm"));
  EXPECT_EQ(pssm[0], "PSSM USED FOR ITERATION:       1");
  EXPECT_EQ(pssm[1], "(N rows and 20 columns)");
  EXPECT_EQ(pssm[2], "Order of residues: ACDEFGHIKLMNPQRSTVWY");
  // Each PSSM row is a 6-character position field followed by 20 columns of 6 characters: 6 + 120
  // = 126.
  EXPECT_EQ(pssm[3].size(), 126u);
  EXPECT_EQ(pssm[3].substr(0, 6), "     1");
  EXPECT_EQ(pssm[153], "");
  // Log lines: progress at chains 1, 203, ...; timing labels; hit lines.
  EXPECT_TRUE(log.contains("profile_iteration_> processing sequence:       1    150      1"));
  EXPECT_TRUE(log.contains("profile_iteration_> processing sequence:     203"));
  EXPECT_TRUE(log.contains("profile_iteration__> Overall performance [seq/sec]: "));
  EXPECT_TRUE(log.contains("> fam95                      1"));
}

TEST_F(ProfileBuildStatistics, BinaryDatabaseGivesTheSameProfile)
{
  ASSERT_TRUE(read(pir, "PIR"));
  set_query(query, 2);
  ASSERT_TRUE(build(statistics_settings())) << failure;
  const std::int32_t rows = prof->nseq, npos = prof->npos;
  std::vector<std::int32_t> cells;
  for (int r = 1; r <= rows; ++r)
    for (int p = 1; p <= npos; ++p) cells.push_back(prof->sprofile(p, r));
  const std::vector<std::string> first_codes = codes();

  sequence_db_window* window = sequence_db_routines::new_sequence_db_window(*db);
  const std::string binary = (dir.path() / "family.h5").string();
  // The database read from PIR is written to a binary file through one window. That window is
  // freed before the binary file is read back.
  write_sequence_db_c_(binary, *db, *window);
  sequence_db_routines::free_sequence_db_window(window, *db);
  ASSERT_TRUE(read(binary, "BINARY"));
  set_query(query, 2);
  bpm::build_settings s = statistics_settings();
  s.chains_per_window = 10;
  ASSERT_TRUE(build(s)) << failure;
  ASSERT_EQ(prof->nseq, rows);
  ASSERT_EQ(prof->npos, npos);
  std::vector<std::int32_t> again;
  for (int r = 1; r <= rows; ++r)
    for (int p = 1; p <= npos; ++p) again.push_back(prof->sprofile(p, r));
  // Both databases must give identical cells and the same row codes.
  EXPECT_EQ(again, cells);
  EXPECT_EQ(codes(), first_codes);
}

TEST_F(ProfileBuildStatistics, ZscoreFitCheck)
{
  // Both limits are strict.
  struct Case {
    float d, chi2;
    bool poor;
  };
  // A fit is poor only above d = 0.7 or above chi2 = 0.5. At exactly 0.7 and 0.5 it is not poor.
  for (const Case& c : std::vector<Case>{{0.7f, 0.5f, false}, {std::nextafter(0.7f, 1.0f), 0.1f, true},
                                         {0.1f, std::nextafter(0.5f, 1.0f), true}, {0.0f, 0.0f, false}})
    EXPECT_EQ(bpm::poor_zscore_fit(c.d, c.chi2), c.poor) << c.d << " " << c.chi2;

  // A poor fit ends the command without error and adds nothing.
  // Prefixes of the query: scores that follow the length exactly, z-scores
  // crowded at one value.
  std::vector<std::string> codes, chains;
  // The database holds 61 prefixes of the query, with lengths 30, 32, ... 150.
  for (int length = 30; length <= 150; length += 2) {
    codes.push_back("p" + std::to_string(length));
    chains.push_back(query.substr(0, static_cast<std::size_t>(length)));
  }
  ASSERT_TRUE(read_text(test::pir_text(codes, chains), "PIR"));
  set_query(query, 3);
  bpm::build_settings s = statistics_settings();
  s.check_zscore_fit = true;
  // With a cutoff of 1e30, any chain the fit check let through would be added. The single row left
  // proves the check ended the build first.
  s.evalue_cutoff = 1e30f;
  log.clear();
  ASSERT_TRUE(build(s)) << failure;
  ASSERT_EQ(log.count_message(659), 1) << log.text();
  EXPECT_EQ(prof->nseq, 1);
  EXPECT_FALSE(log.contains("HITS FOUND"));
}

}  // namespace
}  // namespace trv
