// Arrays of one to four dimensions: the one container for every array
// member of a record and for the working arrays of commands.
//
// trv::Array<T, Rank> is standard-layout and IS the array descriptor of the
// exported interface (<tarvesse/arrays.h>): a trv_array_descriptor (base,
// element length, reserved, flags, rank, reserved) followed by one
// trv_array_dim (extent, byte stride, lower bound) per dimension, every field
// 64 bits. A record holds its arrays in place, so the address of a member is
// the address of its descriptor and the exported accessors reach the data
// without copying.
//
// An array is unallocated (no storage, no bounds) or allocated with a lower
// and upper bound per dimension, signed 32-bit, at least one element in
// every dimension, first index varying fastest. Elements are addressed by
// their inside indices, a(i), a(i, j), ... Element types:
//   std::int8_t, std::int16_t, std::int32_t, std::int64_t   empty value 0
//   float, double                                           empty value 0.0
//   trv::logical (32 bits, true written as -1)              empty value false
//   trv::FixedText<n> (a text array of text length n)       empty value blanks
//   records (arrays of entries)                             empty value T{}
//
// resize() is the one allocation request: new bounds, keep switch, and the
// routine and array names that message 215 reports. It leaves an array with
// the same bounds untouched, gives it new storage filled with the empty
// value and copies back the overlap when asked, or fails:
//   upper < lower in any dimension   215 code 3, run ends (finish_abort)
//   storage cannot be obtained       215 code 2, run ends (finish_error), or,
//                                    for a request made with
//                                    alloc_failure::report, trv::fail()
//   the array is damaged             215 code 1, run ends (finish_error)
// A size that does not fit (2^31 or more elements, or bytes beyond 64 bits)
// is a failed storage request; nothing wraps around.
#pragma once

#include <tarvesse/arrays.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace trv {

// The 32-bit logical of the records: false is 0, true is written as -1 (all
// bits set), and any value whose lowest bit is set reads as true.
struct logical {
  std::int32_t bits = 0;

  constexpr logical() noexcept = default;
  constexpr logical(bool value) noexcept : bits(value ? -1 : 0) {}  // NOLINT: implicit by design
  static constexpr logical from_bits(std::int32_t raw) noexcept
  {
    logical l;
    l.bits = raw;
    return l;
  }
  constexpr operator bool() const noexcept { return (bits & 1) != 0; }  // NOLINT: implicit by design
};
static_assert(sizeof(logical) == 4 && std::is_trivially_copyable_v<logical>);

// Inclusive bounds of one dimension.
struct Bounds {
  std::int32_t lower;
  std::int32_t upper;
  friend constexpr bool operator==(Bounds, Bounds) noexcept = default;
};

// What a failed storage request does after writing message 215 (code 2).
enum class alloc_failure {
  stop,    // the run ends through finish_error
  report,  // trv::fail(), the array unallocated (nothing retained) or
           // exactly as it was (an overlap was to be retained)
};

namespace memory_array {

// Out-of-line pieces shared by every Array (memory_array.cpp).
void* obtain_storage(std::size_t bytes) noexcept;  // nullptr when it cannot
// The same, all bytes zero: large blocks come zeroed from the system, so
// this spares clearing them a second time.
void* obtain_zeroed_storage(std::size_t bytes) noexcept;
void release_storage(void* storage) noexcept;
[[noreturn, gnu::cold]] void bad_bounds(std::string_view routine, std::string_view name);
[[noreturn, gnu::cold]] void damaged_array(std::string_view routine, std::string_view name);
[[noreturn, gnu::cold]] void storage_failed(std::string_view routine, std::string_view name,
                                            alloc_failure on_failure);

// Test hook: the storage request after the next `skip` successful ones
// fails, as if memory were exhausted. Affects array storage only.
void fail_next_allocation(int skip = 0) noexcept;

// Storage in bulk. While a bulk_storage scope is open on a thread, the
// storage requests made there (obtain_storage, obtain_zeroed_storage, so
// every array resize) are carved one after another from large blocks of
// fresh, zeroed memory, mapped in 2 MiB pages where the system allows,
// instead of coming from the C heap: the many arrays of one large record
// then cost a few page faults instead of one per 4 KiB. A block is
// returned to the system when its last piece is released and no scope
// carves from it any more; a released piece is not reused before (the
// whole 2 MiB pages inside it go back at once). So open a scope only
// around the sizing of one large record whose arrays live and are
// released together. A scope whose expected bytes are below the least
// bulk size (1 MiB) changes nothing; scopes nest (the innermost carves).
// release_storage takes pieces and heap storage alike.
class bulk_storage {
public:
  explicit bulk_storage(std::size_t expected_bytes) noexcept;
  ~bulk_storage();
  bulk_storage(const bulk_storage&) = delete;
  bulk_storage& operator=(const bulk_storage&) = delete;

private:
  friend void* obtain_storage(std::size_t bytes) noexcept;
  friend void* obtain_zeroed_storage(std::size_t bytes) noexcept;
  // A piece of `bytes` from the innermost scope's block (a new block when
  // it lacks room); heap storage when no block can be mapped.
  static void* carve(std::size_t bytes) noexcept;

