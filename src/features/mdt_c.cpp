// The C layer of the MDT code (see mdt_c.hpp).
#include "features/mdt_c.hpp"

#include "objects/array.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/cstring_routines.hpp"

#include <tarvesse/log.h>

#include <glib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace trv {
namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

// Feature numbers count from 1, so feature 1 is libfeatures[0]. Nothing checks ifeat here: the
// caller keeps it within 1..nfeatlib.
libfeature& entry(mdt_library& lib, int ifeat) { return lib.libfeatures[ifeat - 1]; }
const libfeature& entry(const mdt_library& lib, int ifeat) { return lib.libfeatures[ifeat - 1]; }
// Both the feature and the bin number count from 1, so bin 1 of feature 3 is
// libfeatures[2].bins[0].
mdt_bin& bin(mdt_library& lib, int ifeat, int ibin) { return entry(lib, ifeat).bins[ibin - 1]; }

std::string_view trim_right(std::string_view text)
{
  // Only blanks are trimmed, not tabs. "ABC  " gives "ABC"; text that is empty or all blanks gives
  // an empty view.
  const auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

void set_symbol(mdt_bin& b, char* symbol)
{
  // The bin takes ownership of `symbol` and releases the old one. g_free ignores null, so a bin
  // that never had a symbol is fine.
  g_free(b.symb);
  b.symb = symbol;
}

// Element widths by storage type 1-8.
int width_of(std::int32_t storage)
{
  // The position is storage - 1, in the same order as the switches in trv_mdt_bin_set and
  // trv_mdt_bin_get: float, double, int32, uint32, int16, uint16, int8, uint8.
  static constexpr int widths[] = {4, 8, 4, 4, 2, 2, 1, 1};
  return storage >= 1 && storage <= 8 ? widths[storage - 1] : 0;
}

// Truncation toward zero into 64 bits: NaN gives 0, values beyond the
// range the nearest 64-bit integer.
std::int64_t truncated(double value)
{
  // NaN goes first because every comparison with NaN is false, so it would reach the cast, whose
  // result on NaN is undefined.
  if (std::isnan(value)) return 0;
  // The literal rounds to 2^63, which is already outside int64. Using >= therefore sends every
  // value that cannot be cast to the clamp.
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  // The cast truncates toward zero: -2.7 gives -2 and 2.7 gives 2.
  return static_cast<std::int64_t>(value);
}

template <class T>
void store(void* data, std::int64_t index, T value)
{
  // memcpy makes the alignment of `data` irrelevant. The index counts elements and is scaled by
  // sizeof(T) in 64 bits.
  std::memcpy(static_cast<char*>(data) + index * static_cast<std::int64_t>(sizeof(T)), &value, sizeof(T));
}

template <class T>
double load(const void* data, std::int64_t index)
{
  T value;
  std::memcpy(&value, static_cast<const char*>(data) + index * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
  return static_cast<double>(value);
}

// A zeroed block of `count` items of `size` bytes holding the first `kept`
// items of `old`; null when it cannot be had. The zeroed memory comes from
// the allocator, so untouched pages of a large block are never committed.
void* zeroed_copy(const void* old, std::int64_t kept, std::int64_t count, std::size_t size)
{
  // A negative count wraps to a huge unsigned value here; the test on the next line rejects it
  // along with requests above half the gsize range, without trying to allocate.
  const auto bytes = static_cast<std::uint64_t>(count) * size;
  if (count < 0 || bytes > std::numeric_limits<gsize>::max() / 2) return nullptr;
  void* block = g_try_malloc0(static_cast<gsize>(bytes));
  // Only the first `kept` items are copied, and the rest stays zero from g_try_malloc0. The caller
  // keeps kept <= count and makes sure `old` holds that many items.
  if (block != nullptr && kept > 0) std::memcpy(block, old, static_cast<std::size_t>(kept) * size);
  return block;
}

struct builtin {
  int number;
  const char* name;
  int idatfeat, iprot;
  bool structure_data;  // data items 1 (structures) and 13 (dihedral angles)
};

}  // namespace

// ---- Feature library -------------------------------------------------------

void mdt_libfeatures_extend(mdt_library& lib, int n)
{
  // Capacity grows only when n exceeds it. For example, capacity 40 and n = 41 give max(71, 60) =
  // 71, capped at the int32 maximum.
  if (n > lib.maxfeatlib) {
    const std::int64_t wanted = std::max<std::int64_t>(std::int64_t{n} + 30, lib.maxfeatlib * std::int64_t{3} / 2);
    const auto capacity = static_cast<int>(std::min(int32_max, wanted));
    // g_renew ends the run when memory is exhausted, so there is no failure path here.
    lib.libfeatures = g_renew(libfeature, lib.libfeatures, capacity);
    lib.maxfeatlib = capacity;
  }
  // The count never falls. Entries between the old count and n are reset to libfeature{}, so their
  // names are null, which is how mdt_libfeature_itsymb_set_ tells them from registered ones.
  if (n <= lib.nfeatlib) return;
  std::fill(lib.libfeatures + lib.nfeatlib, lib.libfeatures + n, libfeature{});
  lib.nfeatlib = n;
}

void mdt_libfeature_register_items(mdt_library& lib, int ifeat, std::string_view name, int idatfeat, int iprot,
                                   int iattr, int lattr, std::span<const int> items)
{
  // The library grows only when ifeat lies beyond the count; ifeat <= 0 is not checked.
  if (ifeat > lib.nfeatlib) mdt_libfeatures_extend(lib, ifeat);
  libfeature& f = entry(lib, ifeat);
  g_free(f.name);
  f.name = cstring_from_fixed_(name);
  f.idatfeat = idatfeat;
  f.iprot = iprot;
  f.iattr = iattr;
  // Any non-zero lattr is stored as 1.
  f.lattr = lattr != 0 ? 1 : 0;
  // The item list ends at the first value <= 0. For {1, 13, 0} the count is 2. The variadic form
  // always appends a 0.
  const auto end = std::ranges::find_if(items, [](int item) { return item <= 0; });
  const auto count = static_cast<int>(end - items.begin());
  // The old list is released before the new one is allocated. A count of 0 leaves idatfil null,
  // and the copy then writes nothing.
  g_free(f.idatfil);
  f.idatfil = count > 0 ? g_new(std::int32_t, count) : nullptr;
  std::copy(items.begin(), end, f.idatfil);
  f.ndatfil = count;
}

void register_mdt_features_(mdt_library& lib)
{
  // Each number is both the feature number and its library position. The highest is 67, so
  // registration grows the library to 67 entries, and unlisted numbers stay empty.
  static constexpr builtin table[] = {
      {1, "RESIDUE TYPE OF A (1)", 9, 1, false},
      {2, "RESIUDE TYPE OF B (2)", 9, 2, false},
      {14, "RESIDUE NGH DIFF A-B (14)", 9, 3, false},
      {18, "CHI1 CLASS IN A (18)", 18, 1, true},
      {19, "CHI1 CLASS IN B (19)", 18, 2, true},
      {20, "CHI2 CLASS IN A (20)", 19, 1, true},
      {21, "CHI2 CLASS IN B (21)", 19, 2, true},
      {22, "CHI3 CLASS IN A (22)", 20, 1, true},
      {23, "CHI3 CLASS IN B (23)", 20, 2, true},
      {27, "CHI4 CLASS IN B (27)", 21, 2, true},
      {43, "MAINCHAIN CONFORMATION (RAMACHANDRAN) IN A (43)", 12, 1, true},
      {44, "MAINCHAIN CONFORMATION (RAMACHANDRAN) IN B (44)", 12, 2, true},
      {58, "PHI CLASS IN A (58)", 23, 1, true},
      {60, "PSI CLASS IN A (60)", 24, 1, true},
      {62, "OMEGA CLASS IN A (62)", 25, 1, true},
      {63, "OMEGA CLASS IN B (63)", 25, 2, true},
      {67, "RESIDUE TYPE AT DELTA I IN B (67)", 9, 2, false},
  };
  for (const builtin& b : table) {
    // Feature 14 gets data items 1 and 4, the structure-data features get 1 and 13, and the rest
    // get no items. All get iattr 1 and lattr 0.
    if (b.number == 14)
      trv_mdt_libfeature_register(lib, b.number, b.name, b.idatfeat, b.iprot, 1, 0, 1, 4, 0);
    else if (b.structure_data)
      trv_mdt_libfeature_register(lib, b.number, b.name, b.idatfeat, b.iprot, 1, 0, 1, 13, 0);
    else
      trv_mdt_libfeature_register(lib, b.number, b.name, b.idatfeat, b.iprot, 1, 0, 0);
  }
}

void mdt_libfeature_itsymb_set_(mdt_library& lib, int ifeat, int itsymb, int& ierr)
{
  ierr = 0;
  // Besides the range, the check needs a name, so gaps left empty by mdt_libfeatures_extend are
  // rejected too.
  if (ifeat < 1 || ifeat > lib.nfeatlib || entry(lib, ifeat).name == nullptr) {
    trv_logerror("mdt_libfeature_itsymb_set", 6, "Cannot set bins for non-existent MDT feature type %d", ifeat);
    ierr = 1;
    return;
  }
  entry(lib, ifeat).itsymb = itsymb;
}

bool trv_mdt_libfeature_nbins_set(libfeature& feature, int n)
{
  // A negative n is rejected before anything changes.
  if (n < 0) return false;
  const int kept = std::min(n, feature.nbins);
  mdt_bin* bins = feature.bins;
  if (n != feature.nbins) {
    // The new bins come zeroed, so they have no symbol and the range [0, 0).
    bins = static_cast<mdt_bin*>(zeroed_copy(feature.bins, kept, n, sizeof(mdt_bin)));
    // g_try_malloc0 of zero bytes gives null, so for n = 0 null is no failure. The old bins are
    // then freed and `bins` becomes null.
    if (bins == nullptr && n > 0) return false;
  }
  // Symbols are released only after the new block exists, so a failed request leaves the feature
  // untouched. Shrinking from 5 to 3 releases the symbols at indices 3 and 4.
  for (int b = n; b < feature.nbins; ++b) g_free(feature.bins[b].symb);
  // When n equals nbins the same block is kept and nothing is freed.
  if (bins != feature.bins) g_free(feature.bins);
  feature.bins = bins;
  feature.nbins = n;
  return true;
}

bool mdt_libfeature_nbins_set_(mdt_library& lib, int ifeat, int n)
{
  return trv_mdt_libfeature_nbins_set(entry(lib, ifeat), n);
}

void mdt_symb_set_str_(mdt_library& lib, int ifeat, int ibin, std::string_view text)
{
  const std::string_view kept = trim_right(text);
  set_symbol(bin(lib, ifeat, ibin), cstring_from_fixed_(kept));
}

void mdt_symb_set_int_(mdt_library& lib, int ifeat, int ibin, int value)
{
  // The string from g_strdup_printf becomes the bin's own symbol.
  set_symbol(bin(lib, ifeat, ibin), g_strdup_printf("%d", value));
}

void mdt_range_set_(mdt_library& lib, int ifeat, int ibin, float lower, float upper)
{
  mdt_bin& b = bin(lib, ifeat, ibin);
  b.lower = lower;
  b.upper = upper;
}

int mdt_libfeature_nbins_get_(const mdt_library& lib, int ifeat) { return entry(lib, ifeat).nbins; }

int mdt_libfeature_idatfeat_get_(const mdt_library& lib, int ifeat) { return entry(lib, ifeat).idatfeat; }

void mdt_libfeature_name_set_(mdt_library& lib, int ifeat, std::string_view name)
{
  libfeature& f = entry(lib, ifeat);
  g_free(f.name);
  f.name = cstring_from_fixed_(name);
}

void mdt_libfeature_idatfil_set_(mdt_library& lib, int ifeat, std::span<const int> items)
{
  libfeature& f = entry(lib, ifeat);
  // At most ndatfil values and at most items.size() are copied; idatfil is never resized. A
  // negative ndatfil counts as 0.
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(f.ndatfil, 0)), items.size());
  std::copy_n(items.begin(), n, f.idatfil);
}

