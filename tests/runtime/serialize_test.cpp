// Tests of little-endian serialisation over real files and stream handles.
#include "runtime/serialize.hpp"

#include "runtime/trv_file.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace trv {
namespace {

class Serialize : public testing::Test {
protected:
  void SetUp() override
  {
    test::load_messages();
    trv_serialize_setup();
  }

  // Writes with `write` into a fresh file and returns its bytes.
  template <class Write>
  std::string written_bytes(Write write)
  {
    const auto path = (dir_ / "out.bin").string();
    trv_file* fh = trv_file_open(path.c_str(), "wb");
    EXPECT_NE(fh, nullptr);
    int ierr = 0;
    EXPECT_EQ(write(fh, &ierr), 1);
    EXPECT_EQ(ierr, 0);
    trv_file_close(fh, &ierr);
    EXPECT_EQ(ierr, 0);
    return test::read_file(path);
  }

  trv_file* open_bytes(const std::string& bytes)
  {
    const auto path = dir_.write("in.bin", bytes).string();
    return trv_file_open(path.c_str(), "rb");
  }

  test::TempDir dir_;
};

void set_codes(std::int32_t code)
{
  serialize::int_type = serialize::float_type = serialize::double_type = code;
}

TEST_F(Serialize, ProbeFindsLittleEndianHost)
{
  EXPECT_EQ(serialize::int_type, serialize::little_endian);
  EXPECT_EQ(serialize::float_type, serialize::little_endian);
  EXPECT_EQ(serialize::double_type, serialize::little_endian);
}

TEST_F(Serialize, WritesLittleEndianBytes)
{
  const std::int32_t one = 1;
  EXPECT_EQ(written_bytes([&](trv_file* fh, int* ierr) { return trv_serialize_int(fh, &one, 1, ierr); }),
            std::string("\x01\x00\x00\x00", 4));
  const double d = 1.0;
  EXPECT_EQ(written_bytes([&](trv_file* fh, int* ierr) { return trv_serialize_double(fh, &d, 1, ierr); }),
            std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8));
  const float f = 1.0f;
  EXPECT_EQ(written_bytes([&](trv_file* fh, int* ierr) { return trv_serialize_float(fh, &f, 1, ierr); }),
            std::string("\x00\x00\x80\x3F", 4));
}

TEST_F(Serialize, HostsOfOtherOrdersReverseElements)
{
  const std::int32_t v[2] = {0x01020304, -2};
  const std::string little("\x04\x03\x02\x01\xFE\xFF\xFF\xFF", 8);
  const std::string reversed("\x01\x02\x03\x04\xFF\xFF\xFF\xFE", 8);
  struct Case {
    std::int32_t code;
    std::string bytes;
  };
  for (const Case& c : {Case{serialize::little_endian, little}, Case{serialize::big_endian, reversed},
                        Case{serialize::undetermined, reversed}}) {
    set_codes(c.code);
    EXPECT_EQ(written_bytes([&](trv_file* fh, int* ierr) { return trv_serialize_int(fh, v, 2, ierr); }), c.bytes)
        << "code " << c.code;
  }
  // An undetermined host reads elements unchanged.
  trv_file* fh = open_bytes(little);
  std::int32_t back[2];
  int ierr = 0;
  EXPECT_EQ(trv_unserialize_int(fh, back, 2, &ierr), 1);
  EXPECT_EQ(back[0], 0x01020304);
  trv_file_close(fh, &ierr);
}

TEST_F(Serialize, RoundTripsOnBothByteOrders)
{
  const std::vector<std::int32_t> ints = {0, 1, -1, 2147483647, -2147483647 - 1, 123456789};
  const std::vector<float> floats = {0.0f, -1.5f, 3.4028235e38f, 1e-40f, 0.1f};
  const std::vector<double> doubles = {0.0, -2.25, 1.7976931348623157e308, 4.9e-324, 0.1};
  for (std::int32_t code : {serialize::little_endian, serialize::big_endian}) {
    SCOPED_TRACE(code);
    set_codes(code);
    const std::string bytes = written_bytes([&](trv_file* fh, int* ierr) {
      return trv_serialize_int(fh, ints.data(), ints.size(), ierr) &&
             trv_serialize_float(fh, floats.data(), floats.size(), ierr) &&
             trv_serialize_double(fh, doubles.data(), doubles.size(), ierr);
    });
    EXPECT_EQ(bytes.size(), 4 * ints.size() + 4 * floats.size() + 8 * doubles.size());
    trv_file* fh = open_bytes(bytes);
    std::vector<std::int32_t> ints_back(ints.size());
    std::vector<float> floats_back(floats.size());
    std::vector<double> doubles_back(doubles.size());
    int ierr = 0;
    EXPECT_EQ(trv_unserialize_int(fh, ints_back.data(), ints.size(), &ierr), 1);
    EXPECT_EQ(trv_unserialize_float(fh, floats_back.data(), floats.size(), &ierr), 1);
    EXPECT_EQ(trv_unserialize_double(fh, doubles_back.data(), doubles.size(), &ierr), 1);
    trv_file_close(fh, &ierr);
    EXPECT_EQ(ints_back, ints);
    EXPECT_EQ(floats_back, floats);
    EXPECT_EQ(doubles_back, doubles);
  }
}

