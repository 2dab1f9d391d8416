/* Registration of user-defined features and forms through the C interface:
 * numbers count from 50 in the order of registration, separately for
 * features and for forms, in a process whose registry starts empty. */
#include "harness.h"

#include <stddef.h>

/* Stub evaluator: it gives the value 0 whatever the atoms, and returns 0 for success. */
static int feature_eval(void *data, void *model, const int *atoms, int natm, float *value)
{
  (void)data;
  (void)model;
  (void)atoms;
  (void)natm;
  *value = 0.0f;
  return 0;
}

static int feature_deriv(void *data, void *model, const int *atoms, int natm, float value, float *dx, float *dy,
                         float *dz)
{
  (void)data;
  (void)model;
  (void)atoms;
  (void)value;
  /* The three derivative arrays each hold natm entries and are all set to zero. */
  for (int i = 0; i < natm; ++i) dx[i] = dy[i] = dz[i] = 0.0f;
  return 0;
}

/* The answer is the int that `data` points to, as given at registration: distance_like (0) or
   angle_like (1). */
static int feature_angle(void *data, int *is_angle)
{
  *is_angle = *(const int *)data;
  return 0;
}

static int form_eval(void *data, const float *values, const int *types, const int *modalities, int nfeat,
                     const float *params, int npar, int deriv, float *dvalues, float *energy)
{
  (void)data;
  (void)values;
  (void)types;
  (void)modalities;
  (void)params;
  (void)npar;
  /* dvalues is written only when derivatives are asked for. */
  if (deriv)
    for (int k = 0; k < nfeat; ++k) dvalues[k] = 0.0f;
  *energy = 0.0f;
  return 0;
}

static int form_violation(void *data, const float *values, const int *types, const int *modalities, int nfeat,
                          const float *params, int npar, float *result)
{
  (void)data;
  (void)values;
  (void)types;
  (void)modalities;
  (void)nfeat;
  (void)params;
  (void)npar;
  *result = 0.0f;
  return 0;
}

/* Gives a range symmetric about zero: −width to +width. */
static int form_range(void *data, int type, int modality, const float *params, int npar, float width,
                      float *minimum, float *maximum)
{
  (void)data;
  (void)type;
  (void)modality;
  (void)params;
  (void)npar;
  *minimum = -width;
  *maximum = width;
  return 0;
}

int main(void)
{
  /* These are static so that the pointers handed over as callback data stay valid while the
     registry may call feature_angle. */
  static const int distance_like = 0, angle_like = 1;
  harness_start();

  /* The first feature registered gets number 50, and the next gets 51. */
  HARNESS_CHECK_INT(trv_user_feature_new(feature_eval, NULL, feature_deriv, NULL, feature_angle,
                                         (void *)&distance_like),
                    50);
  HARNESS_CHECK_INT(trv_user_feature_new(feature_eval, NULL, feature_deriv, NULL, feature_angle,
                                         (void *)&angle_like),
                    51);
  /* Forms are numbered apart from features, so the first form is 50 even after two features. The
     same violation stub fills all six of its callback slots. */
  HARNESS_CHECK_INT(trv_user_form_new(form_eval, NULL, form_violation, NULL, form_violation, NULL, form_violation,
                                      NULL, form_violation, NULL, form_violation, NULL, form_violation, NULL),
                    50);
  /* The second constructor also takes a range callback, and it still counts in the form sequence,
     which gives 51. */
  HARNESS_CHECK_INT(trv_user_form_new2(form_eval, NULL, form_violation, NULL, form_violation, NULL, form_violation,
                                       NULL, form_violation, NULL, form_violation, NULL, form_violation, NULL,
                                       form_range, NULL),
                    51);
  /* Registration must leave no error record behind. The record taken here is freed. */
  GError *err = trv_error_get();
  HARNESS_CHECK(err == NULL);
  if (err) g_error_free(err);
  return harness_finish();
}
