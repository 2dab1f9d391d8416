// Profile-profile pair scores and alignment, hit alignment profiles, PSSM
// databases and the profile scan.
#include "profiles/make_pssmdb_module.hpp"
#include "profiles/profile_profile_scan_module.hpp"
#include "profiles/profile_routines.hpp"
#include "profiles/read_profile_module.hpp"
#include "profiles/read_pssmdb_module.hpp"
#include "profiles/write_profile_module.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/trv_file.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/file_fixture.hpp"
#include "support/profile_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace trv {
namespace {

namespace ps = profile_profile_scan_module;
// Query-side arrays in these tests hold n_cls values per position; hit and database matrices hold
// only the 20 residue classes, and every array is laid out class-major as (class - 1) * npos +
// position - 1.
constexpr int n_cls = profile_routines::n_classes;

// Reads a whole file as lines with the newline stripped; a file that cannot be opened gives an
// empty vector rather than an error.
std::vector<std::string> file_lines(const std::filesystem::path& p)
{
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Each test gets its own libraries, temporary directory and captured log, so message counts and
// written files never leak between tests.
class ProfileScanTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Messages are loaded first so the captured log can be searched by message number, as
    // log.count_message does below.
    test::load_messages();
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    // Clears any error left by setup so that test::current_error() reflects only what the test
    // body provokes.
    trv_error_clear();
  }
  // The BLOSUM62 similarity file shipped in the library directory, used both as the scan's
  // pair-score file and to build databases.
  std::string blosum() const { return (test::trvlib_dir() / "blosum62.sim.mat").string(); }

  // What the scans here share: the list "list", BLOSUM62 at scale 0.3, HH1
  // weights, hit files p_*, a summary "summary".
  ps::scan_settings shared_settings() const
  {
    ps::scan_settings s;
    s.list_file = "list";
    s.rr_file = blosum();
    s.score_scale = 0.3f;
    s.hit_file_prefix = "p";
    s.write_summary = true;
    s.summary_path = "summary";
    s.weights_type = "HH1";
    return s;
  }

  // Writes a profile of one-letter rows in the text form; returns its path.
  std::string write_profile(const std::string& name, const std::vector<std::string>& rows)
  {
    // fill_profile_rows takes one string per sequence, so each string becomes one aligned row of
    // the profile.
    test::Profile p;
    test::fill_profile_rows(*p, rows, *libs);
    // Codes are name_k, for example "second.prf_1" for the first row of second.prf, which is how
    // the hit-file checks later recognise which listed profile was aligned.
    for (int k = 1; k <= p->nseq; ++k) p->code(k) = name + "_" + std::to_string(k);
    const auto path = (dir / name).string();
    OpenFile fh(path, "w");
    write_profile_module::write_profile_text(fh, *p, *libs);
    // Closed before the path is returned so that readers opening the file see its full contents.
    fh.close();
    return path;
  }

  // Turns a thrown Failure into 1 and a normal return into 0; any other exception type still
  // propagates and fails the test.
  static int flag_of(const std::function<void()>& body)
  {
    try {
      body();
    } catch (const Failure&) {
      return 1;
    }
    return 0;
  }

  test::Libraries libs;
  test::TempDir dir;
  test::LogCapture log;
};

TEST_F(ProfileScanTest, CorrelationPairScores)
{
  // Fixed seed, so the exact-match comparison below always runs on the same inputs.
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> v(-8, 12);
  const int n1 = 30, n2 = 40;
  // Only the first 20 classes of each query position are read, even though a reserves n_cls per
  // position.
  std::vector<std::int16_t> a(n1 * n_cls), b(n2 * 20);
  for (auto& x : a) x = static_cast<std::int16_t>(v(rng));
  for (auto& x : b) x = static_cast<std::int16_t>(v(rng));
  // The leading dimension is three larger than n1, and the buffer is pre-filled with 5, so the
  // checks below can tell padding that get_ccmat zeroed from cells it never touched.
  const int ld = n1 + 3;
  std::vector<std::int16_t> cc(static_cast<std::size_t>(ld) * (n2 + 2), 5);
  // The result is column-major: the score of query position i against hit position j sits at (j -
  // 1) * ld + i - 1.
  ps::get_ccmat({a, n1}, {b, n2}, 20, cc, ld);
  double sum = 0, ss = 0;
  for (int j = 1; j <= n2; ++j)
    for (int i = 1; i <= n1; ++i) sum += cc[static_cast<std::size_t>((j - 1) * ld + i - 1)];
  const double mean = sum / (n1 * n2);
  for (int j = 1; j <= n2; ++j)
    for (int i = 1; i <= n1; ++i) ss += std::pow(cc[static_cast<std::size_t>((j - 1) * ld + i - 1)] - mean, 2);
  // The scores are standardised to mean about 0 and spread about 250, so integer rounding keeps
  // resolution.
  EXPECT_NEAR(mean, 0.0, 1.0);
  EXPECT_NEAR(std::sqrt(ss / (n1 * n2 - 1)), 250.0, 1.0);
  // Index n1 is row n1 + 1 of column 1, and n2 * ld + 1 is row 2 of column n2 + 1; both lie
  // outside the scored block but must still read 0.
  EXPECT_EQ(cc[static_cast<std::size_t>(n1)], 0);             // row beyond n1
  EXPECT_EQ(cc[static_cast<std::size_t>(n2 * ld + 1)], 0);    // column beyond n2
  // Every score is the pair's own coefficient, standardised over all pairs
  // in single precision (the same sums in the same order), to the bit.
  std::vector<float> r(static_cast<std::size_t>(n1 * n2));
  // Rebuilds every score in single precision with the same summation order, so an exact comparison
  // of rounded values is meaningful.
  float rsum = 0.0f;
  for (int i = 1; i <= n1; ++i) {
    float ma = 0.0f;
    std::int32_t ta = 0;
    // Integer sum over the 20 classes; the row mean passed to corrcoeff is that sum divided by 20.
    for (int k = 1; k <= 20; ++k) ta += a[static_cast<std::size_t>((k - 1) * n1 + i - 1)];
    ma = static_cast<float>(ta) / 20.0f;
    for (int j = 1; j <= n2; ++j) {
      std::int32_t tb = 0;
      for (int k = 1; k <= 20; ++k) tb += b[static_cast<std::size_t>((k - 1) * n2 + j - 1)];
      const float v = ps::corrcoeff({a, n1}, i, ma, {b, n2}, j, static_cast<float>(tb) / 20.0f, 20);
      r[static_cast<std::size_t>((j - 1) * n1 + i - 1)] = v;
      rsum += v;
    }
  }
  // The float sum is widened to double for the division and then narrowed back, matching the
  // reference arithmetic bit for bit.
  const auto rmean = static_cast<float>(rsum / (static_cast<double>(n1) * n2));
  float rss = 0.0f;
  for (const float v : r) rss += (v - rmean) * (v - rmean);
  // Sample spread, divided by n1 * n2 - 1 = 1199 here.
  const float rspread = std::sqrt(rss / static_cast<float>(n1 * n2 - 1.0));
  int differ = 0;
  for (int j = 1; j <= n2; ++j)
    for (int i = 1; i <= n1; ++i) {
      // Each pair is expected at round(250 * (r - mean) / spread); a single cell that differs
      // fails the count.
      const double z = 250.0 * static_cast<double>((r[static_cast<std::size_t>((j - 1) * n1 + i - 1)] - rmean) / rspread);
      differ += cc[static_cast<std::size_t>((j - 1) * ld + i - 1)] != static_cast<std::int16_t>(std::round(z));
    }
  EXPECT_EQ(differ, 0);
  // A constant row correlates 0 with everything; one pair has no spread.
  std::vector<std::int16_t> flat(n_cls, 3), one_b(20);
  std::iota(one_b.begin(), one_b.end(), std::int16_t{0});
  std::vector<std::int16_t> one(1, 9);
  // one starts at 9, so reading 0 proves get_ccmat wrote the cell.
  ps::get_ccmat({flat, 1}, {one_b, 1}, 20, one, 1);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(ps::corrcoeff({flat, 1}, 1, 3.0f, {one_b, 1}, 1, 9.5f, 20), 0.0f);
}

