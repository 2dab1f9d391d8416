// Entry point of the test programs: Google Test's own, except that a run in
// which every selected case skipped itself (a missing optional tool or data
// set) exits with 77, which CTest reports as a skipped test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  const bool all_skipped = unit.test_to_run_count() > 0 &&
                           unit.skipped_test_count() == unit.test_to_run_count();
  return status == 0 && all_skipped ? 77 : status;
}
