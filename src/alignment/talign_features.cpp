// talign: the accessibility, secondary-structure and local-distance
// features of two groups (see talign_module.hpp).
#include "alignment/talign_module.hpp"

#include "numerics/algebra_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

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
  // Cells are filled column by column: j runs over the group-2 alignment positions and i over the
  // group-1 positions, both 1-based.
  for (int j = 1; j <= len2; ++j)
    for (int i = 1; i <= len1; ++i) {
      // Each cell averages over every pairing of a group-1 member with a group-2 member in which
      // both members have a residue at that position; a residue index of 0 or below is a gap and
      // is skipped.
      float sum = 0.0f;
      int count = 0;
      for (const int e1 : group1) {
        const int r1 = aln.ialn(i, e1);
        if (r1 <= 0) continue;
        for (const int e2 : group2) {
          const int r2 = aln.ialn(j, e2);
          if (r2 <= 0) continue;
          sum += pair_value(e1, r1, e2, r2);
          ++count;
        }
      }
      // Column-major with leading dimension len1, so cell (i, j) lands at (i-1) + (j-1)*len1; for
      // example, len1 = 5, i = 2, j = 3 gives index 11. A cell with no residue pairs gets 0
      // because the count is clamped to 1.
      out[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(len1)] =
          sum / static_cast<float>(std::max(count, 1));
    }
}

// The fit atom of residue r of entry e when it has coordinates, else 0.
int placed_fit_atom(const alignment& aln, int e, int r)
{
  const structure& s = aln.struc(e);
  // Residues outside the entry's sequence or beyond the bounds of idsta1 have no fit atom.
  if (r < 1 || r > aln.seq(e).nres || r > s.idsta1.ubound(1)) return 0;
  const int atom = s.idsta1(r);
  // The atom must be a valid index into the coordinates and have a defined x coordinate; otherwise
  // 0 marks it as unplaced.
  if (atom < 1 || atom > s.cd.natm || !algebra_routines::defined_r(s.cd.x(atom))) return 0;
  return atom;
}

float fit_distance(const alignment& aln, int e, int a, int b)
{
  // Both atoms are taken from the same entry's coordinate set.
  const coordinates& cd = aln.struc(e).cd;
  return algebra_routines::dist1(cd.x(a), cd.y(a), cd.z(a), cd.x(b), cd.y(b), cd.z(b));
}

}  // namespace

int access_class(float accessibility)
{
  // Below 15 gives class 1, 15 up to below 30 gives class 2, and 30 or more gives class 3; for
  // example, 29.9 gives class 2.
  if (accessibility < 15.0f) return 1;
  if (accessibility < 30.0f) return 2;
  return 3;
}

void rr_distance_matrix3(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, const alignment& aln)
{
  average_cells(out, group1, group2, len1, len2, aln, [&](int e1, int r1, int e2, int r2) {
    const float a1 = aln.struc(e1).acc(r1), a2 = aln.struc(e2).acc(r2);
    const int c1 = access_class(a1), c2 = access_class(a2);
    // Residues in different classes whose accessibilities differ by less than 5 score 0, so values
    // on either side of a threshold, such as 14 and 16, are not penalised.
    if (c1 != c2 && std::fabs(a1 - a2) < 5.0f) return 0.0f;
    // Otherwise the score is the class difference: adjacent classes give 1, and classes 1 and 3
    // give 2.
    return static_cast<float>(accessibility_table[c1 - 1][c2 - 1]);
  });
}

void rr_distance_matrix4(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, const alignment& aln)
{
  average_cells(out, group1, group2, len1, len2, aln, [&](int e1, int r1, int e2, int r2) {
    // Codes beyond helix do not occur; treat them as unknown like the
    // negative ones.
    const auto code = [](int s) { return s < 0 || s > 2 ? 0 : s; };
    // Table values: equal codes give 0, unknown against strand gives 2, and unknown or strand
    // against helix gives 1.
    return static_cast<float>(ss_table[code(aln.struc(e1).isstruc(r1))][code(aln.struc(e2).isstruc(r2))]);
  });
}

void rr_distance_matrix5(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, const alignment& aln, int window_half_width)
{
  const int w = window_half_width;
  average_cells(out, group1, group2, len1, len2, aln, [&](int e1, int b, int e2, int y) {
    // A negative half-width gives 0 for every residue pair.
    if (w < 0) return 0.0f;
    float s = 0.0f;
    int c = 0;
    for (int d = 0; d <= w; ++d)
      for (int t = 0; t <= w - d; ++t) {
        // With w = 1 and (d, t) = (0, 0), residue b compares the distance between b-1 and b with
        // the distance between y-1 and y+1 in the second entry. In general the pairs come from p1
        // = b-w+d, q1 = b+d+t and p2 = y-w+d, q2 = y-w+d+2+t.
        const int p1 = b - w + d, q1 = b + d + t;
        const int p2 = y - w + d, q2 = y - w + d + 2 + t;
        const int a1 = placed_fit_atom(aln, e1, p1), b1 = placed_fit_atom(aln, e1, q1);
        const int a2 = placed_fit_atom(aln, e2, p2), b2 = placed_fit_atom(aln, e2, q2);
        // A term is dropped when any of its four residues lacks a placed fit atom, including
        // residues beyond either end of the chain.
        if (a1 == 0 || b1 == 0 || a2 == 0 || b2 == 0) continue;
        const float diff = fit_distance(aln, e1, a1, b1) - fit_distance(aln, e2, a2, b2);
        s += diff * diff;
        ++c;
      }
    // Root mean square of the kept distance differences, or 0 when no term was kept.
    return std::sqrt(s / static_cast<float>(std::max(c, 1)));
  });
}

}  // namespace trv::talign_module
