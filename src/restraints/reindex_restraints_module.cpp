// Reindexing restraints between models (see reindex_restraints_module.hpp).
#include "restraints/reindex_restraints_module.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace trv::reindex_restraints_module {

namespace {

// The atoms of residue r (1..nres) of a model: iatmr1(r) .. iatmr1(r + 1) - 1,
// the last residue up to natm.
std::pair<int, int> residue_atoms(const model_atoms& m, int r)
{
  // iatmr1 holds 1-based atom numbers, one per residue, indexed from 0.
  const int first = m.iatmr1[static_cast<std::size_t>(r - 1)];
  const int last = r < m.nres ? m.iatmr1[static_cast<std::size_t>(r)] - 1 : m.natm;
  // The end is clamped to natm in case the next residue's start lies beyond it.
  return {first, std::min(last, m.natm)};
}

}  // namespace

std::vector<int> eqvind(const model_atoms& self, const model_atoms& other)
{
  // One entry per atom of the other model, 0 meaning unmapped; a negative natm gives an empty map.
  std::vector<int> map(static_cast<std::size_t>(std::max(other.natm, 0)), 0);
  const std::vector<int> iresatm;  // unused: the lookup goes by residue ranges
  std::vector<std::string_view> specs;
  std::vector<int> found;
  // Only residue positions present in both models are matched.
  for (int r = 1; r <= std::min(self.nres, other.nres); ++r) {
    const auto [first, last] = residue_atoms(other, r);
    if (first < 1 || last < first) continue;
    specs.clear();
    // The other model's atom names in this residue are used as search specs.
    for (int a = first; a <= last; ++a) specs.push_back(other.names[static_cast<std::size_t>(a - 1)].padded());
    found.assign(specs.size(), 0);
    // The search is limited to residue r of this model.
    const int residue[] = {r};
    atom_residue_routines::fndatms(self.names, iresatm, self.iatmr1, self.natm, self.nres, specs, found, residue,
                                   false);
    // Results are stored at the other model's atom positions of that residue.
    std::copy(found.begin(), found.end(), map.begin() + (first - 1));
  }
  return map;
}

void reindex_restraints(const model_atoms& self, const model_atoms& other, restraints& rsr)
{
  if (self.nres != other.nres) io_routines::wrtmsg(500, "reindex_restraints", {.I = {self.nres, other.nres}});
  const std::vector<int> map = eqvind(self, other);

  // The picked list is rebuilt from empty.
  rsr.npick = 0;
  for (int r = 1; r <= rsr.ncsr; ++r) {
    const int natm = rsr.itcsr(rsr.ispec(r) + restraint_routines::word_natm - 1);
    bool all_mapped = true;
    for (int k = 0; k < natm && all_mapped; ++k) {
      int& atom = rsr.indatm(rsr.iatm(r) + k);
      // Atom numbers outside 1..other.natm count as unmapped.
      const int to = atom >= 1 && atom <= other.natm ? map[static_cast<std::size_t>(atom - 1)] : 0;
      // The first unmapped atom stops the walk; atoms before it have already been renumbered in
      // place.
      if (to == 0) {
        all_mapped = false;
      } else {
        atom = to;
      }
    }
    if (all_mapped) rsr.indcsr(++rsr.npick) = r;
  }
}

}  // namespace trv::reindex_restraints_module
