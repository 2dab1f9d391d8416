// Reading a PSSM database, a text file of entries, each:
//   the entry's name (a whole line, its first 600 characters)
//   its length L ("%8d")
//   L lines of the 20 scores of a position (columns A C D E F G H I K L M N
//   P Q R S T V W Y, "%6d" each)
//   "//"
// Only the text form exists.
#pragma once

#include "objects/memory_profile.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <cstdint>
#include <string_view>

namespace trv::read_pssmdb_module {

// Entries longer than this are a corrupt file, not a request to allocate.
inline constexpr std::int32_t max_pssm_length = 1000000;

// Reads the file when `format` holds the word "text" (any case); any other
// format word is refused (851) with the database unchanged.
void read_pssmdb(std::string_view file, std::string_view format, pssmdbobj& db);
// Counts the "//" lines of the plain file open on `fh` from its current
// position, goes back and reads that many entries. A length line or a
// position line without exactly 1 or 20 integers fails (376 or the token
// reader's error), a length outside 0..max_pssm_length fails (852) before
// anything is allocated, and an end of file inside an entry fails (261).
// After a failure the count is the number of entries read completely;
// no slot beyond the count keeps a matrix.
void read_pssmdb_text(trv_file* fh, pssmdbobj& db, GString* line);

}  // namespace trv::read_pssmdb_module
