// Restraints from template densities (see restraint_densities.hpp).
#include "restraints/restraint_densities.hpp"

#include "features/mdt_c.hpp"
#include "numerics/algebra_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/sigma_common.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace trv::restraint_routines {
namespace {

// getpdf drops bins whose admissible value is below this.
constexpr float admissible_floor = 1e-6f;
// Density sums below this are replaced by a uniform density in getpdf.
constexpr float density_floor = 1e-4f;
// Components with weights at or below this are dropped in reduction.
constexpr float weight_floor = 1e-4f;
// Means and standard deviations closer than this mark two components as the same gaussian.
constexpr float same_gaussian = 1e-4f;
// Size of the stack row buffer; a larger nbinlast moves the row to the heap.
constexpr int row_bins = 50;  // the dependent feature's bins after the MDT set-up

// Converts a 1-based index to a 0-based one.
std::size_t at(int i) { return static_cast<std::size_t>(i - 1); }

// Template weights of the first t rows: local or global.
int template_weights(const template_rows& rows, bool local, std::span<float> w)
{
  // Local weights come from the local-similarity column and cannot fail; global weights come from
  // the identity column through wghts1, which can.
  const auto n = static_cast<std::size_t>(rows.t);
  if (local) {
    wghts1l(rows.table.column(tcol_local, rows.t).first(n), w);
    return 0;
  }
  return wghts1(rows.table.column(tcol_identity, rows.t).first(n), w);
}

// The class weights of a dihedral or binormal restraint into out (n).
int class_weights(const template_rows& rows, bool local, std::span<const float> defaults, std::span<float> out)
{
  // With no template rows w stays empty, and weights2 then copies the defaults.
  std::vector<float> w(static_cast<std::size_t>(std::max(rows.t, 0)));
  if (rows.t >= 1 && template_weights(rows, local, w) != 0) return 1;
  // out[i] is the sum over template rows j of w[j] times the density of row j in bin i.
  weights2(out, w, rows.density.values, rows.density.ld, defaults);
  return 0;
}

int check_bins(const char* routine, int nbinx, int n, bool need_two)
{
  // At least n bins are needed, and more than one when need_two is set. Example: nbinx 1 for a
  // dihedral with n = 1 writes 744.
  if (nbinx >= n && (!need_two || nbinx > 1)) return 0;
  io_routines::wrtmsg(744, routine, {.I = {nbinx, n}});
  return 1;
}

// Components 1..n (weights first in p) that stay: weight above 1e-4, at
// least cutoff x wmax, and a defined mean(k).
template <class Mean>
std::vector<int> kept_components(std::span<const float> p, int n, float wmax, float cutoff, Mean mean)
{
  std::vector<int> kept;
  kept.reserve(static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) {
    const float w = p[at(k)];
    // The ratio is taken to the largest weight. Example: cutoff 0.1 and wmax 0.6 drop a weight of
    // 0.05, since 0.05 / 0.6 is about 0.083.
    if (w > weight_floor && w / wmax >= cutoff && algebra_routines::defined_r(mean(k))) kept.push_back(k);
  }
  return kept;
}

// Modality m and npar per_component x m when m components of n remain;
// false when nothing is to be moved (none dropped, or none left).
bool resize_block(std::span<int> block, int n, int m, int per_component)
{
  // With nothing dropped the block is left alone; otherwise modality and npar are set even when m
  // is 0, which the caller reads as removal. Example: n = 3, m = 2 and 3 per component give npar
  // 6.
  if (m == n) return false;
  block[at(word_modality)] = m;
  block[at(word_npar)] = per_component * m;
  return m > 0;
}

void renormalise(std::span<float> w)
{
  // The weights are divided by their own sum so they add up to 1.
  float sum = 0.0f;
  for (const float x : w) sum += x;
  for (float& x : w) x /= sum;
}

void copy_atoms(const Array<std::int32_t, 3>& idihres, int d, int residue, std::span<int> out)
{
  // Copies the four atoms of dihedral d in the residue.
  for (int k = 1; k <= 4; ++k) out[at(k)] = idihres(k, d, residue);
}

}  // namespace

