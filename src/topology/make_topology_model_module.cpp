// Reduction of a residue topology to a submodel (see
// make_topology_model_module.hpp).
#include "topology/make_topology_model_module.hpp"

#include "residues/atom_residue_atoms.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/lib_common.hpp"
#include "topology/read_topology_module.hpp"

#include <algorithm>
#include <cmath>

namespace trv::make_topology_model_module {

namespace {

// This atmmod value marks an atom as left out of a submodel.
constexpr std::string_view absent = "####";

bool is_absent(const residue_type& entry, int atom, int submodel) { return entry.atmmod(atom, submodel) == absent; }

// The name of an atom specification without its residue number and offset.
std::string bare_name(std::string_view spec) { return atom_residue_routines::atmparse2(spec).name; }

bool listed(const std::vector<std::string>& names, const std::string& name)
{
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The atom of the entry named `name` as written; 0 when none.
int atom_named(const residue_type& entry, std::string_view name)
{
  const std::string_view wanted = rtrim_blanks(name);
  for (int a = 1; a <= entry.natm; ++a)
    if (entry.atiuprt(a).view() == wanted) return a;
  return 0;
}

// Removes the atoms absent from the submodel, moving the kept ones down.
void remove_absent_atoms(residue_type& entry, int submodel)
{
  // The kept atoms move down in order. While kept equals a, no atom has been removed yet, so
  // nothing needs moving.
  int kept = 0;
  for (int a = 1; a <= entry.natm; ++a) {
    if (is_absent(entry, a, submodel)) continue;
    ++kept;
    if (kept == a) continue;
    entry.atresrt(kept) = entry.atresrt(a);
    entry.atiuprt(kept) = entry.atiuprt(a);
    entry.charge(kept) = entry.charge(a);
  }
  entry.natm = kept;
}

// Scales the charges so that they add up to the total charge, each
// changed in proportion to its magnitude.
void normalise_charges(residue_type& entry)
{
  // Each charge c becomes c + |c|·factor, which brings the sum to exactly sum + factor·magnitude =
  // totchg. For example, charges 0.5 and -0.3 with a total of 0 give a factor of -0.25 and new
  // charges 0.375 and -0.375. Zero charges stay zero.
  double sum = 0.0, magnitude = 0.0;
  for (int a = 1; a <= entry.natm; ++a) {
    sum += entry.charge(a);
    magnitude += std::fabs(entry.charge(a));
  }
  if (magnitude > 1e-6) {
    const double factor = (entry.totchg - sum) / magnitude;
    sum = 0.0;
    for (int a = 1; a <= entry.natm; ++a) {
      float& c = entry.charge(a);
      c = static_cast<float>(c + std::fabs(c) * factor);
      sum += c;
    }
  }
  // When the charges are all near zero no scaling is possible, and any gap above 1e-4 between the
  // sum and the total is only reported (520).
  if (std::fabs(sum - entry.totchg) > 1e-4)
    io_routines::wrtmsg(520, "make_topology_restyp", {.R = {static_cast<float>(sum), entry.totchg}});
}

// rmbnd on the IC records, moving their values along.
void filter_ic(const std::vector<std::string>& names, residue_type& entry, const std::vector<std::string>* reference)
{
  // rmbnd returns the original index of each kept record. from[k] is never below k + 1, so copying
  // the five IC values upward in order reads each source before it can be overwritten.
  const std::vector<std::int32_t> from = rmbnd(names, entry.icart, 4, entry.nic, reference);
  for (std::size_t k = 0; k < from.size(); ++k) {
    const auto to = static_cast<std::int32_t>(k + 1);
    if (from[k] == to) continue;
    for (std::int32_t i = 1; i <= 5; ++i) entry.ricrt(i, to) = entry.ricrt(i, from[k]);
  }
}

// The deletion lists of a patch.
void make_topology_patchtyp(patch_type& patch, const std::vector<std::string>& names,
                            const std::vector<std::string>& reference)
{
  // A patch's deletion lists are filtered against both its own atoms and the reference names.
  rmbnd(names, patch.delbnd, 2, patch.ndelbnd, &reference);
  rmbnd(names, patch.delang, 3, patch.ndelang, &reference);
  rmbnd(names, patch.deldih, 4, patch.ndeldih, &reference);
  rmbnd(names, patch.delimp, 4, patch.ndelimp, &reference);
}

}  // namespace

void make_topology_model_command(topology& top, const libraries& libs)
{
  // The checks run in order: at least one submodel (589), the model library read, a submodel count
  // equal to libs.nvdwset (585), and a chosen submodel in range (247).
  if (top.nsubmodels < 1) io_routines::wrtmsg_fail(589, "trv_topology_model_make_f");
  read_topology_module::rdmodtop(lib_common::modlib.view(), top, libs);
  if (top.nsubmodels != libs.nvdwset)
    io_routines::wrtmsg_fail(585, "trv_topology_model_make_f", {.I = {top.nsubmodels, libs.nvdwset}});
  if (top.submodel < 1 || top.submodel > top.nsubmodels)
    io_routines::wrtmsg_fail(247, "trv_topology_model_make_f", {.I = {top.submodel, top.nsubmodels}});
  make_topology_model(top);
}

void make_topology_model(topology& top)
{
  io_routines::wrtmsg(521, "make_topology_model", {.I = {top.submodel}});
  std::vector<std::string> reference;
  // The first residue type sets the reference names. Every residue type is reduced before the
  // patches, which are checked against those names.
  for (std::int32_t t = 1; t <= top.maxrestop; ++t)
    make_topology_restyp(top.restyp(t), top.submodel, reference, t == 1, nullptr);
  for (std::int32_t p = 1; p <= top.npatchtyp; ++p)
    make_topology_restyp(top.patchtyp(p), top.submodel, reference, false, &top.patchtyp(p));
}

void make_topology_restyp(residue_type& entry, int submodel, std::vector<std::string>& reference, bool first,
                          patch_type* patch)
{
  // The charge of each absent atom is split equally among the kept atoms it reaches through bonds,
  // including chains of absent atoms. For example, 0.3 goes wholly to a single kept neighbour, or
  // 0.15 to each of two. With no kept neighbour the charge is dropped, and normalise_charges then
  // rescales the rest.
  for (int a = 1; a <= entry.natm; ++a) {
    if (!is_absent(entry, a, submodel)) continue;
    const std::vector<int> bonded = get_bnded(a, entry, submodel);
    const float share = bonded.empty() ? 0.0f : entry.charge(a) / static_cast<float>(bonded.size());
    for (const int b : bonded) entry.charge(b) += share;
  }
  remove_absent_atoms(entry, submodel);
  normalise_charges(entry);

  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(entry.natm));
  for (int a = 1; a <= entry.natm; ++a) names.push_back(bare_name(entry.atiuprt(a).padded()));
  // The reference keeps the bare names of the first residue type after reduction.
  if (first) reference = names;

