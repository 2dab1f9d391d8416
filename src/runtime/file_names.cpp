// File names: expansion of references, existence, removal, extension
// edits and path helpers.
#include "runtime/file_names.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_compression.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/libs_c.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace trv {
namespace {

// Position of `needle` in `text` at or after `from`, or npos.
std::size_t find_from(const GString* text, std::string_view needle, std::size_t from)
{
  return std::string_view(text->str, text->len).find(needle, from);
}

// One environment step from scan position `from`: replaces the first
// "${NAME}" (or, failing that, "$(NAME)") reference by the variable's
// value. Returns the position after the inserted value, or npos when there
// is no reference left.
std::size_t expand_one_reference(GString* text, std::size_t from)
{
  // The "${" form is tried first; it falls back to the "$(" form when "${" or "}" is missing, or
  // when the first "}" after `from` comes before the "${".
  constexpr auto npos = std::string_view::npos;
  std::size_t open = find_from(text, "${", from);
  std::size_t close = find_from(text, "}", from);
  if (open == npos || close == npos || close <= open) {
    open = find_from(text, "$(", from);
    close = find_from(text, ")", from);
  }
  // Returning npos ends the loop in expand_file_name, so any text after an unmatched opener is
  // left as it stands.
  if (open == npos || close == npos || close <= open + 1) return npos;
  // The name lies between the two-character opener and the closing bracket; for "${HOME}/x", open
  // is 0 and close is 6, which gives the four characters "HOME".
  const std::string variable(text->str + open + 2, close - open - 2);
  const char* value = g_getenv(variable.c_str());
  // Removes the whole reference including its closing bracket: close + 1 - open characters, which
  // is 7 for "${HOME}".
  g_string_erase(text, static_cast<gssize>(open), static_cast<gssize>(close + 1 - open));
  if (!value) value = "";
  g_string_insert(text, static_cast<gssize>(open), value);
  // The next scan starts after the inserted value, so a value that itself contains "${...}" is
  // never expanded; a value "/h" inserted at 0 resumes at 2.
  return open + std::strlen(value);
}

}  // namespace

std::string expand_file_name(std::string_view name)
{
  GString* text = g_string_new_len(name.data(), static_cast<gssize>(name.size()));
  // The fixed LIB and JOB names are replaced first, in both bracket forms, so the environment loop
  // below never looks them up as variables.
  dstr_strsubg(text, "${LIB}", trv_libdir_get());
  dstr_strsubg(text, "$(LIB)", trv_libdir_get());
  dstr_strsubg(text, "${JOB}", trv_jobname_get());
  dstr_strsubg(text, "$(JOB)", trv_jobname_get());
  // Each call resumes where the last one stopped; the loop ends when expand_one_reference finds no
  // further reference.
  for (std::size_t from = 0; (from = expand_one_reference(text, from)) != std::string_view::npos;) {
  }
  std::string result(text->str, text->len);
  g_string_free(text, TRUE);
  return result;
}

std::string expand_filename_(std::string_view name) { return expand_file_name(name); }

bool expanded_name_exists(std::string_view name)
{
  std::string fsname;
  // A name that cannot be converted to the file-system name clears the recorded error and counts
  // as absent instead of failing.
  if (flag_of([&] { fsname = filesystem_name(name); })) {
    trv_error_clear();
    return false;
  }
  struct stat st;
  // stat succeeds for any kind of entry, directories included.
  return ::stat(fsname.c_str(), &st) == 0;
}

void remove_expanded_file(std::string_view name, std::string_view shown_name)
{
  const std::string fsname = filesystem_name(name);
  if (std::remove(fsname.c_str()) == 0) return;
  // errno is saved before logging, which could change it.
  const int err = errno;
  const std::string shown(shown_name);
  // Logs the name as the caller wrote it (`shown_name`), not the expanded one.
  trv_logerror("trv_file_delete", TRV_TARVESSE_ERROR, "Cannot delete file %s: %s", shown.c_str(), g_strerror(err));
  fail();
}

bool trv_file_exists_z_(const char* name) { return trv_file_exists_z(name); }

int delete_file_(std::string_view name)
{
  const std::string copy(name);
  int status = 0;
  // trv_file_delete sets `status` through its C boundary; it stays 0 when the removal succeeds.
  trv_file_delete(copy.c_str(), &status);
  return status;
}

