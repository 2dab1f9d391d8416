// Speed of the affine-gap kernel (compare_routines::align_lingp) on random
// protein pairs scored with BLOSUM62 (trvlib/blosum62.sim.mat), 300 x 300,
// 1,000 x 1,000 and 5,000 x 5,000, score only and with the traceback, for
// the fast fill and the plain reference fill; the score-only passes also
// with the fast fill held to scalar code, to SSE4.1 and to AVX2 lanes, and
// to the AVX2 float lanes without the 16-bit ones (ScoreOnly itself takes
// the widest this CPU has and 16-bit lanes where exact), global and local.
// Counters: cells per second. Gap costs g_o = -10, g_e = -1, OVERHANG 0.
// tools/peer_align.py times parasail and other programs on the same kind
// of pairs and prints the ratios.
//
// Beside it: the position-dependent kernel (align_vargp) on 500 x 500
// pairs with max_gap 5, 20 and 50, over the whole matrix and in a band of
// 50 (cost per cell grows with max_gap^2, the band limits the columns); the
// gap matrix of calc_gapdst for 500 and 2,000 positions of three templates
// (it grows with npos^2); and the sequence alignment driver (alnseq) in
// BLOCK mode on two blocks of 10 entries of length 500.
//
// The commands: ALIGN of two related sequences of 300, 1,000 and 5,000
// residues (cells of its dynamic programming per second) and MALIGN of
// 100 related sequences of 300 residues (quadratic in the entries: each
// added entry is scored against all entries before it); ALIGN2D of a
// 300-residue sequence against three 300-residue templates (written as
// helical backbones and read, with their secondary structure,
// accessibility and bend, through the template cache in every iteration);
// the consensus alignment of two related 1,000-residue sequences (32
// alignment runs, the count matrix and the final alignment: 33 dynamic
// programming runs); segment matching of 3 segments with shifts of +-10
// and 2 growth choices at each end (64 growth choices), placements per
// second. tools/verify/align_vs_emboss times 33 needle runs on the same
// kind of pair.
#include "alignment/sequence/align2d_module.hpp"
#include "alignment/sequence/align2d_routines.hpp"
#include "alignment/sequence/align_consensus_module.hpp"
#include "alignment/sequence/align_module.hpp"
#include "alignment/sequence/compare_alnseq.hpp"
#include "alignment/sequence/compare_routines.hpp"
#include "alignment/sequence/compare_vargp.hpp"
#include "alignment/sequence/malign_module.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "alignment/sequence/segment_matching_module.hpp"
#include "bench_support.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_structure.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/libs_c.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

void align(benchmark::State& state, bool want_alignment, cr::lingp_fill fill, bool local = false)
{
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> s = pair_matrix(n, 1234);
  trv::Array<std::int32_t, 2> ialn;
  cr::expand_ialn(ialn, 2 * n);
  const cr::lingp_settings settings{.local = local, .want_alignment = want_alignment};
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
void BM_ScoreOnlyScalar(benchmark::State& state) { align(state, false, cr::lingp_fill::scalar); }
void BM_ScoreOnlySse41(benchmark::State& state) { align(state, false, cr::lingp_fill::sse41); }
void BM_ScoreOnlyAvx2(benchmark::State& state) { align(state, false, cr::lingp_fill::avx2); }
void BM_ScoreOnlyAvx2Float(benchmark::State& state) { align(state, false, cr::lingp_fill::avx2_float); }
void BM_ScoreOnlyLocalAvx2Float(benchmark::State& state) { align(state, false, cr::lingp_fill::avx2_float, true); }
void BM_ScoreOnlyLocal(benchmark::State& state) { align(state, false, cr::lingp_fill::fast, true); }
void BM_ScoreOnlyLocalScalar(benchmark::State& state) { align(state, false, cr::lingp_fill::scalar, true); }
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
  const int n = static_cast<int>(state.range(0));
  const trv::libraries* libs = bench_libraries();
  trv::alignment* aln = family(n, 2);
  const std::string rr = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  const cr::alnseq_settings settings{.rr_file = rr, .gap_open = -10, .gap_extend = -1};
  for (auto _ : state) benchmark::DoNotOptimize(trv::align_module::align(*aln, settings, *libs));
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(n) * n, benchmark::Counter::kIsIterationInvariantRate);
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

// ---- ALIGN2D, the consensus and segment matching ---------------------------------

