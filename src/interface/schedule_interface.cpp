// The exported schedule functions (<tarvesse/optimizer.h>).
#include <tarvesse/optimizer.h>

#include "optimize/schedule_module.hpp"
#include "runtime/failure.hpp"

#include <cstdint>

using namespace trv;

extern "C" {

void trv_schedule_update(void* schedule, const int* requested, int* low, int* high, int* ierr)
{
  // low and high are set after the boundary in every case. Each keeps 0 unless update set it, and
  // either pointer may be null.
  std::int32_t first = 0, last = 0;
  c_boundary("trv_schedule_update", ierr, [&] {
    schedule_routines::update(schedule_routines::model_of_schedule(schedule), requested, first, last);
  });
  if (low) *low = first;
  if (high) *high = last;
}

void trv_schedule_check(void* schedule, int* ierr)
{
  c_boundary("trv_schedule_check", ierr,
             [&] { schedule_routines::check(schedule_routines::model_of_schedule(schedule)); });
}

int trv_schedule_optimizer_get(void* schedule)
{
  const model& mdl = schedule_routines::model_of_schedule(schedule);
  // istep is 1-based, so the current step's method is found at index istep - 1. This call runs
  // outside any c_boundary.
  return mdl.method[mdl.istep - 1];
}

}  // extern "C"
