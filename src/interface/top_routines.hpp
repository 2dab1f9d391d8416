// Start-up and the normal end of the process.
//
// Start-up has two halves. The first (`tarvesse_init`) runs once per
// process: log handler, global CPU timer, byte-order probe, environment and
// library-path file, message library, empty live-object lists. Its outcome
// is remembered: after a failure every later call fails again with the
// same error record. The second (`read_libraries`) runs on every
// trv_start: it completes the directories ("/"-terminated, init file
// <top>/top.ini), sets the initialised flag, reads the start-up libraries
// and hands the paths to the C layer. The exported entries are declared in
// <tarvesse/startup.h>.
#pragma once

namespace trv {

namespace top_routines {

// The once-only first half. Fails (after its report) when the
// library-path file or the message library cannot be read, now or in the
// first call.
void tarvesse_init();
// The second half. Fails with message 576 when the library-path file gave
// no top directory (the initialised flag stays false), or when a start-up
// library cannot be read (the flag is set and the paths are handed over
// all the same).
void read_libraries();
// finish_ok.
[[noreturn]] void tarvesse_finish();
// Writes "usage: trv<version> script [...]" at fatal level and ends the
// process with status 1.
[[noreturn]] void usage();

}  // namespace top_routines

// Normal end: the memory total (when memory logging is on), the start and
// closing times and the total CPU time, then exit status 0.
[[noreturn]] void finish_ok();

}  // namespace trv
