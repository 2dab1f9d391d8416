// Speed of the talign command's pieces.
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
//
// On globins (emboss-test's hmm/globins50.msf, 50 entries aligned over 171
// positions, and hmm/globins630.fa; the cases are skipped when the package
// is not installed):
// BM_TalignGroupProfile: the group profile of all 50 globins
// (seq_profile_sa: position-based weights, frequencies, BLOSUM62
// pseudo-counts with beta 1 and lambda 0.3, rounded log-odds). Counter
// "alnseq_ratio": our time over that of the sequence alignment driver's
// seq_weight + seq_profile on the same group, timed in the same run.
// BM_TalignBlock25: feature 1 in BLOCK mode of globins 1-25 against
// 26-50 (rr_distance_matrix) and the dynamic programming of the two groups
// (align_type); "alnseq_ratio": our time over that of alnseq in BLOCK mode
// with ALIGN_BLOCK 25 on the same alignment (its matrix, dynamic
// programming and merge; gap penalties -10 and -1 of its similarity
// scale).
// BM_TalignTreeAndMerge/n: the guide tree (build_tree, all n (n - 1) / 2
// pairs) and the merging along it (fit_follow_tree) of the first n = 20,
// 50 and 100 globins of globins630.fa without an unknown residue, with
// sequence features only (TREE, weights (1, 0, 0, 0, 0, 0), BLOSUM62,
// gap penalties -5 and 9 in the matrix's units, as tools/verify/talign_vs_msa). Counters: "work_MB", the
// command's work arrays at the end (three L x L reals, idisp and the n x n
// tables), and "clustalo_ratio": our time over clustalo's (package
// clustalo, one thread, including its start-up and reading) on the same
// sequences, taken as the least of 3 runs; absent without clustalo.
//
// BM_TalignGapFunction/max_gap: the same tree and merging of twelve
// related chains of 218-265 residues with CA structures (one ancestral
// walk and sequence of 265 residues; each chain drops segments of it,
// moves its atoms by up to 0.5 A and changes about a third of its residue
// types), sequence features only, gap penalties -5 and 9, with the
// structure-dependent gap function of the first entry (g1..g8 0.35, 1.2,
// 0.9, 1.2, 0.6, 8.6, 1.2, 0; the bend term from the CA curvature) and
// the maximum gap length of the argument (30, or 999999 for none).
// Counters: "with_s" and "without_s", processor seconds of one run with
// and without the gap function (the latter timed once in the same
// process); the label is a hash of the final alignment with the gap
// function, which changes with any position of it.
#include "alignment/sequence/compare_alnseq.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/talign/talign_module.hpp"
#include "bench_support.hpp"
#include "features/getdata_routines.hpp"
#include "objects/memory_alignment.hpp"
#include "runtime/cstring_routines.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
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

// ---- Globins -----------------------------------------------------------------------------

const std::filesystem::path globin_dir = "/usr/share/EMBOSS/test/data/hmm";

// Residue type of a one-letter code: the shipped table's standard types
// 1..20 in the order ACDEFGHIKLMNPQRSTVWY; 0 for anything else.
int globin_type(char c)
{
  static const std::string codes = "ACDEFGHIKLMNPQRSTVWY";
  const auto k = codes.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return k == std::string::npos ? 0 : static_cast<int>(k) + 1;
}

// Rows of globins50.msf (gaps as '-'), in file order.
std::vector<std::string> msf_rows(const std::filesystem::path& file)
{
  std::ifstream in(file);
  std::vector<std::string> names, rows;
  std::map<std::string, std::size_t> index;
  bool started = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;
    if (name == "//") {
      started = true;
      continue;
    }
    if (!started) continue;
    auto [it, fresh] = index.emplace(name, rows.size());
    if (fresh) rows.emplace_back();
    for (std::string chunk; fields >> chunk;) rows[it->second] += chunk;
  }
  for (auto& r : rows)
    for (char& c : r)
      if (c == '.' || c == '~') c = '-';
  return rows;
}

// The first `count` sequences of globins630.fa without an unknown residue.
std::vector<std::string> fasta_sequences(const std::filesystem::path& file, std::size_t count)
{
  std::ifstream in(file);
  std::vector<std::string> seqs;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(">")) seqs.emplace_back();
    else if (!seqs.empty())
      for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) seqs.back() += static_cast<char>(std::toupper(c));
  }
  std::vector<std::string> out;
  for (const auto& s : seqs)
    if (out.size() < count && std::all_of(s.begin(), s.end(), [](char c) { return globin_type(c) > 0; }))
      out.push_back(s);
  return out;
}

