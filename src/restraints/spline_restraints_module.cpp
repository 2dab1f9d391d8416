// Spline restraint precomputation (see spline_restraints_module.hpp).
#include "restraints/spline_restraints_module.hpp"

#include "energy/e_spline_module.hpp"
#include "energy/objective_function_routines.hpp"
#include "energy/objective_terms.hpp"
#include "modelio/check_routines.hpp"
#include "modelio/selection_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/array.hpp"
#include "objects/memory_array.hpp"
#include "objects/restr_common.hpp"
#include "objects/selections.hpp"
#include "objects/user_features.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace trv::spline_restraints_module {

namespace es = e_spline_module;

namespace {

// The routine name passed to the allocator with each of the two work arrays of precalc_ndspline.
constexpr std::string_view routine = "precalc_ndspline";

// Field k (1-based) of the block.
int field(std::span<const int> block, std::size_t k)
{
  // Fields are numbered from 1, as in the block layout, and a k outside 1..size is an internal
  // error instead of a read past the block.
  TRV_ASSERT(k >= 1 && k <= block.size(), "spline_restraints");
  return block[k - 1];
}

// A multi-dimensional grid: points per dimension, strides, total.
struct grid {
  // Entry k (from 0) describes dimension k + 1. Its stride is the product of the point counts of
  // all earlier dimensions, so dimension 1 varies fastest.
  std::vector<std::int64_t> npts, stride;
  // Starts at 1 so that the first stride is 1 and the running product ends as the point total.
  std::int64_t ntot = 1;
};

grid read_grid(int ndim, std::span<const int> block)
{
  grid g;
  for (int k = 1; k <= ndim; ++k) {
    // Dimension 1 reads field 2, and dimension k >= 2 reads field 3k + 2. For example, k = 2 reads
    // field 8 and k = 3 reads field 11.
    const int n = field(block, k == 1 ? 2 : 3 * static_cast<std::size_t>(k) + 2);
    // The stride is recorded before this dimension's count is multiplied in. With 4 and 5 points,
    // the strides are 1 and 4 and ntot is 20.
    g.stride.push_back(g.ntot);
    // Negative counts become 0, which makes ntot 0, so precalc_ndspline returns without fitting
    // anything.
    g.npts.push_back(std::max(n, 0));
    g.ntot = std::min<std::int64_t>(g.ntot * std::max(n, 0), INT32_MAX);  // no product can overflow
  }
  return g;
}

}  // namespace

// Dispatches on field 7: two or more dimensions go to precalc_ndspline, and anything else is
// fitted as one line of n values after the six-word header.
void tospl(std::span<float> params, std::span<int> block)
{
  const int ndim = field(block, 7);
  if (ndim >= 2) {
    precalc_ndspline(ndim, params, block);
  } else {
    // n comes from field 2, clamped at 0. The values start at index 6 and their second derivatives
    // at 6 + n, so 6 + 2n words are required.
    const auto n = static_cast<std::size_t>(std::max(field(block, 2), 0));
    TRV_ASSERT(6 + 2 * n <= params.size(), "spline_restraints");
    const std::span<const float> y = params.subspan(6, n);
    const std::span<float> y2 = params.subspan(6 + n, n);
    // Header words 0 to 3 are the kind, the lower end, the upper end and the spacing. The kind is
    // handed unchanged to mkspline and dsplint.
    const float kind = params[0], xlow = params[1], xup = params[2], h = params[3];
    es::mkspline(kind, h, y, y2);
    // Both points lie in the range: the slopes given for outside it are not used.
    params[4] = es::dsplint(kind, y, y2, xlow, xlow, xup, h, 0.0f, 0.0f);
    params[5] = es::dsplint(kind, y, y2, xup, xlow, xup, h, 0.0f, 0.0f);
  }
  // Field 6 (index 5) records the parameter count, in the one-dimension case and the
  // many-dimension case alike.
  block[5] = static_cast<int>(params.size());
}

