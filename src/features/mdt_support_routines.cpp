/*
 * Installs and evaluates the user similarity callbacks held in energy_data, and maps one alignment
 * site to the bin of each MDT feature. indresgrp, itable, irestab, igap, simloc and iflocsim are
 * the per-feature lookups. mdt_index picks one of them by feature number, and indices runs it over
 * a table's axes. Most lookups send an index or value they cannot place to the feature's last bin
 * rather than failing. Only an unknown feature or a failing callback reports an error.
 */
#include "features/mdt_support_routines.hpp"

#include "features/mdt_c.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/io_routines.hpp"

#include <glib.h>

#include <algorithm>
#include <cstddef>

namespace trv {

namespace {

int call_slot(similarity_callback* slot, void* aln, int i, int j, int k, float& value)
{
  // An empty slot reports success (0) and leaves value as it was.
  if (slot == nullptr) return 0;
  return slot->eval(slot->data, aln, i, j, k, &value);
}

void fill_slot(similarity_callback*& slot, similarity_eval_func eval, similarity_free_func free, void* data)
{
  // Any earlier record in the slot is released first. The new record from g_new then replaces the
  // pointer through the reference.
  user_simloc_free_(slot);
  auto* record = g_new(similarity_callback, 1);
  *record = {eval, free, data};
  slot = record;
}

}  // namespace

int user_simloc_eval_(similarity_callback* const& slot, void* aln, const int& i, const int& j, const int& k,
                      float& value)
{
  return call_slot(slot, aln, i, j, k, value);
}

int user_distsimloc_eval_(similarity_callback* const& slot, void* aln, const int& i, const int& j, const int& k,
                          float& value)
{
  return call_slot(slot, aln, i, j, k, value);
}

void user_simloc_new(energy_data& ed, similarity_eval_func eval, similarity_free_func free, void* data)
{
  fill_slot(ed.simloc_cb, eval, free, data);
}

void user_distsimloc_new(energy_data& ed, similarity_eval_func eval, similarity_free_func free, void* data)
{
  fill_slot(ed.distsimloc_cb, eval, free, data);
}

}  // namespace trv

