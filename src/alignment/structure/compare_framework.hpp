// Frameworks of superposed structures as the alignment engine sees them:
// the position predicates that choose a framework's positions, the break
// test of a framework, and the vertical report that lists a framework's
// residues against the entries of the alignment. This is the share of
// compare_routines that the structure-alignment commands use; the builder
// of the framework itself is align3d_routines::mkfrw.
//
// A framework is an extra entry f of the alignment (beyond nseq): residue r
// of it is point r of its coordinates (idsta1(r) = r), and invaln(r, f) is
// its alignment position. The representative atom of residue i of entry k
// is idsta1(i) of struc(k), 0 for none.
//
//   align3d_routines::mkfrw(3, aln, 2, compare_routines::allhere);
//   compare_routines::wrvertaln(aln.nseq, aln, 3, aln.struc);
#pragma once

#include "objects/memory_alignment.hpp"
#include "runtime/cstring_routines.hpp"

#include <cstdint>
#include <span>

namespace trv::compare_routines {

// A predicate on position p of the index array `ialn` (first dimension ld,
// the position capacity) over entries 1..n.
using position_predicate = bool (*)(std::int32_t p, const Array<std::int32_t, 2>& ialn, std::int32_t ld,
                                    std::int32_t n);

// True when every entry 1..n has a residue at p (true for n < 1).
bool allhere(std::int32_t p, const Array<std::int32_t, 2>& ialn, std::int32_t ld, std::int32_t n);
// True when at least one entry 1..n has a residue at p (false for n < 1).
bool onehere(std::int32_t p, const Array<std::int32_t, 2>& ialn, std::int32_t ld, std::int32_t n);

// True when framework residue i starts a new stretch: i = 1, or its
// position exceeds that of residue i - 1 by more than 1. `positions` holds
// the framework's positions by residue (positions[r - 1] for residue r).
bool frwbrk(std::span<const std::int32_t> positions, std::int32_t i);

// Empties `text` and fills it with "# " and 7 n + 17 "=" characters.
void make_vertaln_separator(dstr text, std::int32_t n);

// The vertical report of framework entry f against entries 1..n, to the
// log at the output level: a head of four lines, the column line of the
// entry codes, then per framework residue its number, the mean and
// population deviation of the distances from the entries' representative
// atoms at its position to its point ("NO SEL ATMS " when none), the
// conservation marker "*" (every entry shows entry 1's character) and one
// 7-character cell per entry (character, residue number "%4d", insertion
// code and a blank; a gap cell is the gap character and 6 blanks). A
// separator line stands before residue 1, before every break and at the
// end. Every line is 7 n + 19 characters wide while the numbers fit.
void wrvertaln(std::int32_t n, const alignment& aln, std::int32_t f, const Array<structure, 1>& struc);

}  // namespace trv::compare_routines
