// The talign command: its checks and early exits, runs on sequences and on
// CA structures built in memory, the settings report, the superposition on
// the first entry, the quality score, the tree-distance file and the
// exported call.
#include "alignment/talign/talign_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "features/getdata_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "objects/memory_io_data.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/alignment_commands.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace trv {
namespace {

namespace ta = talign_module;

// CA atoms of a fixed irregular chain (a walk of 3.8 A steps in
// directions from a small linear congruential generator, so that no part
// of it superposes on another), rotated about y by `angle` and shifted;
// residues skip_from.. (skip_count of them, from 0) left out.
std::vector<test::ResidueSpec> chain_entry(int n, float angle, float shift, int skip_from = 0, int skip_count = 0)
{
  std::uint32_t state = 12345u;
  const auto uniform = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<float>((state >> 8) & 0xffffu) / 65536.0f;
  };
  std::vector<test::ResidueSpec> residues;
  const float c = std::cos(angle), s = std::sin(angle);
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (int r = 0; r < n; ++r) {
    const float theta = 6.2831853f * uniform(), cos_phi = 2.0f * uniform() - 1.0f;
    const float sin_phi = std::sqrt(1.0f - cos_phi * cos_phi);
    x += 3.8f * sin_phi * std::cos(theta);
    y += 3.8f * sin_phi * std::sin(theta);
    z += 3.8f * cos_phi;
    if (r >= skip_from && r < skip_from + skip_count) continue;
    residues.push_back({1, {{"CA", {c * x - s * z + shift, y, s * x + c * z - shift}}}});
  }
  return residues;
}

// The quality step's tables and the individual equivalences of n entries.
struct QualityTables {
  explicit QualityTables(int n)
  {
    const Bounds b{1, n};
    for (Array<std::int32_t, 2>* a : {&q.neposcut2, &q.neqpos_diff, &individual}) a->resize({b, b}, false, "test", "q");
    for (Array<float, 2>* a : {&q.rneposcut2_perc, &q.rneqpos_pair_perc}) a->resize({b, b}, false, "test", "q");
  }
  ta::quality_tables q;
  Array<std::int32_t, 2> individual;
};

