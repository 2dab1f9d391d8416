// Emptying an alignment for reuse.
#include "alignment/sequence/alignment_clear_module.hpp"

#include <algorithm>

namespace trv::alignment_clear_module {

// Only ialn's contents and the counts change; ialn keeps its capacity, while the three optional
// arrays are released whole.
void alignment_clear(alignment& aln)
{
  std::ranges::fill(aln.ialn.elements(), 0);
  aln.naln = 0;
  aln.nseq = 0;
  aln.ncomment = 0;
  aln.fix_position.release();
  aln.iconf.release();
  aln.pred_ss.release();
}

}  // namespace trv::alignment_clear_module
