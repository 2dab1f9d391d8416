// Failure signal and reports of unexpected exceptions at the C boundary.
#include "runtime/failure.hpp"

#include <tarvesse/log.h>

#include <exception>
#include <new>

namespace trv {

void fail() { throw Failure(); }

void record_unexpected_exception(const char* routine) noexcept
{
  try {
    throw;
  } catch (const std::bad_alloc&) {
    trv_logerror(routine, TRV_MEMORY_ERROR, "Out of memory");
  } catch (const std::exception& e) {
    trv_logerror(routine, TRV_TARVESSE_ERROR, "Internal error: %s", e.what());
  } catch (...) {
    trv_logerror(routine, TRV_TARVESSE_ERROR, "Internal error");
  }
}

}  // namespace trv
