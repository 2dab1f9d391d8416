// Converting a PIR or FASTA database file to the binary form, one chain at
// a time, so that only the index of the chains (codes, starts, lengths,
// resolutions, protein types) is held in memory.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence_db.hpp"

#include <cstdint>
#include <string_view>

namespace trv::convert_sequence_db_module {

// The conversion command. `format` is PIR or FASTA (the option reader's
// message otherwise, before anything changes). The database is closed and
// gets a new own window; the codes come from the header lines of `file`
// (when `chains_list` holds the word "all") or from the chain-list file,
// and the output is created only after they are read. Each listed entry is
// read in list order (an earlier one costs a rewind; 367 when it is
// missing), cleaned when asked, kept when its length lies in
// shortest..longest, and appended to /seqdb of `outfile`; the index
// datasets follow. Logs "Original number of sequences" and, after success,
// "Filtered number of sequences", with a progress note every M / 50
// chains. Afterwards the window's index arrays describe the file (its
// residues are not filled) and, after success, nchains is 0. After a
// failure once the output exists, the output is closed (incomplete, not to
// be read as a database) and the first error is kept; the input files are
// closed on every path.
void convert_sequence_db(std::string_view chains_list, std::string_view file, std::string_view format,
                         std::string_view outfile, sequence_db& db, bool clean, std::int32_t shortest,
                         std::int32_t longest, libraries& libs);

}  // namespace trv::convert_sequence_db_module
