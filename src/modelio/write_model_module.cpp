// Writing models: the model-write command and the PDB writers. The CHARMM,
// UHBD and GRASP writers are in write_model_formats.cpp.
#include "modelio/write_model_module.hpp"

#include "modelio/mmcif_writer.hpp"
#include "modelio/read_model_module.hpp"
#include "modelio/record_line.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/file_names.hpp"
#include "runtime/info_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/trv_file.hpp"
#include "topology/topology_routines.hpp"

#include <tarvesse/log.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <numeric>

namespace trv::write_model_module {

namespace {

constexpr std::string_view file_formats = "PDB MMCIF GRASP CHARMM UHBD";

// The residue fields that the ATOM, TER and SSBOND records share.
struct residue_fields {
  // Types outside the residue library come out as "BLK", so the three columns are never left
  // empty.
  FixedText<3> name;      // PDB name of the residue type ("BLK" outside the table)
  std::string_view chain;  // chain identifier, trailing blanks removed
  FixedText<5> resid;     // residue number (decimal or hybrid-36) and insertion code
  bool hetatm = false;
};

// Residue r of chain c, where c is 0 when the residue lies in no chain, which leaves the chain
// field blank. The HETATM flag is only set for a type inside 1..nrestyp, so a residue type outside
// the library is written as ATOM.
residue_fields fields_of(const coordinates& cd, const sequence& seq, int r, int c, const libraries& libs)
{
  residue_fields f;
  const int t = seq.irestyp(r);
  f.name = atom_residue_routines::int2str(t, libs);
  f.chain = c >= 1 ? seq.segid(c).view() : std::string_view();
  f.resid = atom_residue_routines::num_inscode_to_resid5(cd.resnum(r), cd.inscode(r)[0]);
  f.hetatm = t >= 1 && t <= libs.nrestyp && atom_residue_routines::is_hetatm(t, libs);
  return f;
}

// Columns 18-27 of ATOM, HETATM and TER records.
void put_residue(record_line& line, const residue_fields& f)
{
  line.right(18, 20, f.name.view());
  // Chain identifiers longer than two characters are cut to two here; wrpdb reports such lengths
  // after END with messages 533 and 534.
  line.right(21, 22, f.chain.substr(0, 2));
  line.text(23, 27, f.resid.padded());
}

// The serial field: decimal up to 99999, hybrid-36 above.
void put_serial(record_line& line, int first, int serial)
{
  // Decimal serials fill the five columns right-justified. The two base-36 ranges that follow
  // continue from 100000 without a gap.
  if (serial <= 99999) {
    line.integer(first, first + 4, serial);
    return;
  }
  std::array<char, 5> digits;
  // Worked: 100000 + 16696160 = 16796160 = 10*36^4, which gives "A0000". The last upper-case
  // serial, 43770015, gives 60466175 = 36^5 - 1, which is "ZZZZZ". The lower-case range restarts
  // at 10*36^4: 43770016 - 26973856 = 16796160 is "a0000", and 87440031 ends it with "zzzzz".
  if (serial < 43770016) {
    base36_digits(serial + 16696160, base36_upper, digits);  // + 10*36^4 - 100000
  } else if (serial <= 87440031) {
    base36_digits(serial - 26973856, base36_lower, digits);  // - (43770016 - 10*36^4)
  } else {
    // No five-character text is left past the lower-case range, so the field is filled with
    // asterisks like an overflowing number.
    digits.fill('*');
  }
  line.text(first, first + 4, std::string_view(digits.data(), digits.size()));
}

std::string_view left_adjusted(std::string_view s)
{
  const std::size_t first = s.find_first_not_of(' ');
  // A text of only blanks becomes empty rather than being sliced at npos.
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

// Columns 13-16: the name moved to the left, from column 13 when it has 4
// characters, is a hydrogen named 1H.., 2H.. or 3H.., or the element has
// two characters; otherwise from column 14.
void put_atom_name(record_line& line, const FixedText<4>& stored, const FixedText<2>& element)
{
  const std::string_view name = left_adjusted(stored.view());
  const std::string_view symbol = left_adjusted(element.view());
  // Example: "1HB" with element H starts in column 13, and so does "FE" with element FE. "CA" with
  // element C starts in column 14, giving " CA ".
  const bool numbered_hydrogen = !name.empty() && (name[0] == '1' || name[0] == '2' || name[0] == '3') &&
                                 atom_residue_routines::is_hydrogen(stored.padded(), element.padded());
  if (name.size() == 4 || numbered_hydrogen || symbol.size() == 2) line.text(13, 16, name);
  else line.text(14, 16, name);
}

void write_line(trv_file* fh, const record_line& line) { io_routines::writelinef(fh, line.view()); }

// The header values of a model (objective function, identity, extra texts).
void write_model_header(trv_file* fh, const model& mdl, std::string_view extra_header)
{
  record_line line;
  // A model without a defined energy gets no objective-function line, and one with a negative
  // seqid gets no identity line.
  if (algebra_routines::defined_r(mdl.last_energy)) {
    line.text(1, 39, "REMARK   6 TARVESSE OBJECTIVE FUNCTION:");
    line.real(40, 54, mdl.last_energy, 4);
    write_line(fh, line);
  }
  if (mdl.seqid >= 0.0f) {
    // The record_line is reused, so it must be emptied of the energy line's text first.
    line.clear();
    line.text(1, 43, "REMARK   6 TARVESSE BEST TEMPLATE % SEQ ID:");
    line.real(45, 51, mdl.seqid, 3);
    write_line(fh, line);
  }
  if (dstr_length_(mdl.remark) > 0) {
    dstr_writetext_(fh, mdl.remark);
    endlinef_(fh);
  }
  if (!extra_header.empty()) io_routines::writelinef(fh, extra_header);
}

// A unique name for a new file in the directory of `target`, ending in
// the target's base name (so that a compression suffix is kept).
std::string temporary_sibling(const std::string& target)
{
  // Both GLib calls return newly allocated strings, which are freed after the loop.
  gchar* dir = g_path_get_dirname(target.c_str());
  gchar* base = g_path_get_basename(target.c_str());
  std::string name;
  // Random eight-digit hexadecimal tags are tried until a name that does not exist turns up. The
  // leading dot and the kept base name put the file beside the target in the same directory.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", g_random_int());
    name = std::string(dir) + G_DIR_SEPARATOR_S + ".trv-" + tag + "-" + base;
    if (!expanded_name_exists(name)) break;
  }
  g_free(dir);
  g_free(base);
  return name;
}

void remove_quietly(const std::string& name)
{
  std::string converted, reason;
  // Failures of the name conversion and of g_remove are ignored, because this only runs while
  // cleaning up after another failure.
  if (convert_to_filesystem_name(name, converted, reason)) g_remove(converted.c_str());
}

}  // namespace

std::vector<int> chains_of_residues(const sequence& seq)
{
  // Element 0 is left unused so that the table can be indexed by 1-based residue number. A
  // sequence without residues returns only that element.
  std::vector<int> chain(static_cast<std::size_t>(seq.nres) + 1, 0);
  if (seq.nres < 1) return chain;
  // Each chain marks its first residue; if two chains start at the same residue, the higher chain
  // number wins. A first residue below 1 counts as residue 1.
  for (int c = 1; c <= seq.nseg; ++c) {
    const int first = std::max(seq.iress1(c), 1);
    if (first <= seq.nres) chain[static_cast<std::size_t>(first)] = std::max(chain[static_cast<std::size_t>(first)], c);
  }
  // Carrying the running maximum forward gives each residue the chain that started last at or
  // before it. Example: with chains starting at residues 1 and 5, residues 1-4 get chain 1 and
  // residues from 5 on get chain 2; residues before any chain start keep 0.
  for (int r = 2; r <= seq.nres; ++r) {
    auto& here = chain[static_cast<std::size_t>(r)];
    here = std::max(here, chain[static_cast<std::size_t>(r) - 1]);
  }
  return chain;
}

std::array<int, 2> disulfide_atoms(const model& mdl, int k, std::string_view warn_routine)
{
  std::array<int, 2> sg = {0, 0};
  // The first residue of the pair that lacks an SG atom ends the search. That gives at most one
  // warning per pair, and the second residue goes unchecked in that case.
  for (int j = 0; j < 2; ++j) {
    const int r = mdl.iss(j + 1, k);
    sg[static_cast<std::size_t>(j)] = atom_residue_routines::find_atom_name(mdl.cd, mdl.seq.nres, r, "SG");
    if (sg[static_cast<std::size_t>(j)] != 0) continue;
    if (!warn_routine.empty()) {
      // An index outside 1..nres has no PDB identifier to look up, so the warning shows "!"
      // followed by the index.
      const std::string id =
          r >= 1 && r <= mdl.seq.nres
              ? atom_residue_routines::rnumchn(mdl.cd.resnum(r), mdl.cd.inscode(r)[0], r, mdl.seq).str()
              : "!" + std::to_string(r);
      io_routines::wrtmsg(592, warn_routine, {.I = {k}, .S = {id}});
    }
    return {0, 0};
  }
  return sg;
}

// ---- The command ------------------------------------------------------------------

void write_model(trv_file* fh, const model& mdl, std::span<const int> selection, std::string_view file_format,
                 bool no_ter, bool all_atoms, std::string_view extra_header, const libraries& libs)
{
  // Every check runs before any writer does, so a bad model, option or selection leaves the file
  // untouched.
  atom_residue_routines::require_model(mdl, "write_model");
  optvar format;
  optvar_routines::read_optvar(file_formats, file_format, format, "FILE_FORMAT", false, false);

  const int natm = mdl.cd.natm;
  std::vector<int> atoms;
  if (all_atoms) {
    atoms.resize(static_cast<std::size_t>(natm));
    std::iota(atoms.begin(), atoms.end(), 1);
  } else {
    // The length check precedes the per-entry range check, so an over-long selection fails with
    // 591 even if it also holds bad entries.
    if (selection.size() > static_cast<std::size_t>(natm)) {
      io_routines::wrtmsg_fail(591, "write_model", {.I = {static_cast<int>(selection.size()), natm}});
    }
    for (const int a : selection) {
      if (a < 1 || a > natm) io_routines::wrtmsg_fail(596, "write_model", {.I = {a, natm}});
    }
    atoms.assign(selection.begin(), selection.end());
  }
  // Each format word is tested on its own, so several chosen formats are written one after another
  // into the same file.
  if (optvar_routines::have_opt(format, "PDB")) wrpdb(fh, mdl.cd, mdl.seq, atoms, no_ter, extra_header, libs, &mdl);
  if (optvar_routines::have_opt(format, "MMCIF")) wrmmcif(fh, mdl, atoms, extra_header, libs);
  if (optvar_routines::have_opt(format, "GRASP")) wrgrasp(fh, mdl, libs);
  if (optvar_routines::have_opt(format, "CHARMM")) wrchrm(fh, mdl, libs);
  if (optvar_routines::have_opt(format, "UHBD")) wruhbd(fh, uhbd_atoms_of(mdl), libs);
  // Write errors left by any of the writers surface here, after all of them have run.
  iserrorf_(fh);
}

// ---- PDB ----------------------------------------------------------------------------

std::string pdbhead()
{
  FixedText<24> now;
  // dattim_ fills the 24-character buffer; its leading blanks are dropped before the text is
  // appended.
  dattim_(std::span<char>(now.data(), now.length()));
  std::string text = "EXPDTA    THEORETICAL MODEL, TARVESSE ";
  text.append(rtrim_blanks(info_routines::short_version));
  text += ' ';
  text.append(left_adjusted(now.view()));
  return text;
}

void wrpdb(trv_file* fh, const coordinates& cd, const sequence& seq, std::span<const int> atoms, bool no_ter,
           std::string_view extra_header, const libraries& libs, const model* mdl)
{
  io_routines::writelinef(fh, pdbhead());
  // Testing the file right after the first line makes a write error fail before the rest of the
  // file is produced.
  iserrorf_(fh);

  // The table is a local copy that the atom loop marks as it goes, so its -1 entries mean that a
  // chain has no TER or has already had its TER.
  std::vector<int> chain_ends = mdl ? get_chain_ends_model(*mdl, libs) : get_chain_ends(seq, libs);
  if (mdl) write_model_header(fh, *mdl, extra_header);
  write_pdb_blk_residues(fh, false, cd, seq, libs);

  std::vector<int> serial_for_ind;
  if (mdl) {
    write_pdb_ssbond(fh, *mdl);
    // Indexed by atom from 1 and only kept with a model, since CONECT is the only reader of the
    // serials.
    serial_for_ind.assign(static_cast<std::size_t>(cd.natm) + 1, 0);
  }

  const std::vector<int> chain_of = chains_of_residues(seq);
  std::size_t longest_chain = 0;
  int serial = 0;
  record_line line;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const int i = atoms[k];
    const int r = cd.iresatm(i);
    // A residue outside 1..nres gets chain 0. That blanks its chain field and also makes
    // end_of_connected_chain refuse a TER after it.
    const int c = r >= 1 && r <= seq.nres ? chain_of[static_cast<std::size_t>(r)] : 0;
    const residue_fields res = fields_of(cd, seq, r, c, libs);
    longest_chain = std::max(longest_chain, res.chain.size());

    // Serials count TER records as well as atoms, so the first atom after a TER skips a number.
    ++serial;
    line.clear();
    line.text(1, 6, res.hetatm ? "HETATM" : "ATOM  ");
    put_serial(line, 7, serial);
    put_atom_name(line, cd.atmnam(i), cd.element(i));
    put_residue(line, res);
    line.real(31, 38, cd.x(i), 3);
    line.real(39, 46, cd.y(i), 3);
    line.real(47, 54, cd.z(i), 3);
    line.real(55, 60, cd.occ(i), 2);
    const float biso = cd.biso(i);
    // A B-factor outside -99.9..999.99 is written as 999.99 rather than as asterisks in the
    // six-column field.
    line.real(61, 66, biso < -99.9f || biso > 999.99f ? 999.99f : biso, 2);
    line.right(77, 78, left_adjusted(cd.element(i).view()));
    write_line(fh, line);
    if (mdl) serial_for_ind[static_cast<std::size_t>(i)] = serial;

    if (no_ter) continue;
    // The TER test uses the next atom of the list, not of the model. After the last listed atom
    // the next atom is -1, which closes any chain whose entry is not -1.
    const int next = k + 1 < atoms.size() ? atoms[k + 1] : -1;
    if (!end_of_connected_chain(cd, c, next, chain_ends)) continue;
    // Marking the chain's entry -1 after its TER keeps later atoms of the same chain, such as
    // HETATM residues past the end residue, from getting a second TER.
    chain_ends[static_cast<std::size_t>(c) - 1] = -1;
    ++serial;
    line.clear();
    line.text(1, 6, "TER   ");
    put_serial(line, 7, serial);
    // The TER record repeats the residue fields of the atom just written.
    put_residue(line, res);
    write_line(fh, line);
  }

