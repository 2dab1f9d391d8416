// The symmetry term: its energy and gradient against finite differences,
// and the cases that must give nothing.
#include "energy/e_symmetry_module.hpp"

#include "objects/alloc_routines.hpp"
#include "runtime/failure.hpp"
#include "support/trv_test.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

namespace esym = trv::e_symmetry_module;

struct Entry {
  int a, b;  // copy-A and copy-B atom
  float weight;
};

class SymmetryTerm : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
    trv::memory_symmetry::init_symmetry(sym);
  }
  void TearDown() override { trv::memory_symmetry::dealloc_symmetry(sym); }

  // Appends a segment of the given entries.
  void segment(const std::vector<Entry>& entries)
  {
    sym.nsegsym += 1;
    sym.natmsym += static_cast<int>(entries.size());
    trv::alloc_routines::amaxsymmetry(sym);
    int m = sym.natmsym - static_cast<int>(entries.size());
    sym.isegsym(sym.nsegsym) = m + 1;
    for (const Entry& e : entries) {
      ++m;
      sym.iatsym1(m) = e.a;
      sym.iatsym2(m) = e.b;
      sym.wghsym(m) = e.weight;
    }
  }
  void place(int atom, float px, float py, float pz)
  {
    x[static_cast<std::size_t>(atom - 1)] = px;
    y[static_cast<std::size_t>(atom - 1)] = py;
    z[static_cast<std::size_t>(atom - 1)] = pz;
  }
  float energy(bool deriv, float scale = 1.0f, int n_all = 8)
  {
    return esym::e_symmetry(deriv, sym, x.data(), y.data(), z.data(), {dx.data(), dy.data(), dz.data()}, n_all, scale);
  }
  std::array<float, 3> grad_of(int atom) const
  {
    const auto i = static_cast<std::size_t>(atom - 1);
    return {dx[i], dy[i], dz[i]};
  }

  trv::symmetry sym;
  std::vector<float> x = std::vector<float>(8), y = std::vector<float>(8), z = std::vector<float>(8);
  std::vector<float> dx = std::vector<float>(8), dy = std::vector<float>(8), dz = std::vector<float>(8);
};

// Copy A is atoms 1-4, copy B atoms 5-8; two segments.
TEST_F(SymmetryTerm, GradientEqualsFiniteDifferences)
{
  segment({{1, 5, 0.8f}, {2, 6, 1.3f}, {3, 7, 0.5f}});
  segment({{4, 8, 1.1f}, {1, 6, 0.7f}});
  for (unsigned seed : {4u, 9u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int i = 1; i <= 8; ++i) place(i, u(gen), u(gen), u(gen));
    std::fill(dx.begin(), dx.end(), 0.0f), std::fill(dy.begin(), dy.end(), 0.0f), std::fill(dz.begin(), dz.end(), 0.0f);
    const float scale = 1.7f;
    EXPECT_GT(energy(true, scale), 0.0f);
    const float h = 1e-3f;
    for (int atom = 1; atom <= 8; ++atom) {
      std::vector<float>* coords[3] = {&x, &y, &z};
      for (int c = 0; c < 3; ++c) {
        float& v = (*coords[c])[static_cast<std::size_t>(atom - 1)];
        const float saved = v;
        v = saved + h;
        const double plus = energy(false, scale);
        v = saved - h;
        const double minus = energy(false, scale);
        v = saved;
        const double numeric = (plus - minus) / (2.0 * h);
        EXPECT_NEAR(grad_of(atom)[c], numeric, 1e-2 + 2e-3 * std::fabs(numeric)) << atom << " " << c;
      }
    }
  }
}

TEST_F(SymmetryTerm, DistancesFiveAndFourGiveTheScale)
{
  place(1, 0, 0, 0), place(2, 3, 4, 0);   // dA = 5
  place(5, 1, 1, 1), place(6, 1, 1, 5);   // dB = 4
  segment({{1, 5, 1.0f}, {2, 6, 1.0f}});
  EXPECT_FLOAT_EQ(energy(true, 2.5f), 2.5f);
  // g = 2 (dA - dB) = 2; copy A gets 2.5 g (r1 - r2)/5, copy B -2.5 g (r5 - r6)/4.
  EXPECT_FLOAT_EQ(grad_of(1)[0], 2.5f * 2.0f * -3.0f / 5.0f);
  EXPECT_FLOAT_EQ(grad_of(2)[1], -2.5f * 2.0f * -4.0f / 5.0f);
  EXPECT_FLOAT_EQ(grad_of(5)[2], -2.5f * 2.0f * -4.0f / 4.0f);
}

TEST_F(SymmetryTerm, CasesWithoutEnergyOrGradient)
{
  std::mt19937 gen(21);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  for (int i = 1; i <= 4; ++i) place(i, u(gen), u(gen), u(gen));
  // Copy B is copy A turned by 90 degrees about z and moved.
  for (int i = 1; i <= 4; ++i) place(i + 4, -y[i - 1] + 1.0f, x[i - 1] - 2.0f, z[i - 1] + 0.5f);
  segment({{1, 5, 1.0f}, {2, 6, 2.0f}, {3, 7, 0.5f}, {4, 8, 1.0f}});
  EXPECT_NEAR(energy(true), 0.0f, 1e-8f);
  for (int atom = 1; atom <= 8; ++atom)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(grad_of(atom)[c], 0.0f, 1e-4f) << atom;

  // Entries of different segments, and a segment of one entry, pair nothing.
  trv::memory_symmetry::init_symmetry(sym);
  place(5, 10, 10, 10);
  segment({{1, 5, 1.0f}});
  segment({{2, 6, 1.0f}});
  std::fill(dx.begin(), dx.end(), 0.0f);
  EXPECT_EQ(energy(true), 0.0f);
  EXPECT_EQ(dx, std::vector<float>(8));
}

TEST_F(SymmetryTerm, CoincidingCopyAAtomsGiveOnlyCopyBGradient)
{
  place(1, 1, 1, 1), place(2, 1, 1, 1);
  place(5, 0, 0, 0), place(6, 2, 0, 0);
  segment({{1, 5, 1.0f}, {2, 6, 1.0f}});
  EXPECT_FLOAT_EQ(energy(true), 4.0f);
  EXPECT_EQ(grad_of(1), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(grad_of(2), (std::array<float, 3>{0, 0, 0}));
  EXPECT_FLOAT_EQ(grad_of(5)[0], -4.0f);  // 2 (dA - dB) (-(r5 - r6)/dB)
  EXPECT_FLOAT_EQ(grad_of(6)[0], 4.0f);
}

// A scale of 0 or no segments returns before anything is read: atom
// indices far outside the arrays are not even checked.
TEST_F(SymmetryTerm, ZeroScaleOrNoSegmentsReadNothing)
{
  EXPECT_EQ(energy(true), 0.0f);
  segment({{1, 5000000, 1.0f}, {2, 6, 1.0f}});
  EXPECT_EQ(energy(true, 0.0f), 0.0f);
  EXPECT_EQ(dx, std::vector<float>(8));

  trv::test::LogCapture log;
  EXPECT_THROW(energy(true), trv::Failure);
  EXPECT_EQ(log.count_message(596), 1);
  sym.isegsym(1) = 0;
  EXPECT_THROW(energy(true), trv::Failure);
  EXPECT_EQ(log.count_message(214), 1);
  EXPECT_EQ(dx, std::vector<float>(8));
}

}  // namespace
