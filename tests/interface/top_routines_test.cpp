// Start-up, the command-line start and the end of the process, on a test
// installation in a temporary directory.
#include "interface/top_routines.hpp"

#include "installation_fixture.hpp"
#include "objects/residues_common.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/timer_routines.hpp"
#include "runtime/top_common.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/libs.h>
#include <tarvesse/objects.h>
#include <tarvesse/optimizer.h>
#include <tarvesse/startup.h>
#include <tarvesse/timer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace trv {
namespace {

using ::testing::HasSubstr;

using test::take;

// Wraps trv_start so each test can compare its error flag: 0 on success, 1 on the failures below.
int start()
{
  int ierr = -1;
  trv_start(&ierr);
  return ierr;
}

// Notes are switched on first because the start-up line checked in the log is a note; each
// directory gets a trailing slash, and libdir and topdir both resolve to the installation's lib.
TEST(StartUp, CompletesDirectoriesAndReadsTheStartUpLibraries)
{
  test::Installation inst;
  test::LogCapture log;
  trv_log_set(1, 1);  // notes on
  ASSERT_EQ(start(), 0) << log.text();
  const std::string lib = inst.lib() + "/";
  const std::string bin = (inst.path() / "bin/").string();
  EXPECT_EQ(top_common::libdir.view(), lib);
  EXPECT_EQ(top_common::topdir.view(), lib);
  EXPECT_EQ(top_common::bindir.view(), bin);
  EXPECT_EQ(top_common::inifil.view(), lib + "top.ini");
  EXPECT_TRUE(special_common::tarvesse_initialized);
  EXPECT_THAT(log.text(), HasSubstr("read_li_578_> Start-up of trv:"));

  // These counts and the first restraint name come from the start-up libraries of the test
  // installation.
  EXPECT_EQ(restr_common::nphycns, 39);
  EXPECT_EQ(restr_common::csrnam(1), "Bond lengths");
  EXPECT_EQ(restr_common::maxresf, 2);
  EXPECT_NE(residues_common::strpool, nullptr);

  EXPECT_STREQ(trv_libdir_get(), lib.c_str());
  EXPECT_EQ(take(trv_bindir_get()), bin);
  EXPECT_EQ(take(trv_inifil_get()), lib + "top.ini");
  char* surf = nullptr;
  char* pair = nullptr;
  trv_ga341libs_get(&surf, &pair);
  // The GA341 library paths come back with ${LIB} still unexpanded.
  EXPECT_STREQ(surf, "${LIB}/surf.lib");
  EXPECT_STREQ(pair, "${LIB}/pair.lib");

  void* libs = trv_libraries_new(nullptr);
  trv_libraries_free(libs);
}

// With LIBS_LIB10v6 unset and ROZOVEDAVO10v6 pointing at the source tree, the repository's trvlib
// serves as the installation, and libdir keeps the variable unexpanded.
TEST(StartUp, RepositoryTrvlibIsAnInstallation)
{
  g_unsetenv("LIBS_LIB10v6");
  g_setenv("ROZOVEDAVO10v6", TRV_SOURCE_DIR, TRUE);
  test::LogCapture log;
  ASSERT_EQ(start(), 0) << log.text();
  EXPECT_EQ(top_common::libdir.view(), "${ROZOVEDAVO10v6}/trvlib/");
  EXPECT_EQ(restr_common::nphycns, 39);
}

// The global timer's total as trv_time_mark writes it.
std::string cpu_total_line()
{
  // The capture holds only what trv_time_mark writes, so the first record is the total.
  test::LogCapture log;
  trv_time_mark();
  return log.records().at(0);
}

// A fixed clock sample lets the test advance user time by hand; fake_clock copies it out and
// reports success.
struct tms fake_now {};
bool fake_clock(struct tms& sample)
{
  sample = fake_now;
  return true;
}

// Advancing user time by 300 ticks between the starts must show as 3.00 seconds, which holds only
// if the second start left the timer running from the first; the pool pointer and a name added in
// between must also survive, while each directory gains a second slash.
TEST(StartUp, RepeatedStartKeepsTimerAndNamePoolAndAppendsSlashes)
{
  timer_routines::set_clock(fake_clock);
  test::Installation inst;
  test::LogCapture log;
  ASSERT_EQ(start(), 0) << log.text();
  const auto* pool = residues_common::strpool;
  // A name stored by a topology read before the second start.
  const int id = strpool_addn_(residues_common::strpool, "DISU");
  fake_now.tms_utime += 300;
  ASSERT_EQ(start(), 0) << log.text();
  EXPECT_EQ(residues_common::strpool, pool);
  FixedText<4> name;
  strpool_get_strn_(residues_common::strpool, id, name);
  EXPECT_EQ(name.view(), "DISU");
  EXPECT_THAT(cpu_total_line(), HasSubstr("[sec]:       3.00"));  // not restarted
  const std::string lib = inst.lib() + "//";
  EXPECT_EQ(top_common::libdir.view(), lib);
  EXPECT_EQ(top_common::topdir.view(), lib);
  EXPECT_EQ(top_common::bindir.view(), (inst.path() / "bin//").string());
  EXPECT_EQ(top_common::inifil.view(), lib + "top.ini");
  EXPECT_STREQ(trv_libdir_get(), lib.c_str());
  // Restoring the real clock keeps later tests off the fake one.
  timer_routines::set_clock(nullptr);
}

// LIB_TARVESSE may name an environment variable, and other keys may use ${LIB} or $(LIB); libdir
// keeps the variable as written while the ini file path comes back expanded.
TEST(StartUp, LibraryPathsMayUseLibAndTheEnvironment)
{
  test::Installation inst(test::Keys{{"LIB_TARVESSE", "${TRV_TEST_INSTALL}/trvlib"},
                                     {"MDT_LIB", "${LIB}/mdt.lib"},
                                     {"TRVPRM_LIB", "$(LIB)/trvprm.lib"}});
  g_setenv("TRV_TEST_INSTALL", inst.path().c_str(), TRUE);
  test::LogCapture log;
  ASSERT_EQ(start(), 0) << log.text();
  EXPECT_EQ(top_common::libdir.view(), "${TRV_TEST_INSTALL}/trvlib/");
  EXPECT_EQ(take(trv_inifil_get()), inst.lib() + "/top.ini");
}

// With an empty LIB_TARVESSE start-up fails before setting the flag, so creating a model
// afterwards ends the process; the death test sends the log to stderr so the fatal text can be
// matched.
TEST(StartUp, MissingLibTarvesseLeavesTheLibraryUnstarted)
{
  test::Installation inst(test::Keys{{"LIB_TARVESSE", ""}});
  test::LogCapture log;
  EXPECT_EQ(start(), 1);
  EXPECT_THAT(log.text(), HasSubstr("read_li_576E> "));
  EXPECT_EQ(test::current_error().code, TRV_TARVESSE_ERROR);
  EXPECT_FALSE(special_common::tarvesse_initialized);
  EXPECT_EXIT(
      {
        test::log_to_stderr();
        trv_model_new(nullptr);
      },
      testing::ExitedWithCode(1), "FATAL ERROR: Tarvesse not initialized");
}

// A missing features library fails start-up but still sets the flag and paths, and model creation
// is then refused with message 939 each time it is tried.
TEST(StartUp, FailedStartUpLibraryStillSetsFlagAndPaths)
{
  test::Installation inst(test::Keys{{"FEATS_LIB", "/nonexistent/features.lib"}});
  test::LogCapture log;
  EXPECT_EQ(start(), 1);
  EXPECT_TRUE(special_common::tarvesse_initialized);
  EXPECT_STREQ(trv_libdir_get(), (inst.lib() + "/").c_str());
  EXPECT_EQ(test::current_error().code, TRV_IO_ERROR);
  // Without the feature library there are no restraint groups to size a
  // model's schedule by: creating one is refused, the process goes on.
  trv_error_clear();
  EXPECT_EQ(trv_model_new(nullptr), nullptr);
  EXPECT_EQ(log.count_message(939), 1) << log.text();
  EXPECT_EQ(test::current_error().code, TRV_TARVESSE_ERROR);
  // What the refused creation gave is freed quietly, as free(NULL) is.
  trv_model_free(trv_model_new(nullptr));
  EXPECT_EQ(log.count_message(939), 2) << log.text();
  // The other records size nothing from start-up counts: they still come.
  // Every release takes them, and NULL, quietly.
  const std::pair<void* (*)(void*), void (*)(void*)> owned[] = {
      {trv_alignment_new, trv_alignment_free},   {trv_density_new, trv_density_free},
      {trv_group_restraints_new, trv_group_restraints_free}, {trv_libraries_new, trv_libraries_free},
      {trv_profile_new, trv_profile_free},       {trv_pssmdbobj_new, trv_pssmdbobj_free},
      {trv_sequence_db_new, trv_sequence_db_free}, {trv_cg_optimizer_new, trv_cg_optimizer_free},
      {trv_qn_optimizer_new, trv_qn_optimizer_free}, {trv_md_optimizer_new, trv_md_optimizer_free},
      {trv_state_optimizer_new, trv_state_optimizer_free}, {trv_model_new, trv_model_free}};
  for (const auto& [make, release] : owned) {
    void* rec = make(nullptr);
    // Among these makers only trv_model_new returns null; every release also takes nullptr.
    EXPECT_EQ(rec == nullptr, make == trv_model_new);
    release(rec);
    release(nullptr);
  }
  // These makers take no argument and all return a record.
  const std::pair<void* (*)(), void (*)(void*)> plain[] = {
      {trv_energy_data_new, trv_energy_data_free}, {trv_io_data_new, trv_io_data_free},
      {trv_saxsdata_new, trv_saxsdata_free}};
  for (const auto& [make, release] : plain) {
    void* rec = make();
    EXPECT_NE(rec, nullptr);
    release(rec);
    release(nullptr);
  }
  // Windows can be handed out and freed on a fresh database, and freeing a null window, with or
  // without a database, does nothing.
  void* db = trv_sequence_db_new(nullptr);
  void* window = trv_sequence_db_window_new(db);
  EXPECT_NE(window, nullptr);
  trv_sequence_db_window_free(window, db);
  trv_sequence_db_window_free(nullptr, db);
  trv_sequence_db_window_free(nullptr, nullptr);
  trv_sequence_db_free(db);
  trv_optimizer_actions_free(nullptr);
  trv_timer_free(nullptr);
  // The three 939 messages are the two refusals before the loop and the model maker inside it.
  EXPECT_EQ(log.count_message(939), 3) << log.text();
  EXPECT_EQ(test::current_error().code, TRV_TARVESSE_ERROR);  // nothing else failed since
}

// Start-up reads TRVPRM_LIB, MDT_LIB, ATMEQV_LIB, then FEATS_LIB: when any
// of them is missing no model can be made, and freeing what was refused
// does nothing.
TEST(StartUp, WithoutALibraryUpToTheFeaturesModelsAreRefused)
{
  // Each library key is emptied in turn; start-up still sets the flag, yet any one of them missing
  // is enough to refuse a model, and freeing the null result raises no new error.
  for (const char* key : {"TRVPRM_LIB", "MDT_LIB", "ATMEQV_LIB", "FEATS_LIB"}) {
    SCOPED_TRACE(key);
    test::Installation inst(test::Keys{{key, ""}});
    test::LogCapture log;
    EXPECT_EQ(start(), 1);
    EXPECT_TRUE(special_common::tarvesse_initialized);
    trv_error_clear();
    void* mdl = trv_model_new(nullptr);
    EXPECT_EQ(mdl, nullptr);
    EXPECT_EQ(log.count_message(939), 1) << log.text();
    trv_model_free(mdl);
    EXPECT_EQ(test::current_error().code, TRV_TARVESSE_ERROR);
  }
}

// An unreadable message library fails every start with the same code and message; checking the
// code against -1 shows an error was recorded at all.
TEST(StartUp, UnreadableMessageLibraryFailsEveryStart)
{
  test::Installation inst(test::Keys{{"MESSAGES_LIB", "/nonexistent/messages.lib"}});
  test::LogCapture log;
  EXPECT_EQ(start(), 1);
  const test::ErrorSnapshot first = test::current_error();
  EXPECT_NE(first.code, -1);
  trv_error_clear();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(test::current_error().code, first.code);
    EXPECT_EQ(test::current_error().message, first.message);
  }
  EXPECT_FALSE(special_common::tarvesse_initialized);
}