// ---- Weights, deviations, acceptance -------------------------------------------

int wghts1(std::span<const float> x, std::span<float> w)
{
  const std::size_t n = x.size();
  // No values means success with w left untouched.
  if (n == 0) return 0;
  std::vector<float> t(n);
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = x[i] + 3.264654f * x[i] * x[i];
    // Negative transformed values write 395 and count as 0.
    if (t[i] < 0.0f) {
      io_routines::wrtmsg(395, "wghts1", {.R = {t[i]}});
      t[i] = 0.0f;
    }
    sum += t[i];
  }
  // A total below 1e-5 writes 396 and fails with w untouched.
  if (sum < 1e-5f) {
    io_routines::wrtmsg(396, "wghts1", {.R = {sum}});
    return 1;
  }
  for (std::size_t i = 0; i < n; ++i) w[i] = t[i] / sum;
  return 0;
}

void wghts1l(std::span<const float> x, std::span<float> w)
{
  const std::size_t n = x.size();
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    // Negative inputs are clamped to 0; the positive constant added keeps every weight above zero,
    // so the division is always defined.
    const float s = std::max(x[i], 0.0f);
    w[i] = std::exp(-4.983197f * std::pow(s, 1.799637f)) + 0.033123f;
    sum += w[i];
  }
  for (std::size_t i = 0; i < n; ++i) w[i] /= sum;
}

void weights2(std::span<float> out, std::span<const float> w, const float* density, int lda,
              std::span<const float> defaults)
{
  // Without template weights the first out.size() defaults are used as they are.
  if (w.empty()) {
    std::copy_n(defaults.begin(), out.size(), out.begin());
    return;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    float sum = 0.0f;
    // Column i of the density table starts i times lda entries in.
    const float* column = density + static_cast<std::ptrdiff_t>(i) * lda;
    for (std::size_t j = 0; j < w.size(); ++j) sum += w[j] * column[j];
    out[i] = sum;
  }
}

sd_models sd_models::shipped() noexcept
{
  // The tables built into sigma_common, with rows maxna coefficients apart.
  return {sigma_common::nmod, sigma_common::nx, sigma_common::na, &sigma_common::a[0][0], sigma_common::maxna};
}

// Counts the monomials of a full polynomial in n variables up to each degree. Example: n = 3 gives
// 4, 10, 20 and 35 terms for degrees 1 to 4, so 10 coefficients means degree 2; any other count
// gives 0.
int polynomial_degree(int n, int ncoef)
{
  int terms = 1, group = 1;
  for (int degree = 1; degree <= 4; ++degree) {
    group = group * (n + degree - 1) / degree;  // multisets of `degree` of n variables
    terms += group;
    if (ncoef == terms) return degree;
  }
  return 0;
}

float stdev(std::span<const float> x, std::span<const float> c)
{
  const int n = static_cast<int>(x.size());
  const int degree = polynomial_degree(n, static_cast<int>(c.size()));
  if (degree == 0) io_routines::wrtmsg_fail(399, "stdev");
  std::size_t k = 0;
  // Coefficients are used in this order: the constant, the linear terms, then the products with
  // nondecreasing indices by degree, so the table must follow the same nesting.
  float sum = c[k++];
  for (int i = 0; i < n; ++i) {
    const float xi = x[static_cast<std::size_t>(i)];
    sum += c[k++] * xi;
  }
  if (degree >= 2) {
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j) {
        const float xij = x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(j)];
        sum += c[k++] * xij;
      }
  }
  if (degree >= 3) {
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j)
        for (int l = j; l < n; ++l) {
          const float xijl = x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(l)];
          sum += c[k++] * xijl;
        }
  }
  if (degree >= 4) {
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j)
        for (int l = j; l < n; ++l)
          for (int m = l; m < n; ++m) {
            const float prod = x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(j)] *
                               x[static_cast<std::size_t>(l)] * x[static_cast<std::size_t>(m)];
            sum += c[k++] * prod;
          }
  }
  return sum;
}

