// Reader of the message library: the file of numbered message texts and
// their classes that start-up loads into the tables of top_common.
//
// The file is read with GLib's lexical scanner in its default
// configuration. It is a sequence of entries, each an integer (the message
// number), a class word (Output, Note, Warning or one of the error classes,
// any case) and a quoted text ("..." with backslash escapes decoded, '...'
// literal); "#" starts a comment to the end of the line and /* ... */
// comments may span lines. A number defined twice keeps its later entry.
#pragma once

#include <span>
#include <string_view>

namespace trv {

// Reads the message library at `path` (trailing blanks ignored) into the
// tables: messages 1..max_messages and at most max_chars characters of
// text. The tables are indexed by message number - 1; `msg_len` keeps its
// old values for numbers left undefined. Sets ierr to 0 on success and to
// 1 on failure; every failure has been logged at error level (routine
// "rdmsg", or the file layer's own) and is the global error record.
void rdmsg_(std::string_view path, int max_messages, int max_chars, std::span<int> msg_level,
            std::span<int> msg_err_type, std::span<int> msg_i1, std::span<char> msgs,
            std::span<int> msg_len, int& ierr);

}  // namespace trv
