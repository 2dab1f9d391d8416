// Driver of tools/verify/optimizers_vs_scipy: minimises one of the analytic
// functions of the optimiser tests through the objective seam with the
// conjugate-gradients engine ("CG") or the quasi-Newton engine ("BFGS").
//
//   optimizers_driver CG|BFGS[/CAP] quadratic|rosenbrock|chain|centred X1 Y1 Z1 [X2 ...]
//
// The quasi-Newton run caps an atom's shift per step at CAP (default 1).
// The arguments after the function are the start coordinates of atoms 1,
// 2, ...; every atom moves. The functions (those of
// tests/support/analytic_objective.hpp):
//   quadratic   sum over atoms a of a |r_a - (a, -a, 2a)|^2
//   rosenbrock  (1 - x1)^2 + 100 (y1 - x1^2)^2
//   chain       sum over neighbours of 50 (|r_a - r_a+1| - 1.5)^2
//   centred     sum over atoms a of |r_a - (a, -a, 2a) / 10|^2 (the
//               quadratic of bench/optimizer_engines_bench)
// Prints three lines: the final value and the final coordinates; the
// evaluations and the iterations (line searches) the engine counted; and
// the value of every evaluation in order (line-search trials and a final
// check included). Any failure prints its error record and ends with
// status 1.
#include "driver_support.hpp"

#include "modelio/selection_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_cg_optimizer.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_qn_optimizer.hpp"
#include "optimize/cg_routines.hpp"
#include "optimize/quasi_newton_routines.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string_view>
#include <vector>

