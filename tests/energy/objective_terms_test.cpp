// The energy terms the objective function sums, on hand-filled records:
// the loop over the picked stored restraints and its windows, the
// non-bonded terms of one pair and the per-atom class term, and the check
// of the group restraints that the class terms evaluate.
#include "energy/objective_function_routines.hpp"
#include "energy/objective_terms.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_vector.hpp"
#include "objects/restr_common.hpp"
#include "restraints/read_restraints_module.hpp"
#include "runtime/trv_file.hpp"
#include "runtime/failure.hpp"
#include "support/topology_fixtures.hpp"
#include "support/trv_test.hpp"
#include "support/user_callbacks.hpp"

#include <tarvesse/features.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace ofr = trv::objective_function_routines;
namespace fs = trv::form_support;
using trv::test::callback_record;

// Count of restraint groups; SetUp makes it the group limit `nphycns` and the size of `scale` and
// `groups`, where group g uses index g - 1.
constexpr int ngroups = 39;

// A restraint as the loops store it: an integer header block, its atom indices and its real
// parameters, each copied into its own pool by `add` or `add_class`.
struct restraint {
  // For `single` restraints this holds the form, modality, feature type, group, atom count,
  // parameter count and a trailing 1, so its length is 7.
  std::vector<int> block;
  std::vector<int> atoms;
  std::vector<float> params;
};

// A one-feature restraint of `form` in group `group`.
restraint single(int form, int modality, int type, int group, std::vector<int> atoms, std::vector<float> params)
{
  // The counts are taken into locals before `atoms` and `params` are moved into the result, so the
  // header holds the sizes the caller passed.
  const int natm = static_cast<int>(atoms.size()), npar = static_cast<int>(params.size());
  return {{form, modality, type, group, natm, npar, 1}, std::move(atoms), std::move(params)};
}

// A one-dimensional spline of `y` on [0, h (n - 1)], second derivatives 0.
std::vector<float> spline(float h, const std::vector<float>& y)
{
  const auto n = static_cast<float>(y.size());
  // The six-value header holds two leading values, then the range end h (n - 1) and the step h.
  // For h = 1 and five values this gives {1, 0, 4, 1, 0, 0}, and the whole vector has 6 + 5 + 5 =
  // 16 entries.
  std::vector<float> p = {1.0f, 0.0f, h * (n - 1.0f), h, 0.0f, 0.0f};
  p.insert(p.end(), y.begin(), y.end());
  p.insert(p.end(), y.size(), 0.0f);
  return p;
}

