// The sequence-database read command and its pieces.
#include "seqdb/read_sequence_db_module.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "features/getdata_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/seqdb_report.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trv::read_sequence_db_module {

namespace {

constexpr std::string_view maxchn = "MAXCHN";

// Stores code number n of a code reader, with 416 for a code longer than
// the field.
void store_listed_code(sequence_db_window& window, std::int32_t n, std::string_view code, std::string_view routine)
{
  if (window.nchains > window.maxchains)
    io_routines::wrtmsg_fail(223, routine, {.I = {window.nchains, window.maxchains}, .S = {maxchn}});
  window.codep(n) = code;
  if (code.size() > static_cast<std::size_t>(seqdb_code_length)) {
    io_routines::wrtmsg(416, routine,
                        {.I = {static_cast<int>(std::min<std::size_t>(code.size(), INT32_MAX)), seqdb_code_length},
                         .S = {window.codep(n).view()}});
  }
}

// Grows the window's residues to hold `need`, keeping them, by the rule of
// the text reader: the largest of 200 x the listed chains, 5000, the need
// plus one and one and a half times the old capacity.
void grow_text_residues(sequence_db_window& window, std::int64_t need, std::int32_t listed)
{
  if (window.maxresidues >= need) return;
  const std::int64_t old = window.maxresidues;
  const std::int64_t want =
      std::max({std::int64_t{200} * listed, std::int64_t{5000}, need + 1, old * 3 / 2});
  const std::int64_t saved_count = window.nresidues;
  window.nresidues = want;
  try {
    alloc_routines::amaxsequence_db_window(window, true, alloc_failure::report);
  } catch (const Failure&) {
    window.nresidues = saved_count;
    throw;
  }
  window.nresidues = saved_count;
}

void log_read_summary(std::string_view file, std::string_view format, std::string_view chains_list, bool clean,
                   std::int32_t shortest, std::int32_t longest, const sequence_db& db)
{
  using log_routines::logout;
  using seqdb_report::int12;
  logout("\nSEQ_DATABASE_FILE         : " + std::string(rtrim_blanks(file)));
  logout("SEQ_DATABASE_FORMAT       : " + std::string(rtrim_blanks(format)));
  logout("CHAINS_LIST               : " + std::string(rtrim_blanks(chains_list)));
  logout(std::string("CLEAN_SEQUENCES           : ") + "           " + (clean ? "T" : "F"));
  logout("MINMAX_DB_SEQ_LEN         : " + int12(shortest) + int12(longest));
  seqdb_report::log_database_counts(db);
}

// A FASTA file read in "all" mode entry by entry in one sweep, giving
// exactly what the entry reader gives for each entry when the file is
// plain: every header is ">" and a code of 1 to 40 characters (none a
// blank, control character or byte 255, and not the word "all") up to
// the end of the line or a blank, no sequence line asks for an atom file
// ("*" before any residue), and every entry has characters. Anything else
// clears `plain`, and the caller reads the file the general way. As in the
// entry reader, a line starting ">" opens the next entry, and an empty
// line (blanks and tabs over its first 4,096 characters) or a "C;" line
// ends the entry, the lines after it up to the next header being skipped.
class plain_fasta_entries {
public:
  plain_fasta_entries(trv_file* fh, const libraries& libs) : lines_(fh->stream)
  {
    for (int c = 0; c < 256; ++c) {
      const char ch = c == '\t' ? ' ' : static_cast<char>(c);
      type_[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(atom_residue_routines::ichr2int(ch, libs));
      residue_[static_cast<std::size_t>(c)] = ch != ' ' && !atom_residue_routines::notaa1(ch, libs);
    }
  }

  bool plain = true;

  // The next entry: its code and its length, and unless `types` is null
  // its residue types, one byte a character, stored from `types` on; more
  // than `room` of them clears `plain`. False at the end of the file or
  // when the file is found not plain (also on a read error: the general
  // reader then reports it).
  bool next(std::string& code, std::int8_t* types, std::int64_t room, std::int64_t& length)
  {
    std::string_view line;
    if (!have_header_) {
      for (;;) {
        if (!lines_.next(line)) {
          plain = plain && !lines_.failed;
          return false;
        }
        if (line.starts_with(">")) break;
      }
    } else {
      line = lines_.current();
    }
    have_header_ = false;
    line.remove_prefix(1);
    const std::string_view word = line.substr(0, line.find(' '));
    if (!plain_code(word)) return plain = false;
    code.assign(word);
    length = 0;
    bool residues_seen = false;
    while (lines_.next(line)) {
      if (line.starts_with(">")) {
        have_header_ = true;
        break;
      }
      const std::string_view first = line.substr(0, std::min<std::size_t>(line.size(), 4096));
      if (line.starts_with("C;") || first.find_first_not_of(" \t") == std::string_view::npos) break;
      if (!residues_seen && line.starts_with("*")) return plain = false;
      if (std::memchr(line.data(), '\t', line.size())) lines_.untab();
      const int last_printing = string_routines::lenr(line);
      const bool star = last_printing > 0 && line[static_cast<std::size_t>(last_printing) - 1] == '*';
      const std::size_t take = star ? static_cast<std::size_t>(last_printing) - 1 : rtrim_blanks(line).size();
      for (std::size_t i = 0; i < take && !residues_seen; ++i)
        residues_seen = residue_[static_cast<unsigned char>(line[i])];
      if (types) {
        if (length + static_cast<std::int64_t>(take) > room) return plain = false;
        std::int8_t* out = types + length;
        for (std::size_t i = 0; i < take; ++i) out[i] = type_[static_cast<unsigned char>(line[i])];
      }
      length += static_cast<std::int64_t>(take);
    }
    if (lines_.failed || length < 1 || length > INT32_MAX) return plain = false;
    return true;
  }

private:
  // The lines of a real file, read in large blocks: a line ends at LF, CR
  // or CR LF, as for the file layer's line reader.
  class block_lines {
  public:
    explicit block_lines(std::FILE* f) : f_(f), buffer_(std::size_t{1} << 20) {}
    bool failed = false;

    bool next(std::string_view& line)
    {
      for (;;) {
        char* from = buffer_.data() + pos_;
        const std::size_t available = end_ - pos_;
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', available));
        std::size_t n = lf ? static_cast<std::size_t>(lf - from) : available;
        const char* cr = static_cast<const char*>(std::memchr(from, '\r', n));
        if (cr) n = static_cast<std::size_t>(cr - from);
        const bool ended = lf || cr;
        // A CR at the end of the data may be followed by an LF not read yet.
        if ((ended && !(cr && pos_ + n + 1 == end_)) || at_end_) {
          if (!ended && available == 0) return false;
          start_ = pos_;
          length_ = n;
          pos_ += n;
          if (ended) {
            ++pos_;
            if (cr && pos_ < end_ && buffer_[pos_] == '\n') ++pos_;
          }
          line = current();
          return true;
        }
        refill();
      }
    }
    std::string_view current() const { return {buffer_.data() + start_, length_}; }
    // Tabs of the current line to blanks.
    void untab() { std::replace(buffer_.data() + start_, buffer_.data() + start_ + length_, '\t', ' '); }

  private:
    void refill()
    {
      const std::size_t kept = end_ - pos_;
      std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
      pos_ = 0;
      end_ = kept;
      if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
      const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, f_);
      end_ += got;
      if (got == 0) {
        at_end_ = true;
        failed = std::ferror(f_) != 0;
      }
    }

    std::FILE* f_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, end_ = 0, start_ = 0, length_ = 0;
    bool at_end_ = false;
  };

