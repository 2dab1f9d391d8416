// Weighted pair-group average clustering and its cut (see
// dendrogram_module.hpp).
#include "alignment/clustering/dendrogram_module.hpp"

#include "alignment/sequence/id_table_module.hpp"
#include "objects/array.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trv::dendrogram_module {

namespace {

constexpr float far_away = 1.0e35f;
// Two nearest-neighbour distances within 1.0e-4 of each other count as equal, which lets i and its
// nearest j join in the pairing step of wpga.
constexpr float level_tolerance = 1.0e-4f;

// Element (i, j) of a column-major matrix with leading dimension ld.
float& at(std::span<float> m, int ld, int i, int j)
{
  // Indices are 1-based. With ld 3, element (2, 3) is m[1 + 2*3] = m[7].
  return m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
}

// True when a is nearer than b, NaN being farther than any number.
bool nearer(float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

}  // namespace

// Merges the n objects into n-1 pairs. Pair k goes to ipair2[2k] and ipair2[2k+1], smaller index
// first, with its level in xlev[k]. dista is overwritten with averaged distances, and xsim holds
// each object's last nearest distance. Returns the number of passes: each pass merges at least
// once, so n ≥ 2 takes at most n-1 passes, and n ≤ 1 gives one pass and no merge.
int wpga(std::span<float> dista, int ld, int n, std::span<int> ipair2, std::span<float> xlev, std::span<float> xsim)
{
  int passes = 0;
  const auto size = static_cast<std::size_t>(std::max(n, 0)) + 1;
  // active[i] drops to 0 when object i is absorbed into a lower-numbered one. Index 0 is unused,
  // hence size n+1.
  std::vector<char> active(size, 1);
  // nn[i] is i's nearest active object in this pass. partner[i] is the object merged into i during
  // this pass, or 0, and drives the row update at the end of the pass.
  std::vector<int> nn(size, 0), partner(size, 0);
  int nmerge = 0;

  // Records the pair and its level, retires j and replaces column i by the equal-weight mean of
  // columns i and j at once. The matching row is averaged only after the pairing step, when every
  // merge of the pass is known.
  auto merge = [&](int i, int j, float level) {
    ipair2[static_cast<std::size_t>(nmerge) * 2] = i;
    ipair2[static_cast<std::size_t>(nmerge) * 2 + 1] = j;
    xlev[static_cast<std::size_t>(nmerge)] = level;
    ++nmerge;
    active[static_cast<std::size_t>(j)] = 0;
    partner[static_cast<std::size_t>(i)] = j;
    for (int k = 1; k <= n; ++k) at(dista, ld, k, i) = (at(dista, ld, k, i) + at(dista, ld, k, j)) * 0.5f;
  };

  do {
    ++passes;
    // Each active i looks for its nearest other active object in column i. The strict < makes the
    // lowest j win a tie and never picks a NaN entry.
    for (int i = 1; i <= n; ++i) {
      if (!active[static_cast<std::size_t>(i)]) continue;
      float best = far_away;
      int best_j = 0;
      for (int j = 1; j <= n; ++j) {
        if (j == i || !active[static_cast<std::size_t>(j)]) continue;
        const float d = at(dista, ld, j, i);
        if (d < best) {
          best = d;
          best_j = j;
        }
      }
      nn[static_cast<std::size_t>(i)] = best_j;
      xsim[static_cast<std::size_t>(i - 1)] = best;
    }

    // partner is cleared each pass so the row update below covers only this pass's merges.
    std::fill(partner.begin(), partner.end(), 0);
    const int before = nmerge;
    // Pairing step: i merges with its nearest j when j > i, both are active and j's own nearest
    // distance equals i's within the tolerance. Example: xsim(2)=0.30 with nn(2)=5 and
    // xsim(5)=0.30002 merges (2, 5) at level 0.30. Because j is retired at once, later objects
    // whose nearest was j are skipped for this pass.
    for (int i = 1; i < n; ++i) {
      const int j = nn[static_cast<std::size_t>(i)];
      if (!active[static_cast<std::size_t>(i)] || j <= i || !active[static_cast<std::size_t>(j)]) continue;
      if (std::fabs(xsim[static_cast<std::size_t>(i - 1)] - xsim[static_cast<std::size_t>(j - 1)]) > level_tolerance)
        continue;
      merge(i, j, xsim[static_cast<std::size_t>(i - 1)]);
    }
    // Without this step the loop could stall, for instance when every i's nearest j has a
    // different nearest distance. The pairs i<j are scanned in order and the first active pair
    // seeds the search, so a pair is found even when all distances are NaN.
    if (nmerge == before && nmerge < n - 1) {
      // No mutual nearest neighbours: join the closest active pair.
      int bi = 0, bj = 0;
      for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) {
          if (!active[static_cast<std::size_t>(i)] || !active[static_cast<std::size_t>(j)]) continue;
          if (bi == 0 || nearer(at(dista, ld, j, i), at(dista, ld, bj, bi))) {
            bi = i;
            bj = j;
          }
        }
      // The level here is the raw element (bj, bi), not an xsim entry.
      merge(bi, bj, at(dista, ld, bj, bi));
    }

    // For each merge (i, j) of this pass, row i over the active columns becomes the mean of rows i
    // and j, completing the averaging that merge began on column i.
    for (int i = 1; i <= n; ++i) {
      const int j = partner[static_cast<std::size_t>(i)];
      if (j == 0) continue;
      for (int k = 1; k <= n; ++k)
        if (active[static_cast<std::size_t>(k)])
          at(dista, ld, i, k) = (at(dista, ld, i, k) + at(dista, ld, j, k)) * 0.5f;
    }
  } while (nmerge < n - 1);
  return passes;
}

