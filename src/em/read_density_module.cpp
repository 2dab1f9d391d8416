// Reading a density map (see read_density_module.hpp).
#include "em/read_density_module.hpp"

#include "em/em_support_routines.hpp"
#include "runtime/format_fields.hpp"
#include "em/mrc_files.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_density.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace trv::read_density_module {

namespace {

using xplor_line = FixedText<400>;

struct xplor_reader {
  trv_file* fh;
  std::string path;
  xplor_line line;

  void next()
  {
    if (!readlinef_(fh, line)) io_routines::wrtmsg_fail(261, "read_xplor", {.S = {path}});
  }

  // The field of `width` columns starting at column `first` (from 1), blanks removed.
  std::string field(int first, int width) const
  {
    std::string s;
    for (int c = first - 1; c < first - 1 + width && c < 400; ++c)
      if (line.data()[c] != ' ') s += line.data()[c];
    return s;
  }

  [[noreturn]] void bad(const std::string& text) const
  {
    io_routines::wrtmsg_fail(861, "read_xplor", {.I = {trv_file_linenum_get_(fh)}, .S = {path, text}});
  }

  std::int64_t integer(int index)  // 8-wide field, index from 0
  {
    const std::string s = field(1 + 8 * index, 8);
    if (s.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0) bad(s);
    return v;
  }

  double real(int index)  // 12-wide field, index from 0
  {
    std::string s = field(1 + 12 * index, 12);
    if (s.empty()) return 0.0;
    for (char& c : s)
      if (c == 'd' || c == 'D') c = 'E';
    if (s.find('.') == std::string::npos) {
      // Five implied decimals in the mantissa.
      std::size_t e = s.find_first_of("Ee");
      if (e == std::string::npos) e = s.find_first_of("+-", 1);
      std::string mant = s.substr(0, e == std::string::npos ? s.size() : e);
      const std::string tail = e == std::string::npos ? "" : s.substr(e);
      std::string sign;
      if (!mant.empty() && (mant[0] == '+' || mant[0] == '-')) {
        sign = mant.substr(0, 1);
        mant.erase(0, 1);
      }
      if (mant.size() < 5) mant.insert(0, 5 - mant.size(), '0');
      mant.insert(mant.size() - 5, ".");
      s = sign + mant + (tail.empty() || tail[0] == 'E' || tail[0] == 'e' ? tail : "E" + tail);
    }
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (*end != '\0' || end == s.c_str()) bad(field(1 + 12 * index, 12));
    return v;
  }
};

}  // namespace

void read_xplor(density& map, trv_file* fh, int em_map_size)
{
  log_routines::logout("read_data> Reading electron density of the main map");
  xplor_reader r{fh, std::string(fh->display_name()), {}};
  for (int i = 0; i < 3; ++i) r.next();
  r.next();
  std::array<std::int64_t, 9> counts{};
  for (int f = 0; f < 9; ++f) counts[static_cast<std::size_t>(f)] = r.integer(f);
  r.next();
  const double cell[3] = {r.real(0), r.real(1), r.real(2)};
  r.next();
  // The header's counts alone could ask for gigabytes that a short file
  // never fills: the values are gathered in file order (x fastest, then y,
  // then z) as the lines come, and the grid is sized once every section has
  // been read. A failure leaves the record as it was.
  mrc_files::density_rollback rollback(map);
  mrc_files::parse_xplor_header_(counts, cell, map, em_map_size, r.path);
  const std::int64_t per = std::int64_t{map.nx} * map.ny;
  std::vector<float> values;
  for (int k = 1; k <= map.nz; ++k) {
    r.next();
    const std::int64_t index = r.integer(0);
    if (k == map.nz) log_routines::lognote(format_fields::integer(index + 1, 8));
    for (std::int64_t o = 0; o < per; ++o) {
      if (o % 6 == 0) r.next();
      values.push_back(static_cast<float>(r.real(static_cast<int>(o % 6))));
    }
  }
  map.grid.resize({Bounds{1, map.nz}, Bounds{1, map.ny}, Bounds{1, map.nx}}, false, "read_xplor", "grid",
                  alloc_failure::report);
  const float* from = values.data();
  for (int k = 1; k <= map.nz; ++k)
    for (int y = 1; y <= map.ny; ++y)
      for (int x = 1; x <= map.nx; ++x) map.grid(k, y, x) = *from++;
  rollback.keep();
}

