// The exported profile family (<tarvesse/profile.h>): profile files, the
// code and protein type of a row, and conversion to and from alignments.
#include <tarvesse/profile.h>

#include "interface/c_arguments.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_profile.hpp"
#include "objects/memory_sequence_db.hpp"
#include "profiles/aln_to_prof_module.hpp"
#include "profiles/build_profile_module.hpp"
#include "profiles/make_pssmdb_module.hpp"
#include "profiles/profile_profile_scan_module.hpp"
#include "profiles/read_pssmdb_module.hpp"
#include "profiles/prof_to_aln_module.hpp"
#include "profiles/read_profile_module.hpp"
#include "profiles/write_profile_module.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <string>
#include <string_view>

namespace trv {
namespace {

using c_arguments::text_of;

// Unchecked casts of the opaque handles; each must point to a live record of that type.
profile& profile_of(void* handle) { return *static_cast<profile*>(handle); }
const libraries& profile_libs_of(void* handle) { return *static_cast<const libraries*>(handle); }

// One GString line buffer is used for the whole read. It is freed on both the failure path and the
// normal path, and the filename is set only after a successful read.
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
  // The filename is recorded only after the binary read succeeds. The view is copied into a
  // std::string so it is null-terminated.
  cstring_assign_(prof.filename, std::string(file).c_str());
}

void trv_profile_code_set_f(profile& prof, const int& row, std::string_view code)
{
  // Trailing blanks are trimmed before the length check, so "ABC   " counts as 3 characters.
  const std::string_view trimmed = rtrim_blanks(code);
  // The row is checked against the code array before the length check, so a bad row fails first.
  c_arguments::require_element(prof.code, row, "trv_profile_code_set");
  // A code longer than 40 characters fails with message 412. For example, 41 characters gives the
  // integer values 41 and 40.
  if (trimmed.size() > 40)
    io_routines::wrtmsg_fail(412, "trv_profile_code_set", {.I = {static_cast<int>(trimmed.size()), 40}});
  // The C row counts from 0 and the code array from 1, so row 0 is stored in code(1).
  prof.code(row + 1) = trimmed;
}

void store_search_settings(profile& prof, float matrix_offset, const float* gaps, std::string_view rr_file)
{
  prof.matrix_offset = matrix_offset;
  // The gaps are optional: a null pointer keeps the profile's current penalties, and otherwise
  // only the first two values are read.
  if (gaps) {
    prof.gap_penalties_1d[0] = gaps[0];
    prof.gap_penalties_1d[1] = gaps[1];
  }
  cstring_assign_(prof.rr_file, std::string(rtrim_blanks(rr_file)).c_str());
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

void trv_profile_read_text(void* prof, void* libs, trv_file* fh, int* ierr)
{
  c_boundary("trv_profile_read_text", ierr, [&] {
    // The file must be open before the read starts; the same check guards the write below.
    require_open_file(fh, "trv_profile_read_text");
    trv_profile_read_text_f(profile_of(prof), profile_libs_of(libs), fh);
  });
}

void trv_profile_write_text(void* prof, void* libs, trv_file* fh, int* ierr)
{
  c_boundary("trv_profile_write_text", ierr, [&] {
    require_open_file(fh, "trv_profile_write_text");
    write_profile_module::write_profile_text(fh, profile_of(prof), profile_libs_of(libs));
  });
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

char* trv_profile_code_get(void* prof, int row)
{
  // Returns nullptr on failure; on success it returns a C string built from the row's fixed-width
  // text.
  return c_boundary_value("trv_profile_code_get", static_cast<char*>(nullptr), [&] {
    c_arguments::require_element(profile_of(prof).code, row, "trv_profile_code_get");
    return cstring_from_fixed_(profile_of(prof).code(row + 1).view());
  });
}

void trv_profile_code_set(void* prof, int row, const char* code, int* ierr)
{
  c_boundary("trv_profile_code_set", ierr, [&] { trv_profile_code_set_f(profile_of(prof), row, text_of(code)); });
}

char* trv_profile_prottyp_get(void* prof, int row)
{
  return c_boundary_value("trv_profile_prottyp_get", static_cast<char*>(nullptr), [&] {
    c_arguments::require_element(profile_of(prof).prottyp, row, "trv_profile_prottyp_get");
    return cstring_from_fixed_(profile_of(prof).prottyp(row + 1).view());
  });
}

void trv_profile_prottyp_set(void* prof, int row, const char* prottyp)
{
  // Unlike the code setter, this one has no error flag and no length check of its own.
  c_boundary("trv_profile_prottyp_set", nullptr, [&] {
    c_arguments::require_element(profile_of(prof).prottyp, row, "trv_profile_prottyp_set");
    profile_of(prof).prottyp(row + 1) = text_of(prottyp);
  });
}

void trv_profile_from_aln(void* prof, void* aln, void* libs, int* ierr)
{
  c_boundary("trv_profile_from_aln", ierr, [&] {
    aln_to_prof_module::aln_to_prof(profile_of(prof), *static_cast<const alignment*>(aln), profile_libs_of(libs));
  });
}

void trv_profile_to_aln(void* prof, void* aln, void* libs)
{
  // The value-returning boundary is used with a dummy 0 that is discarded, so the caller gets no
  // result from this routine.
  c_boundary_value("trv_profile_to_aln", 0, [&] {
    prof_to_aln_module::prof_to_aln(*static_cast<alignment*>(aln), profile_of(prof), profile_libs_of(libs));
    return 0;
  });
}

void trv_profile_scan(void* prof, void* pssmdb, void* libs, const char* list_file, float matrix_offset,
                      const char* entry_format, const char* rr_file, const float gap_penalties_1d[2],
                      float score_scale, float evalue_cutoff, const char* hit_file_prefix, int collect_statistics,
                      int write_hit_files, int write_scores, const char* scores_path, const char* weights_type,
                      int write_summary, const char* summary_path, float pair_score_offset, const char* score_type,
                      int* ierr)
{
  c_boundary("trv_profile_scan", ierr, [&] {
    profile& query = profile_of(prof);
    // The search settings are stored on the query profile before the scan, so they stay on it
    // after the call, even when the scan fails.
    store_search_settings(query, matrix_offset, gap_penalties_1d, text_of(rr_file));
    profile_profile_scan_module::scan_settings s;
    s.list_file = text_of(list_file);
    s.entry_format = text_of(entry_format);
    s.rr_file = text_of(rr_file);
    s.score_scale = score_scale;
    s.evalue_cutoff = evalue_cutoff;
    s.hit_file_prefix = text_of(hit_file_prefix);
    // Each int flag is treated as true for any non-zero value.
    s.collect_statistics = collect_statistics != 0;
    s.write_hit_files = write_hit_files != 0;
    s.write_scores = write_scores != 0;
    s.scores_path = text_of(scores_path);
    s.weights_type = text_of(weights_type);
    s.write_summary = write_summary != 0;
    s.summary_path = text_of(summary_path);
    s.pair_score_offset = pair_score_offset;
    s.score_type = text_of(score_type);
    profile_profile_scan_module::profile_profile_scan(query, s, *static_cast<pssmdbobj*>(pssmdb),
                                                      profile_libs_of(libs));
  });
}

void trv_profile_build(void* prof, void* database, void* libs, const float gap_penalties_1d[2], float matrix_offset,
                       const char* rr_file, int n_prof_iterations, float evalue_cutoff, float score_scale,
                       int check_zscore_fit, int write_scores, const char* scores_path, int insert_positions,
                       int collect_statistics, const char* weights_type, int write_pssm, const char* pssm_path,
                       int chains_per_window, int* ierr)
{
  c_boundary("trv_profile_build", ierr, [&] {
    profile& p = profile_of(prof);
    // Like the scan, the build first stores its search settings and iteration count on the
    // profile, where they stay after the call.
    store_search_settings(p, matrix_offset, gap_penalties_1d, text_of(rr_file));
    p.n_prof_iterations = n_prof_iterations;
    build_profile_module::build_settings s;
    s.rr_file = text_of(rr_file);
    s.evalue_cutoff = evalue_cutoff;
    s.score_scale = score_scale;
    s.check_zscore_fit = check_zscore_fit != 0;
    s.write_scores = write_scores != 0;
    s.scores_path = text_of(scores_path);
    s.insert_positions = insert_positions != 0;
    s.collect_statistics = collect_statistics != 0;
    s.weights_type = text_of(weights_type);
    s.write_pssm = write_pssm != 0;
    s.pssm_path = text_of(pssm_path);
    s.chains_per_window = chains_per_window;
    // The database handle must point to a sequence_db; it is cast without any check.
    build_profile_module::build_profile(p, *static_cast<trv::sequence_db*>(database), s, profile_libs_of(libs));
  });
}

void trv_pssmdb_make(void* libs, const char* list_file, const char* profile_format, const char* rr_file,
                     float matrix_offset, float score_scale, const char* output_file, const char* weights, int* ierr)
{
  c_boundary("trv_pssmdb_make", ierr, [&] {
    // No profile is involved in making the database; only the libraries handle is read.
    make_pssmdb_module::make_pssmdb(text_of(list_file), text_of(profile_format), text_of(rr_file), matrix_offset,
                                    score_scale, text_of(output_file), text_of(weights), profile_libs_of(libs));
  });
}

void trv_pssmdbobj_read(void* pssmdb, const char* filename, const char* format, int* ierr)
{
  c_boundary("trv_pssmdbobj_read", ierr, [&] {
    // The database record is filled in from the named file in the given format.
    read_pssmdb_module::read_pssmdb(text_of(filename), text_of(format), *static_cast<pssmdbobj*>(pssmdb));
  });
}

}  // extern "C"
