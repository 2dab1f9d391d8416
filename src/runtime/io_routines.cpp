// Numbered messages and the numeric layer's small file utilities.
//
// wrtmsg composes a message from the tables that the message-library
// reader filled (runtime/top_common.hpp): a 14-column prefix (routine,
// number, level mark), then the text with its placeholders replaced by the
// caller's values; it writes one log record per line at the message's
// level, and an error-class message also replaces the global error record.
// The file utilities are thin layers over the line readers and writers of
// runtime/file_lines.hpp.
#include "runtime/io_routines.hpp"

#include "runtime/cstring_routines.hpp"
#include "runtime/exits.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/top_common.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace trv::io_routines {
namespace {

// Longest composed message, prefix included; the rest is cut.
constexpr std::size_t compose_capacity = 16384;
// Elements of an array placeholder written at most.
constexpr std::size_t max_array_elements = 999;

// The composition buffer: appends never grow it past compose_capacity.
class composer {
public:
  composer() { text_.reserve(256); }
  void put(std::string_view s)
  {
    const std::size_t room = compose_capacity - text_.size();
    text_.append(s.substr(0, std::min(room, s.size())));
  }
  void put(char c)
  {
    if (text_.size() < compose_capacity) text_.push_back(c);
  }
  void blanks(std::size_t n) { put(blank_run.substr(0, std::min(n, blank_run.size()))); }
  std::string& text() { return text_; }

private:
  static constexpr std::string_view blank_run = "             ";  // 13 blanks, the widest field
  std::string text_;
};

// `s` right-aligned in `width` columns, or `width` asterisks when it is wider.
void put_field(composer& out, std::string_view s, std::size_t width)
{
  if (s.size() > width) {
    out.put(std::string(width, '*'));
    return;
  }
  out.blanks(width - s.size());
  out.put(s);
}

void put_int(composer& out, int v)
{
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", v);
  out.put(' ');
  put_field(out, std::string_view(digits, static_cast<std::size_t>(n)), 7);
}

void put_real(composer& out, float v)
{
  char digits[64];
  const int n = std::snprintf(digits, sizeof digits, "%.4f", static_cast<double>(v));
  out.put(' ');
  put_field(out, std::string_view(digits, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof digits - 1)),
            12);
}

void put_text(composer& out, std::string_view s)
{
  out.put(' ');
  out.put(rtrim_blanks(s));
}

void put_logical(composer& out, bool v) { out.put(v ? " T" : " F"); }

template <class T, std::size_t N>
const std::optional<T>* member(const std::array<std::optional<T>, N>& group, char digit)
{
  const int k = digit - '1';
  return (k >= 0 && k < static_cast<int>(N)) ? &group[static_cast<std::size_t>(k)] : nullptr;
}

template <class T, class Put>
void put_array(composer& out, const std::optional<std::span<const T>>* values, Put put_one)
{
  if (!values || !*values) return;
  const auto& v = **values;
  const std::size_t n = std::min(v.size(), max_array_elements);
  for (std::size_t k = 0; k < n; ++k) put_one(out, v[k]);
}

// Writes the value of the placeholder "@<letter><digit>".
void put_placeholder(composer& out, char letter, char digit, const msg_values& values)
{
  switch (letter) {
  case 'I':
    if (auto* v = member(values.I, digit); v && *v) put_int(out, **v);
    else out.blanks(8);
    break;
  case 'R':
    if (auto* v = member(values.R, digit); v && *v) put_real(out, **v);
    else out.blanks(13);
    break;
  case 'S':
    if (auto* v = member(values.S, digit); v && *v) put_text(out, **v);
    break;
  case 'L':
    if (auto* v = member(values.L, digit); v && *v) put_logical(out, **v);
    else out.blanks(2);
    break;
  case 'i': put_array(out, member(values.i, digit), put_int); break;
  case 'r': put_array(out, member(values.r, digit), put_real); break;
  case 's': put_array(out, member(values.s, digit), put_text); break;
  case 'l': put_array(out, member(values.l, digit), put_logical); break;
  default: break;
  }
}

