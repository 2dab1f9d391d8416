// Iterative profile building: the command and its iteration.
#include "alignment/sequence/striped_scoreonly.hpp"
#include "objects/memory_profile.hpp"
#include "profiles/build_profile_module.hpp"
#include "profiles/profile_profile_scan_module.hpp"
#include "profiles/profile_routines.hpp"
#include "profiles/profile_statistics.hpp"
#include "residues/rdlib_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/timer_routines.hpp"
#include "runtime/trv_file.hpp"
#include "seqdb/sequence_db_routines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace trv::build_profile_module {

namespace {

namespace ff = format_fields;
constexpr std::string_view build_routine = "build_profile";
constexpr std::string_view iteration_routine = "profile_iteration";
constexpr int classes = profile_routines::n_classes;
// Histogram bin count, passed to get_zhist with start -4.0 and width 0.1 and reported in message
// 660.
constexpr std::int32_t histogram_bins = 121;

// Turns a 1-based index into a vector offset: at(1) is 0.
std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i - 1); }

// The six timers of an iteration: 1 weights and PSSM, 2 score collection,
// 3 the score-only kernel, 4 statistics, 5 adding hits, 6 the whole.
class iteration_timers {
public:
  // Each object creates its own six timers and frees them in the destructor; copying is deleted so
  // no handle is freed twice.
  iteration_timers()
  {
    for (std::int64_t& h : handles_) new_timer_(h);
  }
  ~iteration_timers()
  {
    for (const std::int64_t h : handles_) free_timer_(h);
  }
  iteration_timers(const iteration_timers&) = delete;
  iteration_timers& operator=(const iteration_timers&) = delete;
  // k is 1-based, as in the timer list above: start(1) uses handles_[0].
  void start(int k) { timer_start_(handles_[static_cast<std::size_t>(k - 1)]); }
  void stop(int k) { timer_stop_(handles_[static_cast<std::size_t>(k - 1)]); }
  double seconds(int k) const { return timer_routines::timer_counter(handles_[static_cast<std::size_t>(k - 1)]); }

private:
  std::array<std::int64_t, 6> handles_{};
};

// What the iteration works with for the whole command.
struct command_state {
  command_state(const sequence_db& d, sequence_db_window& w, const build_settings& s, const libraries& l,
                integer_scale sc)
      : db(d), window(w), settings(s), libs(l), scale(std::move(sc))
  {
  }
  const sequence_db& db;
  sequence_db_window& window;
  const build_settings& settings;
  const libraries& libs;
  integer_scale scale;
  // Gap values g1, g2 and the offset t, mapped through scale; build_profile sets them once, before
  // the first iteration.
  std::int32_t g1 = 0, g2 = 0, t = 0;
  float mapped_scale = 0.0f;
  // Rows present before the command; message 658 counts only the rows after them.
  std::int32_t nprof0 = 0;
  std::vector<float> score;               // per chain
  std::vector<std::int32_t> lengths;      // per chain
  // Both scratch vectors are overwritten by each fetch_chain, so they hold only the chain fetched
  // last.
  std::vector<std::int32_t> classes_of;   // scratch: the chain as kernel classes
  std::vector<std::int32_t> residues_of;  // scratch: the chain's own types
  trv_file* scores = nullptr;
  trv_file* pssm_file = nullptr;
};

// Chain i fetched: its types and classes in the scratch vectors; the window entry.
std::int32_t fetch_chain(command_state& c, std::int32_t i)
{
  // Makes chain i available in the window and returns its window entry j.
  const std::int32_t j = sequence_db_routines::get_sequence_db_chain(i, c.db, c.window, c.settings.chains_per_window);
  const std::int32_t length = c.db.nseqdb(i);
  // iseq(j) - iseq(1) + 1 is the chain's 1-based start within the window's residue buffer: iseq(1)
  // = 101 and iseq(j) = 151 give 51.
  const std::int8_t* seq = &c.window.seq(static_cast<std::int32_t>(c.window.iseq(j) - c.window.iseq(1) + 1));
  c.classes_of.resize(static_cast<std::size_t>(length));
  c.residues_of.resize(static_cast<std::size_t>(length));
  for (std::int32_t k = 0; k < length; ++k) {
    const std::int32_t type = seq[k];
    c.residues_of[static_cast<std::size_t>(k)] = type;
    const int cls = profile_routines::residue_class(type, c.libs);
    // Class 0 becomes the last class, so every residue gets a kernel class in 1..classes.
    c.classes_of[static_cast<std::size_t>(k)] = cls == 0 ? classes : cls;
  }
  return j;
}

