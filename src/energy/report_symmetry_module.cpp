// The symmetry report (see report_symmetry_module.hpp).
#include "energy/report_symmetry_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace trv::report_symmetry_module {

namespace {

constexpr std::string_view report_routine = "report_symmetry";

}  // namespace

void report_symmetry(const model& mdl, const symmetry& sym, float cutoff)
{
  std::string head = "\nreport__> Symmetry breaking contribution to -Ln[Molec.pdf]:\n"
                     "          All Diff larger than cutoff are reported: " +
                     format_fields::fixed(cutoff, 10, 5) + "\n\n";
  // Four columns of width 6 and six of width 8 make 24 + 48 = 72 characters, the length of the
  // rule below.
  for (const char* title : {"Atm1A", "Atm2A", "Atm1B", "Atm2B"}) head += format_fields::text(title, 6);
  for (const char* title : {"WghA", "WghB", "DistA", "DistB", "Diff", "Term"}) head += format_fields::text(title, 8);
  head += "\n" + std::string(72, '-');
  log_routines::logout(head);

  const coordinates& cd = mdl.cd;
  const int n_all = cd.natmtot;
  // Entries naming an atom outside the model take part in no row.
  std::vector<char> usable(static_cast<std::size_t>(std::max(sym.natmsym, 0)) + 1, 1);
  // Because usable is tested inside the condition, each bad entry warns once, at its first
  // out-of-range atom. Index 0 of usable is never read.
  for (int m = 1; m <= sym.natmsym; ++m)
    for (const int atom : {sym.iatsym1(m), sym.iatsym2(m)})
      if (usable[static_cast<std::size_t>(m)] && (atom < 1 || atom > n_all)) {
        io_routines::wrtmsg(813, report_routine, {.I = {m, atom, n_all}, .S = {"entry"}});
        usable[static_cast<std::size_t>(m)] = 0;
      }
  const auto distance = [&](int i, int j) {
    return algebra_routines::dist1(cd.x(i), cd.y(i), cd.z(i), cd.x(j), cd.y(j), cd.z(j));
  };

  for (int s = 1; s <= sym.nsegsym; ++s) {
    const int first = sym.isegsym(s);
    if (first < 1 || first > sym.natmsym) {
      io_routines::wrtmsg(813, report_routine, {.I = {s, first, sym.natmsym}, .S = {"segment"}});
      continue;
    }
    // A segment runs to the entry before the next segment's first one, and the last segment runs
    // to natmsym. For example, isegsym(1) = 1, isegsym(2) = 4 and natmsym 6 give entries 1..3 and
    // 4..6.
    const int last = std::min(s < sym.nsegsym ? sym.isegsym(s + 1) - 1 : sym.natmsym, sym.natmsym);
    // a stops before last because b needs a later entry of the same segment; a one-entry segment
    // gives no row.
    for (int a = first; a < last; ++a) {
      if (!usable[static_cast<std::size_t>(a)]) continue;
      for (int b = a + 1; b <= last; ++b) {
        if (!usable[static_cast<std::size_t>(b)]) continue;
        const float dist_a = distance(sym.iatsym1(a), sym.iatsym1(b));
        const float dist_b = distance(sym.iatsym2(a), sym.iatsym2(b));
        const float diff = dist_a - dist_b;
        // Written as a negation so that a NaN difference is skipped too.
        if (!(std::fabs(diff) > cutoff)) continue;
        // Example: Diff 0.8 with weights 1 and 0.5 gives Term 0.64 x 0.5 = 0.32.
        const float term = diff * diff * sym.wghsym(a) * sym.wghsym(b);
        std::string row;
        for (const int atom : {sym.iatsym1(a), sym.iatsym1(b), sym.iatsym2(a), sym.iatsym2(b)})
          row += format_fields::integer(atom, 6);
        for (const float v : {sym.wghsym(a), sym.wghsym(b), dist_a, dist_b, diff, term})
          row += format_fields::fixed(v, 8, 3);
        log_routines::logout(row);
      }
    }
  }
}

}  // namespace trv::report_symmetry_module
