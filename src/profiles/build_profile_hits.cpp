// Adding the hits of a profile-building iteration to the profile.
#include "alignment/sequence/compare_routines.hpp"
#include "profiles/build_profile_module.hpp"
#include "profiles/profile_profile_scan_module.hpp"

namespace trv::build_profile_module {

namespace {

// The standard parent of residue type t, 0 for none (marks included).
int parent_of(std::int32_t t, const libraries& libs)
{
  // Types outside 1..nrestyp give 0, so they never count as identical or equivalent.
  return t >= 1 && t <= libs.nrestyp ? libs.stdres(t) : 0;
}

std::int32_t hit_residue(std::span<const std::int32_t> residues, std::int32_t q, const libraries& libs)
{
  // q is the chain's 1-based residue number; q = 3 reads residues[2], and 0 means a gap.
  return q > 0 ? residues[static_cast<std::size_t>(q - 1)] : libs.igaptyp;
}

// Inserts the pair (0, 0) before pair k.
void insert_empty_pair(Array<std::int32_t, 2>& ialn, std::int32_t k, std::int32_t& npairs)
{
  // The array is grown first, then pairs k..npairs move down one, starting from the last so none
  // is overwritten.
  compare_routines::expand_ialn(ialn, npairs + 1);
  for (std::int32_t m = npairs; m >= k; --m) {
    ialn(m + 1, 1) = ialn(m, 1);
    ialn(m + 1, 2) = ialn(m, 2);
  }
  ialn(k, 1) = 0;
  ialn(k, 2) = 0;
  ++npairs;
}

// A new position at c in rows 1..rows, marked.
void insert_position(Array<std::int32_t, 2>& sprofile, std::int32_t c, std::int32_t& npos_cur, std::int32_t rows)
{
  // rows is r - 1 at the call site: the new row is written in full afterwards, so only the older
  // rows get the mark.
  for (std::int32_t e = 1; e <= rows; ++e) {
    for (std::int32_t p = npos_cur; p >= c; --p) sprofile(p + 1, e) = sprofile(p, e);
    sprofile(c, e) = inserted_mark;
  }
  ++npos_cur;
}

}  // namespace

bool is_seq_in_profile(const Array<std::int32_t, 1>& iprofile, std::int32_t nprofile, std::int32_t chain)
{
  for (std::int32_t r = 1; r <= nprofile; ++r)
    if (iprofile(r) == chain) return true;
  return false;
}

std::int32_t count_gaps(const Array<std::int32_t, 2>& ialn, std::int32_t npairs)
{
  std::int32_t n = 0;
  for (std::int32_t k = 1; k <= npairs; ++k)
    if (ialn(k, 1) == 0) ++n;
  return n;
}

void disperse6_en(Array<std::int32_t, 2>& sprofile, std::int32_t r, std::int32_t npos_cur,
                  std::span<const std::int32_t> residues, const Array<std::int32_t, 2>& ialn, std::int32_t npairs,
                  const libraries& libs)
{
  const auto [i1, i2] = profile_profile_scan_module::aligned_span(ialn, npairs, 1);
  // Rows before the first aligned position and after the last become gaps; pairs without a PSSM
  // position are dropped.
  for (std::int32_t p = 1; p < i1; ++p) sprofile(p, r) = libs.igaptyp;
  for (std::int32_t k = 1; k <= npairs; ++k)
    if (const std::int32_t p = ialn(k, 1); p > 0) sprofile(p, r) = hit_residue(residues, ialn(k, 2), libs);
  for (std::int32_t p = i2 + 1; p <= npos_cur; ++p) sprofile(p, r) = libs.igaptyp;
}

void disperse_profile(Array<std::int32_t, 2>& sprofile, std::int32_t& npos_cur, std::int32_t r,
                      std::span<const std::int32_t> residues, Array<std::int32_t, 2>& ialn, std::int32_t& npairs,
                      const libraries& libs)
{
  // Finds the column of the i1-th unmarked column of row 1: with column 3 marked, i1 = 3 gives c1
  // = 4.
  const std::int32_t i1 = profile_profile_scan_module::aligned_span(ialn, npairs, 1).first;
  std::int32_t c1 = 1;
  for (std::int32_t c = 1, count = 0; c <= npos_cur; ++c) {
    if (sprofile(c, 1) != inserted_mark) ++count;
    if (count == i1) {
      c1 = c;
      break;
    }
  }
  const std::int32_t l = c1 - 1;
  // Pairs and columns advance together: a marked column facing an aligned pair gets an empty pair,
  // and an insertion facing an unmarked column gets a new column, so afterwards pair k sits in
  // column l + k.
  for (std::int32_t k = 1, c = c1; k <= npairs; ++k, ++c) {
    // Beyond the profile's end a trailing insertion meets no position.
    const bool marked = c <= npos_cur && sprofile(c, 1) == inserted_mark;
    const bool insertion = ialn(k, 1) == 0;
    if (marked && !insertion) {
      insert_empty_pair(ialn, k, npairs);
    } else if (!marked && insertion) {
      insert_position(sprofile, c, npos_cur, r - 1);
    }
  }
  // Gaps before the path, the chain's residues along it, and gaps after it.
  for (std::int32_t p = 1; p <= l; ++p) sprofile(p, r) = libs.igaptyp;
  for (std::int32_t k = 1; k <= npairs; ++k) sprofile(l + k, r) = hit_residue(residues, ialn(k, 2), libs);
  for (std::int32_t p = l + npairs + 1; p <= npos_cur; ++p) sprofile(p, r) = libs.igaptyp;
}

void get_id_eqv(const Array<std::int32_t, 2>& sprofile, std::int32_t r, std::int32_t npos_cur, std::int32_t j1,
                std::int32_t j2, const libraries& libs, std::int32_t& nid, std::int32_t& neq, float& fid)
{
  nid = 0;
  neq = 0;
  for (std::int32_t p = 1; p <= npos_cur; ++p) {
    const int ta = parent_of(sprofile(p, 1), libs);
    // Only positions where row 1 has a standard parent in 1..20 are counted.
    if (ta < 1 || ta > 20) continue;
    const int tb = parent_of(sprofile(p, r), libs);
    if (tb == ta) {
      ++nid;
      ++neq;
    } else if (tb >= 1 && tb <= 20) {
      ++neq;
    }
  }
  // Identities as a percentage of the chain span j1..j2: 30 identities over residues 11..70 give
  // 50.0.
  fid = 100.0f * static_cast<float>(nid) / static_cast<float>(j2 - j1 + 1);
}

void profile_convert(Array<std::int32_t, 2>& sprofile, std::int32_t nprofile, std::int32_t npos,
                     const libraries& libs)
{
  for (std::int32_t e = 1; e <= nprofile; ++e)
    for (std::int32_t p = 1; p <= npos; ++p)
      if (sprofile(p, e) == inserted_mark) sprofile(p, e) = libs.igaptyp;
}

}  // namespace trv::build_profile_module
