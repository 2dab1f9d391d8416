// Reading alignment files: the read command, the PIR and FASTA entry
// readers and the PIR header line.
#include "alignment/sequence/read_alignment_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/read_alignment_blocks.hpp"
#include "features/getdata_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace trv {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_space(std::string_view s)
{
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string_view ltrim_space(std::string_view s)
{
  std::size_t b = 0;
  while (b < s.size() && is_space(s[b])) ++b;
  return s.substr(b);
}

std::string_view text_of(const char* s) { return s ? std::string_view(s) : std::string_view(); }

}  // namespace

// ---- Entry and header lines --------------------------------------------------------

bool match_fixed(std::string_view code, std::string_view fixed) { return code == rtrim_blanks(fixed); }

int extract_align_code_(std::string_view line, bool fasta, std::span<const std::string_view> codes,
                        std::size_t start, int max_code_length, std::string& code)
{
  std::string_view text = line.substr(std::min<std::size_t>(fasta ? 1 : 4, line.size()));
  text = ltrim_space(text);
  text = text.substr(0, text.find_first_of(" \t"));
  if (max_code_length > 0 && text.size() > static_cast<std::size_t>(max_code_length)) {
    text = text.substr(0, static_cast<std::size_t>(max_code_length));
  }
  code.assign(text);
  for (std::size_t i = start; i < codes.size(); ++i)
    if (match_fixed(code, codes[i])) return static_cast<int>(i) + 1;
  return 0;
}

float get_float(std::string_view text)
{
  text = ltrim_space(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() || !std::isfinite(value)) return -1.0f;
  return value;
}

void check_prottyp(std::string_view code, std::string_view prottyp)
{
  std::string lower(prottyp);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return g_ascii_tolower(c); });
  if (lower.find("structure") != std::string::npos || lower.find("sequence") != std::string::npos) return;
  const std::string c(code), t(prottyp);
  trv_logwarning("check_prottyp",
                 "Alignment sequence %s protein type '%s'\n              does not contain 'sequence' or "
                 "'structure'; it will be treated as\n              a sequence without structure",
                 c.c_str(), t.c_str());
}

