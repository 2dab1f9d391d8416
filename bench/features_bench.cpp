// Speed of restraint features with derivatives: 10^6 distance, bond-angle
// and dihedral features (a third each) on a generated 10,000-atom chain,
// evaluated through features_routines::feature and featder as the
// objective function does, beside a bare loop that computes the same
// values and derivatives inline on the same atoms. The ratio of the two is
// the cost of the block dispatch; ns per feature = 1e9 / items_per_second.
#include "features/features_routines.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

namespace fr = trv::features_routines;

constexpr int natoms = 10000;
constexpr int nfeatures = 1000000;

// A random walk of 1.5 A steps, folded back into a 40 A box, so that bond
// angles and dihedrals are generic; restraints on consecutive atoms from
// random starts.
struct Problem {
  std::vector<float> x, y, z;
  std::vector<int> blocks;  // 7 words per restraint
  std::vector<int> atoms;   // 4 slots per restraint, the first natm used
  std::vector<int> natm;

  Problem()
  {
    std::mt19937 gen(33);
    std::normal_distribution<float> step(0.0f, 1.0f);
    float p[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < natoms; ++i) {
      float d[3] = {step(gen), step(gen), step(gen)};
      const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (float& c : d) c *= 1.5f / std::max(len, 1e-3f);
      for (int c = 0; c < 3; ++c) p[c] = std::fmod(p[c] + d[c] + 60.0f, 40.0f) - 20.0f;
      x.push_back(p[0]);
      y.push_back(p[1]);
      z.push_back(p[2]);
    }
    std::uniform_int_distribution<int> start(1, natoms - 3);
    for (int r = 0; r < nfeatures; ++r) {
      const int type = 1 + r % 3, n = type + 1, first = start(gen);
      blocks.insert(blocks.end(), {3, 1, type, 1, n, 0, 1});
      for (int k = 0; k < 4; ++k) atoms.push_back(first + k);
      natm.push_back(n);
    }
  }
};

const Problem& problem()
{
  static const Problem p;
  return p;
}

void BM_FeatureAndDerivatives(benchmark::State& state)
{
  const Problem& p = problem();
  float values[2], dx[4], dy[4], dz[4];
  for (auto _ : state) {
    float sum = 0.0f;
    for (std::size_t r = 0; r < nfeatures; ++r) {
      const std::span<const int> block(&p.blocks[7 * r], 7);
      const std::span<const int> atoms(&p.atoms[4 * r], static_cast<std::size_t>(p.natm[r]));
      int ierr = fr::feature(p.x.data(), p.y.data(), p.z.data(), nullptr, atoms, block, values);
      ierr |= fr::featder(p.x.data(), p.y.data(), p.z.data(), nullptr, atoms, block, values, dx, dy, dz);
      sum += values[0] + dx[0] + dy[1] + dz[atoms.size() - 1] + static_cast<float>(ierr);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * nfeatures);
}
BENCHMARK(BM_FeatureAndDerivatives)->Unit(benchmark::kMillisecond);

// ---- The same quantities computed inline -------------------------------------------------

struct vec {
  float x, y, z;
};
inline vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec operator*(float s, vec a) { return {s * a.x, s * a.y, s * a.z}; }
inline float dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

void BM_BareLoop(benchmark::State& state)
{
  const Problem& p = problem();
  vec d[4];
  for (auto _ : state) {
    float sum = 0.0f;
    for (std::size_t r = 0; r < nfeatures; ++r) {
      const int* a = &p.atoms[4 * r];
      const auto at = [&](int k) {
        const auto i = static_cast<std::size_t>(a[k] - 1);
        return vec{p.x[i], p.y[i], p.z[i]};
      };
      float value = 0.0f;
      switch (p.blocks[7 * r + 2]) {
        case 1: {
          const vec u = at(0) - at(1);
          value = std::sqrt(dot(u, u));
          d[0] = (1.0f / value) * u;
          d[1] = -1.0f * d[0];
          break;
        }
        case 2: {
          const vec u = at(0) - at(1), v = at(2) - at(1);
          const float lu = std::sqrt(dot(u, u)), lv = std::sqrt(dot(v, v));
          const float c = std::clamp(dot(u, v) / (lu * lv), -1.0f, 1.0f);
          value = std::acos(c);
          const float s = std::max(std::sqrt(1.0f - c * c), 1e-5f);
          const vec uh = (1.0f / lu) * u, vh = (1.0f / lv) * v;
          d[0] = (1.0f / (lu * s)) * (c * uh - vh);
          d[2] = (1.0f / (lv * s)) * (c * vh - uh);
          d[1] = vec{-d[0].x - d[2].x, -d[0].y - d[2].y, -d[0].z - d[2].z};
          break;
        }
        default: {
          const vec f = at(0) - at(1), g = at(2) - at(1), h = at(2) - at(3);
          const vec A = cross(f, g), B = cross(g, h);
          const float aa = dot(A, A), bb = dot(B, B), g2 = dot(g, g), gl = std::sqrt(g2);
          const float c = std::clamp(dot(A, B) / std::sqrt(aa * bb), -1.0f, 1.0f);
          value = dot(g, cross(A, B)) < 0.0f ? -std::acos(c) : std::acos(c);
          d[0] = (gl / aa) * A;
          d[3] = (-gl / bb) * B;
          const float pf = dot(f, g) / g2, qf = dot(g, h) / g2;
          d[1] = vec{(pf - 1.0f) * d[0].x - qf * d[3].x, (pf - 1.0f) * d[0].y - qf * d[3].y,
                     (pf - 1.0f) * d[0].z - qf * d[3].z};
          d[2] = vec{(qf - 1.0f) * d[3].x - pf * d[0].x, (qf - 1.0f) * d[3].y - pf * d[0].y,
                     (qf - 1.0f) * d[3].z - pf * d[0].z};
        }
      }
      sum += value + d[0].x + d[1].y + d[p.natm[r] - 1].z;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * nfeatures);
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
