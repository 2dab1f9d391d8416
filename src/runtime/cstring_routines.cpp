// Strings shared by the numeric code and the C layer: C strings, growable
// strings, the string pool and the string sets. Everything is allocated
// with GLib, so C strings can be handed to callers who free them with
// g_free.
#include "runtime/cstring_routines.hpp"

#include "runtime/assert_routines.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace trv {
namespace {

constexpr std::uint32_t initial_pool_capacity = 32;

std::string_view view_of(const char* s) noexcept { return s ? std::string_view(s) : std::string_view(); }

// A new C string holding exactly `text`, never null: an empty view without
// data (a trimmed all-blank field) gives "", where g_strndup gives null.
cstring copy_of_view(std::string_view text) { return g_strndup(text.empty() ? "" : text.data(), text.size()); }

// A key of the string sets: the view up to its first NUL.
std::string_view key_of(std::string_view key) noexcept { return key.substr(0, key.find('\0')); }

// Kinds of value a one-conversion format may take.
enum class FormatKind { integer, real, text };

// Checks that `format` holds exactly one conversion, suited to `kind`,
// with no '*' width or precision (each would consume another argument).
bool format_fits(std::string_view format, FormatKind kind) noexcept
{
  const std::string_view letters = kind == FormatKind::integer ? "diouxXc" : kind == FormatKind::real ? "fFeEgGaA" : "s";
  const auto is_in = [](std::string_view set, char c) { return set.find(c) != std::string_view::npos; };
  int conversions = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && is_in("-+ #0", format[i])) ++i;
    while (i < format.size() && (g_ascii_isdigit(format[i]) || format[i] == '.')) ++i;
    if (i < format.size() && format[i] == 'l' && kind == FormatKind::real) ++i;
    if (i >= format.size() || !is_in(letters, format[i])) return false;
    ++conversions;
  }
  return conversions == 1;
}

// The text a pool keeps for `text`: as a C string it ends at the first
// NUL, and trailing blanks are dropped. Lookups compare this same form, so
// a text holding a NUL finds the entry it made.
std::string_view pool_text(std::string_view text) noexcept { return rtrim_blanks(key_of(text)); }

void append_pool_string(strpool* pool, cstring s)
{
  if (pool->count == pool->capacity) {
    std::uint32_t capacity = std::max(pool->capacity, initial_pool_capacity);
    while (capacity <= pool->count) capacity *= 2;
    pool->strings = g_renew(char*, pool->strings, capacity);
    pool->capacity = capacity;
  }
  pool->strings[pool->count++] = s;
}

}  // namespace

// ---- C strings ----------------------------------------------------------

cstring cstring_from_fixed_(std::string_view text) { return copy_of_view(rtrim_blanks(text)); }

void cstring_to_fixed(const char* s, long count, std::span<char> text) noexcept
{
  const std::string_view src = view_of(s);
  const std::size_t n = count < 0 ? src.size() : std::min(src.size(), static_cast<std::size_t>(count));
  store_padded(text, src.substr(0, n));
}

void cstring_to_fixed_(const char* s, long count, std::span<char> text) noexcept { cstring_to_fixed(s, count, text); }

// Each assignment builds the new text before releasing the old one, so a
// source that points into the old text stays valid.
void cstring_assign_(cstring& s, const char* other)
{
  cstring copy = g_strdup(other);
  g_free(s);
  s = copy;
}

void cstring_assign_from_fixed_(cstring& s, std::string_view text)
{
  cstring copy = cstring_from_fixed_(text);
  g_free(s);
  s = copy;
}

void cstring_assign_from_dstr_(cstring& s, dstr d)
{
  cstring copy = g_strndup(d->str, d->len);
  g_free(s);
  s = copy;
}

void cstring_append_from_fixed_(cstring& s, std::string_view text)
{
  if (!s) {
    cstring_assign_from_fixed_(s, text);
    return;
  }
  const std::string_view add = rtrim_blanks(text);
  const std::size_t old_length = std::strlen(s);
  cstring joined = g_new(char, old_length + add.size() + 1);
  std::memcpy(joined, s, old_length);
  if (!add.empty()) std::memcpy(joined + old_length, add.data(), add.size());
  joined[old_length + add.size()] = '\0';
  g_free(s);
  s = joined;
}

void cstring_free_(cstring& s) noexcept
{
  g_free(s);
  s = nullptr;
}

void cstrvec_free_(cstrvec& v) noexcept
{
  g_strfreev(v);
  v = nullptr;
}

std::size_t cstring_length_(const char* s) noexcept { return s ? std::strlen(s) : 0; }

int cstring_compare_(const char* a, const char* b) noexcept { return std::strcmp(a ? a : "", b ? b : ""); }

bool cstring_equal_(const char* s, std::string_view text) noexcept { return view_of(s) == rtrim_blanks(text); }

cstring cstring_duplicate_(const char* s) { return g_strdup(s); }