void parse_pir_comment_line_(sequence& seq, alnsequence& entry, std::string_view line, std::string_view code)
{
  std::vector<std::string_view> fields;
  for (std::size_t from = 0;;) {
    const std::size_t colon = line.find(':', from);
    fields.push_back(line.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  if (fields.size() != static_cast<std::size_t>(pir_header_fields)) {
    const std::string text(line);
    trv_logerror("parse_pir_comment_line", TRV_FILE_FORMAT_ERROR,
                 "Invalid PIR file header line: %s\nThere should be %d fields separated by colons, :\n"
                 "This line actually contains %d fields.",
                 text.c_str(), pir_header_fields, static_cast<int>(fields.size()));
    fail();
  }
  cstring_assign_from_fixed_(seq.prottyp, trim_space(fields[0]));
  check_prottyp(code, text_of(seq.prottyp));
  cstring_assign_from_fixed_(entry.atom_file, trim_space(fields[1]));
  seq.rng_res[0] = ltrim_space(fields[2]);
  seq.rng_chain[0] = ltrim_space(fields[3]);
  seq.rng_res[1] = ltrim_space(fields[4]);
  seq.rng_chain[1] = ltrim_space(fields[5]);
  cstring_assign_from_fixed_(seq.name, trim_space(fields[6]));
  cstring_assign_from_fixed_(seq.source, trim_space(fields[7]));
  seq.resolution = get_float(fields[8]);
  seq.rfactor = get_float(fields[9]);
}

void write_pir_comment_line_(trv_file* fh, const sequence& seq, const alnsequence& entry, std::string_view start_res,
                             std::string_view start_chain, std::string_view end_res, std::string_view end_chain)
{
  auto chain = [](std::string_view c) { return c.empty() ? std::string_view(" ") : c; };
  auto real = [](float value) {
    char buffer[G_ASCII_DTOSTR_BUF_SIZE];
    return std::string(g_ascii_formatd(buffer, sizeof buffer, "%5.2f", value));
  };
  std::string line;
  for (std::string_view part : {text_of(seq.prottyp), text_of(entry.atom_file), start_res, chain(start_chain),
                                end_res, chain(end_chain), text_of(seq.name), text_of(seq.source)}) {
    line += part;
    line += ':';
  }
  line += real(seq.resolution) + ":" + real(seq.rfactor) + "\n";
  int ierr = 0;
  if (!trv_file_write_buffer(fh, line.data(), line.size(), &ierr)) {
    if (fh->is_stream_handle()) {
      trv_logerror("write_pir_comment_line", TRV_IO_ERROR, "Error encountered on file write");
    }
    fail();
  }
}

namespace read_alignment_module {

namespace {

constexpr std::size_t sequence_chunk = 4096;
constexpr std::string_view all_formats = "PIR FASTA INSIGHT PAP PSS";
constexpr std::string_view entry_formats = "PIR FASTA";

// How reading a sequence line ended.
enum class seq_line { text, end_of_file, given_back };

// Reads the next sequence line whole into `text` through the fixed-buffer
// reader, piece by piece. In FASTA mode a line that ends the entry (it
// begins with ">" or "C;", or is empty) is given back to the file after
// its first piece, so the next top-level read sees it whole.
seq_line read_sequence_text(trv_file* fh, bool fasta, std::string& text)
{
  std::array<char, sequence_chunk> piece;
  std::size_t filled = 0;
  text.clear();
  if (!readlinef_(fh, std::span<char>(piece), false, filled)) return seq_line::end_of_file;
  for (;;) {
    const bool more = fh->partly_read;
    std::string_view part(piece.data(), filled);
    if (!more) part = rtrim_blanks(part);
    if (text.empty() && fasta) {
      const bool empty = part.find_first_not_of(" \t") == std::string_view::npos;
      if (part.starts_with(">") || part.starts_with("C;") || empty) {
        unreadlinef_(fh);
        return seq_line::given_back;
      }
    }
    text.append(part);
    if (!more) break;
    readlinef_(fh, std::span<char>(piece), false, filled);
  }
  std::replace(text.begin(), text.end(), '\t', ' ');
  return seq_line::text;
}

// The same outcome for a real file, the line read whole into reader.line
// through the growable-string reader (tabs as blanks). A line that ends a
// FASTA entry stays there as the next top-level line (reader.pending)
// instead of going back to the file; rdpir gives it back if it stops
// first. The handle's saved position, line count and flags end as the
// fixed-buffer reader leaves them.
seq_line read_file_sequence_text(trv_file* fh, entry_reader& reader, std::string_view& text)
{
  if (fh->fpos && std::fgetpos(fh->stream, fh->fpos.get()) != 0) {
    const int err = errno;
    trv_logerror("readlinef", TRV_IO_ERROR, "Unable to get file position: %s", g_strerror(err));
    fail();
  }
  const bool continued = fh->partly_read;
  const bool got = dstr_readline_(fh, reader.line, "readlinef");
  if (continued) --fh->line_number;
  fh->partly_read = false;
  fh->truncated = false;
  if (!got) return seq_line::end_of_file;
  text = std::string_view(reader.line->str, reader.line->len);
  // As there, only the first piece's characters can make a line empty.
  const bool empty = text.substr(0, sequence_chunk).find_first_not_of(" \t") == std::string_view::npos;
  if (reader.fasta && (text.starts_with(">") || text.starts_with("C;") || empty)) {
    reader.pending = true;
    return seq_line::given_back;
  }
  dstr_substab_(reader.line);
  return seq_line::text;
}

// Gives a held line back to the file.
void give_back_pending(trv_file* fh, entry_reader& reader)
{
  if (!reader.pending) return;
  reader.pending = false;
  unreadlinef_(fh);
}

// Grows the position capacity to hold p: the largest of p, 50 and twice
// the old capacity.
void hold_position(alignment& aln, std::int32_t p)
{
  if (p <= aln.maxaln) return;
  aln.maxaln = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::max<std::int64_t>({p, 50, 2 * static_cast<std::int64_t>(aln.maxaln)}), INT32_MAX));
  alloc_routines::amaxalignment(aln);
}

// Grows the entry capacity to hold w: max(w, 3c/2) + 30.
void hold_entry(alignment& aln, std::int32_t w)
{
  if (w <= aln.maxseq) return;
  const std::int64_t grown = std::max<std::int64_t>(w, 3 * static_cast<std::int64_t>(aln.maxseq) / 2) + 30;
  aln.maxseq = static_cast<std::int32_t>(std::min<std::int64_t>(grown, INT32_MAX));
  alloc_routines::amaxalignment(aln);
}

// Sizes the entry and position capacities once for a read of every entry
// of a file. A first pass over the rest of the file counts the lines that
// begin with ">" and bounds each entry's length by the characters of the
// lines after its header (after its description line in PIR), so that the
// read itself does not grow the position x entry arrays: each growth
// copies and clears all of them. Files only (a stream handle cannot go
// back), at the start of a line; the read starts where the pass started.
void size_for_all_entries(trv_file* fh, alignment& aln, bool fasta)
{
  if (fh->is_stream_handle() || fh->partly_read) return;
  std::fpos_t* start = getposf_(fh);
  std::FILE* f = fh->stream;
  std::int64_t entries = 0, longest = 0, current = 0;
  bool line_start = true, header = false;
  int skip_lines = 0;  // description lines still to pass in PIR
  std::array<char, 65536> block;
  for (;;) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), f);
    const char* const end = block.data() + n;
    for (const char* q = block.data(); q < end;) {
      // A run of characters up to the next line end (or the block's end).
      const char* stop = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
      if (stop == nullptr) stop = end;
      if (const void* cr = std::memchr(q, '\r', static_cast<std::size_t>(stop - q)))
        stop = static_cast<const char*>(cr);
      if (stop > q) {
        if (line_start && *q == '>') {
          ++entries;
          longest = std::max(longest, current);
          current = 0;
          header = true;
          skip_lines = fasta ? 0 : 1;
        } else if (!header && skip_lines == 0) {
          current += stop - q;
        }
        line_start = false;
      }
      if (stop == end) break;
      if (!line_start && !header && skip_lines > 0) --skip_lines;
      line_start = true;
      header = false;
      q = stop + 1;
    }
    if (n < block.size()) break;
  }
  std::clearerr(f);
  setposf_(fh, start);
  longest = std::max(longest, current);
  if (entries == 0) return;
  const std::int64_t want_entries = std::min<std::int64_t>(aln.nseq + entries, INT32_MAX);
  const std::int64_t want_positions = std::min<std::int64_t>(std::max<std::int64_t>(aln.naln, longest), INT32_MAX);
  if (want_entries <= aln.maxseq && want_positions <= aln.maxaln) return;
  aln.maxseq = std::max(aln.maxseq, static_cast<std::int32_t>(want_entries));
  aln.maxaln = std::max(aln.maxaln, static_cast<std::int32_t>(want_positions));
  alloc_routines::amaxalignment(aln);
}

