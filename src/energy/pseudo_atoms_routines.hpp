// Pseudo atoms of a model: points computed from a few real atoms (gravity
// centres and hydrogen-like constructions) that follow the real atoms.
// Here: their place in the atom list of the model (`psdjob`), the check of
// a definition, their positions (`pseudo`, `update_pseudo_position` and the
// constructions) and the hand-on of the gradient that restraints put on
// them to their defining atoms (`dpseudo`). The record is the model's
// `pseudo_atoms` part (objects/memory_pseudo_atoms.hpp).
//
// Pseudo atom k (1-based) is atom natm + k of the model, so the atom count
// including pseudo atoms is natm + npsd. Every command that changes a
// model's real atoms, topology, restraints or pseudo atoms calls `psdjob`
// afterwards.
//
// Kinds (a is the first defining atom, b, c, d the others in order; s and
// w are the vectors of the construction, L its factor):
//
//   1 gravity centre of 1 or more atoms        mean of the positions
//   2 vch1  (4 atoms)  s = 3a - b - c - d      a + s/|s|
//   3 vch1a (3 atoms)  s = 2a - b - c          a + s/|s|
//   4 pch2  (3 atoms)  s = 2a - b - c          a + 0.57721645 s/|s|
//   5 vch2  (3 atoms)  s = 2a - b - c          a + 0.57721645 s/|s| + 0.8165912 w/|w|,
//                      w = (a - b) x (a - c)
//   6 pch31 (2 atoms)  s = a - b               a + 0.33333334 s/|s|
//   7 pch32 (3 atoms)  s = 2a - b - c          a - 1.0758121 s/|s|
//
// Defining atoms are real atoms (1..natm): pseudo atoms on pseudo atoms
// are refused, since the gradient hand-on passes each pseudo atom once.
//
// Coordinate and gradient arrays are plain pointers with atom i at index
// i - 1 (the model's `cd.x.data()`, ...).
#pragma once

#include "energy/form_support.hpp"
#include "objects/memory_model.hpp"

#include <array>
#include <span>
#include <string_view>

