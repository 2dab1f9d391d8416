// talign: the comparison of two groups of entries. Feature 2 (distances
// between the groups' frameworks after superposition) and the
// position-position dissimilarity matrix that sums the six features (see
// talign_module.hpp).
#include "alignment/talign/talign_module.hpp"

#include "alignment/sequence/compare_alnseq.hpp"
#include "alignment/sequence/compare_routines.hpp"
#include "alignment/sequence/compare_vargp.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <string>
#include <vector>

namespace trv::talign_routines {

// Compares two groups of aligned entries position by position and adds up a weighted dissimilarity
// matrix. mkfrw2 reduces each group to a framework: at each position, the mean of the
// representative atoms (idsta1) of those members that have a residue there, or an undefined x if
// none has one. rr_distance_matrix2 superposes group 2's framework on group 1's. With
// improve_alignment it then realigns the two frameworks again and again by dynamic programming
// over their distances, moves group 2's structures, and returns the distances as feature 2.
// rr_distance_matrix first compacts both groups and builds the fixed-offset table. It then adds
// features 1 to 6 into w.rrdist, each scaled by its weight, and adds the gap correction. The work
// arrays must come from talign_alloc, and rr_distance_matrix2 reallocates them when an alignment
// outgrows maxaln.
void mkfrw2(const alignment& aln, std::span<const int> list, const Array<std::int32_t, 2>& ialn, int n,
            talign_module::framework& f)
{
  const auto size = static_cast<std::size_t>(std::max(n, 0));
  f.x.assign(size, 0.0f);
  f.y.assign(size, 0.0f);
  f.z.assign(size, 0.0f);
  f.count.assign(size, 0);
  for (int p = 1; p <= n; ++p) {
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    int c = 0;
    for (const int e : list) {
      const int r = ialn(p, e);
      const structure& s = aln.struc(e);
      if (r <= 0 || !s.struc_read || r > s.idsta1.ubound(1)) continue;
      const int a = s.idsta1(r);
      if (a < 1 || a > s.cd.natm || !algebra_routines::defined_r(s.cd.x(a))) continue;
      sx += s.cd.x(a);
      sy += s.cd.y(a);
      sz += s.cd.z(a);
      ++c;
    }
    const auto k = static_cast<std::size_t>(p - 1);
    f.count[k] = c;
    if (c > 0) {
      const auto fc = static_cast<float>(c);
      f.x[k] = sx / fc;
      f.y[k] = sy / fc;
      f.z[k] = sz / fc;
    } else {
      f.x[k] = algebra_routines::undefined_real;
    }
  }
}

}  // namespace trv::talign_routines

