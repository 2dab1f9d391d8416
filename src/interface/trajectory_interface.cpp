// The exported trajectory family (<tarvesse/trajectory.h>): DCD files
// written by optimize/trajectory_routines. Only the header call has an
// error flag; the other two report through the error record.
#include <tarvesse/trajectory.h>

#include "interface/c_arguments.hpp"
#include "objects/memory_model.hpp"
#include "optimize/trajectory_routines.hpp"
#include "runtime/failure.hpp"

namespace trv {
namespace {

using c_arguments::list_of;
using c_arguments::text_of;

// Returns the open's status (0 when the file was opened).
int trv_traj_write_header_f(const model& mdl, std::string_view file, const int& interval, const int* free_atoms,
                            const int& nfree, int& unit)
{
  return trajectory_routines::write_header(mdl, file, interval, list_of(free_atoms, nfree), unit);
}

void trv_traj_write_set_f(const model& mdl, const int* free_atoms, const int& nfree, const int& unit)
{
  trajectory_routines::write_set(mdl, list_of(free_atoms, nfree), unit);
}

void trv_traj_close_f(const int& unit) { trajectory_routines::close(unit); }

const model& model_of(void* handle) { return *static_cast<const model*>(handle); }

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_traj_write_header(void* model, const char* file, int interval, const int* free_atoms, int nfree, int* unit,
                           int* ierr)
{
  int status = 0;
  int opened = 0;
  c_boundary("trv_traj_write_header", ierr, [&] {
    status = trv_traj_write_header_f(model_of(model), text_of(file), interval, free_atoms, nfree, opened);
  });
  if (unit) *unit = opened;
  if (ierr && *ierr == 0) *ierr = status;
}

void trv_traj_write_set(void* model, const int* free_atoms, int nfree, int unit)
{
  c_boundary("trv_traj_write_set", nullptr,
             [&] { trv_traj_write_set_f(model_of(model), free_atoms, nfree, unit); });
}

void trv_traj_close(int unit)
{
  c_boundary("trv_traj_close", nullptr, [&] { trv_traj_close_f(unit); });
}

}  // extern "C"
