// Lifecycle of SAXS set-ups.
#include "objects/memory_saxsdata.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace trv::memory_saxsdata {

namespace {

// The set-up grids by record; never destroyed, so that records released
// at the end of the process find it alive.
struct table_grids {
  // Every read or write of by_record takes this lock, so grids may be set and read from several
  // threads.
  std::mutex lock;
  std::unordered_map<const saxsdata*, std::vector<double>> by_record;
};
table_grids& grids()
{
  // The table is made on the first call and is never deleted, so no destruction order at process
  // end can leave a released record pointing at a destroyed table.
  static table_grids* const g = new table_grids;
  return *g;
}

void forget_table_grid(const saxsdata& x)
{
  table_grids& g = grids();
  const std::lock_guard<std::mutex> hold(g.lock);
  // Erasing a key that is not there changes nothing, so records that never had a grid can be
  // forgotten safely.
  g.by_record.erase(&x);
}

// Calls f on each of the fifteen arrays in release order.
template <class S, class F>
void for_each_array(S& x, F&& f)
{
  // atmindx is released here and counted in the byte total, but alloc_saxsdata never sizes it.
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
  // The grid is keyed by the record's address, which the reset below keeps, so it has to be
  // dropped first or the old grid would stay attached.
  forget_table_grid(x);
  x = saxsdata{};
  x.prev = prev;
  x.next = next;
  // With the creation sizes, s, w_s, intensity, int_exp and sigma_exp get 1 element, p_r 5000, the
  // experimental P(r) arrays 300 and the lookup tables 100.
  alloc_saxsdata(x);
}

void alloc_saxsdata(saxsdata& x)
{
  constexpr std::string_view routine = "alloc_saxsdata";
  x.s.resize(1, x.maxns, true, routine, "s");
  x.w_s.resize(1, x.maxns, true, routine, "w_s");
  x.intensity.resize(1, x.maxns, true, routine, "intensity");
  x.p_r.resize(1, x.nr, true, routine, "p_r");
  // The first index is the atom type (1..natomtyp) and the second is the s point (1..maxns).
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
  forget_table_grid(x);
  for_each_array(x, [](auto& a) { a.release(); });
}

void set_table_grid(const saxsdata& x)
{
  std::vector<double> grid;
  // The copy stops at the smaller of ns and s's upper bound. For example, ns 50 with maxns 40
  // records 40 points, and ns 0 records an empty grid that table_grid cannot tell apart from no
  // grid.
  for (int i = 1; i <= x.ns && i <= x.s.ubound(); ++i) grid.push_back(x.s(i));
  table_grids& g = grids();
  const std::lock_guard<std::mutex> hold(g.lock);
  g.by_record[&x] = std::move(grid);
}

std::vector<double> table_grid(const saxsdata& x)
{
  table_grids& g = grids();
  const std::lock_guard<std::mutex> hold(g.lock);
  const auto it = g.by_record.find(&x);
  // A copy is returned, so the caller holds nothing inside the map once the lock is released.
  return it == g.by_record.end() ? std::vector<double>{} : it->second;
}

std::int64_t mem1saxsdata(const saxsdata* head, std::string_view row, int level)
{
  return alloc_routines::mem1list(head, row, level, saxsdata_bytes);
}

}  // namespace trv::memory_saxsdata