// An alignment of the rows ('-' a gap; unaligned rows are padded with
// gaps), entries coded g1, g2, ..., characters rebuilt.
trv::alignment* rows_alignment(const std::vector<std::string>& rows)
{
  trv::libraries* libs = talign_libraries();
  trv::alignment* aln = nullptr;
  trv::memory_alignment::new_alignment(aln);
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  aln->nseq = static_cast<int>(rows.size());
  aln->naln = static_cast<int>(width);
  trv::alloc_routines::amaxalignment(*aln);
  for (int e = 1; e <= aln->nseq; ++e) {
    const std::string& row = rows[static_cast<std::size_t>(e - 1)];
    trv::sequence& seq = aln->seq(e);
    seq.nres = static_cast<int>(std::count_if(row.begin(), row.end(), [](char c) { return c != '-'; }));
    trv::alloc_routines::amaxsequence(seq);
    int r = 0;
    for (int p = 1; p <= aln->naln; ++p) {
      const char c = static_cast<std::size_t>(p) <= row.size() ? row[static_cast<std::size_t>(p - 1)] : '-';
      if (c == '-') {
        aln->ialn(p, e) = 0;
        continue;
      }
      seq.irestyp(++r) = globin_type(c);
      aln->ialn(p, e) = r;
    }
    trv::cstring_assign_from_fixed_(aln->alnseq(e).code, "g" + std::to_string(e));
  }
  trv::compare_routines::rstaln(*aln, *libs);
  return aln;
}

std::string trvlib_file(const char* name) { return std::string(TRV_SOURCE_DIR) + "/trvlib/" + name; }

// Seconds of `run` (called `reps` times), per call.
template <class F>
double seconds_per_call(int reps, F&& run)
{
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < reps; ++k) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
}

// The rows of globins50.msf, or none (the case skipped) without the file.
std::vector<std::string> globin_msf_rows(benchmark::State& state)
{
  const auto msf = globin_dir / "globins50.msf";
  if (std::filesystem::exists(msf)) return msf_rows(msf);
  state.SkipWithError("emboss-test's globins50.msf is not installed");
  return {};
}

void BM_TalignGroupProfile(benchmark::State& state)
{
  const std::vector<std::string> rows = globin_msf_rows(state);
  if (rows.empty()) return;
  trv::libraries& libs = *talign_libraries();
  trv::alignment* aln = rows_alignment(rows);
  const int m = aln->nseq, n = aln->naln;
  const std::string bkg = trvlib_file("blosum62.bkg"), rr = trvlib_file("blosum62.sim.mat");
  trv::Array<float, 2> profile;
  profile.resize({trv::Bounds{1, n}, trv::Bounds{1, 21}}, false, "bench", "profile");
  int runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ta::seq_profile_sa(*aln, 1, m, n, 1.0f, 0.3f, bkg, rr, libs, profile);
    benchmark::DoNotOptimize(profile(n, 20));
    ++runs;
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / std::max(runs, 1);
  std::vector<float> weights(static_cast<std::size_t>(m));
  trv::Array<float, 2> driver_profile;
  const double driver = seconds_per_call(std::max(runs, 20), [&] {
    trv::compare_routines::seq_weight(aln->seq, aln->ialn, 1, m, n, weights);
    trv::compare_routines::seq_profile(aln->seq, aln->ialn, 1, m, n, weights, 1.0f, driver_profile, true);
    benchmark::DoNotOptimize(driver_profile(20, n));
  });
  state.counters["alnseq_ratio"] = ours / driver;
  state.counters["positions"] = n;
  trv::memory_alignment::free_alignment(aln);
}
BENCHMARK(BM_TalignGroupProfile)->Unit(benchmark::kMillisecond);

