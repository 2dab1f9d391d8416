// Tokens of a growable string and whole data lines of typed tokens (see
// token_routines.hpp). Numbers are converted with GLib's locale-independent
// converters, so a host program's locale never changes what a file means.
#include "runtime/token_routines.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace trv {
namespace {

// Logs the position where the read began (before any blanks were skipped) together with the whole
// line, then sets the caller's flag to 1. Callers have already advanced the position past the
// token by then.
void report_bad_token(const char* kind, int pos_in, const GString* line, int& ierr)
{
  trv_logerror("dstr_token", TRV_TYPE_ERROR, "Could not read %s at position %d in input %s", kind, pos_in,
               line->str);
  ierr = 1;
}

// The token as a NUL-terminated text for the C converters; short tokens
// stay on the stack.
class token_text {
public:
  // Tokens of up to 63 characters fit in small_ with their NUL; longer ones go to large_. end_
  // marks where a full conversion must stop: for "12x", end_ is str_ + 3 but strtoll stops at str_
  // + 2, so used_up is false.
  explicit token_text(std::string_view token)
  {
    if (token.size() < sizeof small_) {
      std::copy_n(token.data(), token.size(), small_);
      small_[token.size()] = '\0';
      str_ = small_;
    } else {
      large_.assign(token);
      str_ = large_.c_str();
    }
    end_ = str_ + token.size();
  }
  const char* c_str() const { return str_; }
  // True when the conversion stopped at the token's end.
  bool used_up(const char* stop) const { return stop == end_; }

private:
  char small_[64];
  std::string large_;
  const char* str_;
  const char* end_;
};

}  // namespace

namespace token_routines::detail {

// A negative position yields an empty token and stays negative; a position past the end is
// clamped. Example: "  ab  cd" from 0 returns "ab" with pos 6, then "cd" with pos -1, because
// nothing follows.
std::string_view next_token(const GString* line, int& pos)
{
  if (pos < 0) return {};
  const std::string_view s(line->str, line->len);
  std::size_t start = std::min<std::size_t>(static_cast<std::size_t>(pos), s.size());
  while (start < s.size() && s[start] == ' ') ++start;
  std::size_t end = start;
  while (end < s.size() && s[end] != ' ') ++end;
  std::size_t next = end;
  while (next < s.size() && s[next] == ' ') ++next;
  pos = next < s.size() ? static_cast<int>(next) : -1;
  return s.substr(start, end - start);
}

}  // namespace token_routines::detail

using token_routines::detail::next_token;

void dstr_token_(const GString* line, std::span<char> text, int& pos) { store_padded(text, next_token(line, pos)); }

void dstr_token_str_(const GString* line, std::span<char> text, int& pos, int& ierr)
{
  const int pos_in = pos;
  ierr = 0;
  const std::string_view token = next_token(line, pos);
  store_padded(text, token);
  // The text is stored first, so a missing token still leaves the field all blanks.
  if (token.empty()) report_bad_token("a string", pos_in, line, ierr);
}

int dstr_token_int_(const GString* line, int& pos, int& ierr)
{
  const int pos_in = pos;
  ierr = 0;
  const std::string_view token = next_token(line, pos);
  const token_text t(token);
  gchar* stop = nullptr;
  // Parsed as a 64-bit value; the return narrows it to 32 bits.
  const gint64 value = g_ascii_strtoll(t.c_str(), &stop, 10);
  // The empty check is needed because an empty token converts to 0 with stop already at end_, so
  // used_up alone would accept it.
  if (token.empty() || !t.used_up(stop)) report_bad_token("an integer", pos_in, line, ierr);
  return static_cast<std::int32_t>(value);
}

float dstr_token_float_(const GString* line, int& pos, int& ierr)
{
  const int pos_in = pos;
  ierr = 0;
  const std::string_view token = next_token(line, pos);
  const token_text t(token);
  gchar* stop = nullptr;
  const double value = g_ascii_strtod(t.c_str(), &stop);
  if (token.empty() || !t.used_up(stop)) report_bad_token("a floating-point number", pos_in, line, ierr);
  return static_cast<float>(value);
}

