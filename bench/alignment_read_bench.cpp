// Reading alignment files (read_alignment_module::read_alignment, code
// list "all"): generated FASTA files of 1,000, 3,000 and 10,000 entries
// (random protein sequences of 100 to 500 residues in lines of 60) and a
// PIR alignment of 1,000 entries of length 2,000 (gapped, 75 characters a
// line). Counter: entries per second, which should stay flat from 1,000
// to 10,000 entries (one pass; growth of the entry and position
// capacities is geometric). The files are written to the temporary
// directory and removed at exit; compare with Biopython on the same
// FASTA file (its path is printed as the benchmark's label):
//   /usr/bin/python3 -c "import sys,time; from Bio import SeqIO; t=time.time();
//     n=sum(1 for _ in SeqIO.parse(sys.argv[1],'fasta')); print(n, time.time()-t)" FILE
#include "bench_support.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "runtime/trv_file.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = TRV_SOURCE_DIR;

// Messages (log records dropped) and a residue-type table.
struct Setup {
  trv::libraries* libs = nullptr;
  trv::io_data io{};

  Setup() : libs(trv::bench::start_with_residue_types(source_dir)) {}
  // Reads every entry of the file into a new alignment; returns nseq.
  int read(const std::string& path, const char* format)
  {
    trv::alignment* aln = nullptr;
    trv::memory_alignment::new_alignment(aln);
    trv::OpenFile fh(path, "r");
    const std::vector<std::string_view> all = {"all"};
    trv::read_alignment_module::read_alignment(fh, all, {}, *aln, io, false, format, *libs);
    fh.close();
    const int n = aln->nseq;
    trv::memory_alignment::free_alignment(aln);
    return n;
  }
};

Setup& setup()
{
  static Setup s;
  return s;
}

trv::bench::GeneratedFiles generated;

// Writes `seq` in lines of `width` characters.
void write_lines(std::ofstream& out, const std::string& seq, std::size_t width)
{
  for (std::size_t i = 0; i < seq.size(); i += width) out << seq.substr(i, width) << '\n';
}

fs::path fasta_file(int entries)
{
  const fs::path path = trv::bench::temp_path(std::to_string(entries) + ".fasta");
  if (fs::exists(path)) return path;
  generated.paths.push_back(path);
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> residue(0, 19), length(100, 500);
  std::ofstream out(path);
  for (int e = 1; e <= entries; ++e) {
    std::string seq(static_cast<std::size_t>(length(gen)), ' ');
    for (char& c : seq) c = "ACDEFGHIKLMNPQRSTVWY"[residue(gen)];
    out << ">seq" << e << " generated protein " << e << '\n';
    write_lines(out, seq, 60);
  }
  return path;
}

fs::path pir_file(int entries, int length)
{
  const fs::path path = trv::bench::temp_path(std::to_string(entries) + "x" + std::to_string(length) + ".pir");
  if (fs::exists(path)) return path;
  generated.paths.push_back(path);
  std::mt19937 gen(54321);
  std::uniform_int_distribution<int> residue(0, 19), gap(0, 4);
  std::ofstream out(path);
  for (int e = 1; e <= entries; ++e) {
    std::string seq(static_cast<std::size_t>(length), ' ');
    for (char& c : seq) c = gap(gen) == 0 ? '-' : "ACDEFGHIKLMNPQRSTVWY"[residue(gen)];
    out << ">P1;e" << e << "\nsequence:e" << e << ":::::generated:: 0.00: 0.00\n";
    write_lines(out, seq + "*", 75);
  }
  return path;
}

void BM_ReadFasta(benchmark::State& state)
{
  Setup& s = setup();
  const int entries = static_cast<int>(state.range(0));
  const std::string path = fasta_file(entries).string();
  for (auto _ : state) {
    if (s.read(path, "FASTA") != entries) state.SkipWithError("entries missing");
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.SetLabel(path);
}
BENCHMARK(BM_ReadFasta)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadPir(benchmark::State& state)
{
  Setup& s = setup();
  const int entries = static_cast<int>(state.range(0));
  const std::string path = pir_file(entries, 2000).string();
  for (auto _ : state) {
    if (s.read(path, "PIR") != entries) state.SkipWithError("entries missing");
  }
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_ReadPir)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
