// Data lines of the SAXS input files: lines beginning with "#" are
// skipped; each data line comes split into words (codes 33..254), with
// its line number in the file for messages.
#pragma once

#include "runtime/cstring_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

namespace trv::saxs_lines {

class data_lines {
public:
  explicit data_lines(trv_file* fh)
      : fh_(fh), line_(g_string_new(nullptr)), origin_(trv_file_linenum_get_(fh)), base_(origin_)
  {
  }
  ~data_lines() { g_string_free(line_, TRUE); }
  data_lines(const data_lines&) = delete;
  data_lines& operator=(const data_lines&) = delete;

  // The next data line's words; false at the end of the file.
  bool next(std::vector<std::string>& words)
  {
    bool end = false;
    io_routines::dstr_readdataline(fh_, line_, &end);
    if (end) return false;
    words = string_routines::str_sn3(std::string_view(line_->str, line_->len));
    return true;
  }
  std::string_view text() const { return {line_->str, line_->len}; }
  // The line number in the file; after the handle was moved back to where
  // reading started, restart() keeps the numbers right.
  int line_number() const { return origin_ + trv_file_linenum_get_(fh_) - base_; }
  void restart() { base_ = trv_file_linenum_get_(fh_); }
  std::string file_name() const { return std::string(trv_file_name_get_(fh_)); }

private:
  trv_file* fh_;
  GString* line_;
  int origin_;
  int base_;
};

}  // namespace trv::saxs_lines
