// Transparent compression: resolution of compressed names, temporary
// files, uncompressing at open and compressing at close.
#include "runtime/file_compression.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_names.hpp"
#include "runtime/system_services.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// Exit codes of the programs the built-in decoders stand in for.
constexpr int decoder_error = 1;          // gzip, bzip2, xz: unreadable or damaged input, write errors
constexpr int gzip_trailing_garbage = 2;  // gzip: data after the last member that is not a member
constexpr int bzip2_damaged = 2;          // bzip2: damaged or cut compressed data
// A decoder's answer that the input is not its own: the program decides.
constexpr int not_this_form = -1;

constexpr std::size_t decoded_chunk = std::size_t{1} << 16;

// The input and output buffers of the decoders, kept for the thread: taking
// and returning them at each file made the allocator give the memory back
// to the system and fault it in again, which cost more than decoding a
// small file.
struct decoder_buffers {
  std::vector<unsigned char> in = std::vector<unsigned char>(decoded_chunk);
  std::vector<unsigned char> out = std::vector<unsigned char>(decoded_chunk);
};

decoder_buffers& thread_decoder_buffers()
{
  thread_local decoder_buffers buffers;
  return buffers;
}

// The compressed file, read in pieces (mapping it would cost more than
// reading for the small files most inputs are).
class compressed_input {
 public:
  compressed_input(int fd, std::vector<unsigned char>& buffer) : fd_(fd), buffer_(buffer) {}
  // Makes at least `n` (<= the buffer size) bytes available, or all that
  // is left; false on a read error.
  bool fill(std::size_t n)
  {
    if (end_ - begin_ >= n || at_end_) return true;
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
    while (end_ < n && !at_end_) {
      const ssize_t r = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) at_end_ = true;
      end_ += static_cast<std::size_t>(r);
    }
    return true;
  }
  unsigned char* data() { return buffer_.data() + begin_; }
  std::size_t size() const { return end_ - begin_; }
  void consume(std::size_t n) { begin_ += n; }
  bool at_end() const { return at_end_ && begin_ == end_; }

 private:
  int fd_;
  std::vector<unsigned char>& buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool at_end_ = false;
};

// Writes all `n` bytes to `fd`.
bool write_decoded(int fd, const unsigned char* data, std::size_t n)
{
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Whether the rest of the input is zero bytes only; false on a read error.
bool rest_is_zeros(compressed_input& in)
{
  for (;;) {
    if (!in.fill(1)) return false;
    if (in.size() == 0) return true;
    const unsigned char* p = in.data();
    if (std::any_of(p, p + in.size(), [](unsigned char b) { return b != 0; })) return false;
    in.consume(in.size());
  }
}

// gzip -d: members one after the other; zero bytes after the last member
// are ignored, anything else after it is gzip's "trailing garbage" warning.
// The input begins as a gzip member.
int gunzip_into(compressed_input& in, int fd)
{
  std::vector<unsigned char>& out = thread_decoder_buffers().out;
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return decoder_error;
  int code = 0;
  for (;;) {
    if (!in.fill(1)) {
      code = decoder_error;
      break;
    }
    const std::size_t fed = in.size();
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(fed);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int ret = inflate(&zs, Z_NO_FLUSH);
    in.consume(fed - zs.avail_in);
    if (!write_decoded(fd, out.data(), out.size() - zs.avail_out)) {
      code = decoder_error;
      break;
    }
    if (ret == Z_OK) continue;
    if (ret != Z_STREAM_END) {  // damaged, or cut short (no progress at the end of the input)
      code = decoder_error;
      break;
    }
    if (!in.fill(2)) {
      code = decoder_error;
      break;
    }
    if (in.size() >= 2 && in.data()[0] == 0x1f && in.data()[1] == 0x8b) {
      inflateReset(&zs);
      continue;
    }
    if (!rest_is_zeros(in)) code = gzip_trailing_garbage;
    break;
  }
  inflateEnd(&zs);
  return code;
}

// bzip2 -d: streams one after the other; after the first, input that does
// not begin as a stream is ignored, as the program does.
int bunzip2_into(compressed_input& in, int fd)
{
  std::vector<unsigned char>& out = thread_decoder_buffers().out;
  bz_stream bs{};
  if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return decoder_error;
  bool later_stream = false;
  int code = 0;
  for (;;) {
    if (!in.fill(1)) {
      code = decoder_error;
      break;
    }
    const std::size_t fed = in.size();
    bs.next_in = reinterpret_cast<char*>(in.data());
    bs.avail_in = static_cast<unsigned>(fed);
    bs.next_out = reinterpret_cast<char*>(out.data());
    bs.avail_out = static_cast<unsigned>(out.size());
    const int ret = BZ2_bzDecompress(&bs);
    in.consume(fed - bs.avail_in);
    const std::size_t produced = out.size() - bs.avail_out;
    if (!write_decoded(fd, out.data(), produced)) {
      code = decoder_error;
      break;
    }
    if (ret == BZ_OK) {
      if (fed == 0 && produced == 0) {  // the input ends inside a stream
        code = bzip2_damaged;
        break;
      }
      continue;
    }
    if (ret == BZ_DATA_ERROR_MAGIC && later_stream) break;
    if (ret != BZ_STREAM_END) {
      code = ret == BZ_MEM_ERROR ? decoder_error : bzip2_damaged;
      break;
    }
    if (!in.fill(1)) {
      code = decoder_error;
      break;
    }
    if (in.at_end()) break;
    BZ2_bzDecompressEnd(&bs);
    bs = bz_stream{};
    if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return decoder_error;
    later_stream = true;
  }
  BZ2_bzDecompressEnd(&bs);
  return code;
}

// xz -d: .xz streams (with their padding) one after the other, or one
// .lzma stream.
int unxz_into(compressed_input& in, int fd)
{
  std::vector<unsigned char>& out = thread_decoder_buffers().out;
  lzma_stream xs = LZMA_STREAM_INIT;
  // A header may name a dictionary of up to 4 GiB, which the decoder would
  // reserve before reading any data; the largest presets use 64 MiB, so a
  // file that needs more than 1 GiB fails as damaged input.
  constexpr std::uint64_t xz_memory_limit = std::uint64_t{1} << 30;
  if (lzma_auto_decoder(&xs, xz_memory_limit, LZMA_CONCATENATED) != LZMA_OK) return decoder_error;
  int code = 0;
  for (;;) {
    if (!in.fill(1)) {
      code = decoder_error;
      break;
    }
    const std::size_t fed = in.size();
    xs.next_in = in.data();
    xs.avail_in = fed;
    xs.next_out = out.data();
    xs.avail_out = out.size();
    const lzma_ret ret = lzma_code(&xs, in.at_end() || fed == 0 ? LZMA_FINISH : LZMA_RUN);
    in.consume(fed - xs.avail_in);
    if (!write_decoded(fd, out.data(), out.size() - xs.avail_out)) {
      code = decoder_error;
      break;
    }
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) {
      code = decoder_error;
      break;
    }
  }
  lzma_end(&xs);
  return code;
}

