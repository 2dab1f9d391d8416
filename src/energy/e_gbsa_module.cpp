/*
 * Computes the GBSA energy of a model's real atoms. e_gbsa turns each atom's type into a scaled
 * radius and a non-polar coefficient, rebuilds the term's neighbour list when needed, derives Born
 * radii from those contacts, and then sums the non-polar, self and pair energies. The
 * gbsa_neighbors list is the only state kept between calls, and build_neighbor_list must have
 * filled it before calculate_born_radii reads contacts. Pair energies walk the model's own pair
 * list (rsr.iapairs), not the neighbour list; any gradient goes into a scratch array indexed by
 * atom and is then copied out in list order. Atom numbers are 1-based throughout and are converted
 * to array slots through at().
 */
#include "energy/e_gbsa_module.hpp"

#include "energy/nonb_pairs_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace trv::e_gbsa_module {

namespace {

constexpr float pi = 3.14159265f;

// Takes 1-based atom numbers.
inline float dist2(const atoms_xyz& xyz, int i, int j)
{
  const float dx = xyz.x[i - 1] - xyz.x[j - 1];
  const float dy = xyz.y[i - 1] - xyz.y[j - 1];
  const float dz = xyz.z[i - 1] - xyz.z[j - 1];
  return dx * dx + dy * dy + dz * dz;
}

inline std::size_t at(int atom) { return static_cast<std::size_t>(atom - 1); }

void reserve_contacts(gbsa_neighbors& nbl, int capacity, bool keep)
{
  // The second dimension is at least 1, so a model with no atoms still gets an array.
  memory_array::alloc2int(nbl.contact, 1, capacity, 1, std::max(nbl.natm, 1), keep, "build_neighbor_list",
                          "contact");
  nbl.capacity = capacity;
}

}  // namespace

void build_neighbor_list(gbsa_neighbors& nbl, const atoms_xyz& xyz, int natm, std::span<const int> atoms,
                         float cutoff)
{
  // The arrays are reallocated only for a new atom count or before the first build; otherwise they
  // are reused.
  if (natm != nbl.natm || nbl.capacity < 1) {
    nbl.natm = natm;
    memory_array::alloc1int(nbl.ncontact, 1, std::max(natm, 1), false, "build_neighbor_list", "ncontact");
    reserve_contacts(nbl, initial_capacity, false);
  }
  // Only the counts are reset; old contact entries beyond them are overwritten as needed.
  std::fill(nbl.ncontact.data(), nbl.ncontact.data() + nbl.ncontact.count(), 0);
  // One flag per real atom; numbers outside 1..natm in atoms are ignored.
  std::vector<char> listed(at(natm + 1), 0);
  for (const int a : atoms)
    if (a >= 1 && a <= natm) listed[at(a)] = 1;
  const float cut2 = cutoff * cutoff;
  // Each pair is visited once (j > i) and recorded for both atoms.
  for (int i = 1; i < natm; ++i) {
    const bool li = listed[at(i)] != 0;
    for (int j = i + 1; j <= natm; ++j) {
      // A pair is skipped only when neither atom is listed.
      if (!li && listed[at(j)] == 0) continue;
      const float d2 = dist2(xyz, i, j);
      // Coincident atoms (d^2 = 0) and NaN distances never become contacts.
      if (!(d2 > 0.0f && d2 < cut2)) continue;
      const int ni = nbl.ncontact(i) + 1, nj = nbl.ncontact(j) + 1;
      if (ni > nbl.capacity || nj > nbl.capacity)
        reserve_contacts(nbl, std::max(nbl.capacity * 3 / 2, std::max(ni, nj) + 200), true);
      nbl.contact(ni, i) = j;
      nbl.contact(nj, j) = i;
      nbl.ncontact(i) = ni;
      nbl.ncontact(j) = nj;
    }
  }
}

