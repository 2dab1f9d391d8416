// Sheet restraints (see r_sheet_module.hpp).
#include "restraints/r_sheet_module.hpp"

#include "residues/atom_residue_routines.hpp"
#include "restraints/mnch_restraints.hpp"
#include "restraints/restraint_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <cstdlib>
#include <string>

namespace trv::r_sheet_module {
namespace {

constexpr std::string_view routine = "r_sheet";

// One step of the walk: moves r1 and r2, then toggles `n_first` (true when
// the next bond's r1 atom is the N).
void step(bool parallel, bool& n_first, int& r1, int& r2)
{
  // Parallel: after an N-first bond r2 moves on by 2, after an O-first bond r1 does; e.g. N10-O20
  // then O10-N22 then N12-O22.
  if (parallel) {
    (n_first ? r2 : r1) += 2;
  } else if (!n_first) {
    r1 += 2;
    r2 -= 2;
  }
  n_first = !n_first;
}

std::string residue_id(int atom, const model& mdl)
{
  const int r = mdl.cd.iresatm(atom);
  return atom_residue_routines::atmreschn(mdl.cd.atmnam(atom).view(), mdl.cd.resnum(r), mdl.cd.inscode(r)[0], r,
                                          mdl.seq)
      .str();
}

}  // namespace

void r_sheet(int p, int q, int n, model& mdl)
{
  namespace mr = mnch_restraints;
  const int nres = mdl.seq.nres;
  mr::require_in_range(routine, "first atom", p, mdl.cd.natm);
  mr::require_in_range(routine, "second atom", q, mdl.cd.natm);
  const int r1 = mdl.cd.iresatm(p), r2 = mdl.cd.iresatm(q);
  mr::require_in_range(routine, "residue of the first atom", r1, nres);
  mr::require_in_range(routine, "residue of the second atom", r2, nres);

  const std::string id1 = residue_id(p, mdl), id2 = residue_id(q, mdl);
  const auto named = [&](int a, std::string_view word) {
    return string_routines::indexw(mdl.cd.atmnam(a).view(), word) > 0;
  };
  // p_is_n is true when p is the N and q the O; the reverse pairing is accepted too, and anything
  // else fails with 433.
  const bool p_is_n = named(p, "N") && named(q, "O");
  if (!p_is_n && !(named(q, "N") && named(p, "O"))) io_routines::wrtmsg_fail(433, routine, {.S = {id1, id2}});

  // n = 0 counts as antiparallel.
  const bool parallel = n > 0;
  // Both |n| = 0 and |n| = 1 give the single given bond.
  const int bonds = std::abs(n) >= 2 ? std::abs(n) : 1;
  {
    // This dry run walks every step to check the residues before anything is appended, so a range
    // failure leaves the restraint set unchanged.
    bool n_first = p_is_n;
    int a = r1, b = r2;
    for (int k = 2; k <= bonds; ++k) {
      step(parallel, n_first, a, b);
      mr::require_in_range(routine, "residue of the strand walk", a, nres);
      mr::require_in_range(routine, "residue of the strand walk", b, nres);
    }
  }

  const float mean = parallel ? 2.92f : 2.91f;
  constexpr float sd = 0.14f;
  // The message gets |n|: n when parallel, -n otherwise.
  io_routines::wrtmsg(parallel ? 434 : 435, routine, {.I = {parallel ? n : -n}, .S = {id1, id2}});
  const int first_pair[] = {p, q};
  const float first_params[] = {mean, sd};
  restraint_routines::addone(mdl.rsr, first_pair, first_params, 3, 1, 1, mr::group_hbond);
  // The walk restarts from the same state as the dry run, so it retraces exactly the residues
  // already checked.
  bool n_first = p_is_n;
  int a = r1, b = r2;
  for (int k = 2; k <= bonds; ++k) {
    step(parallel, n_first, a, b);
    if (n_first) {
      mr::add_distance(mdl, a, "N", b, "O", mean, sd, mr::group_hbond);
    } else {
      mr::add_distance(mdl, a, "O", b, "N", mean, sd, mr::group_hbond);
    }
  }
}

}  // namespace trv::r_sheet_module