// Fixture with an 8-atom model whose coordinates, types and charges are set by hand. Restraints
// are written straight into the model's pools, and energies come from the stored loop or from
// `direct` on the same record as a reference.
class Terms : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Messages are loaded so the log can count them by number. The global error is cleared so each
    // test starts with no pending failure.
    trv::test::load_messages();
    trv_error_clear();
    // The group limit that the loop checks restraint groups against: 39 here, so group 40 is
    // refused.
    trv::restr_common::nphycns = ngroups;
    trv::restr_common::maxresf = 2;
    // The atom counts must be set before `amaxmodel`, since it sizes the per-atom arrays from
    // them.
    mdl->cd.natm = mdl->cd.natmtot = 8;
    trv::alloc_routines::amaxmodel(*mdl);
    // Atom i sits at x = 1.1 i. Atoms 1 and 2 are therefore 1.1 apart in x, 0.3 in y and 0.2 in z.
    // Odd atoms get type 2 and charge -0.3, even atoms get type 1 and charge 0.4. Every atom
    // starts with class 0.
    for (int i = 1; i <= 8; ++i) {
      mdl->cd.x(i) = 1.1f * static_cast<float>(i);
      mdl->cd.y(i) = 0.3f * static_cast<float>(i % 3);
      mdl->cd.z(i) = -0.2f * static_cast<float>(i % 2);
      mdl->iatttyp(i) = 1 + i % 2;
      mdl->charge(i) = i % 2 == 0 ? 0.4f : -0.3f;
      mdl->iatta(i) = 0;
    }
    // Both non-bonded switches run from 6 to 8. The sw values are those limits divided by the
    // outer one, 8.
    ed.lennard_jones_switch[0] = 6.0f, ed.lennard_jones_switch[1] = 8.0f;
    ed.coulomb_switch[0] = 6.0f, ed.coulomb_switch[1] = 8.0f;
    ed.lennard_sw1 = 1.0f / 8.0f, ed.lennard_sw2 = 6.0f / 8.0f;
    ed.coulomb_sw1 = 1.0f / 8.0f, ed.coulomb_sw2 = 6.0f / 8.0f;
    ed.coulomb_factor = 332.0637f;
    ed.sphere_stdv = 0.05f;
    scale.assign(ngroups, 1.0f);
    groups.assign(ngroups, 0.0f);
    clear_gradient();
  }
  void TearDown() override
  {
    // These are process-wide counters, so they are reset here. Otherwise later tests would see
    // this test's group, form and feature limits.
    trv::restr_common::nphycns = trv::restr_common::nmthcns = trv::restr_common::nfeats = 0;
  }

  // Views over the model's own coordinate arrays, with the model attached.
  fs::coordinates xyz() { return {mdl->cd.x.data(), mdl->cd.y.data(), mdl->cd.z.data(), mdl.get()}; }
  // The gradient goes to the fixture's dx, dy, dz rather than to the model, so tests can snapshot
  // and clear it freely.
  fs::gradient grad() { return {dx.data(), dy.data(), dz.data()}; }
  void clear_gradient() { dx.assign(8, 0.0f), dy.assign(8, 0.0f), dz.assign(8, 0.0f); }
  // dx, dy and dz joined into one 24-value vector, so a whole gradient can be compared at once.
  std::vector<float> gradient() const
  {
    std::vector<float> g = dx;
    g.insert(g.end(), dy.begin(), dy.end());
    g.insert(g.end(), dz.begin(), dz.end());
    return g;
  }

  // Appends r to the model's restraints (picked when `pick`).
  int add(const restraint& r, bool pick = true)
  {
    trv::restraints& rsr = mdl->rsr;
    // The new restraint's index is ncsr + 1. It starts in each pool just past that pool's current
    // end. For example, after one `single` bond (7 header values, 2 atoms, 2 parameters), the
    // second restraint starts at header 8, atom 3 and parameter 3.
    const int i = ++rsr.ncsr, s = rsr.nitcsr + 1, a = rsr.nindatm + 1, p = rsr.npcsr + 1;
    // The pool counts grow before `amaxrestraints`, so the allocation covers the entries written
    // below.
    rsr.nitcsr += static_cast<int>(r.block.size());
    rsr.nindatm += static_cast<int>(r.atoms.size());
    rsr.npcsr += static_cast<int>(r.params.size());
    trv::alloc_routines::amaxrestraints(rsr);
    // Start offsets per restraint. The loop finds each restraint's block, atoms and parameters
    // through these; all pools are 1-based.
    rsr.ispec(i) = s, rsr.iatm(i) = a, rsr.ipcsr(i) = p;
    for (std::size_t k = 0; k < r.block.size(); ++k) rsr.itcsr(s + static_cast<int>(k)) = r.block[k];
    for (std::size_t k = 0; k < r.atoms.size(); ++k) rsr.indatm(a + static_cast<int>(k)) = r.atoms[k];
    for (std::size_t k = 0; k < r.params.size(); ++k) rsr.pcsr(p + static_cast<int>(k)) = r.params[k];
    if (pick) this->pick(i);
    return i;
  }
  void pick(int i)
  {
    trv::restraints& rsr = mdl->rsr;
    // Appends to the picked list. An index may be appended more than once, and the loop then
    // evaluates it once per entry.
    rsr.npick += 1;
    // `maxcsr` is raised before allocating, so `indcsr` has room for entry npick.
    rsr.maxcsr = std::max(rsr.maxcsr, rsr.npick);
    trv::alloc_routines::amaxrestraints(rsr);
    rsr.indcsr(rsr.npick) = i;
  }
  // Stored arrays 1..values.size() of the restraints.
  void store_arrays(const std::vector<std::vector<float>>& values)
  {
    trv::restraints& rsr = mdl->rsr;
    // `narrays` is set first so allocation makes room for every stored array. Array k is then
    // sized to its values and filled 1-based.
    rsr.narrays = static_cast<int>(values.size());
    trv::alloc_routines::amaxrestraints(rsr);
    for (int k = 1; k <= rsr.narrays; ++k) {
      const auto& v = values[static_cast<std::size_t>(k - 1)];
      trv::memory_vector::setdim1realvec(rsr.arrays(k), static_cast<int>(v.size()), "test");
      for (std::size_t j = 0; j < v.size(); ++j) rsr.arrays(k).array(static_cast<int>(j) + 1) = v[j];
    }
  }

  // The form dispatch on r alone, with `w` as its scale (gradient added).
  float direct(const restraint& r, float w, bool deriv = true)
  {
    // `ierr` starts at -1 so the expectation shows that `featpdf2` actually wrote 0. With `deriv`
    // set, the form adds its gradient into dx, dy, dz like the loop does, which gives the
    // reference gradient.
    int ierr = -1;
    const float e = ofr::featpdf2(deriv, w, r.block, r.atoms, r.params, ed, xyz(), grad(), ierr);
    EXPECT_EQ(ierr, 0);
    return e;
  }
  float static_energy(bool report, int& ierr)
  {
    // Derivatives are always requested. `report` decides whether each energy is also added into
    // its group's slot of `groups`.
    return ofr::featpdf_static(true, report, groups, ed, scale, xyz(), grad(), mdl->rsr, ierr);
  }

  trv::test::Model mdl;
  trv::energy_data ed;
  // `scale` holds one weight per group (index g - 1), by which every term of that group is
  // multiplied. `groups` receives the reported energies.
  std::vector<float> scale, groups, dx, dy, dz;
  trv::test::LogCapture log;
};

