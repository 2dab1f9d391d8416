// The objective function with its gradient on protein-like synthetic
// models of 1k to 100k atoms (packed helices, 8 atoms per residue, see
// bench_support.hpp) carrying a modelling run's load:
//   - 8 stereochemical restraints per atom along the atom chain: a bond, two
//     angles, a harmonic improper and four cosine dihedrals (periodicities
//     1 to 3 on one quadruple, 2 on another);
//   - 30 distance restraints per residue between residues 1 to 15 apart,
//     each a mixture of 3 Gaussians;
//   - one binormal (dihedral pair) restraint per residue;
//   - the soft sphere over the dynamic pair list at a 4 Angstrom shell, the
//     list rebuilt by cell sorting before every 10th evaluation (the mover
//     reports a shift above UPDATE_DYNAMIC), exclusions of the bonded 1-2,
//     1-3 and 1-4 pairs.
// Restraint means lie near the starting values, so every term has a
// gradient of ordinary size.
//
// One iteration is a cycle of 10 evaluations, the last one rebuilding the
// list. Counters: "restraints", "pairs", and the heap requests counted by
// the program's own malloc (the library's arrays come from malloc,
// operator new ends there too): "allocs_per_eval" over the evaluations
// without a rebuild, which must be 0, and "allocs_per_rebuild". After the
// runs the program prints the CPU time of one evaluation (rebuilds
// included at their rate) per size in ns and the exponent of a power-law
// fit from 1k to 100k atoms (the project's limit is 1.1).
#include "bench_support.hpp"
#include "energy/objective_function_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/selections.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

// ---- A counting allocator ----------------------------------------------------------------
// Every heap request of the process goes through these (they take the
// place of the C library's names); the count is read around the timed
// evaluations.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long> heap_requests{0};
}  // namespace

extern "C" void* malloc(std::size_t n)
{
  heap_requests.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size)
{
  heap_requests.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t n)
{
  heap_requests.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }

