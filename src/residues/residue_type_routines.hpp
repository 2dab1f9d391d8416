// The residue-type table of a `libraries` object: the one-letter code map
// and the name lookups and appends used while structure files are read.
//
// Types are indices 1..nrestyp into the per-type arrays of the record. They
// are only ever appended, so indices held in models and alignments stay
// valid for the life of the object. A name matches a PDB name field when it
// occurs there as a whole blank-delimited word, case-sensitively.
#pragma once

#include "objects/memory_libraries.hpp"

#include <string_view>

namespace trv::residue_type_routines {

// Rebuilds `ichrtab` from the one-letter codes of types 1..nrestyp: each
// code maps to the lowest type that has it, other codes to 0.
void build_restyp_mapping(libraries& libs);

// The lowest type whose PDB names include `name` and whose HETATM flag is
// `hetatm`; failing that the lowest type with the name; 0 when none.
int find_residue_het(const libraries& libs, std::string_view name, bool hetatm);

// The lowest type with this HETATM flag, CHARMM name, one-letter code and
// PDB name (as a whole word); 0 when none.
int find_residue_type(const libraries& libs, std::string_view code, std::string_view name,
                      std::string_view charmm_name, bool hetatm);

// Appends a type (each text cut or blank-padded to its field, parent the
// default type), growing the table by half when full; returns its index.
int add_residue_type(libraries& libs, std::string_view code, std::string_view name,
                     std::string_view charmm_name, bool hetatm);

}  // namespace trv::residue_type_routines
