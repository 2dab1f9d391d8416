// Principal components of a distance matrix: the centring, the
// coordinates, the reader's rules, the report and coordinates file, and
// the refusals of malformed, oversized and undecomposable matrices.
#include "alignment/clustering/principal_components_module.hpp"

#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/clustering.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace pc = principal_components_module;

// Each test gets its own temporary directory `dir`. It holds the matrix files and the .xy outputs
// named after them, so cases in one test cannot see each other's files as long as their names
// differ.
class PrincipalComponents : public testing::Test {
protected:
  // Messages are loaded so that logged text such as "princip_811E>" can be matched. The error
  // state is cleared so that test::current_error reports only what this test raised.
  void SetUp() override
  {
    test::load_messages();
    trv_error_clear();
  }
  // Writes the content to a file called `name` in dir and returns its full path.
  std::string write(const std::string& name, const std::string& content) const
  {
    return dir.write(name, content).string();
  }
  // Runs the command on `content` (2 dimensions) into `name`.xy; the log
  // and whether it failed.
  std::string run(const std::string& name, const std::string& content, bool* failed = nullptr)
  {
    const std::string path = write(name, content);
    test::LogCapture log;
    // flag_of runs the command and returns its failure flag, which is 0 on success; the capture
    // above holds everything printed meanwhile.
    const int flag = flag_of([&] {
      OpenFile fh(path, "r");
      // The 2 is the reduced number of dimensions: it is echoed in the report and gives two
      // coordinates per object in the .xy file.
      pc::principal_components(fh, output(name), 2);
      fh.close();
    });
    // When the caller passes a place for the flag, it judges the failure itself; otherwise any
    // failure fails the test and the log is attached.
    if (failed != nullptr) *failed = flag != 0;
    else EXPECT_EQ(flag, 0) << name << "\n" << log.text();
    return log.text();
  }
  // This is the same path principal_components is given, so tests can read it back or check that
  // it was never created.
  std::string output(const std::string& name) const { return (dir / (name + ".xy")).string(); }

  test::TempDir dir;
};

// A matrix file of points on a line or in the plane.
std::string points_file(const std::vector<std::pair<double, double>>& points, const std::vector<std::string>& labels)
{
  // The first line is the object count. Each row then holds the label, cut or padded to 10
  // characters, and the Euclidean distances to every point, itself included. For {0,0},{1,0},{3,0}
  // the first row is "prot1      0 1 3".
  std::ostringstream out;
  out << points.size() << "\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::string label = labels[i];
    label.resize(10, ' ');
    out << label;
    for (const auto& q : points)
      out << " " << std::hypot(points[i].first - q.first, points[i].second - q.second);
    out << "\n";
  }
  return out.str();
}

// The number of open file descriptors of the process.
std::size_t open_descriptors()
{
  std::size_t n = 0;
  // Counts the entries under /proc/self/fd, one per open descriptor. The iterator's own descriptor
  // is counted on every call alike, so two counts compare fairly.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The text with every negative zero ("-0.000") written as an unsigned one.
std::string unsigned_zeros(std::string text)
{
  // Each "-0." is followed past its zeros. A nonzero digit there means a real negative such as
  // "-0.5", which is kept; otherwise the sign becomes a space, so "-0.000" turns into " 0.000" and
  // keeps its column width.
  for (std::size_t at = text.find("-0."); at != std::string::npos; at = text.find("-0.", at + 1)) {
    std::size_t end = at + 3;
    while (end < text.size() && text[end] == '0') ++end;
    if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) continue;
    text[at] = ' ';
  }
  return text;
}

// The coordinates of the file's object lines.
std::vector<std::vector<double>> coordinates_of(const std::string& text)
{
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) continue;
    // Skips the 18-character head of an object line: 4 for the number, a space, the quoted
    // 10-character label and a space, as in "   1 'prot1     ' ".
    std::istringstream fields(line.substr(18));
    std::vector<double> row;
    for (double x; fields >> x;) row.push_back(x);
    rows.push_back(row);
  }
  return rows;
}

