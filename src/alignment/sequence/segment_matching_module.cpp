// The segment-matching command.
#include "alignment/sequence/segment_matching_module.hpp"

#include "alignment/sequence/write_alignment_module.hpp"
#include "objects/memory_array.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace trv::segment_matching_module {
namespace {

constexpr std::string_view routine = "segment_matching";
constexpr int bins = 1000;

using string_routines::i_str;
using string_routines::r_str;

// Converts a 1-based segment or element number to a 0-based vector index; at(1) is 0.
std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i - 1); }

// A 64-bit sum brought back into 32 bits (a start that far out is never
// placed).
std::int32_t clamp32(std::int64_t v)
{
  // Start and end bounds are summed in 64 bits from loops, shifts and lengths, then clamped here,
  // so an extreme setting saturates at the int32 limits instead of wrapping.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// A real in w columns with no decimals and its decimal point.
std::string f0(float v, int w) { return r_str(v, w - 1, -1) + "."; }

// The type of entry e at column c as the matrix scores it.
std::int32_t type_at(const alignment& aln, std::int32_t c, std::int32_t e, std::int32_t g, std::int32_t n)
{
  // A gap (residue index below 1) or a residue type outside 1..n scores as the gap type g, so
  // every rrwght lookup stays inside the n-by-n table.
  const std::int32_t r = aln.ialn(c, e);
  if (r < 1) return g;
  const std::int32_t t = aln.seq(e).irestyp(r);
  return t >= 1 && t <= n ? t : g;
}

[[noreturn]] void refuse(std::string_view input, std::int32_t value)
{
  // Message 944 reports the setting text and the offending value, then fails; nothing is written
  // before these checks.
  io_routines::wrtmsg_fail(944, routine, {.I = {value}, .S = {input}});
}

// The segments marked by the last entry: first columns and lengths.
struct segments {
  std::vector<std::int32_t> first, length;
  std::int32_t count() const { return static_cast<std::int32_t>(first.size()); }
};

// Each run of consecutive columns where the entry has a residue is one segment. Residues at
// columns 2, 3 and 5 give first {2, 5} and length {2, 1}.
segments find_segments(const alignment& aln, std::int32_t entry)
{
  segments seg;
  bool inside = false;
  for (std::int32_t c = 1; c <= aln.naln; ++c) {
    const bool residue = aln.ialn(c, entry) > 0;
    if (residue && !inside) {
      seg.first.push_back(c);
      seg.length.push_back(0);
    }
    if (residue) ++seg.length.back();
    inside = residue;
  }
  return seg;
}

// The domain the command can work in, checked before anything is written.
void check_domain(const alignment& aln, const settings& s, const segments& seg)
{
  const std::int32_t nseg = seg.count();
  // Without a segment there is nothing to place, and the later loops assume at least one.
  if (nseg == 0) refuse("segments: the last entry has no residues", 0);
  // LOOPS has nseg + 1 elements: the minimum loop before the first segment, between each pair, and
  // after the last.
  for (std::int32_t k = 1; k <= nseg + 1; ++k)
    if (s.loops[at(k)] < 0) refuse("LOOPS, element", k);
  for (std::int32_t k = 1; k <= nseg; ++k) {
    // The changes the growth choices visit: from the lowest value up to the
    // highest (the lowest alone when the range is reversed).
    const std::int64_t n_lo = s.n_growth[at(2 * k - 1)], n_hi = std::max(n_lo, std::int64_t{s.n_growth[at(2 * k)]});
    const std::int64_t c_lo = s.c_growth[at(2 * k - 1)], c_hi = std::max(c_lo, std::int64_t{s.c_growth[at(2 * k)]});
    const std::int64_t first = seg.first[at(k)], length = seg.length[at(k)];
    // The three tests are the earliest start (first + n_lo), the shortest length (length - n_hi +
    // c_lo) and the latest end (last column + c_hi). First 5, length 10, N growth -2..3 and C
    // growth 0..4 give start 3, length 7, and need naln of at least 18.
    if (first + n_lo < 1 || length - n_hi + c_lo < 1 || first + length - 1 + c_hi > aln.naln)
      refuse("segment growth (first column, length or last column) of segment", k);
  }
}

// The longest output name fits the name buffer.
void check_names(const settings& s)
{
  // A DEFAULT file code counts as two characters. Otherwise the code's own length is used. The
  // extension counts at least four.
  const bool by_default = string_routines::strgin(s.file_code, "DEFAULT");
  const std::size_t code = by_default ? 2 : string_routines::concat("", s.file_code).size();
  const std::size_t ext = std::max<std::size_t>(4, string_routines::concat("", s.pir_extension).size());
  const std::size_t needed = rtrim_blanks(s.root).size() + code + counters_length + ext;
  if (needed > name_length)
    io_routines::wrtmsg_fail(223, routine,
                             {.I = {static_cast<std::int32_t>(needed), static_cast<std::int32_t>(name_length)},
                              .S = {"LEN(FNAME)"}});
}

std::string output_name(const settings& s, std::string_view default_code, std::int32_t k, std::string_view ext)
{
  // The buffer is name_length blanks beginning with "default"; gennam2 fills it, and the trailing
  // blanks are cut from the result.
  std::string name(name_length, ' ');
  name.replace(0, 7, "default");
  io_routines::gennam2(s.root, s.file_code, default_code, k, 0, std::span<char>(name), ext);
  return std::string(rtrim_blanks(name));
}

void log_segment_table(const settings& s, const segments& seg)
{
  std::string line = "\n";
  // Each label is right-aligned in seven columns to match the i_str(v, 7) fields of the rows
  // below.
  for (const char* label :
       {"Segm", "Start", "Lngth", "-Loop", "+Loop", "-Shift", "+Shift", "N-Grw1", "N-Grw2", "C-Grw1", "C-Grw2"})
    line += std::string(7 - std::string_view(label).size(), ' ') + label;
  log_routines::logout(line);
  for (std::int32_t k = 1; k <= seg.count(); ++k) {
    line.clear();
    // -Loop and +Loop are the loops before and after segment k. The shift and growth pairs are
    // elements 2k-1 and 2k.
    for (const std::int32_t v : {k, seg.first[at(k)], seg.length[at(k)], s.loops[at(k)], s.loops[at(k + 1)],
                                 s.shifts[at(2 * k - 1)], s.shifts[at(2 * k)], s.n_growth[at(2 * k - 1)],
                                 s.n_growth[at(2 * k)], s.c_growth[at(2 * k - 1)], s.c_growth[at(2 * k)]})
      line += i_str(v, 7);
    log_routines::logout(line);
  }
  log_routines::logout("");
}

void log_progress(float evaluated, float score, int bin, std::span<const std::int32_t> ind)
{
  // The bin is printed 1-based, followed by the start column of every segment.
  std::string line = "#,s,is,i: " + f0(evaluated, 12) + f0(score, 12) + i_str(bin + 1, 5);
  for (const std::int32_t i : ind) line += i_str(i, 5);
  log_routines::logout(line);
}

// Writes the PAP and PIR files of written placement k and logs it.
void write_placement(alignment& aln, const settings& s, std::int32_t k, float score,
                     std::span<const std::int32_t> ind, std::span<const std::int32_t> i1blk,
                     std::span<const std::int32_t> lenblk, const libraries& libs)
{
  // The last entry only marks the segments, so it is left out of both output files.
  const std::int32_t block = s.align_block, entries = aln.nseq - 1;
  Array<FixedText<1>, 2> caln2;
  const std::int32_t length = alnblk(aln, caln2, block, entries, ind, i1blk, lenblk);
  const std::int32_t ld = caln2.extent(1);

  // PAP output takes accessibility and profile arrays of the output width. They are passed all
  // zero.
  const std::vector<float> alnacc(static_cast<std::size_t>(ld), 0.0f);
  const std::vector<float> prof(static_cast<std::size_t>(ld) * 4, 0.0f);
  {
    OpenFile fh(output_name(s, ".P", k, ".pap"), "w");
    write_alignment_module::wrpap(fh, aln, entries, ld, caln2.elements(), length, alnacc, prof, libs,
                                  {.block = false, .block_size = block, .features = "INDICES"});
    fh.close();
  }
  const std::string pir_name = output_name(s, ".A", k, s.pir_extension);
  {
    std::vector<std::string_view> comments;
    for (std::int32_t c = 1; c <= aln.ncomment; ++c) comments.push_back(aln.comment(c).padded());
    OpenFile fh(pir_name, "w");
    write_alignment_module::wrpir(fh, caln2.elements(), ld, entries, length, aln.alnseq.elements(),
                                  aln.seq.elements(), comments, false);
    fh.close();
  }

  std::int32_t moved = 0, residues = 0;
  std::int64_t weighted = 0;
  // A segment counts as moved when its start in block 2 differs from its block 1 start. Starts
  // {10, 30} against {8, 30} with lengths {5, 6} give 1 segment, 5 residues and a weighted 10.
  for (std::size_t k2 = 0; k2 < ind.size(); ++k2)
    if (ind[k2] != i1blk[k2]) {
      ++moved;
      residues += lenblk[k2];
      weighted += std::int64_t{std::abs(ind[k2] - i1blk[k2])} * lenblk[k2];
    }
  log_routines::logout("  Aln,Scr,SegE,ResE,WResE: " + pir_name + r_str(score, 9, 1) + i_str(moved, 5) +
                       i_str(residues, 5) + i_str(clamp32(weighted), 5));
}

}  // namespace

