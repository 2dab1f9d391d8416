// The sequence alignment driver, its weights and profiles, and the
// score-matrix files (see compare_alnseq.hpp).
//
// alnseq works on scratch copies until the kernel and the merge have
// succeeded: `work` holds every entry's residue indices with each block
// compacted on its own (entry numbers unchanged, so the measures of
// compare_measures.hpp read it like the alignment), the score matrix is a
// flat column-by-column buffer of L1 x L2 values, and the merge is built
// in two block arrays before it is copied into the alignment.
#include "alignment/sequence/compare_alnseq.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/compare_routines.hpp"
#include "alignment/sequence/compare_vargp.hpp"
#include "numerics/compare_measures.hpp"
#include "objects/memory_array.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/token_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace trv::compare_routines {

namespace {

// This name appears in the messages and as the owner label of the scratch allocations.
constexpr std::string_view routine = "alnseq";
// Rows and columns of the residue-residue matrix: residue types 1..21.
constexpr std::int32_t nrtyp2 = 21;
// Weights and profiles use only types 1..20. Type 21, and any value outside that range, counts as
// no residue.
constexpr std::int32_t standard_types = 20;

using Line = std::unique_ptr<GString, decltype([](GString* s) { g_string_free(s, TRUE); })>;

// ---- score-matrix files ---------------------------------------------------------

// "%8.2f", with a blank before a value whose text fills the field or is
// wider (it would run into its left neighbour).
void put_score(std::string& line, float value)
{
  // A value whose text fills the field gets a blank in front, so neighbouring values stay apart
  // when the file is read back. For example, 12345.67 prints as "12345.67" with no leading blank
  // of its own.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%8.2f", static_cast<double>(value));
  if (buf[0] != ' ') line += ' ';
  line += buf;
}

// The file is a header line with rows and columns in two 6-wide fields, then one line per row
// holding value(i, j) for j = 1..columns. read_score_file reads this same layout.
template <class Value>
void write_score_file(std::string_view file, std::int32_t rows, std::int32_t columns, Value value)
{
  OpenFile fh(file, "w");
  char head[32];
  std::snprintf(head, sizeof head, "%6d%6d", rows, columns);
  io_routines::writelinef(fh, head);
  std::string line;
  for (std::int32_t i = 1; i <= rows; ++i) {
    line.clear();
    for (std::int32_t j = 1; j <= columns; ++j) put_score(line, value(i, j));
    io_routines::writelinef(fh, line);
  }
  fh.close();
}

// Reads the dimensions, lets `check` refuse them before anything else is
// read, then hands each row's values to `store(i, values)`.
template <class Check, class Store>
void read_score_file(std::string_view file, std::int32_t& rows, std::int32_t& columns, Check check, Store store)
{
  OpenFile fh(file, "r");
  const Line line(g_string_new(nullptr));
  int dims[2] = {0, 0};
  // The first line must give two integers, rows then columns.
  token_routines::dstr_readintsline(fh, line.get(), dims);
  // check may fail before any row is read, so refused dimensions lead to no store call.
  check(dims[0], dims[1]);
  rows = dims[0];
  columns = dims[1];
  // One buffer is reused for every row, sized to the column count just read.
  std::vector<float> values(static_cast<std::size_t>(columns));
  for (std::int32_t i = 1; i <= rows; ++i) {
    // store receives a view of the buffer that holds only until the next row overwrites it.
    token_routines::dstr_readfloatsline(fh, line.get(), values);
    store(i, std::span<const float>(values));
  }
  fh.close();
}

// ---- the log ------------------------------------------------------------------------

void log_weights(std::span<const float> w)
{
  // Entries are numbered from 1 in a 6-wide field, and each weight is printed in the general form
  // with width 12 and 4 significant digits.
  for (std::size_t e = 0; e < w.size(); ++e)
    log_routines::logout("alnseq_sw___> Sequence weights " + string_routines::i_str(static_cast<int>(e) + 1, 6) + ":" +
                         general_real(w[e], 12, 4));
}

// ---- blocks ---------------------------------------------------------------------------

// Entries first..last of aln.ialn, positions 1..naln, as entries 1..n of a
// new array of `rows` positions, compacted (positions without a residue
// go); `length` receives the compacted length.
Array<std::int32_t, 2> compact_block(const alignment& aln, std::int32_t first, std::int32_t last, std::int32_t rows,
                                     std::int32_t& length)
{
  Array<std::int32_t, 2> b;
  // The array has at least one column, so an empty block still allocates.
  memory_array::alloc2int(b, 1, rows, 1, std::max(1, last - first + 1), false, routine, "block");
  for (std::int32_t e = first; e <= last; ++e)
    for (std::int32_t p = 1; p <= aln.naln; ++p) b(p, e - first + 1) = aln.ialn(p, e);
  length = aln.naln;
  // rm3empty shrinks length from naln to the compacted length.
  rm3empty(b, rows, last - first + 1, length);
  return b;
}

// Entries 1..n of block `b` (length `length`) with a gap position inserted
// for every zero of `gap_column`: the block's share of the merged
// alignment, `rows` positions.
Array<std::int32_t, 2> dispersed(const Array<std::int32_t, 2>& b, std::int32_t n, std::int32_t length,
                                 std::span<const std::int32_t> gap_column, std::int32_t rows)
{
  Array<std::int32_t, 2> out;
  memory_array::alloc2int(out, 1, rows, 1, std::max(1, n), false, routine, "block");
  for (std::int32_t e = 1; e <= n; ++e)
    for (std::int32_t p = 1; p <= std::min(length, b.ubound(1)); ++p) out(p, e) = b(p, e);
  disperse(gap_column, out, rows, n, length);
  return out;
}

// The chain ends of an entry as a break list: its first nseg - 1 chain ends.
std::span<const std::int32_t> chain_breaks(const sequence& seq)
{
  // An unallocated chain table or a single chain gives no breaks. The span views seq's storage, so
  // it holds only while that chain table is unchanged.
  if (!seq.iress2.allocated() || seq.nseg < 2) return {};
  // The count is capped at the number of chain ends actually stored.
  const auto k = std::min<std::size_t>(static_cast<std::size_t>(seq.nseg - 1), seq.iress2.elements().size());
  return seq.iress2.elements().subspan(0, k);
}

// The values follow the order of the ALIGN_WHAT words, 1 for BLOCK to 4 for PROFILE, so
// num_optvar's result casts directly to a mode.
enum class mode { block = 1, alignment = 2, last = 3, profile = 4 };

}  // namespace

