// Template data of alignment entries: the template structures of an
// alignment read from their atom files, and the per-residue data derived
// from them (accessibility, residue neighbours, dihedral angles, secondary
// structure, main-chain bend), each kept in the entry's `structure` for as
// long as its cache record matches the entry's header.
//
// One module in four files: getdata_routines.cpp (template test, cache
// records, reading, the MDT loader `getdata`), getdata_derived.cpp
// (accessibility, neighbours and dihedral angles, with the neighbour
// report), getdata_sstruc.cpp (secondary structure from CA geometry and
// its report) and getdata_bend.cpp (main-chain bend angles).
//
// Entries and residues count from 1. Failures write their numbered message
// and throw trv::Failure. A derived-data routine records its kind before
// it computes and clears the record again when the computation fails, so
// no record ever matches data that were not computed.
//
//   getdata_routines::read_template_structures(aln, aln.nseq - 1, io, libs);
//   getdata_routines::mkass(aln.nseq - 1, aln, libs, 1);   // isstruc of every read template
#pragma once

#include "features/psa_routines.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct trv_file;

namespace trv::getdata_routines {

// ---- Template test and cache records ------------------------------------------

// True when the entry has a structure: the first 80 characters of its
// protein type, in any letter case, contain "structure" ("structureX",
// "STRUCTURE", "xray-structure"). An entry without a protein type has none.
bool sequence_has_structure(const sequence& seq);

// Data kinds of the cache records.
inline constexpr int kind_coordinates = 1;
inline constexpr int kind_accessibility = 2;
inline constexpr int kind_neighbours = 3;
inline constexpr int kind_dihedrals = 4;
inline constexpr int kind_secondary_structure = 5;
inline constexpr int kind_bend = 6;

// The cache record of data kind `kind` (1 coordinates, 2 accessibility,
// 3 neighbours, 4 dihedral angles, 5 secondary structure, 6 main-chain
// bend) of entry `entry`. Recording copies the entry's current residue
// range texts and its found atom-file path into the record, so that the
// kind counts as computed for this header; clearing sets the texts "12@",
// "23@", "#" and "=" and frees the path, so that the record matches no
// header and the kind is computed afresh at its next use.
void setmem(int kind, std::int32_t entry, bool record, alignment& aln);

// True when the record of kind `kind` does not match entry `entry`: the
// four range texts are compared after their leading blanks (trailing
// blanks do not count), the recorded path with the found path as C strings
// (a missing string is the empty one). The creation and cleared texts
// never match a header that is read from a file.
bool notmem(int kind, std::int32_t entry, const alignment& aln);

// ---- Reading template structures --------------------------------------------------

// Reads the structures of entries 1..n (or the one entry i) from their atom
// files. Entries that are not templates are skipped. An entry whose kind-1
// record matches keeps the structure it has; the others are searched for
// in the atom-file directories of `io` (unless a caller supplied the
// structure with an open file and nothing changed) and read. An atom file
// that the search finds but that does not exist is message 288 and leaves
// the entry unread; a failed search, open, read, check or close fails the
// pass at that entry, the entries before it staying read.
void read_template_structures(alignment& aln, std::int32_t n, const io_data& io, libraries& libs);
void read_template_structure(alignment& aln, std::int32_t i, const io_data& io, libraries& libs);

// Reads entry i's structure from a file the caller has opened for reading
// (PDB or mmCIF by the file name), along the entry's residue range and
// chains, checks the residues against the entry's sequence and resolves its
// block residues; on success the structure counts as read and kind 1 is
// recorded. On failure (message 288 "read_template_pdb" after the reader's
// or the check's message) the structure's arrays are released, it counts
// as unread and kind 1 is cleared. Blank or "@" chain identifiers of the
// entry take those read whenever the chain counts agree.
void read_template_pdb(trv_file* fh, alignment& aln, std::int32_t i, const io_data& io, libraries& libs);

// Block residues of an entry (type "BLK") take the residue type read at
// their position: that type when its one-letter code is ".", else (message
// 706) a type with code "." and the read type's PDB name, CHARMM name and
// HETATM flag, added to `libs` when there is none yet.
void replace_blk_residues(sequence& entry, const sequence& read, libraries& libs);

// The MDT data items this loader serves (1-based positions in `flags`).
inline constexpr int item_structures = 1;
inline constexpr int item_accessibility = 3;
inline constexpr int item_neighbours = 4;
inline constexpr int item_dihedrals = 13;

// Loads what the data items `flags` (14 switches) need for entries 1..n:
// structures, accessibility (column `column`, type `surface_type`),
// neighbours (contact distance, side-chain switch) and dihedral angles;
// then reports each entry (643, or 288 for a template that could not be
// read) and the summary 289. Returns the number of usable entries.
int getdata(std::span<const logical, 14> flags, std::int32_t n, alignment& aln, float contact_distance,
            bool side_chains_only, int surface_type, int column, const io_data& io, libraries& libs);

// ---- Accessibility, neighbours, dihedral angles ----------------------------------

// Residue accessibility of the read templates among entries 1..n whose
// kind-2 record does not match: `atmacc` gets each atom's area and `acc`
// column `column` (1..10) of the residue table, probe 1.4, step 0.1,
// surface type 1 (contact) or 2 (accessible surface). Message 637 first
// when the libraries hold no residue topology (atom types by default).
void mkapsa(std::int32_t n, alignment& aln, int column, int surface_type, const libraries& libs);

// Neighbour lists (`neigh`, `ineigh`) of the read templates among entries
// 1..n whose kind-3 record does not match, by the rule of `neighs`.
void mkangh(std::int32_t n, alignment& aln, float contact_distance, bool side_chains_only);

// Dihedral angles in degrees (`dih`, -999.0 where undefined) of dihedral
// types 1..ntypes of the read templates among entries 1..n whose kind-4
// record does not match.
void mkadih(std::int32_t n, alignment& aln, int ntypes, const libraries& libs);

// Slots of a neighbour list.
inline constexpr int max_neighbours = 50;

// The atoms of a structure as the per-structure routines read them (atom i
// at index i - 1, residue r at r - 1).
struct ca_atoms {
  std::span<const float> x, y, z;
  std::span<const FixedText<4>> atmnam;
  std::span<const std::int32_t> iresatm;  // residue of each atom
  std::span<const std::int32_t> iatmr1;   // first atom of each residue
  std::int32_t natm = 0;
  std::int32_t nres = 0;
};

// Residue f is a neighbour of residue e (f != e) when an atom of each lies
// within `contact_distance` (inclusive). counts[e - 1] gets the number of
// neighbours, lists[(e - 1) * slots + j - 1] the j-th in increasing order;
// beyond `slots` neighbours, message 292 per extra one and the last slot
// takes the latest. The side-chain switch is refused (294) before anything
// changes.
void neighs(const ca_atoms& atoms, float contact_distance, int slots, bool side_chains_only,
            std::span<std::int32_t> counts, std::span<std::int32_t> lists);

// Labels of the residues in the per-residue reports (those of the
// accessibility reports).
using residue_labels = psa_routines::residue_labels;

// Writes the "NEAREST NEIGHBOURS" report of n residues (lists of
// max_neighbours slots per residue).
void wrngh(std::string_view file, std::span<const std::int32_t> counts, std::span<const std::int32_t> lists,
           const residue_labels& residues, std::int32_t n, bool side_chains_only, float contact_distance);

// ---- Secondary structure ----------------------------------------------------------

// Secondary-structure codes.
inline constexpr int ss_strand = 1;
inline constexpr int ss_helix = 2;
inline constexpr int ss_terminus = -1;
inline constexpr int ss_kink = -2;

// Membership of residue i (1..n) in a secondary-structure segment of code
// `code` (1 strand, 2 helix), from the per-residue codes (codes[r - 1] of
// residue r; 1 strand, 2 helix, -1 terminus, -2 kink, 0 none): true when
// the residue has the code, when it is a terminus or a kink right after a
// residue of the code, or when it is a kink right before one. A residue
// outside 1..n, or beyond the codes given, is no member.
bool sstyp(std::span<const std::int32_t> codes, std::int32_t i, std::int32_t n, std::int32_t code);

// True when residue i ends a segment of code a: a negative code or i = n;
// false for another code; otherwise unless the next residue has code a or
// is a kink.
bool endseg(std::span<const std::int32_t> codes, std::int32_t i, std::int32_t n, std::int32_t a);

// Segments of code c shorter than `shortest` residues lose their codes,
// kinks excepted (a kink closes one segment and opens the next).
void remove_short_segments(std::span<std::int32_t> codes, std::int32_t n, std::int32_t c, float shortest);
// Each kink, left to right: between two uncoded residues it becomes 0,
// after an uncoded one it takes the code on its right, before one it
// becomes 0.
void resolve_kinks(std::span<std::int32_t> codes, std::int32_t n);

// Window measures of one structure: P1 (DRMS), P2 (largest deviation) and
// P3 (strand partner distance) per residue and library entry, at
// (measure - 1) + 3 * ((r - 1) + dim * (e - 1)).
struct ss_measures {
  std::int32_t dim = 0;  // residue dimension
  std::vector<float> values;
  void size(std::int32_t residues, std::int32_t entries);
  float& at(int measure, std::int32_t r, std::int32_t e)
  {
    return values[static_cast<std::size_t>((measure - 1) + 3 * ((r - 1) + dim * (e - 1)))];
  }
  float at(int measure, std::int32_t r, std::int32_t e) const
  {
    return values[static_cast<std::size_t>((measure - 1) + 3 * ((r - 1) + dim * (e - 1)))];
  }
};

// Codes of the n residues of a structure from its CA atoms by the windows
// of the secondary-structure library of `libs` (strand partner test for
// entries of code `strand_code`). Fills codes (n), the measures (sized
// here) and the window index of each residue (its position, 0 without CA).
// A library window below 3 residues is refused (741) and a CA search
// failure (284) fails, both with every code 0.
void defss(const ca_atoms& atoms, const libraries& libs, int strand_code, std::span<std::int32_t> codes,
           ss_measures& measures, std::span<std::int32_t> window);

// The codes of the read templates among entries 1..m whose kind-5 record
// does not match, into `isstruc`.
void mkass(std::int32_t m, alignment& aln, const libraries& libs, int strand_code);

// Writes the secondary-structure report: ten legend lines, an empty line,
// the header, a rule and a row per residue with the measures of library
// entries `strand_entry` and `helix_entry` (0: none, zeros shown).
void wrss(std::string_view file, std::span<const std::int32_t> codes, std::int32_t n, const residue_labels& residues,
          const ss_measures& measures, std::span<const std::int32_t> window, int strand_entry, int helix_entry);

// The last library entry of code `code`; 0 when none.
int last_ss_entry(const libraries& libs, int code);

// ---- Main-chain bend ------------------------------------------------------------------

// Angle in degrees between the least-squares lines through the CA atoms of
// residues i - 3..i and i..i + 3, for residues at least 3 from their
// chain's ends; every other residue (and one whose point sets have fewer
// than two points or no direction) keeps 40.0. CA search failure (284)
// fails with `angles` untouched.
void defmcc(const sequence& seq, const ca_atoms& atoms, std::span<float> angles);

// The bend angles of the read templates among entries 1..m whose kind-6
// record does not match, into `curvn`.
void mkamcc(std::int32_t m, alignment& aln);

// The coordinates of the CA atoms (ca[r - 1], 0 for none) of residues p..q
// that have one, in residue order; returns how many (at most 4 are kept).
int mkpnts(const ca_atoms& atoms, std::span<const std::int32_t> ca, std::int32_t p, std::int32_t q,
           std::array<float, 4>& x, std::array<float, 4>& y, std::array<float, 4>& z);

// The atoms of a coordinates part with nres residues.
ca_atoms atoms_of(const coordinates& cd, std::int32_t nres);

// idsta1(r) and idsta2(r) of a read template structure of nres residues:
// the CA and the SG atom of residue r (0 for none), by fndatmi.
void index_ca_and_sg(structure& struc, std::int32_t nres);

// ---- Steps of the per-model data writer ----------------------------------------------
//
// The NGH, SSM and CRV words of the model's data writer: each computes its
// per-residue value for every residue of `atoms`, writes its report to
// root + extension when the root (trailing blanks removed) is not empty,
// and then sets biso of every atom (atoms.natm values) to the value of the
// atom's residue. A failure writes no file and leaves biso as it was.

// NGH: neighbour counts (neighs, at most max_neighbours per residue),
// report root + ".ngh" (wrngh); biso = the residue's neighbour count.
void ngh_data(const ca_atoms& atoms, const residue_labels& residues, std::string_view root, float contact_distance,
              bool side_chains_only, std::span<float> biso);
// SSM: codes by defss with the libraries' secondary-structure library
// (strand code 1), report root + ".ssm" (wrss, strand and helix columns
// from the last library entries of code 1 and 2); biso = the code.
void ssm_data(const ca_atoms& atoms, const residue_labels& residues, const libraries& libs, std::string_view root,
              std::span<float> biso);
// CRV: bend angles by defmcc over the chains of `seq`; no report;
// biso = 0.1 x the residue's angle.
void crv_data(const sequence& seq, const ca_atoms& atoms, std::span<float> biso);

// biso of atom j (1-based) := values[residue of j - 1] (0 for an atom
// outside the residues).
void residue_values_to_atoms(const ca_atoms& atoms, std::span<const float> values, std::span<float> biso);

// The common frame of the derived-data routines: for each entry i = 1..n
// whose structure is read and whose record of `kind` does not match,
// records the kind and calls compute(i); when compute fails the record is
// cleared again before the failure goes on.
template <class Compute>
void for_each_stale_template(int kind, std::int32_t n, alignment& aln, Compute&& compute)
{
  n = std::min(n, aln.nseq);
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!aln.struc(i).struc_read || !notmem(kind, i, aln)) continue;
    setmem(kind, i, true, aln);
    try {
      compute(i);
    } catch (...) {
      setmem(kind, i, false, aln);
      throw;
    }
  }
}

}  // namespace trv::getdata_routines
