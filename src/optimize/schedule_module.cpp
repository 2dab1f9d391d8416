/*
 * Reads, writes and builds optimisation schedules kept in the model's method, rsrrng and scaln
 * arrays, and backs the exported schedule checks. rdsch_io is the one table reader: read_schedule
 * calls it on a schedule file, and make_schedule calls it on the open library once the wanted
 * section header has been found. Both then multiply the factors through scale_steps. make_schedule
 * also cuts the table to the model's residue count and carries the library's final K factor sets
 * onto the kept steps. groups_held bounds every loop over groups, so no caller's group count
 * indexes beyond scaln.
 */
#include "optimize/schedule_module.hpp"

#include "modelio/check_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace trv {

using string_routines::i_str;
using string_routines::str_i;
using string_routines::str_rn2;
namespace {

// Buffer of one step line; longer lines are cut with a warning.
constexpr std::size_t step_line_length = 512;
// Buffer of one line of the schedule library.
constexpr std::size_t library_line_length = 16384;
// A high bound that never ends a schedule cut from the library.
constexpr std::int32_t any_span = 9999;

// The groups a schedule can hold: the caller's count, at most the rows of
// `scaln`.
int groups_held(const model& mdl, int ngroups)
{
  // Negative counts give no groups and counts above extent(1) are cut, e.g. 12 requested with an
  // extent of 10 gives 10.
  return std::clamp(ngroups, 0, static_cast<int>(mdl.scaln.extent(1)));
}

// Only trailing blanks are dropped, so "#  " ends a table but " #" does not.
bool is_end_line(std::string_view line) { return rtrim_blanks(line) == "#"; }

void scale_steps(model& mdl, int ngroups, std::span<const float> scale)
{
  // A scale shorter than the group count leaves the later groups unscaled; the product is applied
  // in place, so a second call compounds it.
  const int n = std::min(groups_held(mdl, ngroups), static_cast<int>(scale.size()));
  for (std::int32_t s = 1; s <= mdl.nstep; ++s)
    for (int t = 1; t <= n; ++t) mdl.scaln(t, s) *= scale[static_cast<std::size_t>(t - 1)];
}

}  // namespace

// ---- Reading --------------------------------------------------------------------

std::int32_t read_schedule_module::round_clamped(float value)
{
  // Clamping in double before the cast keeps the conversion within int32; std::round sends halves
  // away from zero, so 2.5 gives 3 and -2.5 gives -3. rdsch_io rejects NaN before calling.
  constexpr double low = std::numeric_limits<std::int32_t>::min(), high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::round(std::clamp(static_cast<double>(value), low, high)));
}

int read_schedule_module::rdsch_io(trv_file* fh, std::int32_t& count, model& mdl, int ngroups)
{
  const int n = groups_held(mdl, ngroups);
  FixedText<step_line_length> line;
  bool dashes = false;
  // Everything up to the first line whose first character is '-' is header and is skipped; the
  // writer's dash line satisfies this.
  while (readlinef_(fh, line))
    if (line.data()[0] == '-') {
      dashes = true;
      break;
    }
  if (!dashes) {
    io_routines::wrtmsg(221, "rdsch_io");
    return 1;
  }
  // Reset only once the dash line is found, so a file without one leaves the caller's count as it
  // was.
  count = 0;
  std::vector<float> numbers;
  while (readlinef_(fh, line)) {
    const std::string_view text = line.view();
    if (is_end_line(text)) break;
    // Tested before the line is parsed, so the table fails as soon as any step line beyond the
    // limit appears, even a malformed one.
    if (count == max_schedule_steps) {
      io_routines::wrtmsg(223, "rdsch_io", {.I = {count + 1, max_schedule_steps}, .S = {"MAXSCH"}});
      return 1;
    }
    str_rn2(text, numbers);
    const std::int32_t k = count + 1;
    // numbers[0], the step number, is never used; steps are numbered by their order in the table.
    if (numbers.size() < 3 || std::isnan(numbers[1]) || std::isnan(numbers[2])) {
      io_routines::wrtmsg(964, "rdsch_io", {.I = {k}, .S = {trv_file_name_get_(fh)}});
      return 1;
    }
    count = k;
    mdl.method[k - 1] = round_clamped(numbers[1]);
    mdl.rsrrng[k - 1][0] = 0;
    mdl.rsrrng[k - 1][1] = round_clamped(numbers[2]);
    // For a line "3 1 5 0.5 2" with four groups, given is 2: groups 1 and 2 get 0.5 and 2, groups
    // 3 and 4 get 1.0, and message 222 is written. Numbers past the last group are ignored.
    const int given = std::min(static_cast<int>(numbers.size()) - 3, n);
    for (int t = 1; t <= n; ++t) mdl.scaln(t, k) = t <= given ? numbers[static_cast<std::size_t>(t + 2)] : 1.0f;
    if (given < n) io_routines::wrtmsg(222, "rdsch_io", {.I = {k}});
  }
  return 0;
}

void read_schedule_module::read_schedule(std::string_view file, model& mdl, int ngroups,
                                         std::span<const float> scale)
{
  OpenFile fh(file, "r");
  // Starting from nstep means a missing dash line leaves nstep unchanged.
  std::int32_t count = mdl.nstep;
  const int ierr = rdsch_io(fh.get(), count, mdl, ngroups);
  // Stored before fail() so the steps read before an error stay in the model.
  mdl.nstep = count;
  if (ierr) fail();
  if (mdl.nstep > 0) scale_steps(mdl, ngroups, scale);
  fh.close();
}

// ---- Writing --------------------------------------------------------------------