  if (mdl) write_pdb_conect(fh, *mdl, serial_for_ind);
  io_routines::writelinef(fh, "END");

  if (longest_chain > 1) io_routines::wrtmsg(533, "wrpdb");
  if (longest_chain > 2) io_routines::wrtmsg(534, "wrpdb");
  io_routines::wrtmsg(568, "wrpdb", {.I = {seq.nres, cd.natm, static_cast<int>(atoms.size())}});
}

void wrpdb_whole(trv_file* fh, const coordinates& cd, const sequence& seq, const libraries& libs)
{
  // max keeps a negative atom count from turning into a huge unsigned size.
  std::vector<int> atoms(static_cast<std::size_t>(std::max(cd.natm, 0)));
  std::iota(atoms.begin(), atoms.end(), 1);
  wrpdb(fh, cd, seq, atoms, false, "", libs, nullptr);
}

void write_pdb_ssbond(trv_file* fh, const model& mdl)
{
  const coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  record_line line;
  for (int k = 1; k <= mdl.nss; ++k) {
    const auto sg = disulfide_atoms(mdl, k, "write_pdb_ssbond");
    // A pair rejected by disulfide_atoms was already warned about and gets no line. Because k
    // stays the pair's own number, the serials in columns 8-10 can have gaps.
    if (sg[0] == 0) continue;
    line.clear();
    line.text(1, 6, "SSBOND");
    line.integer(8, 10, k);
    for (int j = 0; j < 2; ++j) {
      const int r = mdl.iss(j + 1, k);
      const int c = atom_residue_routines::chain_for_residue(seq, r);
      // Example: for j = 1 the second residue's fields run from column 26 to 36.
      const int at = 12 + 14 * j;  // CYS in 12-14 and 26-28
      line.text(at, at + 2, "CYS");
      line.right(at + 3, at + 4, c >= 1 ? seq.segid(c).view().substr(0, 2) : std::string_view());
      line.text(at + 6, at + 10, atom_residue_routines::num_inscode_to_resid5(cd.resnum(r), cd.inscode(r)[0]).padded());
    }
    // Both symmetry fields hold 1555, the identity operator in PDB notation.
    line.text(60, 65, "  1555");
    line.text(67, 72, "  1555");
    line.real(74, 78, algebra_routines::dist1(cd.x(sg[0]), cd.y(sg[0]), cd.z(sg[0]), cd.x(sg[1]), cd.y(sg[1]),
                                              cd.z(sg[1])),
              2);
    write_line(fh, line);
  }
}

