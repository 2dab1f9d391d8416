// Pseudo atoms of a model (see pseudo_atoms_routines.hpp).
#include "energy/pseudo_atoms_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>

namespace trv::pseudo_atoms_routines {

namespace {

// Atoms of capacity added beyond the need when the per-atom arrays grow.
constexpr std::int32_t atom_slack = 20;
// Free saved values an update needs, and the room psdsv grows by.
constexpr std::int32_t saved_need = 8, saved_slack = 40;

// Factors of the constructions.
constexpr float pch2_factor = 0.57721645f, vch2_normal = 0.8165912f, pch31_factor = 0.33333334f,
                pch32_factor = -1.0758121f;

// The residue of the first defining atom of pseudo atom k; 0 when the
// definition names no real atom of the model.
std::int32_t residue_of_definition(const model& mdl, std::int32_t k)
{
  // Returns 0 for an empty definition, a start outside 1..nindpsd, or a first defining atom that
  // is not real.
  const pseudo_atoms& psd = mdl.psd;
  const std::int32_t first = psd.ipsd(k);
  if (psd.npsdef(k) < 1 || first < 1 || first > psd.nindpsd) return 0;
  const std::int32_t atom = psd.indpsd(first);
  return atom >= 1 && atom <= mdl.cd.natm ? mdl.cd.iresatm(atom) : 0;
}

// The defining atoms of pseudo atom k (checked to lie in the pool).
std::span<const int> defining_atoms(const pseudo_atoms& psd, int k)
{
  const int n = psd.npsdef(k);
  if (n < 1) return {};
  // Relies on the start having been range-checked by check_pseudo_atom; a count below 1 gives an
  // empty span.
  return {&psd.indpsd(psd.ipsd(k)), static_cast<std::size_t>(n)};
}

// Fails with 844 when a construction vector is too short to give a
// direction.
void require_direction(const construction& v, int k, int u)
{
  // Written as a negated comparison so that a NaN length also fails.
  if (!(v.length >= shortest_vector)) {
    io_routines::wrtmsg_fail(844, "update_pseudo_position", {.I = {k, u}, .R = {v.length}});
  }
}

construction with_length(float vx, float vy, float vz)
{
  return {vx, vy, vz, std::sqrt(vx * vx + vy * vy + vz * vz)};
}

// The saved values of an s-construction: s_x, s_y, s_z, |s|.
void save(pseudo_atoms& psd, const construction& v)
{
  // Appends four values at npsdsv+1..npsdsv+4; room must already exist, which
  // update_pseudo_position ensures before any construction.
  const int first = psd.npsdsv + 1;
  psd.psdsv(first) = v.x;
  psd.psdsv(first + 1) = v.y;
  psd.psdsv(first + 2) = v.z;
  psd.psdsv(first + 3) = v.length;
  psd.npsdsv += 4;
}

// Position a + (L/|s|) s for the constructions of one vector.
void place_on_s(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k,
                const construction& s, float factor)
{
  require_direction(s, k, u);
  // Dividing by |s| makes the offset exactly factor long: |s| = 2 with factor 1 gives f = 0.5 and
  // an offset of length 1 along s.
  updtsv(x, y, z, u, defining[0], factor / s.length, s, psd, k);
}

// Column-major, like every mat3x3 here: element (i, j) sits at i + 3j.
constexpr mat3x3 identity = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// (|v|^2 I - v v^T) / |v|^3 from saved v and |v|.
mat3x3 projector(std::span<const float, 4> saved)
{
  // The entries (δij n² − v_i v_j)/n³ form the derivative of v/|v| with respect to v; for v =
  // (1,0,0) the diagonal is (0, 1, 1).
  const float n = saved[3], inv3 = 1.0f / (n * n * n);
  mat3x3 m{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      m[static_cast<std::size_t>(i + 3 * j)] = ((i == j ? n * n : 0.0f) - saved[static_cast<std::size_t>(i)] *
                                                                              saved[static_cast<std::size_t>(j)]) *
                                               inv3;
    }
  }
  return m;
}

// The hand-on of a + L s/|s| with s = c_a a - (the other atoms).
void hand_on_s(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved,
               float factor, float central_coefficient)
{
  const float gx = grad.dx[u - 1], gy = grad.dy[u - 1], gz = grad.dz[u - 1];
  // Because s = c·a − (the others), moving the central atom changes u by I + factor·c·P and moving
  // any other atom by −factor·P.
  const factor_matrices j = pmatrices(factor, central_coefficient, saved);
  derv(j.central, gx, gy, gz, grad, defining[0]);
  for (std::size_t m = 1; m < defining.size(); ++m) derv(j.other, gx, gy, gz, grad, defining[m]);
}

}  // namespace

