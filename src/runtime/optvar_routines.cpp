// Keyword options (see optvar_routines.hpp): checking a value against the
// allowed words and the option's cardinality.
#include "runtime/optvar_routines.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <string>
#include <vector>

namespace trv::optvar_routines {
namespace {

// Words longer than this are compared by their start only.
constexpr std::size_t max_word_length = 150;
// Words a value or an allowed list may hold.
constexpr std::size_t max_words = 30;

// How many words the option takes, as messages show it.
const char* cardinality(bool several, bool empty_allowed)
{
  if (several) return empty_allowed ? "none, one or more" : "one or more";
  return empty_allowed ? "none or one" : "one";
}

std::vector<std::string> words_of(std::string_view text)
{
  std::vector<std::string> words = string_routines::str_sn3(text);
  for (auto& w : words)
    if (w.size() > max_word_length) w.resize(max_word_length);
  return words;
}

}  // namespace

void read_optvar(std::string_view possibles, std::string_view value, optvar& var, std::string_view name,
                 bool several, bool empty_allowed)
{
  var.possibles = possibles;
  var.value = value;
  var.single = !several;
  // The chosen index is that of this parse only: an empty value or ALL
  // leaves none chosen rather than an earlier parse's choice.
  var.index = 0;
  string_routines::upper(var.possibles);
  string_routines::upper(var.value);
  const char* how_many = cardinality(several, empty_allowed);

  if (!empty_allowed && var.value.blank())
    io_routines::wrtmsg_fail(663, "read_optvar", {.S = {name, how_many, var.possibles.view()}});
  if (var.possibles.blank()) io_routines::wrtmsg_fail(661, "read_optvar", {.S = {name}});
  if (var.value.view() == "ALL") {
    var.value = var.possibles.view();
    return;
  }

  const auto refuse = [&] {
    io_routines::wrtmsg_fail(662, "read_optvar", {.S = {var.value.view(), name, how_many, var.possibles.view()}});
  };
  const std::vector<std::string> chosen = words_of(var.value.view());
  if ((chosen.size() >= 2 && var.single) || chosen.size() > max_words) refuse();
  const std::vector<std::string> allowed = words_of(var.possibles.view());
  if (allowed.size() > max_words) refuse();
  for (const auto& word : chosen) {
    var.index = string_routines::ifindword(word, allowed);
    if (var.index == 0) refuse();
  }
}

int num_optvar(const optvar& var)
{
  TRV_ASSERT(var.single, "optvar_routines");
  return var.index;
}

bool have_opt(const optvar& var, std::string_view word)
{
  TRV_ASSERT(string_routines::indexw(var.possibles.view(), word) != 0, "optvar_routines");
  return string_routines::indexw(var.value.view(), word) != 0;
}

}  // namespace trv::optvar_routines
