// The numbered text units of the legacy command language.
#include "runtime/legacy_units.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/file_names.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace trv::legacy_units {
namespace {

struct unit_slot {
  trv_file* fh = nullptr;
  std::fpos_t next_read{};  // where the next read starts
};

std::array<unit_slot, last_unit - first_unit + 1> units;

unit_slot& slot_of(int unit) { return units[static_cast<std::size_t>(unit - first_unit)]; }

bool in_range(int unit) { return unit >= first_unit && unit <= last_unit; }

// The connected slot of the unit: 554 outside the range, 553 when nothing
// is connected.
unit_slot& connected_slot(int unit, std::string_view routine)
{
  check_unit_range(unit, routine);
  unit_slot& slot = slot_of(unit);
  if (!slot.fh) io_routines::wrtmsg_fail(553, routine, {.I = {unit}});
  return slot;
}

[[noreturn]] void position_failed(const trv_file& fh)
{
  const int err = errno;
  const std::string name(fh.display_name());
  trv_logerror("legacy_units", TRV_IO_ERROR, "Cannot position file %s: %s", name.c_str(), g_strerror(err));
  fail();
}

// Lines of the file from its start, each whole line once, a last line
// without a line end included. Long lines are read in pieces, so nothing
// is held whole and nothing is reported as cut.
int count_lines(trv_file* fh)
{
  FixedText<4096> piece;
  int lines = 0;
  bool open_line = false;
  while (readlinef_(fh, piece, false)) {
    open_line = fh->partly_read;
    if (!open_line) ++lines;
  }
  if (open_line) ++lines;
  return lines;
}

}  // namespace

void check_unit_range(int unit, std::string_view routine)
{
  if (!in_range(unit)) io_routines::wrtmsg_fail(554, routine, {.I = {unit}});
}

int connect_unit(int unit, std::string_view name, std::string_view status, std::string_view access,
                 std::string_view action)
{
  constexpr std::string_view routine = "openf5";
  check_unit_range(unit, routine);
  io_routines::wrtmsg(224, routine, {.I = {unit}, .S = {status, access, name}});
  const bool exists = expanded_name_exists(expand_file_name(rtrim_blanks(name)));
  if (!exists && string_routines::strgin(status, "OLD")) io_routines::wrtmsg_fail(225, routine, {.S = {name}});
  if (exists && string_routines::strgin(status, "NEW")) io_routines::wrtmsg_fail(226, routine, {.S = {name}});

  const bool read_only = string_routines::strgin(action, "READ");
  trv_file* fh = nullptr;
  if (flag_of([&] { fh = openf_(name, read_only ? "r" : "a+"); }) != 0)
    io_routines::wrtmsg_fail(228, routine, {.S = {name}});
  int lines = 0;
  std::fpos_t start{};
  const int failed = flag_of([&] {
    lines = count_lines(fh);
    rewindf_(fh);
    if (std::fgetpos(fh->stream, &start) != 0) position_failed(*fh);
  });
  if (failed) {
    int ierr = 1;
    closef_(fh, ierr);
    fail();
  }
  // The earlier connection stays until the new one is complete.
  close_unit(unit);
  unit_slot& slot = slot_of(unit);
  slot.fh = fh;
  slot.next_read = start;
  return lines;
}

std::string read_unit(int unit, std::string_view routine)
{
  unit_slot& slot = connected_slot(unit, routine);
  trv_file* fh = slot.fh;
  if (std::fsetpos(fh->stream, &slot.next_read) != 0) position_failed(*fh);
  FixedText<max_read_length> line;
  if (!readlinef_(fh, line, true)) io_routines::wrtmsg_fail(261, routine, {.S = {fh->display_name()}});
  if (std::fgetpos(fh->stream, &slot.next_read) != 0) position_failed(*fh);
  return line.str();
}

void write_unit(int unit, std::span<const std::string_view> strings, std::string_view routine)
{
  trv_file* fh = connected_slot(unit, routine).fh;
  // Records go to the end: the move also separates earlier reads from the
  // writes, as the C streams require.
  if (std::fseek(fh->stream, 0, SEEK_END) != 0) position_failed(*fh);
  std::string record;
  for (std::size_t k = 0; k < strings.size(); ++k) {
    if (k % max_record_strings == 0 && k > 0) {
      io_routines::writelinef(fh, record);
      record.clear();
    }
    if (k % max_record_strings != 0) record += ' ';
    std::string_view text = rtrim_blanks(strings[k]);
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    record += text;
  }
  io_routines::writelinef(fh, record);
  if (std::fflush(fh->stream) != 0) store_error(*fh, errno);
  iserrorf_(fh);
}

void close_unit(int unit)
{
  if (!in_range(unit)) return;
  unit_slot& slot = slot_of(unit);
  if (!slot.fh) return;
  int ierr = 0;
  closef_(slot.fh, ierr);
}

}  // namespace trv::legacy_units

namespace trv {

void openf5_(int unit, std::string_view name, std::string_view status, std::string_view access,
             std::string_view action)
{
  legacy_units::connect_unit(unit, name, status, access, action);
}

}  // namespace trv
