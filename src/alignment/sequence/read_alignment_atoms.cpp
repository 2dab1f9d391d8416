// Sequences and residue ranges of alignment entries from their atom files
// (the share of read_alignment_module declared in
// alignment/sequence/read_alignment_atoms.hpp).
#include "alignment/sequence/read_alignment_atoms.hpp"

#include "features/getdata_routines.hpp"
#include "modelio/check_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/file_search.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace trv::read_alignment_module {

namespace {

// Residues of alignment entries are read from their atom files. rdseqpdb and rdseqmmcif each set
// up a seq_read_state through init_rdseqpdb and pass every atom that pdblin accepts to add_atom.
// add_atom opens the range at the start bound, skips further atoms of the same residue, stops at
// the end test, and appends one code, number, insertion code and chain per residue to
// atom_residues. get_seq_from_pdb fills an entry's alignment column from the residues read.
// get_range_from_pdb completes missing range bounds by finding the entry's own residues among
// those read. Here, after 20 bad residue numbers have been reported, message 293 is written once
// and further reports stop.
constexpr int max_bad_resnum_reports = 20;

std::string_view trim(std::string_view s)
{
  const std::size_t first = s.find_first_not_of(' ');
  // An all-blank text trims to empty.
  return first == std::string_view::npos ? std::string_view() : rtrim_blanks(s.substr(first));
}

bool any_chain(const FixedText<20>& chain) { return chain.view() == "@"; }

// A chain of the range against an atom's chain: "@" matches every chain.
bool chain_matches(const FixedText<20>& range_chain, const FixedText<20>& atom_chain)
{
  return any_chain(range_chain) || range_chain == atom_chain;
}

// A residue name holding a byte that is no printable character cannot be
// read as a name.
bool readable_name(const FixedText<25>& name)
{
  // Only the first three bytes of the padded name are tested.
  return std::all_of(name.padded().begin(), name.padded().begin() + 3,
                     [](char c) { return c >= ' ' && c <= '~'; });
}

// The end test at a new residue `f`, looking at the previous residue.
bool range_ends_before(const read_model_module::atom_fields& f, const seq_read_state& state)
{
  const auto& prev = state.filter;
  // With END the range never ends early; reading goes on to ENDMDL or the end of the file.
  if (state.end) return false;
  if (state.last) {
    // With LAST and a named end chain, the range cannot end until a residue of that chain has been
    // added.
    if (!any_chain(state.chain[1]) && !(state.chain[1] == prev.prev_chain)) return false;
    // "%" is the initial previous chain, so nothing ends before a residue is added; after that,
    // the range ends at the first change of chain.
    return !(prev.prev_chain == "%") && !(f.chain == prev.prev_chain);
  }
  // The end bound is compared with the residue already added, so the end residue itself is kept
  // and the range ends at the residue after it.
  return atom_residue_routines::reseqv3(prev.prev_resnum, prev.prev_inscode, prev.prev_chain.view(),
                                        state.resnum[1], state.inscode[1], state.chain[1].view());
}

// The per-atom step after the filter has accepted the atom.
void add_atom(const read_model_module::atom_fields& f, seq_read_state& state, const libraries& libs,
              atom_residues& out)
{
  auto& prev = state.filter;
  if (!state.in_range) {
    // With FIRST, the range opens at the first atom of a chain matching the start chain; otherwise
    // it opens at the atom that satisfies reseqv3 with the start bound. Once in_range is set it
    // stays set.
    state.in_range = state.first ? chain_matches(state.chain[0], f.chain)
                                 : atom_residue_routines::reseqv3(f.resnum, f.inscode, f.chain.view(),
                                                                  state.resnum[0], state.inscode[0],
                                                                  state.chain[0].view());
    if (!state.in_range) return;
  }
  // Later atoms of the residue just added are skipped, giving one entry per residue.
  if (f.resnum == prev.prev_resnum && f.inscode == prev.prev_inscode && f.resname == prev.prev_resname &&
      f.chain == prev.prev_chain) {
    return;
  }
  // The atom that ends the range is not added, and stop tells the readers to quit.
  if (range_ends_before(f, state)) {
    state.stop = true;
    return;
  }
  // The new residue becomes the previous one for both the repeat test and the end test.
  out.code.push_back(atom_residue_routines::str2chr(f.resname.padded(), libs));
  out.resnum.push_back(f.resnum);
  out.inscode.push_back(f.inscode);
  out.chain.push_back(f.chain);
  prev.prev_resnum = f.resnum;
  prev.prev_inscode = f.inscode;
  prev.prev_resname = f.resname;
  prev.prev_chain = f.chain;
}

// The atom file of an entry, looked up in the search directories; the
// lookup's failure is passed on.
std::unique_ptr<char, decltype(&g_free)> find_atom_file(const alnsequence& entry, const io_data& io)
{
  char* found = nullptr;
  // A null atom_file is looked up as an empty name; g_free releases the path the lookup returns.
  pdbnam_(io.atom_dirs, entry.atom_file ? entry.atom_file : "", found);
  return {found, &g_free};
}

}  // namespace

