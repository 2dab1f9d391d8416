// Large test models for the volume benchmarks: copies of the hairpin
// fixture (tests/data/psa/hairpin.pdb) packed on a cubic lattice with about
// 3 Angstrom between copies, each atom typed by its element.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace trv::bench {

// Element radii (Angstrom; Bondi, J. Phys. Chem. 68:441, 1964): C, N, O, S.
inline const std::vector<float> radius_of_type = {1.70f, 1.55f, 1.52f, 1.80f};

struct Model {
  std::vector<float> x, y, z;
  std::vector<std::int32_t> types;
};

inline Model lattice_of_hairpins(int atoms)
{
  Model fragment;
  std::ifstream in(std::string(TRV_SOURCE_DIR) + "/tests/data/psa/hairpin.pdb");
  if (!in) std::abort();
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ATOM", 0) != 0 || line.size() < 54) continue;
    fragment.x.push_back(std::stof(line.substr(30, 8)));
    fragment.y.push_back(std::stof(line.substr(38, 8)));
    fragment.z.push_back(std::stof(line.substr(46, 8)));
    const char element = line[13];
    fragment.types.push_back(element == 'N' ? 2 : element == 'O' ? 3 : element == 'S' ? 4 : 1);
  }
  float span[3];
  const std::vector<float>* axes[3] = {&fragment.x, &fragment.y, &fragment.z};
  for (int a = 0; a < 3; ++a) {
    const auto [lo, hi] = std::minmax_element(axes[a]->begin(), axes[a]->end());
    span[a] = *hi - *lo + 3.0f;
  }
  Model m;
  const int copies = (atoms + static_cast<int>(fragment.x.size()) - 1) / static_cast<int>(fragment.x.size());
  int side = 1;
  while (side * side * side < copies) ++side;
  for (int c = 0; c < copies; ++c) {
    const float dx = span[0] * static_cast<float>(c % side), dy = span[1] * static_cast<float>(c / side % side),
                dz = span[2] * static_cast<float>(c / (side * side));
    for (std::size_t i = 0; i < fragment.x.size(); ++i) {
      m.x.push_back(fragment.x[i] + dx);
      m.y.push_back(fragment.y[i] + dy);
      m.z.push_back(fragment.z[i] + dz);
      m.types.push_back(fragment.types[i]);
    }
  }
  return m;
}

}  // namespace trv::bench
