// Support of the reading benchmarks: the library state they need (the
// message library loaded with log records dropped, the started flag set,
// a `libraries` object holding the shipped residue-type table) and
// generated input files that are removed at exit.
#pragma once

#include "modelio/read_model_module.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "residues/read_restyp_lib_module.hpp"
#include "runtime/message_library.hpp"
#include "runtime/top_common.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace trv::bench {

// Energy data for a protein run: soft spheres over a dynamic pair list
// (contact shell 4 A, cell sorting), bonded neighbours excluded.
inline void* soft_sphere_energy_data()
{
  void* ed = trv_energy_data_new();
  auto* s = static_cast<trv_energy_data*>(ed);
  s->contact_shell = 4.0f;
  s->dynamic_sphere = 1;
  s->radii_factor = 0.82f;
  s->sphere_stdv = 0.05f;
  s->update_dynamic = 0.39f;
  s->nonbonded_sel_atoms = 1;
  s->nlogn_use = 15;
  s->max_grid_cells = 100000000;
  for (int& excluded : s->excl_pairs) excluded = 1;
  s->lennard_jones_switch[0] = s->coulomb_switch[0] = 6.5f;
  s->lennard_jones_switch[1] = s->coulomb_switch[1] = 7.5f;
  s->relative_dielectric = 1.0f;
  return ed;
}

inline libraries* start_with_residue_types(const std::filesystem::path& source_dir)
{
  namespace tc = trv::top_common;
  trv_set_log_handler_();
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  int ierr = 0;
  trv::rdmsg_((source_dir / "trvlib" / "messages.lib").string(), tc::max_messages, tc::max_message_chars,
              tc::msg_level, tc::msg_err_type, tc::msg_i1, tc::msgs, tc::msg_len, ierr);
  if (ierr != 0) std::abort();
  trv::special_common::tarvesse_initialized = true;
  if (trv::restr_common::maxphycns < 1) trv::restr_common::maxphycns = 1;
  libraries* libs = nullptr;
  trv::memory_libraries::new_libraries(libs);
  trv::OpenFile fh((source_dir / "trvlib" / "restyp.lib").string(), "r");
  trv::read_restyp_lib_module::read_restyp_lib(fh, *libs);
  fh.close();
  return libs;
}

// Protein-like synthetic atoms: helices of 20 residues on a square grid
// 10 Angstrom apart in x and y, stacked every 32 Angstrom in z, each
// residue's 8 atoms around the helix axis. Makes the model's atoms and
// residues (natm rounded down to whole residues, atom type 1) and returns
// the atom count.
inline int place_helices(model& m, int natm)
{
  constexpr int atoms_per_residue = 8, residues_per_helix = 20;
  const int nres = natm / atoms_per_residue;
  m.cd.natm = m.cd.natmtot = nres * atoms_per_residue;
  m.seq.nres = nres;
  trv::alloc_routines::amaxmodel(m);
  const int nhelix = (nres + residues_per_helix - 1) / residues_per_helix;
  const int side = static_cast<int>(std::ceil(std::sqrt(nhelix / 4.0)));
  int atom = 0;
  for (int r = 1; r <= nres; ++r) {
    const int h = (r - 1) / residues_per_helix, k = (r - 1) % residues_per_helix;
    const double cx = 10.0 * (h % side), cy = 10.0 * ((h / side) % side), cz = 32.0 * (h / (side * side));
    m.cd.iatmr1(r) = atom + 1;
    for (int a = 0; a < atoms_per_residue; ++a) {
      ++atom;
      const double phi = (100.0 * k + 45.0 * a) * std::numbers::pi / 180.0;
      const double radius = 1.6 + 0.35 * a;
      m.cd.x(atom) = static_cast<float>(cx + radius * std::cos(phi));
      m.cd.y(atom) = static_cast<float>(cy + radius * std::sin(phi));
      m.cd.z(atom) = static_cast<float>(cz + 1.5 * k + 0.15 * a);
      m.cd.iresatm(atom) = r;
      m.iatttyp(atom) = 1;
    }
  }
  return m.cd.natm;
}

