// Formatting of mmCIF items and loop rows.
//
// Each formatter fills a growable string (emptied first) with one item or
// one loop row; the caller writes it as one line. Values take the first
// form that reads back unchanged:
// - a text field (";" lines) for 78 characters or more, a line feed, or
//   both kinds of quote followed by a blank;
// - double quotes when a single quote is followed by a blank (or ends the
//   value), single quotes when a double quote is;
// - bare when not empty, without blanks, not starting with one of
//   ' " $ [ ] _ # ; and not starting with data_ loop_ stop_ global_ save_;
// - single quotes otherwise ('' for an empty value).
// Values are separated by one blank while the line stays within 80
// characters, else by a line feed; a text field closes its line. A text
// field's lines are written in pieces of at most 79 characters, and a
// piece starting with ";" gets a leading blank. Rows with numbers (atoms,
// disulfides) break before their numeric tail when the line would pass 80
// characters. Numbers are written with "." as the decimal point whatever
// the process locale.
#pragma once

#include <glib.h>

#include <set>
#include <string>
#include <string_view>

namespace trv {

// The growable string that the formatters fill, released with its owner.
struct mmcif_row_buffer {
  GString* s = g_string_sized_new(128);
  mmcif_row_buffer() = default;
  mmcif_row_buffer(const mmcif_row_buffer&) = delete;
  mmcif_row_buffer& operator=(const mmcif_row_buffer&) = delete;
  ~mmcif_row_buffer() { g_string_free(s, TRUE); }
  std::string_view view() const { return {s->str, s->len}; }
};

// How a value is written.
enum class mmcif_quote { bare, single_quotes, double_quotes, text_field };
mmcif_quote get_quote_type(std::string_view value);

// "key value".
void mmcif_write_value_(GString* s, std::string_view key, std::string_view value);

// The element symbols met in `_atom_site` rows, sorted byte-wise.
using mmcif_elements = std::set<std::string, std::less<>>;

// One `_atom_site` row; a non-empty element joins `elements`.
struct mmcif_atom_values {
  bool hetatm = false;
  std::string_view element, atom_name, resname, chain;
  int position = 0, resnum = 0;
  std::string_view inscode;
  float x = 0.0f, y = 0.0f, z = 0.0f, occ = 0.0f, biso = 0.0f;
  int entity = 0, atom = 0;
};
void mmcif_write_atom_(GString* s, const mmcif_atom_values& a, mmcif_elements& elements);

// One `_struct_conn` row of disulfide `number`.
struct mmcif_ssbond_partner {
  std::string_view chain;
  int position = 0, resnum = 0;
  std::string_view inscode;
};
void mmcif_write_ssbond_(GString* s, int number, const mmcif_ssbond_partner& p1, const mmcif_ssbond_partner& p2,
                         float distance);

// Rows of `_tarvesse_blk`, `_entity_poly_seq`, `_struct_asym` and
// `_chem_comp`.
void mmcif_write_blk_residue_(GString* s, std::string_view resid);
// One `_entity_poly` row: the entity, "polypeptide(L)", the strand list
// (comma-separated chains; an empty list, the blank chain alone, is
// written "." as the blank chain is in `_atom_site` and `_struct_asym`)
// and the one-letter code (a text field from 78 characters on).
void mmcif_write_entity_poly_(GString* s, int entity, std::string_view strands, std::string_view one_letter_code);
void mmcif_write_seq_(GString* s, int entity, int position, std::string_view resname);
void mmcif_write_struct_asym_(GString* s, std::string_view chain, int entity);
void mmcif_write_chem_comp_(GString* s, std::string_view resname);

// The symbols, blank-separated.
void mmcif_elements_write_(GString* s, const mmcif_elements& elements);

}  // namespace trv
