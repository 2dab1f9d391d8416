// Readers of the small library files: the MDT table list, atom
// equivalences, the restraint feature library, residue groups, van der
// Waals radii, main-chain class grids, the coefficient table of distance
// standard deviations, the secondary-structure fragment library, the
// dihedral library, the main-chain class library and its class weights,
// residue-residue matrices and background frequencies, the solvation
// library and the hydrogen-bond donor/acceptor library.
//
// Every reader opens its file by path (names are expanded by the file
// layer), skips lines starting with "#" where it reads data lines, and
// closes the file on every path. A reader that fails has written its
// numbered message (or the file layer, line reader or token reader has) and
// throws trv::Failure; what it stored before the failure stays, unless
// stated otherwise. Nothing read from a file can make a reader write past a
// table or end the process.
//
// The layouts of the files are described in trvlib/README.md and in the
// generators under tools/.
#pragma once

#include "objects/array.hpp"
#include "objects/memory_libraries.hpp"
#include "runtime/cmpcsr_common.hpp"
#include "runtime/equiv_common.hpp"
#include "runtime/fixed_text.hpp"
#include "runtime/mdt_mdt_common.hpp"
#include "runtime/sigma_common.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace trv::rdlib_routines {

// The shapes of the process-wide tables the start-up readers fill (the
// callers pass the tables of mdt_mdt_common, equiv_common, sigma_common).
using mdt_file_table = FixedText<600>[mdt_mdt_common::max_mdtfiles][2];
using eqv_count_table = std::int32_t[equiv_common::nstdres][equiv_common::nstdres];
using eqv_name_table = FixedText<4>[equiv_common::nstdres][equiv_common::nstdres][equiv_common::maxeqv];
using amod_column = std::int32_t[sigma_common::maxamod];
using amod_table = float[sigma_common::maxamod][sigma_common::maxna];
// wmnch2 and wmnch3 of cmpcsr_common: weight of class k for the residue
// types (t1, t2) at [t2 - 1][t1 - 1][k - 1].
using pair_weight_table = float[cmpcsr_common::nrestyp][cmpcsr_common::nrestyp][cmpcsr_common::maxmnch];

// ---- Libraries read once at start-up ----------------------------------------

// The MDT table list: at most 10 lines of exactly 4 words; words 3 and 4 of
// line k become files[k - 1][0] and files[k - 1][1]. `count` is raised line
// by line. Fails with 223 ("MAX_MDTFILES") on an 11th line, blank or not,
// and with 259 on a line of other than 4 words.
void rdmdtfil(std::string_view path, mdt_file_table& files, std::int32_t& count);

// Atom equivalences: 190 groups of a count line (count in columns 11-14) and
// two lines of names (4 columns from column 3, one blank between), for the
// standard type pairs i < j in order. Pairs with a "-" on either side are
// dropped; natmeqv(i, j) = natmeqv(j, i) = pairs kept. Fails with 259 on a
// count that is no number and with 223 ("MAXEQV") on one outside 0..30.
void rdatmeqv(std::string_view path, eqv_count_table& natmeqv, eqv_name_table& atmeqv);

// The restraint feature library: three count lines (restraint forms,
// feature types, physical restraint groups), a header line, then one group
// name per line in columns 6-45. Fills restr_common (nmthcns, nfeats,
// nphycns, maxphycns, csrnam) only when the whole file was read. Fails with
// 259 on a count line that does not start with an integer or a group count
// below 1, and with 261 when the file ends before the last name.
void rdfeats(std::string_view path);

// Residue groups: blocks from "BEGIN_GROUP" to "END_GROUP" (at most 5, of at
// most 22 class lines each, kept to 64 characters) into libs.resgrp,
// nresgrp and nrescls; lines outside blocks are ignored. Fails with 223
// ("MRESGRP", "MRESCLS") and with 261 inside an unclosed block; writes 266
// with the group count after a complete read.
void rdresgrp(std::string_view path, libraries& libs);

// Van der Waals radii: the number m of radius sets (at most 11, stored in
// libs.nvdwset at once), then per atom type its name and m radii into
// libs.chmatm and libs.vdwcnt, which grow as needed (maxatmtyp is the
// caller's to raise). libs.natmtyp is the number of types after a complete
// read and 0 after any failure (223 "MAXMOD", or the token reader's).
void rdvdw(std::string_view path, libraries& libs);

