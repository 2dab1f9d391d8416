// Identity and distance measures over an alignment, and the iterators over
// the insertions and deletions of a target: the measuring half of
// compare_routines (the kernel is in alignment/sequence/compare_routines.hpp).
// They read only alignment and library records, so they live here, below
// the alignment commands and the restraint, feature and energy code that
// use them.
//
// Position-pair scores (distseq2 to distseq4) look residues up in a
// residue-residue matrix rr(1..nrtyp2, 1..nrtyp2) by their scoring type:
// the residue type of the entry's residue at the position, or the gap type
// libs.igaptyp for a gap and for any type above the gap type. A residue
// index beyond the entry's residues, or a type below 1, also scores as a
// gap, so that no matrix element outside the table is ever read.
//
// Identity: two entries have an identical pair at a position when both
// have a residue there and the two residues have the same type.
//
// A divisor of 0 (an entry without residues, an empty range, a zero or
// constant vector) gives 0.
//
// Iterators: the target is the last entry (nseq), every other entry a
// template. The caller holds the cursor (an alignment position), starts it
// at 0, passes back what each call returns, and stops at -1. Results are
// residue indices of the target.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trv::compare_routines {

// ---- position-pair scores ---------------------------------------------------

// Block A = entries a1..a2, block B = entries b1..b2: the sum over the
// pairs (a, b) of w_a * w_b * rr(type of a at i, type of b at j), divided
// by the number of pairs.
float distseq2(const Array<std::int32_t, 2>& ialn, std::int32_t a1, std::int32_t a2, std::int32_t b1,
               std::int32_t b2, std::int32_t i, std::int32_t j, const Array<sequence, 1>& seq,
               const Array<float, 2>& rr, std::int32_t nrtyp2, std::span<const float> weights,
               const libraries& libs);
// distseq2 for every position pair i = 1..l1, j = 1..l2, into
// out[(i - 1) + (j - 1) * ld]: the same values bit for bit, with the
// scoring types of each position found once and the weight products once
// per entry pair.
void distseq2_matrix(const Array<std::int32_t, 2>& ialn, std::int32_t a1, std::int32_t a2, std::int32_t b1,
                     std::int32_t b2, std::int32_t l1, std::int32_t l2, const Array<sequence, 1>& seq,
                     const Array<float, 2>& rr, std::int32_t nrtyp2, std::span<const float> weights,
                     const libraries& libs, std::span<float> out, std::int32_t ld);
// distseq2 of one entry a against one entry b as a table of the finished
// values of every type pair and the offsets of each position into it:
// S(i, j) = table[rows[i - 1] + columns[j - 1]] is distseq2_matrix's value
// bit for bit (align_lingp takes it as typed_scores).
struct typed_score_table {
  std::vector<float> table;
  std::vector<std::ptrdiff_t> rows, columns;
};
void distseq2_types(const Array<std::int32_t, 2>& ialn, std::int32_t a, std::int32_t b, std::int32_t l1,
                    std::int32_t l2, const Array<sequence, 1>& seq, const Array<float, 2>& rr, std::int32_t nrtyp2,
                    std::span<const float> weights, const libraries& libs, typed_score_table& out);
// Entry a1 + k paired with entry b1 + k for k = 0..a2 - a1: the mean of
// rr(type of a1 + k at i, type of b1 + k at j).
float distseq3(const Array<std::int32_t, 2>& ialn, std::int32_t a1, std::int32_t a2, std::int32_t b1,
               std::int32_t i, std::int32_t j, const Array<sequence, 1>& seq, const Array<float, 2>& rr,
               std::int32_t nrtyp2, const libraries& libs);
// rr(type of entry a at i, type of entry b at j).
float distseq4(const Array<std::int32_t, 2>& ialn, std::int32_t a, std::int32_t b, std::int32_t i, std::int32_t j,
               const Array<sequence, 1>& seq, const Array<float, 2>& rr, std::int32_t nrtyp2,
               const libraries& libs);
// Squared cosine of two vectors of 20 (distseq5) or 400 (distseq6) values:
// s / |a|^2 * s / |b|^2 with s the dot product.
float distseq5(std::span<const float, 20> a, std::span<const float, 20> b);
float distseq6(std::span<const float, 400> a, std::span<const float, 400> b);
// Pearson correlation coefficient of two vectors of 20 values.
float distseq5_goose(std::span<const float, 20> a, std::span<const float, 20> b);

// ---- identities -------------------------------------------------------------

// Identical pairs of entries a and b over positions 1..naln.
std::int32_t nidc(const alignment& aln, std::int32_t a, std::int32_t b);
// Identical pairs over k = 1..n of two residue-index lists (1-based
// residue numbers, 0 for a gap) with their residue-type lists; an index
// beyond its type list makes no pair.
std::int32_t nidc2(std::span<const std::int32_t> index1, std::span<const std::int32_t> index2,
                   std::span<const std::int32_t> types1, std::span<const std::int32_t> types2, std::int32_t n);
// fractglsim (n x n) of entries 1..n: identical pairs over the residues of
// the shorter sequence (at least 1), 1.0 on the diagonal. Nothing changes
// when n is below 1.
void fidbin(alignment& aln, std::int32_t n);
// The caller's n x n table, column by column (element (i, j) at
// (i - 1) + (j - 1) * n): identical pairs above the diagonal, their
// percentage of the shorter sequence below it (single precision, rounded
// half away from zero), each entry's residue count on the diagonal.
void getidtable(const alignment& aln, std::int32_t n, std::span<std::int32_t> table);

// ---- insertions and deletions of the target ---------------------------------

// The next insertion (target residues where no template has one), widened
// by `extension` residues on both sides within 1..nres, whose length lies in
// min_length..max_length; shorter or longer ones are passed over. At the end:
// start = end = 0 and cursor -1.
void get_next_insertion(const alignment& aln, std::int32_t& cursor, std::int32_t& start, std::int32_t& end,
                        std::int32_t min_length, std::int32_t max_length, std::int32_t extension);
// The target residues around the next deletion (a gap of the target between
// two of its residues where some entry has residues), widened by
// extension - 1 on both sides within 1..nres. At the end: start = end = 0
// and cursor -1.
void get_next_deletion(const alignment& aln, std::int32_t& cursor, std::int32_t& start, std::int32_t& end,
                       std::int32_t extension);
// The two scans of get_next_insertion. The start scan returns the target
// residue at the next position after the cursor where the target has a
// residue and no template has one (0 when none); the end scan returns one
// less than the target residue at the next position where the target and a
// template have residues (`fallback` when none). Each leaves the cursor
// where it stopped (naln when it ran off the end).
std::int32_t get_next_insertion_start(const alignment& aln, std::int32_t& cursor);
std::int32_t get_next_insertion_end(const alignment& aln, std::int32_t fallback, std::int32_t& cursor);
// True when none of the entries first..last has a residue at position p
// (also when last < first).
bool onlygaps(const alignment& aln, std::int32_t p, std::int32_t first, std::int32_t last);
// True when none of the entries first..last has a residue at any of the
// positions p1..p2 (also for an empty range).
bool onlygaps_range(const alignment& aln, std::int32_t p1, std::int32_t p2, std::int32_t first, std::int32_t last);

}  // namespace trv::compare_routines
