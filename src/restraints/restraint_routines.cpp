// The small shared routines of a model's restraint set (see
// restraint_routines.hpp).
#include "restraints/restraint_routines.hpp"

#include "modelio/check_routines.hpp"
#include "objects/restr_common.hpp"
#include "restraints/spline_restraints_module.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace trv::restraint_routines {

namespace {

// sqrt(RT / 2) with RT = 0.5900991 kcal/mol.
constexpr float sqrt_half_rt = 0.54318464f;

// Block word `w` (1-based) of a restraint.
int word(std::span<const int> block, int w) { return block[static_cast<std::size_t>(w - 1)]; }

// The modality of a restraint: the number of its Gaussians.
int modality(std::span<const int> block) { return word(block, word_modality); }

// The index of the Gaussian whose mean wins `better` over all earlier ones.
template <class Better>
int extreme_mean(std::span<const int> block, std::span<const float> params, Better better)
{
  const int n = modality(block);
  int best = 1;
  for (int k = 2; k <= n; ++k) {
    if (better(rmean1(k, block, params), rmean1(best, block, params))) best = k;
  }
  return best;
}

}  // namespace

// ---- Appending -------------------------------------------------------------------

void addone(restraints& rsr, std::span<const int> atoms, std::span<const float> params, int form, int modality,
            int feature, int group)
{
  const int natm = static_cast<int>(atoms.size()), npar = static_cast<int>(params.size());
  const bool two_features = form == form_binormal;
  // The restraint and block-word counters are raised before chk_rsr_space, while the parameter and
  // atom amounts are passed as extras and the counters for them are raised only after the copies
  // below, each starting at the old end plus one.
  rsr.ncsr += 1;
  rsr.npick += 1;
  const int block_start = rsr.nitcsr + 1;
  rsr.nitcsr += two_features ? 10 : 7;
  check_routines::chk_rsr_space(rsr, 1, npar, natm);

  const int i = rsr.ncsr;
  rsr.ispec(i) = block_start;
  rsr.indcsr(rsr.npick) = i;
  rsr.iatm(i) = rsr.nindatm + 1;
  // Atom indices are stored contiguously from iatm(i), so the restraint's atoms are read back as
  // natm entries from that start.
  if (natm > 0) std::copy(atoms.begin(), atoms.end(), &rsr.indatm(rsr.nindatm + 1));
  rsr.nindatm += natm;
  rsr.ipcsr(i) = rsr.npcsr + 1;
  if (npar > 0) std::copy(params.begin(), params.end(), &rsr.pcsr(rsr.npcsr + 1));
  rsr.npcsr += npar;

  int* block = &rsr.itcsr(block_start);
  // The first seven words are form, modality, feature, group, natm, npar and the feature count;
  // the last three are the second feature's triple. For example, form 9, modality 3 and feature f
  // give {9, 3, f, g, natm, npar, 2, 3, f, 4}, while any other form keeps only the first seven.
  const int words[] = {form, modality, feature, group, natm, npar, two_features ? 2 : 1, modality, feature, 4};
  std::copy_n(words, two_features ? 10 : 7, block);
}

int append_restraint(restraints& rsr, std::span<const int> block, std::span<const int> atoms,
                     std::span<const float> params, int nderiv)
{
  const int nblock = static_cast<int>(block.size()), natm = static_cast<int>(atoms.size());
  const int npar = static_cast<int>(params.size());
  rsr.ncsr += 1;
  rsr.nitcsr += nblock;
  check_routines::chk_rsr_space(rsr, 1, npar + nderiv, natm);
  const int i = rsr.ncsr;
  // The block begins right after the old end: with nitcsr 20 before the call and nblock 7, nitcsr
  // is now 27 and ispec(i) is 21.
  rsr.ispec(i) = rsr.nitcsr - nblock + 1;
  std::copy(block.begin(), block.end(), &rsr.itcsr(rsr.ispec(i)));
  rsr.iatm(i) = rsr.nindatm + 1;
  if (natm > 0) std::copy(atoms.begin(), atoms.end(), &rsr.indatm(rsr.nindatm + 1));
  rsr.nindatm += natm;
  rsr.ipcsr(i) = rsr.npcsr + 1;
  if (npar > 0) std::copy(params.begin(), params.end(), &rsr.pcsr(rsr.npcsr + 1));
  // Only npar values are copied, but the pool end moves by npar + nderiv, reserving the slots
  // after the values that tospl fills in place.
  rsr.npcsr += npar + nderiv;
  if (nderiv >= 1) {
    spline_restraints_module::tospl({&rsr.pcsr(rsr.ipcsr(i)), static_cast<std::size_t>(npar + nderiv)},
                                    {&rsr.itcsr(rsr.ispec(i)), static_cast<std::size_t>(nblock)});
  }
  return i;
}

