// A random compact region of a model: a seed atom drawn among the atoms
// whose value exceeds a threshold, grown one atom at a time by the
// qualifying atom nearest the centroid of the region so far.
//
//   make_region_module::make_region(biso, x, y, z, atmacc, 20.0f, 30, libs.ranstate);
#pragma once

#include "objects/random_state.hpp"

#include <span>

namespace trv::make_region_module {

// The qualifying atoms are those whose value is strictly above
// `threshold` (Q of them, in index order). Draws the seed uniformly among
// them (advancing `state`), then adds size - 1 atoms, each the qualifying
// atom not yet taken with the smallest squared distance to the centroid of
// those taken (the first of equally near ones). `result` becomes 1.0 on the
// region and 0.0 everywhere else; note 646 gives the size, the seed atom
// and the sum of the region's values. Fails with 647 (size, Q), `result`
// and `state` untouched, when Q < size or no atom qualifies. All spans hold
// one value per atom.
void make_region(std::span<float> result, std::span<const float> x, std::span<const float> y,
                 std::span<const float> z, std::span<const float> values, float threshold, int size,
                 random_state& state);

}  // namespace trv::make_region_module
