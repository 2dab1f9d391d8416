// The exchange of symmetric side-chain atoms into IUPAC names, residue by
// residue, with the messages of each decision.
#include "build/iupac_model_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "runtime/io_routines.hpp"

#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace trv::iupac_model_module {
namespace {

constexpr std::string_view routine = "iupac_model";
// Sentinel returned by get_iupac_dihedral for an undefined dihedral; callers compare against it
// exactly.
constexpr float undefined_angle = -999.0f;

using atom_pair = std::pair<std::string_view, std::string_view>;

// How one residue name is decided and exchanged.
struct rule {
  std::string_view residue;
  // Message written when the residue's dihedral lies outside -90..90 and an exchange follows.
  int message;       // 483, 485, 486 or 487
  // Above 0 it selects the column of mdl.idihres that gives the four atoms; 0 makes deciding_atoms
  // look up the names in `deciding` instead.
  int dihedral_type; // 0: the atoms named in `deciding`
  std::array<std::string_view, 4> deciding;
  // swap_pairs tests only the first name, so the `none` entry is passed over.
  std::array<atom_pair, 2> heavy; // an empty second name: no pair
  std::array<atom_pair, 2> hydrogens;
  // When true, the heavy pairs are exchanged only with submodel above 2, and with submodel 2 or
  // less 397 is written instead.
  bool heavy_need_heavy_topology; // heavy pairs only with submodel > 2
  // When true and submodel is above 2, the hydrogen pairs are not exchanged and 397 names them.
  bool note_heavy_topology;       // 397 with submodel > 2
};

constexpr atom_pair none{"", ""};
constexpr std::array<rule, 5> rules{{
    {"TYR",
     483,
     6,
     {},
     {{{"CD1", "CD2"}, {"CE1", "CE2"}}},
     {{{"HD1", "HD2"}, {"HE1", "HE2"}}},
     false,
     true},
    {"PHE",
     483,
     6,
     {},
     {{{"CD1", "CD2"}, {"CE1", "CE2"}}},
     {{{"HD1", "HD2"}, {"HE1", "HE2"}}},
     false,
     true},
    {"ASP", 485, 6, {}, {{{"OD1", "OD2"}, none}}, {{none, none}}, true, false},
    {"GLU", 486, 7, {}, {{{"OE1", "OE2"}, none}}, {{none, none}}, true, false},
    {"ARG",
     487,
     0,
     {"CD", "NE", "CZ", "NH1"},
     {{{"NH1", "NH2"}, none}},
     {{{"HH11", "HH21"}, {"HH12", "HH22"}}},
     false,
     false},
}};

// Linear search over the five rules; any other residue name gives nullptr and iupac_model leaves
// that residue alone.
const rule *rule_of(std::string_view residue_name) {
  for (const rule &candidate : rules)
    if (candidate.residue == residue_name)
      return &candidate;
  return nullptr;
}

// "42" or "42A": the residue number and its insertion code.
std::string residue_text(const coordinates &cd, int r) {
  return std::to_string(cd.resnum(r)) + std::string(cd.inscode(r).view());
}

// The four deciding atoms of residue r (indices below 1 where missing).
std::array<int, 4> deciding_atoms(const rule &rl, const model &mdl, int r) {
  std::array<int, 4> atoms{};
  for (int k = 0; k < 4; ++k) {
    // With a dihedral type, idihres(k + 1, type, r) supplies the k-th atom; otherwise indxatm
    // finds the named atom within residue r.
    atoms[static_cast<std::size_t>(k)] =
        rl.dihedral_type > 0
            ? mdl.idihres(k + 1, rl.dihedral_type, r)
            : atom_residue_routines::indxatm(
                  rl.deciding[static_cast<std::size_t>(k)], r,
                  mdl.cd.atmnam.elements(), mdl.cd.iatmr1.elements(),
                  mdl.seq.nres, mdl.cd.natm);
  }
  return atoms;
}

float dihedral_of(const model &mdl, const std::array<int, 4> &atoms) {
  const coordinates &cd = mdl.cd;
  return get_iupac_dihedral(cd.x.elements(), cd.y.elements(), cd.z.elements(),
                            cd.natm, atoms);
}

void swap_pairs(const std::array<atom_pair, 2> &pairs, int r, model &mdl) {
  for (const atom_pair &pair : pairs)
    if (!pair.first.empty())
      swap_dihedral(pair.first, pair.second, r, mdl);
}

void iupac_residue(const rule &rl, int r, model &mdl, const libraries &libs) {
  const std::array<int, 4> atoms = deciding_atoms(rl, mdl, r);
  const float angle = dihedral_of(mdl, atoms);
  // The exact comparison holds because get_iupac_dihedral returns the constant itself, never a
  // computed near value.
  if (angle == undefined_angle) {
    io_routines::wrtmsg(638, routine, {.I = {0, r}, .S = {rl.residue}});
    return;
  }
  // Already within -90..90, so nothing is written or exchanged; 170 degrees goes on to the
  // exchange, -45 stops here.
  if (std::fabs(angle) <= 90.0f)
    return;

  const std::string label = residue_text(mdl.cd, r);
  io_routines::wrtmsg(rl.message, routine,
                      {.I = {r}, .R = {angle}, .S = {label}});
  const bool with_hydrogens = libs.topology.submodel <= 2;
  // Rules without the heavy-topology condition exchange heavy atoms always; ASP and GLU only when
  // the topology has no hydrogens.
  if (!rl.heavy_need_heavy_topology || !with_hydrogens)
    swap_pairs(rl.heavy, r, mdl);
  if (rl.heavy_need_heavy_topology && with_hydrogens)
    io_routines::wrtmsg(
        397, routine,
        {.I = {r},
         .S = {rl.residue,
               "the carboxylate oxygens (topology with hydrogens)"}});
  if (with_hydrogens)
    swap_pairs(rl.hydrogens, r, mdl);
  else if (rl.note_heavy_topology)
    io_routines::wrtmsg(
        397, routine,
        {.I = {r},
         .S = {rl.residue, "the ring hydrogens (heavy-atom topology)"}});

  // The same four atom indices are read again; the exchange moved the coordinates under them, so a
  // magnitude still above 90 is reported as 484.
  const float after = dihedral_of(mdl, atoms);
  if (std::fabs(after) > 90.0f)
    io_routines::wrtmsg(484, routine, {.R = {after}});
}

} // namespace

