// Identity and distance measures, and the insertion and deletion iterators
// (see compare_measures.hpp). Read-only on the alignment except fidbin,
// which sizes and fills fractglsim.
#include "numerics/compare_measures.hpp"

#include "objects/memory_array.hpp"
#include "runtime/assert_routines.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trv::compare_routines {

namespace {

// The scoring type of entry e at position p (see the header).
std::int32_t scoring_type(const Array<std::int32_t, 2>& ialn, std::int32_t e, std::int32_t p,
                          const Array<sequence, 1>& seq, std::int32_t gap_type)
{
  // ialn is indexed (position, entry). A value of 0 or below, or a residue number past the entry's
  // nres, scores as gap_type, so irestyp is only read for residues 1..nres.
  const std::int32_t r = ialn(p, e);
  const sequence& s = seq(e);
  if (r <= 0 || r > s.nres) return gap_type;
  const std::int32_t t = s.irestyp(r);
  // Types outside 1..gap_type fold into the gap type, so the result always lies in 1..gap_type
  // and, given check_matrix, inside rr.
  return (t < 1 || t > gap_type) ? gap_type : t;
}

// The matrix must hold the gap type: callers size it from the residue-type
// table.
void check_matrix(const Array<float, 2>& rr, std::int32_t nrtyp2, const libraries& libs)
{
  // Every scoring type is at most igaptyp, so requiring igaptyp <= nrtyp2 and rr covering
  // 1..nrtyp2 in both dimensions keeps each lookup in bounds.
  TRV_ASSERT(libs.igaptyp >= 1 && nrtyp2 >= libs.igaptyp, "compare_measures");
  TRV_ASSERT(rr.allocated() && rr.lbound(1) <= 1 && rr.lbound(2) <= 1 && rr.ubound(1) >= nrtyp2 &&
                 rr.ubound(2) >= nrtyp2,
             "compare_measures");
}

bool identical_at(const alignment& aln, std::int32_t p, std::int32_t a, std::int32_t b)
{
  // Two gaps are not an identical pair: both indices must be residues within their own entries.
  const std::int32_t ia = aln.ialn(p, a), ib = aln.ialn(p, b);
  const sequence &sa = aln.seq(a), &sb = aln.seq(b);
  return ia > 0 && ib > 0 && ia <= sa.nres && ib <= sb.nres && sa.irestyp(ia) == sb.irestyp(ib);
}

template <std::size_t N>
float squared_cosine(std::span<const float, N> a, std::span<const float, N> b)
{
  float s = 0.0f, aa = 0.0f, bb = 0.0f;
  for (std::size_t k = 0; k < N; ++k) {
    s += a[k] * b[k];
    aa += a[k] * a[k];
    bb += b[k] * b[k];
  }
  if (aa == 0.0f || bb == 0.0f) return 0.0f;
  // Evaluated left to right as ((s / aa) * s) / bb. Example: a = (1, 0), b = (1, 1) gives s = 1,
  // aa = 1, bb = 2 and a result of 0.5.
  return s / aa * s / bb;
}

// The target (last entry) has a residue at p: its index, else 0.
std::int32_t target_residue(const alignment& aln, std::int32_t p) { return std::max(0, aln.ialn(p, aln.nseq)); }

// Templates are entries 1..nseq-1. With only one entry the range is empty, onlygaps is true and
// this is false, so every target residue counts as unmatched.
bool template_residue_at(const alignment& aln, std::int32_t p) { return !onlygaps(aln, p, 1, aln.nseq - 1); }

}  // namespace

// ---- position-pair scores ---------------------------------------------------

float distseq2(const Array<std::int32_t, 2>& ialn, std::int32_t a1, std::int32_t a2, std::int32_t b1,
               std::int32_t b2, std::int32_t i, std::int32_t j, const Array<sequence, 1>& seq,
               const Array<float, 2>& rr, std::int32_t nrtyp2, std::span<const float> weights,
               const libraries& libs)
{
  check_matrix(rr, nrtyp2, libs);
  // An empty block returns 0 before the weights are checked.
  if (a2 < a1 || b2 < b1) return 0.0f;
  // weights is indexed by entry number minus 1, so it must reach the highest entry of either
  // block.
  TRV_ASSERT(a1 >= 1 && b1 >= 1 && weights.size() >= static_cast<std::size_t>(std::max(a2, b2)), "compare_measures");
  float sum = 0.0f;
  for (std::int32_t a = a1; a <= a2; ++a) {
    const std::int32_t ta = scoring_type(ialn, a, i, seq, libs.igaptyp);
    for (std::int32_t b = b1; b <= b2; ++b)
      sum += weights[a - 1] * weights[b - 1] * rr(ta, scoring_type(ialn, b, j, seq, libs.igaptyp));
  }
  // Example: a1..a2 = 1..2 and b1..b2 = 3..3 give 2 pairs, so the weighted sum is halved.
  return sum / static_cast<float>((a2 - a1 + 1) * (b2 - b1 + 1));
}

