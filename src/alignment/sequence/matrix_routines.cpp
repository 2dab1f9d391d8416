// Labelled matrix tables over alignment entries, and the category
// confusion matrix with its identity summary.
#include "alignment/sequence/matrix_routines.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace trv::matrix_routines {
namespace {

// printf into a std::string.
template <class... Args>
std::string format(const char* fmt, Args... args)
{
  // Tables of square matrices and a category summary, written as text. The log writers (writmat,
  // writi2mat, writ4mat) go through write_log_table and the file writers (writi3mat, writ3mat,
  // writ5mat) through write_file_table, each reading elements column-major via element after
  // order_of has checked the span holds nsq × nseq values. Labels come from entry codes cut to a
  // fixed width by label. writimat works on its own: it sums each category row into identical and
  // other counts, then logs the matrix and a percentage summary. Here, the first snprintf only
  // measures the text; the second writes n characters plus the terminator into the n + 1 bytes
  // that std::string provides, and a negative n gives an empty string.
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

// The code of entry i cut to W characters, trailing blanks dropped.
template <std::size_t W>
std::string label(const alignment& aln, int i)
{
  FixedText<W> text;
  cstring_to_fixed_(aln.alnseq(i).code, -1, text);
  return text.str();
}

// Matrices cover n x n elements.
template <class T>
int order_of(const alignment& aln, std::span<T> m)
{
  const int n = aln.nseq;
  // A span shorter than n × n stops here rather than being read out of bounds.
  TRV_ASSERT(n >= 0 && m.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(n), "matrix_routines");
  return n;
}

template <class T>
T element(std::span<T> m, int n, int i, int j)
{
  // For n = 3, element (2, 3) is m[1 + 2·3] = m[7].
  return m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n)];
}

// One log record, trailing blanks kept.
void send(const std::string& text)
{
  // The explicit length keeps trailing blanks; g_autoptr frees the GString when the function
  // returns.
  g_autoptr(GString) line = g_string_new_len(text.data(), static_cast<gssize>(text.size()));
  log_routines::logout_dstr(line);
}

// A log table with labels of 8 characters: `lead` blanks and the labels
// formatted by `head`, then per row its label formatted by `row_label` and
// cell(i, j) for j = 1..n.
template <class Cell>
void write_log_table(const alignment& aln, int n, int lead, const char* head, const char* row_label, Cell cell)
{
  // lead is 9 for the 8-character label plus its blank, or 8 where no blank follows the row label.
  std::string line(static_cast<std::size_t>(lead), ' ');
  for (int i = 1; i <= n; ++i) line += format(head, label<8>(aln, i).c_str());
  send(line);
  for (int i = 1; i <= n; ++i) {
    line = format(row_label, label<8>(aln, i).c_str());
    for (int j = 1; j <= n; ++j) line += cell(i, j);
    send(line);
  }
}

// The element as writ4mat shows it below the diagonal.
std::string rounded(float v)
{
  // lround is used only when the value fits in 32 bits; it rounds halves away from zero, so 2.5
  // prints as 3 and -2.5 as -3.
  if (std::isfinite(v) && std::fabs(v) < 2147483648.0f) return format("%8ld", std::lround(v));
  return format("%8.0f", static_cast<double>(std::round(v)));
}

// The file tables of writi3mat, writ3mat and writ5mat: n, then each row
// after its label.
template <class T, class Label>
void write_file_table(trv_file* fh, const alignment& aln, std::span<const T> m, const char* element_format,
                      Label label_of)
{
  const int n = order_of(aln, m);
  // The order n is written alone on the first line.
  io_routines::writeint_arrayf(fh, "%4d", std::span<const int>(&n, 1));
  endlinef_(fh);
  // One row buffer is reused; row i is gathered as (i, 1)..(i, n) before it is written.
  std::vector<T> row(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) row[static_cast<std::size_t>(j - 1)] = element(m, n, i, j);
    io_routines::writestringf(fh, "%10s", label_of(i));
    // The writer is chosen at compile time from the element type.
    if constexpr (std::is_same_v<T, int>) io_routines::writeint_arrayf(fh, element_format, row);
    else io_routines::writefloat_arrayf(fh, element_format, row);
    endlinef_(fh);
  }
}

// A 10-character label, blank-padded.
auto padded_label(const alignment& aln)
{
  // The lambda holds aln by reference, so it must be used while aln lives, as it is in the calls
  // below.
  return [&aln](int i) {
    std::string text = label<10>(aln, i);
    text.resize(10, ' ');
    return text;
  };
}

// A code of writimat: leading blanks removed, cut to 7, trailing blanks
// dropped.
std::string category_code(std::string_view code)
{
  // An all-blank code leaves find_first_not_of at npos, which min turns into an empty view: "
  // HELIX  " becomes "HELIX" (with trailing blanks dropped after the cut to 7).
  code.remove_prefix(std::min(code.find_first_not_of(' '), code.size()));
  return std::string(rtrim_blanks(code.substr(0, std::min<std::size_t>(code.size(), 7))));
}

// A summary row: the code, the identical and other counts and their sum,
// and the three as percentages of p.
std::string summary_row(std::string_view code, std::int64_t id, std::int64_t nid, float p)
{
  // Each count is divided by p = T / 100; with T = 250 and id = 50 the result is 20.0.
  const std::int64_t total = id + nid;
  return format("%7s %6lld%6lld%6lld%7.1f%7.1f%7.1f", std::string(code).c_str(), static_cast<long long>(id),
                static_cast<long long>(nid), static_cast<long long>(total), static_cast<double>(id / p),
                static_cast<double>(nid / p), static_cast<double>(total / p));
}

}  // namespace

