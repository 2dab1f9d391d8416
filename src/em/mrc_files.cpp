// Density map files (see mrc_files.hpp).
#include "em/mrc_files.hpp"

#include "objects/memory_array.hpp"
#include "objects/memory_density.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <tarvesse/log.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

extern "C" int trv_is_bigendian(void)
{
  const std::int32_t one = 1;
  unsigned char bytes[4];
  std::memcpy(bytes, &one, 4);
  return bytes[0] == 0 && bytes[1] == 0 ? 1 : 0;
}

extern "C" void get_machine_stamp(unsigned char* stamp)
{
  const unsigned char mark = trv_is_bigendian() ? 0x11 : 0x44;
  stamp[0] = mark;
  stamp[1] = mark;
  stamp[2] = 0;
  stamp[3] = 0;
}

namespace trv::mrc_files {

namespace {

constexpr std::size_t mrc_header_bytes = 1024;
constexpr std::int64_t mrc_max_points = std::int64_t{1} << 31;
constexpr std::int32_t mrc_max_nsymbt = 10000;

// nx * ny * nz formed in checked steps: -1 unless each count is at least 1
// and the product below mrc_max_points (so no step can overflow).
std::int64_t map_points(std::int64_t nx, std::int64_t ny, std::int64_t nz)
{
  if (nx < 1 || ny < 1 || nz < 1 || nx >= mrc_max_points || ny >= mrc_max_points || nz >= mrc_max_points) return -1;
  const std::int64_t section = nx * ny;  // below 2^62
  if (section >= mrc_max_points || nz > (mrc_max_points - 1) / section) return -1;
  return section * nz;
}

[[noreturn]] void refuse_map_counts(std::int64_t nx, std::int64_t ny, std::int64_t nz, std::string_view routine,
                                    std::string_view path)
{
  io_routines::wrtmsg_fail(859, routine, {.S = {path, std::to_string(nx), std::to_string(ny), std::to_string(nz)}});
}

// The header as 4-byte words, already in host order.
struct mrc_header {
  unsigned char bytes[mrc_header_bytes];
  bool swapped = false;

