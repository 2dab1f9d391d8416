// The sequence alignment driver: its four scoring modes, weights and
// profiles, score-matrix files, the merge into the alignment, the
// position-dependent kernel through gap tables, and its failures, which
// leave the alignment as it was.
#include "alignment/sequence/compare_alnseq.hpp"

#include "alignment/sequence/compare_routines.hpp"
#include "alignment/sequence/compare_vargp.hpp"
#include "objects/memory_array.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>
#include <tarvesse/log.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace cr = trv::compare_routines;
using Rows = std::vector<std::string>;
using Grid = std::vector<std::vector<float>>;

// A 3-letter similarity matrix, not symmetric, so that the orientation
// shows: rows are block-1 types, columns block-2 types.
const char* const similarity3 = "#SIMILARITY\nACD\n 5 1 -2\n 3 6 0\n -1 2 7\n";

class AlnSeq : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    ASSERT_EQ(trv::test::read_shipped_restyp(*libs), 0);
    trv_error_clear();
    rr3 = dir.write("sim3.mat", similarity3).string();
    blosum = (trv::test::trvlib_dir() / "blosum62.sim.mat").string();
  }

  // One entry per row: residue codes typed by the library, "-" a gap;
  // ialn, caln, invaln and the sequences as a reader leaves them.
  void make(const Rows& rows)
  {
    trv::alignment& a = *aln;
    a.nseq = static_cast<int>(rows.size());
    a.naln = static_cast<int>(rows[0].size());
    trv::alloc_routines::amaxalignment(a);
    for (int e = 1; e <= a.nseq; ++e) {
      std::string residues;
      for (const char c : rows[e - 1])
        if (c != '-') residues += c;
      trv::test::set_alignment_entry(a, e, "e" + std::to_string(e), residues, *libs);
      int r = 0;
      for (int p = 1; p <= a.naln; ++p) {
        const char c = rows[e - 1][p - 1];
        a.caln(p, e)[0] = c;
        a.ialn(p, e) = c == '-' ? 0 : ++r;
        if (c != '-') a.invaln(r, e) = p;
      }
    }
  }

  // The alignment's rows from its characters, and from its indices.
  Rows characters()
  {
    Rows out;
    for (int e = 1; e <= aln->nseq; ++e) {
      std::string row;
      for (int p = 1; p <= aln->naln; ++p) row += aln->caln(p, e)[0];
      out.push_back(row);
    }
    return out;
  }
  Rows indices()
  {
    Rows out;
    for (int e = 1; e <= aln->nseq; ++e) {
      std::string row;
      for (int p = 1; p <= aln->naln; ++p) {
        const int r = aln->ialn(p, e);
        row += r > 0 ? std::to_string(r).back() : '-';
      }
      out.push_back(row);
    }
    return out;
  }

  // Everything a failed call must leave alone.
  struct Snapshot {
    int naln, maxaln;
    Rows caln, ialn;
    std::vector<int> invaln;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot()
  {
    Snapshot s{aln->naln, aln->maxaln, characters(), indices(), {}};
    for (int e = 1; e <= aln->nseq; ++e)
      for (int r = 1; r <= aln->seq(e).nres; ++r) s.invaln.push_back(aln->invaln(r, e));
    return s;
  }

  int run(cr::alnseq_settings settings)
  {
    if (settings.rr_file.empty()) settings.rr_file = rr3;
    idisp.release();
    return trv::flag_of([&] { cr::alnseq(settings, idisp, score, *aln, *libs); });
  }

  // The score matrix through the driver's own writer.
  Grid scores(cr::alnseq_settings settings)
  {
    const std::string out = (dir / "scores.mat").string();
    settings.write_scores = true;
    settings.scores_out_file = out;
    EXPECT_EQ(run(settings), 0);
    std::istringstream in(trv::test::read_file(out));
    int rows = 0, columns = 0;
    in >> rows >> columns;
    Grid g(static_cast<std::size_t>(rows), std::vector<float>(static_cast<std::size_t>(columns)));
    for (auto& row : g)
      for (auto& x : row) in >> x;
    return g;
  }

  trv::test::Libraries libs;
  trv::test::Alignment aln;
  trv::test::TempDir dir;
  trv::Array<std::int32_t, 2> idisp;
  float score = 0.0f;
  std::string rr3, blosum;
};