// The PSSM is stored class by class: the value for position i and class k sits at (k-1)*npos +
// (i-1), so with npos = 50, k = 2, i = 3 is entry 52. Only the first 20 classes are printed.
void write_pssm_report(trv_file* fh, std::int32_t iteration, std::span<const std::int16_t> pssm, std::int32_t npos)
{
  io_routines::writelinef(fh, "PSSM USED FOR ITERATION:  " + ff::integer(iteration, 6));
  io_routines::writelinef(fh, "(N rows and 20 columns)");
  io_routines::writelinef(fh, "Order of residues: ACDEFGHIKLMNPQRSTVWY");
  std::string line;
  for (std::int32_t i = 1; i <= npos; ++i) {
    char field[16];
    std::snprintf(field, sizeof field, "%6d", i);
    line = field;
    for (int k = 1; k <= 20; ++k) {
      std::snprintf(field, sizeof field, "%6d", pssm[at(k) * static_cast<std::size_t>(npos) + at(i)]);
      line += field;
    }
    io_routines::writelinef(fh, line);
  }
  io_routines::writelinef(fh, "");
}

// The first 20 characters of a code, blank-padded.
std::string code20(std::string_view code)
{
  // code20("ABC") is "ABC" followed by 17 blanks; longer codes are cut to 20.
  std::string s(code.substr(0, std::min<std::size_t>(20, code.size())));
  s.resize(20, ' ');
  return s;
}

