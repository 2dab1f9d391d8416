// Colouring of a model by an alignment (see color_aln_model_module.hpp).
#include "alignment/sequence/color_aln_model_module.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cstddef>

namespace trv::color_aln_model_module {

void color_aln_model(const alignment& aln, int nres, std::span<const int> irestyp, std::span<const int> iatmr1,
                     int natm, std::span<float> biso)
{
  constexpr std::string_view routine = "color_aln_model";
  // Exactly two entries and at least one position are required before any residue is read.
  if (aln.nseq != 2 || aln.naln < 1) io_routines::wrtmsg_fail(345, routine);
  const sequence& entry = aln.seq(1);
  if (entry.nres != nres) io_routines::wrtmsg_fail(346, routine, {.I = {nres, entry.nres}});
  for (int i = 1; i <= nres; ++i)
    if (irestyp[static_cast<std::size_t>(i - 1)] != entry.irestyp(i))
      io_routines::wrtmsg_fail(347, routine, {.I = {i, irestyp[static_cast<std::size_t>(i - 1)], entry.irestyp(i)}});

  // Example: a residue at p = 5 where entry 2 has a gap gets 2.0. If entry 1 also has a gap at 4
  // or 6, it gets 1.0 instead, because the neighbour tests run last and override.
  for (int i = 1; i <= nres; ++i) {
    const int p = aln.invaln(i, 1);
    if (p < 1 || p > aln.naln) continue;  // a residue off the alignment keeps its atoms' values
    float value = aln.ialn(p, 2) == 0 ? 2.0f : 0.0f;
    if (p < aln.naln && aln.ialn(p + 1, 1) == 0) value = 1.0f;
    if (p > 1 && aln.ialn(p - 1, 1) == 0) value = 1.0f;
    const int first = iatmr1[static_cast<std::size_t>(i - 1)];
    // iatmr2 gives the residue's last atom, and the loop keeps its writes within atoms 1..natm.
    const int last = atom_residue_routines::iatmr2(iatmr1, nres, natm, i);
    for (int a = std::max(first, 1); a <= std::min(last, natm); ++a) biso[static_cast<std::size_t>(a - 1)] = value;
  }
}

}  // namespace trv::color_aln_model_module
