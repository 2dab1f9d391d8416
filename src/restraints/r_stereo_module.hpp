// Stereochemical restraints: one restraint per force-field entry that
// matches a bond, angle, dihedral or improper of the model topology.
//
// Bonds, angles and impropers get harmonic restraints (form 3) on their
// distance, angle or dihedral, with the standard deviation of the entry's
// force constant (restraint_routines::for2st); dihedrals get cosine
// restraints (form 7) of the entry's multiplicity, phase + 180 degrees and
// force constant. Atoms are matched by their CHARMM type names against the
// parameter tables of the `libraries` record, in topology order or
// reversed; the entry name "X" is a wildcard for dihedrals and impropers
// only. Cysteine SG-SG bonds, CB-SG-SG angles and CB-SG-SG-CB dihedrals go
// to the disulfide groups 18, 19 and 20.
//
// A missing entry is invented from the model's current geometry (607, 440)
// and appended to the tables of the `libraries` record, so later internal
// coordinates of the same types, in this call and later ones, use it:
// bonds k 300 and the current length, angles k 60 and the current angle,
// impropers k 60 and the current dihedral, dihedrals k 10, multiplicity 3
// and the phase that puts the cosine's minimum at the current dihedral.
// An internal coordinate with an atom of the undefined type "UNDF" (a
// residue copied from a template without a topology) is the exception: its
// invented entry restrains it alone, to its own current value, and is not
// kept, since the type says nothing about the chemistry of the atoms.
// Before that, an internal coordinate over more than one residue (the link
// of such a residue to its chain neighbours), and every dihedral (the
// residue's torsions, which its conformation turns about), is looked up
// with the types that the topology entry of each undefined atom's residue
// type gives an atom of that name (N NH1, C C, ...), so a link and a
// torsion get the force field's values; it is invented only when some
// undefined atom has no such type (a residue type without a topology
// entry, a name the entry lacks). The residue's own bonds, angles and
// impropers keep the template's geometry.
//
// The restraints are appended, not picked (the restraint-making command
// picks them). An entry that cannot make a restraint (603, 604) is refused
// before anything of its restraint is appended; restraints made before it
// stay.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"
#include "runtime/fixed_text.hpp"

#include <span>
#include <vector>

namespace trv::r_stereo_module {

// The four kinds of internal coordinate, in the order they are made.
enum class ic_kind { bond = 1, angle = 2, dihedral = 3, improper = 4 };

struct switches {
  bool bonds = false, angles = false, dihedrals = false, impropers = false;
};

// Appends the restraints of every switched-on kind of the model topology
// whose atoms are all selected (`selected`: atom i at index i - 1), or at
// least `min_selected_atoms` of them; then message 606 with the restraint
// count before and after and the number made per kind. Fails with 596 for a
// topology atom outside the model, 439 when an entry must be invented for
// a model without residues, 603 and 604 for unusable entries.
void r_stereo(switches which, int min_selected_atoms, model& mdl, std::span<const logical> selected,
              libraries& libs);

// The indices of the entries of `kind` matching the CHARMM type names
// `types`: bonds and angles the first exact match; dihedrals every exact
// match in table order, or failing that every wildcard match; impropers the
// first exact match, or failing that the first wildcard match.
std::vector<int> get_ic_for_rsr(ic_kind kind, std::span<const FixedText<4>> types, const parameters& prm);

// Disulfide class of an internal coordinate: 2 for SG-SG, 3 for CB-SG-SG
// (either way round), 4 for CB-SG-SG-CB, when every atom lies in a
// cysteine; 1 otherwise.
int idisulfide(std::span<const int> atoms, const model& mdl);

}  // namespace trv::r_stereo_module
