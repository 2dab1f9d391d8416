// Reading models from coordinate files: the model-read command and the PDB
// atom-file reader.
#include "modelio/read_model_module.hpp"

#include "modelio/check_routines.hpp"
#include "modelio/coordinates_routines.hpp"
#include "modelio/sequence_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residue_type_routines.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace trv {

namespace {

std::string_view ltrim_blanks(std::string_view s)
{
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

bool equal_ascii_nocase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_tolower(x) == g_ascii_tolower(y);
         });
}

}  // namespace

// A null handle is never taken for mmCIF; otherwise the decision rests on the file's name alone,
// and the content is not read.
bool file_is_mmcif_(const trv_file* fh)
{
  if (!fh) return false;
  return name_is_mmcif_(trv_file_name_get_(fh));
}

// Only the name is checked, never the content: an empty name is false.
bool name_is_mmcif_(std::string_view name)
{
  if (name.empty()) return false;
  // The base name only: a "." in a directory name is no extension.
  const std::size_t slash = name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // Two passes: the last extension is tried first, then the one before it. So "x.cif" and
  // "x.cif.gz" are mmCIF, while "x.pdb.gz" is not. A dot at position 0 ends the search, so a base
  // name such as ".cif" counts as having no extension.
  for (int k = 0; k < 2; ++k) {
    const std::size_t dot = base.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    if (equal_ascii_nocase(base.substr(dot), ".cif")) return true;
    base = base.substr(0, dot);
  }
  return false;
}

