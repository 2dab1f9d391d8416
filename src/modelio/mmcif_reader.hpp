// A small table-driven reader of mmCIF text.
//
// A client makes a reader over an open file, registers the categories it
// wants (each with its typed keywords and a handler) and calls
// `mmcif_read_file`. The reader cuts each line into tokens in place, in
// its line buffer (no allocation per token), stores the values of
// registered keywords and calls a category's handler once per row of a
// `loop_` (while the file is read) or, for a category given as plain
// items, once after the reading stops. Unregistered categories and
// keywords cost one hash lookup and are skipped with their values; only
// the first data block of a file is read.
//
// Tokens: blanks and tabs separate; a quote opens a quoted value that only
// the same quote followed by a blank, a tab or the line end closes; a line
// starting with ";" opens a text field that runs to the next such line; a
// "#" at the start of a token ends the line. Exactly "loop_" opens a loop,
// "data_..." a data block, "_..." is a name (category, period, keyword);
// everything else, "." and "?" included, is a value. Names compare without
// regard to ASCII case.
//
// Values: "." and "?" give the keyword's default (and set its dot or
// question mark); integers and floats must use the whole text (a float is
// read as a double with the C locale's rules, whatever the process locale,
// and stored in single precision). A keyword that has no value for the
// handler (`has_value` false) holds its default.
//
// Errors (class 8, FileFormatError, through trv_logerror with the routine
// tags "mmcif_read", "mmcif_read_line", "mmcif_read_loop" and
// "mmcif_read_value", each with the file name and line number) throw
// trv::Failure; rows already handed to handlers stay handed. A handler
// stops the reading by throwing in turn.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct trv_file;

namespace trv {

class mmcif_reader;
struct mmcif_category;

enum class mmcif_type : std::int8_t { string = 1, integer = 2, real = 3 };

// One registered keyword: its value for the current row or set of items,
// or its default.
struct mmcif_keyword {
  const char* name = nullptr;  // after the period; not copied
  const mmcif_category* category = nullptr;
  mmcif_type type = mmcif_type::string;
  // The value, by type, and the default it is reset to.
  const char* string_value = nullptr;
  std::int32_t int_value = 0;
  float float_value = 0.0f;
  const char* string_default = "";
  std::int32_t int_default = 0;
  float float_default = 0.0f;
  bool owned = false;     // string_value is a copy the reader frees
  bool required = false;
  bool given = false;     // a value was stored for this row or set of items
  bool dot = false;       // the text was exactly "."
  bool question = false;  // the text was exactly "?"

  mmcif_keyword() = default;
  mmcif_keyword(const mmcif_keyword&) = delete;
  mmcif_keyword& operator=(const mmcif_keyword&) = delete;
  ~mmcif_keyword();
};

// True when a value was given that is neither "." nor "?".
inline bool has_value(const mmcif_keyword& k) { return k.given && !k.dot && !k.question; }

// The handler of a category: called with all given keywords converted.
using mmcif_handler = std::function<void(mmcif_reader&)>;

struct mmcif_category {
  const char* name = nullptr;  // with its underscore ("_atom_site"); not copied
  GHashTable* keywords = nullptr;  // name -> keyword, case-insensitive
  std::vector<std::unique_ptr<mmcif_keyword>> table;  // in registration order
  mmcif_handler handler;

  mmcif_category();
  mmcif_category(const mmcif_category&) = delete;
  mmcif_category& operator=(const mmcif_category&) = delete;
  ~mmcif_category();
};

// Token kinds.
enum class mmcif_token_kind : std::int8_t { value = 1, loop = 2, data_block = 3, name = 4 };

struct mmcif_token {
  mmcif_token_kind kind = mmcif_token_kind::value;
  char* text = nullptr;  // inside the line or text-field buffer; valid until the next line
};

class mmcif_reader {
public:
  // An empty reader over an open file handle (the reader neither opens
  // nor closes it).
  explicit mmcif_reader(trv_file* fh);
  ~mmcif_reader();
  mmcif_reader(const mmcif_reader&) = delete;
  mmcif_reader& operator=(const mmcif_reader&) = delete;

  trv_file* file() const { return fh_; }

  // Registration (the strings must outlive the reader).
  mmcif_category& category_new(const char* name, mmcif_handler handler);

  // Reads the file; see the header comment.
  void read_file();

  // ---- Tokens (the reading steps; public for their tests) ----
  // The next token, reading lines as needed; null at the end of the file.
  // With `discard_text` a text field yields only the rest of its first line.
  mmcif_token* get_token(bool discard_text);
  void unget_token() { --next_; }
  // Tokens of the current line not yet handed out.
  std::size_t num_line_tokens() const { return tokens_.size() - next_; }

private:
  void tokenize();
  void read_multiline_token(bool discard_text);
  void parse_category_keyword(char* name, char*& keyword);
  mmcif_category* find_category(const char* name) const;
  void read_value(mmcif_token& name);
  void read_loop();
  void set_value(mmcif_keyword& k, char* text, bool copy);
  void call_category(mmcif_category& c, bool in_loop);
  [[noreturn]] void error(const char* routine, const char* format, ...) G_GNUC_PRINTF(3, 4);
  int line_number() const;

  trv_file* fh_;
  std::string file_name_;
  GString* line_;
  GString* text_field_;
  std::vector<mmcif_token> tokens_;
  std::size_t next_ = 0;
  GHashTable* categories_;  // name -> category, case-insensitive
  std::vector<std::unique_ptr<mmcif_category>> category_table_;  // registration order
  std::vector<mmcif_keyword*> slots_;  // of the loop being read
};

// Keywords of a category; the value is set to the default.
mmcif_keyword& mmcif_keyword_string_new(mmcif_category& c, const char* name, bool required, const char* def);
mmcif_keyword& mmcif_keyword_int_new(mmcif_category& c, const char* name, bool required, std::int32_t def);
mmcif_keyword& mmcif_keyword_float_new(mmcif_category& c, const char* name, bool required, float def);

// The value of a string keyword ("" for none) and its length.
inline std::string_view string_of(const mmcif_keyword& k)
{
  return k.string_value ? std::string_view(k.string_value) : std::string_view();
}

}  // namespace trv
