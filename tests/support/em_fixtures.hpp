// Fixtures of the EM tests: density records with a grid, components placed
// directly in the EM working state, and MRC files written byte by byte.
#pragma once

#include "objects/em_common.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_density.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trv::test {

// A density with a zeroed (nx, ny, nz) grid and the given settings; the
// origin at 0.
inline void shape_density(density& map, int nx, int ny, int nz, float voxel, float resolution, int density_type)
{
  map.nx = nx;
  map.ny = ny;
  map.nz = nz;
  map.voxel_size = voxel;
  map.resolution = resolution;
  map.density_type = density_type;
  memory_array::alloc3real(map.grid, 1, nz, 1, ny, 1, nx, false, "test", "grid");
}

// Empties the EM state and makes `components` components of `natoms` atoms
// each (named " CA  ", mass and radius from the arguments), every atom
// selected, and a model grid of the map's size.
inline void make_components(const density& map, int components, int natoms, double mass = 12.011, double radius = 2.0)
{
  em_common::reset();
  em_common::pdb.resize(1, components, false, "test", "pdb");
  em_common::prot.resize({{{1, components}, {1, natoms > 0 ? natoms : 1}}}, false, "test", "prot");
  em_common::nsatom.resize(1, components, false, "test", "nsatom");
  em_common::insatom.resize({{{1, natoms > 0 ? natoms : 1}, {1, components}}}, false, "test", "insatom");
  for (int c = 1; c <= components; ++c) {
    em_common::pdb(c).natoms = natoms;
    em_common::nsatom(c) = natoms;
    for (int a = 1; a <= natoms; ++a) {
      em_atom& at = em_common::prot(c, a);
      at.atom_name = " CA  ";
      at.mass = mass;
      at.radius = radius;
      em_common::insatom(a, c) = a;
    }
  }
  memory_array::alloc3real8(em_common::gridprot, 1, map.nz, 1, map.ny, 1, map.nx, false, "test", "gridprot");
  memory_array::alloc3real(em_common::newgridprot, 1, map.nz, 1, map.ny, 1, map.nx, false, "test", "newgridprot");
}

inline void place_atom(int component, int atom, double x, double y, double z)
{
  em_atom& at = em_common::prot(component, atom);
  at.work[0] = x;
  at.work[1] = y;
  at.work[2] = z;
}

// An MRC file image: a 1024-byte header of host-order words and the data.
struct mrc_bytes {
  std::vector<unsigned char> header = std::vector<unsigned char>(1024, 0);
  std::vector<unsigned char> data;

  void word(int index, std::int32_t v) { std::memcpy(header.data() + 4 * index, &v, 4); }
  void real(int index, float v) { std::memcpy(header.data() + 4 * index, &v, 4); }
  // A plain mode-2 map of edge counts n and voxel v, values in file order.
  static mrc_bytes plain(int nx, int ny, int nz, float voxel, const std::vector<float>& values)
  {
    mrc_bytes m;
    m.word(0, nx);
    m.word(1, ny);
    m.word(2, nz);
    m.word(3, 2);
    m.real(10, nx * voxel);
    m.real(11, ny * voxel);
    m.real(12, nz * voxel);
    m.word(16, 1);
    m.word(17, 2);
    m.word(18, 3);
    m.data.resize(values.size() * 4);
    if (!values.empty()) std::memcpy(m.data.data(), values.data(), m.data.size());
    return m;
  }
  // Reverses every header word but MACHST, and the data words when `data`.
  void swap_order(bool data_too)
  {
    auto rev = [](unsigned char* b) {
      std::swap(b[0], b[3]);
      std::swap(b[1], b[2]);
    };
    for (int w = 0; w < 56; ++w)
      if (w != 53) rev(header.data() + 4 * w);
    if (data_too)
      for (std::size_t p = 0; p + 4 <= data.size(); p += 4) rev(data.data() + p);
  }
  std::string bytes() const
  {
    std::string s(header.begin(), header.end());
    s.append(data.begin(), data.end());
    return s;
  }
};

}  // namespace trv::test

#include "support/residue_fixtures.hpp"

#include <array>
#include <cmath>
#include <random>

