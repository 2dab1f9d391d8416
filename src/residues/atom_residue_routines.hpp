// Residue codes and names, atom-name predicates, and residue identifiers.
//
// Conversions between a residue type (an index into the residue-type table
// of a `libraries` object) and its three names: the PDB name (first word of
// a 25-character field that may hold several names), the one-letter code
// and the 4-character CHARMM name. A type outside 1..nrestyp converts to
// the placeholders "BLK", "BLK " and "."; a name no type has gives 0.
//
// Residue identifiers name residues by author numbering: a number with an
// optional insertion code, an optional "$" offset in residues, and an
// optional ":" chain ("27A:B", "10$2:A"); numbers of four characters may be
// hybrid-36 ("A000" is 10000). Lookups scan the chains of a model's
// sequence in order and return 0 when no residue matches.
//
// Fixed-length results are FixedText<N> (blank-padded; view() trims).
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "runtime/fixed_text.hpp"

#include <span>
#include <string_view>

namespace trv::atom_residue_routines {

// ---- Residue type <-> names ------------------------------------------------

// Lowest type whose PDB names include `name` as a whole word; 0 when none.
int istr2int(std::string_view name, const libraries& libs);
// Lowest type whose CHARMM name equals `name` (trailing blanks ignored,
// leading ones significant); 0 when none.
int icrm2int(std::string_view name, const libraries& libs);
// Lowest type with this one-letter code (any code 1..255); 0 when none.
int ichr2int(char code, const libraries& libs);
// Index of the first non-blank entry of residues_common::edsm_res equal to
// `name`; 0 when none.
int iedsm2int(std::string_view name);

// First PDB name of type t cut to 3 characters; "BLK" out of range.
FixedText<3> int2str(int t, const libraries& libs);
// First PDB name of type t; "BLK" out of range.
FixedText<25> int2str_long(int t, const libraries& libs);
// One-letter code of type t; '.' out of range.
char int2chr(int t, const libraries& libs);
// CHARMM name of type t; "BLK " out of range.
FixedText<4> int2crm(int t, const libraries& libs);
// int2str of the type of a one-letter code ("BLK" when it has none).
FixedText<3> chr2str(char code, const libraries& libs);
// One-letter code of the type of a PDB name ('.' when none).
char str2chr(std::string_view name, const libraries& libs);
// Whole sequences: codes[i] = int2chr(types[i]), types[i] = ichr2int(codes[i]).
void int2chrn(std::span<const int> types, std::span<char> codes, const libraries& libs);
void chr2intn(std::span<const char> codes, std::span<int> types, const libraries& libs);

// ---- Predicates --------------------------------------------------------------

// Type t is the gap or the chain-break type (not an amino-acid residue).
bool notiaa(int t, const libraries& libs);
bool notaa1(char code, const libraries& libs);
bool notaa3(std::string_view name, const libraries& libs);
bool notaa4(std::string_view charmm_name, const libraries& libs);
// HETATM flag of type t (1..nrestyp).
bool is_hetatm(int t, const libraries& libs);
// True for type 0, the BLK type and types with one-letter code '.' (t in
// 0..nrestyp).
bool is_unknown_res(int t, const libraries& libs);
bool is_water(int t, const libraries& libs);
// With an element given, true exactly for element "H"; otherwise by the
// name: it starts with H, or with a digit followed by H.
bool is_hydrogen(std::string_view atom_name, std::string_view element);
// The left-adjusted name is "CA".
bool is_alphacarbon(std::string_view atom_name);

// ---- Atom types ----------------------------------------------------------------

// True when a residue topology has been read into the object.
bool topology_read(const libraries& libs);
// Default CHARMM atom type of an atom name by its first letter: C -> CT2,
// N, O, H and S -> themselves, anything else -> C.
FixedText<4> diup2crm(std::string_view atom_name);
// Index in `chmatm` of the CHARMM atom type of atom `atom_name` of a
// residue of type t: from the residue's topology entry when there is one,
// else the default type of the name (0 when the entry's type is not in the
// list). Warns once per `warned` flag when no entry can be consulted.
// Fails (237, 247, 281) for t < 1 or a default type missing from the list.
int iup2crm(std::string_view atom_name, int t, bool& warned, const libraries& libs);

// ---- Sequence clean-up -----------------------------------------------------------

// For each residue i: the type of code B becomes that of N, then Z that of
// Q, then any type above 20 becomes glycine, writing the new code into
// text[position[i] - 1]. Then every '/' of the text becomes '-' with its
// flag 0. position holds 1-based places in text; flags and text have one
// entry per place.
void fixseq(std::span<int> types, std::span<int> flags, std::span<char> text, std::span<const int> position,
            const libraries& libs);

// ---- Residue identifiers ---------------------------------------------------------

// Splits "residue[$offset][:chain]" at the first ':' and the first '$'. Parts
// are cut to 20 characters; a missing offset is 0.
void resparse(std::string_view text, FixedText<20>& residue, FixedText<20>& chain, int& offset);
// Residue number and insertion code of a residue text ("27A", "A000B");
// blank gives 0 and ' '; an unreadable number gives 0 and false (true
// otherwise, a blank number before an insertion code included).
bool resid_to_num_inscode(std::string_view text, int& number, char& inscode);

// Residue index named by `text` among residues after index `start` (0 when
// none); nres limits the result of an offset.
int iresind(std::string_view text, const coordinates& cd, const sequence& seq, int nres, int start = 0);
// As iresind from the first residue; "!n" names residue index n directly
// (0 when n is no integer or outside 1..nres).
int iresind2(std::string_view text, const coordinates& cd, const sequence& seq, int nres);
// The normalised identifier (residue text ":" chain, cut to 7 characters)
// of the residue iresind2 finds; blank when none.
FixedText<7> resind(std::string_view text, const coordinates& cd, const sequence& seq, int nres);
// indices[k] = residue of texts[k] (no "!" form). The first text that
// matches nothing fails with message 277; later texts are not looked up.
void iresinda(std::span<const std::string_view> texts, std::span<int> indices, const coordinates& cd,
              const sequence& seq, int nres);
// Splits the text; when it names a residue with a number other than 0, the
// parts become that residue's (offset applied) residue text and chain.
void resparse2(std::string_view text, FixedText<20>& residue, FixedText<20>& chain, const coordinates& cd,
               const sequence& seq);

// The PDB residue field: the number in 4 columns (decimal, hybrid-36 from
// 10000, "****" when it does not fit) and the insertion code.
FixedText<5> num_inscode_to_resid5(int number, char inscode);
// Four base-36 digits of value from `alphabet`, then the insertion code.
FixedText<5> b36_resnum_encode(int value, char inscode, std::string_view alphabet);
// "<residue text>:<chain of residue i>", cut to 12 characters.
FixedText<12> rnumchn(int number, char inscode, int i, const sequence& seq);
// "<atom name>:<rnumchn>", cut to 16 characters.
FixedText<16> atmreschn(std::string_view atom_name, int number, char inscode, int i, const sequence& seq);

// ---- Chains -----------------------------------------------------------------------

// The last chain whose first residue is at or before residue i; 0 when none.
int chain_for_residue(const sequence& seq, int i);
// True when every atom's residue lies in the chain of the first atom's
// residue (true for no atoms).
bool atoms_in_same_chain(std::span<const int> atoms, const coordinates& cd, const sequence& seq);
// First residue index >= start whose type has this CHARMM name ("*": start
// itself); 0 when start is outside 1..nres or nothing matches.
int find_residue_name(const model& mdl, int start, std::string_view charmm_name, const libraries& libs);
// Chain identifiers A-Z, 0-9, a-z, then blank; one chain with
// `single_chain_blank` gets the blank identifier.
void assign_segids(std::span<FixedText<20>> ids, bool single_chain_blank);
// Warn (387) when two chains share an identifier; change nothing.
void relabel_duplicate_chain_ids(const sequence& seq);
// Warn (469) about the first repeated (number, insertion code, chain);
// change nothing.
void relabel_duplicate_resnums(const model& mdl);

}  // namespace trv::atom_residue_routines
