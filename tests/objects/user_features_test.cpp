// The registry of user-defined features and forms, and the energies and
// gradients of user-form restraints. The registry is process-wide and never
// shrinks; every test case runs in a process of its own, so each starts with
// an empty registry.
#include "objects/user_features.hpp"

#include "features/features_routines.hpp"
#include "modelio/check_routines.hpp"
#include "objects/restr_common.hpp"
#include "residues/dihedral_routines.hpp"
#include "restraints/user_forms.hpp"
#include "support/residue_fixtures.hpp"
#include "support/trv_test.hpp"
#include "support/user_callbacks.hpp"

#include <tarvesse/features.h>
#include <tarvesse/log.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using trv::test::callback_record;

class Registry : public ::testing::Test {
protected:
  // Messages are loaded and the error cleared, so each case reads only the error its own calls
  // set.
  void SetUp() override
  {
    trv::test::load_messages();
    trv_error_clear();
  }

  // A feature "x of atom 1" whose calls land in `record`.
  static int x_feature(callback_record& record)
  {
    // One record receives the data of all three callbacks, so its call count covers eval, deriv
    // and the angle test together.
    return trv::user_feature_new(trv::test::user_x_eval, &record, trv::test::user_x_deriv, &record,
                                 trv::test::user_not_angle, &record);
  }
  // A harmonic form whose evaluations land in `eval` and violation
  // measures in `violation`; its range is the default one.
  static int harmonic_form(callback_record& eval, callback_record& violation)
  {
    const auto v = trv::test::user_fixed_violation;
    // The same violation callback and record serve all six violation measures, so one record
    // counts all six.
    return trv_user_form_new(trv::test::user_harmonic_eval, &eval, v, &violation, v, &violation, v, &violation, v,
                             &violation, v, &violation, v, &violation);
  }

  trv::test::LogCapture log;
};

// Feature and form numbers start at 50 and are counted separately. An empty registry reports the
// range 50..49, which is first one past last. Registering a feature or form calls none of its
// callbacks.
TEST_F(Registry, NumbersStartAt50AndTheRangeFollows)
{
  int first = 0, last = 0;
  trv::user_feature_get_index_range_(first, last);
  EXPECT_EQ(first, 50);
  EXPECT_EQ(last, 49);
  trv::user_form_get_index_range_(first, last);
  EXPECT_EQ(first, 50);
  EXPECT_EQ(last, 49);

  callback_record r;
  EXPECT_EQ(x_feature(r), 50);
  EXPECT_EQ(x_feature(r), 51);
  EXPECT_EQ(x_feature(r), 52);
  trv::user_feature_get_index_range_(first, last);
  EXPECT_EQ(first, 50);
  EXPECT_EQ(last, 52);
  EXPECT_EQ(harmonic_form(r, r), 50);
  trv::user_form_get_index_range_(first, last);
  EXPECT_EQ(last, 50);
  EXPECT_EQ(r.calls, 0);
}

