// Levelled logging: the numeric-layer writers and the entry they share.
//
// Levels: 0 fatal (no switch of its own; sent at output level), 1 output,
// 2 notes, 3 warnings, 4 errors, 5 memory. Every record goes to GLib's log
// under the domain "TARVESSE"; the handler installed by
// trv_set_log_handler_ filters by the level switches and writes to standard
// output or to the caller's callback. The exported C-layer writers
// (trv_logout, trv_logerror, ...) are declared in <tarvesse/log.h>.
#pragma once

#include "runtime/cstring_routines.hpp"

#include <string_view>

namespace trv {

inline constexpr const char* log_domain = "TARVESSE";

// Sends one record of the given level (0..5). The two characters backslash
// and 'n' become a line feed. Dropped when the level's switch is off
// (level 0 skips that test).
void cwrtlog_(int level, std::string_view text);
// cwrtlog_ with the growable string's whole text (null reads as "").
void cwrtlog_dstr_(int level, dstr text);

// The switch of level 1..5 (0 for any other level).
int get_log_(int level);

namespace log_routines {

// Each writes its text without trailing blanks at its level.
void logout(std::string_view text);
void lognote(std::string_view text);
void logwarning(std::string_view text);
void logerror(std::string_view text);  // logs only; the error record is untouched
void logmemory(std::string_view text);
void logfatal(std::string_view text);
// The growable string's whole text, trailing blanks kept, at level 1 or 2.
void logout_dstr(dstr text);
void lognote_dstr(dstr text);

}  // namespace log_routines
}  // namespace trv