void read_density(density& map, trv_file* fh, std::string_view em_density_format, int em_map_size,
                  std::string_view filter_type, float voxel_size, float resolution,
                  std::span<const float> filter_values, std::string_view density_type, float origin_x,
                  float origin_y, float origin_z, int use_file_origin, std::string_view ccf_func_type)
{
  // Scales are checked before the record changes: a voxel size of 0 takes
  // the file's, checked with the resolution once the header is read.
  mrc_files::require_map_scale(resolution, "resolution", "read_density");
  if (voxel_size != 0.0f) {
    mrc_files::require_map_scale(voxel_size, "voxel size", "read_density");
    mrc_files::require_kernel_scales(voxel_size, resolution, map.sigma_factor, "read_density");
  }
  // From here every step may fail after the record has changed (an option
  // word, the map file, the copy): a failure puts the whole record back,
  // settings, counts, scales, filter values and grid, so the map read before
  // scores as it did. The reader uses the scales and origin set here.
  mrc_files::density_rollback rollback(map);
  optvar opt;
  optvar_routines::read_optvar("XPLOR MRC CCP4", em_density_format, opt, "EM_DENSITY_FORMAT", false, false);
  const int format = optvar_routines::num_optvar(opt);
  optvar_routines::read_optvar("NONE THRESHOLD THRESHOLD2 SQUARE LAPLACIAN", filter_type, opt, "FILTER_TYPE", false,
                               false);
  map.filter_type = optvar_routines::num_optvar(opt) - 1;
  optvar_routines::read_optvar("SPHERE GAUSS HYBRID GAUSS_NORM TRACE", density_type, opt, "DENSITY_TYPE", false,
                               false);
  map.density_type = optvar_routines::num_optvar(opt);
  optvar_routines::read_optvar("CCF LCCF", ccf_func_type, opt, "CCF_FUNC_TYPE", false, false);
  map.ccf_type = optvar_routines::num_optvar(opt);

  map.resolution = resolution;
  map.voxel_size = voxel_size;
  map.origin_x = origin_x;
  map.origin_y = origin_y;
  map.origin_z = origin_z;
  if (format == 1) read_xplor(map, fh, em_map_size);
  else mrc_files::read_mrc_c_(map, fh, em_map_size, use_file_origin);
  map.em_energy = 0;
  memory_array::alloc1real(map.filter_values, 1, 2, true, "read_density", "filter_values");
  map.filter_values(1) = filter_values.size() > 0 ? filter_values[0] : 0.0f;
  map.filter_values(2) = filter_values.size() > 1 ? filter_values[1] : 0.0f;

  if (map.filter_type != 0) {
    em_common::val1 = static_cast<double>(map.filter_values(1));
    em_common::val2 = static_cast<double>(map.filter_values(2));
    const int hx = map.nx / 2, hy = map.ny / 2, hz = map.nz / 2;
    Array<double, 3> rho;
    memory_array::alloc3real8(rho, -hz, hz, -hy, hy, -hx, hx, false, "read_density", "rho");
    for (int i = -hx; i < hx; ++i)
      for (int j = -hy; j < hy; ++j)
        for (int k = -hz; k < hz; ++k) rho(k, j, i) = static_cast<double>(map.grid(k + hz + 1, j + hy + 1, i + hx + 1));
    em_support_routines::rho_filter(map, 0, 0, 0, hz, hy, hx, rho, 1);
    for (int i = -hx; i < hx; ++i)
      for (int j = -hy; j < hy; ++j)
        for (int k = -hz; k < hz; ++k) map.grid(k + hz + 1, j + hy + 1, i + hx + 1) = static_cast<float>(rho(k, j, i));
  }

  em_support_routines::write_density_em(map, em_density_format, "EM_map");

  float sum = 0;
  for (int k = 1; k <= map.nz; ++k)
    for (int j = 1; j <= map.ny; ++j)
      for (int i = 1; i <= map.nx; ++i) sum += map.grid(k, j, i) * map.grid(k, j, i);
  map.map_sumsq = sum;
  rollback.keep();
  // The density restraint's set-up was made for the map read before: its
  // normaliser and model density no longer fit this grid, so it is dropped
  // and the restraint refuses to score until the next set-up builds it anew.
  map.norm = 0;
  if (em_common::tag.map == &map) em_common::release_arrays();
  log_routines::logout("CCF    > grid_sqr_sum=" + format_fields::fixed(static_cast<double>(sum), 20, 2));
}

}  // namespace trv::read_density_module
