// The align3d command: aligns the two structures of a two-entry alignment
// by their coordinates.
//
// Each refinement run alternates the least-squares superposition of entry
// 2 onto entry 1 (fit_routines::fit2xyz over the representative atoms that
// FIT_ATOMS picks, one per residue) with dynamic programming on the
// distances between representative atoms (or 20 - 20/(1 + 5 d^2) with
// ALIGN3D_TRF), until the first column of the rotation and the number of
// pairs within the cut-off settle (3 to 30 cycles). With MULTIPLE_STARTS
// the command also refines from three ungapped starts (N-termini,
// C-termini and centres matched) and keeps the alignment with the most
// aligned residue pairs (a tie keeps the earlier one), then runs once more
// from it. A reporting run logs its statistics, rebuilds caln and invaln
// and builds the framework of both entries in entry slot 3 (nseq stays 2),
// which the vertical report lists.
//
// Entry 1 never moves; entry 2's coordinates are left superposed onto it.
// Failures write their numbered message and throw trv::Failure, leaving
// what was done: moved coordinates, a partly refined alignment, filled
// idsta1.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"

#include <cstdint>
#include <string_view>

namespace trv::align3d_module {

// The command's settings, in the order of its argument list.
struct settings {
  std::int32_t off_diagonal = 100;   // band width of the dynamic programming
  std::int32_t overhang = 0;         // end overhang; must be below off_diagonal
  bool local_alignment = false;
  float matrix_offset = 0.0f;        // added to every cost in local alignment
  float gap_open = 0.0f;             // gap introduction penalty (angstroms)
  float gap_extend = 1.75f;          // gap extension penalty; twice it is the cut-off
  bool realign = true;               // false: only superpose along the given alignment
  std::string_view fit_atoms = "CA";  // names that pick each residue's representative atom
  bool align3d_trf = false;          // transformed distance cost
  std::string_view output = "LONG";  // words of "SHORT LONG VERY_LONG", at least one
  bool multiple_starts = false;
};

// The best alignment found so far: columns 1 and 2 (positions by 2), its
// number of positions and its count of aligned residue pairs.
struct best_alignment {
  Array<std::int32_t, 2> ialnb;
  std::int32_t naln = 0;
  std::int32_t count = 0;
};

// The command. Fails with 587 (no entries or positions), the option
// parser's 662/663 for OUTPUT, 316 (OFF_DIAGONAL not above OVERHANG), 319
// (not two entries), the template readers' messages and 282, 284, 296 (a
// fit of fewer than 3 atom pairs) and the dynamic programming's; 317
// (ALIGN3D_TRF with gap penalties other than 0 and 10) and 320 (REALIGN
// off) are notes, and the command goes on.
void align3d(alignment& aln, const io_data& io, const settings& s, libraries& libs);

// One refinement run from the current alignment and coordinates; writes
// the report (and the framework, and with `vertical` the vertical report)
// when `report` is set. `naligned` receives the aligned residue pairs of
// the last cycle, `drms` the distance RMS of all atom pairs of the last fit.
void inialign3d(bool report, bool vertical, std::int32_t& naligned, alignment& aln, const settings& s, float& drms,
                const libraries& libs);

// An ungapped start: residues 1..N1 of entry 1 at positions s1.., residues
// 1..N2 of entry 2 at s2..; the other positions of both columns are gaps;
// naln = max(s1 + N1 - 1, s2 + N2 - 1), the capacity raised when needed.
void initaln(alignment& aln, std::int32_t s1, std::int32_t s2);

// Stores columns 1 and 2, the number of positions and `count` as the best.
void bstaln(const alignment& aln, std::int32_t count, best_alignment& best);

// Sizes the buffer to the alignment's position capacity by 2, keeping its
// contents.
void align3d_alloc(const alignment& aln, Array<std::int32_t, 2>& ialnb);

}  // namespace trv::align3d_module
