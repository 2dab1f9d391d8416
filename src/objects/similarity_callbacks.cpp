// Dropping the similarity callbacks held by an energy_data.
#include "objects/similarity_callbacks.hpp"

#include <glib.h>

namespace trv {

void user_simloc_free_(similarity_callback*& simloc_cb)
{
  if (simloc_cb == nullptr) return;
  if (simloc_cb->free != nullptr) simloc_cb->free(simloc_cb->data);
  g_free(simloc_cb);
  simloc_cb = nullptr;
}

void user_distsimloc_free_(similarity_callback*& distsimloc_cb) { user_simloc_free_(distsimloc_cb); }

}  // namespace trv
