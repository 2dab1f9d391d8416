// The restraint-making command (see make_restraints_module.hpp).
#include "restraints/make_restraints_module.hpp"

#include "energy/objective_function_routines.hpp"
#include "features/mdt_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "restraints/r_dihedral_module.hpp"
#include "restraints/r_distance_module.hpp"
#include "restraints/r_nonb_pair_module.hpp"
#include "restraints/r_one_atom_module.hpp"
#include "restraints/r_phi_psi_binormal_module.hpp"
#include "restraints/restraint_routines.hpp"
#include "restraints/unpick_restraints_module.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/mdt_dat_common.hpp"
#include "runtime/mdt_mdt_common.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace trv::make_restraints_module {
namespace {

namespace rr = restraint_routines;
namespace ar = atom_residue_routines;

// Name under which the command's failure and progress messages are written.
constexpr std::string_view routine = "make_restraints";
// Kind numbers are 1-based positions of words in restraint_types: 3 is OMEGA_DIHEDRAL, 8
// CHI5_DIHEDRAL, 9 PHI-PSI_BINORMAL, 10 DISTANCE, 19 the last MRFP word and 20 SPHERE, the first
// non-bonded word.
constexpr int kind_omega = 3, kind_chi5 = 8, kind_binormal = 9, kind_distance = 10, kind_mrfp_last = 19,
              kind_nonb_first = 20;
// Restraint groups used where the group is not derived from the kind: kind + 10 would not give
// these.
constexpr int group_chi5 = 24, group_binormal = 25;

// The MDT table of kind k (line k of the MDT list: table file, bin file)
// with the templates' data.
void setup_mdt(int kind, alignment& aln, const model& mdl, const io_data& io, trv_mdt& mdt, mdt_library& mdt_lib,
               const settings& set, libraries& libs)
{
  // Entry kind - 1 of the MDT list, so kind 1 uses the first line; files[0] is passed as the table
  // file and files[1] as the bin file.
  const auto& files = mdt_mdt_common::mdtfiles[kind - 1];
  // side_chains_only comes from the shared flag sdchngh rather than from the call's settings.
  const mdt_routines::template_data_settings data{.contact_distance = set.neighbour_cutoff,
                                                  .side_chains_only = mdt_dat_common::sdchngh != 0,
                                                  .surface_type = set.accessibility_type,
                                                  .column = set.accessibility_option,
                                                  .io = io};
  mdt_routines::mdtrsr(kind, aln, mdl, files[0].view(), mdt, mdt_lib, files[1].view(), data, libs);
}

// The switches of the non-bonded kinds 20 to 25: soft sphere, Lennard-Jones,
// Coulomb, 1-4 pairs only.
r_nonb_pair_module::switches nonb_switches(int kind, bool inter_chain)
{
  // k / 2 picks the potential (0 sphere, 1 Lennard-Jones, 2 Coulomb) and an odd k the 1-4-only
  // variant; e.g. kind 23 (LJ14) gives k = 3, lennard and only14.
  const int k = kind - kind_nonb_first;  // 0..5
  return {.sphere = k / 2 == 0, .lennard = k / 2 == 1, .coulomb = k / 2 == 2, .only14 = k % 2 == 1,
          .inter_chain = inter_chain};
}

void make_stereo(const r_stereo_module::switches& stereo, presence have, const settings& set,
                 const energy_selection& sel, model& mdl, libraries& libs)
{
  // With no stereochemical kind named, nothing is made and the presence checks are skipped.
  if (!(stereo.bonds || stereo.angles || stereo.dihedrals || stereo.impropers)) return;
  if (!have.topology_read) io_routines::wrtmsg_fail(419, routine);
  if (!have.parameters_read) io_routines::wrtmsg_fail(420, routine);
  if (!have.model_topology) io_routines::wrtmsg_fail(421, routine);
  // A negative atom count clamps to 0, so the selection span is empty and picatm's storage is not
  // touched.
  const auto n = static_cast<std::size_t>(std::max(mdl.cd.natm, 0));
  const std::span<const logical> selected(n > 0 ? sel.picatm.data() : nullptr, n);
  r_stereo_module::r_stereo(stereo, set.min_selected_atoms, mdl, selected, libs);
}

// Picks restraints before + 1 .. ncsr after the first `picked` picked ones.
void pick_new(restraints& rsr, int before, int picked)
{
  // Restraints appended since `before`; e.g. before = 100, ncsr = 130, picked = 40 gives made = 30
  // and needed = 70, so indcsr(41..70) becomes 101..130.
  const int made = rsr.ncsr - before;
  const int needed = picked + made;
  // The picked index list is enlarged before it is written past its old capacity.
  if (needed > rsr.maxcsr) {
    rsr.maxcsr = needed;
    alloc_routines::amaxrestraints(rsr);
  }
  for (int k = 1; k <= made; ++k) rsr.indcsr(picked + k) = before + k;
  rsr.npick = needed;
}

// "number" and insertion code of residue r, without blanks.
std::string residue_text(int r, const model& mdl)
{
  // Out-of-range residues give an empty text, as for residue 0 when a restraint has no atoms or
  // for i + 1 past the last residue.
  if (r < 1 || r > mdl.seq.nres) return {};
  std::string text = std::to_string(mdl.cd.resnum(r));
  const char code = mdl.cd.inscode(r)[0];
  // A blank insertion code adds nothing, so residue 27 with code 'A' gives "27A" and with ' '
  // gives "27".
  if (code != ' ') text += code;
  return text;
}

}  // namespace

