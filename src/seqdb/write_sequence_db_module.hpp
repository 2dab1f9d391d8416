// Writing a sequence database: every chain as a PIR or FASTA entry, or the
// whole database as a binary file, and optionally the codes of all chains
// as a list file.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence_db.hpp"

#include <cstdint>
#include <string_view>

namespace trv::write_sequence_db_module {

// The write command. `format` is one of PIR, FASTA and BINARY (any case;
// 662/663 otherwise, nothing written). The summary goes to the log before
// anything is written. BINARY writes a database held in memory, or a
// database of no chains (a file without datasets); a binary database with
// chains is refused (411). As text, each chain is one entry (protein type
// "structure" for a chain of type "X", else "sequence"; the code also as
// atom file; range FIRST..LAST; the resolution; R factor -1.00), its
// residue types as one-letter codes ("." out of range). Unless
// `chains_list` holds the word "all" it names a file that receives the
// code of every chain, one a line. Chains of a binary database are fetched
// `window_size` at a time through windows freed before the return. The
// database does not change. An entries file is closed on every path, as
// is the list file (then incomplete).
void write_sequence_db(std::string_view chains_list, std::string_view file, std::string_view format,
                       sequence_db& db, std::int32_t window_size, const libraries& libs);

}  // namespace trv::write_sequence_db_module
