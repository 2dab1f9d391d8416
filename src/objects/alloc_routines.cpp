// Start-up and tear-down of the object world, the not-initialized stop,
// growth reporting and the memory report table.
#include "objects/alloc_routines.hpp"

#include "objects/dynmem_common.hpp"
#include "objects/memory_alignment.hpp"
#include "objects/memory_density.hpp"
#include "objects/memory_energy_data.hpp"
#include "objects/memory_group_restraints.hpp"
#include "objects/memory_io_data.hpp"
#include "objects/memory_libraries.hpp"
#include "objects/memory_model.hpp"
#include "objects/memory_profile.hpp"
#include "objects/memory_saxsdata.hpp"
#include "objects/memory_sequence_db.hpp"
#include "objects/memory_sequence_db_window.hpp"
#include "objects/em_common.hpp"
#include "objects/residues_common.hpp"
#include "objects/special_common.hpp"
#include "runtime/cstring_routines.hpp"
#include "runtime/exits.hpp"
#include "runtime/io_routines.hpp"
#include "runtime/log_routines.hpp"

#include <cstdio>
#include <string>

namespace trv::alloc_routines {

// Builds the heading of the per-routine memory table: the routine name with blanks trimmed, the
// column titles and a rule of 77 dashes. mem_allocated logs it only at level 2 or more.
std::string report_header(std::string_view routine)
{
  std::string text = "\nStatus of dynamic memory allocation in routine: ";
  text.append(memory_array::trim_blanks(routine));
  text += "\n       Variable T   L1      U1   L2      U2   L3      U3      Size      Bytes\n";
  text.append(77, '-');
  return text;
}

std::string total_line(std::string_view routine, std::int64_t total)
{
  std::string text = "\nDynamically allocated memory at ";
  memory_array::put_field(text, memory_array::report_name(routine), 15);
  text += " [B,KiB,MiB]: ";
  memory_array::put_int(text, total, 12);
  char number[64];
  const float bytes = static_cast<float>(total);
  std::snprintf(number, sizeof number, "%.3f", static_cast<double>(bytes * 0x1p-10f));
  memory_array::put_field(text, number, 12);
  std::snprintf(number, sizeof number, "%.3f", static_cast<double>(bytes * 0x1p-20f));
  memory_array::put_field(text, number, 10);
  return text;
}

// Returns silently once start-up has set the flag; otherwise prints the message to standard output
// and exits with status 1 through myexit_.
void require_initialized()
{
  if (special_common::tarvesse_initialized) return;
  std::fputs(" FATAL ERROR: Tarvesse not initialized\n", stdout);
  myexit_(1);
}

// Prints nothing and ends the process with status 1.
void record_storage_exhausted() { myexit_(1); }

// Sets every list head to null, the optimizer lists included, without freeing what they point to,
// and resets em_common; the string pool is left as it stands.
void nulalloc()
{
  dynmem_common::first_alignment = nullptr;
  dynmem_common::first_density = nullptr;
  dynmem_common::first_energy_data = nullptr;
  dynmem_common::first_group_restraints = nullptr;
  dynmem_common::first_io_data = nullptr;
  dynmem_common::first_libraries = nullptr;
  dynmem_common::first_model = nullptr;
  dynmem_common::first_profile = nullptr;
  dynmem_common::first_saxsdata = nullptr;
  dynmem_common::first_pssmdbobj = nullptr;
  dynmem_common::first_sequence_db = nullptr;
  dynmem_common::first_sequence_db_window = nullptr;
  dynmem_common::first_md_optimizer = nullptr;
  dynmem_common::first_cg_optimizer = nullptr;
  dynmem_common::first_qn_optimizer = nullptr;
  dynmem_common::first_state_optimizer = nullptr;
  em_common::reset();
}

void inialloc()
{
  // One pool per process: topologies already read keep ids into it, so a
  // repeated start-up must not replace it.
  if (residues_common::strpool == nullptr) strpool_new_(residues_common::strpool);
}

void dealloc_()
{
  // The pool pointer is nulled after freeing so that a later inialloc creates a new pool instead
  // of keeping the freed one.
  strpool_free_(residues_common::strpool);
  residues_common::strpool = nullptr;
  // Then type by type in this order; the optimizer lists stay.
  free_all(dynmem_common::first_alignment, memory_alignment::free_alignment);
  free_all(dynmem_common::first_model, memory_model::free_model);
  free_all(dynmem_common::first_sequence_db, memory_sequence_db::free_sequence_db);
  free_all(dynmem_common::first_sequence_db_window, memory_sequence_db_window::int_free_sequence_db_window);
  free_all(dynmem_common::first_profile, memory_profile::free_profile);
  free_all(dynmem_common::first_saxsdata, memory_saxsdata::free_saxsdata);
  free_all(dynmem_common::first_libraries, memory_libraries::free_libraries);
  free_all(dynmem_common::first_density, memory_density::free_density);
  free_all(dynmem_common::first_energy_data, memory_energy_data::free_energy_data);
  free_all(dynmem_common::first_io_data, memory_io_data::free_io_data);
  free_all(dynmem_common::first_group_restraints, memory_group_restraints::free_group_restraints);
  // pssmdbobj lists are freed here even though mem_allocated does not count them.
  free_all(dynmem_common::first_pssmdbobj, memory_pssmdbobj::free_pssmdbobj);
}

void report_growth(std::string_view routine)
{
  // Reports only when the level from wrt_level(5) is at least 1. mem_allocated repeats that test,
  // so a caller holding its own level can call it directly.
  const int level = io_routines::wrt_level(5);
  if (level >= 1) mem_allocated(level, routine);
}

void mem_allocated(int level, std::string_view routine)
{
  // Level 1 logs only the total line; level 2 or more adds the header first. The level is also
  // passed on to each mem1 function below.
  if (level < 1) return;
  if (level >= 2) log_routines::logmemory(report_header(routine));
  // The counted categories in report order; pssmdbobj and the optimizers
  // are not counted.
  std::int64_t total = 0;
  // Each mem1 function is given the head of its list and a label, and its returned byte count is
  // added to the total.
  total += memory_alignment::mem1alignment(dynmem_common::first_alignment, "alnment", level);
  total += memory_model::mem1model(dynmem_common::first_model, "models", level);
  total += memory_sequence_db::mem1sequence_db(dynmem_common::first_sequence_db, "sequence_db", level);
  total += memory_sequence_db_window::mem1sequence_db_window(dynmem_common::first_sequence_db_window,
                                                             "sequence_db_window", level);
  total += memory_profile::mem1profile(dynmem_common::first_profile, "profile", level);
  total += memory_saxsdata::mem1saxsdata(dynmem_common::first_saxsdata, "saxsdata", level);
  total += memory_density::mem1density(dynmem_common::first_density, "density", level);
  total += memory_energy_data::mem1energy_data(dynmem_common::first_energy_data, "energy_data", level);
  total += memory_io_data::mem1io_data(dynmem_common::first_io_data, "io_data", level);
  total += memory_libraries::mem1libraries(dynmem_common::first_libraries, "libs", level);
  total += memory_group_restraints::mem1group_restraints(dynmem_common::first_group_restraints,
                                                         "group_restraints", level);
  // Logged at every level of 1 or more, after all eleven counted categories have been summed.
  log_routines::logmemory(total_line(routine, total));
}

int log_memory() { return get_log_(5); }

}  // namespace trv::alloc_routines
