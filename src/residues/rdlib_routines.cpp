// Readers of the small library files (see rdlib_routines.hpp).
//
// Each reader holds its file in a trv::OpenFile, so the file is closed on
// every path: after success through close() (which reports a failing
// close), after a failure by the destructor while the exception passes.
// Counts read from a file are checked against the fixed tables before
// anything is stored at them.
#include "residues/rdlib_routines.hpp"

#include "numerics/algebra_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "objects/memory_array.hpp"
#include "objects/restr_common.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/dihedral_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_lines.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/token_routines.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace trv::rdlib_routines {

namespace {

// A growable line buffer released on every path.
class Line {
public:
  // Each Line owns its GString from construction to destruction, so a failure thrown by a token or
  // line reader in between still frees the buffer. Copying is deleted so that no two Lines free
  // the same buffer.
  Line() : text_(g_string_new(nullptr)) {}
  ~Line() { g_string_free(text_, TRUE); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  GString* get() const { return text_; }
  // The view spans the buffer's current length, so it is valid only until the next read into the
  // same Line.
  std::string_view view() const { return {text_->str, text_->len}; }

private:
  GString* text_;
};

// The next data line into `line`; false at the end of the file.
bool next_data_line(trv_file* fh, Line& line)
{
  bool end = false;
  io_routines::dstr_readdataline(fh, line.get(), &end);
  return !end;
}

template <std::size_t N>
bool next_data_line(trv_file* fh, FixedText<N>& line)
{
  // The same for a fixed-width buffer, which the readers use where they pick fields out of
  // blank-padded columns.
  bool end = false;
  io_routines::readdatalinef(fh, line, &end);
  return !end;
}

// The next token of the line as an integer, a real or a 4-character name,
// advancing `pos`; a bad or missing token fails (the token reader has
// reported it).
int int_token(const Line& line, int& pos)
{
  // Each token reader reports its own error, so these wrappers only turn a nonzero ierr into a
  // failure. pos moves past the token, ready for the next call.
  int ierr = 0;
  const int value = dstr_token_int_(line.get(), pos, ierr);
  if (ierr != 0) fail();
  return value;
}

float float_token(const Line& line, int& pos)
{
  int ierr = 0;
  const float value = dstr_token_float_(line.get(), pos, ierr);
  if (ierr != 0) fail();
  return value;
}

void name_token(const Line& line, FixedText<4>& name, int& pos)
{
  int ierr = 0;
  // The span covers exactly the four characters of the name.
  dstr_token_str_(line.get(), std::span<char>(name.data(), 4), pos, ierr);
  if (ierr != 0) fail();
}

// A whole decimal integer (sign allowed), or false.
bool read_integer(std::string_view word, int& value)
{
  const char* first = word.data();
  // from_chars accepts a leading minus but not a plus, so a plus is skipped here. "+" alone leaves
  // first == last and is refused.
  if (!word.empty() && word[0] == '+') ++first;
  const char* last = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // Requiring ptr == last refuses trailing text. "-12" gives -12, while "12a" and "" give false;
  // an out-of-range value gives a nonzero ec.
  return ec == std::errc() && ptr == last && first != last;
}

// Nearest integer, halves away from zero, kept within the int range.
int nearest_int(float x)
{
  // Rounding in double and clamping before the cast keep the conversion defined for huge values.
  // 2.5 gives 3, -2.5 gives -3 and 3e10 gives INT_MAX.
  const double r = std::round(static_cast<double>(x));
  return static_cast<int>(std::clamp(r, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Columns first..first+width-1 (1-based) of a blank-padded line.
template <std::size_t N>
std::string_view columns(const FixedText<N>& line, std::size_t first, std::size_t width)
{
  // padded() is the line blank-filled to its full width, so columns past the text read as blanks;
  // first must be at least 1.
  return line.padded().substr(first - 1, width);
}

}  // namespace

// ---- MDT table list -------------------------------------------------------------

void rdmdtfil(std::string_view path, mdt_file_table& files, std::int32_t& count)
{
  constexpr std::string_view routine = "rdmdtfil";
  // count restarts at 0, so each call replaces the list; a failure leaves count at the entries
  // stored before it.
  count = 0;
  OpenFile fh(path, "r");
  FixedText<4096> line;
  while (next_data_line(fh, line)) {
    // The limit is tested before the line is split, so the eleventh data line fails with 223 while
    // the ten before it are already stored.
    if (count + 1 > mdt_mdt_common::max_mdtfiles)
      io_routines::wrtmsg_fail(223, routine, {.I = {count + 1, mdt_mdt_common::max_mdtfiles}, .S = {"MAX_MDTFILES"}});
    const std::vector<std::string> words = string_routines::str_sn3(line.view());
    // A line must hold exactly four words. Only the third and fourth, the table file and the bin
    // file, are kept; the first two are checked only by their count.
    if (words.size() != 4) io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
    ++count;
    // After the increment, files[count - 1] is the new entry, so the first line fills files[0].
    files[count - 1][0] = words[2];
    files[count - 1][1] = words[3];
  }
  fh.close();
}

// ---- Atom equivalences ----------------------------------------------------------

void rdatmeqv(std::string_view path, eqv_count_table& natmeqv, eqv_name_table& atmeqv)
{
  constexpr std::string_view routine = "rdatmeqv";
  constexpr int max_pairs = equiv_common::maxeqv;
  OpenFile fh(path, "r");
  FixedText<500> count_line, names_i, names_j;
  // Each unordered pair i < j of the standard types appears once, 190 pairs for 20 types, in the
  // order (1,2), (1,3) .. (19,20). Diagonal entries are never written.
  for (int i = 1; i < equiv_common::nstdres; ++i) {
    for (int j = i + 1; j <= equiv_common::nstdres; ++j) {
      // Each pair takes three data lines: its count, then the atom names of type i and those of
      // type j, aligned column by column.
      io_routines::readdatalinef(fh, count_line);
      int n = 0;
      // The count is the integer in columns 11..14; anything else there, blanks included, fails
      // with 259.
      if (!read_integer(string_routines::str_s(columns(count_line, 11, 4)), n))
        io_routines::wrtmsg_fail(259, routine, {.S = {count_line.view()}});
      // Checking n before the loop keeps kept within the 30 slots of atmeqv. The last name column,
      // 151, also stays inside the 500-character lines.
      if (n < 0 || n > max_pairs) io_routines::wrtmsg_fail(223, routine, {.I = {n, max_pairs}, .S = {"MAXEQV"}});
      io_routines::readdatalinef(fh, names_i);
      io_routines::readdatalinef(fh, names_j);
      // Name k is in columns 3 + 5 (k - 1) .. +3; pairs with a "-" are dropped.
      int kept = 0;
      for (int k = 1; k <= n; ++k) {
        // For k = 3 the name occupies columns 13..16.
        const std::size_t col = 3 + 5 * static_cast<std::size_t>(k - 1);
        const std::string_view a = columns(names_i, col, 4), b = columns(names_j, col, 4);
        // Dropped pairs leave no holes, because kept counts only stored pairs; the stored names
        // run contiguously from slot 1.
        if (rtrim_blanks(a) == "-" || rtrim_blanks(b) == "-") continue;
        ++kept;
        // Slot [j-1][i-1] holds the atom of type i and [i-1][j-1] the atom of type j, so entry k
        // of both orders names the same atom pair.
        atmeqv[j - 1][i - 1][kept - 1] = a;
        atmeqv[i - 1][j - 1][kept - 1] = b;
      }
      // Both orders get the same count, which keeps natmeqv symmetric.
      natmeqv[j - 1][i - 1] = kept;
      natmeqv[i - 1][j - 1] = kept;
    }
  }
  fh.close();
}

// ---- Restraint feature library --------------------------------------------------

void rdfeats(std::string_view path)
{
  constexpr std::string_view routine = "rdfeats";
  OpenFile fh(path, "r");
  FixedText<200> line;
  // The first three data lines hold the counts stored as nmthcns, nfeats and nphycns, in that
  // order. Each must be a whole integer alone on its line.
  int counts[3] = {};
  for (int& c : counts) {
    io_routines::readdatalinef(fh, line);
    if (!read_integer(string_routines::str_s(line.view()), c)) io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
  }
  // Only the third count sizes csrnam, and it must be at least 1.
  if (counts[2] < 1) io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
  io_routines::readdatalinef(fh, line);  // header
  // Names are collected first, so a count larger than the file allocates nothing.
  std::vector<FixedText<40>> names;
  for (int g = 0; g < counts[2]; ++g) {
    io_routines::readdatalinef(fh, line);
    // Each name is columns 6..45 of its line.
    names.emplace_back(columns(line, 6, 40));
  }
  // The globals change only after the whole file has been read and closed, so a failing read
  // leaves them as they were.
  fh.close();
  restr_common::nmthcns = counts[0];
  restr_common::nfeats = counts[1];
  restr_common::nphycns = counts[2];
  // maxphycns equals the count, so csrnam holds exactly the names read.
  restr_common::maxphycns = counts[2];
  memory_array::alloc1chr(restr_common::csrnam, 1, counts[2], false, routine, "csrnam");
  std::copy(names.begin(), names.end(), restr_common::csrnam.elements().begin());
}

// ---- Residue groups -------------------------------------------------------------

void rdresgrp(std::string_view path, libraries& libs)
{
  constexpr std::string_view routine = "rdresgrp";
  constexpr int max_groups = 5, max_classes = 22;
  // nresgrp restarts at 0, so earlier groups are replaced; a failure leaves the groups counted up
  // to it.
  libs.nresgrp = 0;
  OpenFile fh(path, "r");
  FixedText<256> line;
  while (next_data_line(fh, line)) {
    // Lines outside a BEGIN_GROUP .. END_GROUP block are skipped.
    if (columns(line, 1, 11) != "BEGIN_GROUP") continue;
    const int g = libs.nresgrp + 1;
    if (g > max_groups) io_routines::wrtmsg_fail(223, routine, {.I = {g, max_groups}, .S = {"MRESGRP"}});
    libs.nresgrp = g;
    // A group's class count starts at 0 and grows line by line up to END_GROUP. A group that ends
    // at once has no classes.
    libs.nrescls[g - 1] = 0;
    for (;;) {
      io_routines::readdatalinef(fh, line);
      if (columns(line, 1, 9) == "END_GROUP") break;
      const int c = libs.nrescls[g - 1] + 1;
      if (c > max_classes) io_routines::wrtmsg_fail(223, routine, {.I = {c, max_classes}, .S = {"MRESCLS"}});
      libs.nrescls[g - 1] = c;
      // A class is the first 64 columns of its line, blanks included.
      libs.resgrp[g - 1][c - 1] = columns(line, 1, 64);
    }
  }
  fh.close();
  io_routines::wrtmsg(266, routine, {.I = {libs.nresgrp}});
}

// ---- Van der Waals radii --------------------------------------------------------

void rdvdw(std::string_view path, libraries& libs)
{
  constexpr std::string_view routine = "rdvdw";
  constexpr int max_sets = 11;
  // natmtyp stays 0 until the whole file has been read, then becomes the number of atom lines.
  libs.natmtyp = 0;
  OpenFile fh(path, "r");
  Line line;
  int pos = 0;
  io_routines::dstr_readdataline(fh, line.get());
  // The first data line starts with the number of radius sets m. nvdwset takes it before the
  // check, so a refused value is left there.
  const int m = int_token(line, pos);
  libs.nvdwset = m;
  if (m >= max_sets + 1) io_routines::wrtmsg_fail(223, routine, {.I = {m, max_sets}, .S = {"MAXMOD"}});
  int n = 0;
  // radii receives the m values of one line; a negative m reads none.
  std::vector<float> radii(static_cast<std::size_t>(std::max(m, 0)));
  while (next_data_line(fh, line)) {
    ++n;
    // The tables grow when atom n does not fit, to the largest of 100, half again the old extent,
    // and n. For example, extent 100 at n = 101 gives 150.
    if (n > libs.chmatm.extent()) {
      const int capacity = std::max(n, std::max(100, libs.chmatm.extent() * 3 / 2));
      memory_array::alloc2real(libs.vdwcnt, 1, capacity, 1, max_sets, true, routine, "vdwcnt");
      memory_array::alloc1chr(libs.chmatm, 1, capacity, true, routine, "vdwatm");
    }
    pos = 0;
    FixedText<4> name;
    name_token(line, name, pos);
    // After its name, each line must yield m radii. They go to columns 1..m of the atom's row of
    // vdwcnt.
    token_routines::dstr_tokens_float(line.get(), radii, pos);
    libs.chmatm(n) = name;
    for (int s = 1; s <= m; ++s) libs.vdwcnt(n, s) = radii[static_cast<std::size_t>(s - 1)];
  }
  fh.close();
  libs.natmtyp = n;
}

// ---- Main-chain class grids -----------------------------------------------------

int rdvantrel(std::string_view path, libraries& libs)
{
  constexpr std::string_view routine = "rdvantrel";
  constexpr int nblocks = 20, nstd = 21, ncells = 36;
  OpenFile fh(path, "r");
  FixedText<64> letters;
  // The first data line lists the class letters in order. Its length is the number of classes, and
  // letter k stands for class k.
  io_routines::readdatalinef(fh, letters);
  libs.mnchsym = letters;
  const int nclasses = static_cast<int>(letters.view().size());
  io_routines::wrtmsg(274, routine, {.S = {letters.view()}});

  // seen marks the residue types that already have a block, so a second block for a type fails
  // with 272.
  bool seen[nstd] = {};
  int blocks = 0;
  FixedText<80> line;
  while (next_data_line(fh, line)) {
    if (columns(line, 1, 7) != "RESIDUE") continue;
    // The residue name starts at column 9, after the RESIDUE keyword; its first three characters
    // appear in the messages.
    const std::string_view name = line.padded().substr(8);
    const int t = atom_residue_routines::istr2int(rtrim_blanks(name), libs);
    // Below 1 fails with 255 and above 21 with 260, so t - 1 always indexes seen within range.
    if (t < 1) io_routines::wrtmsg_fail(255, routine, {.S = {name.substr(0, 3)}});
    if (t > nstd) io_routines::wrtmsg_fail(260, routine, {.S = {name.substr(0, 3)}});
    if (seen[t - 1]) io_routines::wrtmsg_fail(272, routine, {.S = {path}});
    seen[t - 1] = true;
    ++blocks;
    // After a header line, a block holds 36 grid rows. Cell c of row r is the character at index c
    // + 1 of its line.
    io_routines::readdatalinef(fh, line);  // header
    for (int r = 1; r <= ncells; ++r) {
      io_routines::readdatalinef(fh, line);
      for (int c = 1; c <= ncells; ++c) {
        const char letter = line[static_cast<std::size_t>(c + 1)];
        // The letter's position among the class letters gives class k + 1. A letter outside the
        // first nclasses characters, including a blank past the letters, fails with 271.
        const std::size_t k = letters.padded().find(letter);
        if (k == std::string_view::npos || static_cast<int>(k) >= nclasses)
          io_routines::wrtmsg_fail(271, routine, {.S = {std::string_view(&letter, 1)}});
        libs.mnchmap[t - 1][r - 1][c - 1] = static_cast<std::int32_t>(k + 1);
      }
    }
  }
  fh.close();
  // Exactly 20 blocks of distinct types are required; any other count fails with 272 naming the
  // file, after it has been closed.
  if (blocks != nblocks) io_routines::wrtmsg_fail(272, routine, {.S = {path}});
  return nclasses;
}

float scalvdw(std::span<const float> radii, float factor, std::span<float> scaled)
{
  // Each radius times factor goes to the same index of scaled, which must be at least as long as
  // radii. The result is twice the largest: radii 1.5 and 1.8 with factor 0.8 give 1.2 and 1.44
  // and return 2.88. Empty radii return -2.
  float largest = -1.0f;
  for (std::size_t i = 0; i < radii.size(); ++i) {
    scaled[i] = factor * radii[i];
    largest = std::max(largest, scaled[i]);
  }
  return 2.0f * largest;
}

// ---- Coefficient table ----------------------------------------------------------

void rdamod(std::string_view path, amod_column& nx, amod_column& na, amod_table& a, std::int32_t& nmod)
{
  constexpr std::string_view routine = "rdamod";
  // nmod restarts at 0 and counts the rows stored; maxamod is tested before a line is parsed.
  nmod = 0;
  OpenFile fh(path, "r");
  FixedText<1024> line;
  std::vector<float> x;
  while (next_data_line(fh, line)) {
    if (nmod + 1 > sigma_common::maxamod)
      io_routines::wrtmsg_fail(223, routine, {.I = {nmod + 1, sigma_common::maxamod}, .S = {"MAXAMOD"}});
    ++nmod;
    // The second value announces how many values follow it.
    const bool numbers = string_routines::str_rn2(line.view(), x) == 0;
    if (!numbers || x.size() < 2 || static_cast<float>(x.size() - 2) != x[1])
      io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
    const int m = nmod - 1;
    // Both leading values are rounded to the nearest integer. na equals the number of values after
    // them, so it is never negative.
    nx[m] = nearest_int(x[0]);
    na[m] = nearest_int(x[1]);
    // nx and na are checked against maxnx and maxna before the copy, so row m of a never receives
    // more than maxna values.
    if (nx[m] >= sigma_common::maxnx + 1)
      io_routines::wrtmsg_fail(223, routine, {.I = {nx[m], sigma_common::maxnx}, .S = {"MAXNX"}});
    if (na[m] >= sigma_common::maxna + 1)
      io_routines::wrtmsg_fail(223, routine, {.I = {na[m], sigma_common::maxna}, .S = {"MAXNA"}});
    std::copy_n(x.begin() + 2, na[m], a[m]);
  }
  fh.close();
}

// ---- Secondary-structure fragment library ----------------------------------------

namespace {

// A blank-padded fixed-column field of a line (columns first..first+width-1,
// 1-based; columns past the end of the line are blank).
std::string_view field(std::string_view line, std::size_t first, std::size_t width)
{
  // A line shorter than first gives an empty field, and a line ending inside the field gives a
  // shorter one; both read as blank-padded.
  if (line.size() < first) return {};
  return line.substr(first - 1, width);
}

// An Iw field: blank reads 0; anything but an integer (blanks around it
// allowed) is false.
bool fixed_int(std::string_view text, int& value)
{
  const std::string word = string_routines::str_s(text);
  if (word.empty()) {
    value = 0;
    return true;
  }
  // The field must hold a single word, so "1 2" is refused even though its first word is an
  // integer.
  return read_integer(word, value) && string_routines::str_sn3(text).size() == 1;
}

// An Fw.d input field: blank reads 0; digits without a decimal point or an
// exponent carry d implied decimals.
bool fixed_real(std::string_view text, int decimals, float& value)
{
  const std::vector<std::string> words = string_routines::str_sn3(text);
  if (words.empty()) {
    value = 0.0f;
    return true;
  }
  if (words.size() != 1 || string_routines::str_r(words[0], value) != 0 || !std::isfinite(value)) return false;
  // Without a decimal point or exponent letter the value is scaled: "150" with 2 decimals reads
  // 1.5, while "1.5" and "2e1" are taken as written.
  if (words[0].find_first_of(".eEdD") == std::string::npos) value /= std::pow(10.0f, static_cast<float>(decimals));
  return true;
}

}  // namespace

void rdsslib(std::string_view path, libraries& libs)
{
  constexpr std::string_view routine = "rdsslib";
  constexpr int ncut = 6;
  // The entries as read; the library changes only once the whole file is.
  // A header's length sizes nothing: an entry's distances grow row by row.
  struct ss_entry_rows {
    // type comes from columns 7..9 and length from 10..12. The six cutoffs come from 13..17,
    // 18..22, up to 38..42, each with two implied decimals.
    int type = 0, length = 0;
    std::array<float, ncut> cut{};
    std::vector<float> distances;  // row by row, `length` per row
  };
  std::vector<ss_entry_rows> entries;
  int longest = 0;
  OpenFile fh(path, "r");
  Line line;
  std::vector<float> row;
  while (next_data_line(fh, line)) {
    const std::string_view text = line.view();
    if (text.substr(0, 6) != "ENTRY:") continue;
    ss_entry_rows e;
    // A length below 1 is refused, so every entry has at least one row.
    bool ok = fixed_int(field(text, 7, 3), e.type) && fixed_int(field(text, 10, 3), e.length) && e.length >= 1;
    for (int k = 0; ok && k < ncut; ++k)
      ok = fixed_real(field(text, 13 + 5 * static_cast<std::size_t>(k), 5), 2, e.cut[static_cast<std::size_t>(k)]);
    if (!ok) io_routines::wrtmsg_fail(259, routine, {.S = {text}});
    // An entry of length L is followed by L lines, each needing at least L numbers. The first L
    // are kept row after row, so distance (r, c) sits at (r - 1) L + (c - 1).
    for (int r = 1; r <= e.length; ++r) {
      io_routines::dstr_readdataline(fh, line.get());
      // The numbers up to the first word that is none; the row needs L of them.
      string_routines::str_rn2(line.view(), row);
      if (row.size() < static_cast<std::size_t>(e.length)) io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
      e.distances.insert(e.distances.end(), row.begin(), row.begin() + e.length);
    }
    longest = std::max(longest, e.length);
    entries.push_back(std::move(e));
  }
  fh.close();

  const auto n = static_cast<int>(entries.size());
  // The tables grow only when the file holds more entries, or a longer one, than they allow, and
  // then to at least 5 in each dimension. For example, 3 entries of length 8 with maxsslib 10 and
  // maxresss 6 raise only maxresss, to 8.
  if (n > libs.maxsslib || longest > libs.maxresss) {
    libs.maxsslib = std::max({libs.maxsslib, 5, n});
    libs.maxresss = std::max({libs.maxresss, 5, longest});
    alloc_routines::amaxlibraries(libs);
  }
  // Entries are stored 1..n in file order, and nsslib ends at n.
  libs.nsslib = n;
  for (int e = 1; e <= n; ++e) {
    const ss_entry_rows& entry = entries[static_cast<std::size_t>(e - 1)];
    const int length = entry.length;
    libs.itypss(e) = entry.type;
    libs.nresss(e) = length;
    for (int k = 1; k <= ncut; ++k) libs.sscut(k, e) = entry.cut[static_cast<std::size_t>(k - 1)];
    for (int r = 1; r <= length; ++r)
      for (int c = 1; c <= length; ++c)
        libs.dstss(r, c, e) = entry.distances[static_cast<std::size_t>((r - 1) * length + (c - 1))];
  }
}

// ---- Dihedral library -------------------------------------------------------------

void wghnorm(std::span<float> weights, int id1, int id2)
{
  constexpr std::string_view routine = "wghnorm";
  float s = 0.0f;
  for (const float w : weights) s += w;
  // A sum within 0.01 of zero fails with 264; this is also the failure for an empty span.
  if (std::fabs(s) < 0.01f) io_routines::wrtmsg_fail(264, routine, {.I = {id1, id2}, .R = {s}});
  // A sum more than 0.01 from 1 fails with 265 and lists the weights; the negated test also
  // rejects a NaN sum.
  if (!(std::fabs(s - 1.0f) <= 0.01f))
    io_routines::wrtmsg_fail(265, routine, {.I = {id1, id2}, .R = {s}, .r = {std::span<const float>(weights)}});
  // Weights that pass are divided by their sum: 0.5 and 0.496 (sum 0.996) become about 0.502 and
  // 0.498.
  for (float& w : weights) w /= s;
}

namespace {

// The tokens left on the line from `pos` (-1: none).
int tokens_left(const Line& line, int pos)
{
  // pos is a copy, so counting leaves the caller's position unchanged.
  int n = 0;
  while (!token_routines::detail::next_token(line.get(), pos).empty()) ++n;
  return n;
}

}  // namespace

void rdrdih(std::string_view path, libraries& libs)
{
  constexpr std::string_view routine = "rdrdih";
  constexpr int mdihtyp = 9;
  OpenFile fh(path, "r");
  // The option and dihedral counts of every type are cleared first, so a type without a block ends
  // with no dihedrals.
  for (auto& n : libs.ndihopt.elements()) n = 0;
  for (auto& n : libs.ndihlib.elements()) n = 0;

  Line line;
  int pos = 0;
  io_routines::dstr_readdataline(fh, line.get());
  FixedText<4> names[mdihtyp];
  int nnames = 0;
  // The first data line names the dihedral types, at most nine; their order is the dihedral type
  // numbering.
  token_routines::dstr_tokens_str(line.get(), names, pos, &nnames);
  if (nnames > mdihtyp) io_routines::wrtmsg_fail(223, routine, {.I = {nnames, mdihtyp}, .S = {"MDIHTYP"}});
  std::copy_n(names, nnames, libs.dihnam);

  io_routines::dstr_readdataline(fh, line.get());
  pos = 0;
  // The second line gives the number of residue blocks, at most maxrestyp.
  const int nblocks = int_token(line, pos);
  if (nblocks > libs.maxrestyp)
    io_routines::wrtmsg_fail(223, routine, {.I = {nblocks, libs.maxrestyp}, .S = {"MRESTYP"}});
  libs.mxdihlib = 0;
  libs.mxdihopt = 0;

  std::vector<float> values;
  for (int b = 1; b <= nblocks; ++b) {
    io_routines::dstr_readdataline(fh, line.get());
    pos = 0;
    FixedText<4> name;
    name_token(line, name, pos);
    // A block starts with the residue name and its dihedral count (0..9), followed by that many
    // dihedral lines.
    const int ndih = int_token(line, pos);
    if (ndih > mdihtyp) io_routines::wrtmsg_fail(223, routine, {.I = {ndih, mdihtyp}, .S = {"MDIHTYP"}});
    if (ndih < 0) io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
    libs.mxdihlib = std::max(libs.mxdihlib, ndih);
    const int t = atom_residue_routines::icrm2int(name.view(), libs);
    if (t == 0) io_routines::wrtmsg_fail(260, routine, {.S = {name.view()}});
    libs.ndihlib(t) = ndih;

    for (int d = 1; d <= ndih; ++d) {
      io_routines::dstr_readdataline(fh, line.get());
      pos = 0;
      // A dihedral line holds four atom texts, the option count k and then 5k values: k weights, k
      // means, k widths and k lower/upper class bound pairs.
      for (int a = 1; a <= 4; ++a) name_token(line, libs.dihlib(a, d, t), pos);
      const int k = int_token(line, pos);
      // The count is checked against what the line holds before the tables grow.
      if (k < 1) wghnorm({}, d, t);
      // With k = 2 at least 10 more tokens are needed: w1 w2 m1 m2 s1 s2 lo1 hi1 lo2 hi2. The
      // product is formed in long long, so a huge k cannot overflow it.
      if (tokens_left(line, pos) < 5LL * k) io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
      libs.ndihopt(d, t) = k;
      // When k reaches maxdihcls, amaxlibraries is called before anything is stored at option k.
      if (k >= libs.maxdihcls) alloc_routines::amaxlibraries(libs);
      libs.mxdihopt = std::max(libs.mxdihopt, k);

      values.resize(static_cast<std::size_t>(5 * k));
      token_routines::dstr_tokens_float(line.get(), values, pos);
      // value(part, c) reads option c of the first three groups: part 0 weights, 1 means, 2
      // widths. The bound pair of option c follows at 3k + 2(c - 1).
      const auto value = [&](int part, int c) { return values[static_cast<std::size_t>(part * k + c - 1)]; };
      for (int c = 1; c <= k; ++c) {
        libs.wdihlib(c, d, t) = value(0, c);
        // Means, widths and bounds go through radians2; weights stay as read.
        libs.adihlib(c, d, t) = algebra_routines::radians2(value(1, c));
        libs.sdihlib(c, d, t) = algebra_routines::radians2(value(2, c));
        libs.dihcls(1, c, d, t) = algebra_routines::radians2(values[static_cast<std::size_t>(3 * k + 2 * (c - 1))]);
        libs.dihcls(2, c, d, t) = algebra_routines::radians2(values[static_cast<std::size_t>(3 * k + 2 * (c - 1) + 1)]);
      }
      for (int c = 1; c <= k; ++c) {
        const float mean = libs.adihlib(c, d, t), lo = libs.dihcls(1, c, d, t), hi = libs.dihcls(2, c, d, t);
        // Each option's mean must lie within its converted class bounds; otherwise 223 reports the
        // option, dihedral, values and residue name.
        if (hi < mean || mean < lo)
          io_routines::wrtmsg_fail(223, routine, {.I = {c, d}, .R = {mean, lo, hi}, .S = {name.view()}});
      }
      // The k weights of a dihedral lie contiguously from option 1 in wdihlib, so they are
      // normalised in place.
      wghnorm(std::span<float>(&libs.wdihlib(1, d, t), static_cast<std::size_t>(k)), d, t);
    }
  }
  fh.close();

  // After the file is closed, options between each dihedral's count and maxdihcls get an undefined
  // mean and width and zero weight.
  for (int t = 1; t <= libs.nrestyp; ++t)
    for (int d = 1; d <= libs.ndihlib(t); ++d)
      for (int c = libs.ndihopt(d, t) + 1; c <= libs.maxdihcls; ++c) {
        libs.adihlib(c, d, t) = algebra_routines::undefined_real;
        libs.sdihlib(c, d, t) = algebra_routines::undefined_real;
        libs.wdihlib(c, d, t) = 0.0f;
      }
  // index_library_dihedrals parses the atom texts just stored, so it runs only after they are all
  // read.
  dihedral_routines::index_library_dihedrals(libs);
  std::vector<std::string_view> read_names;
  for (int d = 0; d < nnames; ++d) read_names.push_back(libs.dihnam[d].view());
  io_routines::wrtmsg(263, routine, {.I = {libs.mxdihlib, libs.mxdihopt}, .s = {std::span<const std::string_view>(read_names)}});
}

// ---- Main-chain class library and class weights -------------------------------------

void rdclass(std::string_view path, Array<float, 3>& amnch, Array<float, 3>& smnch, Array<float, 2>& rmnch,
             std::int32_t& nclass, bool no_conversion, const libraries& libs)
{
  constexpr std::string_view routine = "rdclass";
  constexpr int maxmnch = cmpcsr_common::maxmnch;
  // Means and widths of every class and type start undefined, so types without a block stay
  // undefined; rmnch is not reset.
  for (auto& v : amnch.elements()) v = algebra_routines::undefined_real;
  for (auto& v : smnch.elements()) v = algebra_routines::undefined_real;
  OpenFile fh(path, "r");
  Line line;
  int pos = 0;
  io_routines::dstr_readdataline(fh, line.get());
  // The first line gives the number of residue blocks and the class count n, which must be
  // 1..maxmnch.
  const int nblocks = int_token(line, pos);
  const int n = int_token(line, pos);
  if (n < 1 || n > maxmnch) io_routines::wrtmsg_fail(223, routine, {.I = {n, maxmnch}, .S = {"MAXMNCH"}});
  nclass = n;
  if (nblocks > libs.maxrestyp)
    io_routines::wrtmsg_fail(223, routine, {.I = {nblocks, libs.maxrestyp}, .S = {"MRESTYP"}});

  const auto un = static_cast<std::size_t>(n);
  std::vector<float> rows(5 * un);
  for (int b = 1; b <= nblocks; ++b) {
    io_routines::dstr_readdataline(fh, line.get());
    // The residue name is the trimmed first three columns of a block's first line; a type of 0
    // fails with 255.
    const std::string_view name = line.view().substr(0, std::min<std::size_t>(3, line.view().size()));
    const int t = atom_residue_routines::istr2int(string_routines::str_s(name), libs);
    if (t == 0) io_routines::wrtmsg_fail(255, routine, {.S = {name}});
    // Five lines of n values follow: phi means, psi means, phi widths, psi widths and
    // correlations, kept at offsets k n of rows.
    for (std::size_t k = 0; k < 5; ++k)
      token_routines::dstr_readfloatsline(fh, line.get(), std::span<float>(rows).subspan(k * un, un));
    // Angles are converted from degrees unless no_conversion is set; correlations are never
    // converted.
    const auto angle = [&](float deg) { return no_conversion ? deg : algebra_routines::radians(deg); };
    for (int c = 1; c <= n; ++c) {
      const auto i = static_cast<std::size_t>(c - 1);
      amnch(c, 1, t) = angle(rows[i]);
      amnch(c, 2, t) = angle(rows[un + i]);
      smnch(c, 1, t) = angle(rows[2 * un + i]);
      smnch(c, 2, t) = angle(rows[3 * un + i]);
      const float r = rows[4 * un + i];
      // A correlation must lie strictly between -1 and 1; the negated test also refuses NaN.
      if (!(r > -1.0f && r < 1.0f)) io_routines::wrtmsg_fail(256, routine, {.I = {c, t}, .R = {r}});
      rmnch(c, t) = r;
    }
  }
  fh.close();
  io_routines::wrtmsg(257, routine, {.I = {n}});
}

namespace {

// A weight file: a first line starting with the class count n (0..6), then
// records of `nkeys` residue names and n weights. `store` receives the
// residue types (1..21) and the normalised weights of each record.
template <class Store>
int read_weight_file(std::string_view path, int nkeys, std::string_view routine, const libraries& libs, Store store)
{
  constexpr int maxmnch = cmpcsr_common::maxmnch;
  OpenFile fh(path, "r");
  Line line;
  io_routines::dstr_readdataline(fh, line.get());
  int n = 0;
  // The first line must be a lone non-negative integer; above maxmnch fails with 223.
  if (!read_integer(string_routines::str_s(line.view()), n) || n < 0)
    io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
  if (n > maxmnch) io_routines::wrtmsg_fail(223, routine, {.I = {n, maxmnch}, .S = {"MAXMNCH"}});

  int types[2] = {};
  float weights[maxmnch] = {};
  while (next_data_line(fh, line)) {
    const std::vector<std::string> words = string_routines::str_sn2(line.view());
    // Each record must have exactly nkeys + n words, so rdrwgh2 with n = 3 needs five.
    if (static_cast<int>(words.size()) != n + nkeys) io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
    for (int k = 0; k < nkeys; ++k) {
      const std::string& word = words[static_cast<std::size_t>(k)];
      types[k] = atom_residue_routines::istr2int(word, libs);
      // Types must lie within 1..nrestyp of cmpcsr_common, or the record fails with 260.
      if (types[k] < 1 || types[k] > cmpcsr_common::nrestyp) io_routines::wrtmsg_fail(260, routine, {.S = {word}});
    }
    for (int k = 0; k < n; ++k)
      if (string_routines::str_r(words[static_cast<std::size_t>(nkeys + k)], weights[k]) != 0)
        io_routines::wrtmsg_fail(259, routine, {.S = {line.view()}});
    // Weights are normalised per record. With n = 0 any record fails in wghnorm, so a zero count
    // works only for a file without records.
    wghnorm(std::span<float>(weights, static_cast<std::size_t>(n)), types[0], types[nkeys - 1]);
    store(types, std::span<const float>(weights, static_cast<std::size_t>(n)));
  }
  fh.close();
  // n is returned even when the file has no records.
  return n;
}

}  // namespace

void rdrwgh1(Array<float, 2>& wmnch, std::int32_t& nclass, std::string_view path, const libraries& libs)
{
  nclass = read_weight_file(path, 1, "rdrwgh1", libs, [&](const int* t, std::span<const float> w) {
    // Weight k of type t goes to wmnch(k, t); a later record for the same type overwrites it.
    for (std::size_t k = 0; k < w.size(); ++k) wmnch(static_cast<int>(k) + 1, t[0]) = w[k];
  });
}

void rdrwgh2(pair_weight_table& weights, std::int32_t& nclass, std::string_view path, const libraries& libs)
{
  nclass = read_weight_file(path, 2, "rdrwgh2", libs, [&](const int* t, std::span<const float> w) {
    // The weights of types (t0, t1) go to weights[t1 - 1][t0 - 1]; the reverse order is not
    // filled.
    std::copy(w.begin(), w.end(), weights[t[1] - 1][t[0] - 1]);
  });
}

// ---- Residue-residue matrices ---------------------------------------------------

namespace {

// big seeds the min/max scan of fill_gap, so it must exceed any matrix value in size.
constexpr float big = 1e32f;

enum class rr_layout { plain, generalised };

struct rr_header {
  float sign;
  rr_layout layout;
};

// Checks that the caller's matrix covers (1..n, 1..n).
void check_matrix(const Array<float, 2>& matrix, int n)
{
  TRV_ASSERT(n >= 1 && matrix.allocated() && matrix.lbound(1) == 1 && matrix.lbound(2) == 1 &&
                 matrix.ubound(1) >= n && matrix.ubound(2) >= n,
             "rdlib_routines");
}

// The first line of the file, which must be the header: 261 when the file
// is empty, 267 when the header is none of the accepted ones.
rr_header read_rr_header(trv_file* fh, std::span<char> buffer, std::string_view file, std::string_view routine,
                         bool generalised_allowed)
{
  // An empty file fails with 261. The header is compared upper-cased without trailing blanks, so
  // "#distance" is accepted; similarities get sign -1 and distances +1.
  if (!readlinef_(fh, buffer, true)) io_routines::wrtmsg_fail(261, routine, {.S = {file}});
  const std::string header(rtrim_blanks({buffer.data(), buffer.size()}));
  const std::string h = string_routines::upper2(header);
  if (h == "#SIMILARITY") return {-1.0f, rr_layout::plain};
  if (h == "#DISTANCE") return {1.0f, rr_layout::plain};
  // The generalised headers are accepted only when the caller allows them.
  if (generalised_allowed && h == "#GENERALIZED RESIDUE SIMILARITY") return {-1.0f, rr_layout::generalised};
  if (generalised_allowed && h == "#GENERALIZED RESIDUE DISTANCE") return {1.0f, rr_layout::generalised};
  io_routines::wrtmsg_fail(267, routine, {.S = {header}});
}

// Resolves the type of a one-letter code of a code line: 223 beyond n, 269
// for a code no type has.
int code_type(char code, int n, std::string_view routine, const libraries& libs)
{
  // A type above n fails with 223, and a code that no type has (t < 1) with 269.
  const int t = atom_residue_routines::ichr2int(code, libs);
  if (t > n) io_routines::wrtmsg_fail(223, routine, {.I = {t, n}, .S = {"MRESTYP"}});
  if (t < 1) io_routines::wrtmsg_fail(269, routine, {.S = {std::string_view(&code, 1)}});
  return t;
}

// Gives the gap type's row and column the worst value among the elements
// (rows[i], cols[j]) and gap against gap the best. sign > 0: distances.
void fill_gap(Array<float, 2>& matrix, int n, float sign, std::span<const int> rows, std::span<const int> cols,
              const libraries& libs)
{
  // For similarities (sign -1) with values from -2 to 5, worst is -2 and best 5. Every pair with
  // the gap type then gets -2, and gap against gap gets 5.
  float lo = big, hi = -big;
  for (const int r : rows)
    for (const int c : cols) {
      lo = std::min(lo, matrix(r, c));
      hi = std::max(hi, matrix(r, c));
    }
  const float worst = sign > 0.0f ? hi : lo;
  const float best = sign > 0.0f ? lo : hi;
  const int g = libs.igaptyp;
  // A gap type outside 1..n leaves the matrix as read, after the scan.
  if (g < 1 || g > n) return;
  // The gap row and column are written for all n types, not only for those read.
  for (int t = 1; t <= n; ++t) {
    matrix(t, g) = worst;
    matrix(g, t) = worst;
  }
  matrix(g, g) = best;
}

void zero_matrix(Array<float, 2>& matrix, int n)
{
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) matrix(i, j) = 0.0f;
}

// The plain layout after its header: the code line (in `buffer`), then one
// line of values per code; `exact` requires exactly k values per line.
void read_plain_matrix(trv_file* fh, std::span<char> buffer, Array<float, 2>& matrix, int n, float sign, bool exact,
                       std::string_view routine, const libraries& libs)
{
  // The code line is read into the header's buffer. Its trimmed characters are the one-letter
  // codes, one per row and column.
  io_routines::readdatalinef(fh, buffer);
  const std::string codes(rtrim_blanks({buffer.data(), buffer.size()}));
  const int k = static_cast<int>(codes.size());
  if (k > n) io_routines::wrtmsg_fail(223, routine, {.I = {k, n}, .S = {"MRESTYP"}});
  io_routines::wrtmsg(268, routine, {.I = {k}});
  std::vector<int> types;
  for (const char c : codes) types.push_back(code_type(c, n, routine, libs));

  Line line;
  std::vector<float> values(static_cast<std::size_t>(k));
  // Line i holds code i's values against each code in order. With exact the line must hold exactly
  // k values; otherwise k values are taken from the tokens of the next data line.
  for (int i = 0; i < k; ++i) {
    if (exact) {
      token_routines::dstr_readfloatsline(fh, line.get(), values);
    } else {
      int pos = 0;
      io_routines::dstr_readdataline(fh, line.get());
      token_routines::dstr_tokens_float(line.get(), values, pos);
    }
    // Elements of types that are not listed stay 0 from zero_matrix.
    for (int j = 0; j < k; ++j) matrix(types[i], types[j]) = values[j];
  }
  // Gap entries are derived only when the code line has no gap code; a listed gap keeps its values
  // from the file.
  if (codes.find(residues_common::gap1) == std::string::npos) fill_gap(matrix, n, sign, types, types, libs);
}

// True when the generalised code table holds at least one code.
bool code_table_filled()
{
  return std::any_of(residues_common::edsm_res.begin(), residues_common::edsm_res.end(),
                     [](const FixedText<5>& code) { return !code.blank(); });
}

// n codes of width W from the next data line, resolved in the code table.
template <std::size_t W>
std::vector<int> read_table_codes(trv_file* fh, GString* line, int n, std::string_view routine)
{
  std::vector<FixedText<W>> codes(static_cast<std::size_t>(n));
  token_routines::dstr_readstrsline(fh, line, codes);
  std::vector<int> types;
  for (const auto& code : codes) {
    const int t = atom_residue_routines::iedsm2int(code.view());
    if (t < 1) io_routines::wrtmsg_fail(269, routine, {.S = {code.view()}});
    if (t > n) io_routines::wrtmsg_fail(223, routine, {.I = {t, n}, .S = {"MRESTYP"}});
    types.push_back(t);
  }
  return types;
}

// The generalised layout after its header: a line for the gap test, n row
// codes, n column codes, then n lines of n values.
void read_generalised_matrix(trv_file* fh, std::span<char> buffer, Array<float, 2>& matrix, int n, float sign,
                             std::string_view routine, const libraries& libs)
{
  // The first line after the header is only searched for the gap code, which decides whether
  // fill_gap runs.
  io_routines::readdatalinef(fh, buffer);
  const bool has_gap = std::string_view(buffer.data(), buffer.size()).find(residues_common::gap1) != std::string_view::npos;
  Line line;
  // Row codes are five characters wide and column codes two, and each list must hold n codes
  // resolved through iedsm2int.
  const std::vector<int> rows = read_table_codes<5>(fh, line.get(), n, routine);
  const std::vector<int> cols = read_table_codes<2>(fh, line.get(), n, routine);
  std::vector<float> values(static_cast<std::size_t>(n));
  // Each of n lines holds exactly n values; value c of line r goes to (rows[r], cols[c]).
  for (int r = 0; r < n; ++r) {
    token_routines::dstr_readfloatsline(fh, line.get(), values);
    for (int c = 0; c < n; ++c) matrix(rows[r], cols[c]) = values[c];
  }
  if (!has_gap) fill_gap(matrix, n, sign, rows, cols, libs);
}

}  // namespace

void rdrrwght(std::string_view file, Array<float, 2>& matrix, int n, float& sign, const libraries& libs)
{
  constexpr std::string_view routine = "rdrrwght";
  check_matrix(matrix, n);
  OpenFile fh(file, "r");
  std::vector<char> buffer(1000, ' ');
  // The header is checked before the matrix is zeroed, so a bad header leaves sign and matrix
  // untouched; elements missing from the file read 0.
  sign = read_rr_header(fh, buffer, file, routine, false).sign;
  zero_matrix(matrix, n);
  // The plain layout, with each line read as a data line of tokens rather than as an exact-count
  // line.
  read_plain_matrix(fh, buffer, matrix, n, sign, false, routine, libs);
  fh.close();
}

void rdrrwght_as(std::string_view file, Array<float, 2>& matrix, int n, float& sign, const libraries& libs)
{
  constexpr std::string_view routine = "rdrrwght_as";
  check_matrix(matrix, n);
  OpenFile fh(file, "r");
  // This reader takes both layouts with a larger buffer, and plain lines here must hold exactly k
  // values.
  std::vector<char> buffer(16384, ' ');
  const rr_header header = read_rr_header(fh, buffer, file, routine, true);
  // A generalised file needs a filled code table. Otherwise it fails with a logged error, before
  // the sign or the matrix changes.
  if (header.layout == rr_layout::generalised && !code_table_filled()) {
    trv_logerror(std::string(routine).c_str(), 5,
                 "Generalized residue matrix %s cannot be read: its residue code table is empty",
                 std::string(file).c_str());
    fail();
  }
  sign = header.sign;
  zero_matrix(matrix, n);
  if (header.layout == rr_layout::plain)
    read_plain_matrix(fh, buffer, matrix, n, sign, true, routine, libs);
  else
    read_generalised_matrix(fh, buffer, matrix, n, sign, routine, libs);
  fh.close();
}

void rdbkgrnd(std::string_view file, std::span<float> background, const libraries& libs)
{
  constexpr std::string_view routine = "rdbkgrnd";
  constexpr int max_codes = 20;
  OpenFile fh(file, "r");
  Line line;
  // The first data line holds up to 20 one-letter codes, and the next line exactly k values, value
  // i belonging to code i.
  io_routines::dstr_readdataline(fh, line.get());
  const std::string codes(rtrim_blanks(line.view()));
  const int k = static_cast<int>(codes.size());
  if (k > max_codes) io_routines::wrtmsg_fail(223, routine, {.I = {k, max_codes}, .S = {"MAXCODES"}});
  std::vector<int> types;
  // Codes resolve against the length of background, so every type is an index within it.
  for (const char c : codes) types.push_back(code_type(c, static_cast<int>(background.size()), routine, libs));
  std::vector<float> values(static_cast<std::size_t>(k));
  token_routines::dstr_readfloatsline(fh, line.get(), values);
  fh.close();
  // Values are stored only after the file is closed; types that are not listed keep their values.
  for (int i = 0; i < k; ++i) background[static_cast<std::size_t>(types[i] - 1)] = values[i];
}

// ---- Solvation library ----------------------------------------------------------

void rdsolv(std::string_view path, std::span<FixedText<4>> names, std::span<float> first,
            std::span<float> selected, std::int32_t& count, int set)
{
  constexpr std::string_view routine = "rdsolv";
  // count stays 0 until the whole file has been read.
  count = 0;
  const int capacity = static_cast<int>(names.size());
  TRV_ASSERT(first.size() >= names.size() && selected.size() >= names.size(), "rdlib_routines");
  OpenFile fh(path, "r");
  Line line;
  int pos = 0;
  io_routines::dstr_readdataline(fh, line.get());
  // The first data line gives the number of sets, and set must lie in 1..nsets or the call fails
  // with 229.
  const int nsets = int_token(line, pos);
  if (set < 1 || set > nsets) io_routines::wrtmsg_fail(229, routine, {.I = {set, nsets}});
  int n = 0;
  while (next_data_line(fh, line)) {
    ++n;
    // More atom lines than names can hold fails with 223.
    if (n > capacity) io_routines::wrtmsg_fail(223, routine, {.I = {n, capacity}, .S = {"MAXATMTYP"}});
    const auto i = static_cast<std::size_t>(n - 1);
    pos = 0;
    name_token(line, names[i], pos);
    // A line holds the name, the value for first and then nsets values, of which the set-th goes
    // to selected. With nsets 2 and set 2, "CA 1.0 2.0 3.0" stores 1.0 and 3.0.
    first[i] = float_token(line, pos);
    // The values of the other sets are read (they must be numbers) and dropped.
    for (int s = 1; s <= nsets; ++s) {
      const float value = float_token(line, pos);
      if (s == set) selected[i] = value;
    }
  }
  fh.close();
  count = n;
}

// ---- Donor/acceptor library -----------------------------------------------------

void rd_dnr_accpt(std::string_view path, const hbond_atoms& out, int natm, int nres, std::span<const int> iatmr1,
                  std::span<const int> iresatm, std::span<const FixedText<4>> atom_names,
                  std::span<const FixedText<3>> residue_names, std::int32_t& ndonor, std::int32_t& nacceptor)
{
  constexpr std::string_view routine = "rd_dnr_accpt";
  // Donors and acceptors are appended in atom order, and within one atom in file order.
  ndonor = 0;
  nacceptor = 0;
  const int max_donors = static_cast<int>(out.donor_atoms.size());
  const int max_acceptors = static_cast<int>(out.acceptor_atoms.size());
  OpenFile fh(path, "r");
  FixedText<200> line;
  // The file is rewound and scanned in full for each atom, so reading costs natm passes, and one
  // atom may match several lines.
  for (int i = 1; i <= natm; ++i) {
    const auto atom = static_cast<std::size_t>(i - 1);
    const int r = iresatm[atom];
    rewindf_(fh);
    while (next_data_line(fh, line)) {
      if (line.blank()) continue;
      // A line applies when columns 1..3 equal the atom's blank-padded residue name and the
      // trimmed columns 17..19 equal the atom name.
      if (columns(line, 1, 3) != residue_names[static_cast<std::size_t>(r - 1)].padded() ||
          rtrim_blanks(columns(line, 17, 3)) != atom_names[atom].view())
        continue;
      // The kind is columns 8..15; a matching line of any other kind is ignored.
      const std::string_view kind = rtrim_blanks(columns(line, 8, 8));
      const std::string_view name = columns(line, 17, 3);
      if (kind == "DONOR") {
        if (ndonor + 1 > max_donors)
          io_routines::wrtmsg_fail(223, routine, {.I = {ndonor + 1, max_donors}, .S = {"MAXDONORS"}});
        const auto d = static_cast<std::size_t>(ndonor++);
        // The atom index comes from indxatm for the name in residue r, and the type from columns
        // 5..6.
        out.donor_atoms[d] = atom_residue_routines::indxatm(name, r, atom_names, iatmr1, nres, natm);
        out.donor_types[d] = columns(line, 5, 2);
      } else if (kind == "ACCEPTOR") {
        if (nacceptor + 1 > max_acceptors)
          io_routines::wrtmsg_fail(223, routine, {.I = {nacceptor + 1, max_acceptors}, .S = {"MAXACCEPTORS"}});
        const auto a = static_cast<std::size_t>(nacceptor++);
        out.acceptor_atoms[a] = atom_residue_routines::indxatm(name, r, atom_names, iatmr1, nres, natm);
        // The antecedent atom, named in columns 21..23, is looked up in the same residue.
        out.antecedent_atoms[a] =
            atom_residue_routines::indxatm(columns(line, 21, 3), r, atom_names, iatmr1, nres, natm);
        out.acceptor_types[a] = columns(line, 5, 2);
      }
    }
  }
  fh.close();
}

}  // namespace trv::rdlib_routines
