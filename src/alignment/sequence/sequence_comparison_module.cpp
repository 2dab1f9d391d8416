// The SEQCOMP command.
#include "alignment/sequence/sequence_comparison_module.hpp"

#include "alignment/sequence/id_table_module.hpp"
#include "alignment/sequence/matrix_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <vector>

namespace trv::sequence_comparison_module {
namespace {

constexpr std::string_view routine = "sequence_comparison";

// The type of entry m at position p as W scores it: g for a gap or a type
// outside the matrix.
std::int32_t type_at(const alignment& aln, std::int32_t p, std::int32_t m, std::int32_t g, std::int32_t n)
{
  // ialn gives the residue index of entry m at position p. An index below 1 means the entry has no
  // residue there, and it is scored as the gap type g.
  const std::int32_t r = aln.ialn(p, m);
  if (r < 1) return g;
  const std::int32_t t = aln.seq(m).irestyp(r);
  // A residue type outside 1..n also becomes g, so every type returned can index w. For example,
  // with n = 21, a type of 22 is scored as g.
  return t >= 1 && t <= n ? t : g;
}

// W(t1, t2) as "%8.2f", 0.00 for a type outside the matrix.
std::string score_text(const Array<float, 2>& w, std::int32_t t1, std::int32_t t2)
{
  const std::int32_t n = w.extent(1);
  const bool inside = t1 >= 1 && t1 <= n && t2 >= 1 && t2 <= n;
  return string_routines::r_str(inside ? w(t1, t2) : 0.0f, 8, 2);
}

// A file name without leading and trailing blanks.
std::string trimmed_name(std::string_view name) { return string_routines::concat("", name); }

}  // namespace

float pair_score(const alignment& aln, std::int32_t i, std::int32_t j, const Array<float, 2>& w, std::int32_t g,
                 std::int32_t allowed_gaps)
{
  const std::int32_t n = w.extent(1);
  float sum = 0.0f;
  std::int32_t count = 0;
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    const std::int32_t ti = type_at(aln, p, i, g, n), tj = type_at(aln, p, j, g, n);
    // ngap counts 0, 1 or 2 gaps in the pair. With allowed_gaps 0 only residue-residue positions
    // count, 1 also admits residue-gap positions, and 2 admits every position.
    if (ngap(ti, tj, g) > allowed_gaps) continue;
    sum += w(ti, tj);
    ++count;
  }
  // When no position counts, sum stays 0 and is divided by 1, giving 0.0. For example, three
  // counted positions scoring 2, 4 and 6 give 12 / 3 = 4.
  return sum / static_cast<float>(std::max(count, 1));
}

std::string entry_label(const alignment& aln, std::int32_t e)
{
  std::string label = id_table_module::entry_label(aln, e);
  // rmblanks removes the blanks inside the label in place, and rtrim_blanks then drops what is
  // left at the end.
  string_routines::rmblanks(std::span<char>(label));
  return std::string(rtrim_blanks(label));
}