void distseq2_matrix(const Array<std::int32_t, 2>& ialn, std::int32_t a1, std::int32_t a2, std::int32_t b1,
                     std::int32_t b2, std::int32_t l1, std::int32_t l2, const Array<sequence, 1>& seq,
                     const Array<float, 2>& rr, std::int32_t nrtyp2, std::span<const float> weights,
                     const libraries& libs, std::span<float> out, std::int32_t ld)
{
  check_matrix(rr, nrtyp2, libs);
  if (l1 <= 0 || l2 <= 0) return;
  // Output is column-major with leading dimension ld. The last column needs only l1 elements,
  // hence ld * (l2 - 1) + l1.
  TRV_ASSERT(ld >= l1 && out.size() >= static_cast<std::size_t>(ld) * (l2 - 1) + l1, "compare_measures");
  // Empty blocks write zeros to the first l1 elements of each column and leave rows l1+1..ld
  // untouched, matching distseq2's 0.
  if (a2 < a1 || b2 < b1) {
    for (std::int32_t j = 1; j <= l2; ++j)
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(j - 1) * ld, l1, 0.0f);
    return;
  }
  TRV_ASSERT(a1 >= 1 && b1 >= 1 && weights.size() >= static_cast<std::size_t>(std::max(a2, b2)), "compare_measures");
  const std::int32_t na = a2 - a1 + 1, nb = b2 - b1 + 1;
  // A single pair goes through the typed table, so these values match distseq2_types exactly.
  if (na == 1 && nb == 1) {
    // One pair: a table of the finished values.
    typed_score_table typed;
    distseq2_types(ialn, a1, b1, l1, l2, seq, rr, nrtyp2, weights, libs, typed);
    for (std::int32_t j = 1; j <= l2; ++j) {
      const float* column = typed.table.data() + typed.columns[j - 1];
      float* o = out.data() + static_cast<std::ptrdiff_t>(j - 1) * ld;
      for (std::int32_t i = 0; i < l1; ++i) o[i] = column[typed.rows[i]];
    }
    return;
  }
  // The scoring types as element offsets into rr: row offsets for block A
  // (per position, na in a row), column offsets for block B.
  const float* table = &rr(1, 1);
  const std::ptrdiff_t rr_ld = rr.extent(1);
  std::vector<std::ptrdiff_t> rows(static_cast<std::size_t>(na) * l1), cols(static_cast<std::size_t>(nb) * l2);
  for (std::int32_t i = 1; i <= l1; ++i)
    for (std::int32_t a = a1; a <= a2; ++a)
      rows[static_cast<std::size_t>(i - 1) * na + (a - a1)] = scoring_type(ialn, a, i, seq, libs.igaptyp) - 1;
  for (std::int32_t j = 1; j <= l2; ++j)
    for (std::int32_t b = b1; b <= b2; ++b)
      cols[static_cast<std::size_t>(j - 1) * nb + (b - b1)] =
          (scoring_type(ialn, b, j, seq, libs.igaptyp) - 1) * rr_ld;
  // products follows distseq2's order, with a in the outer loop and b in the inner. The sum below
  // adds in that same order, which keeps the float result identical.
  std::vector<float> products(static_cast<std::size_t>(na) * nb);
  for (std::int32_t a = a1; a <= a2; ++a)
    for (std::int32_t b = b1; b <= b2; ++b) products[static_cast<std::size_t>(a - a1) * nb + (b - b1)] = weights[a - 1] * weights[b - 1];
  // This is the same divisor as distseq2: the pair count converted to float once.
  const float pairs = static_cast<float>(na * nb);

  for (std::int32_t j = 1; j <= l2; ++j) {
    const std::ptrdiff_t* cj = cols.data() + static_cast<std::size_t>(j - 1) * nb;
    float* o = out.data() + static_cast<std::ptrdiff_t>(j - 1) * ld;
    for (std::int32_t i = 1; i <= l1; ++i) {
      const std::ptrdiff_t* ri = rows.data() + static_cast<std::size_t>(i - 1) * na;
      float sum = 0.0f;
      for (std::int32_t a = 0; a < na; ++a) {
        const float* pa = products.data() + static_cast<std::size_t>(a) * nb;
        const float* row = table + ri[a];
        for (std::int32_t b = 0; b < nb; ++b) sum += pa[b] * row[cj[b]];
      }
      o[i - 1] = sum / pairs;
    }
  }
}