// ---- Definitions ---------------------------------------------------------------

int defining_count(int kind)
{
  // Zero marks the centre kind, which takes any count of at least one; −1 marks an unknown kind.
  switch (kind) {
  case kind_centre: return 0;
  case kind_vch1: return 4;
  case kind_pch31: return 2;
  case kind_vch1a:
  case kind_pch2:
  case kind_vch2:
  case kind_pch32: return 3;
  default: return -1;
  }
}

int check_definition(int kind, std::span<const int> defining, int n_real, int number, std::string_view routine)
{
  const int need = defining_count(kind);
  const int count = static_cast<int>(defining.size());
  if (need < 0) {
    io_routines::wrtmsg(235, routine, {.I = {kind}});
    return 1;
  }
  // Example: a vch1 definition with 3 atoms writes 843 with (number, kind, 3); the checks stop at
  // the first problem found.
  if (need == 0 ? count < 1 : count != need) {
    io_routines::wrtmsg(843, routine, {.I = {number, kind, count}});
    return 1;
  }
  for (int atom : defining) {
    // Defining atoms must be real atoms, so one pseudo atom can never be defined from another.
    if (atom < 1 || atom > n_real) {
      io_routines::wrtmsg(333, routine, {.I = {atom, number}});
      return 1;
    }
  }
  return 0;
}

int check_pseudo_atom(const pseudo_atoms& psd, int k, int n_real, std::string_view routine)
{
  const int n = psd.npsdef(k), first = psd.ipsd(k);
  // The start must leave room for all n entries: with nindpsd 10 and n 3 it must lie in 1..8.
  if (n >= 1 && (first < 1 || first > psd.nindpsd - n + 1)) {
    io_routines::wrtmsg(214, routine, {.I = {first, 1, psd.nindpsd - n + 1}});
    return 1;
  }
  if (n < 0) {
    io_routines::wrtmsg(843, routine, {.I = {k, psd.ipstyp(k), n}});
    return 1;
  }
  return check_definition(psd.ipstyp(k), defining_atoms(psd, k), n_real, k, routine);
}

int check_pseudo_atoms(const pseudo_atoms& psd, int n_real, std::string_view routine)
{
  // Stops at the first failing pseudo atom and returns 1.
  for (int k = 1; k <= psd.npsd; ++k) {
    if (check_pseudo_atom(psd, k, n_real, routine) != 0) return 1;
  }
  return 0;
}

// ---- Place in the model ----------------------------------------------------------

void psdjob(model& mdl)
{
  coordinates& cd = mdl.cd;
  const std::int32_t natm = cd.natm;
  const std::int32_t npsd = mdl.psd.npsd;
  // Pseudo atoms take the numbers natm+1..natm+npsd after the real atoms.
  cd.natmtot = natm + npsd;
  if (cd.maxatm < cd.natmtot) {
    // Grows only when too small, leaving 20 spare atoms so that small additions avoid another
    // reallocation.
    cd.maxatm = cd.natmtot + atom_slack;
    alloc_routines::amaxmodel(mdl);
  }
  // The checks write their messages, but psdjob goes on and fills the entries of every pseudo atom
  // either way.
  check_pseudo_atoms(mdl.psd, natm, "psdjob");
  for (std::int32_t k = 1; k <= npsd; ++k) {
    const std::int32_t atom = natm + k;
    cd.iresatm(atom) = residue_of_definition(mdl, k);
    cd.atmnam(atom) = "PSD ";
    cd.element(atom) = "X ";
    mdl.iatttyp(atom) = 0;
  }
}

// ---- Positions ---------------------------------------------------------------------

