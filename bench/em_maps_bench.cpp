// Speed of the EM maps:
// - the kernel pass (atom2dens) of 10,000 atoms for each kernel, at
//   resolution 3 A on 1 A voxels (w = 6) and at 8 A on 2 A voxels (w = 8),
//   in atoms per second;
// - writing MRC maps (write_mrc_c_), reading them alone (read_mrc_c_, the
//   figure to set beside other readers) and through trv_density_read
//   (format MRC, filter NONE and LAPLACIAN) on 64^3, 128^3 and 256^3 points
//   (1, 8 and 64 MiB of values), in MiB of values per second, to show that
//   the cost grows linearly with the map. trv_density_read also writes the
//   filtered copy "EM_map.MRC" and sums the squares.
// The benchmark runs in a temporary directory, or in TRV_EM_BENCH_DIR when
// set, which then keeps the maps "map_<n>.mrc", the kernel atoms
// "atoms_10000.pdb" and their GAUSS maps "gauss_<r>.mrc" for
// tools/verify/em_maps_vs_peers.py.
#include "bench_support.hpp"
#include "em_bench_support.hpp"
#include "em/em_support_routines.hpp"
#include "em/mrc_files.hpp"

#include <tarvesse/density.h>

#include <benchmark/benchmark.h>

#include <algorithm>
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

std::string map_name(int n) { return "map_" + std::to_string(n) + ".mrc"; }

void WriteMrc(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const trv::bench::em_bench_directory where("trv_em_maps_bench");
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> values = blob_map(n);
  for (auto _ : state) trv::mrc_files::write_mrc_c_(values, map_name(n), n, n, n, 1.5f, 0.0f, 0.0f, 0.0f);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(values.size()) * 4);
}

void ReadMrc(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const trv::bench::em_bench_directory where("trv_em_maps_bench");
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

void ReadMrcFile(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const trv::bench::em_bench_directory where("trv_em_maps_bench");
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> values = blob_map(n);
  trv::mrc_files::write_mrc_c_(values, map_name(n), n, n, n, 1.5f, 0.0f, 0.0f, 0.0f);
  for (auto _ : state) {
    trv::density map;
    trv_file* fh = trv_file_open(map_name(n).c_str(), "rb");
    trv::mrc_files::read_mrc_c_(map, fh, 0, 1);
    int ierr = 0;
    trv_file_close(fh, &ierr);
    benchmark::DoNotOptimize(map.grid.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(values.size()) * 4);
}

// The kernel pass: 10,000 atoms at protein density in a sphere (radius
// 36 A) in the middle of a 96 A map. range(0): density_type 1..5; range(1): 0 for
// 3 A / 1 A, 1 for 8 A / 2 A.
void KernelPass(benchmark::State& state)
{
  static trv::libraries* libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
  (void)libs;
  const trv::bench::em_bench_directory where("trv_em_maps_bench");
  const int type = static_cast<int>(state.range(0));
  const bool coarse = state.range(1) != 0;
  const float voxel = coarse ? 2.0f : 1.0f, resolution = coarse ? 8.0f : 3.0f;
  const int natoms = 10000;
  trv::density map;
  trv::bench::em_shape_map(map, coarse ? 48 : 96, voxel, resolution, type);
  const std::vector<trv::bench::em_point> atoms = trv::bench::em_cloud(natoms, 48.0, 1.684 * std::cbrt(natoms), 7);
  trv::bench::em_place_component(map, atoms);
  for (auto _ : state) {
    std::ranges::fill(trv::em_common::gridprot.elements(), 0.0);
    trv::em_support_routines::atom2dens(map, 1);
    benchmark::ClobberMemory();
  }
  if (where.keep && type == 2) {
    trv::bench::em_write_pdb("atoms_10000.pdb", atoms);
    std::vector<float> g(trv::em_common::gridprot.elements().begin(), trv::em_common::gridprot.elements().end());
    trv::mrc_files::write_mrc_c_(g, coarse ? "gauss_8.mrc" : "gauss_3.mrc", map.nx, map.ny, map.nz, voxel, 0, 0, 0);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * natoms);
  state.SetLabel(std::string(type == 1 ? "SPHERE" : type == 2 ? "GAUSS" : type == 3 ? "HYBRID" : type == 4 ? "GAUSS_NORM" : "TRACE") +
                 (coarse ? " 8A/2A" : " 3A/1A"));
}

}  // namespace

// density_type 1..5, resolution (0: 3 A on 1 A voxels, 1: 8 A on 2 A voxels)
BENCHMARK(KernelPass)->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(WriteMrc)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadMrcFile)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
// map edge, filter (0 NONE, 1 LAPLACIAN)
BENCHMARK(ReadMrc)->ArgsProduct({{64, 128, 256}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