int iclsbin_(float x, const mdt_library& lib, int ifeat, int n)
{
  const libfeature& f = entry(lib, ifeat);
  // Only the first n bins are searched, not nbins, so the caller keeps n <= nbins. The intervals
  // are half-open: with bins [0,1) and [1,2), x = 1 lands in bin 2. A NaN fails every comparison
  // and falls through to n + 1.
  for (int b = 0; b < n; ++b)
    if (f.bins[b].lower <= x && x < f.bins[b].upper) return b + 1;
  // The warning shows the first bin's bounds, with 0 when the feature has no bins.
  const double lower = f.nbins > 0 ? f.bins[0].lower : 0.0;
  const double upper = f.nbins > 0 ? f.bins[0].upper : 0.0;
  trv_logwarning("iclsbin", "Undefined value; X,x1,x2,n,bin: %f %f %f %d", static_cast<double>(x), lower, upper, n + 1);
  return n + 1;
}

void irddata_(std::span<std::int32_t> flags, int nfeat, const trv_mdt& mdt, std::int32_t& nprot,
              const mdt_library& lib, int nflags)
{
  // Flags are cleared only up to nflags, clamped to the span; item numbers beyond that are ignored
  // below.
  const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(nflags, 0, static_cast<std::int64_t>(flags.size())));
  std::fill_n(flags.begin(), n, 0);
  // The index is iprot 1..5, so slot[0] stays unused; iprot values outside 1..5 mark nothing.
  bool slot[6] = {};
  for (int k = 0; k < nfeat; ++k) {
    const libfeature& f = entry(lib, mdt.features[k].ifeat);
    for (int d = 0; d < f.ndatfil; ++d)
      if (f.idatfil[d] >= 1 && static_cast<std::size_t>(f.idatfil[d]) <= n) flags[f.idatfil[d] - 1] = 1;
    if (f.iprot >= 1 && f.iprot <= 5) slot[f.iprot] = true;
  }
  // Features in slots 3 and 4 together give 3, slot 3 alone gives 2, and a single one of slots 1,
  // 2 or 4 (or none) gives 1.
  if ((slot[1] && slot[2] && slot[4]) || (slot[3] && slot[4]) || (slot[3] && slot[5]) || (slot[2] && slot[5]))
    nprot = 3;
  else if ((slot[1] && slot[2]) || (slot[1] && slot[4]) || (slot[2] && slot[4]) || slot[3] || slot[5])
    nprot = 2;
  else
    nprot = 1;
}

