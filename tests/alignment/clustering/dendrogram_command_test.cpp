// The dendrogram command and its pieces: the distance-matrix reader, the
// drawing in the log and in a file, the cluster report, and the command's
// failures on malformed and oversized files.
#include "alignment/clustering/dendrogram_module.hpp"

#include "alignment/sequence/id_table_module.hpp"
#include "objects/memory_array.hpp"
#include "objects/special_common.hpp"
#include "runtime/failure.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/clustering.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace dm = dendrogram_module;

// Each test gets a fresh temporary directory plus the SetUp state, so files and errors do not
// carry over between tests.
class DendrogramFiles : public testing::Test {
protected:
  void SetUp() override
  {
    // The messages are loaded and the error record is cleared before each test, so the message
    // numbers and error codes checked below come from that test alone.
    test::load_messages();
    special_common::tarvesse_initialized = true;
    trv_error_clear();
  }
  std::string write(const std::string& name, const std::string& content) const
  {
    return dir.write(name, content).string();
  }
  // The log of the command on `content`; `failed` tells whether it threw.
  std::string run(const std::string& name, const std::string& content, float cut, bool* failed = nullptr)
  {
    // The log is captured only while dendrogram runs. Without `failed`, a throw fails the test and
    // is tagged with the file name.
    const std::string path = write(name, content);
    test::LogCapture log;
    const int flag = flag_of([&] { dm::dendrogram(path, cut); });
    if (failed != nullptr) *failed = flag != 0;
    else EXPECT_EQ(flag, 0) << name;
    return log.text();
  }

  test::TempDir dir;
};

// A matrix file of the symmetric matrix with the given upper triangle, row
// by row, and labels.
std::string matrix_file(const std::vector<std::string>& labels, const std::vector<float>& upper)
{
  // The diagonal stays 0 and upper is consumed row by row: for three labels, {1, 2, 3} gives
  // d(1,2) = 1, d(1,3) = 2 and d(2,3) = 3. Each row is the label padded to 10 columns followed by
  // the values that std::to_string writes.
  const std::size_t n = labels.size();
  std::vector<float> d(n * n, 0.0f);
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) d[i * n + j] = d[j * n + i] = upper[k++];
  std::string text = std::to_string(n) + "\n";
  for (std::size_t i = 0; i < n; ++i) {
    std::string label = labels[i];
    label.resize(10, ' ');
    text += label;
    for (std::size_t j = 0; j < n; ++j) text += " " + std::to_string(d[i * n + j]);
    text += "\n";
  }
  return text;
}

// A leaf line: the picture, a blank, the 10-column label and the level.
std::string leaf(const std::string& picture, std::string label, const char* level)
{
  label.resize(10, ' ');
  return std::string(6, ' ') + picture + " " + label + " " + level;
}

// The banner the command logs before any drawing; tests that expect no drawing check that its text
// is absent.
const std::string head = "\n\nWeighted pair-group average clustering based on a distance matrix:\n\n\n";
const std::string six(6, ' ');

// The axis and ticks of the three-object example: top 2.56, step -0.027.
const std::string example_axis =
    "      +----+----+----+----+----+----+----+----+----+----+----+----+\n"
    "     2.5600    2.2900    2.0200    1.7500    1.4800    1.2100    0.9400\n"
    "          2.4250    2.1550    1.8850    1.6150    1.3450    1.0750\n";

TEST_F(DendrogramFiles, ThreeObjectsMergeAtOneAndTwoAndAHalf)
{
  // "one" and "two" merge at 1; "three" then joins at the average of 2 and 3, which is 2.5. With a
  // cut of 0 no cluster report follows the drawing.
  const std::string log = run("matrix.three", matrix_file({"one", "two", "three"}, {1, 2, 3}), 0.0f);
  // Levels 1 and 2.5 fall in columns 58 and 3 of the picture.
  const std::string expected = head +
                               leaf(std::string(57, ' ') + ".---", "one", "    1.0000") + "\n" +
                               six + std::string(57, ' ') + "|\n" +
                               leaf("  ." + std::string(58, '-'), "two", "    2.5000") + "\n" +
                               six + "  |\n" +
                               six + "." + std::string(60, '-') + " three\n" +
                               "\n" + example_axis + "\n\n\n";
  // The whole log is compared, so any shift in a column, a blank line or a tick breaks this test.
  EXPECT_EQ(log, expected);
}

