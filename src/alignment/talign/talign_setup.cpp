// talign: work arrays, the checks and normalisation of the feature
// weights, the residue matrix and column compaction (see talign_module.hpp).
#include "alignment/talign/talign_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace trv::talign_module {

namespace {

// True when a weight is not 0 (a weight that is not a number counts).
bool weighted(float w) { return !(w == 0.0f); }

// A character of caln that holds a residue.
bool occupied(const FixedText<1>& c) { return c.padded()[0] != residues_common::gap1 && c.padded()[0] != ' '; }

}  // namespace

void talign_alloc(const alignment& aln, Array<float, 2>& fix_offsets_array, Array<float, 2>& rrdist,
                  Array<float, 2>& gapdst, Array<std::int32_t, 2>& idisp)
{
  // Every array is sized from maxaln: l-by-l matrices for offsets and residue distances, gapdst
  // with an extra row and column at each end (0..l+1), and idisp with one row per position and one
  // column per group.
  constexpr std::string_view routine = "talign";
  const int l = aln.maxaln;
  fix_offsets_array.resize({Bounds{1, l}, Bounds{1, l}}, true, routine, "fix_offsets_array");
  rrdist.resize({Bounds{1, l}, Bounds{1, l}}, true, routine, "rrdist");
  gapdst.resize({Bounds{0, l + 1}, Bounds{0, l + 1}}, true, routine, "gapdst");
  idisp.resize({Bounds{1, l}, Bounds{1, 2}}, true, routine, "idisp");
}

void talign_main_dealloc(Array<std::int32_t, 2>& ialn_ini, Array<std::int32_t, 2>& iseqgrp,
                         Array<std::int32_t, 2>& neqpos_pair, Array<std::int32_t, 2>& idisp,
                         Array<float, 2>& distpp, Array<float, 2>& fix_offsets_array, Array<float, 2>& rrdist,
                         Array<float, 2>& gapdst)
{
  ialn_ini.release();
  iseqgrp.release();
  neqpos_pair.release();
  idisp.release();
  distpp.release();
  fix_offsets_array.release();
  rrdist.release();
  gapdst.release();
}

void check_parameters(std::span<const float, 6> weights, int, bool similarity_mode, const optvar& align_what)
{
  // In similarity mode weights 1 to 4 must all be 0, else message 391 is raised. A PROFILE
  // alignment allows only weight 0, so weights 1 to 5 are checked and any nonzero one raises
  // message 400.
  if (similarity_mode && std::any_of(weights.begin() + 1, weights.begin() + 5, weighted))
    io_routines::wrtmsg_fail(391, "check_parameters");
  if (optvar_routines::have_opt(align_what, "PROFILE") && std::any_of(weights.begin() + 1, weights.end(), weighted))
    io_routines::wrtmsg_fail(400, "check_parameters");
}

void normalize_weights(std::span<float, 6> weights, float& bbb)
{
  float sum = 0.0f;
  for (const float w : weights) sum += w;
  // Weights are divided by their sum only when it exceeds 1. For example, {2,1,1,0,0,0} sums to 4
  // and becomes {0.5,0.25,0.25,0,0,0}, while weights summing to 0.6 stay as they are. A zero first
  // weight then zeroes bbb.
  const float divisor = std::max(1.0f, sum);
  for (float& w : weights) w /= divisor;
  if (weights[0] == 0.0f) bbb = 0.0f;
}

