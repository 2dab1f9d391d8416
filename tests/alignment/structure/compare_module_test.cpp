// Tests of the structure comparison command.
#include "alignment/structure/compare_module.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "features/getdata_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "residues/dihedral_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/mdt_fixtures.hpp"
#include "support/structure_file_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/alignment_commands.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trv::compare_module {
namespace {

using test::LogCapture;
namespace ar = algebra_routines;

// Twenty residues shared by every template entry; entry c aligns only the first 19 of them and
// ends in a gap, which is where the tests get their 19- and 18-residue counts.
const std::string sequence20 = "SKDEFAYNKAGTVDFEVYNS";

// Builds one PIR entry that names the atom file `file` for alignment row `row`; tests join several
// of these and pass them to read_pir.
std::string pir(const std::string& code, const std::string& file, const std::string& row)
{
  return test::pir_structure_entry(code, file, row);
}

// Before each test the fixture reads the dihedral libraries and fills the settings `s`. A test
// then changes `s`, `cutoffs` or the library sizes, loads templates and calls run(). Every run
// reads the current values.
class CompareStructures : public test::TemplateFilesTest {
protected:
  CompareStructures() : TemplateFilesTest("structcompare") {}
  void SetUp() override
  {
    TemplateFilesTest::SetUp();
    // The libraries must be read first: the names list and both dihedral counts come from them.
    test::read_dihedral_libraries(*libs);
    for (const FixedText<4>& name : libs->dihnam) names.push_back(name);
    // The AngleAndClassTables test changes cutoffs[3] after SetUp and expects the next run to use
    // the new value, so `s` relies on this vector staying alive and keeping its size.
    s.rms_cutoffs = cutoffs;
    s.dihedral_types = libs->mxdihlib;
    s.dihedral_classes = libs->mxdihopt;
    s.dihedral_names = names;
  }
  // a, b and c, c without its last residue.
  void three() { read_pir(pir("a", "cmpa", sequence20) + pir("b", "cmpb", sequence20) + pir("c", "cmpc", sequence20.substr(0, 19) + "-")); }
  // Turns the command's Failure into a false return so that a test can check refusals with
  // EXPECT_FALSE. Any other exception still propagates.
  bool run()
  {
    try {
      // The command works on the loaded alignment in place. It reads atom files, can move
      // coordinates when fitting, and fills the dihedral arrays, so later checks can inspect *aln.
      compare(*aln, io, s, *libs);
    } catch (const Failure&) {
      return false;
    }
    return true;
  }