// With one feature and one form at 50, the numbers 49 and 51 fall just outside, and 16 and -3 lie
// far outside.
TEST_F(Registry, NumbersOutsideTheRegistryCallNothing)
{
  callback_record r;
  x_feature(r);
  harmonic_form(r, r);
  float value = 0.0f, dx = 0.0f, minimum = 0.0f, maximum = 0.0f;
  int angle = 0;
  const int atoms[1] = {1};
  const float values[1] = {1.0f}, params[1] = {0.0f};
  const int types[1] = {1}, modalities[1] = {1};
  const trv::user_form_args args{values, types, modalities, params};
  using entry = std::function<int(int)>;
  const std::vector<std::pair<entry, const char*>> features = {
      {[&](int t) { return trv::user_feature_eval_(t, nullptr, atoms, value); }, "user_featu_E> "},
      {[&](int t) { return trv::user_feature_deriv_(t, nullptr, atoms, value, &dx, &dx, &dx); }, "user_featu_E> "},
      {[&](int t) { return trv::user_feature_angle_(t, angle); }, "user_featu_E> "},
  };
  const std::vector<std::pair<entry, const char*>> forms = {
      {[&](int f) { return trv::user_form_eval_(f, args, true, &dx, value); }, "user_form__E> "},
      {[&](int f) { return trv::user_form_vmin_(f, args, value); }, "user_form__E> "},
      {[&](int f) { return trv::user_form_vheavy_(f, args, value); }, "user_form__E> "},
      {[&](int f) { return trv::user_form_rvmin_(f, args, value); }, "user_form__E> "},
      {[&](int f) { return trv::user_form_rvheavy_(f, args, value); }, "user_form__E> "},
      {[&](int f) { return trv::user_form_rsrmin_(f, args, value); }, "user_form__E> "},
      {[&](int f) { return trv::user_form_rsrheavy_(f, args, value); }, "user_form__E> "},
      {[&](int f) {
         // The form number is the first element of the list.
         return trv::user_form_get_range_(std::vector<int>{f, 1, 1, 1, 1, 1, 1}, 1, 1, params, 1.0f, minimum, maximum);
       },
       "user_form__E> "},
  };
  // Each entry must return 1, set TRV_INDEX_ERROR and leave a message made of the tag, the
  // formatted text and a newline. The error is cleared before every call so that errors do not
  // carry over.
  const auto check = [&](const std::vector<std::pair<entry, const char*>>& entries, const char* text) {
    for (const int number : {49, 51, 16, -3}) {
      for (const auto& [call, tag] : entries) {
        SCOPED_TRACE(number);
        trv_error_clear();
        EXPECT_EQ(call(number), 1);
        const trv::test::ErrorSnapshot e = trv::test::current_error();
        EXPECT_EQ(e.code, TRV_INDEX_ERROR);
        char expected[80];
        std::snprintf(expected, sizeof expected, text, number);
        EXPECT_EQ(e.message, std::string(tag) + expected + "\n");
      }
    }
  };
  check(features, "Feature type %d out of range");
  check(forms, "Functional form %d out of range");
  // No callback was reached for any bad number.
  EXPECT_EQ(r.calls, 0);
}