residue_scoring prepare_residue_matrix(std::span<const float, 6> weights, bool similarity_mode,
                                       const std::string& rr_file, int residue_class_count,
                                       bool distance_weights, float gp1, float gp2, float bbb,
                                       const libraries& libs)
{
  residue_scoring s;
  s.gp1 = gp1;
  s.gp2 = gp2;
  s.bbb = bbb;
  const int n = residue_class_count;
  // The residue matrix is read and rescaled only when weight 0 is nonzero. Otherwise s.matrix
  // stays unsized and only the sign is set.
  if (weighted(weights[0])) {
    s.matrix.resize({Bounds{1, n}, Bounds{1, n}}, false, "talign", "residue_matrix");
    rdlib_routines::rdrrwght_as(rr_file, s.matrix, n, s.sign, libs);
    const std::span<float> r = s.matrix.elements();
    // A negative sign from the file, outside similarity mode, turns the matrix into distances.
    // Each entry becomes max - entry, the gap penalties are reflected against the new maximum, bbb
    // is negated and sign becomes 1. For example, entries {2,5} become {3,0}, and gp1 = 1 becomes
    // 3 - 1 = 2.
    if (s.sign < 0.0f && !similarity_mode) {
      const float m = *std::max_element(r.begin(), r.end());
      for (float& e : r) e = m - e;
      const float m2 = *std::max_element(r.begin(), r.end());
      s.gp1 = m2 - s.gp1;
      s.gp2 = m2 - s.gp2;
      s.sign = 1.0f;
      s.bbb = -s.bbb;
    }
    // Matrix and penalties are then mapped by (e - min) / (max - min). A flat matrix, or a range
    // that is not a number, fails with message 814. Over the range 0..3, gp1 = 2 becomes 0.667.
    // bbb is rescaled only when nonzero, so a zero bbb stays zero.
    const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
    const float m = *lo, d = *hi - *lo;
    if (!(d > 0.0f)) io_routines::wrtmsg_fail(814, "talign", {.S = {rr_file}});
    for (float& e : r) e = (e - m) / d;
    s.gp1 = (s.gp1 - m) / d;
    s.gp2 = (s.gp2 - m) / d;
    if (s.bbb != 0.0f) s.bbb = (s.bbb - m) / d;
  } else {
    // Under similarity_mode the scores are similarities: a DP maximises.
    s.sign = similarity_mode ? -1.0f : 1.0f;
  }
  // A nonzero last weight sets the sign from distance_weights, overriding either branch above.
  if (weighted(weights[5])) s.sign = distance_weights ? 1.0f : -1.0f;
  return s;
}

void rm3empty_as(Array<std::int32_t, 2>& table, int ldim, const alignment&, int& n, std::span<const int> list,
                 std::span<int> map)
{
  // Rows 1..n of the listed columns are compacted: rows where no listed entry is positive are
  // dropped and kept rows move up in order. map, when given, gets each old row's new row, or 0 for
  // a dropped row. For example, with rows 1..4 and row 2 empty, map becomes {1,0,2,3} and n
  // becomes 3.
  if (!map.empty() && n > 0) std::fill_n(map.begin(), static_cast<std::size_t>(n), 0);
  int c = 0;
  for (int i = 1; i <= n; ++i) {
    const bool used = std::any_of(list.begin(), list.end(), [&](int e) { return table(i, e) > 0; });
    if (!used) continue;
    ++c;
    for (const int e : list) table(c, e) = table(i, e);
    if (!map.empty()) map[static_cast<std::size_t>(i - 1)] = c;
  }
  n = c;
  // Rows past the new count up to ldim are zeroed so moved rows leave no stale copies.
  for (const int e : list)
    for (int i = c + 1; i <= ldim; ++i) table(i, e) = 0;
}

void rmempty_sa(alignment& aln, int first, int last)
{
  // An invalid or reversed entry range leaves the alignment unchanged.
  if (first < 1 || first > aln.nseq || last < 1 || last > aln.nseq || first > last) return;
  const FixedText<1> gap(std::string_view(&residues_common::gap1, 1));
  int c = 0;
  for (int i = 1; i <= aln.naln; ++i) {
    bool used = false;
    // A position is kept when any entry in first..last holds a character other than the gap
    // character or a blank. Only these entries' ialn and caln move, so entries outside the range
    // are not shifted. Freed rows up to maxaln are reset to 0 and the gap character.
    for (int e = first; e <= last && !used; ++e) used = occupied(aln.caln(i, e));
    if (!used) continue;
    ++c;
    for (int e = first; e <= last; ++e) {
      aln.ialn(c, e) = aln.ialn(i, e);
      aln.caln(c, e) = aln.caln(i, e);
    }
  }
  for (int e = first; e <= last; ++e)
    for (int i = c + 1; i <= aln.maxaln; ++i) {
      aln.ialn(i, e) = 0;
      aln.caln(i, e) = gap;
    }
}

void clean_profile_blocks(alignment& aln, int align_block, const libraries& libs)
{
  // The two blocks, 1..align_block and the rest, are compacted independently, then ninvtyp runs
  // over all nseq entries.
  rmempty_sa(aln, 1, align_block);
  rmempty_sa(aln, align_block + 1, aln.nseq);
  compare_routines::ninvtyp(aln, aln.nseq, libs);
}

}  // namespace trv::talign_module
