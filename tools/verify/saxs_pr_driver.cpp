// The model P(r) of a PDB file through the library's distance-distribution
// command, for saxs_pr_check.py: "allh", real space, nr 400 bins of
// 0.5 A, rho_solv 0.334, the measured grid equal to the model's; prints
// "k p_r(k)" for every bin. Arguments: pdb, output P(r) file.
#include "driver_support.hpp"

#include <tarvesse/saxs.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
  if (argc < 3) return 2;
  verify::start_silently();
  int ierr = 0;
  void* libs = verify::read_residue_types();
  void* io = trv_io_data_new();
  void* mdl = verify::read_pdb_model(argv[1], io, libs);
  const int n = static_cast<const trv_model*>(mdl)->cd.natm;
  std::vector<int> atoms(static_cast<std::size_t>(n));
  for (int a = 0; a < n; ++a) atoms[static_cast<std::size_t>(a)] = a + 1;
  void* saxs = trv_saxsdata_new();
  trv_saxs_ini(saxs, mdl, atoms.data(), n, 0.0, 0.5, 101, 101, 15, "allh", "${LIB}/saxs_atoms.lib", "unity", 0.0, 0.0,
               0.5, "real", 0.334, 0, 400, 0.5, 400, 0.5, 0, 0, 0, 0, 0, &ierr);
  verify::check(ierr, "trv_saxs_ini");
  trv_saxs_pr(mdl, saxs, argv[2], &ierr);
  verify::check(ierr, "trv_saxs_pr");
  const trv_saxsdata* sx = static_cast<const trv_saxsdata*>(saxs);
  const double* p_r = static_cast<const double*>(sx->p_r.desc.base);
  for (int k = 0; k < sx->nr; ++k) std::printf("%d %.17g\n", k + 1, p_r[k]);
  trv_saxsdata_free(saxs);
  trv_model_free(mdl);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return 0;
}
