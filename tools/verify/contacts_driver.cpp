// Driver of tools/verify/contacts_vs_numpy: reads the PDB file argv[1] as a
// model (no topology, no excluded-pair table: the pair exclusions are only
// the rule for two atoms of the undefined type in one residue, as the four
// exclusion switches off leave them), gives the atoms of every third
// residue the undefined atom type so that the rule has pairs to exclude,
// prints per atom "atom x y z undefined residue" (undefined 1 when the
// atom has the undefined atom type), then runs the short-contact
// report (its log lines printed as "log TEXT") and writes "dmin.kplt" into
// the directory argv[2]. Any failure prints its error record and ends with
// status 1.
#include "driver_support.hpp"

#include <tarvesse.h>
#include <tarvesse/model.h>

#include "energy/energy_module.hpp"
#include "objects/memory_model.hpp"
#include "objects/special_common.hpp"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PDB OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  verify::start_silently();
  void* libs = verify::read_residue_types();
  void* io = trv_io_data_new();
  void* model = verify::read_pdb_model(argv[1], io, libs);

  trv::model& mdl = *static_cast<trv::model*>(model);
  for (int a = 1; a <= mdl.cd.natm; ++a)
    if (mdl.cd.iresatm(a) % 3 == 0) mdl.iatttyp(a) = trv::special_common::iatund;
  for (int a = 1; a <= mdl.cd.natm; ++a)
    std::printf("atom %.9g %.9g %.9g %d %d\n", mdl.cd.x(a), mdl.cd.y(a), mdl.cd.z(a),
                mdl.iatttyp(a) == trv::special_common::iatund ? 1 : 0, mdl.cd.iresatm(a));
  trv_log_function_set([](gpointer, const char* text) { std::printf("log %s\n", text); }, nullptr, nullptr);
  trv::energy_module::nonbonded_contacts(mdl);
  std::filesystem::current_path(argv[2]);
  trv::energy_module::kplt_nonbonded_contacts(mdl);
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  trv_model_free(model);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return 0;
}
