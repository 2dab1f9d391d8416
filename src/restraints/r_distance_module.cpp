// Equivalent atoms between residues of different types.
#include "restraints/r_distance_module.hpp"

#include "residues/atom_residue_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>

namespace trv::r_distance_module {

int get_standard_restyp(int t, const libraries& libs)
{
  if (t <= equiv_common::nstdres || t > libs.nrestyp) return t;
  const int parent = libs.stdres_nodef(t);
  return parent >= 1 ? parent : t;
}

int ieqvatm(std::string_view name, int type, int other_type, std::span<const FixedText<4>> names,
            const std::int32_t (&natmeqv)[equiv_common::nstdres][equiv_common::nstdres],
            const FixedText<4> (&atmeqv)[equiv_common::nstdres][equiv_common::nstdres][equiv_common::maxeqv],
            int ntypes, const libraries& libs)
{
  const int own = get_standard_restyp(type, libs), other = get_standard_restyp(other_type, libs);
  if (own == other || atom_residue_routines::is_unknown_res(type, libs) ||
      atom_residue_routines::is_unknown_res(other_type, libs))
    return string_routines::ifindword(name, names);
  const int last = std::min(ntypes, equiv_common::nstdres);
  if (own < 1 || own > last || other < 1 || other > last) return 0;
  // atmeqv[j - 1][i - 1] holds the names of type i paired with type j.
  const auto& own_names = atmeqv[other - 1][own - 1];
  const auto& other_names = atmeqv[own - 1][other - 1];
  const int count = natmeqv[other - 1][own - 1];
  const int k = string_routines::ifindword(name, std::span<const FixedText<4>>(own_names, static_cast<std::size_t>(count)));
  return k == 0 ? 0 : string_routines::ifindword(other_names[k - 1].view(), names);
}

}  // namespace trv::r_distance_module
