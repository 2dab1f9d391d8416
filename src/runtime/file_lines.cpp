// Line reading into growable strings and fixed-length buffers, pushing a
// line back, positions, and the text writers of the file handle.
#include "runtime/file_lines.hpp"

#include "runtime/failure.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace trv {
namespace {

// How reading one line from a real file stopped.
enum class line_stop { line_end, end_of_input, limit, error };

// Reads one line of a real file and hands its characters to
// `take(pointer, count)` in runs, stopping at a line end (consumed; CR LF
// counts as one), at the end of the input, on a read error, or once
// `limit` characters have been taken. The stream must be locked.
//
// glibc keeps a stream's unread input between _IO_read_ptr and
// _IO_read_end (the fields its getc_unlocked reads), so the runs are found
// with memchr instead of one call per character.
template <class Take>
line_stop scan_line(std::FILE* stream, std::size_t limit, Take&& take)
{
  // taken is checked first, so a limit of zero returns at once without consuming anything. A line
  // longer than the limit leaves its rest, terminator included, unread in the stream.
  std::size_t taken = 0;
  for (;;) {
    if (taken >= limit) return line_stop::limit;
    // An empty buffer is refilled by reading one character and pushing it back with ungetc, so the
    // run below starts at that character. At EOF, ferror tells a read error from a plain end of
    // input.
    if (stream->_IO_read_ptr >= stream->_IO_read_end) {
      const int c = getc_unlocked(stream);  // refills the buffer
      if (c == EOF) return std::ferror(stream) ? line_stop::error : line_stop::end_of_input;
      ungetc(c, stream);
    }
    const char* run = stream->_IO_read_ptr;
    // The run is capped at what is left of the limit: with limit 5 and 3 taken, at most 2 more
    // characters are scanned.
    const std::size_t available = std::min<std::size_t>(stream->_IO_read_end - run, limit - taken);
    const char* stop = static_cast<const char*>(std::memchr(run, '\n', available));
    std::size_t n = stop ? static_cast<std::size_t>(stop - run) : available;
    // CR is searched only before the first LF, so whichever comes first ends the line. For
    // "ab\r\ncd", LF is at 3 and CR at 2, so the run is "ab".
    if (const char* cr = static_cast<const char*>(std::memchr(run, '\r', n))) {
      stop = cr;
      n = static_cast<std::size_t>(cr - run);
    }
    take(run, n);
    taken += n;
    stream->_IO_read_ptr += n;
    if (!stop) continue;
    ++stream->_IO_read_ptr;
    if (*stop == '\r') {
      // The character after a CR is read, refilling if the CR was the last buffered byte. An LF is
      // consumed with it and anything else is pushed back, so CR LF, a lone CR and a lone LF each
      // end one line.
      const int following = getc_unlocked(stream);
      if (following != '\n' && following != EOF) ungetc(following, stream);
    }
    return line_stop::line_end;
  }
}

[[noreturn]] void report_read_error(const char* routine)
{
  // errno is taken before any other call can change it, and zero becomes EIO so the message always
  // names a cause.
  const int err = errno;
  trv_logerror(routine, TRV_IO_ERROR, "Error encountered on file read: %s", g_strerror(err ? err : EIO));
  fail();
}

// trv_file_read_line on a real file; false at the end of the input. A
// read error is reported under `routine`.
bool read_file_line(trv_file& fh, GString* line, const char* routine)
{
  g_string_truncate(line, 0);
  flockfile(fh.stream);
  const line_stop stop = scan_line(fh.stream, SIZE_MAX, [line](const char* run, std::size_t n) {
    g_string_append_len(line, run, static_cast<gssize>(n));
  });
  funlockfile(fh.stream);
  if (stop == line_stop::error) report_read_error(routine);
  // A last line without a terminator is still delivered, and only an end of input with nothing
  // read gives false. For "abc" at the end of a file, the first call returns "abc" and true and
  // the next returns false.
  return !(stop == line_stop::end_of_input && line->len == 0);
}

// trv_file_read_line on a stream handle; false at the end of the input.
// Throws without a message of its own when the callback failed.
bool read_stream_line(trv_file& fh, GString* line)
{
  GString* cache = fh.line_cache;
  const gsize start = static_cast<gsize>(fh.last_line_start);
  // The cache holds a stream line that readlinef_stream has split over fixed buffers. When another
  // GString asks, the part past last_line_start is returned first and the cache is emptied, so no
  // characters are lost or given twice.
  if (line != cache && cache->len > start) {
    // The part of the cached line that the fixed-buffer reader has not
    // delivered yet.
    g_string_truncate(line, 0);
    g_string_append_len(line, cache->str + start, static_cast<gssize>(cache->len - start));
    g_string_truncate(cache, 0);
    fh.last_line_start = fh.prev_last_line_start = 0;
    return true;
  }
  // A fully delivered cached line is dropped, so the next fixed-length read fetches a new one.
  if (line != cache && cache->len > 0) {
    g_string_truncate(cache, 0);
    fh.last_line_start = fh.prev_last_line_start = 0;
  }
  g_string_truncate(line, 0);
  int ierr = 0;
  // Without a callback the line stays empty and counts as end of input. A callback error throws
  // without a message of its own.
  if (fh.readlinefunc) fh.readlinefunc(fh.data, line, &ierr);
  if (ierr) fail();
  // The callback signals the end with an empty text, so a blank line must come with its line end,
  // such as "\n", which the loop below strips to an empty line.
  if (line->len == 0) return false;
  gsize n = line->len;
  while (n > 0 && (line->str[n - 1] == '\n' || line->str[n - 1] == '\r')) --n;
  g_string_truncate(line, n);
  return true;
}

bool read_line(trv_file& fh, GString* line)
{
  return fh.is_stream_handle() ? read_stream_line(fh, line) : read_file_line(fh, line, "dstr_readline");
}

void report_truncated(trv_file& fh, std::size_t length)
{
  // truncated marks the line just read, while the counter lasts for the whole file. Warnings 1 to
  // 5 name the line, the sixth says no more will follow, and later ones are silent.
  fh.truncated = true;
  ++fh.truncation_warnings;
  const std::string name(fh.display_name());
  if (fh.truncation_warnings <= 5) {
    trv_logwarning("readlinef",
                   "File: %s, Line: %d\n              Tarvesse will only read the first %d characters of this line.",
                   name.c_str(), fh.line_number, static_cast<int>(length));
  } else if (fh.truncation_warnings == 6) {
    trv_logwarning("readlinef",
                   "File: %s, Line: %d\n              No more warnings will be printed for truncated lines in this file.",
                   name.c_str(), fh.line_number);
  }
}

bool readlinef_file(trv_file& fh, std::span<char> buffer, bool whole_line, std::size_t* filled)
{
  // The position before the line is saved so that unreadlinef_ can go back to its start.
  if (fh.fpos && std::fgetpos(fh.stream, fh.fpos.get()) != 0) {
    const int err = errno;
    trv_logerror("readlinef", TRV_IO_ERROR, "Unable to get file position: %s", g_strerror(err));
    fail();
  }
  // A continuation of a line cut short by the previous call is not counted again.
  if (!fh.partly_read) ++fh.line_number;
  const std::size_t length = buffer.size();
  std::size_t counted = 0;
  flockfile(fh.stream);
  const line_stop stop =
      scan_line(fh.stream, whole_line ? SIZE_MAX : length, [&](const char* run, std::size_t n) {
        if (counted < length) std::memcpy(buffer.data() + counted, run, std::min(n, length - counted));
        counted += n;
      });
  funlockfile(fh.stream);
  // Unused buffer space is padded with blanks. Buffer 5 and line "abc" give "abc  " and filled 3.
  // "abcdefg" with whole_line gives "abcde", counted 7 and a truncation warning.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(std::min(counted, length)), buffer.end(), ' ');
  if (filled) *filled = std::min(counted, length);
  fh.partly_read = false;
  fh.truncated = false;
  // The flags are reset before a read error throws, so they never describe an earlier line.
  if (stop == line_stop::error) report_read_error("readlinef");
  if (stop == line_stop::end_of_input && counted == 0) return false;
  if (stop == line_stop::line_end) {
    if (counted > length) report_truncated(fh, length);
  } else {
    fh.partly_read = true;
  }
  return true;
}

bool readlinef_stream(trv_file& fh, std::span<char> buffer, bool whole_line, std::size_t* filled)
{
  GString* cache = fh.line_cache;
  if (filled) *filled = 0;
  // A new line is fetched only when the cached one is used up. Passing the cache itself as the
  // target skips the cache-tail branch of read_stream_line, and the line is counted even when the
  // input has ended.
  if (static_cast<gsize>(fh.last_line_start) >= cache->len) {
    g_string_truncate(cache, 0);
    fh.last_line_start = fh.prev_last_line_start = 0;
    const bool got_line = read_stream_line(fh, cache);
    ++fh.line_number;
    if (!got_line) {
      std::fill(buffer.begin(), buffer.end(), ' ');
      return false;
    }
  }
  fh.partly_read = false;
  fh.truncated = false;
  const std::size_t length = buffer.size();
  const std::size_t start = static_cast<std::size_t>(fh.last_line_start);
  const std::size_t remaining = cache->len - start;
  store_padded(buffer, std::string_view(cache->str + start, remaining));
  if (filled) *filled = std::min(length, remaining);
  fh.prev_last_line_start = fh.last_line_start;
  fh.last_line_start += static_cast<std::int32_t>(std::min(length, remaining));
  // With cache "abcdefg" and buffer 5, a call without whole_line gives "abcde" and sets
  // last_line_start to 5, and the next call gives "fg   ". With whole_line the rest is skipped and
  // a warning is given.
  if (remaining > length) {
    if (whole_line) {
      fh.last_line_start = static_cast<std::int32_t>(cache->len);
      report_truncated(fh, length);
    } else {
      fh.partly_read = true;
    }
  }
  return true;
}

// Writes raw bytes; a failure is stored in the handle.
void write_text(trv_file& fh, const char* text, std::size_t length)
{
  if (length == 0) return;  // an empty text may come as a null pointer
  if (fh.is_stream_handle()) {
    int ierr = 0;
    if (fh.writefunc) fh.writefunc(fh.data, text, length, &ierr);
    // A callback failure is stored as -1 only when no earlier error is held, so the first error is
    // kept.
    if (ierr && fh.error_code == 0) fh.error_code = -1;
  } else if (std::fwrite(text, 1, length, fh.stream) != length) {
    store_error(fh, errno);
  }
}

// One formatted value written straight into a real file's stream; a
// negative result of the formatter is stored as the handle's error.
template <class T>
void print_to_stream(trv_file& fh, const char* format, T value)
{
  // errno is cleared first, so a value stored on failure comes from this call.
  errno = 0;
  if (std::fprintf(fh.stream, format, value) < 0) store_error(fh, errno);
}

template <class T, class U>
void write_array(trv_file& fh, const char* format, std::span<const U> values)
{
  // A real file gets each value formatted straight into its stream. For a stream handle all values
  // are collected in one text and passed to the callback in a single write.
  if (!fh.is_stream_handle()) {
    for (U v : values) print_to_stream(fh, format, static_cast<T>(v));
    return;
  }
  GString* text = g_string_new(nullptr);
  for (U v : values) g_string_append_printf(text, format, static_cast<T>(v));
  write_text(fh, text->str, text->len);
  g_string_free(text, TRUE);
}

}  // namespace

