// Pseudo atoms of a model (see pseudo_atoms_routines.hpp).
#include "energy/pseudo_atoms_routines.hpp"

#include "objects/alloc_routines.hpp"

namespace trv::pseudo_atoms_routines {

namespace {

// Atoms of capacity added beyond the need when the per-atom arrays grow.
constexpr std::int32_t atom_slack = 20;

// The residue of the first defining atom of pseudo atom k; 0 when the
// definition names no real atom of the model.
std::int32_t residue_of_definition(const model& mdl, std::int32_t k)
{
  const pseudo_atoms& psd = mdl.psd;
  const std::int32_t first = psd.ipsd(k);
  if (psd.npsdef(k) < 1 || first < 1 || first > psd.nindpsd) return 0;
  const std::int32_t atom = psd.indpsd(first);
  return atom >= 1 && atom <= mdl.cd.natm ? mdl.cd.iresatm(atom) : 0;
}

}  // namespace

void psdjob(model& mdl)
{
  coordinates& cd = mdl.cd;
  const std::int32_t natm = cd.natm;
  const std::int32_t npsd = mdl.psd.npsd;
  cd.natmtot = natm + npsd;
  if (cd.maxatm < cd.natmtot) {
    cd.maxatm = cd.natmtot + atom_slack;
    alloc_routines::amaxmodel(mdl);
  }
  for (std::int32_t k = 1; k <= npsd; ++k) {
    const std::int32_t atom = natm + k;
    cd.iresatm(atom) = residue_of_definition(mdl, k);
    cd.atmnam(atom) = "PSD ";
    cd.element(atom) = "X ";
    mdl.iatttyp(atom) = 0;
  }
}

}  // namespace trv::pseudo_atoms_routines
