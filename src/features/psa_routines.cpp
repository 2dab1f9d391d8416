// Solvent accessibility by slices (see psa_routines.hpp).
//
// Neighbour search: the atoms with defined coordinates are sorted by the
// cube of a grid of edge 2 * (largest r + probe); the candidates of an atom
// are the atoms of the 27 cubes around its own, found by binary search in
// the sorted cube keys, so memory grows with the atoms whatever the size of
// the grid. Only candidates whose enlarged spheres overlap the atom's are
// kept: spheres apart have no crossing circles in any slice, so the areas
// are those of the plain 27-cube enumeration. The direction towards each
// neighbour in the slice plane does not depend on the slice and is taken
// once per neighbour.
#include "features/psa_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace trv::psa_routines {
namespace {

// Routine name that the grid and work-array allocations and the failure messages 936 and 531
// carry.
constexpr std::string_view work_routine = "cnctarea";
constexpr float pi = algebra_routines::pi;
constexpr float two_pi = algebra_routines::two_pi;
// Upper bound on cube counts, work capacity and sortag lengths, so that cube keys and 1-based
// places fit 32-bit indices.
constexpr std::int64_t max_cubes = std::numeric_limits<std::int32_t>::max();

// ---- Reference areas ----------------------------------------------------------

// Rows in the order ALA ARG ASN ASP CYS GLN GLU GLY HIS ILE LEU LYS MET PHE
// PRO SER THR TRP TYR VAL; per row the area in contact (type 1) and
// surface (type 2) form, square angstroms.
using reference_table = std::array<std::array<float, 2>, 20>;

// Reference for the all-atom sum (record slot 0); resarea divides by the entry of the residue's
// row and type column to get slot 1.
constexpr reference_table atotal = {{{33.27f, 109.19f}, {72.58f, 243.03f}, {40.91f, 144.93f}, {39.38f, 141.31f},
                                     {41.90f, 136.20f}, {51.60f, 180.60f}, {48.53f, 174.46f}, {23.75f, 81.20f},
                                     {54.98f, 183.87f}, {55.52f, 177.22f}, {56.53f, 180.35f}, {61.45f, 204.10f},
                                     {61.86f, 197.05f}, {60.81f, 199.73f}, {44.58f, 140.92f}, {33.77f, 118.24f},
                                     {41.85f, 142.04f}, {75.22f, 248.09f}, {62.17f, 212.29f}, {47.71f, 153.33f}}};
// Reference for the non-polar side-chain sum (slot 2), giving slot 3.
constexpr reference_table anpolside = {{{23.16f, 70.81f}, {25.92f, 79.70f}, {14.56f, 45.01f}, {15.95f, 49.50f},
                                        {31.96f, 98.30f}, {17.00f, 52.53f}, {19.75f, 61.20f}, {10.84f, 33.14f},
                                        {30.43f, 96.38f}, {45.71f, 139.76f}, {46.61f, 142.52f}, {38.72f, 118.39f},
                                        {51.94f, 159.23f}, {51.54f, 164.49f}, {39.28f, 120.12f}, {15.76f, 48.19f},
                                        {24.92f, 76.21f}, {58.15f, 185.88f}, {42.35f, 134.89f}, {37.89f, 115.87f}}};
// Reference for the polar side-chain sum (slot 4), giving slot 5; a zero entry makes percentage
// return 0.
constexpr reference_table apolside = {{{0.00f, 0.00f}, {36.74f, 125.54f}, {16.38f, 61.88f}, {13.44f, 53.78f},
                                       {0.00f, 0.00f}, {24.68f, 90.25f}, {18.86f, 75.42f}, {0.00f, 0.00f},
                                       {15.18f, 51.88f}, {0.00f, 0.00f}, {0.00f, 0.00f}, {12.81f, 47.88f},
                                       {0.00f, 0.00f}, {0.00f, 0.00f}, {0.00f, 0.00f}, {7.86f, 31.44f},
                                       {7.01f, 28.04f}, {6.93f, 23.69f}, {10.56f, 42.22f}, {0.00f, 0.00f}}};
// Reference for the total side-chain sum (slot 6), giving slot 7.
constexpr reference_table aside = {{{23.16f, 70.81f}, {62.66f, 205.23f}, {30.93f, 106.90f}, {29.40f, 103.28f},
                                    {31.96f, 98.30f}, {41.67f, 142.78f}, {38.61f, 136.63f}, {10.84f, 33.14f},
                                    {45.61f, 148.25f}, {45.71f, 139.76f}, {46.61f, 142.52f}, {51.53f, 166.28f},
                                    {51.94f, 159.23f}, {51.54f, 164.49f}, {39.28f, 120.12f}, {23.62f, 79.63f},
                                    {31.93f, 104.24f}, {65.08f, 209.56f}, {52.91f, 177.11f}, {37.89f, 115.87f}}};
// Reference for the main-chain sum (slot 8), giving slot 9.
constexpr reference_table amain = {{{10.11f, 38.38f}, {9.92f, 37.83f}, {9.98f, 38.03f}, {9.98f, 38.03f},
                                    {9.94f, 37.90f}, {9.92f, 37.83f}, {9.92f, 37.83f}, {12.91f, 48.06f},
                                    {9.37f, 35.62f}, {9.81f, 37.45f}, {9.92f, 37.83f}, {9.92f, 37.83f},
                                    {9.92f, 37.83f}, {9.28f, 35.24f}, {5.29f, 20.80f}, {10.15f, 38.61f},
                                    {9.92f, 37.80f}, {10.14f, 38.53f}, {9.26f, 35.18f}, {9.82f, 37.46f}}};
// Reference row (1-based) of residue types 1..20 (A C D E F G H I K L M N P
// Q R S T V W Y).
constexpr std::array<int, 20> indtyp = {1, 5, 4, 7, 14, 8, 9, 10, 12, 11, 13, 3, 15, 6, 2, 16, 17, 20, 18, 19};

// Four-character padded names that imnchf looks for; resarea adds an atom matching one of them to
// the main chain and every other atom to the side chain.
constexpr std::array<std::string_view, 3> mnchatm = {"N   ", "C   ", "O   "};
// Side-chain names that ipolsdch looks for; a side-chain atom matching none of them is added to
// the non-polar sum.
constexpr std::array<std::string_view, 19> polatm = {"AD1 ", "AD2 ", "AE1 ", "AE2 ", "ND1 ", "ND2 ", "NE  ",
                                                      "NE1 ", "NE2 ", "NH1 ", "NH2 ", "NZ  ", "OD1 ", "OD2 ",
                                                      "OE1 ", "OE2 ", "OG  ", "OG1 ", "OH  "};

// ---- Checks -------------------------------------------------------------------

void check_type(int type, std::string_view routine)
{
  // Any value other than the two accessibility types fails with message 871.
  if (type != contact && type != surface) io_routines::wrtmsg_fail(871, routine, {.I = {type}});
}

// A probe, step or radius must be finite and not negative.
void check_value(float value, std::string_view what, std::string_view routine)
{
  // Written as a negated test so that NaN and infinities fail as well as negative values.
  if (!(std::isfinite(value) && value >= 0.0f))
    io_routines::wrtmsg_fail(872, routine, {.R = {value}, .S = {what, "a finite number, 0 or more"}});
}

constexpr float max_slices = 2147483520.0f;  // the largest float below 2^31

// A step of 0 stands for the default step; for step 0.25 this gives 1 / 0.25 + 0.5 = 4.5.
float slice_value(float step) { return 1.0f / (step == 0.0f ? default_step : step) + 0.5f; }

// Checks probe and step and puts the defaults in place of 0; returns the
// number of slices per atom, nint(1 / step + 0.5).
int settle_probe_and_step(float& step, float& probe, std::string_view routine)
{
  // Both values are checked before 0 is replaced by a default, so 0 passes the check and means
  // "use the default".
  check_value(probe, "probe radius", routine);
  check_value(step, "integration step", routine);
  // A very small positive step makes 1 / step huge or infinite; the negated test rejects both
  // before slice_count converts the value to int.
  if (!(slice_value(step) < max_slices))
    io_routines::wrtmsg_fail(872, routine, {.R = {step}, .S = {"integration step", "at most 2147483520 slices"}});
  if (probe == 0.0f) probe = default_probe;
  if (step == 0.0f) step = default_step;
  // Recomputed from the settled step, so a step of 0 yields the slice count of the default step.
  return slice_count(step);
}

// ---- Cube grid ----------------------------------------------------------------

// Cube of a coordinate along one axis: truncation of (v - lowest) / edge,
// kept inside 0..n-1 (a value that is not a number goes to cube 0).
std::int32_t cube_of(float v, float lowest, float edge, std::int32_t n)
{
  // NaN, and values below the lowest bound, give a c that fails c >= 0 and go to cube 0.
  const float c = (v - lowest) / edge;
  if (!(c >= 0.0f)) return 0;
  // The clamp keeps the top coordinate inside the grid even when rounding puts (hi - lowest) /
  // edge at or above n - 1; for example c = 2.33 with n = 3 gives 2.
  if (c >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<std::int32_t>(c);
}

// The atoms with defined coordinates, in cube order, with the arrays the
// slice computation reads (copied in that order for locality).
struct cube_grid {
  std::int32_t count = 0;                      // atoms placed
  std::array<std::int32_t, 3> n{};             // cubes per axis
  Array<std::int32_t, 1> iatm;                 // atom (1-based) at each place
  // Sorted ascending, so candidates_of can find each row of cubes by binary search.
  Array<std::int64_t, 1> cube;                 // cube key at each place, ascending
  Array<std::int32_t, 1> cx, cy, cz;           // cube coordinates at each place
  Array<float, 1> xs, ys, zs, rad, radsq;      // coordinates and r + probe, r + probe squared
};

// Fills the grid; fails with message 936 for an atom with a coordinate
// that is not a finite number, and with 531 when the grid has more cubes
// than 32-bit indices can address.
void build_grid(cube_grid& g, std::span<const float> x, std::span<const float> y, std::span<const float> z,
                std::span<const float> radius, int natm, float probe)
{
  // Pass one: the largest enlarged radius over all atoms, and the bounding box of those whose
  // coordinates are defined.
  float largest = 0.0f;
  std::array<float, 3> lo{}, hi{};
  int defined = 0;
  for (int i = 0; i < natm; ++i) {
    // Taken before the undefined check, so atoms without coordinates still widen the cube edge.
    largest = std::max(largest, radius[i] + probe);
    // Atoms with an undefined x are never placed and keep the area 0 that cnctarea gives them.
    if (algebra_routines::undefined_r(x[i])) continue;
    const std::array<float, 3> p = {x[i], y[i], z[i]};
    // A NaN passes no comparison below: it would stretch no bound and land in no cube.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      io_routines::wrtmsg_fail(936, work_routine, {.I = {i + 1}});
    }
    for (int k = 0; k < 3; ++k) {
      // The first placed atom seeds both bounds on every axis.
      if (defined == 0 || p[k] < lo[k]) lo[k] = p[k];
      if (defined == 0 || p[k] > hi[k]) hi[k] = p[k];
    }
    ++defined;
  }
  g.count = defined;
  // No placed atoms: the grid stays empty and cnctarea's loop does nothing.
  if (defined == 0) return;

  // Two overlapping enlarged spheres are closer than r_i + r_j <= 2 * largest on every axis, so
  // their cubes differ by at most 1 per axis and the 27 surrounding cubes hold every possible
  // neighbour.
  const float edge = 2.0f * largest;
  for (int k = 0; k < 3; ++k) {
    // Compared in float before the cast so that the conversion cannot overflow; at least 3 cubes
    // per axis, e.g. span 10 with edge 4 gives 2 + 1 = 3, span 20 gives 6.
    const float cubes = (hi[k] - lo[k]) / edge;
    if (!(cubes < static_cast<float>(max_cubes))) io_routines::wrtmsg_fail(531, work_routine);
    g.n[k] = std::max(3, static_cast<std::int32_t>(cubes) + 1);
  }
  const std::int64_t nxy = std::int64_t{g.n[0]} * g.n[1];
  // The plane and the whole grid must each stay within 32-bit range for the key arithmetic and its
  // decoding.
  if (nxy > max_cubes || nxy * g.n[2] > max_cubes) io_routines::wrtmsg_fail(531, work_routine);

  Array<std::int32_t, 1> order;
  Array<std::int64_t, 1> key;
  // order holds placed atoms only, while key is indexed by atom number, so it needs natm entries.
  order.resize(1, defined, false, work_routine, "iatm");
  key.resize(1, natm, false, work_routine, "itab");
  int placed = 0;
  for (int i = 1; i <= natm; ++i) {
    if (algebra_routines::undefined_r(x[i - 1])) continue;
    const std::int64_t ix = cube_of(x[i - 1], lo[0], edge, g.n[0]);
    const std::int64_t iy = cube_of(y[i - 1], lo[1], edge, g.n[1]);
    const std::int64_t iz = cube_of(z[i - 1], lo[2], edge, g.n[2]);
    // x varies fastest; with 3 cubes per axis, ix = 1, iy = 2, iz = 0 gives key (0 * 3 + 2) * 3 +
    // 1 = 7.
    key(i) = (iz * g.n[1] + iy) * g.n[0] + ix;
    order(++placed) = i;
  }
  // Stable, so atoms sharing a cube stay in atom order within their run of places.
  std::stable_sort(order.data(), order.data() + defined, [&](int a, int b) { return key(a) < key(b); });

  for (auto* a : {&g.cx, &g.cy, &g.cz}) a->resize(1, defined, false, work_routine, "cube");
  for (auto* a : {&g.xs, &g.ys, &g.zs}) a->resize(1, defined, false, work_routine, "xyz");
  g.rad.resize(1, defined, false, work_routine, "rad");
  g.radsq.resize(1, defined, false, work_routine, "radsq");
  g.cube.resize(1, defined, false, work_routine, "cube");
  // The sorted atom list becomes the grid's place-to-atom map; key stays indexed by atom for the
  // loop below.
  g.iatm = std::move(order);
  for (int p = 1; p <= defined; ++p) {
    const int i = g.iatm(p);
    const std::int64_t k = key(i);
    g.cube(p) = k;
    // Inverse of the key formula: key 7 with 3 cubes per axis gives cx 1, cy 2, cz 0.
    g.cx(p) = static_cast<std::int32_t>(k % g.n[0]);
    g.cy(p) = static_cast<std::int32_t>(k / g.n[0] % g.n[1]);
    g.cz(p) = static_cast<std::int32_t>(k / nxy);
    g.xs(p) = x[i - 1];
    g.ys(p) = y[i - 1];
    g.zs(p) = z[i - 1];
    // The plain radius is not stored here; cnctarea rescales the area with it afterwards.
    g.rad(p) = radius[i - 1] + probe;
    g.radsq(p) = g.rad(p) * g.rad(p);
  }
}

// Places [first, last] (1-based, inclusive) of the atoms in the cube rows
// next to the cube of place p: up to nine runs of consecutive keys.
struct candidate_runs {
  // One run per (z, y) row next to the atom's cube: in such a row the x neighbours have
  // consecutive keys, so at most 3 * 3 = 9 runs.
  std::array<std::pair<std::int32_t, std::int32_t>, 9> run{};
  int count = 0;
  // Number of places in all runs, including the atom itself, used to size the work arrays.
  std::int32_t atoms = 0;
};

candidate_runs candidates_of(const cube_grid& g, int p)
{
  candidate_runs c;
  const std::int64_t* begin = g.cube.data();
  const std::int64_t* end = begin + g.count;
  // The x range is clipped at the grid faces, just as the y and z loops skip rows outside the
  // grid.
  const std::int32_t xlo = std::max(g.cx(p) - 1, 0), xhi = std::min(g.cx(p) + 1, g.n[0] - 1);
  for (int dz = -1; dz <= 1; ++dz) {
    const std::int32_t iz = g.cz(p) + dz;
    if (iz < 0 || iz >= g.n[2]) continue;
    for (int dy = -1; dy <= 1; ++dy) {
      const std::int32_t iy = g.cy(p) + dy;
      if (iy < 0 || iy >= g.n[1]) continue;
      const std::int64_t row = (std::int64_t{iz} * g.n[1] + iy) * g.n[0];
      // Because keys are sorted, the places with keys row + xlo .. row + xhi form one contiguous
      // range.
      const auto* first = std::lower_bound(begin, end, row + xlo);
      const auto* last = std::upper_bound(first, end, row + xhi);
      if (first == last) continue;
      // Stored as 1-based inclusive places: first - begin + 1 through last - begin.
      c.run[static_cast<std::size_t>(c.count++)] = {static_cast<std::int32_t>(first - begin) + 1,
                                                    static_cast<std::int32_t>(last - begin)};
      c.atoms += static_cast<std::int32_t>(last - first);
    }
  }
  return c;
}

// Collects the neighbours of place p whose enlarged spheres overlap its
// own; returns their number.
int collect_neighbours(const cube_grid& g, int p, intersect_arrays& w)
{
  const candidate_runs c = candidates_of(g, p);
  // c.atoms counts the atom itself, so the capacity covers every neighbour that can be kept.
  realloc_intersect(w, c.atoms);
  const float xi = g.xs(p), yi = g.ys(p), zi = g.zs(p), rri = g.rad(p);
  int n = 0;
  for (int r = 0; r < c.count; ++r) {
    for (std::int32_t q = c.run[static_cast<std::size_t>(r)].first; q <= c.run[static_cast<std::size_t>(r)].second;
         ++q) {
      if (q == p) continue;
      const float dx = xi - g.xs(q), dy = yi - g.ys(q), dz = zi - g.zs(q);
      // Only the in-plane (x, y) distance is kept: it is the distance between the circle centres
      // in every slice, and the full 3D distance is used only in the overlap test.
      const float dsq = dx * dx + dy * dy;
      const float reach = rri + g.rad(q);
      // Strict test: spheres that just touch are not kept as neighbours.
      if (!(dsq + dz * dz < reach * reach)) continue;
      ++n;
      w.dsq(n) = dsq;
      w.d(n) = std::sqrt(dsq);
      // dx, dy point from the neighbour to the atom; adding pi turns that into the direction from
      // the atom towards the neighbour, in 0..2pi.
      w.beta(n) = std::atan2(dy, dx) + pi;
      w.zn(n) = g.zs(q);
      // The neighbour's z and squared enlarged radius give its circle radius in each slice.
      w.radsqn(n) = g.radsq(q);
    }
  }
  return n;
}

// Free arc length (radians) of the circle of place p in the slice at
// height zslice against its n neighbours; 0 when a neighbour's circle
// holds the whole circle.
float free_arc(float rsec2r, float zslice, int n, intersect_arrays& w)
{
  // Radius of the atom's circle in this slice.
  const float rsecr = std::sqrt(rsec2r);
  int narc = 0;
  for (int j = 1; j <= n; ++j) {
    const float dzj = zslice - w.zn(j);
    const float rsec2n = w.radsqn(j) - dzj * dzj;
    // The slice misses this neighbour's sphere.
    if (rsec2n <= 0.0f) continue;
    const float rsecn = std::sqrt(rsec2n);
    const float dj = w.d(j);
    // The circles lie apart and cover nothing of each other.
    if (dj >= rsecr + rsecn) continue;
    // One circle lies inside the other: when the atom's circle is the smaller or equal one it is
    // fully covered and the slice contributes 0; otherwise the neighbour's circle does not reach
    // the boundary and is skipped.
    if (dj <= std::fabs(rsecr - rsecn)) {
      if (rsecr - rsecn <= 0.0f) return 0.0f;
      continue;
    }
    // Law of cosines for the half-angle of the covered arc; d = 1, r = 1, rn = 1 gives cos 0.5,
    // alpha = pi/3, and a covered arc of 2pi/3.
    const float cosine = (w.dsq(j) + rsec2r - rsec2n) / (2.0f * dj * rsecr);
    // The clamp keeps rounding from pushing the cosine out of acos's domain.
    const float alpha = std::acos(std::clamp(cosine, -1.0f, 1.0f));
    float start = w.beta(j) - alpha;
    float end = w.beta(j) + alpha;
    // Ends are wrapped into 0..2pi; an arc that then ends before it starts crosses 0 and is split
    // into [start, 2pi] and [0, end].
    if (start < 0.0f) start += two_pi;
    if (end > two_pi) end -= two_pi;
    if (end < start) {
      ++narc;
      w.arci(narc) = start;
      w.arcf(narc) = two_pi;
      start = 0.0f;
    }
    ++narc;
    w.arci(narc) = start;
    w.arcf(narc) = end;
  }
  // No neighbour circle cuts this one, so the whole circle is free.
  if (narc == 0) return two_pi;

  // Tags follow the starts through the sort, so arcf(tag(k)) is the end of the k-th arc in start
  // order.
  for (int k = 1; k <= narc; ++k) w.tag(k) = k;
  sortag(std::span<float>(w.arci.data(), static_cast<std::size_t>(narc)),
         std::span<std::int32_t>(w.tag.data(), static_cast<std::size_t>(narc)));
  // Sweep: free starts with the gap before the first arc, t is the furthest covered end so far,
  // and each start beyond t adds a gap; arcs [1, 2] and [1.5, 3] give 1 + (2pi - 3).
  float free = w.arci(1);
  float t = w.arcf(w.tag(1));
  for (int k = 2; k <= narc; ++k) {
    if (w.arci(k) > t) free += w.arci(k) - t;
    t = std::max(t, w.arcf(w.tag(k)));
  }
  return free + (two_pi - t);
}

// ---- File fields --------------------------------------------------------------

// Fw.d: right-aligned in w columns, w asterisks when it does not fit.
void put_f(std::string& line, float value, int width, int decimals)
{
  char digits[64];
  // snprintf returns the length the text needs; 12345.678 in width 7 needs 9 characters, so 7
  // asterisks are written instead.
  const int n = std::snprintf(digits, sizeof digits, "%*.*f", width, decimals, static_cast<double>(value));
  if (n > width || n < 0)
    line.append(static_cast<std::size_t>(width), '*');
  else
    line.append(digits, static_cast<std::size_t>(n));
}

// The first n characters of a fixed text.
template <std::size_t N>
std::string_view first(const FixedText<N>& text, std::size_t n)
{
  // The padded text cut to n characters, never more than the text's own length.
  return text.padded().substr(0, std::min(n, N));
}

std::string_view type_line(int type)
{
  // Every type other than surface is labelled contact.
  return type == surface ? "# accessibility type : SURFACE" : "# accessibility type : CONTACT";
}

std::string header_value(std::string_view label, float value)
{
  std::string line(label);
  // Header values use the same F7.3 field as the data.
  put_f(line, value, 7, 3);
  return line;
}

std::string residue_count_line(int nres)
{
  return "# number of residues : " + string_routines::i_str(nres, 7);
}

// Chain identifier, residue name and residue field of residue r (1-based).
struct residue_text {
  std::string_view name;
  char chain;
  FixedText<5> field;
};

// Every label span must hold nres residues.
bool labels_fit(const residue_labels& res, int nres)
{
  const auto n = static_cast<std::size_t>(std::max(nres, 0));
  // A negative count is treated as 0.
  return res.resnum.size() >= n && res.inscode.size() >= n && res.resnam.size() >= n && res.chain.size() >= n;
}

residue_text residue_of(const residue_labels& res, int nres, int r)
{
  // Every residue reference, including the residue numbers of atoms in wrsol, must lie in 1..nres.
  TRV_ASSERT(r >= 1 && r <= nres, "psa_routines");
  const auto k = static_cast<std::size_t>(r - 1);
  // The residue field combines the residue number with the first character of the padded insertion
  // code.
  return {first(res.resnam[k], 3), res.chain[k],
          atom_residue_routines::num_inscode_to_resid5(res.resnum[k], res.inscode[k].padded()[0])};
}

void write_lines(std::string_view file, std::span<const std::string> header, int nlines,
                 const auto& line_of)
{
  OpenFile fh(file, "w");
  for (const auto& h : header) io_routines::writelinef(fh, h);
  std::string line;
  for (int k = 1; k <= nlines; ++k) {
    // One buffer is reused for every line.
    line.clear();
    line_of(line, k);
    io_routines::writelinef(fh, rtrim_blanks(line));
  }
  fh.close();
}

}  // namespace

