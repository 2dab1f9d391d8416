// Template data of alignment entries: template test, cache records, reading
// the template structures and the MDT loader.
#include "features/getdata_routines.hpp"

#include "modelio/check_routines.hpp"
#include "modelio/read_model_module.hpp"
#include "objects/memory_structure.hpp"
#include "residues/residue_type_routines.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_names.hpp"
#include "runtime/file_search.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace trv::getdata_routines {

namespace {

// A text compared as the cache compares it: leading and trailing blanks
// do not count.
std::string_view key_text(std::string_view text)
{
  // Skips leading blanks, then drops trailing ones, so "  12@ " and "12@" compare equal; an empty
  // or all-blank text gives the empty view.
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : rtrim_blanks(text.substr(first));
}

// A null C string reads as empty, so a missing path and an empty one compare equal.
std::string_view c_text(const char* s) { return s ? std::string_view(s) : std::string_view{}; }

// The entry code as the messages show it (40 characters at most).
std::string_view code_of(const alnsequence& entry) { return c_text(entry.code).substr(0, 40); }

// Replaces the entry's found atom-file path by the one the search gives for
// its atom file; the search logs what it tried and fails when nothing is
// found.
void locate_atom_file(alnsequence& entry, const io_data& io)
{
  // An entry with no atom-file name is searched for under the empty name; the result overwrites
  // found_file.
  pdbnam_(io.atom_dirs, entry.atom_file ? entry.atom_file : "", entry.found_file);
}

// A scratch sequence released at the end of its scope.
struct scratch_sequence {
  sequence seq;
  scratch_sequence() = default;
  // Copying is deleted so the sequence is released exactly once.
  scratch_sequence(const scratch_sequence&) = delete;
  scratch_sequence& operator=(const scratch_sequence&) = delete;
  ~scratch_sequence() { memory_sequence::dealloc_sequence(seq); }
};

}  // namespace

// ---- Template test and cache records ------------------------------------------

bool sequence_has_structure(const sequence& seq)
{
  if (!seq.prottyp) return false;
  const std::string_view type(seq.prottyp);
  // Only the first 80 characters are searched, and ASCII lowering keeps the test independent of
  // the locale.
  std::string lower(type.substr(0, std::min<std::size_t>(80, type.size())));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return g_ascii_tolower(c); });
  return lower.find("structure") != std::string::npos;
}

void setmem(int kind, std::int32_t entry, bool record, alignment& aln)
{
  // The kind selects record row k = kind - 1, so kind 1 (coordinates) is row 0.
  TRV_ASSERT(kind >= 1 && kind <= 6 && entry >= 1 && entry <= aln.maxseq, "setmem");
  alnsequence& cache = aln.alnseq(entry);
  const auto k = static_cast<std::size_t>(kind - 1);
  if (record) {
    const sequence& seq = aln.seq(entry);
    // j = 0 copies the start residue and chain, and j = 1 the end.
    for (int j = 0; j < 2; ++j) {
      cache.cache_res[k][j] = seq.rng_res[j];
      cache.cache_chain[k][j] = seq.rng_chain[j];
    }
    cstring_assign_(cache.cache_file[k], cache.found_file);
  } else {
    // notmem treats residue "12@" with chain "#" as matching no header, so the kind is computed
    // again at its next use.
    cache.cache_res[k][0] = "12@";
    cache.cache_res[k][1] = "23@";
    cache.cache_chain[k][0] = "#";
    cache.cache_chain[k][1] = "=";
    cstring_free_(cache.cache_file[k]);
  }
}

