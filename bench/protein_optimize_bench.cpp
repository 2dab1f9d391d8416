// The three optimisers on a protein-sized model driven through the C
// interface as an embedding extension drives it: ubiquitin's 76 residues
// (heavy atoms of the shipped topology), built from internal coordinates,
// with the stereochemical restraints of every atom and the soft-sphere
// overlap term. Each run starts again from the built coordinates.
//
// Counters: seconds per objective evaluation of conjugate gradients,
// seconds per quasi-Newton iteration (line-search trials included) and
// seconds per dynamics step at 300 K. The objective dominates all three;
// compare them with each other and across changes, not with a fixed
// budget.
#include "bench_support.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_optimizer.hpp"

#include <tarvesse.h>
#include <tarvesse/alignment.h>
#include <tarvesse/libraries.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>
#include <tarvesse/optimizer.h>
#include <tarvesse/records.h>
#include <tarvesse/restraints.h>
#include <tarvesse/topology.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

namespace {

const char ubiquitin[] = "MQIFVKTLTGKTITLEVEPSDTIENVKAKIQDKEGIPPDQQRLIFAGKQLEDGRTLSDYNIQKESTLHLVLRLRGG";

void fail(const char* what)
{
  GError* err = trv_error_get();
  std::fprintf(stderr, "%s failed: %s\n", what, err != nullptr ? err->message : "(no error record)");
  std::abort();
}

void read_with(const char* path, void (*reader)(void*, void*, trv_file*, int*), void* object, void* other)
{
  trv_file* fh = trv_file_open(path, "r");
  if (fh == nullptr) fail(path);
  int ierr = 0;
  reader(object, other, fh, &ierr);
  if (ierr != 0) fail(path);
  trv_file_close(fh, &ierr);
}

// The model, its settings and restraints, and the built coordinates.
struct Protein {
  void* libs = nullptr;
  void* model = nullptr;
  void* ed = nullptr;
  std::vector<int> atoms;
  std::vector<float> x0, y0, z0;
  const int span[2] = {0, 99999};

  Protein()
  {
    setenv("ROZOVEDAVO10v6", TRV_SOURCE_DIR, 0);
    int ierr = 0;
    trv_start(&ierr);
    if (ierr != 0) fail("trv_start");
    trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
    libs = trv_libraries_new(nullptr);
    void* topology = static_cast<char*>(libs) + TRV_LIBRARIES_TOPOLOGY_OFFSET;
    read_with(
        "${LIB}/restyp.lib", [](void* l, void*, trv_file* fh, int* e) { trv_libraries_read_libs(l, fh, e); }, libs,
        nullptr);
    read_with("${LIB}/charmm22_protein.rtf", trv_topology_read, topology, libs);
    trv_topology_model_make(topology, libs, &ierr);
    if (ierr != 0) fail("trv_topology_model_make");
    read_with("${LIB}/charmm22_protein.prm", trv_parameters_read, static_cast<char*>(libs) +
                                                                      TRV_LIBRARIES_PARAMETERS_OFFSET, topology);

    // The sequence as a one-entry alignment.
    const auto pir = trv::bench::temp_path("ubiquitin.ali");
    std::ofstream(pir) << ">P1;ubq\nsequence:ubq:::::::-1.00:-1.00\n" << ubiquitin << "*\n";
    void* io = trv_io_data_new();
    void* aln = trv_alignment_new(nullptr);
    trv_file* fh = trv_file_open(pir.c_str(), "r");
    if (fh == nullptr) fail("opening the alignment");
    int end_of_file = 0;
    trv_alignment_read(aln, io, libs, "ubq", 3, 1, "", 1, 0, fh, 0, "PIR", &end_of_file, 0, &ierr);
    if (ierr != 0) fail("trv_alignment_read");
    trv_file_close(fh, &ierr);
    std::filesystem::remove(pir);

    model = trv_model_new(nullptr);
    trv_model_topology_generate(model, aln, io, libs, 0, 1, 0, &ierr);
    if (ierr != 0) fail("trv_model_topology_generate");
    trv_model_build(model, libs, "INTERNAL_COORDINATES", 1, &ierr);
    if (ierr != 0) fail("trv_model_build");

    ed = trv_energy_data_new();
    auto* settings = static_cast<trv_energy_data*>(ed);
    settings->contact_shell = 4.0f;
    settings->dynamic_sphere = 1;
    settings->radii_factor = 0.82f;
    settings->sphere_stdv = 0.05f;
    settings->update_dynamic = 0.39f;
    settings->nonbonded_sel_atoms = 1;
    settings->nlogn_use = 15;
    settings->max_grid_cells = 100000000;
    for (int& excluded : settings->excl_pairs) excluded = 1;
    settings->lennard_jones_switch[0] = settings->coulomb_switch[0] = 6.5f;
    settings->lennard_jones_switch[1] = settings->coulomb_switch[1] = 7.5f;
    settings->relative_dielectric = 1.0f;

    auto& mdl = *static_cast<trv::model*>(model);
    atoms.resize(static_cast<std::size_t>(mdl.cd.natm));
    std::iota(atoms.begin(), atoms.end(), 1);
    trv_restraints_make(model, ed, aln, io, libs, atoms.data(), mdl.cd.natm, nullptr, 0, nullptr, 0, span, "STEREO",
                        0, 1, "LOCAL", 0, 0.0f, 0.0f, 0, 0, 0, 0, 0.5f, 10, 5.0f, 1, 0, nullptr, nullptr, 1, 6.0f,
                        0.0f, &ierr);
    if (ierr != 0) fail("trv_restraints_make");
    trv_alignment_free(aln);
    trv_io_data_free(io);
    x0.assign(mdl.cd.x.data(), mdl.cd.x.data() + mdl.cd.natm);
    y0.assign(mdl.cd.y.data(), mdl.cd.y.data() + mdl.cd.natm);
    z0.assign(mdl.cd.z.data(), mdl.cd.z.data() + mdl.cd.natm);
  }

