#include "features/mdt_support_routines.hpp"

#include <algorithm>
#include <cstddef>

namespace trv::mdt_support_routines {

int indresgrp(char code, int count, std::span<const FixedText<64>> groups)
{
  if (count < 2) return count;
  const int searched = std::min(count - 1, static_cast<int>(groups.size()));
  for (int g = 1; g <= searched; ++g)
    if (groups[static_cast<std::size_t>(g - 1)].view().find(code) != std::string_view::npos) return g;
  return count;
}

}  // namespace trv::mdt_support_routines