// ---- reals in the general form --------------------------------------------------------

std::string general_real(float x, int w, int d)
{
  const double v = static_cast<double>(x), a = std::fabs(v);
  char buf[64];
  // Fixed notation is used for zero and for magnitudes that round to at least 0.1 and stay below
  // 10^d. For example, with d = 4, 9999.4 is printed fixed and 9999.6 in the exponent form.
  if (a == 0.0 || (a >= 0.1 - 0.5 * std::pow(10.0, -d - 1) && a < std::pow(10.0, d) - 0.5)) {
    int s = 0;  // digits before the decimal point
    while (s < d && a >= std::pow(10.0, s) - 0.5 * std::pow(10.0, s - d)) ++s;
    // Zero has no leading digit to count, so it gets d - 1 decimals.
    const int decimals = a == 0.0 ? d - 1 : d - s;
    std::snprintf(buf, sizeof buf, "%*.*f    ", w - 4, decimals, v);
  } else if (std::isfinite(v)) {
    // 0.dddd E+ee: the digits of %e shifted by one place.
    char e[64];
    // Example: 123456 with d = 4 gives "1.235e+05" from %e, the digits "1235", exponent 6 and the
    // body "0.1235E+06".
    std::snprintf(e, sizeof e, "%.*e", d - 1, a);
    const std::string text(e);
    const std::size_t mark = text.find('e');
    std::string digits = text.substr(0, mark);
    // The point is removed so that the digits run together after "0.".
    std::erase(digits, '.');
    // The exponent is one more than %e's because the mantissa moves below 1.
    const int exponent = std::atoi(text.c_str() + mark + 1) + 1;
    char tail[16];
    // A three-digit exponent drops the E, giving for example "+100".
    if (std::abs(exponent) <= 99)
      std::snprintf(tail, sizeof tail, "E%+03d", exponent);
    else
      std::snprintf(tail, sizeof tail, "%+04d", exponent);
    const std::string body = std::string(v < 0 ? "-" : "") + "0." + digits + tail;
    std::snprintf(buf, sizeof buf, "%*s", w, body.c_str());
  } else {
    // Infinities and NaN are printed through %f at width w.
    std::snprintf(buf, sizeof buf, "%*f", w, v);
  }
  return buf;
}

