// The file handle: one record per open file, over a real file or over the
// five callbacks of a caller's file-like object.
//
// Opening by name expands it, prepares compressed forms (file_compression),
// converts it to the file-system encoding and opens the stream in binary
// form, so that the line readers (file_lines) see every line-end character.
// Errors of writes and positioning are stored in the handle and reported
// when it is checked or closed. The exported C functions are declared in
// <tarvesse/file.h>; this header adds the record and the numeric-layer
// procedures, which report failure by throwing trv::Failure after the
// message has been logged.
#pragma once

#include <tarvesse/file.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// Fields in their documented order. A new record has every field zero or
// null and an empty line cache. The handle owns the paths, the mode, the
// position object and the line cache; `data` belongs to the caller and is
// released only through `closefunc`.
struct trv_file {
  std::FILE* stream = nullptr;                     // null for a stream handle
  trv_file_read_func readfunc = nullptr;           // null for a real file
  trv_file_readline_func readlinefunc = nullptr;   // null for a real file
  trv_file_write_func writefunc = nullptr;         // null for a real file
  trv_file_close_func closefunc = nullptr;         // null for a real file
  gpointer data = nullptr;                         // the stream itself for a real file
  std::unique_ptr<std::fpos_t> fpos;               // position saved at open and by each fixed-buffer read
  std::string given_path;                          // as passed; empty for a stream handle
  std::string prepared_path;                       // really opened; empty for a stream handle
  std::string mode;                                // empty for a stream handle
  std::int32_t error_code = 0;                     // 0 none, >0 errno of the first failure, -1 callback failure
  std::int32_t line_number = 0;
  std::int32_t truncation_warnings = 0;
  bool partly_read = false;                        // the next fixed-buffer read continues the same line
  bool truncated = false;                          // the last fixed-buffer read dropped characters
  bool compressed = false;                         // prepared from or for a compressed form
  GString* line_cache = g_string_new(nullptr);     // last line from the readline callback
  std::int32_t last_line_start = 0;                // where the next fixed-buffer read begins in the cache
  std::int32_t prev_last_line_start = 0;           // where the last fixed-buffer read began

  trv_file() = default;
  trv_file(const trv_file&) = delete;
  trv_file& operator=(const trv_file&) = delete;
  ~trv_file() { g_string_free(line_cache, TRUE); }

  bool is_stream_handle() const { return stream == nullptr; }
  // The given path for messages, or "(filehandle)" for a stream handle.
  std::string_view display_name() const;
};

namespace trv {

// A new empty record.
trv_file* trv_file_new();

// Opens `name` (trailing blanks removed) in `mode`; throws on failure.
// Besides the four modes of trv_file_open, the numeric layer may open a
// plain file in "a+": reading from the start and writing at the end, a
// missing file created, an existing one never truncated, no compressed
// forms (a name ending in ".gz" is that plain file).
trv_file* openf_(std::string_view name, std::string_view mode);
// As openf_ with a name that is already a C string (null reads as "").
trv_file* openf_c_(const char* name, std::string_view mode);
// The check of every exported function that takes an open handle, run
// before anything else is touched: a null handle (what trv_file_open gives
// for a file it cannot open) is refused with message 920 (ValueError) under
// `routine` and a failure. Before start-up has loaded the message library
// the same refusal is logged with the file layer's own error text.
void require_open_file(const trv_file* fh, const char* routine);
// Reports and clears a pending error of the handle; throws when there was one.
void iserrorf_(trv_file* fh);
// Closes the handle with the caller's flag in and out (see trv_file_close)
// and sets the handle variable to null. Never throws.
void closef_(trv_file*& fh, int& ierr);
// Closes the handle after success; throws when the close itself failed.
void closef_(trv_file*& fh);

// Stores the first failure of a write or positioning operation: the
// system's error number (9 when it gave none); later failures are dropped.
void store_error(trv_file& fh, int system_errno);

// Converts a UTF-8 path to the file-system encoding (only when
// G_FILENAME_ENCODING is set; otherwise the path must be valid UTF-8 and
// is kept). On failure returns false with the reason, logging nothing.
bool convert_to_filesystem_name(std::string_view path, std::string& converted, std::string& reason);
// The same; logs class 12 and throws on failure.
std::string filesystem_name(std::string_view path);

// Owns an open handle. A handle still owned at destruction (an exception is
// passing) is closed as after a failure: no error check, no compressed
// output, the temporary input copy removed.
class OpenFile {
public:
  OpenFile(std::string_view name, std::string_view mode) : fh_(openf_(name, mode)) {}
  ~OpenFile()
  {
    int ierr = 1;
    if (fh_) closef_(fh_, ierr);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  trv_file* get() const { return fh_; }
  operator trv_file*() const { return fh_; }  // NOLINT: the handle is what every reader takes
  // Closes after success; throws when the close failed.
  void close() { closef_(fh_); }

private:
  trv_file* fh_;
};

}  // namespace trv
