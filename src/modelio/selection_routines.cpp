// Atom selections of a model for evaluation and optimisation.
#include "modelio/selection_routines.hpp"

namespace trv::selection_routines {

void free_energy_selection(energy_selection& sel)
{
  sel.inds.release();
  sel.picatm.release();
}

void free_optimize_selection(optimize_selection& sel) { sel.inds.release(); }

}  // namespace trv::selection_routines
