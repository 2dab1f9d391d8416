// The exported pseudo-atom family (<tarvesse/pseudo_atom.h>): appending a
// pseudo atom, reading its definition back and placing one.
//
// Appending checks nothing: the definition is the caller's (re-attaching
// writes the message of a bad one, and the evaluation set-up and the
// position update refuse it). Reading back asserts the index.
#include <tarvesse/pseudo_atom.h>

#include "energy/pseudo_atoms_routines.hpp"
#include "interface/c_arguments.hpp"
#include "objects/memory_model.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>

namespace trv {
namespace {

// Capacity for `need` entries: max(need, 20, capacity * 3 / 2).
void grow_to(std::int32_t& capacity, std::int32_t need)
{
  if (need > capacity) capacity = std::max({need, 20, capacity * 3 / 2});
}

int trv_pseudo_atom_append_f(model& mdl, const int& type, const int* atoms, const int& count)
{
  pseudo_atoms& psd = mdl.psd;
  // A negative count or a null list defines no atom, so the pool never
  // shrinks under the other definitions.
  const std::span<const int> defining = c_arguments::list_of(atoms, count);
  const int n = static_cast<int>(defining.size());
  const int k = psd.npsd + 1, first = psd.nindpsd + 1;
  grow_to(psd.maxpsd, k);
  grow_to(psd.maxindpsd, psd.nindpsd + n);
  psd.npsd = k;
  psd.nindpsd += n;
  alloc_routines::amaxpseudo_atoms(psd);
  psd.iatpsd(k) = mdl.cd.natm + k;
  psd.ipstyp(k) = type;
  psd.npsdef(k) = n;
  psd.ipsd(k) = first;
  std::copy(defining.begin(), defining.end(), &psd.indpsd(first));
  pseudo_atoms_routines::psdjob(mdl);
  return psd.iatpsd(k);
}

void trv_pseudo_atom_get_f(const model& mdl, const int& i, int* type, int** atoms, int* count)
{
  const pseudo_atoms& psd = mdl.psd;
  *type = *count = 0;
  *atoms = nullptr;
  c_arguments::require_index(i, psd.npsd, "trv_pseudo_atom_get_f");
  const int k = i + 1;
  const int n = psd.npsdef(k);
  TRV_ASSERT(n < 1 || (psd.ipsd(k) >= 1 && psd.ipsd(k) + n - 1 <= psd.nindpsd), "pseudo_atom_interface");
  *type = psd.ipstyp(k);
  *count = n;
  *atoms = n > 0 ? cintarrdup_(&psd.indpsd(psd.ipsd(k)), n) : nullptr;
}

void trv_pseudo_atom_update_f(model& mdl, const int& atom)
{
  coordinates& cd = mdl.cd;
  if (atom <= cd.natm || atom > cd.natmtot) {
    io_routines::wrtmsg_fail(214, "trv_pseudo_atom_update_f", {.I = {atom, cd.natm + 1, cd.natmtot}});
  }
  mdl.psd.npsdsv = 0;
  // Nothing is written unless the position can be computed.
  pseudo_atoms_routines::update_pseudo_position(mdl.psd, atom, cd.x.data(), cd.y.data(), cd.z.data(), cd.natm,
                                                cd.natmtot);
}

model& model_of(void* handle) { return *static_cast<model*>(handle); }

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

int trv_pseudo_atom_append(void* model, int type, const int* atoms, int count)
{
  return c_boundary_value("trv_pseudo_atom_append", 0,
                          [&] { return trv_pseudo_atom_append_f(model_of(model), type, atoms, count); });
}

void trv_pseudo_atom_get(void* model, int i, int* type, int** atoms, int* count)
{
  c_boundary("trv_pseudo_atom_get", nullptr, [&] { trv_pseudo_atom_get_f(model_of(model), i, type, atoms, count); });
}

void trv_pseudo_atom_update(void* model, int atom, int* ierr)
{
  c_boundary("trv_pseudo_atom_update", ierr, [&] { trv_pseudo_atom_update_f(model_of(model), atom); });
}

}  // extern "C"
