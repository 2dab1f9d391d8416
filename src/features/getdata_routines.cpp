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

}  // namespace trv::getdata_routines
