// Residue codes and names, atom-name predicates, and residue identifiers.
#include "residues/atom_residue_routines.hpp"

#include "residues/residue_type_routines.hpp"
#include "residues/resnum_text.hpp"
#include "residues/residues_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace trv::atom_residue_routines {

namespace {

// Type numbers are 1-based indices into the library's residue tables.
bool in_table(int t, const libraries& libs) noexcept { return t >= 1 && t <= libs.nrestyp; }

std::string_view left_adjusted(std::string_view text) noexcept
{
  // An all-blank or empty text gives an empty view.
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The first `n` entries of an array member as a range for the word searches.
template <class T>
std::span<const T> first_entries(const Array<T, 1>& array, int n)
{
  // n is clamped to 0..count, so a negative n gives an empty range and a too large n the whole
  // array.
  return array.elements().first(static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, array.count())));
}

// The decimal residue text ("12", "27A"), as in identifiers and messages.
std::string residue_text(int number, char inscode)
{
  FixedText<16> text;
  num_inscode_to_resid_(number, inscode, text);
  return text.str();
}

// The identifier of the chain holding residue i ("" when no chain does).
std::string_view chain_id_of(const sequence& seq, int i)
{
  // Residues in no chain get an empty identifier, so texts end in ":" with nothing after it.
  const int c = chain_for_residue(seq, i);
  return c == 0 ? std::string_view{} : seq.segid(c).view();
}

// A residue identifier split into what the search compares.
struct residue_key {
  // number and inscode come from the residue part of the identifier, chain from the text after ':'
  // and offset from a "$" suffix.
  int number;
  char inscode;
  FixedText<20> chain;
  int offset;
};

residue_key parse_identifier(std::string_view text)
{
  residue_key key{};
  FixedText<20> residue;
  // For "27A$-2:B", resparse gives residue "27A", chain "B" and offset -2.
  resparse(text, residue, key.chain, key.offset);
  resid_to_num_inscode(residue.padded(), key.number, key.inscode);
  return key;
}

// The first residue after index `start` matching number, insertion code and
// chain; 0 when none.
int match_residue(const residue_key& key, const coordinates& cd, const sequence& seq, int start)
{
  for (int c = 1; c <= seq.nseg; ++c) {
    // Chains that end at or before start, or whose identifier differs from the key's padded chain,
    // are skipped whole.
    if (seq.iress2(c) <= start || !(seq.segid(c) == key.chain.padded())) continue;
    // The search starts at start + 1, so only residues after start are candidates. For example,
    // start 10 and a chain 8..15 search 11..15.
    for (int i = std::max(seq.iress1(c), start + 1); i <= seq.iress2(c); ++i)
      if (cd.resnum(i) == key.number && cd.inscode(i)[0] == key.inscode) return i;
  }
  return 0;
}

// A match moved by the offset, kept within 1..nres.
int apply_offset(int match, int offset, int nres)
{
  if (match == 0) return 0;
  // The sum is taken in long long so a large offset cannot overflow int.
  const long long moved = static_cast<long long>(match) + offset;
  // The result is clamped to 1..nres. For example, match 5, offset -10 and nres 20 give 1, and
  // offset +30 gives 20.
  return static_cast<int>(std::max(1LL, std::min<long long>(moved, nres)));
}

int find_identifier(std::string_view text, const coordinates& cd, const sequence& seq, int nres, int start)
{
  const residue_key key = parse_identifier(text);
  return apply_offset(match_residue(key, cd, seq, start), key.offset, nres);
}

}  // namespace

// ---- Residue type <-> names ------------------------------------------------

int istr2int(std::string_view name, const libraries& libs)
{
  // The predicate accepts every type, so any named type may be returned.
  return residue_type_routines::find_named_type(libs, name, [](int) { return true; });
}

int icrm2int(std::string_view name, const libraries& libs)
{
  // Trailing blanks are cut from the request only; the library name is compared through its view
  // as stored.
  const std::string_view wanted = rtrim_blanks(name);
  for (int t = 1; t <= libs.nrestyp; ++t)
    if (libs.chmres(t).view() == wanted) return t;
  return 0;
}

int ichr2int(char code, const libraries& libs)
{
  const auto c = static_cast<unsigned char>(code);
  // The cast to unsigned char gives codes above 127 a positive index. The table is indexed by code
  // - 1, and code 0 gives 0.
  return c == 0 ? 0 : libs.ichrtab[c - 1];
}

int iedsm2int(std::string_view name)
{
  const auto& table = residues_common::edsm_res;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (!table[i].blank() && table[i] == name) return static_cast<int>(i) + 1;
  return 0;
}

