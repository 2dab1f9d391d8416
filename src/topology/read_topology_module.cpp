// Residue topology and submodel definition file readers (see
// read_topology_module.hpp).
#include "topology/read_topology_module.hpp"

#include "objects/memory_array.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace trv::read_topology_module {

namespace {

// Routine name reported with the messages of read_topology_file_line, so its failures name the
// line reader rather than the caller.
constexpr std::string_view line_routine = "read_topology_file_line";
// Buffers of this size are allocated on the heap (make_unique in read_topology and rdmodtop)
// rather than on the stack.
constexpr std::size_t max_line = 16384;  // longer lines are cut with the line reader's warning
// Each word of a topology line is cut to this many characters before any keyword or name is taken
// from it.
constexpr std::size_t max_word = 20;
// A submodel ATOM line with more words than this fails with message 223; fill_own_types fills
// every one of these columns.
constexpr int max_submodels = 11;        // columns of atmmod

// unknown stands for a first word whose first four characters match no keyword; the other kinds
// follow the order of the keyword table.
enum class record {
  unknown, mass, decl, defa, autogen, resi, grou, atom, bond, angl, dihe, impr, dono, acce, ic, patc, pres, dele, end
};

// Keyword table: entry k selects record kind k; a keyword matches when it is
// a whole word of the entry.
constexpr std::array<std::string_view, 18> keywords = {
    "MASS", "DECL", "DEFA", "AUTO", "RESI", "GROU", "ATOM", "BOND", "ANGL THET",
    "DIHE PHI", "IMPR IMPH", "DONO", "ACCE", "IC BUIL BILD", "PATC", "PRES", "DELE", "END"};
// Parallel to keywords: find_record maps the 1-based match k to entry k-1, so both arrays must
// keep the same 18 entries in the same order.
constexpr std::array<record, 18> keyword_records = {
    record::mass, record::decl, record::defa, record::autogen, record::resi, record::grou,
    record::atom, record::bond, record::angl, record::dihe,    record::impr, record::dono,
    record::acce, record::ic,   record::patc, record::pres,    record::dele, record::end};

// Sub-keywords of DELE.
constexpr std::array<std::string_view, 8> dele_keywords = {"ATOM", "BOND", "ANGL THET", "DIHE PHI",
                                                           "IMPR", "DONO", "ACCE", "IC BUIL BILD"};

// A word shorter than n comes back whole, e.g. "IC" with n = 4 gives "IC".
std::string_view first_chars(std::string_view word, std::size_t n) { return word.substr(0, std::min(n, word.size())); }

// The keyword of a word: its first four characters.
record find_record(std::string_view word)
{
  // ifind2word gives the 1-based entry whose words include the prefix, or 0; "THETA" gives "THET",
  // which matches entry 9 and so record::angl, while "NONBONDED" gives "NONB", which matches
  // nothing and so unknown.
  const int k = string_routines::ifind2word(first_chars(word, 4), keywords);
  return k == 0 ? record::unknown : keyword_records[static_cast<std::size_t>(k - 1)];
}

// A number read from a word, or the previous value when it is no number.
void read_real(std::string_view word, float& value) { string_routines::str_r(word, value); }

// DEFA and PATC: the word after the first one containing FIRS (LAST) sets
// the first (last) patch; FIRS or LAST as the last word changes nothing.
void read_patches(const std::vector<std::string>& words, FixedText<4>& first, FixedText<4>& last)
{
  // The 1-based position k of the matching word makes words[k] the word after it: for DEFA FIRS
  // NTER LAST CTER, FIRS is at k = 2, so the first patch is NTER. The k < size test skips a
  // keyword that ends the line.
  auto set = [&](std::string_view letters, FixedText<4>& patch) {
    const int k = string_routines::ifind3word(letters, words);
    if (k > 0 && static_cast<std::size_t>(k) < words.size()) patch = first_chars(words[static_cast<std::size_t>(k)], 4);
  };
  set("FIRS", first);
  set("LAST", last);
}

// AUTO: a flag is on when the first four characters of word 2 or word 3,
// blank-padded, occur in its text; a missing word counts for nothing.
bool auto_flag(const std::vector<std::string>& words, std::string_view text)
{
  // w = 1 and 2 are words 2 and 3. Each flag is assigned rather than or-ed, so AUTO ANGL turns
  // autodih off. The texts passed in end in blanks so that a short padded key such as "PHI " can
  // still match.
  for (std::size_t w = 1; w <= 2 && w < words.size(); ++w) {
    const FixedText<4> key(first_chars(words[w], 4));
    if (text.find(key.padded()) != std::string_view::npos) return true;
  }
  return false;
}

// Grows a record list so that it holds `needed` records of `per` names.
void grow_list(Array<FixedText<7>, 2>& list, int per, std::int32_t needed)
{
  // The current capacity is the second extent of the list, or 0 before the first allocation.
  const std::int32_t size = list.allocated() ? list.extent(2) : 0;
  if (needed <= size) return;
  // The capacity grows to at least 10, to twice the old size, or to `needed` if that is more,
  // capped at the int32 maximum; size 10 with needed 12 gives 20.
  const std::int64_t doubled = std::max<std::int64_t>(10, 2 * static_cast<std::int64_t>(size));
  const auto capacity = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(needed, doubled), std::numeric_limits<std::int32_t>::max()));
  // The list has `per` rows (names of one record) and `capacity` columns (records).
  memory_array::alloc2chr<7>(list, 1, per, 1, capacity, true, "rdrtline", "list");
}


