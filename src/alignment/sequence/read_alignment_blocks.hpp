// Reading the block layouts PAP and INSIGHT and the PSS prediction files:
// the share of read_alignment_module behind the ALIGNMENT_FORMAT words
// PAP, INSIGHT and PSS.
//
// A block layout cuts the alignment into blocks of columns. Each block has
// one line per entry: the code in a code field of fixed width w (the same
// for the whole file), then the entry's characters. A block starts at a
// sequence line with a non-blank code and ends at the first line that is
// not a sequence line or has a blank code; every line of a block is taken
// to the width of its first line (blanks for shorter lines). Rulers and
// feature rows (a blank, then "_"), the gap summary (a blank, then "#"),
// comments ("#" or ";" first) and empty lines are no sequence lines.
// PAP: w spans the first word of the first sequence line and the blanks
// after it. INSIGHT: the code field ends one column after the first ":"
// of the file's first line; the code is what stands before the ":".
// Codes are cut to 11 characters; a line belongs to the first requested
// code that is a whole word of its code, or, in "all" mode, the j-th line
// of each block to the j-th new entry. New entries are appended after the
// entries present and start at position 1; an entry without a line in a
// block holds gaps there, and every entry is padded with gaps to the new
// alignment length. A second line of one entry in one block replaces the
// first. Every character but the gap and the chain break (a blank too) is
// a residue, numbered from 1 along the entry in position order.
//
// A PSS file holds lines tagged "Conf:", "Pred:", "  AA:" (data from
// column 7) and " AA:" (data from column 6): one new entry gets the AA
// characters (every one a residue), the predicted states and the
// confidence digits (0 for a character that is not a digit).
//
// Lines are read whole, however long. Failures write their message and
// throw trv::Failure; what was stored before stays.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"

#include <glib.h>

#include <cstdint>
#include <span>
#include <string_view>

struct trv_file;

namespace trv::read_alignment_module {

// The lines of a file, read whole, tabs turned into blanks, with one line
// of push-back.
class block_lines {
public:
  explicit block_lines(trv_file* fh) : fh_(fh) {}
  ~block_lines() { g_string_free(line_, TRUE); }
  block_lines(const block_lines&) = delete;
  block_lines& operator=(const block_lines&) = delete;

  // The next line (the current one again after give_back); false at the
  // end of the file. Throws on a read error.
  bool next();
  // The next call of next() returns the current line again.
  void give_back() { held_ = true; }
  std::string_view line() const { return {line_->str, line_->len}; }
  trv_file* file() const { return fh_; }

private:
  trv_file* fh_;
  GString* line_ = g_string_new(nullptr);
  bool held_ = false;
};

// True for a sequence line of the block layouts (see above); an empty line
// is one, with a blank code.
bool seqlin(std::string_view line);

// The code-field width of a PAP file from its first sequence line, which
// is given back. 380 and failure when the file has none; 381 and w = 200
// when no character follows the code within 200 columns.
std::int32_t lencod_pap(block_lines& lines);
// The code-field width of an INSIGHT file: the column of the first ":" of
// its first line plus one (that line is given back). 382 and w = 1 without
// a ":"; 383 and failure when there is no first line.
std::int32_t lencod_insight(block_lines& lines);

// Reads a PAP (or, with `insight`, an INSIGHT) file into new entries as
// chosen by `codes` (element i belongs to entry i; "all" reads every
// line). nseq becomes the largest of the old count, the length of the
// code list and the highest entry filled. Headers are left to the caller.
void rdpap(trv_file* fh, alignment& aln, std::span<const std::string_view> codes, bool insight,
           const libraries& libs);

// Reads a PSS file into one new entry (code: element nseq + 1 of `codes`,
// protein type "sequence"); the prediction arrays are allocated when
// needed. The alignment length is raised to the longest of the three kinds
// of data and older entries are padded with gaps.
void read_prediction(trv_file* fh, alignment& aln, std::span<const std::string_view> codes);

}  // namespace trv::read_alignment_module