  static bool plain_code(std::string_view word)
  {
    if (word.empty() || word.size() > static_cast<std::size_t>(seqdb_code_length)) return false;
    for (const char c : word) {
      const auto u = static_cast<unsigned char>(c);
      if (u <= 32 || u == 255) return false;
    }
    return !(word.size() == 3 && g_ascii_strncasecmp(word.data(), "all", 3) == 0);
  }

  block_lines lines_;
  bool have_header_ = false;
  std::array<std::int8_t, 256> type_{};
  std::array<bool, 256> residue_{};
};

// Keeps entry e of `listed`, whose `length` residue types stand from
// window.seq(iseq(f)) on, as chain f: cleaned and filtered as the read
// command does; f moves on when the chain is kept.
void keep_entry(sequence_db& db, sequence_db_window& window, std::int32_t e, std::int32_t& f, std::int32_t listed,
                std::int32_t length, bool structure, bool clean, std::int32_t shortest, std::int32_t longest,
                const libraries& libs)
{
  std::int32_t kept_length = length;
  if (clean) clean_seq(window.seq, window.iseq(f), kept_length, libs);
  db.nseqdb(f) = kept_length;

  if (shortest <= kept_length && kept_length <= longest) {
    if (f != e) window.codep(f) = window.codep(e).padded();
    window.prottyp(f) = structure ? "X" : "S";
    if (e < listed) window.iseq(f + 1) = window.iseq(f) + kept_length;
    ++f;
  }
}

// Sets the counts after the entries are stored: f - 1 chains kept.
void finish_entries(sequence_db& db, sequence_db_window& window, std::int32_t f)
{
  const std::int32_t kept = f - 1;
  std::int64_t residues = 0;
  for (std::int32_t i = 1; i <= kept; ++i) residues += db.nseqdb(i);
  db.nchains = kept;
  window.nchains = kept;
  db.nresidues = residues;
  window.nresidues = residues;
}

// Reads every entry of a plain FASTA file (see plain_fasta_entries) in two
// sweeps, the first only checking, counting and measuring, so that the
// residues are given their room once. Returns false, with the file rewound
// and nothing changed, when the file is not plain.
bool read_plain_fasta(trv_file* fh, sequence_db& db, sequence_db_window& window, bool clean, std::int32_t shortest,
                      std::int32_t longest, const libraries& libs)
{
  if (fh->is_stream_handle()) return false;
  std::string code;
  std::int64_t length = 0;
  std::int64_t count = 0, total = 0;
  {
    plain_fasta_entries entries(fh, libs);
    while (entries.next(code, nullptr, 0, length)) {
      ++count;
      total += length;
    }
    rewindf_(fh);
    if (!entries.plain || count > INT32_MAX) return false;
  }
  const auto listed = static_cast<std::int32_t>(count);
  window.nchains = listed;
  db.nchains = listed;
  alloc_routines::amaxsequence_db(db, alloc_failure::report);
  if (window.maxchains < listed) alloc_routines::amaxsequence_db_window(window, false, alloc_failure::report);

  plain_fasta_entries entries(fh, libs);
  window.iseq(1) = 1;
  try {
    grow_text_residues(window, total, listed);
  } catch (const Failure&) {
    // The codes, as the listing sweep of the general reader leaves them.
    for (std::int32_t e = 1; e <= listed && entries.next(code, nullptr, 0, length); ++e) window.codep(e) = code;
    throw;
  }
  std::int32_t f = 1;
  for (std::int32_t e = 1; e <= listed; ++e) {
    const std::int64_t start = window.iseq(f);
    if (!entries.next(code, &window.seq(static_cast<std::int32_t>(start)), window.maxresidues - start + 1, length)) {
      // The file changed since it was measured: read it the general way.
      rewindf_(fh);
      return false;
    }
    db.nseqdb(f) = static_cast<std::int32_t>(length);
    window.resol(f) = -1.0f;
    window.codep(e) = code;
    keep_entry(db, window, e, f, listed, static_cast<std::int32_t>(length), false, clean, shortest, longest, libs);
  }
  finish_entries(db, window, f);
  return true;
}

void read_text_database(std::string_view chains_list, std::string_view file, bool fasta, sequence_db& db, bool clean,
                        std::int32_t shortest, std::int32_t longest, libraries& libs)
{
  const bool all = string_routines::strgin(chains_list, "all");
  OpenFile database(file, "r");
  std::unique_ptr<OpenFile> list;
  if (!all) list = std::make_unique<OpenFile>(chains_list, "r");

  sequence_db_window* window = nullptr;
  memory_sequence_db_window::int_new_sequence_db_window(window);
  db.window = window;

  if (all && fasta && read_plain_fasta(database, db, *window, clean, shortest, longest, libs)) {
    database.close();
    return;
  }
  if (all)
    read_sequence_list1(database, *window, fasta, true);
  else
    read_sequence_list2(*list, *window, true);
  const std::int32_t listed = window->nchains;
  db.nchains = listed;
  alloc_routines::amaxsequence_db(db, alloc_failure::report);
  if (window->maxchains < listed) alloc_routines::amaxsequence_db_window(*window, false, alloc_failure::report);

  if (all)
    read_sequence_list1(database, *window, fasta, false);
  else
    read_sequence_list2(*list, *window, false);
  read_sequence_db1(database, db, *window, fasta, clean, shortest, longest, libs);
  if (list) list->close();
  database.close();
}

void open_binary_database(std::string_view file, sequence_db& db)
{
  const std::string_view name = rtrim_blanks(file);
  read_sequence_db_c_(name, db, true);
  alloc_routines::amaxsequence_db(db, alloc_failure::report);
  read_sequence_db_c_(name, db, false);
  std::int64_t sum = 0;
  for (std::int32_t i = 1; i <= db.nchains; ++i) sum += db.nseqdb(i);
  if (sum != db.nresidues) {
    io_routines::wrtmsg_fail(650, "read_sequence_db2",
                             {.I = {static_cast<int>(sum), static_cast<int>(db.nresidues)}});
  }
}

}  // namespace

