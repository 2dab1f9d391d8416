// talign: the guide tree of the entries and the merging of groups along it
// (see talign_module.hpp).
#include "alignment/talign/talign_module.hpp"

#include "alignment/clustering/dendrogram_module.hpp"
#include "alignment/sequence/align2d_routines.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/compare_routines.hpp"
#include "alignment/sequence/compare_vargp.hpp"
#include "alignment/sequence/matrix_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace trv::talign_module {

namespace {

// The chain ends of an entry (the last residue of every chain but the
// last) as break positions of the DP.
std::span<const std::int32_t> chain_breaks(const alignment& aln, int e)
{
  const sequence& seq = aln.seq(e);
  if (seq.nseg < 2 || !seq.iress2.allocated()) return {};
  // The span points into the sequence's own iress2 storage, so it stays valid only while that
  // array is not reallocated.
  return {&seq.iress2(1), static_cast<std::size_t>(seq.nseg - 1)};
}

// The rows 1..capacity of one column of idisp.
std::span<const std::int32_t> idisp_column(const Array<std::int32_t, 2>& idisp, int c)
{
  // A column's rows are taken as contiguous, starting at row 1.
  return {&idisp(1, c), static_cast<std::size_t>(idisp.extent(1))};
}

// Raises the position capacity to `length` when it is below, growing the
// alignment and the work arrays with their contents.
void grow_to(alignment& aln, work_arrays& w, int length)
{
  if (length <= aln.maxaln) return;
  // maxaln is raised before both reallocations because the talign_alloc shown above sizes every
  // work array from aln.maxaln.
  aln.maxaln = length;
  alloc_routines::amaxalignment(aln);
  talign_alloc(aln, w);
}

bool structural_weights(const comparison_settings& cs)
{
  // Only weights 1 to 4 count, and only when positive, so negative values do not trigger
  // superposition.
  return std::any_of(cs.feature_weights.begin() + 1, cs.feature_weights.begin() + 5, [](float x) { return x > 0.0f; });
}

}  // namespace

void build_struc_dep_gapdst(alignment& aln, int npos, int nmembers, bool gap_function,
                            const std::array<float, 8>& g, Array<float, 2>& gapdst)
{
  if (!gap_function) return;
  align2d_routines::make_aln_prof(aln, npos, nmembers);
  // The eight gap values map by index: 0 helix, 1 strand, 2 burial, 3 bend, 4 distance, 5 offset,
  // 6 power. Index 7 is not used here and is passed separately to align_vargp.
  const align2d_routines::gap_function f{.c_burial = g[2],
                                         .c_strand = g[1],
                                         .c_dist = g[4],
                                         .c_helix = g[0],
                                         .c_bend = g[3],
                                         .c_extra = 0.0f,
                                         .d_off = g[5],
                                         .d_pow = g[6]};
  align2d_routines::calc_gapdst(f, npos, nmembers, gapdst, aln);
}

void align_type(const dp_settings& dp, work_arrays& w, int l1, int l2, std::span<const std::int32_t> breaks1,
                std::span<const std::int32_t> breaks2, float& score, int& length)
{
  // The same kernel settings serve both DP routines. breaks1 and breaks2 pass the chain ends, and
  // the resulting path is written into columns 1 and 2 of w.idisp.
  const compare_routines::lingp_settings kernel{.band_width = dp.off_diagonal,
                                                .sign = dp.sign,
                                                .overhang = dp.overhang,
                                                .local = dp.local,
                                                .matrix_offset = dp.matrix_offset,
                                                .n_subopt = dp.n_subopt,
                                                .subopt_offset = dp.subopt_offset,
                                                .breaks1 = breaks1,
                                                .breaks2 = breaks2,
                                                .break_bonus = dp.break_bonus,
                                                .want_alignment = true};
  // The leading dimension passed on is rrdist's first extent, the capacity maxaln, not l1, since
  // the matrix goes in as a flat element span.
  const int ld = w.rrdist.extent(1);
  std::int32_t npos = 0;
  // With a gap function the DP also takes gapdst, the last 2-D penalty and the maximum gap length.
  // Otherwise it uses only the linear opening and extension costs.
  if (dp.gap_function)
    compare_routines::align_vargp(w.rrdist.elements(), ld, l1, l2, dp.gap_open, dp.gap_extend,
                                  dp.gap_penalties_2d[7], score, w.idisp, 1, 2, npos, w.gapdst, dp.max_gap_length,
                                  kernel);
  else
    compare_routines::align_lingp(w.rrdist.elements(), ld, l1, l2, dp.gap_open, dp.gap_extend, score, w.idisp, 1,
                                  2, npos, kernel);
  length = npos;
}

int pair_overhang(int len1, int len2, bool on, float factor, int min_diff)
{
  // The overhang is the length difference times factor, truncated. Lengths 120 and 100 with factor
  // 0.5 and min_diff 10 give 10. A difference below min_diff, or the option off, gives 0.
  const int d = std::abs(len1 - len2);
  return on && d >= min_diff ? static_cast<int>(static_cast<float>(d) * factor) : 0;
}

