// Atom specifications, atom lookup and the small atom queries of
// atom_residue_routines (see atom_residue_atoms.hpp).
#include "residues/atom_residue_atoms.hpp"

#include "residues/atom_residue_routines.hpp"
#include "objects/special_common.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <climits>
#include <utility>

namespace trv::atom_residue_routines {

namespace {

// mnch_atom matches a name against this list as a whole word, so "CA" matches but "CB" does not.
constexpr std::string_view main_chain_names = "O OT1 OT2 OXT C CA N";

// Index (from 1) of the first atom among first..last whose name holds
// `name` as a whole word; 0 when none.
int find_in_range(std::string_view name, std::span<const FixedText<4>> names, int first, int last)
{
  // An empty range (last = first - 1, a residue with no atoms) or a first atom below 1 returns 0
  // before subspan gets a negative offset or count.
  if (first < 1 || last < first) return 0;
  const auto range = names.subspan(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
  const int found = string_routines::ifind2word(name, range);
  // The word search counts from 1 within the subrange, so the hit is mapped back to the atom
  // number. For example, first 10 and found 3 give atom 12.
  return found > 0 ? first + found - 1 : 0;
}

}  // namespace

// ---- Specification parsing and lookup -------------------------------------------

atom_spec atmparse2(std::string_view spec)
{
  if (spec.size() < 4) io_routines::wrtmsg_fail(247, "atmparse2");
  // A residue number: digits (a value beyond any list saturates) followed by ":".
  std::size_t pos = 0;
  long long n = 0;
  // Leading decimal digits are read as a candidate residue number; pos ends at the first
  // non-digit.
  while (pos < spec.size() && spec[pos] >= '0' && spec[pos] <= '9') {
    // Capping at INT_MAX after every digit keeps 10 * n within long long and the later cast to int
    // exact.
    n = std::min<long long>(10 * n + (spec[pos] - '0'), INT_MAX);
    ++pos;
  }
  atom_spec out;
  std::size_t start = 0;
  // The digits count as a residue number only when at least one was read, a ':' follows at once
  // and the value is not 0. "12:-CA" gives residue 12 and continues at '-'. "0:CA" and "1HB" leave
  // start at 0, so the whole text becomes the name.
  if (pos > 0 && pos < spec.size() && spec[pos] == ':' && n != 0) {
    out.residue = static_cast<int>(n);
    start = pos + 1;
  }
  if (start < spec.size()) {
    switch (spec[start]) {
      case '-': out.offset = -1; ++start; break;
      case '+': out.offset = 1; ++start; break;
      case '#': out.offset = 2; ++start; break;
      // '*' is consumed but leaves the offset at 0, so "*HB1" names HB1 in the residue itself.
      case '*': ++start; break;
      default: break;
    }
  }
  // The name is what remains after the number and prefix, with trailing blanks cut.
  out.name = std::string(rtrim_blanks(spec.substr(std::min(start, spec.size()))));
  return out;
}

atom_spec atmparse(std::string_view spec, std::span<const int> residues)
{
  atom_spec out = atmparse2(spec);
  const int list_length = static_cast<int>(residues.size());
  // An absent number (0) selects the first list entry.
  const int n = std::max(out.residue, 1);
  if (n > list_length)
    io_routines::wrtmsg_fail(283, "atmparse", {.I = {list_length, residues.empty() ? 0 : residues[0]}});
  // The offset is applied after the list lookup and may leave 1..nres. For example, list {1} with
  // "-C" gives residue 0; the callers check the range.
  out.residue = residues[static_cast<std::size_t>(n - 1)] + out.offset;
  // The offset is already folded into the residue, so it is cleared to keep it from being applied
  // twice.
  out.offset = 0;
  return out;
}

atom_hit iatint(std::string_view spec, std::span<const FixedText<4>> names, int natm, std::span<const int> iatmr1,
                std::span<const int> residues, int nres)
{
  atom_spec parsed = atmparse(spec, residues);
  atom_hit hit{0, parsed.residue, std::move(parsed.name)};
  // A residue outside the model gives atom 0 without a message.
  if (hit.residue >= 1 && hit.residue <= nres)
    hit.atom = find_in_range(hit.name, names, iatmr1[static_cast<std::size_t>(hit.residue - 1)],
                             iatmr2(iatmr1, nres, natm, hit.residue));
  return hit;
}

atom_hit i2atint(std::string_view spec, std::span<const FixedText<4>> names, int natm, std::span<const int> iresatm,
                 std::span<const int> residues, int nres)
{
  atom_spec parsed = atmparse(spec, residues);
  atom_hit hit{0, parsed.residue, std::move(parsed.name)};
  if (hit.residue < 1 || hit.residue > nres) return hit;
  // All atoms are scanned in order and the first one of the residue whose name matches wins, so
  // the atom lists need not be grouped by residue.
  for (int i = 1; i <= natm; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    // The atom's own padded name is the text searched, and the specification's name is the word
    // sought.
    if (iresatm[k] == hit.residue && string_routines::indexw(names[k].padded(), hit.name) > 0) {
      hit.atom = i;
      break;
    }
  }
  return hit;
}

bool fndatms(std::span<const FixedText<4>> names, std::span<const int> iresatm, std::span<const int> iatmr1,
             int natm, int nres, std::span<const std::string_view> specs, std::span<int> atoms,
             std::span<const int> residues, bool scan_all)
{
  bool all_found = true;
  for (std::size_t k = 0; k < specs.size(); ++k) {
    const std::string_view spec = specs[k];
    // The check runs before the lookup, so atoms[0..k-1] are already written when it fails.
    if (spec.empty() || spec[0] == ' ') io_routines::wrtmsg_fail(247, "fndatms");
    atoms[k] = scan_all ? i2atint(spec, names, natm, iresatm, residues, nres).atom
                        : iatint(spec, names, natm, iatmr1, residues, nres).atom;
    // A missing atom does not stop the loop, so every atoms[k] is set and the result tells whether
    // any was 0.
    all_found = all_found && atoms[k] > 0;
  }
  return all_found;
}

int indxatm(std::string_view name, int r, std::span<const FixedText<4>> names, std::span<const int> iatmr1, int nres,
            int natm)
{
  // r is not range-checked here; iatmr1[r - 1] and iatmr2 need 1 <= r <= nres.
  return find_in_range(name, names, iatmr1[static_cast<std::size_t>(r - 1)], iatmr2(iatmr1, nres, natm, r));
}

int find_atom_name(const coordinates& cd, int nres, int r, std::string_view name)
{
  // Keeps indxatm from indexing iatmr1 outside its range.
  if (r < 1 || r > nres) return 0;
  return indxatm(name, r, cd.atmnam.elements(), cd.iatmr1.elements(), nres, cd.natm);
}

int find_atom_relative(const coordinates& cd, int nres, int r, std::string_view name)
{
  // Only one prefix character is removed. "+" on the last residue gives nres + 1, which
  // find_atom_name turns into 0.
  if (name.starts_with('+')) {
    ++r;
    name.remove_prefix(1);
  } else if (name.starts_with('-')) {
    --r;
    name.remove_prefix(1);
  }
  return find_atom_name(cd, nres, r, name);
}

void fndatmi(int nres, int natm, std::span<const FixedText<4>> names, std::span<const int> iatmr1,
             std::string_view name, std::span<int> atoms)
{
  int found = 0;
  for (int r = 1; r <= nres; ++r) {
    const int first = iatmr1[static_cast<std::size_t>(r - 1)];
    // The first atom of every residue is checked before the search, so an inconsistent iatmr1
    // fails instead of searching a wrong range.
    if (first < 1 || first > natm) io_routines::wrtmsg_fail(284, "fndatmi", {.I = {first, natm}});
    const int atom = find_in_range(name, names, first, iatmr2(iatmr1, nres, natm, r));
    atoms[static_cast<std::size_t>(r - 1)] = atom;
    if (atom > 0) ++found;
  }
  // The warning is written only for main-chain names. Gaps in other names pass silently, and
  // atoms[r - 1] stays 0 either way.
  if (found < nres && mnch_atom(name)) io_routines::wrtmsg(285, "fndatmi", {.I = {found, nres}, .S = {name}});
}

int indxatm2(std::string_view text, const coordinates& cd, const sequence& seq, int& residue, int start)
{
  const std::size_t colon = text.find(':');
  // A ':' in first place would leave an empty atom name, so it fails like a missing ':'.
  if (colon == std::string_view::npos || colon == 0) io_routines::wrtmsg_fail(278, "indxatm2", {.S = {text}});
  residue = iresind(text.substr(colon + 1), cd, seq, seq.nres, start);
  // An unresolved residue gives atom 0; residue also stays below 1 for the caller.
  if (residue < 1) return 0;
  return indxatm(text.substr(0, colon), residue, cd.atmnam.elements(), cd.iatmr1.elements(), seq.nres, cd.natm);
}

bool indxatm2n(std::span<const std::string_view> texts, const coordinates& cd, const sequence& seq,
               std::span<int> atoms)
{
  bool all_found = true;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    int residue = 0;
    // Each text is searched from the start of the sequence, and the residue it resolved is
    // discarded.
    atoms[k] = indxatm2(texts[k], cd, seq, residue);
    all_found = all_found && atoms[k] > 0;
  }
  return all_found;
}

// ---- Residue and atom queries -----------------------------------------------------

int iatmr2(std::span<const int> iatmr1, int nres, int natm, int r)
{
  // The last atom of a residue is one before the next residue's first atom, or natm for the last
  // residue. With iatmr1 {1, 5, 9}, nres 3 and natm 12, r 2 gives 8 and r 3 gives 12.
  return r == nres ? natm : iatmr1[static_cast<std::size_t>(r)] - 1;
}

int natmres(std::span<const int> iatmr1, int r, int nres, int natm)
{
  // With the example above, residue 2 holds 8 - 5 + 1 = 4 atoms.
  return iatmr2(iatmr1, nres, natm, r) - iatmr1[static_cast<std::size_t>(r - 1)] + 1;
}

bool mnch_atom(std::string_view name) { return string_routines::indexw(main_chain_names, name) > 0; }

biso_mean sidechain_biso(int r, std::span<const float> biso, std::span<const int> iatmr1,
                         std::span<const FixedText<4>> names, int natm, int nres)
{
  biso_mean out;
  float sum = 0.0f;
  for (int i = iatmr1[static_cast<std::size_t>(r - 1)]; i <= iatmr2(iatmr1, nres, natm, r); ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    // Main-chain atoms are skipped by the same whole-word list as mnch_atom; all other atoms of
    // the range count.
    if (mnch_atom(names[k].view())) continue;
    sum += biso[k];
    ++out.count;
  }
  // With no side-chain atoms the mean stays 0, so no division by zero occurs.
  if (out.count > 0) out.mean = sum / static_cast<float>(out.count);
  return out;
}

FixedText<4> atmchm(int i, int natm, std::span<const int> types, const libraries& libs)
{
  if (i < 1 || i > natm) return FixedText<4>("UNDF");
  const int t = types[static_cast<std::size_t>(i - 1)];
  // A type outside the library table also gives "UNDF" instead of indexing chmatm.
  if (t < 1 || t > libs.natmtyp) return FixedText<4>("UNDF");
  return libs.chmatm(t);
}

bool atdefined(int i, std::span<const int> types, int natm)
{
  // The range check comes first, so types is read only for a valid atom.
  return i >= 1 && i <= natm && types[static_cast<std::size_t>(i - 1)] != special_common::iatund;
}

int iacrmtyp(std::string_view name, const libraries& libs)
{
  // Without atom types the search returns 0 before first() gets a negative count cast to size_t.
  if (libs.natmtyp < 1) return 0;
  return string_routines::ifind2word(name, libs.chmatm.elements().first(static_cast<std::size_t>(libs.natmtyp)));
}

bool atmeqvf(std::string_view name1, std::string_view name2) { return rtrim_blanks(name1) == rtrim_blanks(name2); }

bool atmxeqv(std::string_view name1, std::string_view name2)
{
  // Only name1 is treated as a wildcard, so atmxeqv("CA", "X") is false.
  return rtrim_blanks(name1) == "X" || atmeqvf(name1, name2);
}

bool reseqv2(int number1, char inscode1, std::string_view chain1, int number2, char inscode2,
             std::string_view chain2)
{
  return number1 == number2 && inscode1 == inscode2 && rtrim_blanks(chain1) == rtrim_blanks(chain2);
}

bool reseqv3(int number1, char inscode1, std::string_view chain1, int number2, char inscode2,
             std::string_view chain2)
{
  const std::string_view c1 = rtrim_blanks(chain1), c2 = rtrim_blanks(chain2);
  // "@" on either side matches any chain; number and insertion code must still be equal.
  return number1 == number2 && inscode1 == inscode2 && (c1 == c2 || c1 == "@" || c2 == "@");
}

void compatm(std::span<const FixedText<4>> names1, std::span<const FixedText<4>> names2, int n1, int n2)
{
  // With different counts the names are not compared at all.
  if (n1 != n2) {
    io_routines::wrtmsg(245, "compatm", {.I = {n2, n1}});
    return;
  }
  for (int i = 1; i <= n1; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    // Each name of the second list must be a whole word of the first list's padded name at the
    // same position.
    if (string_routines::indexw(names1[k].padded(), names2[k].padded()) == 0) {
      io_routines::wrtmsg(246, "compatm", {.I = {i}, .S = {names1[k].view(), names2[k].view()}});
      return;
    }
  }
}

void swap_atoms(int a, int b, bool names, model& mdl)
{
  coordinates& cd = mdl.cd;
  // The assertion runs before any exchange, so atoms of different residues leave the model
  // unchanged.
  TRV_ASSERT(cd.iresatm(a) == cd.iresatm(b), "atom_residue_routines");
  if (names) {
    std::swap(cd.atmnam(a), cd.atmnam(b));
    std::swap(cd.element(a), cd.element(b));
    std::swap(mdl.iatttyp(a), mdl.iatttyp(b));
    std::swap(mdl.iatta(a), mdl.iatta(b));
  }
  // The per-atom float arrays are swapped through one list of pointers. natngh, an integer array,
  // is swapped separately below.
  for (Array<float, 1>* values : {&mdl.charge, &cd.occ, &cd.biso, &cd.atmacc, &cd.x, &cd.y, &cd.z, &mdl.vx,
                                  &mdl.vy, &mdl.vz, &mdl.dvx, &mdl.dvy, &mdl.dvz})
    std::swap((*values)(a), (*values)(b));
  std::swap(mdl.natngh(a), mdl.natngh(b));
}

// ---- Atom classes -----------------------------------------------------------------

int iatmcls(int t, std::string_view atom_name, std::string_view element, const atom_classes& table,
            const libraries& libs)
{
  using pattern = FixedText<atom_class_text_length>;
  // t 0 uses the pattern "*". Other types use their CHARMM name, and int2crm gives "BLK" outside
  // the table.
  const pattern residue = t == 0 ? pattern("*") : pattern(int2crm(t, libs).padded());
  const pattern atom(atom_name);
  const pattern any("*");
  for (int e = 1; e <= table.natmcls; ++e) {
    const pattern& rp = table.attmod(1, e);
    const pattern& ap = table.attmod(2, e);
    // The first matching entry wins, so the table's order decides between overlapping patterns. t
    // 0 accepts any residue pattern, and an atom name "*" accepts any atom pattern.
    if ((rp == any || rp == residue || t == 0) && (ap == any || ap == atom || atom == any)) return table.iatmgrp(e);
  }
  // The range is checked before is_hetatm, which reads libs.hetatm(t) directly.
  const bool hetatm = t >= 1 && t <= libs.nrestyp && is_hetatm(t, libs);
  if (!hetatm && !is_hydrogen(atom_name, element)) {
    const std::string where = std::string(residue.view()) + ":" + std::string(atom.view());
    io_routines::wrtmsg(286, "iatmcls", {.S = {where, residue.view()}});
  }
  return 0;
}

void atmclass_disulfide(const model& mdl, std::span<int> classes, const atom_classes& table, const libraries& libs)
{
  const coordinates& cd = mdl.cd;
  const int nres = mdl.seq.nres;
  int css = 0;
  // The loop stops at the first type named "CSS". Without one css stays 0, and iatmcls then treats
  // the disulfide residues as any residue.
  for (int t = 1; t <= libs.nrestyp && css == 0; ++t)
    if (libs.chmres(t) == "CSS") css = t;
  for (int b = 1; b <= mdl.nss; ++b)
    for (int k = 1; k <= 2; ++k) {
      const int r = mdl.iss(k, b);
      if (r < 1 || r > nres) continue;
      // The atom range is clipped to 1..natm before classes is written.
      const int last = std::min(iatmr2(cd.iatmr1.elements(), nres, cd.natm, r), cd.natm);
      for (int i = std::max(cd.iatmr1(r), 1); i <= last; ++i)
        classes[static_cast<std::size_t>(i - 1)] = iatmcls(css, cd.atmnam(i).padded(), cd.element(i).view(), table, libs);
    }
}

void atmcls(const model& mdl, std::span<int> classes, const atom_classes* table, const libraries& libs)
{
  const coordinates& cd = mdl.cd;
  if (table == nullptr) {
    // classes must hold at least natm entries, also when there is no table.
    std::fill_n(classes.begin(), cd.natm, 0);
    return;
  }
  for (int i = 1; i <= cd.natm; ++i)
    classes[static_cast<std::size_t>(i - 1)] =
        iatmcls(mdl.seq.irestyp(cd.iresatm(i)), cd.atmnam(i).padded(), cd.element(i).view(), *table, libs);
  // The disulfide pass runs after the general pass, so its classes overwrite those of the residues
  // in mdl.iss.
  atmclass_disulfide(mdl, classes, *table, libs);
}

// ---- Guards -------------------------------------------------------------------------

void require_model(const model& mdl, std::string_view routine)
{
  // The failure is reported under the caller's routine name.
  if (mdl.cd.natm < 1) io_routines::wrtmsg_fail(582, routine);
}

bool model_has_topology(const model& mdl)
{
  const model_topology& t = mdl.topo;
  // A model counts as having topology when any of the four term counts adds to a positive total.
  return t.nbond + t.nangle + t.ndihe + t.nimpr > 0;
}

bool parameters_read(const parameters& prm) { return prm.nbndprm + prm.nangprm + 2 * prm.ndihprm > 0; }

}  // namespace trv::atom_residue_routines
