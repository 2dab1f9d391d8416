// Services on the atoms of a model or structure.
#include "modelio/coordinates_routines.hpp"

namespace trv::coordinates_routines {

void coordinates_mark_dirty(coordinates& cd) { ++cd.nchange; }

}  // namespace trv::coordinates_routines
