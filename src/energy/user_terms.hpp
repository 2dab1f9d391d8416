// Evaluating, bounding and profiling the plug-in energy terms of an
// `energy_data` (the list of objects/energy_terms.hpp), and the record
// through which a term reports its per-residue profile.
//
// Group g (from 1) of a term weighs it with scales[g - 1]; a scale that
// compares equal to 0.0 switches the term off (a NaN scale does not). A
// term whose group lies outside the scale vector is switched off too, so
// no scale is read outside it. A term's non-zero status ends the walk and
// is returned unchanged; what earlier terms added stays.
#pragma once

#include "objects/energy_terms.hpp"

#include <cstdint>
#include <span>

namespace trv {

struct model;
struct energy_data;
struct libraries;

// Built by user_terms_profile_ for one call; points at the caller's sums
// and counters. Field order is fixed (plug-ins receive it as a handle).
struct energy_profile_accumulator {
  float scale;              // scale of the profiled group
  model* mdl;               // the model being profiled
  int energy_profile;       // non-zero: per-residue energy shares
  int violation_profile;    // non-zero (and no energy profile): relative violations
  float* residue_sums;      // per residue, 0-based
  int* residue_counts;      // per residue, 0-based
  float* rms1_sum;          // sum of squared scaled RMS_1 deviations
  float* rms2_sum;          // sum of squared scaled RMS_2 deviations
  int* num;                 // contributions
  int* numvi;               // contributions with |relative violation| > violation_cut
  int* numvp;               // contributions with energy > energy_cut
  float violation_cut;      // VIOL_REPORT_CUT of the group
  float energy_cut;         // VIOL_REPORT_CUT2 of the group
};

// The gradient arrays of the model that a term's gradient is added to,
// atom i at index i - 1.
struct term_gradient {
  float* dx = nullptr;
  float* dy = nullptr;
  float* dz = nullptr;
};

// total = the sum of scale x energy over the switched-on terms, in list
// order; with `report` also added to group_energies[group - 1]; with
// `deriv` scale x gradient added to the listed atoms of `grad`. Gradient
// buffers are per-thread scratch, zero-filled before each term.
int user_terms_eval_(energy_term* head, model& mdl, bool deriv, std::span<const int> atoms, float& total,
                     const term_gradient& grad, bool report, std::span<float> group_energies,
                     std::span<const float> scales, energy_data& ed, libraries& libs);

// The largest cutoff of the switched-on terms, 0.0 for none.
float user_terms_get_cutoff_(const energy_term* head, std::span<const float> scales);

// Calls, without derivatives, every switched-on term of `group` with an
// accumulator over the caller's sums; terms report only through
// trv_energy_term_add_profile.
struct profile_targets {
  bool energy_profile = false, violation_profile = false;
  float* residue_sums = nullptr;
  int* residue_counts = nullptr;
  float* rms1_sum = nullptr;
  float* rms2_sum = nullptr;
  int* num = nullptr;
  int* numvi = nullptr;
  int* numvp = nullptr;
  float violation_cut = 0.0f, energy_cut = 0.0f;
};
int user_terms_profile_(energy_term* head, model& mdl, std::span<const int> atoms, std::span<const float> scales,
                        int group, const profile_targets& out, energy_data& ed, libraries& libs);

// Adds one contribution on atoms (0-based) to the accumulator. An atom
// outside the model, or in no residue of it, adds no residue share.
void add_profile(energy_profile_accumulator& acc, std::span<const int> atoms, float energy, float rms1, float rms2,
                 float relative_violation);

// add_profile with at most three 1-based atoms made 0-based.
void user_terms_add_profile_(energy_profile_accumulator& acc, std::span<const int> atoms, float energy, float rms1,
                             float rms2, float relative_violation);

// The list operations of the exported interface.
energy_term* energy_term_new(energy_term*& head, int position, energy_term_eval_func eval,
                             energy_term_free_func free, void* data, int group, float cutoff);
void energy_term_del(energy_term*& head, int position);

}  // namespace trv