int restraint_kind(std::string_view restraint_type, r_stereo_module::switches& stereo)
{
  // STEREO turns on all four switches; BOND, ANGLE, DIHEDRAL and IMPROPER each turn on one.
  stereo.bonds = string_routines::strgin(restraint_type, "STEREO") || string_routines::strgin(restraint_type, "BOND");
  stereo.angles = string_routines::strgin(restraint_type, "STEREO") || string_routines::strgin(restraint_type, "ANGLE");
  stereo.dihedrals =
      string_routines::strgin(restraint_type, "STEREO") || string_routines::strgin(restraint_type, "DIHEDRAL");
  stereo.impropers =
      string_routines::strgin(restraint_type, "STEREO") || string_routines::strgin(restraint_type, "IMPROPER");
  // Any stereochemical word returns kind 11 here, so BOND (word 12) and its peers never reach the
  // option parser.
  if (stereo.bonds || stereo.angles || stereo.dihedrals || stereo.impropers) return kind_stereo;
  optvar option;
  // The option parser matches the text against the list; num_optvar gives its 1-based position,
  // which is the kind.
  optvar_routines::read_optvar(restraint_types, restraint_type, option, "RESTRAINT_TYPE", false, false);
  return optvar_routines::num_optvar(option);
}

void make_restraints(presence have, alignment& aln, energy_data& ed, selections sel, model& mdl, io_data& io,
                     const settings& set, libraries& libs, trv_mdt& mdt, mdt_library& mdt_lib)
{
  io_routines::wrtmsg(417, routine, {.S = {set.restraint_type}});
  optvar basis;
  // LOCAL is the first word, so option 1 means local basis weighting.
  optvar_routines::read_optvar("LOCAL GLOBAL", set.basis_pdf_weight, basis, "BASIS_PDF_WEIGHT", false, false);
  r_stereo_module::switches stereo;
  const int kind = restraint_kind(set.restraint_type, stereo);

  restraints& rsr = mdl.rsr;
  // Counts at entry, used by pick_new and by messages 422 and 423.
  const int before = rsr.ncsr, picked = rsr.npick;
  if (kind < 1 || kind > kind_one_atom) io_routines::wrtmsg_fail(235, routine, {.I = {kind}});
  // Kinds 1 to 10 are built from templates and need the alignment.
  if (kind <= kind_distance) {
    if (kind == kind_distance && aln.nseq < 2) io_routines::wrtmsg_fail(477, routine, {.I = {aln.nseq}});
    if (aln.nseq < 1) io_routines::wrtmsg_fail(584, routine, {.I = {aln.nseq}});
    // The generators look every model residue up in the target entry.
    check_routines::chk_aln_model(mdl.seq, aln.seq(aln.nseq), libs);
    // Only the dihedral and binormal kinds read an MDT table; the distance kind does not.
    if (kind <= kind_binormal) setup_mdt(kind, aln, mdl, io, mdt, mdt_lib, set, libs);
  }

  const bool local = optvar_routines::num_optvar(basis) == 1;
  // omgdel shrinks npick, so for the omega kind the new restraints are picked after the remaining
  // picked ones rather than after the count at entry.
  int picked_now = picked;
  if (kind <= kind_chi5) {
    if (kind == kind_omega) {
      omgdel(mdl);
      picked_now = rsr.npick;
    }
    // For PSI_DIHEDRAL (kind 2), dihedral_type is 3 and the group is 12; CHI5 uses group 24
    // instead of 18.
    const r_dihedral_module::settings dih{
        .dihedral_type = kind + 1,
        .group = kind == kind_chi5 ? group_chi5 : kind + 10,
        .local = local,
        .component_weight_ratio = set.component_weight_ratio,
        .make_splines = set.make_splines,
        .min_selected_atoms = set.min_selected_atoms,
        .skip_templates = set.skip_templates,
        .grid = {.dx = set.spline_step, .s = set.spline_spread, .m = set.spline_min_grid}};
    r_dihedral_module::r_dihedral(dih, mdl, sel.atoms, aln, mdt, mdt_lib, ed, libs);
    // Only restraints appended since `before`, those of this call, are checked for cis peptides.
    if (kind == kind_omega) omgchk(before, mdl, libs);
  } else if (kind == kind_binormal) {
    const r_phi_psi_binormal_module::settings binormal{.group = group_binormal,
                                                       .local = local,
                                                       .component_weight_ratio = set.component_weight_ratio,
                                                       .min_selected_atoms = set.min_selected_atoms,
                                                       .skip_templates = set.skip_templates,
                                                       .weights = set.binormal_weights};
    r_phi_psi_binormal_module::r_phi_psi_binormal(binormal, mdl, sel.atoms, aln, mdt, mdt_lib, ed, libs);
  } else if (kind == kind_distance) {
    // The exclusion hash is rebuilt from the energy data before the distance generator runs.
    objective_function_routines::rebuild_exclusions(mdl, ed);
    const r_distance_module::settings dist{.group = set.distance_group,
                                           .local = local,
                                           .sd_mode = set.distance_sd_mode,
                                           .distance_cutoff = set.distance_cutoff,
                                           .exclusion_cutoff = set.exclusion_cutoff,
                                           .component_weight_ratio = set.component_weight_ratio,
                                           .make_splines = set.make_splines,
                                           .signed_span = set.signed_span,
                                           .sd_base = set.distance_sd_table_1,
                                           .sd_side = set.distance_sd_table_2,
                                           .neighbour_cutoff = set.neighbour_cutoff,
                                           .accessibility_type = set.accessibility_type,
                                           .accessibility_option = set.accessibility_option,
                                           .grid = {.dx = set.spline_step, .s = set.spline_spread, .m = set.spline_min_grid}};
    r_distance_module::r_distance(dist, mdl, sel.set1, sel.set2, aln, ed, io, libs);
  } else if (kind == kind_stereo) {
    make_stereo(stereo, have, set, sel.atoms, mdl, libs);
  } else if (kind > kind_mrfp_last && kind < kind_one_atom) {
    r_nonb_pair_module::r_nonb_pair(nonb_switches(kind, set.inter_chain), set.signed_span, ed, libs, mdl, sel.atoms);
  } else if (kind == kind_one_atom) {
    if (mdl.gprsr == nullptr) io_routines::wrtmsg_fail(679, routine);
    r_one_atom_module::r_one_atom(mdl, *mdl.gprsr, sel.atoms, libs);
  }

  // Runs only when the generator returned.
  pick_new(rsr, before, picked_now);
  io_routines::wrtmsg(422, routine, {.I = {before, rsr.ncsr}});
  io_routines::wrtmsg(423, routine, {.I = {picked, rsr.npick}});
}

