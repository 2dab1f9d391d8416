// Speed of the superposition code: the quaternion fit of paired sets
// (getrot, fitr) from 10^2 to 10^6 pairs, the fast RMSD command on models of
// 1,000 to 25,000 residues, and fitxyz on a 2,000-residue all-atom pair with
// the local-segment refinement and up to 20 equivalence passes (through the
// superpose command), with the per-position profiles timed on their own
// (a pass without refinement or fit, which also takes the all-pairs
// distance RMS). The whole superpose command with
// its default settings at 10,000, 30,000 and 100,000 atoms (its distance
// RMS takes every pair of atoms); after the run the program prints the
// exponent of its time against the atom count.
//
// tools/superpose_reference.py peers <this program> times gemmi's
// superposition and MDTraj's RMSD on the same sizes and prints the ratios.
#include "alignment/structure/superpose_module.hpp"
#include "numerics/fast_rmsd_module.hpp"
#include "numerics/fit_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"

#include <benchmark/benchmark.h>
#include <tarvesse/log.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include <time.h>

namespace {

using namespace trv;

struct Sets {
  std::vector<float> x1, y1, z1, x2, y2, z2, x3, y3, z3;
};

// Set 2 is set 1 turned by 30 degrees about z, shifted and perturbed.
Sets make_sets(int n, std::uint32_t seed)
{
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> coord(-30.0f, 30.0f), noise(-0.3f, 0.3f);
  Sets s;
  const float c = std::cos(0.5235988f), si = std::sin(0.5235988f);
  for (int i = 0; i < n; ++i) {
    const float x = coord(g), y = coord(g), z = coord(g);
    s.x1.push_back(x);
    s.y1.push_back(y);
    s.z1.push_back(z);
    s.x2.push_back(c * x - si * y + 1.0f + noise(g));
    s.y2.push_back(si * x + c * y + 2.0f + noise(g));
    s.z2.push_back(z + 3.0f + noise(g));
  }
  s.x3.resize(s.x1.size());
  s.y3.resize(s.x1.size());
  s.z3.resize(s.x1.size());
  return s;
}

void Fitr(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  Sets s = make_sets(n, 1);
  for (auto _ : state) {
    auto f = fit_routines::fitr(true, s.x1.data(), s.y1.data(), s.z1.data(), s.x2.data(), s.y2.data(), s.z2.data(),
                                s.x3.data(), s.y3.data(), s.z3.data(), n);
    benchmark::DoNotOptimize(f);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Fitr)->RangeMultiplier(10)->Range(100, 1000000);

void Getrot(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  Sets s = make_sets(n, 2);
  std::array<float, 9> r{};
  for (auto _ : state) {
    fit_routines::getrot(s.x1.data(), s.y1.data(), s.z1.data(), s.x2.data(), s.y2.data(), s.z2.data(), n, r);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Getrot)->RangeMultiplier(10)->Range(100, 1000000);

// Records for the commands; created once.
struct Records {
  libraries* libs = nullptr;
  Records()
  {
    special_common::tarvesse_initialized = true;
    trv_set_log_handler_();
    trv_log_set(0, 0);  // the commands' report lines off
    if (restr_common::maxphycns < 1) restr_common::maxphycns = 1;
    memory_libraries::new_libraries(libs);
  }
};
Records& records()
{
  static Records r;
  return r;
}

// A model of nres residues of `per_residue` atoms (N, CA, C, O, then side
// chain) at the given points.
void fill_model(model& m, int nres, int per_residue, const std::vector<float>& x, const std::vector<float>& y,
                const std::vector<float>& z)
{
  static const char* names[] = {"N", "CA", "C", "O", "CB", "CG", "CD", "CE", "NZ", "OG"};
  m.seq.nres = nres;
  m.seq.nseg = 1;
  m.cd.natm = m.cd.natmtot = nres * per_residue;
  alloc_routines::amaxmodel(m);
  m.seq.iress1(1) = 1;
  m.seq.iress2(1) = nres;
  for (int r = 1; r <= nres; ++r) {
    m.seq.irestyp(r) = 6;
    m.cd.iatmr1(r) = (r - 1) * per_residue + 1;
    for (int k = 0; k < per_residue; ++k) {
      const int a = (r - 1) * per_residue + k + 1;
      m.cd.iresatm(a) = r;
      m.cd.atmnam(a) = names[k];
      m.cd.x(a) = x[static_cast<std::size_t>(a - 1)];
      m.cd.y(a) = y[static_cast<std::size_t>(a - 1)];
      m.cd.z(a) = z[static_cast<std::size_t>(a - 1)];
    }
  }
}

void FastRmsd(benchmark::State& state)
{
  records();
  const int nres = static_cast<int>(state.range(0));
  const Sets s = make_sets(4 * nres, 3);
  model *a = nullptr, *b = nullptr;
  memory_model::new_model(a);
  memory_model::new_model(b);
  fill_model(*a, nres, 4, s.x1, s.y1, s.z1);
  fill_model(*b, nres, 4, s.x2, s.y2, s.z2);
  const model* models[] = {a, b};
  float result = 0.0f;
  for (auto _ : state) {
    fast_rmsd_module::fast_rmsd(models, result);
    benchmark::DoNotOptimize(result);
  }
  memory_model::free_model(a);
  memory_model::free_model(b);
}
BENCHMARK(FastRmsd)->Arg(1000)->Arg(2500)->Arg(25000);

// A 2,000-residue pair of 8 atoms per residue: a rigid core and, every
// 100 residues, a 20-residue segment moved by 2 A.
struct AllAtomPair {
  model* a = nullptr;
  model* b = nullptr;
  std::vector<logical> pick;
  AllAtomPair()
  {
    records();
    constexpr int nres = 2000, per = 8;
    Sets s = make_sets(nres * per, 4);
    for (int r = 0; r < nres; ++r) {
      if (r % 100 < 80) continue;
      for (int k = 0; k < per; ++k) s.z1[static_cast<std::size_t>(r * per + k)] += 2.0f;
    }
    memory_model::new_model(a);
    memory_model::new_model(b);
    fill_model(*a, nres, per, s.x1, s.y1, s.z1);
    fill_model(*b, nres, per, s.x2, s.y2, s.z2);
    pick.assign(static_cast<std::size_t>(nres * per), logical(true));
  }
  ~AllAtomPair()
  {
    memory_model::free_model(a);
    memory_model::free_model(b);
  }
};

void SuperposeRefined(benchmark::State& state)
{
  AllAtomPair p;
  alignment* aln = nullptr;
  memory_alignment::new_alignment(aln);
  superpose_module::superpose_settings settings;
  settings.distance_cutoff = 1.0f;
  settings.refine_local_substructures = true;
  settings.refine_equivalences = true;
  for (auto _ : state) {
    auto r = superpose_module::superpose(*aln, *p.a, *p.b, p.pick, 16000, settings, *records().libs);
    benchmark::DoNotOptimize(r);
  }
  memory_alignment::free_alignment(aln);
}
BENCHMARK(SuperposeRefined)->Unit(benchmark::kSecond)->Iterations(1);

void FitxyzOnePass(benchmark::State& state)
{
  AllAtomPair p;
  std::vector<int> columns(2000);
  for (int i = 0; i < 2000; ++i) columns[static_cast<std::size_t>(i)] = i + 1;
  std::vector<float> posdif(2000), dpsdif(2000);
  fit_routines::fitxyz_settings f;
  f.fit = false;
  f.pair_cutoff = f.difference_cutoff = f.neighbour_cutoff = 1.0f;
  const fit_routines::fixed_structure s1{p.a->cd.x.data(), p.a->cd.y.data(), p.a->cd.z.data(),
                                         p.a->cd.atmnam.elements().first(16000), p.a->cd.iatmr1.elements().first(2000)};
  const fit_routines::moving_structure s2{p.b->cd.x.data(), p.b->cd.y.data(), p.b->cd.z.data(),
                                          p.b->cd.atmnam.elements().first(16000), p.b->cd.iatmr1.elements().first(2000)};
  for (auto _ : state) {
    auto r = fit_routines::fitxyz(f, s1, s2, columns, columns, p.pick, posdif, dpsdif);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(FitxyzOnePass)->Unit(benchmark::kSecond)->Iterations(1);

// Processor seconds of this thread (the machine may be shared).
double thread_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Processor seconds of one command run by atom count.
std::map<int, double>& command_seconds()
{
  static std::map<int, double> seconds;
  return seconds;
}

void SuperposeCommand(benchmark::State& state)
{
  records();
  constexpr int per = 8;
  const int natm = static_cast<int>(state.range(0)), nres = natm / per;
  const Sets s = make_sets(nres * per, 5);
  model *a = nullptr, *b = nullptr;
  memory_model::new_model(a);
  memory_model::new_model(b);
  fill_model(*a, nres, per, s.x1, s.y1, s.z1);
  fill_model(*b, nres, per, s.x2, s.y2, s.z2);
  const std::vector<logical> pick(static_cast<std::size_t>(nres * per), logical(true));
  alignment* aln = nullptr;
  memory_alignment::new_alignment(aln);
  superpose_module::superpose_settings settings;
  settings.distance_cutoff = 3.5f;
  for (auto _ : state) {
    const double start = thread_seconds();
    auto r = superpose_module::superpose(*aln, *a, *b, pick, nres * per, settings, *records().libs);
    benchmark::DoNotOptimize(r);
    command_seconds()[natm] = thread_seconds() - start;
  }
  memory_alignment::free_alignment(aln);
  memory_model::free_model(a);
  memory_model::free_model(b);
}
BENCHMARK(SuperposeCommand)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& t = command_seconds();
  if (t.size() >= 2) {
    const auto& [n1, t1] = *t.begin();
    const auto& [n2, t2] = *t.rbegin();
    std::printf("superpose command: processor time grows as atoms^%.2f (%d atoms %.3f s, %d atoms %.3f s)\n",
                std::log(t2 / t1) / std::log(static_cast<double>(n2) / n1), n1, t1, n2, t2);
  }
  return 0;
}