TEST_F(AlnSeq, BlockModeOfTwoSequencesScoresTheMatrixAndPassesTheirChains)
{
  make({"ACD", "DCA"});
  EXPECT_EQ(scores({.gap_open = -10, .gap_extend = -1}), (Grid{{-2, 1, 5}, {0, 6, 3}, {7, 2, -1}}));

  // Two chains in each, ending at residue 2: the bonus at the cell (2, 2).
  for (int e = 1; e <= 2; ++e) {
    trv::sequence& s = aln->seq(e);
    s.nseg = 2;
    trv::alloc_routines::amaxsequence(s);
    s.iress2(1) = 2;
    s.iress1(2) = 3;
    s.iress2(2) = 3;
  }
  ASSERT_EQ(run({.gap_open = -10, .gap_extend = -1}), 0);
  const float plain = score;
  ASSERT_EQ(run({.gap_open = -10, .gap_extend = -1, .break_bonus = 100}), 0);
  EXPECT_EQ(score, plain + 100.0f);
  // With two entries in block 1 no chain data go to the kernel.
  make({"ACD", "ACD", "DCA"});
  ASSERT_EQ(run({.align_block = 2, .gap_open = -10, .gap_extend = -1}), 0);
  const float block = score;
  for (int e = 1; e <= 3; ++e) {
    trv::sequence& s = aln->seq(e);
    s.nseg = 2;
    trv::alloc_routines::amaxsequence(s);
    s.iress2(1) = 2;
  }
  ASSERT_EQ(run({.align_block = 2, .gap_open = -10, .gap_extend = -1, .break_bonus = 100}), 0);
  EXPECT_EQ(score, block);
}

TEST_F(AlnSeq, BlockModeAveragesOrWeighsTheEntries)
{
  make({"A", "C", "A"});
  // (rr(A, A) + rr(C, A)) / 2
  EXPECT_EQ(scores({.align_block = 2}), (Grid{{4.0f}}));
  // Weights 0.5 and 0.5 against 1: the weighted sum over the 2 pairs.
  trv::test::LogCapture log;
  EXPECT_EQ(scores({.align_block = 2, .use_weights = true}), (Grid{{(0.5f * 5 + 0.5f * 3) / 2}}));
  EXPECT_EQ(log.records(), (std::vector<std::string>{"alnseq_sw___> Sequence weights      1:  0.5000",
                                                      "alnseq_sw___> Sequence weights      2:  0.5000",
                                                      "alnseq_sw___> Sequence weights      3:   1.000"}));
}

TEST_F(AlnSeq, LastModeScoresTheLastEntriesOfTheBlocks)
{
  make({"AAA", "CDA", "DDD", "ADC"});
  const Grid g = scores({.align_block = 2, .align_what = "LAST"});
  // rr(type of entry 2 at i, type of entry 4 at j)
  EXPECT_EQ(g, (Grid{{3, 0, 6}, {-1, 7, 2}, {5, -2, 1}}));  // rows C D A, columns A D C
}