void calculate_born_radii(const gbsa_neighbors& nbl, const atoms_xyz& xyz, std::span<const int> atoms,
                          std::span<const float> rho, std::span<float> born)
{
  std::vector<float> x_term, y_term;
  for (const int i : atoms) {
    const float ri = rho[at(i)];
    const float volume = sphere_volume_factor * ri * ri * ri;
    float free_volume = volume;
    // Atoms beyond the list's atom count have no contacts.
    const int n = i <= nbl.natm ? nbl.ncontact(i) : 0;
    x_term.assign(static_cast<std::size_t>(n), 0.0f);
    y_term.assign(static_cast<std::size_t>(n), 0.0f);
    for (int k = 1; k <= n; ++k) {
      const int j = nbl.contact(k, i);
      const float s = rho[at(j)];
      const float r2 = dist2(xyz, i, j);
      const float r = std::sqrt(r2);
      const auto c = static_cast<std::size_t>(k - 1);
      // The neighbour's sphere does not reach atom i's sphere: only the descreening integral
      // counts, and the y share stays 0.
      if (ri + s <= r) {
        x_term[c] = two_pi * (s / (r2 - s * s) - std::log((s + r) / (r - s)) / (2.0f * r));
      } else {
        const float sr = s + r;
        // With overlap, the integral starts at the surface of atom i, so it uses the 1/ri terms.
        x_term[c] = two_pi * (1.0f / ri - 1.0f / sr -
                              (r2 - s * s) / (4.0f * r) * (1.0f / (ri * ri) - 1.0f / (sr * sr)) -
                              std::log(sr / ri) / (2.0f * r));
        const float h = ri + s - r;
        // Volume of the lens where the two spheres overlap; it is removed from i's free volume and
        // also kept as this neighbour's own share.
        const float lens =
            0.5f * pi * h * h * (ri * (6.0f * s + 2.0f * r - 3.0f * ri) + s * (2.0f * r - 3.0f * s) + r2) / (12.0f * r);
        free_volume -= lens;
        y_term[c] = lens / volume;
      }
    }
    // The floor keeps the free share positive when the lenses add up to more than the whole
    // volume.
    const float free_share = std::max(free_volume, free_volume_floor) / volume;
    float sum = 0.0f;
    for (std::size_t c = 0; c < x_term.size(); ++c) sum += (y_term[c] + free_share) * x_term[c];
    // With no contacts, sum = 0 and the radius equals rho; a positive sum enlarges it.
    float radius = 1.0f / (1.0f / ri - sum / four_pi);
    if (radius > born_radius_max) radius = born_radius_max;
    if (radius < born_radius_min) radius = born_radius_min;
    born[at(i)] = radius;
  }
}

float nonpolar_solvation(std::span<const int> atoms, std::span<const float> rho, std::span<const float> born,
                         std::span<const float> nonpolar)
{
  float e = 0.0f;
  for (const int i : atoms) {
    const float r = born[at(i)];
    // A zero Born radius would divide by zero, so that atom is left out.
    if (r == 0.0f) continue;
    const float ri = rho[at(i)];
    const float ratio = ri / r;
    const float ratio3 = ratio * ratio * ratio;
    // The factor (rho / R)^6 shrinks as the Born radius grows.
    e += nonpolar[at(i)] * nonpolar_factor * (ri + nonpolar_offset) * (ri + nonpolar_offset) * ratio3 * ratio3;
  }
  return e;
}

float get_self_energy(std::span<const int> atoms, std::span<const float> charge, std::span<const float> born)
{
  float sum = 0.0f;
  for (const int i : atoms) {
    const float q = charge[at(i)];
    // Uncharged atoms add nothing and are skipped.
    if (q != 0.0f) sum += q * q / born[at(i)];
  }
  return self_energy_factor * sum;
}