// ---- the driver -----------------------------------------------------------------------

void alnseq(const alnseq_settings& settings, Array<std::int32_t, 2>& idisp, float& score, alignment& aln,
            const libraries& libs)
{
  // Entries 1..n1 form the first block and n1+1..nseq the second. n2 may be 0.
  const std::int32_t nseq = aln.nseq, n1 = settings.align_block, n2 = nseq - settings.align_block;
  TRV_ASSERT(n1 >= 1 && n2 >= 0, "alnseq");
  // This is only a warning, and the alignment goes on with these settings.
  if (settings.off_diagonal <= settings.overhang)
    io_routines::wrtmsg(248, routine, {.I = {settings.off_diagonal, settings.overhang}});
  // The gap type must index the 21 by 21 residue matrix.
  if (libs.igaptyp < 1 || libs.igaptyp > nrtyp2)
    io_routines::wrtmsg_fail(223, routine, {.I = {libs.igaptyp, nrtyp2}, .S = {"NRTYP2"}});

  Array<float, 2> rr;
  memory_array::alloc2real(rr, 1, nrtyp2, 1, nrtyp2, false, routine, "rr");
  // When scores are read from a file, WEIGHTS_TYPE replaces this sign: SIMILAR gives -1 and
  // DISTANCE gives 1.
  float sign = -1.0f;
  rdlib_routines::rdrrwght(settings.rr_file, rr, nrtyp2, sign, libs);

  // The option words, before any work.
  optvar option;
  // BLOCK stays the mode when scores come from a file, because the ALIGN_WHAT words are not read
  // in that case.
  mode scoring = mode::block;
  if (settings.read_scores) {
    optvar_routines::read_optvar("SIMILAR DISTANCE", settings.weights_type, option, "WEIGHTS_TYPE", false, false);
    sign = optvar_routines::have_opt(option, "SIMILAR") ? -1.0f : 1.0f;
  } else {
    optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", settings.align_what, option, "ALIGN_WHAT", false,
                                 false);
    scoring = static_cast<mode>(optvar_routines::num_optvar(option));
    // ALIGNMENT mode compares the blocks entry by entry, so both must hold the same count. Message
    // 235 carries both counts.
    if (scoring == mode::alignment && n1 != n2) io_routines::wrtmsg_fail(235, routine, {.I = {n1, n2}});
  }

  // Each block compacted on its own; `work` holds both under their own
  // entry numbers.
  const std::int32_t rows = std::max(1, aln.naln);
  // l1 and l2 receive the compacted lengths, which become the dimensions of the score matrix.
  std::int32_t l1 = 0, l2 = 0;
  const Array<std::int32_t, 2> block1 = compact_block(aln, 1, n1, rows, l1);
  const Array<std::int32_t, 2> block2 = compact_block(aln, n1 + 1, nseq, rows, l2);
  Array<std::int32_t, 2> work;
  memory_array::alloc2int(work, 1, rows, 1, nseq, false, routine, "work");
  // Each block's rows past its compacted length are copied as well.
  for (std::int32_t p = 1; p <= rows; ++p) {
    for (std::int32_t e = 1; e <= n1; ++e) work(p, e) = block1(p, e);
    for (std::int32_t e = 1; e <= n2; ++e) work(p, n1 + e) = block2(p, e);
  }

  // One entry against one in BLOCK mode, with nothing added to or written
  // from the scores: the kernel reads them through the residue types (a
  // table and an offset per position) instead of a matrix.
  const bool by_types = !settings.read_scores && scoring == mode::block && n1 == 1 && n2 == 1 &&
                        !settings.extra_scores && !settings.write_scores && !settings.gap_tables;
  // The table is filled only on the type path.
  typed_score_table types;

  // The score matrix, column by column. Every mode writes all L1 x L2
  // cells before anything reads them, so the storage is not cleared first.
  const std::int32_t ld = std::max(1, l1);
  // On the type path no matrix exists: cells is 0 and cell is never called.
  const std::size_t cells =
      by_types ? 0 : static_cast<std::size_t>(ld) * static_cast<std::size_t>(std::max(1, l2));
  const std::unique_ptr<float[]> storage = std::make_unique_for_overwrite<float[]>(cells);
  const std::span<float> s(storage.get(), cells);
  const auto cell = [&](std::int32_t i, std::int32_t j) -> float& {
    // Cell (i, j) sits at index (i - 1) + (j - 1) x ld, with ld = max(1, l1). For example, l1 = 4
    // puts (2, 3) at index 9.
    return s[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * ld];
  };
  const auto add_extra = [&] {
    if (!settings.extra_scores) return;
    const Array<float, 2>& x = *settings.extra_scores;
    // The extra matrix must cover 1..l1 by 1..l2. When a block is empty, nothing is added and the
    // bounds go unchecked.
    TRV_ASSERT(l1 == 0 || l2 == 0 || (x.lbound(1) <= 1 && x.ubound(1) >= l1 && x.lbound(2) <= 1 && x.ubound(2) >= l2),
               "alnseq");
    for (std::int32_t j = 1; j <= l2; ++j)
      for (std::int32_t i = 1; i <= l1; ++i) cell(i, j) += x(i, j);
  };
  // Every weight stays 1 unless it is computed below for BLOCK or PROFILE.
  std::vector<float> weight(static_cast<std::size_t>(nseq), 1.0f);
  std::span<const std::int32_t> breaks1, breaks2;

  if (settings.read_scores) {
    io_routines::wrtmsg(655, routine);
    // The file must hold exactly l1 rows and l2 columns, otherwise message 491.
    read_score_matrix(settings.scores_in_file, l1, l2, routine, [&](std::int32_t i, std::span<const float> values) {
      for (std::int32_t j = 1; j <= l2; ++j) cell(i, j) = values[static_cast<std::size_t>(j - 1)];
    });
    add_extra();
  } else {
    if (settings.use_weights && (scoring == mode::block || scoring == mode::profile)) {
      // Each block's weights are normalised within that block alone.
      seq_weight(aln.seq, work, 1, n1, l1, weight);
      seq_weight(aln.seq, work, n1 + 1, nseq, l2, weight);
      log_weights(weight);
    }
    switch (scoring) {
    case mode::block:
      if (by_types)
        distseq2_types(work, 1, 2, l1, l2, aln.seq, rr, nrtyp2, weight, libs, types);
      else
        distseq2_matrix(work, 1, n1, n1 + 1, nseq, l1, l2, aln.seq, rr, nrtyp2, weight, libs, s, ld);
      add_extra();
      // Chain breaks reach the kernel only when the first block is a single entry. The second list
      // comes from entry 2 alone.
      if (n1 == 1 && n2 >= 1) {
        breaks1 = chain_breaks(aln.seq(1));
        breaks2 = chain_breaks(aln.seq(2));
      }
      break;
    case mode::alignment:
      for (std::int32_t j = 1; j <= l2; ++j)
        for (std::int32_t i = 1; i <= l1; ++i)
          cell(i, j) = distseq3(work, 1, n1, n1 + 1, i, j, aln.seq, rr, nrtyp2, libs);
      break;
    case mode::last:
      for (std::int32_t j = 1; j <= l2; ++j)
        for (std::int32_t i = 1; i <= l1; ++i) cell(i, j) = distseq4(work, n1, nseq, i, j, aln.seq, rr, nrtyp2, libs);
      break;
    case mode::profile: {
      Array<float, 2> p1, p2;
      seq_profile(aln.seq, work, 1, n1, l1, weight, settings.pseudocount, p1, true);
      seq_profile(aln.seq, work, n1 + 1, nseq, l2, weight, settings.pseudocount, p2, true);
      for (std::int32_t j = 1; j <= l2; ++j)
        for (std::int32_t i = 1; i <= l1; ++i)
          cell(i, j) = distseq5(std::span<const float, 20>(&p1(1, i), 20), std::span<const float, 20>(&p2(1, j), 20));
      add_extra();
      break;
    }
    }
  }

  // The file is written after the extra scores are added, so it holds the matrix the kernel reads.
  if (settings.write_scores)
    write_score_file(settings.scores_out_file, l1, l2, [&](std::int32_t i, std::int32_t j) { return cell(i, j); });

  // The pairwise alignment.
  if (!idisp.allocated()) memory_array::alloc2int(idisp, 1, aln.maxaln, 1, 2, false, routine, "idisp");
  TRV_ASSERT(idisp.lbound(2) <= 1 && idisp.ubound(2) >= 2, "alnseq");
  const lingp_settings kernel{.band_width = settings.off_diagonal,
                              .sign = sign,
                              .overhang = settings.overhang,
                              .local = settings.local,
                              .matrix_offset = settings.matrix_offset,
                              .n_subopt = settings.n_subopt,
                              .subopt_offset = settings.subopt_offset,
                              .breaks1 = breaks1,
                              .breaks2 = breaks2,
                              .break_bonus = settings.break_bonus,
                              .want_alignment = true};
  // npos receives the length of the pairwise alignment.
  std::int32_t npos = 0;
  // gap_tables selects the variable-gap kernel. Otherwise the linear-gap kernel reads either the
  // type table or the matrix.
  if (settings.gap_tables)
    align_vargp(s, ld, l1, l2, settings.gap_open, settings.gap_extend, settings.gap_diagonal, score, idisp, 1, 2, npos,
                *settings.gap_tables, settings.max_gap, kernel);
  else if (by_types)
    align_lingp(typed_scores{types.table, types.rows, types.columns}, l1, l2, settings.gap_open, settings.gap_extend,
                score, idisp, 1, 2, npos, kernel);
  else
    align_lingp(s, ld, l1, l2, settings.gap_open, settings.gap_extend, score, idisp, 1, 2, npos, kernel);

  const std::int32_t old_naln = aln.naln;
  if (scoring == mode::alignment) {
    // The documented result of this mode: the compacted blocks and the
    // pairwise length, characters as they were.
    aln.naln = npos;
    if (aln.naln > aln.maxaln) alloc_routines::amaxalignment(aln);
    for (std::int32_t e = 1; e <= nseq; ++e)
      for (std::int32_t p = 1; p <= aln.maxaln; ++p) aln.ialn(p, e) = p <= old_naln ? work(p, e) : 0;
    return;
  }

  // The merge, then the commit.
  const std::int32_t merged_rows = std::max({1, npos, rows});
  // Column 1 of idisp places block 1: each 0 there inserts a gap position into every entry of that
  // block.
  const Array<std::int32_t, 2> merged1 =
      dispersed(block1, n1, l1, std::span<const std::int32_t>(&idisp(1, 1), static_cast<std::size_t>(npos)), merged_rows);
  const Array<std::int32_t, 2> merged2 =
      dispersed(block2, n2, l2, std::span<const std::int32_t>(&idisp(1, 2), static_cast<std::size_t>(npos)), merged_rows);
  aln.naln = npos;
  if (aln.naln > aln.maxaln) alloc_routines::amaxalignment(aln);
  const char gap = gap_code(libs);
  for (std::int32_t e = 1; e <= nseq; ++e) {
    // Entries 1..n1 come from merged1, and the rest come from merged2 numbered from 1.
    for (std::int32_t p = 1; p <= npos; ++p) aln.ialn(p, e) = e <= n1 ? merged1(p, e) : merged2(p, e - n1);
    // Positions the shorter result leaves behind become gaps, so no old index survives past npos.
    for (std::int32_t p = npos + 1; p <= old_naln; ++p) {
      aln.ialn(p, e) = 0;
      aln.caln(p, e)[0] = gap;
    }
  }
  // rstaln is called only after every index has been committed.
  rstaln(aln, libs);
}

