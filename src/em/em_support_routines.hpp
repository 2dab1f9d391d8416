// Preparation of an attached density map for the density-fit term of an
// evaluation series.
//
// Stand-in: the density-fit term is not in this library yet, so the
// preparation only counts its calls (the evaluation set-up's callers and
// tests can see that it ran); it reads and changes nothing.
#pragma once

#include <span>

namespace trv {
struct density;
struct model;
struct libraries;
}  // namespace trv

namespace trv::em_support_routines {

// Prepares `map` for evaluations of `mdl` over the selected atoms.
void allocate_em(density& map, const model& mdl, std::span<const int> selected, const libraries& libs);

// Calls of allocate_em in this process.
int allocate_em_calls();

}  // namespace trv::em_support_routines
