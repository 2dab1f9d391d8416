// Random displacement of a selection of a model's atoms and rigid bodies.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <span>

namespace trv::randomize_xyz_module {

// With |deviation| below 1.2e-6: message 499, nothing changes and nothing
// is drawn. Otherwise checks the atom list (596, a failure changing
// nothing), writes 498, moves the rigid bodies that hold a listed atom
// (their draws first), then for each other listed atom, in increasing
// index order and once however often listed, draws x, y, z from the
// random state of `libs`: a positive deviation d (496) adds a uniform shift
// within +-d per axis (+-min(0.5, d) for TYR PHE TRP HIS HSD HSE HSP), a
// negative one (497) puts the atom anywhere in the cube of half-width |d|
// about the origin. Atoms at -999.0 are moved like any other.
void randomize_xyz(model &mdl, std::span<const int> atoms, float deviation,
                   libraries &libs);

} // namespace trv::randomize_xyz_module
