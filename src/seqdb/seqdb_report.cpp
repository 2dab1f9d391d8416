// Log lines shared by the sequence-database commands.
#include "seqdb/seqdb_report.hpp"

#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cstdio>

namespace trv::seqdb_report {

std::string int12(std::int64_t value)
{
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%12lld", static_cast<long long>(value));
  return buffer;
}

std::string int9(std::int64_t value)
{
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%9lld", static_cast<long long>(value));
  return buffer;
}

void log_database_counts(const sequence_db& db)
{
  log_routines::logout("Number of sequences       : " + int12(db.nchains));
  log_routines::logout("Number of residues        : " + int12(db.nresidues));
  if (db.nchains >= 1) {
    // After a failed read the count can exceed the lengths held.
    const std::int32_t n = std::min(db.nchains, db.nseqdb.allocated() ? db.maxchains : 0);
    std::int32_t most = 0;
    for (std::int32_t i = 1; i <= n; ++i) most = std::max(most, db.nseqdb(i));
    log_routines::logout("Length of longest sequence: " + int12(most) + "\n");
  }
}

}  // namespace trv::seqdb_report
