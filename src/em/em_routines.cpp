// The density restraint (see em_routines.hpp).
#include "em/em_routines.hpp"

#include "em/em_random.hpp"
#include "em/em_support_routines.hpp"
#include "em/mrc_files.hpp"
#include "runtime/format_fields.hpp"
#include "objects/em_common.hpp"
#include "objects/memory_density.hpp"
#include "runtime/failure.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace trv::em_routines {

// Each selected atom's force becomes the derivative, with respect to its work coordinates, of the
// sum over nearby cells of rho * m * N * exp(-d²/2σ²). Because d(exp)/dX = -(dx/σ²)·exp,
// subtracting the positive term for each cell yields that derivative. Only cells within w of the
// atom's nearest cell count, clipped to the map.
void compute_cc_force_gauss(const density& map, int component)
{
  double sigma2 = 0, norm = 0;
  std::int32_t w = 0;
  // Uses the same σ², normalisation N and half width w as the kernel score. For example,
  // resolution 4 and voxel 1.5 give w = nint(5.33) = 5, so at most 11 cells per axis.
  em_support_routines::get_sigma_from_resolution(map, sigma2, norm, w);
  const float v = map.voxel_size;
  const int nsel = em_common::nsatom(component);
  for (int s = 1; s <= nsel; ++s) {
    em_atom& at = em_common::prot(component, em_common::insatom(s, component));
    // Cleared before the bounds check, so an atom outside the map reports zero force rather than a
    // stale one.
    at.force[0] = at.force[1] = at.force[2] = 0;
    const double X = at.work[0], Y = at.work[1], Z = at.work[2];
    const std::int64_t ci = em_support_routines::nearest_cell(X, v), cj = em_support_routines::nearest_cell(Y, v),
                       ck = em_support_routines::nearest_cell(Z, v);
    // nearest_cell returns a far negative index for non-finite or huge coordinates, so those atoms
    // are skipped here as well.
    if (ci < 1 || ci > map.nx || cj < 1 || cj > map.ny || ck < 1 || ck > map.nz) continue;
    const std::int64_t k0 = std::max<std::int64_t>(ck - w, 1), k1 = std::min<std::int64_t>(ck + w, map.nz);
    const std::int64_t j0 = std::max<std::int64_t>(cj - w, 1), j1 = std::min<std::int64_t>(cj + w, map.ny);
    const std::int64_t i0 = std::max<std::int64_t>(ci - w, 1), i1 = std::min<std::int64_t>(ci + w, map.nx);
    for (std::int64_t k = k0; k <= k1; ++k) {
      const double dz = Z - em_support_routines::cell_position(k, v);
      for (std::int64_t j = j0; j <= j1; ++j) {
        const double dy = Y - em_support_routines::cell_position(j, v);
        for (std::int64_t i = i0; i <= i1; ++i) {
          const double dx = X - em_support_routines::cell_position(i, v);
          // The grid is indexed (k, j, i), that is z first.
          const double rho =
              static_cast<double>(map.grid(static_cast<int>(k), static_cast<int>(j), static_cast<int>(i)));
          // e is the mass-weighted Gaussian weight without N; norm and 1/σ² are applied per
          // component below.
          const double e = at.mass * std::exp(((dx * dx + dy * dy + dz * dz) * 0.5) / (-sigma2));
          at.force[0] -= (dx * norm * rho / sigma2) * e;
          at.force[1] -= (rho * dy * norm / sigma2) * e;
          at.force[2] -= e * (rho * dz * norm / sigma2);
        }
      }
    }
  }
}