// Only merges with a level below cut join objects; a NaN level never does. nclusters gets the
// count, nmemb(c) each size and imemb column c (leading dimension n) the members in increasing
// index, with the clusters ordered largest first.
void size_clusters(int n, float cut, int& nclusters, std::span<int> nmemb, std::span<int> imemb,
                   std::span<const float> xlev, std::span<const int> ipair2)
{
  const auto un = static_cast<std::size_t>(std::max(n, 0));
  std::vector<int> owner(un + 1);
  // owner[i] is the label of i's cluster. Relabelling second to first only lowers a label, since
  // pairs list the smaller index first, so owner[i] ≤ i and the scan below can start at label.
  for (int i = 1; i <= n; ++i) owner[static_cast<std::size_t>(i)] = i;
  // Example: n=4 with merges (1,2) at 0.5, (3,4) at 0.7 and (1,3) at 2.0. A cut of 1.0 gives owner
  // 1,1,3,3 and two clusters; a cut of 3.0 joins all four under label 1.
  for (int k = 1; k < n; ++k) {
    if (!(xlev[static_cast<std::size_t>(k - 1)] < cut)) continue;
    const int first = ipair2[static_cast<std::size_t>(k - 1) * 2];
    const int second = ipair2[static_cast<std::size_t>(k - 1) * 2 + 1];
    for (int i = 1; i <= n; ++i)
      if (owner[static_cast<std::size_t>(i)] == second) owner[static_cast<std::size_t>(i)] = first;
  }

  auto member = [&](int m, int c) -> int& {
    return imemb[static_cast<std::size_t>(m - 1) + static_cast<std::size_t>(c - 1) * un];
  };
  nclusters = 0;
  // Clusters are numbered in the order of their labels, and members are appended in increasing
  // index.
  for (int label = 1; label <= n; ++label) {
    int size = 0;
    for (int i = label; i <= n; ++i)
      if (owner[static_cast<std::size_t>(i)] == label) {
        if (size == 0) ++nclusters;
        member(++size, nclusters) = i;
      }
    if (size > 0) nmemb[static_cast<std::size_t>(nclusters - 1)] = size;
  }

  // Selection sort by size, descending. The strict > keeps the first of equal sizes, and a swap
  // moves the whole member column, all n entries.
  for (int k = 1; k <= nclusters; ++k) {
    int largest = k;
    for (int c = k + 1; c <= nclusters; ++c)
      if (nmemb[static_cast<std::size_t>(c - 1)] > nmemb[static_cast<std::size_t>(largest - 1)]) largest = c;
    if (largest == k) continue;
    std::swap(nmemb[static_cast<std::size_t>(k - 1)], nmemb[static_cast<std::size_t>(largest - 1)]);
    for (int m = 1; m <= n; ++m) std::swap(member(m, k), member(m, largest));
  }
}