// ---- Areas and residue records --------------------------------------------------

void psa(int type, float& probe, float& step, const atom_set& atoms, std::span<const float> radius_table,
         std::span<float> radius, std::span<float> area, std::span<float> resacc)
{
  const auto natm = static_cast<std::size_t>(std::max(atoms.natm, 0));
  const auto nres = static_cast<std::size_t>(std::max(atoms.nres, 0));
  // Every per-atom span needs natm entries and resacc needs record_length floats per residue.
  TRV_ASSERT(atoms.x.size() >= natm && atoms.y.size() >= natm && atoms.z.size() >= natm &&
                 atoms.iattyp.size() >= natm && atoms.atmnam.size() >= natm && radius.size() >= natm &&
                 area.size() >= natm && atoms.iatmr1.size() >= nres && atoms.irestyp.size() >= nres &&
                 resacc.size() >= record_length * nres,
             "psa_routines");
  check_type(type, "psa");
  // Settled on copies only to check the values: the caller's probe and step go to cnctarea, which
  // settles them again and writes back the values it used.
  float probe_used = probe, step_used = step;
  settle_probe_and_step(step_used, probe_used, "psa");
  // Radius by atom type, which counts from 1.
  const auto table_radius = [&](std::size_t i) { return radius_table[static_cast<std::size_t>(atoms.iattyp[i] - 1)]; };
  // All radii are checked before any output is written.
  for (std::size_t i = 0; i < natm; ++i) check_value(table_radius(i), "atom radius", "psa");

  for (std::size_t i = 0; i < natm; ++i) radius[i] = table_radius(i);
  cnctarea(step, probe, atoms.x, atoms.y, atoms.z, radius, atoms.natm, area);
  // Here probe already holds the value cnctarea used, so a probe of 0 is scaled with the default.
  if (type == surface) cntacc(area, atoms.natm, radius, probe);
  resarea(type, atoms.iatmr1, atoms.atmnam, atoms.nres, atoms.natm, area, atoms.irestyp, resacc);
}

