// Cavity analysis with a solvent probe (see volume_cavity_module.hpp).
#include "analysis/volume_cavity_module.hpp"

#include "build/orient_model_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>

namespace trv::volume_cavity_module {
namespace {

// Routine name given to every storage_failed report from this file, next to the name of the vector
// that could not be allocated.
constexpr std::string_view cavity_routine = "volume";

using brick_ijk = std::array<int, 3>;

// Turns a 1-based linear brick index into 1-based (i, j, k), with i varying fastest, then j, then
// k. Example: nx = 10, ny = 5, brick 57 gives at = 56, i = 56 % 10 + 1 = 7, j = 5 % 5 + 1 = 1, k =
// 56 / 50 + 1 = 2.
brick_ijk cavity_brick_ijk(const brick_grid& grid, std::int64_t brick)
{
  const std::int64_t at = brick - 1;
  return {static_cast<int>(at % grid.nx) + 1, static_cast<int>(at / grid.nx % grid.ny) + 1,
          static_cast<int>(at / grid.nx / grid.ny) + 1};
}

// Distance in angstroms between the centres of two bricks, both placed by
// volume_module::brick_position with the same grid unit g.
float centre_distance(const brick_ijk& b, const brick_ijk& c, float g)
{
  const auto p = volume_module::brick_position(b[0], b[1], b[2], g);
  const auto q = volume_module::brick_position(c[0], c[1], c[2], g);
  return algebra_routines::dist1(p[0], p[1], p[2], q[0], q[1], q[2]);
}

// Distance from the centre of sphere `atom` (a 0-based index into the coordinate vectors) to the
// centre of brick b. build and border compare it with the radius, and with the same distance for
// other atoms.
float atom_brick_distance(const spheres& s, int atom, const brick_ijk& b, float g)
{
  const auto p = volume_module::brick_position(b[0], b[1], b[2], g);
  const auto a = static_cast<std::size_t>(atom);
  return algebra_routines::dist1(p[0], p[1], p[2], s.x[a], s.y[a], s.z[a]);
}

// A per-trial vector of n elements, or message 215 under its name.
template <class T>
void cavity_allocate(std::vector<T>& v, std::size_t n, const T& value, std::string_view name)
{
  try {
    // assign discards any earlier contents, so a vector that is reused always starts as n copies
    // of value.
    v.assign(n, value);
  } catch (const std::bad_alloc&) {
    memory_array::storage_failed(cavity_routine, name, alloc_failure::report);
  }
}

// binary_search needs `list` sorted in ascending order. find_neighbours sorts every near and far
// list before it returns, which is what makes these lookups valid.
bool in_list(const std::vector<std::int32_t>& list, std::int32_t atom)
{
  return std::binary_search(list.begin(), list.end(), atom);
}

}  // namespace

// ---- Face statuses and the facing test --------------------------------------------

face_status brick_env(const brick_grid& grid, int i, int j, int k)
{
  // Statuses are stored in the order +x, +y, +z, -x, -y, -z, so entry `axis` is the plus face and
  // entry axis + 3 is the minus face of that axis; close_up depends on this pairing. A face is 1
  // when the neighbouring brick is unoccupied and -1 otherwise.
  face_status s{};
  // Only interior bricks have their six neighbours read. Any other brick keeps all six entries at
  // 0, so none of its faces counts as open (1) or closed (-1).
  if (!interior(grid, i, j, k)) return s;
  const auto side = [](std::int8_t v) -> std::int8_t { return unoccupied(v) ? 1 : -1; };
  s[0] = side(grid.at(i + 1, j, k));
  s[1] = side(grid.at(i, j + 1, k));
  s[2] = side(grid.at(i, j, k + 1));
  s[3] = side(grid.at(i - 1, j, k));
  s[4] = side(grid.at(i, j - 1, k));
  s[5] = side(grid.at(i, j, k - 1));
  return s;
}

// Two border bricks face each other along an axis when the first is open on one side and closed on
// the other, the second is open and closed the opposite way, and the second does not lie behind
// the first on that axis. Example: b1 = (5,5,5) is open on +x and closed on -x, and b2 = (8,6,5)
// is open on -x and closed on +x. With y and z not facing, x faces, gap = 3 and the result is
// true.
bool close_up(const brick_ijk& b1, const face_status& s1, const brick_ijk& b2, const face_status& s2)
{
  std::array<bool, 3> faces{};
  std::array<int, 3> d{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const std::size_t plus = axis, minus = axis + 3;
    faces[axis] = (s1[plus] == 1 && s1[minus] == -1 && s2[minus] == 1 && s2[plus] == -1 && b2[axis] >= b1[axis]) ||
                  (s1[minus] == 1 && s1[plus] == -1 && s2[plus] == 1 && s2[minus] == -1 && b1[axis] >= b2[axis]);
    // d holds the absolute index difference on each axis. Only facing axes add to the gap, except
    // that all three count when all three face.
    d[axis] = std::abs(b1[axis] - b2[axis]);
  }
  const int facing = faces[0] + faces[1] + faces[2];
  int gap = 0;
  for (std::size_t axis = 0; axis < 3; ++axis)
    if (faces[axis] || facing == 3) gap += d[axis];
  // Facing alone is not enough: the bricks must also be apart along a facing axis. Example: with
  // only x facing, b1 = (5,5,5) and b2 = (5,7,5) give gap = d[0] = 0 and false, even though they
  // differ in y.
  return facing >= 1 && gap > 0;
}

// Walks the straight line between the centres of b and c one grid unit at a time, along the axis
// with the largest index difference. It appends every point's brick that lies inside the grid, is
// interior and holds a positive value. web is appended to, not cleared.
void spiderweb(const brick_grid& grid, const brick_ijk& b, const brick_ijk& c, float g, std::vector<brick_ijk>& web)
{
  if (!interior(grid, b[0], b[1], b[2]) || !interior(grid, c[0], c[1], c[2])) return;
  std::size_t main = 0;
  // The strict > keeps the lower axis on ties, so an index difference of (3, 3, 1) picks x as the
  // main axis.
  for (std::size_t axis = 1; axis < 3; ++axis)
    if (std::abs(b[axis] - c[axis]) > std::abs(b[main] - c[main])) main = axis;
  // Ordering the ends by their main index makes steps non-negative. When b and c are the same
  // brick, steps is 0 and the loop does not run, so length (then 0) is never divided by.
  const brick_ijk& from = b[main] <= c[main] ? b : c;
  const brick_ijk& to = b[main] <= c[main] ? c : b;
  const auto start = volume_module::brick_position(from[0], from[1], from[2], g);
  const auto end = volume_module::brick_position(to[0], to[1], to[2], g);
  const float length = end[main] - start[main];
  const int steps = to[main] - from[main];
  // t runs from 1 to steps. The first point lies one unit past `from`, and the last is the centre
  // of `to` itself, which can therefore be appended. Example: from (2,3,4) to (6,5,4) gives four
  // points, with y rising by half a grid unit at each.
  for (int t = 1; t <= steps; ++t) {
    const float along = static_cast<float>(t) * g;
    const float fraction = along / length;
    std::array<float, 3> p{};
    for (std::size_t axis = 0; axis < 3; ++axis)
      p[axis] = axis == main ? start[axis] + along : start[axis] + fraction * (end[axis] - start[axis]);
    const auto w = volume_module::brick_inds(p[0], p[1], p[2], g);
    if (volume_module::within_boundaries(w[0], w[1], w[2], grid.nx, grid.ny, grid.nz) &&
        interior(grid, w[0], w[1], w[2]) && grid.at(w[0], w[1], w[2]) > 0)
      web.push_back(w);
  }
}

// ---- Neighbour lists --------------------------------------------------------------

neighbour_lists find_neighbours(const spheres& s, float short_cutoff, float long_cutoff)
{
  // Builds, for each atom, a near list (distance <= short_cutoff) and a far list (distance <=
  // long_cutoff). Atoms are bucketed into a cubic cell grid, so each atom is compared only with
  // atoms in the up to 27 cells around its own. Each list includes the atom itself whenever that
  // list's cut-off is non-negative.
  const auto n = static_cast<std::int32_t>(s.x.size());
  neighbour_lists nb;
  nb.near.resize(static_cast<std::size_t>(n));
  nb.far.resize(static_cast<std::size_t>(n));
  const float cut = std::max(short_cutoff, long_cutoff);
  // With no atoms, or with both cut-offs negative, every list stays empty; the outer vectors still
  // hold one entry per atom.
  if (n == 0 || cut < 0.0f) return nb;

  // Cells at least as wide as the cut-off (with a margin for rounding), so
  // every pair within it lies in the same or adjacent cells.
  std::array<float, 3> lo{}, hi{};
  const std::array<const std::vector<float>*, 3> axes = {&s.x, &s.y, &s.z};
  for (std::size_t a = 0; a < 3; ++a) {
    lo[a] = *std::min_element(axes[a]->begin(), axes[a]->end());
    hi[a] = *std::max_element(axes[a]->begin(), axes[a]->end());
  }
  const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  // Example: an extent of 80 A and a cut-off of 10 give edge = max(10.011, 1.25) = 10.011, which
  // is 8 cells per axis. The extent / 64 floor caps each axis at 65 cells when the cut-off is
  // small against the model. The 1e-6 floor keeps edge positive when all atoms coincide.
  const float edge = std::max({cut * 1.001f + 1e-6f, extent / 64.0f, 1e-6f});
  std::array<int, 3> cells{};
  for (std::size_t a = 0; a < 3; ++a) cells[a] = static_cast<int>((hi[a] - lo[a]) / edge) + 1;
  const auto cell_of = [&](std::int32_t atom, std::size_t a) {
    // The clamp keeps an atom at the upper extreme of an axis inside the last cell if the float
    // division rounds up to cells[a].
    return std::min(static_cast<int>(((*axes[a])[static_cast<std::size_t>(atom)] - lo[a]) / edge), cells[a] - 1);
  };
  const std::size_t ncell = static_cast<std::size_t>(cells[0]) * cells[1] * cells[2];
  // Counting sort: start first counts the atoms in each cell (shifted by one), the prefix sum
  // turns these counts into offsets, and order then lists atom indices cell by cell, ascending
  // within each cell. The atoms of cell c are order[start[c]] up to order[start[c + 1] - 1].
  std::vector<std::int32_t> start(ncell + 1, 0), order(static_cast<std::size_t>(n));
  std::vector<std::size_t> home(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    home[static_cast<std::size_t>(i)] =
        (static_cast<std::size_t>(cell_of(i, 2)) * cells[1] + cell_of(i, 1)) * cells[0] + cell_of(i, 0);
    ++start[home[static_cast<std::size_t>(i)] + 1];
  }
  for (std::size_t c = 0; c < ncell; ++c) start[c + 1] += start[c];
  std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
  for (std::int32_t i = 0; i < n; ++i) order[static_cast<std::size_t>(fill[home[static_cast<std::size_t>(i)]]++)] = i;

  for (std::int32_t i = 0; i < n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const std::array<int, 3> c = {cell_of(i, 0), cell_of(i, 1), cell_of(i, 2)};
    // Neighbouring cells are clipped at the edges of the cell grid. Because a cell edge exceeds
    // the larger cut-off, no pair within the cut-off lies more than one cell apart on any axis.
    for (int cz = std::max(c[2] - 1, 0); cz <= std::min(c[2] + 1, cells[2] - 1); ++cz)
      for (int cy = std::max(c[1] - 1, 0); cy <= std::min(c[1] + 1, cells[1] - 1); ++cy)
        for (int cx = std::max(c[0] - 1, 0); cx <= std::min(c[0] + 1, cells[0] - 1); ++cx) {
          const std::size_t cell = (static_cast<std::size_t>(cz) * cells[1] + cy) * cells[0] + cx;
          for (std::int32_t p = start[cell]; p < start[cell + 1]; ++p) {
            const std::int32_t j = order[static_cast<std::size_t>(p)];
            const auto uj = static_cast<std::size_t>(j);
            const float d = algebra_routines::dist1(s.x[ui], s.y[ui], s.z[ui], s.x[uj], s.y[uj], s.z[uj]);
            if (d <= short_cutoff) nb.near[ui].push_back(j);
            if (d <= long_cutoff) nb.far[ui].push_back(j);
          }
        }
    // Cells are visited in cell order, not atom order, so each list is sorted here. in_list's
    // binary search and the std::includes test in build both need ascending lists.
    std::sort(nb.near[ui].begin(), nb.near[ui].end());
    std::sort(nb.far[ui].begin(), nb.far[ui].end());
  }
  return nb;
}

// ---- Surfaces and probe closure ---------------------------------------------------

surfaces::surfaces(const brick_grid& grid, int natm) : grid_(&grid)
{
  // One face status and one chain head per brick, both indexed by brick - 1; a head of -1 means no
  // atom holds the brick. lists_ holds each atom's border bricks, and reach_ holds the largest
  // distance from the atom to any of them. A negative natm gives empty per-atom vectors.
  const auto bricks = static_cast<std::size_t>(grid.size());
  status_.resize(1, static_cast<std::int32_t>(bricks), false, cavity_routine, "brick_side", alloc_failure::report);
  head_.resize(1, static_cast<std::int32_t>(bricks), false, cavity_routine, "border_indx", alloc_failure::report);
  std::fill_n(head_.data(), bricks, std::int32_t{-1});
  cavity_allocate(lists_, static_cast<std::size_t>(std::max(natm, 0)), std::vector<std::int64_t>{}, "n_border");
  cavity_allocate(reach_, static_cast<std::size_t>(std::max(natm, 0)), 0.0f, "n_border");
}

// Sum of the lengths of all atoms' lists, so a brick held by several atoms is counted once per
// holder.
std::int64_t surfaces::total() const
{
  std::int64_t n = 0;
  for (const auto& l : lists_) n += static_cast<std::int64_t>(l.size());
  return n;
}

// Recomputes a brick's statuses from the current grid, caches them in status_ at brick - 1 and
// returns the cached entry.
face_status& surfaces::store_env(brick_grid& grid, std::int64_t brick)
{
  const brick_ijk b = cavity_brick_ijk(grid, brick);
  face_status& s = status_.data()[brick - 1];
  s = brick_env(grid, b[0], b[1], b[2]);
  return s;
}

// Walks the chain of atoms that already hold the brick and looks each one up in the sorted `near`
// list. An atom's near list contains the atom itself, so a brick already on this atom's list is
// never added twice.
bool surfaces::held_by_neighbour(std::int64_t brick, const std::vector<std::int32_t>& near) const
{
  for (std::int32_t m = head_.data()[brick - 1]; m >= 0; m = members_[static_cast<std::size_t>(m)].next)
    if (in_list(near, members_[static_cast<std::size_t>(m)].atom)) return true;
  return false;
}

// Adds the brick to the atom's list and links a member record {atom, next} at the head of the
// brick's chain. It reuses a slot from the free list (free_, linked through next) before growing
// members_.
void surfaces::push_border(int atom, std::int64_t brick, const std::vector<std::int32_t>& near)
{
  if (held_by_neighbour(brick, near)) return;
  try {
    lists_[static_cast<std::size_t>(atom)].push_back(brick);
    std::int32_t m = free_;
    if (m >= 0) {
      free_ = members_[static_cast<std::size_t>(m)].next;
    } else {
      m = static_cast<std::int32_t>(members_.size());
      members_.push_back({});
    }
    std::int32_t& head = head_.data()[brick - 1];
    members_[static_cast<std::size_t>(m)] = {atom, head};
    head = m;
  } catch (const std::bad_alloc&) {
    memory_array::storage_failed(cavity_routine, "border_indx", alloc_failure::report);
  }
}

// Compacts the list of `atom`: drops its holes (entries 0) in order and
// unlinks them from their bricks' chains. `removed` are the bricks whose
// entries became holes.
void surfaces::drop_holes(int atom)
{
  auto& list = lists_[static_cast<std::size_t>(atom)];
  // Erase-remove keeps the remaining entries in their order. Brick indices start at 1, so 0 can
  // mark a hole.
  list.erase(std::remove(list.begin(), list.end(), std::int64_t{0}), list.end());
}

// For one border brick b of `atom`, searches the near neighbours' lists for occupied border bricks
// that lie within the probe's reach and face b. The reach is 0 < d < 2 probe radii, or a shell
// within one grid unit of 2 probe radii. Bricks on the lines between b and these bricks are filled
// in as closure, and any that become border bricks are given to `atom`.
void surfaces::closure(brick_grid& grid, int atom, std::int64_t b, const spheres& s, const neighbour_lists& nb,
                       const closure_settings& c)
{
  const float g = c.grid_unit;
  const float twice = 2.0f * c.probe_radius;
  const float reach = c.shell ? twice + g : twice;
  const brick_ijk bb = cavity_brick_ijk(grid, b);
  // A copy, so statuses that store_env writes below cannot change b's side of the facing test
  // during the loop.
  const face_status sb = status_.data()[b - 1];
  const auto centre = volume_module::brick_position(bb[0], bb[1], bb[2], g);
  // The web is gathered in full before any list changes, so push_border never appends to a list
  // while the loop below is iterating over it.
  web_.clear();
  for (const std::int32_t other : nb.near[static_cast<std::size_t>(atom)]) {
    const auto uo = static_cast<std::size_t>(other);
    if (near_within_far_) {
      // No entry of this atom's list can pass the distance test. The status
      // its entries would get here is computed again when the atom's
      // surface is resolved, so skipping them changes nothing.
      const float to_atom = algebra_routines::dist1(centre[0], centre[1], centre[2], s.x[uo], s.y[uo], s.z[uo]);
      // By the triangle inequality, every border brick of `other` lies at least to_atom -
      // reach_[other] from b's centre, so the whole list is skipped when that exceeds the reach.
      // The relative slack absorbs float rounding. Example: to_atom = 20, reach_ = 5 and reach = 3
      // skip the list.
      if (to_atom - reach_[uo] > reach + 1e-3f * (1.0f + to_atom)) continue;
    }
    const auto& list = lists_[uo];
    for (const std::int64_t e : list) {
      const brick_ijk cc = cavity_brick_ijk(grid, e);
      const float d = centre_distance(bb, cc, g);
      const bool close = c.shell ? (d > twice - g && d < twice + g && d > 0.0f) : (d > 0.0f && d < twice);
      // Only when every near list lies within its far list may an entry that fails the distance
      // test skip its status update; otherwise its status is stored even though it draws no web.
      if (!close && near_within_far_) continue;
      const face_status& sc = store_env(grid, e);
      // The partner must be an occupied border brick that faces b (close_up) before a web line is
      // drawn to it.
      if (close && grid.at(cc[0], cc[1], cc[2]) == volume_module::occupied_brick &&
          brick_border(sc, volume_module::occupied_brick) && close_up(bb, sb, cc, sc))
        spiderweb(grid, bb, cc, g, web_);
    }
  }
  for (const brick_ijk& w : web_) {
    if (!interior(grid, w[0], w[1], w[2])) continue;
    std::int8_t& v = grid.at(w[0], w[1], w[2]);
    // occupy_closure is applied only to bricks that are not already occupied. An occupied web
    // brick keeps its value but can still become a border brick of `atom`.
    if (v != volume_module::occupied_brick) occupy_closure(v);
    const std::int64_t e = grid.index(w[0], w[1], w[2]);
    // Statuses are recomputed after the change, so the border test sees the filled brick.
    if (brick_border(store_env(grid, e), v)) {
      push_border(atom, e, nb.near[static_cast<std::size_t>(atom)]);
      auto& r = reach_[static_cast<std::size_t>(atom)];
      // reach_ grows to cover the new brick, which keeps the skip test in later closure calls from
      // dropping a list that could still match.
      r = std::max(r, atom_brick_distance(s, atom, w, g));
    }
  }
}

// Runs once per atom after its bricks are laid. It first settles the bricks this atom shares with
// atoms of its far list, giving each brick to the nearer atom. It then removes, from every
// far-list atom's surface, the bricks whose faces are now all closed.
void surfaces::border(brick_grid& grid, int atom, const spheres& s, const neighbour_lists& nb, float g)
{
  const auto ua = static_cast<std::size_t>(atom);
  const auto& far = nb.far[ua];
  // Removes owner's member record from the brick's chain by walking a pointer to the link that
  // refers to it, then pushes the freed slot onto the free list. If owner is not on the chain,
  // nothing changes.
  const auto unlink = [&](std::int64_t brick, int owner) {
    std::int32_t* link = &head_.data()[brick - 1];
    while (*link >= 0 && members_[static_cast<std::size_t>(*link)].atom != owner)
      link = &members_[static_cast<std::size_t>(*link)].next;
    if (*link < 0) return;
    const std::int32_t m = *link;
    *link = members_[static_cast<std::size_t>(m)].next;
    members_[static_cast<std::size_t>(m)].next = free_;
    free_ = m;
  };

  // Shared bricks: the atom farther from the brick centre loses it.
  std::vector<std::size_t> own_losses;
  std::vector<std::pair<std::int32_t, std::int64_t>> other_losses;
  auto& mine = lists_[ua];
  for (std::size_t m = 0; m < mine.size(); ++m) {
    const std::int64_t brick = mine[m];
    const brick_ijk b = cavity_brick_ijk(grid, brick);
    const float da = atom_brick_distance(s, atom, b, g);
    // For each other holder of the brick within the long cut-off: if that holder is closer, this
    // atom loses the brick; otherwise, ties included, the other atom loses it.
    for (std::int32_t k = head_.data()[brick - 1]; k >= 0; k = members_[static_cast<std::size_t>(k)].next) {
      const std::int32_t other = members_[static_cast<std::size_t>(k)].atom;
      if (other == atom || !in_list(far, other)) continue;
      if (atom_brick_distance(s, other, b, g) < da)
        own_losses.push_back(m);
      else
        other_losses.emplace_back(other, brick);
    }
  }
  std::vector<std::int32_t> losers;
  for (const std::size_t m : own_losses) {
    // A brick lost to several closer atoms is recorded once per atom; the 0 written on the first
    // visit turns the later ones into no-ops.
    if (mine[m] == 0) continue;
    unlink(mine[m], atom);
    mine[m] = 0;
  }
  if (!own_losses.empty()) losers.push_back(atom);
  // Every entry equal to the lost brick in the other atom's list becomes a hole.
  for (const auto& [other, brick] : other_losses) {
    for (std::int64_t& e : lists_[static_cast<std::size_t>(other)])
      if (e == brick) {
        unlink(brick, other);
        e = 0;
      }
    losers.push_back(other);
  }
  // An atom can lose several bricks, so losers is sorted and made unique, and each list is
  // compacted only once.
  std::sort(losers.begin(), losers.end());
  losers.erase(std::unique(losers.begin(), losers.end()), losers.end());
  for (const std::int32_t l : losers) drop_holes(l);

  // Buried bricks: no face open any more; a buried web brick becomes an
  // atom brick.
  std::vector<std::pair<std::int32_t, std::size_t>> buried;
  // Indices m are recorded while the lists are unchanged and used before any compaction, so they
  // still point at the right entries. Only list bricks with a negative grid value are tested.
  for (const std::int32_t other : far) {
    const auto& list = lists_[static_cast<std::size_t>(other)];
    for (std::size_t m = 0; m < list.size(); ++m) {
      const brick_ijk b = cavity_brick_ijk(grid, list[m]);
      if (grid.at(b[0], b[1], b[2]) >= 0) continue;
      const face_status& st = store_env(grid, list[m]);
      // All-zero statuses, as a non-interior brick gets, also count as buried, since no face
      // equals 1.
      if (std::none_of(st.begin(), st.end(), [](std::int8_t f) { return f == 1; })) buried.emplace_back(other, m);
    }
  }
  losers.clear();
  for (const auto& [other, m] : buried) {
    std::int64_t& e = lists_[static_cast<std::size_t>(other)][m];
    const brick_ijk b = cavity_brick_ijk(grid, e);
    unlink(e, other);
    e = 0;
    // The buried brick leaves its holder's chain and list and is marked on the grid with occupy.
    occupy(grid.at(b[0], b[1], b[2]));
    losers.push_back(other);
  }
  // buried follows the ascending far list, so equal atoms in losers are adjacent and std::unique
  // needs no sort here.
  losers.erase(std::unique(losers.begin(), losers.end()), losers.end());
  for (const std::int32_t l : losers) drop_holes(l);
}

// Lays the spheres onto the grid one atom at a time. Each border brick met is recorded for the
// atom and immediately closed against the atom's neighbours, and border resolution follows each
// atom. Later atoms work on the grid and lists as the earlier atoms left them.
void surfaces::build(brick_grid& grid, const spheres& s, const neighbour_lists& nb, const closure_settings& c)
{
  const float g = c.grid_unit;
  // near_within_far_ holds only if every near list is a subset of the matching far list (both are
  // sorted). It enables the skips in closure.
  near_within_far_ = true;
  for (std::size_t a = 0; a < nb.near.size() && near_within_far_; ++a)
    near_within_far_ = std::includes(nb.far[a].begin(), nb.far[a].end(), nb.near[a].begin(), nb.near[a].end());

  const int natm = static_cast<int>(s.x.size());
  for (int a = 0; a < natm; ++a) {
    const auto ua = static_cast<std::size_t>(a);
    const float r = s.r[ua];
    // Range of brick indices that covers centre ± r on one axis, clipped to 1..n. Example: centre
    // 5.3, r 1.8 and g 0.5 give int(3.5 / 0.5 + 1) = 8 to int(7.1 / 0.5 + 1) = 15.
    const auto range = [&](float centre, int n) {
      return std::array<int, 2>{std::max(static_cast<int>((centre - r) / g + 1.0f), 1),
                                std::min(static_cast<int>((centre + r) / g + 1.0f), n)};
    };
    const auto [ilo, ihi] = range(s.x[ua], grid.nx);
    const auto [jlo, jhi] = range(s.y[ua], grid.ny);
    const auto [klo, khi] = range(s.z[ua], grid.nz);
    for (int i = ilo; i <= ihi; ++i)
      for (int j = jlo; j <= jhi; ++j)
        for (int k = klo; k <= khi; ++k) {
          std::int8_t& v = grid.at(i, j, k);
          // This atom occupies only interior bricks whose centre lies strictly within its radius.
          if (interior(grid, i, j, k) && atom_brick_distance(s, a, {i, j, k}, g) < r) occupy(v);
          // The border steps run for any brick in the box that holds occupied_brick, whether this
          // atom or an earlier step set it.
          if (v != volume_module::occupied_brick) continue;
          const std::int64_t e = grid.index(i, j, k);
          if (!brick_border(store_env(grid, e), v)) continue;
          push_border(a, e, nb.near[ua]);
          reach_[ua] = std::max(reach_[ua], atom_brick_distance(s, a, {i, j, k}, g));
          // push_border may have skipped the brick, but closure still runs for every occupied
          // border brick in the box.
          closure(grid, a, e, s, nb, c);
        }
    border(grid, a, s, nb, g);
  }
}

// ---- Clusters and water positions -------------------------------------------------

std::vector<std::vector<std::int32_t>> chainlinkage(std::span<const brick_ijk> cavity, float g, float d,
                                                    double min_size)
{
  // Single-linkage clustering of cavity bricks: two bricks are linked when their centres are at
  // most d apart. Each cluster lists indices into cavity, starting with its lowest index, and
  // clusters come out in the order of their first brick. Clusters with fewer than min_size bricks
  // are dropped.
  std::vector<std::vector<std::int32_t>> clusters;
  const auto n = static_cast<std::int32_t>(cavity.size());
  if (n == 0 || !(d >= 0.0f)) return clusters;  // no brick is linked even to itself

  // Cells of w bricks per axis, w > d / g: linked bricks lie in the same
  // or adjacent cells.
  const double span = std::floor(static_cast<double>(d) / g * (1.0 + 1e-5)) + 1.0;
  std::array<int, 3> lo = cavity[0], hi = cavity[0];
  for (const brick_ijk& b : cavity)
    for (std::size_t a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], b[a]);
      hi[a] = std::max(hi[a], b[a]);
    }
  // w is capped at the box extent + 1, which gives one cell per axis and keeps a very large d from
  // overflowing int. span >= 1 keeps w >= 1.
  const int w = static_cast<int>(std::min(span, static_cast<double>(std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}) + 1)));
  std::array<int, 3> cells{};
  for (std::size_t a = 0; a < 3; ++a) cells[a] = (hi[a] - lo[a]) / w + 1;
  const auto cell_index = [&](const std::array<int, 3>& c) {
    return (static_cast<std::size_t>(c[2]) * cells[1] + c[1]) * cells[0] + c[0];
  };
  const auto cell_of = [&](const brick_ijk& b) {
    return std::array<int, 3>{(b[0] - lo[0]) / w, (b[1] - lo[1]) / w, (b[2] - lo[2]) / w};
  };
  const std::size_t ncell = static_cast<std::size_t>(cells[0]) * cells[1] * cells[2];
  std::vector<std::int32_t> start, members;
  cavity_allocate(start, ncell + 1, std::int32_t{0}, "pair");
  cavity_allocate(members, static_cast<std::size_t>(n), std::int32_t{0}, "pair");
  // Same counting sort as in find_neighbours. Members of each cell are in ascending list order,
  // which the upper_bound in next_link relies on.
  for (const brick_ijk& b : cavity) ++start[cell_index(cell_of(b)) + 1];
  for (std::size_t c = 0; c < ncell; ++c) start[c + 1] += start[c];
  {
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (std::int32_t p = 0; p < n; ++p) members[static_cast<std::size_t>(fill[cell_index(cell_of(cavity[static_cast<std::size_t>(p)]))]++)] = p;
  }

  std::vector<char> visited;
  cavity_allocate(visited, static_cast<std::size_t>(n), char{0}, "ball");
  // The first brick after position `after` in list order that is unvisited
  // and linked to brick `from`; n when there is none.
  const auto next_link = [&](std::int32_t from, std::int32_t after) {
    const brick_ijk& b = cavity[static_cast<std::size_t>(from)];
    const auto c = cell_of(b);
    // Within a cell, the scan starts past `after` and stops at best, since later members are
    // larger. The smallest index found across the up to 27 cells wins.
    std::int32_t best = n;
    for (int cz = std::max(c[2] - 1, 0); cz <= std::min(c[2] + 1, cells[2] - 1); ++cz)
      for (int cy = std::max(c[1] - 1, 0); cy <= std::min(c[1] + 1, cells[1] - 1); ++cy)
        for (int cx = std::max(c[0] - 1, 0); cx <= std::min(c[0] + 1, cells[0] - 1); ++cx) {
          const std::size_t cell = cell_index({cx, cy, cz});
          const auto first = members.begin() + start[cell], last = members.begin() + start[cell + 1];
          for (auto it = std::upper_bound(first, last, after); it != last && *it < best; ++it)
            if (!visited[static_cast<std::size_t>(*it)] &&
                centre_distance(b, cavity[static_cast<std::size_t>(*it)], g) <= d) {
              best = *it;
              break;
            }
        }
    return best;
  };

  // Depth-first search with an explicit stack of (brick, last candidate
  // tried), visiting bricks in the order of the recursive search.
  std::vector<std::pair<std::int32_t, std::int32_t>> stack;
  for (std::int32_t r = 0; r < n; ++r) {
    if (visited[static_cast<std::size_t>(r)]) continue;  // all its links are visited too
    std::vector<std::int32_t> ball{r};
    visited[static_cast<std::size_t>(r)] = 1;
    stack.assign(1, {r, -1});
    while (!stack.empty()) {
      auto& [from, after] = stack.back();
      // `after` makes each search resume past the last candidate taken. Candidates before it were
      // already visited or not linked, and visited is never cleared, so none is missed.
      const std::int32_t next = next_link(from, after);
      if (next == n) {
        stack.pop_back();
        continue;
      }
      // Set before emplace_back, which may reallocate the stack and invalidate the reference.
      after = next;
      visited[static_cast<std::size_t>(next)] = 1;
      ball.push_back(next);
      stack.emplace_back(next, -1);
    }
    // min_size is compared in double, so a minimum volume below one brick keeps every cluster.
    if (static_cast<double>(ball.size()) >= min_size) clusters.push_back(std::move(ball));
  }
  return clusters;
}

