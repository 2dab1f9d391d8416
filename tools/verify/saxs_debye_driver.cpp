// Model SAXS profile and chi gradient of a PDB file through the library,
// for saxs_debye_check.py. Arguments: pdb, rho_solv, lookup (0/1), output
// profile file, and optionally a measured profile file ("-" for none) and
// the number of s points over 0..0.5 (101 when not given). With a measured
// file, after fitting the scale, one line per atom "gx gy gz" of the chi
// gradient (reciprocal, no roll-off) goes to standard output.
#include "driver_support.hpp"

#include "objects/memory_saxsdata.hpp"
#include "saxs/saxs_routines.hpp"

#include <tarvesse/saxs.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  if (argc < 5) return 2;
  verify::start_silently();
  int ierr = 0;
  void* libs = verify::read_residue_types();
  void* io = trv_io_data_new();
  void* mdl = verify::read_pdb_model(argv[1], io, libs);
  const trv_model* m = static_cast<const trv_model*>(mdl);
  const int n = m->cd.natm;
  std::vector<int> atoms(static_cast<std::size_t>(n));
  for (int a = 0; a < n; ++a) atoms[static_cast<std::size_t>(a)] = a + 1;
  void* saxs = trv_saxsdata_new();
  const int ns = argc > 6 ? std::atoi(argv[6]) : 101;
  trv_saxs_ini(saxs, mdl, atoms.data(), n, 0.0, 0.5, ns, ns, 15, "allh", "${LIB}/saxs_atoms.lib", "unity", 0.0, 0.0,
               0.5, "reciprocal", std::atof(argv[2]), std::atoi(argv[3]), 200, 0.5, 50, 1.0, 0, 0, 0, 0, 0, &ierr);
  verify::check(ierr, "trv_saxs_ini");
  trv_saxs_intens(mdl, saxs, argv[4], 0, &ierr);
  verify::check(ierr, "trv_saxs_intens");
  if (argc > 5 && std::string(argv[5]) != "-") {
    trv_saxs_read(saxs, argv[5], &ierr);
    verify::check(ierr, "trv_saxs_read");
    trv::saxsdata& sx = *static_cast<trv::saxsdata*>(saxs);
    int status = 0;
    std::vector<double> x(static_cast<std::size_t>(n)), y(x), z(x);
    const float* fx = static_cast<const float*>(m->cd.x.desc.base);
    const float* fy = static_cast<const float*>(m->cd.y.desc.base);
    const float* fz = static_cast<const float*>(m->cd.z.desc.base);
    for (int a = 0; a < n; ++a) x[a] = fx[a], y[a] = fy[a], z[a] = fz[a];
    trv::saxs_routines::saxs_computeis(sx, x.data(), y.data(), z.data(), n, n, atoms.data(), status);
    verify::check(status, "saxs_computeis");
    int lo = 1, hi = 0;
    trv::saxs_routines::saxs_bandpass2i(sx, lo, hi);
    sx.chi = trv::saxs_routines::saxs_chi(sx, lo, hi);
    std::printf("scale %.17g\n", sx.scale);
    std::vector<double> deltai(static_cast<std::size_t>(sx.maxns), 0.0);
    for (int i = lo; i <= hi; ++i) deltai[i - 1] = sx.w_s(i) * sx.w_s(i) * (sx.int_exp(i) - sx.intensity(i));
    for (int a = 1; a <= n; ++a) {
      double g[3] = {0, 0, 0};
      trv::saxs_routines::saxs_chi_deriv(sx, a, g[0], g[1], g[2], x.data(), y.data(), z.data(), n, n, atoms.data(), lo,
                                         hi, deltai.data(), status);
      std::printf("%.17g %.17g %.17g\n", g[0], g[1], g[2]);
    }
  }
  trv_saxsdata_free(saxs);
  trv_model_free(mdl);
  trv_io_data_free(io);
  trv_libraries_free(libs);
  return 0;
}
