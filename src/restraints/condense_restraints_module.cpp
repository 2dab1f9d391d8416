// Condensing restraints and removing redundant dihedrals (see
// condense_restraints_module.hpp).
#include "restraints/condense_restraints_module.hpp"

#include "restraints/restraint_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <vector>

namespace trv::condense_restraints_module {

namespace rr = restraint_routines;

namespace {

constexpr int form_cosine = 7, feature_dihedral = 3, feature_dihedral_pair = 4, group_improper = 4;

// Word w (1-based) of restraint r's integer block, which starts at itcsr(ispec(r)).
int word(const restraints& rsr, int r, int w) { return rsr.itcsr(rsr.ispec(r) + w - 1); }

// Appends n elements of `pool` from `start` to `out`; returns out's old
// length + 1.
template <class T, class Pool>
int move_to(std::vector<T>& out, const Pool& pool, int start, int n)
{
  // The 1-based position of the first appended element, which is the new start index stored for
  // the restraint.
  const int at = static_cast<int>(out.size()) + 1;
  for (int k = 0; k < n; ++k) out.push_back(pool(start + k));
  return at;
}

}  // namespace

void condense_restraints(restraints& rsr)
{
  const int old_count = rsr.ncsr;
  // The kept restraints are gathered into new pools first, so that a list
  // in any order (or naming a restraint twice) reads only intact blocks.
  std::vector<int> atoms, blocks, iatm, ispec, ipcsr;
  std::vector<float> params;
  for (int k = 1; k <= rsr.npick; ++k) {
    const int r = rsr.indcsr(k);
    // Out-of-range entries are skipped and do not count toward kept.
    if (r < 1 || r > old_count) continue;
    // A block runs to the next restraint's start, and the last block runs to nitcsr. For example,
    // ispec(3)=21 and ispec(4)=31 give restraint 3 a block of 10 words.
    const int block_end = r < old_count ? rsr.ispec(r + 1) : rsr.nitcsr + 1;
    // Negative atom or parameter counts are clamped to 0, so nothing is copied for them.
    iatm.push_back(move_to(atoms, rsr.indatm, rsr.iatm(r), std::max(word(rsr, r, rr::word_natm), 0)));
    ipcsr.push_back(move_to(params, rsr.pcsr, rsr.ipcsr(r), std::max(word(rsr, r, rr::word_npar), 0)));
    ispec.push_back(move_to(blocks, rsr.itcsr, rsr.ispec(r), std::max(block_end - rsr.ispec(r), 0)));
  }

  const int kept = static_cast<int>(iatm.size());
  rsr.ncsr = kept;
  rsr.npick = kept;
  rsr.nindatm = static_cast<int>(atoms.size());
  rsr.npcsr = static_cast<int>(params.size());
  rsr.nitcsr = static_cast<int>(blocks.size());
  // Only a list naming a restraint twice can outgrow the pools.
  if (rsr.nindatm > rsr.maxindatm || rsr.npcsr > rsr.maxpcsr || rsr.nitcsr > rsr.maxitcsr) {
    alloc_routines::amaxrestraints(rsr);
  }
  // The start indices point into the new pools, and indcsr becomes 1..kept.
  for (int k = 1; k <= kept; ++k) {
    const auto at = static_cast<std::size_t>(k - 1);
    rsr.iatm(k) = iatm[at];
    rsr.ipcsr(k) = ipcsr[at];
    rsr.ispec(k) = ispec[at];
    rsr.indcsr(k) = k;
  }
  // The pools are overwritten from the front; elements past the new counts are left in place.
  std::copy(atoms.begin(), atoms.end(), rsr.indatm.data());
  std::copy(params.begin(), params.end(), rsr.pcsr.data());
  std::copy(blocks.begin(), blocks.end(), rsr.itcsr.data());
  io_routines::wrtmsg(443, "condense_restraints", {.I = {old_count, kept}});
}

bool atmset(std::span<const int, 4> a, std::span<const int, 4> b)
{
  // The second test compares a(1..4) with b(4..1), so a dihedral written backwards still matches.
  return std::equal(a.begin(), a.end(), b.begin()) || std::equal(a.begin(), a.end(), b.rbegin());
}

int rmdupl(restraints& rsr)
{
  const auto natm = [&](int r) { return word(rsr, r, rr::word_natm); };
  // A view of four atoms of restraint r, starting at its atom `first`.
  const auto quad = [&](int r, int first) { return std::span<const int, 4>(&rsr.indatm(rsr.iatm(r) + first - 1), 4); };
  const auto valid = [&](int r) { return r >= 1 && r <= rsr.ncsr; };

  int count = 0;
  // i stops one short of npick because a later picked restraint is needed to make it redundant.
  for (int i = 1; i < rsr.npick; ++i) {
    const int ri = rsr.indcsr(i);
    if (!valid(ri) || word(rsr, ri, rr::word_form) != form_cosine ||
        word(rsr, ri, rr::word_feature) != feature_dihedral || natm(ri) < 4) {
      continue;
    }
    const auto a = quad(ri, 1);
    for (int j = i + 1; j <= rsr.npick; ++j) {
      const int rj = rsr.indcsr(j);
      // Group 4 is tested only on the later restraint; the earlier one is unpicked whatever its
      // own group.
      if (!valid(rj) || word(rsr, rj, rr::word_group) == group_improper) continue;
      const int feature = word(rsr, rj, rr::word_feature);
      bool redundant = false;
      if (feature == feature_dihedral) {
        redundant = natm(rj) >= 4 && atmset(a, quad(rj, 1));
      } else if (feature == feature_dihedral_pair) {
        redundant = (natm(rj) >= 4 && atmset(a, quad(rj, 1))) || (natm(rj) >= 8 && atmset(a, quad(rj, 5)));
      }
      if (redundant) {
        // A zero marks the entry; break ends the search for it at the first match.
        rsr.indcsr(i) = 0;
        ++count;
        break;
      }
    }
  }
  // The marked list, zeros included, is handed to rmrsrs with its current length.
  if (rsr.npick > 0) rr::rmrsrs(std::span<int>(&rsr.indcsr(1), static_cast<std::size_t>(rsr.npick)), rsr.npick);
  if (count >= 1) io_routines::wrtmsg(427, "rmdupl", {.I = {count}});
  return count;
}

}  // namespace trv::condense_restraints_module