// Five objects with the distances of a published textbook example
// (d(a,b) = 17, d(a,c) = 21, d(a,d) = 31, d(a,e) = 23, d(b,c) = 30,
// d(b,d) = 34, d(b,e) = 21, d(c,d) = 28, d(c,e) = 39, d(d,e) = 43).
const std::vector<float> five_upper = {17, 21, 31, 23, 30, 34, 21, 28, 39, 43};
// The merge pairs, two numbers each: a-b at 17, then a-b with e at (21 + 23) / 2 = 22, then c-d at
// 28, and finally (a, b, e) with (c, d) at (32.25 + 37.75) / 2 = 35. Each merged cluster is named
// by its lower object number.
const std::vector<int> five_pairs = {1, 2, 1, 5, 3, 4, 1, 3};
const std::vector<float> five_levels = {17, 22, 28, 35};

// Columns 58, 43, 3 and 24; top 35.72, step -0.324.
std::vector<std::string> five_picture(const std::string& a, const std::string& b)
{
  // The expected lines as the log records them, without line ends.
  return {
      leaf(std::string(57, ' ') + ".---", a, "   17.0000"),
      six + std::string(57, ' ') + "|",
      leaf(std::string(42, ' ') + "." + std::string(18, '-'), b, "   22.0000"),
      six + std::string(42, ' ') + "|",
      leaf("  ." + std::string(58, '-'), "e", "   35.0000"),
      six + "  |",
      leaf("  |" + std::string(20, ' ') + "." + std::string(37, '-'), "c", "   28.0000"),
      six + "  |" + std::string(20, ' ') + "|",
      six + "." + std::string(60, '-') + " d",
      "",
      "      +----+----+----+----+----+----+----+----+----+----+----+----+",
      "    35.7200   32.4800   29.2400   26.0000   22.7600   19.5200   16.2800",
      "         34.1000   30.8600   27.6200   24.3800   21.1400   17.9000",
  };
}

TEST_F(DendrogramFiles, PublishedFiveObjectExample)
{
  // d is filled as column-major (i + j * 5); since the matrix is symmetric, both layouts hold the
  // same values.
  std::vector<float> d(25, 0.0f);
  std::size_t k = 0;
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j) d[i + j * 5] = d[j + i * 5] = five_upper[k++];
  // With five objects there are four merges: eight pair entries and four levels are checked; the
  // trailing slots are only room.
  std::vector<int> ipair2(10, 0);
  std::vector<float> xlev(5, 0.0f), xsim(5, 0.0f);
  dm::wpga(d, 5, 5, ipair2, xlev, xsim);
  EXPECT_EQ(std::vector<int>(ipair2.begin(), ipair2.begin() + 8), five_pairs);
  EXPECT_EQ(std::vector<float>(xlev.begin(), xlev.begin() + 4), five_levels);

  const auto labels = id_table_module::make_labels({"a", "b", "c", "d", "e"});
  test::LogCapture log;
  // In the log, the drawing is followed by one record that holds the two empty lines after the
  // ticks.
  dm::prndnd(five_pairs, five_levels, *labels);
  std::vector<std::string> expected = five_picture("a", "b");
  expected.push_back("\n\n");
  EXPECT_EQ(log.records(), expected);

  // The same lines in a file, with one empty line after the last leaf and
  // two after the ticks.
  const auto file = dir / "tree.dnd";
  // The file gets the same lines as the log, plus line ends.
  dm::prndnd_sa(file.string(), five_pairs, five_levels, *labels);
  std::string text;
  for (const std::string& line : five_picture("a", "b")) text += line + "\n";
  EXPECT_EQ(test::read_file(file), text + "\n\n");
}

TEST_F(DendrogramFiles, LabelsKeepLeadingBlanksAndBlankOnesShowTheNumber)
{
  // A code longer than 10 characters is cut; a blank one prints as the
  // object number in 10 columns.
  const auto labels = id_table_module::make_labels({"  a", "   ", "cccccccccccc", "d", "e"});
  test::LogCapture log;
  dm::prndnd(five_pairs, five_levels, *labels);
  ASSERT_GE(log.records().size(), 9u);
  EXPECT_EQ(log.records()[0], leaf(std::string(57, ' ') + ".---", "  a", "   17.0000"));
  EXPECT_EQ(log.records()[2], leaf(std::string(42, ' ') + "." + std::string(18, '-'), "         2", "   22.0000"));
  // Position 67 is the 6 blanks plus the 61 columns of the picture; what follows is the blank, the
  // label cut to 10 characters, and the level.
  EXPECT_EQ(log.records()[6].substr(67), " cccccccccc    28.0000");
}