FixedText<3> int2str(int t, const libraries& libs)
{
  return in_table(t, libs) ? FixedText<3>(string_routines::str_s(libs.brkres(t).padded())) : FixedText<3>("BLK");
}

FixedText<25> int2str_long(int t, const libraries& libs)
{
  return in_table(t, libs) ? FixedText<25>(string_routines::str_s(libs.brkres(t).padded())) : FixedText<25>("BLK");
}

// Out-of-table types give "."; fixseq and the profile writers rely on this single character.
char int2chr(int t, const libraries& libs) { return in_table(t, libs) ? libs.trvres(t)[0] : '.'; }

FixedText<4> int2crm(int t, const libraries& libs) { return in_table(t, libs) ? libs.chmres(t) : FixedText<4>("BLK"); }

FixedText<3> chr2str(char code, const libraries& libs) { return int2str(ichr2int(code, libs), libs); }

char str2chr(std::string_view name, const libraries& libs) { return int2chr(istr2int(name, libs), libs); }

void int2chrn(std::span<const int> types, std::span<char> codes, const libraries& libs)
{
  const std::size_t n = std::min(types.size(), codes.size());
  // Only the shorter span's length is converted; the rest of the output is left as it was.
  for (std::size_t i = 0; i < n; ++i) codes[i] = int2chr(types[i], libs);
}

void chr2intn(std::span<const char> codes, std::span<int> types, const libraries& libs)
{
  const std::size_t n = std::min(types.size(), codes.size());
  for (std::size_t i = 0; i < n; ++i) types[i] = ichr2int(codes[i], libs);
}

// ---- Predicates --------------------------------------------------------------

bool notiaa(int t, const libraries& libs) { return t == libs.igaptyp || t == residues_common::ibrktyp; }

bool notaa1(char code, const libraries& libs) { return notiaa(ichr2int(code, libs), libs); }

bool notaa3(std::string_view name, const libraries& libs) { return notiaa(istr2int(name, libs), libs); }

bool notaa4(std::string_view charmm_name, const libraries& libs) { return notiaa(icrm2int(charmm_name, libs), libs); }

bool is_hetatm(int t, const libraries& libs) { return libs.hetatm(t); }

bool is_unknown_res(int t, const libraries& libs)
{
  // Type 0, the block type and any type whose one-letter code is "." all count as unknown.
  return t == 0 || t == libs.iblktyp || libs.trvres(t)[0] == '.';
}

bool is_water(int t, const libraries& libs) { return t == libs.ihohtyp; }

bool is_hydrogen(std::string_view atom_name, std::string_view element)
{
  // When the element field has non-blank text in its first two columns, it alone decides: "H" is a
  // hydrogen, while "HG" is not, whatever the atom name.
  const std::string_view el = left_adjusted(element);
  if (!rtrim_blanks(el.substr(0, 2)).empty()) return el.substr(0, 2) == "H" || el.substr(0, 2) == "H ";
  const std::string_view name = left_adjusted(atom_name);
  if (name.empty()) return false;
  // Without an element, a name whose first non-blank is 'H' is a hydrogen, such as " HA ".
  if (name[0] == 'H') return true;
  // A name starting with a digit is also a hydrogen when its second character is 'H'. "1HB" gives
  // true, but " 1HB" does not, because atom_name[0] is then a blank.
  return !atom_name.empty() && is_digit(atom_name[0]) && name.size() >= 2 && name[1] == 'H';
}

// Blanks on both sides are ignored, so " CA " matches.
bool is_alphacarbon(std::string_view atom_name) { return rtrim_blanks(left_adjusted(atom_name)) == "CA"; }

// ---- Atom types ----------------------------------------------------------------

bool topology_read(const libraries& libs) { return libs.topology.nsubmodels >= 1; }

FixedText<4> diup2crm(std::string_view atom_name)
{
  const std::string_view name = left_adjusted(atom_name);
  // An empty or blank name falls to the default "C".
  switch (name.empty() ? ' ' : name[0]) {
    case 'C': return FixedText<4>("CT2");
    case 'N': return FixedText<4>("N");
    case 'O': return FixedText<4>("O");
    case 'H': return FixedText<4>("H");
    case 'S': return FixedText<4>("S");
    default: return FixedText<4>("C");
  }
}

