// Building the undefined atoms of a model from the internal-coordinate
// entries of its topology. Each entry relates four atoms by two distances,
// two angles and a dihedral (values[0..4]: dist1, dist2, dihedral, angle1,
// angle2; zero means missing), so either end atom can be placed from the
// other three. Missing distances and angles are first taken from the
// equilibrium values of the parameter rows; every chain is then given three
// seed atoms in a standard frame and the entries are swept forwards and
// backwards until nothing more can be built.
//
// An atom counts as defined when its x coordinate is not an undefined
// marker; y and z are not tested. Making an atom undefined writes -999.0
// into x, y and z. Built atoms get occupancy 1.0 (written at every attempt,
// also one that fails); seed atoms keep theirs. Computed in single
// precision. All atom indices are 1-based.
#pragma once

#include "objects/memory_coordinates.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_parameters.hpp"
#include "objects/memory_vector.hpp"
#include "objects/random_state.hpp"
#include "objects/memory_sequence.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace trv::build_model_module {

struct seed_triple {
  int i = 0, j = 0, k = 0;
};

// The atoms at positions p, q, r (1..4) of the first entry that is not
// improper and whose three atoms are non-zero and within first..last;
// message 465 and nothing when no entry qualifies.
std::optional<seed_triple> getijk(std::span<const intcoor_entry> entries, int p, int q, int r, int first, int last);

// Fills the zero distances and angles of the entries whose atoms all have
// a defined type (iatta, natm) from the first matching BOND or ANGL row of
// `prm` (type names compared through the CHARMM type names of `libs`, in
// order or reversed; "X" matches any type). No row: message 475 with the
// type names, and the value stays zero. The dihedral is never filled.
void fillic(std::span<intcoor_entry> entries, const parameters& prm, std::span<const int> iatta, int natm,
            const libraries& libs);

// Places the seed atoms i, j, k of a chain at origin (x0, y0, z0): i at the
// origin, j along x, k in the xy plane, with the distances i-j, j-k and the
// angle i-j-k found in the entries. Fails with 299 for an index outside
// 1..natm; 472 for repeated atoms and 474 for a missing value go on (the
// value taken as zero).
void seedc(float x0, float y0, float z0, int i, int j, int k, coordinates& cd,
           std::span<const intcoor_entry> entries);

// Sweeps the entries forwards and backwards, building each undefined end
// atom from its three defined neighbours, until every usable entry is
// complete or two sweeps in a row build nothing. Returns true when every
// atom 1..natm is defined. `report` writes 466, 467 and 468.
bool buildc(std::span<const intcoor_entry> entries, coordinates& cd, bool report);

// Places atom l at distance `bond` from k, angle j-k-l and dihedral
// i-j-k-l (degrees). Fails with 299 for an index outside 1..natm; returns
// false with message 470 (atom not built) when i, j, k are collinear or j
// and k coincide.
bool cartcv(coordinates& cd, int i, int j, int k, int l, float bond, float angle, float dihedral);

// Fills the entries (fillic), then runs up to four passes of seeding and
// sweeps; with `rebuild_all` every chain is made undefined in the first
// pass and re-seeded in every pass (a chain without a seed triple gets its
// first four atoms on a diagonal from its origin). Returns true when every
// atom is defined; fails only with 299 for a bad seed triple.
bool build_model(bool rebuild_all, model& mdl, const parameters& prm, const libraries& libs);

// ---- Invention: an undefined atom next to the nearest defined atom ----------
// Draws are uniform (ran3), three per placed atom in the order x, y, z.

// Places atom i within [-0.5, 0.5) A per axis of the defined atom nearest
// in index order (the higher index winning a tie), or of the origin when
// the model has none; its occupancy becomes 1.0.
void invent_atom_coordinates(coordinates& cd, int i, random_state& rng);
// Invents every undefined atom in index order; 464 when any was placed.
void invent_coordinates(coordinates& cd, random_state& rng);
// Invents the undefined main-chain atoms (O OT1 OT2 OXT C CA N) in index
// order; 526 when any was placed. Returns true when an undefined atom of
// another name was met (others_left).
bool invent_mainchain(coordinates& cd, random_state& rng);

// ---- Main chain from a CA trace ----------------------------------------------

// The atom `name` of residue r when it exists and its defined state is
// `want_defined`; else 0.
int find_mainchain(std::string_view name, int r, const model& mdl, bool want_defined);
// target = reference + (u - 0.5) + factor (other - reference) per axis;
// the target's occupancy becomes 1.0.
void place_mainchain(coordinates& cd, int target, int reference, int other, float factor, random_state& rng);
// Places the undefined atom `name` of residue r a third of the way from
// `ca` towards `toward`, or else a third of the way away from `away`
// (0: no such CA); adds the atoms placed to `count`.
void try_place_mainchain(std::string_view name, int ca, int toward, int away, int r, model& mdl, int& count,
                         random_state& rng);
// Places the undefined N and C atoms of the residues with a defined CA on
// the lines to the neighbouring CAs of the same chain (a missing neighbour
// mirrored); 525 with the count when any was placed.
void mainchain_from_ca(model& mdl, random_state& rng);

// ---- Interpolation -------------------------------------------------------------
// Methods: 1 straight between the flanks, 2 one stick from the atom before
// a gap, 3 two sticks from both flanks. Occupancies are not touched; no
// messages. Positions p = 1..n address one chain's atoms (`x` etc. are the
// chain's own atoms).

// True when 1 <= p <= n and atom p is defined.
bool pos_defined(std::span<const float> x, int p, int n);
// Fills every gap of undefined atoms of every chain along sticks; with
// `rebuild_all` first sets x of every atom to -999.0.
void build_interpolation(bool rebuild_all, random_state& rng, coordinates& cd, const sequence& seq, int method);

}  // namespace trv::build_model_module