// The console reporter that also keeps the CPU time of each run in
// seconds by benchmark name (CPU time: robust on a shared machine), for
// the fits a program prints after its runs.
class CpuTimes : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> seconds;

  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs)
      seconds[r.benchmark_name()] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

// Paths of generated files, removed when the object goes (at exit for a
// namespace-scope object).
struct GeneratedFiles {
  std::vector<std::filesystem::path> paths;
  ~GeneratedFiles()
  {
    std::error_code ec;
    for (const auto& p : paths) std::filesystem::remove(p, ec);
  }
};

// The number that `/usr/bin/python3 -c script arg` prints first, or 0 when
// it prints none (a peer benchmark's script prints 0 itself when the
// modules it imports are missing). `script` must not hold a single quote.
inline double python_number(const std::string& script, const std::string& arg)
{
  const std::string command = "/usr/bin/python3 -c '" + script + "' " + arg + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0.0;
  double value = 0.0;
  if (std::fscanf(pipe, "%lf", &value) != 1) value = 0.0;
  pclose(pipe);
  return value;
}

// Writes `chains` chains of uniformly drawn residues as FASTA (headers
// ">s1", ">s2", ...), lengths log-uniform in 20..1000 (seeded); returns the
// residue count.
inline std::int64_t write_random_fasta(const std::filesystem::path& path, int chains, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> log_length(std::log(20.0), std::log(1000.0));
  std::uniform_int_distribution<int> residue(0, 19);
  std::ofstream out(path);
  std::int64_t total = 0;
  std::string s;
  for (int i = 1; i <= chains; ++i) {
    const auto length = static_cast<int>(std::lround(std::exp(log_length(rng))));
    s.clear();
    for (int k = 0; k < length; ++k) s += "ACDEFGHIKLMNPQRSTVWY"[residue(rng)];
    out << ">s" << i << "\n" << s << "\n";
    total += length;
  }
  return total;
}

// Resident memory of this process in megabytes, from /proc/self/status:
// key "VmRSS" now, "VmHWM" the peak since the start or the last
// reset_peak_rss(); 0 when the line is missing.
inline double resident_mb(const std::string& key)
{
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0.0;
  char line[256];
  double kb = 0.0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (key.compare(0, key.size(), line, key.size()) == 0 && line[key.size()] == ':')
      kb = std::atof(line + key.size() + 1);
  std::fclose(status);
  return kb / 1024.0;
}

// Lowers the peak of resident memory ("VmHWM") to the present use, so that
// a case measures its own peak and not that of the set-up before it.
inline void reset_peak_rss()
{
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
}

// A path in the temporary directory unique to this process.
inline std::filesystem::path temp_path(const std::string& name)
{
  return std::filesystem::temp_directory_path() / ("trvbench-" + std::to_string(::getpid()) + "-" + name);
}

// The library state a model-reading benchmark needs: messages (log records
// dropped), a residue-type table, a model reading every residue and the
// default io_data; read() reads a file in the given FILE_FORMAT.
struct ModelReading {
  libraries* libs = nullptr;
  model* mdl = nullptr;
  io_data io{};
  std::string format;

  ModelReading(const std::filesystem::path& source_dir, std::string file_format)
      : libs(start_with_residue_types(source_dir)), format(std::move(file_format))
  {
    memory_model::new_model(mdl);
    mdl->seq.rng_res[0] = "FIRST";
    mdl->seq.rng_res[1] = "LAST";
    mdl->seq.rng_chain[0] = "@";
  }
  int read(const std::string& path)
  {
    OpenFile fh(path, "r");
    const int ierr = read_model_module::read_model(fh, *mdl, format, io, *libs);
    fh.close();
    return ierr;
  }
};

}  // namespace trv::bench
