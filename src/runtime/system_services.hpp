// Process services: running a shell command for the caller, starting a
// program directly with its output in a file, environment look-up and the
// machine description. The exported forms are in <tarvesse/file.h>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trv {

// Starts `argv[0]` (searched in PATH) with the argument vector, no shell,
// its standard output written to `output_path` (created or truncated).
// Returns the status as trv_system does, logging the same class-13
// messages with `display` as the command text. An output file that cannot
// be opened gives class 1 and status 1.
int run_program(const std::vector<std::string>& argv, const std::string& output_path, std::string_view display);

// Reports a command that ended with the nonzero exit `code`, as
// run_program does (class 13, `display` as the command text); returns code.
int report_failed_command(int code, std::string_view display);

// The environment variable's value ("" when unset).
std::string mygetenv_(std::string_view name);

}  // namespace trv
