// The generalized-Born solvation energy of the GBSA term: the polarization
// energy in Still's form (self energies and pair energies through effective
// Born radii; Still, Tempczyk, Hawley & Hendrickson, J. Am. Chem. Soc.
// 112:6127, 1990), a Coulomb energy over the same pairs and a non-polar
// energy that grows with each atom's exposure. Born radii come from the
// pairwise descreening integral of Hawkins, Cramer & Truhlar (J. Phys.
// Chem. 100:19824, 1996) over the neighbours of each atom, each neighbour
// weighted by the share of the atom's volume that overlapping neighbours
// leave free.
//
// Units: Angstrom, electron charges, kcal/mol; all arithmetic is single
// precision. The steps of e_gbsa are separate procedures with the same
// arithmetic so that each can be checked alone.
//
// The gradient holds the Born radii fixed: only the pair energies
// (stillgb) contribute, through their explicit dependence on the distance.
// The non-polar and self energies, and the dependence of the radii on the
// coordinates, contribute none. This is a deliberate approximation: a
// finite-difference check of the whole energy does not agree with it.
#pragma once

#include "objects/array.hpp"

#include <cstdint>
#include <span>

namespace trv {

struct energy_data;
struct model;

// The neighbour list of one GBSA term: contact(k, i) is the k-th contact
// of atom i (1-based atoms, k = 1..ncontact(i)); natm the atom count it
// was built for (0 before the first build); capacity the contacts per atom
// (0 before the first build, 500 at it, grown as needed).
struct gbsa_neighbors {
  Array<std::int32_t, 2> contact;  // (1:capacity, 1:natm)
  Array<std::int32_t, 1> ncontact; // (1:natm)
  std::int32_t natm = 0;
  std::int32_t capacity = 0;
  gbsa_neighbors* self = nullptr;  // the handle a term keeps
};

namespace e_gbsa_module {

inline constexpr float radius_scale = 1.12f;
inline constexpr float sphere_volume_factor = 4.1887903f;  // 4 pi / 3
inline constexpr float free_volume_floor = 0.001f;
inline constexpr float two_pi = 6.2831855f;
inline constexpr float four_pi = 12.566371f;
inline constexpr float born_radius_min = 1.0f;
inline constexpr float born_radius_max = 50.0f;
inline constexpr float nonpolar_factor = 12.56637f;
inline constexpr float nonpolar_offset = 0.5f;
inline constexpr float self_energy_factor = -80.89306f;
inline constexpr float gb_pair_factor = -161.78612f;
inline constexpr float coulomb_pair_factor = 166.02692f;
inline constexpr float min_pair_distance2 = 7.0f;
inline constexpr std::int32_t initial_capacity = 500;

// Coordinates and gradient arrays over the real atoms, atom i at i - 1.
struct atoms_xyz {
  const float* x;
  const float* y;
  const float* z;
};

// Rebuilds the contacts: for every pair of the natm real atoms i < j of
// which at least one is in `atoms` (1-based), with 0 < d^2 < cutoff^2, j
// becomes a contact of i and i of j, in increasing order of the other
// atom. A new atom count resets the capacity to 500 per atom; a count
// that outgrows it raises it to max(3/2 capacity, count + 200).
void build_neighbor_list(gbsa_neighbors& nbl, const atoms_xyz& xyz, int natm, std::span<const int> atoms,
                         float cutoff);

// Born radius of every listed atom i (born[i - 1]; the others are left
// as they are) from the scaled radii rho of all atoms and the contacts,
// clamped to [1, 50].
void calculate_born_radii(const gbsa_neighbors& nbl, const atoms_xyz& xyz, std::span<const int> atoms,
                          std::span<const float> rho, std::span<float> born);

// sum over the listed atoms of p 12.56637 (rho + 0.5)^2 (rho / R)^6.
float nonpolar_solvation(std::span<const int> atoms, std::span<const float> rho, std::span<const float> born,
                         std::span<const float> nonpolar);

// -80.89306 sum over the listed atoms of q^2 / R.
float get_self_energy(std::span<const int> atoms, std::span<const float> charge, std::span<const float> born);

// The Coulomb and GB pair energies over the model's dynamic pair list, for
// pairs of charged atoms with 7 <= r^2 <= cutoff^2. With `grad` (natm
// entries each, not cleared) the gradient at fixed Born radii is added.
float stillgb(const model& mdl, const atoms_xyz& xyz, std::span<const float> charge, std::span<const float> born,
              float cutoff, float* gx, float* gy, float* gz);

// The whole energy (non-polar + self + pair) of the natm real atoms whose
// types are `types`; radius and nonpolar are indexed by type - 1. The
// neighbour list is rebuilt when the atom count changed or the dynamic
// pair list is due for an update (ed). With `deriv`, dx, dy, dz (one entry
// per listed atom, in list order) are set to the pair gradient. A real
// atom of type 0 (203) or of a type outside the tables or whose radius is
// 0 or less (234) fails with the message, status 1 and energy 0.0.
float e_gbsa(bool deriv, const atoms_xyz& xyz, float* dx, float* dy, float* dz, int natm,
             std::span<const std::int32_t> types, std::span<const int> atoms, std::span<const float> charge,
             const energy_data& ed, std::span<const float> radius, std::span<const float> nonpolar, float cutoff,
             const model& mdl, gbsa_neighbors& nbl, int& status);

}  // namespace e_gbsa_module
}  // namespace trv