// Appends a comment line, cut to 80 characters.
void add_comment(alignment& aln, std::string_view line)
{
  ++aln.ncomment;
  if (aln.ncomment > aln.maxcomment) {
    aln.maxcomment = std::max({aln.ncomment, 20, 2 * aln.maxcomment});
    alloc_routines::amaxalignment(aln);
  }
  aln.comment(aln.ncomment) = line.substr(0, std::min<std::size_t>(80, line.size()));
}

void set_fasta_defaults(sequence& seq, alnsequence& entry)
{
  cstring_assign_from_fixed_(seq.prottyp, "sequence");
  cstring_assign_from_fixed_(entry.atom_file, "");
  cstring_assign_from_fixed_(seq.name, "");
  cstring_assign_from_fixed_(seq.source, "");
  for (int k = 0; k < 2; ++k) {
    seq.rng_res[k].clear();
    seq.rng_chain[k].clear();
  }
  seq.resolution = -1.0f;
  seq.rfactor = -1.0f;
}

std::string_view cut(std::string_view text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

// Sets nseq after the entry reader: the entries counted in one-entry mode,
// else at least the length of the code list.
void count_entries(alignment& aln, const entry_reader& reader, std::size_t ncodes)
{
  aln.nseq = reader.one_entry ? reader.counter : std::max(reader.counter, static_cast<std::int32_t>(ncodes));
  if (aln.nseq > aln.maxseq) alloc_routines::amaxalignment(aln);
}

// Step 5 of the completion: a requested entry the file did not hold is a
// copy of the entry of the same code, or message 373.
void copy_requested_entry(alignment& aln, std::int32_t e, std::string_view code)
{
  const std::int32_t f = code.empty() ? 0 : compare_routines::find_aln_code(code, aln);
  if (f == 0 || f == e) io_routines::wrtmsg_fail(373, "read_alignment", {.I = {e}, .S = {code}});
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    aln.ialn(p, e) = aln.ialn(p, f);
    aln.caln(p, e) = aln.caln(p, f);
  }
  sequence& to = aln.seq(e);
  const sequence& from = aln.seq(f);
  to.resolution = from.resolution;
  to.rfactor = from.rfactor;
  cstring_assign_(to.prottyp, from.prottyp);
  cstring_assign_(to.name, from.name);
  cstring_assign_(to.source, from.source);
  for (int k = 0; k < 2; ++k) {
    to.rng_res[k] = from.rng_res[k];
    to.rng_chain[k] = from.rng_chain[k];
  }
  cstring_assign_(aln.alnseq(e).code, aln.alnseq(f).code);
  cstring_assign_(aln.alnseq(e).atom_file, aln.alnseq(f).atom_file);
  aln.alnseq(e).filled = true;
}

