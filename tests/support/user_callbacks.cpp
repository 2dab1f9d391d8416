// Plain C callbacks for user-defined features and forms (see user_callbacks.hpp).
#include "support/user_callbacks.hpp"

#include "objects/memory_model.hpp"

namespace trv::test {

namespace {

// Turns the opaque data pointer each callback receives into the callback_record a test registered
// with that callback.
callback_record& record_of(void* data) { return *static_cast<callback_record*>(data); }

// Shared bookkeeping of the feature callbacks: counts the call, stores natm and copies the natm
// atom indices, then returns the record so the caller can store more or read its status.
callback_record& note_feature(void* data, const int* atoms, int natm)
{
  callback_record& r = record_of(data);
  ++r.calls;
  r.natm = natm;
  r.atoms.assign(atoms, atoms + natm);
  return r;
}

// Shared bookkeeping of the form callbacks: counts the call and copies nfeat values, types and
// modalities and npar parameters, so a test sees exactly what it was passed.
callback_record& note_form(void* data, const float* values, const int* types, const int* modalities, int nfeat,
                           const float* params, int npar)
{
  callback_record& r = record_of(data);
  ++r.calls;
  r.nfeat = nfeat;
  r.npar = npar;
  r.values.assign(values, values + nfeat);
  r.types.assign(types, types + nfeat);
  r.modalities.assign(modalities, modalities + nfeat);
  r.params.assign(params, params + npar);
  return r;
}

}  // namespace

extern "C" {

// atoms[0] is read without a check, so natm must be at least 1; the atom index goes straight to
// the model's x array.
int user_x_eval(void* data, void* model, const int* atoms, int natm, float* value)
{
  const callback_record& r = note_feature(data, atoms, natm);
  *value = static_cast<trv::model*>(model)->cd.x(atoms[0]);
  return r.status;
}

// Clears all natm gradient rows first, then sets only d/dx of the first atom to 1, matching the
// eval; the value passed in is kept for the test.
int user_x_deriv(void* data, void* model, const int* atoms, int natm, float value, float* dx, float* dy, float* dz)
{
  callback_record& r = note_feature(data, atoms, natm);
  r.value = value;
  for (int i = 0; i < natm; ++i) dx[i] = dy[i] = dz[i] = 0.0f;
  dx[0] = 1.0f;
  return r.status;
}

// Both angle tests count the call and give a fixed answer, while the status still comes from the
// record so a test can make the query fail.
int user_not_angle(void* data, int* is_angle)
{
  ++record_of(data).calls;
  *is_angle = 0;
  return record_of(data).status;
}

int user_is_angle(void* data, int* is_angle)
{
  ++record_of(data).calls;
  *is_angle = 1;
  return record_of(data).status;
}

// Value and gradients are never written, so only the returned status matters to the library.
int user_status_eval(void* data, void* model, const int* atoms, int natm, float* value)
{
  return note_feature(data, atoms, natm).status;
}

int user_status_deriv(void* data, void* model, const int* atoms, int natm, float value, float* dx, float* dy,
                      float* dz)
{
  return note_feature(data, atoms, natm).status;
}

// Gradients are written only when deriv is non-zero; params[k] is read for every k below nfeat, so
// npar must be at least nfeat. Example: values {3, 1} and params {1, 1} give energy 4 and dvalues
// {4, 0}.
int user_harmonic_eval(void* data, const float* values, const int* types, const int* modalities, int nfeat,
                       const float* params, int npar, int deriv, float* dvalues, float* energy)
{
  callback_record& r = note_form(data, values, types, modalities, nfeat, params, npar);
  r.deriv = deriv;
  *energy = 0.0f;
  for (int k = 0; k < nfeat; ++k) {
    const float d = values[k] - params[k];
    *energy += d * d;
    if (deriv) dvalues[k] = 2.0f * d;
  }
  return r.status;
}

// Ignores the features it recorded and hands back the record's result, so the test decides the
// violation.
int user_fixed_violation(void* data, const float* values, const int* types, const int* modalities, int nfeat,
                         const float* params, int npar, float* result)
{
  const callback_record& r = note_form(data, values, types, modalities, nfeat, params, npar);
  *result = r.result;
  return r.status;
}

// Type and modality are kept as one-element vectors; with result 5 and width 2 the range is [3,
// 7].
int user_fixed_range(void* data, int type, int modality, const float* params, int npar, float width,
                     float* minimum, float* maximum)
{
  callback_record& r = record_of(data);
  ++r.calls;
  r.types = {type};
  r.modalities = {modality};
  r.params.assign(params, params + npar);
  r.npar = npar;
  *minimum = r.result - width;
  *maximum = r.result + width;
  return r.status;
}

// Appends i, j and k on every call, so after two calls ints holds six integers in call order.
int user_similarity_eval(void* data, void* alignment, int i, int j, int k, float* value)
{
  callback_record& r = record_of(data);
  ++r.calls;
  r.alignment = alignment;
  r.ints.insert(r.ints.end(), {i, j, k});
  *value = r.result;
  return r.status;
}

// Lets a test check how many times the library released the similarity's data.
void user_similarity_free(void* data) { ++record_of(data).frees; }

}  // extern "C"

}  // namespace trv::test
