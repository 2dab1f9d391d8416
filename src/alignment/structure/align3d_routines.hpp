// Services of the structure-alignment commands (align3d, malign3d, talign):
// the framework builder and the writer of superposed structures.
//
// A framework is the average structure of superposed entries, held as an
// extra entry f of the alignment (beyond nseq, which does not change): one
// point per position that a predicate (compare_routines::allhere or
// onehere, alignment/structure/compare_framework.hpp) accepts, at the mean of the
// representative atoms (idsta1) of entries 1..n there.
//
// The fitted-structure writer writes every entry of an alignment, in its
// superposed frame, to a PDB file named from its atom-file name, and on
// success makes the entries name the new files.
//
// Failures write their numbered message and throw trv::Failure.
#pragma once

#include "alignment/structure/compare_framework.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"

#include <cstdint>
#include <string_view>

namespace trv::align3d_routines {

// Builds framework f over entries 1..n on the positions `accept` takes:
// seq(f).nres, ialn(., f) (framework residue or 0), invaln(., f),
// idsta1(r) = r and the points, whose coordinates are the means of the
// entries' representative atoms. A point no entry contributes to is filled
// (message 326) with the midpoint of the nearest defined points before and
// after it, or a copy of the one there is, or (message 325) the origin;
// filled points count as defined for the points after them. The
// framework's atom and residue capacities grow to the number of positions
// first. A slot f beyond the entry slots is message 247 (the slot count),
// nothing changed.
void mkfrw(std::int32_t f, alignment& aln, std::int32_t n, compare_routines::position_predicate accept);

// The name of an entry's fitted file: `atom_file` ending in `new_ext`
// kept, one ending in `old_ext` with it replaced, any other with `new_ext`
// appended (both extensions blank-trimmed); placed in the directory of
// `found_file` unless `current_directory` is set or the path is empty.
std::string fitted_file_name(const char* atom_file, const char* found_file, std::string_view old_ext,
                             std::string_view new_ext, bool current_directory);

// Writes every entry 1..nseq as a PDB file named by fitted_file_name and,
// after all succeeded, replaces each entry's atom_file by that name.
//
// Whole-file off: the atoms of each structure as they stand (wrpdb_whole);
// nothing is located or read. Whole-file on: each entry's atom file is
// first located (found_file; kept even when a later step fails) and must
// not be an mmCIF file (message 796, before any file is written); then
// each entry in turn is read again from that file (lookup_flag set, the
// entry's coordinates replaced; a different atom count is message 530),
// superposed onto the coordinates it had (fit2xyz over its representative
// atoms, `fit` as the fit switch, cutoff 2 `distance`; with `fit` off the
// copy keeps the source's coordinates) and copied with its ATOM and HETATM
// coordinates transformed (wrpdb3, which never leaves a partial output).
// A failure changes no atom_file; files written for earlier entries stay.
void write_fitted_structures(alignment& aln, std::string_view old_ext, std::string_view new_ext,
                             bool current_directory, float distance, bool whole_file, const io_data& io, bool fit,
                             libraries& libs);

}  // namespace trv::align3d_routines
