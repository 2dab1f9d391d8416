// Small look-ups of the MDT features: the residue group of a one-letter
// residue code.
#pragma once

#include "runtime/fixed_text.hpp"

#include <span>

namespace trv::mdt_support_routines {

// The residue group of `code` in classification `grouping` (1-based) of a
// group table laid out as libraries::resgrp (per classification, up to
// `groups.size()` member texts of one-letter codes). `count` is the
// classification's number of groups plus one (the catch-all group). Below
// 2 the result is `count`; otherwise the first group 1 .. count - 1 whose
// text holds the code, or `count` when none does.
int indresgrp(char code, int count, std::span<const FixedText<64>> groups);

}  // namespace trv::mdt_support_routines
