// The exported residue-type family (<tarvesse/residue_type.h>): the names,
// flags and groups of the residue types of a `libraries` record.
#include <tarvesse/residue_type.h>

#include "features/mdt_support_routines.hpp"
#include "interface/c_arguments.hpp"
#include "objects/memory_libraries.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/fixed_text.hpp"

#include <iterator>
#include <span>
#include <string_view>

namespace trv {
namespace {

using c_arguments::text_of;

// Casts the opaque handle back to the library record with no check of its own; the caller must
// pass a libraries handle.
const libraries& libs_of(const void* handle) { return *static_cast<const libraries*>(handle); }

// A residue type (from 1) within the storage of a per-type table, in one
// comparison; outside it, 214 with the type and the range 1 to the size.
template <class T>
void require_type(const Array<T, 1>& table, int type, std::string_view routine)
{
  // An unallocated table counts as size 0, so every type fails against it and the message reports
  // the range 1 to 0.
  const int n = table.allocated() ? table.ubound(1) : 0;
  // Subtracting 1 in unsigned arithmetic folds both bounds into one test. With n = 20, type 1
  // gives 0 and passes; type 20 gives 19 and passes; type 21 gives 20 and fails. Type 0 and
  // negative types wrap to huge values and fail too.
  if (static_cast<unsigned>(type) - 1u >= static_cast<unsigned>(n)) [[unlikely]]
    io_routines::wrtmsg_fail(214, routine, {.I = {type, 1, n}});
}

char* trv_residue_name_from_type_f(const int& type, const libraries& libs)
{
  // The fixed-width name is copied into a newly allocated C string; the caller owns the result.
  return cstring_from_fixed_(atom_residue_routines::int2crm(type, libs).view());
}

char* trv_residue_pdbnam_from_type_f(const int& type, const libraries& libs)
{
  return cstring_from_fixed_(atom_residue_routines::int2str_long(type, libs).view());
}

char* trv_residue_code_from_type_f(const int& type, const libraries& libs)
{
  const char code = atom_residue_routines::int2chr(type, libs);
  // The single code character is wrapped as a one-character view so it goes through the same
  // C-string copy as the names.
  return cstring_from_fixed_(std::string_view(&code, 1));
}

int trv_residue_group_from_type_f(const int& type, const int& grouping, const libraries& libs)
{
  // The grouping number must lie within the declared extent of nrescls; it is checked before
  // either libs.nrescls or libs.resgrp is indexed with it.
  c_arguments::require_index(grouping, static_cast<int>(std::size(libs.nrescls)), "trv_residue_group_from_type_f");
  const int count = libs.nrescls[grouping] + 1;
  const int group = mdt_support_routines::indresgrp(atom_residue_routines::int2chr(type, libs), count,
                                                    std::span<const FixedText<64>>(libs.resgrp[grouping]));
  // indresgrp returns count, one past the groups, when the residue falls in none of them. That
  // case is mapped to 0, so with 5 groups a result of 6 comes back as 0.
  return group == count ? 0 : group;
}

int trv_residue_is_hetatm_f(const int& type, const libraries& libs)
{
  require_type(libs.hetatm, type, "trv_residue_is_hetatm_f");
  // True is returned as -1 and false as 0, so callers must test for non-zero rather than for 1.
  return atom_residue_routines::is_hetatm(type, libs) ? -1 : 0;
}

int trv_residue_standard_type_f(const int& type, const libraries& libs)
{
  require_type(libs.stdres, type, "trv_residue_standard_type_f");
  // Returns the table entry directly, after require_type has confirmed the type lies within the
  // table.
  return libs.stdres(type);
}

int trv_residue_type_from_name_f(std::string_view name, const libraries& libs)
{
  return atom_residue_routines::icrm2int(name, libs);
}

int trv_residue_type_from_pdbnam_f(std::string_view name, const libraries& libs)
{
  return atom_residue_routines::istr2int(name, libs);
}

int trv_residue_type_from_code_f(std::string_view code, const libraries& libs)
{
  const std::string_view trimmed = rtrim_blanks(code);
  // Trailing blanks are dropped first, so "A  " looks up 'A'. An empty code, or one with two or
  // more characters left (such as "AB"), returns 0 without a lookup.
  return trimmed.size() == 1 ? atom_residue_routines::ichr2int(trimmed[0], libs) : 0;
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

char* trv_residue_name_from_type(int type, void* libs)
{
  // On failure the boundary returns a null pointer, so callers must check for it before using or
  // freeing the string.
  return c_boundary_value("trv_residue_name_from_type", static_cast<char*>(nullptr),
                          [&] { return trv_residue_name_from_type_f(type, libs_of(libs)); });
}

char* trv_residue_pdbnam_from_type(int type, void* libs)
{
  return c_boundary_value("trv_residue_pdbnam_from_type", static_cast<char*>(nullptr),
                          [&] { return trv_residue_pdbnam_from_type_f(type, libs_of(libs)); });
}

char* trv_residue_code_from_type(int type, void* libs)
{
  return c_boundary_value("trv_residue_code_from_type", static_cast<char*>(nullptr),
                          [&] { return trv_residue_code_from_type_f(type, libs_of(libs)); });
}

int trv_residue_group_from_type(int type, int grouping, void* libs)
{
  return c_boundary_value("trv_residue_group_from_type", 0,
                          [&] { return trv_residue_group_from_type_f(type, grouping, libs_of(libs)); });
}

int trv_residue_is_hetatm(int type, void* libs)
{
  return c_boundary_value("trv_residue_is_hetatm", 0, [&] { return trv_residue_is_hetatm_f(type, libs_of(libs)); });
}

int trv_residue_standard_type(int type, void* libs)
{
  return c_boundary_value("trv_residue_standard_type", 0,
                          [&] { return trv_residue_standard_type_f(type, libs_of(libs)); });
}

int trv_residue_type_from_name(const char* name, void* libs)
{
  return c_boundary_value("trv_residue_type_from_name", 0,
                          [&] { return trv_residue_type_from_name_f(text_of(name), libs_of(libs)); });
}

int trv_residue_type_from_pdbnam(const char* name, void* libs)
{
  return c_boundary_value("trv_residue_type_from_pdbnam", 0,
                          [&] { return trv_residue_type_from_pdbnam_f(text_of(name), libs_of(libs)); });
}

int trv_residue_type_from_code(const char* code, void* libs)
{
  return c_boundary_value("trv_residue_type_from_code", 0,
                          [&] { return trv_residue_type_from_code_f(text_of(code), libs_of(libs)); });
}

}  // extern "C"
