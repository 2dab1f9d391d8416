// The fast RMSD command: the root-mean-square deviation of models after
// their optimal superposition, without forming the rotation.
//
// Only the main-chain atoms N, CA, C and O of every residue count, residue
// i of one model against residue i of the other (no alignment). The optimal
// deviation comes, in double precision, from the eigenvalues of M M^T, M
// the 3 x 3 correlation matrix of the centred coordinates, found in closed
// form as the roots of its characteristic cubic. The sign of det(M) is not
// examined, so a mirror image scores as well as the model itself. The
// models are only read.
#pragma once

#include "objects/memory_model.hpp"

#include <span>

namespace trv::fast_rmsd_module {

// For each model j = 2..m, writes the deviation of model j from model 1 (in
// angstroms) to `result` and logs it beside the deviation without
// superposition; after the call `result` holds the value for the last
// model, and a list of fewer than two models leaves it untouched. Fails
// with 697 when the residue counts differ, with 582 for models without
// residues, and with 696 (residue, model) for the first residue that lacks
// one of the four atoms or has one at -999 or not finite.
void fast_rmsd(std::span<const model* const> models, float& result);

}  // namespace trv::fast_rmsd_module
