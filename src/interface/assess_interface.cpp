// The exported assess family (<tarvesse/assess.h>): the GA341 score.
#include <tarvesse/assess.h>
#include <tarvesse/file.h>
#include <tarvesse/libs.h>
#include <tarvesse/log.h>

#include "analysis/ga341_assessment.hpp"
#include "runtime/failure.hpp"

#include <glib.h>

#include <cstring>
#include <memory>

namespace {

// Deleter for the strings returned by trv_file_expand: each is released with g_free, which ignores
// null, when its owning pointer leaves scope.
struct ga341_path_free {
  void operator()(char* p) const { g_free(p); }
};
using ga341_path = std::unique_ptr<char, ga341_path_free>;

}  // namespace

extern "C" {

// Gets the two library paths from trv_ga341libs_get. A null path is expanded as an empty one, and
// a null expansion is passed on as empty. Every output pointer goes straight to
// calc_ga341_internal, and a nonzero return from it becomes a failure that c_boundary reports
// through ierr.
void trv_assess_ga341(void* model, void* libraries, float* score, float* compactness, float* pair_energy,
                      float* surface_energy, float* combined_energy, float* pair_z, float* surface_z,
                      float* combined_z, int* ierr)
{
  trv::c_boundary("trv_assess_ga341", ierr, [&] {
    char* surface = nullptr;
    char* pair = nullptr;
    trv_ga341libs_get(&surface, &pair);
    const ga341_path surface_path(trv_file_expand(surface ? surface : ""));
    const ga341_path pair_path(trv_file_expand(pair ? pair : ""));
    if (trv::ga341::calc_ga341_internal(model, libraries, surface_path ? surface_path.get() : "",
                                        pair_path ? pair_path.get() : "", '_', compactness, -999.0, pair_energy,
                                        surface_energy, combined_energy, pair_z, surface_z, combined_z, score) != 0)
      trv::fail();
  });
}

void trv_assess_model(void* model, void* libraries, const char* method, float* score, int* ierr)
{
  trv::c_boundary("trv_assess_model", ierr, [&] {
    // A null or empty method is no request: the lambda returns at once, score is left untouched
    // and no failure is raised.
    if (method == nullptr || method[0] == '\0') return;
    if (std::strcmp(method, "GA341") != 0) {
      trv_logerror("assess_model", TRV_VALUE_ERROR, "Only \"GA341\" is acceptable for assess_method");
      trv::fail();
    }
    // Scratch outputs for the component values, so that of all the GA341 results only score
    // reaches the caller.
    float compactness = 0, pair = 0, surface = 0, combined = 0, pair_z = 0, surface_z = 0, combined_z = 0;
    int status = 0;
    trv_assess_ga341(model, libraries, score, &compactness, &pair, &surface, &combined, &pair_z, &surface_z,
                     &combined_z, &status);
    if (status != 0) trv::fail();
  });
}

}  // extern "C"