void distseq2_types(const Array<std::int32_t, 2>& ialn, std::int32_t a, std::int32_t b, std::int32_t l1,
                    std::int32_t l2, const Array<sequence, 1>& seq, const Array<float, 2>& rr, std::int32_t nrtyp2,
                    std::span<const float> weights, const libraries& libs, typed_score_table& out)
{
  check_matrix(rr, nrtyp2, libs);
  TRV_ASSERT(a >= 1 && b >= 1 && weights.size() >= static_cast<std::size_t>(std::max(a, b)), "compare_measures");
  const float* table = &rr(1, 1);
  const std::ptrdiff_t rr_ld = rr.extent(1);
  // pairs is 1 because this table serves a single entry pair.
  const float product = weights[a - 1] * weights[b - 1], pairs = 1.0f;
  // The table spans the rr_ld x nrtyp2 block of rr starting at rr(1, 1), so offsets built with
  // rr_ld index it directly.
  out.table.resize(static_cast<std::size_t>(rr_ld) * nrtyp2);
  for (std::int32_t y = 0; y < nrtyp2; ++y)
    for (std::int32_t x = 0; x < nrtyp2; ++x) {
      const std::ptrdiff_t k = x + y * rr_ld;
      // This does what distseq2 does for one pair: start at 0, add the weight product times rr,
      // then divide by the pair count 1. That keeps S(i, j) identical bit for bit.
      out.table[k] = (0.0f + product * table[k]) / pairs;
    }
  // Negative lengths give empty offset lists.
  out.rows.resize(static_cast<std::size_t>(std::max(0, l1)));
  out.columns.resize(static_cast<std::size_t>(std::max(0, l2)));
  for (std::int32_t i = 1; i <= l1; ++i) out.rows[i - 1] = scoring_type(ialn, a, i, seq, libs.igaptyp) - 1;
  for (std::int32_t j = 1; j <= l2; ++j) out.columns[j - 1] = (scoring_type(ialn, b, j, seq, libs.igaptyp) - 1) * rr_ld;
}

float distseq3(const Array<std::int32_t, 2>& ialn, std::int32_t a1, std::int32_t a2, std::int32_t b1,
               std::int32_t i, std::int32_t j, const Array<sequence, 1>& seq, const Array<float, 2>& rr,
               std::int32_t nrtyp2, const libraries& libs)
{
  check_matrix(rr, nrtyp2, libs);
  // t is the number of pairs; block B uses entries b1..b1+t-1.
  const std::int32_t t = a2 - a1 + 1;
  if (t <= 0) return 0.0f;
  float sum = 0.0f;
  for (std::int32_t k = 0; k < t; ++k)
    sum += rr(scoring_type(ialn, a1 + k, i, seq, libs.igaptyp), scoring_type(ialn, b1 + k, j, seq, libs.igaptyp));
  return sum / static_cast<float>(t);
}

float distseq4(const Array<std::int32_t, 2>& ialn, std::int32_t a, std::int32_t b, std::int32_t i, std::int32_t j,
               const Array<sequence, 1>& seq, const Array<float, 2>& rr, std::int32_t nrtyp2,
               const libraries& libs)
{
  check_matrix(rr, nrtyp2, libs);
  return rr(scoring_type(ialn, a, i, seq, libs.igaptyp), scoring_type(ialn, b, j, seq, libs.igaptyp));
}

float distseq5(std::span<const float, 20> a, std::span<const float, 20> b) { return squared_cosine(a, b); }

float distseq6(std::span<const float, 400> a, std::span<const float, 400> b) { return squared_cosine(a, b); }

