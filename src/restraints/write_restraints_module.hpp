// Writing a model's restraints file: the header line, the real arrays, the
// picked restraints in picked-list order, the excluded pairs, the symmetry
// segments, the pseudo atoms and the rigid bodies, one line each.
//
// Reals use "%9.4f"; a record holding a value >= 100000 or <= -10000 uses
// "%14.4g" for all of its values instead. A cubic spline whose parameters
// lie in the set is written without its derivative values, which the
// reader computes again. Writes never stop early: a failed write is noticed
// only after the last record.
#pragma once

#include "objects/memory_model.hpp"
#include "objects/memory_pseudo_atoms.hpp"
#include "objects/memory_restraints.hpp"
#include "objects/memory_symmetry.hpp"
#include "runtime/trv_file.hpp"

#include <span>

namespace trv::write_restraints_module {

// The header line of the current file version.
inline constexpr const char* header_line = "TARVESSE5 VERSION: TARVESSE FORMAT";

// Writes the whole file; ierr 1 when a write of the file failed (the file
// layer's message is written then), 0 otherwise.
void write_restraints(trv_file* fh, const model& mdl, int& ierr);

// One record each.
void write_restraint(trv_file* fh, const restraints& rsr, int i);
void write_parameter_array(trv_file* fh, const realvec& array);
void write_excluded_atom(trv_file* fh, const restraints& rsr, int k);
void write_pseudo_atom(trv_file* fh, const pseudo_atoms& psd, int k);
void write_symmetry(trv_file* fh, const symmetry& sym, int k);

// True when a value is >= 100000 or <= -10000 (false for no values).
bool bignumb(std::span<const float> values);

}  // namespace trv::write_restraints_module