TEST_F(DendrogramFiles, EqualLevelsDrawNothing)
{
  const auto three = id_table_module::make_labels({"a", "b", "c"});
  const auto two = id_table_module::make_labels({"a", "b"});
  const std::vector<int> pairs = {1, 2, 1, 3};
  // In float, 2.0f + 5e-11f rounds to 2.0f, so the two levels are exactly equal.
  const std::vector<float> equal = {2.0f, 2.0f + 5e-11f};
  test::LogCapture log;
  dm::prndnd(pairs, equal, *three);
  // Exactly one record in the log: the 353 warning, and no picture.
  EXPECT_EQ(log.count_message(353), 1);
  EXPECT_TRUE(log.contains("prndnd__353W>"));
  EXPECT_EQ(log.records().size(), 1u);

  // No file for equal levels; two objects are silent.
  log.clear();
  const auto file = dir / "equal.dnd";
  dm::prndnd_sa(file.string(), pairs, equal, *three);
  // With equal levels, prndnd_sa warns in the same way and creates no file.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(log.contains("prndnd__353W>"));
  log.clear();
  // With two objects, neither call logs anything or creates a file, and the error code stays at
  // -1.
  dm::prndnd(pairs, equal, *two);
  dm::prndnd_sa(file.string(), pairs, equal, *two);
  EXPECT_TRUE(log.records().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(test::current_error().code, -1);
}

TEST_F(DendrogramFiles, MergeListsThatAreNoTreeFail)
{
  const auto three = id_table_module::make_labels({"a", "b", "c"});
  const std::vector<float> levels = {1.0f, 2.0f};
  // The first list merges cluster 1 with itself; the second names object 4, but there are only
  // three objects. Both are rejected with 247 by the log writer and by the file writer.
  for (const std::vector<int>& pairs : {std::vector<int>{1, 2, 1, 1}, std::vector<int>{1, 2, 1, 4}}) {
    test::LogCapture log;
    EXPECT_NE(flag_of([&] { dm::prndnd(pairs, levels, *three); }), 0);
    EXPECT_TRUE(log.contains("prndnd__247E>"));
    EXPECT_EQ(log.records().size(), 1u);
    EXPECT_NE(flag_of([&] { dm::prndnd_sa((dir / "x.dnd").string(), pairs, levels, *three); }), 0);
    EXPECT_TRUE(log.contains("prndnd__247E>"));
    // The error is cleared so that the next list starts from a clean state.
    trv_error_clear();
  }
  // A file that cannot be opened: the file layer's error.
  const std::vector<int> pairs = {1, 2, 1, 3};
  // The directories "no/such" do not exist, so the file layer fails and its IO error class is the
  // one reported.
  EXPECT_NE(flag_of([&] { dm::prndnd_sa((dir / "no" / "such" / "x.dnd").string(), pairs, levels, *three); }), 0);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
}

TEST_F(DendrogramFiles, ClusterReportListsLargestFirst)
{
  // Clusters at the cut of 2, in row order: {1}, {2}, {3, 4}; reported as
  // {3, 4}, then {2}, then {1}.
  const std::string file = matrix_file({"  alpha", "", "gamma", "delta"}, {10, 12, 12, 14, 14, 1});
  const std::string log = run("matrix.report", file, 2.0f);
  const std::string report = log.substr(log.find("CLUSTER_CUT"));
  EXPECT_EQ(report,
            "CLUSTER_CUT             :     2.00\n"
            "Total number of clusters:      3\n"
            "Members of all clusters are listed next, from large to small. \n\n"
            "Codes of the members of cluster i, its size  :      1     2\n"
            "gamma      delta      \n"
            "\nIndices of the members of cluster i, its size:      1     2\n"
            "    3    4\n"
            "\n"
            "Codes of the members of cluster i, its size  :      2     1\n"
            "           \n"
            "\nIndices of the members of cluster i, its size:      2     1\n"
            "    2\n"
            "\n"
            "Codes of the members of cluster i, its size  :      3     1\n"
            "alpha      \n"
            "\nIndices of the members of cluster i, its size:      3     1\n"
            "    1\n"
            "\n");
  // A cut equal to a merge level does not apply that merge; a cut of 0 or
  // less writes no report.
  EXPECT_NE(run("matrix.report", file, 1.0f).find("Total number of clusters:      4"), std::string::npos);
  EXPECT_EQ(run("matrix.report", file, 0.0f).find("CLUSTER_CUT"), std::string::npos);
  EXPECT_EQ(run("matrix.report", file, -1.0f).find("CLUSTER_CUT"), std::string::npos);
}

TEST_F(DendrogramFiles, OneAndTwoObjects)
{
  // Two objects draw no picture, only the banner; their merge at 3 is below the cut of 5, so there
  // is one cluster of two.
  std::string log = run("matrix.two", "2\na          0 3\nb          3 0\n", 5.0f);
  EXPECT_EQ(log, head +
                     "CLUSTER_CUT             :     5.00\n"
                     "Total number of clusters:      1\n"
                     "Members of all clusters are listed next, from large to small. \n\n"
                     "Codes of the members of cluster i, its size  :      1     2\n"
                     "a          b          \n"
                     "\nIndices of the members of cluster i, its size:      1     2\n"
                     "    1    2\n\n");
  // One object: one cluster of one, and no tree lines in the log.
  log = run("matrix.one", "1\nsolo       0\n", 5.0f);
  EXPECT_NE(log.find("Total number of clusters:      1\n"), std::string::npos);
  EXPECT_NE(log.find("solo       \n\nIndices of the members of cluster i, its size:      1     1\n    1\n"),
            std::string::npos);
  EXPECT_EQ(log.find("-----"), std::string::npos);
}

TEST_F(DendrogramFiles, TwelveObjectsAgreeWithTheWeightedLinkageOfAPeerLibrary)
{
  // A random symmetric matrix (Python's random.seed(71), the upper triangle
  // row by row from random.uniform(1, 100) rounded to two decimals). Its
  // sorted merge levels and the clusters at a cut of 40 come from SciPy
  // 1.10.1: linkage(squareform(d), method="weighted") and
  // fcluster(Z, 40, criterion="distance").
  const std::vector<std::string> labels = {"o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9", "o10", "o11", "o12"};
  const std::vector<float> upper = {
      33.05f, 62.38f, 1.84f, 98.30f, 82.39f, 99.90f, 27.07f, 20.75f, 6.42f, 20.19f, 3.39f,
      69.48f, 37.20f, 81.74f, 76.31f, 35.58f, 17.51f, 35.42f, 4.00f, 65.18f, 19.79f, 15.72f,
      88.95f, 44.27f, 94.66f, 98.05f, 66.73f, 25.72f, 15.62f, 25.41f, 73.93f, 51.67f, 30.49f,
      2.73f, 35.76f, 39.88f, 7.86f, 25.70f, 30.25f, 42.18f, 49.90f, 57.00f, 85.11f, 30.20f,
      10.39f, 31.01f, 22.39f, 57.99f, 48.15f, 32.78f, 10.38f, 75.35f, 62.77f, 62.70f, 70.59f,
      85.64f, 4.47f, 19.69f, 47.70f, 70.39f, 50.91f, 51.00f, 31.42f, 25.13f, 87.52f, 98.30f,
  };
  // Weighted linkage averages the distances of the two merged halves, hence levels such as 14.025
  // and 64.8113.
  const std::vector<float> sorted_levels = {1.84f, 4.0f, 4.47f, 10.38f, 14.025f, 20.32f, 27.335f, 30.8825f, 50.2525f, 50.65f, 64.8113f};
  const std::vector<std::vector<int>> clusters_at_40 = {{1, 3, 4, 11}, {2, 8, 9, 10}, {5, 6, 12}, {7}};

  const std::string path = write("matrix.twelve", matrix_file(labels, upper));
  // The rows from the reader go into d column-major (i + j * 12), the layout wpga is given here.
  const std::vector<dm::matrix_row> rows = dm::read_matrix_rows(path);
  std::vector<float> d(144, 0.0f);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) d[i + j * 12] = rows[i].values[j];
  // imemb holds cluster c's members from c * 12 on, and nmemb[c] gives how many of them there are.
  std::vector<int> ipair2(24, 0), nmemb(12, 0), imemb(144, 0);
  std::vector<float> xlev(12, 0.0f), xsim(12, 0.0f);
  dm::wpga(d, 12, 12, ipair2, xlev, xsim);
  // Twelve objects give eleven merges. The levels are sorted before comparing, so only the set of
  // levels is checked (within 1e-3), not the order of merging.
  std::vector<float> levels(xlev.begin(), xlev.begin() + 11);
  std::sort(levels.begin(), levels.end());
  for (std::size_t k = 0; k < levels.size(); ++k) EXPECT_NEAR(levels[k], sorted_levels[k], 1e-3) << k;

  int nclusters = 0;
  dm::size_clusters(12, 40.0f, nclusters, nmemb, imemb, xlev, ipair2);
  std::vector<std::vector<int>> clusters;
  for (int c = 0; c < nclusters; ++c) clusters.emplace_back(imemb.begin() + c * 12, imemb.begin() + c * 12 + nmemb[c]);
  // The clusters are sorted so that their numbering does not matter.
  std::sort(clusters.begin(), clusters.end());
  EXPECT_EQ(clusters, clusters_at_40);
}

