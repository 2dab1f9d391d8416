// The libraries family through the C interface: random-number streams per
// record, seeding and perturbation, and reading the residue-type library.
#include "objects/memory_libraries.hpp"
#include "objects/model_records_fixture.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/libraries.h>
#include <tarvesse/objects.h>

#include <gtest/gtest.h>

#include <vector>

namespace trv {
namespace {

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
    trv_libraries_free(a_);
    trv_libraries_free(b_);
  }
  static std::vector<float> draw(void* libs, int n)
  {
    std::vector<float> values;
    for (int i = 0; i < n; ++i) values.push_back(trv_random_number(libs));
    return values;
  }
  void* a_ = nullptr;
  void* b_ = nullptr;
};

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
  trv_random_perturb(a_, 0);
  trv_random_perturb(a_, -3);
  EXPECT_EQ(trv_random_number(a_), trv_random_number(b_));
  trv_random_perturb(a_, 1);
  const std::vector<float> skipped = draw(b_, 51);
  EXPECT_EQ(trv_random_number(a_), skipped[50]);
}

TEST_F(LibrariesFamily, OnlyANegativeSeedRestartsAUsedStream)
{
  trv_libraries_rand_seed_set(a_, -7);
  const std::vector<float> first = draw(a_, 5);
  trv_libraries_rand_seed_set(a_, -7);
  EXPECT_EQ(draw(a_, 5), first);
  trv_libraries_rand_seed_set(a_, 5);  // a positive seed: the stream goes on
  trv_libraries_rand_seed_set(b_, 5);
  EXPECT_NE(draw(a_, 5), draw(b_, 5));
}

TEST_F(LibrariesFamily, SeedWordAndIntegerRange)
{
  static_cast<libraries*>(a_)->ranstate.ranseed = 1234;
  EXPECT_EQ(trv_libraries_rand_seed_get(a_), 1234);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(trv_random_integer(a_, 3, 3), 3);
  for (int i = 0; i < 50; ++i) {
    const int v = trv_random_integer(b_, -2, 4);
    EXPECT_GE(v, -2);
    EXPECT_LE(v, 4);
  }
}

TEST_F(LibrariesFamily, ReadsTheResidueTypeLibraryFromAnOpenFile)
{
  test::load_messages();
  test::TempDir dir;
  int ierr = -1;
  trv_file* fh = trv_file_open((test::trvlib_dir() / "restyp.lib").c_str(), "r");
  ASSERT_NE(fh, nullptr);
  trv_read_restyp_lib(a_, fh, &ierr);
  trv_file_close(fh, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_GE(static_cast<libraries*>(a_)->nrestyp, 21);

  fh = trv_file_open(dir.write("bad.lib", "ATOM|ALA|A|\n").c_str(), "r");
  test::LogCapture log;
  trv_read_restyp_lib(b_, fh, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(test::current_error().code, -1);  // the reader's message is the error record
  trv_file_close(fh, &ierr);
}

}  // namespace
}  // namespace trv
