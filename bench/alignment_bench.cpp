// Speed of the affine-gap kernel (compare_routines::align_lingp) on random
// protein pairs scored with BLOSUM62 (trvlib/blosum62.sim.mat), 300 x 300,
// 1,000 x 1,000 and 5,000 x 5,000, score only and with the traceback, for
// the fast fill and the plain reference fill. Counters: cells per second.
// Gap costs g_o = -10, g_e = -1, global, OVERHANG 0. tools/peer_align.py
// times other programs on the same kind of pairs.
//
// Beside it: the position-dependent kernel (align_vargp) on 500 x 500
// pairs with max_gap 5, 20 and 50, over the whole matrix and in a band of
// 50 (cost per cell grows with max_gap^2, the band limits the columns); the
// gap matrix of calc_gapdst for 500 and 2,000 positions of three templates
// (it grows with npos^2); and the sequence alignment driver (alnseq) in
// BLOCK mode on two blocks of 10 entries of length 500.
//
// The commands: ALIGN of two related 1,000-residue sequences and MALIGN of
// 100 related sequences of 300 residues (quadratic in the entries: each
// added entry is scored against all entries before it).
#include "alignment/align2d_routines.hpp"
#include "alignment/align_module.hpp"
#include "alignment/malign_module.hpp"
#include "alignment/compare_alnseq.hpp"
#include "alignment/compare_routines.hpp"
#include "alignment/compare_vargp.hpp"
#include "bench_support.hpp"
#include "objects/memory_structure.hpp"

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

// ---- the position-dependent kernel -------------------------------------------

void BM_Vargp(benchmark::State& state)
{
  const int n = 500, max_gap = static_cast<int>(state.range(0)), band = static_cast<int>(state.range(1));
  const std::vector<float> s = pair_matrix(n, 1234);
  trv::Array<float, 2> m;
  m.resize({trv::Bounds{0, n + 1}, trv::Bounds{0, n + 1}}, false, "bench", "M");
  for (auto& x : m.elements()) x = 1.0f;
  trv::Array<std::int32_t, 2> ialn;
  cr::expand_ialn(ialn, 2 * n);
  float score = 0.0f;
  std::int32_t npos = 0;
  for (auto _ : state) {
    cr::align_vargp(s, n, n, n, -10.0f, -1.0f, 0.5f, score, ialn, 1, 2, npos, m, max_gap, {.band_width = band});
    benchmark::DoNotOptimize(score);
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- the gap matrix ----------------------------------------------------------------

trv::libraries* bench_libraries()
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  return libs;
}

// An alignment of `nseq` entries of `npos` residues each, every entry
// with a template structure of one CA per residue on a random walk.
trv::alignment* template_alignment(int npos, int nseq)
{
  bench_libraries();
  trv::alignment* aln = nullptr;
  trv::memory_alignment::new_alignment(aln);
  aln->nseq = nseq;
  aln->naln = npos;
  trv::alloc_routines::amaxalignment(*aln);
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> step(-2.2f, 2.2f), acc(0.0f, 100.0f), bend(0.0f, 180.0f);
  std::uniform_int_distribution<int> ss(-2, 2);
  for (int e = 1; e <= nseq; ++e) {
    trv::sequence& seq = aln->seq(e);
    seq.nres = npos;
    trv::structure& st = aln->struc(e);
    st.cd.natm = st.cd.natmtot = npos;
    trv::alloc_routines::amaxstructure(st, seq);
    float x = 0, y = 0, z = 0;
    for (int r = 1; r <= npos; ++r) {
      seq.irestyp(r) = 1;
      aln->ialn(r, e) = r;
      st.cd.iatmr1(r) = r;
      st.cd.atmnam(r) = "CA";
      st.cd.x(r) = x += step(gen);
      st.cd.y(r) = y += step(gen);
      st.cd.z(r) = z += step(gen);
      st.isstruc(r) = ss(gen);
      st.acc(r) = acc(gen);
      st.curvn(r) = bend(gen);
    }
    st.struc_read = true;
  }
  return aln;
}

void BM_Gapdst(benchmark::State& state)
{
  const int npos = static_cast<int>(state.range(0));
  trv::alignment* aln = template_alignment(npos, 3);
  trv::Array<float, 2> m;
  const trv::align2d_routines::gap_function f{.c_burial = 1, .c_strand = 1, .c_dist = 0.2f, .c_helix = 1,
                                              .c_bend = 1, .d_off = 8, .d_pow = 1.5f};
  for (auto _ : state) {
    trv::align2d_routines::make_aln_prof(*aln, npos, 3);
    trv::align2d_routines::calc_gapdst(f, npos, 3, m, *aln);
    benchmark::DoNotOptimize(m(1, npos));
  }
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(npos) * (npos + 1) / 2, benchmark::Counter::kIsIterationInvariantRate);
  trv::memory_alignment::free_alignment(aln);
}