// ---- Stored restraints ---------------------------------------------------------------------

TEST_F(Terms, StaticLoopFollowsThePickedListWithGroupScales)
{
  const restraint bond = single(3, 0, 1, 1, {1, 2}, {1.0f, 0.1f});
  const restraint angle = single(3, 0, 2, 2, {1, 2, 3}, {2.0f, 0.2f});
  // A two-atom multi-Gaussian of group 11 with six parameters.
  const restraint gauss = single(4, 2, 1, 11, {2, 5}, {0.4f, 0.6f, 3.0f, 3.5f, 0.3f, 0.5f});
  // Stored but never picked, so the loop must not evaluate it.
  const restraint unpicked = single(3, 0, 1, 1, {3, 8}, {1.0f, 0.1f});
  add(bond);
  add(angle);
  add(unpicked, false);
  add(gauss);
  pick(1);  // picked twice: evaluated twice
  scale[1] = 0.5f;   // group 2
  scale[10] = 0.0f;  // group 11: evaluated, adds 0

  // The reference sum gives each restraint its group's scale: 1 for the bond, 0.5 for the angle in
  // group 2 and 0 for the Gaussian in group 11. `direct` also accumulates the reference gradient,
  // which is saved and then cleared so the loop's gradient is compared on its own.
  const float want = direct(bond, 1.0f) + direct(bond, 1.0f) + direct(angle, 0.5f) + direct(gauss, 0.0f);
  const std::vector<float> want_gradient = gradient();
  clear_gradient();
  int ierr = -1;
  EXPECT_FLOAT_EQ(static_energy(false, ierr), want);
  EXPECT_EQ(ierr, 0);
  for (std::size_t k = 0; k < want_gradient.size(); ++k) EXPECT_NEAR(gradient()[k], want_gradient[k], 1e-4f) << k;
  // Without `report` no slot is touched.
  EXPECT_EQ(groups, std::vector<float>(ngroups, 0.0f));

  // Reported: each energy in its own group's slot, the sum returned.
  const float e = static_energy(true, ierr);
  // Group 1's slot holds the bond twice, since it was picked twice. `deriv` is off so the
  // reference leaves the gradient alone.
  EXPECT_FLOAT_EQ(groups[0], 2.0f * direct(bond, 1.0f, false));
  EXPECT_FLOAT_EQ(groups[1], direct(angle, 0.5f, false));
  EXPECT_EQ(groups[10], 0.0f);
  EXPECT_FLOAT_EQ(e, std::accumulate(groups.begin(), groups.end(), 0.0f));
  EXPECT_FLOAT_EQ(e, want);

  // Nothing picked: 0, and the cleared slots summed.
  mdl->rsr.npick = 0;
  groups.assign(ngroups, 0.0f);
  EXPECT_EQ(static_energy(false, ierr), 0.0f);
  EXPECT_EQ(static_energy(true, ierr), 0.0f);
}

TEST_F(Terms, SplineWithOneParameterUsesItsStoredArray)
{
  // Stored array candidates: `own` samples x squared at step 1, and `third` is a different curve
  // at step 0.5. Array 3 is the one the one-parameter record must use.
  const std::vector<float> own = spline(1.0f, {0.0f, 1.0f, 4.0f, 9.0f, 16.0f});
  const std::vector<float> third = spline(0.5f, {5.0f, 3.0f, 2.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f});
  store_arrays({own, own, third});
  // Form 10 with a single parameter. That parameter names a stored array and is truncated to an
  // integer.
  restraint indirect = single(10, 9, 1, 1, {1, 4}, {3.7f});  // array trunc(3.7) = 3
  const restraint inline_params = single(10, 5, 1, 1, {1, 4}, own);
  const int i = add(indirect, false);
  const int j = add(inline_params, false);

  const trv::restraints& rsr = mdl->rsr;
  const auto params = ofr::get_restraint_param(rsr, i, rsr.ispec(i));
  // The parameters fetched for the one-parameter spline are the stored array's values, not the
  // record's own.
  EXPECT_EQ(std::vector<float>(params.begin(), params.end()), third);
  const auto atoms = ofr::get_restraint_atoms(rsr, j, rsr.ispec(j));
  EXPECT_EQ(std::vector<int>(atoms.begin(), atoms.end()), (std::vector<int>{1, 4}));
  EXPECT_EQ(ofr::get_restraint_block(rsr, j, rsr.ispec(j)).size(), 7u);  // the last block runs to the pool's end
  const auto own_params = ofr::get_restraint_param(rsr, j, rsr.ispec(j));
  EXPECT_EQ(own_params.size(), own.size());

  // Only i is picked. The reference gets the array's values inline so `direct` evaluates the same
  // spline the loop resolves.
  pick(i);
  indirect.params = third;
  int ierr = -1;
  EXPECT_FLOAT_EQ(static_energy(false, ierr), direct(indirect, 1.0f, false));
  // The picked list is reset so j alone is evaluated.
  mdl->rsr.npick = 0;
  pick(j);
  EXPECT_FLOAT_EQ(static_energy(false, ierr), direct(inline_params, 1.0f, false));
  // Both splines differ at this distance, so the two checks above could not pass on the wrong
  // array.
  EXPECT_NE(direct(indirect, 1.0f, false), direct(inline_params, 1.0f, false));
}

