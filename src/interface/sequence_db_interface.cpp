// The exported sequence-database family (<tarvesse/sequence_db.h>): the read
// and close commands, the chain fetch and the window readers. The record
// layouts of the header are pinned to the C++ records here.
#include <tarvesse/sequence_db.h>

#include "interface/c_arguments.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_sequence_db.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "seqdb/convert_sequence_db_module.hpp"
#include "seqdb/read_sequence_db_module.hpp"
#include "seqdb/seqfilter_module.hpp"
#include "seqdb/sequence_db_routines.hpp"
#include "seqdb/sequence_search_module.hpp"
#include "seqdb/write_sequence_db_module.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

// Compile-time check that one member sits at the same byte offset in the C record and in the C++
// record; the failure message names the C++ member. Together with the size checks below, this lets
// an exported handle that points at the C record be used as the C++ record.
#define TRV_SEQDB_SAME_MEMBER(c_type, cpp_type, member) \
  static_assert(offsetof(c_type, member) == offsetof(trv::cpp_type, member), #cpp_type "::" #member)

// If a field is added, removed or reordered on only one side, one of these assertions stops the
// build instead of letting the cast in database_of read the wrong bytes.
static_assert(sizeof(trv_sequence_db) == sizeof(trv::sequence_db));
TRV_SEQDB_SAME_MEMBER(trv_sequence_db, sequence_db, nchains);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db, sequence_db, maxchains);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db, sequence_db, nresidues);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db, sequence_db, nseqdb);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db, sequence_db, hdf);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db, sequence_db, window);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db, sequence_db, owner);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db, sequence_db, prev);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db, sequence_db, next);

// The same size and offset checks for the window record, which window_of casts the same way.
static_assert(sizeof(trv_sequence_db_window) == sizeof(trv::sequence_db_window));
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, nresidues);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, maxresidues);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, nchains);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, maxchains);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, first_chain);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, iseq);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, codep);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, prottyp);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, seq);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, resol);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, prev);
TRV_SEQDB_SAME_MEMBER(trv_sequence_db_window, sequence_db_window, next);

#undef TRV_SEQDB_SAME_MEMBER

namespace trv {
namespace {

using c_arguments::text_of;

// Neither cast checks for null or for the type behind the handle; the caller must pass a pointer
// to the matching record.
sequence_db& database_of(void* handle) { return *static_cast<sequence_db*>(handle); }
sequence_db_window& window_of(void* handle) { return *static_cast<sequence_db_window*>(handle); }

// Only the low bit of clean counts, so 2 reads as false and 3 as true. minmax_len must point to at
// least two ints, the minimum and maximum lengths, in that order. The work runs inside c_boundary
// with the exported routine name and ierr.
void trv_sequence_db_read_f(sequence_db& db, libraries& libs, std::string_view chains_list, std::string_view file,
                            std::string_view format, const int& clean, const int* minmax_len, int* ierr)
{
  c_boundary("trv_sequence_db_read", ierr, [&] {
    read_sequence_db_module::read_sequence_db(chains_list, file, format, db, (clean & 1) != 0, minmax_len[0],
                                              minmax_len[1], libs);
  });
}

// The library set is taken as const here, unlike read and convert; window_size is passed through
// unchanged.
void trv_sequence_db_write_f(sequence_db& db, const libraries& libs, std::string_view chains_list,
                             std::string_view file, std::string_view format, const int& window_size, int* ierr)
{
  c_boundary("trv_sequence_db_write", ierr, [&] {
    write_sequence_db_module::write_sequence_db(chains_list, file, format, db, window_size, libs);
  });
}

// The same argument rules as the read command: the low bit of clean and two ints in minmax_len,
// plus the output file name.
void trv_sequence_db_convert_f(sequence_db& db, libraries& libs, std::string_view chains_list, std::string_view file,
                               std::string_view format, std::string_view outfile, const int& clean,
                               const int* minmax_len, int* ierr)
{
  c_boundary("trv_sequence_db_convert", ierr, [&] {
    convert_sequence_db_module::convert_sequence_db(chains_list, file, format, outfile, db, (clean & 1) != 0,
                                                    minmax_len[0], minmax_len[1], libs);
  });
  // This runs after the boundary call has returned, so the database is left with a chain count of
  // zero after every convert that reaches this line.
  db.nchains = 0;
}

// A window on the database for the length of a command.
class command_window {
public:
  // The window is created from db, and db_ is kept so the destructor can free it against the same
  // database.
  explicit command_window(sequence_db& db) : db_(db), window_(sequence_db_routines::new_sequence_db_window(db)) {}
  // Destructors also run during stack unwinding, so the window is freed even when the command
  // throws out of the c_boundary body.
  ~command_window() { sequence_db_routines::free_sequence_db_window(window_, db_); }
  // Copying is deleted so that each window is freed exactly once.
  command_window(const command_window&) = delete;
  command_window& operator=(const command_window&) = delete;
  // Gives the command direct access to the owned window without giving up ownership.
  sequence_db_window& operator*() const { return *window_; }

private:
  // Reference to the database the window came from; it is needed again when the window is freed.
  sequence_db& db_;
  // Owned window pointer, set once in the constructor.
  sequence_db_window* window_;
};

// gap_penalties must point to two ints, opening then extension, which are converted to float for
// the filter.
void trv_sequence_db_filter_f(sequence_db& db, const libraries& libs, const int* gap_penalties, const float& offset,
                              std::string_view rr_file, const int& identity_cutoff,
                              const int& length_difference_cutoff, std::string_view groups_file,
                              std::string_view representatives_file, const int& window_size, int* ierr)
{
  c_boundary("trv_sequence_db_filter", ierr, [&] {
    // The filter takes two separate windows, so two are opened. They are destroyed in reverse
    // order, second before first, when the lambda ends.
    command_window first(db);
    command_window second(db);
    seqfilter_module::seqfilter(static_cast<float>(gap_penalties[0]), static_cast<float>(gap_penalties[1]), offset,
                                rr_file, identity_cutoff, length_difference_cutoff, db, groups_file,
                                representatives_file, *first, *second, window_size, libs);
  });
}

// A single window serves the whole search and is released when the boundary body ends.
void trv_sequence_db_search_f(sequence_db& db, alignment& aln, const io_data& io, libraries& libs,
                              const sequence_search_module::search_settings& settings, int* ierr)
{
  c_boundary("trv_sequence_db_search", ierr, [&] {
    command_window window(db);
    sequence_search_module::sequence_search(aln, io, settings, db, *window, libs);
  });
}

void trv_sequence_db_close_f(sequence_db& db, int* ierr)
{
  c_boundary("trv_sequence_db_close", ierr, [&] {
    // The close routine reports through an int32 status rather than by throwing; any nonzero value
    // is turned into a failure with fail(), so the boundary reports it through ierr.
    std::int32_t status = 0;
    memory_sequence_db::close_sequence_db(db, status);
    if (status != 0) fail();
  });
}

int trv_sequence_db_chain_get_f(const int& chain, const sequence_db& db, sequence_db_window& window,
                                const int& window_size, int* ierr)
{
  // Stays -1 if the body fails before the assignment, so a failed call returns -1.
  int position = -1;
  c_boundary("trv_sequence_db_chain_get", ierr, [&] {
    // The caller counts chains from 0 and the routine counts from 1, so the index goes up by one
    // on the way in and the result comes down by one on the way out. For example, chain 0 is
    // passed as 1, and a returned 3 becomes position 2.
    position = sequence_db_routines::get_sequence_db_chain(chain + 1, db, window, window_size) - 1;
  });
  return position;
}

}  // namespace
}  // namespace trv

