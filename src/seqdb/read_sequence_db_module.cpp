// The sequence-database read command and its pieces.
#include "seqdb/read_sequence_db_module.hpp"

#include "alignment/read_alignment_module.hpp"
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
#include <memory>
#include <string>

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
    std::int32_t kept_length = length;
    if (clean) clean_seq(window.seq, start, kept_length, libs);
    db.nseqdb(f) = kept_length;

    if (shortest <= kept_length && kept_length <= longest) {
      if (f != e) window.codep(f) = window.codep(e).padded();
      window.prottyp(f) = getdata_routines::sequence_has_structure(aln.seq(1)) ? "X" : "S";
      if (e < listed) window.iseq(f + 1) = window.iseq(f) + kept_length;
      ++f;
    }
  }
  const std::int32_t kept = f - 1;
  std::int64_t residues = 0;
  for (std::int32_t i = 1; i <= kept; ++i) residues += db.nseqdb(i);
  db.nchains = kept;
  window.nchains = kept;
  db.nresidues = residues;
  window.nresidues = residues;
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