// A file-like object of the caller: bytes written are appended to `data`,
// reads consume it from `pos`; writes fail when `fail_writes` is set.
struct MemoryStream {
  std::string data;
  std::size_t pos = 0;
  bool fail_writes = false;

  static gsize read(gpointer self, char* buffer, gsize length, int* ierr)
  {
    auto* s = static_cast<MemoryStream*>(self);
    const gsize n = std::min<gsize>(length, s->data.size() - s->pos);
    s->data.copy(buffer, n, s->pos);
    s->pos += n;
    *ierr = 0;
    return n;
  }
  static void write(gpointer self, const char* buffer, gsize length, int* ierr)
  {
    auto* s = static_cast<MemoryStream*>(self);
    if (s->fail_writes) {
      *ierr = 1;
      return;
    }
    s->data.append(buffer, length);
    *ierr = 0;
  }
  trv_file* open() { return trv_file_open_stream(read, nullptr, write, nullptr, this); }
};

TEST_F(Serialize, RoundTripsOverStreamHandles)
{
  MemoryStream stream;
  trv_file* fh = stream.open();
  const std::int32_t ints[3] = {7, -8, 9};
  const double d = -0.5;
  int ierr = 0;
  EXPECT_EQ(trv_serialize_int(fh, ints, 3, &ierr), 1);
  EXPECT_EQ(trv_serialize_double(fh, &d, 1, &ierr), 1);
  EXPECT_EQ(stream.data.size(), 20u);
  EXPECT_EQ(stream.data.substr(0, 4), std::string("\x07\x00\x00\x00", 4));

  std::int32_t ints_back[3];
  double d_back = 0;
  EXPECT_EQ(trv_unserialize_int(fh, ints_back, 3, &ierr), 1);
  EXPECT_EQ(trv_unserialize_double(fh, &d_back, 1, &ierr), 1);
  EXPECT_EQ(ints_back[1], -8);
  EXPECT_EQ(d_back, -0.5);
  trv_file_close(fh, &ierr);
  EXPECT_EQ(ierr, 0);
}

TEST_F(Serialize, FailedWriteOfStreamHandleGivesZero)
{
  MemoryStream stream;
  stream.fail_writes = true;
  trv_file* fh = stream.open();
  const float f = 2.0f;
  int ierr = 0;
  EXPECT_EQ(trv_serialize_float(fh, &f, 1, &ierr), 0);
  EXPECT_EQ(ierr, 1);
  trv_file_close(fh, &ierr);
}

TEST_F(Serialize, CountZeroWritesAndReadsNothing)
{
  const std::int32_t unused = 5;
  EXPECT_EQ(written_bytes([&](trv_file* fh, int* ierr) { return trv_serialize_int(fh, &unused, 0, ierr); }), "");
  set_codes(serialize::big_endian);
  EXPECT_EQ(written_bytes([&](trv_file* fh, int* ierr) { return trv_serialize_double(fh, nullptr, 0, ierr); }), "");
  trv_file* fh = open_bytes("");
  std::int32_t untouched = 42;
  int ierr = 0;
  EXPECT_EQ(trv_unserialize_int(fh, &untouched, 0, &ierr), 1);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(untouched, 42);
  trv_file_close(fh, &ierr);
}

TEST_F(Serialize, ShortFileIsReported)
{
  test::LogCapture log;
  trv_file* fh = open_bytes(std::string(36, '\x01'));
  std::int32_t values[10];
  int ierr = 0;
  EXPECT_EQ(trv_unserialize_int(fh, values, 10, &ierr), 0);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(log.contains("Unexpected end of file while trying to read buffer of size 40")) << log.text();
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  ierr = 0;
  trv_file_close(fh, &ierr);
}

}  // namespace
}  // namespace trv
