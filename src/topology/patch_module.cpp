// Generating and patching the topology of a model (see patch_module.hpp).
#include "topology/patch_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/special_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/resnum_text.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "topology/patch_routines.hpp"
#include "topology/topology_routines.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

namespace trv::patch_module {

namespace {

namespace ar = atom_residue_routines;
using string_routines::i_str;

// Rows of the partner table iatc: mkbnds fails (471) when any atom would get more than this many
// bonded partners.
constexpr int max_partners = 5;
constexpr std::string_view summary_header = "segments residues  atoms  bonds angles dihedrals impropers:\n";

// Converts a 1-based model index to a 0-based index into a span or std::array; at(1) is 0.
std::size_t at(int i) { return static_cast<std::size_t>(i - 1); }

// ---- Atom lookup while a patch may have appended atoms ----

// The atom of `spec` relative to `residues`: first in the residue's range
// among the atoms before `first_appended`, then among the appended atoms by
// their residue (the first atom of that residue, in atom order, as a scan
// of all atoms finds it). first_appended 0 means none appended.
ar::atom_hit find_atom(std::string_view spec, std::span<const int> residues, const model& mdl, int first_appended)
{
  const coordinates& cd = mdl.cd;
  const int nres = mdl.seq.nres, natm = cd.natm;
  ar::atom_spec parsed = ar::atmparse(spec, residues);
  ar::atom_hit hit{0, parsed.residue, std::move(parsed.name)};
  const int r = hit.residue;
  // A residue outside the model returns at once with atom 0 and the parsed residue, so callers can
  // report the bad position.
  if (r < 1 || r > nres) return hit;
  // Atoms 1..grouped lie in residue ranges given by iatmr1; atoms appended by the current patch
  // lie past them and are found by iresatm instead. Example: natm 103 and first_appended 101 give
  // grouped 100, so atoms 101..103 are searched by residue only.
  const int grouped = first_appended >= 1 ? std::min(first_appended - 1, natm) : natm;
  const auto matches = [&](int a) { return string_routines::indexw(cd.atmnam(a).padded(), hit.name) > 0; };
  // The residue's last atom, clipped to grouped so that the range scan never reaches appended
  // atoms.
  const int last = std::min(ar::iatmr2(cd.iatmr1.elements(), nres, grouped, r), grouped);
  for (int a = std::max(cd.iatmr1(r), 1); a <= last; ++a)
    if (matches(a)) {
      hit.atom = a;
      return hit;
    }
  for (int a = grouped + 1; a <= natm; ++a)
    if (cd.iresatm(a) == r && matches(a)) {
      hit.atom = a;
      return hit;
    }
  return hit;
}

// ---- Atoms ----

// Appends an atom to residue r, growing the atom capacity to the new count
// + 20 when it is full; returns its index.
int append_atom(model& mdl, int r, std::string_view name)
{
  coordinates& cd = mdl.cd;
  if (cd.natm >= cd.maxatm) {
    // Room for the new atom plus 20 more; amaxmodel then reallocates the model arrays to the new
    // capacity.
    cd.maxatm = cd.natm + 1 + 20;
    alloc_routines::amaxmodel(mdl);
  }
  const int a = ++cd.natm;
  // natmtot counts the pseudo atoms after the real ones, so it must follow every change of natm.
  cd.natmtot = cd.natm + mdl.psd.npsd;
  cd.iresatm(a) = r;
  cd.atmnam(a) = name;
  return a;
}

// Atom class of atom a: 0 without attached group restraints.
int atom_class(const model& mdl, int a, const libraries& libs)
{
  if (mdl.gprsr == nullptr) return 0;
  const coordinates& cd = mdl.cd;
  return ar::iatmcls(mdl.seq.irestyp(cd.iresatm(a)), cd.atmnam(a).padded(), cd.element(a).view(),
                     mdl.gprsr->classes, libs);
}

// Type, element, class and charge of atom a from ATOM record k of `entry`.
void set_atom(model& mdl, int a, const residue_type& entry, int k, const libraries& libs, const topology& top)
{
  const int t = ar::iacrmtyp(entry.atresrt(k).padded(), libs);
  mdl.iatttyp(a) = t;
  // The element stays empty when the type is below 1, the element table is unallocated or the type
  // is past its upper bound.
  mdl.cd.element(a) = t >= 1 && top.element.allocated() && t <= top.element.ubound() ? top.element(t).view() : "";
  // The class is looked up only after the element is set, since atom_class reads cd.element(a).
  mdl.iatta(a) = atom_class(mdl, a, libs);
  mdl.charge(a) = entry.charge(k);
}

// The residue-type entry of type t, or null when the topology has none.
const residue_type* type_entry(const topology& top, int t)
{
  return t >= 1 && top.restyp.allocated() && t <= top.restyp.ubound() ? &top.restyp(t) : nullptr;
}

// The code of alignment entry t (its number when it has none).
std::string entry_code(const alignment& aln, int t)
{
  const char* code = aln.alnseq(t).code;
  // A null or all-blank code falls back to the entry number, so entry 3 without a code yields "3".
  const std::string_view text = rtrim_blanks(code != nullptr ? std::string_view(code) : std::string_view());
  return text.empty() ? std::to_string(t) : std::string(text);
}

// The last chain's residues.
std::pair<int, int> last_chain(const model& mdl)
{
  const sequence& seq = mdl.seq;
  return {seq.iress1(seq.nseg), seq.iress2(seq.nseg)};
}

// ---- Warnings and notes ----

std::string residue_items(int type, std::span<const int> residues)
{
  // The type and then each residue index, each right-aligned in a field of 5 and followed by a
  // blank.
  std::string s = i_str(type, 5) + " ";
  for (const int r : residues) s += i_str(r, 5) + " ";
  return s;
}

// Writes the two detail lines of a getf warning: the names, each cut to 5 characters and
// right-aligned in 5, and the atom indices found, 0 for a name not found.
void feature_lines(std::span<const std::string_view> names, std::span<const int> atoms)
{
  std::string line = "              atom names           : ";
  for (const std::string_view name : names) {
    const std::string_view cut = name.substr(0, std::min<std::size_t>(5, name.size()));
    line += std::string(5 - cut.size(), ' ') + std::string(cut) + " ";
  }
  log_routines::logwarning(line);
  line = "              atom indices         : ";
  for (const int a : atoms) line += i_str(a, 5) + " ";
  log_routines::logwarning(line);
}

// The counts of the model, as the summary notes write them.
std::string summary_numbers(const model& mdl)
{
  // The field widths match the columns of summary_header, so each count lines up under its title.
  const model_topology& t = mdl.topo;
  return i_str(mdl.seq.nseg, 8) + " " + i_str(mdl.seq.nres, 8) + " " + i_str(mdl.cd.natm, 6) + " " +
         i_str(t.nbond, 6) + " " + i_str(t.nangle, 6) + " " + i_str(t.ndihe, 9) + " " + i_str(t.nimpr, 9);
}

std::string summary_note(std::string_view title)
{
  // The first pad indents the header; the second indents the number line that callers append.
  const std::string pad(14, ' ');
  return std::string(title) + pad + std::string(summary_header) + pad;
}

// ---- Capacities ----

// capacity := max(needed, capacity * 6 / 5) when needed exceeds it; true
// when it changed.
bool grow_capacity(std::int32_t& capacity, std::int64_t needed)
{
  // Example: capacity 100 and needed 101 give max(101, 120) = 120; needed 500 gives 500.
  if (needed <= capacity) return false;
  // A list cannot hold more than 2^31 - 1 features: getf reports a full one.
  const std::int64_t grown = std::max<std::int64_t>(needed, static_cast<std::int64_t>(capacity) * 6 / 5);
  capacity = static_cast<std::int32_t>(std::min<std::int64_t>(grown, std::numeric_limits<std::int32_t>::max()));
  return true;
}

// Record counts of an entry: bonds, angles, dihedrals, impropers.
std::array<std::int64_t, 4> record_counts(const residue_type& e) { return {e.nbnd, e.nang, e.ndih, e.nimp}; }

// Raises the four list capacities to hold `extra` more records each.
void grow_lists(model& mdl, const std::array<std::int64_t, 4>& extra)
{
  model_topology& t = mdl.topo;
  // Each grow_capacity call sits left of `||`, so all four capacities are raised even after one
  // has changed; amaxmodel then runs once for all of them.
  bool changed = grow_capacity(t.maxbond, t.nbond + extra[0]);
  changed = grow_capacity(t.maxangle, t.nangle + extra[1]) || changed;
  changed = grow_capacity(t.maxdihe, t.ndihe + extra[2]) || changed;
  changed = grow_capacity(t.maximpr, t.nimpr + extra[3]) || changed;
  if (changed) alloc_routines::amaxmodel(mdl);
}

// The four name tables of an entry with their lists in the model, in the
// order given.
struct feature_kind {
  // Member pointers let add_features serve all four kinds: names and records pick the entry's name
  // table and record count, n is the names per record, list, count and capacity pick the model's
  // atom-index list, its length and its allocated rows.
  const Array<FixedText<7>, 2> residue_type::*names;
  std::int32_t residue_type::*records;
  int n;
  Array<std::int32_t, 2> model_topology::*list;
  std::int32_t model_topology::*count;
  std::int32_t model_topology::*capacity;
};
// n is 2, 3, 4 and 4 atoms per record for bonds, angles, dihedrals and impropers.
constexpr feature_kind bonds{&residue_type::bndrt, &residue_type::nbnd, 2, &model_topology::iatb,
                             &model_topology::nbond, &model_topology::maxbond};
constexpr feature_kind angles{&residue_type::angrt, &residue_type::nang, 3, &model_topology::iata,
                              &model_topology::nangle, &model_topology::maxangle};
constexpr feature_kind dihedrals{&residue_type::dihrt, &residue_type::ndih, 4, &model_topology::iatd,
                                 &model_topology::ndihe, &model_topology::maxdihe};
constexpr feature_kind impropers{&residue_type::imprt, &residue_type::nimp, 4, &model_topology::iati,
                                 &model_topology::nimpr, &model_topology::maximpr};

void add_features(const feature_kind& kind, std::span<const int> residues, int type, const residue_type& entry,
                  model& mdl, const libraries& libs, int first_appended)
{
  model_topology& t = mdl.topo;
  // The feature_list refers to the model's own list and count, so getf appends in place and raises
  // t.*kind.count itself.
  getfs(residues, type, entry.*kind.names, kind.n, entry.*kind.records,
        {t.*kind.list, t.*kind.count, t.*kind.capacity}, mdl, libs, first_appended);
}

// ---- Patch checks ----

// Every atom specification of the patch entry must name a residue position
// of the list (283); an ATOM record must also select a residue of the model
// (247).
void check_patch_records(std::span<const int> residues, const patch_type& entry, const model& mdl)
{
  const int nres = mdl.seq.nres;
  for (int k = 1; k <= entry.natm; ++k) {
    // The residue that each ATOM specification selects must lie in 1..nres.
    const int r = ar::atmparse(entry.atiuprt(k).padded(), residues).residue;
    if (r < 1 || r > nres) io_routines::wrtmsg_fail(247, "patch", {.I = {r, nres}});
  }
  // The other tables are only parsed: atmparse is called for its own checks and its result is
  // discarded.
  const auto check_table = [&](const Array<FixedText<7>, 2>& names, int n, int nrec) {
    for (int k = 1; k <= nrec; ++k)
      for (int i = 1; i <= n; ++i) ar::atmparse(names(i, k).padded(), residues);
  };
  check_table(entry.bndrt, 2, entry.nbnd);
  check_table(entry.angrt, 3, entry.nang);
  check_table(entry.dihrt, 4, entry.ndih);
  check_table(entry.imprt, 4, entry.nimp);
  check_table(entry.icart, 4, entry.nic);
  check_table(entry.delbnd, 2, entry.ndelbnd);
  check_table(entry.delang, 3, entry.ndelang);
  check_table(entry.deldih, 4, entry.ndeldih);
  check_table(entry.delimp, 4, entry.ndelimp);
}

}  // namespace

// ---- Segment generation ----------------------------------------------------------------

void genseg(bool terminal_patches, std::span<const int> templates, int target, model& mdl, const topology& top,
            std::span<const int> types, alignment& aln, const libraries& libs)
{
  // mktop returns false when the chain received no atoms; nothing else is built then.
  if (!mktop(templates, target, mdl, types, top, aln, libs)) return;
  // The order matters: explicit lists first, then autgen builds the partner table from the bonds
  // and derives angles and dihedrals from it, then the IC records.
  mkilst(mdl, top, libs);
  autgen(mdl, top.autoang, top.autodih);
  mkint(mdl, top);

  // Terminal patches go on the first and last residue of the connected part of the last chain; e <
  // s means there is no such part.
  const auto [first, last] = last_chain(mdl);
  const int s = topology_routines::get_connected_chain_start(mdl, first, last);
  const int e = topology_routines::get_connected_chain_end(mdl, first, last);
  if (terminal_patches && e >= s) {
    // end 0 takes the entry's patch name for the first residue, end 1 the one for the last
    // residue; "NONE" skips that end.
    for (const auto& [r, end] : {std::pair{s, 0}, std::pair{e, 1}}) {
      const residue_type* entry = type_entry(top, mdl.seq.irestyp(r));
      if (entry == nullptr || entry->patchrt[end].view() == "NONE") continue;
      log_routines::lognote("");
      const int list[1] = {r};
      patch(list, entry->patchrt[end].view(), mdl, top, libs);
    }
  }
  // Runs after the terminal patches, so the dihedral indexing sees the final atom numbering.
  dihedral_routines::inddihs(mdl, libs);
  log_routines::lognote(summary_note("\ngenseg______> segment topology constructed from sequence and RTF:\n") +
                        summary_numbers(mdl));
}

bool mktop(std::span<const int> templates, int target, model& mdl, std::span<const int> types, const topology& top,
           alignment& aln, const libraries& libs)
{
  // Checks before anything changes.
  bool templates_needed = false;
  for (const int t : types) {
    if (t < 1) io_routines::wrtmsg_fail(260, "genseg", {.S = {ar::int2crm(t, libs).view()}});
    // Templates are needed only when some type has no topology; a type below 1 fails (260) first.
    templates_needed = templates_needed || !topology_routines::topology_available(t, libs);
  }
  if (templates_needed) {
    for (const int t : templates)
      if (t < 1 || t > aln.nseq) io_routines::wrtmsg_fail(247, "genseg", {.I = {t, aln.nseq}});
    if (target < 1 || target > aln.nseq) io_routines::wrtmsg_fail(247, "genseg", {.I = {target, aln.nseq}});
  }

  coordinates& cd = mdl.cd;
  sequence& seq = mdl.seq;
  const int a0 = cd.natm, r0 = seq.nres, c0 = seq.nseg;
  const auto n = static_cast<int>(types.size());
  if (n == 0) return false;  // no residue, no atom: the chain is discarded

  // Appends a new segment covering residues r0+1..r0+n; the arrays are reallocated before iress1,
  // iress2 and segid are written.
  seq.nseg = c0 + 1;
  seq.nres = r0 + n;
  if (seq.nseg > seq.maxseg || seq.nres > seq.maxres) alloc_routines::amaxmodel(mdl);
  seq.iress1(seq.nseg) = r0 + 1;
  seq.iress2(seq.nseg) = r0 + n;
  seq.segid(seq.nseg) = "";

  std::int64_t total = 0;
  for (int k = 1; k <= n; ++k) {
    const int r = r0 + k, t = types[at(k)];
    seq.irestyp(r) = t;
    cd.resnum(r) = r;
    cd.inscode(r) = " ";
    // total counts only atoms of types with a topology; block residues take their atoms from
    // templates one by one, growing capacity in append_atom.
    if (topology_routines::topology_available(t, libs)) total += top.restyp(t).natm;
  }
  if (cd.natm + total > cd.maxatm) {
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    // Room for every topology atom plus 20, capped at the 32-bit maximum.
    cd.maxatm = static_cast<std::int32_t>(std::min<std::int64_t>(cd.natm + total + 20, most));
    alloc_routines::amaxmodel(mdl);
  }

  for (int r = r0 + 1; r <= r0 + n; ++r) {
    // Set before the atoms are added, so it points at the first atom this residue will get.
    cd.iatmr1(r) = cd.natm + 1;
    const int t = seq.irestyp(r);
    const int list[1] = {r};
    if (topology_routines::topology_available(t, libs))
      addatms(list, false, top.restyp(t), mdl, libs, top);
    else
      addblkatms(r, templates, target, mdl, aln, libs);
  }
  // Without any atom the residue and segment counts are restored, so the new chain is discarded.
  if (cd.natm == a0) {
    seq.nres = r0;
    seq.nseg = c0;
    return false;
  }
  return true;
}

void addblkatms(int r, std::span<const int> templates, int target, model& mdl, alignment& aln,
                const libraries& libs)
{
  // Residue r must be a position of the alignment length naln, else message 717.
  if (r > aln.naln) io_routines::wrtmsg_fail(717, "addblkatms", {.I = {r, aln.naln}});
  coordinates& cd = mdl.cd;
  if (cd.natm >= cd.maxatm) {
    cd.maxatm = cd.natm + 20;
    alloc_routines::amaxmodel(mdl);
  }
  // The templates with a read structure and a residue aligned to r, in
  // the order of the list.
  const int p = r >= 1 ? aln.invaln(r, target) : 0;
  std::vector<std::pair<int, int>> aligned;
  for (const int t : templates) {
    if (p < 1 || p > aln.naln) break;
    const int j = aln.ialn(p, t);
    // A template with a gap at p, a residue past its sequence or no read structure is skipped.
    if (j < 1 || j > aln.seq(t).nres || !aln.struc(t).struc_read) continue;
    aligned.emplace_back(t, j);
  }
  // The last of them gives the residue its type. A template residue of
  // another type (a Ser where the last has a Val; under a block residue,
  // block types of different residues) gives it no atoms: a residue made
  // of both would be no residue at all.
  int type = 0;
  if (!aligned.empty()) {
    type = aln.seq(aligned.back().first).irestyp(aligned.back().second);
    mdl.seq.irestyp(r) = type;
    // The target's alignment sequence gets the same type when it reaches residue r.
    if (r <= aln.seq(target).nres) aln.seq(target).irestyp(r) = type;
  }
  std::vector<FixedText<4>> added;
  std::vector<std::string> left_out;
  for (const auto& [t, j] : aligned) {
    const sequence& tseq = aln.seq(t);
    if (tseq.irestyp(j) != type) {
      left_out.push_back(entry_code(aln, t));
      continue;
    }
    const coordinates& tcd = aln.struc(t).cd;
    const int last = ar::iatmr2(tcd.iatmr1.elements(), tseq.nres, tcd.natm, j);
    for (int a = tcd.iatmr1(j); a <= last; ++a) {
      if (a < 1 || a > tcd.natm) io_routines::wrtmsg_fail(299, "addblkatms", {.I = {a, tcd.natm}});
      // A name already added from an earlier template is skipped, so each name appears once and
      // the earliest template in list order supplies it; with templates A and B both having CB, CB
      // comes from A.
      if (string_routines::ifind2word(tcd.atmnam(a).view(), added) > 0) continue;
      added.push_back(tcd.atmnam(a));
      const int atom = append_atom(mdl, r, tcd.atmnam(a).view());
      cd.element(atom) = tcd.element(a);
      // An untyped atom with charge 0, since no topology entry describes it.
      mdl.iatttyp(atom) = special_common::iatund;
      mdl.iatta(atom) = atom_class(mdl, atom, libs);
      mdl.charge(atom) = 0.0f;
    }
  }
  // Also reached when no template is aligned at all, since then the aligned list and the added
  // names are empty.
  if (added.empty()) io_routines::wrtmsg_fail(631, "addblkatms", {.I = {static_cast<int>(templates.size())}});
  if (!left_out.empty()) {
    const std::vector<std::string_view> codes(left_out.begin(), left_out.end());
    const std::string decider = entry_code(aln, aligned.back().first);
    // Message 927 names the residue, its type, the template that decided the type and the
    // templates left out.
    io_routines::wrtmsg(927, "addblkatms", {.I = {r}, .S = {ar::int2crm(type, libs).view(), decider}, .s = {codes}});
  }
}

// ---- Atoms of a topology entry -------------------------------------------------------

void addatms(std::span<const int> residues, bool lookup, const residue_type& entry, model& mdl,
             const libraries& libs, const topology& top)
{
  const auto length = static_cast<int>(residues.size());
  // Without lookup every ATOM record is appended to one residue, so exactly one residue is
  // required.
  if (!lookup && length != 1) io_routines::wrtmsg_fail(247, "addatms", {.I = {length, 1}});
  // Atoms appended from here on belong to this call; find_atom searches them by residue, so a
  // later record can find an atom that an earlier record appended.
  const int first_appended = mdl.cd.natm + 1;
  for (int k = 1; k <= entry.natm; ++k) {
    int atom = 0;
    if (!lookup) {
      // The appended name is cut to 4 characters.
      atom = append_atom(mdl, residues[0], entry.atiuprt(k).view().substr(0, 4));
    } else {
      const ar::atom_hit hit = find_atom(entry.atiuprt(k).padded(), residues, mdl, first_appended);
      if (hit.residue < 1 || hit.residue > mdl.seq.nres)
        io_routines::wrtmsg_fail(247, "addatms", {.I = {hit.residue, mdl.seq.nres}});
      if (hit.atom > 0) {
        // A found atom keeps its index but is moved to the parsed residue and given the parsed
        // bare name.
        atom = hit.atom;
        mdl.cd.iresatm(atom) = hit.residue;
        mdl.cd.atmnam(atom) = hit.name;
      } else {
        atom = append_atom(mdl, hit.residue, hit.name);
      }
    }
    // Type, element, class and charge are set from the record whether the atom was found or
    // appended.
    set_atom(mdl, atom, entry, k, libs, top);
  }
}

// ---- Explicit bonded lists ------------------------------------------------------------

void getf(std::span<const int> residues, int type, std::span<const std::string_view> names, feature_list out,
          const model& mdl, const libraries& libs, int first_appended)
{
  // A record that names UNDF is dropped without a warning.
  if (string_routines::ifindword("UNDF", names) > 0) return;
  const bool peptide = is_peptide_bond(names);
  const int row = out.count + 1;
  // Capacity is checked before the atoms are looked up, so a full list fails even for a record
  // that would be dropped.
  if (row > out.capacity) io_routines::wrtmsg_fail(223, "getf", {.I = {row, out.capacity}, .S = {"MAXBND"}});

  const auto n = static_cast<int>(names.size());
  TRV_ASSERT(n <= 4, "patch_module");
  std::array<int, 4> atoms{};
  bool all_found = true;
  for (int i = 1; i <= n; ++i) {
    const std::string_view spec = names[at(i)];
    // An empty name, or one starting with a blank, fails (247).
    if (spec.empty() || spec[0] == ' ') io_routines::wrtmsg_fail(247, "getf");
    atoms[at(i)] = find_atom(spec, residues, mdl, first_appended).atom;
    all_found = all_found && atoms[at(i)] > 0;
  }
  const std::span<const int> found(atoms.data(), static_cast<std::size_t>(n));

  if (!all_found) {
    // A peptide bond or improper from the model's last residue has no next residue and is skipped
    // silently.
    if (peptide && residues[0] == mdl.seq.nres) return;
    log_routines::logwarning("\ngetf_______W> RTF restraint not found in the atoms list:\n"
                             "              residue type, indices: " + residue_items(type, residues));
    feature_lines(names, found);
    return;
  }
  // A peptide record pointing to a next residue that next_residue_not_modres rejects is skipped
  // with a warning.
  if (peptide && next_residue_not_modres(residues, mdl, libs)) {
    const std::string next = std::string(ar::int2crm(mdl.seq.irestyp(residues[0] + 1), libs).view());
    log_routines::logwarning("\ngetf_______W> Skipping RTF peptide bond restraint to a HETATM (" + next +
                             ")\n              that does not appear to be a modified amino acid\n"
                             "              residue type, indices: " + residue_items(type, residues));
    feature_lines(names, found);
    return;
  }
  // Stored only after every check passes; the count is raised last.
  for (int i = 1; i <= n; ++i) out.list(i, row) = atoms[at(i)];
  out.count = row;
}

void getfs(std::span<const int> residues, int type, const Array<FixedText<7>, 2>& names, int n, int nrec,
           feature_list out, const model& mdl, const libraries& libs, int first_appended)
{
  std::array<std::string_view, 4> record{};
  for (int k = 1; k <= nrec; ++k) {
    // Copies the n names of record k into a fixed buffer; only the first n are passed on.
    for (int i = 1; i <= n; ++i) record[at(i)] = names(i, k).padded();
    getf(residues, type, std::span(record.data(), static_cast<std::size_t>(n)), out, mdl, libs, first_appended);
  }
}

void getfsn(model& mdl, const topology& top, const libraries& libs)
{
  const auto [first, last] = last_chain(mdl);
  // Bonds, impropers, angles, dihedrals: each kind is filled for every residue of the chain before
  // the next kind; first_appended 0 since no patch atoms exist.
  for (const feature_kind* kind : {&bonds, &impropers, &angles, &dihedrals})
    for (int r = first; r <= last; ++r) {
      const int t = mdl.seq.irestyp(r);
      const residue_type* entry = type_entry(top, t);
      if (entry == nullptr) continue;
      const int list[1] = {r};
      add_features(*kind, list, t, *entry, mdl, libs, 0);
    }
}

void mkilst(model& mdl, const topology& top, const libraries& libs)
{
  const auto [first, last] = last_chain(mdl);
  std::array<std::int64_t, 4> extra{};
  // Summed over the chain, so the lists grow once; grow_lists adds these to the current counts.
  for (int r = first; r <= last; ++r)
    if (const residue_type* entry = type_entry(top, mdl.seq.irestyp(r)))
      for (std::size_t k = 0; k < extra.size(); ++k) extra[k] += record_counts(*entry)[k];
  grow_lists(mdl, extra);
  // getfsn cannot hit getf's full-list failure, as room for every record was made first.
  getfsn(mdl, top, libs);
  log_routines::lognote(summary_note("\nmkilst______> segment topology constructed from sequence and RTF:\n") +
                        summary_numbers(mdl));
}

bool is_peptide_bond(std::span<const std::string_view> names)
{
  // Names are compared after trailing blanks are trimmed, so "C  " and "+N " match the bond.
  static constexpr std::array<std::string_view, 2> bond = {"C", "+N"};
  static constexpr std::array<std::string_view, 4> improper = {"C", "CA", "+N", "O"};
  const auto same = [&](std::span<const std::string_view> pattern) {
    if (names.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (rtrim_blanks(names[i]) != pattern[i]) return false;
    return true;
  };
  return same(bond) || same(improper);
}

bool next_residue_not_modres(std::span<const int> residues, const model& mdl, const libraries& libs)
{
  // Only a single-residue list whose residue has a successor in the model can qualify.
  if (residues.size() != 1) return false;
  const int i = residues[0], nres = mdl.seq.nres;
  if (i < 1 || i >= nres) return false;
  const int t = mdl.seq.irestyp(i + 1);
  // The next residue must be of a library type flagged hetatm.
  if (t < 1 || t > libs.nrestyp || !libs.hetatm(t)) return false;
  const coordinates& cd = mdl.cd;
  const int next[1] = {i + 1};
  const int ca = ar::i2atint("CA  ", cd.atmnam.elements(), cd.natm, cd.iresatm.elements(), next, nres).atom;
  // Without a CA the next residue counts as not an amino acid; with one, only when its element is
  // set and is not C.
  if (ca == 0) return true;
  const std::string_view element = cd.element(ca).view();
  return !element.empty() && element != "C";
}

// ---- Partner table and automatic lists --------------------------------------------------

void autgen(model& mdl, bool angles, bool dihedrals)
{
  model_topology& t = mdl.topo;
  const int natm = mdl.cd.natm;
  // The partner table is rebuilt from the bond list on every call.
  mkbnds(t.iatb, t.nbond, natm, t.natc, t.iatc, max_partners);
  // The first passes do not fail on overflow: they count every feature, storing only those that
  // fit, so the counts give the capacity needed.
  if (angles) mkangs(t, natm, false);
  if (dihedrals) mkdihs(t, false);
  const bool redo_angles = angles && t.nangle > t.maxangle;
  const bool redo_dihedrals = dihedrals && t.ndihe > t.maxdihe;
  if (!redo_angles && !redo_dihedrals) return;
  // A fifth more room than the counts, so that the next chain or patch
  // rarely reallocates the model again.
  if (redo_angles) grow_capacity(t.maxangle, t.nangle);
  if (redo_dihedrals) grow_capacity(t.maxdihe, t.ndihe);
  alloc_routines::amaxmodel(mdl);
  // The second passes run on the grown lists with reporting on, so they fail only if the room is
  // still short.
  if (redo_angles) mkangs(t, natm, true);
  if (redo_dihedrals) mkdihs(t, true);
}

void mkbnds(const Array<std::int32_t, 2>& bonds, int nbond, int natm, Array<std::int32_t, 1>& natc,
            Array<std::int32_t, 2>& iatc, int m)
{
  for (int a = 1; a <= natm; ++a) natc(a) = 0;
  for (int k = 1; k <= nbond; ++k) {
    const int a = bonds(1, k), b = bonds(2, k);
    if (std::min(a, b) < 1) io_routines::wrtmsg_fail(299, "mkbnds", {.I = {std::min(a, b), natm}});
    if (std::max(a, b) > natm) io_routines::wrtmsg_fail(299, "mkbnds", {.I = {std::max(a, b), natm}});
    // Counts after the bond (a bond from an atom to itself counts twice).
    const int count_a = natc(a) + (a == b ? 2 : 1), count_b = natc(b) + (a == b ? 2 : 1);
    // Checked before either increment, so iatc is never written past row m; with m 5, a sixth bond
    // to an atom fails (471).
    if (count_a > m || count_b > m) io_routines::wrtmsg_fail(471, "mkbnds", {.I = {a, b, count_a, count_b}});
    // Each bond is entered in both atoms' columns, so partner lists are symmetric.
    iatc(++natc(a), a) = b;
    iatc(++natc(b), b) = a;
  }
}

void mkangs(model_topology& topo, int natm, bool report_overflow)
{
  int c = 0;
  // Each atom i, each partner j of i and each partner k of j give an angle i-j-k.
  for (int i = 1; i <= natm; ++i)
    for (int p = 1; p <= topo.natc(i); ++p) {
      const int j = topo.iatc(p, i);
      for (int q = 1; q <= topo.natc(j); ++q) {
        const int k = topo.iatc(q, j);
        // unqang keeps one of i-j-k and k-j-i; i == k, going back along the same bond, passes
        // unqang and is excluded here.
        if (!unqang(i, j, k) || i == k) continue;
        ++c;
        // Past capacity an angle is counted but not stored, and fails only when reporting.
        if (c <= topo.maxangle) {
          topo.iata(1, c) = i;
          topo.iata(2, c) = j;
          topo.iata(3, c) = k;
        } else if (report_overflow) {
          topo.nangle = topo.maxangle;
          io_routines::wrtmsg_fail(223, "mkangs", {.I = {c, topo.maxangle}, .S = {"MAXANG"}});
        }
      }
    }
  // nangle may exceed maxangle when not reporting; autgen reads that as the size needed.
  topo.nangle = c;
}

void mkdihs(model_topology& topo, bool report_overflow)
{
  int c = 0;
  // Each bond a-b is the central bond; p runs over partners of a, q over partners of b.
  for (int k = 1; k <= topo.nbond; ++k) {
    const int a = topo.iatb(1, k), b = topo.iatb(2, k);
    for (int i = 1; i <= topo.natc(a); ++i) {
      const int p = topo.iatc(i, a);
      for (int j = 1; j <= topo.natc(b); ++j) {
        const int q = topo.iatc(j, b);
        // Excludes a three-membered ring (p == q) and going back over the central bond (p == b or
        // q == a).
        if (p == q || p == b || q == a) continue;
        ++c;
        if (c <= topo.maxdihe) {
          topo.iatd(1, c) = p;
          topo.iatd(2, c) = a;
          topo.iatd(3, c) = b;
          topo.iatd(4, c) = q;
        } else if (report_overflow) {
          topo.ndihe = topo.maxdihe;
          io_routines::wrtmsg_fail(223, "mkdihs", {.I = {c, topo.maxdihe}, .S = {"MAXDIH"}});
        }
      }
    }
  }
  // Like nangle, ndihe may exceed maxdihe when overflow is not reported.
  topo.ndihe = c;
}

bool unqang(int i, int j, int k)
{
  if (i == j || j == k) io_routines::wrtmsg_fail(247, "unqang");
  // Trace: (1,2,3) gives 0+0+1 = 1, kept; (3,2,1) gives 1+1+0 = 2, dropped. Reversing distinct
  // values turns each comparison around, so the sum becomes 3 minus it and exactly one direction
  // sums to 1. With i == k the sum is always 1, which is why mkangs checks i == k itself.
  return (j < i) + (k < j) + (i < k) == 1;
}

// ---- Internal coordinates -----------------------------------------------------------------

void addics(std::span<const int> residues, model& mdl, const residue_type& entry, int first_appended)
{
  intcoor& ic = mdl.intcoor;
  for (int k = 1; k <= entry.nic; ++k) {
    std::array<int, 4> a{};
    // Names not found give atom 0.
    for (int i = 1; i <= 4; ++i) a[at(i)] = find_atom(entry.icart(i, k).padded(), residues, mdl, first_appended).atom;
    // An asterisk in the third name marks an improper IC record.
    const bool improper = entry.icart(3, k).view().find('*') != std::string_view::npos;
    // Records with neither bond fully known are skipped.
    if (!accic(improper, a[0], a[1], a[2], a[3])) continue;
    // The IC list grows by one entry per kept record.
    memory_vector::setdim1intcoor(ic, ic.size + 1, "addics");
    intcoor_entry& e = ic.array(ic.size);
    e.values[0] = entry.ricrt(1, k);  // bond1: i-j (i-k when improper)
    e.values[1] = entry.ricrt(5, k);  // bond2: k-l
    e.values[2] = entry.ricrt(3, k);  // dihed: i-j-k-l
    e.values[3] = entry.ricrt(2, k);  // angle1: i-j-k (i-k-j when improper)
    e.values[4] = entry.ricrt(4, k);  // angle2: j-k-l
    std::copy(a.begin(), a.end(), e.atoms);
    e.improper = improper;
  }
}

void mkint(model& mdl, const topology& top)
{
  const auto [first, last] = last_chain(mdl);
  // Room for every IC record of the chain at once.
  intcoor& ic = mdl.intcoor;
  std::int64_t records = 0;
  for (int r = first; r <= last; ++r)
    if (const residue_type* entry = type_entry(top, mdl.seq.irestyp(r))) records += entry->nic;
  const std::int32_t size = ic.size;
  // Dimensioned to the old size plus every record, then size is put back, so addics appends after
  // the existing entries.
  memory_vector::setdim1intcoor(
      ic, static_cast<std::int32_t>(std::min<std::int64_t>(size + records, std::numeric_limits<std::int32_t>::max())),
      "addics");
  ic.size = size;
  for (int r = first; r <= last; ++r)
    if (const residue_type* entry = type_entry(top, mdl.seq.irestyp(r))) {
      const int list[1] = {r};
      addics(list, mdl, *entry);
    }
}

bool accic(bool improper, int i, int j, int k, int l)
{
  // Improper: kept when i and k, or k and l, were both found; proper: when i and j, or k and l. A
  // proper record with j 0 but k and l found is kept.
  if (improper) return std::min(i, k) > 0 || std::min(k, l) > 0;
  return std::min(i, j) > 0 || std::min(k, l) > 0;
}

// ---- Renumbering ----------------------------------------------------------------------------

int newind(int old, std::span<const std::int32_t> table)
{
  // An index that zero_i treats as zero maps to 0; any other must lie in 1..table size (247).
  if (algebra_routines::zero_i(old)) return 0;
  const auto length = static_cast<int>(table.size());
  if (old < 1 || old > length) io_routines::wrtmsg_fail(247, "newind", {.I = {old, length}});
  return table[at(old)];
}

void picren(std::span<const std::int32_t> table, intcoor& ic)
{
  // All four atom slots of every IC entry are renumbered with the same table.
  for (int k = 1; k <= ic.size; ++k)
    for (std::int32_t& a : ic.array(k).atoms) a = newind(a, table);
}

// ---- Patches ------------------------------------------------------------------------------

void patch(std::span<const int> residues, std::string_view name, model& mdl, const topology& top,
           const libraries& libs)
{
  constexpr std::string_view routine = "patch";
  ar::require_model(mdl, routine);
  const int nres = mdl.seq.nres;
  const std::string_view patch_name = rtrim_blanks(name);
  // DISU needs two residues, is checked against recorded disulfides and cysteines, and is recorded
  // in iss at the end.
  const bool disu = patch_name == "DISU";
  const auto length = static_cast<int>(residues.size());
  if (length == 0 || (disu && length < 2))
    io_routines::wrtmsg_fail(283, routine, {.I = {length, length > 0 ? residues[0] : 0}});
  for (const int r : residues)
    if (r < 1 || r > nres) io_routines::wrtmsg_fail(247, routine, {.I = {r, nres}});
  // One residue in two roles (a disulfide of a cysteine with itself) would
  // bond the residue to itself and leave the model unusable.
  std::vector<int> sorted(residues.begin(), residues.end());
  std::sort(sorted.begin(), sorted.end());
  if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end())
    io_routines::wrtmsg_fail(937, routine, {.I = {*twice}, .S = {patch_name}});

  const int r1 = residues[0], r2 = disu ? residues[1] : 0;
  if (disu) {
    // A disulfide already recorded, in either order, gives message 481 and returns before any
    // change.
    for (int k = 1; k <= mdl.nss; ++k)
      if ((mdl.iss(1, k) == r1 && mdl.iss(2, k) == r2) || (mdl.iss(1, k) == r2 && mdl.iss(2, k) == r1)) {
        io_routines::wrtmsg(481, routine, {.I = {std::min(r1, r2), std::max(r1, r2)}});
        return;
      }
  }
  // Without a name pool the id is 0 and the lookup fails (482).
  const int id = top.patchnames == nullptr ? 0 : strpool_get_idn_(top.patchnames, patch_name);
  if (id < 1 || id > top.npatchtyp || !top.patchtyp.allocated() || id > top.patchtyp.ubound())
    io_routines::wrtmsg_fail(482, routine, {.S = {patch_name}});
  const patch_type& entry = top.patchtyp(id);
  // Runs before any atom is added, so a failing record stops the patch with the model unchanged.
  check_patch_records(residues, entry, mdl);
  if (disu) {
    const FixedText<4> name1 = ar::int2crm(mdl.seq.irestyp(r1), libs), name2 = ar::int2crm(mdl.seq.irestyp(r2), libs);
    // A non-cysteine disulfide only warns (408); the patch still applies.
    if (name1.view() != "CYS" || name2.view() != "CYS")
      io_routines::wrtmsg(408, routine, {.S = {name1.padded(), name2.padded()}});
  }

  // Atoms, IC entries and bonded features in the numbering with the
  // appended atoms at the end.
  const int old_natm = mdl.cd.natm;
  // Patch atoms found in the residues are retyped in place; the others are appended after
  // old_natm.
  addatms(residues, true, entry, mdl, libs, top);
  addics(residues, mdl, entry, old_natm + 1);
  // Room for every record of the patch is made before getf runs.
  grow_lists(mdl, record_counts(entry));
  for (const feature_kind* kind : {&bonds, &angles, &dihedrals, &impropers})
    add_features(*kind, residues, id, entry, mdl, libs, old_natm + 1);

  // Deletion and renumbering.
  const int natm = mdl.cd.natm;
  Array<std::int32_t, 1> inewat;
  // Allocated to maxatm, but only the first natm slots, one per current atom, are passed on.
  memory_array::alloc1int(inewat, 1, mdl.cd.maxatm, false, routine, "inewat");
  const std::span<std::int32_t> table = inewat.elements().first(static_cast<std::size_t>(natm));
  // patmdel returns the atom count after deletion and fills table with each old atom's new index.
  const int new_natm = patch_routines::patmdel(residues, entry, old_natm, table, mdl);
  // ICs and the four lists are renumbered with the same table, so all refer to the new numbering.
  picren(table, mdl.intcoor);
  model_topology& t = mdl.topo;
  patch_routines::pfeatdel(residues, table, new_natm, mdl, 2, t.iatb, t.nbond, entry.delbnd, entry.ndelbnd);
  patch_routines::pfeatdel(residues, table, new_natm, mdl, 3, t.iata, t.nangle, entry.delang, entry.ndelang);
  patch_routines::pfeatdel(residues, table, new_natm, mdl, 4, t.iatd, t.ndihe, entry.deldih, entry.ndeldih);
  patch_routines::pfeatdel(residues, table, new_natm, mdl, 4, t.iati, t.nimpr, entry.delimp, entry.ndelimp);
  inewat.release();
  // natm and natmtot change only after the lists, since pfeatdel receives new_natm separately.
  mdl.cd.natm = new_natm;
  mdl.cd.natmtot = new_natm + mdl.psd.npsd;
  // The partner table and automatic angles and dihedrals are rebuilt from the renumbered bonds.
  autgen(mdl, top.autoang, top.autodih);

  std::string note = "patch_______> segment topology patched using RTF:  ";
  for (const int r : residues) {
    FixedText<14> id_text;
    // Each residue appears in the note by its number and insertion code.
    num_inscode_to_resid_(mdl.cd.resnum(r), mdl.cd.inscode(r).padded()[0], id_text);
    note += std::string(id_text.view()) + " ";
  }
  note += ";  ";
  for (const int r : residues) note += std::string(ar::int2crm(mdl.seq.irestyp(r), libs).padded()) + " ";
  note += ";  " + std::string(patch_name) + " ";
  log_routines::lognote(note);
  log_routines::lognote(summary_note("") + summary_numbers(mdl));

  if (disu) {
    if (mdl.nss + 1 > mdl.maxss) {
      // Grows to at least 32 entries, otherwise doubling.
      mdl.maxss = std::max({mdl.nss + 1, 32, 2 * mdl.maxss});
      alloc_routines::amaxmodel(mdl);
    }
    ++mdl.nss;
    // Stored with the smaller residue first.
    mdl.iss(1, mdl.nss) = std::min(r1, r2);
    mdl.iss(2, mdl.nss) = std::max(r1, r2);
  }
}

}  // namespace trv::patch_module