void add_excluded_pair(restraints& rsr, int i, int j)
{
  rsr.nexcl += 1;
  if (rsr.nexcl > rsr.maxexcl) {
    // Capacity grows by half, by at least enough for the new count, and to at least 20: 100
    // becomes 150, and 0 becomes 20.
    rsr.maxexcl = std::max({rsr.maxexcl * 3 / 2, rsr.nexcl, 20});
    alloc_routines::amaxrestraints(rsr);
  }
  // Stored as (smaller, larger), so (7, 3) and (3, 7) give the same entry.
  rsr.iexcl(1, rsr.nexcl) = std::min(i, j);
  rsr.iexcl(2, rsr.nexcl) = std::max(i, j);
}

// ---- Lists and atoms ------------------------------------------------------------

void rmrsrs(std::span<int> list, int& n)
{
  // n is clamped to 0..list.size(), so a negative n empties the list and an overlong n reads no
  // further than the span.
  const auto used = list.first(static_cast<std::size_t>(std::clamp<long>(n, 0, static_cast<long>(list.size()))));
  // remove_if keeps the survivors in their order; the slots after them hold unspecified values.
  const auto kept = std::remove_if(used.begin(), used.end(), [](int v) { return v <= 0; });
  n = static_cast<int>(kept - used.begin());
}

int nselat(std::span<const int> atoms, std::span<const logical> selected, int natm_model)
{
  int count = 0;
  for (const int a : atoms) {
    if (a < 1 || a > natm_model) io_routines::wrtmsg_fail(596, "nselat", {.I = {a, natm_model}});
    if (selected[static_cast<std::size_t>(a - 1)]) ++count;
  }
  return count;
}

// ---- Integer blocks and Gaussians -----------------------------------------------

int get_multi_restraint_natm(std::span<const int> block, int k, int nfeat, int natm)
{
  // Feature k's triple occupies words 3k + 2 to 3k + 4 (words 8-10 for k = 2), and its third word
  // is the atom count.
  if (k >= 2) return word(block, 3 * k + 4);
  int rest = natm;
  for (int f = 2; f <= nfeat; ++f) rest -= word(block, 3 * f + 4);
  return rest;
}

float rmean1(int k, std::span<const int> block, std::span<const float> params)
{
  // The parameters are n weights, then n means, then n deviations, so with modality 3 the mean of
  // Gaussian 2 is at 0-based index 3 + 2 - 1 = 4.
  return params[static_cast<std::size_t>(modality(block) + k - 1)];
}

float rstdv1(int k, std::span<const int> block, std::span<const float> params)
{
  return params[static_cast<std::size_t>(2 * modality(block) + k - 1)];
}

int iming1(std::span<const int> block, std::span<const float> params)
{
  return extreme_mean(block, params, [](float a, float b) { return a < b; });
}

int imaxg1(std::span<const int> block, std::span<const float> params)
{
  return extreme_mean(block, params, [](float a, float b) { return a > b; });
}

// ---- Checks and conversions -----------------------------------------------------

int check_nphycns(std::string_view routine, std::string_view vector_name, int n)
{
  if (n == restr_common::nphycns) return 0;
  io_routines::wrtmsg(683, routine, {.I = {restr_common::nphycns, n}, .S = {vector_name}});
  return 1;
}

float for2st(float k)
{
  if (k < 1e-6f) {
    io_routines::wrtmsg(438, "for2st", {.R = {k}});
    return 1e10f;
  }
  // Computes sqrt(RT / 2) / sqrt(k) = sqrt(RT / 2k); for example, k = 1 gives 0.543.
  return sqrt_half_rt / std::sqrt(k);
}

