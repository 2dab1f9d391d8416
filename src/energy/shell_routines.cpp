/*
 * Chooses the pair-list shell: the given value unless it is a not-set marker, else the largest
 * cutoff among the enabled terms.
 */
#include "energy/shell_routines.hpp"

#include <algorithm>

namespace trv::shell_routines {

bool shell_undefined(float shell) { return shell == -999.0f || shell == 9999.0f || shell == 9999.9f; }

float shell(float shell, float sphere_contact, float lennard_off, float coulomb_off, float class_cutoff,
            shell_terms on, float term_cutoff)
{
  if (!shell_undefined(shell)) return shell;
  float result = 0.0f;
  if (on.sphere) result = std::max(result, sphere_contact);
  if (on.lennard) result = std::max(result, lennard_off);
  if (on.coulomb) result = std::max(result, coulomb_off);
  if (on.class_pairs) result = std::max(result, class_cutoff);
  // term_cutoff counts whatever the flags are: with nothing switched on, it is the result.
  return std::max(result, term_cutoff);
}

}  // namespace trv::shell_routines
