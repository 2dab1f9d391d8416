// Assertions on internal invariants. A failed assertion writes
// "FATAL error: assertion <condition> failed in <file>, line <n>" and ends
// the process through the abnormal-termination exit (status 1).
#pragma once

#include <string_view>

namespace trv::assert_routines {

[[noreturn, gnu::cold]] void assert_fail(std::string_view condition, std::string_view file, int line);

}  // namespace trv::assert_routines

// Checks an internal invariant; `file` is the module's own source name.
#define TRV_ASSERT(cond, file)                                                   \
  do {                                                                           \
    if (!(cond)) ::trv::assert_routines::assert_fail(#cond, file, __LINE__);     \
  } while (0)
