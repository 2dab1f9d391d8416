// Topology generation along an alignment (see generate_topology_module.hpp).
#include "build/generate_topology_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "features/getdata_routines.hpp"
#include "modelio/coordinates_routines.hpp"
#include "modelio/sequence_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/io_routines.hpp"
#include "topology/patch_module.hpp"
#include "topology/topology_routines.hpp"

#include <span>
#include <vector>

namespace trv::generate_topology_module {

namespace {

// Passed as the routine name to every message and failure this file writes.
constexpr std::string_view routine = "generate_topology";

// The other entries, each with its structure read, when entry e has a
// residue type without topology; empty (nothing read) otherwise.
std::vector<int> template_entries(int e, alignment& aln, const io_data& io, libraries& libs)
{
  // The scan stops at the first residue whose type has no topology; when every residue has one, no
  // structure is read and the list stays empty.
  const sequence& target = aln.seq(e);
  bool needed = false;
  for (int r = 1; r <= target.nres && !needed; ++r)
    needed = !topology_routines::topology_available(target.irestyp(r), libs);
  std::vector<int> templates;
  if (!needed) return templates;
  // A one-entry alignment has no other entry to take atoms from, so it fails with 477 and the
  // entry count.
  if (aln.nseq < 2) io_routines::wrtmsg_fail(477, routine, {.I = {aln.nseq}});
  // Every entry but e is read and listed in entry order; with nseq 3 and e 2 the list is {1, 3}.
  for (int j = 1; j <= aln.nseq; ++j) {
    if (j == e) continue;
    getdata_routines::read_template_structure(aln, j, io, libs);
    templates.push_back(j);
  }
  return templates;
}

}  // namespace

void generate_topology(int entry, bool patch_default, bool blank_single_chain, alignment& aln, model& mdl,
                       const topology& top, const io_data& io, libraries& libs)
{
  compare_routines::require_alignment(aln, routine);
  // The entry is 0-based here while aln.seq is 1-based, so entry 0 becomes e = 1.
  if (entry < 0 || entry >= aln.nseq) io_routines::wrtmsg_fail(214, routine, {.I = {entry, 0, aln.nseq - 1}});
  const int e = entry + 1;
  // Both change counters are raised before any template is read or chain generated, so they stay
  // raised when a later step fails.
  sequence_routines::sequence_mark_dirty(mdl.seq);
  coordinates_routines::coordinates_mark_dirty(mdl.cd);

  const std::vector<int> templates = template_entries(e, aln, io, libs);
  std::vector<int> types;
  for (int c = 1; c <= aln.seq(e).nseg; ++c) {
    // genseg may grow the alignment's arrays; read the chain afresh each time.
    const sequence& target = aln.seq(e);
    // The chain's residue types run from iress1(c) to iress2(c) inclusive; the begin offset
    // subtracts one for the 0-based elements, so iress1 5 and iress2 9 copy elements 4..8, five
    // types.
    types.assign(target.irestyp.elements().begin() + (target.iress1(c) - 1),
                 target.irestyp.elements().begin() + target.iress2(c));
    patch_module::genseg(patch_default, templates, e, mdl, top, types, aln, libs);
  }
  // Only the first nseg identifiers are handed over, and only after the loop, so the count of
  // chains decides between a blank and lettered identifiers.
  atom_residue_routines::assign_segids(mdl.seq.segid.elements().first(static_cast<std::size_t>(mdl.seq.nseg)),
                                       blank_single_chain);
}

}  // namespace trv::generate_topology_module