float stillgb(const model& mdl, const atoms_xyz& xyz, std::span<const float> charge, std::span<const float> born,
              float cutoff, float* gx, float* gy, float* gz)
{
  const float cut2 = cutoff * cutoff;
  const restraints& rsr = mdl.rsr;
  float e = 0.0f;
  for (int p = 1; p <= rsr.npairs; ++p) {
    const int a = rsr.iapairs(1, p), b = rsr.iapairs(2, p);
    // Pairs with atom numbers outside the born table are skipped.
    if (a < 1 || b < 1 || at(a) >= born.size() || at(b) >= born.size()) continue;
    const float qa = charge[at(a)], qb = charge[at(b)];
    if (qa == 0.0f || qb == 0.0f) continue;
    const float r2 = dist2(xyz, a, b);
    // Pairs with r^2 below 7 (closer than about 2.65) or beyond the cutoff are left out.
    if (r2 < min_pair_distance2 || r2 > cut2) continue;
    const float r = std::sqrt(r2);
    const float rr = born[at(a)] * born[at(b)];
    // For example, r^2 = 16 and Ra Rb = 4 give ex = e^-1 = 0.368, f^2 = 17.47 and f = 4.18.
    const float ex = std::exp(-r2 / (4.0f * rr));
    const float f2 = r2 + rr * ex;
    const float f = std::sqrt(f2);
    const float e_coulomb = coulomb_pair_factor * qa * qb / r;
    const float e_gb = gb_pair_factor * qa * qb / f;
    e += e_coulomb + e_gb;
    if (gx == nullptr) continue;
    // Here df/dr = (r - r ex / 4) / f at fixed radii, so d(e_gb)/dr = -e_gb df/dr / f and
    // d(e_coulomb)/dr = -e_coulomb / r.
    const float de_dr = -(r - 0.25f * r * ex) * e_gb / f2 - e_coulomb / r;
    // Dividing by r turns dE/dr into the factor on each Cartesian difference.
    const float g = de_dr / r;
    const float ux = g * (xyz.x[at(a)] - xyz.x[at(b)]);
    const float uy = g * (xyz.y[at(a)] - xyz.y[at(b)]);
    const float uz = g * (xyz.z[at(a)] - xyz.z[at(b)]);
    gx[at(a)] += ux, gy[at(a)] += uy, gz[at(a)] += uz;
    // Equal and opposite forces on the two atoms.
    gx[at(b)] -= ux, gy[at(b)] -= uy, gz[at(b)] -= uz;
  }
  return e;
}

float e_gbsa(bool deriv, const atoms_xyz& xyz, float* dx, float* dy, float* dz, int natm,
             std::span<const std::int32_t> types, std::span<const int> atoms, std::span<const float> charge,
             const energy_data& ed, std::span<const float> radius, std::span<const float> nonpolar, float cutoff,
             const model& mdl, gbsa_neighbors& nbl, int& status)
{
  constexpr std::string_view routine = "e_gbsa";
  status = 0;
  const auto n = static_cast<std::size_t>(natm);
  // Born radii start at 1, so atoms that are not listed keep that value.
  std::vector<float> rho(n), born(n, 1.0f), p(n);
  // Only types covered by both tables are accepted.
  const int ntypes = static_cast<int>(std::min(radius.size(), nonpolar.size()));
  for (int k = 1; k <= natm; ++k) {
    const int t = types[at(k)];
    if (t < 1 || t > ntypes) {
      io_routines::wrtmsg(203, routine, {.I = {k, t}});
      status = 1;
      return 0.0f;
    }
    const float r = radius[at(t)];
    if (!(r > 0.0f)) {
      io_routines::wrtmsg(234, routine, {.I = {k, t}});
      status = 1;
      return 0.0f;
    }
    rho[at(k)] = radius_scale * r;
    p[at(k)] = nonpolar[at(t)];
  }
  // Listed pseudo atoms have no radius: only the real atoms of the list count.
  std::vector<int> real;
  real.reserve(atoms.size());
  for (const int a : atoms)
    if (a >= 1 && a <= natm) real.push_back(a);
  // The list is also rebuilt whenever the dynamic pair list is due for an update.
  if (natm != nbl.natm || nbl.capacity < 1 || nonb_pairs_routines::doupddyn(ed))
    build_neighbor_list(nbl, xyz, natm, real, cutoff);
  calculate_born_radii(nbl, xyz, real, rho, born);
  const float e_np = nonpolar_solvation(real, rho, born, p);
  const float e_self = get_self_energy(real, charge, born);
  std::vector<float> g(deriv ? 3 * n : 0, 0.0f);
  float* gx = deriv ? g.data() : nullptr;
  // Pair energies use ed.coulomb_switch[0] as their cutoff; the cutoff argument is used only for
  // the neighbour list.
  const float e_pair = stillgb(mdl, xyz, charge, born, ed.coulomb_switch[0], gx, deriv ? gx + n : nullptr,
                               deriv ? gx + 2 * n : nullptr);
  if (deriv) {
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      if (atoms[k] < 1 || atoms[k] > natm) {
        // Listed pseudo atoms get a zero gradient.
        dx[k] = dy[k] = dz[k] = 0.0f;
        continue;
      }
      const auto a = at(atoms[k]);
      dx[k] = g[a];
      dy[k] = g[n + a];
      dz[k] = g[2 * n + a];
    }
  }
  return e_np + e_self + e_pair;
}

}  // namespace trv::e_gbsa_module