bool dstr_readline_(trv_file* fh, GString* line, const char* routine)
{
  // The line is counted before reading, so reaching the end of input also increments line_number.
  ++fh->line_number;
  return fh->is_stream_handle() ? read_stream_line(*fh, line) : read_file_line(*fh, line, routine);
}

bool readlinef_(trv_file* fh, std::span<char> buffer, bool whole_line)
{
  return fh->is_stream_handle() ? readlinef_stream(*fh, buffer, whole_line, nullptr)
                                : readlinef_file(*fh, buffer, whole_line, nullptr);
}

bool readlinef_(trv_file* fh, std::span<char> buffer, bool whole_line, std::size_t& filled)
{
  return fh->is_stream_handle() ? readlinef_stream(*fh, buffer, whole_line, &filled)
                                : readlinef_file(*fh, buffer, whole_line, &filled);
}

void unreadlinef_(trv_file* fh)
{
  if (fh->is_stream_handle()) {
    // After an empty line nothing was taken from the cache, and that line
    // cannot be delivered again: the push-back then has no effect.
    if (fh->last_line_start > fh->prev_last_line_start) fh->last_line_start = fh->prev_last_line_start;
    return;
  }
  // This restores the position readlinef_file saved before its last line, which requires fpos to
  // exist for the handle.
  if (std::fsetpos(fh->stream, fh->fpos.get()) != 0) {
    const int err = errno;
    trv_logerror("unreadlinef", TRV_IO_ERROR, "Cannot set file position: %s", g_strerror(err));
    fail();
  }
}

