// Atom specifications and atom lookup, and the small atom queries that many
// commands share (part of the module atom_residue_routines; the residue
// names and identifiers are in residues/atom_residue_routines.hpp).
//
// Library data name atoms relative to residues. An atom specification is
//   [n:][offset]name
// where "n:" (n >= 1 decimal digits, not 0) picks the n-th residue of a
// residue list the caller gives (the first when absent), the offset prefix
// moves from it ("-" previous, "+" next, "#" two on, "*" none) and the name
// is matched as a whole word against atom names. Examples: "CA", "-C",
// "2:+N", "*HB1"; "1HB" is a name, and so is "0:CA" (a zero number is no
// number). A specification is the whole declared text, blanks included: a
// text shorter than 4 characters is refused (247).
//
// The lookups work on plain arrays, so the same code serves a model's
// coordinates, a topology entry under construction and the atom lists of
// segment generation: atom names `names` (atom i is names[i - 1]), the first
// atom of each residue `iatmr1` and the residue of each atom `iresatm`
// (1-based values, 0-based spans). A lookup that finds nothing returns atom
// 0; a residue outside the model is no error ("-C" of the first residue).
#pragma once

#include "objects/memory_atom_classes.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_parameters.hpp"
#include "runtime/fixed_text.hpp"

#include <span>
#include <string>
#include <string_view>