void write_pdb_conect(trv_file* fh, const model& mdl, std::span<const int> serial_for_ind)
{
  record_line line;
  for (int k = 1; k <= mdl.nss; ++k) {
    // No warning routine is given, because write_pdb_ssbond has already warned about the same
    // pairs.
    const auto sg = disulfide_atoms(mdl, k, "");
    if (sg[0] == 0) continue;
    // An atom index beyond the table, for example with an empty table, counts as not written.
    const auto serial = [&](int atom) {
      const auto i = static_cast<std::size_t>(atom);
      return i < serial_for_ind.size() ? serial_for_ind[i] : 0;
    };
    const int s1 = serial(sg[0]), s2 = serial(sg[1]);
    // A pair with an SG atom outside the written selection has no serial, so it gets no CONECT
    // line.
    if (s1 == 0 || s2 == 0) continue;
    line.clear();
    line.text(1, 6, "CONECT");
    put_serial(line, 7, s1);
    put_serial(line, 12, s2);
    write_line(fh, line);
  }
}

void write_pdb_blk_residues(trv_file* fh, bool mmcif, const coordinates& cd, const sequence& seq,
                            const libraries& libs)
{
  std::string line;
  mmcif_row_buffer row;
  bool any = false;
  for (int r = 1; r <= seq.nres; ++r) {
    if (atom_residue_routines::int2chr(seq.irestyp(r), libs) != '.') continue;
    const FixedText<12> id = atom_residue_routines::rnumchn(cd.resnum(r), cd.inscode(r)[0], r, seq);
    if (!mmcif) {
      line = "REMARK   6 TARVESSE BLK RESIDUE ";
      line.append(id.view());
      io_routines::writelinef(fh, line);
      continue;
    }
    // The loop_ header goes out once, before the first row, and the closing "#" only when at least
    // one row was written.
    if (!any) {
      io_routines::writelinef(fh, "loop_");
      io_routines::writelinef(fh, "_tarvesse_blk.resid");
    }
    any = true;
    mmcif_write_blk_residue_(row.s, left_adjusted(id.view()));
    io_routines::writelinef(fh, row.view());
  }
  if (any) io_routines::writelinef(fh, "#");
}

