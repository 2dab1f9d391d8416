// Dihedral angles and dihedral classes.
//
// Turns coordinates into dihedral angles (of four atoms, or of the dihedral
// types of the dihedral library, read by rdlib_routines::rdrdih) and angles
// into classes: the library's dihedral classes, a four-state main-chain
// class from phi and a secondary-structure code, and the main-chain class
// grids of the residue types (libraries::mnchmap). It also fills a model's
// dihedral atom table `idihres`, writes the dihedral report, and turns the
// status codes of the computations into messages, keeping the expected gaps
// at chain ends silent. Nothing here keeps state between calls.
//
// Dihedral types are positions in the dihedral library: 1 alpha (virtual,
// CA of residues i - 1 .. i + 2), 2 phi, 3 psi, 4 omega, 5..9 chi1..chi5.
// Angles are computed in radians in [-pi, pi] and handed out in degrees
// (wrapped into [-180, 180]) when asked; an angle that cannot be computed is
// -999.0. Residue offsets of atom specifications ("-", "+", "#") count in
// the model's residue order, so angles may span a chain boundary; only the
// atom table tests chains.
//
// Status codes of one angle: 0 computed (or the type has no such dihedral),
// 1 collinear atoms or an atom specification the lookup refuses, 6 an atom
// missing, 7 the residue has no type, 8 replaced by the side-chain naming
// check, 10 an atom of a disulfide angle missing.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "runtime/fixed_text.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace trv::dihedral_routines {

inline constexpr int max_dihedral_types = 9;

// The atoms of a structure, as the dihedral computations read them (atom i
// is at index i - 1, residue r at r - 1).
struct atom_data {
  std::span<const float> x, y, z;
  std::span<const FixedText<4>> names;
  std::span<const int> iresatm;  // residue of each atom
  std::span<const int> iatmr1;   // first atom of each residue
  int natm = 0;
  int nres = 0;
};
// The atoms of a coordinates part with `nres` residues.
atom_data atoms_of(const coordinates& cd, int nres);

// ---- Dihedral of four atoms ----------------------------------------------------

// The angle r1-r2-r3-r4 in radians; -999.0 and status 1 when the product of
// the lengths of the two plane normals is below 1e-4.
float dihedral7(const float* x, const float* y, const float* z, std::span<const int, 4> atoms, int& status);
float dihedral(const float* x, const float* y, const float* z, std::span<const int, 4> atoms);
// The same from the coordinates of the four points in order.
float dihedral2(std::span<const float, 4> x, std::span<const float, 4> y, std::span<const float, 4> z, int& status);
// The coordinates of four atoms, as dihedral2 takes them.
void gxyz(const float* x, const float* y, const float* z, std::span<const int, 4> atoms, std::span<float, 4> xo,
          std::span<float, 4> yo, std::span<float, 4> zo);

// The angle of four atom specifications relative to residue i (atoms of
// residue r found among all atoms whose residue is r); the atoms in
// `atoms`. Status 6 (angle -999.0) when one is missing; status 1 (angle
// left as `angle_in`) when the lookup refuses a specification.
float dihedral6(const atom_data& a, std::span<const std::string_view, 4> specs, int i, std::array<int, 4>& atoms,
                int& status, float angle_in = -999.0f);

// ---- Library dihedrals -----------------------------------------------------------

// Dihedral type d of residue i of type t: dihedral6 with dihlib(1..4, d, t).
float dihedral5(const atom_data& a, int d, int i, int t, const libraries& libs, std::array<int, 4>& atoms,
                int& status);

// Options of the whole-model computations.
struct dihedral_options {
  bool degrees = true;  // results in degrees
  bool check = true;    // side-chain naming check (dihchk)
};

// Dihedral type d of residue i, then errdih; fails (flag 1) when errdih
// meets an unknown status.
float dihedral3(const atom_data& a, std::span<const int> types, int d, int i, const dihedral_options& options,
                const libraries& libs);
// Type d of every residue into angles[i - 1]; fails as dihedral3.
void dihedn(const atom_data& a, std::span<const int> types, int d, const dihedral_options& options,
            const libraries& libs, std::span<float> angles);
// Types 1..n of every residue into angles(i, d) (the array covers
// 1..nres x 1..9), then the disulfide angles (dihdisn). Fails as dihedral3.
void diheds(const atom_data& a, std::span<const int> types, int n, const dihedral_options& options,
            const libraries& libs, Array<float, 2>& angles);
