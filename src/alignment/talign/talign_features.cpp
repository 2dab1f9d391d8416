// talign: the features of two groups computed from their residues and
// structures (residue types and profiles, accessibility, secondary
// structure, local distances) and the group weights and profiles of the
// first (see talign_module.hpp).
#include "alignment/talign/talign_module.hpp"

#include "alignment/sequence/compare_alnseq.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/compare_measures.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <vector>

namespace trv::talign_module {

namespace {

// Accessibility classes 1..3 against each other.
constexpr int accessibility_table[3][3] = {{0, 1, 2}, {1, 0, 1}, {2, 1, 0}};
// Secondary-structure codes 0 (unknown), 1 (strand), 2 (helix).
constexpr int ss_table[3][3] = {{0, 2, 1}, {2, 0, 1}, {1, 1, 0}};

// Fills out(i, j) with the mean pair value of the members' residues.
template <class PairValue>
void average_cells(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                   int len2, const alignment& aln, PairValue pair_value)
{
  // Cells are filled column by column, with position j of group 2 as the column, so cell (i, j)
  // sits at (i-1)+(j-1)*len1 and out must hold at least len1*len2 values.
  for (int j = 1; j <= len2; ++j)
    for (int i = 1; i <= len1; ++i) {
      float sum = 0.0f;
      int count = 0;
      for (const int e1 : group1) {
        const int r1 = aln.ialn(i, e1);
        // Only member pairs where both entries have a residue (ialn > 0) at their positions enter
        // the sum. A member with a gap is skipped, and does not count as a zero.
        if (r1 <= 0) continue;
        for (const int e2 : group2) {
          const int r2 = aln.ialn(j, e2);
          if (r2 <= 0) continue;
          sum += pair_value(e1, r1, e2, r2);
          ++count;
        }
      }
      // The count is floored at 1, so a cell with no residue pair gets 0. Example: two valid pairs
      // valued 1 and 2, with a third member gapped, give (1+2)/2 = 1.5.
      out[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(len1)] =
          sum / static_cast<float>(std::max(count, 1));
    }
}

// The fit atom of residue r of entry e when it has coordinates, else 0.
int placed_fit_atom(const alignment& aln, int e, int r)
{
  const structure& s = aln.struc(e);
  // Out-of-range positions return 0 instead of failing: past nres, past the fit-atom index table,
  // or below 1. Window callers can therefore run off either end of a chain.
  if (r < 1 || r > aln.seq(e).nres || r > s.idsta1.ubound(1)) return 0;
  const int atom = s.idsta1(r);
  // An atom index outside 1..natm, or an atom whose x coordinate is undefined, also gives 0. So 0
  // is the single "no usable atom" answer.
  if (atom < 1 || atom > s.cd.natm || !algebra_routines::defined_r(s.cd.x(atom))) return 0;
  return atom;
}

// a and b must be valid atom indices of entry e, such as nonzero results of placed_fit_atom.
float fit_distance(const alignment& aln, int e, int a, int b)
{
  const coordinates& cd = aln.struc(e).cd;
  return algebra_routines::dist1(cd.x(a), cd.y(a), cd.z(a), cd.x(b), cd.y(b), cd.z(b));
}

}  // namespace

// Example: 14.9 falls in class 1, 15.0 in class 2, and 30.0 or more in class 3.
int access_class(float accessibility)
{
  if (accessibility < 15.0f) return 1;
  if (accessibility < 30.0f) return 2;
  return 3;
}

// Each residue pair scores the distance between its accessibility classes, taken from
// accessibility_table: 0 for the same class, 1 for neighbouring classes, 2 for classes 1 and 3.
// average_cells then averages these scores over the member pairs.
void rr_distance_matrix3(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, const alignment& aln)
{
  average_cells(out, group1, group2, len1, len2, aln, [&](int e1, int r1, int e2, int r2) {
    const float a1 = aln.struc(e1).acc(r1), a2 = aln.struc(e2).acc(r2);
    const int c1 = access_class(a1), c2 = access_class(a2);
    // Values that straddle a class border but differ by less than 5 score 0. Example: 14 and 16
    // fall in classes 1 and 2, yet score 0 instead of 1.
    if (c1 != c2 && std::fabs(a1 - a2) < 5.0f) return 0.0f;
    return static_cast<float>(accessibility_table[c1 - 1][c2 - 1]);
  });
}

// Each residue pair scores ss_table of the two secondary-structure codes. Equal codes score 0. The
// mean is taken over member pairs as in the other features.
void rr_distance_matrix4(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, const alignment& aln)
{
  average_cells(out, group1, group2, len1, len2, aln, [&](int e1, int r1, int e2, int r2) {
    // Codes beyond helix do not occur; treat them as unknown like the
    // negative ones.
    const auto code = [](int s) { return s < 0 || s > 2 ? 0 : s; };
    // Example: codes 1 and 2 give ss_table[1][2] = 1. A code of 5 maps to 0, so 5 against 1 gives
    // ss_table[0][1] = 2.
    return static_cast<float>(ss_table[code(aln.struc(e1).isstruc(r1))][code(aln.struc(e2).isstruc(r2))]);
  });
}

// For residue b of e1 and residue y of e2, distances between fit atoms at position pairs inside a
// window are compared. The cell holds the root mean square of their differences, averaged over
// member pairs.
void rr_distance_matrix5(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, const alignment& aln, int window_half_width)
{
  const int w = window_half_width;
  average_cells(out, group1, group2, len1, len2, aln, [&](int e1, int b, int e2, int y) {
    // A negative half-width means an empty window, so every cell is 0.
    if (w < 0) return 0.0f;
    float s = 0.0f;
    int c = 0;
    // The (d, t) pairs form a triangle of (w+1)(w+2)/2 offsets. For w = 1 these are (0,0), (0,1)
    // and (1,0).
    for (int d = 0; d <= w; ++d)
      for (int t = 0; t <= w - d; ++t) {
        const int p1 = b - w + d, q1 = b + d + t;
        const int p2 = y - w + d, q2 = y - w + d + 2 + t;
        const int a1 = placed_fit_atom(aln, e1, p1), b1 = placed_fit_atom(aln, e1, q1);
        const int a2 = placed_fit_atom(aln, e2, p2), b2 = placed_fit_atom(aln, e2, q2);
        // An offset drops out when any of its four atoms is missing. If none survive, c stays 0
        // and the max(c, 1) floor makes the result 0.
        if (a1 == 0 || b1 == 0 || a2 == 0 || b2 == 0) continue;
        const float diff = fit_distance(aln, e1, a1, b1) - fit_distance(aln, e2, a2, b2);
        s += diff * diff;
        ++c;
      }
    return std::sqrt(s / static_cast<float>(std::max(c, 1)));
  });
}

// ---- Group weights and profiles -------------------------------------------------

namespace {

// Residue types 1..21 of the profile columns; the standard types are 1..20.
constexpr int profile_types = 21;
// Type 21 takes part in the profile columns, the per-position type counts of get_seq_wght2 and f.
// It is left out of ntypes and of all counts in get_seq_wght.
constexpr int standard_types = 20;

// Element (q, k) of a column-major N x m table.
template <class T>
T& cell_of(std::vector<T>& t, int n, int q, int k)
{
  // 1-based (q, k) into a table with n rows, without a bounds check. The vector must hold n times
  // the column count.
  return t[static_cast<std::size_t>(q - 1) + static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(n)];
}
template <class T>
const T& cell_of(const std::vector<T>& t, int n, int q, int k)
{
  return t[static_cast<std::size_t>(q - 1) + static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(n)];
}

// The residue types of entries e0..e0+m-1 over positions 1..n from their
// characters, cleaned to standard parents; a type outside 1..21 after
// cleaning counts as the gap type.
std::vector<int> group_types(const alignment& aln, int e0, int m, int n, const libraries& libs)
{
  // One column of n rows per entry, with entry e0+k-1 in column k.
  std::vector<int> types(static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
  for (int k = 1; k <= m; ++k)
    for (int q = 1; q <= n; ++q) cell_of(types, n, q, k) = atom_residue_routines::ichr2int(aln.caln(q, e0 + k - 1)[0], libs);
  // Cleaning runs before the range check, so a type whose stdres parent is standard is counted as
  // that parent.
  cleanprf(types, libs);
  // Any value still outside 1..21 becomes igaptyp. Later code then compares against this one gap
  // value only.
  for (int& t : types)
    if (t < 1 || t > profile_types) t = libs.igaptyp;
  return types;
}

}  // namespace

// A type t within 1..ubound(stdres) is replaced by stdres(t) when that parent differs and is
// positive. Types out of range, or without a positive parent, stay as they are.
void cleanprf(std::span<int> table, const libraries& libs)
{
  bool changed = false;
  for (int& t : table) {
    if (t < 1 || t > libs.stdres.ubound(1)) continue;
    const int parent = libs.stdres(t);
    if (parent != t && parent >= 1) {
      t = parent;
      changed = true;
    }
  }
  // Message 704 is written at most once per call, and only if some type changed.
  if (changed) io_routines::wrtmsg(704, "cleanprf");
}

// For each column, finds the first and last row whose type lies in 1..limit-1. It returns the
// latest of these first rows and the earliest of these last rows: the span common to every column
// that has such a type. Columns without one are ignored. If no column has one, first stays 0 and
// last stays rows. Example: spans 3..40 and 5..38 give first 5, last 38.
void fetch_bounds(std::span<const int> table, int rows, int columns, int limit, int& last, int& first)
{
  first = 0;
  last = rows;
  for (int k = 1; k <= columns; ++k) {
    int lo = 0, hi = 0;
    for (int q = 1; q <= rows; ++q) {
      const int t = table[static_cast<std::size_t>(q - 1) + static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(rows)];
      if (t > 0 && t < limit) {
        if (lo == 0) lo = q;
        hi = q;
      }
    }
    if (lo == 0) continue;
    first = std::max(first, lo);
    last = std::min(last, hi);
  }
}

// For each position, the entries with a residue there share a weight. Each entry's share is
// derived from the residue variety over the stretch that all of them cover. The f profile then
// sums these weights per type.
group_weights get_seq_wght2(const alignment& aln, int e0, int m, int n, const libraries& libs)
{
  const int gap = libs.igaptyp;
  const std::vector<int> types = group_types(aln, e0, m, n, libs);
  group_weights g;
  g.n = n;
  g.m = m;
  g.poswght.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(m), -1.0f);
  // counts is an n x 21 table indexed by (position, type). Per member set, only core rows q1..q2
  // are reset and refilled.
  std::vector<int> counts(static_cast<std::size_t>(n) * profile_types);
  std::vector<int> kinds(static_cast<std::size_t>(n));
  std::vector<int> members;
  // The weights depend only on which entries are present: positions with
  // the same members (most neighbouring positions of an alignment) reuse
  // them.
  std::map<std::vector<int>, std::vector<float>> known;
  // Each entry's first and last standard residue: the common core of a
  // set of members is the latest first one to the earliest last one.
  std::vector<int> first_residue(static_cast<std::size_t>(m)), last_residue(static_cast<std::size_t>(m));
  // Bounds are taken per entry, as a single column. The limit of 21 means only types 1..20 set
  // them. An entry with no standard residue gets first_residue 0.
  for (int k = 1; k <= m; ++k)
    fetch_bounds(std::span<const int>(types).subspan(static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(n),
                                                     static_cast<std::size_t>(n)),
                 n, 1, profile_types, last_residue[static_cast<std::size_t>(k - 1)],
                 first_residue[static_cast<std::size_t>(k - 1)]);

