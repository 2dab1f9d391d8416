// MDT bin-definition and table files (see mdt_routines.hpp).
#include "features/mdt_routines.hpp"

#include "residues/atom_residue_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace trv::mdt_routines {
namespace {

constexpr int fixed_bin_features = 67;  // the fixed bins go to features up to 67

std::string_view columns(std::string_view line, std::size_t first, std::size_t last)
{
  if (line.size() < first) return {};
  return line.substr(first - 1, last - first + 1);
}

std::string_view trim_right(std::string_view text)
{
  const auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The reader of one file: its name for messages and its routine tag.
struct reader {
  std::string_view file;
  const char* routine;
  trv_file* fh;

  [[noreturn]] void unreadable() const
  {
    io_routines::wrtmsg_fail(270, routine, {.I = {trv_file_linenum_get_(fh)}, .S = {file}});
  }
  [[noreturn]] void cannot_allocate(const char* what, long long count) const
  {
    trv_logerror(routine, 2, "Cannot allocate %lld %s read from file %s", count, what, std::string(file).c_str());
    fail();
  }
  // An integer in fixed columns: a blank field is 0.
  int fixed_int(std::string_view field) const
  {
    int value = 0;
    if (trim_right(field).empty()) return 0;
    if (string_routines::str_i(field, value) != 0) unreadable();
    return value;
  }
};

// ---- Bin-definition file -----------------------------------------------

// The feature number of a "FEATURE" line, rounded; 0 when there is none.
int feature_number(std::string_view text)
{
  double value = 0.0;
  if (string_routines::str_d(text, value) != 0) return 0;
  const double rounded = std::round(value);
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(rounded, lo, hi));
}

void resize_bins(const reader& r, mdt_library& lib, int ifeat, int n)
{
  if (!mdt_libfeature_nbins_set_(lib, ifeat, n)) r.cannot_allocate("bins of an MDT feature", n);
}

// Symbol "%d" through a request that can fail, for the bins whose number
// comes from the file.
void integer_symbol(const reader& r, mdt_library& lib, int ifeat, int ibin)
{
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, ibin).ptr;
  auto* symbol = static_cast<char*>(g_try_malloc(static_cast<gsize>(end - digits + 1)));
  if (symbol == nullptr) r.cannot_allocate("bins of an MDT feature", lib.libfeatures[ifeat - 1].nbins);
  std::memcpy(symbol, digits, static_cast<std::size_t>(end - digits));
  symbol[end - digits] = '\0';
  mdt_bin& b = lib.libfeatures[ifeat - 1].bins[ibin - 1];
  g_free(b.symb);
  b.symb = symbol;
}

void fixed_bins(mdt_library& lib, const libraries& libs, const reader& r)
{
  for (const int f : {1, 2, 66, 67}) {
    resize_bins(r, lib, f, 22);
    for (int i = 1; i <= 21; ++i) mdt_symb_set_str_(lib, f, i, atom_residue_routines::int2crm(i, libs).view());
    mdt_symb_set_str_(lib, f, 22, "u");
  }
  const int m = libs.nmnch;
  for (const int f : {43, 44}) {
    resize_bins(r, lib, f, m + 1);
    for (int i = 1; i <= m; ++i) {
      mdt_symb_set_str_(lib, f, i, std::string_view(libs.mnchsym.data() + i - 1, 1));
      mdt_range_set_(lib, f, i, static_cast<float>(i - 1), static_cast<float>(i));
    }
    mdt_symb_set_str_(lib, f, m + 1, "U");
    mdt_range_set_(lib, f, m + 1, static_cast<float>(m), static_cast<float>(m + 1));
  }
}

// One block as read from the file, before it reaches the library. The
// listed kinds (1 and 2) keep a symbol and a range per line read; the
// counted kinds (0 and 3) only their count.
struct bin_block {
  int ifeat = 0, itsymb = 0, n = 0;
  float x0 = 0.0f, dx = 0.0f;            // itsymb 3
  std::vector<std::string> symbols;      // itsymb 1 and 2, one per bin
  std::vector<std::array<float, 2>> ranges;  // itsymb 2, one per bin
};

