// Readers of measured SAXS data (see saxs_read_module.hpp).
#include "saxs/saxs_read_module.hpp"

#include "objects/memory_array.hpp"
#include "objects/memory_saxsdata.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "saxs/saxs_lines.hpp"
#include "saxs/saxs_routines.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace trv {

namespace {

namespace ff = format_fields;
using log_routines::logout;

// Result of the counting pass.
struct read_count {
  // Reads measured data in two passes over the same handle. read_count_lines counts the data
  // lines, remembers the word counts of the first and last lines, and returns to the start, so the
  // arrays can be sized and ns or nr_exp adjusted before the second pass parses up to four words
  // per line with read_number. saxs_read fills s, int_exp and sigma_exp, scales w_s by 1/sigma,
  // then derives s_min, s_max, ds and the band's norm from the data. saxs_pr_read fills r_exp,
  // p_r_exp and p_r_sig and derives dr_exp. An unreadable number or a file failure gives ierr 1.
  // This field counts the data lines.
  int lines = 0;
  int first_words = 0;
  // Capped at 4 like every parsed line; saxs_read uses it to tell whether a sigma column is
  // present.
  int last_words = 0;
  // The last line's words; its intensity sets the default error.
  std::vector<std::string> last;
};

// Counts the data lines and returns to the start; the file layer's
// failure on a handle without positions propagates.
read_count read_count_lines(trv_file* fh, saxs_lines::data_lines& lines)
{
  std::fpos_t* start = getposf_(fh);
  read_count out;
  std::vector<std::string> words;
  try {
    while (lines.next(words)) {
      if (words.size() > 4) words.resize(4);
      ++out.lines;
      if (out.lines == 1) out.first_words = static_cast<int>(words.size());
      out.last_words = static_cast<int>(words.size());
      out.last = words;
    }
  } catch (...) {
    // Moves back even when reading throws, so the caller finds the handle where it started.
    setposf_(fh, start);
    throw;
  }
  setposf_(fh, start);
  // Without this, line numbers in the second pass would continue from the end of the counting
  // pass.
  lines.restart();
  return out;
}

// Word `word` (1-based) of a line as a widened single-precision number;
// message 988 and false when it cannot be read.
bool read_number(const saxs_lines::data_lines& lines, std::string_view routine, const std::vector<std::string>& words,
                 int word, double& out)
{
  float value = 0.0f;
  // A word past the end of the line is passed as empty text.
  const std::string_view text = word <= static_cast<int>(words.size()) ? std::string_view(words[word - 1]) : "";
  if (string_routines::str_r(text, value) != 0) {
    const std::string file = lines.file_name();
    io_routines::wrtmsg(988, routine, {.I = {lines.line_number(), word}, .S = {file}});
    return false;
  }
  out = static_cast<double>(value);
  return true;
}

void refuse_empty(const saxs_lines::data_lines& lines, std::string_view routine, int& ierr)
{
  const std::string file = lines.file_name();
  io_routines::wrtmsg(991, routine, {.S = {file}});
  ierr = 1;
}

}  // namespace