// ---- MDT tables ------------------------------------------------------------

void trv_mdt_nfeat_set(trv_mdt& mdt, int n)
{
  TRV_ASSERT(n >= 0, "mdt_c");
  if (n > mdt.maxfeat) {
    // The capacity is at least 6. Capacity 0 with n = 2 gives 6; capacity 6 with n = 7 gives 9.
    const auto capacity = static_cast<int>(std::min(
        int32_max, std::max<std::int64_t>({std::int64_t{n}, mdt.maxfeat * std::int64_t{3} / 2, std::int64_t{6}})));
    mdt.features = g_renew(mdt_feature, mdt.features, capacity);
    mdt.maxfeat = capacity;
  }
  // Shrinking keeps the capacity and only lowers the count. Growing again within the capacity
  // resets the re-added axes to zero.
  if (n > mdt.nfeat) std::fill(mdt.features + mdt.nfeat, mdt.features + n, mdt_feature{});
  mdt.nfeat = n;
}

void trv_mdt_nfeat_set_(trv_mdt& mdt, int n) { trv_mdt_nfeat_set(mdt, n); }

bool trv_mdt_nelems_try_set(trv_mdt& mdt, int n)
{
  if (n < 0) return false;
  // Memory is reallocated only above the capacity. Lowering n and raising it again within the
  // capacity shows the old values again, since only a reallocation zeroes.
  if (n > mdt.maxelems) {
    const auto capacity = std::min(int32_max, std::max<std::int64_t>(n, mdt.maxelems * std::int64_t{3} / 2));
    // The width comes from the current storage type, with at least 1 byte per element when the
    // type is unknown.
    const auto width = static_cast<std::size_t>(std::max(width_of(mdt.storage), 1));
    // All maxelems old elements are kept, not just nelems. Capacity 100 with n = 120 gives 150.
    void* block = zeroed_copy(mdt.bindata, mdt.maxelems, capacity, width);
    // On failure bindata, maxelems and nelems all stay as they were.
    if (block == nullptr) return false;
    g_free(mdt.bindata);
    mdt.bindata = block;
    mdt.maxelems = static_cast<std::int32_t>(capacity);
  }
  mdt.nelems = n;
  return true;
}

