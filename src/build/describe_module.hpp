// A description of every entry of an alignment, written to the log: where
// its cysteines are and its net charge, and for an entry with a read
// structure its disulfide bridges (SG-SG below 2.5 Angstrom), its peptide
// bonds whose omega deviates from 180 degrees by more than 30, and its
// chain breaks (CA-CA above 5.0 Angstrom, each shown with the residues up
// to three before and after the first residue of the break).
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"

namespace trv::describe_module {

// Reads the structures of the template entries and their dihedral angles,
// sets each structure's idsta1 and idsta2 to the CA and SG atom of every
// residue, then writes one report per entry and a closing empty record.
// Fails, before writing any report, with 587 (no entries or positions), the
// message of the atom-file search or of the template reader (288 when the
// file found does not exist) or the atom finder's message; a failing
// bridge search (299) stops the report where it was.
void describe(alignment& aln, const io_data& io, libraries& libs);

}  // namespace trv::describe_module