int iup2crm(std::string_view atom_name, int t, bool& warned, const libraries& libs)
{
  constexpr std::string_view routine = "iup2crm";
  // A non-positive residue type fails before any table is read.
  if (t < 1) io_routines::wrtmsg_fail(237, routine, {.I = {t}});
  const auto atom_types = first_entries(libs.chmatm, libs.natmtyp);
  const FixedText<4> default_type = diup2crm(atom_name);

  // A topology entry to consult: a known, non-placeholder type with atoms.
  if (topology_read(libs) && in_table(t, libs) && t != libs.iblktyp && libs.trvres(t)[0] != '.' &&
      libs.topology.restyp(t).natm >= 1) {
    const auto& entry = libs.topology.restyp(t);
    // The atom is searched among the entry's first natm names as a whole word.
    const int atom = string_routines::ifind2word(atom_name, first_entries(entry.atiuprt, entry.natm));
    // The entry's CHARMM atom-type name for that atom is turned into its index among the library's
    // atom types.
    if (atom > 0) return string_routines::ifindword(entry.atresrt(atom).padded(), atom_types);
    // Terminal oxygen names are looked up like the others but never warned about when missing.
    const bool terminal_oxygen = string_routines::indexw("OT1 OT2 OT OXT", atom_name) > 0;
    if (!terminal_oxygen && !warned)
      io_routines::wrtmsg(279, routine, {.I = {t}, .S = {atom_name, libs.chmres(t).view()}});
    // A name the entry lacks falls back to the type picked from the first letter of the name, such
    // as "CT2" for names starting with 'C'.
    const int index = string_routines::ifindword(default_type.padded(), atom_types);
    if (index == 0) io_routines::wrtmsg_fail(247, routine);
    return index;
  }

  // warned is the caller's flag; once it is set, warning 280 is written only for the first such
  // atom.
  if (!warned) {
    io_routines::wrtmsg(280, routine, {.S = {atom_name, default_type.view()}});
    warned = true;
  }
  const int index = string_routines::ifindword(default_type.padded(), atom_types);
  if (index == 0) io_routines::wrtmsg_fail(281, routine, {.I = {t}, .S = {atom_name, default_type.view()}});
  return index;
}

// ---- Sequence clean-up -----------------------------------------------------------

void fixseq(std::span<int> types, std::span<int> flags, std::span<char> text, std::span<const int> position,
            const libraries& libs)
{
  // The residue types of the one-letter codes B, N, Z and Q are looked up once, before the loop.
  const int asx = ichr2int('B', libs), asn = ichr2int('N', libs);
  const int glx = ichr2int('Z', libs), gln = ichr2int('Q', libs);
  const std::size_t n = std::min(types.size(), position.size());
  for (std::size_t i = 0; i < n; ++i) {
    // position holds 1-based indices into text, so each type's letter is rewritten in place.
    char& code = text[static_cast<std::size_t>(position[i] - 1)];
    int& t = types[i];
    if (t == asx) {
      t = asn;
      code = 'N';
    }
    if (t == glx) {
      t = gln;
      code = 'Q';
    }
    // This runs after the B and Z cases, so any type number above 20 that is still left becomes
    // glycine.
    if (t > 20) {
      t = residues_common::iglytyp;
      code = 'G';
    }
  }
  // Every '/' in the text becomes '-', and the flag at the same index is cleared when flags
  // reaches that far.
  for (std::size_t j = 0; j < text.size(); ++j) {
    if (text[j] != '/') continue;
    text[j] = '-';
    if (j < flags.size()) flags[j] = 0;
  }
}

// ---- Residue identifiers ---------------------------------------------------------

void resparse(std::string_view text, FixedText<20>& residue, FixedText<20>& chain, int& offset)
{
  const std::size_t colon = text.find(':');
  // The text is split at the first ':'; without one the whole text is the residue and the chain is
  // empty.
  residue = text.substr(0, colon);
  chain = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  offset = 0;
  const std::string_view part = residue.padded();
  // A '$' in the residue part starts a signed offset; the residue keeps only the text before it.
  if (const std::size_t dollar = part.find('$'); dollar != std::string_view::npos) {
    string_routines::str_i(part.substr(dollar + 1), offset);
    residue = std::string(part.substr(0, dollar));
  }
}