// ---- weights and profiles ----------------------------------------------------------------

namespace {

// The type (1..20) of entry e's residue at position p, or 0.
std::int32_t standard_type_at(const Array<sequence, 1>& seq, const Array<std::int32_t, 2>& a, std::int32_t e,
                              std::int32_t p)
{
  // A residue index outside 1..nres, such as 0 for a gap, gives 0.
  const std::int32_t r = a(p, e);
  const sequence& s = seq(e);
  if (r < 1 || r > s.nres) return 0;
  const std::int32_t t = s.irestyp(r);
  return (t >= 1 && t <= standard_types) ? t : 0;
}

}  // namespace

void seq_weight(const Array<sequence, 1>& seq, const Array<std::int32_t, 2>& a, std::int32_t first,
                std::int32_t last, std::int32_t npos, std::span<float> weights)
{
  // weights is indexed by entry number, so it must reach entry last.
  TRV_ASSERT(first >= 1 && weights.size() >= static_cast<std::size_t>(std::max(0, last)), "seq_weight");
  // residues counts each entry's standard residues over all positions.
  std::vector<std::int32_t> residues(static_cast<std::size_t>(std::max(0, last - first + 1)), 0);
  for (std::int32_t e = first; e <= last; ++e) weights[static_cast<std::size_t>(e - 1)] = 0.0f;
  for (std::int32_t p = 1; p <= npos; ++p) {
    std::array<std::int32_t, standard_types + 1> count{};
    for (std::int32_t e = first; e <= last; ++e) {
      const std::int32_t t = standard_type_at(seq, a, e, p);
      if (t == 0) continue;
      ++count[static_cast<std::size_t>(t)];
      ++residues[static_cast<std::size_t>(e - first)];
    }
    // kinds is the number of different types present at p.
    const auto kinds = static_cast<std::int32_t>(std::count_if(count.begin() + 1, count.end(), [](int c) { return c > 0; }));
    // Example: types A, A, B at p give kinds 2, so each A entry gets 1/(2 x 2) = 0.25 and the B
    // entry gets 1/(2 x 1) = 0.5.
    for (std::int32_t e = first; e <= last; ++e)
      if (const std::int32_t t = standard_type_at(seq, a, e, p); t != 0)
        weights[static_cast<std::size_t>(e - 1)] += 1.0f / static_cast<float>(kinds * count[static_cast<std::size_t>(t)]);
  }
  float sum = 0.0f;
  for (std::int32_t e = first; e <= last; ++e) {
    float& w = weights[static_cast<std::size_t>(e - 1)];
    // Dividing by the entry's residue count, taken as at least 1, gives an average per residue. An
    // entry with no residues stays at 0.
    w /= static_cast<float>(std::max(1, residues[static_cast<std::size_t>(e - first)]));
    sum += w;
  }
  // A block with no standard residues sums to 0. The floor keeps the division defined, and every
  // weight stays 0.
  if (sum < 1e-15f) sum = 1e-15f;
  for (std::int32_t e = first; e <= last; ++e) weights[static_cast<std::size_t>(e - 1)] /= sum;
}

