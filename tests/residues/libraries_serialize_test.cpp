// Tests of the binary form of a libraries record: its random-number states.
#include "numerics/ranlib_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/special_common.hpp"
#include "runtime/serialize.hpp"
#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trv {
namespace {

// Fixture for the round trips. SetUp loads the messages, prepares serialisation and creates two
// libraries objects, a_ as the source and b_ as the target, each with its own random state;
// TearDown frees them in the reverse order.
class LibrariesSerialize : public testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    trv_serialize_setup();
    special_common::tarvesse_initialized = true;
    memory_libraries::new_libraries(a_);
    memory_libraries::new_libraries(b_);
  }
  void TearDown() override
  {
    memory_libraries::free_libraries(b_);
    memory_libraries::free_libraries(a_);
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  // Serialises `libs` into a new file and returns its path.
  std::string serialize(libraries* libs)
  {
    const std::string out = path("libs.bin");
    trv_file* fh = trv_file_open(out.c_str(), "wb");
    int ierr = 0;
    EXPECT_EQ(trv_libraries_serialize(fh, libs, &ierr), 1);
    EXPECT_EQ(ierr, 0);
    trv_file_close(fh, &ierr);
    return out;
  }

  // Reads `from` into `libs` and returns the reader's flag. The close gets a copy of ierr, so its
  // status cannot overwrite the error flag of the read that the tests check.
  int unserialize(const std::string& from, libraries* libs, int& ierr)
  {
    trv_file* fh = trv_file_open(from.c_str(), "rb");
    const int ok = trv_libraries_unserialize(fh, libs, &ierr);
    int close_ierr = ierr;
    trv_file_close(fh, &close_ierr);
    return ok;
  }

  // Each call advances the object's own state, so two objects give equal lists only when their
  // states match.
  std::vector<float> draws(libraries* libs, int n)
  {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(ranlib_routines::ran3(libs->ranstate));
    return out;
  }

  test::TempDir dir_;
  libraries* a_ = nullptr;
  libraries* b_ = nullptr;
};

std::int32_t word_at(const std::string& bytes, std::size_t index)
{
  // Rebuilds the 32-bit word at `index` from bytes 4·index to 4·index + 3, least significant
  // first, so the check does not depend on the host byte order: bytes 01 00 00 00 give 1.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * index;
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24);
}

TEST_F(LibrariesSerialize, Writes158LittleEndianWordsInMemberOrder)
{
  a_->ranstate.ranseed = -17;
  draws(a_, 10);
  a_->ranstate.ranseed = -123456;  // stored but not yet drawn from
  a_->ranstate.ranaux = 77;
  a_->ranstate.ranauxflag = -5;
  for (int i = 0; i < 97; ++i) a_->ranstate.ranauxtab[i] = 1000 + i;

  const std::string bytes = test::read_file(serialize(a_));
  // 632 bytes are 158 words of 4: ranseed, raninext, raninextp, one more word, 55 of ranma,
  // ranaux, ranauxflag and 97 of ranauxtab (4 + 55 + 2 + 97 = 158).
  ASSERT_EQ(bytes.size(), 632u);
  const random_state& s = a_->ranstate;
  EXPECT_EQ(word_at(bytes, 0), -123456);
  EXPECT_EQ(word_at(bytes, 1), s.raninext);
  EXPECT_EQ(word_at(bytes, 2), s.raninextp);
  // After the draws above, this word is expected to be 1.
  EXPECT_EQ(word_at(bytes, 3), 1);
  for (int i = 0; i < 55; ++i) EXPECT_EQ(word_at(bytes, 4 + i), s.ranma[i]) << i;
  EXPECT_EQ(word_at(bytes, 59), 77);
  EXPECT_EQ(word_at(bytes, 60), -5);
  for (int i = 0; i < 97; ++i) EXPECT_EQ(word_at(bytes, 61 + i), 1000 + i) << i;
}

TEST_F(LibrariesSerialize, NewObjectContinuesTheSerialisedStream)
{
  a_->ranstate.ranseed = -29;
  draws(a_, 37);
  a_->ranstate.ranauxtab[96] = 4242;
  const std::string file = serialize(a_);
  int ierr = 0;
  EXPECT_EQ(unserialize(file, b_, ierr), 1);
  EXPECT_EQ(ierr, 0);
  // The whole random_state must match byte for byte, and the next 200 draws of the two objects
  // must agree.
  EXPECT_EQ(std::memcmp(&a_->ranstate, &b_->ranstate, sizeof(random_state)), 0);
  EXPECT_EQ(draws(b_, 200), draws(a_, 200));
}

TEST_F(LibrariesSerialize, ShortStreamFailsAndKeepsMembersNotRead)
{
  // 100 words: the members up to ranauxflag (61 words) are complete, the
  // 97-word ranauxtab is not.
  std::vector<std::int32_t> words(100);
  // Word i holds i + 1, so each field shows which word filled it: ranseed is word 0 (1), ranma[54]
  // word 58 (59), ranauxflag word 60 (61). ranauxtab needs 97 × 4 = 388 bytes but only 39 words
  // remain, which gives the size in the logged message.
  for (int i = 0; i < 100; ++i) words[i] = i + 1;
  const std::string file = path("short.bin");
  {
    trv_file* fh = trv_file_open(file.c_str(), "wb");
    int ierr = 0;
    ASSERT_EQ(trv_serialize_int(fh, words.data(), words.size(), &ierr), 1);
    trv_file_close(fh, &ierr);
  }
  // The -7 marker shows that the failed read wrote none of ranauxtab.
  for (auto& v : b_->ranstate.ranauxtab) v = -7;

  test::LogCapture log;
  int ierr = 0;
  EXPECT_EQ(unserialize(file, b_, ierr), 0);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(log.contains("Unexpected end of file while trying to read buffer of size 388")) << log.text();
  EXPECT_EQ(b_->ranstate.ranseed, 1);
  EXPECT_EQ(b_->ranstate.ranma[54], 59);
  EXPECT_EQ(b_->ranstate.ranauxflag, 61);
  for (int v : b_->ranstate.ranauxtab) EXPECT_EQ(v, -7);
}

TEST_F(LibrariesSerialize, FailedWriteGivesZero)
{
  const std::string file = path("readonly.bin");
  {
    trv_file* fh = trv_file_open(file.c_str(), "wb");
    int ierr = 0;
    trv_file_close(fh, &ierr);
  }
  test::LogCapture log;
  // The file was created empty and is now open for reading only, so serialising through this
  // handle must report flag 0 and ierr 1 and log the write error.
  trv_file* fh = trv_file_open(file.c_str(), "rb");  // writes to it fail
  int ierr = 0;
  EXPECT_EQ(trv_libraries_serialize(fh, a_, &ierr), 0);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(log.contains("Error encountered on file write")) << log.text();
  trv_file_close(fh, &ierr);
}

}  // namespace
}  // namespace trv
