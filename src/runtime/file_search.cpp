// Search for structure files through directories, PDB-style
// subdirectories, extensions, compression suffixes and the "pdb" prefix.
#include "runtime/file_search.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_names.hpp"

#include <tarvesse/log.h>

#include <string>
#include <string_view>
#include <vector>

namespace trv {
namespace {

// The subdirectories tried for a name: none, then the two characters at
// p-3 and p-2 for the first position p >= 3 that holds "." or is the end.
std::vector<std::string> subdirectories(std::string_view name)
{
  // The first entry "" tries each directory itself. For "pdb1abc.ent" the first "." at or after
  // index 3 is at 7, which adds "ab"; "1abc" has no dot, so the end (p = 4) also gives "ab". Names
  // shorter than 3 get no subdirectory.
  std::vector<std::string> subdirs{""};
  for (std::size_t p = 3; p <= name.size(); ++p) {
    if (p == name.size() || name[p] == '.') {
      subdirs.emplace_back(name.substr(p - 3, 2));
      break;
    }
  }
  return subdirs;
}

// Every directory, subdirectory and extension in order; the first
// candidate that exists (possibly compressed) is returned as built.
char* search(std::string_view name, const std::vector<std::string>& subdirs, char* const* dirs, char* const* exts)
{
  // A null directory or extension list finds nothing.
  if (!dirs || !exts) return nullptr;
  // Directories are the outer loop, so any match in an earlier directory wins over every candidate
  // in a later one.
  for (char* const* dir = dirs; *dir; ++dir) {
    for (const std::string& sub : subdirs) {
      for (char* const* ext = exts; *ext; ++ext) {
        GString* path = g_string_new(*dir);
        // An empty subdirectory adds only "/", so "dir" + "" + "1abc" + ".ent" gives
        // "dir/1abc.ent".
        dstr_append_path(path, sub);
        dstr_append_path(path, name);
        g_string_append(path, *ext);
        // The check expands the candidate and also accepts a compressed copy, but the path
        // returned is the candidate as built.
        if (trv_file_exists_z(path->str)) return g_string_free(path, FALSE);
        g_string_free(path, TRUE);
      }
    }
  }
  return nullptr;
}

// Colon-joined list for the not-found log; a null list gives "".
std::string joined(char* const* list)
{
  if (!list) return "";
  gchar* text = g_strjoinv(":", const_cast<gchar**>(list));
  std::string result(text);
  g_free(text);
  return result;
}

}  // namespace

void pdbnam_(char* const* dirs, const char* name, char*& result)
{
  // The previous `result` is released first, so it must be null or GLib-allocated. On failure
  // `result` is left null before fail() throws.
  g_free(result);
  int ierr = 0;
  result = trv_pdb_filename_get(name, dirs, &ierr);
  if (ierr) fail();
}

}  // namespace trv

using namespace trv;

extern "C" {

char* trv_file_exists_z_path(const char* name, char* const* dirs, char* const* exts)
{
  const std::string_view given = name ? name : "";
  // A name that already exists as given is returned as a copy without searching.
  if (trv_file_exists_z(name)) return g_strdup(name);
  return c_boundary_value<char*>("trv_file_exists_z_path", nullptr, [&]() -> char* {
    const std::vector<std::string> subdirs = subdirectories(given);
    if (char* found = search(given, subdirs, dirs, exts)) return found;
    // The prefixed pass reuses the subdirectories derived from the unprefixed name, so "1abc" is
    // looked for as "pdb1abc" under "ab".
    return search("pdb" + std::string(given), subdirs, dirs, exts);
  });
}

char* trv_fullfn(const char* name, char* const* dirs, char* const* exts, int* ierr)
{
  char* found = trv_file_exists_z_path(name, dirs, exts);
  if (!found) {
    trv_logerror("trv_fullfn", TRV_IO_ERROR,
                 "File not found: %s\n              Directories: %s\n              Extensions : %s\n"
                 "              Prefixes   : nothing, pdb",
                 name ? name : "", joined(dirs).c_str(), joined(exts).c_str());
  }
  // `ierr` is 0 when found and 1 when not; the returned string is the caller's to free.
  if (ierr) *ierr = found ? 0 : 1;
  return found;
}

char* trv_pdb_filename_get(const char* name, char* const* dirs, int* ierr)
{
  // Uses the shared structure_file_extensions list instead of a caller's list; the cast only
  // matches the parameter type.
  char* const* exts = const_cast<char* const*>(structure_file_extensions);
  char* found = trv_file_exists_z_path(name, dirs, exts);
  if (!found) {
    trv_logerror("pdbnam", TRV_IO_ERROR,
                 "Filename for PDB code not found: %s\n              Directories: %s\n              Extensions : %s\n"
                 "              (Also tried prepending 'pdb', looking for .Z, .gz, .bz2, .7z, .xz,\n"
                 "              and trying PDB-style subdirectories - e.g. ab for pdb1abc.ent)",
                 name ? name : "", joined(dirs).c_str(), joined(exts).c_str());
  }
  if (ierr) *ierr = found ? 0 : 1;
  return found;
}

}  // extern "C"
