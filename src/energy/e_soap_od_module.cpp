/*
 * Computes the orientation-dependent SOAP energy as a sum of lookups in a six-dimensional
 * histogram. fill lays out, for each atom, a contiguous run of doublets (partner atom, tuple
 * class) in one shared vector. soap_doublets_for_model caches that assignment on the model under
 * the library's address and refills it when a change counter or the atom count differs.
 * soap_od_eval reads the library on first use, clears the gradient arrays and fetches the doublet
 * and pair-filter caches. It then calls e_soap_od, which walks the dynamic pair list and sums
 * table entries chosen through get_soap_bin.
 */
#include "energy/e_soap_od_module.hpp"

#include "features/feature_support_routines.hpp"
#include "features/features_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/model_data.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "runtime/failure.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace trv::e_soap_od_module {

namespace sl = soap_library;

namespace {

// Radians to degrees, so the angles are compared with degree-valued bins and the 180-degree limit
// below.
constexpr float rad2deg = 57.29578f;

// Deleter registered with the model data, so the model owns and frees the cached assignment.
void free_doublets(void* data) { delete static_cast<soap_doublet_assignment*>(data); }

void fill(soap_doublet_assignment& da, const sl::soap_od_library& lib, const model& mdl, const libraries& libs)
{
  const coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  // One slot per atom plus end[0], all 0; atoms the residue loop never reaches keep 0 until the
  // closing pass.
  da.end.assign(static_cast<std::size_t>(std::max(cd.natm, 0)) + 1, 0);
  da.doublets.clear();
  for (int r = 1; r <= seq.nres; ++r) {
    const FixedText<4> residue = atom_residue_routines::int2crm(seq.irestyp(r), libs);
    const int first = cd.iatmr1(r);
    // A residue's atoms run to one before the next residue's first atom, or to natm for the last
    // residue.
    const int last = r < seq.nres ? cd.iatmr1(r + 1) - 1 : cd.natm;
    // Clamped so the loop stays inside atoms 1..natm.
    for (int a = std::max(first, 1); a <= std::min(last, cd.natm); ++a) {
      const std::string_view name = cd.atmnam(a).view();
      for (int c = 0; c < lib.tuples.count(); ++c) {
        for (const auto& type : lib.tuples.classes[static_cast<std::size_t>(c)].types) {
          // A type matches on residue name (or the wildcard "*") and atom name, and type[2] names
          // the partner; an atom gains one doublet per matching type whose partner is found.
          if ((type[0] != "*" && type[0] != residue.view()) || type[1] != name) continue;
          const int partner = atom_residue_routines::find_atom_relative(mdl.cd, seq.nres, r, type[2]);
          // A partner that is not found (0 or less) gives no doublet.
          if (partner > 0) da.doublets.push_back({partner, c});
        }
      }
      // Doublets are appended in atom order, so this marks the atom's run as end[a - 1] .. end[a]
      // - 1 once the closing pass has filled the gaps.
      da.end[static_cast<std::size_t>(a)] = static_cast<int>(da.doublets.size());
    }
  }
  // Atoms outside every residue own no doublets.
  for (std::size_t a = 1; a < da.end.size(); ++a) da.end[a] = std::max(da.end[a], da.end[a - 1]);
  // These stamps are what soap_doublets_for_model compares to decide whether the cache is current.
  da.seq_change = seq.nchange;
  da.cd_change = cd.nchange;
}

}  // namespace

const soap_doublet_assignment& soap_doublets_for_model(const sl::soap_od_library& lib, model& mdl,
                                                       const libraries& libs)
{
  auto* da = static_cast<soap_doublet_assignment*>(trv_model_get_data(&mdl, &lib));
  // Reused only when both change counters and the atom count still match; otherwise the same
  // object is refilled in place.
  if (da != nullptr && da->seq_change == mdl.seq.nchange && da->cd_change == mdl.cd.nchange &&
      static_cast<int>(da->end.size()) == mdl.cd.natm + 1)
    return *da;
  if (da == nullptr) {
    da = new soap_doublet_assignment;
    // Registered before fill and keyed by the library's address, so one model can hold caches for
    // several libraries.
    trv_model_set_data(&mdl, &lib, da, free_doublets);
  }
  fill(*da, lib, mdl, libs);
  return *da;
}

int get_soap_bin(float value, float first, float inverse_width, int bins)
{
  const float k = (value - first) * inverse_width;
  // The negated test also rejects NaN. Example: first 0, inverse width 2, 20 bins: value 5.3 gives
  // k = 10.6 and bin 10, while value 10 gives k = 20 and -1.
  if (!(k < static_cast<float>(bins))) return -1;
  // The floor at -1e9 keeps the conversion to int in range; truncation maps k = -0.5 to bin 0,
  // while k = -1.5 gives -1, which callers reject.
  return static_cast<int>(std::max(k, -1.0e9f));
}

