// Stubs of the commands the library does not hold yet (see the header).
#include "interface/pending_commands.hpp"

#include "runtime/failure.hpp"

#include <tarvesse/log.h>

namespace trv::pending_commands {
namespace {

[[noreturn]] void not_implemented(const char* command)
{
  trv_logerror(command, TRV_NOT_IMPLEMENTED_ERROR, "The %s command is not implemented in this library yet", command);
  fail();
}

}  // namespace

void debug_function(model&, std::span<const int>, energy_data&, std::span<const float, 3>, bool,
                    std::span<const float>, std::span<float>, int&, libraries&)
{
  not_implemented("debug_function");
}

}  // namespace trv::pending_commands