// Step 9: every character of every entry but "_fix_pos" against the
// residue library.
void check_characters(const alignment& aln, const libraries& libs)
{
  const char gap = residues_common::gap1;
  std::array<int, 256> type_of{};
  for (int c = 0; c < 256; ++c)
    type_of[static_cast<std::size_t>(c)] = atom_residue_routines::ichr2int(static_cast<char>(c), libs);
  for (std::int32_t e = 1; e <= aln.nseq; ++e) {
    if (cstring_equal_(aln.alnseq(e).code, "_fix_pos")) continue;
    for (std::int32_t p = 1; p <= aln.naln; ++p) {
      const char c = aln.caln(p, e)[0];
      const int t = type_of[static_cast<unsigned char>(c)];
      const std::string_view s(&c, 1);
      if (t >= 21 && c != gap) {
        io_routines::wrtmsg(374, "read_alignment", {.I = {p, e}, .S = {s}});
      } else if (t < 1) {
        io_routines::wrtmsg_fail(375, "read_alignment", {.I = {p, e}, .S = {s}});
      }
    }
  }
}

// The block layouts take a blank for a residue, which the character check
// refuses; a column that every entry leaves blank would instead be removed
// with the empty positions and leave a hole in its entries' residue
// numbers, so the new entries' blank residues are refused before that,
// with the residue data complete as after the character check.
void refuse_blank_residues(alignment& aln, std::int32_t old_nseq, const libraries& libs)
{
  for (std::int32_t e = old_nseq + 1; e <= aln.nseq; ++e)
    for (std::int32_t p = 1; p <= aln.naln; ++p)
      if (aln.ialn(p, e) > 0 && aln.caln(p, e)[0] == ' ') {
        compare_routines::ninvtyp(aln, aln.nseq, libs);
        io_routines::wrtmsg_fail(375, "read_alignment", {.I = {p, e}, .S = {std::string_view(" ")}});
      }
}

// The body of both entry points.
bool read_alignment_body(trv_file* fh, std::span<const std::string_view> codes, alignment& aln, const io_data& io,
                         libraries& libs, const internal_settings& settings, bool internal)
{
  if (!internal && codes.empty()) io_routines::wrtmsg_fail(584, "read_alignment");
  optvar format;
  optvar_routines::read_optvar(settings.format_limited ? entry_formats : all_formats, settings.format, format,
                               "ALIGNMENT_FORMAT", false, false);
  const bool fasta = optvar_routines::have_opt(format, "FASTA");
  const std::int32_t old_nseq = aln.nseq;
  bool end_of_file = false;
  if (fasta || optvar_routines::have_opt(format, "PIR")) {
    end_of_file = rdpir(fh, aln, codes, settings.type_filter, io, fasta, libs, true, settings.alternate, 0);
  } else if (optvar_routines::have_opt(format, "PSS")) {
    read_prediction(fh, aln, codes);
  } else {
    rdpap(fh, aln, codes, optvar_routines::have_opt(format, "INSIGHT"), libs);
    compare_routines::defaln(true, "structureX", aln, old_nseq + 1, settings.atom_files);
  }

  for (std::int32_t e = old_nseq + 1; e <= aln.nseq; ++e) aln.struc(e).lookup_flag = true;
  for (std::int32_t e = old_nseq + 1; e <= aln.nseq; ++e) {
    if (aln.alnseq(e).filled) continue;
    copy_requested_entry(aln, e, static_cast<std::size_t>(e) <= codes.size() ? codes[e - 1] : std::string_view());
  }
  compare_routines::defseg(aln, aln.nseq, old_nseq + 1);
  compare_routines::clean_breaks(aln, aln.nseq);
  if (settings.remove_gaps) {
    refuse_blank_residues(aln, old_nseq, libs);
    compare_routines::rmempty(aln, aln.maxaln, aln.nseq);
    if (settings.remove_gaps2) compare_routines::rm2empty(aln, aln.maxaln, aln.nseq);
  }
  {
    // The residue types of the new entries come in bulk when they are many.
    const memory_array::bulk_storage bulk(static_cast<std::size_t>(std::max(aln.nseq - old_nseq, 0)) *
                                          static_cast<std::size_t>(aln.naln) * sizeof(std::int32_t));
    compare_routines::ninvtyp(aln, aln.nseq, libs);
  }
  check_characters(aln, libs);
  if (!internal) compare_routines::descaln(io_routines::get_filename(fh), aln);
  return end_of_file;
}

}  // namespace

