// Renaming chains and renumbering their residues: the start of each chain,
// the check that its numbers fit, then the new names and numbers.
#include "build/rename_segments_module.hpp"

#include "modelio/coordinates_routines.hpp"
#include "modelio/sequence_routines.hpp"
#include "numerics/algebra_routines.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "runtime/io_routines.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace trv::rename_segments_module {

void rename_segments(model& mdl, std::span<const std::string_view> ids, int given, std::span<const int> starts)
{
  constexpr std::string_view routine = "rename_segments";
  atom_residue_routines::require_model(mdl, routine);
  sequence& seq = mdl.seq;

  // Starts are gathered in a first pass over all chains, so a 915 failure leaves every identifier
  // and number unchanged; index 0 is unused.
  std::vector<int> first_number(static_cast<std::size_t>(seq.nseg) + 1);
  for (int c = 1; c <= seq.nseg; ++c) {
    const auto k = static_cast<std::size_t>(c - 1);
    // A start list shorter than the chain count, or an entry at -999, falls back to the chain's
    // first residue index: chain 2 spanning residues 40..55 is numbered 40..55.
    const int start = k < starts.size() && algebra_routines::defined_i(starts[k]) ? starts[k] : seq.iress1(c);
    const int count = seq.iress2(c) - seq.iress1(c) + 1;
    // The sum is taken in 64 bits so the test itself cannot overflow: start 2147483640 with 10
    // residues ends at 2147483649 and fails. An empty chain is never tested.
    if (count > 0 && std::int64_t{start} + (count - 1) > std::numeric_limits<std::int32_t>::max())
      io_routines::wrtmsg_fail(915, routine, {.I = {c, start, count}});
    first_number[static_cast<std::size_t>(c)] = start;
  }

  if (given < seq.nseg) io_routines::wrtmsg(615, routine, {.I = {given, seq.nseg}});
  if (given > seq.nseg) io_routines::wrtmsg(616, routine, {.I = {given, seq.nseg}});
  // Only identifiers both counted by `given` and present in `ids` are used, so a short span is
  // never read past its end.
  const int nids = std::min(given, static_cast<int>(ids.size()));

  coordinates& cd = mdl.cd;
  for (int c = 1; c <= seq.nseg; ++c) {
    seq.segid(c) = c <= nids ? ids[static_cast<std::size_t>(c - 1)] : std::string_view();
    const int start = first_number[static_cast<std::size_t>(c)];
    for (int r = seq.iress1(c); r <= seq.iress2(c); ++r) {
      cd.resnum(r) = start + (r - seq.iress1(c));
      cd.inscode(r) = " ";
    }
  }
  coordinates_routines::coordinates_mark_dirty(cd);
  sequence_routines::sequence_mark_dirty(seq);
}

}  // namespace trv::rename_segments_module
