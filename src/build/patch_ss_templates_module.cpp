// Disulfide patches from templates (see patch_ss_templates_module.hpp).
#include "build/patch_ss_templates_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "features/getdata_routines.hpp"
#include "modelio/check_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/dihedral_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "topology/disulfide_routines.hpp"
#include "topology/patch_module.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace trv::patch_ss_templates_module {

namespace {

constexpr std::string_view routine = "patch_ss_templates";

using residue_pair = std::array<int, 2>;

// The model residue aligned with residue `r` of entry `k` (0 for a gap).
int model_residue(const alignment& aln, int k, int r)
{
  // invaln gives the alignment position of residue r of entry k; the last entry's column of ialn
  // at that position is the model residue, and a position outside 1..naln gives 0.
  const int p = aln.invaln(r, k);
  return p >= 1 && p <= aln.naln ? aln.ialn(p, aln.nseq) : 0;
}

// Appends the model cysteine pairs of template k's bridges that name no
// cysteine already paired.
void collect_bridges(const alignment& aln, int k, const model& mdl, int cys_type, std::vector<residue_pair>& pairs)
{
  const structure& struc = aln.struc(k);
  const coordinates& cd = struc.cd;
  disulfide_routines::pair_list bridges;
  // Bridges are searched among the template's first nres residue entries of idsta2, within
  // disulfide_cutoff.
  disulfide_routines::fndss(bridges, cd.natm, struc.idsta2.elements().first(static_cast<std::size_t>(aln.seq(k).nres)),
                            cd.x.elements(), cd.y.elements(), cd.z.elements(), disulfide_routines::disulfide_cutoff);
  for (int p = 1; p <= bridges.count; ++p) {
    const int a = model_residue(aln, k, bridges.iss(1, p));
    const int b = model_residue(aln, k, bridges.iss(2, p));
    if (!algebra_routines::select(a, b) || a > mdl.seq.nres || b > mdl.seq.nres) continue;
    // Both model residues must be of the cysteine type passed in.
    if (mdl.seq.irestyp(a) != cys_type || mdl.seq.irestyp(b) != cys_type) continue;
    // Earlier templates win: a bridge sharing a cysteine with a kept pair is dropped, so template
    // 1's (5, 40) excludes template 2's (5, 60), and each cysteine gets at most one patch.
    const bool taken = std::any_of(pairs.begin(), pairs.end(), [&](const residue_pair& q) {
      return q[0] == a || q[1] == a || q[0] == b || q[1] == b;
    });
    if (!taken) pairs.push_back({a, b});
  }
}

}  // namespace

void patch_ss_templates(alignment& aln, model& mdl, const io_data& io, const topology& top, int cys_type,
                        libraries& libs)
{
  compare_routines::require_alignment(aln, routine);
  atom_residue_routines::require_model(mdl, routine);
  // At least one template plus the model entry is needed.
  if (aln.nseq < 2) io_routines::wrtmsg_fail(336, routine);
  // Entries 1..nseq - 1 are templates; the last entry is the model, matching the ialn column read
  // in model_residue.
  const int ntemplates = aln.nseq - 1;
  getdata_routines::read_template_structures(aln, ntemplates, io, libs);
  // A nonzero check result ends the command before any patch is made.
  if (check_routines::chk_template_struc(aln, ntemplates, routine) != 0) fail();

  for (int k = 1; k <= ntemplates; ++k) getdata_routines::index_ca_and_sg(aln.struc(k), aln.seq(k).nres);

  std::vector<residue_pair> pairs;
  for (int k = 1; k <= ntemplates; ++k) collect_bridges(aln, k, mdl, cys_type, pairs);
  // Each pair is patched with DISU in the order collected.
  for (const residue_pair& pair : pairs) patch_module::patch(pair, "DISU", mdl, top, libs);
  if (mdl.nss > 0) io_routines::wrtmsg(522, routine, {.I = {mdl.nss}});
  // The dihedral index is rebuilt after the patches.
  dihedral_routines::inddihs(mdl, libs);
}

}  // namespace trv::patch_ss_templates_module