namespace {

// ---- Drawing ----------------------------------------------------------------

constexpr int picture_width = 61;

// The lines of a drawing: leaf and connector lines, the last leaf, and the
// axis with its two tick lines.
struct drawing {
  // Leaf lines alternate with connector lines, and the final leaf line comes last.
  std::vector<std::string> leaves;
  std::string axis, even_ticks, odd_ticks;
};

// The label of object `leaf` in 10 columns: the first 10 characters of the
// entry code, blank-padded, or the object number when the code is blank.
std::string leaf_label(const alignment& aln, int leaf)
{
  // A null code is treated like a blank one.
  const char* code = aln.alnseq(leaf).code;
  std::string text(code != nullptr ? std::string_view(code).substr(0, 10) : std::string_view());
  if (text.find_first_not_of(' ') == std::string::npos) return format_fields::integer(leaf, 10);
  text.resize(10, ' ');
  return text;
}

// The order in which the merges are drawn: `next` chains each merge to the
// one drawn after it; the walk starts at the returned merge (0: no root,
// or a list that is no tree). Merges and chains are 1-based.
int walk_order(std::span<const int> ipair2, int nmerge, std::vector<int>& next)
{
  const auto first = [&](int k) { return ipair2[static_cast<std::size_t>(k - 1) * 2]; };
  const auto second = [&](int k) { return ipair2[static_cast<std::size_t>(k - 1) * 2 + 1]; };
  // root[k] marks a merge not yet reached from another, and next[k] is the merge drawn after k.
  std::vector<int> root(static_cast<std::size_t>(nmerge) + 1, 0);
  next.assign(static_cast<std::size_t>(nmerge) + 1, 0);
  // Merge k is appended to the end of the chain of the latest earlier merge with the same first
  // object; if there is none, k is a root candidate. Then the earliest merge y ≤ k whose first
  // object is k's second object follows k and stops being a root.
  for (int k = 1; k <= nmerge; ++k) {
    int x = 0;
    for (int j = k - 1; j >= 1 && x == 0; --j)
      if (first(j) == first(k)) x = j;
    if (x != 0) {
      // A chain longer than the merge list is a cycle.
      for (int steps = 0; next[static_cast<std::size_t>(x)] != 0; ++steps) {
        if (steps > nmerge) return 0;
        x = next[static_cast<std::size_t>(x)];
      }
      next[static_cast<std::size_t>(x)] = k;
    } else {
      root[static_cast<std::size_t>(k)] = 1;
    }
    for (int y = 1; y <= k; ++y)
      if (first(y) == second(k)) {
        root[static_cast<std::size_t>(y)] = 0;
        next[static_cast<std::size_t>(k)] = y;
        break;
      }
  }
  // Example: merges 1:(1,2), 2:(3,4), 3:(1,3) give next[1]=3, next[3]=2 and root 1 only. The walk
  // is 1, 3, 2, and the leaves come out as 1, 2, 3, 4.
  for (int r = 1; r <= nmerge; ++r)
    if (root[static_cast<std::size_t>(r)] != 0) return r;
  return 0;
}

// The picture of the tree, or nothing when all levels are equal (353 for
// three objects or more). 247 under `routine` when the merge list has no
// root, names an object outside 1..n or runs in a cycle.
std::optional<drawing> draw(std::span<const int> ipair2, std::span<const float> xlev, const alignment& aln,
                            std::string_view routine)
{
  const int n = aln.nseq;
  const int nmerge = std::max(n - 1, 0);
  TRV_ASSERT(ipair2.size() >= static_cast<std::size_t>(nmerge) * 2 && xlev.size() >= static_cast<std::size_t>(nmerge),
             "dendrogram_module");
  // Every listed object is checked before walk_order relies on it.
  for (int k = 0; k < 2 * nmerge; ++k)
    if (ipair2[static_cast<std::size_t>(k)] < 1 || ipair2[static_cast<std::size_t>(k)] > n)
      io_routines::wrtmsg_fail(247, routine);

  std::vector<int> next;
  const int r = walk_order(ipair2, nmerge, next);
  if (r == 0) io_routines::wrtmsg_fail(247, routine);

  const auto levels = xlev.first(static_cast<std::size_t>(nmerge));
  const float xmin = *std::min_element(levels.begin(), levels.end());
  const float xmax = *std::max_element(levels.begin(), levels.end());
  // Written as !(>=) so that a NaN minimum or maximum also counts as no spread.
  if (!(std::fabs(xmax - xmin) >= 1.0e-10f)) {
    if (n >= 3) io_routines::wrtmsg(353, routine, {.I = {n}});
    return std::nullopt;
  }
  // The axis runs from top = xmax + span/25 at column 1 down to xmin - span/25 at column 61. step
  // is negative, so higher levels lie to the left. Example: levels 0 to 25 give top 26 and step
  // -0.45, placing level 25 at column 3 and level 0 at column 58.
  const float span = xmax - xmin;
  const float top = xmax + span / 25.0f;
  const float step = -((top - xmin) + span / 25.0f) / 60.0f;
  // Column 1..61 of a level; levels outside the axis stay on the picture.
  const auto column = [&](float x) {
    // Truncates toward zero, then clamps to 1..61; a NaN level goes to column 1.
    const double c = std::trunc(static_cast<double>((x - top) / step + 1.0f));
    return std::isnan(c) ? 1 : static_cast<int>(std::clamp(c, 1.0, static_cast<double>(picture_width)));
  };

  drawing d;
  // The picture carries over between lines, so a '|' stays as a vertical line until a later merge
  // drawn left of it fills its column with dashes.
  std::string picture(picture_width, ' ');
  // Each step labels the current leaf with the merge's level and then moves on to the merge's
  // second object. This yields n-1 such lines plus the final leaf.
  int leaf = ipair2[static_cast<std::size_t>(r - 1) * 2];
  // drawn bounds the walk by the merge count.
  for (int m = r, drawn = 0; m != 0 && drawn < nmerge; m = next[static_cast<std::size_t>(m)], ++drawn) {
    const float level = xlev[static_cast<std::size_t>(m - 1)];
    const int c = column(level);
    // Leaf line: '.' at column c and dashes to the right of it.
    std::fill(picture.begin() + c, picture.end(), '-');
    picture[static_cast<std::size_t>(c - 1)] = '.';
    d.leaves.push_back("      " + picture + " " + leaf_label(aln, leaf) + " " + format_fields::fixed(level, 10, 4));
    // Connector line: '|' at column c, cut off after it.
    std::fill(picture.begin() + c, picture.end(), ' ');
    picture[static_cast<std::size_t>(c - 1)] = '|';
    d.leaves.push_back("      " + picture.substr(0, static_cast<std::size_t>(c)));
    leaf = ipair2[static_cast<std::size_t>(m - 1) * 2 + 1];
  }
  // The final leaf gets dashes across the whole width and no level.
  picture.assign(picture_width, '-');
  picture[0] = '.';
  d.leaves.push_back("      " + picture + " " + leaf_label(aln, leaf));

  // '+' marks fall at picture columns 1, 6, …, 61, that is 13 ticks five columns apart. Their
  // 10-wide labels alternate between two lines so that neighbouring labels do not overlap.
  d.axis = "      +";
  for (int k = 0; k < 12; ++k) d.axis += "----+";
  float tick = top;
  d.even_ticks = " ";
  d.odd_ticks = "      ";
  for (int m = 0; m <= 12; ++m) {
    (m % 2 == 0 ? d.even_ticks : d.odd_ticks) += format_fields::fixed(tick, 10, 4);
    tick += 5.0f * step;
  }
  return d;
}

// ---- The distance-matrix file ---------------------------------------------

constexpr std::size_t matrix_line_length = 32768;
// Magnitudes of 1.0e35 or more, the far_away of wpga, are refused.
constexpr double largest_distance = 1.0e35;

// Separators are spaces, control bytes and byte 255.
bool is_item_separator(unsigned char c) { return c < 33 || c >= 255; }

// The distances of a row (the line from column 11 on), at most n of them.
std::vector<float> read_distances(std::string_view line, int n, std::string_view file, int line_number)
{
  std::vector<float> values;
  // Columns 1-10 hold the row label, so a shorter line gives no values.
  std::size_t pos = std::min<std::size_t>(10, line.size());
  // Fewer than n tokens give a shorter row, and tokens after the n-th are ignored.
  while (static_cast<int>(values.size()) < n) {
    while (pos < line.size() && is_item_separator(static_cast<unsigned char>(line[pos]))) ++pos;
    if (pos >= line.size()) break;
    const std::size_t begin = pos;
    while (pos < line.size() && !is_item_separator(static_cast<unsigned char>(line[pos]))) ++pos;
    std::string_view token = line.substr(begin, pos - begin);

    float value = 0.0f;
    // A token starting with n, N, d, D, e, E, i, I, ',' or '/' is not parsed and stores 0, so
    // "nan" or "inf" become 0. The leading '+' is dropped because from_chars does not accept it.
    if (std::string_view("nNdDeEiI,/").find(token.front()) == std::string_view::npos) {
      std::string_view number = token;
      if (number.starts_with('+')) number.remove_prefix(1);
      double wide = 0.0;
      const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), wide);
      // A number only when it is the whole token: "1.5abc" cannot be read and keeps 0.
      if (end == number.data() + number.size()) {
        // Fails with 810, giving the line number and the token's 1-based column. A lone "+" leaves
        // an empty number that from_chars rejects, so it fails here too.
        if (ec != std::errc() || !(std::fabs(wide) < largest_distance))
          io_routines::wrtmsg_fail(810, "dendrogram",
                                   {.I = {line_number, static_cast<int>(begin) + 1}, .S = {file, token}});
        value = static_cast<float>(wide);
      }
    }
    values.push_back(value);
  }
  return values;
}

}  // namespace

