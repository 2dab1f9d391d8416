// Look-up tables derived from a `libraries` record and owned by it (its
// member `lookup`, released with the record): the words of the residue
// types' PDB names as a hash map, and the atoms of each library dihedral of
// each residue type parsed once. They are built after the residue-type
// table or the dihedral library changes (residues/residue_type_routines,
// residues/dihedral_routines); a reader checks that a table still covers
// what it asks and otherwise does the search the table replaces.
#pragma once

#include "runtime/fixed_text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trv {

struct residue_lookup {
  struct word_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  // Types 1..named_types are in `names`: each blank-separated word of a
  // type's PDB names, with the types (increasing) that hold it.
  std::int32_t named_types = 0;
  std::unordered_map<std::string, std::vector<std::int32_t>, word_hash, std::equal_to<>> names;

  // One atom of a library dihedral: the library text it was read from,
  // the residue offset it names (-1, 0, +1, +2) and the atom name searched
  // as a whole word. `plain` is false for a text the table does not
  // resolve (a residue number, a blank text or name): its users take the
  // text itself.
  struct dihedral_atom {
    FixedText<4> text;
    FixedText<4> name;
    std::int8_t offset = 0;
    std::uint8_t name_length = 0;
    bool plain = false;
  };
  // Types 1..dihedral_types: atoms of dihedral d of type t at
  // dihedral_atoms[((t - 1) * 9 + d - 1) * 4 + k - 1].
  std::int32_t dihedral_types = 0;
  std::vector<dihedral_atom> dihedral_atoms;
};

}  // namespace trv
