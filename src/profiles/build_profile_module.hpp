// Iterative profile building over a sequence database, and its two local
// alignment kernels of a residue sequence against a position-specific
// score matrix (PSSM).
//
// Kernels: the PSSM M is npos x C 16-bit entries, position fastest ((i, c)
// at (c - 1) * npos + (i - 1)); the sequence holds class codes 1..C (the
// callers clean their chains: a code outside is a programming error). The
// score of profile position i against residue j is M(i, a_j) + t; a gap
// run of k positions scores g1 + k * g2. Scores are 32-bit; the best score
// is the largest cell score, never below 0.
//
// With g1, g2 <= 0 the two kernels agree on the best score. Positive gap
// values are accepted, but the score-only kernel starts its gap states at
// 0 and may then score above the trace-back kernel.
#pragma once

#include "alignment/sequence/striped_bytes.hpp"
#include "alignment/sequence/striped_scoreonly.hpp"
#include "objects/array.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "objects/memory_sequence_db.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trv::build_profile_module {

// The score-only kernels live with the alignment engine, below both the
// profile code and the sequence search that use them.
using striped_bytes::striped_bytes_pssm;
using striped_scoreonly::best_scoreonly_width;
using striped_scoreonly::gotoh_scoreonly;
using striped_scoreonly::scoreonly_width;
using striped_scoreonly::striped_pssm;

// The best local score with its trace-back matrix (profile_routines'
// 32-bit trace encoding, profile position first); with `trace` the path
// from the best cell (smallest sequence position, then smallest profile
// position among equal maxima) is decoded into rows 1..npairs of `ialn`
// (profile position, sequence position). Opening a run wins over extending
// it, except from a cell that already ends a run of the same direction; the
// diagonal wins over runs; the residue run over the profile run. No cell
// above 0: message 251 with the offset and a failure. Storage for the
// score and trace matrices that cannot be had is message 215 and a
// failure.
std::int32_t align_lingp_prof5(std::span<const std::int16_t> pssm, std::span<const std::int32_t> seq,
                               std::int32_t npos, std::int32_t g1, std::int32_t g2, std::int32_t offset, bool trace,
                               Array<std::int32_t, 2>& ialn, std::int32_t& npairs);

// ---- Adding hits to a profile (build_profile_hits.cpp) ----
//
// The pairs of a hit are rows 1..npairs of `ialn`: (PSSM position or 0,
// residue position of the hit or 0), in alignment order. Its span is the
// first and last non-zero entry of each column (i1..i2 over the PSSM,
// j1..j2 over the hit), so a path that begins or ends with a run of gaps
// anchors at its aligned ends. During an iteration a position inserted for
// a hit holds the mark -1 in every row that existed before it.

inline constexpr std::int32_t inserted_mark = -1;

// True when `chain` is one of iprofile(1..nprofile).
bool is_seq_in_profile(const Array<std::int32_t, 1>& iprofile, std::int32_t nprofile, std::int32_t chain);
// The pairs whose PSSM position is 0 (residues the hit inserts).
std::int32_t count_gaps(const Array<std::int32_t, 2>& ialn, std::int32_t npairs);
// Row r over positions 1..npos_cur without new positions: gaps outside
// i1..i2, the hit's residue (or a gap) at each pair's PSSM position; the
// hit's insertions are dropped.
void disperse6_en(Array<std::int32_t, 2>& sprofile, std::int32_t r, std::int32_t npos_cur,
                  std::span<const std::int32_t> residues, const Array<std::int32_t, 2>& ialn, std::int32_t npairs,
                  const libraries& libs);
// Row r = the last row, with positions inserted for the hit's insertions
// (marked -1 in rows 1..r - 1; npos_cur grows) and (0, 0) pairs added
// where the hit has no residue at a position inserted earlier in the
// iteration (npairs grows; ialn grows when needed). Afterwards pair k
// stands at position l + k, l + 1 being row 1's position of PSSM position
// i1.
void disperse_profile(Array<std::int32_t, 2>& sprofile, std::int32_t& npos_cur, std::int32_t r,
                      std::span<const std::int32_t> residues, Array<std::int32_t, 2>& ialn, std::int32_t& npairs,
                      const libraries& libs);
// Row r against row 1 over positions 1..npos_cur by standard parent:
// identical and equivalent (both amino acids) positions, and fid = 100 nid
// / (j2 - j1 + 1).
void get_id_eqv(const Array<std::int32_t, 2>& sprofile, std::int32_t r, std::int32_t npos_cur, std::int32_t j1,
                std::int32_t j2, const libraries& libs, std::int32_t& nid, std::int32_t& neq, float& fid);
// Every mark in rows 1..nprofile, positions 1..npos becomes the gap type.
void profile_convert(Array<std::int32_t, 2>& sprofile, std::int32_t nprofile, std::int32_t npos,
                     const libraries& libs);

// ---- The command (build_profile_command.cpp) ----

// The command's settings beyond those the profile holds (its matrix
// offset, gap values and iteration count).
struct build_settings {
  std::string_view rr_file;          // residue-residue matrix ("#SIMILARITY" or "#DISTANCE")
  float evalue_cutoff = 0.0f;        // a chain with an e-value at most this is a hit
  float score_scale = 0.0f;          // handed, mapped, to the PSSM construction
  bool check_zscore_fit = false;     // stop when the z-scores fit the extreme-value law badly
  bool write_scores = false;
  std::string_view scores_path;
  bool insert_positions = false;     // hits may add positions for their insertions
  bool collect_statistics = true;    // score every chain and select hits by e-value
  std::string_view weights_type;     // PSSM_WEIGHTS_TYPE: HH0, HH1 or PSIC
  bool write_pssm = false;
  std::string_view pssm_path;
  std::int32_t chains_per_window = 1000;  // chains read at a time from a binary database
};

// The residue-residue matrix on the integer scale of the command: entries
// (rr - lo) S with S = 1000 / (hi - lo), rounded (w, (b - 1) 21 + (a - 1));
// a distance matrix is first turned into max - entry. map(x) = (x - lo) S.
struct integer_scale {
  std::vector<std::int32_t> w;
  float lo = 0.0f, s = 1.0f;
  float map(float x) const { return (x - lo) * s; }
  std::int32_t mapped(float x) const;
};
// True when the z-scores fit the extreme-value law badly: D above 0.7 or
// chi-square above 0.5.
bool poor_zscore_fit(float d, float chi2);

// Reads the matrix; all entries equal is message 992 and a failure.
integer_scale read_integer_scale(std::string_view rr_file, const libraries& libs);

// Grows the profile by iterative search of the database (row 1 the query).
// Failures (message, then trv::fail): the matrix reader's, 992, 951 for
// chains_per_window below 1 with a binary database, the file layer's, 666
// (more than one iteration without statistics), and an iteration's (the
// weights word, a window read, the regression, 251 for a hit without a
// positive alignment). A failed iteration keeps the rows added before it
// with the profile consistent (npos the grown length, no mark left); the
// files are closed on every path. 504 (no chains) and 659 (a bad fit) end
// the command without an error.
void build_profile(profile& prof, sequence_db& db, const build_settings& settings, const libraries& libs);

}  // namespace trv::build_profile_module
