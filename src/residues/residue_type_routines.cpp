// The residue-type table: one-letter code map, name lookups, appends.
#include "residues/residue_type_routines.hpp"

#include "objects/alloc_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>

namespace trv::residue_type_routines {

void build_restyp_mapping(libraries& libs)
{
  std::ranges::fill(libs.ichrtab, 0);
  for (int t = libs.nrestyp; t >= 1; --t) {
    const auto code = static_cast<unsigned char>(libs.trvres(t)[0]);
    if (code != 0) libs.ichrtab[code - 1] = t;
  }
}

int find_residue_het(const libraries& libs, std::string_view name, bool hetatm)
{
  int any = 0;
  for (int t = 1; t <= libs.nrestyp; ++t) {
    if (string_routines::indexw(libs.brkres(t).padded(), name) == 0) continue;
    if (static_cast<bool>(libs.hetatm(t)) == hetatm) return t;
    if (any == 0) any = t;
  }
  return any;
}

int find_residue_type(const libraries& libs, std::string_view code, std::string_view name,
                      std::string_view charmm_name, bool hetatm)
{
  const FixedText<1> code1(code);
  const FixedText<4> charmm4(charmm_name);
  for (int t = 1; t <= libs.nrestyp; ++t) {
    if (static_cast<bool>(libs.hetatm(t)) == hetatm && libs.chmres(t) == charmm4 && libs.trvres(t) == code1 &&
        string_routines::indexw(libs.brkres(t).padded(), name) > 0)
      return t;
  }
  return 0;
}

int add_residue_type(libraries& libs, std::string_view code, std::string_view name,
                     std::string_view charmm_name, bool hetatm)
{
  const int n = libs.nrestyp + 1;
  if (n > libs.maxrestyp) {
    libs.maxrestyp = std::max(n, libs.maxrestyp * 3 / 2);
    alloc_routines::amaxlibraries(libs);
  }
  libs.hetatm(n) = hetatm;
  libs.nrestyp = n;
  libs.chmres(n) = charmm_name;
  libs.trvres(n) = code;
  libs.brkres(n) = name;
  libs.stdres(n) = static_cast<std::int8_t>(libs.idefres);
  libs.stdres_nodef(n) = 0;
  build_restyp_mapping(libs);
  return n;
}

}  // namespace trv::residue_type_routines
