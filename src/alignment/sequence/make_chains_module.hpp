// Chain sequence files: every chain of a model that passes filters on its
// length, its standard and non-standard residues, the protein type and,
// for X-ray structures, the resolution is written as one PIR or FASTA
// entry in a file of its own, "<code>.chn" in the current directory.
//
// A residue is standard when its type is one of the first 23 of the
// residue-type table. The extent of a chain is its first to its last
// residue; with the chop flag a non-standard residue at either end is
// left out (one at most at each end). An extent without residues is
// never written.
//
// Names: the atom-file root is the atom-file name without its directories
// and its last extension, and without a leading "pdb" when at least four
// characters remain ("/data/pdb1abc.ent" gives "1abc"); the code is the
// root followed by the chain identifier, and, for a chain whose identifier
// an earlier chain has too, by the chain number (message 649 for each
// earlier chain). The chain identifier comes from the structure file, so
// the command refuses one that could lead the file name elsewhere ("/",
// "\", "$", control characters, or a name starting with ".") and refuses
// to write a file twice in one run; files written for earlier chains
// stay.
//
// Failures write their message and throw trv::Failure.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"
#include "runtime/fixed_text.hpp"

#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct trv_file;

namespace trv::make_chains_module {

// The filters of a chain.
struct chain_filter {
  std::string_view structure_types = "structure";  // protein-type words admitted; "structure" admits all
  float max_resolution = 9.0f;                      // X-ray limit; 9.0 or more admits every resolution
  std::int32_t min_length = 0;                      // shortest extent
  std::int32_t max_nonstandard = INT32_MAX;         // most non-standard residues in the extent
  bool chop = false;                                // leave out a non-standard residue at either end
  std::int32_t min_standard = 0;                    // fewest standard residues in the extent
};

// First and last residue of a chain's extent.
struct chain_extent {
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t length() const { return last - first + 1; }
};

// The extent of chain `chain` (1..nseg; another index is an IndexError).
chain_extent get_chain_extent(const sequence& seq, std::int32_t chain, bool chop);

// The three tests of the filter.
bool pass_length(std::int32_t length, std::int32_t min_length);
// The protein type is a word of `structure_types`, or they hold the word
// "structure" (words compared whole, without regard to case).
bool pass_prottype(std::string_view structure_types, std::string_view prottype);
// Types holding the word "structureX" pass when the limit is 9.0 or more,
// or the resolution lies above 0 and not above the limit; others pass.
bool pass_resolution(std::string_view prottype, float resolution, float max_resolution);

// True when chain `chain` passes every filter; `extent` and `standard`
// (its standard residues) are set in any case.
bool filter_chain(const sequence& seq, std::int32_t chain, const chain_filter& filter, chain_extent& extent,
                  std::int32_t& standard);

struct chain_names {
  std::string atom_file_root;
  std::string code;
};
// The atom-file root and the code of chain `chain` (message 649 for every
// earlier chain of the same identifier).
chain_names get_chain_names_from_file(const sequence& seq, std::int32_t chain, std::string_view atom_file);

// Writes chain `chain` (its extent, not filtered) into the caller's open
// file as one entry with the given code and atom-file field; `comment` is
// written in PIR only. `format` takes PIR or FASTA. `resnum` and
// `inscode` hold the residue numbers and insertion codes, residue r at
// index r - 1.
void write_chain(const sequence& seq, std::int32_t chain, bool chop, std::string_view atom_file,
                 std::string_view code, trv_file* fh, std::span<const std::int32_t> resnum,
                 std::span<const FixedText<1>> inscode, std::string_view comment, std::string_view format,
                 const libraries& libs);

// The command: every chain that passes the filter is logged and written
// to "<code>.chn" with the comment "C; Produced by TARVESSE". A bad
// format fails before any file is touched.
void make_chains(std::span<const std::int32_t> resnum, std::span<const FixedText<1>> inscode, const sequence& seq,
                 std::string_view atom_file, const chain_filter& filter, std::string_view format,
                 const libraries& libs);

}  // namespace trv::make_chains_module
