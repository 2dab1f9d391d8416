// Generating and patching the topology of a model: segment generation
// (genseg: a chain's residues, atoms, bonded lists, internal coordinates and
// terminal patches), the atoms of a topology entry (addatms), the explicit
// and automatic bonded lists and the partner table (getfs, mkilst, autgen),
// the internal coordinates (addics, mkint), their renumbering (picren) and
// patches (patch). The renumbering steps of a patch are patch_routines.
//
// A model's topology grows chain by chain: every genseg appends one chain
// after those already generated, then rebuilds the partner table and, by the
// topology's AUTO flags, all angles and dihedrals of the whole model. A patch
// adds, re-types and deletes atoms and renumbers the model so that the atoms
// of every residue stay contiguous; names, residues, atom types, classes and
// charges move with the atoms, while coordinates and velocities stay at
// their array positions and nothing is set for appended atoms. Per-atom
// data held elsewhere (restraints, pseudo atoms, idihres) no longer match
// after a patch until the caller rebuilds them.
//
// Atom names of topology entries are atom specifications relative to a
// residue list (atom_residue_atoms.hpp): "CA", "-C", "+N", "2:SG". While a
// patch is applied, the atoms it appended (from `first_appended` on) follow
// the model's last atom, outside their residue's range: lookups search a
// residue's range among the earlier atoms, then the appended atoms by their
// residue.
//
// Failures write their numbered message and throw trv::Failure; nothing is
// rolled back, but every count stays at most its capacity. The checks that
// are cheap (residue lists, patch names, residue positions of a patch's
// records, residue types of a chain) run before anything changes.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_vector.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::patch_module {

// ---- Segment generation -----------------------------------------------------------

// Appends one chain of `types.size()` residues of the given types to the
// model: residues numbered by their model index with blank insertion codes
// and a blank chain identifier, the atoms of each type's topology entry (or,
// for a type without one, of the read `templates` aligned to the residue in
// `aln`, whose entry `target` is the chain's sequence), the explicit bonded
// lists (mkilst), the partner table with the automatic angles and dihedrals
// (autgen), the internal coordinates (mkint), with `terminal_patches` the
// first and last patches of the connected part of the chain, then refills
// idihres and writes the summary note. A chain that receives no atom (no
// residues) is discarded and the call ends without error. A type below 1
// fails with 260 and a template or target index outside the alignment with
// 247, both before anything changes.
void genseg(bool terminal_patches, std::span<const int> templates, int target, model& mdl, const topology& top,
            std::span<const int> types, alignment& aln, const libraries& libs);

// Steps 1-5 of genseg: opens the chain and gives its residues their types,
// numbers and atoms. Returns false when the chain was discarded.
bool mktop(std::span<const int> templates, int target, model& mdl, std::span<const int> types, const topology& top,
           alignment& aln, const libraries& libs);

// Gives residue r (without topology) the atoms of the template residues
// aligned to it. r and its target entry residue take the type of the last
// read template with a residue there; then, template by template, the
// residues of that type give each atom whose name r does not have yet, with
// the undefined atom type and charge 0. Templates whose residue has another
// type give nothing and are named in one warning (927). Fails with 717 when
// r is beyond the alignment positions, 299 for a template atom outside its
// structure and 631 when no template supplies an atom.
void addblkatms(int r, std::span<const int> templates, int target, model& mdl, alignment& aln,
                const libraries& libs);

// ---- Atoms of a topology entry ------------------------------------------------------

// The atoms of `entry` (a residue_type, or the residue_type part of a
// patch_type). Plain mode (`lookup` false; one residue, else 247): every
// atom appended to the residue, named by the first 4 characters of its
// name. Lookup mode: each ATOM name is an atom specification relative to
// `residues`; an atom that exists changes in place, a missing one is
// appended to the residue the atom specification selects (outside the model:
// 247). Either way the atom gets the entry's atom type, that type's element,
// its atom class (0 without attached group restraints) and charge. The atom
// capacity grows to the new count + 20 when needed.
void addatms(std::span<const int> residues, bool lookup, const residue_type& entry, model& mdl,
             const libraries& libs, const topology& top);

// ---- Explicit bonded lists ----------------------------------------------------------

// One bonded list of a model: n atoms per feature in list(1..n, k), its
// count and capacity.
struct feature_list {
  Array<std::int32_t, 2>& list;
  std::int32_t& count;
  std::int32_t capacity;
};

