/* Per-model extra data: opaque values that C code attaches to a model under
 * a key of its own, each with the callback that destroys it.
 *
 * Keys are compared by address and are never freed by the library. A value
 * is destroyed (its callback, when not NULL, is called with its data)
 * exactly once: when it is replaced under the same key, released, or when
 * its model is freed. */
#ifndef TARVESSE_MODEL_DATA_H
#define TARVESSE_MODEL_DATA_H

#include <tarvesse/export.h>

TRV_BEGIN_C

/* Destroys one value; called with the data pointer that was stored. */
typedef void (*trv_model_data_destroy_func)(void *data);

/* Stores `data` under `key` in the model; a value already stored under the
 * key is destroyed first. `destroy` may be NULL. */
TRV_API void trv_model_set_data(void *model, const void *key, void *data, trv_model_data_destroy_func destroy);
/* The data stored under `key`, or NULL when there is none. */
TRV_API void *trv_model_get_data(void *model, const void *key);
/* Removes and destroys the value stored under `key` in every live model. */
TRV_API void trv_model_release_data(const void *key);

TRV_END_C

#endif