  // At each position, the first non-gap entry computes weights for all members at once.
  for (int p = 1; p <= n; ++p)
    for (int k = 1; k <= m; ++k) {
      if (cell_of(types, n, p, k) == gap || cell_of(g.poswght, n, p, k) >= 0.0f) continue;
      members.clear();
      for (int k2 = 1; k2 <= m; ++k2)
        if (cell_of(types, n, p, k2) != gap) members.push_back(k2);
      const int s = static_cast<int>(members.size());
      // Cached weights are stored in the same ascending member order in which members is rebuilt,
      // so they map back entry by entry.
      if (const auto hit = known.find(members); hit != known.end()) {
        for (int c = 1; c <= s; ++c)
          cell_of(g.poswght, n, p, members[static_cast<std::size_t>(c - 1)]) = hit->second[static_cast<std::size_t>(c - 1)];
        continue;
      }
      const auto remember = [&] {
        std::vector<float>& w = known[members];
        for (const int k2 : members) w.push_back(cell_of(g.poswght, n, p, k2));
      };
      int q1 = 1, q2 = n;
      for (const int k2 : members) {
        // Entries with first_residue 0 have no standard residue and do not narrow the core.
        if (first_residue[static_cast<std::size_t>(k2 - 1)] == 0) continue;
        q1 = std::max(q1, first_residue[static_cast<std::size_t>(k2 - 1)]);
        q2 = std::min(q2, last_residue[static_cast<std::size_t>(k2 - 1)]);
      }
      // Example: members spanning 1..10 and 20..30 give q1 = 20 and q2 = 10, so each member gets
      // 1/2.
      if (q2 < q1) {
        // No common core: the members share the position equally.
        for (const int k2 : members) cell_of(g.poswght, n, p, k2) = 1.0f / static_cast<float>(s);
        remember();
        continue;
      }
      for (int t = 1; t <= profile_types; ++t)
        std::fill_n(counts.begin() + static_cast<std::ptrdiff_t>((q1 - 1) + (t - 1) * n), q2 - q1 + 1, 0);
      for (const int k2 : members)
        for (int q = q1; q <= q2; ++q) {
          const int t = cell_of(types, n, q, k2);
          if (t != gap) ++cell_of(counts, n, q, t);
        }
      // kinds counts every type 1..21 present in the core row among the members.
      for (int q = q1; q <= q2; ++q) {
        int r = 0;
        for (int t = 1; t <= profile_types; ++t) r += cell_of(counts, n, q, t) > 0;
        kinds[static_cast<std::size_t>(q - 1)] = r;
      }
      // A member's weight is the sum of 1/(kinds*count of its type) over its non-gap core rows,
      // divided by the core length, gaps included. Each gap-free row contributes 1 in total over
      // the members. Example: 3 members, 2 kinds, own type shared by 2 gives 1/4; a conserved row
      // gives 1/3; over 2 rows the weight is 7/24.
      for (const int k2 : members) {
        float w = 0.0f;
        for (int q = q1; q <= q2; ++q) {
          const int t = cell_of(types, n, q, k2);
          if (t == gap) continue;
          w += 1.0f / static_cast<float>(kinds[static_cast<std::size_t>(q - 1)] * cell_of(counts, n, q, t));
        }
        cell_of(g.poswght, n, p, k2) = w / static_cast<float>(q2 - q1 + 1);
      }
      remember();
    }
  for (float& w : g.poswght) w = std::max(w, 0.0f);