class TalignCommand : public testing::Test {
public:
  void SetUp() override
  {
    quiet_notes.off();  // the golden logs hold no notes
    test::load_messages();
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    p = ta::talign_parameters{};
    p.aln = &*aln;
    p.io = &io;
    p.libs = &*libs;
    p.rr_file = (test::trvlib_dir() / "blosum62.sim.mat").string();
    p.feature_weights = {1, 0, 0, 0, 0, 0};
    p.gap_penalties_1d = {-900.0f, -50.0f};
    p.gap_gap_score = -999.0f;
    p.gap_residue_score = -999.0f;
    p.output = "";
    p.align_what = "BLOCK";
    p.comparison_type = "PSSM";
    p.matrix_comparison = "CC";
    p.weights_type = "SIMILAR";
    p.alignment_type = "TREE";
    p.align_block = 0;  // no blocks: 276, and the tree compares all pairs
    p.edit_file_ext = {".pdb", ".fit"};
  }
  void rows(const std::vector<std::string>& r)
  {
    test::build_alignment(*aln, r);
    compare_routines::rstaln(*aln, *libs);
    for (int e = 1; e <= aln->nseq; ++e) cstring_assign_from_fixed_(aln->alnseq(e).code, "e" + std::to_string(e));
  }
  // Entries e with CA structures held in memory.
  void structure(int e, const std::vector<test::ResidueSpec>& residues)
  {
    test::set_template_structure(*aln, e, residues);
    test::hold_template_structure(*aln, e);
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
  int run()
  {
    const int flag = flag_of([&] { ta::talign(p); });
    return flag;
  }

  test::Libraries libs;
  test::Alignment aln;
  io_data io{};
  test::TempDir dir;
  ta::talign_parameters p;
  test::NotesSwitch quiet_notes;
};

TEST_F(TalignCommand, ChecksAndEarlyExits)
{
  const struct {
    const char* what;
    std::function<void(TalignCommand&)> set;
    int message;
    bool error;
    const char* names;  // a text the message holds
  } cases[] = {
      {"no entries", [](TalignCommand& t) { t.aln->nseq = 0; }, 587, true, "talign"},
      {"suboptimal without offset", [](TalignCommand& t) { t.p.n_subopt = 2; }, 308, true, "talign"},
      {"bad OUTPUT word first", [](TalignCommand& t) { t.p.output = "QUALITY NONE"; t.p.weights_type = "X"; }, 662, true,
       "OUTPUT"},
      {"two WEIGHTS_TYPE words", [](TalignCommand& t) { t.p.weights_type = "SIMILAR DISTANCE"; }, 662, true,
       "WEIGHTS_TYPE"},
      {"empty ALIGNMENT_TYPE", [](TalignCommand& t) { t.p.alignment_type = ""; }, 663, true, "ALIGNMENT_TYPE"},
      {"bad COMPARISON_TYPE", [](TalignCommand& t) { t.p.comparison_type = "CC"; }, 662, true, "COMPARISON_TYPE"},
      {"one entry", [](TalignCommand& t) { t.rows({"ACDEF"}); }, 327, false, "talign"},
      {"off diagonal at overhang", [](TalignCommand& t) { t.p.off_diagonal = 5; t.p.overhang = 5; }, 316, true,
       "talign"},
      {"quality without structures", [](TalignCommand& t) { t.p.output = "QUALITY"; }, 711, true, "talign"},
      {"block outside", [](TalignCommand& t) { t.p.align_block = 3; }, 276, false, "ALIGN_BLOCK"},
      {"block 0", [](TalignCommand& t) { t.p.align_block = 0; }, 276, false, "ALIGN_BLOCK"},
      {"progressive with a block", [](TalignCommand& t) { t.p.alignment_type = "PROGRESSIVE"; t.p.align_block = 2; },
       527, false, "PROGRESSIVE"},
  };
  for (const auto& c : cases) {
    SetUp();
    test::NotesSwitch notes;  // 327 is a note
    notes.on();
    rows({"ACDEFGH", "ACDFGH-", "ACDEFGH"});
    c.set(*this);
    const std::vector<std::string> before = result();
    test::LogCapture log;
    EXPECT_EQ(run(), c.error ? 1 : 0) << c.what << "\n" << log.text();
    EXPECT_EQ(log.count_message(c.message), 1) << c.what << "\n" << log.text();
    EXPECT_TRUE(log.contains(c.names)) << c.what << "\n" << log.text();
    if (c.message == 327) {
      EXPECT_EQ(result(), before);
      EXPECT_EQ(p.alignment_score, 0.0f);
      EXPECT_EQ(p.quality_score, 0.0f);
    }
    trv_error_clear();
  }
}

TEST_F(TalignCommand, WeightsTypeAsTheOptionReaderTakesIt)
{
  // Two equal entries scored by an external 0/1 distance matrix only: every
  // spelling the option reader takes as DISTANCE minimises it, for score 0.
  std::string matrix = "    10    10\n";
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) matrix += i == j ? " 0.00" : " 1.00";
    matrix += "\n";
  }
  const std::string file = dir.write("distances.mat", matrix).string();
  for (const char* word : {"DISTANCE", "distance", " Distance "}) {
    SCOPED_TRACE(word);
    SetUp();
    rows({"ACDEFGHIKL", "ACDEFGHIKL"});
    p.feature_weights = {0, 0, 0, 0, 0, 1};
    p.gap_penalties_1d = {2.0f, 1.0f};
    p.input_weights_file = file;
    p.weights_type = word;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(p.alignment_score, 0.0f);
    EXPECT_EQ(result(), (std::vector<std::string>{"ACDEFGHIKL", "ACDEFGHIKL"}));
  }
}

TEST_F(TalignCommand, SequencesAlongTheTree)
{
  // No atom file exists: sequence features need none. The fixed-position
  // entry is not aligned and is no longer counted.
  rows({"ACDEFIKLMNPQRSTVWY--", "ACDEFGHIKLMNRSTVWY--", "ACDEFGHIKLMNPQRSTVWY", "--------------------"});
  cstring_assign_from_fixed_(aln->alnseq(4).code, "_fix_pos");
  p.fix_offsets = {0, 0, 0, 0, 0};
  test::LogCapture log;
  ASSERT_EQ(run(), 0) << log.text();
  EXPECT_EQ(aln->nseq, 3);
  EXPECT_EQ(result(), (std::vector<std::string>{"ACDEF--IKLMNPQRSTVWY", "ACDEFGHIKLMN--RSTVWY",
                                                "ACDEFGHIKLMNPQRSTVWY"}));
  EXPECT_NE(p.alignment_score, 0.0f);
  EXPECT_EQ(p.quality_score, 0.0f);

  // Without FIT and IMPROVE_ALIGNMENT nothing merges and PROGRESSIVE rows
  // stay as passed.
  SetUp();
  rows({"ACDEF-GH", "AC-EFGH-"});
  p.fit = false;
  p.improve_alignment = false;
  p.alignment_type = "PROGRESSIVE";
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(result(), (std::vector<std::string>{"ACDEF-GH", "AC-EFGH-"}));
  EXPECT_EQ(p.alignment_score, 0.0f);
}