// The library has an unterminated quote and an unknown class; the error names the file, and a
// second start fails the same way.
TEST(StartUp, CorruptMessageLibraryFailsCleanly)
{
  test::Installation inst(test::Keys{{"MESSAGES_LIB", "${LIB}/bad_messages.lib"}});
  inst.write("trvlib/bad_messages.lib", "1 Output \"unterminated\n2 NoSuchClass \"x\"\n");
  test::LogCapture log;
  EXPECT_EQ(start(), 1);
  EXPECT_THAT(test::current_error().message, HasSubstr("bad_messages.lib"));
  EXPECT_EQ(start(), 1);
  EXPECT_FALSE(special_common::tarvesse_initialized);
}

// With neither installation variable set, the fatal text is logged but no error code is recorded.
TEST(StartUp, NoInstallationVariableFailsWithTheFatalText)
{
  g_unsetenv("LIBS_LIB10v6");
  g_unsetenv("ROZOVEDAVO10v6");
  test::LogCapture log;
  EXPECT_EQ(start(), 1);
  EXPECT_THAT(log.text(), HasSubstr("FATAL ERROR: ROZOVEDAVO10v6 environment variable not set"));
  EXPECT_EQ(test::current_error().code, 0);
}

// A directory given by trv_install_dir_set stands in for the missing environment variable.
TEST(StartUp, InstallDirSetBeforeStartUpIsUsed)
{
  test::Installation inst;
  g_unsetenv("ROZOVEDAVO10v6");
  trv_install_dir_set(inst.path().c_str());
  test::LogCapture log;
  EXPECT_EQ(start(), 0) << log.text();
}

