// Strings shared by the numeric code and the C layer.
//
// Records hold texts of any length as handles of 8 bytes each:
//   cstring  a NUL-terminated text on the GLib heap, or null (reads as "");
//   cstrvec  a null-terminated array of such texts, or null;
//   dstr     a GLib growable string (any bytes, always NUL-terminated);
//   strpool* a pool of distinct texts with ids from 1.
// Two string sets (the "blkhash" and "strdup" sets) remember texts already
// met. Conversions from fixed-length text drop trailing blanks (code 32
// only); conversions to fixed-length text cut at the buffer and pad with
// blanks. Memory comes from GLib, whose allocator ends the process when it
// is exhausted; no operation here reports an error.
#pragma once

#include "runtime/fixed_text.hpp"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace trv {

// Handles held as members of records. All are plain pointers: 8 bytes,
// standard layout, null when unset.
using cstring = char*;
using cstrvec = char**;
using dstr = GString*;
// A set of texts owning copies of its keys (GLib hash table with string
// hashing and equality).
using strset = GHashTable*;

// The pool record: owned texts, the number in use and the array's capacity
// (32 at creation, doubled as needed). The id of strings[i] is i + 1.
struct strpool {
  char** strings;
  std::uint32_t count;
  std::uint32_t capacity;
};

static_assert(sizeof(cstring) == 8 && std::is_standard_layout_v<cstring>);
static_assert(sizeof(cstrvec) == 8 && sizeof(dstr) == 8 && sizeof(strpool*) == 8);

namespace cstring_routines {
// Set a handle to null (record initialisers).
inline void cstring_init(cstring& s) noexcept { s = nullptr; }
inline void cstrvec_init(cstrvec& v) noexcept { v = nullptr; }
}  // namespace cstring_routines

// ---- C strings ----------------------------------------------------------

// New C string: the text without trailing blanks (never null).
cstring cstring_from_fixed_(std::string_view text);
// Copies at most `count` characters of `s` (all when count < 0; null reads
// as "") into `text`, cut at its length and blank-padded.
void cstring_to_fixed(const char* s, long count, std::span<char> text) noexcept;
void cstring_to_fixed_(const char* s, long count, std::span<char> text) noexcept;
// Replace the text held by `s` (the old one is released): a copy of
// `other` (null stays null), the fixed text without trailing blanks, or the
// growable string's text.
void cstring_assign_(cstring& s, const char* other);
void cstring_assign_from_fixed_(cstring& s, std::string_view text);
void cstring_assign_from_dstr_(cstring& s, dstr d);
// Appends the text without trailing blanks (assigns when `s` is null).
void cstring_append_from_fixed_(cstring& s, std::string_view text);
// Release; the handle becomes null. Null is harmless.
void cstring_free_(cstring& s) noexcept;
void cstrvec_free_(cstrvec& v) noexcept;
// Length; 0 for null.
std::size_t cstring_length_(const char* s) noexcept;
// Byte-wise comparison (<0, 0, >0), null read as "".
int cstring_compare_(const char* a, const char* b) noexcept;
// True when `s` is exactly the text without its trailing blanks.
bool cstring_equal_(const char* s, std::string_view text) noexcept;
// New copy; null for null.
cstring cstring_duplicate_(const char* s);
// New C string: the first `count` characters of `text` (fewer when a NUL
// comes first) without trailing blanks; null gives "".
cstring dstrndup_trim(const char* text, std::size_t count);

// ---- Growable strings ---------------------------------------------------

void dstr_new_(dstr& d);
void dstr_free_(dstr& d) noexcept;  // the handle becomes null
std::size_t dstr_length_(dstr d) noexcept;
// When 0 <= start < length, copies at most `count` characters (all that
// remain when count < 0) from the 0-based `start` into `text`, blank-padded;
// otherwise `text` becomes all blanks.
void dstr_to_fixed_(dstr d, std::span<char> text, long start, long count) noexcept;
// 0-based position of the first occurrence of `pattern` (blanks included),
// -1 when absent.
long dstr_strstr_(dstr d, std::string_view pattern) noexcept;
void dstr_truncate_(dstr d, std::size_t length) noexcept;
void dstr_substab_(dstr d) noexcept;  // tabs become blanks
void dstr_append_(dstr d, std::string_view text);
void dstr_append_c_(dstr d, const char* s);  // null appends nothing
void dstr_assign_(dstr d, std::string_view text);
// Append one value formatted by a printf-style `format` with exactly one
// conversion of the value's kind (d i o u x X c for the integer, f F e E g
// G a A for the real, s for the text). Any other format is a programming
// error and fails an assertion.
void dstr_append_int_(dstr d, std::string_view format, int value);
void dstr_append_float_(dstr d, std::string_view format, float value);
void dstr_append_str_(dstr d, std::string_view format, std::string_view text);

// ---- String pool --------------------------------------------------------

// New empty pool of capacity 32.
void strpool_new_(strpool*& pool);
// Releases the texts, the array and the pool; the caller nulls its handle.
void strpool_free_(strpool* pool) noexcept;
// Id (from 1) of the text (up to a NUL) without trailing blanks; 0 when
// absent.
int strpool_get_idn_(const strpool* pool, std::string_view text) noexcept;
// The existing id of the trimmed text, or appends it and returns the new id.
int strpool_addn_(strpool* pool, std::string_view text);
// The text with that id, blank-padded; all blanks for an id outside 1..count.
void strpool_get_strn_(const strpool* pool, int id, std::span<char> text) noexcept;

// ---- String sets --------------------------------------------------------
// Keys given as views are read up to their first NUL (or their end).

void blkhash_init_(strset& set);
void blkhash_free_(strset& set) noexcept;  // the handle becomes null
void blkhash_add_(strset set, std::string_view text);  // exactly `text`
bool blkhash_lookup_(strset set, std::string_view key);
void strdup_init_(strset& set);
void strdup_free_(strset& set) noexcept;
// True when the key is in the set; otherwise adds a copy and returns false.
bool strdup_exists_(strset set, std::string_view key);

// ---- The same conversions into record members of type FixedText<N> ------

template <std::size_t N>
void cstring_to_fixed_(const char* s, long count, FixedText<N>& text) noexcept
{
  cstring_to_fixed_(s, count, std::span<char>(text.data(), N));
}
template <std::size_t N>
void dstr_to_fixed_(dstr d, FixedText<N>& text, long start, long count) noexcept
{
  dstr_to_fixed_(d, std::span<char>(text.data(), N), start, count);
}
template <std::size_t N>
void strpool_get_strn_(const strpool* pool, int id, FixedText<N>& text) noexcept
{
  strpool_get_strn_(pool, id, std::span<char>(text.data(), N));
}

}  // namespace trv