// The patch entry of patch number `id`, growing the patch entries.
patch_type& patch_entry(topology& top, const libraries& libs, int id)
{
  // The patch arrays grow to the largest of id, 50 and 1.5 times the old size, then are
  // reallocated by alloc_topology; old 50 with id 51 gives 75.
  if (id > top.maxpatchtyp) {
    const std::int64_t grown = static_cast<std::int64_t>(top.maxpatchtyp) * 3 / 2;
    top.maxpatchtyp = static_cast<std::int32_t>(std::max<std::int64_t>(std::max(id, 50), grown));
    memory_topology::alloc_topology(top, libs);
  }
  return top.patchtyp(id);
}

}  // namespace

// Runs only for the first file read; it clears the counts, charge, patches and defined flag of
// every residue entry up to the libraries capacity, and marks every patch entry undefined with no
// deleted atoms.
void reset_topology(topology& top, const libraries& libs)
{
  top.maxrestop = 1;
  top.npatchtyp = 0;
  // The patch-name pool is freed and recreated, so patch numbers handed out by strpool_addn_ start
  // again.
  strpool_free_(top.patchnames);
  top.patchnames = nullptr;
  strpool_new_(top.patchnames);
  for (std::int32_t t = 1; t <= libs.maxrestyp; ++t) {
    residue_type& e = top.restyp(t);
    e.natm = e.nbnd = e.nang = e.ndih = e.nimp = e.nic = 0;
    e.totchg = 0.0f;
    e.patchrt[0] = "NONE";
    e.patchrt[1] = "NONE";
    e.defined = false;
  }
  for (std::int32_t p = 1; p <= top.maxpatchtyp; ++p) {
    top.patchtyp(p).ndelart = 0;
    top.patchtyp(p).defined = false;
  }
}

// Each file gets a fresh read_state, so DEFA defaults and the current entry do not carry over
// between files. The defined flags do carry over, so a residue defined again in a later file fails
// with message 241.
void read_topology(trv_file* fh, topology& top, libraries& libs)
{
  ++top.nfilesread;
  // The entry arrays follow the capacities of the libraries record.
  if (libs.maxatmtyp < libs.natmtyp || libs.maxrestyp < libs.nrestyp) alloc_routines::amaxlibraries(libs);
  // The topology arrays are sized from the libraries record, which is grown first when its counts
  // exceed its capacities.
  memory_topology::alloc_topology(top, libs);
  if (top.nfilesread == 1) reset_topology(top, libs);

  read_state state;
  auto line = std::make_unique<FixedText<max_line>>();
  while (!state.end && readlinef_(fh, *line)) read_topology_file_line(line->view(), top, state, libs);
}

void read_topology_command(trv_file* fh, topology& top, libraries& libs)
{
  read_topology(fh, top, libs);
  // The submodel count is set to one after a plain topology read; rdmodtop recounts it from its
  // ATOM lines.
  top.nsubmodels = 1;
}

