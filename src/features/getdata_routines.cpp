// Template data of alignment entries.
#include "features/getdata_routines.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/cstring_routines.hpp"

#include <glib.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace trv::getdata_routines {

bool sequence_has_structure(const sequence& seq)
{
  if (!seq.prottyp) return false;
  const std::string_view type(seq.prottyp);
  std::string lower(type.substr(0, std::min<std::size_t>(80, type.size())));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return g_ascii_tolower(c); });
  return lower.find("structure") != std::string::npos;
}

void setmem(int kind, std::int32_t entry, bool record, alignment& aln)
{
  TRV_ASSERT(kind >= 1 && kind <= 6 && entry >= 1 && entry <= aln.maxseq, "setmem");
  alnsequence& cache = aln.alnseq(entry);
  const auto k = static_cast<std::size_t>(kind - 1);
  if (record) {
    const sequence& seq = aln.seq(entry);
    for (int j = 0; j < 2; ++j) {
      cache.cache_res[k][j] = seq.rng_res[j];
      cache.cache_chain[k][j] = seq.rng_chain[j];
    }
    cstring_assign_(cache.cache_file[k], cache.found_file);
  } else {
    cache.cache_res[k][0] = "12@";
    cache.cache_res[k][1] = "23@";
    cache.cache_chain[k][0] = "#";
    cache.cache_chain[k][1] = "=";
    cstring_free_(cache.cache_file[k]);
  }
}

bool sstyp(std::span<const std::int32_t> codes, std::int32_t i, std::int32_t n, std::int32_t code)
{
  n = std::min<std::int32_t>(n, static_cast<std::int32_t>(codes.size()));
  if (i < 1 || i > n) return false;
  const auto at = [&](std::int32_t r) { return codes[static_cast<std::size_t>(r - 1)]; };
  const std::int32_t own = at(i);
  if (own == code) return true;
  if (i >= 2 && at(i - 1) == code && (own == -2 || own == -1)) return true;
  return i < n && own == -2 && at(i + 1) == code;
}

}  // namespace trv::getdata_routines