float get_iupac_dihedral(std::span<const float> x, std::span<const float> y,
                         std::span<const float> z, int natm,
                         std::span<const int, 4> atoms) {
  // Any index outside 1..natm gives the sentinel before dihedral7 reads a coordinate.
  for (const int a : atoms)
    if (a < 1 || a > natm)
      return undefined_angle;
  int status = 0;
  const float angle =
      dihedral_routines::dihedral7(x.data(), y.data(), z.data(), atoms, status);
  if (status != 0 || angle == undefined_angle)
    return undefined_angle;
  // A nonzero status or a sentinel from dihedral7 gives the sentinel; otherwise radians become
  // degrees, pi giving 180.
  return angle * algebra_routines::rad2deg;
}

bool swap_dihedral(std::string_view name1, std::string_view name2, int r,
                   model &mdl) {
  const coordinates &cd = mdl.cd;
  const auto find = [&](std::string_view name) {
    return atom_residue_routines::indxatm(name, r, cd.atmnam.elements(),
                                          cd.iatmr1.elements(), mdl.seq.nres,
                                          cd.natm);
  };
  const int a = find(name1), b = find(name2);
  // Either name missing from residue r writes 397 with an empty residue-name field and leaves both
  // atoms unchanged.
  if (a < 1 || b < 1) {
    const std::string pair = std::string(name1) + " and " + std::string(name2) +
                             " (an atom is missing)";
    io_routines::wrtmsg(397, routine, {.I = {r}, .S = {"", pair}});
    return false;
  }
  atom_residue_routines::swap_atoms(a, b, false, mdl);
  return true;
}

void iupac_model(model &mdl, const libraries &libs) {
  for (int r = 1; r <= mdl.seq.nres; ++r) {
    const int type = mdl.seq.irestyp(r);
    // Types outside 1..20 are passed over without a message.
    if (type < 1 || type > 20)
      continue;
    const auto name = atom_residue_routines::int2crm(type, libs);
    if (const rule *rl = rule_of(name.view()))
      iupac_residue(*rl, r, mdl, libs);
  }
}

} // namespace trv::iupac_model_module
