// The GBSA solvation term on protein-like synthetic systems (helices about
// 10 Angstrom apart, 8 atoms per residue, charges of alternating sign,
// every atom listed): the neighbour-list rebuild (all pairs with a listed
// atom within the 8 Angstrom cutoff, a double loop over the atoms) and the
// score at a kept list (Born radii, non-polar, self and pair energies over
// a pair list of all pairs closer than 8 Angstrom). Counter:
// "ns_per_atom".
#include "bench_support.hpp"
#include "energy/e_gbsa_module.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

namespace eg = trv::e_gbsa_module;

constexpr float cutoff = 8.0f;

struct System {
  trv::model* mdl = nullptr;
  std::vector<int> list;
  std::vector<float> radius{1.7f}, nonpolar{0.0072f};
  ~System() { trv::memory_model::free_model(mdl); }
};

std::unique_ptr<System> make_system(int natm)
{
  static const bool started = [] {
    trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
    return true;
  }();
  static_cast<void>(started);
  auto s = std::make_unique<System>();
  trv::memory_model::new_model(s->mdl);
  trv::model& m = *s->mdl;
  trv::bench::place_helices(m, natm);
  for (int atom = 1; atom <= m.cd.natm; ++atom) {
    m.charge(atom) = atom % 2 == 0 ? 0.3f : -0.3f;
    s->list.push_back(atom);
  }
  // The pair list: every pair closer than the cutoff.
  std::vector<int> pairs;
  for (int i = 1; i <= m.cd.natm; ++i)
    for (int j = i + 1; j <= m.cd.natm; ++j) {
      const float dx = m.cd.x(i) - m.cd.x(j), dy = m.cd.y(i) - m.cd.y(j), dz = m.cd.z(i) - m.cd.z(j);
      if (dx * dx + dy * dy + dz * dz < cutoff * cutoff) pairs.push_back(i), pairs.push_back(j);
    }
  m.rsr.npairs = m.rsr.maxpairs = static_cast<int>(pairs.size() / 2);
  trv::memory_array::alloc2int(m.rsr.iapairs, 1, 2, 1, std::max(m.rsr.maxpairs, 1), false, "bench", "iapairs");
  for (int p = 1; p <= m.rsr.npairs; ++p) {
    m.rsr.iapairs(1, p) = pairs[static_cast<std::size_t>(2 * p - 2)];
    m.rsr.iapairs(2, p) = pairs[static_cast<std::size_t>(2 * p - 1)];
  }
  return s;
}

void BM_NeighbourList(benchmark::State& state)
{
  const auto s = make_system(static_cast<int>(state.range(0)));
  const trv::model& m = *s->mdl;
  const eg::atoms_xyz xyz{m.cd.x.data(), m.cd.y.data(), m.cd.z.data()};
  trv::gbsa_neighbors nbl;
  eg::build_neighbor_list(nbl, xyz, m.cd.natm, s->list, cutoff);  // capacity in place
  for (auto _ : state) {
    eg::build_neighbor_list(nbl, xyz, m.cd.natm, s->list, cutoff);
    benchmark::DoNotOptimize(nbl.ncontact.data());
  }
  state.counters["ns_per_atom"] = benchmark::Counter(static_cast<double>(state.iterations()) * m.cd.natm,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Score(benchmark::State& state)
{
  const auto s = make_system(static_cast<int>(state.range(0)));
  trv::model& m = *s->mdl;
  const eg::atoms_xyz xyz{m.cd.x.data(), m.cd.y.data(), m.cd.z.data()};
  trv::energy_data ed;
  ed.coulomb_switch[0] = cutoff;
  trv::gbsa_neighbors nbl;
  const auto n = static_cast<std::size_t>(m.cd.natm);
  std::vector<float> g(3 * n);
  int status = 0;
  const auto types = m.iatttyp.elements().first(n);
  const auto charges = m.charge.elements().first(n);
  eg::e_gbsa(true, xyz, g.data(), g.data() + n, g.data() + 2 * n, m.cd.natm, types, s->list, charges, ed, s->radius,
             s->nonpolar, cutoff, m, nbl, status);  // the neighbour list is built once, before the timing
  for (auto _ : state) {
    const float e = eg::e_gbsa(true, xyz, g.data(), g.data() + n, g.data() + 2 * n, m.cd.natm, types, s->list,
                               charges, ed, s->radius, s->nonpolar, cutoff, m, nbl, status);
    benchmark::DoNotOptimize(e);
  }
  state.counters["ns_per_atom"] = benchmark::Counter(static_cast<double>(state.iterations()) * m.cd.natm,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_NeighbourList)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Score)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