cstring dstrndup_trim(const char* text, std::size_t count)
{
  if (!text) return g_strdup("");
  return cstring_from_fixed_(std::string_view(text, strnlen(text, count)));
}

// ---- Growable strings ---------------------------------------------------

void dstr_new_(dstr& d) { d = g_string_new(nullptr); }

void dstr_free_(dstr& d) noexcept
{
  if (d) g_string_free(d, TRUE);
  d = nullptr;
}

std::size_t dstr_length_(dstr d) noexcept { return d->len; }

void dstr_to_fixed_(dstr d, std::span<char> text, long start, long count) noexcept
{
  if (start < 0 || static_cast<std::size_t>(start) >= d->len) {
    store_padded(text, {});
    return;
  }
  const std::size_t left = d->len - static_cast<std::size_t>(start);
  const std::size_t n = count < 0 ? left : std::min(left, static_cast<std::size_t>(count));
  store_padded(text, std::string_view(d->str + start, n));
}

long dstr_strstr_(dstr d, std::string_view pattern) noexcept
{
  const std::size_t pos = std::string_view(d->str, d->len).find(pattern);
  return pos == std::string_view::npos ? -1 : static_cast<long>(pos);
}

void dstr_truncate_(dstr d, std::size_t length) noexcept { g_string_truncate(d, length); }

void dstr_substab_(dstr d) noexcept { std::replace(d->str, d->str + d->len, '\t', ' '); }

void dstr_append_(dstr d, std::string_view text)
{
  if (!text.empty()) g_string_append_len(d, text.data(), static_cast<gssize>(text.size()));
}

void dstr_append_c_(dstr d, const char* s)
{
  if (s) g_string_append(d, s);
}

void dstr_assign_(dstr d, std::string_view text)
{
  g_string_truncate(d, 0);
  dstr_append_(d, text);
}

void dstr_append_int_(dstr d, std::string_view format, int value)
{
  TRV_ASSERT(format_fits(format, FormatKind::integer), "cstring_routines");
  g_string_append_printf(d, std::string(format).c_str(), value);
}

void dstr_append_float_(dstr d, std::string_view format, float value)
{
  TRV_ASSERT(format_fits(format, FormatKind::real), "cstring_routines");
  g_string_append_printf(d, std::string(format).c_str(), static_cast<double>(value));
}

void dstr_append_str_(dstr d, std::string_view format, std::string_view text)
{
  TRV_ASSERT(format_fits(format, FormatKind::text), "cstring_routines");
  g_string_append_printf(d, std::string(format).c_str(), std::string(text).c_str());
}

// ---- String pool --------------------------------------------------------

void strpool_new_(strpool*& pool)
{
  pool = g_new(strpool, 1);
  pool->strings = g_new(char*, initial_pool_capacity);
  pool->count = 0;
  pool->capacity = initial_pool_capacity;
}

void strpool_free_(strpool* pool) noexcept
{
  if (!pool) return;
  for (std::uint32_t i = 0; i < pool->count; ++i) g_free(pool->strings[i]);
  g_free(pool->strings);
  g_free(pool);
}

int strpool_get_idn_(const strpool* pool, std::string_view text) noexcept
{
  const std::string_view t = pool_text(text);
  for (std::uint32_t i = 0; i < pool->count; ++i)
    if (t == pool->strings[i]) return static_cast<int>(i + 1);
  return 0;
}

int strpool_addn_(strpool* pool, std::string_view text)
{
  if (const int id = strpool_get_idn_(pool, text); id > 0) return id;
  const std::string_view t = pool_text(text);
  append_pool_string(pool, copy_of_view(t));
  return static_cast<int>(pool->count);
}

void strpool_get_strn_(const strpool* pool, int id, std::span<char> text) noexcept
{
  if (id < 1 || static_cast<std::uint32_t>(id) > pool->count) {
    store_padded(text, {});
    return;
  }
  store_padded(text, pool->strings[id - 1]);
}

// ---- String sets --------------------------------------------------------

void blkhash_init_(strset& set) { set = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr); }

void blkhash_free_(strset& set) noexcept
{
  if (set) g_hash_table_destroy(set);
  set = nullptr;
}

void blkhash_add_(strset set, std::string_view text)
{
  g_hash_table_add(set, copy_of_view(text));
}

bool blkhash_lookup_(strset set, std::string_view key)
{
  const std::string k(key_of(key));
  return g_hash_table_contains(set, k.c_str());
}

void strdup_init_(strset& set) { blkhash_init_(set); }

void strdup_free_(strset& set) noexcept { blkhash_free_(set); }

bool strdup_exists_(strset set, std::string_view key)
{
  const std::string_view k = key_of(key);
  // g_hash_table_add returns false when the key was present (the stored
  // copy is then replaced by the new one).
  return !g_hash_table_add(set, copy_of_view(k));
}

}  // namespace trv
