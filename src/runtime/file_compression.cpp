// Transparent compression: resolution of compressed names, temporary
// files, uncompressing at open and compressing at close.
#include "runtime/file_compression.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_names.hpp"
#include "runtime/system_services.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace trv {
namespace {

bool mode_is_write(std::string_view mode) { return mode == "w" || mode == "wb"; }

// Creates a new, uniquely named, empty file for the last component of
// `name` in the first of TARVESSE_TMPDIR (when set; empty means the current
// directory), the system temporary directory and the current directory
// where that can be done. Logs class 1 and throws when none can. The file
// is created under its name in the file-system encoding, the name that
// opening, the programs and removal use; the UTF-8 name is returned.
std::string make_temporary_file(std::string_view name)
{
  const std::string component(rootfn_(std::string(name).c_str()));
  std::vector<std::string> dirs;
  if (const char* tmpdir = g_getenv("TARVESSE_TMPDIR")) dirs.emplace_back(tmpdir);
  dirs.emplace_back(g_get_tmp_dir());
  dirs.emplace_back("");
  int last_errno = 0;
  for (const std::string& dir : dirs) {
    GString* path = g_string_new(dir.c_str());
    dstr_append_path(path, component + ".XXXXXX");
    std::string result(path->str, path->len);
    g_string_free(path, TRUE);
    std::string fsname = filesystem_name(result);
    const int fd = ::mkstemp(fsname.data());
    if (fd >= 0) {
      ::close(fd);
      // mkstemp replaced the final "XXXXXX" by six ASCII characters.
      result.replace(result.size() - 6, 6, fsname.substr(fsname.size() - 6));
      return result;
    }
    last_errno = errno;
  }
  const std::string shown(name);
  trv_logerror("trv_file_prep", TRV_IO_ERROR, "Cannot create a temporary file for %s: %s", shown.c_str(),
               g_strerror(last_errno));
  fail();
}

// The argument vector of a command text of zipcmds followed by a file name
// in the file-system encoding. A relative name that begins with "-" is
// passed as "./-..." so that the program cannot take it for an option.
std::vector<std::string> command_arguments(const char* command, std::string_view file)
{
  std::vector<std::string> argv;
  gchar** words = g_strsplit(command, " ", -1);
  for (gchar** w = words; *w; ++w) argv.emplace_back(*w);
  g_strfreev(words);
  const std::string fsname = filesystem_name(file);
  argv.emplace_back(!fsname.empty() && fsname[0] == '-' ? "./" + fsname : fsname);
  return argv;
}

std::string command_text(const char* command, std::string_view file)
{
  std::string text(command);
  text += ' ';
  text.append(file);
  return text;
}

void fill_from_row(compressed_name& result, const zipcmd& row, std::string_view compressed, std::string_view plain_base,
                   const char* fixed_plain)
{
  result.compressed = true;
  result.row = &row;
  result.compressed_name.assign(compressed);
  result.plain_name = fixed_plain ? std::string(fixed_plain) : make_temporary_file(plain_base);
}

}  // namespace

compressed_name resolve_compressed_name(std::string_view name, std::string_view mode, const char* fixed_plain)
{
  compressed_name result;
  const bool writing = mode_is_write(mode);
  const bool exists = !writing && expanded_name_exists(name);
  if (writing || exists) {
    for (const zipcmd& row : zipcmds) {
      const std::string_view suffix = row.suffix;
      if (name.size() > suffix.size() && name.ends_with(suffix)) {
        fill_from_row(result, row, name, name.substr(0, name.size() - suffix.size()), fixed_plain);
        return result;
      }
    }
  }
  if (!writing && !exists) {
    for (const zipcmd& row : zipcmds) {
      std::string candidate(name);
      candidate += row.suffix;
      if (expanded_name_exists(candidate)) {
        fill_from_row(result, row, candidate, name, fixed_plain);
        return result;
      }
    }
  }
  result.plain_name.assign(name);
  return result;
}

std::string prepare_file(std::string_view expanded_name, std::string_view mode, bool& compressed)
{
  compressed_name r = resolve_compressed_name(expanded_name, mode, nullptr);
  compressed = r.compressed;
  if (r.compressed && !mode_is_write(mode) && expanded_name_exists(r.compressed_name)) {
    if (!r.row->uncompress) {
      trv_logerror("trv_file_prep", TRV_NOT_IMPLEMENTED_ERROR, "Cannot currently uncompress %s: format not supported",
                   r.compressed_name.c_str());
      remove_temporary_file(r.plain_name);
      fail();
    }
    const std::string display = command_text(r.row->uncompress, r.compressed_name);
    trv_lognote("Uncompressing compressed file with system command:\n%s > %s", display.c_str(), r.plain_name.c_str());
    const int failed = flag_of([&] {
      if (run_program(command_arguments(r.row->uncompress, r.compressed_name), r.plain_name, display) != 0) fail();
    });
    if (failed) {
      remove_temporary_file(r.plain_name);
      fail();
    }
  }
  return r.plain_name;
}

void remove_temporary_file(std::string_view path)
{
  std::string fsname;
  std::string reason;
  if (convert_to_filesystem_name(path, fsname, reason)) std::remove(fsname.c_str());
}

void unprepare_file(std::string_view given_name, std::string_view prepared_name, std::string_view mode,
                    bool compressed)
{
  if (!compressed) return;
  const std::string prepared(prepared_name);
  if (!mode.empty() && mode[0] == 'r') {
    remove_expanded_file(prepared, prepared);
    return;
  }
  const compressed_name r = resolve_compressed_name(expand_file_name(given_name), mode, prepared.c_str());
  if (!expanded_name_exists(r.plain_name)) return;
  if (!r.row || !r.row->compress) {
    trv_logerror("trv_file_unprep", TRV_NOT_IMPLEMENTED_ERROR, "Cannot currently compress %s: format not supported",
                 r.compressed_name.c_str());
    fail();
  }
  if (mode_is_write(mode) && expanded_name_exists(r.compressed_name))
    remove_expanded_file(r.compressed_name, r.compressed_name);
  const std::string display = command_text(r.row->compress, r.plain_name);
  trv_lognote("Compressing file with system command:\n%s > %s", display.c_str(), r.compressed_name.c_str());
  if (run_program(command_arguments(r.row->compress, r.plain_name), r.compressed_name, display) != 0) fail();
  remove_expanded_file(r.plain_name, r.plain_name);
}

}  // namespace trv

using namespace trv;

extern "C" {

char* trv_file_prep(const char* expanded_name, const char* mode, gboolean* compressed, int* ierr)
{
  char* result = nullptr;
  bool is_compressed = false;
  c_boundary("trv_file_prep", ierr, [&] {
    result = g_strdup(prepare_file(expanded_name ? expanded_name : "", mode ? mode : "", is_compressed).c_str());
  });
  if (compressed) *compressed = is_compressed ? TRUE : FALSE;
  return result;
}

void trv_file_unprep(const char* given_name, const char* prepared_name, const char* mode, gboolean compressed,
                     int* ierr)
{
  c_boundary("trv_file_unprep", ierr, [&] {
    unprepare_file(given_name ? given_name : "", prepared_name ? prepared_name : "", mode ? mode : "",
                   compressed != FALSE);
  });
}

}  // extern "C"
