// Homology-derived restraints from template densities: one template's row
// of a density table from an MDT, the template weights and the standard
// deviations of distance Gaussians, the appending of a dihedral, binormal
// or distance restraint, and the reduction of a new restraint's basis
// functions.
//
// Tables. Rows belong to the templates 1..T that take part in one
// restraint, in the caller's order; both tables are column-major single
// reals with the caller's leading dimension ld:
//   template table  ld x 10: column 1 the template distance, 2 and 4 per-pair
//                   values, 3 the identity fraction with the target, 5 the
//                   local similarity, 6 and 7 per-residue values of the pair;
//   density table   ld x nbinx: row k the density of template k over the
//                   bins of the MDT's dependent feature.
//
// For one restraint the caller fills the template table, calls getpdf once
// per template row (densities) or accept2 on column 1 (distances), then one
// addrsr_* routine and right after it rmbasis. New restraints are not
// picked. The appending routines check everything before they touch the
// set: when they fail (flag 1 after their message) `ncsr`, `nitcsr`,
// `nindatm` and `npcsr` are as before the call.
//
//   template_rows rows{{table, ld}, {density, ld}, t};
//   for (int k = 1; k <= t; ++k)
//     if (int ierr = getpdf(site_of(k), admissible, rows.density, k, mdt, ctx)) return ierr;
//   if (addrsr_dihedral(5, group, true, lib_weights, means, sds, rows, rsr, mdt.nbinlast, mdl.idihres, r) == 0)
//     rmbasis(cutoff, rsr);
#pragma once

#include "features/mdt_support_routines.hpp"
#include "objects/array.hpp"
#include "objects/memory_restraints.hpp"

#include <algorithm>
#include <span>
#include <vector>

namespace trv::restraint_routines {

// A column-major table of single reals with 1-based (row, column) access.
struct column_table {
  float* values = nullptr;
  int ld = 0;
  float& operator()(int row, int column) const noexcept
  {
    return values[static_cast<std::ptrdiff_t>(row - 1) + static_cast<std::ptrdiff_t>(column - 1) * ld];
  }
  // Column c as n values.
  std::span<float> column(int c, int n) const noexcept { return {&(*this)(1, c), static_cast<std::size_t>(n)}; }
};

// Columns of the template table.
inline constexpr int tcol_distance = 1, tcol_pair2 = 2, tcol_identity = 3, tcol_pair4 = 4, tcol_local = 5,
                     tcol_side1 = 6, tcol_side2 = 7, template_columns = 10;

// ---- Weights, deviations, acceptance -------------------------------------------

// Global weights from identity fractions x: t = x + 3.264654 x^2 (a negative
// t is message 395 and counts 0), w = t / sum t. A sum below 1e-5 is message
// 396 and 1 with w untouched. Nothing happens for no templates.
int wghts1(std::span<const float> x, std::span<float> w);
// Local weights from local similarities x (a negative one counts as 0):
// t = exp(-4.983197 x^1.799637) + 0.033123, w = t / sum t.
void wghts1l(std::span<const float> x, std::span<float> w);
// out(i) = sum over j of w(j) D(j, i), D column-major with leading dimension
// lda; `defaults` when w is empty. Not normalised.
void weights2(std::span<float> out, std::span<const float> w, const float* density, int lda,
              std::span<const float> defaults);

// The standard-deviation models: row m has nx(m) variables and na(m)
// coefficients a(1..na(m), m) (column m, leading dimension lda).
struct sd_models {
  int count = 0;  // rows
  const int* nx = nullptr;
  const int* na = nullptr;
  const float* a = nullptr;
  int lda = 0;
  // The rows read at start-up (sigma_common).
  static sd_models shipped() noexcept;
};

// Degree (1-4) of a polynomial in n variables with ncoef coefficients
// (1 + n, then n(n+1)/2, n(n+1)(n+2)/6, n(n+1)(n+2)(n+3)/24 more); 0 when
// the count fits no degree.
int polynomial_degree(int n, int ncoef);
// The polynomial: c(1) + c(2) x(1) + ... then the products of two, three
// and four variables with non-decreasing indices, in lexicographic order.
// A count that fits no degree is message 399 and trv::Failure.
float stdev(std::span<const float> x, std::span<const float> c);
// 0 when model m can be evaluated: m in 1..7 (else message 235), and for
// m in 1..6 a row read (m <= count, na > 0) with 3 (m 1-2) or 4 (m 3-6)
// variables and a coefficient count of some degree (else message 399).
int check_sd_model(int m, const sd_models& models);
// Deviations of templates 1..t (sd[i - 1]) from the template table under
// model m (checked by check_sd_model): models 1-2 P(c3, 0.01 c2, 0.1 c1),
// models 3-6 P(0.1 min(c4, 20), c3, 0.01 c2, 0.1 c1), each b0 + b1 (P +
// 0.6 max(0, 4 - c4)), models 3-6 also 2 e0 + e1 (max(0, e2 - c6) +
// max(0, e2 - c7)); model 7 b0. At least 0.001.
void stdevs(column_table table, int t, int m, const sd_models& models, std::span<const float, 2> base,
            std::span<const float, 3> side, std::span<float> sd);
// True when some d(i) <= cutoff.
bool accept2(std::span<const float> d, float cutoff);

// ---- Densities and appended restraints --------------------------------------------

// Template row `row` of `density` (leading dimension ld): the MDT row at the
// bins of the MDT's independent features at `at`, zero where admissible (one
// value per bin; missing values count as 0) is below 1e-6, divided by its sum (below 1e-4: message 393 and a uniform
// density on the admissible bins). Returns the indexing routine's flag, or
// 1 after message 389 (a bin outside its axis), the MDT layer's error, or
// 392 (no admissible bin).
int getpdf(const mdt_support_routines::site& at, std::span<const float> admissible, column_table density, int row,
           const trv_mdt& mdt, const mdt_support_routines::index_context& ctx);

// What the appending routines read of one restraint's templates.
struct template_rows {
  column_table table;    // the template table
  column_table density;  // the density table (dihedral and binormal)
  int t = 0;             // template rows filled
};

// Template and density tables for up to `templates` rows (at least 1) and
// `bins` density columns, owned for the life of one generator call.
struct template_workspace {
  template_workspace(int templates, int bins)
      : ld(std::max(templates, 1)),
        table(static_cast<std::size_t>(ld) * template_columns, 0.0f),
        density(static_cast<std::size_t>(ld) * static_cast<std::size_t>(std::max(bins, 1)), 0.0f),
        rows{{table.data(), ld}, {density.data(), ld}, 0}
  {
  }
  template_workspace(const template_workspace&) = delete;
  template_workspace& operator=(const template_workspace&) = delete;