// Columns 1..14: routine cut to 7 and filled with "_", the number in
// columns 8..11 with "_" for leading blanks, then the level mark.
void put_prefix(composer& out, std::string_view routine, int number, const char* mark)
{
  std::string_view name = routine.substr(0, std::min<std::size_t>(routine.size(), 7));
  name = rtrim_blanks(name);
  out.put(name);
  out.put(std::string(7 - name.size(), '_'));
  char digits[8];
  std::snprintf(digits, sizeof digits, "%4d", number);
  for (int k = 0; k < 4; ++k) out.put(digits[k] == ' ' ? '_' : digits[k]);
  out.put(mark);
}

// Sends the composed text as one record per line; further lines are
// indented 14 blanks. A line ends at the first CR of the remaining text,
// or, when there is none, at its first LF.
void write_lines(std::string_view text, int level)
{
  bool first = true;
  std::string line;
  while (!text.empty()) {
    std::size_t end = text.find('\r');
    if (end == std::string_view::npos) end = text.find('\n');
    const std::string_view piece = text.substr(0, end);
    if (first) {
      cwrtlog_(level, piece);
    } else {
      line.assign(14, ' ');
      line.append(piece);
      cwrtlog_(level, line);
    }
    first = false;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

[[noreturn]] void abort_index(int number)
{
  char text[64];
  std::snprintf(text, sizeof text, "wrtmsg____E> msg_index out of range%7d", number);
  finish_abort(text);
}

[[noreturn]] void abort_level(int level)
{
  char text[160];
  std::snprintf(text, sizeof text,
                "wrtmsg____E> msg_level out of range: %6d\n"
                "             possibly because the message is undefined in messages.lib",
                level);
  finish_abort(text);
}

}  // namespace

void wrtmsg(int number, std::string_view routine, const msg_values& values)
{
  if (number < 1 || number > top_common::max_messages) abort_index(number);
  const int i = number - 1;
  const int level = top_common::msg_level[static_cast<std::size_t>(i)];
  if (level < 1 || level > 4) abort_level(level);
  const bool is_error = level == 4;
  const bool to_write = get_log_(level) != 0;
  if (!to_write && !is_error) return;

  composer out;
  put_prefix(out, routine, number, level == 3 ? "W> " : is_error ? "E> " : "_> ");
  const std::string_view text(top_common::msgs.data() + (top_common::msg_i1[static_cast<std::size_t>(i)] - 1),
                              static_cast<std::size_t>(top_common::msg_len[static_cast<std::size_t>(i)]));
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '@') {
      out.put(text[k]);
      continue;
    }
    const char letter = k + 1 < text.size() ? text[k + 1] : '\0';
    const char digit = k + 2 < text.size() ? text[k + 2] : '\0';
    put_placeholder(out, letter, digit, values);
    k += 2;
  }

  const std::string_view composed = rtrim_blanks(out.text());
  if (is_error) {
    const int code = top_common::msg_err_type[static_cast<std::size_t>(i)];
    set_trv_error_(&code, composed.data(), static_cast<int>(composed.size()));
  }
  if (to_write) write_lines(composed, level);
}

void wrtmsg_fail(int number, std::string_view routine, const msg_values& values)
{
  wrtmsg(number, routine, values);
  fail();
}

bool wrt_msg(int number)
{
  if (number < 1 || number > top_common::max_messages) return false;
  const int level = top_common::msg_level[static_cast<std::size_t>(number - 1)];
  return level >= 1 && level <= 5 && get_log_(level) != 0;
}

int wrt_level(int level) { return get_log_(level); }

// ---- Data lines ---------------------------------------------------------

void readdatalinef(trv_file* fh, std::span<char> line, bool* end)
{
  bool at_end;
  do {
    at_end = !readlinef_(fh, line, true);
  } while (!at_end && !line.empty() && line[0] == '#');
  if (end) *end = at_end;
  else if (at_end) wrtmsg_fail(261, "readdatalinef", {.S = {get_filename(fh)}});
}