namespace read_model_module {

namespace {

// The words FILE_FORMAT is matched against in read_optvar; read_model dispatches on the matched
// one.
constexpr std::string_view file_formats = "PDB CHARMM UHBD MMCIF PDB_OR_MMCIF";
// rdpdb reports each of the first 20 unreadable residue numbers, adds a summary message at the
// 20th, and after that only counts them.
constexpr int max_bad_resnum_reports = 20;

// Capacity after growth: the largest of the need, the floor and 1.5 times
// the old capacity.
std::int32_t grown(std::int32_t need, std::int32_t floor, std::int32_t old)
{
  // The product is taken in 64 bits, so old*3 cannot overflow, and it is clamped to INT32_MAX.
  // Example: need 101, floor 50, old 100 gives half_more 150 and a result of 150. With an old
  // capacity of 0, need 1 and floor 50, the result is 50.
  const std::int64_t half_more = static_cast<std::int64_t>(old) * 3 / 2;
  return static_cast<std::int32_t>(std::max<std::int64_t>({need, floor, std::min<std::int64_t>(half_more, INT32_MAX)}));
}

// substr clamps to the text, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Columns first..last (1-based) of a line.
std::string_view columns(const FixedText<80>& line, std::size_t first, std::size_t last)
{
  // Fields are cut from padded(), not from the raw text. Example: columns(line, 23, 26) is
  // substr(22, 4), the PDB residue number.
  return line.padded().substr(first - 1, last - first + 1);
}

// The residue identifier of the BLK set and the typing messages: the
// decimal residue text with its insertion code, ":" and the chain, both
// left-adjusted and trimmed ("12:A", "12B:A", "7:").
std::string residue_identifier(int resnum, char inscode, std::string_view chain)
{
  // num_inscode_to_resid_ fills a fixed 12-character text; only its leading blanks are removed
  // here.
  FixedText<12> text;
  num_inscode_to_resid_(resnum, inscode, text);
  std::string id(ltrim_blanks(text.view()));
  id += ':';
  // The chain is trimmed on both sides, so a blank chain leaves the id ending in ":".
  id += rtrim_blanks(ltrim_blanks(chain));
  return id;
}

// A free-format real after the first `start` characters; `fallback` when
// it does not read.
float real_after(std::string_view line, std::size_t start, float fallback)
{
  // str_r returning nonzero means the number did not read. A start at or past the end of the line
  // also returns the fallback without trying.
  float value = fallback;
  if (start >= line.size() || string_routines::str_r(line.substr(start), value) != 0) return fallback;
  return value;
}

// COMPND and SOURCE: a blank when the text is not empty, then columns
// 11-70 with ":" turned into blanks, trailing blanks removed.
void append_header_text(cstring& text, const FixedText<80>& line)
{
  std::string add(columns(line, 11, 70));
  std::replace(add.begin(), add.end(), ':', ' ');
  // A null cstring counts as empty text, so the first line appended gets no leading blank.
  std::string joined = text ? std::string(text) : std::string();
  if (!joined.empty()) joined += ' ';
  joined += rtrim_blanks(add);
  cstring_assign_from_fixed_(text, joined);
}

// Trailing blanks are ignored, so "A" and "A " name the same chain.
bool chains_equal(std::string_view a, std::string_view b) { return rtrim_blanks(a) == rtrim_blanks(b); }

// "@" in a chain bound stands for any chain.
bool any_chain(const FixedText<20>& chain) { return chain.view() == "@"; }

// Sizes the atom and residue capacities once for a read of a whole PDB
// file, so that the read does not grow (copy and clear) the per-atom
// arrays step by step. A look ahead over the rest of the file, up to its
// first ENDMDL line, counts the lines that begin with ATOM or HETATM and
// bounds the residues by the changes of columns 18-27 (name, chain,
// number, insertion code) between them: a read keeps at most those atoms
// and residues.
void size_for_whole_file(block_lines& lines, coordinates& cd, sequence& seq)
{
  std::int64_t atoms = 0, residues = 0;
  // Columns 18-27 of the last atom line (blank-padded: shorter lines read
  // as blank-padded).
  std::array<char, 10> key{}, last_key{};
  // Returning false stops the look ahead at the first ENDMDL, so only the first model is counted;
  // returning true goes on to the next line.
  lines.look_ahead([&](std::string_view text) {
    if (text.starts_with("ENDMDL")) return false;
    if (text.starts_with("ATOM") || text.starts_with("HETATM")) {
      key.fill(' ');
      if (text.size() > 17) text.substr(17, key.size()).copy(key.data(), key.size());
      // The first atom always opens a residue; after that, any change of the ten key columns opens
      // another. Example: keys "ALA A   1 ", "ALA A   1 ", "GLY A   2 " count 3 atoms and 2
      // residues.
      if (++atoms == 1 || key != last_key) ++residues;
      last_key = key;
    }
    return true;
  });
  // Capacities only ever grow here, and the residue capacity is raised only when the atoms also
  // outgrow theirs. The sequence is sized before amaxcoordinates because the coordinates are sized
  // with seq.maxres.
  if (atoms > cd.maxatm) {
    cd.maxatm = static_cast<std::int32_t>(std::min<std::int64_t>(atoms, INT32_MAX));
    if (residues > seq.maxres) {
      seq.maxres = static_cast<std::int32_t>(std::min<std::int64_t>(residues, INT32_MAX));
      alloc_routines::amaxsequence(seq);
    }
    alloc_routines::amaxcoordinates(cd, seq.maxres);
  }
}

}  // namespace

// Brings a model's other per-atom and per-residue arrays to the capacities
// of its coordinates and sequence, so the record stays consistent also
// after a failed read.
void size_model_arrays(model* mdl)
{
  // PDB reads without a model pass null, and then nothing is resized.
  if (!mdl) return;
  // The total count includes the psd atoms after the real ones.
  mdl->cd.natmtot = mdl->cd.natm + mdl->psd.npsd;
  alloc_routines::amaxmodel(*mdl);
}

// ---- The command ------------------------------------------------------------

int read_model(trv_file* fh, model& mdl, std::string_view file_format, const io_data& io, libraries& libs)
{
  optvar format;
  optvar_routines::read_optvar(file_formats, file_format, format, "FILE_FORMAT", false, false);

  // Before any reader runs, the values of a previous model are reset, so a failed read does not
  // leave them behind.
  mdl.seqid = -999.0f;
  mdl.last_energy = -999.0f;
  dstr_truncate_(mdl.remark, 0);
  sequence_routines::sequence_mark_dirty(mdl.seq);
  coordinates_routines::coordinates_mark_dirty(mdl.cd);

  int ierr = read_ok;
  // Exactly one reader runs. A format that matches none of them leaves an empty model and still
  // returns read_ok.
  if (optvar_routines::have_opt(format, "PDB")) {
    ierr = rdpdb(fh, io, mdl.cd, mdl.seq, true, mdl.seq.rng_res, mdl.seq.rng_chain, libs, &mdl);
  } else if (optvar_routines::have_opt(format, "MMCIF")) {
    ierr = rdmmcif(fh, io, mdl.cd, mdl.seq, true, mdl.seq.rng_res, mdl.seq.rng_chain, libs, &mdl);
  } else if (optvar_routines::have_opt(format, "PDB_OR_MMCIF")) {
    ierr = rdpdb_or_mmcif(fh, io, mdl.cd, mdl.seq, true, mdl.seq.rng_res, mdl.seq.rng_chain, libs, &mdl);
  } else if (optvar_routines::have_opt(format, "CHARMM")) {
    ierr = rdchrm(fh, mdl, io, libs);
  } else if (optvar_routines::have_opt(format, "UHBD")) {
    ierr = rduhbd(fh, mdl, libs);
  } else {
    mdl.cd.natm = mdl.seq.nres = mdl.seq.nseg = 0;
  }
  // On an error, the summary messages and the relabelling are skipped and the reader's code is
  // returned as is.
  if (ierr != read_ok) return ierr;

  const sequence& seq = mdl.seq;
  const coordinates& cd = mdl.cd;
  io_routines::wrtmsg(297, "read_model", {.I = {seq.nseg, seq.nres, cd.natm}});
  // Chains are numbered from 1; a chain with a nonpositive residue bound is left out of the
  // per-chain messages.
  for (int i = 1; i <= seq.nseg; ++i) {
    const int first = seq.iress1(i), last = seq.iress2(i);
    if (first <= 0 || last <= 0) continue;
    const std::string chain(seq.segid(i).view());
    const std::string id1 = residue_identifier(cd.resnum(first), cd.inscode(first)[0], chain);
    const std::string id2 = residue_identifier(cd.resnum(last), cd.inscode(last)[0], chain);
    io_routines::wrtmsg(298, "read_model", {.I = {i, count_atoms_in_chain(cd, seq, i)}, .S = {id1, id2}});
  }
  // Relabelling comes after the messages, so the messages show chain ids and residue numbers as
  // they were read.
  atom_residue_routines::relabel_duplicate_chain_ids(mdl.seq);
  atom_residue_routines::relabel_duplicate_resnums(mdl);
  return read_ok;
}

// The atoms of chain i run from the first atom of its first residue to the last atom of its last
// residue; iatmr2 derives that last atom from the iatmr1 table and natm. Example: iatmr1(first) 20
// and iatmr2(last) 41 give 22 atoms.
int count_atoms_in_chain(const coordinates& cd, const sequence& seq, int i)
{
  const int first = seq.iress1(i), last = seq.iress2(i);
  // The span covers maxres entries of iatmr1, which are the slots the residue capacity provides.
  const auto iatmr1 = std::span<const int>(cd.iatmr1.data(), static_cast<std::size_t>(seq.maxres));
  return atom_residue_routines::iatmr2(iatmr1, seq.nres, cd.natm, last) - cd.iatmr1(first) + 1;
}

// ---- CHARMM and UHBD -------------------------------------------------------------

namespace {

// An integer field of a fixed-column line: blank reads 0; anything but one
// integer word is a layout error.
bool read_int_field(std::string_view field, int& value)
{
  // Blank reads as 0. Two words, such as "12 3", are rejected even if the first word is a valid
  // integer.
  const std::string_view word = rtrim_blanks(ltrim_blanks(field));
  if (word.empty()) {
    value = 0;
    return true;
  }
  return word.find(' ') == std::string_view::npos && string_routines::str_i(word, value) == 0;
}

// Adds one to a count of the model (atoms, residues or chains); when it
// passes its capacity, the capacity grows by half (at least to `floor`)
// and the model's arrays follow. Returns the new count.
int add_one(model& mdl, std::int32_t& count, std::int32_t& capacity, std::int32_t floor)
{
  // The count is raised before the capacity check. When it grows, amaxmodel resizes every model
  // array to the new capacities. The floors are 50 atoms, 20 residues and 4 chains.
  ++count;
  if (count > capacity) {
    capacity = grown(count, floor, capacity);
    alloc_routines::amaxmodel(mdl);
  }
  return count;
}
int add_atom(model& mdl) { return add_one(mdl, mdl.cd.natm, mdl.cd.maxatm, 50); }
int add_residue(model& mdl) { return add_one(mdl, mdl.seq.nres, mdl.seq.maxres, 20); }
int add_chain(model& mdl) { return add_one(mdl, mdl.seq.nseg, mdl.seq.maxseg, 4); }

// The atom is assigned to residue nres, so its residue must already be added. The element is left
// blank, occupancy is 1 and B is 0.
void store_atom(model& mdl, int a, std::string_view name, const float (&xyz)[3])
{
  coordinates& cd = mdl.cd;
  cd.atmnam(a) = name;
  cd.element(a) = "";
  cd.x(a) = xyz[0];
  cd.y(a) = xyz[1];
  cd.z(a) = xyz[2];
  cd.occ(a) = 1.0f;
  cd.biso(a) = 0.0f;
  cd.iresatm(a) = mdl.seq.nres;
}

// Never returns: wrtmsg_fail raises message 702 with the current line number and file name, and
// the callers' catch blocks then close the model.
[[noreturn]] void layout_error(trv_file* fh, std::string_view routine)
{
  io_routines::wrtmsg_fail(702, routine, {.I = {trv_file_linenum_get_(fh)}, .S = {io_routines::get_filename(fh)}});
}

// A field that does not decode (numbers too wide for their columns are
// written as stars), named with its columns, line and file.
[[noreturn]] void unreadable_field(trv_file* fh, std::string_view field, int first, int last, std::string_view text)
{
  io_routines::wrtmsg_fail(933, "rdchrm",
                           {.I = {trv_file_linenum_get_(fh), first, last},
                            .S = {io_routines::get_filename(fh), field, rtrim_blanks(text)}});
}

}  // namespace

// CHARMM coordinates: title lines starting with '*' are skipped, and the next line must hold the
// atom count. Then up to that many fixed-column atom lines are read, and a change of the serial
// field opens a new residue.
int rdchrm(trv_file* fh, model& mdl, const io_data& io, const libraries& libs)
{
  coordinates& cd = mdl.cd;
  sequence& seq = mdl.seq;
  cd.natm = seq.nres = seq.nseg = 0;
  try {
    FixedText<80> line;
    bool have = false;
    while ((have = readlinef_(fh, line)) && line[0] == '*') {
    }
    int count = 0;
    // If the file ends inside the titles, count stays 0 and an empty model is returned.
    if (have && string_routines::str_i(line.view(), count) != 0) layout_error(fh, "rdchrm");
    // A count line holding two numbers is an atom line: the count was a
    // field of stars, taken for a title line.
    if (int two[2]; have && string_routines::str_in(line.view(), two) == 0) {
      unreadable_field(fh, "atom count", 1, static_cast<int>(line.view().size()), line.view());
    }

    int prev_serial = 0;
    FixedText<4> prev_segment;
    // Reading also stops quietly at end of file, before count lines have been read.
    for (int n = 0; n < count && readlinef_(fh, line); ++n) {
      int serial = 0;
      float xyz[3] = {}, weight = 0.0f;
      // The coordinates and weight are read with 5 implied decimals; read_fixed_real uses those
      // only when a field has no decimal point.
      if (!read_int_field(columns(line, 6, 10), serial) || !read_fixed_real(columns(line, 21, 30), 5, xyz[0]) ||
          !read_fixed_real(columns(line, 31, 40), 5, xyz[1]) || !read_fixed_real(columns(line, 41, 50), 5, xyz[2]) ||
          !read_fixed_real(columns(line, 61, 70), 5, weight)) {
        layout_error(fh, "rdchrm");
      }
      const std::string_view resname = columns(line, 12, 15), name = columns(line, 17, 20);
      const FixedText<4> segment = columns(line, 52, 55);
      const int type = atom_residue_routines::icrm2int(resname, libs);
      // The filters run before add_atom, so a skipped line leaves no trace. prev_serial and
      // prev_segment are updated only by stored lines.
      if (!io.read_hydrogen && atom_residue_routines::is_hydrogen(name, "  ")) continue;
      if (!io.read_water && atom_residue_routines::is_water(type, libs)) continue;

      const int a = add_atom(mdl);
      // A residue opens at the first stored atom and whenever the serial field changes; a chain
      // opens when the segment field changes.
      if (a == 1 || serial != prev_serial) {
        const bool new_chain = seq.nseg == 0 || !(segment == prev_segment);
        if (new_chain) {
          const int c = add_chain(mdl);
          // The previous chain ends at the current last residue, since the new residue is added
          // only after this.
          if (c > 1) seq.iress2(c - 1) = seq.nres;
          seq.iress1(c) = seq.nres + 1;
          seq.segid(c) = ltrim_blanks(segment.padded());
        }
        const int r = add_residue(mdl);
        const bool decoded =
            atom_residue_routines::resid_to_num_inscode(columns(line, 57, 60), cd.resnum(r), cd.inscode(r)[0]);
        // An unknown residue type fails with message 260; an undecodable identifier fails with
        // message 933. Both throw, and the catch block closes the model at its last whole residue.
        if (type == 0 || !decoded) {
          // The line is not stored: the model ends with the residue before it.
          --cd.natm;
          --seq.nres;
          if (new_chain) --seq.nseg;
          if (type == 0) io_routines::wrtmsg_fail(260, "rdchrm", {.I = {a}, .S = {resname}});
          unreadable_field(fh, "residue identifier", 57, 60, columns(line, 57, 60));
        }
        seq.irestyp(r) = type;
        cd.iatmr1(r) = a;
      }
      store_atom(mdl, a, name, xyz);
      // The weight column is stored as the atom's charge.
      mdl.charge(a) = weight;
      prev_serial = serial;
      prev_segment = segment;
    }
  } catch (...) {
    // Whatever was read up to the failure is closed into a consistent model before the exception
    // goes on.
    if (seq.nseg > 0) seq.iress2(seq.nseg) = seq.nres;
    size_model_arrays(&mdl);
    throw;
  }
  if (seq.nseg > 0) seq.iress2(seq.nseg) = seq.nres;
  size_model_arrays(&mdl);
  return read_ok;
}

// UHBD coordinates: only lines with "ATOM  " in columns 1-6 are read, and a change of the number
// in columns 7-10 opens a new residue. All residues form a single chain with a blank id.
int rduhbd(trv_file* fh, model& mdl, const libraries& libs)
{
  coordinates& cd = mdl.cd;
  sequence& seq = mdl.seq;
  cd.natm = seq.nres = 0;
  try {
    FixedText<80> line;
    bool opened = false;
    int prev_number = 0;
    while (readlinef_(fh, line)) {
      if (columns(line, 1, 6) != "ATOM  ") continue;
      int number = 0;
      float xyz[3] = {};
      // The coordinates are read with 3 implied decimals; read_fixed_real uses those only when a
      // field has no decimal point.
      if (!read_int_field(columns(line, 7, 10), number) || !read_fixed_real(columns(line, 22, 29), 3, xyz[0]) ||
          !read_fixed_real(columns(line, 30, 37), 3, xyz[1]) || !read_fixed_real(columns(line, 38, 45), 3, xyz[2])) {
        layout_error(fh, "rduhbd");
      }
      const int a = add_atom(mdl);
      if (!opened || number != prev_number) {
        const int r = add_residue(mdl);
        // Residue numbers are the residue's position in the file (1, 2, ...), and the insertion
        // codes are blank.
        cd.resnum(r) = r;
        cd.inscode(r) = "";
        const std::string_view resname = columns(line, 12, 14);
        int type = atom_residue_routines::istr2int(resname, libs);
        // An unknown residue name is reported with message 459 and typed as libs.iblktyp, so the
        // read goes on.
        if (type == 0) {
          io_routines::wrtmsg(459, "rduhbd", {.S = {resname}});
          type = libs.iblktyp;
        }
        seq.irestyp(r) = type;
        cd.iatmr1(r) = a;
        opened = true;
        prev_number = number;
      }
      // The atom name comes from columns 16-19 with its leading blanks removed.
      store_atom(mdl, a, ltrim_blanks(columns(line, 16, 19)), xyz);
    }
  } catch (...) {
    sequence_onechain(seq);
    size_model_arrays(&mdl);
    throw;
  }
  sequence_onechain(seq);
  seq.segid(1) = "";
  size_model_arrays(&mdl);
  return read_ok;
}

// Makes every residue part of chain 1: with nres 0, the chain spans residues 1 to 0.
void sequence_onechain(sequence& seq)
{
  seq.nseg = 1;
  alloc_routines::amaxsequence(seq);
  seq.iress1(1) = 1;
  seq.iress2(1) = seq.nres;
}

// ---- The PDB reader -----------------------------------------------------------

int rdpdb(trv_file* fh, const io_data& io, coordinates& cd, sequence& seq, bool form_chains,
          const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2], libraries& libs, model* mdl)
{
  pdb_read_state state;
  start_pdb_read(fh, state, cd, seq, form_chains, res_range, chain_range, mdl);
  block_lines lines(fh);
  // Sizing up front happens only for a read of the whole file: from FIRST, any chain, to END.
  if (state.range.first && any_chain(state.range.chain[0]) && state.range.end) size_for_whole_file(lines, cd, seq);

  try {
    FixedText<80> line;
    atom_fields f;
    // For each line: the line number is recorded, tabs are handled, TER marks a chain break and
    // other records go to the model. ENDMDL also passes through read_pdb_model_records and then
    // ends the read, so only the first model is read.
    while (lines.readline(line)) {
      state.line_number = trv_file_linenum_get_(fh);
      check_pdb_line_tabs(line, state);
      const std::string_view record = columns(line, 1, 6);
      if (record == "TER   ") state.chain_break = true;
      if (mdl && record != "ATOM  " && record != "HETATM") read_pdb_model_records(line, *mdl, state);
      if (record == "ENDMDL") break;

      // Fields are cut from every line. pdblin keeps only ATOM and HETATM lines that pass the
      // water, hetatm, hydrogen and altloc filters.
      cut_pdb_atom_fields(line, io, f);
      if (!pdblin(f, state, io, libs)) continue;
      if (f.bad_resnum) {
        ++state.bad_resnums;
        if (state.bad_resnums <= max_bad_resnum_reports) {
          io_routines::wrtmsg(532, "rdpdb", {.I = {state.line_number, f.resnum},
                                             .S = {state.file_name, columns(line, 23, 26)}});
        }
        if (state.bad_resnums == max_bad_resnum_reports) {
          io_routines::wrtmsg(293, "rdpdb", {.I = {state.bad_resnums}});
        }
      }
      // A coordinate, occupancy or B field that does not read fails with message 702.
      if (!read_pdb_atom_line(line, f)) {
        io_routines::wrtmsg_fail(702, "read_pdb_atom_line", {.I = {state.line_number}, .S = {state.file_name}});
      }
      read_pdb_atom_coordinates(f, state, cd, seq, libs);
      // stop is set when the atom just seen lies past the end of the residue range; that atom has
      // already been taken back out.
      if (state.stop) break;
    }
  } catch (...) {
    // The read stops; the last residue stays untyped and the BLK set goes
    // with the state.
    cd.natmtot = cd.natm;
    size_model_arrays(mdl);
    throw;
  }
  // The BLK set and the last residue are handled by pdb_finish_up, before natmtot and the arrays
  // are set.
  const int ierr = pdb_finish_up(state, cd, seq, libs, "rdpdb", "PDB", res_range, chain_range);
  cd.natmtot = cd.natm;
  size_model_arrays(mdl);
  return ierr;
}