void read_sequence_list1(trv_file* fh, sequence_db_window& window, bool fasta, bool count_only)
{
  window.nchains = 0;
  GString* line = g_string_new(nullptr);
  try {
    while (dstr_readline_(fh, line)) {
      const std::string_view text(line->str, line->len);
      const std::string_view marker = fasta ? ">" : ">P1;";
      if (!text.starts_with(marker)) continue;
      ++window.nchains;
      if (count_only) continue;
      const std::size_t blank = text.find(' ');
      const std::string_view code =
          blank == std::string_view::npos || blank < marker.size()
              ? (blank == std::string_view::npos ? rtrim_blanks(text.substr(marker.size())) : std::string_view())
              : text.substr(marker.size(), blank - marker.size());
      store_listed_code(window, window.nchains, code, "read_sequence_list1");
    }
  } catch (const Failure&) {
    g_string_free(line, TRUE);
    throw;
  }
  g_string_free(line, TRUE);
  rewindf_(fh);
}

void read_sequence_list2(trv_file* fh, sequence_db_window& window, bool count_only)
{
  window.nchains = 0;
  FixedText<120> line;
  while (readlinef_(fh, line)) {
    ++window.nchains;
    if (count_only) continue;
    store_listed_code(window, window.nchains, line.view(), "read_sequence_list2");
  }
  rewindf_(fh);
}

