// Profile files in the text and HDF5 forms, and profiles to and from
// alignments.
#include "profiles/aln_to_prof_module.hpp"
#include "profiles/prof_to_aln_module.hpp"
#include "profiles/profile_routines.hpp"
#include "profiles/read_profile_module.hpp"
#include "profiles/write_profile_module.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/hdf5_files.hpp"
#include "runtime/trv_file.hpp"
#include "support/alignment_fixtures.hpp"
#include "support/profile_fixtures.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/profile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace trv {
namespace {

std::filesystem::path profile_fixture(const std::string& name)
{
  // Fixtures are read from the source tree under tests/data/profiles, while everything a test
  // writes goes to the per-test temporary directory.
  return std::filesystem::path(TRV_SOURCE_DIR) / "tests" / "data" / "profiles" / name;
}

class ProfileFilesTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Messages are loaded first so that numbered messages such as 652 or 261 can be counted in the
    // log capture.
    test::load_messages();
    // ASSERT here stops the test if the shipped residue-type table cannot be read, since every row
    // conversion depends on it.
    ASSERT_EQ(test::read_shipped_restyp(*libs), 0);
    // The error state is cleared after setup so that later checks of current_error see only what
    // the test itself caused.
    trv_error_clear();
  }

  // The five rows of profile.golden_five_rows.
  void fill_golden(profile& p)
  {
    // Five rows of twelve positions: row 2 has gaps at both ends, row 3 has an inner gap run, and
    // row 5 uses residues absent from row 1.
    test::fill_profile_rows(p, {"ACDEFGHIKLMN", "-CDEFGHIKLM-", "ACD---HIKLMN", "WYWYWYWYWYWY", "KLMNPQRSTVWY"},
                            *libs);
    // The third code is exactly 40 characters, the width of the code field, and the first holds
    // runs of inner blanks that a reader must keep.
    const char* codes[5] = {"query sequence  with inner blanks", "hit one", "abcdefghij klmnopqrst uvwxyzABCD EFGHIJK",
                            "r4", "r5"};
    const char* types[5] = {"X", "S", "X", "S", "S"};
    // Each inner array follows the column order iter, nres, i1res, i2res, j1res, j2res, neqv, as
    // assigned in the loop below.
    const int ints[5][7] = {{0, 12, 1, 12, 1, 12, 12}, {1, 10, 2, 11, 3, 12, 9}, {2, 9, 1, 12, 5, 13, 7},
                            {1, 12, 1, 12, 1, 12, 12}, {3, 12, 1, 12, 100, 111, 4}};
    // 33.4 shows the text form dropping the fraction, and 1.234e-101 needs a three-digit exponent
    // in the E-value field.
    const float fid[5] = {100.0f, 33.4f, 0.0f, 100.0f, 51.0f};
    const double evalue[5] = {0.5, 42.0, 0.0, 1.234e-6, 1.234e-101};
    // Row indices run from 1 to 5, so each array is indexed with k - 1.
    for (int k = 1; k <= 5; ++k) {
      p.code(k) = codes[k - 1];
      p.prottyp(k) = types[k - 1];
      p.iter(k) = ints[k - 1][0];
      p.nres(k) = ints[k - 1][1];
      p.i1res(k) = ints[k - 1][2];
      p.i2res(k) = ints[k - 1][3];
      p.j1res(k) = ints[k - 1][4];
      p.j2res(k) = ints[k - 1][5];
      p.neqv(k) = ints[k - 1][6];
      p.fid(k) = fid[k - 1];
      p.evalue(k) = evalue[k - 1];
      // iprofile is set to 101..105 here, but the round-trip test expects a reader to leave it
      // alone.
      p.iprofile(k) = 100 + k;
    }
    p.n_prof_iterations = 3;
    p.gap_penalties_1d[0] = -11.0f;
    p.gap_penalties_1d[1] = -5.0f;
    p.matrix_offset = -9.0f;
  }

  std::string write_text(const profile& p, const std::string& name = "out.prf")
  {
    // The same name is overwritten on each call, so a test that writes twice reads only the last
    // profile.
    const auto path = dir / name;
    OpenFile fh(path.string(), "w");
    write_profile_module::write_profile_text(fh, p, *libs);
    // The handle is closed before the file is read back, so the returned string holds the whole
    // written file.
    fh.close();
    return test::read_file(path);
  }

  // Reads the text form of `path`; the reader's error flag.
  int read_text(profile& p, const std::filesystem::path& path)
  {
    // The empty format word selects the text form, as FormatWordChoosesTheForm shows.
    return flag_of([&] { read_profile_module::read_profile(path.string(), p, "", *libs); });
  }

  // A Failure thrown by body becomes 1 and a normal return becomes 0; any other exception type
  // passes through to gtest.
  static int flag_of(const std::function<void()>& body)
  {
    try {
      body();
    } catch (const Failure&) {
      return 1;
    }
    return 0;
  }

  test::Libraries libs;
  test::TempDir dir;
  test::LogCapture log;
};

TEST_F(ProfileFilesTest, TextWriterGivesGoldenBytes)
{
  test::Profile p;
  fill_golden(*p);
  // The writer's output must match the stored golden file byte for byte, so any change to field
  // widths or header lines breaks this.
  EXPECT_EQ(write_text(*p), test::read_file(profile_fixture("profile.golden_five_rows")));
  // A clean write raises no 652 warning, because every residue code is inside the table.
  EXPECT_EQ(log.count_message(652), 0);
}

