// Writing the residue topology held in memory (typically a submodel
// topology) as a residue topology file that read_topology_module reads
// back: title lines with the submodel number, MASS lines of the atom types
// that have a mass, the default patches "NONE", "AUTO ANGLES DIHE", then a
// block per defined residue type and per defined patch. No END line.
//
// Names are written in fixed widths (residue atom names 4 columns, patch
// atom names 6, IC names 5), numbers in fixed fields (charges F10.5, total
// charges F9.5, masses F9.3, IC values F10.4); a number that fills or
// overflows its field is written in full after a blank, so the line still
// reads back. The
// writer changes nothing in memory and reports nothing; write failures are
// stored in the file handle.
#pragma once

#include "objects/memory_libraries.hpp"
#include "runtime/trv_file.hpp"

#include <span>
#include <string_view>

namespace trv::write_topology_model_module {

// What the exported write function does: a topology must be held (589);
// then write_topology_model with the atom types of the libraries.
void write_topology_model_command(trv_file* fh, const topology& top, const libraries& libs);

// Writes the whole file; `types` are the names of atom types 1..n.
void write_topology_model(trv_file* fh, std::span<const FixedText<4>> types, const topology& top);

// One residue block, or a patch block when `patch` is given (the entry is
// then the patch's residue-type part); nothing for an undefined entry.
void write_residue_type(trv_file* fh, const strpool* names, const residue_type& entry, const patch_type* patch);

// A record list: `count` records of `per` names, 12 / per records a line
// after the keyword, each name trimmed and preceded by one blank.
void wrrtln(trv_file* fh, std::string_view keyword, const Array<FixedText<7>, 2>& records, int per,
            std::int32_t count);

}  // namespace trv::write_topology_model_module
