#include "energy/nonb_pairs_routines.hpp"

#include "modelio/rigid_body_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "restraints/exclusion_hash.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trv::nonb_pairs_routines {

namespace {

// Cell-sort fallbacks in this process; warning 701 for the first ten.
int nwarn = 0;
constexpr int max_fallback_warnings = 10;
constexpr double two_pow_31 = 2147483648.0;

std::size_t at(int i) { return static_cast<std::size_t>(i - 1); }

bool pept_filter(int ri, int rj, int span_min, int span_max, std::span<const int> /*bridges*/)
{
  return restraint_routines::covalent_dist_pept(ri, rj, span_min, span_max);
}

bool ss_filter(int ri, int rj, int span_min, int span_max, std::span<const int> bridges)
{
  return restraint_routines::covalent_dist_ss(ri, rj, span_min, span_max, bridges);
}

// Appends pairs to the restraint set, growing it by the list's rule.
class pair_sink {
 public:
  pair_sink(restraints& rsr, std::span<int> natngh, int natm) : rsr_(rsr), natngh_(natngh), natm_(natm)
  {
    rsr_.npairs = 0;
  }

  void append(int i, int j)
  {
    if (rsr_.npairs >= rsr_.maxpairs || !rsr_.iapairs.allocated()) grow();
    ++rsr_.npairs;
    rsr_.iapairs(1, rsr_.npairs) = i;
    rsr_.iapairs(2, rsr_.npairs) = j;
    ++natngh_[at(i)];
    ++natngh_[at(j)];
  }

 private:
  void grow()
  {
    const long long want = std::max({2LL * rsr_.maxpairs, 3LL * natm_, rsr_.npairs + 1LL});
    rsr_.maxpairs = static_cast<std::int32_t>(std::min<long long>(want, INT32_MAX));
    alloc_routines::amaxrestraints(rsr_);
  }

  restraints& rsr_;
  std::span<int> natngh_;
  int natm_;
};

// The distance test against the shell, every comparison strict.
inline bool close(float dx, float dy, float dz, float shell, float shell2)
{
  return std::fabs(dx) < shell && std::fabs(dy) < shell && std::fabs(dz) < shell &&
         dx * dx + dy * dy + dz * dz < shell2;
}

#if defined(__SSE2__)
// The positions of the set bits of a four-bit mask, first the lowest, and
// their count: the hits of four candidates written with one store.
struct lane_table {
  alignas(16) int lanes[16][4] = {};
  int count[16] = {};
  constexpr lane_table()
  {
    for (int m = 0; m < 16; ++m) {
      for (int l = 0; l < 4; ++l) {
        if (m & (1 << l)) lanes[m][count[m]++] = l;
      }
    }
  }
};
constexpr lane_table hit_lanes;
#endif

inline bool within(const pair_inputs& in, float shell2, int i, int j)
{
  return close(in.x[at(i)] - in.x[at(j)], in.y[at(i)] - in.y[at(j)], in.z[at(i)] - in.z[at(j)], in.shell, shell2);
}

inline bool filter_ok(const pair_inputs& in, int i, int j)
{
  return in.filter(in.residue[at(i)], in.residue[at(j)], in.span_min, in.span_max, in.bridges);
}

inline bool exclusion_ok(const pair_inputs& in, std::span<const int> body_of, int i, int j)
{
  return is_pair_ok(i, j, in.atom_type, in.residue, in.natm, *in.hashc, body_of);
}

// For each atom, the largest second atom that the hash holds with it as
// the first (0 for none). A pair (i, j), i < j, with j beyond it cannot be
// stored, so its exclusion test need not look in the hash.
std::vector<int> hash_reach(const hash_contacts& hashc, int natm)
{
  std::vector<int> reach(static_cast<std::size_t>(natm), 0);
  for (int b = 1; b <= hashc.nbuckets; ++b) {
    const int count = hashc.nentries(b);
    for (int k = 1; k <= count; ++k) {
      const int i = hashc.ientry(k, b);
      if (i >= 1 && i <= natm) reach[at(i)] = std::max(reach[at(i)], hashc.jentry(k, b));
    }
  }
  return reach;
}

void clear_selected_counts(const pair_inputs& in, std::span<int> natngh)
{
  for (const int a : in.list) natngh[at(a)] = 0;
}

int clamp_residue(long long r, int nres) { return static_cast<int>(std::clamp<long long>(r, 1, nres)); }

void no_grid_warning()
{
  ++nwarn;
  if (nwarn <= max_fallback_warnings) io_routines::wrtmsg(701, "pair2", {.I = {nwarn, max_fallback_warnings}});
}

}  // namespace

