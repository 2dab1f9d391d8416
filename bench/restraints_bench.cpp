// Restraint editing: the exclusion hash of a generated 100,000-atom chain
// (bonds i..i+1, angles i..i+2, dihedrals i..i+3) built and looked up 10^7
// times, against a std::unordered_set of the same pairs in the same run,
// and picking 10^6 two-atom restraints.
//
// Counters: "ns_per_lookup" of the hash and of the set, and "ratio" (hash
// over set; aim at most 1.0). Picking reports the time per million
// restraints.
#include "bench_support.hpp"
#include "objects/memory_hash_contacts.hpp"
#include "objects/memory_restraints.hpp"
#include "restraints/exclusion_hash.hpp"
#include "restraints/pick_restraints_module.hpp"
#include "restraints/restraint_routines.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

namespace {

constexpr int natm = 100000;
constexpr int nlookups = 10000000;

void start()
{
  // The static initialiser runs on the first call only, so the residue types are loaded once
  // however many of the benchmarks below run.
  static const bool started = [] {
    trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
    return true;
  }();
  static_cast<void>(started);
}

// A linear chain of natm atoms numbered from 1; bonds, angles and dihedrals are flat lists of 2, 3
// and 4 consecutive atoms, every type is 1 and residues hold ten atoms each, e.g. atoms 1..10 are
// residue 1 and atom 11 starts residue 2.
struct Chain {
  std::vector<int> bonds, angles, dihedrals, types, residues;
  Chain() : types(natm, 1), residues(natm)
  {
    for (int i = 1; i <= natm; ++i) {
      residues[static_cast<std::size_t>(i - 1)] = (i + 9) / 10;
      if (i + 1 <= natm) bonds.insert(bonds.end(), {i, i + 1});
      if (i + 2 <= natm) angles.insert(angles.end(), {i, i + 1, i + 2});
      if (i + 3 <= natm) dihedrals.insert(dihedrals.end(), {i, i + 1, i + 2, i + 3});
    }
  }
  trv::restraint_routines::exclusion_sources sources() const
  {
    return {bonds, angles, dihedrals, {}, types, residues};
  }
};

// Query pairs (i, i + d) with d in 0..7: about three in eight are stored.
std::vector<std::pair<int, int>> queries()
{
  // The fixed seed gives the same queries on every run; atoms stop at natm - 8 so i + 7 never
  // passes natm.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> atom(1, natm - 8), gap(0, 7);
  // 2^20 queries, a power of two so the lookup loops can wrap their index with a mask.
  std::vector<std::pair<int, int>> q(1 << 20);
  for (auto& p : q) {
    p.first = atom(rng);
    p.second = p.first + gap(rng);
  }
  return q;
}

void BM_ExclusionHashBuild(benchmark::State& state)
{
  start();
  const Chain chain;
  trv::hash_contacts h;
  // Every iteration rebuilds into the same h, which is released once after the timing loop.
  for (auto _ : state) trv::restraint_routines::mkexcl(chain.sources(), {}, h, natm);
  trv::memory_hash_contacts::dealloc_hash_contacts(h);
}
BENCHMARK(BM_ExclusionHashBuild)->Unit(benchmark::kMillisecond);

void BM_ExclusionHashLookup(benchmark::State& state)
{
  start();
  const Chain chain;
  trv::hash_contacts h;
  trv::restraint_routines::mkexcl(chain.sources(), {}, h, natm);
  // The set holds the pairs (i, i + d) for d of 1 to 3, the atom spacings the chain's bonds,
  // angles and dihedrals cover; key puts i in the high 32 bits and j in the low ones.
  std::unordered_set<std::uint64_t> set;
  const auto key = [](int i, int j) { return (static_cast<std::uint64_t>(i) << 32) | static_cast<std::uint32_t>(j); };
  for (int i = 1; i <= natm; ++i) {
    for (int d = 1; d <= 3 && i + d <= natm; ++d) set.insert(key(i, i + d));
  }
  const auto q = queries();
  // mask is 2^20 - 1, so k = 1,048,577 reads query 1.
  const std::size_t mask = q.size() - 1;
  using clock = std::chrono::steady_clock;
  double hash_ns = 0, set_ns = 0;
  for (auto _ : state) {
    long found = 0;
    auto t0 = clock::now();
    for (int k = 0; k < nlookups; ++k) {
      const auto& [i, j] = q[static_cast<std::size_t>(k) & mask];
      // Adds one for each query where gethash_blk returns false; the set loop then subtracts one
      // for each query the set holds, so the check below compares the two totals.
      found += trv::restraint_routines::gethash_blk(i, j, chain.types, chain.residues, natm, h) ? 0 : 1;
    }
    auto t1 = clock::now();
    for (int k = 0; k < nlookups; ++k) {
      const auto& [i, j] = q[static_cast<std::size_t>(k) & mask];
      found -= set.count(key(i, j)) != 0 ? 1 : 0;
    }
    auto t2 = clock::now();
    benchmark::DoNotOptimize(found);
    if (found != 0) state.SkipWithError("the hash and the set disagree");
    hash_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    set_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  // Total lookups per structure: with Iterations(3), 3 x 10^7.
  const double runs = static_cast<double>(state.iterations()) * nlookups;
  state.counters["ns_per_lookup"] = hash_ns / runs;
  state.counters["set_ns_per_lookup"] = set_ns / runs;
  // Below 1.0 means the hash answered faster than the set.
  state.counters["ratio"] = hash_ns / set_ns;
  trv::memory_hash_contacts::dealloc_hash_contacts(h);
}
BENCHMARK(BM_ExclusionHashLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PickRestraints(benchmark::State& state)
{
  start();
  constexpr int nrsr = 1000000;
  trv::restraints rsr;
  trv::memory_restraints::init_restraints(rsr);
  std::mt19937 rng(3);
  // Each restraint joins a and a + gap with gap 1..9; a stops at natm - 10 so a + 9 stays inside
  // the chain.
  std::uniform_int_distribution<int> atom(1, natm - 10), gap(1, 9);
  std::uniform_real_distribution<float> sd(0.05f, 1.0f);
  for (int k = 0; k < nrsr; ++k) {
    const int a = atom(rng);
    const int atoms[] = {a, a + gap(rng)};
    const float params[] = {3.8f, sd(rng)};
    trv::restraint_routines::addone(rsr, atoms, params, 3, 1, 1, 1);
  }
  std::vector<int> residues(natm);
  // Eight atoms per residue: index 0..7 (atoms 1..8) is residue 1.
  for (int i = 0; i < natm; ++i) residues[static_cast<std::size_t>(i)] = i / 8 + 1;
  const std::vector<trv::logical> selected(natm, trv::logical{true});
  const float filter[] = {0.5f};
  rsr.span_range[0] = 1;
  rsr.span_range[1] = 9999;
  for (auto _ : state) {
    // Cleared so every timed pass starts with no restraints picked.
    rsr.npick = 0;
    trv::pick_restraints_module::pick_restraints(natm, selected, rsr, {filter, residues, natm, 1});
    benchmark::DoNotOptimize(rsr.npick);
  }
  trv::memory_restraints::dealloc_restraints(rsr);
}
BENCHMARK(BM_PickRestraints)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