  // Eleven cut-offs: the first two are printed as 3.5000 in the position and distance comparisons.
  // The other nine follow the dihedral types ALP PHI PSI OMG CH1 to CH5 in listing order, so
  // cutoffs[3] is PHI. Eleven is the type count plus two; ten is refused.
  std::vector<float> cutoffs = {3.5f, 3.5f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f, 60.0f};
  // Filled in SetUp from the library's names; settings.dihedral_names is set from it.
  std::vector<FixedText<4>> names;
  settings s;
};

// The rows of the n x n table printed by the matrix writer after the
// record that holds `heading` (labels dropped): row i, column j.
std::vector<std::vector<double>> table_after(const LogCapture& log, const std::string& heading, int n)
{
  // Each log record is matched on its own, so the heading and each table row are found as separate
  // records.
  const std::vector<std::string>& r = log.records();
  std::size_t k = 0;
  while (k < r.size() && r[k].find(heading) == std::string::npos) ++k;
  std::vector<std::vector<double>> rows;
  // The first table row is taken to be two records after the heading. Reading stops after n rows
  // or at the end of the log.
  for (k += 2; k < r.size() && static_cast<int>(rows.size()) < n; ++k) {
    // Drops the 8-column row label. "a          0.000   0.251   0.148" becomes "   0.000   0.251
    // 0.148", and the label "      3 " fits the same field.
    std::istringstream line(r[k].substr(8));
    std::vector<double> row;
    // Reads numbers until the stream fails. The lower-triangle counts are read as doubles too, so
    // tests compare them with integers.
    for (double v; line >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// The CA atom of residue r of entry e (0 for none).
int ca_of(const alignment& aln, std::int32_t e, std::int32_t r)
{
  const coordinates& cd = aln.struc(e).cd;
  // Atoms are numbered from 1. A residue's atoms run from its first atom to one before the next
  // residue's first atom; the last residue ends at natm.
  const std::int32_t last = r < aln.seq(e).nres ? cd.iatmr1(r + 1) - 1 : cd.natm;
  for (std::int32_t a = cd.iatmr1(r); a <= last; ++a)
    if (cd.atmnam(a).view() == "CA") return a;
  return 0;
}

// RMS and count of the CA pairs of entries i and j within `cutoff`, and of
// the differences of their pair distances within `cutoff2`.
struct pair_measures {
  // rms comes from the CA pairs counted in n. drms comes from the distance differences counted in
  // ndist.
  double rms = 0, drms = 0;
  int n = 0, ndist = 0;
};
// Uses the coordinates as they stand and does no superposition of its own. It therefore measures
// whatever fit the command left behind, or the raw files when it runs before the command.
pair_measures measure_pair(const alignment& aln, std::int32_t i, std::int32_t j, double cutoff, double cutoff2)
{
  std::vector<std::array<double, 3>> a, b;
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    const int r = aln.ialn(p, i), s = aln.ialn(p, j);
    // ialn values below 1 mark a gap; a position counts only when both entries have a residue
    // there.
    if (r < 1 || s < 1) continue;
    const int x = ca_of(aln, i, r), y = ca_of(aln, j, s);
    const coordinates& c1 = aln.struc(i).cd;
    const coordinates& c2 = aln.struc(j).cd;
    a.push_back({c1.x(x), c1.y(x), c1.z(x)});
    b.push_back({c2.x(y), c2.y(y), c2.z(y)});
  }
  const auto dist = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return std::sqrt((u[0] - v[0]) * (u[0] - v[0]) + (u[1] - v[1]) * (u[1] - v[1]) + (u[2] - v[2]) * (u[2] - v[2]));
  };
  pair_measures m;
  double sum = 0, sum2 = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double d = dist(a[k], b[k]);
    if (d <= cutoff) {
      sum += d * d;
      ++m.n;
    }
    // Each unordered pair of kept positions is compared once. Twenty positions give 20*19/2 = 190
    // differences and nineteen give 171, which matches the report's lower triangle.
    for (std::size_t l = k + 1; l < a.size(); ++l) {
      const double e = dist(a[k], a[l]) - dist(b[k], b[l]);
      // The cut-off is applied to the absolute difference of the two intra-structure distances.
      // Differences outside it are left out of both the sum and the count.
      if (std::fabs(e) <= cutoff2) {
        sum2 += e * e;
        ++m.ndist;
      }
    }
  }
  // With no pair inside the cut-off, the RMS is reported as 0 rather than dividing by zero.
  m.rms = m.n > 0 ? std::sqrt(sum / m.n) : 0.0;
  m.drms = m.ndist > 0 ? std::sqrt(sum2 / m.ndist) : 0.0;
  return m;
}

std::vector<std::string> lines_of(const std::filesystem::path& path)
{
  std::vector<std::string> out;
  // A missing file leaves the stream failed, so getline stops at once and the result is empty. The
  // tests rely on this to assert that no plot lines were written.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Returns the index of the first record that contains `fragment`, or -1.
int first_index(const LogCapture& log, const std::string& fragment)
{
  const auto& r = log.records();
  for (std::size_t k = 0; k < r.size(); ++k)
    if (r[k].find(fragment) != std::string::npos) return static_cast<int>(k);
  return -1;
}

// The record index of the first message `number` (-1 for none).
int first_message(const LogCapture& log, int number)
{
  char tag[8];
  // Right-aligns the number in four columns: 343 becomes " 343" and then "_343", and 62 becomes
  // "__62". The 8-byte buffer leaves room for the terminator.
  std::snprintf(tag, sizeof tag, "%4d", number);
  std::string mark(tag);
  std::replace(mark.begin(), mark.end(), ' ', '_');
  const auto& r = log.records();
  for (std::size_t k = 0; k < r.size(); ++k)
    if (r[k].size() > 11 && r[k].substr(7, 4) == mark) return static_cast<int>(k);
  return -1;
}

// Covers refusals before any work is done, and the order of the opening and closing messages on
// success.
TEST_F(CompareStructures, FrameOrderAndRefusals)
{
  memory_alignment::init_alignment(*aln);
  // An alignment with no entries is refused with 587 before message 343 is ever written.
  EXPECT_FALSE(run());
  EXPECT_EQ(log.count_message(587), 1);
  EXPECT_EQ(log.count_message(343), 0);

  three();
  s.output = "SHORT MEDIUM";
  // Two output words are refused with 662, after the opening 343 has been written.
  EXPECT_FALSE(run());
  EXPECT_EQ(log.count_message(662), 1);
  EXPECT_LT(first_message(log, 343), first_message(log, 662));
  s.output = "SHORT";

  // Refused before any atom file is read: a cut-off count other than the
  // type count + 2, and class libraries larger than the substitution tables.
  struct Case {
    const char* what;
    int message;
  };
  for (const Case& c : {Case{"cut-offs", 348}, Case{"main-chain classes", 223}, Case{"dihedral classes", 223}}) {
    SCOPED_TRACE(c.what);
    three();
    settings t = s;
    const int saved = libs->nmnch;
    // A 10-value view of the 11 cut-offs makes the count one short of the type count plus 2.
    if (c.message == 348) t.rms_cutoffs = std::span<const float>(cutoffs).first(10);
    if (std::string(c.what) == "main-chain classes") libs->nmnch = 6;
    if (std::string(c.what) == "dihedral classes") t.dihedral_classes = libs->maxdihcls;
    bool ok = true;
    try {
      compare(*aln, io, t, *libs);
    } catch (const Failure&) {
      ok = false;
    }
    // Restored before the checks because libs is shared by the later cases, and an ASSERT failure
    // would skip the restore.
    libs->nmnch = saved;
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.count_message(c.message), 1);
    // struc_read still false shows the refusal came before the first atom file was read.
    EXPECT_FALSE(aln->struc(1).struc_read);
  }

  // Atom file names in the PIR entries are relative, so the runs that must read them switch to the
  // fixture's directory.
  const test::InDirectory here(dir.path());
  three();
  ASSERT_TRUE(run()) << log.text();
  // On success 343 is the very first record and the record holding 344 is the last.
  EXPECT_EQ(first_message(log, 343), 0);
  EXPECT_NE(log.records().back().find("_344_>"), std::string::npos);

  read_pir(pir("a", "cmpa", sequence20) + pir("m", "missing", sequence20));
  EXPECT_FALSE(run());
  // A missing atom file ends the run with a Failure before the closing 344 is written.
  EXPECT_EQ(log.count_message(344), 0);
}

// Checks the report text: the legend printed for each variability function, the entry table and
// the three matrices.
TEST_F(CompareStructures, ReportText)
{
  const test::InDirectory here(dir.path());
  const struct {
    int function;
    const char* legend;
  } legends[] = {{1, "\nRMS = sqrt( sum_i (feat_i - aver) )\nsum runs over all proteins with a residue present."
                     "\n\nWarning: this measure does not make sense for angles!\n"},
                 {2, "\nVAR = 1/Nij * sum_ij |feat_i - feat_j|\nsum runs over all pairs of proteins with residues present.\n"},
                 {7, "\nVAR = 1/Nij * sum_ij (feat_i - feat_j)\nsum runs over all pairs of proteins with residues present.\n"}};
  for (const auto& l : legends) {
    SCOPED_TRACE(l.function);
    three();
    // With an empty code, the report labels entry 3 by its number right-aligned in seven columns,
    // and that label is written back into the alignment.
    cstring_assign_(aln->alnseq(3).code, "");
    s.variability_function = l.function;
    ASSERT_TRUE(run()) << log.text();
    EXPECT_NE(log.text().find(std::string("Variability at a given position is calculated as: ") + l.legend),
              std::string::npos)
        << log.text();
  }
  EXPECT_STREQ(aln->alnseq(3).code, "      3");
  const std::string text = log.text();
  // Entry c has 19 residues, so it shares 19 positions with a and b. Its distance counts are
  // 19*18/2 = 171 against 190 for the a-b pair.
  EXPECT_NE(text.find("\nCOMPARISON OF SEVERAL 3D STRUCTURES:\n\n\n"
                      "  #  ALGNMT CODE      ATOM FILE                          \n\n"
                      "  1  a                cmpa\n"
                      "  2  b                cmpb\n"
                      "  3        3          cmpc\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n>> Least-squares superposition (FIT)           :       T\n\n"
                      "   Atom types for superposition/RMS (FIT_ATOMS): CA\n"
                      "   Atom type for position average/variability (VARATOM): CA\n\n\n"
                      "   Position comparison (FIT_ATOMS): \n\n"
                      "       Cutoff for RMS calculation:     3.5000\n\n"
                      "       Upper = RMS, Lower = numb equiv positions\n\n"
                      "        a       b             3 \n"
                      "a          0.000   0.251   0.148\n"
                      "b             20   0.000   0.304\n"
                      "      3       19      19   0.000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n   Distance comparison (FIT_ATOMS): \n\n"
                      "       Cutoff for rms calculation:     3.5000\n\n"
                      "       Upper = Distance RMS, Lower = numb equiv distances\n\n"
                      "        a       b             3 \n"
                      "a          0.000   0.189   0.126\n"
                      "b            190   0.000   0.249\n"
                      "      3      171     171   0.000\n"),
            std::string::npos)
      << text;
  // Diagonal entries are residue counts, the upper triangle equivalent residues and the lower
  // percent identity: 19 of 19 shared residues give 100.
  EXPECT_NE(text.find("\n>> Sequence comparison: \n\n       Diag=numb res, Upper=numb equiv res, Lower = % seq ID\n\n\n"
                      "                a       b       3\n"
                      "a              20      20      19\n"
                      "b             100      20      19\n"
                      "      3       100     100      19\n"),
            std::string::npos)
      << text;
}

// Recomputes each RMS and DRMS with measure_pair on the coordinates the command leaves behind,
// with and without superposition.
TEST_F(CompareStructures, MatricesAgreeWithAnIndependentComputation)
{
  const test::InDirectory here(dir.path());
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "fit" : "no fit");
    three();
    // Reads c's atoms ahead of the command so that its first atom position and the unfitted RMS
    // against a can be recorded first.
    getdata_routines::read_template_structures(*aln, 3, io, *libs);
    const coordinates& c = aln->struc(3).cd;
    const float before[3] = {c.x(1), c.y(1), c.z(1)};
    // Cut-offs of 1e9 keep every pair, so this is the plain RMS over all 19 shared positions.
    const pair_measures unfitted = measure_pair(*aln, 1, 3, 1e9, 1e9);
    s.fit = fit;
    ASSERT_TRUE(run()) << log.text();
    const auto r = table_after(log, "Upper = RMS, Lower", 3);
    const auto d = table_after(log, "Upper = Distance RMS", 3);
    for (int i = 1; i <= 3; ++i)
      for (int j = i + 1; j <= 3; ++j) {
        const pair_measures m = measure_pair(*aln, i, j, 3.5, 3.5);
        EXPECT_NEAR(r[i - 1][j - 1], m.rms, 1e-3) << i << " " << j;
        // The lower triangle holds counts, so they must match exactly.
        EXPECT_EQ(r[j - 1][i - 1], m.n);
        EXPECT_NEAR(d[i - 1][j - 1], m.drms, 1e-3);
        EXPECT_EQ(d[j - 1][i - 1], m.ndist);
      }
    const float moved = ar::dist1(c.x(1), c.y(1), c.z(1), before[0], before[1], before[2]);
    if (fit) {
      EXPECT_GT(moved, 1.0f);
      EXPECT_LT(measure_pair(*aln, 1, 3, 1e9, 1e9).rms, 0.3);  // the copy with 0.2 A noise
      // After fitting, all 19 of c's positions fall within the 3.5 cut-off of a.
      EXPECT_EQ(r[2][0], 19);
    } else {
      EXPECT_EQ(moved, 0.0f);
      EXPECT_GT(unfitted.rms, 5.0);
      // Without a fit the files stay as read and most CA pairs lie more than 3.5 apart.
      EXPECT_LT(r[2][0], 5);  // most pairs farther apart than the cut-off
    }
    // a and b share the same sequence, so their identity fraction is 1 whether or not the
    // structures are fitted.
    EXPECT_FLOAT_EQ(aln->fractglsim(1, 2), 1.0f);
  }
}

