// Little-endian serialisation over the whole-buffer reads and writes of the
// file handle, so that real files and stream handles behave alike.
#include "runtime/serialize.hpp"

#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cstring>

namespace trv {
namespace {

// Compares the bytes of `value` as the host stores it with its big-endian
// and little-endian byte sequences.
template <class T>
void probe(std::int32_t& code, T value, const unsigned char (&big)[sizeof(T)])
{
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  unsigned char little[sizeof(T)];
  std::reverse_copy(big, big + sizeof(T), little);
  if (std::memcmp(bytes, big, sizeof(T)) == 0) code = serialize::big_endian;
  else if (std::memcmp(bytes, little, sizeof(T)) == 0) code = serialize::little_endian;
}

template <class T>
void reverse_elements(unsigned char* bytes, gsize count)
{
  for (gsize k = 0; k < count; ++k) std::reverse(bytes + k * sizeof(T), bytes + (k + 1) * sizeof(T));
}

template <class T>
int write_elements(trv_file* fh, const T* values, gsize count, std::int32_t code, int* ierr)
{
  if (count == 0) return 1;  // nothing to transfer; the array may be null
  const gsize length = count * sizeof(T);
  if (code == serialize::little_endian) return trv_file_write_buffer(fh, values, length, ierr);
  auto* copy = static_cast<unsigned char*>(g_try_malloc(length));
  if (!copy) {
    trv_logerror("trv_serialize", TRV_MEMORY_ERROR, "Cannot allocate %lu bytes to serialise data",
                 static_cast<unsigned long>(length));
    if (ierr) *ierr = 1;
    return 0;
  }
  std::memcpy(copy, values, length);
  reverse_elements<T>(copy, count);
  const int ok = trv_file_write_buffer(fh, copy, length, ierr);
  g_free(copy);
  return ok;
}

template <class T>
int read_elements(trv_file* fh, T* values, gsize count, std::int32_t code, int* ierr)
{
  if (count == 0) return 1;  // nothing to transfer; the array may be null
  if (!trv_file_read_buffer(fh, values, count * sizeof(T), ierr)) return 0;
  if (code == serialize::big_endian) reverse_elements<T>(reinterpret_cast<unsigned char*>(values), count);
  return 1;
}

// Runs an exported writer or reader on `fh` inside the C-boundary fence:
// its 1 or 0, or 0 with *ierr set when the handle is null or anything
// unexpected escaped.
template <class Body>
int guarded(const char* routine, trv_file* fh, int* ierr, Body body)
{
  int ok = 0;
  c_boundary(routine, ierr, [&] {
    require_open_file(fh, routine);
    ok = body();
  });
  return ok;
}

}  // namespace

void trv_serialize_setup_()
{
  // 433FFF0102030405, 4B7F0102 and 1308220C as bit patterns.
  static constexpr unsigned char double_bytes[8] = {0x43, 0x3F, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05};
  static constexpr unsigned char float_bytes[4] = {0x4B, 0x7F, 0x01, 0x02};
  static constexpr unsigned char int_bytes[4] = {0x13, 0x08, 0x22, 0x0C};
  probe<double>(serialize::double_type, 9006104071832581.0, double_bytes);
  probe<float>(serialize::float_type, 16711938.0f, float_bytes);
  probe<std::int32_t>(serialize::int_type, 0x1308220C, int_bytes);
}

}  // namespace trv

extern "C" {

void trv_serialize_setup(void)
{
  trv::c_boundary("trv_serialize_setup", nullptr, [] { trv::trv_serialize_setup_(); });
}

int trv_serialize_int(trv_file* fh, const int32_t* values, gsize count, int* ierr)
{
  return trv::guarded("trv_serialize_int", fh, ierr,
                      [&] { return trv::write_elements(fh, values, count, trv::serialize::int_type, ierr); });
}

int trv_serialize_float(trv_file* fh, const float* values, gsize count, int* ierr)
{
  return trv::guarded("trv_serialize_float", fh, ierr,
                      [&] { return trv::write_elements(fh, values, count, trv::serialize::float_type, ierr); });
}

int trv_serialize_double(trv_file* fh, const double* values, gsize count, int* ierr)
{
  return trv::guarded("trv_serialize_double", fh, ierr,
                      [&] { return trv::write_elements(fh, values, count, trv::serialize::double_type, ierr); });
}

int trv_unserialize_int(trv_file* fh, int32_t* values, gsize count, int* ierr)
{
  return trv::guarded("trv_unserialize_int", fh, ierr,
                      [&] { return trv::read_elements(fh, values, count, trv::serialize::int_type, ierr); });
}

int trv_unserialize_float(trv_file* fh, float* values, gsize count, int* ierr)
{
  return trv::guarded("trv_unserialize_float", fh, ierr,
                      [&] { return trv::read_elements(fh, values, count, trv::serialize::float_type, ierr); });
}

int trv_unserialize_double(trv_file* fh, double* values, gsize count, int* ierr)
{
  return trv::guarded("trv_unserialize_double", fh, ierr,
                      [&] { return trv::read_elements(fh, values, count, trv::serialize::double_type, ierr); });
}

}  // extern "C"