void omgdel(model& mdl)
{
  restraints& rsr = mdl.rsr;
  const int picked = rsr.npick;
  const auto label = [&](std::string_view name, int r) {
    // Label text of atom `name` in residue r, used to look the atom up.
    return ar::atmreschn(name, mdl.cd.resnum(r), mdl.cd.inscode(r)[0], r, mdl.seq).str();
  };
  // Stops before the last residue because each quadruple also takes atoms of residue i + 1.
  for (int i = 1; i < mdl.seq.nres; ++i) {
    const std::string texts[] = {label("O", i), label("C", i), label("N", i + 1), label("CA", i + 1)};
    const std::string_view views[] = {texts[0], texts[1], texts[2], texts[3]};
    int atoms[4] = {};
    // Restraints are unpicked only when the four labels resolve to atom indices.
    if (ar::indxatm2n(views, mdl.cd, mdl.seq, atoms)) unpick_restraints_module::unpick_restraints(rsr, atoms, false);
  }
  // The picked list and its count go to rr::rmrsrs, which may change npick; message 425 reports
  // the drop in npick from entry.
  if (rsr.npick > 0) rr::rmrsrs({&rsr.indcsr(1), static_cast<std::size_t>(rsr.npick)}, rsr.npick);
  io_routines::wrtmsg(425, "omgdel", {.I = {picked - rsr.npick}});
}

