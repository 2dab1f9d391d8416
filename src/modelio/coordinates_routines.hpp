// Services on the atoms of a model or structure.
#pragma once

#include "objects/memory_coordinates.hpp"

namespace trv::coordinates_routines {

// Records a change of the atoms: raises nchange by one.
void coordinates_mark_dirty(coordinates& cd);

}  // namespace trv::coordinates_routines