int slice_count(float step)
{
  // Rounded half away from zero: step 0.25 gives 4.5 and 5 slices.
  const float slices = slice_value(step);
  TRV_ASSERT(slices >= 0.0f && slices < max_slices, "psa_routines");
  return static_cast<int>(std::lround(slices));
}

void cnctarea(float& step, float& probe, std::span<const float> x, std::span<const float> y,
              std::span<const float> z, std::span<const float> radius, int natm, std::span<float> area)
{
  // A negative atom count means no atoms.
  natm = std::max(natm, 0);
  const auto n = static_cast<std::size_t>(natm);
  TRV_ASSERT(x.size() >= n && y.size() >= n && z.size() >= n && radius.size() >= n && area.size() >= n,
             "psa_routines");
  float probe_used = probe, step_used = step;
  const int nzp = settle_probe_and_step(step_used, probe_used, "cnctarea");
  for (std::size_t i = 0; i < n; ++i) check_value(radius[i], "atom radius", "cnctarea");

  // The settled probe and step are written back only after the radius checks and the grid are
  // done.
  cube_grid g;
  build_grid(g, x, y, z, radius, natm, probe_used);
  probe = probe_used;
  step = step_used;
  // Atoms that are not placed keep area 0.
  std::fill_n(area.begin(), n, 0.0f);

  intersect_arrays w;
  for (int p = 1; p <= g.count; ++p) {
    const float rr = g.rad(p);
    const int nn = collect_neighbours(g, p, w);
    float a = 0.0f;
    if (nn == 0) {
      // An isolated atom: each slice is free over 2pi, and the slice thicknesses add up to 2rr.
      a = two_pi * (2.0f * rr);
    } else {
      const float zi = g.zs(p);
      // The enlarged sphere's height 2rr is split into nzp slices; rr = 2 with 5 slices gives zres
      // 0.8.
      const float zres = 2.0f * rr / static_cast<float>(nzp);
      for (int k = 1; k <= nzp; ++k) {
        // Slices are taken at their midpoints, zi - rr + 0.4, + 1.2, and so on in the example
        // above.
        const float zslice = zi - rr + (static_cast<float>(k) - 0.5f) * zres;
        const float dz = zslice - zi;
        // Each slice adds free radians times thickness, so a sums to the free area of the enlarged
        // sphere divided by rr.
        a += free_arc(g.radsq(p) - dz * dz, zslice, nn, w) * zres;
      }
    }
    const int i = g.iatm(p);
    const float r = radius[static_cast<std::size_t>(i - 1)];
    // a * rr is the free area of the enlarged sphere; times (r / rr)^2 it becomes the contact area
    // on the atom's own sphere. An isolated atom with r 1.5 and probe 1.4 gets 4pi * 2.25, about
    // 28.27.
    area[static_cast<std::size_t>(i - 1)] = a * r * r / rr;
  }
}

