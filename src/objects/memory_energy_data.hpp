// The settings of the objective function and what is registered on them:
// the `energy_data` record and its lifecycle.
//
// The embedding program sets the settings member by member in place (their
// order and widths are fixed), registers plug-in energy terms and the two
// similarity callbacks, and attaches a density map and SAXS data sets. The
// objective function's set-up writes the derived members and the counters
// before each evaluation series. The record owns its term list, its
// callbacks, its SAXS list nodes and its three arrays; it does not own the
// density map or the SAXS data sets, which the caller keeps alive while
// they are attached. The record keeps no owner.
#pragma once

#include "objects/array.hpp"
#include "objects/energy_terms.hpp"
#include "objects/similarity_callbacks.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace trv {

struct density;
struct saxsdata;

// One node of the SAXS list of an energy_data: a SAXS data set (not owned)
// and the next node. Nodes are made with `new`.
struct saxsdata_pt {
  saxsdata* saxs = nullptr;
  saxsdata_pt* next = nullptr;
};

struct energy_data {
  energy_term* user_terms = nullptr;          // head of the plug-in energy terms
  similarity_callback* simloc_cb = nullptr;   // local-similarity callback
  similarity_callback* distsimloc_cb = nullptr;  // distance-similarity callback
  float lennard_jones_switch[2] = {};  // start and end (Angstrom) of the Lennard-Jones switching window
  float coulomb_switch[2] = {};        // start and end of the Coulomb switching window
  float contact_shell = 0.0f;          // cut-off of the pair list; undefined: largest active cut-off
  float relative_dielectric = 0.0f;    // relative dielectric constant of the Coulomb term
  float radii_factor = 0.0f;           // scale factor of the atom radii
  logical dynamic_pairs;               // keep a dynamic non-bonded pair list
  logical dynamic_sphere;              // soft-sphere overlap term over the dynamic pairs
  logical dynamic_coulomb;             // Coulomb term over the dynamic pairs
  logical dynamic_lennard;             // Lennard-Jones term over the dynamic pairs
  logical dynamic_tarvesse;            // class-pair group-restraint term over the dynamic pairs
  std::int32_t reserved_switch = 0;    // switch (logical bits) of the per-atom class term, group 32
  float update_dynamic = 0.0f;         // largest atom shift before the pair list is rebuilt
  std::int32_t nonbonded_sel_atoms = 0;  // 1: pairs need one selected atom, 2: both
  logical covalent_cys;                // cysteine switch of the pair-list rebuild
  logical excl_pairs[4];               // exclude 1-2, 1-3, 1-4 and the listed excluded pairs
  std::int32_t nlogn_use = 0;          // atom count above which cell sorting is used
  std::int32_t max_grid_cells = 0;     // most grid cells cell sorting may use
  float sphere_stdv = 0.0f;            // standard deviation of the soft-sphere term
  float coulomb_factor = 0.0f;         // derived: Coulomb prefactor
  float coulomb_sw1 = 0.0f;            // derived: 1/w^3 of the Coulomb window
  float coulomb_sw2 = 0.0f;            // derived: 6/w^3 of the Coulomb window
  float lennard_sw1 = 0.0f;            // derived: 1/w^3 of the Lennard-Jones window
  float lennard_sw2 = 0.0f;            // derived: 6/w^3 of the Lennard-Jones window
  float shift_since_update = 0.0f;     // derived: atom shift since the last rebuild
  float group_cutoff = 25.0f;          // cut-off (Angstrom) of the dynamic group-restraint term
  std::int32_t counters[10] = {};      // iterations, energy calls, non-updates, updates, ...
  trv::density* density = nullptr;     // density map of the density-fit term; not owned
  saxsdata_pt* saxs_list = nullptr;    // SAXS data sets of the SAXS term
  Array<float, 2> aij;                 // (natmtyp, natmtyp) Lennard-Jones coefficients
  Array<float, 2> bij;                 // (natmtyp, natmtyp) second coefficient table
  Array<float, 1> svdwcnt;             // (natmtyp) atom radius per atom type
  energy_data* prev = nullptr;         // live list: next newer record
  energy_data* next = nullptr;         // live list: next older record
};

static_assert(std::is_standard_layout_v<energy_data>);
static_assert(offsetof(energy_data, lennard_jones_switch) == 24 && offsetof(energy_data, contact_shell) == 40);
static_assert(offsetof(energy_data, dynamic_pairs) == 52 && offsetof(energy_data, reserved_switch) == 72);
static_assert(offsetof(energy_data, excl_pairs) == 88 && offsetof(energy_data, nlogn_use) == 104);
static_assert(offsetof(energy_data, coulomb_factor) == 116 && offsetof(energy_data, group_cutoff) == 140);
static_assert(offsetof(energy_data, counters) == 144 && offsetof(energy_data, density) == 184);
static_assert(offsetof(energy_data, aij) == 200 && offsetof(energy_data, svdwcnt) == 392);
static_assert(offsetof(energy_data, next) == 472 && sizeof(energy_data) == 480);

namespace memory_energy_data {

// A new record with nothing attached (no terms, callbacks, density or SAXS
// data, the three arrays unallocated) and group_cutoff 25.0, linked at the
// head of its list. Refuses to run before start-up. The other settings are
// 0 until the embedding program sets them.
void new_energy_data(energy_data*& out);
// The same settings on an existing record with nothing attached; links null.
void init_energy_data(energy_data& ed);
// Releases aij, bij, svdwcnt; every node of saxs_list (not the data sets);
// every plug-in term, head first; both similarity callbacks.
void dealloc_energy_data(energy_data& ed);
// Unlinks the record, the steps of dealloc_energy_data, releases it.
void free_energy_data(energy_data* ed);
// Bytes of every record from `first` on (its three arrays, the fixed
// arrays and 88 of scalars each); at level 2 or more the row "name s 1
// <records> Size Bytes".
std::int64_t mem1energy_data(const energy_data* first, std::string_view row, int level);

}  // namespace memory_energy_data
}  // namespace trv