// The statistics pass: every chain scored, the score model, z-scores,
// e-values, the score lines, the histogram report and 658. Returns false
// when the fit check stops the command.
bool collect_statistics(command_state& c, profile& prof, std::int32_t iteration, std::span<const std::int16_t> pssm,
                        iteration_timers& timers, std::vector<double>& e_value)
{
  const std::int32_t n = c.db.nchains;
  timers.start(2);
  striped_pssm query(pssm, prof.npos, classes, c.g1, c.g2, c.t);
  // Progress is logged every step chains, at i = 1, step+1, …; step is a tenth of the chains but
  // at least 10: n = 500 gives 50, n = 30 gives 10.
  const std::int32_t step = std::max(10, static_cast<std::int32_t>(std::lround(0.1f * static_cast<float>(n))));
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t j = fetch_chain(c, i);
    if (i % step == 1) {
      // Timer 6 runs from the start of the iteration; t/i is the time per chain, and i/max(1, t)
      // the chains per second, kept finite while t is below one second.
      const double t = timers.seconds(6);
      log_routines::logout("profile_iteration_> processing sequence: " + ff::integer(i, 7) + ff::integer(prof.npos, 7) +
                           ff::integer(prof.nseq, 7) + ff::fixed(t, 14, 7) + ff::fixed(t / i, 14, 7) +
                           ff::fixed(t / static_cast<double>(c.window.iseq(j)), 14, 7) +
                           ff::integer(std::lround(i / std::max(1.0, t)), 6));
    }
    timers.start(3);
    // Best score of the chain's class vector against the striped query.
    c.score[at(i)] = static_cast<float>(query.best_score(c.classes_of));
    timers.stop(3);
  }
  timers.stop(2);
  timers.start(4);
  const std::span<const float> scores(c.score.data(), static_cast<std::size_t>(n));
  const std::span<const std::int32_t> lengths(c.lengths.data(), static_cast<std::size_t>(n));
  // The score model is fitted to scores against chain lengths, then turned into a z-score and an
  // e-value per chain.
  const profile_routines::score_model model = profile_routines::regress_param(scores, lengths);
  std::vector<double> zscore(static_cast<std::size_t>(n));
  profile_routines::get_zscore(scores, lengths, model, zscore);
  profile_routines::get_evalue(zscore, e_value);
  timers.stop(4);

  if (c.settings.write_scores) {
    for (std::int32_t i = 1; i <= n; ++i) {
      // Each chain is fetched again to find its window entry, whose code heads the score line.
      const std::int32_t j = sequence_db_routines::get_sequence_db_chain(i, c.db, c.window, c.settings.chains_per_window);
      const std::string line = profile_profile_scan_module::score_record(
          iteration, code20(c.window.codep(j).padded()), c.lengths[at(i)], c.score[at(i)], zscore[at(i)],
          e_value[at(i)]);
      // Trailing blanks of the line are dropped before writing.
      io_routines::writelinef(c.scores, rtrim_blanks(line));
    }
  }

  profile_routines::zscore_histogram h = profile_routines::get_zhist(zscore, -4.0f, 0.1f, histogram_bins);
  profile_routines::get_zdistr(h);
  const float chi2 = profile_routines::get_chisq(h.y1, h.y2);
  const profile_routines::ks_result ks = profile_routines::ksstat(zscore);
  io_routines::wrtmsg(660, iteration_routine, {.I = {iteration, histogram_bins, n}, .R = {chi2, ks.d}});
  profile_routines::write_zscore_histogram(h, iteration);

  // Counts rows added by this command (after nprof0) whose chain now scores within the cutoff; the
  // percentage is taken over all rows, including the first nprof0: 3 within of 12 rows gives 25.0.
  // Row chains outside 1..n are skipped.
  if (iteration > 1) {
    std::int32_t within = 0;
    for (std::int32_t r = c.nprof0 + 1; r <= prof.nseq; ++r) {
      const std::int32_t chain = prof.iprofile(r);
      if (chain >= 1 && chain <= n && e_value[at(chain)] <= static_cast<double>(c.settings.evalue_cutoff)) ++within;
    }
    const float p = 100.0f * static_cast<float>(within) / static_cast<float>(prof.nseq);
    io_routines::wrtmsg(658, iteration_routine, {.I = {iteration}, .R = {p}});
  }
  // A poor fit (KS statistic above 0.7 or chi-square above 0.5) returns false; profile_iteration
  // then adds nothing and returns 0, which ends build_profile's loop.
  if (c.settings.check_zscore_fit && poor_zscore_fit(ks.d, chi2)) {
    io_routines::wrtmsg(659, iteration_routine, {.R = {ks.d}});
    return false;
  }
  log_routines::logout("\nHITS FOUND IN ITERATION: " + ff::integer(iteration, 5) + "\n");
  return true;
}

