// The file handle: opening by name or over callbacks, the stored-error
// protocol, closing (with the undoing of compression) and whole-buffer
// reads and writes.
#include "runtime/trv_file.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_compression.hpp"
#include "runtime/file_names.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/top_common.hpp"

#include <tarvesse/log.h>

#include <cerrno>
#include <cstring>

std::string_view trv_file::display_name() const
{
  return is_stream_handle() ? std::string_view("(filehandle)") : std::string_view(given_path);
}

namespace trv {
namespace {

// The system's text for an error number, with 9 (bad file descriptor)
// standing in when the system gave none.
const char* system_error_text(int system_errno) { return g_strerror(system_errno > 0 ? system_errno : EBADF); }

bool mode_is_valid(std::string_view mode) { return mode == "r" || mode == "rb" || mode == "w" || mode == "wb"; }

bool mode_is_read(std::string_view mode) { return !mode.empty() && mode[0] == 'r'; }

// Reading and appending: a plain file, created when missing, never
// truncated; offered to the numeric layer only.
constexpr std::string_view append_mode = "a+";

void check_mode(std::string_view mode, bool append_allowed)
{
  if (mode_is_valid(mode) || (append_allowed && mode == append_mode)) return;
  const std::string copy(mode);
  trv_logerror("check_mode", TRV_VALUE_ERROR, "Invalid file mode '%s': must be 'r' or 'w' (optionally with a 'b' suffix)",
               copy.c_str());
  fail();
}

void check_path_encoding(const std::string& path)
{
  if (g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return;
  trv_logerror("check_path_encoding", TRV_UNICODE_ERROR, "Path is not a valid UTF8 string: %s", path.c_str());
  fail();
}

// Warns when the first bytes of a text file show a word-processor format.
// The stream is moved back to the position saved at opening.
void check_text_format(trv_file& fh)
{
  unsigned char head[1024];
  const std::size_t n = std::fread(head, 1, sizeof head, fh.stream);
  std::clearerr(fh.stream);
  static constexpr unsigned char ole[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  const char* path = fh.prepared_path.c_str();
  if (n >= 1 && (head[0] == 255 || head[0] == 254))
    trv_logwarning("check_for_unicode",
                   "This file (%s) appears to be in Unicode format; Tarvesse will probably be unable to read it "
                   "correctly. To correct this, save it in plain text format (also termed \"ANSI encoding\" on "
                   "Windows systems).",
                   path);
  if (n >= 8 && std::memcmp(head, ole, 8) == 0)
    trv_logwarning("check_for_msoffice",
                   "This file (%s) appears to be in Microsoft Office format; Tarvesse will probably be unable to "
                   "read it correctly. To correct this, save it in plain text format (also termed \"ANSI "
                   "encoding\" on Windows systems).",
                   path);
  if (n >= 5 && std::memcmp(head, "{\\rtf", 5) == 0)
    trv_logwarning("check_for_rtf",
                   "This file (%s) appears to be in Rich Text Format; Tarvesse will probably be unable to read it "
                   "correctly. To correct this, save it in plain text format (also termed \"ANSI encoding\" on "
                   "Windows systems).",
                   path);
  std::fsetpos(fh.stream, fh.fpos.get());
}

// Opening steps 1-11; throws after logging. The record is released by the
// caller's unique_ptr on failure.
trv_file* open_file(std::string_view name, std::string_view mode, bool append_allowed)
{
  auto fh = std::unique_ptr<trv_file>(trv_file_new());
  check_mode(mode, append_allowed);
  const bool appending = mode == append_mode;
  fh->given_path.assign(name);
  fh->mode.assign(mode);
  const std::string expanded = expand_file_name(name);
  check_path_encoding(fh->given_path);
  // A compressed file cannot be appended to in place: the name is taken as
  // the plain file it names.
  fh->prepared_path = appending ? expanded : prepare_file(expanded, mode, fh->compressed);
  try {
    const std::string fsname = filesystem_name(fh->prepared_path);
    fh->stream = std::fopen(fsname.c_str(), appending ? "a+b" : mode[0] == 'r' ? "rb" : "wb");
    if (!fh->stream) {
      const int err = errno;
      trv_logerror("openf", TRV_IO_ERROR, "Cannot open file %s: %s", fh->prepared_path.c_str(), g_strerror(err));
      fail();
    }
  } catch (const Failure&) {
    // Nothing else will ever remove the temporary copy or output file.
    if (fh->compressed) remove_temporary_file(fh->prepared_path);
    throw;
  }
  fh->data = fh->stream;
  // Reading starts at the beginning on every platform (the C library leaves
  // the first read position of "a+" open).
  if (appending) std::rewind(fh->stream);
  fh->fpos = std::make_unique<std::fpos_t>();
  std::fgetpos(fh->stream, fh->fpos.get());
  // Written as a plain note, not through the message tables: the message
  // library itself is opened here before those tables exist.
  trv_lognote("openf___224_> Open           %s", fh->given_path.c_str());
  if (mode == "r") check_text_format(*fh);
  return fh.release();
}

// Reads up to n bytes in one request; returns the count, or -1 after a
// reported failure.
gssize read_from_file(trv_file& fh, void* buffer, gsize n)
{
  if (fh.is_stream_handle()) {
    int ierr = 0;
    const gsize count = fh.readfunc ? fh.readfunc(fh.data, static_cast<char*>(buffer), n, &ierr) : 0;
    return ierr ? -1 : static_cast<gssize>(count);
  }
  const std::size_t count = std::fread(buffer, 1, n, fh.stream);
  if (count < n && !std::feof(fh.stream)) {
    const int err = errno;
    trv_logerror("read_from_file", TRV_IO_ERROR, "Error encountered on file read: %s", system_error_text(err));
    return -1;
  }
  return static_cast<gssize>(count);
}

// Reports and clears a pending error; true when there was one.
bool check_errors(trv_file& fh)
{
  if (fh.error_code == 0) return false;
  if (fh.error_code != -1)
    trv_logerror("trv_file_check_errors", TRV_IO_ERROR, "File %s encountered an error: %s",
                 fh.prepared_path.c_str(), system_error_text(fh.error_code));
  fh.error_code = 0;
  return true;
}

// Closing steps 1-7; `failed` is the caller's flag in and out.
void close_file(trv_file* fh, bool& failed)
{
  if (!failed && check_errors(*fh)) failed = true;
  fh->fpos.reset();
  if (!fh->is_stream_handle()) {
    if (std::fclose(fh->stream) != 0 && !failed) {
      const int err = errno;
      trv_logerror("trv_file_close", TRV_IO_ERROR, "Cannot close file %s: %s", fh->prepared_path.c_str(),
                   g_strerror(err));
      failed = true;
    }
    fh->stream = nullptr;
    fh->data = nullptr;
    if (!failed) {
      if (flag_of([&] { unprepare_file(fh->given_path, fh->prepared_path, fh->mode, fh->compressed); }))
        failed = true;
    } else if (fh->compressed && mode_is_read(fh->mode)) {
      remove_temporary_file(fh->prepared_path);
    }
  }
  if (fh->line_cache->len > static_cast<gsize>(fh->last_line_start)) {
    const std::string name(fh->display_name());
    trv_logwarning("trv_file_close", "File: %s, Tarvesse read one additional line from this file into its cache.",
                   name.c_str());
  }
  if (fh->closefunc) fh->closefunc(fh->data);
  delete fh;
}

// The start of an exported function below that reports by its result:
// true after a null handle was refused (*ierr then 1 when given).
bool refused(const trv_file* fh, const char* routine, int* ierr)
{
  if (fh != nullptr) return false;
  c_boundary(routine, ierr, [&] { require_open_file(fh, routine); });
  return true;
}

}  // namespace

trv_file* trv_file_new() { return new trv_file(); }

bool convert_to_filesystem_name(std::string_view path, std::string& converted, std::string& reason)
{
  if (!g_getenv("G_FILENAME_ENCODING")) {
    if (g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
      converted.assign(path);
      return true;
    }
    reason = "Invalid byte sequence in conversion input";
    return false;
  }
  GError* err = nullptr;
  gsize written = 0;
  gchar* text = g_filename_from_utf8(path.data(), static_cast<gssize>(path.size()), nullptr, &written, &err);
  if (!text) {
    reason = err ? err->message : "unknown reason";
    g_clear_error(&err);
    return false;
  }
  converted.assign(text, written);
  g_free(text);
  return true;
}

std::string filesystem_name(std::string_view path)
{
  std::string converted;
  std::string reason;
  if (convert_to_filesystem_name(path, converted, reason)) return converted;
  const std::string shown(path);
  trv_logerror("convert_utf8_to_filesystem_name", TRV_UNICODE_ERROR, "Could not convert path %s: %s", shown.c_str(),
               reason.c_str());
  fail();
}

void store_error(trv_file& fh, int system_errno)
{
  if (fh.error_code == 0) fh.error_code = system_errno > 0 ? system_errno : EBADF;
}

trv_file* openf_(std::string_view name, std::string_view mode)
{
  return open_file(rtrim_blanks(name), rtrim_blanks(mode), true);
}

trv_file* openf_c_(const char* name, std::string_view mode)
{
  return open_file(name ? name : "", rtrim_blanks(mode), true);
}

void require_open_file(const trv_file* fh, const char* routine)
{
  if (fh != nullptr) [[likely]]
    return;
  constexpr int null_handle = 920;
  if (top_common::msg_level[null_handle - 1] != 0)
    io_routines::wrtmsg(null_handle, routine);
  else
    trv_logerror(routine, TRV_VALUE_ERROR, "No file is open: the file handle is null");
  fail();
}

void iserrorf_(trv_file* fh)
{
  if (check_errors(*fh)) fail();
}

void closef_(trv_file*& fh, int& ierr)
{
  trv_file_close(fh, &ierr);
  fh = nullptr;
}

void closef_(trv_file*& fh)
{
  int ierr = 0;
  closef_(fh, ierr);
  if (ierr) fail();
}

}  // namespace trv

using namespace trv;

extern "C" {

trv_file* trv_file_open(const char* name, const char* mode)
{
  return c_boundary_value<trv_file*>("trv_file_open", nullptr,
                                     [&] { return open_file(name ? name : "", mode ? mode : "", false); });
}

trv_file* trv_file_open_stream(trv_file_read_func read, trv_file_readline_func readline, trv_file_write_func write,
                               trv_file_close_func close, gpointer data)
{
  trv_file* fh = trv_file_new();
  fh->readfunc = read;
  fh->readlinefunc = readline;
  fh->writefunc = write;
  fh->closefunc = close;
  fh->data = data;
  return fh;
}

void trv_file_check_errors(trv_file* fh, int* ierr)
{
  if (refused(fh, "trv_file_check_errors", ierr)) return;
  const bool failed = check_errors(*fh);
  if (ierr) *ierr = failed ? 1 : 0;
}

void trv_file_clear_errors(trv_file* fh)
{
  if (refused(fh, "trv_file_clear_errors", nullptr)) return;
  fh->error_code = 0;
}

void trv_file_close(trv_file* fh, int* ierr)
{
  if (!fh) return;
  bool failed = ierr && *ierr != 0;
  try {
    close_file(fh, failed);
  } catch (...) {
    record_unexpected_exception("trv_file_close");
    failed = true;
  }
  if (ierr) *ierr = failed ? 1 : 0;
}

int trv_file_read_buffer(trv_file* fh, void* buffer, gsize size, int* ierr)
{
  if (refused(fh, "trv_file_read_buffer", ierr)) return 0;
  const gssize count = read_from_file(*fh, buffer, size);
  if (count >= 0 && static_cast<gsize>(count) != size) {
    trv_logerror("trv_file_read_buffer", TRV_IO_ERROR, "Unexpected end of file while trying to read buffer of size %ld",
                 static_cast<long>(size));
  }
  const bool ok = count >= 0 && static_cast<gsize>(count) == size;
  if (ierr) *ierr = ok ? 0 : 1;
  return ok ? 1 : 0;
}

int trv_file_write_buffer(trv_file* fh, const void* buffer, gsize length, int* ierr)
{
  if (refused(fh, "trv_file_write_buffer", ierr)) return 0;
  int failed = 0;
  if (length == 0) {
    // Nothing to write; the buffer may be null.
  } else if (fh->is_stream_handle()) {
    if (fh->writefunc) fh->writefunc(fh->data, static_cast<const char*>(buffer), length, &failed);
  } else if (std::fwrite(buffer, 1, length, fh->stream) != length) {
    const int err = errno;
    trv_logerror("trv_file_write_buffer", TRV_IO_ERROR, "Error encountered on file write: %s", system_error_text(err));
    failed = 1;
  }
  if (ierr) *ierr = failed ? 1 : 0;
  return failed ? 0 : 1;
}

int trv_file_read_contents(trv_file* fh, char** text, gsize* length)
{
  if (refused(fh, "trv_file_read_contents", nullptr)) return 0;
  GString* contents = g_string_sized_new(2048);
  char chunk[2048];
  gssize count;
  while ((count = read_from_file(*fh, chunk, sizeof chunk)) > 0) g_string_append_len(contents, chunk, count);
  if (count < 0) {
    g_string_free(contents, TRUE);
    return 0;
  }
  if (length) *length = contents->len;
  if (text) {
    *text = g_string_free(contents, FALSE);
  } else {
    g_string_free(contents, TRUE);
  }
  return 1;
}

}  // extern "C"
