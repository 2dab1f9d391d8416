// Reproducible random numbers for the numerical code.
//
// The generator is a subtractive uniform generator (modulus 10^9, 55-entry
// table, lag 24) whose whole state lives in a `random_state` owned by the
// caller; every `libraries` record embeds one, so a run is reproduced by
// storing the same negative seed into the record's state. Gaussian deviates
// (polar method) and random integers in a range are built on the uniform
// draw. This module keeps no state of its own.
#pragma once

#include "objects/random_state.hpp"

namespace trv::ranlib_routines {

// A uniform deviate in [0, 1]. Builds the table first when the seed is
// negative, the state has never been initialised, or its indices lie
// outside the table (a damaged restored state). Table values of
// 10^9 - 32 or more give exactly 1.0.
float ran3(random_state& state);

// A standard normal deviate (polar method, one deviate per accepted pair).
float ran21(random_state& state);

// mean + sigma * ran21, clamped first to `lower` and then to `upper`.
float ran22(random_state& state, float mean, float sigma, float lower, float upper);

// An integer in lo..hi, from one uniform draw.
int random_integer(random_state& state, int lo, int hi);

}  // namespace trv::ranlib_routines