// Chain i aligned and appended as a new row.
void add_hit(command_state& c, profile& prof, std::int32_t iteration, std::int32_t i, double e_value,
             std::span<const std::int16_t> pssm, std::int32_t npos, std::int32_t& npos_cur)
{
  const std::int32_t j = fetch_chain(c, i);
  const auto length = static_cast<std::int32_t>(c.residues_of.size());
  Array<std::int32_t, 2> ialn;
  // Room for a path of up to length + npos_cur pairs, at least one; column 1 holds the PSSM
  // position and column 2 the chain's residue number, 0 for a gap in either.
  ialn.resize({Bounds{1, std::max(1, length + npos_cur)}, Bounds{1, 2}}, false, iteration_routine, "ialn");
  std::int32_t npairs = 0;
  // The path is aligned against the iteration's PSSM of npos positions, not npos_cur;
  // disperse_profile maps it past columns inserted earlier in this iteration.
  const std::int32_t best = align_lingp_prof5(pssm, c.classes_of, npos, c.g1, c.g2, c.t, true, ialn, npairs);
  // With positive gap values a path may begin or end with a gap run: the
  // row is anchored at the aligned ends, and a path without an aligned
  // position on either side has none.
  const auto [i1, i2] = profile_profile_scan_module::aligned_span(ialn, npairs, 1);
  const auto [j1, j2] = profile_profile_scan_module::aligned_span(ialn, npairs, 2);
  // Message 251 and a failure when the path has no aligned pair.
  if (i1 == 0 || j1 == 0) io_routines::wrtmsg_fail(251, iteration_routine, {.I = {c.t}});
  // Pairs with no PSSM position are chain residues that may need new columns; their count sizes
  // maxpos ahead of the insertion.
  const std::int32_t nins = count_gaps(ialn, npairs);

  // The row is counted before growing, and storage grows once nseq reaches maxseq, by 200 rows or
  // to nseq: maxseq 200 and nseq 200 give 400.
  ++prof.nseq;
  const std::int32_t r = prof.nseq;
  if (prof.nseq >= prof.maxseq) {
    prof.maxseq = std::max(prof.maxseq + 200, prof.nseq);
    alloc_routines::amaxprofile(prof);
  }
  // Columns are grown only when positions may be inserted, to hold npos_cur + nins with at least
  // 200 more.
  if (c.settings.insert_positions && prof.maxpos <= npos_cur + nins) {
    prof.maxpos = std::max(prof.maxpos + 200, npos_cur + nins);
    alloc_routines::amaxprofile(prof);
  }
  // disperse_profile may insert columns and raise npos_cur; disperse6_en keeps the columns and
  // drops the chain's insertions.
  if (c.settings.insert_positions) {
    disperse_profile(prof.sprofile, npos_cur, r, c.residues_of, ialn, npairs, c.libs);
  } else {
    disperse6_en(prof.sprofile, r, npos_cur, c.residues_of, ialn, npairs, c.libs);
  }
  std::int32_t nid = 0, neq = 0;
  float fid = 0.0f;
  // Identity and equivalence of the new row against row 1, as a percentage of the chain's aligned
  // span j1..j2.
  get_id_eqv(prof.sprofile, r, npos_cur, j1, j2, c.libs, nid, neq, fid);

  log_routines::logout("> " + code20(c.window.codep(j).padded()) + ff::integer(iteration, 8) + ff::integer(i, 8) +
                       ff::integer(best, 8) + ff::integer(length, 8) + ff::integer(npos_cur, 8) +
                       ff::fixed(fid, 8, 2) + "  " + ff::general(e_value, 10, 2) + "  " + ff::integer(prof.nseq, 6) +
                       ff::integer(neq, 6) + ff::integer(i1, 6) + ff::integer(i2, 6) + ff::integer(j1, 6) +
                       ff::integer(j2, 6));
  // The chain number stored here is what is_seq_in_profile finds, so the chain is not added again.
  prof.iprofile(r) = i;
  prof.code(r) = c.window.codep(j).padded();
  prof.prottyp(r) = c.window.prottyp(j).padded();
  prof.iter(r) = iteration;
  prof.i1res(r) = i1;
  prof.i2res(r) = i2;
  prof.j1res(r) = j1;
  prof.j2res(r) = j2;
  prof.neqv(r) = neq;
  prof.nres(r) = length;
  prof.fid(r) = fid;
  prof.evalue(r) = e_value;
}

