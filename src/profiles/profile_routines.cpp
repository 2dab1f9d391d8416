// Checks shared by the profile readers, writers and conversions; sequence
// weights, position-specific score matrices and the trace-back decoder.
#include "profiles/profile_routines.hpp"

#include "alignment/sequence/compare_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace trv::profile_routines {

// Scans every row k and position j of the residue table and stops at the first type outside
// 1..igaptyp, so a bad profile gives exactly one message 652 however many codes are wrong.
bool check_profile_codes(const profile& prof, const libraries& libs, std::string_view routine)
{
  // An empty table, with no rows or no positions, passes without a message.
  if (prof.nseq <= 0 || prof.npos <= 0) return true;
  for (std::int32_t k = 1; k <= prof.nseq; ++k) {
    for (std::int32_t j = 1; j <= prof.npos; ++j) {
      const std::int32_t t = prof.sprofile(j, k);
      if (t < 1 || t > libs.igaptyp) {
        io_routines::wrtmsg(652, routine);
        return false;
      }
    }
  }
  return true;
}

void check_profile_size(std::int64_t rows, std::int64_t positions, std::string_view file, std::string_view routine,
                        std::int64_t most_count)
{
  // The bound holds on the table the record allocates, which has at least
  // one row and one position.
  const bool fits = rows >= 0 && positions >= 0 && rows <= most_count && positions <= most_count &&
                    std::max<std::int64_t>(positions, 1) <= max_profile_cells / std::max<std::int64_t>(rows, 1);
  // The cell bound is tested as positions <= max_profile_cells / rows instead of by multiplying.
  // With rows 16384 the quotient is 16384, so 16384 positions pass and 16385 fail. A count of 0 is
  // taken as 1, the smallest table the record allocates.
  if (fits) return;
  const std::string r = std::to_string(rows), p = std::to_string(positions);
  // The counts go to the message as strings, so a declared value past the int range prints whole.
  // Only most_count and the cell bound are narrowed to int.
  io_routines::wrtmsg_fail(847, routine,
                           {.I = {static_cast<int>(most_count), static_cast<int>(max_profile_cells)}, .S = {file, r, p}});
}

// The counts are written before any allocation, so a profile that shrinks or stays within its
// capacities is never reallocated.
void size_profile(profile& prof, std::int32_t rows, std::int32_t positions)
{
  const std::int32_t old_nseq = prof.nseq, old_npos = prof.npos, old_maxseq = prof.maxseq, old_maxpos = prof.maxpos;
  prof.nseq = rows;
  prof.npos = positions;
  if (rows <= old_maxseq && positions <= old_maxpos) return;
  // The capacities grow one by one and never shrink, so two files (many
  // rows and no positions, then the reverse) could together ask for a table
  // neither declared: past the bound on cells, this file alone sizes it.
  std::int32_t maxseq = std::max(old_maxseq, rows), maxpos = std::max(old_maxpos, positions);
  // Worked example: earlier files left maxseq 100000 and maxpos 1, and this file has 1 row and
  // 5000 positions. The growth would be 100000 x 5000 = 5e8, which is past 2^28, so the capacities
  // become 1 x 5000 instead.
  if (std::int64_t{maxseq} * maxpos > max_profile_cells) {
    maxseq = std::max(rows, 1);
    maxpos = std::max(positions, 1);
  }
  prof.maxseq = maxseq;
  prof.maxpos = maxpos;
  // amaxprofile reallocates the arrays at the new capacities; with alloc_failure::report a refused
  // allocation arrives here as a Failure.
  try {
    alloc_routines::amaxprofile(prof, alloc_failure::report);
  } catch (const Failure&) {
    // The old counts and capacities are put back first, so that the re-allocation below sizes the
    // arrays to match them again.
    prof.nseq = old_nseq;
    prof.npos = old_npos;
    prof.maxseq = old_maxseq;
    prof.maxpos = old_maxpos;
    // A failure of this second allocation is swallowed, so that the rethrow below carries the
    // first failure and not this one.
    try {
      memory_profile::alloc_profile(prof, alloc_failure::report);  // the arrays back to the old capacities
    } catch (const Failure&) {
    }
    throw;
  }
}

