// Listings of the violated restraints (see energy_module.hpp).
#include "energy/energy_module.hpp"

#include "energy/objective_function_routines.hpp"
#include "energy/objective_terms.hpp"
#include "energy/violations_routines.hpp"
#include "features/features_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_group_restraints.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/resnum_text.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace trv::energy_module {
namespace {

namespace ff = format_fields;
namespace ofr = objective_function_routines;
namespace vr = violations_routines;

// Lists, for each physical restraint group, the restraints whose relative violation exceeds that
// group's cut. The detailed form (wrt_viol_long) writes a block of labelled lines per restraint;
// the short form (wrt_viol_short) writes one line per feature. wrt_restraints builds one
// listing_walk per group and passes it to wrt_restraints_phytyp. That function walks the picked
// restraints, then the per-atom class term, then restraints built from the pair list, sending each
// through wrt_restraint, which computes the feature values and applies the violation test. The
// walk carries the running number and scratch buffers reused between restraints. Any nonzero error
// code ends the listing through fail(). These constants are the groups that start the
// built-on-the-fly loops.
constexpr int listing_sphere = 5, listing_lennard = 6, listing_coulomb = 7, listing_pairs = 31, listing_atoms = 32;

// Called right after every feature, violation or energy routine, so nothing more is written once
// one of them reports an error.
void listing_stop_on(int ierr)
{
  if (ierr != 0) fail();
}

// A 1-based window of count entries starting at entry first, or an empty span when count is not
// positive or the window would run past the pool. Callers test for emptiness instead of indexing.
// Example: on a pool of 4, first 3 with count 2 gives entries 3 and 4, while count 3 gives an
// empty span.
template <class T>
std::span<const T> listing_window(const Array<T, 1>& pool, int first, int count)
{
  // The end is computed in 64 bits so that a large count cannot overflow before the comparison.
  if (count <= 0 || first < 1 || first - 1 + static_cast<std::int64_t>(count) > pool.count()) return {};
  return {pool.data() + (first - 1), static_cast<std::size_t>(count)};
}

// One restraint handed to the examination.
struct listed_restraint {
  // The integer header, read by position: [0] the form, [1] the number of components (the
  // periodicity for form 7), [2] the feature type, [3] the group, [5] the parameter count for
  // class restraints, and [6] the number of features, where values below 1 are treated as 1.
  std::span<const int> block;
  std::span<const int> atoms;
  std::span<const float> params;
  int icsr = 0;       // index in the restraint set, 0 when made on the fly
  int selection = 0;  // position in the list walked
};

// What one group's listing reads, and its running number.
struct listing_walk {
  bool detailed;
  int group;
  // Threshold handed to violrsr; only restraints reported as violated beyond it are listed.
  float cut;
  std::string_view name;  // 40 characters
  model& mdl;
  const energy_data& ed;
  const libraries& libs;
  // Number printed in the short form's first column; 0 means the current loop has not yet written
  // its header.
  int running = 0;
  // Scratch buffers reused across restraints: the feature values, the local-minimum means and the
  // best values, each indexed by feature.
  std::vector<float> values, restr, best;
};

// Each value goes into a 9-wide field with 4 decimals plus a blank, so the columns line up across
// the labelled lines.
std::string reals(std::initializer_list<float> values)
{
  std::string s;
  for (const float v : values) s += ff::fixed(v, 9, 4) + " ";
  return s;
}

void value_line(std::string_view label, const std::string& values)
{
  log_routines::logout("   " + std::string(label) + values);
}

// ---- The long listing ---------------------------------------------------------------------

float angle_if(bool angular, float rad) { return angular ? algebra_routines::degrees(rad) : rad; }
// Standard deviations of angular features go through degrees2 instead of degrees; non-angular
// values are returned unchanged.
float spread_if(bool angular, float rad) { return angular ? algebra_routines::degrees2(rad) : rad; }

void long_header(const listing_walk& w, const listed_restraint& r)
{
  const model& mdl = w.mdl;
  const int natm = mdl.cd.natm;
  // The atom-type table is viewed over natm entries, with a negative natm treated as 0.
  const std::span<const int> types(mdl.iatttyp.data(), static_cast<std::size_t>(std::max(natm, 0)));
  std::string indices, iupac, charmm, residues, numbers;
  for (const int a : r.atoms) {
    indices += ff::integer(a, 9) + " ";
    const bool real = a >= 1 && a <= mdl.cd.natmtot && a <= mdl.cd.atmnam.count();
    iupac += ff::text(real ? std::string(mdl.cd.atmnam(a).view()) : std::string(), 9) + " ";
    charmm += ff::text(atom_residue_routines::atmchm(a, natm, types, w.libs).view(), 9) + " ";
    const int res = real ? mdl.cd.iresatm(a) : 0;
    const bool in_model = res >= 1 && res <= mdl.seq.nres;
    residues +=
        ff::text(atom_residue_routines::int2crm(in_model ? mdl.seq.irestyp(res) : 0, w.libs).view(), 9) + " ";
    FixedText<20> id;
    if (in_model) {
      const std::string_view code = mdl.cd.inscode(res).view();
      // An empty insertion code is passed as a blank.
      num_inscode_to_resid_(mdl.cd.resnum(res), code.empty() ? ' ' : code[0], id);
    }
    // Only the first 9 of the 20 characters of the residue id are shown. The id stays as
    // constructed when the residue is outside the model.
    numbers += std::string(std::string_view(id.data(), 9)) + " ";
  }
  log_routines::logout("\n   Csr, sel indices: " + ff::integer(r.icsr, 9) + " " + ff::integer(r.selection, 9) + " " +
                       std::string(w.name));
  value_line("Atom indices : ", indices);
  value_line("IUPAC atoms  : ", iupac);
  value_line("CHARMM atoms : ", charmm);
  value_line("Residue names: ", residues);
  value_line("Residue numbs: ", numbers);
}

// Converts params[first-1 + k*step] with st2for for k = 0..count-1, where first is 1-based.
// Example: first 7, count 2, step 2 reads 0-based entries 6 and 8.
std::string force_constants(std::span<const float> params, int first, int count, int step)
{
  std::string s;
  for (int k = 0; k < count; ++k)
    s += reals({restraint_routines::st2for(params[static_cast<std::size_t>(first - 1 + k * step)])});
  return s;
}

// Uses the same indexing as force_constants; spread selects spread_if over angle_if, and both
// leave values unchanged unless angular is true.
std::string param_list(std::span<const float> params, int first, int count, int step, bool angular, bool spread)
{
  std::string s;
  for (int k = 0; k < count; ++k) {
    const float p = params[static_cast<std::size_t>(first - 1 + k * step)];
    s += reals({spread ? spread_if(angular, p) : angle_if(angular, p)});
  }
  return s;
}

// Writes the detailed block for one violated restraint: the header, then the lines chosen by the
// form b[0]. Parameter layouts read here: forms 1 to 3 keep the bound or mean in p[0] and the
// deviation in p[1]. Form 4 holds n weights, n means, then n deviations. Form 9 holds n weights,
// 2n interleaved means from n+1, 2n interleaved deviations from 3n+1, and n correlations from
// 5n+1.
void wrt_viol_long(listing_walk& w, const listed_restraint& r, std::span<const float> values)
{
  const std::span<const int> b = r.block;
  int ierr = 0;
  // The feature type is checked before anything is written, so an unknown type fails without
  // leaving a partial block.
  const bool a = check_routines::isangle(b[2], ierr);
  listing_stop_on(ierr);
  long_header(w, r);
  // The energy is evaluated once with unit weight and printed followed by that weight of 1.0.
  const float e = ofr::featpdf(1.0f, values, b, r.params, w.ed, ierr);
  listing_stop_on(ierr);
  const std::span<const float> p = r.params;
  const int n = b[1];
  const float x1 = values[0];
  const auto feature_line = [&] { value_line("Feature, Ener: ", reals({angle_if(a, x1), e, 1.0f})); };
  // Evaluated only for the forms that print it, with its error checked on each call.
  const auto rvmin = [&] {
    const float v = vr::rvmin(b, values, p, w.ed, ierr);
    listing_stop_on(ierr);
    return v;
  };
  switch (b[0]) {
  case 1:
  case 2:
  case 3: {
    const char* first = b[0] == 1 ? (a ? "Lower bound o: " : "Lower bound  : ")
                        : b[0] == 2 ? (a ? "Upper bound o: " : "Upper bound  : ")
                                    : (a ? "Mean [o]     : " : "Mean         : ");
    value_line(first, reals({angle_if(a, p[0])}));
    value_line(a ? "Stand dev [o]: " : "Stand dev    : ", reals({spread_if(a, p[1])}));
    // For these forms the force constant is derived from the deviation p[1] through st2for.
    value_line(a ? "Force cns [r]: " : "Force cns    : ", reals({restraint_routines::st2for(p[1])}));
    value_line("Rel.violation: ", reals({rvmin()}));
    feature_line();
    break;
  }
  case 4: {
    value_line("Weights      : ", param_list(p, 1, n, 1, false, false));
    value_line(a ? "Means [o]    : " : "Means        : ", param_list(p, n + 1, n, 1, a, false));
    value_line(a ? "Stand devs o : " : "Stand devs   : ", param_list(p, 2 * n + 1, n, 1, a, true));
    value_line("Force cns [r]: ", force_constants(p, 2 * n + 1, n, 1));
    std::string rv;
    for (int i = 1; i <= n; ++i) {
      // Each component i gets its own relative violation, so this line has n values, like the
      // other per-component lines.
      rv += reals({vr::rvmin_multigauss_i(i, b, values, p, ierr)});
      listing_stop_on(ierr);
    }
    value_line("Rel.violation: ", rv);
    feature_line();
    break;
  }
  case 5: {
    // Both derived values come from A = p[0] and B = p[1]. Example: A = 2 and B = 2 give eps =
    // 0.25 and 4 eps = 1, so rho = 2.
    const float eps = 0.25f * std::pow(p[1] / p[0], 12.0f);
    const float rho = p[0] / std::pow(4.0f * eps, 1.0f / 12.0f);
    float ref[2] = {};
    vr::rsrmin(b, values, p, w.ed, ref, ierr);
    listing_stop_on(ierr);
    const float v = vr::vmin(b, values, p, w.ed, ierr);
    listing_stop_on(ierr);
    log_routines::logout("   A, B                     : " + reals({p[0], p[1]}));
    log_routines::logout("   Eps, rho(E=0)            : " + reals({eps, rho}));
    log_routines::logout("   Best distance, difference: " + reals({ref[0], v}));
    log_routines::logout("   Distance, Energy         : " + reals({x1, e, 1.0f}));
    break;
  }
  // Form 6 keeps the two charges in p[0] and p[1]; the dielectric constant comes from the energy
  // data, not from the restraint.
  case 6:
    log_routines::logout("   Charges 1 and 2             : " + reals({p[0], p[1]}));
    log_routines::logout("   Relative dielectric const   : " + reals({w.ed.relative_dielectric}));
    log_routines::logout("   Distance, Energy            : " + reals({x1, e, 1.0f}));
    break;
  case 7: {
    float ref[2] = {};
    vr::rsrmin(b, values, p, w.ed, ref, ierr);
    listing_stop_on(ierr);
    const float v = vr::vmin(b, values, p, w.ed, ierr);
    listing_stop_on(ierr);
    // Form 7 prints its periodicity from b[1], and its force constant p[1] is printed as stored,
    // without st2for.
    value_line("Periodicity  : ", ff::integer(n, 4) + " ");
    value_line(a ? "Phase [o]    : " : "Phase        : ", reals({angle_if(a, p[0])}));
    value_line("Force cns [r]: ", reals({p[1]}));
    value_line("Ngh. minimum : ", reals({angle_if(a, ref[0])}));
    value_line("Violation    : ", reals({angle_if(a, v)}));
    feature_line();
    break;
  }
  // Form 8 adds nothing after the header.
  case 8: break;
  case 9: {
    value_line("Weights      : ", param_list(p, 1, n, 1, false, false));
    value_line(a ? "Means [o]    : " : "Means        : ", param_list(p, n + 1, n, 2, a, false));
    value_line(a ? "Means [o]    : " : "Means        : ", param_list(p, n + 2, n, 2, a, false));
    value_line(a ? "Stand devs o : " : "Stand devs   : ", param_list(p, 3 * n + 1, n, 2, a, true));
    value_line(a ? "Stand devs o : " : "Stand devs   : ", param_list(p, 3 * n + 2, n, 2, a, true));
    value_line("Force cns [r]: ", force_constants(p, 3 * n + 1, n, 2));
    value_line("Force cns [r]: ", force_constants(p, 3 * n + 2, n, 2));
    value_line("Correlations : ", param_list(p, 5 * n + 1, n, 1, false, false));
    value_line("Rel.violation: ", reals({rvmin()}));
    // The second feature value is shown as 0 when the restraint has only one feature.
    const float x2 = values.size() > 1 ? values[1] : 0.0f;
    value_line("Features, Ener: ", reals({angle_if(a, x1), angle_if(a, x2), e, 1.0f}));
    break;
  }
  case 10: {
    float ref[2] = {};
    vr::rsrheavy(b, values, p, w.ed, ref, ierr);
    listing_stop_on(ierr);
    const float rv = vr::rvheavy(b, values, p, w.ed, ierr);
    listing_stop_on(ierr);
    value_line("Minimum [o]  : ", reals({angle_if(a, ref[0])}));
    value_line("Rel.violation: ", reals({rv}));
    feature_line();
    break;
  }
  // Any other form reports message 309 with the form and the restraint index. The header has
  // already been written at this point.
  default: io_routines::wrtmsg_fail(309, "wrt_viol_long", {.I = {b[0], r.icsr}});
  }
}

// ---- The short listing --------------------------------------------------------------------

std::string residue_field(const listing_walk& w, int atom)
{
  // Returns a 4-wide residue index followed by the residue's one-character code. Atoms outside
  // natmtot or the residue table give residue 0 and type 0.
  const model& mdl = w.mdl;
  const int res = atom >= 1 && atom <= mdl.cd.natmtot && atom <= mdl.cd.iresatm.count() ? mdl.cd.iresatm(atom) : 0;
  const int type = res >= 1 && res <= mdl.seq.nres ? mdl.seq.irestyp(res) : 0;
  return ff::integer(res, 4) + atom_residue_routines::int2chr(type, w.libs);
}

std::string atom_name(const listing_walk& w, int atom)
{
  const model& mdl = w.mdl;
  // Atoms outside the model's atoms, or outside the name table, get four blanks so the columns
  // keep their widths.
  if (atom < 1 || atom > mdl.cd.natmtot || atom > mdl.cd.atmnam.count()) return "    ";
  return std::string(mdl.cd.atmnam(atom).data(), 4);
}

// The two shown atoms of feature k: its first and second (or first again).
std::pair<int, int> shown_atoms(const listed_restraint& r, int k, int nfeat)
{
  // The offset of feature k in the atom list is the sum of the atom counts of features 1..k-1.
  // Example: with features of 2 and 3 atoms, feature 2 starts at offset 2.
  int first = 0;
  for (int f = 1; f < k; ++f)
    first += restraint_routines::get_multi_restraint_natm(r.block, f, nfeat, static_cast<int>(r.atoms.size()));
  const int natm = restraint_routines::get_multi_restraint_natm(r.block, k, nfeat, static_cast<int>(r.atoms.size()));
  // Offsets outside the atom list give atom 0, which the fields show as residue 0 and a blank
  // name.
  const auto at = [&](int i) {
    return i >= 0 && i < static_cast<int>(r.atoms.size()) ? r.atoms[static_cast<std::size_t>(i)] : 0;
  };
  // A single-atom feature shows its atom in both positions.
  return {at(first), natm >= 2 ? at(first + 1) : at(first)};
}

std::string atoms_part(const listing_walk& w, std::pair<int, int> a)
{
  // The line reads: two residue fields, a blank, two 4-character names, then the two atom indices
  // in 5-wide fields.
  return residue_field(w, a.first) + residue_field(w, a.second) + " " + atom_name(w, a.first) +
         atom_name(w, a.second) + ff::integer(a.first, 5) + ff::integer(a.second, 5);
}

// Writes the first feature's line with all three local and global measures, then one line per
// further feature with only its value, local mean and best value. The header goes out once per
// loop, while running is still 0. The feature values are converted to degrees in place.
void wrt_viol_short(listing_walk& w, const listed_restraint& r, std::span<float> values)
{
  const std::span<const int> b = r.block;
  const int nfeat = std::max(b[6], 1);
  const std::span<const float> p = r.params;
  if (w.running == 0) {
    log_routines::logout("\n" + std::string(97, '-'));
    log_routines::logout("\nFeature " + ff::integer(b[3], 2) + "                           : " + std::string(w.name) +
                         "\nList of the RVIOL violations larger than   : " + ff::fixed(w.cut, 12, 4) +
                         "\n\n    #   ICSR  RESNO1/2 ATM1/2   INDATM1/2    FEAT" +
                         "   restr    viol   rviol   RESTR    VIOL   RVIOL");
  }
  // The buffers hold at least two entries, matching the two-entry arrays the detailed form passes
  // to rsrmin and rsrheavy.
  const auto width = static_cast<std::size_t>(std::max(nfeat, 2));
  w.restr.assign(width, 0.0f);
  w.best.assign(width, 0.0f);
  int ierr = 0;
  float viol = vr::vmin(b, values, p, w.ed, ierr);
  listing_stop_on(ierr);
  float viol_heavy = vr::vheavy(b, values, p, w.ed, ierr);
  listing_stop_on(ierr);
  vr::rsrmin(b, values, p, w.ed, w.restr, ierr);
  listing_stop_on(ierr);
  const float rviol = vr::rvmin(b, values, p, w.ed, ierr);
  listing_stop_on(ierr);
  vr::rsrheavy(b, values, p, w.ed, w.best, ierr);
  listing_stop_on(ierr);
  const float rviol_heavy = vr::rvheavy(b, values, p, w.ed, ierr);
  listing_stop_on(ierr);
  // Each angular feature's value, local mean and best value are shown in degrees. The scalar
  // violations are converted only when every feature is angular.
  bool all_angular = true;
  for (int k = 1; k <= nfeat; ++k) {
    const bool angular = check_routines::isangle(restraint_routines::feature_type(b, k), ierr);
    listing_stop_on(ierr);
    all_angular = all_angular && angular;
    if (!angular) continue;
    const auto i = static_cast<std::size_t>(k - 1);
    values[i] = algebra_routines::degrees(values[i]);
    w.restr[i] = algebra_routines::degrees(w.restr[i]);
    w.best[i] = algebra_routines::degrees(w.best[i]);
  }
  if (all_angular) {
    viol = algebra_routines::degrees(viol);
    viol_heavy = algebra_routines::degrees(viol_heavy);
  }
  // The counter is incremented before printing, so each loop numbers its lines from 1.
  w.running += 1;
  const auto f82 = [](float v) { return ff::fixed(v, 8, 2); };
  log_routines::logout(ff::integer(w.running, 5) + ff::integer(r.icsr, 7) + atoms_part(w, shown_atoms(r, 1, nfeat)) +
                       f82(values[0]) + f82(w.restr[0]) + f82(viol) + f82(rviol) + f82(w.best[0]) +
                       f82(viol_heavy) + f82(rviol_heavy));
  for (int k = 2; k <= nfeat; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    // Further features leave the ICSR column blank and put 16 blanks where viol and rviol would
    // go. Their global violations are omitted.
    log_routines::logout(ff::integer(w.running, 5) + std::string(7, ' ') + atoms_part(w, shown_atoms(r, k, nfeat)) +
                         f82(values[i]) + f82(w.restr[i]) + std::string(16, ' ') + f82(w.best[i]));
  }
}

// Computes the feature values from the model coordinates into the walk's shared buffer, which only
// grows. The restraint is listed only when violrsr reports it violated beyond the cut.
void wrt_restraint(listing_walk& w, const listed_restraint& r)
{
  const auto nfeat = static_cast<std::size_t>(std::max(r.block[6], 1));
  if (w.values.size() < nfeat) w.values.resize(nfeat);
  const std::span<float> values(w.values.data(), nfeat);
  const model& mdl = w.mdl;
  listing_stop_on(features_routines::feature(mdl.cd.x.data(), mdl.cd.y.data(), mdl.cd.z.data(),
                                             &w.mdl, r.atoms, r.block, values));
  int ierr = 0;
  const bool violated = vr::violrsr(w.cut, r.block, values, r.params, w.ed, ierr);
  listing_stop_on(ierr);
  if (!violated) return;
  if (w.detailed) {
    wrt_viol_long(w, r, values);
  } else {
    wrt_viol_short(w, r, values);
  }
}

struct class_data {
  std::span<const int> block;
  std::span<const float> params;
};

// Class restraint r spans itacsr from ispec(r) to ispec(r+1) - 1, or to nitacsr for the last one.
// Its parameters start at ipacsr(r) and have block[5] entries. Example: ispec(3) = 15 and ispec(4)
// = 22 give entries 15..21, which is seven integers. An r outside 1..ngrsr, or a block shorter
// than 7, gives an empty result that callers skip.
class_data listing_class_restraint(const group_restraints& gr, int r)
{
  if (r < 1 || r > gr.ngrsr) return {};
  const int s = gr.ispec(r);
  const int end = r < gr.ngrsr ? gr.ispec(r + 1) - 1 : gr.nitacsr;
  const std::span<const int> block = listing_window(gr.itacsr, s, end - s + 1);
  if (block.size() < 7) return {};
  return {block, listing_window(gr.pacsr, gr.ipacsr(r), block[5])};
}

// Looks up a per-type table by 1-based type; types outside the table give 0.
float listing_per_type(std::span<const float> table, int t)
{
  return t >= 1 && t <= static_cast<int>(table.size()) ? table[static_cast<std::size_t>(t - 1)] : 0.0f;
}

void wrt_restraints_phytyp(listing_walk& w, std::span<const int> selected)
{
  const model& mdl = w.mdl;
  const restraints& rsr = mdl.rsr;
  const energy_data& ed = w.ed;
  const int g = w.group;
  // 1. The selected restraints of the group.
  w.running = 0;
  // indcsr maps each pick to its index in the restraint set. Indices outside 1..ncsr, short blocks
  // and restraints of other groups are skipped. The pick position is reported as the selection
  // number.
  for (int i = 1; i <= rsr.npick; ++i) {
    const int irsr = rsr.indcsr(i);
    if (irsr < 1 || irsr > rsr.ncsr) continue;
    const int s = rsr.ispec(irsr);
    const std::span<const int> block = ofr::get_restraint_block(rsr, irsr, s);
    if (block.size() < 7 || block[3] != g) continue;
    wrt_restraint(w, {block, ofr::get_restraint_atoms(rsr, irsr, s), ofr::get_restraint_param(rsr, irsr, s), irsr, i});
  }
  const group_restraints* gr = mdl.gprsr;
  // 2. The per-atom class term.
  w.running = 0;
  // The class term is listed only for group 32, with the reserved switch on, a class set present
  // and a non-empty selection.
  if (g == listing_atoms && logical::from_bits(ed.reserved_switch) && gr != nullptr && !selected.empty()) {
    for (std::size_t k = 0; k < selected.size(); ++k) {
      const int a = selected[k];
      const int c = mdl.iatta(a);
      if (c < 1) {
        log_routines::logout("wrviol___W> unknown atom type for atom: " + ff::integer(a, 5));
        continue;
      }
      // A class beyond ncls passes 0, which listing_class_restraint turns into an empty result.
      const class_data cd = listing_class_restraint(*gr, c <= gr->classes.ncls ? gr->iarsr(c) : 0);
      if (cd.block.empty()) continue;
      const int atoms[] = {a};
      wrt_restraint(w, {cd.block, atoms, cd.params, 0, static_cast<int>(k) + 1});
    }
  }
  // 3-6. Restraints made on the fly from the pair list.
  const bool sphere = g == listing_sphere && ed.dynamic_sphere, coulomb = g == listing_coulomb && ed.dynamic_coulomb,
             lennard = g == listing_lennard && ed.dynamic_lennard,
             pairs = g == listing_pairs && ed.dynamic_tarvesse && gr != nullptr;
  // Since g is a single group, at most one of the four kinds applies. Each kind also needs its
  // dynamic switch in the energy data.
  if (!(sphere || coulomb || lennard || pairs)) return;
  w.running = 0;
  const ofr::pair_tables tables = ofr::tables_of(ed);
  // Headers for the restraints built here: form 1, 6 or 5, one component, feature type 1, the
  // group in position 3, and one feature.
  static constexpr int sphere_made[] = {1, 1, 1, listing_sphere, 0, 0, 1};
  static constexpr int coulomb_made[] = {6, 1, 1, listing_coulomb, 0, 0, 1};
  static constexpr int lennard_made[] = {5, 1, 1, listing_lennard, 0, 0, 1};
  for (int k = 1; k <= rsr.npairs; ++k) {
    const int i = rsr.iapairs(1, k), j = rsr.iapairs(2, k);
    const int atoms[] = {i, j};
    if (sphere) {
      const float ri = listing_per_type(tables.svdwcnt, mdl.iatttyp(i));
      const float rj = listing_per_type(tables.svdwcnt, mdl.iatttyp(j));
      // Pairs where either atom type has no soft-sphere radius are skipped. Otherwise the bound is
      // the sum of the two radii; for example, radii 1.6 and 1.7 give a lower bound of 3.3.
      if (ri < 0.0001f || rj < 0.0001f) continue;
      const float params[] = {ri + rj, ed.sphere_stdv};
      wrt_restraint(w, {sphere_made, atoms, params, 0, k});
    } else if (coulomb) {
      const float params[] = {mdl.charge(i), mdl.charge(j)};
      wrt_restraint(w, {coulomb_made, atoms, params, 0, k});
    } else if (lennard) {
      const int ti = mdl.iatttyp(i), tj = mdl.iatttyp(j), n = tables.ntypes;
      const bool typed = ti >= 1 && tj >= 1 && ti <= n && tj <= n;
      // Atoms with a type outside 1..ntypes get zero A and B coefficients.
      const float params[] = {typed ? ed.aij(ti, tj) : 0.0f, typed ? ed.bij(ti, tj) : 0.0f};
      wrt_restraint(w, {lennard_made, atoms, params, 0, k});
    } else {
      const int ci = mdl.iatta(i), cj = mdl.iatta(j), ncls = gr->classes.ncls;
      if (ci < 1 || cj < 1 || ci > ncls || cj > ncls) continue;
      // Class pairs look up their restraint through iarsr2 by the two atoms' classes; pairs with a
      // class outside 1..ncls are skipped.
      const class_data cd = listing_class_restraint(*gr, gr->iarsr2(ci, cj));
      if (cd.block.empty()) continue;
      wrt_restraint(w, {cd.block, atoms, cd.params, 0, k});
    }
  }
}

}  // namespace

