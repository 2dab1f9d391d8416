// Homology-derived distance restraints, and the equivalent atoms between
// residues of different types that they and the exported atom-equivalence
// lookup find.
//
// Two atoms are equivalent when their residues map to the same standard
// type (non-standard types through their parent) and the atoms have the
// same name; or, between different standard types, when the atom
// equivalence library (equiv_common, read at start-up) pairs their names.
#pragma once

#include "objects/memory_alignment.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/selections.hpp"
#include "restraints/spline_restraints_module.hpp"
#include "runtime/equiv_common.hpp"
#include "runtime/fixed_text.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trv::r_distance_module {

// The standard parent of residue type t: t itself up to 20, above that the
// library's parent (stdres_nodef) when it has one, else t.
int get_standard_restyp(int t, const libraries& libs);

// The 1-based position in `names` (the atoms of a residue of type
// `other_type`) of the atom equivalent to atom `name` of a residue of type
// `type`; 0 when there is none. Same-named atoms are equivalent when both
// types map to the same parent or either type is unknown (0, BLK or code
// "."). Between parents 1..ntypes that differ, the name is looked up in its
// own type's list of the pair and the partner taken from the other type's
// list at the same place.
int ieqvatm(std::string_view name, int type, int other_type, std::span<const FixedText<4>> names,
            const std::int32_t (&natmeqv)[equiv_common::nstdres][equiv_common::nstdres],
            const FixedText<4> (&atmeqv)[equiv_common::nstdres][equiv_common::nstdres][equiv_common::maxeqv],
            int ntypes, const libraries& libs);

// The settings of one call.
struct settings {
  int group = 0;                       // physical group of the new restraints
  bool local = false;                  // template weights from local similarity
  int sd_mode = 0;                     // standard-deviation model of the distances
  float distance_cutoff = 0.0f;        // some template distance must be at or below it
  float exclusion_cutoff = 0.0f;       // a template distance at or below it excludes the pair
  float component_weight_ratio = 0.0f;
  bool make_splines = false;           // two or more components become a spline
  bool signed_span = false;            // residue span as res(b) - res(a)
  std::array<float, 2> sd_base{};      // base terms of the deviations
  std::array<float, 3> sd_side{};      // side-chain terms of the deviations
  float neighbour_cutoff = 0.0f;       // template neighbour lists
  int accessibility_type = 0;          // template accessibility: 1 contact, 2 surface
  int accessibility_option = 0;
  spline_restraints_module::grid_settings grid;
};

// Equivalent template atoms of one atom set: entry (i, k) for the i-th atom
// of the set (1-based) and template k is the template atom, 0 when the
// template has none (gap or no equivalent name).
struct equivalents {
  int atoms = 0, templates = 0;
  std::vector<int> index;
  int operator()(int i, int k) const { return index[static_cast<std::size_t>((k - 1) * atoms + (i - 1))]; }
};

// The equivalent atoms of the atoms `set` of the model in templates
// 1..nseq - 1 of the alignment, whose structures must have been read.
equivalents getindsn(std::span<const std::int32_t> set, const model& mdl, const alignment& aln,
                     const libraries& libs);

// Local similarity of the pair of template residues (ta, tb) of template k:
// the distance-similarity callback of `ed` when it is set, else the mean
// local similarity of the two residues with the target. Nonzero ierr on a
// failing callback or similarity.
float distance_simloc(const alignment& aln, int ta, int tb, int k, const libraries& libs, const energy_data& ed,
                      int& ierr);

// For each atom a of set1 and b of set2 (a != b), in order, whose residue
// span res(b) - res(a) (absolute unless signed_span) lies in the restraint
// set's span range: the templates in which both have equivalent atoms give
// their distance, accessibility, identity, gap distances and local
// similarity; a pair in the model's exclusion hash, or with no template
// distance at or below distance_cutoff, is passed over. Otherwise a
// Gaussian (one template) or multi-Gaussian distance restraint is appended,
// the pair excluded when some distance is at or below exclusion_cutoff,
// the restraint reduced by rmbasis (the next pair follows when it goes),
// its means checked (limit 40), turned into a spline on request with two
// or more components, and checked against the model's atoms.
//
// The target entry (the last) takes the model's atoms; the templates are
// read, checked and given neighbours, accessibility and identities first.
// Fails after the first failing step's message; restraints made before
// stay. The model's exclusion hash must be current.
void r_distance(const settings& set, model& mdl, const energy_selection& set1, const energy_selection& set2,
                alignment& aln, const energy_data& ed, const io_data& io, libraries& libs);

}  // namespace trv::r_distance_module
