// The residue-number cross-reference report: for a range of a model's
// residues, the internal residue index beside the residue's PDB identifier
// (number, insertion code, chain) and its residue name.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"

#include <string_view>

namespace trv::write_pdb_xref_module {

// Writes the report to the file `file` (opened here with mode "w"): the
// file's name, the first and last residue with their identifiers (cut to
// 7 characters), the length, then one line per residue from the first to
// the last. `first` and `last` are residue identifiers ("10:A"); one that
// names no residue stands for the model's first or last residue. A first
// residue after the last gives a negative length and no residue lines.
// Fails after the file layer's message when the file cannot be opened or
// closed.
void write_pdb_xref(std::string_view file, const model& mdl, std::string_view first, std::string_view last,
                    const libraries& libs);

}  // namespace trv::write_pdb_xref_module