void dstr_readdataline(trv_file* fh, GString* line, bool* end)
{
  bool at_end;
  do {
    at_end = !dstr_readline_(fh, line);
  } while (!at_end && line->len > 0 && line->str[0] == '#');
  if (end) *end = at_end;
  else if (at_end) wrtmsg_fail(261, "dstr_readdataline", {.S = {get_filename(fh)}});
}

// ---- Writing ------------------------------------------------------------

void writelinef(trv_file* fh, std::string_view text)
{
  writetextf_(fh, text);
  endlinef_(fh);
}

void wrtln(trv_file* fh, bool to_log, std::string_view text)
{
  if (to_log) log_routines::logout(text);
  else writelinef(fh, text);
}

void writestringf(trv_file* fh, std::string_view format, std::string_view text)
{
  cwritestring_(fh, std::string(format).c_str(), std::string(text).c_str());
}

void writefloat_arrayf(trv_file* fh, std::string_view format, std::span<const float> values)
{
  cwritefloat_array_(fh, std::string(format).c_str(), values);
}

void writeint_arrayf(trv_file* fh, std::string_view format, std::span<const int> values)
{
  cwriteint_array_(fh, std::string(format).c_str(), values);
}

// ---- Handles and names --------------------------------------------------

std::string get_filename(const trv_file* fh)
{
  const std::string_view path = trv_file_name_get_(fh);
  return std::string(path.substr(0, std::min<std::size_t>(path.size(), 600)));
}

bool isopenf(const trv_file* fh) { return fh != nullptr; }

void chomp(std::span<char> text)
{
  const std::size_t n = rtrim_blanks(std::string_view(text.data(), text.size())).size();
  if (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[n - 1] = ' ';
}

void adddir(std::span<char> dir)
{
  const std::size_t n = rtrim_blanks(std::string_view(dir.data(), dir.size())).size();
  if (n > 0 && n < dir.size() && dir[n - 1] != '/') dir[n] = '/';
}

void prefix(std::string_view dir, std::span<char> name)
{
  const auto drop_leading_blanks = [](std::string_view s) {
    const std::size_t k = s.find_first_not_of(' ');
    return k == std::string_view::npos ? std::string_view() : s.substr(k);
  };
  const std::string_view d = rtrim_blanks(drop_leading_blanks(dir));
  if (d.empty()) return;
  const std::string n(rtrim_blanks(drop_leading_blanks(std::string_view(name.data(), name.size()))));
  std::string joined(d);
  if (d.back() != '/' && (n.empty() || n.front() != '/')) joined += '/';
  joined += n;
  cstring_to_fixed(joined.c_str(), -1, name);
}

void gennam2(std::string_view root, std::string_view ext, std::string_view default_ext, int n1, int n2,
             std::span<char> name, std::string_view suffix)
{
  if (!string_routines::strgin(std::string_view(name.data(), name.size()), "DEFAULT")) return;
  const std::string base =
      string_routines::concat(root, string_routines::strgin(ext, "DEFAULT") ? default_ext : ext);
  // Numbers of more than four digits are written in full, so that every
  // pair of numbers gives its own name; a wide first number is followed by
  // "_" so that it cannot run into the second.
  char first[16];
  const int first_digits = std::snprintf(first, sizeof first, "%04d", n1);
  char numbers[40];
  const int digits =
      std::snprintf(numbers, sizeof numbers, first_digits > 4 ? "%s_%04d" : "%s%04d", first, n2);
  std::string result(rtrim_blanks(std::string_view(base).substr(0, std::min(base.size(), name.size()))));
  if (name.size() - result.size() < static_cast<std::size_t>(digits)) {
    wrtmsg(223, "gennam2", {.I = {static_cast<int>(result.size()) + digits, 5}, .S = {"LEN(FNAME)"}});
    finish_abort("");
  }
  result += numbers;
  cstring_to_fixed(result.c_str(), -1, name);
  string_routines::addstr(name, suffix);
}

}  // namespace trv::io_routines