void atom_residues::clear()
{
  code.clear();
  resnum.clear();
  inscode.clear();
  chain.clear();
}

void init_rdseqpdb(const FixedText<14> (&res_range)[2], const FixedText<20> (&chain_range)[2],
                   seq_read_state& state, atom_residues& out)
{
  out.clear();
  auto& prev = state.filter;
  // These are sentinel values, and a prev_chain of "%" is what range_ends_before reads as "nothing
  // added yet".
  prev.prev_resnum = -999;
  prev.prev_inscode = '%';
  prev.prev_resname = "%%%";
  prev.prev_chain = "%";
  prev.chosen_altloc = ' ';
  prev.cached = false;
  state.first = string_routines::strgin(res_range[0].padded(), "FIRST");
  state.last = string_routines::strgin(res_range[1].padded(), "LAST");
  state.end = string_routines::strgin(res_range[1].padded(), "END");
  for (int k = 0; k < 2; ++k) {
    // Each bound is trimmed, then split into a number and an insertion code; chains are trimmed
    // too.
    atom_residue_routines::resid_to_num_inscode(trim(res_range[k].padded()), state.resnum[k], state.inscode[k]);
    state.chain[k] = trim(chain_range[k].padded());
  }
  state.in_range = false;
  state.stop = false;
}

void read_seq_pdb_atom(read_model_module::atom_fields& f, seq_read_state& state, const io_data& io,
                       const libraries& libs, atom_residues& out)
{
  if (read_model_module::pdblin(f, state.filter, io, libs)) add_atom(f, state, libs, out);
}

void rdseqpdb(trv_file* fh, atom_residues& out, const FixedText<14> (&res_range)[2],
              const FixedText<20> (&chain_range)[2], const io_data& io, const libraries& libs)
{
  seq_read_state state;
  init_rdseqpdb(res_range, chain_range, state, out);
  const std::string file = io_routines::get_filename(fh);
  int bad_resnums = 0;
  FixedText<80> line;
  read_model_module::atom_fields f;
  while (readlinef_(fh, line)) {
    // Reading stops at the first ENDMDL, so only the first model counts.
    if (line.padded().substr(0, 6) == "ENDMDL") break;
    read_model_module::cut_pdb_atom_fields(line, io, f);
    // Lines that pdblin rejects are skipped before any check or report.
    if (!read_model_module::pdblin(f, state.filter, io, libs)) continue;
    const int line_number = trv_file_linenum_get_(fh);
    if (f.bad_resnum && ++bad_resnums <= max_bad_resnum_reports) {
      io_routines::wrtmsg(532, "rdseqpdb",
                          {.I = {line_number, f.resnum}, .S = {file, line.padded().substr(22, 4)}});
      if (bad_resnums == max_bad_resnum_reports) io_routines::wrtmsg(293, "rdseqpdb", {.I = {bad_resnums}});
    }
    // An unreadable residue name fails the read, unlike a bad residue number, which is only
    // reported.
    if (!readable_name(f.resname)) io_routines::wrtmsg_fail(702, "rdseqpdb", {.I = {line_number}, .S = {file}});
    add_atom(f, state, libs, out);
    if (state.stop) break;
  }
}

