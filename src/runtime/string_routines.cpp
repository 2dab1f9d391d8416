// Word rules and small text tools: splitting, numbers from and to text,
// whole-word searches, case, trimming and substitution. Pure functions on
// their arguments; the only process-wide effects are the fatal exits of
// impossible requests (a bad field width, an impossible substitution) and
// the report of ifindwordn.
#include "runtime/string_routines.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/exits.hpp"
#include "runtime/log_routines.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

namespace trv::string_routines {
namespace {

// Characters kept after a substituted part (the size of the work buffer
// of the substitution, less one).
constexpr std::size_t max_substitution_tail = 16383;
// strgin and ifind5word compare at most this many characters.
constexpr std::size_t max_compared = 512;
// str_rn2 reads at most this many characters of a word.
constexpr std::size_t max_number_word = 40;

// Separators are the bytes 0 to 32 (space, tab and the other control characters) and byte 255;
// every word rule in this file splits on them.
bool is_separator(char c) noexcept
{
  const auto u = static_cast<unsigned char>(c);
  return u <= 32 || u == 255;
}

// A word starting with one of these characters is never read as a number, whatever follows, so
// "e5", "d2", ",3" and "/4" all fail before any parsing.
bool is_refused_start(char c) noexcept { return std::string_view("nNdDeEiI,/").find(c) != std::string_view::npos; }

std::string_view strip_blanks(std::string_view s) noexcept
{
  s = rtrim_blanks(s);
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

// The word starting at or after `from`, as [begin, end) offsets; begin ==
// text.size() when there is none.
std::pair<std::size_t, std::size_t> next_word(std::string_view text, std::size_t from) noexcept
{
  // Skips separators from `from`, then extends to the next separator; with no word left, b and e
  // both equal text.size().
  std::size_t b = from;
  while (b < text.size() && is_separator(text[b])) ++b;
  std::size_t e = b;
  while (e < text.size() && !is_separator(text[e])) ++e;
  return {b, e};
}

void append_words(std::string_view text, std::vector<std::string>& words)
{
  // Each search resumes at the previous word's end, and the loop stops once no word start is
  // found.
  for (auto word = next_word(text, 0); word.first < text.size(); word = next_word(text, word.second))
    words.emplace_back(text.substr(word.first, word.second - word.first));
}

std::string_view first_word(std::string_view text) noexcept
{
  // Empty when the text has no word.
  const auto [b, e] = next_word(text, 0);
  return text.substr(b, e - b);
}

std::string_view trimmed(std::span<const char> text) noexcept
{
  // Fixed-width buffers are blank-padded, so their text is the span less its trailing blanks.
  return rtrim_blanks(std::string_view(text.data(), text.size()));
}

std::string upper_copy(std::string_view s)
{
  std::string u(s);
  // ASCII only: bytes above 127 pass through unchanged.
  for (char& c : u) c = g_ascii_toupper(c);
  return u;
}

// Converts the free-format number at the start of `word` into the form
// std::from_chars reads ("-12.5e+3"); false when it is no number.
bool normalize_number(std::string_view word, std::string& out)
{
  // Only the part before the first comma or slash is read, so "12,3" reads as 12. Trace of
  // "-.5d3": "-", then "0", then ".5", then 'd' is skipped and "e3" written, giving "-0.5e3". An
  // exponent letter may be left out: "1.0+5" becomes "01.0e+5".
  const std::string_view item = word.substr(0, word.find_first_of(",/"));
  std::size_t i = 0;
  out.clear();
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) {
    if (item[i] == '-') out += '-';
    ++i;
  }
  std::size_t digits = 0;
  // A leading zero keeps the decimal value ("012" reads as 12).
  out += '0';  // harmless before the integer part; makes ".5" readable
  for (; i < item.size() && g_ascii_isdigit(item[i]); ++i, ++digits) out += item[i];
  if (i < item.size() && item[i] == '.') {
    out += item[i++];
    for (; i < item.size() && g_ascii_isdigit(item[i]); ++i, ++digits) out += item[i];
  }
  // At least one digit is needed before or after the point, so ".", "+" and "-." fail.
  if (digits == 0) return false;
  if (i == item.size()) return true;
  if (std::string_view("eEdDqQ").find(item[i]) != std::string_view::npos) ++i;
  out += 'e';
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) out += item[i++];
  const std::size_t exponent_start = i;
  for (; i < item.size() && g_ascii_isdigit(item[i]); ++i) out += item[i];
  // The exponent needs a digit and must end the item: "1e", "1e+" and "12x" all fail.
  return i > exponent_start && i == item.size();
}

// Fails for a blank or refused word and for one that is no number.
bool read_double(std::string_view word, double& value)
{
  std::string number;
  if (word.empty() || is_refused_start(word[0]) || !normalize_number(word, number)) return false;
  // from_chars leaves `value` unchanged on failure, and magnitudes beyond a double's range (such
  // as 1e400) fail.
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value);
  return r.ec == std::errc();
}

