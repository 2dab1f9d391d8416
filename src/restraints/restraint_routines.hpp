// The small shared routines of a model's restraint set: appending a
// restraint and an excluded pair, compacting the picked list, counting
// selected atoms, reading a restraint's integer block and its Gaussians,
// the force-constant conversions, the Lennard-Jones pair tables, the
// parameter-table search and the residue-separation tests.
//
// The layout of the record and of a restraint's integer block is described
// in objects/memory_restraints.hpp; the pools grow only at their ends, by
// check_routines::chk_rsr_space. Blocks are passed as spans starting at the
// restraint's first word, parameters as spans starting at its first
// parameter.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_restraints.hpp"
#include "runtime/fixed_text.hpp"

#include <span>
#include <string_view>

namespace trv::restraint_routines {

// Words of a restraint's integer block (1-based, as the layout counts
// them): form, modality, feature type, physical group, number of atoms,
// number of parameters, number of features; then a triple (modality,
// feature type, number of atoms) for each further feature.
inline constexpr int word_form = 1, word_modality = 2, word_feature = 3, word_group = 4, word_natm = 5,
                     word_npar = 6, word_nfeat = 7;
// The binormal form, the one built-in form with two features.
inline constexpr int form_binormal = 9;

// ---- Appending -------------------------------------------------------------------

// Appends one restraint on `atoms` with `params`, and picks it: block form,
// modality, feature, group, number of atoms and parameters, and one
// feature; a binormal restraint (form 9) gets two features, the second of
// the same modality and type with 4 atoms. Grows the pools first.
void addone(restraints& rsr, std::span<const int> atoms, std::span<const float> params, int form, int modality,
            int feature, int group);

// Appends one restraint, not picked, with its integer block, atoms and
// parameters (checked by the caller); with nderiv > 0 a cubic spline given
// with its values gets nderiv derivative values after them and is
// precomputed (spline_restraints_module::tospl, which sets its parameter
// count). Grows the pools first; returns the restraint's number.
int append_restraint(restraints& rsr, std::span<const int> block, std::span<const int> atoms,
                     std::span<const float> params, int nderiv);

// Appends the excluded pair (min(i, j), max(i, j)); no duplicate test.
// The pair capacity grows to max(old * 3 / 2, count, 20).
void add_excluded_pair(restraints& rsr, int i, int j);

// ---- Lists and atoms ------------------------------------------------------------

// Keeps the entries list(1..n) above 0 in their order; n becomes their
// number.
void rmrsrs(std::span<int> list, int& n);

// The number of `atoms` whose entry in `selected` (atom i at index i - 1)
// is true. An atom index outside 1..natm_model is message 596 (the index,
// natm_model) and a failure.
int nselat(std::span<const int> atoms, std::span<const logical> selected, int natm_model);

// ---- Integer blocks and Gaussians -----------------------------------------------

// Number of atoms of feature k of a restraint of `natm` atoms and `nfeat`
// features: the third word of feature k's triple for k >= 2; for k = 1,
// natm less the atoms of the further features (natm when nfeat <= 1).
int get_multi_restraint_natm(std::span<const int> block, int k, int nfeat, int natm);
// Modality and feature type of feature k (words 2 and 3 for k = 1, the
// first two words of feature k's triple for the others).
inline int feature_modality(std::span<const int> block, int k)
{
  return block[static_cast<std::size_t>(k == 1 ? word_modality - 1 : 3 * k + 1)];
}
inline int feature_type(std::span<const int> block, int k)
{
  return block[static_cast<std::size_t>(k == 1 ? word_feature - 1 : 3 * k + 2)];
}

// Mean and standard deviation of Gaussian k of a multi-Gaussian restraint
// (weights, then means, then deviations, `modality` of each).
float rmean1(int k, std::span<const int> block, std::span<const float> params);
float rstdv1(int k, std::span<const int> block, std::span<const float> params);
// The Gaussian of smallest (largest) mean; the first on ties, 1 when the
// modality is below 2.
int iming1(std::span<const int> block, std::span<const float> params);
int imaxg1(std::span<const int> block, std::span<const float> params);

// ---- Checks and conversions -----------------------------------------------------

// 0 when a per-group vector has one entry per physical restraint group
// (n == restr_common::nphycns); otherwise message 683 tagged `routine`
// (the group count, n, `vector_name`) and 1.
int check_nphycns(std::string_view routine, std::string_view vector_name, int n);

// Standard deviation of a harmonic restraint from its force constant,
// sqrt(RT / 2k); below 1e-6, message 438 and 1e10.
float for2st(float k);
// Force constant from a standard deviation, RT / (2 sd^2); below 1e-6,
// message 437 and 1e-10.
float st2for(float sd);

// Lennard-Jones pair tables of n atom types from well depths (at most 0)
// and radii: a and b are n x n, element (i, j) at (i - 1) + (j - 1) * n,
// symmetric. A positive depth is message 275 (that depth) and 1, leaving
// the tables partly filled; n < 1 does nothing.
int lnrdcrm(float scale, std::span<const float> depth, std::span<const float> radius, std::span<float> a,
            std::span<float> b, int n);

// ---- Parameter tables -------------------------------------------------------------

// Compares a table name (first) with a query name (second).
using name_match = bool (*)(std::string_view table_name, std::string_view query_name);
// The first row r of first..last of `table` (names (1..n, r), n the length
// of `names`) whose names all match `names` in order or, failing that, in
// reverse order; 0 when none does.
int ifndprms(std::span<const FixedText<4>> names, const Array<FixedText<4>, 2>& table, int first, int last,
             name_match match);

// ---- Residue separations -----------------------------------------------------------

// min <= |i - j| <= max.
bool covalent_dist_pept(int i, int j, int min, int max);
// As covalent_dist_pept with i - j itself when `is_signed`.
bool covalent_dist_pept_sign(int i, int j, bool is_signed, int min, int max);
// The shortest separation of residues i and j, directly or through one of
// the disulfide bridges `bridges` (pairs a, b flattened), lies in
// [min, max].
bool covalent_dist_ss(int i, int j, int min, int max, std::span<const int> bridges);

}  // namespace trv::restraint_routines
