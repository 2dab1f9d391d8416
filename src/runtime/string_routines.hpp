// Word rules and small text tools shared by every reader and keyword option.
//
// Texts are fixed-length and blank-padded; "trimmed" means without trailing
// blanks (code 32 only). Positions count from 1.
//   word        a maximal run of characters of codes 33..254; every other
//               character (blank, tab, control characters, NUL, code 255)
//               separates words;
//   whole word  an occurrence in the trimmed text that starts at position 1
//               or after a blank and ends at the trimmed end or before a
//               blank (only code 32 counts here);
//   number      a word whose first character is none of "nNdDeEiI,/", read
//               in free format: optional sign, digits with an optional
//               point, an optional exponent (E, D or Q with an optional
//               sign, or a bare sign) and nothing else up to the end of the
//               word or a ',' or '/' inside it. Integers are read as reals
//               and rounded, halves away from zero.
//
// Procedures that read take std::string_view; those whose result depends on
// the text's fixed length (padding, cutting, room for a substitution) edit a
// buffer in place (std::span<char>, or a FixedText<N> through the overloads
// at the end). Word lists come back as vectors that hold every word, so no
// text is too long for them. A text with an odd number of single quotes
// splits with the last, unpaired quote taken as an ordinary character.
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv::string_routines {

// ---- Word splitting -----------------------------------------------------

// The first word ("" when none).
std::string str_s(std::string_view text);
// As str_s; `end` is the position of the word's last character (0 when none).
std::string str_s2(std::string_view text, int& end);
// The first n words; missing ones are "".
std::vector<std::string> str_sn(std::string_view text, std::size_t n);
// Every word, in order.
std::vector<std::string> str_sn3(std::string_view text);
// Every word, where the text between a pair of single quotes is one word
// without its quotes and trailing blanks ("" when empty) and the text
// outside quotes splits as usual. An unpaired last quote is an ordinary
// character.
std::vector<std::string> str_sn2(std::string_view text);
// The fields between occurrences of `delimiter`, each without trailing
// blanks; the last field runs to the trimmed end.
std::vector<std::string> str_sn5(std::string_view text, char delimiter);
// Start positions of every occurrence, overlapping ones included, of the
// trimmed pattern in the trimmed text (none for a blank pattern).
std::vector<int> getpos2(std::string_view text, std::string_view pattern);

// ---- Numbers from text --------------------------------------------------
// Each returns 0 on success and 1 on failure (blank text, missing, refused
// or unreadable word, value out of range); values not read stay unchanged.

int str_i(std::string_view text, int& value);
int str_r(std::string_view text, float& value);
int str_d(std::string_view text, double& value);
// values.size() numeric words in order.
int str_in(std::string_view text, std::span<int> values);
int str_rn(std::string_view text, std::span<float> values);
// Every word (its first 40 characters) as a real, stopping at the first
// that fails; `values` holds those read before it.
int str_rn2(std::string_view text, std::vector<float>& values);

// ---- Numbers to text ----------------------------------------------------

// The integer right-aligned in `width` characters (1..99; anything else ends
// the run), all "*" when it does not fit.
std::string i_str(int value, int width);
// The real in fixed-point form, `width` characters with `decimals` decimals
// (after moving it away from zero by half a unit of the next decimal), or
// rounded to an integer when `decimals` < 0. All "*" when it does not fit.
std::string r_str(float value, int width, int decimals);

// ---- Searching ----------------------------------------------------------

// Position of the first whole-word occurrence of the pattern (taken from its
// first non-separator to its last non-blank character); 0 when none.
int indexw(std::string_view text, std::string_view pattern);
// True when the pattern occurs as a whole word, both in upper case and cut
// to 512 characters.
bool strgin(std::string_view text, std::string_view pattern);
// Equal after dropping leading and trailing blanks.
bool string_compare(std::string_view a, std::string_view b);

// ---- Characters, positions and small edits ------------------------------

// True for a separator: code 32 or below, or 255.
bool ilndsp(char c);
// Position of the first non-separator (size + 1 when none, 0 for "").
int lenl(std::string_view text);
// Position of the last non-separator of the trimmed text, 0 when none.
int lenr(std::string_view text);
// Position of the last character of the first word, 0 when none.
int indexb(std::string_view text);

// In place: a-z of the trimmed text to A-Z; A-Z of the whole text to a-z;
// tabs to blanks; blanks removed and the rest moved left, blank-padded.
void upper(std::span<char> text);
void lower(std::span<char> text);
void substab(std::span<char> text);
void rmblanks(std::span<char> text);
// Removes everything from the last "." on, unless every character before
// it is a "." (".", ".." and ".hidden" stay).
void remove_file_extension(std::span<char> text);
// The trimmed text in upper case.
std::string upper2(std::string_view text);
// Trimmed `a` followed by `b` without leading and trailing blanks.
std::string concat(std::string_view a, std::string_view b);
// a := trimmed a + b without leading and trailing blanks, cut to a's length.
void addstr(std::span<char> a, std::string_view b);
// a := trimmed a + trimmed b (its leading blanks kept), cut to a's length.
void add2str(std::span<char> a, std::string_view b);
// The last n (at most 64) characters of the trimmed text, leading blanks
// dropped.
std::string right_side(std::string_view text, int n);

// ---- Substitution -------------------------------------------------------
// A substitution the caller should never ask for ends the run: a part
// beyond the trimmed end ("Substitution out of range."), a result longer
// than the buffer ("Too short for the substitution.") or more than 16,383
// characters after the part ("Increase MAXSTR.").

// Replaces the `count` characters after the first `start` by the
// replacement (at its full length); the trimmed rest follows, blank-padded.
void subs(std::span<char> text, int start, int count, std::string_view replacement);
// Replaces every occurrence of the trimmed `old_text` (not blank) in the
// trimmed text by `new_text`, scanning on after each insertion.
void subs2(std::span<char> text, std::string_view old_text, std::string_view new_text);

// ---- The in-place edits on record members of type FixedText<N> ----------

template <std::size_t N>
void upper(FixedText<N>& t) { upper(std::span<char>(t.data(), N)); }
template <std::size_t N>
void lower(FixedText<N>& t) { lower(std::span<char>(t.data(), N)); }
template <std::size_t N>
void substab(FixedText<N>& t) { substab(std::span<char>(t.data(), N)); }
template <std::size_t N>
void rmblanks(FixedText<N>& t) { rmblanks(std::span<char>(t.data(), N)); }
template <std::size_t N>
void remove_file_extension(FixedText<N>& t) { remove_file_extension(std::span<char>(t.data(), N)); }
template <std::size_t N>
void addstr(FixedText<N>& a, std::string_view b) { addstr(std::span<char>(a.data(), N), b); }
template <std::size_t N>
void add2str(FixedText<N>& a, std::string_view b) { add2str(std::span<char>(a.data(), N), b); }
template <std::size_t N>
void subs(FixedText<N>& t, int start, int count, std::string_view replacement)
{
  subs(std::span<char>(t.data(), N), start, count, replacement);
}
template <std::size_t N>
void subs2(FixedText<N>& t, std::string_view old_text, std::string_view new_text)
{
  subs2(std::span<char>(t.data(), N), old_text, new_text);
}

// ---- Word lists ---------------------------------------------------------
// A list is any range of texts: FixedText<N>, std::string, std::string_view.
// Indices count from 1; 0 means not found.

namespace detail {
inline std::string_view text_of(std::string_view s) { return s; }
template <std::size_t N>
std::string_view text_of(const FixedText<N>& t)
{
  return t.padded();
}
// The tests of the list searches, on one element.
bool same_word(std::string_view word, std::string_view element);
bool contains_word(std::string_view word, std::string_view element);  // at full length
bool contains_whole_word(std::string_view word, std::string_view element);
bool contains_whole_word_upper(std::string_view word, std::string_view element);

template <class List, class Test>
int find_first(std::string_view word, const List& list, Test test)
{
  int i = 0;
  for (const auto& e : list) {
    ++i;
    if (test(word, text_of(e))) return i;
  }
  return 0;
}
void log_word_not_found(std::string_view word);
}  // namespace detail

// First element equal to the word (trailing blanks ignored).
template <class List>
int ifindword(std::string_view word, const List& list)
{
  return detail::find_first(word, list, detail::same_word);
}
// First element containing the word at its full length anywhere.
template <class List>
int ifind3word(std::string_view word, const List& list)
{
  return detail::find_first(word, list, detail::contains_word);
}
// First element holding the word as a whole word (see indexw).
template <class List>
int ifind2word(std::string_view word, const List& list)
{
  return detail::find_first(word, list, detail::contains_whole_word);
}
// As ifind2word, the highest such index.
template <class List>
int ifind6word(std::string_view word, const List& list)
{
  int found = 0, i = 0;
  for (const auto& e : list) {
    ++i;
    if (detail::contains_whole_word(word, detail::text_of(e))) found = i;
  }
  return found;
}
// As ifind2word, both sides in upper case (see strgin).
template <class List>
int ifind5word(std::string_view word, const List& list)
{
  return detail::find_first(word, list, detail::contains_whole_word_upper);
}
// indices[k] := ifindword(words[k], list); a word not in the list is
// reported at fatal level and its index left unchanged.
template <class Words, class List>
void ifindwordn(const Words& words, const List& list, std::span<int> indices)
{
  std::size_t k = 0;
  for (const auto& w : words) {
    if (k >= indices.size()) break;
    const std::string_view word = detail::text_of(w);
    if (const int i = ifindword(word, list); i > 0) {
      indices[k] = i;
    } else {
      detail::log_word_not_found(word);
    }
    ++k;
  }
}
// subs2 on each text of the range.
template <class Texts>
void subs2n(Texts& texts, std::string_view old_text, std::string_view new_text)
{
  for (auto& t : texts) subs2(t, old_text, new_text);
}

}  // namespace trv::string_routines
