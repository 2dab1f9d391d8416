// The one internal failure signal and the fence at the C boundary.
//
// A procedure that must "report and return with the error flag set" first
// writes its numbered message (which fills the global error record when the
// message is of an error class) or calls trv_logerror, and then calls
// trv::fail(). The exception carries nothing: the reason is already in the
// error record. Exported extern "C" functions run their bodies through
// trv::c_boundary, which turns the exception into `*ierr = 1` and lets
// nothing cross into C.
#pragma once

#include <exception>
#include <new>
#include <utility>

namespace trv {

// Thrown by fail() after the reason has been recorded.
struct Failure final : std::exception {
  const char* what() const noexcept override { return "tarvesse failure (see the error record)"; }
};

// Signals failure to the caller; the message must already have been written.
[[noreturn, gnu::cold]] void fail();

// Records an unexpected exception (bad_alloc, a standard-library error) in
// the error record. Used by the fences only.
void record_unexpected_exception(const char* routine) noexcept;

// Runs body(); sets *ierr to 0 on success and 1 when body failed. Nothing
// propagates. `routine` names the exported function in reports of
// unexpected exceptions.
template <class Body>
void c_boundary(const char* routine, int* ierr, Body&& body) noexcept
{
  if (ierr) *ierr = 0;
  try {
    std::forward<Body>(body)();
  } catch (const Failure&) {
    if (ierr) *ierr = 1;
  } catch (...) {
    record_unexpected_exception(routine);
    if (ierr) *ierr = 1;
  }
}

// For exported functions that return a value and have no error flag: on
// failure the error record holds the reason and `on_failure` is returned.
template <class T, class Body>
T c_boundary_value(const char* routine, T on_failure, Body&& body) noexcept
{
  try {
    return std::forward<Body>(body)();
  } catch (const Failure&) {
    return on_failure;
  } catch (...) {
    record_unexpected_exception(routine);
    return on_failure;
  }
}

// Runs a numeric-layer step that reports by exception and gives the
// 0/1 flag some procedures keep in their signature.
template <class Body>
int flag_of(Body&& body)
{
  try {
    std::forward<Body>(body)();
    return 0;
  } catch (const Failure&) {
    return 1;
  }
}

}  // namespace trv
