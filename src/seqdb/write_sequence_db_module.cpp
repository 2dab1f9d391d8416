// The sequence-database write command.
#include "seqdb/write_sequence_db_module.hpp"

#include "alignment/sequence/read_alignment_module.hpp"
#include "alignment/sequence/write_alignment_module.hpp"
#include "runtime/file_lines.hpp"
#include "objects/memory_alnsequence.hpp"
#include "objects/memory_sequence.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/seqdb_report.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace trv::write_sequence_db_module {

namespace {

// The routine name used in this file's failure messages and allocation reports.
constexpr std::string_view write_routine = "write_sequence_db";

// A window of the database, freed when it goes (a database in memory keeps
// its own).
class written_window {
public:
  // The window is created here and freed in the destructor, including on a failure exit. Copying
  // is deleted so that the window is freed only once.
  explicit written_window(sequence_db& db) : db_(db), window_(sequence_db_routines::new_sequence_db_window(db)) {}
  ~written_window() { sequence_db_routines::free_sequence_db_window(window_, db_); }
  written_window(const written_window&) = delete;
  written_window& operator=(const written_window&) = delete;
  sequence_db_window& operator*() const { return *window_; }

private:
  sequence_db& db_;
  sequence_db_window* window_;
};

// The one entry handed to the entry writer, its C strings released when it
// goes.
class written_entry {
public:
  // The sequence and entry are set up on construction and their C strings released in the
  // destructor; copying is deleted so each is released once.
  written_entry()
  {
    memory_sequence::init_sequence(seq[0]);
    memory_alnsequence::init_alnsequence(entry[0]);
  }
  ~written_entry()
  {
    memory_sequence::dealloc_sequence(seq[0]);
    memory_alnsequence::dealloc_alnsequence(entry[0]);
  }
  written_entry(const written_entry&) = delete;
  written_entry& operator=(const written_entry&) = delete;

  void fill(const sequence_db_window& w, std::int32_t j)
  {
    const std::string_view code = w.codep(j).view();
    // A chain whose stored type is "X" is written as a structure, and any other type as a
    // sequence.
    cstring_assign_from_fixed_(seq[0].prottyp, w.prottyp(j) == "X" ? "structure" : "sequence");
    cstring_assign_from_fixed_(entry[0].code, code);
    // The chain code also serves as the atom file name.
    cstring_assign_from_fixed_(entry[0].atom_file, code);
    seq[0].rng_res[0] = "FIRST";
    seq[0].rng_chain[0] = "";
    seq[0].rng_res[1] = "LAST";
    seq[0].rng_chain[1] = "";
    cstring_assign_from_fixed_(seq[0].name, "");
    cstring_assign_from_fixed_(seq[0].source, "");
    seq[0].resolution = w.resol(j);
    // No R factor is stored per chain, so -1 is written.
    seq[0].rfactor = -1.0f;
  }

