// Atom radii of the analysis commands: the CHARMM atom type of every atom
// of a model (from the residue topology, or from the atom name when no
// topology has been read) and the radius of every atom type in the radii
// library's column of the topology's submodel.
//
// Shared by the accessibility step of write_data and the volume commands,
// which report under their own routine names. Failures write their
// numbered message and throw trv::Failure.
//
//   Array<std::int32_t, 1> types;
//   atom_radii::type_atoms({natm, atmnam, iresatm, irestyp}, libs, "volume", types);
//   Array<float, 1> table;
//   atom_radii::radius_table(libs, radii_factor, "volume", table);
#pragma once

#include "objects/array.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::atom_radii {

// The atoms of a model as the typing reads them.
struct atom_names {
  int natm = 0;
  std::span<const FixedText<4>> atmnam;     // per atom
  std::span<const std::int32_t> iresatm;    // residue of each atom (1-based)
  std::span<const std::int32_t> irestyp;    // residue type of each residue
};

// types(i) := the index in the radii library's atom-type list of atom i
// (1-based array of at least one element). Warns with 637 when no residue
// topology has been read; fails with the typing's message at the first
// atom that cannot be typed, or with 247 for a type the list lacks.
void type_atoms(const atom_names& atoms, const libraries& libs, std::string_view routine,
                Array<std::int32_t, 1>& types);

// table(t) := radius of atom type t in the column of the topology's
// submodel, times `radii_factor`, for t = 1..natmtyp. A submodel outside
// 1..nvdwset fails with 873.
void radius_table(const libraries& libs, float radii_factor, std::string_view routine, Array<float, 1>& table);

}  // namespace trv::atom_radii
