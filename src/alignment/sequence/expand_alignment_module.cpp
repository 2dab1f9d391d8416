// Expanding an alignment by a grid of model entries.
#include "alignment/sequence/expand_alignment_module.hpp"

#include "alignment/sequence/append_sequence_module.hpp"
#include "objects/memory_structure.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace trv::expand_alignment_module {

namespace {

// Every code of the grid is built into a buffer this wide, and the grid is refused when its
// longest code would not fit, so no code is ever cut.
constexpr std::size_t code_length = 40;

// Columns of a counter as the name builder writes it: at least four
// digits, in full when wider.
std::size_t counter_width(std::int32_t n)
{
  char text[16];
  // snprintf returns the number of characters of the full text. For example, 7 gives "0007" (4),
  // 12345 gives 5 and -5 gives "-005" (4). Any 32-bit value fits in the 16-byte buffer.
  return static_cast<std::size_t>(std::snprintf(text, sizeof text, "%04d", n));
}

// The length of the longest code of the grid: the root, "_", the widest
// first counter (with the "_" that follows a counter of more than four
// columns) and the widest second counter.
std::size_t longest_code(std::string_view root, std::int32_t first1, std::int32_t last1, std::int32_t first2,
                         std::int32_t last2)
{
  const std::size_t w1 = std::max(counter_width(first1), counter_width(last1));
  const std::size_t w2 = std::max(counter_width(first2), counter_width(last2));
  // Example: root "1abc" with counters 1..10 and 1..3 gives 4 + 1 + 4 + 0 + 4 = 13 characters.
  return rtrim_blanks(root).size() + 1 + w1 + (w1 > 4 ? 1 : 0) + w2;
}

// A name built by the name builder from a text that holds "default".
std::string built_name(std::string_view root, std::string_view ext, std::string_view default_ext, std::int64_t i,
                       std::int64_t j, std::size_t length, std::string_view suffix)
{
  std::string name(length, ' ');
  // The buffer is both the input and the output of gennam2: it reads the "default" placed here and
  // writes the name over the blanks. `length` sets how wide the name may be.
  name.replace(0, 7, "default");
  io_routines::gennam2(root, ext, default_ext, static_cast<int>(i), static_cast<int>(j), std::span<char>(name),
                       suffix);
  return name;
}

}  // namespace

void expand_alignment(alignment& aln, std::span<const std::int32_t, 5> range, std::string_view root,
                      std::string_view extension, std::string_view suffix)
{
  const std::int32_t first1 = range[0], last1 = range[1], first2 = range[2], last2 = range[3], k = range[4];
  const std::int32_t m = aln.nseq;
  FixedText<code_length> code_root;
  // With no entry, the root stays empty and the check below fails anyway.
  if (m >= 1) cstring_to_fixed_(aln.alnseq(m).code, -1, code_root);

  bool valid = last1 >= 0 && last2 >= 0 && first1 <= last1 && first2 <= last2 && m >= 1 && k >= -1 && m - k >= 1;
  std::int64_t entries = 0;
  if (valid) {
    // The counts are taken in 64 bits so the product cannot overflow before it is compared.
    // Example: m = 3, k = 0 and ranges 1..2 and 1..5 give a = 2, b = 5 and entries = 3 + 10 - 0 -
    // 1 = 12. Entries 3 to 12 are written.
    const std::int64_t a = std::int64_t{last1} - first1 + 1, b = std::int64_t{last2} - first2 + 1;
    entries = m + a * b - k - 1;
    valid = entries <= std::numeric_limits<std::int32_t>::max() &&
            longest_code(code_root.view(), first1, last1, first2, last2) <= code_length;
  }
  // The check fails before nseq or any storage is touched.
  if (!valid) io_routines::wrtmsg_fail(354, "expand_alignment", {.i = {range.first<4>()}});

  aln.nseq = static_cast<std::int32_t>(entries);
  alloc_routines::amaxalignment(aln);
  // The file name gets room for root, extension and suffix, plus 50 columns for the two counters.
  const std::size_t file_length = root.size() + extension.size() + suffix.size() + 50;
  // k = -1 starts at m + 1 (append); k = 0 starts at m itself.
  std::int32_t e = m - k;
  for (std::int64_t i = first1; i <= last1; ++i) {
    for (std::int64_t j = first2; j <= last2; ++j, ++e) {
      alnsequence& entry = aln.alnseq(e);
      // "_" serves as both extension and default, so the code reads root, "_", then the counters.
      cstring_assign_from_fixed_(entry.code, built_name(code_root.view(), "_", "_", i, j, code_length, ""));
      cstring_assign_from_fixed_(entry.atom_file, built_name(root, extension, ".B", i, j, file_length, suffix));

      // When e equals m, `source` and `seq` are the same entry, so entry m is relabelled as a
      // model too.
      const sequence& source = aln.seq(m);
      sequence& seq = aln.seq(e);
      cstring_assign_(seq.prottyp, "structureM");
      cstring_assign_(seq.name, "model");
      cstring_assign_(seq.source, "model");
      seq.resolution = -1.0f;
      seq.rfactor = -1.0f;
      for (int end = 0; end < 2; ++end) {
        seq.rng_res[end] = source.rng_res[end];
        seq.rng_chain[end] = source.rng_chain[end];
      }
      const std::int32_t nres = source.nres;
      seq.nres = nres;
      seq.nseg = 1;
      // Structure storage is reallocated only when it is too small for nres residues and one
      // chain.
      if (seq.maxres < nres || seq.maxseg < 1 || !seq.segid.allocated())
        alloc_routines::amaxstructure(aln.struc(e), seq);
      seq.iress1(1) = 1;
      seq.iress2(1) = nres;
      // With k = 0, the first pair lands on entry m itself: its residues and positions are already
      // in place, and copying them onto themselves is skipped.
      if (e == m) continue;
      for (std::int32_t r = 1; r <= nres; ++r) seq.irestyp(r) = source.irestyp(r);
      for (std::int32_t p = 1; p <= aln.naln; ++p) {
        aln.ialn(p, e) = aln.ialn(p, m);
        aln.caln(p, e) = aln.caln(p, m);
        aln.invaln(p, e) = aln.invaln(p, m);
      }
      // Gaps fill positions naln + 1 up to maxaln of this one entry, beyond the copied positions.
      append_sequence_module::pad_with_gaps(aln, aln.naln + 1, aln.maxaln, e, e);
    }
  }
}

}  // namespace trv::expand_alignment_module