bool resid_to_num_inscode(std::string_view text, int& number, char& inscode)
{
  const std::string_view trimmed = rtrim_blanks(text);
  number = 0;
  inscode = ' ';
  // A blank identifier gives number 0 and insertion code ' ' and counts as parsed.
  if (left_adjusted(trimmed).empty()) return true;
  std::string_view digits = trimmed;
  // A trailing non-digit is taken as the insertion code. For example, "27A" gives 'A' and digits
  // "27".
  if (!is_digit(trimmed.back())) {
    inscode = trimmed.back();
    digits.remove_suffix(1);
  }
  if (string_routines::str_i(digits, number) == 0) return true;
  number = 0;
  // When the digits do not parse and the text is shorter than 4 characters, the result depends
  // only on whether any digits were left.
  if (trimmed.size() < 4) return left_adjusted(digits).empty();
  int ierr = 0;
  // Texts of 4 or more characters are tried as a PDB residue-number field in their first 4
  // columns, with the fifth character as the insertion code.
  number = extract_pdb_resnum_(trimmed.substr(0, 4), true, ierr);
  if (ierr == 0) inscode = trimmed.size() > 4 ? trimmed[4] : ' ';
  return ierr == 0 || left_adjusted(digits).empty();
}

int iresind(std::string_view text, const coordinates& cd, const sequence& seq, int nres, int start)
{
  // A negative start is treated as 0, which searches every residue.
  return find_identifier(text, cd, seq, nres, std::max(start, 0));
}

int iresind2(std::string_view text, const coordinates& cd, const sequence& seq, int nres)
{
  // "!n" gives residue n directly when it is in 1..nres. For example, "!5" with nres 3 gives 0.
  if (!text.empty() && text[0] == '!') {
    // A residue index given directly: only an existing residue is returned.
    int index = 0;
    if (string_routines::str_i(text.substr(1), index) != 0) return 0;
    return index >= 1 && index <= nres ? index : 0;
  }
  return find_identifier(text, cd, seq, nres, 0);
}

FixedText<7> resind(std::string_view text, const coordinates& cd, const sequence& seq, int nres)
{
  const int r = iresind2(text, cd, seq, nres);
  // An unresolved identifier gives an empty text.
  if (r == 0) return {};
  return FixedText<7>(residue_text(cd.resnum(r), cd.inscode(r)[0]) + ":" + std::string(chain_id_of(seq, r)));
}

void iresinda(std::span<const std::string_view> texts, std::span<int> indices, const coordinates& cd,
              const sequence& seq, int nres)
{
  const std::size_t n = std::min(texts.size(), indices.size());
  for (std::size_t k = 0; k < n; ++k) {
    indices[k] = find_identifier(texts[k], cd, seq, nres, 0);
    // The first unresolved text fails; the indices before it are already written.
    if (indices[k] == 0) io_routines::wrtmsg_fail(277, "iresinda", {.S = {texts[k]}});
  }
}

void resparse2(std::string_view text, FixedText<20>& residue, FixedText<20>& chain, const coordinates& cd,
               const sequence& seq)
{
  int offset = 0;
  resparse(text, residue, chain, offset);
  residue_key key{};
  resid_to_num_inscode(residue.padded(), key.number, key.inscode);
  // A residue part that gives number 0 leaves residue and chain as resparse split them.
  if (key.number == 0) return;
  key.chain = chain;
  // The search uses the chain from the text, then applies the "$" offset within 1..nres.
  const int r = apply_offset(match_residue(key, cd, seq, 0), offset, seq.nres);
  if (r == 0) return;
  // The found residue's own number, insertion code and chain replace the parsed parts.
  residue = residue_text(cd.resnum(r), cd.inscode(r)[0]);
  chain = chain_id_of(seq, r);
}

FixedText<5> num_inscode_to_resid5(int number, char inscode)
{
  // Numbers below 10000, including negative ones, are written as four columns plus the insertion
  // code.
  if (number < 10000) return FixedText<5>(string_routines::i_str(number, 4) + inscode);
  // Larger numbers go through base 36; the range decides between the upper- and lower-case
  // alphabet, and numbers past the last range give "****".
  if (number < 1223056) return b36_resnum_encode(number + 456560, inscode, base36_upper);
  if (number <= 2436111) return b36_resnum_encode(number - 756496, inscode, base36_lower);
  return FixedText<5>(std::string("****") + inscode);
}

FixedText<5> b36_resnum_encode(int value, char inscode, std::string_view alphabet)
{
  FixedText<5> field;
  // Four digits fill columns 0..3 and the insertion code takes column 4.
  base36_digits(value, alphabet, std::span<char>(field.data(), 4));
  field[4] = inscode;
  return field;
}

FixedText<12> rnumchn(int number, char inscode, int i, const sequence& seq)
{
  return FixedText<12>(residue_text(number, inscode) + ":" + std::string(chain_id_of(seq, i)));
}

FixedText<16> atmreschn(std::string_view atom_name, int number, char inscode, int i, const sequence& seq)
{
  const std::string_view name = rtrim_blanks(left_adjusted(atom_name));
  return FixedText<16>(std::string(name) + ":" + std::string(rnumchn(number, inscode, i, seq).view()));
}

