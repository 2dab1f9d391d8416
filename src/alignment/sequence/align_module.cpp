// The ALIGN command and the report layout shared by the alignment commands.
#include "alignment/sequence/align_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "objects/memory_array.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>

namespace trv::align_module {

// logical12 is 11 blanks plus T or F, so all three helpers give 12 columns.
std::string int12(std::int32_t value) { return string_routines::i_str(value, 12); }
std::string real12(float value) { return string_routines::r_str(value, 12, 4); }
std::string logical12(bool value) { return std::string(11, ' ') + (value ? 'T' : 'F'); }

// An empty or all-blank name gives an empty string. Otherwise the text between the first and last
// non-blank is kept, so " as1.sim.mat " gives "as1.sim.mat".
std::string metric_name(std::string_view rr_file)
{
  const auto first = rr_file.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = rr_file.find_last_not_of(' ');
  return std::string(rr_file.substr(first, last - first + 1));
}

float align(alignment& aln, const compare_routines::alnseq_settings& settings, const libraries& libs)
{
  constexpr std::string_view routine = "align";
  compare_routines::require_alignment(aln, routine);
  compare_routines::check_subopt(settings.n_subopt, settings.subopt_offset, routine);

  // The driver works on a copy, so the caller's settings keep their block and tables. Gap tables
  // and extra scores are cleared because ALIGN never uses them.
  compare_routines::alnseq_settings s = settings;
  s.gap_tables = nullptr;
  s.extra_scores = nullptr;
  // The fallback block replaces the requested one, so the report shows the block actually used.
  if (s.align_block < 1 || s.align_block >= aln.nseq) {
    s.align_block = 1;
    io_routines::wrtmsg(276, routine);
  }

  // Room for the longest result: both blocks side by side.
  Array<std::int32_t, 2> idisp;
  // Room for 2 * naln result positions, or the capacity when that is larger.
  memory_array::alloc2int(idisp, 1, std::max(aln.maxaln, 2 * aln.naln), 1, 2, false, routine, "idisp");
  float score = 0.0f;
  compare_routines::alnseq(s, idisp, score, aln, libs);

  // The report is built only after alnseq returns, so a driver that throws leaves no report.
  std::string text = "Pairwise dynamic programming alignment (ALIGN):";
  text += "\n  Residue-residue metric   : " + metric_name(s.rr_file);
  text += "\n  Diagonal                 : " + int12(s.off_diagonal);
  text += "\n  Overhang                 : " + int12(s.overhang);
  text += "\n  Local alignment          : " + logical12(s.local);
  text += "\n  MATRIX_OFFSET (local aln): " + real12(s.matrix_offset);
  text += "\n  N_SUBOPT                 : " + int12(s.n_subopt);
  text += "\n  SUBOPT_OFFSET            : " + real12(s.subopt_offset);
  text += "\n  Alignment block          : " + int12(s.align_block);
  text += "\n  Gap introduction penalty : " + real12(s.gap_open);
  text += "\n  Gap extension penalty    : " + real12(s.gap_extend);
  text += "\n  Break-break bonus        : " + real12(s.break_bonus);
  text += "\n  Length of alignment      : " + int12(aln.naln);
  text += "\n  Score                    : " + real12(score);
  log_routines::logout(text);
  return score;
}

}  // namespace trv::align_module
