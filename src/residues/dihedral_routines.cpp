// Dihedral angles and dihedral classes (see dihedral_routines.hpp).
#include "residues/dihedral_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/residue_lookup.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trv::dihedral_routines {

namespace {

namespace alg = algebra_routines;
// The value every routine below returns for an angle it cannot measure; callers test for it rather
// than for a status alone.
constexpr float undefined = alg::undefined_real;

// Status codes of one angle.
constexpr int status_ok = 0, status_degenerate = 1, status_missing = 6, status_no_type = 7, status_renamed = 8,
              status_bridge_missing = 10;

// The dihedral of four points given as the three difference vectors.
float dihedral_of(std::span<const float, 4> x, std::span<const float, 4> y, std::span<const float, 4> z,
                  int& status)
{
  // e, f and g run from the second atom to the first, from the second to the third, and from the
  // fourth to the third, so f lies along the central bond and the angle is measured about it.
  const float e[3] = {x[0] - x[1], y[0] - y[1], z[0] - z[1]};
  const float f[3] = {x[2] - x[1], y[2] - y[1], z[2] - z[1]};
  const float g[3] = {x[2] - x[3], y[2] - y[3], z[2] - z[3]};
  float a[3], b[3], c[3];
  alg::vectr2(e, f, a);
  alg::vectr2(f, g, b);
  const float size = alg::vsize2(a) * alg::vsize2(b);
  // The negated test also catches a NaN product, so collinear atoms and unusable coordinates both
  // give status 1 and the undefined angle.
  if (!(size >= 1e-4f)) {
    status = status_degenerate;
    return undefined;
  }
  // Rounding can push the ratio just past ±1, where std::acos would return NaN; the clamp keeps
  // the result in 0..pi radians.
  const float cosine = std::clamp(alg::scalr2(a, b) / size, -1.0f, 1.0f);
  const float angle = std::acos(cosine);
  alg::vectr2(a, b, c);
  status = status_ok;
  // acos gives only the size of the angle; its sign comes from which side of the central bond c
  // falls on, so results lie in -pi..pi radians.
  return alg::scalr2(f, c) < 0.0f ? -angle : angle;
}

// Residue type of residue i.
int type_of(std::span<const int> types, int i) { return types[static_cast<std::size_t>(i - 1)]; }

// Dihedral types of residue type t in the library (0 outside 1..nrestyp).
int library_dihedrals(int t, const libraries& libs)
{
  // The range test lets callers pass type 0 or any unknown type and get no library dihedrals,
  // instead of indexing past the table.
  return t >= 1 && t <= libs.nrestyp ? libs.ndihlib(t) : 0;
}

// The 4-character residue name of type t.
FixedText<4> residue_name(int t, const libraries& libs) { return atom_residue_routines::int2crm(t, libs); }

}  // namespace

// Spans over the coordinate arrays plus the atom count; nres comes from the caller and is not read
// from the coordinates.
atom_data atoms_of(const coordinates& cd, int nres)
{
  return {cd.x.elements(), cd.y.elements(), cd.z.elements(), cd.atmnam.elements(), cd.iresatm.elements(),
          cd.iatmr1.elements(), cd.natm, nres};
}

// ---- Dihedral of four atoms ----------------------------------------------------

void gxyz(const float* x, const float* y, const float* z, std::span<const int, 4> atoms, std::span<float, 4> xo,
          std::span<float, 4> yo, std::span<float, 4> zo)
{
  for (std::size_t k = 0; k < 4; ++k) {
    // Atom numbers are 1-based and are not range-checked, so every entry of atoms must lie in
    // 1..natm.
    const auto a = static_cast<std::size_t>(atoms[k] - 1);
    xo[k] = x[a];
    yo[k] = y[a];
    zo[k] = z[a];
  }
}

float dihedral2(std::span<const float, 4> x, std::span<const float, 4> y, std::span<const float, 4> z, int& status)
{
  return dihedral_of(x, y, z, status);
}

float dihedral7(const float* x, const float* y, const float* z, std::span<const int, 4> atoms, int& status)
{
  float xo[4], yo[4], zo[4];
  gxyz(x, y, z, atoms, xo, yo, zo);
  return dihedral_of(xo, yo, zo, status);
}