bool read_float(std::string_view word, float& value)
{
  std::string number;
  if (word.empty() || is_refused_start(word[0]) || !normalize_number(word, number)) return false;
  const char* end = number.data() + number.size();
  // On failure `value` is unchanged here too.
  if (std::from_chars(number.data(), end, value).ec == std::errc()) return true;
  // Out of range for a float: tiny values become denormals or zero, large
  // ones fail.
  double wide = 0;
  if (std::from_chars(number.data(), end, wide).ec != std::errc()) return false;
  // The negated comparison also refuses NaN; 1e39 fails, while 1e-40 is narrowed.
  if (!(std::fabs(wide) <= std::numeric_limits<float>::max())) return false;
  value = static_cast<float>(wide);
  return true;
}

bool read_int(std::string_view word, int& value)
{
  double real = 0;
  if (!read_double(word, real)) return false;
  // Going through a double accepts "1e3" as 1000 and "2.5" as 3 ("-2.5" as -3); a result outside
  // int's range fails.
  const double rounded = std::round(real);  // halves away from zero
  if (!(rounded >= std::numeric_limits<int>::min() && rounded <= std::numeric_limits<int>::max())) return false;
  value = static_cast<int>(rounded);
  return true;
}

// `s` right-aligned in `width` characters, or all "*" when longer.
std::string fit_field(std::string s, int width)
{
  // The width must not be negative; "123" becomes "  123" in width 5 and "**" in width 2.
  const auto w = static_cast<std::size_t>(width);
  if (s.size() > w) return std::string(w, '*');
  s.insert(0, w - s.size(), ' ');
  return s;
}

std::string format_fixed(double value, int decimals)
{
  // Two passes: the first only measures, the second writes into the sized string. The '#' flag
  // keeps the point at 0 decimals: 3.0 gives "3.".
  const int n = std::snprintf(nullptr, 0, "%#.*f", decimals, value);
  std::string s(static_cast<std::size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, "%#.*f", decimals, value);
  return s;
}

}  // namespace

// ---- Word splitting -----------------------------------------------------

std::string str_s(std::string_view text) { return std::string(first_word(text)); }

std::string str_s2(std::string_view text, int& end)
{
  // `end` is the 0-based end of the first word, which is also the 1-based position of its last
  // character: "  ab cd" gives "ab" and end 4; 0 when there is no word.
  const auto [b, e] = next_word(text, 0);
  end = b < text.size() ? static_cast<int>(e) : 0;
  return std::string(text.substr(b, e - b));
}

std::vector<std::string> str_sn(std::string_view text, std::size_t n)
{
  // Exactly n entries: missing words become empty strings, extra words are dropped.
  std::vector<std::string> words = str_sn3(text);
  words.resize(n);
  return words;
}

std::vector<std::string> str_sn3(std::string_view text)
{
  std::vector<std::string> words;
  append_words(text, words);
  return words;
}

