// The mmCIF reader: tokens, items, loops and handler calls.
#include "modelio/mmcif_reader.hpp"

#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace trv {

namespace {

// Hash and equality of names without regard to ASCII case: h = lower(c0),
// then h = 31 h + lower(c) (32-bit unsigned).
guint g_str_case_hash(gconstpointer key)
{
  // Empty name: h is lower('\0') = 0 and the loop is skipped, so "" hashes to 0; "Ab" gives
  // 31*97+98 = 3105, the same as "aB", matching g_str_case_equal below.
  const auto* p = static_cast<const unsigned char*>(key);
  guint32 h = static_cast<guint32>(g_ascii_tolower(static_cast<char>(*p)));
  if (*p != 0) {
    for (++p; *p != 0; ++p) {
      h = 31u * h + static_cast<guint32>(static_cast<unsigned char>(g_ascii_tolower(static_cast<char>(*p))));
    }
  }
  return h;
}

gboolean g_str_case_equal(gconstpointer a, gconstpointer b)
{
  // Equality must ignore ASCII case exactly as the hash does, or equal names could land in
  // different buckets.
  return g_ascii_strcasecmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

// No key or value destroy functions: the tables neither copy nor free names, so each name passed
// in must outlive its table.
GHashTable* new_name_table() { return g_hash_table_new(g_str_case_hash, g_str_case_equal); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

mmcif_keyword& keyword_new(mmcif_category& c, const char* name, bool required, mmcif_type type)
{
  auto k = std::make_unique<mmcif_keyword>();
  k->name = name;
  k->category = &c;
  k->type = type;
  k->required = required;
  mmcif_keyword& ref = *k;
  // A repeated name replaces the lookup entry, but the earlier keyword stays in `table`, where it
  // is still reset and checked for being required.
  g_hash_table_replace(c.keywords, const_cast<char*>(name), k.get());
  c.table.push_back(std::move(k));
  return ref;
}

void release_value(mmcif_keyword& k) noexcept
{
  // Only a value duplicated by set_value is owned; defaults and in-place line text are not freed
  // here.
  if (k.owned) g_free(const_cast<char*>(k.string_value));
  k.owned = false;
}

void set_keyword_to_default(mmcif_keyword& k) noexcept
{
  release_value(k);
  // The string value goes back to pointing at the default, which is never owned.
  k.string_value = k.string_default;
  k.int_value = k.int_default;
  k.float_value = k.float_default;
}

void clear_keywords(mmcif_category& c) noexcept
{
  for (auto& k : c.table) {
    set_keyword_to_default(*k);
    // Clearing the flags after each handler call lets the next loop row give the same keys without
    // a duplicate-key error.
    k->given = k->dot = k->question = false;
  }
}

// Whole-text numbers; a leading "+" is allowed.
bool parse_int(const char* text, std::int32_t& value)
{
  // std::from_chars rejects a leading '+', so one is skipped: "+12" reads as 12, while "+-5" keeps
  // its '+' and fails.
  const char* first = text + (*text == '+' && text[1] != '-' ? 1 : 0);
  const char* last = first + std::strlen(first);
  const auto [end, ec] = std::from_chars(first, last, value);
  // The whole text must be used: "12a" fails on `end`, and "" fails on `first == last`.
  return ec == std::errc() && end == last && first != last;
}

bool parse_float(const char* text, float& value)
{
  const char* first = text + (*text == '+' && text[1] != '-' ? 1 : 0);
  const char* last = first + std::strlen(first);
  double d = 0.0;
  const auto [end, ec] = std::from_chars(first, last, d);
  if (ec != std::errc() || end != last || first == last) return false;
  const float f = static_cast<float>(d);
  // A double beyond float range, such as "1e39", becomes infinite when narrowed and is rejected
  // rather than stored.
  if (!std::isfinite(f)) return false;
  value = f;
  return true;
}

}  // namespace

mmcif_keyword::~mmcif_keyword() { release_value(*this); }

mmcif_category::mmcif_category() : keywords(new_name_table()) {}

mmcif_category::~mmcif_category() { g_hash_table_destroy(keywords); }

mmcif_keyword& mmcif_keyword_string_new(mmcif_category& c, const char* name, bool required, const char* def)
{
  mmcif_keyword& k = keyword_new(c, name, required, mmcif_type::string);
  // A null default is stored as "", so string_value is never null.
  k.string_value = k.string_default = def ? def : "";
  return k;
}

mmcif_keyword& mmcif_keyword_int_new(mmcif_category& c, const char* name, bool required, std::int32_t def)
{
  mmcif_keyword& k = keyword_new(c, name, required, mmcif_type::integer);
  k.int_value = k.int_default = def;
  return k;
}

mmcif_keyword& mmcif_keyword_float_new(mmcif_category& c, const char* name, bool required, float def)
{
  mmcif_keyword& k = keyword_new(c, name, required, mmcif_type::real);
  k.float_value = k.float_default = def;
  return k;
}

// ---- The reader ----------------------------------------------------------------

mmcif_reader::mmcif_reader(trv_file* fh)
    : fh_(fh),
      file_name_(io_routines::get_filename(fh)),
      line_(g_string_sized_new(256)),
      text_field_(g_string_sized_new(256)),
      categories_(new_name_table())
{
  tokens_.reserve(64);
}

mmcif_reader::~mmcif_reader()
{
  // This frees the lookup table only; the categories are owned by category_table_.
  g_hash_table_destroy(categories_);
  g_string_free(line_, TRUE);
  g_string_free(text_field_, TRUE);
}

mmcif_category& mmcif_reader::category_new(const char* name, mmcif_handler handler)
{
  auto c = std::make_unique<mmcif_category>();
  c->name = name;
  c->handler = std::move(handler);
  mmcif_category& ref = *c;
  // The name pointer itself becomes the lookup key, so lookups of a category are case-insensitive
  // and the name must stay valid.
  g_hash_table_replace(categories_, const_cast<char*>(name), c.get());
  category_table_.push_back(std::move(c));
  return ref;
}

int mmcif_reader::line_number() const { return trv_file_linenum_get_(fh_); }

void mmcif_reader::error(const char* routine, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  gchar* text = g_strdup_vprintf(format, args);
  va_end(args);
  trv_logerror(routine, TRV_FILE_FORMAT_ERROR, "%s", text);
  g_free(text);
  // Logs the formatted text as a file format error under the routine tag, then hands over to
  // fail().
  fail();
}

// The tokens of the line buffer, cut in place.
void mmcif_reader::tokenize()
{
  tokens_.clear();
  next_ = 0;
  char* s = line_->str;
  const std::size_t n = line_->len;
  // A '#' in the first column makes the whole line a comment; a '#' at the start of any later
  // token does the same for the rest of the line.
  if (n > 0 && s[0] == '#') return;
  std::size_t i = 0;
  while (true) {
    while (i < n && is_blank(s[i])) ++i;
    if (i >= n) return;
    const char c = s[i];
    if (c == '"' || c == '\'') {
      // Closed only by the same quote followed by a blank or the line end.
      std::size_t j = i + 1;
      while (j < n && !(s[j] == c && (j + 1 == n || is_blank(s[j + 1])))) ++j;
      if (j >= n) {
        tokens_.clear();
        error("mmcif_read_line", "%s-quoted string not terminated in %s, line %d", c == '"' ? "Double" : "Single",
              file_name_.c_str(), line_number());
      }
      // The closing quote is overwritten by the terminator, and i moves to the blank or line end
      // after it.
      s[j] = '\0';
      tokens_.push_back({mmcif_token_kind::value, s + i + 1});
      i = j + 1;
      continue;
    }
    if (c == '#') return;
    const std::size_t start = i;
    while (i < n && !is_blank(s[i])) ++i;
    // When i == n this writes over the GString's own terminating nul, so the buffer is not
    // overrun.
    s[i] = '\0';  // the line end already holds one
    char* text = s + start;
    mmcif_token_kind kind = mmcif_token_kind::value;
    // Only unquoted tokens are classified, so a quoted '_x' or 'loop_' stays a plain value.
    if (text[0] == '_') kind = mmcif_token_kind::name;
    else if (std::strncmp(text, "data_", 5) == 0) kind = mmcif_token_kind::data_block;
    else if (std::strcmp(text, "loop_") == 0) kind = mmcif_token_kind::loop;
    tokens_.push_back({kind, text});
    ++i;
  }
}

// A text field opened by the line buffer's ";".
void mmcif_reader::read_multiline_token(bool discard_text)
{
  const int opening_line = line_number();
  g_string_truncate(text_field_, 0);
  // Text after the opening ';' starts the field; the rest of the closing ';' line is dropped.
  g_string_append_len(text_field_, line_->str + 1, static_cast<gssize>(line_->len - 1));
  for (;;) {
    if (!dstr_readline_(fh_, line_)) {
      error("mmcif_read", "End of file while reading multiline string from\n              %s which started on line %d",
            file_name_.c_str(), opening_line);
    }
    if (line_->len > 0 && line_->str[0] == ';') break;
    // Skipped fields are still read to their closing line so the reader stays in step with the
    // file.
    if (!discard_text) {
      g_string_append_c(text_field_, '\n');
      g_string_append_len(text_field_, line_->str, static_cast<gssize>(line_->len));
    }
  }
  tokens_.clear();
  // The single token points into text_field_, which the next text field overwrites.
  tokens_.push_back({mmcif_token_kind::value, text_field_->str});
  next_ = 0;
}

mmcif_token* mmcif_reader::get_token(bool discard_text)
{
  // Blank and comment lines give no tokens, so reading continues until a line yields one or the
  // file ends.
  while (next_ >= tokens_.size()) {
    tokens_.clear();
    next_ = 0;
    if (!dstr_readline_(fh_, line_)) return nullptr;
    if (line_->len > 0 && line_->str[0] == ';') read_multiline_token(discard_text);
    else tokenize();
  }
  // The pointer and its text live in tokens_ and the line buffer, both reused when the next line
  // is read.
  return &tokens_[next_++];
}

// Cuts "_category.keyword" at its first period (in place).
void mmcif_reader::parse_category_keyword(char* name, char*& keyword)
{
  // Cut at the first period: "_a.b.c" gives category "_a" and keyword "b.c".
  char* period = std::strchr(name, '.');
  if (!period) {
    error("mmcif_read", "No period found in mmCIF variable name (%s) in %s, line %d", name, file_name_.c_str(),
          line_number());
  }
  *period = '\0';
  keyword = period + 1;
}

mmcif_category* mmcif_reader::find_category(const char* name) const
{
  return static_cast<mmcif_category*>(g_hash_table_lookup(categories_, name));
}

void mmcif_reader::read_value(mmcif_token& name)
{
  char* keyword_name = nullptr;
  parse_category_keyword(name.text, keyword_name);
  mmcif_category* c = find_category(name.text);
  // An unknown category or keyword leaves its value unread; read_file then meets it as a stray
  // value and skips it.
  if (!c) return;
  auto* k = static_cast<mmcif_keyword*>(g_hash_table_lookup(c->keywords, keyword_name));
  if (!k) return;
  mmcif_token* value = get_token(false);
  if (!value || value->kind != mmcif_token_kind::value) {
    error("mmcif_read_value", "No valid value found for %s.%s in %s, line %d", c->name, k->name, file_name_.c_str(),
          line_number());
  }
  // Copied, because the value text lives in a buffer that later reads overwrite.
  set_value(*k, value->text, true);
}

void mmcif_reader::read_loop()
{
  slots_.clear();
  mmcif_category* category = nullptr;
  bool first = true;
  while (mmcif_token* t = get_token(false)) {
    if (t->kind == mmcif_token_kind::value) {
      // The first value ends the header and is put back so that it is read again as the first
      // value of the first row.
      unget_token();
      break;
    }
    if (t->kind != mmcif_token_kind::name) {
      error("mmcif_read_loop", "Was expecting a keyword or value for loop, in %s, line %d", file_name_.c_str(),
            line_number());
    }
    char* keyword_name = nullptr;
    parse_category_keyword(t->text, keyword_name);
    mmcif_category* c = find_category(t->text);
    if (first) {
      category = c;
      first = false;
    } else if (c != category) {
      error("mmcif_read_loop",
            "mmCIF files cannot contain multiple categories within\n              a single loop in %s, line %d",
            file_name_.c_str(), line_number());
    }
    // One slot per header key in header order; a null slot means that column's values are read and
    // dropped.
    slots_.push_back(c ? static_cast<mmcif_keyword*>(g_hash_table_lookup(c->keywords, keyword_name)) : nullptr);
  }
  if (!category) return;  // the file loop skips the values

  for (const auto& k : category->table) {
    if (!k->required) continue;
    // Every required key of the category must appear in the loop header, even before any row is
    // read.
    if (std::find(slots_.begin(), slots_.end(), k.get()) == slots_.end()) {
      error("mmcif_read_line", "Required key %s.%s not given in loop\n              in %s, line %d", category->name,
            k->name, file_name_.c_str(), line_number());
    }
  }

  const std::size_t n = slots_.size();
  for (;;) {
    // A row that lies among the unread tokens of this line is used in place.
    const bool copy = num_line_tokens() < n;
    for (std::size_t k = 0; k < n; ++k) {
      mmcif_token* t = get_token(false);
      if (!t || t->kind != mmcif_token_kind::value) {
        // Only a row that has not started may end the loop; the ending token is put back for
        // read_file. With 3 keys and 7 values, the missing 8th fails.
        if (k == 0) {
          if (t) unget_token();
          return;
        }
        error("mmcif_read_loop",
              "Wrong number of data values in loop (should be an exact\n              multiple of the number of keys) "
              "in %s, line %d",
              file_name_.c_str(), line_number());
      }
      if (slots_[k]) set_value(*slots_[k], t->text, copy);
    }
    // The handler runs once per row and clear_keywords then resets every keyword for the next row.
    call_category(*category, true);
  }
}

void mmcif_reader::set_value(mmcif_keyword& k, char* text, bool copy)
{
  // Single-item keys are cleared only at the end of the file, so a key given once alone and again
  // in a loop row, or listed twice in one header, fails here.
  if (k.given) {
    error("mmcif_read_line", "Key %s.%s is duplicated in file %s, line %d", k.category->name, k.name,
          file_name_.c_str(), line_number());
  }
  // "." and "?" both restore the default, with a flag to tell them apart; quoting is not tracked,
  // so '.' counts as well.
  k.dot = std::strcmp(text, ".") == 0;
  k.question = std::strcmp(text, "?") == 0;
  if (k.dot || k.question) {
    set_keyword_to_default(k);
  } else {
    switch (k.type) {
      case mmcif_type::string:
        release_value(k);
        // Without copy, the value points into the current line or text-field buffer.
        k.string_value = copy ? g_strdup(text) : text;
        k.owned = copy;
        break;
      case mmcif_type::integer:
        if (!parse_int(text, k.int_value)) {
          error("mmcif_read_line", "Cannot parse '%s' as integer in %s, line %d", text, file_name_.c_str(),
                line_number());
        }
        break;
      case mmcif_type::real:
        if (!parse_float(text, k.float_value)) {
          error("mmcif_read_line", "Cannot parse '%s' as float in %s, line %d", text, file_name_.c_str(),
                line_number());
        }
        break;
    }
  }
  k.given = true;
}

void mmcif_reader::call_category(mmcif_category& c, bool in_loop)
{
  if (!in_loop) {
    bool any = false;
    // Outside loops, a category with no given key is skipped entirely, so its required keys are
    // not checked.
    for (const auto& k : c.table) any = any || k->given;
    if (!any) return;
    for (const auto& k : c.table) {
      if (k->required && !k->given) {
        error("mmcif_read_line", "Required key %s.%s not given\n              in %s, line %d", c.name, k->name,
              file_name_.c_str(), line_number());
      }
    }
  }
  // A category without a handler still has its keywords reset.
  if (c.handler) c.handler(*this);
  clear_keywords(c);
}

void mmcif_reader::read_file()
{
  int blocks = 0;
  // Top-level text fields are skipped unstored, while read_value fetches its own value with text
  // kept.
  while (mmcif_token* t = get_token(true)) {
    if (t->kind == mmcif_token_kind::name) {
      read_value(*t);
    } else if (t->kind == mmcif_token_kind::data_block) {
      // Reading stops at the second data block, so only the first block's items reach the
      // handlers.
      if (++blocks == 2) break;
    } else if (t->kind == mmcif_token_kind::loop) {
      read_loop();
    }
    // A value here belongs to nobody (an unregistered item or loop).
  }
  // Handlers for single items run only after the whole file is read, once per category and in
  // registration order.
  for (auto& c : category_table_) call_category(*c, false);
}

}  // namespace trv
