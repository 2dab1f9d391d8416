// Template part of form_support.hpp.
#pragma once

#include "features/features_routines.hpp"
#include "objects/restr_common.hpp"

#include <algorithm>

namespace trv::form_support {

// Computes the features of `block` for `atoms` and passes them to `rule` for the energy and the
// derivative per feature. When derivatives are wanted and the rule reports a gradient,
// add_gradient applies them. Any failure returns 0 with ierr set.
template <class Rule>
float evaluate(bool deriv, std::span<const int> atoms, std::span<const int> block, const coordinates& xyz,
               const gradient& grad, std::size_t nwork, int& ierr, Rule&& rule)
{
  ierr = 0;
  const auto nfeat = static_cast<std::size_t>(feature_count(block));
  // `values` holds at least restr_common::maxresf floats, with a negative value counted as 0, but
  // only its first nfeat go on.
  const std::size_t nvalues = std::max<std::size_t>(nfeat, static_cast<std::size_t>(std::max(restr_common::maxresf, 0)));
  const std::size_t natm = deriv ? atoms.size() : 0;
  // One scratch block, taken in order; without derivatives natm is 0, so fx, fy and fz are empty.
  scratch room(nvalues + nfeat + nwork + 3 * natm);
  const std::span<float> values = room.take(nvalues);
  const std::span<float> dedf = room.take(nfeat);
  const std::span<float> work = room.take(nwork);
  const std::span<float> fx = room.take(natm), fy = room.take(natm), fz = room.take(natm);
  ierr = features_routines::feature(xyz.x, xyz.y, xyz.z, xyz.mdl, atoms, block, values.first(nfeat));
  if (ierr != 0) return 0.0f;
  const result r = rule(values.first(nfeat), work, dedf);
  if (r.status != 0) {
    ierr = r.status;
    return 0.0f;
  }
  if (deriv && r.has_gradient) ierr = add_gradient(atoms, block, xyz, values.first(nfeat), dedf, grad, fx, fy, fz);
  return r.energy;
}

}  // namespace trv::form_support
