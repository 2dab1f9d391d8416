// Reading a sequence database: a PIR or FASTA text file into memory (all
// entries, or those a chain-list file names, each optionally cleaned to the
// twenty standard residue types and filtered by length), or a binary file
// opened for windows. A summary goes to the log.
//
// A text read leaves the database in memory: its own window holds every
// kept chain (codes as read, blank-padded to 40; protein type "X" when the
// entry's protein type holds "structure", else "S"; resolutions; starts
// iseq(1) = 1, iseq(k + 1) = iseq(k) + nseqdb(k); the residue types one
// byte each). A binary read leaves nchains, nresidues and nseqdb from the
// file and the file open, with no window.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence_db.hpp"
#include "runtime/trv_file.hpp"

#include <cstdint>
#include <string_view>

namespace trv::read_sequence_db_module {

// The read command. `format` is one of PIR, FASTA and BINARY (any case;
// 662/663 otherwise, before the database changes). The database is closed
// first, also when the read then fails. `chains_list` holding the word
// "all" reads every entry; otherwise it names a chain-list file (one code a
// line, the line's first 40 characters; a blank line is a code of blanks).
// `clean`, `shortest` and `longest` (both inclusive, after cleaning) act on
// text files only. The summary is written after every text read, failed or
// not, and after a successful binary read.
//
// After a failed text read the database keeps its new window with what was
// read, nchains is the number of listed codes (0 when the failure came
// before they were counted) and nresidues keeps the value it had; after a
// failed binary read it may hold the measured counts and the open file.
// Either way it is to be read again or closed before use. Failures: 367 (a
// listed code without an entry or without residues), 416 (warning: a code
// longer than 40 is cut), 650 (binary lengths that do not add up), the
// file layer's, the entry reader's and the binary file's errors, 215.
void read_sequence_db(std::string_view chains_list, std::string_view file, std::string_view format, sequence_db& db,
                      bool clean, std::int32_t shortest, std::int32_t longest, libraries& libs);

// Counts the header lines of a PIR (">P1;") or FASTA (">") file into the
// window's nchains and, unless `count_only`, stores their codes (from the
// marker up to the first blank of the line; 416 and cut beyond 40) in
// codep; 223 when they pass maxchains. Rewinds the file at the end.
void read_sequence_list1(trv_file* fh, sequence_db_window& window, bool fasta, bool count_only);
// The same for a chain-list file: every line is one code.
void read_sequence_list2(trv_file* fh, sequence_db_window& window, bool count_only);

// Reads the entries whose codes stand in codep(1..db.nchains) from the
// open file, in list order (an earlier entry costs a rewind), into the
// window and the database, cleaning and filtering as the command does.
void read_sequence_db1(trv_file* fh, sequence_db& db, sequence_db_window& window, bool fasta, bool clean,
                       std::int32_t shortest, std::int32_t longest, libraries& libs);

// A scratch alignment and io_data for the entry reader, released on every
// path.
struct seqdb_scratch {
  seqdb_scratch();
  ~seqdb_scratch();
  seqdb_scratch(const seqdb_scratch&) = delete;
  seqdb_scratch& operator=(const seqdb_scratch&) = delete;
  alignment* aln = nullptr;
  io_data* io = nullptr;
};

// Reads the entry of `code` into the scratch alignment (entry 1), going on
// from the file's position; when it is not found there and `rewind` is
// set, once more from the start. Returns the positions read (0: not found
// or empty). Codes longer than 40 are compared cut to 40.
std::int32_t read_listed_entry(trv_file* fh, seqdb_scratch& scratch, std::string_view code, bool fasta, bool rewind,
                               libraries& libs);
// The code of entry 1 as read.
std::string_view entry_code(const alignment& aln);

// Replaces each of the `length` residues from seq(start) on by its
// standard parent type and drops those whose parent is not one of the
// twenty standard types (a type outside the residue table has none);
// `length` becomes the number kept.
void clean_seq(Array<std::int8_t, 1>& seq, std::int64_t start, std::int32_t& length, const libraries& libs);

}  // namespace trv::read_sequence_db_module