// The range is parsed first, and the model defaults are set before the sequence is emptied.
// init_pdb_sequence also empties the BLK set, which read_pdb_model_records fills from the file.
void start_pdb_read(trv_file* fh, pdb_read_state& state, coordinates& cd, sequence& seq, bool form_chains,
                    const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2], model* mdl)
{
  state.range = parse_pdb_range(res_range[0].padded(), res_range[1].padded(), chain_range[0].padded(),
                                chain_range[1].padded());
  state.form_chains = form_chains;
  state.file_name = io_routines::get_filename(fh);
  if (mdl) set_pdb_defaults(*mdl);
  init_pdb_sequence(cd, seq, state);
}

pdb_range parse_pdb_range(std::string_view first_res, std::string_view last_res, std::string_view first_chain,
                          std::string_view last_chain)
{
  pdb_range r;
  // Residue bounds are FIRST or LAST, or a residue id. A last bound of "+N" reads N residues. The
  // range is open-ended with END, or with LAST and a blank last chain.
  r.first = string_routines::strgin(first_res, "FIRST");
  r.last = string_routines::strgin(last_res, "LAST");
  r.end = string_routines::strgin(last_res, "END") || (r.last && rtrim_blanks(last_chain).empty());
  const std::string_view last = rtrim_blanks(ltrim_blanks(last_res));
  if (last.size() > 1 && last[0] == '+') {
    int n = -1;
    // Example: "+10" sets count to 10. at_end_of_residue_range then stops when a new residue
    // appears after 10 have been read.
    if (string_routines::str_i(last.substr(1), n) == 0) r.count = n;
  }
  // The numbers are decoded even when the bound is FIRST or LAST; they are used only when it is
  // neither.
  atom_residue_routines::resid_to_num_inscode(first_res, r.resnum[0], r.inscode[0]);
  atom_residue_routines::resid_to_num_inscode(last_res, r.resnum[1], r.inscode[1]);
  r.chain[0] = first_chain;
  r.chain[1] = last_chain;
  return r;
}