TEST_F(Terms, RestraintsTheFormsCannotEvaluateAreRefusedFirst)
{
  // Each case is a record the loop must refuse before any form runs, together with the message
  // number it must log.
  struct Case {
    const char* name;
    restraint r;
    int picked_entry;  // 0: the restraint itself
    int message;
  };
  const std::vector<Case> cases = {
      {"picked entry past the restraints", single(3, 0, 1, 1, {1, 2}, {1, 1}), 5, 565},
      {"picked entry 0", single(3, 0, 1, 1, {1, 2}, {1, 1}), -1, 565},
      {"group 0", single(3, 0, 1, 0, {1, 2}, {1, 1}), 0, 546},
      {"group past the groups", single(3, 0, 1, ngroups + 1, {1, 2}, {1, 1}), 0, 546},
      {"atom 0", single(3, 0, 1, 1, {0, 2}, {1, 1}), 0, 546},
      {"atom past the model", single(3, 0, 1, 1, {1, 9}, {1, 1}), 0, 546},
      {"multi-Gaussian short of parameters", single(4, 1000, 1, 1, {1, 2}, {1, 1, 1}), 0, 547},
      {"binormal short of parameters", {{9, 2, 3, 1, 8, 6, 2, 2, 3, 4}, {1, 2, 3, 4, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1}},
       0, 547},
      {"harmonic with one parameter", single(3, 0, 1, 1, {1, 2}, {1}), 0, 547},
      {"spline naming no stored array", single(10, 5, 1, 1, {1, 2}, {4.0f}), 0, 547},
  };
  for (const Case& c : cases) {
    // Pools and picks are emptied, so each case's restraint is index 1 and the cases cannot affect
    // each other.
    mdl->rsr.ncsr = mdl->rsr.npick = mdl->rsr.nitcsr = mdl->rsr.nindatm = mdl->rsr.npcsr = 0;
    const int i = add(c.r, false);
    // Entry 0 of a case means the restraint itself. Any other value is placed on the picked list
    // as it is, pointing past or before the stored restraints.
    pick(c.picked_entry == 0 ? i : c.picked_entry);
    log.clear();
    clear_gradient();
    // `ierr` starts at 0, so a 1 shows the loop reported the refusal.
    int ierr = 0;
    static_energy(false, ierr);
    EXPECT_EQ(ierr, 1) << c.name;
    EXPECT_EQ(log.count_message(c.message), 1) << c.name << "\n" << log.text();
    // The gradient stays at zero, so the refusal happened before any form added to it.
    EXPECT_EQ(gradient(), std::vector<float>(24, 0.0f)) << c.name;
  }
}

// A record the restraints reader accepts although its form would read past
// the parameter pool: refused by the loop (and no read past the pool under
// the address sanitizer).
TEST_F(Terms, ShortMultiGaussianReadFromAFileIsRefused)
{
  // Limits of forms and feature types that the reader checks records against. Form 4 and feature
  // type 1 fall within them, so the record below is accepted.
  trv::restr_common::nmthcns = 10;  // the reader's limits of forms and feature types
  trv::restr_common::nfeats = 12;
  trv::test::TempDir dir;
  const auto path =
      dir.write("short.rsr", "TARVESSE5 VERSION: TARVESSE FORMAT\n"
                             "R    4 1000   1   1   2   3   1     1     2    0.3000    0.3000    0.4000\n");
  trv_file* fh = trv::openf_(path.string(), "r");
  int ierr = -1;
  trv::read_restraints_module::read_restraints(fh, *mdl, ierr);
  int close = 0;
  trv::closef_(fh, close);
  ASSERT_EQ(ierr, 0) << log.text();
  ASSERT_EQ(mdl->rsr.ncsr, 1);
  // The reader may or may not pick what it reads, so the restraint is picked here if needed.
  if (mdl->rsr.npick == 0) pick(1);
  static_energy(false, ierr);
  // The reader accepted the record, but the loop refuses it with message 547.
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(log.count_message(547), 1) << log.text();
}

