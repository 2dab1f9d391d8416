// Identity, banner, local time, time marks and the closing lines of the
// global CPU timer.
#include "runtime/info_routines.hpp"

#include "runtime/fixed_text.hpp"
#include "runtime/timer_routines.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/file.h>
#include <tarvesse/startup.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace trv {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

using test::take;

TEST(Identity, VersionsAndBuildConstants)
{
  EXPECT_EQ(take(trv_short_version_get()), "10.6");
  EXPECT_EQ(take(trv_long_version_get()), "TARVESSE 10.6, 2024/10/17, r12888");
  EXPECT_STREQ(trv_build_date_get(), "2024/10/17 13:42:11");
  EXPECT_STREQ(trv_exe_type_get(), "mac10v4-intel64");

  // The version getters fill a fixed-width span and cut the text to fit: three columns keep "10.",
  // and the tag is blank-padded to eight.
  FixedText<3> cut;
  get_trv_short_version_(std::span<char>(cut.data(), 3));
  EXPECT_EQ(cut.padded(), "10.");
  FixedText<40> long_version;
  get_trv_long_version_(std::span<char>(long_version.data(), 40));
  EXPECT_EQ(long_version, "TARVESSE 10.6, 2024/10/17, r12888");
  FixedText<8> tag;
  info_routines::get_trv_version_nodots(std::span<char>(tag.data(), 8));
  EXPECT_EQ(tag.padded(), "10v6    ");
}

TEST(Identity, VersionTagKeepsTheTextBeforeASecondDot)
{
  const std::pair<const char*, const char*> cases[] = {
      {"10.6", "10v6"}, {"10.6.1", "10v6"}, {"106", "106"}, {"1.", "1v"}, {"", ""}};
  // The tag replaces the first dot with v and drops everything from a second dot on; text without
  // dots is kept as it is.
  for (const auto& [version, tag] : cases) EXPECT_EQ(info_routines::version_nodots(version), tag) << version;
}

TEST(Identity, FlagsAndFixedAnswers)
{
  EXPECT_EQ(trv_harbrook_get(), 0);
  EXPECT_EQ(trv_header_written_get(), 0);
  trv_header_written_set(1);
  EXPECT_EQ(trv_header_written_get(), 1);
  EXPECT_EQ(trv_embedded_get(), 0);
  trv_embedded_set(-1);
  EXPECT_EQ(trv_embedded_get(), -1);
  g_unsetenv("TARVESSE_DEPRECATION");
  // The deprecation mode is the value of TARVESSE_DEPRECATION, and empty text when it is unset.
  EXPECT_EQ(take(trv_deprecation_mode_get()), "");
  g_setenv("TARVESSE_DEPRECATION", "error", TRUE);
  EXPECT_EQ(take(trv_deprecation_mode_get()), "error");
}

TEST(CurrentTime, IsADateAndTimeOfNineteenCharacters)
{
  EXPECT_THAT(take(trv_current_time_get()), MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  FixedText<25> buffer;
  dattim_(std::span<char>(buffer.data(), 25));
  // dattim_ writes 19 characters, and the rest of the 25-column buffer stays padding.
  EXPECT_EQ(buffer.view().size(), 19u);
}

TEST(Banner, LinesComeInOrderWithTheMachineAndStartTime)
{
  // Starts the global timer, whose start time appears as the banner's last line.
  init_global_timers_();
  const std::string machine = take(trv_uname());
  const std::string banner = take(trv_header_get());
  const std::string expected_head = "\n" + std::string(25, ' ') + "TARVESSE 10.6, 2024/10/17, r12888\n\n     ";
  EXPECT_EQ(banner.substr(0, expected_head.size()), expected_head);
  const std::string tail = "\n\n\n\n\nKind, OS, HostName, Kernel, Processor: 4, " + machine +
                           "\nDate and time of compilation         : 2024/10/17 13:42:11"
                           "\nTARVESSE executable type             : mac10v4-intel64"
                           "\nJob starting time (YY/MM/DD HH:MM:SS): ";
  const std::size_t at = banner.find(tail);
  ASSERT_NE(at, std::string::npos) << banner;
  EXPECT_THAT(banner.substr(at + tail.size()), MatchesRegex("[0-9/]{10} [0-9:]{8}\n"));
  // The tagline is one line of capitals.
  EXPECT_THAT(banner.substr(expected_head.size(), at - expected_head.size()), MatchesRegex("[A-Z][A-Z -]+"));

  test::LogCapture log;
  trv_header_write();
  // trv_header_write logs the whole banner as one record.
  EXPECT_THAT(log.records(), ElementsAre(banner));
  close_global_timers_();
}

// A test clock for the global timer.
struct tms fake_now {};
// Hands out fake_now as the current CPU sample, so a test sets elapsed time by adding ticks to
// tms_utime and tms_stime.
bool fake_clock(struct tms& sample)
{
  sample = fake_now;
  return true;
}

TEST(GlobalTimer, TimeMarksAndClosingLines)
{
  timer_routines::set_clock(fake_clock);
  init_global_timers_();
  fake_now.tms_utime += 1234;  // 12.34 s
  test::LogCapture log;
  trv_time_mark();
  fake_now.tms_stime += 100;
  trv_time_mark();
  // Each time mark writes two records, one for CPU time and one for dates. The total sums user and
  // system ticks, so 100 more system ticks give 13.34 in total and 1.00 since the previous mark.
  ASSERT_EQ(log.records().size(), 4u);
  EXPECT_EQ(log.records()[0], "time_mark___> Total, incremental CPU time [sec]:      12.34      12.34\n");
  EXPECT_EQ(log.records()[2], "time_mark___> Total, incremental CPU time [sec]:      13.34       1.00\n");
  EXPECT_THAT(log.records()[3], MatchesRegex("time_mark___> Starting, current date and time  : "
                                             "[0-9/]{10} [0-9:]{8}  [0-9/]{10} [0-9:]{8}"));

  log.clear();
  trv_log_set(1, 1);  // notes on
  fake_now.tms_utime += 1;
  // With notes on, closing writes the start and end times and the total, which one more tick makes
  // 13.35.
  close_global_timers_();
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_THAT(log.records()[0], MatchesRegex("Starting time {44}: [0-9/]{10} [0-9:]{8}\n"
                                             "Closing time {45}: [0-9/]{10} [0-9:]{8}"));
  EXPECT_EQ(log.records()[1], "Total CPU time [seconds]" + std::string(33, ' ') + ":      13.35");
  // Restores the real clock for later tests.
  timer_routines::set_clock(nullptr);
}

}  // namespace
}  // namespace trv
