// Storage, failure reports and report rows shared by every array.
//
// Storage comes from the C heap (malloc/free; every element type fits its
// alignment) or, inside a bulk_storage scope, from large mapped blocks.
// Failures write numbered message 215 under the caller's routine name
// with the code as first integer value and the array name as first text
// value, then end the run or, for a 1-D request that asked for it, hand
// the failure back through trv::fail().
#include "objects/memory_array.hpp"

#include "runtime/exits.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace trv::memory_array {
namespace {

// Storage requests still to succeed before the injected failure; -1: none.
int allocations_before_failure = -1;

enum failure_code { release_failed = 1, obtain_failed = 2, bounds_reversed = 3 };

void write_215(failure_code code, std::string_view routine, std::string_view name)
{
  io_routines::wrtmsg(215, routine, {.I = {static_cast<int>(code)}, .S = {name}});
}

}  // namespace

// ---- Storage in bulk ----------------------------------------------------------

namespace {

constexpr std::size_t large_page = std::size_t{2} << 20;
constexpr std::size_t piece_alignment = alignof(std::max_align_t);
// Each piece follows its size (header included) in a header of its own.
constexpr std::size_t piece_header = piece_alignment;
static_assert(piece_header >= sizeof(std::size_t));
std::size_t bulk_least = std::size_t{1} << 20;

struct bulk_block {
  char* start;
  std::size_t bytes;
  std::size_t live = 0;  // pieces not yet released
  bool carving = true;   // a scope still carves from it
};

// Every mapped block; the count lets release_storage skip the search
// while there is none. The list and its mutex are never destroyed: static
// arrays of any module (and a host's records) may release their storage
// during the exit's static destruction, in any order, and must still find
// them. They stay reachable through the static pointer, so a leak check at
// exit does not count them.
struct bulk_bookkeeping {
  std::mutex mutex;
  std::vector<bulk_block> blocks;
};
bulk_bookkeeping& bulk_books()
{
  static bulk_bookkeeping* const books = new bulk_bookkeeping;
  return *books;
}
std::atomic<std::size_t> bulk_count{0};
thread_local bulk_storage* innermost_bulk = nullptr;

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// A fresh block of `bytes` (a multiple of the large page) starting on a
// large-page boundary; null when it cannot be mapped.
char* map_block(std::size_t bytes)
{
  void* raw = mmap(nullptr, bytes + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  char* const base = static_cast<char*>(raw);
  char* const start = base + (large_page - reinterpret_cast<std::uintptr_t>(base) % large_page) % large_page;
  if (start != base) munmap(base, static_cast<std::size_t>(start - base));
  if (start + bytes != base + bytes + large_page)
    munmap(start + bytes, static_cast<std::size_t>(base + bytes + large_page - (start + bytes)));
  madvise(start, bytes, MADV_HUGEPAGE);  // a hint: without large pages the block still serves
#if defined(__SANITIZE_ADDRESS__)
  __lsan_register_root_region(start, bytes);  // the records in it hold heap pointers
#endif
  return start;
}

// Returns block i to the system when nothing uses it any more (the mutex
// held).
void drop_if_unused(std::size_t i)
{
  std::vector<bulk_block>& bulk_blocks = bulk_books().blocks;
  bulk_block& b = bulk_blocks[i];
  if (b.live != 0 || b.carving) return;
#if defined(__SANITIZE_ADDRESS__)
  __lsan_unregister_root_region(b.start, b.bytes);
#endif
  munmap(b.start, b.bytes);
  bulk_blocks.erase(bulk_blocks.begin() + static_cast<std::ptrdiff_t>(i));
  bulk_count.fetch_sub(1, std::memory_order_release);
}

// The whole large pages inside a released piece go back to the system at
// once (the block may live on for its small pieces).
void give_back_pages(char* piece)
{
  std::size_t bytes = 0;
  std::memcpy(&bytes, piece - piece_header, sizeof bytes);
  const auto from = round_up(reinterpret_cast<std::uintptr_t>(piece), large_page);
  const auto to = (reinterpret_cast<std::uintptr_t>(piece - piece_header) + bytes) / large_page * large_page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

std::size_t block_index(const char* p)
{
  const std::vector<bulk_block>& bulk_blocks = bulk_books().blocks;
  for (std::size_t i = 0; i < bulk_blocks.size(); ++i)
    if (p >= bulk_blocks[i].start && p < bulk_blocks[i].start + bulk_blocks[i].bytes) return i;
  return bulk_blocks.size();
}

// Ends carving from `block` (null: none).
void stop_carving(const char* block)
{
  if (block == nullptr) return;
  bulk_bookkeeping& books = bulk_books();
  const std::lock_guard lock(books.mutex);
  const std::size_t i = block_index(block);
  if (i == books.blocks.size()) return;
  books.blocks[i].carving = false;
  drop_if_unused(i);
}

}  // namespace

bulk_storage::bulk_storage(std::size_t expected_bytes) noexcept
{
  if (expected_bytes < bulk_least) return;
  active_ = true;
  outer_ = innermost_bulk;
  block_bytes_ = round_up(std::max<std::size_t>(expected_bytes, 1), large_page);
  innermost_bulk = this;
}

bulk_storage::~bulk_storage()
{
  if (!active_) return;
  innermost_bulk = outer_;
  stop_carving(block_);
}

void* bulk_storage::carve(std::size_t bytes) noexcept
{
  bulk_storage& s = *innermost_bulk;
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  const std::size_t need = piece_header + round_up(std::max<std::size_t>(bytes, 1), piece_alignment);
  if (s.block_ == nullptr || static_cast<std::size_t>(s.end_ - s.next_) < need) {
    const std::size_t want = std::max(s.block_bytes_, round_up(need, large_page));
    char* const start = map_block(want);
    if (start == nullptr) return std::malloc(bytes);
    stop_carving(s.block_);
    {
      bulk_bookkeeping& books = bulk_books();
      const std::lock_guard lock(books.mutex);
      books.blocks.push_back({start, want});
      bulk_count.fetch_add(1, std::memory_order_release);
    }
    s.block_ = start;
    s.next_ = start;
    s.end_ = start + want;
  }
  char* const piece = s.next_ + piece_header;
  std::memcpy(s.next_, &need, sizeof need);
  s.next_ += need;
  bulk_bookkeeping& books = bulk_books();
  const std::lock_guard lock(books.mutex);
  ++books.blocks[block_index(s.block_)].live;
  return piece;
}

std::size_t set_bulk_storage_least(std::size_t bytes) noexcept { return std::exchange(bulk_least, bytes); }

std::size_t bulk_blocks_mapped() noexcept { return bulk_count.load(std::memory_order_acquire); }

// ---- Storage -----------------------------------------------------------------

void* obtain_storage(std::size_t bytes) noexcept
{
  if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) return nullptr;
  if (innermost_bulk != nullptr) return bulk_storage::carve(bytes);
  return std::malloc(bytes);
}

void* obtain_zeroed_storage(std::size_t bytes) noexcept
{
  if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) return nullptr;
  // A block is fresh memory and no piece is handed out twice: zero already.
  if (innermost_bulk != nullptr) return bulk_storage::carve(bytes);
  return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void release_storage(void* storage) noexcept
{
  if (storage != nullptr && bulk_count.load(std::memory_order_acquire) != 0) {
    bulk_bookkeeping& books = bulk_books();
    const std::lock_guard lock(books.mutex);
    const std::size_t i = block_index(static_cast<const char*>(storage));
    if (i != books.blocks.size()) {
      bulk_block& b = books.blocks[i];
      --b.live;
      if (b.live != 0 || b.carving) give_back_pages(static_cast<char*>(storage));
      drop_if_unused(i);
      return;
    }
  }
  std::free(storage);
}

void fail_next_allocation(int skip) noexcept { allocations_before_failure = skip < 0 ? 0 : skip; }

void bad_bounds(std::string_view routine, std::string_view name)
{
  write_215(bounds_reversed, routine, name);
  finish_abort("");
}

void damaged_array(std::string_view routine, std::string_view name)
{
  write_215(release_failed, routine, name);
  finish_error("");
}

void storage_failed(std::string_view routine, std::string_view name, alloc_failure on_failure)
{
  write_215(obtain_failed, routine, name);
  if (on_failure == alloc_failure::report) fail();
  finish_error("");
}

void alloc1int1_8(Array<std::int8_t, 1>& a, std::int64_t l1, std::int64_t u1, bool keep, std::string_view routine,
                  std::string_view name, alloc_failure f)
{
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  if (u1 < l1) bad_bounds(routine, name);
  if (l1 < lo || u1 > hi) {
    // Beyond the 32-bit bounds the array cannot be held: a failed request
    // that leaves the array as it was.
    storage_failed(routine, name, f);
  }
  a.resize(static_cast<std::int32_t>(l1), static_cast<std::int32_t>(u1), keep, routine, name, f);
}

void put_field(std::string& out, std::string_view text, std::size_t width)
{
  if (text.size() > width)
    out.append(width, '*');
  else
    out.append(width - text.size(), ' ').append(text);
}

void put_int(std::string& out, std::int64_t value, std::size_t width)
{
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  put_field(out, std::string_view(digits, static_cast<std::size_t>(n)), width);
}

std::string_view trim_blanks(std::string_view text)
{
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return rtrim_blanks(text.substr(first));
}

std::string_view report_name(std::string_view name) { return trim_blanks(name).substr(0, 15); }

std::string report_row(std::string_view row, char letter, std::span<const Bounds> shown, std::int64_t size,
                       std::int64_t bytes)
{
  std::string out;
  out.reserve(80);
  put_field(out, report_name(row), 15);
  out.push_back(' ');
  out.push_back(letter);
  out.push_back(' ');
  for (std::size_t d = 0; d < 3; ++d) {
    if (d < shown.size()) {
      put_int(out, shown[d].lower, 4);
      out.push_back(' ');
      put_int(out, shown[d].upper, 7);
    } else {
      out.append(12, ' ');
    }
    out.push_back(' ');
  }
  put_int(out, size, 9);
  out.push_back(' ');
  put_int(out, bytes, 10);
  return out;
}

void write_row(std::string_view row, char letter, std::span<const Bounds> shown, std::int64_t size,
               std::int64_t bytes)
{
  log_routines::logmemory(report_row(row, letter, shown, size, bytes));
}

}  // namespace trv::memory_array
