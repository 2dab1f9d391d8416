// Array copies for the caller, identity texts and the coordinates check.
#include "runtime/c_utilities.hpp"

#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/info_routines.hpp"

#include <tarvesse/log.h>

#include <cmath>

namespace trv {

int* cintarrdup_(const int* values, int count)
{
  // A count of 0 or less returns null without reading values.
  if (count <= 0) return nullptr;
  // The byte length is computed in gsize, the length type g_memdup2 takes.
  return static_cast<int*>(g_memdup2(values, sizeof(int) * static_cast<gsize>(count)));
}

float* crealarrdup_(const float* values, int count)
{
  if (count <= 0) return nullptr;
  return static_cast<float*>(g_memdup2(values, sizeof(float) * static_cast<gsize>(count)));
}

// A count of -1 copies the whole text, cut at the buffer and blank-padded.
void get_build_date_(std::span<char> text) { cstring_to_fixed_(info_routines::build_date, -1, text); }

void get_exe_type_(std::span<char> text) { cstring_to_fixed_(info_routines::exe_type, -1, text); }

void check_inf_nan_(const float* x, const float* y, const float* z, int count)
{
  for (int i = 0; i < count; ++i) {
    // An atom passes only when all three coordinates are finite, so infinity and NaN both stop it.
    if (std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(z[i])) continue;
    trv_logerror("check_inf_nan", TRV_OVERFLOW_ERROR,
                 "Atom %d has out-of-range coordinates (usually infinity).\n"
                 "              The objective function can thus not be calculated.",
                 i + 1);
    // fail() ends the loop by throwing, so only the first bad atom is logged, numbered from 1.
    fail();
  }
}

}  // namespace trv