  void reset()
  {
    auto& mdl = *static_cast<trv::model*>(model);
    std::copy(x0.begin(), x0.end(), mdl.cd.x.data());
    std::copy(y0.begin(), y0.end(), mdl.cd.y.data());
    std::copy(z0.begin(), z0.end(), mdl.cd.z.data());
  }

  int n() const { return static_cast<int>(atoms.size()); }
};

Protein& protein()
{
  static Protein p;
  return p;
}

// Times `run(protein, optimizer, energy, ierr)` from the built coordinates
// each time, on an optimizer from `make` released by `release`;
// `units(optimizer)` counts what one run did (evaluations, iterations or
// steps) and the counter `name` gives seconds per unit.
template <class Run, class Units>
void time_runs(benchmark::State& state, void* (*make)(void*), void (*release)(void*), const char* what,
               const char* name, Run run, Units units)
{
  Protein& p = protein();
  void* optimizer = make(nullptr);
  double done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
    float energy = 0.0f;
    int ierr = 0;
    run(p, optimizer, energy, ierr);
    if (ierr != 0) fail(what);
    done += units(*static_cast<trv::optimizer*>(optimizer));
  }
  const auto& mdl = *static_cast<const trv::model*>(p.model);
  state.counters["atoms"] = mdl.cd.natm;
  state.counters["restraints"] = mdl.rsr.ncsr;
  state.counters[name] = benchmark::Counter(done, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  release(optimizer);
}

void ConjugateGradients(benchmark::State& state)
{
  time_runs(
      state, trv_cg_optimizer_new, trv_cg_optimizer_free, "trv_cg_optimize", "s_per_evaluation",
      [](Protein& p, void* opt, float& energy, int& ierr) {
        trv_cg_optimize(opt, p.model, p.ed, p.libs, p.atoms.data(), p.n(), 0.0f, 50, p.span, "NO_REPORT", &energy,
                        &ierr);
      },
      [](const trv::optimizer& o) { return o.run_status.n_evaluations; });
}

void QuasiNewton(benchmark::State& state)
{
  time_runs(
      state, trv_qn_optimizer_new, trv_qn_optimizer_free, "trv_qn_optimize", "s_per_iteration",
      [](Protein& p, void* opt, float& energy, int& ierr) {
        trv_qn_optimize(opt, p.model, p.ed, p.libs, p.atoms.data(), p.n(), 0.0f, 1.0f, 20, p.span, "NO_REPORT",
                        &energy, &ierr);
      },
      [](const trv::optimizer& o) { return o.step - 1; });
}

void Dynamics(benchmark::State& state)
{
  constexpr int steps = 100;
  time_runs(
      state, trv_md_optimizer_new, trv_md_optimizer_free, "trv_md_optimize", "s_per_step",
      [](Protein& p, void* opt, float& energy, int& ierr) {
        trv_md_optimize(opt, p.model, p.ed, p.libs, p.atoms.data(), p.n(), 1, 300.0f, 1.0f, 0.39f, 10, steps, p.span,
                        "FINAL", 0.0f, 0.0f, 0.0f, "NO_REPORT", &energy, &ierr);
      },
      [](const trv::optimizer&) { return steps; });
}

BENCHMARK(ConjugateGradients)->Unit(benchmark::kMillisecond);
BENCHMARK(QuasiNewton)->Unit(benchmark::kMillisecond);
BENCHMARK(Dynamics)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