TEST_F(TalignCommand, TreeDistanceFile)
{
  rows({"ACDEFG", "ACDEFG", "ACDEFG"});
  const struct {
    std::string text;
    int message;
  } files[] = {{"     3     3\n 0 1 5\n 1 0 5\n 5 5 0\n", 0},
               {"     4     4\n 0 1 5 1\n 1 0 5 1\n 5 5 0 1\n 1 1 1 0\n", 984},
               {"     2     2\n 0 1\n 1 0\n", 984}};
  for (const auto& f : files) {
    SetUp();
    rows({"ACDEFG", "ACDEFG", "ACDEFG"});
    p.tree_distance_file = dir.write("tree.mat", f.text).string();
    p.tree_dendrogram_file = (dir / "tree.den").string();
    test::LogCapture log;
    EXPECT_EQ(run(), f.message == 0 ? 0 : 1) << f.text;
    if (f.message != 0) EXPECT_EQ(log.count_message(f.message), 1) << log.text();
    else EXPECT_TRUE(std::filesystem::exists(dir / "tree.den"));
    trv_error_clear();
  }
}

TEST_F(TalignCommand, SettingsReport)
{
  // One entry: the report is written before the command stops with 327.
  rows({"ACDEF"});
  p.feature_weights = {1, 1, 0, 0, 0, 0};
  p.gap_penalties_2d = {1, 2, 3, 4, 5, 6, 7, 8};
  p.gap_function = true;
  p.rms_cutoff = 3.5f;
  p.overhang = 12;
  test::LogCapture log;
  {
    test::NotesSwitch notes;
    notes.on();
    ASSERT_EQ(run(), 0);
  }
  const std::vector<std::string>& r = log.records();
  ASSERT_GE(r.size(), 35u) << log.text();
  EXPECT_EQ(r[0], "  ALIGN_CODES                                   : e1 ");
  EXPECT_EQ(r[12], "  Feature weights (FEATURE_WEIGHTS)             :    1.0000   1.0000   0.0000   0.0000   0.0000   0.0000");
  EXPECT_EQ(r[17], "  Gap_function (align2d flag)                    :         T");
  EXPECT_EQ(r[18], "  2-D Gap penalties                             :  1.00  2.00  3.00  4.00  5.00  6.00  7.00  8.00");
  EXPECT_EQ(r[21], "  Perform gap-residue and gap-gap correction    :         F");
  EXPECT_EQ(r[24], "  OVERHANG                                      :        12");
  EXPECT_EQ(r[33], "  RMS_CUTOFF                                    :    3.5");
  EXPECT_EQ(r[34], "\n\n");
  EXPECT_EQ(log.count_message(327), 1);

  // Notes off: no report.
  log.clear();
  rows({"ACDEF"});
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(log.contains("ALIGN_CODES"));

  // A _fix_pos entry beside one entry is listed too; dropping it leaves
  // one entry: 327, and the entry stays removed.
  rows({"ACDEF", "-----"});
  cstring_assign_from_fixed_(aln->alnseq(2).code, "_fix_pos");
  log.clear();
  {
    test::NotesSwitch notes;
    notes.on();
    ASSERT_EQ(run(), 0);
  }
  ASSERT_FALSE(log.records().empty());
  EXPECT_EQ(log.records()[0], "  ALIGN_CODES                                   : e1 _fix_pos ");
  EXPECT_EQ(log.count_message(327), 1);
  EXPECT_EQ(aln->nseq, 1);
}

TEST_F(TalignCommand, StructuresEndToEnd)
{
  // One helix in three frames; entry 3 lacks residues 11-13. Rows passed
  // unaligned.
  rows({std::string(30, 'A'), std::string(30, 'A'), std::string(27, 'A') + "---"});
  structure(1, chain_entry(30, 0.0f, 0.0f));
  structure(2, chain_entry(30, 0.7f, 5.0f));
  structure(3, chain_entry(30, -0.4f, -3.0f, 10, 3));
  p.feature_weights = {0.5f, 0.5f, 0, 0, 0, 0};
  p.gap_penalties_1d = {-4.0f, -1.0f};  // on the matrix's scale
  p.gap_penalties_3d = {0.0f, 1.75f};
  p.fit_on_first = true;
  p.output = "QUALITY";
  p.rms_cutoff = 0.5f;
  test::LogCapture log;
  ASSERT_EQ(run(), 0) << log.text();
  std::vector<std::string> r = result();
  EXPECT_EQ(r[0], std::string(30, 'A'));
  EXPECT_EQ(r[1], std::string(30, 'A'));
  EXPECT_EQ(r[2], std::string(10, 'A') + "---" + std::string(17, 'A')) << log.text();
  EXPECT_FLOAT_EQ(p.quality_score, 100.0f);
  for (int k = 1; k <= 30; ++k) {
    const coordinates& c1 = aln->struc(1).cd;
    const coordinates& c2 = aln->struc(2).cd;
    EXPECT_LT(std::hypot(c2.x(k) - c1.x(k), c2.y(k) - c1.y(k), c2.z(k) - c1.z(k)), 1e-3f) << k;
  }
  EXPECT_TRUE(log.contains("Number of unique protein pairs             :         3"));
}

