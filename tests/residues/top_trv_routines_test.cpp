// The library-path file: finding it from the environment, its keys and
// values, and lines that are malformed or unusual; the atom-type check,
// the residue range of a model and the residue-span range of restraints.
#include "residues/top_trv_routines.hpp"

#include "support/residue_fixtures.hpp"

#include "objects/memory_array.hpp"
#include "runtime/assess_common.hpp"
#include "runtime/cmpcsr_common.hpp"
#include "runtime/dihlib_common.hpp"
#include "runtime/equiv_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/lib_common.hpp"
#include "runtime/libs_c.hpp"
#include "runtime/mdt_dat_common.hpp"
#include "runtime/mdt_mdt_common.hpp"
#include "runtime/radii_common.hpp"
#include "runtime/resgrp_common.hpp"
#include "runtime/sched_common.hpp"
#include "runtime/sigma_common.hpp"
#include "runtime/sstruc_common.hpp"
#include "runtime/top_common.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace trv {
namespace {

class LibsLibFile : public testing::Test {
protected:
  // Clearing both variables makes each test choose for itself whether inienv finds the
  // library-path file through LIBS_LIB10v6 or through the installation directory; a value left
  // over from an earlier test would otherwise decide which file is read.
  void SetUp() override
  {
    g_unsetenv("LIBS_LIB10v6");
    g_unsetenv("ROZOVEDAVO10v6");
  }
  // Writes `content` as the library-path file named by LIBS_LIB10v6 and
  // reads it; true when inienv succeeded.
  bool read_libs_lib(const std::string& content)
  {
    // The variable names the file itself, not its directory, and TRUE replaces any value already
    // set.
    g_setenv("LIBS_LIB10v6", dir_.write("libs.lib", content).c_str(), TRUE);
    // flag_of gives 0 when the call finished without raising a failure, so a false result means
    // inienv stopped with an error.
    return flag_of(top_trv_routines::inienv) == 0;
  }
  test::TempDir dir_;
};

TEST_F(LibsLibFile, EveryKeyFillsItsVariable)
{
  // Each key is paired with a reference to the 600-character variable it should fill, so the check
  // after inienv reads the variables' new contents.
  const struct {
    const char* key;
    const FixedText<600>& variable;
  } keys[] = {
      {"MESSAGES_LIB", top_common::msglib},       {"RESDIH_LIB", dihlib_common::dihfnam},
      {"RESGRP_LIB", resgrp_common::grpfil},      {"RR_MAT", mdt_dat_common::rrfil},
      {"MNCHDEF_LIB", mdt_mdt_common::fnvantrel}, {"FEATS_LIB", lib_common::matfnam},
      {"RADII_LIB", radii_common::vdwfnam},       {"MNCH_LIB", cmpcsr_common::mnchf},
      {"MNCH1_LIB", cmpcsr_common::mnchf1},       {"MNCH2_LIB", cmpcsr_common::mnchf2},
      {"MNCH3_LIB", cmpcsr_common::mnchf3},       {"MNCH4_LIB", cmpcsr_common::mnchf4},
      {"TRVPRM_LIB", sigma_common::modfil},       {"MODELS_LIB", lib_common::modlib},
      {"ATMEQV_LIB", equiv_common::eqvlib},       {"SCHED_LIB", sched_common::schlib},
      {"SSTRUC_LIB", sstruc_common::sslib},       {"MDT_LIB", mdt_mdt_common::mdtlib},
      {"BIN_TARVESSE", top_common::bindir},       {"PAIR_LIB", assess_common::pairlib},
      {"SURF_LIB", assess_common::surflib},       {"INCLUDE", top_common::incdir},
      {"DYNLIB", top_common::dynlibdir},
  };
  std::string content;
  // Every value keeps the literal "${LIB}" text, which shows that values are stored as written and
  // are not expanded.
  for (const auto& k : keys) content += std::string(k.key) + " ${LIB}/" + k.key + ".value\n";
  // This key fills libdir, topdir and the directory that trv_libdir_get returns.
  content += "LIB_TARVESSE /opt/trv/lib\n";
  ASSERT_TRUE(read_libs_lib(content));
  for (const auto& k : keys) EXPECT_EQ(k.variable.view(), std::string("${LIB}/") + k.key + ".value") << k.key;
  EXPECT_EQ(top_common::libdir.view(), "/opt/trv/lib");
  EXPECT_EQ(top_common::topdir.view(), "/opt/trv/lib");
  // libslib records the path of the file inienv actually read.
  EXPECT_EQ(top_common::libslib.view(), (dir_ / "libs.lib").string());
  EXPECT_STREQ(trv_libdir_get(), "/opt/trv/lib");  // "${LIB}" works for the files start-up reads
}

TEST_F(LibsLibFile, LinesAreMatchedWordByWord)
{
  const std::string long_value = "/" + std::string(200, 'x');
  // Only the first two words count: "extra words" is dropped, keys are case-sensitive, so the
  // lower-case and "#" lines set nothing, blank and unknown lines are skipped, a tab separates
  // words as a blank does, and a later line for the same key overrides an earlier one.
  ASSERT_TRUE(read_libs_lib("LIB_TARVESSE /lib/dir extra words\n"
                            "messages_lib /lower/case\n"
                            "#MESSAGES_LIB /commented\n"
                            "\n"
                            "UNKNOWN_KEY /nothing\n"
                            "RR_MAT /first\n"
                            "RR_MAT\t/second\n"
                            "MDT_LIB /set\n"
                            "MDT_LIB\n"
                            "SCHED_LIB " + long_value + "\n"));
  EXPECT_EQ(top_common::libdir.view(), "/lib/dir");
  EXPECT_EQ(top_common::topdir.view(), "/lib/dir");
  EXPECT_TRUE(top_common::msglib.blank());
  EXPECT_EQ(mdt_dat_common::rrfil.view(), "/second");
  // A key given with no value blanks what an earlier line set.
  EXPECT_TRUE(mdt_mdt_common::mdtlib.blank());
  EXPECT_EQ(sched_common::schlib.view(), long_value.substr(0, 128));
}

TEST_F(LibsLibFile, UnusualLinesAreReadWithinBounds)
{
  const std::string huge(10000, 'y');
  // The explicit length 19 keeps the two non-text bytes; the appended literal stops at its
  // embedded NUL, so only "junk" follows, and the two 10000-character words join that same line
  // because no newline comes between them.
  const std::string binary = std::string("BIN_TARVESSE /bin\x01\xff", 19) + "junk\0more\n";
  // CRLF endings and a last line without a newline must still be read.
  ASSERT_TRUE(read_libs_lib("INCLUDE /inc\r\n" + binary + huge + " " + huge + "\r\nDYNLIB /dyn"));
  EXPECT_EQ(top_common::incdir.view(), "/inc");
  // The value ends before the first non-text byte.
  EXPECT_EQ(top_common::bindir.view(), "/bin");
  EXPECT_EQ(top_common::dynlibdir.view(), "/dyn");
}

// Both a file set through LIBS_LIB10v6 and an installation file exist, and the first must be the
// one read.
TEST_F(LibsLibFile, LibsLibVariableWinsOverTheInstallation)
{
  std::filesystem::create_directories(dir_ / "inst" / "trvlib");
  dir_.write("inst/trvlib/libs.lib", "LIB_TARVESSE /from/installation\n");
  g_setenv("ROZOVEDAVO10v6", (dir_ / "inst").c_str(), TRUE);
  ASSERT_TRUE(read_libs_lib("LIB_TARVESSE /from/variable\n"));
  EXPECT_EQ(top_common::libdir.view(), "/from/variable");
}

TEST_F(LibsLibFile, InstallationDirectoryWithBlanksAndShellCharacters)
{
  // Blanks, quotes and shell characters in the directory name have to be kept as written in the
  // path that is built.
  const std::string install = (dir_ / "my inst;echo &|*'").string();
  std::filesystem::create_directories(install + "/trvlib");
  dir_.write("my inst;echo &|*'/trvlib/libs.lib", "LIB_TARVESSE /found\n");
  g_setenv("ROZOVEDAVO10v6", install.c_str(), TRUE);
  ASSERT_EQ(flag_of(top_trv_routines::inienv), 0);
  EXPECT_EQ(top_common::libslib.view(), install + "/trvlib/libs.lib");
  EXPECT_EQ(top_common::libdir.view(), "/found");
}

// SetUp leaves neither variable set, so inienv has nowhere to look and raises a Failure after
// logging exactly one record; that record's text also becomes the current error, with code 0.
TEST_F(LibsLibFile, NoInstallationIsAFatalErrorOfClassZero)
{
  test::LogCapture log;
  EXPECT_THROW(top_trv_routines::inienv(), Failure);
  const std::string text = "FATAL ERROR: ROZOVEDAVO10v6 environment variable not set: incomplete TARVESSE installation";
  EXPECT_EQ(log.records(), std::vector<std::string>{text});
  EXPECT_EQ(test::current_error().code, 0);
  EXPECT_EQ(test::current_error().message, text);
}

TEST_F(LibsLibFile, MissingFileFails)
{
  // The installation directory exists but holds no trvlib/libs.lib, so libslib keeps the path that
  // was tried and the error has code 1.
  g_setenv("ROZOVEDAVO10v6", dir_.path().c_str(), TRUE);
  test::LogCapture log;
  EXPECT_THROW(top_trv_routines::inienv(), Failure);
  EXPECT_EQ(top_common::libslib.view(), (dir_ / "trvlib/libs.lib").string());
  EXPECT_EQ(test::current_error().code, 1);
}

TEST(AtomTypeNames, CountAndOrderMustMatchTheRadiiLibrary)
{
  test::load_messages();
  test::Libraries libs;
  libs->natmtyp = 3;
  // The atom-type names are indexed from 1, matching the loop below.
  memory_array::alloc1chr(libs->chmatm, 1, 3, false, "test", "chmatm");
  const char* types[] = {"CT1", "NH1", "UNDF"};
  for (int i = 1; i <= 3; ++i) libs->chmatm(i) = types[i - 1];

  // The lambda converts each name to a 4-character field, clears any earlier error, and returns
  // either "ok" or the message of the failure the check raised.
  const auto check = [&](const std::vector<std::string>& given) {
    std::vector<FixedText<4>> names(given.size());
    for (std::size_t i = 0; i < given.size(); ++i) names[i] = given[i];
    trv_error_clear();
    const int failed = flag_of([&] { top_trv_routines::check_atom_types_names(names, *libs, "gbsa.lib"); });
    return failed ? test::current_error().message : std::string("ok");
  };
  // A trailing blank in "NH1 " is not counted as a difference.
  EXPECT_EQ(check({"CT1", "NH1 ", "UNDF"}), "ok");
  // The count is checked before any name: with 2 names against 3, the counts are written
  // right-aligned in 8-character fields.
  EXPECT_EQ(check({"CT1", "NH1"}),
            "check_a_628E> Number of atom types differs from that of the radii library:       2 against       3 in"
            " gbsa.lib");
  // Names are compared case-sensitively, so "nh1" fails, and the message cites the library's name
  // first.
  EXPECT_EQ(check({"CT1", "nh1", "UNDF"}),
            "check_a_630E> Atom type NH1 of the radii library differs from nh1 in gbsa.lib");
}

TEST(ResidueRanges, IdentifiersAndSpanRangeAreStored)
{
  test::Model mdl;
  test::build_model(*mdl, {{"A", 1, 30}, {"B", 1, 30}});
  // The residue identifiers are stored padded with blanks to 14 characters and the chain
  // identifiers to 20, as the expected strings below show.
  top_trv_routines::getchnrng("10:A", "20:B", *mdl);
  EXPECT_EQ(mdl->seq.rng_res[0].padded(), "10            ");
  EXPECT_EQ(mdl->seq.rng_res[1].padded(), "20            ");
  EXPECT_EQ(mdl->seq.rng_chain[0].padded(), "A                   ");
  EXPECT_EQ(mdl->seq.rng_chain[1].padded(), "B                   ");

  restraints rsr;
  // The two bounds are stored in order as the first and second elements of span_range.
  top_trv_routines::set_rsr_range(rsr, 5, 20);
  EXPECT_EQ(rsr.span_range[0], 5);
  EXPECT_EQ(rsr.span_range[1], 20);
}

}  // namespace
}  // namespace trv
