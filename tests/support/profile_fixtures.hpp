// Test fixtures of the profile commands: a profile record that frees
// itself, and profiles filled from one-letter rows.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "residues/atom_residue_routines.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace trv::test {

// A `profile` record on the live list for the life of the object (the
// library must count as started: hold a test::Libraries first).
class Profile {
public:
  Profile() { memory_profile::new_profile(prof_); }
  ~Profile() { memory_profile::free_profile(prof_); }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  profile& operator*() { return *prof_; }
  profile* operator->() { return prof_; }
  profile* get() { return prof_; }

private:
  profile* prof_ = nullptr;
};

// Sets nseq and npos from the rows (equal lengths) and each row's residue
// types from its one-letter codes through the library's character table;
// the other row fields are left as they are.
inline void fill_profile_rows(profile& prof, const std::vector<std::string>& rows, const libraries& libs)
{
  prof.nseq = static_cast<std::int32_t>(rows.size());
  prof.npos = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
  if (prof.nseq > prof.maxseq || prof.npos > prof.maxpos) alloc_routines::amaxprofile(prof);
  for (std::int32_t k = 1; k <= prof.nseq; ++k)
    for (std::int32_t j = 1; j <= prof.npos; ++j)
      prof.sprofile(j, k) = atom_residue_routines::ichr2int(rows[k - 1][j - 1], libs);
}

// The one-letter codes of row k over positions 1..npos.
inline std::string profile_row(const profile& prof, std::int32_t k, const libraries& libs)
{
  std::string s;
  for (std::int32_t j = 1; j <= prof.npos; ++j) s += atom_residue_routines::int2chr(prof.sprofile(j, k), libs);
  return s;
}

}  // namespace trv::test
