// CPU timers. A timer sums the processor time (user plus system time of the
// process, children excluded) of its running intervals and can be read at
// marks; start-up keeps one for the whole process.
//
// Times are sampled with the POSIX times() call and counted at the fixed
// rate of 100 ticks per second. The numeric layer holds a timer as a 64-bit
// handle (the record's address, 0 for none) and calls the entries with the
// trailing underscore. The exported operations are in <tarvesse/timer.h>.
#pragma once

#include <tarvesse/timer.h>

#include <sys/times.h>

#include <cstdint>

// The timer record, on the C heap, owned by whoever created it.
struct trv_timer {
  double since_mark = 0.0;  // seconds since the last mark
  double total = 0.0;       // seconds of all running intervals
  std::int32_t running = 0; // 1 while running
  struct tms sample {};     // process times at the last sample
};

namespace trv {

void new_timer_(std::int64_t& handle);
void free_timer_(std::int64_t handle);
void timer_start_(std::int64_t handle);
void timer_stop_(std::int64_t handle);
void timer_mark_(std::int64_t handle, double& since_mark, double& total);

namespace timer_routines {

// Marks the timer and returns its total, in single precision.
float timer_counter(std::int64_t handle);

// Where samples come from: fills `sample` and returns true, or returns
// false when the system cannot report the process times (the interval
// then counts 0 seconds). Tests install their own clock; null restores
// times().
using clock_func = bool (*)(struct tms& sample);
void set_clock(clock_func clock);

}  // namespace timer_routines
}  // namespace trv