void BM_TalignBlock25(benchmark::State& state)
{
  const std::vector<std::string> rows = globin_msf_rows(state);
  if (rows.empty()) return;
  trv::libraries& libs = *talign_libraries();
  trv::alignment* aln = rows_alignment(rows);
  const int n = aln->naln;
  const std::string rr = trvlib_file("blosum62.sim.mat");
  const std::array<float, 6> weights{1, 0, 0, 0, 0, 0};
  const ta::residue_scoring scoring =
      ta::prepare_residue_matrix(weights, false, rr, 21, "SIMILAR", -5.0f, 9.0f, 0.0f, libs);
  ta::comparison_settings cs;
  cs.feature_weights = weights;
  cs.gap_gap_score = cs.gap_residue_score = -999.0f;
  cs.residue_matrix = &scoring.matrix;
  trv::optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", "BLOCK", cs.align_what, "ALIGN_WHAT", false,
                                    false);
  const ta::dp_settings dp{.gap_open = scoring.gp1, .gap_extend = scoring.gp2, .off_diagonal = 100000,
                           .sign = scoring.sign};
  ta::work_arrays w;
  ta::talign_alloc(*aln, w);
  std::vector<int> g1, g2;
  for (int e = 1; e <= 25; ++e) {
    g1.push_back(e);
    g2.push_back(25 + e);
  }
  int runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int len1 = 0, len2 = 0, length = 0;
    float score = 0.0f;
    ta::rr_distance_matrix(cs, g1, g2, *aln, n, n, w, len1, len2, libs);
    ta::align_type(dp, w, len1, len2, {}, {}, score, length);
    benchmark::DoNotOptimize(score);
    ++runs;
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / std::max(runs, 1);
  trv::memory_alignment::free_alignment(aln);

  // The driver merges the blocks: a fresh alignment for every call.
  const trv::compare_routines::alnseq_settings settings{.rr_file = rr, .align_block = 25, .gap_open = -10,
                                                        .gap_extend = -1, .off_diagonal = 99999};
  trv::Array<std::int32_t, 2> idisp;
  double driver = 0.0;
  const int reps = std::max(runs, 10);
  for (int k = 0; k < reps; ++k) {
    trv::alignment* copy = rows_alignment(rows);
    float score = 0.0f;
    driver += seconds_per_call(1, [&] { trv::compare_routines::alnseq(settings, idisp, score, *copy, libs); });
    trv::memory_alignment::free_alignment(copy);
  }
  state.counters["alnseq_ratio"] = ours / (driver / reps);
}
BENCHMARK(BM_TalignBlock25)->Unit(benchmark::kMillisecond);

// Bytes of a work array.
template <class T>
double array_bytes(const T& a)
{
  return a.allocated() ? static_cast<double>(a.elements().size() * sizeof(a.elements()[0])) : 0.0;
}

// The guide tree and the merging of the command's TREE mode with sequence
// features; returns the bytes of the work arrays at the end.
double tree_and_merge(trv::alignment& aln, const ta::residue_scoring& scoring, trv::libraries& libs,
                      const ta::dp_settings* gaps = nullptr)
{
  const int n = aln.nseq;
  for (int e = 1; e <= n; ++e) {
    int len = aln.naln;
    ta::rm3empty_as(aln.ialn, aln.maxaln, aln, len, std::vector<int>{e});
  }
  std::vector<int> lengths(static_cast<std::size_t>(n));
  for (int e = 1; e <= n; ++e) lengths[static_cast<std::size_t>(e - 1)] = aln.seq(e).nres;
  ta::comparison_settings cs;
  cs.feature_weights = {1, 0, 0, 0, 0, 0};
  cs.gap_gap_score = cs.gap_residue_score = -999.0f;
  cs.residue_matrix = &scoring.matrix;
  trv::optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", "BLOCK", cs.align_what, "ALIGN_WHAT", false,
                                    false);
  const ta::dp_settings dp = gaps != nullptr ? *gaps
                                             : ta::dp_settings{.gap_open = scoring.gp1, .gap_extend = scoring.gp2,
                                                               .off_diagonal = 100000, .sign = scoring.sign};
  ta::work_arrays w;
  ta::talign_alloc(aln, w);
  const trv::Bounds entries{1, n};
  trv::Array<float, 2> distpp;
  trv::Array<std::int32_t, 2> neqpos;
  distpp.resize({entries, entries}, false, "bench", "distpp");
  neqpos.resize({entries, entries}, false, "bench", "neqpos_pair");
  ta::merge_groups g;
  g.nmerge = n - 1;
  g.merge_pairs.assign(static_cast<std::size_t>(2 * (n - 1)), 0);
  g.group_size.assign(static_cast<std::size_t>(n), 1);
  g.group_len = lengths;
  std::vector<float> levels(static_cast<std::size_t>(n)), nearest(static_cast<std::size_t>(n));
  const ta::tree_settings t{.dp = dp, .fix_len = aln.naln};
  int overhang = 0, pair_length = 0;
  ta::build_tree(aln, g.group_len, false, 1, t, cs, w, distpp, neqpos, g.merge_pairs, levels, nearest, overhang,
                 pair_length, libs);
  g.iseqgrp.resize({entries, entries}, false, "bench", "iseqgrp");
  for (int e = 1; e <= n; ++e) g.iseqgrp(1, e) = e;
  const ta::follow_settings f{.dp = dp, .fix_len = aln.naln};
  float score = 0.0f;
  int final_length = 0;
  ta::fit_follow_tree(aln, g, f, cs, w, score, final_length, libs);
  return array_bytes(w.rrdist) + array_bytes(w.gapdst) + array_bytes(w.fix_offsets_array) + array_bytes(w.idisp) +
         array_bytes(distpp) + array_bytes(neqpos) + array_bytes(g.iseqgrp);
}