TEST_F(TalignCommand, SuperpositionOnTheFirst)
{
  // Every entry goes onto entry 1 directly: the order of entries 2..n does
  // not change where each lands.
  rows({"AAAAAA", "AAAAAA", "AAAAAA"});
  const auto place = [&](bool swap) {
    structure(1, chain_entry(6, 0.0f, 0.0f));
    structure(swap ? 3 : 2, chain_entry(6, 0.9f, 4.0f));
    structure(swap ? 2 : 3, chain_entry(6, -0.5f, 2.0f));
    for (int e = 1; e <= 3; ++e)
      for (int r = 1; r <= 6; ++r) aln->struc(e).idsta1(r) = r;
  };
  place(false);
  ta::fit_structures_on_first(*aln, true, 3.5f);
  const float x2 = aln->struc(2).cd.x(4);
  place(true);
  ta::fit_structures_on_first(*aln, true, 3.5f);
  EXPECT_NEAR(aln->struc(3).cd.x(4), x2, 1e-4f);
  EXPECT_NEAR(aln->struc(2).cd.x(4), aln->struc(1).cd.x(4), 1e-4f);

  place(false);
  const float before = aln->struc(2).cd.x(2);
  ta::fit_structures_on_first(*aln, false, 3.5f);
  EXPECT_EQ(aln->struc(2).cd.x(2), before);

  // Entry 3 shares two residues: 296 there, entry 2 already moved.
  place(false);
  for (int p = 3; p <= 6; ++p) aln->ialn(p, 3) = 0;
  test::LogCapture log;
  EXPECT_EQ(flag_of([&] { ta::fit_structures_on_first(*aln, true, 3.5f); }), 1);
  EXPECT_EQ(log.count_message(296), 1);
  EXPECT_NEAR(aln->struc(2).cd.x(4), aln->struc(1).cd.x(4), 1e-4f);
  trv_error_clear();
}

TEST_F(TalignCommand, QualityScore)
{
  // 100 and 200 residues, 50 pairs superposing exactly: 50 %.
  rows({std::string(100, 'A') + std::string(100, '-'), std::string(200, 'A')});
  structure(1, chain_entry(100, 0.0f, 0.0f));
  structure(2, chain_entry(200, 0.3f, 2.0f));
  for (int e = 1; e <= 2; ++e)
    for (int r = 1; r <= aln->seq(e).nres; ++r) aln->struc(e).idsta1(r) = r;
  // Only positions 1..50 pair: residues 51..100 of entry 2 are left out.
  for (int k = 51; k <= 100; ++k) aln->ialn(k, 2) = 0;
  QualityTables tables(2);
  ta::quality_tables& q = tables.q;
  Array<std::int32_t, 2>& individual = tables.individual;
  individual(1, 2) = 40;
  float score = -1.0f;
  const std::array<float, 6> w{1, 0, 0, 0, 0, 0};
  test::LogCapture log;
  ta::write_quality_output(*aln, io, q, 1.0f, w, false, individual, score, true, p.edit_file_ext, true);
  EXPECT_EQ(q.neposcut2(1, 2), 50);
  EXPECT_FLOAT_EQ(score, 50.0f);
  EXPECT_EQ(q.neqpos_diff(1, 2), 10);  // 50 % against 40 %
  EXPECT_TRUE(log.contains("Raw QUALITY_SCORE of the multiple alignment:      50.0"));
  EXPECT_TRUE(log.contains("QUALITY_SCORE_min                          :        50"));
  EXPECT_TRUE(log.contains("Matrix of %differences"));
  const coordinates& c2 = aln->struc(2).cd;
  EXPECT_EQ(c2.x(1), chain_entry(200, 0.3f, 2.0f)[0].atoms[0].xyz[0]);  // copies move, not the entry
}

TEST_F(TalignCommand, QualityScoreEdgeCases)
{
  // One chain in two frames (12 residues) and, for the third entry of the
  // last case, no residues at all. Not a TREE run: no matrices of the
  // individual alignments.
  const auto scaled = [](float factor) {
    std::vector<test::ResidueSpec> r = chain_entry(12, 0.6f, 3.0f);
    for (auto& res : r)
      for (float& c : res.atoms[0].xyz) c *= factor;
    return r;
  };
  const struct {
    const char* what;
    float factor;  // of the second entry's coordinates
    bool empty_third;
    float cutoff, score;
    const char* summary;  // raw score, percentage, pairs, minimum
  } cases[] = {
      {"two entries", 1.0f, false, 0.5f, 100.0f, "12.0|100.0|1|12"},
      {"all pairs beyond the cutoff", 1.5f, false, 0.01f, 0.0f, "0.0|0.0|1|0"},
      {"an entry without residues", 1.0f, true, 0.5f, 100.0f / 3.0f, "4.0|33.3|3|0"},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string row(12, 'A');
    if (c.empty_third) rows({row, row, std::string(12, '-')});
    else rows({row, row});
    structure(1, chain_entry(12, 0.0f, 0.0f));
    structure(2, scaled(c.factor));
    if (c.empty_third) structure(3, {});
    for (int e = 1; e <= 2; ++e)
      for (int r = 1; r <= 12; ++r) aln->struc(e).idsta1(r) = r;
    QualityTables tables(aln->nseq);
    float score = -1.0f;
    const std::array<float, 6> w{1, 0, 0, 0, 0, 0};
    test::NotesSwitch notes;
    notes.on();
    test::LogCapture log;
    ASSERT_EQ(flag_of([&] {
                ta::write_quality_output(*aln, io, tables.q, c.cutoff, w, false, tables.individual, score, false,
                                         p.edit_file_ext, true);
              }),
              0)
        << c.what << "\n" << log.text();
    EXPECT_NEAR(score, c.score, 1e-4) << c.what;
    std::string summary;
    for (const char* label : {"Raw QUALITY_SCORE of the multiple alignment:", "QUALITY_SCORE (percentage)                 :",
                              "Number of unique protein pairs             :", "QUALITY_SCORE_min                          :"}) {
      const std::string text = log.text();
      const auto at = text.find(label);
      ASSERT_NE(at, std::string::npos) << c.what << " " << label << "\n" << text;
      std::istringstream value(text.substr(at + std::string(label).size()));
      std::string v;
      value >> v;
      summary += (summary.empty() ? "" : "|") + v;
    }
    EXPECT_EQ(summary, c.summary) << c.what;
    EXPECT_FALSE(log.contains("individual pairwise alignments")) << c.what;
    EXPECT_FALSE(log.contains("%differences")) << c.what;
  }
}

