// Tokens of a line held in a growable string, and whole data lines of
// typed tokens.
//
// A token is a maximal run of characters other than the blank (code 32;
// a tab belongs to a token). The caller owns a 0-based position into the
// line that every read advances: after a token it points at the next
// non-blank character, or is -1 when nothing but blanks follows; a
// negative position reads an empty token.
//
// The token readers (dstr_token_*) report a missing or badly formed token
// as class 4 "Could not read <kind> at position <p> in input <line>" from
// routine "dstr_token", set their flag and still advance past the token;
// an integer or real read with an error is what the conversion could read
// from the token's start (0 when nothing). The token_routines procedures
// read fixed numbers of typed tokens and fail (trv::Failure) at the first
// bad one; the whole-line readers also fail, with message 376, when text
// is left over.
#pragma once

#include "runtime/fixed_text.hpp"

#include <tarvesse/file.h>

#include <glib.h>

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace trv {

// The next token into `text`, cut and blank-padded (all blanks when none).
void dstr_token_(const GString* line, std::span<char> text, int& pos);
// As dstr_token_; a missing token is an error (ierr 1).
void dstr_token_str_(const GString* line, std::span<char> text, int& pos, int& ierr);
// The next token as a base-10 integer (cut to 32 bits); ierr 1 unless the
// whole token is one.
int dstr_token_int_(const GString* line, int& pos, int& ierr);
// The next token as a real, rounded to single precision; ierr 1 unless the
// whole token is one.
float dstr_token_float_(const GString* line, int& pos, int& ierr);

// The pieces of `text` (null reads as "") between the delimiter characters:
// k delimiters give k + 1 pieces, empty ones included. A new
// null-terminated array of new texts; release it with str_freev.
char** str_split_tokens(const char* text, const char* delimiters);
void str_freev(char** pieces);

namespace token_routines {

// values.size() tokens in order, starting at `pos`; fails at the first
// bad token.
void dstr_tokens_int(const GString* line, std::span<int> values, int& pos);
void dstr_tokens_short(const GString* line, std::span<std::int16_t> values, int& pos);
void dstr_tokens_float(const GString* line, std::span<float> values, int& pos);

// Into a range of FixedText<N> words (an array, a vector, a span).
// Without `count`: words.size() string tokens, a missing one is a failure.
// With `count`: every remaining token is counted into *count and the first
// words.size() are stored; the read stops at the end of the tokens without
// an error.
template <class Words>
void dstr_tokens_str(const GString* line, Words& words, int& pos, int* count = nullptr);

// Read the next data line of the file into `line` (comment lines skipped;
// the end of the file is message 261) and exactly values.size() tokens
// from it; text left over is message 376. Each fails on the first error.
void dstr_readintsline(trv_file* fh, GString* line, std::span<int> values);
void dstr_readshortsline(trv_file* fh, GString* line, std::span<std::int16_t> values);
void dstr_readfloatsline(trv_file* fh, GString* line, std::span<float> values);
template <class Words>
void dstr_readstrsline(trv_file* fh, GString* line, Words& words);

// ---- helpers of the templates ------------------------------------------
namespace detail {
// The next token ("" when none), advancing the position.
std::string_view next_token(const GString* line, int& pos);
// Fails unless `ierr` is 0 (the token reader has logged why).
void check(int ierr);
// Reads the next data line into `line` and starts at position 0.
void read_data_line(trv_file* fh, GString* line, int& pos);
// Message 376 from `routine` when the position is not -1 after n values.
void check_line_end(trv_file* fh, int pos, std::size_t n, std::string_view routine);
}  // namespace detail

template <class Words>
void dstr_tokens_str(const GString* line, Words& words, int& pos, int* count)
{
  if (!count) {
    for (auto& w : words) {
      int ierr = 0;
      dstr_token_str_(line, std::span<char>(w.data(), w.length()), pos, ierr);
      detail::check(ierr);
    }
    return;
  }
  *count = 0;
  auto w = std::begin(words);
  for (std::string_view token; !(token = detail::next_token(line, pos)).empty(); ++*count)
    if (w != std::end(words)) (*w++).assign(token);
}

template <class Words>
void dstr_readstrsline(trv_file* fh, GString* line, Words& words)
{
  int pos = 0;
  detail::read_data_line(fh, line, pos);
  dstr_tokens_str(line, words, pos);
  detail::check_line_end(fh, pos, std::size(words), "dstr_readstrsline");
}

}  // namespace token_routines
}  // namespace trv