  bulk_storage* outer_ = nullptr;
  bool active_ = false;
  char* block_ = nullptr;  // the block carved from; null before the first piece
  char* next_ = nullptr;   // its next free byte
  char* end_ = nullptr;    // its end
  std::size_t block_bytes_ = 0;
};
// Test hooks: the least expected size at which a scope carves (0: every
// scope; returns the one it replaces), and the blocks mapped and not yet
// returned.
std::size_t set_bulk_storage_least(std::size_t bytes) noexcept;
std::size_t bulk_blocks_mapped() noexcept;

}  // namespace memory_array

template <class T, int Rank>
struct Array {
  static_assert(Rank >= 1 && Rank <= 4, "arrays have one to four dimensions");

  // The descriptor; read it through the members below.
  trv_array_descriptor desc;
  trv_array_dim dim[Rank];

  static constexpr int rank = Rank;
  using element_type = T;

  Array() noexcept : desc{nullptr, static_cast<std::int64_t>(sizeof(T)), 0, 0, Rank, 0}, dim{} {}
  ~Array() { release(); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  // Moving hands the storage over whole; the source becomes unallocated.
  Array(Array&& other) noexcept : desc(other.desc) { take_dims(other); }
  Array& operator=(Array&& other) noexcept
  {
    if (this != &other) {
      release();
      desc = other.desc;
      take_dims(other);
    }
    return *this;
  }

  // --- state ---------------------------------------------------------------

  bool allocated() const noexcept { return (desc.flags & TRV_ARRAY_ALLOCATED) != 0; }
  // Bounds of dimension d (1..Rank) of an allocated array.
  std::int32_t lbound(int d = 1) const noexcept { return static_cast<std::int32_t>(dim[d - 1].lower); }
  std::int32_t ubound(int d = 1) const noexcept
  {
    return static_cast<std::int32_t>(dim[d - 1].lower + dim[d - 1].extent - 1);
  }
  // Extent of dimension d; 0 when unallocated.
  std::int32_t extent(int d = 1) const noexcept { return static_cast<std::int32_t>(dim[d - 1].extent); }
  std::array<Bounds, Rank> bounds() const noexcept
  {
    std::array<Bounds, Rank> b{};
    for (int d = 1; d <= Rank; ++d) b[d - 1] = {lbound(d), ubound(d)};
    return b;
  }
  // Number of elements; 0 when unallocated.
  std::int64_t count() const noexcept
  {
    if (!allocated()) return 0;
    std::int64_t n = 1;
    for (const auto& x : dim) n *= x.extent;
    return n;
  }

  // --- elements ------------------------------------------------------------

  // First element (all indices at their lower bounds); nullptr when unallocated.
  T* data() noexcept { return static_cast<T*>(desc.base); }
  const T* data() const noexcept { return static_cast<const T*>(desc.base); }
  // Every element in storage order (first index fastest).
  std::span<T> elements() noexcept { return {data(), static_cast<std::size_t>(count())}; }
  std::span<const T> elements() const noexcept { return {data(), static_cast<std::size_t>(count())}; }

  // Element at inside indices; not checked against the bounds.
  T& operator()(std::int32_t i) noexcept requires(Rank == 1) { return *at(offset(0, i)); }
  const T& operator()(std::int32_t i) const noexcept requires(Rank == 1) { return *at(offset(0, i)); }
  T& operator()(std::int32_t i, std::int32_t j) noexcept requires(Rank == 2)
  {
    return *at(offset(0, i) + offset(1, j));
  }
  const T& operator()(std::int32_t i, std::int32_t j) const noexcept requires(Rank == 2)
  {
    return *at(offset(0, i) + offset(1, j));
  }
  T& operator()(std::int32_t i, std::int32_t j, std::int32_t k) noexcept requires(Rank == 3)
  {
    return *at(offset(0, i) + offset(1, j) + offset(2, k));
  }
  const T& operator()(std::int32_t i, std::int32_t j, std::int32_t k) const noexcept requires(Rank == 3)
  {
    return *at(offset(0, i) + offset(1, j) + offset(2, k));
  }
  T& operator()(std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t l) noexcept requires(Rank == 4)
  {
    return *at(offset(0, i) + offset(1, j) + offset(2, k) + offset(3, l));
  }
  const T& operator()(std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t l) const noexcept
      requires(Rank == 4)
  {
    return *at(offset(0, i) + offset(1, j) + offset(2, k) + offset(3, l));
  }

  // --- allocation ----------------------------------------------------------

  // Gives the array the bounds `want` (see the file comment). keep retains
  // the elements whose indices lie inside both the old and the new bounds.
  void resize(const std::array<Bounds, Rank>& want, bool keep, std::string_view routine,
              std::string_view name, alloc_failure on_failure = alloc_failure::stop)
  {
    resize_impl(want, keep, routine, name, on_failure);
  }
  // One dimension: bounds lower..upper; the caller chooses what a failed
  // storage request does.
  void resize(std::int32_t lower, std::int32_t upper, bool keep, std::string_view routine,
              std::string_view name, alloc_failure on_failure = alloc_failure::stop) requires(Rank == 1)
  {
    resize_impl({Bounds{lower, upper}}, keep, routine, name, on_failure);
  }

  // Releases the storage; the array becomes unallocated. Used by the
  // records' dealloc operations; harmless on an unallocated array.
  void release() noexcept
  {
    if (desc.base != nullptr) {
      if constexpr (!std::is_trivially_destructible_v<T>) std::destroy_n(data(), count());
      memory_array::release_storage(desc.base);
    }
    desc.base = nullptr;
    desc.flags &= ~std::int64_t{TRV_ARRAY_ALLOCATED};
    for (auto& x : dim) x = {};
  }

private:
  std::int64_t offset(int d, std::int32_t index) const noexcept
  {
    return (static_cast<std::int64_t>(index) - dim[d].lower) * dim[d].stride;
  }
  T* at(std::int64_t byte_offset) const noexcept
  {
    return reinterpret_cast<T*>(static_cast<char*>(desc.base) + byte_offset);
  }
  void take_dims(Array& other) noexcept
  {
    std::copy(std::begin(other.dim), std::end(other.dim), std::begin(dim));
    other.desc.base = nullptr;
    other.desc.flags &= ~std::int64_t{TRV_ARRAY_ALLOCATED};
    for (auto& x : other.dim) x = {};
  }

  void resize_impl(const std::array<Bounds, Rank>& want, bool keep, std::string_view routine,
                   std::string_view name, alloc_failure on_failure);
};

template <class T, int Rank>
void Array<T, Rank>::resize_impl(const std::array<Bounds, Rank>& want, bool keep, std::string_view routine,
                                 std::string_view name, alloc_failure on_failure)
{
  static_assert(std::is_nothrow_default_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);
  static_assert(alignof(T) <= alignof(std::max_align_t));

  for (const Bounds& b : want)
    if (static_cast<std::int64_t>(b.upper) - b.lower < 0) memory_array::bad_bounds(routine, name);

  const bool had = allocated();
  if (had != (desc.base != nullptr)) memory_array::damaged_array(routine, name);
  if (had && bounds() == want) return;

  // The overlap to retain, when keep asks for one and it is not empty.
  std::array<Bounds, Rank> kept{};
  bool retain = had && keep;
  for (int d = 0; retain && d < Rank; ++d) {
    kept[d] = {std::max(lbound(d + 1), want[d].lower), std::min(ubound(d + 1), want[d].upper)};
    if (kept[d].upper < kept[d].lower) retain = false;
  }
  if (had && !retain) release();

  // Element count and bytes, refused before they could wrap around.
  constexpr std::int64_t element_limit = std::int64_t{1} << 31;
  std::array<std::int64_t, Rank> extents{};
  std::int64_t n = 1;
  bool fits = true;
  for (int d = 0; d < Rank && fits; ++d) {
    extents[d] = static_cast<std::int64_t>(want[d].upper) - want[d].lower + 1;
    n *= extents[d];  // n < 2^31 and extent <= 2^32: no overflow
    fits = n < element_limit;
  }
  std::size_t bytes = 0;
  if (fits) fits = !__builtin_mul_overflow(static_cast<std::size_t>(n), sizeof(T), &bytes);
  // Value-initialising a trivial type sets it to zero bytes.
  constexpr bool zero_bytes = std::is_trivial_v<T>;
  void* storage = !fits          ? nullptr
                  : zero_bytes ? memory_array::obtain_zeroed_storage(bytes)
                               : memory_array::obtain_storage(bytes);
  if (storage == nullptr) memory_array::storage_failed(routine, name, on_failure);

  T* fresh = static_cast<T*>(storage);
  if constexpr (!zero_bytes) std::uninitialized_value_construct_n(fresh, static_cast<std::size_t>(n));

  std::array<std::int64_t, Rank> step{};  // element strides of the new storage
  step[0] = 1;
  for (int d = 1; d < Rank; ++d) step[d] = step[d - 1] * extents[d - 1];

  if (retain) {
    std::array<std::int64_t, Rank> old_step{};
    old_step[0] = 1;
    for (int d = 1; d < Rank; ++d) old_step[d] = old_step[d - 1] * dim[d - 1].extent;
    const std::int64_t run = static_cast<std::int64_t>(kept[0].upper) - kept[0].lower + 1;
    std::array<std::int32_t, Rank> idx{};
    for (int d = 0; d < Rank; ++d) idx[d] = kept[d].lower;
    T* old = data();
    for (;;) {
      std::int64_t from = 0, to = 0;
      for (int d = 0; d < Rank; ++d) {
        from += (static_cast<std::int64_t>(idx[d]) - dim[d].lower) * old_step[d];
        to += (static_cast<std::int64_t>(idx[d]) - want[d].lower) * step[d];
      }
      if constexpr (std::is_trivially_copyable_v<T>)
        std::memcpy(fresh + to, old + from, static_cast<std::size_t>(run) * sizeof(T));
      else
        std::move(old + from, old + from + run, fresh + to);
      int d = 1;
      for (; d < Rank; ++d) {
        if (idx[d] < kept[d].upper) {
          ++idx[d];
          break;
        }
        idx[d] = kept[d].lower;
      }
      if (d == Rank) break;
    }
    release();
  }

  desc.base = storage;
  desc.flags |= TRV_ARRAY_ALLOCATED;
  for (int d = 0; d < Rank; ++d)
    dim[d] = {extents[d], step[d] * static_cast<std::int64_t>(sizeof(T)), want[d].lower};
}

// The layout the exported accessors rely on: the descriptor, then the
// dimensions, with nothing between.
using layout_probe = Array<float, 3>;
static_assert(std::is_standard_layout_v<layout_probe>);
static_assert(offsetof(layout_probe, dim) == sizeof(trv_array_descriptor));
static_assert(sizeof(trv_array_descriptor) == 48 && sizeof(trv_array_dim) == 24);
static_assert(sizeof(Array<std::int32_t, 1>) == 48 + 24 && sizeof(Array<double, 4>) == 48 + 4 * 24);

}  // namespace trv