// A clustered brick is a water position when at least 5 of the 6 bricks e steps away along the
// axes are in the same cluster. cluster_of holds cluster numbers from 1 (0 means none), indexed by
// linear index - 1. Example: e = 3 at (10,10,10) checks (13,10,10), (7,10,10) and so on. Any e <=
// 0 accepts the brick.
bool water_space(const brick_grid& grid, std::span<const std::int32_t> cluster_of, int cluster, const brick_ijk& brick,
                 int e)
{
  if (e <= 0) return true;
  static constexpr std::array<std::array<int, 3>, 6> steps = {
      {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
  int same = 0;
  for (const auto& st : steps) {
    std::array<std::int64_t, 3> p{};
    // The arithmetic is done in int64 so brick + e cannot overflow when e is large; such points
    // fall outside the grid and are not counted.
    for (std::size_t a = 0; a < 3; ++a) p[a] = brick[a] + static_cast<std::int64_t>(st[a]) * e;
    if (p[0] < 1 || p[0] > grid.nx || p[1] < 1 || p[1] > grid.ny || p[2] < 1 || p[2] > grid.nz) continue;
    const std::int64_t at = grid.index(static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2]));
    if (cluster_of[static_cast<std::size_t>(at - 1)] == cluster) ++same;
  }
  return same >= 5;
}