// A failing form stops the loop at its restraint, the energies before it kept.
TEST_F(Terms, FailingFormStopsTheLoop)
{
  const restraint bond = single(3, 0, 1, 1, {1, 2}, {1.0f, 0.1f});
  add(bond);
  // Its feature type cannot be evaluated. This makes the loop fail at the second picked entry.
  add(single(3, 0, 5, 1, {1, 2}, {1.0f, 0.1f}));  // feature type 5: not evaluable
  add(single(3, 0, 1, 2, {3, 4}, {1.0f, 0.1f}));
  int ierr = 0;
  // The reported call returns 0 even though the bond before the failure was already added to its
  // slot.
  EXPECT_FLOAT_EQ(static_energy(true, ierr), 0.0f);
  EXPECT_EQ(ierr, 1);
  EXPECT_FLOAT_EQ(groups[0], direct(bond, 1.0f, false));
  // The third restraint (group 2) is never reached.
  EXPECT_EQ(groups[1], 0.0f);
}

// ---- Non-bonded pairs and class terms -------------------------------------------------------

// Terms with the tables of two atom types (odd atoms type 2, even type 1)
// and group restraints of the classes A, B, C: A-B pairs (a harmonic
// distance whose block names group 20) and the x coordinate of C atoms.
class PairTerms : public Terms {
protected:
  void SetUp() override
  {
    // Fills the base fixture first; the tables and classes below build on its model.
    Terms::SetUp();
    // Radius per atom type: 1.6 for type 1 and 1.8 for type 2. The soft-sphere distance of a pair
    // is the sum of its two radii.
    ed.svdwcnt.resize(1, 2, false, "test", "svdwcnt");
    ed.svdwcnt(1) = 1.6f, ed.svdwcnt(2) = 1.8f;
    ed.aij.resize({trv::Bounds{1, 2}, trv::Bounds{1, 2}}, false, "test", "aij");
    ed.bij.resize({trv::Bounds{1, 2}, trv::Bounds{1, 2}}, false, "test", "bij");
    // aij(a, b) = 0.6 (a + b), so aij(2, 1) = 1.8 for atoms 1 and 2, and every bij is 2.
    for (int a = 1; a <= 2; ++a)
      for (int b = 1; b <= 2; ++b) ed.aij(a, b) = 0.6f * static_cast<float>(a + b), ed.bij(a, b) = 2.0f;
    // Atoms 1, 4 and 7 are class A, atoms 2 and 5 class B, atoms 3 and 6 class C, and atom 8 has
    // no class.
    const int classes[] = {1, 2, 3, 1, 2, 3, 1, 0};
    for (int i = 1; i <= 8; ++i) mdl->iatta(i) = classes[i - 1];
    pair_rule = add_class(pair, {1, 2});
    atom_rule = add_class(per_atom, {3});
  }

  // Appends r to the group restraints for the classes given.
  int add_class(const restraint& r, const std::vector<int>& classes)
  {
    trv::group_restraints& g = *gr;
    // Same pool layout as `add`, but in the group restraint pools. Here the class list takes the
    // place of the atom list.
    const int k = ++g.ngrsr, s = g.nitacsr + 1, c = g.nindatt + 1, p = g.npacsr + 1;
    g.nitacsr += static_cast<int>(r.block.size());
    g.nindatt += static_cast<int>(classes.size());
    g.npacsr += static_cast<int>(r.params.size());
    trv::alloc_routines::amaxgroup_restraints(g);
    g.ispec(k) = s, g.iatt(k) = c, g.ipacsr(k) = p;
    for (std::size_t n = 0; n < r.block.size(); ++n) g.itacsr(s + static_cast<int>(n)) = r.block[n];
    for (std::size_t n = 0; n < classes.size(); ++n) g.indatt(c + static_cast<int>(n)) = classes[n];
    for (std::size_t n = 0; n < r.params.size(); ++n) g.pacsr(p + static_cast<int>(n)) = r.params[n];
    // A two-class rule is looked up through `iarsr2`, and only in the order given, (A, B) here. A
    // one-class rule is looked up through `iarsr`.
    if (classes.size() == 2) {
      g.iarsr2(classes[0], classes[1]) = k;
    } else {
      g.iarsr(classes[0]) = k;
    }
    return k;
  }

