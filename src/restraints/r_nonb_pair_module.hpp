// Static non-bonded restraints: soft-sphere lower bounds (form 1, group
// 5), Lennard-Jones terms (form 5, group 6) and Coulomb terms (form 6,
// group 7) between the atom pairs that are close in the model's current
// coordinates, appended to the restraint set and picked. Unlike the pairs
// of the dynamic pair list they are never rebuilt.
//
// The call rebuilds the model's exclusion hash (every exclusion, or only
// the 1-4 pairs when those alone are asked for) and leaves it so. Atom
// types index the radius and Lennard-Jones tables only after they are
// checked against the number of atom types of the `libraries` record
// (597): a topology generated with another record cannot read outside
// them.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"

namespace trv::r_nonb_pair_module {

struct switches {
  bool sphere = false, lennard = false, coulomb = false;
  bool only14 = false;       // restrain only the pairs at the ends of a dihedral
  bool inter_chain = false;  // pairs of atoms in different chains too
};

// For every selected real atom i (selection order) and every atom j > i:
// j selected too unless NONBONDED_SEL_ATOMS is 1 or more; the pair
// excluded when `only14`, not excluded otherwise; one chain unless
// `inter_chain`; closer than CONTACT_SHELL; residue separation
// D = res(j) - res(i) (|D| unless `signed_span`) within the restraint
// set's span range. Then the switched-on terms: the bound
// (R(ti) + R(tj)) RADII_FACTOR with sd 1.0 (R the first radius set of the
// library), the Lennard-Jones A and B of the type pair when both are
// non-zero, the two charges when both are non-zero. Writes the settings
// and counts report at the end. Fails with 275 (positive well depth)
// before any pair, 597 for an atom type outside 1..natmtyp.
void r_nonb_pair(switches which, bool signed_span, const energy_data& ed, const libraries& libs, model& mdl,
                 const energy_selection& sel);

// True when atoms i and j lie closer than `cutoff`.
bool atdstf(int i, int j, const float* x, const float* y, const float* z, float cutoff);

}  // namespace trv::r_nonb_pair_module
