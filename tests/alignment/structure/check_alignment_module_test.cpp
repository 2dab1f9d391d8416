// Tests of the alignment checks against template structures and of the
// comparison with a reference alignment.
#include "alignment/sequence/compare_alignments_module.hpp"
#include "alignment/structure/check_alignment_module.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/structure_file_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/alignment_commands.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace trv::check_alignment_module {
namespace {

using test::LogCapture;

// fold40 has 40 residues; straight and shifted below are both 43 columns long.
const std::string fold40 = "MSEELLKKAEELLKRAPDGSKVTVEVRVNGKTYRVEVTVE";

std::string pir_structure(const std::string& code, const std::string& file, const std::string& row)
{
  return test::pir_structure_entry(code, file, row);
}

std::string pir_sequence(const std::string& code, const std::string& row) { return test::pir_sequence_entry(code, row); }

// Rows 1, 2 and the target: a gap of 3 after residue 25; row 3: the gap
// after residue 19, so residues 20-22 of template 3 stand against 23-25.
const std::string straight = fold40.substr(0, 25) + "---" + fold40.substr(25);
// From column 26 the rows part: straight has gaps at 26-28 where shifted holds residues 23-25, and
// from column 29 on both hold residue k at column k + 3.
const std::string shifted = fold40.substr(0, 19) + "---" + fold40.substr(19);

class CheckAlignment : public test::TemplateFilesTest {
protected:
  CheckAlignment() : TemplateFilesTest("structalign") {}
  using TemplateFilesTest::read_pir;
  void three_templates(const std::string& target_row = straight, const char* third = "family_a")
  {
    // Entries 1-3 are templates with structures and entry 4 is the target sequence; template 3
    // carries the shifted row.
    read_pir(*aln, pir_structure("t1", "fold40", straight) + pir_structure("t2", "fold40_moved", straight) +
                       pir_structure("t3", third, shifted) + pir_sequence("target", target_row));
  }
  // Runs a command; -1 when it failed.
  int run(std::int32_t (*command)(alignment&, const io_data&, libraries&, float), float cutoff)
  {
    // A Failure becomes -1; otherwise the command's result, which the tests compare with the
    // number of table rows.
    try {
      return command(*aln, io, *libs, cutoff);
    } catch (const Failure&) {
      return -1;
    }
  }
  std::vector<std::string> table_rows() const
  {
    std::vector<std::string> rows;
    // Takes the rows between the dashed head line and END OF TABLE; both tables' dash lines end
    // with 46 dashes, so one check finds either.
    bool in = false;
    for (const std::string& r : log.records()) {
      if (r == "END OF TABLE") break;
      if (in) rows.push_back(r);
      if (r.ends_with(std::string(46, '-'))) in = true;  // the head ends with its dashes
    }
    return rows;
  }
};

TEST_F(CheckAlignment, StructuresListTheMisalignedPairs)
{
  three_templates();
  // Six rows: columns 23-25 for the pairs (1, 3) and (2, 3); templates 1 and 2 share their row and
  // give none.
  ASSERT_EQ(run(check_alignment_structures, 3.5f), 6) << log.text();
  EXPECT_EQ(log.count_message(343), 1);
  // The first record carries the message tag _343 at offset 7.
  EXPECT_EQ(log.records().front().substr(7, 4), "_343");
  EXPECT_NE(log.text().find("\ncheck_ali___> Checking pairwise structural superpositions. \n\n"
                            "Equivalent CA pairs with distance difference larger than  3.5 angstroms:\n\n"
                            "ALN_POS TMPL1 TMPL2  RID1  RID2  NAM1  NAM2     DIST\n" +
                            std::string(52, '-') + "\n"),
            std::string::npos)
      << log.text();
  const std::vector<std::string> rows = table_rows();
  ASSERT_EQ(rows.size(), 6u) << log.text();
  const char* expected_heads[] = {"     23     1     3   23    20      T     S", "     24     1     3   24    21      V     K",
                                  "     25     1     3   25    22      E     V", "     23     2     3   23    20      T     S",
                                  "     24     2     3   24    21      V     K", "     25     2     3   25    22      E     V"};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].size(), 52u) << rows[k];
    // Each row is 52 characters; columns 23-25 pair residues 23-25 of templates 1 and 2 with
    // residues 20-22 of template 3, with the letters of those residues.
    EXPECT_EQ(rows[k].substr(0, 43), expected_heads[k]) << rows[k];
    EXPECT_GT(std::stod(rows[k].substr(44)), 3.5) << rows[k];
  }
  EXPECT_EQ(log.records().back(), "END OF TABLE");

  // Template 2 was left fitted onto template 1 and template 3 onto template
  // 2: a least-squares fit brings the centroids of the paired CA atoms
  // together.
  const auto centroid_gap = [&](int t1, int t2) {
    // Sums each template's paired CA coordinates over positions where both have residues; the gap
    // between the sums divided by n is the distance between the centroids.
    double c[2][3] = {};
    int n = 0;
    for (int p = 1; p <= aln->naln; ++p) {
      const int r1 = aln->ialn(p, t1), r2 = aln->ialn(p, t2);
      if (r1 < 1 || r2 < 1) continue;
      for (int k = 0; k < 2; ++k) {
        const structure& st = aln->struc(k == 0 ? t1 : t2);
        const int a = st.idsta1(k == 0 ? r1 : r2);
        c[k][0] += st.cd.x(a), c[k][1] += st.cd.y(a), c[k][2] += st.cd.z(a);
      }
      ++n;
    }
    return std::hypot(c[0][0] - c[1][0], c[0][1] - c[1][1], c[0][2] - c[1][2]) / n;
  };
  // A gap under 1e-3 shows templates 2 and 3 stayed where the command fitted them.
  EXPECT_LT(centroid_gap(1, 2), 1e-3);
  EXPECT_LT(centroid_gap(2, 3), 1e-3);
}

