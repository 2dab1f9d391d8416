// Formatting of mmCIF items and loop rows.
#include "modelio/mmcif_writer.hpp"

#include <array>
#include <charconv>

namespace trv {

namespace {

// Values are joined by a blank while the current line's length plus the next value's length stays
// at or under this limit; tail moves a numeric tail to its own line once the finished line passes
// it.
constexpr std::size_t line_limit = 80;
// A text-field line longer than this is cut into pieces, each on a line of its own: a
// 200-character line gives pieces of 79, 79 and 42.
constexpr std::size_t text_field_piece = 79;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void append(GString* s, std::string_view text)
{
  g_string_append_len(s, text.data(), static_cast<gssize>(text.size()));
}

void append_int(GString* s, int value)
{
  char buffer[16];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  g_string_append_len(s, buffer, end - buffer);
}

// Fixed-point with `decimals` decimals, "." as the point.
void append_fixed(GString* s, double value, int decimals)
{
  char buffer[64];
  // std::to_chars ignores the process locale, so the point is "."; with 3 decimals 1.5 gives
  // "1.500".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec == std::errc()) g_string_append_len(s, buffer, end - buffer);
  else g_string_append_c(s, '?');  // beyond 64 digits: no number to give
}

// One line of items or one loop row being built in a growable string.
class row_builder {
public:
  explicit row_builder(GString* s) : s_(s) { g_string_truncate(s_, 0); }

  // Counts from start_, which separate moves past each line feed and text_field sets to the
  // closing ";", so that ";" counts as one character.
  std::size_t line_length() const { return s_->len - start_; }
  void raw(std::string_view text) { append(s_, text); }
  void value(std::string_view v);
  // " position resnum" and the insertion code ("?" when blank).
  void loop_resnum(int position, int resnum, std::string_view inscode);
  // The chain, "." when empty.
  void loop_chain(std::string_view chain) { value(chain.empty() ? std::string_view(".") : chain); }
  // A numeric tail appended by `write` that moves to a line of its own
  // (its first blank becoming a line feed) when the line would pass 80.
  template <class Write>
  void tail(Write&& write)
  {
    const std::size_t at = s_->len;
    write(s_);
    // Only the tail's first blank can become a line feed, so the whole tail moves at once: a
    // 70-character line with a 45-character tail reaches 115 and the tail goes to the next line.
    if (line_length() > line_limit && at < s_->len && s_->str[at] == ' ') s_->str[at] = '\n';
  }

private:
  void separate(std::size_t written);
  void text_field(std::string_view v);

  GString* s_;
  std::size_t start_ = 0;     // where the current line starts
  bool field_closed_ = false;  // the current line is a text field's closing ";"
};

// Nothing goes before a row's first value, and a line feed always follows a text field's closing
// ";"; otherwise a 70-character line takes a blank before an 8-character value (78) but a line
// feed before a 12-character one (82).
void row_builder::separate(std::size_t written)
{
  if (s_->len == start_ && !field_closed_) return;
  if (!field_closed_ && line_length() + written <= line_limit) {
    g_string_append_c(s_, ' ');
    return;
  }
  g_string_append_c(s_, '\n');
  start_ = s_->len;
  field_closed_ = false;
}

void row_builder::text_field(std::string_view v)
{
  // A text field's ";" must start a line, so a line feed comes first unless the current line is
  // still empty.
  if (s_->len > start_ || field_closed_) g_string_append_c(s_, '\n');
  g_string_append_c(s_, ';');
  std::size_t pos = 0;
  while (pos < v.size()) {
    const std::size_t line_end = std::min(v.find('\n', pos), v.size());
    const std::size_t take = std::min(line_end - pos, text_field_piece);
    // A piece starting with ";" would read as the field's closing line, so it gets a leading
    // blank.
    if (v[pos] == ';') g_string_append_c(s_, ' ');
    append(s_, v.substr(pos, take));
    g_string_append_c(s_, '\n');
    pos += take;
    // Only a piece that reached its line feed skips it; a cut piece continues on a new line.
    // "a\n\nb" gives the lines "a", "" and "b".
    if (pos == line_end) ++pos;  // the line feed that ended the piece
  }
  g_string_append_c(s_, ';');
  // field_closed_ forces the next value onto a new line.
  start_ = s_->len - 1;
  field_closed_ = true;
}

void row_builder::value(std::string_view v)
{
  const mmcif_quote q = get_quote_type(v);
  if (q == mmcif_quote::text_field) {
    text_field(v);
    return;
  }
  separate(v.size() + (q == mmcif_quote::bare ? 0 : 2));
  if (q == mmcif_quote::bare) {
    append(s_, v);
    return;
  }
  const char quote = q == mmcif_quote::double_quotes ? '"' : '\'';
  g_string_append_c(s_, quote);
  append(s_, v);
  g_string_append_c(s_, quote);
}

void row_builder::loop_resnum(int position, int resnum, std::string_view inscode)
{
  // Position and residue number are appended with a blank each and no wrap check; the insertion
  // code is trimmed at both ends, so " A " gives "A" and an empty or all-blank code gives "?".
  g_string_append_c(s_, ' ');
  append_int(s_, position);
  g_string_append_c(s_, ' ');
  append_int(s_, resnum);
  const std::size_t first = inscode.find_first_not_of(' ');
  if (first == std::string_view::npos) value("?");
  else value(inscode.substr(first, inscode.find_last_not_of(' ') - first + 1));
}

}  // namespace

mmcif_quote get_quote_type(std::string_view value)
{
  const std::size_t n = value.size();
  if (n >= 78) return mmcif_quote::text_field;
  bool blank = false, double_mark = false, single_mark = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = value[i];
    if (is_blank(c)) blank = true;
    else if (c == '\n') return mmcif_quote::text_field;
    else if (c == '"' || c == '\'') {
      // A quote counts only where it could close a quoted value: "it's" has none, while "5' end"
      // has a closing single quote and so takes double quotes.
      const bool closes = i + 1 == n || is_blank(value[i + 1]);
      if (closes) (c == '"' ? double_mark : single_mark) = true;
    }
  }
  if (double_mark && single_mark) return mmcif_quote::text_field;
  if (double_mark) return mmcif_quote::single_quotes;
  if (single_mark) return mmcif_quote::double_quotes;
  // A ";" first on a line would open a text field: never bare.
  static constexpr std::string_view reserved_first = "'\"$[]_#;";
  static constexpr std::array<std::string_view, 5> reserved_words = {"data_", "loop_", "stop_", "global_", "save_"};
  // An empty value, one with a blank, or one starting with a reserved character is not bare;
  // reserved words are compared as exact prefixes.
  bool bare = n > 0 && !blank && reserved_first.find(value[0]) == std::string_view::npos;
  for (const std::string_view w : reserved_words) bare = bare && value.substr(0, w.size()) != w;
  return bare ? mmcif_quote::bare : mmcif_quote::single_quotes;
}

