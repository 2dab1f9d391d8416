// Loading the project's message library for tests.
#include "support/trv_test.hpp"

#include "runtime/message_library.hpp"
#include "runtime/top_common.hpp"

#include <cstdio>
#include <cstdlib>

namespace trv::test {

// Installs the log handler and then reads messages.lib from trvlib_dir into the top_common message
// tables.
void load_messages()
{
  install_log_handler();
  const std::string path = (trvlib_dir() / "messages.lib").string();
  // rdmsg_ takes its path from top_common::msglib, so the path has to be stored there before the
  // call.
  top_common::msglib = path;
  int ierr = 0;
  rdmsg_(top_common::msglib.view(), top_common::max_messages, top_common::max_message_chars,
         top_common::msg_level, top_common::msg_err_type, top_common::msg_i1, top_common::msgs,
         top_common::msg_len, ierr);
  // A failed read prints the path and current error, then aborts the whole test process.
  if (ierr != 0) {
    const ErrorSnapshot err = current_error();
    std::fprintf(stderr, "load_messages: cannot read the message library %s: %s\n", path.c_str(),
                 err.message.c_str());
    std::abort();
  }
}

}  // namespace trv::test
