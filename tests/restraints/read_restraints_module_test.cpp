// The restraints file: writing a model's restraints, reading them back, and
// the refusals of malformed files.
#include "restraints/read_restraints_module.hpp"

#include "modelio/rigid_body_routines.hpp"
#include "objects/restr_common.hpp"
#include "objects/user_features.hpp"
#include "restraints/define_symmetry_module.hpp"
#include "restraints/restraint_routines.hpp"
#include "restraints/write_restraints_module.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"
#include "support/user_callbacks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace rr = trv::restraint_routines;
namespace rd = trv::read_restraints_module;
namespace wr = trv::write_restraints_module;
using trv::test::add_restraint;

// The writer puts this line first, and the reader accepts it wherever it appears.
const std::string header = "TARVESSE5 VERSION: TARVESSE FORMAT\n";

class RestraintsFile : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::restr_common::nmthcns = 10;
    trv::restr_common::nfeats = 12;
    trv::restr_common::nphycns = 5;
    // maxresf starts at 2 so that UserFeaturesAndFormsAndMaxresf can see reading raise it to 3.
    trv::restr_common::maxresf = 2;
    trv::test::build_model(*mdl, {{"A", 1, 30}});
    notes_.on();
  }

  // The file written from model `m`; `ierr` receives the writer's flag.
  std::string write(const trv::model& m, int* ierr = nullptr)
  {
    // The file is closed before it is read back, so everything written reaches it.
    const auto path = dir / "out.rsr";
    trv_file* fh = trv::openf_(path.string(), "w");
    // Starting at -1 shows whether write_restraints set the flag.
    int flag = -1;
    wr::write_restraints(fh, m, flag);
    trv::closef_(fh);
    if (ierr) *ierr = flag;
    return trv::test::read_file(path);
  }
  // Reads `text` into model `m`; returns the reader's flag.
  int read(trv::model& m, const std::string& text)
  {
    const auto path = dir.write("in.rsr", text);
    trv_file* fh = trv::openf_(path.string(), "r");
    int ierr = -1;
    rd::read_restraints(fh, m, ierr);
    int close = 0;
    trv::closef_(fh, close);
    return ierr;
  }
  int read(const std::string& text) { return read(*mdl, text); }
  // The integer block of restraint i.
  std::vector<int> block(int i)
  {
    const trv::restraints& r = mdl->rsr;
    const int s = r.ispec(i);
    // A block runs from its own ispec to one before the next restraint's ispec; the last block
    // ends at nitcsr.
    const int last = i == r.ncsr ? r.nitcsr : r.ispec(i + 1) - 1;
    return {&r.itcsr(s), &r.itcsr(last) + 1};
  }
  std::vector<float> params(int i)
  {
    const trv::restraints& r = mdl->rsr;
    // Word 6 of the block is the parameter count: for {3, 0, 1, 1, 2, 2, 1} it gives 2 values
    // starting at ipcsr(i).
    const int n = r.itcsr(r.ispec(i) + 5);
    return {&r.pcsr(r.ipcsr(i)), &r.pcsr(r.ipcsr(i)) + n};
  }

  trv::test::TempDir dir;
  trv::test::LogCapture log;
  trv::test::Model mdl;
  trv::test::NotesSwitch notes_;  // the notes switch
};

// A one-dimensional spline over [0, 19] with 20 grid points: six header
// values and the grid values, without derivative values.
std::vector<float> spline_values()
{
  std::vector<float> p = {1.0f, 0.0f, 19.0f, 1.0f, 0.0f, 0.0f};
  // The grid values are 0.01 k squared, so they run from 0 at k = 0 to 3.61 at k = 19.
  for (int k = 0; k < 20; ++k) p.push_back(0.01f * static_cast<float>(k * k));
  return p;
}

void add_array(trv::restraints& rsr, const std::vector<float>& values)
{
  // A new array is numbered one past narrays; maxarrays grows to that number and the storage is
  // reallocated before set1realvec stores the values at 1-based positions.
  const int k = ++rsr.narrays;
  if (k > rsr.maxarrays) {
    rsr.maxarrays = k;
    trv::memory_restraints::alloc_restraints(rsr);
  }
  for (std::size_t j = 0; j < values.size(); ++j) {
    trv::memory_vector::set1realvec(rsr.arrays(k), static_cast<int>(j) + 1, values[j], "test");
  }
}