  std::int32_t word(int index) const  // 0-based word index
  {
    std::int32_t v;
    std::memcpy(&v, bytes + 4 * index, 4);
    return v;
  }
  float real(int index) const
  {
    float v;
    std::memcpy(&v, bytes + 4 * index, 4);
    return v;
  }
  void set(int index, std::int32_t v) { std::memcpy(bytes + 4 * index, &v, 4); }
  void set(int index, float v) { std::memcpy(bytes + 4 * index, &v, 4); }
};

enum mrc_word : int {
  w_nx = 0, w_ny = 1, w_nz = 2, w_mode = 3, w_mx = 7, w_my = 8, w_mz = 9, w_cella = 10, w_alpha = 13,
  w_mapc = 16, w_nsymbt = 23, w_origin = 49, w_map = 52, w_machst = 53, w_nlabl = 55, w_labels = 56
};

std::string mrc_path_of(const trv_file* fh) { return std::string(fh->display_name()); }

void read_exactly(trv_file* fh, void* buffer, std::size_t bytes)
{
  int ierr = 0;
  if (bytes > 0 && trv_file_read_buffer(fh, buffer, bytes, &ierr) == 0) fail();
}

// Bytes left after the current position of a plain file; -1 when unknown
// (a stream handle).
std::int64_t mrc_bytes_left(trv_file* fh)
{
  if (fh->stream == nullptr) return -1;
  struct stat st{};
  const long pos = std::ftell(fh->stream);
  if (pos < 0 || fstat(fileno(fh->stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size) - pos;
}

void read_mrc_header(density& map, trv_file* fh, mrc_header& h, int em_map_size, int use_file_origin)
{
  read_exactly(fh, h.bytes, mrc_header_bytes);
  const bool file_zero_start = h.bytes[0] == 0 && h.bytes[1] == 0;
  h.swapped = (trv_is_bigendian() != 0) != file_zero_start;
  if (h.swapped) {
    for (int w = 0; w < w_labels; ++w)
      if (w != w_machst) byte_swap(h.bytes + 4 * w, 1);
  }
  const std::string path = mrc_path_of(fh);
  const std::int64_t nx = h.word(w_nx), ny = h.word(w_ny), nz = h.word(w_nz);
  const std::int32_t mode = h.word(w_mode);
  const std::int32_t nsymbt = h.word(w_nsymbt);
  // Before anything is stored or sized: the counts, the mode, the symmetry
  // block, and the data must fit in what the file still holds.
  const std::int64_t points = map_points(nx, ny, nz);
  if (points < 0) refuse_map_counts(nx, ny, nz, "read_mrc_header", path);
  if (mode != 0 && mode != 2)
    io_routines::wrtmsg_fail(917, "read_mrc_header", {.S = {path, std::to_string(mode)}});
  if (nsymbt > mrc_max_nsymbt) {
    io_routines::wrtmsg_fail(918, "read_mrc_header",
                             {.S = {path, std::to_string(nsymbt), std::to_string(mrc_max_nsymbt)}});
  }
  const std::int64_t need = (nsymbt > 0 ? nsymbt : 0) + points * (mode == 0 ? 1 : 4);
  const std::int64_t left = mrc_bytes_left(fh);
  if (left >= 0 && need > left)
    io_routines::wrtmsg_fail(860, "read_mrc_header", {.S = {path, std::to_string(need), std::to_string(left)}});
  check_map_size(nx, ny, nz, map, em_map_size, "read_mrc_header", path);
  check_map_origin(map, "read_mrc_header", use_file_origin, h.real(w_origin), h.real(w_origin + 1),
                   h.real(w_origin + 2));
  check_voxel_size(map, "read_mrc_header", h.real(w_cella) / static_cast<float>(map.nx),
                   h.real(w_cella + 1) / static_cast<float>(map.ny), h.real(w_cella + 2) / static_cast<float>(map.nz));
  const int mapc = h.word(w_mapc), mapr = h.word(w_mapc + 1), maps = h.word(w_mapc + 2);
  if (mapc != 1 || mapr != 2 || maps != 3) {
    trv_logwarning("read_mrc_header",
                   "Non-standard MRC file: column, row, section indices are not (1,2,3) but are (%d,%d,%d). "
                   "Resulting density data may be incorrectly oriented.",
                   mapc, mapr, maps);
  }
}

// The header has refused a symmetry block above mrc_max_nsymbt.
void skip_to_mrc_data(trv_file* fh, const mrc_header& h)
{
  const std::int32_t nsymbt = h.word(w_nsymbt);
  if (nsymbt > 0) {
    std::vector<unsigned char> skip(static_cast<std::size_t>(nsymbt));
    read_exactly(fh, skip.data(), skip.size());
  }
}

// MRC data are sections of nx * ny values (x fastest, then y), one per z;
// the grid keeps z fastest. The values go through the file a slab of at
// most 16 sections at a time, held in one buffer of about 4 MiB at most that
// is reused: a buffer of the whole map would add passes over fresh memory
// (and its page faults) to every read and write.
struct mrc_slabs {
  std::int64_t nx, ny, nz;
  std::int64_t sections;  // per slab

  mrc_slabs(std::int64_t x, std::int64_t y, std::int64_t z) : nx(x), ny(y), nz(z)
  {
    constexpr std::int64_t target_values = std::int64_t{1} << 20;
    sections = nx * ny > 0 ? std::clamp<std::int64_t>(target_values / (nx * ny), 1, 16) : 1;
    sections = std::max<std::int64_t>(1, std::min(sections, nz));
  }
  std::size_t buffer_values() const { return static_cast<std::size_t>(sections * nx * ny); }

  std::int64_t values_in(std::int64_t z0) const { return std::min(sections, nz - z0) * nx * ny; }

  // Copies the slab that starts at section z0 into the grid, through a
  // 16 x 16 tile on the stack: on maps with power-of-two edges both orders
  // stride by a power of two, and walking them value by value would evict
  // each cache line before its other values are used.
  template <class T>
  void to_grid(std::int64_t z0, const T* slab, float* grid) const
  {
    constexpr std::int64_t tile = 16;
    const std::int64_t dz = std::min(sections, nz - z0), section = nx * ny;
    float t[tile][tile];
    for (std::int64_t y = 0; y < ny; ++y)
      for (std::int64_t x0 = 0; x0 < nx; x0 += tile) {
        const std::int64_t dx = std::min(tile, nx - x0);
        for (std::int64_t zz = 0; zz < dz; zz += tile) {
          const std::int64_t tz = std::min(tile, dz - zz);
          for (std::int64_t z = 0; z < tz; ++z) {
            const T* from = slab + (zz + z) * section + y * nx + x0;
            for (std::int64_t x = 0; x < dx; ++x) t[x][z] = static_cast<float>(from[x]);
          }
          for (std::int64_t x = 0; x < dx; ++x) {
            float* to = grid + z0 + zz + nz * (y + ny * (x0 + x));
            for (std::int64_t z = 0; z < tz; ++z) to[z] = t[x][z];
          }
        }
      }
  }

  // The reverse: the grid's values of the slab at z0, in file order.
  void from_grid(std::int64_t z0, const float* grid, float* slab) const
  {
    constexpr std::int64_t tile = 16;
    const std::int64_t dz = std::min(sections, nz - z0), section = nx * ny;
    float t[tile][tile];
    for (std::int64_t y = 0; y < ny; ++y)
      for (std::int64_t x0 = 0; x0 < nx; x0 += tile) {
        const std::int64_t dx = std::min(tile, nx - x0);
        for (std::int64_t zz = 0; zz < dz; zz += tile) {
          const std::int64_t tz = std::min(tile, dz - zz);
          for (std::int64_t x = 0; x < dx; ++x) {
            const float* from = grid + z0 + zz + nz * (y + ny * (x0 + x));
            for (std::int64_t z = 0; z < tz; ++z) t[z][x] = from[z];
          }
          for (std::int64_t z = 0; z < tz; ++z) {
            float* to = slab + (zz + z) * section + y * nx + x0;
            for (std::int64_t x = 0; x < dx; ++x) to[x] = t[z][x];
          }
        }
      }
  }
};

void warn_huge_values(const trv_file* fh)
{
  trv_logwarning("read_mrc32_data", "MRC file %s holds values above 1e10; check its byte order",
                 mrc_path_of(fh).c_str());
}

void read_mrc8_data(const density& map, trv_file* fh, const mrc_header& h, float* g)
{
  skip_to_mrc_data(fh, h);
  const mrc_slabs slabs(map.nx, map.ny, map.nz);
  std::vector<unsigned char> buffer(slabs.buffer_values());
  for (std::int64_t z0 = 0; z0 < slabs.nz; z0 += slabs.sections) {
    read_exactly(fh, buffer.data(), static_cast<std::size_t>(slabs.values_in(z0)));
    slabs.to_grid(z0, buffer.data(), g);
  }
}

void read_mrc32_data(const density& map, trv_file* fh, const mrc_header& h, float* g)
{
  skip_to_mrc_data(fh, h);
  const mrc_slabs slabs(map.nx, map.ny, map.nz);
  std::vector<float> buffer(slabs.buffer_values());
  bool huge = false;
  for (std::int64_t z0 = 0; z0 < slabs.nz; z0 += slabs.sections) {
    const std::int64_t count = slabs.values_in(z0);
    read_exactly(fh, buffer.data(), static_cast<std::size_t>(count) * 4);
    if (h.swapped) byte_swap(buffer.data(), static_cast<std::size_t>(count));
    for (std::int64_t p = 0; p < count; ++p) huge |= buffer[static_cast<std::size_t>(p)] > 1e10f;
    slabs.to_grid(z0, buffer.data(), g);
  }
  if (huge) warn_huge_values(fh);
}

// A stream handle's length is not known: its values are gathered in file
// order slab by slab as they come, and the grid is sized after the last
// one, so a header alone never sizes it.
template <class T>
void read_mrc_stream_data(const density& map, trv_file* fh, const mrc_header& h, Array<float, 3>& grid)
{
  skip_to_mrc_data(fh, h);
  const mrc_slabs slabs(map.nx, map.ny, map.nz);
  std::vector<T> values;
  for (std::int64_t z0 = 0; z0 < slabs.nz; z0 += slabs.sections) {
    const std::size_t at = values.size(), count = static_cast<std::size_t>(slabs.values_in(z0));
    values.resize(at + count);
    read_exactly(fh, values.data() + at, count * sizeof(T));
  }
  if constexpr (std::is_same_v<T, float>) {
    if (h.swapped) byte_swap(values.data(), values.size());
    if (std::any_of(values.begin(), values.end(), [](float v) { return v > 1e10f; })) warn_huge_values(fh);
  }
  grid.resize({Bounds{1, map.nz}, Bounds{1, map.ny}, Bounds{1, map.nx}}, false, "read_mrc_data", "grid",
              alloc_failure::report);
  const std::int64_t section = std::int64_t{map.nx} * map.ny;
  for (std::int64_t z0 = 0; z0 < slabs.nz; z0 += slabs.sections)
    slabs.to_grid(z0, values.data() + z0 * section, grid.data());
}

// The header has refused every mode but 0 and 2, and checked that a plain
// file holds the data. The grid is asked for in the form that reports (215)
// when it cannot be had, and replaces the record's grid only once every
// value has been read.
void read_mrc_data(density& map, trv_file* fh, const mrc_header& h)
{
  Array<float, 3> grid;
  const bool bytes = h.word(w_mode) == 0;
  if (mrc_bytes_left(fh) < 0) {
    if (bytes) read_mrc_stream_data<unsigned char>(map, fh, h, grid);
    else read_mrc_stream_data<float>(map, fh, h, grid);
  } else {
    grid.resize({Bounds{1, map.nz}, Bounds{1, map.ny}, Bounds{1, map.nx}}, false, "read_mrc_data", "grid",
                alloc_failure::report);
    if (bytes) read_mrc8_data(map, fh, h, grid.data());
    else read_mrc32_data(map, fh, h, grid.data());
  }
  map.grid = std::move(grid);
}

void write_mrc_header(trv_file* fh, std::string_view path, int nx, int ny, int nz, float voxel, float x, float y,
                      float z)
{
  mrc_header h{};
  std::memset(h.bytes, 0, sizeof h.bytes);
  h.set(w_nx, nx);
  h.set(w_ny, ny);
  h.set(w_nz, nz);
  h.set(w_mode, 2);
  h.set(w_mx, nx);
  h.set(w_my, ny);
  h.set(w_mz, nz);
  h.set(w_cella, static_cast<float>(nx) * voxel);
  h.set(w_cella + 1, static_cast<float>(ny) * voxel);
  h.set(w_cella + 2, static_cast<float>(nz) * voxel);
  for (int a = 0; a < 3; ++a) h.set(w_alpha + a, 90.0f);
  for (int a = 0; a < 3; ++a) h.set(w_mapc + a, a + 1);
  h.set(w_origin, x);
  h.set(w_origin + 1, y);
  h.set(w_origin + 2, z);
  std::memcpy(h.bytes + 4 * w_map, "MAP ", 4);
  get_machine_stamp(h.bytes + 4 * w_machst);
  h.set(w_nlabl, 1);
  static constexpr char label[] = "Generated by Trv-EM";
  std::memcpy(h.bytes + 4 * w_labels, label, sizeof label);
  int ierr = 0;
  if (trv_file_write_buffer(fh, h.bytes, sizeof h.bytes, &ierr) == 0) {
    trv_logerror("write_mrc_header", TRV_IO_ERROR, "Error writing MRC header to file %s: %s",
                 std::string(path).c_str(), g_strerror(errno));
    fail();
  }
}

void write_mrc_data(trv_file* fh, std::string_view path, std::span<const float> values, int nx, int ny, int nz)
{
  const mrc_slabs slabs(nx, ny, nz);
  std::vector<float> buffer(slabs.buffer_values());
  for (std::int64_t z0 = 0; z0 < slabs.nz; z0 += slabs.sections) {
    const std::int64_t count = slabs.values_in(z0);
    slabs.from_grid(z0, values.data(), buffer.data());
    int ierr = 0;
    if (trv_file_write_buffer(fh, buffer.data(), static_cast<std::size_t>(count) * 4, &ierr) == 0) {
      trv_logerror("write_mrc_data", TRV_IO_ERROR, "Error writing MRC data to file %s: %s",
                   std::string(path).c_str(), g_strerror(errno));
      fail();
    }
  }
  trv_lognote("MRC file %s written: grid %dx%dx%d", std::string(path).c_str(), nx, ny, nz);
}

}  // namespace

void byte_swap(void* buffer, std::size_t words)
{
  auto* b = static_cast<unsigned char*>(buffer);
  for (std::size_t w = 0; w < words; ++w, b += 4) {
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
  }
}

bool float_equal(float a, float b) { return std::fabs(a - b) < 0.01f; }

void check_map_size(std::int64_t nx, std::int64_t ny, std::int64_t nz, density& map, int em_map_size,
                    std::string_view routine, std::string_view path)
{
  if (map_points(nx, ny, nz) < 0) refuse_map_counts(nx, ny, nz, routine, path);
  if (em_map_size != 0 && (nx != em_map_size || ny != em_map_size || nz != em_map_size)) {
    trv_logerror(std::string(routine).c_str(), TRV_TARVESSE_ERROR,
                 "Density map must be cubic, and of dimension em_map_size (%d): actual dimensions (%d, %d, %d)",
                 em_map_size, static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz));
    fail();
  }
  map.nx = static_cast<std::int32_t>(nx);
  map.ny = static_cast<std::int32_t>(ny);
  map.nz = static_cast<std::int32_t>(nz);
}

void check_map_origin(density& map, std::string_view routine, int use_file_origin, float x, float y, float z)
{
  if (use_file_origin == 0 &&
      !(float_equal(map.origin_x, x) && float_equal(map.origin_y, y) && float_equal(map.origin_z, z))) {
    trv_logwarning(std::string(routine).c_str(),
                   "Given origin (%.2f,%.2f,%.2f) does not match that in the MRC file (%.2f,%.2f,%.2f). "
                   "The given origin will be used.",
                   map.origin_x, map.origin_y, map.origin_z, x, y, z);
    return;
  }
  map.origin_x = x;
  map.origin_y = y;
  map.origin_z = z;
}

void check_voxel_size(density& map, std::string_view routine, float vx, float vy, float vz)
{
  const std::string r(routine);
  if (std::fabs(vx - vy) > 1e-6f || std::fabs(vx - vz) > 1e-6f) {
    trv_logwarning(r.c_str(),
                   "Density calculations will only work correctly with cubic voxels. This density map appears to "
                   "have voxels of size (%f, %f, %f)",
                   vx, vy, vz);
  }
  if (map.voxel_size == 0.0f) {
    map.voxel_size = (vx + vy + vz) / 3.0f;
    trv_lognote("Using voxel size of %f", map.voxel_size);
  } else if (std::fabs(vx - map.voxel_size) > 1e-6f) {
    trv_logwarning(r.c_str(),
                   "Given voxel size (%f) does not match that in the density file header (%f). The given voxel "
                   "size will be used.",
                   map.voxel_size, vx);
  }
  require_map_scale(map.voxel_size, "voxel size", routine);
  require_kernel_scales(map.voxel_size, map.resolution, map.sigma_factor, routine);
}

void require_map_scale(float value, std::string_view what, std::string_view routine)
{
  if (!(value > 0.0f && std::isfinite(value)))
    io_routines::wrtmsg_fail(924, routine, {.R = {value}, .S = {what}});
}

std::string scale_text(double value)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

namespace {

// A kernel's working cube of (2w + 1)^3 double-precision cells takes no more
// memory than the largest map the readers accept (2^31 single-precision
// points) while w is at most 511.
constexpr int max_kernel_half_width = 511;
// -ln of the smallest normal single-precision value: a Gaussian factor
// exp(-x) with x beyond it is lost when a kernel value is rounded to single
// precision.
constexpr double least_gaussian_exponent = 87.336544750553;

}  // namespace

void require_kernel_scales(float voxel_size, float resolution, double sigma_factor, std::string_view routine)
{
  // The half-widths as the kernels round them: nint(2/v) and nint(2r/v),
  // each quotient in single precision.
  const float widest = std::max(2.0f / voxel_size, (2.0f * resolution) / voxel_size);
  if (!(widest + 0.5f < static_cast<float>(max_kernel_half_width + 1)))
    io_routines::wrtmsg_fail(921, routine,
                             {.I = {max_kernel_half_width},
                              .S = {scale_text(voxel_size), scale_text(resolution), scale_text(widest)}});
  if (resolution <= 0.0f) return;
  // An atom lies up to sqrt(3)/2 voxels from its nearest grid point, where
  // the Gaussian factor is exp(-(3/8) (v/sigma)^2), sigma = sigma_factor r.
  const double least = static_cast<double>(voxel_size) * std::sqrt(3.0 / (8.0 * least_gaussian_exponent)) / sigma_factor;
  if (!(static_cast<double>(resolution) >= least))
    io_routines::wrtmsg_fail(922, routine, {.S = {scale_text(resolution), scale_text(voxel_size), scale_text(least)}});
}

void require_map_scales(const density& map, std::string_view routine)
{
  require_map_scale(map.voxel_size, "voxel size", routine);
  require_map_scale(map.resolution, "resolution", routine);
  require_kernel_scales(map.voxel_size, map.resolution, map.sigma_factor, routine);
}

density_rollback::density_rollback(density& map) noexcept : map_(map), before_(std::move(map)) {}

density_rollback::~density_rollback()
{
  if (kept_) return;
  before_.owner = map_.owner;
  before_.prev = map_.prev;
  before_.next = map_.next;
  map_ = std::move(before_);
}

void density_rollback::keep() noexcept
{
  if (!map_.filter_values.allocated()) map_.filter_values = std::move(before_.filter_values);
  if (!map_.grid.allocated()) map_.grid = std::move(before_.grid);
  kept_ = true;
}

void read_mrc_c_(density& map, trv_file* fh, int em_map_size, int use_file_origin)
{
  mrc_header h{};
  density_rollback rollback(map);
  read_mrc_header(map, fh, h, em_map_size, use_file_origin);
  read_mrc_data(map, fh, h);
  rollback.keep();
  trv_lognote("MRC file %s read in %s mode: grid %dx%dx%d", mrc_path_of(fh).c_str(),
              h.word(w_mode) == 0 ? "8-bit" : "32-bit", map.nx, map.ny, map.nz);
}

void write_mrc_c_(std::span<const float> values, std::string_view file_name, int nx, int ny, int nz,
                  float voxel_size, float origin_x, float origin_y, float origin_z)
{
  const std::string name(file_name);
  trv_file* fh = trv_file_open(name.c_str(), "wb");
  if (fh == nullptr) fail();
  int ierr = 0;
  try {
    TRV_ASSERT(static_cast<std::int64_t>(values.size()) == std::int64_t{nx} * ny * nz, "mrc_files");
    write_mrc_header(fh, name, nx, ny, nz, voxel_size, origin_x, origin_y, origin_z);
    write_mrc_data(fh, name, values, nx, ny, nz);
  } catch (const Failure&) {
    ierr = 1;
  }
  trv_file_close(fh, &ierr);
  if (ierr != 0) fail();
}

void parse_xplor_header_(std::span<const std::int64_t, 9> grid_line, std::span<const double> cell, density& map,
                         int em_map_size, std::string_view path)
{
  check_map_size(grid_line[0], grid_line[3], grid_line[6], map, em_map_size, "parse_xplor_header", path);
  check_voxel_size(map, "parse_xplor_header", static_cast<float>(cell[0] / map.nx),
                   static_cast<float>(cell[1] / map.ny), static_cast<float>(cell[2] / map.nz));
}

}  // namespace trv::mrc_files