int check_sd_model(int m, const sd_models& models)
{
  // Models outside 1..7 write 235.
  if (m < 1 || m > 7) {
    io_routines::wrtmsg(235, "addrsr_distance", {.I = {m}});
    return 1;
  }
  // Model 7 has no polynomial; stdevs then gives each row the base value b0.
  if (m == 7) return 0;
  // Models 1 and 2 take three variables, models 3 to 6 take four.
  const int nvar = m <= 2 ? 3 : 4;
  // A model is usable only when its coefficient count fits a table row and matches a full
  // polynomial in its number of variables.
  const bool usable = m <= models.count && models.na[at(m)] > 0 && models.na[at(m)] <= models.lda &&
                      models.nx[at(m)] == nvar && polynomial_degree(nvar, models.na[at(m)]) != 0;
  if (usable) return 0;
  io_routines::wrtmsg(399, "stdev");
  return 1;
}

void stdevs(column_table table, int t, int m, const sd_models& models, std::span<const float, 2> base,
            std::span<const float, 3> side, std::span<float> sd)
{
  const float b0 = base[0], b1 = base[1], e0 = side[0], e1 = side[1], e2 = side[2];
  std::span<const float> coef;
  // The na(m) coefficients of row m of the table.
  if (m <= 6) coef = {models.a + static_cast<std::ptrdiff_t>(m - 1) * models.lda, at(models.na[at(m)] + 1)};
  for (int i = 1; i <= t; ++i) {
    const float c1 = table(i, tcol_distance), c2 = table(i, tcol_pair2), c3 = table(i, tcol_identity);
    const float c4 = table(i, tcol_pair4);
    float value = b0;
    if (m <= 6) {
      std::array<float, 4> v{};
      std::span<const float> vars;
      if (m <= 2) {
        // Three variables: identity, 0.01 times pair2 and 0.1 times the distance.
        v = {c3, 0.01f * c2, 0.1f * c1, 0.0f};
        vars = std::span<const float>(v).first(3);
      } else {
        // Four variables: 0.1 times pair4 capped at 20, then the same three.
        v = {0.1f * std::min(c4, 20.0f), c3, 0.01f * c2, 0.1f * c1};
        vars = v;
      }
      // Small pair4 values add to the polynomial. Example: pair4 = 1 adds 0.6 × 3 = 1.8 before
      // scaling by b1.
      value = b0 + b1 * (stdev(vars, coef) + 0.6f * std::max(0.0f, 4.0f - c4));
      // Models 3 to 6 add 2 × e0, plus e1 times how far each side column falls below e2.
      if (m >= 3)
        value += 2.0f * e0 +
                 e1 * (std::max(0.0f, e2 - table(i, tcol_side1)) + std::max(0.0f, e2 - table(i, tcol_side2)));
    }
    // Results are floored at 0.001 so every deviation stays positive.
    sd[at(i)] = std::max(value, 0.001f);
  }
}

bool accept2(std::span<const float> d, float cutoff)
{
  // True when any deviation is at or below the cutoff; an empty list gives false.
  return std::any_of(d.begin(), d.end(), [cutoff](float v) { return v <= cutoff; });
}

// ---- Densities and appended restraints --------------------------------------------