// The file is a count line n, which must be an integer of at least 1 (else 409), followed by n
// rows. A missing line fails with 261 naming the file.
std::vector<matrix_row> read_matrix_rows(std::string_view file)
{
  OpenFile fh(file, "r");
  std::vector<char> buffer(matrix_line_length);
  const auto line_text = [&] { return rtrim_blanks(std::string_view(buffer.data(), buffer.size())); };

  if (!readlinef_(fh, std::span<char>(buffer), true)) io_routines::wrtmsg_fail(261, "dendrogram", {.S = {file}});
  int n = 0;
  if (string_routines::str_i(string_routines::str_s(line_text()), n) != 0 || n < 1)
    io_routines::wrtmsg_fail(409, "dendrogram");

  std::vector<matrix_row> rows;
  for (int i = 1; i <= n; ++i) {
    if (!readlinef_(fh, std::span<char>(buffer), true)) io_routines::wrtmsg_fail(261, "dendrogram", {.S = {file}});
    const std::string_view line = line_text();
    matrix_row row;
    row.label.assign(line.substr(0, std::min<std::size_t>(10, line.size())));
    // The line number is taken after the read, so it is the row's own line for 810 messages.
    row.values = read_distances(line, n, file, trv_file_linenum_get_(fh));
    rows.push_back(std::move(row));
  }
  fh.close();
  return rows;
}

