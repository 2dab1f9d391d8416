// The framework builder and the fitted-structure writer.
#include "alignment/structure/align3d_routines.hpp"

#include "modelio/read_model_module.hpp"
#include "modelio/write_model_module.hpp"
#include "numerics/algebra_routines.hpp"
#include "numerics/fit_routines.hpp"
#include "objects/memory_sequence.hpp"
#include "objects/memory_structure.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/file_names.hpp"
#include "runtime/file_search.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace trv::align3d_routines {
namespace {

namespace ar = algebra_routines;

// A null file name becomes an empty view, so optional names can be turned into strings or compared
// without a null check.
std::string_view text_or_empty(const char* s) { return s != nullptr ? std::string_view(s) : std::string_view(); }

// The residue indices of entry e over positions 1..naln.
std::span<const int> column_of(const alignment& aln, std::int32_t e)
{
  // The span starts at ialn(1, e) and runs naln elements, so it reads entry e's residue index at
  // each position as one contiguous run of ialn.
  return {&aln.ialn(1, e), static_cast<std::size_t>(aln.naln)};
}

// A work copy of a sequence, released at the end of its scope.
struct fitted_scratch_sequence {
  sequence seq;
  fitted_scratch_sequence() = default;
  fitted_scratch_sequence(const fitted_scratch_sequence&) = delete;
  fitted_scratch_sequence& operator=(const fitted_scratch_sequence&) = delete;
  // Releasing the sequence in the destructor frees the scratch read even when the reader throws;
  // copying is deleted so it is freed only once.
  ~fitted_scratch_sequence() { memory_sequence::dealloc_sequence(seq); }
};

// Reads entry i again from its located atom file and writes its
// transformed copy to `name`.
void copy_whole_file(alignment& aln, std::int32_t i, const std::string& name, float distance, const io_data& io,
                     bool fit, libraries& libs)
{
  structure& struc = aln.struc(i);
  sequence& seq = aln.seq(i);
  coordinates& cd = struc.cd;
  // The located file name is copied into an owned string before the structure is reallocated and
  // read again.
  const std::string source(text_or_empty(aln.alnseq(i).found_file));

  const int natm = cd.natm;
  // The coordinates as they stand (superposed) are saved before the re-read replaces them; at
  // least one element is kept so data() stays valid with zero atoms.
  const auto count = static_cast<std::size_t>(std::max(cd.maxatm, 1));
  std::vector<float> x(count), y(count), z(count);
  std::copy_n(cd.x.data(), natm, x.begin());
  std::copy_n(cd.y.data(), natm, y.begin());
  std::copy_n(cd.z.data(), natm, z.begin());

  struc.lookup_flag = true;
  // The residue and chain ranges are kept from the entry's sequence and handed to the reader, so
  // the same selection of atoms is read again.
  const FixedText<14> res_range[2] = {seq.rng_res[0], seq.rng_res[1]};
  const FixedText<20> chain_range[2] = {seq.rng_chain[0], seq.rng_chain[1]};
  memory_structure::alloc_structure(struc, seq.maxres);
  {
    // Reading into a scratch sequence refills only cd and leaves the entry's own sequence as it
    // was; the block closes the file and frees the scratch before the fit.
    fitted_scratch_sequence read;
    OpenFile fh(source, "r");
    read_model_module::rdpdb_or_mmcif(fh, io, cd, read.seq, true, res_range, chain_range, libs);
    fh.close();
  }
  // The fit pairs atom indices of the saved and the re-read coordinates one to one, so any change
  // in the atom count stops with 530, naming both counts and at most 200 characters of the file
  // name.
  if (cd.natm != natm)
    io_routines::wrtmsg_fail(530, "write_fitted_structures",
                             {.I = {natm, cd.natm}, .S = {std::string_view(source).substr(0, 200)}});

  const std::int32_t nres = seq.nres;
  const std::span<const int> rep = struc.idsta1.elements().first(static_cast<std::size_t>(nres));
  // The same representative atoms and the same alignment column serve both sides, so each residue
  // is paired with itself; the resulting rotation r and translation t are what wrpdb3 applies to
  // the source file's lines.
  const fit_routines::fit_statistics moved =
      fit_routines::fit2xyz(fit, x.data(), y.data(), z.data(), cd.x.data(), cd.y.data(), cd.z.data(), rep, rep, natm,
                            natm, column_of(aln, i), column_of(aln, i), 2.0f * distance);
  write_model_module::wrpdb3(source, name, moved.r, moved.t);
}

}  // namespace

