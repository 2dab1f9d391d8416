// The exported profile family (<tarvesse/profile.h>): profile files, the
// code and protein type of a row, and conversion to and from alignments.
#include <tarvesse/profile.h>

#include "interface/c_arguments.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "profiles/aln_to_prof_module.hpp"
#include "profiles/prof_to_aln_module.hpp"
#include "profiles/read_profile_module.hpp"
#include "profiles/write_profile_module.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"

#include <glib.h>

#include <string>
#include <string_view>

namespace trv {
namespace {

using c_arguments::text_of;

profile& profile_of(void* handle) { return *static_cast<profile*>(handle); }
const libraries& profile_libs_of(void* handle) { return *static_cast<const libraries*>(handle); }

void trv_profile_read_text_f(profile& prof, const libraries& libs, trv_file* fh)
{
  GString* line = g_string_new(nullptr);
  try {
    read_profile_module::read_profile_text(fh, line, prof, libs);
  } catch (...) {
    g_string_free(line, TRUE);
    throw;
  }
  g_string_free(line, TRUE);
  read_profile_module::set_profile_filename_(prof, fh);
}

void trv_profile_read_binary_f(profile& prof, const libraries& libs, std::string_view file)
{
  read_profile_module::read_profile_binary(file, prof, libs);
  cstring_assign_(prof.filename, std::string(file).c_str());
}

void trv_profile_code_set_f(profile& prof, const int& row, std::string_view code)
{
  const std::string_view trimmed = rtrim_blanks(code);
  if (trimmed.size() > 40)
    io_routines::wrtmsg_fail(412, "trv_profile_code_set", {.I = {static_cast<int>(trimmed.size()), 40}});
  prof.code(row + 1) = trimmed;
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_profile_read_text(void* prof, void* libs, trv_file* fh, int* ierr)
{
  c_boundary("trv_profile_read_text", ierr,
             [&] { trv_profile_read_text_f(profile_of(prof), profile_libs_of(libs), fh); });
}

void trv_profile_write_text(void* prof, void* libs, trv_file* fh, int* ierr)
{
  c_boundary("trv_profile_write_text", ierr,
             [&] { write_profile_module::write_profile_text(fh, profile_of(prof), profile_libs_of(libs)); });
}

void trv_profile_read_binary(void* prof, void* libs, const char* filename, int* ierr)
{
  c_boundary("trv_profile_read_binary", ierr,
             [&] { trv_profile_read_binary_f(profile_of(prof), profile_libs_of(libs), text_of(filename)); });
}

void trv_profile_write_binary(void* prof, void* libs, const char* filename, int* ierr)
{
  c_boundary("trv_profile_write_binary", ierr, [&] {
    write_profile_module::write_profile_binary(text_of(filename), profile_of(prof), profile_libs_of(libs));
  });
}

char* trv_profile_code_get(void* prof, int row) { return cstring_from_fixed_(profile_of(prof).code(row + 1).view()); }

void trv_profile_code_set(void* prof, int row, const char* code, int* ierr)
{
  c_boundary("trv_profile_code_set", ierr, [&] { trv_profile_code_set_f(profile_of(prof), row, text_of(code)); });
}

char* trv_profile_prottyp_get(void* prof, int row)
{
  return cstring_from_fixed_(profile_of(prof).prottyp(row + 1).view());
}

void trv_profile_prottyp_set(void* prof, int row, const char* prottyp)
{
  profile_of(prof).prottyp(row + 1) = text_of(prottyp);
}

void trv_profile_from_aln(void* prof, void* aln, void* libs, int* ierr)
{
  c_boundary("trv_profile_from_aln", ierr, [&] {
    aln_to_prof_module::aln_to_prof(profile_of(prof), *static_cast<const alignment*>(aln), profile_libs_of(libs));
  });
}

void trv_profile_to_aln(void* prof, void* aln, void* libs)
{
  c_boundary_value("trv_profile_to_aln", 0, [&] {
    prof_to_aln_module::prof_to_aln(*static_cast<alignment*>(aln), profile_of(prof), profile_libs_of(libs));
    return 0;
  });
}

}  // extern "C"
