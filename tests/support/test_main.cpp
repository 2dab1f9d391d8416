// Entry point of the test programs: Google Test's own, with three additions
// that let a whole program run in one process give the results CTest gets
// with a process per suite.
// - Without a --gtest_filter, the suites whose cases each need a fresh
//   process (TRV_CASE_PER_PROCESS, from the build) are left out, with a note
//   saying so; name them in a filter, or run them through CTest.
// - Every case starts from the log switches the process began with,
//   whatever an earlier case left behind.
// - A run in which every selected case skipped itself (a missing optional
//   tool or data set) exits with 77, which CTest reports as a skipped test.
#include <tarvesse/log.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

class LogSwitchesAtStart : public testing::EmptyTestEventListener {
public:
  LogSwitchesAtStart()
  {
    for (std::size_t i = 0; i < switches_.size(); ++i) switches_[i] = trv_log_get(static_cast<int>(i));
  }
  void OnTestStart(const testing::TestInfo&) override
  {
    for (std::size_t i = 0; i < switches_.size(); ++i) trv_log_set(static_cast<int>(i), switches_[i]);
  }

private:
  std::array<int, 5> switches_{};
};

// The suites of this program among the colon-separated names `suites`.
std::vector<std::string> suites_present(std::string_view suites)
{
  std::vector<std::string> present;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const std::string_view name = unit.GetTestSuite(i)->name();
    for (std::string_view rest = suites; !rest.empty();) {
      const std::size_t end = rest.find(':');
      if (rest.substr(0, end) == name) present.emplace_back(name);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }
  return present;
}

}  // namespace

int main(int argc, char** argv)
{
  testing::InitGoogleMock(&argc, argv);
  const std::vector<std::string> own_process = suites_present(TRV_CASE_PER_PROCESS);
  if (!GTEST_FLAG_GET(list_tests) && GTEST_FLAG_GET(filter) == "*" && !own_process.empty()) {
    std::string filter = "-", names;
    for (const std::string& suite : own_process) {
      filter += (filter.size() > 1 ? ":" : "") + suite + ".*";
      names += (names.empty() ? "" : ", ") + suite;
    }
    GTEST_FLAG_SET(filter, filter);
    std::printf("Left out, as each of their cases needs a process of its own: %s\n"
                "(run them through ctest, or name them in --gtest_filter)\n",
                names.c_str());
  }
  testing::UnitTest::GetInstance()->listeners().Append(new LogSwitchesAtStart);
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  const bool all_skipped = unit.test_to_run_count() > 0 &&
                           unit.skipped_test_count() == unit.test_to_run_count();
  return status == 0 && all_skipped ? 77 : status;
}