  float pair_energy(int i, int j, int& ierr)
  {
    return ofr::featpdf_non_bonded(true, i, j, true, groups, ed, scale, xyz(), grad(), ofr::tables_of(ed), gr.get(),
                                   ierr);
  }
  // The fixed terms of (i, j) as plain restraints.
  restraint sphere(int i, int j)
  {
    // The sum of both type radii. Atoms 1 (type 2) and 2 (type 1) give 1.8 + 1.6 = 3.4, in group
    // 5.
    const float r = ed.svdwcnt(mdl->iatttyp(i)) + ed.svdwcnt(mdl->iatttyp(j));
    return single(1, 0, 1, 5, {i, j}, {r, ed.sphere_stdv});
  }
  // Coulomb of group 7 with the two charges as parameters. Atoms 1 and 2 give -0.3 and 0.4.
  restraint coulomb(int i, int j) { return single(6, 0, 1, 7, {i, j}, {mdl->charge(i), mdl->charge(j)}); }
  restraint lennard(int i, int j)
  {
    const int a = mdl->iatttyp(i), b = mdl->iatttyp(j);
    // Lennard-Jones of group 6 with the type pair's table entries. Atoms 1 and 2 give aij(2, 1) =
    // 1.8 and bij = 2.
    return single(5, 0, 1, 6, {i, j}, {ed.aij(a, b), ed.bij(a, b)});
  }
  void all_on(bool on)
  {
    ed.dynamic_sphere = ed.dynamic_coulomb = ed.dynamic_lennard = ed.dynamic_tarvesse = on;
    // `reserved_switch` gates the per-atom class term: -1 turns it on and 0 off, as the per-atom
    // test shows.
    ed.reserved_switch = on ? -1 : 0;
  }

  trv::test::GroupRestraints gr{{"A", "B", "C"}};
  // The {0, 0} atoms are placeholders, filled with each pair evaluated. The record names group 20,
  // but the reported slot is 31.
  const restraint pair = single(3, 0, 1, 20, {0, 0}, {2.5f, 0.5f});
  // A one-atom restraint of feature type 9 in group 32, for class C atoms.
  const restraint per_atom = single(3, 0, 9, 32, {0}, {2.0f, 0.5f});
  int pair_rule = 0, atom_rule = 0;
};

TEST_F(PairTerms, EachSwitchAddsItsTermInItsGroup)
{
  struct Case {
    const char* name;
    bool sphere, coulomb, lennard, classes;
    int group;  // 1-based slot of the one term; 0: none
  };
  // The A-B rule made concrete for atoms 1 and 2, so `direct` can give the reference.
  const restraint cls = single(3, 0, 1, 20, {1, 2}, pair.params);
  const std::vector<Case> cases = {{"all off", false, false, false, false, 0},
                                   {"soft sphere", true, false, false, false, 5},
                                   {"Coulomb", false, true, false, false, 7},
                                   {"Lennard-Jones", false, false, true, false, 6},
                                   {"class pair", false, false, false, true, 31}};
  // Scales for groups 5, 6, 7, 20 and 31. Group 20's 7 is set so that using it by mistake would
  // change the result.
  scale[4] = 2.0f, scale[5] = 3.0f, scale[6] = 0.5f, scale[19] = 7.0f, scale[30] = 1.5f;
  for (const Case& c : cases) {
    ed.dynamic_sphere = c.sphere, ed.dynamic_coulomb = c.coulomb, ed.dynamic_lennard = c.lennard;
    ed.dynamic_tarvesse = c.classes;
    groups.assign(ngroups, 0.0f);
    clear_gradient();
    const float want = c.sphere    ? direct(sphere(1, 2), 2.0f)
                       : c.coulomb ? direct(coulomb(1, 2), 0.5f)
                       : c.lennard ? direct(lennard(1, 2), 3.0f)
                       : c.classes ? direct(cls, 1.5f)  // group 31's scale, not group 20's
                                   : 0.0f;
    const std::vector<float> want_gradient = gradient();
    clear_gradient();
    int ierr = -1;
    EXPECT_FLOAT_EQ(pair_energy(1, 2, ierr), want) << c.name;
    // Every case with a term must have a non-zero reference, otherwise the slot checks below could
    // not tell the cases apart.
    EXPECT_NE(want, c.group == 0 ? 1.0f : 0.0f) << c.name;
    EXPECT_EQ(ierr, 0);
    for (std::size_t k = 0; k < 24; ++k) EXPECT_NEAR(gradient()[k], want_gradient[k], 1e-3f) << c.name << k;
    // Only the enabled term's slot changes; every other slot stays 0.
    for (int g = 1; g <= ngroups; ++g) EXPECT_EQ(groups[g - 1], g == c.group ? want : 0.0f) << c.name << g;
  }
}

