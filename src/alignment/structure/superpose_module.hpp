// The superpose command: moves MODEL2 onto MODEL by least-squares
// superposition of equivalent atoms and reports how well the two agree.
//
// Equivalent residues come from the alignment (entry 1 is MODEL, entry 2
// MODEL2) or, when it has no positions, residue i of one model is paired
// with residue i of the other. Before the fit, the coordinates of symmetric
// side-chain atom pairs of MODEL2 (OD1/OD2 of aspartate, ...) are exchanged
// wherever that does not raise the residue's deviation from MODEL. One
// fitxyz pass follows, optionally repeated on the pairs within the distance
// cutoff. MODEL is never changed; MODEL2's coordinates change in place.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <array>
#include <span>
#include <string_view>

namespace trv::superpose_module {

// Every setting comes from the caller; there are no defaults.
struct superpose_settings {
  bool do_superposition = true;            // false: identity, statistics only
  bool refine_local_substructures = false;  // let the first fit search local segments
  bool refine_equivalences = false;        // refit on the pairs within the cutoff (with do_superposition)
  float distance_cutoff = 0.0f;            // the pair, difference and neighbourhood cutoffs of fitxyz
  std::string_view swap_residue_codes;     // one-letter codes to try swapped; blank: none
  std::string_view anchor_atom_name;       // reference atom of the first fit; blank: none
  float anchor_distance = 0.0f;            // largest distance of the two reference atoms
};

// The results in the order of the report.
struct superpose_result {
  float rms_before = 0.0f;          // RMS before superposition
  float rms_after = 0.0f;           // RMS after superposition
  float drms = 0.0f;                // DRMS
  std::array<float, 9> rotation{};  // row by row: element 3(i-1)+j is R(i, j)
  std::array<float, 3> translation{};
  int npairs = 0;                   // aligned equivalent positions (atom pairs)
  int ndistances = 0;               // npairs (npairs - 1) / 2, at most the largest 32-bit integer
  int n_cutoff = 0;                 // pairs within the cutoff
  int n_dist_cutoff = 0;            // pair distances within the cutoff
  float rms_cutoff = 0.0f;          // cutoff RMS after superposition
  float drms_cutoff = 0.0f;         // cutoff DRMS
};

// Superposes mdl2 onto mdl; picatm holds one flag per atom of mdl and
// `nselected` is the number of atoms the caller selected (reported only).
// Fails, before anything changes, with 336 for an alignment that has
// positions but fewer than two entries, with 340 when an entry's residue
// count differs from its model's, and with 247 when a coordinate of either
// model is not a finite number.
superpose_result superpose(const alignment& aln, const model& mdl, model& mdl2, std::span<const logical> picatm,
                           int nselected, const superpose_settings& settings, const libraries& libs);

// The swap stage: for each residue of mdl whose one-letter code is among
// `codes`, exchanges the symmetric atom pairs of the same residue of mdl2
// and keeps the exchange when it does not raise the residue's RMS
// deviation (message 356). Models of different residue or atom counts are
// left alone (360); a first-atom (358) or atom-name (357) mismatch ends the
// stage, keeping the swaps made so far. Changes only mdl2's coordinates.
void match(const model& mdl, model& mdl2, std::string_view codes, const libraries& libs);

// Applies the symmetric pairs of residue type `type` to the n atoms of one
// residue (arrays starting at its first atom); other types change nothing.
void swapats(float* x, float* y, float* z, std::span<const FixedText<4>> names, int type);

// Exchanges the coordinates of the first atoms named `name1` and `name2`
// among `names` when both are there.
void swapat(float* x, float* y, float* z, std::span<const FixedText<4>> names, std::string_view name1,
            std::string_view name2);

}  // namespace trv::superpose_module
