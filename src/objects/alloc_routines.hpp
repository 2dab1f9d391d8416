// The object world as a whole: live-list bookkeeping for the sixteen
// top-level record types, start-up and tear-down of the process-wide
// object state, capacity growth and the memory report.
//
// Lifecycle modules build their new_X / free_X / mem1X on the helpers here
// (see docs/ARCHITECTURE.md, "Arrays and records"). A top-level record is a
// struct with members `prev` and `next` (pointers to its own type); the
// helpers create it value-initialised, run the type's init and alloc steps,
// push it on the head of its list, and unlink and release it again.
#pragma once

#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace trv::alloc_routines {

// --- lifecycle of top-level records ------------------------------------------

// Returns when the library has been started. Otherwise writes a blank and
// "FATAL ERROR: Tarvesse not initialized" to standard output (not through
// the log) and ends the process with status 1.
void require_initialized();

// Ends the process when the storage for a record cannot be had.
[[noreturn]] void record_storage_exhausted();

// Pushes `rec` on the head of its list: rec.next = head, head.prev = rec.
template <class R>
void link_record(R*& head, R& rec) noexcept
{
  rec.prev = nullptr;
  rec.next = head;
  if (head != nullptr) head->prev = &rec;
  head = &rec;
}

// Takes `rec` off its list, relinking its neighbours (or moving the head).
template <class R>
void unlink_record(R*& head, R& rec) noexcept
{
  if (rec.prev != nullptr)
    rec.prev->next = rec.next;
  else
    head = rec.next;
  if (rec.next != nullptr) rec.next->prev = rec.prev;
  rec.prev = nullptr;
  rec.next = nullptr;
}

// The body of every new_X: refuses before start-up, creates the record,
// runs `setup` (the type's init and alloc steps) and links it at the head.
template <class R, class Setup>
R* new_record(R*& head, Setup&& setup)
{
  require_initialized();
  std::unique_ptr<R> rec(new (std::nothrow) R());
  if (!rec) record_storage_exhausted();
  std::forward<Setup>(setup)(*rec);
  link_record(head, *rec);
  return rec.release();
}

// The body of every free_X: unlinks the record, runs `release` (the type's
// dealloc steps) and releases the record itself. A null record is ignored,
// as free(NULL) is: a caller may free what a failed new_X gave it.
template <class R, class Release>
void free_record(R*& head, R* rec, Release&& release)
{
  if (rec == nullptr) return;
  std::unique_ptr<R> owned(rec);
  unlink_record(head, *rec);
  std::forward<Release>(release)(*rec);
}

// Calls free_x on the head until the list is empty.
template <class R, class Free>
void free_all(R*& head, Free&& free_x)
{
  while (head != nullptr) free_x(head);
}

// --- process-wide operations ---------------------------------------------------

// Empties the sixteen heads and leaves the EM grid-search arrays
// unallocated. Records still on the lists are not freed.
void nulalloc();
// Creates the global string pool residues_common::strpool unless it exists.
void inialloc();
// Frees the string pool, then every live record of the twelve types that
// the memory report and start-up know; the optimizer lists stay.
void dealloc_();

// --- capacity growth -----------------------------------------------------------

// capacity = max(capacity, count); a negative count changes nothing.
inline void raise_capacity(std::int32_t& capacity, std::int32_t count) noexcept
{
  capacity = std::max(capacity, count);
}
inline void raise_capacity(std::int64_t& capacity, std::int64_t count) noexcept
{
  capacity = std::max(capacity, count);
}
// The last step of every growth operation: when memory logging is on, the
// memory report at the switch's value under the operation's name.
void report_growth(std::string_view routine);

// --- memory report -------------------------------------------------------------

// Bytes of all records on a live list; at level 2 or more also the row
// "name s 1 <records> Size=<largest record> Bytes=<sum>". `bytes_of`
// measures one record.
template <class R, class Bytes>
std::int64_t mem1list(const R* head, std::string_view row, int level, Bytes&& bytes_of)
{
  std::int64_t sum = 0, largest = 0;
  std::int32_t records = 0;
  for (const R* rec = head; rec != nullptr; rec = rec->next) {
    const std::int64_t bytes = bytes_of(*rec);
    sum += bytes;
    largest = std::max(largest, bytes);
    ++records;
  }
  return parts_row(row, level, records, largest, sum);
}

// The header record of the table: an empty line, "Status of dynamic memory
// allocation in routine: " + routine, the column titles and a rule of 77
// "-". Lines are separated by line feeds.
std::string report_header(std::string_view routine);
// The total record: an empty line, then "Dynamically allocated memory at ",
// the routine right-aligned in 15 columns (cut to 15), " [B,KiB,MiB]: ",
// the bytes (I12), KiB (F12.3) and MiB (F10.3), the last two computed in
// single precision.
std::string total_line(std::string_view routine, std::int64_t total);

// Writes the memory report at the memory level of the log: nothing below
// level 1; the total line at 1; the header, one row per counted category
// and the total line at 2 or more.
void mem_allocated(int level, std::string_view routine);

// The current value of the memory switch (0 when memory logging is off).
int log_memory();

}  // namespace trv::alloc_routines