void read_topology_file_line(std::string_view line, topology& top, read_state& state, const libraries& libs)
{
  // This title line is tested before the generic '*' skip below, because it also starts with '*'.
  // Its number must be finite with magnitude at most half the int32 maximum, else message 680; it
  // is rounded, so 2.6 gives submodel 3.
  constexpr std::string_view submodel_title = "* TARVESSE topology.submodel =";
  if (line.starts_with(submodel_title)) {
    float value = 0.0f;
    if (string_routines::str_r(line.substr(submodel_title.size()), value) != 0 || !std::isfinite(value) ||
        std::fabs(value) > static_cast<float>(std::numeric_limits<std::int32_t>::max() / 2))
      io_routines::wrtmsg_fail(680, line_routine, {.S = {line}});
    top.submodel = static_cast<std::int32_t>(std::lround(value));
    io_routines::wrtmsg(681, line_routine, {.I = {top.submodel}});
    return;
  }
  if (line.starts_with('*')) return;

  // Text from '!' on is dropped; without a '!', find gives npos and the whole line is split.
  std::vector<std::string> words = string_routines::str_sn3(line.substr(0, line.find('!')));
  if (words.empty()) return;
  for (std::string& w : words)
    if (w.size() > max_word) w.resize(max_word);

  const record kind = find_record(words[0]);
  // Records that fill an entry need a preceding RESI or PRES in this file, else message 249. DELE
  // makes its own check for a PRES.
  switch (kind) {
    case record::atom: case record::bond: case record::angl: case record::dihe:
    case record::impr: case record::ic:   case record::patc:
      if (state.entry == nullptr)
        io_routines::wrtmsg_fail(249, line_routine, {.S = {first_chars(words[0], 4), "RESI or PRES"}});
      break;
    default: break;
  }

  switch (kind) {
    case record::unknown: {
      // Unknown records only warn with their first two words (up to 40 characters), and the line
      // is otherwise ignored.
      const std::string joined = words.size() > 1 ? words[0] + " " + words[1] : words[0];
      io_routines::wrtmsg(238, line_routine, {.S = {first_chars(joined, 40)}});
      break;
    }
    case record::mass: {
      // MASS takes exactly five words. The second word is not used, the third (cut to 7
      // characters) must be an atom type of the libraries record, the fourth is the mass, and the
      // first two characters of the fifth are the element.
      if (words.size() != 5) io_routines::wrtmsg_fail(377, line_routine, {.S = {line}});
      const std::string_view type = first_chars(words[2], 7);
      const int t = atom_residue_routines::iacrmtyp(type, libs);
      if (t < 1) io_routines::wrtmsg_fail(231, line_routine, {.S = {type}});
      read_real(words[3], top.amrt(t));
      top.element(t) = first_chars(words[4], 2);
      break;
    }
    case record::defa: read_patches(words, state.default_first, state.default_last); break;
    case record::autogen:
      top.autoang = auto_flag(words, "ANGL THET    ");
      top.autodih = auto_flag(words, "DIHE PHI     ");
      break;
    case record::resi: case record::pres: read_topology_resi(words, line, top, state, libs); break;
    case record::atom: read_topology_atom(words, *state.entry, libs); break;
    case record::bond: rdrtline(words, 2, state.entry->nbnd, state.entry->bndrt); break;
    case record::angl: rdrtline(words, 3, state.entry->nang, state.entry->angrt); break;
    case record::dihe: rdrtline(words, 4, state.entry->ndih, state.entry->dihrt); break;
    case record::impr: rdrtline(words, 4, state.entry->nimp, state.entry->imprt); break;
    case record::ic: read_topology_ic(words, line, *state.entry); break;
    case record::patc: read_patches(words, state.entry->patchrt[0], state.entry->patchrt[1]); break;
    case record::dele: read_topology_dele(words, line, state.patch); break;
    case record::end: state.end = true; break;
    // These keywords are recognized so that they do not warn as unknown, but their lines are
    // ignored.
    case record::decl: case record::grou: case record::dono: case record::acce: break;
  }
}

void read_topology_resi(const std::vector<std::string>& words, std::string_view line, topology& top,
                        read_state& state, const libraries& libs)
{
  constexpr std::string_view routine = "read_topology_resi";
  // Both RESI and PRES take exactly three words: keyword, name and total charge.
  if (words.size() != 3) io_routines::wrtmsg_fail(252, routine, {.S = {line}});
  const std::string_view name4 = first_chars(words[1], 4);
  residue_type* entry = nullptr;
  if (find_record(words[0]) == record::resi) {
    // A residue must already be a residue type of the libraries record (message 240). Clearing
    // state.patch makes a DELE after a RESI fail.
    const int t = atom_residue_routines::icrm2int(name4, libs);
    TRV_ASSERT(t <= libs.nrestyp, "read_topology");
    if (t < 1) io_routines::wrtmsg_fail(240, routine, {.S = {words[1]}});
    entry = &top.restyp(t);
    top.maxrestop = std::max(top.maxrestop, t);
    state.patch = nullptr;
  } else {
    // The pool gives the patch number of the name. A number beyond npatchtyp is a new patch and is
    // initialized; a name met before gets its old number and then fails 241 if already defined.
    const int id = strpool_addn_(top.patchnames, name4);
    patch_type& patch = patch_entry(top, libs, id);
    if (id > top.npatchtyp) {
      top.npatchtyp = id;
      memory_patch_type::init_patchtyp(patch);
    }
    entry = &patch;
    state.patch = &patch;
  }
  state.entry = entry;
  if (entry->defined) io_routines::wrtmsg_fail(241, routine, {.S = {words[1]}});
  entry->defined = true;
  // Lookup uses only the first four characters, but the stored name is the whole word, placed in
  // the shared residue string pool.
  entry->iname = strpool_addn_(residues_common::strpool, words[1]);
  read_real(words[2], entry->totchg);
  // The patches start from the current DEFA values; a later PATC line in the body replaces them.
  entry->patchrt[0] = state.default_first;
  entry->patchrt[1] = state.default_last;
}

