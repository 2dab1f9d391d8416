// Comparison of an alignment with a reference alignment.
#include "alignment/sequence/compare_alignments_module.hpp"

#include "runtime/format_fields.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace trv::compare_alignments_module {
namespace {

namespace ff = format_fields;

constexpr std::string_view routine = "compare_alignments";
// Shifts of this many positions or more share the last histogram bin.
constexpr int max_shift = 10;

enum column { all_residues, core_residues, other_residues };

// Each array is indexed by column: all residues, core residues of A2, and the rest.
struct counters {
  std::array<int, 3> pairs{};  // pairs in A2
  // shift[k][d] counts residues paired in both alignments whose partners differ by d, with bin
  // max_shift holding every d of max_shift or more. shift[k][0] is therefore the number of correct
  // pairs.
  std::array<std::array<int, max_shift + 1>, 3> shift{};
  std::array<int, 3> lost{};    // res-res -> res-gap
  std::array<int, 3> gained{};  // res-gap -> res-res
  // core counts residues of sequence 1 inside core windows of A2, and pseudo_core counts those
  // inside windows of A.
  int core = 0, pseudo_core = 0;
};

// Residues of sequence 1 in the core windows of an alignment.
std::vector<char> core_of(const alignment& aln)
{
  // The vector is indexed by residue number 1..nres of sequence 1, and slot 0 is unused. A
  // negative residue count is treated as 0.
  std::vector<char> core(static_cast<std::size_t>(std::max(aln.seq(1).nres, 0)) + 1, 0);
  // Each window of three consecutive positions where both entries have residues marks the
  // sequence-1 residues from its first position to its third. Overlapping windows therefore mark
  // whole runs of three or more, and a run of only two full positions marks nothing.
  for (std::int32_t k = 1; k <= aln.naln - 2; ++k) {
    bool full = true;
    for (std::int32_t q = k; q <= k + 2 && full; ++q) full = aln.ialn(q, 1) > 0 && aln.ialn(q, 2) > 0;
    // A window whose sequence-1 indices decrease is skipped so that the marking loop has a valid
    // range.
    if (!full || aln.ialn(k, 1) > aln.ialn(k + 2, 1)) continue;
    for (std::int32_t i = aln.ialn(k, 1); i <= aln.ialn(k + 2, 1); ++i)
      if (i < static_cast<std::int32_t>(core.size())) core[static_cast<std::size_t>(i)] = 1;
  }
  return core;
}

// The partner of residue i of sequence 1 in an alignment (0 for a gap).
std::int32_t partner(const alignment& aln, std::int32_t i)
{
  const std::int32_t p = aln.invaln(i, 1);
  // A position outside 1..naln, or a negative index in entry 2, counts as no partner.
  return p >= 1 && p <= aln.naln ? std::max(aln.ialn(p, 2), 0) : 0;
}

std::string three_counts(const std::array<int, 3>& v)
{
  return ff::integer(v[0], 6) + ff::integer(v[1], 6) + ff::integer(v[2], 6);
}

void report(const counters& c)
{
  std::string head = "COMPARE_ALIGNMENTS: Evaluate an alignment of a sequence.\n"
                     "\n   ALIGNMENT (A) of residues in SEQ1 with residues of SEQ2"
                     "\n   is evaluated with respect to ALIGNMENT2 (A2)."
                     "\n\n   ALL         ... all residue pairs"
                     "\n   CORE        ... res. pairs in segms of at least 3aa in A2"
                     "\n   NON-CORE    ... ALL - CORE"
                     "\n   Delta       ...  from correct position"
                     "\n   pseudo core ... core defined based on A, not A2"
                     "\n\n                                              ALL CORE NON-CORE"
                     "\n   ------------------------------------------------------------";
  const std::array<int, 3> correct = {c.shift[0][0], c.shift[1][0], c.shift[2][0]};
  head += "\n   All     res-res -> res-res pairs (A->A2): " + three_counts(c.pairs);
  head += "\n   Correct res-res -> res-res pairs (A->A2): " + three_counts(correct);
  head += "\n   All     res-res -> res-gap pairs (A->A2): " + three_counts(c.lost);
  head += "\n   All     res-gap -> res-res pairs (A->A2): " + three_counts(c.gained);
  head += "\n\n\n                ALL             CORE          NON-CORE"
          "\n          --------------- --------------- ---------------"
          "\n   Delta  Number        % Number        %   Number      %";
  log_routines::logout(head);
  for (int d = 0; d <= max_shift; ++d) {
    std::string line = "   " + ff::integer(d, 5);
    for (int k = 0; k < 3; ++k) {
      const int n = c.shift[static_cast<std::size_t>(k)][static_cast<std::size_t>(d)];
      // Each percentage is of that column's A2 pairs. The denominator is at least 1, so an empty
      // column prints 0.0.
      const float percent = 100.0f * static_cast<float>(n) / static_cast<float>(std::max(c.pairs[static_cast<std::size_t>(k)], 1));
      line += " " + ff::integer(n, 7) + " " + ff::fixed(percent, 8, 1);
    }
    log_routines::logout(line);
  }
  log_routines::logout("\n   total number of res-res pairs in core regions (A2)   :" + ff::integer(c.core, 6));
  log_routines::logout("   total number of res-res->res-res pairs (core regions):" + ff::integer(c.pairs[core_residues], 6));
  log_routines::logout("   number of correct res-res pairs in core regions      :" + ff::integer(c.shift[core_residues][0], 6));
  log_routines::logout("   number of res-res pairs in pseudo-core regions (A)   :" + ff::integer(c.pseudo_core, 6));
  // This is the core residues of A2 minus those paired correctly, so core residues that either
  // alignment leaves unpaired count as incorrect.
  log_routines::logout("   number of incorrect pairs in core regions            :" +
                       ff::integer(c.core - c.shift[core_residues][0], 6) + "\n\n");
}

}  // namespace

