// What the benchmarks that work on libraries records do first: the log
// handler with every record dropped, the message library of the source tree
// and the start-up flags that record creation needs; then a libraries
// record with the shipped residue-type table.
#pragma once

#include "objects/memory_libraries.hpp"
#include "objects/restr_common.hpp"
#include "objects/special_common.hpp"
#include "residues/read_restyp_lib_module.hpp"
#include "runtime/message_library.hpp"
#include "runtime/top_common.hpp"
#include "runtime/trv_file.hpp"

#include <tarvesse/log.h>

#include <cstdlib>
#include <filesystem>

namespace trv::bench {

inline libraries* start_quietly(const std::filesystem::path& source_dir)
{
  namespace tc = top_common;
  trv_set_log_handler_();
  trv_log_function_set([](gpointer, const char*) {}, nullptr, nullptr);
  int ierr = 0;
  rdmsg_((source_dir / "trvlib" / "messages.lib").string(), tc::max_messages, tc::max_message_chars, tc::msg_level,
         tc::msg_err_type, tc::msg_i1, tc::msgs, tc::msg_len, ierr);
  if (ierr != 0) std::abort();
  special_common::tarvesse_initialized = true;
  if (restr_common::maxphycns < 1) restr_common::maxphycns = 1;
  libraries* libs = nullptr;
  memory_libraries::new_libraries(libs);
  OpenFile fh((source_dir / "trvlib" / "restyp.lib").string(), "r");
  read_restyp_lib_module::read_restyp_lib(fh, *libs);
  fh.close();
  return libs;
}

}  // namespace trv::bench