float st2for(float sd)
{
  if (sd < 1e-6f) {
    io_routines::wrtmsg(437, "st2for", {.R = {sd}});
    return 1e-10f;
  }
  // Squaring sqrt(RT / 2) / sd gives RT / (2 sd^2); for example, sd = 0.5 gives r = 1.086 and a
  // force constant of 1.180.
  const float r = sqrt_half_rt / sd;
  return r * r;
}

int lnrdcrm(float scale, std::span<const float> depth, std::span<const float> radius, std::span<float> a,
            std::span<float> b, int n)
{
  const float root6_of_2 = std::pow(2.0f, 1.0f / 6.0f);
  const auto at = [n](int i, int j) { return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * n; };
  const auto positive = [&](int t) {
    const float d = depth[static_cast<std::size_t>(t - 1)];
    // Zero and negative depths pass; the first positive depth met stops the fill, and the entries
    // already written stay.
    if (!(d > 0.0f)) return false;
    io_routines::wrtmsg(275, "lnrdcrm", {.R = {d}});
    return true;
  };
  for (int i = 1; i <= n; ++i) {
    if (positive(i)) return 1;
    for (int j = i; j <= n; ++j) {
      if (positive(j)) return 1;
      // The summed radii are divided by 2^(1/6), and e is four times the geometric mean of the two
      // depths. Since both depths are at most 0, their product is non-negative.
      const float s = (radius[static_cast<std::size_t>(i - 1)] + radius[static_cast<std::size_t>(j - 1)]) / root6_of_2;
      const float e = 4.0f * std::sqrt(depth[static_cast<std::size_t>(i - 1)] * depth[static_cast<std::size_t>(j - 1)]);
      const float e12 = std::pow(e, 1.0f / 12.0f);
      // Storing s e^(1/12) and s e^(1/6) makes a^12 and b^6 carry scale^12 s^12 e and scale^6 s^6
      // e respectively. Both (i, j) and (j, i) are written to keep the tables symmetric.
      a[at(i, j)] = a[at(j, i)] = scale * s * e12;
      b[at(i, j)] = b[at(j, i)] = scale * s * e12 * e12;
    }
  }
  return 0;
}

// ---- Parameter tables -------------------------------------------------------------

int ifndprms(std::span<const FixedText<4>> names, const Array<FixedText<4>, 2>& table, int first, int last,
             name_match match)
{
  const int n = static_cast<int>(names.size());
  const auto matches = [&](int r, bool reversed) {
    for (int k = 1; k <= n; ++k) {
      // With reversed set, name k is compared against column n + 1 - k, so a query A B C D also
      // matches a row holding D C B A.
      const int column = reversed ? n + 1 - k : k;
      if (!match(table(column, r).padded(), names[static_cast<std::size_t>(k - 1)].padded())) return false;
    }
    return true;
  };
  for (int r = first; r <= last; ++r) {
    // Each row is tried forward before reversed, and the first row that matches either way is
    // returned.
    if (matches(r, false) || matches(r, true)) return r;
  }
  return 0;
}

// ---- Residue separations -----------------------------------------------------------

bool covalent_dist_pept(int i, int j, int min, int max)
{
  const int d = std::abs(i - j);
  return d >= min && d <= max;
}

bool covalent_dist_pept_sign(int i, int j, bool is_signed, int min, int max)
{
  // With is_signed, i must exceed j by min to max: i = 5 and j = 3 pass for [1, 2], but i = 3 and
  // j = 5 do not.
  const int d = is_signed ? i - j : std::abs(i - j);
  return d >= min && d <= max;
}

bool covalent_dist_ss(int i, int j, int min, int max, std::span<const int> bridges)
{
  int shortest = std::abs(i - j);
  // Bridges are read in pairs, so an odd last entry is ignored.
  for (std::size_t p = 0; p + 1 < bridges.size(); p += 2) {
    const int a = bridges[p], b = bridges[p + 1];
    // A route through a bridge walks to one end, crosses in one step and walks from the other end,
    // and both orientations are tried. For example, i = 2, j = 40 and bridge (5, 38) give 3 + 2 +
    // 1 = 6, against 38 directly.
    shortest = std::min({shortest, std::abs(i - a) + std::abs(j - b) + 1, std::abs(i - b) + std::abs(j - a) + 1});
  }
  return shortest >= min && shortest <= max;
}

}  // namespace trv::restraint_routines