float compare_alignments(const alignment& a, const alignment& a2)
{
  if (a.nseq != a2.nseq) io_routines::wrtmsg_fail(352, routine, {.I = {a.nseq, a2.nseq}});
  // This is only a warning. With more than two entries, entries 1 and 2 are compared and the rest
  // are ignored.
  if (a.nseq != 2) io_routines::wrtmsg(315, routine, {.I = {a.nseq}});
  for (std::int32_t j = 1; j <= a.nseq; ++j) {
    const std::int32_t n = a.seq(j).nres, n2 = a2.seq(j).nres;
    if (n != n2) io_routines::wrtmsg_fail(351, routine, {.I = {j, n, n2}});
    for (std::int32_t r = 1; r <= n; ++r)
      if (a.seq(j).irestyp(r) != a2.seq(j).irestyp(r))
        io_routines::wrtmsg_fail(350, routine, {.I = {r, a.seq(j).irestyp(r), a2.seq(j).irestyp(r)}});
  }

  // Fewer than two entries: nothing to compare, every count 0 and the result 0.
  counters c;
  if (a.nseq < 2) {
    report(c);
    return 0.0f;
  }
  // The core marks come from the reference A2 and the pseudo-core marks from A. The residue-count
  // checks above make both vectors long enough for every i.
  const std::vector<char> core = core_of(a2), pseudo_core = core_of(a);
  for (std::int32_t i = 1; i <= a.seq(1).nres; ++i) {
    const bool in_core = core[static_cast<std::size_t>(i)] != 0;
    c.core += in_core;
    c.pseudo_core += pseudo_core[static_cast<std::size_t>(i)] != 0;
    // p and q are residue numbers of sequence 2, so their difference is how far A misplaces the
    // partner.
    const std::int32_t p = partner(a, i), q = partner(a2, i);
    const auto count = [&](auto&& add) {
      add(all_residues);
      add(in_core ? core_residues : other_residues);
    };
    // A2 pairs residue i and A leaves it unpaired: the case counts among A2's pairs and as gained.
    if (p == 0 && q > 0) {
      count([&](int k) {
        ++c.pairs[static_cast<std::size_t>(k)];
        ++c.gained[static_cast<std::size_t>(k)];
      });
    } else if (p > 0 && q == 0) {
      // A pairs the residue and A2 does not: the case counts as lost but not among A2's pairs. A
      // residue unpaired in both adds to no count.
      count([&](int k) { ++c.lost[static_cast<std::size_t>(k)]; });
    } else if (p > 0 && q > 0) {
      // Example: p = 7 and q = 3 give bin 4, while p = 30 and q = 5 give bin 10.
      const int d = std::min(std::abs(p - q), max_shift);
      count([&](int k) {
        ++c.pairs[static_cast<std::size_t>(k)];
        ++c.shift[static_cast<std::size_t>(k)][static_cast<std::size_t>(d)];
      });
    }
  }
  // Example: 45 of 50 A2 pairs reproduced exactly gives 90. With no A2 pairs the result is 0.
  const float result = 100.0f * static_cast<float>(c.shift[all_residues][0]) /
                       static_cast<float>(std::max(c.pairs[all_residues], 1));
  report(c);
  return result;
}

}  // namespace trv::compare_alignments_module