// ---- Residue classes and weights ----------------------------------------------------

int residue_class(std::int32_t code, const libraries& libs)
{
  // Both bounds are checked before indexing stdres, so an out-of-range code never reads past the
  // parent table.
  if (code < 1 || code > libs.nrestyp || code > libs.stdres.ubound()) return 0;
  const int c = libs.stdres(code);
  return c >= 1 && c <= n_classes ? c : 0;
}

namespace {

// The classes of a residue table, row after row: class(k, p) at
// (k - 1) * npos + (p - 1); with each row's first and last amino-acid
// position (0 when the row has none).
struct profile_class_table {
  std::int32_t nrows = 0, npos = 0;
  std::vector<std::int8_t> cls;
  std::vector<std::int32_t> first_aa, last_aa;

  // first_aa and last_aa are indexed by row number 1..nrows, hence nrows + 1 slots with slot 0
  // unused.
  profile_class_table(const residue_table& t, const libraries& libs)
      : nrows(t.nrows), npos(t.npos), cls(static_cast<std::size_t>(t.nrows) * static_cast<std::size_t>(t.npos)),
        first_aa(static_cast<std::size_t>(t.nrows) + 1, 0), last_aa(static_cast<std::size_t>(t.nrows) + 1, 0)
  {
    for (std::int32_t k = 1; k <= nrows; ++k) {
      for (std::int32_t p = 1; p <= npos; ++p) {
        const int c = residue_class(t.sprofile(p, k), libs);
        at(k, p) = static_cast<std::int8_t>(c);
        // Only classes 1..20 move the row's bounds; gaps (21) and classless codes (0) do not. A
        // row of classes 21, 3, 0, 5, 21 gets first_aa 2 and last_aa 4.
        if (c >= 1 && c <= 20) {
          if (first_aa[k] == 0) first_aa[k] = p;
          last_aa[k] = p;
        }
      }
    }
  }
  // This is the writable accessor used while filling; the const operator() below is the one the
  // weight routines read through.
  std::int8_t& at(std::int32_t k, std::int32_t p)
  {
    return cls[static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(npos) + static_cast<std::size_t>(p - 1)];
  }
  int operator()(std::int32_t k, std::int32_t p) const
  {
    return cls[static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(npos) + static_cast<std::size_t>(p - 1)];
  }
};

bool is_amino_acid_class(int c) { return c >= 1 && c <= 20; }

// Maps (p, c) to the flat index with position fastest: npos 100, p 3 and c 2 give 1 * 100 + 2 =
// 102.
std::size_t aafreq_cell(std::int32_t p, int c, std::int32_t npos)
{
  return static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(npos) + static_cast<std::size_t>(p - 1);
}

// ndistinct(p): classes 1..20 present at p in any row.
void count_distinct_amino_acids(const profile_class_table& ct, std::span<std::int32_t> ndistinct)
{
  for (std::int32_t p = 1; p <= ct.npos; ++p) {
    // seen is reset at each position; gaps are left out, so ndistinct here counts amino acids
    // only.
    bool seen[n_classes + 1] = {};
    int n = 0;
    for (std::int32_t k = 1; k <= ct.nrows; ++k) {
      const int c = ct(k, p);
      if (is_amino_acid_class(c) && !seen[c]) {
        seen[c] = true;
        ++n;
      }
    }
    ndistinct[static_cast<std::size_t>(p - 1)] = n;
  }
}

// Class counts over the block b..e of the selected rows and the number of
// classes (1..21) present at each block position.
struct profile_block_counts {
  std::int32_t b = 0, e = 0;
  std::vector<std::int32_t> count;  // (p - b) * 22 + class
  std::vector<std::int32_t> distinct;