TEST_F(ProfileScanTest, ConsensusPairScoresAndKernels)
{
  // Query row 1: largest positive value 7 in classes 3 and 9; row 2: none.
  std::vector<std::int16_t> a(2 * n_cls, 0);
  a[static_cast<std::size_t>((3 - 1) * 2)] = 7;
  a[static_cast<std::size_t>((9 - 1) * 2)] = 7;
  // Row 2's only positive value is in class 21, which is outside the 20 residue classes that the
  // consensus draws on, so its scores stay 0.
  a[static_cast<std::size_t>((21 - 1) * 2 + 1)] = 1;  // only the gap class
  std::vector<std::int16_t> b(3 * 20);
  for (int c = 1; c <= 20; ++c)
    for (int j = 1; j <= 3; ++j) b[static_cast<std::size_t>((c - 1) * 3 + j - 1)] = static_cast<std::int16_t>(10 * c + j);
  std::vector<std::int16_t> cc(2 * 3, -1);
  ps::get_consensus_mat({a, 2}, {b, 3}, 20, cc, 2);
  // Column-major with ld 2: row 1 ties classes 3 and 9 at 7 and takes class 3, giving 31, 32, 33
  // (class 9 would give 91..93); row 2 gives 0 throughout.
  EXPECT_EQ(cc, (std::vector<std::int16_t>{31, 0, 32, 0, 33, 0}));

  // Kernels agree; all non-positive gives 0 and 251.
  std::mt19937 rng(5);
  Array<std::int32_t, 2> ialn;
  for (int trial = 0; trial < 500; ++trial) {
    const int n1 = std::uniform_int_distribution<int>(1, 15)(rng), n2 = std::uniform_int_distribution<int>(1, 15)(rng);
    std::vector<std::int16_t> m(static_cast<std::size_t>(n1 * n2));
    for (auto& x : m) x = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-300, 300)(rng));
    // Arguments are the matrix, its leading dimension n1, the sizes, the two gap values, and the
    // pair-score offset that the database scoring below adds to every pair.
    const int fast = ps::gotoh_prfprf_scoreonly(m, n1, n1, n2, -300, -20, -50);
    // The full kernel fails with message 251 when no positive score exists, so trials where the
    // score-only kernel returns 0 are skipped.
    if (fast == 0) continue;
    std::int32_t n = 0;
    ASSERT_EQ(ps::swaln_prfprf_full(m, n1, n1, n2, -300, -20, -50, ialn, n), fast) << trial;
  }
  std::vector<std::int16_t> neg(4, -1);
  // With offset 0, every cell of neg stays at -1, so there is no positive local score and the
  // score-only kernel returns 0 without failing.
  EXPECT_EQ(ps::gotoh_prfprf_scoreonly(neg, 2, 2, 2, -3, -1, 0), 0);
  std::int32_t n = 0;
  // Offset 1 lifts each cell only to 0, still not positive, so the full kernel throws and logs 251
  // exactly once.
  EXPECT_THROW(ps::swaln_prfprf_full(neg, 2, 2, 2, -3, -1, 1, ialn, n), Failure);
  EXPECT_TRUE(log.contains("swaln_"));
  EXPECT_EQ(log.count_message(251), 1);
  // A run of 3 costs 300 + 3 * 20.
  std::vector<std::int16_t> run(5 * 1 + 0, -1000);
  std::vector<std::int16_t> two_matches(5 * 2, -1000);
  two_matches[0] = 1000;          // (1, 1)
  two_matches[5 + 4] = 1000;      // (5, 2)
  // Index 5 + 4 is (5, 2) with ld 5. Joining (1, 1) to (5, 2) skips query 2..4, a run of 3 costing
  // 300 + 3 * 20 = 360, so the result is 2000 - 360 = 1640.
  EXPECT_EQ(ps::swaln_prfprf_full(two_matches, 5, 5, 2, -300, -20, 0, ialn, n), 2000 - 360);
}

