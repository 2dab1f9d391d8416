// One MDT (a multi-dimensional table of values indexed by the bins of
// several features): its fixed head of counts, the feature axes and the
// bin storage.
//
// The record itself belongs to its caller (the scripting extension's MDT
// object, or a local of restraint making); the axes and the bin storage
// are held on the GLib heap by the MDT code, which grows them. There is no
// live list and no new or free: init before use, dealloc after, init again
// before reuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace trv {

// One axis of an MDT.
struct mdt_feature {
  std::int32_t istart;  // first library bin on this axis (from 1)
  std::int32_t iend;    // last library bin on this axis
  std::int32_t nbins;   // iend - istart + 1
  std::int32_t ifeat;   // library feature number
  std::int32_t stride;  // distance in elements between consecutive bins
};

struct trv_mdt {
  std::int32_t nelems;        // table elements in use
  std::int32_t maxelems;      // elements allocated in bindata
  std::int32_t nbinlast;      // bins of the last feature as recorded by the MDT set-up
  std::int32_t nfeat;         // features (axes)
  std::int32_t maxfeat;       // axes allocated in features
  mdt_feature* features;      // the axes; the last is the dependent feature
  std::int32_t nfeatind;      // independent features, nfeat - 1
  std::int32_t readin[14];    // 1 for each template data item the features need
  std::int32_t nprot;         // proteins one table entry spans (1 to 3)
  std::int32_t storage;       // element type: 1 float32, 2 float64, 3 int32, 4 uint32,
                              // 5 int16, 6 uint16, 7 int8, 8 uint8
  void* bindata;              // maxelems elements of the storage type
};
static_assert(std::is_standard_layout_v<trv_mdt>);
static_assert(offsetof(trv_mdt, features) == 24 && offsetof(trv_mdt, readin) == 36 && offsetof(trv_mdt, bindata) == 104);

// C side of the MDT code: an empty table (counts 0, no axes, no elements,
// storage type 1), and the release of its axes and bin storage.
void trv_mdt_init_c_(trv_mdt& mdt);
void trv_mdt_free_c_(trv_mdt& mdt);

namespace memory_trv_mdt {

// Clears the data flags and the protein count, then trv_mdt_init_c_.
void init_trv_mdt(trv_mdt& mdt);
// trv_mdt_free_c_: releases the bin storage and the axes.
void dealloc_trv_mdt(trv_mdt& mdt);

}  // namespace memory_trv_mdt
}  // namespace trv
