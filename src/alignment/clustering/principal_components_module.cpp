// Principal components of a distance matrix (see
// principal_components_module.hpp).
#include "alignment/clustering/principal_components_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/array.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/token_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace trv::principal_components_module {

namespace {

// Routine name given with messages 811 and 812 and with every table allocation below.
constexpr std::string_view pc_routine = "principal_components";

// Element (i, j) of a column-major matrix with leading dimension ld.
template <class T>
auto& pc_at(std::span<T> m, int ld, int i, int j)
{
  // The index is computed in size_t so that a large n times ld does not overflow int; for example
  // pc_at(m, 3, 2, 3) reads m[1 + 2 * 3] = m[7].
  return m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
}

// Refuses the next token of `line` when it reads whole as a number beyond
// single precision (infinities and NaN included): 810, naming the file, the
// line and the token's column.
void refuse_unbounded_token(trv_file* fh, const GString* line, int pos)
{
  // Peeks at the token the float reader will take next; pos is a copy here, so the caller's
  // position does not move.
  const std::string_view token = token_routines::detail::next_token(line, pos);
  if (token.empty()) return;
  const std::string text(token);
  gchar* stop = nullptr;
  const double value = g_ascii_strtod(text.c_str(), &stop);
  // Only tokens that read whole are judged here; a token the strtod scan stops inside is left for
  // dstr_tokens_float to report.
  if (stop != text.c_str() + text.size()) return;  // the token reader reports it
  // For example "1e39" reads as a finite double above the float maximum (about 3.4e38) and is
  // refused, as are "inf" and "nan".
  if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max()) return;
  // The column is 1-based, counted from the start of the line.
  const int column = static_cast<int>(token.data() - line->str) + 1;
  const std::string file = io_routines::get_filename(fh);
  io_routines::wrtmsg_fail(810, "rddist", {.I = {trv_file_linenum_get_(fh), column}, .S = {file, token}});
}

// Reads the n numbers of one row from its 11th character on, appending
// them to `values`; throws at the first that is missing or bad.
void read_row(trv_file* fh, const GString* line, int n, std::vector<float>& values)
{
  // Offset 10 is the 11th character, where the numbers start; a line no longer than its label gets
  // -1 instead.
  int pos = line->len > 10 ? 10 : -1;
  for (int j = 1; j <= n; ++j) {
    // The check comes before the float read, so a number beyond float range fails with 810 rather
    // than being stored.
    refuse_unbounded_token(fh, line, pos);
    float value = 0.0f;
    // The reader advances pos past the token it takes, so each pass reads the row's next number.
    token_routines::dstr_tokens_float(line, std::span<float>(&value, 1), pos);
    // A value is appended only after a successful read; a throw leaves fewer than n values from
    // this row.
    values.push_back(value);
  }
}

// A log row: the number in 4 columns, then the values in Fw.d fields.
std::string numbered_row(int i, std::span<const float> values, int width, int decimals)
{
  // For example i = 3 gives "   3", followed by one width-character field per value.
  std::string row = format_fields::integer(i, 4);
  row.reserve(row.size() + values.size() * static_cast<std::size_t>(width));
  for (const float v : values) row += format_fields::fixed(v, width, decimals);
  return row;
}

// Row i of an n x n column-major matrix.
std::vector<float> row_of(const Array<float, 2>& m, int i, int n)
{
  std::vector<float> row(static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j) row[static_cast<std::size_t>(j - 1)] = m(i, j);
  return row;
}

// A titled n x n matrix in the log: the title, the head of column numbers
// (4X, nI8), then the rows (I4, nF8.3).
template <class Value>
void log_matrix(std::string_view title, int n, Value value)
{
  // `value` is any callable (i, j) -> float, so the given, recreated and difference matrices share
  // this printer without a difference table being stored.
  log_routines::logout(title);
  std::string head(4, ' ');
  for (int j = 1; j <= n; ++j) head += format_fields::integer(j, 8);
  log_routines::logout(head);
  std::vector<float> row(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) row[static_cast<std::size_t>(j - 1)] = value(i, j);
    log_routines::logout(numbered_row(i, row, 8, 3));
  }
}

std::string_view trimmed_name(std::string_view name)
{
  name = rtrim_blanks(name);
  // An all-blank name gives npos from find_first_not_of; the min with size() turns that into an
  // empty result.
  name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
  return name;
}

}  // namespace