// ---- The command -----------------------------------------------------------------

namespace {

// Per-trial brick counts by grid value (cavity, outside, atom, excluded), the surface-list total,
// cluster and water tallies, and the outer-surface count set by write_trial_records.
struct trial_counts {
  std::int64_t cavity = 0, outside = 0, atom = 0, excluded = 0;
  std::int64_t border_total = 0;
  int clusters = 0;
  std::int64_t clustered = 0, waters = 0, outer_surface = 0;
};

// The three output kinds chosen in the settings: cross-section maps, surface bricks and inner
// cavities.
struct cavity_output {
  bool maps = false, surf = false, inner = false;
};

std::string cavity_remark(std::string_view label, const std::string& values)
{
  return "REMARK: volume_c__> " + std::string(label) + ": " + values;
}

// Fixed-column pseudo-atom records.
class cavity_records {
public:
  // Writes fixed-column ATOM lines: serial in columns 7-11, name in 13-16, residue in 18-20, chain
  // in 22, a residue or cluster field in 23-26, and x, y, z as 8.3 fields from column 31. offset
  // is added to every coordinate.
  cavity_records(trv_file* fh, std::array<double, 3> offset) : fh_(fh), offset_(offset) {}

  void layout_a(int serial, std::string_view name, std::string_view residue, char chain, const std::array<int, 3>& digits,
                const std::array<float, 3>& p)
  {
    std::string line = head(serial, name);
    put(line, 17, residue);
    line[21] = chain;
    // layout_a places the three digits, each clamped to 0-9, in columns 24-26.
    for (std::size_t a = 0; a < 3; ++a) line[23 + a] = digit(digits[a]);
    coordinates(line, p);
  }
  void layout_b(int serial, std::string_view name, char chain, int cluster, const std::array<int, 3>& digits,
                const std::array<float, 3>& p)
  {
    std::string line = head(serial, name);
    // layout_b places the digits in the residue columns 18-20 and the cluster number in 23-26.
    for (std::size_t a = 0; a < 3; ++a) line[17 + a] = digit(digits[a]);
    line[21] = chain;
    put(line, 22, format_fields::integer(cluster, 4));
    coordinates(line, p);
  }
  void layout_c(int serial, const atom_label& label, const std::array<float, 3>& p)
  {
    std::string line = head(serial, label.name.padded());
    put(line, 17, label.residue.padded());
    line[21] = 'P';
    put(line, 22, label.resid.padded());
    coordinates(line, p);
  }
  void text(const std::string& line) { io_routines::writelinef(fh_, rtrim_blanks(line)); }

private:
  static char digit(int d) { return static_cast<char>('0' + std::clamp(d, 0, 9)); }
  // Replacing the same number of characters keeps the line at 54 characters while the text fits.
  static void put(std::string& line, std::size_t at, std::string_view s) { line.replace(at, s.size(), s); }
  static std::string head(int serial, std::string_view name)
  {
    // A blank 54-character line ends with the z field; text trims trailing blanks before writing.
    std::string line(54, ' ');
    put(line, 0, "ATOM  ");
    put(line, 6, format_fields::integer(serial, 5));
    put(line, 12, name.substr(0, 4));
    return line;
  }
  void coordinates(std::string& line, const std::array<float, 3>& p)
  {
    for (std::size_t a = 0; a < 3; ++a)
      put(line, 30 + 8 * a, format_fields::fixed(static_cast<float>(p[a] + offset_[a]), 8, 3));
    text(line);
  }

