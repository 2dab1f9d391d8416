/*
 * Keeps the user-defined energy terms in a singly linked list and runs them. Evaluation walks the
 * list, skips terms whose group scale is 0, has each term write its gradient into per-thread
 * scratch indexed by position in the atom list, and adds the scaled result into the model-wide
 * gradient. Profiling makes the same walk for one group, passing an accumulator that the terms
 * fill through user_terms_add_profile_. Terms are added and removed by list position, and the
 * term's free function releases its data.
 */
#include "energy/user_terms.hpp"

#include "objects/memory_model.hpp"
#include "runtime/assert_routines.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace trv {

namespace {

// The per-thread gradient scratch of the terms: three blocks of n floats.
// A nested evaluation (a term that evaluates terms itself) gets its own.
class gradient_scratch {
 public:
  // The first scratch on a thread takes the shared buffer and marks it busy until it is destroyed.
  // A nested one sees busy set and allocates its own, so an inner evaluation never overwrites the
  // outer term's gradients. The shared buffer only grows, so later calls reuse it.
  explicit gradient_scratch(std::size_t n)
  {
    thread_local std::vector<float> shared;
    thread_local bool busy = false;
    std::vector<float>& buffer = busy ? own_ : shared;
    if (!busy) busy_ = &busy;
    if (buffer.size() < 3 * n) buffer.resize(3 * n);
    base_ = buffer.data();
    n_ = n;
    if (busy_ != nullptr) *busy_ = true;
  }
  ~gradient_scratch()
  {
    if (busy_ != nullptr) *busy_ = false;
  }
  gradient_scratch(const gradient_scratch&) = delete;
  gradient_scratch& operator=(const gradient_scratch&) = delete;

  float* x() { return base_; }
  float* y() { return base_ + n_; }
  float* z() { return base_ + 2 * n_; }
  void clear() { std::fill_n(base_, 3 * n_, 0.0f); }

 private:
  std::vector<float> own_;
  bool* busy_ = nullptr;
  float* base_ = nullptr;
  std::size_t n_ = 0;
};

// The group scale of a term; 0.0 (off) for a group outside the vector.
float term_scale(const energy_term& term, std::span<const float> scales)
{
  // Groups are numbered from 1: group g uses scales[g - 1], and group 0 or one past the vector
  // counts as switched off.
  if (term.group < 1 || static_cast<std::size_t>(term.group) > scales.size()) return 0.0f;
  return scales[static_cast<std::size_t>(term.group - 1)];
}

}  // namespace

int user_terms_eval_(energy_term* head, model& mdl, bool deriv, std::span<const int> atoms, float& total,
                     const term_gradient& grad, bool report, std::span<float> group_energies,
                     std::span<const float> scales, energy_data& ed, libraries& libs)
{
  total = 0.0f;
  const int n = static_cast<int>(atoms.size());
  // Scratch is sized 0 when no derivatives are wanted, and null gradient pointers are passed to
  // the terms.
  gradient_scratch buffer(deriv ? atoms.size() : 0);
  for (energy_term* term = head; term != nullptr; term = term->next) {
    const float scale = term_scale(*term, scales);
    if (scale == 0.0f) continue;
    // Terms may only add into their gradient arrays, so each term starts from zeros.
    if (deriv) buffer.clear();
    float energy = 0.0f;
    const int status = term->eval(term->data, &mdl, deriv ? 1 : 0, atoms.data(), n, &energy,
                                  deriv ? buffer.x() : nullptr, deriv ? buffer.y() : nullptr,
                                  deriv ? buffer.z() : nullptr, nullptr, &ed, &libs);
    // A failing term stops the walk at once: total and the gradient keep the contributions of the
    // earlier terms.
    if (status != 0) return status;
    total += energy * scale;
    // Terms reaching here have group 1 or more (term_scale returned nonzero), so g does not wrap.
    const auto g = static_cast<std::size_t>(term->group - 1);
    if (report && g < group_energies.size()) group_energies[g] += energy * scale;
    if (!deriv) continue;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      // Atom numbers are 1-based, so scratch entry i goes to atom atoms[i] - 1. With atoms {5, 9},
      // entry 1 goes to dx[8].
      const auto a = static_cast<std::size_t>(atoms[i] - 1);
      grad.dx[a] += buffer.x()[i] * scale;
      grad.dy[a] += buffer.y()[i] * scale;
      grad.dz[a] += buffer.z()[i] * scale;
    }
  }
  return 0;
}

float user_terms_get_cutoff_(const energy_term* head, std::span<const float> scales)
{
  // The largest cutoff among enabled terms, or 0 when none is enabled.
  float cutoff = 0.0f;
  for (const energy_term* term = head; term != nullptr; term = term->next) {
    if (term_scale(*term, scales) != 0.0f) cutoff = std::max(cutoff, term->cutoff);
  }
  return cutoff;
}

