// The bins of the independent features of an MDT for one template residue
// or residue pair, with the small look-ups that restraint making shares:
// residue groups, residue types along an alignment, class tables, the
// residue-neighbourhood similarity (built in or from the similarity
// callbacks of an energy_data) and the distance from a position to the
// nearest gap.
//
// A is the template entry (is1, residue ir1), B the other entry (is2,
// residue ir2), ip an alignment position; everything counts from 1.
// Routines that can fail return an error flag: 0, 1 after their message,
// or the status of a failing similarity callback unchanged.
//
//   mdt_support_routines::index_context ctx{aln, lib, score_matrix::of(libs), libs, &ed};
//   bool out = false;
//   int ierr = mdt_support_routines::indices(out, mdt.nfeatind, bins, {is1, ip, is2, ir1, ir2}, mdt, ctx);
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_mdt_library.hpp"
#include "objects/memory_trv_mdt.hpp"
#include "runtime/fixed_text.hpp"

#include <cstddef>
#include <span>

namespace trv {

// A square residue-residue score matrix of single reals, column-major with
// leading dimension ld: element (a, b) scores type a in A against type b in
// B.
struct score_matrix {
  const float* values = nullptr;
  int ld = 0;
  float operator()(int a, int b) const noexcept
  {
    return values[static_cast<std::ptrdiff_t>(a - 1) + static_cast<std::ptrdiff_t>(b - 1) * ld];
  }
  // The libraries' residue-residue matrix.
  static score_matrix of(const libraries& libs) noexcept { return {libs.rrwght.data(), libs.maxrestyp}; }
};

// Similarity callbacks: the evaluators of the two slots of an energy_data.
// An empty slot returns 0 and leaves `value` alone; a filled one calls
// eval(data, aln, i, j, k, &value) and returns its result unchanged.
int user_simloc_eval_(similarity_callback* const& slot, void* aln, const int& i, const int& j, const int& k,
                      float& value);
int user_distsimloc_eval_(similarity_callback* const& slot, void* aln, const int& i, const int& j, const int& k,
                          float& value);
// Registration: the slot's earlier record is dropped first (its free called
// once), then a new GLib-allocated record {eval, free, data} fills it.
void user_simloc_new(energy_data& ed, similarity_eval_func eval, similarity_free_func free, void* data);
void user_distsimloc_new(energy_data& ed, similarity_eval_func eval, similarity_free_func free, void* data);

}  // namespace trv

namespace trv::mdt_support_routines {

// The residue group of `code` in classification `grouping` (1-based) of a
// group table laid out as libraries::resgrp (per classification, up to
// `groups.size()` member texts of one-letter codes). `count` is the
// classification's number of groups plus one (the catch-all group). Below
// 2 the result is `count`; otherwise the first group 1 .. count - 1 whose
// text holds the code, or `count` when none does.
int indresgrp(char code, int count, std::span<const FixedText<64>> groups);

// Where one MDT row is looked up.
struct site {
  int is1 = 0;  // entry A
  int ip = 0;   // alignment position
  int is2 = 0;  // entry B
  int ir1 = 0;  // residue of A
  int ir2 = 0;  // residue of B
};

// What every bin rule may read. `ed` may be null (no callbacks).
struct index_context {
  const alignment& aln;
  const mdt_library& lib;
  score_matrix matrix;
  const libraries& libs;
  const energy_data* ed = nullptr;
};

// array[i - 1] when 1 <= i <= n and 1 <= array[i - 1] <= nbins, else nbins.
int itable(std::span<const std::int32_t> array, int n, int i, int nbins);

// The standard parent type of the residue `offset` places after the one of
// `entry` at position ip; the gap type when the entry has a gap there or
// that residue lies outside the entry. A stored type below 1 is message 402
// (residue, type) and `undefined_bin`.
int irestab(const alignment& aln, int entry, int ip, int offset, int undefined_bin, const libraries& libs);

// Residues of A and B aligned without a gap in either, counted from ip
// forward and backward up to the first position where exactly one of them
// has a gap (positions where both have one are passed over); the smaller
// count. 0 when ip itself has a gap in exactly one of them.
int igap(int ip, int is1, int is2, int npos, const alignment& aln);

// Residue-neighbourhood similarity of A and B around residue r of A: the
// callback of the local slot of `ed` when it is filled (its status into
// ierr), else the mean score M(type in A, type in B) over r's neighbours,
// a gap or chain break in B scoring as the gap type; 0 without neighbours.
float simloc(const alignment& aln, int r, const score_matrix& matrix, int a, int b, const energy_data* ed,
             const libraries& libs, int& ierr);
// The bin of simloc among bins 1..n of library feature `ifeat`; n + 1
// (nothing computed) when r < 1 or the value lies in no bin. A failing
// callback leaves its status in ierr and no bin (0).
int iflocsim(int r, int a, int b, const mdt_library& lib, int ifeat, int n, const alignment& aln,
             const score_matrix& matrix, const energy_data* ed, const libraries& libs, int& ierr);

// The library bin of feature f at `at`. A feature without a rule is message
// 716 (f), ierr 1 and bin 0.
int mdt_index(int f, const site& at, const index_context& ctx, int& ierr);

// bins[k] for the first `count` axes of the MDT, in order; stops at the
// first failure (returned) or the first bin outside its axis's range
// (out_of_range true, later bins untouched).
int indices(bool& out_of_range, int count, std::span<int> bins, const site& at, const trv_mdt& mdt,
            const index_context& ctx);

}  // namespace trv::mdt_support_routines