namespace {

namespace of = trv::objective_function_routines;

constexpr int ngroups = 39;
constexpr int rebuild_every = 10;

struct Model {
  trv::model* mdl = nullptr;
  trv::libraries* libs = nullptr;
  trv::energy_data ed;
  trv::energy_selection sel;
  std::vector<float> scales = std::vector<float>(ngroups, 1.0f), groups = std::vector<float>(ngroups, 0.0f);
  int routine = 0;
  ~Model()
  {
    trv::selection_routines::free_energy_selection(sel);
    trv::memory_model::free_model(mdl);
  }
};

struct Restraint {
  std::vector<int> block, atoms;
  std::vector<float> params;
};

double distance(const trv::model& m, int i, int j)
{
  const double dx = m.cd.x(i) - m.cd.x(j), dy = m.cd.y(i) - m.cd.y(j), dz = m.cd.z(i) - m.cd.z(j);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
double angle(const trv::model& m, int i, int j, int k)
{
  const double ax = m.cd.x(i) - m.cd.x(j), ay = m.cd.y(i) - m.cd.y(j), az = m.cd.z(i) - m.cd.z(j);
  const double bx = m.cd.x(k) - m.cd.x(j), by = m.cd.y(k) - m.cd.y(j), bz = m.cd.z(k) - m.cd.z(j);
  return std::acos((ax * bx + ay * by + az * bz) / (distance(m, i, j) * distance(m, k, j)));
}
double dihedral(const trv::model& m, int i, int j, int k, int l)
{
  const double b1[3] = {m.cd.x(j) - m.cd.x(i), m.cd.y(j) - m.cd.y(i), m.cd.z(j) - m.cd.z(i)};
  const double b2[3] = {m.cd.x(k) - m.cd.x(j), m.cd.y(k) - m.cd.y(j), m.cd.z(k) - m.cd.z(j)};
  const double b3[3] = {m.cd.x(l) - m.cd.x(k), m.cd.y(l) - m.cd.y(k), m.cd.z(l) - m.cd.z(k)};
  const auto cross = [](const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1], c[1] = a[2] * b[0] - a[0] * b[2], c[2] = a[0] * b[1] - a[1] * b[0];
  };
  double n1[3], n2[3], m1[3];
  cross(b1, b2, n1);
  cross(b2, b3, n2);
  cross(n1, b2, m1);
  const double len2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
  const double xx = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
  const double yy = (m1[0] * n2[0] + m1[1] * n2[1] + m1[2] * n2[2]) / len2;
  return std::atan2(yy, xx);
}

// The restraints described at the top, in the order the stereochemistry,
// distance and binormal makers would add them.
std::vector<Restraint> make_restraints(const trv::model& m)
{
  const int n = m.cd.natm, nres = m.seq.nres;
  std::vector<Restraint> out;
  out.reserve(static_cast<std::size_t>(8 * n + 31 * nres));
  const auto f = [](double v) { return static_cast<float>(v); };
  for (int a = 1; a + 4 <= n; ++a) {
    out.push_back({{3, 0, 1, 1, 2, 2, 1}, {a, a + 1}, {f(distance(m, a, a + 1) + 0.02), 0.05f}});
    out.push_back({{3, 0, 2, 2, 3, 2, 1}, {a, a + 1, a + 2}, {f(angle(m, a, a + 1, a + 2) - 0.03), 0.05f}});
    out.push_back({{3, 0, 2, 2, 3, 2, 1}, {a, a + 2, a + 3}, {f(angle(m, a, a + 2, a + 3) + 0.03), 0.05f}});
    const float chi = f(dihedral(m, a, a + 1, a + 2, a + 3));
    out.push_back({{3, 0, 3, 4, 4, 2, 1}, {a, a + 1, a + 2, a + 3}, {chi + 0.05f, 0.1f}});
    for (int period = 1; period <= 3; ++period)
      out.push_back({{7, period, 3, 3, 4, 2, 1}, {a, a + 1, a + 2, a + 3}, {0.0f, 0.5f / f(period)}});
    out.push_back({{7, 2, 3, 3, 4, 2, 1}, {a, a + 1, a + 2, a + 4}, {3.14159265f, 0.3f}});
  }
  for (int r = 1; r <= nres; ++r) {
    const int ca = m.cd.iatmr1(r);
    for (int k = 0; k < 30; ++k) {
      const int other = r + 1 + k % 15;
      if (other > nres) continue;
      const int b = m.cd.iatmr1(other) + (k < 15 ? 0 : 3);
      const float d = f(distance(m, ca, b));
      out.push_back({{4, 3, 1, 9, 2, 9, 1}, {ca, b}, {0.5f, 0.3f, 0.2f, d * 0.97f, d * 1.02f, d * 1.1f, 0.4f, 0.6f, 1.0f}});
    }
    const int a = m.cd.iatmr1(r);
    if (a + 4 <= n) {
      const float x1 = f(dihedral(m, a, a + 1, a + 2, a + 3)), x2 = f(dihedral(m, a + 1, a + 2, a + 3, a + 4));
      out.push_back({{9, 1, 3, 10, 8, 6, 2, 1, 3, 4},
                     {a, a + 1, a + 2, a + 3, a + 1, a + 2, a + 3, a + 4},
                     {1.0f, x1 + 0.1f, x2 - 0.1f, 0.4f, 0.5f, 0.2f}});
    }
  }
  return out;
}

// Stores the restraints in the model's pools in one allocation each, every
// restraint picked.
void store(trv::model& m, const std::vector<Restraint>& list)
{
  trv::restraints& rsr = m.rsr;
  rsr.ncsr = rsr.npick = rsr.maxcsr = static_cast<int>(list.size());
  rsr.nitcsr = rsr.nindatm = rsr.npcsr = 0;
  for (const Restraint& r : list) {
    rsr.nitcsr += static_cast<int>(r.block.size());
    rsr.nindatm += static_cast<int>(r.atoms.size());
    rsr.npcsr += static_cast<int>(r.params.size());
  }
  trv::alloc_routines::amaxrestraints(rsr);
  int s = 1, a = 1, p = 1, i = 0;
  for (const Restraint& r : list) {
    ++i;
    rsr.ispec(i) = s, rsr.iatm(i) = a, rsr.ipcsr(i) = p, rsr.indcsr(i) = i;
    for (const int v : r.block) rsr.itcsr(s++) = v;
    for (const int v : r.atoms) rsr.indatm(a++) = v;
    for (const float v : r.params) rsr.pcsr(p++) = v;
  }
}

// The chain's bonds, angles and dihedrals as the topology (the exclusions).
void chain_topology(trv::model& m)
{
  const int n = m.cd.natm;
  trv::model_topology& t = m.topo;
  t.nbond = n - 1, t.nangle = n - 2, t.ndihe = n - 3;
  trv::alloc_routines::amaxmodel(m);
  for (int a = 1; a < n; ++a) t.iatb(1, a) = a, t.iatb(2, a) = a + 1;
  for (int a = 1; a + 2 <= n; ++a)
    for (int k = 1; k <= 3; ++k) t.iata(k, a) = a + k - 1;
  for (int a = 1; a + 3 <= n; ++a)
    for (int k = 1; k <= 4; ++k) t.iatd(k, a) = a + k - 1;
}

std::unique_ptr<Model> make_model(int natm)
{
  static trv::libraries* libs = [] {
    trv::libraries* l = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
    trv::restr_common::nphycns = ngroups;
    l->natmtyp = 1;
    trv::memory_array::alloc2real(l->vdwcnt, 1, 1, 1, 11, false, "bench", "vdwcnt");
    l->vdwcnt(1, 1) = 1.6f;
    return l;
  }();
  auto s = std::make_unique<Model>();
  s->libs = libs;
  trv::memory_model::new_model(s->mdl);
  trv::model& m = *s->mdl;
  trv::bench::place_helices(m, natm);
  m.rsr.span_range[0] = 0;
  m.rsr.span_range[1] = 1000000;
  chain_topology(m);
  store(m, make_restraints(m));
  trv::energy_data& ed = s->ed;
  ed.dynamic_sphere = true;
  ed.sphere_stdv = 0.1f;
  ed.radii_factor = 1.0f;
  ed.contact_shell = 4.0f;
  ed.update_dynamic = 0.39f;
  ed.nonbonded_sel_atoms = 1;
  ed.nlogn_use = 15;  // cell sorting from 16 residues on
  ed.max_grid_cells = 100000000;
  ed.excl_pairs[0] = ed.excl_pairs[1] = ed.excl_pairs[2] = true;
  ed.lennard_jones_switch[0] = ed.coulomb_switch[0] = 6.0f;
  ed.lennard_jones_switch[1] = ed.coulomb_switch[1] = 8.0f;
  std::vector<int> all(static_cast<std::size_t>(m.cd.natm));
  std::iota(all.begin(), all.end(), 1);
  trv::selection_routines::new_energy_selection(m, all, s->sel);
  s->routine = of::preppdf(m, s->sel, ed, *libs, s->scales);
  return s;
}

float evaluate(Model& s)
{
  float f = 0.0f;
  of::objfunc(true, false, s.groups, s.sel, s.ed, s.routine, *s.mdl, s.scales, *s.libs, f);
  return f;
}

void BM_ObjectiveFunction(benchmark::State& state)
{
  const int natm = static_cast<int>(state.range(0));
  const auto s = make_model(natm);
  evaluate(*s);  // builds and grows the pair list
  long requests[2] = {0, 0}, evaluations[2] = {0, 0};  // [0] without, [1] with a rebuild
  for (auto _ : state) {
    for (int k = 1; k <= rebuild_every; ++k) {
      const int rebuild = k == rebuild_every ? 1 : 0;
      if (rebuild == 1) s->ed.shift_since_update = 1.0f;  // the mover's report: rebuild now
      const long before = heap_requests.load(std::memory_order_relaxed);
      benchmark::DoNotOptimize(evaluate(*s));
      requests[rebuild] += heap_requests.load(std::memory_order_relaxed) - before;
      ++evaluations[rebuild];
    }
  }
  const auto per = [](long n, long d) { return d > 0 ? static_cast<double>(n) / static_cast<double>(d) : 0.0; };
  state.counters["restraints"] = s->mdl->rsr.ncsr;
  state.counters["pairs"] = s->mdl->rsr.npairs;
  state.counters["allocs_per_eval"] = per(requests[0], evaluations[0]);
  state.counters["allocs_per_rebuild"] = per(requests[1], evaluations[1]);
}
constexpr int sizes[] = {1000, 5000, 20000, 50000, 100000};

void arguments(benchmark::internal::Benchmark* b)
{
  for (const int n : sizes) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ObjectiveFunction)->Apply(arguments);

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  trv::bench::CpuTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto seconds = [&](int natm) {
    const auto t = reporter.seconds.find("BM_ObjectiveFunction/" + std::to_string(natm));
    return t == reporter.seconds.end() ? 0.0 : t->second / rebuild_every;
  };
  for (const int natm : sizes) {
    if (seconds(natm) > 0.0) std::printf("%6d atoms: %.0f ns per evaluation\n", natm, 1e9 * seconds(natm));
  }
  if (seconds(1000) > 0.0 && seconds(100000) > 0.0)
    std::printf("objective function exponent 1k..100k %.3f (limit 1.1)\n",
                std::log(seconds(100000) / seconds(1000)) / std::log(100.0));
  benchmark::Shutdown();
  return 0;
}
