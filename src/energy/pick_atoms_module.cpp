// Atom picking by keywords (see pick_atoms_module.hpp).
#include "energy/pick_atoms_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "numerics/compare_measures.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <string>

namespace trv::pick_atoms_module {
namespace {

namespace ff = format_fields;
using string_routines::indexw;
using string_routines::strgin;

// Default radius and z-window bound. A centre left at its defaults makes the distance and z tests
// pass for any finite coordinate, so a plain segment step filters by residue and type only.
constexpr float no_limit = 1.0e32f;

// The keywords of every option, tested once.
struct pick_words {
  // Each flag is set when its keyword is found in the option string. The flags are independent;
  // where two conflict, the callers decide, and SPHERE is tested before the segment search.
  bool sphere, sphere_segment, loops, all_candidates, remove, initialize;
  bool sdch, mnch, all_atoms, std_res, het, blk, all_res, residue_mode;

  // Tested once here so that the per-atom and per-residue loops never rescan the option strings.
  explicit pick_words(const pick_options& o)
      : sphere(strgin(o.search_type, "SPHERE")), sphere_segment(strgin(o.search_type, "SPHERE_SEGMENT")),
        loops(strgin(o.segment_start, "LOOPS")), all_candidates(strgin(o.choose_from, "ALL")),
        remove(strgin(o.selection_status, "REMOVE")), initialize(strgin(o.selection_status, "INITIALIZE")),
        sdch(strgin(o.atom_types, "SDCH")), mnch(strgin(o.atom_types, "MNCH")), all_atoms(strgin(o.atom_types, "ALL")),
        std_res(strgin(o.res_types, "STD")), het(strgin(o.res_types, "HET")), blk(strgin(o.res_types, "BLK")),
        all_res(strgin(o.res_types, "ALL")), residue_mode(strgin(o.selection_mode, "RESIDUE"))
  {
  }
};

// What one search step reads besides its centre.
struct pick_search {
  const model& mdl;
  const pick_options& options;
  const pick_words& words;
  const std::vector<char>& candidate;  // per atom, index 0 unused
  const libraries& libs;
  std::vector<logical>& mask;          // per atom, index 0 unused
  // Both filter tables are filled by selatm before any search step. selatm2 indexes them without
  // bounds checks, so they must hold nres + 1 and natm + 1 entries.
  std::vector<char> residue_ok{};      // per residue: passes RES_TYPES (set once)
  std::vector<char> atom_ok{};         // per atom: passes ATOM_TYPES (set once)
};

struct pick_centre {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  // With radius R, an atom passes only if its distance to (x, y, z) is below R. Its z must also
  // lie in [z + z_low, z + z_high]: for z = 3, z_low = -2 and z_high = 2 that is [1, 5].
  float radius = no_limit;
  float z_low = -no_limit, z_high = no_limit;  // offsets from the centre's z
};

// Negative counts are clamped to 0 so that loop bounds and vector sizes stay non-negative.
int pick_nres(const model& mdl) { return std::max(mdl.seq.nres, 0); }
int pick_natm(const model& mdl) { return std::max(mdl.cd.natm, 0); }

std::span<const int> first_atoms(const model& mdl)
{
  // The first nres starting atoms, from which iatmr2 derives each residue's last atom.
  return {mdl.cd.iatmr1.data(), static_cast<std::size_t>(pick_nres(mdl))};
}

// Residue r's first and last atom, clipped to the real atoms.
std::pair<int, int> residue_atoms(const model& mdl, int r)
{
  // Clipped to 1..natm; a residue without atoms yields last < first, so its loops do nothing.
  const int first = std::max(mdl.cd.iatmr1(r), 1);
  const int last = std::min(atom_residue_routines::iatmr2(first_atoms(mdl), pick_nres(mdl), pick_natm(mdl), r),
                            pick_natm(mdl));
  return {first, last};
}

// A residue passes if RES_TYPES names it, or contains ALL, or names its class. HET covers hetero
// residues, BLK covers residues named BLK, and STD covers every other residue.
bool residue_passes(const pick_search& s, int r)
{
  const int type = s.mdl.seq.irestyp(r);
  const FixedText<4> name = atom_residue_routines::int2crm(type, s.libs);
  const bool het = atom_residue_routines::is_hetatm(type, s.libs);
  const bool blk = name.view() == "BLK";
  const pick_words& w = s.words;
  return indexw(s.options.res_types, name.view()) > 0 || w.all_res || (het && w.het) || (!het && !blk && w.std_res) ||
         (blk && w.blk);
}

// An atom passes on its own name (OT1 also matches O), on ALL, or on MNCH/SDCH according to
// main-chain membership. Empty names never match by name.
bool atom_passes(const pick_search& s, int a)
{
  const std::string_view name = s.mdl.cd.atmnam(a).view();
  const std::string_view types = s.options.atom_types;
  const pick_words& w = s.words;
  const bool main_chain = atom_residue_routines::mnch_atom(name);
  return (!name.empty() && indexw(types, name) > 0) || (name == "OT1" && indexw(types, "O") > 0) || w.all_atoms ||
         (main_chain && w.mnch) || (!main_chain && w.sdch);
}

// One search step over the residues allowed by `allowed` (all when empty).
void selatm2(pick_search& s, const std::vector<char>& allowed, const pick_centre& c)
{
  const model& mdl = s.mdl;
  // REMOVE clears the mask bits of hits; any other status sets them.
  const logical value = !s.words.remove;
  for (int r = 1; r <= pick_nres(mdl); ++r) {
    if (!allowed.empty() && !allowed[static_cast<std::size_t>(r)]) continue;
    if (!s.residue_ok[static_cast<std::size_t>(r)]) continue;
    const auto [first, last] = residue_atoms(mdl, r);
    for (int a = first; a <= last; ++a) {
      if (!s.candidate[static_cast<std::size_t>(a)]) continue;
      const float d = algebra_routines::dist1(mdl.cd.x(a), mdl.cd.y(a), mdl.cd.z(a), c.x, c.y, c.z);
      const float z = mdl.cd.z(a);
      // Written as !(d < radius) so that a NaN distance also rejects the atom.
      if (!(d < c.radius) || z < c.z + c.z_low || z > c.z + c.z_high) continue;
      if (!s.atom_ok[static_cast<std::size_t>(a)]) continue;
      // In residue mode a single hit marks every candidate atom of its residue, including atoms
      // outside the sphere or failing ATOM_TYPES.
      if (s.words.residue_mode) {
        for (int b = first; b <= last; ++b)
          if (s.candidate[static_cast<std::size_t>(b)]) s.mask[static_cast<std::size_t>(b)] = value;
      } else {
        s.mask[static_cast<std::size_t>(a)] = value;
      }
    }
  }
}

// The central atom of a sphere search; 0 after message 460 or 461.
int central_atom(const model& mdl, const pick_options& o)
{
  // INDEX reads CENTRAL_ATOM as an atom number, which must lie in 1..natm and belong to a residue
  // in range.
  if (o.central_residue == "INDEX") {
    int index = 0;
    const bool read = string_routines::str_i(o.central_atom, index) == 0;
    if (read && index >= 1 && index <= pick_natm(mdl)) {
      const int r = mdl.cd.iresatm(index);
      if (r >= 1 && r <= pick_nres(mdl)) return index;
    }
    io_routines::wrtmsg(460, "selatm", {.S = {o.central_residue}});
    return 0;
  }
  // Otherwise the residue is looked up by its id, and the first of its atoms whose name is a word
  // of CENTRAL_ATOM becomes the centre.
  const int r = atom_residue_routines::iresind(o.central_residue, mdl.cd, mdl.seq, pick_nres(mdl));
  if (r < 1 || r > pick_nres(mdl)) {
    io_routines::wrtmsg(460, "selatm", {.S = {o.central_residue}});
    return 0;
  }
  const auto [first, last] = residue_atoms(mdl, r);
  for (int a = first; a <= last; ++a) {
    const std::string_view name = mdl.cd.atmnam(a).view();
    if (!name.empty() && indexw(o.central_atom, name) > 0) return a;
  }
  io_routines::wrtmsg(461, "selatm", {.S = {o.central_atom}});
  return 0;
}

void sphere_search(pick_search& s)
{
  const model& mdl = s.mdl;
  const pick_options& o = s.options;
  const int a = central_atom(mdl, o);
  if (a == 0) return;
  std::string note = "SPHERE search; Central atom (2i,2a)            : " + ff::integer(mdl.cd.iresatm(a), 6) +
                     ff::integer(a, 6) + "  " + ff::text(o.central_residue, 6) + ff::text(o.central_atom, 6) +
                     "\nSlab, sphere center translation (SLAB)         : ";
  for (const float v : o.slab) note += ff::fixed(v, 9, 3);
  log_routines::lognote(note);
  // slab[2..4] shift the centre and slab[0..1] bound z relative to the shifted centre. For an atom
  // at (1, 2, 3) and slab (-2, 2, 0.5, 0, 0), the centre is (1.5, 2, 3) and z must lie in [1, 5].
  const pick_centre c{.x = mdl.cd.x(a) + o.slab[2],
                      .y = mdl.cd.y(a) + o.slab[3],
                      .z = mdl.cd.z(a) + o.slab[4],
                      .radius = o.radius,
                      .z_low = o.slab[0],
                      .z_high = o.slab[1]};
  selatm2(s, {}, c);
}

// Marks target residues first..last (clipped to the model).
void mark_residues(std::vector<char>& segment, int first, int last)
{
  // Index 0 is unused, so n is nres; the range is clipped to 1..n and is empty when first > last.
  const int n = static_cast<int>(segment.size()) - 1;
  for (int r = std::max(first, 1); r <= std::min(last, n); ++r) segment[static_cast<std::size_t>(r)] = 1;
}

std::vector<char> segment_residues(const pick_search& s)
{
  const model& mdl = s.mdl;
  const pick_options& o = s.options;
  const int nres = pick_nres(mdl);
  std::vector<char> segment(static_cast<std::size_t>(nres) + 1, 0);
  // LOOPS marks the residues of every insertion and then every deletion of the alignment, each
  // scan starting from cursor 0 and stopping at a negative cursor. Without an alignment no residue
  // is marked, and the search picks nothing.
  if (s.words.loops) {
    if (o.aln != nullptr) {
      std::int32_t cursor = 0, first = 0, last = 0;
      for (;;) {
        compare_routines::get_next_insertion(*o.aln, cursor, first, last, o.min_loop_length, o.max_loop_length,
                                             o.insertion_margin);
        if (cursor < 0) break;
        mark_residues(segment, first, last);
      }
      cursor = 0;
      for (;;) {
        compare_routines::get_next_deletion(*o.aln, cursor, first, last, o.deletion_margin);
        if (cursor < 0) break;
        mark_residues(segment, first, last);
      }
    }
    log_routines::lognote("SEGMENT search; residues in LOOPS only: " +
                          std::string(rtrim_blanks(o.segment_start)));
    return segment;
  }
  int first = atom_residue_routines::iresind(o.segment_start, mdl.cd, mdl.seq, nres);
  int last = atom_residue_routines::iresind(o.segment_end, mdl.cd, mdl.seq, nres);
  // An id that does not resolve widens the range to the model's start or end. With both
  // unresolved, every residue is marked.
  if (first < 1 || first > nres) first = 1;
  if (last < 1 || last > nres) last = nres;
  mark_residues(segment, first, last);
  // A seven-character residue id plus a blank for the log line; ids out of range print as blanks.
  const auto id = [&](int r) {
    std::string text(7, ' ');
    if (r >= 1 && r <= nres) {
      const FixedText<12> t = atom_residue_routines::rnumchn(mdl.cd.resnum(r), mdl.cd.inscode(r)[0], r, mdl.seq);
      text.assign(t.padded().substr(0, 7));
    }
    return text + " ";
  };
  log_routines::lognote("SEGMENT search; residue range (2i5,2a5)        : " + ff::integer(first, 6) +
                        ff::integer(last, 6) + "  " + id(first) + id(last));
  return segment;
}

void segment_search(pick_search& s)
{
  const model& mdl = s.mdl;
  const std::vector<char> segment = segment_residues(s);
  // Without SPHERE_SEGMENT there is one step over the marked residues with the default centre, so
  // no distance or z limit applies.
  if (!s.words.sphere_segment) {
    selatm2(s, segment, {});
    return;
  }
  // With SPHERE_SEGMENT, every atom of every marked residue becomes a sphere centre of RADIUS over
  // all residues, with no z window. The cost grows as the segment's atom count times the model's
  // atom count.
  for (int r = 1; r <= pick_nres(mdl); ++r) {
    if (!segment[static_cast<std::size_t>(r)]) continue;
    const auto [first, last] = residue_atoms(mdl, r);
    for (int a = first; a <= last; ++a)
      selatm2(s, {}, {.x = mdl.cd.x(a), .y = mdl.cd.y(a), .z = mdl.cd.z(a), .radius = s.options.radius});
  }
}

// The search proper: leaves the new mask (index 0 unused).
std::vector<logical> selatm(const model& mdl, std::span<const int> current, const pick_options& o,
                            const libraries& libs)
{
  const pick_words words(o);
  // Message 580 is written for REMOVE together with INITIALIZE, and the search still runs.
  if (words.remove && words.initialize) io_routines::wrtmsg(580, "selatm");
  const int natm = pick_natm(mdl);
  const auto size = static_cast<std::size_t>(natm) + 1;
  std::vector<char> incoming(size, 0);
  // Entries of `current` outside 1..natm are dropped.
  for (const int a : current)
    if (a >= 1 && a <= natm) incoming[static_cast<std::size_t>(a)] = 1;
  // ALL makes every atom a candidate; otherwise only the current selection is searched.
  const std::vector<char> candidate = words.all_candidates ? std::vector<char>(size, 1) : incoming;
  const auto ncandidates = words.all_candidates ? natm : std::count(incoming.begin() + 1, incoming.end(), 1);
  std::vector<logical> mask(size);
  // Unless INITIALIZE is given, the mask starts as the current selection, so the search adds to it
  // or, with REMOVE, takes from it.
  if (!words.initialize)
    for (std::size_t a = 1; a < size; ++a) mask[a] = incoming[a] != 0;
  const auto left = [](std::string_view t) {
    return std::string(rtrim_blanks(t.substr(std::min(t.find_first_not_of(' '), t.size()))));
  };
  log_routines::lognote("\nNumber of atoms to choose from, total          : " + ff::integer(ncandidates, 6) +
                        ff::integer(natm, 6) + "\nAtom types to be searched for (ATOM_TYPES)     : " +
                        left(o.atom_types) + "\nResidue types to be searched for (RES_TYPES)   : " +
                        left(o.res_types) + "\nSelection mode (SELECTION_MODE)                : " +
                        left(o.selection_mode) + "\nWhat to do with atoms & sets (SELECTION_STATUS): " +
                        left(o.selection_status));
  // The type filters do not depend on the centre: one test per residue and atom.
  pick_search s{mdl, o, words, candidate, libs, mask};
  // Both type filters are computed once here, since selatm2 and the residue-mode marking read them
  // for every centre.
  s.residue_ok.assign(static_cast<std::size_t>(pick_nres(mdl)) + 1, 0);
  for (int r = 1; r <= pick_nres(mdl); ++r) s.residue_ok[static_cast<std::size_t>(r)] = residue_passes(s, r);
  s.atom_ok.assign(size, 0);
  for (int a = 1; a <= natm; ++a) s.atom_ok[static_cast<std::size_t>(a)] = atom_passes(s, a);
  if (words.sphere) {
    sphere_search(s);
  } else {
    segment_search(s);
  }
  return mask;
}

}  // namespace

// Builds the atom list in residue order. residue_flags is 0-based, with -1 for each residue
// holding a picked atom. The assertion holds only if every picked atom lies inside some residue's
// range.
picked_atoms pick_atoms(const model& mdl, std::span<const int> current, const pick_options& options,
                        const libraries& libs)
{
  std::vector<logical> mask = selatm(mdl, current, options, libs);
  const auto count = std::count_if(mask.begin() + 1, mask.end(), [](logical l) { return static_cast<bool>(l); });
  io_routines::wrtmsg(462, "selatm", {.I = {static_cast<int>(count)}});
  // The list and the flags residue by residue.
  picked_atoms result;
  const int nres = pick_nres(mdl);
  result.residue_flags.assign(static_cast<std::size_t>(nres), 0);
  for (int r = 1; r <= nres; ++r) {
    const auto [first, last] = residue_atoms(mdl, r);
    for (int a = first; a <= last; ++a) {
      if (!mask[static_cast<std::size_t>(a)]) continue;
      result.atoms.push_back(a);
      result.residue_flags[static_cast<std::size_t>(r - 1)] = -1;
    }
  }
  TRV_ASSERT(static_cast<std::ptrdiff_t>(result.atoms.size()) == count, "pick_atoms");
  // Index 0 is dropped, so the returned mask has natm entries with atom a at a - 1.
  mask.erase(mask.begin());
  result.mask = std::move(mask);
  return result;
}

void dispsel(std::span<const int> residue_flags, const coordinates& cd, const sequence& seq, const libraries& libs)
{
  log_routines::logout("\n\nList of segments of contiguous residues with at least one selected atom: \n\n"
                       "SEGMENT" +
                       ff::text("RESNUM", 8) + ff::text("AA", 5) + ff::text("---", 4) + ff::text("RESNUM", 8) +
                       ff::text("AA", 5) + ff::text("LEN", 7));
  // Only residues covered by both the flags and the sequence are scanned.
  const int nres = std::min(static_cast<int>(residue_flags.size()), std::max(seq.nres, 0));
  const auto flagged = [&](int r) { return residue_flags[static_cast<std::size_t>(r - 1)] != 0; };
  const auto residue = [&](int r) {
    const int chain = atom_residue_routines::chain_for_residue(seq, r);
    // The chain letter is the first character of its segment id, or blank when the chain is out of
    // range.
    const char id = chain >= 1 && chain <= seq.nseg ? seq.segid(chain)[0] : ' ';
    return std::string(atom_residue_routines::num_inscode_to_resid5(cd.resnum(r), cd.inscode(r)[0]).padded()) + ":" +
           id + " " + std::string(atom_residue_routines::int2crm(seq.irestyp(r), libs).padded());
  };
  int run = 0;
  for (int r = 1; r <= nres; ++r) {
    // A run starts at a flagged residue whose predecessor is unflagged. For flags 0, 1, 1, 0, 1, 0
    // the runs are 2-3 (length 2) and 5-5 (length 1).
    if (!flagged(r) || (r > 1 && flagged(r - 1))) continue;
    int last = r;
    while (last < nres && flagged(last + 1)) ++last;
    run += 1;
    log_routines::logout(ff::integer(run, 7) + " " + residue(r) + " --- " + residue(last) + "   " +
                         ff::integer(last - r + 1, 4));
  }
  log_routines::logout("");
}

}  // namespace trv::pick_atoms_module