namespace trv::mdt_support_routines {

int indresgrp(char code, int count, std::span<const FixedText<64>> groups)
{
  // With fewer than two groups the answer is count itself.
  if (count < 2) return count;
  // Only the first count - 1 groups are searched; the last group, count, takes every code none of
  // them holds. For example, count 4 with groups "AG", "ST", "DE" gives 2 for 'S' and 4 for 'W'.
  const int searched = std::min(count - 1, static_cast<int>(groups.size()));
  for (int g = 1; g <= searched; ++g)
    if (groups[static_cast<std::size_t>(g - 1)].view().find(code) != std::string_view::npos) return g;
  return count;
}

int itable(std::span<const std::int32_t> array, int n, int i, int nbins)
{
  // Any position outside 1..n, or past the array, falls into the last bin. So does any stored
  // value outside 1..nbins, such as 0 with nbins 5.
  if (i < 1 || i > n || static_cast<std::size_t>(i) > array.size()) return nbins;
  const int value = array[static_cast<std::size_t>(i - 1)];
  return value >= 1 && value <= nbins ? value : nbins;
}

int irestab(const alignment& aln, int entry, int ip, int offset, int undefined_bin, const libraries& libs)
{
  const sequence& seq = aln.seq(entry);
  const int r = aln.ialn(ip, entry);
  // A gap at position ip, or a residue number outside the sequence, gives the gap type.
  if (r < 1 || r > seq.nres) return libs.igaptyp;
  // An offset of 1 (feature 67) looks at the following residue; stepping past either end is
  // treated as a gap.
  const int e = r + offset;
  if (e < 1 || e > seq.nres) return libs.igaptyp;
  const int t = seq.irestyp(e);
  // A residue with no type is reported (402) and placed in the caller's undefined bin instead of a
  // standard type.
  if (t < 1) {
    io_routines::wrtmsg(402, "irestab", {.I = {e, t}});
    return undefined_bin;
  }
  return libs.stdres(t);
}

int igap(int ip, int is1, int is2, int npos, const alignment& aln)
{
  // +1 counted, 0 passed over, -1 the walk ends here.
  auto step = [&](int p) {
    const bool a = aln.ialn(p, is1) > 0, b = aln.ialn(p, is2) > 0;
    if (a && b) return 1;
    // A position where both entries have gaps is passed over. A position where only one entry has
    // a residue ends the walk in that direction.
    return a == b ? 0 : -1;
  };
  int forward = 0, backward = 0;
  for (int p = ip; p <= npos; ++p) {
    const int s = step(p);
    if (s < 0) break;
    forward += s;
  }
  for (int p = ip; p >= 1; --p) {
    const int s = step(p);
    if (s < 0) break;
    backward += s;
  }
  // Both walks start at ip, so a mismatched ip gives 0. Otherwise the result is the shorter run of
  // aligned positions around ip.
  return std::min(forward, backward);
}

float simloc(const alignment& aln, int r, const score_matrix& matrix, int a, int b, const energy_data* ed,
             const libraries& libs, int& ierr)
{
  ierr = 0;
  // A registered callback replaces the built-in average entirely, and its return code becomes
  // ierr.
  if (ed != nullptr && ed->simloc_cb != nullptr) {
    float value = 0.0f;
    ierr = user_simloc_eval_(ed->simloc_cb, const_cast<alignment*>(&aln), r, a, b, value);
    return value;
  }
  const structure& sa = aln.struc(a);
  const int m = sa.neigh(r);
  if (m < 1) return 0.0f;
  const sequence& seq_a = aln.seq(a);
  const sequence& seq_b = aln.seq(b);
  float sum = 0.0f;
  // Each neighbour of residue r in entry a is mapped through invaln to its alignment position,
  // then to b's residue. Gaps and non-amino-acid types score against the gap type; the sum is
  // averaged over the m neighbours.
  for (int k = 1; k <= m; ++k) {
    const int s = sa.ineigh(k, r);
    const int t1 = seq_a.irestyp(s);
    const int u = aln.ialn(aln.invaln(s, a), b);
    int t2 = u == 0 ? libs.igaptyp : seq_b.irestyp(u);
    if (atom_residue_routines::notiaa(t2, libs)) t2 = libs.igaptyp;
    sum += matrix(t1, t2);
  }
  return sum / static_cast<float>(m);
}

int iflocsim(int r, int a, int b, const mdt_library& lib, int ifeat, int n, const alignment& aln,
             const score_matrix& matrix, const energy_data* ed, const libraries& libs, int& ierr)
{
  ierr = 0;
  // A missing residue gets bin n + 1, one past the bins iclsbin_ is given.
  if (r < 1) return n + 1;
  const float x = simloc(aln, r, matrix, a, b, ed, libs, ierr);
  if (ierr != 0) return 0;
  return iclsbin_(x, lib, ifeat, n);
}

int mdt_index(int f, const site& at, const index_context& ctx, int& ierr)
{
  ierr = 0;
  const int n = mdt_libfeature_nbins_get_(ctx.lib, f);
  const alignment& aln = ctx.aln;
  // Class column `column` of idihc (or imnchw when 0) of the entry's
  // structure at residue `residue`.
  auto klass = [&](int entry, int column, int residue) {
    const structure& s = aln.struc(entry);
    const int nres = aln.seq(entry).nres;
    if (column == 0) return itable(s.imnchw.elements(), nres, residue, n);
    // Dihedral classes that were never computed put the site in the last bin.
    if (!s.idihc.allocated()) return n;
    const std::int32_t* first = &s.idihc(s.idihc.lbound(1), column);
    return itable({first, static_cast<std::size_t>(s.idihc.extent(1))}, nres, residue, n);
  };
  switch (f) {
    case 1: return irestab(aln, at.is1, at.ip, 0, n, ctx.libs);
    case 2: return irestab(aln, at.is2, at.ip, 0, n, ctx.libs);
    // Local similarity is binned among the first n - 1 bins, so with n = 10 a missing residue
    // lands in bin 10, the library's last.
    case 14: return iflocsim(at.ir1, at.is1, at.is2, ctx.lib, 14, n - 1, aln, ctx.matrix, ctx.ed, ctx.libs, ierr);
    case 18: return klass(at.is1, 5, at.ir1);
    case 19: return klass(at.is2, 5, at.ir2);
    case 20: return klass(at.is1, 6, at.ir1);
    case 21: return klass(at.is2, 6, at.ir2);
    case 22: return klass(at.is1, 7, at.ir1);
    case 23: return klass(at.is2, 7, at.ir2);
    case 27: return klass(at.is2, 8, at.ir2);
    case 43: return klass(at.is1, 0, at.ir1);
    case 44: return klass(at.is2, 0, at.ir2);
    case 58: return klass(at.is1, 2, at.ir1);
    case 60: return klass(at.is1, 3, at.ir1);
    case 62: return klass(at.is1, 4, at.ir1);
    case 63: return klass(at.is2, 4, at.ir2);
    case 67: return irestab(aln, at.is2, at.ip, 1, n, ctx.libs);
    default:
      // An unsupported feature is reported (716) and returns bin 0 with ierr 1.
      io_routines::wrtmsg(716, "mdt_index", {.I = {f}});
      ierr = 1;
      return 0;
  }
}

int indices(bool& out_of_range, int count, std::span<int> bins, const site& at, const trv_mdt& mdt,
            const index_context& ctx)
{
  out_of_range = false;
  for (int k = 1; k <= count; ++k) {
    int ierr = 0;
    const int bin = mdt_index(mdt_feature_ifeat_get_(mdt, k), at, ctx, ierr);
    // The bin is stored before the checks, so on an early stop bins holds values up to the failing
    // axis.
    bins[static_cast<std::size_t>(k - 1)] = bin;
    if (ierr != 0) return ierr;
    int istart = 0, iend = 0;
    mdt_feature_range_get_(mdt, k, istart, iend);
    // The first axis whose bin lies outside its table range stops the loop. That is not an error:
    // the flag is set and 0 is returned.
    if (bin < istart || bin > iend) {
      out_of_range = true;
      return 0;
    }
  }
  return 0;
}

}  // namespace trv::mdt_support_routines
