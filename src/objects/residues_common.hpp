// The process-wide pool of residue, patch and deleted-atom names that the
// topologies of every libraries record index into.
#pragma once

#include "runtime/cstring_routines.hpp"

namespace trv::residues_common {

// Created once per process by alloc_routines::inialloc, released by
// alloc_routines::dealloc_; null before and after.
inline trv::strpool* strpool = nullptr;

}  // namespace trv::residues_common