TEST_F(PairTerms, ZeroRadiiAndScalesSkipTermsBeforeAnyDistance)
{
  all_on(true);
  int ierr = -1;
  // A pair with a non-finite coordinate: any term that computes its
  // distance gives a non-finite energy.
  mdl->cd.x(2) = std::numeric_limits<float>::quiet_NaN();
  // With the scales of groups 5, 6 and 7 at zero and the class term off, an exact 0 shows no
  // distance was computed.
  scale[4] = scale[5] = scale[6] = 0.0f;
  ed.dynamic_tarvesse = false;
  EXPECT_EQ(pair_energy(1, 2, ierr), 0.0f);
  EXPECT_EQ(pair_energy(3, 2, ierr), 0.0f);
  // Atom 2's original x, 1.1 times 2.
  mdl->cd.x(2) = 2.2f;

  // A radius below 1e-4 on either atom: no soft sphere at any distance.
  scale.assign(ngroups, 1.0f);
  ed.dynamic_coulomb = ed.dynamic_lennard = false;
  // Atom 2 is type 1, so this radius is its own. The pair is also moved closer in x, so a sphere
  // term would be large if it ran.
  ed.svdwcnt(1) = 0.00009f;
  mdl->cd.x(2) = mdl->cd.x(1);
  EXPECT_EQ(pair_energy(1, 2, ierr), 0.0f);
  // The same term called directly with the atoms swapped is also 0.
  EXPECT_EQ(ofr::vdwdyn(true, 2, 1, ed.svdwcnt.elements(), scale, ed, xyz(), grad(), ierr), 0.0f);
  // An atom of unknown type (0) has no fixed terms either.
  ed.svdwcnt(1) = 1.6f;
  // Atom 2 gets type 0. With Lennard-Jones enabled again, the pair must still give 0 and leave the
  // gradient untouched.
  mdl->iatttyp(2) = 0;
  ed.dynamic_lennard = true;
  EXPECT_EQ(pair_energy(1, 2, ierr), 0.0f);
  EXPECT_EQ(gradient(), std::vector<float>(24, 0.0f));
}

TEST_F(PairTerms, ClassTermWithZeroScaleIsStillEvaluated)
{
  callback_record spy;
  const auto v = trv::test::user_fixed_violation;
  // A user-registered form whose evaluation is counted in `spy`. All its other callbacks share one
  // fixed violation function.
  const int form = trv_user_form_new(trv::test::user_harmonic_eval, &spy, v, &spy, v, &spy, v, &spy, v, &spy, v,
                                     &spy, v, &spy);
  ASSERT_GE(form, 50);
  // The A-B lookup is re-pointed to a group-31 rule of this form.
  gr->iarsr2(1, 2) = add_class(single(form, 0, 1, 31, {0, 0}, {1.0f}), {1, 2});
  ed.dynamic_tarvesse = true;
  // With group 31's scale at zero, the form still runs once and the energy added is 0.
  scale[30] = 0.0f;
  int ierr = -1;
  EXPECT_EQ(pair_energy(1, 2, ierr), 0.0f);
  EXPECT_EQ(spy.calls, 1);
  // No classes (atom 8) or no restraint for the pair (A-A): nothing called.
  EXPECT_EQ(pair_energy(1, 8, ierr), 0.0f);
  EXPECT_EQ(pair_energy(1, 4, ierr), 0.0f);
  EXPECT_EQ(spy.calls, 1);
}

TEST_F(PairTerms, ReportedGroupsAddUpAndSingleTermsEqualTheirSteps)
{
  all_on(true);
  scale[4] = 2.0f, scale[5] = 0.25f, scale[6] = 0.5f, scale[30] = 1.5f, scale[31] = 3.0f;
  float total = 0.0f;
  int ierr = -1;
  // All 28 pairs of the 8 atoms. Each one's slot increases are compared with the four terms
  // evaluated alone, with derivatives off.
  for (int i = 1; i <= 8; ++i) {
    for (int j = i + 1; j <= 8; ++j) {
      std::vector<float> before = groups;
      total += pair_energy(i, j, ierr);
      ASSERT_EQ(ierr, 0);
      const fs::gradient none = grad();
      const auto& t = ofr::tables_of(ed);
      const float single_terms[] = {
          ofr::vdwdyn(false, i, j, t.svdwcnt, scale, ed, xyz(), none, ierr),
          ofr::lnrddyn(false, i, j, t.aij, t.bij, scale, ed, xyz(), none, t.ntypes, ierr),
          ofr::couldyn(false, i, j, scale, ed, xyz(), none, ierr),
          ofr::anydyn(false, i, j, *gr, scale, ed, xyz(), none, ierr)};
      // Slots in the order of `single_terms`: sphere 5, Lennard-Jones 6, Coulomb 7 and class 31.
      const int slots[] = {5, 6, 7, 31};
      for (int k = 0; k < 4; ++k) {
        const int g = slots[k] - 1;
        // The tolerance grows with the slot's running total, since many small terms have already
        // been added.
        EXPECT_NEAR(groups[g] - before[g], single_terms[k], 1e-5f * (std::fabs(groups[g]) + 1.0f))
            << i << " " << j << " group " << slots[k];
      }
    }
  }
  EXPECT_NE(groups[30], 0.0f);  // some class pair was met
  // The four slots add up to the total the calls returned.
  EXPECT_NEAR(groups[4] + groups[5] + groups[6] + groups[30], total, 1e-3f * std::fabs(total));
  for (int g = 1; g <= ngroups; ++g) {
    if (g != 5 && g != 6 && g != 7 && g != 31) EXPECT_EQ(groups[g - 1], 0.0f) << g;
  }
}

