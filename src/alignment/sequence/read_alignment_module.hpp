// Reading alignment files into an `alignment`: the read command, the PIR
// and FASTA entry readers, and the PIR header line in both directions.
// Sequences and ranges taken from atom files are in
// alignment/sequence/read_alignment_atoms.hpp (the same module).
//
// Entries are chosen by a code list whose element i belongs to entry i:
// elements of the entries already present are never consulted; "all" (a
// word, any case) among the requested codes reads every entry of the file
// in file order; "@oNe@" as the first requested code (or as the only
// element of the list, when the alignment already holds entries) reads
// the next entry of the file, whatever its code. Otherwise a file entry is
// stored at the index of the requested code it matches exactly, so the
// entries take the order of the list, and entries no code asks for are
// skipped. New entries are appended; entries already present are touched
// only by the whole-alignment steps of the completion (chains, empty
// positions, residue data, the character check).
//
// PIR: an entry line ">P1;code", the header line (ten fields separated by
// colons), then sequence lines up to the first one whose last printing
// character is "*"; a first sequence line beginning with "*" takes the
// sequence from the entry's atom file. FASTA: ">code ...", then sequence
// lines up to a line beginning with ">" or "C;", an empty line or the end
// of the file (the line that ends an entry is read again as a top-level
// line). "C;" and "R;" lines at the top level are comments; everything
// else at the top level is ignored. Sequence lines are read whole,
// however long. Every character up to the last non-blank one takes a
// position (a final "*" excepted); blanks, gaps and chain breaks are no
// residues.
//
// Failures write their message and throw trv::Failure. Entries stored
// before a failure stay and are counted; the completion is then not run.
#pragma once

#include "alignment/sequence/read_alignment_atoms.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"

#include <glib.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct trv_file;

namespace trv {

// ---- Entry and header lines --------------------------------------------------------

// The code of an entry line: the text after ">P1;" (PIR) or ">" (FASTA),
// leading white space removed, cut at the first blank or tab and, with
// max_code_length > 0, to that length. Returns the 1-based index of the
// first element of `codes` from index `start` (0-based) on that equals it
// (match_fixed), 0 when none.
int extract_align_code_(std::string_view line, bool fasta, std::span<const std::string_view> codes,
                        std::size_t start, int max_code_length, std::string& code);
// True when `code` equals `fixed` without its trailing blanks.
bool match_fixed(std::string_view code, std::string_view fixed);

// Number of fields of a PIR header line.
inline constexpr int pir_header_fields = 10;

// Fills the header fields of an entry from a PIR header line: protein
// type, atom file, start residue, start chain, end residue, end chain,
// name, source, resolution, R factor. A line without exactly ten fields is
// the error "Invalid PIR file header line" (FileFormatError, routine
// "parse_pir_comment_line") and failure, the fields unchanged. `code`
// names the entry in the protein-type warning.
void parse_pir_comment_line_(sequence& seq, alnsequence& entry, std::string_view line, std::string_view code);
// Warns when the protein type contains neither "structure" nor "sequence"
// (any case); the type is kept.
void check_prottyp(std::string_view code, std::string_view prottyp);
// A real read from the start of the text (leading white space allowed,
// anything after the number ignored), whatever the locale; -1.0 when no
// finite number starts it.
float get_float(std::string_view text);
// Writes the header line of an entry with the given range texts:
// "%s:%s:%s:%s:%s:%s:%s:%s:%5.2f:%5.2f" and a line end, whatever the
// locale; missing texts are empty fields and an empty chain is " ".
// Throws after a failed write.
void write_pir_comment_line_(trv_file* fh, const sequence& seq, const alnsequence& entry, std::string_view start_res,
                             std::string_view start_chain, std::string_view end_res, std::string_view end_chain);

namespace read_alignment_module {

inline constexpr std::string_view one_entry_marker = "@oNe@";

// The working values of the entry reader, held by its caller from one
// line to the next.
struct entry_reader {
  bool keep_comments = true;
  bool fasta = false;
  bool one_entry = false;
  bool all = false;
  std::int32_t counter = 0;             // entries counted, from the old nseq on
  bool done = false;                    // the requested entries are read
  bool end_of_file = false;
  bool alternate = false;               // residue ranges: modified residues match their parents
  int max_code_length = 0;              // 0: none
  std::string_view type_filter = "@";  // protein types read; "@" reads every type
  GString* line = g_string_new(nullptr);
  bool pending = false;                 // `line` ended the last entry: the next top-level line
  // The characters that count as residues (all but blanks, gaps and
  // breaks), for the residue-type table of `residue_types` types.
  std::array<bool, 256> residue{};
  std::int32_t residue_types = -1;

