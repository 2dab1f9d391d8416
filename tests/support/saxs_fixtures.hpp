// Fixtures of the SAXS tests: a SAXS data set on the live list for the life
// of the object, shaped in memory on a grid of s points.
#pragma once

#include "objects/memory_array.hpp"
#include "objects/memory_saxsdata.hpp"
#include "objects/special_common.hpp"

namespace trv::test {

class SaxsData {
public:
  SaxsData()
  {
    special_common::tarvesse_initialized = true;
    memory_saxsdata::new_saxsdata(sx_);
  }
  ~SaxsData() { memory_saxsdata::free_saxsdata(sx_); }
  SaxsData(const SaxsData&) = delete;
  SaxsData& operator=(const SaxsData&) = delete;
  saxsdata& operator*() { return *sx_; }
  saxsdata* operator->() { return sx_; }
  saxsdata* get() { return sx_; }

private:
  saxsdata* sx_ = nullptr;
};

// ns points s_min + (i - 1) ds, every s-indexed array sized to ns and the
// form factors to natomtyp + 1 rows (zero); weights and errors 1, band
// the whole grid.
inline void shape_saxs(saxsdata& sx, int ns, double s_min, double ds, int natomtyp = 1)
{
  sx.ns = ns;
  sx.maxns = ns;
  sx.natomtyp = natomtyp;
  sx.s_min = s_min;
  sx.ds = ds;
  sx.s_max = s_min + (ns - 1) * ds;
  sx.s_low = sx.s_min;
  sx.s_hi = sx.s_max;
  for (Array<double, 1>* a : {&sx.s, &sx.w_s, &sx.intensity, &sx.int_exp, &sx.sigma_exp})
    memory_array::alloc1real8(*a, 1, ns, false, "test", "saxs");
  memory_array::alloc2real8(sx.formfactor, 1, natomtyp + 1, 1, ns, false, "test", "formfactor");
  for (double& x : sx.formfactor.elements()) x = 0.0;
  for (double& x : sx.intensity.elements()) x = 0.0;
  for (double& x : sx.int_exp.elements()) x = 0.0;
  for (int i = 1; i <= ns; ++i) {
    sx.s(i) = s_min + (i - 1) * ds;
    sx.w_s(i) = 1.0;
    sx.sigma_exp(i) = 1.0;
  }
}

}  // namespace trv::test