// strcspn finds the next delimiter, and every piece is kept, including empty ones. "a,,b" split on
// "," gives "a", "", "b", and empty text gives one piece "". The array ends with a null entry, and
// g_ptr_array_free with FALSE hands back the element storage.
char** str_split_tokens(const char* text, const char* delimiters)
{
  const char* start = text ? text : "";
  const char* delims = delimiters ? delimiters : "";
  GPtrArray* pieces = g_ptr_array_new();
  for (;;) {
    const std::size_t n = std::strcspn(start, delims);
    g_ptr_array_add(pieces, g_strndup(start, n));
    if (start[n] == '\0') break;
    start += n + 1;
  }
  g_ptr_array_add(pieces, nullptr);
  return reinterpret_cast<char**>(g_ptr_array_free(pieces, FALSE));
}

void str_freev(char** pieces) { g_strfreev(pieces); }

namespace token_routines {

namespace detail {

void check(int ierr)
{
  if (ierr != 0) fail();
}

void read_data_line(trv_file* fh, GString* line, int& pos)
{
  io_routines::dstr_readdataline(fh, line);
  pos = 0;
}

// A position of -1 means only blanks followed the last value. Any other position reports the
// expected count, the line number and the position in the named file.
void check_line_end(trv_file* fh, int pos, std::size_t n, std::string_view routine)
{
  if (pos == -1) return;
  io_routines::wrtmsg_fail(376, routine,
                           {.I = {static_cast<int>(n), trv_file_linenum_get_(fh), pos},
                            .S = {io_routines::get_filename(fh)}});
}

}  // namespace detail

namespace {

// values.size() tokens read by `read_one`, each stored as T; fails at the
// first bad token.
template <class T, class Read>
void read_tokens(const GString* line, std::span<T> values, int& pos, Read read_one)
{
  // Each token gets a fresh flag, and check throws before the store. Values read before a bad
  // token stay stored, while that token's slot and the later ones are left unchanged.
  for (T& v : values) {
    int ierr = 0;
    const auto value = read_one(line, pos, ierr);
    detail::check(ierr);
    // For the short readers this narrows the int from dstr_token_int_ to 16 bits.
    v = static_cast<T>(value);
  }
}

// The next data line and exactly values.size() tokens from it.
template <class T>
void read_values_line(trv_file* fh, GString* line, std::span<T> values,
                      void (*tokens)(const GString*, std::span<T>, int&), std::string_view routine)
{
  // The order matters: the line is read and the position reset, the tokens are consumed, and only
  // then is the rest checked. Any failure throws before check_line_end.
  int pos = 0;
  detail::read_data_line(fh, line, pos);
  tokens(line, values, pos);
  detail::check_line_end(fh, pos, values.size(), routine);
}

}  // namespace

void dstr_tokens_int(const GString* line, std::span<int> values, int& pos)
{
  read_tokens(line, values, pos, dstr_token_int_);
}

// Uses the integer reader, so range checking is no stricter than for 32-bit values.
void dstr_tokens_short(const GString* line, std::span<std::int16_t> values, int& pos)
{
  read_tokens(line, values, pos, dstr_token_int_);
}

void dstr_tokens_float(const GString* line, std::span<float> values, int& pos)
{
  read_tokens(line, values, pos, dstr_token_float_);
}

void dstr_readintsline(trv_file* fh, GString* line, std::span<int> values)
{
  read_values_line(fh, line, values, dstr_tokens_int, "dstr_readintsline");
}

void dstr_readshortsline(trv_file* fh, GString* line, std::span<std::int16_t> values)
{
  read_values_line(fh, line, values, dstr_tokens_short, "dstr_readshortsline");
}

void dstr_readfloatsline(trv_file* fh, GString* line, std::span<float> values)
{
  read_values_line(fh, line, values, dstr_tokens_float, "dstr_readfloatsline");
}

}  // namespace token_routines
}  // namespace trv