void cntacc(std::span<float> area, int natm, std::span<const float> radius, float probe)
{
  for (int i = 0; i < natm; ++i) {
    const float r = radius[static_cast<std::size_t>(i)];
    float& a = area[static_cast<std::size_t>(i)];
    // A zero radius has no scale factor, so the area is set to 0.
    if (r == 0.0f) {
      a = 0.0f;
      continue;
    }
    // Scales the contact area back up to the enlarged sphere: the isolated example becomes 4pi *
    // 2.9^2, about 105.68.
    const float scale = (probe + r) / r;
    a = a * (scale * scale);
  }
}

void resarea(int type, std::span<const std::int32_t> iatmr1, std::span<const FixedText<4>> atmnam, int nres,
             int natm, std::span<const float> area, std::span<const std::int32_t> irestyp, std::span<float> resacc)
{
  check_type(type, "resarea");
  // Type 1 reads the first reference column, type 2 the second.
  const auto col = static_cast<std::size_t>(type - 1);
  for (int r = 1; r <= nres; ++r) {
    const std::span<float> rec = resacc.subspan(static_cast<std::size_t>(record_length * (r - 1)), record_length);
    // Zeroed first, so a residue whose type lies outside 1..20 ends with an all-zero record.
    std::fill(rec.begin(), rec.end(), 0.0f);
    const int t = irestyp[static_cast<std::size_t>(r - 1)];
    if (t < 1 || t > 20) continue;
    // The atom range is clipped to 1..natm.
    const int first_atom = std::max(iatmr1[static_cast<std::size_t>(r - 1)], 1);
    const int last_atom = std::min(atom_residue_routines::iatmr2(iatmr1, nres, natm, r), natm);
    for (int i = first_atom; i <= last_atom; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      const float a = area[k];
      const std::string_view name = atmnam[k].padded();
      rec[0] += a;
      // Main-chain atoms go to slot 8; every other atom goes to the side-chain total (6) and to
      // either the polar (4) or the non-polar (2) sum.
      if (imnchf(name) != 0) {
        rec[8] += a;
      } else {
        rec[6] += a;
        rec[ipolsdch(name) != 0 ? 4 : 2] += a;
      }
    }
    // Residue types and reference rows are ordered differently; type 2 maps to row 5.
    const auto row = static_cast<std::size_t>(indtyp[static_cast<std::size_t>(t - 1)] - 1);
    rec[1] = percentage(rec[0], atotal[row][col]);
    rec[3] = percentage(rec[2], anpolside[row][col]);
    rec[5] = percentage(rec[4], apolside[row][col]);
    rec[7] = percentage(rec[6], aside[row][col]);
    rec[9] = percentage(rec[8], amain[row][col]);
  }
}

