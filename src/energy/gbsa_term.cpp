/*
 * Wires a GBSA solvation term into the plug-in energy-term list. Creation allocates a gbsa_data
 * that owns its own neighbour list, then hands gbsa_eval and gbsa_free to energy_term_new. Each
 * evaluation first makes sure the per-atom-type radii and nonpolar parameters match the libraries
 * object passed in, then scores the model through e_gbsa_module. gbsa_free releases the neighbour
 * list and then the data.
 */
#include "energy/gbsa_term.hpp"

#include "objects/memory_energy_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/top_trv_routines.hpp"
#include "runtime/failure.hpp"

#include <algorithm>
#include <cstddef>

namespace trv::gbsa_term {

energy_term* trv_gbsa_create(energy_term*& head, int position, int group, std::string_view file, int column,
                             float cutoff)
{
  auto* data = new gbsa_data;
  data->nbl = trv_gbsa_neighbor_new();
  data->file = std::string(file);
  data->column = column;
  data->cutoff = cutoff;
  return energy_term_new(head, position, gbsa_eval, gbsa_free, data, group, cutoff);
}

void trv_gbsa_read_library(std::string_view file, std::vector<float>& radius, std::vector<float>& nonpolar,
                           int column, const libraries& libs)
{
  // One slot per atom type of `libs`; a negative natmtyp gives empty buffers.
  const auto capacity = static_cast<std::size_t>(std::max(libs.natmtyp, 0));
  std::vector<FixedText<4>> names(capacity);
  std::vector<float> r(capacity), p(capacity);
  std::int32_t count = 0;
  rdlib_routines::rdsolv(file, names, r, p, count, column);
  // Only the `count` names that were read are checked; the outputs are swapped in only after both
  // calls return.
  top_trv_routines::check_atom_types_names(std::span(names).first(static_cast<std::size_t>(count)), libs, file);
  radius.swap(r);
  nonpolar.swap(p);
}

float trv_gbsa_score(model& mdl, bool deriv, std::span<const int> atoms, float* dx, float* dy, float* dz,
                     const energy_data& ed, std::span<const float> radius, std::span<const float> nonpolar,
                     float cutoff, gbsa_neighbors& nbl, int& status)
{
  const coordinates& cd = mdl.cd;
  const int natm = cd.natm;
  // A negative atom count yields empty type and charge spans.
  const auto n = static_cast<std::size_t>(std::max(natm, 0));
  const e_gbsa_module::atoms_xyz xyz{cd.x.data(), cd.y.data(), cd.z.data()};
  return e_gbsa_module::e_gbsa(deriv, xyz, dx, dy, dz, natm, mdl.iatttyp.elements().first(n), atoms,
                               mdl.charge.elements().first(n), ed, radius, nonpolar, cutoff, mdl, nbl, status);
}

int gbsa_eval(void* data, void* model_handle, int deriv, const int* atoms, int n, float* energy, float* dx,
              float* dy, float* dz, void*, void* energy_data_handle, void* libraries_handle)
{
  auto& d = *static_cast<gbsa_data*>(data);
  auto& mdl = *static_cast<model*>(model_handle);
  const auto& libs = *static_cast<const libraries*>(libraries_handle);
  *energy = 0.0f;
  // A failure has written its message: the status is 1.
  return c_boundary_value("gbsa_eval", 1, [&]() -> int {
    // The parameters are reread whenever the libraries object differs from the recorded one.
    // d.libs is set only after flag_of reports success, so a failed read returns 1 and is tried
    // again next time.
    if (d.libs != &libs) {
      if (flag_of([&] { trv_gbsa_read_library(d.file, d.radius, d.nonpolar, d.column, libs); }) != 0) return 1;
      d.libs = &libs;
    }
    // A null pointer or a non-positive n gives an empty list.
    const std::span<const int> list(atoms, atoms != nullptr && n > 0 ? static_cast<std::size_t>(n) : 0);
    int status = 0;
    const float e = trv_gbsa_score(mdl, deriv != 0, list, dx, dy, dz,
                                   *static_cast<const energy_data*>(energy_data_handle), d.radius, d.nonpolar,
                                   d.cutoff, *d.nbl, status);
    *energy = e;
    // The score's status becomes the result, and *energy is already written even when that status
    // is nonzero.
    return status;
  });
}

void gbsa_free(void* data)
{
  auto* d = static_cast<gbsa_data*>(data);
  // The neighbour list is owned by the data, so it is freed before the data itself.
  trv_gbsa_neighbor_free(d->nbl);
  delete d;
}

gbsa_neighbors* trv_gbsa_neighbor_new()
{
  auto* nbl = new gbsa_neighbors;
  nbl->self = nbl;
  return nbl;
}

void trv_gbsa_neighbor_free(gbsa_neighbors* nbl) { delete nbl; }

}  // namespace trv::gbsa_term