void build_tree(alignment& aln, std::span<int> group_len, bool two_blocks, int align_block, const tree_settings& t,
                const comparison_settings& cs, work_arrays& w, Array<float, 2>& distpp,
                Array<std::int32_t, 2>& neqpos_pair, std::span<int> merge_pairs, std::span<float> merge_levels,
                std::span<float> nearest_dist, int& overhang, int& pair_length, const libraries& libs)
{
  const int n = aln.nseq;
  // dp is a copy, so the overhang can be set per pair without changing t.
  dp_settings dp = t.dp;
  // One pair: compare, align, grow, divide by the length.
  const auto align_pair = [&](int i, int j) {
    const std::vector<int> g1{i}, g2{j};
    int& len_i = group_len[static_cast<std::size_t>(i - 1)];
    int& len_j = group_len[static_cast<std::size_t>(j - 1)];
    // len_i and len_j are references into group_len, so the DP below uses those stored entries for
    // i and j.
    rr_distance_matrix(cs, g1, g2, aln, aln.naln, t.fix_len, w, len_i, len_j, libs);
    // In two-block mode the overhang is not recomputed and keeps the value the caller passed in.
    if (!two_blocks)
      overhang = pair_overhang(len_i, len_j, t.length_overhang, t.length_overhang_factor, t.length_overhang_min_diff);
    dp.overhang = overhang;
    float score = 0.0f;
    align_type(dp, w, len_i, len_j, chain_breaks(aln, i), chain_breaks(aln, j), score, pair_length);
    grow_to(aln, w, pair_length);
    // Capacity grows to the path length first. The distance is the score per path position, where
    // max(…, 1) avoids a division by zero on an empty path, and it is mirrored to keep distpp
    // symmetric.
    distpp(i, j) = score / static_cast<float>(std::max(pair_length, 1));
    distpp(j, i) = distpp(i, j);
  };

  if (!two_blocks) {
    // Equivalence counts start at 0, so pairs that are never fitted (no positive structural
    // weight) report 0.
    std::fill(neqpos_pair.elements().begin(), neqpos_pair.elements().end(), 0);
    const bool superpose = structural_weights(cs);
    for (int i = 1; i <= n - 1; ++i) {
      distpp(i, i) = 0.0f;
      for (int j = i + 1; j <= n; ++j) {
        // The gap costs come from the first align_block entries, whatever
        // the pair: the profile routine covers the alignment's leading
        // entries.
        build_struc_dep_gapdst(aln, group_len[static_cast<std::size_t>(i - 1)], align_block, t.dp.gap_function,
                               t.dp.gap_penalties_2d, w.gapdst);
        align_pair(i, j);
        if (!superpose) continue;
        structure& si = aln.struc(i);
        structure& sj = aln.struc(j);
        // The path is copied to 0-based vectors for fit2xyz. Only the upper triangle
        // neqpos_pair(i, j), i < j, receives fit.n_cutoff.
        std::vector<int> a(static_cast<std::size_t>(pair_length)), b(static_cast<std::size_t>(pair_length));
        for (int p = 1; p <= pair_length; ++p) {
          a[static_cast<std::size_t>(p - 1)] = w.idisp(p, 1);
          b[static_cast<std::size_t>(p - 1)] = w.idisp(p, 2);
        }
        const fit_routines::fit_statistics fit = fit_routines::fit2xyz(
            true, si.cd.x.data(), si.cd.y.data(), si.cd.z.data(), sj.cd.x.data(), sj.cd.y.data(), sj.cd.z.data(),
            si.idsta1.elements(), sj.idsta1.elements(), si.cd.natm, sj.cd.natm, a, b, t.rms_cutoff);
        neqpos_pair(i, j) = fit.n_cutoff;
      }
    }
  } else {
    // Two-block mode aligns only entries 1 and 2, so this function sets only distpp(1,2),
    // distpp(2,1) and distpp(n,n).
    build_struc_dep_gapdst(aln, group_len[0], align_block, t.dp.gap_function, t.dp.gap_penalties_2d, w.gapdst);
    align_pair(1, 2);
  }
  // The last diagonal entry is set here because the loop above stops i at n - 1.
  distpp(n, n) = 0.0f;

  if (io_routines::wrt_level(1) != 0) {
    log_routines::logout("\nTALIGN______> Matrix of pairwise protein distances for the initial tree:\n");
    matrix_routines::writmat(aln, distpp.elements());
    if (!two_blocks) {
      log_routines::logout("\nTALIGN____> Matrix of pairwise equivalences: \n");
      matrix_routines::writi2mat(aln, neqpos_pair.elements());
    }
    log_routines::logout("\n");
  }

  dendrogram_module::wpga(distpp.elements(), n, n, merge_pairs, merge_levels, nearest_dist);
  // The dendrogram file is written only when its name has a non-blank character.
  if (!t.tree_dendrogram_file.empty() && t.tree_dendrogram_file.find_first_not_of(' ') != std::string::npos)
    dendrogram_module::prndnd_sa(t.tree_dendrogram_file, merge_pairs, merge_levels, aln);
  if (io_routines::wrt_level(1) != 0 && n > 2) dendrogram_module::prndnd(merge_pairs, merge_levels, aln);
  // overhang leaves as 0, whichever pair last set it.
  overhang = 0;
}