TEST_F(AlnSeq, AlignmentModePairsTheEntriesAndKeepsItsDocumentedResult)
{
  make({"AC-", "-DA", "CA-", "-DD"});
  const Grid g = scores({.align_block = 2, .align_what = "ALIGNMENT"});
  // Compacted: block 1 "AC-"/"-DA" keeps 3 positions, block 2 "CA-"/"-DD" too.
  // Cell (i, j): (rr(e1 at i, e3 at j) + rr(e2 at i, e4 at j)) / 2; a gap
  // scores as the gap type, whose values the reader fills (worst -2, best 7).
  // Gaps score as the gap type, whose values the reader fills: the worst
  // value read (-2) against a residue, the best (7) against a gap.
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0][0], (1.0f + 7.0f) / 2);  // A against C, gap against gap
  EXPECT_EQ(g[1][1], (3.0f + 7.0f) / 2);  // C against A, D against D
  EXPECT_EQ(g[2][0], (-2.0f + -2.0f) / 2);

  // Position 2 is empty in block 1.
  make({"A-C-", "--DA", "C-A-", "-D-D"});
  const Rows before = characters();
  ASSERT_EQ(run({.align_block = 2, .gap_open = -10, .gap_extend = -1, .align_what = "ALIGNMENT"}), 0);
  // The compacted blocks, the pairwise length, the old characters.
  EXPECT_GE(aln->naln, 4);
  int placed1 = 0, placed2 = 0;
  for (int p = 1; p <= aln->naln; ++p) {
    placed1 += idisp(p, 1) > 0;
    placed2 += idisp(p, 2) > 0;
  }
  EXPECT_EQ(placed1, 3);
  EXPECT_EQ(placed2, 4);
  const std::vector<int> e1 = {1, 2, 0, 0}, e2 = {0, 1, 2, 0}, e3 = {1, 0, 2, 0}, e4 = {0, 1, 0, 2};
  for (int p = 1; p <= 4; ++p) {
    EXPECT_EQ(aln->ialn(p, 1), e1[p - 1]) << p;
    EXPECT_EQ(aln->ialn(p, 2), e2[p - 1]) << p;
    EXPECT_EQ(aln->ialn(p, 3), e3[p - 1]) << p;
    EXPECT_EQ(aln->ialn(p, 4), e4[p - 1]) << p;
    for (int e = 1; e <= 4; ++e) EXPECT_EQ(aln->caln(p, e)[0], before[e - 1][p - 1]);
  }

  // Blocks of unequal size: 235, nothing changed.
  make({"ACD", "CDA", "DDD"});
  const Snapshot kept = snapshot();
  trv::test::LogCapture log;
  EXPECT_EQ(run({.align_block = 1, .align_what = "ALIGNMENT"}), 1);
  EXPECT_TRUE(log.contains("alnseq__235E>")) << log.text();
  EXPECT_EQ(snapshot(), kept);
}

TEST_F(AlnSeq, ProfileModeUsesTheBackgroundFrequencies)
{
  make({"AC", "AC", "CA"});
  const float g = 0.5f;
  const Grid got = scores({.align_block = 2, .align_what = "PROFILE", .pseudocount = g});
  // Independently: counts mixed with the background, log-odds, squared cosine.
  const auto profile = [&](const std::map<int, float>& counts, int m) {
    std::vector<double> v(20);
    const double d = 1.0 / (m / (20.0 * g) + 1.0);
    for (int t = 1; t <= 20; ++t) {
      const double q = cr::apriori_aa[static_cast<std::size_t>(t - 1)];
      const double c = counts.count(t) ? counts.at(t) : 0.0;
      v[static_cast<std::size_t>(t - 1)] = std::log((c * d + q * (1.0 - d)) / q);
    }
    return v;
  };
  const auto cos2 = [](const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0, aa = 0, bb = 0;
    for (std::size_t k = 0; k < 20; ++k) {
      s += a[k] * b[k];
      aa += a[k] * a[k];
      bb += b[k] * b[k];
    }
    return s * s / (aa * bb);
  };
  const int A = 1, C = 2;
  const auto a2 = profile({{A, 2.0f}}, 2), c2 = profile({{C, 2.0f}}, 2), a1 = profile({{A, 1.0f}}, 1),
             c1 = profile({{C, 1.0f}}, 1);
  EXPECT_NEAR(got[0][0], cos2(a2, c1), 0.005);
  EXPECT_NEAR(got[0][1], cos2(a2, a1), 0.005);
  EXPECT_NEAR(got[1][0], cos2(c2, c1), 0.005);
  EXPECT_NEAR(got[1][1], cos2(c2, a1), 0.005);

  // Pseudocount 0: every profile is the background, every score 0.
  for (const auto& row : scores({.align_block = 2, .align_what = "PROFILE", .pseudocount = 0}))
    for (const float x : row) EXPECT_EQ(x, 0.0f);
  EXPECT_FALSE(std::isnan(score));
}

