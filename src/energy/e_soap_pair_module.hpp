// The SOAP pair term, a statistical distance potential: every pair of the
// model's dynamic pair list whose two atoms have classes and that passes
// the library's pair filter adds a cubic spline through the library's
// distance histogram of that class pair (centred on the bins; linear
// extrapolation beyond the first and last bin centres).
//
// The pair filter, shared with the orientation-dependent term: a chain
// filter (same chain only, or other chain only) and a filter on the number
// of covalent bonds between the two atoms. Bond separations come from
// per-residue bond graphs of the 20 standard residue types built from the
// library's bond classes; between residues of one chain the route runs
// C(i) - N(i+1) and three bonds per residue in between, and, with the
// disulfide flag, may cross a disulfide bridge (SG atoms closer than 2.5
// Angstrom when the filter data were built). Filter data and classes are
// cached per model and rebuilt only when the model's coordinates or
// sequence change counter moves; atoms moving alone keep them (and keep
// the disulfides found).
#pragma once

#include "energy/soap_library.hpp"
#include "energy/user_terms.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct energy_data;
struct libraries;
struct model;

namespace e_soap_pair_module {

// Bond graph of one standard residue type: atom name -> index ("N" 0,
// "C" 1, the others in order of appearance) and the separations (-1: no
// path), n x n.
struct soap_residue_bonds {
  std::vector<std::string> names;
  std::vector<int> separation;
  int index_of(std::string_view name) const;
  int at(int a, int b) const { return separation[static_cast<std::size_t>(a * static_cast<int>(names.size()) + b)]; }
};

struct soap_disulfide {
  int sg1, sg2;    // 0-based atoms
  int res1, res2;  // 0-based residues
};

// Per model and filter (cached under the filter's address).
struct soap_pair_filter_model {
  std::vector<int> types;                     // per real atom: index in its residue type's graph, -1 none
  std::vector<soap_residue_bonds> residues;   // graphs of residue types 1..20 (built once)
  bool graphs_built = false;
  std::vector<soap_disulfide> disulfides;
  std::vector<int> chain_of;                  // per residue (0-based): its chain, -1 none
  int seq_change = 0, cd_change = 0;
};

// The filter data of the model, built or refreshed.
soap_pair_filter_model& soap_pair_filter_for_model(const soap_library::soap_pair_filter& filter, model& mdl,
                                                   const libraries& libs);

// True when the pair of 0-based atoms i, j passes the filter.
bool soap_pair_filter_ok(const model& mdl, int i, int j, const soap_pair_filter_model& fm,
                         const soap_library::soap_pair_filter& filter);

// Covalent bonds between the 0-based atoms, -1 when unknown or in
// different chains.
int soap_get_bond_separation(const model& mdl, int i, int j, const soap_pair_filter_model& fm,
                             const soap_library::soap_pair_filter& filter);

// The pair energy over the model's dynamic pair list; with gx, gy, gz (all
// atoms, not cleared) the gradient is added. A failed form evaluation
// stops the sum with status 1.
float e_soap_pair(bool deriv, const energy_data& ed, model& mdl, float* gx, float* gy, float* gz,
                  const soap_library::soap_pair_library& lib, std::span<const int> classes, void* accumulator,
                  const soap_pair_filter_model& fm, int& status);

// Reads (or shares) the library and links a term with its cutoff; status
// 1 and nothing linked when the library cannot be read.
energy_term* trv_soap_pair_create(energy_term*& head, int position, int group, std::string_view file, int& status);

int soap_pair_eval(void* data, void* model, int deriv, const int* atoms, int n, float* energy, float* dx, float* dy,
                   float* dz, void* accumulator, void* energy_data, void* libraries);

}  // namespace e_soap_pair_module
}  // namespace trv