TEST_F(Registry, CountsGoByValueAndStatusesComeBackUnchanged)
{
  trv::test::Model mdl;
  mdl->cd.natm = mdl->cd.natmtot = 3;
  trv::alloc_routines::amaxmodel(*mdl);
  mdl->cd.x(2) = 4.5f;
  callback_record feature, failing, angular, eval, violation;
  const int x = x_feature(feature);
  const int seven = trv::user_feature_new(trv::test::user_status_eval, &failing, trv::test::user_status_deriv,
                                          &failing, trv::test::user_is_angle, &angular);
  // The status set here is what both of that feature's callbacks return.
  failing.status = 7;

  const std::vector<int> atoms = {2, 3};
  float value = 0.0f;
  // The atom list goes to the callback unchanged as model atom numbers. The x feature reads atom
  // 2, so the value is 4.5 and the count is 2.
  EXPECT_EQ(trv::user_feature_eval_(x, mdl.get(), atoms, value), 0);
  EXPECT_FLOAT_EQ(value, 4.5f);
  EXPECT_EQ(feature.natm, 2);
  EXPECT_EQ(feature.atoms, atoms);
  float dx[2], dy[2], dz[2];
  EXPECT_EQ(trv::user_feature_deriv_(x, mdl.get(), atoms, 4.5f, dx, dy, dz), 0);
  EXPECT_FLOAT_EQ(feature.value, 4.5f);
  EXPECT_FLOAT_EQ(dx[0], 1.0f);
  // A nonzero callback status is passed back unchanged by eval and by deriv.
  EXPECT_EQ(trv::user_feature_eval_(seven, mdl.get(), atoms, value), 7);
  EXPECT_EQ(trv::user_feature_deriv_(seven, mdl.get(), atoms, value, dx, dy, dz), 7);
  EXPECT_EQ(failing.calls, 2);

  // The angle test of a user feature decides periodicity.
  int ierr = -1;
  // isangle asks the registered angle callback, and periodicity then follows from it.
  EXPECT_TRUE(trv::check_routines::isangle(seven, ierr));
  EXPECT_EQ(ierr, 0);
  EXPECT_FALSE(trv::check_routines::isangle(x, ierr));
  float delta = 0.0f;
  // Because the feature is angular, the difference wraps by a full turn: 3.1 − (−3.1) = 6.2, and
  // 6.2 − 2π ≈ −0.0831853.
  EXPECT_EQ(trv::features_routines::deltaf(3.1f, -3.1f, seven, delta), 0);
  EXPECT_NEAR(delta, -0.0831853f, 1e-5f);
  angular.status = 3;
  // A failing angle callback ends deltaf with that callback's status.
  EXPECT_EQ(trv::features_routines::deltaf(3.1f, -3.1f, seven, delta), 3);

  // Forms: counts and flag by value, the violation measures' results.
  const int form = harmonic_form(eval, violation);
  const float values[2] = {1.5f, 2.0f}, params[3] = {1.0f, 1.0f, 9.0f};
  const int types[2] = {1, 50}, modalities[2] = {1, 2};
  const trv::user_form_args args{values, types, modalities, std::span(params, 3)};
  float energy = 0.0f, dvalues[2] = {};
  // The eval callback receives the feature count 2, the parameter count 3 taken from the span, and
  // the derivative flag as 1.
  EXPECT_EQ(trv::user_form_eval_(form, args, true, dvalues, energy), 0);
  EXPECT_EQ(eval.nfeat, 2);
  EXPECT_EQ(eval.npar, 3);
  EXPECT_EQ(eval.deriv, 1);
  EXPECT_EQ(eval.types, (std::vector<int>{1, 50}));
  EXPECT_EQ(eval.modalities, (std::vector<int>{1, 2}));
  EXPECT_FLOAT_EQ(energy, 1.25f);
  EXPECT_FLOAT_EQ(dvalues[1], 2.0f);
  violation.result = 0.75f;
  using measure = int (*)(int, const trv::user_form_args&, float&);
  // Each of the six violation measures returns the violation callback's result as it stands, and
  // each one calls it once, giving six calls.
  for (const measure m : {measure{trv::user_form_vmin_}, measure{trv::user_form_vheavy_}, measure{trv::user_form_rvmin_},
                          measure{trv::user_form_rvheavy_}, measure{trv::user_form_rsrmin_},
                          measure{trv::user_form_rsrheavy_}}) {
    float result = 0.0f;
    EXPECT_EQ(m(form, args, result), 0);
    EXPECT_FLOAT_EQ(result, 0.75f);
  }
  EXPECT_EQ(violation.calls, 6);
  EXPECT_EQ(violation.npar, 3);
  eval.status = 7;
  // With derivatives off the flag arrives as 0, and the eval status 7 comes back unchanged.
  EXPECT_EQ(trv::user_form_eval_(form, args, false, dvalues, energy), 7);
  EXPECT_EQ(eval.deriv, 0);
}

TEST_F(Registry, RangesOfUserForms)
{
  callback_record eval, range;
  const int plain = harmonic_form(eval, eval);
  const auto v = trv::test::user_fixed_violation;
  // trv_user_form_new2 adds a range callback. Forms registered one after the other get consecutive
  // numbers.
  const int ranged = trv_user_form_new2(trv::test::user_harmonic_eval, &eval, v, &eval, v, &eval, v, &eval, v,
                                        &eval, v, &eval, v, &eval, trv::test::user_fixed_range, &range);
  EXPECT_EQ(ranged, plain + 1);

  const float params[2] = {1.0f, 2.0f};
  float minimum = -1.0f, maximum = -1.0f;
  // The plain form has no range callback. The call returns 1 with TRV_NOT_IMPLEMENTED_ERROR and
  // leaves minimum as it was.
  EXPECT_EQ(trv::user_form_get_range_(std::vector<int>{plain, 1, 9, 1, 1, 2, 1}, 9, 1, params, 3.0f, minimum,
                                      maximum),
            1);
  const trv::test::ErrorSnapshot e = trv::test::current_error();
  EXPECT_EQ(e.code, TRV_NOT_IMPLEMENTED_ERROR);
  EXPECT_EQ(e.message, "user_form__E> Range not implemented for this user-defined form\n");
  EXPECT_FLOAT_EQ(minimum, -1.0f);

  range.result = 10.0f;
  // With the callback giving 10 and 3.0 passed in, the range is 10 − 3 = 7 to 10 + 3 = 13. The
  // callback sees one feature, of type 9 and modality 4, and two parameters.
  EXPECT_EQ(trv::user_form_get_range_(std::vector<int>{ranged, 4, 9, 1, 1, 2, 1}, 9, 4, params, 3.0f, minimum,
                                      maximum),
            0);
  EXPECT_FLOAT_EQ(minimum, 7.0f);
  EXPECT_FLOAT_EQ(maximum, 13.0f);
  EXPECT_EQ(range.types, std::vector<int>{9});
  EXPECT_EQ(range.modalities, std::vector<int>{4});
  EXPECT_EQ(range.npar, 2);
}