std::vector<std::string> str_sn2(std::string_view text)
{
  // Each pair of single quotes gives one word, its trailing blanks dropped, its leading ones kept,
  // possibly empty; quotes split words without separators, so "x'y'z" gives "x", "y", "z". With an
  // odd count the last quote is plain text: "a 'b" gives "a", "'b".
  const std::string_view t = rtrim_blanks(text);
  std::vector<int> quotes = getpos2(t, "'");
  if (quotes.size() % 2 != 0) quotes.pop_back();  // the unpaired quote stays a character
  std::vector<std::string> words;
  std::size_t outside = 0;  // start of the text outside quotes
  for (std::size_t k = 0; k < quotes.size(); k += 2) {
    const auto open = static_cast<std::size_t>(quotes[k] - 1);
    const auto close = static_cast<std::size_t>(quotes[k + 1] - 1);
    append_words(t.substr(outside, open - outside), words);
    words.emplace_back(rtrim_blanks(t.substr(open + 1, close - open - 1)));
    outside = close + 1;
  }
  append_words(t.substr(outside), words);
  return words;
}

std::vector<std::string> str_sn5(std::string_view text, char delimiter)
{
  // Every delimiter ends a field and empty fields are kept, so "a;;b" with ';' gives "a", "", "b";
  // there is always at least one field, and fields keep their leading blanks.
  const std::string_view t = rtrim_blanks(text);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t d = t.find(delimiter); d != std::string_view::npos; d = t.find(delimiter, start)) {
    fields.emplace_back(rtrim_blanks(t.substr(start, d - start)));
    start = d + 1;
  }
  fields.emplace_back(rtrim_blanks(t.substr(start)));
  return fields;
}

std::vector<int> getpos2(std::string_view text, std::string_view pattern)
{
  // Positions are 1-based, and the search resumes one character on, so matches overlap: "aaa" and
  // "aa" give 1 and 2. A blank pattern gives none.
  const std::string_view t = rtrim_blanks(text);
  const std::string_view p = rtrim_blanks(pattern);
  std::vector<int> positions;
  if (p.empty()) return positions;
  for (std::size_t i = t.find(p); i != std::string_view::npos; i = t.find(p, i + 1))
    positions.push_back(static_cast<int>(i + 1));
  return positions;
}

// ---- Numbers from text --------------------------------------------------

int str_i(std::string_view text, int& value) { return read_int(first_word(text), value) ? 0 : 1; }

int str_r(std::string_view text, float& value) { return read_float(first_word(text), value) ? 0 : 1; }

int str_d(std::string_view text, double& value) { return read_double(first_word(text), value) ? 0 : 1; }

int str_in(std::string_view text, std::span<int> values)
{
  // Reads exactly values.size() words in order; a missing word is an empty word and fails. Values
  // before the failing one keep what was stored, extra words are ignored, and an empty span
  // returns 0.
  std::size_t from = 0;
  for (int& v : values) {
    const auto [b, e] = next_word(text, from);
    if (!read_int(text.substr(b, e - b), v)) return 1;
    from = e;
  }
  return 0;
}

int str_rn(std::string_view text, std::span<float> values)
{
  std::size_t from = 0;
  for (float& v : values) {
    const auto [b, e] = next_word(text, from);
    if (!read_float(text.substr(b, e - b), v)) return 1;
    from = e;
  }
  return 0;
}

int str_rn2(std::string_view text, std::vector<float>& values)
{
  values.clear();
  for (auto word = next_word(text, 0); word.first < text.size(); word = next_word(text, word.second)) {
    float v = 0;
    // Only a word's first 40 characters are parsed, so a longer word can still succeed on its
    // start. On failure `values` holds the numbers before the bad word.
    const std::size_t length = std::min(word.second - word.first, max_number_word);
    if (!read_float(text.substr(word.first, length), v)) return 1;
    values.push_back(v);
  }
  return 0;
}

// ---- Numbers to text ----------------------------------------------------

std::string i_str(int value, int width)
{
  // Any width outside 1..99 ends the program; i_str(-42, 2) gives "**".
  if (width < 1 || width > 99) finish_abort("i_str___E> npre out of range: " + std::to_string(width));
  return fit_field(std::to_string(value), width);
}

