// An alignment as the rows of a profile.
#include "profiles/aln_to_prof_module.hpp"

#include "alignment/sequence/compare_bookkeeping.hpp"
#include "features/getdata_routines.hpp"
#include "profiles/profile_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/io_routines.hpp"

#include <string_view>

namespace trv::aln_to_prof_module {

void aln_to_prof(profile& prof, const alignment& aln, const libraries& libs)
{
  // Runs before size_profile, so an alignment it rejects leaves the profile as it was.
  compare_routines::require_alignment(aln, "aln_to_prof");
  profile_routines::size_profile(prof, aln.nseq, aln.naln);
  for (std::int32_t i = 1; i <= aln.nseq; ++i) {
    const sequence& seq = aln.seq(i);
    prof.prottyp(i) = getdata_routines::sequence_has_structure(seq) ? "X" : "S";
    for (std::int32_t j = 1; j <= aln.naln; ++j) {
      // ialn(j, i) is the residue number of entry i at alignment position j; a value below 1 is a
      // gap and becomes igaptyp, so r = 0 gives igaptyp and r = 5 gives the type of the entry's
      // fifth residue.
      const std::int32_t r = aln.ialn(j, i);
      prof.sprofile(j, i) = r < 1 ? libs.igaptyp : seq.irestyp(r);
    }
  }
  // Runs after every residue row is filled, so the check sees the types just written.
  profile_routines::check_profile_codes(prof, libs, "aln_to_prof");
  for (std::int32_t i = 1; i <= aln.nseq; ++i) {
    // A null code pointer becomes an empty code instead of a view built from null.
    const std::string_view code = aln.alnseq(i).code ? std::string_view(aln.alnseq(i).code) : std::string_view();
    prof.code(i) = code;
    // The warning carries the full length and the first 40 characters.
    if (code.size() > 40)
      io_routines::wrtmsg(416, "aln_to_prof", {.I = {static_cast<int>(code.size()), 40}, .S = {code.substr(0, 40)}});
    prof.iprofile(i) = 0;
    prof.i1res(i) = 1;
    prof.i2res(i) = prof.nres(i) = aln.seq(i).nres;
    prof.j1res(i) = prof.j2res(i) = prof.neqv(i) = 0;
    prof.fid(i) = 0.0f;
    prof.evalue(i) = 0.0;
  }
}

}  // namespace trv::aln_to_prof_module