TEST_F(ProfileScanTest, HitAlignmentProfileAndIdentity)
{
  const int n1 = 45, n2 = 60;
  std::string qrow, hrow;
  const std::string aa = "ACDEFGHIKLMNPQRSTVWY";
  // The query cycles through the alphabet, while the hit steps by 7 modulo 20, so both use all 20
  // residues in different orders.
  for (int i = 0; i < n1; ++i) qrow += aa[static_cast<std::size_t>(i % 20)];
  for (int j = 0; j < n2; ++j) hrow += aa[static_cast<std::size_t>((j * 7) % 20)];
  test::Profile query, hit, alnprof;
  test::fill_profile_rows(*query, {qrow, qrow}, *libs);
  test::fill_profile_rows(*hit, {hrow, hrow, hrow}, *libs);
  // Pairs (5, 12)..(20, 27), hit 28..30 inserted, (21, 31)..(40, 50).
  std::vector<std::pair<int, int>> pairs;
  // Sixteen pairs, (5, 12) through (20, 27).
  for (int k = 0; k < 16; ++k) pairs.emplace_back(5 + k, 12 + k);
  // A query value of 0 marks a hit position with no query partner.
  for (int j = 28; j <= 30; ++j) pairs.emplace_back(0, j);
  // Twenty pairs, (21, 31) through (40, 50), giving 39 path entries in all.
  for (int k = 0; k < 20; ++k) pairs.emplace_back(21 + k, 31 + k);
  Array<std::int32_t, 2> ialn;
  // n1 + n2 rows is the longest path possible, with every position of both sides in its own
  // column.
  ialn.resize({Bounds{1, n1 + n2}, Bounds{1, 2}}, false, "test", "ialn");
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    ialn(static_cast<int>(k) + 1, 1) = pairs[k].first;
    ialn(static_cast<int>(k) + 1, 2) = pairs[k].second;
  }
  const auto npairs = static_cast<std::int32_t>(pairs.size());
  ps::create_alnprof(*query, *hit, ialn, npairs, *alnprof, *libs);
  // Five sequences: the two query rows followed by the three hit rows.
  ASSERT_EQ(alnprof->nseq, 5);
  // Query positions 1..4 precede the path, the path gives 39 columns, and query positions 41..45
  // follow it: 4 + 39 + 5 = 48.
  ASSERT_EQ(alnprof->npos, 4 + 39 + (n1 - 40));
  const std::string row1 = test::profile_row(*alnprof, 1, *libs), row3 = test::profile_row(*alnprof, 3, *libs);
  EXPECT_EQ(row1.substr(0, 4), qrow.substr(0, 4));
  EXPECT_EQ(row3.substr(0, 4), "----");
  // Columns 21..23 are the hit insertions 28..30, so the query rows show gaps there.
  EXPECT_EQ(row1.substr(20, 3), "---");
  // Hit positions 12..27 are string indices 11..26 of hrow and fill alignment columns 5..20.
  EXPECT_EQ(row3.substr(4, 16), hrow.substr(11, 16));
  EXPECT_EQ(row3.substr(43), std::string(n1 - 40, '-'));
  // Each hit row carries the aligned ranges: query 5..40 and hit 12..50.
  for (int r = 3; r <= 5; ++r) {
    EXPECT_EQ(alnprof->i1res(r), 5);
    EXPECT_EQ(alnprof->i2res(r), 40);
    EXPECT_EQ(alnprof->j1res(r), 12);
    EXPECT_EQ(alnprof->j2res(r), 50);
  }
  EXPECT_EQ(alnprof->i1res(1) + alnprof->j2res(2), 0);
  float fid = 0.0f;
  std::int32_t neqv = 0;
  // The reference below counts columns where the hit row has a residue: a column is equivalent
  // when the query row has one too, and identical when the letters match. Identity is taken over
  // all 39 path entries, insertions included.
  ps::get_seqid(*alnprof, ialn, 2, npairs, 1, 3, *libs, fid, neqv);
  int identical = 0, equivalent = 0;
  for (std::size_t p = 0; p < row1.size(); ++p) {
    if (row3[p] == '-') continue;
    if (row1[p] != '-') ++equivalent;
    if (row1[p] == row3[p]) ++identical;
  }
  EXPECT_EQ(neqv, equivalent);
  EXPECT_FLOAT_EQ(fid, 100.0f * static_cast<float>(identical) / 39.0f);

  // A path starting and ending with gap runs (positive gap values): the
  // bounds come from the first and last aligned positions.
  Array<std::int32_t, 2> gapped;
  gapped.resize({Bounds{1, 6}, Bounds{1, 2}}, false, "test", "ialn");
  // Path: hit 3 and 4 inserted, pairs (7, 5) and (8, 6), then query 9 unmatched.
  const int gp[5][2] = {{0, 3}, {0, 4}, {7, 5}, {8, 6}, {9, 0}};
  for (int k = 0; k < 5; ++k) {
    gapped(k + 1, 1) = gp[k][0];
    gapped(k + 1, 2) = gp[k][1];
  }
  test::Profile a2;
  ps::create_alnprof(*query, *hit, gapped, 5, *a2, *libs);
  // Query 1..6 precede the path, the path gives 5 columns, and query 10..45 (that is, n1 - 9)
  // follow it.
  EXPECT_EQ(a2->npos, 6 + 5 + (n1 - 9));
  EXPECT_LE(a2->npos, a2->maxpos);
  EXPECT_EQ(a2->i1res(3), 7);
  EXPECT_EQ(a2->i2res(3), 9);
  EXPECT_EQ(a2->j1res(3), 3);
  EXPECT_EQ(a2->j2res(3), 6);
  // A lone gap run anchors nothing: 251.
  gapped(1, 1) = 0;
  EXPECT_THROW(ps::create_alnprof(*query, *hit, gapped, 2, *a2, *libs), Failure);
}

