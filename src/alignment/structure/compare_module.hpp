// The structure comparison command: compares the template structures of
// every entry of an alignment, pair by pair along the alignment.
//
// The command reads every entry's atom file, superposes entries 2..n onto
// entry 1 (FIT) and reports in the log: the list of structures, the
// superposition settings, the position RMS matrix R and the distance RMS
// matrix D over all pairs (upper triangle the RMS, lower the number of
// pairs within the cut-off), the sequence identity table, per dihedral
// type the angle RMS matrix, the main-chain and dihedral class
// substitution tables and, with OUTPUT LONG, a residue-by-residue listing
// of the last three entries. On request it writes R or D as a distance
// matrix file and the plot files "posdif.kplt" (variability of the VARATOM
// atoms per position), "dpsdif.kplt" (pairwise distance RMS per position),
// "poscmp.kplt" (displacement of every entry from entry 1 per position)
// and "dihs.kplt" (the angles of the last two entries), in the current
// directory.
//
// The templates are changed in place: entries 2..n superposed onto entry
// 1 (with FIT), the angles of the symmetric side chains folded into 0..180
// degrees (defined ones only), dihedral and main-chain classes, idsta1 the
// VARATOM atom of each residue, and an entry without code named by its
// number in seven columns. Failures write their numbered message and throw
// trv::Failure; what was changed or written before stays.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::compare_module {

struct settings {
  bool fit = true;                        // superpose entries 2..n onto entry 1 first
  std::string_view fit_atoms = "CA";      // atom names of the superposition and the RMS values; ALL: every atom
  int variability_function = 1;           // 1: spread around the average; otherwise mean pairwise displacement
  std::string_view output = "SHORT";      // words of "SHORT LONG RMS DRMS", at least one
  std::span<const float> rms_cutoffs;     // position, distance, then one angle cut-off per dihedral type
  float contact_shell = 6.0f;             // distance limit of the per-position distance comparison
  bool plot_files = false;                // write the four plot files
  std::string_view matrix_file;           // distance-matrix file for OUTPUT RMS or DRMS
  std::string_view varatom = "CA";        // atom of the per-position average and variability
  bool refine_fit = false;                // refine the superposition on a core of the pairs
  // The dihedral library as the command sees it: the type count (the cut-off
  // count must be this + 2), the class count C and the type names.
  int dihedral_types = 9;
  int dihedral_classes = 0;
  std::span<const FixedText<4>> dihedral_names;
};

// The command. Fails with 587 (no entries or positions), 662/663 for
// OUTPUT, 348 (cut-off count not the type count + 2), 223 (the main-chain
// classes or the dihedral classes do not fit the substitution tables:
// more than 5 main-chain classes, C + 1 above the class capacity), the
// template readers' messages and 282, 284 (VARATOM search) and the file
// layer's messages for the matrix and plot files. 349 (no entry has
// VARATOM at a position) is a warning. 343 opens and 344 closes the report.
void compare(alignment& aln, const io_data& io, const settings& s, libraries& libs);

// The variability value written to "posdif.kplt": first for function 1,
// else second.
float varfun(float first, float second, int function);
// 0 for an undefined real (-999.0, 9999.0, 9999.9), the value otherwise.
float chk999(float value);

}  // namespace trv::compare_module
