// The form dispatch (see objective_function_routines.hpp).
#include "energy/objective_function_routines.hpp"

#include "energy/e_binormal_module.hpp"
#include "energy/e_cosine_module.hpp"
#include "energy/e_coulomb_module.hpp"
#include "energy/e_factor_module.hpp"
#include "energy/e_gauss_module.hpp"
#include "energy/e_harmonic_module.hpp"
#include "energy/e_lennard_module.hpp"
#include "energy/e_spline_module.hpp"
#include "restraints/user_forms.hpp"

#include <algorithm>
#include <cstddef>

namespace trv::objective_function_routines {

float featpdf(float scale, std::span<const float> values, std::span<const int> block, std::span<const float> params,
              const energy_data& ed, int& ierr)
{
  ierr = 0;
  // Words 1 to 3 of the block: form code, modality (component count) and feature type.
  const int form = block[0], modality = block[1], type = block[2];
  // The energy entries' intermediates: 2n + 1 reals for the multi-Gaussian
  // of n Gaussians, 5n + 1 for the binormal of n components, 3 for
  // Lennard-Jones, 2 for Coulomb, 1 for the harmonic form.
  const auto n = static_cast<std::size_t>(std::max(modality, 0));
  // A negative modality counts as 0; every form other than 4 and 9 gets 3 reals, enough for
  // Lennard-Jones, Coulomb and harmonic. Example: form 4 with 3 Gaussians takes 7 reals, form 9
  // with 2 components takes 11.
  const std::size_t nwork = form == 4 ? 2 * n + 1 : form == 9 ? 5 * n + 1 : 3;
  // The scratch space is made afresh on each call and holds exactly nwork reals.
  form_support::scratch room(nwork);
  const std::span<float> work = room.take(nwork);
  switch (form) {
  case 1: return e_harmonic_module::leftharmonic(scale, values, params);
  case 2: return e_harmonic_module::rightharmonic(scale, values, params);
  case 3: return e_harmonic_module::harmonic(scale, values, type, params, work, ierr);
  case 4: return e_gauss_module::gauss(scale, values, type, modality, params, work, ierr);
  case 5: {
    // values[0] is copied into a local, so the caller's span is never written through the
    // Lennard-Jones argument.
    float r = values[0];
    return e_lennard_module::lennard(scale, r, params, ed.lennard_jones_switch[0], ed.lennard_jones_switch[1],
                                     ed.lennard_sw1, work);
  }
  case 6:
    // The value entry of Coulomb gets only the first switching constant; the coordinate entry also
    // gets coulomb_sw2.
    return e_coulomb_module::coulomb(scale, values[0], params, ed.coulomb_switch[0], ed.coulomb_switch[1],
                                     ed.coulomb_sw1, ed.coulomb_factor, work);
  case 7: return e_cosine_module::cosine(scale, values, modality, params);
  case 8: return e_factor_module::e_factor(scale, values, params);
  case 9: return e_binormal_module::binormal(scale, values, modality, params, work);
  case 10: return e_spline_module::spline(scale, values, params, block, ierr);
  // Every other code, zero and negative ones included, is left to the user forms to accept or
  // refuse.
  default: return user_forms::user_form(scale, values, params, block, ierr);
  }
}

float featpdf2(bool deriv, float scale, std::span<const int> block, std::span<const int> atoms,
               std::span<const float> params, const energy_data& ed, const form_support::coordinates& xyz,
               const form_support::gradient& grad, int& ierr)
{
  // ierr is cleared before dispatch, so only the chosen form can set it.
  ierr = 0;
  // Only the multi-Gaussian and binormal entries take the modality as a separate argument.
  const int modality = block[1];
  switch (block[0]) {
  case 1: return e_harmonic_module::leftharmonic2(deriv, scale, atoms, params, xyz, grad, block, ierr);
  case 2: return e_harmonic_module::rightharmonic2(deriv, scale, atoms, params, xyz, grad, block, ierr);
  case 3: return e_harmonic_module::harmonic2(deriv, scale, atoms, params, xyz, grad, block, ierr);
  case 4: return e_gauss_module::gauss2(deriv, scale, atoms, params, xyz, grad, block, modality, ierr);
  case 5:
    return e_lennard_module::lennard2(deriv, scale, atoms, params, xyz, ed.lennard_jones_switch[0],
                                      ed.lennard_jones_switch[1], ed.lennard_sw1, ed.lennard_sw2, grad, block, ierr);
  case 6:
    return e_coulomb_module::coulomb2(deriv, scale, atoms, params, xyz, ed.coulomb_switch[0], ed.coulomb_switch[1],
                                      ed.coulomb_sw1, ed.coulomb_factor, ed.coulomb_sw2, grad, block, ierr);
  case 7: return e_cosine_module::cosine2(deriv, scale, atoms, params, xyz, grad, block, ierr);
  case 8: return e_factor_module::e_factor2(deriv, scale, atoms, params, xyz, grad, block, ierr);
  case 9: return e_binormal_module::binormal2(deriv, scale, atoms, params, xyz, grad, block, modality, ierr);
  case 10: return e_spline_module::spline2(deriv, scale, atoms, params, xyz, grad, block, ierr);
  default:
    // The user forms take the coordinate arrays, the model and the gradient arrays as separate
    // pointers.
    return user_forms::user_form2(deriv, scale, atoms, params, xyz.x, xyz.y, xyz.z, xyz.mdl, grad.dx, grad.dy,
                                  grad.dz, block, ierr);
  }
}

}  // namespace trv::objective_function_routines
