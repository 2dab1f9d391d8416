// The renumbering steps of a patch (see patch_routines.hpp).
#include "topology/patch_routines.hpp"

#include "objects/residues_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/io_routines.hpp"

#include <string_view>

namespace trv::patch_routines {

namespace {

// Marks a deleted atom; the numbering pass recognizes deleted atoms only by this name, and since
// they get 0 in inewat the marker is dropped when the names are moved.
constexpr std::string_view deleted_name = "####";

// Turns a 1-based atom or feature index into the 0-based position of a span.
std::size_t at(int i) { return static_cast<std::size_t>(i - 1); }

}  // namespace

int patmdel(std::span<const int> residues, const patch_type& entry, int old_natm, std::span<std::int32_t> inewat,
            model& mdl)
{
  coordinates& cd = mdl.cd;
  const int nres = mdl.seq.nres, natm = cd.natm;
  const auto names = cd.atmnam.elements();
  const auto iatmr1 = cd.iatmr1.elements();

  // Deleted atoms: only those the model had before the patch.
  for (int k = 1; k <= entry.ndelart; ++k) {
    FixedText<6> name;
    strpool_get_strn_(residues_common::strpool, entry.delart(k), name);
    // The search covers only atoms 1..old_natm, so an atom appended by this same patch can never
    // be deleted by it.
    const int atom = atom_residue_routines::iatint(name.padded(), names, old_natm, iatmr1, residues, nres).atom;
    if (atom > 0) cd.atmnam(atom) = deleted_name;
  }

  // The appended atoms of each residue, in order.
  std::vector<std::vector<int>> appended;
  if (natm > old_natm) {
    appended.resize(static_cast<std::size_t>(nres) + 1);
    // Groups the appended atoms by their residue in iresatm, in index order; one whose residue is
    // outside 1..nres keeps the 0 set below and is dropped.
    for (int k = old_natm + 1; k <= natm; ++k) {
      const int r = cd.iresatm(k);
      if (r >= 1 && r <= nres) appended[static_cast<std::size_t>(r)].push_back(k);
    }
  }
  int c = 0;
  // Gives the next numbers to residue r's appended atoms, and the deleted flag makes each residue
  // call it only once. Example: atoms 5, 6, 7 with 6 deleted and atom 20 appended give 5 → c+1, 6
  // → 0, 20 → c+2, 7 → c+3.
  const auto number_appended = [&](int r) {
    if (appended.empty()) return;
    for (const int k : appended[static_cast<std::size_t>(r)]) inewat[at(k)] = ++c;
  };
  for (int k = old_natm + 1; k <= natm; ++k) inewat[at(k)] = 0;
  for (int r = 1; r <= nres; ++r) {
    bool deleted = false;
    // Walks only the residue's atoms from before the patch, because appended atoms sit past
    // old_natm.
    const int last = atom_residue_routines::iatmr2(iatmr1, nres, old_natm, r);
    for (int a = cd.iatmr1(r); a <= last; ++a) {
      if (cd.atmnam(a) == deleted_name) {
        inewat[at(a)] = 0;
        if (!deleted) number_appended(r);
        deleted = true;
      } else {
        inewat[at(a)] = ++c;
      }
    }
    if (!deleted) number_appended(r);
  }

  const std::span<const std::int32_t> table = inewat;
  // Each array gets its kept entries at positions 1..c; entries from c + 1 to natm keep their old
  // contents.
  isort(cd.iresatm.elements(), table, natm, c);
  isort(mdl.iatttyp.elements(), table, natm, c);
  isort(mdl.iatta.elements(), table, natm, c);
  rsort(mdl.charge.elements(), table, natm, c);
  csort(cd.atmnam.elements(), table, natm, c);
  csort(cd.element.elements(), table, natm, c);

  // iatmr1 is set only where the residue changes between neighbours, so the residue holding atom 1
  // and any residue left with no atom keep their earlier value.
  for (int j = 2; j <= c; ++j)
    if (cd.iresatm(j) != cd.iresatm(j - 1)) cd.iatmr1(cd.iresatm(j)) = j;
  return c;
}

void pfeatdel(std::span<const int> residues, std::span<const std::int32_t> inewat, int new_natm, model& mdl, int n,
              Array<std::int32_t, 2>& list, std::int32_t& count, const Array<FixedText<7>, 2>& deletions,
              int ndeletions)
{
  const auto table_length = static_cast<int>(inewat.size());
  // Renumbers first, so the deletion records below are looked up in the new numbering. A 0 entry
  // stays 0, and a deleted atom becomes 0.
  for (int k = 1; k <= count; ++k)
    for (int i = 1; i <= n; ++i) {
      const int old = list(i, k);
      if (old == 0) continue;
      if (old < 1 || old > table_length) io_routines::wrtmsg_fail(247, "newind", {.I = {old, table_length}});
      list(i, k) = inewat[at(old)];
    }

  std::vector<char> removed(static_cast<std::size_t>(count) + 1, 0);
  const coordinates& cd = mdl.cd;
  std::vector<std::string_view> specs(static_cast<std::size_t>(n));
  std::vector<int> atoms(static_cast<std::size_t>(n));
  for (int d = 1; d <= ndeletions; ++d) {
    for (int i = 1; i <= n; ++i) specs[at(i)] = deletions(i, d).padded();
    // A record whose atoms are not all found is skipped without error.
    if (!atom_residue_routines::fndatms(cd.atmnam.elements(), cd.iresatm.elements(), cd.iatmr1.elements(), new_natm,
                                        mdl.seq.nres, specs, atoms, residues, false))
      continue;
    // Only the first matching feature is marked, so a duplicated feature needs a second record.
    const int k = ifndint(atoms, list, count);
    if (k > 0) removed[static_cast<std::size_t>(k)] = 1;
  }
  int kept = 0;
  // Compacts in place and keeps the order: a feature is dropped when it is marked or when any of
  // its atoms is 0.
  for (int k = 1; k <= count; ++k) {
    bool keep = removed[static_cast<std::size_t>(k)] == 0;
    for (int i = 1; i <= n && keep; ++i) keep = list(i, k) != 0;
    if (!keep) continue;
    ++kept;
    if (kept != k)
      for (int i = 1; i <= n; ++i) list(i, kept) = list(i, k);
  }
  count = kept;
}

void isort(std::span<std::int32_t> a, std::span<const std::int32_t> inewat, int n, int m) { permute(a, inewat, n, m); }
void rsort(std::span<float> a, std::span<const std::int32_t> inewat, int n, int m) { permute(a, inewat, n, m); }

// Example: atoms {3, 7} match a stored feature (3, 7) forward or (7, 3) backward.
int ifndint(std::span<const int> atoms, const Array<std::int32_t, 2>& list, int m)
{
  const auto n = static_cast<int>(atoms.size());
  for (int i = 1; i <= m; ++i) {
    bool forward = true, backward = true;
    for (int j = 1; j <= n; ++j) {
      forward = forward && list(j, i) == atoms[at(j)];
      backward = backward && list(j, i) == atoms[at(n + 1 - j)];
    }
    if (forward || backward) return i;
  }
  return 0;
}

}  // namespace trv::patch_routines
