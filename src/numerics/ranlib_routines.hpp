// Reproducible random numbers for the numerical code.
//
// The generator is a subtractive uniform generator (modulus 10^9, 55-entry
// table, lag 24) whose whole state lives in a `random_state` owned by the
// caller; every `libraries` record embeds one, so a run is reproduced by
// storing the same negative seed into the record's state. Gaussian deviates
// (polar method) and random integers in a range are built on the uniform
// draw. This module keeps no state of its own.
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

namespace ranlib_routines {

// A uniform deviate in [0, 1]. Builds the table first when the seed is
// negative or the state has never been initialised. Table values of
// 10^9 - 32 or more give exactly 1.0.
float ran3(random_state& state);

// A standard normal deviate (polar method, one deviate per accepted pair).
float ran21(random_state& state);

// mean + sigma * ran21, clamped first to `lower` and then to `upper`.
float ran22(random_state& state, float mean, float sigma, float lower, float upper);

// An integer in lo..hi, from one uniform draw.
int random_integer(random_state& state, int lo, int hi);

}  // namespace ranlib_routines
}  // namespace trv
