// The molecular-dynamics optimizer record and its lifecycle.
//
// A run sizes xmin, ymin, zmin always, the guide arrays only when
// guide_factor is not 0, and randf only when friction is not 0 as well,
// each to the model's atom count, and releases all seven at its end; the
// three settings are set from the arguments of each run.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_optimizer.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace trv {

// Working values of the dynamics engine during a run.
struct md_run_values {
  float energy_average = 0.0f;         // mean objective function over the run
  float energy_max = 0.0f;             // largest objective function of the run
  float energy_min = 0.0f;             // smallest objective function of the run
  float energy_sd = 0.0f;              // its standard deviation over the run
  float shift_axis_average = 0.0f;     // mean atomic shift of a step, averaged over the run
  float kinetic_energy = 0.0f;         // at the current step
  float current_temperature = 0.0f;    // from the kinetic energy at the current step
  float temperature = 0.0f;            // the temperature of the run
  std::int32_t energy_max_step = 0;    // step of energy_max
  std::int32_t energy_min_step = 0;    // step of energy_min
};

struct md_optimizer {
  optimizer opt;                       // common part
  md_run_values md_work;               // ten 32-bit working values of a run
  float guide_factor = 0.0f;           // self-guided dynamics when not 0
  float guide_time = 0.0f;             // self-guiding averaging time
  float friction = 0.0f;               // Langevin friction of a guided run; randf used when not 0
  Array<float, 1> xmin, ymin, zmin;    // (1:atoms) coordinates at the lowest-energy step
  Array<float, 1> guide_x, guide_y, guide_z;  // (1:atoms) guide accumulators of a guided run
  Array<float, 2> randf;               // (1:3, 1:atoms) random forces
  md_optimizer* prev = nullptr;        // live list: next newer record
  md_optimizer* next = nullptr;        // live list: next older record
};

static_assert(sizeof(md_run_values) == 40);
static_assert(std::is_standard_layout_v<md_optimizer> && offsetof(md_optimizer, md_work) == 40);
static_assert(offsetof(md_optimizer, guide_factor) == 80 && offsetof(md_optimizer, xmin) == 96);
static_assert(offsetof(md_optimizer, guide_x) == 312 && offsetof(md_optimizer, randf) == 528);
static_assert(offsetof(md_optimizer, next) == 632 && sizeof(md_optimizer) == 640);

namespace memory_md_optimizer {

// A new idle optimizer (no actions, the three settings 0.0, the seven
// arrays unallocated) linked at the head of its list. Refuses to run
// before start-up.
void new_md_optimizer(md_optimizer*& out);
// The creation values without storage and list.
void init_md_optimizer(md_optimizer& md);
// Frees the action list, then the seven arrays where allocated.
void dealloc_md_optimizer(md_optimizer& md);
// Unlinks the record, the steps of dealloc_md_optimizer, releases it.
void free_md_optimizer(md_optimizer* md);

}  // namespace memory_md_optimizer
}  // namespace trv