int fallback_count() { return nwarn; }

pair_inputs model_inputs(const model& mdl, const energy_data& ed, std::span<const logical> selected,
                         std::span<const int> list)
{
  const int natm = mdl.cd.natm;
  const int nres = mdl.seq.nres;
  pair_inputs in;
  in.x = mdl.cd.x.data();
  in.y = mdl.cd.y.data();
  in.z = mdl.cd.z.data();
  in.natm = natm;
  in.residue = {mdl.cd.iresatm.data(), static_cast<std::size_t>(natm)};
  in.first_atom = {mdl.cd.iatmr1.data(), static_cast<std::size_t>(nres)};
  in.nres = nres;
  in.atom_type = {mdl.iatttyp.data(), static_cast<std::size_t>(natm)};
  in.selected = selected;
  in.list = list;
  in.span_min = mdl.rsr.span_range[0];
  in.span_max = mdl.rsr.span_range[1];
  in.shell = ed.contact_shell;
  in.max_cells = ed.max_grid_cells;
  in.filter = ed.covalent_cys ? ss_filter : pept_filter;
  in.bridges = {mdl.iss.data(), static_cast<std::size_t>(2 * std::max(mdl.nss, 0))};
  in.hashc = &mdl.hashc;
  in.bodies = mdl.rigid_bodies;
  return in;
}

bool doupddyn(const energy_data& ed) { return ed.dynamic_pairs && ed.update_dynamic < ed.shift_since_update; }

void getpairs(energy_data& ed, int routine, model& mdl, const energy_selection& sel)
{
  if (!doupddyn(ed)) {
    ++ed.counters[2];
    return;
  }
  const int nsel = std::max(sel.natm_sel - sel.npsd_sel, 0);
  const std::span<const logical> flags = mdl.cd.natm > 0 && sel.picatm.allocated()
                                             ? std::span<const logical>(sel.picatm.data(), sel.picatm.count())
                                             : std::span<const logical>();
  const std::span<const int> list = nsel > 0 ? std::span<const int>(sel.inds.data(), static_cast<std::size_t>(nsel))
                                             : std::span<const int>();
  upddyn(ed, routine, mdl, flags, list);
  ++ed.counters[3];
}

void upddyn(energy_data& ed, int routine, model& mdl, std::span<const logical> selected, std::span<const int> list)
{
  ++mdl.rsr.pairs_update;
  ed.shift_since_update = 0.0f;
  const pair_inputs in = model_inputs(mdl, ed, selected, list);
  pairs(routine, in, mdl.rsr, {mdl.natngh.data(), static_cast<std::size_t>(std::max(mdl.cd.natm, 0))});
}

void pairs(int routine, const pair_inputs& in, restraints& rsr, std::span<int> natngh)
{
  if (routine < 1 || routine > 6 || routine == 3) io_routines::wrtmsg_fail(235, "pairs", {.I = {routine}});
  std::vector<int> body_of(static_cast<std::size_t>(std::max(in.natm, 0)));
  rigid_body_routines::rigid_body_classify_atoms(in.bodies, body_of, in.natm);
  switch (routine) {
    case 1: pair1(in, body_of, rsr, natngh); break;
    case 2:
      if (!pair2(in, body_of, rsr, natngh)) pair1(in, body_of, rsr, natngh);
      break;
    case 4: pair4(in, body_of, rsr, natngh); break;
    case 5: pair5(in, body_of, rsr, natngh); break;
    default: rsr.npairs = 0; break;
  }
}