std::string r_str(float value, int width, int decimals)
{
  TRV_ASSERT(width >= 1, "string_routines");
  if (decimals < 0) {
    // With negative decimals the value is rounded to an integer, printed without a point; NaN or a
    // magnitude of 1e18 and above fills the field with "*".
    const double rounded = std::round(static_cast<double>(value));
    if (!(std::fabs(rounded) < 1e18)) return std::string(static_cast<std::size_t>(width), '*');
    return fit_field(std::to_string(static_cast<long long>(rounded)), width);
  }
  // Moves the value away from zero by half a unit of the next decimal before printf rounds it:
  // with 2 decimals the shift is 0.0005, so 2.675f, stored just below 2.675, prints as "2.68".
  const float shift = 0.5f * std::pow(10.0f, static_cast<float>(-(decimals + 1)));
  const float moved = value + (value < 0 ? -shift : shift);
  std::string s = format_fixed(static_cast<double>(moved), decimals);
  // As in fixed-point output, the zero before the point of a value below 1
  // is dropped when the field has no room for it.
  const auto w = static_cast<std::size_t>(width);
  // With 2 decimals, 0.5 in width 3 prints ".50", and -0.5 in width 4 prints "-.50".
  if (s.size() == w + 1 && s.starts_with("0.")) s.erase(0, 1);
  if (s.size() == w + 1 && s.starts_with("-0.")) s.erase(1, 1);
  return fit_field(std::move(s), width);
}

// ---- Searching ----------------------------------------------------------

int indexw(std::string_view text, std::string_view pattern)
{
  // A match counts only with a space or a text end on each side; other separators do not bound it.
  // The result is the 1-based start: indexw("XABC ABC", "ABC") passes the match at 2 and returns
  // 6.
  const std::string_view t = rtrim_blanks(text);
  std::string_view p = rtrim_blanks(pattern);
  const auto first = static_cast<std::size_t>(lenl(p));
  // lenl returns size+1 for a pattern made only of separators, and 0 for an empty one.
  if (first == 0 || first > p.size()) return 0;  // blank pattern
  p = p.substr(first - 1);
  for (std::size_t i = t.find(p); i != std::string_view::npos; i = t.find(p, i + 1)) {
    const std::size_t end = i + p.size();
    if ((i == 0 || t[i - 1] == ' ') && (end == t.size() || t[end] == ' ')) return static_cast<int>(i + 1);
  }
  return 0;
}

bool strgin(std::string_view text, std::string_view pattern)
{
  // Case-insensitive whole-word search, each side cut to 512 characters first.
  return indexw(upper_copy(text.substr(0, max_compared)), upper_copy(pattern.substr(0, max_compared))) > 0;
}

// Leading spaces and trailing blanks are ignored on both sides.
bool string_compare(std::string_view a, std::string_view b) { return strip_blanks(a) == strip_blanks(b); }

// ---- Characters, positions and small edits ------------------------------

bool ilndsp(char c) { return is_separator(c); }

// The 1-based position of the first non-separator, size+1 when every character is a separator, 0
// for empty text.
int lenl(std::string_view text)
{
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!is_separator(text[i])) return static_cast<int>(i + 1);
  return text.empty() ? 0 : static_cast<int>(text.size() + 1);
}

// The 1-based position of the last non-separator, or 0 when none.
int lenr(std::string_view text)
{
  const std::string_view t = rtrim_blanks(text);
  for (std::size_t i = t.size(); i > 0; --i)
    if (!is_separator(t[i - 1])) return static_cast<int>(i);
  return 0;
}

int indexb(std::string_view text)
{
  // Same result as str_s2's `end`.
  const auto [b, e] = next_word(text, 0);
  return b < text.size() ? static_cast<int>(e) : 0;
}

void upper(std::span<char> text)
{
  // Only the part before the trailing blanks changes; lower converts the whole span, which gives
  // the same text as blanks do not change.
  for (char& c : text.first(trimmed(text).size())) c = g_ascii_toupper(c);
}

void lower(std::span<char> text)
{
  for (char& c : text) c = g_ascii_tolower(c);
}

void substab(std::span<char> text)
{
  auto t = text.first(trimmed(text).size());
  std::replace(t.begin(), t.end(), '\t', ' ');
}

void rmblanks(std::span<char> text)
{
  // Removes every space before the trailing blanks and refills the freed end with blanks: "a b c
  // " becomes "abc    ".
  auto t = text.first(trimmed(text).size());
  const auto kept_end = std::remove(t.begin(), t.end(), ' ');
  std::fill(kept_end, text.end(), ' ');
}

