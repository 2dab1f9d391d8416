// Driver of tools/verify/ubiquitin_intcoor_vs_biopython, through the C
// interface: the PDB file argv[1] (heavy atoms) is read as the template of
// a model of its own sequence, whose topology is generated from the
// shipped residue topology (heavy-atom submodel) and parameters. Then, by
// the word argv[2]:
//   entries OUT   writes to OUT one line "atom I R NAME" per model atom
//                 (R the residue index, from 1) and one line
//                 "entry E IMPROPER A1 A2 A3 A4" per internal-coordinate
//                 entry (atom indices from 1, 0 or out of range for an
//                 atom the model lacks);
//   build VALUES OUT_PDB
//                 reads lines "E DIST1 DIST2 DIHEDRAL ANGLE1 ANGLE2" from
//                 VALUES into those entries ("nan" keeps a value), builds every atom from them
//                 with the coordinates initialised (trv_model_build_ic:
//                 every atom undefined but the seeds, which it places
//                 itself), prints "undefined N" (atoms left undefined) and
//                 writes the model to OUT_PDB.
// Any failure prints its error record and ends with status 1.
#include "driver_support.hpp"

#include <tarvesse.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>

#include "objects/memory_model.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

using verify::check;
using verify::open_or_die;

namespace {

int write_entries(const trv::model& mdl, const char* path)
{
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  const int natm = mdl.cd.natm, nres = mdl.seq.nres;
  for (int r = 1; r <= nres; ++r) {
    const int last = r < nres ? mdl.cd.iatmr1(r + 1) - 1 : natm;
    for (int a = mdl.cd.iatmr1(r); a <= last; ++a)
      std::fprintf(out, "atom %d %d %.*s\n", a, r, static_cast<int>(mdl.cd.atmnam(a).view().size()),
                   mdl.cd.atmnam(a).view().data());
  }
  for (int e = 1; e <= mdl.intcoor.size; ++e) {
    const trv::intcoor_entry& ic = mdl.intcoor.array(e);
    std::fprintf(out, "entry %d %d %d %d %d %d\n", e, ic.improper ? 1 : 0, ic.atoms[0], ic.atoms[1], ic.atoms[2],
                 ic.atoms[3]);
  }
  std::fclose(out);
  return 0;
}

int read_values(trv::model& mdl, const char* path)
{
  std::FILE* in = std::fopen(path, "r");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  int e = 0, count = 0;
  float v[5];
  while (std::fscanf(in, "%d %f %f %f %f %f", &e, &v[0], &v[1], &v[2], &v[3], &v[4]) == 6) {
    if (e < 1 || e > mdl.intcoor.size) {
      std::fprintf(stderr, "entry %d out of range 1..%d\n", e, mdl.intcoor.size);
      std::fclose(in);
      return 1;
    }
    for (int k = 0; k < 5; ++k)
      if (!std::isnan(v[k])) mdl.intcoor.array(e).values[k] = v[k];
    ++count;
  }
  std::fclose(in);
  std::printf("values %d\n", count);
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  const bool entries = argc == 4 && std::strcmp(argv[2], "entries") == 0;
  const bool build = argc == 5 && std::strcmp(argv[2], "build") == 0;
  if (!entries && !build) {
    std::fprintf(stderr, "usage: %s PDB entries OUT | %s PDB build VALUES OUT_PDB\n", argv[0], argv[0]);
    return 2;
  }
  int ierr = 0;
  verify::start_silently();

  void* libs = verify::read_libraries("${LIB}/charmm22_protein.rtf", true, "${LIB}/charmm22_protein.prm");
  void* io = trv_io_data_new();
  const auto [tmpl, aln, handle] = verify::model_along_self(argv[1], io, libs);
  auto& mdl = *static_cast<trv::model*>(handle);
  if (entries) return write_entries(mdl, argv[3]);

  if (read_values(mdl, argv[3]) != 0) return 1;
  trv_model_build_ic(handle, libs, 1, &ierr);
  check(ierr, "trv_model_build_ic");
  int undefined = 0;
  for (int a = 1; a <= mdl.cd.natm; ++a)
    if (mdl.cd.x(a) == -999.0f || !std::isfinite(mdl.cd.x(a)) || !std::isfinite(mdl.cd.y(a)) ||
        !std::isfinite(mdl.cd.z(a)))
      ++undefined;
  std::printf("undefined %d\n", undefined);

  trv_file* fh = open_or_die(argv[4], "w");
  trv_model_write(handle, libs, nullptr, 0, fh, "PDB", 0, 1, "", &ierr);
  check(ierr, "trv_model_write");
  trv_file_close(fh, &ierr);
  check(ierr, "closing the model file");
  return 0;
}
