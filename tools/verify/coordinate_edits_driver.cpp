// Driver of tools/verify/coordinate_edits_vs_peers: reads the PDB file
// argv[1] (heavy atoms) as the template of a model of the same sequence,
// generates the model's topology from the shipped residue topology
// (heavy-atom submodel), takes the template's coordinates and builds the
// atoms it lacks from internal coordinates. Then, into the directory
// argv[2]:
//   before.pdb   the built model;
//   oriented.txt the model's coordinates before orientation ("x y z" per
//                atom), then "rotation" with R row by row and
//                "translation" with t (new = R (old + t)), then the
//                coordinates after it;
//   rotated.pdb  the model (back at the built coordinates) after every
//                dihedral named by argv[3] (e.g. "PHI PSI") of every
//                residue is turned by a random angle within +-argv[4]
//                degrees;
//   iupac.pdb    the model (back at the built coordinates) after its
//                symmetric side-chain atoms are made to follow the IUPAC
//                names.
// Any failure prints its error record and ends with status 1.
#include "driver_support.hpp"

#include <tarvesse.h>
#include <tarvesse/alignment.h>
#include <tarvesse/libraries.h>
#include <tarvesse/model.h>
#include <tarvesse/model_commands.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>
#include <tarvesse/selection.h>
#include <tarvesse/topology.h>

#include "objects/memory_model.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using verify::check;
using verify::open_or_die;

void write_pdb(void* model, void* libs, const std::string& path)
{
  int ierr = 0;
  trv_file* fh = open_or_die(path.c_str(), "w");
  trv_model_write(model, libs, nullptr, 0, fh, "PDB", 0, 1, "", &ierr);
  check(ierr, "trv_model_write");
  trv_file_close(fh, &ierr);
  check(ierr, "closing a model file");
}

void print_xyz(std::FILE* out, const trv::model& mdl)
{
  for (int a = 1; a <= mdl.cd.natm; ++a) std::fprintf(out, "%.6f %.6f %.6f\n", mdl.cd.x(a), mdl.cd.y(a), mdl.cd.z(a));
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PDB OUTPUT_DIR DIHEDRAL_NAMES DEVIATION\n", argv[0]);
    return 2;
  }
  const std::string out = argv[2];
  int ierr = 0;
  verify::start_silently();

  void* libs = verify::read_libraries("${LIB}/charmm22_protein.rtf", true, "${LIB}/charmm22_protein.prm");

  void* io = trv_io_data_new();
  const auto [tmpl, aln, handle] = verify::model_along_self(argv[1], io, libs);
  trv_transfer_xyz(handle, aln, io, libs, 0.0f, "", &ierr);
  check(ierr, "trv_transfer_xyz");
  trv_model_build(handle, libs, "INTERNAL_COORDINATES", 0, &ierr);
  check(ierr, "trv_model_build");
  auto& mdl = *static_cast<trv::model*>(handle);
  const int natm = mdl.cd.natm;
  const std::vector<float> x0(mdl.cd.x.data(), mdl.cd.x.data() + natm), y0(mdl.cd.y.data(), mdl.cd.y.data() + natm),
      z0(mdl.cd.z.data(), mdl.cd.z.data() + natm);
  write_pdb(handle, libs, out + "/before.pdb");

  std::FILE* txt = std::fopen((out + "/oriented.txt").c_str(), "w");
  if (txt == nullptr) {
    std::fprintf(stderr, "cannot open %s/oriented.txt\n", out.c_str());
    return 1;
  }
  print_xyz(txt, mdl);
  float rotation[9], translation[3];
  trv_model_orient(handle, rotation, translation, &ierr);
  check(ierr, "trv_model_orient");
  std::fprintf(txt, "rotation");
  for (float r : rotation) std::fprintf(txt, " %.8f", r);
  std::fprintf(txt, "\ntranslation %.6f %.6f %.6f\n", translation[0], translation[1], translation[2]);
  print_xyz(txt, mdl);
  std::fclose(txt);

  std::copy(x0.begin(), x0.end(), mdl.cd.x.data());
  std::copy(y0.begin(), y0.end(), mdl.cd.y.data());
  std::copy(z0.begin(), z0.end(), mdl.cd.z.data());
  std::vector<std::string> names;
  std::istringstream words(argv[3]);
  for (std::string w; words >> w;) names.push_back(w);
  constexpr int width = 16;
  std::string block;
  for (const auto& n : names) block += n + std::string(static_cast<std::size_t>(width) - n.size(), ' ');
  std::vector<int> every(static_cast<std::size_t>(mdl.cd.natm));
  for (int a = 1; a <= mdl.cd.natm; ++a) every[static_cast<std::size_t>(a - 1)] = a;
  trv_rotate_dihedrals(handle, libs, every.data(), mdl.cd.natm, std::strtof(argv[4], nullptr), "RANDOMIZE",
                       block.data(), width, static_cast<int>(names.size()), &ierr);
  check(ierr, "trv_rotate_dihedrals");
  write_pdb(handle, libs, out + "/rotated.pdb");

  std::copy(x0.begin(), x0.end(), mdl.cd.x.data());
  std::copy(y0.begin(), y0.end(), mdl.cd.y.data());
  std::copy(z0.begin(), z0.end(), mdl.cd.z.data());
  trv_model_to_iupac(handle, libs, &ierr);
  check(ierr, "trv_model_to_iupac");
  write_pdb(handle, libs, out + "/iupac.pdb");
  return 0;
}
