// The talign multiple alignment: the parameters of the command, its work
// arrays, the scoring set-up, column compaction and the position-position
// features of groups of entries.
//
// A group of entries has no object of its own: its alignment is the `ialn`
// columns of its members in the command's alignment. Comparing two groups
// fills a position-position dissimilarity matrix (rrdist, len1 x len2,
// column by column) as the weighted sum of six features: 1 residue types
// or profiles, 2 distances after superposition, 3 accessibility classes,
// 4 secondary structure, 5 local distances, 6 an external matrix.
//
//   talign_module::check_parameters(weights, 0, similarity_mode, align_what);
//   talign_module::normalize_weights(weights, bbb);
//   talign_module::residue_scoring scoring = talign_module::prepare_residue_matrix(...);
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/optvar_routines.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace trv::talign_module {

// ---- Parameters -----------------------------------------------------------

// The 65 parameters of the command, in calling order. Those marked
// "supplied" are filled by the exported wrapper, not by its caller.
struct talign_parameters {
  alignment* aln = nullptr;               // 1: entries to align; rewritten in place
  io_data* io = nullptr;                  // 2: switches for reading the template atom files
  bool no_ter = false;                    // 3: NO_TER, only shown in the settings report
  int off_diagonal = 100;                 // 4: OFF_DIAGONAL, DP band; must exceed OVERHANG
  int overhang = 0;                       // 5: OVERHANG, DP end overhang
  bool local_alignment = false;           // 6: LOCAL_ALIGNMENT
  float matrix_offset = 0.0f;             // 7: MATRIX_OFFSET, added to the dissimilarity in the DP
  std::array<float, 2> gap_penalties_3d{};  // 8, 9: GAP_PENALTIES_3D of the structure-based DP
  std::array<float, 2> gap_penalties_1d{};  // 10, 11: GAP_PENALTIES_1D, opening and extension
  bool improve_alignment = true;          // 12: IMPROVE_ALIGNMENT
  std::string fit_atoms = "CA";           // 13: FIT_ATOMS
  std::string output;                     // 14: OUTPUT words (QUALITY ALIGNMENT DISSIMILARITY_MATRIX)
  int residue_class_count = 21;           // 15 (supplied): 5760 for "GENERALIZED" matrices, else 21
  bool write_whole_pdb = false;           // 16: WRITE_WHOLE_PDB
  bool current_directory = true;          // 17: CURRENT_DIRECTORY
  bool write_fit = false;                 // 18: WRITE_FIT
  bool fit_pdbnam = true;                 // 19: FIT_PDBNAM, only shown in the settings report
  std::array<float, 6> feature_weights{};  // 20: FEATURE_WEIGHTS
  int feature_count = 6;                  // 21 (supplied)
  std::string rr_file;                    // 22: RR_FILE
  int n_subopt = 0;                       // 23: N_SUBOPT
  float subopt_offset = 0.0f;             // 24: SUBOPT_OFFSET
  bool align3d_trf = false;               // 25: ALIGN3D_TRF
  bool normalize_pp_scores = false;       // 26: NORMALIZE_PP_SCORES
  float gap_gap_score = 0.0f;             // 27: GAP-GAP_SCORE
  float gap_residue_score = 0.0f;         // 28: GAP-RESIDUE_SCORE
  float rms_cutoff = 3.5f;                // 29: RMS_CUTOFF
  bool fit = true;                        // 30: FIT
  int accessibility_type = 8;             // 31: accessibility kind of the template data
  int secondary_structure_flag = 1;       // 32 (supplied): 1
  bool fit_on_first = false;              // 33: FIT_ON_FIRST
  bool gap_function = false;              // 34: flag of the structure-dependent gap function ...
  std::array<float, 8> gap_penalties_2d{};  // ... and its penalties g1..g8
  int align_block = 0;                    // 35: ALIGN_BLOCK
  int max_gap_length = 999999;            // 36: max_gap_length
  std::string align_what = "BLOCK";       // 37: ALIGN_WHAT (BLOCK ALIGNMENT LAST PROFILE)
  bool read_weights = false;              // 38
  bool write_weights = false;             // 39
  std::string input_weights_file;         // 40
  std::string output_weights_file;        // 41
  bool weigh_sequences = false;           // 42
  float pseudo_count_weight = 0.0f;       // 43
  std::array<float, 5> fix_offsets{};     // 44: FIX_OFFSETS
  bool scale_by_residue_matrix = false;   // 45
  std::string comparison_type = "MAT";    // 46: COMPARISON_TYPE (PSSM MAT)
  std::string matrix_comparison = "CC";   // 47: MATRIX_COMPARISON (CC MAX AVE)
  std::string alignment_type = "TREE";    // 48: ALIGNMENT_TYPE (PAIRWISE TREE PROGRESSIVE)
  std::array<std::string, 2> edit_file_ext;  // 49: extension to replace and its replacement
  std::string weights_type = "SIMILAR";   // 50: WEIGHTS_TYPE (SIMILAR DISTANCE)
  float alignment_score = 0.0f;           // 51 (out): DP score of the merging
  bool similarity_mode = false;           // 52
  std::string background_file;            // 53
  std::string tree_distance_file;         // 54: blank: computed
  std::string tree_dendrogram_file;       // 55: blank: none
  float pssm_lambda = 0.0f;               // 56
  libraries* libs = nullptr;              // 57
  bool length_overhang = false;           // 58
  float length_overhang_factor = 0.0f;    // 59
  int length_overhang_min_diff = 0;       // 60
  float quality_score = 0.0f;             // 61 (out)
  int window_half_width = 0;              // 62: window of feature 5
  float matrix_offset_3d = 0.0f;          // 63
  float break_break_bonus = 0.0f;         // 64
  // 65, the error flag, is the exception of a failed call.
};

// ---- Work arrays ------------------------------------------------------------

// (Re)sizes fix_offsets_array and rrdist (1:L, 1:L), gapdst (0:L+1,
// 0:L+1) and idisp (1:L, 1:2) to the alignment's position capacity L,
// keeping their contents; new elements are 0.
void talign_alloc(const alignment& aln, Array<float, 2>& fix_offsets_array, Array<float, 2>& rrdist,
                  Array<float, 2>& gapdst, Array<std::int32_t, 2>& idisp);

// Releases the eight work arrays of the command; released ones are skipped.
void talign_main_dealloc(Array<std::int32_t, 2>& ialn_ini, Array<std::int32_t, 2>& iseqgrp,
                         Array<std::int32_t, 2>& neqpos_pair, Array<std::int32_t, 2>& idisp,
                         Array<float, 2>& distpp, Array<float, 2>& fix_offsets_array, Array<float, 2>& rrdist,
                         Array<float, 2>& gapdst);

// ---- Scoring set-up -----------------------------------------------------------

// Refuses weights that the comparison cannot use (a weight that is not a
// number counts as not 0): 391 when `similarity_mode` is set and any of
// the structural weights 2..5 is not 0; otherwise 400 when ALIGN_WHAT is
// PROFILE and any of weights 2..6 is not 0. The second argument is not
// used.
void check_parameters(std::span<const float, 6> weights, int unused, bool similarity_mode, const optvar& align_what);

// Divides the weights by max(1, their sum); when weight 1 is then 0 the
// chain-break bonus `bbb` becomes 0.
void normalize_weights(std::span<float, 6> weights, float& bbb);

// The residue matrix and what the DPs take from it.
struct residue_scoring {
  Array<float, 2> matrix;  // residue_class_count squared; allocated only when weight 1 is not 0
  float sign = 1.0f;       // +1 distances, -1 similarities: the direction of every DP
  float gp1 = 0.0f, gp2 = 0.0f;  // gap opening and extension on the matrix's scale
  float bbb = 0.0f;              // chain-break bonus on the matrix's scale
};

// With weight 1 not 0: reads RR_FILE (rdrrwght_as); a similarity matrix
// without `similarity_mode` becomes a distance (M - e, the gap penalties
// M' - g, the bonus negated, sign +1); then the matrix is scaled to 0..1
// and the penalties (and a bonus that is not 0) with it. A matrix whose
// elements are all equal is refused (814, before any scaling). With weight
// 1 at 0 nothing is read and the sign is +1, or -1 under
// `similarity_mode`. With weight 6 not 0 the sign follows WEIGHTS_TYPE
// as talign() parsed it (SIMILAR -1, DISTANCE +1: `distance_weights`).
// gp1, gp2 and bbb come in as the caller's.
residue_scoring prepare_residue_matrix(std::span<const float, 6> weights, bool similarity_mode,
                                       const std::string& rr_file, int residue_class_count,
                                       bool distance_weights, float gp1, float gp2, float bbb,
                                       const libraries& libs);

// ---- Column compaction --------------------------------------------------------

// Closes the positions 1..n of `table` (ldim rows) at which no listed
// entry (column) has a residue (> 0): occupied positions move up in order,
// n becomes their number, positions n+1..ldim of the listed entries become
// 0; other entries are untouched. `map` (empty, or at least n values) gets
// each old position's new one, 0 for a dropped one. `aln` is not used.
void rm3empty_as(Array<std::int32_t, 2>& table, int ldim, const alignment& aln, int& n, std::span<const int> list,
                 std::span<int> map = {});

// Closes, for entries first..last (nothing unless 1 <= first <= last <=
// nseq), the positions 1..naln at which none of them has a character other
// than the gap character or a blank, in ialn and caln together; positions
// behind the kept ones, up to the capacity, become index 0 and the gap
// character. naln and the other entries are unchanged.
void rmempty_sa(alignment& aln, int first, int last);

// The clean-up of two blocks of profiles: rmempty_sa on entries
// 1..align_block, then on the rest, then ninvtyp.
void clean_profile_blocks(alignment& aln, int align_block, const libraries& libs);

// ---- Features 3 to 5 ------------------------------------------------------------

// Accessibility class: 1 below 15, 2 below 30, 3 otherwise.
int access_class(float accessibility);

// The features fill out (len1 x len2, column by column) with, for each
// cell (i, j), the mean over the member pairs (e1 of group1, e2 of group2)
// whose residues r1 = ialn(i, e1) and r2 = ialn(j, e2) both exist of the
// pair value (0 when no pair counts). Entry e's structure is aln.struc(e).
//   3: accessibility classes (0 for equal classes or accessibilities less
//      than 5 apart, else 1 for neighbouring classes and 2 for 1 and 3);
//   4: secondary-structure codes (negative ones as 0): 0 equal, 1 helix
//      against strand or unknown, 2 strand against unknown;
//   5: the root mean square difference of fit-atom distances around r1 and
//      r2 in a window of half width w (0 when none can be computed or w < 0).
void rr_distance_matrix3(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, const alignment& aln);
void rr_distance_matrix4(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, const alignment& aln);
void rr_distance_matrix5(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, const alignment& aln, int window_half_width);

// ---- Feature 1: residue types and group profiles ----------------------------------

// Position-based weights of a group of consecutive entries e0..e0+m-1 over
// positions 1..n (N x m and N x 21 tables, column by column).
struct group_weights {
  int n = 0, m = 0;
  std::vector<float> poswght;  // weight of entry k at position q; 0 where it has a gap
  std::vector<float> ntypes;   // distinct standard types (1..20) at each position
  std::vector<float> f;        // weighted frequency f(q, t), t = 1..21
};

// Replaces every residue type of `table` by its standard parent; note 704
// once when anything changed.
void cleanprf(std::span<int> table, const libraries& libs);

// The common core of the columns of an N x m table: first (q1) the
// largest of the columns' first positions holding a type t with 0 < t <
// limit (0 when none has one), last (q2) the smallest of their last ones
// (N when none).
void fetch_bounds(std::span<const int> table, int rows, int columns, int limit, int& last, int& first);

// Weights and frequencies of the group from its characters (caln): at each
// position the entries present get the Henikoff position-based weights of
// their sub-alignment, computed on the common core of those entries and
// averaged over its length (equal weights 1/s when they have no common
// core); types are cleaned to their standard parents and any type outside
// 1..21 counts as the gap type.
group_weights get_seq_wght2(const alignment& aln, int e0, int m, int n, const libraries& libs);

// Whole-group weights of a residue-type table (N x m, column by column;
// only types 1..20 count): weights (m) sum to 1, position_sums and ntypes
// (N), f (N x 20) the weighted frequencies.
void get_seq_wght(std::span<const int> table, int m, int n, std::span<float> weights, std::span<float> position_sums,
                  std::span<float> ntypes, std::span<float> f);

// The profile of the group (rows 1..n, columns 1..20 of `profile`; column
// 21 untouched): the weighted frequencies mixed with pseudo-counts from the
// matrix of `rr_file` and the background frequencies of
// `background_file` (beta the pseudo-count weight, lambda the matrix
// scale), as rounded log-odds scores. A position with no standard residue
// gets a row of 0. Fails with the readers' messages, 815 for a background
// file that lacks a standard type, 700 at the first position of one type
// when beta is 0 (earlier rows complete).
void seq_profile_sa(const alignment& aln, int e0, int m, int n, float beta, float lambda,
                    const std::string& background_file, const std::string& rr_file, const libraries& libs,
                    Array<float, 2>& profile);

// What feature 1 takes besides the groups and the residue matrix.
struct feature1_settings {
  bool read_weights = false, write_weights = false;
  std::string input_weights_file, output_weights_file;
  bool weigh_sequences = false;
  float pseudo_count_weight = 0.0f;
  bool scale_by_residue_matrix = false;
  std::string comparison_type = "PSSM";  // PSSM or MAT
  std::string matrix_comparison = "CC";  // CC, MAX or AVE
  std::string background_file, rr_file;
  float pssm_lambda = 0.0f;
};

// One cell of the BLOCK (weighted) and ALIGNMENT comparisons: the sum of
// w_k w_l RR(t_k(i), t_l(j)) (weights 1 for ALIGNMENT) over the member
// pairs, divided by |G1| |G2|; t is the type, the gap type for a gap or a
// type above it. `weights` is indexed by entry.
float distseq2s(const alignment& aln, std::span<const int> group1, std::span<const int> group2, int i, int j,
                std::span<const float> weights, const Array<float, 2>& rr, const libraries& libs);
float distseq3_sa(const alignment& aln, std::span<const int> group1, std::span<const int> group2, int i, int j,
                  const Array<float, 2>& rr, const libraries& libs);
// One cell of the MAT comparison from the per-position residue-pair
// matrices (positions x 21 x 21): AVE the mean of the member pairs' two
// values, CC their sum, MAX their maximum (from 0).
float distseq7_sa(const optvar& comparison, const alignment& aln, int i, int j, std::span<const int> group1,
                  std::span<const int> group2, const Array<float, 3>& matrix1, const Array<float, 3>& matrix2,
                  const libraries& libs);

// Feature 1 of two groups into m (len1 x len2, column by column), by the
// index of ALIGN_WHAT: 1 BLOCK, 2 ALIGNMENT (the groups must cover the
// alignment: 235), 3 LAST (the last listed entries), 4 PROFILE (PSSM: the
// correlation of the profiles of entries 1..|G1| and |G1|+1..|G1|+|G2|,
// times RR of the first listed entries with scale_by_residue_matrix; MAT:
// the per-position matrices, which nothing fills). With read_weights the
// matrix is read from input_weights_file instead (491 unless it holds
// len1 x len2 values). fix_offsets (when given, capacity x capacity) is
// added; with write_weights the matrix is written to output_weights_file.
// A gap type outside 1..21 fails with 932 before any cell.
void rr_distance_matrix1_sa(std::span<const int> group1, std::span<const int> group2, const optvar& align_what,
                            int len1, int len2, const alignment& aln, const feature1_settings& settings,
                            const Array<float, 2>* fix_offsets, const Array<float, 2>& rr, std::span<float> m,
                            const libraries& libs);

// ---- Feature 2: distances after superposition -----------------------------------

// The command's work arrays that a comparison may grow (talign_alloc's
// four; rrdist also receives each comparison's result).
struct work_arrays {
  Array<float, 2> fix_offsets_array, rrdist, gapdst;
  Array<std::int32_t, 2> idisp;
};

// talign_alloc on the four arrays of `w`.
void talign_alloc(const alignment& aln, work_arrays& w);

// What feature 2 takes besides the groups: the command's settings of the
// structure-based alignment of two frameworks, and the residue-index table
// of the alignment as the command received it (positions 1..ini_length).
struct feature2_settings {
  bool improve_alignment = true, fit = true, align3d_trf = false;
  std::array<float, 2> gap_penalties_3d{};  // opening, extension; twice the latter is the equivalence cutoff
  float matrix_offset_3d = 0.0f;
  int off_diagonal = 100;
  bool local_alignment = false;
  float subopt_offset = 0.0f;
  float sign = 1.0f;  // +1 distances, -1 similarities
  bool gap_function = false;
  std::array<float, 8> gap_penalties_2d{};  // g8 is the penalty of a gap in both sequences
  int max_gap_length = 999999;
  const Array<std::int32_t, 2>* ialn_ini = nullptr;  // positions x entries; none: no initial pairs
  int ini_length = 0;
};

// One framework point per position: the mean of the members' defined fit
// atoms (x = -999 and y = z = 0 where none contributes) and the number of
// contributors.
struct framework {
  std::vector<float> x, y, z;
  std::vector<int> count;
};

// The smallest k in first..last with list[k - 1] == value; 0 when there is
// none or last < first.
int ifind(int value, std::span<const std::int32_t> list, int first, int last);

// index[p - 1] = p where x[p - 1] is defined, else 0, for p = 1..n: the
// points of a framework as their own fit atoms.
void get_idsta(std::span<const float> x, int n, std::span<int> index);

// out (n1 x n2, column by column): 0 where either point is undefined, else
// the distance d, or 20 - 20 / (1 + 5 d^2) with `transform`.
void dst_matrix(std::span<float> out, const framework& f1, int n1, const framework& f2, int n2, bool transform);

// Feature 2 of two groups into out (len1 x len2, column by column): the
// frameworks of both groups (positions 1..len1 and 1..len2 of aln.ialn)
// and the distances of their points. With `fit` the framework of group 2
// is superposed on that of group 1 along the residue pairs that the
// initial alignment gives for the first member of each group (cutoff 999
// with align3d_trf, else twice the gap extension); with
// `improve_alignment` the two frameworks are then realigned on their
// distances and superposed again until the rotation and the count of
// equivalent pairs settle (at most 40 rounds, message 318 each), and the
// final move is the fit of the unmoved framework along the last
// alignment. Every member of group 2 is then moved by that superposition;
// group 1 never moves. A realignment longer than the position capacity
// grows the alignment and the work arrays, keeping their contents.
// Failures (296 for fewer than 3 usable pairs, the kernels' and the
// allocator's) leave every structure where it was.
void rr_distance_matrix2(std::span<float> out, std::span<const int> group1, std::span<const int> group2, int len1,
                         int len2, alignment& aln, const feature2_settings& settings, work_arrays& w);

// ---- The position-position dissimilarity matrix ------------------------------------

// Position counts of a group: counts[p - 1] = the listed entries with a
// residue at position p, p = 1..n.
void get_npos(const Array<std::int32_t, 2>& ialn, std::span<const int> list, int n, std::span<int> counts);

// Maps the matrix onto 0..hi - lo from its truncated bounds mn and mx:
// (x - mn) (hi - lo) / span, span = mx - mn, or hi - lo when they are
// equal.
void rescale_rr(std::span<float> x, float lo, float hi);

// Standardises the matrix to mean 0 and population deviation 1 (the
// deviation taken as at least 1e-4).
void normalize_matrix(std::span<float> x);

// rrdist(i, j) += weight x(i, j), i = 1..len1, j = 1..len2 (x column by
// column, leading dimension len1), x standardised first with `normalize`.
void update_rrdist(float weight, std::span<float> x, Array<float, 2>& rrdist, int len1, int len2, bool normalize);

// Reads the external matrix (feature 6) into buffer(1..len1, 1..len2):
// the file must hold exactly len1 x len2 values (491 otherwise, before
// anything is stored).
void read_external_matrix(Array<float, 2>& buffer, int len1, int len2, const std::string& file);

// The log printout of a comparison's matrix at the output level.
void write_dissimiliarity_matrix(std::span<const int> group1, std::span<const int> group2,
                                 const Array<float, 2>& rrdist, int len1, int len2);

// Everything one comparison of two groups takes besides the groups and
// the work arrays.
struct comparison_settings {
  std::array<float, 6> feature_weights{};  // as normalised by the command
  bool normalize_pp_scores = false;
  float gap_gap_score = -999.0f, gap_residue_score = -999.0f;  // either undefined: no gap correction
  bool print_matrix = false;                                  // OUTPUT holds DISSIMILARITY_MATRIX
  bool has_fix_pos = false;  // the _fix_pos entry is entry aln.nseq + 1
  std::vector<float> fix_offsets;  // at least one value when has_fix_pos
  int window_half_width = 0;
  optvar align_what;  // of feature 1
  feature1_settings feature1;  // write_weights and the files also serve the final matrix and feature 6
  const Array<float, 2>* residue_matrix = nullptr;  // of feature 1
  feature2_settings feature2;
};

// One comparison of two groups: compacts both groups' columns of
// aln.ialn (positions 1..naln; len1 and len2 receive the compacted
// lengths), fills the fixed offsets from the _fix_pos entry (positions
// 1..fix_len) and sets rrdist(1..len1, 1..len2) to the weighted sum of
// the features whose weight is above 0 (1..5; feature 6 whenever its
// weight is not 0) plus the gap correction; every other element of rrdist
// is 0. Features 3..5 are rescaled first. Logs the matrix with
// print_matrix and writes it with write_weights. A structural weight above
// 0 with an entry whose structure was not read fails with 282; the
// features' failures come back as they are, in the state reached.
void rr_distance_matrix(const comparison_settings& settings, std::span<const int> group1, std::span<const int> group2,
                        alignment& aln, int naln, int fix_len, work_arrays& w, int& len1, int& len2,
                        const libraries& libs);

// ---- Guide tree and merging ----------------------------------------------------------

// The dynamic-programming settings of the command's alignments of two
// groups (the driver's working copies of the gap penalties, OVERHANG and
// the break-break bonus).
struct dp_settings {
  float gap_open = 0.0f, gap_extend = 0.0f;
  int off_diagonal = 100;
  float sign = 1.0f;  // +1 distances, -1 similarities
  int overhang = 0;
  bool local = false;
  float matrix_offset = 0.0f;
  int n_subopt = 0;
  float subopt_offset = 0.0f;
  float break_bonus = 0.0f;
  bool gap_function = false;
  std::array<float, 8> gap_penalties_2d{};  // g1..g8
  int max_gap_length = 999999;
};

// With `gap_function`: the structural profile of positions 1..npos over
// entries 1..nmembers (aln.prof) and the position-dependent gap costs in
// gapdst, from the penalties g1..g8 (burial g3, strand g2, distance g5,
// helix g1, bend g4, distance offset g6 and exponent g7). Without it
// nothing.
void build_struc_dep_gapdst(alignment& aln, int npos, int nmembers, bool gap_function,
                            const std::array<float, 8>& gap_penalties_2d, Array<float, 2>& gapdst);

// Aligns positions 1..l1 with 1..l2 over w.rrdist into w.idisp (columns 1
// and 2), its length into `length`: the position-dependent kernel (g8 the
// double-gap penalty, w.gapdst, max_gap_length) with gap_function, the
// linear one without. `breaks1` and `breaks2` are the chain ends of each
// side.
void align_type(const dp_settings& dp, work_arrays& w, int l1, int l2, std::span<const std::int32_t> breaks1,
                std::span<const std::int32_t> breaks2, float& score, int& length);

// What the guide tree takes besides the dynamic programming (whose
// OVERHANG it sets per pair).
struct tree_settings {
  dp_settings dp;
  bool length_overhang = false;
  float length_overhang_factor = 0.0f;
  int length_overhang_min_diff = 0;
  std::string tree_dendrogram_file;  // blank: none
  float rms_cutoff = 3.5f;
  int fix_len = 0;
};

// The OVERHANG of one pair of the guide tree: the length difference d
// times `factor`, truncated, when `on` and d >= min_diff; else 0.
int pair_overhang(int len1, int len2, bool on, float factor, int min_diff);

// The guide tree of the n = aln.nseq entries (n >= 2). All pairs (two_blocks
// false): entry i against entry j (i < j) in order; distpp(i, j) =
// distpp(j, i) = the DP score / max(L, 1), group_len the compacted lengths,
// and with a structural weight (2..5) above 0 entry j is superposed on
// entry i along their alignment, neqpos_pair(i, j) counting the pairs
// within rms_cutoff. Two blocks: entries 1 and 2 only, distpp(1, 2),
// (2, 1) and (n, n). Then the matrices are logged (output level),
// clustered (merge_pairs 2 x (n - 1), merge_levels, nearest_dist; distpp
// overwritten) and the dendrogram written to the file and, for n > 2,
// to the log. `overhang` ends at 0; `pair_length` is the length of the
// last pairwise alignment. Failures return at once (296 for a superposition
// with fewer than 3 pairs; the comparison's, the kernels', the file's).
void build_tree(alignment& aln, std::span<int> group_len, bool two_blocks, int align_block, const tree_settings& t,
                const comparison_settings& cs, work_arrays& w, Array<float, 2>& distpp,
                Array<std::int32_t, 2>& neqpos_pair, std::span<int> merge_pairs, std::span<float> merge_levels,
                std::span<float> nearest_dist, int& overhang, int& pair_length, const libraries& libs);

// Widens the columns of the listed entries of ialn (and rows of the first
// `ncols` columns of `values`, which shares ialn's leading dimension
// `capacity`) to the pairwise result: for each i = 1..n with mask[i - 1]
// == 0 a gap (and a row of -1) is inserted at i; `length` grows by one
// each time. A final length other than n fails with 247 (length, n).
void disperse3(std::span<const std::int32_t> mask, int n, Array<std::int32_t, 2>& ialn, int& length, int capacity,
               std::span<const int> list, Array<float, 2>* values, int ncols);

// The groups of the merging: the merges (group 1 and group 2 of merge m at
// merge_pairs[2 (m - 1)] and [2 (m - 1) + 1]), and per group number g its
// size (group_size[g - 1]), members (iseqgrp(1..size, g)) and length
// (group_len[g - 1]).
struct merge_groups {
  int nmerge = 0;
  std::vector<int> merge_pairs;
  std::vector<int> group_size;
  Array<std::int32_t, 2> iseqgrp;
  std::vector<int> group_len;
};

struct follow_settings {
  dp_settings dp;
  bool print_alignment = false;  // OUTPUT holds ALIGNMENT
  bool improve_alignment = true;
  bool needs_structures = false;
  int fix_len = 0;
};

// Runs the merges in order: compares the two groups, aligns them, inserts
// the gaps into every member's column (and group 1's structural profile),
// logs the iteration line (and with print_alignment the merge's report),
// and makes group 1 the union. Chain breaks reach the DP only for two
// single entries. Then rebuilds the characters from ialn. Failures return
// at once with the merges done so far complete and no characters rebuilt.
void fit_follow_tree(alignment& aln, merge_groups& g, const follow_settings& f, const comparison_settings& cs,
                     work_arrays& w, float& alignment_score, int& final_length, const libraries& libs);

// ---- The command -------------------------------------------------------------------------

// The settings report of one call (the values as passed), 34 note lines
// and a note of two line feeds. `gp1`, `gp2` and `bbb` are the driver's
// copies of the gap penalties and the break-break bonus.
void op_parameters(const talign_parameters& p, float gp1, float gp2, float bbb);

// Superposes every entry 2..n on entry 1 along the alignment (fit atoms
// idsta1, pairs of residues aligned at positions 1..naln); with `fit` the
// entry's atoms move, entry 1 never. Fewer than 3 pairs at entry k fail
// with 296, entries 2..k-1 staying moved.
void fit_structures_on_first(alignment& aln, bool fit, float cutoff);

// The n x n tables of the quality score (1:n, 1:n each).
struct quality_tables {
  Array<std::int32_t, 2> neposcut2, neqpos_diff;
  Array<float, 2> rneposcut2_perc, rneqpos_pair_perc;
};

// The quality score: every pair of entries superposed (on copies) along
// the alignment, its equivalences within rms_cutoff counted (neposcut2)
// and normalised by the shorter sequence; the mean count and the mean
// percentage (quality_score) with the summary and the matrices in the
// log (TREE adds the individual equivalences and both differences); per
// pair lines on standard output above output verbosity 1. With
// write_fit and weight 2 at 0, entries 2..n are written fitted onto entry
// 1 under the edited file names. A pair with an empty sequence scores 0.
void write_quality_output(alignment& aln, const io_data& io, quality_tables& q, float rms_cutoff,
                          std::span<const float, 6> weights, bool write_fit, const Array<std::int32_t, 2>& neqpos_pair,
                          float& quality_score, bool tree, const std::array<std::string, 2>& edit_file_ext,
                          bool current_directory);

// The talign command on the 65 parameters (the error flag is the
// exception of a failed call): options checked and parsed, structures
// and template data read when needed, the groups set up (PAIRWISE, TREE,
// PROGRESSIVE), merged with FIT or IMPROVE_ALIGNMENT, then the final
// report, the superposition on the first entry, the fitted files and the
// quality score. The alignment keeps what the steps changed, also after
// a failure.
void talign(talign_parameters& p);

}  // namespace trv::talign_module