// Runs only after em_support_routines::allocate_em. It writes the model coordinates into component
// 1's work slots and scores them. It stores weight * score as the energy and, when asked and the
// map was normalised, folds the Gaussian force into the gradient arrays.
void density_forces(density& map, bool deriv, const float* x, const float* y, const float* z,
                    const gradient_arrays& grad, float scale, int n_real)
{
  // Reset first, so every early return, including weight 0, leaves the energy at 0.
  map.em_energy = 0;
  if (scale == 0.0f) return;
  mrc_files::require_map_scales(map, "density_forces");
  const em_common::restraint_tag& tag = em_common::tag;
  // The tag written at the end of allocate_em ties the EM state to one map and atom count.
  // allocate_em clears it on entry, so a set-up that failed midway also lands here.
  if (tag.map != &map || tag.natm != n_real || !em_common::pdb.allocated() || em_common::pdb.ubound() < 1) {
    trv_logerror("density_forces", TRV_TARVESSE_ERROR,
                 "The EM state was not set up for this density and model (%d atoms); evaluate after the "
                 "objective function's set-up",
                 n_real);
    fail();
  }
  // x, y and z are zero-based arrays of n_real atoms. They become 1-based work coordinates,
  // shifted by the map origin and one voxel.
  if (n_real > 0) em_support_routines::assign_coordinates(x, y, z, n_real, map, 1);
  double score = 0;
  // allocate_em sets norm to sqrt(map_sumsq * model sum of squares); zero means the map or the
  // model density is empty.
  const bool normalised = map.norm > 0;
  if (map.ccf_type == 1) {
    if (normalised) {
      // Mode 2 is the kernel score, the sum over cells of map value times model kernel, and
      // dividing by norm gives the normalised CCF. Without normalisation the score stays 0.
      em_support_routines::ccf_pdb2map(map, 1, score, 2);
      score /= map.norm;
    }
  } else if (map.ccf_type == 2) {
    em_support_routines::lccf_pdb2map(map, 1, score);
  }
  log_routines::lognote("CCF    > Trv-EM normalized score is:" + format_fields::exponent(score, 14, 3));
  map.em_energy = static_cast<float>(score * static_cast<double>(scale));
  // Derivatives need a positive norm whatever ccf_type is, and the gradient added is always that
  // of the Gaussian CCF term.
  if (!deriv || !normalised) return;
  compute_cc_force_gauss(map, 1);
  const int nsel = em_common::nsatom(1);
  for (int s = 1; s <= nsel; ++s) {
    const int a = em_common::insatom(s, 1);
    const em_atom& at = em_common::prot(1, a);
    float* d[3] = {grad.dx, grad.dy, grad.dz};
    // Atom indices are 1-based and gradient arrays 0-based, hence a - 1. Subtracting force * scale
    // / norm matches the objective subtracting the energy, so a larger correlation lowers the
    // objective.
    for (int c = 0; c < 3; ++c)
      d[c][a - 1] = static_cast<float>(static_cast<double>(d[c][a - 1]) - at.force[c] * static_cast<double>(scale) / map.norm);
  }
}

}  // namespace trv::em_routines

// ---- Rigid fitting ------------------------------------------------------------