TEST_F(CheckAlignment, StructuresCutOffAndMissingPairs)
{
  // A cut-off of 100 prints as asterisks and lists nothing.
  three_templates();
  EXPECT_EQ(run(check_alignment_structures, 100.0f), 0);
  EXPECT_TRUE(log.contains("larger than **** angstroms:"));

  // A cut-off of 0 lists every pair with a positive distance; template 1
  // without the CA of residue 10 gives no row at position 10.
  read_pir(*aln, pir_structure("t1", "fold40_noca", straight) + pir_structure("t2", "family_a", shifted) +
                     pir_sequence("target", straight));
  // With cut-off 0, each paired position with a positive distance is listed, but column 10 has no
  // row.
  const int all = run(check_alignment_structures, 0.0f);
  EXPECT_GT(all, 30);
  for (const std::string& r : table_rows()) EXPECT_NE(std::stoi(r.substr(0, 7)), 10) << r;

  // One template and a target: 343, no table, no rows.
  read_pir(*aln, pir_structure("t1", "fold40", fold40) + pir_sequence("target", fold40));
  EXPECT_EQ(run(check_alignment_structures, 3.5f), 0);
  EXPECT_EQ(log.count_message(343), 1);
  EXPECT_FALSE(log.contains("END OF TABLE"));
  EXPECT_FALSE(log.contains("ALN_POS"));
}

TEST_F(CheckAlignment, SeqstrucListsStretchedTargetNeighbours)
{
  three_templates();
  ASSERT_EQ(run(check_alignment_seqstruc, 5.0f), 1) << log.text();
  EXPECT_NE(log.text().find("\ncheck_ali___> Checking the sequence-structure alignment. \n\n"
                            "Implied intrachain target CA(i)-CA(i+1) distances longer than  5.0 angstroms:\n\n"
                            "ALN_POS  TMPL  RID1  RID2  NAM1  NAM2     DIST\n" +
                            std::string(46, '-') + "\n"),
            std::string::npos)
      << log.text();
  const std::vector<std::string> rows = table_rows();
  ASSERT_EQ(rows.size(), 1u);
  // Target residues 25 and 26 (positions 25 and 29) face residues 22 and 26
  // of template 3; the codes are the target's.
  EXPECT_EQ(rows[0].size(), 46u);
  EXPECT_EQ(rows[0].substr(0, 37), "     25     3   22    26      E     V") << rows[0];
  // The last record carries message tag _344, after the table's END OF TABLE line.
  EXPECT_EQ(log.records().back().substr(7, 4), "_344");
  EXPECT_TRUE(log.contains("END OF TABLE"));

  // A distance equal to the cut-off is not listed, one just below it is.
  const structure& t3 = aln->struc(3);
  // Atom indexes of the CA atoms of template 3's residues 22 and 26.
  const int a = t3.idsta1(22), b = t3.idsta1(26);
  const float d = algebra_routines::dist1(t3.cd.x(a), t3.cd.y(a), t3.cd.z(a), t3.cd.x(b), t3.cd.y(b), t3.cd.z(b));
  three_templates();
  // A cut-off equal to the distance gives no row, so a row needs a strictly greater distance;
  // nextafter towards 0 gives the largest float below it.
  EXPECT_EQ(run(check_alignment_seqstruc, d), 0);
  three_templates();
  EXPECT_EQ(run(check_alignment_seqstruc, std::nextafter(d, 0.0f)), 1);

  // The same pair across a chain break of the target is not tested.
  three_templates(straight.substr(0, 25) + "/" + straight.substr(25));
  // The "/" makes the target two segments, and the pair across the break is skipped.
  ASSERT_EQ(aln->seq(4).nseg, 2);
  EXPECT_EQ(run(check_alignment_seqstruc, 5.0f), 0);
  // A cut-off of 0: every consecutive pair of residues facing residues in a
  // template is listed (the gap of template 3 and the break give none).
  three_templates();
  // With cut-off 0 more than 90 of the at most 3 × 39 consecutive target pairs are listed.
  EXPECT_GT(run(check_alignment_seqstruc, 0.0f), 90);

  // One template, one-residue target: head, end, 344, no rows; nothing moved.
  read_pir(*aln, pir_structure("t1", "frag2", "MS") + pir_sequence("target", "M-"));
  // frag2's row MS against the target's M- leaves one target residue, so no consecutive pair
  // exists.
  EXPECT_EQ(run(check_alignment_seqstruc, 0.0f), 0) << log.text();
  EXPECT_TRUE(log.contains("END OF TABLE"));
  EXPECT_EQ(log.count_message(344), 1);
}

