// Reading PAP and INSIGHT blocks and PSS prediction files.
#include "alignment/sequence/read_alignment_blocks.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <string>

namespace trv::read_alignment_module {

namespace {

// The width scanned for the end of a PAP code.
constexpr std::size_t pap_scan_columns = 200;
// Codes of block lines are cut to this length.
constexpr std::size_t block_code_length = 11;

bool blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The code of a block line: the code field (columns 1 to w; in INSIGHT up
// to its ":"), left-adjusted, cut to 11 characters, trailing blanks
// dropped.
std::string_view code_of(std::string_view line, std::int32_t w, bool insight)
{
  std::string_view field = line.substr(0, std::min(line.size(), static_cast<std::size_t>(std::max(w, 0))));
  if (insight) field = field.substr(0, field.find(':'));
  field.remove_prefix(std::min(field.size(), field.find_first_not_of(' ')));
  return rtrim_blanks(field.substr(0, std::min(field.size(), block_code_length)));
}

// Gaps (index 0, the gap character) at positions p1..p2 of entries e1..e2.
void clear_cells(alignment& aln, std::int32_t e1, std::int32_t e2, std::int32_t p1, std::int32_t p2)
{
  const char gap = residues_common::gap1;
  for (std::int32_t e = e1; e <= e2; ++e) {
    for (std::int32_t p = p1; p <= p2; ++p) {
      aln.ialn(p, e) = 0;
      aln.caln(p, e)[0] = gap;
    }
  }
}

// Raises the alignment length to `length`, growing the position capacity
// by `grow(capacity)` when needed; the entries 1..padded get gaps at the
// new positions.
template <class Grow>
void extend_length(alignment& aln, std::int32_t length, std::int32_t padded, Grow grow)
{
  if (length > aln.maxaln) {
    aln.maxaln = static_cast<std::int32_t>(std::min<std::int64_t>(grow(aln.maxaln, length), INT32_MAX));
    alloc_routines::amaxalignment(aln);
  }
  if (length <= aln.naln) return;
  clear_cells(aln, 1, padded, aln.naln + 1, length);
  aln.naln = length;
}

std::int64_t grow_by_half(std::int32_t capacity, std::int32_t need, std::int32_t least)
{
  return std::max<std::int64_t>({least, 3 * static_cast<std::int64_t>(capacity) / 2, need});
}

// The state of one rdpap call.
class block_reader {
public:
  block_reader(alignment& aln, std::span<const std::string_view> codes, bool insight, const libraries& libs)
      : aln_(aln), insight_(insight), libs_(libs), old_nseq_(aln.nseq), highest_(aln.nseq), ncodes_(codes.size())
  {
    const std::size_t first = std::min(codes.size(), static_cast<std::size_t>(std::max(aln.nseq, 0)));
    requested_ = codes.subspan(first);
    first_code_ = static_cast<std::int32_t>(first);
    all_ = string_routines::ifind5word("all", requested_) > 0;
    for (std::int32_t e = aln.nseq + 1; e <= aln.maxseq; ++e) aln.alnseq(e).filled = false;
    clear_cells(aln, old_nseq_ + 1, aln.maxseq, 1, aln.maxaln);
  }

  void read(block_lines& lines)
  {
    w_ = insight_ ? lencod_insight(lines) : lencod_pap(lines);
    try {
      bool have = lines.next();
      while (have) {
        if (!starts_block(lines.line())) {
          have = lines.next();
          continue;
        }
        const std::int32_t p0 = start_block(lines.line());
        std::int32_t j = 0;
        do {
          store_line(lines.line(), ++j, p0);
          have = lines.next();
        } while (have && starts_block(lines.line()));
      }
    } catch (const Failure&) {
      finish();
      throw;
    }
    finish();
  }

private:
  bool starts_block(std::string_view line) const { return seqlin(line) && !code_of(line, w_, insight_).empty(); }

  // A new block: its width from its first line, its positions appended to
  // those of the file's earlier blocks and cleared in every new slot.
  std::int32_t start_block(std::string_view line)
  {
    width_ = std::max<std::int32_t>(0, static_cast<std::int32_t>(rtrim_blanks(line).size()) - w_);
    const std::int32_t p0 = file_length_ + 1;
    file_length_ = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(file_length_) + width_,
                                                                     INT32_MAX));
    width_ = file_length_ - p0 + 1;
    extend_length(aln_, file_length_, old_nseq_,
                  [](std::int32_t c, std::int32_t need) { return grow_by_half(c, need, 10); });
    clear_cells(aln_, old_nseq_ + 1, aln_.maxseq, p0, file_length_);
    return p0;
  }