// PDB text of an ideal helical backbone (N, CA, C, O on cylinders around
// the axis, 100 degrees and 1.5 A per residue) of the given residues.
std::string helix_pdb(const std::vector<int>& types, const trv::libraries& libs)
{
  struct Place {
    const char* name;
    float radius, phase, rise;
  };
  constexpr std::array<Place, 4> atoms = {
      {{"N", 1.55f, -28.0f, -0.9f}, {"CA", 2.30f, 0.0f, 0.0f}, {"C", 1.63f, 28.0f, 0.9f}, {"O", 1.95f, 60.0f, 2.0f}}};
  std::string text;
  char line[96];
  int serial = 0;
  for (std::size_t r = 0; r < types.size(); ++r) {
    const std::string name = libs.brkres(types[r]).str().substr(0, 3);
    for (const Place& a : atoms) {
      const float angle = (100.0f * static_cast<float>(r) + a.phase) * 3.14159265f / 180.0f;
      std::snprintf(line, sizeof line, "ATOM  %5d  %-3s %3s A%4d    %8.3f%8.3f%8.3f  1.00 20.00\n", ++serial, a.name,
                    name.c_str(), static_cast<int>(r + 1), a.radius * std::cos(angle), a.radius * std::sin(angle),
                    1.5f * static_cast<float>(r) + a.rise);
      text += line;
    }
  }
  return text + "END\n";
}

// A random sequence of n residue types and mutated copies (30 %
// replaced), as one-letter rows.
std::vector<std::string> related_rows(int n, int copies, const trv::libraries& libs, unsigned seed,
                                      std::vector<std::vector<int>>* types = nullptr)
{
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> residue(1, 20), percent(0, 99);
  std::vector<int> base(n);
  for (auto& t : base) t = residue(gen);
  std::vector<std::string> rows;
  for (int c = 0; c < copies; ++c) {
    std::vector<int> copy(base);
    for (auto& t : copy)
      if (percent(gen) < 30) t = residue(gen);
    std::string row;
    for (int t : copy) row += libs.trvres(t).padded()[0];
    rows.push_back(row);
    if (types) types->push_back(copy);
  }
  return rows;
}

// Reads PIR text into a new alignment.
trv::alignment* read_pir(const std::string& text, const std::vector<std::string>& codes, const trv::io_data& io,
                         trv::libraries& libs)
{
  static trv::bench::GeneratedFiles files;
  const auto path = trv::bench::temp_path("aln.pir");
  files.paths.push_back(path);
  std::ofstream(path) << text;
  trv::alignment* aln = nullptr;
  trv::memory_alignment::new_alignment(aln);
  std::vector<std::string_view> views(codes.begin(), codes.end());
  trv::OpenFile fh(path.string(), "r");
  trv::read_alignment_module::read_alignment(fh, views, {}, *aln, io, false, "PIR", libs);
  fh.close();
  return aln;
}

void BM_Align2d(benchmark::State& state)
{
  trv::libraries* libs = bench_libraries();
  const std::string lib = std::string(TRV_SOURCE_DIR) + "/trvlib/";
  trv::rdlib_routines::rdvdw(lib + "radii.lib", *libs);
  trv::rdlib_routines::rdrdih(lib + "resdih.lib", *libs);
  trv::rdlib_routines::rdsslib(lib + "sstruc.lib", *libs);
  static trv::bench::GeneratedFiles files;
  std::vector<std::vector<int>> types;
  const std::vector<std::string> rows = related_rows(300, 4, *libs, 21, &types);
  std::string pir;
  std::vector<std::string> codes;
  for (int t = 0; t < 3; ++t) {
    const auto path = trv::bench::temp_path("tpl" + std::to_string(t) + ".pdb");
    files.paths.push_back(path);
    std::ofstream(path) << helix_pdb(types[static_cast<std::size_t>(t)], *libs);
    codes.push_back("t" + std::to_string(t));
    pir += ">P1;" + codes.back() + "\nstructureX:" + path.string() + ":FIRST:A:LAST:A::::\n" +
           rows[static_cast<std::size_t>(t)] + "*\n";
  }
  codes.push_back("target");
  pir += ">P1;target\nsequence:target::::::::\n" + rows[3] + "*\n";
  const trv::io_data io{};
  const std::string rr = lib + "blosum62.sim.mat";
  trv::align2d_module::settings settings{.rr_file = rr, .max_gap = 20, .align_block = 3, .gap_open = -450.0f,
                                         .gap_extend = -50.0f};
  settings.gap_2d = {0.35f, 1.2f, 0.9f, 1.2f, 0.6f, 8.6f, 1.2f, 0.0f, 0.0f};
  for (auto _ : state) {
    state.PauseTiming();
    trv::alignment* aln = read_pir(pir, codes, io, *libs);
    state.ResumeTiming();
    benchmark::DoNotOptimize(trv::align2d_module::align2d(*aln, io, settings, *libs));
    state.PauseTiming();
    trv::memory_alignment::free_alignment(aln);
    state.ResumeTiming();
  }
}