void sequence_comparison(const alignment& aln, std::span<float> biso, std::span<const std::int32_t> iatmr1,
                         const sequence& seq, const coordinates& cd, std::int32_t matrix_size, const settings& s,
                         const libraries& libs)
{
  const std::int32_t nseq = aln.nseq;
  std::vector<std::string> codes;
  for (std::int32_t e = 1; e <= nseq; ++e) codes.push_back(entry_label(aln, e));
  // The labels are built from the codes before the loop below right-justifies them. The logged
  // matrix therefore shows the plain labels, and only the file shows the padded ones.
  const id_table_module::label_alignment labels = id_table_module::make_labels(codes);

  Array<float, 2> w;
  memory_array::alloc2real(w, 1, matrix_size, 1, matrix_size, false, routine, "rrwght");
  float sign = -1.0f;
  rdlib_routines::rdrrwght(s.rr_file, w, matrix_size, sign, libs);
  // The reader reports the matrix's sign through `sign`. A value of 1 stops the command with 384
  // before any file is written.
  if (sign == 1.0f) io_routines::wrtmsg_fail(384, routine, {});
  const std::int32_t g = libs.igaptyp;
  // g indexes w both in type_at and in pair_score, so it must lie within 1..matrix_size.
  if (g < 1 || g > matrix_size) io_routines::wrtmsg_fail(932, routine, {.I = {g, matrix_size}});

  // M(i, j), column by column; the diagonal is the mean self-score.
  const auto n = static_cast<std::size_t>(nseq);
  std::vector<float> m(n * n, 0.0f);
  // Only the pairs with j >= i are scored, and each score is mirrored into both halves. The case i
  // == j gives entry i's mean self-score on the diagonal.
  for (std::int32_t i = 1; i <= nseq; ++i)
    for (std::int32_t j = i; j <= nseq; ++j) {
      const float score = pair_score(aln, i, j, w, g, s.allowed_gaps);
      m[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * n] = score;
      m[static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(i - 1) * n] = score;
    }
  matrix_routines::writmat(*labels, m);

  // The file's labels stand right-justified in their 10 columns.
  for (std::int32_t e = 1; e <= nseq; ++e) {
    const std::string& code = codes[static_cast<std::size_t>(e - 1)];
    const std::string right = std::string(10 - std::min<std::size_t>(code.size(), 10), ' ') + code.substr(0, 10);
    cstring_assign_(labels->alnseq(e).code, right.c_str());
  }
  {
    // The scope closes the matrix file before the variability file is opened.
    OpenFile fh(s.matrix_file, "w");
    matrix_routines::writ3mat(fh, *labels, m);
    fh.close();
  }

  OpenFile fh(s.variability_file, "w");
  std::vector<float> values;
  values.reserve(n * (n - 1) / 2);
  for (std::int32_t p = 1; p <= aln.naln; ++p) {
    values.clear();
    for (std::int32_t a = 1; a <= nseq; ++a)
      for (std::int32_t b = a + 1; b <= nseq; ++b) {
        const std::int32_t ta = type_at(aln, p, a, g, matrix_size), tb = type_at(aln, p, b, g, matrix_size);
        // Each pair of entries at position p follows the same gap rule as pair_score.
        if (ngap(ta, tb, g) <= s.allowed_gaps) values.push_back(w(ta, tb));
      }
    const auto c = static_cast<std::int32_t>(values.size());
    // A position where no pair counts is written as 0.00 with a count of 0.
    const float v = c == 0 ? 0.0f : algebra_routines::rmsq5(values.data(), c);
    io_routines::writelinef(fh, string_routines::i_str(p, 5) + string_routines::r_str(v, 8, 2) +
                                    string_routines::i_str(c, 6));

    // Entry 1's residue r is taken as residue r of the model. Positions where entry 1 has a gap
    // leave the B-factors unchanged.
    const std::int32_t r = aln.ialn(p, 1);
    if (r < 1) continue;
    // This failure leaves the variability lines and the B-factors of earlier positions already
    // written.
    if (r > seq.nres) {
      const char* code = aln.alnseq(1).code;
      io_routines::wrtmsg_fail(384, routine,
                               {.I = {p, r, seq.nres}, .S = {std::string_view(code ? code : "").substr(0, 40)}});
    }
    // iatmr2 gives the last atom of residue r, and every atom from iatmr1 up to it receives 0.1 v.
    // For example, v = 12.5 gives 1.25.
    const std::int32_t last = atom_residue_routines::iatmr2(iatmr1, seq.nres, cd.natm, r);
    for (std::int32_t atom = iatmr1[static_cast<std::size_t>(r - 1)]; atom <= last; ++atom)
      biso[static_cast<std::size_t>(atom - 1)] = 0.1f * v;
  }
  fh.close();

  std::string text = "\n\n\nSEQCOMP: Sequence comparison : ";
  text += "\n         Residue-residue weights: " + trimmed_name(s.rr_file);
  // The residue-gap score shown is W for the type residues_common::iglytyp against g.
  text += "\n         Residue - gap score    : " + score_text(w, residues_common::iglytyp, g);
  text += "\n         Gap - gap score        : " + score_text(w, g, g);
  text += "\n         Number of allowed gaps : " + string_routines::i_str(s.allowed_gaps, 8);
  text += "\n         Comparison matrix file : " + trimmed_name(s.matrix_file);
  text += "\n         Variability file       : " + trimmed_name(s.variability_file);
  text += "\n\n";
  log_routines::logout(text);
}

}  // namespace trv::sequence_comparison_module