// ---- block_lines ------------------------------------------------------------

block_lines::block_lines(trv_file* fh, std::size_t window) : fh_(fh)
{
  // The block reader is used only on a real file at the start of a line whose position ftello can
  // report. Otherwise it stays inactive and readline falls back to readlinef_.
  if (fh->is_stream_handle() || fh->partly_read) return;
  const off_t position = ftello(fh->stream);
  if (position < 0) return;
  active_ = true;
  base_ = next_ = last_start_ = position;
  data_ = inline_;
  // Reading starts in the inline buffer with a window between 1 and its size, and fill moves to
  // doubled heap memory when a line needs more.
  capacity_ = std::clamp<std::size_t>(window, 1, sizeof inline_);
}

block_lines::~block_lines()
{
  // Reading ahead moves the stream past the delivered lines. It is put back at next_, the first
  // byte not delivered, and fpos is set to the start of the last delivered line for unreadlinef_.
  if (!active_) return;
  std::FILE* stream = fh_->stream;
  if (delivered_ && fh_->fpos &&
      (fseeko(stream, static_cast<off_t>(last_start_), SEEK_SET) != 0 || std::fgetpos(stream, fh_->fpos.get()) != 0))
    store_error(*fh_, errno);
  if (fseeko(stream, static_cast<off_t>(next_), SEEK_SET) != 0) store_error(*fh_, errno);
}