void clean_seq(Array<std::int8_t, 1>& seq, std::int64_t start, std::int32_t& length, const libraries& libs)
{
  std::int8_t* residues = &seq(static_cast<std::int32_t>(start));
  std::int32_t kept = 0;
  for (std::int32_t k = 0; k < length; ++k) {
    const int t = static_cast<std::uint8_t>(residues[k]);
    if (t < 1 || t > libs.nrestyp) continue;
    const int parent = libs.stdres(t);
    if (parent >= 1 && parent <= 20) residues[kept++] = static_cast<std::int8_t>(parent);
  }
  length = kept;
}

seqdb_scratch::seqdb_scratch()
{
  memory_alignment::new_alignment(aln);
  memory_io_data::new_io_data(io);
}

seqdb_scratch::~seqdb_scratch()
{
  memory_alignment::free_alignment(aln);
  memory_io_data::free_io_data(io);
}

std::int32_t read_listed_entry(trv_file* fh, seqdb_scratch& scratch, std::string_view code, bool fasta,
                               bool rewind, libraries& libs)
{
  alignment& aln = *scratch.aln;
  const std::array<std::string_view, 1> codes = {code};
  const auto read_entry = [&] {
    aln.nseq = 0;
    aln.naln = 0;
    aln.ncomment = 0;
    read_alignment_module::rdpir(fh, aln, codes, "@", *scratch.io, fasta, libs, false, false, seqdb_code_length);
  };
  read_entry();
  if (aln.naln < 1 && rewind) {
    rewindf_(fh);
    read_entry();
  }
  return aln.naln;
}