// With two words the command-line start returns libdir without a trailing slash and dynlibdir with
// its platform subdirectory, leaves the library uninitialized, and a later start still completes
// libdir with the slash.
TEST(CommandLineStart, GivesTheDirectoriesAndLeavesTheRestToTrvStart)
{
  test::Installation inst;
  test::LogCapture log;
  char* libdir = nullptr;
  char* dynlibdir = nullptr;
  int ierr = -1;
  trv_init_cmdline(2, &libdir, &dynlibdir, &ierr);
  ASSERT_EQ(ierr, 0) << log.text();
  EXPECT_EQ(take(libdir), inst.lib());
  EXPECT_EQ(take(dynlibdir), (inst.path() / "dynlib").string() + "/mac10v4-intel64");
  EXPECT_FALSE(special_common::tarvesse_initialized);
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(top_common::libdir.view(), inst.lib() + "/");
}

// The test frees the old string itself after the call, so the call must only overwrite libdir; on
// failure both outputs come back as nullptr.
TEST(CommandLineStart, FailedFirstHalfReturnsNoDirectories)
{
  g_unsetenv("LIBS_LIB10v6");
  g_unsetenv("ROZOVEDAVO10v6");
  test::LogCapture log;
  char* libdir = g_strdup("stale");
  char* dynlibdir = nullptr;
  char* const stale = libdir;
  int ierr = -1;
  trv_init_cmdline(2, &libdir, &dynlibdir, &ierr);
  g_free(stale);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(libdir, nullptr);
  EXPECT_EQ(dynlibdir, nullptr);
}

