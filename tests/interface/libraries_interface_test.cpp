// The libraries family through the C interface: random-number streams per
// record, seeding and perturbation, reading the residue-type library, and
// reading the whole library set of a test installation.
#include "installation_fixture.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/model_records_fixture.hpp"
#include "objects/special_common.hpp"
#include "runtime/cmpcsr_common.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/libraries.h>
#include <tarvesse/objects.h>
#include <tarvesse/startup.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace trv {
namespace {

// Fixture giving every test two fresh libraries objects, a_ and b_, made after the base fixture's
// SetUp has run, so that one random stream can be checked against another seeded the same way.
class LibrariesFamily : public test::StartedLibrary {
protected:
  void SetUp() override
  {
    test::StartedLibrary::SetUp();
    a_ = trv_libraries_new(nullptr);
    b_ = trv_libraries_new(nullptr);
  }
  void TearDown() override
  {
    // Frees both objects made in SetUp.
    trv_libraries_free(a_);
    trv_libraries_free(b_);
  }
  // Draws n values from the object's stream, kept in draw order. Index k holds the (k+1)th draw,
  // so raw[200] is the 201st value and skipped[50] is the 51st.
  static std::vector<float> draw(void* libs, int n)
  {
    std::vector<float> values;
    for (int i = 0; i < n; ++i) values.push_back(trv_random_number(libs));
    return values;
  }
  void* a_ = nullptr;
  void* b_ = nullptr;
};

// Two objects given the same seed must yield identical 20-value runs, and every value must lie in
// [0, 1].
TEST_F(LibrariesFamily, SameSeedGivesTheSameStream)
{
  trv_libraries_rand_seed_set(a_, 5);
  trv_libraries_rand_seed_set(b_, 5);
  const std::vector<float> first = draw(a_, 20);
  EXPECT_EQ(first, draw(b_, 20));
  for (const float v : first) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

// Writing ranseed directly bypasses trv_libraries_rand_seed_set. The setter's first draw is
// expected to equal the 201st draw of that raw stream, so seeding discards 200 values.
TEST_F(LibrariesFamily, SeedingDiscardsTwoHundredDraws)
{
  static_cast<libraries*>(a_)->ranstate.ranseed = 5;
  const std::vector<float> raw = draw(a_, 201);
  trv_libraries_rand_seed_set(b_, 5);
  EXPECT_EQ(trv_random_number(b_), raw[200]);
}

TEST_F(LibrariesFamily, PerturbationSkipsFiftyDrawsPerUnit)
{
  trv_libraries_rand_seed_set(a_, 5);
  trv_libraries_rand_seed_set(b_, 5);
  // A perturbation of 0 or of a negative amount must leave the stream untouched, so a_ and b_
  // still agree on their next draw.
  trv_random_perturb(a_, 0);
  trv_random_perturb(a_, -3);
  EXPECT_EQ(trv_random_number(a_), trv_random_number(b_));
  // Both objects have made one draw. After a perturbation of 1, a_'s next value must be b_'s 51st,
  // so one unit skips 50 draws.
  trv_random_perturb(a_, 1);
  const std::vector<float> skipped = draw(b_, 51);
  EXPECT_EQ(trv_random_number(a_), skipped[50]);
}

TEST_F(LibrariesFamily, OnlyANegativeSeedRestartsAUsedStream)
{
  // A negative seed restarts the stream: setting -7 again after five draws gives the same five
  // values.
  trv_libraries_rand_seed_set(a_, -7);
  const std::vector<float> first = draw(a_, 5);
  trv_libraries_rand_seed_set(a_, -7);
  EXPECT_EQ(draw(a_, 5), first);
  trv_libraries_rand_seed_set(a_, 5);  // a positive seed: the stream goes on
  trv_libraries_rand_seed_set(b_, 5);
  // a_ goes on from its used state while b_ starts fresh from seed 5, so the two five-value runs
  // must differ.
  EXPECT_NE(draw(a_, 5), draw(b_, 5));
}

TEST_F(LibrariesFamily, SeedWordAndIntegerRange)
{
  // The getter must return the raw seed word just as it was stored.
  static_cast<libraries*>(a_)->ranstate.ranseed = 1234;
  EXPECT_EQ(trv_libraries_rand_seed_get(a_), 1234);
  // Equal bounds leave only one value, so every draw returns it.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(trv_random_integer(a_, 3, 3), 3);
  for (int i = 0; i < 50; ++i) {
    // Both bounds are inclusive: each value from -2 to 4 is allowed.
    const int v = trv_random_integer(b_, -2, 4);
    EXPECT_GE(v, -2);
    EXPECT_LE(v, 4);
  }

  // Bounds in the wrong order: refused, nothing drawn.
  test::load_messages();
  trv_libraries_rand_seed_set(a_, -7);
  trv_libraries_rand_seed_set(b_, -7);
  trv_error_clear();
  // Reversed bounds return 0 and set a value error whose text carries that message number.
  EXPECT_EQ(trv_random_integer(a_, 6, 1), 0);
  EXPECT_EQ(test::current_error().code, TRV_VALUE_ERROR);
  EXPECT_NE(test::current_error().message.find("938"), std::string::npos) << test::current_error().message;
  // a_ made no draw on the refused call, because its next value still matches b_'s.
  EXPECT_EQ(trv_random_number(a_), trv_random_number(b_));
}

TEST_F(LibrariesFamily, ReadsTheResidueTypeLibraryFromAnOpenFile)
{
  test::load_messages();
  test::TempDir dir;
  int ierr = -1;
  // The restyp.lib reader takes an already open handle, not a path.
  trv_file* fh = trv_file_open((test::trvlib_dir() / "restyp.lib").c_str(), "r");
  ASSERT_NE(fh, nullptr);
  trv_read_restyp_lib(a_, fh, &ierr);
  // The close writes into the same ierr, so the 0 checked next covers both the read and the close.
  trv_file_close(fh, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_GE(static_cast<libraries*>(a_)->nrestyp, 21);

  // A one-line file in a form the reader refuses.
  fh = trv_file_open(dir.write("bad.lib", "ATOM|ALA|A|\n").c_str(), "r");
  test::LogCapture log;
  trv_read_restyp_lib(b_, fh, &ierr);
  EXPECT_EQ(ierr, 1);
  // The reader both sets ierr to 1 and leaves an error record, checked here through its code.
  EXPECT_NE(test::current_error().code, -1);  // the reader's message is the error record
  trv_file_close(fh, &ierr);
}

// A test installation whose per-object keys name copies of the
// repository's library set in its own trvlib directory, so a test can break
// one file and mend it again; started once.
class LibrarySet : public testing::Test {
protected:
  // Each pair is a per-object key and the file name its installation copy has in trvlib. keys()
  // maps every key to "${LIB}/" plus that name.
  static constexpr const char* files[][2] = {
      {"RESGRP_LIB", "resgrp.lib"}, {"SSTRUC_LIB", "sstruc.lib"}, {"RESDIH_LIB", "resdih.lib"},
      {"RADII_LIB", "radii.lib"},   {"MNCHDEF_LIB", "mnchdef.lib"}, {"MNCH_LIB", "mnch.lib"},
      {"MNCH1_LIB", "mnch1.lib"},   {"MNCH2_LIB", "mnch2.lib"},   {"MNCH3_LIB", "mnch3.lib"},
      {"RR_MAT", "grantham.mat"},
  };
  static test::Keys keys()
  {
    test::Keys k;
    for (const auto& f : files) k[f[0]] = std::string("${LIB}/") + f[1];
    return k;
  }
  void SetUp() override
  {
    // Every copy is rewritten from the repository before trv_start, so a file broken by an earlier
    // test cannot carry over.
    for (const auto& f : files) restore(f[1]);
    int ierr = -1;
    trv_start(&ierr);
    ASSERT_EQ(ierr, 0) << log.text();
  }
  void TearDown() override
  {
    // Frees each object read() made during the test.
    for (void* libs : objects) trv_libraries_free(libs);
  }
  // Replaces the installation's copy of `file`.
  void replace(const std::string& file, const std::string& content) { inst.write("trvlib/" + file, content); }
  // Puts the repository's own text back into the installation's copy.
  void restore(const std::string& file) { replace(file, test::read_file(test::trvlib_dir() / file)); }
  // A new object read from the repository's residue types; the error flag.
  int read(libraries*& libs)
  {
    // The new object is recorded before the read, so TearDown frees it even when the read fails.
    libs = static_cast<libraries*>(trv_libraries_new(nullptr));
    objects.push_back(libs);
    trv_file* fh = trv_file_open((test::trvlib_dir() / "restyp.lib").c_str(), "r");
    int ierr = -1;
    trv_libraries_read_libs(libs, fh, &ierr);
    // The close status goes to its own variable, so the returned flag reflects the read alone.
    int closed = 0;
    trv_file_close(fh, &closed);
    return ierr;
  }

  test::Installation inst{keys()};
  test::LogCapture log;
  std::vector<void*> objects;
};

TEST_F(LibrarySet, RepositorySetFillsEveryTable)
{
  libraries* libs = nullptr;
  ASSERT_EQ(read(libs), 0) << log.text();
  EXPECT_GE(libs->nrestyp, 21);
  EXPECT_GT(libs->nresgrp, 0);
  EXPECT_GT(libs->nsslib, 0);
  EXPECT_GT(libs->mxdihlib, 0);
  EXPECT_GT(libs->natmtyp, 0);
  // After a full read the atom-type capacity equals the atom-type count.
  EXPECT_EQ(libs->maxatmtyp, libs->natmtyp);
  ASSERT_GE(special_common::iatund, 1);
  // iatund must point at the atom type named "UNDF".
  EXPECT_EQ(libs->chmatm(special_common::iatund).view(), "UNDF");
  EXPECT_EQ(libs->nmnch, 5);
  EXPECT_EQ(libs->mnchsym.view(), "ABPLE");
  EXPECT_FLOAT_EQ(libs->amnch(1, 1, 1), algebra_routines::radians(-63.0f));  // alanine, class A, phi
  EXPECT_FLOAT_EQ(libs->wmnch(1, 1), 0.55f);
  // Reading also fills the global class-weight tables in cmpcsr_common, not only the object.
  EXPECT_FLOAT_EQ(cmpcsr_common::wmnch2[0][0][0], 0.55f);  // (ALA, ALA), class A
  EXPECT_GT(cmpcsr_common::wmnch3[0][0][0], 0.0f);
  EXPECT_FLOAT_EQ(libs->rrwght(1, 2), 1.95f);  // Grantham's Ala-Cys distance / 100
  // The diagonal of the residue-residue matrix is zero.
  EXPECT_EQ(libs->rrwght(2, 2), 0.0f);
}

// The global tables hold whatever the latest read loaded. After the copies of mnch2.lib and
// mnch3.lib are replaced, the second read's 0.2 and 1.0 values overwrite the first read's.
TEST_F(LibrarySet, LastObjectReadOwnsTheGlobalClassWeights)
{
  libraries* first = nullptr;
  libraries* second = nullptr;
  ASSERT_EQ(read(first), 0) << log.text();
  // A count of 5, then one ALA ALA row of five weights.
  replace("mnch2.lib", "5\nALA ALA 0.2 0.2 0.2 0.2 0.2\n");
  replace("mnch3.lib", "5\nALA ALA 0 0 0 0 1\n");
  ASSERT_EQ(read(second), 0) << log.text();
  for (int c = 0; c < 5; ++c) EXPECT_FLOAT_EQ(cmpcsr_common::wmnch2[0][0][c], 0.2f);
  EXPECT_FLOAT_EQ(cmpcsr_common::wmnch3[0][0][4], 1.0f);
}

TEST_F(LibrarySet, BrokenFileStopsTheReadAndKeepsWhatWasRead)
{
  const std::string radii = test::read_file(test::trvlib_dir() / "radii.lib");
  std::string no_undf;
  // Drops every line starting with "UNDF". When the last line has no newline, find returns npos,
  // min clamps it to size-1, and end becomes size. For example, "AB" gives end = min(npos, 1) + 1
  // = 2.
  for (std::size_t at = 0; at < radii.size();) {
    const std::size_t end = std::min(radii.find('\n', at), radii.size() - 1) + 1;
    if (radii.compare(at, 4, "UNDF") != 0) no_undf += radii.substr(at, end - at);
    at = end;
  }
  const struct {
    const char* file;
    std::string content;
    const char* error;  // start of the error record
    bool radii_read;    // the first five files were read
    bool weights_read;  // MNCH1_LIB was read
  } rows[] = {
      {"radii.lib", no_undf, "read_al_627E>", true, false},
      {"grantham.mat", test::read_file(test::trvlib_dir() / "blosum62.sim.mat"), "read_al_636E>", true, true},
      {"mnch.lib", "1 4\nALA\n-60 -120 -70 60\n-40 130 145 40\n10 20 10 10\n10 20 10 10\n0 0 0 0\n",
       "read_al_632E>", true, false},
      {"mnch1.lib", "4\n", "read_al_633E>", true, false},
      {"mnch2.lib", "4\n", "read_al_634E>", true, true},
      {"mnch3.lib", "6\n", "read_al_635E>", true, true},
      {"resdih.lib", "\x01\x02binary\xff\n", "dstr_re_261E>", false, false},
      {"sstruc.lib", "ENTRY:  1  3150150150150150150\n 0.0 1.0\n", "rdsslib_259E>", false, false},
  };
  // Each row breaks one file and expects the read to return 1, an error record starting with the
  // row's prefix, and the tables read before the break to stay filled.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    replace(row.file, row.content);
    trv_error_clear();
    libraries* libs = nullptr;
    EXPECT_EQ(read(libs), 1);
    EXPECT_THAT(test::current_error().message, testing::StartsWith(row.error));
    EXPECT_GE(libs->nrestyp, 21);  // the tables read so far stay
    EXPECT_GT(libs->nresgrp, 0);
    EXPECT_EQ(libs->natmtyp > 0, row.radii_read);
    EXPECT_EQ(libs->wmnch(1, 1) > 0.0f, row.weights_read);
    // Restoring the copy after each row means the next row's read fails only on its own file.
    restore(row.file);
  }
  // The log keeps the mnch.lib row's message comparing 5 grid classes against that file's 4.
  EXPECT_THAT(log.text(), testing::HasSubstr("read_al_632E> Main-chain class counts differ: grids (MNCHDEF_LIB)       5,"
                                             " class library (MNCH_LIB)       4"));
  // The grantham.mat row replaced the matrix with another matrix file, and its message reports the
  // kind read.
  EXPECT_THAT(log.text(), testing::HasSubstr("(#DISTANCE); its kind is      -1.0000\n"));
  libraries* libs = nullptr;
  // With every copy mended, a full read succeeds again.
  EXPECT_EQ(read(libs), 0) << log.text();
}

}  // namespace
}  // namespace trv
