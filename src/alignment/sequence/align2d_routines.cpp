// The structure-dependent gap function (see align2d_routines.hpp).
#include "alignment/sequence/align2d_routines.hpp"

#include "features/getdata_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/memory_structure.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/assert_routines.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trv::align2d_routines {

namespace {

constexpr float no_template_distance = 15.0f;

// The entry has a read structure whose per-residue data cover residue r.
bool structured_residue(const alignment& aln, std::int32_t e, std::int32_t r)
{
  const structure& s = aln.struc(e);
  return s.struc_read && r >= 1 && r <= aln.seq(e).nres && s.acc.allocated() && r <= s.acc.ubound() &&
         r <= s.curvn.ubound() && r <= s.isstruc.ubound();
}

// CA positions of the structured entries at every position: for position
// p (1-based), element (p - 1) * n + k belongs to the k-th structured
// entry; `has` tells whether that entry has a residue with a CA there.
struct CaTable {
  std::int32_t n = 0;
  std::vector<float> x, y, z;
  std::vector<char> has;
};

CaTable ca_table(const alignment& aln, std::int32_t npos, std::int32_t nseq)
{
  CaTable t;
  for (std::int32_t e = 1; e <= nseq; ++e)
    if (aln.struc(e).struc_read) ++t.n;
  const std::size_t size = static_cast<std::size_t>(npos) * static_cast<std::size_t>(t.n);
  t.x.assign(size, 0.0f);
  t.y.assign(size, 0.0f);
  t.z.assign(size, 0.0f);
  t.has.assign(size, 0);
  std::int32_t k = 0;
  for (std::int32_t e = 1; e <= nseq; ++e) {
    const structure& s = aln.struc(e);
    if (!s.struc_read) continue;
    const std::int32_t nres = aln.seq(e).nres;
    for (std::int32_t p = 1; p <= npos; ++p) {
      const std::int32_t r = aln.ialn(p, e);
      if (r < 1 || r > nres) continue;
      const std::int32_t atom = s.idsta1(r);
      if (atom < 1 || atom > s.cd.natm) continue;
      const std::size_t at = static_cast<std::size_t>(p - 1) * t.n + k;
      t.x[at] = s.cd.x(atom);
      t.y[at] = s.cd.y(atom);
      t.z[at] = s.cd.z(atom);
      t.has[at] = 1;
    }
    ++k;
  }
  return t;
}

// The mean CA-CA distance of positions p and q over the structured
// entries that have a CA at both, in entry order; 15 when none has.
float mean_distance(const CaTable& t, std::int32_t p, std::int32_t q)
{
  const std::size_t a = static_cast<std::size_t>(p - 1) * t.n, b = static_cast<std::size_t>(q - 1) * t.n;
  float sum = 0.0f;
  std::int32_t count = 0;
  for (std::int32_t k = 0; k < t.n; ++k) {
    if (!t.has[a + k] || !t.has[b + k]) continue;
    sum += algebra_routines::dist1(t.x[a + k], t.y[a + k], t.z[a + k], t.x[b + k], t.y[b + k], t.z[b + k]);
    ++count;
  }
  return count > 0 ? sum / static_cast<float>(count) : no_template_distance;
}

}  // namespace

void make_aln_prof(alignment& aln, std::int32_t npos, std::int32_t nseq)
{
  TRV_ASSERT(npos <= aln.maxaln && nseq <= aln.maxseq && aln.prof.allocated() && aln.prof.ubound(2) >= 4,
             "make_aln_prof");
  for (std::int32_t p = 1; p <= npos; ++p) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t c = 0;
    for (std::int32_t e = 1; e <= nseq; ++e) {
      const std::int32_t r = aln.ialn(p, e);
      if (!structured_residue(aln, e, r)) continue;
      const structure& s = aln.struc(e);
      const std::span<const std::int32_t> codes = s.isstruc.elements();
      const std::int32_t nres = aln.seq(e).nres;
      ++c;
      if (getdata_routines::sstyp(codes, r, nres, 2)) sum[0] += 1.0f;
      if (getdata_routines::sstyp(codes, r, nres, 1)) sum[1] += 1.0f;
      sum[2] += 1.0f - std::min(std::max(s.acc(r), 0.0f), 100.0f) / 100.0f;
      sum[3] += 1.0f - std::min(std::max(s.curvn(r), 0.0f), 180.0f) / 180.0f;
    }
    const float n = static_cast<float>(std::max(1, c));
    for (std::int32_t k = 1; k <= 4; ++k) aln.prof(p, k) = sum[k - 1] / n;
  }
}

void calc_gapdst(const gap_function& f, std::int32_t npos, std::int32_t nseq, Array<float, 2>& m, alignment& aln,
                 std::span<const float> extra)
{
  TRV_ASSERT(npos >= 0 && npos <= aln.maxaln && nseq <= aln.maxseq, "calc_gapdst");
  TRV_ASSERT(extra.empty() || extra.size() >= static_cast<std::size_t>(npos), "calc_gapdst");

  // The CA atom of every residue of every structured entry.
  for (std::int32_t e = 1; e <= nseq; ++e) {
    structure& s = aln.struc(e);
    if (!s.struc_read) continue;
    sequence& seq = aln.seq(e);
    if (!s.idsta1.allocated() || s.idsta1.ubound() < seq.nres || !s.cd.iatmr1.allocated() ||
        s.cd.iatmr1.ubound() < seq.nres)
      alloc_routines::amaxstructure(s, seq);
    atom_residue_routines::fndatmi(seq.nres, s.cd.natm, s.cd.atmnam.elements(), s.cd.iatmr1.elements(), "CA",
                                   s.idsta1.elements());
  }

  const std::int32_t pcap = aln.maxaln;
  memory_array::alloc2real(m, 0, pcap + 1, 0, pcap + 1, false, "calc_gapdst", "M");
  std::ranges::fill(m.elements(), 0.0f);
  const Array<float, 2>& prof = aln.prof;

  // Distance and environment terms, one row p at a time; the sums and
  // minima over p..q run along q.
  const CaTable ca = ca_table(aln, npos, nseq);
  for (std::int32_t p = 1; p <= npos; ++p) {
    float burial = 0.0f, straight = 0.0f, added = 0.0f;
    float helix = prof(p, 1), strand = prof(p, 2);
    for (std::int32_t q = p; q <= npos; ++q) {
      burial += prof(q, 3);
      straight += prof(q, 4);
      helix = std::min(helix, prof(q, 1));
      strand = std::min(strand, prof(q, 2));
      const float length = static_cast<float>(q - p + 1);
      const float distance = std::pow(std::max(0.0f, mean_distance(ca, p, q) - f.d_off), f.d_pow);
      float value = f.c_dist * distance + 1.0f + f.c_burial * burial / length + f.c_bend * straight / length +
                    f.c_helix * helix + f.c_strand * strand;
      if (!extra.empty()) {
        added += extra[static_cast<std::size_t>(q - 1)];
        value += f.c_extra * added / length;
      }
      m(p, q) = value;
    }
  }

  // The ends: leading gaps by the first position, trailing gaps by the last.
  const auto end_cost = [&](std::int32_t p) {
    return npos < 1 ? 1.0f : f.c_burial * prof(p, 3) + 1.0f + f.c_bend * prof(p, 4);
  };
  const float leading = end_cost(1), trailing = end_cost(npos);
  m(0, 0) = 0.0f;
  for (std::int32_t k = 1; k <= npos + 1; ++k) {
    m(0, k) = leading;
    m(k, npos + 1) = trailing;
  }
}

}  // namespace trv::align2d_routines