// One iteration; returns the number of rows it added.
std::int32_t profile_iteration(command_state& c, profile& prof, std::int32_t iteration)
{
  // Timers are created per iteration and freed on return or when a failure passes through.
  iteration_timers timers;
  const std::int32_t n = c.db.nchains;
  const std::int32_t npos = prof.npos;
  timers.start(6);
  timers.start(1);
  // npos by classes values, zero-filled; max(npos, 0) keeps a negative count from wrapping the
  // size.
  std::vector<std::int16_t> pssm(static_cast<std::size_t>(std::max(npos, 0)) * classes, 0);
  profile_routines::get_pssm_pc1(pssm, profile_routines::residue_table{prof.sprofile, prof.nseq, npos}, c.scale.w, c.t,
                                 c.mapped_scale, c.settings.weights_type, c.libs);
  timers.stop(1);
  if (c.settings.write_pssm) write_pssm_report(c.pssm_file, iteration, pssm, npos);

  std::vector<double> e_value(static_cast<std::size_t>(n), 0.0);
  // A stopped statistics pass returns 0 rows, which ends the command's iterations.
  if (c.settings.collect_statistics && !collect_statistics(c, prof, iteration, pssm, timers, e_value)) return 0;

  timers.start(5);
  std::int32_t added = 0;
  std::int32_t npos_cur = npos;
  try {
    for (std::int32_t i = 1; i <= n; ++i) {
      // Without statistics every chain is added with no cutoff; build_profile allows only one
      // iteration then (message 666).
      if (c.settings.collect_statistics) {
        const double e = e_value[at(i)];
        // Written as a negation so a NaN e-value is skipped too.
        if (!(e <= static_cast<double>(c.settings.evalue_cutoff))) continue;
        if (is_seq_in_profile(prof.iprofile, prof.nseq, i)) continue;
      }
      add_hit(c, prof, iteration, i, e_value[at(i)], pssm, npos, npos_cur);
      ++added;
    }
  } catch (const Failure&) {
    prof.npos = npos_cur;
    profile_convert(prof.sprofile, prof.nseq, prof.npos, c.libs);
    throw;
  }
  prof.npos = npos_cur;
  // Inserted columns were marked during the loop; now every marked cell becomes a gap.
  profile_convert(prof.sprofile, prof.nseq, prof.npos, c.libs);
  timers.stop(5);
  timers.stop(6);

  log_routines::logout("");
  const double chains = n;
  const std::array<std::pair<const char*, double>, 8> lines = {{
      {"profile_iteration__> Weight Matrix           [sec]: ", timers.seconds(1)},
      {"profile_iteration__> Score Collection        [sec]: ", timers.seconds(2)},
      {"profile_iteration__> Score Collection/Seq    [sec]: ", timers.seconds(2) / chains},
      {"profile_iteration__> DP Steps per sec    [ali/sec]: ", chains / timers.seconds(3)},
      {"profile_iteration__> Statistics              [sec]: ", timers.seconds(4)},
      {"profile_iteration__> Add to profile          [sec]: ", timers.seconds(5)},
      {"profile_iteration__> Overall performance    [/seq]: ", timers.seconds(6) / std::max(1.0, chains)},
      {"profile_iteration__> Overall performance [seq/sec]: ", chains / timers.seconds(6)},
  }};
  for (const auto& [label, value] : lines) log_routines::logout(std::string(label) + ff::fixed(value, 12, 6));
  return added;
}

}  // namespace

// Thresholds: a KS statistic above 0.7 or a chi-square above 0.5 counts as a poor fit.
bool poor_zscore_fit(float d, float chi2) { return d > 0.7f || chi2 > 0.5f; }

// The mapped value rounded to the nearest integer, halves away from zero.
std::int32_t integer_scale::mapped(float x) const { return static_cast<std::int32_t>(std::lround(map(x))); }