namespace {

// The cluster report of the command.
void report_clusters(float cut, int nclusters, const Array<std::int32_t, 1>& nmemb,
                     const Array<std::int32_t, 2>& imemb, const std::vector<matrix_row>& rows)
{
  log_routines::logout("CLUSTER_CUT             : " + format_fields::fixed(cut, 8, 2));
  log_routines::logout("Total number of clusters: " + format_fields::integer(nclusters, 6));
  log_routines::logout("Members of all clusters are listed next, from large to small. \n");
  for (int c = 1; c <= nclusters; ++c) {
    const std::string sizes = format_fields::integer(c, 6) + format_fields::integer(nmemb(c), 6);
    log_routines::logout("Codes of the members of cluster i, its size  : " + sizes);
    GString* labels = g_string_new(nullptr);
    for (int m = 1; m <= nmemb(c); ++m) {
      // imemb holds 1-based row numbers. Labels are shown without leading blanks and padded to 10.
      const std::string_view label = rows[static_cast<std::size_t>(imemb(m, c) - 1)].label.view();
      const std::size_t lead = std::min(label.find_first_not_of(' '), label.size());
      std::string text(label.substr(lead));
      text.resize(10, ' ');
      g_string_append(labels, (text + " ").c_str());
    }
    log_routines::logout_dstr(labels);
    g_string_free(labels, TRUE);
    log_routines::logout("\nIndices of the members of cluster i, its size: " + sizes);
    std::string indices;
    for (int m = 1; m <= nmemb(c); ++m) indices += format_fields::integer(imemb(m, c), 5);
    log_routines::logout(indices);
    log_routines::logout("");
  }
}

}  // namespace