// The n names of one record are atom specifications relative to
// `residues`: appends the feature to `out` when all its atoms exist. A name
// "UNDF" skips the record; a full list fails with 223 ("MAXBND"). A missing
// atom drops the record with three warning lines, except for the peptide
// bond ("C +N", or the improper "C CA +N O") of the model's last residue,
// dropped silently; a peptide bond to a following HETATM residue that is no
// modified amino acid is dropped with the HETATM warning. `type` (a residue
// type or a patch number) only labels the warnings; `first_appended` is the
// first atom a patch in progress appended (0: none).
void getf(std::span<const int> residues, int type, std::span<const std::string_view> names, feature_list out,
          const model& mdl, const libraries& libs, int first_appended = 0);
// getf for records 1..nrec of a name table (n names per record) of an entry.
void getfs(std::span<const int> residues, int type, const Array<FixedText<7>, 2>& names, int n, int nrec,
           feature_list out, const model& mdl, const libraries& libs, int first_appended = 0);
// The explicit bonds, impropers, angles and dihedrals of every residue of
// the model's last chain, from its type's entry, in four passes.
void getfsn(model& mdl, const topology& top, const libraries& libs);
// Grows the four capacities for the last chain, runs getfsn and writes the
// "mkilst" note.
void mkilst(model& mdl, const topology& top, const libraries& libs);

// True for the peptide records: the bond "C", "+N" and the improper "C",
// "CA", "+N", "O".
bool is_peptide_bond(std::span<const std::string_view> names);
// True when the peptide bond of the one residue i of `residues` is to be
// skipped: i is not the model's last residue, residue i + 1 has a HETATM
// type, and it has no atom "CA" or one whose element is neither blank nor
// "C" (no modified amino acid).
bool next_residue_not_modres(std::span<const int> residues, const model& mdl, const libraries& libs);

// ---- Partner table and automatic lists ------------------------------------------------

// Rebuilds the partner table natc/iatc from the bonds (always), then the
// angles when `angles` and the dihedrals when `dihedrals`, growing their
// capacities as needed. A list whose flag is false keeps its features.
void autgen(model& mdl, bool angles, bool dihedrals);
// The partner table of `nbond` bonds over `natm` atoms, at most m partners
// each: 299 for an atom outside 1..natm, 471 for an atom with more than m.
void mkbnds(const Array<std::int32_t, 2>& bonds, int nbond, int natm, Array<std::int32_t, 1>& natc,
            Array<std::int32_t, 2>& iatc, int m);
// Every angle i-j-k of the partner table, each once (unqang); replaces the
// angle list. Past the capacity the angles are only counted (nangle may
// then exceed maxangle), or with `report_overflow` fail with 223 ("MAXANG")
// keeping the angles stored.
void mkangs(model_topology& topo, int natm, bool report_overflow);
// Every dihedral p-a-b-q over the bonds a-b (p != q, p != b, q != a);
// replaces the dihedral list; overflow as mkangs ("MAXDIH").
void mkdihs(model_topology& topo, bool report_overflow);
// True when exactly one of j < i, k < j, i < k holds: the orientation in
// which the angle i-j-k is kept. i == j or j == k (an atom bonded to
// itself) fails with 247.
bool unqang(int i, int j, int k);

// ---- Internal coordinates -------------------------------------------------------------

// Appends to the model's IC vector every IC record of `entry` whose atoms,
// found relative to `residues` (0 when missing), pass accic.
void addics(std::span<const int> residues, model& mdl, const residue_type& entry, int first_appended = 0);
// addics for every residue of the model's last chain with its type's entry.
void mkint(model& mdl, const topology& top);
// An IC record is kept when one of its bonds has both atoms: i-j or k-l, or
// for an improper record i-k or k-l.
bool accic(bool improper, int i, int j, int k, int l);

// ---- Renumbering ----------------------------------------------------------------------

// 0 for 0, table[old - 1] for old in 1..table.size(); else 247.
int newind(int old, std::span<const std::int32_t> table);
// Every atom index of every IC entry through newind.
void picren(std::span<const std::int32_t> table, intcoor& ic);

// ---- Patches --------------------------------------------------------------------------

// Applies the patch `name` (a PRES entry of `top`) to the model residues
// `residues` (position k of the patch is residues[k - 1]): atoms, IC
// entries, bonded features, deletions, renumbering, partner table and
// automatic lists, notes; "DISU" also records the pair (lower index first)
// in iss. Fails before anything changes with 582 (no atoms), 283 (a
// residue position beyond the list, "DISU" with fewer than two residues),
// 247 (a residue, or a patch atom's residue, outside the model) and 482 (an
// unknown patch name). "DISU" on a recorded pair writes 481 and changes
// nothing; on residues that are not both CYS it warns (408) and applies.
void patch(std::span<const int> residues, std::string_view name, model& mdl, const topology& top,
           const libraries& libs);

}  // namespace trv::patch_module
