// Lifecycle of SAXS set-ups.
#include "objects/memory_saxsdata.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_saxsdata {

namespace {

// Calls f on each of the fifteen arrays in release order.
template <class S, class F>
void for_each_array(S& x, F&& f)
{
  f(x.s), f(x.w_s), f(x.intensity), f(x.p_r), f(x.formfactor), f(x.int_exp), f(x.sigma_exp), f(x.p_r_exp),
      f(x.p_r_resamp), f(x.r_exp), f(x.p_r_sig), f(x.sinc_lookup), f(x.cos_lookup), f(x.atmindx), f(x.isaxsatm);
}

std::int64_t saxsdata_bytes(const saxsdata& x)
{
  std::int64_t bytes = 164;
  for_each_array(x, [&](const auto& a) { bytes += memory_array::mem(a, "", 0); });
  return bytes;
}

}  // namespace

void new_saxsdata(saxsdata*& out) { out = alloc_routines::new_record(dynmem_common::first_saxsdata, init_saxsdata); }

void free_saxsdata(saxsdata* sx)
{
  alloc_routines::free_record(dynmem_common::first_saxsdata, sx, dealloc_saxsdata);
}

void init_saxsdata(saxsdata& x)
{
  // Everything but the live-list links takes its creation value; arrays
  // the record held are released.
  saxsdata* const prev = x.prev;
  saxsdata* const next = x.next;
  x = saxsdata{};
  x.prev = prev;
  x.next = next;
  alloc_saxsdata(x);
}

void alloc_saxsdata(saxsdata& x)
{
  constexpr std::string_view routine = "alloc_saxsdata";
  x.s.resize(1, x.maxns, true, routine, "s");
  x.w_s.resize(1, x.maxns, true, routine, "w_s");
  x.intensity.resize(1, x.maxns, true, routine, "intensity");
  x.p_r.resize(1, x.nr, true, routine, "p_r");
  memory_array::alloc2real8(x.formfactor, 1, x.natomtyp, 1, x.maxns, true, routine, "formfactor");
  x.int_exp.resize(1, x.maxns, true, routine, "int_exp");
  x.sigma_exp.resize(1, x.maxns, true, routine, "sigma_exp");
  x.p_r_exp.resize(1, x.nr_exp, true, routine, "p_r_exp");
  x.p_r_resamp.resize(1, x.nr_exp, true, routine, "p_r_resamp");
  x.r_exp.resize(1, x.nr_exp, true, routine, "r_exp");
  x.p_r_sig.resize(1, x.nr_exp, true, routine, "p_r_sig");
  x.sinc_lookup.resize(1, x.nlookup, true, routine, "sinc_lookup");
  x.cos_lookup.resize(1, x.nlookup, true, routine, "cos_lookup");
  x.isaxsatm.resize(1, x.nsaxsatm, true, routine, "isaxsatm");
}

void dealloc_saxsdata(saxsdata& x)
{
  for_each_array(x, [](auto& a) { a.release(); });
}

std::int64_t mem1saxsdata(const saxsdata* head, std::string_view row, int level)
{
  return alloc_routines::mem1list(head, row, level, saxsdata_bytes);
}

}  // namespace trv::memory_saxsdata
