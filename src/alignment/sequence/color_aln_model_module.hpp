// Colouring of a model by an alignment: each atom's B factor says how its
// residue is aligned with a second sequence.
//
//   color_aln_model_module::color_aln_model(aln, mdl.seq.nres, mdl.seq.irestyp.elements(),
//                                           mdl.cd.iatmr1.elements(), mdl.cd.natm, biso);
#pragma once

#include "objects/memory_alignment.hpp"

#include <span>

namespace trv::color_aln_model_module {

// The alignment holds two entries: entry 1 is the model's sequence, entry
// 2 the one compared with. Residue i at position p gets 0.0, or 2.0 when
// entry 2 has a gap at p, or 1.0 when entry 1 has a gap at p - 1 or p + 1
// (positions that exist); every atom of the residue (iatmr1(i) up to the
// atom before the next residue's first, natm for the last) takes that
// value in `biso` (one per atom). Checks come first and fail with `biso`
// untouched: 345 unless two entries and at least one position; 346 (the
// model's and entry 1's residue counts) when they differ; 347 (i, the
// model's type, entry 1's type) at the first residue type that differs.
void color_aln_model(const alignment& aln, int nres, std::span<const int> irestyp, std::span<const int> iatmr1,
                     int natm, std::span<float> biso);

}  // namespace trv::color_aln_model_module
