// Form-factor files of the three representations and the atom types.
#include "residues/residues_common.hpp"
#include "saxs/saxs_routines.hpp"
#include "support/residue_fixtures.hpp"
#include "support/saxs_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace trv {
namespace {

namespace sr = saxs_routines;

// four_pi is 4π rounded to float and widened, and 0.6666666865348816 is 2/3 likewise. gauss_g(V)
// is the factor in the displaced-solvent term rho V exp(-gauss_g(V) s²).
constexpr double four_pi = 12.566370964050293;
double gauss_g(double v) { return std::pow(v, 0.6666666865348816) / four_pi; }
// Rounds through float, because the file's numbers are compared at single precision.
double f32(double x) { return static_cast<double>(static_cast<float>(x)); }

// An "allh" line: label a1..a5 c b1..b5 V.
std::string atom_line(const std::string& label, double a1, double b1, double c, double v)
{
  // Column order is label, a1..a5, c, b1..b5, V; only a1 and b1 are set among the pairs.
  return label + " " + std::to_string(a1) + " 0 0 0 0 " + std::to_string(c) + " " + std::to_string(b1) +
         " 0 0 0 0 " + std::to_string(v) + "\n";
}
// f0 of such a line.
double f0_of(double a1, double b1, double c, double s)
{
  // u = (s / 4π)², so f0 = c + a1 exp(-b1 u); at s = 0 this is c + a1.
  const double u = (s / four_pi) * (s / four_pi);
  return f32(c) + f32(a1) * std::exp(-f32(b1) * u);
}

class SaxsFormFactors : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    test::install_log_handler();
  }
  // Reads `text` for the representation into rows on the grid 0, 0.1, ...
  int read(const std::string& represtyp, const std::string& text, int natomtyp, double rho)
  {
    // Six grid points s = 0, 0.1, ..., 0.5 and natomtyp rows; any represtyp other than "allh" or
    // "heav" selects the CA reader.
    test::shape_saxs(*sx, 6, 0.0, 0.1, natomtyp);
    sx->rho_solv = rho;
    sx->formfactor_file = dir.write("ff.lib", text).string();
    if (represtyp == "allh") return sr::saxs_formallatm(*sx);
    if (represtyp == "heav") return sr::saxs_formheavatm(*sx);
    return sr::saxs_formca(*sx);
  }
  test::SaxsData sx;
  test::TempDir dir;
};

// Ten lines of an atom file: line k has a1 = k, b1 = 10 k, c = 0.1 k, V = 2 k.
std::string ten_atom_lines()
{
  // Starts with a comment line, which the readers skip.
  std::string text = "# comment\n";
  for (int k = 1; k <= 10; ++k) text += atom_line("E" + std::to_string(k), k, 10.0 * k, 0.1 * k, 2.0 * k);
  return text;
}
double line_f0(int k, double s) { return f0_of(k, 10.0 * k, 0.1 * k, s); }
// V = 2k as float; the caller multiplies by rho.
double line_solvent(int k, double s) { return f32(2.0 * k) * std::exp(-gauss_g(f32(2.0 * k)) * s * s); }

