/*
 * Checks read_optvar, which checks a value against a list of allowed words and stores the result
 * in an optvar, and the queries num_optvar and have_opt that read it back. Refused values throw
 * trv::Failure after filling the error record with code 7. The three kinds of refusal are told
 * apart by the tag at the start of the message. Each test loads the message library first because
 * the refusal texts come from it.
 */
#include "runtime/optvar_routines.hpp"

#include "runtime/failure.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ov = trv::optvar_routines;

TEST(Options, ValueIsStoredInUpperCaseAndFound)
{
  trv::test::load_messages();
  trv::optvar var;
  // Both lists are stored upper-cased. num_optvar gives the 1-based position of the chosen word,
  // so REPORT, the second allowed word, gives 2. With several words off, single is true.
  ov::read_optvar("no_report REPORT", "report", var, "OUTPUT", false, false);
  EXPECT_EQ(var.value, "REPORT");
  EXPECT_EQ(var.possibles, "NO_REPORT REPORT");
  EXPECT_TRUE(var.single);
  EXPECT_EQ(ov::num_optvar(var), 2);
  EXPECT_TRUE(ov::have_opt(var, "REPORT"));
  EXPECT_FALSE(ov::have_opt(var, "NO_REPORT"));
}

TEST(Options, SeveralWordsAreEachChecked)
{
  trv::test::load_messages();
  trv::optvar var;
  // With several words allowed, extra blanks between words are accepted. FASTA is allowed but not
  // chosen, so have_opt is false for it.
  ov::read_optvar("PIR FASTA PAP", "pap  pir", var, "FORMAT", true, false);
  EXPECT_FALSE(var.single);
  EXPECT_TRUE(ov::have_opt(var, "PIR"));
  EXPECT_TRUE(ov::have_opt(var, "PAP"));
  EXPECT_FALSE(ov::have_opt(var, "FASTA"));
}

// ALL and an empty value choose no single word: the index is 0, never the
// choice of an earlier parse into the same record.
TEST(Options, AllAndEmptyValuesLeaveNoStaleIndex)
{
  trv::test::load_messages();
  trv::optvar var;
  ov::read_optvar("CENTER ENTIRE SPECIFIC", "entire", var, "START_TYPE", false, true);
  EXPECT_EQ(ov::num_optvar(var), 2);

  // "all" selects every allowed word, and num_optvar then gives 0.
  ov::read_optvar("CENTER ENTIRE SPECIFIC", "all", var, "START_TYPE", false, true);
  EXPECT_EQ(ov::num_optvar(var), 0);
  for (const char* word : {"CENTER", "ENTIRE", "SPECIFIC"}) EXPECT_TRUE(ov::have_opt(var, word)) << word;

  ov::read_optvar("CENTER ENTIRE SPECIFIC", "entire", var, "START_TYPE", false, true);
  // A blank value, allowed here, selects no word and must clear the index 2 left by the earlier
  // "entire".
  ov::read_optvar("CENTER ENTIRE SPECIFIC", "   ", var, "START_TYPE", false, true);
  EXPECT_EQ(ov::num_optvar(var), 0);
  for (const char* word : {"CENTER", "ENTIRE", "SPECIFIC"}) EXPECT_FALSE(ov::have_opt(var, word)) << word;
}

TEST(Options, RefusedValuesGiveTheirMessages)
{
  trv::test::load_messages();
  std::string many_words, many_allowed;
  // 31 words on each side, one more than the 30 allowed.
  for (int k = 0; k < 31; ++k) {
    many_words += "A ";
    many_allowed += "W" + std::to_string(k) + " ";
  }
  struct Case {
    const char* name;
    std::string possibles, value;
    bool several, empty_allowed;
    const char* prefix;
  };
  // No abbreviation is accepted, so "REP" is refused. More than 30 words in the value or in the
  // allowed list is refused under the same tag as a word that is not allowed. A blank allowed list
  // and a refused blank value each have their own tag.
  const Case cases[] = {
      {"two words on a single option", "NO_REPORT REPORT", "REPORT NO_REPORT", false, false, "read_op_662E> "},
      {"a prefix of an allowed word", "NO_REPORT REPORT", "REP", false, false, "read_op_662E> "},
      {"a word not allowed among several", "A B C", "A X", true, false, "read_op_662E> "},
      {"more than 30 words", "A B", many_words, true, false, "read_op_662E> "},
      {"more than 30 allowed words", many_allowed, "W1", false, false, "read_op_662E> "},
      {"blank allowed list, blank value allowed", "  ", "", false, true, "read_op_661E> "},
      {"blank value not allowed", "A B", " ", true, false, "read_op_663E> "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trv::optvar var;
    EXPECT_THROW(ov::read_optvar(c.possibles, c.value, var, "OPT", c.several, c.empty_allowed), trv::Failure);
    const auto err = trv::test::current_error();
    EXPECT_EQ(err.code, 7);
    EXPECT_EQ(err.message.rfind(c.prefix, 0), 0u) << err.message;
  }
}

TEST(Options, MessagesNameTheOptionAndItsWords)
{
  trv::test::load_messages();
  trv::optvar var;
  EXPECT_THROW(ov::read_optvar("NO_REPORT REPORT", "REP", var, "OUTPUT", false, true), trv::Failure);
  const std::string message = trv::test::current_error().message;
  // The message must name the refused value, the option, the "none or one" wording for a single
  // option that may be blank, and the allowed words.
  for (const char* part : {" REP ", " OUTPUT", " none or one ", " NO_REPORT REPORT"})
    EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;
}

TEST(OptionsDeathTest, MisuseByTheCallingCodeIsAnAssertion)
{
  trv::test::load_messages();
  trv::optvar var;
  ov::read_optvar("A B", "A B", var, "OPT", true, false);
  // num_optvar on a record with several words fails the assertion on var.single and exits with
  // code 1. The log goes to stderr inside the child so that the death-test pattern can match the
  // message.
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        ov::num_optvar(var);
      },
      testing::ExitedWithCode(1), "FATAL error: assertion var.single failed in optvar_routines");
  // have_opt with a word outside the allowed list also exits with code 1, and the pattern leaves
  // the failed condition open.
  EXPECT_EXIT(
      {
        trv::test::log_to_stderr();
        ov::have_opt(var, "C");
      },
      testing::ExitedWithCode(1), "FATAL error: assertion .* failed in optvar_routines");
}