TEST_F(ProfileScanTest, ProfileListReading)
{
  // Thirteen lines in all: empty lines and lines beginning with # are dropped, while a line of
  // blanks is kept as a name.
  const auto path = dir.write("list", "# comment\n\na\nb\n   \n#x\nd\ne\nf\n\ng\nh\ni\n");
  profile_routines::profile_list list;
  profile_routines::read_profile_list(path.string(), list);
  EXPECT_EQ(list.names, (std::vector<std::string>{"a", "b", "   ", "d", "e", "f", "g", "h", "i"}));
  EXPECT_EQ(list.capacity, 12);
  // A missing list throws, and the recorded error has class 1.
  EXPECT_EQ(flag_of([&] { profile_routines::read_profile_list((dir / "missing").string(), list); }), 1);
  EXPECT_EQ(test::current_error().code, 1);
}

TEST_F(ProfileScanTest, MakingAndReadingADatabase)
{
  const std::string p1 = write_profile("one.prf", {"ACD"});
  const auto list = dir.write("list", p1 + "\n");
  const auto out = (dir / "db.txt").string();
  // Writes the text form, scaled by 0.3 and weighted with HH1, one entry per listed profile.
  make_pssmdb_module::make_pssmdb(list.string(), "text", blosum(), 0.0f, 0.3f, out, "HH1", *libs);
  const auto lines = file_lines(out);
  // One entry is six lines: the title (the profile's path), the length right-aligned in 8 columns,
  // three rows of 20 values 6 wide (120 characters each), and the "//" terminator.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], p1);
  EXPECT_EQ(lines[1], "       3");
  EXPECT_EQ(lines[2].size(), 120u);
  EXPECT_EQ(lines[5], "//");
  EXPECT_TRUE(log.contains(p1));

  test::Profile prof;
  pssmdbobj* db = nullptr;
  memory_pssmdbobj::new_pssmdbobj(db);
  read_pssmdb_module::read_pssmdb(out, "TEXT", *db);
  ASSERT_EQ(db->npssm, 1);
  EXPECT_EQ(db->ipssm(1).npos, 3);
  EXPECT_EQ(db->ipssm(1).title.view(), p1);
  // The first number on the first row must be what the reader stores at wmat(1, 1).
  std::istringstream first(lines[2]);
  int v = 0;
  first >> v;
  EXPECT_EQ(db->ipssm(1).wmat(1, 1), v);

  // A failing profile: entries before it stay, the file is closed.
  const auto list2 = dir.write("list2", p1 + "\n" + (dir / "missing.prf").string() + "\n");
  EXPECT_EQ(flag_of([&] { make_pssmdb_module::make_pssmdb(list2.string(), "", blosum(), 0.0f, 0.3f, out, "HH1", *libs); }),
            1);
  EXPECT_EQ(file_lines(out).size(), 6u);

  // Reading, one table; `where` is the line the error message names (the
  // counting pass before the reading must not move it).
  struct Case {
    // Each case gives the expected failure flag, the number of entries kept, the error class (-1
    // for none) and a piece of text the error message must contain.
    const char* label;
    std::string text;
    int flag, entries, error_class;
    const char* where = "";
  };
  const std::string row20 = "     1     2     3     4     5     6     7     8     9    10"
                            "    11    12    13    14    15    16    17    18    19    20";
  // Broadly, class 8 marks a malformed row or length field, and class 4 marks rows that end before
  // the stated length is filled; a second "//" where a title is expected keeps the entry read so
  // far and records class 3.
  const std::vector<Case> cases = {
      {"no terminator", "name\n       1\n" + row20 + "\n", 0, 0, -1},
      {"comment line", "name\n       1\n# note\n" + row20 + "\n//\n", 0, 1, -1},
      {"21 values", "name\n       1\n" + row20 + "    21\n//\n", 1, 0, 8, "line       3, position"},
      {"19 values", "name\n       2\n" + row20.substr(0, 114) + "\n" + row20 + "\n//\n", 1, 0, 4},
      {"end inside", "a\n       1\n" + row20 + "\n//\n//\n", 1, 1, 3},
      {"negative length", "name\n      -1\n//\n", 1, 0, 8, "on line       2 of"},
      {"huge length", "name\n 2000000\n//\n", 1, 0, 8, "on line       2 of"},
      {"length the file does not hold", "name\n 1000000\n//\n", 1, 0, 4},
  };
  for (const Case& c : cases) {
    trv_error_clear();
    const auto f = dir.write("case.db", c.text);
    const int flag = flag_of([&] { read_pssmdb_module::read_pssmdb(f.string(), "text", *db); });
    EXPECT_EQ(flag, c.flag) << c.label;
    EXPECT_EQ(db->npssm, c.entries) << c.label;
    EXPECT_EQ(test::current_error().code, c.error_class) << c.label;
    EXPECT_NE(test::current_error().message.find(c.where), std::string::npos) << c.label << ": "
                                                                            << test::current_error().message;
    // Slots past the entries actually read must be left unallocated even after a failure.
    for (int k = db->npssm + 1; k <= db->ipssm.ubound(); ++k) EXPECT_FALSE(db->ipssm(k).wmat.allocated()) << c.label;
  }
  // Another format word is refused and changes nothing.
  read_pssmdb_module::read_pssmdb(out, "text", *db);
  EXPECT_EQ(flag_of([&] { read_pssmdb_module::read_pssmdb(out, "binary", *db); }), 1);
  EXPECT_EQ(log.count_message(851), 1);
  EXPECT_EQ(db->npssm, 1);
  memory_pssmdbobj::free_pssmdbobj(db);
}

