// The principal frame of a point set: centring, inertia tensor, sorted
// eigenvectors made right-handed, the orthonormalisation check, and the
// three note blocks.
#include "build/orient_model_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace trv::orient_model_module {
namespace {

namespace ar = trv::algebra_routines;
constexpr std::string_view routine = "orient_model";

using matrix = std::array<float, 9>; // column by column
// Column-major index into a 3x3 matrix: at(1, 2) is 1 + 3 * 2 = 7.
constexpr int at(int row, int col) { return row + 3 * col; }

// snprintf into a fixed buffer; text longer than the buffer is cut off.
std::string printed(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
std::string printed(const char *format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The text without its trailing blanks on every line.
std::string trimmed_lines(const std::string &text) {
  // Splits on newlines, trims each piece and joins them again; "a \n" gives "a", then an empty
  // last piece at start 3, so the result "a\n" keeps the final newline.
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out += rtrim_blanks(std::string_view(text).substr(start, end - start));
    if (end == text.size())
      break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// Fails with 247 unless all nine values are finite.
void require_finite(const matrix &m) {
  // One NaN or infinity among the nine values fails with 247.
  if (!std::all_of(m.begin(), m.end(),
                   [](float v) { return std::isfinite(v); }))
    io_routines::wrtmsg_fail(247, routine);
}

// Cofactor expansion along the first row.
float determinant(const matrix &m) {
  return m[at(0, 0)] * (m[at(1, 1)] * m[at(2, 2)] - m[at(1, 2)] * m[at(2, 1)]) -
         m[at(0, 1)] * (m[at(1, 0)] * m[at(2, 2)] - m[at(1, 2)] * m[at(2, 0)]) +
         m[at(0, 2)] * (m[at(1, 0)] * m[at(2, 1)] - m[at(1, 1)] * m[at(2, 0)]);
}

// Row k of m in three G12.4 fields.
std::string g12_row(const matrix &m, int k) {
  return g12_4(m[at(k, 0)]) + g12_4(m[at(k, 1)]) + g12_4(m[at(k, 2)]);
}

// The output-level report of a matrix that is not a rotation.
void report_orthogonality(const matrix &m, float det) {
  std::string text = "\n\nDeterminant " + printed("%10.5f", double(det)) +
                     " for rotation matrix :\n\n";
  for (int i = 0; i < 3; ++i)
    text += "   " + printed("%8.4f", double(m[at(i, 0)])) +
            printed("%8.4f", double(m[at(i, 1)])) +
            printed("%8.4f", double(m[at(i, 2)])) + "\n";
  log_routines::logout(trimmed_lines(text));
  std::string header = " matrix element";
  // The header is padded so that its column titles begin at columns 20 and 48.
  header.resize(19, ' ');
  header += "sum of squares for row";
  header.resize(47, ' ');
  log_routines::logout(header + "sum of squares for column");
  for (int i = 0; i < 3; ++i) {
    const float row = m[at(i, 0)] * m[at(i, 0)] + m[at(i, 1)] * m[at(i, 1)] +
                      m[at(i, 2)] * m[at(i, 2)];
    for (int j = 0; j < 3; ++j) {
      const float col = m[at(0, j)] * m[at(0, j)] + m[at(1, j)] * m[at(1, j)] +
                        m[at(2, j)] * m[at(2, j)];
      // An element is listed only when neither its row's nor its column's squared length lies
      // within 1e-4 of one.
      if (std::fabs(row - 1.0f) <= 1e-4f || std::fabs(col - 1.0f) <= 1e-4f)
        continue;
      std::string line =
          "     " + printed("%2d", i + 1) + "," + printed("%2d", j + 1);
      // The row sum starts at column 26 and the column sum, after padding to 53, at column 54.
      line.resize(25, ' ');
      line += printed("%10.5f", double(row));
      line.resize(53, ' ');
      line += printed("%10.5f", double(col));
      log_routines::logout(line);
    }
  }
  log_routines::logerror("\northog____E> orthogonality error in rotation "
                         "matrix - check if serious");
}

} // namespace

std::string g12_4(float value) {
  // Zero gets a fixed text, since "%.3e" of zero would give exponent 0 and "0.0000" below.
  if (value == 0.0f)
    return "   0.000    ";
  if (!std::isfinite(value)) {
    std::string text =
        std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    return std::string(12 - text.size(), ' ') + text;
  }
  // The decimal exponent after rounding to four significant digits.
  const std::string sci = printed("%.3e", double(value));
  const std::size_t e_pos = sci.find('e');
  const int exponent = std::atoi(sci.c_str() + e_pos + 1);
  if (exponent >= -1 && exponent <= 3) {
    // Exponents -1..3 use 3 - exponent decimals in 8 columns: 0.5 becomes "  0.5000", and 1234
    // with 0 decimals becomes "   1234." because '#' keeps the point.
    const int decimals = 3 - exponent;
    char text[32];
    std::snprintf(text, sizeof text, "%#8.*f", decimals, double(value));
    return std::string(text) + "    ";
  }
  // 0.dddd E±ee: the digits of d.ddd and the exponent one higher.
  const bool negative = sci[0] == '-';
  // The leading digit and the three after the point, skipping a sign: "1.235e+05" gives "1235" and
  // exponent 6, so "0.1235E+06".
  const std::string digits =
      sci.substr(negative ? 1 : 0, 1) + sci.substr(negative ? 3 : 2, 3);
  const int e = exponent + 1;
  const std::string tail =
      std::abs(e) <= 99 ? printed("E%+03d", e) : printed("%+04d", e);
  const std::string text =
      std::string(negative ? "-" : "") + "0." + digits + tail;
  // Left-padded to 12 columns; longer text is returned without padding.
  return std::string(12 - std::min<std::size_t>(12, text.size()), ' ') + text;
}

void orthog(std::span<float, 9> r) {
  matrix m;
  std::copy(r.begin(), r.end(), m.begin());
  require_finite(m);
  const float det = determinant(m);
  // Only a report; the orthonormalisation below runs either way.
  if (std::fabs(det - 1.0f) > 1e-4f)
    report_orthogonality(m, det);

  // S = R R^T, then R <- V diag(1 / sqrt(lambda)) V^T R.
  matrix s{}, v{};
  // S = R R^T is symmetric; its eigen decomposition V diag(lambda) V^T lets S^(-1/2) be built as V
  // diag(1 / sqrt(lambda)) V^T.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        s[at(i, j)] += m[at(i, k)] * m[at(j, k)];
  require_finite(s);
  std::array<float, 3> lambda{};
  ar::meign(s.data(), lambda.data(), v.data(), 3, 3);
  std::array<float, 3> d{};
  for (int k = 0; k < 3; ++k)
    d[k] = 1.0f / std::sqrt(std::max(lambda[k], 1e-12f));
  matrix w{}; // V diag(d) V^T
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        w[at(i, j)] += v[at(i, k)] * d[k] * v[at(j, k)];
  matrix out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        out[at(i, j)] += w[at(i, k)] * m[at(k, j)];
  std::copy(out.begin(), out.end(), r.begin());
}

void orient_model(std::span<float> x, std::span<float> y, std::span<float> z,
                  int n, std::span<float, 9> r, std::span<float, 3> t) {
  // A negative n counts as no points.
  const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
  // Work is done on copies and written back only at the end, so a 247 failure from the finiteness
  // checks leaves x, y and z unchanged.
  std::vector<float> cx(x.begin(), x.begin() + count),
      cy(y.begin(), y.begin() + count), cz(z.begin(), z.begin() + count);
  float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
  ar::centr5(cx.data(), cy.data(), cz.data(), n, c1, c2, c3);
  io_routines::wrtmsg(501, routine, {.R = {c1, c2, c3}});

  matrix tensor{};
  fit_routines::inertia(cx.data(), cy.data(), cz.data(), n, tensor);
  require_finite(tensor);
  std::string text = "\n               Inertia matrix for centered system:\n";
  for (int k = 0; k < 3; ++k)
    text += std::string(15, ' ') + printed("%3d", k + 1) + g12_row(tensor, k) +
            "\n";
  log_routines::lognote(trimmed_lines(text));

  matrix a = tensor, v{};
  std::array<float, 3> moments{};
  ar::meigns(a.data(), moments.data(), v.data(), 3, 3);
  // A negative determinant means a left-handed frame; negating the first eigenvector makes it
  // right-handed.
  if (determinant(v) < 0.0f)
    for (int i = 0; i < 3; ++i)
      v[at(i, 0)] = -v[at(i, 0)];
  text =
      "\n               Eigenvectors and eigenvalues for the righthanded CS:\n";
  for (int k = 0; k < 3; ++k)
    text += std::string(15, ' ') + printed("%3d", k + 1) + g12_4(v[at(0, k)]) +
            g12_4(v[at(1, k)]) + g12_4(v[at(2, k)]) + "    " +
            g12_4(moments[k]) + "\n";
  log_routines::lognote(trimmed_lines(text));

  matrix rot{};
  // rot is the transpose of v, its rows the eigenvectors, so R applied to a point gives its
  // components along the principal axes.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      rot[at(i, j)] = v[at(j, i)];
  // Removes rounding error so that rot is orthonormal before it is used and returned.
  orthog(rot);
  text = "\n               ROTATION_MATRIX (pre-multiply) =\n";
  for (int k = 0; k < 3; ++k)
    text += std::string(18, ' ') + g12_row(rot, k) + "\n";
  log_routines::lognote(trimmed_lines(text));

  ar::rotat1(cx.data(), cy.data(), cz.data(), n, rot);
  std::copy(cx.begin(), cx.end(), x.begin());
  std::copy(cy.begin(), cy.end(), y.begin());
  std::copy(cz.begin(), cz.end(), z.begin());
  std::copy(rot.begin(), rot.end(), r.begin());
  // t is minus the centroid that centr5 reported, so new = R (old + t).
  t[0] = -c1;
  t[1] = -c2;
  t[2] = -c3;
}

} // namespace trv::orient_model_module