char* edit_file_extension_(const char* atom_file, const char* found_file, std::string_view old_ext,
                           std::string_view new_ext, bool keep_here)
{
  old_ext = rtrim_blanks(old_ext);
  new_ext = rtrim_blanks(new_ext);
  std::string name = atom_file ? atom_file : "";
  // With atom "1abc.pdb", old ".pdb" and new ".ent" the result is "1abc.ent"; "1abc.ent" is kept
  // as it is, and "1abc" becomes "1abc.ent". An empty `new_ext` always matches, so the name is
  // left unchanged.
  if (!name.ends_with(new_ext)) {
    if (!old_ext.empty() && name.ends_with(old_ext)) name.resize(name.size() - old_ext.size());
    name.append(new_ext);
  }
  // Every return is a GLib-allocated string that the caller frees with g_free.
  if (keep_here || !found_file || !*found_file) return g_strdup(name.c_str());
  // With found "/data/x/1abc.pdb" this yields "/data/x/1abc.ent"; a found name without "/" gives
  // dirname ".".
  gchar* dir = g_path_get_dirname(found_file);
  GString* path = g_string_new(dir);
  g_free(dir);
  dstr_append_path(path, name);
  return g_string_free(path, FALSE);
}

std::string_view rootfn_(const char* path)
{
  const std::string_view text = path ? path : "";
  const std::size_t slash = text.rfind('/');
  // The view points into `path`, so it is valid only while that string is. "/a/b.pdb" gives
  // "b.pdb", and a trailing "/" gives an empty view.
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

void dstr_append_path(GString* path, std::string_view component)
{
  // No separator is added to an empty string, so "" + "x" is "x"; an empty component added to
  // "dir" leaves "dir/".
  if (path->len > 0 && path->str[path->len - 1] != '/') g_string_append_c(path, '/');
  g_string_append_len(path, component.data(), static_cast<gssize>(component.size()));
}

void dstr_strsubg(GString* text, std::string_view pattern, const char* replacement)
{
  // An empty pattern would match at every position and never advance.
  if (pattern.empty()) return;
  const std::string_view insert = replacement ? replacement : "";
  std::size_t from = 0;
  while (from < text->len) {
    const std::size_t at = find_from(text, pattern, from);
    if (at == std::string_view::npos) break;
    g_string_erase(text, static_cast<gssize>(at), static_cast<gssize>(pattern.size()));
    g_string_insert_len(text, static_cast<gssize>(at), insert.data(), static_cast<gssize>(insert.size()));
    // Scanning resumes after the inserted text, so a replacement that contains the pattern is not
    // replaced again and the loop ends.
    from = at + insert.size();
  }
}

}  // namespace trv

using namespace trv;

extern "C" {

char* trv_file_expand(const char* name)
{
  // Yields null when expansion fails; otherwise a new string for the caller to free with g_free.
  return c_boundary_value<char*>("trv_file_expand", nullptr,
                                 [&] { return g_strdup(expand_file_name(name ? name : "").c_str()); });
}

gboolean trv_file_exists(const char* name)
{
  return c_boundary_value<gboolean>("trv_file_exists", FALSE, [&]() -> gboolean {
    return expanded_name_exists(expand_file_name(name ? name : "")) ? TRUE : FALSE;
  });
}

void trv_inquire(const char* name, int* exists)
{
  // A null `exists` is ignored; otherwise it receives 1 or 0.
  if (exists) *exists = trv_file_exists(name) ? 1 : 0;
}

gboolean trv_file_exists_z(const char* name)
{
  if (trv_file_exists(name)) return TRUE;
  return c_boundary_value<gboolean>("trv_file_exists_z", FALSE, [&]() -> gboolean {
    // When the plain name is absent, a compressed form of the expanded name is looked for in read
    // mode.
    return resolve_compressed_name(expand_file_name(name ? name : ""), "r", "").compressed ? TRUE : FALSE;
  });
}

void trv_file_delete(const char* name, int* status)
{
  const char* given = name ? name : "";
  // The unexpanded name is passed on as the name shown in the failure log.
  trv::c_boundary("trv_file_delete", status, [&] { remove_expanded_file(expand_file_name(given), given); });
}

}  // extern "C"