float distseq5_goose(std::span<const float, 20> a, std::span<const float, 20> b)
{
  float ma = 0.0f, mb = 0.0f;
  for (std::size_t k = 0; k < 20; ++k) {
    ma += a[k];
    mb += b[k];
  }
  // The means are subtracted first, so the result is the covariance over the product of the
  // spreads. A constant vector makes saa or sbb 0 and gives 0.
  ma /= 20.0f;
  mb /= 20.0f;
  float sab = 0.0f, saa = 0.0f, sbb = 0.0f;
  for (std::size_t k = 0; k < 20; ++k) {
    sab += (a[k] - ma) * (b[k] - mb);
    saa += (a[k] - ma) * (a[k] - ma);
    sbb += (b[k] - mb) * (b[k] - mb);
  }
  const float denominator = std::sqrt(saa * sbb);
  return denominator == 0.0f ? 0.0f : sab / denominator;
}

// ---- identities -------------------------------------------------------------

std::int32_t nidc(const alignment& aln, std::int32_t a, std::int32_t b)
{
  std::int32_t count = 0;
  for (std::int32_t p = 1; p <= aln.naln; ++p) count += identical_at(aln, p, a, b) ? 1 : 0;
  return count;
}

std::int32_t nidc2(std::span<const std::int32_t> index1, std::span<const std::int32_t> index2,
                   std::span<const std::int32_t> types1, std::span<const std::int32_t> types2, std::int32_t n)
{
  // n counts list positions, so both index lists must hold at least n. The type lists are bounded
  // per element below.
  TRV_ASSERT(n <= static_cast<std::int64_t>(std::min(index1.size(), index2.size())), "compare_measures");
  std::int32_t count = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t r1 = index1[k], r2 = index2[k];
    // Gaps (0 or negative) and residue numbers past their type list are skipped, not counted.
    if (r1 <= 0 || r2 <= 0 || static_cast<std::size_t>(r1) > types1.size() ||
        static_cast<std::size_t>(r2) > types2.size())
      continue;
    if (types1[r1 - 1] == types2[r2 - 1]) ++count;
  }
  return count;
}

void fidbin(alignment& aln, std::int32_t n)
{
  if (n < 1) return;
  memory_array::alloc2real(aln.fractglsim, 1, n, 1, n, false, "fidbin", "fractglsim");
  for (std::int32_t i = 1; i <= n; ++i) {
    aln.fractglsim(i, i) = 1.0f;
    for (std::int32_t j = i + 1; j <= n; ++j) {
      // Clamping to 1 makes an entry without residues give 0 instead of dividing by zero. Example:
      // 30 identical pairs with lengths 120 and 150 gives f = 30 / 120 = 0.25.
      const std::int32_t shorter = std::max(1, std::min(aln.seq(i).nres, aln.seq(j).nres));
      const float f = static_cast<float>(nidc(aln, i, j)) / static_cast<float>(shorter);
      aln.fractglsim(i, j) = f;
      aln.fractglsim(j, i) = f;
    }
  }
}

void getidtable(const alignment& aln, std::int32_t n, std::span<std::int32_t> table)
{
  if (n < 1) return;
  TRV_ASSERT(table.size() >= static_cast<std::size_t>(n) * n, "compare_measures");
  // Column-major layout: (i, j) sits at (i - 1) + (j - 1) * n.
  const auto at = [&](std::int32_t i, std::int32_t j) -> std::int32_t& {
    return table[(i - 1) + static_cast<std::size_t>(j - 1) * n];
  };
  for (std::int32_t i = 1; i <= n; ++i) {
    at(i, i) = aln.seq(i).nres;
    for (std::int32_t j = i + 1; j <= n; ++j) {
      const std::int32_t same = nidc(aln, i, j);
      const std::int32_t shorter = std::min(aln.seq(i).nres, aln.seq(j).nres);
      at(i, j) = same;
      // Example: 7 identical pairs and a shorter length of 9 give 100 * 7 / 9 = 77.8, which rounds
      // to 78. A shorter length of 0 stores 0.
      at(j, i) = shorter <= 0 ? 0
                              : static_cast<std::int32_t>(
                                    std::lround(100.0f * static_cast<float>(same) / static_cast<float>(shorter)));
    }
  }
}

// ---- insertions and deletions of the target ---------------------------------

