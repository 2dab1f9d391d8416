// The exported alignment family (<tarvesse/alignment.h>): the records of
// single entries, comments, residue types and gaps of one entry, the
// iterators over the last entry's insertions and deletions, deleting
// entries, and the alignment file, editing and appending commands.
//
// Deleting entries closes the gaps by moving every kept entry down into
// the first free slot (alignment_move_seq_). A slot left behind holds no
// arrays and counts as never read, so an entry read into it later reads
// its own structure.
#include <tarvesse/alignment.h>

#include "alignment/sequence/alignment_clear_module.hpp"
#include "alignment/sequence/alignment_moves.hpp"
#include "alignment/sequence/append_sequence_module.hpp"
#include "alignment/sequence/compare_bookkeeping.hpp"
#include "alignment/sequence/edit_alignment_module.hpp"
#include "alignment/sequence/read_alignment_module.hpp"
#include "alignment/sequence/sequence_to_ali_module.hpp"
#include "alignment/sequence/transfer_res_prop_module.hpp"
#include "alignment/sequence/write_alignment_module.hpp"
#include "build/describe_module.hpp"
#include "features/getdata_routines.hpp"
#include "interface/c_arguments.hpp"
#include "modelio/check_routines.hpp"
#include "modelio/coordinates_routines.hpp"
#include "modelio/sequence_routines.hpp"
#include "modelio/write_model_module.hpp"
#include "numerics/compare_measures.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "residues/atom_residue_routines.hpp"
#include "residues/residues_common.hpp"
#include "runtime/assert_routines.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"