TEST_F(CheckAlignment, SharedFailures)
{
  using command = std::int32_t (*)(alignment&, const io_data&, libraries&, float);
  const struct {
    const char* name;
    command run;
  } commands[] = {{"structures", check_alignment_structures}, {"seqstruc", check_alignment_seqstruc}};
  const struct {
    const char* what;
    std::function<void()> setup;
    int message;
  } cases[] = {
      {"no positions", [this] { memory_alignment::init_alignment(*aln), aln->nseq = 2; }, 335},
      {"one entry", [this] { read_pir(*aln, pir_structure("t1", "fold40", fold40)); }, 336},
      {"no structure", [this] { read_pir(*aln, pir_sequence("s", fold40) + pir_sequence("target", fold40)); }, 282},
  };
  // Each setup is run for both commands: no positions gives 335, one entry 336, no structure 282,
  // and no table head appears.
  for (const auto& c : commands)
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(c.name) + ": " + k.what);
      k.setup();
      log.clear();
      EXPECT_EQ(run(c.run, 3.5f), -1);
      EXPECT_EQ(log.count_message(k.message), 1) << log.text();
      EXPECT_FALSE(log.contains("ALN_POS"));
    }
  // A template whose file missing cannot be read makes check_alignment_structures fail too.
  read_pir(*aln, pir_structure("t1", "fold40", fold40) + pir_structure("t2", "missing", fold40) +
                     pir_sequence("target", fold40));
  EXPECT_EQ(run(check_alignment_structures, 3.5f), -1);
}

