// talign comparisons of two groups: the structural distance feature with
// its superposition and refinement, and the position-position
// dissimilarity matrix (compaction, fixed offsets, weights, rescaling,
// standardisation, the external matrix, the gap correction, the printout
// and the written file).
#include "alignment/talign/talign_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "runtime/failure.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace ta = talign_module;

using Xyz = std::array<float, 3>;

// CA of residue r (0-based) of an ideal alpha helix: rise 1.5 A, 100
// degrees per residue, radius 2.3 A.
Xyz helix_ca(int r)
{
  const float a = static_cast<float>(r) * 100.0f * 3.14159265f / 180.0f;
  return {2.3f * std::cos(a), 2.3f * std::sin(a), 1.5f * static_cast<float>(r)};
}

// A rotation of 40 degrees about (1, 2, 2) / 3 and a translation.
Xyz moved(const Xyz& p)
{
  const float c = std::cos(0.6981317f), s = std::sin(0.6981317f), t = 1.0f - c;
  const float x = 1.0f / 3, y = 2.0f / 3, z = 2.0f / 3;
  const float r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                         {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                         {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  Xyz out{};
  for (int i = 0; i < 3; ++i) out[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + std::array{7.0f, -3.0f, 12.0f}[i];
  return out;
}

// Entry e holds CA atoms at `points` (a point with x = -999 stays there; a
// missing point gives a residue without a CA), each residue's fit atom its CA.
void set_ca_entry(alignment& aln, int e, const std::vector<std::optional<Xyz>>& points)
{
  std::vector<test::ResidueSpec> residues;
  for (const auto& p : points) {
    if (p) residues.push_back({1, {{"CA", {(*p)[0], (*p)[1], (*p)[2]}}}});
    else residues.push_back({1, {{"CB", {0, 0, 0}}}});
  }
  test::set_template_structure(aln, e, residues);
  test::hold_template_structure(aln, e);
  for (int r = 1; r <= static_cast<int>(points.size()); ++r)
    aln.struc(e).idsta1(r) = points[static_cast<std::size_t>(r - 1)] ? aln.struc(e).cd.iatmr1(r) : 0;
}

std::vector<std::optional<Xyz>> helix(int n, bool move = false)
{
  std::vector<std::optional<Xyz>> p;
  for (int r = 0; r < n; ++r) p.emplace_back(move ? moved(helix_ca(r)) : helix_ca(r));
  return p;
}

Xyz atom(const alignment& aln, int e, int a)
{
  const coordinates& cd = aln.struc(e).cd;
  return {cd.x(a), cd.y(a), cd.z(a)};
}

float distance(const Xyz& a, const Xyz& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// The residue-index table of the alignment as it stands.
void copy_table(const alignment& aln, Array<std::int32_t, 2>& t)
{
  t.resize({Bounds{1, aln.maxaln}, Bounds{1, std::max(aln.maxseq, 1)}}, false, "test", "ialn_ini");
  for (int e = 1; e <= aln.nseq; ++e)
    for (int p = 1; p <= aln.maxaln; ++p) t(p, e) = aln.ialn(p, e);
}

TEST(TalignFeature2Kernels, SearchDistancesAndFrameworks)
{
  const std::vector<std::int32_t> list = {4, 7, 7, 9};
  const struct {
    int value, first, last, found;
  } searches[] = {{7, 1, 4, 2}, {7, 3, 4, 3}, {9, 1, 3, 0}, {4, 2, 1, 0}, {5, 1, 4, 0}, {4, 1, 1, 1}};
  for (const auto& c : searches) EXPECT_EQ(ta::ifind(c.value, list, c.first, c.last), c.found) << c.value << c.first;

  // Distances: plain, transformed (0 at d = 0, 10 at d^2 = 0.2), and 0
  // against an undefined point.
  ta::framework f1{{0, -999}, {0, 0}, {0, 0}, {1, 0}}, f2{{0, 3, std::sqrt(0.2f)}, {0, 4, 0}, {0, 0, 0}, {1, 1, 1}};
  std::vector<float> d(6, -1.0f);
  ta::dst_matrix(d, f1, 2, f2, 3, false);
  EXPECT_EQ(d, (std::vector<float>{0, 0, 5, 0, std::sqrt(0.2f), 0}));
  ta::dst_matrix(d, f1, 2, f2, 3, true);
  EXPECT_FLOAT_EQ(d[0], 0.0f);
  EXPECT_FLOAT_EQ(d[4], 10.0f);
  EXPECT_FLOAT_EQ(d[2], 20.0f - 20.0f / 126.0f);
  EXPECT_EQ(d[3], 0.0f);
  std::vector<int> index(2, -1);
  ta::get_idsta(f1.x, 2, index);
  EXPECT_EQ(index, (std::vector<int>{1, 0}));

  // Frameworks: the mean of the members' defined fit atoms; a residue
  // without a CA and an atom at -999 contribute nothing; a position where
  // nobody contributes is undefined.
  test::Alignment aln;
  test::build_alignment(*aln, std::vector<std::string>{"AAAA", "AA-A"});
  set_ca_entry(*aln, 1, {Xyz{0, 0, 0}, Xyz{2, 2, 2}, std::nullopt, Xyz{-999, 0, 0}});
  set_ca_entry(*aln, 2, {Xyz{2, 4, 6}, std::nullopt, Xyz{1, 1, 1}});
  ta::framework f;
  talign_routines::mkfrw2(*aln, std::vector<int>{1, 2}, aln->ialn, 4, f);
  EXPECT_EQ(f.count, (std::vector<int>{2, 1, 0, 1}));
  EXPECT_EQ(f.x, (std::vector<float>{1, 2, -999, 1}));
  EXPECT_EQ(f.y, (std::vector<float>{2, 2, 0, 1}));
  EXPECT_EQ(f.z, (std::vector<float>{3, 2, 0, 1}));
}

class TalignFeature2 : public testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    notes.on();
    s.gap_penalties_3d = {0.0f, 1.75f};
    s.sign = 1.0f;
  }
  // Entries from `rows` ("A" a residue, "-" a gap), the alignment as
  // received taken from them.
  void entries(const std::vector<std::string>& rows)
  {
    test::build_alignment(*aln, rows);
    copy_table(*aln, ialn_ini);
    s.ialn_ini = &ialn_ini;
    s.ini_length = aln->naln;
    ta::talign_alloc(*aln, w);
  }
  std::vector<float> run(std::vector<int> g1, std::vector<int> g2, int len1, int len2)
  {
    std::vector<float> out(static_cast<std::size_t>(len1 * len2), -1.0f);
    ta::rr_distance_matrix2(out, g1, g2, len1, len2, *aln, s, w);
    return out;
  }

  test::NotesSwitch notes;
  test::Alignment aln;
  Array<std::int32_t, 2> ialn_ini;
  ta::work_arrays w;
  ta::feature2_settings s;
};

TEST_F(TalignFeature2, SuperpositionBringsAMovedCopyBack)
{
  const std::string row(30, 'A');
  const struct {
    const char* what;
    bool fit, improve;
    int rounds;  // 318 messages
  } cases[] = {{"no fit", false, false, 0}, {"one fit", true, false, 0}, {"refined", true, true, 1}};
  for (const auto& c : cases) {
    entries({row, row, row});
    set_ca_entry(*aln, 1, helix(30));
    set_ca_entry(*aln, 2, helix(30, true));
    set_ca_entry(*aln, 3, helix(30, true));
    s.fit = c.fit;
    s.improve_alignment = c.improve;
    test::LogCapture log;
    const std::vector<float> d = run({1}, {2, 3}, 30, 30);
    EXPECT_EQ(log.count_message(318), c.rounds) << c.what;
    for (int r = 1; r <= 30; ++r) {
      EXPECT_EQ(atom(*aln, 1, r), *helix(30)[static_cast<std::size_t>(r - 1)]) << c.what;  // group 1 never moves
      for (int e = 2; e <= 3; ++e) {
        if (c.fit) EXPECT_LT(distance(atom(*aln, e, r), atom(*aln, 1, r)), 1e-4f) << c.what << " " << e << " " << r;
        else EXPECT_EQ(atom(*aln, e, r), *helix(30, true)[static_cast<std::size_t>(r - 1)]) << c.what;
      }
      // The diagonal: the distance between the frameworks' points.
      const float diagonal = d[static_cast<std::size_t>((r - 1) * 31)];
      if (c.fit) EXPECT_LT(diagonal, 1e-4f) << c.what;
      else EXPECT_NEAR(diagonal, distance(helix_ca(r - 1), moved(helix_ca(r - 1))), 1e-4f) << c.what;
    }
    if (c.improve) {
      EXPECT_TRUE(log.contains("Cycle       1: atom pairs within the cut-off      30 of      30")) << log.text();
    }
  }
}

TEST_F(TalignFeature2, RefinementStopsAfterFortyRounds)
{
  // Aligning for the largest distances never settles.
  const std::string row(30, 'A');
  entries({row, row});
  set_ca_entry(*aln, 1, helix(30));
  set_ca_entry(*aln, 2, helix(30, true));
  s.sign = -1.0f;
  test::LogCapture log;
  const int flag = flag_of([&] { run({1}, {2}, 30, 30); });
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(log.count_message(318), 40);
}

TEST_F(TalignFeature2, TooFewPairsMovesNothing)
{
  // Only the first members decide the pairs: entry 3 shares two residues
  // with entry 1, entry 2 all of them.
  entries({"AAAAAAAA", "AAAAAAAA", "AA------"});
  set_ca_entry(*aln, 1, helix(8));
  set_ca_entry(*aln, 2, helix(8, true));
  set_ca_entry(*aln, 3, helix(2, true));
  test::LogCapture log;
  std::vector<float> out(64);
  EXPECT_EQ(flag_of([&] { ta::rr_distance_matrix2(out, std::vector<int>{1}, std::vector<int>{3, 2}, 8, 8, *aln, s, w); }), 1);
  EXPECT_EQ(log.count_message(296), 1);
  EXPECT_EQ(atom(*aln, 2, 1), *helix(8, true)[0]);
  EXPECT_EQ(atom(*aln, 3, 2), *helix(2, true)[1]);
  trv_error_clear();
}

TEST_F(TalignFeature2, ALongerRealignmentGrowsTheWorkArrays)
{
  // Residues 1-10 of entry 2 lie 100 A away from their helix; the input
  // pairs residues 11-30 only. The realignment puts 1-10 of both against
  // gaps: 40 positions, more than the capacity.
  const std::string row(30, 'A');
  entries({row, row});
  std::vector<std::optional<Xyz>> far = helix(30, true);
  for (int r = 0; r < 10; ++r) (*far[static_cast<std::size_t>(r)])[0] += 100.0f;
  set_ca_entry(*aln, 1, helix(30));
  set_ca_entry(*aln, 2, far);
  for (int p = 1; p <= 10; ++p) ialn_ini(p, 2) = 0;
  const int capacity = aln->maxaln;
  ASSERT_LT(capacity, 40);
  w.rrdist(3, 4) = 5.0f;
  w.gapdst(0, capacity + 1) = 2.0f;
  w.idisp(capacity, 2) = 9;
  const std::vector<float> d = run({1}, {2}, 30, 30);
  EXPECT_GE(aln->maxaln, 40);
  EXPECT_EQ(w.rrdist.ubound(1), aln->maxaln);
  EXPECT_EQ(w.fix_offsets_array.ubound(2), aln->maxaln);
  EXPECT_EQ(w.gapdst.ubound(1), aln->maxaln + 1);
  EXPECT_EQ(w.idisp.ubound(1), aln->maxaln);
  EXPECT_EQ(w.rrdist(3, 4), 5.0f);
  EXPECT_EQ(w.gapdst(0, capacity + 1), 2.0f);
  EXPECT_EQ(w.idisp(capacity, 2), 9);
  EXPECT_EQ(test::entry_column(*aln, 1, 3), (std::vector<int>{1, 2, 3}));
  for (int r = 11; r <= 30; ++r) EXPECT_LT(distance(atom(*aln, 2, r), atom(*aln, 1, r)), 1e-3f) << r;
  EXPECT_LT(d[static_cast<std::size_t>(29 * 31)], 1e-3f);
}

// ---- The dissimilarity matrix ------------------------------------------------------

TEST(TalignMatrixSteps, RescalingAndStandardisation)
{
  const struct {
    std::vector<float> in, out;
  } rescaled[] = {
      {{0.4f, 3.7f, 1.5f}, {0.4f / 3, 3.7f / 3, 0.5f}},  // bounds 0 and 3
      {{0.2f, 0.9f, 0.0f}, {0.2f, 0.9f, 0.0f}},          // all in [0, 1)
      {{2.2f, 2.7f}, {0.2f, 0.7f}},                      // equal bounds 2: span 1
      {{-1.5f, 1.5f}, {-1.5f / 2 + 0.5f, 1.5f / 2 + 0.5f}},  // -1 and 1
  };
  for (const auto& c : rescaled) {
    std::vector<float> x = c.in;
    ta::rescale_rr(x, 0.0f, 1.0f);
    for (std::size_t k = 0; k < x.size(); ++k) EXPECT_FLOAT_EQ(x[k], c.out[k]) << c.in[0] << " " << k;
  }

  std::vector<float> constant(6, 4.5f), values = {1, 2, 3, 4};
  ta::normalize_matrix(constant);
  for (const float v : constant) EXPECT_EQ(v, 0.0f);
  ta::normalize_matrix(values);  // mean 2.5, population deviation sqrt(1.25)
  EXPECT_FLOAT_EQ(values[0], -1.5f / std::sqrt(1.25f));
  EXPECT_FLOAT_EQ(values[3], 1.5f / std::sqrt(1.25f));

  // Accumulation through rrdist's own leading dimension.
  Array<float, 2> rr;
  rr.resize({Bounds{1, 5}, Bounds{1, 5}}, false, "test", "rr");
  std::vector<float> x = {1, 2, 3, 4, 5, 6};  // 2 x 3
  ta::update_rrdist(0.5f, x, rr, 2, 3, false);
  EXPECT_EQ(rr(2, 3), 3.0f);
  EXPECT_EQ(rr(1, 2), 1.5f);
  EXPECT_EQ(rr(3, 1), 0.0f);

  test::Alignment aln;
  test::build_alignment(*aln, std::vector<std::string>{"A-A", "--A", "AAA"});
  std::vector<int> counts(3, -1);
  ta::get_npos(aln->ialn, std::vector<int>{1, 2}, 3, counts);
  EXPECT_EQ(counts, (std::vector<int>{1, 0, 2}));
}

class TalignMatrix : public testing::Test {
protected:
  void SetUp() override
  {
    quiet_notes.off();  // the golden logs hold no notes
    test::load_messages();
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    rr.resize({Bounds{1, 21}, Bounds{1, 21}}, false, "test", "rr");
    for (int a = 1; a <= 21; ++a)
      for (int b = 1; b <= 21; ++b) rr(a, b) = a == b ? 0.0f : 1.0f;
    s.residue_matrix = &rr;
    optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", "BLOCK", s.align_what, "ALIGN_WHAT", false, false);
    s.feature_weights = {};
  }
  void rows(const std::vector<std::string>& r)
  {
    test::build_alignment(*aln, r);
    compare_routines::rstaln(*aln, *libs);
    ta::talign_alloc(*aln, w);
    for (float& v : w.rrdist.elements()) v = 42.0f;  // every element is reset
  }
  void compare(std::vector<int> g1, std::vector<int> g2, int fix_len = 0)
  {
    ta::rr_distance_matrix(s, g1, g2, *aln, aln->naln, fix_len, w, len1, len2, *libs);
  }
  float sum_outside(int rows, int columns)
  {
    float t = 0.0f;
    for (int j = 1; j <= aln->maxaln; ++j)
      for (int i = 1; i <= aln->maxaln; ++i)
        if (i > rows || j > columns) t += std::fabs(w.rrdist(i, j));
    return t;
  }

  test::Libraries libs;
  test::Alignment aln;
  test::TempDir dir;
  Array<float, 2> rr;
  ta::comparison_settings s;
  ta::work_arrays w;
  int len1 = -1, len2 = -1;
  test::NotesSwitch quiet_notes;
};

TEST_F(TalignMatrix, NoWeightsCompactsOnly)
{
  rows({"A-C-D", "AC--D", "G-IKL"});
  compare({1}, {2});
  EXPECT_EQ(len1, 3);
  EXPECT_EQ(len2, 3);
  EXPECT_EQ(test::entry_column(*aln, 1), (std::vector<int>{1, 2, 3, 0, 0}));
  EXPECT_EQ(test::entry_column(*aln, 2), (std::vector<int>{1, 2, 3, 0, 0}));
  EXPECT_EQ(test::entry_column(*aln, 3), (std::vector<int>{1, 0, 2, 3, 4}));
  EXPECT_EQ(sum_outside(0, 0), 0.0f);

  // Feature 1 below 0 is not computed (no residue matrix is needed, no
  // file written by it); two single entries gain no gap correction.
  s.feature_weights[0] = -0.2f;
  s.residue_matrix = nullptr;
  s.gap_gap_score = 1.0f;
  s.gap_residue_score = 2.0f;
  compare({1}, {2});
  EXPECT_EQ(sum_outside(0, 0), 0.0f);
}

TEST_F(TalignMatrix, GapCorrection)
{
  // Group 1 (1, 2, 3): entry 2 has a gap at row 2; group 2 (4, 5): both
  // present at every column. Row 2 gains GAP-RESIDUE_SCORE x 2/6.
  const struct {
    float gap_gap, gap_residue, row2;
  } cases[] = {{1.0f, 3.0f, 1.0f}, {1.0f, -999.0f, 0.0f}, {-999.0f, 3.0f, 0.0f}};
  for (const auto& c : cases) {
    rows({"ACD", "A-D", "ACD", "ACD", "ACD"});
    s.gap_gap_score = c.gap_gap;
    s.gap_residue_score = c.gap_residue;
    compare({1, 2, 3}, {4, 5});
    for (int j = 1; j <= 3; ++j) {
      EXPECT_FLOAT_EQ(w.rrdist(2, j), c.row2) << c.gap_residue;
      EXPECT_EQ(w.rrdist(1, j), 0.0f);
    }
  }
  // A gap-gap cell: entries 2 and 4 both lack position 2.
  rows({"ACD", "A-D", "ACD", "A-D"});
  s.gap_gap_score = 6.0f;
  s.gap_residue_score = 0.0f;
  compare({1, 2}, {3, 4});
  EXPECT_FLOAT_EQ(w.rrdist(2, 2), 6.0f * 1 / 4);
}

TEST_F(TalignMatrix, FixedOffsets)
{
  const auto fix_rows = [&] {
    rows({"A-CDE", "GHI-K", "AAAAA"});
    const char* marks[] = {"9", "-", "1", " ", "x"};
    for (int p = 1; p <= 5; ++p) aln->caln(p, 3) = marks[p - 1];
    aln->nseq = 2;
  };
  // Entry 3 is the _fix_pos entry just past the counted entries. Group 1
  // drops position 2 (a gap), group 2 position 4.
  fix_rows();
  s.has_fix_pos = true;
  s.fix_offsets = {10.0f, 20.0f, 30.0f};
  compare({1}, {2}, 5);
  ASSERT_EQ(len1, 4);
  ASSERT_EQ(len2, 4);
  // Level by the group-1 position: "9" (capped at 3), "1", blank, "x".
  const float by_row[] = {30.0f, 20.0f, 10.0f, 10.0f};
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(w.fix_offsets_array(i, j), by_row[i - 1]) << i << " " << j;
  for (int k = 1; k <= aln->maxaln; ++k) {
    EXPECT_EQ(w.fix_offsets_array(5, k), 0.0f);
    EXPECT_EQ(w.fix_offsets_array(k, 5), 0.0f);
  }

  // Feature 1 (every pair of residues differs: 1) gets the offsets added.
  fix_rows();
  s.feature_weights[0] = 1.0f;
  compare({1}, {2}, 5);
  for (int i = 1; i <= 4; ++i) EXPECT_FLOAT_EQ(w.rrdist(i, 2), by_row[i - 1] + 1.0f) << i;
}

TEST_F(TalignMatrix, StructuresMustBeRead)
{
  rows({"AAA", "AAA"});
  set_ca_entry(*aln, 1, helix(3));
  s.feature_weights[2] = 0.5f;
  test::LogCapture log;
  EXPECT_EQ(flag_of([&] { compare({1}, {2}); }), 1);
  EXPECT_EQ(log.count_message(282), 1);
  EXPECT_TRUE(log.contains("rr_dist")) << log.text();
  EXPECT_EQ(len1, 3);
  trv_error_clear();
}

TEST_F(TalignMatrix, ExternalMatrixPrintoutAndFile)
{
  // Groups (1, 3) and (2), one position against two after compaction.
  rows({"A--", "-CD", "A--"});
  const auto matrix = dir.write("m.mat", "     1     2\n    1.50   -2.25\n");
  s.feature_weights[5] = -0.2f;
  s.feature1.input_weights_file = matrix.string();
  s.feature1.write_weights = true;
  s.feature1.output_weights_file = (dir / "out.mat").string();
  s.print_matrix = true;
  test::LogCapture log;
  compare({1, 3}, {2});
  EXPECT_FLOAT_EQ(w.rrdist(1, 1), -0.3f);
  EXPECT_FLOAT_EQ(w.rrdist(1, 2), 0.45f);
  EXPECT_EQ(sum_outside(1, 2), 0.0f);
  EXPECT_EQ(log.text(),
            "\nTALIGN_____> Position-position dissimilarity matrix:\n"
            "TALIGN_____> Group 1 :    1   3\n"
            "TALIGN_____> Group 2 :    2\n"
            "   1   -0.30    0.45\n"
            "\n\n");
  std::ifstream in(dir / "out.mat");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "     1     2\n   -0.30    0.45\n");

  // Counts other than the compacted lengths: 491 before anything is
  // stored; a missing file: the file layer's error.
  const struct {
    std::string file;
    int message;
  } bad[] = {{dir.write("big.mat", "     2     2\n 1 2\n 3 4\n").string(), 491},
             {dir.write("huge.mat", "  9999  9999\n").string(), 491},
             {(dir / "none.mat").string(), 0}};
  for (const auto& c : bad) {
    rows({"A--", "-CD", "A--"});
    s.feature1.input_weights_file = c.file;
    s.print_matrix = false;
    s.feature1.write_weights = false;
    log.clear();
    EXPECT_EQ(flag_of([&] { compare({1, 3}, {2}); }), 1) << c.file;
    if (c.message != 0) EXPECT_EQ(log.count_message(c.message), 1) << c.file;
    EXPECT_EQ(sum_outside(0, 0), 0.0f) << c.file;
    trv_error_clear();
  }
}

TEST_F(TalignMatrix, FinalMatrixReplacesTheFeatureFile)
{
  rows({"ACD", "A-D", "ACE"});
  s.feature_weights[0] = 1.0f;
  s.gap_gap_score = 0.0f;
  s.gap_residue_score = 4.0f;
  s.feature1.write_weights = true;
  s.feature1.output_weights_file = (dir / "w.mat").string();
  compare({1, 2}, {3});
  // Feature 1 of (A, A) against A is 0; row 2 is (C, gap) against C: the
  // mean of rr(C, C) = 0 and rr(gap, C) = 1, plus 4 x 1/2.
  EXPECT_FLOAT_EQ(w.rrdist(1, 1), 0.0f);
  EXPECT_FLOAT_EQ(w.rrdist(2, 2), 0.5f + 2.0f);
  std::ifstream in(dir / "w.mat");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "     3     3\n"
                        "    0.00    1.00    1.00\n"
                        "    3.00    2.50    3.00\n"
                        "    1.00    1.00    1.00\n");
}

}  // namespace
}  // namespace trv