void writmat(const alignment& aln, std::span<const float> m)
{
  const int n = order_of(aln, m);
  write_log_table(aln, n, 9, "%8s", "%-8s ",
                  [&](int i, int j) { return format("%8.3f", static_cast<double>(element(m, n, i, j))); });
}

void writi2mat(const alignment& aln, std::span<const int> m)
{
  const int n = order_of(aln, m);
  write_log_table(aln, n, 9, "%8s", "%-8s ", [&](int i, int j) { return format("%8d", element(m, n, i, j)); });
}

void writ4mat(const alignment& aln, std::span<const float> m)
{
  const int n = order_of(aln, m);
  write_log_table(aln, n, 8, "%-8s", "%-8s", [&](int i, int j) {
    const float v = element(m, n, i, j);
    // Cells below the diagonal (j < i) are rounded; the diagonal and the cells above it keep three
    // decimals.
    return j < i ? rounded(v) : format("%8.3f", static_cast<double>(v));
  });
}

void writi3mat(trv_file* fh, const alignment& aln, std::span<const int> m)
{
  write_file_table(fh, aln, m, "%4d", padded_label(aln));
}

void writ3mat(trv_file* fh, const alignment& aln, std::span<const float> m)
{
  write_file_table(fh, aln, m, "%8.2f", padded_label(aln));
}

void writ5mat(std::string_view file, const alignment& aln, std::span<float> m)
{
  const int n = order_of(aln, m);
  const auto at = [&](int i, int j) -> float& {
    return m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n)];
  };
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) at(j, i) = at(i, j);
  OpenFile fh(file, "w");
  // The label is up to 40 characters, and "%10s" pads only shorter ones, so longer codes print
  // whole.
  write_file_table(fh, aln, std::span<const float>(m), "%10.4f", [&aln](int i) { return label<40>(aln, i); });
  fh.close();
}

void writimat(std::span<const std::string_view> codes, int ld, std::span<const int> m, int k)
{
  const int n = static_cast<int>(codes.size());
  // The last element read, (n, n), sits at (n - 1) + (n - 1)·ld, so the span must hold ld·(n - 1)
  // + n values.
  TRV_ASSERT(n == 0 || (ld >= n && m.size() >= static_cast<std::size_t>(ld) * static_cast<std::size_t>(n - 1) +
                                                     static_cast<std::size_t>(n)),
             "matrix_routines");
  const auto at = [&](int i, int j) {
    // Counts are widened to 64 bits so that row and grand totals cannot overflow an int.
    return std::int64_t{m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)]};
  };
  // The first n - k categories are defined; a k of n or more leaves none.
  const int defined = std::max(n - k, 0);
  std::vector<std::int64_t> nid(static_cast<std::size_t>(n));
  std::int64_t all = 0, total = 0;
  for (int j = 1; j <= n; ++j) {
    for (int c = 1; c <= n; ++c)
      if (c != j) nid[static_cast<std::size_t>(j - 1)] += at(j, c);
    const std::int64_t row = at(j, j) + nid[static_cast<std::size_t>(j - 1)];
    all += row;
    if (j <= defined) total += row;
  }
  // T is at least 1, so an all-zero matrix gives percentages of 0 rather than a division by zero.
  const float p = static_cast<float>(std::max<std::int64_t>(total, 1)) / 100.0f;

  std::string line(8, ' ');
  for (int i = 1; i <= n; ++i) line += format("%7s", category_code(codes[static_cast<std::size_t>(i - 1)]).c_str());
  send(line);
  for (int i = 1; i <= n; ++i) {
    line = format("%7s ", category_code(codes[static_cast<std::size_t>(i - 1)]).c_str());
    for (int j = 1; j <= n; ++j) line += format("%7lld", static_cast<long long>(at(i, j)));
    send(line);
  }

  log_routines::logout("\n\n   Summary (% does not count undefined):\n");
  log_routines::logout(format("%7s %6s%6s%6s%7s%7s%7s", "CODE", "# ID", "# NID", "# TOT", "% ID", "% NID", "% TOT"));
  std::int64_t sum_id = 0, sum_nid = 0;
  // Only the defined categories get summary rows, and only they enter SUMS.
  for (int i = 1; i <= defined; ++i) {
    const std::int64_t id = at(i, i), other = nid[static_cast<std::size_t>(i - 1)];
    log_routines::logout(summary_row(category_code(codes[static_cast<std::size_t>(i - 1)]), id, other, p));
    sum_id += id;
    sum_nid += other;
  }
  const std::string rule = "   " + std::string(44, '-');
  log_routines::logout(rule + "\n" + summary_row("SUMS", sum_id, sum_nid, p) + "\n" + rule);
  // Only the last category is shown, even when k > 1, with percentages of the sum over all rows.
  if (k > 0 && n > 0) {
    const float p2 = static_cast<float>(std::max<std::int64_t>(all, 1)) / 100.0f;
    log_routines::logout(summary_row(category_code(codes[static_cast<std::size_t>(n - 1)]), at(n, n),
                                     nid[static_cast<std::size_t>(n - 1)], p2));
  }
}

}  // namespace trv::matrix_routines