TEST_F(ProfileScanTest, ScoringAgainstADatabase)
{
  pssmdbobj* db = nullptr;
  memory_pssmdbobj::new_pssmdbobj(db);
  // Two slots, the second of zero length.
  db->npssm = 2;
  memory_pssmdbobj::alloc_pssmdbobj(*db);
  db->ipssm(1).npos = 3;
  db->ipssm(1).wmat.resize({Bounds{1, 3}, Bounds{1, 20}}, false, "test", "wmat");
  for (int p = 1; p <= 3; ++p)
    for (int c = 1; c <= 20; ++c) db->ipssm(1).wmat(p, c) = static_cast<std::int16_t>(c == p ? 9 : -9);
  db->ipssm(2).npos = 0;
  // One-hot query: position i marks class i.
  std::vector<std::int16_t> q(3 * n_cls, 0);
  // With 3 positions, index (i - 1) * 3 + i - 1 is class i at position i, a one-hot diagonal.
  for (int i = 1; i <= 3; ++i) q[static_cast<std::size_t>((i - 1) * 3 + i - 1)] = 1;
  optvar cons, cc;
  // read_optvar picks one word out of the allowed list for the SCORE_TYPE option.
  optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS", "CONS_BY_MAXFREQ", cons,
                               "SCORE_TYPE", false, false);
  optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS", "CCMAT", cc,
                               "SCORE_TYPE", false, false);
  std::vector<std::int32_t> len(2, -1);
  std::vector<float> score(2, -1.0f);
  // Gap values -30 and -10, offset 1; len and score receive one value per database entry.
  ps::get_scores_pssmdb(q, 3, *db, -30, -10, 1, len, score, cons);
  // len echoes each entry's length; the empty entry scores 0.
  EXPECT_EQ(len, (std::vector<std::int32_t>{3, 0}));
  EXPECT_EQ(score, (std::vector<float>{30.0f, 0.0f}));  // three diagonal pairs of 9 + 1
  // Each call logs three timing records.
  EXPECT_EQ(static_cast<int>(std::count_if(log.records().begin(), log.records().end(), [](const std::string& r) {
              return r.rfind("TIME__> ", 0) == 0;
            })),
            3);
  // "ALL" makes correlation pair scores and builds the query as SEQPRF.
  optvar all, seqprf;
  optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS", "ALL", all,
                               "SCORE_TYPE", false, false);
  optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS", "SEQPRF", seqprf,
                               "SCORE_TYPE", false, false);
  std::vector<float> with_all(2), with_cc(2);
  ps::get_scores_pssmdb(q, 3, *db, -30, -10, 1, len, with_all, all);
  ps::get_scores_pssmdb(q, 3, *db, -30, -10, 1, len, with_cc, cc);
  // "ALL" scores exactly as CCMAT does, and differently from the consensus score above.
  EXPECT_EQ(with_all, with_cc);
  EXPECT_NE(with_cc[0], score[0]);
  test::Profile query;
  test::fill_profile_rows(*query, {"ACDEFGHIKL", "ACD-FGWIKL"}, *libs);
  std::vector<std::int32_t> rr(n_cls * n_cls);
  make_pssmdb_module::read_integer_rr(blosum(), rr, *libs);
  const auto as_seqprf = ps::scan_query_matrix(*query, seqprf, rr, 0.3f, "HH1", *libs);
  EXPECT_EQ(ps::scan_query_matrix(*query, all, rr, 0.3f, "HH1", *libs), as_seqprf);
  EXPECT_NE(ps::scan_query_matrix(*query, cc, rr, 0.3f, "HH1", *libs), as_seqprf);

  // An offset of -5000 swamps every pair of 9, so nothing is positive. Here the score is 0 rather
  // than a failure, unlike swaln_prfprf_full.
  ps::get_scores_pssmdb(q, 3, *db, -30, -10, -5000, len, score, cc);
  EXPECT_EQ(score[0], 0.0f);
  pssmdbobj* empty = nullptr;
  memory_pssmdbobj::new_pssmdbobj(empty);
  log.clear();
  // An empty database still produces the timing record.
  ps::get_scores_pssmdb(q, 3, *empty, -30, -10, 1, len, score, cc);
  EXPECT_TRUE(log.contains("TIME__> Aln Score [sec]: "));
  memory_pssmdbobj::free_pssmdbobj(empty);
  memory_pssmdbobj::free_pssmdbobj(db);
}

TEST_F(ProfileScanTest, OutputFieldsAndNames)
{
  // Records are 500 characters wide; the 40-character name starts at column 18, and the scan test
  // reads the e-value from columns 98..107.
  const std::string r = ps::score_record(3, std::string(40, 'n'), 100, 12.5f, 1.25, 0.5);
  EXPECT_EQ(r.size(), 500u);
  EXPECT_EQ(r.substr(0, 18), ">SCORE:        3  ");
  EXPECT_EQ(r.substr(58, 50), "     100      4.61     12.50    1.2500  0.5000    ");
  // Trailing blanks of the prefix are dropped and the number is zero-padded to 4 digits; a wider
  // number is written whole.
  EXPECT_EQ(ps::hit_file_name("p  ", 2), "p_0002.ali");
  EXPECT_EQ(ps::hit_file_name("p", 12345), "p_12345.ali");
  // A width-10, 4-digit general field: in-range values print fixed with 4 significant digits and 4
  // trailing blanks, for example 2.5 as " 2.500    ", while 1.234e-6 falls to the exponent form.
  for (const auto& [v, text] : std::vector<std::pair<double, std::string>>{
           {0.5, "0.5000    "}, {2.5, " 2.500    "}, {1234.0, " 1234.    "}, {0.0, " 0.000    "}, {1.234e-6, "0.1234E-05"}})
    EXPECT_EQ(format_fields::general(v, 10, 4), text) << v;
}