TEST_F(ProfileFilesTest, TextRoundTripRestoresRowsAndKeepsSettings)
{
  test::Profile p;
  fill_golden(*p);
  write_text(*p);
  test::Profile q;
  // These settings are given values unlike the written ones, to show which fields the text read
  // overwrites and which it leaves.
  q->n_prof_iterations = 7;
  q->matrix_offset = 2.5f;
  cstring_assign_(q->rr_file, "mine.mat");
  q->iprofile(1) = 77;
  ASSERT_EQ(read_text(*q, dir / "out.prf"), 0);
  ASSERT_EQ(q->nseq, 5);
  ASSERT_EQ(q->npos, 12);
  // The text form keeps two significant digits of the E-value, so 1.234e-6 comes back as 1.2e-6;
  // the 1e-12 relative tolerance only allows for binary rounding.
  const double evalue[5] = {0.5, 42.0, 0.0, 1.2e-6, 1.2e-101};
  // fid is written without a fraction, so 33.4 returns as 33.0.
  const float fid[5] = {100.0f, 33.0f, 0.0f, 100.0f, 51.0f};
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(q->code(k), p->code(k));
    EXPECT_EQ(q->prottyp(k), p->prottyp(k));
    EXPECT_EQ(test::profile_row(*q, k, *libs), test::profile_row(*p, k, *libs));
    EXPECT_EQ(std::vector<int>({q->iter(k), q->nres(k), q->i1res(k), q->i2res(k), q->j1res(k), q->j2res(k), q->neqv(k)}),
              std::vector<int>({p->iter(k), p->nres(k), p->i1res(k), p->i2res(k), p->j1res(k), p->j2res(k), p->neqv(k)}));
    EXPECT_EQ(q->fid(k), fid[k - 1]);
    EXPECT_NEAR(q->evalue(k), evalue[k - 1], std::abs(evalue[k - 1]) * 1e-12) << k;
  }
  // n_prof_iterations, matrix_offset, rr_file and iprofile keep the values set on q before the
  // read, not those written from p.
  EXPECT_EQ(q->n_prof_iterations, 7);
  EXPECT_EQ(q->matrix_offset, 2.5f);
  // The -11 written from p does not come back: after the read the first gap penalty is 900.
  EXPECT_EQ(q->gap_penalties_1d[0], 900.0f);
  EXPECT_STREQ(q->rr_file, "mine.mat");
  EXPECT_EQ(q->iprofile(1), 77);
  // On success the reader stores the path it was given as the profile's filename.
  EXPECT_STREQ(q->filename, (dir / "out.prf").string().c_str());
}

TEST_F(ProfileFilesTest, EvalueFieldIsTheTwoDigitGeneralForm)
{
  struct Case {
    double value;
    const char* text;
  };
  // Each expected string is ten characters wide with two significant digits; 99.6 rounds to 100
  // and so switches to exponent form, 0.10E+03, and an exponent of three digits drops the E, as in
  // 0.12-100.
  const Case cases[] = {{0.5, "  0.50    "},      {2.5, "   2.5    "},      {42.0, "   42.    "},
                        {0.0, "   0.0    "},      {1.234e-6, "  0.12E-05"}, {99.6, "  0.10E+03"},
                        {0.0999, "  0.10    "},   {1.234e-101, "  0.12-100"}, {-1.5e-300, " -0.15-299"},
                        {-0.5, " -0.50    "}};
  for (const Case& c : cases) {
    EXPECT_EQ(format_fields::general(c.value, 10, 2), c.text) << c.value;
    double back = -1.0;
    // None of these cases starts with '*', so every text is parsed back and checked to be within 5
    // percent.
    if (c.text[0] != '*') {
      ASSERT_TRUE(format_fields::read_real(c.text, back)) << c.text;
      EXPECT_NEAR(back, c.value, std::abs(c.value) * 0.05) << c.text;
    }
  }
  double v = 0.0;
  // A trailing E without digits and plain letters are both rejected rather than read as zero.
  EXPECT_FALSE(format_fields::read_real("1.0E", v));
  EXPECT_FALSE(format_fields::read_real("abc", v));
  int i = 0;
  // Blanks inside an integer field are skipped, so "1 2" reads as 12.
  EXPECT_TRUE(format_fields::read_integer("1 2", i));
  EXPECT_EQ(i, 12);
  EXPECT_FALSE(format_fields::read_integer("x2", i));
  EXPECT_EQ(format_fields::fixed(100.0f, 5, 0), " 100.");
  // The value that fits in ten columns needs nine, one more than eight, so the field is filled
  // with asterisks.
  EXPECT_EQ(format_fields::general(-1.5e-300, 8, 2), "********");
  // 123456 needs seven characters with its point, more than five, and gives asterisks as well.
  EXPECT_EQ(format_fields::fixed(123456.0f, 5, 0), "*****");
}

TEST_F(ProfileFilesTest, ZeroRowsWriteSixHeaderLinesAndReadBack)
{
  test::Profile p;
  test::fill_profile_rows(*p, {}, *libs);
  const std::string text = write_text(*p);
  // With no rows the text form is its six header lines and nothing more.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  test::Profile q;
  // nseq is set to 3 first, so the test sees the read overwrite it with the file's 0.
  q->nseq = 3;
  ASSERT_EQ(read_text(*q, profile_fixture("profile.zero_rows")), 0);
  EXPECT_EQ(q->nseq, 0);
  // A zero-row file still carries its length, and npos takes it.
  EXPECT_EQ(q->npos, 12);
  EXPECT_EQ(log.count_message(652), 0);
}

