// The MDT feature library: the catalogue of features that MDT tables may
// use, feature number f being entry f (from 1).
//
// The record belongs to its caller; the entry array and everything an
// entry refers to (name, data-item list, bins and their symbols) are
// private copies on the GLib heap, owned by the library and released only
// by dealloc. There is no live list and no new or free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace trv {

// One bin of a library feature: a value x lies in it when lower <= x < upper.
struct mdt_bin {
  float lower;
  float upper;
  char* symb;  // printable symbol, or null
};

// One library feature; an unregistered number has no name and no bins.
struct libfeature {
  std::int32_t* idatfil;  // template data items (1-14) the feature needs
  std::int32_t iprot;     // protein slot: 1 A, 2 B, 3 the pair, 4 and 5 further slots
  std::int32_t iattr;     // stored, not interpreted
  std::int32_t idatfeat;  // per-residue template datum the bin is taken from
  std::int32_t lattr;     // stored yes/no, not interpreted
  std::int32_t ndatfil;   // entries of idatfil
  char* name;             // null for an unregistered number
  std::int32_t itsymb;    // how the bin file defined the bins, 0-3
  std::int32_t nbins;     // bins; the last is the "undefined" bin
  mdt_bin* bins;          // bins 1..nbins
};
static_assert(std::is_standard_layout_v<libfeature> && offsetof(libfeature, name) == 32 && sizeof(libfeature) == 56);

struct mdt_library {
  std::int32_t nfeatlib;    // entries (the highest feature number registered)
  std::int32_t maxfeatlib;  // entries allocated
  libfeature* libfeatures;  // the entries
};

// C side of the feature library: an empty library, and the release of
// every entry's symbols, data-item list, name and bins, then of the entry
// array (which becomes null).
void mdt_libfeatures_init_(mdt_library& lib);
void mdt_libfeatures_free_(mdt_library& lib);

namespace memory_mdt_library {

void init_mdt_library(mdt_library& lib);     // mdt_libfeatures_init_
void dealloc_mdt_library(mdt_library& lib);  // mdt_libfeatures_free_

}  // namespace memory_mdt_library
}  // namespace trv