// "ALL" and "all" select every atom for the position comparison, while "All" selects none.
TEST_F(CompareStructures, AllSelectsEveryAtomByItsCase)
{
  const test::InDirectory here(dir.path());
  const struct {
    const char* fit_atoms;
    bool every_pairwise;
  } cases[] = {{"ALL", true}, {"all", true}, {"All", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fit_atoms);
    three();
    s.fit_atoms = c.fit_atoms;
    ASSERT_TRUE(run()) << log.text();
    const auto r = table_after(log, "Upper = RMS, Lower", 3);
    if (c.every_pairwise)
      EXPECT_GT(r[1][0], 100);
    else
      EXPECT_EQ(r[1][0], 0);
    EXPECT_LT(measure_pair(*aln, 1, 2, 1e9, 1e9).rms, 1.0);  // superposed over every atom in all three cases
  }
}

// posdif.kplt holds, for each position, the spread of the CA atoms about their mean with an n-1
// divisor. At position 20 only a and b count, so n is 2.
TEST_F(CompareStructures, VariabilityAndPlotFiles)
{
  const test::InDirectory here(dir.path());
  s.plot_files = true;
  three();
  ASSERT_TRUE(run()) << log.text();
  const auto posdif1 = lines_of(dir / "posdif.kplt");
  ASSERT_EQ(posdif1.size(), 20u);
  for (int p = 1; p <= 20; ++p) {
    double m[3] = {0, 0, 0}, sum = 0;
    int n = 0;
    for (int e = 1; e <= 3; ++e) {
      const int r = aln->ialn(p, e);
      if (r < 1) continue;
      const coordinates& cd = aln->struc(e).cd;
      const int a = ca_of(*aln, e, r);
      m[0] += cd.x(a), m[1] += cd.y(a), m[2] += cd.z(a), ++n;
    }
    for (double& v : m) v /= n;
    for (int e = 1; e <= 3; ++e) {
      const int r = aln->ialn(p, e);
      if (r < 1) continue;
      const coordinates& cd = aln->struc(e).cd;
      const int a = ca_of(*aln, e, r);
      sum += (cd.x(a) - m[0]) * (cd.x(a) - m[0]) + (cd.y(a) - m[1]) * (cd.y(a) - m[1]) + (cd.z(a) - m[2]) * (cd.z(a) - m[2]);
    }
    const std::string& line = posdif1[static_cast<std::size_t>(p - 1)];
    EXPECT_EQ(std::stoi(line.substr(0, 4)), p);
    // Each line is 12 characters: the position in four columns, then the value read from column 5.
    EXPECT_EQ(line.size(), 12u);
    EXPECT_NEAR(std::stod(line.substr(5)), std::sqrt(sum / (n - 1)), 1e-3) << p;
  }
  // Entry c's column in poscmp.kplt starts at offset 19 and shows 0.000 where c has a gap.
  EXPECT_EQ(lines_of(dir / "poscmp.kplt")[19].substr(19), "  0.000");  // no residue of c at 20

  std::vector<std::string> pairwise[2];
  for (int f : {2, 3}) {
    three();
    s.variability_function = f;
    ASSERT_TRUE(run());
    pairwise[f - 2] = lines_of(dir / "posdif.kplt");
  }
  // Functions 2 and 3 give identical per-position files, and both differ from function 1.
  EXPECT_EQ(pairwise[0], pairwise[1]);
  EXPECT_NE(pairwise[0], posdif1);

  // Two entries: no line where one has a gap; no VARATOM anywhere at the
  // glycine: 349 and no line; a negative contact shell: 0.000 throughout.
  read_pir(pir("a", "cmpa", sequence20) + pir("c", "cmpc", sequence20.substr(0, 19) + "-"));
  s.varatom = "CB";
  s.contact_shell = -1.0f;
  ASSERT_TRUE(run()) << log.text();
  // The glycine at position 11 has no CB; this is reported once with 349 and that position gets no
  // plot line.
  EXPECT_EQ(log.count_message(349), 1);
  EXPECT_TRUE(log.contains("position      11 of      20")) << log.text();
  for (const char* file : {"posdif.kplt", "dpsdif.kplt", "poscmp.kplt"}) {
    const auto lines = lines_of(dir / file);
    // Twenty positions minus 11 (no CB) and 20 (c has a gap) leave 18 lines in each file.
    EXPECT_EQ(lines.size(), 18u) << file;
    for (const std::string& l : lines) {
      const int p = std::stoi(l.substr(0, 4));
      EXPECT_TRUE(p != 11 && p != 20) << file << ": " << l;
      // A negative contact shell gives 0.000 on every dpsdif line.
      if (std::string(file) == "dpsdif.kplt") EXPECT_EQ(l.substr(4), "   0.000");
    }
  }

  // One entry: 1 x 1 zero matrices and no plot line.
  read_pir(pir("a", "cmpa", sequence20));
  ASSERT_TRUE(run()) << log.text();
  // With one entry each matrix is a single zero.
  EXPECT_EQ(table_after(log, "Upper = RMS, Lower", 1)[0], std::vector<double>{0.0});
  for (const char* file : {"posdif.kplt", "dpsdif.kplt", "poscmp.kplt", "dihs.kplt"})
    EXPECT_TRUE(lines_of(dir / file).empty()) << file;
}