std::string_view first_requested(std::span<const std::string_view> codes, std::int32_t nseq)
{
  if (nseq >= 0 && static_cast<std::size_t>(nseq) < codes.size()) return codes[static_cast<std::size_t>(nseq)];
  if (codes.size() == 1 && codes[0] == one_entry_marker) return one_entry_marker;
  return {};
}

void read_alignment_line(trv_file* fh, alignment& aln, libraries& libs, const io_data& io,
                         std::span<const std::string_view> codes, entry_reader& reader)
{
  reader.end_of_file = false;
  reader.done = false;
  if (reader.pending) {
    reader.pending = false;
    ++fh->line_number;  // counted as a line read again
  } else if (!dstr_readline_(fh, reader.line)) {
    reader.end_of_file = true;
    return;
  }
  dstr_substab_(reader.line);
  const std::string_view line(reader.line->str, reader.line->len);

  if (line.starts_with("C;") || line.starts_with("R;")) {
    if (reader.keep_comments) add_comment(aln, line);
    return;
  }
  if (reader.fasta ? !line.starts_with(">") : !line.starts_with(">P1;")) return;

  std::string code;
  std::int32_t w = extract_align_code_(line, reader.fasta, codes, static_cast<std::size_t>(std::max(aln.nseq, 0)),
                                       reader.max_code_length, code);
  if (w == 0) {
    if (!reader.one_entry && !reader.all) return;
    w = reader.counter + 1;
  }
  hold_entry(aln, w);
  sequence& seq = aln.seq(w);
  alnsequence& entry = aln.alnseq(w);
  if (entry.filled) {
    io_routines::wrtmsg(230, "read_alignment_line", {.S = {cut(code, 40)}});
    return;
  }

  if (reader.fasta) {
    set_fasta_defaults(seq, entry);
  } else {
    if (!dstr_readline_(fh, reader.line)) {
      const std::string file = io_routines::get_filename(fh);
      io_routines::wrtmsg_fail(261, "read_alignment_line", {.S = {file}});
    }
    dstr_substab_(reader.line);
    const std::string_view header(reader.line->str, reader.line->len);
    parse_pir_comment_line_(seq, entry, header, code);
    const std::string_view prottyp = trim_space(text_of(seq.prottyp));
    if (reader.type_filter.find('@') == std::string_view::npos &&
        string_routines::indexw(reader.type_filter, prottyp) == 0) {
      return;
    }
    if (getdata_routines::sequence_has_structure(seq) && cstring_length_(entry.atom_file) == 0) {
      io_routines::wrtmsg_fail(372, "read_alignment_line", {.S = {cut(code, 40), cut(header, 80)}});
    }
  }

  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    aln.ialn(p, w) = 0;
    aln.caln(p, w)[0] = residues_common::gap1;
  }
  cstring_assign_from_fixed_(entry.code, code);
  ++reader.counter;
  read_sequence(fh, aln, libs, io, w, reader);

  reader.done = reader.one_entry ||
                (!reader.all && static_cast<std::size_t>(reader.counter) == codes.size());
}

