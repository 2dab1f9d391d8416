// Carrying the predicted secondary structure along an alignment.
#include "alignment/sequence/transfer_res_prop_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "runtime/failure.hpp"

#include <tarvesse/log.h>

namespace trv::transfer_res_prop_module {

void transfer_res_prop(alignment& aln, std::int32_t entry)
{
  // Checked before the allocation below, so a bad entry leaves the alignment unchanged.
  if (entry < 1 || entry > aln.nseq) {
    trv_logerror("transfer_res_prop", TRV_INDEX_ERROR, "Alignment entry %d is outside the entries 1 to %d", entry,
                 aln.nseq);
    fail();
  }
  compare_routines::allocate_aln_predss(aln);
  for (std::int32_t k = 1; k <= aln.nseq; ++k) {
    // The source entry is skipped; its values are what every other entry receives.
    if (k == entry) continue;
    for (std::int32_t p = 1; p <= aln.naln; ++p) {
      aln.iconf(p, k) = aln.iconf(p, entry);
      aln.pred_ss(p, k) = aln.pred_ss(p, entry);
    }
  }
}

}  // namespace trv::transfer_res_prop_module