void pseudo(float* x, float* y, float* z, int n_real, int n_all, std::span<const int> selected, int n_sel_pseudo,
            pseudo_atoms& psd)
{
  // Saved values are rebuilt from the start on each call, so dpseudo reads those of the latest
  // pseudo call.
  psd.npsdsv = 0;
  // The pseudo atoms are the last n_sel_pseudo entries of the selection (clamped to its size): 10
  // entries with n_sel_pseudo 3 give the last three.
  const std::size_t count = std::min(selected.size(), static_cast<std::size_t>(std::max(n_sel_pseudo, 0)));
  for (int u : selected.last(count)) update_pseudo_position(psd, u, x, y, z, n_real, n_all);
}

void update_pseudo_position(pseudo_atoms& psd, int u, float* x, float* y, float* z, int n_real, int n_all)
{
  constexpr std::string_view tag = "update_pseudo_position";
  // Valid pseudo atoms are n_real+1 up to the smaller of n_all and n_real+npsd.
  const int last = std::min(n_all, n_real + psd.npsd);
  if (u <= n_real || u > last) io_routines::wrtmsg_fail(214, tag, {.I = {u, n_real + 1, last}});
  const int k = u - n_real;
  if (check_pseudo_atom(psd, k, n_real, tag) != 0) fail();
  // Eight free values cover vch2, which saves two blocks of four; when short, the pool grows to
  // npsdsv+40.
  if (psd.npsdsv + saved_need > psd.maxpsdsv) {
    psd.maxpsdsv = psd.npsdsv + saved_slack;
    alloc_routines::amaxpseudo_atoms(psd);
  }
  const std::span<const int> defining = defining_atoms(psd, k);
  switch (psd.ipstyp(k)) {
  // The centre kind saves nothing and sets no ipsdsv entry; dpseudo handles it without saved
  // values.
  case kind_centre: algebra_routines::aver4(x, y, z, defining, x[u - 1], y[u - 1], z[u - 1]); break;
  case kind_vch1: vch1(x, y, z, u, defining, psd, k); break;
  case kind_vch1a: vch1a(x, y, z, u, defining, psd, k); break;
  case kind_pch2: pch2(x, y, z, u, defining, psd, k); break;
  case kind_vch2: vch2(x, y, z, u, defining, psd, k); break;
  case kind_pch31: pch31(x, y, z, u, defining, psd, k); break;
  case kind_pch32: pch32(x, y, z, u, defining, psd, k); break;
  default: io_routines::wrtmsg_fail(235, tag, {.I = {psd.ipstyp(k)}});
  }
}

// s = 3a − b − c − d = 3(a − mean of b, c, d); a = (1,0,0) with the others at the origin gives
// (3,0,0), length 3.
construction gets4(const float* x, const float* y, const float* z, std::span<const int> defining)
{
  const int a = defining[0] - 1, b = defining[1] - 1, c = defining[2] - 1, d = defining[3] - 1;
  return with_length(3.0f * x[a] - x[b] - x[c] - x[d], 3.0f * y[a] - y[b] - y[c] - y[d],
                     3.0f * z[a] - z[b] - z[c] - z[d]);
}

construction gets3(const float* x, const float* y, const float* z, std::span<const int> defining)
{
  const int a = defining[0] - 1, b = defining[1] - 1, c = defining[2] - 1;
  // s = 2a − b − c.
  return with_length(2.0f * x[a] - x[b] - x[c], 2.0f * y[a] - y[b] - y[c], 2.0f * z[a] - z[b] - z[c]);
}

construction gets2(const float* x, const float* y, const float* z, std::span<const int> defining)
{
  const int a = defining[0] - 1, b = defining[1] - 1;
  // s = a − b.
  return with_length(x[a] - x[b], y[a] - y[b], z[a] - z[b]);
}

construction getw3(const float* x, const float* y, const float* z, std::span<const int> defining)
{
  const int a = defining[0] - 1, b = defining[1] - 1, c = defining[2] - 1;
  // w is formed from a − b and a − c; dvch2's hand-on treats it as their cross product.
  construction w;
  algebra_routines::vectr1(x[a] - x[b], y[a] - y[b], z[a] - z[b], x[a] - x[c], y[a] - y[c], z[a] - z[c], w.x, w.y,
                           w.z);
  return with_length(w.x, w.y, w.z);
}

void updtsv(float* x, float* y, float* z, int u, int a, float f, const construction& s, pseudo_atoms& psd, int k)
{
  // Places u at a + f·s, then stores in ipsdsv(k) where s's saved block begins, before save moves
  // npsdsv on.
  x[u - 1] = x[a - 1] + f * s.x;
  y[u - 1] = y[a - 1] + f * s.y;
  z[u - 1] = z[a - 1] + f * s.z;
  psd.ipsdsv(k) = psd.npsdsv + 1;
  save(psd, s);
}