  // The counts are rebuilt over all positions and all entries for ntypes and f. Here the member
  // sets no longer matter.
  std::fill(counts.begin(), counts.end(), 0);
  for (int k = 1; k <= m; ++k)
    for (int q = 1; q <= n; ++q) {
      const int t = cell_of(types, n, q, k);
      if (t != gap) ++cell_of(counts, n, q, t);
    }
  g.ntypes.assign(static_cast<std::size_t>(n), 0.0f);
  for (int q = 1; q <= n; ++q) {
    int r = 0;
    // Only standard types 1..20 count toward ntypes.
    for (int t = 1; t <= standard_types; ++t) r += cell_of(counts, n, q, t) > 0;
    g.ntypes[static_cast<std::size_t>(q - 1)] = static_cast<float>(r);
  }
  // f(q, t) sums the poswght of the entries having type t at q, over all 21 types.
  g.f.assign(static_cast<std::size_t>(n) * profile_types, 0.0f);
  for (int k = 1; k <= m; ++k)
    for (int q = 1; q <= n; ++q) {
      const int t = cell_of(types, n, q, k);
      if (t != gap) cell_of(g.f, n, q, t) += cell_of(g.poswght, n, q, k);
    }
  return g;
}

// Each standard residue adds x = 1/(count of its type * ntypes) to its entry's weight, to its
// position sum and to the total. Weights are then divided by the total, so they sum to 1. f(q, t)
// adds the normalised weight of each entry with type t at q.
void get_seq_wght(std::span<const int> table, int m, int n, std::span<float> weights, std::span<float> position_sums,
                  std::span<float> ntypes, std::span<float> f)
{
  const auto type_at = [&](int q, int k) {
    return table[static_cast<std::size_t>(q - 1) + static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(n)];
  };
  std::vector<int> counts(static_cast<std::size_t>(n) * standard_types, 0);
  for (int k = 1; k <= m; ++k)
    for (int q = 1; q <= n; ++q) {
      const int t = type_at(q, k);
      if (t >= 1 && t <= standard_types) ++cell_of(counts, n, q, t);
    }
  for (int q = 1; q <= n; ++q) {
    int r = 0;
    for (int t = 1; t <= standard_types; ++t) r += cell_of(counts, n, q, t) > 0;
    ntypes[static_cast<std::size_t>(q - 1)] = static_cast<float>(r);
    position_sums[static_cast<std::size_t>(q - 1)] = 0.0f;
  }
  // weights needs at least m values, position_sums and ntypes at least n, and f at least n*20 in
  // column-major order.
  std::fill_n(weights.begin(), m, 0.0f);
  float total = 0.0f;
  for (int k = 1; k <= m; ++k)
    for (int q = 1; q <= n; ++q) {
      const int t = type_at(q, k);
      if (t < 1 || t > standard_types) continue;
      // ntypes(q) is at least 1 here, since t itself was counted, so the divisor is positive.
      const float x = 1.0f / (static_cast<float>(cell_of(counts, n, q, t)) * ntypes[static_cast<std::size_t>(q - 1)]);
      weights[static_cast<std::size_t>(k - 1)] += x;
      position_sums[static_cast<std::size_t>(q - 1)] += x;
      total += x;
    }
  float sum = 0.0f;
  for (int k = 1; k <= m; ++k) {
    float& w = weights[static_cast<std::size_t>(k - 1)];
    w = total > 0.0f ? w / total : 0.0f;
    sum += w;
  }
  std::fill(f.begin(), f.end(), 0.0f);
  for (int k = 1; k <= m; ++k)
    for (int q = 1; q <= n; ++q) {
      const int t = type_at(q, k);
      if (t >= 1 && t <= standard_types && sum > 0.0f)
        f[static_cast<std::size_t>(q - 1) + static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(n)] +=
            weights[static_cast<std::size_t>(k - 1)] / sum;
    }
}

void seq_profile_sa(const alignment& aln, int e0, int m, int n, float beta, float lambda,
                    const std::string& background_file, const std::string& rr_file, const libraries& libs,
                    Array<float, 2>& profile)
{
  Array<float, 2> s;
  // s is indexed 1..21 on both axes, matching the type numbers.
  s.resize({Bounds{1, profile_types}, Bounds{1, profile_types}}, false, "seq_profile_sa", "residue_matrix");
  float sign = 0.0f;
  rdlib_routines::rdrrwght_as(rr_file, s, profile_types, sign, libs);
  // Types the file does not list keep a marker, so a missing one is seen.
  constexpr float unset = -1.0f;
  // The vector has room for at least the 20 standard types.
  std::vector<float> p(static_cast<std::size_t>(std::max(libs.maxrestyp, standard_types)), unset);
  rdlib_routines::rdbkgrnd(background_file, p, libs);
  // Every standard type needs a positive background frequency. A zero, a negative value or NaN
  // fails with message 815, naming the file and the type letter.
  for (int t = 1; t <= standard_types; ++t)
    if (!(p[static_cast<std::size_t>(t - 1)] > 0.0f)) {
      const char code = atom_residue_routines::int2chr(t, libs);
      io_routines::wrtmsg_fail(815, "seq_profile_sa", {.S = {background_file, std::string_view(&code, 1)}});
    }

  const group_weights g = get_seq_wght2(aln, e0, m, n, libs);
  // exp(lambda S(a, b)) once per pair of types.
  std::array<float, standard_types * standard_types> scaled{};
  for (int a = 1; a <= standard_types; ++a)
    for (int b = 1; b <= standard_types; ++b)
      scaled[static_cast<std::size_t>((a - 1) * standard_types + (b - 1))] = std::exp(lambda * s(a, b));
  for (int q = 1; q <= n; ++q) {
    // alpha is the number of distinct standard types minus 1, so it is 0 at a fully conserved
    // position. With beta also 0, alpha + beta would be 0, which message 700 checks before the
    // division.
    const float alpha = g.ntypes[static_cast<std::size_t>(q - 1)] - 1.0f;
    if (alpha == 0.0f && beta == 0.0f) io_routines::wrtmsg_fail(700, "seq_profile_sa");
    // alpha < 0 means no standard residue at all here.
    if (alpha < 0.0f) {
      // No standard residue at this position: a neutral row.
      for (int a = 1; a <= standard_types; ++a) profile(q, a) = 0.0f;
      continue;
    }
    for (int a = 1; a <= standard_types; ++a) {
      const float pa = p[static_cast<std::size_t>(a - 1)];
      float pseudo = 0.0f;
      // pseudo(a) = p(a) * sum over b of f(q, b) * exp(lambda * S(a, b)).
      for (int b = 1; b <= standard_types; ++b)
        pseudo += cell_of(g.f, n, q, b) * pa * scaled[static_cast<std::size_t>((a - 1) * standard_types + (b - 1))];
      // Example: alpha 2, beta 1, f(q, a) 0.5 and pseudo 0.2 give (1 + 0.2)/3 = 0.4.
      const float mixed = (alpha * cell_of(g.f, n, q, a) + beta * pseudo) / (alpha + beta);
      // The floor is the smallest positive normal float, so the log stays finite when mixed is 0
      // or below.
      const float floored = std::max(mixed, std::numeric_limits<float>::min());
      // Example: mixed 0.4 and p(a) 0.05 give ln 8 ≈ 2.079. Divided by lambda 0.5 that is 4.16,
      // which rounds to 4.
      profile(q, a) = std::round(std::log(floored / pa) / lambda);
    }
  }
}

// ---- Feature 1 --------------------------------------------------------------------

namespace {

// t_k(i): the type of entry k's residue at position i, the gap type for a
// gap and for any type above it.
int scoring_type_of(const alignment& aln, int k, int i, int gap)
{
  // Gaps (ialn <= 0) and residue numbers beyond nres give the gap type.
  const int r = aln.ialn(i, k);
  if (r <= 0 || r > aln.seq(k).nres) return gap;
  const int t = aln.seq(k).irestyp(r);
  // Types below 1 become gap, and types above gap are clamped to it, so rr lookups stay in 1..gap.
  return t < 1 ? gap : std::min(t, gap);
}

// The BLOCK weights of a group's entries (w indexed by entry): the
// whole-group weights of its residue types over positions 1..len, scaled
// so that the group's weights average 1.
void block_weights(const alignment& aln, std::span<const int> group, int len, const libraries& libs,
                   std::vector<float>& w)
{
  const int m = static_cast<int>(group.size());
  // An empty group or length leaves w unchanged, so those entries keep their prior weights.
  if (m == 0 || len < 1) return;
  std::vector<int> table(static_cast<std::size_t>(len) * static_cast<std::size_t>(m));
  for (int k = 1; k <= m; ++k)
    for (int q = 1; q <= len; ++q)
      cell_of(table, len, q, k) = scoring_type_of(aln, group[static_cast<std::size_t>(k - 1)], q, libs.igaptyp);
  std::vector<float> weights(static_cast<std::size_t>(m)), sums(static_cast<std::size_t>(len)),
      ntypes(static_cast<std::size_t>(len)), f(static_cast<std::size_t>(len) * standard_types);
  get_seq_wght(table, m, len, weights, sums, ntypes, f);
  // The group's weights sum to 1, so multiplying by m gives them a mean of 1. Example: 0.5, 0.25,
  // 0.25 become 1.5, 0.75, 0.75. They are stored by entry number, so w must cover every entry in
  // the group.
  for (int k = 1; k <= m; ++k)
    w[static_cast<std::size_t>(group[static_cast<std::size_t>(k - 1)] - 1)] =
        weights[static_cast<std::size_t>(k - 1)] * static_cast<float>(m);
}

}  // namespace

// The weighted rr scores are summed over all member pairs and divided by the pair count, not by
// the sum of the weights.
float distseq2s(const alignment& aln, std::span<const int> group1, std::span<const int> group2, int i, int j,
                std::span<const float> weights, const Array<float, 2>& rr, const libraries& libs)
{
  const int gap = libs.igaptyp;
  float sum = 0.0f;
  for (const int k : group1) {
    const int a = scoring_type_of(aln, k, i, gap);
    const float wk = weights[static_cast<std::size_t>(k - 1)];
    for (const int l : group2) sum += wk * weights[static_cast<std::size_t>(l - 1)] * rr(a, scoring_type_of(aln, l, j, gap));
  }
  return sum / (static_cast<float>(group1.size()) * static_cast<float>(group2.size()));
}

// This is the distseq2s mean with every weight equal to 1.
float distseq3_sa(const alignment& aln, std::span<const int> group1, std::span<const int> group2, int i, int j,
                  const Array<float, 2>& rr, const libraries& libs)
{
  const int gap = libs.igaptyp;
  float sum = 0.0f;
  for (const int k : group1) {
    const int a = scoring_type_of(aln, k, i, gap);
    for (const int l : group2) sum += rr(a, scoring_type_of(aln, l, j, gap));
  }
  return sum / (static_cast<float>(group1.size()) * static_cast<float>(group2.size()));
}

float distseq7_sa(const optvar& comparison, const alignment& aln, int i, int j, std::span<const int> group1,
                  std::span<const int> group2, const Array<float, 3>& matrix1, const Array<float, 3>& matrix2,
                  const libraries& libs)
{
  // The gap type is capped at 21, so indices stay within the 21 type planes of the matrices.
  const int gap = std::min(libs.igaptyp, 21);
  float m = 0.0f, s = 0.0f;
  for (const int k : group1) {
    const int a = scoring_type_of(aln, k, i, gap);
    for (const int l : group2) {
      const int b = scoring_type_of(aln, l, j, gap);
      const float x = matrix1(i, a, b), y = matrix2(j, b, a);
      // m starts at 0, so the MAX result is never below 0.
      m = std::max({m, x, y});
      s += x + y;
    }
  }
  // Options are checked in order: AVE, then CC, then MAX. The first one set decides, and with none
  // set the result is 0.
  if (optvar_routines::have_opt(comparison, "AVE"))
    return s / (2.0f * static_cast<float>(group1.size()) * static_cast<float>(group2.size()));
  if (optvar_routines::have_opt(comparison, "CC")) return s;
  if (optvar_routines::have_opt(comparison, "MAX")) return m;
  return 0.0f;
}

void rr_distance_matrix1_sa(std::span<const int> group1, std::span<const int> group2, const optvar& align_what,
                            int len1, int len2, const alignment& aln, const feature1_settings& settings,
                            const Array<float, 2>* fix_offsets, const Array<float, 2>& rr, std::span<float> m,
                            const libraries& libs)
{
  constexpr std::string_view routine = "rr_distance_matrix1_sa";
  // m is column-major with len1 rows, matching average_cells.
  const auto at = [&](int i, int j) -> float& {
    return m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(len1)];
  };
  const int n1 = static_cast<int>(group1.size()), n2 = static_cast<int>(group2.size());
  const int what = align_what.index;