// The matrix file starts with the entry count. Each row holds a 10-column name and three 10-column
// values, 40 characters in all.
TEST_F(CompareStructures, MatrixFile)
{
  const test::InDirectory here(dir.path());
  s.matrix_file = "cmp.mat";
  const struct {
    const char* output;
    const char* heading;
  } cases[] = {{"RMS", "Upper = RMS, Lower"}, {"DRMS", "Upper = Distance RMS"}, {"RMS DRMS", "Upper = Distance RMS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    // Removed first so that a file left by the previous case cannot pass the checks.
    std::filesystem::remove(dir / "cmp.mat");
    three();
    s.output = c.output;
    ASSERT_TRUE(run()) << log.text();
    const auto m = table_after(log, c.heading, 3);
    const auto lines = lines_of(dir / "cmp.mat");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "   3");
    for (int i = 1; i <= 3; ++i) {
      const std::string& l = lines[static_cast<std::size_t>(i)];
      ASSERT_EQ(l.size(), 40u) << l;
      EXPECT_EQ(l.substr(0, 10), std::string(9, ' ') + "abc"[i - 1]);
      for (int j = 1; j <= 3; ++j) {
        const double v = std::stod(l.substr(static_cast<std::size_t>(10 * j), 10));
        // The file is symmetric: both (i,j) and (j,i) take the printed upper-triangle value. The
        // tolerance allows for the report's three decimals.
        EXPECT_NEAR(v, m[std::min(i, j) - 1][std::max(i, j) - 1], 6e-4) << i << " " << j;
      }
    }
  }
  three();
  s.output = "RMS";
  s.matrix_file = "no/such/dir/cmp.mat";
  // An unwritable matrix path makes the run fail without the closing 344.
  EXPECT_FALSE(run());
  EXPECT_EQ(log.count_message(344), 0);
}