void remove_file_extension(std::span<char> text)
{
  const std::string_view t = trimmed(text);
  const std::size_t dot = t.rfind('.');
  // Nothing changes without a dot or when only dots come before the last one, so ".cfg" and "../x"
  // are kept; "model.pdb" becomes "model    ".
  if (dot == std::string_view::npos || t.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return;
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(dot), text.end(), ' ');
}

std::string upper2(std::string_view text) { return upper_copy(rtrim_blanks(text)); }

std::string concat(std::string_view a, std::string_view b)
{
  // Drops a's trailing blanks and both ends of b: "ab  " and "  cd " give "abcd".
  std::string result(rtrim_blanks(a));
  result.append(strip_blanks(b));
  return result;
}

void addstr(std::span<char> a, std::string_view b) { store_padded(a, concat(trimmed(a), b)); }

void add2str(std::span<char> a, std::string_view b)
{
  // Unlike addstr, b keeps its leading blanks.
  std::string result(trimmed(a));
  result.append(rtrim_blanks(b));
  store_padded(a, result);
}

std::string right_side(std::string_view text, int n)
{
  // The last n characters of the trimmed text, with leading spaces dropped: ("abc def", 4) takes "
  // def" and gives "def"; a negative n gives "".
  TRV_ASSERT(n <= 64, "string_routines");
  const std::string_view t = rtrim_blanks(text);
  const std::size_t take = std::min(t.size(), static_cast<std::size_t>(std::max(n, 0)));
  const std::string_view tail = t.substr(t.size() - take);
  const std::size_t first = tail.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(tail.substr(first));
}

// ---- Substitution -------------------------------------------------------

void subs(std::span<char> text, int start, int count, std::string_view replacement)
{
  // `start` is a 0-based offset, and the replaced range must lie within the trimmed text; the
  // result must fit the span. Each breach ends the program. Example: "abcdef  " with (1, 2, "XYZ")
  // becomes "aXYZdef ".
  const std::string_view t = trimmed(text);
  if (start < 0 || count < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(count) > t.size())
    finish_abort("subs____E> Substitution out of range.");
  const std::size_t rest_start = static_cast<std::size_t>(start) + static_cast<std::size_t>(count);
  const std::size_t rest_length = t.size() - rest_start;
  if (static_cast<std::size_t>(start) + replacement.size() + rest_length > text.size())
    finish_abort("subs____E> Too short for the substitution.");
  if (rest_length > max_substitution_tail) finish_abort("subs____E> Increase MAXSTR.");
  // The rest is copied first because a longer replacement writes over it in place.
  const std::string rest(t.substr(rest_start));
  std::span<char> tail = text.subspan(static_cast<std::size_t>(start));
  std::copy(replacement.begin(), replacement.end(), tail.begin());
  store_padded(tail.subspan(replacement.size()), rest);
}

void subs2(std::span<char> text, std::string_view old_text, std::string_view new_text)
{
  // Replaces every occurrence, left to right; the search resumes after the inserted text, so
  // replacing "a" with "aa" ends.
  const std::string_view old = rtrim_blanks(old_text);
  TRV_ASSERT(!old.empty(), "string_routines");
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = trimmed(text).find(old, from);
    if (at == std::string_view::npos) return;
    subs(text, static_cast<int>(at), static_cast<int>(old.size()), new_text);
    from = at + new_text.size();
  }
}

namespace detail {

bool same_word(std::string_view word, std::string_view element)
{
  // Equal once trailing blanks are dropped from both.
  return rtrim_blanks(word) == rtrim_blanks(element);
}

bool contains_word(std::string_view word, std::string_view element)
{
  // Plain, case-sensitive substring test with no word boundaries.
  return element.find(word) != std::string_view::npos;
}

bool contains_whole_word(std::string_view word, std::string_view element) { return indexw(element, word) > 0; }

bool contains_whole_word_upper(std::string_view word, std::string_view element) { return strgin(element, word); }

void log_word_not_found(std::string_view word)
{
  // Only logs, at level 0, which no level switch drops; the caller decides what follows.
  std::string line = "Error[ifindwordn]: Word not found in array; ";
  line.append(word);
  log_routines::logfatal(line);
}

}  // namespace detail
}  // namespace trv::string_routines
