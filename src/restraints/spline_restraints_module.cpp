// Spline restraint precomputation (see spline_restraints_module.hpp).
#include "restraints/spline_restraints_module.hpp"

#include "energy/e_spline_module.hpp"
#include "objects/array.hpp"
#include "objects/memory_array.hpp"
#include "runtime/assert_routines.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trv::spline_restraints_module {

namespace es = e_spline_module;

namespace {

constexpr std::string_view routine = "precalc_ndspline";

// Field k (1-based) of the block.
int field(std::span<const int> block, std::size_t k)
{
  TRV_ASSERT(k >= 1 && k <= block.size(), "spline_restraints");
  return block[k - 1];
}

// A multi-dimensional grid: points per dimension, strides, total.
struct grid {
  std::vector<std::int64_t> npts, stride;
  std::int64_t ntot = 1;
};

grid read_grid(int ndim, std::span<const int> block)
{
  grid g;
  for (int k = 1; k <= ndim; ++k) {
    const int n = field(block, k == 1 ? 2 : 3 * static_cast<std::size_t>(k) + 2);
    g.stride.push_back(g.ntot);
    g.npts.push_back(std::max(n, 0));
    g.ntot = std::min<std::int64_t>(g.ntot * std::max(n, 0), INT32_MAX);  // no product can overflow
  }
  return g;
}

}  // namespace

void tospl(std::span<float> params, std::span<int> block)
{
  const int ndim = field(block, 7);
  if (ndim >= 2) {
    precalc_ndspline(ndim, params, block);
  } else {
    const auto n = static_cast<std::size_t>(std::max(field(block, 2), 0));
    TRV_ASSERT(6 + 2 * n <= params.size(), "spline_restraints");
    const std::span<const float> y = params.subspan(6, n);
    const std::span<float> y2 = params.subspan(6 + n, n);
    const float kind = params[0], xlow = params[1], xup = params[2], h = params[3];
    es::mkspline(kind, h, y, y2);
    // Both points lie in the range: the slopes given for outside it are not used.
    params[4] = es::dsplint(kind, y, y2, xlow, xlow, xup, h, 0.0f, 0.0f);
    params[5] = es::dsplint(kind, y, y2, xup, xlow, xup, h, 0.0f, 0.0f);
  }
  block[5] = static_cast<int>(params.size());
}

void precalc_ndspline(int ndim, std::span<float> params, std::span<const int> block)
{
  const grid g = read_grid(ndim, block);
  const auto ndim_z = static_cast<std::size_t>(ndim);
  const auto ntot = static_cast<std::size_t>(g.ntot);
  TRV_ASSERT(6 * ndim_z + (ndim_z + 1) * ntot <= params.size(), "spline_restraints");
  if (ntot == 0) return;

  const auto longest = static_cast<std::int32_t>(*std::max_element(g.npts.begin(), g.npts.end()));
  Array<float, 1> pnts, deriv;
  memory_array::alloc1real(pnts, 1, longest, false, routine, "pnts");
  memory_array::alloc1real(deriv, 1, longest, false, routine, "deriv");

  const std::span<const float> values = params.subspan(6 * ndim_z, ntot);
  for (std::size_t p = 0; p < ntot; ++p) {
    for (std::size_t k = 0; k < ndim_z; ++k) {
      const auto n = static_cast<std::size_t>(g.npts[k]), stride = static_cast<std::size_t>(g.stride[k]);
      if ((p / stride) % n != 0) continue;  // p is not the first point of its line along k
      const std::span<float> line = pnts.elements().first(n), second = deriv.elements().first(n);
      for (std::size_t j = 0; j < n; ++j) line[j] = values[p + j * stride];
      es::mkspline(params[6 * k], params[6 * k + 3], line, second);
      float* table = params.data() + 6 * ndim_z + (k + 1) * ntot;
      for (std::size_t j = 0; j < n; ++j) table[p + j * stride] = second[j];
    }
  }
}

}  // namespace trv::spline_restraints_module
