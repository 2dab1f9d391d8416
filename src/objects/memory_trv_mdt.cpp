// Initialisation and release of MDT records.
#include "objects/memory_trv_mdt.hpp"

#include <glib.h>

#include <algorithm>

namespace trv {

void trv_mdt_init_c_(trv_mdt& mdt)
{
  mdt.nelems = 0;
  mdt.maxelems = 0;
  mdt.nfeat = 0;
  mdt.maxfeat = 0;
  mdt.features = nullptr;
  mdt.bindata = nullptr;
  // Storage type 1 gives a fresh table float32 bins.
  mdt.storage = 1;
}

void trv_mdt_free_c_(trv_mdt& mdt)
{
  // Nulling each pointer after g_free makes a second free harmless, since g_free ignores nullptr.
  g_free(mdt.bindata);
  mdt.bindata = nullptr;
  g_free(mdt.features);
  mdt.features = nullptr;
}

namespace memory_trv_mdt {

void init_trv_mdt(trv_mdt& mdt)
{
  // readin and nprot are set here because the C-side init leaves them untouched.
  std::ranges::fill(mdt.readin, 0);
  mdt.nprot = 0;
  trv_mdt_init_c_(mdt);
}

void dealloc_trv_mdt(trv_mdt& mdt) { trv_mdt_free_c_(mdt); }

}  // namespace memory_trv_mdt
}  // namespace trv