  trv_file* fh_;
  std::array<double, 3> offset_;
};

// Logs the settings and the averaged results as 10-wide fields, with volumes to 4 decimals.
void cavity_log_summary(const settings& s, const result& r)
{
  const auto line = [](std::string_view label, const std::string& values) {
    log_routines::logout(std::string(label) + values);
  };
  const auto f = [](double v, int d) { return format_fields::fixed(v, 10, d); };
  const auto i = [](long long v) { return format_fields::integer(v, 10); };
  const float g = s.grid_unit;
  line("\nvolume_c__> RADII_FACTOR                           : ", f(s.radii_factor, 3));
  line("volume_c__> PROBE_RADIUS                           : ", f(s.probe_radius, 3));
  line("volume_c__> CUT-OFF (short/long range)             : ", f(s.short_cutoff, 3) + f(s.long_cutoff, 3));
  line("volume_c__> GRID_UNIT (ie, brick size) [A]         : ", f(g, 3));
  line("volume_c__> NUMBER_OF_STEPS                        : ", i(s.steps));
  line("volume_c__> Number of grid units                   : ", i(r.nx) + i(r.ny) + i(r.nz));
  line("volume_c__> Entire grid size                       : ",
       f(static_cast<float>(r.nx) * g, 2) + f(static_cast<float>(r.ny) * g, 2) + f(static_cast<float>(r.nz) * g, 2));
  line("volume_c__> Number of trials                       : ", i(r.trials));
  line("volume_c__> Average num. of protein bricks         : ", f(r.protein_bricks, 2));
  line("volume_c__> Average num. of cavity bricks          : ", f(r.cavity_bricks, 2));
  line("volume_c__> Average num. of int.cavity bricks      : ", f(r.clustered_bricks, 2));
  line("volume_c__> Average of border-surface bricks       : ", f(r.surface_bricks, 2));
  line("volume_c__> Average of excluded-surface bricks     : ", f(r.excluded_bricks, 2));
  line("volume_c__> Cavity volume, std.err. [A^3]          : ", f(r.cavity_volume, 4) + f(r.cavity_error, 4));
  line("volume_c__> Clustered Cavity volume, std.err. [A^3]: ", f(r.clustered_volume, 4) + f(r.clustered_error, 4));
  line("volume_c__> Relative cavity volume                 : ", f(r.relative_cavity, 4) + " %");
  line("volume_c__> Excluded volume, std.err. [A^3]        : ", f(r.excluded_volume, 4) + f(r.excluded_error, 4));
  line("volume_c__> Relative excluded volume               : ", f(r.relative_excluded, 4) + " %");
  line("volume_c__> Protein volume, std.err. [A^3]         : ", f(r.protein_volume, 4) + f(r.protein_error, 4));
}

void refuse_setting(std::string_view name, float value)
{
  io_routines::wrtmsg_fail(916, "volume_cavity", {.R = {value}, .S = {name}});
}

void check_settings(const settings& s)
{
  // steps must be at least 1 and grid_unit positive and finite (NaN fails the > test).
  // probe_radius must be finite and non-negative. The other five reals need only be finite, so
  // negative values pass.
  if (s.steps < 1 || !(s.grid_unit > 0.0f) || !std::isfinite(s.grid_unit))
    io_routines::wrtmsg_fail(874, cavity_routine, {.I = {s.steps}, .R = {s.grid_unit}});
  if (!std::isfinite(s.probe_radius) || s.probe_radius < 0.0f) refuse_setting("PROBE_RADIUS", s.probe_radius);
  const std::array<std::pair<std::string_view, float>, 5> reals = {{{"RADII_FACTOR", s.radii_factor},
                                                                    {"short cut-off", s.short_cutoff},
                                                                    {"long cut-off", s.long_cutoff},
                                                                    {"minimum cluster volume", s.min_cluster_volume},
                                                                    {"cluster distance", s.cluster_distance}}};
  for (const auto& [name, value] : reals)
    if (!std::isfinite(value)) refuse_setting(name, value);
}

// The records of one trial: the MODEL and REMARK lines, the atoms, the
// surface and excluded bricks, the cavity, cluster and water bricks.
void write_trial_records(trv_file* fh, const settings& s, const cavity_output& out, const brick_grid& grid,
                         const surfaces& surf, const spheres& c, std::span<const atom_label> labels,
                         std::span<const brick_ijk> cavity, const std::vector<std::vector<std::int32_t>>& clusters,
                         const std::vector<std::vector<std::int32_t>>& waters, std::array<double, 3> offset, int trials,
                         trial_counts& k)
{
  const float g = s.grid_unit;
  const float g3 = g * g * g;
  cavity_records rec(fh, offset);
  const auto f = [](double v, int d) { return format_fields::fixed(v, 10, d); };
  const auto i10 = [](long long v) { return format_fields::integer(v, 10); };
  rec.text("MODEL    " + i10(trials));
  const auto atom = static_cast<double>(k.atom), cav = static_cast<double>(k.cavity),
             excl = static_cast<double>(k.excluded);
  // Volumes are brick counts times g3. The relative values divide by at least 1, so a trial with
  // no occupied brick stays finite. The excluded volume includes the cavity volume.
  const std::array<std::pair<std::string_view, std::string>, 22> remarks = {{
      {"RADII_FACTOR                                ", f(s.radii_factor, 3)},
      {"PROBE_RADIUS                                ", f(s.probe_radius, 3)},
      {"CUT-OFF (short/long range)                  ", f(s.short_cutoff, 3) + f(s.long_cutoff, 3)},
      {"GRID_UNIT (ie, brick size) [A]              ", f(g, 3)},
      {"NUMBER_OF_STEPS                             ", i10(s.steps)},
      {"Number of grid units                        ", i10(grid.nx) + i10(grid.ny) + i10(grid.nz)},
      {"Entire grid size                            ", f(static_cast<float>(grid.nx) * g, 2) +
                                                           f(static_cast<float>(grid.ny) * g, 2) +
                                                           f(static_cast<float>(grid.nz) * g, 2)},
      {"Number of trials                            ", i10(trials)},
      {"Average num. of protein bricks              ", f(atom, 2)},
      {"Average num. of cavity bricks      (Chain I)", f(cav, 2)},
      {"Average of border-surface bricks   (Chain S)", f(static_cast<double>(k.border_total - k.excluded), 2)},
      {"Average of excluded-surface bricks (Chain E)", f(excl, 2)},
      {"Av.num. of cavity bricks clustered (Chain J)", i10(k.clustered)},
      {"Av.num. of intra-water positions   (Chain W)", i10(k.waters)},
      {"Average num. of clusters of cavities        ", i10(k.clusters)},
      {"Cavity volume                               ", f(cav * g3, 4)},
      {"Volume of clustered internal cavities       ", f(static_cast<double>(k.clustered) * g3, 4)},
      {"Volume of intra-water internal cavities     ", f(static_cast<double>(k.waters) * g3, 4)},
      {"Relative cavity volume                      ", f(100.0 * cav / std::max(1.0, atom), 4) + " %"},
      {"Excluded volume                             ", f(excl * g3 + cav * g3, 4)},
      {"Relative excluded volume                    ", f(100.0 * (excl + cav) / std::max(1.0, atom), 4) + " %"},
      {"Protein volume                              ", f(atom * g3, 4)},
  }};
  for (const auto& [label, values] : remarks) rec.text(cavity_remark(label, values));

  // One layout_c record per sphere; spheres beyond the end of labels get a default atom_label.
  for (std::size_t a = 0; a < c.x.size(); ++a)
    rec.layout_c(static_cast<int>(a + 1), a < labels.size() ? labels[a] : atom_label{}, {c.x[a], c.y[a], c.z[a]});

  // True when any of the six face neighbours is still a fresh (cavity) brick.
  const auto cavity_next = [&](int i, int j, int kk) {
    return grid.at(i + 1, j, kk) == volume_module::fresh_brick || grid.at(i - 1, j, kk) == volume_module::fresh_brick ||
           grid.at(i, j + 1, kk) == volume_module::fresh_brick || grid.at(i, j - 1, kk) == volume_module::fresh_brick ||
           grid.at(i, j, kk + 1) == volume_module::fresh_brick || grid.at(i, j, kk - 1) == volume_module::fresh_brick;
  };
  if (out.surf) {
    // Samples every step-th brick, so records lie about 0.5 A apart on fine grids: g = 0.2 gives
    // step 2, and any g >= 0.5 gives 1.
    const int step = std::max(1, static_cast<int>(0.5f / g));
    const std::array<int, 3> dims = {grid.nx, grid.ny, grid.nz};
    std::array<int, 3> width{};
    // The grid is cut into 9 blocks per axis, whose numbers go in the digit columns. width = dims
    // / 9 * step + 1 exceeds dims / 9, so the nine blocks cover the axis. Example: nx = 100 and
    // step 1 give width 12, and block 9 covers 97-100.
    for (std::size_t a = 0; a < 3; ++a) width[a] = dims[a] / 9 * step + 1;
    int srf = 0, sri = 0, exc = 0, exi = 0;
    for (int qx = 1; qx <= 9; ++qx)
      for (int qy = 1; qy <= 9; ++qy)
        for (int qz = 1; qz <= 9; ++qz) {
          const std::array<int, 3> q = {qx, qy, qz};
          std::array<int, 3> first{}, last{};
          for (std::size_t a = 0; a < 3; ++a) {
            first[a] = (q[a] - 1) * width[a] + 1;
            last[a] = std::min(q[a] * width[a], dims[a]);
          }
          for (int i = first[0]; i <= last[0]; i += step)
            for (int j = first[1]; j <= last[1]; j += step)
              for (int kk = first[2]; kk <= last[2]; kk += step) {
                const std::int8_t v = grid.at(i, j, kk);
                const auto p = volume_module::brick_position(i, j, kk, g);
                if (v == volume_module::occupied_brick) {
                  const face_status& st = surf.status(i, j, kk);
                  // Occupied bricks with no open face are not surface and are skipped.
                  if (std::none_of(st.begin(), st.end(), [](std::int8_t x) { return x == 1; })) continue;
                  // Surface bricks that touch a cavity brick are written as SRI in chain B, the
                  // others as SRF in chain S. Excluded bricks are written likewise as EXI (chain
                  // X) or EXC (chain E).
                  if (cavity_next(i, j, kk))
                    rec.layout_a(++sri, " CA ", "SRI", 'B', q, p);
                  else
                    rec.layout_a(++srf, " CA ", "SRF", 'S', q, p);
                } else if (v == excluded_brick) {
                  if (cavity_next(i, j, kk))
                    rec.layout_a(++exi, " CA ", "EXI", 'X', q, p);
                  else
                    rec.layout_a(++exc, " CA ", "EXC", 'E', q, p);
                }
              }
        }
    // Only sampled bricks away from cavities count as outer surface; the count stays 0 when
    // surface output is off.
    k.outer_surface = srf + exc;
  }

  if (out.inner) {
    const auto digits = [&](const brick_ijk& b) {
      const std::array<int, 3> dims = {grid.nx, grid.ny, grid.nz};
      std::array<int, 3> d{};
      // Block digit of each index: b / (dims / 9) + 1, capped at 9. Example: nx = 100 and i = 57
      // give 57 / 11 + 1 = 6.
      for (std::size_t a = 0; a < 3; ++a) d[a] = std::min(9, b[a] / std::max(1, dims[a] / 9) + 1);
      return d;
    };
    const auto centre = [&](const brick_ijk& b) { return volume_module::brick_position(b[0], b[1], b[2], g); };
    int serial = 0;
    // Every cavity brick is written as CAV in chain I. Then, for each cluster, its bricks are
    // written as CAV in chain J and its water positions as CAW in chain W, with cluster numbers
    // from 1.
    for (const brick_ijk& b : cavity) rec.layout_a(++serial, " CA ", "CAV", 'I', digits(b), centre(b));
    int j_serial = 0, w_serial = 0;
    for (std::size_t cl = 0; cl < clusters.size(); ++cl) {
      for (const std::int32_t m : clusters[cl]) {
        const brick_ijk& b = cavity[static_cast<std::size_t>(m)];
        rec.layout_b(++j_serial, " CAV", 'J', static_cast<int>(cl + 1), digits(b), centre(b));
      }
      for (const std::int32_t m : waters[cl]) {
        const brick_ijk& b = cavity[static_cast<std::size_t>(m)];
        rec.layout_b(++w_serial, " CAW", 'W', static_cast<int>(cl + 1), digits(b), centre(b));
      }
    }
  }
}

}  // namespace

