// Lifecycle of the parameters part of a libraries record.
#include "objects/memory_parameters.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_libraries.hpp"

namespace trv::memory_parameters {

namespace {

// Passed, with each array's name, to every sizing call in alloc_parameters.
constexpr std::string_view routine = "alloc_parameters";

// Calls f on each of the 18 arrays (of a parameters or const parameters).
template <class P, class F>
void for_each_array(P& p, F&& f)
{
  // One list serves both release (mutable parameters) and byte counting (const parameters). An
  // array added to parameters but not listed here is neither released nor counted.
  f(p.bnd), f(p.ang), f(p.dih), f(p.imp);
  f(p.fbnd), f(p.fang), f(p.fdih), f(p.fimp);
  f(p.abnd), f(p.aang), f(p.adih), f(p.aimp);
  f(p.idih), f(p.iimp);
  f(p.eminat), f(p.rminat), f(p.eminat2), f(p.rminat2);
}

}  // namespace

// libs must already hold its atom-type capacity, since the final sizing reads libs.maxatmtyp.
void init_parameters(parameters& par, const libraries& libs)
{
  par.nbndprm = 0;
  par.maxbndprm = 1;
  par.nangprm = 0;
  par.maxangprm = 1;
  par.ndihprm = 0;
  par.maxdihprm = 1;
  par.nimpprm = 0;
  par.maximpprm = 1;
  // Releasing first means the keep-contents sizing that follows carries nothing over from an
  // earlier use of the record.
  for_each_array(par, [](auto& a) { a.release(); });
  alloc_parameters(par, libs);
}

void alloc_parameters(parameters& p, const libraries& libs)
{
  using namespace memory_array;
  // Rows of 4-character atom-type names: two per bond row, three per angle row, four per dihedral
  // or improper row.
  alloc2chr<4>(p.bnd, 1, 2, 1, p.maxbndprm, true, routine, "bnd");
  alloc2chr<4>(p.ang, 1, 3, 1, p.maxangprm, true, routine, "ang");
  alloc2chr<4>(p.dih, 1, 4, 1, p.maxdihprm, true, routine, "dih");
  alloc2chr<4>(p.imp, 1, 4, 1, p.maximpprm, true, routine, "imp");
  p.fbnd.resize(1, p.maxbndprm, true, routine, "fbnd");
  p.fang.resize(1, p.maxangprm, true, routine, "fang");
  p.fdih.resize(1, p.maxdihprm, true, routine, "fdih");
  p.fimp.resize(1, p.maximpprm, true, routine, "fimp");
  p.abnd.resize(1, p.maxbndprm, true, routine, "abnd");
  p.aang.resize(1, p.maxangprm, true, routine, "aang");
  p.adih.resize(1, p.maxdihprm, true, routine, "adih");
  p.aimp.resize(1, p.maximpprm, true, routine, "aimp");
  p.idih.resize(1, p.maxdihprm, true, routine, "idih");
  p.iimp.resize(1, p.maximpprm, true, routine, "iimp");
  // The non-bonded arrays follow maxatmtyp of libs, not a field of this part. They keep the size
  // of the last call until alloc_parameters runs again.
  p.eminat.resize(1, libs.maxatmtyp, true, routine, "eminat");
  p.rminat.resize(1, libs.maxatmtyp, true, routine, "rminat");
  p.eminat2.resize(1, libs.maxatmtyp, true, routine, "eminat2");
  p.rminat2.resize(1, libs.maxatmtyp, true, routine, "rminat2");
}

void dealloc_parameters(parameters& par)
{
  for_each_array(par, [](auto& a) { a.release(); });
}

std::int64_t mem1parameters(const parameters& par, std::string_view row, int level)
{
  // A fixed 32 plus the bytes of the 18 arrays.
  std::int64_t bytes = 32;
  for_each_array(par, [&](const auto& a) { bytes += memory_array::mem(a, "", 0); });
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_parameters

namespace trv::alloc_routines {

// For example, maxbndprm 200 and nbndprm 250: the bond capacity is raised so 250 rows fit, then
// bnd, fbnd and abnd are re-sized keeping their first 200 rows.
void amaxparameters(parameters& par, const libraries& libs)
{
  raise_capacity(par.maxbndprm, par.nbndprm);
  raise_capacity(par.maxangprm, par.nangprm);
  raise_capacity(par.maxdihprm, par.ndihprm);
  raise_capacity(par.maximpprm, par.nimpprm);
  // Also re-sizes the non-bonded arrays to the current maxatmtyp of libs.
  memory_parameters::alloc_parameters(par, libs);
  report_growth("amaxparameters");
}

}  // namespace trv::alloc_routines
