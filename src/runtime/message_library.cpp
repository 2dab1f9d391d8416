// Reader of the message library (see message_library.hpp). The scanner
// does the lexing; this file registers the class words, walks the entries
// and stores each text in the pool. Parsing stops at the first error, which
// is logged through trv_logerror from routine "rdmsg".
#include "runtime/message_library.hpp"

#include "runtime/assert_routines.hpp"
#include "runtime/fixed_text.hpp"

#include <tarvesse/file.h>
#include <tarvesse/log.h>

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace trv {
namespace {

// What the entry loop needs besides the scanner.
struct reader_state {
  int max_messages;
  int max_chars;
  std::span<int> msg_level;
  std::span<int> msg_err_type;
  std::span<int> msg_i1;
  std::span<char> msgs;
  std::span<int> msg_len;
  std::int64_t total = 0;  // characters stored in the pool so far
  int ierr = 0;
};

// Class words and their values: negative values are the non-error levels
// (the level is the absolute value), 0 and above are error classes.
struct class_word {
  const char* word;
  int value;
};
constexpr class_word class_words[] = {
    {"Output", -1},
    {"Note", -2},
    {"Warning", -3},
    {"ZeroDivisionError", 0},
    {"IOError", 1},
    {"MemoryError", 2},
    {"EOFError", 3},
    {"TypeError", 4},
    {"NotImplementedError", 5},
    {"IndexError", 6},
    {"ValueError", 7},
    {"FileFormatError", 8},
    {"OverflowError", 9},
    {"StatisticsError", 10},
    {"SequenceMismatchError", 11},
    {"UnicodeError", 12},
    {"TarvesseError", 13},
};

reader_state& state_of(GScanner* scanner) { return *static_cast<reader_state*>(scanner->user_data); }

// Marks every message 1..max_messages undefined.
void init_message_library(reader_state& st)
{
  for (int i = 0; i < st.max_messages; ++i) {
    st.msg_level[i] = 0;
    st.msg_err_type[i] = 0;
    st.msg_i1[i] = 0;
  }
}

// The scanner's report, framed "<file>:<line>:<position>: <text>".
void my_handler(GScanner* scanner, gchar* message, gboolean is_error)
{
  const char* name = scanner->input_name ? scanner->input_name : "";
  gchar* text = g_strdup_printf("%s:%u:%u: %s", name, g_scanner_cur_line(scanner),
                                g_scanner_cur_position(scanner), message);
  if (is_error) {
    trv_logerror("rdmsg", TRV_TARVESSE_ERROR, "%s", text);
    state_of(scanner).ierr = 1;
  } else {
    trv_logwarning("rdmsg", "%s", text);
  }
  g_free(text);
}

// The class words, as symbols of the default scope (matched without
// regard to case in the default configuration).
void register_symbols(GScanner* scanner)
{
  for (const auto& c : class_words)
    g_scanner_scope_add_symbol(scanner, 0, c.word, GINT_TO_POINTER(c.value));
}

// Stores one entry; the table entries are written only once its text is
// in the pool, so no entry ever points past the pool.
void load_message(reader_state& st, int number, int class_value, const char* text)
{
  if (number < 1 || number > st.max_messages) {
    trv_logerror("rdmsg", TRV_INDEX_ERROR, "Message index %d out of range 1-%d", number, st.max_messages);
    st.ierr = 1;
    return;
  }
  const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
  const std::int64_t start = st.total + 1;
  st.total += length;
  if (st.total > st.max_chars) {
    trv_logerror("rdmsg", TRV_TARVESSE_ERROR, "Too many characters in the message lib");
    st.ierr = 1;
    return;
  }
  std::memcpy(st.msgs.data() + (start - 1), text, static_cast<std::size_t>(length));
  const int i = number - 1;
  st.msg_level[i] = class_value < 0 ? -class_value : 4;
  st.msg_err_type[i] = class_value < 0 ? 0 : class_value;
  st.msg_i1[i] = static_cast<int>(start);
  st.msg_len[i] = static_cast<int>(length);
}

// One entry after its number: the class word, then the quoted text.
void parse_one_message(GScanner* scanner, int number)
{
  reader_state& st = state_of(scanner);
  if (g_scanner_get_next_token(scanner) != G_TOKEN_SYMBOL) {
    g_scanner_unexp_token(scanner, G_TOKEN_SYMBOL, nullptr, "Message type", nullptr, nullptr, TRUE);
    st.ierr = 1;
    return;
  }
  const int class_value = GPOINTER_TO_INT(scanner->value.v_symbol);
  if (g_scanner_get_next_token(scanner) != G_TOKEN_STRING) {
    g_scanner_unexp_token(scanner, G_TOKEN_STRING, nullptr, nullptr, nullptr, nullptr, TRUE);
    st.ierr = 1;
    return;
  }
  load_message(st, number, class_value, scanner->value.v_string);
}

// The entry loop: entries until the end of the input or the first error.
void parse_message_library(GScanner* scanner)
{
  reader_state& st = state_of(scanner);
  register_symbols(scanner);
  GTokenType token;
  while ((token = g_scanner_get_next_token(scanner)) == G_TOKEN_INT && st.ierr == 0) {
    // A number too large for the tables' index type would wrap around to a
    // small one; it is refused where it stands.
    const gulong value = scanner->value.v_int;
    if (value > static_cast<gulong>(G_MAXINT)) {
      g_scanner_error(scanner, "message number %lu is out of range", value);
      st.ierr = 1;
      break;
    }
    parse_one_message(scanner, static_cast<int>(value));
  }
  if (st.ierr != 0) return;
  if (token != G_TOKEN_EOF) {
    g_scanner_unexp_token(scanner, G_TOKEN_INT, nullptr, nullptr, nullptr, nullptr, TRUE);
    st.ierr = 1;
  } else if (scanner->text < scanner->text_end) {
    // The scanner takes a NUL byte for the end of its input.
    g_scanner_error(scanner, "unexpected NUL character");
    st.ierr = 1;
  }
}

}  // namespace

void rdmsg_(std::string_view path, int max_messages, int max_chars, std::span<int> msg_level,
            std::span<int> msg_err_type, std::span<int> msg_i1, std::span<char> msgs,
            std::span<int> msg_len, int& ierr)
{
  TRV_ASSERT(max_messages >= 0 && max_chars >= 0, "message_library");
  TRV_ASSERT(msg_level.size() >= static_cast<std::size_t>(max_messages) &&
                 msg_err_type.size() >= static_cast<std::size_t>(max_messages) &&
                 msg_i1.size() >= static_cast<std::size_t>(max_messages) &&
                 msg_len.size() >= static_cast<std::size_t>(max_messages) &&
                 msgs.size() >= static_cast<std::size_t>(max_chars),
             "message_library");
  const std::string file(rtrim_blanks(path));
  reader_state st{max_messages, max_chars, msg_level, msg_err_type, msg_i1, msgs, msg_len};
  ierr = 0;
  init_message_library(st);

  // The file layer reads compressed libraries too and logs its failures.
  trv_file* fh = trv_file_open(file.c_str(), "r");
  if (!fh) {
    ierr = 1;
    return;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  if (!trv_file_read_contents(fh, &contents, &length)) {
    ierr = 1;
    trv_file_close(fh, &ierr);
    return;
  }

  GScanner* scanner = g_scanner_new(nullptr);
  scanner->msg_handler = my_handler;
  scanner->input_name = file.c_str();
  scanner->user_data = &st;
  g_scanner_input_text(scanner, contents, static_cast<guint>(length));
  parse_message_library(scanner);
  g_scanner_destroy(scanner);
  g_free(contents);
  ierr = st.ierr;
  trv_file_close(fh, &ierr);
}

}  // namespace trv
