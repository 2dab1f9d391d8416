// Reading the residue-type library into a `libraries` object.
#include "residues/read_restyp_lib_module.hpp"

#include "residues/atom_residue_routines.hpp"
#include "residues/residue_type_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace trv::read_restyp_lib_module {

namespace {

constexpr std::string_view routine = "read_restyp_lib";
constexpr int nstandard = 21;  // the standard types: 20 amino acids and the gap

// The five fields of an entry line, or false when a "|" is missing.
bool split_fields(std::string_view line, std::array<std::string_view, 5>& fields)
{
  std::size_t start = 0;
  for (auto& field : fields) {
    const std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) return false;
    field = line.substr(start, bar - start);
    start = bar + 1;
  }
  return true;
}

// Reads entries until the end of the file; throws after the message of a
// bad entry or a read error.
void read_entries(trv_file* file, libraries& libs)
{
  FixedText<500> line;
  for (;;) {
    bool end = false;
    io_routines::readdatalinef(file, line, &end);
    if (end) return;
    std::array<std::string_view, 5> field;
    const std::string record = split_fields(line.padded(), field) ? string_routines::str_s(field[0]) : "";
    if (record != "ATOM" && record != "HETATM" && record != "DEFATM")
      io_routines::wrtmsg_fail(273, routine, {.S = {line.padded()}});

    const int n = libs.nrestyp + 1;
    libs.nrestyp = n;
    if (n > libs.maxrestyp) {
      libs.maxrestyp = std::max({n, 90, libs.maxrestyp * 3 / 2});
      memory_libraries::alloc_libraries(libs);
    }
    libs.hetatm(n) = record == "HETATM";
    const int first_name = string_routines::lenl(field[1]);  // 1-based; size + 1 when blank
    libs.brkres(n) = first_name >= 1 ? field[1].substr(static_cast<std::size_t>(first_name - 1)) : std::string_view{};
    libs.trvres(n) = string_routines::str_s(field[2]).substr(0, 1);
    const std::string parent = string_routines::str_s(field[3]).substr(0, 10);
    libs.chmres(n) = string_routines::str_s(field[4]);
    if (record == "DEFATM") {
      if (n > nstandard) io_routines::wrtmsg_fail(227, routine, {.I = {nstandard}, .S = {libs.chmres(n).view()}});
      libs.idefres = n;
    }
    map_restyp_to_stdres(libs, n, parent);
  }
}

// Rebuilds the one-letter map and looks up the required types, failing with
// 255 at the first one missing, then the optional ones (0 when missing).
void set_special_types(libraries& libs)
{
  residue_type_routines::build_restyp_mapping(libs);
  const std::pair<std::string_view, int*> required[] = {
      {"GAP", &libs.igaptyp},  {"GLY", &residues_common::iglytyp}, {"HOH", &libs.ihohtyp},
      {"CYS", &residues_common::icystyp}, {"PRO", &residues_common::iprotyp},
      {"BRK", &residues_common::ibrktyp}, {"BLK", &libs.iblktyp},
  };
  for (const auto& [name, slot] : required) {
    *slot = atom_residue_routines::istr2int(name, libs);
    if (*slot == 0) io_routines::wrtmsg_fail(255, routine, {.S = {name}});
  }
  const std::pair<std::string_view, int*> optional[] = {
      {"ASX", &residues_common::iasxtyp}, {"GLX", &residues_common::iglxtyp}, {"HSE", &residues_common::ihsetyp},
      {"HSP", &residues_common::ihsptyp}, {"HYP", &residues_common::ihyptyp},
  };
  for (const auto& [name, slot] : optional) *slot = atom_residue_routines::istr2int(name, libs);
  residues_common::gap1 = libs.trvres(libs.igaptyp)[0];
  residues_common::brk1 = libs.trvres(residues_common::ibrktyp)[0];
}

}  // namespace

void read_restyp_lib(trv_file* file, libraries& libs)
{
  if (libs.topology.maxrestop >= 1 || libs.parameters.nbndprm >= 1) io_routines::wrtmsg_fail(321, routine);
  libs.nrestyp = 0;
  libs.idefres = 0;
  residue_type_routines::forget_residue_names(libs);
  const bool complete = flag_of([&] { read_entries(file, libs); }) == 0;
  set_special_types(libs);
  if (!complete) fail();
}

void map_restyp_to_stdres(libraries& libs, int type, std::string_view parent)
{
  constexpr std::string_view map_routine = "map_restyp_to_stdres";
  if (type <= nstandard) {
    libs.stdres(type) = static_cast<std::int8_t>(type);
    libs.stdres_nodef(type) = 0;
    if (type == nstandard) {
      residue_type_routines::build_restyp_mapping(libs);
      if (libs.idefres == 0) io_routines::wrtmsg_fail(219, map_routine, {.I = {nstandard}});
    }
    return;
  }
  if (parent.empty()) {
    libs.stdres(type) = static_cast<std::int8_t>(libs.idefres);
    libs.stdres_nodef(type) = 0;
    return;
  }
  // Only the standard codes resolve: the map was built when type 21 was read.
  const int t = atom_residue_routines::ichr2int(parent[0], libs);
  libs.stdres(type) = static_cast<std::int8_t>(t);
  libs.stdres_nodef(type) = static_cast<std::int8_t>(t);
  const std::string_view code = parent.substr(0, 1);
  if (t == 0) io_routines::wrtmsg_fail(217, map_routine, {.S = {code}});
  if (t > nstandard) io_routines::wrtmsg_fail(220, map_routine, {.S = {code}});
}

}  // namespace trv::read_restyp_lib_module
