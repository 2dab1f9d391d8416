// The profile alignment kernels and the sequence weights.
//   - score-only kernel: a 300-position PSSM against 100,000 seeded random
//     chains of 50-1,000 residues, scalar and on SSE4.1 and AVX2 lanes
//     (reports cell updates per second);
//   - trace-back kernel with decoding for 300 x 1,000;
//   - HH1 and PSIC weights on 2,000 rows x 500 positions.
// Side by side, when the program is built with libparasail: parasail's
// serial local alignment with the same PSSM and gaps on the same chains
// (open -(g1 + g2), extend -g2), and its striped 16-bit version as the
// ceiling.
#include "bench_support.hpp"

#include "alignment/sequence/striped_scoreonly.hpp"
#include "objects/memory_profile.hpp"
#include "profiles/build_profile_module.hpp"
#include "profiles/profile_routines.hpp"

#include <benchmark/benchmark.h>

#ifdef TRV_HAVE_PARASAIL
#include <parasail.h>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

namespace pr = trv::profile_routines;

// Allocates npos x n_classes zeros and scores only the first npos x 20 entries, from -4 to 6; the
// parasail benchmark reads entry (class - 1) x npos + position - 1, so the layout is one run of
// npos per class.
std::vector<std::int16_t> random_pssm(int npos, std::mt19937& rng)
{
  std::vector<std::int16_t> m(static_cast<std::size_t>(npos) * pr::n_classes, 0);
  std::uniform_int_distribution<int> score(-4, 6);
  for (std::size_t k = 0; k < static_cast<std::size_t>(npos) * 20; ++k) m[k] = static_cast<std::int16_t>(score(rng));
  return m;
}

// Codes 1..20 only; unlike the weights benchmark, no chain holds code 21.
std::vector<std::int32_t> random_chain(int len, std::mt19937& rng)
{
  std::uniform_int_distribution<int> code(1, 20);
  std::vector<std::int32_t> s(static_cast<std::size_t>(len));
  for (auto& a : s) a = code(rng);
  return s;
}

// Seed 7 fixes the PSSM and the 100,000 chains. residues totals their lengths so that the cell
// counts can be derived.
struct KernelCorpus {
  std::vector<std::int16_t> pssm;
  std::vector<std::vector<std::int32_t>> chains;
  std::int64_t residues = 0;
  KernelCorpus()
  {
    std::mt19937 rng(7);
    pssm = random_pssm(300, rng);
    std::uniform_int_distribution<int> len(50, 1000);
    chains.reserve(100000);
    for (int k = 0; k < 100000; ++k) {
      chains.push_back(random_chain(len(rng), rng));
      residues += static_cast<std::int64_t>(chains.back().size());
    }
  }
};

void BM_ScoreOnlyKernel(benchmark::State& state)
{
  namespace bpm = trv::build_profile_module;
  // Built once and shared by the three width arguments; BM_ParasailLocal builds its own static
  // copy from the same seed, so both score identical chains.
  static const KernelCorpus corpus;
  // The arguments 0, 1 and 2 map straight onto the scoreonly_width values.
  const auto width = static_cast<bpm::scoreonly_width>(state.range(0));
  bpm::striped_pssm query(corpus.pssm, 300, pr::n_classes, -11, -1, 0, width);
  // width() reports the width the query actually took; a mismatch means the requested lanes are
  // unavailable, so the case is skipped rather than timed at another width.
  if (query.width() != width) {
    state.SkipWithError("this CPU lacks the width");
    return;
  }
  for (auto _ : state) {
    std::int64_t sum = 0;
    // The scores are summed into a value passed to DoNotOptimize, so the scoring loop cannot be
    // discarded.
    for (const auto& c : corpus.chains) sum += query.best_score(c);
    benchmark::DoNotOptimize(sum);
  }
  // Cells per iteration are residues x 300 query positions; kIsIterationInvariantRate multiplies
  // this by the iteration count and divides by the time.
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(corpus.residues) * 300.0,
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["chains/s"] =
      benchmark::Counter(static_cast<double>(corpus.chains.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScoreOnlyKernel)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"scalar_0_sse41_1_avx2_2"})->Unit(benchmark::kSecond)->Iterations(1);

