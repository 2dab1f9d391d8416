// Solvent accessibility by slices: atom areas, residue records and the two
// report files.
//
// Every atom sphere, enlarged by the probe radius, is cut into parallel
// slices along z; in each slice the arcs of the atom's circle buried by
// the circles of its neighbours are removed and the free arc length is
// integrated over the slices (Lee & Richards, J. Mol. Biol. 55:379, 1971).
// The areas are summed per residue into five atom classes and expressed as
// per cent of fixed reference areas of the twenty standard residue types.
// All arithmetic is single precision.
//
// The module owns its work arrays only: atom, residue and output arrays
// belong to the caller, who passes counts and arrays of at least those
// lengths. Atom types must index the radius table (the caller's
// responsibility). Failures write their numbered message and throw
// trv::Failure; the work arrays are released on every path.
//
//   float probe = 0, step = 0;                  // defaults 1.4 and 0.05, written back
//   psa_routines::psa(psa_routines::surface, probe, step, atoms, radius_table, radius, area, resacc);
#pragma once

#include "objects/array.hpp"
#include "runtime/fixed_text.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::psa_routines {

// Accessibility types: area on the van der Waals sphere, or on the sphere
// enlarged by the probe (the solvent-accessible surface).
inline constexpr int contact = 1;
inline constexpr int surface = 2;

inline constexpr float default_probe = 1.4f;
inline constexpr float default_step = 0.05f;

// Values in a residue record (`resacc`, ten reals per residue, residue r
// at resacc[10 (r - 1) .. 10 r - 1]): sums and per cent of all atoms,
// non-polar side-chain atoms, polar side-chain atoms, all side-chain atoms
// and main-chain atoms, in this order.
inline constexpr int record_length = 10;

// The atoms of one model as psa reads them; every span holds at least
// `natm` (per atom) or `nres` (per residue) elements.
struct atom_set {
  std::span<const float> x, y, z;             // an undefined x takes the atom out
  int natm = 0;
  int nres = 0;
  std::span<const std::int32_t> iatmr1;       // first atom of each residue (1-based)
  std::span<const std::int32_t> iattyp;       // atom type (1-based index into the radius table)
  std::span<const std::int32_t> irestyp;      // residue type
  std::span<const FixedText<4>> atmnam;       // atom names
};

// Areas of every atom (contact or surface by `type`) and the residue
// records. Probe 0 and step 0 mean 1.4 and 0.05 and are written back.
// Refuses an accessibility type other than 1 or 2, and a probe, step or
// atom radius that is negative or not finite, before any output changes.
// radius[i] := radius_table[iattyp[i] - 1].
void psa(int type, float& probe, float& step, const atom_set& atoms, std::span<const float> radius_table,
         std::span<float> radius, std::span<float> area, std::span<float> resacc);

// Slices per atom for an integration step (0 means 0.05): the nearest
// integer of 1 / step + 0.5, halves away from zero (0.05 gives 21, 0.1
// gives 11). The step must be positive or 0 and give at most 2147483520
// slices (psa and cnctarea refuse other steps).
int slice_count(float step);

// Contact area of every atom (0 for an atom with undefined x). Probe 0 and
// step 0 mean 1.4 and 0.05 and are written back. A coordinate that is
// not a finite number is message 936 and a cube grid of more than
// 2^31 - 1 cubes message 531; `area` is then unchanged.
void cnctarea(float& step, float& probe, std::span<const float> x, std::span<const float> y,
              std::span<const float> z, std::span<const float> radius, int natm, std::span<float> area);
// Contact to surface areas in place: area * ((probe + r) / r)^2; an atom of
// radius 0 keeps area 0.
void cntacc(std::span<float> area, int natm, std::span<const float> radius, float probe);
// The residue records of `nres` residues from the atom areas.
void resarea(int type, std::span<const std::int32_t> iatmr1, std::span<const FixedText<4>> atmnam, int nres,
             int natm, std::span<const float> area, std::span<const std::int32_t> irestyp, std::span<float> resacc);
// 100 * sum / reference, or 0 for a reference of 1e-6 or less.
float percentage(float sum, float reference);
// Position (1-3) of the atom name among the main-chain names N C O; 0 when
// absent. CA and terminal oxygens are side chain.
int imnchf(std::string_view name);
// Position (1-19) of the atom name among the polar side-chain names; 0
// when absent.
int ipolsdch(std::string_view name);
// Sorts `a` ascending and applies the same permutation to `tag` (at least
// as long as `a`).
void sortag(std::span<float> a, std::span<std::int32_t> tag);

// The per-neighbour arrays of the slice computation: for every neighbour
// of the current atom its squared and plain distance in the slice plane,
// the direction towards it in the plane (radians, 0..2 pi), its z and its
// squared enlarged radius; per slice the arcs (twice the neighbour
// capacity) and the sort tags.
struct intersect_arrays {
  std::int32_t capacity = 0;  // neighbours the arrays can hold
  Array<float, 1> dsq, d, beta, zn, radsqn;
  Array<float, 1> arci, arcf;
  Array<std::int32_t, 1> tag;
};
// Makes room for `needed` neighbours: capacity max(2 * old, 1024, needed)
// when it is too small; contents are not kept.
void realloc_intersect(intersect_arrays& work, std::int32_t needed);

// ---- Report files -----------------------------------------------------------

// Labels of the residues for the files; each span holds at least `nres`
// elements.
struct residue_labels {
  std::span<const std::int32_t> resnum;      // residue number
  std::span<const FixedText<1>> inscode;     // insertion code
  std::span<const FixedText<4>> resnam;      // residue name (its first 3 characters are written)
  std::span<const char> chain;               // chain identifier of each residue
};

// Writes the residue file (13 header lines, then one ACCESS line per
// residue). Failures of the file layer fail unchanged.
void wrpsa(std::string_view file, std::span<const float> resacc, int nres, const residue_labels& residues,
           float probe, float step, int type);

// The atoms of the atom file; each span holds at least `natm` elements.
struct atom_labels {
  std::span<const FixedText<4>> atmnam;
  std::span<const std::int32_t> iresatm;     // residue of each atom (1-based)
  std::span<const float> x, y, z;
  std::span<const float> radius, area;
  int natm = 0;
};

// Writes the atom file (9 header lines, then one ATOM line per atom).
void wrsol(std::string_view file, const residue_labels& residues, int nres, const atom_labels& atoms, float probe,
           float step, int type, float radii_factor);

}  // namespace trv::psa_routines
