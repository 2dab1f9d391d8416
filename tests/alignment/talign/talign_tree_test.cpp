// talign guide tree and merging: gap insertion, the per-pair OVERHANG, the
// tree of all pairs and of two blocks, the structural superpositions of the
// tree, the merging of groups along a tree into a known alignment, growth
// of the work arrays, and the vertical report.
#include "alignment/talign/talign_module.hpp"

#include "alignment/sequence/align2d_routines.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace ta = talign_module;

TEST(TalignDisperse, GapsFollowTheMask)
{
  test::load_messages();
  const struct {
    const char* what;
    std::vector<int> mask, column;  // column: residues at 1..K
    int capacity;
    std::vector<int> expected;  // positions 1..capacity
  } cases[] = {
      {"middle", {1, 0, 2, 3}, {1, 2, 3}, 6, {1, 0, 2, 3, 0, 0}},
      {"last position", {1, 2, 3, 0}, {1, 2, 3}, 6, {1, 2, 3, 0, 0, 0}},
      {"first, at the capacity", {0, 1, 2, 3}, {1, 2, 3}, 4, {0, 1, 2, 3}},
      {"N = C, last", {1, 2, 3, 0}, {1, 2, 3}, 4, {1, 2, 3, 0}},
  };
  for (const auto& c : cases) {
    Array<std::int32_t, 2> ialn;
    ialn.resize({Bounds{1, c.capacity}, Bounds{1, 2}}, false, "test", "ialn");
    Array<float, 2> prof;
    prof.resize({Bounds{1, c.capacity}, Bounds{1, 4}}, false, "test", "prof");
    for (int p = 1; p <= c.capacity; ++p)
      for (int k = 1; k <= 4; ++k) prof(p, k) = static_cast<float>(10 * p + k);
    for (std::size_t p = 0; p < c.column.size(); ++p) {
      ialn(static_cast<int>(p) + 1, 1) = c.column[p];
      ialn(static_cast<int>(p) + 1, 2) = 7;  // not listed: untouched
    }
    int length = static_cast<int>(c.column.size());
    const int n = static_cast<int>(c.mask.size());
    ta::disperse3(c.mask, n, ialn, length, c.capacity, std::vector<int>{1}, &prof, 4);
    EXPECT_EQ(length, n) << c.what;
    std::vector<int> got;
    for (int p = 1; p <= c.capacity; ++p) got.push_back(ialn(p, 1));
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(ialn(1, 2), 7) << c.what;
    // Inserted profile rows hold -1; at N = C the last row is untouched.
    for (int i = 1; i <= n; ++i) {
      if (c.mask[static_cast<std::size_t>(i - 1)] != 0) continue;
      if (i == c.capacity) EXPECT_EQ(prof(i, 2), static_cast<float>(10 * i + 2)) << c.what;
      else EXPECT_EQ(prof(i, 3), -1.0f) << c.what;
    }
  }
  // A mask that does not reach the target length: 247 (K, N).
  Array<std::int32_t, 2> ialn;
  ialn.resize({Bounds{1, 6}, Bounds{1, 1}}, false, "test", "ialn");
  int length = 2;
  test::LogCapture log;
  EXPECT_EQ(flag_of([&] {
              ta::disperse3(std::vector<int>{1, 2, 3}, 3, ialn, length, 6, std::vector<int>{1}, nullptr, 0);
            }),
            1);
  EXPECT_EQ(log.count_message(247), 1);
  trv_error_clear();
}

TEST(TalignOverhang, PerPairFromTheLengthDifference)
{
  const struct {
    int len1, len2;
    bool on;
    int expected;
  } cases[] = {{30, 20, true, 5}, {20, 30, true, 5}, {24, 20, true, 0}, {30, 20, false, 0}, {31, 20, true, 5}};
  for (const auto& c : cases)
    EXPECT_EQ(ta::pair_overhang(c.len1, c.len2, c.on, 0.5f, 5), c.expected) << c.len1 << " " << c.len2;
}

