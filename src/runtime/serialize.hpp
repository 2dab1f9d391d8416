// Little-endian serialisation: the host byte-order codes and the probe that
// sets them. The exported writers and readers are declared in
// <tarvesse/serialize.h>.
//
// One code per element type: 0 the host stores it big-endian, 1
// little-endian, 2 not determined (before the probe, or when the probe
// matched neither order). Writers reverse the bytes of every element unless
// the code is 1; readers reverse them only when it is 0.
#pragma once

#include <tarvesse/serialize.h>

#include <cstdint>

namespace trv::serialize {

inline constexpr std::int32_t big_endian = 0;
inline constexpr std::int32_t little_endian = 1;
inline constexpr std::int32_t undetermined = 2;

inline std::int32_t int_type = undetermined;
inline std::int32_t float_type = undetermined;
inline std::int32_t double_type = undetermined;

}  // namespace trv::serialize

namespace trv {

// The probe, for the numeric layer; start-up runs it once.
void trv_serialize_setup_();

}  // namespace trv
