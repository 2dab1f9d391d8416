// MDT feature libraries: initialisation and release of named features
// with data-item lists and bin symbols.
#include "objects/memory_mdt_library.hpp"

#include <glib.h>
#include <gtest/gtest.h>

using namespace trv;

namespace {

TEST(MdtLibrary, DeallocReleasesEverythingItsFeaturesOwn)
{
  // Two features of three bins each: six symbols, two data-item lists, two
  // names, two bin arrays and the feature array, all checked for leaks by
  // the sanitizer build.
  mdt_library lib;
  memory_mdt_library::init_mdt_library(lib);
  EXPECT_EQ(lib.nfeatlib, 0);
  EXPECT_EQ(lib.maxfeatlib, 0);
  EXPECT_EQ(lib.libfeatures, nullptr);
  memory_mdt_library::dealloc_mdt_library(lib);  // an empty library releases nothing

  memory_mdt_library::init_mdt_library(lib);
  lib.nfeatlib = 2;
  lib.maxfeatlib = 32;
  lib.libfeatures = g_new0(libfeature, 32);
  for (int f = 0; f < 2; ++f) {
    libfeature& feature = lib.libfeatures[f];
    feature.name = g_strdup_printf("FEATURE %d", f + 1);
    feature.ndatfil = 2;
    feature.idatfil = g_new0(std::int32_t, 2);
    feature.nbins = 3;
    feature.bins = g_new0(mdt_bin, 3);
    for (int b = 0; b < 3; ++b) feature.bins[b].symb = g_strdup_printf("%d", b);
  }
  memory_mdt_library::dealloc_mdt_library(lib);
  EXPECT_EQ(lib.libfeatures, nullptr);
}

}  // namespace