  // The block runs from the latest first amino acid of the selected rows to the earliest last one.
  // Every caller selects rows carrying an amino acid at the current position, so that position
  // lies inside the block.
  void fill(const profile_class_table& ct, const std::vector<std::int32_t>& rows)
  {
    b = 0;
    e = ct.npos;
    for (const std::int32_t r : rows) {
      b = std::max(b, ct.first_aa[static_cast<std::size_t>(r)]);
      e = std::min(e, ct.last_aa[static_cast<std::size_t>(r)]);
    }
    const auto len = static_cast<std::size_t>(std::max(0, e - b + 1));
    count.assign(len * (n_classes + 1), 0);
    distinct.assign(len, 0);
    for (const std::int32_t r : rows)
      for (std::int32_t p = b; p <= e; ++p) ++count[static_cast<std::size_t>(p - b) * (n_classes + 1) + ct(r, p)];
    // distinct counts classes 1..21 and skips class 0: a block column of classes 3, 3, 21, 0 has
    // distinct 2.
    for (std::size_t q = 0; q < len; ++q)
      for (int c = 1; c <= n_classes; ++c) distinct[q] += count[q * (n_classes + 1) + c] > 0 ? 1 : 0;
  }
  std::int32_t length() const { return e - b + 1; }

  // 1 / (distinct * count) of each (position, class) of the block, 0 where
  // the class is absent or is 0: the HH1 terms, each the same quotient as
  // dividing in place.
  std::vector<double> inverse;
  // A column with classes 3, 3, 5 has distinct 2, so each class-3 cell holds 1 / (2 * 2) = 0.25
  // and the class-5 cell holds 1 / (2 * 1) = 0.5.
  void fill_inverse()
  {
    inverse.assign(count.size(), 0.0);
    for (std::size_t q = 0; q < distinct.size(); ++q)
      for (std::size_t c = 1; c <= n_classes; ++c) {
        const std::size_t k = q * (n_classes + 1) + c;
        if (count[k] > 0) inverse[k] = 1.0 / static_cast<double>(distinct[q] * count[k]);
      }
  }
};

}  // namespace

void get_seq_wght(const residue_table& table, std::span<float> seqwght, std::span<float> poswght,
                  std::span<std::int32_t> ndistinct, const libraries& libs, std::span<float> aafreq, bool countgap)
{
  const profile_class_table ct(table, libs);
  const std::int32_t npos = table.npos, nrows = table.nrows;
  // most selects whether the gap class is counted; the count array below always tallies all 22
  // slots.
  const int most = countgap ? n_classes : 20;
  std::fill(aafreq.begin(), aafreq.end(), 0.0f);
  std::fill(poswght.begin(), poswght.end(), 0.0f);
  std::vector<double> row_weight(static_cast<std::size_t>(nrows) + 1, 0.0);
  std::vector<std::int32_t> count(n_classes + 1);
  double total = 0.0;
  for (std::int32_t p = 1; p <= npos; ++p) {
    std::fill(count.begin(), count.end(), 0);
    for (std::int32_t k = 1; k <= nrows; ++k) ++count[static_cast<std::size_t>(ct(k, p))];
    int n = 0;
    for (int c = 1; c <= most; ++c) n += count[static_cast<std::size_t>(c)] > 0 ? 1 : 0;
    ndistinct[static_cast<std::size_t>(p - 1)] = n;
    double column = 0.0;
    for (std::int32_t k = 1; k <= nrows; ++k) {
      const int c = ct(k, p);
      // A counted class has count at least 1, so n is at least 1 here and the quotient below is
      // finite.
      if (c < 1 || c > most) continue;
      // Worked example: a column of classes 3, 3, 5 has n 2. Each class-3 row gets 0.25 and the
      // class-5 row 0.5, for a column sum of 1. Every column with a counted class therefore adds
      // exactly 1 to total, and poswght(p) is 1 or 0.
      const double v = 1.0 / static_cast<double>(n * count[static_cast<std::size_t>(c)]);
      column += v;
      row_weight[static_cast<std::size_t>(k)] += v;
      total += v;
    }
    poswght[static_cast<std::size_t>(p - 1)] = static_cast<float>(column);
  }
  double sum = 0.0;
  for (std::int32_t k = 1; k <= nrows; ++k) {
    double& w = row_weight[static_cast<std::size_t>(k)];
    // Rows are normalised by total, the number of columns with a counted class. Without any
    // counted cell every weight is 0.
    w = total > 0.0 ? w / total : 0.0;
    seqwght[static_cast<std::size_t>(k - 1)] = static_cast<float>(w);
    sum += w;
  }
  // When no weight is positive, aafreq keeps the zeros it was filled with.
  if (sum <= 0.0) return;
  for (std::int32_t p = 1; p <= npos; ++p) {
    for (std::int32_t k = 1; k <= nrows; ++k) {
      const int c = ct(k, p);
      // The weights are divided by their sum again, so aafreq(p, .) adds up to 1 over counted
      // classes up to rounding.
      if (c >= 1 && c <= most)
        aafreq[aafreq_cell(p, c, npos)] += static_cast<float>(row_weight[static_cast<std::size_t>(k)] / sum);
    }
  }
}

