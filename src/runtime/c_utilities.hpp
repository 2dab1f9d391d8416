// Small services of the C layer for the numeric layer: copies of arrays
// handed out to the caller, addresses as handles, the build date and
// executable type as blank-padded text, and the check of coordinates for
// infinite and not-a-number values.
#pragma once

#include <cstdint>
#include <span>

namespace trv {

// New copies (free with g_free); null when count is 0 or less.
int* cintarrdup_(const int* values, int count);
float* crealarrdup_(const float* values, int count);

// The address of the argument as a 64-bit handle.
inline std::int64_t addrof_(const void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(p)); }
inline std::int64_t addrof_int_(const int& v) { return addrof_(&v); }
inline std::int64_t addrof_int64_(const std::int64_t& v) { return addrof_(&v); }
inline std::int64_t addrof_float_(const float& v) { return addrof_(&v); }
inline std::int64_t addrof_double_(const double& v) { return addrof_(&v); }
inline std::int64_t addrof_uchar_(const unsigned char& v) { return addrof_(&v); }
inline std::int64_t addrof_string_(const char* text) { return addrof_(text); }

// The build date and the executable type, blank-padded and cut at the
// buffer's length.
void get_build_date_(std::span<char> text);
void get_exe_type_(std::span<char> text);

// Logs class 9 naming the first atom (from 1) with an infinite or
// not-a-number coordinate and throws; returns when all are finite.
void check_inf_nan_(const float* x, const float* y, const float* z, int count);

}  // namespace trv
