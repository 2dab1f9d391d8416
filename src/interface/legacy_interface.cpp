// The exported legacy family (<tarvesse/legacy.h>).
#include <tarvesse/legacy.h>

#include "alignment/read_alignment_module.hpp"
#include "modelio/read_model_module.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/top_trv_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_search.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <string_view>
#include <vector>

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

// The texts of a block of n fixed-length texts, each without trailing
// blanks and cut at a NUL the caller may have left in it.
std::vector<std::string_view> text_block(const char* block, int length, int n)
{
  std::vector<std::string_view> texts;
  for (int k = 0; k < n; ++k) texts.push_back(rtrim_blanks(range_text(block, length, k)));
  return texts;
}

bool trv_top_read_alignment2_f(alignment& aln, const io_data& io, libraries& libs, const char* file,
                               const char* codes, int code_length, int ncodes, const char* atom_files,
                               int atom_file_length, int natom_files, bool remove_gaps, const char* format)
{
  const std::vector<std::string_view> code_list = text_block(codes, code_length, ncodes);
  const std::vector<std::string_view> atom_file_list = text_block(atom_files, atom_file_length, natom_files);
  OpenFile fh(file ? file : "", "r");
  const bool end_of_file = read_alignment_module::read_alignment(fh, code_list, atom_file_list, aln, io, remove_gaps,
                                                                 format ? format : "", libs, false);
  fh.close();
  return end_of_file;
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

void trv_top_read_alignment2(void* alignment, void* io_data, void* libraries, const char* file, const char* codes,
                             int code_length, int ncodes, const char* atom_files, int atom_file_length,
                             int natom_files, int remove_gaps, const char* alignment_format, int* end_of_file,
                             int* ierr)
{
  if (end_of_file) *end_of_file = 0;
  c_boundary("trv_top_read_alignment2", ierr, [&] {
    const bool end = trv_top_read_alignment2_f(
        *static_cast<trv::alignment*>(alignment), *static_cast<trv::io_data*>(io_data),
        *static_cast<trv::libraries*>(libraries), file, codes, code_length, ncodes, atom_files, atom_file_length,
        natom_files, remove_gaps != 0, alignment_format);
    if (end_of_file) *end_of_file = end ? 1 : 0;
  });
}

}  // extern "C"