void omgchk(int before, const model& mdl, const libraries& libs)
{
  const restraints& rsr = mdl.rsr;
  for (int k = before + 1; k <= rsr.ncsr; ++k) {
    // Spec words of restraint k as read here: 0 form, 1 modality, 2 feature, 4 atom count, 5
    // parameter count.
    const int* block = &rsr.itcsr(rsr.ispec(k));
    const int form = block[0], modality = block[1], feature = block[2], npar = block[5];
    // Only feature 3 restraints with parameters are examined.
    if (feature != 3 || rsr.ipcsr(k) < 1) continue;
    const float* p = &rsr.pcsr(rsr.ipcsr(k));
    bool cis = false;
    if (form == 3 && modality == 1 && npar >= 1) {
      cis = algebra_routines::zero_r(p[0]);
    } else if (form == 4 && modality == 2 && npar >= 4) {
      // With p[0], p[1] as weights and p[2], p[3] as means, weights 0.7, 0.3 and means 0, 180
      // count as cis.
      cis = (algebra_routines::zero_r(p[2]) && p[1] < p[0]) || (algebra_routines::zero_r(p[3]) && p[1] > p[0]);
    }
    if (!cis) continue;
    // At most four atoms are reported; a negative count gives none.
    const int natm = std::min(block[4], 4);
    const std::span<const int> atoms(&rsr.indatm(rsr.iatm(k)), static_cast<std::size_t>(std::max(natm, 0)));
    // The first atom's residue names the peptide i, i + 1; no atoms gives residue 0 and empty
    // texts.
    const int i = atoms.empty() ? 0 : mdl.cd.iresatm(atoms[0]);
    const auto type_name = [&](int r) {
      return r >= 1 && r <= mdl.seq.nres ? ar::int2crm(mdl.seq.irestyp(r), libs).str() : std::string();
    };
    const std::string s1 = residue_text(i, mdl), s2 = residue_text(i + 1, mdl);
    const std::string s3 = type_name(i), s4 = type_name(i + 1);
    io_routines::wrtmsg(424, "omgchk", {.I = {i, i + 1}, .S = {s1, s2, s3, s4}, .i = {atoms}});
  }
}

}  // namespace trv::make_restraints_module