TEST_F(ProfileFilesTest, LenientRowsReadAsDocumented)
{
  test::Profile q;
  // This fixture has rows shorter than the profile; the missing positions read as gaps, which is
  // how "ACD" becomes "ACD---".
  ASSERT_EQ(read_text(*q, profile_fixture("profile.short_lines")), 0);
  ASSERT_EQ(q->nseq, 3);
  EXPECT_EQ(test::profile_row(*q, 1, *libs), "ACD---");
  EXPECT_EQ(test::profile_row(*q, 2, *libs), "------");
  EXPECT_EQ(q->code(2), "row2");
  EXPECT_EQ(q->iter(2), 1);
  EXPECT_EQ(q->nres(2), 2);
  EXPECT_EQ(q->neqv(2), 0);
  EXPECT_EQ(q->fid(2), 0.0f);
  EXPECT_EQ(q->prottyp(3), "X");
  EXPECT_EQ(q->iter(3), 12);
  EXPECT_EQ(q->neqv(3), 9);
  EXPECT_EQ(q->fid(3), 50.0f);
  EXPECT_EQ(q->evalue(3), 0.5);
  EXPECT_EQ(test::profile_row(*q, 3, *libs), "ACDEFG");

  // Comment lines and blank lines between rows are skipped, and both fixtures give the same two
  // rows.
  for (const char* name : {"profile.comment_lines", "profile.blank_line_between_rows"}) {
    test::Profile c;
    ASSERT_EQ(read_text(*c, profile_fixture(name)), 0) << name;
    ASSERT_EQ(c->nseq, 2);
    EXPECT_EQ(test::profile_row(*c, 1, *libs), "ACD") << name;
    EXPECT_EQ(test::profile_row(*c, 2, *libs), "KLM") << name;
    EXPECT_EQ(c->iter(2), 2) << name;
  }
}

TEST_F(ProfileFilesTest, BadTextInputFailsWithItsMessage)
{
  // Missing file: the file layer's IOError, profile unchanged.
  test::Profile p;
  fill_golden(*p);
  // The marker value shows that a failed open leaves filename as it was.
  cstring_assign_(p->filename, "before");
  EXPECT_EQ(read_text(*p, dir / "missing.prf"), 1);
  // Error class 1 comes from the file layer, not from the profile reader.
  EXPECT_EQ(test::current_error().code, 1);
  EXPECT_EQ(p->nseq, 5);
  EXPECT_STREQ(p->filename, "before");

  // End of file before the last row: 261, rows read so far stay.
  const std::string golden = test::read_file(profile_fixture("profile.golden_five_rows"));
  // The cut ends just before the row-4 line, so rows 1 to 3 are complete and the header still
  // declares 5 rows.
  const std::string cut = golden.substr(0, golden.find("    4 r4"));
  trv_error_clear();
  test::Profile q;
  EXPECT_EQ(read_text(*q, dir.write("cut.prf", cut)), 1);
  EXPECT_EQ(log.count_message(261), 1);
  EXPECT_EQ(test::current_error().code, 3);
  // nseq is already 5 from the header when the data runs out, and row 3 has been stored.
  EXPECT_EQ(q->nseq, 5);
  EXPECT_EQ(q->code(3), p->code(3));
  // A failed read does not set filename, so a fresh profile keeps a null one.
  EXPECT_EQ(q->filename, nullptr);

  // End of file inside the header.
  EXPECT_EQ(read_text(*q, dir.write("header.prf", "# Number of sequences:      5\n")), 1);
  // The count only rises by one, so a header cut short raises the same end-of-file message 261.
  EXPECT_EQ(log.count_message(261), 2);

  // A count that is not an integer: the token reader's error.
  trv_error_clear();
  EXPECT_EQ(read_text(*q, dir.write("count.prf", "# Number of sequences:     5x\n")), 1);
  // Class 4 is the token reader's error, different from class 8 for a bad numeric column.
  EXPECT_EQ(test::current_error().code, 4);

  // Not a number in a numeric column: 845, rows before stay.
  test::Profile r;
  EXPECT_EQ(read_text(*r, profile_fixture("profile.non_numeric_column")), 1);
  EXPECT_EQ(test::current_error().code, 8);
  // The message locates the bad field by column range and line number in the file.
  EXPECT_NE(test::current_error().message.find("62 to      66 of line       8 of profile file"), std::string::npos)
      << test::current_error().message;
  EXPECT_EQ(test::profile_row(*r, 1, *libs), "ACD");
}