distance_rows rddist(trv_file* fh, GString* line, int n)
{
  distance_rows rows;
  bool failed = false;
  for (int i = 1; i <= n; ++i) {
    try {
      // The reader throws at the end of the file; no later row can exist then, so the loop stops.
      io_routines::dstr_readdataline(fh, line);
    } catch (const Failure&) {
      failed = true;  // the end of the file (261) or a read error: no row follows
      break;
    }
    const std::string_view text(line->str, line->len);
    FixedText<10> label;
    // A line shorter than 10 characters gives a shorter label.
    label.assign(text.substr(0, std::min<std::size_t>(10, text.size())));
    rows.labels.push_back(label);
    // After a failed row the later ones are still read, for their messages.
    std::vector<float> scratch;
    try {
      // Once a row has failed, later values go to a throwaway vector; rows.dist is never returned,
      // because fail() follows.
      read_row(fh, line, n, failed ? scratch : rows.dist);
    } catch (const Failure&) {
      failed = true;
    }
  }
  // Thrown only after every row was attempted, so each bad row has already logged its message.
  if (failed) fail();
  return rows;
}

void get_metric(std::span<const float> dist, int n, int ld, std::span<float> d, std::span<float> g)
{
  const auto sq = [&](int i, int j) {
    const float x = pc_at(dist, ld, i, j);
    return x * x;
  };
  float s = 0.0f;
  // Only the strict lower triangle is summed. Worked example: n = 2 with dist(1,2) = dist(2,1) = 2
  // gives s = 4 and f = 4 / 4 = 1.
  for (int r = 2; r <= n; ++r)
    for (int c = 1; c < r; ++c) s += sq(r, c);
  const float nn = static_cast<float>(n) * static_cast<float>(n);
  const float f = s / nn;
  for (int j = 1; j <= n; ++j) {
    float row = 0.0f;
    // The whole row is summed, diagonal included. In the example d(1) = d(2) = 4 / 2 - 1 = 1.
    for (int k = 1; k <= n; ++k) row += sq(j, k);
    d[static_cast<std::size_t>(j - 1)] = row / static_cast<float>(n) - f;
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      pc_at(g, ld, j, i) = (d[static_cast<std::size_t>(i - 1)] + d[static_cast<std::size_t>(j - 1)] - sq(j, i)) * 0.5f;
}

void get_cartes(std::span<const float> eval, std::span<const float> evec, int n, int ld, std::span<float> cartes,
                int ndim)
{
  for (int i = 1; i <= ndim; ++i) {
    const float e = eval[static_cast<std::size_t>(i - 1)];
    // Eigenvalues of 1e-8 or less, negative ones included, give zero coordinates, so sqrt never
    // sees a negative value.
    const float scale = e > 1.0e-8f ? std::sqrt(e) : 0.0f;
    // Column i of evec is the eigenvector of eval(i); dimension i of object j is its j-th
    // component scaled by sqrt(eval(i)).
    for (int j = 1; j <= n; ++j) pc_at(cartes, ndim, i, j) = e > 1.0e-8f ? scale * pc_at(evec, ld, j, i) : 0.0f;
  }
}

void get_dist(std::span<const float> cartes, std::span<float> dcomp, int n, int ndim, int ld)
{
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      float s = 0.0f;
      for (int k = 1; k <= ndim; ++k) {
        const float x = pc_at(cartes, ndim, k, i) - pc_at(cartes, ndim, k, j);
        s += x * x;
      }
      // Both triangles and the zero diagonal are filled, so the whole table can be printed next to
      // dist.
      pc_at(dcomp, ld, i, j) = std::sqrt(s);
    }
}

