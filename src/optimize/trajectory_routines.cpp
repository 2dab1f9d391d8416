// DCD trajectory files: the unit table, the record encoder and the three
// calls. Each call composes its records in memory, writes them with one
// fwrite and flushes, so its success is known when it returns.
#include "optimize/trajectory_routines.hpp"

#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib/gstdio.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace trv::trajectory_routines {
namespace {

static_assert(std::numeric_limits<float>::is_iec559, "DCD reals are IEEE real32");

constexpr std::string_view header_routine = "write_traj_header";
constexpr std::string_view set_routine = "write_traj_set";
constexpr std::string_view close_routine = "close_traj";
constexpr std::string_view title = "Trajectory output by TARVESSE";

struct open_trajectory {
  std::FILE* file = nullptr;
  std::string name;
};

// Units first_unit..last_unit, in order.
std::array<open_trajectory, last_unit - first_unit + 1> units;

open_trajectory* slot(int unit)
{
  if (unit < first_unit || unit > last_unit) return nullptr;
  return &units[static_cast<std::size_t>(unit - first_unit)];
}

// The open trajectory of `unit`; message 553 and failure when there is none.
open_trajectory& require_open(int unit, std::string_view routine)
{
  open_trajectory* t = slot(unit);
  if (!t || !t->file) io_routines::wrtmsg_fail(553, routine, {.I = {unit}});
  return *t;
}

// Little-endian records built in memory.
class records {
public:
  void i32(std::int32_t value)
  {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<unsigned char>(bits >> shift));
  }
  void f32(float value) { i32(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value))); }
  void text(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }

  // A record is opened with its payload byte count and closed with it again.
  void open(std::int32_t payload)
  {
    i32(payload);
    payload_ = payload;
  }
  void close() { i32(payload_); }

  // One record of n values of one coordinate: value(k) for k = 1..n.
  template <class Value>
  void coordinate(std::int32_t n, Value value)
  {
    open(4 * n);
    for (std::int32_t k = 1; k <= n; ++k) f32(value(k));
    close();
  }

  const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
  std::vector<unsigned char> bytes_;
  std::int32_t payload_ = 0;
};

// Message 596 at the first free atom outside 1..natm.
void check_free_atoms(std::span<const int> free_atoms, int natm, std::string_view routine)
{
  for (const int atom : free_atoms)
    if (atom < 1 || atom > natm) io_routines::wrtmsg_fail(596, routine, {.I = {atom, natm}});
}

// x, y and z of the free atoms in list order, or of every atom.
void append_frame(records& out, const model& mdl, std::span<const int> free_atoms, bool all_atoms)
{
  const coordinates& cd = mdl.cd;
  const auto n = all_atoms ? cd.natm : static_cast<std::int32_t>(free_atoms.size());
  const auto atom = [&](std::int32_t k) { return all_atoms ? k : free_atoms[static_cast<std::size_t>(k - 1)]; };
  out.coordinate(n, [&](std::int32_t k) { return cd.x(atom(k)); });
  out.coordinate(n, [&](std::int32_t k) { return cd.y(atom(k)); });
  out.coordinate(n, [&](std::int32_t k) { return cd.z(atom(k)); });
}

// Writes the bytes and flushes; message 914 and failure when either fails.
void write_out(open_trajectory& t, const records& out, std::string_view routine)
{
  const auto& bytes = out.bytes();
  errno = 0;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), t.file) == bytes.size() && std::fflush(t.file) == 0;
  if (!ok) {
    const int code = errno != 0 ? errno : EIO;
    io_routines::wrtmsg_fail(914, routine, {.S = {t.name, g_strerror(code)}});
  }
}

}  // namespace

bool is_open(int unit)
{
  const open_trajectory* t = slot(unit);
  return t && t->file;
}

int write_header(const model& mdl, std::string_view file, int interval, std::span<const int> free_atoms,
                 std::int32_t& unit)
{
  unit = 0;
  const std::int32_t natm = mdl.cd.natm;
  const auto nfree = static_cast<std::int32_t>(free_atoms.size());
  const bool all_atoms = nfree >= natm;
  if (!all_atoms) check_free_atoms(free_atoms, natm, header_routine);

  int free_unit = first_unit;
  while (free_unit <= last_unit && is_open(free_unit)) ++free_unit;
  if (free_unit > last_unit) {
    io_routines::wrtmsg(678, header_routine);
    return 0;
  }
  unit = free_unit;

  open_trajectory& t = *slot(unit);
  std::string system_name, reason;
  std::FILE* fp = nullptr;
  int status = EINVAL;
  if (convert_to_filesystem_name(file, system_name, reason)) {
    errno = 0;
    fp = g_fopen(system_name.c_str(), "wb");
    status = errno != 0 ? errno : EIO;
  }
  if (!fp) {
    io_routines::wrtmsg(228, header_routine, {.S = {file}});
    return status;
  }
  t.file = fp;
  t.name.assign(file);

  records out;
  out.open(84);
  out.text("CORD");
  std::array<std::int32_t, 20> control{};
  control[2] = interval;
  control[7] = static_cast<std::int32_t>(3 * std::int64_t{nfree});  // any count: no overflow
  control[8] = natm - nfree;
  control[10] = 2;
  for (const std::int32_t word : control) out.i32(word);
  out.close();

  out.open(84);
  out.i32(1);
  std::string line(title);
  line.resize(80, ' ');
  out.text(line);
  out.close();

  out.open(4);
  out.i32(natm);
  out.close();

  if (!all_atoms) {
    out.open(4 * nfree);
    for (const int atom : free_atoms) out.i32(atom);
    out.close();
  }
  append_frame(out, mdl, free_atoms, true);

  try {
    write_out(t, out, header_routine);
  } catch (const Failure&) {
    std::fclose(t.file);
    t = {};
    throw;
  }
  return 0;
}

void write_set(const model& mdl, std::span<const int> free_atoms, int unit)
{
  open_trajectory& t = require_open(unit, set_routine);
  const bool all_atoms = static_cast<std::int32_t>(free_atoms.size()) >= mdl.cd.natm;
  if (!all_atoms) check_free_atoms(free_atoms, mdl.cd.natm, set_routine);
  records out;
  append_frame(out, mdl, free_atoms, all_atoms);
  write_out(t, out, set_routine);
}

void close(int unit)
{
  open_trajectory& t = require_open(unit, close_routine);
  std::FILE* fp = t.file;
  const std::string name = std::move(t.name);
  t = {};
  errno = 0;
  if (std::fclose(fp) != 0) {
    const int code = errno != 0 ? errno : EIO;
    io_routines::wrtmsg_fail(914, close_routine, {.S = {name, g_strerror(code)}});
  }
}

}  // namespace trv::trajectory_routines