bool is_pair_ok(int i, int j, std::span<const int> atom_type, std::span<const int> residue, int natm,
                const hash_contacts& hashc, std::span<const int> body_of)
{
  int lo = 0, hi = 0;
  restraint_routines::intsrt(i, j, lo, hi);
  if (!restraint_routines::gethash_blk(lo, hi, atom_type, residue, natm, hashc)) return false;
  const int body = body_of[at(i)];
  return body == 0 || body != body_of[at(j)];
}

bool selpair(int i, int j, std::span<const logical> selected) { return !selected[at(j)] || i < j; }

void pair1(const pair_inputs& in, std::span<const int> body_of, restraints& rsr, std::span<int> natngh)
{
  std::fill_n(natngh.begin(), in.natm, 0);
  pair_sink sink(rsr, natngh, in.natm);
  if (in.nres < 1) return;
  const float shell2 = in.shell * in.shell;
  for (int i = 1; i < in.natm; ++i) {
    const int ri = in.residue[at(i)];
    const int hi = clamp_residue(std::min<long long>(static_cast<long long>(ri) + in.span_max, in.nres), in.nres);
    const int lo = clamp_residue(std::min<long long>(static_cast<long long>(ri) + in.span_min, in.nres), in.nres);
    const int first = std::max(in.first_atom[at(lo)], i + 1);
    const int last = atom_residue_routines::iatmr2(in.first_atom, in.nres, in.natm, hi);
    for (int j = first; j <= last; ++j) {
      if (within(in, shell2, i, j) && filter_ok(in, i, j) && exclusion_ok(in, body_of, i, j)) sink.append(i, j);
    }
  }
}

bool getgriddim(const float* x, const float* y, const float* z, int natm, float shell, int max_cells, grid& g)
{
  if (!(shell > 0.0f) || !std::isfinite(shell) || natm < 1) return false;
  const double edge = shell;
  const double d = 0.1 * edge;
  const float* coords[3] = {x, y, z};
  double counts[3] = {};
  for (int c = 0; c < 3; ++c) {
    const auto [mn, mx] = std::minmax_element(coords[c], coords[c] + natm);
    const double extent = static_cast<double>(*mx) - *mn + 2.0 * d;
    g.origin[c] = *mn - d;
    if (!(extent <= two_pow_31)) return false;
    const double cells = std::round(extent / edge) + 1.0;
    if (!(cells <= two_pow_31)) return false;
    counts[c] = cells;
  }
  if (counts[0] * counts[1] > two_pow_31 || counts[0] * counts[1] * counts[2] > two_pow_31) return false;
  const double ncells = counts[0] * counts[1] * counts[2];
  if (ncells < 1.0 || ncells > max_cells) return false;
  g.nx = static_cast<int>(counts[0]);
  g.ny = static_cast<int>(counts[1]);
  g.nz = static_cast<int>(counts[2]);
  g.ncells = static_cast<int>(ncells);
  return true;
}

void getcells(const float* x, const float* y, const float* z, int natm, float shell, const grid& g,
              std::span<int> cell)
{
  const double edge = shell;
  const int n[3] = {g.nx, g.ny, g.nz};
  const float* coords[3] = {x, y, z};
  for (int k = 0; k < natm; ++k) {
    int index[3] = {};
    for (int c = 0; c < 3; ++c) {
      const double q = (static_cast<double>(coords[c][k]) - g.origin[c]) / edge;
      if (!(q >= 0.0 && q < n[c])) io_routines::wrtmsg_fail(715, "getcells", {.I = {k + 1}});
      index[c] = static_cast<int>(q);
    }
    cell[static_cast<std::size_t>(k)] = 1 + index[0] + g.nx * (index[1] + g.ny * index[2]);
  }
}

void sort_by_cell(std::span<const int> cell, std::span<int> start, std::span<int> order)
{
  std::fill(start.begin(), start.end(), 0);
  for (const int c : cell) ++start[static_cast<std::size_t>(c)];
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  // start[c - 1] now ends cell c; placing an atom moves it to the next
  // free position, so afterwards it ends cell c - 1 instead.
  for (std::size_t k = 0; k < cell.size(); ++k)
    order[static_cast<std::size_t>(start[at(cell[k])]++)] = static_cast<int>(k + 1);
  for (std::size_t c = start.size() - 1; c > 0; --c) start[c] = start[c - 1];
  start[0] = 0;
}