// Runs steps^3 trials, each placing the spheres at a different sub-brick shift against the grid.
// Each trial builds the occupied surface and its closure, calls fill_from_corner, and counts
// bricks by kind. Returns the per-trial means and standard errors as volumes and logs them.
result volume_cavity(const settings& s, const volume_module::atom_spheres& atoms, std::span<const float> radius_of_type,
                     std::span<const atom_label> labels)
{
  check_settings(s);
  const float g = s.grid_unit;
  // Each output kind is chosen by strgin on s.output. The file is opened for writing only if a
  // kind is chosen, and every use of *file below sits behind one of these flags.
  const cavity_output out = {string_routines::strgin(s.output, "CROSS-SECTIONS"), string_routines::strgin(s.output, "SURF"),
                             string_routines::strgin(s.output, "INNER-CAVITY")};
  std::optional<OpenFile> file;
  if (out.maps || out.surf || out.inner) file.emplace(s.file, "w");

  spheres c = volume_module::copy_spheres(atoms, radius_of_type, s.radii_factor);
  if (s.orient) {
    std::array<float, 9> rotation{};
    std::array<float, 3> shift{};
    orient_model_module::orient_model(c.x, c.y, c.z, atoms.natm, rotation, shift);
  }
  // The margin leaves room for a probe sphere on every side.
  c.rmax += 2.0f * s.probe_radius;
  // The neighbour lists are built once and used by every trial.
  const neighbour_lists nb = find_neighbours(c, s.short_cutoff, s.long_cutoff);
  const closure_settings closing = {.grid_unit = g, .probe_radius = s.probe_radius, .shell = s.shell};
  const float g3 = g * g * g;
  // Minimum cluster size in bricks. Example: 10 A^3 with g = 0.5 (g3 = 0.125) gives 80.
  const double min_size = std::trunc(static_cast<double>(s.min_cluster_volume / g3));
  // Water test distance in bricks, rounded toward zero and clamped to [-1, INT_MAX] before the int
  // cast. Example: g = 0.5 and a cluster distance of 1.4 give (0.25 + 1.4) / 0.5 = 3.3, so 3. Any
  // value <= 0 makes every clustered brick a water position.
  const auto water_offset = static_cast<int>(
      std::clamp(std::trunc(static_cast<double>((0.5f * g + s.cluster_distance) / g)), -1.0, 2147483647.0));

  const int n = s.steps;
  result r;
  r.trials = n * n * n;
  double cav_sum = 0, cav_sq = 0, atom_sum = 0, atom_sq = 0;
  float excl_sum = 0, excl_sq = 0, clus_sum = 0, clus_sq = 0, outer_sum = 0;
  std::array<double, 3> moved = {0.0, 0.0, 0.0};  // translation from the set-up frame
  brick_grid grid;
  volume_module::fill_stack stack;
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      for (int cc = 1; cc <= n; ++cc) {
        // Shift for step t of n: ((t - 1) / n + 1.05) g. Example: n = 2 and g = 0.5 give 0.525 and
        // 0.775, so the trials sample n phases per axis.
        const auto offset = [&](int step) {
          return (static_cast<float>(step - 1) / static_cast<float>(n) + 1.05f) * g;
        };
        // The minima before placing let moved add up each trial's translation as shift + rmax
        // minus the previous minimum. Its negation is passed as the record offset.
        const std::array<float, 3> before = {
            c.x.empty() ? 0.0f : *std::min_element(c.x.begin(), c.x.end()),
            c.y.empty() ? 0.0f : *std::min_element(c.y.begin(), c.y.end()),
            c.z.empty() ? 0.0f : *std::min_element(c.z.begin(), c.z.end())};
        const std::array<float, 3> shift = {offset(a), offset(b), offset(cc)};
        const auto dims = volume_module::place_spheres(c, shift[0], shift[1], shift[2], g);
        if (!c.x.empty())
          for (std::size_t ax = 0; ax < 3; ++ax) moved[ax] += static_cast<double>(shift[ax] + c.rmax - before[ax]);
        grid.reset(dims[0], dims[1], dims[2]);
        trial_counts k;
        {
          // The surfaces live for one trial only; their per-brick arrays are sized from the
          // freshly reset grid.
          surfaces surf(grid, atoms.natm);
          surf.build(grid, c, nb, closing);
          // Taken right after build, before fill_from_corner changes the grid.
          k.border_total = surf.total();
          volume_module::fill_from_corner(grid, stack);
          if (out.maps) volume_module::write_cross_sections(*file, grid, a, b, cc, "x*.12345o8");

          const std::int8_t* v = grid.brick.data();
          // Classifies every brick once. The check below logs an error when some value fits none
          // of the four kinds, but the trial still counts.
          for (std::int64_t at = 0; at < grid.size(); ++at) {
            if (v[at] == volume_module::fresh_brick)
              ++k.cavity;
            else if (v[at] >= 0 && v[at] <= 5)
              ++k.outside;
            else if (v[at] == volume_module::occupied_brick)
              ++k.atom;
            else if (v[at] == excluded_brick)
              ++k.excluded;
          }
          if (k.cavity + k.outside + k.atom + k.excluded != grid.size()) {
            const auto f = [](std::int64_t x) { return format_fields::fixed(static_cast<double>(x), 10, 2); };
            log_routines::logerror(
                "volume___E> Internal error. Sum of cavity, occupied and empty bricks is not\n"
                "            equal to the number of all bricks: " +
                f(k.cavity) + f(k.atom) + f(k.outside) + f(k.excluded) + f(grid.size()));
          }

          if (out.surf || out.inner) {
            std::vector<brick_ijk> cavity;
            std::vector<std::vector<std::int32_t>> clusters, waters;
            if (out.inner) {
              try {
                cavity.reserve(static_cast<std::size_t>(k.cavity));
              } catch (const std::bad_alloc&) {
                memory_array::storage_failed(cavity_routine, "cavity", alloc_failure::report);
              }
              // Cavity bricks are collected with kk innermost. This fixes the list order, and so
              // the order and numbering of the clusters.
              for (int i = 1; i <= grid.nx; ++i)
                for (int j = 1; j <= grid.ny; ++j)
                  for (int kk = 1; kk <= grid.nz; ++kk)
                    if (grid.at(i, j, kk) == volume_module::fresh_brick) cavity.push_back({i, j, kk});
              clusters = chainlinkage(cavity, g, s.cluster_distance, min_size);
              std::vector<std::int32_t> cluster_of;
              // cluster_of is indexed per brick and stays 0 for bricks in no kept cluster.
              cavity_allocate(cluster_of, static_cast<std::size_t>(grid.size()), std::int32_t{0}, "n_water_ball");
              for (std::size_t cl = 0; cl < clusters.size(); ++cl)
                for (const std::int32_t m : clusters[cl]) {
                  const brick_ijk& br = cavity[static_cast<std::size_t>(m)];
                  cluster_of[static_cast<std::size_t>(grid.index(br[0], br[1], br[2]) - 1)] = static_cast<std::int32_t>(cl + 1);
                }
              waters.resize(clusters.size());
              for (std::size_t cl = 0; cl < clusters.size(); ++cl) {
                for (const std::int32_t m : clusters[cl])
                  if (water_space(grid, cluster_of, static_cast<int>(cl + 1), cavity[static_cast<std::size_t>(m)],
                                  water_offset))
                    waters[cl].push_back(m);
                k.clustered += static_cast<std::int64_t>(clusters[cl].size());
                k.waters += static_cast<std::int64_t>(waters[cl].size());
              }
              k.clusters = static_cast<int>(clusters.size());
            }
            const std::array<double, 3> back = {-moved[0], -moved[1], -moved[2]};
            write_trial_records(*file, s, out, grid, surf, c, labels, cavity, clusters, waters, back, r.trials, k);
          }
        }
        // Cavity and atom sums are kept in double, the other three in float.
        const auto cav = static_cast<double>(k.cavity), atom = static_cast<double>(k.atom);
        cav_sum += cav;
        cav_sq += cav * cav;
        atom_sum += atom;
        atom_sq += atom * atom;
        const auto excl = static_cast<float>(k.excluded), clus = static_cast<float>(k.clustered);
        excl_sum += excl;
        excl_sq += excl * excl;
        clus_sum += clus;
        clus_sq += clus * clus;
        outer_sum += static_cast<float>(k.outer_surface);
        // nx, ny and nz in the result come from the last trial's grid.
        r.nx = grid.nx;
        r.ny = grid.ny;
        r.nz = grid.nz;
      }
  if (file) file->close();

  const double trials = r.trials;
  // Standard error of the per-trial mean in A^3: sqrt(max(mean of squares - mean^2, 0) / trials) *
  // g3; the max absorbs negative rounding. Example: 8 trials with sum 800 and squares 80800 give
  // variance 100, sqrt(12.5) = 3.536, and 3.536 × 0.125 = 0.442.
  const auto error_d = [&](double sum, double sq) {
    const double m = sum / trials;
    return std::sqrt(std::max(sq / trials - m * m, 0.0) / trials) * g3;
  };
  // The same formula, evaluated in float for the float sums.
  const auto error_f = [&](float sum, float sq) {
    const float nt = static_cast<float>(r.trials);
    const float m = sum / nt;
    return static_cast<double>(std::sqrt(std::max(sq / nt - m * m, 0.0f) / nt) * g3);
  };
  r.protein_bricks = atom_sum / trials;
  r.cavity_bricks = cav_sum / trials;
  r.clustered_bricks = static_cast<double>(clus_sum / static_cast<float>(r.trials));
  r.surface_bricks = static_cast<double>(outer_sum / static_cast<float>(r.trials));
  r.excluded_bricks = static_cast<double>(excl_sum / static_cast<float>(r.trials));
  r.cavity_volume = r.cavity_bricks * g3;
  r.cavity_error = error_d(cav_sum, cav_sq);
  r.clustered_volume = r.clustered_bricks * g3;
  r.clustered_error = error_f(clus_sum, clus_sq);
  // The max keeps the ratio finite when no brick is occupied.
  r.relative_cavity = 100.0 * r.cavity_bricks / std::max(1.0, r.protein_bricks);
  // The excluded volume and its error include the cavity part. The two errors are added, not
  // combined in quadrature.
  r.excluded_volume = r.excluded_bricks * g3 + r.cavity_volume;
  r.excluded_error = r.cavity_error + error_f(excl_sum, excl_sq);
  r.relative_excluded = 100.0 * (r.excluded_bricks + r.cavity_bricks) / std::max(1.0, r.protein_bricks);
  r.protein_volume = r.protein_bricks * g3;
  r.protein_error = error_d(atom_sum, atom_sq);
  cavity_log_summary(s, r);
  return r;
}

}  // namespace trv::volume_cavity_module
