// Initialisation and release of MDT feature libraries.
#include "objects/memory_mdt_library.hpp"

#include <glib.h>

namespace trv {

void mdt_libfeatures_init_(mdt_library& lib)
{
  lib.nfeatlib = 0;
  // Both counts are 0 and there is no entry array, so the release below does nothing on an empty
  // library.
  lib.maxfeatlib = 0;
  lib.libfeatures = nullptr;
}

void mdt_libfeatures_free_(mdt_library& lib)
{
  // Only the first nfeatlib entries are visited; loop index f holds feature number f + 1.
  for (std::int32_t f = 0; f < lib.nfeatlib; ++f) {
    libfeature& feature = lib.libfeatures[f];
    // Each bin's symbol is freed before the bin array that holds it; g_free ignores null, so null
    // symbols and names pass through.
    for (std::int32_t b = 0; b < feature.nbins; ++b) g_free(feature.bins[b].symb);
    g_free(feature.idatfil);
    g_free(feature.name);
    g_free(feature.bins);
  }
  g_free(lib.libfeatures);
  // Only the pointer is reset; nfeatlib and maxfeatlib keep their values.
  lib.libfeatures = nullptr;
}

namespace memory_mdt_library {

void init_mdt_library(mdt_library& lib) { mdt_libfeatures_init_(lib); }

void dealloc_mdt_library(mdt_library& lib) { mdt_libfeatures_free_(lib); }

}  // namespace memory_mdt_library
}  // namespace trv