void get_seq_wght2(const residue_table& table, const libraries& libs, std::span<float> aafreq,
                   std::span<std::int32_t> ndistinct)
{
  const profile_class_table ct(table, libs);
  const std::int32_t npos = table.npos, nrows = table.nrows;
  std::fill(aafreq.begin(), aafreq.end(), 0.0f);
  // ndistinct here counts amino acids only, whatever classes the block weights use.
  count_distinct_amino_acids(ct, ndistinct);
  std::vector<std::int32_t> rows;
  profile_block_counts block;
  for (std::int32_t i = 1; i <= npos; ++i) {
    rows.clear();
    for (std::int32_t k = 1; k <= nrows; ++k)
      if (is_amino_acid_class(ct(k, i))) rows.push_back(k);
    if (rows.empty()) continue;
    // The block and its inverse counts are rebuilt for each position, because the set of rows, and
    // so the block bounds, change from position to position.
    block.fill(ct, rows);
    block.fill_inverse();
    const double length = block.length();
    const auto span = static_cast<std::size_t>(std::max(0, block.length()));
    for (const std::int32_t r : rows) {
      // A term of class 0 is 0.0 and leaves the non-negative sum unchanged.
      const std::int8_t* row = &ct.cls[static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(npos) +
                                       static_cast<std::size_t>(block.b - 1)];
      const double* inverse = block.inverse.data();
      double w = 0.0;
      // A row's weight is the sum of its inverse terms over the block. Worked example: block
      // length 2, two rows, first column 3 and 3, second column 3 and 5. Each row gets 0.25 + 0.5
      // = 0.75? No: each gets 1/(1*2) + 1/(2*1) = 1, and dividing by the length gives 0.5 each, so
      // the two weights sum to 1.
      for (std::size_t q = 0; q < span; ++q) w += inverse[q * (n_classes + 1) + static_cast<std::size_t>(row[q])];
      // The weight is credited to the row's own amino acid at position i.
      aafreq[aafreq_cell(i, ct(r, i), npos)] += static_cast<float>(w / length);
    }
  }
}