TEST_F(AlnSeq, NonStandardResiduesScoreAsGapsAndEmptyPositionsGo)
{
  // Entry 1 has an ASX (type beyond the gap type) at position 2; position
  // 3 is a gap in block 1 but not in block 2.
  make({"ABD-C", "AC-DD"});
  ASSERT_GT(aln->seq(1).irestyp(2), libs->igaptyp);
  const Grid g = scores({});
  ASSERT_EQ(g.size(), 4u);     // A B D C
  ASSERT_EQ(g[0].size(), 4u);  // A C D D
  EXPECT_EQ(g[1], std::vector<float>(4, -2.0f));  // the gap row: the worst value
  EXPECT_EQ(g[0][0], 5.0f);

  // Weights and profiles skip it: the ASX residue does not count.
  make({"AB", "AC", "A-"});
  std::vector<float> w(3);
  cr::seq_weight(aln->seq, aln->ialn, 1, 2, 2, w);
  // Position 1: A, A (K 1, n 2): 0.5 each; position 2: only C counts.
  EXPECT_FLOAT_EQ(w[0], 0.5f / 1.0f / (0.5f + 1.5f / 2.0f));
  EXPECT_FLOAT_EQ(w[1], (1.5f / 2.0f) / (0.5f + 1.5f / 2.0f));
  trv::Array<float, 2> p;
  cr::seq_profile(aln->seq, aln->ialn, 1, 1, 2, std::vector<float>{1.0f, 1.0f, 1.0f}, 1.0f, p, false);
  for (int t = 1; t <= 20; ++t) EXPECT_EQ(p(t, 2), cr::apriori_aa[static_cast<std::size_t>(t - 1)]) << t;
}

// Position-based weights against an independent implementation of
// Henikoff and Henikoff (J Mol Biol 243:574, 1994): per column, 1 / (r s)
// for r distinct residue types and s copies of the residue; summed per
// sequence over its residues, divided by its residue count, normalised.
TEST_F(AlnSeq, WeightsFollowHenikoffAndHenikoff)
{
  std::mt19937 gen(94);
  std::uniform_int_distribution<int> residue(0, 25);
  const std::string codes = "ACDEFGHIKLMNPQRSTVWYBZX---";
  for (int round = 0; round < 20; ++round) {
    Rows rows(6);
    for (auto& row : rows)
      for (int p = 0; p < 15; ++p) row += codes[static_cast<std::size_t>(residue(gen))];
    make(rows);
    std::vector<float> w(6);
    cr::seq_weight(aln->seq, aln->ialn, 1, 6, 15, w);
    std::vector<double> ref(6, 0.0);
    std::vector<int> count(6, 0);
    for (int p = 0; p < 15; ++p) {
      std::map<char, int> seen;
      for (const auto& row : rows)
        if (codes.find(row[p]) < 20) ++seen[row[p]];
      for (int e = 0; e < 6; ++e) {
        const char c = rows[e][p];
        if (codes.find(c) >= 20) continue;
        ref[e] += 1.0 / (static_cast<double>(seen.size()) * seen[c]);
        ++count[e];
      }
    }
    double sum = 0.0;
    for (int e = 0; e < 6; ++e) sum += ref[e] /= std::max(1, count[e]);
    double total = 0.0;
    for (int e = 0; e < 6; ++e) {
      EXPECT_NEAR(w[e], ref[e] / sum, 1e-6) << round << " " << e;
      total += w[e];
    }
    EXPECT_NEAR(total, 1.0, 1e-6);
  }
}

TEST_F(AlnSeq, SuccessMergesTheBlocksAndRebuildsTheAlignment)
{
  // Block 1 "AC-D" and "A--D" (position 3 empty), block 2 "ACD".
  make({"AC-D", "A--D", "-ACD"});
  trv::test::LogCapture log;
  ASSERT_EQ(run({.align_block = 2, .gap_open = -10, .gap_extend = -1, .off_diagonal = 0}), 0);
  EXPECT_EQ(log.count_message(248), 1) << log.text();  // OFF_DIAGONAL 0 is not above OVERHANG 0
  EXPECT_EQ(characters(), (Rows{"ACD", "A-D", "ACD"}));
  EXPECT_EQ(indices(), (Rows{"123", "1-2", "123"}));
  EXPECT_EQ(aln->naln, 3);
  for (int e = 1; e <= 3; ++e)
    for (int r = 1; r <= aln->seq(e).nres; ++r) EXPECT_EQ(aln->ialn(aln->invaln(r, e), e), r);

  // A pairwise result longer than the capacity grows the alignment: A
  // against D scores -2, gaps nearly nothing.
  make({"AAAAA", "DDDDD"});
  ASSERT_EQ(aln->maxaln, 5);
  ASSERT_EQ(run({.gap_open = -0.5f, .gap_extend = 0}), 0);
  EXPECT_EQ(aln->naln, 10);
  EXPECT_GE(aln->maxaln, 10);
  const Rows rows = characters();
  EXPECT_TRUE(rows == (Rows{"-----AAAAA", "DDDDD-----"}) || rows == (Rows{"AAAAA-----", "-----DDDDD"})) << rows[0];
  for (int e = 1; e <= 2; ++e)
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(aln->ialn(aln->invaln(r, e), e), r);
}