// Pairs the cysteines whose SG atoms lie closer than 2.4 A and writes the
// bridge angles: columns 6, 7, 8 CA-CB-SG-SG', CB-SG-SG'-CB', SG-SG'-CB'-CA'
// and column 9 the partner's chi1 (column 5 of the partner). Warns with 300
// when an angle of a bridge is undefined.
void dihdisn(const atom_data& a, std::span<const int> types, bool degrees, Array<float, 2>& angles);
// The three bridge angles of residues i and j and their status codes (0, 1
// or 10).
void dihdis(const atom_data& a, int i, int j, bool degrees, std::span<float, 3> angles, std::span<int, 3> status);

// The side-chain naming check of angle `angle` (radians) of type d of
// residue i: the chi1 of VAL, THR, ILE and the chi2 of LEU are taken
// through the other branch when the two branches disagree; status 8 then
// (or 6, 1 from the lookup of the other branch).
float dihchk(const atom_data& a, std::span<const int> types, int d, int i, float angle, const libraries& libs,
             int& status);
// Writes the message of status s of type d of residue i and resets s to 0;
// an unknown code writes 235 and sets s to 1.
void errdih(int& status, int i, std::span<const int> types, int nres, int d, const libraries& libs);
// True when the forward distance from a to b (b - a, plus `full` when b < a)
// exceeds `limit`.
bool clock180(float a, float b, float limit, float full);

// ---- Symmetric side chains --------------------------------------------------------

// True for the dihedrals whose two ends are alike, so that an angle and the
// angle plus a half turn describe one conformation: type 6 (chi2) of a
// residue type whose name begins with ASP, TYR or PHE, type 7 (chi3) of GLU.
bool symmetric_side_chain(int t, int d, const libraries& libs);
// chi2 of ASP, TYR, PHE and chi3 of GLU folded into [0, pi] (radians): a
// negative angle gets pi added.
float dihunq(float angle, int t, int d, const libraries& libs);
void dihunqn(std::span<float> angles, std::span<const int> types, int d, const libraries& libs);

// ---- Dihedral atom table ----------------------------------------------------------

// Parses the atom texts of every library dihedral of types 1..nrestyp
// once into the look-up tables (residue offset and atom name); after the
// dihedral library is read.
void index_library_dihedrals(libraries& libs);
// Fills idihres(1..4, d, i) of every residue of the model from the
// dihedral library (atoms searched in each residue's atom range);
// idihres(1, d, i) = -999 marks a dihedral that is undefined, has a missing
// atom or spans two chains. Then the disulfide entries (inddihsss). Fails
// when the atom lookup refuses a specification. The parsed atoms of the
// look-up tables are used where they match the library texts.
void inddihs(model& mdl, const libraries& libs);
// The disulfide entries of idihres for every pair of the model's list iss:
// types 6 and 7 of the first residue and type 6 of the second.
void inddihsss(model& mdl);

// ---- Classes ------------------------------------------------------------------------

// Class of an angle (degrees) of type d of residue type t: the first class
// whose bounds hold the angle or the angle plus or minus a full turn;
// count + 1 for none, an undefined angle or t outside 1..nrestyp.
int idihcls(float angle, int t, int d, const libraries& libs, int count);
void dihclsn(std::span<const float> angles, std::span<const int> types, int d, const libraries& libs, int count,
             std::span<int> classes);
// Combined chi1/chi2 bin c1 + 4 (c2 - 1) of each residue, each class capped
// at 4.
void sc12dihbin(std::span<const float> chi1, std::span<const float> chi2, std::span<const int> types, int d1, int d2,
                const libraries& libs, int count, std::span<int> bins);
// Four-state main-chain class: 4 for a defined phi above 0; otherwise 2 for
// the codes E, B and blank, 3 for T and S, 1 for any other.
int iclsmcbin(float phi, char code);
void mccnfbin(std::span<const float> phi, std::span<const char> codes, std::span<int> classes);
// Grid class of (phi, psi) in degrees from the grid of one residue type
// (libraries::mnchmap[t - 1]); nclasses + 1 when either angle is undefined.
using class_grid = std::int32_t[36][36];
int iwclsmcbin(float phi, float psi, const class_grid& grid, int nclasses);
// Grid classes of n residues; types below 1 use grid 1, above 19 grid 20.
void mccnfwbin(std::span<const float> phi, std::span<const float> psi, std::span<const int> types,
               const libraries& libs, int nclasses, std::span<int> classes);

// ---- Report ---------------------------------------------------------------------------

// How a residue is named in the report; the caller chooses the texts.
struct residue_label {
  int number = 0;
  std::string_view code;   // one character
  std::string_view label;  // four characters
  std::string_view chain;  // trailing blanks are dropped
};
// "TOTAL RES: %4d", the header, then per residue its label and angles(i,
// 1..n) (degrees) as %7.1f. Fails when the file cannot be written.
void wrdih(std::string_view file, const Array<float, 2>& angles, std::span<const residue_label> residues, int n);

}  // namespace trv::dihedral_routines
