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

namespace {
void copy_padded(std::string_view token, std::span<char> text)
{
  const std::size_t n = std::min(token.size(), text.size());
  std::copy_n(token.data(), n, text.data());
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), ' ');
}
}  // namespace

void dstr_token_(const GString* line, std::span<char> text, int& pos) { copy_padded(next_token(line, pos), text); }

void dstr_token_str_(const GString* line, std::span<char> text, int& pos, int& ierr)
{
  const int pos_in = pos;
  ierr = 0;
  const std::string_view token = next_token(line, pos);
  copy_padded(token, text);
  if (token.empty()) report_bad_token("a string", pos_in, line, ierr);
}

int dstr_token_int_(const GString* line, int& pos, int& ierr)
{
  const int pos_in = pos;
  ierr = 0;
  const std::string_view token = next_token(line, pos);
  const token_text t(token);
  gchar* stop = nullptr;
  const gint64 value = g_ascii_strtoll(t.c_str(), &stop, 10);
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

char** str_split_tokens(const char* text, const char* delimiters)
{
  const char* start = text ? text : "";
  const char* delims = delimiters ? delimiters : "";
  std::size_t capacity = 4, count = 0;
  char** pieces = g_new(char*, capacity);
  const auto push = [&](char* piece) {
    if (count == capacity) {
      capacity = std::max(capacity * 3 / 2, count + 1);
      pieces = g_renew(char*, pieces, capacity);
    }
    pieces[count++] = piece;
  };
  while (true) {
    const std::size_t n = std::strcspn(start, delims);
    push(g_strndup(start, n));
    if (start[n] == '\0') break;
    start += n + 1;
  }
  push(nullptr);
  return pieces;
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

void check_line_end(trv_file* fh, int pos, std::size_t n, std::string_view routine)
{
  if (pos == -1) return;
  io_routines::wrtmsg_fail(376, routine,
                           {.I = {static_cast<int>(n), trv_file_linenum_get_(fh), pos},
                            .S = {io_routines::get_filename(fh)}});
}

}  // namespace detail

void dstr_tokens_int(const GString* line, std::span<int> values, int& pos)
{
  for (int& v : values) {
    int ierr = 0;
    const int value = dstr_token_int_(line, pos, ierr);
    detail::check(ierr);
    v = value;
  }
}

void dstr_tokens_short(const GString* line, std::span<std::int16_t> values, int& pos)
{
  for (std::int16_t& v : values) {
    int ierr = 0;
    const int value = dstr_token_int_(line, pos, ierr);
    detail::check(ierr);
    v = static_cast<std::int16_t>(value);
  }
}

void dstr_tokens_float(const GString* line, std::span<float> values, int& pos)
{
  for (float& v : values) {
    int ierr = 0;
    const float value = dstr_token_float_(line, pos, ierr);
    detail::check(ierr);
    v = value;
  }
}

void dstr_readintsline(trv_file* fh, GString* line, std::span<int> values)
{
  int pos = 0;
  detail::read_data_line(fh, line, pos);
  dstr_tokens_int(line, values, pos);
  detail::check_line_end(fh, pos, values.size(), "dstr_readintsline");
}

void dstr_readshortsline(trv_file* fh, GString* line, std::span<std::int16_t> values)
{
  int pos = 0;
  detail::read_data_line(fh, line, pos);
  dstr_tokens_short(line, values, pos);
  detail::check_line_end(fh, pos, values.size(), "dstr_readshortsline");
}

void dstr_readfloatsline(trv_file* fh, GString* line, std::span<float> values)
{
  int pos = 0;
  detail::read_data_line(fh, line, pos);
  dstr_tokens_float(line, values, pos);
  detail::check_line_end(fh, pos, values.size(), "dstr_readfloatsline");
}

}  // namespace token_routines
}  // namespace trv