// References of 1e-6 or less, such as the zero rows of apolside, give 0 instead of a division.
float percentage(float sum, float reference) { return reference > 1e-6f ? 100.0f * sum / reference : 0.0f; }

int imnchf(std::string_view name) { return string_routines::ifind2word(name, mnchatm); }

int ipolsdch(std::string_view name) { return string_routines::ifind2word(name, polatm); }

void sortag(std::span<float> a, std::span<std::int32_t> tag)
{
  TRV_ASSERT(tag.size() >= a.size() && a.size() <= static_cast<std::size_t>(max_cubes), "psa_routines");
  // Ranges of 7 elements or fewer are finished by insertion sort.
  constexpr int insertion_limit = 7;
  const auto swap_at = [&](int i, int j) {
    std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
    std::swap(tag[static_cast<std::size_t>(i)], tag[static_cast<std::size_t>(j)]);
  };
  const auto at = [&](int i) { return a[static_cast<std::size_t>(i)]; };
  // Sub-ranges still to sort; the larger part is pushed and the smaller one
  // sorted next, so the stack never holds more than log2(n) ranges.
  std::array<std::pair<int, int>, 64> stack{};
  int depth = 0;
  int lo = 0, hi = static_cast<int>(a.size()) - 1;
  for (;;) {
    if (hi - lo < insertion_limit) {
      for (int k = lo + 1; k <= hi; ++k) {
        const float v = at(k);
        const std::int32_t t = tag[static_cast<std::size_t>(k)];
        int m = k - 1;
        // The strict comparison keeps equal values in their order within the insertion pass.
        for (; m >= lo && v < at(m); --m) {
          a[static_cast<std::size_t>(m + 1)] = at(m);
          tag[static_cast<std::size_t>(m + 1)] = tag[static_cast<std::size_t>(m)];
        }
        a[static_cast<std::size_t>(m + 1)] = v;
        tag[static_cast<std::size_t>(m + 1)] = t;
      }
      // The sort is done when no range is left on the stack.
      if (depth == 0) return;
      std::tie(lo, hi) = stack[static_cast<std::size_t>(--depth)];
      continue;
    }
    // Median of three to the middle, then parked at hi - 1.
    const int mid = lo + (hi - lo) / 2;
    // After these three swaps a[lo] <= a[mid] <= a[hi]; the median becomes the pivot.
    if (at(mid) < at(lo)) swap_at(mid, lo);
    if (at(hi) < at(lo)) swap_at(hi, lo);
    if (at(hi) < at(mid)) swap_at(hi, mid);
    swap_at(mid, hi - 1);
    const float pivot = at(hi - 1);
    int i = lo, j = hi - 1;
    for (;;) {
      // The scans stop at the pivot's slot and at lo, so they stay inside the range.
      while (++i < hi - 1 && at(i) < pivot) {
      }
      while (--j > lo && pivot < at(j)) {
      }
      if (i >= j) break;
      swap_at(i, j);
    }
    // The pivot moves to i, its final place; lo..i-1 hold values not greater than it and i+1..hi
    // values not smaller.
    swap_at(i, hi - 1);
    // The larger part is pushed and the smaller one sorted next.
    if (i - lo > hi - i) {
      stack[static_cast<std::size_t>(depth++)] = {lo, i - 1};
      lo = i + 1;
    } else {
      stack[static_cast<std::size_t>(depth++)] = {i + 1, hi};
      hi = i - 1;
    }
  }
}

