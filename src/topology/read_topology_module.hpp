// Reading residue topology files and submodel definition files into the
// topology of a `libraries` record.
//
// A residue topology file holds, per residue type (RESI) and per patch
// (PRES), the atoms with their atom types and charges, the bond, angle,
// dihedral, improper and internal-coordinate (IC) records, the default
// first and last patches and, for patches, what they delete. Keywords are
// the first four characters of a line's first word, case-sensitive:
//
//   * TARVESSE topology.submodel = 2     submodel number (before any other test)
//   * title                              ignored
//   MASS  1 CT1  12.011 C                mass and element of an atom type
//   DEFA FIRS NTER LAST CTER             default patches of the rest of this file
//   AUTO ANGLES DIHE                     angles and dihedrals from the bonds
//   RESI ALA 0.00                        opens the entry of a residue type
//   ATOM CA CT1 0.07                     appends an atom (name cut to 6)
//   BOND N CA  C +N                      record lists (names cut to 7)
//   IC -C N CA C 1.35 126.0 180.0 114.4 1.53
//   PATC FIRS GLYP                       patches of the current entry
//   PRES NTER 1.00                       opens a patch entry
//   DELE ATOM HN                         deletions of the current patch
//   END                                  stops reading
//
// Text after "!" is a comment. Entries accumulate over several files until
// the topology is reset (the first read after creation or a clear).
// Residue and patch entry names and deleted-atom names are kept in the
// process-wide pool residues_common::strpool, patch names in the topology's
// own pool, whose ids are the patch numbers.
//
// Failures write their numbered message and throw trv::Failure; what was
// read before the failing line stays in the topology. The reader changes
// only the topology it is given and the process-wide name pool.
#pragma once

#include "objects/memory_libraries.hpp"
#include "runtime/trv_file.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace trv::read_topology_module {

// What reading one file keeps between its lines.
struct read_state {
  residue_type* entry = nullptr;  // current RESI or PRES entry
  patch_type* patch = nullptr;    // current PRES entry
  FixedText<4> default_first = FixedText<4>(std::string_view("NONE"));
  FixedText<4> default_last = FixedText<4>(std::string_view("NONE"));
  bool end = false;               // END was read
};

// Empties every residue and patch entry (no atoms or records, default
// patches "NONE", undefined), the patch names and maxrestop (1): what the
// first read after creation or a clear starts from.
void reset_topology(topology& top, const libraries& libs);

// Reads the open file up to END or its end into the topology (neither opens
// nor closes the file).
void read_topology(trv_file* fh, topology& top, libraries& libs);

// What the exported topology read does: read_topology, then the topology
// counts as held (nsubmodels 1).
void read_topology_command(trv_file* fh, topology& top, libraries& libs);

// Interprets one line (without its line end).
void read_topology_file_line(std::string_view line, topology& top, read_state& state, const libraries& libs);

// The record steps; `words` holds every word of the line, `line` the line
// for messages.
void read_topology_resi(const std::vector<std::string>& words, std::string_view line, topology& top,
                        read_state& state, const libraries& libs);
void read_topology_atom(const std::vector<std::string>& words, residue_type& entry, const libraries& libs);
void read_topology_ic(const std::vector<std::string>& words, std::string_view line, residue_type& entry);
void read_topology_dele(const std::vector<std::string>& words, std::string_view line, patch_type* patch);

// Appends (words - 1) / per groups of names taken from words[1] on to a
// list of `per` names per record (each cut to 7), growing it; leftover
// words are reported (244) and dropped.
void rdrtline(std::span<const std::string> words, int per, std::int32_t& count, Array<FixedText<7>, 2>& list);

// Reads the submodel definition file `path` into the atmmod columns of the
// topology's entries and sets nsubmodels to the largest number of columns
// given (see make_topology_model_module for the file).
void rdmodtop(std::string_view path, topology& top, const libraries& libs);

}  // namespace trv::read_topology_module