  int ld;
  std::vector<float> table, density;
  template_rows rows;
};

// The rows of the templates (entries 1..nseq - 1, the last entry being the
// target) that have a residue at alignment position ip, for target residue
// `residue`: identity to the target (column 3), density (getpdf over
// `admissible`) and local similarity of the template residue (column 5);
// rows.t becomes their number. Returns the first failing flag (getpdf's or
// the similarity callback's status).
int template_densities(int ip, int residue, std::span<const float> admissible, template_rows& rows,
                       const trv_mdt& mdt, const mdt_support_routines::index_context& ctx);

// A multi-Gaussian on dihedral type d (1-9) of `residue`, atoms idihres(1..4,
// d, residue): n = means.size() classes with weights sum_k w(k) density(k,
// j) (w local or global), or `defaults` without templates; the means and
// deviations unchanged. nbinx below n or at most 1 is message 744 and 1.
int addrsr_dihedral(int d, int group, bool local, std::span<const float> defaults, std::span<const float> means,
                    std::span<const float> sds, const template_rows& rows, restraints& rsr, int nbinx,
                    const Array<std::int32_t, 3>& idihres, int residue);
// A binormal restraint on dihedral types d1 and d2 of `residue`: n classes
// (n = correlations.size()) weighted as above; means and sds are ldc x 2
// column-major (angle 1 in column 1). nbinx below n is message 744 and 1.
int addrsr_binormal(int d1, int d2, int group, bool local, std::span<const float> defaults, const float* means,
                    const float* sds, std::span<const float> correlations, int ldc, const template_rows& rows,
                    restraints& rsr, int nbinx, const Array<std::int32_t, 3>& idihres, int residue);
// A distance restraint between atoms a1 and a2 from t >= 1 templates: one
// template a Gaussian (mean, sd), several a multi-Gaussian with the template
// weights; deviations by stdevs under model m (refused first by
// check_sd_model).
int addrsr_distance(int group, bool local, int m, int a1, int a2, const template_rows& rows, restraints& rsr,
                    const sd_models& models, std::span<const float, 2> base, std::span<const float, 3> side);

// ---- Reduction -------------------------------------------------------------------

// Reduces a form-4 restraint (block from its first word, parameters from its
// first): identical Gaussians merge, components at most 1e-4, below
// cutoff x the largest weight or with an undefined mean go, the rest are
// renormalised; one left becomes form 3 (mean, sd). Unchanged when nothing
// goes.
void cmpr_multigauss(std::span<int> block, std::span<float> p, float cutoff);
// The same for a form-9 restraint, without merging; one left stays form 9.
void cmpr_binormal(std::span<int> block, std::span<float> p, float cutoff);
// Reduces the set's last restraint and gives back the freed parameter
// slots; a restraint left without components is removed whole. True when
// it remains (false for an empty set).
bool rmbasis(float cutoff, restraints& rsr);

}  // namespace trv::restraint_routines