TEST_F(TalignCommand, ReportsFollowOutput)
{
  // Three entries in TREE mode: an empty OUTPUT gives one final report
  // and no quality score; ALIGNMENT a report after each of the two merges
  // and no final one.
  const struct {
    const char* output;
    std::size_t reports;
  } cases[] = {{"", 1}, {"ALIGNMENT", 2}};
  for (const auto& c : cases) {
    SetUp();
    rows({"ACDEFIKLMNPQRSTVWY--", "ACDEFGHIKLMNRSTVWY--", "ACDEFGHIKLMNPQRSTVWY"});
    p.output = c.output;
    test::NotesSwitch notes;
    notes.on();
    test::LogCapture log;
    ASSERT_EQ(run(), 0) << log.text();
    const std::string text = log.text();
    std::size_t reports = 0;
    for (auto at = text.find("Current alignment total score:"); at != std::string::npos;
         at = text.find("Current alignment total score:", at + 1))
      ++reports;
    EXPECT_EQ(reports, c.reports) << c.output << "\n" << text;
    EXPECT_FALSE(log.contains("QUALITY_SCORE")) << c.output;
    EXPECT_EQ(p.quality_score, 0.0f);
  }
}

TEST_F(TalignCommand, WithoutFitOrImprovementRowsStayAsPassed)
{
  // Nothing merges and the score is 0 in PAIRWISE, PROGRESSIVE and TREE
  // with a distance file; TREE without one keeps the compaction of every
  // entry that its guide tree made (residue columns; the characters are
  // rebuilt only by merges).
  const std::vector<std::string> passed{"ACDEF-GH", "AC-EFGH-", "ACDE-FGH"};
  const std::vector<std::vector<int>> as_passed{{1, 2, 3, 4, 5, 0, 6, 7}, {1, 2, 0, 3, 4, 5, 6, 0}, {1, 2, 3, 4, 0, 5, 6, 7}},
      compacted{{1, 2, 3, 4, 5, 6, 7, 0}, {1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 0}};
  const struct {
    const char* type;
    bool distance_file;
    const std::vector<std::vector<int>>& expected;
  } cases[] = {
      {"PAIRWISE", false, as_passed},
      {"PROGRESSIVE", false, as_passed},
      {"TREE", true, as_passed},
      {"TREE", false, compacted},
  };
  for (const auto& c : cases) {
    SetUp();
    rows(passed);
    p.fit = false;
    p.improve_alignment = false;
    p.alignment_type = c.type;
    p.align_block = c.type == std::string_view("PAIRWISE") ? 1 : 0;  // TREE: all pairs
    if (c.distance_file) p.tree_distance_file = dir.write("tree.mat", "     3     3\n 0 1 5\n 1 0 5\n 5 5 0\n").string();
    test::LogCapture log;
    ASSERT_EQ(run(), 0) << c.type << "\n" << log.text();
    for (int e = 1; e <= 3; ++e)
      EXPECT_EQ(test::entry_column(*aln, e, 8), c.expected[static_cast<std::size_t>(e - 1)]) << c.type << e;
    EXPECT_EQ(result(), passed) << c.type;
    EXPECT_EQ(p.alignment_score, 0.0f) << c.type;
  }
}