// Uncompresses `compressed` into `plain` in the library, for a row with a
// built-in decoder. Returns 0, the exit status the row's program would have
// given (reported as its failure under `display`), or not_this_form.
int decode_in_library(const zipcmd& row, const std::string& compressed, const std::string& plain,
                      std::string_view display)
{
  std::string in_name, out_name;
  if (flag_of([&] {
        in_name = filesystem_name(compressed);
        out_name = filesystem_name(plain);
      })) {
    return decoder_error;
  }
  const int in_fd = ::open(in_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) return report_failed_command(decoder_error, display);
  compressed_input in(in_fd, thread_decoder_buffers().in);
  // What does not begin as a gzip member may still be compress or pack
  // data, which only the program reads.
  if (row.decoder == built_in_decoder::gzip &&
      (!in.fill(2) || in.size() < 2 || in.data()[0] != 0x1f || in.data()[1] != 0x8b)) {
    ::close(in_fd);
    return not_this_form;
  }
  // The copy is new and empty: opening it without O_TRUNC spares a file
  // system that allocates a truncated file's blocks at its close (ext4)
  // writing the copy out, which made removing it cost milliseconds.
  int fd = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  int err = errno;
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    err = errno;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    ::close(in_fd);
    trv_logerror("trv_system", TRV_IO_ERROR, "Cannot open file %s: %s", plain.c_str(), g_strerror(err));
    return 1;
  }
  int code = decoder_error;
  switch (row.decoder) {
    case built_in_decoder::gzip: code = gunzip_into(in, fd); break;
    case built_in_decoder::bzip2: code = bunzip2_into(in, fd); break;
    case built_in_decoder::xz: code = unxz_into(in, fd); break;
    case built_in_decoder::none: break;
  }
  if (::close(fd) != 0 && code == 0) code = decoder_error;
  ::close(in_fd);
  return code > 0 ? report_failed_command(code, display) : code;
}

// Uncompresses `compressed` into the file `plain` as the row's program
// does; returns its exit status (nonzero reported).
int uncompress_file(const zipcmd& row, const std::string& compressed, const std::string& plain,
                    std::string_view display)
{
  if (row.decoder != built_in_decoder::none) {
    const int code = decode_in_library(row, compressed, plain, display);
    if (code != not_this_form) return code;
  }
  return run_program(command_arguments(row.uncompress, compressed), plain, display);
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
      if (uncompress_file(*r.row, r.compressed_name, r.plain_name, display) != 0) fail();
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
