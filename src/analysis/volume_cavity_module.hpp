// Cavity analysis with a solvent probe on the brick grid of volume_module.
//
// Atoms are marked on the grid with their scaled radii, but only inside the
// interior (2 <= index <= dimension - 2 on every axis). Each atom keeps a
// list of its surface bricks (atom bricks with an open face); whenever a
// surface brick is found, the surface bricks of neighbouring atoms that face
// it across a gap narrower than the probe diameter are joined to it by
// straight lines of excluded (web) bricks, so the flood fill from the grid
// corner cannot enter such gaps. After each atom a brick claimed by two atoms
// stays with the nearer one and bricks no longer exposed are dropped (a
// buried web brick becomes an atom brick). The bricks the fill never reaches
// are cavity; on request they are grouped into clusters of bricks within the
// cluster distance of each other, and the cluster bricks with room for a
// water sphere are picked out. Each trial can append a model of pseudo-atom
// records to root + ".cav" (with "SURF" or "INNER-CAVITY") and the
// character maps of the grid (with "CROSS-SECTIONS").
//
// Coordinate arithmetic is single precision, as in volume_module. Every
// per-atom and per-brick structure grows linearly with the atoms and the
// grid: neighbour lists are per-atom ascending vectors, surface lists are
// growable per-atom lists, and cavity links are found through a cell list.
// The cluster search keeps its own stack, so a cavity of any size is
// searched without deep recursion. Failures write their numbered message
// and throw trv::Failure.
//
//   volume_cavity_module::settings s{.file = "m.cav", .output = "SURF INNER-CAVITY",
//       .grid_unit = 0.5f, .steps = 1, .probe_radius = 1.4f, .short_cutoff = 4.0f,
//       .long_cutoff = 8.0f, .min_cluster_volume = 1.0f, .cluster_distance = 1.4f};
//   volume_cavity_module::result r = volume_cavity_module::volume_cavity(s, atoms, radius_of_type, labels);
#pragma once

#include "analysis/volume_module.hpp"
#include "runtime/fixed_text.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trv::volume_cavity_module {

using volume_module::brick_grid;
using volume_module::spheres;

// A web brick: an empty brick on a line joining two facing surface
// bricks. The fill treats it as a wall.
inline constexpr std::int8_t excluded_brick = -2;

inline void occupy(std::int8_t& brick) { brick = volume_module::occupied_brick; }
inline void occupy_closure(std::int8_t& brick) { brick = excluded_brick; }
// True for an empty brick the fill has not finished with (value >= 1).
inline bool unoccupied(std::int8_t brick) { return brick >= 1; }

// The bricks that may be marked, get a face status or become web bricks.
inline bool interior(const brick_grid& grid, int i, int j, int k)
{
  return i >= 2 && i <= grid.nx - 2 && j >= 2 && j <= grid.ny - 2 && k >= 2 && k <= grid.nz - 2;
}

// ---- Face statuses and the surface test -------------------------------------------

// Per face, in the order +x, +y, +z, -x, -y, -z: 1 open (the neighbour is
// unoccupied), -1 closed; all 0 for a brick outside the interior.
using face_status = std::array<std::int8_t, 6>;

face_status brick_env(const brick_grid& grid, int i, int j, int k);

// A surface brick has one of its first five faces open, or its sixth (-z)
// face open while the brick itself is an atom or web brick.
inline bool brick_border(const face_status& s, std::int8_t value)
{
  return s[0] == 1 || s[1] == 1 || s[2] == 1 || s[3] == 1 || s[4] == 1 || (s[5] == 1 && value < 0);
}

// Whether two surface bricks face each other across empty space, from
// their stored statuses: along an axis when one is open on the side
// towards the other and closed on the far side and the other is the
// mirror image; then at least one facing axis must separate them.
bool close_up(const std::array<int, 3>& b1, const face_status& s1, const std::array<int, 3>& b2, const face_status& s2);

// Appends to `web` the unoccupied interior bricks on the line from brick
// b to brick c (both interior, else nothing): one brick per step of G
// along the axis of the largest index difference (ties x, y, z), walking
// from the brick with the smaller index on that axis.
void spiderweb(const brick_grid& grid, const std::array<int, 3>& b, const std::array<int, 3>& c, float g,
               std::vector<std::array<int, 3>>& web);

// ---- Neighbour lists --------------------------------------------------------------

// Per atom (0-based), in ascending order, every atom whose centre lies
// within the cut-off, the atom itself included (when the cut-off is not
// negative).
struct neighbour_lists {
  std::vector<std::vector<std::int32_t>> near, far;  // short and long cut-off
};
neighbour_lists find_neighbours(const spheres& s, float short_cutoff, float long_cutoff);

// ---- Surfaces and probe closure ---------------------------------------------------

struct closure_settings {
  float grid_unit = 0.0f;
  float probe_radius = 0.0f;
  bool shell = false;  // join at 2P within one brick edge, not below 2P
};