// ---- The reader --------------------------------------------------------------

TEST_F(DendrogramFiles, ReaderTakesRowsAsWritten)
{
  // One 40000-character token makes the line long. The single object keeps the value 1, and the
  // one warning is checked by the case's warnings count.
  const std::string long_row = "long      1 2 " + std::string(40000, 'x');
  // Each case gives the labels and values expected per row, and how many log records reading must
  // produce.
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> labels;
    std::vector<std::vector<float>> values;
    int warnings;
  } cases[] = {
      {"matrix.first_line_rest_ignored", "2 objects, whatever\na          0 1\nb          1 0\nnot read\n",
       {"a", "b"}, {{0, 1}, {1, 0}}, 0},
      {"matrix.blank_and_comment_rows", "3\n\n# a comment\nc          1 2 3\n", {"", "# a commen", "c"},
       {{}, {0}, {1, 2, 3}}, 0},
      {"matrix.label_columns", "2\nabcdefghij1.5 2e1\n  short   -0.25\n", {"abcdefghij", "  short"}, {{1.5f, 20}, {-0.25f}}, 0},
      {"matrix.skipped_tokens", "2\nx          n5 d5\ny          E1 i2\n", {"x", "y"}, {{0, 0}, {0, 0}}, 0},
      {"matrix.unreadable_tokens", "4\na          nan 7 Inf e1 ,3 /4 x 3 +2\nb\nc\nd\n", {"a", "b", "c", "d"},
       {{0, 7, 0, 0}, {}, {}, {}}, 0},
      {"matrix.more_tokens_than_objects", "2\na          x 1.5 9 9\nb\n", {"a", "b"}, {{0, 1.5f}, {}}, 0},
      {"matrix.number_prefixes", "3\na          1.5abc 2e1x 1e39z\nb\nc\n", {"a", "b", "c"}, {{0, 0, 0}, {}, {}}, 0},
      {"matrix.long_line", "1\n" + long_row + "\n", {"long"}, {{1}}, 1},
  };
  // The first line gives the number of rows; text after its leading number and lines past that row
  // count are not read. A label is the first 10 columns with trailing blanks dropped. Tokens that
  // are not plain numbers (nan, Inf, e1, n5, 1.5abc, even 1e39z) read as 0. Only as many values
  // are kept as there are objects, and a row may hold fewer values or none.
  for (const auto& c : cases) {
    test::LogCapture log;
    const std::vector<dm::matrix_row> rows = dm::read_matrix_rows(write(c.name, c.content));
    ASSERT_EQ(rows.size(), c.labels.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].label.view(), c.labels[i]) << c.name;
      EXPECT_EQ(rows[i].values, c.values[i]) << c.name << " row " << i + 1;
    }
    // Only the long line leads to a log record; none of the other odd inputs do.
    EXPECT_EQ(static_cast<int>(log.records().size()), c.warnings) << c.name;
  }
}