namespace trv::talign_routines {

// The framework of a group over positions 1..n of `ialn` (see
// talign_module::framework); members whose structure was not read
// contribute nothing.
void mkfrw2(const alignment& aln, std::span<const int> list, const Array<std::int32_t, 2>& ialn, int n,
            talign_module::framework& f);

// rrdist(idisp1[i - 1], idisp2[i - 1]) when `on` and both are positive,
// else 0.
float pair_rr_score(bool on, int i, std::span<const std::int32_t> idisp1, std::span<const std::int32_t> idisp2,
                    const Array<float, 2>& rrdist);

// The vertical report of two groups over positions 1..positions at the
// notes level: the score, a legend, the group and code lines, then per
// position the dissimilarity of the aligned group positions (with
// improve_alignment), the distance between the groups' mean fit atoms, the
// mean and deviation of the members' distances to the mean of both (with
// needs_structures), a "*" where every member has the same residue, and
// each entry's residue (code, number, chain).
void wrvertaln3(const alignment& aln, int positions, std::span<const int> group1, std::span<const int> group2,
                const Array<float, 2>& rrdist, std::span<const std::int32_t> idisp1,
                std::span<const std::int32_t> idisp2, float alignment_score, bool needs_structures,
                bool improve_alignment, const libraries& libs);

// wrvertaln3 with entries 1..n-1 against entry n.
void write_final_alignment(const alignment& aln, int positions, const Array<float, 2>& rrdist,
                           const Array<std::int32_t, 2>& idisp, float alignment_score, bool needs_structures,
                           bool improve_alignment, const libraries& libs);

}  // namespace trv::talign_routines