TEST_F(ProfileScanTest, ScanWithoutStatisticsAlignsEveryListedProfile)
{
  // Switches the working directory, so the relative list, summary and p_ hit files land in the
  // temporary directory.
  test::InDirectory here(dir.path());
  const std::string shared = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKL";
  // A name longer than 40 characters, to check the truncation in the summary and log lines.
  const std::string p1 = write_profile("first_profile_with_a_name_longer_than_forty.prf", {shared, shared});
  // Same chain with its first three residues replaced by W.
  const std::string p2 = write_profile("second.prf", {"WWW" + shared.substr(3)});
  dir.write("list", p1 + "\n" + p2 + "\n");
  test::Profile query;
  test::fill_profile_rows(*query, {shared}, *libs);
  query->code(1) = "query";
  // These gap values reappear in the hit file header checked below.
  query->gap_penalties_1d[0] = -11.0f;
  query->gap_penalties_1d[1] = -1.0f;
  cstring_assign_(query->rr_file, "blosum62.sim.mat");
  pssmdbobj* db = nullptr;
  memory_pssmdbobj::new_pssmdbobj(db);
  ps::scan_settings s = shared_settings();
  s.write_hit_files = true;
  s.score_type = "CONS_BY_MAXPSSM";
  // Without statistics, every listed profile is aligned in list order, giving p_0001 and p_0002.
  ps::profile_profile_scan(*query, s, *db, *libs);
  const auto summary = file_lines(dir / "summary");
  ASSERT_EQ(summary.size(), 2u);
  // The summary opens with the query's name field, which is blank for a profile built in memory.
  EXPECT_EQ(summary[0].substr(0, 41), std::string(41, ' '));  // a query made in memory has no name
  EXPECT_EQ(summary[0].substr(67, 40), std::string("first_profile_with_a_name_longer_than_fo"));
  EXPECT_EQ(summary[0].substr(174, 16), "   0.000      p_");
  EXPECT_EQ(summary[1].substr(summary[1].size() - 10), "p_0002.ali");
  // No score file is written unless write_scores is set.
  EXPECT_FALSE(std::filesystem::exists(dir / "scores"));
  const auto hit = file_lines(dir / "p_0001.ali");
  EXPECT_EQ(hit[2], "# N_PROF_ITERATIONS  :      1");
  EXPECT_EQ(hit[3], "# GAP_PENALTIES_1D   :    -11.0    -1.0");
  EXPECT_EQ(hit[5], "# RR_FILE            : blosum62.sim.mat");
  test::Profile back;
  read_profile_module::read_profile("p_0001.ali", *back, "", *libs);
  // The hit file holds the query row plus the two rows of the first profile; iter records the
  // hit's list position and fid its identity, 100 for identical chains.
  EXPECT_EQ(back->nseq, 3);
  EXPECT_EQ(back->iter(2), 1);
  EXPECT_EQ(back->fid(2), 100.0f);
  const auto line = std::find_if(log.records().begin(), log.records().end(),
                                 [](const std::string& r) { return r.rfind("> ", 0) == 0; });
  ASSERT_NE(line, log.records().end());
  // The log line also cuts the name to 40 characters, starting at column 43.
  EXPECT_EQ(line->substr(43, 40), "first_profile_with_a_name_longer_than_fo");
  EXPECT_EQ(line->substr(line->size() - 6), " 0.000");

  // With statistics: an empty database, then one of the wrong size.
  s.collect_statistics = true;
  s.write_scores = true;
  s.scores_path = "scores";
  EXPECT_EQ(flag_of([&] { ps::profile_profile_scan(*query, s, *db, *libs); }), 1);
  EXPECT_EQ(log.count_message(687), 1);
  db->npssm = 1;
  memory_pssmdbobj::alloc_pssmdbobj(*db);
  EXPECT_EQ(flag_of([&] { ps::profile_profile_scan(*query, s, *db, *libs); }), 1);
  EXPECT_EQ(log.count_message(674), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "scores"));
  // Refused words.
  s.score_type = "CCMAT SEQPRF";
  EXPECT_EQ(flag_of([&] { ps::profile_profile_scan(*query, s, *db, *libs); }), 1);
  EXPECT_EQ(log.count_message(662), 1);
  memory_pssmdbobj::free_pssmdbobj(db);
}

// A scan that fails part way (a listed profile is missing) still finishes
// its summary, a compressed one here, with the lines written before the
// failure, and the error record stays the failure's.
TEST_F(ProfileScanTest, FailedScanStillFinishesItsSummary)
{
  test::InDirectory here(dir.path());
  const std::string chain = "ACDEFGHIKLMNPQRSTVWY";
  const std::string p1 = write_profile("first.prf", {chain});
  dir.write("list", p1 + "\n" + (dir / "missing.prf").string() + "\n");
  test::Profile query;
  test::fill_profile_rows(*query, {chain}, *libs);
  query->gap_penalties_1d[0] = -11.0f;
  query->gap_penalties_1d[1] = -1.0f;
  pssmdbobj* db = nullptr;
  memory_pssmdbobj::new_pssmdbobj(db);
  ps::scan_settings s = shared_settings();
  // The .gz name makes the summary compressed, hence the read through trv_file below.
  s.summary_path = "summary.gz";
  s.score_type = "CCMAT";
  EXPECT_EQ(flag_of([&] { ps::profile_profile_scan(*query, s, *db, *libs); }), 1);
  // Closing the summary after the failure must not overwrite the missing profile's error.
  EXPECT_EQ(test::current_error().code, 1);  // the missing profile's IOError
  memory_pssmdbobj::free_pssmdbobj(db);

  trv_file* fh = trv_file_open("summary.gz", "r");
  ASSERT_NE(fh, nullptr);
  const std::string summary = test::contents_of(fh);
  int ierr = 0;
  trv_file_close(fh, &ierr);
  // Only the first profile's line was written before the failure.
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1) << summary;
  EXPECT_TRUE(summary.ends_with("p_0001.ali\n")) << summary;
}

