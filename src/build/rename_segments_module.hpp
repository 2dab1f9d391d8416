// New chain identifiers for a model and consecutive residue numbers per
// chain. Coordinates, atoms and topology stay as they are.
#pragma once

#include "objects/memory_model.hpp"

#include <span>
#include <string_view>

namespace trv::rename_segments_module {

// Chain c gets identifier ids[c - 1] (cut or blank-padded to 20
// characters; blank beyond the list) and its residues the numbers start, start + 1, ... with blank
// insertion codes, where start is starts[c - 1] when given and defined
// (not -999), else the model-wide index of the chain's first residue.
// `given` is the number of identifiers the caller has, of which `ids`
// holds at least the first min(given, chains): 615 when it is below the
// number of chains, 616 when above. Fails with 582 for a model without atoms and with 915 for a chain whose
// last number would pass 2147483647; nothing changes then.
void rename_segments(model& mdl, std::span<const std::string_view> ids, int given, std::span<const int> starts);

}  // namespace trv::rename_segments_module