void mkfrw(std::int32_t f, alignment& aln, std::int32_t n, compare_routines::position_predicate accept)
{
  // Slots run 1..maxseq; a slot outside that range fails before anything is touched.
  if (f < 1 || f > aln.maxseq) io_routines::wrtmsg_fail(247, "mkfrw", {.I = {aln.maxseq}});
  structure& frw = aln.struc(f);
  sequence& fseq = aln.seq(f);
  const std::int32_t npos = aln.naln;
  // There is at most one framework point per position, so npos points always fit; the arrays are
  // also allocated when they are missing.
  if (frw.cd.maxatm < npos || fseq.maxres < npos || !frw.idsta1.allocated() || !frw.cd.x.allocated()) {
    frw.cd.maxatm = std::max(frw.cd.maxatm, npos);
    fseq.maxres = std::max(fseq.maxres, npos);
    alloc_routines::amaxstructure(frw, fseq);
  }

  // Framework residues are numbered in position order. For example, if only positions 2 and 5 are
  // accepted, ialn(2, f) = 1, ialn(5, f) = 2, invaln(1, f) = 2 and invaln(2, f) = 5.
  std::int32_t nres = 0;
  for (std::int32_t p = 1; p <= npos; ++p) {
    if (accept(p, aln.ialn, aln.maxaln, n)) {
      ++nres;
      aln.ialn(p, f) = nres;
      aln.invaln(nres, f) = p;
      // Each framework residue is its own single atom, so its representative atom is itself.
      frw.idsta1(nres) = nres;
    } else {
      aln.ialn(p, f) = 0;
    }
  }
  fseq.nres = nres;

  coordinates& cd = frw.cd;
  // A point is the mean of the representative atoms aligned at its position; an entry with a gap
  // there, or whose residue has no representative atom, is skipped. For example, x values 1, 2 and
  // 6 give x = 3.
  for (std::int32_t r = 1; r <= nres; ++r) {
    const std::int32_t p = aln.invaln(r, f);
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    int count = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int32_t i = aln.ialn(p, k);
      if (i < 1) continue;
      const structure& s = aln.struc(k);
      const std::int32_t a = s.idsta1(i);
      if (a < 1) continue;
      sx += s.cd.x(a);
      sy += s.cd.y(a);
      sz += s.cd.z(a);
      ++count;
    }
    if (count > 0) {
      const auto c = static_cast<float>(count);
      cd.x(r) = sx / c;
      cd.y(r) = sy / c;
      cd.z(r) = sz / c;
    } else {
      // Only x carries the undefined mark, and the filling pass tests only x.
      cd.x(r) = ar::undefined_real;
      cd.y(r) = 0.0f;
      cd.z(r) = 0.0f;
    }
  }

  // Points are filled in increasing order, so a filled point is found as the point before later
  // ones. With points 1 and 4 defined, 2 gets the midpoint of 1 and 4, and then 3 gets the
  // midpoint of the filled 2 and 4.
  for (std::int32_t r = 1; r <= nres; ++r) {
    if (!ar::undefined_r(cd.x(r))) continue;
    io_routines::wrtmsg(326, "mkfrw", {.I = {r}});
    std::int32_t before = 0, after = 0;
    for (std::int32_t q = r - 1; q >= 1 && before == 0; --q)
      if (!ar::undefined_r(cd.x(q))) before = q;
    for (std::int32_t q = r + 1; q <= nres && after == 0; ++q)
      if (!ar::undefined_r(cd.x(q))) after = q;
    if (before > 0 && after > 0) {
      cd.x(r) = (cd.x(before) + cd.x(after)) / 2.0f;
      cd.y(r) = (cd.y(before) + cd.y(after)) / 2.0f;
      cd.z(r) = (cd.z(before) + cd.z(after)) / 2.0f;
    } else if (before > 0 || after > 0) {
      const std::int32_t q = before > 0 ? before : after;
      cd.x(r) = cd.x(q);
      cd.y(r) = cd.y(q);
      cd.z(r) = cd.z(q);
    } else {
      // No point is defined at all, so every point ends at the origin.
      io_routines::wrtmsg(325, "mkfrw", {.I = {r}});
      cd.x(r) = 0.0f;
      cd.y(r) = 0.0f;
      cd.z(r) = 0.0f;
    }
  }
}

std::string fitted_file_name(const char* atom_file, const char* found_file, std::string_view old_ext,
                             std::string_view new_ext, bool current_directory)
{
  // The returned name is freed with g_free once it has been copied into the std::string.
  char* name = edit_file_extension_(atom_file, found_file, old_ext, new_ext, current_directory);
  std::string out(name);
  g_free(name);
  return out;
}

void write_fitted_structures(alignment& aln, std::string_view old_ext, std::string_view new_ext,
                             bool current_directory, float distance, bool whole_file, const io_data& io, bool fit,
                             libraries& libs)
{
  const std::int32_t n = aln.nseq;
  // Locating the atom files comes first because fitted_file_name places each name in the directory
  // of found_file.
  if (whole_file) {
    for (std::int32_t i = 1; i <= n; ++i) {
      alnsequence& entry = aln.alnseq(i);
      pdbnam_(io.atom_dirs, entry.atom_file != nullptr ? entry.atom_file : "", entry.found_file);
    }
  }

  // All names are built before any file is written, so atom_file can be replaced only at the end.
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (std::int32_t i = 1; i <= n; ++i)
    names.push_back(fitted_file_name(aln.alnseq(i).atom_file, aln.alnseq(i).found_file, old_ext, new_ext,
                                     current_directory));

  if (whole_file) {
    // A transformed copy keeps every line of its source in PDB columns, so
    // an mmCIF source cannot be copied that way.
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::string_view source = text_or_empty(aln.alnseq(i).found_file);
      // Every source is checked before the first copy, so an mmCIF entry stops the command with no
      // file written.
      if (name_is_mmcif_(source))
        io_routines::wrtmsg_fail(796, "write_fitted_structures", {.I = {i}, .S = {source.substr(0, 200)}});
    }
    for (std::int32_t i = 1; i <= n; ++i)
      copy_whole_file(aln, i, names[static_cast<std::size_t>(i - 1)], distance, io, fit, libs);
  } else {
    for (std::int32_t i = 1; i <= n; ++i) {
      OpenFile fh(names[static_cast<std::size_t>(i - 1)], "w");
      write_model_module::wrpdb_whole(fh, aln.struc(i).cd, aln.seq(i), libs);
      fh.close();
    }
  }

  // This is reached only after every write has returned; a throw before it leaves each atom_file
  // as it was.
  for (std::int32_t i = 1; i <= n; ++i) cstring_assign_(aln.alnseq(i).atom_file, names[static_cast<std::size_t>(i - 1)].c_str());
}

}  // namespace trv::align3d_routines