// Main-chain class grids: the class letters (into libs.mnchsym; written
// with 274), then exactly 20 blocks "RESIDUE <name>", a header line and 36
// grid lines of 36 letters in columns 3-38 into libs.mnchmap. Returns the
// class count (the length of the letter line). Fails with 255 (unknown
// residue), 260 (a type beyond the 21 standard ones), 271 (a letter that
// is no class), 272 (a repeated residue type, or not 20 blocks) and 261.
int rdvantrel(std::string_view path, libraries& libs);

// scaled[i] = factor * radii[i]; returns the largest diameter, twice the
// largest of -1 and the scaled radii. `scaled` holds at least radii.size().
float scalvdw(std::span<const float> radii, float factor, std::span<float> scaled);

// The coefficient table: at most 8 lines "nx na a(1) .. a(na)". nx and na
// are rounded (halves away from zero); a line whose second value is not the
// number of values after it, or that holds a word that is no number, fails
// with 259; nx above 10, na above 50 and a ninth line fail with 223
// ("MAXNX", "MAXNA", "MAXAMOD"). `nmod` is raised line by line.
void rdamod(std::string_view path, amod_column& nx, amod_column& na, amod_table& a, std::int32_t& nmod);

// ---- Per-libraries class and fragment libraries --------------------------------

// The secondary-structure fragment library: every data line starting with
// "ENTRY:" opens an entry laid out (2I3,6F5.2) from column 7: the type code,
// the fragment length L (1 or more) and six cut-offs (a field without a
// decimal point has two implied decimals: "150" is 1.50); then L data lines
// of at least L distances each (row r into dstss(r, 1..L, entry); values
// after the L-th are ignored; lines of any length). Other lines are
// skipped. The whole file is read before the library changes: an entry's
// distances are kept as its rows arrive (a header's L sizes nothing), then
// libs.nsslib counts the entries and the entry and residue capacities grow
// to what they hold (at least 5). Fails with 259 (a field that is no
// number, L below 1, a short or non-numeric distance row, a row missing
// before the next header) and 261 (the file ends inside an entry), the
// library then as it was.
void rdsslib(std::string_view path, libraries& libs);

// The dihedral library into the dihedral members of libs (dihnam, mxdihlib,
// mxdihopt, ndihlib, ndihopt, dihlib, adihlib, sdihlib, wdihlib, dihcls;
// maxdihcls grows to one above the largest class count). Data lines: the
// dihedral-type names (at most 9), the residue count R, then per residue a
// line "<CHARMM name> D" and D lines "a1 a2 a3 a4 K w(1..K) mean(1..K)
// sd(1..K) lo(1) hi(1) .. lo(K) hi(K)" (degrees; stored in radians, bounds
// not wrapped). Weights are normalised by wghnorm; after a complete read
// the class slots beyond each K hold mean and spread -999.0 and weight 0,
// and 263 reports the counts. Fails with 223 (more than 9 names or
// dihedrals, R above maxrestyp: "MDIHTYP", "MRESTYP"; a mean outside its
// bounds: class, dihedral, mean, bounds), 259 (K more than its line holds,
// D below 0), 260 (unknown residue), 264/265 (weights, also K below 1) and
// the line and token readers' messages.
void rdrdih(std::string_view path, libraries& libs);

// Divides weights by their sum. A sum below 0.01 in magnitude fails with
// 264, one farther than 0.01 from 1 (or not a number) with 265; id1 and id2
// identify the weights in the message, which leaves them unchanged.
void wghnorm(std::span<float> weights, int id1, int id2);

// The main-chain class library: a line "R n" (n classes, 1..6, into
// `nclass`; 223 "MAXMNCH" otherwise, before any block), then R blocks of a
// line starting with a PDB residue name and five lines of exactly n values:
// mean phi, mean psi, spread of phi, spread of psi (degrees; converted to
// wrapped radians unless `no_conversion`) and the phi/psi correlation,
// which must lie strictly inside (-1, 1) (256). amnch(c, 1..2, t),
// smnch(c, 1..2, t) are -999.0 where the file gives nothing; rmnch(c, t).
// Writes 257 with n after a complete read. Fails also with 223 ("MRESTYP",
// R above the residue-type capacity), 255 (unknown residue) and the line
// and token readers' messages.
void rdclass(std::string_view path, Array<float, 3>& amnch, Array<float, 3>& smnch, Array<float, 2>& rmnch,
             std::int32_t& nclass, bool no_conversion, const libraries& libs);