void read_topology_atom(const std::vector<std::string>& words, residue_type& entry, const libraries& libs)
{
  constexpr std::string_view routine = "read_topology_atom";
  // With fewer than four words the line only warns (message 244) and no atom is added.
  if (words.size() < 4) {
    io_routines::wrtmsg(244, routine, {.I = {static_cast<int>(words.size())}});
    return;
  }
  ++entry.natm;
  memory_residue_type::alloc_natm_restyp(entry);
  const std::int32_t a = entry.natm;
  entry.atiuprt(a) = words[1];
  entry.atresrt(a) = words[2];
  // The charge is zeroed first because read_real keeps the previous value when the word is not a
  // number.
  entry.charge(a) = 0.0f;
  read_real(words[3], entry.charge(a));
  const std::string_view type = entry.atresrt(a).padded();
  if (atom_residue_routines::iacrmtyp(type, libs) < 1) io_routines::wrtmsg_fail(231, routine, {.S = {type}});
}

void read_topology_ic(const std::vector<std::string>& words, std::string_view line, residue_type& entry)
{
  // IC takes the keyword, four atom names and five reals; any words beyond the tenth are ignored.
  if (words.size() < 10) io_routines::wrtmsg_fail(259, "read_topology_ic", {.S = {line}});
  ++entry.nic;
  memory_residue_type::alloc_nic_restyp(entry);
  const std::int32_t k = entry.nic;
  for (std::int32_t i = 1; i <= 4; ++i) entry.icart(i, k) = words[static_cast<std::size_t>(i)];
  for (std::int32_t i = 1; i <= 5; ++i) {
    entry.ricrt(i, k) = 0.0f;
    read_real(words[static_cast<std::size_t>(4 + i)], entry.ricrt(i, k));
  }
}

void read_topology_dele(const std::vector<std::string>& words, std::string_view line, patch_type* patch)
{
  constexpr std::string_view routine = "read_topology_dele";
  if (patch == nullptr) io_routines::wrtmsg_fail(249, routine, {.S = {"DELE", "PRES"}});
  if (words.size() < 3) {
    io_routines::wrtmsg(244, routine, {.I = {static_cast<int>(words.size())}});
    return;
  }
  // The span starts at the sub-keyword, so rdrtline skips it just as it skips a record keyword:
  // DELE BOND C N gives the span BOND C N and one bond C–N.
  const std::span<const std::string> from_sub = std::span(words).subspan(1);
  // The cases follow the 1-based order of dele_keywords: DONO, ACCE and IC deletions are ignored,
  // and an unknown sub-keyword warns with message 243.
  switch (string_routines::ifind2word(first_chars(words[1], 4), dele_keywords)) {
    case 1:
      ++patch->ndelart;
      memory_patch_type::alloc_ndelart_patchtyp(*patch);
      // A deleted atom is kept as the id of its name in the residue string pool.
      patch->delart(patch->ndelart) = strpool_addn_(residues_common::strpool, words[2]);
      break;
    case 2: rdrtline(from_sub, 2, patch->ndelbnd, patch->delbnd); break;
    case 3: rdrtline(from_sub, 3, patch->ndelang, patch->delang); break;
    case 4: rdrtline(from_sub, 4, patch->ndeldih, patch->deldih); break;
    case 5: rdrtline(from_sub, 4, patch->ndelimp, patch->delimp); break;
    case 6: case 7: case 8: break;
    default: io_routines::wrtmsg(243, routine, {.S = {line}}); break;
  }
}

void rdrtline(std::span<const std::string> words, int per, std::int32_t& count, Array<FixedText<7>, 2>& list)
{
  const auto nwords = static_cast<int>(words.size());
  // Words after the keyword are taken in groups of `per`. Leftover words warn with message 244 and
  // are dropped: BOND C N CA with per = 2 stores C–N and warns.
  const int groups = (nwords - 1) / per;
  if ((nwords - 1) % per != 0) io_routines::wrtmsg(244, "rdrtline", {.I = {nwords}});
  if (groups < 1) return;
  grow_list(list, per, count + groups);
  for (int g = 0; g < groups; ++g) {
    ++count;
    // Member i of group g is the word at 1 + g*per + i - 1, counting from the keyword.
    for (int i = 1; i <= per; ++i) list(i, count) = words[static_cast<std::size_t>(1 + g * per + i - 1)];
  }
}

