// Reading PDB files into a model, and writing the model back as PDB:
// generated files of 1,000 to 200,000
// atoms (hybrid-36 atom serials past 99,999 and residue numbers past 9,999)
// and, when Debian's pymol-data is installed, its 1tii entry. Time per
// atom should stay flat from 10k to 200k atoms. Compare with gemmi on the
// same files (the generated ones are written to the temporary directory
// and removed at exit; time per atom of writing should stay flat too):
//   python3 -c "import gemmi,time; t=time.time(); gemmi.read_structure('F'); print(time.time()-t)"
#include "bench_support.hpp"

#include "modelio/read_model_module.hpp"
#include "modelio/write_model_module.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/trv_file.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = TRV_SOURCE_DIR;

using Setup = trv::bench::ModelReading;

Setup& setup()
{
  static Setup s(source_dir, "PDB");
  return s;
}

trv::bench::GeneratedFiles generated;

// A protein-like PDB file of `natoms` atoms: residues of eight atoms in
// chains of 2000 residues.
fs::path generated_file(int natoms)
{
  const fs::path path = trv::bench::temp_path(std::to_string(natoms) + ".pdb");
  if (fs::exists(path)) return path;
  generated.paths.push_back(path);
  static const char* names[8] = {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " CD ", " CE "};
  std::ofstream out(path);
  char line[96];
  for (int a = 1; a <= natoms; ++a) {
    const int r = (a - 1) / 8 + 1;
    const char chain = static_cast<char>('A' + (r - 1) / 2000 % 26);
    const std::string serial = a < 100000 ? std::to_string(a) : trv::write_model_module::hybrid36_encode(a);
    const std::string resnum(trv::atom_residue_routines::num_inscode_to_resid5(r, ' ').padded().substr(0, 4));
    std::snprintf(line, sizeof line, "ATOM  %5s %4s LYS %c%4s    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n",
                  serial.c_str(), names[(a - 1) % 8], chain, resnum.c_str(), 0.001 * (a % 99991), -0.37 * (r % 211),
                  12.5 + 0.01 * (a % 1000), 1.0, 10.0 + (a % 50), names[(a - 1) % 8][1] == 'N' ? "N" : "C");
    out << line;
  }
  return path;
}

void BM_ReadGenerated(benchmark::State& state)
{
  Setup& s = setup();
  const std::string path = generated_file(static_cast<int>(state.range(0))).string();
  for (auto _ : state) {
    if (s.read(path) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s.mdl->cd.natm);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["atoms"] = s.mdl->cd.natm;
}
BENCHMARK(BM_ReadGenerated)->Arg(10000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_WriteGenerated(benchmark::State& state)
{
  Setup& s = setup();
  const fs::path path = generated_file(static_cast<int>(state.range(0)));
  if (s.read(path.string()) != 0) {
    state.SkipWithError("read failed");
    return;
  }
  const fs::path out = fs::path(path).replace_extension(".out.pdb");
  generated.paths.push_back(out);
  const int first_atom[] = {1};
  for (auto _ : state) {
    trv::OpenFile fh(out.string(), "w");
    trv::write_model_module::write_model(fh, *s.mdl, first_atom, "PDB", false, true, "", *s.libs);
    fh.close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteGenerated)->Arg(10000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A 2,000-atom file read plain (argument 0) and from its gzip copy
// (argument 1), which the file layer uncompresses first. Wall-clock time,
// so an uncompressing program counts too; the gzip read should stay
// within 1.5 times the plain one.
void BM_ReadSmallCompressed(benchmark::State& state)
{
  Setup& s = setup();
  std::string path = generated_file(2000).string();
  if (state.range(0) == 1) {
    const std::string plain = path;
    path += ".gz";
    if (!fs::exists(path)) {
      generated.paths.push_back(path);
      gchar* from = g_shell_quote(plain.c_str());
      gchar* to = g_shell_quote(path.c_str());
      const std::string command = std::string("gzip -c ") + from + " > " + to;
      g_free(from);
      g_free(to);
      if (std::system(command.c_str()) != 0) {
        state.SkipWithError("gzip failed");
        return;
      }
    }
  }
  for (auto _ : state) {
    if (s.read(path) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s.mdl->cd.natm);
  }
  state.counters["atoms"] = s.mdl->cd.natm;
}
BENCHMARK(BM_ReadSmallCompressed)->ArgName("gzip")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// With the shipped dihedral library read: the model read followed by its
// dihedral atom table (dihedral_routines::inddihs), as the model-reading C
// function ends. Generated files (lysine residues: chi1 to chi3 found,
// chi4 missing) and, with pymol-data, 1tii. Compare the time per atom
// with BM_ReadGenerated: the table should add little to the read.
Setup& setup_with_dihedrals()
{
  static Setup s(source_dir, "PDB");
  static const bool library_read = [] {
    trv::rdlib_routines::rdrdih((source_dir / "trvlib" / "resdih.lib").string(), *s.libs);
    return true;
  }();
  (void)library_read;
  return s;
}

void read_with_dihedrals(benchmark::State& state, const std::string& path)
{
  Setup& s = setup_with_dihedrals();
  for (auto _ : state) {
    if (s.read(path) != 0) state.SkipWithError("read failed");
    trv::dihedral_routines::inddihs(*s.mdl, *s.libs);
    benchmark::DoNotOptimize(s.mdl->idihres.data());
  }
  state.SetItemsProcessed(state.iterations() * s.mdl->cd.natm);
  state.counters["atoms"] = s.mdl->cd.natm;
}

void BM_ReadWithDihedrals(benchmark::State& state)
{
  if (state.range(0) > 0) {
    read_with_dihedrals(state, generated_file(static_cast<int>(state.range(0))).string());
  } else if (const fs::path path = "/usr/share/pymol/data/demo/1tii.pdb"; fs::exists(path)) {
    read_with_dihedrals(state, path.string());
  } else {
    state.SkipWithError("pymol-data is not installed");
  }
}
BENCHMARK(BM_ReadWithDihedrals)
    ->ArgName("atoms_or_1tii")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

void BM_Read1tii(benchmark::State& state)
{
  const fs::path path = "/usr/share/pymol/data/demo/1tii.pdb";
  if (!fs::exists(path)) {
    state.SkipWithError("pymol-data is not installed");
    return;
  }
  Setup& s = setup();
  for (auto _ : state) {
    if (s.read(path.string()) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(s.mdl->cd.natm);
  }
  state.counters["atoms"] = s.mdl->cd.natm;
}
BENCHMARK(BM_Read1tii)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
