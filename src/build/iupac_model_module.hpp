// IUPAC names of the symmetric side-chain atom pairs of PHE, TYR, ASP, GLU
// and ARG: where the deciding dihedral lies outside -90..90 degrees, the
// paired atoms exchange coordinates so that the atom named ...1 is the one
// that makes the dihedral small.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <span>
#include <string_view>

namespace trv::iupac_model_module {

// The dihedral of four atoms in degrees (-180..180); -999.0 when an index
// is below 1 or the dihedral is degenerate.
float get_iupac_dihedral(std::span<const float> x, std::span<const float> y,
                         std::span<const float> z, int natm,
                         std::span<const int, 4> atoms);

// Exchanges the atoms `name1` and `name2` of residue r with all their
// per-atom values but names and elements. Returns false, writing warning
// 397, when the residue lacks either of them.
bool swap_dihedral(std::string_view name1, std::string_view name2, int r,
                   model &mdl);

// Residues of types 1..20 in order: TYR and PHE decide by chi2 (CD1/CD2,
// CE1/CE2, and with a submodel of 2 or less HD1/HD2, HE1/HE2; else 397),
// ASP by chi2 (OD1/OD2), GLU by chi3 (OE1/OE2), both exchanged only with a
// submodel above 2 (else 397), ARG by CD-NE-CZ-NH1 (NH1/NH2, and with a
// submodel of 2 or less HH11/HH12, HH21/HH22). An undefined deciding
// dihedral is warning 638; an exchanged residue writes 483, 485, 486 or
// 487, and 484 when its dihedral stays outside -90..90.
void iupac_model(model &mdl, const libraries &libs);

} // namespace trv::iupac_model_module
