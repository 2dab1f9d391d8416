// Plain C callbacks for user-defined features and forms (<tarvesse/features.h>),
// for the tests of everything that evaluates restraints. Each takes a
// `callback_record` as its data pointer, counts its calls there and records
// the arguments it was given; its status is the record's `status` (0 unless
// a test sets it).
#pragma once

#include <tarvesse/features.h>

#include <vector>

namespace trv::test {

struct callback_record {
  int calls = 0;
  int status = 0;       // returned by the callback
  int natm = -1;        // features: atom count given
  std::vector<int> atoms;
  float value = 0.0f;   // features: value given to deriv
  int nfeat = -1;       // forms: counts and flag given
  int npar = -1;
  int deriv = -1;
  std::vector<float> values;
  std::vector<int> types, modalities;
  std::vector<float> params;
  float result = 0.0f;  // forms: value the violation and range callbacks return;
                        // similarity: the value returned
  std::vector<int> ints;  // similarity: the three integers given, in order
  void* alignment = nullptr;  // similarity: the alignment given
  int frees = 0;              // similarity: calls of the free function
};

extern "C" {

// Feature: the x coordinate of atom 1 (the model's coordinates), with
// derivative (1, 0, 0) for atom 1 and 0 for the others; not an angle.
int user_x_eval(void* data, void* model, const int* atoms, int natm, float* value);
int user_x_deriv(void* data, void* model, const int* atoms, int natm, float value, float* dx, float* dy, float* dz);
int user_not_angle(void* data, int* is_angle);
// Is-angle test of an angular feature.
int user_is_angle(void* data, int* is_angle);
// Feature eval and deriv that only return the record's status (set it to 7
// to see a failing callback's status handed on).
int user_status_eval(void* data, void* model, const int* atoms, int natm, float* value);
int user_status_deriv(void* data, void* model, const int* atoms, int natm, float value, float* dx, float* dy,
                      float* dz);

// Form: harmonic in every feature, E = sum over k of (f_k - p_k)^2 with
// the parameters p as means, dE/df_k = 2 (f_k - p_k) when asked.
int user_harmonic_eval(void* data, const float* values, const int* types, const int* modalities, int nfeat,
                       const float* params, int npar, int deriv, float* dvalues, float* energy);
// Violation measure: the record's `result`.
int user_fixed_violation(void* data, const float* values, const int* types, const int* modalities, int nfeat,
                         const float* params, int npar, float* result);
// Range: [result - width, result + width].
int user_fixed_range(void* data, int type, int modality, const float* params, int npar, float width,
                     float* minimum, float* maximum);

// Similarity (an energy_data's local or distance slot): writes the record's
// `result` as the value, records the integers and returns `status`.
int user_similarity_eval(void* data, void* alignment, int i, int j, int k, float* value);
// Counts its calls in `frees`.
void user_similarity_free(void* data);

}  // extern "C"

}  // namespace trv::test
