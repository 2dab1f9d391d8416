// Alignment checks against the template structures: the last entry of the
// alignment is the target, entries 1..nseq - 1 are templates whose atom
// files are read. Both commands write a table to the log and return the
// number of its rows; idsta1 of every template is set to its CA atoms.
//
// check_alignment_structures superposes every pair of templates t1 < t2
// (t2 onto t1, in the order (1,2), (1,3), ..., (2,3), ...) on their aligned
// CA atoms and lists the aligned CA pairs farther apart than the cut-off:
// residues declared equivalent that do not overlap in space. The templates
// stay moved (every t > 1 last onto t - 1).
//
// check_alignment_seqstruc lists, for every two target residues i, i + 1
// of one chain, the templates whose residues aligned to them have their CA
// atoms farther apart than the cut-off: a stretched CA(i)-CA(i+1) distance
// implied for the target. Nothing moves.
//
// Failures (message, then trv::Failure; no table): 335 (no positions), 336
// (fewer than two entries), the template readers' messages, 282 (a
// template without structure), 284 (the CA search).
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"

#include <cstdint>

namespace trv::check_alignment_module {

// Both return the number of rows written. With one template the structure
// check writes no table (0 rows); the sequence-structure check writes its
// head and end as always.
std::int32_t check_alignment_structures(alignment& aln, const io_data& io, libraries& libs, float cutoff);
std::int32_t check_alignment_seqstruc(alignment& aln, const io_data& io, libraries& libs, float cutoff);

// The shared preparation: the checks (335, 336), reading and checking the
// templates, and their CA atoms in idsta1. Returns the number of templates.
std::int32_t get_alignment_ca_indices(alignment& aln, const io_data& io, libraries& libs, std::string_view routine);

}  // namespace trv::check_alignment_module
