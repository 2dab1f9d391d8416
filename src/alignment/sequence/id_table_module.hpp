// The ID_TABLE command: the sequence identities of every pair of entries
// of an alignment, logged as a table (residue counts on the diagonal,
// identical residues above it, percent identity relative to the shorter
// sequence below it) and written as a matrix file of percent differences
// (100 - percent identity, 0 on the diagonal) that clustering and tree
// programs read as a distance matrix.
//
// Rows and columns are labelled with the first 6 characters of the entry's
// code (blank-padded), "@" and the absolute value of its resolution, at
// most 9.9, as "%3.1f": "ABCDE @1.9"; an undefined resolution (-1.0) shows
// as 1.0.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv::id_table_module {

// The 10-character label of entry e.
std::string entry_label(const alignment& aln, std::int32_t e);

// A new alignment whose entries have only the given codes: the labels that
// the matrix writers take. It frees itself.
using label_alignment = std::unique_ptr<alignment, void (*)(alignment*)>;
label_alignment make_labels(const std::vector<std::string>& codes);

// The command. `table` is the caller's N x N work table (N = nseq, column
// by column); it is left holding the distance matrix. Failures: 587 under
// "id_table" (no entries or no positions: nothing logged, no file), the
// file layer's when the matrix file cannot be written (the table was
// logged already).
void id_table(const alignment& aln, std::string_view matrix_file, std::span<std::int32_t> table);

}  // namespace trv::id_table_module
