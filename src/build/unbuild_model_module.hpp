// Marks atoms of a model as not built.
#pragma once

#include "objects/memory_model.hpp"

#include <span>

namespace trv::unbuild_model_module {

// x, y and z of every listed atom become -999.0; nothing else changes.
// The whole list is checked first (596 and a failure, nothing changed).
void unbuild_model(model &mdl, std::span<const int> atoms);

} // namespace trv::unbuild_model_module