void vch1(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k)
{
  // With factor 1, u sits at distance 1 from the first defining atom along s.
  place_on_s(x, y, z, u, defining, psd, k, gets4(x, y, z, defining), 1.0f);
}

void vch1a(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k)
{
  place_on_s(x, y, z, u, defining, psd, k, gets3(x, y, z, defining), 1.0f);
}

void pch2(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k)
{
  place_on_s(x, y, z, u, defining, psd, k, gets3(x, y, z, defining), pch2_factor);
}

void vch2(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k)
{
  // s is saved first and w second, so ipsdsv(k) points at eight values that dvch2 reads in that
  // same order.
  const construction s = gets3(x, y, z, defining), w = getw3(x, y, z, defining);
  require_direction(s, k, u);
  require_direction(w, k, u);
  updtsv(x, y, z, u, defining[0], pch2_factor / s.length, s, psd, k);
  // Adds a normal offset of length vch2_normal along w to the point already placed on s.
  const float f = vch2_normal / w.length;
  x[u - 1] += f * w.x;
  y[u - 1] += f * w.y;
  z[u - 1] += f * w.z;
  save(psd, w);
}

void pch31(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k)
{
  place_on_s(x, y, z, u, defining, psd, k, gets2(x, y, z, defining), pch31_factor);
}

void pch32(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k)
{
  // A negative factor places u on the side of a opposite to s.
  place_on_s(x, y, z, u, defining, psd, k, gets3(x, y, z, defining), pch32_factor);
}

// ---- Gradient hand-on ----------------------------------------------------------------

void dpseudo(const float* x, const float* y, const float* z, int n_real, const gradient& grad,
             std::span<const int> selected, int n_all, int n_sel_pseudo, const pseudo_atoms& psd)
{
  constexpr std::string_view tag = "dpseudo";
  const int last = std::min(n_all, n_real + psd.npsd);
  // Picks the same trailing entries as pseudo, so each pseudo atom finds the saved block written
  // for it.
  const std::size_t count = std::min(selected.size(), static_cast<std::size_t>(std::max(n_sel_pseudo, 0)));
  for (int u : selected.last(count)) {
    if (u <= n_real || u > last) io_routines::wrtmsg_fail(214, tag, {.I = {u, n_real + 1, last}});
    const int k = u - n_real;
    if (check_pseudo_atom(psd, k, n_real, tag) != 0) fail();
    const int kind = psd.ipstyp(k);
    const std::span<const int> defining = defining_atoms(psd, k);
    if (kind == kind_centre) {
      dpcnt(u, defining, grad);
      continue;
    }
    const int first = psd.ipsdsv(k), nsaved = kind == kind_vch2 ? 8 : 4;
    // The saved block must lie wholly within the values saved so far; vch2 needs eight, the other
    // kinds four.
    if (first < 1 || first > psd.npsdsv - nsaved + 1) {
      io_routines::wrtmsg_fail(214, tag, {.I = {first, 1, psd.npsdsv - nsaved + 1}});
    }
    const float* saved = &psd.psdsv(first);
    const std::span<const float, 4> s(saved, 4);
    switch (kind) {
    case kind_vch1: dvch1(u, defining, grad, s); break;
    case kind_vch1a: dvch1a(u, defining, grad, s); break;
    case kind_pch2: dpch2(u, defining, grad, s); break;
    case kind_vch2: dvch2(x, y, z, u, defining, grad, std::span<const float, 8>(saved, 8)); break;
    case kind_pch31: dpch31(u, defining, grad, s); break;
    case kind_pch32: dpch32(u, defining, grad, s); break;
    default: io_routines::wrtmsg_fail(235, tag, {.I = {kind}});
    }
  }
}

// Yields central = I + factor·c·P and other = −factor·P; vch1 uses factor 1 and c 3, matching s =
// 3a − b − c − d.
factor_matrices pmatrices(float factor, float central_coefficient, std::span<const float, 4> saved)
{
  const mat3x3 m = projector(saved);
  factor_matrices out{identity, {}};
  for (std::size_t e = 0; e < m.size(); ++e) {
    out.central[e] += factor * central_coefficient * m[e];
    out.other[e] = -factor * m[e];
  }
  return out;
}

