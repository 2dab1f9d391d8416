// Loading the project's message library for tests.
#include "support/trv_test.hpp"

namespace trv::test {

// Filled in once the message-library reader exists.
void load_messages() {}

}  // namespace trv::test