void get_seq_wght_psic(const residue_table& table, const libraries& libs, std::span<float> aafreq,
                       std::span<std::int32_t> ndistinct)
{
  // ln(0.95) = ln(1 - 1/20); the cap keeps ln(1 - mu/20) finite.
  constexpr double ln_095 = -0.051293306;
  constexpr double most_mu = 19.99;
  const profile_class_table ct(table, libs);
  const std::int32_t npos = table.npos, nrows = table.nrows;
  std::fill(aafreq.begin(), aafreq.end(), 0.0f);
  count_distinct_amino_acids(ct, ndistinct);
  std::vector<std::int32_t> rows;
  profile_block_counts block;
  for (std::int32_t i = 1; i <= npos; ++i) {
    // done marks amino acids already handled at this position, so each amino acid a is scored
    // once.
    bool done[n_classes + 1] = {};
    for (std::int32_t k = 1; k <= nrows; ++k) {
      const int a = ct(k, i);
      if (!is_amino_acid_class(a) || done[a]) continue;
      done[a] = true;
      rows.clear();
      // The search starts at row k, the first row carrying a at position i, since no earlier row
      // has it.
      for (std::int32_t r = k; r <= nrows; ++r)
        if (ct(r, i) == a) rows.push_back(r);
      block.fill(ct, rows);
      double sum = 0.0;
      for (const std::int32_t d : block.distinct) sum += d;
      // mu is the mean number of distinct classes over the block. Worked values: mu 1 gives
      // ln(0.95)/ln(0.95) = 1 observation, and mu 2 gives ln(0.9)/ln(0.95), about 2.05.
      const double mu = std::min(sum / block.length(), most_mu);
      const double share = std::log(1.0 - mu / 20.0) / ln_095 / static_cast<double>(rows.size());
      // The share is added once for each carrying row, so aafreq(i, a) totals the observation
      // count for a, up to float rounding.
      for (std::size_t m = 0; m < rows.size(); ++m) aafreq[aafreq_cell(i, a, npos)] += static_cast<float>(share);
    }
  }
}

// ---- Position-specific score matrices ------------------------------------------------

// BLOSUM62 background frequencies rounded to three decimals, class order.
const std::array<double, 20> back_prob = {0.074, 0.025, 0.054, 0.054, 0.047, 0.074, 0.026, 0.068, 0.058, 0.099,
                                          0.025, 0.045, 0.039, 0.034, 0.052, 0.057, 0.051, 0.073, 0.013, 0.032};

namespace {

std::int32_t rr_entry(std::span<const std::int32_t> rr, int a, int b)
{
  // The second index runs slowest: (a, b) = (2, 3) reads 2 * 21 + 1 = 43.
  return rr[static_cast<std::size_t>(b - 1) * n_classes + static_cast<std::size_t>(a - 1)];
}

}  // namespace

std::int16_t pssm_entry(double s, std::int32_t offset, int& saturated)
{
  constexpr double lo = std::numeric_limits<std::int16_t>::min(), hi = std::numeric_limits<std::int16_t>::max();
  if (std::isnan(s)) {
    ++saturated;
    return 0;
  }
  // A finite s is rounded with halves away from zero before the offset is taken: s -3.5 becomes
  // -4, and offset 2 gives -6. Infinite values pass unchanged and saturate below.
  const double v = std::isfinite(s) ? std::round(s) - static_cast<double>(offset) : s;
  // A value of minus infinity compares below lo and becomes -32768, counted as one saturation.
  if (v < lo || v > hi) {
    ++saturated;
    return static_cast<std::int16_t>(v < lo ? lo : hi);
  }
  return static_cast<std::int16_t>(v);
}

