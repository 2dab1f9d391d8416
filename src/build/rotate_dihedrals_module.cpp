// Dihedral rotation: type choice, the residue filter, the moving-atom
// walk, the rotation with its check, and the two paths (random draws and
// restraint targets).
#include "build/rotate_dihedrals_module.hpp"

#include "numerics/algebra_routines.hpp"
#include "numerics/ranlib_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

namespace trv::rotate_dihedrals_module {
namespace {

namespace ar = trv::algebra_routines;
constexpr std::string_view routine = "rotate_dihedrals";
// idihres holds this value as the first atom of a dihedral the residue does not have; such
// residues are skipped before any filter or count.
constexpr int undefined_atom = -999;
constexpr int omega_type = 4, chi2_type = 6;

using quad = std::array<int, 4>;

bool is_picked(std::span<const logical> picked, int r) {
  return r <= static_cast<int>(picked.size()) &&
         picked[static_cast<std::size_t>(r - 1)];
}

quad dihedral_atoms(const model &mdl, int t, int r) {
  return {mdl.idihres(1, t, r), mdl.idihres(2, t, r), mdl.idihres(3, t, r),
          mdl.idihres(4, t, r)};
}

// Any atom index outside 1..natm makes the angle undefined, which turn reports as 512 without
// moving anything.
float dihedral_of(const model &mdl, const quad &a) {
  for (const int i : a)
    if (i < 1 || i > mdl.cd.natm)
      return ar::undefined_real;
  return dihedral_routines::dihedral(mdl.cd.x.data(), mdl.cd.y.data(),
                                     mdl.cd.z.data(), a);
}

// PRO changes only omega, CYS nothing from chi2 on.
bool rngstr(int residue_type, int t) {
  return (residue_type == residues_common::iprotyp && t != omega_type) ||
         (residue_type == residues_common::icystyp && t >= chi2_type);
}

// Turns the moving atoms by delta radians about a2 -> a3 and checks the
// new dihedral against old + delta (247 when off by more than 0.001).
void chgidih(model &mdl, const quad &a, const std::vector<int> &moving,
             float old, float delta) {
  coordinates &cd = mdl.cd;
  // The pivot is a3 and the axis is the vector a2 -> a3. Moving atoms are shifted so a3 sits at
  // the origin, rotated by scrot3, then shifted back.
  const float px = cd.x(a[2]), py = cd.y(a[2]), pz = cd.z(a[2]);
  float ux = px - cd.x(a[1]), uy = py - cd.y(a[1]), uz = pz - cd.z(a[1]);
  for (const int i : moving) {
    cd.x(i) -= px;
    cd.y(i) -= py;
    cd.z(i) -= pz;
  }
  ar::scrot3(cd.x.data(), cd.y.data(), cd.z.data(), ux, uy, uz, delta, moving);
  for (const int i : moving) {
    cd.x(i) += px;
    cd.y(i) += py;
    cd.z(i) += pz;
  }
  const float now = dihedral_of(mdl, a);
  // A mismatch only warns; the rotated coordinates are kept.
  if (std::fabs(ar::diffrad(old + delta, now)) > 0.001f)
    io_routines::wrtmsg(247, "chgidih");
}

// Turns the dihedral by delta unless it is undefined (512 under `tag`).
void turn(model &mdl, const quad &a, std::string_view tag, auto &&delta_of) {
  // The moving set is found before the angle is measured, and it never contains a2 or a3.
  const std::vector<int> moving = movind(mdl, a);
  const float old = dihedral_of(mdl, a);
  if (old == ar::undefined_real) {
    io_routines::wrtmsg(512, tag, {.i = {std::span<const int>(a)}});
    return;
  }
  // delta_of is called only for a defined angle, so a dihedral reported as 512 consumes no random
  // draw.
  chgidih(mdl, a, moving, old, delta_of(old));
}

void setrdihs(model &mdl, int t, float deviation,
              std::span<const logical> picked, random_state &state) {
  if (ar::zero_r(deviation)) {
    io_routines::wrtmsg(519, routine);
    return;
  }
  // Degrees are turned to radians on |deviation|, so the sign plays no part here: 30 or -30 gives
  // draws within about +-0.5236 radians.
  const float half = std::fabs(deviation) * 0.0174532924f;
  int count = 0;
  for (int r = 1; r <= mdl.seq.nres; ++r) {
    if (!is_picked(picked, r) || mdl.idihres(1, t, r) == undefined_atom)
      continue;
    if (rngstr(mdl.seq.irestyp(r), t))
      continue;
    ++count;
    turn(mdl, dihedral_atoms(mdl, t, r), "randih", [&](float) {
      return (ranlib_routines::ran3(state) - 0.5f) * 2.0f * half;
    });
  }
  io_routines::wrtmsg(516, "setrdihs", {.I = {mdl.seq.nres, t, count}});
}

void setodihs(model &mdl, int t, std::span<const logical> picked) {
  constexpr std::string_view tag = "setodihs";
  if (mdl.rsr.ncsr < 1) {
    io_routines::wrtmsg(513, tag);
    return;
  }
  int examined = 0, set = 0;
  for (int r = 1; r <= mdl.seq.nres; ++r) {
    if (!is_picked(picked, r) || mdl.idihres(1, t, r) == undefined_atom)
      continue;
    // examined counts residues before the PRO and CYS filter; set counts those with a restraint
    // found, whether or not a usable target follows.
    ++examined;
    if (rngstr(mdl.seq.irestyp(r), t))
      continue;
    const quad a = dihedral_atoms(mdl, t, r);
    // A negative result names the second dihedral of a pair, which bigmean needs for form 9.
    const int found = ifndcsr(mdl.rsr, a);
    if (found == 0)
      continue;
    ++set;
    const std::optional<float> target = bigmean(mdl.rsr, found);
    if (!target)
      continue;
    if (!std::isfinite(*target) || ar::undefined_r(*target)) {
      io_routines::wrtmsg(514, tag);
      continue;
    }
    turn(mdl, a, "setidih",
         [&](float old) { return ar::diffrad2(*target, old); });
  }
  io_routines::wrtmsg(515, tag, {.I = {mdl.seq.nres, t, examined, set}});
}

// The four atoms from position `first` of the list equal `atoms` read
// forwards or backwards.
bool matches(std::span<const int> list, int first,
             std::span<const int, 4> atoms) {
  // Reading at `first` needs first + 4 entries, so the second dihedral of a pair needs a list of
  // at least 8.
  if (static_cast<int>(list.size()) < first + 4)
    return false;
  const auto four = list.subspan(static_cast<std::size_t>(first), 4);
  // The reversed comparison lets atoms 10, 11, 12, 13 match a list written as 13, 12, 11, 10.
  return std::equal(four.begin(), four.end(), atoms.begin()) ||
         std::equal(four.begin(), four.end(), atoms.rbegin());
}

} // namespace

std::vector<int> movind(const model &mdl, std::span<const int, 4> atoms) {
  const int natm = mdl.cd.natm;
  const model_topology &topo = mdl.topo;
  const int with_partners =
      std::min<int>(natm, static_cast<int>(topo.natc.elements().size()));
  std::vector<char> flag(static_cast<std::size_t>(natm) + 1, 0);
  const int a2 = atoms[1], a3 = atoms[2];
  // Flagging a2 before the walk keeps it from passing through a2 to the other side. Both flags are
  // cleared after the walk so neither central atom moves.
  flag[static_cast<std::size_t>(a2)] = flag[static_cast<std::size_t>(a3)] = 1;
  std::deque<int> queue{a3};
  while (!queue.empty()) {
    const int j = queue.front();
    queue.pop_front();
    if (j > with_partners)
      continue;
    // At most five partners per atom are read; a negative count reads none.
    const int partners = std::clamp(topo.natc(j), 0, 5);
    for (int k = 1; k <= partners; ++k) {
      const int p = topo.iatc(k, j);
      if (p < 1 || p > natm || flag[static_cast<std::size_t>(p)])
        continue;
      // A bond to an atom whose residue index differs by more than one from the current atom's is
      // not followed.
      if (std::abs(mdl.cd.iresatm(p) - mdl.cd.iresatm(j)) > 1)
        continue;
      flag[static_cast<std::size_t>(p)] = 1;
      queue.push_back(p);
    }
  }
  flag[static_cast<std::size_t>(a2)] = flag[static_cast<std::size_t>(a3)] = 0;
  std::vector<int> moving;
  for (int i = 1; i <= natm; ++i)
    if (flag[static_cast<std::size_t>(i)])
      moving.push_back(i);
  return moving;
}

int ifndcsr(const restraints &rsr, std::span<const int, 4> atoms) {
  // Only picked restraints (indcsr 1..npick) are searched, in that order; an index outside 1..ncsr
  // is skipped.
  for (int k = 1; k <= rsr.npick; ++k) {
    const int r = rsr.indcsr(k);
    if (r < 1 || r > rsr.ncsr)
      continue;
    const int block = rsr.ispec(r);
    // Within the restraint's itcsr block, offset 2 holds the feature type and offset 4 the atom
    // count; a negative count gives an empty list.
    const int feature = rsr.itcsr(block + 2), count = rsr.itcsr(block + 4);
    if (feature != 3 && feature != 4)
      continue;
    const std::span<const int> list = rsr.indatm.elements().subspan(
        static_cast<std::size_t>(rsr.iatm(r) - 1),
        static_cast<std::size_t>(std::max(count, 0)));
    if (matches(list, 0, atoms))
      return r;
    if (feature == 4 && matches(list, 4, atoms))
      return -r;
  }
  return 0;
}

std::optional<float> bigmean(const restraints &rsr, int signed_index) {
  const int r = std::abs(signed_index);
  const int block = rsr.ispec(r);
  const int form = rsr.itcsr(block), n = rsr.itcsr(block + 1),
            count = rsr.itcsr(block + 5);
  // Parameter i; undefined beyond the restraint's own parameters.
  const auto p = [&](int i) {
    return i >= 1 && i <= count ? rsr.pcsr(rsr.ipcsr(r) + i - 1)
                                : ar::undefined_real;
  };
  // best is the index of the largest of the first n parameters, the first on ties: with n = 3 and
  // parameters 0.2, 0.5, 0.3 it is 2, and form 4 then returns parameter 5.
  int best = 1;
  for (int k = 2; k <= n; ++k)
    if (p(k) > p(best))
      best = k;
  switch (form) {
  case 1:
  case 2:
  case 3:
    return p(1);
  case 4:
    return p(n + best);
  // With n = 3 the target is (p(1) + 2 pi) / -3 when p(2) > 0, else (pi - p(1)) / 3.
  case 7:
    // Modality 0 gives no finite target; the caller refuses it.
    return p(2) > 0.0f ? (p(1) + 6.2831855f) / float(-n)
                       : (3.1415927f - p(1)) / float(n);
  case 9:
    // The values sit in pairs after the first n parameters: with n = 2 and best = 2, the first
    // dihedral gets parameter 5 and the second gets parameter 6.
    return signed_index > 0 ? p(n + 2 * best - 1) : p(n + 2 * best);
  case 5:
  case 6:
  case 8:
  case 10:
    io_routines::wrtmsg(202, "bigmean");
    return std::nullopt;
  default:
    io_routines::wrtmsg(235, "bigmean", {.I = {form}});
    return std::nullopt;
  }
}

void rotate_dihedrals(model &mdl, std::span<const std::string_view> names,
                      float deviation, std::string_view change,
                      std::span<const logical> picked, libraries &libs) {
  // Any change text without the word RANDOMIZE takes the restraint path.
  const bool randomize = string_routines::strgin(change, "RANDOMIZE");
  // At most nine dihedral types are examined; a negative library count examines none.
  const int types = std::clamp(libs.mxdihlib, 0, 9);
  for (int t = 1; t <= types; ++t) {
    const std::string_view name = libs.dihnam[t - 1].view();
    if (name.empty() || string_routines::ifind5word(name, names) == 0)
      continue;
    if (randomize) {
      io_routines::wrtmsg(518, routine, {.R = {deviation}, .S = {name}});
      setrdihs(mdl, t, deviation, picked, libs.ranstate);
    } else {
      io_routines::wrtmsg(517, routine, {.S = {name}});
      setodihs(mdl, t, picked);
    }
  }
}

} // namespace trv::rotate_dihedrals_module