bool roll3_ind(std::span<std::int32_t> ind, std::span<const std::int32_t> iadd, std::span<const std::int32_t> iend,
               std::span<const std::int32_t> istart, bool first)
{
  const std::size_t nseg = ind.size();
  // From segment `from` on, each start is set to its earliest allowed value: the previous start
  // plus iadd[s] (iadd[0] + 1 for the first) or istart[s], whichever is larger. The result may
  // exceed iend, and valid_placement rejects such placements.
  const auto reset_from = [&](std::size_t from) {
    for (std::size_t s = from; s < nseg; ++s) {
      const std::int64_t after = s == 0 ? std::int64_t{iadd[0]} + 1 : std::int64_t{ind[s - 1]} + iadd[s];
      ind[s] = clamp32(std::max<std::int64_t>(after, istart[s]));
    }
  };
  // Only sets the first placement. The caller ignores this return value.
  if (first) {
    reset_from(0);
    return true;
  }
  // Odometer step: the last segment below its end advances by one and every later segment is
  // re-seated. The return is true only when no segment can advance.
  for (std::size_t s = nseg; s-- > 0;)
    if (ind[s] < iend[s]) {
      ++ind[s];
      reset_from(s + 1);
      return false;
    }
  return true;
}

bool valid_placement(std::span<const std::int32_t> ind, std::span<const std::int32_t> iend)
{
  for (std::size_t s = 0; s < ind.size(); ++s)
    if (ind[s] > iend[s]) return false;
  return true;
}