std::string_view entry_code(const alignment& aln)
{
  return aln.alnseq(1).code ? std::string_view(aln.alnseq(1).code) : std::string_view();
}

void read_sequence_db1(trv_file* fh, sequence_db& db, sequence_db_window& window, bool fasta, bool clean,
                       std::int32_t shortest, std::int32_t longest, libraries& libs)
{
  window.iseq(1) = 1;
  seqdb_scratch scratch;
  alignment& aln = *scratch.aln;
  const std::int32_t listed = db.nchains;
  std::int32_t f = 1;
  for (std::int32_t e = 1; e <= listed; ++e) {
    const std::string code(window.codep(e).view());
    const std::int32_t length = read_listed_entry(fh, scratch, code, fasta, e > 1, libs);
    db.nseqdb(f) = length;
    window.resol(f) = aln.seq(1).resolution;
    if (length < 1) io_routines::wrtmsg_fail(367, "read_sequence_db1", {.S = {code}});
    window.codep(e) = entry_code(aln);

    const std::int64_t start = window.iseq(f);
    grow_text_residues(window, start + length - 1, listed);
    std::int8_t* residues = &window.seq(static_cast<std::int32_t>(start));
    const FixedText<1>* chars = &aln.caln(1, 1);
    for (std::int32_t p = 0; p < length; ++p)
      residues[p] = static_cast<std::int8_t>(atom_residue_routines::ichr2int(chars[p][0], libs));
    keep_entry(db, window, e, f, listed, length, getdata_routines::sequence_has_structure(aln.seq(1)), clean,
               shortest, longest, libs);
  }
  finish_entries(db, window, f);
}

void read_sequence_db(std::string_view chains_list, std::string_view file, std::string_view format, sequence_db& db,
                      bool clean, std::int32_t shortest, std::int32_t longest, libraries& libs)
{
  optvar kind;
  optvar_routines::read_optvar("PIR FASTA BINARY", format, kind, "SEQ_DATABASE_FORMAT", false, false);
  const int choice = optvar_routines::num_optvar(kind);
  if (choice == 0) {
    // "ALL" names every word, but one format is needed.
    io_routines::wrtmsg_fail(662, "read_optvar",
                             {.S = {kind.value.view(), "SEQ_DATABASE_FORMAT", "one", kind.possibles.view()}});
  }
  std::int32_t status = 0;
  memory_sequence_db::close_sequence_db(db, status);
  if (status != 0) fail();

  if (choice == 3) {
    open_binary_database(file, db);
    log_read_summary(file, format, chains_list, clean, shortest, longest, db);
    return;
  }
  try {
    read_text_database(chains_list, file, choice == 2, db, clean, shortest, longest, libs);
  } catch (const Failure&) {
    log_read_summary(file, format, chains_list, clean, shortest, longest, db);
    throw;
  }
  log_read_summary(file, format, chains_list, clean, shortest, longest, db);
}

}  // namespace trv::read_sequence_db_module