float dihedral(const float* x, const float* y, const float* z, std::span<const int, 4> atoms)
{
  // The status is dropped, so a degenerate angle shows only as the undefined value.
  int status = 0;
  return dihedral7(x, y, z, atoms, status);
}

float dihedral6(const atom_data& a, std::span<const std::string_view, 4> specs, int i, std::array<int, 4>& atoms,
                int& status, float angle_in)
{
  const int residues[1] = {i};
  bool found = false;
  // fndatms looks up the four specifications relative to residue i. A non-zero flag from flag_of
  // gives status 1 and hands back angle_in unchanged, not the undefined value.
  const int refused = flag_of([&] {
    found = atom_residue_routines::fndatms(a.names, a.iresatm, a.iatmr1, a.natm, a.nres, specs, atoms, residues,
                                           true);
  });
  if (refused != 0) {
    status = status_degenerate;
    return angle_in;
  }
  // All four atoms were not found: status 6 with the undefined angle, which errdih later may or
  // may not report.
  if (!found) {
    status = status_missing;
    return undefined;
  }
  return dihedral7(a.x.data(), a.y.data(), a.z.data(), atoms, status);
}

// ---- Library dihedrals -----------------------------------------------------------

float dihedral5(const atom_data& a, int d, int i, int t, const libraries& libs, std::array<int, 4>& atoms,
                int& status)
{
  // The four stored atom texts of dihedral d of type t, padded, are resolved about residue i
  // exactly as an explicit list passed to dihedral6 would be.
  const std::string_view specs[4] = {libs.dihlib(1, d, t).padded(), libs.dihlib(2, d, t).padded(),
                                      libs.dihlib(3, d, t).padded(), libs.dihlib(4, d, t).padded()};
  return dihedral6(a, specs, i, atoms, status);
}

bool clock180(float a, float b, float limit, float full)
{
  // The distance from a forward to b on a circle of length full. With full 2pi, a = 3 and b = 1
  // give 1 + 6.283 - 3 = 4.283 > pi, so true; a = 1 and b = 3 give 2, so false.
  const float forward = b < a ? b + full - a : b - a;
  return forward > limit;
}

float dihchk(const atom_data& a, std::span<const int> types, int d, int i, float angle, const libraries& libs,
             int& status)
{
  status = status_ok;
  // Only the first three characters of the CHARMM name are compared below.
  const FixedText<4> residue = residue_name(type_of(types, i), libs);
  const std::string_view name = residue.padded().substr(0, 3);
  std::array<int, 4> atoms{};
  // Each lookup writes its status through dihedral6, so when no rename happens the status is what
  // the last lookup left, and a missing atom there reaches errdih.
  const auto other = [&](std::string_view a1, std::string_view a2, std::string_view a3, std::string_view a4) {
    const std::string_view specs[4] = {a1, a2, a3, a4};
    return dihedral6(a, specs, i, atoms, status);
  };
  // For valine the N-CA-CB-CG2 angle must lie within pi forward of the given angle; when it does
  // not, that angle is returned with status 8. For THR and ILE the test is reversed.
  if (d == 5 && name == "VAL") {
    const float b = other("N   ", "CA  ", "CB  ", "CG2 ");
    if (clock180(angle, b, alg::pi, alg::two_pi)) {
      status = status_renamed;
      return b;
    }
  } else if (d == 5 && (name == "THR" || name == "ILE")) {
    const float b = other("N   ", "CA  ", "CB  ", "CG2 ");
    if (!clock180(angle, b, alg::pi, alg::two_pi)) {
      status = status_renamed;
      return b;
    }
  } else if (d == 6 && name == "LEU") {
    // As for valine: in a correctly named leucine CD2 lies about 120 degrees
    // forward of CD1 about CB-CG. Measuring the forward distance from CD2 to
    // CD1 instead would flag every correctly named leucine and hand back the
    // unchanged CD1 angle, so the distance is taken from CD1 to CD2 and a
    // swapped pair gets the angle of the atom in the CD1 position.
    const float a2 = other("CA  ", "CB  ", "CG  ", "CD2 ");
    status = status_ok;
    const float a1 = other("CA  ", "CB  ", "CG  ", "CD1 ");
    if (clock180(a1, a2, alg::pi, alg::two_pi)) {
      status = status_renamed;
      return a2;
    }
  }
  return angle;
}