void block_lines::move_to(std::int64_t at)
{
  base_ = at;
  size_ = 0;
  at_end_ = false;
  read_errno_ = 0;  // a failed read is tried again when its text is needed
  // clearerr drops the stream's end and error flags, so fill can read again after the seek.
  std::clearerr(fh_->stream);
  if (fseeko(fh_->stream, static_cast<off_t>(at), SEEK_SET) != 0) read_errno_ = errno != 0 ? errno : EIO;
}

bool block_lines::fill(std::int64_t keep)
{
  if (at_end_ || read_errno_ != 0) return false;
  // keep must not lie before base_. Bytes before keep are dropped, so base 100, size 200 and keep
  // 140 leave 60 bytes starting at offset 140. When nothing can be dropped and the buffer is full,
  // it doubles into heap memory.
  const std::size_t drop = static_cast<std::size_t>(keep - base_);
  if (drop > 0) {
    std::memmove(data_, data_ + drop, size_ - drop);
    size_ -= drop;
    base_ = keep;
  } else if (size_ == capacity_) {
    auto grown = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
    std::memcpy(grown.get(), data_, size_);
    long_ = std::move(grown);
    data_ = long_.get();
    capacity_ *= 2;
  }
  errno = 0;
  const std::size_t wanted = capacity_ - size_;
  const std::size_t n = std::fread(data_ + size_, 1, wanted, fh_->stream);
  size_ += n;
  // A short read stops further reading. A read error keeps its errno, or EIO when there is none;
  // otherwise the end of input is marked.
  if (n < wanted) {
    if (std::ferror(fh_->stream))
      read_errno_ = errno != 0 ? errno : EIO;
    else
      at_end_ = true;
  }
  return n > 0;
}

bool block_lines::find_line(std::int64_t& at, std::string_view& text, bool& ended, bool report)
{
  // An offset outside the buffered window repositions the stream and empties the buffer.
  if (at < base_ || at > base_ + static_cast<std::int64_t>(size_)) move_to(at);
  std::int64_t scan = at;  // no line end before this offset
  for (;;) {
    const std::size_t start = static_cast<std::size_t>(at - base_);
    const std::size_t from = static_cast<std::size_t>(scan - base_);
    const bool more = !at_end_ && read_errno_ == 0;
    const char* lf = from < size_ ? static_cast<const char*>(std::memchr(data_ + from, '\n', size_ - from)) : nullptr;
    const std::size_t lf_at = lf ? static_cast<std::size_t>(lf - data_) : size_;
    const char* cr = lf_at > from ? static_cast<const char*>(std::memchr(data_ + from, '\r', lf_at - from)) : nullptr;
    const std::size_t stop = cr ? static_cast<std::size_t>(cr - data_) : lf_at;
    if (stop < size_) {
      std::size_t after = stop + 1;
      if (data_[stop] == '\r') {
        // A CR that is the last buffered byte cannot be judged yet. The buffer is refilled keeping
        // the line start, and scanning resumes at the CR.
        if (after == size_ && more) {
          // CR LF is one line end: the character after the CR decides.
          scan = base_ + static_cast<std::int64_t>(stop);
          fill(at);
          continue;
        }
        if (after < size_ && data_[after] == '\n') ++after;
      }
      text = std::string_view(data_ + start, stop - start);
      ended = true;
      at = base_ + static_cast<std::int64_t>(after);
      return true;
    }
    // With no terminator yet, more input is read, keeping the line from at, and the search goes on
    // after the bytes already scanned.
    if (more) {
      scan = base_ + static_cast<std::int64_t>(size_);
      fill(at);
      continue;
    }
    // A read error throws only when report is set. Otherwise the text buffered so far is returned
    // as an unterminated line.
    if (read_errno_ != 0 && report) {
      errno = read_errno_;
      report_read_error("readlinef");
    }
    if (start == size_) return false;
    text = std::string_view(data_ + start, size_ - start);
    ended = false;
    at = base_ + static_cast<std::int64_t>(size_);
    return true;
  }
}