void set_pdb_defaults(model& mdl)
{
  cstring_assign_from_fixed_(mdl.seq.prottyp, "structureX");
  cstring_assign_from_fixed_(mdl.seq.name, "");
  cstring_assign_from_fixed_(mdl.seq.source, "");
  // -1 stands for "not read". The R-value records write rfactor only while it is still -1, so this
  // reset lets the first R value in the file be kept.
  mdl.seq.resolution = -1.0f;
  mdl.seq.rfactor = -1.0f;
  mdl.seqid = -999.0f;
  mdl.last_energy = -999.0f;
}

void init_pdb_sequence(coordinates& cd, sequence& seq, pdb_read_state& state)
{
  cd.natm = 0;
  seq.nres = 0;
  // With form_chains, chain 1 is opened at residue 1, and read_pdb_atom_coordinates and
  // pdb_finish_up close it. Otherwise nseg is not touched.
  if (state.form_chains) {
    seq.nseg = 1;
    alloc_routines::amaxsequence(seq);
    seq.iress1(1) = 1;
  }
  blkhash_free_(state.blk);
  // The BLK set is freed and made again, so no residues left from an earlier read are counted as
  // BLK.
  blkhash_init_(state.blk);
}

void check_pdb_line_tabs(FixedText<80>& line, const pdb_read_state& state)
{
  // Lines without a tab are left alone. Otherwise warning 390 is given and the line goes through
  // substab before any columns are cut from it.
  if (line.padded().find('\t') == std::string_view::npos) return;
  io_routines::wrtmsg(390, "check_pdb_line_tabs", {.I = {state.line_number}, .S = {state.file_name}});
  string_routines::substab(line);
}