  // Line j of the block starting at position p0.
  void store_line(std::string_view line, std::int32_t j, std::int32_t p0)
  {
    const std::string_view code = code_of(line, w_, insight_);
    std::int32_t i = 0;
    for (std::size_t k = 0; k < requested_.size() && i == 0; ++k)
      if (string_routines::indexw(code, requested_[k]) > 0) i = first_code_ + static_cast<std::int32_t>(k) + 1;
    if (i == 0) {
      if (!all_) return;
      i = old_nseq_ + j;
    }
    hold_entry(i);
    alnsequence& entry = aln_.alnseq(i);
    cstring_assign_from_fixed_(entry.code, code);
    entry.filled = true;
    highest_ = std::max(highest_, i);
    for (std::int32_t k = 0; k < width_; ++k) {
      const std::size_t column = static_cast<std::size_t>(w_ + k);
      const char c = column < line.size() ? line[column] : ' ';
      const std::int32_t p = p0 + k;
      aln_.caln(p, i)[0] = c;
      aln_.ialn(p, i) = atom_residue_routines::notaa1(c, libs_) ? 0 : 1;  // numbered by finish()
    }
  }

  // Entry slot i exists (capacity: the largest of 5, 3c/2 and i).
  void hold_entry(std::int32_t i)
  {
    if (i <= aln_.maxseq) return;
    const std::int32_t old = aln_.maxseq;
    aln_.maxseq = static_cast<std::int32_t>(std::min<std::int64_t>(grow_by_half(old, i, 5), INT32_MAX));
    alloc_routines::amaxalignment(aln_);
    clear_cells(aln_, old + 1, aln_.maxseq, 1, aln_.maxaln);
  }

  // The residues of the new entries are numbered in position order once
  // every line is stored: a line that replaces an earlier line of its
  // entry in the same block replaces that line's residues too, so an
  // entry never holds more residue numbers than positions.
  void number_residues()
  {
    for (std::int32_t e = old_nseq_ + 1; e <= highest_; ++e) {
      std::int32_t r = 0;
      for (std::int32_t p = 1; p <= file_length_; ++p)
        if (aln_.ialn(p, e) > 0) aln_.ialn(p, e) = ++r;
    }
  }

  void finish()
  {
    number_residues();
    aln_.nseq = std::max({aln_.nseq, highest_, static_cast<std::int32_t>(std::min<std::size_t>(ncodes_, INT32_MAX))});
    if (aln_.nseq > aln_.maxseq) alloc_routines::amaxalignment(aln_);
  }

  alignment& aln_;
  bool insight_;
  const libraries& libs_;
  std::int32_t old_nseq_, highest_;
  std::size_t ncodes_;
  std::span<const std::string_view> requested_;
  std::int32_t first_code_ = 0;
  bool all_ = false;
  std::int32_t w_ = 0;
  std::int32_t file_length_ = 0;  // positions of the file's blocks so far
  std::int32_t width_ = 0;        // positions of the current block
};

}  // namespace

bool block_lines::next()
{
  if (held_) {
    held_ = false;
    return true;
  }
  if (!dstr_readline_(fh_, line_)) {
    g_string_truncate(line_, 0);
    return false;
  }
  dstr_substab_(line_);
  return true;
}

bool seqlin(std::string_view line)
{
  if (line.empty()) return true;
  return line[0] != '#' && line[0] != ';' && !starts_with(line, " _") && !starts_with(line, " #");
}

