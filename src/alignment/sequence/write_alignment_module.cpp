// Writing alignments: the write command with its scratch copy and the
// PIR and FASTA writer.
#include "alignment/sequence/write_alignment_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "objects/memory_array.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace trv::write_alignment_module {

namespace {

// The only words read_optvar accepts for ALIGNMENT_FORMAT.
constexpr std::string_view format_words = "PIR FASTA QUANTA INSIGHT PAP";
constexpr std::int32_t line_positions = 75;

std::string_view text_of(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Inserts a gap column at position p of the copy (every entry, the
// per-position values and the reverse index follow); the alignment's
// capacity grows by 20 when the copy is full.
void insert_column(alignment& aln, aln_copy& copy, std::int32_t p)
{
  const std::int32_t nseq = aln.nseq;
  // When the copy is full, the alignment grows to length + 20 positions first. The copy is then
  // resized to match while keeping its contents, so both share the same ld.
  if (copy.length >= aln.maxaln) {
    aln.maxaln = copy.length + 20;
    alloc_routines::amaxalignment(aln);
    alloc_aln2(copy, aln.maxaln, nseq);
  }
  const char gap = residues_common::gap1;
  for (std::int32_t e = 1; e <= nseq; ++e) {
    // Cells are shifted from the end downward so that no cell is overwritten before it has moved.
    for (std::int32_t q = copy.length; q >= p; --q) {
      copy.caln2(q + 1, e) = copy.caln2(q, e);
      copy.ialn2(q + 1, e) = copy.ialn2(q, e);
    }
    // Residues are walked from the last one back. Unaligned ones (0) are skipped, and the walk
    // stops at the first residue placed before p, since earlier residues sit at earlier positions.
    // Example: with p 5, a residue at 7 moves to 8, and one at 4 ends the loop.
    for (std::int32_t r = std::min(aln.seq(e).nres, copy.invaln2.extent(1)); r >= 1; --r) {
      std::int32_t& q = copy.invaln2(r, e);
      if (q == 0) continue;
      if (q < p) break;
      ++q;
    }
    copy.caln2(p, e)[0] = gap;
    copy.ialn2(p, e) = 0;
  }
  // The new column keeps copies of the old column p's values; make_copy_with_breaks zeroes them
  // afterwards.
  for (std::int32_t q = copy.length; q >= p; --q) {
    for (std::int32_t k = 1; k <= 4; ++k) copy.prof2(q + 1, k) = copy.prof2(q, k);
    copy.alnacc2(q + 1) = copy.alnacc2(q);
  }
  // Keeps `source` aligned with the shifted positions, with 0 marking the inserted column.
  copy.source.insert(copy.source.begin() + (p - 1), 0);
  ++copy.length;
}

// Sequence lines of one entry: 75 characters a line, PIR's last line
// ending in "*".
void write_sequence_lines(trv_file* fh, std::span<const FixedText<1>> cells, std::int32_t ld, std::int32_t e,
                          std::int32_t npos, bool fasta)
{
  std::string line;
  const std::size_t column = static_cast<std::size_t>(e - 1) * static_cast<std::size_t>(ld);
  // Example: npos 160 gives lines for 1-75, 76-150 and 151-160, the last followed by '*' in PIR.
  // With npos below 1 no line is written.
  for (std::int32_t first = 1; first <= npos; first += line_positions) {
    const std::int32_t last = std::min(npos, first + line_positions - 1);
    line.clear();
    for (std::int32_t p = first; p <= last; ++p) line += cells[column + static_cast<std::size_t>(p - 1)][0];
    if (!fasta && last == npos) line += '*';
    io_routines::writelinef(fh, line);
  }
}

}  // namespace

void alloc_aln2(aln_copy& copy, std::int32_t capacity, std::int32_t nseq)
{
  constexpr std::string_view routine = "alloc_aln2";
  memory_array::alloc2int(copy.ialn2, 1, capacity, 1, nseq, true, routine, "ialn2");
  memory_array::alloc2int(copy.invaln2, 1, capacity, 1, nseq, true, routine, "invaln2");
  memory_array::alloc1real(copy.alnacc2, 1, capacity, true, routine, "alnacc2");
  memory_array::alloc2real(copy.prof2, 1, capacity, 1, 4, true, routine, "prof2");
  memory_array::alloc2chr<1>(copy.caln2, 1, capacity, 1, nseq, true, routine, "caln2");
}

void make_copy_with_breaks(alignment& aln, aln_copy& copy)
{
  const std::int32_t nseq = aln.nseq;
  // The whole capacity is copied, not just naln positions, so cells past the length carry over
  // unchanged.
  alloc_aln2(copy, aln.maxaln, nseq);
  for (std::int32_t e = 1; e <= nseq; ++e) {
    for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
      copy.ialn2(p, e) = aln.ialn(p, e);
      copy.caln2(p, e) = aln.caln(p, e);
    }
  }
  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    copy.alnacc2(p) = aln.alnacc(p);
    for (std::int32_t k = 1; k <= 4; ++k) copy.prof2(p, k) = aln.prof(p, k);
  }
  copy.length = aln.naln;
  copy.source.resize(static_cast<std::size_t>(aln.naln));
  // Before any insertion, every position maps to itself.
  for (std::int32_t p = 1; p <= aln.naln; ++p) copy.source[static_cast<std::size_t>(p - 1)] = p;
  // invaln2 is built from ialn2, so the chain-end lookups below find each residue's position in
  // the copy.
  compare_routines::ninvtyp2(copy.ialn2, aln.maxaln, copy.invaln2, copy.length, nseq);

