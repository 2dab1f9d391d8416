// Scoring a profile against a PSSM database and the whole profile scan.
//   - get_scores_pssmdb: a 300-position query (four related rows) against
//     10,000 entries of 100-500 positions (families of ten related
//     profiles, the query's family among them), under CCMAT and under
//     CONS_BY_MAXPSSM: entries per second, and the split of the call's
//     three "TIME__>" lines (whole call, pair score matrices, alignment
//     scores) as counters;
//   - the scan with statistics over the same list (the database made from
//     it by make_pssmdb), its e-value cut-off set to the e-value of the
//     100th best entry, so that about 1 % of the list is aligned.
// The profiles, the list and the database are written once into a
// temporary directory, removed at the end.
#include "bench_support.hpp"

#include "objects/memory_profile.hpp"
#include "profiles/make_pssmdb_module.hpp"
#include "profiles/profile_profile_scan_module.hpp"
#include "profiles/profile_routines.hpp"
#include "profiles/read_profile_module.hpp"
#include "profiles/read_pssmdb_module.hpp"
#include "profiles/write_profile_module.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/trv_file.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace ps = trv::profile_profile_scan_module;
constexpr int scan_entries = 10000;
constexpr int family_size = 10;
constexpr int query_length = 300;

// A deterministic generator of our own (the same inputs everywhere).
struct ScanRandom {
  std::uint32_t state;
  std::uint32_t next(std::uint32_t n)
  {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
  char residue() { return "ACDEFGHIKLMNPQRSTVWY"[next(20)]; }
  std::string chain(int n)
  {
    std::string s;
    for (int k = 0; k < n; ++k) s += residue();
    return s;
  }
  // Four rows of `seed` with 25 % of the residues changed.
  std::vector<std::string> rows(const std::string& seed)
  {
    std::vector<std::string> out;
    for (int r = 0; r < 4; ++r) {
      std::string row = seed;
      for (auto& c : row)
        if (next(100) < 25) c = residue();
      out.push_back(row);
    }
    return out;
  }
};

// The "TIME__>" lines of the last call, by their label.
std::map<std::string, double>& time_lines()
{
  static std::map<std::string, double> lines;
  return lines;
}

void keep_time_lines(gpointer, const char* text)
{
  const std::string line(text);
  const auto at = line.find("TIME__> ");
  if (at == std::string::npos) return;
  const auto colon = line.find(':', at);
  time_lines()[line.substr(at + 8, colon - at - 8)] = std::atof(line.c_str() + colon + 1);
}

struct ScanCorpus {
  trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  std::filesystem::path dir = trv::bench::temp_path("profile_scan");
  std::string blosum = std::string(TRV_SOURCE_DIR) + "/trvlib/blosum62.sim.mat";
  trv::profile* query = nullptr;
  trv::pssmdbobj* db = nullptr;
  std::vector<float> ccmat_scores;   // of the query under CCMAT, once scored
  std::vector<std::int32_t> lengths;

  void write_profile(const std::string& path, const std::vector<std::string>& rows, trv::profile& p)
  {
    p.nseq = static_cast<std::int32_t>(rows.size());
    p.npos = static_cast<std::int32_t>(rows[0].size());
    if (p.nseq > p.maxseq || p.npos > p.maxpos) trv::alloc_routines::amaxprofile(p);
    for (std::int32_t k = 1; k <= p.nseq; ++k) {
      p.code(k) = "row" + std::to_string(k);
      p.prottyp(k) = "S";
      for (std::int32_t j = 1; j <= p.npos; ++j)
        p.sprofile(j, k) = trv::atom_residue_routines::ichr2int(rows[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j - 1)], *libs);
    }
    trv::OpenFile fh(path, "w");
    trv::write_profile_module::write_profile_text(fh, p, *libs);
    fh.close();
  }