namespace trv::talign_module {

namespace {

// Used as the routine name in allocation and file messages, and by the check for read structures.
constexpr std::string_view compare_routine = "rr_distance_matrix";
// The refinement in rr_distance_matrix2 stops after 40 rounds, or sooner once the last rotation is
// below rotation_settled and the count of equivalences has not changed.
constexpr int max_refinement_rounds = 40;
constexpr float rotation_settled = 1.0e-4f;

std::size_t cell_index(int i, int j, int ld)
{
  // Column-major offset with leading dimension ld. Example: i = 3, j = 2, ld = 10 gives 2 + 10 =
  // 12.
  return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld);
}

// The rows 1..n of two columns of an integer table as position lists.
void pair_columns(const Array<std::int32_t, 2>& t, int n, std::vector<int>& a, std::vector<int>& b)
{
  // Column 1 holds group 1's positions and column 2 group 2's, for each row of a pairwise
  // alignment.
  a.resize(static_cast<std::size_t>(n));
  b.resize(static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) {
    a[static_cast<std::size_t>(k - 1)] = t(k, 1);
    b[static_cast<std::size_t>(k - 1)] = t(k, 2);
  }
}

// Superposes framework 2 on framework 1 (moving it) along the position
// pairs (a[k], b[k]).
fit_routines::fit_statistics fit_frameworks(const framework& f1, framework& f2, std::span<const int> rep1,
                                            std::span<const int> rep2, std::span<const int> a,
                                            std::span<const int> b, float cutoff)
{
  // The counts passed are the full lengths of rep1 and rep2, so each rep list must span its whole
  // framework.
  return fit_routines::fit2xyz(true, f1.x.data(), f1.y.data(), f1.z.data(), f2.x.data(), f2.y.data(), f2.z.data(),
                               rep1, rep2, static_cast<int>(rep1.size()), static_cast<int>(rep2.size()), a, b, cutoff);
}

// One value printed in C's layout (a field widens when the value needs it).
template <class T>
std::string printed_field(const char* format, T value)
{
  char buffer[64];
  // snprintf returns the length it needed. Clamping keeps the text that fitted into the buffer,
  // and a negative result gives an empty string.
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

// The column of entry e of an alignment table as a list.
std::span<const std::int32_t> table_column(const Array<std::int32_t, 2>& t, int e)
{
  // Spans every row of the first dimension, so ifind can search all of entry e's compacted
  // positions.
  return {&t(t.lbound(1), e), static_cast<std::size_t>(t.extent(1))};
}

}  // namespace

void talign_alloc(const alignment& aln, work_arrays& w)
{
  talign_alloc(aln, w.fix_offsets_array, w.rrdist, w.gapdst, w.idisp);
}

int ifind(int value, std::span<const std::int32_t> list, int first, int last)
{
  // The bounds are 1-based and clipped to the list. The result is the 1-based position of the
  // first match, or 0. Example: searching {5, 0, 7} for 7 from 1 gives 3.
  first = std::max(first, 1);
  last = std::min(last, static_cast<int>(list.size()));
  for (int k = first; k <= last; ++k)
    if (list[static_cast<std::size_t>(k - 1)] == value) return k;
  return 0;
}

void get_idsta(std::span<const float> x, int n, std::span<int> index)
{
  for (int p = 1; p <= n; ++p) {
    const auto k = static_cast<std::size_t>(p - 1);
    // A position whose framework coordinate is undefined gets 0, which keeps it out of the fit.
    index[k] = algebra_routines::defined_r(x[k]) ? p : 0;
  }
}

void dst_matrix(std::span<float> out, const framework& f1, int n1, const framework& f2, int n2, bool transform)
{
  for (int j = 1; j <= n2; ++j) {
    const auto b = static_cast<std::size_t>(j - 1);
    const bool defined2 = algebra_routines::defined_r(f2.x[b]);
    for (int i = 1; i <= n1; ++i) {
      const auto a = static_cast<std::size_t>(i - 1);
      float v = 0.0f;
      if (defined2 && algebra_routines::defined_r(f1.x[a])) {
        const float d = algebra_routines::dist1(f1.x[a], f1.y[a], f1.z[a], f2.x[b], f2.y[b], f2.z[b]);
        // The transform maps distance d to 20 - 20/(1 + 5d²). Example: d = 0 gives 0, d = 0.5
        // gives about 11.1, and d = 1 about 16.7, and the value approaches 20. A cell where either
        // position is undefined stays 0.
        v = transform ? 20.0f - 20.0f / (1.0f + 5.0f * d * d) : d;
      }
      out[cell_index(i, j, n1)] = v;
    }
  }
}

void rr_distance_matrix2(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, alignment& aln, const feature2_settings& s, work_arrays& w)
{
  constexpr std::string_view routine = "rr_distance_matrix2";
  Array<std::int32_t, 2> ialn1;
  // Holds the pairwise alignment of the two frameworks; row k pairs column 1 (group 1) with column
  // 2 (group 2).
  ialn1.resize({Bounds{1, std::max(aln.maxaln, 1)}, Bounds{1, 2}}, false, routine, "ialn1");

  framework f1, f2;
  talign_routines::mkfrw2(aln, group1, aln.ialn, len1, f1);
  talign_routines::mkfrw2(aln, group2, aln.ialn, len2, f2);
  // With ALIGN3D_TRF the cutoff is set so large that every pair counts. Otherwise it is twice the
  // 3-D extension penalty; example: 1.75 gives 3.5.
  const float cutoff = s.align3d_trf ? 999.0f : 2.0f * s.gap_penalties_3d[1];

  // The initial pairs: the residues that the alignment as received pairs
  // for the first member of each group, found in the compacted columns.
  std::vector<int> pair1, pair2;
  // For each row of the received alignment where both first members have a residue, the residues
  // are found in the compacted columns. Each search starts just after the previous match, so the
  // pairs only ever increase.
  if (s.ialn_ini != nullptr && !group1.empty() && !group2.empty()) {
    const int e1 = group1[0], e2 = group2[0];
    const std::span<const std::int32_t> column1 = table_column(aln.ialn, e1), column2 = table_column(aln.ialn, e2);
    int s1 = 1, s2 = 1;
    for (int k = 1; k <= s.ini_length; ++k) {
      const int r1 = (*s.ialn_ini)(k, e1), r2 = (*s.ialn_ini)(k, e2);
      if (r1 <= 0 || r2 <= 0) continue;
      const int p1 = ifind(r1, column1, s1, len1), p2 = ifind(r2, column2, s2, len2);
      // Compaction keeps the order of an entry's residues.
      TRV_ASSERT(p1 > 0, "talign");
      TRV_ASSERT(p2 > 0, "talign");
      pair1.push_back(p1);
      pair2.push_back(p2);
      s1 = p1 + 1;
      s2 = p2 + 1;
    }
  }

  if (s.fit) {
    // The unmoved group-2 framework, kept only when improve_alignment will need it later.
    const framework start = s.improve_alignment ? f2 : framework{};
    std::vector<int> rep1(static_cast<std::size_t>(std::max(len1, 0))), rep2(static_cast<std::size_t>(std::max(len2, 0)));
    get_idsta(f1.x, len1, rep1);
    get_idsta(f2.x, len2, rep2);
    // The first fit uses the initial pairs. With no snapshot those are empty.
    fit_routines::fit_statistics fit = fit_frameworks(f1, f2, rep1, rep2, pair1, pair2, cutoff);

    if (s.improve_alignment) {
      const compare_routines::lingp_settings kernel{.band_width = s.off_diagonal,
                                                    .sign = s.sign,
                                                    .overhang = 0,
                                                    .local = s.local_alignment,
                                                    .matrix_offset = s.matrix_offset_3d,
                                                    .n_subopt = 0,
                                                    .subopt_offset = s.subopt_offset,
                                                    .break_bonus = 0.0f,
                                                    .want_alignment = true};
      std::vector<int> a, b;
      // Each round builds the distances from the current superposition, realigns the frameworks,
      // and fits f2 again along the new pairs. fit moves f2 a little further each round, so r is
      // the latest rotation step.
      for (int q = 1;; ++q) {
        const int previous_eq = fit.n_cutoff;
        dst_matrix(out, f1, len1, f2, len2, s.align3d_trf);
        float score = 0.0f;
        std::int32_t l = 0;
        // The matrix is column-major with leading dimension max(len1, 1), matching the call just
        // below.
        const std::span<const float> matrix = out.first(static_cast<std::size_t>(std::max(len1, 1)) *
                                                        static_cast<std::size_t>(std::max(len2, 0)));
        if (s.gap_function)
          compare_routines::align_vargp(matrix, std::max(len1, 1), len1, len2, s.gap_penalties_3d[0],
                                        s.gap_penalties_3d[1], s.gap_penalties_2d[7], score, ialn1, 1, 2, l, w.gapdst,
                                        s.max_gap_length, kernel);
        else
          compare_routines::align_lingp(matrix, std::max(len1, 1), len1, len2, s.gap_penalties_3d[0],
                                        s.gap_penalties_3d[1], score, ialn1, 1, 2, l, kernel);
        // A longer alignment raises maxaln, then the alignment arrays and the work arrays are
        // rebuilt to fit it.
        if (l > aln.maxaln) {
          aln.maxaln = l;
          alloc_routines::amaxalignment(aln);
          talign_alloc(aln, w);
        }
        pair_columns(ialn1, l, a, b);
        int n_al = 0;
        // n_al counts the aligned pairs where both positions have a representative atom; message
        // 318 logs it next to the fit's count.
        for (std::size_t k = 0; k < a.size(); ++k)
          if (a[k] > 0 && b[k] > 0 && rep1[static_cast<std::size_t>(a[k] - 1)] > 0 &&
              rep2[static_cast<std::size_t>(b[k] - 1)] > 0)
            ++n_al;
        fit = fit_frameworks(f1, f2, rep1, rep2, a, b, cutoff);
        // 3 minus the sum of the squared diagonal of the 3x3 rotation r. It is 0 for the identity
        // and grows as the rotation step grows.
        const float rho = 3.0f - (fit.r[0] * fit.r[0] + fit.r[4] * fit.r[4] + fit.r[8] * fit.r[8]);
        io_routines::wrtmsg(318, routine, {.I = {q, fit.n_cutoff, n_al}, .R = {fit.rms_cutoff, fit.rms_after, rho}});
        if ((rho <= rotation_settled && fit.n_cutoff == previous_eq) || q >= max_refinement_rounds) break;
      }
      // The total move from the group's own frame: the unmoved framework
      // fitted along the final alignment.
      f2 = start;
      fit = fit_frameworks(f1, f2, rep1, rep2, a, b, cutoff);
    }

    // Only now, with nothing left that can fail, move the structures.
    for (const int e : group2) {
      coordinates& cd = aln.struc(e).cd;
      if (cd.natm > 0) algebra_routines::trnsf1_undf(cd.x.data(), cd.y.data(), cd.z.data(), cd.natm, fit.r, fit.t);
    }
  }

  // Built from f2 as it now stands: moved when fit is set, unmoved otherwise.
  dst_matrix(out, f1, len1, f2, len2, s.align3d_trf);
}

// ---- The dissimilarity matrix ---------------------------------------------------------

void get_npos(const Array<std::int32_t, 2>& ialn, std::span<const int> list, int n, std::span<int> counts)
{
  // For each position, the number of group members that have a residue there (ialn > 0).
  for (int p = 1; p <= n; ++p) {
    int c = 0;
    for (const int e : list)
      if (ialn(p, e) > 0) ++c;
    counts[static_cast<std::size_t>(p - 1)] = c;
  }
}

void rescale_rr(std::span<float> x, float lo, float hi)
{
  // The minimum and maximum are cut toward zero before use, and lo is not added back. Example:
  // with lo 0, hi 1 and values from 2 to 9, 2 maps to 0 and 9 to 1. When the two cut bounds are
  // equal, the span is hi - lo, so all 3s map to 0.
  if (x.empty()) return;
  const auto [low, high] = std::minmax_element(x.begin(), x.end());
  const float mn = std::trunc(*low), mx = std::trunc(*high);
  const float span = mn == mx ? hi - lo : mx - mn;
  for (float& v : x) v = (v - mn) * (hi - lo) / span;
}

void normalize_matrix(std::span<float> x)
{
  // Replaces each value by its z-score. The floor on the standard deviation stops a constant
  // matrix from being divided by zero; it turns to all zeros.
  if (x.empty()) return;
  const auto n = static_cast<float>(x.size());
  float sum = 0.0f;
  for (const float v : x) sum += v;
  const float mean = sum / n;
  float squares = 0.0f;
  for (const float v : x) squares += (v - mean) * (v - mean);
  const float sd = std::max(std::sqrt(squares / n), 1.0e-4f);
  for (float& v : x) v = (v - mean) / sd;
}

void update_rrdist(float weight, std::span<float> x, Array<float, 2>& rrdist, int len1, int len2, bool normalize)
{
  // Normalization works in place on x, so the caller's scratch matrix is changed as well.
  if (len1 < 1 || len2 < 1) return;
  const std::span<float> cells = x.first(static_cast<std::size_t>(len1) * static_cast<std::size_t>(len2));
  if (normalize) normalize_matrix(cells);
  for (int j = 1; j <= len2; ++j)
    for (int i = 1; i <= len1; ++i) rrdist(i, j) += weight * cells[cell_index(i, j, len1)];
}

void read_external_matrix(Array<float, 2>& buffer, int len1, int len2, const std::string& file)
{
  // read_score_matrix expects a len1 by len2 matrix; the callback copies one row at a time.
  compare_routines::read_score_matrix(file, len1, len2, compare_routine, [&](int i, std::span<const float> values) {
    for (int j = 1; j <= len2; ++j) buffer(i, j) = values[static_cast<std::size_t>(j - 1)];
  });
}

void write_dissimiliarity_matrix(std::span<const int> group1, std::span<const int> group2,
                                 const Array<float, 2>& rrdist, int len1, int len2)
{
  const auto members = [](std::string line, std::span<const int> group) {
    // Each member index is printed in a field of 4, and a wider index widens its field rather than
    // being cut.
    for (const int e : group) line += printed_field("%4d", e);
    return line;
  };
  log_routines::logout("\nTALIGN_____> Position-position dissimilarity matrix: ");
  log_routines::logout(members("TALIGN_____> Group 1 : ", group1));
  log_routines::logout(members("TALIGN_____> Group 2 : ", group2));
  for (int i = 1; i <= len1; ++i) {
    std::string line = printed_field("%4d", i);
    for (int j = 1; j <= len2; ++j) line += printed_field("%8.2f", static_cast<double>(rrdist(i, j)));
    log_routines::logout(line);
  }
  log_routines::logout("\n");
}

void rr_distance_matrix(const comparison_settings& s, std::span<const int> group1, std::span<const int> group2,
                        alignment& aln, int naln, int fix_len, work_arrays& w, int& len1, int& len2,
                        const libraries& libs)
{
  const std::array<float, 6>& weight = s.feature_weights;
  // Both lengths start at naln; compacting each group removes its empty positions.
  len1 = naln;
  len2 = naln;
  // Cleared because every feature is added into it.
  std::fill(w.rrdist.elements().begin(), w.rrdist.elements().end(), 0.0f);

  // Compaction of both groups, with the maps of the fixed offsets.
  std::vector<int> map1, map2;
  // The maps are filled only when fixed offsets exist. The code reads an entry below 1 as a
  // position that compaction removed.
  if (s.has_fix_pos) {
    map1.assign(static_cast<std::size_t>(std::max(naln, 1)), 0);
    map2.assign(static_cast<std::size_t>(std::max(naln, 1)), 0);
  }
  rm3empty_as(aln.ialn, aln.maxaln, aln, len1, group1, map1);
  rm3empty_as(aln.ialn, aln.maxaln, aln, len2, group2, map2);

  if (s.has_fix_pos) {
    const int nlev = std::max(static_cast<int>(s.fix_offsets.size()), 1);
    const int fix_entry = aln.nseq + 1;
    std::fill(w.fix_offsets_array.elements().begin(), w.fix_offsets_array.elements().end(), 0.0f);
    // A blank picks level 1 and digit k picks level k + 1; any other character also picks level 1.
    // The level is capped at the number of offsets. Example: '2' gives level 3, which selects
    // fix_offsets[2] when there are three offsets.
    static constexpr std::string_view levels = " 123456789";
    const int last = std::min(fix_len, naln);
    for (int i = 1; i <= last; ++i) {
      const int row = map1[static_cast<std::size_t>(i - 1)];
      if (row < 1) continue;
      const auto found = levels.find(aln.caln(i, fix_entry).padded()[0]);
      const int level = std::min(found == std::string_view::npos ? 1 : static_cast<int>(found) + 1, nlev);
      const float offset = s.fix_offsets.empty() ? 0.0f : s.fix_offsets[static_cast<std::size_t>(level - 1)];
      // The offset fills the whole compacted row, across every surviving column.
      for (int j = 1; j <= last; ++j) {
        const int column = map2[static_cast<std::size_t>(j - 1)];
        if (column >= 1) w.fix_offsets_array(row, column) = offset;
      }
    }
  }

  {
    // One scratch matrix, reused in turn by each of features 1 to 5.
    Array<float, 2> rrdist0;
    rrdist0.resize({Bounds{1, std::max(1, len1)}, Bounds{1, std::max(1, len2)}}, false, compare_routine, "rrdist0");
    const std::span<float> m = rrdist0.elements();
    const auto structures_read = [&] {
      // Features 2 to 5 need every template structure read; a failed check ends the run.
      if (check_routines::chk_template_struc(aln, aln.nseq, compare_routine) != 0) fail();
    };
    if (weight[0] > 0.0f) {
      TRV_ASSERT(s.residue_matrix != nullptr, "talign");
      rr_distance_matrix1_sa(group1, group2, s.align_what, len1, len2, aln, s.feature1,
                             s.has_fix_pos ? &w.fix_offsets_array : nullptr, *s.residue_matrix, m, libs);
      update_rrdist(weight[0], m, w.rrdist, len1, len2, s.normalize_pp_scores);
    }
    if (weight[1] > 0.0f) {
      structures_read();
      rr_distance_matrix2(m, group1, group2, len1, len2, aln, s.feature2, w);
      update_rrdist(weight[1], m, w.rrdist, len1, len2, s.normalize_pp_scores);
    }
    for (int f = 3; f <= 5; ++f) {
      if (!(weight[static_cast<std::size_t>(f - 1)] > 0.0f)) continue;
      structures_read();
      if (f == 3) rr_distance_matrix3(m, group1, group2, len1, len2, aln);
      else if (f == 4) rr_distance_matrix4(m, group1, group2, len1, len2, aln);
      else rr_distance_matrix5(m, group1, group2, len1, len2, aln, s.window_half_width);
      // Features 3 to 5 are scaled to the range 0..1 before their weights apply.
      const std::span<float> cells =
          m.first(static_cast<std::size_t>(std::max(len1, 0)) * static_cast<std::size_t>(std::max(len2, 0)));
      rescale_rr(cells, 0.0f, 1.0f);
      update_rrdist(weight[static_cast<std::size_t>(f - 1)], m, w.rrdist, len1, len2, s.normalize_pp_scores);
    }
  }

  // Unlike features 1 to 5, this one is added for any non-zero weight, negative included. Its
  // values come from the feature-1 input weights file.
  if (weight[5] != 0.0f) {
    Array<float, 2> rrdist0_mat;
    const Bounds side{1, std::max(aln.maxaln, 1)};
    rrdist0_mat.resize({side, side}, false, compare_routine, "rrdist0_mat");
    read_external_matrix(rrdist0_mat, len1, len2, s.feature1.input_weights_file);
    // Feature 6 is added as read: copy the block into a len1 x len2 matrix.
    std::vector<float> block(static_cast<std::size_t>(std::max(len1, 0)) * static_cast<std::size_t>(std::max(len2, 0)));
    for (int j = 1; j <= len2; ++j)
      for (int i = 1; i <= len1; ++i) block[cell_index(i, j, len1)] = rrdist0_mat(i, j);
    update_rrdist(weight[5], block, w.rrdist, len1, len2, s.normalize_pp_scores);
  }

  // Adds to each cell the share of member pairs where one member has a gap, times
  // GAP-RESIDUE_SCORE, and the share where both have gaps, times GAP-GAP_SCORE. Example: 2 of 3
  // residues at i and 1 of 2 at j give 3/6 and 1/6.
  if (algebra_routines::defined_r(s.gap_gap_score) && algebra_routines::defined_r(s.gap_residue_score)) {
    std::vector<int> npos1(static_cast<std::size_t>(std::max(len1, 0))), npos2(static_cast<std::size_t>(std::max(len2, 0)));
    get_npos(aln.ialn, group1, len1, npos1);
    get_npos(aln.ialn, group2, len2, npos2);
    const int nseq1 = static_cast<int>(group1.size()), nseq2 = static_cast<int>(group2.size());
    for (int j = 1; j <= len2; ++j)
      for (int i = 1; i <= len1; ++i) {
        const int r1 = npos1[static_cast<std::size_t>(i - 1)], g1 = nseq1 - r1;
        const int r2 = npos2[static_cast<std::size_t>(j - 1)], g2 = nseq2 - r2;
        const int n_all = r1 * r2 + g1 * g2 + (r1 * g2 + g1 * r2);
        TRV_ASSERT(n_all == nseq1 * nseq2, "talign");
        const auto all = static_cast<float>(n_all);
        w.rrdist(i, j) += s.gap_residue_score * static_cast<float>(r1 * g2 + g1 * r2) / all +
                          s.gap_gap_score * static_cast<float>(g1 * g2) / all;
      }
  }

  // The printed and written matrix is the full weighted sum, including the gap correction.
  if (s.print_matrix) write_dissimiliarity_matrix(group1, group2, w.rrdist, len1, len2);
  if (s.feature1.write_weights)
    compare_routines::write_weights_to_file(s.feature1.output_weights_file, len1, len2, w.rrdist);
}

}  // namespace trv::talign_module