void prndnd(std::span<const int> ipair2, std::span<const float> xlev, const alignment& aln)
{
  const std::optional<drawing> d = draw(ipair2, xlev, aln, "prndnd");
  // With no drawing, nothing is logged.
  if (!d) return;
  for (const std::string& line : d->leaves) log_routines::logout(line);
  log_routines::logout("");
  log_routines::logout(d->axis);
  log_routines::logout(d->even_ticks);
  log_routines::logout(d->odd_ticks);
  log_routines::logout("\n\n");
}

void prndnd_sa(std::string_view file, std::span<const int> ipair2, std::span<const float> xlev,
               const alignment& aln)
{
  // The drawing is made before the file is opened, so with no drawing the file is neither created
  // nor changed.
  const std::optional<drawing> d = draw(ipair2, xlev, aln, "prndnd_sa");
  if (!d) return;
  OpenFile fh(file, "w");
  const auto line = [&](std::string_view text) {
    writetextf_(fh, rtrim_blanks(text));
    endlinef_(fh);
  };
  for (const std::string& leaf : d->leaves) line(leaf);
  line("");
  line(d->axis);
  line(d->even_ticks);
  line(d->odd_ticks);
  line("");
  line("");
  fh.close();
}

void dendrogram(std::string_view file, float cut)
{
  const std::vector<matrix_row> rows = read_matrix_rows(file);
  const int n = static_cast<int>(rows.size());

  // Every row exists: now the tables, refused with 215 when they cannot be had.
  constexpr auto report = alloc_failure::report;
  Array<float, 2> dista;
  Array<std::int32_t, 2> ipair2, imemb;
  Array<float, 1> xlev, xsim;
  Array<std::int32_t, 1> nmemb;
  // Each table is n by n or n long; a failed sizing is reported through alloc_failure::report.
  dista.resize({Bounds{1, n}, Bounds{1, n}}, false, "dendrogram", "dista", report);
  xlev.resize(1, n, false, "dendrogram", "xlev", report);
  xsim.resize(1, n, false, "dendrogram", "xsim", report);
  ipair2.resize({Bounds{1, 2}, Bounds{1, n}}, false, "dendrogram", "ipair2", report);
  imemb.resize({Bounds{1, n}, Bounds{1, n}}, false, "dendrogram", "imemb", report);
  nmemb.resize(1, n, false, "dendrogram", "nmemb", report);
  for (int i = 1; i <= n; ++i) {
    const std::vector<float>& values = rows[static_cast<std::size_t>(i - 1)].values;
    // Only the values read are copied, so a short row leaves its other entries as resize left
    // them.
    for (std::size_t j = 0; j < values.size(); ++j) dista(i, static_cast<int>(j) + 1) = values[j];
  }

  log_routines::logout("\n\nWeighted pair-group average clustering based on a distance matrix:\n\n");
  // wpga overwrites dista with averaged distances.
  wpga(dista.elements(), n, n, ipair2.elements(), xlev.elements(), xsim.elements());

  {
    std::vector<std::string> codes;
    codes.reserve(rows.size());
    for (const matrix_row& row : rows) codes.emplace_back(row.label.view());
    const id_table_module::label_alignment labels = id_table_module::make_labels(codes);
    // The tree is drawn only for n > 1, since a single object has no merge and no level range.
    if (n > 1) prndnd(ipair2.elements(), xlev.elements(), *labels);
  }

  // A cut of 0 or less writes only the tree, with no cluster report.
  if (cut > 0.0f) {
    int nclusters = 0;
    size_clusters(n, cut, nclusters, nmemb.elements(), imemb.elements(), xlev.elements(), ipair2.elements());
    report_clusters(cut, nclusters, nmemb, imemb, rows);
  }
}

}  // namespace trv::dendrogram_module
