// The conversion of text sequence databases to the binary form.
#include "seqdb/convert_sequence_db_module.hpp"

#include "features/getdata_routines.hpp"
#include "objects/alloc_routines.hpp"
#include "residues/atom_residue_routines.hpp"
#include "runtime/failure.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"
#include "runtime/optvar_routines.hpp"
#include "runtime/string_routines.hpp"
#include "runtime/trv_file.hpp"
#include "seqdb/read_sequence_db_module.hpp"
#include "seqdb/seqdb_binary.hpp"
#include "seqdb/seqdb_report.hpp"

#include <memory>
#include <string>

namespace trv::convert_sequence_db_module {

namespace {

// This name is attached to message 367 and to the reports of the residue buffer's allocation.
constexpr std::string_view convert_routine = "convert_db";

// The streaming writer's record, ended quietly when a failure passes.
class convert_writer {
public:
  // The setup fills state_. The destructor ends a state still held with its second argument true,
  // while end() is the ordinary close after the index is written.
  explicit convert_writer(std::string_view name) { convert_hdf5_setup_(name, state_); }
  ~convert_writer()
  {
    if (state_ != nullptr) convert_hdf5_end_(state_, true);
  }
  convert_writer(const convert_writer&) = delete;
  convert_writer& operator=(const convert_writer&) = delete;
  convert_hdf5_state& operator*() const { return *state_; }
  void end() { convert_hdf5_end_(state_); }

private:
  convert_hdf5_state* state_ = nullptr;
};

}  // namespace

void convert_sequence_db(std::string_view chains_list, std::string_view file, std::string_view format,
                         std::string_view outfile, sequence_db& db, bool clean, std::int32_t shortest,
                         std::int32_t longest, libraries& libs)
{
  optvar kind;
  optvar_routines::read_optvar("PIR FASTA", format, kind, "SEQ_DATABASE_FORMAT", false, false);
  const bool fasta = optvar_routines::have_opt(kind, "FASTA");
  const bool all = string_routines::strgin(chains_list, "all");
  std::int32_t status = 0;
  // The database is closed before anything is read, and a nonzero status stops the command.
  memory_sequence_db::close_sequence_db(db, status);
  if (status != 0) fail();

  OpenFile input(file, "r");
  std::unique_ptr<OpenFile> list;
  if (!all) list = std::make_unique<OpenFile>(chains_list, "r");
  sequence_db_window* own = nullptr;
  memory_sequence_db_window::int_new_sequence_db_window(own);
  db.window = own;
  sequence_db_window& window = *own;

  using read_sequence_db_module::read_sequence_list1;
  using read_sequence_db_module::read_sequence_list2;
  // The first pass only counts the codes, so that the database arrays can be sized to the count.
  // The window is grown only when too small, and the second pass stores the codes.
  if (all)
    read_sequence_list1(input, window, fasta, true);
  else
    read_sequence_list2(*list, window, true);
  const std::int32_t listed = window.nchains;
  db.nchains = listed;
  alloc_routines::amaxsequence_db(db, alloc_failure::report);
  if (window.maxchains < listed) alloc_routines::amaxsequence_db_window(window, false, alloc_failure::report);
  if (all)
    read_sequence_list1(input, window, fasta, false);
  else
    read_sequence_list2(*list, window, false);
  log_routines::logout("Original number of sequences       : " + seqdb_report::int9(listed));

  // The output is created only after the list has been read, so an error in the list leaves no
  // output file.
  convert_writer writer(rtrim_blanks(outfile));
  // A note comes every listed/50 chains. For 1,000 chains, step is 20 and the first note is at
  // chain 20. Below 50 chains, step is 0 and every chain gets a note.
  const std::int32_t step = listed / 50;
  std::int32_t counter = 0;
  // k is the next output slot. An entry dropped by the length filter does not advance it, so its
  // values at slot k are overwritten by the next entry and the kept chains stay packed.
  std::int32_t k = 1;
  {
    read_sequence_db_module::seqdb_scratch scratch;
    const alignment& aln = *scratch.aln;
    Array<std::int8_t, 1> seqdb;
    seqdb.resize(1, 500, false, convert_routine, "seqdb", alloc_failure::report);
    for (std::int32_t i = 1; i <= listed; ++i) {
      if (++counter >= step) {
        log_routines::lognote(seqdb_report::int9(i) + " of " + seqdb_report::int9(listed) + " chains converted");
        counter = 0;
      }
      const std::string code(window.codep(i).view());
      // From the second entry on, a rewind is allowed, so an entry standing earlier in the file
      // than the previous one is still found.
      std::int32_t n = read_sequence_db_module::read_listed_entry(input, scratch, code, fasta, i >= 2, libs);
      db.nseqdb(k) = n;
      window.resol(k) = aln.seq(1).resolution;
      if (n < 1) io_routines::wrtmsg_fail(367, convert_routine, {.S = {code}});
      window.codep(k) = read_sequence_db_module::entry_code(aln);
      if (seqdb.count() < n) seqdb.resize(1, aln.maxaln + 30, false, convert_routine, "seqdb", alloc_failure::report);
      const FixedText<1>* chars = &aln.caln(1, 1);
      for (std::int32_t j = 0; j < n; ++j)
        seqdb(j + 1) = static_cast<std::int8_t>(atom_residue_routines::ichr2int(chars[j][0], libs));
      if (clean) {
        // clean_seq drops types outside 1..nrestyp and maps the rest to parents in 1..20,
        // shortening n, so the stored length is taken again.
        read_sequence_db_module::clean_seq(seqdb, 1, n, libs);
        db.nseqdb(k) = n;
      }
      if (shortest <= n && n <= longest) {
        window.prottyp(k) = getdata_routines::sequence_has_structure(aln.seq(1)) ? "X" : "S";
        // Starts are 1-based and packed: lengths 120 and 80 give starts 1, 121 and 201.
        window.iseq(k) = k == 1 ? 1 : window.iseq(k - 1) + db.nseqdb(k - 1);
        convert_hdf5_addseq_(*writer, &seqdb(1), n);
        ++k;
      }
    }
  }
  const std::int32_t kept = k - 1;
  db.nchains = kept;
  window.nchains = kept;
  convert_hdf5_write_(*writer, db, window);
  writer.end();
  log_routines::logout("Filtered number of sequences       : " + seqdb_report::int9(kept));
  // After success nchains is 0, since the window describes the file's index but holds no residues.
  db.nchains = 0;
  if (list) list->close();
  input.close();
}

}  // namespace trv::convert_sequence_db_module