TEST_F(ProfileFilesTest, CountLimitsAreCheckedBeforeAnythingGrows)
{
  // A six-digit count starts in column 24.
  test::Profile q;
  EXPECT_EQ(read_text(*q, profile_fixture("profile.count_in_column_24")), 1);
  // Message 846 is raised and maxseq stays at 1, so the record did not grow before the count was
  // refused.
  EXPECT_EQ(log.count_message(846), 1);
  EXPECT_EQ(q->maxseq, 1);
  // Counts that would need more than the cell cap, and negative counts.
  for (const char* header : {"# Number of sequences:  99999\n# Length of profile  :  99999\n",
                             "# Number of sequences:     -1\n# Length of profile  :      3\n"}) {
    trv_error_clear();
    EXPECT_EQ(read_text(*q, dir.write("big.prf", header)), 1) << header;
    EXPECT_EQ(test::current_error().code, 8);
    EXPECT_EQ(q->maxseq, 1);
    EXPECT_EQ(q->maxpos, 1);
  }
  // The writer refuses a count above 99999 before writing anything.
  test::Profile big;
  big->nseq = 0;
  big->npos = 100000;
  // npos is 100000, one more than a five-digit field holds, and amaxprofile sizes the record to
  // it.
  alloc_routines::amaxprofile(*big);
  const auto path = dir / "refused.prf";
  OpenFile fh(path.string(), "w");
  EXPECT_THROW(write_profile_module::write_profile_text(fh, *big, *libs), Failure);
  fh.close();
  // The empty file shows the count is checked before any byte is written.
  EXPECT_EQ(test::read_file(path), "");
  EXPECT_EQ(log.count_message(848), 1);
}

// A record left with many rows by one file, then given a file of many
// positions, is sized from that file: the two capacities never multiply
// into a table neither file declared (99999 x 99999 would be 40 GB).
TEST_F(ProfileFilesTest, CapacitiesOfEarlierReadsNeverMultiplyPastTheCellBound)
{
  test::Profile wide;
  wide->nseq = 1;
  wide->npos = 99999;
  // A record of one row and 99999 positions is written in HDF5 form to be read into the record
  // sized the other way round.
  alloc_routines::amaxprofile(*wide);
  const auto bin = (dir / "wide.h5").string();
  write_profile_module::write_profile_binary(bin, *wide, *libs);
  const std::string text = "# Number of sequences:      0\n# Length of profile  :  99999\n";
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    test::Profile q;
    // q starts with room for 99999 rows and 0 positions, the opposite shape to the file.
    q->nseq = 99999;
    q->npos = 0;
    alloc_routines::amaxprofile(*q);
    const int ierr = binary ? flag_of([&] { read_profile_module::read_profile(bin, *q, "BINARY", *libs); })
                            : read_text(*q, dir.write("wide.prf", text));
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(q->nseq, binary ? 1 : 0);
    EXPECT_EQ(q->npos, 99999);
    // After the read the capacity matches the file (1 row or 0 rows both give maxseq 1), not the
    // 99999 rows q had before.
    EXPECT_EQ(q->maxseq, 1);
    EXPECT_EQ(q->maxpos, 99999);
    // The second bound of sprofile is the row count, so the table is 99999 by 1, not 99999 by
    // 99999.
    EXPECT_EQ(q->sprofile.ubound(2), 1);
  }
  // A header of no rows and more positions than the bound is refused.
  EXPECT_THROW(profile_routines::check_profile_size(0, profile_routines::max_profile_cells + 1, "f", "r"), Failure);
  EXPECT_EQ(log.count_message(847), 1);
}

TEST_F(ProfileFilesTest, ReadingGrowsCapacitiesExactlyAndKeepsDataBeyond)
{
  test::Profile big;
  // Seven rows of ten positions: more rows but fewer positions than the golden file's five by
  // twelve.
  test::fill_profile_rows(*big, {"AAAAAAAAAA", "CCCCCCCCCC", "DDDDDDDDDD", "EEEEEEEEEE", "FFFFFFFFFF", "GGGGGGGGGG",
                                 "HHHHHHHHHH"},
                          *libs);
  ASSERT_EQ(read_text(*big, profile_fixture("profile.golden_five_rows")), 0);
  // maxseq stays at 7 and maxpos grows to 12, so each capacity grows only as far as the file needs
  // and never shrinks.
  EXPECT_EQ(big->maxseq, 7);
  EXPECT_EQ(big->maxpos, 12);
  EXPECT_EQ(test::profile_row(*big, 1, *libs), "ACDEFGHIKLMN");
  // The second index is the row, and row 6, beyond the five rows read, still holds the G row from
  // before.
  EXPECT_EQ(big->sprofile(1, 6), big->sprofile(2, 6));  // row 6 kept
  EXPECT_EQ(atom_residue_routines::int2chr(big->sprofile(1, 6), *libs), 'G');

  test::Profile small;
  ASSERT_EQ(read_text(*small, profile_fixture("profile.golden_five_rows")), 0);
  EXPECT_EQ(small->maxseq, 5);
  EXPECT_EQ(small->maxpos, 12);
  // The second file has two rows of three positions; the capacities stay at 5 by 12.
  ASSERT_EQ(read_text(*small, profile_fixture("profile.comment_lines")), 0);
  EXPECT_EQ(small->maxseq, 5);
  EXPECT_EQ(small->maxpos, 12);
  // Position 4 of row 1 still holds E from the golden row "ACDEFGHIKLMN", though npos is now 3.
  EXPECT_EQ(atom_residue_routines::int2chr(small->sprofile(4, 1), *libs), 'E');  // beyond npos 3: kept
}