void realloc_intersect(intersect_arrays& work, std::int32_t needed)
{
  // The arrays never shrink; a pass needing fewer neighbours reuses them.
  if (needed <= work.capacity) return;
  // Grows to the largest of twice the capacity, 1024, and the need.
  const std::int64_t grown = std::max<std::int64_t>({2 * std::int64_t{work.capacity}, 1024, needed});
  // Capped at half the 32-bit range so that the doubled arc arrays still fit.
  const auto cap = static_cast<std::int32_t>(std::min<std::int64_t>(grown, max_cubes / 2));
  const std::array<std::pair<Array<float, 1>*, std::string_view>, 5> per_neighbour = {
      {{&work.dsq, "dsq"}, {&work.d, "d"}, {&work.beta, "beta"}, {&work.zn, "zn"}, {&work.radsqn, "radsqn"}}};
  for (const auto& [a, name] : per_neighbour) a->resize(1, cap, false, work_routine, name);
  // Twice the neighbour capacity, because an arc crossing 0 is split in two.
  work.arci.resize(1, 2 * cap, false, work_routine, "arci");
  work.arcf.resize(1, 2 * cap, false, work_routine, "arcf");
  work.tag.resize(1, 2 * cap, false, work_routine, "tag");
  work.capacity = cap;
}