int getpdf(const mdt_support_routines::site& at_site, std::span<const float> admissible, column_table density,
           int row, const trv_mdt& mdt, const mdt_support_routines::index_context& ctx)
{
  // Up to 16 feature bins stay on the stack; more features use the heap.
  std::array<int, 16> small{};
  std::vector<int> large;
  std::span<int> bins = small;
  if (mdt.nfeat > static_cast<int>(small.size())) {
    large.resize(static_cast<std::size_t>(mdt.nfeat));
    bins = large;
  }
  bool out_of_range = false;
  if (const int ierr = mdt_support_routines::indices(out_of_range, mdt.nfeatind, bins, at_site, mdt, ctx); ierr != 0)
    return ierr;
  // A feature value outside the table's bins writes 389 and fails.
  if (out_of_range) {
    io_routines::wrtmsg(389, "getpdf");
    return 1;
  }
  std::array<float, row_bins> row_small{};
  std::vector<float> row_large;
  std::span<float> values = row_small;
  if (mdt.nbinlast > row_bins) {
    row_large.resize(static_cast<std::size_t>(mdt.nbinlast));
    values = row_large;
  }
  int m = 0, ierr = 0;
  // Fills the row of bin values and sets m to their count.
  pdf_weights_from_mdt_(mdt, values, bins, m, ierr);
  if (ierr != 0) return 1;
  // Bins beyond the caller's admissible values do not count.
  const auto admitted = [&](int k) { return at(k) < admissible.size() && admissible[at(k)] >= admissible_floor; };
  int counted = 0;
  float sum = 0.0f;
  for (int k = 1; k <= m; ++k) {
    float& d = density(row, k);
    if (admitted(k)) {
      d = values[at(k)];
      ++counted;
      sum += d;
    } else {
      d = 0.0f;
    }
  }
  // No bins, or none admitted, writes 392 and fails.
  if (m < 1 || counted == 0) {
    io_routines::wrtmsg(392, "getpdf", {.I = {mdt.nbinlast}});
    return 1;
  }
  // A near-zero total writes 393 but still succeeds, spreading the density evenly over admitted
  // bins. Example: 4 admitted bins get 0.25 each.
  if (sum < density_floor) {
    io_routines::wrtmsg(393, "getpdf", {.R = {sum}});
    const float uniform = 1.0f / static_cast<float>(counted);
    for (int k = 1; k <= m; ++k)
      if (admitted(k)) density(row, k) = uniform;
    return 0;
  }
  // Admitted bins are normalised to sum 1; the others stay 0.
  for (int k = 1; k <= m; ++k) density(row, k) /= sum;
  return 0;
}

int template_densities(int ip, int residue, std::span<const float> admissible, template_rows& rows,
                       const trv_mdt& mdt, const mdt_support_routines::index_context& ctx)
{
  const alignment& aln = ctx.aln;
  const int target = aln.nseq;
  rows.t = 0;
  // Every sequence before the target, which is the last one, may be a template; only those aligned
  // at position ip (s > 0) get a row.
  for (int j = 1; j < target; ++j) {
    const int s = aln.ialn(ip, j);
    if (s <= 0) continue;
    const int m = ++rows.t;
    // Each row records the template's identity to the target, its density and its local
    // similarity, in that order.
    rows.table(m, tcol_identity) = aln.fractglsim(j, target);
    if (int ierr = getpdf({j, ip, target, s, residue}, admissible, rows.density, m, mdt, ctx); ierr != 0) return ierr;
    int ierr = 0;
    rows.table(m, tcol_local) = mdt_support_routines::simloc(aln, s, ctx.matrix, j, target, ctx.ed, ctx.libs, ierr);
    if (ierr != 0) return ierr;
  }
  return 0;
}

int addrsr_dihedral(int d, int group, bool local, std::span<const float> defaults, std::span<const float> means,
                    std::span<const float> sds, const template_rows& rows, restraints& rsr, int nbinx,
                    const Array<std::int32_t, 3>& idihres, int residue)
{
  const int n = static_cast<int>(means.size());
  if (check_bins("addrsr_dihedral", nbinx, n, true) != 0) return 1;
  // Layout: n weights, then n means, then n standard deviations.
  std::vector<float> params(static_cast<std::size_t>(3 * n));
  const std::span<float> p = params;
  if (class_weights(rows, local, defaults, p.first(at(n + 1))) != 0) return 1;
  std::copy(means.begin(), means.end(), p.begin() + n);
  std::copy_n(sds.begin(), n, p.begin() + 2 * n);
  std::array<int, 4> atoms{};
  copy_atoms(idihres, d, residue, atoms);
  // Four atoms, 3n parameters and one feature.
  const int block[] = {4, n, 3, group, 4, 3 * n, 1};
  append_restraint(rsr, block, atoms, params, 0);
  return 0;
}