namespace {

class Analytic : public trv::objective_seam::objective {
public:
  Analytic(trv::model& mdl, std::string_view kind) : mdl_(mdl), kind_(kind) {}
  void prepare(int& ierr) override { ierr = 0; }
  float evaluate(bool deriv, const trv::objective_seam::optimiser_entry*, int& ierr) override
  {
    ierr = 0;
    trv::model& m = mdl_;
    const int n = m.cd.natm;
    for (int a = 1; a <= n; ++a) m.dvx(a) = m.dvy(a) = m.dvz(a) = 0.0f;
    double f = 0.0;
    if (kind_ == "quadratic") {
      for (int a = 1; a <= n; ++a) {
        const double d[3] = {m.cd.x(a) - a, m.cd.y(a) + a, m.cd.z(a) - 2.0 * a};
        f += a * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        m.dvx(a) = static_cast<float>(2.0 * a * d[0]);
        m.dvy(a) = static_cast<float>(2.0 * a * d[1]);
        m.dvz(a) = static_cast<float>(2.0 * a * d[2]);
      }
    } else if (kind_ == "rosenbrock") {
      const double u = m.cd.x(1), v = m.cd.y(1);
      f = (1 - u) * (1 - u) + 100 * (v - u * u) * (v - u * u);
      m.dvx(1) = static_cast<float>(-2 * (1 - u) - 400 * u * (v - u * u));
      m.dvy(1) = static_cast<float>(200 * (v - u * u));
    } else if (kind_ == "centred") {
      for (int a = 1; a <= n; ++a) {
        const double d[3] = {m.cd.x(a) - 0.1 * a, m.cd.y(a) + 0.1 * a, m.cd.z(a) - 0.2 * a};
        f += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        m.dvx(a) = static_cast<float>(2.0 * d[0]);
        m.dvy(a) = static_cast<float>(2.0 * d[1]);
        m.dvz(a) = static_cast<float>(2.0 * d[2]);
      }
    } else {
      for (int i = 1; i < n; ++i) {
        const double d[3] = {m.cd.x(i) - m.cd.x(i + 1), m.cd.y(i) - m.cd.y(i + 1), m.cd.z(i) - m.cd.z(i + 1)};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        f += 50.0 * (r - 1.5) * (r - 1.5);
        if (r > 0) {
          const double g = 100.0 * (r - 1.5) / r;
          m.dvx(i) += static_cast<float>(g * d[0]);
          m.dvy(i) += static_cast<float>(g * d[1]);
          m.dvz(i) += static_cast<float>(g * d[2]);
          m.dvx(i + 1) -= static_cast<float>(g * d[0]);
          m.dvy(i + 1) -= static_cast<float>(g * d[1]);
          m.dvz(i + 1) -= static_cast<float>(g * d[2]);
        }
      }
    }
    values.push_back(static_cast<float>(f));
    return values.back();
  }
  std::vector<float> values;

private:
  trv::model& mdl_;
  std::string_view kind_;
};

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 6 || (argc - 3) % 3 != 0) {
    std::fprintf(stderr, "usage: %s CG|BFGS[/CAP] quadratic|rosenbrock|chain|centred X1 Y1 Z1 [...]\n", argv[0]);
    return 2;
  }
  std::string_view method = argv[1];
  const std::string_view kind = argv[2];
  float cap = 1.0f;
  if (method.starts_with("BFGS/")) {
    cap = std::strtof(argv[1] + 5, nullptr);
    method = "BFGS";
  }
  if ((method != "CG" && method != "BFGS") || (kind != "quadratic" && kind != "rosenbrock" && kind != "chain" &&
                                                  kind != "centred")) {
    std::fprintf(stderr, "unknown method or function\n");
    return 2;
  }
  int ierr = 0;
  verify::start_silently();

  const int n = (argc - 3) / 3;
  trv::model* mdl = nullptr;
  trv::memory_model::new_model(mdl);
  mdl->seq.nres = 1;
  mdl->cd.natm = mdl->cd.natmtot = n;
  trv::alloc_routines::amaxmodel(*mdl);
  trv::memory_model::alloc_model(*mdl);
  for (int a = 1; a <= n; ++a) {
    mdl->cd.x(a) = std::strtof(argv[3 * a], nullptr);
    mdl->cd.y(a) = std::strtof(argv[3 * a + 1], nullptr);
    mdl->cd.z(a) = std::strtof(argv[3 * a + 2], nullptr);
  }
  std::vector<int> atoms(static_cast<std::size_t>(n));
  std::iota(atoms.begin(), atoms.end(), 1);
  trv::optimize_selection sel;
  trv::selection_routines::new_optimize_selection(*mdl, atoms, sel);
  trv::energy_data ed;
  Analytic f(*mdl, kind);

  float value = 0.0f;
  int evaluations = 0, iterations = 0;
  if (method == "CG") {
    trv::cg_optimizer cg;
    int status = 0;
    verify::check(trv::cg_routines::conmin(status, value, ed, 2000, *mdl, sel, f, 0, 1e-6f, cg), "conmin");
    evaluations = cg.opt.run_status.n_evaluations;
    iterations = cg.opt.step;
  } else {
    trv::qn_optimizer qn;
    trv::engine_support::run_binding run{f, *mdl, sel, ed};
    trv::quasi_newton_routines::quasi_newton_min(value, 2000, 0.0f, cap, run, qn, ierr);
    verify::check(ierr, "quasi_newton_min");
    evaluations = qn.opt.run_status.n_evaluations;
    // The step counts from 1 and has gone one past the last line search
    // when the gradient test ends the run (min_atom_shift 0: it always does).
    iterations = qn.opt.step - 1;
  }

  std::printf("%.9g", value);
  for (int a = 1; a <= n; ++a) std::printf(" %.9g %.9g %.9g", mdl->cd.x(a), mdl->cd.y(a), mdl->cd.z(a));
  std::printf("\n%d %d\n", evaluations, iterations);
  for (std::size_t k = 0; k < f.values.size(); ++k) std::printf(k == 0 ? "%.9g" : " %.9g", f.values[k]);
  std::printf("\n");
  trv::selection_routines::free_optimize_selection(sel);
  trv::memory_model::free_model(mdl);
  return 0;
}
