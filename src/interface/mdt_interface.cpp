// The exported MDT family (<tarvesse/mdt.h>): tables and feature libraries
// in the caller's storage, the check of a table against a library, and the
// template data the table's features need.
//
// The C layouts of the header and the C++ records of the same names (in
// namespace trv) are one and the same storage: the asserts below pin every
// member, and each function reinterprets the caller's record as its C++
// twin. Nothing here uses `using namespace trv`, which would make the
// shared names ambiguous.
#include <tarvesse/mdt.h>

#include "features/getdata_routines.hpp"
#include "features/mdt_routines.hpp"
#include "objects/memory_mdt_library.hpp"
#include "objects/memory_trv_mdt.hpp"
#include "runtime/failure.hpp"

#include <array>
#include <cstddef>

namespace trv {
namespace {

template <class C, class Cpp>
constexpr bool same_size = sizeof(C) == sizeof(Cpp) && alignof(C) == alignof(Cpp);

#define TRV_SAME_MEMBER(c_type, member) \
  static_assert(offsetof(::c_type, member) == offsetof(trv::c_type, member), #c_type "::" #member)

static_assert(same_size<::mdt_feature, trv::mdt_feature>);
TRV_SAME_MEMBER(mdt_feature, istart);
TRV_SAME_MEMBER(mdt_feature, iend);
TRV_SAME_MEMBER(mdt_feature, nbins);
TRV_SAME_MEMBER(mdt_feature, ifeat);
TRV_SAME_MEMBER(mdt_feature, stride);

static_assert(same_size<::trv_mdt, trv::trv_mdt>);
TRV_SAME_MEMBER(trv_mdt, nelems);
TRV_SAME_MEMBER(trv_mdt, maxelems);
TRV_SAME_MEMBER(trv_mdt, nbinlast);
TRV_SAME_MEMBER(trv_mdt, nfeat);
TRV_SAME_MEMBER(trv_mdt, maxfeat);
TRV_SAME_MEMBER(trv_mdt, features);
TRV_SAME_MEMBER(trv_mdt, nfeatind);
TRV_SAME_MEMBER(trv_mdt, readin);
TRV_SAME_MEMBER(trv_mdt, nprot);
TRV_SAME_MEMBER(trv_mdt, storage);
TRV_SAME_MEMBER(trv_mdt, bindata);

static_assert(same_size<::mdt_bin, trv::mdt_bin>);
TRV_SAME_MEMBER(mdt_bin, lower);
TRV_SAME_MEMBER(mdt_bin, upper);
TRV_SAME_MEMBER(mdt_bin, symb);

static_assert(same_size<::libfeature, trv::libfeature>);
TRV_SAME_MEMBER(libfeature, idatfil);
TRV_SAME_MEMBER(libfeature, iprot);
TRV_SAME_MEMBER(libfeature, iattr);
TRV_SAME_MEMBER(libfeature, idatfeat);
TRV_SAME_MEMBER(libfeature, lattr);
TRV_SAME_MEMBER(libfeature, ndatfil);
TRV_SAME_MEMBER(libfeature, name);
TRV_SAME_MEMBER(libfeature, itsymb);
TRV_SAME_MEMBER(libfeature, nbins);
TRV_SAME_MEMBER(libfeature, bins);

static_assert(same_size<::mdt_library, trv::mdt_library>);
TRV_SAME_MEMBER(mdt_library, nfeatlib);
TRV_SAME_MEMBER(mdt_library, maxfeatlib);
TRV_SAME_MEMBER(mdt_library, libfeatures);

#undef TRV_SAME_MEMBER

trv::trv_mdt& record_of(::trv_mdt* mdt) { return *reinterpret_cast<trv::trv_mdt*>(mdt); }
const trv::trv_mdt& record_of(const ::trv_mdt* mdt) { return *reinterpret_cast<const trv::trv_mdt*>(mdt); }
trv::mdt_library& record_of(::mdt_library* lib) { return *reinterpret_cast<trv::mdt_library*>(lib); }
const trv::mdt_library& record_of(const ::mdt_library* lib)
{
  return *reinterpret_cast<const trv::mdt_library*>(lib);
}

constexpr int data_items = 14;

void trv_mdt_library_init_f(trv::mdt_library& lib) { memory_mdt_library::init_mdt_library(lib); }
void trv_mdt_library_dealloc_f(trv::mdt_library& lib) { memory_mdt_library::dealloc_mdt_library(lib); }
void trv_mdt_init_f(trv::trv_mdt& mdt) { memory_trv_mdt::init_trv_mdt(mdt); }
void trv_mdt_dealloc_f(trv::trv_mdt& mdt) { memory_trv_mdt::dealloc_trv_mdt(mdt); }

// The check stops at the first failure of ichkmdt_, which has written its
// message; the data flags and nprot are set only after it passed.
void trv_mdt_setup_check_f(trv::trv_mdt& mdt, const trv::mdt_library& lib)
{
  int ierr = 0;
  ichkmdt_(lib, mdt, ierr);
  if (ierr != 0) fail();
  irddata_(mdt.readin, mdt.nfeat, mdt, mdt.nprot, lib, data_items);
}

// getdata over every entry of the alignment with the table's data flags.
int trv_mdt_getdata_f(const trv::trv_mdt& mdt, alignment& aln, float contact_distance, int sidechain_switch,
                      int surface_type, int accessibility_column, const io_data& io, libraries& libs)
{
  std::array<logical, data_items> flags{};
  for (int i = 0; i < data_items; ++i) flags[static_cast<std::size_t>(i)] = mdt.readin[i] != 0;
  return getdata_routines::getdata(flags, aln.nseq, aln, contact_distance, sidechain_switch != 0, surface_type,
                                   accessibility_column, io, libs);
}

// precalc over every entry of the alignment, the last one included.
void trv_mdt_precalc_f(const trv::trv_mdt& mdt, alignment& aln, const trv::mdt_library& lib, const libraries& libs)
{
  mdt_routines::precalc(aln.nseq, mdt.nfeat, mdt, aln, libs, lib);
}

}  // namespace
}  // namespace trv

extern "C" {

void trv_mdt_library_init(mdt_library* library)
{
  trv::c_boundary("trv_mdt_library_init", nullptr, [&] { trv::trv_mdt_library_init_f(trv::record_of(library)); });
}

void trv_mdt_library_dealloc(mdt_library* library)
{
  trv::c_boundary("trv_mdt_library_dealloc", nullptr, [&] { trv::trv_mdt_library_dealloc_f(trv::record_of(library)); });
}

void trv_mdt_init(trv_mdt* mdt)
{
  trv::c_boundary("trv_mdt_init", nullptr, [&] { trv::trv_mdt_init_f(trv::record_of(mdt)); });
}

void trv_mdt_dealloc(trv_mdt* mdt)
{
  trv::c_boundary("trv_mdt_dealloc", nullptr, [&] { trv::trv_mdt_dealloc_f(trv::record_of(mdt)); });
}

void trv_mdt_setup_check(trv_mdt* mdt, const mdt_library* library, int* ierr)
{
  trv::c_boundary("trv_mdt_setup_check", ierr,
                  [&] { trv::trv_mdt_setup_check_f(trv::record_of(mdt), trv::record_of(library)); });
}

void trv_mdt_getdata(const trv_mdt* mdt, int* count, void* alignment, float contact_distance, int sidechain_switch,
                     int surface_type, int accessibility_column, void* io_data, void* libraries, int* ierr)
{
  trv::c_boundary("trv_mdt_getdata", ierr, [&] {
    *count = trv::trv_mdt_getdata_f(trv::record_of(mdt), *static_cast<trv::alignment*>(alignment), contact_distance,
                                    sidechain_switch, surface_type, accessibility_column,
                                    *static_cast<const trv::io_data*>(io_data),
                                    *static_cast<trv::libraries*>(libraries));
  });
}

void trv_mdt_precalc(const trv_mdt* mdt, void* alignment, const mdt_library* library, void* libraries, int* ierr)
{
  trv::c_boundary("trv_mdt_precalc", ierr, [&] {
    trv::trv_mdt_precalc_f(trv::record_of(mdt), *static_cast<trv::alignment*>(alignment), trv::record_of(library),
                           *static_cast<const trv::libraries*>(libraries));
  });
}

}  // extern "C"
