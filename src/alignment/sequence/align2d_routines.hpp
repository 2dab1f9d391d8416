// The structure-dependent gap function: from the template structures of
// an alignment, the per-position structural profile (make_aln_prof) and
// the gap matrix M(p, q) that the position-dependent kernel
// (compare_routines::align_vargp, alignment/sequence/compare_vargp.hpp) multiplies
// by the gap introduction penalty (calc_gapdst).
//
// An entry has a template structure when its structure has been read
// (structure::struc_read); its per-residue data are the secondary-structure
// codes `isstruc`, the accessibility `acc` (percent) and the main-chain
// bend `curvn` (degrees). A residue counts as helix or strand by the
// segment rule of getdata_routines::sstyp.
//
// M(p, q), 1 <= p <= q <= npos, prices a gap whose last aligned position
// before it is p and whose next one after it is q: the mean template CA-CA
// distance between p and q beyond an offset, raised to a power, and the
// environment over p..q (mean burial and straightness, the lowest helix
// and strand fractions), each with its weight. Row 0 prices leading gaps
// by the first position's environment, column npos + 1 trailing gaps by
// the last one's.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"

#include <cstdint>
#include <span>

namespace trv::align2d_routines {

// prof(p, 1..4) for p = 1..npos over entries 1..nseq: the fractions of
// structured residues at p that count as helix (1) and as strand (2), the
// mean burial 1 - acc / 100 (3) and the mean straightness 1 - bend / 180
// (4), accessibility clipped to 0..100 and bend to 0..180. A position
// without structured residues gets 0 in all four. A residue beyond its
// structure's per-residue data counts as unstructured. npos must not
// exceed the position capacity.
void make_aln_prof(alignment& aln, std::int32_t npos, std::int32_t nseq);

// The weights and distance settings of calc_gapdst.
struct gap_function {
  float c_burial = 0.0f;  // mean burial over the gap
  float c_strand = 0.0f;  // lowest strand fraction over the gap
  float c_dist = 0.0f;    // distance term
  float c_helix = 0.0f;   // lowest helix fraction over the gap
  float c_bend = 0.0f;    // mean straightness over the gap
  float c_extra = 0.0f;   // mean of the caller's per-position term
  float d_off = 0.0f;     // distance offset, Angstrom
  float d_pow = 1.0f;     // distance exponent
};

// Fills m, resized to 0..maxaln + 1 in both indices, for positions 1..npos
// over entries 1..nseq from the profile that make_aln_prof left in
// aln.prof:
//   M(p, q) = c_dist * max(0, d - d_off)^d_pow + 1 + c_burial * sum(prof 3) / L
//             + c_bend * sum(prof 4) / L + c_helix * min(prof 1) + c_strand * min(prof 2)
//             [+ c_extra * sum(extra) / L]
// over k = p..q, L = q - p + 1, d the mean CA-CA distance of the
// structured entries with a CA at both positions (15 when none). Other
// cells are 0 but M(0, k) and M(k, npos + 1), k = 1..npos + 1, which hold
// c_burial * prof 3 + 1 + c_bend * prof 4 of the first and of the last
// position (1 when npos is 0). `extra`, when not empty, holds one value
// per position (at least npos).
// Side effect: every structured entry's idsta1(r) is the index of the CA
// atom of residue r (0 without one). A failing lookup (a residue whose
// first atom lies outside the structure's atoms: message 284) fails before
// m is touched; a missing CA is warning 285.
// Sums and minima run over q for each p, in increasing q, so the cost is
// npos^2 (times the structured entries for the distances).
void calc_gapdst(const gap_function& f, std::int32_t npos, std::int32_t nseq, Array<float, 2>& m, alignment& aln,
                 std::span<const float> extra = {});

}  // namespace trv::align2d_routines