// ---- Writer ----------------------------------------------------------------------

TEST_F(RestraintsFile, ExampleModelGivesTheFourLines)
{
  add_array(mdl->rsr, {1.0f, -2.5f, 3.25f});
  rr::addone(mdl->rsr, std::vector<int>{5, 9}, std::vector<float>{1.53f, 0.1f}, 3, 0, 1, 1);
  rr::add_excluded_pair(mdl->rsr, 9, 4);
  int ierr = -1;
  // Arrays come first, then restraints with their seven integers, atoms and parameters with four
  // decimals, then excluded pairs stored as (4, 9).
  EXPECT_EQ(write(*mdl, &ierr), header +
                                    "A     1.0000   -2.5000    3.2500\n"
                                    "R    3   0   1   1   2   2   1     5     9       1.5300    0.1000 \n"
                                    "E      4      9\n");
  EXPECT_EQ(ierr, 0);
}

TEST_F(RestraintsFile, EmptyModelGivesTheHeaderAndReadsBackAsNothing)
{
  EXPECT_EQ(write(*mdl), header);
  trv::test::Model other;
  // A file that holds only the header reads as an empty set, yet still logs the 307 summary with
  // zero counts and message 304.
  EXPECT_EQ(read(*other, header), 0);
  EXPECT_EQ(log.count_message(307), 1);
  EXPECT_TRUE(log.contains("restraints       0, excluded atom pairs       0, pseudo atoms       0")) << log.text();
  EXPECT_EQ(log.count_message(304), 1);
  EXPECT_EQ(other->rsr.ncsr, 0);
}

