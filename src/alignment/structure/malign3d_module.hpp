// The malign3d command: aligns and superposes all structures of an
// alignment against a framework, their average structure, held in entry
// slot nseq + 1 (nseq does not change).
//
// Outer cycles alternate a fit cycle (every entry superposed onto the
// framework of the positions where all entries have a residue, the
// framework rebuilt, until it moves less than 0.00001, at most 20 passes)
// with an alignment step: entry k = 2..nseq is aligned by dynamic
// programming on the distances from its representative atoms to the
// framework of entries 1..k-1 (every position of theirs), and merged into
// the multiple alignment (entry 1 receives its gaps through the merges).
// With REALIGN the outer cycle runs 3 to 20 times, until the framework
// size settles; without, once, and the alignment stays as it came (the
// caller's alignment of entries 2..nseq otherwise serves only the first
// fit cycle). The fit cycle pairs framework points by order when a
// rebuild drops positions; both cycles end silently at their limit of 20.
//
// Every entry, entry 1 included, is left superposed onto the last
// framework. Failures write their numbered message and throw trv::Failure,
// leaving what was done (moved coordinates, a partly merged alignment, a
// framework).
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"

#include <cstdint>
#include <string_view>

namespace trv::malign3d_module {

// The command's settings, in the order of its argument list.
struct settings {
  std::int32_t off_diagonal = 100;    // band width of the dynamic programming
  std::int32_t overhang = 0;          // end overhang; must be below off_diagonal
  bool local_alignment = false;
  float matrix_offset = 0.0f;         // added to every cost in local alignment
  float gap_open = 0.0f;              // gap introduction penalty (angstroms)
  float gap_extend = 1.75f;           // gap extension penalty; twice it is the cut-off
  bool realign = true;                // false: one fit cycle, the alignment kept
  std::string_view fit_atoms = "CA";  // names that pick each residue's representative atom
  std::string_view output;            // at most one word of "SHORT LONG VERY_LONG"
  bool write_whole_pdb = false;       // fitted files as transformed copies of the atom files
  bool current_directory = true;      // fitted files in the current directory
  bool write_fit = false;             // write the superposed structures at the end
  std::string_view old_extension = ".pdb";
  std::string_view new_extension = "_fit.pdb";
};

// The command. Fails with 587 (no entries or positions), 662 for OUTPUT,
// 316 (OVERHANG not below OFF_DIAGONAL; or, in the alignment step,
// positions unequal to framework residues), the template readers'
// messages and 282, 284, 296 (a fit of fewer than 3 pairs), 247 (a merged
// position without residues) and the fitted-file writer's. One entry
// (327) and an initial framework of fewer than 3 residues (328, 329) end
// the command without error.
void malign3d(alignment& aln, const io_data& io, const settings& s, libraries& libs);

}  // namespace trv::malign3d_module