bool pair2(const pair_inputs& in, std::span<const int> body_of, restraints& rsr, std::span<int> natngh)
{
  std::fill_n(natngh.begin(), in.natm, 0);
  if (!(in.shell > 0.0f) || !std::isfinite(in.shell)) {
    rsr.npairs = 0;  // no distance can pass a strict test against it
    return true;
  }
  for (int k = 0; k < in.natm; ++k) {
    if (!std::isfinite(in.x[k]) || !std::isfinite(in.y[k]) || !std::isfinite(in.z[k]))
      io_routines::wrtmsg_fail(715, "pair2", {.I = {k + 1}});
  }
  grid g;
  if (!getgriddim(in.x, in.y, in.z, in.natm, in.shell, in.max_cells, g)) {
    no_grid_warning();
    return false;
  }
  std::vector<int> start;
  try {
    start.resize(static_cast<std::size_t>(g.ncells) + 1);
  } catch (const std::bad_alloc&) {
    no_grid_warning();
    return false;
  }
  const auto natm = static_cast<std::size_t>(in.natm);
  std::vector<int> cell(natm), order(natm);
  getcells(in.x, in.y, in.z, in.natm, in.shell, g, cell);
  sort_by_cell(cell, start, order);

  // What the candidate tests read, in cell order, so that the atoms of a
  // row of cells lie side by side in memory.
  std::vector<float> sx(natm), sy(natm), sz(natm);
  std::vector<int> sres(natm);
  for (std::size_t q = 0; q < natm; ++q) {
    const std::size_t a = at(order[q]);
    sx[q] = in.x[a];
    sy[q] = in.y[a];
    sz[q] = in.z[a];
    sres[q] = in.residue[a];
  }

  // Each unordered pair of atoms in neighbouring cells is a candidate once:
  // an atom meets the atoms after it in its own cell and the 13 cells that
  // follow its cell (the next cell in x; the row of three cells at y + 1;
  // the rows at y - 1, y and y + 1 in the layer z + 1). Cells along x are
  // contiguous in cell order, so these are five ranges of positions. The
  // distance tests of a range run without branches into `hits`; the other
  // tests follow for the hits only. The test here is the squared distance
  // alone: with finite coordinates and rounding that is monotone, it is
  // below shell^2 only when every coordinate difference is below the shell,
  // so it accepts exactly what the full test accepts.
  const std::vector<int> reach = hash_reach(*in.hashc, in.natm);
  const hash_contacts no_entries;  // for the pairs beyond the reach: the block-residue rule only

  pair_sink sink(rsr, natngh, in.natm);
  const float shell = in.shell, shell2 = shell * shell;
  const auto position = [&](int ix, int iy, int iz) {
    return start[static_cast<std::size_t>(ix + g.nx * (iy + g.ny * iz))];
  };
  std::vector<int> hits(natm + 3);  // a store of four hits may reach three past the last
  int nhits = 0;
  const auto scan = [&](std::size_t p, int from, int to) {
    const float xp = sx[p], yp = sy[p], zp = sz[p];
    int q = from;
#if defined(__SSE2__)
    // Four candidates at a time, with the operations of the scalar test.
    const __m128 vx = _mm_set1_ps(xp), vy = _mm_set1_ps(yp), vz = _mm_set1_ps(zp), vs2 = _mm_set1_ps(shell2);
    for (; q + 4 <= to; q += 4) {
      const auto k = static_cast<std::size_t>(q);
      const __m128 dx = _mm_sub_ps(vx, _mm_loadu_ps(&sx[k])), dy = _mm_sub_ps(vy, _mm_loadu_ps(&sy[k])),
                   dz = _mm_sub_ps(vz, _mm_loadu_ps(&sz[k]));
      const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
      const int mask = _mm_movemask_ps(_mm_cmplt_ps(d2, vs2));
      const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(hit_lanes.lanes[mask]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&hits[static_cast<std::size_t>(nhits)]),
                       _mm_add_epi32(_mm_set1_epi32(q), lanes));
      nhits += hit_lanes.count[mask];
    }
#endif
    for (; q < to; ++q) {
      const auto k = static_cast<std::size_t>(q);
      const float dx = xp - sx[k], dy = yp - sy[k], dz = zp - sz[k];
      hits[static_cast<std::size_t>(nhits)] = q;
      nhits += static_cast<int>(dx * dx + dy * dy + dz * dz < shell2);
    }
  };
  for (int iz = 0; iz < g.nz; ++iz) {
    for (int iy = 0; iy < g.ny; ++iy) {
      for (int ix = 0; ix < g.nx; ++ix) {
        const int xlo = std::max(ix - 1, 0), xhi = std::min(ix + 1, g.nx - 1) + 1;  // past the x range
        // The forward rows (y, z) and, for the own row, its end.
        int rows[4][2] = {};
        int nrows = 0;
        const auto row = [&](int jy, int jz) {
          if (jy < 0 || jy >= g.ny || jz >= g.nz) return;
          rows[nrows][0] = position(xlo, jy, jz);
          rows[nrows][1] = position(xhi, jy, jz);  // cell xhi of a row is the next cell in order
          ++nrows;
        };
        row(iy + 1, iz);
        for (int jy = iy - 1; jy <= iy + 1; ++jy) row(jy, iz + 1);
        const int own_end = position(xhi, iy, iz);
        const int first = position(ix, iy, iz), last = position(ix + 1, iy, iz);
        for (int p = first; p < last; ++p) {
          const auto pp = static_cast<std::size_t>(p);
          nhits = 0;
          scan(pp, p + 1, own_end);
          for (int r = 0; r < nrows; ++r) scan(pp, rows[r][0], rows[r][1]);
          for (int h = 0; h < nhits; ++h) {
            auto q = static_cast<std::size_t>(hits[static_cast<std::size_t>(h)]), o = pp;
            if (order[q] < order[o]) std::swap(q, o);  // the pair is (atom at o, atom at q), o's the smaller
            const int i = order[o], j = order[q];
            const hash_contacts& hashc = j <= reach[at(i)] ? *in.hashc : no_entries;
            if (in.filter(sres[o], sres[q], in.span_min, in.span_max, in.bridges) &&
                is_pair_ok(i, j, in.atom_type, in.residue, in.natm, hashc, body_of))
              sink.append(i, j);
          }
        }
      }
    }
  }
  return true;
}