// Checks how dihedrals are prepared: sign folding, undefined angles, per-type classes and
// main-chain classes.
TEST_F(CompareStructures, DihedralPreparation)
{
  const test::InDirectory here(dir.path());
  s.plot_files = true;
  read_pir(pir("a", "cmpa", sequence20) + pir("b", "cmpb", sequence20));
  ASSERT_TRUE(run()) << log.text();
  const structure& a = aln->struc(1);
  // Index 6 is CH2 in the ALP PHI PSI OMG CH1 order. ASP's chi2 of -170 comes out as 10, 180
  // added.
  EXPECT_NEAR(a.dih(3, 6), 10.0f, 0.1f);     // ASP chi2 -170 folded
  // GLU's chi3 of -60 comes out as 120, 180 added.
  EXPECT_NEAR(a.dih(4, 7), 120.0f, 0.1f);    // GLU chi3 -60 folded
  EXPECT_NEAR(a.dih(8, 6), -170.0f, 0.1f);   // ASN chi2 kept
  // -999 marks an angle that cannot be computed.
  EXPECT_EQ(a.dih(14, 6), -999.0f);          // ASP without its side chain: stays undefined
  const auto plot = lines_of(dir / "dihs.kplt");
  ASSERT_EQ(plot.size(), 20u);
  // dihs.kplt has a 4-column position, then nine 7-column angles per entry. Field 5 is a's CH2 and
  // field 14 (9 + 5) is b's CH2.
  EXPECT_EQ(plot[2].substr(4 + 5 * 7, 7), "   10.0");
  EXPECT_EQ(plot[2].substr(4 + 14 * 7, 7), "   10.0");
  // An undefined angle is plotted as 0.0.
  EXPECT_EQ(plot[13].substr(4 + 5 * 7, 7), "    0.0");
  EXPECT_EQ(plot[13].substr(4 + 14 * 7, 7), "    0.0");
  for (std::int32_t r = 1; r <= 20; ++r)
    for (int k = 1; k <= 9; ++k)
      EXPECT_EQ(a.idihc(r, k), dihedral_routines::idihcls(a.dih(r, k), aln->seq(1).irestyp(r), k, *libs, libs->mxdihopt))
          << r << " " << k;
  // Residue 1 has no phi, so it gets the class one past the last main-chain class.
  EXPECT_EQ(a.imnchw(1), libs->nmnch + 1);  // no phi at the N terminus
  EXPECT_EQ(a.imnchw(5), 1);                // helix: A

  // Again on the same templates: folded angles stay as they are.
  read_pir(pir("a", "cmpa", sequence20) + pir("b", "cmpb", sequence20));
  ASSERT_TRUE(run());
  EXPECT_NEAR(aln->struc(1).dih(3, 6), 10.0f, 0.1f);
}