  // Residue types keep only records whose atoms they hold themselves. Patches may also name atoms
  // from the reference.
  const std::vector<std::string>* ref = patch != nullptr ? &reference : nullptr;
  rmbnd(names, entry.bndrt, 2, entry.nbnd, ref);
  rmbnd(names, entry.angrt, 3, entry.nang, ref);
  rmbnd(names, entry.dihrt, 4, entry.ndih, ref);
  rmbnd(names, entry.imprt, 4, entry.nimp, ref);
  if (patch != nullptr) make_topology_patchtyp(*patch, names, reference);
  filter_ic(names, entry, ref);
}

std::vector<int> get_bnded(int atom, const residue_type& entry, int submodel)
{
  std::vector<int> found;
  // Each bond is followed at most once, so rings of absent atoms cannot loop forever.
  std::vector<bool> followed(static_cast<std::size_t>(std::max(entry.nbnd, 0)), false);
  std::vector<int> pending{atom};  // absent atoms whose bonds are still to follow
  while (!pending.empty()) {
    const int from = pending.back();
    pending.pop_back();
    const std::string_view name = entry.atiuprt(from).view();
    for (std::int32_t k = 1; k <= entry.nbnd; ++k) {
      if (followed[static_cast<std::size_t>(k - 1)]) continue;
      int other_end = 0;
      // Bond ends are matched to the atom's name exactly as stored, and an end that names no atom
      // of the entry is ignored.
      if (entry.bndrt(1, k).view() == name) other_end = 2;
      else if (entry.bndrt(2, k).view() == name) other_end = 1;
      if (other_end == 0) continue;
      followed[static_cast<std::size_t>(k - 1)] = true;
      const int b = atom_named(entry, entry.bndrt(other_end, k).view());
      if (b == 0) continue;
      // Absent neighbours are searched further. Kept neighbours are collected once each, and there
      // can be no more of them than natm (247 otherwise).
      if (is_absent(entry, b, submodel)) {
        pending.push_back(b);
      } else if (std::find(found.begin(), found.end(), b) == found.end()) {
        if (static_cast<int>(found.size()) >= entry.natm)
          io_routines::wrtmsg_fail(247, "get_bnded", {.I = {static_cast<int>(found.size()) + 1, entry.natm}});
        found.push_back(b);
      }
    }
  }
  return found;
}

std::vector<std::int32_t> rmbnd(const std::vector<std::string>& names, Array<FixedText<7>, 2>& records, int per,
                                std::int32_t& count, const std::vector<std::string>* reference)
{
  // An atom counts as present when its bare name is among the entry's names, or among the
  // reference when one is given.
  auto exists = [&](const FixedText<7>& spec) {
    const std::string name = bare_name(spec.padded());
    return listed(names, name) || (reference != nullptr && listed(*reference, name));
  };
  std::vector<std::int32_t> kept_from;
  for (std::int32_t k = 1; k <= count; ++k) {
    bool all = true;
    // A record is kept only when all per atoms exist.
    for (int i = 1; i <= per && all; ++i) all = exists(records(i, k));
    if (!all) continue;
    // Kept records move down in order. For example, with record 2 of 4 dropped the result is {1,
    // 3, 4} and count becomes 3.
    kept_from.push_back(k);
    const auto to = static_cast<std::int32_t>(kept_from.size());
    if (to != k)
      for (int i = 1; i <= per; ++i) records(i, to) = records(i, k);
  }
  count = static_cast<std::int32_t>(kept_from.size());
  return kept_from;
}

}  // namespace trv::make_topology_model_module