// For every grid point and every dimension along which that point begins a line, fits a
// one-dimensional spline to that line and scatters its second derivatives into the dimension's
// table.
void precalc_ndspline(int ndim, std::span<float> params, std::span<const int> block)
{
  const grid g = read_grid(ndim, block);
  const auto ndim_z = static_cast<std::size_t>(ndim);
  const auto ntot = static_cast<std::size_t>(g.ntot);
  // The whole layout is checked before any write. Two dimensions of 4 and 5 points need 12 + 3 *
  // 20 = 72 words.
  TRV_ASSERT(6 * ndim_z + (ndim_z + 1) * ntot <= params.size(), "spline_restraints");
  // An empty grid has no lines to fit and needs no work arrays.
  if (ntot == 0) return;

  // Both work arrays are sized to the longest dimension, so a line in any direction fits in their
  // first n elements.
  const auto longest = static_cast<std::int32_t>(*std::max_element(g.npts.begin(), g.npts.end()));
  Array<float, 1> pnts, deriv;
  memory_array::alloc1real(pnts, 1, longest, false, routine, "pnts");
  memory_array::alloc1real(deriv, 1, longest, false, routine, "deriv");

  const std::span<const float> values = params.subspan(6 * ndim_z, ntot);
  for (std::size_t p = 0; p < ntot; ++p) {
    for (std::size_t k = 0; k < ndim_z; ++k) {
      const auto n = static_cast<std::size_t>(g.npts[k]), stride = static_cast<std::size_t>(g.stride[k]);
      if ((p / stride) % n != 0) continue;  // p is not the first point of its line along k
      const std::span<float> line = pnts.elements().first(n), second = deriv.elements().first(n);
      // The values are gathered with the dimension's stride, because a line is contiguous only
      // along dimension 1.
      for (std::size_t j = 0; j < n; ++j) line[j] = values[p + j * stride];
      // Each dimension's own header supplies the kind (word 6k) and the spacing (word 6k + 3).
      es::mkspline(params[6 * k], params[6 * k + 3], line, second);
      // Table k (from 0) starts at 6 ndim + (k + 1) ntot and uses the same point indexing as the
      // values.
      float* table = params.data() + 6 * ndim_z + (k + 1) * ntot;
      for (std::size_t j = 0; j < n; ++j) table[p + j * stride] = second[j];
    }
  }
}

// ---- Conversion to splines ----------------------------------------------------------