  // The whole matrix comes from the file, one row of len2 values per position i. The offsets and
  // the output at the end still apply.
  if (settings.read_weights) {
    compare_routines::read_score_matrix(settings.input_weights_file, len1, len2, routine,
                                        [&](int i, std::span<const float> values) {
                                          for (int j = 1; j <= len2; ++j) at(i, j) = values[static_cast<std::size_t>(j - 1)];
                                        });
  } else {
    // The residue matrix has 21 types; the gap type must be one of them.
    if (libs.igaptyp > 21 || libs.igaptyp < 1) io_routines::wrtmsg_fail(932, routine, {.I = {libs.igaptyp, 21}});
    // align_what's index selects the feature: 1 weighted pair mean, 2 unweighted mean, 3 last
    // members only, 4 profiles or matrix comparison.
    switch (what) {
    case 1: {
      // Without weighting every entry weighs 1; with it, each group's
      // weights over its residue types, scaled to a mean of 1.
      std::vector<float> w(static_cast<std::size_t>(std::max(aln.nseq, 1)), 1.0f);
      if (settings.weigh_sequences) {
        block_weights(aln, group1, len1, libs, w);
        block_weights(aln, group2, len2, libs, w);
      }
      // distseq2s over every cell, with each member's types and weights
      // looked up once.
      const int gap = libs.igaptyp;
      std::vector<int> types1(static_cast<std::size_t>(len1) * static_cast<std::size_t>(n1)),
          types2(static_cast<std::size_t>(len2) * static_cast<std::size_t>(n2));
      std::vector<float> w1(static_cast<std::size_t>(n1)), w2(static_cast<std::size_t>(n2));
      for (int k = 1; k <= n1; ++k) {
        const int e = group1[static_cast<std::size_t>(k - 1)];
        w1[static_cast<std::size_t>(k - 1)] = w[static_cast<std::size_t>(e - 1)];
        for (int i = 1; i <= len1; ++i) cell_of(types1, len1, i, k) = scoring_type_of(aln, e, i, gap);
      }
      for (int l = 1; l <= n2; ++l) {
        const int e = group2[static_cast<std::size_t>(l - 1)];
        w2[static_cast<std::size_t>(l - 1)] = w[static_cast<std::size_t>(e - 1)];
        for (int j = 1; j <= len2; ++j) cell_of(types2, len2, j, l) = scoring_type_of(aln, e, j, gap);
      }
      const float pairs = static_cast<float>(n1) * static_cast<float>(n2);
      for (int j = 1; j <= len2; ++j)
        for (int i = 1; i <= len1; ++i) {
          float sum = 0.0f;
          for (int k = 1; k <= n1; ++k) {
            const int a = cell_of(types1, len1, i, k);
            const float wk = w1[static_cast<std::size_t>(k - 1)];
            for (int l = 1; l <= n2; ++l)
              sum += wk * w2[static_cast<std::size_t>(l - 1)] * rr(a, cell_of(types2, len2, j, l));
          }
          at(i, j) = sum / pairs;
        }
      break;
    }
    case 2:
      // The two groups together must number nseq entries, otherwise message 235 fails.
      if (n1 != aln.nseq - n2) io_routines::wrtmsg_fail(235, routine, {.I = {n1, aln.nseq - n2}});
      for (int i = 1; i <= len1; ++i)
        for (int j = 1; j <= len2; ++j) at(i, j) = distseq3_sa(aln, group1, group2, i, j, rr, libs);
      break;
    case 3: {
      // Only the last entry of each group is compared, through distseq4 with 21 types.
      const int a = group1[static_cast<std::size_t>(n1 - 1)], b = group2[static_cast<std::size_t>(n2 - 1)];
      for (int i = 1; i <= len1; ++i)
        for (int j = 1; j <= len2; ++j) at(i, j) = compare_routines::distseq4(aln.ialn, a, b, i, j, aln.seq, rr, 21, libs);
      break;
    }
    case 4:
      // The two profiles are built from the consecutive entries 1..n1 and n1+1..n1+n2, in
      // alignment order.
      if (settings.comparison_type == "PSSM") {
        Array<float, 2> profile1, profile2;
        // Profiles have rows 1..maxaln and 21 columns. seq_profile_sa writes only columns 1..20 of
        // the first n rows.
        const Bounds positions{1, std::max(aln.maxaln, 1)}, types{1, 21};
        profile1.resize({positions, types}, false, routine, "profile1");
        profile2.resize({positions, types}, false, routine, "profile2");
        seq_profile_sa(aln, 1, n1, len1, settings.pseudo_count_weight, settings.pssm_lambda, settings.background_file,
                       settings.rr_file, libs, profile1);
        seq_profile_sa(aln, n1 + 1, n2, len2, settings.pseudo_count_weight, settings.pssm_lambda,
                       settings.background_file, settings.rr_file, libs, profile2);
        // Only the 20 standard columns of each profile row are compared.
        std::array<float, 20> row1{}, row2{};
        for (int i = 1; i <= len1; ++i) {
          for (int t = 1; t <= 20; ++t) row1[static_cast<std::size_t>(t - 1)] = profile1(i, t);
          for (int j = 1; j <= len2; ++j) {
            for (int t = 1; t <= 20; ++t) row2[static_cast<std::size_t>(t - 1)] = profile2(j, t);
            const float c = compare_routines::distseq5_goose(row1, row2);
            // When scale_by_residue_matrix is set, the profile score is multiplied by distseq4 of
            // the groups' first members.
            at(i, j) = settings.scale_by_residue_matrix
                           ? c * compare_routines::distseq4(aln.ialn, group1[0], group2[0], i, j, aln.seq, rr, 21, libs)
                           : c;
          }
        }
      } else {
        optvar comparison;
        // CC, MAX and AVE are the only options accepted from matrix_comparison.
        optvar_routines::read_optvar("CC MAX AVE", settings.matrix_comparison, comparison, "MATRIX_COMPARISON", false,
                                     false);
        // Nothing fills the per-position residue-pair matrices: they stay
        // zero, and CC of a zero matrix is 0.
        Array<float, 3> matrix1, matrix2;
        const Bounds positions{1, std::max(aln.maxaln, 1)}, types{1, 21};
        matrix1.resize({positions, types, types}, false, routine, "matrix1");
        matrix2.resize({positions, types, types}, false, routine, "matrix2");
        // When CC is set, cells are 0 directly, without calling distseq7_sa.
        for (int i = 1; i <= len1; ++i)
          for (int j = 1; j <= len2; ++j) at(i, j) = optvar_routines::have_opt(comparison, "CC")
                                                         ? 0.0f
                                                         : distseq7_sa(comparison, aln, i, j, group1, group2, matrix1,
                                                                       matrix2, libs);
      }
      break;
    default:
      // Any other index fails with message 235.
      io_routines::wrtmsg_fail(235, routine, {.I = {what}});
    }
  }

  // The offsets are added after every branch, including a matrix read from file. fix_offsets must
  // cover len1 x len2.
  if (fix_offsets != nullptr && len1 > 0 && len2 > 0)
    for (int i = 1; i <= len1; ++i)
      for (int j = 1; j <= len2; ++j) at(i, j) += (*fix_offsets)(i, j);

  // The output starts with a line holding len1 and len2 as %6d. Then come len1 lines of len2
  // values as %8.2f. The values written already include the offsets.
  if (settings.write_weights) {
    OpenFile fh(settings.output_weights_file, "w");
    io_routines::writeint_arrayf(fh, "%6d", std::array<int, 2>{len1, len2});
    endlinef_(fh);
    // Clamping to 0 keeps a negative len2 from turning into a huge unsigned size.
    std::vector<float> row(static_cast<std::size_t>(std::max(len2, 0)));
    for (int i = 1; i <= len1; ++i) {
      for (int j = 1; j <= len2; ++j) row[static_cast<std::size_t>(j - 1)] = at(i, j);
      io_routines::writefloat_arrayf(fh, "%8.2f", row);
      endlinef_(fh);
    }
    fh.close();
  }
}

}  // namespace trv::talign_module
