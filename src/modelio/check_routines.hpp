// Guards that commands run before they use a model, a template structure or
// an alignment entry. Each reports through numbered messages; a guard that
// fails writes its message and throws trv::Failure, a mere difference is
// only reported. Nothing here changes the records it checks.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"

namespace trv::check_routines {

// A model's residues against those of its alignment entry: different
// residue counts fail with 340 (model's count, entry's count); otherwise
// every position whose residue types differ (compared by number) is
// reported with 339 (position, both types, both one-letter codes).
void chk_aln_model(const sequence& model_seq, const sequence& entry_seq, const libraries& libs);

}  // namespace trv::check_routines