namespace trv::atom_residue_routines {

// ---- Specification parsing and lookup ---------------------------------------

// The parts of a specification: the atom name (trailing blanks dropped), the
// residue number n (0 when absent) and the offset (-1, 0, 1 or 2).
struct atom_spec {
  std::string name;
  int residue = 0;
  int offset = 0;
};

// An atom found by a specification: the atom (0 when none), the residue it
// was searched in and the atom name.
struct atom_hit {
  int atom = 0;
  int residue = 0;
  std::string name;
};

// Splits a specification; no residue is resolved. Fails with 247 for a text
// shorter than 4 characters.
atom_spec atmparse2(std::string_view spec);

// Parses and resolves the residue: residues[max(n, 1) - 1] + offset, in
// atom_spec::residue. Fails with 247, and with 283 (list length, first
// residue of the list) when n, or the first residue, is beyond the list.
atom_spec atmparse(std::string_view spec, std::span<const int> residues);

// The first atom of the resolved residue r, searched in its range
// iatmr1(r)..iatmr2(r), whose name matches; atom 0 when r is outside
// 1..nres or nothing matches.
atom_hit iatint(std::string_view spec, std::span<const FixedText<4>> names, int natm, std::span<const int> iatmr1,
                std::span<const int> residues, int nres);

// As iatint, scanning all atoms in order for one of residue r (atom lists
// not grouped by residue).
atom_hit i2atint(std::string_view spec, std::span<const FixedText<4>> names, int natm, std::span<const int> iresatm,
                 std::span<const int> residues, int nres);

// atoms[k] = the atom of specs[k], by i2atint when `scan_all`, else by
// iatint. Returns true when every atom was found. A specification starting
// with a blank fails with 247; the atoms written before it stay.
bool fndatms(std::span<const FixedText<4>> names, std::span<const int> iresatm, std::span<const int> iatmr1,
             int natm, int nres, std::span<const std::string_view> specs, std::span<int> atoms,
             std::span<const int> residues, bool scan_all);

// The first atom of residue r (1..nres, the caller's guarantee) whose name
// matches; 0 when none.
int indxatm(std::string_view name, int r, std::span<const FixedText<4>> names, std::span<const int> iatmr1, int nres,
            int natm);

// indxatm on the coordinates' atoms; 0 when r is outside 1..nres.
int find_atom_name(const coordinates& cd, int nres, int r, std::string_view name);
// find_atom_name with a name relative to residue r: one beginning with "+"
// is looked up in residue r + 1, one beginning with "-" in r - 1 (chain
// ends are not considered).
int find_atom_relative(const coordinates& cd, int nres, int r, std::string_view name);

// atoms[r - 1] = the atom of that name in residue r, or 0, for r = 1..nres.
// Fails with 284 when a residue's first atom is outside 1..natm. When a
// main-chain name is missing from some residues, writes 285 (found, nres,
// name) and succeeds.
void fndatmi(int nres, int natm, std::span<const FixedText<4>> names, std::span<const int> iatmr1,
             std::string_view name, std::span<int> atoms);

// "name:residue identifier": the atom named before the first ":" in the
// residue the rest identifies (iresind, searching after residue `start`);
// `residue` receives that residue (0 when none). Atom 0 when the residue or
// the atom is not found. Fails with 278 when ":" is missing or first.
int indxatm2(std::string_view text, const coordinates& cd, const sequence& seq, int& residue, int start = 0);

// atoms[k] = indxatm2(texts[k]); returns true when every atom was found.
// Stops at the first text without ":" (278); later atoms are not set.
bool indxatm2n(std::span<const std::string_view> texts, const coordinates& cd, const sequence& seq,
               std::span<int> atoms);

// ---- Residue and atom queries -------------------------------------------------

// Last atom of residue r: natm for the last residue, else iatmr1(r + 1) - 1.
int iatmr2(std::span<const int> iatmr1, int nres, int natm, int r);
// Atoms of residue r.
int natmres(std::span<const int> iatmr1, int r, int nres, int natm);
// True for the main-chain names O OT1 OT2 OXT C CA N (as a whole word).
bool mnch_atom(std::string_view name);

// Mean B factor over the atoms of residue r that are not main-chain atoms,
// and their number; mean 0 when there are none.
struct biso_mean {
  float mean = 0.0f;
  int count = 0;
};
biso_mean sidechain_biso(int r, std::span<const float> biso, std::span<const int> iatmr1,
                         std::span<const FixedText<4>> names, int natm, int nres);

// CHARMM atom-type name of atom i: chmatm(t) of its type t; "UNDF" when i
// is outside 1..natm or t outside 1..natmtyp.
FixedText<4> atmchm(int i, int natm, std::span<const int> types, const libraries& libs);
// True when i is in 1..natm and its type is not the undefined type.
bool atdefined(int i, std::span<const int> types, int natm);
// Position of the CHARMM atom-type name in chmatm (whole word), 0 if absent.
int iacrmtyp(std::string_view name, const libraries& libs);

// Names equal (trailing blanks ignored).
bool atmeqvf(std::string_view name1, std::string_view name2);
// name1 is the wildcard "X" or the names are equal.
bool atmxeqv(std::string_view name1, std::string_view name2);
// Numbers, insertion codes and chains all equal.
bool reseqv2(int number1, char inscode1, std::string_view chain1, int number2, char inscode2,
             std::string_view chain2);
// Numbers and insertion codes equal, chains equal or either of them "@".
bool reseqv3(int number1, char inscode1, std::string_view chain1, int number2, char inscode2,
             std::string_view chain2);

// Reports how two atom-name lists differ: 245 (second count, first count)
// when the counts differ, else 246 (i, both names) at the first i where the
// second list's name is not a whole word of the first's. No failure.
void compatm(std::span<const FixedText<4>> names1, std::span<const FixedText<4>> names2, int n1, int n2);

// Exchanges the per-atom values of atoms a and b of one residue of the
// model: coordinates, occupancy, B factor, accessibility, charge,
// velocities, derivatives and neighbour count; with `names` also the atom
// names, elements, atom types and atom classes. Two atoms of different
// residues end the run (an internal error of the caller).
void swap_atoms(int a, int b, bool names, model& mdl);

// ---- Atom classes ---------------------------------------------------------------

// Class of an atom of residue type t (0: any residue) from the class table:
// the iatmgrp of the first entry whose residue pattern is "*" or the
// residue's CHARMM name ("BLK " outside 1..nrestyp; any when t is 0) and
// whose atom pattern is "*" or the atom name (or the name is "*"). No
// match gives 0, with warning 286 unless the residue type is a HETATM type
// or the atom is a hydrogen.
int iatmcls(int t, std::string_view atom_name, std::string_view element, const atom_classes& table,
            const libraries& libs);
// Classes of every atom of the model into classes[0..natm - 1]: by residue
// type, then the atoms of both residues of each disulfide pair of the
// model's list (iss) under the residue name "CSS" (atmclass_disulfide).
// Without a class table every class is 0.
void atmcls(const model& mdl, std::span<int> classes, const atom_classes* table, const libraries& libs);
// Only the disulfide step of atmcls; pairs naming residues outside the
// model are skipped.
void atmclass_disulfide(const model& mdl, std::span<int> classes, const atom_classes& table, const libraries& libs);

// ---- Guards before a command works on a model ---------------------------------

// Fails with 582 under the caller's routine name when the model has no atoms.
void require_model(const model& mdl, std::string_view routine);
// True when the model topology holds a bond, angle, dihedral or improper.
bool model_has_topology(const model& mdl);
// True when bond, angle or dihedral parameters are held.
bool parameters_read(const parameters& prm);

}  // namespace trv::atom_residue_routines
