// talign: the command, its settings report, the superposition on the
// first entry and the quality score (see talign_module.hpp).
#include "alignment/talign/talign_module.hpp"

#include "alignment/clustering/dendrogram_module.hpp"
#include "alignment/sequence/compare_alnseq.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/matrix_routines.hpp"
#include "alignment/structure/align3d_routines.hpp"
#include "features/getdata_routines.hpp"
#include "modelio/write_model_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_names.hpp"
#include "runtime/file_search.hpp"
#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace trv::talign_module {

namespace {

namespace ff = format_fields;
// Runs the talign command and reports on its result. talign reads the options and settings, drops
// a trailing _fix_pos entry from the counted entries, and loads structures and derived features
// only when a weight or option needs them. It then chooses a merge order: one block against the
// rest, a guide tree, or entry 1 absorbing each next entry. It hands that order to fit_follow_tree
// and writes the final alignment. Afterwards it can superpose every entry on entry 1, write fitted
// files, and score the alignment with write_quality_output. That score counts, for each pair of
// entries, the residue pairs that lie within RMS_CUTOFF once the two entries are superposed.
constexpr std::string_view command_routine = "talign";

// Turns a null C string into an empty view, so callers never build a view from a null pointer.
std::string_view command_text(const char* s) { return s == nullptr ? std::string_view{} : std::string_view(s); }

// Strips only leading and trailing blanks, not tabs; a string that is empty or all blanks gives an
// empty string.
std::string trimmed_text(std::string_view s)
{
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// True for an empty string as well as for one made only of blanks.
bool blank_text(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The residue-index column of entry e over positions 1..n.
std::span<const std::int32_t> entry_positions(const alignment& aln, int e, int n)
{
  // Assumes that the n positions of one entry lie next to each other in ialn, as one column
  // starting at row 1. A negative n gives an empty span.
  return {&aln.ialn(1, e), static_cast<std::size_t>(std::max(n, 0))};
}

// Superposes entry k on entry i along positions 1..naln; `fit` moves k.
fit_routines::fit_statistics fit_entry_pair(alignment& aln, int i, int k, bool fit, float cutoff, float* x, float* y,
                                            float* z)
{
  // Entry i is the fixed reference. Its idsta1 lists a representative atom for each residue, and
  // the two position columns say which residues pair up. Only the arrays x, y, z are moved, so
  // passing entry k's own coordinates moves entry k itself.
  const structure& si = aln.struc(i);
  const structure& sk = aln.struc(k);
  return fit_routines::fit2xyz(fit, si.cd.x.data(), si.cd.y.data(), si.cd.z.data(), x, y, z, si.idsta1.elements(),
                               sk.idsta1.elements(), si.cd.natm, sk.cd.natm, entry_positions(aln, i, aln.naln),
                               entry_positions(aln, k, aln.naln), cutoff);
}

}  // namespace

// ---- Settings report ------------------------------------------------------------------

void op_parameters(const talign_parameters& p, float gp1, float gp2, float bbb)
{
  // Writes one log line per setting. Each label is padded or cut to 48 characters and followed by
  // ": ", so all values line up in one column.
  const alignment& aln = *p.aln;
  const auto label = [](std::string_view name) {
    std::string s = "  " + std::string(name);
    s.resize(48, ' ');
    return s + ": ";
  };
  const auto note = [](const std::string& line) { log_routines::lognote(line); };
  const auto flag = [](bool v) { return ff::logical(v, 9); };

  // The alignment codes go to the log through cwrtlog_ at level 2 rather than through lognote.
  // Each code is trimmed and followed by one blank.
  std::string codes = label("ALIGN_CODES");
  for (int e = 1; e <= aln.nseq; ++e) {
    FixedText<40> code;
    cstring_to_fixed_(aln.alnseq(e).code, -1, code);
    codes += trimmed_text(code.view()) + " ";
  }
  cwrtlog_(2, codes);
  note(label("Atom type for alignment (FIT_ATOMS)") + trimmed_text(p.fit_atoms));
  note(label("FIT") + flag(p.fit));
  note(label("IMPROVE_ALIGNMENT") + flag(p.improve_alignment));
  const io_data& io = *p.io;
  note(label("WATER_IO, HETATM_IO, HYDROGEN_IO") + flag(io.read_water) + flag(io.read_hetatm) +
       flag(io.read_hydrogen));
  note(label("NO_TER") + flag(p.no_ter));
  note(label("OUTPUT") + trimmed_text(p.output));
  note(label("FIT_ON_FIRST") + flag(p.fit_on_first));
  note(label("WRITE_FIT") + flag(p.write_fit));
  note(label("FIT_PDBNAM") + flag(p.fit_pdbnam));
  note(label("WRITE_WHOLE_PDB") + flag(p.write_whole_pdb));
  note(label("CURRENT_DIRECTORY") + flag(p.current_directory));
  std::string weights = label("Feature weights (FEATURE_WEIGHTS)");
  // Shows at most six weights, even if feature_count is larger.
  for (int k = 0; k < std::min(p.feature_count, 6); ++k) weights += ff::fixed(p.feature_weights[static_cast<std::size_t>(k)], 9, 4);
  note(weights);
  note(label("NORMALIZE_PP_SCORES") + flag(p.normalize_pp_scores));
  note(label("Gap initiation penalty (GAP_PENALTIES[1])") + ff::fixed(gp1, 10, 4));
  note(label("Gap extension penalty (GAP_PENALTIES[2])") + ff::fixed(gp2, 10, 4));
  note(label("Break-break bonus") + ff::fixed(bbb, 10, 4));
  // These two labels are padded by hand so they line up with the 48-character labels.
  note("  Gap_function (align2d flag)                    : " + flag(p.gap_function));
  std::string g2d = "  2-D Gap penalties                             :";
  for (const float g : p.gap_penalties_2d) g2d += ff::fixed(g, 6, 2);
  note(g2d);
  note(label("GAP-GAP_SCORE") + ff::fixed(p.gap_gap_score, 9, 4));
  note(label("GAP-RESIDUE_SCORE") + ff::fixed(p.gap_residue_score, 9, 4));
  // The correction is reported as active only when both scores are defined. rr_distance_matrix
  // applies the same test before adding it.
  note(label("Perform gap-residue and gap-gap correction") +
       flag(algebra_routines::defined_r(p.gap_gap_score) && algebra_routines::defined_r(p.gap_residue_score)));
  note(label("Residue type - residue type file (RR_FILE)") + trimmed_text(p.rr_file));
  note(label("OFF_DIAGONAL") + ff::integer(p.off_diagonal, 9));
  note(label("OVERHANG") + ff::integer(p.overhang, 9));
  note(label("LOCAL_ALIGNMENT") + flag(p.local_alignment));
  note(label("MATRIX_OFFSET") + ff::fixed(p.matrix_offset, 9, 4));
  note(label("N_SUBOPT") + ff::integer(p.n_subopt, 9));
  note(label("SUBOPT_OFFSET") + ff::fixed(p.subopt_offset, 9, 4));
  note(label("Gap introduction penalty (GAP_PENALTIES_3D_1)") + ff::fixed(p.gap_penalties_3d[0], 9, 4));
  note(label("Gap extension penalty (GAP_PENALTIES_3D_2)") + ff::fixed(p.gap_penalties_3d[1], 9, 4));
  // When ALIGN3D_TRF is off, rr_distance_matrix2 uses this same doubled value as its fitting
  // cutoff.
  note(label("Max dist for equiv (2 * GAP_PENALTIES_3D_2)") + ff::fixed(2.0f * p.gap_penalties_3d[1], 9, 4));
  note(label("ALIGN3D_TRF") + flag(p.align3d_trf));
  note(label("RMS_CUTOFF") + ff::fixed(p.rms_cutoff, 6, 1));
  cwrtlog_(2, "\n\n");
}

// ---- Superposition on the first entry ---------------------------------------------------

void fit_structures_on_first(alignment& aln, bool fit, float cutoff)
{
  // Entry 1 is never moved. Each later entry is fitted onto it along the current alignment and has
  // its own coordinates overwritten, one entry after another.
  for (int k = 2; k <= aln.nseq; ++k) {
    coordinates& cd = aln.struc(k).cd;
    fit_entry_pair(aln, 1, k, fit, cutoff, cd.x.data(), cd.y.data(), cd.z.data());
  }
}

// ---- Quality score ------------------------------------------------------------------------

void write_quality_output(alignment& aln, const io_data& io, quality_tables& q, float rms_cutoff,
                          std::span<const float, 6> weights, bool write_fit, const Array<std::int32_t, 2>& neqpos_pair,
                          float& quality_score, bool tree, const std::array<std::string, 2>& edit_file_ext,
                          bool current_directory)
{
  // Fills q for each pair i < j: the count of equivalent residues after superposition, and that
  // count and the guide-tree count as fractions of the shorter entry. It then reduces the table to
  // the raw and percentage quality scores. The cells with i >= j stay at zero, so summing over the
  // whole table gives the same result as summing over the pairs.
  constexpr std::string_view routine = "write_quality_output";
  const int n = aln.nseq;
  std::fill(q.neposcut2.elements().begin(), q.neposcut2.elements().end(), 0);
  std::fill(q.rneposcut2_perc.elements().begin(), q.rneposcut2_perc.elements().end(), 0.0f);
  std::fill(q.rneqpos_pair_perc.elements().begin(), q.rneqpos_pair_perc.elements().end(), 0.0f);
  // Lowered to the smallest per-pair count. talign only calls this with at least two entries, so
  // at least one pair lowers it.
  int minimum = 999999;
  // One line per pair is printed to stdout, and only when log level 1 is above 1.
  const bool per_pair_lines = io_routines::wrt_level(1) > 1;
  // The per-pair line, codes in fields of six (cut or padded with blanks).
  const auto pair_line = [&](int i, int j) {
    const auto code6 = [&](int e) {
      FixedText<6> c;
      cstring_to_fixed_(aln.alnseq(e).code, -1, c);
      std::string text(c.view());
      text.resize(6, ' ');
      return text;
    };
    return ff::integer(i, 7) + ff::integer(j, 7) + " " + code6(i) + " " + code6(j) + " " +
           ff::integer(q.neposcut2(i, j), 7) + ff::integer(neqpos_pair(i, j), 7) +
           ff::fixed(100.0f * q.rneposcut2_perc(i, j), 8, 3) + ff::fixed(100.0f * q.rneqpos_pair_perc(i, j), 8, 3) +
           "\n";
  };
  const auto put_pair_line = [&](int i, int j) {
    std::fputs(pair_line(i, j).c_str(), stdout);
    std::fflush(stdout);
  };
  for (int i = 1; i <= n - 1; ++i)
    for (int j = i + 1; j <= n; ++j) {
      // A pair with an entry without residues has no equivalences: 0 %,
      // without a superposition (which needs 3 pairs) or a division.
      const int m = std::min(aln.seq(i).nres, aln.seq(j).nres);
      // Setting the minimum to zero here makes QUALITY_SCORE_min report that some pair had nothing
      // to compare.
      if (m <= 0) {
        q.neposcut2(i, j) = 0;
        minimum = 0;
        if (per_pair_lines) put_pair_line(i, j);
        continue;
      }
      // The fit moves a scratch copy of entry j, so the stored coordinates stay as they are. The
      // bounds are at least 1, so an entry with no atoms still gets a valid allocation.
      const coordinates& cj = aln.struc(j).cd;
      Array<float, 1> x1, y1, z1;
      const Bounds atoms{1, std::max(cj.natm, 1)};
      x1.resize({atoms}, false, routine, "x1");
      y1.resize({atoms}, false, routine, "y1");
      z1.resize({atoms}, false, routine, "z1");
      std::copy_n(cj.x.data(), cj.natm, x1.data());
      std::copy_n(cj.y.data(), cj.natm, y1.data());
      std::copy_n(cj.z.data(), cj.natm, z1.data());
      // n_cutoff counts the aligned residue pairs that lie closer than rms_cutoff after the
      // least-squares superposition.
      const fit_routines::fit_statistics fit = fit_entry_pair(aln, i, j, true, rms_cutoff, x1.data(), y1.data(), z1.data());
      q.neposcut2(i, j) = fit.n_cutoff;

      // For pairs with entry 1 only, and only when the feature-2 weight is zero and WRITE_FIT is
      // set, entry j's atom file is written again with this fit's rotation r and translation t
      // applied.
      if (i == 1 && weights[1] == 0.0f && write_fit) {
        alnsequence& entry = aln.alnseq(j);
        // If the entry has no located file yet, pdbnam_ searches io.atom_dirs for atom_file and
        // stores the path in found_file. A null atom_file is searched as an empty name.
        if (entry.found_file == nullptr || *entry.found_file == '\0')
          pdbnam_(io.atom_dirs, entry.atom_file != nullptr ? entry.atom_file : "", entry.found_file);
        const std::string name = align3d_routines::fitted_file_name(entry.atom_file, entry.found_file,
                                                                    edit_file_ext[0], edit_file_ext[1],
                                                                    current_directory);
        write_model_module::wrpdb3(command_text(entry.found_file), name, fit.r, fit.t);
      }

      minimum = std::min(minimum, q.neposcut2(i, j));
      // Example: 45 equivalences between entries of 120 and 150 residues give 45 / 120 = 0.375,
      // which prints as 37.500.
      q.rneposcut2_perc(i, j) = static_cast<float>(q.neposcut2(i, j)) / static_cast<float>(m);
      q.rneqpos_pair_perc(i, j) = static_cast<float>(neqpos_pair(i, j)) / static_cast<float>(m);
      if (per_pair_lines) put_pair_line(i, j);
    }

  // Example: n = 4 gives 6 pairs. Counts of 40, 60 and 50 over 3 pairs (n = 3) give a raw score of
  // 50.0. quality_score is 100 times the mean fraction.
  const int pairs = n * (n - 1) / 2;
  double count_sum = 0.0, percent_sum = 0.0;
  for (const int v : q.neposcut2.elements()) count_sum += v;
  for (const float v : q.rneposcut2_perc.elements()) percent_sum += v;
  const float raw = pairs > 0 ? static_cast<float>(count_sum / pairs) : 0.0f;
  quality_score = pairs > 0 ? static_cast<float>(100.0 * percent_sum / pairs) : 0.0f;

  // quality_score has already been stored for the caller, even when nothing is logged.
  if (io_routines::wrt_level(1) == 0) return;
  log_routines::logout("\n\nTALIGN______> Raw QUALITY_SCORE of the multiple alignment: " + ff::fixed(raw, 9, 1) +
                       "\n              QUALITY_SCORE (percentage)                 : " + ff::fixed(quality_score, 9, 1) +
                       "\n              Number of unique protein pairs             : " + ff::integer(pairs, 9) +
                       "\n              QUALITY_SCORE_min                          : " + ff::integer(minimum, 9) +
                       "\n              RMS_CUTOFF                                 : " + ff::fixed(rms_cutoff, 9, 4) +
                       "\n              QS is the average number of structurally equivalent residue pairs."
                       "\n              Two residues are equivalent when closer than RMS_CUTOFF upon"
                       "\n              pairwise least-squares superposition given current alignment.\n");
  // neqpos_pair holds the counts found while the guide tree was built from individual pairwise
  // alignments.
  if (tree) {
    log_routines::logout("\nTALIGN______> Matrix of pairwise equivalences from individual pairwise alignments:\n");
    matrix_routines::writi2mat(aln, neqpos_pair.elements());
  }
  log_routines::logout("TALIGN______> Matrix of pairwise equivalences: \n");
  matrix_routines::writi2mat(aln, q.neposcut2.elements());
  log_routines::logout("\n\n");
  if (!tree) return;
  // Covers every cell, including the diagonal and the lower triangle, so the matrix printed next
  // is the plain difference of the two count tables.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) q.neqpos_diff(i, j) = q.neposcut2(i, j) - neqpos_pair(i, j);
  log_routines::logout(
      "TALIGN______> Matrix of differences in pairwise equivalences inferred from the tree and individually: \n");
  matrix_routines::writi2mat(aln, q.neqpos_diff.elements());
  log_routines::logout("\n\n");
  // Overwrites only the upper triangle, with the difference of fractions in percent, rounded.
  // Example: 0.40 against 0.35 gives 5. Cells with i > j keep the count differences from the
  // previous matrix, and pairs with no individual equivalences show 0.
  for (int i = 1; i <= n - 1; ++i)
    for (int j = i + 1; j <= n; ++j)
      q.neqpos_diff(i, j) =
          neqpos_pair(i, j) != 0
              ? static_cast<int>(std::lround(100.0f * (q.rneposcut2_perc(i, j) - q.rneqpos_pair_perc(i, j))))
              : 0;
  log_routines::logout(
      "TALIGN______> Matrix of %differences in pairwise equivalences inferred from the tree and individually: \n");
  matrix_routines::writi2mat(aln, q.neqpos_diff.elements());
  log_routines::logout("\n\n");
}

// ---- The command ------------------------------------------------------------------------

void talign(talign_parameters& p)
{
  alignment& aln = *p.aln;
  libraries& libs = *p.libs;
  // Both scores are cleared first, so every early return leaves them at zero.
  p.alignment_score = 0.0f;
  p.quality_score = 0.0f;

  compare_routines::require_alignment(aln, command_routine);
  compare_routines::check_subopt(p.n_subopt, p.subopt_offset, command_routine);

  // Local copies: check_parameters and normalize_weights change weights and bbb here, while
  // p.feature_weights and p.overhang stay as given.
  std::array<float, 6> weights = p.feature_weights;
  int overhang = p.overhang;
  optvar output, weights_type, alignment_type, align_what, comparison_type;
  optvar_routines::read_optvar("QUALITY ALIGNMENT DISSIMILARITY_MATRIX", p.output, output, "OUTPUT", true, true);
  optvar_routines::read_optvar("SIMILAR DISTANCE", p.weights_type, weights_type, "WEIGHTS_TYPE", false, false);
  optvar_routines::read_optvar("PAIRWISE TREE PROGRESSIVE", p.alignment_type, alignment_type, "ALIGNMENT_TYPE", false,
                               false);
  optvar_routines::read_optvar("BLOCK ALIGNMENT LAST PROFILE", p.align_what, align_what, "ALIGN_WHAT", false, false);
  optvar_routines::read_optvar("PSSM MAT", p.comparison_type, comparison_type, "COMPARISON_TYPE", false, false);

  // check_parameters may change the weights, so the test on weights[0] that follows sees the
  // checked values.
  check_parameters(weights, 0, p.similarity_mode, align_what);
  // Profile blocks are cleaned only when feature 1 is weighted, ALIGN_WHAT includes PROFILE and
  // COMPARISON_TYPE is PSSM.
  if (weights[0] > 0.0f && optvar_routines::have_opt(align_what, "PROFILE") &&
      optvar_routines::have_opt(comparison_type, "PSSM"))
    clean_profile_blocks(aln, p.align_block, libs);

  // Computed before a _fix_pos entry is dropped, so these square tables have one more row and
  // column than nseq when such an entry exists.
  const int nseq_in = std::max(aln.nseq, 1);
  const Bounds entries{1, nseq_in};
  Array<std::int32_t, 2> iseqgrp, neqpos_pair, ialn_ini;
  Array<float, 2> distpp;
  iseqgrp.resize({entries, entries}, false, command_routine, "iseqgrp");
  neqpos_pair.resize({entries, entries}, false, command_routine, "neqpos_pair");
  distpp.resize({entries, entries}, false, command_routine, "distpp");
  float gp1 = p.gap_penalties_1d[0], gp2 = p.gap_penalties_1d[1], bbb = p.break_break_bonus;
  int align_block = p.align_block;

  // The report shows gp1, gp2 and bbb as given, before normalize_weights has seen them.
  if (io_routines::wrt_level(2) != 0) op_parameters(p, gp1, gp2, bbb);
  normalize_weights(weights, bbb);

  // Fewer than two entries leaves nothing to align: message 327 is logged and the command returns.
  if (aln.nseq < 2) {
    io_routines::wrtmsg(327, command_routine);
    return;
  }
  // A last entry coded _fix_pos is kept out of the count. rr_distance_matrix still reads it, as
  // entry aln.nseq + 1, to get the fixed offsets.
  bool has_fix_pos = false;
  {
    FixedText<40> code;
    cstring_to_fixed_(aln.alnseq(aln.nseq).code, -1, code);
    if (code.view() == "_fix_pos") {
      has_fix_pos = true;
      --aln.nseq;
    }
  }
  // Only a _fix_pos entry besides one entry: nothing to align.
  if (aln.nseq < 2) {
    io_routines::wrtmsg(327, command_routine);
    return;
  }
  const int nseq = aln.nseq;
  // A valid block splits the entries into two non-empty sets, 1..align_block and the rest.
  // Example: with 5 entries and align_block 2, the sets are {1,2} and {3,4,5}. Otherwise the block
  // falls back to 1 and block_valid stays false.
  bool block_valid = align_block > 0 && align_block < nseq;
  if (!block_valid) {
    io_routines::wrtmsg(276, command_routine);
    align_block = 1;
  }
  // The command fails when OFF_DIAGONAL is not larger than OVERHANG.
  if (p.off_diagonal <= overhang) io_routines::wrtmsg_fail(316, command_routine, {.I = {p.off_diagonal, overhang}});

  const bool quality = optvar_routines::have_opt(output, "QUALITY");
  // Features 2 to 5 (weights[1] to weights[4]) need coordinates. Feature 6 (weights[5]) comes from
  // a file and does not.
  const bool needs_structures = p.fit_on_first || p.write_fit || quality ||
                                std::any_of(weights.begin() + 1, weights.begin() + 5, [](float w) { return w > 0.0f; });
  // The alignment length as received, kept before any compaction.
  const int ini_length = aln.naln;
  bool have_ini = false;
  if (needs_structures || p.gap_function) {
    getdata_routines::read_template_structures(aln, aln.nseq, *p.io, libs);
    for (int e = 1; e <= aln.nseq; ++e) {
      structure& s = aln.struc(e);
      if (!s.struc_read) continue;
      const int nres = aln.seq(e).nres;
      // For each residue of each entry whose structure was read, stores in idsta1 the index of its
      // atom of type FIT_ATOMS. mkfrw2 and the fits use these atoms.
      atom_residue_routines::fndatmi(nres, s.cd.natm, s.cd.atmnam.elements(), s.cd.iatmr1.elements(), p.fit_atoms,
                                     s.idsta1.elements().first(static_cast<std::size_t>(nres)));
    }
    // Takes a copy of the whole alignment before improve_alignment compacts it.
    // rr_distance_matrix2 takes its initial pairs from this copy.
    ialn_ini.resize({Bounds{1, std::max(aln.maxaln, 1)}, entries}, false, command_routine, "ialn_ini");
    for (int e = 1; e <= aln.nseq; ++e)
      for (int k = 1; k <= aln.maxaln; ++k) ialn_ini(k, e) = aln.ialn(k, e);
    have_ini = true;
  }
  // QUALITY needs every counted entry's structure; any one missing is a failure (message 711).
  if (quality)
    for (int e = 1; e <= nseq; ++e)
      if (!aln.struc(e).struc_read) io_routines::wrtmsg_fail(711, command_routine);

  const auto& g2d = p.gap_penalties_2d;
  // Accessibility is needed by feature 3 or by the 2-D gap function's third penalty. Secondary
  // structure is needed by feature 4 or by the first two penalties. mkamcc runs only for the
  // fourth penalty.
  if (weights[2] > 0.0f || (p.gap_function && g2d[2] != 0.0f))
    getdata_routines::mkapsa(aln.nseq, aln, 8, p.accessibility_type, libs);
  if (weights[3] > 0.0f || (p.gap_function && (g2d[0] != 0.0f || g2d[1] != 0.0f)))
    getdata_routines::mkass(aln.nseq, aln, libs, p.secondary_structure_flag);
  if (p.gap_function && g2d[3] != 0.0f) getdata_routines::mkamcc(align_block, aln);

  // The returned matrix, sign and penalties (scoring.gp1, gp2 and bbb) are the values used from
  // here on, not p's raw ones.
  const residue_scoring scoring = prepare_residue_matrix(weights, p.similarity_mode, p.rr_file, p.residue_class_count,
                                                         optvar_routines::have_opt(weights_type, "DISTANCE"),
                                                         gp1, gp2, bbb, libs);

  // Per-entry lengths.
  std::vector<int> lengths(static_cast<std::size_t>(nseq), ini_length);
  // Positions that are empty in a set are removed. With a valid block, each block is compacted as
  // a whole, so all its members share one length; otherwise each entry is compacted alone.
  if (p.improve_alignment) {
    if (block_valid) {
      std::vector<int> block1, block2;
      for (int e = 1; e <= nseq; ++e) (e <= align_block ? block1 : block2).push_back(e);
      int n1 = aln.naln, n2 = aln.naln;
      rm3empty_as(aln.ialn, aln.maxaln, aln, n1, block1);
      rm3empty_as(aln.ialn, aln.maxaln, aln, n2, block2);
      for (int e = 1; e <= nseq; ++e) lengths[static_cast<std::size_t>(e - 1)] = e <= align_block ? n1 : n2;
    } else {
      for (int e = 1; e <= nseq; ++e) {
        int n = aln.naln;
        rm3empty_as(aln.ialn, aln.maxaln, aln, n, std::vector<int>{e});
        lengths[static_cast<std::size_t>(e - 1)] = n;
      }
    }
  }

  // Must come after any compaction, because talign_alloc sizes the work arrays from aln.
  work_arrays w;
  talign_alloc(aln, w);

  comparison_settings cs;
  cs.feature_weights = weights;
  cs.normalize_pp_scores = p.normalize_pp_scores;
  cs.gap_gap_score = p.gap_gap_score;
  cs.gap_residue_score = p.gap_residue_score;
  cs.print_matrix = optvar_routines::have_opt(output, "DISSIMILARITY_MATRIX");
  cs.has_fix_pos = has_fix_pos;
  cs.fix_offsets.assign(p.fix_offsets.begin(), p.fix_offsets.end());
  cs.window_half_width = p.window_half_width;
  cs.align_what = align_what;
  cs.feature1 = {.read_weights = p.read_weights,
                 .write_weights = p.write_weights,
                 .input_weights_file = p.input_weights_file,
                 .output_weights_file = p.output_weights_file,
                 .weigh_sequences = p.weigh_sequences,
                 .pseudo_count_weight = p.pseudo_count_weight,
                 .scale_by_residue_matrix = p.scale_by_residue_matrix,
                 .comparison_type = optvar_routines::have_opt(comparison_type, "PSSM") ? "PSSM" : "MAT",
                 .matrix_comparison = p.matrix_comparison,
                 .background_file = p.background_file,
                 .rr_file = p.rr_file,
                 .pssm_lambda = p.pssm_lambda};
  cs.residue_matrix = &scoring.matrix;
  cs.feature2 = {.improve_alignment = p.improve_alignment,
                 .fit = p.fit,
                 .align3d_trf = p.align3d_trf,
                 .gap_penalties_3d = p.gap_penalties_3d,
                 .matrix_offset_3d = p.matrix_offset_3d,
                 .off_diagonal = p.off_diagonal,
                 .local_alignment = p.local_alignment,
                 .subopt_offset = p.subopt_offset,
                 .sign = scoring.sign,
                 .gap_function = p.gap_function,
                 .gap_penalties_2d = p.gap_penalties_2d,
                 .max_gap_length = p.max_gap_length,
                 .ialn_ini = have_ini ? &ialn_ini : nullptr,
                 .ini_length = ini_length};
  dp_settings dp{.gap_open = scoring.gp1,
                 .gap_extend = scoring.gp2,
                 .off_diagonal = p.off_diagonal,
                 .sign = scoring.sign,
                 .overhang = overhang,
                 .local = p.local_alignment,
                 .matrix_offset = p.matrix_offset,
                 .n_subopt = p.n_subopt,
                 .subopt_offset = p.subopt_offset,
                 .break_bonus = scoring.bbb,
                 .gap_function = p.gap_function,
                 .gap_penalties_2d = p.gap_penalties_2d,
                 .max_gap_length = p.max_gap_length};

  merge_groups g;
  // group_size and group_len give each entry's group, which starts as that entry alone.
  g.group_size.assign(static_cast<std::size_t>(nseq), 1);
  g.group_len = lengths;
  const bool tree = optvar_routines::have_opt(alignment_type, "TREE");
  // A single merge of the two block sets. iseqgrp(k, g) is the k-th member of group g. Example:
  // with 5 entries and align_block 2, column 1 holds 1, 2 and column 2 holds 3, 4, 5.
  if (optvar_routines::have_opt(alignment_type, "PAIRWISE")) {
    g.nmerge = 1;
    g.merge_pairs = {1, 2};
    g.group_size[0] = align_block;
    g.group_size[1] = nseq - align_block;
    for (int e = 1; e <= align_block; ++e) iseqgrp(e, 1) = e;
    for (int e = align_block + 1; e <= nseq; ++e) iseqgrp(e - align_block, 2) = e;
  } else if (tree) {
    g.nmerge = nseq - 1;
    g.merge_pairs.assign(static_cast<std::size_t>(2 * (nseq - 1)), 0);
    std::vector<float> levels(static_cast<std::size_t>(nseq)), nearest(static_cast<std::size_t>(nseq));
    if (!blank_text(p.tree_distance_file)) {
      // The file must give a distance for every pair of entries.
      compare_routines::read_score_matrix_checked(
          p.tree_distance_file,
          [&](int rows, int columns) {
            // Any file that is not nseq by nseq is a failure (message 984). The row callback then
            // fills distpp row by row.
            if (rows != nseq || columns != nseq)
              io_routines::wrtmsg_fail(984, command_routine, {.I = {rows, columns, nseq}, .S = {p.tree_distance_file}});
          },
          [&](int i, std::span<const float> values) {
            for (int j = 1; j <= nseq; ++j) distpp(i, j) = values[static_cast<std::size_t>(j - 1)];
          });
      dendrogram_module::wpga(distpp.elements(), nseq, nseq, g.merge_pairs, levels, nearest);
      if (!blank_text(p.tree_dendrogram_file))
        dendrogram_module::prndnd_sa(p.tree_dendrogram_file, g.merge_pairs, levels, aln);
    } else {
      // With no distance file, build_tree works out distpp, neqpos_pair and the merge order from
      // pairwise alignments. It may also change overhang, which dp picks up after the call.
      tree_settings t{.dp = dp,
                      .length_overhang = p.length_overhang,
                      .length_overhang_factor = p.length_overhang_factor,
                      .length_overhang_min_diff = p.length_overhang_min_diff,
                      .tree_dendrogram_file = p.tree_dendrogram_file,
                      .rms_cutoff = p.rms_cutoff,
                      .fix_len = ini_length};
      int pair_length = 0;
      build_tree(aln, g.group_len, block_valid, align_block, t, cs, w, distpp, neqpos_pair, g.merge_pairs, levels,
                 nearest, overhang, pair_length, libs);
      dp.overhang = overhang;
    }
    // Each entry starts as a group whose only member is itself.
    for (int e = 1; e <= nseq; ++e) iseqgrp(1, e) = e;
  } else {
    // The block size means nothing here, so a value above 1 only brings message 527.
    if (p.align_block > 1) io_routines::wrtmsg(527, command_routine);
    g.nmerge = nseq - 1;
    // Entry 1's group takes in each next entry in turn. Example: 4 entries give the pairs (1,2),
    // (1,3), (1,4).
    for (int m = 1; m <= nseq - 1; ++m) {
      g.merge_pairs.push_back(1);
      g.merge_pairs.push_back(m + 1);
    }
    for (int e = 1; e <= nseq; ++e) iseqgrp(1, e) = e;
  }
  // Moved into g, so the local table must not be used after this line.
  g.iseqgrp = std::move(iseqgrp);

  // Stays at the received length unless fit_follow_tree runs and sets it.
  int final_length = ini_length;
  if (p.fit || p.improve_alignment) {
    const follow_settings f{.dp = dp,
                            .print_alignment = optvar_routines::have_opt(output, "ALIGNMENT"),
                            .improve_alignment = p.improve_alignment,
                            .needs_structures = needs_structures,
                            .fix_len = ini_length};
    fit_follow_tree(aln, g, f, cs, w, p.alignment_score, final_length, libs);
  }
  // Runs only when OUTPUT lacks ALIGNMENT; with ALIGNMENT, fit_follow_tree was told to print the
  // alignment instead.
  if (!optvar_routines::have_opt(output, "ALIGNMENT"))
    talign_routines::write_final_alignment(aln, final_length, w.rrdist, w.idisp, p.alignment_score, needs_structures,
                                           p.improve_alignment, libs);
  // These work arrays are no longer needed, so they are freed before the superposition and the
  // quality pass. w.idisp is kept.
  w.fix_offsets_array.release();
  w.rrdist.release();
  w.gapdst.release();
  ialn_ini.release();

  // Superposes on entry 1 after the alignment is final. write_quality_output fits copies, so it is
  // not affected by the order of these steps.
  if (p.fit_on_first) fit_structures_on_first(aln, p.fit, p.rms_cutoff);
  if (p.write_fit)
    align3d_routines::write_fitted_structures(aln, p.edit_file_ext[0], p.edit_file_ext[1], p.current_directory,
                                              p.gap_penalties_3d[1], p.write_whole_pdb, *p.io, p.fit, libs);
  if (quality) {
    quality_tables q;
    const Bounds pair_bounds{1, nseq};
    q.neposcut2.resize({pair_bounds, pair_bounds}, false, command_routine, "neposcut2");
    q.neqpos_diff.resize({pair_bounds, pair_bounds}, false, command_routine, "neqpos_diff");
    q.rneposcut2_perc.resize({pair_bounds, pair_bounds}, false, command_routine, "rneposcut2_perc");
    q.rneqpos_pair_perc.resize({pair_bounds, pair_bounds}, false, command_routine, "rneqpos_pair_perc");
    // The guide-tree equivalences over the counted entries.
    Array<std::int32_t, 2> individual;
    // neqpos_pair may include the _fix_pos row and column. This copy keeps only the counted
    // entries, so its bounds match q's tables.
    individual.resize({pair_bounds, pair_bounds}, false, command_routine, "neqpos_pair");
    for (int j = 1; j <= nseq; ++j)
      for (int i = 1; i <= nseq; ++i) individual(i, j) = neqpos_pair(i, j);
    write_quality_output(aln, *p.io, q, p.rms_cutoff, weights, p.write_fit, individual, p.quality_score, tree,
                         p.edit_file_ext, p.current_directory);
  }
  // Set last: the whole command works with the lengths it tracks itself, and the alignment's
  // length changes only here.
  aln.naln = final_length;
}

}  // namespace trv::talign_module