float e_soap_od(const model& mdl, const sl::soap_od_library& lib, const soap_doublet_assignment& da,
                void* accumulator, const e_soap_pair_module::soap_pair_filter_model& fm)
{
  const float* x = mdl.cd.x.data();
  const float* y = mdl.cd.y.data();
  const float* z = mdl.cd.z.data();
  // The atom count is taken from the cache so that the end lookups below stay in range.
  const int natm = static_cast<int>(da.end.size()) - 1;
  const restraints& rsr = mdl.rsr;
  float e_total = 0.0f;
  for (int p = 1; p <= rsr.npairs; ++p) {
    const int a = rsr.iapairs(1, p), b = rsr.iapairs(2, p);
    if (a < 1 || b < 1 || a > natm || b > natm) continue;
    const int a_first = da.end[static_cast<std::size_t>(a - 1)], a_end = da.end[static_cast<std::size_t>(a)];
    const int b_first = da.end[static_cast<std::size_t>(b - 1)], b_end = da.end[static_cast<std::size_t>(b)];
    // A pair adds energy only through doublet combinations, so an atom without doublets makes it
    // contribute nothing; skipping here avoids the filter and the geometry.
    if (a_first == a_end || b_first == b_end) continue;
    // The filter takes 0-based atoms.
    if (!e_soap_pair_module::soap_pair_filter_ok(mdl, a - 1, b - 1, fm, lib.filter)) continue;
    const std::array<int, 2> pair{a, b};
    const float d = features_routines::distance(x, y, z, pair);
    const int k0 = get_soap_bin(d, lib.first_bin[0], lib.inv_bin_width[0], lib.bins[0]);
    // A distance outside the histogram drops the whole pair before any angle is computed.
    if (k0 < 0) continue;
    float e = 0.0f;
    for (int i = a_first; i < a_end; ++i) {
      const soap_doublet& da2 = da.doublets[static_cast<std::size_t>(i)];
      for (int j = b_first; j < b_end; ++j) {
        const soap_doublet& db2 = da.doublets[static_cast<std::size_t>(j)];
        const std::array<int, 3> at_b{a, b, db2.partner}, at_a{da2.partner, a, b};
        const std::array<int, 4> dihedral{da2.partner, a, b, db2.partner};
        const float t1 = feature_support_routines::angle(x, y, z, at_b) * rad2deg;
        const float t2 = feature_support_routines::angle(x, y, z, at_a) * rad2deg;
        float w = dihedral_routines::dihedral(x, y, z, dihedral) * rad2deg;
        if (w >= 180.0f) w = 179.999f;
        const int k1 = get_soap_bin(t1, lib.first_bin[1], lib.inv_bin_width[1], lib.bins[1]);
        const int k2 = get_soap_bin(t2, lib.first_bin[2], lib.inv_bin_width[2], lib.bins[2]);
        const int k3 = get_soap_bin(w, lib.first_bin[3], lib.inv_bin_width[3], lib.bins[3]);
        // An angle outside its histogram drops only this doublet combination, not the pair.
        if (k1 < 0 || k2 < 0 || k3 < 0) continue;
        // The flat offset into the six-dimensional table: four geometric bins and the two tuple
        // classes, each times its stride from the library, summed into a 64-bit index.
        const std::int64_t at = k0 * lib.stride[0] + k1 * lib.stride[1] + k2 * lib.stride[2] + k3 * lib.stride[3] +
                                da2.tuple * lib.stride[4] + db2.tuple * lib.stride[5];
        e += lib.potential[static_cast<std::size_t>(at)];
      }
    }
    // The profile receives the pair's summed energy, which is 0 when no combination found a bin,
    // with the three remaining values 0.
    if (accumulator != nullptr)
      user_terms_add_profile_(*static_cast<energy_profile_accumulator*>(accumulator), pair, e, 0.0f, 0.0f, 0.0f);
    e_total += e;
  }
  return e_total;
}

energy_term* trv_soap_od_create(energy_term*& head, int position, int group, std::string_view file, int& status)
{
  using data = sl::soap_term_data<sl::soap_od_library>;
  // Links a term whose evaluator is soap_od_eval; the lambda is the reader that loads the library.
  return sl::link_soap_term<sl::soap_od_library>(head, position, group, file, status, soap_od_eval,
                                      [](data& d) { return sl::soap_od_read_library(d); });
}

int soap_od_eval(void* data, void* model_handle, int deriv, const int*, int n, float* energy, float* dx, float* dy,
                 float* dz, void* accumulator, void*, void* libraries_handle)
{
  auto& d = *static_cast<sl::soap_term_data<sl::soap_od_library>*>(data);
  auto& mdl = *static_cast<model*>(model_handle);
  const auto& libs = *static_cast<const libraries*>(libraries_handle);
  *energy = 0.0f;
  // A failure has written its message: the status is 1.
  return c_boundary_value("soap_od_eval", 1, [&]() -> int {
    // The library is read on the first evaluation; a failed read returns status 1 with the energy
    // already set to 0.
    if (d.library == nullptr && sl::soap_od_read_library(d) != 0) return 1;
    // The potential is a step function, so the gradient written for the n requested atoms is all
    // zeros.
    if (deriv != 0) {
      std::fill_n(dx, n, 0.0f);
      std::fill_n(dy, n, 0.0f);
      std::fill_n(dz, n, 0.0f);
    }
    // Both caches are fetched on every call and rebuild themselves only when the model has
    // changed.
    const soap_doublet_assignment& da = soap_doublets_for_model(*d.library, mdl, libs);
    const auto& fm = e_soap_pair_module::soap_pair_filter_for_model(d.library->filter, mdl, libs);
    *energy = e_soap_od(mdl, *d.library, da, accumulator, fm);
    return 0;
  });
}

}  // namespace trv::e_soap_od_module