integer_scale read_integer_scale(std::string_view rr_file, const libraries& libs)
{
  Array<float, 2> m;
  m.resize({Bounds{1, classes}, Bounds{1, classes}}, false, build_routine, "rr");
  float kind = 0.0f;
  rdlib_routines::rdrrwght(rr_file, m, classes, kind, libs);
  // Extremes over the whole classes by classes matrix.
  float most = m(1, 1), least = m(1, 1);
  for (int b = 1; b <= classes; ++b)
    for (int a = 1; a <= classes; ++a) {
      most = std::max(most, m(a, b));
      least = std::min(least, m(a, b));
    }
  integer_scale s;
  // A positive kind replaces each value v by most - v, so the new range runs from 0 to most -
  // least: values in [-2, 5] become [0, 7].
  if (kind > 0.0f) {
    for (int b = 1; b <= classes; ++b)
      for (int a = 1; a <= classes; ++a) m(a, b) = most - m(a, b);
    const float old_least = least;
    // most - most is 0, the new least after the flip.
    least = most - most;
    most = most - old_least;
  }
  // Fails for a matrix with a single value or with NaN extremes, before the division by most -
  // least.
  if (!(most > least)) io_routines::wrtmsg_fail(992, build_routine, {.S = {rr_file}});
  s.lo = least;
  // s maps the value range onto 1000 units: range [0, 7] gives about 142.86.
  s.s = 1000.0f / (most - least);
  s.w.resize(static_cast<std::size_t>(classes * classes));
  for (int b = 1; b <= classes; ++b)
    for (int a = 1; a <= classes; ++a) s.w[static_cast<std::size_t>((b - 1) * classes + (a - 1))] = s.mapped(m(a, b));
  return s;
}

void build_profile(profile& prof, sequence_db& db, const build_settings& settings, const libraries& libs)
{
  // An empty database gives message 504 and leaves the profile unchanged.
  if (db.nchains < 1) {
    io_routines::wrtmsg(504, build_routine);
    return;
  }
  if (prof.nseq > 0 && prof.npos > 0) profile_routines::check_profile_codes(prof, libs, build_routine);
  integer_scale scale = read_integer_scale(settings.rr_file, libs);
  // Grows storage so the current rows and positions fit, with 200 spare rows.
  if (prof.npos > prof.maxpos || prof.nseq > prof.maxseq) {
    prof.maxpos = prof.npos;
    prof.maxseq = prof.nseq + 200;
    alloc_routines::amaxprofile(prof);
  }
  // chains_per_window is checked only when the database has no window yet.
  if (db.window == nullptr && settings.chains_per_window < 1)
    io_routines::wrtmsg_fail(951, build_routine,
                             {.R = {static_cast<float>(settings.chains_per_window)},
                              .S = {"chains_per_window", "at least 1"}});

  std::optional<OpenFile> scores, pssm_file;
  if (settings.write_scores) scores.emplace(settings.scores_path, "w");
  if (settings.write_pssm) pssm_file.emplace(settings.pssm_path, "w");
  if (!settings.collect_statistics && prof.n_prof_iterations > 1) io_routines::wrtmsg_fail(666, build_routine);

  // The window is freed on every exit from here on, failures included.
  struct window_holder {
    sequence_db& db;
    sequence_db_window* w;
    ~window_holder() { sequence_db_routines::free_sequence_db_window(w, db); }
  } window{db, sequence_db_routines::new_sequence_db_window(db)};

  // c keeps references to the database, window, settings and libraries, so they must outlive the
  // iterations.
  command_state c{db, *window.w, settings, libs, std::move(scale)};
  c.g1 = c.scale.mapped(prof.gap_penalties_1d[0]);
  c.g2 = c.scale.mapped(prof.gap_penalties_1d[1]);
  c.t = c.scale.mapped(prof.matrix_offset);
  c.mapped_scale = c.scale.map(settings.score_scale);
  c.nprof0 = prof.nseq;
  c.score.assign(static_cast<std::size_t>(db.nchains), 0.0f);
  // Chain lengths copied from nseqdb(1..nchains).
  c.lengths.assign(&db.nseqdb(1), &db.nseqdb(1) + db.nchains);
  c.scores = scores ? scores->get() : nullptr;
  c.pssm_file = pssm_file ? pssm_file->get() : nullptr;

  // Stops at the first iteration that adds no rows, including one stopped by the fit check.
  for (std::int32_t iteration = 1; iteration <= prof.n_prof_iterations; ++iteration)
    if (profile_iteration(c, prof, iteration) == 0) break;

  if (scores) scores->close();
  if (pssm_file) pssm_file->close();
}

}  // namespace trv::build_profile_module