// Checks the phi RMS table, the main-chain and dihedral class substitution tables, and the
// dihs.kplt plot.
TEST_F(CompareStructures, AngleAndClassTables)
{
  const test::InDirectory here(dir.path());
  three();
  ASSERT_TRUE(run()) << log.text();
  // Phi of residue 13: 175 in a, -175 in b: a difference of 10.
  auto phi = table_after(log, "Upper = RMS PHI , Lower", 3);
  // Residue 1 has no phi, so a and b share 19 phi angles. The only difference, 10 at residue 13,
  // gives sqrt(100/19), about 2.294.
  EXPECT_NEAR(phi[0][1], std::sqrt(100.0 / 19.0), 0.01);
  EXPECT_EQ(phi[1][0], 19);
  // c also lacks residue 20, leaving 18 phi angles.
  EXPECT_EQ(phi[2][0], 18);  // c has no residue 20
  const std::string text = log.text();
  EXPECT_NE(text.find("\n>> Ramachandran mainchain class substitution\n"
                      "   prot 1 --> prot 2; class on vert --> class on horiz\n\n"
                      "              A      P      B      L      E      U\n"
                      "      A      27      0      0      0      0      0\n"
                      "      P       0     19      0      0      1      2\n"
                      "      B       0      0      0      0      0      0\n"
                      "      L       0      0      0      3      0      0\n"
                      "      E       0      1      0      0      1      0\n"
                      "      U       0      0      0      0      0      4\n"),
            std::string::npos)
      << text;
  // Every type counts the 20 + 19 + 19 residue pairs, the gap none.
  EXPECT_NE(text.find("\n>> Dihedral class substitution: CHI5\n"), std::string::npos);
  // 58 is the 20 + 19 + 19 residue pairs across the three entry pairs.
  EXPECT_NE(text.find("      5     58     0    58  100.0    0.0  100.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\n>> Dihedral angle comparison: CHI2\n\n\n       Cutoff for rms comparison:    60.0000\n\n"
                      "       Upper = RMS CHI2, Lower = numb of equiv angles\n"),
            std::string::npos);

  // A cut-off below the difference leaves the position out of both triangles.
  three();
  // A PHI cut-off of 5 drops the 10-degree difference at residue 13, leaving an RMS near 0 over 18
  // angles.
  cutoffs[3] = 5.0f;
  ASSERT_TRUE(run());
  phi = table_after(log, "Upper = RMS PHI , Lower", 3);
  EXPECT_LT(phi[0][1], 0.1);
  EXPECT_EQ(phi[1][0], 18);

  // dihs.kplt compares the last two entries; c's missing residue 20 gives
  // nine 0.0 on its side.
  three();
  s.plot_files = true;
  ASSERT_TRUE(run());
  const auto plot = lines_of(dir / "dihs.kplt");
  ASSERT_EQ(plot.size(), 20u);
  std::string zeros;
  for (int k = 0; k < 9; ++k) zeros += "    0.0";
  EXPECT_EQ(plot[19].substr(4 + 9 * 7), zeros);
}