void trv_mdt_nelems_set(trv_mdt& mdt, int n)
{
  TRV_ASSERT(n >= 0, "mdt_c");
  if (!trv_mdt_nelems_try_set(mdt, n))
    memory_array::storage_failed("trv_mdt_nelems_set", "bindata", alloc_failure::stop);
}

void trv_mdt_nelems_set_(trv_mdt& mdt, int n) { trv_mdt_nelems_set(mdt, n); }

int trv_mdt_bin_get_size(const trv_mdt& mdt) { return width_of(mdt.storage); }

void trv_mdt_bin_set(trv_mdt& mdt, std::int64_t index, double value)
{
  void* data = mdt.bindata;
  // The index counts from 0 and is not checked; the caller keeps it below maxelems. The narrowing
  // integer casts keep the low bits: 300.7 stored as type 8 truncates to 300 and keeps 44.
  switch (mdt.storage) {
  case 1: store(data, index, mdt_float32(value)); break;
  case 2: store(data, index, value); break;
  case 3: store(data, index, static_cast<std::int32_t>(truncated(value))); break;
  case 4: store(data, index, static_cast<std::uint32_t>(truncated(value))); break;
  case 5: store(data, index, static_cast<std::int16_t>(truncated(value))); break;
  case 6: store(data, index, static_cast<std::uint16_t>(truncated(value))); break;
  case 7: store(data, index, static_cast<std::int8_t>(truncated(value))); break;
  case 8: store(data, index, static_cast<std::uint8_t>(truncated(value))); break;
  default: break;
  }
}