int addrsr_binormal(int d1, int d2, int group, bool local, std::span<const float> defaults, const float* means,
                    const float* sds, std::span<const float> correlations, int ldc, const template_rows& rows,
                    restraints& rsr, int nbinx, const Array<std::int32_t, 3>& idihres, int residue)
{
  const int n = static_cast<int>(correlations.size());
  if (check_bins("addrsr_binormal", nbinx, n, false) != 0) return 1;
  // Layout: n weights, then n mean pairs, n deviation pairs and n correlations. Example: n = 2
  // puts the weights at 0–1, means at 2–5, deviations at 6–9 and correlations at 10–11.
  std::vector<float> params(static_cast<std::size_t>(6 * n));
  const std::span<float> p = params;
  if (class_weights(rows, local, defaults, p.first(at(n + 1))) != 0) return 1;
  for (int j = 0; j < n; ++j) {
    // means[j] and means[j + ldc] are the first and second dihedral's values for class j, stored
    // next to each other.
    p[static_cast<std::size_t>(n + 2 * j)] = means[j];
    p[static_cast<std::size_t>(n + 2 * j + 1)] = means[j + ldc];
    p[static_cast<std::size_t>(3 * n + 2 * j)] = sds[j];
    p[static_cast<std::size_t>(3 * n + 2 * j + 1)] = sds[j + ldc];
  }
  std::copy(correlations.begin(), correlations.end(), p.begin() + 5 * n);
  std::array<int, 8> atoms{};
  // The first dihedral's atoms come first, the second's last.
  copy_atoms(idihres, d1, residue, std::span(atoms).first(4));
  copy_atoms(idihres, d2, residue, std::span(atoms).last(4));
  // Eight atoms, 6n parameters and two features; the trailing 0, 4, 4 are the second feature's
  // words.
  const int block[] = {form_binormal, n, 4, group, 8, 6 * n, 2, 0, 4, 4};
  append_restraint(rsr, block, atoms, params, 0);
  return 0;
}

int addrsr_distance(int group, bool local, int m, int a1, int a2, const template_rows& rows, restraints& rsr,
                    const sd_models& models, std::span<const float, 2> base, std::span<const float, 3> side)
{
  const int t = rows.t;
  if (check_sd_model(m, models) != 0) return 1;
  const int atoms[] = {a1, a2};
  // A single template gives a form 3 restraint with two parameters: the template distance and its
  // deviation.
  if (t == 1) {
    float sd = 0.0f;
    stdevs(rows.table, 1, m, models, base, side, {&sd, 1});
    const float params[] = {rows.table(1, tcol_distance), sd};
    const int block[] = {3, 1, 1, group, 2, 2, 1};
    append_restraint(rsr, block, atoms, params, 0);
    return 0;
  }
  // Several templates give a form 4 restraint with t weights, t distances and t deviations.
  std::vector<float> params(static_cast<std::size_t>(3 * std::max(t, 0)));
  const std::span<float> p = params;
  // If the weights fail, nothing is appended.
  if (template_weights(rows, local, p.first(at(t + 1))) != 0) return 1;
  for (int k = 1; k <= t; ++k) p[at(t + k)] = rows.table(k, tcol_distance);
  stdevs(rows.table, t, m, models, base, side, p.subspan(at(2 * t + 1)));
  const int block[] = {4, t, 1, group, 2, 3 * t, 1};
  append_restraint(rsr, block, atoms, params, 0);
  return 0;
}

// ---- Reduction -------------------------------------------------------------------

