// The exported sequence, chain and atom family (<tarvesse/sequence.h>):
// chain identifiers and ranges, finding, filtering and joining chains, and
// atom names and CHARMM atom types.
#include <tarvesse/sequence.h>

#include "alignment/sequence/make_chains_module.hpp"
#include "interface/c_arguments.hpp"
#include "modelio/sequence_routines.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence.hpp"
#include "objects/memory_structure.hpp"
#include "residues/atom_residue_atoms.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/c_utilities.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/trv_file.hpp"
#include "topology/disulfide_routines.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace trv {
namespace {

using c_arguments::text_of;

// Unchecked casts of the opaque handles, as in the other interface files.
sequence& sequence_of(void* handle) { return *static_cast<sequence*>(handle); }
const libraries& libs_of(void* handle) { return *static_cast<const libraries*>(handle); }

char* trv_sequence_segid_get_f(const sequence& seq, const int& chain)
{
  // chain counts from 0 and is checked against segid before the 1-based element is read.
  c_arguments::require_element(seq.segid, chain, "trv_sequence_segid_get_f");
  return cstring_from_fixed_(seq.segid(chain + 1).view());
}

void trv_sequence_segid_set_f(sequence& seq, const int& chain, std::string_view id)
{
  // The index is checked before the sequence is marked dirty, so a rejected index leaves it
  // unmarked.
  c_arguments::require_element(seq.segid, chain, "trv_sequence_segid_set_f");
  sequence_routines::sequence_mark_dirty(seq);
  seq.segid(chain + 1) = id;
}

int trv_sequence_chain_for_res_f(const sequence& seq, const int& residue)
{
  // Converts the 0-based residue to 1-based and the resulting chain back to 0-based.
  return atom_residue_routines::chain_for_residue(seq, residue + 1) - 1;
}

int trv_sequence_find_chain_f(std::string_view id, const sequence& seq)
{
  // A linear scan where the first match wins when identifiers repeat. The result counts from 1,
  // and 0 means no chain has that identifier.
  for (int c = 1; c <= seq.nseg; ++c)
    if (seq.segid(c) == id) return c;
  return 0;
}

char* trv_sequence_rng_get_f(const sequence& seq, const int& which)
{
  // which is checked against a bound of 2 before rng_res and rng_chain are indexed.
  c_arguments::require_index(which, 2, "trv_sequence_rng_get_f");
  // The text is the residue part and the chain part joined by a colon; for example, residue "10"
  // and chain "A" give "10:A".
  std::string text(seq.rng_res[which].view());
  text += ':';
  text += seq.rng_chain[which].view();
  return cstring_from_fixed_(text);
}

void trv_sequence_rng_set_f(sequence& seq, const int& which, std::string_view text)
{
  c_arguments::require_index(which, 2, "trv_sequence_rng_set_f");
  FixedText<20> residue, chain;
  int offset = 0;
  // resparse splits the text into residue and chain parts, each held in 20-character fixed text,
  // before both range arrays are overwritten.
  atom_residue_routines::resparse(text, residue, chain, offset);
  seq.rng_res[which] = residue.view();
  seq.rng_chain[which] = chain.view();
}

int trv_chain_filter_f(const sequence& seq, const int& chain, std::string_view type_words,
                       const float& resolution_limit, const int& shortest_chain, const int& most_nonstandard,
                       const int& trim_ends, const int& fewest_standard)
{
  // The caller's arguments map onto the filter fields; any nonzero trim_ends turns chopping on.
  const make_chains_module::chain_filter filter{.structure_types = type_words,
                                                .max_resolution = resolution_limit,
                                                .min_length = shortest_chain,
                                                .max_nonstandard = most_nonstandard,
                                                .chop = trim_ends != 0,
                                                .min_standard = fewest_standard};
  // extent and standard receive outputs from filter_chain that this call does not return; only the
  // pass/fail result, as 1 or 0, goes back.
  make_chains_module::chain_extent extent;
  std::int32_t standard = 0;
  return make_chains_module::filter_chain(seq, chain + 1, filter, extent, standard) ? 1 : 0;
}

void trv_chain_write_f(const sequence& seq, const coordinates& cd, const int& chain, trv_file* fh,
                       std::string_view atom_file, std::string_view code, std::string_view text,
                       std::string_view format, const int& trim_ends, const libraries& libs)
{
  // The residue numbers and insertion codes are trimmed to the first seq.nres entries, so cd must
  // hold at least that many.
  make_chains_module::write_chain(seq, chain + 1, trim_ends != 0, atom_file, code, fh,
                                  cd.resnum.elements().first(seq.nres), cd.inscode.elements().first(seq.nres), text,
                                  format, libs);
}

void trv_chain_atom_file_and_code_f(const sequence& seq, const int& chain, std::string_view filename,
                                    char** atom_file, char** code)
{
  // Both names come back as new C strings in the caller's output pointers.
  const make_chains_module::chain_names names =
      make_chains_module::get_chain_names_from_file(seq, chain + 1, filename);
  *atom_file = cstring_from_fixed_(names.atom_file_root);
  *code = cstring_from_fixed_(names.code);
}

void trv_chain_join_f(sequence& seq, const int& indx1, const int& indx2)
{
  constexpr std::string_view routine = "trv_chain_join_f";
  // indx1 must lie in 0..nseg-1.
  if (indx1 < 0 || indx1 >= seq.nseg) io_routines::wrtmsg_fail(214, routine, {.I = {indx1, 0, seq.nseg - 1}});
  // indx2 must lie strictly after indx1 and within the chain list.
  if (indx2 <= indx1 || indx2 >= seq.nseg) {
    io_routines::wrtmsg_fail(214, routine, {.I = {indx2, indx1 + 1, seq.nseg - 1}});
  }
  sequence_routines::sequence_mark_dirty(seq);
  // Chains indx1 through indx2 become one chain, which keeps the first chain's start and
  // identifier and takes the last chain's end. Every later chain then shifts down by removed
  // places. For example, with nseg 5, indx1 1 and indx2 3: chain 2 takes iress2(4), chain 5 moves
  // to slot 3, and nseg becomes 3.
  const int first = indx1 + 1, last = indx2 + 1, removed = indx2 - indx1;
  seq.iress2(first) = seq.iress2(last);
  for (int c = last + 1; c <= seq.nseg; ++c) {
    seq.iress1(c - removed) = seq.iress1(c);
    seq.iress2(c - removed) = seq.iress2(c);
    seq.segid(c - removed) = seq.segid(c);
  }
  seq.nseg -= removed;
}

int trv_atom_is_hydrogen_f(std::string_view atom_name)
{
  // The second argument to is_hydrogen is passed as an empty string.
  return atom_residue_routines::is_hydrogen(atom_name, "") ? 1 : 0;
}

char* trv_atom_name_from_type_f(const int& type, const libraries& libs)
{
  // type counts from 0 and must be below natmtyp; chmatm is read at type+1.
  if (type < 0 || type >= libs.natmtyp)
    io_routines::wrtmsg_fail(214, "atom_name_from_type", {.I = {type, 1, libs.natmtyp}});
  return cstring_from_fixed_(libs.chmatm(type + 1).view());
}

int trv_atom_type_from_name_f(std::string_view name, const libraries& libs)
{
  // iacrmtyp counts from 1 and returns 0 for an unknown name, which is reported as error 231 with
  // the name. A found type is returned counting from 0.
  const int type = atom_residue_routines::iacrmtyp(name, libs);
  if (type == 0) io_routines::wrtmsg_fail(231, "atom_type_from_name", {.S = {std::string(name)}});
  return type - 1;
}

void trv_find_ss_f(int** pairs, int* npairs, const structure& struc, const int& count)
{
  const coordinates& cd = struc.cd;
  // A count beyond the list reads only the list.
  const std::span<const int> list = struc.idsta1.elements();
  // count is clamped to 0..list size, so -3 reads no candidates and 50 reads a 10-entry list
  // whole.
  const std::span<const int> candidates = list.first(std::min(static_cast<std::size_t>(std::max(count, 0)), list.size()));
  disulfide_routines::pair_list found;
  disulfide_routines::fndss(found, cd.natm, candidates, cd.x.elements(), cd.y.elements(), cd.z.elements(),
                            disulfide_routines::disulfide_cutoff);
  *npairs = found.count;
  // The pair table is copied as 2*count ints starting at iss(1,1). When nothing is found, *pairs
  // is not touched, so the wrapper's null stays.
  if (found.count > 0) *pairs = cintarrdup_(&found.iss(1, 1), 2 * found.count);
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// These wrappers pass no ierr; on failure, the c_boundary_value forms return their given default
// of null or 0.
char* trv_sequence_segid_get(void* seq, int chain)
{
  return c_boundary_value("trv_sequence_segid_get", static_cast<char*>(nullptr),
                          [&] { return trv_sequence_segid_get_f(sequence_of(seq), chain); });
}

void trv_sequence_segid_set(void* seq, int chain, const char* id)
{
  c_boundary("trv_sequence_segid_set", nullptr,
             [&] { trv_sequence_segid_set_f(sequence_of(seq), chain, text_of(id)); });
}

void trv_sequence_mark_dirty(void* seq)
{
  c_boundary("trv_sequence_mark_dirty", nullptr, [&] { sequence_routines::sequence_mark_dirty(sequence_of(seq)); });
}

int trv_sequence_chain_for_res(void* seq, int residue)
{
  return c_boundary_value("trv_sequence_chain_for_res", 0,
                          [&] { return trv_sequence_chain_for_res_f(sequence_of(seq), residue); });
}

int trv_sequence_find_chain(const char* id, void* seq)
{
  return c_boundary_value("trv_sequence_find_chain", 0,
                          [&] { return trv_sequence_find_chain_f(text_of(id), sequence_of(seq)); });
}

char* trv_sequence_rng_get(void* seq, int which)
{
  return c_boundary_value("trv_sequence_rng_get", static_cast<char*>(nullptr),
                          [&] { return trv_sequence_rng_get_f(sequence_of(seq), which); });
}

void trv_sequence_rng_set(void* seq, int which, const char* text)
{
  c_boundary("trv_sequence_rng_set", nullptr,
             [&] { trv_sequence_rng_set_f(sequence_of(seq), which, text_of(text)); });
}

int trv_chain_filter(void* seq, int chain, const char* type_words, float resolution_limit, int shortest_chain,
                     int most_nonstandard, int trim_ends, int fewest_standard)
{
  return c_boundary_value("trv_chain_filter", 0, [&] {
    return trv_chain_filter_f(sequence_of(seq), chain, text_of(type_words), resolution_limit, shortest_chain,
                              most_nonstandard, trim_ends, fewest_standard);
  });
}

void trv_chain_write(void* seq, void* cd, int chain, trv_file* fh, const char* atom_file, const char* code,
                     const char* text, const char* format, int trim_ends, void* libs, int* ierr)
{
  c_boundary("trv_chain_write", ierr, [&] {
    // The file handle is checked before any chain data is read.
    require_open_file(fh, "trv_chain_write");
    trv_chain_write_f(sequence_of(seq), *static_cast<const coordinates*>(cd), chain, fh, text_of(atom_file),
                      text_of(code), text_of(text), text_of(format), trim_ends, libs_of(libs));
  });
}

// The outputs are set to null first, so a failure inside the boundary leaves them null.
void trv_chain_atom_file_and_code(void* seq, int chain, const char* filename, char** atom_file, char** code)
{
  *atom_file = nullptr;
  *code = nullptr;
  c_boundary("trv_chain_atom_file_and_code", nullptr, [&] {
    trv_chain_atom_file_and_code_f(sequence_of(seq), chain, text_of(filename), atom_file, code);
  });
}

void trv_chain_join(void* seq, int indx1, int indx2)
{
  c_boundary("trv_chain_join", nullptr, [&] { trv_chain_join_f(sequence_of(seq), indx1, indx2); });
}

int trv_atom_is_hydrogen(const char* atom_name)
{
  return c_boundary_value("trv_atom_is_hydrogen", 0, [&] { return trv_atom_is_hydrogen_f(text_of(atom_name)); });
}

char* trv_atom_name_from_type(int type, void* libs, int* ierr)
{
  // Stays null if the type check fails.
  char* name = nullptr;
  c_boundary("trv_atom_name_from_type", ierr, [&] { name = trv_atom_name_from_type_f(type, libs_of(libs)); });
  return name;
}

int trv_atom_type_from_name(const char* name, void* libs, int* ierr)
{
  // Stays -1 when the name is unknown or the call fails.
  int type = -1;
  c_boundary("trv_atom_type_from_name", ierr,
             [&] { type = trv_atom_type_from_name_f(text_of(name), libs_of(libs)); });
  return type;
}

// count is read through a pointer, and the outputs are zeroed first so a failure or an empty
// result leaves no pairs.
void trv_find_ss(int** pairs, int* npairs, void* struc, const int* count, int* ierr)
{
  *pairs = nullptr;
  *npairs = 0;
  c_boundary("trv_find_ss", ierr,
             [&] { trv_find_ss_f(pairs, npairs, *static_cast<const structure*>(struc), *count); });
}

}  // extern "C"
