// Energies and gradients of user-form restraints (see user_forms.hpp).
#include "restraints/user_forms.hpp"

#include "features/features_routines.hpp"
#include "objects/restr_common.hpp"
#include "objects/user_features.hpp"
#include "restraints/restraint_routines.hpp"

#include <algorithm>
#include <vector>

namespace trv::user_forms {

namespace {

namespace rr = restraint_routines;

// Feature types and modalities of the restraint's nfeat features.
void gather(std::span<const int> block, std::span<int> types, std::span<int> modalities)
{
  // Features are numbered from 1 in the block routines, so k runs from 1 to nfeat and its results
  // go to index k - 1; the count is taken from types, and modalities is filled in step with it.
  for (std::size_t k = 1; k <= types.size(); ++k) {
    types[k - 1] = rr::feature_type(block, static_cast<int>(k));
    modalities[k - 1] = rr::feature_modality(block, static_cast<int>(k));
  }
}

}  // namespace

float user_form(float weight, std::span<const float> values, std::span<const float> params,
                std::span<const int> block, int& ierr)
{
  // One buffer holds both word arrays, the types in its first half and the modalities in its
  // second, each values.size() long.
  std::vector<int> words(2 * values.size());
  const std::span<int> types = std::span(words).first(values.size()), modalities = std::span(words).last(values.size());
  gather(block, types, modalities);
  float energy = 0.0f;
  // block[0] is handed to the callback as the form, and no derivatives are asked, so the null
  // derivative pointer goes with false.
  ierr = user_form_eval_(block[0], {values, types, modalities, params}, false, nullptr, energy);
  return energy * weight;
}

float user_form2(bool deriv, float weight, std::span<const int> atoms, std::span<const float> params, const float* x,
                 const float* y, const float* z, model* mdl, float* dx, float* dy, float* dz,
                 std::span<const int> block, int& ierr)
{
  // A negative feature count in the block is read as 0.
  const auto nfeat = static_cast<std::size_t>(std::max(block[rr::word_nfeat - 1], 0));
  const std::size_t natm = atoms.size();
  // Feature values (room for restr_common::maxresf), dE/dfeature, then the
  // three derivative columns of the restraint's atoms.
  const std::size_t nvalues = std::max(nfeat, static_cast<std::size_t>(std::max(restr_common::maxresf, 0)));
  // Scratch layout: nvalues floats for the feature values, nfeat for dE/dfeature, then the fx, fy
  // and fz columns of natm each; with nfeat 2, maxresf 6 and natm 4 that is 6 + 2 + 12 = 20
  // floats, dvalues at 6..7 and fx at 8.
  std::vector<float> scratch(nvalues + nfeat + 3 * natm);
  const std::span<float> values = std::span(scratch).first(nfeat);
  const std::span<float> dvalues = std::span(scratch).subspan(nvalues, nfeat);
  float* const fx = scratch.data() + nvalues + nfeat;
  float* const fy = fx + natm;
  float* const fz = fy + natm;

  // The feature routine gets the whole nvalues room, but only the first nfeat values are read
  // back; on a nonzero status the energy is 0 and ierr is kept.
  ierr = features_routines::feature(x, y, z, mdl, atoms, block, std::span(scratch).first(nvalues));
  if (ierr != 0) return 0.0f;
  std::vector<int> words(2 * nfeat);
  const std::span<int> types = std::span(words).first(nfeat), modalities = std::span(words).last(nfeat);
  gather(block, types, modalities);
  float energy = 0.0f;
  ierr = user_form_eval_(block[0], {values, types, modalities, params}, deriv, dvalues.data(), energy);
  if (ierr != 0) return 0.0f;
  energy *= weight;
  if (!deriv) return energy;

  // Scaling dE/dfeature here makes each gradient term weight x dE/dfeature x dfeature/dcoordinate,
  // which matches the scaled energy.
  for (float& d : dvalues) d *= weight;
  ierr = features_routines::featder(x, y, z, mdl, atoms, block, values, fx, fy, fz);
  // When the feature derivatives fail, the weighted energy is still returned with ierr set, and
  // dx, dy and dz are left as they were.
  if (ierr != 0) return energy;
  std::size_t a = 0;
  // Atoms are taken in order: feature k owns the next n entries of atoms and of fx, fy and fz, and
  // a one-feature restraint owns all natm. With counts 2 and 3, feature 1 uses a = 0..1 and
  // feature 2 uses a = 2..4.
  for (std::size_t k = 1; k <= nfeat; ++k) {
    const auto n = nfeat > 1 ? static_cast<std::size_t>(rr::get_multi_restraint_natm(
                                   block, static_cast<int>(k), static_cast<int>(nfeat), static_cast<int>(natm)))
                             : natm;
    const float de = dvalues[k - 1];
    for (const std::size_t end = a + n; a < end; ++a) {
      // Atom numbers are 1-based, while the derivative arrays are indexed from 0.
      const auto i = static_cast<std::size_t>(atoms[a] - 1);
      dx[i] += de * fx[a];
      dy[i] += de * fy[a];
      dz[i] += de * fz[a];
    }
  }
  return energy;
}

}  // namespace trv::user_forms
