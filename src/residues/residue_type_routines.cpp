// The residue-type table: one-letter code map, name lookups, appends.
#include "residues/residue_type_routines.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/residue_lookup.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>

namespace trv::residue_type_routines {

namespace {

// Every blank-separated word of each type's PDB names, with its types.
void index_residue_names(libraries& libs)
{
  // The index is created on the first build and reused afterwards; each rebuild clears and refills
  // it.
  if (libs.lookup == nullptr) libs.lookup = new residue_lookup;
  residue_lookup& look = *libs.lookup;
  look.names.clear();
  for (int t = 1; t <= libs.nrestyp; ++t) {
    const std::string_view text = rtrim_blanks(libs.brkres(t).padded());
    for (std::size_t b = 0; b < text.size();) {
      if (text[b] == ' ') {
        ++b;
        continue;
      }
      // find gives npos for the last word, so min cuts the word at the end of the text: in "HIS
      // HSD" with b = 4, e is 7.
      const std::size_t e = std::min(text.find(' ', b), text.size());
      std::vector<std::int32_t>& types = look.names[std::string(text.substr(b, e - b))];
      // Types are visited in increasing order, so each vector stays ascending and lists a type
      // once even when a word repeats in its field.
      if (types.empty() || types.back() != t) types.push_back(t);
      b = e;
    }
  }
  // Types above this count are not in the index; lookups scan them directly.
  look.named_types = libs.nrestyp;
}

}  // namespace

void build_restyp_mapping(libraries& libs)
{
  // Scanning from the highest type down lets the lowest type with a code write its slot last. Slot
  // code - 1 holds code, and NUL codes get no slot.
  std::ranges::fill(libs.ichrtab, 0);
  for (int t = libs.nrestyp; t >= 1; --t) {
    const auto code = static_cast<unsigned char>(libs.trvres(t)[0]);
    if (code != 0) libs.ichrtab[code - 1] = t;
  }
  index_residue_names(libs);
}

void forget_residue_names(libraries& libs)
{
  if (libs.lookup == nullptr) return;
  libs.lookup->names.clear();
  // Zero marks the index unusable, so lookups scan every type with indexw.
  libs.lookup->named_types = 0;
}

named_types indexed_types(const libraries& libs, std::string_view name)
{
  const residue_lookup* look = libs.lookup;
  // An index built for more types than now exist, after a shorter re-read, is stale.
  if (look == nullptr || look->named_types < 1 || look->named_types > libs.nrestyp) return {};
  // The word string_routines::indexw looks for.
  std::string_view word = rtrim_blanks(name);
  const int first = string_routines::lenl(word);
  // A blank name matches nothing, so next is past the last type and no scan runs.
  if (first < 1 || static_cast<std::size_t>(first) > word.size()) return {{}, libs.nrestyp + 1};
  word.remove_prefix(static_cast<std::size_t>(first - 1));
  // The index holds single words only, so a name with blanks falls back to a full scan.
  if (word.find(' ') != std::string_view::npos) return {};
  const auto hit = look->names.find(word);
  if (hit == look->names.end()) return {{}, look->named_types + 1};
  return {hit->second, look->named_types + 1};
}

int find_residue_het(const libraries& libs, std::string_view name, bool hetatm)
{
  int any = 0;
  const int t = find_named_type(libs, name, [&](int u) {
    if (static_cast<bool>(libs.hetatm(u)) == hetatm) return true;
    // Keeps the first type with the name but the other flag, as the fallback.
    if (any == 0) any = u;
    return false;
  });
  return t != 0 ? t : any;
}

int find_residue_type(const libraries& libs, std::string_view code, std::string_view name,
                      std::string_view charmm_name, bool hetatm)
{
  const FixedText<1> code1(code);
  const FixedText<4> charmm4(charmm_name);
  return find_named_type(libs, name, [&](int t) {
    return static_cast<bool>(libs.hetatm(t)) == hetatm && libs.chmres(t) == charmm4 && libs.trvres(t) == code1;
  });
}

int add_residue_type(libraries& libs, std::string_view code, std::string_view name,
                     std::string_view charmm_name, bool hetatm)
{
  const int n = libs.nrestyp + 1;
  if (n > libs.maxrestyp) {
    // Grows by half, at least to n: 90 becomes 135.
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
  // Rebuilding indexes the new type and brings the index count up to nrestyp.
  build_restyp_mapping(libs);
  return n;
}

}  // namespace trv::residue_type_routines