namespace trv::em_routines {

namespace {

// Multiplier that turns the radian angles into the values shown in log and file lines.
constexpr double em_degrees = 57.295780181884766;

// Fields joined with one blank.
std::string em_fields(const double (&v)[3], int width, int decimals, double factor = 1.0)
{
  // Scales each of the three values by factor (em_degrees for angles) before formatting.
  return format_fields::fixed(v[0] * factor, width, decimals) + " " +
         format_fields::fixed(v[1] * factor, width, decimals) + " " +
         format_fields::fixed(v[2] * factor, width, decimals);
}

// Copies one coordinate set onto another for every atom of the component, all natoms and not only
// the selected ones. It uses pointers to em_atom's array members.
void em_copy(int component, double (em_atom::*to)[3], double (em_atom::*from)[3])
{
  const int n = em_common::pdb(component).natoms;
  for (int a = 1; a <= n; ++a) {
    em_atom& at = em_common::prot(component, a);
    for (int d = 0; d < 3; ++d) (at.*to)[d] = (at.*from)[d];
  }
}

// The full score of the work coordinates; `score` unchanged for another type.
void em_full_score(const density& map, int component, double& score)
{
  // Mode 2 is the kernel CCF; the simple nearest-cell score (mode 1) is used only inside the
  // rotation grid.
  if (map.ccf_type == 1) em_support_routines::ccf_pdb2map(map, component, score, 2);
  else if (map.ccf_type == 2) em_support_routines::lccf_pdb2map(map, component, score);
}

// The Monte Carlo temperature. It is assigned only when montecarlomin sees step 1, from
// em_common::maxt, and otherwise keeps its value between calls.
double em_temperature = 0;
// Optional hook called before each orientation the rotation search scores.
orientation_probe em_probe = nullptr;

void em_out(trv_file* out, const std::string& line) { io_routines::writelinef(out, line); }

}  // namespace

void set_orientation_probe(orientation_probe probe) { em_probe = probe; }

// Takes the raw score and returns the value printed. The CCF divisor uses the latest
// gridprot_sqr_sum, which convert2map and lccf_pdb2map overwrite.
double display_score(const density& map, double score)
{
  if (map.ccf_type == 1) {
    // A model map or a map without density has no correlation: shown as 0,
    // as the density restraint scores it, never as 0/0.
    const double scale = std::sqrt(static_cast<double>(map.map_sumsq) * em_common::gridprot_sqr_sum);
    return scale > 0 ? score / scale : 0.0;
  }
  if (map.ccf_type == 2) return score;
  return 0.0;
}

// The rotation is about the coordinate origin, not the centre, so the mass-weighted centre of the
// rotated atoms is moved back onto c.com. Example: a rotated centre of (12, 10, 8) and a com of
// (10, 10, 10) give t = (2, 0, -2), which is subtracted from every atom.
void rotateandtranslatepdb(int component, double phi, double theta, double psi, double& dx, double& dy, double& dz)
{
  const em_support_routines::rotation r = em_support_routines::euler_rotation(phi, theta, psi);
  em_component& c = em_common::pdb(component);
  double sum[3] = {0, 0, 0};
  for (int a = 1; a <= c.natoms; ++a) {
    em_atom& at = em_common::prot(component, a);
    for (int i = 0; i < 3; ++i)
      at.work[i] = r.a[i][0] * at.current[0] + r.a[i][1] * at.current[1] + r.a[i][2] * at.current[2];
    for (int i = 0; i < 3; ++i) sum[i] += at.mass * at.work[i];
  }
  double t[3];
  // Requires a positive total_mass. t is the mass-weighted centre of the rotated atoms minus the
  // stored centre.
  for (int i = 0; i < 3; ++i) t[i] = sum[i] / c.total_mass - c.com[i];
  for (int a = 1; a <= c.natoms; ++a)
    for (int i = 0; i < 3; ++i) em_common::prot(component, a).work[i] -= t[i];
  dx = t[0];
  dy = t[1];
  dz = t[2];
}

// Refines an Euler grid over several rounds, keeping the orientation with the highest simple
// (nearest-cell) score in rotation_best and best_tmp_*. It then scores those coordinates fully
// and, if the score ranks among the kept models, stores it through keep_bestccf.
void pdb2map(const density& map, float step, int component, double& score, int& first_call)
{
  using format_fields::fixed;
  // Zeroed so that a search finding nothing reports zero angles and a zero shift to translate.
  em_common::best_tmp_phi = em_common::best_tmp_teta = em_common::best_tmp_psi = 0;
  em_common::best_tmp_dx = em_common::best_tmp_dy = em_common::best_tmp_dz = 0;
  em_component& comp = em_common::pdb(component);
  float s = step;
  float d = s * 57.29578f;
  // b is the best simple score so far across all rounds. Only a strictly greater positive score
  // counts as an improvement.
  double b = 0;
  // Rounds run while d stays above about 0.2. Example: step 0.5 gives d ≈ 28.6, and s shrinks
  // fivefold per round (0.1, 0.02, 0.004). d is about 0.229 in round 4 and 0.046 after it, so four
  // rounds run.
  if (0.8f + d > 1.0f) {
    const double pi = static_cast<double>(3.14159274f);
    double centre[3] = {pi, pi / 2, pi};
    double range[3] = {pi, pi / 2, pi};
    for (int round = 1;; ++round) {
      long n[3];
      for (int a = 0; a < 3; ++a) {
        // The number of points per angle is 2*range/s - 1, truncated and capped. In round 1 with s
        // = 0.5, phi and psi get 11 points and theta 5. Round 2 (range π/9, s = 0.1) gives 5 each,
        // round 3 (range π/72, s = 0.02) gives 3, and round 4 gives 1.
        const double q = 2.0 * range[a] / static_cast<double>(s) - 1.0;
        n[a] = q > 1e9 ? 1000000000L : static_cast<long>(q);
      }
      bool improved = false;
      // With fewer than one phi point the round tries nothing; theta or psi counts below one
      // likewise skip their loops.
      if (n[0] >= 1) {
        double phi = centre[0] - range[0];
        for (long i = 0; i < n[0]; ++i, phi += static_cast<double>(s)) {
          double theta = centre[1] - range[1];
          for (long j = 0; j < n[1]; ++j, theta += static_cast<double>(s)) {
            double psi = centre[2] - range[2];
            for (long k = 0; k < n[2]; ++k, psi += static_cast<double>(s)) {
              double t[3];
              if (em_probe) em_probe(phi, theta, psi);
              rotateandtranslatepdb(component, phi, theta, psi, t[0], t[1], t[2]);
              double simple = 0;
              em_support_routines::ccf_pdb2map(map, component, simple, 1);
              if (simple > b) {
                b = simple;
                em_common::best_tmp_phi = phi;
                em_common::best_tmp_teta = theta;
                em_common::best_tmp_psi = psi;
                em_common::best_tmp_dx = t[0];
                em_common::best_tmp_dy = t[1];
                em_common::best_tmp_dz = t[2];
                // The rotated, recentred work coordinates of the best orientation are saved so
                // later steps can restore them.
                em_copy(component, &em_atom::rotation_best, &em_atom::work);
                comp.rotation_best_set = true;
                improved = true;
              }
            }
          }
        }
      }
      if (!improved) {
        log_routines::lognote("rotate > Search round" + format_fields::integer(round, 2) +
                              " - no increase in the score");
      } else {
        const double best[3] = {em_common::best_tmp_phi, em_common::best_tmp_teta, em_common::best_tmp_psi};
        const double shift[3] = {em_common::best_tmp_dx, em_common::best_tmp_dy, em_common::best_tmp_dz};
        auto bounds = [&](int a) {
          return fixed((centre[a] - range[a]) * em_degrees, 5, 1) + "->" +
                 fixed((centre[a] + range[a]) * em_degrees, 5, 1);
        };
        log_routines::lognote("rotate > Summary of search round" + format_fields::integer(round, 2) +
                              " - increase in the score");
        log_routines::lognote("rotate > Orientation range:\nrotate > phi=" + bounds(0) + "  theta=" + bounds(1) +
                              "  psi=" + bounds(2));
        log_routines::lognote("rotate > Step size:" + fixed(static_cast<double>(d), 6, 2));
        log_routines::lognote("rotate > The rotation angles (phi, teta, psi) for the best fit are:\nrotate > " +
                              em_fields(best, 5, 1, em_degrees));
        log_routines::lognote("rotate > The translation vector (x, y, z) for the best fit is:\nrotate > " +
                              em_fields(shift, 7, 1));
        log_routines::lognote("rotate > The simple score is:" + fixed(b, 10, 2));
        // The next round is centred on the best orientation; without an improvement the previous
        // centre is kept.
        for (int a = 0; a < 3; ++a) centre[a] = best[a];
      }
      log_routines::lognote("rotate > " + std::string(62, '-'));
      s = s / 5.0f;
      // After round 1 the phi and psi half ranges shrink to π/9 and theta takes the same value.
      // Later rounds shrink all three by a factor of 8.
      if (round == 1) {
        range[0] /= 9;
        range[2] /= 9;
        range[1] = range[0];
      } else {
        for (double& r : range) r *= 0.125;
      }
      d = s * 57.29578f;
      if (!(0.8f + d > 1.0f)) break;
    }
  }
  // While the component's rotation_best_set flag is false, the unrotated current coordinates are
  // scored instead.
  em_copy(component, &em_atom::work, comp.rotation_best_set ? &em_atom::rotation_best : &em_atom::current);
  em_full_score(map, component, score);
  const int models = em_common::models_num;
  // The scan inserts the new score before the first slot it exceeds, as in a list sorted high to
  // low. An equal score stops the scan, so it is not stored twice, and non-positive scores are
  // never kept.
  if (models >= 1 && score > 0) {
    for (int p = 1; p <= models; ++p) {
      if (score == em_common::best_ccf(component, p)) break;
      if (score > em_common::best_ccf(component, p)) {
        em_support_routines::keep_bestccf(component, score, p, first_call);
        break;
      }
    }
  }
  // Only a score now at the top of the list becomes the accepted coordinates; otherwise accepted
  // is left untouched.
  if (models >= 1 && em_common::best_ccf(component, 1) == score) {
    em_copy(component, &em_atom::accepted, &em_atom::work);
  } else {
    log_routines::lognote("rotate > no increase in the score");
  }
}

// A strictly better score is always accepted. Otherwise the step passes when exp((new - reference)
// / (10 T)) exceeds a uniform draw in [0, 1). Example: new 90, reference 100 and T 5 give
// exp(-0.2) ≈ 0.82, accepted for draws below that. Acceptance copies rotation_best into accepted
// and sets reference to the new score.
void montecarlomin(const density& map, double new_score, int component, int step, double& reference, double dx,
                   double dy, double dz)
{
  using format_fields::fixed;
  if (step == 1) em_temperature = em_common::maxt;
  const em_component& c = em_common::pdb(component);
  const double shift[3] = {dx, dy, dz};
  const std::string t_line = "MC_min > T = " + fixed(em_temperature, 7, 1);
  const std::string shift_lines =
      "MC_min > The translation vector (x, y, z) from last center of mass:\nMC_min > " + em_fields(shift, 7, 1);
  const std::string com_line = "MC_min > The new center of mass of the protein (x, y, z):" + em_fields(c.com, 5, 1);
  if (new_score > reference) {
    reference = new_score;
    em_copy(component, &em_atom::accepted, &em_atom::rotation_best);
    log_routines::lognote("MC_min > Summary of minimization step number" + format_fields::integer(step, 4) +
                          " \nMC_min > " + std::string(49, '='));
    log_routines::lognote(t_line);
    log_routines::lognote(shift_lines);
    log_routines::lognote(com_line);
    log_routines::lognote("MC_min > The global score is:" + fixed(display_score(map, new_score), 15, 4) +
                          "\nMC_min > " + std::string(65, '-'));
    return;
  }
  const double u = em_random::uniform_double();
  double p = 0;
  // An equal score gets P = 1, which beats every draw, so it passes even at T = 0. At T ≤ 0 a
  // worse score gets P = 0 and always fails.
  if (new_score == reference) p = 1;
  else if (em_temperature > 0) p = std::exp((new_score - reference) / (10.0 * em_temperature));
  log_routines::lognote("MC_min > step no. " + format_fields::integer(step, 4) + "   P=" + fixed(p, 8, 3) +
                        "   random=" + fixed(u, 8, 3));
  const std::string head = "MC_min > Summary of minimization step number" + format_fields::integer(step, 4) +
                           " (Monte Carlo)\nMC_min > " + std::string(40, '=');
  // On rejection reference is unchanged, so callers tell the outcome by comparing reference with
  // the score afterwards.
  if (p > u) {
    reference = new_score;
    em_copy(component, &em_atom::accepted, &em_atom::rotation_best);
    log_routines::lognote(head);
    log_routines::lognote(com_line);
    log_routines::lognote(shift_lines);
    log_routines::lognote(t_line);
    log_routines::lognote("MC_min > The global score is:" + fixed(display_score(map, new_score), 15, 4) +
                          "\nMC_min > " + std::string(71, '-'));
  } else {
    log_routines::lognote(head);
    log_routines::lognote("MC_min > no increase in the score");
    log_routines::lognote(t_line);
    log_routines::lognote("MC_min > The global score is:" + fixed(display_score(map, reference), 15, 4) +
                          "\nMC_min > " + std::string(71, '-'));
  }
}

// reference starts as the top kept score. Mode 0 rotates in place, and mode 1 tries one move,
// restoring the start on rejection. Mode 2 tries all 26 moves from the same saved start and keeps
// the last accepted one. The accepted coordinates then become current.
void translate(const density& map, float step, trv_file* out, double& score, int component, int step_number,
               int mode, double& reference, int& first_call)
{
  using format_fields::fixed;
  em_component& c = em_common::pdb(component);
  reference = em_common::best_ccf(component, 1);
  double angles[3] = {0, 0, 0}, second[3] = {0, 0, 0}, move[3] = {0, 0, 0};
  auto take_orientation = [&] {
    angles[0] = em_common::best_tmp_phi;
    angles[1] = em_common::best_tmp_teta;
    angles[2] = em_common::best_tmp_psi;
    second[0] = em_common::best_tmp_dx;
    second[1] = em_common::best_tmp_dy;
    second[2] = em_common::best_tmp_dz;
  };
  // Every move starts from saved, not from the previous trial, and shifts by minus one voxel per
  // direction component. For example, dir (1, -1, 1) with voxel 2 moves by (-2, 2, -2). The centre
  // is then recomputed from current.
  auto move_to = [&](const double (&dir)[3]) {
    for (int a = 1; a <= c.natoms; ++a) {
      em_atom& at = em_common::prot(component, a);
      for (int k = 0; k < 3; ++k) at.current[k] = at.saved[k] - static_cast<double>(map.voxel_size) * dir[k];
    }
    em_support_routines::com(component);
  };
  auto direction_note = [&](const double (&dir)[3]) {
    log_routines::lognote("TranRot> The translation vector in voxel units (x, y, z):" + em_fields(dir, 7, 1));
    log_routines::lognote("TranRot> " + std::string(71, '-'));
  };
  if (mode == 0) {
    pdb2map(map, step, component, score, first_call);
    em_out(out, "TranRot> Minimization step no. 1 (only rotation)");
    em_out(out, "TranRot> " + std::string(38, '='));
    // When the score is not strictly better than the top kept score, current is left as it was and
    // no summary is written.
    if (!(score > reference)) {
      em_out(out, "TranRot> Summary of global rotation - no increase in the score");
      return;
    }
    reference = score;
    em_copy(component, &em_atom::accepted, &em_atom::rotation_best);
    take_orientation();
  } else if (mode == 1) {
    // Snapshot of the start position so a rejected move can be undone.
    em_copy(component, &em_atom::saved, &em_atom::current);
    const double saved_com[3] = {c.com[0], c.com[1], c.com[2]};
    const float u[4] = {em_random::uniform_float(), em_random::uniform_float(), em_random::uniform_float(),
                        em_random::uniform_float()};
    // Each component is -1 when its draw falls below 0.33 and +1 otherwise. The move is therefore
    // always diagonal and never zero along an axis.
    const double dir[3] = {u[0] < 0.33f ? -1.0 : 1.0, u[1] < 0.33f ? -1.0 : 1.0, u[2] < 0.33f ? -1.0 : 1.0};
    direction_note(dir);
    move_to(dir);
    pdb2map(map, step, component, score, first_call);
    montecarlomin(map, score, component, step_number, reference, dir[0], dir[1], dir[2]);
    // montecarlomin rejects only scores below reference, so this test is true exactly when the
    // move was refused.
    if (score < reference) {
      // Back exactly where the step began (the centre as it was, not recomputed).
      em_copy(component, &em_atom::current, &em_atom::saved);
      for (int k = 0; k < 3; ++k) c.com[k] = saved_com[k];
      return;
    }
    take_orientation();
    for (int k = 0; k < 3; ++k) move[k] = dir[k];
    em_out(out, "TranRot> Minimization step no." + format_fields::integer(step_number, 4));
    em_out(out, "TranRot> " + std::string(25, '='));
    log_routines::lognote("TranRot> The new center of mass of the protein (x, y, z):" + em_fields(c.com, 5, 1));
  } else {
    em_copy(component, &em_atom::saved, &em_atom::current);
    em_out(out, "TranRot> Local exhaustive optimization for minimization step no." +
                    format_fields::integer(step_number, 4));
    bool accepted = false;
    for (int x = -1; x <= 1; ++x)
      for (int y = -1; y <= 1; ++y)
        for (int z = -1; z <= 1; ++z) {
          if (x == 0 && y == 0 && z == 0) continue;
          const double dir[3] = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
          direction_note(dir);
          move_to(dir);
          pdb2map(map, step, component, score, first_call);
          montecarlomin(map, score, component, step_number, reference, dir[0], dir[1], dir[2]);
          // reference equals score only if montecarlomin accepted this trial. A later acceptance
          // overrides the recorded direction and angles.
          if (reference == score) {
            accepted = true;
            take_orientation();
            for (int k = 0; k < 3; ++k) move[k] = dir[k];
          }
        }
    // With no accepted move, the component returns to where the step began.
    if (!accepted) em_copy(component, &em_atom::accepted, &em_atom::saved);
  }
  em_copy(component, &em_atom::current, &em_atom::accepted);
  // The loop leaves com at the last tried move, so mode 2 recomputes it. Mode 1 already holds the
  // accepted move's centre, and mode 0 never moved it.
  if (mode == 2) em_support_routines::com(component);
  em_out(out, "TranRot> The new center of mass of the protein (x, y, z):" + em_fields(c.com, 5, 1));
  em_out(out, "TranRot> The best translation vector in voxel units (x, y, z):" + em_fields(move, 7, 1));
  em_out(out, "TranRot> The rotation angles (phi, theta, psi) for the best fit are:");
  em_out(out, "TranRot> " + em_fields(angles, 5, 1, em_degrees));
  em_out(out, "TranRot> The second translation vector (x, y, z) for the best fit is:");
  em_out(out, "TranRot> " + em_fields(second, 7, 1));
  em_out(out, "TranRot> The global score is:" + fixed(display_score(map, reference), 15, 4));
  em_out(out, "TranRot> " + std::string(63, '-'));
}

namespace {

// One PDB ATOM line of atom `j` at (x, y, z).
std::string em_atom_line(int j, const em_atom& at, double x, double y, double z)
{
  // Builds a fixed-width PDB ATOM record. Name, residue and segment are taken at their stored
  // widths of 4, 3 and 4 characters.
  char buffer[120];
  const std::string name(at.atom_name.data(), 4);
  const std::string res(at.res_name.data(), 3);
  const std::string seg(at.seg_id.data(), 4);
  const FixedText<5> resid = atom_residue_routines::num_inscode_to_resid5(at.res_number, at.ins_code.data()[0]);
  const std::string coordinates = format_fields::fixed(x, 8, 3) + format_fields::fixed(y, 8, 3) +
                                  format_fields::fixed(z, 8, 3);
  std::snprintf(buffer, sizeof buffer, "ATOM  %5d %4s %3s  %5s   %s%18s%4s", j, name.c_str(), res.c_str(),
                std::string(resid.data(), 5).c_str(), coordinates.c_str(), "", seg.c_str());
  return buffer;
}

void em_write_start(const density& map, int component, const std::string& path)
{
  trv_file* fh = openf_(path, "w");
  const double ox = static_cast<double>(map.origin_x), oy = static_cast<double>(map.origin_y),
               oz = static_cast<double>(map.origin_z), v = static_cast<double>(map.voxel_size);
  for (int a = 1; a <= em_common::pdb(component).natoms; ++a) {
    const em_atom& at = em_common::prot(component, a);
    // Undoes the shift made by assign_coordinates: map coordinate = grid coordinate + origin - one
    // voxel.
    io_routines::writelinef(fh, em_atom_line(a, at, at.current[0] + (ox - v), (at.current[1] - v) + oy,
                                             (at.current[2] - v) + oz));
  }
  closef_(fh);
}

void em_write_solution(const density& map, int component, int slot, const std::string& path)
{
  trv_file* fh = openf_(path, "w");
  const float v = map.voxel_size;
  for (int a = 1; a <= em_common::pdb(component).natoms; ++a) {
    const em_atom& at = em_common::prot(component, a);
    // Applies the same shift back to map coordinates to the single-precision coordinates stored
    // for this slot.
    const float x = em_common::best_model_x(component, slot, a) + (map.origin_x - v);
    const float y = (em_common::best_model_y(component, slot, a) - v) + map.origin_y;
    const float z = (em_common::best_model_z(component, slot, a) - v) + map.origin_z;
    io_routines::writelinef(fh, em_atom_line(a, at, static_cast<double>(x), static_cast<double>(y),
                                             static_cast<double>(z)));
  }
  closef_(fh);
}

void em_write_model_map(const density& map, int component, std::string_view format_word, const std::string& name)
{
  // Rebuilds the model density from the work coordinates, unstandardised, then copies it into the
  // single-precision grid the writer reads.
  em_support_routines::convert2map(map, component, 0);
  em_support_routines::copy_array(em_common::newgridprot, em_common::gridprot);
  em_support_routines::write_density(map, component, format_word, name);
}

}  // namespace

// Moves the component by minus (dx, dy, dz), writes its start file and makes the start the only
// kept solution. It runs the rotation step, then steps_num translation steps when mode is not 0.
// Finally it writes one PDB per ranked slot, the score summary and the final model map.
void runsearch(const density& map, double dx, double dy, double dz, double& score, float step, trv_file* out,
               int mode, int component, int u, trv_file* best, std::string_view format_word)
{
  using format_fields::fixed;
  em_component& c = em_common::pdb(component);
  const double t[3] = {dx, dy, dz};
  for (int a = 1; a <= c.natoms; ++a)
    for (int k = 0; k < 3; ++k) em_common::prot(component, a).current[k] -= t[k];
  // com is shifted along with the atoms rather than recomputed, and minmax refreshes the extents
  // from current.
  for (int k = 0; k < 3; ++k) c.com[k] -= t[k];
  em_support_routines::minmax(component);
  const std::string stem = em_support_routines::get_target_filename(c.file_name);
  const std::string unit = std::to_string(u);
  em_write_start(map, component, stem + "_init_" + unit + ".pdb");
  // The scores read work coordinates, so the start position is copied there first.
  em_copy(component, &em_atom::work, &em_atom::current);
  if (u == 1) em_write_model_map(map, component, format_word, stem + "_init");
  em_full_score(map, component, score);
  const int models = em_common::models_num;
  // Slot 1 holds the start score with rank 1 and every other slot is cleared; keep_bestccf later
  // fills the slots in order.
  for (int p = 2; p <= models; ++p) {
    em_common::best_ccf(component, p) = 0;
    em_common::rank(component, p) = 0;
  }
  em_common::best_ccf(component, 1) = score;
  em_common::rank(component, 1) = 1;
  auto both = [&](const std::string& line) {
    io_routines::writelinef(out, line);
    log_routines::lognote(line);
  };
  both("dock   > The first center of mass of the protein on the grid (x, y, z):" + em_fields(c.com, 5, 1));
  both("dock   > The first global score is:" + fixed(display_score(map, score), 15, 4) +
       "\ndock   > Starting translation/rotation search");
  both("dock   > " + std::string(63, '='));
  for (int a = 1; a <= c.natoms; ++a) {
    const em_atom& at = em_common::prot(component, a);
    em_common::best_model_x(component, 1, a) = static_cast<float>(at.work[0]);
    em_common::best_model_y(component, 1, a) = static_cast<float>(at.work[1]);
    em_common::best_model_z(component, 1, a) = static_cast<float>(at.work[2]);
  }
  // first_call = 1 makes the first keep_bestccf call of this run restart its slot counter at 1.
  int first_call = 1;
  double reference = 0;
  translate(map, step, out, score, component, 0, 0, reference, first_call);
  if (mode != 0)
    for (int k = 1; k <= em_common::steps_num; ++k)
      translate(map, step, out, score, component, k, mode, reference, first_call);
  // Slots never used keep rank 0 and are skipped. File names carry the rank, so rank 1 is the
  // top-scoring solution.
  for (int s = 1; s <= models; ++s) {
    const int r = em_common::rank(component, s);
    if (r == 0) continue;
    em_write_solution(map, component, s, stem + "_" + unit + "_" + std::to_string(r) + ".pdb");
  }
  auto to_best = [&](const std::string& line) {
    io_routines::writelinef(best, line);
    log_routines::lognote(line);
  };
  to_best("Grid unit" + format_fields::integer(u, 3));
  to_best("The best score(s):");
  for (int p = 1; p <= models; ++p) {
    if (p == 1)
      to_best("center of mass of the best position X=" + fixed(c.com[0], 4, 1) + "   Y=" +
              fixed(c.com[1], 4, 1) + "   Z=" + fixed(c.com[2], 4, 1));
    to_best("Solution" + format_fields::integer(p, 3) + "   " +
            fixed(display_score(map, em_common::best_ccf(component, p)), 12, 4));
  }
  em_write_model_map(map, component, format_word, stem + "_best");
}

}  // namespace trv::em_routines
