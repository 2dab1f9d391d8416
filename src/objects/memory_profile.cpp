// Lifecycle of profiles and PSSM databases.
#include "objects/memory_profile.hpp"

#include "objects/alloc_routines.hpp"
#include "objects/dynmem_common.hpp"
#include "objects/memory_array.hpp"

#include <algorithm>

namespace trv {

namespace memory_profile {

namespace {

// Calls f on each of the thirteen arrays in sizing order.
template <class P, class F>
void for_each_array(P& p, F&& f)
{
  // Used for release, sizing order and byte counting. An array added to profile must be added
  // here, or it is neither released nor counted.
  f(p.iprofile), f(p.sprofile), f(p.code), f(p.prottyp), f(p.iter), f(p.i1res), f(p.i2res), f(p.j1res),
      f(p.j2res), f(p.neqv), f(p.nres), f(p.fid), f(p.evalue);
}

std::int64_t profile_bytes(const profile& p)
{
  // A fixed 48 plus the gap-penalty pair, then every array.
  std::int64_t bytes = 48 + static_cast<std::int64_t>(sizeof p.gap_penalties_1d);
  for_each_array(p, [&](const auto& a) { bytes += memory_array::mem(a, "", 0); });
  return bytes;
}

}  // namespace

void new_profile(profile*& out) { out = alloc_routines::new_record(dynmem_common::first_profile, init_profile); }

void free_profile(profile* prof)
{
  alloc_routines::free_record(dynmem_common::first_profile, prof, dealloc_profile);
}

// Ends with alloc_profile, so every array is sized at capacity 1 and sprofile is (1:1, 1:1).
void init_profile(profile& p)
{
  for_each_array(p, [](auto& a) { a.release(); });
  p.nseq = 0;
  p.npos = 0;
  p.maxseq = 1;
  p.maxpos = 1;
  p.matrix_offset = 0.0f;
  p.n_prof_iterations = 0;
  // Default 1D gap penalties, 900 and 50, held in gap_penalties_1d[0] and [1].
  p.gap_penalties_1d[0] = 900.0f;
  p.gap_penalties_1d[1] = 50.0f;
  cstring_free_(p.rr_file);
  cstring_free_(p.filename);
  alloc_profile(p);
}

void alloc_profile(profile& p, alloc_failure f)
{
  constexpr std::string_view routine = "alloc_profile";
  // Twelve arrays hold one value per sequence and are sized by maxseq.
  const std::int32_t n = p.maxseq;
  p.iprofile.resize(1, n, true, routine, "iprofile", f);
  // sprofile is positions by sequences. For example, maxpos 300 and maxseq 50 give 15000 integers.
  memory_array::alloc2int(p.sprofile, 1, p.maxpos, 1, n, true, routine, "sprofile", f);
  p.code.resize(1, n, true, routine, "code", f);
  p.prottyp.resize(1, n, true, routine, "prottyp", f);
  p.iter.resize(1, n, true, routine, "iter", f);
  p.i1res.resize(1, n, true, routine, "i1res", f);
  p.i2res.resize(1, n, true, routine, "i2res", f);
  p.j1res.resize(1, n, true, routine, "j1res", f);
  p.j2res.resize(1, n, true, routine, "j2res", f);
  p.neqv.resize(1, n, true, routine, "neqv", f);
  p.nres.resize(1, n, true, routine, "nres", f);
  p.fid.resize(1, n, true, routine, "fid", f);
  p.evalue.resize(1, n, true, routine, "evalue", f);
}

void dealloc_profile(profile& p)
{
  for_each_array(p, [](auto& a) { a.release(); });
  cstring_free_(p.rr_file);
  cstring_free_(p.filename);
}

std::int64_t mem1profile(const profile* head, std::string_view row, int level)
{
  return alloc_routines::mem1list(head, row, level, profile_bytes);
}

}  // namespace memory_profile

namespace memory_pssmdbobj {

void new_pssmdbobj(pssmdbobj*& out)
{
  out = alloc_routines::new_record(dynmem_common::first_pssmdbobj, init_pssmdbobj);
}

void free_pssmdbobj(pssmdbobj* db)
{
  alloc_routines::free_record(dynmem_common::first_pssmdbobj, db, dealloc_pssmdbobj);
}

void init_pssmdbobj(pssmdbobj& db)
{
  db.npssm = 0;
  db.ipssm.release();
}

void alloc_pssmdbobj(pssmdbobj& db)
{
  // The entry array is sized to npssm but never below 1, so npssm 0 still gets a (1:1) array.
  memory_vector::alloc1pssmobj(db.ipssm, 1, std::max(1, db.npssm), true, "alloc_pssmdbobj", "ipssm");
}

void dealloc_pssmdbobj(pssmdbobj& db)
{
  // Releasing the entry array releases every entry's score matrix with it.
  db.npssm = 0;
  db.ipssm.release();
}

}  // namespace memory_pssmdbobj

namespace alloc_routines {

// on_failure reaches every sizing call of alloc_profile, so the caller decides how a failed
// allocation is handled.
void amaxprofile(profile& prof, alloc_failure on_failure)
{
  raise_capacity(prof.maxseq, prof.nseq);
  // Raised before sizing, because sprofile takes both maxpos and maxseq.
  raise_capacity(prof.maxpos, prof.npos);
  memory_profile::alloc_profile(prof, on_failure);
  report_growth("amaxprofile");
}

}  // namespace alloc_routines
}  // namespace trv
