// Numbered messages: composition from the message library and writing at
// the message's level; error-class messages also replace the global error
// record.
//
// A caller names the message by number, gives its own routine name and the
// values for the placeholders:
//
//   io_routines::wrtmsg(224, "openf", {.S = {path}});
//   io_routines::wrtmsg(376, "rdlin", {.I = {2, line, 4}, .S = {file}});
//
// and, where the procedure must fail, io_routines::wrtmsg_fail(...) writes
// the message and then throws trv::Failure (see runtime/failure.hpp).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace trv::io_routines {

// Values for the placeholders @I1..@I5, @R1..@R4, @S1..@S4, @L1..@L4 and the
// arrays @i1..@i3, @r1..@r3, @s1..@s3, @l1..@l3. Absent values leave blank
// columns (I, R, L) or nothing (S and the arrays).
struct msg_values {
  std::array<std::optional<int>, 5> I{};
  std::array<std::optional<float>, 4> R{};
  std::array<std::optional<std::string_view>, 4> S{};
  std::array<std::optional<bool>, 4> L{};
  std::array<std::optional<std::span<const int>>, 3> i{};
  std::array<std::optional<std::span<const float>>, 3> r{};
  std::array<std::optional<std::span<const std::string_view>>, 3> s{};
  std::array<std::optional<std::span<const bool>>, 3> l{};
};

// Composes and writes message `number` (1..1000). An undefined number or a
// number out of range is a programming error and ends the process.
void wrtmsg(int number, std::string_view routine, const msg_values& values = {});

// wrtmsg, then trv::fail().
[[noreturn, gnu::cold]] void wrtmsg_fail(int number, std::string_view routine, const msg_values& values = {});

// True when wrtmsg would write the message (its level's switch is on).
bool wrt_msg(int number);

// 0 for a level outside 1..5, else that level's switch.
int wrt_level(int level);

}  // namespace trv::io_routines
