// Writing alignments: the PAP and INSIGHT block layouts and the QUANTA
// position lines (the share of write_alignment_module that lays out
// fixed columns).
#include "alignment/sequence/write_alignment_module.hpp"

#include "objects/memory_array.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace trv::write_alignment_module {

namespace {

std::string_view text_of(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// The widest code written: codes are taken from their first non-blank
// character, at most 40 characters.
constexpr std::size_t code_limit = 40;
// A block line holds at most 78 columns before its closing blank.
constexpr std::int32_t line_columns = 78;

std::string_view code_text(const alnsequence& entry)
{
  std::string_view code = text_of(entry.code);
  code.remove_prefix(std::min(code.size(), code.find_first_not_of(' ')));
  return rtrim_blanks(code.substr(0, std::min(code.size(), code_limit)));
}

// The digit of a value in [0, 1] for the profile rows: the value times
// 9.499, truncated; blank below `lowest`, for negative values, for 10 or
// more and for values that are not numbers.
char profile_digit(float value, int lowest)
{
  // The single test catches negative values and NaN alike, because every comparison with NaN is
  // false.
  if (!(value >= 0.0f)) return ' ';
  const double scaled = static_cast<double>(value) * 9.499;
  // Example: 0.5 scales to 4.7495 and gives '4', and 1.0 scales to 9.499 and gives '9'. Any value
  // from about 1.0527 upward scales to 10 or more and stays blank.
  if (!(scaled < 10.0)) return ' ';
  const int d = static_cast<int>(scaled);
  // The `lowest` cut blanks small digits. With lowest 1, a value of 0.1 scales to 0.9499,
  // truncates to 0 and prints as a blank rather than '0'.
  return d >= lowest ? static_cast<char>('0' + d) : ' ';
}

// One block layout call: the arrays, the chosen rows and the line writer.
class block_writer {
public:
  // All arrays and settings are held by reference or span and are not owned, so the writer must
  // not outlive its arguments. Feature words are parsed once here, so a bad ALIGNMENT_FEATURES
  // text fails before any line is written.
  block_writer(trv_file* fh, const alignment& aln, std::int32_t nseq, std::int32_t ld,
               std::span<const FixedText<1>> cells, std::span<const float> alnacc, std::span<const float> prof,
               const libraries& libs, const block_settings& settings, std::span<const std::int32_t> source)
      : fh_(fh), aln_(aln), nseq_(nseq), ld_(ld), cells_(cells), alnacc_(alnacc), prof_(prof), libs_(libs),
        settings_(settings), source_(source)
  {
    optvar_routines::read_optvar(feature_words, settings.features, rows_, "ALIGNMENT_FEATURES", true, true);
    std::size_t longest = 0;
    for (std::int32_t e = 1; e <= nseq; ++e) longest = std::max(longest, code_text(entry(e)).size());
    // The label column is the longest code plus 2, at least 10. Example: a longest code of 12
    // gives width 14. In INSIGHT the colon then lands at column 12, just after that code, and
    // column 13 stays blank.
    width_ = std::max<std::int32_t>(10, static_cast<std::int32_t>(longest) + 2);
  }

  void write(std::int32_t npos)
  {
    // Each block gets the columns left of 78 after the label, at least one. Example: width 10 and
    // npos 150 give 68 per block, so the blocks cover 1-68, 69-136 and 137-150.
    const std::int32_t per_block = std::max(1, line_columns - width_);
    std::int32_t first = 1;
    // A do-while, so even npos of 0 writes one block, which holds the labels and no positions.
    do {
      const std::int32_t last = std::min(npos, first + per_block - 1);
      if (first > 1) {
        emit("");
        if (settings_.insight) emit("");
      }
      write_block(first, last);
      first += per_block;
    } while (first <= npos);
    // The gap summary is PAP only and follows all blocks, since it counts over every position.
    if (!settings_.insight && row("GAPS")) write_gaps(npos);
  }

private:
  const alnsequence& entry(std::int32_t e) const { return aln_.alnseq(e); }
  char cell(std::int32_t p, std::int32_t e) const
  {
    // Cells are stored position-fastest: entry e starts (e - 1) * ld cells in.
    return cells_[static_cast<std::size_t>(p - 1) + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(ld_)][0];
  }
  float prof(std::int32_t p, int k) const
  {
    // Profile k (1 helix, 2 beta, 3 buried, 4 straightness) lies in its own stretch of ld values.
    return prof_[static_cast<std::size_t>(p - 1) + static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(ld_)];
  }
  // The alignment position whose predictions position p shows; 0 for none.
  std::int32_t source(std::int32_t p) const
  {
    // Without a map, a position shows its own predictions. A mapped 0 (an inserted break column)
    // or an index outside pred_ss's first extent both yield 0, which prints blank.
    const std::int32_t s = source_.empty() ? p : source_[static_cast<std::size_t>(p - 1)];
    return s >= 1 && s <= aln_.pred_ss.extent(1) ? s : 0;
  }
  bool row(std::string_view word) const { return optvar_routines::have_opt(rows_, word); }

  void emit(std::string_view line) { io_routines::wrtln(fh_, settings_.to_log, line); }
  void emit_trimmed(std::string_view line) { emit(rtrim_blanks(line)); }

  // A row of the block: the label, then one character per position.
  template <class Char>
  std::string make_row(std::string_view label, std::int32_t first, std::int32_t last, Char character) const
  {
    // The line is blank-filled to the label width plus one column per position. The label
    // overwrites its start, and position p goes to column width_ + p - first.
    std::string line(static_cast<std::size_t>(width_ + std::max(0, last - first + 1)), ' ');
    line.replace(0, label.size(), label);
    for (std::int32_t p = first; p <= last; ++p) line[static_cast<std::size_t>(width_ + p - first)] = character(p);
    return line;
  }

  void write_block(std::int32_t first, std::int32_t last)
  {
    if (!settings_.insight && row("INDICES")) {
      std::string ruler = make_row(" _aln.pos", first, last, [](std::int32_t) { return ' '; });
      // A multiple of 10 is right-aligned in 5 columns ending on its own column. Example: width
      // 10, first 1, p 10: end is 20, so columns 15-19 hold "   10" and the final 0 sits above
      // position 10.
      for (std::int32_t p = first; p <= last; ++p) {
        if (p % 10 != 0) continue;
        const std::size_t end = static_cast<std::size_t>(width_ + p - first + 1);
        ruler.replace(end - 5, 5, string_routines::i_str(p, 5));
      }
      emit_trimmed(ruler);
    }
    for (std::int32_t e = 1; e <= nseq_; ++e) {
      // Sequence lines are not trimmed and get a closing blank, so every entry's line has the same
      // length.
      std::string line = make_row(code_text(entry(e)), first, last, [&](std::int32_t p) { return cell(p, e); });
      if (settings_.insight) line[static_cast<std::size_t>(width_ - 2)] = ':';
      line += ' ';
      emit(line);
      // A write error is checked after each sequence line going to the file, never for log output.
      if (!settings_.to_log) iserrorf_(fh_);
    }
    // INSIGHT blocks hold only the sequence lines: no ruler, feature rows or gap summary.
    if (settings_.insight) return;
    // `value` maps a position to a float, and `lowest` decides whether a 0 digit shows. Helix and
    // beta pass 1, so their zeros are blank; the others pass 0.
    auto digits = [&](std::string_view label, auto value, int lowest) {
      emit_trimmed(make_row(label, first, last, [&](std::int32_t p) { return profile_digit(value(p), lowest); }));
    };
    if (row("ACCURACY")) {
      digits(" _accurac", [&](std::int32_t p) { return alnacc_[static_cast<std::size_t>(p - 1)]; }, 0);
    }
    if (row("CONSERVATION")) {
      emit_trimmed(make_row(" _consrvd", first, last, [&](std::int32_t p) { return conserved(p) ? '*' : ' '; }));
    }
    if (row("HELIX")) digits(" _helix", [&](std::int32_t p) { return prof(p, 1); }, 1);
    if (row("BETA")) digits(" _beta", [&](std::int32_t p) { return prof(p, 2); }, 1);
    if (row("ACCESSIBILITY")) digits(" _buried", [&](std::int32_t p) { return prof(p, 3); }, 0);
    if (row("STRAIGHTNESS")) digits(" _straigt ", [&](std::int32_t p) { return prof(p, 4); }, 0);
    if (row("PRED_SS") && aln_.pred_ss.allocated() && nseq_ >= 1) {
      emit(make_row(" _pred_ss ", first, last, [&](std::int32_t p) {
        const std::int32_t s = source(p);
        return s > 0 ? aln_.pred_ss(s, 1)[0] : ' ';
      }));
    }
    if (row("CONF_SS") && aln_.iconf.allocated() && nseq_ >= 1) {
      emit_trimmed(make_row(" _conf_ss ", first, last, [&](std::int32_t p) {
        const std::int32_t s = source(p);
        if (s == 0) return ' ';
        const std::int32_t c = aln_.iconf(s, 1);
        // Confidences outside 0-9 print as '*', so each still takes exactly one column.
        return c >= 0 && c <= 9 ? static_cast<char>('0' + c) : '*';
      }));
    }
  }

  // Conservation of position p. With the block flag, entry k is compared
  // with entry k + D for every k whose partner exists.
  bool conserved(std::int32_t p) const
  {
    // In block mode, entry k is compared only with entry k + D, for k up to D. Example: five
    // entries and D 2 compare 1 with 3 and 2 with 4; entry 5 is never compared. With no pair at
    // all (nseq <= D, or D < 1) the column counts as conserved.
    if (settings_.block) {
      const std::int32_t d = settings_.block_size;
      if (d < 1) return true;
      for (std::int32_t k = 1; k <= d && k + d <= nseq_; ++k)
        if (cell(p, k) != cell(p, k + d)) return false;
      return true;
    }
    // Outside block mode, a column is conserved only when there are two or more entries, entry 1
    // holds a residue there (not a gap or break per notaa1), and every entry has the same
    // character.
    if (nseq_ < 2) return false;
    const char c = cell(p, 1);
    if (atom_residue_routines::notaa1(c, libs_)) return false;
    for (std::int32_t e = 2; e <= nseq_; ++e)
      if (cell(p, e) != c) return false;
    return true;
  }

  // The lengths and gap runs of entries 1 and 2 (of entry 1 alone when
  // there is no second).
  void write_gaps(std::int32_t npos)
  {
    // Message 315 does not stop the output: the summary still covers the first min(nseq, 2)
    // entries.
    if (nseq_ != 2) io_routines::wrtmsg(315, "wrpap", {.I = {nseq_}});
    emit("");
    const std::int32_t compared = std::min(nseq_, 2);
    for (std::int32_t e = 1; e <= compared; ++e) {
      std::int32_t residues = 0;
      // The length is the count of cells that notaa1 does not reject, so gaps and breaks are
      // excluded.
      for (std::int32_t p = 1; p <= npos; ++p) residues += atom_residue_routines::notaa1(cell(p, e), libs_) ? 0 : 1;
      emit_trimmed(" #LENGTH SEQ." + std::to_string(e) + " : " + string_routines::i_str(residues, 5));
    }
    if (npos < 1) return;
    for (std::int32_t e = 1; e <= compared; ++e) {
      const std::string label = " #GAP" + std::to_string(e) + " (i1,len): ";
      std::int32_t residues = 0, run = 0;
      // The loop runs one step past npos so that a run ending at the last position is still
      // flushed. Each run prints the residues before it and its length. Example: "AB--C-" prints
      // (2, 2) and then (3, 1).
      for (std::int32_t p = 1; p <= npos + 1; ++p) {
        if (p <= npos && atom_residue_routines::notaa1(cell(p, e), libs_)) {
          ++run;
          continue;
        }
        if (run > 0) {
          emit_trimmed(label + string_routines::i_str(residues, 5) + string_routines::i_str(run, 5));
          run = 0;
        }
        ++residues;
      }
    }
  }

  trv_file* fh_;
  const alignment& aln_;
  std::int32_t nseq_, ld_;
  std::span<const FixedText<1>> cells_;
  std::span<const float> alnacc_, prof_;
  const libraries& libs_;
  const block_settings& settings_;
  std::span<const std::int32_t> source_;
  optvar rows_;
  // Overwritten in the constructor from the longest code.
  std::int32_t width_ = 10;
};

// A residue number in the 5-column field; asterisks when it does not fit.
std::string number_field(std::int64_t number)
{
  // The sum is computed in 64 bits by the caller, so an offset near the int limit shows as "*****"
  // instead of wrapping.
  if (number < INT_MIN || number > INT_MAX) return std::string(5, '*');
  return string_routines::i_str(static_cast<int>(number), 5);
}

}  // namespace

void wrpap(trv_file* fh, const alignment& aln, std::int32_t nseq, std::int32_t ld, std::span<const FixedText<1>> cells,
           std::int32_t npos, std::span<const float> alnacc, std::span<const float> prof, const libraries& libs,
           const block_settings& settings, std::span<const std::int32_t> source_positions)
{
  // Construction parses the features and sizes the label column; write then lays out all blocks.
  block_writer writer(fh, aln, nseq, ld, cells, alnacc, prof, libs, settings, source_positions);
  writer.write(npos);
}

char newsegnam(std::string_view chain, std::string_view segid)
{
  // Example: segid "B" gives 'B'. An empty or blank segid with chain "A" gives '@', and a blank
  // chain then gives ' '.
  if (!segid.empty() && segid[0] != ' ') return segid[0];
  return rtrim_blanks(chain).empty() ? ' ' : '@';
}

void wrqnt(trv_file* fh, std::span<const std::int32_t> indices, std::span<const FixedText<1>> cells,
           std::int32_t nseq, std::int32_t ld, std::span<const sequence> seqs, std::int32_t npos,
           std::span<const alnsequence> entries, const libraries& libs)
{
  // Per-entry state kept across positions: the current chain in the entry's chain table, its
  // segment name, the number the first residue carries and the entry's last residue index.
  struct entry_state {
    std::int32_t chain = 1;
    char segment = ' ';
    std::int32_t offset = 1;
    std::int32_t last = 0;  // the entry's last residue
  };
  std::vector<entry_state> state(static_cast<std::size_t>(std::max(nseq, 0)));
  for (std::int32_t e = 1; e <= nseq; ++e) {
    const alnsequence& entry = entries[static_cast<std::size_t>(e - 1)];
    // All header lines come before any position line, and each is checked for a write error.
    io_routines::writelinef(fh, "MOL  " + std::string(memory_array::trim_blanks(text_of(entry.atom_file))) + ".msf");
    iserrorf_(fh);
  }
  for (std::int32_t e = 1; e <= nseq; ++e) {
    const sequence& seq = seqs[static_cast<std::size_t>(e - 1)];
    entry_state& s = state[static_cast<std::size_t>(e - 1)];
    s.segment = newsegnam(seq.rng_chain[0].padded(), seq.nseg >= 1 ? seq.segid(1).padded() : std::string_view());
    // The numbering offset is the start residue text read as an integer. If it is not a number,
    // message 314 is given and numbering starts at 1.
    if (string_routines::str_i(seq.rng_res[0].padded(), s.offset) != 0) {
      io_routines::wrtmsg(314, "wrqnt", {.S = {seq.rng_res[0].view()}});
      s.offset = 1;
    }
    // Without a chain table, the last residue is simply the residue count.
    s.last = seq.nseg >= 1 ? seq.iress2(seq.nseg) : seq.nres;
  }

  // Four 18-column slots per line, starting at column 7.
  constexpr std::size_t slot_columns[4] = {7, 25, 43, 61};
  for (std::int32_t j = 1; j <= npos; ++j) {
    // Each position gets one line per group of four entries, and each line opens with the position
    // in 4 columns.
    for (std::int32_t group = 0; group < nseq; group += 4) {
      std::string line(80, ' ');
      line.replace(0, 4, string_routines::i_str(j, 4));
      for (std::int32_t k = 0; k < 4 && group + k < nseq; ++k) {
        const std::int32_t e = group + k + 1;
        const std::size_t cell =
            static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(ld);
        // Index 0 or less means a gap or break and keeps the "*   *" slot.
        const std::int32_t r = indices[cell];
        std::string slot = "*   *";
        if (r > 0) {
          const sequence& seq = seqs[static_cast<std::size_t>(e - 1)];
          entry_state& s = state[static_cast<std::size_t>(e - 1)];
          std::string number;
          // The first and last residues print the range texts as given (at most 5 characters).
          // Others count from the offset. Example: start "10" and r 5 give 14.
          if (r == 1) {
            number = seq.rng_res[0].padded().substr(0, 5);
          } else if (r == s.last) {
            number = seq.rng_res[1].padded().substr(0, 5);
          } else {
            number = number_field(static_cast<std::int64_t>(s.offset) + r - 1);
          }
          // The number is trimmed, then padded back to 5, so it is left-aligned in its field.
          number = std::string(memory_array::trim_blanks(number));
          number.resize(5, ' ');
          // s.chain only moves forward, so it follows the right chain only while an entry's
          // residue indices grow with position. Each step renames the segment from that chain's
          // segid, with rng_chain[0] as the chain text.
          while (s.chain < seq.nseg && r > seq.iress2(s.chain)) {
            ++s.chain;
            s.segment = newsegnam(seq.rng_chain[0].padded(), seq.segid(s.chain).padded());
          }
          const FixedText<3> name = atom_residue_routines::chr2str(cells[cell][0], libs);
          // Example slot: "ALA A:14   ", the residue name, the segment name, a colon and the
          // 5-column number.
          slot = std::string(name.padded()) + " " + s.segment + ":" + number;
        }
        line.replace(slot_columns[k], slot.size(), slot);
      }
      // Trailing blanks from unused slots are dropped before writing.
      io_routines::writelinef(fh, memory_array::trim_blanks(line));
    }
  }
}

}  // namespace trv::write_alignment_module
