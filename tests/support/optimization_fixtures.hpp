// Models for the optimizer tests through the real objective function:
// named physical restraint groups and chains of harmonic distance
// restraints.
#pragma once

#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "restraints/restraint_routines.hpp"
#include "support/residue_fixtures.hpp"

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

// Replaces the model's atoms by a chain A of n one-atom residues near the
// x axis (x = 1.2 a + 0.1 (a mod 2), y = 0.3 (a mod 3), z = -0.2 (a mod 2))
// held by distance restraints of mean 1.5 and standard deviation 0.1
// between neighbours, in group 1.
inline void build_restrained_chain(model& mdl, int n)
{
  build_model(mdl, {{"A", 1, n, 1, 1}});
  memory_model::alloc_model(mdl);
  for (int a = 1; a <= n; ++a) {
    mdl.cd.x(a) = 1.2f * static_cast<float>(a) + 0.1f * static_cast<float>(a % 2);
    mdl.cd.y(a) = 0.3f * static_cast<float>(a % 3);
    mdl.cd.z(a) = -0.2f * static_cast<float>(a % 2);
  }
  add_distance_chain(mdl, 1, n, 1.5f, 0.1f);
}

}  // namespace trv::test
