// Test fixtures of the plug-in energy terms: a model's dynamic pair list
// set by hand, and the synthetic statistical-potential libraries that
// tools/make_soap_fixtures writes into the build tree.
#pragma once

#include "objects/memory_model.hpp"

#include <string>
#include <utility>
#include <vector>

namespace trv::test {

// Replaces the model's dynamic pair list by `pairs` (1-based atoms).
void set_pair_list(model& mdl, const std::vector<std::pair<int, int>>& pairs);

// The path of a synthetic library (TRV_SOAP_FIXTURE_DIR/<name>).
std::string soap_fixture(const std::string& name);

}  // namespace trv::test
