// Support of the reading benchmarks: the library state they need (the
// message library loaded with log records dropped, the started flag set,
// a `libraries` object holding the shipped residue-type table) and
// generated input files that are removed at exit.
#pragma once

#include "modelio/read_model_module.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "residues/read_restyp_lib_module.hpp"
#include "runtime/message_library.hpp"
#include "runtime/top_common.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace trv::bench {

inline libraries* start_with_residue_types(const std::filesystem::path& source_dir)
{
  namespace tc = trv::top_common;
  trv_set_log_handler_();
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  int ierr = 0;
  trv::rdmsg_((source_dir / "trvlib" / "messages.lib").string(), tc::max_messages, tc::max_message_chars,
              tc::msg_level, tc::msg_err_type, tc::msg_i1, tc::msgs, tc::msg_len, ierr);
  if (ierr != 0) std::abort();
  trv::special_common::tarvesse_initialized = true;
  if (trv::restr_common::maxphycns < 1) trv::restr_common::maxphycns = 1;
  libraries* libs = nullptr;
  trv::memory_libraries::new_libraries(libs);
  trv::OpenFile fh((source_dir / "trvlib" / "restyp.lib").string(), "r");
  trv::read_restyp_lib_module::read_restyp_lib(fh, *libs);
  fh.close();
  return libs;
}

// Paths of generated files, removed when the object goes (at exit for a
// namespace-scope object).
struct GeneratedFiles {
  std::vector<std::filesystem::path> paths;
  ~GeneratedFiles()
  {
    std::error_code ec;
    for (const auto& p : paths) std::filesystem::remove(p, ec);
  }
};

// A path in the temporary directory unique to this process.
inline std::filesystem::path temp_path(const std::string& name)
{
  return std::filesystem::temp_directory_path() / ("trvbench-" + std::to_string(::getpid()) + "-" + name);
}

// The library state a model-reading benchmark needs: messages (log records
// dropped), a residue-type table, a model reading every residue and the
// default io_data; read() reads a file in the given FILE_FORMAT.
struct ModelReading {
  libraries* libs = nullptr;
  model* mdl = nullptr;
  io_data io{};
  std::string format;

  ModelReading(const std::filesystem::path& source_dir, std::string file_format)
      : libs(start_with_residue_types(source_dir)), format(std::move(file_format))
  {
    memory_model::new_model(mdl);
    mdl->seq.rng_res[0] = "FIRST";
    mdl->seq.rng_res[1] = "LAST";
    mdl->seq.rng_chain[0] = "@";
  }
  int read(const std::string& path)
  {
    OpenFile fh(path, "r");
    const int ierr = read_model_module::read_model(fh, *mdl, format, io, *libs);
    fh.close();
    return ierr;
  }
};

}  // namespace trv::bench
