// The random-number state that every `libraries` record embeds. It is
// plain data here so that the record layer needs nothing from the numerical
// kernels; the generator that draws from it is numerics/ranlib_routines.
#pragma once

#include <cstdint>
#include <type_traits>

namespace trv {

// The random-number members of a `libraries` record, in record order and
// width (32-bit integers, 158 in all). The first 59 words are the state of
// the uniform generator; the last 99 are a second saved state that no
// generator draws from but that is carried along and serialised.
struct random_state {
  std::int32_t ranseed = 0;     // seed; the table is rebuilt when negative; 1 after a rebuild
  std::int32_t raninext = 0;    // table entry replaced at the last draw (0..55)
  std::int32_t raninextp = 0;   // partner entry of the last draw (1..55)
  std::int32_t raniff = 0;      // 0 until the table has been built, then 1
  std::int32_t ranma[55] = {};  // the table, each entry in [0, 10^9)
  std::int32_t ranaux = 0;
  std::int32_t ranauxflag = 0;
  std::int32_t ranauxtab[97] = {};
};
static_assert(std::is_standard_layout_v<random_state>);
static_assert(sizeof(random_state) == 158 * sizeof(std::int32_t), "no padding between members");

}  // namespace trv