// ---- the sequence alignment driver ------------------------------------------------------

// `nseq` entries of `n` residues, each a mutated copy of one random
// sequence (30 % of the positions replaced), unaligned: entry e's residue r
// at position r.
trv::alignment* family(int n, int nseq, unsigned seed = 13)
{
  bench_libraries();
  trv::alignment* aln = nullptr;
  trv::memory_alignment::new_alignment(aln);
  aln->nseq = nseq;
  aln->naln = n;
  trv::alloc_routines::amaxalignment(*aln);
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> residue(1, 20), percent(0, 99);
  std::vector<int> base(n);
  for (auto& t : base) t = residue(gen);
  for (int e = 1; e <= nseq; ++e) {
    trv::sequence& seq = aln->seq(e);
    seq.nres = n;
    trv::alloc_routines::amaxsequence(seq);
    for (int r = 1; r <= n; ++r) {
      seq.irestyp(r) = percent(gen) < 30 ? residue(gen) : base[r - 1];
      aln->ialn(r, e) = r;
    }
  }
  return aln;
}

void BM_AlnseqBlock(benchmark::State& state)
{
  const int n = 500, per_block = 10;
  const trv::libraries* libs = bench_libraries();
  trv::alignment* aln = family(n, 2 * per_block, 11);
  const std::string rr = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  const cr::alnseq_settings settings{.rr_file = rr, .align_block = per_block, .gap_open = -10, .gap_extend = -1,
                                     .off_diagonal = 99999};
  trv::Array<std::int32_t, 2> idisp;
  float score = 0.0f;
  for (auto _ : state) {
    cr::alnseq(settings, idisp, score, *aln, *libs);
    benchmark::DoNotOptimize(score);
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
  trv::memory_alignment::free_alignment(aln);
}

void BM_AlignCommand(benchmark::State& state)
{
  const trv::libraries* libs = bench_libraries();
  trv::alignment* aln = family(1000, 2);
  const std::string rr = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  const cr::alnseq_settings settings{.rr_file = rr, .gap_open = -10, .gap_extend = -1};
  for (auto _ : state) benchmark::DoNotOptimize(trv::align_module::align(*aln, settings, *libs));
  trv::memory_alignment::free_alignment(aln);
}

void BM_Malign(benchmark::State& state)
{
  const trv::libraries* libs = bench_libraries();
  const std::string rr = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  for (auto _ : state) {
    state.PauseTiming();
    trv::alignment* aln = family(300, 100);
    state.ResumeTiming();
    trv::malign_module::malign(*aln, {.rr_file = rr, .gap_open = -10, .gap_extend = -1}, *libs);
    state.PauseTiming();
    trv::memory_alignment::free_alignment(aln);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_AlignCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vargp)
    ->Args({5, 99999})
    ->Args({20, 99999})
    ->Args({50, 99999})
    ->Args({20, 50})
    ->Args({50, 50})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gapdst)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlnseqBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnly)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Traceback)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnlyPlain)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracebackPlain)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
