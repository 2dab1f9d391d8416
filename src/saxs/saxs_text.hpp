// Small text helpers of the SAXS modules: numbers of notice lines and the
// "free-format" lines (a blank, then the items, each number preceded by a
// blank and written in its shortest exact form: "3", "0.25", "1e-07").
#pragma once

#include "runtime/format_fields.hpp"
#include "runtime/log_routines.hpp"

#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace trv::saxs_text {

// One item of a free-format line: a text copied unchanged or a number.
using item = std::variant<std::string_view, double, int>;

inline std::string free_number(double value)
{
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

inline std::string free_line(std::initializer_list<item> items)
{
  std::string line = " ";
  for (const item& it : items) {
    if (const auto* t = std::get_if<std::string_view>(&it)) {
      line += *t;
    } else if (const auto* d = std::get_if<double>(&it)) {
      line += ' ';
      line += free_number(*d);
    } else {
      line += ' ';
      line += std::to_string(std::get<int>(it));
    }
  }
  return line;
}

inline void log_free(std::initializer_list<item> items) { log_routines::logout(free_line(items)); }

}  // namespace trv::saxs_text
