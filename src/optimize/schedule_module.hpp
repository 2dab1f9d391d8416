// Schedules of optimisation steps: the schedule file (reader and writer), the
// schedule library from which a schedule is cut to a model's size, and the
// checks behind the exported schedule functions.
//
// The schedule is the part of `model` from `scaln` to `istep` (see
// memory_model.hpp). A schedule file is a header that the reader skips, a
// line of dashes, one line per step (step number, method code, high bound of
// the residue-span range, then one scale factor per physical restraint
// group) and optionally a line "#" that ends the table. The low bound of
// every step read is 0. The schedule library holds several such tables, each
// after a line beginning "#SCHEDULE" whose columns 11-12 give K, the number
// of final steps whose scale factors are kept when the schedule is cut.
//
// Failures write their numbered message and throw trv::Failure; the file is
// closed first.
#pragma once

#include "objects/memory_model.hpp"
#include "runtime/trv_file.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::read_schedule_module {

// Reads one step table from the current position of `fh` into the schedule
// of `mdl` (`ngroups` factors per step; missing ones are 1.0, message 222).
// `count` is set to 0 at the dash line and counts the steps read, also when
// the table ends in an error: then the messages are written and 1 returned
// (221 no dash line, `count` untouched; 223 a 51st step, `count` 50; 964 a
// step line with fewer than three numbers, the earlier steps counted).
// Returns 0 on success.
int rdsch_io(trv_file* fh, std::int32_t& count, model& mdl, int ngroups);

// Reads the schedule file `file` into the schedule of `mdl` and multiplies
// every step's factors by `scale` (ngroups values) after a clean read with
// at least one step. `nstep` becomes the step count (also after 223 and
// 964); `istep` stays.
void read_schedule(std::string_view file, model& mdl, int ngroups, std::span<const float> scale);

// Rounds a number of a step line to the nearest integer (halves away from
// zero) after clamping it to the int32 range.
std::int32_t round_clamped(float value);

}  // namespace trv::read_schedule_module

namespace trv::write_schedule_module {

// Writes the schedule of `mdl` (ngroups factors per step) as a schedule
// file. Every field after the step number is preceded by a blank when its
// text does not begin with one, so wide values never fuse.
void write_schedule(std::string_view file, const model& mdl, int ngroups);

}  // namespace trv::write_schedule_module

namespace trv::make_schedule_module {

// Builds the schedule of `mdl` from section `section` (1-based) of the
// schedule library `library` for a model of `nres` residues, then scales it
// by `scale`. A missing section or a K that is not a number is message 965
// with the schedule unchanged; an error in the section's table leaves the
// steps read (see rdsch_io) and skips the cut, the copy and the scaling.
void make_schedule(std::string_view library, int section, model& mdl, int ngroups, int nres,
                   std::span<const float> scale);

}  // namespace trv::make_schedule_module

namespace trv::schedule_routines {

// The model whose schedule part begins at `schedule` (the address of its
// `scaln` member, as the exported functions receive it).
model& model_of_schedule(void* schedule);

// Fills a requested range: a bound of -999 takes the current step's value
// after the step has been checked (message 451, and 452 with failure when
// there are no steps); other bounds pass unchanged.
void update(model& mdl, const std::int32_t requested[2], std::int32_t& low, std::int32_t& high);

// Checks the current step (451; 452 and failure with no steps).
void check(model& mdl);

}  // namespace trv::schedule_routines
