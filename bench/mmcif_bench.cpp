// mmCIF reading and writing: the reader's tokens over the PDBx/mmCIF
// dictionary (Debian's libcifpp-data; nothing registered, so every token
// is cut and skipped), and a generated `_atom_site` file of 100,000 and
// 500,000 atoms read into a model and written back. The counter "news"
// is the number of operator new calls per iteration: the tokenizer makes
// none per token. Time per atom of reading and writing should stay flat.
// Compare with gemmi on the same files (written to the temporary directory
// and removed at exit):
//   python3 -c "import gemmi,time; t=time.time(); gemmi.cif.read('F'); print(time.time()-t)"
//   python3 -c "import gemmi,time; t=time.time(); gemmi.read_structure('F'); print(time.time()-t)"
#include "bench_support.hpp"

#include "modelio/mmcif_reader.hpp"
#include "modelio/read_model_module.hpp"
#include "modelio/write_model_module.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_model.hpp"
#include "runtime/trv_file.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace {
std::atomic<long> news{0};
}  // namespace

void* operator new(std::size_t n)
{
  news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = TRV_SOURCE_DIR;

using Setup = trv::bench::ModelReading;

Setup& setup()
{
  static Setup s(source_dir, "MMCIF");
  return s;
}

trv::bench::GeneratedFiles generated;

// Residues of eight atoms in chains of 2000 residues, one row a line.
fs::path generated_file(int natoms)
{
  const fs::path path = trv::bench::temp_path(std::to_string(natoms) + ".cif");
  if (fs::exists(path)) return path;
  generated.paths.push_back(path);
  static const char* names[8] = {"N", "CA", "C", "O", "CB", "CG", "CD", "CE"};
  std::ofstream out(path);
  out << "data_generated\nloop_\n";
  for (const char* k : {"group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
                        "label_asym_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
                        "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num"})
    out << "_atom_site." << k << "\n";
  char line[160];
  for (int a = 1; a <= natoms; ++a) {
    const int r = (a - 1) / 8 + 1;
    const char chain = static_cast<char>('A' + (r - 1) / 2000 % 26);
    const char* name = names[(a - 1) % 8];
    std::snprintf(line, sizeof line, "ATOM %d %c %s . LYS %c %d ? %.3f %.3f %.3f 1.00 %.2f %d %c 1\n", a, name[0],
                  name, chain, r, 0.001 * (a % 99991), -0.37 * (r % 211), 12.5 + 0.01 * (a % 1000), 10.0 + (a % 50),
                  r, chain);
    out << line;
  }
  return path;
}

void BM_TokenizeDictionary(benchmark::State& state)
{
  const fs::path path = "/usr/share/libcifpp/mmcif_pdbx.dic";
  if (!fs::exists(path)) {
    state.SkipWithError("libcifpp-data is not installed");
    return;
  }
  setup();
  long before = 0;
  for (auto _ : state) {
    trv::OpenFile fh(path.string(), "r");
    before = news.load();
    trv::mmcif_reader reader(fh);
    reader.read_file();
    state.counters["news"] = static_cast<double>(news.load() - before);
    fh.close();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(fs::file_size(path)));
}
BENCHMARK(BM_TokenizeDictionary)->Unit(benchmark::kMillisecond);

void BM_ReadGenerated(benchmark::State& state)
{
  Setup& s = setup();
  const std::string path = generated_file(static_cast<int>(state.range(0))).string();
  for (auto _ : state) {
    if (s.read(path) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s.mdl->cd.natm);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadGenerated)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_WriteGenerated(benchmark::State& state)
{
  Setup& s = setup();
  const fs::path path = generated_file(static_cast<int>(state.range(0)));
  if (s.read(path.string()) != 0) {
    state.SkipWithError("read failed");
    return;
  }
  const fs::path out = fs::path(path).replace_extension(".out.cif");
  generated.paths.push_back(out);
  for (auto _ : state) {
    trv::OpenFile fh(out.string(), "w");
    trv::write_model_module::write_model(fh, *s.mdl, {}, "MMCIF", false, true, "", *s.libs);
    fh.close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteGenerated)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
