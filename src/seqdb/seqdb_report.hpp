// Log lines shared by the sequence-database commands.
#pragma once

#include "objects/memory_sequence_db.hpp"

#include <cstdint>
#include <string>

namespace trv::seqdb_report {

// An integer right-aligned in 12 columns.
std::string int12(std::int64_t value);
// An integer right-aligned in 9 columns.
std::string int9(std::int64_t value);

// The three closing lines of a summary: "Number of sequences", "Number of
// residues" and, with chains, "Length of longest sequence" followed by an
// empty line.
void log_database_counts(const sequence_db& db);

}  // namespace trv::seqdb_report