void BM_Consensus(benchmark::State& state)
{
  trv::libraries* libs = bench_libraries();
  trv::set_libdir_c_(std::string(TRV_SOURCE_DIR) + "/trvlib/");
  const std::vector<std::string> rows = related_rows(1000, 2, *libs, 5);
  const std::string pir =
      ">P1;a\nsequence:a::::::::\n" + rows[0] + "*\n>P1;b\nsequence:b::::::::\n" + rows[1] + "*\n";
  const trv::io_data io{};
  for (auto _ : state) {
    state.PauseTiming();
    trv::alignment* aln = read_pir(pir, {"a", "b"}, io, *libs);
    state.ResumeTiming();
    trv::align_consensus_module::align_consensus(*aln, {.gap_open = -600.0f, .gap_extend = -50.0f}, *libs);
    state.PauseTiming();
    trv::memory_alignment::free_alignment(aln);
    state.ResumeTiming();
  }
}

void BM_SegmentMatching(benchmark::State& state)
{
  trv::libraries* libs = bench_libraries();
  static trv::bench::GeneratedFiles files;
  const std::vector<std::string> rows = related_rows(200, 2, *libs, 9);
  // Three segments of 12 residues at columns 31, 91 and 151.
  std::string marker(200, '-');
  for (int first : {30, 90, 150}) marker.replace(static_cast<std::size_t>(first), 12, rows[0].substr(first, 12));
  const std::string pir = ">P1;a\nsequence:a::::::::\n" + rows[0] + "*\n>P1;b\nsequence:b::::::::\n" + rows[1] +
                          "*\n>P1;seg\nsequence:seg::::::::\n" + marker + "*\n";
  const trv::io_data io{};
  trv::alignment* aln = read_pir(pir, {"a", "b", "seg"}, io, *libs);
  const auto distribution = trv::bench::temp_path("seg.dist");
  files.paths.push_back(distribution);
  const std::string rr = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  const std::string dist = distribution.string(), root = trv::bench::temp_path("seg").string();
  const std::vector<int> loops = {0, 5, 5, 0}, shifts = {-10, 10, -10, 10, -10, 10};
  const std::vector<int> n_growth = {-1, 0, -1, 0, -1, 0}, c_growth = {0, 1, 0, 1, 0, 1};
  const trv::segment_matching_module::settings settings{.rr_file = rr,
                                                        .distribution_file = dist,
                                                        .loops = loops,
                                                        .shifts = shifts,
                                                        .n_growth = n_growth,
                                                        .c_growth = c_growth,
                                                        .cutoff = 1.0e30f,
                                                        .report_interval = 1 << 30,
                                                        .root = root,
                                                        .file_code = "DEFAULT",
                                                        .pir_extension = ".ali"};
  trv::Array<float, 2> rrwght;
  trv::memory_array::alloc2real(rrwght, 1, libs->maxrestyp, 1, libs->maxrestyp, false, "bench", "rrwght");
  // The placements of a run, from the report's evaluated count.
  static double evaluated = 0.0;
  trv_log_function_set(
      [](gpointer, const char* text) {
        const char* at = std::strstr(text, "Total number of alignments evaluated  : ");
        if (at) evaluated = std::atof(at + 41);
        if (std::strstr(text, "E> ")) std::fprintf(stderr, "%s\n", text);
      },
      nullptr, nullptr);
  for (auto _ : state) trv::segment_matching_module::segment_matching(*aln, rrwght, settings, *libs);
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  state.counters["placements/s"] = benchmark::Counter(evaluated, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["placements"] = evaluated;
  trv::memory_alignment::free_alignment(aln);
}

}  // namespace

BENCHMARK(BM_AlignCommand)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Align2d)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Consensus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentMatching)->Unit(benchmark::kMillisecond);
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
BENCHMARK(BM_ScoreOnlyScalar)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnlySse41)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnlyAvx2)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnlyAvx2Float)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnlyLocal)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnlyLocalScalar)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnlyLocalAvx2Float)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOnlyPlain)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracebackPlain)->Arg(300)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