// The LONG output lists every later structure against the first, one row per position.
TEST_F(CompareStructures, DetailedListing)
{
  const test::InDirectory here(dir.path());
  s.output = "LONG";
  read_pir(pir("a", "cmpa", sequence20) + pir("b", "cmpb", sequence20) +
           pir("c", "cmpc", sequence20.substr(0, 19) + "-") + pir("d", "cmpd", sequence20));
  ASSERT_TRUE(run()) << log.text();
  EXPECT_FALSE(log.contains("Structure :  1"));
  for (const char* line : {"       Structure :  2 cmpb", "       Structure :  3 cmpc", "       Structure :  4 cmpd"})
    EXPECT_TRUE(log.contains(line)) << line;
  EXPECT_TRUE(log.contains("ALN RESIDUE_NUMBERS AAA MNC ALP PHI PSI OMG CH1 CH2 CH3 CH4 CH5"));
  const int last = first_index(log, " 20 20    ----20   ");
  ASSERT_GE(last, 0) << log.text();
  const std::string& row = log.records()[static_cast<std::size_t>(last)];
  // A row is a 19-column prefix plus eleven 4-column fields, such as MNC, ALP and the nine angles.
  EXPECT_EQ(row.size(), 19u + 11u * 4u) << row;
  // The MNC and ALP fields pair the class of each entry with that of the next, as in "S-S".
  EXPECT_EQ(row.substr(19, 8), " S-S U-U") << row;
  // Each of the nine angle fields has '-' at its third character.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(row[static_cast<std::size_t>(27 + 4 * k + 2)], '-') << row;

  // The output word is accepted in lower case.
  s.output = "long";
  read_pir(pir("a", "cmpa", sequence20) + pir("c", "cmpc", sequence20.substr(0, 19) + "-"));
  ASSERT_TRUE(run());
  const int two = first_index(log, " 20      20    ----");
  ASSERT_GE(two, 0) << log.text();
  const std::string& row2 = log.records()[static_cast<std::size_t>(two)];
  EXPECT_EQ(row2.size(), 19u + 11u * 4u) << row2;
  // With two entries, c's gap at position 20 leaves its side of each pair blank.
  EXPECT_EQ(row2.substr(19, 8), "  S-  U-") << row2;

  s.output = "SHORT";
  three();
  ASSERT_TRUE(run());
  // The SHORT output omits the detailed section.
  EXPECT_FALSE(log.contains(">> Detailed comparison:"));
}

// Checks that the exported function, given the same settings, writes the same log as compare and
// returns 0. An unknown output word makes it return 1.
TEST_F(CompareStructures, ExportedFunctionGivesTheCommandsReport)
{
  const test::InDirectory here(dir.path());
  three();
  s.contact_shell = 6.0f;
  ASSERT_TRUE(run());
  const std::string expected = log.text();

  three();
  energy_data ed;
  // For the exported function the contact shell is passed through energy_data rather than the
  // settings.
  ed.contact_shell = 6.0f;
  int ierr = -1;
  trv_compare_structures(aln.get(), &ed, &io, libs.get(), 1, 1, "CA", "", "SHORT", 0, 0, cutoffs.data(), "CA", &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(log.text(), expected);

  three();
  trv_compare_structures(aln.get(), &ed, &io, libs.get(), 1, 1, "CA", "", "WIDE", 0, 0, cutoffs.data(), "CA", &ierr);
  EXPECT_EQ(ierr, 1);
}

}  // namespace
}  // namespace trv::compare_module
