/*
 * Evaluates the SOAP accessibility energy. soap_access_eval reads the library once and takes each
 * real atom's class from the model's cached assignment. It computes areas for all real atoms with
 * trv_soap_get_access, and get_fractional_access turns each listed atom's area into a fraction.
 * The atom then adds its class's table value at that fraction's bin. An atom type or radius column
 * outside the libraries stops the evaluation with a message.
 */
#include "energy/soap_access_module.hpp"

#include "features/psa_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace trv::soap_access_module {

namespace sl = soap_library;

namespace {

constexpr std::string_view routine = "trv_soap_get_access";
constexpr float probe_radius = 1.4f;
constexpr float slice_width = 0.1f;

// The radius column of the libraries' topology.
int radius_column(const libraries& libs)
{
  const int column = libs.topology.submodel;
  // The column must name one of the nvdwset radius sets, else message 873 ends the call.
  if (column < 1 || column > libs.nvdwset) io_routines::wrtmsg_fail(873, routine, {.I = {column, libs.nvdwset}});
  return column;
}

// The atom type of real atom i, checked against the radii library.
int atom_type(const model& mdl, const libraries& libs, int i, bool& warned)
{
  const int t = atom_residue_routines::iup2crm(mdl.cd.atmnam(i).view(), mdl.seq.irestyp(mdl.cd.iresatm(i)), warned,
                                               libs);
  if (t < 1 || t > libs.natmtyp) io_routines::wrtmsg_fail(247, routine, {.I = {t, libs.natmtyp}});
  return t;
}

}  // namespace

void trv_soap_get_access(const model& mdl, const libraries& libs, int surface_type, std::span<float> access)
{
  const coordinates& cd = mdl.cd;
  const int natm = cd.natm;
  const auto n = static_cast<std::size_t>(std::max(natm, 0));
  std::vector<std::int32_t> types(n);
  bool warned = false;
  // Every real atom is typed, not only the listed ones, because psa takes the whole atom set and
  // its radii.
  for (int i = 1; i <= natm; ++i) types[static_cast<std::size_t>(i - 1)] = atom_type(mdl, libs, i, warned);
  const int column = radius_column(libs);
  std::vector<float> table(static_cast<std::size_t>(libs.natmtyp));
  for (int t = 1; t <= libs.natmtyp; ++t) table[static_cast<std::size_t>(t - 1)] = libs.vdwcnt(t, column);
  // radius and the per-residue areas in resacc are psa outputs this caller does not use; resacc
  // holds at least one residue, so it is never empty.
  std::vector<float> radius(n), resacc(static_cast<std::size_t>(psa_routines::record_length) *
                                       static_cast<std::size_t>(std::max(mdl.seq.nres, 1)));
  const psa_routines::atom_set atoms = {cd.x.elements(),        cd.y.elements(),      cd.z.elements(),
                                        natm,                   mdl.seq.nres,         cd.iatmr1.elements(),
                                        types,                  mdl.seq.irestyp.elements(), cd.atmnam.elements()};
  float probe = probe_radius, step = slice_width;
  psa_routines::psa(surface_type, probe, step, atoms, table, radius, access, resacc);
}

float get_fractional_access(const model& mdl, const libraries& libs, int i, float area)
{
  bool warned = true;  // per-atom query: no warning about a missing topology entry
  const int t = atom_type(mdl, libs, i, warned);
  const double r = libs.vdwcnt(t, radius_column(libs));
  // A zero radius would divide by zero, so such atoms get fraction 0. Example: r 1.5 and area
  // 14.137 give 14.137 / (12.566 x 2.25) = 0.5.
  if (r == 0.0) return 0.0f;
  return static_cast<float>(area / (12.566370614359172 * r * r));
}

energy_term* trv_soap_access_create(energy_term*& head, int position, int group, std::string_view file)
{
  // The term owns this record and soap_term_free releases it. The library pointer stays null until
  // the first evaluation.
  auto* data = new sl::soap_term_data<sl::soap_access_library>{std::string(file), nullptr};
  return energy_term_new(head, position, soap_access_eval, sl::soap_term_free<sl::soap_access_library>, data, group,
                         0.0f);
}

int soap_access_eval(void* data, void* model_handle, int deriv, const int* atoms, int n, float* energy, float* dx,
                     float* dy, float* dz, void* accumulator, void*, void* libraries_handle)
{
  auto& d = *static_cast<sl::soap_term_data<sl::soap_access_library>*>(data);
  auto& mdl = *static_cast<model*>(model_handle);
  const auto& libs = *static_cast<const libraries*>(libraries_handle);
  *energy = 0.0f;
  // A failure has written its message: the status is 1.
  return c_boundary_value("soap_access_eval", 1, [&]() -> int {
    // A failed read leaves library null, so the next evaluation tries again.
    if (d.library == nullptr && sl::soap_read_library(d) != 0) return 1;
    const sl::soap_access_library& lib = *d.library;
    const std::span<const int> classes = sl::soap_atom_classes_for_model(lib.classes, mdl, libs);
    std::vector<float> access(static_cast<std::size_t>(std::max(mdl.cd.natm, 0)));
    trv_soap_get_access(mdl, libs, lib.surftyp, access);
    // The energy is a step function of position, so the gradient is cleared here and never added
    // to.
    if (deriv != 0) {
      std::fill_n(dx, n, 0.0f);
      std::fill_n(dy, n, 0.0f);
      std::fill_n(dz, n, 0.0f);
    }
    float e = 0.0f;
    for (int k = 0; k < n; ++k) {
      const int i = atoms[k];
      // Pseudo atoms and out-of-range entries have no accessibility and are skipped, as are atoms
      // of class 0.
      if (i < 1 || i > mdl.cd.natm) continue;
      const int c = classes[static_cast<std::size_t>(i - 1)];
      if (c == 0) continue;
      const float a = get_fractional_access(mdl, libs, i, access[static_cast<std::size_t>(i - 1)]);
      // Truncation toward zero: a value less than one bin width below the
      // first bin still lands in bin 0.
      const float t = (a - lib.first_bin) * lib.inv_bin_width;
      // Example: first bin 0 and width 0.05 give t = 7.4 and bin 7 for a = 0.37, and bin 0 for a =
      // -0.02 (t = -0.4). Nothing is added for a = -0.06 (t = -1.2) or for a past the last bin;
      // NaN fails both tests.
      if (!(t > -1.0f && t < static_cast<float>(lib.bins))) continue;
      const int b = static_cast<int>(t);
      // The table holds one row of bins per class, with class c at row c - 1.
      const float value = lib.potential[static_cast<std::size_t>((c - 1) * lib.bins + b)];
      e += value;
      if (accumulator != nullptr) {
        // The profile takes 0-based atom indices.
        const int atom0 = i - 1;
        add_profile(*static_cast<energy_profile_accumulator*>(accumulator), std::span(&atom0, 1), value, 0.0f, 0.0f,
                    0.0f);
      }
    }
    *energy = e;
    return 0;
  });
}

}  // namespace trv::soap_access_module