void pair4(const pair_inputs& in, std::span<const int> body_of, restraints& rsr, std::span<int> natngh)
{
  clear_selected_counts(in, natngh);
  pair_sink sink(rsr, natngh, in.natm);
  const float shell2 = in.shell * in.shell;
  const std::size_t nsel = in.list.size();
  for (std::size_t k = 0; k + 1 < nsel; ++k) {
    const int i = in.list[k];
    for (std::size_t l = k + 1; l < nsel; ++l) {
      const int j = in.list[l];
      if (within(in, shell2, i, j) && filter_ok(in, i, j) && exclusion_ok(in, body_of, i, j)) sink.append(i, j);
    }
  }
}

void pair5(const pair_inputs& in, std::span<const int> body_of, restraints& rsr, std::span<int> natngh)
{
  clear_selected_counts(in, natngh);
  pair_sink sink(rsr, natngh, in.natm);
  const float shell2 = in.shell * in.shell;
  for (const int i : in.list) {
    for (int j = 1; j <= in.natm; ++j) {
      if (!selpair(i, j, in.selected)) continue;
      if (within(in, shell2, i, j) && filter_ok(in, i, j) && exclusion_ok(in, body_of, i, j)) sink.append(i, j);
    }
  }
}

int ipairtyp(int natm, int nsel_all, int nres, int span_max, int nlogn_use, int nonbonded_sel_atoms, float shell)
{
  if (nsel_all == 0 || (nsel_all == 1 && nonbonded_sel_atoms > 1)) return 6;
  if (nsel_all == natm) return std::min(nres, span_max) > nlogn_use && shell < 8.0f ? 2 : 1;
  return nonbonded_sel_atoms == 2 ? 4 : 5;
}

}  // namespace trv::nonb_pairs_routines