// ---- Report files ---------------------------------------------------------------

void wrpsa(std::string_view file, std::span<const float> resacc, int nres, const residue_labels& residues,
           float probe, float step, int type)
{
  // Every label span needs nres entries and resacc needs a full record for each residue.
  TRV_ASSERT(labels_fit(residues, nres) && resacc.size() >= static_cast<std::size_t>(record_length) *
                                                                 static_cast<std::size_t>(std::max(nres, 0)),
             "psa_routines");
  const std::array<std::string, 13> header = {
      "#COLUMNS S S S N N N N N N N N N N",
      "# produced by TARVESSE",
      "#",
      "# File of summed (Sum) and % (per.) accessibilities",
      header_value("# probe radius       : ", probe),
      header_value("# integration step   : ", step),
      "# water included     : ?",
      "# hetatom included   : ?",
      std::string(type_line(type)),
      residue_count_line(nres),
      "#",
      "#       Res   Res      All atoms    Non P side    Polar Side    Total Side    Main Chain",
      "#       Num  type      Sum  Per.     Sum  Per.     Sum  Per.     Sum  Per.     Sum  Per."};
  write_lines(file, header, nres, [&](std::string& line, int r) {
    const residue_text res = residue_of(residues, nres, r);
    line += "ACCESS ";
    line += res.field.padded();
    line += "  ";
    line += res.name;
    line += ' ';
    line += res.chain;
    // Only slots 0..9 of each record are written.
    const std::span<const float> rec = resacc.subspan(static_cast<std::size_t>(record_length * (r - 1)), 10);
    // Five sum and percentage pairs: sum as F7.2, percentage as F6.1, a blank between pairs.
    for (std::size_t c = 0; c < 10; c += 2) {
      if (c > 0) line += ' ';
      put_f(line, rec[c], 7, 2);
      put_f(line, rec[c + 1], 6, 1);
    }
  });
}

