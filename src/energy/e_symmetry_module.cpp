// The symmetry term (see e_symmetry_module.hpp).
#include "energy/e_symmetry_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>

namespace trv::e_symmetry_module {

namespace {

constexpr std::string_view tag = "e_symmetry";

// Entries first..last of segment s (the last segment runs to natmsym).
struct segment {
  int first, last;
};
// Segment s starts at isegsym(s) and ends one entry before the next segment's start; the last
// segment ends at natmsym. For example, isegsym = {1, 4}, nsegsym 2 and natmsym 6 give the entries
// 1..3 and 4..6.
segment entries_of(const symmetry& sym, int s)
{
  return {sym.isegsym(s), s < sym.nsegsym ? sym.isegsym(s + 1) - 1 : sym.natmsym};
}

void check_definition(const symmetry& sym, int n_all)
{
  for (int s = 1; s <= sym.nsegsym; ++s) {
    const segment seg = entries_of(sym, s);
    // Only a segment's start is range-checked. Its end is limited by natmsym in the loops below
    // instead.
    if (seg.first < 1 || seg.first > sym.natmsym) {
      io_routines::wrtmsg_fail(214, tag, {.I = {seg.first, 1, sym.natmsym}});
    }
    // The bound m <= natmsym keeps the check inside the entry table even when a segment's computed
    // end runs past it.
    for (int m = seg.first; m <= seg.last && m <= sym.natmsym; ++m) {
      for (int atom : {sym.iatsym1(m), sym.iatsym2(m)}) {
        if (atom < 1 || atom > n_all) io_routines::wrtmsg_fail(596, tag, {.I = {atom, n_all}});
      }
    }
  }
}

float distance(const float* x, const float* y, const float* z, int i, int j)
{
  return algebra_routines::dist1(x[i - 1], y[i - 1], z[i - 1], x[j - 1], y[j - 1], z[j - 1]);
}

// Adds f (r(i) - r(j)) to atom i and subtracts it from atom j.
void add_pair(const float* x, const float* y, const float* z, const form_support::gradient& grad, int i, int j,
              float f)
{
  const float gx = f * (x[i - 1] - x[j - 1]), gy = f * (y[i - 1] - y[j - 1]), gz = f * (z[i - 1] - z[j - 1]);
  grad.dx[i - 1] += gx;
  grad.dy[i - 1] += gy;
  grad.dz[i - 1] += gz;
  grad.dx[j - 1] -= gx;
  grad.dy[j - 1] -= gy;
  grad.dz[j - 1] -= gz;
}

}  // namespace

float e_symmetry(bool deriv, const symmetry& sym, const float* x, const float* y, const float* z,
                 const form_support::gradient& grad, int n_all, float scale)
{
  // This runs before check_definition, so a zero scale or an empty definition is never validated.
  if (scale == 0.0f || sym.nsegsym < 1) return 0.0f;
  check_definition(sym, n_all);
  float energy = 0.0f;
  for (int s = 1; s <= sym.nsegsym; ++s) {
    const segment seg = entries_of(sym, s);
    const int last = std::min(seg.last, sym.natmsym);
    // Each entry m is paired only with later entries n of the same segment, so every pair counts
    // once. A segment of one entry adds nothing.
    for (int m = seg.first; m < last; ++m) {
      const int a = sym.iatsym1(m), c = sym.iatsym2(m);
      const float wm = sym.wghsym(m);
      for (int n = m + 1; n <= last; ++n) {
        const int b = sym.iatsym1(n), d = sym.iatsym2(n);
        const float da = distance(x, y, z, a, b), db = distance(x, y, z, c, d);
        const float diff = da - db, ww = wm * sym.wghsym(n);
        // For weights 1 and 1, dA = 5 and dB = 3, this adds scale * 4.
        energy += scale * ww * diff * diff;
        if (!deriv) continue;
        // dE/d(dA) is scale * 2 ww diff, and d(dA)/dr(a) is (r(a) - r(b)) / dA. Dividing by the
        // distance therefore gives add_pair's factor. The B pair gets the opposite sign because dB
        // enters the difference negatively.
        const float g = 2.0f * ww * diff;
        add_pair(x, y, z, grad, a, b, algebra_routines::divide2(scale * g, da));
        add_pair(x, y, z, grad, c, d, algebra_routines::divide2(-scale * g, db));
      }
    }
  }
  return energy;
}

}  // namespace trv::e_symmetry_module
