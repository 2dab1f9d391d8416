// Heads of the lists of live top-level records, one per type.
//
// Each head refers to the most recently created live record of its type
// (newest first, linked through the records' `prev` and `next` members), or
// is null. The record types are defined by their lifecycle modules
// (memory_<type>.hpp); only their names are needed here.
#pragma once

namespace trv {

struct alignment;
struct density;
struct energy_data;
struct group_restraints;
struct io_data;
struct libraries;
struct model;
struct profile;
struct saxsdata;
struct pssmdbobj;
struct sequence_db;
struct sequence_db_window;
struct md_optimizer;
struct cg_optimizer;
struct qn_optimizer;
struct state_optimizer;

namespace dynmem_common {

inline alignment* first_alignment = nullptr;
inline density* first_density = nullptr;
inline energy_data* first_energy_data = nullptr;
inline group_restraints* first_group_restraints = nullptr;
inline io_data* first_io_data = nullptr;
inline libraries* first_libraries = nullptr;
inline model* first_model = nullptr;
inline profile* first_profile = nullptr;
inline saxsdata* first_saxsdata = nullptr;
inline pssmdbobj* first_pssmdbobj = nullptr;
inline sequence_db* first_sequence_db = nullptr;
inline sequence_db_window* first_sequence_db_window = nullptr;
inline md_optimizer* first_md_optimizer = nullptr;
inline cg_optimizer* first_cg_optimizer = nullptr;
inline qn_optimizer* first_qn_optimizer = nullptr;
inline state_optimizer* first_state_optimizer = nullptr;

}  // namespace dynmem_common
}  // namespace trv