// One trial's surfaces: the stored face status of every brick and the
// surface list of every atom (brick indices of brick_grid::index).
class surfaces {
public:
  // Sized for `grid` (all statuses 0) and `natm` empty lists. Fails with
  // 215 (routine "volume", "brick_side") when the storage cannot be had.
  surfaces(const brick_grid& grid, int natm);

  const face_status& status(std::int64_t brick) const { return status_.data()[brick - 1]; }
  const face_status& status(int i, int j, int k) const { return status(grid_->index(i, j, k)); }
  std::span<const std::int64_t> list(int atom) const { return lists_[static_cast<std::size_t>(atom)]; }
  // The number of entries of all lists.
  std::int64_t total() const;

  // Marks every atom in model order and runs the closure around every
  // surface brick found, then resolves shared and buried bricks.
  void build(brick_grid& grid, const spheres& s, const neighbour_lists& nb, const closure_settings& c);

private:
  struct member {
    std::int32_t atom, next;
  };
  face_status& store_env(brick_grid& grid, std::int64_t brick);
  bool held_by_neighbour(std::int64_t brick, const std::vector<std::int32_t>& near) const;
  void push_border(int atom, std::int64_t brick, const std::vector<std::int32_t>& near);
  void drop_holes(int atom);
  void closure(brick_grid& grid, int atom, std::int64_t b, const spheres& s, const neighbour_lists& nb,
               const closure_settings& c);
  void border(brick_grid& grid, int atom, const spheres& s, const neighbour_lists& nb, float g);

  const brick_grid* grid_;
  Array<face_status, 1> status_;
  std::vector<std::vector<std::int64_t>> lists_;  // 0 marks a hole until the list is compacted
  std::vector<float> reach_;                       // per atom: farthest entry centre from the atom
  // For every brick, the chain of atoms whose lists hold it.
  Array<std::int32_t, 1> head_;
  std::vector<member> members_;
  std::int32_t free_ = -1;
  bool near_within_far_ = true;
  std::vector<std::array<int, 3>> web_;
};

// ---- Clusters and water positions -------------------------------------------------

// Clusters of cavity bricks: two bricks are linked when their centres lie
// within distance d; a cluster is a brick and every brick reached from it
// through links, members in the order of a depth-first search that tries
// the bricks in list order. Only clusters of at least `min_size` (and one)
// bricks are kept. Members are positions in `cavity` (0-based).
std::vector<std::vector<std::int32_t>> chainlinkage(std::span<const std::array<int, 3>> cavity, float g, float d,
                                                    double min_size);

// Whether member `m` of cluster `c` is a water position: the offset e is 0,
// or at least five of the six bricks at e bricks along the axes belong to
// the same cluster. `cluster_of` gives the 1-based cluster of every brick of
// the grid (0 none).
bool water_space(const brick_grid& grid, std::span<const std::int32_t> cluster_of, int cluster,
                 const std::array<int, 3>& brick, int e);

// ---- The command -----------------------------------------------------------------

struct settings {
  std::string_view file;    // root + ".cav"
  std::string_view output;  // "CROSS-SECTIONS", "SURF", "INNER-CAVITY" (whole words, any case)
  float grid_unit = 0.0f;
  int steps = 0;
  float probe_radius = 0.0f;
  float radii_factor = 1.0f;
  float short_cutoff = 0.0f, long_cutoff = 0.0f;
  float min_cluster_volume = 0.0f;  // cubic angstroms
  float cluster_distance = 0.0f;    // link distance of cavity bricks and water radius
  bool orient = false;
  bool shell = false;
};

// What the atom records of the cavity file show of every atom.
struct atom_label {
  FixedText<4> name;
  FixedText<3> residue;  // residue name, cut to 3 characters
  FixedText<5> resid;    // residue number with insertion code
};

struct result {
  int nx = 0, ny = 0, nz = 0;  // grid of the last trial
  int trials = 0;
  double protein_bricks = 0.0, cavity_bricks = 0.0;      // means
  double clustered_bricks = 0.0, surface_bricks = 0.0;   // means
  double excluded_bricks = 0.0;                           // mean
  double cavity_volume = 0.0, cavity_error = 0.0;
  double clustered_volume = 0.0, clustered_error = 0.0;
  double relative_cavity = 0.0;                           // per cent
  double excluded_volume = 0.0, excluded_error = 0.0;
  double relative_excluded = 0.0;                         // per cent
  double protein_volume = 0.0, protein_error = 0.0;
};

// Runs the n^3 trials and writes the nineteen summary lines to the log.
// Refuses, before any work: n < 1 or G not positive (874), a probe radius
// below 0 or a real setting that is not finite (916), a grid that cannot
// be held (875). `labels` holds one entry per atom (used with "SURF" or
// "INNER-CAVITY").
result volume_cavity(const settings& s, const volume_module::atom_spheres& atoms,
                     std::span<const float> radius_of_type, std::span<const atom_label> labels);

}  // namespace trv::volume_cavity_module
