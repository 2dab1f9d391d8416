/*
 * Builds Cartesian coordinates for a model from internal-coordinate entries, and fills in atoms
 * that no entry places. An atom counts as undefined by its x coordinate, which is set to -999 when
 * atoms are wiped. build_model first fills zero bond and angle values from the parameter tables
 * and can wipe and reseed each segment. buildc then sweeps the entries forward and backward, and
 * each step places one atom from three defined ones through cartcv. The invention routines put
 * undefined atoms at random offsets near defined atoms or CA atoms, and build_interpolation lays
 * each run of undefined atoms along straight sticks.
 */
#include "build/build_model_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "numerics/ranlib_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace trv::build_model_module {
namespace {

using algebra_routines::defined_r;
using algebra_routines::undefined_r;
using algebra_routines::zero_r;

// Positions of the five values of an entry.
constexpr int dist1 = 0, dist2 = 1, dihedral = 2, angle1 = 3, angle2 = 4;

struct vec3 {
  float x, y, z;
};
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator*(float s, vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float norm(vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

vec3 position(const coordinates& cd, int i) { return {cd.x(i), cd.y(i), cd.z(i)}; }
void place(coordinates& cd, int i, vec3 p)
{
  cd.x(i) = p.x;
  cd.y(i) = p.y;
  cd.z(i) = p.z;
}

bool in_model(int i, int natm) { return i >= 1 && i <= natm; }

// Message 299 for the smallest index below 1 or else the largest above natm.
void check_indices(std::span<const int> atoms, int natm, std::string_view routine)
{
  const auto [lo, hi] = std::minmax_element(atoms.begin(), atoms.end());
  if (*lo < 1) io_routines::wrtmsg_fail(299, routine, {.I = {*lo, natm}});
  if (*hi > natm) io_routines::wrtmsg_fail(299, routine, {.I = {*hi, natm}});
}

// The equilibrium value of the first row of `table` matching the types of
// `atoms`, or message 475 with the type names and 0.
float parameter_value(std::span<const int> atoms, const Array<FixedText<4>, 2>& table, int nrows,
                      const Array<float, 1>& values, std::span<const int> iatta, int natm, const libraries& libs)
{
  // names holds the chemical types and texts views onto them, so both stay alive until the message
  // is written. Only the first atoms.size() slots are used: 2 for bonds, 3 for angles.
  std::array<FixedText<4>, 3> names;
  std::array<std::string_view, 3> texts;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    names[a] = atom_residue_routines::atmchm(atoms[a], natm, iatta, libs);
    texts[a] = names[a].view();
  }
  const std::span<const FixedText<4>> query(names.data(), atoms.size());
  // Rows 1..nrows are searched, with atmxeqv deciding type equivalence. A missing row is only
  // reported (under the name fillic), and the returned 0 leaves the entry's value at zero.
  const int row = restraint_routines::ifndprms(query, table, 1, nrows, atom_residue_routines::atmxeqv);
  if (row > 0) return values(row);
  io_routines::wrtmsg(475, "fillic", {.s = {std::span<const std::string_view>(texts.data(), atoms.size())}});
  return 0.0f;
}

// True when the unordered pairs {a, b} and {c, d} are equal.
bool same_pair(int a, int b, int c, int d) { return (a == c && b == d) || (a == d && b == c); }

}  // namespace

// Seeds come from the first entry that is not improper and whose atoms at 1-based positions p, q
// and r are all nonzero and within first..last; they are returned in that order. With no such
// entry, message 465 is written and no value is returned.
std::optional<seed_triple> getijk(std::span<const intcoor_entry> entries, int p, int q, int r, int first, int last)
{
  const auto usable = [&](int atom) { return atom != 0 && atom >= first && atom <= last; };
  for (const intcoor_entry& e : entries) {
    if (e.improper) continue;
    const int i = e.atoms[p - 1], j = e.atoms[q - 1], k = e.atoms[r - 1];
    if (usable(i) && usable(j) && usable(k)) return seed_triple{i, j, k};
  }
  io_routines::wrtmsg(465, "getijk");
  return std::nullopt;
}

// Only values still zero are filled, and only when every atom involved has a type, so given values
// and untyped atoms keep their zeros; the dihedral is never filled.
void fillic(std::span<intcoor_entry> entries, const parameters& prm, std::span<const int> iatta, int natm,
            const libraries& libs)
{
  const auto typed = [&](std::span<const int> atoms) {
    return std::ranges::all_of(atoms, [&](int a) { return atom_residue_routines::atdefined(a, iatta, natm); });
  };
  for (intcoor_entry& e : entries) {
    const int a1 = e.atoms[0], a2 = e.atoms[1], a3 = e.atoms[2], a4 = e.atoms[3];
    const auto fill = [&](int field, std::span<const int> atoms, bool bond) {
      if (!zero_r(e.values[field]) || !typed(atoms)) return;
      e.values[field] = bond ? parameter_value(atoms, prm.bnd, prm.nbndprm, prm.abnd, iatta, natm, libs)
                             : parameter_value(atoms, prm.ang, prm.nangprm, prm.aang, iatta, natm, libs);
    };
    // Improper entries bond a1 to a3 and take their first angle at a3 (a1-a3-a2); proper ones bond
    // a1 to a2 with angle a1-a2-a3. The second bond a3-a4 and angle a2-a3-a4 are shared by both.
    const std::array<int, 2> d1 = {a1, e.improper ? a3 : a2}, d2 = {a3, a4};
    const std::array<int, 3> t1 = e.improper ? std::array<int, 3>{a1, a3, a2} : std::array<int, 3>{a1, a2, a3};
    const std::array<int, 3> t2 = {a2, a3, a4};
    fill(dist1, d1, true);
    fill(dist2, d2, true);
    fill(angle1, t1, false);
    fill(angle2, t2, false);
  }
}

void seedc(float x0, float y0, float z0, int i, int j, int k, coordinates& cd,
           std::span<const intcoor_entry> entries)
{
  const std::array<int, 3> seeds = {i, j, k};
  check_indices(seeds, cd.natm, "seedc");
  if (i == j || j == k || i == k) io_routines::wrtmsg(472, "seedc", {.I = {i, j, k}});

  float dij = 0.0f, djk = 0.0f, t = 0.0f;
  // A distance or angle counts only when it is positive and its atoms match the seed pairs in
  // either order. A later match overwrites an earlier one until all three are known.
  const auto take_distance = [&](float value, int a, int b) {
    if (value <= 0.0f) return;
    if (same_pair(a, b, i, j)) dij = value;
    if (same_pair(a, b, j, k)) djk = value;
  };
  const auto take_angle = [&](float value, int a, int vertex, int b) {
    if (value > 0.0f && vertex == j && same_pair(a, b, i, k)) t = value;
  };
  for (const intcoor_entry& e : entries) {
    const int a1 = e.atoms[0], a2 = e.atoms[1], a3 = e.atoms[2], a4 = e.atoms[3];
    take_distance(e.values[dist1], a1, e.improper ? a3 : a2);
    take_distance(e.values[dist2], a3, a4);
    if (e.improper)
      take_angle(e.values[angle1], a1, a3, a2);
    else
      take_angle(e.values[angle1], a1, a2, a3);
    take_angle(e.values[angle2], a2, a3, a4);
    if (dij > 0.0f && djk > 0.0f && t != 0.0f) break;
  }
  // A value still missing is reported with 474 and used as zero, so dij = 0 puts j on top of i.
  if (dij == 0.0f || djk == 0.0f || t == 0.0f)
    io_routines::wrtmsg(474, "seedc", {.I = {i, j, k}, .R = {dij, djk, t}});

  // i goes to (x0, y0, z0), j along +x at dij, and k in the xy-plane at djk from j with angle t at
  // j. Example: dij = djk = 1.5 and t = 120 put k at (x0 + 2.25, y0 + 1.299, z0).
  const float theta = algebra_routines::radians2(t);
  place(cd, i, {x0, y0, z0});
  place(cd, j, {x0 + dij, y0, z0});
  place(cd, k, {x0 + dij - djk * std::cos(theta), y0 + djk * std::sin(theta), z0});
}

// Places l at distance bond from k with angle j-k-l, then turns it about the j-k axis by the
// dihedral. b is the unit vector from k toward j and n is the normal of the i, j, k plane: l = k +
// bond cos(angle) b + bond sin(angle) (cos(dihedral) b×n + sin(dihedral) n).
bool cartcv(coordinates& cd, int i, int j, int k, int l, float bond, float angle, float dihedral_deg)
{
  const std::array<int, 4> atoms = {i, j, k, l};
  check_indices(atoms, cd.natm, "cartcv");
  const vec3 pi = position(cd, i), pj = position(cd, j), pk = position(cd, k);
  const vec3 jk = pj - pk;
  const float ljk = norm(jk);
  const vec3 b = ljk < 1e-6f ? vec3{0.0f, 0.0f, 0.0f} : (1.0f / ljk) * jk;
  const vec3 np = cross(pi - pj, b);
  const float lnp = norm(np);
  // Coincident j and k, or i on the j-k line, leave no plane: message 470 is written, l is
  // untouched and the result is false.
  if (ljk < 1e-6f || lnp < 1e-6f) {
    io_routines::wrtmsg(470, "cartcv", {.I = {i, j, k, l}});
    return false;
  }
  const vec3 n = (1.0f / lnp) * np;
  const float theta = algebra_routines::radians2(angle), phi = algebra_routines::radians2(dihedral_deg);
  const float dst = bond * std::sin(theta);
  place(cd, l, pk + (bond * std::cos(theta)) * b + (dst * std::cos(phi)) * cross(b, n) + (dst * std::sin(phi)) * n);
  return true;
}

bool buildc(std::span<const intcoor_entry> entries, coordinates& cd, bool report)
{
  const int natm = cd.natm;
  const auto defined = [&](int a) { return defined_r(cd.x(a)); };
  const auto n = static_cast<int>(entries.size());
  bool forward = true;
  // credit drops by one per sweep and returns to 2 after each successful placement. The loop
  // therefore stops after two consecutive sweeps, one in each direction, that place nothing.
  int credit = 2;
  bool complete = false;
  for (;;) {
    --credit;
    // seen_undefined is set before placing, so the sweep that defines the last atoms still counts
    // them. Completion needs one more sweep that sees every usable entry fully defined.
    bool seen_undefined = false;
    for (int m = 0; m < n; ++m) {
      const intcoor_entry& e = entries[static_cast<std::size_t>(forward ? m : n - 1 - m)];
      const int a1 = e.atoms[0], a2 = e.atoms[1], a3 = e.atoms[2], a4 = e.atoms[3];
      if (!in_model(a1, natm) || !in_model(a2, natm) || !in_model(a3, natm) || !in_model(a4, natm)) continue;
      int target, ri, rj, rk;
      float bond, angle, dihed;
      if (forward) {
        target = a4, ri = a1, rj = a2, rk = a3;
        bond = e.values[dist2], angle = e.values[angle2], dihed = e.values[dihedral];
      } else {
        // Backward, the atom bonded to the target is a2 for proper and a3 for improper entries,
        // and the other middle atom supplies the angle. Improper entries also negate the dihedral.
        target = a1, ri = a4, rj = e.improper ? a2 : a3, rk = e.improper ? a3 : a2;
        bond = e.values[dist1], angle = e.values[angle1];
        dihed = e.improper ? -e.values[dihedral] : e.values[dihedral];
      }
      // Entries with an unset bond or angle (below 0.001) are skipped and do not count toward
      // completion.
      if (bond < 0.001f || angle < 0.001f) continue;
      if (!defined(a1) || !defined(a2) || !defined(a3) || !defined(a4)) seen_undefined = true;
      if (defined(target) || !defined(ri) || !defined(rj) || !defined(rk)) continue;
      // Occupancy is set before the attempt, so it is 1 even when cartcv refuses.
      cd.occ(target) = 1.0f;
      if (cartcv(cd, ri, rj, rk, target, bond, angle, dihed)) credit = 2;
    }
    forward = !forward;
    if (!seen_undefined) {
      complete = true;
      if (report) io_routines::wrtmsg(467, "buildc");
      break;
    }
    if (credit == 0) {
      if (report) io_routines::wrtmsg(466, "buildc");
      break;
    }
  }
  // Atoms outside every usable entry are checked here too: any still undefined makes the result
  // false with message 468.
  for (int a = 1; a <= natm; ++a)
    if (undefined_r(cd.x(a))) {
      if (report) io_routines::wrtmsg(468, "buildc");
      return false;
    }
  return complete;
}

bool build_model(bool rebuild_all, model& mdl, const parameters& prm, const libraries& libs)
{
  coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  const int natm = cd.natm;
  const std::span<intcoor_entry> all = mdl.intcoor.array.elements();
  // Only the first intcoor.size entries, limited to the array length, are used. fillic sees at
  // most as many atoms as the type array holds.
  const std::span<intcoor_entry> entries =
      all.first(std::min(all.size(), static_cast<std::size_t>(std::max(mdl.intcoor.size, 0))));
  const std::span<const int> types = mdl.iatttyp.elements();
  fillic(entries, prm, types, std::min(natm, static_cast<int>(types.size())), libs);

  // With rebuild_all, pass 1 wipes each segment and every pass reseeds it: odd passes from entry
  // positions 2, 3, 4, even passes from 1, 2, 3. Without rebuild_all, the passes only repeat
  // buildc. buildc messages appear only on pass 4.
  for (int pass = 1; pass <= 4; ++pass) {
    float origin = 0.0f;
    for (int s = 1; s <= seq.nseg; ++s) {
      if (rebuild_all) {
        const int first = cd.iatmr1(seq.iress1(s));
        const int last = atom_residue_routines::iatmr2(cd.iatmr1.elements(), seq.nres, natm, seq.iress2(s));
        if (pass == 1)
          for (int a = first; a <= last; ++a) place(cd, a, {-999.0f, -999.0f, -999.0f});
        const bool odd = pass % 2 == 1;
        const auto seeds = odd ? getijk(entries, 2, 3, 4, first, last) : getijk(entries, 1, 2, 3, first, last);
        if (seeds) {
          seedc(origin, origin, origin, seeds->i, seeds->j, seeds->k, cd, entries);
        } else {
          // With no seed entry, up to four of the first atoms are put 1 unit apart along the
          // diagonal from the origin.
          for (int a = first; a <= std::min(first + 3, last); ++a) {
            const auto step = static_cast<float>(a - first);
            place(cd, a, {origin + step, origin + step, origin + step});
          }
        }
      }
      // Each segment starts 2 further along the diagonal: segment 1 at (0, 0, 0), segment 2 at (2,
      // 2, 2).
      origin += 2.0f;
    }
    if (buildc(entries, cd, pass == 4)) return true;
  }
  return false;
}

// ---- Invention ----------------------------------------------------------------

void invent_atom_coordinates(coordinates& cd, int i, random_state& rng)
{
  cd.occ(i) = 1.0f;
  const int natm = cd.natm;
  vec3 ref{0.0f, 0.0f, 0.0f};
  // Searches outward one step at a time, checking the upper atom before the lower; with no defined
  // atom the reference stays at the origin. Example: i = 5 with atom 6 undefined and atom 4
  // defined takes atom 4.
  for (int up = i, down = i; down > 1 || up < natm;) {
    down = std::max(down - 1, 1);
    up = std::min(up + 1, natm);
    if (defined_r(cd.x(up))) {
      ref = position(cd, up);
      break;
    }
    if (defined_r(cd.x(down))) {
      ref = position(cd, down);
      break;
    }
  }
  const float ux = ranlib_routines::ran3(rng) - 0.5f;
  const float uy = ranlib_routines::ran3(rng) - 0.5f;
  const float uz = ranlib_routines::ran3(rng) - 0.5f;
  place(cd, i, ref + vec3{ux, uy, uz});
}

void invent_coordinates(coordinates& cd, random_state& rng)
{
  bool placed = false;
  for (int i = 1; i <= cd.natm; ++i)
    if (undefined_r(cd.x(i))) {
      invent_atom_coordinates(cd, i, rng);
      placed = true;
    }
  if (placed) io_routines::wrtmsg(464, "invent_coordinates");
}

// Only undefined atoms accepted by mnch_atom are invented. The result says whether other undefined
// atoms remain.
bool invent_mainchain(coordinates& cd, random_state& rng)
{
  bool others_left = false, placed = false;
  for (int i = 1; i <= cd.natm; ++i) {
    if (defined_r(cd.x(i))) continue;
    if (atom_residue_routines::mnch_atom(cd.atmnam(i).view())) {
      invent_atom_coordinates(cd, i, rng);
      placed = true;
    } else {
      others_left = true;
    }
  }
  if (placed) io_routines::wrtmsg(526, "invent_mainchain");
  return others_left;
}

// ---- Main chain from a CA trace ---------------------------------------------

int find_mainchain(std::string_view name, int r, const model& mdl, bool want_defined)
{
  const coordinates& cd = mdl.cd;
  const int atom = atom_residue_routines::indxatm(name, r, cd.atmnam.elements(), cd.iatmr1.elements(), mdl.seq.nres,
                                                  cd.natm);
  // CA atoms are looked up as defined, N and C as undefined; any other state gives 0.
  return atom > 0 && defined_r(cd.x(atom)) == want_defined ? atom : 0;
}

void place_mainchain(coordinates& cd, int target, int reference, int other, float factor, random_state& rng)
{
  const vec3 ref = position(cd, reference), towards = factor * (position(cd, other) - ref);
  const float ux = ranlib_routines::ran3(rng) - 0.5f;
  const float uy = ranlib_routines::ran3(rng) - 0.5f;
  const float uz = ranlib_routines::ran3(rng) - 0.5f;
  place(cd, target, ref + vec3{ux, uy, uz} + towards);
  cd.occ(target) = 1.0f;
}

void try_place_mainchain(std::string_view name, int ca, int toward, int away, int r, model& mdl, int& count,
                         random_state& rng)
{
  constexpr float third = 0.33333334f;
  const int atom = find_mainchain(name, r, mdl, false);
  if (atom == 0) return;
  // Example: with CA at the origin and the previous CA at (3.8, 0, 0), N lands near (1.267, 0, 0)
  // plus jitter. Without a previous CA, N goes one third of the way away from the next CA, and C
  // mirrors this. An atom with neither neighbour is not placed and not counted.
  if (toward > 0)
    place_mainchain(mdl.cd, atom, ca, toward, third, rng);
  else if (away > 0)
    place_mainchain(mdl.cd, atom, ca, away, -third, rng);
  else
    return;
  ++count;
}

void mainchain_from_ca(model& mdl, random_state& rng)
{
  int count = 0;
  const sequence& seq = mdl.seq;
  for (int s = 1; s <= seq.nseg; ++s) {
    const int first = seq.iress1(s), last = seq.iress2(s);
    // prev, cur and next slide along the segment. A missing CA is 0, so residues beside a gap fall
    // back to their other neighbour.
    int prev = 0, cur = find_mainchain("CA", first, mdl, true);
    for (int r = first; r <= last; ++r) {
      const int next = r < last ? find_mainchain("CA", r + 1, mdl, true) : 0;
      if (cur > 0) {
        try_place_mainchain("N", cur, prev, next, r, mdl, count, rng);
        try_place_mainchain("C", cur, next, prev, r, mdl, count, rng);
      }
      prev = cur;
      cur = next;
    }
  }
  if (count > 0) io_routines::wrtmsg(525, "mainchain_from_ca", {.I = {count}});
}

// ---- Interpolation ------------------------------------------------------------

namespace {

// The atoms of one chain, addressed by position 1..n.
struct chain_atoms {
  std::span<float> x, y, z;
  int n;
  vec3 at(int p) const
  {
    const auto k = static_cast<std::size_t>(p - 1);
    return {x[k], y[k], z[k]};
  }
  void set(int p, vec3 v) const
  {
    const auto k = static_cast<std::size_t>(p - 1);
    x[k] = v.x, y[k] = v.y, z[k] = v.z;
  }
  // Positions outside 1..n, such as the neighbours of a gap at either end of the chain, count as
  // unusable.
  bool usable(int p) const { return pos_defined(x, p, n); }
};

vec3 draw3(random_state& rng)
{
  const float ux = ranlib_routines::ran3(rng);
  const float uy = ranlib_routines::ran3(rng);
  const float uz = ranlib_routines::ran3(rng);
  return {ux, uy, uz};
}

// One end of a stick: atom i1 when defined; else a point 1.5 * length from
// atom i2 on the line from the centroid through it (random around i2 when
// it lies on the centroid); else a random point around the origin.
vec3 findd(const chain_atoms& c, int i1, int i2, float length, vec3 centroid, random_state& rng)
{
  // random_around offsets each axis by (u - 0.5) * 1.5n; with n = 10 that is (u - 0.5) * 15.
  const float spread = 1.5f * static_cast<float>(c.n);
  const auto random_around = [&](vec3 base) {
    const vec3 u = draw3(rng);
    return base + vec3{(u.x - 0.5f) * spread, (u.y - 0.5f) * spread, (u.z - 0.5f) * spread};
  };
  if (c.usable(i1)) return c.at(i1);
  if (!c.usable(i2)) return random_around({0.0f, 0.0f, 0.0f});
  const vec3 v = c.at(i2) - centroid;
  if (std::fabs(v.x) < 1e-8f && std::fabs(v.y) < 1e-8f && std::fabs(v.z) < 1e-8f) return random_around(c.at(i2));
  return c.at(i2) + ((1.5f * length) / norm(v)) * v;
}

struct stick {
  vec3 start, end;
  int first, last;
};

// Spreads positions first..last evenly between the stick's ends, each
// displaced by [-0.4, 0) per axis.
void lay_stick(const chain_atoms& c, const stick& s, random_state& rng)
{
  const int count = s.last - s.first + 1;
  // Each step is (end - start) / (count + 1), so positions fall strictly between the ends: count 3
  // from x = 0 to x = 4 gives 1, 2, 3 before jitter.
  const vec3 step = (1.0f / static_cast<float>(count + 1)) * (s.end - s.start);
  for (int k = 1; k <= count; ++k) {
    const vec3 u = draw3(rng);
    c.set(s.first + k - 1, s.start + static_cast<float>(k) * step +
                               vec3{(u.x - 1.0f) * 0.4f, (u.y - 1.0f) * 0.4f, (u.z - 1.0f) * 0.4f});
  }
}

// Fills the gap of d undefined positions starting at g.
void insxyz(const chain_atoms& c, int g, int d, vec3 centroid, int method, random_state& rng)
{
  const int before = g - 1, after = g + d;
  const bool both = c.usable(before) && c.usable(after);
  if (method == 2 || !both || d == 1) {
    const auto length = std::sqrt(static_cast<float>(d));
    // With both neighbours, far is the gap's last position, which is undefined, so the end is
    // projected from before. Otherwise each missing end is projected from the other neighbour or
    // drawn at random.
    const int far = both ? after - 1 : after;
    const vec3 start = findd(c, before, far, length, centroid, rng);
    const vec3 end = findd(c, far, before, length, centroid, rng);
    lay_stick(c, {start, end, before + 1, after - 1}, rng);
  } else if (method != 3) {
    lay_stick(c, {c.at(before), c.at(after), before + 1, after - 1}, rng);
  } else {
    // Method 3 splits the gap. For d = 5, h = 2: positions g..g+1 lead outward from before, and
    // g+2..g+4 lead into after, each free end projected from its own anchor.
    const int h = d / 2;
    const vec3 end1 = findd(c, after - 1, before, std::sqrt(static_cast<float>(h)), centroid, rng);
    const vec3 start2 = findd(c, before + 1, after, std::sqrt(static_cast<float>(d - h)), centroid, rng);
    lay_stick(c, {c.at(before), end1, before + 1, before + h}, rng);
    lay_stick(c, {start2, c.at(after), before + h + 1, after - 1}, rng);
  }
}

}  // namespace

bool pos_defined(std::span<const float> x, int p, int n)
{
  return p >= 1 && p <= n && defined_r(x[static_cast<std::size_t>(p - 1)]);
}

void build_interpolation(bool rebuild_all, random_state& rng, coordinates& cd, const sequence& seq, int method)
{
  if (rebuild_all)
    for (int a = 1; a <= cd.natm; ++a) cd.x(a) = -999.0f;
  for (int s = 1; s <= seq.nseg; ++s) {
    const int first = cd.iatmr1(seq.iress1(s));
    const int last = atom_residue_routines::iatmr2(cd.iatmr1.elements(), seq.nres, cd.natm, seq.iress2(s));
    const int n = last - first + 1;
    if (n < 1) continue;
    const auto base = static_cast<std::size_t>(first - 1), length = static_cast<std::size_t>(n);
    const chain_atoms c{cd.x.elements().subspan(base, length), cd.y.elements().subspan(base, length),
                        cd.z.elements().subspan(base, length), n};
    vec3 sum{0.0f, 0.0f, 0.0f};
    int defined = 0;
    for (int p = 1; p <= n; ++p)
      if (c.usable(p)) {
        sum = sum + c.at(p);
        ++defined;
      }
    // The centroid uses only atoms defined before any gap is filled; with none, it is the origin.
    const auto count = static_cast<float>(std::max(defined, 1));
    const vec3 centroid{sum.x / count, sum.y / count, sum.z / count};
    int d = 0;
    // Each run of unusable positions is filled when the next usable position ends it, and a run
    // reaching the chain's end is filled after the loop. Example: n = 6 with 5 and 6 undefined
    // gives g = 5, d = 2.
    for (int p = 1; p <= n; ++p) {
      if (!c.usable(p)) {
        ++d;
      } else if (d > 0) {
        insxyz(c, p - d, d, centroid, method, rng);
        d = 0;
      }
    }
    if (d > 0) insxyz(c, n + 1 - d, d, centroid, method, rng);
  }
}

}  // namespace trv::build_model_module