void wrsol(std::string_view file, const residue_labels& residues, int nres, const atom_labels& atoms, float probe,
           float step, int type, float radii_factor)
{
  const auto natm = static_cast<std::size_t>(std::max(atoms.natm, 0));
  TRV_ASSERT(labels_fit(residues, nres) && atoms.atmnam.size() >= natm && atoms.iresatm.size() >= natm &&
                 atoms.x.size() >= natm && atoms.y.size() >= natm && atoms.z.size() >= natm &&
                 atoms.radius.size() >= natm && atoms.area.size() >= natm,
             "psa_routines");
  const std::array<std::string, 9> header = {"# produced by TARVESSE",
                                             "#",
                                             "# File of atomic accessibilities",
                                             header_value("# probe radius       : ", probe),
                                             header_value("# integration step   : ", step),
                                             header_value("# radii factor       : ", radii_factor),
                                             std::string(type_line(type)),
                                             residue_count_line(nres),
                                             "#" + std::string(55, ' ') + "VDW radii  Accessib."};
  // One ATOM line per atom, including those without coordinates, whose area stays 0.
  write_lines(file, header, atoms.natm, [&](std::string& line, int i) {
    const auto k = static_cast<std::size_t>(i - 1);
    // The atom's residue number must lie in 1..nres, or residue_of's assertion fails.
    const residue_text res = residue_of(residues, nres, atoms.iresatm[k]);
    line += "ATOM  ";
    line += string_routines::i_str(i, 5);
    line += ' ';
    line += atoms.atmnam[k].padded();
    line += ' ';
    line += res.name;
    line += ' ';
    line += res.chain;
    line += res.field.padded();
    line += "   ";
    // Coordinates, radius and area are written in F8.3 fields, which turn into asterisks when a
    // value does not fit.
    put_f(line, atoms.x[k], 8, 3);
    put_f(line, atoms.y[k], 8, 3);
    put_f(line, atoms.z[k], 8, 3);
    line += "  ";
    put_f(line, atoms.radius[k], 8, 3);
    put_f(line, atoms.area[k], 8, 3);
  });
}

}  // namespace trv::psa_routines