namespace {

namespace rr = restraint_routines;
namespace ofr = objective_function_routines;

// Form numbers compared with the first block field.
constexpr int form_harmonic = 3, form_gauss = 4, form_binormal = 9, form_spline = 10;
// The feature type whose range rsrrng clips at 0.
constexpr int feature_distance = 1;
constexpr float half_turn = 3.1415927f;

// The plot files written so far in this process.
int plot_files = 0;

// Message 406 naming the setting, and failure.
[[noreturn]] void refuse_setting(std::string_view routine, std::string_view setting, float value)
{
  // The setting's name is passed as the string argument and the offending value as the real one.
  io_routines::wrtmsg_fail(406, routine, {.R = {value}, .S = {setting}});
}

// The settings every conversion needs, whatever the restraint.
void check_settings(const grid_settings& grid, std::string_view routine)
{
  // The tests are negated so that NaN is refused as well, since every comparison with NaN is
  // false.
  if (!(std::isfinite(grid.dx) && grid.dx > 0.0f)) refuse_setting(routine, "spline_step", grid.dx);
  if (!(std::isfinite(grid.s) && grid.s >= 0.0f)) refuse_setting(routine, "spline_spread", grid.s);
  // m only raises the computed count, so it needs no lower bound here.
  if (grid.m > max_grid_points) refuse_setting(routine, "spline_min_grid", static_cast<float>(grid.m));
}

// The number of points of the grid over [low, high].
int grid_points(float low, float high, const grid_settings& grid, std::string_view routine)
{
  if (!std::isfinite(low)) refuse_setting(routine, "spline range low end", low);
  // high must be finite and not below low. An equal pair gives steps = 2, so a two-point grid
  // unless m is larger.
  if (!(std::isfinite(high) && low <= high)) refuse_setting(routine, "spline range high end", high);
  // The quotient is tested before it becomes an integer: it may be huge or
  // infinite.
  const float steps = (high - low) / grid.dx + 2.0f;
  // The negated test also refuses NaN. Comparing as a float before the cast keeps an out-of-range
  // value from being converted to an integer.
  if (!(steps <= static_cast<float>(max_grid_points))) refuse_setting(routine, "spline grid size", steps);
  // steps is truncated and m wins if it is larger. For example, low 0, high 1 and dx 0.25 give 1 /
  // 0.25 + 2 = 6 points.
  const std::int64_t n = std::max<std::int64_t>(grid.m, static_cast<std::int64_t>(steps));
  // This bounds the final count to 2..max_grid_points, so the int cast below is exact.
  if (n < 2 || n > max_grid_points) refuse_setting(routine, "spline grid size", static_cast<float>(n));
  return static_cast<int>(n);
}

// Refuses a restraint whose parameter list is shorter than its form reads
// (547 under `routine`): a one-feature spline reads 6 + 2n.
void check_parameter_count(int i, std::span<const int> block, std::span<const float> params, std::string_view routine)
{
  // A spline reads 6 + 2n words for its modality n (the second field, clamped at 0), while other
  // forms take the dispatch's own minimum.
  const std::int64_t least =
      block[0] == form_spline ? 6 + 2 * std::int64_t{std::max(block[1], 0)} : ofr::least_parameters(block[0], block[1]);
  if (static_cast<std::int64_t>(params.size()) >= least) return;
  // Message 547 gets the restraint, its form, its modality, the list length and the required
  // count, clipped to int.
  io_routines::wrtmsg_fail(547, routine,
                           {.I = {i, block[0], block[1], static_cast<int>(params.size()),
                                  static_cast<int>(std::min<std::int64_t>(least, INT32_MAX))}});
}

// The energy of the restraint at feature value x, scale 1.
float energy_at(float x, std::span<const int> block, std::span<const float> params, const energy_data& ed)
{
  int ierr = 0;
  // Evaluates the form dispatch at scale 1 on the single feature value x, and a nonzero status
  // becomes a failure.
  const float e = ofr::featpdf(1.0f, std::span<const float>(&x, 1), block, params, ed, ierr);
  if (ierr != 0) fail();
  return e;
}

// Fortran-style fixed-point field: all "*" when the number does not fit.
std::string fixed_field(float value, int width, int decimals)
{
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%*.*f", width, decimals, static_cast<double>(value));
  // snprintf returns the length the full text would need, so a value that is too wide fills the
  // field with asterisks. For example, 123456.0 with 5 decimals needs 12 characters, more than the
  // width of 10.
  if (length < 0 || length > width) return std::string(static_cast<std::size_t>(width), '*');
  return text;
}

// One plot line: i in 4 columns, then each value in 10 columns, 5 decimals.
std::string plot_line(int i, std::initializer_list<float> values)
{
  std::string line = string_routines::i_str(i, 4);
  for (const float v : values) line += fixed_field(v, 10, 5);
  return line;
}

// Writes one plot line without its trailing blanks.
void write_line(trv_file* fh, const std::string& line)
{
  // For an all-blank line, find_last_not_of gives npos, and npos + 1 wraps to 0, so the line is
  // written empty.
  io_routines::writelinef(fh, std::string_view(line).substr(0, line.find_last_not_of(' ') + 1));
}

// The name spl.<kind><counter><0001>.
std::string plot_name(std::string_view kind, int counter)
{
  FixedText<64> name(std::string_view("DEFAULT"));
  io_routines::gennam2("spl.", kind, kind, counter, 1, name, "");
  return std::string(name.view());
}

}  // namespace