// ---- Chains -----------------------------------------------------------------------

int chain_for_residue(const sequence& seq, int i)
{
  // The scan goes from the last chain down, and the first chain whose first residue is at or
  // before i wins. With iress1 {1, 50}, i 60 gives 2 and i 0 gives 0.
  for (int c = seq.nseg; c >= 1; --c)
    if (seq.iress1(c) <= i) return c;
  return 0;
}

bool atoms_in_same_chain(std::span<const int> atoms, const coordinates& cd, const sequence& seq)
{
  // An empty atom list counts as one chain.
  if (atoms.empty()) return true;
  const int c = chain_for_residue(seq, cd.iresatm(atoms[0]));
  // When the first atom's residue is in no chain, the result is false.
  if (c == 0) return false;
  return std::ranges::all_of(atoms, [&](int a) {
    const int r = cd.iresatm(a);
    // Every atom's residue must lie in the chain of the first atom.
    return r >= seq.iress1(c) && r <= seq.iress2(c);
  });
}

int find_residue_name(const model& mdl, int start, std::string_view charmm_name, const libraries& libs)
{
  const sequence& seq = mdl.seq;
  // A start outside 1..nres gives 0 before any residue is read.
  if (start < 1 || start > seq.nres) return 0;
  // The name "*" matches any residue, so start itself is returned.
  if (rtrim_blanks(charmm_name) == "*") return start;
  for (int i = start; i <= seq.nres; ++i)
    if (int2crm(seq.irestyp(i), libs) == charmm_name) return i;
  return 0;
}

void assign_segids(std::span<FixedText<20>> ids, bool single_chain_blank)
{
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const int c = static_cast<int>(k) + 1;
    char id = ' ';
    // A lone chain stays blank when requested. Otherwise chains 1..26 get 'A'..'Z', 27..36 get
    // '0'..'9' and 37..62 get 'a'..'z'; for example, chain 27 gets '0' and chain 37 gets 'a'.
    if (ids.size() == 1 && single_chain_blank) id = ' ';
    else if (c <= 26) id = static_cast<char>('A' + c - 1);
    else if (c <= 36) id = static_cast<char>('0' + c - 27);
    else if (c <= 62) id = static_cast<char>('a' + c - 37);
    // Chains past 62 keep the blank id.
    ids[k] = std::string_view(&id, 1);
  }
}

namespace {
// A duplicate-detection set released on every exit.
struct seen_set {
  strset set = nullptr;
  // The set is created in the constructor and released in the destructor, so an early return still
  // frees it.
  seen_set() { strdup_init_(set); }
  ~seen_set() { strdup_free_(set); }
  // Copying is deleted so that the set is freed only once.
  seen_set(const seen_set&) = delete;
  seen_set& operator=(const seen_set&) = delete;
  bool seen_before(std::string_view key) { return strdup_exists_(set, key); }
};
}  // namespace

void relabel_duplicate_chain_ids(const sequence& seq)
{
  seen_set seen;
  for (int c = 1; c <= seq.nseg; ++c) {
    // At the first identifier the set reports as seen before, warning 387 is written once and the
    // loop ends; the sequence is const and is not changed.
    if (seen.seen_before(seq.segid(c).view())) {
      io_routines::wrtmsg(387, "relabel_duplicate_chain_ids");
      return;
    }
  }
}

void relabel_duplicate_resnums(const model& mdl)
{
  const coordinates& cd = mdl.cd;
  const sequence& seq = mdl.seq;
  seen_set seen;
  for (int c = 1; c <= seq.nseg; ++c) {
    const std::string_view chain = seq.segid(c).view();
    // Residue indices below 1 are skipped so that resnum and inscode are read only from valid
    // rows.
    for (int i = std::max(seq.iress1(c), 1); i <= seq.iress2(c); ++i) {
      const char code = cd.inscode(i)[0];
      // The key joins the number in a 12-wide field, the insertion code, ":" and the chain
      // identifier, so the same number in different chains gives different keys.
      const std::string key = string_routines::i_str(cd.resnum(i), 12) + code + ":" + std::string(chain);
      if (seen.seen_before(key)) {
        // Only the first repeated key is reported, with its number, insertion code and chain, and
        // then the function returns.
        io_routines::wrtmsg(469, "relabel_duplicate_resnums",
                            {.I = {cd.resnum(i)}, .S = {std::string_view(&code, 1), chain}});
        return;
      }
    }
  }
}

}  // namespace trv::atom_residue_routines
