// Driver of tools/verify/sphere_pick_vs_biopython: reads the PDB file
// argv[1] as a model and prints, per atom, "atom chain resnum name x y z";
// then, for every central atom index of argv[3..] and the radius argv[2],
// the atoms that a SPHERE pick (by INDEX, every atom a candidate, every
// residue and atom type, no slab limit) selects, as "pick CENTRE: a b c".
// Any failure prints its error record and ends with status 1.
#include "driver_support.hpp"

#include <tarvesse.h>
#include <tarvesse/legacy.h>
#include <tarvesse/model.h>

#include "objects/memory_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PDB RADIUS CENTRE...\n", argv[0]);
    return 2;
  }
  verify::start_silently();
  int ierr = 0;
  void* libs = verify::read_residue_types();
  void* io = trv_io_data_new();
  void* model = verify::read_pdb_model(argv[1], io, libs);

  const trv::model& mdl = *static_cast<trv::model*>(model);
  for (int a = 1; a <= mdl.cd.natm; ++a) {
    const int r = mdl.cd.iresatm(a);
    int chain = 0;
    for (int c = 1; c <= mdl.seq.nseg; ++c)
      if (mdl.seq.iress1(c) <= r) chain = c;
    const std::string id = chain > 0 ? std::string(mdl.seq.segid(chain).view()) : std::string();
    std::printf("atom %s %d %s %.3f %.3f %.3f\n", id.empty() ? "_" : id.c_str(), mdl.cd.resnum(r),
                std::string(mdl.cd.atmnam(a).view()).c_str(), mdl.cd.x(a), mdl.cd.y(a), mdl.cd.z(a));
  }
  const float radius = std::strtof(argv[2], nullptr);
  static const float slab[5] = {-1.0e6f, 1.0e6f, 0.0f, 0.0f, 0.0f};
  for (int k = 3; k < argc; ++k) {
    int* picked = nullptr;
    int npicked = 0;
    trv_top_pick_atoms(model, nullptr, libs, nullptr, 0, &picked, &npicked, radius, "INDEX", argv[k], "ALL", "ALL", "",
                       slab, "SPHERE", "INITIALIZE", "", "", "ALL", 0, 0, 0, 0, &ierr);
    verify::check(ierr, "trv_top_pick_atoms");
    std::printf("pick %s:", argv[k]);
    for (int i = 0; i < npicked; ++i) std::printf(" %d", picked[i]);
    std::printf("\n");
    g_free(picked);
  }
  trv_model_free(model);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return 0;
}