TEST_F(CheckAlignment, ExportedChecks)
{
  three_templates();
  int rows = -1, ierr = -1;
  // rows receives the command's result and ierr 0 marks success; the failure below sets ierr 1 and
  // rows 0.
  trv_alignment_check_structures(aln.get(), &io, libs.get(), 3.5f, &rows, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(rows, 6);
  three_templates();
  trv_alignment_check_seqstruc(aln.get(), &io, libs.get(), 5.0f, &rows, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(rows, 1);
  read_pir(*aln, pir_structure("t1", "fold40", fold40));
  trv_alignment_check_seqstruc(aln.get(), &io, libs.get(), 5.0f, &rows, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(rows, 0);
}

// ---- Comparison with a reference alignment ---------------------------------------

class CompareWithReference : public CheckAlignment {
protected:
  // A and A2 from their rows (entries "s1", "s2", ...).
  void pair(const std::vector<std::string>& a, const std::vector<std::string>& a2)
  {
    // Entries are named s1, s2, ... in row order.
    const auto text = [](const std::vector<std::string>& rows) {
      std::string t;
      for (std::size_t k = 0; k < rows.size(); ++k) t += pir_sequence("s" + std::to_string(k + 1), rows[k]);
      return t;
    };
    read_pir(*aln, text(a));
    read_pir(*reference, text(a2));
  }
  float run_compare(bool& ok)
  {
    ok = true;
    try {
      // A Failure sets ok false and yields 0.
      return compare_alignments_module::compare_alignments(*aln, *reference);
    } catch (const Failure&) {
      ok = false;
      return 0.0f;
    }
  }
  // The three columns of the labelled count line `label`.
  std::vector<int> counts(const std::string& label) const
  {
    const std::string text = log.text();
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return {};
    // Reads three numbers from the 18 characters after the label, in the order ALL, CORE,
    // NON-CORE; a missing label gives an empty vector, which fails the comparison.
    std::istringstream in(text.substr(at + label.size(), 18));
    std::vector<int> v(3);
    in >> v[0] >> v[1] >> v[2];
    return v;
  }
  // The count of the ALL column at shift d.
  int shift_count(int d) const
  {
    // A shift row starts with three blanks and the shift in five columns, and characters 9-15 hold
    // its ALL count: "       1       9" gives 9 at shift 1; -1 when no row matches.
    for (const std::string& r : log.records())
      if (r.size() > 16 && r.substr(0, 8) == "   " + format_fields::integer(d, 5)) return std::stoi(r.substr(9, 7));
    return -1;
  }

  test::Alignment reference;
};

TEST_F(CompareWithReference, CountingCases)
{
  const std::string s = "ACDEFGHIKLMNPQRSTVWY";
  const struct {
    const char* what;
    std::vector<std::string> a, a2;
    float result;
    std::vector<int> pairs, correct, lost, gained;  // ALL, CORE, NON-CORE
    int shift, at_shift;                            // the ALL count at that shift
  } cases[] = {
      {"equal", {s, s}, {s, s}, 100.0f, {20, 20, 0}, {20, 20, 0}, {0, 0, 0}, {0, 0, 0}, 0, 20},
      // A leaves residue 1 against a gap; A2 pairs it: a pair of A2 that A misses.
      {"gap in A", {s + "-", "-" + s}, {s, s}, 0.0f, {20, 20, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}, 1, 19},
      // The reverse: counted only as res-res -> res-gap, outside the pairs of A2.
      {"gap in A2", {s, s}, {s + "-", "-" + s}, 0.0f, {19, 19, 0}, {0, 0, 0}, {1, 0, 1}, {0, 0, 0}, 1, 19},
      {"shift of 12", {s + std::string(12, '-'), std::string(12, '-') + s}, {s, s}, 0.0f, {20, 20, 0}, {0, 0, 0},
       {0, 0, 0}, {12, 12, 0}, 10, 8},
  };
  // In "shift of 12", A pairs residues 13-20 of s1 with 1-8 of s2, and these 8 pairs are expected
  // in the row of shift 10, the table's last row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    pair(c.a, c.a2);
    bool ok = false;
    const float result = run_compare(ok);
    ASSERT_TRUE(ok) << log.text();
    EXPECT_FLOAT_EQ(result, c.result);
    EXPECT_EQ(counts("All     res-res -> res-res pairs (A->A2): "), c.pairs) << log.text();
    EXPECT_EQ(counts("Correct res-res -> res-res pairs (A->A2): "), c.correct);
    EXPECT_EQ(counts("All     res-res -> res-gap pairs (A->A2): "), c.lost);
    EXPECT_EQ(counts("All     res-gap -> res-res pairs (A->A2): "), c.gained);
    EXPECT_EQ(shift_count(c.shift), c.at_shift);
  }
}

TEST_F(CompareWithReference, CoreBlocks)
{
  // A2: a block of 3 paired positions (A C D), then a block of 2 (G H).
  pair({"ACDEFGH", "ACDEFGH"}, {"ACD-EF-GH", "ACDE--FGH"});
  // A2's second row holds all 7 residues; only the block A C D reaches three pairs, so the core
  // count is 3, while A pairs all 7 in one block for the pseudo-core.
  ASSERT_EQ(reference->seq(2).nres, 7);
  bool ok = false;
  run_compare(ok);
  ASSERT_TRUE(ok) << log.text();
  EXPECT_TRUE(log.contains("   total number of res-res pairs in core regions (A2)   :     3")) << log.text();
  EXPECT_TRUE(log.contains("   number of res-res pairs in pseudo-core regions (A)   :     7"));

  // No pairs in A2: percentages over 1, printed 0.0, result 0.
  pair({"ACD", "ACD"}, {"ACD---", "---ACD"});
  const float result = run_compare(ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(result, 0.0f);
  EXPECT_TRUE(log.contains("       0       0      0.0       0      0.0       0      0.0")) << log.text();
}

TEST_F(CompareWithReference, EntriesAndErrors)
{
  const std::string s = "ACDEFGHIKL";
  const struct {
    const char* what;
    std::vector<std::string> a, a2;
    int message;
    bool ok;
  } cases[] = {
      {"three entries", {s, s, s}, {s, s, s}, 315, true},
      {"two and three", {s, s}, {s, s, s}, 352, false},
      {"residue count", {s, s}, {s, s + "M"}, 351, false},
      {"residue type", {s, s}, {s, "ACDEFGHIKM"}, 350, false},
      {"one entry", {s}, {s}, 315, true},  // nothing to compare: result 0
  };
  // Only mismatched entry counts, residue counts or residue types fail; three entries or one give
  // warning 315 and still run, and only those runs print the report heading.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    pair(c.a, c.a2);
    bool ok = false;
    const float result = run_compare(ok);
    EXPECT_EQ(ok, c.ok);
    if (c.a.size() == 1) EXPECT_EQ(result, 0.0f);
    EXPECT_EQ(log.count_message(c.message), 1) << log.text();
    EXPECT_EQ(log.contains("COMPARE_ALIGNMENTS"), c.ok);
  }
}

TEST_F(CompareWithReference, ReportText)
{
  // A2 offsets the rows by one, pairing residue k + 1 of s1 with residue k of s2, so each of A's 9
  // shared pairs is one off, and s1's residue 1, gapped in A2, is the single res-gap count.
  pair({"ACDEFGHIKL", "ACDEFGHIKL"}, {"ACDEFGHIKL-", "-ACDEFGHIKL"});
  bool ok = false;
  run_compare(ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(log.text().find(
                "COMPARE_ALIGNMENTS: Evaluate an alignment of a sequence.\n\n"
                "   ALIGNMENT (A) of residues in SEQ1 with residues of SEQ2\n"
                "   is evaluated with respect to ALIGNMENT2 (A2).\n\n"
                "   ALL         ... all residue pairs\n"
                "   CORE        ... res. pairs in segms of at least 3aa in A2\n"
                "   NON-CORE    ... ALL - CORE\n"
                "   Delta       ...  from correct position\n"
                "   pseudo core ... core defined based on A, not A2\n\n"
                "                                              ALL CORE NON-CORE\n"
                "   ------------------------------------------------------------\n"
                "   All     res-res -> res-res pairs (A->A2):      9     9     0\n"
                "   Correct res-res -> res-res pairs (A->A2):      0     0     0\n"
                "   All     res-res -> res-gap pairs (A->A2):      1     0     1\n"
                "   All     res-gap -> res-res pairs (A->A2):      0     0     0\n\n\n"
                "                ALL             CORE          NON-CORE\n"
                "          --------------- --------------- ---------------\n"
                "   Delta  Number        % Number        %   Number      %\n"
                "       0       0      0.0       0      0.0       0      0.0\n"
                "       1       9    100.0       9    100.0       0      0.0\n"),
            std::string::npos)
      << log.text();
  // The pseudo-core counts all 10 of A's pairs in one block, and all 9 core pairs of A2 are
  // incorrect.
  EXPECT_NE(log.text().find("      10       0      0.0       0      0.0       0      0.0\n\n"
                            "   total number of res-res pairs in core regions (A2)   :     9\n"
                            "   total number of res-res->res-res pairs (core regions):     9\n"
                            "   number of correct res-res pairs in core regions      :     0\n"
                            "   number of res-res pairs in pseudo-core regions (A)   :    10\n"
                            "   number of incorrect pairs in core regions            :     9\n"),
            std::string::npos)
      << log.text();
}

TEST_F(CompareWithReference, ExportedFunction)
{
  // Identical alignments give 100.
  pair({"ACDEFGHIKL", "ACDEFGHIKL"}, {"ACDEFGHIKL", "ACDEFGHIKL"});
  float result = -1.0f;
  int ierr = -1;
  trv_alignment_compare_with(aln.get(), reference.get(), &result, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_FLOAT_EQ(result, 100.0f);
  // One entry in each: warning 315 and a zero result, no failure.
  pair({"ACDEFGHIKL"}, {"ACDEFGHIKL"});
  log.clear();
  trv_alignment_compare_with(aln.get(), reference.get(), &result, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(result, 0.0f);
  EXPECT_EQ(log.count_message(315), 1);
  // An emptied reference fails with ierr 1, result 0 and message 587.
  memory_alignment::init_alignment(*reference);
  log.clear();
  trv_alignment_compare_with(aln.get(), reference.get(), &result, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(result, 0.0f);
  EXPECT_EQ(log.count_message(587), 1);
}

}  // namespace
}  // namespace trv::check_alignment_module
