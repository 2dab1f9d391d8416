// Process exits: plain stop, fatal user error, abnormal termination and
// failed assertions.
#include "runtime/exits.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/log_routines.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trv {

// Both standard streams are flushed before std::exit, so anything buffered in them is written out
// before the process ends with the status.
void myexit_(int status)
{
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

void finish(int status) { myexit_(status); }

// A message that is empty after rtrim_blanks is not logged, and the process still ends with status
// 1.
void finish_error(std::string_view message)
{
  if (!rtrim_blanks(message).empty()) log_routines::logfatal(message);
  myexit_(1);
}

void finish_abort(std::string_view message)
{
  if (!rtrim_blanks(message).empty()) log_routines::logfatal(message);
  log_routines::logfatal("*** ABNORMAL TERMINATION of Tarvesse. This is a bug");
  log_routines::logfatal("    in Tarvesse. Please report it to the Tarvesse");
  log_routines::logfatal("    developers, including any input files necessary");
  log_routines::logfatal("    to reproduce the problem.");
  myexit_(1);
}

namespace assert_routines {

void assert_fail(std::string_view condition, std::string_view file, int line)
{
  std::string text = "FATAL error: assertion ";
  text.append(condition);
  text += " failed in ";
  text.append(rtrim_blanks(file));
  text += ", line ";
  text += std::to_string(line);
  if (text.size() > 500) text.resize(500);
  finish_abort(rtrim_blanks(text));
}

}  // namespace assert_routines
}  // namespace trv
