// The production binding of the objective seam.
#include "optimize/objective_binding.hpp"

#include "energy/objective_function_routines.hpp"
#include "runtime/failure.hpp"

namespace trv::objective_binding {

namespace {

// Two entries match only when all three integers are equal; `evaluate` and `change_count` use this
// to tell whether the engine still hands the values it gave before.
bool same(const objective_seam::optimiser_entry& a, const objective_seam::optimiser_entry& b)
{
  return a.span_low == b.span_low && a.span_high == b.span_high && a.change_count == b.change_count;
}

}  // namespace

production::production(model& mdl, const energy_selection& sel, energy_data& ed, libraries& libs,
                       std::span<const float> scales, std::span<float> group_scratch)
    : mdl_(mdl), sel_(sel), ed_(ed), libs_(libs), scales_(scales), scratch_(group_scratch)
{
}

void production::prepare(int& ierr)
{
  // Dropping the copy makes the first optimiser entry after this set-up take a fresh copy, so a
  // rebuild count from an earlier run is not carried over.
  have_copy_ = false;
  ierr = flag_of([&] { pair_routine_ = objective_function_routines::preppdf(mdl_, sel_, ed_, libs_, scales_); });
}

float production::evaluate(bool deriv, const objective_seam::optimiser_entry* entry, int& ierr)
{
  float f = 0.0f;
  // The plain entry passes no restraint integers, so the stored copy is left as it is.
  if (entry == nullptr) {
    ierr = flag_of([&] {
      objective_function_routines::objfunc(deriv, false, scratch_, sel_, ed_, pair_routine_, mdl_, scales_, libs_, f);
    });
    return f;
  }
  // `given_` keeps the engine's values and `copy_` the values the objective function updates. For
  // example, the engine hands (1, 5, 0) each time; after one rebuild `copy_` holds count 1 while
  // `given_` still holds 0, so the comparison still matches and the raised count is kept.
  if (!have_copy_ || !same(*entry, given_)) {
    given_ = *entry;
    copy_ = *entry;
    have_copy_ = true;
  }
  ierr = flag_of([&] {
    objective_function_routines::opt_objfunc(deriv, false, scratch_, sel_, ed_, pair_routine_, mdl_, scales_, libs_,
                                             copy_.span_low, copy_.span_high, copy_.change_count, f);
  });
  return f;
}

int production::change_count(const objective_seam::optimiser_entry& given) const
{
  // The copy's count is reported only for the entry last handed in; any other entry gets its own
  // count back.
  return have_copy_ && same(given, given_) ? copy_.change_count : given.change_count;
}

}  // namespace trv::objective_binding