bool notmem(int kind, std::int32_t entry, const alignment& aln)
{
  TRV_ASSERT(kind >= 1 && kind <= 6 && entry >= 1 && entry <= aln.maxseq, "notmem");
  const alnsequence& cache = aln.alnseq(entry);
  const sequence& seq = aln.seq(entry);
  const auto k = static_cast<std::size_t>(kind - 1);
  // The creation and cleared records ("12@" in chain "#") name no header.
  if (key_text(cache.cache_res[k][0].padded()) == "12@" && key_text(cache.cache_chain[k][0].padded()) == "#")
    return true;
  // Any one of the four range texts differing makes the record stale; surrounding blanks are
  // ignored, so " 5" matches "5 ".
  for (int j = 0; j < 2; ++j) {
    if (key_text(cache.cache_res[k][j].padded()) != key_text(seq.rng_res[j].padded())) return true;
    if (key_text(cache.cache_chain[k][j].padded()) != key_text(seq.rng_chain[j].padded())) return true;
  }
  // With equal ranges, the record is stale only when the recorded path differs from the current
  // found path.
  return c_text(cache.cache_file[k]) != c_text(cache.found_file);
}

// ---- Reading template structures --------------------------------------------------

void read_template_structures(alignment& aln, std::int32_t n, const io_data& io, libraries& libs)
{
  // The count is clamped to the number of sequences; zero or a negative count reads nothing.
  n = std::min(n, aln.nseq);
  for (std::int32_t i = 1; i <= n; ++i) read_template_structure(aln, i, io, libs);
}

void read_template_structure(alignment& aln, std::int32_t i, const io_data& io, libraries& libs)
{
  TRV_ASSERT(i >= 1 && i <= aln.nseq, "read_template_structure");
  structure& struc = aln.struc(i);
  alnsequence& entry = aln.alnseq(i);
  // Cleared first so that a non-template entry ends unread.
  struc.struc_read = false;
  if (!sequence_has_structure(aln.seq(i))) return;
  // With lookup_flag set, the atom file is searched for again before the cache test, so notmem
  // compares the current found path.
  if (struc.lookup_flag) locate_atom_file(entry, io);
  // Set before the cache test so that an entry whose kind-1 record matches returns here with its
  // structure counted as read.
  struc.struc_read = true;
  if (!notmem(kind_coordinates, i, aln)) return;

  // On first use the search runs here, and setting lookup_flag makes later calls search at the
  // top.
  if (!struc.lookup_flag) {
    struc.lookup_flag = true;
    locate_atom_file(entry, io);
  }
  // Reset before reading; only read_template_pdb sets it again, and only on success.
  struc.struc_read = false;
  // A found path that does not exist is reported but does not fail the pass.
  if (!trv_file_exists_z_(entry.found_file)) {
    io_routines::wrtmsg(288, "read_template_structure", {.I = {i}, .S = {code_of(entry)}});
    return;
  }
  OpenFile fh(c_text(entry.found_file), "r");
  read_template_pdb(fh, aln, i, io, libs);
  fh.close();
}

void read_template_pdb(trv_file* fh, alignment& aln, std::int32_t i, const io_data& io, libraries& libs)
{
  TRV_ASSERT(i >= 1 && i <= aln.nseq, "read_template_pdb");
  structure& struc = aln.struc(i);
  sequence& seq = aln.seq(i);
  struc.struc_read = false;
  // Clearing kind 1 before reading keeps the record stale if anything below fails.
  setmem(kind_coordinates, i, false, aln);
  memory_structure::alloc_structure(struc, seq.maxres);

  // The reader fills this scratch sequence, whose arrays are released at every exit, including the
  // one through fail().
  scratch_sequence read;
  bool ok = true;
  try {
    // A reader failure is caught so that chain names can still be copied and message 288 written
    // before failing.
    read_model_module::rdpdb_or_mmcif(fh, io, struc.cd, read.seq, true, seq.rng_res, seq.rng_chain, libs);
  } catch (const Failure&) {
    ok = false;
  }
  // Keeps the reader's outcome apart from the check's, because the chain-name step needs it.
  const bool was_read = ok;
  if (ok) {
    // When more residues were read than the entry has room for, maxres grows and the sequence and
    // structure arrays are allocated to the new size.
    if (read.seq.nres > seq.maxres) {
      seq.maxres = read.seq.nres;
      memory_sequence::alloc_sequence(seq);
      memory_structure::alloc_structure(struc, seq.maxres);
    }
    const std::string_view format = file_is_mmcif_(fh) ? "mmcif" : "pdb";
    // Any nonzero result from chk_sequence counts as a failed check.
    ok = check_routines::chk_sequence(format, i, struc.cd, read.seq, aln, "read_template_pdb", libs) == 0;
    if (ok) replace_blk_residues(seq, read.seq, libs);
  }
  // Whatever the check gave, the entry's unnamed chains take the names read.
  if (was_read && seq.nseg >= 1 && seq.nseg == read.seq.nseg) {
    for (std::int32_t c = 1; c <= seq.nseg; ++c) {
      const std::string_view id = seq.segid(c).view();
      if (id.empty() || id == "@") seq.segid(c) = read.seq.segid(c);
    }
  }
  // On any failure the arrays are released and kind 1 stays cleared before fail() raises.
  if (!ok) {
    io_routines::wrtmsg(288, "read_template_pdb", {.I = {i}, .S = {code_of(aln.alnseq(i))}});
    memory_structure::dealloc_structure(struc);
    fail();
  }
  struc.struc_read = true;
  setmem(kind_coordinates, i, true, aln);
}