// The tests run in the order of the range rule: binormal first, then an angular feature, which
// overrides every remaining form, then the form itself.
std::array<float, 2> rsrrng(std::span<const int> block, std::span<const float> params, float s)
{
  constexpr std::string_view routine = "rsrrng";
  const int form = block[0], type = block[2];
  if (form == form_binormal) io_routines::wrtmsg_fail(407, routine, {.I = {2}});
  int ierr = 0;
  const bool angular = check_routines::isangle(type, ierr);
  if (ierr != 0) fail();
  // Any angular feature gets the full turn, whatever its form.
  if (angular) return {-half_turn, half_turn};
  float low = 0.0f, high = 0.0f;
  switch (form) {
  case form_harmonic:
    // params[0] is the mean and params[1] the standard deviation. Mean 3, sd 0.5 and s 4 give [1,
    // 5].
    low = params[0] - s * params[1];
    high = params[0] + s * params[1];
    break;
  case form_gauss: {
    // The Gaussians with the smallest and the largest mean bound the range, each widened by s of
    // its own standard deviations.
    const int a = rr::iming1(block, params), b = rr::imaxg1(block, params);
    low = rr::rmean1(a, block, params) - s * rr::rstdv1(a, block, params);
    high = rr::rmean1(b, block, params) + s * rr::rstdv1(b, block, params);
    break;
  }
  // A spline returns its own ends directly, so the distance clip below does not apply to it.
  case form_spline: return {params[1], params[2]};
  // These form numbers have no range and are refused with 202.
  case 1: case 2: case 5: case 6: case 7: case 8: io_routines::wrtmsg_fail(202, routine);
  default: {
    // Any other form goes to the user range callback after the feature-count check, and a nonzero
    // callback status fails.
    const int nfeat = form_support::feature_count(block);
    if (nfeat > 1) io_routines::wrtmsg_fail(407, routine, {.I = {nfeat}});
    if (user_form_get_range_(block, type, block[1], params, s, low, high) != 0) fail();
    return {low, high};
  }
  }
  // A distance range is clipped below at 0, so [-1, 5] becomes [0, 5].
  if (type == feature_distance) low = std::max(low, 0.0f);
  return {low, high};
}

// Checks the settings and the parameter count, finds the range, samples the energy at n points and
// fits an open spline to the samples.
tabulation crspline(int i, const restraints& rsr, const energy_data& ed, const grid_settings& grid,
                    std::string_view routine)
{
  const int s = rsr.ispec(i);
  const std::span<const int> block = ofr::get_restraint_block(rsr, i, s);
  const std::span<const float> params = ofr::get_restraint_param(rsr, i, s);
  check_settings(grid, routine);
  check_parameter_count(i, block, params, routine);
  const auto [low, high] = rsrrng(block, params, grid.s);
  // One feature value stands for the restraint's energy only with one feature.
  const int nfeat = form_support::feature_count(block);
  // The refusal is reported under the rsrrng name, the same as the range rule's own refusal of
  // several features.
  if (nfeat > 1) io_routines::wrtmsg_fail(407, "rsrrng", {.I = {nfeat}});

  tabulation t;
  t.n = grid_points(low, high, grid, routine);
  t.low = low;
  // high is rebuilt from the grid, so the tabulated span can pass the range. With low 0, high 1
  // and dx 0.25, n is 6 and high becomes 1.25.
  t.high = low + static_cast<float>(t.n - 1) * grid.dx;
  const auto n = static_cast<std::size_t>(t.n);
  t.params.assign(6 + 2 * n, 0.0f);
  // Kind 1, which is positive, makes the spline open.
  t.params[0] = 1.0f;
  const std::span<float> y = std::span<float>(t.params).subspan(6, n), y2 = std::span<float>(t.params).subspan(6 + n, n);
  float x = low;
  // x advances by repeated addition, as in the plot file, so the last x may differ from t.high by
  // rounding.
  for (std::size_t k = 0; k < n; ++k) {
    y[k] = energy_at(x, block, params, ed);
    x += grid.dx;
  }
  e_spline_module::mkspline(1.0f, grid.dx, y, y2);
  t.params[1] = t.low;
  t.params[2] = t.high;
  t.params[3] = grid.dx;
  // Both points lie in the range: the end slopes passed are not used.
  t.params[4] = e_spline_module::dsplint(1.0f, y, y2, t.low, t.low, t.high, grid.dx, 0.0f, 0.0f);
  t.params[5] = e_spline_module::dsplint(1.0f, y, y2, t.high, t.low, t.high, grid.dx, 0.0f, 0.0f);
  return t;
}