TEST_F(Registry, CallbacksRegisteredAsNullAreNotImplemented)
{
  // Every callback is null, so each entry point must return 1 with TRV_NOT_IMPLEMENTED_ERROR
  // instead of calling through a null pointer.
  const int feature = trv_user_feature_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  const int form = trv_user_form_new2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  float value = 0.0f, minimum = 0.0f, maximum = 0.0f;
  int angle = 0;
  const std::vector<int> atoms = {1};
  const trv::user_form_args args{};
  const std::vector<std::function<int()>> calls = {
      [&] { return trv::user_feature_eval_(feature, nullptr, atoms, value); },
      [&] { return trv::user_feature_deriv_(feature, nullptr, atoms, value, &value, &value, &value); },
      [&] { return trv::user_feature_angle_(feature, angle); },
      [&] { return trv::user_form_eval_(form, args, false, nullptr, value); },
      [&] { return trv::user_form_rsrheavy_(form, args, value); },
      [&] { return trv::user_form_get_range_(std::vector<int>{form}, 1, 1, {}, 1.0f, minimum, maximum); },
  };
  for (std::size_t k = 0; k < calls.size(); ++k) {
    SCOPED_TRACE(k);
    trv_error_clear();
    EXPECT_EQ(calls[k](), 1);
    EXPECT_EQ(trv::test::current_error().code, TRV_NOT_IMPLEMENTED_ERROR);
  }
}

// ---- Energies and gradients of user-form restraints -----------------------------------

class UserForms : public Registry {
protected:
  void SetUp() override
  {
    Registry::SetUp();
    // The restraint capacity is set before the cases build their restraint blocks.
    trv::restr_common::maxresf = 2;
    // Two dihedrals, 1-2-3-4 and 5-6-7-8, none of them degenerate.
    const float p[8][3] = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1.5f},
                           {2, 1, 0}, {2, 2, 0}, {3, 2, 1}, {3, 3, 2}};
    mdl->cd.natm = mdl->cd.natmtot = 8;
    trv::alloc_routines::amaxmodel(*mdl);
    for (int i = 1; i <= 8; ++i) {
      mdl->cd.x(i) = p[i - 1][0];
      mdl->cd.y(i) = p[i - 1][1];
      mdl->cd.z(i) = p[i - 1][2];
    }
  }
  // These return raw pointers into the model's coordinate arrays, the form that the dihedral and
  // user-form routines take.
  const float* x() { return mdl->cd.x.data(); }
  const float* y() { return mdl->cd.y.data(); }
  const float* z() { return mdl->cd.z.data(); }

  trv::test::Model mdl;
};

TEST_F(UserForms, EnergyOfKnownFeatureValuesIsWeighted)
{
  callback_record eval, violation;
  const int form = harmonic_form(eval, violation);
  // The block yields feature types 1 and 50 and modalities 3 and 5 for the callback.
  const std::vector<int> block = {form, 3, 1, 1, 8, 2, 2, 5, 50, 4};
  const std::vector<float> values = {2.0f, 4.0f}, params = {1.0f, 1.0f};
  int ierr = -1;
  // user_form gets known feature values, so no derivative is asked for. The callback's status
  // comes back through ierr, as 7 on the second call shows.
  EXPECT_FLOAT_EQ(trv::user_forms::user_form(0.5f, values, params, block, ierr), 5.0f);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(eval.deriv, 0);
  EXPECT_EQ(eval.types, (std::vector<int>{1, 50}));
  EXPECT_EQ(eval.modalities, (std::vector<int>{3, 5}));
  eval.status = 7;
  trv::user_forms::user_form(0.5f, values, params, block, ierr);
  EXPECT_EQ(ierr, 7);
}