TEST_F(TalignCommand, ExportedCall)
{
  test::NotesSwitch notes;
  notes.on();
  rows({"ACDEFGHIKL", "ACDEFHIKL-"});
  const float gp1d[2] = {-900.0f, -50.0f}, gp2d[8] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f},
              gp3d[2] = {0.25f, 1.75f}, weights[6] = {1, 0, 0, 0, 0, 0}, offsets[5] = {0, 0, 0, 0, 0};
  const std::string rr = p.rr_file;
  float score = -5.0f, quality = -5.0f;
  int ierr = 7;
  test::LogCapture log;
  trv_talign(&*aln, &io, &*libs, "BLOSUM", 1, 3, 77, 0.5f, gp1d, gp2d, gp3d, weights, 3.5f, 1, 8, 0, 0, 1, 99999,
             "BLOCK", 0, 0, "", "", 0, 0.0f, offsets, 0, "PSSM", "CC", "TREE", ".pdb.fit", 4, "SIMILAR", &score, 0,
             "", "", "", 0.0f, 0, 0.0f, 0, 0, 1, "CA", "", 0, 1, 0, 0, rr.c_str(), 0, 0.0f, 0, 0, -999.0f, -999.0f,
             &quality, 2, 3, 0.0f, &ierr);
  EXPECT_EQ(ierr, 0) << log.text();
  EXPECT_NE(score, -5.0f);
  EXPECT_EQ(quality, 0.0f);
  EXPECT_TRUE(log.contains("  NO_TER                                        :         T"));
  EXPECT_TRUE(log.contains("  OFF_DIAGONAL                                  :        77"));
  EXPECT_TRUE(log.contains("  OVERHANG                                      :         3"));
  EXPECT_TRUE(log.contains("  2-D Gap penalties                             :  0.50  1.50  2.50  3.50  4.50  5.50  6.50  7.50"));
  EXPECT_TRUE(log.contains("  Gap introduction penalty (GAP_PENALTIES_3D_1) :    0.2500"));
  EXPECT_TRUE(log.contains("  RMS_CUTOFF                                    :    3.5"));
  EXPECT_EQ(result()[1], "ACDEF-HIKL");

  // A failure comes back in ierr.
  trv_talign(&*aln, &io, &*libs, "BLOSUM", 1, 3, 3, 0.5f, gp1d, gp2d, gp3d, weights, 3.5f, 1, 8, 0, 0, 1, 99999,
             "BLOCK", 0, 0, "", "", 0, 0.0f, offsets, 0, "PSSM", "CC", "TREE", ".pdb.fit", 4, "SIMILAR", &score, 0,
             "", "", "", 0.0f, 0, 0.0f, 0, 0, 1, "CA", "", 0, 1, 0, 0, rr.c_str(), 0, 0.0f, 0, 0, -999.0f, -999.0f,
             &quality, 2, 3, 0.0f, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(score, 0.0f);
  trv_error_clear();
}

TEST_F(TalignCommand, PairwiseBlocksKeepTheirInsideAlignment)
{
  // Block 1 (entries 1 and 2) holds its own alignment and an all-gap
  // column (6); block 2 is entry 3. Only the empty column closes inside
  // block 1, and entry 3 finds its D under entry 1's D.
  rows({"AC-DE-FGHIKL", "ACW-E-FGHIKL", "ACDEFGHIKL--"});
  p.alignment_type = "PAIRWISE";
  p.align_block = 2;
  p.fit = false;
  test::LogCapture log;
  ASSERT_EQ(run(), 0) << log.text();
  EXPECT_EQ(log.count_message(276), 0);
  EXPECT_EQ(result(), (std::vector<std::string>{"AC-DEFGHIKL", "ACW-EFGHIKL", "AC-DEFGHIKL"})) << log.text();
}