void replace_blk_residues(sequence& entry, const sequence& read, libraries& libs)
{
  const std::int32_t n = std::min(entry.nres, read.nres);
  for (std::int32_t j = 1; j <= n; ++j) {
    // Skips residues that are not block residues, and all residues when the libraries define no
    // block type (iblktyp below 1).
    if (entry.irestyp(j) != libs.iblktyp || libs.iblktyp < 1) continue;
    const std::int32_t t = read.irestyp(j);
    // A read type outside 1..nrestyp cannot be looked up, so the residue is left as it is.
    if (t < 1 || t > libs.nrestyp) continue;
    if (libs.trvres(t)[0] == '.') {
      entry.irestyp(j) = t;
      continue;
    }
    const std::string chm(libs.chmres(t).padded());
    io_routines::wrtmsg(706, "replace_blk_residues", {.S = {chm, libs.trvres(t).padded()}});
    // The PDB name is the first blank-delimited word of brkres after its leading blanks: "  HOH
    // WAT" gives "HOH".
    const std::string_view names = key_text(libs.brkres(t).padded());
    const std::string pdb_name(names.substr(0, names.find(' ')));
    const bool het = libs.hetatm(t);
    int u = residue_type_routines::find_residue_type(libs, ".", pdb_name, chm, het);
    // A result of 0 means no such type exists, so a new one is added to libs.
    if (u == 0) u = residue_type_routines::add_residue_type(libs, ".", pdb_name, chm, het);
    entry.irestyp(j) = u;
  }
}

// ---- The MDT loader ----------------------------------------------------------------

int getdata(std::span<const logical, 14> flags, std::int32_t n, alignment& aln, float contact_distance,
            bool side_chains_only, int surface_type, int column, const io_data& io, libraries& libs)
{
  n = std::min(n, aln.nseq);
  // Items count from 1, so item_dihedrals (13) reads flags[12].
  const auto wanted = [&](int item) { return static_cast<bool>(flags[static_cast<std::size_t>(item - 1)]); };
  // Structures are loaded first because the other steps only work on entries whose structure is
  // read.
  if (wanted(item_structures)) read_template_structures(aln, n, io, libs);
  if (wanted(item_accessibility)) mkapsa(n, aln, column, surface_type, libs);
  if (wanted(item_neighbours)) mkangh(n, aln, contact_distance, side_chains_only);
  if (wanted(item_dihedrals)) mkadih(n, aln, libs.mxdihlib, libs);

  int count = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::string_view code = code_of(aln.alnseq(i));
    // An unread template counts against the total only when structures were asked for; otherwise
    // every entry counts as usable.
    if (wanted(item_structures) && !aln.struc(i).struc_read) {
      io_routines::wrtmsg(288, "getdata", {.I = {i}, .S = {code}});
    } else {
      ++count;
      io_routines::wrtmsg(643, "getdata", {.S = {code}});
    }
  }
  io_routines::wrtmsg(289, "getdata", {.I = {n, count}});
  return count;
}

}  // namespace trv::getdata_routines