void read_sequence(trv_file* fh, alignment& aln, libraries& libs, const io_data& io, std::int32_t w,
                   entry_reader& reader)
{
  // Which characters count as residues: all but blanks, gaps and breaks
  // (again when an atom-file step has added residue types).
  std::array<bool, 256>& residue = reader.residue;
  if (reader.residue_types != libs.nrestyp) {
    for (int c = 0; c < 256; ++c) {
      residue[static_cast<std::size_t>(c)] = c != ' ' && !atom_residue_routines::notaa1(static_cast<char>(c), libs);
    }
    reader.residue_types = libs.nrestyp;
  }

  const std::int32_t old_length = aln.naln;
  std::int32_t p = 0, r = 0;
  bool star = false, from_atoms = false;
  const bool whole_lines = !fh->is_stream_handle();
  std::string stream_text;
  std::string_view text;
  atom_residues atoms;
  while (reader.fasta || !star) {
    seq_line got = seq_line::text;
    if (whole_lines) {
      got = read_file_sequence_text(fh, reader, text);
    } else {
      got = read_sequence_text(fh, reader.fasta, stream_text);
      text = stream_text;
    }
    if (got == seq_line::given_back) break;
    if (got == seq_line::end_of_file) {
      if (reader.fasta) {
        reader.end_of_file = true;  // the entry ends with the file
        break;
      }
      const std::string file = io_routines::get_filename(fh);
      io_routines::wrtmsg_fail(672, "read_sequence", {.S = {file}});
    }
    if (r == 0 && text.starts_with("*")) {
      get_seq_from_pdb(aln, w, atoms, libs, io);
      from_atoms = true;
      break;
    }
    const int last_printing = string_routines::lenr(text);
    star = last_printing > 0 && text[static_cast<std::size_t>(last_printing) - 1] == '*';
    const std::size_t take = star ? static_cast<std::size_t>(last_printing) - 1 : rtrim_blanks(text).size();
    hold_position(aln, p + static_cast<std::int32_t>(take));
    std::int32_t* index = &aln.ialn(1, w);
    FixedText<1>* chars = &aln.caln(1, w);
    for (std::size_t i = 0; i < take; ++i) {
      const char c = text[i];
      chars[p][0] = c;
      index[p] = residue[static_cast<unsigned char>(c)] ? ++r : 0;
      ++p;
    }
  }

  if (!from_atoms && r > 0) get_range_from_pdb(aln, libs, io, atoms, w, reader.alternate);
  const std::int32_t length = from_atoms ? aln.naln : p;
  if (length > old_length) {
    for (std::int32_t e = 1; e <= aln.nseq; ++e) {
      if (e == w) continue;
      for (std::int32_t q = old_length + 1; q <= length; ++q) {
        aln.ialn(q, e) = 0;
        aln.caln(q, e)[0] = residues_common::gap1;
      }
    }
    aln.naln = length;
  }
  aln.alnseq(w).filled = true;
}

bool rdpir(trv_file* fh, alignment& aln, std::span<const std::string_view> codes, std::string_view type_filter,
           const io_data& io, bool fasta, libraries& libs, bool keep_comments, bool alternate, int max_code_length)
{
  entry_reader reader;
  reader.keep_comments = keep_comments;
  reader.fasta = fasta;
  reader.alternate = alternate;
  reader.max_code_length = max_code_length;
  reader.type_filter = type_filter;
  reader.one_entry = first_requested(codes, aln.nseq) == one_entry_marker;
  const std::size_t first = std::min(codes.size(), static_cast<std::size_t>(std::max(aln.nseq, 0)));
  reader.all = string_routines::ifind5word("all", codes.subspan(first)) > 0;
  if (reader.all && !reader.one_entry) size_for_all_entries(fh, aln, fasta);
  for (std::int32_t e = aln.nseq + 1; e <= aln.maxseq; ++e) aln.alnseq(e).filled = false;
  reader.counter = aln.nseq;

  try {
    while (!reader.end_of_file && !reader.done) read_alignment_line(fh, aln, libs, io, codes, reader);
    give_back_pending(fh, reader);
  } catch (const Failure&) {
    count_entries(aln, reader, codes.size());
    give_back_pending(fh, reader);
    throw;
  }
  count_entries(aln, reader, codes.size());
  return reader.end_of_file;
}

bool read_alignment(trv_file* fh, std::span<const std::string_view> codes, std::span<const std::string_view> atom_files,
                    alignment& aln, const io_data& io, bool remove_gaps, std::string_view format, libraries& libs,
                    bool alternate)
{
  const internal_settings settings{.remove_gaps = remove_gaps,
                                   .format = format,
                                   .atom_files = atom_files,
                                   .alternate = alternate};
  return read_alignment_body(fh, codes, aln, io, libs, settings, false);
}

bool read_alignment_internal(trv_file* fh, std::span<const std::string_view> codes, alignment& aln,
                             const io_data& io, libraries& libs, const internal_settings& settings)
{
  return read_alignment_body(fh, codes, aln, io, libs, settings, true);
}

}  // namespace read_alignment_module
}  // namespace trv
