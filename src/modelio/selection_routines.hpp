// Atom selections of a model for evaluation and optimisation: the
// destructors of the two selection records (objects/selections.hpp).
#pragma once

#include "objects/selections.hpp"

namespace trv::selection_routines {

// Releases inds and picatm where allocated; the counts stay. Freeing a
// selection again is harmless.
void free_energy_selection(energy_selection& sel);
// Releases inds where allocated; the counts stay.
void free_optimize_selection(optimize_selection& sel);

}  // namespace trv::selection_routines
