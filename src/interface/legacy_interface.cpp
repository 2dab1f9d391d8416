// The exported legacy family (<tarvesse/legacy.h>).
#include <tarvesse/legacy.h>

#include "modelio/read_model_module.hpp"
#include "modelio/write_model_module.hpp"
#include "modelio/write_pdb_xref_module.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/top_trv_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_search.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <string_view>

namespace trv {
namespace {

// Range texts of one block: two texts of `length` characters, each cut at
// a NUL the caller may have left in it.
std::string_view range_text(const char* range, int length, int k)
{
  if (!range || length <= 0) return {};
  std::string_view text(range + static_cast<std::size_t>(k) * static_cast<std::size_t>(length),
                        static_cast<std::size_t>(length));
  return text.substr(0, text.find('\0'));
}

int trv_top_read_model2_f(model& mdl, const io_data& io, libraries& libs, const char* code, const char* format,
                          const char* range, int range_length)
{
  top_trv_routines::getchnrng(range_text(range, range_length, 0), range_text(range, range_length, 1), mdl);
  char* found = nullptr;
  pdbnam_(io.atom_dirs, code ? code : "", found);
  struct name_guard {
    char*& name;
    ~name_guard() { g_free(name); }
  } guard{found};
  OpenFile fh(found, "r");
  const int result = read_model_module::read_model(fh, mdl, format ? format : "", io, libs);
  fh.close();
  return result;
}

void trv_top_write_model2_f(const model& mdl, const libraries& libs, const char* file, const char* format,
                            int no_ter)
{
  // Refused before the open, so that an existing file stays as it was.
  atom_residue_routines::require_model(mdl, "write_model");
  OpenFile fh(file ? file : "", "w");
  const int first_atom[] = {1};
  write_model_module::write_model(fh, mdl, first_atom, format ? format : "", no_ter != 0, true, "", libs);
  fh.close();
}

void trv_top_write_pdb_xref_f(model& mdl, const libraries& libs, const char* file, const char* range,
                              int range_length)
{
  atom_residue_routines::require_model(mdl, "trv_top_write_pdb_xref_f");
  const std::string_view first = range_text(range, range_length, 0), last = range_text(range, range_length, 1);
  top_trv_routines::getchnrng(first, last, mdl);
  write_pdb_xref_module::write_pdb_xref(file ? file : "", mdl, first, last, libs);
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_top_read_model2(void* model, void* io_data, void* libraries, const char* code, const char* file_format,
                         const char* range, int range_length, int* ierr)
{
  int result = 0;
  c_boundary("trv_top_read_model2", ierr, [&] {
    result = trv_top_read_model2_f(*static_cast<trv::model*>(model), *static_cast<trv::io_data*>(io_data),
                                   *static_cast<trv::libraries*>(libraries), code, file_format, range, range_length);
  });
  if (ierr && *ierr == 0) *ierr = result;
}

void trv_top_write_model2(void* model, void* libraries, const char* file, const char* file_format, int no_ter,
                          int* ierr)
{
  c_boundary("trv_top_write_model2", ierr, [&] {
    trv_top_write_model2_f(*static_cast<const trv::model*>(model), *static_cast<const trv::libraries*>(libraries),
                           file, file_format, no_ter);
  });
}

void trv_top_write_pdb_xref(void* model, void* libraries, const char* file, const char* range, int range_length,
                            int* ierr)
{
  c_boundary("trv_top_write_pdb_xref", ierr, [&] {
    trv_top_write_pdb_xref_f(*static_cast<trv::model*>(model), *static_cast<const trv::libraries*>(libraries), file,
                             range, range_length);
  });
}

}  // extern "C"
