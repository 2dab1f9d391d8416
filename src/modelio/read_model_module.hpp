// Reading models from coordinate files: the model-read command, the PDB
// and mmCIF atom-file readers and the steps they share (line filter, atom
// store, residue typing, end of a read). The mmCIF reader (in
// read_model_mmcif.cpp) turns each `_atom_site` row into the PDB reader's
// per-atom step, so both decide alike which atoms, residues and chains a
// model receives.
//
// `read_model` parses FILE_FORMAT, resets the model's header values, hands
// the caller's open file to the reader of the chosen format and, after a
// successful read, writes the chain summary and the duplicate checks. The
// PDB reader keeps the first model of the file only, filters atoms by the
// `io_data` switches, keeps one alternate location per residue, forms
// residues and chains, honours the model's residue range and types every
// finished residue against the residue-type table of the `libraries` (an
// unknown name becomes a new type with one-letter code "."; it stays in the
// table for later reads).
//
// Errors: a malformed line (message 702), a malformed mmCIF file (class 8
// from the mmCIF reader), a read error of the file layer
// or a refused option throw trv::Failure after their message; what the
// reader stored up to then stays in the records, and a model's per-atom
// arrays are brought to the coordinates' capacity on every path. "Nothing
// read" is not a failure but the return code 4 (message 303), part of the
// readers' interface. The file is neither opened nor closed here.
#pragma once

#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/fixed_text.hpp"

#include <functional>
#include <string>
#include <string_view>

struct trv_file;

