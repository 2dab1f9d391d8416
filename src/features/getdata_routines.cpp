// Template data of alignment entries.
#include "features/getdata_routines.hpp"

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