namespace trv::pseudo_atoms_routines {

inline constexpr int kind_centre = 1, kind_vch1 = 2, kind_vch1a = 3, kind_pch2 = 4, kind_vch2 = 5, kind_pch31 = 6,
                     kind_pch32 = 7;

// Shortest construction vector s (and w) that gives a position.
inline constexpr float shortest_vector = 1.2e-7f;

// ---- Definitions ---------------------------------------------------------------

// The number of defining atoms a kind takes: 4 for kind 2, 2 for kind 6, 3
// for kinds 3, 4, 5 and 7, 0 for the gravity centre (any number from 1)
// and -1 for a code that is no kind.
int defining_count(int kind);

// Checks one definition of pseudo atom `number`: the kind within 1..7
// (message 235 with the kind), the number of defining atoms fitting the
// kind (843: the pseudo atom, kind and count), every defining atom a real
// atom in 1..n_real (333: the atom and the pseudo atom). Returns 0, or 1
// after the message of the first fault, tagged `routine`.
int check_definition(int kind, std::span<const int> defining, int n_real, int number, std::string_view routine);

// check_definition on stored pseudo atom k; a definition whose atoms do
// not lie inside the used part of indpsd is message 214 (its first entry,
// 1, the last entry it may start at).
int check_pseudo_atom(const pseudo_atoms& psd, int k, int n_real, std::string_view routine);

// check_pseudo_atom on every pseudo atom in turn, up to the first fault.
int check_pseudo_atoms(const pseudo_atoms& psd, int n_real, std::string_view routine);

// ---- Place in the model ----------------------------------------------------------

// Appends the model's pseudo atoms after its real atoms: cd.natmtot
// becomes natm + npsd (the per-atom arrays grow, with 20 atoms to spare,
// when they are too short); pseudo atom k, atom natm + k, gets the name
// "PSD ", the element "X ", the atom type 0 and the residue of its first
// defining atom. Coordinates are not touched. The definitions are checked
// (check_pseudo_atoms, tag "psdjob"): the message of the first fault is
// written, nothing fails, and a pseudo atom whose first defining atom is
// no real atom of the model (the model changed under it) gets residue 0.
// The evaluation set-up refuses such a model.
void psdjob(model& mdl);

// ---- Positions ---------------------------------------------------------------------

// Recomputes the positions of the selected pseudo atoms: npsdsv := 0, then
// update_pseudo_position for the last n_sel_pseudo entries of `selected`
// (an energy selection's inds: ascending, pseudo atoms last), in order, so
// psdsv is refilled from its first entry. Only the selected pseudo atoms
// move: a restraint on an unselected pseudo atom reads the position last
// computed for it. Fails at the first pseudo atom that has no position.
void pseudo(float* x, float* y, float* z, int n_real, int n_all, std::span<const int> selected, int n_sel_pseudo,
            pseudo_atoms& psd);

// The position of pseudo atom atom `u` (n_real < u <= n_all), written to
// x, y, z at u, with its construction vectors saved in psdsv from
// npsdsv + 1 on (psdsv grows to npsdsv + 40 when fewer than 8 entries are
// free). Fails, with nothing written, for an atom that is no pseudo atom
// of the record (214), a definition that check_pseudo_atom refuses (tag
// "update_pseudo_position") and a degenerate construction: |s| or, for
// kind 5, |w| below 1.2e-7 (844: the pseudo atom, its atom and the length).
void update_pseudo_position(pseudo_atoms& psd, int u, float* x, float* y, float* z, int n_real, int n_all);

// A construction vector and its length.
struct construction {
  float x = 0.0f, y = 0.0f, z = 0.0f, length = 0.0f;
};

// s and |s| from 4, 3 or 2 defining atoms (3a - b - c - d, 2a - b - c,
// a - b); w = (a - b) x (a - c) and |w| from 3.
construction gets4(const float* x, const float* y, const float* z, std::span<const int> defining);
construction gets3(const float* x, const float* y, const float* z, std::span<const int> defining);
construction gets2(const float* x, const float* y, const float* z, std::span<const int> defining);
construction getw3(const float* x, const float* y, const float* z, std::span<const int> defining);

// Places atom u at a + f s, saves s_x, s_y, s_z, |s| from npsdsv + 1 on,
// sets ipsdsv(k) there and advances npsdsv by 4. psdsv must have room.
void updtsv(float* x, float* y, float* z, int u, int a, float f, const construction& s, pseudo_atoms& psd, int k);

// The constructions of kinds 2 to 7 for pseudo atom k (atom u) with its
// defining atoms: position and saved values (4, or 8 for vch2: s, |s|, w,
// |w|). psdsv must have room for 8 more values. A degenerate construction
// fails (844) before anything is written.
void vch1(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k);
void vch1a(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k);
void pch2(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k);
void vch2(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k);
void pch31(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k);
void pch32(float* x, float* y, float* z, int u, std::span<const int> defining, pseudo_atoms& psd, int k);

// ---- Gradient hand-on ----------------------------------------------------------------

// Gradient arrays the hand-on adds to, atom i at index i - 1.
using gradient = form_support::gradient;

// Hands the gradient g on each of the last n_sel_pseudo entries of
// `selected` (the list given to `pseudo` in the same evaluation) on to its
// defining atoms: each defining atom i gets J_i^T g, J_i the 3 x 3
// Jacobian of the pseudo atom's position with respect to atom i, built
// from the values `pseudo` saved (and, for kind 5, the current
// coordinates). The pseudo atom keeps g. Fails (235, 333, 843, 214 with
// the tag "dpseudo") for a definition check_pseudo_atom refuses or saved
// values that `pseudo` did not write.
void dpseudo(const float* x, const float* y, const float* z, int n_real, const gradient& grad,
             std::span<const int> selected, int n_all, int n_sel_pseudo, const pseudo_atoms& psd);

// 3 x 3 matrices, element (i, j) at [i + 3 j].
using mat3x3 = std::array<float, 9>;

// The Jacobians of a + L s/|s| with s = c_a a - (the other atoms), from
// the saved s and |s|: I + L c_a M for the central atom, -L M for each
// other one, M = (I - s s^T/|s|^2)/|s|.
struct factor_matrices {
  mat3x3 central, other;
};
factor_matrices pmatrices(float factor, float central_coefficient, std::span<const float, 4> saved);

// The Jacobian of 0.8165912 w/|w| with respect to a defining atom whose
// derivative of w is the cross-product matrix of e (e x .): 0.8165912 N
// [e]x, N = (I - w w^T/|w|^2)/|w|, from the saved w and |w|.
mat3x3 abcmat(std::span<const float, 4> saved_w, float ex, float ey, float ez);

// Adds J^T g to the gradient of atom i.
void derv(const mat3x3& jacobian, float gx, float gy, float gz, const gradient& grad, int i);

// The hand-on of one pseudo atom (atom u) by kind: dpcnt gives g/N to each
// of its N atoms; the others read their saved values from `saved` (4
// values, 8 for dvch2, which also reads the coordinates).
void dpcnt(int u, std::span<const int> defining, const gradient& grad);
void dvch1(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved);
void dvch1a(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved);
void dpch2(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved);
void dvch2(const float* x, const float* y, const float* z, int u, std::span<const int> defining, const gradient& grad,
           std::span<const float, 8> saved);
void dpch31(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved);
void dpch32(int u, std::span<const int> defining, const gradient& grad, std::span<const float, 4> saved);

}  // namespace trv::pseudo_atoms_routines