// One block after its "FEATURE" line; `features` is the library's size
// once rdbin has grown it for the fixed bins.
bin_block read_block(const reader& r, FixedText<200>& line, mdt_library& lib, int features, int ifeat)
{
  if (ifeat < 1 || ifeat > features) io_routines::wrtmsg_fail(413, r.routine, {.I = {ifeat}});
  const auto next = [&] {
    if (!readlinef_(r.fh, line)) io_routines::wrtmsg_fail(261, r.routine, {.S = {r.file}});
  };
  // The name line, of any length, is read and not kept.
  const std::unique_ptr<GString, void (*)(GString*)> name(g_string_new(nullptr),
                                                          [](GString* text) { g_string_free(text, TRUE); });
  if (!dstr_readline_(r.fh, name.get())) io_routines::wrtmsg_fail(261, r.routine, {.S = {r.file}});
  next();
  int counts[2] = {0, 0};
  if (string_routines::str_in(line.view(), counts) != 0 || counts[0] < 0 || counts[0] > max_feature_bins)
    r.unreadable();
  bin_block b;
  b.ifeat = ifeat;
  b.itsymb = counts[1];
  b.n = counts[0];
  // An unregistered feature: its error, and nothing changes.
  if (ifeat > lib.nfeatlib || lib.libfeatures[ifeat - 1].name == nullptr) {
    int ierr = 0;
    mdt_libfeature_itsymb_set_(lib, ifeat, b.itsymb, ierr);
    fail();
  }
  if (b.n == 0) return b;
  const auto symbol = [&] { return trim_right(std::string_view(line.data(), 200).substr(20)); };
  switch (b.itsymb) {
  case 1:
    for (int i = 1; i <= b.n; ++i) {
      next();
      b.symbols.emplace_back(symbol());
    }
    break;
  case 2:
    for (int i = 1; i <= b.n; ++i) {
      next();
      std::array<float, 2> range{0.0f, 0.0f};
      if (i < b.n) {
        if (string_routines::str_rn(line.view(), range) != 0) r.unreadable();
      } else if (b.n > 1) {
        range = b.ranges.back();
      }
      b.ranges.push_back(range);
      b.symbols.emplace_back(symbol());
    }
    break;
  case 3: {
    next();
    float start[2] = {0.0f, 0.0f};
    if (string_routines::str_rn(line.view(), start) != 0) r.unreadable();
    b.x0 = start[0];
    b.dx = start[1];
    break;
  }
  default:
    break;
  }
  return b;
}

// A block's bins into the library.
void store_block(const reader& r, const bin_block& b, mdt_library& lib)
{
  const int ifeat = b.ifeat, n = b.n;
  int ierr = 0;
  mdt_libfeature_itsymb_set_(lib, ifeat, b.itsymb, ierr);
  if (ierr != 0) fail();
  resize_bins(r, lib, ifeat, n);
  if (n == 0) return;
  switch (b.itsymb) {
  case 0:
    for (int i = 1; i < n; ++i) {
      integer_symbol(r, lib, ifeat, i);
      mdt_range_set_(lib, ifeat, i, static_cast<float>(i - 1), static_cast<float>(i));
    }
    mdt_symb_set_str_(lib, ifeat, n, "U");
    mdt_range_set_(lib, ifeat, n, static_cast<float>(n - 1), static_cast<float>(n));
    break;
  case 1:
  case 2:
    for (int i = 1; i <= n; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      mdt_symb_set_str_(lib, ifeat, i, b.symbols[k]);
      if (b.itsymb == 2) mdt_range_set_(lib, ifeat, i, b.ranges[k][0], b.ranges[k][1]);
    }
    break;
  case 3:
    for (int i = 1; i < n; ++i) {
      const float shift = static_cast<float>(i - 1) * b.dx;
      mdt_range_set_(lib, ifeat, i, b.x0 + shift, (b.x0 + b.dx) + shift);
    }
    mdt_symb_set_str_(lib, ifeat, n, "U");
    break;
  default:
    break;
  }
}

// ---- MDT table file ----------------------------------------------------

bool contains(std::string_view line, std::string_view key) { return line.find(key) != std::string_view::npos; }

// The first number of a value line (the blank-padded buffer): plain
// decimal numbers directly, every other free-format spelling through the
// general reader.
bool first_number(std::string_view line, double& value)
{
  const auto begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return false;
  const char* p = line.data() + begin;
  const char* end = line.data() + line.size();
  const bool plain = g_ascii_isdigit(*p) || (*p == '-' && p + 1 < end && g_ascii_isdigit(p[1]));
  if (plain) {
    const auto r = std::from_chars(p, end, value);
    if (r.ec == std::errc() && (r.ptr == end || *r.ptr == ' ' || *r.ptr == '\t')) return true;
  }
  return string_routines::str_d(line, value) == 0;
}

// The axis list after its header; false at the end of the file.
bool read_axes(const reader& r, FixedText<80>& line, trv_mdt& mdt, const mdt_library& lib)
{
  trv_mdt_nfeat_set(mdt, 0);
  while (readlinef_(r.fh, line)) {
    const std::string_view text(line.data(), 80);
    if (trim_right(text.substr(0, 6)).empty()) return true;
    const int axis = mdt.nfeat + 1;
    trv_mdt_nfeat_set_(mdt, axis);
    // An axis whose numbers fail is dropped again: every axis kept names a
    // feature of the library, which the check and the lookups index by.
    int ifeat = 0, nbins = 0;
    if (flag_of([&] {
          ifeat = r.fixed_int(text.substr(6, 6));
          nbins = r.fixed_int(text.substr(12, 6));
          if (ifeat < 1 || ifeat > lib.nfeatlib) io_routines::wrtmsg_fail(413, r.routine, {.I = {ifeat}});
        }) != 0) {
      trv_mdt_nfeat_set_(mdt, axis - 1);
      fail();
    }
    mdt_feature_ifeat_set_(mdt, axis, ifeat);
    const int library_bins = mdt_libfeature_nbins_get_(lib, ifeat);
    if (nbins != library_bins)
      io_routines::wrtmsg_fail(714, r.routine, {.I = {nbins, library_bins, axis, ifeat}});
  }
  return false;
}

