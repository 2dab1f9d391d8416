// The C copies of the paths, the job name and the installation getters.
#include "runtime/libs_c.hpp"

#include "runtime/top_common.hpp"
#include "support/trv_test.hpp"

#include <tarvesse/libs.h>

#include <glib.h>

#include <gtest/gtest.h>

#include <string>

namespace trv {
namespace {

using test::take;

// The C-side name starts as "(stdin)", yet the 10-character fixed copy comes back all blank until
// a name is set. After a set, get_jobname_ returns the last name padded with blanks to the full
// width, so "job2" becomes "job2" followed by six blanks.
TEST(LibsCopies, JobNameDefaultsToStdinOnlyOnTheCSide)
{
  FixedText<10> name("filled");
  get_jobname_(std::span<char>(name.data(), 10));
  EXPECT_TRUE(name.blank());
  EXPECT_STREQ(trv_jobname_get(), "(stdin)");
  trv_jobname_set("job1");
  trv_jobname_set("job2");
  EXPECT_STREQ(trv_jobname_get(), "job2");
  get_jobname_(std::span<char>(name.data(), 10));
  EXPECT_EQ(name.padded(), "job2      ");
}

// libdir is null until set_libs_c_ runs, and a second call replaces every path. bindir expands the
// environment variable, and inifil replaces $(LIB) with the libdir from the same call. Both
// expanded results are read through take, while libdir and the ga341 names are compared directly.
TEST(LibsCopies, PathsAreReplacedAndExpandedOnDemand)
{
  EXPECT_EQ(trv_libdir_get(), nullptr);
  set_libs_c_("/old/", "s0", "p0", "/b0/", "/i0");
  g_setenv("TRV_TEST_ROOT", "/root", TRUE);
  set_libs_c_("/lib/", "surf.lib", "pair.lib", "${TRV_TEST_ROOT}/bin/", "$(LIB)top.ini");
  EXPECT_STREQ(trv_libdir_get(), "/lib/");
  char* surf = nullptr;
  char* pair = nullptr;
  trv_ga341libs_get(&surf, &pair);
  EXPECT_STREQ(surf, "surf.lib");
  EXPECT_STREQ(pair, "pair.lib");
  EXPECT_EQ(take(trv_bindir_get()), "/root/bin/");
  EXPECT_EQ(take(trv_inifil_get()), "/lib/top.ini");
}

// The dynamic library getter appends a fixed subdirectory to top_common::dynlibdir, and incdir is
// returned as stored. Setting the installation directory writes it into the environment unchanged,
// embedded blank included.
TEST(LibsCopies, InstallationGetters)
{
  top_common::dynlibdir = "/x";
  top_common::incdir = "/usr/include/trv";
  EXPECT_EQ(take(trv_dynlibdir_get()), "/x/mac10v4-intel64");
  EXPECT_EQ(take(trv_incdir_get()), "/usr/include/trv");
  EXPECT_EQ(trv_debug_get(), 0);
  trv_install_dir_set("/opt/inst dir");
  EXPECT_STREQ(g_getenv("ROZOVEDAVO10v6"), "/opt/inst dir");
}

}  // namespace
}  // namespace trv
