// The dynamic non-bonded pair list of a model: the pairs of real atoms
// closer than the contact shell that the non-bonded and statistical pair
// terms run over. It lives in the model's restraint set (npairs, iapairs,
// pairs_update) with the per-atom counts natngh, and is rebuilt only when
// the atoms have moved, in sum, farther than UPDATE_DYNAMIC since the last
// rebuild.
//
// Pair routines (chosen once per evaluation series by ipairtyp):
//   1  all real atoms, i < j, j restricted to the residue window of i
//   2  all real atoms by cell sorting on a grid of edge CONTACT_SHELL;
//      without a usable grid (more cells than MAX_CELLS, or no memory)
//      warning 701 (at most 10 per process) and routine 1
//   4  pairs of two selected atoms
//   5  pairs with at least one selected atom
//   6  the list is emptied
// Routine 3 does not exist and is refused like any other number (235).
//
// A candidate (i, j) is a pair when the exclusion hash lets it interact
// (with the block-residue rule), the atoms are in different rigid bodies
// (or in none), their residues pass the span filter (covalent_dist_ss with
// COVALENT_CYS, else covalent_dist_pept) and every coordinate difference
// and the distance are strictly below the shell (the routines test the
// distance first: the tests have no side effects). A shell that is not a
// positive finite number gives an empty list under routine 2 (no grid is
// built) and no pairs under the others (no distance passes).
//
// Order: every column holds the smaller atom first. Routines 1, 4 and 5
// append in the order of their loops. Routine 2 walks the cells in grid
// order and the atoms of a cell in ascending order, and appends the
// partners of each atom that lie after it in its own cell or in the 13
// cells that follow its cell; so its order differs from routine 1's, its
// set does not. Only the order of summation of the terms depends on it.
//
// natngh: routines 1 and 2 reset every real atom's count, routines 4 and 5
// only the selected atoms' counts; so after routines 4 and 5 only the
// counts of selected atoms describe the current list, the others keep
// counting up across rebuilds.
#pragma once

#include "objects/memory_energy_data.hpp"
#include "objects/memory_hash_contacts.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_restraints.hpp"
#include "objects/memory_rigid_body.hpp"
#include "objects/selections.hpp"

#include <span>

namespace trv::nonb_pairs_routines {

// Residue-separation filter: (residue of i, residue of j, span minimum,
// span maximum, disulfide bridges as flattened residue pairs).
using pair_filter = bool (*)(int ri, int rj, int span_min, int span_max, std::span<const int> bridges);

// Everything a pair routine reads. Per-atom spans hold atom i at index
// i - 1 (at least natm entries); first_atom holds the first atom of
// residue r at r - 1.
struct pair_inputs {
  const float* x = nullptr;
  const float* y = nullptr;
  const float* z = nullptr;
  int natm = 0;                        // real atoms
  std::span<const int> residue;        // residue of each atom
  std::span<const int> first_atom;     // first atom of each residue
  int nres = 0;
  std::span<const int> atom_type;      // for the block-residue rule
  std::span<const logical> selected;   // selection flag of each atom
  std::span<const int> list;           // selected real atoms, list[0..nsel-1]
  int span_min = 0, span_max = 0;      // RESIDUE_SPAN_RANGE
  float shell = 0.0f;                  // CONTACT_SHELL
  int max_cells = 0;                   // MAX_CELLS
  pair_filter filter = nullptr;
  std::span<const int> bridges;        // disulfide residue pairs, flattened
  const hash_contacts* hashc = nullptr;
  const rigid_body* bodies = nullptr;
};

// The model's data for a rebuild with `sel` (routine-independent).
pair_inputs model_inputs(const model& mdl, const energy_data& ed, std::span<const logical> selected,
                         std::span<const int> list);

// DYNAMIC_PAIRS is on and UPDATE_DYNAMIC < the accumulated shift (false
// when either is NaN): the gate of getpairs.
bool doupddyn(const energy_data& ed);

// The gate, then the rebuild when due: a kept list adds 1 to the
// non-update counter (counters[2]), a successful rebuild 1 to the update
// counter (counters[3]). A failed rebuild throws.
void getpairs(energy_data& ed, int routine, model& mdl, const energy_selection& sel);

// The rebuild without the gate: pairs_update + 1 and the accumulated shift
// 0 (also when the rebuild then fails), then `pairs` over the selection's
// flags and its first nsel entries (its real atoms).
void upddyn(energy_data& ed, int routine, model& mdl, std::span<const logical> selected, std::span<const int> list);

// Runs one routine into rsr (npairs, iapairs) and natngh (atom i at
// i - 1). The rigid-body classes come first (693 on a bad body atom, no
// pairs). An unknown routine is message 235 with the list unchanged;
// non-finite coordinates under routine 2 are message 715 with the previous
// pairs kept (natngh already cleared).
void pairs(int routine, const pair_inputs& in, restraints& rsr, std::span<int> natngh);

// The routines, with the rigid-body class of each atom (atom i at i - 1).
void pair1(const pair_inputs& in, std::span<const int> body_of, restraints& rsr, std::span<int> natngh);
// Returns false (list untouched beyond natngh) when cell sorting has no
// usable grid and routine 1 must run instead.
bool pair2(const pair_inputs& in, std::span<const int> body_of, restraints& rsr, std::span<int> natngh);
void pair4(const pair_inputs& in, std::span<const int> body_of, restraints& rsr, std::span<int> natngh);
void pair5(const pair_inputs& in, std::span<const int> body_of, restraints& rsr, std::span<int> natngh);

// The grid of cell sorting: origin and cell counts.
struct grid {
  double origin[3] = {};
  int nx = 0, ny = 0, nz = 0;
  int ncells = 0;
};
// The grid over natm atoms with cell edge `shell`: origin min - 0.1 shell,
// counts NINT(extent / shell) + 1. False when there is none: a shell that
// is not positive and finite, an extent or a count beyond 2^31, or a
// cell count above max_cells (or 0).
bool getgriddim(const float* x, const float* y, const float* z, int natm, float shell, int max_cells, grid& g);
// cell[k] = 1 + ix + nx iy + nx ny iz of atom k + 1. Fails with 715 for an
// atom outside the grid.
void getcells(const float* x, const float* y, const float* z, int natm, float shell, const grid& g,
              std::span<int> cell);
// Counting sort of the atoms by cell: order[p] is the atom (1-based) at
// position p (0-based), the atoms of one cell in ascending order; the atoms
// of cell c lie at positions start[c - 1] to start[c] - 1 (start has one
// entry more than there are cells).
void sort_by_cell(std::span<const int> cell, std::span<int> start, std::span<int> order);

// The pair routine for natm real atoms and a selection of nsel_all atoms.
int ipairtyp(int natm, int nsel_all, int nres, int span_max, int nlogn_use, int nonbonded_sel_atoms, float shell);

// j is not selected, or i < j.
bool selpair(int i, int j, std::span<const logical> selected);

// The exclusion test with the smaller index first, and the atoms not in
// one rigid body.
bool is_pair_ok(int i, int j, std::span<const int> atom_type, std::span<const int> residue, int natm,
                const hash_contacts& hashc, std::span<const int> body_of);

// How many times cell sorting has fallen back in this process.
int fallback_count();

}  // namespace trv::nonb_pairs_routines