TEST_F(SaxsFormFactors, RowsOfEachRepresentation)
{
  struct Case {
    std::string name;
    std::string represtyp;
    std::string text;
    int natomtyp;
    double rho;
    int row;
    std::function<double(double)> expected;
  };
  const double rho = 0.334;
  const std::string ca_line = "A 10.5 20.25 3.5 2.5 1.25 40\n";
  const Case cases[] = {
      {"allh single Gaussian", "allh", atom_line("H", 1, 7.5, 0, 0), 9, 0.0, 1,
       [](double s) { return std::exp(-7.5 * (s / four_pi) * (s / four_pi)); }},
      {"allh solvent term", "allh", atom_line("X", 0, 0, 0, 0) + atom_line("C", 2.5, 3, 1.5, 16.44), 9, rho, 2,
       [&](double s) { return f0_of(2.5, 3, 1.5, s) - rho * f32(16.44) * std::exp(-gauss_g(f32(16.44)) * s * s); }},
      {"CA residue", "CA", ca_line, 20, rho, 1,
       [&](double s) {
         return 10.5 * std::exp(-20.25 * s * s) + 3.5 * std::exp(-2.5 * s * s) + 1.25 -
                rho * 40.0 * std::exp(-gauss_g(40.0) * s * s);
       }},
      {"CA zero row", "CA", ca_line, 20, rho, 21, [](double) { return 0.0; }},
      {"heav CH3 group", "heav", ten_atom_lines(), 14, rho, 4,
       [&](double s) {
         return line_f0(3, s) + 3 * line_f0(1, s) - rho * (line_solvent(3, s) + 3 * line_solvent(1, s));
       }},
      {"heav SH group", "heav", ten_atom_lines(), 14, rho, 12,
       [&](double s) { return line_f0(10, s) + line_f0(1, s) - rho * (line_solvent(10, s) + line_solvent(1, s)); }},
      {"heav gold beyond the file", "heav", ten_atom_lines(), 14, rho, 14, [](double) { return 0.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(read(c.represtyp, c.text, c.natomtyp, c.rho), 0);
    for (int i = 1; i <= sx->ns; ++i) EXPECT_NEAR(sx->formfactor(c.row, i), c.expected(sx->s(i)), 1e-12) << i;
  }
  // At s = 0 an all-atom row is c + a1 + ... + a5 - rho V.
  ASSERT_EQ(read("allh", "O 1 2 3 4 5 0.5 1 1 1 1 1 9.13\n", 9, rho), 0);
  // 1 + 2 + 3 + 4 + 5 + 0.5 = 15.5, minus rho times 9.13 as float.
  EXPECT_NEAR(sx->formfactor(1, 1), 15.5 - rho * f32(9.13), 1e-12);
}

TEST_F(SaxsFormFactors, NoticesAndShortLines)
{
  // Lines beyond natomtyp are ignored with the notice.
  {
    test::LogCapture log;
    // natomtyp 9 drops the tenth line with a notice, so row 10 stays 0.
    ASSERT_EQ(read("allh", ten_atom_lines(), 9, 0.0), 0);
    EXPECT_TRUE(log.contains("saxs_formallatm:More formfactors in FILE than specified in natomtyp"));
    EXPECT_NEAR(sx->formfactor(9, 1), line_f0(9, 0.0), 1e-12);
    EXPECT_EQ(sx->formfactor(10, 1), 0.0);
  }
  // "CA": an 8-word first line warns once, a later one is silent.
  {
    test::LogCapture log;
    ASSERT_EQ(read("CA", "A 1 1 1 1 1 1 9\nC 1 1 1 1 1 1 9\n", 20, 0.0), 0);
    int warnings = 0;
    for (const std::string& r : log.records()) warnings += r.find("More parameters in file than needed") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    // At s = 0, rho 0: a1 + a2 + c = 1 + 1 + 1 = 3.
    EXPECT_NEAR(sx->formfactor(2, 1), 3.0, 1e-12);
  }
  // A 3-word line stops the reading with its lines and a failure; rows
  // read before it stay, the zero row is not written.
  {
    test::LogCapture log;
    test::shape_saxs(*sx, 6, 0.0, 0.1, 20);
    // The sentinel 7 shows that the zero row is not written when reading fails.
    sx->formfactor(21, 1) = 7.0;
    sx->formfactor_file = dir.write("short.lib", "A 1 1 1 1 1 1\nC 1 1\nD 1 1 1 1 1 1\n").string();
    EXPECT_EQ(sr::saxs_formca(*sx), 1);
    EXPECT_TRUE(log.contains("saxs_formca: Not enough columns in formfactor file"));
    EXPECT_TRUE(log.contains("  ----- exit -----"));
    EXPECT_NEAR(sx->formfactor(1, 1), 3.0, 1e-12);
    EXPECT_EQ(sx->formfactor(3, 1), 0.0);
    EXPECT_EQ(sx->formfactor(21, 1), 7.0);
    EXPECT_EQ(test::current_error().code, TRV_FILE_FORMAT_ERROR);
  }
}

TEST_F(SaxsFormFactors, FilesThatCannotBeRead)
{
  struct Case {
    const char* name;
    const char* represtyp;
    std::string text;
    int error_class;
  };
  const Case cases[] = {
      {"number in the first column", "allh", "H 1 0 0 0 0 0 7 0 0 0 0 5\nC x 0 0 0 0 0 7 0 0 0 0 5\n",
       TRV_FILE_FORMAT_ERROR},
      {"number in the middle", "heav", "H 1 0 0 0 0 0 7 0 0 0 0 5\nC 1 0 0 0 0 0 7 ? 0 0 0 5\n",
       TRV_FILE_FORMAT_ERROR},
      {"last number missing", "allh", "H 1 0 0 0 0 0 7 0 0 0 0 5\nC 1 0 0 0 0 0 7 0 0 0 0\n",
       TRV_FILE_FORMAT_ERROR},
      {"CA number", "CA", "A 1 1 1 1 1 1\nC 1 1 1 1 one 1\n", TRV_FILE_FORMAT_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    EXPECT_EQ(read(c.represtyp, c.text, 20, 0.0), 1);
    EXPECT_EQ(test::current_error().code, c.error_class);
    EXPECT_EQ(log.count_message(988), 1);
    EXPECT_TRUE(log.contains("of line       2 of SAXS file")) << log.text();
    if (std::string(c.represtyp) != "heav") EXPECT_NE(sx->formfactor(1, 1), 0.0);  // the first row stays
    if (std::string(c.represtyp) == "heav") EXPECT_EQ(sx->formfactor(1, 1), 0.0);  // groups not written
  }
  test::shape_saxs(*sx, 3, 0.0, 0.1, 9);
  sx->formfactor_file = (dir / "missing.lib").string();
  EXPECT_EQ(sr::saxs_formallatm(*sx), 1);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
}

TEST_F(SaxsFormFactors, AtomTypes)
{
  struct AllAtom {
    char first;
    int row;
  };
  // The row is chosen by the first character; characters not listed fall back to row 1.
  for (const AllAtom& c : {AllAtom{'H', 1}, {'C', 3}, {'N', 4}, {'O', 5}, {'M', 8}, {'P', 9}, {'S', 10},
                           {'1', 1}, {'F', 1}, {'Z', 1}})
    EXPECT_EQ(sr::saxs_assformfac_allat(c.first), c.row) << c.first;

  {
    test::LogCapture log;
    for (int r = 1; r <= 20; ++r) EXPECT_EQ(sr::saxs_assignformfactorca(r), r);
    EXPECT_TRUE(log.records().empty());
    // Types 1..20 map silently to their own row; 25 goes to zero row 21 with a log line.
    EXPECT_EQ(sr::saxs_assignformfactorca(25), 21);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0], "\nsaxs_assignformfactorca unrecognized residue type  25");
  }

  test::Libraries libs;
  ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
  const int hse = residues_common::ihsetyp, hsp = residues_common::ihsptyp;
  ASSERT_GT(hse, 20);
  ASSERT_GT(hsp, 20);
  ASSERT_GT(residues_common::ihyptyp, 20);
  struct Heavy {
    const char* name;
    int type;
    int group;
  };
  // Group by atom name and residue type; surrounding blanks are ignored, as " CA " shows, and the
  // type indices read from the library are above 20.
  const Heavy cases[] = {
      {"CA", 6, 3}, {"CA", 1, 2}, {" CA ", 1, 2}, {"N", 13, 5}, {"N", 1, 6}, {"OG", 16, 10}, {"OG", 1, 9},
      {"AU1", 1, 14}, {"CB", 1, 4}, {"CG1", 8, 3}, {"SG", 2, 12}, {"NZ", 9, 8}, {"CH2", 19, 2}, {"CBA", 1, 3},
      {"OXT", 1, 9}, {"P", 1, 13},
      {"CG", hse, 1}, {"CD2", hse, 2}, {"CE1", hse, 2}, {"CG", hsp, 1}, {"CD2", hsp, 2}, {"CE1", hsp, 2},
      {"N", residues_common::ihyptyp, 5}, {"CG", residues_common::iasxtyp, 1},
      {"NE2", residues_common::iglxtyp, 7}, {"CD", residues_common::iglxtyp, 1},
      {"CA", 24, 2}, {"CG", 22, 3}, {"CG", 27, 3},
  };
  for (const Heavy& c : cases) EXPECT_EQ(sr::saxs_assformfac_heavat(c.name, c.type), c.group) << c.name << " " << c.type;
  test::LogCapture log;
  // An unknown name goes to group 1 with a notice.
  EXPECT_EQ(sr::saxs_assformfac_heavat("XY9", 1), 1);
  EXPECT_TRUE(log.contains("saxs_assformfac_heavat: ATOM <XY9> unknown"));
}

}  // namespace
}  // namespace trv