void disperse3(std::span<const std::int32_t> mask, int n, Array<std::int32_t, 2>& ialn, int& length, int capacity,
               std::span<const int> list, Array<float, 2>* values, int ncols)
{
  // For each merged position i whose mask entry (this group's idisp column) is 0, every listed
  // entry's column shifts down one row and gets a gap (0) at i. length grows by one per gap and
  // must end equal to n, else message 247 fails. For example, mask {1,0,2,3} with length 3 inserts
  // a gap at row 2, giving length 4.
  for (int i = 1; i <= n; ++i) {
    if (mask[static_cast<std::size_t>(i - 1)] != 0) continue;
    for (const int e : list) {
      for (int p = std::min(capacity - 1, length); p >= i; --p) ialn(p + 1, e) = ialn(p, e);
      ialn(i, e) = 0;
    }
    // When values is given, its first ncols columns get the same insertion with -1 as filler,
    // shifting rows up to n rather than length. Rows past capacity are dropped by the min with
    // capacity - 1.
    if (values != nullptr && i <= std::min(capacity - 1, n))
      for (int c = 1; c <= ncols; ++c) {
        for (int p = std::min(capacity - 1, n); p >= i; --p) (*values)(p + 1, c) = (*values)(p, c);
        (*values)(i, c) = -1.0f;
      }
    ++length;
  }
  if (length != n) io_routines::wrtmsg_fail(247, "disperse3", {.I = {length, n}});
}

void fit_follow_tree(alignment& aln, merge_groups& g, const follow_settings& f, const comparison_settings& cs,
                     work_arrays& w, float& alignment_score, int& final_length, const libraries& libs)
{
  for (int m = 1; m <= g.nmerge; ++m) {
    char line[96];
    std::snprintf(line, sizeof line, "\nTALIGN_____> adding the next group to the alignment; iteration %4d", m);
    log_routines::logout(line);
    // merge_pairs holds two group numbers per step, and group g2 is folded into g1.
    const int g1 = g.merge_pairs[static_cast<std::size_t>(2 * (m - 1))];
    const int g2 = g.merge_pairs[static_cast<std::size_t>(2 * (m - 1) + 1)];
    const int size1 = g.group_size[static_cast<std::size_t>(g1 - 1)];
    const int size2 = g.group_size[static_cast<std::size_t>(g2 - 1)];
    std::vector<int> list1(static_cast<std::size_t>(size1)), list2(static_cast<std::size_t>(size2));
    for (int k = 1; k <= size1; ++k) list1[static_cast<std::size_t>(k - 1)] = g.iseqgrp(k, g1);
    for (int k = 1; k <= size2; ++k) list2[static_cast<std::size_t>(k - 1)] = g.iseqgrp(k, g2);
    int len1 = g.group_len[static_cast<std::size_t>(g1 - 1)], len2 = g.group_len[static_cast<std::size_t>(g2 - 1)];

    // In a tree merge the members of group 1 need not be the leading
    // entries, but the gap costs are taken over the first size1 entries.
    build_struc_dep_gapdst(aln, len1, size1, f.dp.gap_function, f.dp.gap_penalties_2d, w.gapdst);
    rr_distance_matrix(cs, list1, list2, aln, aln.naln, f.fix_len, w, len1, len2, libs);

    // Chain breaks are passed only when both sides are single entries; larger groups align without
    // breaks.
    const bool singles = size1 == 1 && size2 == 1;
    int length = 0;
    align_type(f.dp, w, len1, len2, singles ? chain_breaks(aln, list1[0]) : std::span<const std::int32_t>{},
               singles ? chain_breaks(aln, list2[0]) : std::span<const std::int32_t>{}, alignment_score, length);
    grow_to(aln, w, length);
    final_length = length;

    const int capacity = aln.maxaln;
    // Both calls use the capacity after grow_to. Only group 1's side also shifts the first 4
    // columns of aln.prof.
    disperse3(idisp_column(w.idisp, 1), length, aln.ialn, len1, capacity, list1, &aln.prof, 4);
    disperse3(idisp_column(w.idisp, 2), length, aln.ialn, len2, capacity, list2, nullptr, 0);
    aln.naln = std::max(aln.naln, length);

    if (f.print_alignment)
      talign_routines::wrvertaln3(aln, length, list1, list2, w.rrdist, idisp_column(w.idisp, 1),
                                  idisp_column(w.idisp, 2), alignment_score, f.needs_structures,
                                  f.improve_alignment, libs);

    // g2's members are appended after g1's, and g1's size and length become the combined size and
    // naln.
    for (int k = 1; k <= size2; ++k) g.iseqgrp(size1 + k, g1) = g.iseqgrp(k, g2);
    g.group_size[static_cast<std::size_t>(g1 - 1)] = size1 + size2;
    g.group_len[static_cast<std::size_t>(g1 - 1)] = aln.naln;
  }
  // rstaln runs once, after all merges.
  compare_routines::rstaln(aln, libs);
}

}  // namespace trv::talign_module
