// Test fixtures of the alignment engine: position-position score matrices
// built in memory, alignments as lists of position pairs, alignment records
// built from one-letter rows (the `Alignment` record holder is in
// residue_fixtures.hpp), descriptions of an entry's row, column, chains
// and header range, and a scope that works in another directory (for the
// reports written to the current one).
#pragma once

#include "features/getdata_routines.hpp"
#include "objects/memory_alignment.hpp"
#include "runtime/cstring_routines.hpp"
#include "support/residue_fixtures.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace trv::test {

// S(i, j) at s[(i - 1) + (j - 1) * ld], as the kernels read it.
struct Matrix {
  std::int32_t l1 = 0, l2 = 0, ld = 1;
  std::vector<float> s;

  Matrix() = default;
  // Values column by column, ld = l1.
  Matrix(std::int32_t rows, std::int32_t cols, std::vector<float> values)
      : l1(rows), l2(cols), ld(std::max(1, rows)), s(std::move(values))
  {
  }
  // S(i, j) = fn(i, j) with the given leading dimension (at least l1);
  // rows beyond l1 hold a value that must never be read as a score.
  template <class Fn>
  static Matrix from(std::int32_t rows, std::int32_t cols, Fn fn, std::int32_t ld = 0)
  {
    Matrix m;
    m.l1 = rows;
    m.l2 = cols;
    m.ld = std::max({1, rows, ld});
    m.s.assign(static_cast<std::size_t>(m.ld) * std::max(1, cols), 1.0e30f);
    for (std::int32_t j = 1; j <= cols; ++j)
      for (std::int32_t i = 1; i <= rows; ++i) m.s[(i - 1) + static_cast<std::size_t>(j - 1) * m.ld] = fn(i, j);
    return m;
  }
};

// An alignment of two sequences: (position of sequence 1, position of
// sequence 2) at each alignment position, 0 for a gap.
using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Residue types of the standard one-letter codes in the order of the
// residue-type library: A C D E ... Y are types 1..20, the gap type is 21.
inline int standard_type(char code)
{
  static const std::string codes = "ACDEFGHIKLMNPQRSTVWY";
  const auto k = codes.find(code);
  return k == std::string::npos ? 0 : static_cast<int>(k) + 1;
}

// Fills `aln` with one entry per row ("-" a gap, any other character a
// residue of standard_type) of equal length: ialn, and each entry's nres
// and irestyp.
inline void build_alignment(alignment& aln, const std::vector<std::string>& rows)
{
  aln.nseq = static_cast<std::int32_t>(rows.size());
  aln.naln = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
  alloc_routines::amaxalignment(aln);
  for (std::int32_t e = 1; e <= aln.nseq; ++e) {
    std::vector<int> types;
    for (std::int32_t p = 1; p <= aln.naln; ++p) {
      const char c = rows[e - 1][p - 1];
      if (c == '-') {
        aln.ialn(p, e) = 0;
      } else {
        types.push_back(standard_type(c));
        aln.ialn(p, e) = static_cast<std::int32_t>(types.size());
      }
    }
    sequence& seq = aln.seq(e);
    seq.nres = static_cast<std::int32_t>(types.size());
    alloc_routines::amaxsequence(seq);
    for (std::size_t r = 0; r < types.size(); ++r) seq.irestyp(static_cast<std::int32_t>(r) + 1) = types[r];
  }
}

// The characters of entry e over positions 1..n (naln when n < 0).
inline std::string entry_row(const alignment& aln, int e, int n = -1)
{
  std::string s;
  for (int p = 1; p <= (n < 0 ? aln.naln : n); ++p) s += aln.caln(p, e)[0];
  return s;
}
// The residue indices of entry e over positions 1..n (naln when n < 0).
inline std::vector<int> entry_column(const alignment& aln, int e, int n = -1)
{
  std::vector<int> c;
  for (int p = 1; p <= (n < 0 ? aln.naln : n); ++p) c.push_back(aln.ialn(p, e));
  return c;
}
// The chain table of entry e: "segid:first-last" per chain, blank-separated.
inline std::string entry_chains(const alignment& aln, int e)
{
  const sequence& s = aln.seq(e);
  std::string out;
  for (int c = 1; c <= s.nseg; ++c) {
    out += (c > 1 ? " " : "") + std::string(s.segid(c).view()) + ":" + std::to_string(s.iress1(c)) + "-" +
           std::to_string(s.iress2(c));
  }
  return out;
}
// The header range of entry e: "start residue|start chain|end residue|end
// chain".
inline std::string entry_range(const alignment& aln, int e)
{
  const sequence& s = aln.seq(e);
  return std::string(s.rng_res[0].view()) + "|" + std::string(s.rng_chain[0].view()) + "|" +
         std::string(s.rng_res[1].view()) + "|" + std::string(s.rng_chain[1].view());
}

// Makes entry e a template whose structure, set in memory (for example by
// set_template_structure), counts as read: the template readers keep it
// and look for no atom file.
inline void hold_template_structure(alignment& aln, int e)
{
  cstring_assign_from_fixed_(aln.seq(e).prottyp, "structureX");
  aln.struc(e).lookup_flag = false;
  getdata_routines::setmem(getdata_routines::kind_coordinates, e, true, aln);
  aln.struc(e).struc_read = true;
}

// Makes `dir` the current directory for the life of the object.
class InDirectory {
public:
  explicit InDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path())
  {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

private:
  std::filesystem::path old_;
};

}  // namespace trv::test