TEST_F(PrincipalComponents, ThreePointsOnALine)
{
  const std::string log = unsigned_zeros(run("line3", points_file({{0, 0}, {1, 0}, {3, 0}}, {"prot1", "prot2", "prot3"})));
  // The centred positions are -4/3, -1/3 and 5/3, whose squares sum to 42/9 = 4.666667. As the
  // only nonzero eigenvalue it carries all the variance.
  EXPECT_NE(log.find("   1          4.666667          1.000000          1.000000\n"), std::string::npos) << log;
  const std::string file = test::read_file(output("line3"));
  const auto xy = coordinates_of(file);
  ASSERT_EQ(xy.size(), 3u);
  // An eigenvector's sign is arbitrary, so the expected values are flipped to match the sign of
  // the first coordinate.
  const double sign = xy[0][0] < 0 ? 1.0 : -1.0;
  const double expected[] = {-4.0 / 3, -1.0 / 3, 5.0 / 3};
  for (int j = 0; j < 3; ++j) {
    ASSERT_EQ(xy[j].size(), 2u);
    EXPECT_NEAR(sign * xy[j][0], expected[j], 2e-4);
    // The second axis has an eigenvalue near zero in single precision, hence the looser tolerance.
    EXPECT_NEAR(xy[j][1], 0.0, 2e-3);
  }
  // The file: the two head lines, then 38 characters per object.
  std::istringstream lines(file);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "#COLUMNS N S N N");
  std::getline(lines, line);
  EXPECT_EQ(line, "#  # LABEL         COORDINATES");
  std::getline(lines, line);
  // 18 characters of number and label, plus 20 for the two coordinates.
  EXPECT_EQ(line.size(), 38u);
  EXPECT_EQ(line.substr(0, 18), "   1 'prot1     ' ");
  // The recreated distances equal the given ones.
  const std::string diff = log.substr(log.find("Difference between the two matrices:"));
  // One dimension reproduces points on a line exactly, so every difference prints as zero once
  // negative zeros are unsigned.
  for (const char* row : {"   1   0.000   0.000   0.000", "   2   0.000   0.000   0.000", "   3   0.000   0.000   0.000"})
    EXPECT_NE(diff.find(std::string(row)), std::string::npos) << diff;
}

TEST_F(PrincipalComponents, CentringOfAFourObjectMatrix)
{
  // The corners of a unit square: D^2 has row means 1 and grand mean 1, so
  // the centred matrix is (1 - D^2) / 2.
  const std::vector<float> dist = {0, 1, 1, std::sqrt(2.0f), 1, 0, std::sqrt(2.0f), 1,
                                   1, std::sqrt(2.0f), 0, 1, std::sqrt(2.0f), 1, 1, 0};
  std::vector<float> d(4), g(16);
  // Worked check: a diagonal cell gives (1 - 0) / 2 = 0.5, edge neighbours give (1 - 1) / 2 = 0
  // and opposite corners give (1 - 2) / 2 = -0.5.
  pc::get_metric(dist, 4, 4, d, g);
  const float expected[16] = {0.5f, 0, 0, -0.5f, 0, 0.5f, -0.5f, 0, 0, -0.5f, 0.5f, 0, -0.5f, 0, 0, 0.5f};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(g[k], expected[k], 1e-6) << k;

  // Eigenvalues of 1e-8 or below, negative ones included, give zero
  // coordinates; the scale is the square root of the eigenvalue.
  const std::vector<float> eval = {4.0f, 1.0e-8f, -3.0f};
  const std::vector<float> evec = {0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 1, 1};
  std::vector<float> cartes(9, -1.0f);
  // The first eigenvector's 0.5 entries times sqrt(4) = 2 give 1 for every object. The other two
  // components stay 0 although their eigenvector entries are 1, and the -1 fill shows those cells
  // were written.
  pc::get_cartes(eval, evec, 3, 3, cartes, 3);
  EXPECT_EQ(cartes, (std::vector<float>{1, 0, 0, 1, 0, 0, 1, 0, 0}));

  std::vector<float> dcomp(9);
  // Three objects of two coordinates each, (0,0), (3,4) and (6,8), give the distances 5 and 10 in
  // a symmetric matrix.
  pc::get_dist(std::vector<float>{0, 0, 3, 4, 6, 8}, dcomp, 3, 2, 3);
  EXPECT_EQ(dcomp, (std::vector<float>{0, 5, 10, 5, 0, 5, 10, 5, 0}));
}

