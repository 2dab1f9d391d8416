// The residue-type table of a `libraries` object: the one-letter code map
// and the name lookups and appends used while structure files are read.
//
// Types are indices 1..nrestyp into the per-type arrays of the record. They
// are only ever appended, so indices held in models and alignments stay
// valid for the life of the object. A name matches a PDB name field when it
// occurs there as a whole blank-delimited word, case-sensitively.
#pragma once

#include "objects/memory_libraries.hpp"
#include "runtime/string_routines.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::residue_type_routines {

// Rebuilds `ichrtab` from the one-letter codes of types 1..nrestyp: each
// code maps to the lowest type that has it, other codes to 0; then the
// name index of the look-up tables from the PDB names of those types.
void build_restyp_mapping(libraries& libs);

// Empties the name index (before the table is read anew).
void forget_residue_names(libraries& libs);

// The types of the name index that hold `name` as a whole word, and the
// first type after those the index covers (nrestyp + 1 when the name can
// match nothing). Without a usable index (none, out of date, or a name of
// several words) no types and 1.
struct named_types {
  std::span<const std::int32_t> types;
  int next = 1;
};
named_types indexed_types(const libraries& libs, std::string_view name);

// The lowest type t whose PDB names hold `name` as a whole word
// (string_routines::indexw(brkres(t), name) > 0) and for which accept(t)
// is true; 0 when none. Types are visited in increasing order.
template <class Accept>
int find_named_type(const libraries& libs, std::string_view name, Accept&& accept)
{
  const named_types found = indexed_types(libs, name);
  for (const std::int32_t t : found.types)
    if (accept(static_cast<int>(t))) return t;
  for (int t = found.next; t <= libs.nrestyp; ++t)
    if (string_routines::indexw(libs.brkres(t).padded(), name) > 0 && accept(t)) return t;
  return 0;
}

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