void get_pssm_pc1(std::span<std::int16_t> pssm, const residue_table& table, std::span<const std::int32_t> rr,
                  std::int32_t offset, float score_scale, std::string_view weights, const libraries& libs)
{
  std::fill(pssm.begin(), pssm.end(), std::int16_t{0});
  optvar scheme;
  // The scheme word is matched against the list "HH0 HH1 PSIC".
  optvar_routines::read_optvar("HH0 HH1 PSIC", weights, scheme, "PSSM_WEIGHTS_TYPE", false, false);
  const std::int32_t npos = table.npos;
  const auto cells = static_cast<std::size_t>(npos) * n_classes;
  std::vector<float> aafreq(cells);
  std::vector<std::int32_t> ndistinct(static_cast<std::size_t>(npos));
  // Tested in order HH0, HH1, and anything else falls through to PSIC.
  if (optvar_routines::have_opt(scheme, "HH0")) {
    // These arrays are only scratch space that get_seq_wght requires; they are discarded after the
    // call.
    std::vector<float> seqwght(static_cast<std::size_t>(table.nrows)), poswght(static_cast<std::size_t>(npos));
    get_seq_wght(table, seqwght, poswght, ndistinct, libs, aafreq, false);
  } else if (optvar_routines::have_opt(scheme, "HH1")) {
    get_seq_wght2(table, libs, aafreq, ndistinct);
  } else {
    get_seq_wght_psic(table, libs, aafreq, ndistinct);
  }
  const double scale = score_scale;
  // exp(scale * (rr(a, b) + offset)) * p(a), once per call.
  double pseudo[20][20];
  // pseudo does not depend on the position, so it is filled once and reused for every position.
  for (int a = 1; a <= 20; ++a)
    for (int b = 1; b <= 20; ++b)
      pseudo[a - 1][b - 1] = std::exp(scale * static_cast<double>(rr_entry(rr, a, b) + offset)) * back_prob[a - 1];
  int saturated = 0;
  double f[20];
  for (std::int32_t i = 1; i <= npos; ++i) {
    bool any = false;
    for (int b = 1; b <= 20; ++b) {
      f[b - 1] = aafreq[aafreq_cell(i, b, npos)];
      any = any || f[b - 1] > 0.0;
    }
    // A position with no positive frequency keeps the zero row written at the start.
    if (!any) continue;
    // alpha weighs the observed frequencies by ndistinct - 1: with one distinct amino acid alpha
    // is 0, and q comes from the pseudo-counts alone.
    const double alpha = static_cast<double>(ndistinct[static_cast<std::size_t>(i - 1)] - 1);
    constexpr double beta = 10.0;
    for (int a = 1; a <= 20; ++a) {
      double g = 0.0;
      for (int b = 0; b < 20; ++b)
        if (f[b] > 0.0) g += pseudo[a - 1][b] * f[b];
      const double q = (alpha * f[a - 1] + beta * g) / (alpha + beta);
      const double s = std::log(q / back_prob[a - 1]) / scale;
      // Entries land in columns 1..20 only; column 21 stays at the zero it was filled with.
      pssm[aafreq_cell(i, a, npos)] = pssm_entry(s, offset, saturated);
    }
  }
  if (saturated > 0) io_routines::wrtmsg(849, "get_pssm_pc1", {.I = {saturated}});
}

void get_pssm_with_rr_scores(std::span<std::int16_t> pssm, const residue_table& table,
                             std::span<const std::int32_t> rr, const libraries& libs)
{
  std::fill(pssm.begin(), pssm.end(), std::int16_t{0});
  for (std::int32_t i = 1; i <= table.npos; ++i) {
    // With no rows every position is skipped, leaving an all-zero matrix.
    const int c = table.nrows >= 1 ? residue_class(table.sprofile(i, 1), libs) : 0;
    if (c == 0) continue;
    // A gap (class 21) in row 1 is a valid rr row too, because rr is 21 x 21.
    for (int a = 1; a <= 20; ++a) pssm[aafreq_cell(i, a, table.npos)] = static_cast<std::int16_t>(rr_entry(rr, c, a));
  }
}

void get_weighted_aafreq_from_prf(std::span<std::int16_t> pssm, const residue_table& table, const libraries& libs)
{
  std::fill(pssm.begin(), pssm.end(), std::int16_t{0});
  std::vector<float> aafreq(static_cast<std::size_t>(table.npos) * n_classes);
  std::vector<std::int32_t> ndistinct(static_cast<std::size_t>(table.npos));
  get_seq_wght2(table, libs, aafreq, ndistinct);
  for (std::int32_t i = 1; i <= table.npos; ++i) {
    int winner = 0;
    float best = 0.0f;
    // HH1 credits amino-acid classes only, so the gap column stays 0. The strict > keeps the lower
    // class on ties, and leaves winner 0 when the row is all zero.
    for (int t = 1; t <= n_classes; ++t) {
      const float v = aafreq[aafreq_cell(i, t, table.npos)];
      if (v > best) {
        best = v;
        winner = t;
      }
    }
    if (winner > 0) pssm[aafreq_cell(i, winner, table.npos)] = 1;
  }
}

