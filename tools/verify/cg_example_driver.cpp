// Driver of tools/verify/cg_example_vs_scipy: the example's first model
// (examples/data, built by the stages of examples/first_model.c) taken to
// one step of its schedule, whose objective function is then minimised by
// our conjugate gradients or served to a peer minimiser.
//
//   cg_example_driver STEP B0 B1 ours SHIFT EVALUATIONS
//   cg_example_driver STEP B0 B1 serve
//
// B0 and B1 are the base terms of the distance restraints' standard
// deviations (0 0: the estimate's floor of 0.001 A). Steps 1 .. STEP-1 run
// as the first version of the example ran them (conjugate gradients with a
// shift limit of 0.001 A and at most 200 evaluations each); then, on the
// restraints and factors of step STEP:
//   ours   runs conjugate gradients with the shift limit SHIFT and at most
//          EVALUATIONS evaluations and prints its trace lines (step,
//          evaluations, objective, mean and largest shift, gradient norm
//          squared, ...), one per iteration;
//   serve  prints the number of state values and the start state on one
//          line, then answers each line of state values read from standard
//          input with a line holding the objective value and its gradient.
// The state holds the x of every atom, then every y, then every z.
#include "driver_support.hpp"

extern "C" {
#include "../../examples/first_model.h"
}

#include <tarvesse/legacy.h>
#include <tarvesse/optimizer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void run_step(fm_job& job, int step, float shift, int evaluations, const char* trace)
{
  auto* mdl = static_cast<trv_model*>(job.model);
  mdl->istep = step;
  const int use_step[2] = {-999, -999};
  int range[2] = {}, ierr = 0, result = 0;
  trv_schedule_update(&mdl->scaln, use_step, &range[0], &range[1], &ierr);
  verify::check(ierr, "trv_schedule_update");
  trv_restraints_unpick_all(&mdl->rsr);
  trv_restraints_pick(job.model, job.atoms, job.natm, range, job.natm, job.no_filter, job.ngroups, &ierr);
  verify::check(ierr, "trv_restraints_pick");
  if (trace != nullptr) {
    trv_top_switch_trace(job.model, trace, ".", &ierr);
    verify::check(ierr, "trv_top_switch_trace");
  }
  trv_top_optimize(job.model, job.ed, job.libs, evaluations, 1, shift, 0.0f, 0.0f, 0.0f, job.atoms, job.natm, 0, 0,
                   trace != nullptr ? 1 : 0, range, "", "NO_REPORT", &result, &ierr);
  verify::check(ierr, "trv_top_optimize");
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 5 || (std::strcmp(argv[4], "ours") == 0 && argc != 7)) {
    std::fprintf(stderr, "usage: %s STEP B0 B1 ours SHIFT EVALUATIONS | STEP B0 B1 serve\n", argv[0]);
    return 2;
  }
  const int step = std::atoi(argv[1]);
  const std::string mode = argv[4];
  verify::start_silently();
  void* libs = fm_read_libraries();
  if (libs == nullptr) return 1;
  fm_job job;
  fm_protocol protocol;
  fm_protocol_default(&protocol);
  protocol.distance_sd[0] = std::strtof(argv[2], nullptr);
  protocol.distance_sd[1] = std::strtof(argv[3], nullptr);
  const std::string data = std::string(std::getenv("ROZOVEDAVO10v6")) + "/examples/data";
  if (fm_read_alignment(&job, libs, (data + "/sp1-zif268f1.ali").c_str(), "sp1", data.c_str()) != 0 ||
      fm_build_model(&job, 0) != 0 || fm_make_restraints(&job, &protocol, 0) != 0)
    return 1;
  auto* mdl = static_cast<trv_model*>(job.model);
  if (step < 1 || step > mdl->nstep) {
    std::fprintf(stderr, "the schedule has %d steps\n", mdl->nstep);
    return 2;
  }
  for (int s = 1; s < step; ++s) run_step(job, s, 0.001f, 200, nullptr);

  if (mode == "ours") {
    const std::string trace = "cg_example_trace.txt";
    run_step(job, step, std::strtof(argv[5], nullptr), std::atoi(argv[6]), trace.c_str());
    int ierr = 0;
    trv_top_switch_trace(job.model, "/dev/null", "", &ierr);
    gchar* text = nullptr;
    if (g_file_get_contents(trace.c_str(), &text, nullptr, nullptr)) std::fputs(text, stdout);
    g_free(text);
    std::remove(trace.c_str());
    return 0;
  }

  // Serve the objective function of the step to the peer.
  mdl->istep = step;
  const int use_step[2] = {-999, -999};
  int range[2] = {}, ierr = 0;
  trv_schedule_update(&mdl->scaln, use_step, &range[0], &range[1], &ierr);
  trv_restraints_unpick_all(&mdl->rsr);
  trv_restraints_pick(job.model, job.atoms, job.natm, range, job.natm, job.no_filter, job.ngroups, &ierr);
  mdl->rsr.span_range[0] = range[0];
  mdl->rsr.span_range[1] = range[1];
  void* so = trv_state_optimizer_new(nullptr);
  trv_state_optimizer_start(so, job.model, job.libs, job.ed, job.atoms, job.natm, &ierr);
  verify::check(ierr, "trv_state_optimizer_start");
  float* state = nullptr;
  int n = 0;
  trv_state_optimizer_state_get(so, &state, &n);
  std::printf("%d", n);
  for (int i = 0; i < n; ++i) std::printf(" %.9g", state[i]);
  std::printf("\n");
  std::fflush(stdout);
  g_free(state);
  std::vector<float> x(static_cast<std::size_t>(n));
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    for (auto& v : x) in >> v;
    float f = 0.0f;
    float* gradient = nullptr;
    int ng = 0;
    trv_state_optimizer_energy(so, job.ed, x.data(), n, &f, &gradient, &ng, job.libs, &ierr);
    verify::check(ierr, "trv_state_optimizer_energy");
    std::printf("%.9g", f);
    for (int i = 0; i < ng; ++i) std::printf(" %.9g", gradient[i]);
    std::printf("\n");
    std::fflush(stdout);
    g_free(gradient);
  }
  trv_state_optimizer_free(so);
  return 0;
}
