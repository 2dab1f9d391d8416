// Speed of the EM map files: writing (write_mrc_c_) and reading
// (trv_density_read, format MRC, filter NONE and LAPLACIAN) maps of 64^3,
// 128^3 and 256^3 points (1, 8 and 64 MiB of values), in MiB of values per
// second, to show that the cost grows linearly with the map. Reading also
// writes the filtered copy "EM_map.MRC" that the read leaves in the current
// directory, so the benchmark runs in a temporary directory (or in
// TRV_EM_BENCH_DIR when set, which then keeps the maps "map_<n>.mrc" for
// tools/verify/em_maps_vs_peers.py to read with python3-mrcfile and gemmi).
//
// The kernel pass over atoms (atom2dens) is not measured here.
#include "bench_support.hpp"
#include "em/mrc_files.hpp"

#include <tarvesse/density.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A smooth map: a sum of three Gaussian blobs over an n^3 grid.
std::vector<float> blob_map(int n)
{
  std::vector<float> v(static_cast<std::size_t>(n) * n * n);
  std::size_t at = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        const auto g = [&](double cx, double cy, double cz) {
          const double dx = i - cx * n, dy = j - cy * n, dz = k - cz * n;
          return std::exp(-(dx * dx + dy * dy + dz * dz) / (0.02 * n * n));
        };
        v[at++] = static_cast<float>(g(0.3, 0.4, 0.5) + g(0.6, 0.5, 0.4) + 0.5 * g(0.5, 0.7, 0.6));
      }
  return v;
}

struct MapDirectory {
  std::filesystem::path dir, previous;
  bool keep = std::getenv("TRV_EM_BENCH_DIR") != nullptr;
  MapDirectory() : previous(std::filesystem::current_path())
  {
    dir = keep ? std::filesystem::path(std::getenv("TRV_EM_BENCH_DIR"))
               : std::filesystem::temp_directory_path() / ("trv_em_maps_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  ~MapDirectory()
  {
    std::filesystem::current_path(previous);
    if (!keep) std::filesystem::remove_all(dir);
  }
};

std::string map_name(int n) { return "map_" + std::to_string(n) + ".mrc"; }

void WriteMrc(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const MapDirectory where;
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> values = blob_map(n);
  for (auto _ : state) trv::mrc_files::write_mrc_c_(values, map_name(n), n, n, n, 1.5f, 0.0f, 0.0f, 0.0f);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(values.size()) * 4);
}

void ReadMrc(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const MapDirectory where;
  const int n = static_cast<int>(state.range(0));
  const char* filter = state.range(1) ? "LAPLACIAN" : "NONE";
  const std::vector<float> values = blob_map(n);
  trv::mrc_files::write_mrc_c_(values, map_name(n), n, n, n, 1.5f, 0.0f, 0.0f, 0.0f);
  void* map = trv_density_new(nullptr);
  const float filter_values[2] = {0.0f, 0.0f};
  for (auto _ : state) {
    trv_file* fh = trv_file_open(map_name(n).c_str(), "rb");
    int ierr = 0;
    trv_density_read(map, fh, "MRC", 0, filter, 0.0f, 3.0f, filter_values, "GAUSS", 0.0f, 0.0f, 0.0f, 0, "CCF", &ierr);
    trv_file_close(fh, &ierr);
    if (ierr != 0) std::abort();
  }
  trv_density_free(map);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(values.size()) * 4);
}

}  // namespace

BENCHMARK(WriteMrc)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
// map edge, filter (0 NONE, 1 LAPLACIAN)
BENCHMARK(ReadMrc)->ArgsProduct({{64, 128, 256}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
