// Framework predicates, the framework break test and the vertical report.
#include "alignment/structure/compare_framework.hpp"

#include "numerics/algebra_routines.hpp"
#include "runtime/log_routines.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace trv::compare_routines {
namespace {

// printf of one cell into `line`.
template <class... Args>
void append_formatted(std::string& line, const char* fmt, Args... args)
{
  // The buffer holds 63 characters plus the terminator. snprintf returns the length it wanted, so
  // the clamp appends only what was actually written: at most 63 characters of a longer cell, and
  // nothing when it returns a negative error value.
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
  line.append(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

// One log line with its trailing blanks kept, so every line of the report
// has the same width.
void log_whole_line(const std::string& line)
{
  // The GString is built from the data pointer and the explicit size. It is freed with its
  // character data right after logging, so nothing outlives the call.
  GString* text = g_string_new_len(line.data(), static_cast<gssize>(line.size()));
  log_routines::logout_dstr(text);
  g_string_free(text, TRUE);
}

std::string vertaln_separator(std::int32_t n)
{
  // The "# " prefix plus 7 n + 17 signs gives 7 n + 19 characters, the width of the 19-character
  // column prefix plus one 7-character cell per entry. The max keeps a negative n from forming a
  // negative length; for example, n = -3 gives 0 signs.
  return "# " + std::string(static_cast<std::size_t>(std::max(0, 7 * n + 17)), '=');
}

}  // namespace

// ialn is read as (position, entry), so ld is not needed. With n < 1 the loop never runs and the
// result is true.
bool allhere(std::int32_t p, const Array<std::int32_t, 2>& ialn, std::int32_t ld, std::int32_t n)
{
  (void)ld;
  for (std::int32_t k = 1; k <= n; ++k)
    if (ialn(p, k) < 1) return false;
  return true;
}

// This is the mirror of allhere. It stops at the first entry with a residue index of 1 or more,
// and with n < 1 nothing is found.
bool onehere(std::int32_t p, const Array<std::int32_t, 2>& ialn, std::int32_t ld, std::int32_t n)
{
  (void)ld;
  for (std::int32_t k = 1; k <= n; ++k)
    if (ialn(p, k) >= 1) return true;
  return false;
}

// positions[i - 1] is residue i and positions[i - 2] is residue i - 1. Example with positions {4,
// 5, 8}: i = 2 gives 5 - 4 = 1, so no break; i = 3 gives 8 - 5 = 3, so a break.
bool frwbrk(std::span<const std::int32_t> positions, std::int32_t i)
{
  if (i <= 1) return true;
  const auto r = static_cast<std::size_t>(i - 1);
  return positions[r] - positions[r - 1] > 1;
}

void make_vertaln_separator(dstr text, std::int32_t n)
{
  const std::string line = vertaln_separator(n);
  g_string_assign(text, line.c_str());
}

void wrvertaln(std::int32_t n, const alignment& aln, std::int32_t f, const Array<structure, 1>& struc)
{
  log_routines::logout(
      "# Sequence alignment of the structurally conserved regions\n"
      "# [average distance and standard deviation are with respect\n"
      "#  to the framework (i.e., average structure)]\n"
      "#");

  // The 19-character prefix lines up with each row's "%4d " (5) + two "%5.3f " (12) + marker +
  // blank. It also lines up with the 12-character "NO SEL ATMS " replacement.
  std::string line = "#  N av ds st dv   ";
  for (std::int32_t j = 1; j <= n; ++j) {
    const char* code = aln.alnseq(j).code;
    // Each code is cut to 6 characters and padded, then gets a blank, so every column cell is 7
    // wide like the row cells below it.
    std::string cell = code != nullptr ? std::string(code).substr(0, 6) : std::string();
    cell.resize(6, ' ');
    line += cell + ' ';
  }
  log_whole_line(line);

  const std::string separator = vertaln_separator(n);
  const std::int32_t nres = aln.seq(f).nres;
  const structure& frw = struc(f);
  std::vector<float> distances;
  distances.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (std::int32_t i = 1; i <= nres; ++i) {
    // p is the alignment position of framework residue i. The separator test is the same break
    // rule as frwbrk, but it reads invaln directly instead of a positions span.
    const std::int32_t p = aln.invaln(i, f);
    if (i == 1 || p - aln.invaln(i - 1, f) > 1) log_routines::logout(separator);

    // The vector is reused for every residue and refilled only by entries that have both a residue
    // and a representative atom at p.
    distances.clear();
    bool conserved = true;
    for (std::int32_t j = 1; j <= n; ++j) {
      const std::int32_t r = aln.ialn(p, j);
      // The conservation test runs before the gap skip, so gap characters count. One entry with a
      // gap where entry 1 has a residue clears the marker.
      if (aln.caln(p, j)[0] != aln.caln(p, 1)[0]) conserved = false;
      if (r < 1) continue;
      const structure& s = struc(j);
      const std::int32_t a = s.idsta1(r);
      if (a < 1) continue;
      // Framework residue i is point i of its own coordinates, so the entry atom is measured
      // against frw.cd at index i.
      distances.push_back(algebra_routines::dist1(s.cd.x(a), s.cd.y(a), s.cd.z(a), frw.cd.x(i), frw.cd.y(i),
                                                  frw.cd.z(i)));
    }

    line.clear();
    append_formatted(line, "%4d ", i);
    if (!distances.empty()) {
      const int count = static_cast<int>(distances.size());
      // Mean and deviation are taken over the same count values. The empty case is handled
      // separately, so both functions always get at least one distance.
      append_formatted(line, "%5.3f ", static_cast<double>(algebra_routines::aver1(distances.data(), count)));
      append_formatted(line, "%5.3f ", static_cast<double>(algebra_routines::rmsq5(distances.data(), count)));
    } else {
      line += "NO SEL ATMS ";
    }
    line += conserved ? '*' : ' ';
    line += ' ';
    for (std::int32_t j = 1; j <= n; ++j) {
      const std::int32_t r = aln.ialn(p, j);
      // Every cell starts with the alignment character. A gap cell adds 6 blanks, and a residue
      // cell adds "%4d", the insertion code and a blank, so both stay 7 wide.
      line += aln.caln(p, j)[0];
      if (r < 1) {
        line += "      ";
        continue;
      }
      const coordinates& cd = struc(j).cd;
      append_formatted(line, "%4d", cd.resnum(r));
      line += cd.inscode(r)[0];
      line += ' ';
    }
    log_whole_line(line);
  }
  // This closing separator ends the last stretch; the loop prints separators only before
  // stretches.
  log_routines::logout(separator);
}

}  // namespace trv::compare_routines