TEST_F(RestraintsFile, NumberFormats)
{
  struct Case {
    std::vector<float> values;
    std::string restraint_tail;  // after the atoms' field
    std::string array_line;
  };
  // A line switches to general format when a value does not fit four decimals in ten characters:
  // 123456.0000 and -10000.0000 need eleven, so the whole line, 0.6 included, uses the wider form,
  // while 99999.5000 fits; with no values nothing follows the atoms.
  const std::vector<Case> cases = {
      {{123456.0f, 0.6f}, "        1.235e+05            0.6 ", "A       1.235e+05            0.6"},
      {{-10000.0f}, "           -1e+04 ", "A          -1e+04"},
      {{99999.5f}, "   99999.5000 ", "A  99999.5000"},
      {{}, "   ", "A "},
  };
  for (const Case& c : cases) {
    trv::test::Model m;
    add_array(m->rsr, c.values);
    rr::addone(m->rsr, std::vector<int>{1, 2}, c.values, 3, 0, 1, 1);
    const std::string text = write(*m);
    const std::string npar = std::to_string(c.values.size());
    EXPECT_NE(text.find(c.array_line + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   " + npar + "   1     1     2 " + c.restraint_tail + "\n"), std::string::npos) << text;
  }
}

TEST_F(RestraintsFile, SymmetryPseudoAtomAndRigidBodyLines)
{
  int ierr = 0;
  trv::define_symmetry_module::define_symmetry(mdl->sym, std::vector<int>{1, 2, 3}, std::vector<int>{11, 12, 13},
                                               false, false, 0.5f, ierr);
  trv::test::add_pseudo_atom(*mdl, {1, 2, 3, 4});
  // The model has 30 atoms, so the pseudo atom is numbered 31.
  mdl->psd.iatpsd(1) = 31;
  trv::test::add_rigid_body(*mdl, {4, 5});
  // The scale is written with five decimals, as 2.50000, before the body's atoms.
  trv::rigid_body_routines::rigid_body_set_scale(*mdl->rigid_bodies, 2.5f);
  EXPECT_EQ(write(*mdl), header +
                             "S      3      1      2      3     11     12     13   0.5000   0.5000   0.5000\n"
                             "P     31      1      4      1      2      3      4\n"
                             "B      2.50000      4      5 \n");
}

TEST_F(RestraintsFile, OnlyPickedRestraintsInPickedListOrder)
{
  for (int a = 1; a <= 3; ++a) rr::addone(mdl->rsr, std::vector<int>{a, a + 10}, std::vector<float>{}, 3, 0, 1, 1);
  // The writer follows indcsr, the picked list: restraint 3 is written twice, once before
  // restraint 1, and restraint 2 is skipped.
  mdl->rsr.indcsr(1) = 3;
  mdl->rsr.indcsr(2) = 1;
  mdl->rsr.indcsr(3) = 3;
  const std::string line3 = "R    3   0   1   1   2   0   1     3    13    \n";
  const std::string line1 = "R    3   0   1   1   2   0   1     1    11    \n";
  EXPECT_EQ(write(*mdl), header + line3 + line1 + line3);
}

TEST_F(RestraintsFile, FailingWritesEndWithFlagOne)
{
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Enough lines to fill the file's buffer.
  for (int k = 0; k < 5000; ++k) rr::addone(mdl->rsr, std::vector<int>{1, 2}, std::vector<float>{1.0f}, 3, 0, 1, 1);
  // /dev/full can be opened, but every write to it fails with no space left.
  trv_file* fh = trv::openf_("/dev/full", "w");
  int ierr = 0;
  wr::write_restraints(fh, *mdl, ierr);
  int close = 0;
  trv::closef_(fh, close);
  EXPECT_EQ(ierr, 1);
}

// ---- Splines ---------------------------------------------------------------------

TEST_F(RestraintsFile, SplineLosesItsDerivativesAndGetsThemBack)
{
  const std::vector<float> p = spline_values();
  // Form 10 with npar 26 means six header values and twenty grid values; reading adds twenty
  // derivative values, which gives 46.
  const std::string text = header + "R   10  20   1   1   2  26   1     1     2    " + [&] {
    std::string s;
    for (float v : p) s += " " + std::to_string(v);
    return s;
  }() + "\n";
  ASSERT_EQ(read(text), 0);
  ASSERT_EQ(mdl->rsr.ncsr, 1);
  EXPECT_EQ(block(1)[5], 46);
  const std::vector<float> got = params(1);
  ASSERT_EQ(got.size(), 46u);
  const std::string written = write(*mdl);
  // The writer writes only the 26 values without derivatives again.
  EXPECT_NE(written.find("R   10  20   1   1   2  26   1     1     2 "), std::string::npos) << written;
  // From the second file on the spline round-trips exactly.
  trv::test::Model again;
  trv::test::build_model(*again, {{"A", 1, 30}});
  ASSERT_EQ(read(*again, written), 0);
  // Derivatives computed on the second read match those of the first, so the text written again is
  // identical.
  EXPECT_EQ(write(*again), written);
}

TEST_F(RestraintsFile, SplineInAnArray)
{
  std::vector<float> full = spline_values();
  full.resize(46, 0.0f);
  // Three arrays already exist, so the file's first array becomes array 4.
  add_array(mdl->rsr, full);
  add_array(mdl->rsr, full);
  add_array(mdl->rsr, full);
  std::string array_line = "A";
  for (float v : full) array_line += " " + std::to_string(v);
  const std::string text = header + array_line + "\nR   10  20   1   1   2   1   1     1     2       1.0000 \n";
  ASSERT_EQ(read(text), 0);
  EXPECT_EQ(mdl->rsr.narrays, 4);
  // The parameter 1.0 names the file's own array 1 and is renumbered to the array's place in the
  // model.
  EXPECT_EQ(params(1), std::vector<float>{4.0f});
  EXPECT_NE(write(*mdl).find("   1   1     1     2       4.0000 \n"), std::string::npos);
}

TEST_F(RestraintsFile, SplineArrayNumberOutsideTheArrays)
{
  const std::string a = "A 1.0\n", r = "R   10  20   1   1   2   1   1     1     2       2.0000\n";
  // The file has only one array, so array number 2 is refused with message 673.
  EXPECT_EQ(read(header + a + r), 1);
  EXPECT_EQ(log.count_message(673), 1);
  trv::test::Model other;
  trv::test::build_model(*other, {{"A", 1, 30}});
  log.clear();
  // An array is numbered only once its A line has been read, so a restraint that names it earlier
  // is refused too.
  EXPECT_EQ(read(*other, header + "R   10  20   1   1   2   1   1     1     2       1.0000\n" + a), 1);
  EXPECT_EQ(log.count_message(673), 1);
}

// ---- Round trip ------------------------------------------------------------------

TEST_F(RestraintsFile, RoundTripOfEveryRecordKind)
{
  const std::string text = header +
                           "A     1.0000   -2.5000    3.2500\n"
                           "R    3   0   1   1   2   2   1     5     9       1.5300    0.1000 \n"
                           "R    4   2   3   2   4   6   1     1     2     3     4       0.5000    0.5000    1.0000    2.0000    0.1000    0.2000 \n"
                           "R    9   1   1   1   8   3   2   1   1   4     1     2     3     4     5     6     7     8       1.0000    2.0000    3.0000 \n"
                           "E      4      9\n"
                           "S      2      1      2     11     12   1.0000   0.5000\n"
                           "P     31      1      4      1      2      3      4\n"
                           "B      1.00000      4      5 \n"
                           "B      2.00000      6 \n";
  // This text has one record of each kind, including a binormal restraint that already has its
  // second feature.
  ASSERT_EQ(read(text), 0);
  const std::string back = write(*mdl);
  const std::string bodies_reversed = "B      2.00000      6 \nB      1.00000      4      5 \n";
  // Every line comes back as it was read except the rigid bodies, which the writer lists in
  // reverse order.
  EXPECT_EQ(back, text.substr(0, text.find("B ")) + bodies_reversed);
  EXPECT_EQ(log.count_message(307), 1);
  EXPECT_TRUE(log.contains("restraints       3, excluded atom pairs       1, pseudo atoms       1"));
}

// ---- Reader: versions, record kinds, validation ----------------------------------

TEST_F(RestraintsFile, HeaderCommentsBlanksAndLineEnds)
{
  const std::string r = "R 3 0 1 1 2 2 1 5 9 1.53 0.1";
  // The cases cover a plain line, comments with blank lines, CRLF and a header after a record, a
  // lone CR as separator, and a last line without a newline; fields may be separated by any number
  // of blanks.
  for (const std::string& text : {r + "\n", "# note\n\n   \n" + r + "\r\n" + header, r + "\r" + r, r}) {
    trv::test::Model m;
    trv::test::build_model(*m, {{"A", 1, 30}});
    EXPECT_EQ(read(*m, text), 0) << text;
    EXPECT_GE(m->rsr.ncsr, 1);
    // After a successful read every restraint is picked.
    EXPECT_EQ(m->rsr.npick, m->rsr.ncsr);
  }
}

TEST_F(RestraintsFile, UserFilesAreRefused)
{
  const std::string at80 = std::string(80, 'x') + "USER\n";
  // USER anywhere in a line refuses the file, even inside a comment or within a word.
  EXPECT_EQ(read("# USER restraints\n"), 1);
  EXPECT_EQ(log.count_message(703), 1);
  EXPECT_EQ(read("xUSERx\n"), 1);
  EXPECT_EQ(log.count_message(703), 2);
  log.clear();
  // Here USER begins after 81 characters and is not seen.
  EXPECT_EQ(read("#" + at80), 0);
  EXPECT_EQ(log.count_message(703), 0);
}

TEST_F(RestraintsFile, WordSevenAndFeatureCounts)
{
  // Word 7 is reset to the count the form needs: 5 becomes 1 for form 3, and form 9 gets 2 with
  // three extra integers, as block(2) shows.
  ASSERT_EQ(read("R 3 0 1 1 2 2 5 1 2 1.0 0.1\n"
                 "R 9 1 1 1 8 3 1 1 2 3 4 5 6 7 8 1 2 3\n"
                 "R 3 0 50 1 2 2 1 1 2 1.0 0.1\n"),
            1);  // feature type 50 is not registered
  EXPECT_EQ(log.count_message(310), 1) << log.text();
  EXPECT_EQ(block(1), (std::vector<int>{3, 0, 1, 1, 2, 2, 1}));
  EXPECT_EQ(block(2), (std::vector<int>{9, 1, 1, 1, 8, 3, 2, 1, 1, 4}));
  // Restraints read before the failing line stay counted.
  EXPECT_EQ(mdl->rsr.ncsr, 2);
  EXPECT_EQ(mdl->rsr.npick, 0);  // a failed file picks nothing
  EXPECT_EQ(log.count_message(304), 0);
}

TEST_F(RestraintsFile, UserFeaturesAndFormsAndMaxresf)
{
  trv::test::callback_record record;
  // The first user feature gets type 50.
  const int type = trv::user_feature_new(trv::test::user_x_eval, &record, trv::test::user_x_deriv, &record,
                                         trv::test::user_not_angle, &record);
  ASSERT_EQ(type, 50);
  // A user form with three user features of one atom each.
  EXPECT_EQ(read("R 50 0 50 0 3 0 3 0 50 1 0 50 1 1 2 3\n"), 1);
  EXPECT_EQ(log.count_message(309), 1);
  trv::user_form_callbacks callbacks;
  callbacks.eval = trv::test::user_harmonic_eval;
  ASSERT_EQ(trv::user_form_new(callbacks), 50);
  EXPECT_EQ(read("R 50 0 50 0 3 0 3 0 50 1 0 50 1 1 2 3\n"), 0);
  // A restraint with three features raises maxresf from 2 to 3.
  EXPECT_EQ(trv::restr_common::maxresf, 3);
}

TEST_F(RestraintsFile, GroupsAndReadingTwice)
{
  const std::string text = "R 3 0 1 0 2 2 1 1 2 1.0 0.1\nE 9 4\n";
  EXPECT_EQ(read(text), 0);
  // Reading a second time appends to what is already there instead of replacing it.
  EXPECT_EQ(read(text), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 2);
  EXPECT_EQ(mdl->rsr.npick, 2);
  // The second excluded pair, given as 9 4, is stored as (4, 9); group 0 is accepted above, while
  // group 6 fails below with message 311.
  EXPECT_EQ(mdl->rsr.iexcl(1, 2), 4);
  EXPECT_EQ(mdl->rsr.iexcl(2, 2), 9);
  EXPECT_EQ(read("R 3 0 1 6 2 2 1 1 2 1.0 0.1\n"), 1);
  EXPECT_EQ(log.count_message(311), 1);
}

// One malformed file each: the message, and nothing of the failing record
// counted while the records before it stay.
TEST_F(RestraintsFile, MalformedFilesAreRefused)
{
  struct Case {
    std::string bad_line;
    int message;  // 0: the tokenizer's error record
  };
  // The lowercase kind and the non-text bytes are unknown record kinds (message 305); "S 2 1 2 3 4
  // 1.0" gives one weight for two pairs; "A " holds no values; "B 1.0" names no atoms.
  const std::vector<Case> cases = {
      {"r 3 0 1 1 2 2 1 1 2 1.0 0.1", 305},
      {"\x01\xff junk", 305},
      {"R 3 0 1 1 2 2 1 1 2 1.0", 0},            // a parameter missing
      {"R 3 0 1 1 2 2 1 1 2x 1.0 0.1", 0},       // an atom that does not convert
      {"R 3 0 1 1 -2 2 1 1 2 1.0 0.1", 399},     // a negative count
      {"R 3 0 1 1 2000000000 2 1 1 2", 0},       // counts beyond the line's tokens
      {"R 10 2 1 1 2 0 2000000000 1 2", 0},
      {"R 3 0 1 1 2 2 1 0 2 1.0 0.1", 333},      // atom 0
      {"R 10 3 1 1 2 9 1 1 2 -1 0 0 0 0 0 1 2 3", 689},               // periodic, no period
      {"R 10 10 1 1 2 16 1 1 2 0 9 0 -1 0 0 0 2 4 6 8 10 12 14 16 18", 688},  // a negative spacing
      {"R 3 0 1 1 1 2 1 1 1.0 0.1", 398},        // a distance on one atom
      {"R 9 1 1 1 8 3 2 1 1 9 1 2 3 4 5 6 7 8 1 2 3", 398},  // further counts above natm
      {"E 0 5", 333},
      {"P 31 1 -1", 399},
      {"P 31 1 2 1 0", 333},
      {"P 32 0 1 3", 235},          // kinds 1 to 7 only
      {"P 32 8 1 3", 235},
      {"P 32 2 3 1 2 3", 843},      // kind 2 takes four atoms
      {"P 32 1 1 31", 333},         // atom 31 is the pseudo atom before it
      {"S 1 1 -2 1.0", 333},
      {"S -1", 399},
      {"S 2 1 2 3 4 1.0", 0},
      {"A ", 0},
      {"B 1.0", 694},
      {"B 1.0 3 0", 333},
  };
  for (const Case& c : cases) {
    trv::test::Model m;
    trv::test::build_model(*m, {{"A", 1, 30}});
    log.clear();
    trv_error_clear();
    // Each record kind is read once before the bad line, so every count below must equal one.
    const std::string good = "A 1.0\nR 3 0 1 1 2 2 1 1 2 1.0 0.1\nE 1 2\nS 1 1 2 1.0\nP 31 1 1 3\n";
    // The restraint after the bad line would make ncsr 2 if reading went on.
    EXPECT_EQ(read(*m, good + c.bad_line + "\nR 3 0 1 1 2 2 1 3 4 1.0 0.1\n"), 1) << c.bad_line;
    if (c.message != 0) {
      EXPECT_EQ(log.count_message(c.message), 1) << c.bad_line;
    } else {
      // A code other than -1 means an error record was set.
      EXPECT_NE(trv::test::current_error().code, -1) << c.bad_line;
    }
    // A failed file logs neither the summary nor the closing message.
    EXPECT_EQ(log.count_message(307) + log.count_message(304), 0) << c.bad_line;
    EXPECT_EQ(m->rsr.ncsr, 1) << c.bad_line;
    EXPECT_EQ(m->rsr.nitcsr, 7) << c.bad_line;
    EXPECT_EQ(m->rsr.npick, 0) << c.bad_line;
    EXPECT_EQ(m->rsr.nexcl, 1) << c.bad_line;
    EXPECT_EQ(m->rsr.narrays, 1) << c.bad_line;
    EXPECT_EQ(m->psd.npsd, 1) << c.bad_line;
    EXPECT_EQ(m->psd.nindpsd, 1) << c.bad_line;
    EXPECT_EQ(m->sym.natmsym, 1) << c.bad_line;
    EXPECT_EQ(m->sym.nsegsym, 1) << c.bad_line;
  }
}

TEST_F(RestraintsFile, AtomsBeyondTheModelTakeTheWholeFileBack)
{
  // 30 real atoms and, after the file, one pseudo atom: atom 31 is fine.
  EXPECT_EQ(read("P 31 1 1 3\nR 3 0 1 1 2 2 1 1 31 1.0 0.1\n"), 0);
  // Atom 32 lies outside the model plus its one pseudo atom, so the rigid body and excluded pair
  // read earlier in this file are taken back too, while the first file's restraint stays.
  EXPECT_EQ(read("B 1.0 3\nE 1 2\nR 3 0 1 1 2 2 1 1 32 1.0 0.1\n"), 1);
  EXPECT_TRUE(log.contains("Atom index      32 of restraint       2 is out of range")) << log.text();
  EXPECT_EQ(mdl->rsr.ncsr, 1);
  EXPECT_EQ(mdl->rsr.nexcl, 0);
  EXPECT_EQ(mdl->rigid_bodies, nullptr);
}

TEST_F(RestraintsFile, PseudoAtomsOfEveryKind)
{
  const std::string text =
      "P 31 1 2 1 2\nP 32 2 4 1 2 3 4\nP 33 3 3 2 1 3\nP 34 4 3 3 2 4\n"
      "P 35 5 3 4 3 5\nP 36 6 2 5 6\nP 37 7 3 6 5 7\n";
  ASSERT_EQ(read(text), 0) << log.text();
  const trv::pseudo_atoms& psd = mdl->psd;
  ASSERT_EQ(psd.npsd, 7);
  // The defining atoms sum to 2 + 4 + 3 + 3 + 3 + 2 + 3 = 20.
  EXPECT_EQ(psd.nindpsd, 20);
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(psd.iatpsd(k), 30 + k);
    EXPECT_EQ(psd.ipstyp(k), k);
  }
  EXPECT_EQ(psd.npsdef(2), 4);
  // The third defining atom of pseudo atom 37 is atom 7.
  EXPECT_EQ(psd.indpsd(psd.ipsd(7) + 2), 7);
}

TEST_F(RestraintsFile, LongLinesReadWhole)
{
  std::string line = "R 3 0 1 1 2 2 1 1 2 1.0 0.1";
  line += std::string(100000, ' ') + "ignored";
  // Tokens beyond the two parameters that npar announces are not read, however far along the line
  // they come.
  EXPECT_EQ(read(line + "\n"), 0);
  EXPECT_EQ(mdl->rsr.ncsr, 1);
}

TEST_F(RestraintsFile, FindsPseudoAtomsByTheirAtoms)
{
  trv::test::add_pseudo_atom(*mdl, {1, 2});
  trv::test::add_pseudo_atom(*mdl, {2, 3});
  // A match needs the same defining atoms in the same order; the reversed list finds nothing and
  // gives 0.
  EXPECT_EQ(rd::ifndpsd(std::vector<int>{2, 3}, mdl->psd), 2);
  EXPECT_EQ(rd::ifndpsd(std::vector<int>{3, 2}, mdl->psd), 0);
}

}  // namespace