// ---- Submodel definition file --------------------------------------------------

namespace {

// The entry being filled from the submodel file and its number.
struct model_entry {
  residue_type* entry = nullptr;
  int number = 0;
  std::string name;
  // All ATOM lines are counted, including those beyond natm, which are otherwise ignored.
  int atoms = 0;  // ATOM lines read for it
};

// Every listed entry past the first must list all its atoms.
void check_complete(const model_entry& current, std::string_view routine)
{
  // The test compares entry numbers, not listing order: residue or patch number 1 and an unset
  // entry are exempt. An entry with 5 atoms but 3 ATOM lines fails with message 503, reporting 5
  // and 3.
  if (current.entry != nullptr && current.number > 1 && current.atoms < current.entry->natm)
    io_routines::wrtmsg_fail(503, routine, {.I = {current.entry->natm, current.atoms}, .S = {current.name}});
}

void rdmodtop_line(std::string_view line, topology& top, const libraries& libs, model_entry& current)
{
  constexpr std::string_view routine = "rdmodtop_line";
  const std::string_view head = first_chars(line, 4);
  if (head == "RESI" || head == "PRES") {
    check_complete(current, routine);
    // The name is read from the fixed columns 6 to 9, trimmed of blanks. A line too short for them
    // gives an empty name and so message 260.
    const std::string_view name = rtrim_blanks(line.size() > 5 ? first_chars(line.substr(5), 4) : std::string_view());
    model_entry next;
    next.name = std::string(name);
    if (head == "RESI") {
      next.number = atom_residue_routines::icrm2int(name, libs);
      if (next.number > 0) next.entry = &top.restyp(next.number);
    } else {
      next.number = name.empty() ? 0 : strpool_get_idn_(top.patchnames, name);
      // A pool id beyond the defined patches counts as an unknown name.
      if (next.number > top.npatchtyp) next.number = 0;
      if (next.number > 0) next.entry = &top.patchtyp(next.number);
    }
    if (next.number == 0) io_routines::wrtmsg_fail(260, routine, {.S = {name}});
    // The previous entry was checked above before being replaced; the new entry's atom count
    // starts at 0.
    current = std::move(next);
  } else if (head == "ATOM") {
    if (current.entry == nullptr) io_routines::wrtmsg_fail(502, routine);
    ++current.atoms;
    if (current.atoms > current.entry->natm) return;
    // The words after column 4 are the atom's types in submodels 1, 2 and so on.
    const std::vector<std::string> words = string_routines::str_sn3(line.substr(4));
    const auto n = static_cast<int>(words.size());
    if (n > max_submodels) io_routines::wrtmsg_fail(223, routine, {.I = {n, max_submodels}, .S = {"MAXMOD"}});
    for (int k = 1; k <= n; ++k) current.entry->atmmod(current.atoms, k) = words[static_cast<std::size_t>(k - 1)];
    // The submodel count becomes the largest word count over all ATOM lines read.
    top.nsubmodels = std::max(top.nsubmodels, n);
  }
}

// Every column starts as the atom's own type, so submodels or entries the file does not list keep
// their standard types.
void fill_own_types(residue_type& e)
{
  for (std::int32_t k = 1; k <= max_submodels; ++k)
    for (std::int32_t a = 1; a <= e.natm; ++a) e.atmmod(a, k) = e.atresrt(a);
}

}  // namespace

void rdmodtop(std::string_view path, topology& top, const libraries& libs)
{
  // Only residue types within both the library count and the array bound, and only defined
  // patches, are prefilled.
  for (std::int32_t t = 1; t <= std::min(libs.nrestyp, top.restyp.ubound()); ++t) fill_own_types(top.restyp(t));
  for (std::int32_t p = 1; p <= top.npatchtyp; ++p) fill_own_types(top.patchtyp(p));

  OpenFile fh(path, "r");
  top.nsubmodels = 0;
  model_entry current;
  auto line = std::make_unique<FixedText<max_line>>();
  while (readlinef_(fh, *line)) rdmodtop_line(line->view(), top, libs, current);
  fh.close();
  // The last entry has no following RESI or PRES to trigger its check, so it is checked here after
  // the file is closed.
  check_complete(current, "rdmodtop");
}

}  // namespace trv::read_topology_module