// With statistics only the listed profiles whose e-value is at most the
// cut-off are aligned, in list order and numbered as hits from 1.
TEST_F(ProfileScanTest, HitsAreSelectedByTheirEvalue)
{
  test::InDirectory here(dir.path());
  const std::string shared = "ACDEFGHIKLMNPQRSTVWYACDEFGHIKL";
  std::vector<std::string> names;
  for (const char* name : {"first.prf", "second.prf", "third.prf"}) names.push_back(write_profile(name, {shared}));
  test::Profile query;
  test::fill_profile_rows(*query, {shared}, *libs);
  query->code(1) = "query";
  query->gap_penalties_1d[0] = -11.0f;
  query->gap_penalties_1d[1] = -1.0f;
  ps::scan_settings s = shared_settings();
  s.evalue_cutoff = 0.01f;
  s.collect_statistics = true;
  s.write_hit_files = true;
  optvar score_type;
  optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS", "SEQPRF", score_type,
                               "SCORE_TYPE", false, false);
  std::vector<std::int32_t> rr(n_cls * n_cls);
  make_pssmdb_module::read_integer_rr(blosum(), rr, *libs);
  // Builds the query matrix align_hits is given, as SEQPRF.
  const auto qm = ps::scan_query_matrix(*query, score_type, rr, s.score_scale, s.weights_type, *libs);
  // The third e-value equals the (single-precision) cut-off: still a hit.
  const std::vector<double> zscore{0.5, 6.0, 4.5}, evalue{0.5, 0.001, static_cast<double>(s.evalue_cutoff)};
  // The selected hits are numbered from 1 in list order, so second.prf becomes p_0001 and
  // third.prf becomes p_0002.
  ps::align_hits(*query, qm, s, names, zscore, evalue, rr, score_type, *libs);

  EXPECT_FALSE(std::filesystem::exists(dir / "p_0003.ali"));
  for (const auto& [file, code, listed, e] : std::vector<std::tuple<std::string, std::string, int, double>>{
           {"p_0001.ali", "second.prf_1", 2, 0.001}, {"p_0002.ali", "third.prf_1", 3, 0.01}}) {
    test::Profile hit;
    read_profile_module::read_profile(file, *hit, "", *libs);
    ASSERT_EQ(hit->nseq, 2) << file;
    EXPECT_EQ(hit->code(2), code) << file;
    EXPECT_EQ(hit->iter(2), listed) << file;
    // An exact comparison works because both e-values have at most two significant digits.
    EXPECT_DOUBLE_EQ(hit->evalue(2), e) << file;  // two significant digits in the file
  }
  const auto summary = file_lines(dir / "summary");
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].substr(67, 10), "second.prf");
  EXPECT_EQ(summary[0].substr(summary[0].size() - 22), "0.1000E-02  p_0001.ali");
  EXPECT_EQ(summary[1].substr(67, 9), "third.prf");
  EXPECT_EQ(summary[1].substr(summary[1].size() - 22), "0.1000E-01  p_0002.ali");
  EXPECT_EQ(std::count_if(log.records().begin(), log.records().end(),
                          [](const std::string& r) { return r.rfind("> ", 0) == 0; }),
            2);
}

// Six families of five profiles each, members cut from related rows. A
// deterministic generator of our own keeps the inputs the same everywhere.
class ScanFamilies {
public:
  // A linear congruential step modulo 2^32 through unsigned wrap-around; the low bits of such a
  // generator repeat quickly, so next drops 8 of them before taking the remainder.
  explicit ScanFamilies(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next(std::uint32_t n)
  {
    state_ = state_ * 1664525u + 1013904223u;
    // The result is in 0..n-1; for example, next(20) picks a residue index.
    return (state_ >> 8) % n;
  }
  char residue() { return "ACDEFGHIKLMNPQRSTVWY"[next(20)]; }

private:
  std::uint32_t state_;
};

// Families of related one-row profiles: every member ranks its relatives
// above the other families when scored against the database of all.
TEST_F(ProfileScanTest, FamiliesRankTheirMembersFirst)
{
  test::InDirectory here(dir.path());
  std::mt19937 rng(31);
  const std::string aa = "ACDEFGHIKLMNPQRSTVWY";
  std::uniform_int_distribution<std::size_t> pick(0, 19);
  std::vector<std::string> names;
  std::vector<int> family;
  for (int f = 0; f < 6; ++f) {
    std::string seed;
    // Family lengths run 60, 85, ..., 185.
    const int len = 60 + 25 * f;
    for (int k = 0; k < len; ++k) seed += aa[pick(rng)];
    for (int m = 0; m < 5; ++m) {
      std::vector<std::string> rows;
      for (int r = 0; r < 4; ++r) {
        // Each of the four rows copies the family seed and replaces about a quarter of its
        // residues at random.
        std::string s = seed;
        for (auto& c : s)
          if (std::uniform_real_distribution<double>(0, 1)(rng) < 0.25) c = aa[pick(rng)];
        rows.push_back(s);
      }
      names.push_back(write_profile("f" + std::to_string(f) + "_" + std::to_string(m) + ".prf", rows));
      family.push_back(f);
    }
  }
  std::string list_text;
  for (const auto& n : names) list_text += n + "\n";
  dir.write("list", list_text);
  // Builds the database of all 30 profiles in list order, so entry k + 1 is names[k] with family
  // family[k].
  make_pssmdb_module::make_pssmdb("list", "", blosum(), 0.0f, 0.3f, "db", "HH1", *libs);
  pssmdbobj* db = nullptr;
  memory_pssmdbobj::new_pssmdbobj(db);
  read_pssmdb_module::read_pssmdb("db", "text", *db);
  ASSERT_EQ(db->npssm, 30);
  optvar cc;
  optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS", "CCMAT", cc,
                               "SCORE_TYPE", false, false);
  std::vector<std::int32_t> len(30);
  std::vector<float> score(30);
  for (int k = 0; k < 30; ++k) {
    const pssmobj& e = db->ipssm(k + 1);
    // Each database entry is used as its own query, copied into the class-major query layout with
    // the extra classes left 0.
    std::vector<std::int16_t> q(static_cast<std::size_t>(e.npos) * n_cls, 0);
    for (int c = 1; c <= 20; ++c)
      for (int i = 1; i <= e.npos; ++i) q[static_cast<std::size_t>((c - 1) * e.npos + i - 1)] = e.wmat(i, c);
    // Gaps -300 and -20 with offset -100.
    ps::get_scores_pssmdb(q, e.npos, *db, -300, -20, -100, len, score, cc);
    float worst_member = 1e30f, best_other = -1e30f;
    for (int j = 0; j < 30; ++j) {
      // The entry's score against itself is left out.
      if (j == k) continue;
      if (family[static_cast<std::size_t>(j)] == family[static_cast<std::size_t>(k)])
        worst_member = std::min(worst_member, score[static_cast<std::size_t>(j)]);
      else best_other = std::max(best_other, score[static_cast<std::size_t>(j)]);
    }
    // The weakest relative must still outscore the strongest profile from any other family.
    EXPECT_GT(worst_member, best_other) << k;
  }
  memory_pssmdbobj::free_pssmdbobj(db);
}