void cmpr_multigauss(std::span<int> block, std::span<float> p, float cutoff)
{
  const int n = block[at(word_modality)];
  if (n < 1) return;
  // 1-based views of the weights, means and deviations in p.
  const auto w = [&](int i) -> float& { return p[at(i)]; };
  const auto mean = [&](int i) -> float& { return p[at(n + i)]; };
  const auto sd = [&](int i) -> float& { return p[at(2 * n + i)]; };
  // The largest weight is taken before merging, so the cutoff is relative to it.
  const float wmax = *std::max_element(p.begin(), p.begin() + n);
  // Matching pairs are merged into the earlier component; the later one gets weight 0, so the
  // weight floor then drops it.
  for (int i = 1; i < n; ++i)
    for (int j = i + 1; j <= n; ++j)
      if (std::abs(mean(i) - mean(j)) < same_gaussian && std::abs(sd(i) - sd(j)) < same_gaussian) {
        w(i) += w(j);
        w(j) = 0.0f;
      }
  const std::vector<int> kept = kept_components(p, n, wmax, cutoff, [&](int i) { return mean(i); });
  const int m = static_cast<int>(kept.size());
  if (!resize_block(block, n, m, 3)) return;
  // Compaction writes over p, so it reads from a copy.
  std::vector<float> old(p.begin(), p.begin() + 3 * n);
  for (int k = 1; k <= m; ++k) {
    const int i = kept[at(k)];
    p[at(k)] = old[at(i)];
    p[at(m + k)] = old[at(n + i)];
    p[at(2 * m + k)] = old[at(2 * n + i)];
  }
  // Kept weights are rescaled to sum 1.
  renormalise(p.first(at(m + 1)));
  // A single remaining component becomes form 3 with just its mean and deviation as the two
  // parameters.
  if (m == 1) {
    block[at(word_form)] = 3;
    block[at(word_npar)] = 2;
    p[0] = old[at(n + kept[0])];
    p[1] = old[at(2 * n + kept[0])];
  }
}

void cmpr_binormal(std::span<int> block, std::span<float> p, float cutoff)
{
  const int n = block[at(word_modality)];
  if (n < 1) return;
  const float wmax = *std::max_element(p.begin(), p.begin() + n);
  // A binormal component counts as defined by the first of its two means.
  const std::vector<int> kept = kept_components(p, n, wmax, cutoff, [&](int k) { return p[at(n + 2 * k - 1)]; });
  const int m = static_cast<int>(kept.size());
  if (!resize_block(block, n, m, 6)) return;
  std::vector<float> old(p.begin(), p.begin() + 6 * n);
  for (int k = 1; k <= m; ++k) {
    const int i = kept[at(k)];
    p[at(k)] = old[at(i)];
    p[at(m + 2 * k - 1)] = old[at(n + 2 * i - 1)];
    p[at(m + 2 * k)] = old[at(n + 2 * i)];
    p[at(3 * m + 2 * k - 1)] = old[at(3 * n + 2 * i - 1)];
    p[at(3 * m + 2 * k)] = old[at(3 * n + 2 * i)];
    // The correlation moves with its component.
    p[at(5 * m + k)] = old[at(5 * n + i)];
  }
  renormalise(p.first(at(m + 1)));
}

bool rmbasis(float cutoff, restraints& rsr)
{
  // Only the last restraint of the set is reduced; an empty set returns false.
  if (rsr.ncsr < 1) return false;
  const int i = rsr.ncsr, s = rsr.ispec(i);
  const int form = rsr.itcsr(s), natm = rsr.itcsr(s + word_natm - 1), old_npar = rsr.itcsr(s + word_npar - 1);
  // The block runs from the last restraint's spec to the end of the integer store.
  const std::span<int> block{&rsr.itcsr(s), static_cast<std::size_t>(rsr.nitcsr - s + 1)};
  // Only forms 4 and binormal are reduced; other forms pass through unchanged.
  if (form == 4 || form == form_binormal) {
    const std::span<float> p{&rsr.pcsr(rsr.ipcsr(i)), static_cast<std::size_t>(std::max(old_npar, 0))};
    if (form == 4) cmpr_multigauss(block, p, cutoff);
    else cmpr_binormal(block, p, cutoff);
  }
  // With no components left, the restraint is removed by rolling back every count it added.
  if (block[at(word_modality)] < 1) {
    rsr.nindatm -= natm;
    rsr.npcsr -= old_npar;
    rsr.ncsr -= 1;
    rsr.nitcsr = s - 1;
    return false;
  }
  // npcsr shrinks by the parameters dropped. Example: form 4 going from 3 to 2 components lowers
  // it by 3.
  rsr.npcsr += block[at(word_npar)] - old_npar;
  return true;
}

}  // namespace trv::restraint_routines
