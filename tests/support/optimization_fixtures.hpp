// Models for the optimizer tests through the real objective function:
// named physical restraint groups and chains of harmonic distance
// restraints.
#pragma once

#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "restraints/restraint_routines.hpp"

#include <string>
#include <vector>

namespace trv::test {

// `n` physical restraint groups named "Group 1", "Group 2", ...; call it
// before the models are made (their schedules take the count).
inline void set_restraint_groups(int n)
{
  restr_common::nphycns = restr_common::maxphycns = n;
  restr_common::csrnam.resize(1, n, false, "test", "csrnam");
  for (int g = 1; g <= n; ++g) restr_common::csrnam(g) = "Group " + std::to_string(g);
}

// A picked harmonic restraint (form 3) on the distance between atoms i and
// j with mean d0 and standard deviation sd, in restraint group `group`.
inline void add_distance_restraint(model& mdl, int i, int j, float d0, float sd, int group = 1)
{
  const std::vector<int> atoms = {i, j};
  const std::vector<float> params = {d0, sd};
  restraint_routines::addone(mdl.rsr, atoms, params, 3, 0, 1, group);
}

// Distance restraints between atoms a and a + 1 for a = first..last - 1.
inline void add_distance_chain(model& mdl, int first, int last, float d0, float sd, int group = 1)
{
  for (int a = first; a < last; ++a) add_distance_restraint(mdl, a, a + 1, d0, sd, group);
}

}  // namespace trv::test
