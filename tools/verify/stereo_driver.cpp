// Driver of tools/verify/stereo_vs_gromacs.sh: reads the PDB file argv[1]
// (hydrogens included) as a model, appends it to an alignment as template
// and as the model's sequence, generates the model's topology along it
// with the residue topology file argv[2] (default terminal patches), takes
// the template's coordinates, reads the parameter file argv[3], makes the
// stereochemical restraints of every atom and prints the energy of each
// kind (kcal/mol, the forms of the objective function at scale 1):
//   bond E / angle E / dihedral E / improper E
// the disulfide groups 18, 19, 20 counted with bonds, angles, dihedrals;
// then "undefined N" (model atoms without coordinates) and "invented N"
// (parameter entries made from the geometry). Any failure prints its error
// record and ends with status 1.
#include "driver_support.hpp"

#include <tarvesse.h>
#include <tarvesse/alignment.h>
#include <tarvesse/model.h>
#include <tarvesse/objects.h>
#include <tarvesse/records.h>
#include <tarvesse/restraints.h>
#include <tarvesse/topology.h>

#include "energy/objective_function_routines.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using verify::check;
using verify::open_or_die;

int invented = 0;
void count_invented(gpointer, const char* text)
{
  if (std::strstr(text, "_607W>") != nullptr) ++invented;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PDB TOPOLOGY PARAMETERS\n", argv[0]);
    return 2;
  }
  int ierr = 0;
  trv_start(&ierr);
  check(ierr, "trv_start");
  trv_log_function_set(count_invented, nullptr, nullptr);

  void* libs = verify::read_libraries(argv[2], false, argv[3]);

  void* io = trv_io_data_new();
  static_cast<trv_io_data*>(io)->read_hydrogen = 1;
  const auto [tmpl, aln, handle] = verify::model_along_self(argv[1], io, libs);
  trv_transfer_xyz(handle, aln, io, libs, 0.0f, "", &ierr);
  check(ierr, "trv_transfer_xyz");

  auto& mdl = *static_cast<trv::model*>(handle);
  std::vector<int> every(static_cast<std::size_t>(mdl.cd.natm));
  for (int a = 1; a <= mdl.cd.natm; ++a) every[static_cast<std::size_t>(a - 1)] = a;
  void* ed = trv_energy_data_new();
  const int span[2] = {0, 99999};
  trv_restraints_make(handle, ed, aln, io, libs, every.data(), mdl.cd.natm, nullptr, 0, nullptr, 0, span, "STEREO", 0,
                      1, "LOCAL", 0, 0.0f, 0.0f, 0, 0, 0, 0, 0.5f, 10, 5.0f, 1, 0, nullptr, nullptr, 1, 6.0f, 0.0f,
                      &ierr);
  check(ierr, "trv_restraints_make");

  double energy[5] = {};
  const trv::restraints& rsr = mdl.rsr;
  std::vector<float> dx(static_cast<std::size_t>(mdl.cd.natm)), dy(dx), dz(dx);
  for (int i = 1; i <= rsr.ncsr; ++i) {
    const int* block = &rsr.itcsr(rsr.ispec(i));
    const std::span<const int> b(block, 7);
    const std::span<const int> atoms(&rsr.indatm(rsr.iatm(i)), static_cast<std::size_t>(block[4]));
    const std::span<const float> params(&rsr.pcsr(rsr.ipcsr(i)), static_cast<std::size_t>(block[5]));
    int status = 0;
    const float e = trv::objective_function_routines::featpdf2(
        false, 1.0f, b, atoms, params, *static_cast<trv::energy_data*>(ed),
        {mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(), &mdl}, {dx.data(), dy.data(), dz.data()}, status);
    check(status, "featpdf2");
    const int group = block[3];
    const int kind = group >= 18 ? group - 17 : group;
    if (kind >= 1 && kind <= 4) energy[kind] += e;
  }
  int undefined = 0;
  for (int a = 1; a <= mdl.cd.natm; ++a) undefined += mdl.cd.x(a) < -900.0f ? 1 : 0;
  std::printf("bond %.6f\nangle %.6f\ndihedral %.6f\nimproper %.6f\nundefined %d\ninvented %d\n", energy[1],
              energy[2], energy[3], energy[4], undefined, invented);
  return 0;
}
