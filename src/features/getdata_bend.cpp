// Template data of alignment entries: main-chain bend angles, the angle
// between the least-squares lines through the CA atoms of the four
// residues ending at a residue and of the four starting at it.
#include "features/getdata_routines.hpp"

#include "numerics/fit_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/assert_routines.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trv::getdata_routines {

namespace {

// Bend in degrees given to every residue that gets no computed value: segment ends, too few CA
// atoms, or a fit with no direction.
constexpr float unset_bend = 40.0f;
constexpr float degrees_per_radian = 57.29578f;

}  // namespace

// Gathers up to four CA points from residues p..q in order, skipping residues whose ca entry is
// below 1. It returns how many it stored; entries past that count keep their old contents.
int mkpnts(const ca_atoms& atoms, std::span<const std::int32_t> ca, std::int32_t p, std::int32_t q,
           std::array<float, 4>& x, std::array<float, 4>& y, std::array<float, 4>& z)
{
  int count = 0;
  for (std::int32_t r = p; r <= q && count < 4; ++r) {
    const std::int32_t a = ca[static_cast<std::size_t>(r - 1)];
    if (a < 1) continue;
    const auto k = static_cast<std::size_t>(a - 1);
    x[static_cast<std::size_t>(count)] = atoms.x[k];
    y[static_cast<std::size_t>(count)] = atoms.y[k];
    z[static_cast<std::size_t>(count)] = atoms.z[k];
    ++count;
  }
  return count;
}

void defmcc(const sequence& seq, const ca_atoms& atoms, std::span<float> angles)
{
  const std::int32_t n = std::max(atoms.nres, 0);
  TRV_ASSERT(angles.size() >= static_cast<std::size_t>(n), "getdata_routines");
  std::vector<std::int32_t> ca(static_cast<std::size_t>(n), 0);
  // ca[r - 1] receives the CA atom number of residue r.
  atom_residue_routines::fndatmi(n, atoms.natm, atoms.atmnam, atoms.iatmr1, "CA", ca);
  std::fill_n(angles.begin(), n, unset_bend);

  std::array<float, 4> ax{}, ay{}, az{}, bx{}, by{}, bz{};
  for (std::int32_t c = 1; c <= seq.nseg; ++c) {
    const std::int32_t first = std::max(seq.iress1(c), 1), last = std::min(seq.iress2(c), n);
    // A residue needs three residues on each side within its own segment; both windows include
    // residue i itself.
    for (std::int32_t i = first + 3; i <= last - 3; ++i) {
      const int na = mkpnts(atoms, ca, i - 3, i, ax, ay, az);
      // A line needs at least two points.
      if (na < 2) continue;
      const int nb = mkpnts(atoms, ca, i, i + 3, bx, by, bz);
      if (nb < 2) continue;
      fit_routines::line_fit la, lb;
      // Coincident CA atoms give a set no direction: the residue keeps its value.
      if (!fit_routines::lsqlin_checked(ax.data(), ay.data(), az.data(), na, la) ||
          !fit_routines::lsqlin_checked(bx.data(), by.data(), bz.data(), nb, lb))
        continue;
      // The dot product of the two fitted directions is clamped before acos, so rounding never
      // yields NaN.
      const float cosine = la.direction[0] * lb.direction[0] + la.direction[1] * lb.direction[1] +
                           la.direction[2] * lb.direction[2];
      angles[static_cast<std::size_t>(i - 1)] = std::acos(std::clamp(cosine, -1.0f, 1.0f)) * degrees_per_radian;
    }
  }
}

void crv_data(const sequence& seq, const ca_atoms& atoms, std::span<float> biso)
{
  std::vector<float> angles(static_cast<std::size_t>(std::max(atoms.nres, 0)));
  defmcc(seq, atoms, angles);
  // Bends are scaled by 0.1 before they are spread to atoms, so the 40-degree default becomes 4.0.
  for (float& a : angles) a *= 0.1f;
  residue_values_to_atoms(atoms, angles, biso);
}

void mkamcc(std::int32_t m, alignment& aln)
{
  // Only templates whose bend data are stale are recomputed, into struc.curvn.
  for_each_stale_template(kind_bend, m, aln, [&](std::int32_t i) {
    structure& struc = aln.struc(i);
    const sequence& seq = aln.seq(i);
    defmcc(seq, atoms_of(struc.cd, seq.nres), struc.curvn.elements());
  });
}

}  // namespace trv::getdata_routines