int user_terms_profile_(energy_term* head, model& mdl, std::span<const int> atoms, std::span<const float> scales,
                        int group, const profile_targets& out, energy_data& ed, libraries& libs)
{
  energy_profile_accumulator acc{0.0f,          &mdl,          out.energy_profile ? 1 : 0,
                                 out.violation_profile ? 1 : 0, out.residue_sums, out.residue_counts,
                                 out.rms1_sum,  out.rms2_sum,  out.num,
                                 out.numvi,     out.numvp,     out.violation_cut,
                                 out.energy_cut};
  for (energy_term* term = head; term != nullptr; term = term->next) {
    if (term->group != group) continue;
    const float scale = term_scale(*term, scales);
    if (scale == 0.0f) continue;
    // The accumulator carries the scale of the term being evaluated, so add_profile can scale what
    // that term reports.
    acc.scale = scale;
    float energy = 0.0f;
    const int status = term->eval(term->data, &mdl, 0, atoms.data(), static_cast<int>(atoms.size()), &energy,
                                  nullptr, nullptr, nullptr, &acc, &ed, &libs);
    if (status != 0) return status;
  }
  return 0;
}

void add_profile(energy_profile_accumulator& acc, std::span<const int> atoms, float energy, float rms1, float rms2,
                 float relative_violation)
{
  energy *= acc.scale;
  rms1 *= acc.scale;
  rms2 *= acc.scale;
  relative_violation *= acc.scale;
  if ((acc.energy_profile != 0 || acc.violation_profile != 0) && !atoms.empty()) {
    // An energy profile spreads the energy evenly over the atoms, for example 3.0 over 3 atoms
    // adds 1.0 to each atom's residue. A violation profile adds the full |relative violation| to
    // each atom's residue.
    const float share = acc.energy_profile != 0 ? energy / static_cast<float>(atoms.size())
                                                : std::fabs(relative_violation);
    const model& mdl = *acc.mdl;
    for (const int a : atoms) {
      // Atoms are 0-based here, and iresatm takes 1-based numbers. Atoms or residues out of range
      // are skipped without error.
      if (a < 0 || a >= mdl.cd.natmtot) continue;
      const int r = mdl.cd.iresatm(a + 1);
      if (r < 1 || r > mdl.seq.nres) continue;
      acc.residue_sums[r - 1] += share;
      acc.residue_counts[r - 1] += 1;
    }
  }
  *acc.rms1_sum += rms1 * rms1;
  *acc.rms2_sum += rms2 * rms2;
  *acc.num += 1;
  // The cutoffs compare scaled values.
  if (std::fabs(relative_violation) > acc.violation_cut) *acc.numvi += 1;
  if (energy > acc.energy_cut) *acc.numvp += 1;
}

void user_terms_add_profile_(energy_profile_accumulator& acc, std::span<const int> atoms, float energy, float rms1,
                             float rms2, float relative_violation)
{
  // Terms report at most three atoms. The 1-based numbers are shifted to the 0-based ones
  // add_profile expects.
  TRV_ASSERT(atoms.size() <= 3, "user_terms.cpp");
  int zero_based[3] = {};
  for (std::size_t i = 0; i < atoms.size(); ++i) zero_based[i] = atoms[i] - 1;
  add_profile(acc, std::span<const int>(zero_based, atoms.size()), energy, rms1, rms2, relative_violation);
}

energy_term* energy_term_new(energy_term*& head, int position, energy_term_eval_func eval,
                             energy_term_free_func free, void* data, int group, float cutoff)
{
  auto* term = g_new0(energy_term, 1);
  term->eval = eval;
  term->free = free;
  term->data = data;
  term->cutoff = cutoff;
  term->group = group;
  energy_term** link = &head;
  // Walks position links and stops at the end of the list. In A, B, C, position 1 inserts between
  // A and B, and 0 or a negative position makes it the new head. Position 7 appends it after C.
  for (int k = 0; k < position && *link != nullptr; ++k) link = &(*link)->next;
  term->next = *link;
  *link = term;
  return term;
}

void energy_term_del(energy_term*& head, int position)
{
  if (head == nullptr) return;
  energy_term** link = &head;
  // The walk stops at the last term, so a position past the end removes the last one. In A, B, C,
  // position 5 removes C. An empty list is left untouched.
  for (int k = 0; k < position && (*link)->next != nullptr; ++k) link = &(*link)->next;
  energy_term* const term = *link;
  *link = term->next;
  // The data is released before the node itself is freed.
  if (term->free != nullptr) term->free(term->data);
  g_free(term);
}

}  // namespace trv
