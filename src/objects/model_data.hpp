// Per-model extra data: a table that C code uses to attach opaque values to
// a model without changing the model record (the statistical potentials
// cache per-model data here under a key of their own).
//
// Keys are compared by address and never owned. Each value is a small
// record owned by the table holding the caller's data and its destroy
// callback; whenever an entry leaves the table (replaced, released, or the
// table destroyed) the callback runs once with the data, if it is not null.
// The exported functions are declared in <tarvesse/model_data.h>.
#pragma once

#include <tarvesse/model_data.h>

namespace trv {

struct model;

// Creates the model's empty table (model creation).
void trv_model_init_extra_data_(model& m);
// Destroys the table and every value still in it (model release).
void trv_model_free_extra_data_(model& m);
// Removes the entry under `key` from this model, destroying its value;
// nothing happens when there is none.
void trv_model_release_one_data_(model& m, const void* key);
// Removes the entry under `key` from every live model.
void trv_model_release_data_(const void* key);

}  // namespace trv