// Sequence-only comparisons: feature 1 with a 0/1 residue matrix, gaps
// opening at 1 and extending at 0.5, distances (sign +1).
class TalignTree : public testing::Test {
protected:
  void SetUp() override
  {
    quiet_notes.off();  // the golden logs hold no notes
    test::load_messages();
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    rr.resize({Bounds{1, 21}, Bounds{1, 21}}, false, "test", "rr");
    for (int a = 1; a <= 21; ++a)
      for (int b = 1; b <= 21; ++b) rr(a, b) = a == b ? 0.0f : 1.0f;
    cs.residue_matrix = &rr;
    optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", "BLOCK", cs.align_what, "ALIGN_WHAT", false, false);
    cs.feature_weights = {1, 0, 0, 0, 0, 0};
    t.dp.gap_open = 1.0f;
    t.dp.gap_extend = 0.5f;
    t.dp.sign = 1.0f;
    f.dp = t.dp;
  }
  // Entries from one-letter rows, coded s1, s2, ...
  void rows(const std::vector<std::string>& r)
  {
    test::build_alignment(*aln, r);
    compare_routines::rstaln(*aln, *libs);
    for (int e = 1; e <= aln->nseq; ++e)
      cstring_assign_from_fixed_(aln->alnseq(e).code, "s" + std::to_string(e));
    ta::talign_alloc(*aln, w);
    const int n = aln->nseq;
    distpp.resize({Bounds{1, n}, Bounds{1, n}}, false, "test", "distpp");
    neqpos.resize({Bounds{1, n}, Bounds{1, n}}, false, "test", "neqpos_pair");
    group_len.assign(static_cast<std::size_t>(n), aln->naln);
    merges.assign(static_cast<std::size_t>(2 * std::max(n - 1, 1)), 0);
    levels.assign(static_cast<std::size_t>(n), 0.0f);
    nearest.assign(static_cast<std::size_t>(n), 0.0f);
  }
  void tree(bool two_blocks = false, int align_block = 1)
  {
    ta::build_tree(*aln, group_len, two_blocks, align_block, t, cs, w, distpp, neqpos, merges, levels, nearest,
                   overhang, pair_length, *libs);
  }
  // The driver's groups after the tree: every entry its own group.
  void follow_tree()
  {
    const int n = aln->nseq;
    g.nmerge = n - 1;
    g.merge_pairs = merges;
    g.group_size.assign(static_cast<std::size_t>(n), 1);
    g.group_len = group_len;
    g.iseqgrp.resize({Bounds{1, n}, Bounds{1, n}}, false, "test", "iseqgrp");
    for (int e = 1; e <= n; ++e) g.iseqgrp(1, e) = e;
    ta::fit_follow_tree(*aln, g, f, cs, w, score, final_length, *libs);
  }
  std::vector<std::string> result()
  {
    std::vector<std::string> out;
    for (int e = 1; e <= aln->nseq; ++e) {
      std::string row = test::entry_row(*aln, e);
      for (char& c : row)
        if (c == residues_common::gap1) c = '-';
      out.push_back(row);
    }
    return out;
  }

  test::Libraries libs;
  test::Alignment aln;
  test::TempDir dir;
  Array<float, 2> rr;
  ta::comparison_settings cs;
  ta::tree_settings t;
  ta::follow_settings f;
  ta::work_arrays w;
  Array<float, 2> distpp;
  Array<std::int32_t, 2> neqpos;
  std::vector<int> group_len, merges;
  std::vector<float> levels, nearest;
  int overhang = 9, pair_length = -1, final_length = -1;
  float score = 0.0f;
  ta::merge_groups g;
  test::NotesSwitch quiet_notes;
};

TEST_F(TalignTree, TwoEntries)
{
  // ACDEFG against ACDFG: one gap (1.5) over six positions. One merge has
  // one level: the dendrogram has no picture, so no file is made.
  rows({"ACDEFG", "ACD-FG"});
  t.tree_dendrogram_file = (dir / "tree.den").string();
  test::LogCapture log;
  tree();
  EXPECT_EQ(overhang, 0);
  EXPECT_EQ(pair_length, 6);
  EXPECT_EQ(group_len, (std::vector<int>{6, 5}));
  EXPECT_EQ(merges, (std::vector<int>{1, 2}));
  EXPECT_FLOAT_EQ(levels[0], 1.5f / 6);
  EXPECT_TRUE(log.contains("s1          0.000   0.250"));
  EXPECT_EQ(neqpos(1, 2), 0);  // no structural weight

  // Two entries without residues: a pairwise alignment of length 0, its
  // score divided by 1.
  rows({"--", "--"});
  tree();
  EXPECT_EQ(pair_length, 0);
  EXPECT_EQ(distpp(1, 2), 0.0f);
  EXPECT_EQ(distpp(2, 1), 0.0f);
  EXPECT_EQ(merges, (std::vector<int>{1, 2}));
}