void read_pdb_model_records(const FixedText<80>& line, model& mdl, pdb_read_state& state)
{
  const std::string_view text = line.padded();
  sequence& seq = mdl.seq;
  if (starts_with(text, "HEADER")) {
    // HEADER keeps the whole line, with trailing blanks removed.
    dstr_assign_(mdl.header, rtrim_blanks(text));
  } else if (starts_with(text, "COMPND")) {
    append_header_text(seq.name, line);
  } else if (starts_with(text, "SOURCE")) {
    append_header_text(seq.source, line);
  } else if (starts_with(text, "REMARK   6 TARVESSE BEST TEMPLATE % SEQ ID:")) {
    // The number starts right after the colon: the prefix is 43 characters long. The
    // objective-function prefix below is 39.
    mdl.seqid = real_after(text, 43, -999.0f);
  } else if (starts_with(text, "REMARK   6 TARVESSE OBJECTIVE FUNCTION:")) {
    mdl.last_energy = real_after(text, 39, -999.0f);
  } else if (starts_with(text, "REMARK   6 TARVESSE BLK RESIDUE")) {
    // The id starts at column 32, after the prefix, and is matched later against
    // residue_identifier text such as "12B:A".
    const std::string_view id = rtrim_blanks(ltrim_blanks(text.substr(31)));
    if (id.empty())
      io_routines::wrtmsg(973, "read_pdb_model_records", {.I = {state.line_number}, .S = {state.file_name}});
    else
      blkhash_add_(state.blk, id);
  } else if (starts_with(text, "REMARK   2 RESOLUTION.")) {
    float value = -1.0f;
    // The three layouts are tried in order: "NOT APPLICABLE." gives -1, "ANGSTROMS." in columns
    // 29-38 puts the number in columns 23-27, and otherwise the number is read from columns 24-30.
    if (columns(line, 24, 38) == "NOT APPLICABLE.") {
      value = -1.0f;
    } else if (columns(line, 29, 38) == "ANGSTROMS.") {
      if (string_routines::str_r(columns(line, 23, 27), value) != 0) value = -1.0f;
    } else if (string_routines::str_r(columns(line, 24, 30), value) != 0) {
      value = -1.0f;
    }
    seq.resolution = value;
  } else if (starts_with(text, "REMARK   3   R VALUE            (WORKING SET) :") ||
             starts_with(text, "REMARK   3   R VALUE     (WORKING + TEST SET) :")) {
    // Only the first R value that reads is kept. A failed read puts the -1 back, so a later line
    // can still supply one.
    if (seq.rfactor == -1.0f && string_routines::str_r(columns(line, 49, 56), seq.rfactor) != 0) {
      seq.rfactor = -1.0f;
    }
  } else if (starts_with(text, "REMARK   3   R VALUE   (WORKING + TEST SET, F>4SIG(F)) :") ||
             starts_with(text, "REMARK   3   R VALUE          (WORKING SET, F>4SIG(F)) :") ||
             starts_with(text, "REMARK   3   R VALUE          (WORKING SET, NO CUTOFF) :") ||
             starts_with(text, "REMARK   3   R VALUE   (WORKING + TEST SET, NO CUTOFF) :")) {
    if (seq.rfactor == -1.0f && string_routines::str_r(columns(line, 58, 65), seq.rfactor) != 0) {
      seq.rfactor = -1.0f;
    }
  } else if (starts_with(text, "EXPDTA")) {
    struct method {
      std::string_view word, prottyp;
      bool resets;
    };
    static constexpr std::array<method, 5> methods = {{{"NMR", "structureN", true},
                                                       {"X-RAY", "structureX", false},
                                                       {"ELECTRON", "structureE", false},
                                                       {"FIBER", "structureF", false},
                                                       {"NEUTRON", "structureU", false}}};
    const method* found = nullptr;
    // The first method word, in table order, found anywhere in the line decides the type. Example:
    // "EXPDTA    SOLUTION NMR" gives structureN.
    for (const method& m : methods) {
      if (text.find(m.word) != std::string_view::npos) {
        found = &m;
        break;
      }
    }
    cstring_assign_from_fixed_(seq.prottyp, found ? found->prottyp : "structureM");
    // NMR or an unknown method resets resolution and R value. An EXPDTA line after the REMARK
    // records therefore clears what they read.
    if (!found || found->resets) {
      seq.resolution = -1.0f;
      seq.rfactor = -1.0f;
    }
  }
}

