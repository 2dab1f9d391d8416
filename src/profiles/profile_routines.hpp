// Checks shared by the profile readers, writers and conversions; sequence
// weights, position-specific score matrices and the trace-back decoder.
#pragma once

#include "alignment/sequence/trace_matrix.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "runtime/trv_file.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv::profile_routines {

// Largest rows x positions a profile file may declare (2^28 cells, 1 GiB
// of residue types): a larger header or HDF5 extent is a corrupt file, not
// a request to allocate.
inline constexpr std::int64_t max_profile_cells = std::int64_t{1} << 28;

// Message 652 under `routine` (a warning; nothing fails) when a residue
// type of rows 1..nseq, positions 1..npos lies outside 1..igaptyp. Returns
// true when all lie inside.
bool check_profile_codes(const profile& prof, const libraries& libs, std::string_view routine);

// Message 847 under `routine` and a failure unless rows and positions lie
// in 0..most_count and max(rows, 1) x max(positions, 1) <= max_profile_cells
// (the table the record holds has at least one row and one position).
void check_profile_size(std::int64_t rows, std::int64_t positions, std::string_view file, std::string_view routine,
                        std::int64_t most_count = std::numeric_limits<std::int32_t>::max());

// Sets nseq and npos and grows the capacities to them when needed; a growth
// whose table (maxseq x maxpos) would pass max_profile_cells takes this
// file's own counts instead (at least 1 each), so capacities left by
// earlier reads never multiply past the bound. Storage that cannot be had
// is message 215 and a failure, with counts, capacities and arrays as they
// were.
void size_profile(profile& prof, std::int32_t rows, std::int32_t positions);

// ---- Residue classes, sequence weights and position-specific score matrices ----
//
// Classes 1..20 are the amino-acid types A C D E F G H I K L M N P Q R S T V
// W Y and 21 the gap (the `stdres` parent of a residue type). A code outside
// 1..nrestyp, or whose parent lies outside 1..21, has no class: it is
// counted nowhere and never looked up in a matrix.
//
// Tables over positions and classes (`aafreq`, PSSMs) are flat, position
// index fastest: entry (p, c) at (c - 1) * npos + (p - 1). The 21 x 21
// residue-residue matrix `rr` is flat too, (a, b) at (b - 1) * 21 + (a - 1).
// A PSSM has 16-bit entries, columns 1..20 scored and column 21 zero.

inline constexpr int n_classes = 21;

// The class (1..21) of residue type `code`, 0 when it has none.
int residue_class(std::int32_t code, const libraries& libs);

// The rows and positions of a profile's residue table that the weights read.
struct residue_table {
  const Array<std::int32_t, 2>& sprofile;  // (position, row)
  std::int32_t nrows;
  std::int32_t npos;
};

// HH0, one weight per row over the whole table (position-based weights):
// every counted cell of class t at position p adds 1 / (ndistinct(p) *
// count(p, t)) to its row and to poswght(p); the row weights are then
// normalised to sum 1 and aafreq(p, t) sums the weights of the rows of
// class t at p. Counted classes are 1..20, or 1..21 with `countgap`
// (ndistinct counts them alike). With nothing counted anywhere every
// weight and aafreq is 0.
void get_seq_wght(const residue_table& table, std::span<float> seqwght, std::span<float> poswght,
                  std::span<std::int32_t> ndistinct, const libraries& libs, std::span<float> aafreq, bool countgap);
// HH1, a weight per row and position: at a position the rows with an amino
// acid there are weighted over the block of positions that all of them
// span (from the latest first amino acid to the earliest last one), gaps
// inside the block counting as class 21. The weights of a position sum to 1.
void get_seq_wght2(const residue_table& table, const libraries& libs, std::span<float> aafreq,
                   std::span<std::int32_t> ndistinct);
// PSIC: aafreq(p, a) is the effective number of independent observations
// of amino acid a at p, ln(1 - mu / 20) / ln(0.95), where mu is the mean
// number of distinct classes (1..21) over the block spanned by the rows
// carrying a at p; mu is capped at 19.99, where the logarithm would have no
// finite value.
void get_seq_wght_psic(const residue_table& table, const libraries& libs, std::span<float> aafreq,
                       std::span<std::int32_t> ndistinct);

// A PSSM entry from a log-odds quotient: nint(s) (halves away from zero)
// minus the offset, saturated to the 16-bit range (a NaN gives 0); each
// saturation adds 1 to `saturated`.
std::int16_t pssm_entry(double s, std::int32_t offset, int& saturated);

// Background probabilities of the twenty amino-acid types (class order).
extern const std::array<double, 20> back_prob;

// The PSSM of a profile (npos x 21 entries): weighted frequencies by the
// scheme of `weights` (PSSM_WEIGHTS_TYPE, one of "HH0 HH1 PSIC", any case,
// "ALL" selecting HH0), pseudo-counts from exp(score_scale * (rr + offset))
// and the background, scores nint(ln(Q / p) / score_scale) - offset. A
// position without an amino acid gets a zero row; scores beyond the 16-bit
// range (or not finite) are saturated with one warning 849 per call. A
// refused word is 662 or 663 and a failure, the result all zero.
void get_pssm_pc1(std::span<std::int16_t> pssm, const residue_table& table, std::span<const std::int32_t> rr,
                  std::int32_t offset, float score_scale, std::string_view weights, const libraries& libs);
// Position i's row is the matrix row rr(c, .) of row 1's class c there
// (zero for a code without a class).
void get_pssm_with_rr_scores(std::span<std::int16_t> pssm, const residue_table& table,
                             std::span<const std::int32_t> rr, const libraries& libs);
// 1 at the class of largest HH1 frequency (ties to the lower class), 0
// elsewhere; zero rows where no class is present.
void get_weighted_aafreq_from_prf(std::span<std::int16_t> pssm, const residue_table& table, const libraries& libs);
// 1 at the amino-acid type of the row whose HH1-weighted matrix score
// against the column is largest and positive (ties to the first row); zero
// rows where none is positive.
void get_pssm_with_consensus_pos(std::span<std::int16_t> pssm, const residue_table& table,
                                 std::span<const std::int32_t> rr, const libraries& libs);

// ---- Trace-back matrices of the local alignment kernels ----
// (alignment/sequence/trace_matrix.hpp, where the sequence filter shares them)

using trace_matrix::pntdp_i_en;
using trace_matrix::trace_stop;

// ---- Profile lists and output files ----

// The names of a profile list file: one per line, taken whole (a line of
// blanks is a name); "#" lines and empty lines are skipped. The capacity
// grows as max(3/2 of the old one, the count, 8).
struct profile_list {
  std::vector<std::string> names;
  std::int32_t capacity = 0;
};
// Reads the list; file-layer failures fail (names read so far stay).
void read_profile_list(std::string_view file, profile_list& list);
void free_profile_list(profile_list& list);

// An output file of the profile commands, closed on every path: close()
// after success (a failed close fails), otherwise the destructor closes it
// and finishes a compressed name, keeping the error record of the failure
// that got there.
class profile_output_file {
public:
  profile_output_file(std::string_view name, std::string_view mode);
  ~profile_output_file();
  profile_output_file(const profile_output_file&) = delete;
  profile_output_file& operator=(const profile_output_file&) = delete;
  trv_file* get() const { return fh_; }
  operator trv_file*() const { return fh_; }  // NOLINT: the handle is what the writers take
  void close();

private:
  trv_file* fh_ = nullptr;
};

}  // namespace trv::profile_routines