TEST_F(UserForms, GradientOfATwoFeatureRestraint)
{
  callback_record eval, violation;
  const int form = harmonic_form(eval, violation);
  const std::vector<int> block = {form, 1, 3, 1, 8, 2, 2, 1, 3, 4};
  // There are four atoms per feature. The second dihedral is listed in reverse, 8-7-6-5.
  const std::vector<int> atoms = {1, 2, 3, 4, 8, 7, 6, 5};
  const std::vector<float> params = {0.5f, -1.0f};
  const float weight = 2.0f;
  const float phi1 = trv::dihedral_routines::dihedral(x(), y(), z(), std::array<int, 4>{1, 2, 3, 4});
  const float phi2 = trv::dihedral_routines::dihedral(x(), y(), z(), std::array<int, 4>{8, 7, 6, 5});

  // The gradient arrays start at 0.25 to show that user_form2 adds to them rather than overwriting
  // them.
  std::vector<float> dx(8, 0.25f), dy(8, 0.25f), dz(8, 0.25f);
  int ierr = -1;
  const float energy = trv::user_forms::user_form2(true, weight, atoms, params, x(), y(), z(), mdl.get(), dx.data(),
                                                   dy.data(), dz.data(), block, ierr);
  ASSERT_EQ(ierr, 0);
  // The harmonic energy is weight × Σ(φ − p)², with d1 = φ1 − 0.5 and d2 = φ2 + 1. Each atom's
  // gradient gains weight × 2 × d × ∂φ.
  const float d1 = phi1 - 0.5f, d2 = phi2 + 1.0f;
  EXPECT_FLOAT_EQ(energy, weight * (d1 * d1 + d2 * d2));
  EXPECT_EQ(eval.deriv, 1);

  // Atom 6 of the list is model atom 7, the second atom of feature 2.
  float fx[4], fy[4], fz[4];
  ASSERT_EQ(trv::features_routines::ddihedral(x(), y(), z(), std::vector<int>{8, 7, 6, 5}, fx, fy, fz), 0);
  EXPECT_FLOAT_EQ(dx[6], 0.25f + weight * 2.0f * d2 * fx[1]);
  EXPECT_FLOAT_EQ(dy[6], 0.25f + weight * 2.0f * d2 * fy[1]);
  EXPECT_FLOAT_EQ(dz[6], 0.25f + weight * 2.0f * d2 * fz[1]);
  ASSERT_EQ(trv::features_routines::ddihedral(x(), y(), z(), std::vector<int>{1, 2, 3, 4}, fx, fy, fz), 0);
  EXPECT_FLOAT_EQ(dx[1], 0.25f + weight * 2.0f * d1 * fx[1]);

  // Without derivatives nothing is asked for and nothing is touched.
  std::vector<float> untouched(8, 0.25f);
  // When derivatives are off, the energy is the same, the callback sees flag 0, and the gradient
  // arrays are left exactly as given.
  const float again = trv::user_forms::user_form2(false, weight, atoms, params, x(), y(), z(), mdl.get(),
                                                  untouched.data(), untouched.data(), untouched.data(), block, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_FLOAT_EQ(again, energy);
  EXPECT_EQ(eval.deriv, 0);
  EXPECT_EQ(untouched, std::vector<float>(8, 0.25f));

  // A failing feature stops the evaluation before the form is called.
  callback_record failing;
  failing.status = 7;
  const int bad = trv::user_feature_new(trv::test::user_status_eval, &failing, trv::test::user_status_deriv,
                                        &failing, trv::test::user_not_angle, &failing);
  const int calls = eval.calls;
  // The bad feature fails with status 7. user_form2 returns that status in ierr and does not call
  // the form's eval, so its call count is unchanged.
  trv::user_forms::user_form2(true, weight, std::vector<int>{1}, params, x(), y(), z(), mdl.get(), dx.data(),
                              dy.data(), dz.data(), std::vector<int>{form, 1, bad, 1, 1, 2, 1}, ierr);
  EXPECT_EQ(ierr, 7);
  EXPECT_EQ(eval.calls, calls);
}

}  // namespace