using namespace trv;

extern "C" {

// Each export below casts its void* handles to the C++ records and turns C strings into views with
// text_of before calling the matching helper above.
void trv_sequence_db_read(void* sequence_db, void* libraries, const char* chains_list, const char* seq_database_file,
                          const char* seq_database_format, int clean, const int* minmax_len, int* ierr)
{
  trv_sequence_db_read_f(database_of(sequence_db), *static_cast<trv::libraries*>(libraries), text_of(chains_list),
                         text_of(seq_database_file), text_of(seq_database_format), clean, minmax_len, ierr);
}

void trv_sequence_db_write(void* sequence_db, void* libraries, const char* chains_list, const char* seq_database_file,
                           const char* seq_database_format, int window_size, int* ierr)
{
  trv_sequence_db_write_f(database_of(sequence_db), *static_cast<const trv::libraries*>(libraries),
                          text_of(chains_list), text_of(seq_database_file), text_of(seq_database_format), window_size,
                          ierr);
}

void trv_sequence_db_convert(void* sequence_db, void* libraries, const char* chains_list,
                             const char* seq_database_file, const char* seq_database_format, const char* outfile,
                             int clean, const int* minmax_len, int* ierr)
{
  trv_sequence_db_convert_f(database_of(sequence_db), *static_cast<trv::libraries*>(libraries), text_of(chains_list),
                            text_of(seq_database_file), text_of(seq_database_format), text_of(outfile), clean,
                            minmax_len, ierr);
}

void trv_sequence_db_filter(void* sequence_db, void* libraries, const int* gap_penalties_1d, float matrix_offset,
                            const char* rr_file, int identity_cutoff, int length_difference_cutoff,
                            const char* groups_file, const char* representatives_file, int window_size, int* ierr)
{
  trv_sequence_db_filter_f(database_of(sequence_db), *static_cast<const trv::libraries*>(libraries), gap_penalties_1d,
                           matrix_offset, text_of(rr_file), identity_cutoff, length_difference_cutoff,
                           text_of(groups_file), text_of(representatives_file), window_size, ierr);
}

// gap_penalties_1d and signif_cutoff must each point to two floats. The three flag arguments keep
// only their low bit.
void trv_sequence_db_search(void* sequence_db, void* alignment, void* io_data, void* libraries, int n_randomizations,
                            int n_top_chains, int off_diagonal, int overhang, const float* gap_penalties_1d,
                            const float* signif_cutoff, const char* rr_file, float matrix_offset, float signi3_cutoff,
                            int write_table_file, const char* groups_file, const char* identity_options,
                            const char* output_options, const char* alignment_features,
                            const char* group_sequences_file, int local_alignment, int window_significance,
                            int window_size, int* ierr)
{
  // The designated initializers follow the member order of search_settings, as C++ requires.
  const sequence_search_module::search_settings settings{.n_randomizations = n_randomizations,
                                                         .n_top_chains = n_top_chains,
                                                         .off_diagonal = off_diagonal,
                                                         .overhang = overhang,
                                                         .gap_open = gap_penalties_1d[0],
                                                         .gap_extend = gap_penalties_1d[1],
                                                         .signif_cutoff = {signif_cutoff[0], signif_cutoff[1]},
                                                         .matrix_offset = matrix_offset,
                                                         .signi3_cutoff = signi3_cutoff,
                                                         .rr_file = text_of(rr_file),
                                                         .groups_file = text_of(groups_file),
                                                         .identity_options = text_of(identity_options),
                                                         .output_options = text_of(output_options),
                                                         .alignment_features = text_of(alignment_features),
                                                         .group_sequences_file = text_of(group_sequences_file),
                                                         .write_table_file = (write_table_file & 1) != 0,
                                                         .local_alignment = (local_alignment & 1) != 0,
                                                         .window_significance = (window_significance & 1) != 0,
                                                         .window_size = window_size};
  trv_sequence_db_search_f(database_of(sequence_db), *static_cast<trv::alignment*>(alignment),
                           *static_cast<const trv::io_data*>(io_data), *static_cast<trv::libraries*>(libraries),
                           settings, ierr);
}

// Closing goes through the status check in trv_sequence_db_close_f.
void trv_sequence_db_close(void* sequence_db, int* ierr) { trv_sequence_db_close_f(database_of(sequence_db), ierr); }

int trv_sequence_db_chain_get(int chain, void* sequence_db, void* window, int window_size, int* ierr)
{
  return trv_sequence_db_chain_get_f(chain, database_of(sequence_db), window_of(window), window_size, ierr);
}

// position counts from 0 and is checked against codep before the 1-based element position+1 is
// read. On a failed check, the default value of c_boundary_value, null, is returned.
char* trv_sequence_db_code_get(void* window, int position)
{
  return c_boundary_value("trv_sequence_db_code_get", static_cast<char*>(nullptr), [&] {
    c_arguments::require_element(window_of(window).codep, position, "trv_sequence_db_code_get");
    return cstring_from_fixed_(window_of(window).codep(position + 1).view());
  });
}

// The same 0-based check and 1-based read as the code getter, here on prottyp.
char* trv_sequence_db_prottyp_get(void* window, int position)
{
  return c_boundary_value("trv_sequence_db_prottyp_get", static_cast<char*>(nullptr), [&] {
    c_arguments::require_element(window_of(window).prottyp, position, "trv_sequence_db_prottyp_get");
    return cstring_from_fixed_(window_of(window).prottyp(position + 1).view());
  });
}

// One comparison per index: the position within the per-chain storage, the
// residue within the residue storage from that chain's start on.
int trv_sequence_db_restype_get(void* window, int position, int residue)
{
  // Returns 0 when the index checks fail.
  return c_boundary_value("trv_sequence_db_restype_get", 0, [&] {
    constexpr std::string_view routine = "trv_sequence_db_restype_get";
    const sequence_db_window& w = window_of(window);
    c_arguments::require_element(w.iseq, position, routine);
    // start is the chain's offset from the first chain in the window, because iseq holds positions
    // and seq is indexed from the first chain's start. For example, if iseq(1)=101 and
    // iseq(position+1)=151, then start is 50.
    const std::int64_t start = w.iseq(position + 1) - w.iseq(1);
    // room is how many residues seq holds from start on. It is 0 when seq is not allocated and is
    // clamped at 0 if start lies past the upper bound.
    const std::int64_t room = std::max<std::int64_t>(w.seq.allocated() ? w.seq.ubound(1) - start : 0, 0);
    // Casting to unsigned turns a negative residue into a huge value, so one comparison rejects
    // both negative residues and residues at or past room. With room 10: residue 9 passes, while
    // 10 and -1 fail.
    if (static_cast<std::uint64_t>(static_cast<std::int64_t>(residue)) >= static_cast<std::uint64_t>(room))
        [[unlikely]] {
      // The last valid index for the message is room-1, with room capped at INT_MAX so the cast
      // fits; when room is 0 this gives -1.
      const int last = static_cast<int>(std::min<std::int64_t>(room, std::numeric_limits<int>::max())) - 1;
      io_routines::wrtmsg_fail(214, routine, {.I = {residue, 0, last}});
    }
    // seq is 1-based, hence the +1; in the example above, residue 3 reads seq(54).
    return static_cast<int>(w.seq(static_cast<std::int32_t>(start + residue + 1)));
  });
}

}  // extern "C"
