/*
 * Tests the C-string layer at the fixed-width text boundary: cstring is a NUL-terminated heap
 * string where null reads as empty, fixed texts are trimmed of trailing blanks only, dstr is a
 * growable byte string that keeps embedded NULs, strpool maps texts to one-based ids, and strset
 * backs two membership sets. The free routines take the handle by reference and reset it to null,
 * so a repeated free is harmless. In every case shown, a conversion to fixed text fills the whole
 * destination, padding with blanks or cutting.
 */
#include "runtime/cstring_routines.hpp"
#include "support/trv_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace trv;

TEST(CStrings, FromFixedDropsTrailingBlanksOnly)
{
  struct Case {
    std::string_view fixed;
    const char* expected;
  };
  // Only blanks are trimmed: in the fourth case the final blank goes but the tab stops the trim,
  // so the blank before it stays.
  const Case cases[] = {
      {"     ", ""}, {"", ""}, {"ABC  ", "ABC"}, {"  AB \t ", "  AB \t"}, {"A B", "A B"},
  };
  for (const Case& c : cases) {
    cstring s = cstring_from_fixed_(c.fixed);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, c.expected);
    cstring_free_(s);
    // cstring_free_ nulls the caller's handle, so s is not left dangling.
    EXPECT_EQ(s, nullptr);
  }
}

TEST(CStrings, NullReadsAsEmpty)
{
  // A null handle behaves as "": its length is 0, it compares equal to "" and below any nonempty
  // text, and duplicating it gives null rather than an allocation.
  EXPECT_EQ(cstring_length_(nullptr), 0u);
  EXPECT_EQ(cstring_compare_(nullptr, ""), 0);
  EXPECT_LT(cstring_compare_(nullptr, "a"), 0);
  EXPECT_GT(cstring_compare_("a", nullptr), 0);
  EXPECT_EQ(cstring_duplicate_(nullptr), nullptr);
  cstring none = nullptr;
  cstring_free_(none);
  cstrvec no_list = nullptr;
  cstrvec_free_(no_list);
  EXPECT_EQ(none, nullptr);
}

