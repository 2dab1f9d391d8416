// Reading a restraints file into a model: restraints (picked once the file
// is read), excluded pairs, real arrays, symmetry segments, pseudo atoms
// and rigid bodies are appended; nothing already there changes.
//
// The record letter is the first character of a line's first token ("T"
// header, "A" array, "R" restraint, "E" excluded pair, "S" symmetry
// segment, "P" pseudo atom, "B" rigid body, "#" or blank: nothing). A
// failing line writes its message and stops the file: the records before
// it stay, nothing of the failing record stays counted, and the file's
// restraints are not picked. After the last line every atom index the file
// added must lie within the model's real and pseudo atoms, and the
// defining atoms of its pseudo atoms within the real atoms (message 333);
// otherwise everything the file added is taken back.
//
// Spline restraints (form 10) with their values in the record get their
// derivative values (and, in one dimension, their end slopes) computed
// again, so their grids must allow it (check_routines::chk_rsr_spline_grid);
// a spline whose single parameter names an "A" record of the file refers
// to that array, shifted by the arrays the set held before.
#pragma once

#include "modelio/check_routines.hpp"
#include "objects/memory_model.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <span>

namespace trv::read_restraints_module {

// Reads the whole file (the first line must not hold "USER" within 80
// characters: message 703), picks the restraints added and writes message
// 304 with the totals. ierr 0 on success, 1 on failure.
void read_restraints(trv_file* fh, model& mdl, int& ierr);

// The record loop; message 307 (restraints, excluded pairs, pseudo atoms
// added) on success.
void rdcsr2(trv_file* fh, model& mdl, int& ierr);

// One record each; `pos` is the position after the record's first token.
// On failure ierr = 1 with the record's counts left as they were.
void read_restraint(restraints& rsr, const GString* line, int pos, int array_offset,
                    const check_routines::rsr_limits& limits, int& ierr);
void read_excluded_pair(restraints& rsr, const GString* line, int pos, int& ierr);
// A pseudo-atom definition is checked before it is stored
// (pseudo_atoms_routines::check_definition against the `n_real` real
// atoms: kind, count, defining atoms).
void read_pseudo_atom(pseudo_atoms& psd, const GString* line, int pos, int n_real, int& ierr);
void read_symmetry(const GString* line, symmetry& sym, int pos, int& ierr);
void read_parameter_array(const GString* line, realvec& array, int& ierr);

// True when the next line holds "USER" within its first 80 characters;
// the line is put back. False at the end of the file.
bool rsrtyp(trv_file* fh, int& ierr);

// The first pseudo atom with exactly the defining atoms `atoms` in order
// (for no atoms, the first with npsdef 0); 0 when there is none.
int ifndpsd(std::span<const int> atoms, const pseudo_atoms& psd);

}  // namespace trv::read_restraints_module
