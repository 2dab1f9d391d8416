// Appending entries one at a time to record arrays with the callers' slack
// policies, against std::vector::push_back, and the cost of a resize
// request whose bounds did not change.
//
// Restraint-like appends: each entry adds one row to three per-restraint
// arrays and four parameters to a parameter pool; when a count passes its
// capacity the caller raises the capacity to max(floor, need, 2 x old)
// (floors 2048 for restraints, 8192 for parameters) and calls the growth
// operation, which resizes every array to its capacity (unchanged arrays
// are left alone) and reports when memory logging is on. Vector appends
// grow by a fifth through set1.
#include "objects/alloc_routines.hpp"
#include "objects/array.hpp"
#include "objects/memory_vector.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t entries = 1'000'000;

struct restraint_like {
  std::int32_t ncsr = 0, maxcsr = 1;
  std::int32_t npcsr = 0, maxpcsr = 1;
  trv::Array<std::int32_t, 1> iatm, indcsr, ipcsr;
  trv::Array<float, 1> pcsr;
};

void alloc_restraint_like(restraint_like& r)
{
  r.iatm.resize(1, r.maxcsr, true, "alloc_restraints", "iatm");
  r.indcsr.resize(1, r.maxcsr, true, "alloc_restraints", "indcsr");
  r.ipcsr.resize(1, r.maxcsr, true, "alloc_restraints", "ipcsr");
  r.pcsr.resize(1, r.maxpcsr, true, "alloc_restraints", "pcsr");
}

void amax_restraint_like(restraint_like& r)
{
  trv::alloc_routines::raise_capacity(r.maxcsr, r.ncsr);
  trv::alloc_routines::raise_capacity(r.maxpcsr, r.npcsr);
  alloc_restraint_like(r);
  trv::alloc_routines::report_growth("amaxrestraints");
}

void BM_RecordAppend(benchmark::State& state)
{
  for (auto _ : state) {
    restraint_like r;
    alloc_restraint_like(r);
    for (std::int32_t k = 0; k < entries; ++k) {
      const std::int32_t need_csr = r.ncsr + 1, need_pcsr = r.npcsr + 4;
      if (need_csr > r.maxcsr || need_pcsr > r.maxpcsr) {
        if (need_csr > r.maxcsr) r.maxcsr = std::max({2048, need_csr, 2 * r.maxcsr});
        if (need_pcsr > r.maxpcsr) r.maxpcsr = std::max({8192, need_pcsr, 2 * r.maxpcsr});
        amax_restraint_like(r);
      }
      r.ncsr = need_csr;
      r.iatm(need_csr) = k;
      r.indcsr(need_csr) = r.npcsr + 1;
      r.ipcsr(need_csr) = k & 7;
      for (std::int32_t p = 1; p <= 4; ++p) r.pcsr(r.npcsr + p) = static_cast<float>(p);
      r.npcsr = need_pcsr;
    }
    benchmark::DoNotOptimize(r.pcsr.data());
  }
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_RecordAppend)->Unit(benchmark::kMillisecond);

void BM_StdVectorAppend(benchmark::State& state)
{
  for (auto _ : state) {
    std::vector<std::int32_t> iatm, indcsr, ipcsr;
    std::vector<float> pcsr;
    for (std::int32_t k = 0; k < entries; ++k) {
      iatm.push_back(k);
      indcsr.push_back(static_cast<std::int32_t>(pcsr.size()) + 1);
      ipcsr.push_back(k & 7);
      for (std::int32_t p = 1; p <= 4; ++p) pcsr.push_back(static_cast<float>(p));
    }
    benchmark::DoNotOptimize(pcsr.data());
  }
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_StdVectorAppend)->Unit(benchmark::kMillisecond);

void BM_RealvecAppend(benchmark::State& state)
{
  for (auto _ : state) {
    trv::realvec v;
    for (std::int32_t k = 1; k <= entries; ++k) trv::memory_vector::set1realvec(v, k, static_cast<float>(k), "bench");
    benchmark::DoNotOptimize(v.array.data());
  }
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_RealvecAppend)->Unit(benchmark::kMillisecond);

void BM_StdVectorFloatAppend(benchmark::State& state)
{
  for (auto _ : state) {
    std::vector<float> v;
    for (std::int32_t k = 1; k <= entries; ++k) v.push_back(static_cast<float>(k));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_StdVectorFloatAppend)->Unit(benchmark::kMillisecond);

// A request with the current bounds returns before touching storage, so its
// cost does not depend on the array's size.
void BM_SameBoundsResize(benchmark::State& state)
{
  trv::Array<float, 3> grid;
  const std::int32_t n = static_cast<std::int32_t>(state.range(0));
  grid.resize({trv::Bounds{1, n}, trv::Bounds{1, n}, trv::Bounds{1, n}}, false, "bench", "grid");
  for (auto _ : state) {
    grid.resize({trv::Bounds{1, n}, trv::Bounds{1, n}, trv::Bounds{1, n}}, true, "bench", "grid");
    benchmark::DoNotOptimize(grid.desc.base);
  }
}
BENCHMARK(BM_SameBoundsResize)->Arg(4)->Arg(128);

}  // namespace

BENCHMARK_MAIN();