// The last restraint's parameters must end the pool, so the new list can replace them in place
// while the pool length changes.
void splinelast(restraints& rsr, const energy_data& ed, const grid_settings& grid)
{
  const int last = rsr.ncsr;
  TRV_ASSERT(last >= 1, "spline_restraints");
  // The spline is built from the current parameters before anything is written, so a failure here
  // leaves the set untouched.
  const tabulation t = crspline(last, rsr, ed, grid, "splinelast");
  const int start = rsr.ispec(last);
  const int old_count = rsr.itcsr(start + 5), first = rsr.ipcsr(last);
  TRV_ASSERT(first + old_count - 1 == rsr.npcsr, "spline_restraints");  // its parameters end the pool
  const int count = static_cast<int>(t.params.size());
  // For example, a pool of 100 holding an old list of 10 that is replaced by 26 words has a new
  // length of 116.
  const std::int64_t length = std::int64_t{rsr.npcsr} - old_count + count;
  if (length > rsr.maxpcsr) {
    // The capacity becomes the largest of length + 20, 1000 and twice the old capacity, capped at
    // INT32_MAX. A capacity of 500 and a length of 600 give 1000.
    rsr.maxpcsr = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::max({length + 20, std::int64_t{1000}, 2 * std::int64_t{rsr.maxpcsr}}), INT32_MAX));
    alloc_routines::amaxrestraints(rsr);
  }
  // first is the 1-based start of the old list, and pcsr is read after any reallocation above.
  std::copy(t.params.begin(), t.params.end(), &rsr.pcsr(first));
  rsr.npcsr = static_cast<std::int32_t>(length);
  // Only the form, the modality and the parameter count in field 6 change; the atom, feature type
  // and group fields keep their values.
  rsr.itcsr(start) = form_spline;
  rsr.itcsr(start + 1) = t.n;
  rsr.itcsr(start + 5) = count;
}

// The last restraint of the set must be the spline made from r, because the second file compares
// r's energy with it.
void write_spline_plot(const model& mdl, int r, const tabulation& grid, float dx, const libraries& libs,
                       const energy_data& ed)
{
  const restraints& rsr = mdl.rsr;
  // The counter is incremented first, so the first plot of the process uses 1.
  const int counter = ++plot_files;
  const int s = rsr.ispec(r);
  const std::span<const int> block = ofr::get_restraint_block(rsr, r, s);
  const std::span<const int> atoms = ofr::get_restraint_atoms(rsr, r, s);
  const std::span<const float> params = ofr::get_restraint_param(rsr, r, s);
  const int spline = rsr.ncsr, ss = rsr.ispec(spline);
  const std::span<const int> spline_block = ofr::get_restraint_block(rsr, spline, ss);
  const std::span<const float> spline_params = ofr::get_restraint_param(rsr, spline, ss);

  // A missing atom reads as 0. The residue comes from the second atom, or from the first when
  // there is no second.
  const int first = atoms.empty() ? 0 : atoms[0], second = atoms.size() >= 2 ? atoms[1] : 0;
  const int named = second > 0 ? second : first;
  std::string residue(4, ' ');
  // An atom or residue number out of range leaves four blanks as the residue name.
  if (named >= 1 && named <= mdl.cd.natmtot) {
    const int res = mdl.cd.iresatm(named);
    if (res >= 1 && res <= mdl.seq.nres) residue = std::string(atom_residue_routines::int2crm(mdl.seq.irestyp(res), libs).view());
  }
  std::string caption = "#CAPTION_TEXT ";
  for (const int v : {r, block[0], block[1], block[2], block[3]}) caption += string_routines::i_str(v, 4);
  caption += " " + string_routines::i_str(first, 5) + string_routines::i_str(second, 5) + " " + residue;

  OpenFile table(plot_name("S", counter), "w");
  write_line(table, caption);
  float x = grid.low;
  for (int i = 1; i <= grid.n; ++i) {
    write_line(table, plot_line(i, {x, energy_at(x, block, params, ed)}));
    x += dx;
  }
  table.close();

  OpenFile fine(plot_name("I", counter), "w");
  // 200 points make 199 steps, so x reaches high on the last line, apart from rounding.
  const float step = (grid.high - grid.low) / 199.0f;
  x = grid.low;
  for (int i = 1; i <= 200; ++i) {
    // The source and the spline are evaluated at the same x, so their energies can be compared
    // line by line.
    write_line(fine, plot_line(i, {x, energy_at(x, block, params, ed), energy_at(x, spline_block, spline_params, ed)}));
    x += step;
  }
  fine.close();
}