  std::array<sequence, 1> seq{};
  std::array<alnsequence, 1> entry{};
};

void log_write_summary(std::string_view chains_list, std::string_view file, std::string_view format,
                       const sequence_db& db)
{
  log_routines::logout("\nSEQ_DATABASE_FILE         : " + std::string(rtrim_blanks(file)));
  log_routines::logout("SEQ_DATABASE_FORMAT       : " + std::string(rtrim_blanks(format)));
  log_routines::logout("SEARCH_CHAINS_LIST        : " + std::string(rtrim_blanks(chains_list)));
  seqdb_report::log_database_counts(db);
}

void write_binary(std::string_view file, sequence_db& db)
{
  const std::string_view name = rtrim_blanks(file);
  // A database with a window already in memory is written from that window. A database of no
  // chains gets a temporary empty window. Any other database is refused with 411.
  if (db.window != nullptr) {
    write_sequence_db_c_(name, db, *db.window);
  } else if (db.nchains == 0) {
    written_window empty(db);
    write_sequence_db_c_(name, db, *empty);
  } else {
    io_routines::wrtmsg_fail(411, write_routine);
  }
}

void write_chain_list(std::string_view chains_list, sequence_db& db, std::int32_t window_size)
{
  written_window w(db);
  OpenFile list(chains_list, "w");
  for (std::int32_t i = 1; i <= db.nchains; ++i) {
    // Chains come through the window window_size at a time, and each code is written on its own
    // line.
    const std::int32_t j = sequence_db_routines::get_sequence_db_chain(i, db, *w, window_size);
    io_routines::writelinef(list, (*w).codep(j).view());
  }
  list.close();
}

// Residue characters a line of an entry.
constexpr std::int32_t line_residues = 75;

// Writes every chain as a PIR or FASTA entry in database order: ">CODE"
// (FASTA), or an empty line, ">P1;CODE" and the description line (PIR);
// then the residue characters (type out of range ".") 75 a line, a PIR
// entry's last line ended by "*". The text goes out in large pieces; file
// errors are checked after each entry's header lines.
void write_entries(std::string_view file, bool fasta, sequence_db& db, std::int32_t window_size,
                   const libraries& libs)
{
  // The buffer is sized for the longest chain, with at least one place even when there are no
  // chains or every chain is empty.
  std::int32_t longest = 1;
  for (std::int32_t i = 1; i <= db.nchains; ++i) longest = std::max(longest, db.nseqdb(i));
  Array<FixedText<1>, 1> letters;
  letters.resize(1, longest, false, write_routine, "residues", alloc_failure::report);
  // A FixedText<1> holds one byte, so the array's storage reads as one contiguous char buffer.
  static_assert(sizeof(FixedText<1>) == 1);
  char* const chars = letters.data()->chars;
  std::array<char, 256> letter{};
  // One-letter codes for all 256 byte values are looked up once here, rather than once per
  // residue.
  for (int t = 0; t < 256; ++t) letter[static_cast<std::size_t>(t)] = atom_residue_routines::int2chr(t, libs);

  written_window w(db);
  written_entry entry;
  OpenFile out(file, "w");
  constexpr std::size_t piece = std::size_t{1} << 20;
  std::string text;
  for (std::int32_t i = 1; i <= db.nchains; ++i) {
    const std::int32_t j = sequence_db_routines::get_sequence_db_chain(i, db, *w, window_size);
    const sequence_db_window& window = *w;
    const std::string_view code = window.codep(j).view();
    // The code ends at its first NUL. This text is written out at once so that it precedes the PIR
    // description line, which goes to the file directly.
    text.append(fasta ? ">" : "\n>P1;").append(code.substr(0, code.find('\0'))).append("\n");
    writetextf_(out, text);
    text.clear();
    if (!fasta) {
      entry.fill(window, j);
      const sequence& seq = entry.seq[0];
      write_pir_comment_line_(out, seq, entry.entry[0], seq.rng_res[0].view(), seq.rng_chain[0].view(),
                              seq.rng_res[1].view(), seq.rng_chain[1].view());
    }
    iserrorf_(out);

    const std::int32_t length = db.nseqdb(i);
    // j's residues start at its offset in the window's residue store, measured from the window's
    // first chain (1-based).
    const std::int8_t* residues = &window.seq(static_cast<std::int32_t>(window.iseq(j) - window.iseq(1) + 1));
    // The cast to unsigned byte maps negative residue types to table slots 128..255 rather than to
    // negative indices.
    for (std::int32_t k = 0; k < length; ++k) chars[k] = letter[static_cast<std::uint8_t>(residues[k])];
    // Lines hold 75 residues each. For example, a chain of 160 gives lines of 75, 75 and 10, and
    // in PIR the last line gets "*". A chain of length 0 gets no residue line and so no "*".
    for (std::int32_t first = 0; first < length; first += line_residues) {
      const std::int32_t last = std::min(length, first + line_residues);
      text.append(chars + first, static_cast<std::size_t>(last - first));
      if (!fasta && last == length) text += '*';
      text += '\n';
      // The buffered text is written once it reaches 1 MiB; the rest goes out after the last
      // chain.
      if (text.size() >= piece) {
        writetextf_(out, text);
        text.clear();
      }
    }
  }
  writetextf_(out, text);
  out.close();
}

}  // namespace

void write_sequence_db(std::string_view chains_list, std::string_view file, std::string_view format,
                       sequence_db& db, std::int32_t window_size, const libraries& libs)
{
  optvar kind;
  optvar_routines::read_optvar("PIR FASTA BINARY", format, kind, "SEQ_DATABASE_FORMAT", false, false);
  // The choice is the position of the word in "PIR FASTA BINARY": 1 PIR, 2 FASTA, 3 BINARY.
  const int choice = optvar_routines::num_optvar(kind);
  if (choice == 0) {
    // "ALL" names every word, but one format is needed.
    io_routines::wrtmsg_fail(662, "read_optvar",
                             {.S = {kind.value.view(), "SEQ_DATABASE_FORMAT", "one", kind.possibles.view()}});
  }
  log_write_summary(chains_list, file, format, db);
  // BINARY returns here, before any chain list is written.
  if (choice == 3) {
    write_binary(file, db);
    return;
  }
  // A list file is written unless chains_list holds the word "all", and it is written before the
  // entries.
  if (!string_routines::strgin(chains_list, "all")) write_chain_list(chains_list, db, window_size);
  write_entries(file, choice == 2, db, window_size, libs);
}

}  // namespace trv::write_sequence_db_module