TEST_F(TalignCommand, QualityLinesOnStandardOutputAboveVerbosityOne)
{
  // Two entries of one chain in two frames; the per-pair line
  // (2I7,1X,A6,1X,A6,1X,2I7,2F8.3) only when the output level is above 1.
  rows({std::string(12, 'A'), std::string(12, 'A')});
  structure(1, chain_entry(12, 0.0f, 0.0f));
  structure(2, chain_entry(12, 0.6f, 3.0f));
  for (int e = 1; e <= 2; ++e)
    for (int r = 1; r <= 12; ++r) aln->struc(e).idsta1(r) = r;
  QualityTables tables(2);
  ta::quality_tables& q = tables.q;
  Array<std::int32_t, 2>& individual = tables.individual;
  individual(1, 2) = 6;
  const std::array<float, 6> w{1, 0, 0, 0, 0, 0};
  const int saved = trv_log_get(0);
  for (const int level : {1, 2}) {
    trv_log_set(0, level);
    float score = 0.0f;
    test::LogCapture log;
    testing::internal::CaptureStdout();
    ta::write_quality_output(*aln, io, q, 1.0f, w, false, individual, score, false, p.edit_file_ext, true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(score, 100.0f);
    EXPECT_EQ(out, level > 1 ? "      1      2 e1     e2          12      6 100.000  50.000\n" : "") << level;
  }
  trv_log_set(0, saved);
}

// ---- Structures read from atom files ------------------------------------------------------

// The fixtures of tools/make_talign_fixtures.py: one fold (fold_a) in a
// second rigid frame (fold_b), without loop residues 16-18 (fold_loop), in
// two chains (fold_chains) and with an insertion code (fold_inscode).
const std::string fold = "MSEELLKKAEELLKRAPDGSKVTVEVRVNGKTYRVEVTVE";

class TalignAtomFiles : public TalignCommand {
public:
  void SetUp() override
  {
    TalignCommand::SetUp();
    std::filesystem::create_directory(dir / "atoms");
    for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(TRV_TEST_DATA_DIR) / "talign"))
      std::filesystem::copy_file(f.path(), dir / "atoms" / f.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    for (const auto& where : {dir.path(), dir / "atoms"})
      for (const auto& f : std::filesystem::directory_iterator(where))
        if (f.path().filename().string().ends_with("_fit.pdb")) std::filesystem::remove(f.path());
    atom_dir = (dir / "atoms").string();
    dirs[0] = atom_dir.data();
    io.atom_dirs = dirs;
  }
  void read_ali(const std::string& name)
  {
    memory_alignment::init_alignment(*aln);
    OpenFile fh((dir / "atoms" / name).string(), "r");
    const std::vector<std::string_view> codes = {"all"};
    read_alignment_module::read_alignment(fh, codes, {}, *aln, io, false, "PIR", *libs);
    fh.close();
  }
  // The structure run: TREE, FIT, IMPROVE_ALIGNMENT, weights 0.5 and 0.5.
  void structure_run()
  {
    p.feature_weights = {0.5f, 0.5f, 0, 0, 0, 0};
    p.gap_penalties_1d = {-4.0f, -1.0f};
    p.gap_penalties_3d = {0.0f, 1.75f};
    p.rms_cutoff = 0.5f;
  }
  // CA coordinates of a PDB file.
  static std::vector<std::array<float, 3>> ca_of(const std::filesystem::path& file)
  {
    std::istringstream lines(test::read_file(file));
    std::vector<std::array<float, 3>> out;
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("ATOM") && line.substr(12, 4) == " CA ")
        out.push_back({std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)), std::stof(line.substr(46, 8))});
    return out;
  }
  static float largest_distance(const std::vector<std::array<float, 3>>& a, const std::vector<std::array<float, 3>>& b)
  {
    float d = 0.0f;
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
      d = std::max(d, std::hypot(a[k][0] - b[k][0], a[k][1] - b[k][1], a[k][2] - b[k][2]));
    return a.size() == b.size() ? d : 1e9f;
  }

  std::string atom_dir;
  char* dirs[2] = {nullptr, nullptr};
};

TEST_F(TalignAtomFiles, GeneratedBackbonesEndToEnd)
{
  // fold3.ali passes the rows unaligned; the run recovers the true
  // correspondence, brings fold_b onto fold_a and scores 100.
  read_ali("fold3.ali");
  structure_run();
  p.fit_on_first = true;
  p.output = "QUALITY";
  test::LogCapture log;
  ASSERT_EQ(run(), 0) << log.text();
  const std::string loop = fold.substr(0, 15) + "---" + fold.substr(18);
  EXPECT_EQ(result(), (std::vector<std::string>{fold, fold, loop})) << log.text();
  EXPECT_FLOAT_EQ(p.quality_score, 100.0f);
  const coordinates& a = aln->struc(1).cd;
  const coordinates& b = aln->struc(2).cd;
  ASSERT_EQ(a.natm, b.natm);
  // Both files keep three decimals: the copy lies on entry 1 within their
  // rounding.
  for (int k = 1; k <= a.natm; ++k)
    EXPECT_LT(std::hypot(b.x(k) - a.x(k), b.y(k) - a.y(k), b.z(k) - a.z(k)), 2e-3f) << k;

  // Two chains and an insertion code read as the same 40 residues: every
  // pair superposes exactly.
  SetUp();
  const auto entry = [](const char* file, const char* range) {
    return ">P1;" + std::string(file) + "\nstructureX:" + file + ":" + range + "::::\n" + fold + "*\n";
  };
  dir.write("atoms/other.ali", entry("fold_a", "1:A:40:A") + entry("fold_chains", "1:A:40:B") +
                                   entry("fold_inscode", "1:A:39:A"));
  read_ali("other.ali");
  structure_run();
  p.output = "QUALITY";
  log.clear();
  ASSERT_EQ(run(), 0) << log.text();
  EXPECT_EQ(result(), (std::vector<std::string>{fold, fold, fold})) << log.text();
  EXPECT_FLOAT_EQ(p.quality_score, 100.0f);
}