void mmcif_write_value_(GString* s, std::string_view key, std::string_view value)
{
  row_builder row(s);
  row.raw(key);
  row.value(value);
}

void mmcif_write_atom_(GString* s, const mmcif_atom_values& a, mmcif_elements& elements)
{
  row_builder row(s);
  row.raw(a.hetatm ? "HETATM" : "ATOM");
  if (a.element.empty()) {
    row.value("?");
  } else {
    row.value(a.element);
    if (elements.find(a.element) == elements.end()) elements.emplace(a.element);
  }
  row.value(a.atom_name);
  row.value(".");
  row.value(a.resname);
  row.loop_chain(a.chain);
  row.loop_chain(a.chain);
  row.loop_resnum(a.position, a.resnum, a.inscode);
  // Coordinates, occupancy and B with three decimals, then entity and atom numbers and a constant
  // 1, written as one tail that may move to its own line.
  row.tail([&a](GString* out) {
    for (const float v : {a.x, a.y, a.z, a.occ, a.biso}) {
      g_string_append_c(out, ' ');
      append_fixed(out, v, 3);
    }
    g_string_append_c(out, ' ');
    append_int(out, a.entity);
    g_string_append_c(out, ' ');
    append_int(out, a.atom);
    append(out, " 1");
  });
}

void mmcif_write_ssbond_(GString* s, int number, const mmcif_ssbond_partner& p1, const mmcif_ssbond_partner& p2,
                         float distance)
{
  row_builder row(s);
  row.raw("disulf");
  // Appended straight to the string, so the number joins the word: number 3 gives "disulf3
  // disulf".
  append_int(s, number);
  row.raw(" disulf");
  for (const mmcif_ssbond_partner* p : {&p1, &p2}) {
    row.loop_chain(p->chain);
    row.value("CYS");
    row.loop_resnum(p->position, p->resnum, p->inscode);
    row.value("SG");
    row.value("1_555");
  }
  row.tail([distance](GString* out) {
    g_string_append_c(out, ' ');
    append_fixed(out, distance, 3);
  });
}

void mmcif_write_blk_residue_(GString* s, std::string_view resid)
{
  row_builder row(s);
  row.value(resid);
}

void mmcif_write_seq_(GString* s, int entity, int position, std::string_view resname)
{
  row_builder row(s);
  append_int(s, entity);
  row.raw(" ");
  append_int(s, position);
  row.value(resname);
}

void mmcif_write_struct_asym_(GString* s, std::string_view chain, int entity)
{
  row_builder row(s);
  row.loop_chain(chain);
  row.raw(" ");
  append_int(s, entity);
  row.raw(" ?");
}

void mmcif_write_entity_poly_(GString* s, int entity, std::string_view strands, std::string_view one_letter_code)
{
  row_builder row(s);
  append_int(s, entity);
  row.raw(" polypeptide(L)");
  row.loop_chain(strands);
  row.value(one_letter_code);
}

void mmcif_write_chem_comp_(GString* s, std::string_view resname)
{
  row_builder row(s);
  row.value(resname);
  row.value(".");
}

// The set is ordered byte-wise, so the symbols come out in that order, wrapping to a new line past
// 80 characters.
void mmcif_elements_write_(GString* s, const mmcif_elements& elements)
{
  row_builder row(s);
  for (const std::string& e : elements) row.value(e);
}

}  // namespace trv