namespace trv {

// True when the handle's file name has ".cif" (any case) as its last
// extension or as its second-to-last one ("x.cif", "x.CIF.gz"); false for a
// handle without a name.
bool file_is_mmcif_(const trv_file* fh);
// The same test on a file name.
bool name_is_mmcif_(std::string_view name);

// ---- mmCIF atom files ------------------------------------------------------

// One `_atom_site` row as the atom-file readers take it. Texts "." and "?"
// read as empty.
struct mmcif_atom_row {
  std::string_view record, atom_name, resname;
  int resnum = 0;
  std::string_view inscode, chain, element, altloc;
  float x = 0.0f, y = 0.0f, z = 0.0f, occ = 1.0f, biso = 0.0f;
};
// Called for each row of the first model until it sets `stop`.
using mmcif_row_callback = std::function<void(const mmcif_atom_row& row, bool& stop)>;

// Reads an mmCIF file with the header categories of a model (experiment,
// refinement, keywords, entities, sources, the library's own items and
// its BLK residues, which go into `blk`) and its `_atom_site` rows. The
// residue number of a row is auth_seq_id, else label_seq_id; its chain
// auth_asym_id, else label_asym_id. Throws on the reader's errors.
void mmcif_read_file_model_(trv_file* fh, model& mdl, const mmcif_row_callback& row, strset blk);
// The same with `_atom_site` alone.
void mmcif_read_file_coord_(trv_file* fh, const mmcif_row_callback& row);
// `_atom_site` alone for the sequence readers: the chain is always
// label_asym_id and the residue number auth_seq_id (0 when not given).
void mmcif_read_sequence_(trv_file* fh, const mmcif_row_callback& row);

namespace read_model_module {

// Return codes of the readers besides failure (an exception).
inline constexpr int read_ok = 0;
inline constexpr int read_nothing = 4;  // no atom was stored (message 303)

// Fills `mdl` from the open file `fh` in the format named by `file_format`
// ("PDB", "MMCIF", "PDB_OR_MMCIF", "CHARMM", "UHBD"; any case). The residue
// range is the one stored in mdl.seq.rng_res and rng_chain. Returns
// read_ok or read_nothing; throws on a refused option (model untouched)
// and the reader's failures. PDB_OR_MMCIF chooses by the file name alone.
// Every call that gets past the option raises the change counters of the
// model's coordinates and sequence by one.
int read_model(trv_file* fh, model& mdl, std::string_view file_format, const io_data& io, libraries& libs);

// The PDB reader: the atoms into `cd` and `seq` (chains only when
// `form_chains`), header records into `mdl` when one is given. Returns
// read_ok or read_nothing.
int rdpdb(trv_file* fh, const io_data& io, coordinates& cd, sequence& seq, bool form_chains,
          const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2], libraries& libs,
          model* mdl = nullptr);

// ---- CHARMM and UHBD ------------------------------------------------------------

// CHARMM coordinate file: "*" title lines, a count line, then at most that
// many atom lines (5X,I5,1X,A4,1X,A4,3F10.5,1X,A4,1X,A4,F10.5): residue
// serial, CHARMM residue name, atom name, x y z, segment (a change starts a
// chain), residue identifier and weighting (the atom's charge). Hydrogens
// and water are kept by the io_data switches; occ is 1 and biso 0. Returns
// read_ok (also for no atoms). Fails with 260 for a CHARMM name that no
// residue type has (the atoms and residues before that line stay) and
// with 702 for a count line or a numeric field that is no number.
int rdchrm(trv_file* fh, model& mdl, const io_data& io, const libraries& libs);

// UHBD file: the "ATOM  " lines (6X,I4,1X,A3,1X,A4,2X,3F8.3) in one chain
// with a blank identifier; residues are numbered 1, 2, ... in file order,
// a change of the file's residue number starting the next. An unknown
// residue name gets the BLK type (warning 459). occ is 1 and biso 0.
// Returns read_ok; fails with 702 for a numeric field that is no number.
int rduhbd(trv_file* fh, model& mdl, const libraries& libs);

// One chain over every residue: nseg 1, iress1(1) 1, iress2(1) nres.
void sequence_onechain(sequence& seq);

// ---- Pieces shared with the mmCIF atom handler -------------------------------

// The residue range of a read, parsed from two residue texts and two chain
// texts (parse_pdb_range).
struct pdb_range {
  bool first = false;     // the first residue text holds the word FIRST
  bool last = false;      // the last residue text holds LAST
  bool end = false;       // it holds END, or LAST with a blank last chain text
  int count = -1;         // N of a last text "+N"; -1 otherwise
  int resnum[2] = {0, 0};
  char inscode[2] = {' ', ' '};
  FixedText<20> chain[2];  // "@" matches any chain
};
pdb_range parse_pdb_range(std::string_view first_res, std::string_view last_res, std::string_view first_chain,
                          std::string_view last_chain);

// One ATOM or HETATM record's fields, as cut from a line or an mmCIF row.
struct atom_fields {
  FixedText<6> record;
  FixedText<4> atom_name;
  char altloc = ' ';
  FixedText<25> resname;
  FixedText<20> chain;
  int resnum = 0;
  char inscode = ' ';
  bool bad_resnum = false;  // the residue-number text was not a number
  float x = 0.0f, y = 0.0f, z = 0.0f, occ = 0.0f, biso = 0.0f;
  FixedText<2> element;
};

// The state of one read: the previous residue (which starts as number
// -999, code "%", name "%%%" and chain "%" so that the first atom always
// starts a residue), the chosen alternate location, the atom counts of the
// current residue, the flags, the BLK residue set and the messages' context.
struct pdb_read_state {
  int prev_resnum = -999;
  char prev_inscode = '%';
  FixedText<25> prev_resname{"%%%"};
  FixedText<20> prev_chain{"%"};
  char chosen_altloc = ' ';
  int nhetatm = 0;        // atoms of the current residue from HETATM records
  int natom = 0;          // from other records
  bool chain_break = false;
  bool in_range = false;
  bool stop = false;
  bool form_chains = true;
  int bad_resnums = 0;
  pdb_range range;
  strset blk = nullptr;   // owned; released by pdb_finish_up or the destructor
  std::string file_name;  // for messages
  int line_number = 0;    // of the current line, for messages
  // The water test of the last residue name met.
  bool cached = false;
  FixedText<25> cached_name;
  bool cached_water = false;

  pdb_read_state() = default;
  pdb_read_state(const pdb_read_state&) = delete;
  pdb_read_state& operator=(const pdb_read_state&) = delete;
  ~pdb_read_state() { blkhash_free_(blk); }
};

// The start of a PDB or mmCIF read: the range, the chain switch and the
// file name into `state`, the header defaults (with a model) and the
// empty start.
void start_pdb_read(trv_file* fh, pdb_read_state& state, coordinates& cd, sequence& seq, bool form_chains,
                    const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2], model* mdl);

// Header defaults of a PDB or mmCIF read of a whole model: protein type
// "structureX", name and source empty, resolution and R factor -1.0,
// template identity and objective function -999.0. HEADER stays.
void set_pdb_defaults(model& mdl);

// natm and nres to 0; with `form_chains` one chain opened at residue 1;
// a new empty BLK residue set in state.blk.
void init_pdb_sequence(coordinates& cd, sequence& seq, pdb_read_state& state);

