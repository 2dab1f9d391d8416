// The orientation-dependent SOAP term: every atom carries doublets,
// directions to partner atoms of its residue or a neighbouring one named
// by the library's tuple classes. Each pair of the dynamic pair list that
// passes the pair filter (e_soap_pair_module) adds, for every combination
// of a doublet of its first atom with one of its second, the value of a
// six-dimensional histogram indexed by the distance, two angles, a
// dihedral angle and the two tuple classes. The potential is a step
// function: the term has energy only, and its gradient is zero.
//
// Binning (get_soap_bin) truncates toward zero, so a value less than one
// bin width below the first bin lands in bin 0; a dihedral of 180 degrees
// or more is binned as 179.999. A partner named with "+" or "-" is looked
// up in the next or previous residue of the model without regard to chain
// ends (a chain's last residue may find the next chain's first). Doublets
// and filter data are cached per model and rebuilt when the model's
// coordinates or sequence change counter moves.
#pragma once

#include "energy/e_soap_pair_module.hpp"
#include "energy/soap_library.hpp"
#include "energy/user_terms.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace trv {

struct libraries;
struct model;

namespace e_soap_od_module {

struct soap_doublet {
  int partner;  // 1-based atom
  int tuple;    // 0-based tuple class
};

// Atom i owns doublets end[i - 1] .. end[i] - 1 (0-based, end[0] = 0);
// end has natm + 1 entries.
struct soap_doublet_assignment {
  std::vector<int> end;
  std::vector<soap_doublet> doublets;
  int seq_change = 0, cd_change = 0;
};

// The doublets of the model, cached under the library's address.
const soap_doublet_assignment& soap_doublets_for_model(const soap_library::soap_od_library& lib, model& mdl,
                                                       const libraries& libs);

// The bin of `value`: (value - first) x inverse width truncated toward
// zero; -1 when it is not below `bins` (or not a number).
int get_soap_bin(float value, float first, float inverse_width, int bins);

// The energy over the model's dynamic pair list.
float e_soap_od(const model& mdl, const soap_library::soap_od_library& lib, const soap_doublet_assignment& doublets,
                void* accumulator, const e_soap_pair_module::soap_pair_filter_model& fm);

energy_term* trv_soap_od_create(energy_term*& head, int position, int group, std::string_view file, int& status);

int soap_od_eval(void* data, void* model, int deriv, const int* atoms, int n, float* energy, float* dx, float* dy,
                 float* dz, void* accumulator, void* energy_data, void* libraries);

}  // namespace e_soap_od_module
}  // namespace trv