TEST(CStrings, EqualComparesAgainstTheTrimmedFixedText)
{
  struct Case {
    const char* s;
    std::string_view fixed;
    bool equal;
  };
  // Only the fixed side is trimmed. "ABC " fails against "ABC" because the C string keeps its
  // blank. Leading blanks must match, and the comparison is case-sensitive.
  const Case cases[] = {
      {"ABC", "ABC  ", true}, {"ABC", "AB", false},   {"ABC", "ABCD", false}, {"ABC ", "ABC", false},
      {"abc", "ABC", false},  {nullptr, "   ", true}, {nullptr, "A", false},  {"", "", true},
      {" A", " A  ", true},   {"A", " A", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cstring_equal_(c.s, c.fixed), c.equal) << (c.s ? c.s : "(null)") << " vs '" << c.fixed << "'";
}

TEST(CStrings, ToFixedCopiesAtMostCountAndPads)
{
  struct Case {
    const char* s;
    long count;
    std::size_t length;
    const char* expected;
  };
  // count limits how many characters come from s, and -1 means all of them. The destination length
  // then decides the rest: shorter text is blank-padded and longer text is cut, so "ABCD" with -1
  // into two characters gives "AB". A zero-length destination stays empty.
  const Case cases[] = {
      {"ABCD", 2, 5, "AB   "}, {"ABCD", -1, 5, "ABCD "}, {"ABCD", -1, 2, "AB"}, {"ABCD", 0, 3, "   "},
      {"AB", 10, 4, "AB  "},   {nullptr, -1, 3, "   "},  {"", 4, 2, "  "},     {"ABCD", 9, 0, ""},
  };
  for (const Case& c : cases) {
    std::string buffer(c.length, '#');
    cstring_to_fixed_(c.s, c.count, buffer);
    EXPECT_EQ(buffer, c.expected) << (c.s ? c.s : "(null)") << " count " << c.count;
  }
  // A FixedText works as a destination too; the old "zzzzzz" is fully overwritten.
  FixedText<6> code("zzzzzz");
  cstring_to_fixed_("1abc", -1, code);
  EXPECT_EQ(code.padded(), "1abc  ");
}

TEST(CStrings, AssignmentsReleaseTheOldTextAndCopyTheNew)
{
  cstring s = nullptr;
  cstring_assign_from_fixed_(s, "first   ");
  EXPECT_STREQ(s, "first");

  cstring other = cstring_from_fixed_("second");
  cstring_assign_(s, other);
  EXPECT_STREQ(s, "second");
  EXPECT_NE(s, other) << "a copy, not the same text";
  cstring_free_(other);

  // Here and in the next call the source is s itself or a view into it, so the new text has to be
  // copied before the old one is released. Three characters from offset 1 of "second" give "eco".
  cstring_assign_(s, s);
  EXPECT_STREQ(s, "second");
  cstring_assign_from_fixed_(s, std::string_view(s + 1, 3));
  EXPECT_STREQ(s, "eco");

  // Appending trims the fixed text's trailing blanks but keeps its interior blank. Appending a
  // view of s's own start also works.
  cstring_append_from_fixed_(s, " x  ");
  EXPECT_STREQ(s, "eco x");
  cstring_append_from_fixed_(s, std::string_view(s, 3));
  EXPECT_STREQ(s, "eco xeco");

  dstr d = nullptr;
  dstr_new_(d);
  dstr_assign_(d, "grown  ");
  // Text taken from a dstr is not trimmed; both trailing blanks are kept.
  cstring_assign_from_dstr_(s, d);
  EXPECT_STREQ(s, "grown  ");
  dstr_free_(d);

  // Assigning null releases the text and leaves null; a later append then starts a fresh string.
  cstring_assign_(s, nullptr);
  EXPECT_EQ(s, nullptr);
  cstring_append_from_fixed_(s, "new ");
  EXPECT_STREQ(s, "new");
  cstring_free_(s);
}

TEST(CStrings, TrimmedDuplicateStopsAtCountOrNul)
{
  struct Case {
    const char* text;
    std::size_t count;
    const char* expected;
  };
  // At most count bytes are read, reading stops earlier at a NUL, and trailing blanks and only
  // blanks are trimmed: "ab  cd" with 4 gives "ab  ", then "ab". Null text gives a non-null empty
  // string.
  const Case cases[] = {
      {"ab  cd", 4, "ab"}, {"ab\t  ", 6, "ab\t"}, {"ab", 100, "ab"}, {nullptr, 5, ""}, {"  ", 2, ""}, {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    cstring s = dstrndup_trim(c.text, c.count);
    EXPECT_STREQ(s, c.expected);
    cstring_free_(s);
  }
}

TEST(CStrings, HandlesStartNullAndEndNull)
{
  cstring s;
  cstring_routines::cstring_init(s);
  EXPECT_EQ(s, nullptr);
  cstrvec list;
  cstring_routines::cstrvec_init(list);
  EXPECT_EQ(list, nullptr);
  // g_new0 zeroes the third slot, so the list ends in null. cstrvec_free_ releases it and nulls
  // the handle.
  list = g_new0(char*, 3);
  list[0] = g_strdup("/usr/lib");
  list[1] = g_strdup("/opt");
  cstrvec_free_(list);
  EXPECT_EQ(list, nullptr);
}

TEST(GrowableStrings, ToFixedCopiesFromZeroBasedStart)
{
  struct Case {
    long start;
    long count;
    std::size_t length;
    const char* expected;
  };
  // start is zero-based and count -1 runs to the end. A negative start, or one at or past the
  // length, yields only blanks. A count past the end is clipped, so start 4 with count 10 on
  // "hello" gives "o".
  const Case cases[] = {
      {0, -1, 7, "hello  "}, {1, 3, 5, "ell  "}, {5, -1, 3, "   "}, {6, 1, 2, "  "},
      {-1, 2, 3, "   "},     {4, 10, 3, "o  "},  {0, -1, 3, "hel"}, {0, 0, 2, "  "},
  };
  dstr d = nullptr;
  dstr_new_(d);
  dstr_assign_(d, "hello");
  for (const Case& c : cases) {
    std::string buffer(c.length, '#');
    dstr_to_fixed_(d, buffer, c.start, c.count);
    EXPECT_EQ(buffer, c.expected) << "start " << c.start << " count " << c.count;
  }
  FixedText<4> t;
  dstr_to_fixed_(d, t, 3, -1);
  EXPECT_EQ(t.padded(), "lo  ");
  dstr_free_(d);
  EXPECT_EQ(d, nullptr);
}

TEST(GrowableStrings, EditsKeepEveryByte)
{
  dstr d = nullptr;
  dstr_new_(d);
  EXPECT_EQ(dstr_length_(d), 0u);
  // The view has an explicit length, so the embedded NUL and the tab are stored, and all five
  // bytes count.
  dstr_append_(d, std::string_view("a\0b\tc", 5));
  EXPECT_EQ(dstr_length_(d), 5u);
  // A null C string appends nothing.
  dstr_append_c_(d, nullptr);
  dstr_append_c_(d, "\td ");
  EXPECT_EQ(std::string(d->str, d->len), std::string("a\0b\tc\td ", 8));
  // Each tab becomes one blank, so the length stays 8.
  dstr_substab_(d);
  EXPECT_EQ(std::string(d->str, d->len), std::string("a\0b c d ", 8));
  // Returns the zero-based offset of the first match, or -1. Matching is on raw bytes, so a
  // pattern holding a NUL is found at 1.
  EXPECT_EQ(dstr_strstr_(d, "c d "), 4);
  EXPECT_EQ(dstr_strstr_(d, "d  "), -1);
  EXPECT_EQ(dstr_strstr_(d, std::string_view("\0b", 2)), 1);
  // Truncation keeps the first n bytes.
  dstr_truncate_(d, 3);
  EXPECT_EQ(std::string(d->str, d->len), std::string("a\0b", 3));
  dstr_assign_(d, "new");
  EXPECT_STREQ(d->str, "new");
  dstr_assign_(d, "");
  EXPECT_EQ(dstr_length_(d), 0u);
  dstr_free_(d);
  // The first free nulled d, so this second free does nothing.
  dstr_free_(d);
}

TEST(GrowableStrings, FormattedAppendsTakeOneConversion)
{
  dstr d = nullptr;
  dstr_new_(d);
  // Each format holds one conversion for the value's type, and a literal "%%" may sit beside it. A
  // string view is formatted only up to its length, so "xyz" cut to two is padded by "%-4s" to "xy
  // ".
  dstr_append_int_(d, "%5d|", -42);
  dstr_append_float_(d, "%.2f|", 2.5f);
  dstr_append_float_(d, "%8.3le|", 1234.5f);
  dstr_append_str_(d, "[%s]%%", "ab ");
  dstr_append_str_(d, "<%-4s>", std::string_view("xyz", 2));
  EXPECT_STREQ(d->str, "  -42|2.50|1.234e+03|[ab ]%<xy  >");
  dstr_free_(d);
}

TEST(GrowableStringsDeathTest, FormatThatDoesNotFitTheValueEndsTheRun)
{
  // Each format breaks the one-conversion rule with a wrong type, two conversions, none, a star
  // width, a long modifier or a lone percent. Each trips an assertion and exits with status 1.
  const char* formats[] = {"%s", "%d %d", "no conversion", "%*d", "%ld", "%"};
  for (const char* format : formats) {
    EXPECT_EXIT(
        {
          trv::test::log_to_stderr();
          dstr d = nullptr;
          dstr_new_(d);
          dstr_append_int_(d, format, 1);
        },
        testing::ExitedWithCode(1), testing::HasSubstr("FATAL error: assertion"))
        << format;
  }
}

TEST(StringPool, SameTextGetsSameId)
{
  // Ids start at 1, and get returns 0 for an absent text. Trailing blanks are trimmed before
  // lookup, but leading blanks and case are significant.
  strpool* pool = nullptr;
  strpool_new_(pool);
  EXPECT_EQ(pool->count, 0u);
  EXPECT_EQ(pool->capacity, 32u);
  EXPECT_EQ(strpool_get_idn_(pool, "ALA"), 0);
  EXPECT_EQ(strpool_addn_(pool, "ALA  "), 1);
  EXPECT_EQ(strpool_addn_(pool, "GLY"), 2);
  EXPECT_EQ(strpool_addn_(pool, "ALA"), 1);
  EXPECT_EQ(strpool_addn_(pool, " ALA"), 3) << "leading blanks count";
  EXPECT_EQ(strpool_addn_(pool, "ala"), 4) << "comparison is exact";
  EXPECT_EQ(strpool_get_idn_(pool, "GLY    "), 2);
  EXPECT_EQ(pool->count, 4u);
  // The stored text ends at the first NUL and its trailing blank is trimmed, leaving "HIS" in
  // strings[4], which is id 5.
  const std::string_view with_nul("HIS \0x", 6);
  EXPECT_EQ(strpool_addn_(pool, with_nul), 5) << "a C string ends at its NUL";
  EXPECT_EQ(strpool_addn_(pool, with_nul), 5);
  EXPECT_EQ(strpool_get_idn_(pool, "HIS"), 5);
  EXPECT_STREQ(pool->strings[4], "HIS");
  strpool_free_(pool);
}

TEST(StringPool, CapacityDoublesAsNamesArrive)
{
  strpool* pool = nullptr;
  strpool_new_(pool);
  // Capacity starts at 32 and doubles when full: the 33rd name grows it to 64 and the 65th to 128.
  for (int i = 1; i <= 33; ++i) EXPECT_EQ(strpool_addn_(pool, "N" + std::to_string(i)), i);
  EXPECT_EQ(pool->capacity, 64u);
  for (int i = 34; i <= 65; ++i) strpool_addn_(pool, "N" + std::to_string(i));
  EXPECT_EQ(pool->capacity, 128u);
  EXPECT_EQ(pool->count, 65u);
  EXPECT_EQ(strpool_get_idn_(pool, "N17"), 17);
  FixedText<4> t;
  // Ids are one-based, so 65 is the last name added; its text is blank-padded to the destination
  // width.
  strpool_get_strn_(pool, 65, t);
  EXPECT_EQ(t.padded(), "N65 ");
  strpool_free_(pool);
}

TEST(StringPool, GetByIdPadsAndGivesBlanksOutsideTheIds)
{
  strpool* pool = nullptr;
  strpool_new_(pool);
  strpool_addn_(pool, "PATCH");
  struct Case {
    int id;
    std::size_t length;
    const char* expected;
  };
  // A valid id gives its text padded or cut. Id 0, an id past count, or a negative id gives all
  // blanks.
  const Case cases[] = {{1, 7, "PATCH  "}, {1, 3, "PAT"}, {0, 4, "    "}, {2, 2, "  "}, {-1, 3, "   "}};
  for (const Case& c : cases) {
    std::string buffer(c.length, '#');
    strpool_get_strn_(pool, c.id, buffer);
    EXPECT_EQ(buffer, c.expected) << "id " << c.id;
  }
  strpool_free_(pool);
  // Freeing a null pool is allowed.
  strpool_free_(nullptr);
}

TEST(StringSets, StrdupExistsAddsOnFirstOffer)
{
  strset seen = nullptr;
  strdup_init_(seen);
  // strdup_exists_ both tests and inserts: it returns false on the first offer and true
  // afterwards. The key ends at its first NUL, but trailing blanks count.
  EXPECT_FALSE(strdup_exists_(seen, "1abc"));
  EXPECT_TRUE(strdup_exists_(seen, "1abc"));
  EXPECT_TRUE(strdup_exists_(seen, std::string_view("1abc\0junk", 9))) << "the key ends at its NUL";
  EXPECT_FALSE(strdup_exists_(seen, "1abc "));
  strdup_free_(seen);
  EXPECT_EQ(seen, nullptr);
}

TEST(StringSets, BlockSetFindsExactlyWhatWasAdded)
{
  strset blk = nullptr;
  blkhash_init_(blk);
  // Only the view's three characters are stored. Lookups match the exact key up to a NUL, with no
  // trimming.
  blkhash_add_(blk, "12A:B");
  blkhash_add_(blk, std::string_view("7:Cxx", 3));
  struct Case {
    std::string_view key;
    bool found;
  };
  const Case cases[] = {{"12A:B", true}, {"7:C", true},  {"7:Cxx", false},
                        {"12A", false},  {"12A:B ", false}, {std::string_view("7:C\0z", 5), true}};
  for (const Case& c : cases) EXPECT_EQ(blkhash_lookup_(blk, c.key), c.found) << c.key;
  blkhash_free_(blk);
  EXPECT_EQ(blk, nullptr);
}