// Main-chain class weights per residue type: a first line starting with the
// class count n (0..6; 223 "MAXMNCH" above 6, 259 when it is no integer),
// then lines "<PDB name> w(1..n)" into wmnch(1..n, t), normalised as by
// wghnorm (264, 265); t must be one of the first 21 types (260). A line of
// other than n + 1 words or a weight that is no number fails with 259. A
// residue listed twice keeps its later line.
void rdrwgh1(Array<float, 2>& wmnch, std::int32_t& nclass, std::string_view path, const libraries& libs);

// As rdrwgh1 for pairs of residue types: lines "<name1> <name2> w(1..n)"
// into weights[t2 - 1][t1 - 1][0..n - 1] (cmpcsr_common::wmnch2 or wmnch3).
void rdrwgh2(pair_weight_table& weights, std::int32_t& nclass, std::string_view path, const libraries& libs);

// ---- Residue-residue matrices -----------------------------------------------

// Reads a "#SIMILARITY" (sign -1) or "#DISTANCE" (sign +1) matrix file into
// matrix(1..n, 1..n) over residue types (the array covers at least that):
// the header line (case-insensitive, only trailing blanks after it), a line
// of one-letter codes written together, then one line of values per code.
// Elements the file does not name are 0. When the code line lacks the gap
// code, the gap type's row and column get the worst value read and gap
// against gap the best (a gap type beyond n is left alone). Fails with 261
// (empty file), 267 (header), 223 ("MRESTYP"), 269 (a code that names no
// type) and the line and token readers' messages; values after the k-th on
// a line are ignored. A failure before the header is recognised leaves
// matrix and sign alone.
void rdrrwght(std::string_view file, Array<float, 2>& matrix, int n, float& sign, const libraries& libs);

// As rdrrwght, with lines of exactly k values (376 otherwise), and the two
// generalised headers "#GENERALIZED RESIDUE SIMILARITY" / "... DISTANCE":
// a line for the gap test, n row codes and n column codes from the code
// table residues_common::edsm_res, then n lines of n values. While that
// table is empty, a generalised file is refused (NotImplementedError) with
// the matrix untouched; a code not in it is 269.
void rdrrwght_as(std::string_view file, Array<float, 2>& matrix, int n, float& sign, const libraries& libs);

// Background frequencies: a line of at most 20 one-letter codes written
// together, then a line of exactly as many values; background[type - 1] =
// value. Fails with 223 (more than 20 codes: "MAXCODES"; a type beyond the
// array: "MRESTYP"), 269 (a code that names no type) and the line and token
// readers' messages; stores nothing unless both lines were read whole.
void rdbkgrnd(std::string_view file, std::span<float> background, const libraries& libs);

// ---- Libraries named by their callers ---------------------------------------

// The solvation library: the number N of parameter sets, then per atom type
// its name, a first value and N values, of which value `set` is kept.
// Capacity: names.size() (first and selected hold as many). `count` is the
// number of types read, 0 after any failure (229 for a set outside 1..N,
// 223 "MAXATMTYP" for more types than the capacity, or the token reader's).
void rdsolv(std::string_view path, std::span<FixedText<4>> names, std::span<float> first,
            std::span<float> selected, std::int32_t& count, int set);

// Atoms of a model that the donor/acceptor library names, in atom order: a
// line (residue name 1-3, type 5-6, kind 8-15, atom name 17-19, acceptor's
// bonded neighbour 21-23) applies to atom i when its residue name is that of
// atom i's residue and its atom name that of atom i. Kind DONOR adds a
// donor, ACCEPTOR an acceptor with its neighbour's index (0 when the residue
// lacks it); other kinds and blank lines are ignored. The output arrays
// hold donor_atoms.size() and acceptor_atoms.size() entries; a library that
// names an atom more than once per kind fails with 223 ("MAXDONORS",
// "MAXACCEPTORS") before a list overflows. Counts are set to 0 first.
struct hbond_atoms {
  std::span<FixedText<2>> donor_types;
  std::span<FixedText<2>> acceptor_types;
  std::span<int> donor_atoms;
  std::span<int> acceptor_atoms;
  std::span<int> antecedent_atoms;
};
void rd_dnr_accpt(std::string_view path, const hbond_atoms& out, int natm, int nres, std::span<const int> iatmr1,
                  std::span<const int> iresatm, std::span<const FixedText<4>> atom_names,
                  std::span<const FixedText<3>> residue_names, std::int32_t& ndonor, std::int32_t& nacceptor);

}  // namespace trv::rdlib_routines
