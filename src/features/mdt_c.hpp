// The C layer of the MDT code: operations on the feature library
// (objects/memory_mdt_library.hpp) and on MDT tables
// (objects/memory_trv_mdt.hpp). Growth of the entry, bin, axis and element
// arrays, storage of element values in the eight storage types,
// registration of features (the built-in ones included), the check of an
// MDT against the library with its strides, element indices, the bin of a
// value, the template data an MDT needs and the extraction of a density
// row as weights.
//
// Numbering. Feature, axis and bin numbers always count from 1. Operations
// whose names end in an underscore count elements from 1; the others count
// them from 0. No operation checks a feature, axis or bin number against
// the records: callers keep them in range (the readers of mdt_routines
// check what comes from files).
//
// Failures are reported through trv_logerror (class 6 IndexError or 13
// TarvesseError, which fill the error record) and an error flag argument
// (0 ok, 1 error); nothing here throws. Storage requests driven by outside
// counts have a form that can fail (trv_mdt_nelems_try_set and the bin
// resizers, which return false); the others end the run like every record
// allocation when memory is exhausted.
#pragma once

#include "objects/memory_mdt_library.hpp"
#include "objects/memory_trv_mdt.hpp"

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace trv {

// ---- Feature library -------------------------------------------------------

// Grows the library to n entries: capacity max(n + 30, capacity * 3 / 2);
// entries from the old count up to n are empty. The count never falls.
void mdt_libfeatures_extend(mdt_library& lib, int n);

// Registers feature `ifeat` (growing the library to it): a copy of the
// name replaces the previous one; idatfeat, iprot and iattr as given, lattr
// 1 when non-zero. The data items are `items` up to the first value <= 0
// (not stored). Bins and itsymb stay as they were.
void mdt_libfeature_register_items(mdt_library& lib, int ifeat, std::string_view name, int idatfeat, int iprot,
                                   int iattr, int lattr, std::span<const int> items);
// The variadic form: the data-item numbers follow lattr, closed by a value
// <= 0 (the list ends at the last argument in any case).
template <std::same_as<int>... Items>
void trv_mdt_libfeature_register(mdt_library& lib, int ifeat, std::string_view name, int idatfeat, int iprot,
                                 int iattr, int lattr, Items... items)
{
  const int list[] = {items..., 0};
  mdt_libfeature_register_items(lib, ifeat, name, idatfeat, iprot, iattr, lattr, list);
}

// The seventeen built-in features (1, 2, 14, 18-23, 27, 43, 44, 58, 60,
// 62, 63, 67); the library then has 67 entries.
void register_mdt_features_(mdt_library& lib);

// Sets itsymb of a registered feature. An unregistered number (outside the
// library, or an entry without a name): class 6, "Cannot set bins for
// non-existent MDT feature type %d", ierr 1.
void mdt_libfeature_itsymb_set_(mdt_library& lib, int ifeat, int itsymb, int& ierr);

// Resizes the bins to n (n >= 0): symbols beyond n are released, the first
// bins kept, added bins have no symbol and the range [0, 0). False (bins
// unchanged) when the storage cannot be had or n is negative.
[[nodiscard]] bool trv_mdt_libfeature_nbins_set(libfeature& feature, int n);
[[nodiscard]] bool mdt_libfeature_nbins_set_(mdt_library& lib, int ifeat, int n);

// Bin symbols and ranges. The text is copied without trailing blanks; the
// integer written as "%d". A previous symbol is released.
void mdt_symb_set_str_(mdt_library& lib, int ifeat, int ibin, std::string_view text);
void mdt_symb_set_int_(mdt_library& lib, int ifeat, int ibin, int value);
void mdt_range_set_(mdt_library& lib, int ifeat, int ibin, float lower, float upper);

int mdt_libfeature_nbins_get_(const mdt_library& lib, int ifeat);
int mdt_libfeature_idatfeat_get_(const mdt_library& lib, int ifeat);
// A copy of the name replaces the previous one.
void mdt_libfeature_name_set_(mdt_library& lib, int ifeat, std::string_view name);
// Overwrites the ndatfil data items with the first ndatfil values.
void mdt_libfeature_idatfil_set_(mdt_library& lib, int ifeat, std::span<const int> items);

// The first of bins 1..n with lower <= x < upper; none (x not a number
// included): the warning "Undefined value; ..." tagged "iclsbin" and n + 1.
int iclsbin_(float x, const mdt_library& lib, int ifeat, int n);

// Data flags 1..nflags of the MDT's features (flags[0] is item 1) and the
// number of proteins one table entry spans, from the features' protein
// slots.
void irddata_(std::span<std::int32_t> flags, int nfeat, const trv_mdt& mdt, std::int32_t& nprot,
              const mdt_library& lib, int nflags);

// ---- MDT tables ------------------------------------------------------------

// Number of axes: capacity max(n, capacity * 3 / 2, 6); added axes are all
// 0.
void trv_mdt_nfeat_set(trv_mdt& mdt, int n);
void trv_mdt_nfeat_set_(trv_mdt& mdt, int n);

// Number of elements: when n exceeds the capacity, the capacity becomes
// max(n, capacity * 3 / 2) and the block is resized keeping its elements;
// added elements are 0. The block never shrinks. The run ends when the
// storage cannot be had (message 215).
void trv_mdt_nelems_set(trv_mdt& mdt, int n);
void trv_mdt_nelems_set_(trv_mdt& mdt, int n);
// The same for counts read from outside: false, the MDT unchanged, when the
// storage cannot be had. The zeroed block comes from the allocator, so a
// large count commits no memory until its elements are written.
[[nodiscard]] bool trv_mdt_nelems_try_set(trv_mdt& mdt, int n);

// Element width in bytes of the storage type (0 for an unknown type).
int trv_mdt_bin_get_size(const trv_mdt& mdt);
// Stores a value by the storage type: float32 rounded, float64 as is,
// integers truncated toward zero (NaN as 0, beyond 64 bits clamped) with
// their low bits kept. An unknown type stores nothing.
void trv_mdt_bin_set(trv_mdt& mdt, std::int64_t index, double value);
void trv_mdt_bin_set_(trv_mdt& mdt, std::int64_t element, double value);
// The element as a double (0 for an unknown type).
double trv_mdt_bin_get(const trv_mdt& mdt, std::int64_t index);
// A double as storage type 1 keeps it: rounded to single precision, beyond
// the largest float an infinity of its sign (NaN stays NaN).
inline float mdt_float32(double value)
{
  constexpr double largest = std::numeric_limits<float>::max();
  if (value > largest) return std::numeric_limits<float>::infinity();
  if (value < -largest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

void mdt_feature_ifeat_set_(trv_mdt& mdt, int axis, int ifeat);
int mdt_feature_ifeat_get_(const trv_mdt& mdt, int axis);
int mdt_feature_nbins_get_(const trv_mdt& mdt, int axis);
void mdt_feature_range_set_(trv_mdt& mdt, int axis, int istart, int iend);
void mdt_feature_range_get_(const trv_mdt& mdt, int axis, int& istart, int& iend);

// Checks the axes against the library: istart <= 0 becomes 1, iend <= 0
// the feature's bin count; an empty MDT, iend < istart or a range beyond
// the library's bins fail (class 13, ierr 1). On success the strides.
// A complete table beyond 2^31 - 1 elements fails as well (it could be
// neither held nor indexed).
void ichkmdt_(const mdt_library& lib, trv_mdt& mdt, int& ierr);
// The strides (last axis 1); returns the element count of a complete table.
int pindmdt(trv_mdt& mdt);
// The 0-based element of library bins bins[0..nfeat-1].
std::int64_t indmdt(std::span<const int> bins, const mdt_feature* features, int nfeat);

// The dependent feature's row at the independent bins bins[0..nfeat-2]:
// count = bins of the last axis; weights[0..count-1]. bins[nfeat-1] is
// left at the last bin tried. Failures: nbinlast differs from the count
// (class 13, "nbinx <> ix1"), an element outside the table (class 6, after
// the weights before it are stored).
void pdf_weights_from_mdt_(const trv_mdt& mdt, std::span<float> weights, std::span<int> bins, int& count, int& ierr);

}  // namespace trv
