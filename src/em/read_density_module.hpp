// Reading a density map: the command that loads an MRC/CCP4 or XPLOR map
// into a density record with the settings the rest of the EM code reads
// from it, filters it, writes the copy "EM_map.<format word>" and stores
// its sum of squares.
//
// XPLOR text form, read by fixed columns (integers 8 wide, reals 12 wide;
// blanks inside a field ignored, an empty field 0, a real without a decimal
// point read with five implied decimals): an empty line, the title count,
// one title line, NA AMIN AMAX NB BMIN BMAX NC CMIN CMAX, the cell a b c
// alpha beta gamma, "ZYX", then per z section an index line and NA*NB
// values six to a line (value o is x = 1 + o mod NA, y = 1 + o div NA).
// Exactly one title line is read. A non-numeric field is message 861
// naming the file and line; the end of the file before the last value is
// message 261 (EOFError). The grid is sized only after the last value has
// been read (the values wait in file order), and a failure leaves the
// record as it was.
#pragma once

#include "runtime/trv_file.hpp"

#include <span>
#include <string_view>

namespace trv {
struct density;
}

namespace trv::read_density_module {

// Options are parsed in order (format, filter, density type, correlation
// type); the first refusal fails. `filter_values` needs at least two
// values. A resolution, or a voxel size in effect (a given 0 takes the
// file's), that is not positive and finite (924) or that the kernels cannot
// use (921, 922; mrc_files::require_kernel_scales) is refused: given values
// before the record changes, the file's once its header is read. Any
// failure (an option word, the scales, the map file, the copy) leaves the
// whole record as it was: settings, counts, scales, origin, filter values,
// grid, sum of squares and energy, so the map read before scores as it did.
// A read that succeeds drops the density restraint's set-up for the record
// (its normaliser back to 0, the EM state released when tagged to it): the
// restraint refuses to score until the next set-up, which then scores as on
// a record just read from the same file. The filter thresholds
// em_common::val1 and val2 are not put back: every reader of them (the
// threshold filters of a read or a grid search) sets them first.
void read_density(density& map, trv_file* fh, std::string_view em_density_format, int em_map_size,
                  std::string_view filter_type, float voxel_size, float resolution,
                  std::span<const float> filter_values, std::string_view density_type, float origin_x,
                  float origin_y, float origin_z, int use_file_origin, std::string_view ccf_func_type);

// Reads an XPLOR map from an open text handle into the record.
void read_xplor(density& map, trv_file* fh, int em_map_size);

}  // namespace trv::read_density_module