// A whole scan with statistics: the score file against its golden copy
// (tests/data/profiles/scan_scores.golden, records of 500 characters with
// their trailing blanks cut there), and the hits are exactly the profiles
// whose e-value in that file is at most the cut-off.
TEST_F(ProfileScanTest, ScanWithStatisticsWritesTheGoldenScores)
{
  test::InDirectory here(dir.path());
  ScanFamilies gen(2024);
  std::vector<std::string> names;
  for (int f = 0; f < 6; ++f) {
    std::string seed;
    const int len = 70 + 30 * f;
    for (int k = 0; k < len; ++k) seed += gen.residue();
    for (int m = 0; m < 5; ++m) {
      // A window of 60..100 % of the family, four rows mutated at 20 %.
      const int width = len * (60 + static_cast<int>(gen.next(41))) / 100;
      // The start ranges over 0..len - width, so the window always fits.
      const int from = static_cast<int>(gen.next(static_cast<std::uint32_t>(len - width + 1)));
      std::vector<std::string> rows;
      for (int r = 0; r < 4; ++r) {
        std::string row = seed.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(width));
        for (auto& c : row)
          if (gen.next(100) < 20) c = gen.residue();
        rows.push_back(row);
      }
      names.push_back(write_profile("f" + std::to_string(f) + "_" + std::to_string(m) + ".prf", rows));
    }
  }
  std::string list_text;
  for (const auto& n : names) list_text += n + "\n";
  dir.write("list", list_text);
  make_pssmdb_module::make_pssmdb("list", "", blosum(), 0.0f, 0.3f, "db", "HH1", *libs);
  pssmdbobj* db = nullptr;
  memory_pssmdbobj::new_pssmdbobj(db);
  read_pssmdb_module::read_pssmdb("db", "text", *db);
  ASSERT_EQ(db->npssm, 30);

  test::Profile query;
  // The query is family 0's first member, f0_0.
  read_profile_module::read_profile(names[0], *query, "", *libs);
  query->gap_penalties_1d[0] = -300.0f;
  query->gap_penalties_1d[1] = -20.0f;
  ps::scan_settings s = shared_settings();
  s.evalue_cutoff = 2.0f;
  s.collect_statistics = true;
  s.write_scores = true;
  s.scores_path = "scores";
  s.pair_score_offset = -100.0f;
  s.score_type = "CCMAT";
  // With statistics, every database entry is scored and written to "scores", and the entries
  // within the cut-off are aligned into hit files.
  ps::profile_profile_scan(*query, s, *db, *libs);
  memory_pssmdbobj::free_pssmdbobj(db);

  const auto records = file_lines(dir / "scores");
  ASSERT_EQ(records.size(), 30u);
  std::string trimmed;
  std::vector<std::string> selected;
  for (const std::string& r : records) {
    EXPECT_EQ(r.size(), 500u);
    // Trailing blanks are cut before comparing, as the golden copy stores them cut.
    trimmed += r.substr(0, r.find_last_not_of(' ') + 1) + "\n";
    double e = 0.0;
    ASSERT_TRUE(format_fields::read_real(std::string_view(r).substr(98, 10), e)) << r;
    // The single-precision cut-off is widened to double, so selection here matches the scan's own
    // comparison.
    if (e <= static_cast<double>(s.evalue_cutoff)) selected.emplace_back(rtrim_blanks(std::string_view(r).substr(18, 40)));
  }
  const auto golden = std::filesystem::path(TRV_SOURCE_DIR) / "tests" / "data" / "profiles" / "scan_scores.golden";
  EXPECT_EQ(trimmed, test::read_file(golden));
  const auto summary = file_lines(dir / "summary");
  // The summary lists exactly the selected profiles, in database order.
  ASSERT_EQ(summary.size(), selected.size());
  ASSERT_GE(selected.size(), 2u);  // the query itself and relatives only
  for (std::size_t k = 0; k < selected.size(); ++k) {
    EXPECT_EQ(rtrim_blanks(std::string_view(summary[k]).substr(67, 40)), selected[k]) << k;
    // Only relatives of the query, from family 0, fall within the cut-off.
    EXPECT_EQ(selected[k].substr(0, 3), "f0_") << k;
    EXPECT_EQ(summary[k].substr(summary[k].size() - 10), ps::hit_file_name("p", static_cast<std::int32_t>(k) + 1));
  }
}

}  // namespace
}  // namespace trv