std::int32_t get_next_insertion_start(const alignment& aln, std::int32_t& cursor)
{
  // Scanning starts after the cursor, so a cursor left on the last visited position resumes
  // without repeating it. A negative cursor is treated as 0.
  for (std::int32_t p = std::max(0, cursor) + 1; p <= aln.naln; ++p) {
    cursor = p;
    const std::int32_t s = target_residue(aln, p);
    // Returns the target residue number, not the position, and the cursor stays on that position.
    if (s > 0 && !template_residue_at(aln, p)) return s;
  }
  cursor = std::max(cursor, aln.naln);
  return 0;
}

std::int32_t get_next_insertion_end(const alignment& aln, std::int32_t fallback, std::int32_t& cursor)
{
  for (std::int32_t p = std::max(0, cursor) + 1; p <= aln.naln; ++p) {
    cursor = p;
    const std::int32_t r = target_residue(aln, p);
    // r - 1 is the last target residue before template coverage resumes. Example: an insertion of
    // residues 10..12 ends where residue 13 is aligned with a template, so 12 is returned.
    if (r > 0 && template_residue_at(aln, p)) return r - 1;
  }
  cursor = std::max(cursor, aln.naln);
  // Running off the end means the insertion reaches the target's last residue, which the caller
  // passes as fallback.
  return fallback;
}

void get_next_insertion(const alignment& aln, std::int32_t& cursor, std::int32_t& start, std::int32_t& end,
                        std::int32_t min_length, std::int32_t max_length, std::int32_t extension)
{
  // nres is 0 when the alignment has no entries, and both scans are skipped in that case.
  const std::int32_t nres = aln.nseq >= 1 ? aln.seq(aln.nseq).nres : 0;
  for (;;) {
    const std::int32_t s = aln.nseq >= 1 ? get_next_insertion_start(aln, cursor) : 0;
    const std::int32_t e = s > 0 ? get_next_insertion_end(aln, nres, cursor) : 0;
    if (s == 0 || e == 0) {
      start = end = 0;
      cursor = -1;
      return;
    }
    // Example: s = 10, e = 12, extension 2 and nres 100 give start 8, end 14 and length 7. The
    // widening is clipped at 1 and at nres.
    start = std::max(s - extension, 1);
    end = std::min(e + extension, nres);
    const std::int32_t length = end - start + 1;
    // A rejected insertion loops again with the cursor at the end scan's stop, so the search
    // continues beyond it.
    if (length >= min_length && length <= max_length) return;
  }
}

void get_next_deletion(const alignment& aln, std::int32_t& cursor, std::int32_t& start, std::int32_t& end,
                       std::int32_t extension)
{
  const std::int32_t nres = aln.nseq >= 1 ? aln.seq(aln.nseq).nres : 0;
  // b tracks the last position where the target has a residue. A value of 0 means none seen yet,
  // so no deletion can begin before the target's first residue.
  std::int32_t b = std::max(0, cursor);
  for (std::int32_t g = b + 1; aln.nseq >= 1 && g <= aln.naln; ++g) {
    const std::int32_t at_g = target_residue(aln, g);
    if (at_g == 0) continue;
    // A deletion needs at least one position between b and g, with residues there from some entry.
    // The target has no residue at those positions, so only other entries can fill the range.
    if (g - b > 1 && b > 0 && !onlygaps_range(aln, b + 1, g - 1, 1, aln.nseq)) {
      // With extension 1 the bounds are exactly the flanking residues. Example: residue 20 at b,
      // residue 21 at g and extension 3 give start 18 and end 23.
      start = std::max(target_residue(aln, b) - extension + 1, 1);
      end = std::min(at_g + extension - 1, nres);
      // The cursor stops at g, which holds a target residue, so the next call starts with b = g
      // and finds the following gap.
      cursor = g;
      return;
    }
    b = g;
  }
  cursor = -1;
  start = end = 0;
}

bool onlygaps(const alignment& aln, std::int32_t p, std::int32_t first, std::int32_t last)
{
  for (std::int32_t e = first; e <= last; ++e)
    if (aln.ialn(p, e) > 0) return false;
  return true;
}

bool onlygaps_range(const alignment& aln, std::int32_t p1, std::int32_t p2, std::int32_t first, std::int32_t last)
{
  for (std::int32_t p = p1; p <= p2; ++p)
    if (!onlygaps(aln, p, first, last)) return false;
  return true;
}

}  // namespace trv::compare_routines