// Seconds of the least of `runs` runs of a program (argument vector, no
// shell), or 0 when it cannot be started or fails.
double program_seconds(const std::vector<std::string>& argv, int runs)
{
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  double best = 0.0;
  for (int k = 0; k < runs; ++k) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      best = 0.0;
      break;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = k == 0 ? s : std::min(best, s);
  }
  posix_spawn_file_actions_destroy(&actions);
  return best;
}

void BM_TalignTreeAndMerge(benchmark::State& state)
{
  const auto fasta = globin_dir / "globins630.fa";
  if (!std::filesystem::exists(fasta)) {
    state.SkipWithError("emboss-test's globins630.fa is not installed");
    return;
  }
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> seqs = fasta_sequences(fasta, count);
  trv::libraries& libs = *talign_libraries();
  const std::array<float, 6> weights{1, 0, 0, 0, 0, 0};
  const ta::residue_scoring scoring = ta::prepare_residue_matrix(weights, false, trvlib_file("blosum62.sim.mat"), 21,
                                                                 "SIMILAR", -5.0f, 9.0f, 0.0f, libs);
  double bytes = 0.0, ours = 0.0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    trv::alignment* aln = rows_alignment(seqs);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    bytes = tree_and_merge(*aln, scoring, libs);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    state.PauseTiming();
    trv::memory_alignment::free_alignment(aln);
    state.ResumeTiming();
  }
  state.counters["work_MB"] = bytes / 1e6;
  static trv::bench::GeneratedFiles files;
  const auto in = trv::bench::temp_path("talign-globins-" + std::to_string(count) + ".fa");
  const auto out = trv::bench::temp_path("talign-globins-" + std::to_string(count) + ".aln");
  files.paths.push_back(in);
  files.paths.push_back(out);
  {
    std::ofstream f(in);
    for (std::size_t k = 0; k < seqs.size(); ++k) f << ">g" << k + 1 << "\n" << seqs[k] << "\n";
  }
  if (const double peer =
          program_seconds({"clustalo", "-i", in.string(), "-o", out.string(), "--force", "--threads=1"}, 3);
      peer > 0.0)
    state.counters["clustalo_ratio"] = ours / std::max(runs, 1) / peer;
}
BENCHMARK(BM_TalignTreeAndMerge)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// Twelve related chains with CA structures, accessibilities and secondary
// structure (see BM_TalignGapFunction).
trv::alignment* family_alignment()
{
  talign_libraries();
  constexpr int nseq = 12, ancestor_len = 265;
  std::mt19937 gen(1711);
  std::uniform_int_distribution<int> type(1, 20), ss(0, 2), coin(0, 2);
  std::uniform_real_distribution<float> acc(0.0f, 100.0f), shake(-0.5f, 0.5f);
  const auto walk_ca = walk(ancestor_len, 77u);
  std::vector<int> ancestor_type(ancestor_len), ancestor_ss(ancestor_len);
  std::vector<float> ancestor_acc(ancestor_len);
  for (int r = 0; r < ancestor_len; ++r) {
    ancestor_type[static_cast<std::size_t>(r)] = type(gen);
    ancestor_ss[static_cast<std::size_t>(r)] = ss(gen);
    ancestor_acc[static_cast<std::size_t>(r)] = acc(gen);
  }
  // Chain e keeps the ancestral residues outside its dropped segments.
  std::vector<std::vector<int>> kept(nseq);
  for (int e = 0; e < nseq; ++e) {
    const int drop = (ancestor_len - 218) * (nseq - 1 - e) / (nseq - 1);
    std::vector<bool> keep(ancestor_len, true);
    for (int left = drop; left > 0;) {
      const int len = std::min(left, 1 + static_cast<int>(gen() % 9));
      const int at = static_cast<int>(gen() % static_cast<unsigned>(ancestor_len - len));
      int dropped = 0;
      for (int r = at; r < at + len; ++r) dropped += keep[static_cast<std::size_t>(r)] ? 1 : 0;
      for (int r = at; r < at + len; ++r) keep[static_cast<std::size_t>(r)] = false;
      left -= dropped;
    }
    for (int r = 0; r < ancestor_len; ++r)
      if (keep[static_cast<std::size_t>(r)]) kept[static_cast<std::size_t>(e)].push_back(r);
  }
  trv::alignment* aln = nullptr;
  trv::memory_alignment::new_alignment(aln);
  aln->nseq = nseq;
  aln->naln = ancestor_len;
  trv::alloc_routines::amaxalignment(*aln);
  for (int e = 1; e <= nseq; ++e) {
    const std::vector<int>& rows = kept[static_cast<std::size_t>(e - 1)];
    const int nres = static_cast<int>(rows.size());
    trv::sequence& seq = aln->seq(e);
    seq.nres = nres;
    trv::structure& st = aln->struc(e);
    st.cd.natm = st.cd.natmtot = nres;
    trv::alloc_routines::amaxstructure(st, seq);
    for (int p = 1; p <= aln->naln; ++p) aln->ialn(p, e) = p <= nres ? p : 0;
    for (int r = 1; r <= nres; ++r) {
      const auto a = static_cast<std::size_t>(rows[static_cast<std::size_t>(r - 1)]);
      const auto& q = walk_ca[a];
      seq.irestyp(r) = coin(gen) == 0 ? type(gen) : ancestor_type[a];
      st.cd.iatmr1(r) = r;
      st.cd.atmnam(r) = "CA";
      st.cd.x(r) = q[0] + shake(gen);
      st.cd.y(r) = q[1] + shake(gen);
      st.cd.z(r) = q[2] + shake(gen);
      st.idsta1(r) = r;
      st.isstruc(r) = ancestor_ss[a];
      st.acc(r) = ancestor_acc[a];
    }
    st.struc_read = true;
    trv::cstring_assign_from_fixed_(aln->alnseq(e).code, "f" + std::to_string(e));
  }
  trv::getdata_routines::mkamcc(1, *aln);
  return aln;
}