void weights(float pseudocount, std::int32_t classes, std::int32_t observations, float& data, float& prior)
{
  // Example: pseudocount 1, 20 classes and 20 observations give data = 1/(20/20 + 1) = 0.5 and
  // prior 0.5. With 60 observations data falls to 0.25, and a pseudocount at or below 1e-10 gives
  // data 0.
  data = pseudocount > 1e-10f
             ? 1.0f / (static_cast<float>(observations) / (static_cast<float>(classes) * pseudocount) + 1.0f)
             : 0.0f;
  prior = 1.0f - data;
}

void seq_profile(const Array<sequence, 1>& seq, const Array<std::int32_t, 2>& a, std::int32_t first,
                 std::int32_t last, std::int32_t npos, std::span<const float> weights_in, float pseudocount,
                 Array<float, 2>& profile, bool log_odds)
{
  TRV_ASSERT(first >= 1 && weights_in.size() >= static_cast<std::size_t>(std::max(0, last)), "seq_profile");
  // Rows are types 1..20, with one column per position and at least one column.
  memory_array::alloc2real(profile, 1, standard_types, 1, std::max(1, npos), false, "seq_profile", "profile");
  for (std::int32_t p = 1; p <= npos; ++p) {
    std::array<float, standard_types + 1> counts{};
    std::int32_t m = 0;
    for (std::int32_t e = first; e <= last; ++e)
      if (const std::int32_t t = standard_type_at(seq, a, e, p); t != 0) {
        // The counts are sums of entry weights. m is the plain number of residues, which sets the
        // mixing.
        counts[static_cast<std::size_t>(t)] += weights_in[static_cast<std::size_t>(e - 1)];
        ++m;
      }
    // Without residues the counts are all 0: the background alone.
    float data = 0.0f, prior = 1.0f;
    if (m > 0) weights(pseudocount, standard_types, m, data, prior);
    for (std::int32_t t = 1; t <= standard_types; ++t) {
      const float q = apriori_aa[static_cast<std::size_t>(t - 1)];
      const float value = counts[static_cast<std::size_t>(t)] * data + q * prior;
      // With log_odds each value becomes log(value / background), so a position without residues
      // scores 0 for every type.
      profile(t, p) = log_odds ? std::log(value / q) : value;
    }
  }
}