// Runs one walk per entry of viol_report_cut. Groups beyond the end of group_names are named with
// 40 blanks.
void wrt_restraints(bool detailed, std::span<const float> viol_report_cut, std::span<const FixedText<40>> group_names,
                    model& mdl, const energy_data& ed, std::span<const int> selected, const libraries& libs)
{
  if (detailed) {
    log_routines::logout("\n\nDetailed listing of all violated selected restraints:\n\n");
  } else {
    log_routines::logout("\n\n\nList of the violated restraints:\n   A restraint is violated when the relative difference\n"
                         "   from the best value (RVIOL) is larger than CUTOFF.\n\n"
                         "   ICSR   ... index of a restraint in the current set.\n"
                         "   RESNO  ... residue numbers of the first two atoms.\n"
                         "   ATM    ... IUPAC atom names of the first two atoms.\n"
                         "   FEAT   ... the value of the feature in the model.\n"
                         "   restr  ... the mean of the basis restraint with the smallest\n"
                         "              difference from the model (local minimum).\n"
                         "   viol   ... difference from the local minimum.\n"
                         "   rviol  ... relative difference from the local minimum.\n"
                         "   RESTR  ... the best value (global minimum).\n"
                         "   VIOL   ... difference from the best value.\n"
                         "   RVIOL  ... relative difference from the best value.\n");
  }
  const int ngroups = static_cast<int>(viol_report_cut.size());
  for (int g = 1; g <= ngroups; ++g) {
    const auto k = static_cast<std::size_t>(g - 1);
    const std::string name =
        k < group_names.size() ? std::string(group_names[k].data(), 40) : std::string(40, ' ');
    // The walk keeps a view of name, which lives in the same loop body for as long as the walk
    // does.
    listing_walk w{detailed, g, viol_report_cut[k], name, mdl, ed, libs, 0, {}, {}, {}};
    wrt_restraints_phytyp(w, selected);
  }
  // The closing rule is written only in the detailed form.
  if (detailed) log_routines::logout("\n" + std::string(87, '-'));
}

}  // namespace trv::energy_module