bool block_lines::readline(std::span<char> buffer)
{
  if (!active_) return readlinef_(fh_, buffer, true);
  trv_file& fh = *fh_;
  delivered_ = true;
  // The line's start is kept so that the destructor can point fpos at it.
  last_start_ = next_;
  if (!fh.partly_read) ++fh.line_number;
  std::string_view text;
  bool ended = false;
  const bool got = find_line(next_, text, ended, true);
  store_padded(buffer, got ? text : std::string_view());
  fh.partly_read = false;
  fh.truncated = false;
  if (!got) return false;
  // Lines are always consumed whole here, so an overlong line only gets a warning, while an
  // unterminated last line sets partly_read.
  if (!ended)
    fh.partly_read = true;
  else if (text.size() > buffer.size())
    report_truncated(fh, buffer.size());
  return true;
}

std::fpos_t* getposf_(trv_file* fh)
{
  if (fh->is_stream_handle()) {
    trv_logerror("getposf", TRV_IO_ERROR, "Only supported for filenames or trvfile.File objects");
    fail();
  }
  // The position is allocated on the heap and returned even when fgetpos failed, and setposf_
  // frees it.
  auto* pos = new std::fpos_t();
  if (std::fgetpos(fh->stream, pos) != 0) store_error(*fh, errno);
  return pos;
}

void setposf_(trv_file* fh, std::fpos_t*& pos)
{
  // On a stream handle the position is neither used nor freed. For a real file it is freed and
  // nulled even when fsetpos failed.
  if (fh->is_stream_handle()) return;
  if (std::fsetpos(fh->stream, pos) != 0) store_error(*fh, errno);
  delete pos;
  pos = nullptr;
}

void rewindf_(trv_file* fh)
{
  if (fh->is_stream_handle()) return;
  std::rewind(fh->stream);
  fh->line_number = 0;
}

std::string_view trv_file_name_get_(const trv_file* fh) { return fh->given_path; }

int trv_file_linenum_get_(const trv_file* fh) { return fh->line_number; }

void writetextf_(trv_file* fh, std::string_view text) { write_text(*fh, text.data(), text.size()); }

void writetextf_c_(trv_file* fh, const char* text)
{
  if (text) write_text(*fh, text, std::strlen(text));
}

void dstr_writetext_(trv_file* fh, const GString* text) { write_text(*fh, text->str, text->len); }

void endlinef_(trv_file* fh) { write_text(*fh, "\n", 1); }

void cwritestring_(trv_file* fh, const char* format, const char* text)
{
  if (!fh->is_stream_handle()) {
    print_to_stream(*fh, format, text);
    return;
  }
  // A stream handle gets the text formatted in memory and passed on through write_text.
  gchar* formatted = g_strdup_printf(format, text);
  write_text(*fh, formatted, std::strlen(formatted));
  g_free(formatted);
}

void cwritefloat_array_(trv_file* fh, const char* format, std::span<const float> values)
{
  // Floats are written as double, the type a printf format receives for them.
  write_array<double>(*fh, format, values);
}

void cwriteint_array_(trv_file* fh, const char* format, std::span<const int> values)
{
  write_array<int>(*fh, format, values);
}

}  // namespace trv

extern "C" int trv_file_read_line(trv_file* fh, GString* line, int* end)
{
  if (end) *end = 0;
  bool got_line = false;
  const auto read = [&] {
    trv::require_open_file(fh, "trv_file_read_line");
    got_line = trv::read_line(*fh, line);
  };
  // This returns 0 when require_open_file rejects the handle or the read fails, and 1 otherwise,
  // with *end set to 1 at the end of input. Through read_line, the line is not counted in
  // line_number.
  if (trv::flag_of(read)) return 0;
  if (end && !got_line) *end = 1;
  return 1;
}