// The points are centred at (1.5, 2), and the squared offsets sum to 4 * 4 = 16 along y and 4 *
// 2.25 = 9 along x, out of 25. substr(2) drops points_file's own "4\n", so the count comes after
// the comment line.
TEST_F(PrincipalComponents, ReportOfARectangle)
{
  // Corners of a 3 x 4 rectangle: eigenvalues 16 and 9 (fractions 0.64 and
  // 0.36), coordinates +-2 and +-1.5.
  const std::string log = unsigned_zeros(
      run("rect", "# four corners\n4\n" + points_file({{0, 0}, {0, 4}, {3, 0}, {3, 4}}, {"a", "b", "c", "dddddddddd"}).substr(2)));
  const std::string path = (dir / "rect").string();
  // The report up to the coordinates: a header naming both files and the dimension count, then one
  // line per eigenvalue with its fraction and running total.
  EXPECT_EQ(log.substr(0, log.find("Cartesian")),
            "\nprinc___> Principal components clustering\n"
            "\n          Input distance file    : " + path + "\n"
            "          Output coordinates file: " + path + ".xy\n"
            "          Reduced number of dimensions         :      2\n\n\n"
            "   #        Eigenvalue Fract.of variance  Cumul.fract.var.\n"
            "   1         16.000000          0.640000          0.640000\n"
            "   2          8.999999          0.360000          1.000000\n"  // single precision
            "   3          0.000000          0.000000          1.000000\n"
            "   4          0.000000          0.000000          1.000000\n"
            "\n\n");
  // Sides 3 and 4 give diagonals of 5. Two dimensions reproduce a planar figure exactly, so the
  // recreated matrix equals the original.
  EXPECT_EQ(log.substr(log.find("Original distance matrix")),
            "Original distance matrix:\n"
            "           1       2       3       4\n"
            "   1   0.000   4.000   3.000   5.000\n"
            "   2   4.000   0.000   5.000   3.000\n"
            "   3   3.000   5.000   0.000   4.000\n"
            "   4   5.000   3.000   4.000   0.000\n"
            "\nDistance matrix recreated from the lower dim.space:\n"
            "           1       2       3       4\n"
            "   1   0.000   4.000   3.000   5.000\n"
            "   2   4.000   0.000   5.000   3.000\n"
            "   3   3.000   5.000   0.000   4.000\n"
            "   4   5.000   3.000   4.000   0.000\n"
            "\nDifference between the two matrices:\n"
            "           1       2       3       4\n"
            "   1   0.000   0.000   0.000   0.000\n"
            "   2   0.000   0.000   0.000   0.000\n"
            "   3   0.000   0.000   0.000   0.000\n"
            "   4   0.000   0.000   0.000   0.000\n");
  // Coordinate records share their first 4 characters with the file lines;
  // the label is quoted in 10 characters.
  const std::string coords = log.substr(log.find("Cartesian coords"));
  const std::string file = test::read_file(output("rect"));
  for (const char* start : {"   1 'a         ' ", "   2 'b         ' ", "   3 'c         ' ", "   4 'dddddddddd' "}) {
    EXPECT_NE(coords.find(start), std::string::npos) << start;
    EXPECT_NE(file.find(start), std::string::npos) << start;
  }
  const auto xy = coordinates_of(file);
  ASSERT_EQ(xy.size(), 4u);
  for (const auto& row : xy) {
    // Absolute values are compared, since each axis may come out mirrored.
    EXPECT_NEAR(std::fabs(row[0]), 2.0, 1e-4);
    EXPECT_NEAR(std::fabs(row[1]), 1.5, 1e-4);
  }
  // The eigenvector table is printed after the coordinates, one row per eigenvalue.
  EXPECT_NE(log.find("Eigenvalue, normalized eigenvectors (columns):\n   1        16.0000"), std::string::npos);
}