#include <glib.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {
namespace {

using c_arguments::block_text;
using c_arguments::require_element;
using c_arguments::text_of;

// Each of these turns an opaque handle from the C caller back into a reference to the object its
// name gives. Nothing is checked, so the handle must really point at that kind of object.
alignment& aln_of(void* handle) { return *static_cast<alignment*>(handle); }
libraries& libs_of(void* handle) { return *static_cast<libraries*>(handle); }
io_data& io_of(void* handle) { return *static_cast<io_data*>(handle); }

// The index checks of the residue-type and gap functions: an entry (from
// 1) or a residue outside the alignment is refused with 214, nothing
// changed. A negative gap count still ends the process.
void check_entry(const alignment& aln, int iseq, std::string_view routine)
{
  // Subtracting 1 in unsigned arithmetic lets one comparison refuse both ends. With nseq = 3, iseq
  // = 0 wraps to the largest unsigned value and iseq = 4 gives 3, so both are refused, while iseq
  // = 3 gives 2 and passes. A negative nseq is taken as 0, so every entry is then refused.
  if (static_cast<unsigned>(iseq) - 1u >= static_cast<unsigned>(std::max(aln.nseq, 0))) [[unlikely]]
    io_routines::wrtmsg_fail(214, routine, {.I = {iseq, 1, aln.nseq}});
}
void check_gap_arguments(const alignment& aln, int ires, int iseq, int ngap, std::string_view routine)
{
  check_entry(aln, iseq, routine);
  // The residue limit is nres + 1 rather than nres because ires here counts the residues before
  // the gap. So ires may also equal nres, the position after the last residue.
  c_arguments::require_index(ires, aln.seq(iseq).nres + 1, routine);
  // The entry and the residue are checked first, so a bad index is refused with 214 before a
  // negative count reaches this assertion.
  if (ngap < 0) assert_routines::assert_fail("ngap >= 0", "alignment", __LINE__);
}

// First position of the gap after the first ires residues of entry iseq.
int gap_start(const alignment& aln, int ires, int iseq) { return ires == 0 ? 1 : aln.invaln(ires, iseq) + 1; }

// A caller's list of `count` texts of `width` characters, trailing blanks cut.
std::vector<std::string_view> text_list(const char* block, int width, int count)
{
  std::vector<std::string_view> texts;
  for (int k = 0; k < count; ++k) {
    std::string_view text = block_text(block, width, k);
    // find_last_not_of returns npos for an all-blank text, and npos + 1 wraps to 0, so such a text
    // becomes empty. For "AB  " the last non-blank index is 1 and the kept view is "AB".
    texts.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  return texts;
}

// ---- entries ---------------------------------------------------------------

void trv_alignment_ncomment_set_f(alignment& aln, int n)
{
  // Storage grows only when n passes the capacity. It grows to the largest of n, 10 and twice the
  // old capacity, so repeated small raises reallocate rarely: maxcomment 4 and n 5 give 10,
  // maxcomment 30 and n 31 give 60.
  if (n > aln.maxcomment) {
    const int capacity = std::max({n, 10, 2 * aln.maxcomment});
    // ncomment holds the new capacity while amaxalignment runs and is set to the requested count
    // only afterwards. Lowering the count never releases storage.
    aln.ncomment = capacity;
    alloc_routines::amaxalignment(aln);
  }
  aln.ncomment = n;
}

void trv_alnresidue_type_set_f(alignment& aln, int ires, int iseq, int restyp, const libraries& libs)
{
  constexpr std::string_view routine = "trv_alnresidue_type_set_f";
  // iseq counts from 1 and ires from 0, since the residue arrays are read at ires + 1.
  check_entry(aln, iseq, routine);
  sequence& seq = aln.seq(iseq);
  c_arguments::require_index(ires, seq.nres, routine);
  // The sequence is marked as changed before its type array is written.
  sequence_routines::sequence_mark_dirty(seq);
  seq.irestyp(ires + 1) = restyp;
  const char code = atom_residue_routines::int2chr(restyp, libs);
  // The aligned text follows the new type. invaln gives the alignment column of residue ires + 1
  // in this entry, and that one cell becomes the library's one-letter code for restyp.
  aln.caln(aln.invaln(ires + 1, iseq), iseq).assign(std::string_view(&code, 1));
}

void trv_alnresidue_add_gaps_f(alignment& aln, int ires, int iseq, int ngap)
{
  check_gap_arguments(aln, ires, iseq, ngap, "trv_alnresidue_add_gaps_f");
  const int nres = aln.seq(iseq).nres;
  // Nothing is done for a zero count or for ires == nres, so gaps are never added after an entry's
  // last residue.
  if (ngap == 0 || ires == nres) return;
  const int start = gap_start(aln, ires, iseq);
  int trailing = 0;
  while (trailing < ngap && aln.naln - trailing >= 1 && aln.ialn(aln.naln - trailing, iseq) == 0) ++trailing;
  const int npos = aln.naln + ngap - trailing;
  // When the positions pass the capacity, naln is set to the new capacity (at least 10 more than
  // before) for the call to amaxalignment and then restored. This is the same pattern ncomment
  // follows in trv_alignment_ncomment_set_f.
  if (npos > aln.maxaln) {
    const int capacity = std::max(npos, aln.maxaln + 10);
    const int used = aln.naln;
    aln.naln = capacity;
    alloc_routines::amaxalignment(aln);
    aln.naln = used;
  }
  aln.naln = npos;
  // Moves the entry's cells from npos - ngap down to start up by ngap, working from the top down
  // so that no cell is overwritten before it is read. In the example above p runs from 8
  // downwards: 8 goes to 11, 7 to 10, and so on. Only this entry's column is moved.
  for (int p = npos - ngap; p >= start; --p) {
    aln.ialn(p + ngap, iseq) = aln.ialn(p, iseq);
    aln.caln(p + ngap, iseq) = aln.caln(p, iseq);
  }
  const char gap = residues_common::gap1;
  // The ngap freed cells from start on become gaps, with ialn 0 and the gap character.
  for (int p = start; p < start + ngap; ++p) {
    aln.ialn(p, iseq) = 0;
    aln.caln(p, iseq).assign(std::string_view(&gap, 1));
  }
  // Every residue after the ires-th now sits ngap columns later.
  for (int r = ires + 1; r <= nres; ++r) aln.invaln(r, iseq) += ngap;
}

void trv_alnresidue_remove_gaps_f(alignment& aln, int ires, int iseq, int ngap)
{
  check_gap_arguments(aln, ires, iseq, ngap, "trv_alnresidue_remove_gaps_f");
  const int start = gap_start(aln, ires, iseq);
  // Nothing is done for a zero count or when the ngap positions from start would run past the
  // alignment's end.
  if (ngap == 0 || start + ngap - 1 > aln.naln) return;
  // Only gaps are removed. If any of the ngap positions holds a residue of this entry (ialn not
  // 0), the call returns with nothing changed.
  for (int p = start; p < start + ngap; ++p)
    if (aln.ialn(p, iseq) != 0) return;
  // Shifts the rest of the entry's column down by ngap, working from the bottom up. The last ngap
  // positions are then refilled with gaps.
  for (int p = start; p <= aln.naln - ngap; ++p) {
    aln.ialn(p, iseq) = aln.ialn(p + ngap, iseq);
    aln.caln(p, iseq) = aln.caln(p + ngap, iseq);
  }
  const char gap = residues_common::gap1;
  for (int p = aln.naln - ngap + 1; p <= aln.naln; ++p) {
    aln.ialn(p, iseq) = 0;
    aln.caln(p, iseq).assign(std::string_view(&gap, 1));
  }
  const int nres = aln.seq(iseq).nres;
  // Every residue after the ires-th now sits ngap columns earlier.
  for (int r = ires + 1; r <= nres; ++r) aln.invaln(r, iseq) -= ngap;
  // The alignment length becomes the largest column holding any entry's last residue, which drops
  // tail columns that are gaps in every entry. If entry A's last residue moves from 12 to 10 and
  // entry B's sits at 9, naln goes from 12 to 10. Entries with no residues are skipped, and with
  // none at all naln becomes 0.
  int last = 0;
  for (int s = 1; s <= aln.nseq; ++s) {
    const int n = aln.seq(s).nres;
    if (n > 0) last = std::max(last, aln.invaln(n, s));
  }
  aln.naln = last;
}

// Atoms whose arrays were released (a failed template read keeps the atom
// count) are refused rather than written from storage that is gone.
void trv_alnstructure_write_f(const coordinates& cd, const sequence& seq, trv_file* fh, const libraries& libs)
{
  // held is the number of x elements still allocated, or 0 when the array has none. The refusal
  // with 582 comes before any writing.
  const int held = cd.x.allocated() ? static_cast<int>(cd.x.count()) : 0;
  if (cd.natm > held) io_routines::wrtmsg_fail(582, "trv_alnstructure_write_f");
  write_model_module::wrpdb_whole(fh, cd, seq, libs);
}

void trv_alnstructure_invalidate_f(alignment& aln, int entry)
{
  // entry counts from 1. Clearing the read flag together with the six setmem kinds leaves the slot
  // as never read, so the next structure read of it reads anew instead of keeping what the slot
  // held.
  aln.struc(entry).struc_read = false;
  for (int kind = 1; kind <= 6; ++kind) getdata_routines::setmem(kind, entry, false, aln);
}

void trv_alnsequence_del_f(alignment& aln, std::span<const int> indices)
{
  // keep is indexed from 1 like the entries, with slot 0 unused. The caller's indices count from
  // 0, so index d marks entry d + 1. Out-of-range indices are skipped, and a duplicate only marks
  // the same entry again.
  std::vector<bool> keep(static_cast<std::size_t>(aln.nseq) + 1, true);
  for (const int d : indices)
    if (d >= 0 && d < aln.nseq) keep[static_cast<std::size_t>(d) + 1] = false;
  int j = 0;
  for (int i = 1; i <= aln.nseq; ++i) {
    if (!keep[static_cast<std::size_t>(i)]) {
      // A deleted entry's storage is released in place before any later entry is moved over it.
      alignment_moves::release_entry(aln, i);
      continue;
    }
    // j counts the kept entries so far, so each kept entry moves to slot j, at or below i. That
    // slot has already been released or emptied by an earlier move. With four entries and index 1
    // deleted, entry 2 is released, entry 3 moves to 2 and entry 4 moves to 3.
    ++j;
    if (j != i) alignment_moves::alignment_move_seq_(aln, j, i);
  }
  // The count shrinks to the kept entries, and each slot from j + 1 to the old count is
  // invalidated. With no indices nothing is moved and no slot is touched.
  const int old = aln.nseq;
  aln.nseq = j;
  for (int slot = j + 1; slot <= old; ++slot) trv_alnstructure_invalidate_f(aln, slot);
}

// ---- files, editing and appending ------------------------------------------

void trv_alignment_write_f(alignment& aln, const libraries& libs, trv_file* fh, std::string_view format,
                           std::string_view features, int block_size, int block)
{
  // An empty alignment is refused with 584 before the file is written. A nonzero block selects
  // block output.
  if (aln.nseq == 0) io_routines::wrtmsg_fail(584, "trv_alignment_write_f");
  write_alignment_module::write_alignment(fh, format, aln, block != 0, block_size, features, libs);
}

int* trv_alignment_edit_f(alignment& aln, const io_data& io, const libraries& libs, int overhang,
                          std::span<const std::string_view> edited, std::span<const std::string_view> base,
                          int min_base, int by_chain, int& nresult)
{
  // The work array gets two ints per segment of the entry with the most segments, and at least 2
  // in all. Entries of 1 and 3 segments give 6.
  int nseg = 1;
  for (int s = 1; s <= aln.nseq; ++s) nseg = std::max(nseg, aln.seq(s).nseg);
  std::vector<std::int32_t> work(static_cast<std::size_t>(2 * nseg));
  // edit_alignment returns how many values it left in work, and cintarrdup_ copies that many out
  // for the C caller. trv_alignment_edit frees that copy with g_free when no result pointer is
  // given.
  nresult = edit_alignment_module::edit_alignment(aln, overhang, io, edited, base, min_base, by_chain != 0, work, libs);
  return cintarrdup_(work.data(), nresult);
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// Entry records are handed out within the storage: entries past the count
// may be filled before it is raised.
void* trv_alignment_sequence_get(void* alignment, int i)
{
  // The caller's i counts from 0, so entry i + 1 is returned once require_element has checked i
  // against the seq array. nullptr is the fallback value passed to c_boundary_value.
  return c_boundary_value("trv_alignment_sequence_get", static_cast<void*>(nullptr), [&]() -> void* {
    require_element(aln_of(alignment).seq, i, "trv_alignment_sequence_get");
    return &aln_of(alignment).seq(i + 1);
  });
}

void* trv_alignment_structure_get(void* alignment, int i)
{
  return c_boundary_value("trv_alignment_structure_get", static_cast<void*>(nullptr), [&]() -> void* {
    // Same 0-based check and shift, here against the struc array.
    require_element(aln_of(alignment).struc, i, "trv_alignment_structure_get");
    return &aln_of(alignment).struc(i + 1);
  });
}

void* trv_alignment_alnsequence_get(void* alignment, int i)
{
  return c_boundary_value("trv_alignment_alnsequence_get", static_cast<void*>(nullptr), [&]() -> void* {
    // Same 0-based check and shift, here against the alnseq array.
    require_element(aln_of(alignment).alnseq, i, "trv_alignment_alnsequence_get");
    return &aln_of(alignment).alnseq(i + 1);
  });
}

char* trv_alignment_comment_get(void* alignment, int k)
{
  return c_boundary_value("trv_alignment_comment_get", static_cast<char*>(nullptr), [&] {
    require_element(aln_of(alignment).comment, k, "trv_alignment_comment_get");
    // Comment k + 1 is turned from its fixed-width text into a C string by cstring_from_fixed_.
    return cstring_from_fixed_(aln_of(alignment).comment(k + 1).view());
  });
}

void trv_alignment_comment_set(void* alignment, int k, const char* text)
{
  c_boundary("trv_alignment_comment_set", nullptr, [&] {
    require_element(aln_of(alignment).comment, k, "trv_alignment_comment_set");
    // text_of turns the caller's C string into a view before it is assigned to comment k + 1.
    aln_of(alignment).comment(k + 1).assign(text_of(text));
  });
}

void trv_alignment_ncomment_set(void* alignment, int n)
{
  c_boundary("trv_alignment_ncomment_set", nullptr, [&] { trv_alignment_ncomment_set_f(aln_of(alignment), n); });
}

int trv_alignment_find_code(void* alignment, const char* code)
{
  // find_aln_code counts entries from 1 and the caller counts from 0, so its result is lowered by
  // 1. This call is not wrapped in c_boundary.
  return compare_routines::find_aln_code(text_of(code), aln_of(alignment)) - 1;
}

void trv_alnresidue_type_set(void* alignment, int ires, int iseq, int restyp, void* libraries)
{
  // ires and iseq are passed on unchanged. Here the entry counts from 1 and the residue from 0,
  // unlike the 0-based entry index of the get functions.
  c_boundary("trv_alnresidue_type_set", nullptr,
             [&] { trv_alnresidue_type_set_f(aln_of(alignment), ires, iseq, restyp, libs_of(libraries)); });
}

void trv_alnresidue_add_gaps(void* alignment, int ires, int iseq, int ngap)
{
  // ires and iseq are passed on unchanged: iseq counts from 1, and ires is the number of residues
  // before the gap.
  c_boundary("trv_alnresidue_add_gaps", nullptr, [&] { trv_alnresidue_add_gaps_f(aln_of(alignment), ires, iseq, ngap); });
}

void trv_alnresidue_remove_gaps(void* alignment, int ires, int iseq, int ngap)
{
  c_boundary("trv_alnresidue_remove_gaps", nullptr,
             [&] { trv_alnresidue_remove_gaps_f(aln_of(alignment), ires, iseq, ngap); });
}

void trv_alnsequence_check_model(void* alignment, int i, void* model, void* libraries, int* ierr)
{
  c_boundary("trv_alnsequence_check_model", ierr, [&] {
    // Entry i + 1 is checked against the model's sequence once i passes the 0-based range check.
    require_element(aln_of(alignment).seq, i, "trv_alnsequence_check_model");
    check_routines::chk_aln_model(static_cast<trv::model*>(model)->seq, aln_of(alignment).seq(i + 1),
                                  libs_of(libraries));
  });
}

int trv_alnsequence_has_structure(void* alignment, int i)
{
  return c_boundary_value("trv_alnsequence_has_structure", 0, [&] {
    require_element(aln_of(alignment).seq, i, "trv_alnsequence_has_structure");
    // Gives 1 or 0. 0 is also the fallback value passed to c_boundary_value.
    return getdata_routines::sequence_has_structure(aln_of(alignment).seq(i + 1)) ? 1 : 0;
  });
}

void trv_alnstructure_write(void* coordinates, void* sequence, trv_file* fh, void* libraries, int* ierr)
{
  c_boundary("trv_alnstructure_write", ierr, [&] {
    // An unopened file is refused before the atoms are checked or written.
    require_open_file(fh, "trv_alnstructure_write");
    trv_alnstructure_write_f(*static_cast<const trv::coordinates*>(coordinates),
                             *static_cast<const trv::sequence*>(sequence), fh, libs_of(libraries));
  });
}

void trv_alnstructure_invalidate(void* alignment, int i)
{
  c_boundary("trv_alnstructure_invalidate", nullptr, [&] {
    require_element(aln_of(alignment).struc, i, "trv_alnstructure_invalidate");
    // Converts the caller's 0-based i to the 1-based entry that trv_alnstructure_invalidate_f
    // expects.
    trv_alnstructure_invalidate_f(aln_of(alignment), i + 1);
  });
}

int trv_alignment_next_insert(void* alignment, int pos, int* next_pos, int* res_start, int* res_end, int shortest,
                              int longest, int widening)
{
  // pos is passed to get_next_insertion, and its value afterwards is both stored in *next_pos and
  // returned. res_start and res_end are dereferenced, so they and next_pos must be non-null.
  compare_routines::get_next_insertion(aln_of(alignment), pos, *res_start, *res_end, shortest, longest, widening);
  *next_pos = pos;
  return pos;
}

int trv_alignment_next_delete(void* alignment, int pos, int* next_pos, int* res_start, int* res_end, int widening)
{
  // Works like trv_alignment_next_insert, without the length limits.
  compare_routines::get_next_deletion(aln_of(alignment), pos, *res_start, *res_end, widening);
  *next_pos = pos;
  return pos;
}

void trv_alnsequence_del(void* alignment, const int* indices, int n)
{
  // The caller's array of n 0-based indices is handed over as a list.
  c_boundary("trv_alnsequence_del", nullptr,
             [&] { trv_alnsequence_del_f(aln_of(alignment), c_arguments::list_of(indices, n)); });
}

void trv_alignment_read(void* alignment, void* io_data, void* libraries, const char* codes, int code_width, int ncodes,
                        const char* atom_files, int atom_file_width, int natom_files, trv_file* fh, int remove_gaps,
                        const char* format, int* end_of_file, int alternate, int* ierr)
{
  c_boundary("trv_alignment_read", ierr, [&] {
    require_open_file(fh, "trv_alignment_read");
    // The code and atom-file blocks are split into fixed-width texts with trailing blanks cut
    // before reading. end_of_file may be null.
    const std::vector<std::string_view> code_list = text_list(codes, code_width, ncodes);
    const std::vector<std::string_view> file_list = text_list(atom_files, atom_file_width, natom_files);
    const bool eof = read_alignment_module::read_alignment(fh, code_list, file_list, aln_of(alignment), io_of(io_data),
                                                           remove_gaps != 0, text_of(format), libs_of(libraries),
                                                           alternate != 0);
    if (end_of_file) *end_of_file = eof ? 1 : 0;
  });
}

void trv_alignment_read_one(void* alignment, trv_file* fh, void* io_data, void* libraries, int remove_gaps,
                            const char* format, int alternate, int* end_of_file, int* ierr)
{
  c_boundary("trv_alignment_read_one", ierr, [&] {
    require_open_file(fh, "trv_alignment_read_one");
    // A one-entry read passes one_entry_marker as its only code and no atom files. Fields of
    // settings not set here keep their defaults.
    const std::string_view codes[] = {read_alignment_module::one_entry_marker};
    read_alignment_module::internal_settings settings;
    settings.remove_gaps = remove_gaps != 0;
    settings.format = text_of(format);
    settings.alternate = alternate != 0;
    const bool eof = read_alignment_module::read_alignment_internal(fh, codes, aln_of(alignment), io_of(io_data),
                                                                    libs_of(libraries), settings);
    if (end_of_file) *end_of_file = eof ? 1 : 0;
  });
}

void trv_alignment_write(void* alignment, void* libraries, trv_file* fh, const char* format, const char* features,
                         int block_size, int block, int* ierr)
{
  c_boundary("trv_alignment_write", ierr, [&] {
    // An unopened file is refused before the alignment is checked or written.
    require_open_file(fh, "trv_alignment_write");
    trv_alignment_write_f(aln_of(alignment), libs_of(libraries), fh, text_of(format), text_of(features), block_size,
                          block);
  });
}

void trv_alignment_clear(void* alignment)
{
  // The alignment is emptied through alignment_clear.
  c_boundary("trv_alignment_clear", nullptr, [&] { alignment_clear_module::alignment_clear(aln_of(alignment)); });
}

void trv_alignment_edit(void* alignment, void* io_data, void* libraries, int overhang, const char* edited,
                        int edited_width, int nedited, const char* base, int base_width, int nbase, int min_base,
                        int by_chain, int** result, int* nresult, int* ierr)
{
  // result is set to null before anything else, so a failed edit leaves the caller with no array.
  if (result) *result = nullptr;
  c_boundary("trv_alignment_edit", ierr, [&] {
    int count = 0;
    int* values = trv_alignment_edit_f(aln_of(alignment), io_of(io_data), libs_of(libraries), overhang,
                                       text_list(edited, edited_width, nedited), text_list(base, base_width, nbase),
                                       min_base, by_chain, count);
    if (nresult) *nresult = count;
    // Without a result pointer, the copied values are freed at once.
    if (result)
      *result = values;
    else
      g_free(values);
  });
}

void trv_alignment_append_model(void* alignment, void* model, void* libraries, const char* atom_file, const char* code)
{
  c_boundary("trv_alignment_append_model", nullptr, [&] {
    const trv::model& mdl = *static_cast<const trv::model*>(model);
    // The model's sequence and coordinates go to sequence_to_ali together with the atom file and
    // code.
    sequence_to_ali_module::sequence_to_ali(aln_of(alignment), mdl.seq, mdl.cd, text_of(atom_file), text_of(code),
                                            libs_of(libraries));
  });
}

void trv_alignment_append_sequence(void* alignment, const char* text, int single_chain_blank, void* libraries, int* ierr)
{
  c_boundary("trv_alignment_append_sequence", ierr, [&] {
    // Same as trv_alignment_append_sequence2 with no_break_column off.
    append_sequence_module::append_sequence(aln_of(alignment), text_of(text), single_chain_blank != 0, false,
                                            libs_of(libraries));
  });
}

void trv_alignment_append_sequence2(void* alignment, const char* text, int single_chain_blank, int no_break_column,
                                    void* libraries, int* ierr)
{
  c_boundary("trv_alignment_append_sequence2", ierr, [&] {
    append_sequence_module::append_sequence(aln_of(alignment), text_of(text), single_chain_blank != 0,
                                            no_break_column != 0, libs_of(libraries));
  });
}

void trv_transfer_res_prop(void* alignment, int i)
{
  // i counts from 0, and transfer_res_prop gets the 1-based entry.
  c_boundary("trv_transfer_res_prop", nullptr,
             [&] { transfer_res_prop_module::transfer_res_prop(aln_of(alignment), i + 1); });
}

}  // extern "C"

// ---- reading template structures ---------------------------------------------
//
// The read flag stays with the entry slot (clearing, reading into a reused
// slot), so it alone does not say that the slot's atoms belong to its
// entry. Only a structure the caller supplied (read, with no atom-file
// lookup) is taken as it is; every other is left to the template reader,
// which keeps a structure whose coordinates record still matches the entry
// and reads the others again. The atoms count as changed after every read,
// a failed one included.

namespace trv {
namespace {

// Runs the read `read`, then records a change of the atoms, also when the
// read fails.
template <class Read>
void read_marking(coordinates& cd, Read&& read)
{
  // The change is marked on both paths. The bare throw rethrows the same exception, so the caller
  // still sees the failure.
  try {
    read();
  } catch (...) {
    coordinates_routines::coordinates_mark_dirty(cd);
    throw;
  }
  coordinates_routines::coordinates_mark_dirty(cd);
}

void trv_alnstructure_read_f(alignment& aln, int entry, const io_data& io, libraries& libs)
{
  // entry counts from 1, so the 0-based index entry - 1 is what gets checked against struc.
  require_element(aln.struc, entry - 1, "trv_alnstructure_read_f");
  structure& struc = aln.struc(entry);
  // A structure marked read without atom-file lookup is the caller's own and is kept. Any other
  // goes to read_template_structure.
  if (struc.struc_read && !struc.lookup_flag) return;
  read_marking(struc.cd, [&] { getdata_routines::read_template_structure(aln, entry, io, libs); });
}

void trv_alnstructure_read_pdb_f(trv_file* fh, alignment& aln, int entry, const io_data& io, libraries& libs)
{
  require_element(aln.struc, entry - 1, "trv_alnstructure_read_pdb_f");
  require_open_file(fh, "trv_alnstructure_read_pdb");  // a bad entry is refused first
  structure& struc = aln.struc(entry);
  // Clearing lookup_flag marks the structure as the caller's. While its read flag is set, a later
  // trv_alnstructure_read_f keeps it instead of reading it again.
  struc.lookup_flag = false;
  read_marking(struc.cd, [&] { getdata_routines::read_template_pdb(fh, aln, entry, io, libs); });
}

}  // namespace
}  // namespace trv

extern "C" {

void trv_alnstructure_read(void* alignment, int i, void* io_data, void* libraries, int* ierr)
{
  // i counts from 0, and the structure functions above take the 1-based entry.
  c_boundary("trv_alnstructure_read", ierr,
             [&] { trv_alnstructure_read_f(aln_of(alignment), i + 1, io_of(io_data), libs_of(libraries)); });
}

void trv_alnstructure_read_pdb(trv_file* fh, void* alignment, int i, void* io_data, void* libraries, int* ierr)
{
  c_boundary("trv_alnstructure_read_pdb", ierr,
             [&] { trv_alnstructure_read_pdb_f(fh, aln_of(alignment), i + 1, io_of(io_data), libs_of(libraries)); });
}

}  // extern "C"

// ---- describing the entries ---------------------------------------------------

extern "C" {

void trv_alignment_describe(void* alignment, void* io_data, void* libraries, int* ierr)
{
  // describe receives the alignment together with the io data and libraries.
  c_boundary("trv_alignment_describe", ierr,
             [&] { describe_module::describe(aln_of(alignment), io_of(io_data), libs_of(libraries)); });
}

}  // extern "C"