int get_atm_chain_end(const sequence& seq, int c, const libraries& libs)
{
  const int first = seq.iress1(c), last = seq.iress2(c);
  // The scan runs back from the last residue to the first that is not HETATM. r >= 1 stops at
  // residue 1 even when the chain's first index is lower. The result is -1 when every residue is
  // HETATM or the chain is empty.
  for (int r = last; r >= first && r >= 1; --r) {
    const int t = seq.irestyp(r);
    if (!(t >= 1 && t <= libs.nrestyp && atom_residue_routines::is_hetatm(t, libs))) return r;
  }
  return -1;
}

std::vector<int> get_chain_ends(const sequence& seq, const libraries& libs)
{
  std::vector<int> ends(static_cast<std::size_t>(std::max(seq.nseg, 0)));
  for (int c = 1; c <= seq.nseg; ++c) ends[static_cast<std::size_t>(c) - 1] = get_atm_chain_end(seq, c, libs);
  return ends;
}

std::vector<int> get_chain_ends_model(const model& mdl, const libraries& libs)
{
  const sequence& seq = mdl.seq;
  std::vector<int> ends(static_cast<std::size_t>(std::max(seq.nseg, 0)));
  for (int c = 1; c <= seq.nseg; ++c) {
    const int first = seq.iress1(c), last = seq.iress2(c);
    int end = 0;
    // The bond-based end needs bonds and a chain of at least two residues inside 1..nres. A
    // connected end that is not past the first residue means that no residue is bonded to its
    // predecessor, which gives -1.
    if (mdl.topo.nbond > 0 && first < last && first >= 1 && last <= seq.nres) {
      const int m = topology_routines::get_connected_chain_end(mdl, first, last);
      end = m > first ? m : -1;
    } else {
      end = get_atm_chain_end(seq, c, libs);
    }
    ends[static_cast<std::size_t>(c) - 1] = end;
  }
  return ends;
}

