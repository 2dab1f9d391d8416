// Unpicking restraints (see unpick_restraints_module.hpp).
#include "restraints/unpick_restraints_module.hpp"

#include "restraints/restraint_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>

namespace trv::unpick_restraints_module {

namespace rr = restraint_routines;

void unpick_restraints(restraints& rsr, std::span<const int> atoms, bool compact)
{
  const int n = static_cast<int>(atoms.size());
  for (int k = 1; k <= rsr.npick; ++k) {
    const int r = rsr.indcsr(k);
    // Entries that are already 0 or out of range are skipped, as are restraints whose atom count
    // differs from the count given.
    if (r < 1 || r > rsr.ncsr || rsr.itcsr(rsr.ispec(r) + rr::word_natm - 1) != n) continue;
    const int* first = n > 0 ? &rsr.indatm(rsr.iatm(r)) : nullptr;
    const int* last = first + n;
    // With equal counts, each given atom must appear in the restraint's atom list, in any order.
    if (std::all_of(atoms.begin(), atoms.end(), [&](int a) { return std::find(first, last, a) != last; })) {
      rsr.indcsr(k) = 0;
    }
  }
  if (!compact) return;
  const int before = rsr.npick;
  // rmrsrs drops the zero entries and lowers npick. Message 441 reports the count before minus the
  // count after.
  if (before > 0) rr::rmrsrs(std::span<int>(&rsr.indcsr(1), static_cast<std::size_t>(before)), rsr.npick);
  io_routines::wrtmsg(441, "unpick_restraints", {.I = {before - rsr.npick}});
}

}  // namespace trv::unpick_restraints_module