TEST_F(DendrogramFiles, MalformedFilesFailWithTheirMessage)
{
  // A count of 50000 followed by 50000 blank rows; the expected result is the 215 memory error.
  std::string blank_rows = "50000\n";
  blank_rows.append(50000, '\n');
  // An empty file, or rows fewer than the count, are 261 end-of-file errors, even for counts as
  // large as 2000000000. A count that is missing, not a number, zero or negative is 409. A
  // distance that is infinite, beyond float range, or with a magnitude as large as 1e35 is 810,
  // and the message quotes the token as written.
  const struct {
    const char* name;
    std::string content;
    int number;
    int error_class;
    const char* text;
  } cases[] = {
      {"matrix.bad.empty", "", 261, TRV_EOF_ERROR, "dendrog_261E> Unexpected end of file:"},
      {"matrix.bad.count_abc", "abc\na 0\n", 409, TRV_VALUE_ERROR, "dendrog_409E>"},
      {"matrix.bad.count_negative", "-3\n", 409, TRV_VALUE_ERROR, "dendrog_409E>"},
      {"matrix.bad.count_zero", "0\n", 409, TRV_VALUE_ERROR, "dendrog_409E>"},
      {"matrix.bad.count_missing", "\n", 409, TRV_VALUE_ERROR, "dendrog_409E>"},
      {"matrix.bad.short", "3\na 0 1\nb 1 0\n", 261, TRV_EOF_ERROR, "dendrog_261E>"},
      {"matrix.bad.count_2e9", "2000000000\na\nb\n", 261, TRV_EOF_ERROR, "dendrog_261E>"},
      {"matrix.bad.count_100000", "100000\na\nb\n", 261, TRV_EOF_ERROR, "dendrog_261E>"},
      {"matrix.bad.blank_rows", blank_rows, 215, TRV_MEMORY_ERROR, "dendrog_215E>"},
      {"matrix.bad.overflow", "2\na          0 1e39\nb          1 0\n", 810, TRV_FILE_FORMAT_ERROR,
       "Distance 1e39 in file"},
      {"matrix.bad.minus_inf", "2\na          0 1\nb          -inf 0\n", 810, TRV_FILE_FORMAT_ERROR,
       "-inf"},
      {"matrix.bad.too_large", "2\na          0 -1e35\nb          1 0\n", 810, TRV_FILE_FORMAT_ERROR,
       "Distance -1e35"},
      {"matrix.bad.double_overflow", "2\na          0 1e400\nb          1 0\n", 810, TRV_FILE_FORMAT_ERROR,
       "Distance 1e400"},
  };
  for (const auto& c : cases) {
    bool failed = false;
    const std::string log = run(c.name, c.content, 1.0f, &failed);
    EXPECT_TRUE(failed) << c.name;
    EXPECT_NE(log.find(c.text), std::string::npos) << c.name << ":\n" << log;
    EXPECT_EQ(test::current_error().code, c.error_class) << c.name;
    // None of these failures writes the banner.
    EXPECT_EQ(log.find("Weighted pair-group"), std::string::npos) << c.name;
    trv_error_clear();
  }
  // A file that cannot be opened.
  test::LogCapture log;
  // A file that does not exist fails with the IO error class.
  EXPECT_NE(flag_of([&] { dm::dendrogram((dir / "missing.mat").string(), 1.0f); }), 0);
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
}

TEST_F(DendrogramFiles, AsymmetricMatrixClustersAndEnds)
{
  // The matrix is not symmetric, yet the command completes and, with a cut of 10, puts all three
  // objects in one cluster.
  const std::string log =
      run("matrix.asymmetric", "3\na          0 1 9\nb          5 0 2\nc          7 3 0\n", 10.0f);
  EXPECT_NE(log.find("Total number of clusters:      1"), std::string::npos);
}

TEST_F(DendrogramFiles, ExportedFunctionMatchesTheCommand)
{
  const std::string content = matrix_file({"one", "two", "three"}, {1, 2, 3});
  const std::string direct = run("matrix.direct", content, 2.0f);
  const std::string path = write("matrix.exported", content);
  test::LogCapture log;
  int ierr = -1;
  // The exported function writes the same log as the command and reports success as ierr 0.
  trv_dendrogram(path.c_str(), 2.0f, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(log.text(), direct);

  log.clear();
  // A missing file gives ierr 1 and no report.
  trv_dendrogram((dir / "missing.mat").string().c_str(), 2.0f, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.text().find("CLUSTER_CUT"), std::string::npos);
}

}  // namespace
}  // namespace trv
