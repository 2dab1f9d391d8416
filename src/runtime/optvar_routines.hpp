// Keyword options: an option's value is one or more words from a fixed,
// blank-separated list of allowed words. A command parses each option once
// into an optvar record and then asks it which word was chosen or whether
// a word is present. Parsing is case-insensitive; the value "ALL" selects
// every allowed word.
#pragma once

#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <string_view>

namespace trv {

// One parsed option.
struct optvar {
  bool single = false;          // the option takes at most one word
  std::int32_t index = 0;       // 1-based position of the chosen word in possibles (0: none or ALL)
  FixedText<600> possibles;     // the allowed words, blank-separated, upper case
  FixedText<600> value;         // the chosen words, blank-separated, upper case
};

namespace optvar_routines {

// Fills `var` from the allowed words and the value of option `name`.
// `several`: more than one word may be given; `empty_allowed`: the value may
// be blank. Fails (trv::Failure) with message 663 for a blank value that is
// not allowed, 661 for a blank list of allowed words, and 662 for a word
// that is not allowed, several words where one is expected, or more than
// 30 words; the record is left as filled so far.
void read_optvar(std::string_view possibles, std::string_view value, optvar& var, std::string_view name,
                 bool several, bool empty_allowed);

// The chosen word's position in the allowed list (0 for none or ALL). The
// option must take a single word.
int num_optvar(const optvar& var);

// True when `word` (compared as given, so in upper case) is among the chosen
// words. It must be one of the allowed words.
bool have_opt(const optvar& var, std::string_view word);

}  // namespace optvar_routines
}  // namespace trv