TEST_F(AlnSeq, ScoreMatricesAreReadFromFilesOfTheBlockSizes)
{
  make({"ACD--", "CD---", "A-C-D", "DDDDD"});  // blocks of 3 and 5 positions
  std::string text = "# a comment\n     3     5\n";
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 5; ++j) text += " " + std::to_string(i == 2 && j == 4 ? 50 : -1);
    text += "\n";
  }
  const std::string file = dir.write("in.mat", text).string();
  const int notes = trv_log_get(1);
  trv_log_set(1, 1);
  trv::test::LogCapture log;
  const Grid g = scores({.align_block = 2, .gap_open = -3, .gap_extend = -1, .read_scores = true,
                         .scores_in_file = file, .weights_type = "similar"});
  trv_log_set(1, notes);
  EXPECT_TRUE(log.contains("alnseq__655_>")) << log.text();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[1][3], 50.0f);
  EXPECT_EQ(g[0][0], -1.0f);
  bool paired = false;
  for (int p = 1; p <= aln->naln; ++p) paired = paired || (idisp(p, 1) == 2 && idisp(p, 2) == 4);
  EXPECT_TRUE(paired);

  // DISTANCE turns the sign: the 50 is now the worst cell.
  ASSERT_EQ(run({.align_block = 2, .gap_open = 3, .gap_extend = 1, .read_scores = true, .scores_in_file = file,
                 .weights_type = "DISTANCE"}),
            0);
  for (int p = 1; p <= aln->naln; ++p) EXPECT_FALSE(idisp(p, 1) == 2 && idisp(p, 2) == 4);

  // A file of other dimensions, or beyond any capacity, is refused before
  // a value is read.
  make({"ACD--", "CD---", "A-C-D", "DDDDD"});
  const Snapshot kept = snapshot();
  for (const std::string head : {"     3     4\n", "     5     3\n", "2000000000     5\n", "    -3     5\n"}) {
    SCOPED_TRACE(head);
    trv::test::LogCapture refused;
    const std::string bad = dir.write("bad.mat", head + "1 2 3 4 5\n").string();
    EXPECT_EQ(run({.align_block = 2, .read_scores = true, .scores_in_file = bad}), 1);
    EXPECT_EQ(refused.count_message(491), 1) << refused.text();
    EXPECT_EQ(trv::test::current_error().code, TRV_VALUE_ERROR);
    EXPECT_EQ(snapshot(), kept);
  }
}

