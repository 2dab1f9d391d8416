/*
 * Checks the single shared error record in the library's GError domain. The numeric layer sets it
 * through set_trv_error_ with a code pointer and an explicit length, and C code through
 * trv_logerror or trv_error_set. Reading with trv_error_get returns fresh copies. Each set
 * replaces the previous record, and a clear empties it.
 */
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>

using trv::test::current_error;

TEST(ErrorRecord, SetFromNumericLayerBlanksLineBreaksAndHonoursLength)
{
  struct Case {
    std::string text;
    int length;
    const char* message;
  };
  // The text is cut at length or at a NUL, each CR and LF becomes a blank, and trailing blanks are
  // kept. A zero or negative length gives an empty message.
  const Case cases[] = {
      {"a\r\nb", 4, "a  b"},
      {"abc   ", 5, "abc  "},
      {"abcdef", 3, "abc"},
      {std::string("ab\0cd", 5), 5, "ab"},
      {"abc", 0, ""},
      {"abc", -2, ""},
  };
  for (const Case& c : cases) {
    const int code = TRV_IO_ERROR;
    set_trv_error_(&code, c.text.data(), c.length);
    const auto err = current_error();
    EXPECT_EQ(err.code, TRV_IO_ERROR) << c.message;
    EXPECT_EQ(err.message, c.message);
  }
}

TEST(ErrorRecord, SecondErrorReplacesFirst)
{
  const int first = TRV_IO_ERROR, second = TRV_EOF_ERROR;
  set_trv_error_(&first, "one", 3);
  // The routine name is padded with underscores to eleven characters before "E> ": "rdlin" gets
  // six. A newline ends the message.
  trv_logerror("rdlin", second, "two");
  const auto err = current_error();
  EXPECT_EQ(err.code, TRV_EOF_ERROR);
  EXPECT_EQ(err.message, "rdlin______E> two\n");
}

TEST(ErrorRecord, ClearWithoutRecordIsHarmless)
{
  // Both clears are allowed when no record is set.
  trv_error_clear();
  clear_trv_error_();
  EXPECT_EQ(trv_error_get(), nullptr);
  const int code = TRV_VALUE_ERROR;
  set_trv_error_(&code, "x", 1);
  clear_trv_error_();
  EXPECT_EQ(trv_error_get(), nullptr);
}

TEST(ErrorRecord, GetReturnsIndependentEqualCopies)
{
  const int code = TRV_INDEX_ERROR;
  set_trv_error_(&code, "out of range", 12);
  GError* a = trv_error_get();
  GError* b = trv_error_get();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Each get allocates a separate copy for the caller to free with g_error_free.
  EXPECT_NE(a, b);
  EXPECT_NE(a->message, b->message);
  EXPECT_EQ(a->domain, trv_error_quark());
  EXPECT_EQ(a->domain, b->domain);
  EXPECT_EQ(a->code, b->code);
  EXPECT_STREQ(a->message, b->message);
  g_error_free(a);
  EXPECT_STREQ(b->message, "out of range") << "the record and the other copy outlive a freed copy";
  g_error_free(b);
  EXPECT_EQ(current_error().message, "out of range");
}

TEST(ErrorRecord, SetKeepsACopyOfTheCallersRecord)
{
  GError* mine = g_error_new_literal(g_quark_from_string("other-domain"), 4, "mine");
  // A copy is stored, so the caller may free its own error. Passing null empties the record.
  trv_error_set(mine);
  g_error_free(mine);
  GError* got = trv_error_get();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->domain, g_quark_from_string("other-domain"));
  EXPECT_EQ(got->code, 4);
  EXPECT_STREQ(got->message, "mine");
  g_error_free(got);
  trv_error_set(nullptr);
  EXPECT_EQ(trv_error_get(), nullptr);
}

TEST(ErrorRecord, DomainIsTheLibrarysQuark)
{
  EXPECT_STREQ(g_quark_to_string(trv_error_quark()), "tarvesse-error-quark");
}
