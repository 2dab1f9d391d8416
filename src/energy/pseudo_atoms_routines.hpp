// Pseudo atoms of a model: points computed from a few real atoms (gravity
// centres and hydrogen-like constructions) that follow the real atoms.
// Here: their place in the atom list of the model (`psdjob`). The record is
// the model's `pseudo_atoms` part (objects/memory_pseudo_atoms.hpp).
//
// Pseudo atom k (1-based) is atom natm + k of the model, so the atom count
// including pseudo atoms is natm + npsd. Every command that changes a
// model's real atoms, topology, restraints or pseudo atoms calls `psdjob`
// afterwards.
#pragma once

#include "objects/memory_model.hpp"

namespace trv::pseudo_atoms_routines {

// Appends the model's pseudo atoms after its real atoms: cd.natmtot
// becomes natm + npsd (the per-atom arrays grow, with 20 atoms to spare,
// when they are too short); pseudo atom k, atom natm + k, gets the name
// "PSD ", the element "X ", the atom type 0 and the residue of its first
// defining atom. Coordinates are not touched. A definition whose first
// defining atom is not a real atom of the model (the model changed under
// it) gets residue 0; its callers report such definitions.
void psdjob(model& mdl);

}  // namespace trv::pseudo_atoms_routines