// The range list after its header; false at the end of the file.
bool read_ranges(const reader& r, FixedText<80>& line, trv_mdt& mdt)
{
  for (int axis = 1; axis <= mdt.nfeat; ++axis) {
    if (!readlinef_(r.fh, line)) return false;
    int numbers[3] = {0, 0, 0};
    if (string_routines::str_in(line.view(), numbers) != 0) r.unreadable();
    mdt_feature_range_set_(mdt, axis, numbers[1], numbers[2]);
  }
  return true;
}

// The element count of a "MDT TABLE START:" line and the values after it;
// false at the end of the file.
bool read_elements(const reader& r, FixedText<80>& line, trv_mdt& mdt, bool with_values)
{
  const std::string_view field = columns(std::string_view(line.data(), 80), 17, 25);
  if (trim_right(field).empty()) r.unreadable();
  const int n = r.fixed_int(field);
  if (n < 0) r.unreadable();
  const std::int64_t held = mdt.maxelems;
  if (!trv_mdt_nelems_try_set(mdt, n)) r.cannot_allocate("elements of an MDT table", n);
  // Elements that the file may leave unread are 0; those beyond the old
  // block are 0 already.
  const std::int64_t reused = std::min<std::int64_t>(n, held) * trv_mdt_bin_get_size(mdt);
  if (reused > 0) std::memset(mdt.bindata, 0, static_cast<std::size_t>(reused));
  if (!with_values) return true;
  const std::string_view text(line.data(), 80);
  for (int i = 1; i <= n; ++i) {
    if (!readlinef_(r.fh, line)) return false;
    double value = 0.0;
    if (!first_number(text, value)) r.unreadable();
    if (mdt.storage == 1)  // the usual type, stored without the general switch
      static_cast<float*>(mdt.bindata)[i - 1] = mdt_float32(value);
    else
      trv_mdt_bin_set_(mdt, i, value);
  }
  return true;
}

}  // namespace

void rdbin(std::string_view file, mdt_library& lib, const libraries& libs)
{
  OpenFile fh(file, "r");
  const reader r{file, "rdbin", fh};
  // The whole file is read before the library changes.
  const int features = std::max(lib.nfeatlib, fixed_bin_features);
  std::vector<bin_block> blocks;
  FixedText<200> line;
  for (;;) {
    if (!readlinef_(fh, line)) io_routines::wrtmsg_fail(261, r.routine, {.S = {file}});
    const std::string_view text(line.data(), 200);
    if (text.starts_with("END")) break;
    if (text.starts_with("FEATURE"))
      blocks.push_back(read_block(r, line, lib, features, feature_number(text.substr(7))));
  }
  fh.close();
  if (lib.nfeatlib < fixed_bin_features) mdt_libfeatures_extend(lib, fixed_bin_features);
  for (const bin_block& b : blocks) store_block(r, b, lib);
  fixed_bins(lib, libs, r);
}

void initmdtdat(std::string_view file, mdt_library& lib, const libraries& libs) { rdbin(file, lib, libs); }

void rdmdt(std::string_view file, trv_mdt& mdt, const mdt_library& lib)
{
  OpenFile fh(file, "r");
  const reader r{file, "rdmdt", fh};
  FixedText<80> line;
  bool with_values = true;
  bool more = true;
  while (more && readlinef_(fh, line)) {
    const std::string_view text = line.view();
    if (contains(text, "OUTPUT OF PROGRAM:")) with_values = !contains(text, "FAKE");
    if (text == "  #  FEATURE NBINS NAME")
      more = read_axes(r, line, mdt, lib);
    else if (text == "  # ISTART   IEND")
      more = read_ranges(r, line, mdt);
    else if (contains(text, "MDT TABLE START:"))
      more = read_elements(r, line, mdt, with_values);
  }
  fh.close();
}

void alliclsbin(int count, std::span<const float> values, std::span<int> bins, const mdt_library& lib, int ifeat,
                int n)
{
  TRV_ASSERT(count <= static_cast<int>(std::min(values.size(), bins.size())), "mdt_routines");
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(count, 0)); ++i)
    bins[i] = iclsbin_(values[i], lib, ifeat, n);
}

}  // namespace trv::mdt_routines