namespace trv::test {

// A seeded idealised three-helix bundle of alanines (N, CA, C, CB in ideal
// geometry): helices of per_helix - 6, per_helix and per_helix + 6
// residues (3 x per_helix in all), about 10 Angstrom apart on an uneven
// triangle, alternating in direction, near the origin, so that no rotation
// maps the bundle's density onto itself. The seed turns each helix about
// its own axis.
inline std::vector<ResidueSpec> em_bundle(unsigned seed, int per_helix = 20)
{
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> spin(0.0f, 6.2831853f);
  const int longest = per_helix + 6;
  const std::vector<ResidueSpec> helix = build_backbone(std::vector<int>(static_cast<std::size_t>(longest), 1),
                                                        -57.0f, -47.0f, 180.0f);
  per_helix = longest;
  // The helix axis: from the mean of the first four CA to that of the last four.
  auto ca = [&](int r) { return helix[static_cast<std::size_t>(r)].atoms[1].xyz; };
  std::array<double, 3> a0{}, a1{}, centre{};
  for (int r = 0; r < 4; ++r)
    for (int d = 0; d < 3; ++d) {
      a0[static_cast<std::size_t>(d)] += ca(r)[static_cast<std::size_t>(d)] / 4.0;
      a1[static_cast<std::size_t>(d)] += ca(per_helix - 1 - r)[static_cast<std::size_t>(d)] / 4.0;
    }
  int count = 0;
  for (const ResidueSpec& res : helix)
    for (const AtomSpec& at : res.atoms) {
      for (int d = 0; d < 3; ++d) centre[static_cast<std::size_t>(d)] += at.xyz[static_cast<std::size_t>(d)];
      ++count;
    }
  for (double& c : centre) c /= count;
  std::array<double, 3> ez{a1[0] - a0[0], a1[1] - a0[1], a1[2] - a0[2]};
  const double len = std::sqrt(ez[0] * ez[0] + ez[1] * ez[1] + ez[2] * ez[2]);
  for (double& e : ez) e /= len;
  std::array<double, 3> ex = std::fabs(ez[0]) < 0.9 ? std::array<double, 3>{1, 0, 0} : std::array<double, 3>{0, 1, 0};
  const double dot = ex[0] * ez[0] + ex[1] * ez[1] + ex[2] * ez[2];
  for (int d = 0; d < 3; ++d) ex[static_cast<std::size_t>(d)] -= dot * ez[static_cast<std::size_t>(d)];
  const double lx = std::sqrt(ex[0] * ex[0] + ex[1] * ex[1] + ex[2] * ex[2]);
  for (double& e : ex) e /= lx;
  const std::array<double, 3> ey{ez[1] * ex[2] - ez[2] * ex[1], ez[2] * ex[0] - ez[0] * ex[2],
                                 ez[0] * ex[1] - ez[1] * ex[0]};
  const double place[3][2] = {{-5.0, -3.0}, {5.0, -3.0}, {1.0, 6.0}};
  std::vector<ResidueSpec> out;
  for (int h = 0; h < 3; ++h) {
    const double phi = spin(gen);
    const double sign = h == 1 ? -1.0 : 1.0;
    const int length = longest - 12 + 6 * h;
    for (int k = 0; k < length; ++k) {
      ResidueSpec r = helix[static_cast<std::size_t>(k)];
      for (AtomSpec& at : r.atoms) {
        const double p[3] = {at.xyz[0] - centre[0], at.xyz[1] - centre[1], at.xyz[2] - centre[2]};
        const double u = p[0] * ex[0] + p[1] * ex[1] + p[2] * ex[2];
        const double v = p[0] * ey[0] + p[1] * ey[1] + p[2] * ey[2];
        const double w = p[0] * ez[0] + p[1] * ez[1] + p[2] * ez[2];
        const double ur = u * std::cos(phi) - v * std::sin(phi), vr = u * std::sin(phi) + v * std::cos(phi);
        at.xyz = {static_cast<float>(ur + place[h][0]), static_cast<float>(sign * vr + place[h][1]),
                  static_cast<float>(sign * w)};
      }
      out.push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace trv::test