// ---- score-matrix files ----------------------------------------------------------------

void read_weights_from_file(std::string_view file, std::int32_t& rows, std::int32_t& columns,
                            Array<float, 2>& matrix)
{
  constexpr std::string_view name = "read_weights_from_file";
  // The matrix's upper bounds cap the dimensions a file may declare. An unallocated matrix accepts
  // only 0 by 0.
  const std::int32_t max_rows = matrix.allocated() ? matrix.ubound(1) : 0;
  const std::int32_t max_columns = matrix.allocated() ? matrix.ubound(2) : 0;
  TRV_ASSERT(!matrix.allocated() || (matrix.lbound(1) <= 1 && matrix.lbound(2) <= 1), "read_weights_from_file");
  read_score_file(
      file, rows, columns,
      [&](int r, int c) {
        // Message 223 carries the value, the cap and which dimension it is. Negative counts fail
        // too.
        if (r < 0 || r > max_rows) io_routines::wrtmsg_fail(223, name, {.I = {r, max_rows}, .S = {"rows"}});
        if (c < 0 || c > max_columns) io_routines::wrtmsg_fail(223, name, {.I = {c, max_columns}, .S = {"columns"}});
      },
      [&](std::int32_t i, std::span<const float> values) {
        for (std::size_t j = 0; j < values.size(); ++j) matrix(i, static_cast<std::int32_t>(j) + 1) = values[j];
      });
}