namespace saxs_read_module {

void saxs_read(saxsdata& sx, trv_file* fh, int& ierr)
{
  constexpr std::string_view routine = "saxs_read";
  ierr = 0;
  saxs_lines::data_lines lines(fh);
  read_count count;
  if (flag_of([&] { count = read_count_lines(fh, lines); }) != 0) {
    ierr = 1;
    return;
  }
  if (count.lines == 0) return refuse_empty(lines, routine, ierr);
  // int_exp and sigma_exp are sized by maxns, so a longer file is refused rather than grown.
  if (count.lines > sx.maxns) {
    logout("more frequencies than specified in ini_saxs(maxs)");
    logout("exit...");
    ierr = 1;
    return;
  }
  if (count.lines != sx.ns) {
    logout("saxs_read: ns other than specified in ini_saxs");
    logout("           ns_old = " + ff::integer(sx.ns, 6) + " changed to ns_file = " + ff::integer(count.lines, 6));
    sx.ns = count.lines;
  }
  memory_array::alloc1real8(sx.int_exp, 1, sx.maxns, true, routine, "int_exp");
  memory_array::alloc1real8(sx.sigma_exp, 1, sx.maxns, true, routine, "sigma_exp");
  double sigma0 = 0.0;
  // Only the last line is checked here: e.g. a last intensity of 20 gives every line without its
  // own third word an error of 0.3 * 20 = 6.
  if (count.last_words < 3) {
    logout("saxs_read: No experimental error specified");
    double last_intensity = 0.0;
    float parsed = 0.0f;
    const std::string_view text = count.last.size() >= 2 ? std::string_view(count.last[1]) : "";
    if (string_routines::str_r(text, parsed) != 0) {
      // Reported by the second pass, which reaches that line.
      last_intensity = 0.0;
    } else {
      last_intensity = static_cast<double>(parsed);
    }
    sigma0 = static_cast<double>(0.3f) * last_intensity;
    logout("           error set to 0.3 I(s_max)");
  }
  std::vector<std::string> words;
  int m = 0;
  try {
    while (lines.next(words)) {
      if (words.size() > 4) words.resize(4);
      const int i = m + 1;
      double s = 0.0, intensity = 0.0, sigma = sigma0;
      if (!read_number(lines, routine, words, 1, s) || !read_number(lines, routine, words, 2, intensity) ||
          (words.size() >= 3 && !read_number(lines, routine, words, 3, sigma))) {
        ierr = 1;
        return;
      }
      sx.s(i) = s;
      sx.int_exp(i) = intensity;
      sx.sigma_exp(i) = sigma;
      // w_s is divided in place, so it must hold the unscaled weights before each read.
      sx.w_s(i) = sx.w_s(i) / sx.sigma_exp(i);
      m = i;
    }
  } catch (const Failure&) {
    ierr = 1;
    return;
  }
  // The file's first and last s replace s_min and s_max.
  if (sx.s_max != sx.s(m)) {
    logout("saxs_read: s_max in file differs from initial value");
    logout("       old s_max = " + ff::fixed(sx.s_max, 8, 5) + " -> s_max = " + ff::fixed(sx.s(m), 8, 5));
    sx.s_max = sx.s(m);
  }
  if (sx.s_min != sx.s(1)) {
    logout("saxs_read: s_min in file differs from initial value");
    logout("       old s_min = " + ff::fixed(sx.s_min, 8, 5) + " -> s_min = " + ff::fixed(sx.s(1), 8, 5));
    sx.s_min = sx.s(1);
  }
  // Mean spacing: s from 0.01 to 0.50 over 50 lines gives ds = 0.49 / 49 = 0.01.
  sx.ds = (sx.s(m) - sx.s_min) / (sx.ns - 1);
  int i_low = 1, i_hi = 0;
  saxs_routines::saxs_bandpass2i(sx, i_low, i_hi);
  // The norm uses the w_s already divided by sigma above.
  sx.norm = static_cast<double>(saxs_routines::saxs_sqnormfunc(sx.int_exp, sx.w_s, i_low, i_hi));
  logout("saxs_read: Norm (=Integral) of SAXS data: " + ff::fixed(sx.norm, 20, 5) + " - integral ranged from s_low=" +
         ff::fixed(sx.s_low, 8, 4) + " to s_hi=" + ff::fixed(sx.s_hi, 8, 4));
  logout(ff::blanks(7) + "i_low=" + ff::integer(i_low, 5) + " i_hi=" + ff::integer(i_hi, 5));
}

}  // namespace saxs_read_module

namespace saxs_pr_read_module {

void saxs_pr_read(saxsdata& sx, trv_file* fh, int& ierr)
{
  constexpr std::string_view routine = "saxs_pr_read";
  ierr = 0;
  saxs_lines::data_lines lines(fh);
  read_count count;
  if (flag_of([&] { count = read_count_lines(fh, lines); }) != 0) {
    ierr = 1;
    return;
  }
  if (count.lines == 0) return refuse_empty(lines, routine, ierr);
  const int n = count.lines;
  // The file's line count replaces nr_exp, which sizes the three arrays below.
  if (n != sx.nr_exp) {
    logout("saxs_pr_read: nr_exp = " + ff::integer(n, 6));
    sx.nr_exp = n;
  }
  memory_array::alloc1real8(sx.p_r_exp, 1, sx.nr_exp, true, "saxs_read", "p_r_exp");
  memory_array::alloc1real8(sx.p_r_sig, 1, sx.nr_exp, true, "saxs_read", "p_r_sig");
  memory_array::alloc1real8(sx.r_exp, 1, sx.nr_exp, true, "saxs_read", "r_exp");
  // Unlike saxs_read, the first line decides this message, and a missing error defaults to 1 on
  // each line.
  if (count.first_words < 3) logout("saxs_p_r_read: No experimental error specified");
  std::vector<std::string> words;
  try {
    for (int i = 1; lines.next(words); ++i) {
      if (words.size() > 4) words.resize(4);
      double r = 0.0, p = 0.0, sigma = 1.0;
      if (!read_number(lines, routine, words, 1, r) || !read_number(lines, routine, words, 2, p) ||
          (words.size() >= 3 && !read_number(lines, routine, words, 3, sigma))) {
        ierr = 1;
        return;
      }
      sx.r_exp(i) = r;
      sx.p_r_exp(i) = p;
      sx.p_r_sig(i) = sigma;
    }
  } catch (const Failure&) {
    ierr = 1;
    return;
  }
  // Mean spacing of the measured r values; e.g. r from 0 to 50 over 101 lines gives 0.5.
  sx.dr_exp = (sx.r_exp(n) - sx.r_exp(1)) / (n - 1);
  logout("saxs_pr_read: dr_exp = " + ff::fixed(sx.dr_exp, 8, 5));
}

}  // namespace saxs_pr_read_module

}  // namespace trv
