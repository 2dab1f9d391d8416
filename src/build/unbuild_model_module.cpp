// Unbuilding: the undefined marker in all three coordinates.
#include "build/unbuild_model_module.hpp"

#include "modelio/selection_routines.hpp"

namespace trv::unbuild_model_module {

void unbuild_model(model &mdl, std::span<const int> atoms) {
  selection_routines::selection_check(mdl, atoms);
  coordinates &cd = mdl.cd;
  for (const int i : atoms)
    cd.x(i) = cd.y(i) = cd.z(i) = -999.0f;
}

} // namespace trv::unbuild_model_module
