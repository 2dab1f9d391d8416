// Transparent compression: compressed input is uncompressed into a
// temporary plain copy before it is opened; output named with a
// compression suffix is written plain into a temporary file and compressed
// into its name at close.
//
// Input in gzip, bzip2 and xz form is uncompressed in the library (zlib,
// libbz2, liblzma) into the temporary copy, exactly as the program named
// in its row would do it: the same output, the same exit codes for damaged
// input, reported as that program's failure. The other forms, and gzip
// input that does not start as a gzip stream (compress or pack data), run
// the program. Output is always compressed by the programs.
//
// The programs (gzip, bzip2, 7za, xz) are started directly with an
// argument vector and their standard output redirected to a file the
// library opened, never through a shell, so file names are passed exactly
// as written. Temporary files are created uniquely in TARVESSE_TMPDIR, the
// system temporary directory or the current directory; when none can be
// created the preparation fails and no existing file is touched.
#pragma once

#include <tarvesse/file.h>

#include <string>
#include <string_view>

namespace trv {

// The library's own decoders of compressed input.
enum class built_in_decoder { none, gzip, bzip2, xz };

// One row of the table of compressed forms.
struct zipcmd {
  const char* suffix;
  const char* uncompress;  // program and options writing the plain content to standard output
  const char* compress;    // the same for the compressed content; null when not supported
  built_in_decoder decoder = built_in_decoder::none;  // does the uncompress program's work in the library
};

// The compressed forms, in the order they are tried.
inline constexpr zipcmd zipcmds[] = {
    {".Z", "gzip -d -c", "gzip -c"},
    {".gz", "gzip -d -c", "gzip -c", built_in_decoder::gzip},
    {".bz2", "bzip2 -d -c", "bzip2 -c", built_in_decoder::bzip2},
    {".7z", "7za -so x", nullptr},
    {".xz", "xz -d -c", "xz -c", built_in_decoder::xz},
};

// What a name stands for under a mode.
struct compressed_name {
  bool compressed = false;
  std::string plain_name;       // the name to open (a temporary file for compressed forms)
  std::string compressed_name;  // the compressed file (compressed forms only)
  const zipcmd* row = nullptr;  // its row of zipcmds (compressed forms only)
};

// Resolves an expanded `name` under `mode`. For a compressed form the
// plain name is `fixed_plain` when given (possibly empty), else a new empty
// temporary file (logs class 1 and throws when none can be created).
compressed_name resolve_compressed_name(std::string_view name, std::string_view mode, const char* fixed_plain);

// trv_file_prep: the prepared name; throws on failure (a temporary copy
// already made is removed again).
std::string prepare_file(std::string_view expanded_name, std::string_view mode, bool& compressed);
// Removes a temporary file of the preparation after a failure, silently:
// the failure that made it necessary has been reported already.
void remove_temporary_file(std::string_view path);

// trv_file_unprep; throws on failure.
void unprepare_file(std::string_view given_name, std::string_view prepared_name, std::string_view mode,
                    bool compressed);

}  // namespace trv