bool rollstep_ind(std::span<std::int32_t> idblk, std::span<const std::int32_t> id1blk,
                  std::span<const std::int32_t> id2blk, std::span<const std::int32_t> iddblk)
{
  const std::size_t count = idblk.size();
  if (count == 0) return true;
  const auto step = [&](std::size_t i) {
    // A step that would pass id2blk fails. A reversed range (id2 below id1) therefore visits only
    // its starting value.
    if (std::int64_t{idblk[i]} + iddblk[i] > id2blk[i]) return false;
    idblk[i] += iddblk[i];
    return true;
  };
  // The last growth value varies fastest. Each exhausted value is reset to id1blk and carries into
  // the one before it. Element 0 is never reset, because its exhaustion ends the enumeration.
  if (step(count - 1)) return false;
  for (std::size_t i = count - 1; i >= 1; --i) {
    idblk[i] = id1blk[i];
    if (step(i - 1)) return false;
  }
  return true;
}

score_table prepscore(const alignment& aln, std::int32_t t, std::span<const std::int32_t> i1blk,
                      std::span<const std::int32_t> lenblk, const Array<float, 2>& rrwght, std::int32_t block,
                      std::int32_t last_entry, const libraries& libs)
{
  const auto nseg = static_cast<std::int32_t>(i1blk.size());
  const std::int32_t n = rrwght.extent(1), g = libs.igaptyp;
  // The score of a column is the mean over all block 1 × block 2 entry pairs. With block 2 and
  // last_entry 5 that is 6 pairs.
  const auto pairs = static_cast<float>(block * (last_entry - block));
  score_table table;
  // Column s holds, for each start j of block 2, the score of segment s placed there. Entries
  // beyond t - len + 1 stay zero.
  table.rows = std::max(t, 1);
  table.score.assign(static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(std::max(nseg, 1)), 0.0f);
  for (std::int32_t s = 1; s <= nseg; ++s) {
    const std::int32_t len = lenblk[at(s)], first = i1blk[at(s)];
    float lo = 1.0e32f, hi = -1.0e32f;
    for (std::int32_t j = 1; j <= t - len + 1; ++j) {
      float sum = 0.0f;
      for (std::int32_t k = 0; k < len; ++k) {
        float pair_sum = 0.0f;
        for (std::int32_t e1 = 1; e1 <= block; ++e1) {
          const std::int32_t t1 = type_at(aln, first + k, e1, g, n);
          for (std::int32_t e2 = block + 1; e2 <= last_entry; ++e2)
            pair_sum += rrwght(type_at(aln, j + k, e2, g, n), t1);
        }
        sum += pair_sum / pairs;
      }
      // Stored column-major: row j - 1, column s - 1, with `rows` rows per column.
      table.score[at(j) + at(s) * static_cast<std::size_t>(table.rows)] = sum;
      lo = std::min(lo, sum);
      hi = std::max(hi, sum);
    }
    // Adding every segment's lowest and highest score gives bounds for any total score. The
    // histogram is scaled to them.
    table.smin += lo;
    table.smax += hi;
  }
  return table;
}