void errdih(int& status, int i, std::span<const int> types, int nres, int d, const libraries& libs)
{
  constexpr std::string_view routine = "errdih";
  // Zero or a negative status counts as no problem and is reset to 0.
  if (status <= 0) {
    status = 0;
    return;
  }
  const int t = type_of(types, i);
  const FixedText<4> name = residue_name(t, libs);
  const io_routines::msg_values values{.I = {d, i}, .S = {name.view()}};
  switch (status) {
  case status_degenerate:
    io_routines::wrtmsg(642, routine, {.I = {status, i}, .S = {name.view()}});
    break;
  case status_missing: {
    // A missing atom is expected, and not reported, for d = 1 at the first or the last two
    // residues, d = 2 at the first, d = 3 or 4 at the last, and d above 5 of a cysteine.
    const bool expected = (d == 1 && (i == 1 || i >= nres - 1)) ||
                          (t == residues_common::icystyp && d > 5) || (d == 2 && i == 1) ||
                          ((d == 3 || d == 4) && i == nres);
    if (!expected) io_routines::wrtmsg(638, routine, values);
    break;
  }
  case status_no_type: io_routines::wrtmsg(638, routine, values); break;
  case status_renamed: io_routines::wrtmsg(639, routine, values); break;
  default:
    // An unknown code is reported with message 235 and leaves status 1; every known code ends at 0
    // below, so callers can treat a non-zero result as a failure.
    io_routines::wrtmsg(235, routine, {.I = {status}});
    status = 1;
    return;
  }
  status = 0;
}

namespace {

// Steps of one angle of the whole-model computations; the status after
// errdih (0, or 1 for an unknown code).
float library_angle(const atom_data& a, std::span<const int> types, int d, int i, const dihedral_options& options,
                    const libraries& libs, int& status)
{
  float angle = undefined;
  const int t = type_of(types, i);
  status = status_ok;
  // Type 0 or below gives status 7. A d beyond the type's library dihedrals leaves status 0 and
  // the undefined angle, so errdih reports nothing.
  if (t < 1) {
    status = status_no_type;
  } else if (d <= library_dihedrals(t, libs)) {
    std::array<int, 4> atoms{};
    angle = dihedral5(a, d, i, t, libs, atoms, status);
  }
  // The check and the conversion to degrees apply only while the status is still 0, so a renamed
  // angle from dihchk keeps radians.
  if (status == status_ok) {
    if (options.check) angle = dihchk(a, types, d, i, angle, libs, status);
    if (options.degrees) angle = alg::degrees(angle);
  }
  errdih(status, i, types, a.nres, d, libs);
  return angle;
}

}  // namespace

float dihedral3(const atom_data& a, std::span<const int> types, int d, int i, const dihedral_options& options,
                const libraries& libs)
{
  int status = 0;
  const float angle = library_angle(a, types, d, i, options, libs, status);
  // errdih has already printed its message; only the unknown-code case stops the run.
  if (status != 0) fail();
  return angle;
}

void dihedn(const atom_data& a, std::span<const int> types, int d, const dihedral_options& options,
            const libraries& libs, std::span<float> angles)
{
  // angles needs one entry per residue; entry i - 1 holds residue i.
  for (int i = 1; i <= a.nres; ++i) angles[static_cast<std::size_t>(i - 1)] = dihedral3(a, types, d, i, options, libs);
}

void diheds(const atom_data& a, std::span<const int> types, int n, const dihedral_options& options,
            const libraries& libs, Array<float, 2>& angles)
{
  // Columns beyond max_dihedral_types are ignored. dihdisn runs last because it reads column 5 and
  // overwrites columns 6 to 9 of bridged cysteines.
  for (int d = 1; d <= std::min(n, max_dihedral_types); ++d)
    for (int i = 1; i <= a.nres; ++i) angles(i, d) = dihedral3(a, types, d, i, options, libs);
  dihdisn(a, types, options.degrees, angles);
}