void write_schedule_module::write_schedule(std::string_view file, const model& mdl, int ngroups)
{
  const int n = groups_held(mdl, ngroups);
  OpenFile fh(file, "w");
  std::string line = "# MTH NRNG";
  char field[32];
  for (int t = 1; t <= n; ++t) {
    std::snprintf(field, sizeof field, "%6d", t);
    line += field;
  }
  writetextf_(fh.get(), line);
  endlinef_(fh.get());
  // The dash line is what rdsch_io looks for, so a written file can be read back; factors come
  // back rounded to three decimals, e.g. 0.12345 as 0.123.
  writetextf_(fh.get(), std::string(static_cast<std::size_t>(6 * n + 11), '-'));
  endlinef_(fh.get());
  // A field that does not begin with a blank would fuse with the one before.
  const auto append = [&line](std::string_view text) {
    if (!text.empty() && text.front() != ' ' && line.back() != ' ') line += ' ';
    line += text;
  };
  for (std::int32_t s = 1; s <= mdl.nstep; ++s) {
    line = i_str(s, 2);
    append(i_str(mdl.method[s - 1], 3));
    append(i_str(mdl.rsrrng[s - 1][1], 5));
    // An extra blank separates the range from the factor columns.
    line += ' ';
    for (int t = 1; t <= n; ++t) {
      std::snprintf(field, sizeof field, "%6.3f", static_cast<double>(mdl.scaln(t, s)));
      append(field);
    }
    writetextf_(fh.get(), line);
    endlinef_(fh.get());
  }
  fh.close();
}

// ---- The schedule library -------------------------------------------------------

void make_schedule_module::make_schedule(std::string_view library, int section, model& mdl, int ngroups, int nres,
                                         std::span<const float> scale)
{
  const int n = groups_held(mdl, ngroups);
  OpenFile fh(library, "r");
  // The buffer is viewed at its full length, so substr(10, 2) is always in range, even on a short
  // header line.
  std::vector<char> buffer(library_line_length, ' ');
  int sections = 0, keep = 0;
  bool found = false;
  while (!found && readlinef_(fh.get(), std::span<char>(buffer), true)) {
    const std::string_view line(buffer.data(), buffer.size());
    if (!line.starts_with("#SCHEDULE")) continue;
    // Only header lines are counted; a section of 0 or less never matches, so the whole file is
    // scanned and 965 reports the total found.
    if (++sections != section) continue;
    found = true;
    std::string k;
    // Blanks in the two columns are dropped; two blanks leave K at 0.
    for (char c : line.substr(10, 2))
      if (c != ' ') k += c;
    if (!k.empty() && str_i(k, keep) != 0)
      io_routines::wrtmsg_fail(965, "make_schedule", {.I = {section, sections}, .S = {library}});
  }
  if (!found) io_routines::wrtmsg_fail(965, "make_schedule", {.I = {section, sections}, .S = {library}});
  std::int32_t steps = mdl.nstep;
  // rdsch_io continues right after the section header and skips to that section's dash line; on an
  // error the steps read are kept and the cut, copy and scaling are skipped.
  if (read_schedule_module::rdsch_io(fh.get(), steps, mdl, ngroups) != 0) {
    mdl.nstep = steps;
    fail();
  }
  // Cut at the first step whose range reaches beyond the model.
  mdl.nstep = steps;
  // The first step beyond the model is kept as the last one: with 40 residues and high bounds 4,
  // 10, 50, 9999, nstep becomes 3. A bound of 9999 never cuts.
  for (std::int32_t s = 1; s <= steps; ++s)
    if (mdl.rsrrng[s - 1][1] > nres && mdl.rsrrng[s - 1][1] != any_span) {
      mdl.nstep = s;
      break;
    }
  fh.close();
  // The library's last K steps lend their factors to the last K steps kept,
  // never to the first two.
  for (int k = 0; k < keep; ++k) {
    // With 8 steps read, 5 kept and K 2, step 5 takes step 8's factors and step 4 takes step 7's;
    // method and range stay those of the kept steps.
    const std::int32_t to = mdl.nstep - k, from = steps - k;
    if (to < 3) break;
    for (int t = 1; t <= n; ++t) mdl.scaln(t, to) = mdl.scaln(t, from);
  }
  scale_steps(mdl, ngroups, scale);
}

// ---- Checks behind the exported functions -----------------------------------------

// The step count as the checks see it: the extension may write `nstep`, but
// no step beyond the arrays is ever read.
namespace {
std::int32_t steps_held(const model& mdl) { return std::min(mdl.nstep, max_schedule_steps); }
}  // namespace

model& schedule_routines::model_of_schedule(void* schedule)
{
  // Steps back from the scaln member to the enclosing model with offsetof; valid only when
  // `schedule` really is the scaln of a model.
  return *reinterpret_cast<model*>(static_cast<char*>(schedule) - offsetof(model, scaln));
}

void schedule_routines::update(model& mdl, const std::int32_t requested[2], std::int32_t& low, std::int32_t& high)
{
  // -999 marks a bound to take from the current step; istep is checked before it indexes rsrrng
  // 1-based.
  constexpr std::int32_t undefined = -999;
  if (requested[0] == undefined) {
    if (check_routines::chk_schedule(mdl.istep, steps_held(mdl), "update_schedule") != 0) fail();
    low = mdl.rsrrng[mdl.istep - 1][0];
  } else {
    low = requested[0];
  }
  if (requested[1] == undefined) {
    if (check_routines::chk_schedule(mdl.istep, steps_held(mdl), "update_schedule") != 0) fail();
    high = mdl.rsrrng[mdl.istep - 1][1];
  } else {
    high = requested[1];
  }
}

void schedule_routines::check(model& mdl)
{
  if (check_routines::chk_schedule(mdl.istep, steps_held(mdl), "check_schedule_f") != 0) fail();
}

}  // namespace trv
