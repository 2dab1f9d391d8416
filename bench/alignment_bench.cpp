// Speed of the affine-gap kernel (compare_routines::align_lingp) on random
// protein pairs scored with BLOSUM62 (trvlib/blosum62.sim.mat), 300 x 300,
// 1,000 x 1,000 and 5,000 x 5,000, score only and with the traceback, for
// the fast fill and the plain reference fill. Counters: cells per second.
// Gap costs g_o = -10, g_e = -1, global, OVERHANG 0. tools/peer_align.py
// times other programs on the same kind of pairs.
#include "alignment/compare_routines.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace cr = trv::compare_routines;

// The 20 x 20 similarity values in the file's code order.
struct Blosum {
  std::string codes;
  std::array<std::array<float, 20>, 20> v{};
};

Blosum read_blosum()
{
  std::ifstream in(std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat");
  Blosum b;
  int row = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (b.codes.empty()) {
      b.codes = line.substr(0, 20);
      continue;
    }
    std::istringstream values(line);
    for (int k = 0; k < 20; ++k) values >> b.v[row][k];
    if (++row == 20) break;
  }
  if (row != 20) throw std::runtime_error("blosum62.sim.mat not read");
  return b;
}

// S(i, j) of two random sequences of length n; the second is a mutated
// copy of the first (a third of its positions replaced), so that the
// alignment has the structure of related proteins.
std::vector<float> pair_matrix(int n, unsigned seed)
{
  static const Blosum blosum = read_blosum();
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> residue(0, 19), third(0, 2);
  std::vector<int> a(n), b(n);
  for (int i = 0; i < n; ++i) {
    a[i] = residue(gen);
    b[i] = third(gen) == 0 ? residue(gen) : a[i];
  }
  std::vector<float> s(static_cast<std::size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) s[i + static_cast<std::size_t>(j) * n] = blosum.v[a[i]][b[j]];
  return s;
}

void align(benchmark::State& state, bool want_alignment, cr::lingp_fill fill)
{
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> s = pair_matrix(n, 1234);
  trv::Array<std::int32_t, 2> ialn;
  cr::expand_ialn(ialn, 2 * n);
  const cr::lingp_settings settings{.want_alignment = want_alignment};
  float score = 0.0f;
  std::int32_t npos = 0;
  for (auto _ : state) {
    cr::align_lingp(s, n, n, n, -10.0f, -1.0f, score, ialn, 1, 2, npos, settings, fill);
    benchmark::DoNotOptimize(score);
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ScoreOnly(benchmark::State& state) { align(state, false, cr::lingp_fill::fast); }
void BM_Traceback(benchmark::State& state) { align(state, true, cr::lingp_fill::fast); }
void BM_ScoreOnlyPlain(benchmark::State& state) { align(state, false, cr::lingp_fill::plain); }
void BM_TracebackPlain(benchmark::State& state) { align(state, true, cr::lingp_fill::plain); }

}  // namespace

BENCHMARK(BM_ScoreOnly)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Traceback)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnlyPlain)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracebackPlain)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
