// Process-wide start-up state that the record constructors test.
#pragma once

namespace trv::special_common {

// Set by the library start-up once its directories are complete; records
// may be created only while it is true.
inline bool tarvesse_initialized = false;

}  // namespace trv::special_common