void cut_pdb_atom_fields(const FixedText<80>& line, const io_data& io, atom_fields& f)
{
  f.record = columns(line, 1, 6);
  f.atom_name = columns(line, 13, 16);
  f.altloc = line[16];
  f.resname = columns(line, 18, 20);
  // With two-character chains, columns 21-22 are used with leading blanks removed; otherwise only
  // column 22 is used.
  f.chain = io.two_char_chain ? ltrim_blanks(columns(line, 21, 22)) : columns(line, 22, 22);
  int bad = 0;
  // extract_pdb_resnum_ signals a bad number through bad; hybrid36 is passed on as a flag.
  f.resnum = extract_pdb_resnum_(columns(line, 23, 26), static_cast<bool>(io.hybrid36), bad);
  f.bad_resnum = bad != 0;
  f.inscode = line[26];
  f.element = columns(line, 77, 78);
}

// The usual field, read without building a text: blanks, an optional
// minus, then digits with one point up to the end of the field. With at
// most nine digits whose integer is at most 2^24, and at most ten after
// the point, the integer and the power of ten are exact floats and one
// division rounds their quotient as from_chars rounds the text. False when
// the field is not of that form.
bool read_plain_fixed_real(std::string_view field, float& value)
{
  static constexpr float powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p < end && *p == ' ') ++p;
  const bool minus = p < end && *p == '-';
  if (minus) ++p;
  std::uint32_t mantissa = 0;  // wraps only past nine digits, which fail
  std::size_t digits = 0;
  const char* point = nullptr;
  for (; p < end; ++p) {
    // The unsigned subtraction wraps characters below '0' to large values, so one comparison with
    // 10 tests for a digit.
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (digit < 10) {
      mantissa = mantissa * 10 + digit;
      ++digits;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 9 || point == nullptr) return false;
  // Every character after the point is a digit by now. Example: "12." has 0 digits after the point
  // and divides by 1.
  const std::size_t after_point = static_cast<std::size_t>(end - point - 1);
  if (after_point > 10 || mantissa > (std::uint32_t{1} << 24)) return false;
  const float quotient = static_cast<float>(mantissa) / powers_of_ten[after_point];
  value = minus ? -quotient : quotient;
  return true;
}

