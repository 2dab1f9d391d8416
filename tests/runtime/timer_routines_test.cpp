// CPU timers against a test clock: running intervals, marks and the
// numeric layer's handle entries.
#include "runtime/timer_routines.hpp"

#include <gtest/gtest.h>

namespace {

// The test clock: process times in ticks (100 per second), or no answer.
struct tms fake_now {};
bool clock_answers = true;

bool fake_clock(struct tms& sample)
{
  if (!clock_answers) return false;
  sample = fake_now;
  return true;
}

// Advances the clock by user and system ticks (and children's ticks, which
// timers ignore).
void advance(clock_t user, clock_t system, clock_t children = 0)
{
  fake_now.tms_utime += user;
  fake_now.tms_stime += system;
  fake_now.tms_cutime += children;
  fake_now.tms_cstime += children;
}

class Timers : public ::testing::Test {
protected:
  void SetUp() override { trv::timer_routines::set_clock(fake_clock); }
  void TearDown() override
  {
    trv_timer_free(timer_);
    trv::timer_routines::set_clock(nullptr);
  }
  // Time since the last mark and total, read by a mark.
  std::pair<double, double> mark()
  {
    double since = -1.0, total = -1.0;
    trv_timer_mark(timer_, &since, &total);
    return {since, total};
  }
  trv_timer* timer_ = trv_timer_new();
};

TEST_F(Timers, NeverStartedTimerReadsZero)
{
  advance(500, 500);
  EXPECT_EQ(mark(), std::make_pair(0.0, 0.0));
  trv_timer_stop(timer_);
  EXPECT_EQ(mark(), std::make_pair(0.0, 0.0));
}

TEST_F(Timers, StoppedIntervalsAddUpAndIdleTimeIsNotCounted)
{
  trv_timer_start(timer_);
  advance(100, 50, 700);  // 1.5 s; children's time is ignored
  trv_timer_stop(timer_);
  advance(1000, 1000);  // stopped: not counted
  trv_timer_start(timer_);
  advance(25, 0);
  trv_timer_stop(timer_);
  EXPECT_EQ(mark(), std::make_pair(1.75, 1.75));
}

TEST_F(Timers, EachMarkCoversOnlyItsOwnInterval)
{
  trv_timer_start(timer_);
  advance(200, 0);
  EXPECT_EQ(mark(), std::make_pair(2.0, 2.0));
  advance(30, 20);
  EXPECT_EQ(mark(), std::make_pair(0.5, 2.5));
  EXPECT_EQ(mark(), std::make_pair(0.0, 2.5));
}

TEST_F(Timers, StartingARunningTimerOnlyResetsTheMarkInterval)
{
  trv_timer_start(timer_);
  advance(100, 0);
  trv_timer_start(timer_);  // no new sample: the next update counts from the first
  advance(100, 0);
  EXPECT_EQ(mark(), std::make_pair(2.0, 2.0));
}

TEST_F(Timers, AClockWithoutAnswerCountsNothing)
{
  trv_timer_start(timer_);
  advance(100, 0);
  clock_answers = false;
  EXPECT_EQ(mark(), std::make_pair(0.0, 0.0));
  clock_answers = true;
  EXPECT_EQ(mark(), std::make_pair(1.0, 1.0));
}

TEST_F(Timers, HandleEntriesDriveATimerAndTheCounterReturnsTheTotal)
{
  std::int64_t handle = 0;
  trv::new_timer_(handle);
  ASSERT_NE(handle, 0);
  trv::timer_start_(handle);
  advance(150, 0);
  double since = 0.0, total = 0.0;
  trv::timer_mark_(handle, since, total);
  EXPECT_EQ(since, 1.5);
  advance(50, 0);
  EXPECT_FLOAT_EQ(trv::timer_routines::timer_counter(handle), 2.0f);  // total, and a new mark
  trv::timer_stop_(handle);
  trv::timer_mark_(handle, since, total);
  EXPECT_EQ(since, 0.0);
  EXPECT_EQ(total, 2.0);
  trv::free_timer_(handle);
}

}  // namespace
