// The library's identity (versions, version tag, build date, executable
// type), the start-up banner, the local time, the process-wide start time
// and global CPU timer with their time marks and closing lines, and the two
// flags that the embedding program keeps here. The exported functions are
// declared in <tarvesse/startup.h>.
#pragma once

#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace trv {

namespace info_routines {

inline constexpr std::string_view short_version = "10.6";
inline constexpr std::string_view release_stamp = "2024/10/17, r12888";
inline constexpr const char* build_date = "2024/10/17 13:42:11";
// Names the sub-directory of the dynamic-library directory.
inline constexpr const char* exe_type = "mac10v4-intel64";

// "TARVESSE <short version>, <release stamp>".
std::string long_version();
// The version tag of `version`: its first "." becomes "v" and the text is
// cut before a second "." ("10.6" and "10.6.1" give "10v6"; a version
// without a dot is returned unchanged).
std::string version_nodots(std::string_view version);
// The tag of the short version ("10v6"), blank-padded into `text`.
void get_trv_version_nodots(std::span<char> text);

// The clock behind trv_current_time_get (and so dattim_): the current
// calendar time, (std::time_t)-1 when there is none. Tests install their
// own; null restores std::time.
using time_func = std::time_t (*)();
void set_time_source(time_func source);

}  // namespace info_routines

// Copies into a blank-padded buffer, cut at its length.
void get_trv_short_version_(std::span<char> text);
void get_trv_long_version_(std::span<char> text);
// The local date and time of trv_current_time_get.
void dattim_(std::span<char> text);

// Records the start time and creates and starts the global CPU timer.
void init_global_timers_();
// Marks the global timer, writes the start and closing times (note level)
// and the total CPU time (output level), then frees the start time and the
// timer.
void close_global_timers_();

}  // namespace trv