TEST_F(AlnSeq, ScoreFilesKeepEveryValueApartAndReadBack)
{
  trv::Array<float, 2> m;
  trv::memory_array::alloc2real(m, 1, 2, 1, 3, false, "test", "m");
  const float values[2][3] = {{1.5f, -2.25f, 99.99f}, {-1000.0f, 123456.78f, 0.0f}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) m(i, j) = values[i - 1][j - 1];
  const std::string file = (dir / "out.mat").string();
  cr::write_weights_to_file(file, 2, 3, m);
  std::istringstream in(trv::test::read_file(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "     2     3");
  EXPECT_EQ(lines[1], "    1.50   -2.25   99.99");  // ordinary values: 8 columns each
  EXPECT_EQ(lines[2], " -1000.00 123456.78    0.00");  // wider values get a blank before them

  trv::Array<float, 2> back;
  trv::memory_array::alloc2real(back, 1, 5, 1, 5, false, "test", "back");
  std::int32_t rows = 0, columns = 0;
  ASSERT_EQ(trv::flag_of([&] { cr::read_weights_from_file(file, rows, columns, back); }), 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 3);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_FLOAT_EQ(back(i, j), values[i - 1][j - 1]);

  // Dimensions beyond the matrix are refused before anything is stored.
  trv::Array<float, 2> small;
  trv::memory_array::alloc2real(small, 1, 1, 1, 3, false, "test", "small");
  small(1, 1) = 42.0f;
  rows = columns = -1;
  trv::test::LogCapture log;
  EXPECT_EQ(trv::flag_of([&] { cr::read_weights_from_file(file, rows, columns, small); }), 1);
  EXPECT_TRUE(log.contains("read_we_223E>")) << log.text();
  EXPECT_EQ(small(1, 1), 42.0f);
  EXPECT_EQ(rows, -1);
}

TEST_F(AlnSeq, FailuresLeaveTheAlignmentAsItWas)
{
  make({"ACD", "CD-", "DCA"});
  const Snapshot kept = snapshot();
  const std::string empty = dir.write("empty.mat", "").string();
  const std::string header = dir.write("header.mat", "#SIMILAR\nACD\n1 2 3\n").string();
  const std::string asx = dir.write("asx.mat", "#SIMILARITY\nAB\n1 2\n2 1\n").string();
  const std::string ragged = dir.write("ragged.mat", "     3     3\n1 2 3\n4 5\n7 8 9\n").string();
  const std::string missing = (dir / "missing.mat").string();
  struct Case {
    const char* what;
    cr::alnseq_settings settings;
    int message;
  };
  const std::vector<Case> cases = {
      {"missing RR_FILE", {.rr_file = missing}, 0},
      {"empty RR_FILE", {.rr_file = empty}, 261},
      {"RR_FILE without its header", {.rr_file = header}, 267},
      {"RR_FILE listing B", {.rr_file = asx}, 223},
      {"wrong ALIGN_WHAT", {.align_what = "BLOCKS"}, 662},
      {"wrong WEIGHTS_TYPE", {.read_scores = true, .weights_type = "SIMILARITY"}, 662},
      {"missing score file", {.read_scores = true, .scores_in_file = missing}, 0},
      {"score file with a short line", {.read_scores = true, .scores_in_file = ragged}, 0},
      {"kernel error", {.local = true, .matrix_offset = -100}, 251},
      {"negative N_SUBOPT", {.n_subopt = -2}, 218},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trv_error_clear();
    trv::test::LogCapture log;
    EXPECT_EQ(run(c.settings), 1);
    if (c.message != 0) EXPECT_EQ(log.count_message(c.message), 1) << log.text();
    EXPECT_NE(trv::test::current_error().code, -1);
    EXPECT_EQ(snapshot(), kept);
  }

  // A gap type beyond the 21-type matrix cannot be scored.
  libs->igaptyp = 22;
  trv::test::LogCapture log;
  EXPECT_EQ(run({}), 1);
  EXPECT_TRUE(log.contains("alnseq__223E>")) << log.text();
}

TEST_F(AlnSeq, GapTablesSelectThePositionDependentKernel)
{
  make({"ACDDA", "A-D-A"});
  trv::Array<float, 2> m;
  m.resize({trv::Bounds{0, 6}, trv::Bounds{0, 6}}, false, "test", "M");
  for (auto& x : m.elements()) x = 1.0f;
  const cr::alnseq_settings settings{.rr_file = blosum, .gap_open = -4, .gap_extend = -1, .gap_diagonal = -0.5f,
                                     .gap_tables = &m, .max_gap = 3};
  const Grid g = scores(settings);
  std::vector<float> s;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i) s.push_back(g[i][j]);
  trv::Array<std::int32_t, 2> direct;
  float direct_score = 0.0f;
  std::int32_t npos = 0;
  cr::align_vargp(s, 5, 5, 3, -4, -1, -0.5f, direct_score, direct, 1, 2, npos, m, 3, {.band_width = 100});
  EXPECT_EQ(score, direct_score);
  ASSERT_EQ(npos, aln->naln);
  for (int p = 1; p <= npos; ++p) {
    EXPECT_EQ(idisp(p, 1), direct(p, 1));
    EXPECT_EQ(idisp(p, 2), direct(p, 2));
  }
}

}  // namespace