// A single word prints only the usage line, followed by a blank line, then exits with code 1; the
// anchored pattern allows no other output.
TEST(CommandLineStart, OneWordWritesTheUsageLineAndExits)
{
  test::Installation inst;
  EXPECT_EXIT(
      {
        test::log_to_stderr();
        char* libdir = nullptr;
        char* dynlibdir = nullptr;
        int ierr = 0;
        trv_init_cmdline(1, &libdir, &dynlibdir, &ierr);
      },
      testing::ExitedWithCode(1), "^usage: trv10.6 script \\[\\.\\.\\.\\]\n\n$");
}

// With notes and memory logging on, the end of the process writes memory, start time, closing time
// and CPU total in that order, then exits with 0.
TEST(EndOfProcess, WritesMemoryTimesAndCpuTotalThenExitsWithZero)
{
  test::Installation inst;
  ASSERT_EQ(start(), 0);
  trv_log_set(1, 1);  // notes
  trv_log_set(4, 1);  // memory
  EXPECT_EXIT(
      {
        test::log_to_stderr();
        trv_end();
      },
      testing::ExitedWithCode(0),
      "Dynamically allocated memory at +finish \\[B,KiB,MiB\\]: .*\n"
      "Starting time {44}: [0-9/]{10} [0-9:]{8}\n"
      "Closing time {45}: [0-9/]{10} [0-9:]{8}\n"
      "Total CPU time \\[seconds\\] {33}: +[0-9]+\\.[0-9]{2}\n$");
}

// Without notes, the CPU total is the only line written.
TEST(EndOfProcess, WithoutNotesOnlyTheCpuTotalIsWritten)
{
  test::Installation inst;
  ASSERT_EQ(start(), 0);
  EXPECT_EXIT(
      {
        test::log_to_stderr();
        trv_end();
      },
      testing::ExitedWithCode(0), "^Total CPU time \\[seconds\\] {33}: +[0-9]+\\.[0-9]{2}\n$");
}

}  // namespace
}  // namespace trv