void principal_components(trv_file* fh, std::string_view output, int ndim)
{
  // The line buffer is freed on both paths: the catch frees it and then rethrows.
  GString* line = g_string_new(nullptr);
  int n = 0;
  distance_rows rows;
  try {
    token_routines::dstr_readintsline(fh, line, std::span<int>(&n, 1));
    // For example n = 2 with ndim = 3 fails here, because cartes needs ndim rows out of n
    // eigenvalues.
    if (n < std::max(1, ndim)) io_routines::wrtmsg_fail(811, pc_routine, {.I = {n, ndim}});
    rows = rddist(fh, line, n);
  } catch (...) {
    g_string_free(line, TRUE);
    throw;
  }
  g_string_free(line, TRUE);

  // Every row exists: the tables, refused with 215 when they cannot be had.
  constexpr auto report = alloc_failure::report;
  const Bounds objects{1, n};
  Array<float, 2> dist, g, evec, dcomp, cartes;
  Array<float, 1> d, eval, cumul;
  dist.resize({objects, objects}, false, pc_routine, "dist", report);
  d.resize(1, n, false, pc_routine, "d", report);
  g.resize({objects, objects}, false, pc_routine, "g", report);
  eval.resize(1, n, false, pc_routine, "eval", report);
  evec.resize({objects, objects}, false, pc_routine, "evec", report);
  cumul.resize(1, n, false, pc_routine, "cumul", report);
  cartes.resize({Bounds{1, ndim}, objects}, false, pc_routine, "cartes", report);
  dcomp.resize({objects, objects}, false, pc_routine, "dcomp", report);
  // Converts the row-major rows.dist, where (i, j) sits at [(i - 1) * n + (j - 1)], into the
  // column-major table.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      dist(i, j) = rows.dist[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(n) +
                             static_cast<std::size_t>(j - 1)];

  get_metric(dist.elements(), n, n, d.elements(), g.elements());

  // The Jacobi sweeps sum off-diagonal magnitudes, which stay below n times
  // the norm: refuse what would overflow them, before the decomposition.
  double norm2 = 0.0;
  bool finite = true;
  for (const float x : g.elements()) {
    finite = finite && std::isfinite(x);
    norm2 += static_cast<double>(x) * static_cast<double>(x);
  }
  // The squares are summed in double, and bound is n times the Frobenius norm; n = 10 with a norm
  // of 2e36 gives 2e37 and is refused.
  const double bound = static_cast<double>(n) * std::sqrt(norm2);
  // Written as !(bound < 1e37) so that a NaN bound is refused too.
  if (!finite || !(bound < 1.0e37))
    io_routines::wrtmsg_fail(812, pc_routine, {.R = {finite ? static_cast<float>(std::min(bound, 3.0e38)) : std::numeric_limits<float>::quiet_NaN()}});

  algebra_routines::meigns(g.data(), eval.data(), evec.data(), n, n);
  get_cartes(eval.elements(), evec.elements(), n, n, cartes.elements(), ndim);

  // The eigenvalues are summed in double; a zero sum makes every fraction 0 rather than a division
  // by zero.
  double total = 0.0;
  for (const float e : eval.elements()) total += e;
  const float sum = static_cast<float>(total);
  float running = 0.0f;
  for (int k = 1; k <= n; ++k) {
    running += eval(k);
    cumul(k) = sum != 0.0f ? running / sum : 0.0f;
  }

  log_routines::logout("\nprinc___> Principal components clustering\n"
                       "\n          Input distance file    : " +
                       std::string(rtrim_blanks(io_routines::get_filename(fh))) +
                       "\n          Output coordinates file: " + std::string(trimmed_name(output)) +
                       "\n          Reduced number of dimensions         : " + format_fields::integer(ndim, 6) +
                       "\n\n");
  log_routines::logout("   #        Eigenvalue Fract.of variance  Cumul.fract.var.");
  for (int i = 1; i <= n; ++i)
    log_routines::logout(format_fields::integer(i, 4) + format_fields::fixed(eval(i), 18, 6) +
                         format_fields::fixed(sum != 0.0f ? eval(i) / sum : 0.0f, 18, 6) +
                         format_fields::fixed(cumul(i), 18, 6));
  log_routines::logout("\n\nCartesian coords in the lower dimensional space:");

  // Opened only after the eigenvalue table has been logged, so an open failure comes after that
  // table.
  OpenFile out(output, "w");
  writetextf_(out, "#COLUMNS N S N N");
  endlinef_(out);
  writetextf_(out, "#  # LABEL         COORDINATES");
  endlinef_(out);
  for (int j = 1; j <= n; ++j) {
    const std::string_view label = rows.labels[static_cast<std::size_t>(j - 1)].padded();
    std::string record = format_fields::integer(j, 4) + " '" + std::string(label) + "' ";
    char number[16];
    // "%4d" and "%10.4f" write the same I4 and F10.4 fields as the log record, with the label
    // padded to 10 characters between quotes.
    std::snprintf(number, sizeof number, "%4d", j);
    std::string file_line = std::string(number) + " '" + std::string(label) + "' ";
    for (int i = 1; i <= ndim; ++i) {
      record += format_fields::fixed(cartes(i, j), 10, 4);
      char value[64];
      std::snprintf(value, sizeof value, "%10.4f", static_cast<double>(cartes(i, j)));
      file_line += value;
    }
    log_routines::logout(record);
    writetextf_(out, file_line);
    endlinef_(out);
  }
  // Closed explicitly so that a close failure is raised here, after the coordinates.
  out.close();

  log_routines::logout("\n\nEigenvalue, normalized eigenvectors (columns): ");
  for (int i = 1; i <= n; ++i) {
    // Row i of evec holds component i of every eigenvector, so each logged row pairs eval(i) with
    // the i-th entries of all columns.
    const std::vector<float> components = row_of(evec, i, n);
    std::string row = format_fields::integer(i, 4) + format_fields::fixed(eval(i), 15, 4);
    for (const float c : components) row += format_fields::fixed(c, 8, 4);
    log_routines::logout(row);
  }
  log_matrix("\n\nOriginal distance matrix: ", n, [&](int i, int j) { return dist(i, j); });
  get_dist(cartes.elements(), dcomp.elements(), n, ndim, n);
  log_matrix("\nDistance matrix recreated from the lower dim.space:", n, [&](int i, int j) { return dcomp(i, j); });
  // Positive entries mark pairs placed farther apart in the reduced space than in the input.
  log_matrix("\nDifference between the two matrices:", n, [&](int i, int j) { return dcomp(i, j) - dist(i, j); });
}

}  // namespace trv::principal_components_module
