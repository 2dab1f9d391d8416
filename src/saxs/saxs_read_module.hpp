// Readers of measured SAXS data into a set-up `saxsdata`: the intensity
// file (s, I(s), optional error; the file's s values replace the grid, the
// weights are divided by the errors and the weighted norm over the band is
// stored) and the distance-distribution file (r, P(r), optional error).
//
// Both count the data lines in a first pass and return to where they
// started (a stream handle without positions fails), then read at most
// four words a line as single-precision numbers. A file without data
// lines is refused (991) and more lines than `maxs` (intensity) is the
// two log lines; both leave the record as it was. An unreadable number
// is message 988 naming the line; the points before it keep their values.
#pragma once

#include <tarvesse/file.h>

namespace trv {
struct saxsdata;
}  // namespace trv

namespace trv::saxs_read_module {

void saxs_read(saxsdata& sx, trv_file* fh, int& ierr);

}  // namespace trv::saxs_read_module

namespace trv::saxs_pr_read_module {

void saxs_pr_read(saxsdata& sx, trv_file* fh, int& ierr);

}  // namespace trv::saxs_pr_read_module