std::int32_t lencod_pap(block_lines& lines)
{
  while (lines.next()) {
    const std::string_view line = lines.line();
    if (blank(line) || !seqlin(line)) continue;
    lines.give_back();
    const std::string_view scanned = line.substr(0, std::min(line.size(), pap_scan_columns));
    std::size_t i = scanned.find_first_not_of(' ');
    i = scanned.find(' ', i);
    if (i != std::string_view::npos) i = scanned.find_first_not_of(' ', i);
    if (i != std::string_view::npos) return static_cast<std::int32_t>(i);
    io_routines::wrtmsg(381, "lencod_pap", {.S = {scanned}});
    return static_cast<std::int32_t>(pap_scan_columns);
  }
  const std::string file = io_routines::get_filename(lines.file());
  io_routines::wrtmsg_fail(380, "lencod_pap", {.S = {file}});
}

std::int32_t lencod_insight(block_lines& lines)
{
  const bool have = lines.next();
  const std::string file = io_routines::get_filename(lines.file());
  if (!have) io_routines::wrtmsg_fail(383, "lencod_insight", {.S = {file}});
  lines.give_back();
  const std::size_t colon = lines.line().find(':');
  if (colon == std::string_view::npos) {
    io_routines::wrtmsg(382, "lencod_insight", {.S = {file}});
    return 1;
  }
  return static_cast<std::int32_t>(std::min<std::size_t>(colon + 2, INT32_MAX));
}

void rdpap(trv_file* fh, alignment& aln, std::span<const std::string_view> codes, bool insight,
           const libraries& libs)
{
  block_lines lines(fh);
  block_reader reader(aln, codes, insight, libs);
  reader.read(lines);
}

void read_prediction(trv_file* fh, alignment& aln, std::span<const std::string_view> codes)
{
  const std::int32_t i = aln.nseq + 1;
  aln.nseq = i;
  if (i > aln.maxseq) alloc_routines::amaxalignment(aln);
  compare_routines::allocate_aln_predss(aln);
  alnsequence& entry = aln.alnseq(i);
  entry.filled = true;
  cstring_assign_from_fixed_(entry.code, first_requested(codes, i - 1));
  clear_cells(aln, i, i, 1, aln.maxaln);
  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    aln.iconf(p, i) = 0;
    aln.pred_ss(p, i)[0] = ' ';
  }

  // Running counts of the Conf, Pred and AA data.
  std::int32_t conf = 0, pred = 0, residues = 0;
  auto finish = [&] {
    const std::int32_t longest = std::max({conf, pred, residues});
    if (longest > aln.naln) {
      clear_cells(aln, 1, i - 1, aln.naln + 1, longest);
      aln.naln = longest;
    }
    cstring_assign_from_fixed_(aln.seq(i).prottyp, "sequence");
  };
  block_lines lines(fh);
  try {
    while (lines.next()) {
      const std::string_view line = rtrim_blanks(lines.line());
      std::int32_t* count = nullptr;
      std::size_t data = 6;
      if (starts_with(line, "Conf:")) {
        count = &conf;
      } else if (starts_with(line, "Pred:")) {
        count = &pred;
      } else if (starts_with(line, "  AA:") || starts_with(line, " AA:")) {
        count = &residues;
        data = line[1] == 'A' ? 5 : 6;
      }
      if (!count || line.size() <= data) continue;
      const std::string_view values = line.substr(data);
      const std::int64_t need = static_cast<std::int64_t>(*count) + static_cast<std::int64_t>(values.size());
      if (need > INT32_MAX) continue;
      if (need > aln.maxaln) {
        const std::int32_t old = aln.maxaln;
        aln.maxaln = static_cast<std::int32_t>(
            std::min<std::int64_t>(grow_by_half(old, static_cast<std::int32_t>(need), 20), INT32_MAX));
        alloc_routines::amaxalignment(aln);
        clear_cells(aln, i, i, old + 1, aln.maxaln);
      }
      for (const char c : values) {
        const std::int32_t p = ++*count;
        if (count == &conf) {
          aln.iconf(p, i) = c >= '0' && c <= '9' ? c - '0' : 0;
        } else if (count == &pred) {
          aln.pred_ss(p, i)[0] = c;
        } else {
          aln.caln(p, i)[0] = c;
          aln.ialn(p, i) = p;
        }
      }
    }
  } catch (const Failure&) {
    finish();
    throw;
  }
  finish();
}

}  // namespace trv::read_alignment_module