// The line filter: true when the atom is kept. Applies the MSE and GLU
// renamings to `f` and keeps the alternate-location choice in `state`.
bool pdblin(atom_fields& f, pdb_read_state& state, const io_data& io, const libraries& libs);

// Stores one kept atom (growing the arrays), opening residues and chains
// and applying the residue range; sets state.stop when the range ends.
void read_pdb_atom_coordinates(const atom_fields& f, pdb_read_state& state, coordinates& cd, sequence& seq,
                               libraries& libs);

// True when the residue range stops before the atom `f` (the previous
// residue being the last one of the range).
bool at_end_of_residue_range(const atom_fields& f, const pdb_read_state& state, const sequence& seq);

// Residue type of a finished residue (never 0: an unknown name gets a new
// "." type), with messages 476, 478, 403 and 459 under `routine`.
int get_residue_type(int resnum, char inscode, std::string_view chain, const FixedText<25>& resname, int nhetatm,
                     int natom, strset blk, libraries& libs, std::string_view routine);
// get_residue_type of the previous residue of `state`, stored as irestyp(nres).
void assign_residue_type(const pdb_read_state& state, sequence& seq, libraries& libs, std::string_view routine);

// The end of a read that stored its atoms without failure: types the last
// residue, frees the BLK set, closes the last chain, runs the structure
// check and returns read_ok, or read_nothing with message 303 when no atom
// was stored. `format` is "PDB" or "MMCIF".
int pdb_finish_up(pdb_read_state& state, coordinates& cd, sequence& seq, libraries& libs, std::string_view routine,
                  std::string_view format, const FixedText<14> (&res_range)[2],
                  const FixedText<20> (&chain_range)[2]);

// The mmCIF reader (same arguments and results as rdpdb): the `_atom_site`
// rows of the file's first model go through the PDB reader's filter and
// atom store; with `mdl` the header categories are read too. Throws on
// the reader's errors (class 8, FileFormatError).
int rdmmcif(trv_file* fh, const io_data& io, coordinates& cd, sequence& seq, bool form_chains,
            const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2], libraries& libs,
            model* mdl = nullptr);

// rdmmcif when file_is_mmcif_ holds for the handle, else rdpdb.
int rdpdb_or_mmcif(trv_file* fh, const io_data& io, coordinates& cd, sequence& seq, bool form_chains,
                   const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2], libraries& libs,
                   model* mdl = nullptr);

// The model reader's row step: the PDB reader's filter and atom store on
// one `_atom_site` row; sets `stop` at the end of the residue range.
void handle_mmcif_atom_record(trv_file* fh, const mmcif_atom_row& row, coordinates& cd, sequence& seq,
                              const io_data& io, libraries& libs, pdb_read_state& state, bool& stop);

// The fields of a row as the PDB reader's filter takes them (texts cut to
// their fields; the first character of the insertion code and alternate
// location, blank when empty).
atom_fields atom_fields_of(const mmcif_atom_row& row);

// A model's other per-atom arrays brought to its coordinates' capacity
// (nothing without a model).
void size_model_arrays(model* mdl);

// ---- Pieces of the PDB reader ----------------------------------------------

// Message 390 (once) when the line holds a tab; tabs become blanks.
void check_pdb_line_tabs(FixedText<80>& line, const pdb_read_state& state);
// The header records of one line into the model (and the BLK set of
// `state`). A BLK remark without a residue identifier is skipped with
// warning 973.
void read_pdb_model_records(const FixedText<80>& line, model& mdl, pdb_read_state& state);
// Cuts the text fields of an ATOM/HETATM-layout line (no failure).
void cut_pdb_atom_fields(const FixedText<80>& line, const io_data& io, atom_fields& f);
// Reads the real fields; false when one does not read (a layout error).
bool read_pdb_atom_line(const FixedText<80>& line, atom_fields& f);
// An element with a digit in either character becomes blank.
void fix_element_name(FixedText<2>& element);
// Reads a fixed-column real field Fw.d: blanks are ignored, an all-blank
// field is 0.0, and without a decimal point the last `decimals` digits are
// the decimals. False when the field is no number.
bool read_fixed_real(std::string_view field, int decimals, float& value);

// Atoms of chain i: last atom of its last residue - first atom of its first
// residue + 1.
int count_atoms_in_chain(const coordinates& cd, const sequence& seq, int i);

}  // namespace read_model_module
}  // namespace trv