TEST_F(PrincipalComponents, ReaderRules)
{
  // Comments between rows are skipped; extra tokens are ignored; a 10-character
  // label is written whole.
  const std::string good = "# head\n2\n# between\nabcdefghij 0 1 7 8\n# again\nb 0 0 0 0 0 1 0 99\n";
  // Row 2 starts at its 11th character: "b" padded, then "1 0".
  const std::string fixed = "2\nabcdefghij 0 1 7 8\nb          1 0 99\n";
  // run expects success here; the file keeps the 10-character label whole between its quotes.
  run("good", fixed);
  EXPECT_NE(test::read_file(output("good")).find("   1 'abcdefghij' "), std::string::npos);
  bool failed = false;
  // Only success is checked for the commented form, not its coordinates.
  run("comments", good, &failed);
  EXPECT_FALSE(failed);

  // Each case names its file, the error class test::current_error must report and a text the log
  // must contain.
  const struct {
    const char* name;
    std::string content;
    int error_class;
    const char* text;
  } cases[] = {
      {"pca.bad.no_count", "# only comments\n", TRV_EOF_ERROR, "dstr_re_261E>"},
      {"pca.bad.two_tokens", "3 4\n", TRV_FILE_FORMAT_ERROR, "dstr_re_376E>"},
      {"pca.bad.count_real", "2.5\n", TRV_TYPE_ERROR, "Could not read an integer"},
      {"pca.bad.count_one", "1\na          0\n", TRV_VALUE_ERROR, "princip_811E>"},
      {"pca.bad.count_zero", "0\n", TRV_VALUE_ERROR, "princip_811E>"},
      {"pca.bad.count_negative", "-3\n", TRV_VALUE_ERROR, "princip_811E>"},
      {"pca.bad.short", "3\na          0 1 2\nb          1 0 1\n", TRV_EOF_ERROR, "dstr_re_261E>"},
      {"pca.bad.count_2e9", "2000000000\na          0 1\nb          1 0\n", TRV_EOF_ERROR, "dstr_re_261E>"},
      {"pca.bad.blank_row", "2\na          0 1\n\n", TRV_TYPE_ERROR, "Could not read a floating-point number"},
      {"pca.bad.number", "2\na          0 1.2.3\nb          1 0\n", TRV_TYPE_ERROR, "Could not read a floating-point"},
      {"pca.bad.comma", "2\na          0 0,5\nb          1 0\n", TRV_TYPE_ERROR, "Could not read a floating-point"},
      {"pca.bad.nan", "2\na          0 nan\nb          1 0\n", TRV_FILE_FORMAT_ERROR, "rddist__810E> Distance nan"},
      {"pca.bad.inf", "2\na          0 1\nb          inf 0\n", TRV_FILE_FORMAT_ERROR, "Distance inf"},
      {"pca.bad.overflow", "2\na          0 1e39\nb          1 0\n", TRV_FILE_FORMAT_ERROR, "Distance 1e39"},
      {"pca.bad.huge", "2\na          0 1e38\nb          1e38 0\n", TRV_VALUE_ERROR, "princip_812E>"},
      {"pca.bad.large", "3\na          0 1e19 1\nb          1e19 0 1\nc          1 1 0\n", TRV_VALUE_ERROR,
       "princip_812E>"},
  };
  // Every malformed file must fail with its own message and class, print no report header and
  // leave no .xy file. The error is cleared so that the next case's class is its own.
  for (const auto& c : cases) {
    const std::string log = run(c.name, c.content, &failed);
    EXPECT_TRUE(failed) << c.name;
    EXPECT_NE(log.find(c.text), std::string::npos) << c.name << ":\n" << log;
    EXPECT_EQ(test::current_error().code, c.error_class) << c.name;
    EXPECT_EQ(log.find("Principal components clustering"), std::string::npos) << c.name;
    EXPECT_FALSE(std::filesystem::exists(output(c.name))) << c.name;
    trv_error_clear();
  }

  // Every row is attempted: two bad rows give two messages.
  const std::string log = run("pca.bad.two_rows", "3\na          x 1 2\nb          1 0\nc          2 1 0\n", &failed);
  EXPECT_TRUE(failed);
  std::size_t count = 0;
  for (std::size_t at = log.find("Could not read"); at != std::string::npos; at = log.find("Could not read", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << log;
}

TEST_F(PrincipalComponents, ZeroMatrixAndManyObjects)
{
  // Eigenvalues summing to 0 give fractions of 0.
  const std::string zeros = unsigned_zeros(run("zeros", "3\na          0 0 0\nb          0 0 0\nc          0 0 0\n"));
  // With all eigenvalues zero, the fraction and the cumulative fraction print as 0 even though the
  // total is zero.
  EXPECT_NE(zeros.find("   1          0.000000          0.000000          0.000000\n"), std::string::npos) << zeros;

  // 300 objects on a line: the longest rows (19 + 8n characters) are whole.
  std::vector<std::pair<double, double>> points;
  std::vector<std::string> labels;
  for (int i = 0; i < 300; ++i) {
    // The points lie 0.01 apart and are labelled p1 to p300.
    points.emplace_back(i * 0.01, 0.0);
    labels.push_back("p" + std::to_string(i + 1));
  }
  const std::string log = run("line300", points_file(points, labels));
  std::istringstream lines(log.substr(log.find("Eigenvalue, normalized")));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  // The first eigenvector row holds a 4-character index, a 15-character eigenvalue and 8
  // characters for each of the 300 components: 19 + 2400 = 2419 characters, so no row is cut
  // short.
  EXPECT_EQ(line.size(), 19u + 8u * 300u);
}

TEST_F(PrincipalComponents, OutputFileThatCannotBeOpened)
{
  const std::string path = write("square", points_file({{0, 0}, {1, 0}, {0, 1}}, {"a", "b", "c"}));
  test::LogCapture log;
  const int flag = flag_of([&] {
    OpenFile fh(path, "r");
    // A directory that does not exist makes the .xy file impossible to open.
    pc::principal_components(fh, (dir / "no" / "such.xy").string(), 2);
  });
  EXPECT_NE(flag, 0);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  // The coordinates are logged before the output file is opened, and the eigenvector table that
  // follows them is never reached.
  EXPECT_TRUE(log.contains("Cartesian coords in the lower dimensional space:"));
  EXPECT_FALSE(log.contains("Eigenvalue, normalized"));
}

TEST_F(PrincipalComponents, ExportedFunction)
{
  const std::string path = write("exported", points_file({{0, 0}, {1, 0}, {3, 0}}, {"a", "b", "c"}));
  const std::string out = (dir / "exported.xy").string();
  // ierr starts at -1, so a 0 afterwards shows the call wrote it.
  int ierr = -1;
  {
    // The block ends this capture before the one for the failing calls starts.
    test::LogCapture log;
    trv_principal_components(path.c_str(), out.c_str(), &ierr);
  }
  EXPECT_EQ(ierr, 0);
  for (const auto& row : coordinates_of(test::read_file(out))) EXPECT_EQ(row.size(), 2u);

  const std::string missing_out = (dir / "missing.xy").string();
  test::LogCapture log;
  trv_principal_components((dir / "missing.mat").string().c_str(), missing_out.c_str(), &ierr);
  // A missing matrix file gives ierr 1 and creates no output.
  EXPECT_EQ(ierr, 1);
  EXPECT_FALSE(std::filesystem::exists(missing_out));
  // Cleared so the next call's error is not mixed with this one.
  trv_error_clear();
  // A failing command: the matrix file is closed (it can be removed and
  // written again at once) and the error flag is set.
  const std::string bad = write("exported.bad", "3\na          0 1 2\nb          x\n");
  // The count is taken right before the failing call; an equal count afterwards shows the matrix
  // file was closed on the error path.
  const std::size_t before = open_descriptors();
  trv_principal_components(bad.c_str(), missing_out.c_str(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace trv
