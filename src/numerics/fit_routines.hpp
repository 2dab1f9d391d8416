// Least-squares superposition of two coordinate sets and the measures of how
// well they agree.
//
// Set 1 is the fixed reference, set 2 the set that moves; point i of set 1
// is paired with point i of set 2. The optimal rotation comes in closed form
// from the eigenvector of the largest eigenvalue of a symmetric 4 x 4
// quaternion matrix built from the nine cross sums of the centred pairs
// (getrot). A superposition moves a point r of set 2 to R r + t with
// t = R(-c2) + c1 from the two centroids; with fewer than 3 pairs R is the
// identity, so the fit reduces to the centroid shift.
//
// On top of the paired fit (fitr, lsqfit) sit the two fits that first
// collect their pairs from an alignment of two structures: fit2xyz (one
// representative atom per aligned residue) and fitxyz (the atoms of aligned
// residues paired by name, with an optional refinement on conserved local
// segments grown by maximize_eqvpos). Both move the whole of structure 2.
//
// Everything is single precision; distances are in angstroms. Rotations are
// stored column by column (R(i, j) at r[(i - 1) + 3 (j - 1)]). Nothing here
// keeps state, and working storage lives for one call only. The
// eigen-decomposition ends the process on coordinates that are not numbers:
// commands check outside input before they call these procedures.
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace trv::fit_routines {

using rotation = std::array<float, 9>;  // column by column
inline constexpr rotation identity_rotation = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// A paired superposition: RMS deviation before and after, R and t, and the
// centroids of the pairs of set 1 and of set 2 before the move.
struct fit_result {
  float rms_before = 0.0f;
  float rms_after = 0.0f;
  rotation r = identity_rotation;
  std::array<float, 3> t{};
  std::array<float, 3> centroid1{};
  std::array<float, 3> centroid2{};
};

// A superposition measured over its pairs, with the statistics within the
// cutoffs. "Within" includes the cutoff itself.
struct fit_statistics : fit_result {
  float drms = 0.0f;         // distance RMS of all pairs (-1 with fewer than 2)
  float rms_cutoff = 0.0f;   // RMS over the pairs within the pair cutoff
  float drms_cutoff = 0.0f;  // distance RMS over the point pairs within the difference cutoff
  int n_cutoff = 0;          // pairs within the pair cutoff
  int n_dist_cutoff = 0;     // point pairs within the difference cutoff
  int npairs = 0;            // pairs used
};

// ---- Paired superposition ----------------------------------------------------

// Rotation that brings the already centred set 2 closest to the already
// centred set 1; the identity when n < 3.
void getrot(const float* x1, const float* y1, const float* z1, const float* x2, const float* y2, const float* z2, int n,
            std::span<float, 9> r);

// Superposes set 2 on set 1 (R the identity and t = 0 when `fit` is false)
// and writes set 2 moved to set 3; set 2 is not changed. With n < 1 every
// value is 0 and R the identity.
fit_result fitr(bool fit, const float* x1, const float* y1, const float* z1, const float* x2, const float* y2,
                const float* z2, float* x3, float* y3, float* z3, int n);

// fitr with `fit` true, without the RMS values (left 0).
fit_result lsqfit(int n, const float* x1, const float* y1, const float* z1, const float* x2, const float* y2,
                  const float* z2, float* x3, float* y3, float* z3);

// ---- Superposition along an alignment, one atom per residue ----------------

// Pairs the representative atoms (rep1, rep2: one per residue; 0 or less
// for none) of the residues aligned at each position (aln1[k], aln2[k]:
// residue indices, 0 or less for a gap), skipping residues without one,
// atoms beyond natm1 or natm2 and atoms whose x is undefined in either
// structure. Superposes structure 2 on structure 1 over the pairs (R the
// identity and t = 0 when `fit` is false) and measures them with `cutoff`;
// when `fit`, every atom of structure 2 whose x is defined is then moved by
// R and t. Fewer than 3 pairs: message 296 and failure, nothing changed.
fit_statistics fit2xyz(bool fit, const float* x1, const float* y1, const float* z1, float* x2, float* y2, float* z2,
                       std::span<const int> rep1, std::span<const int> rep2, int natm1, int natm2,
                       std::span<const int> aln1, std::span<const int> aln2, float cutoff);

// ---- Principal axes and lines ------------------------------------------------

// Inertia tensor (column by column) of n points of unit mass where they
// stand; all 0 when n < 1.
void inertia(const float* x, const float* y, const float* z, int n, std::span<float, 9> tensor);

// Least-squares line through n >= 2 points: centres x, y, z in place and
// returns the centroid, the ends (the projections of the first and the last
// point) and the unit direction from the first end to the last. Ends that
// coincide are an internal fault of the caller and end the process.
struct line_fit {
  std::array<float, 3> direction{};
  std::array<float, 3> first_end{};
  std::array<float, 3> last_end{};
  std::array<float, 3> centroid{};
};
line_fit lsqlin(float* x, float* y, float* z, int n);
// lsqlin for point sets that may have no direction: false, leaving the
// direction unnormalised, when the two ends lie less than min_line_length
// apart (coincident points among them); the points are centred either way.
inline constexpr float min_line_length = 1.0e-6f;
bool lsqlin_checked(float* x, float* y, float* z, int n, line_fit& out);

// ---- Superposition along an alignment, atoms paired by name -----------------

// One structure for fitxyz: coordinates, atom names (one per atom) and the
// first atom of each residue (one per residue).
struct fixed_structure {
  const float* x;
  const float* y;
  const float* z;
  std::span<const FixedText<4>> atmnam;
  std::span<const int> iatmr1;
  int natm() const { return static_cast<int>(atmnam.size()); }
  int nres() const { return static_cast<int>(iatmr1.size()); }
};
// The same for the structure that fitxyz moves.
struct moving_structure {
  float* x;
  float* y;
  float* z;
  std::span<const FixedText<4>> atmnam;
  std::span<const int> iatmr1;
  int natm() const { return static_cast<int>(atmnam.size()); }
  operator fixed_structure() const { return {x, y, z, atmnam, iatmr1}; }  // NOLINT: a moving structure reads as a fixed one
};

// The cutoffs and switches of one fitxyz pass (distances in angstroms).
struct fitxyz_settings {
  bool fit = true;                  // superpose; false: compare where they stand
  float pair_cutoff = 0.0f;         // A: a pair within A after the fit counts as close
  float difference_cutoff = 0.0f;   // B: point pairs whose distances differ by at most B
  float neighbour_cutoff = 0.0f;    // C: dpsdif looks at point pairs closer than C
  bool pair_distance = false;       // pair only atoms within A where they stand
  std::string_view reference_atom;  // blank: no reference-atom test
  float reference_cutoff = 0.0f;    // D: largest distance of the two reference atoms
  bool refine = false;              // try the local-segment refinement
};

// One pass of the superposition of structure 2 on structure 1 over the
// atoms of aligned residues (aln1[k], aln2[k] residue indices; 0 or less a
// gap; an index beyond a structure's residues counts as a gap). Selected
// atoms of structure 1 (picatm, one per atom) are paired with the first
// atom of the same name in the aligned residue of structure 2 that passes
// good_position; a name repeated among the selected atoms of one residue is
// message 410 and not paired. All pairs are fitted (fitr), optionally
// replaced by a better fit built on conserved segments, and measured;
// posdif and dpsdif (one value per alignment position, -999 where nothing
// was measured) profile the fit of all pairs; a caller that does not want
// them passes two empty spans, and they are not computed. When `fit`, every
// atom of structure 2 is finally moved by the resulting R and t.
fit_statistics fitxyz(const fitxyz_settings& settings, const fixed_structure& s1, const moving_structure& s2,
                      std::span<const int> aln1, std::span<const int> aln2, std::span<const logical> picatm,
                      std::span<float> posdif, std::span<float> dpsdif);

// The acceptance test of a name-matched candidate pair (atom a of residue
// r1 of structure 1, atom c of residue r2 of structure 2): with the
// pair-distance criterion, a and c lie within A; else, with a reference
// atom name, both residues have that atom and the two lie within D; else
// accepted.
bool good_position(bool pair_distance, const fixed_structure& s1, const fixed_structure& s2, int r1, int r2, int a,
                   int c, std::string_view reference_atom, float pair_cutoff, float reference_cutoff);

// Distance RMS of every window of 2h + 1 consecutive pairs (window w holds
// pairs w .. w + 2h and is centred on pair w + h, 1-based); none when n < 2h + 1.
struct window_profile {
  std::vector<float> drms;
  std::vector<int> centre;
};
window_profile get_drms_profile(int n, const float* x1, const float* y1, const float* z1, const float* x2,
                                const float* y2, const float* z2, int h);

// Grows a superposition (state: R, t, centroids, RMS in rms_after and the
// statistics within A and B) by refitting on exactly the pairs that it
// brings within A, as long as that raises their number, at most 20 times.
// Set 2 is the set before any move.
void maximize_eqvpos(int n, const float* x1, const float* y1, const float* z1, const float* x2, const float* y2,
                     const float* z2, float pair_cutoff, float difference_cutoff, fit_statistics& state);

// Looks for a superposition of the pairs built on a run of at least 31
// windows of 11 pairs whose distance RMS is at most 1.2; a segment fit
// that brings more pairs within A than `state` replaces it, and the last
// such replacement is grown by maximize_eqvpos. Nothing when `fit` is false.
void refine_local_fit(bool fit, int n, const float* x1, const float* y1, const float* z1, const float* x2,
                      const float* y2, const float* z2, float pair_cutoff, float difference_cutoff,
                      fit_statistics& state);

}  // namespace trv::fit_routines
