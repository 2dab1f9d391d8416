// Plug-in energy terms: contributions to the objective function that are
// not stored as restraints (the solvation and statistical-potential terms
// and any term the embedding program supplies), kept as a singly linked
// list in evaluation order whose head is the first member of an
// `energy_data`.
//
// Each term is allocated with the GLib allocator and owns its data through
// its free function. This module declares the record and releases whole
// lists; building, evaluating and profiling the terms belong to the energy
// code.
#pragma once

#include <cstddef>
#include <type_traits>
#include <cstdint>

namespace trv {

// (data, model, derivatives wanted, atoms (1-based), n, energy out, dx, dy,
// dz (n entries each, written when derivatives are wanted), profile
// accumulator or null, energy_data, libraries) -> 0 on success, else an
// error status passed on unchanged. Records are passed as handles.
using energy_term_eval_func = int (*)(void* data, void* model, int deriv, const int* atoms, int n, float* energy,
                                      float* dx, float* dy, float* dz, void* accumulator, void* energy_data,
                                      void* libraries);
// Releases the term's data.
using energy_term_free_func = void (*)(void* data);

struct energy_term {
  energy_term_eval_func eval;
  energy_term_free_func free;  // may be null
  void* data;                  // owned by the term, passed to eval and free
  float cutoff;                // largest distance the term looks at (Angstrom); 0: no pair list
  int group;                   // physical restraint group (from 1) that scales and reports it
  energy_term* next;           // null at the tail
};

static_assert(std::is_standard_layout_v<energy_term>);
static_assert(offsetof(energy_term, data) == 16 && offsetof(energy_term, cutoff) == 24);
static_assert(offsetof(energy_term, group) == 28 && offsetof(energy_term, next) == 32);

// Deletes the head term until the list is empty: each deletion calls the
// term's free function (if any) with its data and releases the term.
void user_terms_free_(energy_term*& user_terms);

}  // namespace trv
