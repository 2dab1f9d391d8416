// Process-wide state of the run-time layer: the message tables that the
// message-library reader fills once at start-up and the numbered-message
// writer reads afterwards, the path of the message library, and the
// directories and files that start-up takes from the library-path file.
//
// The per-message tables are indexed by message number - 1 (message n is
// element n - 1); `msg_i1` holds 1-based start positions in the text pool
// `msgs`, 0 for an undefined message.
#pragma once

#include "runtime/fixed_text.hpp"

#include <array>

namespace trv::top_common {

// Message numbers run from 1 to max_messages.
inline constexpr int max_messages = 1000;
// Characters of message text the pool holds.
inline constexpr int max_message_chars = 128000;

// Path of the message library (library-path key MESSAGES_LIB).
inline FixedText<600> msglib;

// Directories from the library-path file. Start-up appends "/" to the
// first three once the file has been read.
inline FixedText<600> libdir;     // library directory (LIB_TARVESSE)
inline FixedText<600> topdir;     // top directory (LIB_TARVESSE as well)
inline FixedText<600> bindir;     // bin directory (BIN_TARVESSE)
inline FixedText<600> incdir;     // include directory (INCLUDE)
inline FixedText<600> dynlibdir;  // dynamic-library directory (DYNLIB)
// The library-path file that was read, and the init file <top>/top.ini.
inline FixedText<600> libslib;
inline FixedText<600> inifil;

// The texts of all messages one after another, without separators.
inline std::array<char, max_message_chars> msgs{};
// Per message: 1-based start of its text in msgs (0 = undefined).
inline std::array<int, max_messages> msg_i1{};
// Per message: length of its text.
inline std::array<int, max_messages> msg_len{};
// Per message: log level 1 output, 2 note, 3 warning, 4 error (0 = undefined).
inline std::array<int, max_messages> msg_level{};
// Per message: error class when the level is 4, else 0.
inline std::array<int, max_messages> msg_err_type{};

}  // namespace trv::top_common
