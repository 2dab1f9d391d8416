// The GBSA solvation term as a plug-in energy term (energy/user_terms):
// its data, its creation, evaluation and release, and the reading of its
// per-atom-type parameters from a solvation library (the layout of
// rdlib_routines::rdsolv; shipped as trvlib/solvation.lib).
//
// The parameters are read at the first evaluation with a `libraries`
// object and again whenever the term is evaluated with another one. The
// term records that object only after a read that succeeded, so a failed
// read is tried again at the next evaluation and partly read arrays are
// never used. The computation is e_gbsa_module.
//
//   energy_term* t = gbsa_term::trv_gbsa_create(ed.user_terms, 0, 33, "${LIB}/solvation.lib", 1, 8.0f);
#pragma once

#include "energy/e_gbsa_module.hpp"
#include "energy/user_terms.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct libraries;

namespace gbsa_term {

// The data of one GBSA term.
struct gbsa_data {
  const libraries* libs = nullptr;  // the libraries the parameters were read for; null before
  gbsa_neighbors* nbl = nullptr;    // the term's own neighbour list
  std::string file;                 // solvation library
  int column = 1;                   // parameter set, from 1
  float cutoff = 0.0f;              // neighbour cutoff, Angstrom
  std::vector<float> radius;        // per atom type of `libs`
  std::vector<float> nonpolar;      // per atom type: the selected parameter
};

// Makes the term data (no parameters yet, an empty neighbour list) and
// links the term at `position` of the list with the group and the cutoff.
energy_term* trv_gbsa_create(energy_term*& head, int position, int group, std::string_view file, int column,
                             float cutoff);

// The term's evaluation and free functions (energy_term_eval_func and
// energy_term_free_func). Evaluation returns 1 when the parameters cannot
// be read, else the status of the score.
int gbsa_eval(void* data, void* model, int deriv, const int* atoms, int n, float* energy, float* dx, float* dy,
              float* dz, void* accumulator, void* energy_data, void* libraries);
void gbsa_free(void* data);

// Reads the radius and the parameter of set `column` of every atom type
// from `file`, which must list exactly the atom types of `libs` in their
// order (229, 223 "MAXATMTYP", 628, 630 and the reader's messages). The
// output is replaced only on success.
void trv_gbsa_read_library(std::string_view file, std::vector<float>& radius, std::vector<float>& nonpolar,
                           int column, const libraries& libs);

// The energy of the model's real atoms through e_gbsa_module::e_gbsa.
float trv_gbsa_score(model& mdl, bool deriv, std::span<const int> atoms, float* dx, float* dy, float* dz,
                     const energy_data& ed, std::span<const float> radius, std::span<const float> nonpolar,
                     float cutoff, gbsa_neighbors& nbl, int& status);

gbsa_neighbors* trv_gbsa_neighbor_new();
void trv_gbsa_neighbor_free(gbsa_neighbors* nbl);

}  // namespace gbsa_term
}  // namespace trv
