// Storage, failure reports and report rows shared by every array.
//
// Storage comes from the C heap (malloc/free; every element type fits its
// alignment). Failures write numbered message 215 under the caller's
// routine name with the code as first integer value and the array name as
// first text value, then end the run or, for a 1-D request that asked for
// it, hand the failure back through trv::fail().
#include "objects/memory_array.hpp"

#include "runtime/exits.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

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

void* obtain_storage(std::size_t bytes) noexcept
{
  if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) return nullptr;
  return std::malloc(bytes);
}

void* obtain_zeroed_storage(std::size_t bytes) noexcept
{
  if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) return nullptr;
  return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void release_storage(void* storage) noexcept { std::free(storage); }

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