// The fast path is tried first; the general reader then copies the field into buffer in a form
// from_chars takes. On false, value is left unchanged.
bool read_fixed_real(std::string_view field, int decimals, float& value)
{
  if (read_plain_fixed_real(field, value)) return true;
  // Blanks are ignored; the rest is sign, digits, an optional point and an
  // optional exponent (E or D with an optional sign, or a bare sign).
  char buffer[48];
  std::size_t n = 0;
  std::size_t i = 0;
  auto next_nonblank = [&]() {
    while (i < field.size() && field[i] == ' ') ++i;
    return i < field.size();
  };
  bool too_long = false;  // more digits than a fixed-column field holds
  auto put = [&](char c) {
    // The last 10 bytes of buffer are kept for the exponent suffix: 'e', '-' and up to 8 digits.
    if (n < sizeof buffer - 10) buffer[n++] = c;
    else too_long = true;
  };
  // A blank field reads as 0.
  if (!next_nonblank()) {
    value = 0.0f;
    return true;
  }
  // A '+' is dropped and a '-' is copied. Blanks inside the number are skipped, so "1 2.5" reads
  // as 12.5.
  if (field[i] == '+' || field[i] == '-') {
    if (field[i] == '-') put('-');
    ++i;
  }
  std::size_t digits = 0, after_point = 0;
  bool point = false;
  while (next_nonblank()) {
    const char c = field[i];
    if (c >= '0' && c <= '9') {
      put(c);
      ++digits;
      if (point) ++after_point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++i;
  }
  if (digits == 0 || too_long) return false;
  int exponent = 0;
  if (next_nonblank()) {
    char c = field[i];
    // Both E and D exponents are taken. Example: "1.5D2" gives 150, and the bare-sign form "1.5-3"
    // gives 0.0015.
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
      if (!next_nonblank()) return false;
      c = field[i];
    }
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      ++i;
    }
    std::size_t exp_digits = 0;
    while (next_nonblank() && field[i] >= '0' && field[i] <= '9') {
      // The clamp at 9999 keeps the exponent's int from overflowing on a long run of digits.
      exponent = std::min(exponent * 10 + (field[i] - '0'), 9999);
      ++exp_digits;
      ++i;
    }
    // Anything after the exponent digits, as in "1.5E2X", makes the field unreadable.
    if (exp_digits == 0 || next_nonblank()) return false;
    if (negative) exponent = -exponent;
  }
  // Without a point the last `decimals` digits are the decimals.
  const int scale = point ? static_cast<int>(after_point) : decimals;
  int total = exponent - scale;
  if (total != 0) {
    buffer[n++] = 'e';
    if (total < 0) {
      buffer[n++] = '-';
      total = -total;
    }
    char digits[8];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + total % 10);
      total /= 10;
    } while (total > 0 && count < 8);
    while (count > 0) buffer[n++] = digits[--count];
  }
  float parsed = 0.0f;
  const auto [end, ec] = std::from_chars(buffer, buffer + n, parsed);
  // An out-of-range or infinite result counts as unreadable.
  if (ec != std::errc() || end != buffer + n || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool read_pdb_atom_line(const FixedText<80>& line, atom_fields& f)
{
  // Coordinates have 3 implied decimals; occupancy and B have 2. The && stops at the first field
  // that fails, so later fields keep their old values.
  return read_fixed_real(columns(line, 31, 38), 3, f.x) && read_fixed_real(columns(line, 39, 46), 3, f.y) &&
         read_fixed_real(columns(line, 47, 54), 3, f.z) && read_fixed_real(columns(line, 55, 60), 2, f.occ) &&
         read_fixed_real(columns(line, 61, 66), 2, f.biso);
}

void fix_element_name(FixedText<2>& element)
{
  // An element with a digit in either column is treated as blank.
  if (g_ascii_isdigit(element[0]) || g_ascii_isdigit(element[1])) element.clear();
}

bool pdblin(atom_fields& f, pdb_read_state& state, const io_data& io, const libraries& libs)
{
  const bool atom = f.record == "ATOM", hetatm = f.record == "HETATM";
  // With convert_mse, MSE becomes MET on an ATOM record, and its selenium atom becomes SD with
  // element S.
  if (io.convert_mse && (atom || hetatm) && f.resname == "MSE") {
    f.record = "ATOM";
    f.resname = "MET";
    if (f.atom_name == "SE" || f.atom_name == " SE") {
      f.atom_name = " SD";
      f.element = " S";
    }
  }
  // A GLU atom written as "OE" is renamed "OE1".
  if (f.resname == "GLU" && (f.atom_name == " OE" || f.atom_name == "OE")) f.atom_name = " OE1";

  bool keep = false;
  if (atom || hetatm) {
    // The water test is cached per residue name, so runs of atoms with the same name look it up
    // only once.
    if (!state.cached || !(state.cached_name == f.resname)) {
      state.cached = true;
      state.cached_name = f.resname;
      state.cached_water = atom_residue_routines::is_water(atom_residue_routines::istr2int(f.resname.padded(), libs), libs);
    }
    const bool water = state.cached_water;
    // ATOM lines are kept unless they are water and water is not read. HETATM lines follow
    // read_water when they are water and read_hetatm when not. A converted MSE is judged as ATOM.
    keep = f.record == "ATOM" ? (!water || io.read_water) : (water ? bool(io.read_water) : bool(io.read_hetatm));
  }
  FixedText<2> element = f.element;
  fix_element_name(element);
  if (keep && !io.read_hydrogen && atom_residue_routines::is_hydrogen(f.atom_name.padded(), element.padded())) {
    keep = false;
  }

  // The chosen alternate location is reset when the residue number, insertion code or chain
  // differs from the last stored residue.
  if (f.resnum != state.prev_resnum || f.inscode != state.prev_inscode || !(f.chain == state.prev_chain)) {
    state.chosen_altloc = ' ';
  }
  // Within a residue, the first non-blank altloc is chosen and atoms with any other altloc are
  // dropped; a blank altloc always passes. Example: in a residue with A and B conformers, only A
  // is kept.
  if (f.altloc != ' ') {
    if (state.chosen_altloc == ' ') {
      state.chosen_altloc = f.altloc;
    } else if (f.altloc != state.chosen_altloc) {
      keep = false;
    }
  }
  return keep;
}

bool at_end_of_residue_range(const atom_fields& f, const pdb_read_state& state, const sequence& seq)
{
  const pdb_range& r = state.range;
  // END never stops the read, and "+N" stops once N residues are stored. A bound naming a residue
  // stops through reseqv3, which compares the residue just completed with the last bound.
  if (r.end) return false;
  if (r.count >= 0) return seq.nres >= r.count;
  if (!r.last) {
    return atom_residue_routines::reseqv3(state.prev_resnum, state.prev_inscode, state.prev_chain.view(),
                                          r.resnum[1], r.inscode[1], r.chain[1].view());
  }
  // With LAST, the read stops at the first change of chain after at least one residue, as long as
  // the last chain bound is "@" or matches the current chain.
  if (any_chain(r.chain[1]) || chains_equal(r.chain[1].padded(), state.prev_chain.padded())) {
    return !(state.prev_chain == f.chain) && seq.nres > 0;
  }
  return false;
}

void read_pdb_atom_coordinates(const atom_fields& f, pdb_read_state& state, coordinates& cd, sequence& seq,
                               libraries& libs)
{
  // natm is raised first so the arrays can take the atom; both exits below take it back.
  ++cd.natm;
  state.stop = false;
  if (cd.natm > cd.maxatm) {
    cd.maxatm = grown(cd.natm, 50, cd.maxatm);
    alloc_routines::amaxcoordinates(cd, seq.maxres);
  }
  FixedText<2> element = f.element;
  fix_element_name(element);
  // Undefined coordinates are reported with message 301, but the atom is still stored.
  if (algebra_routines::undefined_r(f.x) || algebra_routines::undefined_r(f.y) ||
      algebra_routines::undefined_r(f.z)) {
    io_routines::wrtmsg(301, "read_pdb_atom_coordinates", {.I = {state.line_number}, .S = {state.file_name}});
  }
  const FixedText<4> name = ltrim_blanks(f.atom_name.padded());
  // When the first two atoms are both alpha carbons, message 302 is given; the check runs only at
  // natm 2.
  if (cd.natm == 2 && atom_residue_routines::is_alphacarbon(name.padded()) &&
      atom_residue_routines::is_alphacarbon(cd.atmnam(1).padded())) {
    io_routines::wrtmsg(302, "read_pdb_atom_coordinates", {.S = {state.file_name}});
  }

  // Once the range has started, it stays started. With FIRST, it starts at the first atom whose
  // chain matches; otherwise at the atom that reseqv3 matches to the first bound.
  if (!state.in_range) {
    const pdb_range& r = state.range;
    state.in_range = r.first ? (any_chain(r.chain[0]) || chains_equal(r.chain[0].padded(), f.chain.padded()))
                             : atom_residue_routines::reseqv3(f.resnum, f.inscode, f.chain.view(), r.resnum[0],
                                                              r.inscode[0], r.chain[0].view());
    if (!state.in_range) {
      --cd.natm;
      // A TER before the range starts is forgotten, so it cannot split the first chain.
      state.chain_break = false;
      return;
    }
  }

  // A residue is the same as the previous one when number, insertion code, name and chain all
  // match; a change in any of them opens a new residue.
  const bool same_residue = f.resnum == state.prev_resnum && f.inscode == state.prev_inscode &&
                            f.resname == state.prev_resname && f.chain == state.prev_chain;
  if (!same_residue) {
    if (at_end_of_residue_range(f, state, seq)) {
      state.stop = true;
      --cd.natm;
      return;
    }
    // The previous residue is typed now, from the prev_* fields and atom counts, before they are
    // overwritten below.
    if (seq.nres > 0) assign_residue_type(state, seq, libs, "read_pdb_atom_coordinates");
    ++seq.nres;
    if (seq.nres > seq.maxres) {
      seq.maxres = grown(seq.nres, 20, seq.maxres);
      alloc_routines::amaxsequence(seq);
      // The coordinate arrays are sized by seq.maxres, so they are resized after the sequence.
      alloc_routines::amaxcoordinates(cd, seq.maxres);
    }
    cd.resnum(seq.nres) = f.resnum;
    cd.inscode(seq.nres)[0] = f.inscode;
    cd.iatmr1(seq.nres) = cd.natm;
    seq.irestyp(seq.nres) = 0;
    // A new chain opens only with form_chains, never at the first residue, and only if the chain
    // id changed or a TER came before an ATOM line. A HETATM after TER stays in the same chain.
    if (state.form_chains && seq.nres > 1 &&
        ((state.chain_break && starts_with(f.record.padded(), "ATOM")) || !(f.chain == state.prev_chain))) {
      seq.segid(seq.nseg) = state.prev_chain.padded();
      seq.iress2(seq.nseg) = seq.nres - 1;
      ++seq.nseg;
      if (seq.nseg > seq.maxseg) {
        seq.maxseg = grown(seq.nseg, 4, seq.maxseg);
        alloc_routines::amaxsequence(seq);
      }
      seq.iress1(seq.nseg) = seq.nres;
    }
    state.prev_resnum = f.resnum;
    state.prev_inscode = f.inscode;
    state.prev_resname = f.resname;
    state.prev_chain = f.chain;
    // The ATOM and HETATM counts restart for each residue; get_residue_type uses them to decide
    // whether it is a hetero residue.
    state.nhetatm = state.natom = 0;
  }
  if (f.record == "HETATM") ++state.nhetatm;
  else ++state.natom;

  const int a = cd.natm;
  cd.x(a) = f.x;
  cd.y(a) = f.y;
  cd.z(a) = f.z;
  cd.occ(a) = f.occ;
  cd.biso(a) = f.biso;
  cd.atmnam(a) = name;
  cd.element(a) = ltrim_blanks(element.padded());
  cd.iresatm(a) = seq.nres;
  // Clearing the break after each stored atom means a TER affects only the next residue.
  state.chain_break = false;
}

int get_residue_type(int resnum, char inscode, std::string_view chain, const FixedText<25>& resname, int nhetatm,
                     int natom, strset blk, libraries& libs, std::string_view routine)
{
  const std::string id = residue_identifier(resnum, inscode, chain);
  // A residue with no ATOM lines counts as hetero; one with both kinds of line is reported with
  // message 476.
  bool hetatm = natom == 0;
  if (natom > 0 && nhetatm > 0) io_routines::wrtmsg(476, routine, {.S = {id, resname.view()}});
  const bool in_blk = blkhash_lookup_(blk, id);
  const std::string_view left_name = ltrim_blanks(resname.padded());
  auto dot_type = [&] {
    return residue_type_routines::find_residue_type(libs, ".", left_name, resname.padded(), hetatm);
  };

  bool warned = false;
  // When a type found is a '.' type, it is looked up again as such. A hetero residue found under a
  // non-hetero type gets the '.' type instead, with warning 478.
  int t = residue_type_routines::find_residue_het(libs, resname.padded(), hetatm);
  if (t != 0) {
    if (atom_residue_routines::int2chr(t, libs) == '.') {
      t = dot_type();
    } else if (hetatm && !atom_residue_routines::is_hetatm(t, libs)) {
      t = dot_type();
      warned = true;
      io_routines::wrtmsg(478, routine, {.S = {id, resname.view()}});
    }
  }
  // Residues listed in the BLK set always get the '.' type; message 403 is given when a real type
  // is replaced.
  if (in_blk) {
    if (t != 0 && atom_residue_routines::int2chr(t, libs) != '.') io_routines::wrtmsg(403, routine, {.S = {resname.view()}});
    t = dot_type();
  }
  // When no type is known, a new '.' type is added, named from the first 4 characters of the
  // residue name. Message 459 is given unless the residue is BLK or 478 was already given.
  if (t == 0) {
    if (!in_blk && !warned) io_routines::wrtmsg(459, routine, {.S = {resname.view()}});
    t = residue_type_routines::add_residue_type(libs, ".", left_name, resname.padded().substr(0, 4), hetatm);
  }
  return t;
}

void assign_residue_type(const pdb_read_state& state, sequence& seq, libraries& libs, std::string_view routine)
{
  // The type goes to the last residue, nres, using the prev_* fields. So this must run before nres
  // is raised and before those fields take the new residue.
  seq.irestyp(seq.nres) = get_residue_type(state.prev_resnum, state.prev_inscode, state.prev_chain.view(),
                                           state.prev_resname, state.nhetatm, state.natom, state.blk, libs, routine);
}

int pdb_finish_up(pdb_read_state& state, coordinates& cd, sequence& seq, libraries& libs, std::string_view routine,
                  std::string_view format, const FixedText<14> (&res_range)[2],
                  const FixedText<20> (&chain_range)[2])
{
  // The last residue is typed here, since no following residue triggers it.
  if (seq.nres > 0) assign_residue_type(state, seq, libs, routine);
  blkhash_free_(state.blk);
  if (state.form_chains) {
    seq.iress2(seq.nseg) = seq.nres;
    // The last chain gets its end and id; with no residues, the id is left blank.
    seq.segid(seq.nseg) = seq.nres > 0 ? state.prev_chain.padded() : std::string_view();
  }
  check_routines::chk_structure(state.file_name, cd, seq);
  // When nothing was read, message 303 lists the format, the file and the four range bounds, and
  // read_nothing is returned instead of read_ok.
  if (cd.natm < 1) {
    const std::array<std::string_view, 4> range = {res_range[0].view(), res_range[1].view(), chain_range[0].view(),
                                                   chain_range[1].view()};
    io_routines::wrtmsg(303, routine, {.S = {format, state.file_name}, .s = {std::span<const std::string_view>(range)}});
    return read_nothing;
  }
  return read_ok;
}

}  // namespace read_model_module
}  // namespace trv