// In the underscore form element 1 is index 0.
void trv_mdt_bin_set_(trv_mdt& mdt, std::int64_t element, double value) { trv_mdt_bin_set(mdt, element - 1, value); }

double trv_mdt_bin_get(const trv_mdt& mdt, std::int64_t index)
{
  const void* data = mdt.bindata;
  switch (mdt.storage) {
  // Every integer type here converts to double exactly.
  case 1: return load<float>(data, index);
  case 2: return load<double>(data, index);
  case 3: return load<std::int32_t>(data, index);
  case 4: return load<std::uint32_t>(data, index);
  case 5: return load<std::int16_t>(data, index);
  case 6: return load<std::uint16_t>(data, index);
  case 7: return load<std::int8_t>(data, index);
  case 8: return load<std::uint8_t>(data, index);
  default: return 0.0;
  }
}

// Axis numbers count from 1, and nothing checks them against nfeat.
void mdt_feature_ifeat_set_(trv_mdt& mdt, int axis, int ifeat) { mdt.features[axis - 1].ifeat = ifeat; }
int mdt_feature_ifeat_get_(const trv_mdt& mdt, int axis) { return mdt.features[axis - 1].ifeat; }
int mdt_feature_nbins_get_(const trv_mdt& mdt, int axis) { return mdt.features[axis - 1].nbins; }

void mdt_feature_range_set_(trv_mdt& mdt, int axis, int istart, int iend)
{
  mdt.features[axis - 1].istart = istart;
  mdt.features[axis - 1].iend = iend;
}

void mdt_feature_range_get_(const trv_mdt& mdt, int axis, int& istart, int& iend)
{
  istart = mdt.features[axis - 1].istart;
  iend = mdt.features[axis - 1].iend;
}