TEST_F(TalignTree, ThreeEntriesLogAndTwoBlocks)
{
  rows({"ACDEFGHIK", "ACDEFGHIK", "ACDWWGHIK"});
  t.tree_dendrogram_file = (dir / "tree.den").string();
  test::LogCapture log;
  tree();
  EXPECT_EQ(merges, (std::vector<int>{1, 2, 1, 3}));
  const std::string text = log.text();
  const auto start = text.find("\nTALIGN______>");
  ASSERT_NE(start, std::string::npos) << text;
  EXPECT_EQ(text.substr(start),
            "\nTALIGN______> Matrix of pairwise protein distances for the initial tree:\n\n"
            "               s1      s2      s3\n"
            "s1          0.000   0.000   0.222\n"
            "s2          0.000   0.000   0.222\n"
            "s3          0.222   0.222   0.000\n"
            "\nTALIGN____> Matrix of pairwise equivalences: \n\n"
            "               s1      s2      s3\n"
            "s1              0       0       0\n"
            "s2              0       0       0\n"
            "s3              0       0       0\n"
            "\n\n"
            "                                                               .--- s1             0.0000\n"
            "                                                               |\n"
            "        .---------------------------------------------------------- s2             0.2222\n"
            "        |\n"
            "      .------------------------------------------------------------ s3\n"
            "\n"
            "      +----+----+----+----+----+----+----+----+----+----+----+----+\n"
            "     0.2311    0.1911    0.1511    0.1111    0.0711    0.0311   -0.0089\n"
            "          0.2111    0.1711    0.1311    0.0911    0.0511    0.0111\n"
            "\n\n\n")
      << text;
  ASSERT_TRUE(std::filesystem::exists(dir / "tree.den"));

  // With the output level off nothing is logged; the file is still written.
  std::filesystem::remove(dir / "tree.den");
  const int saved = trv_log_get(0);
  trv_log_set(0, 0);
  rows({"ACDEFGHIK", "ACDEFGHIK", "ACDWWGHIK"});
  log.clear();
  tree();
  trv_log_set(0, saved);
  EXPECT_TRUE(log.records().empty()) << log.text();
  EXPECT_TRUE(std::filesystem::exists(dir / "tree.den"));

  // Two blocks: only (1, 2), (2, 1) and (n, n), as logged before the
  // clustering; the equivalences untouched, entry 3 not compared.
  rows({"ACDEFGHIK", "ACDEFGHIW", "ACDWWGHIK"});
  for (float& v : distpp.elements()) v = 0.0f;
  for (auto& v : neqpos.elements()) v = 7;
  group_len[2] = 99;
  log.clear();
  tree(true, 1);
  EXPECT_NE(log.text().find("s1          0.000   0.111   0.000\ns2          0.111   0.000   0.000\n"
                            "s3          0.000   0.000   0.000\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(neqpos(1, 3), 7);
  EXPECT_EQ(group_len[2], 99);
  EXPECT_FALSE(log.contains("equivalences"));
}

TEST_F(TalignTree, SimilaritiesAndAnUnwritableDendrogram)
{
  // DP sign -1: the matrix holds similarities (1 for the same type), so
  // distpp holds similarities per position and the clustering, joining the
  // smallest first, joins the least similar pair first.
  for (int a = 1; a <= 21; ++a)
    for (int b = 1; b <= 21; ++b) rr(a, b) = a == b ? 1.0f : 0.0f;
  t.dp.sign = -1.0f;
  t.dp.gap_open = -1.0f;
  t.dp.gap_extend = -0.5f;
  rows({"ACDEFG", "ACDEFG", "ACWWWG"});
  tree();
  EXPECT_LT(distpp(1, 3), distpp(1, 2));
  EXPECT_EQ(merges[1], 3);  // entry 3 joins first

  // A dendrogram file that cannot be written: the file layer's IOError
  // after the merges are known.
  SetUp();
  rows({"ACDEFG", "ACDEFG", "ACWWWG"});
  t.tree_dendrogram_file = (dir / "no_such_directory" / "tree.den").string();
  test::LogCapture log;
  EXPECT_EQ(flag_of([&] { tree(); }), 1);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  EXPECT_EQ(merges, (std::vector<int>{1, 2, 1, 3}));
  trv_error_clear();
}

TEST_F(TalignTree, MergingRecoversKnownIndels)
{
  // Three descendants of ACDEFGHIKLMNPQRSTVWY: GH deleted, PQ deleted,
  // unchanged; passed in unaligned.
  rows({"ACDEFIKLMNPQRSTVWY--", "ACDEFGHIKLMNRSTVWY--", "ACDEFGHIKLMNPQRSTVWY"});
  tree();
  test::LogCapture log;
  follow_tree();
  EXPECT_EQ(result(), (std::vector<std::string>{"ACDEF--IKLMNPQRSTVWY", "ACDEFGHIKLMN--RSTVWY",
                                                "ACDEFGHIKLMNPQRSTVWY"}));
  EXPECT_EQ(aln->naln, 20);
  EXPECT_EQ(final_length, 20);
  EXPECT_EQ(log.records().size(), 2u);
  EXPECT_TRUE(log.contains("TALIGN_____> adding the next group to the alignment; iteration    2"));
  // The last merge's group holds everyone, its old members first.
  const int root = merges[2];
  EXPECT_EQ(g.group_size[static_cast<std::size_t>(root - 1)], 3);
  EXPECT_EQ(g.group_len[static_cast<std::size_t>(root - 1)], 20);

  // Identical sequences align without gaps; zero merges only rebuild the
  // characters.
  rows({"ACDEFG", "ACDEFG"});
  tree();
  follow_tree();
  EXPECT_EQ(result(), (std::vector<std::string>{"ACDEFG", "ACDEFG"}));
  rows({"ACD-", "A-CD"});
  for (int p = 1; p <= 4; ++p) aln->caln(p, 1) = "x";
  g.nmerge = 0;
  ta::fit_follow_tree(*aln, g, f, cs, w, score, final_length, *libs);
  EXPECT_EQ(result(), (std::vector<std::string>{"ACD-", "A-CD"}));
}

TEST_F(TalignTree, ALongMergeGrowsTheArrays)
{
  // Nothing in common and cheap gaps: the merge puts every residue against
  // a gap, 12 positions, beyond the capacity of 6.
  rows({"ACDEFG", "HIKLMN", "ACDEFG"});
  const int capacity = aln->maxaln;
  ASSERT_LT(capacity, 12);
  f.dp.gap_open = 0.0f;
  f.dp.gap_extend = 0.1f;
  g.nmerge = 1;
  g.merge_pairs = {1, 2};
  g.group_size = {1, 1, 1};
  g.group_len = {6, 6, 6};
  g.iseqgrp.resize({Bounds{1, 3}, Bounds{1, 3}}, false, "test", "iseqgrp");
  for (int e = 1; e <= 3; ++e) g.iseqgrp(1, e) = e;
  ta::fit_follow_tree(*aln, g, f, cs, w, score, final_length, *libs);
  EXPECT_EQ(final_length, 12);
  EXPECT_GE(aln->maxaln, 12);
  EXPECT_EQ(w.rrdist.ubound(1), aln->maxaln);
  EXPECT_EQ(w.gapdst.ubound(2), aln->maxaln + 1);
  EXPECT_EQ(w.idisp.ubound(1), aln->maxaln);
  EXPECT_EQ(aln->prof.ubound(1), aln->maxaln);
  const std::vector<std::string> r = result();
  EXPECT_EQ(r[2].substr(0, 6), "ACDEFG");  // not merged, kept
  std::string residues1, residues2;
  for (int p = 0; p < 12; ++p) {
    EXPECT_TRUE(r[0][p] == '-' || r[1][p] == '-') << p;
    residues1 += r[0][p] == '-' ? "" : std::string(1, r[0][p]);
    residues2 += r[1][p] == '-' ? "" : std::string(1, r[1][p]);
  }
  EXPECT_EQ(residues1, "ACDEFG");
  EXPECT_EQ(residues2, "HIKLMN");
  EXPECT_EQ(g.iseqgrp(2, 1), 2);
}

TEST_F(TalignTree, ChainBreaksOnlyBetweenTwoSingleEntries)
{
  // Every entry is ACDEFG in two chains; entry 2 ends its first chain at
  // residue 4, the others at residue 3. A large break-break bonus pulls
  // residue 3 of entry 1 against residue 4 of entry 2, but only when the
  // merge joins two single entries: against a group of two the chains do
  // not reach the dynamic programming and the identical rows align
  // without gaps.
  const struct {
    const char* what;
    float bonus;
    bool pair_group;  // group 1 holds entries 1 and 3
    bool breaks_aligned;
  } cases[] = {
      {"two single entries, bonus", -20.0f, false, true},
      {"two single entries, no bonus", 0.0f, false, false},
      {"a group of two against a single entry, bonus", -20.0f, true, false},
  };
  for (const auto& c : cases) {
    rows({"ACDEFG", "ACDEFG", "ACDEFG"});
    for (int e = 1; e <= 3; ++e) {
      sequence& s = aln->seq(e);
      s.nseg = 2;
      alloc_routines::amaxsequence(s);
      const int end1 = e == 2 ? 4 : 3;
      s.iress1(1) = 1;
      s.iress2(1) = end1;
      s.iress1(2) = end1 + 1;
      s.iress2(2) = 6;
    }
    f.dp.break_bonus = c.bonus;
    g.nmerge = 1;
    g.merge_pairs = {1, 2};
    g.group_size = {c.pair_group ? 2 : 1, 1, 1};
    g.group_len = {6, 6, 6};
    g.iseqgrp.resize({Bounds{1, 3}, Bounds{1, 3}}, false, "test", "iseqgrp");
    for (int e = 1; e <= 3; ++e) g.iseqgrp(1, e) = e;
    if (c.pair_group) g.iseqgrp(2, 1) = 3;
    ta::fit_follow_tree(*aln, g, f, cs, w, score, final_length, *libs);
    // The path runs through the cell of both chain ends: every residue
    // of the first chains stands before every residue of the second ones.
    const std::vector<int> one = test::entry_column(*aln, 1), two = test::entry_column(*aln, 2);
    const auto column_of = [](const std::vector<int>& column, int residue) {
      return std::find(column.begin(), column.end(), residue) - column.begin();
    };
    const bool through = std::max(column_of(one, 3), column_of(two, 4)) < std::min(column_of(one, 4), column_of(two, 5));
    EXPECT_EQ(through, c.breaks_aligned) << c.what << "\n" << test::entry_row(*aln, 1) << "\n"
                                         << test::entry_row(*aln, 2);
    if (!c.breaks_aligned) {
      EXPECT_EQ(final_length, 6) << c.what;
      EXPECT_EQ(test::entry_row(*aln, 2), "ACDEFG") << c.what;
    }
  }
}

// ---- Structures in the tree ------------------------------------------------------------

std::vector<test::ResidueSpec> ca_helix(int n, float angle)
{
  std::vector<test::ResidueSpec> residues;
  const float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < n; ++r) {
    const float a = static_cast<float>(r) * 100.0f * 3.14159265f / 180.0f;
    const float x = 2.3f * std::cos(a), y = 2.3f * std::sin(a), z = 1.5f * static_cast<float>(r);
    residues.push_back({1, {{"CA", {c * x - s * z + 4.0f, y - 2.0f, s * x + c * z}}}});
  }
  return residues;
}

TEST_F(TalignTree, StructuralWeightsSuperposeEachPair)
{
  const std::string row(12, 'A');
  rows({row, row, row});
  for (int e = 1; e <= 3; ++e) {
    test::set_template_structure(*aln, e, ca_helix(12, 0.4f * static_cast<float>(e - 1)));
    test::hold_template_structure(*aln, e);
    for (int r = 1; r <= 12; ++r) aln->struc(e).idsta1(r) = r;
  }
  cs.feature_weights = {0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f};
  cs.window_half_width = 1;
  t.rms_cutoff = 0.5f;
  const float x1 = aln->struc(1).cd.x(5);
  tree();
  EXPECT_EQ(aln->struc(1).cd.x(5), x1);
  for (int e = 2; e <= 3; ++e)
    for (int r = 1; r <= 12; ++r)
      EXPECT_NEAR(std::hypot(aln->struc(e).cd.x(r) - aln->struc(1).cd.x(r), aln->struc(e).cd.y(r) - aln->struc(1).cd.y(r),
                             aln->struc(e).cd.z(r) - aln->struc(1).cd.z(r)),
                  0.0f, 1e-3f)
          << e << " " << r;
  EXPECT_EQ(neqpos(1, 2), 12);
  EXPECT_EQ(neqpos(2, 3), 12);
  EXPECT_EQ(neqpos(3, 1), 0);
  EXPECT_EQ(neqpos(2, 2), 0);

  // A structure with fewer than 3 fit atoms: 296.
  rows({row, "AA----------"});
  test::set_template_structure(*aln, 1, ca_helix(12, 0.0f));
  test::set_template_structure(*aln, 2, ca_helix(2, 0.0f));
  for (int e = 1; e <= 2; ++e) {
    test::hold_template_structure(*aln, e);
    for (int r = 1; r <= aln->seq(e).nres; ++r) aln->struc(e).idsta1(r) = r;
  }
  test::LogCapture log;
  EXPECT_EQ(flag_of([&] { tree(); }), 1);
  EXPECT_EQ(log.count_message(296), 1);
  trv_error_clear();
}

TEST_F(TalignTree, GapFunctionPenaltiesInTheirPlaces)
{
  // Distinct penalties g1..g8: the gap costs equal those of the gap
  // function record with burial g3, strand g2, distance g5, helix g1, bend
  // g4, no extra term, offset g6 and power g7. Without the flag nothing.
  rows({"AAAAAAAA", "AAAAAAAA"});
  for (int e = 1; e <= 2; ++e) {
    test::set_template_structure(*aln, e, ca_helix(8, 0.3f * static_cast<float>(e)));
    test::hold_template_structure(*aln, e);
    for (int r = 1; r <= 8; ++r) {
      aln->struc(e).acc(r) = static_cast<float>(10 * r + e);
      aln->struc(e).isstruc(r) = (r + e) % 3;
      aln->struc(e).curvn(r) = static_cast<float>(20 * r);
    }
  }
  const std::array<float, 8> g{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 1.2f, 7.5f};
  for (float& v : w.gapdst.elements()) v = -3.0f;
  ta::build_struc_dep_gapdst(*aln, 8, 2, false, g, w.gapdst);
  EXPECT_EQ(w.gapdst(0, 1), -3.0f);

  ta::build_struc_dep_gapdst(*aln, 8, 2, true, g, w.gapdst);
  Array<float, 2> expected;
  align2d_routines::make_aln_prof(*aln, 8, 2);
  align2d_routines::calc_gapdst({.c_burial = 2.5f, .c_strand = 1.5f, .c_dist = 4.5f, .c_helix = 0.5f,
                                 .c_bend = 3.5f, .c_extra = 0.0f, .d_off = 5.5f, .d_pow = 1.2f},
                                8, 2, expected, *aln);
  for (int q = 0; q <= 9; ++q)
    for (int p = 0; p <= 9; ++p) EXPECT_EQ(w.gapdst(p, q), expected(p, q)) << p << " " << q;
  EXPECT_NE(w.gapdst(1, 5), 0.0f);
}

TEST_F(TalignTree, AlignTypeChoosesTheKernelByTheGapFunction)
{
  // ACDEFG against ACEFG with the 0/1 matrix: a gap of fixed cost goes
  // opposite D; with the gap function the opening costs come from gapdst
  // (10 everywhere, 1 for skipping residue 4 of the first entry), and the
  // gap moves opposite E.
  rows({"ACDEFG", "ACEFG-"});
  int len1 = 0, len2 = 0;
  ta::rr_distance_matrix(cs, std::vector<int>{1}, std::vector<int>{2}, *aln, 6, 6, w, len1, len2, *libs);
  ASSERT_EQ(len2, 5);
  for (float& v : w.gapdst.elements()) v = 10.0f;
  w.gapdst(3, 5) = 1.0f;
  for (const bool gap_function : {false, true}) {
    ta::dp_settings dp = t.dp;
    dp.gap_function = gap_function;
    float score = 0.0f;
    int length = 0;
    ta::align_type(dp, w, len1, len2, {}, {}, score, length);
    int skipped = 0;
    for (int p = 1; p <= length; ++p)
      if (w.idisp(p, 2) == 0) skipped = w.idisp(p, 1);
    EXPECT_EQ(skipped, gap_function ? 4 : 3) << gap_function;
    EXPECT_FLOAT_EQ(score, gap_function ? 2.5f : 1.5f) << gap_function;
  }
}

// ---- The vertical report ------------------------------------------------------------------

TEST_F(TalignTree, VerticalReport)
{
  test::NotesSwitch notes;
  notes.on();
  // Group 1: entries 1 and 3; group 2: entry 2, whose code is long.
  rows({"ACD", "A-E", "ACD"});
  cstring_assign_from_fixed_(aln->alnseq(2).code, "a_long_code");
  const auto structure = [&](int e, std::vector<test::ResidueSpec> residues, const char* chain) {
    test::set_template_structure(*aln, e, residues);
    sequence& seq = aln->seq(e);
    for (int r = 1; r <= seq.nres; ++r) {
      aln->struc(e).cd.resnum(r) = (e == 1 ? 10 : 0) + r;
      aln->struc(e).idsta1(r) = residues[static_cast<std::size_t>(r - 1)].atoms[0].name == "CA" ? r : 0;
    }
    seq.nseg = 1;
    seq.iress1(1) = 1;
    seq.iress2(1) = seq.nres;
    seq.segid(1) = chain;
  };
  // Residue 2 of entry 1 and residue 2 of entry 2 have no CA.
  structure(1, {{1, {{"CA", {0, 0, 0}}}}, {2, {{"CB", {1, 0, 0}}}}, {3, {{"CA", {3, 4, 0}}}}}, "Q");
  structure(2, {{1, {{"CA", {0, 0, 6}}}}, {4, {{"CB", {0, 0, 0}}}}}, "S");
  structure(3, {{1, {{"CA", {0, 0, 2}}}}, {2, {{"CA", {1, 1, 1}}}}, {3, {{"CA", {3, 4, 2}}}}}, "R");
  aln->struc(1).cd.inscode(3) = "B";
  for (int p = 1; p <= 3; ++p) {
    w.idisp(p, 1) = p;
    w.idisp(p, 2) = p == 2 ? 0 : p;
    w.rrdist(p, p) = 0.25f * static_cast<float>(p);
  }
  const std::vector<int> g1{1, 3}, g2{2};
  const auto column = [&](int c) {
    return std::span<const std::int32_t>(&w.idisp(1, c), static_cast<std::size_t>(w.idisp.extent(1)));
  };
  test::LogCapture log;
  talign_routines::wrvertaln3(*aln, 3, g1, g2, w.rrdist, column(1), column(2), 12.5f, true, true, *libs);
  // Position 1: group averages (0, 0, 1) and (0, 0, 6), both (0, 0, 8/3):
  // distances 8/3, 2/3, 10/3. Position 3: only group 1 has atoms.
  const std::string rule(62, '-');
  EXPECT_EQ(log.text(),
            "\nCurrent alignment total score:         12.5\n\n"
            "pos_scr ... position-position dissimilarity from the dynamic programming matrix\n"
            "avr_avr ... distance between the two averages\n"
            "avr_dst ... for all aligned structures, average distance to the average structure\n"
            "std_dev ... for all aligned structures, standard deviation of distance to ave str\n"
            "\ngroup:                                 1       1       2\n"
            "   N pos_scr avr_ave avr_dst std_dev   s1      a_long_ s3\n" +
                rule + "\n" +
                "   1    0.25    5.00    2.22    1.13 * A11   Q A1    S A1    R\n"
                "   2    0.00    0.00    0.00    0.00           -       C2    R\n"
                "   3    0.75    0.00    1.00    0.00 * D13B  Q         D3    R\n" +
                rule + "\n\n\n")
      << log.text();

  // IMPROVE_ALIGNMENT and structures off: score 0, bare codes.
  log.clear();
  talign_routines::wrvertaln3(*aln, 1, g1, g2, w.rrdist, column(1), column(2), 12.5f, false, false, *libs);
  EXPECT_TRUE(log.contains("Current alignment total score:            0")) << log.text();
  EXPECT_TRUE(log.contains("   1    0.00    0.00    0.00    0.00 * A       A       A")) << log.text();
}

}  // namespace
}  // namespace trv