int plot_counter() { return plot_files; }

// Prepares the evaluation once, then walks the picked list as it stood on entry. The splines
// appended beyond it are not revisited.
void spline_restraints(model& mdl, energy_data& ed, const libraries& libs, std::string_view output,
                       const grid_settings& grid, std::span<const int, 3> triple)
{
  constexpr std::string_view routine = "spline_restraints";
  atom_residue_routines::require_model(mdl, routine);
  optvar out;
  optvar_routines::read_optvar("SPLINE", output, out, "OUTPUT", true, true);
  const bool plots = optvar_routines::have_opt(out, "SPLINE");
  // Settings are checked before any restraint changes, so a bad setting leaves the set intact.
  check_settings(grid, routine);
  {
    energy_selection none;
    selection_routines::new_energy_selection(mdl, {}, none);
    // A negative group count yields an empty scale list instead of a huge size.
    const std::vector<float> scales(static_cast<std::size_t>(std::max(restr_common::nphycns, 0)), 1.0f);
    try {
      // The empty selection is freed on both the normal path and the exception path.
      ofr::preppdf(mdl, none, ed, libs, scales);
    } catch (...) {
      selection_routines::free_energy_selection(none);
      throw;
    }
    selection_routines::free_energy_selection(none);
  }

  restraints& rsr = mdl.rsr;
  const int picked = rsr.npick;
  int converted = 0;
  // Converted sources leave 0 in the picked list; it is compacted on every
  // way out, so no evaluation meets such an entry.
  const auto compact = [&] { rr::rmrsrs(rsr.indcsr.elements().first(static_cast<std::size_t>(rsr.npick)), rsr.npick); };
  try {
    for (int k = 1; k <= picked; ++k) {
      const int r = rsr.indcsr(k);
      if (r < 1 || r > rsr.ncsr) io_routines::wrtmsg_fail(565, routine, {.I = {rsr.ncsr, picked, k, r}});
      const int s = rsr.ispec(r);
      const int form = rsr.itcsr(s), type = rsr.itcsr(s + 2), group = rsr.itcsr(s + 3);
      // The match uses the form, the first feature type and the group from the restraint's integer
      // block.
      if (form != triple[0] || type != triple[1] || group != triple[2]) continue;
      ++converted;
      // Tabulation comes before the entry is cleared, so a failing restraint stays picked.
      const tabulation t = crspline(r, rsr, ed, grid);
      rsr.indcsr(k) = 0;
      const std::span<const int> atoms = ofr::get_restraint_atoms(rsr, r, s);
      // The spline keeps the source's atoms, feature type and group, and its modality is the grid
      // size n.
      my_addone(rsr, atoms, t.params, form_spline, t.n, type, group);
      if (plots) write_spline_plot(mdl, r, t, grid.dx, libs, ed);
    }
  } catch (...) {
    compact();
    throw;
  }
  io_routines::wrtmsg(463, routine, {.I = {converted}});
  compact();
  // Each conversion clears one entry and appends one picked spline, so the compacted count must
  // equal the count on entry; 247 reports a mismatch.
  if (rsr.npick != picked) io_routines::wrtmsg_fail(247, routine, {.I = {rsr.npick, picked}});
}

void my_addone(restraints& rsr, std::span<const int> atoms, std::span<const float> params, int form, int modality,
               int feature, int group)
{
  // Copies: appending may move the pools the caller's views point into.
  const std::vector<int> own_atoms(atoms.begin(), atoms.end());
  const std::vector<float> own_params(params.begin(), params.end());
  rr::addone(rsr, own_atoms, own_params, form, modality, feature, group);
}

float xline(float a, float b, int n, int i)
{
  // For a 0, b 1 and n 5, i = 1 gives 0 and i = 5 gives 1, in steps of 0.25.
  return a + (b - a) / static_cast<float>(n - 1) * static_cast<float>(i - 1);
}

}  // namespace trv::spline_restraints_module