  ScanCorpus()
  {
    std::filesystem::create_directories(dir);
    ScanRandom rng{20261213u};
    trv::profile* p = nullptr;
    trv::memory_profile::new_profile(p);
    std::string list;
    std::string query_seed;
    for (int f = 0; f < scan_entries / family_size; ++f) {
      const int len = 100 + static_cast<int>(rng.next(401));
      std::string seed = rng.chain(len);
      if (f == 0) {
        seed = rng.chain(query_length);
        query_seed = seed;
      }
      for (int m = 0; m < family_size; ++m) {
        const std::string path = (dir / ("e" + std::to_string(f * family_size + m) + ".prf")).string();
        write_profile(path, rng.rows(seed), *p);
        list += path + "\n";
      }
    }
    std::ofstream((dir / "list").string()) << list;
    trv::make_pssmdb_module::make_pssmdb((dir / "list").string(), "", blosum, 0.0f, 0.3f, (dir / "db").string(), "HH1",
                                         *libs);
    trv::memory_pssmdbobj::new_pssmdbobj(db);
    trv::read_pssmdb_module::read_pssmdb((dir / "db").string(), "text", *db);
    trv::memory_profile::new_profile(query);
    write_profile((dir / "query.prf").string(), rng.rows(query_seed), *query);
    trv::read_profile_module::read_profile((dir / "query.prf").string(), *query, "", *libs);
    trv::memory_profile::free_profile(p);
    trv_log_function_set(keep_time_lines, nullptr, nullptr);
  }
  ~ScanCorpus()
  {
    trv::memory_pssmdbobj::free_pssmdbobj(db);
    trv::memory_profile::free_profile(query);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

ScanCorpus& scan_corpus()
{
  static ScanCorpus corpus;
  return corpus;
}

void BM_ScoresAgainstDatabase(benchmark::State& state)
{
  auto& c = scan_corpus();
  const bool correlation = state.range(0) == 1;
  trv::optvar score_type;
  trv::optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS",
                                    correlation ? "CCMAT" : "CONS_BY_MAXPSSM", score_type, "SCORE_TYPE", false, false);
  std::vector<std::int32_t> rr(trv::profile_routines::n_classes * trv::profile_routines::n_classes);
  trv::make_pssmdb_module::read_integer_rr(c.blosum, rr, *c.libs);
  const auto qm = ps::scan_query_matrix(*c.query, score_type, rr, 0.3f, "HH1", *c.libs);
  std::vector<std::int32_t> lengths(scan_entries);
  std::vector<float> scores(scan_entries);
  const std::int32_t g1 = correlation ? -300 : -11, g2 = correlation ? -20 : -1, t = correlation ? -100 : 0;
  for (auto _ : state) {
    ps::get_scores_pssmdb(qm, query_length, *c.db, g1, g2, t, lengths, scores, score_type);
    benchmark::DoNotOptimize(scores.data());
  }
  if (correlation) {
    c.ccmat_scores = scores;
    c.lengths = lengths;
  }
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(scan_entries), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["full_s"] = time_lines()["Full Scan [sec]"];
  state.counters["ccmat_s"] = time_lines()["CC Matrix [sec]"];
  state.counters["aln_s"] = time_lines()["Aln Score [sec]"];
}
BENCHMARK(BM_ScoresAgainstDatabase)->Arg(1)->Arg(2)->ArgNames({"ccmat_1_consensus_2"})->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_ScanWithStatistics(benchmark::State& state)
{
  auto& c = scan_corpus();
  ps::scan_settings s;
  s.list_file = (c.dir / "list").string();
  s.rr_file = c.blosum;
  s.score_scale = 0.3f;
  // The cut-off: the e-value of the 100th best entry (1 % of the list),
  // from the statistics of the CCMAT scores (scored here if not yet).
  if (c.ccmat_scores.empty()) {
    trv::optvar cc;
    trv::optvar_routines::read_optvar("CCMAT SEQPRF CONS_BY_MAXPSSM CONS_BY_MAXFREQ CONS_BY_MAXSUBS", "CCMAT", cc,
                                      "SCORE_TYPE", false, false);
    std::vector<std::int32_t> rr(trv::profile_routines::n_classes * trv::profile_routines::n_classes);
    trv::make_pssmdb_module::read_integer_rr(c.blosum, rr, *c.libs);
    const auto qm = ps::scan_query_matrix(*c.query, cc, rr, 0.3f, "HH1", *c.libs);
    c.ccmat_scores.resize(scan_entries);
    c.lengths.resize(scan_entries);
    ps::get_scores_pssmdb(qm, query_length, *c.db, -300, -20, -100, c.lengths, c.ccmat_scores, cc);
  }
  std::vector<double> z(scan_entries), e(scan_entries);
  ps::process_scores(c.ccmat_scores, c.lengths, z, e);
  std::nth_element(e.begin(), e.begin() + scan_entries / 100 - 1, e.end());
  s.evalue_cutoff = static_cast<float>(e[scan_entries / 100 - 1]);
  s.hit_file_prefix = (c.dir / "hit").string();
  s.collect_statistics = true;
  s.write_summary = true;
  s.summary_path = (c.dir / "summary").string();
  s.weights_type = "HH1";
  s.pair_score_offset = -100.0f;
  s.score_type = "CCMAT";
  c.query->gap_penalties_1d[0] = -300.0f;
  c.query->gap_penalties_1d[1] = -20.0f;
  for (auto _ : state) ps::profile_profile_scan(*c.query, s, *c.db, *c.libs);
  std::int64_t hits = 0;
  std::ifstream summary(s.summary_path);
  for (std::string line; std::getline(summary, line);) ++hits;
  state.counters["aligned"] = static_cast<double>(hits);
  state.counters["cutoff"] = static_cast<double>(s.evalue_cutoff);
}
BENCHMARK(BM_ScanWithStatistics)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
