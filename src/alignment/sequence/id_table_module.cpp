// The ID_TABLE command.
#include "alignment/sequence/id_table_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/matrix_routines.hpp"
#include "numerics/compare_measures.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"

#include <algorithm>
#include <cmath>

namespace trv::id_table_module {

std::string entry_label(const alignment& aln, std::int32_t e)
{
  const char* code = aln.alnseq(e).code;
  // A null code gives an empty text. A longer code is cut to 6 characters ("ABCDEFGH" becomes
  // "ABCDEF") and a shorter one is blank-padded to 6.
  std::string text(code ? std::string_view(code).substr(0, 6) : std::string_view());
  text.resize(6, ' ');
  // Capping at 9.9 keeps the "%3.1f" text at three columns, so every label is exactly 10
  // characters.
  const float resolution = std::min(std::fabs(aln.seq(e).resolution), 9.9f);
  return text + "@" + string_routines::r_str(resolution, 3, 1);
}

label_alignment make_labels(const std::vector<std::string>& codes)
{
  alignment* raw = nullptr;
  memory_alignment::new_alignment(raw);
  // The deleter frees the label alignment on every exit, including a failure while the matrix file
  // is written.
  label_alignment labels(raw, memory_alignment::free_alignment);
  labels->nseq = static_cast<std::int32_t>(codes.size());
  alloc_routines::amaxalignment(*labels);
  for (std::int32_t e = 1; e <= labels->nseq; ++e)
    cstring_assign_(labels->alnseq(e).code, codes[static_cast<std::size_t>(e - 1)].c_str());
  return labels;
}

void id_table(const alignment& aln, std::string_view matrix_file, std::span<std::int32_t> table)
{
  compare_routines::require_alignment(aln, "id_table");
  const std::int32_t n = aln.nseq;

  std::vector<std::string> codes;
  for (std::int32_t e = 1; e <= n; ++e) codes.push_back(entry_label(aln, e));
  const label_alignment labels = make_labels(codes);

  // The raw counts and percentages are logged before the loop below overwrites them.
  compare_routines::getidtable(aln, n, table);
  log_routines::logout("\nSequence identity comparison (ID_TABLE):\n\n"
                       "   Diagonal       ... number of residues;\n"
                       "   Upper triangle ... number of identical residues;\n"
                       "   Lower triangle ... % sequence identity, id/min(length).\n");
  matrix_routines::writi2mat(*labels, table);

  const auto at = [&](std::int32_t i, std::int32_t j) -> std::int32_t& {
    // The table is column-major: (i, j) sits at (i - 1) + (j - 1) * n.
    return table[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n)];
  };
  for (std::int32_t i = 1; i <= n; ++i) {
    // The lower-triangle percent identity becomes a distance on both sides, replacing the
    // identical-residue counts above the diagonal. For example, 85 becomes 15 at (i, j) and (j,
    // i).
    for (std::int32_t j = 1; j < i; ++j) at(j, i) = at(i, j) = 100 - at(i, j);
    at(i, i) = 0;
  }
  OpenFile fh(matrix_file, "w");
  matrix_routines::writi3mat(fh, *labels, table);
  fh.close();
}

}  // namespace trv::id_table_module
