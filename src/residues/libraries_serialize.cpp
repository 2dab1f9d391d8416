// The binary form of a `libraries` record: its two random-number states and
// nothing else, as 158 little-endian 32-bit integers in member order
// (ranseed, raninext, raninextp, raniff, ranma(55), ranaux, ranauxflag,
// ranauxtab(97)). Residue types and library tables are not serialised.
#include "objects/memory_libraries.hpp"
#include "runtime/failure.hpp"
#include "runtime/serialize.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>

namespace trv {
namespace {

struct member {
  std::int32_t* values;
  gsize count;
};

std::array<member, 8> members_of(random_state& s)
{
  return {{{&s.ranseed, 1},
           {&s.raninext, 1},
           {&s.raninextp, 1},
           {&s.raniff, 1},
           {s.ranma, std::size(s.ranma)},
           {&s.ranaux, 1},
           {&s.ranauxflag, 1},
           {s.ranauxtab, std::size(s.ranauxtab)}}};
}

int write_state(trv_file* fh, random_state& s, int* ierr)
{
  for (const member& m : members_of(s))
    if (!trv_serialize_int(fh, m.values, m.count, ierr)) return 0;
  return 1;
}

// Each member is read into a buffer and stored only when complete, so a
// short stream leaves the member it stopped in, and those after it, as they
// were.
int read_state(trv_file* fh, random_state& s, int* ierr)
{
  decltype(random_state::ranauxtab) buffer;  // the longest member
  for (const member& m : members_of(s)) {
    if (!trv_unserialize_int(fh, buffer, m.count, ierr)) return 0;
    std::copy_n(buffer, m.count, m.values);
  }
  return 1;
}

}  // namespace
}  // namespace trv

extern "C" {

int trv_libraries_serialize(trv_file* fh, void* libs, int* ierr)
{
  int ok = 0;
  trv::c_boundary("trv_libraries_serialize", ierr, [&] {
    trv::require_open_file(fh, "trv_libraries_serialize");
    ok = trv::write_state(fh, static_cast<trv::libraries*>(libs)->ranstate, ierr);
  });
  return ok;
}

int trv_libraries_unserialize(trv_file* fh, void* libs, int* ierr)
{
  int ok = 0;
  trv::c_boundary("trv_libraries_unserialize", ierr, [&] {
    trv::require_open_file(fh, "trv_libraries_unserialize");
    ok = trv::read_state(fh, static_cast<trv::libraries*>(libs)->ranstate, ierr);
  });
  return ok;
}

}  // extern "C"
