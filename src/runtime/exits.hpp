// The ways the library ends the process. Only internal invariants
// (assertions, the allocator, a caller's programming error) and deliberate
// stops use these; content read from files or texts never does.
#pragma once

#include <string_view>

namespace trv {

// Ends the process with the given status and no text.
[[noreturn]] void myexit_(int status);
// Status 0: silent normal stop; otherwise process exit with that status.
[[noreturn]] void finish(int status);
// Fatal user error: the message (if not blank) at fatal level, status 1.
[[noreturn]] void finish_error(std::string_view message);
// Abnormal termination: the message (if not blank) and four fixed lines at
// fatal level, status 1.
[[noreturn]] void finish_abort(std::string_view message);

}  // namespace trv