#ifdef TRV_HAVE_PARASAIL
// parasail with the corpus PSSM (its rows are positions) against the same
// chains as letters of the class order.
void BM_ParasailLocal(benchmark::State& state)
{
  static const KernelCorpus corpus;
  constexpr const char* letters = "ACDEFGHIKLMNPQRSTVWY";
  // Reorders the PSSM to position-major for parasail: position 2, class 3 goes to values[22],
  // taken from pssm[601].
  std::vector<int> values(300 * 20);
  for (int c = 1; c <= 20; ++c)
    for (int i = 1; i <= 300; ++i)
      values[static_cast<std::size_t>((i - 1) * 20 + c - 1)] = corpus.pssm[static_cast<std::size_t>((c - 1) * 300 + i - 1)];
  parasail_matrix_t* matrix = parasail_matrix_pssm_create(letters, values.data(), 300);
  std::vector<std::string> chains;
  chains.reserve(corpus.chains.size());
  for (const auto& c : corpus.chains) {
    std::string s;
    // Code 1 becomes 'A' and code 20 becomes 'Y', following the class order in letters.
    for (const std::int32_t a : c) s += letters[a - 1];
    chains.push_back(std::move(s));
  }
  // A 300-letter query, one letter for each PSSM row.
  const std::string query(300, 'A');
  const bool striped = state.range(0) == 2;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& s : chains) {
      // Open 12 and extend 1 follow the header's rule with g1 = -11 and g2 = -1: -(-11 + -1) = 12
      // and -(-1) = 1.
      parasail_result_t* r = striped ? parasail_sw_striped_16(query.c_str(), 300, s.c_str(), static_cast<int>(s.size()), 12, 1, matrix)
                                     : parasail_sw(query.c_str(), 300, s.c_str(), static_cast<int>(s.size()), 12, 1, matrix);
      sum += parasail_result_get_score(r);
      // Each result is allocated and freed per chain, inside the timed loop.
      parasail_result_free(r);
    }
    benchmark::DoNotOptimize(sum);
  }
  parasail_matrix_free(matrix);
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(corpus.residues) * 300.0,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParasailLocal)->Arg(1)->Arg(2)->ArgNames({"serial_1_striped16_2"})->Unit(benchmark::kSecond)->Iterations(1);
#endif

void BM_TraceBackKernel(benchmark::State& state)
{
  std::mt19937 rng(11);
  const auto pssm = random_pssm(300, rng);
  const auto chain = random_chain(1000, rng);
  // The alignment array is reused across iterations.
  trv::Array<std::int32_t, 2> ialn;
  for (auto _ : state) {
    std::int32_t n = 0;
    benchmark::DoNotOptimize(
        trv::build_profile_module::align_lingp_prof5(pssm, chain, 300, -11, -1, 0, true, ialn, n));
  }
}
BENCHMARK(BM_TraceBackKernel)->Unit(benchmark::kMillisecond);

void BM_Weights(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  trv::profile* prof = nullptr;
  trv::memory_profile::new_profile(prof);
  prof->nseq = 2000;
  prof->npos = 500;
  trv::alloc_routines::amaxprofile(*prof);
  std::mt19937 rng(13);
  // Codes 1..21, so rows include the gap type.
  std::uniform_int_distribution<int> code(1, 21);
  for (int k = 1; k <= 2000; ++k)
    for (int p = 1; p <= 500; ++p) prof->sprofile(p, k) = code(rng);
  // A view over the profile's residues with its row and position counts.
  const pr::residue_table table{prof->sprofile, prof->nseq, prof->npos};
  // Output buffers are sized once (500 positions x n_classes, and 500) and reused on every
  // iteration.
  std::vector<float> aafreq(500 * pr::n_classes);
  std::vector<std::int32_t> nd(500);
  for (auto _ : state) {
    // Argument 1 times the HH1 weights and argument 2 the PSIC weights, as the argument names
    // state.
    if (state.range(0) == 1) pr::get_seq_wght2(table, *libs, aafreq, nd);
    else pr::get_seq_wght_psic(table, *libs, aafreq, nd);
  }
  trv::memory_profile::free_profile(prof);
}
BENCHMARK(BM_Weights)->Arg(1)->Arg(2)->ArgNames({"hh1_1_psic_2"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