bool end_of_connected_chain(const coordinates& cd, int c, int next_atom, std::span<const int> chain_ends)
{
  // Chain 0, used for residues outside every chain, is rejected here.
  if (c < 1 || static_cast<std::size_t>(c) > chain_ends.size()) return false;
  const int end = chain_ends[static_cast<std::size_t>(c) - 1];
  if (end == -1) return false;
  if (next_atom == -1) return true;
  // Example: with an end of 120, a next atom in residue 121 gives a TER, while one in residue 120
  // does not.
  return end < cd.iresatm(next_atom);
}

void wrpdb3(std::string_view input, std::string_view output, algebra_routines::mat3 r, algebra_routines::vec3 t)
{
  // Read and check the whole input before anything is written.
  std::vector<FixedText<80>> lines;
  lines.reserve(1000);
  {
    // The whole input is read and closed before the output is created, so input and output may
    // name the same file.
    OpenFile in(input, "r");
    FixedText<80> line;
    while (readlinef_(in, line)) lines.push_back(line);
    in.close();
  }
  struct moved_atom {
    std::size_t line;
    float xyz[3];
  };
  std::vector<moved_atom> moved;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // padded() makes a short line read as blank-filled fields; the coordinates are taken from
    // columns 31-38, 39-46 and 47-54.
    const std::string_view text = lines[k].padded();
    if (text.substr(0, 6) != "ATOM  " && text.substr(0, 6) != "HETATM") continue;
    moved_atom a{k, {}};
    for (int j = 0; j < 3; ++j) {
      // The first field that is not a number fails before any output file exists.
      if (!read_model_module::read_fixed_real(text.substr(30 + 8 * static_cast<std::size_t>(j), 8), 3, a.xyz[j])) {
        io_routines::wrtmsg_fail(702, "wrpdb3", {.I = {static_cast<int>(k) + 1}, .S = {input}});
      }
    }
    algebra_routines::trnsf1(&a.xyz[0], &a.xyz[1], &a.xyz[2], 1, r, t);
    moved.push_back(a);
  }

  const std::string target = expand_file_name(output);
  // The temporary file sits in the target's directory so that the final rename replaces the target
  // in a single step.
  const std::string temporary = temporary_sibling(target);
  try {
    OpenFile out(temporary, "w");
    io_routines::writelinef(out, pdbhead());
    std::string buffer;
    std::size_t next = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string_view text = lines[k].view();
      // moved is in line order, so one cursor is enough to pair each ATOM or HETATM line with its
      // new coordinates.
      if (next >= moved.size() || moved[next].line != k) {
        io_routines::writelinef(out, text);
        continue;
      }
      const moved_atom& a = moved[next++];
      buffer.assign(text.substr(0, 30));
      // The first 30 columns are kept, and a shorter line is blank-padded to 30 so that the
      // coordinates land in columns 31-54.
      buffer.resize(30, ' ');
      char number[64];
      for (const float v : a.xyz) {
        const int n = std::snprintf(number, sizeof number, "%8.3f", static_cast<double>(v));
        // The clamp limits the append to what snprintf actually stored, even if it reports a
        // longer text or an error.
        buffer.append(number, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof number) - 1)));
      }
      // The original text from column 55 on (occupancy, B-factor and so on) is kept. A line
      // shorter than 55 ends after the coordinates.
      if (text.size() >= 55) buffer.append(text.substr(54));
      io_routines::writelinef(out, buffer);
    }
    out.close();
  } catch (...) {
    remove_quietly(temporary);
    throw;
  }
  const std::string from = filesystem_name(temporary), to = filesystem_name(target);
  if (g_rename(from.c_str(), to.c_str()) != 0) {
    // errno is saved at once, because remove_quietly could change it before the message is formed.
    const int code = errno;
    remove_quietly(temporary);
    trv_logerror("wrpdb3", TRV_IO_ERROR, "Cannot replace %s: %s", target.c_str(), g_strerror(code));
    fail();
  }
}

// ---- Atom serials -----------------------------------------------------------------

std::string hybrid36_encode(int serial)
{
  // Below 100000 the result is five asterisks.
  if (serial < 100000) return "*****";  // not a hybrid-36 serial; the writer uses decimal
  record_line line;
  // put_serial writes from column 1, so the view is exactly the five-character field.
  put_serial(line, 1, serial);
  return std::string(line.view());
}

std::string base36_encode(int value, std::string_view alphabet)
{
  // The five '0' characters give base36_digits its output buffer of five digits.
  std::string digits(5, '0');
  base36_digits(value, alphabet, digits);
  return digits;
}

}  // namespace trv::write_model_module
