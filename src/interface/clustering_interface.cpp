// The exported clustering family (<tarvesse/clustering.h>): commands on
// distance-matrix files.
#include <tarvesse/clustering.h>

#include "alignment/clustering/dendrogram_module.hpp"
#include "alignment/clustering/principal_components_module.hpp"
#include "energy/report_symmetry_module.hpp"
#include "objects/memory_model.hpp"
#include "interface/c_arguments.hpp"
#include "runtime/failure.hpp"
#include "runtime/trv_file.hpp"

#include <string_view>

namespace trv {
namespace {

void trv_dendrogram_f(std::string_view matrix_file, const float& cluster_cut)
{
  dendrogram_module::dendrogram(matrix_file, cluster_cut);
}

// The matrix file is opened here and closed whatever the command's outcome;
// the coordinates always have two dimensions.
void trv_principal_components_f(std::string_view matrix_file, std::string_view output_file)
{
  OpenFile fh(matrix_file, "r");
  principal_components_module::principal_components(fh, output_file, 2);
  fh.close();
}

// The report gets the model's own sym member alongside the model itself, with the caller's cutoff.
void trv_symmetry_report_f(const model& mdl, const float& cutoff)
{
  report_symmetry_module::report_symmetry(mdl, mdl.sym, cutoff);
}

}  // namespace
}  // namespace trv

// A null matrix_file reaches the command as an empty name through text_of, and failures are
// reported through ierr.
extern "C" void trv_dendrogram(const char* matrix_file, float cluster_cut, int* ierr)
{
  trv::c_boundary("trv_dendrogram", ierr,
                  [&] { trv::trv_dendrogram_f(trv::c_arguments::text_of(matrix_file), cluster_cut); });
}

// Both names go through text_of, so either may be null and then reads as empty.
extern "C" void trv_principal_components(const char* matrix_file, const char* output_file, int* ierr)
{
  trv::c_boundary("trv_principal_components", ierr, [&] {
    trv::trv_principal_components_f(trv::c_arguments::text_of(matrix_file), trv::c_arguments::text_of(output_file));
  });
}

// No error code is given to c_boundary, so a failure is not reported back to the caller. model
// must point at a trv::model, as it is cast and dereferenced without a check.
extern "C" void trv_symmetry_report(void* model, float cutoff)
{
  trv::c_boundary("trv_symmetry_report", nullptr,
                  [&] { trv::trv_symmetry_report_f(*static_cast<const trv::model*>(model), cutoff); });
}
