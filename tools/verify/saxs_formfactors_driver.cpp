// Prints the all-atom form-factor rows that the library reads from a
// form-factor file (solvent density 0) on the grid s = 0, 0.01, ..., 1.0:
// one line per s point, "s f_1 ... f_n" for rows 1..n. Used by
// saxs_formfactors_check.py. Arguments: file, number of rows.
#include "objects/memory_array.hpp"
#include "objects/memory_saxsdata.hpp"
#include "saxs/saxs_routines.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
  if (argc != 3) return 2;
  const int rows = std::atoi(argv[2]);
  trv::saxsdata sx;
  sx.ns = sx.maxns = 101;
  sx.natomtyp = rows;
  sx.rho_solv = 0.0;
  sx.formfactor_file = argv[1];
  trv::memory_array::alloc1real8(sx.s, 1, 101, false, "driver", "s");
  trv::memory_array::alloc2real8(sx.formfactor, 1, rows + 1, 1, 101, false, "driver", "formfactor");
  for (int i = 1; i <= 101; ++i) sx.s(i) = 0.01 * (i - 1);
  if (trv::saxs_routines::saxs_formallatm(sx) != 0) return 1;
  for (int i = 1; i <= 101; ++i) {
    std::printf("%.17g", sx.s(i));
    for (int t = 1; t <= rows; ++t) std::printf(" %.17g", sx.formfactor(t, i));
    std::printf("\n");
  }
  return 0;
}
