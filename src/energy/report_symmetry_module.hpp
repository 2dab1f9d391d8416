// The symmetry report: the pairs of equivalent atom pairs of a model's
// symmetry definition whose distances differ by more than a cut-off, with
// their weights, both distances, the difference and its energy term.
//
//   report_symmetry_module::report_symmetry(mdl, mdl.sym, 0.5f);
#pragma once

#include "objects/memory_model.hpp"
#include "objects/memory_symmetry.hpp"

namespace trv::report_symmetry_module {

// Logs at output level the head (with the cut-off), then, segment by
// segment and for every two entries a < b of a segment, the row
// (Atm1A Atm2A Atm1B Atm2B WghA WghB DistA DistB Diff Term) of each pair
// with |Diff| strictly above `cutoff`: DistA = |r(iatsym1(a)) -
// r(iatsym1(b))|, DistB the same over iatsym2, Diff = DistA - DistB and
// Term = Diff^2 wghsym(a) wghsym(b), the pair's share of the symmetry term
// before its scale. A segment whose first entry lies outside 1..natmsym,
// or an entry naming an atom outside 1..natmtot, gets warning 813 and
// takes part in no row; the report goes on. Reads the model only.
void report_symmetry(const model& mdl, const symmetry& sym, float cutoff);

}  // namespace trv::report_symmetry_module