void handle_mmcif_seq_atom(const mmcif_atom_row& row, seq_read_state& state, const io_data& io,
                           const libraries& libs, atom_residues& out, bool& stop)
{
  read_model_module::atom_fields f = read_model_module::atom_fields_of(row);
  read_seq_pdb_atom(f, state, io, libs, out);
  // The stop flag goes back to the mmCIF reader's callback, which ends the scan.
  stop = state.stop;
}

void rdseqmmcif(trv_file* fh, atom_residues& out, const FixedText<14> (&res_range)[2],
                const FixedText<20> (&chain_range)[2], const io_data& io, const libraries& libs)
{
  seq_read_state state;
  init_rdseqpdb(res_range, chain_range, state, out);
  // The range's chains count by their first character here.
  for (FixedText<20>& chain : state.chain) {
    // "@" is kept whole so it still matches every chain.
    if (!(chain == "@")) chain = chain.view().substr(0, 1);
  }
  mmcif_read_sequence_(fh, [&](const mmcif_atom_row& row, bool& stop) {
    handle_mmcif_seq_atom(row, state, io, libs, out, stop);
  });
}

void rdseqpdb_or_mmcif(std::string_view file, atom_residues& out, const FixedText<14> (&res_range)[2],
                       const FixedText<20> (&chain_range)[2], const io_data& io, const libraries& libs,
                       std::string* format)
{
  OpenFile fh(file, "r");
  const bool mmcif = file_is_mmcif_(fh);
  // The format name is reported only when the caller asks for it.
  if (format) *format = mmcif ? "MMCIF" : "PDB";
  if (mmcif) rdseqmmcif(fh, out, res_range, chain_range, io, libs);
  else rdseqpdb(fh, out, res_range, chain_range, io, libs);
  fh.close();
}

void get_seq_from_pdb(alignment& aln, std::int32_t entry, atom_residues& out, const libraries& libs,
                      const io_data& io)
{
  sequence& seq = aln.seq(entry);
  const auto found = find_atom_file(aln.alnseq(entry), io);
  std::string format;
  try {
    rdseqpdb_or_mmcif(found.get(), out, seq.rng_res, seq.rng_chain, io, libs, &format);
  } catch (const Failure&) {
    // Message 378 names the file, then the same failure is passed on.
    io_routines::wrtmsg(378, "get_seq_from_pdb", {.I = {1}, .S = {found.get()}});
    throw;
  }
  const std::int32_t n = out.size();
  // No residues in range fails with message 385, the file name cut to 200 characters.
  if (n == 0) {
    const std::string_view name(found.get());
    io_routines::wrtmsg_fail(385, "get_seq_from_pdb", {.S = {name.substr(0, std::min<std::size_t>(200, name.size())),
                                                             seq.rng_res[0].view(), seq.rng_chain[0].view()}});
  }
  if (n > aln.maxaln) {
    // maxaln gets 30 positions of headroom beyond n.
    aln.maxaln = n + 30;
    alloc_routines::amaxalignment(aln);
  }
  // The column becomes ungapped: position p holds residue p, and positions after n get the gap
  // character and index 0.
  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    aln.caln(p, entry)[0] = p <= n ? out.code[p - 1] : residues_common::gap1;
    aln.ialn(p, entry) = p <= n ? p : 0;
  }
  aln.naln = std::max(aln.naln, n);
}