float alnscore(const score_table& table, std::span<const std::int32_t> ind)
{
  float sum = 0.0f;
  for (std::size_t s = 0; s < ind.size(); ++s) sum += table(ind[s], static_cast<std::int32_t>(s + 1));
  return sum;
}

void cpalnblk(alignment& aln, Array<FixedText<1>, 2>& caln2, std::int32_t a, std::int32_t b, std::int32_t e1,
              std::int32_t e2, std::int32_t& length)
{
  if (b < a) return;
  // Grows the alignment and caln2 when the copy could pass maxaln, with ten columns to spare. The
  // new columns are filled with gaps, so cells no copy reaches read as gaps.
  if (std::int64_t{length} + (b - a) >= aln.maxaln) {
    aln.maxaln = length + (b - a) + 10;
    alloc_routines::amaxalignment(aln);
    memory_array::alloc2chr<1>(caln2, 1, aln.maxaln, 1, caln2.ubound(2), true, "cpalnblk", "caln2");
    for (std::int32_t e = 1; e <= caln2.ubound(2); ++e)
      for (std::int32_t p = length + 1; p <= aln.maxaln; ++p) caln2(p, e) = std::string_view(&residues_common::gap1, 1);
  }
  // Columns a..b of entries e1..e2 are appended after `length`, which the caller may have rewound
  // to write another entry range into the same columns.
  for (std::int32_t c = a; c <= b; ++c) {
    ++length;
    for (std::int32_t e = e1; e <= e2; ++e) caln2(length, e) = aln.caln(c, e);
  }
}

std::int32_t alnblk(alignment& aln, Array<FixedText<1>, 2>& caln2, std::int32_t block, std::int32_t last_entry,
                    std::span<const std::int32_t> ind, std::span<const std::int32_t> i1blk,
                    std::span<const std::int32_t> lenblk)
{
  memory_array::alloc2chr<1>(caln2, 1, aln.maxaln, 1, last_entry, false, routine, "caln2");
  // Every cell starts as a gap, so each block shows gaps where the other block's unmatched columns
  // were placed.
  std::ranges::fill(caln2.elements(), FixedText<1>(std::string_view(&residues_common::gap1, 1)));
  std::int32_t length = 0, a1 = 1, a2 = 1;
  for (std::size_t s = 0; s < ind.size(); ++s) {
    // The stretches before segment s are laid out one after the other: block 1's columns, then
    // block 2's. Neither faces residues of the other block.
    cpalnblk(aln, caln2, a1, i1blk[s] - 1, 1, block, length);
    cpalnblk(aln, caln2, a2, ind[s] - 1, block + 1, last_entry, length);
    // The segment itself shares columns. Block 1's copy is written, `length` is rewound, and block
    // 2's copy of equal length overwrites the same output columns for its entries. With i1blk 5,
    // length 3 and ind 8 from the start, block 1 fills columns 1-4, block 2 fills 5-11, and both
    // fill 12-14.
    const std::int32_t p = length;
    cpalnblk(aln, caln2, i1blk[s], i1blk[s] + lenblk[s] - 1, 1, block, length);
    length = p;
    cpalnblk(aln, caln2, ind[s], ind[s] + lenblk[s] - 1, block + 1, last_entry, length);
    a1 = i1blk[s] + lenblk[s];
    a2 = ind[s] + lenblk[s];
  }
  // Trailing columns after the last segment, block 1 first and then block 2.
  cpalnblk(aln, caln2, a1, aln.naln, 1, block, length);
  cpalnblk(aln, caln2, a2, aln.naln, block + 1, last_entry, length);
  return length;
}

