// The SEQCOMP command: from an alignment and a residue-residue similarity
// matrix W, (1) the mean score of every pair of entries over their aligned
// positions, logged and written as a labelled matrix file, and (2) the
// variability of the scores over all pairs of entries at every position,
// written as a variability file and stored, times 0.1, as the B-factor of
// the atoms of a model whose residues are those of entry 1.
//
// A position pair counts only when it holds at most `allowed_gaps` gaps
// (0, 1 or 2); a gap is scored as the libraries' gap type g. Labels are the
// first 6 characters of the code, "@" and the resolution (at most 9.9,
// "%3.1f"), every blank removed: "ABCD@2.0". The matrix file holds N as
// "%4d", then per entry its label right-justified in 10 columns and the
// pair scores as "%8.2f"; the variability file one line per position p:
// p (I5), the variability (F8.2) and the number of pairs counted (I6).
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_coordinates.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trv::sequence_comparison_module {

struct settings {
  std::string_view rr_file;           // "#SIMILARITY" residue-residue matrix
  std::string_view matrix_file;       // pair scores (written)
  std::string_view variability_file;  // per-position variability (written)
  std::int32_t allowed_gaps = 0;      // G
};

// The number of the two types that are the gap type g.
constexpr int ngap(std::int32_t t1, std::int32_t t2, std::int32_t g) { return (t1 == g ? 1 : 0) + (t2 == g ? 1 : 0); }

// The mean of w(type of i, type of j) over the positions whose gap count is
// at most `allowed_gaps` (0.0 when there is none); w covers the types
// 1..w.extent(1), and g lies among them.
float pair_score(const alignment& aln, std::int32_t i, std::int32_t j, const Array<float, 2>& w, std::int32_t g,
                 std::int32_t allowed_gaps);

// The label of entry e without blanks.
std::string entry_label(const alignment& aln, std::int32_t e);

// The command. `biso` and `iatmr1` are the model's B-factors (atoms 1..)
// and first atoms (residues 1..), `seq` and `cd` its residues and atoms;
// W is read over 1..matrix_size types. Failures: the matrix reader's
// messages, 932 a gap type outside the matrix, 384 under
// "sequence_comparison" without values for a distance matrix (nothing
// written), the file layer's when a file cannot be written (no report;
// the matrix was logged), and 384 with the position, the residue, the
// model's residue count and entry 1's code when entry 1 has a residue
// beyond the model (the B-factors of earlier positions stay set).
void sequence_comparison(const alignment& aln, std::span<float> biso, std::span<const std::int32_t> iatmr1,
                         const sequence& seq, const coordinates& cd, std::int32_t matrix_size, const settings& s,
                         const libraries& libs);

}  // namespace trv::sequence_comparison_module