TEST_F(TalignAtomFiles, AnUnreadableAtomFileFailsWithTheReadersError)
{
  read_ali("fold3.ali");
  std::filesystem::remove(dir / "atoms" / "fold_b.pdb");
  structure_run();
  test::LogCapture log;
  EXPECT_EQ(run(), 1);
  GError* err = trv_error_get();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, TRV_IO_ERROR) << err->message;
  g_error_free(err);
  EXPECT_TRUE(log.contains("fold_b")) << log.text();
  trv_error_clear();

  // Sequence features only read no atom file at all, and RR_FILE is not
  // read when weight 1 is 0.
  SetUp();
  read_ali("fold3.ali");
  std::filesystem::remove(dir / "atoms" / "fold_b.pdb");
  test::LogCapture quiet;
  EXPECT_EQ(run(), 0) << quiet.text();
  SetUp();
  read_ali("fold3_true.ali");
  structure_run();
  p.feature_weights = {0, 1, 0, 0, 0, 0};
  p.gap_penalties_1d = {2.0f, 1.0f};  // no residue matrix: costs on the distance scale
  p.rr_file = (dir / "no_such.mat").string();
  EXPECT_EQ(run(), 0) << quiet.text();
}

TEST_F(TalignAtomFiles, WriteFitGoesThroughTheFittedStructureWriter)
{
  // Whole files carry the source's remarks; the current directory or the
  // atom directory receives them.
  const struct {
    bool whole, current_directory;
  } cases[] = {{false, true}, {true, true}, {true, false}};
  for (const auto& c : cases) {
    SetUp();
    const test::InDirectory here(dir.path());
    read_ali("fold3.ali");
    structure_run();
    p.write_fit = true;
    p.write_whole_pdb = c.whole;
    p.current_directory = c.current_directory;
    p.edit_file_ext = {".pdb", "_fit.pdb"};
    test::LogCapture log;
    ASSERT_EQ(run(), 0) << log.text();
    const std::filesystem::path where = c.current_directory ? dir.path() : dir / "atoms";
    for (const char* name : {"fold_a_fit.pdb", "fold_b_fit.pdb", "fold_loop_fit.pdb"}) {
      ASSERT_TRUE(std::filesystem::exists(where / name)) << name << " " << c.whole << c.current_directory;
      EXPECT_EQ(test::read_file(where / name).find("Generated by") != std::string::npos, c.whole) << name;
    }
    EXPECT_LT(largest_distance(ca_of(where / "fold_b_fit.pdb"), ca_of(where / "fold_a_fit.pdb")), 2e-3f)
        << c.whole << c.current_directory;
    EXPECT_EQ(std::string(aln->alnseq(2).atom_file),
              c.current_directory ? "fold_b_fit.pdb" : (where / "fold_b_fit.pdb").string());
  }
}

TEST_F(TalignAtomFiles, QualityStepWritesFittedCopiesWithoutStructuralWeight)
{
  // Weight 2 at 0: entries 2..n are written onto entry 1 under the edited
  // name, the stored coordinates stay; with weight 2 the step writes
  // nothing (the command's own writer does).
  const struct {
    float weight2;
    bool current_directory;
    bool written;
  } cases[] = {{0.0f, true, true}, {0.0f, false, true}, {0.5f, true, false}};
  for (const auto& c : cases) {
    SetUp();
    const test::InDirectory here(dir.path());
    read_ali("fold3_true.ali");
    getdata_routines::read_template_structures(*aln, 3, io, *libs);
    for (int e = 1; e <= 3; ++e)
      for (int r = 1; r <= aln->seq(e).nres; ++r) aln->struc(e).idsta1(r) = aln->struc(e).cd.iatmr1(r) + 1;
    const float x_before = aln->struc(2).cd.x(2);
    QualityTables tables(3);
    ta::quality_tables& q = tables.q;
    Array<std::int32_t, 2>& individual = tables.individual;
    const std::array<float, 6> w{1, c.weight2, 0, 0, 0, 0};
    float score = 0.0f;
    test::LogCapture log;
    ta::write_quality_output(*aln, io, q, 0.5f, w, true, individual, score, false, {".pdb", "_fit.pdb"},
                             c.current_directory);
    EXPECT_FLOAT_EQ(score, 100.0f) << log.text();
    EXPECT_EQ(aln->struc(2).cd.x(2), x_before);
    const std::filesystem::path where = c.current_directory ? dir.path() : dir / "atoms";
    EXPECT_FALSE(std::filesystem::exists(where / "fold_a_fit.pdb"));
    for (const char* name : {"fold_b_fit.pdb", "fold_loop_fit.pdb"})
      EXPECT_EQ(std::filesystem::exists(where / name), c.written) << name << " " << c.weight2;
    if (!c.written) continue;
    EXPECT_LT(largest_distance(ca_of(where / "fold_b_fit.pdb"), ca_of(dir / "atoms" / "fold_a.pdb")), 2e-3f);
    const auto loop = ca_of(where / "fold_loop_fit.pdb"), a = ca_of(dir / "atoms" / "fold_a.pdb");
    ASSERT_EQ(loop.size(), 37u);
    EXPECT_LT(std::hypot(loop[20][0] - a[23][0], loop[20][1] - a[23][1], loop[20][2] - a[23][2]), 2e-3f);
  }
}

}  // namespace
}  // namespace trv