mat3x3 abcmat(std::span<const float, 4> saved_w, float ex, float ey, float ez)
{
  // Result is vch2_normal·P_w·[e]x, with element (i, j) as the sum over l of P(i,l)·[e]x(l,j).
  const mat3x3 n = projector(saved_w);
  // Columns of the cross-product matrix [e]x: [e]x v = e x v.
  const mat3x3 cross = {0.0f, ez, -ey, -ez, 0.0f, ex, ey, -ex, 0.0f};
  mat3x3 out{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      float sum = 0.0f;
      for (int l = 0; l < 3; ++l) {
        sum += n[static_cast<std::size_t>(i + 3 * l)] * cross[static_cast<std::size_t>(l + 3 * j)];
      }
      out[static_cast<std::size_t>(i + 3 * j)] = vch2_normal * sum;
    }
  }
  return out;
}

void derv(const mat3x3& jacobian, float gx, float gy, float gz, const gradient& grad, int i)
{
  // Column j of J dotted with g is component j of J^T g.
  grad.dx[i - 1] += jacobian[0] * gx + jacobian[1] * gy + jacobian[2] * gz;
  grad.dy[i - 1] += jacobian[3] * gx + jacobian[4] * gy + jacobian[5] * gz;
  grad.dz[i - 1] += jacobian[6] * gx + jacobian[7] * gy + jacobian[8] * gz;
}

// Each of the n defining atoms receives g/n: with four defining atoms each gets a quarter of u's
// gradient.
void dpcnt(int u, std::span<const int> defining, const gradient& grad)
{
  if (defining.empty()) return;
  const float share = 1.0f / static_cast<float>(defining.size());
  const float gx = grad.dx[u - 1] * share, gy = grad.dy[u - 1] * share, gz = grad.dz[u - 1] * share;
  for (int i : defining) {
    grad.dx[i - 1] += gx;
    grad.dy[i - 1] += gy;
    grad.dz[i - 1] += gz;
  }
}

void dvch1(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved)
{
  // Central coefficient 3 matches gets4's s = 3a − b − c − d.
  hand_on_s(u, defining, grad, saved, 1.0f, 3.0f);
}

void dvch1a(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved)
{
  // Coefficient 2 matches gets3's s = 2a − b − c.
  hand_on_s(u, defining, grad, saved, 1.0f, 2.0f);
}

void dpch2(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved)
{
  hand_on_s(u, defining, grad, saved, pch2_factor, 2.0f);
}

void dvch2(const float* x, const float* y, const float* z, int u, std::span<const int> defining, const gradient& grad,
           std::span<const float, 8> saved)
{
  // u's gradient is read once and reused for the normal term, since hand_on_s adds only to the
  // defining atoms.
  const float gx = grad.dx[u - 1], gy = grad.dy[u - 1], gz = grad.dz[u - 1];
  hand_on_s(u, defining, grad, saved.first<4>(), pch2_factor, 2.0f);
  // The normal term: w depends on a through [c - b]x, on b through
  // [a - c]x and on c through [b - a]x.
  const int a = defining[0] - 1, b = defining[1] - 1, c = defining[2] - 1;
  // For defining atom m the pair gives e = p − q in [e]x: c − b for a, a − c for b, b − a for c.
  const int pairs[3][2] = {{c, b}, {a, c}, {b, a}};
  for (std::size_t m = 0; m < 3; ++m) {
    const int p = pairs[m][0], q = pairs[m][1];
    // saved.last<4>() is w's block, saved after s's by vch2.
    const mat3x3 j = abcmat(saved.last<4>(), x[p] - x[q], y[p] - y[q], z[p] - z[q]);
    derv(j, gx, gy, gz, grad, defining[m]);
  }
}

void dpch31(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved)
{
  // Coefficient 1 matches gets2's s = a − b.
  hand_on_s(u, defining, grad, saved, pch31_factor, 1.0f);
}

void dpch32(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved)
{
  // Same s as pch2 (2a − b − c) but with the negative factor of pch32.
  hand_on_s(u, defining, grad, saved, pch32_factor, 2.0f);
}

}  // namespace trv::pseudo_atoms_routines