void dihdis(const atom_data& a, int i, int j, bool degrees, std::span<float, 3> angles, std::span<int, 3> status)
{
  const auto find = [&](int r, std::string_view name) {
    return atom_residue_routines::indxatm(name, r, a.names, a.iatmr1, a.nres, a.natm);
  };
  // Six atoms CA, CB, SG of i then SG, CB, CA of j; the three windows of four are CA-CB-SG-SG',
  // CB-SG-SG'-CB' and SG-SG'-CB'-CA'. indxatm gives 0 for an absent atom.
  const int chain[6] = {find(i, "CA"), find(i, "CB"), find(i, "SG"), find(j, "SG"), find(j, "CB"), find(j, "CA")};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::span<const int, 4> atoms(chain + k, 4);
    // A window with an absent atom gets the undefined angle and status 10 without being measured.
    if (std::ranges::any_of(atoms, [](int atom) { return atom == 0; })) {
      angles[k] = undefined;
      status[k] = status_bridge_missing;
      continue;
    }
    const float angle = dihedral7(a.x.data(), a.y.data(), a.z.data(), atoms, status[k]);
    angles[k] = degrees ? alg::degrees(angle) : angle;
  }
}

void dihdisn(const atom_data& a, std::span<const int> types, bool degrees, Array<float, 2>& angles)
{
  constexpr float bridge_distance = 2.4f;
  struct cysteine {
    int residue, sg;
  };
  // Cysteines that have an SG atom, in residue order; a cysteine without SG can never be paired.
  std::vector<cysteine> cys;
  for (int r = 1; r <= a.nres; ++r) {
    if (type_of(types, r) != residues_common::icystyp) continue;
    const int sg = atom_residue_routines::indxatm("SG", r, a.names, a.iatmr1, a.nres, a.natm);
    if (sg > 0) cys.push_back({r, sg});
  }
  std::vector<bool> taken(cys.size(), false);
  for (std::size_t p = 0; p < cys.size(); ++p) {
    // A cysteine already taken as a partner starts no search of its own; otherwise it pairs with
    // the first later cysteine whose SG lies closer than 2.4 and stops searching.
    if (taken[p]) continue;
    const auto s1 = static_cast<std::size_t>(cys[p].sg - 1);
    for (std::size_t q = p + 1; q < cys.size(); ++q) {
      const auto s2 = static_cast<std::size_t>(cys[q].sg - 1);
      if (alg::dist1(a.x[s1], a.y[s1], a.z[s1], a.x[s2], a.y[s2], a.z[s2]) >= bridge_distance) continue;
      taken[q] = true;
      const int i = cys[p].residue, j = cys[q].residue;
      float bridge[3];
      int status[3];
      dihdis(a, i, j, degrees, bridge, status);
      // The three bridge angles go to columns 6 to 8 of i, and column 9 of i takes j's column 5.
      for (int c = 6; c <= 8; ++c) angles(i, c) = bridge[c - 6];
      angles(i, 9) = angles(j, 5);
      // Reversing four atoms leaves a dihedral unchanged, so j reuses i's angles: j's column 6 is
      // i's SG-SG'-CB'-CA', read from j's side as CA'-CB'-SG'-SG, so columns 6 and 8 swap and
      // column 7 is shared.
      angles(j, 6) = angles(i, 8);
      angles(j, 8) = angles(i, 6);
      angles(j, 7) = angles(i, 7);
      angles(j, 9) = angles(i, 5);
      // Message 300 carries both residues and the three window statuses when any is positive.
      if (std::ranges::any_of(status, [](int s) { return s > 0; }))
        io_routines::wrtmsg(300, "diheds", {.I = {i, j}, .i = {std::span<const int>(status)}});
      break;
    }
  }
}

// ---- Symmetric side chains --------------------------------------------------------

bool symmetric_side_chain(int t, int d, const libraries& libs)
{
  const FixedText<4> residue = residue_name(t, libs);
  const std::string_view name = residue.padded().substr(0, 3);
  // Only dihedral 6 of ASP, TYR and PHE and dihedral 7 of GLU count as symmetric.
  return (d == 6 && (name == "ASP" || name == "TYR" || name == "PHE")) || (d == 7 && name == "GLU");
}

float dihunq(float angle, int t, int d, const libraries& libs)
{
  // A negative angle of a symmetric side chain is moved up by pi so both equivalent atom namings
  // give one value; -2.0 becomes 1.1416. The angle must be in radians.
  return symmetric_side_chain(t, d, libs) && angle < 0.0f ? angle + alg::pi : angle;
}

