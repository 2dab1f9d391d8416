// The matrix writers: each layout against hand-written text, labels cut,
// aligned and written whole, rounding below the diagonal (NaN and huge
// values included), the symmetric file matrix and the identity summary.
#include "alignment/sequence/matrix_routines.hpp"

#include "objects/memory_alignment.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/trv_file.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace trv {
namespace {

namespace mr = matrix_routines;

// An alignment of entries with the given codes and nothing else.
void set_codes(alignment& aln, const std::vector<std::string>& codes)
{
  // The count is set first and the allocation call follows. Only then are the codes copied in,
  // with code i going to entry i + 1 because entries are numbered from 1.
  aln.nseq = static_cast<std::int32_t>(codes.size());
  alloc_routines::amaxalignment(aln);
  for (std::size_t i = 0; i < codes.size(); ++i)
    cstring_assign_(aln.alnseq(static_cast<std::int32_t>(i) + 1).code, codes[i].c_str());
}

// What a writer sends to the log, one line per record.
template <class Write>
std::string logged(Write write)
{
  // The capture is made before write() runs and read after it returns, so the text holds the
  // records that one writer logged.
  test::LogCapture log;
  write();
  return log.text();
}

class MatrixWriters : public testing::Test {
protected:
  test::Alignment aln;
  test::TempDir dir;
};

TEST_F(MatrixWriters, LogTables)
{
  // NaN and infinity check how the writers print values that are not finite.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  set_codes(*aln, {"a", "bcdefghijk"});
  // Column by column: (1,1) (2,1) (1,2) (2,2).
  const std::vector<float> reals = {0.0f, 2.25f, 1.5f, 0.0f};
  // These use the same column-by-column order as reals. So 7 is (2,1) and -12 is (1,2), and the
  // logged rows read "0 -12" and "7 3".
  const std::vector<int> ints = {0, 7, -12, 3};
  // Each row keeps a label, the captured log and the expected text, so one loop checks every
  // writer and names the one that differs. Codes are cut to eight characters, so "bcdefghijk"
  // prints as "bcdefghi". writ4mat keeps three decimals on and above the diagonal and rounds below
  // it: -2.5 at (2,1) prints as -3, 3.0e9 prints whole past its field, and -inf and NaN print as
  // words.
  const struct {
    const char* what;
    std::string text;
    std::string expected;
  } rows[] = {
      {"writmat", logged([&] { mr::writmat(*aln, reals); }),
       "                a" "bcdefghi\n"
       "a           0.000   1.500\n"
       "bcdefghi    2.250   0.000\n"},
      {"writi2mat", logged([&] { mr::writi2mat(*aln, ints); }),
       "                a" "bcdefghi\n"
       "a               0     -12\n"
       "bcdefghi        7       3\n"},
      {"writ4mat", logged([&] { mr::writ4mat(*aln, std::vector<float>{1.0f, -2.5f, 2.5f, nan}); }),
       "        a       bcdefghi\n"
       "a          1.000   2.500\n"
       "bcdefghi      -3     nan\n"},
      {"writ4mat beyond 32-bit integers", logged([&] { mr::writ4mat(*aln, std::vector<float>{0.0f, 3.0e9f, 0.0f, 0.0f}); }),
       "        a       bcdefghi\n"
       "a          0.000   0.000\n"
       "bcdefghi3000000000   0.000\n"},
      {"writ4mat not finite", logged([&] { mr::writ4mat(*aln, std::vector<float>{0.0f, -inf, 0.0f, 0.0f}); }),
       "        a       bcdefghi\n"
       "a          0.000   0.000\n"
       "bcdefghi    -inf   0.000\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.text, row.expected) << row.what;

  set_codes(*aln, {"p", "q", "r"});
  // Read column by column, (2,1) = 2.5 prints as 3 and (3,1) = -2.5 as -3, so both round away from
  // zero. (3,2) is NaN and prints "nan", while (1,2) = 1 and (1,3) = 2 lie above the diagonal and
  // keep three decimals.
  EXPECT_EQ(logged([&] { mr::writ4mat(*aln, std::vector<float>{0.0f, 2.5f, -2.5f, 1.0f, 0.0f, nan, 2.0f, 4.0f, 0.0f}); }),
            "        p       q       r       \n"
            "p          0.000   1.000   2.000\n"
            "q              3   0.000   4.000\n"
            "r             -3     nan   0.000\n");
}

TEST_F(MatrixWriters, FileTables)
{
  set_codes(*aln, {"alpha", "b"});
  {
    // Both writers share one handle, so their tables follow each other in one file. The inner
    // scope ends before the file is read back.
    OpenFile fh((dir / "i3.mat").string(), "w");
    // Column by column, {1, 3, 2, 4} gives row alpha "1 2" and row b "3 4", with the table headed
    // by the entry count.
    mr::writi3mat(fh, *aln, std::vector<int>{1, 3, 2, 4});
    // With two decimals, 3.125 prints as 3.12, and -2.0 at (1,2) prints as -2.00 in row alpha.
    mr::writ3mat(fh, *aln, std::vector<float>{1.0f, 3.125f, -2.0f, 0.0f});
    fh.close();
  }
  EXPECT_EQ(test::read_file(dir / "i3.mat"),
            "   2\n"
            "alpha        1   2\n"
            "b            3   4\n"
            "   2\n"
            "alpha         1.00   -2.00\n"
            "b             3.12    0.00\n");

  set_codes(*aln, {"short", "ninechars", "a_very_long_code"});
  // Read column by column, the lower triangle holds 9s and the upper triangle holds 1.5, 2.25 and
  // 3.0.
  std::vector<float> m = {0.0f, 9.0f, 9.0f, 1.5f, 0.0f, 9.0f, 2.25f, 3.0f, 0.0f};
  mr::writ5mat((dir / "tree.mat").string(), *aln, m);
  // writ5mat changes the caller's matrix by copying the upper triangle below the diagonal. So
  // (2,1) becomes 1.5 and (3,1) becomes 2.25, as the written rows also show.
  EXPECT_EQ(m, (std::vector<float>{0.0f, 1.5f, 2.25f, 1.5f, 0.0f, 3.0f, 2.25f, 3.0f, 0.0f}));
  // Codes are right-aligned in ten columns. A longer code is written whole and pushes its row's
  // numbers to the right.
  EXPECT_EQ(test::read_file(dir / "tree.mat"),
            "   3\n"
            "     short    0.0000    1.5000    2.2500\n"
            " ninechars    1.5000    0.0000    3.0000\n"
            "a_very_long_code    2.2500    3.0000    0.0000\n");
}

TEST_F(MatrixWriters, IdentitySummary)
{
  const std::string rule = "   " + std::string(44, '-');
  const std::string heads = "   CODE   # ID # NID # TOT   % ID  % NID  % TOT\n";
  const std::string summary = "\n\n   Summary (% does not count undefined):\n\n";
  // Labels are cut to seven characters, so "undefined" prints as "undefin".
  const std::vector<std::string_view> three = {" A", "B", "undefined"};
  // With the last argument 1, the final code is listed after the sums, below the rule, rather than
  // among the summed rows. An all-zero matrix gives 0.0 for every percentage.
  EXPECT_EQ(logged([&] { mr::writimat(three, 3, std::vector<int>(9, 0), 1); }),
            "              A      Bundefin\n"
            "      A       0      0      0\n"
            "      B       0      0      0\n"
            "undefin       0      0      0\n" +
                summary + heads +
                "      A      0     0     0    0.0    0.0    0.0\n"
                "      B      0     0     0    0.0    0.0    0.0\n" +
                rule + "\n   SUMS      0     0     0    0.0    0.0    0.0\n" + rule + "\n" +
                "undefin      0     0     0    0.0    0.0    0.0\n");

  // Leading dimension 3 over a 2 x 2 matrix; nothing after the sums.
  const std::vector<std::string_view> two = {"A", "B"};
  // With leading dimension 3, the -99 fillers are never shown: (1,1)=3, (2,1)=0, (1,2)=1, (2,2)=4.
  // An entry's # ID is its diagonal and # NID is the rest of its row, so A has 3 and 1.
  // Percentages are of the grand total 8, giving 37.5 and 12.5, and the sums 7, 1 and 8 give 87.5,
  // 12.5 and 100.0.
  EXPECT_EQ(logged([&] { mr::writimat(two, 3, std::vector<int>{3, 0, -99, 1, 4, -99}, 0); }),
            "              A      B\n"
            "      A       3      1\n"
            "      B       0      4\n" +
                summary + heads +
                "      A      3     1     4   37.5   12.5   50.0\n"
                "      B      4     0     4   50.0    0.0   50.0\n" +
                rule + "\n   SUMS      7     1     8   87.5   12.5  100.0\n" + rule + "\n");
}

}  // namespace
}  // namespace trv
