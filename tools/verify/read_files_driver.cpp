// Reads one file a number of times through the library and prints the
// items read, the median, least and most processor seconds of one read and
// the process's peak resident bytes (VmHWM: this program's own, whatever the process
// that started it held; the read_files_vs_peers script compares them with
// Biopython and gemmi on the same file):
//   read_files_driver SOURCE_DIR alignment FASTA|PIR FILE REPEATS
//   read_files_driver SOURCE_DIR model PDB FILE REPEATS
// An alignment read takes every entry ("all"). A model read is the
// exported function trv_model_read, all its steps (the file opened with
// trv_file_open, every residue from FIRST:@ to LAST:, the model completed
// as the function completes it) on a model made and freed inside the timed
// region, with the shipped residue types and dihedral library; HETATM
// records, hydrogens and waters are taken, as a peer reading the whole
// file takes them.
#include "alignment/sequence/read_alignment_module.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "residues/rdlib_routines.hpp"
#include "residues/read_restyp_lib_module.hpp"
#include "runtime/message_library.hpp"
#include "runtime/top_common.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/file.h>
#include <tarvesse/log.h>
#include <tarvesse/model.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The message library and the residue types, with the log dropped.
trv::libraries* start(const std::filesystem::path& source_dir)
{
  namespace tc = trv::top_common;
  trv_set_log_handler_();
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  int ierr = 0;
  trv::rdmsg_((source_dir / "trvlib" / "messages.lib").string(), tc::max_messages, tc::max_message_chars,
              tc::msg_level, tc::msg_err_type, tc::msg_i1, tc::msgs, tc::msg_len, ierr);
  if (ierr != 0) std::exit(1);
  trv::special_common::tarvesse_initialized = true;
  if (trv::restr_common::maxphycns < 1) trv::restr_common::maxphycns = 1;
  trv::libraries* libs = nullptr;
  trv::memory_libraries::new_libraries(libs);
  trv::OpenFile fh((source_dir / "trvlib" / "restyp.lib").string(), "r");
  trv::read_restyp_lib_module::read_restyp_lib(fh, *libs);
  fh.close();
  trv::rdlib_routines::rdrdih((source_dir / "trvlib" / "resdih.lib").string(), *libs);
  return libs;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR alignment|model FORMAT FILE REPEATS\n", argv[0]);
    return 2;
  }
  trv::libraries* libs = start(argv[1]);
  const std::string_view kind = argv[2];
  const std::string format = argv[3], path = argv[4];
  const int repeats = std::max(1, std::atoi(argv[5]));
  trv::io_data io{};
  if (kind == "model") {
    io.read_hetatm = true;
    io.read_hydrogen = true;
    io.read_water = true;
  }
  std::vector<double> seconds;
  long items = 0;
  const auto processor_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  for (int r = 0; r < repeats; ++r) {
    const double t0 = processor_seconds();
    if (kind == "alignment") {
      trv::alignment* aln = nullptr;
      trv::memory_alignment::new_alignment(aln);
      trv::OpenFile fh(path, "r");
      const std::vector<std::string_view> all = {"all"};
      trv::read_alignment_module::read_alignment(fh, all, {}, *aln, io, false, format, *libs);
      fh.close();
      items = aln->nseq;
      trv::memory_alignment::free_alignment(aln);
    } else {
      trv::model* mdl = nullptr;
      trv::memory_model::new_model(mdl);
      trv_file* fh = trv_file_open(path.c_str(), "r");
      if (fh == nullptr) return 1;
      int ierr = 0;
      trv_model_read(mdl, &io, libs, fh, format.c_str(), "FIRST:@LAST:  ", 7, &ierr);
      int close_err = 0;
      trv_file_close(fh, &close_err);
      if (ierr != 0 || close_err != 0) return 1;
      items = mdl->cd.natm;
      trv::memory_model::free_model(mdl);
    }
    seconds.push_back(processor_seconds() - t0);
  }
  std::sort(seconds.begin(), seconds.end());
  long peak_kib = 0;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %ld kB", &peak_kib) == 1) break;
    std::fclose(status);
  }
  std::printf("%ld %.6f %.6f %.6f %ld\n", items, seconds[seconds.size() / 2], seconds.front(), seconds.back(),
              peak_kib * 1024);
  return 0;
}
