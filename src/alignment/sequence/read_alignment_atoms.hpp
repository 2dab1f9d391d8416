// Sequences and residue ranges of alignment entries taken from their atom
// files: the share of read_alignment_module that reads the residues of a
// residue range from a PDB or mmCIF file (the alignment reader's "*"
// entries, the resolution of incomplete ranges such as "." and FIRST/END,
// and the alignment edit command).
//
// A range is given by a start and an end residue text (14 characters) and
// a start and an end chain text (20 characters), as in an entry header:
// FIRST in the start text starts at the first residue of the start chain
// (of the file when the chain is "@"); END never ends before the end of
// the first model; LAST ends at the end of the previous residue's chain
// when the end chain is "@" or that chain; otherwise the start and end
// texts are residue numbers with an optional insertion code ("+5" reads as
// residue 5). "@" matches any chain. Chains are compared whole: "A" never
// matches an atom of chain "AB".
//
// The atom filter of the model reader (io_data switches, one alternate
// location per residue, MSE as MET) decides which atoms count; a residue
// counts once, and nothing after the first ENDMDL is read (in mmCIF, rows
// of the first model number only). An mmCIF file (recognised by name)
// gives each atom's chain as label_asym_id and its residue number as
// auth_seq_id (0 when not given), and its range chains count by their
// first character only, so a two-character start chain matches nothing.
#pragma once

#include "modelio/read_model_module.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct trv_file;

namespace trv::read_alignment_module {

// The residues read from an atom file, in file order: one-letter code,
// residue number, insertion code and chain of residue i at index i - 1.
struct atom_residues {
  std::vector<char> code;
  std::vector<int> resnum;
  std::vector<char> inscode;
  std::vector<FixedText<20>> chain;
  std::int32_t size() const { return static_cast<std::int32_t>(code.size()); }
  void clear();
};

// The state of one read (init_rdseqpdb): the filter's state with the
// previous residue (number -999, code "%", name "%%%", chain "%"), the
// range flags and numbers, and whether the range has started.
struct seq_read_state {
  read_model_module::pdb_read_state filter;
  bool first = false, last = false, end = false;
  int resnum[2] = {0, 0};
  char inscode[2] = {' ', ' '};
  FixedText<20> chain[2];
  bool in_range = false;
  bool stop = false;
};

// Sets up `state` for the range and empties `out`.
void init_rdseqpdb(const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2],
                   seq_read_state& state, atom_residues& out);

// The per-atom step: the atom filter, the start test, one residue per
// residue, the end test (which sets state.stop; the end residue itself is
// included).
void read_seq_pdb_atom(read_model_module::atom_fields& f, seq_read_state& state, const io_data& io,
                       const libraries& libs, atom_residues& out);

// Reads the residues of the range from an open PDB file. Residue numbers
// that do not read give message 532 (the first 20, then 293); a residue
// name that cannot be read (a byte that is no printable character) gives
// message 702 and failure.
void rdseqpdb(trv_file* fh, atom_residues& out, const FixedText<14> (&res_range)[2],
              const FixedText<20> (&chain_range)[2], const io_data& io, const libraries& libs);

// Reads the residues of the range from an open mmCIF file (`_atom_site`
// rows through the same per-atom step); the reader's errors throw.
void rdseqmmcif(trv_file* fh, atom_residues& out, const FixedText<14> (&res_range)[2],
                const FixedText<20> (&chain_range)[2], const io_data& io, const libraries& libs);
// The row step of rdseqmmcif: the filter and the per-atom step; sets
// `stop` when the range has ended.
void handle_mmcif_seq_atom(const mmcif_atom_row& row, seq_read_state& state, const io_data& io,
                           const libraries& libs, atom_residues& out, bool& stop);

// Opens the named file, reads it with the reader of its format and closes
// it; `format` (when given) receives "PDB" or "MMCIF". Failures of the
// open and the read are passed on.
void rdseqpdb_or_mmcif(std::string_view file, atom_residues& out, const FixedText<14> (&res_range)[2],
                       const FixedText<20> (&chain_range)[2], const io_data& io, const libraries& libs,
                       std::string* format = nullptr);

// Entry `entry` takes its sequence from its atom file over its range: the
// codes at positions 1..n with residue indices 1..n, gaps behind them up
// to the position capacity (raised to n + 30 when n passes it); naln is
// raised to at least n. The atom file is looked up in io.atom_dirs (its
// failure passed on); an error opening or reading it is message 378, no
// residue message 385.
void get_seq_from_pdb(alignment& aln, std::int32_t entry, atom_residues& out, const libraries& libs,
                      const io_data& io);

// Completes the residue range of a structure entry whose range is
// incomplete (a residue text blank or ".", a chain "."): locates the
// entry's residues (characters of its positions, "." matching anything)
// in the atom file read over the completed range, and sets the range to
// the residue found, its chain, "+e" (the entry's residue count) and the
// chain of the last residue. With `alternate`, an atom-file residue also
// matches the standard parent of its type and the reverse, and such entry
// characters become the atom file's codes. Not found: message 648, the
// two sequences in the error log, failure, range unchanged. Nothing is
// done for an entry without a structure or with a complete range.
void get_range_from_pdb(alignment& aln, const libraries& libs, const io_data& io, atom_residues& out,
                        std::int32_t entry, bool alternate);

// Each code mapped through the pairing of every residue type with its
// standard parent (both ways; a later pair overrides an earlier one).
std::string get_alternate_sequence(std::string_view codes, const libraries& libs);

}  // namespace trv::read_alignment_module
