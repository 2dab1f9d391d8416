// The SOAP accessibility term, a one-body statistical potential: each
// listed atom that has a class adds the table value of its class at the
// bin of its fractional solvent accessibility (area / (4 pi r^2), r its
// van der Waals radius). The accessibility of all atoms is computed afresh
// by psa_routines at every evaluation (probe 1.4, slices 0.1 Angstrom).
// The potential is a step function: energy only, zero gradient; no pair
// list. The library is read at the first evaluation, and again at the
// next one after a failed read.
#pragma once

#include "energy/soap_library.hpp"
#include "energy/user_terms.hpp"

#include <span>
#include <string_view>

namespace trv {

struct libraries;
struct model;

namespace soap_access_module {

// Accessible area (square Angstrom) of every real atom (access[i - 1])
// for the surface type. Atom types come from the residue topology (247
// for a type outside the radii library); radii from the topology's
// submodel column (873).
void trv_soap_get_access(const model& mdl, const libraries& libs, int surface_type, std::span<float> access);

// area / (4 pi r^2) of real atom i (1-based), in double precision rounded
// to single; 0 for a radius of 0.
float get_fractional_access(const model& mdl, const libraries& libs, int i, float area);

// Links the term (no reading, cutoff 0).
energy_term* trv_soap_access_create(energy_term*& head, int position, int group, std::string_view file);

int soap_access_eval(void* data, void* model, int deriv, const int* atoms, int n, float* energy, float* dx, float* dy,
                     float* dz, void* accumulator, void* energy_data, void* libraries);

}  // namespace soap_access_module
}  // namespace trv
