// Atom picking by keywords: a new atom selection of a model from a sphere
// around one atom, from a segment of residues (a residue range or the
// loops of an alignment), or from spheres around every atom of such a
// segment, filtered by residue and atom type and added to (or removed
// from) the current selection; and the listing of the residue segments
// that hold selected atoms.
//
//   pick_atoms_module::pick_options o;
//   o.radius = 6.0f;
//   o.central_residue = "INDEX";
//   o.central_atom = "17";
//   o.search_type = "SPHERE";
//   o.selection_status = "INITIALIZE";
//   o.choose_from = "ALL";
//   const auto picked = pick_atoms_module::pick_atoms(mdl, current, o, libs);
//   pick_atoms_module::dispsel(picked.residue_flags, mdl.cd, mdl.seq, libs);
//
// Keywords are matched as whole blank-delimited words in upper case;
// residue names (4-character CHARMM names) and atom names are matched as
// whole words exactly as written.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace trv::pick_atoms_module {

struct pick_options {
  float radius = 0.0f;                // sphere radius; an atom at exactly this distance is left out
  std::string_view central_residue;   // "INDEX", or a residue identifier ("10:A")
  std::string_view central_atom;      // the atom index after "INDEX", else atom names
  std::string_view res_types;         // STD HET BLK ALL or CHARMM residue names
  std::string_view atom_types;        // MNCH SDCH ALL or atom names ("O" also admits "OT1")
  std::string_view selection_mode;    // RESIDUE: a matched atom brings in its whole residue
  std::array<float, 5> slab{};        // lower and upper z offset from the centre (both inclusive), dx, dy, dz
  std::string_view search_type;       // SPHERE, SPHERE_SEGMENT, or anything else for the segment itself
  std::string_view selection_status;  // INITIALIZE (start empty), REMOVE (unselect matched atoms)
  std::string_view segment_start;     // a residue identifier (none found: residue 1), or LOOPS
  std::string_view segment_end;       // a residue identifier (none found: the last residue)
  std::string_view choose_from;       // ALL: candidates are all atoms, else the current selection
  const alignment* aln = nullptr;     // loops of its last entry for LOOPS (none: no loop residues)
  int insertion_margin = 0;           // residues added on each side of an insertion
  int deletion_margin = 0;            // residues around a deletion (see get_next_deletion)
  int min_loop_length = 0, max_loop_length = 0;  // insertions kept by their widened length
};

struct picked_atoms {
  std::vector<logical> mask;       // one per real atom: selected
  std::vector<int> atoms;          // the selected atoms, ascending
  std::vector<int> residue_flags;  // one per residue: -1 when it holds a selected atom, else 0
};

// Runs the search over the model's real atoms, starting from `current`
// (1-based atom numbers; entries outside 1..natm are passed over), logs
// its settings as notes and message 462 (the number selected), and
// rebuilds list and residue flags from the mask. Writes warnings 580
// (INITIALIZE with REMOVE: the selection ends empty), 460 (no residue or
// invalid index for the centre) and 461 (no listed atom name in the
// centre's residue); after 460 or 461 no search runs and the starting
// selection is returned. Never fails.
picked_atoms pick_atoms(const model& mdl, std::span<const int> current, const pick_options& options,
                        const libraries& libs);

// Logs the runs of consecutive residues whose flag is set (runs go on
// across chain breaks): a title, column titles, one line per run (first
// and last residue as number, ":" and chain character and CHARMM name;
// the run length), then an empty line.
void dispsel(std::span<const int> residue_flags, const coordinates& cd, const sequence& seq,
             const libraries& libs);

}  // namespace trv::pick_atoms_module
