// Services on the residues and chains of a model or alignment entry.
#include "modelio/sequence_routines.hpp"

namespace trv::sequence_routines {

void sequence_mark_dirty(sequence& seq) { ++seq.nchange; }

bool chains_match_sequence(const sequence& seq, int i, int j)
{
  const int length = seq.iress2(i) - seq.iress1(i);
  if (length != seq.iress2(j) - seq.iress1(j)) return false;
  for (int t = 0; t <= length; ++t)
    if (seq.irestyp(seq.iress1(i) + t) != seq.irestyp(seq.iress1(j) + t)) return false;
  return true;
}

int find_matching_previous_chain(const sequence& seq, int i)
{
  for (int j = 1; j < i; ++j)
    if (chains_match_sequence(seq, i, j)) return j;
  return 0;
}

}  // namespace trv::sequence_routines
