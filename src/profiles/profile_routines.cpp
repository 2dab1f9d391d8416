// Checks shared by the profile readers, writers and conversions.
#include "profiles/profile_routines.hpp"

#include "runtime/io_routines.hpp"

#include <string>

namespace trv::profile_routines {

bool check_profile_codes(const profile& prof, const libraries& libs, std::string_view routine)
{
  if (prof.nseq <= 0 || prof.npos <= 0) return true;
  for (std::int32_t k = 1; k <= prof.nseq; ++k) {
    for (std::int32_t j = 1; j <= prof.npos; ++j) {
      const std::int32_t t = prof.sprofile(j, k);
      if (t < 1 || t > libs.igaptyp) {
        io_routines::wrtmsg(652, routine);
        return false;
      }
    }
  }
  return true;
}

void check_profile_size(std::int64_t rows, std::int64_t positions, std::string_view file, std::string_view routine,
                        std::int64_t most_count)
{
  const bool fits = rows >= 0 && positions >= 0 && rows <= most_count && positions <= most_count &&
                    (rows == 0 || positions <= max_profile_cells / rows);
  if (fits) return;
  const std::string r = std::to_string(rows), p = std::to_string(positions);
  io_routines::wrtmsg_fail(847, routine,
                           {.I = {static_cast<int>(most_count), static_cast<int>(max_profile_cells)}, .S = {file, r, p}});
}

void size_profile(profile& prof, std::int32_t rows, std::int32_t positions)
{
  prof.nseq = rows;
  prof.npos = positions;
  if (prof.nseq > prof.maxseq || prof.npos > prof.maxpos) alloc_routines::amaxprofile(prof);
}

}  // namespace trv::profile_routines