void dihunqn(std::span<float> angles, std::span<const int> types, int d, const libraries& libs)
{
  for (std::size_t i = 0; i < angles.size(); ++i) angles[i] = dihunq(angles[i], types[i], d, libs);
}

// ---- Dihedral atom table ----------------------------------------------------------

namespace {

// Resolves four specifications for the residue list; element 1 is -999
// when an atom is missing. Returns the atoms found.
std::array<int, 4> resolve(const model& mdl, std::span<const std::string_view, 4> specs, std::span<const int> residues,
                           bool& found)
{
  const coordinates& cd = mdl.cd;
  std::array<int, 4> atoms{};
  // Unlike dihedral6, which passes true, this lookup passes false as the last argument of fndatms.
  found = atom_residue_routines::fndatms(cd.atmnam.elements(), cd.iresatm.elements(), cd.iatmr1.elements(), cd.natm,
                                         mdl.seq.nres, specs, atoms, residues, false);
  return atoms;
}

void store(model& mdl, int d, int i, const std::array<int, 4>& atoms, bool defined)
{
  for (int k = 1; k <= 4; ++k) mdl.idihres(k, d, i) = atoms[static_cast<std::size_t>(k - 1)];
  // The atoms found are still written, but element 1 is replaced by the undefined integer so
  // readers treat the dihedral as undefined.
  if (!defined) mdl.idihres(1, d, i) = alg::undefined_int;
}

using dihedral_atom = residue_lookup::dihedral_atom;

// The parsed atoms of dihedral d of type t, when the look-up tables hold
// them for the library's present texts and each resolves alone; else null.
const dihedral_atom* parsed_dihedral(const libraries& libs, int t, int d)
{
  const residue_lookup* look = libs.lookup;
  // Types above look->dihedral_types were not indexed, and while index_library_dihedrals runs that
  // count is 0.
  if (look == nullptr || t < 1 || t > look->dihedral_types) return nullptr;
  const dihedral_atom* atoms =
      &look->dihedral_atoms[static_cast<std::size_t>(((t - 1) * max_dihedral_types + d - 1) * 4)];
  for (int k = 1; k <= 4; ++k) {
    const dihedral_atom& a = atoms[k - 1];
    // Each atom must have been parsed and the library text must still equal the text seen when
    // indexing; any change sends the caller to the general lookup.
    if (!a.plain || !(a.text == libs.dihlib(k, d, t))) return nullptr;
  }
  return atoms;
}

// A 4-character name as one word of its bytes, the first lowest.
std::uint32_t name_bytes(const char (&chars)[4])
{
  std::uint32_t bytes = 0;
  // The first character lands in the lowest byte: "CA  " becomes 0x20204143.
  for (int i = 3; i >= 0; --i) bytes = bytes << 8 | static_cast<unsigned char>(chars[i]);
  return bytes;
}

// Whether a name's text has a blank before its last character: only such
// a name can hold a word as one of several. (A blank byte has a non-blank
// byte after it.)
bool holds_several_words(std::uint32_t bytes)
{
  const std::uint32_t x = bytes ^ 0x20202020u;  // blanks become zero bytes
  // A byte's high bit is set when the byte is non-zero: adding 0x7F to its low seven bits carries
  // into bit 7 unless they are zero, and the OR catches bytes with bit 7 already set.
  const std::uint32_t nonzero = (((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x) & 0x80808080u;
  const std::uint32_t blank = ~nonzero & 0x80808080u;
  // blank & (~blank + 1) keeps only the flag of the first blank. "C A " gives nonzero 0x00800080
  // above that flag 0x8000, so true; "CA  " gives 0x8080 below the flag 0x800000, so false.
  return blank != 0 && nonzero > (blank & (~blank + 1));
}

// The first atom of residue r named as the plain atom `a` (whole word, as
// string_routines::indexw(name.padded(), word) > 0 finds it); 0 when none
// or r is outside 1..nres. A name is the word when the padded texts are
// equal (the word has no leading separators or trailing blanks).
int atom_in_residue(const coordinates& cd, int nres, int r, const dihedral_atom& a)
{
  if (r < 1 || r > nres) return 0;
  const std::span<const int> iatmr1 = cd.iatmr1.elements();
  const int first = iatmr1[static_cast<std::size_t>(r - 1)];
  const int last = atom_residue_routines::iatmr2(iatmr1, nres, cd.natm, r);
  // A first-atom index below 1 marks a residue with no atoms.
  if (first < 1) return 0;
  const std::uint32_t key = name_bytes(a.name.chars);
  const std::string_view word(a.name.chars, a.name_length);
  const std::span<const FixedText<4>> names = cd.atmnam.elements();
  for (int i = first; i <= last; ++i) {
    const FixedText<4>& name = names[static_cast<std::size_t>(i - 1)];
    const std::uint32_t bytes = name_bytes(name.chars);
    // An identical 4-byte name is a match; the whole-word search runs only for names with an inner
    // blank, the only ones that can hold the word among others.
    if (bytes == key) return i;
    if (holds_several_words(bytes) && string_routines::indexw(name.view(), word) > 0) return i;
  }
  return 0;
}

}  // namespace

void index_library_dihedrals(libraries& libs)
{
  // The table is rebuilt in the existing lookup object when there is one.
  if (libs.lookup == nullptr) libs.lookup = new residue_lookup;
  residue_lookup& look = *libs.lookup;
  const int ntypes = std::max(libs.nrestyp, 0);
  // Zeroing the count first keeps parsed_dihedral refusing every type until the table is complete.
  look.dihedral_types = 0;
  // One entry per type, dihedral slot and atom, laid out as ((t - 1) * max_dihedral_types + d - 1)
  // * 4 + k - 1 as parsed_dihedral reads it.
  look.dihedral_atoms.assign(static_cast<std::size_t>(ntypes) * max_dihedral_types * 4, dihedral_atom{});
  for (int t = 1; t <= ntypes; ++t) {
    for (int d = 1; d <= std::min(library_dihedrals(t, libs), max_dihedral_types); ++d) {
      for (int k = 1; k <= 4; ++k) {
        dihedral_atom& a = look.dihedral_atoms[static_cast<std::size_t>(((t - 1) * max_dihedral_types + d - 1) * 4 +
                                                                        k - 1)];
        // The text is kept even for entries skipped below, so parsed_dihedral can still compare
        // it.
        a.text = libs.dihlib(k, d, t);
        const std::string_view text = a.text.padded();
        if (text[0] == ' ') continue;  // refused by the atom lookup
        const atom_residue_routines::atom_spec spec = atom_residue_routines::atmparse2(text);
        // The word the whole-word search looks for.
        std::string_view word = rtrim_blanks(spec.name);
        const int first = string_routines::lenl(word);
        // Entries with spec.residue above 1 or with no word to search for stay unparsed, so their
        // dihedral goes through the general lookup.
        if (spec.residue > 1 || first < 1 || static_cast<std::size_t>(first) > word.size()) continue;
        word.remove_prefix(static_cast<std::size_t>(first - 1));
        a.name = word;
        a.name_length = static_cast<std::uint8_t>(word.size());
        a.offset = static_cast<std::int8_t>(spec.offset);
        a.plain = true;
      }
    }
  }
  look.dihedral_types = ntypes;
}

void inddihs(model& mdl, const libraries& libs)
{
  const int nres = mdl.seq.nres;
  // parsed_dihedral(libs, t, d) of each type and dihedral met, found once
  // per call for the first types: 0 not yet asked, 1 parsed, 2 not.
  constexpr int remembered_types = 512;
  // A per-call cache of parsed_dihedral for the first 512 types, so each type and dihedral is
  // checked against the library texts once; higher types are checked on every residue.
  std::array<std::uint8_t, remembered_types * max_dihedral_types> parsed_state{};
  const int types = libs.lookup ? std::min(libs.lookup->dihedral_types, remembered_types) : 0;
  const auto parsed_of = [&](int t, int d) -> const dihedral_atom* {
    if (d > max_dihedral_types) return nullptr;
    if (t < 1 || t > types) return parsed_dihedral(libs, t, d);
    const std::size_t slot = static_cast<std::size_t>((t - 1) * max_dihedral_types + d - 1);
    std::uint8_t& state = parsed_state[slot];
    if (state == 2) return nullptr;
    // State 1 returns the same table entry parsed_dihedral found.
    if (state == 1) return &libs.lookup->dihedral_atoms[slot * 4];
    const dihedral_atom* parsed = parsed_dihedral(libs, t, d);
    state = parsed ? 1 : 2;
    return parsed;
  };
  for (int i = 1; i <= nres; ++i) {
    // Every slot of the residue starts undefined, so slots past the type's library dihedrals stay
    // undefined.
    for (int d = 1; d <= max_dihedral_types; ++d) mdl.idihres(1, d, i) = alg::undefined_int;
    const int t = mdl.seq.irestyp(i);
    const int residues[1] = {i};
    for (int d = 1; d <= library_dihedrals(t, libs); ++d) {
      std::array<int, 4> atoms{};
      bool found = true;
      if (const dihedral_atom* parsed = parsed_of(t, d)) {
        for (std::size_t k = 0; k < 4; ++k) {
          const dihedral_atom& a = parsed[k];
          // The offset moves the lookup to a neighbouring residue; one outside 1..nres gives 0 and
          // leaves the dihedral undefined.
          atoms[k] = atom_in_residue(mdl.cd, nres, i + a.offset, a);
          found = found && atoms[k] > 0;
        }
      } else {
        const std::string_view specs[4] = {libs.dihlib(1, d, t).padded(), libs.dihlib(2, d, t).padded(),
                                            libs.dihlib(3, d, t).padded(), libs.dihlib(4, d, t).padded()};
        atoms = resolve(mdl, specs, residues, found);
      }
      // A dihedral counts only when all four atoms exist and lie in one chain, so no angle spans a
      // chain break.
      store(mdl, d, i, atoms, found && atom_residue_routines::atoms_in_same_chain(atoms, mdl.cd, mdl.seq));
    }
  }
  // Must follow the loop above, since it overwrites the cysteine entries this loop stored.
  inddihsss(mdl);
}

void inddihsss(model& mdl)
{
  static constexpr std::string_view first_chi2[4] = {"CA  ", "CB  ", "SG  ", "2:SG"};
  static constexpr std::string_view bridge[4] = {"CB  ", "SG  ", "2:SG", "2:CB"};
  const int nres = mdl.seq.nres;
  for (int b = 1; b <= mdl.nss; ++b) {
    const int i = mdl.iss(1, b), j = mdl.iss(2, b);
    // A pair naming a residue the model does not have is skipped.
    if (i < 1 || i > nres || j < 1 || j > nres) continue;
    const int ij[2] = {i, j}, ji[2] = {j, i};
    bool found = false;
    // Residue lists {i, j} for i and {j, i} for j put each side's own atoms first. Slots 6 of i
    // and j and slot 7 of i are overwritten, without the same-chain test of inddihs, so a bridge
    // between chains is still defined.
    std::array<int, 4> atoms = resolve(mdl, first_chi2, ij, found);
    store(mdl, 6, i, atoms, found);
    atoms = resolve(mdl, bridge, ij, found);
    store(mdl, 7, i, atoms, found);
    atoms = resolve(mdl, first_chi2, ji, found);
    store(mdl, 6, j, atoms, found);
  }
}

// ---- Classes ------------------------------------------------------------------------

int idihcls(float angle, int t, int d, const libraries& libs, int count)
{
  const float a = alg::radians(angle);
  // The angle arrives in degrees. An unknown type or an undefined angle falls in the catch-all
  // class count + 1.
  if (t < 1 || t > libs.nrestyp || alg::undefined_r(a)) return count + 1;
  for (int k = 1; k <= libs.ndihopt(d, t); ++k) {
    const float lo = libs.dihcls(1, k, d, t), hi = libs.dihcls(2, k, d, t);
    const auto inside = [&](float v) { return lo <= v && v <= hi; };
    // Testing a ± 2pi lets a range written past ±pi catch angles from the other side: -30 degrees
    // is -0.524 rad, and +2pi gives 5.76, inside [5.5, 6.5].
    if (inside(a) || inside(a + alg::two_pi) || inside(a - alg::two_pi)) return k;
  }
  return count + 1;
}

void dihclsn(std::span<const float> angles, std::span<const int> types, int d, const libraries& libs, int count,
             std::span<int> classes)
{
  for (std::size_t i = 0; i < angles.size(); ++i) classes[i] = idihcls(angles[i], types[i], d, libs, count);
}

void sc12dihbin(std::span<const float> chi1, std::span<const float> chi2, std::span<const int> types, int d1, int d2,
                const libraries& libs, int count, std::span<int> bins)
{
  for (std::size_t i = 0; i < chi1.size(); ++i) {
    const int c1 = std::min(idihcls(chi1[i], types[i], d1, libs, count), 4);
    const int c2 = std::min(idihcls(chi2[i], types[i], d2, libs, count), 4);
    // Each class is capped at 4, giving bins 1..16: c1 = 2 and c2 = 3 give 2 + 4 * 2 = 10.
    bins[i] = c1 + 4 * (c2 - 1);
  }
}

int iclsmcbin(float phi, char code)
{
  // A defined positive phi gives class 4 whatever the code; otherwise the code alone decides, and
  // any code not listed gives class 1.
  if (alg::defined_r(phi) && phi > 0.0f) return 4;
  switch (code) {
  case 'E':
  case 'B':
  case ' ': return 2;
  case 'T':
  case 'S': return 3;
  default: return 1;
  }
}

void mccnfbin(std::span<const float> phi, std::span<const char> codes, std::span<int> classes)
{
  for (std::size_t i = 0; i < phi.size(); ++i) classes[i] = iclsmcbin(phi[i], codes[i]);
}

int iwclsmcbin(float phi, float psi, const class_grid& grid, int nclasses)
{
  const float p = alg::angdeg(phi), q = alg::angdeg(psi);
  if (alg::undefined_r(p) || alg::undefined_r(q)) return nclasses + 1;
  // Ten-unit cells; truncation toward zero: p = -65 gives -6 and column 13, q = -40 gives row 23.
  // For p and q in -180..180 the results run 1..37, and the cap folds 37 into 36.
  const int column = std::min(19 + static_cast<int>(p / 10.0f), 36);
  const int row = std::min(19 - static_cast<int>(q / 10.0f), 36);
  return grid[row - 1][column - 1];
}

void mccnfwbin(std::span<const float> phi, std::span<const float> psi, std::span<const int> types,
               const libraries& libs, int nclasses, std::span<int> classes)
{
  for (std::size_t i = 0; i < phi.size(); ++i) {
    // Types outside 1..20 use the nearest map, so type 0 reads map 1 and higher types read map 20.
    const int t = std::clamp(types[i], 1, 20);
    classes[i] = iwclsmcbin(phi[i], psi[i], libs.mnchmap[t - 1], nclasses);
  }
}

// ---- Report ---------------------------------------------------------------------------

namespace {

// A "%ws" field: the text right-aligned in at least w columns.
std::string padded_left(std::string_view text, std::size_t width)
{
  // Longer texts are kept whole, so a wide field can push later columns right.
  std::string field(width > text.size() ? width - text.size() : 0, ' ');
  return field.append(text);
}

}  // namespace

void wrdih(std::string_view file, const Array<float, 2>& angles, std::span<const residue_label> residues, int n)
{
  OpenFile fh(file, "w");
  char text[64];
  std::snprintf(text, sizeof text, "TOTAL RES: %4d", static_cast<int>(residues.size()));
  io_routines::writelinef(fh, text);
  io_routines::writelinef(fh, "   #   RES     ALPHA    PHI    PSI  OMEGA  CHI_1  CHI_2  CHI_3  CHI_4  CHI_5");
  int i = 0;
  for (const residue_label& r : residues) {
    ++i;
    std::snprintf(text, sizeof text, " %4d", r.number);
    std::string line = text;
    // Each row is the residue number, code, label and trimmed chain, then n angles printed as
    // stored, so the units are whatever the caller left in the array.
    line += padded_left(r.code, 1) + "  " + padded_left(r.label, 4) + " " + padded_left(rtrim_blanks(r.chain), 1);
    for (int d = 1; d <= n; ++d) {
      // Row i of angles is taken to be the i-th label of residues; n must not exceed the array's
      // columns.
      std::snprintf(text, sizeof text, "%7.1f", static_cast<double>(angles(i, d)));
      line += text;
    }
    io_routines::writelinef(fh, line);
  }
  fh.close();
}

}  // namespace trv::dihedral_routines
