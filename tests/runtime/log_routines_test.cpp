#include "runtime/log_routines.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

using trv::test::LogCapture;

TEST(LogTags, ErrorRecordKeepsTagAndLineFeed)
{
  LogCapture log;
  trv_logerror("rdmsg", 13, "x");
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0], "rdmsg______E> x\n");
  auto err = trv::test::current_error();
  EXPECT_EQ(err.code, 13);
  EXPECT_EQ(err.message, "rdmsg______E> x\n");
}