void get_pssm_with_consensus_pos(std::span<std::int16_t> pssm, const residue_table& table,
                                 std::span<const std::int32_t> rr, const libraries& libs)
{
  std::fill(pssm.begin(), pssm.end(), std::int16_t{0});
  const profile_class_table ct(table, libs);
  std::vector<float> aafreq(static_cast<std::size_t>(table.npos) * n_classes);
  std::vector<std::int32_t> ndistinct(static_cast<std::size_t>(table.npos));
  get_seq_wght2(table, libs, aafreq, ndistinct);
  for (std::int32_t i = 1; i <= table.npos; ++i) {
    int winner = 0;
    double best = 0.0;
    for (std::int32_t k = 1; k <= table.nrows; ++k) {
      const int c = ct(k, i);
      if (!is_amino_acid_class(c)) continue;
      double score = 0.0;
      for (std::int32_t m = 1; m <= table.nrows; ++m) {
        const int cm = ct(m, i);
        // Every row with a class, gaps included, adds its rr score weighted by that class's HH1
        // frequency; the gap frequency is always 0 here.
        if (cm != 0) score += static_cast<double>(rr_entry(rr, c, cm)) * aafreq[aafreq_cell(i, cm, table.npos)];
      }
      score /= table.nrows;
      // Because best starts at 0 and the comparison is strict, only a positive score wins, and an
      // equal later score does not replace the first row.
      if (score > best) {
        best = score;
        winner = c;
      }
    }
    if (winner > 0) pssm[aafreq_cell(i, winner, table.npos)] = 1;
  }
}

// ---- Profile lists and output files ------------------------------------------------------

void read_profile_list(std::string_view file, profile_list& list)
{
  OpenFile fh(file, "r");
  GString* line = g_string_new(nullptr);
  try {
    for (;;) {
      bool end = false;
      // end becomes true at end of file; read failures propagate out of the loop.
      io_routines::dstr_readdataline(fh, line, &end);
      if (end) break;
      // An empty line adds no name.
      if (line->len == 0) continue;
      const auto count = static_cast<std::int32_t>(list.names.size()) + 1;
      if (count > list.capacity) {
        // Starting from capacity 0 the first name gives max(0, 1, 8) = 8; the ninth gives max(12,
        // 9, 8) = 12.
        list.capacity = std::max({list.capacity * 3 / 2, count, 8});
        list.names.reserve(static_cast<std::size_t>(list.capacity));
      }
      list.names.emplace_back(line->str, line->len);
    }
  } catch (...) {
    // The line buffer is freed on the failing path too, before the failure continues.
    g_string_free(line, TRUE);
    throw;
  }
  g_string_free(line, TRUE);
  fh.close();
}

void free_profile_list(profile_list& list)
{
  // The vector's storage is released as well as its contents, and the recorded capacity is reset
  // to match.
  list.names.clear();
  list.names.shrink_to_fit();
  list.capacity = 0;
}

profile_output_file::profile_output_file(std::string_view name, std::string_view mode) : fh_(openf_(name, mode)) {}

profile_output_file::~profile_output_file()
{
  // A handle that was never opened needs no close.
  if (!fh_) return;
  // The pending error record is taken before closing. If the close itself reports an error (ierr
  // nonzero), the earlier record is set back, so the failure that led here stays the one reported.
  GError* saved = trv_error_get();
  int ierr = 0;
  closef_(fh_, ierr);
  if (ierr != 0 && saved) trv_error_set(saved);
  if (saved) g_error_free(saved);
}

void profile_output_file::close() { closef_(fh_); }

}  // namespace trv::profile_routines