  entry_reader() = default;
  entry_reader(const entry_reader&) = delete;
  entry_reader& operator=(const entry_reader&) = delete;
  ~entry_reader() { g_string_free(line, TRUE); }
};

// Reads one top-level line and, when it opens an entry that is read, the
// whole entry (into the slot of its requested code, or the next slot in
// "all" and one-entry modes). A slot read already gives warning 230 and
// the entry is skipped; so is an entry whose protein type is not a word of
// the type filter. Failures: 261 (end of file after a PIR entry line), the
// header-line error, 372 (a structure without an atom file), 672 (end of
// file inside a PIR sequence) and those of the atom-file steps.
void read_alignment_line(trv_file* fh, alignment& aln, libraries& libs, const io_data& io,
                         std::span<const std::string_view> codes, entry_reader& reader);
// The sequence lines of entry w (its column cleared and its code stored):
// the characters, or the atom file's residues; the range of a structure
// entry is completed from its atom file; the alignment length is raised
// to the entry's (older entries padded with gaps); the read flag is set.
void read_sequence(trv_file* fh, alignment& aln, libraries& libs, const io_data& io, std::int32_t w,
                   entry_reader& reader);

// The first requested code: element nseq + 1, or the marker when it is the
// only element of the list; empty when there is none.
std::string_view first_requested(std::span<const std::string_view> codes, std::int32_t nseq);

// Runs the entry reader over the file until the requested entries are
// read, the end of the file or a failure, then sets nseq (the entries
// counted in one-entry mode, else at least the length of the code list).
// Returns true when the end of the file was reached.
bool rdpir(trv_file* fh, alignment& aln, std::span<const std::string_view> codes, std::string_view type_filter,
           const io_data& io, bool fasta, libraries& libs, bool keep_comments = true, bool alternate = false,
           int max_code_length = 0);

// The alignment read command: reads the entries that `codes` asks for in
// the format `format` (ALIGNMENT_FORMAT: PIR, FASTA, INSIGHT, PAP, PSS;
// the block and prediction readers are in read_alignment_blocks.hpp; block
// entries get the defaults of structures named by `atom_files`, or by
// their codes, over their whole chains), completes the new entries (reload
// flags, requested entries the file lacks copied from an entry of the same
// code or message 373, chains, chain breaks to gaps, all-gap positions
// removed when `remove_gaps`, residue data), checks every character
// (374 for a non-standard residue, 375 and failure for an unknown one;
// entries named "_fix_pos" are exempt) and logs the description. An empty
// code list is message 584. Returns true when the PIR or FASTA entry
// reader reached the end of the file.
bool read_alignment(trv_file* fh, std::span<const std::string_view> codes, std::span<const std::string_view> atom_files,
                    alignment& aln, const io_data& io, bool remove_gaps, std::string_view format, libraries& libs,
                    bool alternate = false);

// The settings of read_alignment_internal beyond the file, the codes and
// the records.
struct internal_settings {
  bool remove_gaps = false;
  bool remove_gaps2 = false;             // then also each entry's own gaps (rm2empty)
  std::string_view format = "PIR";
  std::span<const std::string_view> atom_files{};
  std::string_view type_filter = "@";
  bool alternate = false;
  bool format_limited = false;           // only PIR and FASTA are allowed words
};

// The body of read_alignment for the one-entry read: an empty code list
// is allowed, the type filter and the second gap switch are honoured, and
// neither the file name is looked up nor the description logged.
bool read_alignment_internal(trv_file* fh, std::span<const std::string_view> codes, alignment& aln,
                             const io_data& io, libraries& libs, const internal_settings& settings);

}  // namespace read_alignment_module
}  // namespace trv