TEST_F(ProfileFilesTest, ResidueCodesOutsideTheTableWarnAndSucceed)
{
  test::Profile p;
  fill_golden(*p);
  // Positions 2 and 3 of row 1 get codes above nrestyp and 0, both outside the table.
  p->sprofile(2, 1) = libs->nrestyp + 5;
  p->sprofile(3, 1) = 0;
  const std::string text = write_text(*p);
  // Each code outside the table is written as '.', giving "A..E" at the start of row 1.
  EXPECT_NE(text.find("A..EFGHIKLMN"), std::string::npos);
  EXPECT_EQ(log.count_message(652), 1);
  // Class -1 marks a warning: the write succeeds, but the error state records message 652.
  EXPECT_EQ(test::current_error().code, -1);
  const auto bin = (dir / "out.h5").string();
  write_profile_module::write_profile_binary(bin, *p, *libs);
  // The HDF5 writer gives the same warning again for the same bad codes.
  EXPECT_EQ(log.count_message(652), 2);

  // Reading "." gives whatever the table says; a type above igaptyp warns.
  test::Profile q;
  ASSERT_EQ(read_text(*q, dir / "out.prf"), 0);
  const int dot = atom_residue_routines::ichr2int('.', *libs);
  EXPECT_EQ(q->sprofile(2, 1), dot);
  // Whether a third 652 appears depends on where '.' falls in the table: only a code below 1 or
  // above igaptyp warns.
  EXPECT_EQ(log.count_message(652), (dot < 1 || dot > libs->igaptyp) ? 3 : 2);
  EXPECT_EQ(test::current_error().code, -1);

  // A "/sequence" byte above 127 is looked up inside the table and succeeds.
  const hid_t f = H5Fopen(bin.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  const hid_t d = H5Dopen2(f, "/sequence", H5P_DEFAULT);
  // The /sequence dataset has dimensions 5 by 12, so its byte count is nseq times npos, and byte 0
  // is the first position of row 1.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(p->nseq * p->npos));
  ASSERT_GE(H5Dread(d, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()), 0);
  // 200 is above 127, so as a char it may be negative; the reader is expected to look it up
  // through ichr2int just as the test does.
  bytes[0] = 200;
  ASSERT_GE(H5Dwrite(d, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()), 0);
  H5Dclose(d);
  H5Fclose(f);
  test::Profile b;
  EXPECT_EQ(flag_of([&] { read_profile_module::read_profile_binary(bin, *b, *libs); }), 0);
  EXPECT_EQ(b->sprofile(1, 1), atom_residue_routines::ichr2int(static_cast<char>(200), *libs));
  // The other bytes are unchanged by the rewrite, so the rest of the row data matches p.
  EXPECT_EQ(b->sprofile(2, 2), p->sprofile(2, 2));
  EXPECT_EQ(test::current_error().code, -1);
}

TEST_F(ProfileFilesTest, FormatWordChoosesTheForm)
{
  test::Profile p;
  fill_golden(*p);
  const auto text_path = (dir / "p.txt").string();
  write_text(*p, "p.txt");
  const auto bin = (dir / "p.h5").string();
  write_profile_module::write_profile_binary(bin, *p, *libs);
  struct Case {
    const char* word;
    bool binary;
  };
  // In these cases the HDF5 form is chosen exactly when the word contains "binary" in either case;
  // "bin", "text" and the empty word choose text.
  for (const Case c : {Case{"BINARY", true}, Case{"binary", true}, Case{"text binary", true}, Case{"bin", false},
                       Case{"text", false}, Case{"", false}}) {
    test::Profile q;
    // The text file read as HDF5 fails, and the HDF5 file read as text fails.
    read_profile_module::read_profile(c.binary ? bin : text_path, *q, c.word, *libs);
    EXPECT_EQ(q->nseq, 5) << c.word;
    EXPECT_STREQ(q->filename, (c.binary ? bin : text_path).c_str()) << c.word;
    // Each file is then read in the form not chosen, which must fail.
    const int wrong = flag_of([&] { read_profile_module::read_profile(c.binary ? text_path : bin, *q, c.word, *libs); });
    EXPECT_EQ(wrong, 1) << c.word;
    // After the failed read, filename still holds the path of the earlier successful read.
    EXPECT_STREQ(q->filename, (c.binary ? bin : text_path).c_str()) << c.word;
  }
}

TEST_F(ProfileFilesTest, ExportedTextReadSetsTheFileNameOnlyAfterSuccess)
{
  test::Profile p;
  const auto good = profile_fixture("profile.golden_five_rows").string();
  trv_file* fh = trv_file_open(good.c_str(), "r");
  int ierr = -1;
  // ierr starts at -1 so the test sees the call set it to 0.
  trv_profile_read_text(p.get(), libs.get(), fh, &ierr);
  EXPECT_EQ(ierr, 0);
  trv_file_close(fh, &ierr);
  EXPECT_STREQ(p->filename, good.c_str());

  const auto bad = profile_fixture("profile.non_numeric_column").string();
  fh = trv_file_open(bad.c_str(), "r");
  trv_profile_read_text(p.get(), libs.get(), fh, &ierr);
  EXPECT_EQ(ierr, 1);
  trv_file_close(fh, &ierr);
  // The failed read leaves the filename from the earlier good read.
  EXPECT_STREQ(p->filename, good.c_str());

  // The HDF5 entry point behaves the same way for a file that is not there.
  trv_profile_read_binary(p.get(), libs.get(), (dir / "none.h5").c_str(), &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_STREQ(p->filename, good.c_str());
}

// ---- HDF5 form ---------------------------------------------------------------

struct h5_dataset_info {
  // Class, size in bytes and extents of one dataset, taken from its type and dataspace.
  H5T_class_t type_class;
  std::size_t size;
  std::vector<hsize_t> dims;
  // pad stays H5T_STR_ERROR for non-string datasets, since it is read only for the string class.
  H5T_str_t pad = H5T_STR_ERROR;
};

// The EXPECT records an open failure and the function then returns the default info, so the
// callers' field checks fail as well rather than the test stopping.
h5_dataset_info profile_dataset_info(hid_t file, const char* name)
{
  h5_dataset_info info{};
  const hid_t d = H5Dopen2(file, name, H5P_DEFAULT);
  EXPECT_GE(d, 0) << name;
  if (d < 0) return info;
  const hid_t t = H5Dget_type(d);
  info.type_class = H5Tget_class(t);
  info.size = H5Tget_size(t);
  if (info.type_class == H5T_STRING) info.pad = H5Tget_strpad(t);
  const hid_t s = H5Dget_space(d);
  // The rank is read first and then sizes the vector that H5Sget_simple_extent_dims fills.
  info.dims.resize(static_cast<std::size_t>(H5Sget_simple_extent_ndims(s)));
  H5Sget_simple_extent_dims(s, info.dims.data(), nullptr);
  H5Sclose(s);
  H5Tclose(t);
  H5Dclose(d);
  return info;
}

// The H5Literate callback adds one to the int behind data for each link, and returning 0 lets the
// iteration go on to the next link.
herr_t count_profile_links(hid_t, const char*, const H5L_info_t*, void* data)
{
  ++*static_cast<int*>(data);
  return 0;
}

TEST_F(ProfileFilesTest, BinaryFormHoldsTheFifteenDatasetsAndRoundTrips)
{
  test::Profile p;
  fill_golden(*p);
  cstring_assign_(p->rr_file, "matrix.mat");
  const auto bin = (dir / "p.h5").string();
  // A non-HDF5 file already at the path shows the writer replaces it rather than failing on it.
  dir.write("p.h5", "an older file that is replaced");
  write_profile_module::write_profile_binary(bin, *p, *libs);

  const hid_t f = H5Fopen(bin.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  int links = 0;
  // Only links in the root group are counted, so 15 means exactly the datasets listed below and no
  // others.
  H5Literate(f, H5_INDEX_NAME, H5_ITER_NATIVE, nullptr, count_profile_links, &links);
  EXPECT_EQ(links, 15);
  struct Expect {
    const char* name;
    H5T_class_t cls;
    std::size_t size;
    std::vector<hsize_t> dims;
  };
  // Integer datasets use the native int size, while fid and the offsets are 4-byte floats and
  // evalue an 8-byte float; code strings are 40 bytes wide and prottyp strings 1 byte.
  const std::vector<Expect> expected = {
      {"/n_prof_iterations", H5T_INTEGER, sizeof(int), {1}}, {"/matrix_offset", H5T_FLOAT, 4, {1}},
      {"/gap_penalties_1d", H5T_FLOAT, 4, {2}},              {"/iter", H5T_INTEGER, sizeof(int), {5}},
      {"/nres", H5T_INTEGER, sizeof(int), {5}},              {"/i1res", H5T_INTEGER, sizeof(int), {5}},
      {"/i2res", H5T_INTEGER, sizeof(int), {5}},             {"/j1res", H5T_INTEGER, sizeof(int), {5}},
      {"/j2res", H5T_INTEGER, sizeof(int), {5}},             {"/neqv", H5T_INTEGER, sizeof(int), {5}},
      {"/fid", H5T_FLOAT, 4, {5}},                           {"/evalue", H5T_FLOAT, 8, {5}},
      {"/sequence", H5T_INTEGER, 1, {5, 12}},                {"/prottyp", H5T_STRING, 1, {5}},
      {"/code", H5T_STRING, 40, {5}}};
  for (const Expect& e : expected) {
    const h5_dataset_info info = profile_dataset_info(f, e.name);
    EXPECT_EQ(info.type_class, e.cls) << e.name;
    EXPECT_EQ(info.size, e.size) << e.name;
    EXPECT_EQ(info.dims, e.dims) << e.name;
    // Strings are space-padded, which keeps codes with inner and trailing blanks the same as the
    // text form.
    if (e.cls == H5T_STRING) EXPECT_EQ(info.pad, H5T_STR_SPACEPAD) << e.name;
  }
  H5Fclose(f);

  test::Profile q;
  read_profile_module::read_profile(bin, *q, "binary", *libs);
  ASSERT_EQ(q->nseq, 5);
  ASSERT_EQ(q->npos, 12);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(q->code(k), p->code(k));
    EXPECT_EQ(q->prottyp(k), p->prottyp(k));
    EXPECT_EQ(test::profile_row(*q, k, *libs), test::profile_row(*p, k, *libs));
    EXPECT_EQ(q->fid(k), p->fid(k));
    // Unlike the text form, the HDF5 form returns fid and evalue exactly.
    EXPECT_EQ(q->evalue(k), p->evalue(k));
    EXPECT_EQ(q->j2res(k), p->j2res(k));
    EXPECT_EQ(q->neqv(k), p->neqv(k));
  }
  EXPECT_EQ(q->n_prof_iterations, 3);
  EXPECT_EQ(q->gap_penalties_1d[1], -5.0f);
  EXPECT_EQ(q->matrix_offset, -9.0f);
  // rr_file is not among the fifteen datasets, so a fresh record keeps it null after the read.
  EXPECT_EQ(q->rr_file, nullptr);
}

// Rewrites one dataset of an HDF5 file: removes it and, unless `rank` is 0,
// makes it again with the given extents (no data written).
void replace_profile_dataset(const std::string& file, const char* name, std::vector<hsize_t> dims, hid_t type)
{
  // ASSERT in a void helper returns from it early, leaving the file as it was if a step fails.
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  ASSERT_GE(H5Ldelete(f, name, H5P_DEFAULT), 0);
  if (!dims.empty()) {
    const hid_t s = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    // The dataset is made with no write, so its contents are whatever HDF5 gives unwritten data.
    const hid_t d = H5Dcreate2(f, name, type, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(d, 0);
    H5Dclose(d);
    H5Sclose(s);
  }
  H5Fclose(f);
}

TEST_F(ProfileFilesTest, CorruptBinaryFilesFailCleanly)
{
  test::Profile p;
  fill_golden(*p);
  struct Case {
    const char* label;
    const char* name;
    std::vector<hsize_t> dims;
    hid_t type;
    int error_class;
  };
  // Error class 1 is for extents that do not match the profile, 8 for sizes refused as too large,
  // and 13 for a missing dataset.
  const Case cases[] = {
      {"rank-1 sequence", "/sequence", {60}, H5T_NATIVE_SCHAR, 1},
      {"iter one short", "/iter", {4}, H5T_NATIVE_INT, 1},
      {"huge extents", "/sequence", {hsize_t{1} << 31, 2}, H5T_NATIVE_SCHAR, 8},
      {"hollow sequence", "/sequence", {16384, 16384}, H5T_NATIVE_SCHAR, 8},  // nothing written: 919
      {"code missing", "/code", {}, H5T_NATIVE_INT, 13},
  };
  // The file is written again for every case because the previous case changed one of its
  // datasets.
  for (const Case& c : cases) {
    const auto bin = (dir / "c.h5").string();
    write_profile_module::write_profile_binary(bin, *p, *libs);
    replace_profile_dataset(bin, c.name, c.dims, c.type);
    trv_error_clear();
    test::Profile q;
    EXPECT_EQ(flag_of([&] { read_profile_module::read_profile(bin, *q, "BINARY", *libs); }), 1) << c.label;
    EXPECT_EQ(test::current_error().code, c.error_class) << c.label << ": " << test::current_error().message;
    EXPECT_EQ(q->filename, nullptr) << c.label;
    // For class 8 the size is refused before allocation, so the fresh record's capacity stays 1.
    if (c.error_class == 8) EXPECT_EQ(q->maxseq, 1) << c.label;
  }
  // A file that does not exist, and a path that cannot be created.
  test::Profile q;
  EXPECT_EQ(flag_of([&] { read_profile_module::read_profile_binary((dir / "none.h5").string(), *q, *libs); }), 1);
  EXPECT_EQ(flag_of([&] { write_profile_module::write_profile_binary((dir / "no/such/dir.h5").string(), *p, *libs); }),
            1);
  // The failed create in a missing directory gives class 13, the same as a missing dataset.
  EXPECT_EQ(test::current_error().code, 13);
}

TEST_F(ProfileFilesTest, ZeroRowBinaryWithoutSequenceReadsAsEmpty)
{
  test::Profile p;
  test::fill_profile_rows(*p, {}, *libs);
  const auto bin = (dir / "z.h5").string();
  write_profile_module::write_profile_binary(bin, *p, *libs);
  // With zero rows the /sequence dataset is removed entirely to show the reader does not need it.
  replace_profile_dataset(bin, "/sequence", {}, H5T_NATIVE_SCHAR);
  test::Profile q;
  q->nseq = 2;
  q->npos = 2;
  // This call is not wrapped in flag_of, so a throw here fails the test; the starting 2 by 2 shape
  // must become 0 by 0.
  read_profile_module::read_profile_binary(bin, *q, *libs);
  EXPECT_EQ(q->nseq, 0);
  EXPECT_EQ(q->npos, 0);
}

// ---- Alignments ----------------------------------------------------------------

TEST_F(ProfileFilesTest, AlignmentBecomesProfileRows)
{
  test::Alignment aln;
  test::build_alignment(*aln, {"AC-DE", "-CCDE", "ACDE-"});
  // 45 characters is longer than the 40-character code field, so the third code is truncated.
  const std::string long_code(45, 'k');
  const char* codes[3] = {"first", "second", long_code.c_str()};
  for (int e = 1; e <= 3; ++e) cstring_assign_(aln->alnseq(e).code, codes[e - 1]);
  // In these cases prottyp keeps only its last character when that is X, and "sequence" becomes S.
  cstring_assign_(aln->seq(2).prottyp, "StructureX");
  cstring_assign_(aln->seq(1).prottyp, "sequence");
  test::Profile p;
  for (int k = 1; k <= 1; ++k) p->iter(k) = 9;
  p->n_prof_iterations = 4;
  aln_to_prof_module::aln_to_prof(*p, *aln, *libs);
  ASSERT_EQ(p->nseq, 3);
  ASSERT_EQ(p->npos, 5);
  EXPECT_EQ(test::profile_row(*p, 1, *libs), "AC-DE");
  EXPECT_EQ(test::profile_row(*p, 2, *libs), "-CCDE");
  EXPECT_EQ(p->sprofile(3, 1), libs->igaptyp);
  EXPECT_EQ(p->prottyp(1), "S");
  EXPECT_EQ(p->prottyp(2), "X");
  EXPECT_EQ(p->code(3).padded(), std::string(40, 'k'));
  // Message 416 reports the truncation and includes the 40 characters that were kept.
  EXPECT_EQ(log.count_message(416), 1);
  EXPECT_TRUE(log.contains(std::string(40, 'k')));
  // iter and n_prof_iterations set before the call survive it.
  EXPECT_EQ(p->iter(1), 9);
  EXPECT_EQ(p->n_prof_iterations, 4);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(p->iprofile(k), 0);
    // Each row has four residues in five columns, so i1res is 1 and i2res and nres are 4, while
    // the search fields are zeroed.
    EXPECT_EQ(p->i1res(k), 1);
    EXPECT_EQ(p->i2res(k), 4);
    EXPECT_EQ(p->nres(k), 4);
    EXPECT_EQ(p->j1res(k) + p->j2res(k) + p->neqv(k), 0);
    EXPECT_EQ(p->fid(k), 0.0f);
    EXPECT_EQ(p->evalue(k), 0.0);
  }

  // No entries: 587, the profile unchanged.
  test::Alignment empty;
  // An alignment with no entries fails with 587 and leaves the profile's three rows in place.
  EXPECT_THROW(aln_to_prof_module::aln_to_prof(*p, *empty, *libs), Failure);
  EXPECT_EQ(log.count_message(587), 1);
  EXPECT_EQ(p->nseq, 3);
}

TEST_F(ProfileFilesTest, ProfileRowsBecomeAlignmentEntries)
{
  test::Alignment aln;
  test::build_alignment(*aln, std::vector<std::string>{"AC-DE", "-CCDE"});
  cstring_assign_(aln->alnseq(1).code, "one");
  cstring_assign_(aln->alnseq(2).code, "two");
  cstring_assign_(aln->seq(1).prottyp, "structureX");
  test::Profile p;
  aln_to_prof_module::aln_to_prof(*p, *aln, *libs);
  // j1res and j2res are set so the test can see them become the residue range of the new entry.
  p->j1res(1) = 3;
  p->j2res(1) = 12345;

  test::Alignment back;
  // back already holds one entry and two comments, to show the profile rows are added after it.
  test::build_alignment(*back, std::vector<std::string>{"KLM"});
  back->ncomment = 2;
  alloc_routines::amaxalignment(*back);
  prof_to_aln_module::prof_to_aln(*back, *p, *libs);
  ASSERT_EQ(back->nseq, 3);
  ASSERT_EQ(back->naln, 5);
  EXPECT_EQ(back->ncomment, 0);
  // The existing entry is padded with gaps to the new length of 5, and its padded columns have
  // residue number 0.
  EXPECT_EQ(test::entry_column(*back, 1), std::vector<int>({1, 2, 3, 0, 0}));
  EXPECT_EQ(test::entry_row(*back, 1).substr(3), "--");
  EXPECT_EQ(test::entry_row(*back, 2), "AC-DE");
  EXPECT_EQ(test::entry_row(*back, 3), "-CCDE");
  EXPECT_EQ(test::entry_column(*back, 2), test::entry_column(*aln, 1));
  EXPECT_EQ(test::entry_column(*back, 3), test::entry_column(*aln, 2));
  EXPECT_STREQ(back->alnseq(2).code, "one");
  // The row's code is used both as the entry's code and as its atom file.
  EXPECT_STREQ(back->alnseq(2).atom_file, "one");
  // A prottyp ending in X comes back as "structure"; the other entry, with no X, becomes
  // "sequence".
  EXPECT_STREQ(back->seq(2).prottyp, "structure");
  EXPECT_STREQ(back->seq(3).prottyp, "sequence");
  // j1res and j2res become the first and last residue numbers, left-justified in their fields.
  EXPECT_EQ(back->seq(2).rng_res[0].padded(), "    3         ");
  EXPECT_EQ(back->seq(2).rng_res[1].padded(), "12345         ");
  EXPECT_EQ(test::entry_chains(*back, 2), ":1-4");
  EXPECT_EQ(back->seq(3).irestyp(1), test::standard_type('C'));
  // In "AC-DE" residue 4, the E, sits in column 5 because of the gap in column 3.
  EXPECT_EQ(back->invaln(4, 2), 5);

  // A chain-break residue is shown but is no residue.
  test::Profile brk;
  test::fill_profile_rows(*brk, {"AC/DE"}, *libs);
  test::Alignment a2;
  prof_to_aln_module::prof_to_aln(*a2, *brk, *libs);
  ASSERT_EQ(a2->nseq, 1);
  EXPECT_EQ(test::entry_row(*a2, 1), "AC/DE");
  // The '/' in column 3 is shown in the row but gets residue number 0, so the four real residues
  // are numbered 1 to 4.
  EXPECT_EQ(test::entry_column(*a2, 1), std::vector<int>({1, 2, 0, 3, 4}));
  EXPECT_EQ(a2->seq(1).nres, 4);

  // A profile of 0 rows changes only the comment count and the length.
  test::Profile none;
  test::fill_profile_rows(*none, {}, *libs);
  // amaxprofile sizes the record to the new npos of 7 with no rows.
  none->npos = 7;
  alloc_routines::amaxprofile(*none);
  back->ncomment = 1;
  prof_to_aln_module::prof_to_aln(*back, *none, *libs);
  EXPECT_EQ(back->nseq, 3);
  EXPECT_EQ(back->naln, 7);
  EXPECT_EQ(back->ncomment, 0);
  // Existing entries are padded with gaps to the new length of 7, but no entries are added or
  // removed.
  EXPECT_EQ(test::entry_row(*back, 2), "AC-DE--");
}

}  // namespace
}  // namespace trv
