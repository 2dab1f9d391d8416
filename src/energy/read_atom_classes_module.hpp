// Reading an atom-classes file into the atom classes of a
// `group_restraints` record.
//
// The file is split into tokens by GLib's scanner in its default
// configuration: blanks, tabs and newlines separate tokens, "#" starts a
// comment to the end of the line, "/* ... */" is a comment, names are
// quoted ('literal' or "with escapes"). Two statements, keywords in any
// letter case:
//
//   ATMGRP 'C1'              starts class C1 (classes numbered from 1)
//   ATOM 'ALA' 'CB'          adds member (residue ALA, atom CB) to it
//
// A file replaces the classes of the record; capacities never shrink
// (they grow to max(3/2 of the old value, the need)). An ATOM before the
// first ATMGRP, an atom name of two or more characters starting with "+"
// or "-", or any token out of place stops the read with one logged error;
// the classes and members completed before it stay and are counted.
#pragma once

#include "objects/memory_group_restraints.hpp"
#include "runtime/trv_file.hpp"

namespace trv::read_atom_classes_module {

// Reads the rest of the open file into `classes`, the atom classes of
// `gr`. Returns 0 on success, 1 on failure (the reason is in the error
// record).
int read_atom_classes_(group_restraints& gr, atom_classes& classes, trv_file* fh);

}  // namespace trv::read_atom_classes_module