TEST_F(PairTerms, PerAtomTermUsesTheAtomsClassAndGroup32)
{
  scale[31] = 3.0f;
  int ierr = -1;
  // Per-atom class term for atom i, with derivatives and report on.
  const auto solvent = [&](int i) {
    return ofr::featpdf_dynamic_solvent(true, i, true, groups, ed, *gr, scale, xyz(), grad(), ierr);
  };
  // `reserved_switch` is still 0 from SetUp.
  EXPECT_EQ(solvent(3), 0.0f);  // switch off
  ed.reserved_switch = -1;
  restraint r = per_atom;
  r.atoms = {3};
  // Atom 3 is class C. Its reference is the class rule applied to atom 3 with group 32's scale, 3.
  const float want = direct(r, 3.0f, false);
  EXPECT_NE(want, 0.0f);
  EXPECT_FLOAT_EQ(solvent(3), want);
  EXPECT_FLOAT_EQ(groups[31], want);
  // The bare term gives the same value with derivatives off.
  EXPECT_FLOAT_EQ(ofr::soldyn(false, 3, *gr, scale, ed, xyz(), grad(), ierr), want);
  EXPECT_EQ(solvent(1), 0.0f);  // class A has no per-atom restraint
  EXPECT_EQ(solvent(8), 0.0f);  // no class
  EXPECT_FLOAT_EQ(groups[31], want);
  // The restraint acts on x only, so dy stays zero while dx of atom 3 (index 2) changes.
  EXPECT_EQ(dy, std::vector<float>(8, 0.0f));
  EXPECT_NE(dx[2], 0.0f);
}

// ---- The check of the group restraints ------------------------------------------------------

class GroupCheck : public ::testing::Test {
protected:
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }
  // Parses parameter text into the group restraints.
  int read(const std::string& text) { return trv::test::read_parameters_text(*libs, *gr, text, false, true); }
  // The message the check writes, 0 when it passes.
  int check(bool pairs, bool atoms)
  {
    log.clear();
    try {
      ofr::check_group_restraints(*gr, pairs, atoms, "preppdf");
    } catch (const trv::Failure&) {
      return log.count_message(312) ? 312 : log.count_message(548) ? 548 : -1;
    }
    return 0;
  }

  trv::test::TopologyLibraries libs;
  trv::test::GroupRestraints gr{{"A", "B", "C"}};
  trv::test::LogCapture log;
};

TEST_F(GroupCheck, RowsTheTermsCannotEvaluateAreRefused)
{
  const std::string spline_pair = "ROW 10 4 1 31 2 10 1 A B 1.0 2.0 3.5 0.5 0.0 0.0 1.0 -0.5 -1.0 0.0\n";
  const std::string atom_row = "ROW 3 2 9 32 1 8 1 C 1.0 0.0 1.0 1.0 0.0 0.0 2.0 0.5\n";
  struct Case {
    const char* name;
    std::string text;
    bool pairs, atoms;
    int message;
  };
  const std::vector<Case> cases = {
      {"spline pair after MOD5", "MOD5\n" + spline_pair, true, true, 0},
      {"one-class row of form 3", "MODE\n" + atom_row, true, true, 0},
      {"spline pair without derivatives", "MODE\n" + spline_pair, true, false, 312},
      {"the same, class pairs off", "MODE\n" + spline_pair, false, true, 0},
      {"pair row of a dihedral", "MOD5\nROW 10 4 3 31 2 10 1 A B 1.0 2.0 3.5 0.5 0.0 0.0 1.0 -0.5 -1.0 0.0\n",
       true, false, 548},
      {"one-class row of a distance", "MODE\nROW 3 2 1 32 1 8 1 C 1.0 0.0 1.0 1.0 0.0 0.0 2.0 0.5\n", false, true,
       548},
      {"pair row of form 9", "MODE\nROW 9 4 1 31 2 10 1 A C 1.0 2.0 3.5 0.5 0.0 0.0 1.0 -0.5 -1.0 0.0\n", true,
       false, 548},
  };
  for (const Case& c : cases) {
    // Pools and both class lookup tables are emptied, so each case reads into empty group
    // restraints.
    gr->ngrsr = gr->nitacsr = gr->nindatt = gr->npacsr = 0;
    for (int a = 1; a <= 3; ++a) {
      gr->iarsr(a) = 0;
      for (int b = 1; b <= 3; ++b) gr->iarsr2(a, b) = 0;
    }
    // Every text parses; the refusal comes only from the check.
    ASSERT_EQ(read(c.text), 0) << c.name << "\n" << log.text();
    EXPECT_EQ(check(c.pairs, c.atoms), c.message) << c.name << "\n" << log.text();
  }
  // The refused row's classes appear in the log.
  EXPECT_TRUE(log.contains("A C")) << log.text();  // the classes of the refused row
}

}  // namespace