void get_range_from_pdb(alignment& aln, const libraries& libs, const io_data& io, atom_residues& out,
                        std::int32_t entry, bool alternate)
{
  sequence& seq = aln.seq(entry);
  if (!getdata_routines::sequence_has_structure(seq)) return;
  // Whole chain identifiers: a two-character chain of a PDB file ("AB")
  // must not be cut to its first character.
  FixedText<14> res[2] = {seq.rng_res[0], seq.rng_res[1]};
  FixedText<20> chain[2] = {seq.rng_chain[0], seq.rng_chain[1]};
  bool missing = false;
  // A residue bound is missing when it is blank or starts with '.'; a chain is missing only when
  // it is exactly ".", so a blank chain stays as it is.
  auto complete = [&missing](auto& text, bool residue, std::string_view fill) {
    const std::string_view t = trim(text.padded());
    if (residue ? (t.empty() || t[0] == '.') : t == ".") {
      text = fill;
      missing = true;
    }
  };
  complete(res[0], true, "FIRST");
  complete(chain[0], false, "@");
  complete(res[1], true, "END");
  complete(chain[1], false, "");
  // With all four bounds given, the atom file is not read.
  if (!missing) return;

  const auto found = find_atom_file(aln.alnseq(entry), io);
  std::string format;
  rdseqpdb_or_mmcif(found.get(), out, res, chain, io, libs, &format);

  // The entry's own residues, by residue index.
  std::string own;
  // own is indexed by residue number; numbers absent from the column stay '.', which matches any
  // residue.
  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    const std::int32_t k = aln.ialn(p, entry);
    if (k <= 0) continue;
    if (static_cast<std::size_t>(k) > own.size()) own.resize(static_cast<std::size_t>(k), '.');
    own[static_cast<std::size_t>(k) - 1] = aln.caln(p, entry)[0];
  }
  const std::string atoms(out.code.begin(), out.code.end());
  const std::string alt = alternate ? get_alternate_sequence(atoms, libs) : atoms;
  const std::size_t e = own.size(), m = atoms.size();
  std::size_t start = std::string::npos;
  // The first offset s wins where each residue of own matches the atom code, its alternate or '.';
  // for example, own "A.C" against atoms "GAXCT" gives start = 1. An empty own never matches, so
  // it fails.
  for (std::size_t s = 0; e > 0 && s + e <= m && start == std::string::npos; ++s) {
    std::size_t k = 0;
    while (k < e && (own[k] == atoms[s + k] || own[k] == alt[s + k] || own[k] == '.')) ++k;
    if (k == e) start = s;
  }
  if (start == std::string::npos) {
    io_routines::wrtmsg(648, "get_range_from_pdb", {.I = {entry}, .S = {format, found.get()}});
    check_routines::show_seq_not_found(own, atoms);
    fail();
  }

  // The range is rewritten: the start residue and chains come from the matched atoms, and the end
  // takes the count form, for example "+120" for 120 residues.
  num_inscode_to_resid_(out.resnum[start], out.inscode[start], seq.rng_res[0]);
  seq.rng_chain[0] = out.chain[start].padded();
  seq.rng_chain[1] = out.chain[start + e - 1].padded();
  char count[24];
  std::snprintf(count, sizeof count, "+%zu", e);
  seq.rng_res[1] = count;
  for (std::int32_t p = 1; p <= aln.maxaln; ++p) {
    const std::int32_t k = aln.ialn(p, entry);
    if (k <= 0) continue;
    const std::size_t a = start + static_cast<std::size_t>(k) - 1;
    // Entry residues that matched only through the alternate code take the atom file's code.
    if (aln.caln(p, entry)[0] == alt[a]) aln.caln(p, entry)[0] = atoms[a];
  }
}

std::string get_alternate_sequence(std::string_view codes, const libraries& libs)
{
  const int n = libs.nrestyp;
  std::vector<int> map(static_cast<std::size_t>(n) + 1);
  // The map starts as the identity, and each type whose stdres lies in 1..n swaps with it (map[t]
  // = p, map[p] = t); later pairs overwrite earlier ones.
  for (int t = 0; t <= n; ++t) map[static_cast<std::size_t>(t)] = t;
  for (int t = 1; t <= n; ++t) {
    const int p = libs.stdres(t);
    if (p < 1 || p > n) continue;
    map[static_cast<std::size_t>(t)] = p;
    map[static_cast<std::size_t>(p)] = t;
  }
  std::string result(codes);
  for (char& c : result) {
    const int t = atom_residue_routines::ichr2int(c, libs);
    // Characters with no type in 1..n are left unchanged.
    if (t >= 1 && t <= n) c = atom_residue_routines::int2chr(map[static_cast<std::size_t>(t)], libs);
  }
  return result;
}

}  // namespace trv::read_alignment_module