// A hash of the positions of every entry, in hexadecimal.
std::string alignment_checksum(const trv::alignment& aln)
{
  std::uint64_t h = 1469598103934665603ull;
  for (int e = 1; e <= aln.nseq; ++e)
    for (int p = 1; p <= aln.naln; ++p) h = (h ^ static_cast<std::uint64_t>(aln.ialn(p, e) + 1)) * 1099511628211ull;
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Processor seconds of this process.
double cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_TalignGapFunction(benchmark::State& state)
{
  trv::libraries& libs = *talign_libraries();
  const std::array<float, 6> weights{1, 0, 0, 0, 0, 0};
  const ta::residue_scoring scoring = ta::prepare_residue_matrix(weights, false, trvlib_file("blosum62.sim.mat"), 21,
                                                                 "SIMILAR", -5.0f, 9.0f, 0.0f, libs);
  ta::dp_settings dp{.gap_open = scoring.gp1, .gap_extend = scoring.gp2, .off_diagonal = 100000,
                     .sign = scoring.sign};
  dp.gap_function = true;
  dp.gap_penalties_2d = {0.35f, 1.2f, 0.9f, 1.2f, 0.6f, 8.6f, 1.2f, 0.0f};
  dp.max_gap_length = static_cast<int>(state.range(0));
  double with = 0.0;
  std::string checksum;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    trv::alignment* aln = family_alignment();
    state.ResumeTiming();
    const double start = cpu_seconds();
    tree_and_merge(*aln, scoring, libs, &dp);
    with += cpu_seconds() - start;
    ++runs;
    state.PauseTiming();
    checksum = alignment_checksum(*aln);
    trv::memory_alignment::free_alignment(aln);
    state.ResumeTiming();
  }
  trv::alignment* aln = family_alignment();
  const double start = cpu_seconds();
  tree_and_merge(*aln, scoring, libs);
  state.counters["without_s"] = cpu_seconds() - start;
  trv::memory_alignment::free_alignment(aln);
  state.counters["with_s"] = with / std::max(runs, 1);
  state.SetLabel("alignment " + checksum);
}
BENCHMARK(BM_TalignGapFunction)->Arg(30)->Arg(999999)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