void segment_matching(alignment& aln, Array<float, 2>& rrwght, const settings& s, const libraries& libs)
{
  const std::int32_t n = rrwght.extent(1);
  float sign = -1.0f;
  rdlib_routines::rdrrwght(s.rr_file, rrwght, n, sign, libs);
  // The weight file must leave the sign at -1; any other value is failure 362.
  if (sign != -1.0f) io_routines::wrtmsg_fail(362, routine);
  const auto nshifts = static_cast<std::int32_t>(s.shifts.size());
  // Per segment there are two shifts, two N growth and two C growth values, and there is one more
  // loop than segments.
  if (nshifts / 2 != static_cast<std::int32_t>(s.loops.size()) - 1) io_routines::wrtmsg_fail(363, routine);
  if (nshifts != static_cast<std::int32_t>(s.n_growth.size())) io_routines::wrtmsg_fail(364, routine);
  if (nshifts != static_cast<std::int32_t>(s.c_growth.size())) io_routines::wrtmsg_fail(365, routine);
  const std::int32_t g = libs.igaptyp;
  if (g < 1 || g > n) io_routines::wrtmsg_fail(932, routine, {.I = {g, n}});
  const std::int32_t block = s.align_block, last_entry = aln.nseq - 1;
  // Block 1 is entries 1..block and block 2 is block+1..nseq-1, so block 2 must have at least one
  // entry... block may equal nseq - 1.
  if (block < 1 || block > last_entry) refuse("ALIGN_BLOCK", block);
  if (s.report_interval < 1) refuse("report interval", s.report_interval);

  // T: the last column holding a residue of block 2.
  std::int32_t t = 0;
  // invaln(nres, e) is the column of entry e's last residue. t is the furthest such column over
  // block 2 and the number of score-table rows.
  for (std::int32_t e = block + 1; e <= last_entry; ++e) {
    const std::int32_t nres = aln.seq(e).nres;
    if (nres > 0) t = std::max(t, aln.invaln(nres, e));
  }
  // The segments come from the last entry, and their count must match the settings (message 223).
  const segments seg = find_segments(aln, aln.nseq);
  const std::int32_t nseg = seg.count();
  if (nshifts != 2 * nseg) io_routines::wrtmsg_fail(223, routine, {.I = {nshifts, 2 * nseg}, .S = {"shifts"}});
  check_domain(aln, s, seg);
  check_names(s);
  log_segment_table(s, seg);

  const auto size = static_cast<std::size_t>(nseg);
  std::vector<std::int32_t> idblk(2 * size), id1blk(2 * size), id2blk(2 * size), iddblk(2 * size, 1);
  // idblk interleaves the values of each segment as N growth then C growth. Each starts at its
  // first value and steps by one up to its second.
  for (std::size_t k = 0; k < 2 * size; k += 2) {
    idblk[k] = id1blk[k] = s.n_growth[k];
    id2blk[k] = s.n_growth[k + 1];
    idblk[k + 1] = id1blk[k + 1] = s.c_growth[k];
    id2blk[k + 1] = s.c_growth[k + 1];
  }
  std::vector<std::int32_t> i1blk(size), lenblk(size), istart(size), iend(size), iadd(size), ind(size);
  std::vector<std::int32_t> last_ind(size);
  std::array<std::int32_t, bins> histogram{};
  float evaluated = 0.0f, smin = 0.0f, scale = 1.0f, last_score = 0.0f;
  std::int32_t written = 0, last_bin = 0;
  const auto loop = [&](std::int32_t k) { return std::int64_t{s.loops[at(k)]}; };
  const auto shift = [&](std::int32_t k) { return std::int64_t{s.shifts[at(k)]}; };

  // The outer loop runs over every combination of growth values; the inner loop runs over every
  // placement for that combination.
  do {
    for (std::size_t k = 0; k < size; ++k) {
      // A positive N growth moves the start right and shortens the segment; a positive C growth
      // lengthens it at its end.
      i1blk[k] = seg.first[k] + idblk[2 * k];
      lenblk[k] = seg.length[k] - idblk[2 * k] + idblk[2 * k + 1];
    }
    const std::int32_t last = nseg;
    // The last segment must leave room for the final loop before t. Its shift pair bounds its
    // start relative to its block 1 start: i1blk 20 with shifts -5 and 5 allows starts 15..25.
    iend[at(last)] = clamp32(std::min({t - loop(last + 1) - lenblk[at(last)] + 1, i1blk[at(last)] + shift(2 * last),
                                       std::int64_t{t}}));
    istart[at(last)] =
        clamp32(std::max({loop(last) + 1, i1blk[at(last)] + shift(2 * last - 1), std::int64_t{1}}));
    for (std::int32_t k = last - 1; k >= 1; --k) {
      istart[at(k)] = clamp32(std::max({loop(k) + 1, i1blk[at(k)] + shift(2 * k - 1), std::int64_t{1}}));
      // Each earlier segment must end before the latest start of the next one.
      iend[at(k)] = clamp32(std::min(
          {i1blk[at(k)] + shift(2 * k), std::int64_t{iend[at(k + 1)]} - lenblk[at(k)], std::int64_t{t}}));
      // iadd[k] is the least distance from segment k-1's start to segment k's: its length plus the
      // loop between them. iadd[0] is the least gap before the first segment.
      iadd[at(k + 1)] = clamp32(loop(k + 1) + lenblk[at(k)]);
    }
    iadd[0] = clamp32(std::max<std::int64_t>(loop(1), 0));

    const score_table table = prepscore(aln, t, i1blk, lenblk, rrwght, block, last_entry, libs);
    smin = table.smin;
    // Maps smin..smax onto 1000 bins. A range below one is treated as one, so the scale never
    // exceeds 1000.
    scale = 1000.0f / std::max(1.0f, table.smax - table.smin);
    histogram.fill(0);

    roll3_ind(ind, iadd, iend, istart, true);
    do {
      // `continue` goes straight to the next roll3_ind step.
      if (!valid_placement(ind, iend)) continue;
      evaluated += 1.0f;
      const float score = alnscore(table, ind);
      const float position = (score - smin) * scale;
      // Negative and NaN positions fall in bin 0, and positions of 999 or more fall in the top
      // bin. smin -2, scale 200 and score 0.5 give position 500, bin 500.
      const int bin = !(position >= 0.0f) ? 0 : position >= bins - 1 ? bins - 1 : static_cast<int>(position);
      ++histogram[static_cast<std::size_t>(bin)];
      last_score = score;
      last_bin = bin;
      last_ind = ind;
      if (static_cast<std::int64_t>(evaluated) % s.report_interval == 0) log_progress(evaluated, score, bin, ind);
      // Every placement scoring at or above the cutoff is written, numbered from 1 in the order
      // found.
      if (score >= s.cutoff) write_placement(aln, s, ++written, score, ind, i1blk, lenblk, libs);
    } while (!roll3_ind(ind, iadd, iend, istart, false));
  } while (!rollstep_ind(idblk, id1blk, id2blk, iddblk));

  // Logs the final placement unless the last report already covered it.
  if (evaluated > 0.0f && static_cast<std::int64_t>(evaluated) % s.report_interval != 0)
    log_progress(evaluated, last_score, last_bin, last_ind);

  std::string text = "\n\nNumber of sequences in block 1        : " + i_str(block, 12);
  text += "\nFile with alignment score distribution: " + string_routines::concat("", s.distribution_file);
  text += "\nTotal number of alignments evaluated  : " + f0(evaluated, 12);
  text += "\nScore cutoff for writing alignments   : " + r_str(s.cutoff, 12, 2);
  text += "\nNumber of alignments written out      : " + i_str(written, 12);
  text += "\nAlignments in files                   : " + string_routines::concat("", s.root);
  text += "\n\n";
  log_routines::logout(text);

  OpenFile fh(s.distribution_file, "w");
  std::int64_t running = 0;
  // Bins are written from the highest down. The third column is the running count of placements in
  // this bin and every higher one.
  for (int i = bins; i >= 1; --i) {
    running += histogram[static_cast<std::size_t>(i - 1)];
    // The score at the middle of bin i: scale 200 and smin -2 give 2.9975 for i = 1000.
    const float centre = (static_cast<float>(i) - 0.5f) / scale + smin;
    io_routines::writelinef(fh, std::string(rtrim_blanks(r_str(centre, 10, 3) +
                                                          i_str(histogram[static_cast<std::size_t>(i - 1)], 11) +
                                                          i_str(clamp32(running), 11))));
  }
  fh.close();
}

}  // namespace trv::segment_matching_module
