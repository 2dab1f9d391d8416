// CPU timers: the C record and its operations, and the numeric layer's
// entries over handles.
#include "runtime/timer_routines.hpp"

#include <cstdint>

namespace trv {
namespace {

// Divisor from ticks to seconds: 250 ticks of user plus system time become 2.5 seconds.
constexpr double ticks_per_second = 100.0;

bool system_clock(struct tms& sample) { return ::times(&sample) != static_cast<clock_t>(-1); }

// Every sample goes through this pointer, so a clock installed by set_clock feeds start, stop and
// mark alike.
timer_routines::clock_func current_clock = system_clock;

// Adds the processor time since the last sample to both sums and keeps the
// new sample. Children's times are not counted.
void update(trv_timer& t)
{
  struct tms now {};
  // A failed sample leaves the sums and the old sample untouched, so the next successful sample
  // measures from that older one.
  if (!current_clock(now)) return;
  const auto ticks = static_cast<unsigned long>((now.tms_utime - t.sample.tms_utime) +
                                                (now.tms_stime - t.sample.tms_stime));
  const double elapsed = static_cast<double>(ticks) / ticks_per_second;
  // Keeping the new sample makes the next update count only time after this one.
  t.sample = now;
  t.since_mark += elapsed;
  t.total += elapsed;
}

// The handle is the record's address carried through intptr_t; new_timer_ makes it the same way.
trv_timer* timer_of(std::int64_t handle) { return reinterpret_cast<trv_timer*>(static_cast<std::intptr_t>(handle)); }

}  // namespace

void new_timer_(std::int64_t& handle) { handle = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(trv_timer_new())); }
void free_timer_(std::int64_t handle) { trv_timer_free(timer_of(handle)); }
void timer_start_(std::int64_t handle) { trv_timer_start(timer_of(handle)); }
void timer_stop_(std::int64_t handle) { trv_timer_stop(timer_of(handle)); }
void timer_mark_(std::int64_t handle, double& since_mark, double& total)
{
  trv_timer_mark(timer_of(handle), &since_mark, &total);
}

namespace timer_routines {

// Reading the counter is a mark, so it also resets since_mark.
float timer_counter(std::int64_t handle)
{
  double since_mark = 0.0, total = 0.0;
  timer_mark_(handle, since_mark, total);
  return static_cast<float>(total);
}

void set_clock(clock_func clock) { current_clock = clock ? clock : system_clock; }

}  // namespace timer_routines
}  // namespace trv

extern "C" {

trv_timer* trv_timer_new(void) { return new trv_timer(); }

void trv_timer_free(trv_timer* timer) { delete timer; }

void trv_timer_start(trv_timer* timer)
{
  // Restarting a running timer only resets since_mark; the sample and total stay.
  if (timer->running) {
    timer->since_mark = 0.0;
    return;
  }
  timer->running = 1;
  struct tms now {};
  if (trv::current_clock(now)) timer->sample = now;
}

void trv_timer_stop(trv_timer* timer)
{
  // Stopping a stopped timer does nothing.
  if (!timer->running) return;
  trv::update(*timer);
  timer->running = 0;
}

void trv_timer_mark(trv_timer* timer, double* since_mark, double* total)
{
  // A stopped timer reports its sums without sampling; either way since_mark is read, then
  // restarts at zero.
  if (timer->running) trv::update(*timer);
  *since_mark = timer->since_mark;
  *total = timer->total;
  timer->since_mark = 0.0;
}

}  // extern "C"