void ichkmdt_(const mdt_library& lib, trv_mdt& mdt, int& ierr)
{
  constexpr const char* routine = "ichkmdt";
  ierr = 0;
  if (mdt.nfeat <= 0) {
    trv_logerror(routine, 13,
                 "MDT contains no features - perhaps you tried to read in a file\nwhich was not in MDT format?");
    ierr = 1;
    return;
  }
  for (int k = 0; k < mdt.nfeat; ++k) {
    mdt_feature& a = mdt.features[k];
    // The defaults are written back into the MDT. A feature whose library entry has 20 bins, with
    // istart 0 and iend 0, becomes bins 1..20 with nbins 20.
    if (a.istart <= 0) a.istart = 1;
    if (a.iend <= 0) a.iend = entry(lib, a.ifeat).nbins;
    // nbins can be <= 0 here when iend < istart. The second loop rejects such an axis before its
    // count enters the product.
    a.nbins = a.iend - a.istart + 1;
  }
  std::int64_t elements = 1;
  for (int k = 0; k < mdt.nfeat; ++k) {
    const mdt_feature& a = mdt.features[k];
    const int library_bins = entry(lib, a.ifeat).nbins;
    if (a.iend < a.istart) {
      trv_logerror(routine, 13,
                   "End of bin (%d) is less than start (%d)\nfor feature number %d (%d).\n"
                   "Check the MDT file and your bin file.",
                   a.iend, a.istart, k, a.ifeat);
      ierr = 1;
      return;
    }
    if (a.iend > library_bins || a.istart > library_bins) {
      trv_logerror(routine, 13,
                   "Bin start (%d) and/or end (%d) are\ngreater than the bin size (%d).\n"
                   "Check the MDT file and your bin file.",
                   a.istart, a.iend, library_bins);
      ierr = 1;
      return;
    }
    // The product saturates at 2^31, so it cannot overflow and still reads as too large. Three
    // axes of 2000 bins reach 8e9, which is clamped and then rejected.
    elements = std::min(elements * a.nbins, int32_max + 1);
  }
  if (elements > int32_max) {
    trv_logerror(routine, 13, "MDT of more than %lld elements cannot be held", static_cast<long long>(int32_max));
    ierr = 1;
    return;
  }
  // Strides are computed only after every check has passed; the returned count is not used.
  pindmdt(mdt);
}

int pindmdt(trv_mdt& mdt)
{
  // The last axis varies fastest, so each axis's stride is the product of the bin counts of the
  // axes after it. For bin counts {3, 4, 5} the strides are {20, 5, 1} and the result is 60.
  std::int64_t stride = 1;
  for (int k = mdt.nfeat - 1; k >= 0; --k) {
    mdt.features[k].stride = static_cast<std::int32_t>(std::min(stride, int32_max));
    stride = std::min(stride * mdt.features[k].nbins, int32_max);
  }
  return static_cast<int>(stride);
}

std::int64_t indmdt(std::span<const int> bins, const mdt_feature* features, int nfeat)
{
  // The bins are library bin numbers, so each axis subtracts its istart, and the last axis has
  // stride 1. nfeat must be at least 1. With istart 1 everywhere, strides {20, 5, 1} and bins {2,
  // 3, 4}, the index is 20 + 10 + 3 = 33.
  std::int64_t index = bins[nfeat - 1] - features[nfeat - 1].istart;
  for (int k = 0; k < nfeat - 1; ++k)
    index += std::int64_t{bins[k] - features[k].istart} * features[k].stride;
  return index;
}

void pdf_weights_from_mdt_(const trv_mdt& mdt, std::span<float> weights, std::span<int> bins, int& count, int& ierr)
{
  constexpr const char* routine = "pdf_weights_from_mdt";
  ierr = 0;
  // The last axis is the dependent one whose row is read; the MDT needs at least one axis.
  const mdt_feature& last = mdt.features[mdt.nfeat - 1];
  count = last.iend - last.istart + 1;
  if (mdt.nbinlast != count) {
    trv_logerror(routine, 13, "nbinx <> ix1: %d %d", mdt.nbinlast, count);
    ierr = 1;
    return;
  }
  // The buffers are asserted to hold count weights and nfeat bins before anything is written.
  TRV_ASSERT(weights.size() >= static_cast<std::size_t>(std::max(count, 0)) &&
                 bins.size() >= static_cast<std::size_t>(mdt.nfeat),
             "mdt_c");
  // j walks the library bins of the last axis, and w is the matching 0-based position in weights.
  for (int j = last.istart, w = 0; j <= last.iend; ++j, ++w) {
    bins[mdt.nfeat - 1] = j;
    const std::int64_t index = indmdt(bins, mdt.features, mdt.nfeat);
    // The index is checked against nelems rather than maxelems, and the weights before it are
    // already stored.
    if (index < 0 || index >= mdt.nelems) {
      trv_logerror(routine, 6, "MDT index is out of range: %lld %d", static_cast<long long>(index), mdt.nelems);
      ierr = 1;
      return;
    }
    // mdt_float32 turns values beyond the float range into infinities instead of leaving an
    // undefined conversion.
    weights[w] = mdt_float32(trv_mdt_bin_get(mdt, index));
  }
}

}  // namespace trv
