/*
 * Fills a model's dynamic pair list from a vector of 1-based atom pairs and builds paths to the
 * synthetic libraries under TRV_SOAP_FIXTURE_DIR.
 */
#include "support/energy_term_fixtures.hpp"

#include "objects/memory_array.hpp"

#include <algorithm>

namespace trv::test {

void set_pair_list(model& mdl, const std::vector<std::pair<int, int>>& pairs)
{
  restraints& rsr = mdl.rsr;
  // At least one column is allocated, so an empty list still gets a valid array while npairs stays
  // 0.
  rsr.maxpairs = std::max(1, static_cast<int>(pairs.size()));
  memory_array::alloc2int(rsr.iapairs, 1, 2, 1, rsr.maxpairs, false, "set_pair_list", "iapairs");
  rsr.npairs = static_cast<int>(pairs.size());
  for (int k = 1; k <= rsr.npairs; ++k) {
    rsr.iapairs(1, k) = pairs[static_cast<std::size_t>(k - 1)].first;
    rsr.iapairs(2, k) = pairs[static_cast<std::size_t>(k - 1)].second;
  }
}

std::string soap_fixture(const std::string& name) { return std::string(TRV_SOAP_FIXTURE_DIR) + "/" + name; }

}  // namespace trv::test
