// Reading parameter files: force-field parameters by atom type into the
// `parameters` of a `libraries` record, and tabulated terms between atom
// classes (MODE rows) into a `group_restraints` record.
//
// A parameter file in the CHARMM layout, force constant before reference
// value (angles in degrees):
//
//   * title                                   ignored, as are empty lines
//   BOND                                      section headers: the first four
//   C    C     600.000  1.3350                characters of the first word, from
//   ANGL                                      BOND; ANGL THET; DIHE PHI;
//   CA   CA   CA    40.000  120.00            IMPR IMPH; NBON NONB; MRFP; MODE;
//   DIHE                                      NBFI; HBON; END (case-sensitive)
//   NH1  CT1  C    N      0.4000  1   0.00    Kchi, multiplicity, delta
//   IMPR
//   O    X    X    C    120.0000  0   0.00    Kpsi, integer column, psi0
//   NONBONDED -                               a header ending in "-" drops up to
//     nbxmod 5 ...                            three continuation lines
//   C    0.0   -0.110  2.000                  type, unused word, emin, rmin/2
//   N    0.0   -0.200  1.850  -0.0001  1.850  and the 1-4 pair values when given
//   MOD5                                      MODE rows, converted to splines
//   row 10 3 1 31 2 9 1  ca cb  1 0 2 1 0 0  2.0 0.5 1.0
//   END                                       stops reading
//
// Text from "!" on is a comment; words are separated by blanks. Type names
// are kept as written, cut to 4 characters. Entries are appended (a second
// file adds to the first; nothing is merged); a NONB line sets the values
// of an atom type of the libraries record (its radii library).
//
// A MODE row: an unused word, the seven integers of a restraint's block
// (form, grid points n, feature, group, class count c, parameter count m,
// feature count), c class names of the atom classes of the record, then m
// reals: the spline header (kind, lower end, upper end, spacing, two end
// slopes) and the n grid values. Every row needs m = 6 + n, 2 or more grid
// points, a positive spacing, a range that fits the grid, and for a closed
// row (kind below 0) an upper end above the lower one. After a MOD5 header
// a form-10 row gets its second derivatives and end slopes
// (spline_restraints_module::tospl), 6 + 2n parameters in all. A row of two
// classes is the term of that pair (both orders; a later row replaces an
// earlier one with message 258), any other row the term of its last class.
//
// Failures write their numbered message and throw trv::Failure; what was
// read before the failing line stays, nothing of that line is kept.
#pragma once

#include "objects/memory_group_restraints.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/trv_file.hpp"

namespace trv::read_parameters_module {

// Reads the open file to its END header or its end (neither opens nor
// closes it). Parameter sections (MRFP, NBFI and HBON included) are data
// only when `accept_parameters`, MODE rows only when `accept_mode`; a data
// line elsewhere is message 233. Message 232 closes a successful read.
void read_parameters(trv_file* fh, parameters& par, group_restraints& gr, bool accept_parameters, bool accept_mode,
                     libraries& libs);

}  // namespace trv::read_parameters_module
