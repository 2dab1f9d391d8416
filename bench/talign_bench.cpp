// Speed of one talign comparison of two groups.
//
// BM_TalignDissimilarity: the position-position dissimilarity matrix
// (talign_module::rr_distance_matrix) of two groups of 10 entries of 300
// positions with all six features weighted (residue types, framework
// distances without superposition, accessibility, secondary structure,
// local distances in a window of 2, and an external 300 x 300 matrix
// file). Counter: cells per second.
//
// BM_TalignStructuralFeature: feature 2 with superposition and refinement
// (talign_module::rr_distance_matrix2) on two single-entry frameworks of
// 300 CA atoms, the second a rotated, shifted and slightly perturbed copy
// of the first; its coordinates are put back before every run (inside the
// timing, a small part of it). Counters: "rounds" (refinement rounds, from
// the notes of the last run) and "tmalign_ratio": our seconds per run over
// those of TMalign (package tm-align) aligning and superposing the same
// two chains written as CA-only PDB files, timed over 20 runs of the
// program including its start-up; absent when TMalign is not installed.
#include "alignment/talign_module.hpp"
#include "bench_support.hpp"
#include "objects/memory_alignment.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace ta = trv::talign_module;

trv::libraries* talign_libraries()
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  return libs;
}

// A CA chain of n residues on a random walk of 3.8 A steps.
std::vector<std::array<float, 3>> walk(int n, unsigned seed)
{
  std::mt19937 gen(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<std::array<float, 3>> p(static_cast<std::size_t>(n));
  std::array<float, 3> at{0, 0, 0};
  for (auto& q : p) {
    std::array<float, 3> d{normal(gen), normal(gen), normal(gen)};
    const float len = std::hypot(d[0], d[1], d[2]);
    for (int k = 0; k < 3; ++k) at[k] += 3.8f * d[k] / len;
    q = at;
  }
  return p;
}

// `nseq` entries of `npos` residues with CA templates: entry e is the
// chain of `chains[e - 1]`, residue types, accessibilities and secondary
// structure random.
trv::alignment* chains_alignment(int npos, const std::vector<std::vector<std::array<float, 3>>>& chains)
{
  talign_libraries();
  trv::alignment* aln = nullptr;
  trv::memory_alignment::new_alignment(aln);
  const int nseq = static_cast<int>(chains.size());
  aln->nseq = nseq;
  aln->naln = npos;
  trv::alloc_routines::amaxalignment(*aln);
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> type(1, 20), ss(0, 2);
  std::uniform_real_distribution<float> acc(0.0f, 100.0f);
  for (int e = 1; e <= nseq; ++e) {
    trv::sequence& seq = aln->seq(e);
    seq.nres = npos;
    trv::structure& st = aln->struc(e);
    st.cd.natm = st.cd.natmtot = npos;
    trv::alloc_routines::amaxstructure(st, seq);
    for (int r = 1; r <= npos; ++r) {
      const auto& q = chains[static_cast<std::size_t>(e - 1)][static_cast<std::size_t>(r - 1)];
      seq.irestyp(r) = type(gen);
      aln->ialn(r, e) = r;
      st.cd.iatmr1(r) = r;
      st.cd.atmnam(r) = "CA";
      st.cd.x(r) = q[0];
      st.cd.y(r) = q[1];
      st.cd.z(r) = q[2];
      st.idsta1(r) = r;
      st.isstruc(r) = ss(gen);
      st.acc(r) = acc(gen);
    }
    st.struc_read = true;
  }
  return aln;
}

// The chain rotated by 30 degrees about z, shifted and perturbed.
std::vector<std::array<float, 3>> moved_copy(const std::vector<std::array<float, 3>>& p)
{
  std::mt19937 gen(3);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  const float c = std::cos(0.5236f), s = std::sin(0.5236f);
  std::vector<std::array<float, 3>> out;
  for (const auto& q : p)
    out.push_back({c * q[0] - s * q[1] + 10.0f + noise(gen), s * q[0] + c * q[1] - 4.0f + noise(gen),
                   q[2] + 7.0f + noise(gen)});
  return out;
}

void BM_TalignDissimilarity(benchmark::State& state)
{
  constexpr int npos = 300, per_group = 10;
  std::vector<std::vector<std::array<float, 3>>> chains;
  for (int e = 0; e < 2 * per_group; ++e) chains.push_back(walk(npos, 100u + static_cast<unsigned>(e)));
  trv::alignment* aln = chains_alignment(npos, chains);
  trv::libraries& libs = *talign_libraries();

  static trv::bench::GeneratedFiles files;
  const auto matrix_file = trv::bench::temp_path("talign-matrix.mat");
  files.paths.push_back(matrix_file);
  {
    std::ofstream out(matrix_file);
    char line[32];
    std::snprintf(line, sizeof line, "%6d%6d\n", npos, npos);
    out << line;
    for (int i = 1; i <= npos; ++i) {
      for (int j = 1; j <= npos; ++j) {
        std::snprintf(line, sizeof line, "%8.2f", static_cast<double>((i * 7 + j * 13) % 100) / 10.0);
        out << line;
      }
      out << '\n';
    }
  }

  trv::Array<float, 2> rr;
  rr.resize({trv::Bounds{1, 21}, trv::Bounds{1, 21}}, false, "bench", "rr");
  for (int a = 1; a <= 21; ++a)
    for (int b = 1; b <= 21; ++b) rr(a, b) = a == b ? 0.0f : 1.0f;
  ta::comparison_settings cs;
  cs.feature_weights = {0.2f, 0.2f, 0.15f, 0.15f, 0.15f, 0.15f};
  cs.window_half_width = 2;
  cs.residue_matrix = &rr;
  trv::optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", "BLOCK", cs.align_what, "ALIGN_WHAT", false,
                                    false);
  cs.feature1.input_weights_file = matrix_file.string();
  cs.feature2.fit = false;
  cs.feature2.improve_alignment = false;
  cs.feature2.gap_penalties_3d = {0.0f, 1.75f};
  ta::work_arrays w;
  ta::talign_alloc(*aln, w);
  std::vector<int> g1, g2;
  for (int e = 1; e <= per_group; ++e) {
    g1.push_back(e);
    g2.push_back(per_group + e);
  }
  int len1 = 0, len2 = 0;
  for (auto _ : state) {
    ta::rr_distance_matrix(cs, g1, g2, *aln, npos, npos, w, len1, len2, libs);
    benchmark::DoNotOptimize(w.rrdist(len1, len2));
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(npos) * npos, benchmark::Counter::kIsIterationInvariantRate);
  trv::memory_alignment::free_alignment(aln);
}
BENCHMARK(BM_TalignDissimilarity)->Unit(benchmark::kMillisecond);