// This fails with 491, carrying the rows and columns read, the ones expected and the file name,
// unless the file's dimensions match exactly.
void read_score_matrix(std::string_view file, std::int32_t rows, std::int32_t columns, std::string_view routine,
                       const std::function<void(std::int32_t, std::span<const float>)>& store)
{
  std::int32_t rows_read = 0, columns_read = 0;
  read_score_file(
      file, rows_read, columns_read,
      [&](int r, int c) {
        if (r != rows || c != columns) io_routines::wrtmsg_fail(491, routine, {.I = {r, c, rows, columns}, .S = {file}});
      },
      store);
}

void read_score_matrix_checked(std::string_view file,
                               const std::function<void(std::int32_t, std::int32_t)>& check,
                               const std::function<void(std::int32_t, std::span<const float>)>& store)
{
  std::int32_t rows_read = 0, columns_read = 0;
  // The dimension test is left entirely to the caller's check.
  read_score_file(file, rows_read, columns_read, [&](int r, int c) { check(r, c); }, store);
}

void write_weights_to_file(std::string_view file, std::int32_t rows, std::int32_t columns,
                           const Array<float, 2>& matrix)
{
  // The layout written here is the one read_weights_from_file reads back.
  write_score_file(file, rows, columns, [&](std::int32_t i, std::int32_t j) { return matrix(i, j); });
}

}  // namespace trv::compare_routines