  const char gap = residues_common::gap1, brk = residues_common::brk1;
  for (std::int32_t e = 1; e <= nseq; ++e) {
    const sequence& seq = aln.seq(e);
    // Chain ends are taken from every chain but the last. The break goes in the column after the
    // chain's last residue, and that residue must be aligned.
    for (std::int32_t c = 1; c < seq.nseg; ++c) {
      const std::int32_t r = seq.iress2(c);
      if (r < 1 || r > copy.invaln2.extent(1) || copy.invaln2(r, e) < 1) continue;
      const std::int32_t p = copy.invaln2(r, e) + 1;
      if (p > copy.length) continue;  // nothing of a later chain follows
      // If the next column holds a residue, a fresh column is inserted, which puts a gap in every
      // other entry. Example: residue 50 ends a chain at position 60 and residue 51 sits at 61. A
      // column is inserted at 61, residue 51 moves to 62, and 61 becomes the break.
      if (copy.caln2(p, e)[0] != gap) insert_column(aln, copy, p);
      copy.caln2(p, e)[0] = brk;
      copy.ialn2(p, e) = 0;
      for (std::int32_t k = 1; k <= 4; ++k) copy.prof2(p, k) = 0.0f;
      copy.alnacc2(p) = 0.0f;
    }
  }
}

void write_alignment(trv_file* fh, std::string_view format, alignment& aln, bool block, std::int32_t block_size,
                     std::string_view features, const libraries& libs)
{
  optvar chosen;
  optvar_routines::read_optvar(format_words, format, chosen, "ALIGNMENT_FORMAT", false, false);
  if (aln.nseq < 1) io_routines::wrtmsg_fail(587, "write_alignment");

  aln_copy copy;
  make_copy_with_breaks(aln, copy);
  // ld is read after the copy is built: inserting break columns can raise aln.maxaln, and the
  // copy's arrays follow that capacity.
  const std::int32_t ld = aln.maxaln;
  if (optvar_routines::have_opt(chosen, "PIR") || optvar_routines::have_opt(chosen, "FASTA")) {
    std::vector<std::string_view> comments;
    for (std::int32_t k = 1; k <= aln.ncomment; ++k) comments.push_back(aln.comment(k).padded());
    // PIR and FASTA share one writer, and FASTA wins when the word is given. Comments are passed
    // untrimmed because wrpir trims them itself.
    wrpir(fh, copy.caln2.elements(), ld, aln.nseq, copy.length, aln.alnseq.elements(), aln.seq.elements(), comments,
          optvar_routines::have_opt(chosen, "FASTA"));
  } else if (optvar_routines::have_opt(chosen, "QUANTA")) {
    wrqnt(fh, copy.ialn2.elements(), copy.caln2.elements(), aln.nseq, ld, aln.seq.elements(), copy.length,
          aln.alnseq.elements(), libs);
  } else {
    const block_settings settings{.block = block,
                                  .block_size = block_size,
                                  .features = features,
                                  .insight = optvar_routines::have_opt(chosen, "INSIGHT")};
    // Every format other than PIR, FASTA and QUANTA reaches the block writer. copy.source lets
    // predictions follow the original positions across inserted break columns.
    wrpap(fh, aln, aln.nseq, ld, copy.caln2.elements(), copy.length, copy.alnacc2.elements(), copy.prof2.elements(),
          libs, settings, copy.source);
  }
}

void wrpir(trv_file* fh, std::span<const FixedText<1>> cells, std::int32_t ld, std::int32_t nseq, std::int32_t npos,
           std::span<const alnsequence> entries, std::span<const sequence> seqs,
           std::span<const std::string_view> comments, bool fasta)
{
  if (!fasta) {
    for (std::string_view line : comments) io_routines::writelinef(fh, memory_array::trim_blanks(line));
  }
  for (std::int32_t e = 1; e <= nseq; ++e) {
    const alnsequence& entry = entries[static_cast<std::size_t>(e - 1)];
    // The code is written as stored, not cut to 40 characters as in the block layouts.
    const std::string code(text_of(entry.code));
    if (fasta) {
      io_routines::writelinef(fh, ">" + code);
    } else {
      const sequence& seq = seqs[static_cast<std::size_t>(e - 1)];
      io_routines::writelinef(fh, "");
      io_routines::writelinef(fh, ">P1;" + code);
      write_pir_comment_line_(fh, seq, entry, seq.rng_res[0].view(), seq.rng_chain[0].view(), seq.rng_res[1].view(),
                              seq.rng_chain[1].view());
    }
    // A write error is checked once per entry, after its header lines and before its sequence
    // lines.
    iserrorf_(fh);
    write_sequence_lines(fh, cells, ld, e, npos, fasta);
  }
}

}  // namespace trv::write_alignment_module