// Seconds per TMalign run on the two chains, or 0 without the program.
double tmalign_seconds(const std::vector<std::array<float, 3>>& a, const std::vector<std::array<float, 3>>& b)
{
  static trv::bench::GeneratedFiles files;
  std::vector<std::string> names;
  for (const auto* chain : {&a, &b}) {
    const auto path = trv::bench::temp_path("talign-" + std::to_string(names.size()) + ".pdb");
    files.paths.push_back(path);
    std::ofstream out(path);
    char line[96];
    for (std::size_t r = 0; r < chain->size(); ++r) {
      const auto& q = (*chain)[r];
      std::snprintf(line, sizeof line, "ATOM  %5zu  CA  ALA A%4zu    %8.3f%8.3f%8.3f  1.00  0.00           C\n",
                    r + 1, r + 1, static_cast<double>(q[0]), static_cast<double>(q[1]), static_cast<double>(q[2]));
      out << line;
    }
    out << "END\n";
    names.push_back(path.string());
  }
  if (std::system("command -v TMalign > /dev/null 2>&1") != 0) return 0.0;
  const std::string command = "TMalign " + names[0] + " " + names[1] + " > /dev/null 2>&1";
  constexpr int runs = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < runs; ++k)
    if (std::system(command.c_str()) != 0) return 0.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_TalignStructuralFeature(benchmark::State& state)
{
  constexpr int npos = 300;
  const auto first = walk(npos, 5u);
  const auto second = moved_copy(first);
  trv::alignment* aln = chains_alignment(npos, {first, second});
  trv::Array<std::int32_t, 2> ialn_ini;
  ialn_ini.resize({trv::Bounds{1, aln->maxaln}, trv::Bounds{1, 2}}, false, "bench", "ialn_ini");
  for (int e = 1; e <= 2; ++e)
    for (int p = 1; p <= aln->maxaln; ++p) ialn_ini(p, e) = aln->ialn(p, e);
  ta::feature2_settings s;
  s.gap_penalties_3d = {0.0f, 1.75f};
  s.ialn_ini = &ialn_ini;
  s.ini_length = npos;
  ta::work_arrays w;
  ta::talign_alloc(*aln, w);
  std::vector<float> out(static_cast<std::size_t>(npos) * npos);
  const std::vector<int> g1{1}, g2{2};
  int rounds = 0;
  trv_log_function_set(
      [](gpointer data, const char* text) {
        *static_cast<int*>(data) += std::string(text).find("_318_") != std::string::npos ? 1 : 0;
      },
      nullptr, &rounds);
  const int notes = trv_log_get(1);
  trv_log_set(1, 1);
  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  for (auto _ : state) {
    trv::coordinates& cd = aln->struc(2).cd;
    for (int r = 1; r <= npos; ++r) {
      const auto& q = second[static_cast<std::size_t>(r - 1)];
      cd.x(r) = q[0];
      cd.y(r) = q[1];
      cd.z(r) = q[2];
    }
    rounds = 0;
    ta::rr_distance_matrix2(out, g1, g2, npos, npos, *aln, s, w);
    benchmark::DoNotOptimize(out[0]);
    ++runs;
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / std::max(runs, 1);
  trv_log_set(1, notes);
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  state.counters["rounds"] = rounds;
  if (const double peer = tmalign_seconds(first, second); peer > 0.0) state.counters["tmalign_ratio"] = ours / peer;
  trv::memory_alignment::free_alignment(aln);
}
BENCHMARK(BM_TalignStructuralFeature)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
